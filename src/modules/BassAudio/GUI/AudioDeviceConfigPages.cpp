/*
 * Builds the audio engine's configuration pages: general settings, ALSA devices, PulseAudio
 * devices, JACK servers, and the dialog that picks channel pairs for a channel group text. The
 * ALSA and JACK pages keep one settings record per device or server; choosing an entry copies its
 * record into the controls, and user edits are copied back at once, with fShowing blocking that
 * way back while the controls are filled. The general page instead works on the running library
 * and module, and saving reads back what they hold. On the ALSA and JACK pages the group texts are
 * checked before anything is written, so a bad text stops the save with a message.
 */
#include "modules/BassAudio/GUI/AudioDeviceConfigPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/Translate.h"
#include "Instance/core/LibraryMessages.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/GUI/DSPConfigForms.h"
#include "modules/BassAudio/Jack/JackBackend.h"
#include "GUI/Framework/Peakmeter.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/NoAudio.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

namespace {

// The first argument of the configuration reads and writes on these pages; changing it would
// orphan the settings users have already saved.
constexpr const char* kBass = "bass";

// Expects UTF-8 in the translated text, as QString::fromStdString does.
QString DeviceText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Cuts the text at semicolons, trims each part, and drops empty and repeated names while keeping
// the first occurrence's place. "hw:0; hw:1;;hw:0" gives "hw:0" and "hw:1"; an empty text gives an
// empty list.
std::vector<std::string> SplitList(const std::string& iText) {
  std::vector<std::string> result;
  for (size_t at = 0; at <= iText.size();) {
    // find returns npos after the last semicolon; the min turns that into the end of the text, so
    // the last name is taken too and the next start lies past the end, which ends the loop.
    const size_t end = std::min(iText.find(';', at), iText.size());
    const std::string name = Trim(std::string_view(iText).substr(at, end - at));
    if (!name.empty() && std::find(result.begin(), result.end(), name) == result.end()) result.push_back(name);
    at = end + 1;
  }
  return result;
}

// Writes the form SplitList reads. The separator goes in front of each name but the first, so no
// semicolon is left at the end.
std::string JoinList(const std::vector<std::string>& iNames) {
  std::string result;
  for (const auto& name : iNames) result += (result.empty() ? "" : ";") + name;
  return result;
}

// Asks one backend for its devices and passes what the libraries print meanwhile to the system
// log, with the prefix telling the backends apart. The capture has to exist before the query, or
// those messages would miss the log.
std::vector<audio::DeviceInfo> ListBackendDevices(IInstanceData& iInstance, audio::DWORD iBackend, bool* oReachable,
                                                  const char* iLogPrefix) {
  TLibraryMessageCapture libraryMessages;
  std::vector<audio::DeviceInfo> devices = audio::DeviceList(iBackend);
  // An empty list has two meanings: a backend that answered and has no devices, or one that
  // failed. The error code tells them apart, so it is read straight after the query, before
  // another library call can replace it.
  if (oReachable) *oReachable = !devices.empty() || audio::ErrorGetCode() == 0;
  LogLibraryMessages(libraryMessages, iInstance.GetSystemLog(), iLogPrefix);
  return devices;
}

// The range is set before callers give a value, because a QSpinBox clamps values to its range and
// its default range ends at 99.
QSpinBox* NumberBox(QWidget* iOwner, int iMin, int iMax, int iStep = 1) {
  auto* box = new QSpinBox(iOwner);
  box->setRange(iMin, iMax);
  box->setSingleStep(iStep);
  box->setMinimumWidth(90);
  return box;
}

// "Output groups:" with its edit and its "..." button, a row of the form.
QLineEdit* GroupsRow(QWidget& iGroup, QFormLayout& iForm, const char* iCaption, QPushButton*& oButton) {
  auto* row = new QHBoxLayout();
  auto* edit = new QLineEdit(&iGroup);
  edit->setPlaceholderText(DeviceText("(all available stereo pairs)"));
  // Handed back to the caller, which connects it once the page's other controls exist.
  oButton = new QPushButton("...", &iGroup);
  oButton->setFixedWidth(32);
  row->addWidget(edit, 1);
  row->addWidget(oButton);
  // The row layout was made without a parent; the form takes it over here.
  iForm.addRow(DeviceText(iCaption), row);
  return edit;
}

}  // namespace

// ---------------------------------------------------------------- general

const std::vector<TBassGeneralSetting>& TBassAudioConfigPageForm::Settings() {
  // Each row gives key, caption, library option, minimum, maximum, step and scale. An option of 0
  // marks a value the module holds instead of the library. The scale turns the box's unit into the
  // library's: a read timeout of 10 seconds is set as 10 * 1000 = 10000. The order matters, since
  // ApplySettings pairs row i with box i.
  static const std::vector<TBassGeneralSetting> settings = {
      {"UpdatePeriod", "Update period (ms):", audio::CONFIG_UPDATEPERIOD, 5, 100, 1, 1},
      {"NetworkBuffer", "Network buffer size (ms):", audio::CONFIG_NET_BUFFER, 0, 32000, 100, 1},
      {"NetworkPreBuffer", "Network pre-buffer amount (%):", audio::CONFIG_NET_PREBUF, 0, 100, 1, 1},
      {"NetworkConnectionTimeout", "Network connection timeout (seconds):", audio::CONFIG_NET_TIMEOUT, 0, 100, 1, 1000},
      {"NetworkReadTimeout", "Network read timeout (seconds):", audio::CONFIG_NET_READTIMEOUT, 0, 100, 1, 1000},
      {"AsyncFileBuffer", "Asynchronous file buffer (kB):", audio::CONFIG_ASYNCFILE_BUFFER, 0, 16384, 1, 1024},
      {"DeviceBuffer", "Sound server buffer (ms):", audio::CONFIG_DEV_BUFFER, 20, 5000, 10, 1},
      {"DefaultRecordingPrebufferLength", "Default recording pre-buffer length (ms):", 0, 0, 10000, 100, 1},
      {"SilenceDetectionThreshold", "Silence detection threshold (dBFS):", 0, -200, 0, 1, 1},
  };
  return settings;
}

// Fills the controls from the live library and module, not from the configuration; the clock
// source is the exception and is read from there. The page also opens when the module can't be
// had: the module's values then show 0, no option is ticked and the format field stays empty.
TBassAudioConfigPageForm::TBassAudioConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  IBassAudioModulePtr module;
  try {
    module = GetBassAudioModule(iInstance);
  } catch (const std::exception&) {
  }
  fModule = module.get();
  IConfigurationPtr config = iInstance.GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  auto* tabs = new QTabWidget(MainPanel());
  layout->addWidget(tabs);

  auto* settingsTab = new QWidget(tabs);
  auto* settingsLayout = new QVBoxLayout(settingsTab);
  auto* performance = new QGroupBox(DeviceText("Performance"), settingsTab);
  auto* form = new QFormLayout(performance);
  // Adds exactly one box per table row, in table order, and keeps it in fBoxes. Skipping a row
  // here would shift the pairs that ApplySettings relies on.
  for (const auto& setting : Settings()) {
    QSpinBox* box = NumberBox(performance, setting.Min, setting.Max, setting.Step);
    // SettingBox finds the box again by this name, so it has to stay the table's key.
    box->setObjectName(setting.Key);
    int value = 0;
    if (setting.Option) {
      // An integer division, so a remainder is dropped: with a scale of 1000, a library value of
      // 2500 shows as 2.
      value = static_cast<int>(audio::GetConfig(setting.Option) / static_cast<audio::DWORD>(setting.Scale));
    } else if (fModule) {
      // Just two rows have option 0, so a key other than the silence threshold means the recording
      // pre-buffer. A third such row would need its own case here and in ApplySettings.
      value = std::string(setting.Key) == "SilenceDetectionThreshold" ? fModule->GetSilenceDetectionThreshold()
                                                                      : fModule->GetDefaultRecordingPrebufferLength();
    }
    // The box clamps the value to its row's range, so a library value outside it shows as the
    // nearest limit.
    box->setValue(value);
    form->addRow(DeviceText(setting.Caption), box);
    fBoxes.push_back(box);
  }
  fClockSource = new QComboBox(performance);
  // The captions are added in the order of the enum's ordinals, which makes an item's index the
  // ordinal. Selecting the saved clock and saving the chosen one both depend on that, so the list
  // must not be sorted.
  const TEnumTypeInfo& clocks = DescribeEnum(TBassNoAudioClockSource{});
  for (int i = 0; i < clocks.Count(); ++i) fClockSource->addItem(QString::fromStdString(clocks.Caption(i)));
  const std::string clock = config ? config->ReadString(kBass, "NoAudio", "ClockSource", "GetTickCount64") : "";
  fClockSource->setCurrentIndex(TEnum<TBassNoAudioClockSource>::FromKey(clock, bnacsGetTickCount64));
  form->addRow(DeviceText("Clock source for \"no audio output\":"), fClockSource);
  settingsLayout->addWidget(performance);

  auto* optionsGroup = new QGroupBox(DeviceText("Options"), settingsTab);
  auto* optionsLayout = new QVBoxLayout(optionsGroup);
  fOptions = new TCheckList(optionsGroup);
  fOptions->SetMembers(DescribeEnum(TBassOption{}), TEnumSet<TBassOptions>::AllValues().Ordinals());
  if (fModule) fOptions->SetChecked(fModule->GetOptions().Ordinals());
  fOptions->setMaximumHeight(90);
  optionsLayout->addWidget(fOptions);
  settingsLayout->addWidget(optionsGroup);

  auto* formatGroup = new QGroupBox(DeviceText("Default Recording Format"), settingsTab);
  auto* formatLayout = new QHBoxLayout(formatGroup);
  fDefaultFormat = new QLineEdit(formatGroup);
  fDefaultFormat->setReadOnly(true);
  auto* formatButton = new QPushButton("...", formatGroup);
  formatButton->setFixedWidth(32);
  connect(formatButton, &QPushButton::clicked, this, [this] { EditDefaultFormat(); });
  formatLayout->addWidget(fDefaultFormat, 1);
  formatLayout->addWidget(formatButton);
  settingsLayout->addWidget(formatGroup);
  settingsLayout->addStretch(1);
  // The format is edited on a copy. The module's own settings stay as they are until ApplySettings
  // copies the edited values back, so leaving the page without applying changes nothing. With no
  // module or no default format, fFormatCopy stays empty and the "..." button does nothing.
  if (fModule && fModule->GetDefaultFileEncoderSettings()) {
    auto copy = CreateInstanceObject<TBassFileEncoderSettings>(iInstance);
    copy->SetConfig(fModule->GetDefaultFileEncoderSettings()->GetConfig());
    fFormatCopy = copy;
    fDefaultFormat->setText(QString::fromStdString(fFormatCopy->GetSummary()));
  }
  tabs->addTab(settingsTab, DeviceText("Settings"));

  // What the engine runs on and the devices it offers now.
  fInfo = new QListWidget(tabs);
  // The version packs four numbers into one value, one per byte with the highest first: 0x02041100
  // is shown as 2.4.17.0.
  const audio::DWORD version = audio::GetVersion();
  fInfo->addItem(QString::asprintf("Audio library version %u.%u.%u.%u", version >> 24, (version >> 16) & 0xFF,
                                   (version >> 8) & 0xFF, version & 0xFF));
  fInfo->addItem(QString());
  for (TAudioDeviceType type : {adtPlayback, adtRecording}) {
    fInfo->addItem(DeviceText(type == adtPlayback ? "Playback devices:" : "Record devices:"));
    // The two lists have different interface types; both are cast to the common one so that a
    // single loop can print them.
    IAudioDeviceListPtr list = type == adtPlayback ? std::static_pointer_cast<IAudioDeviceList>(iInstance.GetPlaybackDevices())
                                                   : std::static_pointer_cast<IAudioDeviceList>(iInstance.GetRecordDevices());
    // A missing list leaves just its heading, and a position without a device is passed over.
    for (int i = 0; list && i < list->GetCount(); ++i)
      if (IAudioDevicePtr device = list->GetAudioDevice(i))
        fInfo->addItem(QString::fromStdString("  " + device->GetDisplayName() + " [" + device->GetID() + "]"));
    fInfo->addItem(QString());
  }
  tabs->addTab(fInfo, DeviceText("Info"));
}

// Returns nullptr for a key without a box. The comparison is exact, upper and lower case included.
QSpinBox* TBassAudioConfigPageForm::SettingBox(const std::string& iKey) const {
  for (QSpinBox* box : fBoxes)
    if (box->objectName().toStdString() == iKey) return box;
  return nullptr;
}

// Opens the configuration form registered for the format object and lets it change the copy. The
// summary is refreshed only when the adapter reports success; the module sees the change at
// ApplySettings.
void TBassAudioConfigPageForm::EditDefaultFormat() {
  if (!fFormatCopy) return;
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), fFormatCopy);
  if (adapter && adapter->ConfigureObject(Instance(), fFormatCopy, nullptr))
    fDefaultFormat->setText(QString::fromStdString(fFormatCopy->GetSummary()));
}

// Puts the values into the running library and module and writes nothing to the configuration.
// SaveSettings later stores what they hold, so the values have to pass through here first.
void TBassAudioConfigPageForm::ApplySettings() {
  inherited::ApplySettings();
  const auto& settings = Settings();
  for (size_t i = 0; i < settings.size(); ++i) {
    // The box with the same index as the table row, as the constructor created them.
    const int value = fBoxes[i]->value();
    if (settings[i].Option) {
      // The library's options are unsigned; the boxes keep them at 0 or more.
      audio::SetConfig(settings[i].Option,
                       static_cast<audio::DWORD>(std::max(value, 0)) * static_cast<audio::DWORD>(settings[i].Scale));
    } else if (fModule) {
      if (std::string(settings[i].Key) == "SilenceDetectionThreshold") fModule->SetSilenceDetectionThreshold(value);
      else fModule->SetDefaultRecordingPrebufferLength(value);
    }
  }
  if (fModule) {
    fModule->SetOptions(TBassOptions::FromOrdinals(fOptions->Checked(fModule->GetOptions().Ordinals())));
    // Copies the edited format back into the module's own object, which stays the same object for
    // others that hold it.
    if (fFormatCopy && fModule->GetDefaultFileEncoderSettings())
      fModule->GetDefaultFileEncoderSettings()->SetConfig(fFormatCopy->GetConfig());
  }
}

// Stores what the library and module report, not what the boxes show, so an edit that was never
// applied isn't saved. The clock source is the exception: it is taken from its combo box.
void TBassAudioConfigPageForm::SaveSettings() {
  inherited::SaveSettings();
  IConfigurationPtr config = Instance().GetConfig();
  if (!config) return;
  for (const auto& setting : Settings()) {
    // Rows with option 0 are passed over here, because their values come from the module and are
    // written further down.
    if (setting.Option) {
      // What the library took, in its own units.
      const audio::DWORD value = std::min<audio::DWORD>(audio::GetConfig(setting.Option), 2147483647u);
      // The value is stored unscaled, so a timeout shown as 10 seconds is written as 10000. The
      // cap above keeps it within a signed int; without it 4294967295 would be written as -1.
      config->WriteInteger(kBass, "General", setting.Key, static_cast<int>(value));
    }
  }
  // Without the module its saved values are left alone instead of being overwritten with the zeros
  // the page shows.
  if (fModule) {
    config->WriteInteger(kBass, "General", "DefaultRecordingPrebufferLength",
                         fModule->GetDefaultRecordingPrebufferLength());
    config->WriteInteger(kBass, "General", "SilenceDetectionThreshold", fModule->GetSilenceDetectionThreshold());
    const TBassOptions options = fModule->GetOptions();
    const TEnumTypeInfo& type = DescribeEnum(TBassOption{});
    // Writes an on/off entry for options that are off as well, so a later read finds a definite
    // answer. The cast relies on the option values running from 0 upwards without gaps.
    for (int i = 0; i < type.Count(); ++i)
      config->WriteOnOff(kBass, "Options", type.Key(i), options.Contains(static_cast<TBassOption>(i)));
    if (auto format = fModule->GetDefaultFileEncoderSettings())
      config->WriteSectionValues(kBass, "DefaultFileFormat", format->GetConfig());
  }
  // currentIndex is -1 when nothing is selected; the max turns that into the first clock, so a
  // valid key is written.
  config->WriteString(kBass, "NoAudio", "ClockSource",
                      DescribeEnum(TBassNoAudioClockSource{}).Key(std::max(0, fClockSource->currentIndex())));
}

// ---------------------------------------------------------------- ALSA

TBassAlsaConfigPageForm::TBassAlsaConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  // Queries the real devices. Whether the backend answered isn't asked for, since this page shows
  // the same notice for an empty list either way.
  Build(ListBackendDevices(iInstance, audio::DEVICE_ALSA, nullptr, "ALSA: "));
}

// Takes the device list from the caller instead of querying ALSA; the rest of the page is built
// the same way.
TBassAlsaConfigPageForm::TBassAlsaConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime,
                                                 const std::vector<audio::DeviceInfo>& iPresent)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  Build(iPresent);
}

// Merges the devices present now with those the configuration names as used, then builds the
// controls. With "hw:0" present and "hw:0;hw:1" configured, the page lists "hw:0" with its
// description and "hw:1" as not present.
void TBassAlsaConfigPageForm::Build(const std::vector<audio::DeviceInfo>& iPresent) {
  IConfigurationPtr config = Instance().GetConfig();
  const std::vector<std::string> used = SplitList(config ? config->ReadString(kBass, "ALSA", "Devices", "") : "");
  // iInfo is null for a device that is configured but not found. Its description then stays empty,
  // which the rest of the page takes as the sign that the device is absent.
  auto add = [&](const std::string& iName, const audio::DeviceInfo* iInfo) {
    TAlsaDeviceSettings device;
    device.Name = iName;
    if (iInfo) {
      device.Description = iInfo->name;
      device.Outputs = static_cast<int>(iInfo->outputNames.size());
      device.Inputs = static_cast<int>(iInfo->inputNames.size());
    }
    device.Used = std::find(used.begin(), used.end(), iName) != used.end();
    // SaveSettings builds the same section name; the two have to match, or saved settings would
    // not be found again.
    const std::string section = "ALSA Device " + iName;
    device.Channels = config ? config->ReadInteger(kBass, section, "Channels", 2) : 2;
    // With nothing saved yet, recording starts out switched on for a device that has inputs and
    // off for one that has none.
    device.Input = config ? config->ReadOnOff(kBass, section, "Input", device.Inputs > 0) : device.Inputs > 0;
    device.EnableMultichannelDevice = config && config->ReadOnOff(kBass, section, "EnableMultichannelDevice", false);
    if (config) {
      device.OutputChannelGroups = config->ReadString(kBass, section, "OutputChannelGroups", "");
      device.InputChannelGroups = config->ReadString(kBass, section, "InputChannelGroups", "");
    }
    fDevices.push_back(device);
  };
  for (const auto& info : iPresent) add(info.id, &info);
  // A used device that is unplugged now is kept in the list. SaveSettings rebuilds the configured
  // names from fDevices, so leaving it out here would silently drop it from the configuration.
  for (const auto& name : used)
    if (std::none_of(fDevices.begin(), fDevices.end(), [&](const auto& d) { return d.Name == name; }))
      add(name, nullptr);

  auto* layout = new QVBoxLayout(MainPanel());
  auto* top = new QFormLayout();
  fDevice = new QComboBox(MainPanel());
  fDevice->setMaxVisibleItems(24);
  // One item per device in the order of fDevices, because Selected uses the combo's index as the
  // index into that vector.
  for (const auto& device : fDevices)
    fDevice->addItem(QString::fromStdString(device.Description.empty() ? device.Name + " (" + Translate("not present") + ")"
                                                                       : device.Name + " - " + device.Description));
  top->addRow(DeviceText("Device:"), fDevice);
  fInfo = new QLabel(MainPanel());
  fInfo->setWordWrap(true);
  top->addRow(QString(), fInfo);
  layout->addLayout(top);
  auto* group = new QGroupBox(DeviceText("Settings"), MainPanel());
  auto* form = new QFormLayout(group);
  fUsed = new QCheckBox(DeviceText("Use this device"), group);
  form->addRow(fUsed);
  fChannels = NumberBox(group, 1, 64);
  form->addRow(DeviceText("Channels:"), fChannels);
  fInput = new QCheckBox(DeviceText("Use the device's inputs for recording"), group);
  form->addRow(fInput);
  fMultichannel = new QCheckBox(DeviceText("Enable multichannel device (all channels as one device)"), group);
  form->addRow(fMultichannel);
  fOutputGroups = GroupsRow(*group, *form, "Output groups:", fOutputGroupsButton);
  fInputGroups = GroupsRow(*group, *form, "Input groups:", fInputGroupsButton);
  layout->addWidget(group);
  auto* note = new QLabel(DeviceText("Each channel group is one device on the page \"Audio Routing\". Changes take "
                                     "effect when the audio engine is started the next time."),
                          MainPanel());
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch(1);
  connect(fOutputGroupsButton, &QPushButton::clicked, this, [this] { EditGroups(true); });
  connect(fInputGroupsButton, &QPushButton::clicked, this, [this] { EditGroups(false); });
  // Connected after the items were added: the first item added to an empty combo box becomes
  // current and signals it, and at that point the controls DeviceChanged fills did not exist yet.
  connect(fDevice, &QComboBox::currentIndexChanged, this, [this] { DeviceChanged(); });
  for (QCheckBox* box : {fUsed, fInput, fMultichannel})
    connect(box, &QCheckBox::toggled, this, [this] { StoreControls(); });
  connect(fChannels, &QSpinBox::valueChanged, this, [this] { StoreControls(); });
  // textEdited reports typing but not setText, so filling the edits doesn't come back here.
  // toggled and valueChanged also report changes made by code, which is why StoreControls checks
  // fShowing.
  for (QLineEdit* edit : {fOutputGroups, fInputGroups})
    connect(edit, &QLineEdit::textEdited, this, [this] { StoreControls(); });
  if (!fDevices.empty()) fDevice->setCurrentIndex(0);
  // Called directly, because setting index 0 again sends no signal when it is current already.
  // With no devices this call disables the controls and shows the notice.
  DeviceChanged();
}

// Gives nullptr when nothing is selected (index -1). The pointer goes into the vector, which grows
// only while Build runs, so it stays good afterwards.
TAlsaDeviceSettings* TBassAlsaConfigPageForm::Selected() {
  const int index = fDevice->currentIndex();
  return index >= 0 && index < static_cast<int>(fDevices.size()) ? &fDevices[static_cast<size_t>(index)] : nullptr;
}

// Shows the selected device's record, or disables the controls when there is none. The device left
// behind needs no saving here, since its edits were stored as they were made.
void TBassAlsaConfigPageForm::DeviceChanged() {
  const TAlsaDeviceSettings* device = Selected();
  // Filling the controls sets off their signals. Without this flag, going from a device with 8
  // channels to one with 2 could store the 8 in the new device: ticking the first box would call
  // StoreControls while the channel box still shows the old number.
  fShowing = true;
  for (QWidget* control : std::initializer_list<QWidget*>{fUsed, fChannels, fInput, fMultichannel, fOutputGroups,
                                                          fOutputGroupsButton, fInputGroups, fInputGroupsButton})
    control->setEnabled(device != nullptr);
  if (device) {
    fUsed->setChecked(device->Used);
    fChannels->setValue(device->Channels);
    fInput->setChecked(device->Input);
    fMultichannel->setChecked(device->EnableMultichannelDevice);
    fOutputGroups->setText(QString::fromStdString(device->OutputChannelGroups));
    fInputGroups->setText(QString::fromStdString(device->InputChannelGroups));
    fInfo->setText(device->Description.empty()
                       ? DeviceText("This device is not present now.")
                       : QString::fromStdString(TranslateFmt("%s outputs, %s inputs",
                                                             {std::to_string(device->Outputs),
                                                              std::to_string(device->Inputs)})));
  } else {
    fInfo->setText(DeviceText("No ALSA device was found."));
  }
  fShowing = false;
}

// Copies the controls into the selected record; nothing reaches the configuration before
// SaveSettings.
void TBassAlsaConfigPageForm::StoreControls() {
  TAlsaDeviceSettings* device = Selected();
  if (fShowing || !device) return;
  device->Used = fUsed->isChecked();
  device->Channels = fChannels->value();
  device->Input = fInput->isChecked();
  device->EnableMultichannelDevice = fMultichannel->isChecked();
  // Trimmed, so that a text of blanks counts as empty, which stands for the available stereo
  // pairs.
  device->OutputChannelGroups = Trim(fOutputGroups->text().toStdString());
  device->InputChannelGroups = Trim(fInputGroups->text().toStdString());
}

// Lets the user tick channel pairs for the outputs or inputs. The dialog writes straight into the
// record through the reference, and the edit is then updated to match; otherwise the next
// StoreControls would put the old text back.
void TBassAlsaConfigPageForm::EditGroups(bool iOutput) {
  TAlsaDeviceSettings* device = Selected();
  if (!device) return;
  // Brings the record up to date first, so that the dialog offers as many channels as the box
  // shows and starts from the text typed last.
  StoreControls();
  std::string& groups = iOutput ? device->OutputChannelGroups : device->InputChannelGroups;
  if (TEditChannelGroupsForm::Edit(this, NumberedChannelNames(device->Channels), groups, fRunGroupsDialog))
    (iOutput ? fOutputGroups : fInputGroups)->setText(QString::fromStdString(groups));
}

// Works in two passes: the first checks the group texts of the devices to be written, the second
// writes them. A bad text therefore throws before this method has written a single value.
void TBassAlsaConfigPageForm::SaveSettings() {
  inherited::SaveSettings();
  StoreControls();
  IConfigurationPtr config = Instance().GetConfig();
  // Only devices in use or configured before get a section.
  auto written = [&](const TAlsaDeviceSettings& iDevice) {
    // A device switched off keeps its section up to date if it has one, so its settings are back
    // when it is used again. A device never used leaves no trace in the configuration.
    return iDevice.Used || (config && config->SectionExists(kBass, "ALSA Device " + iDevice.Name));
  };
  for (const auto& device : fDevices)
    for (bool output : {true, false}) {
      // A device that won't be written isn't checked either, so it can't hold up the save.
      if (!written(device)) continue;
      const std::string reason =
          CheckChannelGroupText(output ? device.OutputChannelGroups : device.InputChannelGroups, device.Channels);
      // An empty reason means the text is good. The message names the device, since the bad text
      // may belong to one that isn't shown.
      if (!reason.empty())
        throw EMessage(TranslateFmt(output ? "ALSA device %s, output groups: %s" : "ALSA device %s, input groups: %s",
                                    {device.Name, reason}));
    }
  if (!config) return;
  std::vector<std::string> used;
  for (const auto& device : fDevices) {
    if (device.Used) used.push_back(device.Name);
    if (!written(device)) continue;
    const std::string section = "ALSA Device " + device.Name;
    config->WriteInteger(kBass, section, "Channels", device.Channels);
    config->WriteOnOff(kBass, section, "Input", device.Input);
    config->WriteOnOff(kBass, section, "EnableMultichannelDevice", device.EnableMultichannelDevice);
    config->WriteString(kBass, section, "OutputChannelGroups", device.OutputChannelGroups);
    config->WriteString(kBass, section, "InputChannelGroups", device.InputChannelGroups);
  }
  // Replaces the whole list, which is how a device that was switched off leaves it.
  config->WriteString(kBass, "ALSA", "Devices", JoinList(used));
}

// ---------------------------------------------------------------- PulseAudio

TBassPulseConfigPageForm::TBassPulseConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  bool reachable = false;
  const auto devices = ListBackendDevices(iInstance, audio::DEVICE_PULSE, &reachable, "PulseAudio: ");
  Build(devices, reachable);
}

TBassPulseConfigPageForm::TBassPulseConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime,
                                                   const std::vector<audio::DeviceInfo>& iPresent, bool iReachable)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  Build(iPresent, iReachable);
}

// A read-only table of what the server offers; nothing here is stored. iReachable just picks the
// message, so an empty table can be told from a server that didn't answer.
void TBassPulseConfigPageForm::Build(const std::vector<audio::DeviceInfo>& iPresent, bool iReachable) {
  auto* layout = new QVBoxLayout(MainPanel());
  fStatus = new QLabel(MainPanel());
  fStatus->setWordWrap(true);
  fStatus->setText(iReachable ? DeviceText("The sound server offers these devices. Choose them on the page "
                                           "\"Audio Routing\"; \"default\" follows the server's default device.")
                              : DeviceText("The PulseAudio server cannot be reached."));
  layout->addWidget(fStatus);
  fTable = new QTableWidget(static_cast<int>(iPresent.size()), 4, MainPanel());
  fTable->setHorizontalHeaderLabels(
      {DeviceText("Type"), DeviceText("Device"), DeviceText("Sample rate"), DeviceText("Channels")});
  fTable->verticalHeader()->hide();
  fTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The device name takes the spare width, while the other three columns stay as wide as their
  // contents.
  fTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  for (int c : {0, 2, 3}) fTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  for (size_t i = 0; i < iPresent.size(); ++i) {
    const audio::DeviceInfo& info = iPresent[i];
    const bool input = !info.inputNames.empty();
    const bool monitor = (info.flags & audio::DEVICE_LOOPBACK) != 0;
    const int row = static_cast<int>(i);
    // The loopback flag is looked at first: a monitor source with input channels is listed as
    // "Monitor", not as "Input". Its channel count below still comes from the input names.
    fTable->setItem(row, 0, new QTableWidgetItem(DeviceText(monitor ? "Monitor" : input ? "Input" : "Output")));
    // A device without a name shows its ID, and the tooltip gives the ID in either case.
    fTable->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(info.name.empty() ? info.id : info.name)));
    fTable->item(row, 1)->setToolTip(QString::fromStdString(info.id));
    fTable->setItem(row, 2, new QTableWidgetItem(QString::number(info.freq)));
    fTable->setItem(row, 3,
                    new QTableWidgetItem(QString::number(input ? info.inputNames.size() : info.outputNames.size())));
  }
  layout->addWidget(fTable, 1);
}

// ---------------------------------------------------------------- JACK

TBassJackConfigPageForm::TBassJackConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  // Comes first, because AddServer puts its entries into the combo box made there, and its signals
  // fill the other controls.
  Build();
  IConfigurationPtr config = iInstance.GetConfig();
  for (const auto& name : SplitList(config ? config->ReadString(kBass, "JACK", "Servers", "default") : "default"))
    AddServer(name);
  // Each AddServer selects the server it added, so the last one is current here; the page should
  // open on the first.
  if (fServer->count() > 0) fServer->setCurrentIndex(0);
  // Needed for an empty list, where no signal has come from the combo box: it disables the
  // controls and shows the notice.
  ServerChanged();
}

TBassJackConfigPageForm::TBassJackConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime,
                                                 std::vector<TJackServerSettings> iServers)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  Build();
  // The records go in before the combo items, because adding the first item makes it current and
  // ServerChanged then looks up its record.
  fServers = std::move(iServers);
  for (const auto& server : fServers) fServer->addItem(QString::fromStdString(server.Server));
  if (fServer->count() > 0) fServer->setCurrentIndex(0);
  ServerChanged();
}

void TBassJackConfigPageForm::Build() {
  // The module is needed just for the level meters. Without it the servers can still be edited,
  // and the note about inactive devices is shown in place of the meters.
  try {
    fModule = GetBassAudioModule(Instance());
  } catch (const std::exception&) {
  }
  auto* layout = new QVBoxLayout(MainPanel());
  auto* top = new QFormLayout();
  auto* serverRow = new QHBoxLayout();
  fServer = new QComboBox(MainPanel());
  serverRow->addWidget(fServer, 1);
  auto* addServer = new QLineEdit(MainPanel());
  addServer->setPlaceholderText(DeviceText("server name"));
  addServer->setMaximumWidth(140);
  auto* addButton = new QPushButton(DeviceText("Add"), MainPanel());
  connect(addButton, &QPushButton::clicked, this, [this, addServer] {
    AddServer(Trim(addServer->text().toStdString()));
    addServer->clear();
  });
  serverRow->addWidget(addServer);
  serverRow->addWidget(addButton);
  top->addRow(DeviceText("Server:"), serverRow);
  fInfo = new QLabel(MainPanel());
  fInfo->setWordWrap(true);
  top->addRow(QString(), fInfo);
  layout->addLayout(top);

  auto* group = new QGroupBox(DeviceText("Settings"), MainPanel());
  auto* grid = new QGridLayout(group);
  fClientName = new QLineEdit(group);
  grid->addWidget(new QLabel(DeviceText("Client name:"), group), 0, 0);
  grid->addWidget(fClientName, 0, 1, 1, 2);
  fAutoConnect = new QCheckBox(DeviceText("Connect to the physical ports at start"), group);
  grid->addWidget(fAutoConnect, 1, 1, 1, 2);
  // Unlike the ALSA page, 0 is allowed here, for a server that is used in one direction alone.
  fOutputs = NumberBox(group, 0, 64);
  grid->addWidget(new QLabel(DeviceText("Output channels:"), group), 2, 0);
  grid->addWidget(fOutputs, 2, 1);
  fOutputGroups = new QLineEdit(group);
  fOutputGroups->setPlaceholderText(DeviceText("(all available stereo pairs)"));
  auto* outputButton = new QPushButton("...", group);
  outputButton->setFixedWidth(32);
  grid->addWidget(new QLabel(DeviceText("Output groups:"), group), 3, 0);
  grid->addWidget(fOutputGroups, 3, 1);
  grid->addWidget(outputButton, 3, 2);
  fInputs = NumberBox(group, 0, 64);
  grid->addWidget(new QLabel(DeviceText("Input channels:"), group), 4, 0);
  grid->addWidget(fInputs, 4, 1);
  fInputGroups = new QLineEdit(group);
  fInputGroups->setPlaceholderText(DeviceText("(all available stereo pairs)"));
  auto* inputButton = new QPushButton("...", group);
  inputButton->setFixedWidth(32);
  grid->addWidget(new QLabel(DeviceText("Input groups:"), group), 5, 0);
  grid->addWidget(fInputGroups, 5, 1);
  grid->addWidget(inputButton, 5, 2);
  grid->setColumnStretch(1, 1);
  layout->addWidget(group);
  fLevels = new QGroupBox(DeviceText("Levels"), MainPanel());
  auto* levelsLayout = new QVBoxLayout(fLevels);
  fLevelsNote = new QLabel(DeviceText("Peakmeter is only available when the device is active."), fLevels);
  levelsLayout->addWidget(fLevelsNote);
  // Has to run before the first server is added, since ServerChanged leads to ShowLevels, which
  // uses both meters.
  AddDSPLevelStrips(*fLevels, Instance(), fMeterIn, fMeterOut);
  layout->addWidget(fLevels);
  auto* note = new QLabel(DeviceText("Each channel group is one device on the page \"Audio Routing\". Changes take "
                                     "effect when the audio engine is started the next time."),
                          MainPanel());
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch(1);

  connect(outputButton, &QPushButton::clicked, this, [this] { EditGroups(true); });
  connect(inputButton, &QPushButton::clicked, this, [this] { EditGroups(false); });
  connect(fServer, &QComboBox::currentIndexChanged, this, [this] { ServerChanged(); });
  connect(fClientName, &QLineEdit::textEdited, this, [this] { StoreControls(); });
  connect(fAutoConnect, &QCheckBox::toggled, this, [this] { StoreControls(); });
  connect(fOutputs, &QSpinBox::valueChanged, this, [this] { StoreControls(); });
  connect(fInputs, &QSpinBox::valueChanged, this, [this] { StoreControls(); });
  connect(fOutputGroups, &QLineEdit::textEdited, this, [this] { StoreControls(); });
  connect(fInputGroups, &QLineEdit::textEdited, this, [this] { StoreControls(); });
}

// Adds a server with its saved settings and selects it. An empty name is ignored, and a name
// already listed is merely selected, so each server has one record and one section.
void TBassJackConfigPageForm::AddServer(const std::string& iName) {
  if (iName.empty()) return;
  for (size_t i = 0; i < fServers.size(); ++i)
    if (fServers[i].Server == iName) {
      fServer->setCurrentIndex(static_cast<int>(i));
      return;
    }
  IConfigurationPtr config = Instance().GetConfig();
  TJackServerSettings server;
  server.Server = iName;
  audio::DeviceInfo info;
  {
    TLibraryMessageCapture libraryMessages;
    // Fails when the server isn't running. The entry is added all the same, so that a server can
    // be set up before it is started.
    server.Running = audio::DeviceGetInfo(audio::DEVICE_JACK, iName, &info);
    LogLibraryMessages(libraryMessages, Instance().GetSystemLog(), "JACK: ");
  }
  if (server.Running) {
    server.Rate = static_cast<int>(info.freq);
    server.Period = static_cast<int>(info.period);
    server.PhysicalOutputs = info.outputNames;
    server.PhysicalInputs = info.inputNames;
  }
  // The channel count to start from: as many as the hardware has, or 2 when none are known. A
  // running server with 8 physical outputs starts with 8, a stopped one with 2; a saved count
  // overrides either.
  const auto physicalOr2 = [](size_t n) { return n ? static_cast<int>(n) : 2; };
  server.OutputChannels = physicalOr2(server.PhysicalOutputs.size());
  server.InputChannels = physicalOr2(server.PhysicalInputs.size());
  if (config) {
    const std::string section = "JACK Device " + iName;
    server.ClientName = config->ReadString(kBass, section, "ClientName", server.ClientName);
    server.AutoConnect = config->ReadOnOff(kBass, section, "AutoConnect", true);
    server.OutputChannels = config->ReadInteger(kBass, section, "OutputChannels", server.OutputChannels);
    server.InputChannels = config->ReadInteger(kBass, section, "InputChannels", server.InputChannels);
    server.OutputChannelGroups = config->ReadString(kBass, section, "OutputChannelGroups", "");
    server.InputChannelGroups = config->ReadString(kBass, section, "InputChannelGroups", "");
  }
  // The record goes in before the combo item: the first item added becomes current at once, and
  // ServerChanged then needs the record at that index.
  fServers.push_back(server);
  fServer->addItem(QString::fromStdString(iName));
  fServer->setCurrentIndex(fServer->count() - 1);
}

// The pointer goes into fServers and is good only until AddServer adds another server, which may
// move the records. It is meant to be fetched anew, not kept.
TJackServerSettings* TBassJackConfigPageForm::Selected() {
  const int index = fServer->currentIndex();
  return index >= 0 && index < static_cast<int>(fServers.size()) ? &fServers[static_cast<size_t>(index)] : nullptr;
}

void TBassJackConfigPageForm::ServerChanged() {
  const TJackServerSettings* server = Selected();
  // Keeps the check box and the two number boxes from storing while they are being filled; a
  // half-filled page would otherwise write the previous server's numbers into this one.
  fShowing = true;
  for (QWidget* control :
       std::initializer_list<QWidget*>{fClientName, fAutoConnect, fOutputs, fInputs, fOutputGroups, fInputGroups})
    control->setEnabled(server != nullptr);
  if (server) {
    fClientName->setText(QString::fromStdString(server->ClientName));
    fAutoConnect->setChecked(server->AutoConnect);
    fOutputs->setValue(server->OutputChannels);
    fInputs->setValue(server->InputChannels);
    fOutputGroups->setText(QString::fromStdString(server->OutputChannelGroups));
    fInputGroups->setText(QString::fromStdString(server->InputChannelGroups));
    ShowLevels(*server);
    fInfo->setText(server->Running
                       ? QString::fromStdString(TranslateFmt(
                             "Running: %s Hz, %s frames per period, %s physical outputs, %s physical inputs",
                             {std::to_string(server->Rate), std::to_string(server->Period),
                              std::to_string(server->PhysicalOutputs.size()),
                              std::to_string(server->PhysicalInputs.size())}))
                       : DeviceText("The server is not running now."));
  } else {
    fInfo->setText(DeviceText("No JACK server is configured."));
    fLevels->hide();
  }
  fShowing = false;
}

// The meters of the running device: its output mixer and its input, while in use.
void TBassJackConfigPageForm::ShowLevels(const TJackServerSettings& iServer) {
  // Both start empty, so a server that isn't in use by the engine ends up with its meters hidden
  // and the note shown.
  ILevelInfoPtr output, input;
  // A null module gives a null result here, and the next line then skips the search.
  auto module = std::dynamic_pointer_cast<TBassAudioModule>(fModule);
  if (auto manager = module ? module->GetJackManager() : nullptr)
    for (const auto& device : manager->GetDevices())
      if (device && device->GetServerName() == iServer.Server) {
        output = device->GetPlaybackLevelInfo();
        input = device->GetRecordLevelInfo();
      }
  fMeterOut->SetLevelInfo(output);
  fMeterIn->SetLevelInfo(input);
  // Hides the meter's parent widget, so that whatever sits beside the meter in its strip goes with
  // it.
  fMeterOut->parentWidget()->setVisible(output != nullptr);
  fMeterIn->parentWidget()->setVisible(input != nullptr);
  fLevelsNote->setVisible(!output && !input);
}

void TBassJackConfigPageForm::StoreControls() {
  TJackServerSettings* server = Selected();
  if (fShowing || !server) return;
  server->ClientName = fClientName->text().toStdString();
  server->AutoConnect = fAutoConnect->isChecked();
  server->OutputChannels = fOutputs->value();
  server->InputChannels = fInputs->value();
  server->OutputChannelGroups = Trim(fOutputGroups->text().toStdString());
  server->InputChannelGroups = Trim(fInputGroups->text().toStdString());
}

// Names the channels for the dialog: the physical port names as far as they go, then numbers. Four
// channels on two physical ports give the two port names, "Channel 3" and "Channel 4". Physical
// ports beyond the configured count are left out.
std::vector<std::string> TBassJackConfigPageForm::ChannelNames(const TJackServerSettings& iServer, bool iOutput) {
  const auto& physical = iOutput ? iServer.PhysicalOutputs : iServer.PhysicalInputs;
  std::vector<std::string> names = NumberedChannelNames(iOutput ? iServer.OutputChannels : iServer.InputChannels);
  for (size_t c = 0; c < names.size() && c < physical.size(); ++c) names[c] = physical[c];
  return names;
}

std::string TBassJackConfigPageForm::CheckGroups(const std::string& iText, int iChannels) {
  return CheckChannelGroupText(iText, iChannels);
}

// Numbers from 1, as the group texts do; a count of 0 gives an empty list.
std::vector<std::string> NumberedChannelNames(int iCount) {
  std::vector<std::string> names;
  for (int c = 0; c < iCount; ++c) names.push_back("Channel " + std::to_string(c + 1));
  return names;
}

// Returns an empty text when the groups are good, else the reason to show the user. Texts count
// channels from 1 and the parsed groups from 0, hence the + 1 in the messages. With 4 channels,
// "5,6" gives "Channel 5 does not exist (4 channels)."
std::string CheckChannelGroupText(const std::string& iText, int iChannels) {
  if (Trim(iText).empty()) return {};
  std::vector<std::vector<int>> groups;
  try {
    ParseChannelGroups(iText, groups);
  } catch (const std::exception& e) {
    // A text that can't be parsed becomes a reason like the others, so callers have one way to
    // report a bad text.
    return e.what();
  }
  // One set for the whole text, so a channel shared by two groups is found as well: "1,2;2,3"
  // gives "Channel 2 is used twice."
  std::set<int> seen;
  for (const auto& group : groups)
    for (int c : group) {
      if (c < 0 || c >= iChannels)
        return TranslateFmt("Channel %s does not exist (%s channels).", {std::to_string(c + 1), std::to_string(iChannels)});
      if (!seen.insert(c).second) return TranslateFmt("Channel %s is used twice.", {std::to_string(c + 1)});
    }
  return {};
}

void TBassJackConfigPageForm::EditGroups(bool iOutput) {
  TJackServerSettings* server = Selected();
  if (!server) return;
  // The channel count and text in the controls have to be in the record before the dialog is built
  // from it.
  StoreControls();
  std::string& groups = iOutput ? server->OutputChannelGroups : server->InputChannelGroups;
  if (TEditChannelGroupsForm::Edit(this, ChannelNames(*server, iOutput), groups, fRunGroupsDialog))
    (iOutput ? fOutputGroups : fInputGroups)->setText(QString::fromStdString(groups));
}

// Checks both directions of each server before the first write, so a bad text leaves the JACK
// settings as they were. Servers not shown at the moment are checked and written too.
void TBassJackConfigPageForm::SaveSettings() {
  inherited::SaveSettings();
  StoreControls();
  for (const auto& server : fServers)
    for (bool output : {true, false}) {
      const std::string reason = CheckGroups(output ? server.OutputChannelGroups : server.InputChannelGroups,
                                             output ? server.OutputChannels : server.InputChannels);
      if (!reason.empty())
        throw EMessage(TranslateFmt(output ? "JACK server %s, output groups: %s" : "JACK server %s, input groups: %s",
                                    {server.Server, reason}));
    }
  IConfigurationPtr config = Instance().GetConfig();
  if (!config) return;
  std::vector<std::string> names;
  for (const auto& server : fServers) {
    names.push_back(server.Server);
    const std::string section = "JACK Device " + server.Server;
    config->WriteString(kBass, section, "ClientName", server.ClientName);
    config->WriteOnOff(kBass, section, "AutoConnect", server.AutoConnect);
    config->WriteInteger(kBass, section, "OutputChannels", server.OutputChannels);
    config->WriteInteger(kBass, section, "InputChannels", server.InputChannels);
    config->WriteString(kBass, section, "OutputChannelGroups", server.OutputChannelGroups);
    config->WriteString(kBass, section, "InputChannelGroups", server.InputChannelGroups);
  }
  // Written last and in the page's order; a server added on this page, running or not, is listed
  // again the next time.
  config->WriteString(kBass, "JACK", "Servers", JoinList(names));
}

// ---------------------------------------------------------------- channel groups

TEditChannelGroupsForm::TEditChannelGroupsForm(QWidget* iOwner, const std::vector<std::string>& iChannelNames,
                                               const std::string& iGroups)
    : QDialog(iOwner) {
  setWindowTitle(DeviceText("Select Channels"));
  auto* layout = new QVBoxLayout(this);
  fChannels = new QListWidget(this);
  // Rounds down: with an odd number of channels the last one has no partner and isn't offered.
  // Five names give two pairs.
  const size_t pairs = iChannelNames.size() / 2;
  for (size_t i = 0; i < pairs; ++i) {
    auto* item = new QListWidgetItem(QString::fromStdString(iChannelNames[2 * i] + " + " + iChannelNames[2 * i + 1]),
                                     fChannels);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // An empty text stands for all pairs, so each one starts ticked; otherwise the ticks are set
    // below from the text.
    item->setCheckState(Trim(iGroups).empty() ? Qt::Checked : Qt::Unchecked);
  }
  if (!Trim(iGroups).empty()) {
    std::vector<std::vector<int>> groups;
    bool valid = true;
    try {
      ParseChannelGroups(iGroups, groups);
    } catch (const std::exception&) {
      valid = false;
    }
    // The pairs are collected first and ticked only if the whole text fits this list. A text that
    // can't be shown as pairs leaves the list unticked instead of showing a part of it as if it
    // were everything.
    std::vector<size_t> ticked;
    for (const auto& group : groups) {
      // Accepts just what a row can stand for: two neighbouring channels, the first with an even
      // index, within the list. "3,4" parses to 2 and 3 and ticks row 1; "2,3" parses to 1 and 2
      // and is turned down, as is a single channel. The size is tested first because the other
      // tests read both entries.
      if (group.size() != 2 || group[0] % 2 != 0 || group[1] != group[0] + 1 ||
          static_cast<size_t>(group[0] / 2) >= pairs) {
        valid = false;
        break;
      }
      ticked.push_back(static_cast<size_t>(group[0] / 2));
    }
    if (valid)
      for (size_t pair : ticked) fChannels->item(static_cast<int>(pair))->setCheckState(Qt::Checked);
  }
  layout->addWidget(fChannels, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(340, 300);
}

// Runs the dialog and changes ioGroups only when it is accepted, so callers may pass a field of
// their record directly. A runner, when given, takes the place of the modal exec and decides the
// outcome.
bool TEditChannelGroupsForm::Edit(QWidget* iOwner, const std::vector<std::string>& iChannelNames,
                                  std::string& ioGroups, const TChannelGroupsDialogRunner& iRunner) {
  TEditChannelGroupsForm dialog(iOwner, iChannelNames, ioGroups);
  const bool ok = iRunner ? iRunner(dialog) : dialog.exec() == QDialog::Accepted;
  if (ok) ioGroups = dialog.GetGroups();
  return ok;
}

// Turns the ticks into a group text, the reverse of what the constructor reads. Row i stands for
// channels 2i + 1 and 2i + 2, so ticking rows 0 and 2 of three gives "1,2;5,6".
std::string TEditChannelGroupsForm::GetGroups() const {
  std::string text;
  int ticked = 0;
  for (int i = 0; i < fChannels->count(); ++i)
    if (fChannels->item(i)->checkState() == Qt::Checked) {
      ++ticked;
      text += (text.empty() ? "" : ";") + std::to_string(2 * i + 1) + "," + std::to_string(2 * i + 2);
    }
  // All pairs ticked is written as the empty text, which is not tied to a number of channels. This
  // test comes before the one for no ticks, so a list without rows gives the empty text as well.
  if (ticked == fChannels->count()) return {};
  // No pair ticked needs a mark of its own, because an empty text would mean all of them.
  if (ticked == 0) return "-";
  return text;
}

}  // namespace skarvel

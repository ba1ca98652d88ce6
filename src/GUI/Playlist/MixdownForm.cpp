/*
 * Lets the user choose a file, format, regions, cue sheet and sound processing, then renders a
 * playlist through the mixdown module. LoadSettings fills fSettings from the module's defaults and
 * the configuration and copies it into the widgets; from then on the widget signals write each
 * edit back to fSettings, which Start passes to the renderer. The destructor stores fSettings,
 * however the dialog was closed. While a render runs, the disabled Cancel button doubles as the
 * busy flag that blocks closing. A small service at the end opens the dialog modally for other
 * code.
 */
#include "GUI/Playlist/MixdownForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/ConfigObjectList.h"
#include "Classes/objects/ConfigObject.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/ListConfigPageAdapter.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

// LoadSettings and StoreSettings meet under these names; changing one leaves settings already
// stored under the old name unread.
constexpr const char* kMixdownCategory = "preferences";
constexpr const char* kMixdownSection = "Mixdown";
constexpr const char* kMixdownDSPPrefix = "MixdownDSPPlugin";

// The static is built on first use and shared by all mixdown forms. It starts as an empty
// function, which makes SelectOutputFile open Qt's own dialog.
TMixdownForm::TFileChooser& MixdownFileChooser() {
  static TMixdownForm::TFileChooser chooser;
  return chooser;
}

QString MixdownQt(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

void MixdownTell(const std::string& iText) {
  TMessageBoxRequest request;
  request.Caption = GetApplicationTitle();
  request.Text = iText;
  request.Icon = mbiInformation;
  request.Buttons = {mrOK};
  request.DefaultButton = mrOK;
  GetMessageDialogService()->ShowMessageBox(request);
}

// What fails reaches the user here: nothing may leave a slot of the event loop.
void MixdownReported(const std::function<void()>& iRun) {
  try {
    iRun();
  } catch (const std::exception& e) {
    TMessageBoxRequest request;
    request.Caption = Translate("Error");
    request.Text = e.what();
    request.Icon = mbiError;
    request.Buttons = {mrOK};
    request.DefaultButton = mrOK;
    GetMessageDialogService()->ShowMessageBox(request);
  }
}

}  // namespace

// Applies to every form, open or future; passing an empty function brings back Qt's dialog.
void TMixdownForm::SetFileChooser(TFileChooser iChooser) { MixdownFileChooser() = std::move(iChooser); }

TMixdownForm::TMixdownForm(QWidget* iOwner, IInstanceData& iInstance, IMixdownModulePtr iMixdown,
                           IPlaylistPtr iPlaylist)
    : QDialog(iOwner),
      TBaseInstanceForm(iInstance, QtMessageLoop()),
      fMixdown(std::move(iMixdown)),
      fPlaylist(std::move(iPlaylist)) {
  setWindowTitle(MixdownQt("Mixdown"));
  resize(480, 360);
  auto* layout = new QVBoxLayout(this);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages, 1);

  auto* output = new QWidget(fPages);
  auto* grid = new QGridLayout(output);
  grid->addWidget(new QLabel(MixdownQt("File:"), output), 0, 0);
  fFile = new QLineEdit(output);
  grid->addWidget(fFile, 0, 1);
  auto* select = new QPushButton(MixdownQt("Select..."), output);
  grid->addWidget(select, 0, 2);
  grid->addWidget(new QLabel(MixdownQt("Format:"), output), 1, 0);
  fFormat = new QLabel(output);
  grid->addWidget(fFormat, 1, 1);
  auto* change = new QPushButton(MixdownQt("Change..."), output);
  grid->addWidget(change, 1, 2);
  grid->addWidget(new QLabel(MixdownQt("Sample rate:"), output), 2, 0);
  fSampleRate = new QLineEdit(output);
  fSampleRate->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), fSampleRate));
  grid->addWidget(fSampleRate, 2, 1);
  grid->setRowStretch(3, 1);
  fPages->addTab(output, MixdownQt("Output File"));

  fRegions = new QListWidget(fPages);
  fPages->addTab(fRegions, MixdownQt("Regions"));

  auto* cue = new QWidget(fPages);
  auto* cueLayout = new QVBoxLayout(cue);
  fCueSheet = new QCheckBox(MixdownQt("Create a cue sheet file including the following item types"), cue);
  cueLayout->addWidget(fCueSheet);
  fCueSheetTypes = new TCheckList(cue);
  cueLayout->addWidget(fCueSheetTypes, 1);
  fPages->addTab(cue, MixdownQt("Cue Sheet"));

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  fStart = new QPushButton(MixdownQt("Start"), this);
  fStart->setDefault(true);
  fCancel = new QPushButton(MixdownQt("Cancel"), this);
  buttons->addWidget(fStart);
  buttons->addWidget(fCancel);
  layout->addLayout(buttons);

  // This has to come after the widgets exist and before the signals are connected. With
  // takeRegions already connected, adding row 0 would report a change while it is the only row, so
  // stored regions {0, 3} would shrink to at most {0} and row 3 would then be added unchecked. The
  // plugin page below also needs the chain that is loaded here.
  LoadSettings();
  fDSPPluginsPage = CreateListConfigPage(fPages, Instance(), false, fSettings.DSPPlugins);
  fPages->addTab(fDSPPluginsPage, MixdownQt("Sound Processing"));

  connect(select, &QPushButton::clicked, this, [this] { MixdownReported([this] { SelectOutputFile(); }); });
  connect(change, &QPushButton::clicked, this, [this] { MixdownReported([this] { ChangeFormat(); }); });
  connect(fStart, &QPushButton::clicked, this, [this] { MixdownReported([this] { Start(); }); });
  connect(fCancel, &QPushButton::clicked, this, [this] { reject(); });
  // textEdited fires for the user's typing and not for setText. Typing 44100 stores 44100; an
  // emptied field, or digits too long for an int, make toInt fail, and the system sample rate is
  // stored while the field keeps its text.
  connect(fSampleRate, &QLineEdit::textEdited, this, [this](const QString& iText) {
    bool ok = false;
    const int rate = iText.toInt(&ok);
    fSettings.SampleRate = ok ? rate : Instance().GetSystemSampleRate();
  });
  // Rebuilds the whole set from the check marks instead of tracking single changes. The row index
  // is the region number, so the rows must stay in the order in which LoadSettings adds them.
  const auto takeRegions = [this] {
    TSetOfByte regions;
    for (int i = 0; i < fRegions->count() && i < TOrdinalSet::CAPACITY; ++i)
      if (fRegions->item(i)->checkState() == Qt::Checked) regions.Include(i);
    fSettings.IncludedRegions = regions;
  };
  connect(fRegions, &QListWidget::itemChanged, this, takeRegions);
  // The popup menu's selection changes go through the same function as single clicks, so both
  // paths leave the same set in fSettings.
  AddCheckListBoxPopupMenu(*fRegions)->OnSelectionChange = takeRegions;
  connect(fCueSheet, &QCheckBox::toggled, this, [this](bool iOn) { fSettings.CreateCueSheet = iOn; });
  connect(fCueSheetTypes, &TCheckList::Toggled, this, [this] {
    fSettings.CueSheetItemTypes =
        TPlaylistItemTypes::FromOrdinals(fCueSheetTypes->Checked(fSettings.CueSheetItemTypes.Ordinals()));
  });
}

TMixdownForm::~TMixdownForm() {
  // Runs after Cancel as well as after a successful mixdown, so edits are kept either way. An
  // exception leaving a destructor would end the program, hence the catch for everything.
  try {
    StoreSettings();
  } catch (...) {
    // A window that goes cannot report; the settings keep their last stored form.
  }
}

void TMixdownForm::LoadSettings() {
  // The module's defaults are the base. Without a configuration they stay as they are, and the
  // widgets below are still filled from them.
  fSettings = fMixdown->GetDefaultMixdownSettings();
  IConfigurationPtr config = Instance().GetConfig();
  if (config) {
    // If the section does not exist yet, the encoder keeps its default settings instead of
    // receiving an empty set of values.
    if (config->SectionExists(kMixdownCategory, kMixdownSection))
      if (auto encoder = std::dynamic_pointer_cast<IBaseConfigObject>(fSettings.EncoderSettings))
        encoder->SetConfig(config->ReadSectionValues(kMixdownCategory, kMixdownSection));
    // Once there is a configuration, its region list replaces the module's default regions instead
    // of adding to them.
    fSettings.IncludedRegions = TOrdinalSet();
    const TByteSet regions = StringToByteSet(config->ReadString(kMixdownCategory, kMixdownSection, "Regions", "0"));
    for (int i = 0; i < TOrdinalSet::CAPACITY; ++i)
      if (regions.test(static_cast<size_t>(i))) fSettings.IncludedRegions.Include(i);
    fSettings.CreateCueSheet = config->ReadOnOff(kMixdownCategory, kMixdownSection, "CueSheet", false);
    fSettings.CueSheetItemTypes = TEnumSet<TPlaylistItemTypes>::FromString(
        config->ReadString(kMixdownCategory, kMixdownSection, "CueSheetItemTypes", ""),
        TEnumSet<TPlaylistItemTypes>::AllValues());
    fSettings.SampleRate = config->ReadInteger(kMixdownCategory, kMixdownSection, "Samplerate",
                                               Instance().GetSystemSampleRate());
    // The plugin chain is read from sections of its own, found by prefix, apart from the section
    // that holds the other settings.
    if (auto chain = std::dynamic_pointer_cast<IConfigObjectList>(fSettings.DSPPlugins))
      chain->SetConfig(config->ReadMultiSectionValues(kMixdownCategory, kMixdownDSPPrefix));
  }
  const TAllRegionConfigArray names = Instance().GetAllRegionConfig();
  for (int i = 0; i < TOrdinalSet::CAPACITY; ++i) {
    const std::string& name = names[static_cast<size_t>(i)].Name;
    // Row 0 is always shown as "Common", even if region 0 has a name. For the others an empty name
    // falls back to the number, so an unnamed region 5 reads "Region 5".
    auto* item = new QListWidgetItem(i == 0                ? MixdownQt("Common")
                                     : name.empty() ? QString("Region %1").arg(i)
                                                    : QString::fromStdString(name),
                                     fRegions);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(fSettings.IncludedRegions.Contains(i) ? Qt::Checked : Qt::Unchecked);
  }
  fCueSheet->setChecked(fSettings.CreateCueSheet);
  const TEnumTypeInfo& types = DescribeEnum(TPlaylistItemType{});
  fCueSheetTypes->SetMembers(types, types.AllValues());
  // The user's own names of the item types; one row per type, in order.
  if (config) {
    const TCustomEnumCaptions custom = types.ReadCustomCaptions(config, "gui", "PlaylistItemTypeCaptions");
    // Bounded by both counts, as the list of custom captions may be shorter or longer than the
    // rows. An empty caption leaves the text that SetMembers gave the row.
    for (int i = 0; i < fCueSheetTypes->count() && i < static_cast<int>(custom.size()); ++i)
      if (!custom[static_cast<size_t>(i)].empty())
        fCueSheetTypes->item(i)->setText(QString::fromStdString(custom[static_cast<size_t>(i)]));
  }
  // The check marks can only be set once SetMembers has created the rows.
  fCueSheetTypes->SetChecked(fSettings.CueSheetItemTypes.Ordinals());
  fSampleRate->setText(QString::number(fSettings.SampleRate));
  ShowFormat();
}

void TMixdownForm::StoreSettings() {
  IConfigurationPtr config = Instance().GetConfig();
  if (!config) return;
  // The encoder's values share this section with the form's own keys. They are written first, so
  // if a key has the same name in both, the form's value written below is the one that stands.
  if (auto encoder = std::dynamic_pointer_cast<IBaseConfigObject>(fSettings.EncoderSettings))
    config->WriteSectionValues(kMixdownCategory, kMixdownSection, encoder->GetConfig());
  // The reverse of the loop in LoadSettings: every ordinal in the set becomes one bit, so regions
  // {0, 3} set bits 0 and 3.
  TByteSet regions;
  for (int i = 0; i < TOrdinalSet::CAPACITY; ++i)
    if (fSettings.IncludedRegions.Contains(i)) regions.set(static_cast<size_t>(i));
  config->WriteString(kMixdownCategory, kMixdownSection, "Regions", ByteSetToString(regions));
  config->WriteOnOff(kMixdownCategory, kMixdownSection, "CueSheet", fSettings.CreateCueSheet);
  config->WriteString(kMixdownCategory, kMixdownSection, "CueSheetItemTypes",
                      TEnumSet<TPlaylistItemTypes>::ToString(fSettings.CueSheetItemTypes));
  if (auto chain = std::dynamic_pointer_cast<IConfigObjectList>(fSettings.DSPPlugins))
    config->WriteMultiSectionValues(kMixdownCategory, kMixdownDSPPrefix, chain->GetConfig());
  config->WriteInteger(kMixdownCategory, kMixdownSection, "Samplerate", fSettings.SampleRate);
}

void TMixdownForm::ShowFormat() {
  // The summary is computed from the current encoder settings and does not follow them by itself,
  // so this has to be called again after each change to them.
  fFormat->setText(QString::fromStdString(fMixdown->GetEncoderSummary(fSettings.EncoderSettings)));
}

void TMixdownForm::SelectOutputFile() {
  const std::string extension = fMixdown->GetEncoderExtension(fSettings.EncoderSettings);
  std::string upper = extension;
  // The cast to unsigned char matters because toupper is undefined for negative char values, which
  // non-ASCII bytes can be.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The filter's translated form is "%s files (*.%s)|*.%s"; Qt writes it as "NAME files (*.ext)".
  std::string filter = TranslateFmt("%s files (*.%s)|*.%s", {upper, extension, extension});
  // For the extension mp3 the untranslated text is "MP3 files (*.mp3)|*.mp3", and cutting at the
  // bar leaves "MP3 files (*.mp3)". A translation without a bar is used whole.
  if (const size_t bar = filter.find('|'); bar != std::string::npos) filter.resize(bar);
  const std::string current = fFile->text().toStdString();
  std::string chosen;
  // A chooser that has been set replaces the Qt dialog completely and gets the same title, filter,
  // extension and current path. An empty string from it counts as no choice.
  if (MixdownFileChooser()) {
    chosen = MixdownFileChooser()(this, Translate("Select Output File"), filter, extension, current);
  } else {
    QFileDialog dialog(this, MixdownQt("Select Output File"), QString::fromStdString(current),
                       QString::fromStdString(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt appends this when the typed name has no suffix, so "show" becomes "show.mp3" for an mp3
    // encoder.
    dialog.setDefaultSuffix(QString::fromStdString(extension));
    // Switching the option off keeps Qt's question before an existing file is overwritten.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().first().toStdString();
  }
  // A cancelled dialog leaves the earlier path in place.
  if (!chosen.empty()) fFile->setText(QString::fromStdString(chosen));
}

void TMixdownForm::ChangeFormat() {
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), fSettings.EncoderSettings);
  if (!adapter) {
    MixdownTell(Translate("There is no settings dialog for the output format."));
    return;
  }
  // The adapter works on the encoder object held in fSettings. A false result ends the method
  // here, with the summary and file name untouched.
  if (!adapter->ConfigureObject(Instance(), fSettings.EncoderSettings, nullptr)) return;
  ShowFormat();
  const std::string name = fFile->text().toStdString();
  if (name.empty()) return;
  std::filesystem::path path(name);
  // Keeps the file name in step with the new format: after a change from wav to mp3, "mix.wav"
  // becomes "mix.mp3", and a bare "mix" gets the extension too. The dot is added if the extension
  // comes without one.
  path.replace_extension(fMixdown->GetEncoderExtension(fSettings.EncoderSettings));
  fFile->setText(QString::fromStdString(path.string()));
}

void TMixdownForm::Start() {
  std::string name = fFile->text().toStdString();
  if (name.empty()) {
    MixdownTell(Translate("Please select an output file first."));
    return;
  }
  // Besides stopping a second start, this marks the render as running: closeEvent and reject both
  // test whether fCancel is enabled. Code that enables the button early would let the dialog close
  // in the middle of a render.
  fStart->setEnabled(false);
  fCancel->setEnabled(false);
  // Its destructor enables the buttons on every way out of Start. If the render throws, they are
  // usable again before MixdownReported shows the error, and the dialog stays open for another
  // try.
  struct TEnableAgain {
    TMixdownForm* Form;
    ~TEnableAgain() {
      Form->fStart->setEnabled(true);
      Form->fCancel->setEnabled(true);
    }
  } enable{this};
  {
    // The inner block gives up this method's hold on the progress indicator before the success
    // message appears.
    auto progress = CreateProgressFormIndicator(Instance(), this, Translate("Mixdown"), acNever, false);
    // The call returns when the mixdown is finished. An exception skips the success message and
    // accept().
    fMixdown->RenderMixdown(fPlaylist, name, progress, fSettings);
  }
  fFile->setText(QString::fromStdString(name));
  MixdownTell(Translate("Mixdown created successfully."));
  // Closes the dialog although the buttons are still disabled, because accept() does not pass
  // through reject().
  accept();
}

void TMixdownForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  if (fShown) return;
  // Show events can come more than once for a window, for example after it was minimized, but the
  // file choice should open by itself just once. The zero timer lets the event loop finish showing
  // the form first, and with this as its context the call is dropped if the form is destroyed
  // before then.
  fShown = true;
  // The output file is the first thing to choose.
  QTimer::singleShot(0, this, [this] { MixdownReported([this] { SelectOutputFile(); }); });
}

void TMixdownForm::closeEvent(QCloseEvent* iEvent) {
  // Ignoring the event keeps the window open while a render is running.
  if (!fCancel->isEnabled()) {
    iEvent->ignore();
    return;
  }
  QDialog::closeEvent(iEvent);
}

void TMixdownForm::reject() {
  // Qt calls reject() for the Escape key too, and the Cancel button's handler ends here as well,
  // so this one test covers both during a render.
  if (fCancel->isEnabled()) QDialog::reject();
}

namespace {

// Holds the instance by reference, so the instance has to outlive every service object made from
// it.
class TMixdownDialogService : public IMixdownDialogService {
public:
  explicit TMixdownDialogService(IInstanceData& iInstance) : fInstance(iInstance) {}
  void ShowMixdownDialog(const IPlaylistPtr& iPlaylist) override {
    auto mixdown = std::dynamic_pointer_cast<IMixdownModule>(fInstance.GetModules()->Find(IMixdownModule::IID, true));
    // The form lives on the stack and exec() blocks until it closes. Leaving the method then
    // destroys the form, and that is the moment its settings are stored.
    TMixdownForm form(QApplication::activeWindow(), fInstance, mixdown, iPlaylist);
    form.exec();
  }

private:
  IInstanceData& fInstance;
};

}  // namespace

IMixdownDialogServicePtr CreateMixdownDialogService(IInstanceData& iInstance) {
  return std::make_shared<TMixdownDialogService>(iInstance);
}

}  // namespace skarvel

/*
 * Builds a three-tab page over the running encoder: its connections, its settings and options, and
 * its sound-processing chains. The constructor fills the widgets from the encoder; ApplySettings
 * copies them back into it, and SaveSettings writes the encoder's state to the configuration.
 * Values typed but not applied therefore do not reach the configuration, except the region count,
 * which goes straight from its box. On the sound tab, the first bar decides which chains the
 * second one offers, and ShowChain hands the chosen chain's list to the plugin page. fEncoder may
 * be null, so its users check first.
 */
#include "modules/Encoder/GUI/EncoderConfigPage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Framework/Translate.h"
#include "modules/BassAudio/GUI/DSPConfigForms.h"

namespace skarvel {

namespace {

QString PageText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

QSpinBox* PageNumberBox(QWidget* iParent, int iMin, int iMax, int iStep = 1) {
  auto* box = new QSpinBox(iParent);
  box->setRange(iMin, iMax);
  box->setSingleStep(iStep);
  return box;
}

}  // namespace

std::string EncoderConnectionStateText(TEncoderConnectionState iState) {
  switch (iState) {
    case ecsConnected: return Translate("Connected");
    case ecsConnecting: return Translate("Connecting...");
    case ecsDisconnected: return Translate("Disconnected");
    case ecsError: return Translate("Error");
  }
  return {};
}

TEncoderConfigPageForm::TEncoderConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  try {
    // On a throw fEncoder stays null, which later code takes as the sign to leave the encoder
    // alone.
    fEncoder = GetEncoderModule(iInstance)->GetEncoder();
  } catch (const std::exception&) {
    // Run modes without audio have no encoder: the page shows its settings only.
  }
  // The base form may already have given the widget a layout, and Qt refuses a second one on the
  // same widget.
  QLayout* layout = this->layout() ? this->layout() : new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages);

  fConnections = new TBaseListConfigPageForm(fPages, iInstance, iRuntime);
  // A column is a caption plus a function from list item to text. An item that is not an encoder
  // connection fails the cast and gives an empty cell instead of a null dereference.
  std::vector<TListColumn> columns{{Translate("Server"), [](const IInterfacePtr& iItem) {
                                      auto connection = std::dynamic_pointer_cast<IEncoderConnection>(iItem);
                                      return connection ? connection->GetCaption() : std::string();
                                    }}};
  if (iRuntime) {
    columns.push_back({Translate("Status"), [](const IInterfacePtr& iItem) {
                         auto connection = std::dynamic_pointer_cast<IEncoderConnection>(iItem);
                         return connection ? EncoderConnectionStateText(connection->GetState()) : std::string();
                       }});
    columns.push_back({Translate("Listeners"), [](const IInterfacePtr& iItem) {
                         auto connection = std::dynamic_pointer_cast<IEncoderConnection>(iItem);
                         return connection && connection->GetState() == ecsConnected
                                    ? std::to_string(connection->GetListeners())
                                    : std::string();
                       }});
  }
  if (fEncoder) fConnections->SetList(fEncoder->GetConnections(), columns);
  fConnections->TreeView()->setColumnWidth(0, 320);
  fConnections->TreeView()->setColumnWidth(1, 100);
  fPages->addTab(fConnections, PageText("Connections"));

  auto* options = new QWidget(fPages);
  auto* optionsLayout = new QVBoxLayout(options);
  auto* settings = new QGroupBox(PageText("Settings"), options);
  auto* rows = new QFormLayout(settings);
  fSamplerate = new QLineEdit(settings);
  fSamplerate->setValidator(new QIntValidator(0, 1000000, fSamplerate));
  // Spin boxes take only numbers: letters typed leave the value as it was.
  fDuckLevel = PageNumberBox(settings, -200, 0);
  fDuckSpeed = PageNumberBox(settings, 0, 2000, 50);
  fFadeDuration = PageNumberBox(settings, 0, 10000, 50);
  fSilenceLevel = PageNumberBox(settings, -200, 0);
  fRegionCount = PageNumberBox(settings, 0, 255);
  rows->addRow(PageText("Sample rate:"), fSamplerate);
  rows->addRow(PageText("Ducking level (dB):"), fDuckLevel);
  rows->addRow(PageText("Ducking speed (ms):"), fDuckSpeed);
  rows->addRow(PageText("High priority fade length (ms):"), fFadeDuration);
  rows->addRow(PageText("Silence detection level (dB):"), fSilenceLevel);
  rows->addRow(PageText("Region count:"), fRegionCount);
  auto* optionGroup = new QGroupBox(PageText("Options"), options);
  fOptions = new TCheckList(optionGroup);
  fOptions->SetMembers(EnumTypeInfo<TEncoderOption>(), EnumTypeInfo<TEncoderOption>().AllValues());
  (new QVBoxLayout(optionGroup))->addWidget(fOptions);
  optionsLayout->addWidget(settings);
  optionsLayout->addWidget(optionGroup, 1);
  fPages->addTab(options, PageText("Options"));

  auto* sound = new QWidget(fPages);
  auto* soundLayout = new QVBoxLayout(sound);
  fDSPKinds = new QTabBar(sound);
  // Tabs follow the enumerator order, so a tab's index can be cast straight to TDSPPluginKind in
  // the handler below and back in SelectDSPKind.
  for (int k = pkMixes; k <= pkInputs; ++k)
    fDSPKinds->addTab(QString::fromStdString(TEnum<TDSPPluginKind>::ToCaption(static_cast<TDSPPluginKind>(k))));
  fDSPChains = new QTabBar(sound);
  fDSPPage = new TBassDSPPluginsConfigPageForm(sound, iInstance, iRuntime);
  soundLayout->addWidget(fDSPKinds);
  soundLayout->addWidget(fDSPChains);
  soundLayout->addWidget(fDSPPage, 1);
  fPages->addTab(sound, PageText("Sound Processing"));
  // Connected after the tabs exist, so filling the bar does not trigger a selection. Qt reports -1
  // when a bar has no current tab, which max turns into the first kind.
  connect(fDSPKinds, &QTabBar::currentChanged, this,
          [this](int iIndex) { SelectDSPKind(static_cast<TDSPPluginKind>(std::max(0, iIndex))); });
  connect(fDSPChains, &QTabBar::currentChanged, this, [this] { ShowChain(); });

  if (fEncoder) {
    fDuckLevel->setValue(fEncoder->GetDuckLevel());
    fDuckSpeed->setValue(fEncoder->GetDuckSpeed());
    fSilenceLevel->setValue(fEncoder->GetSilenceLevel());
    fFadeDuration->setValue(fEncoder->GetHighPriorityFadeDuration());
    fSamplerate->setText(QString::number(fEncoder->GetSamplerate()));
    fOptions->SetChecked(fEncoder->GetOptions().Ordinals());
  }
  // Read from the configuration and not the encoder, so the count is shown even when there is no
  // encoder.
  if (auto config = iInstance.GetConfig()) fRegionCount->setValue(config->ReadInteger("encoder", "General", "RegionCount", 0));
  SelectDSPKind(pkMixes);
}

// Takes the chain away from the plugin page while that child still exists; Qt deletes child
// widgets later, in the QWidget base destructor.
TEncoderConfigPageForm::~TEncoderConfigPageForm() { fDSPPage->SetEditedList(nullptr); }

void TEncoderConfigPageForm::SelectDSPKind(TDSPPluginKind iKind) {
  fKind = iKind;
  // setCurrentIndex would emit currentChanged and call this method again from its own handler.
  const QSignalBlocker blockKinds(fDSPKinds);
  fDSPKinds->setCurrentIndex(iKind);
  {
    // Removing and adding tabs changes the current index; unblocked, ShowChain would run on a
    // half-built bar. The block ends with the inner scope, and ShowChain is then called once by
    // hand.
    const QSignalBlocker blockChains(fDSPChains);
    while (fDSPChains->count() > 0) fDSPChains->removeTab(0);
    std::vector<std::string> captions;
    if (iKind == pkMixes)
      for (int m = emMaster; m <= emPlayerLineMic; ++m) captions.push_back(TEnum<TEncoderMixer>::ToCaption(static_cast<TEncoderMixer>(m)));
    else if (iKind == pkBusses)
      for (int b = ebMain; b <= ebStereoMix4; ++b) captions.push_back(TEnum<TEncoderBus>::ToCaption(static_cast<TEncoderBus>(b)));
    else
      for (int i = eiPlayer; i <= eiAux; ++i) captions.push_back(TEnum<TEncoderInput>::ToCaption(static_cast<TEncoderInput>(i)));
    for (const std::string& caption : captions) fDSPChains->addTab(QString::fromStdString(caption));
    fDSPChains->setCurrentIndex(0);
  }
  ShowChain();
}

void TEncoderConfigPageForm::ShowChain() {
  const int index = fDSPChains->currentIndex();
  // Without an encoder or a current tab, the page is emptied so that it does not go on showing the
  // previous chain.
  if (!fEncoder || index < 0) {
    fDSPPage->SetEditedList(nullptr);
    return;
  }
  IDSPPluginListPtr list;
  // The tab index is cast to the enumeration itself, so the captions in SelectDSPKind must run
  // from value 0 without gaps: tab 2 under pkBusses means the bus with value 2.
  if (fKind == pkMixes) list = fEncoder->GetMixerDSPPlugins(static_cast<TEncoderMixer>(index));
  else if (fKind == pkBusses) list = fEncoder->GetBusDSPPlugins(static_cast<TEncoderBus>(index));
  else list = fEncoder->GetInputDSPPlugins(static_cast<TEncoderInput>(index));
  fDSPPage->SetEditedList(list);
}

void TEncoderConfigPageForm::ApplySettings() {
  if (!fEncoder) return;
  // The scope brackets the setters as one update of the encoder; End closes it explicitly after
  // the last one.
  TUpdateScope update(*fEncoder);
  fEncoder->SetOptions(TEncoderOptions::FromOrdinals(fOptions->Checked(fEncoder->GetOptions().Ordinals())));
  bool ok = false;
  // Empty text does not parse, so ok turns false and the encoder keeps its present rate.
  const int rate = fSamplerate->text().toInt(&ok);
  fEncoder->SetSamplerate(ok ? rate : fEncoder->GetSamplerate());
  fEncoder->SetDuckLevel(fDuckLevel->value());
  fEncoder->SetDuckSpeed(fDuckSpeed->value());
  fEncoder->SetSilenceLevel(fSilenceLevel->value());
  fEncoder->SetHighPriorityFadeDuration(fFadeDuration->value());
  update.End();
}

void TEncoderConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  if (!config) return;
  const std::string category = "encoder";
  // Written before the encoder check, so the region count is saved even when there is no encoder.
  config->WriteInteger(category, "General", "RegionCount", fRegionCount->value());
  if (!fEncoder) return;
  TUpdateScope update(*fEncoder);
  config->WriteMultiSectionValues(category, "Connection", fEncoder->GetConnections()->GetConfig());
  // The key the encoder reads its rate from at start.
  config->WriteInteger(category, "General", "SampleRate", fEncoder->GetSamplerate());
  config->WriteInteger(category, "General", "DuckLevel", fEncoder->GetDuckLevel());
  config->WriteInteger(category, "General", "DuckSpeed", fEncoder->GetDuckSpeed());
  config->WriteInteger(category, "General", "SilenceLevel", fEncoder->GetSilenceLevel());
  config->WriteInteger(category, "General", "HighPriorityFadeDuration", fEncoder->GetHighPriorityFadeDuration());
  const TEncoderOptions options = fEncoder->GetOptions();
  // Options that are off are written as well, so switching one off replaces an earlier on.
  for (int o = eoLinkOnAir; o <= eoPFLMute; ++o) {
    const auto option = static_cast<TEncoderOption>(o);
    config->WriteOnOff(category, "Options", TEnum<TEncoderOption>::ToKey(option), options.Contains(option));
  }
  for (int m = emMaster; m <= emPlayerLineMic; ++m) {
    const auto mixer = static_cast<TEncoderMixer>(m);
    // The mixer's key is part of the section name, which keeps the chains apart; a null list
    // writes nothing and leaves that section as it was.
    if (IDSPPluginListPtr list = fEncoder->GetMixerDSPPlugins(mixer))
      config->WriteMultiSectionValues(category, TEnum<TEncoderMixer>::ToKey(mixer) + "DSPPlugin", list->GetConfig());
  }
  for (int b = ebMain; b <= ebStereoMix4; ++b) {
    const auto bus = static_cast<TEncoderBus>(b);
    // The added Bus, like Input below, keeps a bus and a mixer with the same key from sharing
    // sections.
    if (IDSPPluginListPtr list = fEncoder->GetBusDSPPlugins(bus))
      config->WriteMultiSectionValues(category, TEnum<TEncoderBus>::ToKey(bus) + "BusDSPPlugin", list->GetConfig());
  }
  for (int i = eiPlayer; i <= eiAux; ++i) {
    const auto input = static_cast<TEncoderInput>(i);
    if (IDSPPluginListPtr list = fEncoder->GetInputDSPPlugins(input))
      config->WriteMultiSectionValues(category, TEnum<TEncoderInput>::ToKey(input) + "InputDSPPlugin", list->GetConfig());
  }
  update.End();
}

}  // namespace skarvel

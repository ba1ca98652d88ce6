#include "modules/BassAudio/GUI/DSPConfigForms.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Peakmeter.h"
#include "GUI/Translate.h"

namespace skarvel {

namespace {

QString DSPFormText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

TPeakmeter* DSPFormStrip(QWidget& iOwner, IInstanceData& iInstance, const std::string& iCaption) {
  auto* strip = new QWidget(&iOwner);
  auto* layout = new QHBoxLayout(strip);
  layout->setContentsMargins(4, 2, 4, 2);
  auto* label = new QLabel(DSPFormText(iCaption), strip);
  label->setMinimumWidth(28);
  layout->addWidget(label);
  auto* meter = new TPeakmeter(strip, iInstance.GetConfig().get());
  meter->SetOrientation(poHorizontal);
  meter->setMinimumHeight(14);
  layout->addWidget(meter, 1);
  if (iOwner.layout()) iOwner.layout()->addWidget(strip);
  return meter;
}

}  // namespace

void AddDSPLevelStrips(QWidget& iOwner, IInstanceData& iInstance, TPeakmeter*& oIn, TPeakmeter*& oOut) {
  oIn = DSPFormStrip(iOwner, iInstance, "In");
  oOut = DSPFormStrip(iOwner, iInstance, "Out");
}

// ---------------------------------------------------------------- plug-in dialog

TBaseBassDSPPluginConfigForm::TBaseBassDSPPluginConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                           IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages, 1);
  fSettingsPage = new QWidget(fPages);
  auto* settings = new QVBoxLayout(fSettingsPage);
  fEnabled = new QCheckBox(DSPFormText("Enable (uncheck to bypass)"), fSettingsPage);
  settings->addWidget(fEnabled);
  settings->addStretch(1);
  fPages->addTab(fSettingsPage, DSPFormText("Settings"));
  auto* advanced = new QWidget(fPages);
  auto* advancedLayout = new QVBoxLayout(advanced);
  advancedLayout->addWidget(new QLabel(DSPFormText("Channels:"), advanced));
  fChannels = new QLineEdit(advanced);
  advancedLayout->addWidget(fChannels);
  advancedLayout->addWidget(new QLabel(DSPFormText("Leave empty to apply effect to all channels"), advanced));
  advancedLayout->addStretch(1);
  fPages->addTab(advanced, DSPFormText("Advanced"));
  AddDSPLevelStrips(*MainPanel(), iInstance, fPeakmeterIn, fPeakmeterOut);
  Link(fChannels, "Channels");
  // The bypass acts while the dialog is open; Cancel sets it back.
  connect(fEnabled, &QCheckBox::clicked, this, [this](bool iOn) {
    if (auto plugin = Plugin()) plugin->SetEnabled(iOn);
  });
}

void TBaseBassDSPPluginConfigForm::DoLoad() {
  inherited::DoLoad();
  IDSPPluginPtr plugin = Plugin();
  if (!plugin) return;
  fWasEnabled = plugin->GetEnabled();
  fEnabled->setChecked(fWasEnabled);
  fPeakmeterIn->SetLevelInfo(plugin->GetLevelBefore());
  fPeakmeterOut->SetLevelInfo(plugin->GetLevelAfter());
  setWindowTitle(DSPFormText("Sound Processing Configuration") + " - " +
                 QString::fromStdString(plugin->GetObjectClassDescription()));
}

void TBaseBassDSPPluginConfigForm::DoCancel() {
  inherited::DoCancel();
  if (auto plugin = Plugin()) plugin->SetEnabled(fWasEnabled);
}

// ---------------------------------------------------------------- chain page

TBassDSPPluginsConfigPageForm::TBassDSPPluginsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance,
                                                             bool iRuntime)
    : TBaseListConfigPageForm(iOwner, iInstance, iRuntime) {
  AddDSPLevelStrips(*MainPanel(), iInstance, fPeakmeterIn, fPeakmeterOut);
  SetAddBeforeConfigure(true);
}

void TBassDSPPluginsConfigPageForm::SetEditedList(const IDSPPluginListPtr& iList) {
  fList = iList;
  SetList(std::dynamic_pointer_cast<IObservableList>(iList),
          {{Translate("Name"), [](const IInterfacePtr& iItem) {
              auto plugin = std::dynamic_pointer_cast<IConfigObject>(iItem);
              return plugin ? plugin->GetCaption() : std::string();
            }},
           {Translate("Enabled"), [](const IInterfacePtr& iItem) {
              auto plugin = std::dynamic_pointer_cast<IConfigObject>(iItem);
              return plugin && plugin->GetEnabled() ? Translate("yes") : Translate("no (bypassed)");
            }}});
  fPeakmeterIn->SetLevelInfo(iList ? iList->GetLevelBefore() : nullptr);
  fPeakmeterOut->SetLevelInfo(iList ? iList->GetLevelAfter() : nullptr);
}

}  // namespace skarvel

#include "modules/VoiceTracking/GUI/VTConfigPage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Config/ListConfigPages.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "Playlist/engine/FileEncoderInterfaces.h"
#include "modules/VoiceTracking/VTModule.h"

namespace skarvel {

TVTConfigPageForm::TVTConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  try {
    fModule = GetVTModule(iInstance);
  } catch (const std::exception&) {
    fModule = nullptr;  // the page shows the defaults and applies nothing
  }
  if (auto created = iInstance.GetFactory().TryCreateObject(IFileEncoderSettings::IID, 0))
    fFormatSettings = std::dynamic_pointer_cast<IFileEncoderSettings>(created);
  if (fFormatSettings && fModule && fModule->GetFileEncoderSettings())
    fFormatSettings->Assign(fModule->GetFileEncoderSettings());

  QLayout* layout = this->layout() ? this->layout() : new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages);

  auto* general = new QWidget(fPages);
  auto* generalLayout = new QVBoxLayout(general);
  QGroupBox* tracks = NewGroup(general, Translate("Recorded Tracks"));
  QFormLayout* rows = NewFormLayout(tracks);
  rows->addRow(QStr(Translate("Save to folder:")), NewFolderEdit(tracks, Translate("Output folder"), fFolder));
  fFormat = new QLabel(tracks);
  auto* formatRow = new QWidget(tracks);
  auto* formatLayout = new QHBoxLayout(formatRow);
  formatLayout->setContentsMargins(0, 0, 0, 0);
  formatLayout->addWidget(fFormat, 1);
  auto* formatButton = new QPushButton("...", formatRow);
  formatButton->setEnabled(fFormatSettings != nullptr);
  formatLayout->addWidget(formatButton);
  connect(formatButton, &QPushButton::clicked, this, [this] { ConfigureFormat(); });
  rows->addRow(QStr(Translate("Format:")), formatRow);
  generalLayout->addWidget(tracks);
  generalLayout->addStretch(1);
  fPages->addTab(general, QStr(Translate("General")));

  fOptions = new TCheckList(fPages);
  fOptions->SetMembers(EnumTypeInfo<TVTOption>(), TEnumSet<TVTOptions>::AllValues().Ordinals());
  fPages->addTab(fOptions, QStr(Translate("Options")));
  fProgressBar = new TCheckList(fPages);
  fProgressBar->SetMembers(EnumTypeInfo<TVTProgressBarOption>(),
                           TEnumSet<TVTProgressBarOptions>::AllValues().Ordinals());
  fPages->addTab(fProgressBar, QStr(Translate("Progress Bar")));

  // The default effects are edited in place: the module's own list.
  if (IFileDSPPluginListPtr effects = fModule ? fModule->GetDefaultEffects() : nullptr) {
    auto* page = new QWidget(fPages);
    auto* pageLayout = new QVBoxLayout(page);
    auto* text = new QLabel(QStr(Translate("The following effects will be applied to any recorded voice track. "
                                           "Additional effects can be applied manually in the Mix Editor.")),
                            page);
    text->setWordWrap(true);
    pageLayout->addWidget(text);
    fEffects = new TConfigObjectListConfigPageForm(page, iInstance, iRuntime);
    fEffects->SetConfigObjectList(effects, "VoiceTracking", "DefaultEffect");
    pageLayout->addWidget(fEffects, 1);
    fPages->addTab(page, QStr(Translate("Effects")));
  }

  const TVTOptions options =
      fModule ? fModule->GetOptions() : TEnumSet<TVTOptions>::FromIntegerSet(VT_DEFAULT_OPTIONS);
  const TVTProgressBarOptions bars = fModule ? fModule->GetProgressBarOptions()
                                             : TEnumSet<TVTProgressBarOptions>::FromIntegerSet(
                                                   VT_DEFAULT_PROGRESSBAR_OPTIONS);
  fOptions->SetChecked(options.Ordinals());
  fProgressBar->SetChecked(bars.Ordinals());
  if (fModule) fFolder->setText(QStr(fModule->GetOutputFolder()));
  fFormat->setText(fFormatSettings ? QStr(fFormatSettings->GetSummary()) : QString());
}

void TVTConfigPageForm::ConfigureFormat() {
  if (!fFormatSettings) return;
  if (ShowObjectConfigDialog(Instance(), fFormatSettings)) fFormat->setText(QStr(fFormatSettings->GetSummary()));
}

void TVTConfigPageForm::ApplySettings() {
  if (!fModule) return;
  fModule->SetOutputFolder(StdStr(fFolder->text()));
  if (fFormatSettings && fModule->GetFileEncoderSettings()) fModule->GetFileEncoderSettings()->Assign(fFormatSettings);
  fModule->SetProgressBarOptions(
      TVTProgressBarOptions::FromOrdinals(fProgressBar->Checked(fModule->GetProgressBarOptions().Ordinals())));
  fModule->SetOptions(TVTOptions::FromOrdinals(fOptions->Checked(fModule->GetOptions().Ordinals())));
}

void TVTConfigPageForm::SaveSettings() {
  if (auto* module = dynamic_cast<TVTModule*>(fModule.get())) module->SaveSettings();
}

}  // namespace skarvel

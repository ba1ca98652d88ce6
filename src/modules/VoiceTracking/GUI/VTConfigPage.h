#pragma once
// The configuration page "Voice Tracking": where recorded voice tracks are
// saved and in which format, the recorder's options, its progress bars and
// the effects every recording runs through (edited on the module's list).
// It works on a private copy of the format until it is applied; saving
// writes the module's settings into category "VoiceTracking".
#include "GUI/Config/BaseConfigPage.h"
#include "modules/VoiceTracking/api/VTInterfaces.h"

class QLabel;
class QLineEdit;
class QTabWidget;

namespace skarvel {

class TCheckList;
class TConfigObjectListConfigPageForm;

class TVTConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TVTConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Voice Tracking").RuntimeConfigPage(); }
  TVTConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
  void SaveSettings() override;

  // The format "...": the best dialog for the private format settings.
  void ConfigureFormat();

  QTabWidget* Pages() const { return fPages; }
  QLineEdit* FolderEdit() const { return fFolder; }
  QLabel* FormatLabel() const { return fFormat; }
  TCheckList* Options() const { return fOptions; }
  TCheckList* ProgressBar() const { return fProgressBar; }
  // The "Effects" tab's list; none without an audio engine that processes files.
  TConfigObjectListConfigPageForm* Effects() const { return fEffects; }

private:
  IVTModulePtr fModule;
  IFileEncoderSettingsPtr fFormatSettings;
  QTabWidget* fPages;
  QLineEdit* fFolder;
  QLabel* fFormat;
  TCheckList* fOptions;
  TCheckList* fProgressBar;
  TConfigObjectListConfigPageForm* fEffects = nullptr;
};

}  // namespace skarvel

#pragma once
// The mixdown dialog: output file, format and sample rate, the regions to
// mix, a cue sheet with the item types it lists, the DSP chain the whole mix
// runs through (the list page a module offers for it); "Start" renders through the
// audio engine's mixdown module with a progress window. The last settings
// live in the "preferences" section "Mixdown" (the DSP chain in the
// "MixdownDSPPlugin" sections) and are stored when the dialog goes, also
// after Cancel.
#include <QDialog>

#include <functional>
#include <string>

#include "GUI/Framework/GUIForm.h"
#include "Playlist/engine/MixdownInterfaces.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace skarvel {

class TBaseConfigPageForm;
class TCheckList;

class TMixdownForm : public QDialog, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMixdownForm, TBaseInstanceForm)

public:
  TMixdownForm(QWidget* iOwner, IInstanceData& iInstance, IMixdownModulePtr iMixdown, IPlaylistPtr iPlaylist);
  ~TMixdownForm() override;

  // The save dialog of "Select...": the chosen name, "" when none was chosen.
  // Tests replace it; null restores the system's.
  using TFileChooser = std::function<std::string(QWidget* iOwner, const std::string& iTitle,
                                                 const std::string& iFilter, const std::string& iDefaultExtension,
                                                 const std::string& iCurrent)>;
  static void SetFileChooser(TFileChooser iChooser);

  void SelectOutputFile();
  void ChangeFormat();
  // Raises what the rendering raised; the Start button shows it as an error.
  void Start();
  // Closing is refused while the dialog renders.
  void reject() override;

  const TMixdownSettings& Settings() const { return fSettings; }
  QTabWidget* Pages() const { return fPages; }
  QLineEdit* FileEdit() const { return fFile; }
  QLabel* FormatLabel() const { return fFormat; }
  QLineEdit* SampleRateEdit() const { return fSampleRate; }
  QListWidget* RegionList() const { return fRegions; }
  QCheckBox* CueSheetBox() const { return fCueSheet; }
  TCheckList* CueSheetTypeList() const { return fCueSheetTypes; }
  // The page "Sound Processing" edits the settings' DSP chain.
  TBaseConfigPageForm* DSPPluginsPage() const { return fDSPPluginsPage; }
  QPushButton* StartButton() const { return fStart; }
  QPushButton* CancelButton() const { return fCancel; }

protected:
  void showEvent(QShowEvent* iEvent) override;
  void closeEvent(QCloseEvent* iEvent) override;

private:
  void LoadSettings();
  void StoreSettings();
  void ShowFormat();

  IMixdownModulePtr fMixdown;
  IPlaylistPtr fPlaylist;
  TMixdownSettings fSettings;
  bool fShown = false;
  QTabWidget* fPages;
  QLineEdit* fFile;
  QLabel* fFormat;
  QLineEdit* fSampleRate;
  QListWidget* fRegions;
  QCheckBox* fCueSheet;
  TCheckList* fCueSheetTypes;
  TBaseConfigPageForm* fDSPPluginsPage = nullptr;
  QPushButton* fStart;
  QPushButton* fCancel;
};

// The mixdown dialog as the instance's IMixdownDialogService: shown modally
// over the active window.
IMixdownDialogServicePtr CreateMixdownDialogService(IInstanceData& iInstance);

}  // namespace skarvel

#pragma once
// "Mass Edit": changes many items at once. Each "Apply" (and each of the
// re-read, export, loudness, normalize, duration and auto cue buttons) runs
// over every item of the playlist it was given, in one update bracket of that
// playlist, with a progress window and, for an item that fails, the choice
// "Retry", "Ignore", "Ignore All" or "Cancel". Callers hand it copies of
// their items and take the copies back only when it closes with OK
// (MassEditItems); only the exports write to files and databases at once.
#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace skarvel {

class IInstanceData;
class TProgressForm;
class TTextPlaylistTreeView;

class TMassEditItemForm : public QDialog {
public:
  // iDBAccess may be none; iAllowDBImportExport enables the two "Database" buttons.
  TMassEditItemForm(QWidget* iOwner, IDBAccessPtr iDBAccess, bool iAllowDBImportExport, IPlaylistPtr iPlaylist,
                    IInstanceData& iInstance);
  ~TMassEditItemForm() override;

  // What one action does to one item; its progress line is handed along.
  using TItemProcedure = std::function<void(const IPlaylistItemPtr& iItem, const IProgressIndicatorPtr& iProgress)>;
  // Runs iProcedure over every item in one update bracket of the playlist.
  // False when the run was cancelled. A run that ends enables "OK".
  bool ApplyToItems(const TItemProcedure& iProcedure, TAutoClose iAutoClose, const std::string& iTitle = "");

  // The value suggestions of an attribute name: the standard attribute's
  // options and the database's values (once per name), then the items' own.
  std::vector<std::string> AttributeValues(const std::string& iName);

  TTextPlaylistTreeView* ItemList() const { return fList; }
  QLineEdit* TitleEdit() const { return fTitle; }
  QLineEdit* ArtistEdit() const { return fArtist; }
  QLineEdit* EndingEdit() const { return fEnding; }
  QComboBox* TypeBox() const { return fType; }
  QPlainTextEdit* CommentMemo() const { return fComment; }
  QComboBox* AttributeNameBox() const { return fAttributeName; }
  QComboBox* AttributeValueBox() const { return fAttributeValue; }
  QDoubleSpinBox* AmplificationEdit() const { return fAmplification; }
  QPushButton* OKButton() const { return fOK; }
  // A button by its object name: "ApplyTitle", "ApplyArtist", "ApplyEnding",
  // "ApplyType", "ApplyComment", "ApplyAttribute", "ApplyColor",
  // "ApplyAmplification", "ColorSwatch", "ColorReset", "Normalize",
  // "Loudness", "ReadFileTag", "ReadSMD", "ReadDatabase", "ExportFileTag",
  // "ExportSMD", "ExportDatabase", "Determine", "AutoCueIn", "AutoFadeOut",
  // "AutoCueOut", "AutoCueAll".
  QPushButton* Button(const char* iName) const;
  // The colour chosen for "Apply" on the colour row; clNone after "Reset".
  void ChooseColor(TColor iColor);
  TColor ChosenColor() const { return fColor; }
  // The progress window of the last run while it is open (the runs that
  // leave it open for reading).
  TProgressForm* LastProgressForm() const;

protected:
  // Builds the value suggestions when the value list is about to be used.
  bool eventFilter(QObject* iObject, QEvent* iEvent) override;

private:
  void BuildControls();
  void FillFromItems();
  void FillAttributeNames();
  void AttributeNameChanged();
  void ShowColor();
  void Export(const std::string& iTitle,
              const std::function<std::string(const IPlaylistItemPtr& iItem)>& iExportOne);
  void ApplyToFiles(const std::function<void(const IFilePlaylistItemPtr& iItem, const IProgressIndicatorPtr&)>& iRun);
  void AutoCue(TCuePositionTypes iTypes);

  IInstanceData& fInstance;
  IDBAccessPtr fDBAccess;
  bool fAllowDBImportExport;
  IPlaylistPtr fPlaylist;
  IAutoCueEnginePtr fAutoCue;
  ILoudnessAnalyzerPtr fLoudness;
  std::map<std::string, std::vector<std::string>> fValueCache;
  TColor fColor = clNone;
  std::vector<QObject*> fProgressForms;

  TTextPlaylistTreeView* fList = nullptr;
  QLineEdit* fTitle = nullptr;
  QLineEdit* fArtist = nullptr;
  QLineEdit* fEnding = nullptr;
  QComboBox* fType = nullptr;
  QPlainTextEdit* fComment = nullptr;
  QComboBox* fAttributeName = nullptr;
  QComboBox* fAttributeValue = nullptr;
  QDoubleSpinBox* fAmplification = nullptr;
  QPushButton* fOK = nullptr;
};

// Opens "Mass Edit" on copies of iItems; on OK every item takes its edited
// copy (Assign, in order), inside one run of iOwnerList's messages when one
// is given, so that the list announces the items' changes at once. Returns true when the items were written. Tests put a runner in
// place with SetMassEditRunner to drive the dialog (set up, not yet shown).
using TMassEditRunner = std::function<int(TMassEditItemForm& ioForm)>;
void SetMassEditRunner(TMassEditRunner iRunner);
bool MassEditItems(QWidget* iOwner, IInstanceData& iInstance, const IPlaylistPtr& iItems,
                   const std::shared_ptr<IUpdateObject>& iOwnerList, IDBAccessPtr iDBAccess = nullptr,
                   bool iAllowDBImportExport = false);

}  // namespace skarvel

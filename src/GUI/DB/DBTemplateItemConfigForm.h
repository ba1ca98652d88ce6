#pragma once
// The settings dialog of an hour template item ("Edit Template Item"): the
// duration, the timing with its fixed time, the options and the title a
// placeholder is replaced by. The dialogs of the item kinds build on it and
// add their own groups; the template editor hands them its context.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/DBTemplate.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/DB/DBFolderPicker.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QTableWidget;
class QTabWidget;
class QTimeEdit;
class QVBoxLayout;

namespace skarvel {

class TCheckList;
class TDBAccess;

// What the template editor hands the dialog of an item (its data pointer).
struct TEditDBTemplateData {
  std::shared_ptr<TDBAccess> Database;
  std::string Station;  // the station of the template being edited
  // The grid column that was double-clicked to open the dialog (0, the
  // number, when it was opened by "Configure").
  int ClickedColumn = 0;
  std::vector<std::pair<std::string, std::string>> HourTemplateNames;  // ID, name of every hour template
  // The editor's copies of the library's folders and sub-playlists, read
  // once with its grid; the dialogs show and pick from these and never ask
  // the database for them again.
  std::vector<TDBFolderEntry> Folders;
  TDBSubPlaylistInfoArray SubPlaylists;
};

class TBaseDBTemplateItemConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseDBTemplateItemConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDBTemplateItem>(); }
  TBaseDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QTabWidget* Pages() const { return fPages; }
  QTimeEdit* DurationEdit() const { return fDuration; }
  QCheckBox* InfiniteBox() const { return fInfinite; }
  QTimeEdit* OverflowEdit() const { return fOverflow; }
  QComboBox* TimingBox() const { return fTiming; }
  QTimeEdit* FixTimeEdit() const { return fFixTime; }
  QCheckBox* BeforeTopOfHourBox() const { return fBeforeTopOfHour; }
  QLineEdit* TimeFrameEdit() const { return fTimeFrame; }
  TCheckList* OptionsList() const { return fOptions; }
  QLineEdit* ReplaceTitleEdit() const { return fReplaceTitle; }
  // "Opener:" and "Closer:", shown only for kinds that have them, and the
  // region container filler: "Specific item:" and "Random from folder:".
  QGroupBox* OpenerCloserGroup() const { return fOpenerCloserGroup; }
  QLineEdit* OpenerEdit() const { return fOpenerEdit; }
  QLineEdit* CloserEdit() const { return fCloserEdit; }
  QLineEdit* FillerItemEdit() const { return fFillerItemEdit; }
  QLineEdit* FillerFolderEdit() const { return fFillerFolderEdit; }
  // The IDs the item selectors hold; the folder as a picker chose it.
  const std::string& OpenerID() const { return fOpenerID; }
  const std::string& CloserID() const { return fCloserID; }
  void SetOpener(const std::string& iID);
  void SetCloser(const std::string& iID);
  void SetRegionContainerFillerItem(const std::string& iID);
  void SetRegionContainerFillerFolder(const std::string& iID);

  // The hour restrictions: rows are hours 0 to 23, column 0 the hour, the
  // day columns Monday to Sunday.
  QTableWidget* HourGrid() const { return fHourGrid; }
  const TWeekdayHourFilter& HourRestrictions() const { return fHours; }
  // A day cell toggles. An hour cell: all seven days of the hour on, or off
  // when all were on; with Shift only this hour stays on, every day.
  void ClickHourCell(int iHour, int iColumn, bool iShift);
  // A day's header: its 24 hours on, or off when all were on; the hour
  // column's header does the same for the whole grid.
  void ClickHourGridHeader(int iColumn);

protected:
  void DoLoad() override;
  void DoSave() override;
  // The page "General": kinds put their groups above the duration.
  QVBoxLayout* GeneralLayout() const { return fGeneralLayout; }
  IDBTemplateItemPtr Item() const { return std::dynamic_pointer_cast<IDBTemplateItem>(Object()); }
  // Null when the dialog was opened without the editor's context.
  TEditDBTemplateData* Context() const { return static_cast<TEditDBTemplateData*>(Data()); }

private:
  void UpdateEnabled();
  void ShowHours();
  void ShowItem(QLineEdit& ioEdit, const std::string& iID);
  void PickItem(QLineEdit& ioEdit, std::string& ioID);
  void PickFillerFolder();

  QTabWidget* fPages;
  QVBoxLayout* fGeneralLayout;
  QTimeEdit* fDuration;
  QCheckBox* fInfinite;
  QTimeEdit* fOverflow;
  QComboBox* fTiming;
  QTimeEdit* fFixTime;
  QCheckBox* fBeforeTopOfHour;
  QLineEdit* fTimeFrame;
  TCheckList* fOptions;
  QLineEdit* fReplaceTitle;
  QGroupBox* fOpenerCloserGroup;
  QLineEdit* fOpenerEdit;
  QLineEdit* fCloserEdit;
  QLineEdit* fFillerItemEdit;
  QLineEdit* fFillerFolderEdit;
  std::string fOpenerID, fCloserID, fRegionContainerFillerItem, fRegionContainerFillerFolder;
  QTableWidget* fHourGrid;
  TWeekdayHourFilter fHours{};
};

}  // namespace skarvel

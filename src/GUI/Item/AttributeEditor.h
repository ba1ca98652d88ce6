#pragma once
// "Edit Attributes": the user attributes of an item as name=value lines. Each
// standard attribute of the configuration (and of the item's database) gets a
// control of its kind: text, option list, check box, date, time, season, a
// track ID with its online search; every other attribute is a row of the
// "Other Attributes" grid. Embedded in the item dialog's "Attributes" page,
// or shown as a dialog of its own with OK and Cancel.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "Classes/interfaces/AttributeKind.h"
#include "GUI/Framework/GUIForm.h"
#include "GUI/Item/TrackSearch.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StandardAttributes.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTimeEdit;
class QWidget;

namespace skarvel {

class TDBAccess;

// The entries of a multi-check value: separated by ";"; an entry holding a
// blank, ";" or a double quote is written in double quotes, with its quotes
// doubled, and read back the same way.
std::string JoinMultiCheckValue(const std::vector<std::string>& iEntries);
std::vector<std::string> SplitMultiCheckValue(const std::string& iValue);

// One standard attribute's controls. Check is the switch of the date and
// time kinds; Button the track ID's "Search...".
struct TAttributeInfo {
  std::string Name;
  TAttributeKind Kind = akSingleLine;
  std::vector<std::string> Values;
  QLabel* NameLabel = nullptr;
  QWidget* EditControl = nullptr;
  QCheckBox* Check = nullptr;
  QTimeEdit* TimeEdit = nullptr;  // the second control of "Date and time"
  QPushButton* Button = nullptr;
  std::string TempValue;  // the item ID of a database item field with an access
};

class TEditAttributesForm : public QDialog, public TBaseInstanceForm {
  SKARVEL_GUI_FORM(TEditAttributesForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EditAttributes").Description("Edit Attributes"); }
  // iDatabaseAttributes: the standard attributes of the item's database,
  // merged behind the instance's own (nullptr for none). iSeasonNames: the
  // names of the station's eight seasons, where known.
  TEditAttributesForm(QWidget* iOwner, IInstanceData& iInstance, const IStandardAttributeListPtr& iStandardAttributes,
                      const IStandardAttributeListPtr& iDatabaseAttributes = nullptr,
                      std::vector<std::string> iSeasonNames = {});
  // The season names read by iReadSeasonNames when the first season
  // attribute is built (never when there is none).
  using TSeasonNameReader = std::function<std::vector<std::string>()>;
  TEditAttributesForm(QWidget* iOwner, IInstanceData& iInstance, const IStandardAttributeListPtr& iStandardAttributes,
                      const IStandardAttributeListPtr& iDatabaseAttributes, TSeasonNameReader iReadSeasonNames);
  ~TEditAttributesForm() override;

  void SetValues(const IStringsPtr& iValues);
  // A new case-sensitive list: the standard attributes in list order, then
  // the grid's rows; an empty value leaves no line.
  IStringsPtr GetValues() const;
  // The item whose artist and title the track search uses; "Search..." is
  // enabled only with one.
  void SetItem(const IPlaylistItemPtr& iItem);
  // The item's database: its database item fields then show "ID: Title",
  // choose the item with the database's item picker on a click and keep its
  // ID as the value. Set before SetValues; without it they are plain texts.
  void SetDBAccess(const std::shared_ptr<TDBAccess>& iAccess);
  // The picker of the database item field at iIndex, and its clear button.
  void SelectDatabaseItem(size_t iIndex);
  void ClearDatabaseItem(size_t iIndex);
  void Clear();

  QWidget* ButtonsPanel() const { return fButtonsPanel; }
  QTableWidget* OtherGrid() const { return fGrid; }
  // Appends an empty grid row and makes it current.
  void AddGridRow();
  const std::vector<TAttributeInfo>& Attributes() const { return fAttributes; }
  const TAttributeInfo* FindAttribute(const std::string& iName) const;
  QLabel* EmptyText() const { return fEmptyText; }

  // Starts the online search of the track ID attribute at iIndex.
  void Search(size_t iIndex);
  bool SearchRunning() const { return fSearchIndex >= 0; }
  // The read time-out of the search, 0 for the HTTP client's own.
  void SetSearchTimeout(int iMilliseconds) { fSearchTimeout = iMilliseconds; }

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void BuildControls(const IStandardAttributeListPtr& iAttributes);
  void SetValue(TAttributeInfo& iInfo, const std::string& iValue);
  std::string GetValue(const TAttributeInfo& iInfo) const;
  void SearchDone(const TTrackSearchResult& iResult);

  IPlaylistItemPtr fItem;
  std::shared_ptr<TDBAccess> fDBAccess;
  std::vector<TAttributeInfo> fAttributes;
  std::vector<std::string> fSeasonNames;
  TSeasonNameReader fReadSeasonNames;
  QSplitter* fSplitter = nullptr;
  QGroupBox* fStandardGroup = nullptr;
  QWidget* fPanel = nullptr;
  QLabel* fEmptyText = nullptr;
  QTableWidget* fGrid = nullptr;
  QWidget* fButtonsPanel = nullptr;
  int fSearchIndex = -1;
  int fSearchRequest = 0;
  int fSearchTimeout = 0;
};

}  // namespace skarvel

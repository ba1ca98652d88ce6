#pragma once
// The browsers of the instance's databases: the tree each database fills
// with its own structure (one level at a time, when a node is expanded), the
// hour playlists a database keeps, and a search over the databases whose
// results arrive while it runs.
#include <QAbstractItemModel>
#include <QTreeView>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/DatabaseTreePages.h"
#include "DB/Database.h"
#include "GUI/Browsers/BaseBrowser.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace skarvel {

class TDatabaseTreeReader;

// A node a database added while a branch was read: its handle and its
// parent's among the nodes of that reading (0: the expanded node).
struct TDatabaseTreeLoadedNode {
  uint32_t Handle = 0;
  uint32_t Parent = 0;
  TDatabaseNodeData Data;
};

// The entries of a long branch still to be read, a page at a time, below a
// node of that reading (0: the expanded node).
struct TDatabaseTreeMorePages {
  uint32_t Parent = 0;
  std::vector<std::string> Keys;
  TDatabaseTreePageReader Reader;
};

// The nodes of the database tree: the enabled databases at the top, below
// them what each database adds when a node is expanded. A branch is read on
// the model's reader thread and shows a page of nodes at a time as it
// arrives, so the GUI thread never waits for a database. A long branch of
// items comes a page at a time: its first page when it opens, the next
// when the view shows its last row (FetchNextPage).
class TDatabaseTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  TDatabaseTreeModel(IInstanceData& iInstance, QObject* iParent, size_t iPageSize = 500);
  // Waits for the branch being read.
  ~TDatabaseTreeModel() override;

  // The top level again from the instance's database list.
  void SyncDatabases();
  // A database's state or enabled flag changed.
  void RefreshDatabase(const IDatabasePtr& iDatabase);
  // Lets the node's database add its children anew (none when it is not
  // connected), on the reader thread; BranchLoaded tells when all are there.
  void Expand(const QModelIndex& iIndex);
  // Whether the node's children are being read.
  bool IsLoading(const QModelIndex& iIndex) const;
  bool AnyLoading() const { return !fLoads.empty(); }
  TDatabaseNodeData DataOf(const QModelIndex& iIndex) const;
  bool IsLoaded(const QModelIndex& iIndex) const;
  // Whether the node's database named entries below it that are not read yet.
  bool HasMorePages(const QModelIndex& iIndex) const;
  // Reads the next page of such a branch (one at a time), as its last row comes into view.
  bool CanFetchNextPage(const QModelIndex& iIndex) const;
  void FetchNextPage(const QModelIndex& iIndex);
  std::vector<IDatabasePtr> Databases() const;
  // How many item nodes the databases have added and the tree still holds.
  size_t ItemNodeCount() const;
  // Copies of the items of the nodes and of all their loaded descendants, in order.
  IPlaylistPtr CollectItems(const QModelIndexList& iIndexes, const IPlaylistPtr& ioResult) const;
  // Whether the node's database is connected.
  static bool IsConnected(const IDatabasePtr& iDatabase);
  static TDatabaseState StateOf(const IDatabasePtr& iDatabase);
  // The database icon of a node of the kind (for a database, in the state):
  // "database\\<name>", empty for a node without one.
  static std::string IconName(TDatabaseTreeNodeType iNodeType, TDatabaseState iState);
  std::string IconNameOf(const QModelIndex& iIndex) const;

  QModelIndex index(int iRow, int iColumn, const QModelIndex& iParent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& iIndex) const override;
  int rowCount(const QModelIndex& iParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
  bool hasChildren(const QModelIndex& iParent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& iParent) const override;
  void fetchMore(const QModelIndex& iParent) override;
  QVariant data(const QModelIndex& iIndex, int iRole) const override;
  QVariant headerData(int iSection, Qt::Orientation iOrientation, int iRole) const override;
  Qt::ItemFlags flags(const QModelIndex& iIndex) const override;

signals:
  // The node's children are all read (or the read failed, which the log says).
  void BranchLoaded(const QModelIndex& iIndex);

private:
  struct TNode {
    uint32_t Parent = 0;
    TDatabaseNodeData Data;
    std::vector<uint32_t> Children;
    bool Populated = false;
    uint64_t Load = 0;  // the reading of its children under way, 0: none
    // The entries still to be read; those of the page under way, kept until it arrives.
    std::vector<std::string> MoreKeys;
    std::vector<std::string> ReadingKeys;
    TDatabaseTreePageReader MoreReader;
    bool MoreFailed = false;  // a page could not be read: no more until the branch is read again
  };
  void AddLoaded(uint64_t iLoad, std::vector<TDatabaseTreeLoadedNode> iNodes,
                 std::vector<TDatabaseTreeMorePages> iMore, bool iDone, const std::string& iError);
  void FetchNextPage(uint32_t iHandle);
  uint32_t LoadingNode(uint64_t iLoad) const;
  TNode* Node(uint32_t iHandle) const;
  uint32_t HandleOf(const QModelIndex& iIndex) const { return iIndex.isValid() ? static_cast<uint32_t>(iIndex.internalId()) : 0; }
  QModelIndex IndexOf(uint32_t iHandle, int iColumn = 0) const;
  uint32_t NewNode(uint32_t iParent, const TDatabaseNodeData& iData);
  void RemoveChildren(uint32_t iHandle);
  void Collect(uint32_t iHandle, const IPlaylistPtr& ioResult) const;

  IInstanceData& fInstance;
  std::vector<std::unique_ptr<TNode>> fNodes;  // handle = index + 1; freed nodes stay null
  TNode fRoot;
  uint64_t fLoadCounter = 0;
  // The readings under way: the reader's handles of the nodes shown so far.
  std::map<uint64_t, std::unordered_map<uint32_t, uint32_t>> fLoads;
  std::unique_ptr<TDatabaseTreeReader> fReader;
  size_t fPageSize;
};

// The tree view of the database browser: items leave by drag, Enter and double click.
class TDatabaseTreeView : public QTreeView {
  Q_OBJECT
public:
  TDatabaseTreeView(IInstanceData& iInstance, QWidget* iParent);
  TDatabaseTreeModel& Model() const { return *fModel; }
  // The items below the selected nodes that are loaded, as copies.
  IPlaylistPtr GetSelection() const;
  QMenu* ContextMenu() const { return fMenu; }
  // Shows or hides the entries of the context menu for the current node.
  void PrepareContextMenu();
  std::function<void()> OnInsertSelection;

protected:
  void startDrag(Qt::DropActions iActions) override;
  void keyPressEvent(QKeyEvent* iEvent) override;
  void resizeEvent(QResizeEvent* iEvent) override;

private:
  // Asks for the next page of every long branch whose last read row is in view.
  void FetchVisiblePages();
  void ScheduleFetch();
  IInstanceData& fInstance;
  TDatabaseTreeModel* fModel;
  bool fFetchScheduled = false;
  QMenu* fMenu;
  QAction* fConnect;
  QAction* fDisconnect;
  QAction* fCopy;
  QAction* fPFL;
  QAction* fProperties;
};

class TDatabaseBrowserForm : public TBaseVTBrowserForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDatabaseBrowserForm, TBaseVTBrowserForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DatabaseBrowser").Description("Database"); }
  static bool AskInteractive(IInstanceData&, TBrowserCreateParams&) { return true; }
  TDatabaseBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  ~TDatabaseBrowserForm() override;
  TBrowserImage GetImage() const override { return biDatabase; }
  IPlaylistPtr GetSelection() override;
  // Collapses and expands the focused node's parent, so that its database fills it again.
  void Reload() override;
  TDatabaseTreeView* TreeView() const { return fTree; }

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void ObserveDatabases();
  TDatabaseTreeView* fTree;
  IDatabaseListPtr fList;
  std::vector<IDatabasePtr> fObserved;
};

// Whether a network message tells that the hour playlist iSlot of
// iSubPlaylist in the database iDatabaseID was saved ("DB_PLAYLIST_CHANGE").
// With iStation, a notice naming another station is not about it; a notice
// without a station (from an older program) is about every station.
bool IsDBPlaylistChangeNotification(const TMessageRec& iMessage, const std::string& iDatabaseID, TDateTime iSlot,
                                    int iSubPlaylist, const std::string& iStation = {});

// The hour playlists of the databases; the shown hour follows what other
// windows and instances save to it.
class TDatabasePlaylistBrowserForm : public TBasePlaylistBrowserForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDatabasePlaylistBrowserForm, TBasePlaylistBrowserForm)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DatabasePlaylistBrowser").Description("Database Playlist");
  }
  static bool AskInteractive(IInstanceData&, TBrowserCreateParams&) { return true; }
  TDatabasePlaylistBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  ~TDatabasePlaylistBrowserForm() override;
  TBrowserImage GetImage() const override { return biFile; }
  std::string GetTreeViewID() const override { return "DatabasePlaylistBrowser"; }
  void Reload() override { ShowTime(fPlaylistSlot); }
  // Shows the hour that contains iTime of the chosen entry.
  void ShowTime(TDateTime iTime);
  void Previous() { ShowTime(fPlaylistSlot - 1.0 / 24); }
  void Next() { ShowTime(fPlaylistSlot + 1.0 / 24); }
  TDateTime Slot() const { return fPlaylistSlot; }
  QComboBox* DatabaseBox() const { return fDatabaseBox; }
  QComboBox* HourBox() const { return fHourBox; }
  QLabel* ErrorLabel() const { return fError; }
  QMenu* ActionsMenu() const { return fActions; }

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void FillDatabaseBox();
  IObservablePtr fInstanceObserved;
  struct TEntry {
    IDatabasePtr Database;
    int SubPlaylist = 0;
  };
  std::vector<TEntry> fEntries;
  TDateTime fPlaylistSlot = 0;
  QComboBox* fDatabaseBox;
  QDateEdit* fDate;
  QComboBox* fHourBox;
  QLabel* fError;
  QMenu* fActions;
  bool fShowing = false;
};

// A search over the connected databases.
class TDatabaseSearchBrowserForm : public TBasePlaylistBrowserForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDatabaseSearchBrowserForm, TBasePlaylistBrowserForm)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DatabaseSearchBrowser").Description("Database Search");
  }
  static bool AskInteractive(IInstanceData&, TBrowserCreateParams&) { return true; }
  TDatabaseSearchBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  ~TDatabaseSearchBrowserForm() override;
  TBrowserImage GetImage() const override { return biSearch; }
  std::string GetTreeViewID() const override { return "DatabaseSearchBrowser"; }

  // Searches for the text of the request box.
  void StartSearch();
  void CancelSearch();
  bool IsSearching() const { return fIsActive; }
  const std::vector<std::string>& History() const { return fHistory; }
  // The predefined terms, expanded, then the history in alphabetical order.
  std::vector<std::string> DropDownEntries();
  QComboBox* RequestBox() const { return fRequest; }
  QComboBox* DatabaseBox() const { return fDatabaseBox; }
  QPushButton* SearchButton() const { return fSearch; }
  QMenu* FieldsMenu() const { return fFieldsMenu; }
  TDatabaseSearchOptions SearchOptions() const;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  void ReleaseHandlers();
  void UpdateState();
  // The box's list: the predefined terms, then the history.
  void RefreshDropDown();
  void SaveSettings();

  bool fIsActive = false;
  int fMinChars = 0;
  int fLimit = 0;
  bool fKeepHistory = true;
  std::vector<IDatabaseSearchHandlerPtr> fSearchHandlers;
  std::vector<std::string> fSearchTerms;
  std::vector<std::string> fExpandedSearchTerms;
  std::vector<std::string> fHistory;
  QComboBox* fRequest;
  QPushButton* fSearch;
  QComboBox* fDatabaseBox;
  QMenu* fFieldsMenu;
};

}  // namespace skarvel

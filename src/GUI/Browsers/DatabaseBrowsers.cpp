/*
 * Shows an instance's databases in three browsers: a tree of their contents, the stored playlist
 * of an hour, and a search. Expanding a branch queues a job for a reader thread, which posts pages
 * of nodes back to the GUI thread. A load number ties each page to its branch, so pages of a
 * branch closed or read again meanwhile fall away. The model's nodes belong to the GUI thread; the
 * threads meet in the locked job queue and the posted calls. The hour and search browsers call
 * their databases directly and follow changes through the message queue.
 */
#include "GUI/Browsers/DatabaseBrowsers.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDrag>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>

#include "Classes/core/SimpleThread.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/Clipboard.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/ObservableList.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "DB/DBConnection.h"
#include "DB/DBConnectionTree.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "Instance/services/ObserveAdapter.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

// ---------------------------------------------------------------- the tree's nodes

// The nodes a database adds below one expanded node, on the reader's
// thread. Handles are the collector's own (0 is the expanded node); the
// nodes go to the GUI thread a page at a time. Of a long branch that the
// database names in pages, the first page is read here and the rest is
// handed over to be read when it comes into view.
class TDatabaseTreeCollector final : public IDatabaseTree, public IDatabaseTreePages {
public:
  using TFlush = std::function<void(std::vector<TDatabaseTreeLoadedNode>)>;
  TDatabaseTreeCollector(const TDatabaseNodeData& iParent, size_t iPageSize, TFlush iFlush)
      : fParent(iParent), fPageSize(iPageSize), fFlush(std::move(iFlush)) {}
  // Handles count from 1 in the order of adding, so a parent always has a lower handle than its
  // children and reaches the GUI thread before them or in the same page. A parent handle not yet
  // given out throws.
  uint32_t AddNode(uint32_t iParent, const TDatabaseNodeData& iData) override {
    if (iParent > fData.size()) throw Exception("Invalid node");
    fData.push_back(iData);
    const auto handle = static_cast<uint32_t>(fData.size());
    fPage.push_back({handle, iParent, iData});
    if (fPage.size() >= fPageSize) Flush();
    return handle;
  }
  // A handle that was not given out yields empty data, not an exception.
  TDatabaseNodeData GetDataOfNode(uint32_t iNode) override {
    if (iNode == 0) return fParent;
    return iNode <= fData.size() ? fData[iNode - 1] : TDatabaseNodeData{};
  }
  std::string GetCaptionOfNode(uint32_t iNode) override { return GetDataOfNode(iNode).Caption; }
  // With 250 keys and a page size of 100, the first 100 are read at once and 150 are kept with
  // their reader. If the reader throws, the exception goes up to the caller and nothing is kept
  // for later.
  void AddNodePages(uint32_t iParent, std::vector<std::string> iKeys, TDatabaseTreePageReader iReader) override {
    if (iParent > fData.size()) throw Exception("Invalid node");
    if (!iReader || iKeys.empty()) return;
    const size_t first = std::min(iKeys.size(), fPageSize);
    const std::vector<std::string> page(iKeys.begin(), iKeys.begin() + static_cast<std::ptrdiff_t>(first));
    for (const TDatabaseNodeData& node : iReader(page)) AddNode(iParent, node);
    iKeys.erase(iKeys.begin(), iKeys.begin() + static_cast<std::ptrdiff_t>(first));
    if (!iKeys.empty()) fMore.push_back({iParent, std::move(iKeys), std::move(iReader)});
  }
  size_t GetPageSize() override { return fPageSize; }
  // The swap empties fPage before the callback runs, so the next page starts afresh. The last call
  // of a read may pass an empty page, which the receiver has to accept.
  void Flush() {
    std::vector<TDatabaseTreeLoadedNode> page;
    page.swap(fPage);
    fFlush(std::move(page));
  }
  // Moves the list out, so it is meant for one call at the end of the read.
  std::vector<TDatabaseTreeMorePages> TakeMore() { return std::move(fMore); }

private:
  TDatabaseNodeData fParent;
  size_t fPageSize;
  TFlush fFlush;
  std::vector<TDatabaseNodeData> fData;
  std::vector<TDatabaseTreeLoadedNode> fPage;
  std::vector<TDatabaseTreeMorePages> fMore;
};

// Reads the expanded branches and the further pages of long ones, one after
// the other, on a thread of its own.
class TDatabaseTreeReader {
public:
  // Load is the number the model knows the reading by. A job for a whole branch fills Parent; a
  // job for a further page fills Keys and PageReader, and a set PageReader is what tells the two
  // apart.
  struct TJob {
    uint64_t Load = 0;
    TDatabaseNodeData Parent;
    // A further page of a long branch: its entries and their reader.
    std::vector<std::string> Keys;
    TDatabaseTreePageReader PageReader;
  };
  // Heard on the reader's thread with each page of a load, the last with iDone.
  using TDeliver = std::function<void(uint64_t iLoad, std::vector<TDatabaseTreeLoadedNode> iNodes,
                                      std::vector<TDatabaseTreeMorePages> iMore, bool iDone, const std::string& iError)>;
  TDatabaseTreeReader(size_t iPageSize, TDeliver iDeliver) : fPageSize(iPageSize), fDeliver(std::move(iDeliver)) {
    // The thread is started in the body, when the lock and the queue that Execute uses already
    // exist.
    fThread = std::make_unique<TSimpleThread>(true, [this] { Execute(); }, "DatabaseTree Reader");
    fThread->Start();
  }
  // Waits for the branch under way; the loads still waiting are dropped.
  ~TDatabaseTreeReader() {
    // The flag is set before the signal, so that the woken loop finds it instead of sleeping for
    // up to another second. Destroying the thread object here keeps the queue and the callback
    // alive until the loop has ended.
    fThread->Terminate();
    fThread->SignalEvent();
    fThread.reset();
  }
  void Add(TJob iJob) {
    {
      std::lock_guard<std::mutex> guard(fLock);
      fJobs.push_back(std::move(iJob));
    }
    // Signalled after the lock is released, so the woken thread does not run straight into it.
    fThread->SignalEvent();
  }

private:
  // Takes one job at a time in the order of adding. The lock covers just the removal from the
  // queue and not the database read, so Add on the GUI thread does not wait for a slow database.
  void Execute() {
    TSimpleThread* self = TSimpleThread::Current();
    while (!self->Terminated()) {
      std::optional<TJob> job;
      {
        std::lock_guard<std::mutex> guard(fLock);
        if (!fJobs.empty()) {
          job = std::move(fJobs.front());
          fJobs.pop_front();
        }
      }
      if (!job) {
        // The wait ends after a second even without a signal, and the loop then looks at the flag
        // and the queue again.
        self->WaitForEvent(1000);
        continue;
      }
      if (job->PageReader)
        ReadPage(*job);
      else
        Read(*job);
    }
  }
  // Turns an exception into its text, since one that left the thread function would end the
  // program. An empty text stands for success.
  static std::string Guarded(const std::function<void()>& iRead) {
    try {
      iRead();
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "Unknown error";
    }
    return {};
  }
  // With a page size of 100, a branch of 250 nodes is delivered as 100, 100 and 50 nodes, then as
  // a closing call without nodes that carries the remaining pages and the error. The collector's
  // callback refers to iJob, so the collector must not be used once this method has returned.
  void Read(const TJob& iJob) {
    auto collector = std::make_shared<TDatabaseTreeCollector>(
        iJob.Parent, fPageSize, [this, &iJob](std::vector<TDatabaseTreeLoadedNode> iPage) {
          fDeliver(iJob.Load, std::move(iPage), {}, false, {});
        });
    const std::string error = Guarded([&] { iJob.Parent.Database->FillDatabaseTree(collector, 0, iJob.Parent); });
    // Runs after a failure too: the nodes named before the error are still shown.
    collector->Flush();
    fDeliver(iJob.Load, {}, collector->TakeMore(), true, error);
  }
  // The nodes of a further page are direct children of the branch, hence parent 0 and handles from
  // 1. There is one delivery, which is also the last; if the page reader throws, it carries the
  // error and no nodes.
  void ReadPage(const TJob& iJob) {
    std::vector<TDatabaseTreeLoadedNode> nodes;
    const std::string error = Guarded([&] {
      for (TDatabaseNodeData& data : iJob.PageReader(iJob.Keys))
        nodes.push_back({static_cast<uint32_t>(nodes.size() + 1), 0, std::move(data)});
    });
    fDeliver(iJob.Load, std::move(nodes), {}, true, error);
  }

  size_t fPageSize;
  TDeliver fDeliver;
  std::mutex fLock;
  std::deque<TJob> fJobs;
  std::unique_ptr<TSimpleThread> fThread;
};

// The page size is raised to at least 1, because with 0 FetchNextPage would ask for no keys and a
// long branch would never get further.
TDatabaseTreeModel::TDatabaseTreeModel(IInstanceData& iInstance, QObject* iParent, size_t iPageSize)
    : QAbstractItemModel(iParent), fInstance(iInstance), fPageSize(std::max<size_t>(iPageSize, 1)) {
  // The root holds the databases, which SyncDatabases puts in, so it must not look like a branch
  // still to be read.
  fRoot.Populated = true;
  fReader = std::make_unique<TDatabaseTreeReader>(
      fPageSize, [this](uint64_t iLoad, std::vector<TDatabaseTreeLoadedNode> iNodes,
                        std::vector<TDatabaseTreeMorePages> iMore, bool iDone, const std::string& iError) {
        // Dropped by Qt when the model is gone before the GUI thread gets to it.
        QMetaObject::invokeMethod(
            this,
            [this, iLoad, nodes = std::move(iNodes), more = std::move(iMore), iDone, iError]() mutable {
              AddLoaded(iLoad, std::move(nodes), std::move(more), iDone, iError);
            },
            Qt::QueuedConnection);
      });
  SyncDatabases();
}

// The reader goes first: its callback uses the model, so the thread has to end while the model is
// still whole.
TDatabaseTreeModel::~TDatabaseTreeModel() { fReader.reset(); }

// A TBaseDatabase knows the connecting state as well; another database is only connected or not,
// by its active flag. A null pointer counts as disconnected.
TDatabaseState TDatabaseTreeModel::StateOf(const IDatabasePtr& iDatabase) {
  if (auto base = std::dynamic_pointer_cast<TBaseDatabase>(iDatabase)) return base->GetState();
  return iDatabase && iDatabase->GetActive() ? dsConnected : dsDisconnected;
}

bool TDatabaseTreeModel::IsConnected(const IDatabasePtr& iDatabase) { return StateOf(iDatabase) == dsConnected; }

// The state matters for database nodes alone. The names carry a "database\" prefix that data()
// cuts off before it asks the icon cache.
std::string TDatabaseTreeModel::IconName(TDatabaseTreeNodeType iNodeType, TDatabaseState iState) {
  switch (iNodeType) {
    case dbtnTop:
      return iState == dsConnected ? "database\\database"
                                   : iState == dsConnecting ? "database\\connecting" : "database\\disabled";
    case dbtnItem: return "database\\item";
    case 4: return "";  // a placeholder row
    case dbtnFolders: return "database\\folderroot";
    case dbtnArtists: return "database\\artists";
    case dbtnAttributes: return "database\\attributes";
    case dbtnTypes: return "database\\types";
    case dbtnAdvertising: return "database\\advertising";
    default: return "database\\folder";
  }
}

std::string TDatabaseTreeModel::IconNameOf(const QModelIndex& iIndex) const {
  TNode* node = iIndex.isValid() ? Node(HandleOf(iIndex)) : nullptr;
  if (!node) return "";
  return IconName(node->Data.NodeType, node->Data.NodeType == dbtnTop ? StateOf(node->Data.Database) : dsDisconnected);
}

// Handle 0 is the root and handle n is slot n - 1. The slot of a removed node stays behind empty,
// so an old handle gives null and not some other node, until a model reset starts the numbering
// again. Nodes are allocated one by one, so a pointer to one stays valid while fNodes grows.
TDatabaseTreeModel::TNode* TDatabaseTreeModel::Node(uint32_t iHandle) const {
  if (iHandle == 0) return const_cast<TNode*>(&fRoot);
  if (iHandle > fNodes.size()) return nullptr;
  return fNodes[iHandle - 1].get();
}

// Appends the node to its parent and returns the new handle. A parent with a row gets the insert
// signals that views need. A direct child that AddLoaded holds back has no row yet, so what goes
// below it is attached quietly and appears together with it; Populated then keeps the view from
// reading that child again.
uint32_t TDatabaseTreeModel::NewNode(uint32_t iParent, const TDatabaseNodeData& iData) {
  TNode* parent = Node(iParent);
  if (!parent) throw Exception("Invalid node");
  auto node = std::make_unique<TNode>();
  node->Parent = iParent;
  node->Data = iData;
  fNodes.push_back(std::move(node));
  const auto handle = static_cast<uint32_t>(fNodes.size());
  if (IndexOf(iParent).isValid() || iParent == 0) {
    const int row = static_cast<int>(parent->Children.size());
    beginInsertRows(IndexOf(iParent), row, row);
    parent->Children.push_back(handle);
    endInsertRows();
  } else {
    parent->Children.push_back(handle);  // below a node not shown yet
    parent->Populated = true;
  }
  return handle;
}

// The row is the position among the parent's children, found by a linear search, so the cost grows
// with the length of the branch. The root, a removed node and a node not yet placed below its
// parent give an invalid index.
QModelIndex TDatabaseTreeModel::IndexOf(uint32_t iHandle, int iColumn) const {
  TNode* node = iHandle ? Node(iHandle) : nullptr;
  if (!node) return {};
  TNode* parent = Node(node->Parent);
  if (!parent) return {};
  auto found = std::find(parent->Children.begin(), parent->Children.end(), iHandle);
  if (found == parent->Children.end()) return {};
  return createIndex(static_cast<int>(found - parent->Children.begin()), iColumn, static_cast<quintptr>(iHandle));
}

// Brings a branch back to the unread state. The removal is announced while the rows still exist,
// then the whole subtree is walked with a stack and its slots are emptied but kept. Forgetting the
// load numbers on the way makes AddLoaded ignore pages that are still to come for these nodes.
void TDatabaseTreeModel::RemoveChildren(uint32_t iHandle) {
  TNode* node = Node(iHandle);
  if (!node) return;
  if (!node->Children.empty()) {
    beginRemoveRows(IndexOf(iHandle), 0, static_cast<int>(node->Children.size()) - 1);
    std::vector<uint32_t> stack = node->Children;
    node->Children.clear();
    while (!stack.empty()) {
      const uint32_t h = stack.back();
      stack.pop_back();
      if (TNode* child = Node(h)) {
        stack.insert(stack.end(), child->Children.begin(), child->Children.end());
        if (child->Load != 0) fLoads.erase(child->Load);
        fNodes[h - 1].reset();
      }
    }
    endRemoveRows();
  }
  if (node->Load != 0) fLoads.erase(node->Load);
  node->Load = 0;
  node->Populated = false;
  node->MoreKeys.clear();
  node->ReadingKeys.clear();
  node->MoreReader = nullptr;
  node->MoreFailed = false;
}

void TDatabaseTreeModel::SyncDatabases() {
  // The same databases keep their nodes, and what is open below them.
  std::vector<IDatabasePtr> shown;
  for (const IDatabasePtr& database : Databases())
    if (database->GetEnabled()) shown.push_back(database);
  // Compares order and identity: databases A and B shown as A and B keep their nodes, while B and
  // A, or a database more or less, cause a rebuild.
  bool same = shown.size() == fRoot.Children.size();
  for (size_t i = 0; same && i < shown.size(); ++i) {
    TNode* node = Node(fRoot.Children[i]);
    same = node && node->Data.Database == shown[i];
  }
  if (same) {
    // The list holds enabled databases only, so RefreshDatabase does not call back into this
    // method from here.
    for (const IDatabasePtr& database : shown) RefreshDatabase(database);
    return;
  }
  // Views hold indexes into the old nodes, so everything is cleared between the two reset calls.
  // The load counter is not set back, so a late page of an old load cannot be taken for a new one.
  beginResetModel();
  fNodes.clear();
  fLoads.clear();
  fRoot.Children.clear();
  endResetModel();
  IDatabaseListPtr list = fInstance.GetDatabases();
  if (!list) return;
  for (const IDatabasePtr& database : Databases()) {
    if (!database->GetEnabled()) continue;  // a hidden database has no node
    TDatabaseNodeData data;
    data.Database = database;
    data.NodeType = 0;
    data.Caption = database->GetCaption();
    data.ExpectChildren = true;
    NewNode(0, data);
  }
}

std::vector<IDatabasePtr> TDatabaseTreeModel::Databases() const {
  std::vector<IDatabasePtr> result;
  IDatabaseListPtr list = fInstance.GetDatabases();
  if (!list) return result;
  for (int i = 0; i < list->GetCount(); ++i) result.push_back(list->GetItem(i));
  return result;
}

size_t TDatabaseTreeModel::ItemNodeCount() const {
  size_t count = 0;
  for (const auto& node : fNodes)
    if (node && node->Data.NodeType == 1) ++count;
  return count;
}

// Brings one database node up to date after a change of its caption, its connection or its enabled
// flag.
void TDatabaseTreeModel::RefreshDatabase(const IDatabasePtr& iDatabase) {
  for (uint32_t handle : fRoot.Children) {
    TNode* node = Node(handle);
    if (!node || node->Data.Database != iDatabase) continue;
    if (!iDatabase->GetEnabled()) {
      // The rebuild may replace the very children this loop runs over, so the method has to return
      // at once.
      SyncDatabases();
      return;
    }
    node->Data.Caption = iDatabase->GetCaption();
    // A lost connection takes the nodes below with it, and the branch counts as unread when the
    // database is back.
    if (!IsConnected(iDatabase)) RemoveChildren(handle);
    emit dataChanged(IndexOf(handle, 0), IndexOf(handle, 1));
    return;
  }
  if (iDatabase->GetEnabled()) SyncDatabases();  // a database shown again
}

// Reads a branch anew: what was below it is dropped first, then a job is queued and the method
// returns before any node has arrived. The root and unknown nodes are ignored.
void TDatabaseTreeModel::Expand(const QModelIndex& iIndex) {
  const uint32_t handle = HandleOf(iIndex);
  TNode* node = Node(handle);
  if (!node || handle == 0) return;
  RemoveChildren(handle);
  node = Node(handle);
  const TDatabaseNodeData data = node->Data;
  // Set before the job is queued, so the view's canFetchMore is false during the read and starts
  // no second one. A branch of a disconnected database stays marked too, with no children.
  node->Populated = true;
  if (!data.Database || !IsConnected(data.Database)) return;
  // A number above 0 marks the node as loading. Its empty entry in fLoads will map the reader's
  // handles to the model's.
  node->Load = ++fLoadCounter;
  fLoads[node->Load] = {};
  emit dataChanged(IndexOf(handle, 0), IndexOf(handle, 1));
  TDatabaseTreeReader::TJob job;
  job.Load = node->Load;
  job.Parent = data;
  fReader->Add(std::move(job));
}

// Searches all nodes for the number. It must not be called with 0, which every idle node carries.
uint32_t TDatabaseTreeModel::LoadingNode(uint64_t iLoad) const {
  for (size_t i = 0; i < fNodes.size(); ++i)
    if (fNodes[i] && fNodes[i]->Load == iLoad) return static_cast<uint32_t>(i + 1);
  return 0;
}

// Runs on the GUI thread for each delivery of a load. It places the nodes, and with the last
// delivery it also hands out the remaining pages, ends the load and reports an error. Several
// deliveries can belong to one load, so the handle map has to last until the final one.
void TDatabaseTreeModel::AddLoaded(uint64_t iLoad, std::vector<TDatabaseTreeLoadedNode> iNodes,
                                   std::vector<TDatabaseTreeMorePages> iMore, bool iDone, const std::string& iError) {
  auto load = fLoads.find(iLoad);
  if (load == fLoads.end()) return;  // the branch was closed or read again meanwhile
  const uint32_t handle = LoadingNode(iLoad);
  TNode* node = Node(handle);
  if (!node || handle == 0) {
    fLoads.erase(load);
    return;
  }
  // The direct children of the page are shown in one step; nodes a database
  // adds below them go under their parents.
  // The model's handle of a node of this reading (0: the branch), 0 when it was not shown.
  auto shown = [&](uint32_t iReaderHandle) -> uint32_t {
    if (iReaderHandle == 0) return handle;
    auto known = load->second.find(iReaderHandle);
    return known == load->second.end() ? 0 : known->second;
  };
  std::vector<uint32_t> direct;
  for (TDatabaseTreeLoadedNode& added : iNodes) {
    const uint32_t parent = shown(added.Parent);
    // A node whose parent is unknown, for instance because it was removed meanwhile, is left out,
    // and so is everything below it.
    if (parent == 0) continue;
    uint32_t real;
    if (parent == handle) {
      auto child = std::make_unique<TNode>();
      child->Parent = handle;
      child->Data = std::move(added.Data);
      // Gets a slot and a handle now but no row yet, since the direct children are inserted
      // together further down.
      fNodes.push_back(std::move(child));
      real = static_cast<uint32_t>(fNodes.size());
      direct.push_back(real);
    } else {
      real = NewNode(parent, added.Data);
    }
    // If the model has 10 slots, the reader's nodes 1 and 2 become 11 and 12, and a later node
    // with parent 1 goes below 11, even when it comes with another page.
    load->second[added.Handle] = real;
  }
  node = Node(handle);
  if (!direct.empty()) {
    // With 40 children present and 100 new ones, this announces rows 40 to 139 in a single signal
    // instead of a hundred.
    const int first = static_cast<int>(node->Children.size());
    beginInsertRows(IndexOf(handle), first, first + static_cast<int>(direct.size()) - 1);
    node->Children.insert(node->Children.end(), direct.begin(), direct.end());
    endInsertRows();
  }
  if (!iDone) return;
  // What the database named below the branch's nodes is read as they come into view.
  for (TDatabaseTreeMorePages& more : iMore) {
    const uint32_t parent = shown(more.Parent);
    if (TNode* target = parent ? Node(parent) : nullptr) {
      target->MoreKeys = std::move(more.Keys);
      target->MoreReader = std::move(more.Reader);
      target->MoreFailed = false;
    }
  }
  // Erased only now, because the lookup of parents above still reads the map behind this iterator.
  fLoads.erase(load);
  node->Load = 0;
  if (!iError.empty()) {
    // A page that could not be read waits until the branch is read again.
    if (!node->ReadingKeys.empty()) {
      // The keys go back to the front, so the branch keeps its order when it is read on. A failed
      // first read has no ReadingKeys and just keeps the nodes that arrived.
      node->MoreKeys.insert(node->MoreKeys.begin(), node->ReadingKeys.begin(), node->ReadingKeys.end());
      node->MoreFailed = true;
    }
    if (ISystemLogPtr log = fInstance.GetSystemLog())
      log->Log(lcError, "Database " + (node->Data.Database ? node->Data.Database->GetCaption() : std::string()) +
                            ": " + iError);
  }
  node->ReadingKeys.clear();
  const QModelIndex index = IndexOf(handle);
  // Redraws the row, as its second column showed the loading text until now. BranchLoaded follows
  // when Load is 0 again, so its listeners see the finished state.
  emit dataChanged(index, IndexOf(handle, 1));
  emit BranchLoaded(index);
}

// Moves the next keys of a branch from MoreKeys to ReadingKeys and queues them: of 150 left with a
// page size of 100, 100 are read and 50 stay. A branch that is loading is refused, so its pages
// come one at a time and in order. ReadingKeys is the copy AddLoaded puts back if the read fails.
void TDatabaseTreeModel::FetchNextPage(uint32_t iHandle) {
  TNode* node = Node(iHandle);
  if (!node || iHandle == 0 || node->Load != 0 || node->MoreKeys.empty() || node->MoreFailed || !node->MoreReader)
    return;
  if (!node->Data.Database || !IsConnected(node->Data.Database)) return;
  const size_t count = std::min(node->MoreKeys.size(), fPageSize);
  TDatabaseTreeReader::TJob job;
  job.Keys.assign(node->MoreKeys.begin(), node->MoreKeys.begin() + static_cast<std::ptrdiff_t>(count));
  node->MoreKeys.erase(node->MoreKeys.begin(), node->MoreKeys.begin() + static_cast<std::ptrdiff_t>(count));
  node->ReadingKeys = job.Keys;
  job.PageReader = node->MoreReader;
  job.Load = node->Load = ++fLoadCounter;
  fLoads[node->Load] = {};
  emit dataChanged(IndexOf(iHandle, 0), IndexOf(iHandle, 1));
  fReader->Add(std::move(job));
}

// True for a failed page as well, unlike CanFetchNextPage, which asks whether a read may start
// now.
bool TDatabaseTreeModel::HasMorePages(const QModelIndex& iIndex) const {
  TNode* node = iIndex.isValid() ? Node(HandleOf(iIndex)) : nullptr;
  return node && node->Populated && !node->MoreKeys.empty();
}

bool TDatabaseTreeModel::IsLoading(const QModelIndex& iIndex) const {
  TNode* node = iIndex.isValid() ? Node(HandleOf(iIndex)) : nullptr;
  return node && node->Load != 0;
}

TDatabaseNodeData TDatabaseTreeModel::DataOf(const QModelIndex& iIndex) const {
  TNode* node = iIndex.isValid() ? Node(HandleOf(iIndex)) : nullptr;
  return node ? node->Data : TDatabaseNodeData{};
}

// Populated is set when a read is queued, so this is true while the nodes are still on their way;
// IsLoading tells the difference.
bool TDatabaseTreeModel::IsLoaded(const QModelIndex& iIndex) const {
  TNode* node = Node(HandleOf(iIndex));
  return node && node->Populated;
}

QModelIndex TDatabaseTreeModel::index(int iRow, int iColumn, const QModelIndex& iParent) const {
  TNode* parent = Node(HandleOf(iParent));
  if (!parent || iRow < 0 || iRow >= static_cast<int>(parent->Children.size()) || iColumn < 0 || iColumn > 1)
    return {};
  // The index carries the handle and not a pointer, so an index that outlives its node leads to an
  // empty slot.
  return createIndex(iRow, iColumn, static_cast<quintptr>(parent->Children[static_cast<size_t>(iRow)]));
}

QModelIndex TDatabaseTreeModel::parent(const QModelIndex& iIndex) const {
  TNode* node = iIndex.isValid() ? Node(HandleOf(iIndex)) : nullptr;
  if (!node || node->Parent == 0) return {};
  return IndexOf(node->Parent);
}

int TDatabaseTreeModel::rowCount(const QModelIndex& iParent) const {
  // By Qt's convention for tree models, children hang on column 0 only.
  if (iParent.column() > 0) return 0;
  TNode* node = Node(HandleOf(iParent));
  return node ? static_cast<int>(node->Children.size()) : 0;
}

// Decides whether a branch can be opened. The order of the tests matters: a loading branch counts
// as having children although no row is there yet, a disconnected database has none, and an unread
// node goes by what the database expects. Once read, real children or remaining pages decide.
bool TDatabaseTreeModel::hasChildren(const QModelIndex& iParent) const {
  if (!iParent.isValid()) return !fRoot.Children.empty();
  if (iParent.column() > 0) return false;
  TNode* node = Node(HandleOf(iParent));
  if (!node) return false;
  if (node->Load != 0) return true;
  if (node->Data.NodeType == 0) return IsConnected(node->Data.Database) && (!node->Populated || !node->Children.empty());
  return node->Populated ? !node->Children.empty() || !node->MoreKeys.empty() : node->Data.ExpectChildren;
}

// Only a branch never read is fetched by the view's own asking: the view
// asks again whenever it lays the branch out, which would read a long
// branch whole. Its further pages come by FetchNextPage.
bool TDatabaseTreeModel::canFetchMore(const QModelIndex& iParent) const {
  if (!iParent.isValid()) return false;
  TNode* node = Node(HandleOf(iParent));
  return node && !node->Populated && hasChildren(iParent);
}

void TDatabaseTreeModel::fetchMore(const QModelIndex& iParent) {
  if (canFetchMore(iParent)) Expand(iParent);
}

bool TDatabaseTreeModel::CanFetchNextPage(const QModelIndex& iIndex) const {
  TNode* node = iIndex.isValid() ? Node(HandleOf(iIndex)) : nullptr;
  return node && node->Populated && node->Load == 0 && !node->MoreKeys.empty() && !node->MoreFailed &&
         IsConnected(node->Data.Database);
}

void TDatabaseTreeModel::FetchNextPage(const QModelIndex& iIndex) {
  if (CanFetchNextPage(iIndex)) FetchNextPage(HandleOf(iIndex));
}

QVariant TDatabaseTreeModel::data(const QModelIndex& iIndex, int iRole) const {
  TNode* node = iIndex.isValid() ? Node(HandleOf(iIndex)) : nullptr;
  if (!node) return {};
  const TDatabaseNodeData& d = node->Data;
  if (iRole == Qt::DisplayRole) {
    if (iIndex.column() == 0) return QString::fromStdString(d.Caption);
    // The loading text takes the place of the duration, and a duration of 0 is shown as an empty
    // cell.
    if (node->Load != 0) return TranslatedText("Loading...");
    return d.Duration > 0 ? QString::fromStdString(FormatTimeValue("hh:n!n:ss", true, d.Duration)) : QString();
  }
  if (iRole == Qt::TextAlignmentRole && iIndex.column() == 1)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (iRole == Qt::DecorationRole && iIndex.column() == 0) {
    const std::string name = IconNameOf(iIndex);
    if (name.empty()) return {};
    try {
      // The part after the backslash is the name in the cache, "artists" for "database\artists".
      // An icon that cannot be loaded leaves the row without one.
      return TSVGCache::Instance().GetSVG("database", name.substr(name.find('\\') + 1), false)->Icon(16);
    } catch (const std::exception&) {
      return {};
    }
  }
  if (iRole == Qt::ToolTipRole) return QString::fromStdString(d.Caption);
  return {};
}

QVariant TDatabaseTreeModel::headerData(int iSection, Qt::Orientation iOrientation, int iRole) const {
  if (iOrientation != Qt::Horizontal || iRole != Qt::DisplayRole) return {};
  return TranslatedText(iSection == 0 ? "Item" : "Duration");
}

Qt::ItemFlags TDatabaseTreeModel::flags(const QModelIndex& iIndex) const {
  if (!iIndex.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  TNode* node = Node(HandleOf(iIndex));
  if (!node) return flags;
  // An item, or a node with an item among its direct children, may be dragged.
  bool drag = node->Data.NodeType == 1;
  for (uint32_t child : node->Children)
    if (TNode* c = Node(child); c && c->Data.NodeType == 1) drag = true;
  return drag ? flags | Qt::ItemIsDragEnabled : flags;
}

// Adds the node's own item first and then those below it, in tree order. Only nodes already read
// are visited, so unopened branches and remaining pages contribute nothing.
void TDatabaseTreeModel::Collect(uint32_t iHandle, const IPlaylistPtr& ioResult) const {
  TNode* node = Node(iHandle);
  if (!node) return;
  if (node->Data.NodeType == 1) {
    IPlaylistItemPtr item;
    if (node->Data.Item) {
      // The tree keeps its item and the playlist gets a clone. Without a ready item the database
      // makes one from the node's data, and a failure there is logged and costs this item only.
      item = std::dynamic_pointer_cast<IPlaylistItem>(node->Data.Item->Clone());
    } else if (auto database = std::dynamic_pointer_cast<TBaseDatabase>(node->Data.Database)) {
      try {
        item = database->CreatePlaylistItem(node->Data.Data);
      } catch (const std::exception& e) {
        if (ISystemLogPtr log = fInstance.GetSystemLog()) log->Log(lcError, e.what());
      }
    }
    if (item) ioResult->Add(item);
  }
  for (uint32_t child : node->Children) Collect(child, ioResult);
}

IPlaylistPtr TDatabaseTreeModel::CollectItems(const QModelIndexList& iIndexes, const IPlaylistPtr& ioResult) const {
  std::vector<uint32_t> handles;
  for (const QModelIndex& index : iIndexes)
    if (index.isValid() && index.column() == 0) handles.push_back(HandleOf(index));
  // A node below another selected node comes once, with it.
  auto below = [this, &handles](uint32_t iHandle) {
    // Climbs the ancestors up to the top level. With an artist and one of the artist's titles both
    // selected, the title is skipped here and comes with the artist.
    for (TNode* n = Node(iHandle); n && n->Parent; n = Node(n->Parent))
      if (std::find(handles.begin(), handles.end(), n->Parent) != handles.end()) return true;
    return false;
  };
  ISerializableListPtr list = ioResult;
  TUpdateScope update(*ioResult);
  for (uint32_t handle : handles)
    if (!below(handle)) Collect(handle, ioResult);
  update.End();
  return ioResult;
}

// ---------------------------------------------------------------- the tree view

TDatabaseTreeView::TDatabaseTreeView(IInstanceData& iInstance, QWidget* iParent)
    : QTreeView(iParent), fInstance(iInstance), fModel(new TDatabaseTreeModel(iInstance, this)) {
  setModel(fModel);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  // All rows are equally high, which spares Qt measuring each one in a long branch.
  setUniformRowHeights(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setStretchLastSection(false);
  header()->resizeSection(0, 190);
  header()->resizeSection(1, 64);
  fMenu = new QMenu(this);
  fConnect = fMenu->addAction(TranslatedText("Connect"));
  fDisconnect = fMenu->addAction(TranslatedText("Disconnect"));
  fMenu->addSeparator();
  fCopy = fMenu->addAction(TranslatedText("Copy"));
  fCopy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Insert));
  fMenu->addSeparator();
  fPFL = fMenu->addAction(TranslatedText("PFL"));
  fProperties = fMenu->addAction(TranslatedText("Properties"));
  // Gives the database only when the focused row is a database node, so Connect and Disconnect do
  // nothing on the rows below it.
  auto focusedDatabase = [this]() -> IDatabasePtr {
    const TDatabaseNodeData data = fModel->DataOf(currentIndex());
    return data.NodeType == 0 ? data.Database : nullptr;
  };
  connect(fConnect, &QAction::triggered, this, [focusedDatabase] {
    if (IDatabasePtr db = focusedDatabase()) db->SetActive(true);
  });
  connect(fDisconnect, &QAction::triggered, this, [focusedDatabase] {
    if (IDatabasePtr db = focusedDatabase()) db->SetActive(false);
  });
  connect(fCopy, &QAction::triggered, this, [this] {
    IPlaylistPtr selection = GetSelection();
    if (selection->GetCount() > 0) CopyListToClipboard(*selection, Clipboard());
  });
  // Acts on the first collected item alone, however many are selected. Without the windows service
  // nothing happens, and an error on opening is logged.
  auto openFirst = [this](bool iPlayback) {
    IPlaylistPtr selection = GetSelection();
    if (selection->GetCount() == 0) return;
    auto windows = fInstance.GetService<IItemPropertiesWindows>();
    if (!windows) return;
    try {
      if (iPlayback)
        windows->Open(selection->GetItem(0), false);
      else
        windows->ShowProperties(selection->GetItem(0));
    } catch (const std::exception& e) {
      if (ISystemLogPtr log = fInstance.GetSystemLog()) log->Log(lcError, e.what());
    }
  };
  connect(fPFL, &QAction::triggered, this, [openFirst] { openFirst(true); });
  connect(fProperties, &QAction::triggered, this, [openFirst] { openFirst(false); });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& iPos) {
    const QModelIndex at = indexAt(iPos);
    if (at.isValid()) {
      // Done before the menu is prepared, because PrepareContextMenu reads the current row.
      setCurrentIndex(at);  // right click selects
    }
    PrepareContextMenu();
    fMenu->popup(viewport()->mapToGlobal(iPos));
  });
  // A branch that turned out empty (or whose database went away) closes again.
  connect(fModel, &TDatabaseTreeModel::BranchLoaded, this, [this](const QModelIndex& iIndex) {
    if (iIndex.isValid() && fModel->rowCount(iIndex) == 0 && !fModel->HasMorePages(iIndex)) collapse(iIndex);
    ScheduleFetch();
  });
  // The next page of a long branch is read when its last read row comes into view.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ScheduleFetch(); });
  connect(this, &QTreeView::expanded, this, [this] { ScheduleFetch(); });
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& iIndex) {
    // Other nodes keep the tree's usual double click, which opens or closes them.
    if (fModel->DataOf(iIndex).NodeType == 1 && OnInsertSelection) OnInsertSelection();
  });
}

// Scrolling, resizing and opening can signal many times in a row; the flag folds them into one
// queued call that runs after the current event is done.
void TDatabaseTreeView::ScheduleFetch() {
  if (fFetchScheduled) return;
  fFetchScheduled = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the work, so a request raised by the work itself is queued again and not
        // lost.
        fFetchScheduled = false;
        FetchVisiblePages();
      },
      Qt::QueuedConnection);
}

// Walks the visible rows from the top down to the lower edge. With rows 0 to 99 of a branch read,
// the next page is asked for once row 99 is in view. The request inserts no rows by itself, since
// the nodes arrive in a later event, so the index stays valid for the next step.
void TDatabaseTreeView::FetchVisiblePages() {
  const int height = viewport()->height();
  for (QModelIndex index = indexAt(QPoint(0, 0)); index.isValid(); index = indexBelow(index)) {
    if (visualRect(index).top() >= height) break;
    const QModelIndex parent = index.parent();
    if (parent.isValid() && index.row() == fModel->rowCount(parent) - 1 && fModel->CanFetchNextPage(parent))
      fModel->FetchNextPage(parent);
  }
}

void TDatabaseTreeView::resizeEvent(QResizeEvent* iEvent) {
  QTreeView::resizeEvent(iEvent);
  // A taller view can reveal a branch's last row without any movement of the scroll bar.
  ScheduleFetch();
}

void TDatabaseTreeView::PrepareContextMenu() {
  const TDatabaseNodeData data = fModel->DataOf(currentIndex());
  // The test for a database is needed besides the node type, as a node's data may hold none.
  const bool databaseNode = currentIndex().isValid() && data.NodeType == 0 && data.Database;
  const TDatabaseState state = databaseNode ? TDatabaseTreeModel::StateOf(data.Database) : dsDisconnected;
  fConnect->setVisible(databaseNode && state == dsDisconnected);
  // A database that is still connecting can be disconnected too, so this stops a pending attempt's
  // entry from showing as Connect.
  fDisconnect->setVisible(databaseNode && state != dsDisconnected);
  bool anyItem = false;
  for (const QModelIndex& index : SelectedRowIndexes(*this))
    if (fModel->DataOf(index).NodeType == 1) anyItem = true;
  fCopy->setEnabled(anyItem);
  fPFL->setEnabled(anyItem);
  fProperties->setEnabled(anyItem);
}

IPlaylistPtr TDatabaseTreeView::GetSelection() const {
  return fModel->CollectItems(SelectedRowIndexes(*this), fInstance.GetFactory().CreatePlaylist());
}

// Takes the place of Qt's own drag, so the data is the playlist and not the model's cells. Only
// copying is offered, and a selection without items starts no drag.
void TDatabaseTreeView::startDrag(Qt::DropActions) {
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() == 0) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(CreatePlaylistMimeData(selection));
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void TDatabaseTreeView::keyPressEvent(QKeyEvent* iEvent) {
  if ((iEvent->key() == Qt::Key_Return || iEvent->key() == Qt::Key_Enter) &&
      !SelectedRowIndexes(*this).isEmpty()) {
    // With rows selected the key is used up even when no handler is set; without a selection it
    // goes on to the tree.
    if (OnInsertSelection) OnInsertSelection();
    iEvent->accept();
    return;
  }
  QTreeView::keyPressEvent(iEvent);
}

// ---------------------------------------------------------------- database browser

TDatabaseBrowserForm::TDatabaseBrowserForm(QWidget* iOwner, IInstanceData& iInstance,
                                           const TBrowserCreateParams& iParams)
    : TBaseVTBrowserForm(iOwner, iInstance, iParams), fTree(new TDatabaseTreeView(iInstance, this)) {
  layout()->addWidget(fTree);
  fTree->OnInsertSelection = [this] { InsertSelection(ipAuto); };
  // Follows the databases the model has already listed, so it needs the tree to exist.
  ObserveDatabases();
  SetTree(fTree, 0);
}

// Ends each observation that ObserveDatabases began, so that the queue has no entries left for a
// form that is gone.
TDatabaseBrowserForm::~TDatabaseBrowserForm() {
  DetachChildSignals();
  if (TMessageQueue* queue = MessageQueue()) {
    for (const auto& database : fObserved)
      if (auto observable = std::dynamic_pointer_cast<IObservable>(database)) queue->EndObserve(observable);
    if (auto observable = std::dynamic_pointer_cast<IObservable>(fList)) queue->EndObserve(observable);
  }
}

// Can be called again after each change of the list: the list itself is observed once, and
// databases already in fObserved are passed over. A database that leaves the list stays in
// fObserved until the form ends, which keeps the begin and end calls paired.
void TDatabaseBrowserForm::ObserveDatabases() {
  TMessageQueue* queue = MessageQueue();
  if (!queue) return;
  if (!fList) {
    fList = Instance().GetDatabases();
    if (auto observable = std::dynamic_pointer_cast<IObservable>(fList)) queue->BeginObserve(observable);
  }
  for (const auto& database : fTree->Model().Databases()) {
    if (std::find(fObserved.begin(), fObserved.end(), database) != fObserved.end()) continue;
    if (auto observable = std::dynamic_pointer_cast<IObservable>(database)) queue->BeginObserve(observable);
    fObserved.push_back(database);
  }
}

IPlaylistPtr TDatabaseBrowserForm::GetSelection() { return fTree->GetSelection(); }

// Reads the branch around the focused row again. A database row has no parent, so nothing happens
// there.
void TDatabaseBrowserForm::Reload() {
  const QModelIndex focused = fTree->currentIndex();
  const QModelIndex parent = focused.isValid() ? focused.parent() : QModelIndex();
  if (!parent.isValid()) return;
  fTree->collapse(parent);
  // Comes before the view opens the branch: the model then counts it as read, and opening it does
  // not start a second read.
  fTree->Model().Expand(parent);
  fTree->expand(parent);
}

void TDatabaseBrowserForm::DoProcessMessage(const TMessageRec& iMessage) {
  auto list = std::dynamic_pointer_cast<IObservable>(fList);
  if (iMessage.MessageType == MSG_LIST_CHANGE && list && iMessage.Sender == list->GetObjectID()) {
    fTree->Model().SyncDatabases();
    // After the tree has taken the new list, so that databases just added are observed too.
    ObserveDatabases();
    return;
  }
  if (iMessage.MessageType == MSG_DATABASE_CHANGE) {
    // Messages name their sender by object ID, so the database is found by comparing IDs. The tree
    // alone is refreshed, and the base class does not see this message.
    for (const auto& database : fObserved)
      if (auto observable = std::dynamic_pointer_cast<IObservable>(database);
          observable && observable->GetObjectID() == iMessage.Sender)
        fTree->Model().RefreshDatabase(database);
    return;
  }
  TBaseVTBrowserForm::DoProcessMessage(iMessage);
}

// ---------------------------------------------------------------- database playlists

TDatabasePlaylistBrowserForm::TDatabasePlaylistBrowserForm(QWidget* iOwner, IInstanceData& iInstance,
                                                           const TBrowserCreateParams& iParams)
    : TBasePlaylistBrowserForm(iOwner, iInstance, iParams),
      fDatabaseBox(new QComboBox(this)),
      fDate(new QDateEdit(this)),
      fHourBox(new QComboBox(this)),
      fError(new QLabel(this)),
      fActions(new QMenu(this)) {
  layout()->addWidget(fDatabaseBox);
  auto* row = new QWidget(this);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(2);
  fDate->setCalendarPopup(true);
  fDate->setDisplayFormat("yyyy-MM-dd");
  auto* previous = new QToolButton(row);
  previous->setText("<");
  previous->setFixedSize(21, 21);
  auto* next = new QToolButton(row);
  next->setText(">");
  next->setFixedSize(21, 21);
  auto* menu = new QToolButton(row);
  menu->setText(QString::fromUtf8("\u2261"));
  menu->setFixedSize(21, 21);
  fHourBox->setMinimumWidth(64);
  fHourBox->setMaxVisibleItems(25);
  rowLayout->addWidget(fDate, 1);
  rowLayout->addWidget(previous);
  rowLayout->addWidget(fHourBox);
  rowLayout->addWidget(next);
  rowLayout->addWidget(menu);
  layout()->addWidget(row);
  CreatePlaylistView(Instance().GetFactory().CreatePlaylist(), {colNumber, colTitle, colArtist, colDuration});
  View()->SetPlaylistOptions({tpoDragSource, tpoSorting, tpoItemColorsBackground});
  fError->setWordWrap(true);
  fError->hide();
  layout()->addWidget(fError);
  // Both this action and the next go to the first playback control and do nothing when there is no
  // playout engine or it has no control.
  fActions->addAction(TranslatedText("Load into playlist"), this, [this] {
    IPlayoutEnginePtr engine;
    if (!TryGetPlayoutEngine(Instance(), engine) || engine->GetPlaybackControlCount() < 1) return;
    engine->GetPlaybackControl(0)->Copy(Playlist());
  });
  fActions->addAction(TranslatedText("Append to playlist"), this, [this] {
    IPlayoutEnginePtr engine;
    if (!TryGetPlayoutEngine(Instance(), engine) || engine->GetPlaybackControlCount() < 1) return;
    // Append is given a clone, so the list shown here is not the one handed over.
    engine->GetPlaybackControl(0)->Append(Playlist()->CloneList(), false);
  });
  fActions->addSeparator();
  fActions->addAction(TranslatedText("Copy to clipboard"), this, [this] { CopyListToClipboard(*Playlist(), Clipboard()); });
  connect(previous, &QToolButton::clicked, this, [this] { Previous(); });
  connect(next, &QToolButton::clicked, this, [this] { Next(); });
  connect(menu, &QToolButton::clicked, this, [this, menu] { fActions->popup(menu->mapToGlobal(QPoint(0, menu->height()))); });
  FillDatabaseBox();
  fHourBox->addItem(TranslatedText("Now"));
  // "Now" takes entry 0, so hour h is entry h + 1, a shift that the handler below and ShowTime
  // both rely on.
  for (int h = 0; h < 24; ++h) fHourBox->addItem(QString("%1:00").arg(h, 2, 10, QChar('0')));
  connect(fHourBox, &QComboBox::activated, this, [this](int iIndex) {
    if (fShowing) return;
    if (iIndex == 0) {
      ShowTime(Instance().FakeNow());
    } else {
      // Keeps the day and replaces the hour: entry 15 is 14:00, which adds 14/24 of a day.
      ShowTime(std::floor(fPlaylistSlot) + (iIndex - 1) / 24.0);
    }
  });
  connect(fDate, &QDateEdit::dateChanged, this, [this](const QDate& iDate) {
    // ShowTime sets the date itself, and without this flag that would start ShowTime again.
    if (fShowing) return;
    // Times are days since 30 December 1899, so 1 January 1900 is day 2. The fraction added in the
    // next step keeps the hour.
    const double day = static_cast<double>(QDate(1899, 12, 30).daysTo(iDate));
    ShowTime(day + (fPlaylistSlot - std::floor(fPlaylistSlot)));
  });
  connect(fDatabaseBox, &QComboBox::activated, this, [this](int) { Reload(); });
  // Saved hours arrive as the instance's network messages.
  if (auto adapter = Instance().GetService<IObserveAdapter>(); adapter && MessageQueue()) {
    MessageQueue()->BeginObserve(adapter);
    // Kept so that the destructor can end the observation; it stays empty when nothing was
    // observed.
    fInstanceObserved = adapter;
  }
  // Last, since it needs the filled boxes, the playlist and the error label.
  ShowTime(Instance().FakeNow());
}

TDatabasePlaylistBrowserForm::~TDatabasePlaylistBrowserForm() {
  DetachChildSignals();
  if (TMessageQueue* queue = MessageQueue(); queue && fInstanceObserved) queue->EndObserve(fInstanceObserved);
}

namespace {

// Station IDs are numbers: " 1" and "01" name station 1 as "1" does.
bool SameDBStation(const std::string& iA, const std::string& iB) {
  int32_t a = 0, b = 0;
  // If either ID is not a number, the trimmed texts are compared, and then case counts.
  if (TryStrToInt32(Trim(iA), a) && TryStrToInt32(Trim(iB), b)) return a == b;
  return Trim(iA) == Trim(iB);
}

}  // namespace

// Tells whether a message reports a save of exactly the hour shown: database, sub-playlist, slot
// and station all have to match. Missing or unreadable data gives false.
bool IsDBPlaylistChangeNotification(const TMessageRec& iMessage, const std::string& iDatabaseID, TDateTime iSlot,
                                    int iSubPlaylist, const std::string& iStation) {
  if (iMessage.MessageType != MSG_NETWORKMSG || iMessage.DataAt(0).AsString() != "DB_PLAYLIST_CHANGE") return false;
  auto storage = std::dynamic_pointer_cast<IPersistentStorage>(iMessage.ExtData);
  if (!storage || storage->GetType() != ptObject) return false;
  auto data = storage->AsObject();
  TDateTime slot = 0;
  if (!TryISO8601ToDateTime(data->FindString("Slot", ""), slot)) return false;
  // Another station's save of the hour is none of this station's business.
  const std::string station = data->FindString("Station", "");
  // An empty station on either side matches any station, so a message that names none still causes
  // a reload.
  if (!station.empty() && !iStation.empty() && !SameDBStation(station, iStation)) return false;
  // A missing sub-playlist reads as -1, which matches no entry of the box. The slots are compared
  // after rounding with a tolerance of half a second, because times held as fractions of a day are
  // not exact.
  return data->FindString("Database", "") == iDatabaseID &&
         static_cast<int>(data->FindNumber("SubPlaylist", -1)) == iSubPlaylist &&
         std::abs(RoundToHour(slot) - RoundToHour(iSlot)) < 0.5 / 86400;
}

// Reloads when the hour on show was saved elsewhere. Network messages end here whether they match
// or not, and a database that is not a TBaseDBConnection is not followed this way.
void TDatabasePlaylistBrowserForm::DoProcessMessage(const TMessageRec& iMessage) {
  if (iMessage.MessageType == MSG_NETWORKMSG) {
    const int entry = fDatabaseBox->currentIndex();
    if (entry < 0 || entry >= static_cast<int>(fEntries.size())) return;
    const TEntry& shown = fEntries[static_cast<size_t>(entry)];
    // The hour shown is the database's default station's: another station's save leaves it alone.
    if (auto connection = std::dynamic_pointer_cast<TBaseDBConnection>(shown.Database);
        connection && IsDBPlaylistChangeNotification(iMessage, connection->GetDatabaseID(), fPlaylistSlot,
                                                     shown.SubPlaylist, connection->GetDefaultStation()))
      Reload();
    return;
  }
  TBasePlaylistBrowserForm::DoProcessMessage(iMessage);
}

// Fills the box and fEntries in step, so that row i of the box is always fEntries[i]; other
// methods index by this. A database with one sub-playlist appears under its own caption, one with
// several gets a row for each, and one that names none gets no row.
void TDatabasePlaylistBrowserForm::FillDatabaseBox() {
  IDatabaseListPtr list = Instance().GetDatabases();
  const int count = list ? list->GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    IDatabasePtr database = list->GetItem(i);
    if (!database->GetEnabled()) continue;
    std::vector<std::string> names;
    if (auto base = std::dynamic_pointer_cast<TBaseDatabase>(database))
      for (const auto& [name, length] : base->GetSubPlaylists()) names.push_back(name);
    if (names.size() == 1) {
      fDatabaseBox->addItem(QString::fromStdString(database->GetCaption()));
      fEntries.push_back({database, 0});
    } else {
      for (size_t j = 0; j < names.size(); ++j) {
        // With a single database in the list the sub-playlist's name is enough; with two or more
        // the database's caption goes in front, as in "Main - Jingles".
        const std::string caption = count < 2 ? names[j] : database->GetCaption() + " - " + names[j];
        fDatabaseBox->addItem(QString::fromStdString(caption));
        fEntries.push_back({database, static_cast<int>(j)});
      }
    }
  }
  if (!fEntries.empty()) fDatabaseBox->setCurrentIndex(0);
  fDatabaseBox->setVisible(fEntries.size() > 1);
}

// Sets the date and hour boxes to the slot and loads its playlist from the chosen database. The
// slot is stored first, as the handlers of both boxes work out the next time from it.
void TDatabasePlaylistBrowserForm::ShowTime(TDateTime iTime) {
  fPlaylistSlot = RoundToHour(iTime);
  fShowing = true;
  // The small addition catches a midnight stored a hair below the whole number, which floor would
  // otherwise put on the day before.
  fDate->setDate(QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(fPlaylistSlot + 1e-9))));
  // For 45000.5 this gives 12, so entry 13, 12:00, is chosen. The remainder turns a rounded 24
  // into 0.
  const int hour = static_cast<int>(std::lround((fPlaylistSlot - std::floor(fPlaylistSlot + 1e-9)) * 24)) % 24;
  fHourBox->setCurrentIndex(hour + 1);
  fShowing = false;
  const int entry = fDatabaseBox->currentIndex();
  try {
    if (entry >= 0 && entry < static_cast<int>(fEntries.size())) {
      IPlaylistPtr hourList = fEntries[static_cast<size_t>(entry)].Database->GetPlaylist(
          fPlaylistSlot, fEntries[static_cast<size_t>(entry)].SubPlaylist);
      if (hourList)
        Playlist()->Assign(hourList);
      else
        Playlist()->Clear();
    } else {
      Playlist()->Clear();
    }
    fError->hide();
  } catch (const std::exception& e) {
    // The items of the hour shown before must not remain under the error text.
    Playlist()->Clear();
    fError->setText(QString::fromStdString(TranslateFmt("Error: %s", {e.what()})));
    fError->show();
  }
}

// ---------------------------------------------------------------- database search

TDatabaseSearchBrowserForm::TDatabaseSearchBrowserForm(QWidget* iOwner, IInstanceData& iInstance,
                                                       const TBrowserCreateParams& iParams)
    : TBasePlaylistBrowserForm(iOwner, iInstance, iParams),
      fRequest(new QComboBox(this)),
      fSearch(new QPushButton(TranslatedText("Go"), this)),
      fDatabaseBox(new QComboBox(this)),
      fFieldsMenu(new QMenu(this)) {
  auto* group = new QGroupBox(TranslatedText("Search"), this);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->setContentsMargins(4, 4, 4, 4);
  auto* line = new QHBoxLayout;
  fRequest->setEditable(true);
  fRequest->setMaxVisibleItems(16);
  // Qt would otherwise add typed terms to the box; the entries come from RefreshDropDown alone.
  fRequest->setInsertPolicy(QComboBox::NoInsert);
  fSearch->setMinimumWidth(57);
  line->addWidget(fRequest, 1);
  line->addWidget(fSearch);
  groupLayout->addLayout(line);
  fDatabaseBox->setMaxVisibleItems(32);
  groupLayout->addWidget(fDatabaseBox);
  layout()->addWidget(group);
  CreatePlaylistView(Instance().GetFactory().CreatePlaylist(), {colTitle, colArtist, colDuration});
  View()->SetPlaylistOptions({tpoDragSource, tpoSorting, tpoItemColorsBackground});
  View()->setColumnWidth(colNumber, 30);

  fDatabaseBox->addItem(TranslatedText("(All databases)"));
  // Disabled databases are listed too, so entry i + 1 is always database i of the list, as
  // StartSearch expects.
  if (IDatabaseListPtr list = Instance().GetDatabases())
    for (int i = 0; i < list->GetCount(); ++i)
      fDatabaseBox->addItem(QString::fromStdString(list->GetItem(i)->GetCaption()));
  fDatabaseBox->setCurrentIndex(0);
  fDatabaseBox->setVisible(fDatabaseBox->count() > 1);

  IConfigurationPtr config = Instance().GetConfig();
  TDatabaseSearchFields fields = TEnumSet<TDatabaseSearchFields>::FromIntegerSet(1983);
  if (config) {
    fMinChars = config->ReadInteger("gui", "DatabaseSearch", "MinChars", 0);
    fLimit = config->ReadInteger("gui", "DatabaseSearch", "Limit", 0);
    fields = TEnumSet<TDatabaseSearchFields>::FromConfig(config, "preferences", "DatabaseSearch", fields);
    // The first missing or empty entry ends the list, so Item0, Item1 and Item3 would give two
    // terms.
    for (int i = 0;; ++i) {
      const std::string term = config->ReadString("gui", "SearchTerms", "Item" + std::to_string(i), "");
      if (term.empty()) break;
      fSearchTerms.push_back(term);
    }
    // With the history off, fHistory starts empty, and SaveSettings then also clears what was
    // stored earlier.
    fKeepHistory = Options().Contains(boSearchHistory);
    if (fKeepHistory)
      for (int i = 0;; ++i) {
        const std::string term = config->ReadString("preferences", "SearchHistory", "Item" + std::to_string(i), "");
        if (term.empty()) break;
        fHistory.push_back(term);
      }
  }
  FillSearchFieldMenu(*fFieldsMenu, fields.Ordinals(), true, [](int) {});
  fRequest->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fRequest, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& iPos) { fFieldsMenu->popup(fRequest->mapToGlobal(iPos)); });
  // The box completes from its entries only when the history is kept and autocompletion is on.
  if (!(Options().Contains(boSearchAutoComplete) && fKeepHistory)) fRequest->setCompleter(nullptr);
  RefreshDropDown();
  // Lets eventFilter see Escape before the line edit does.
  fRequest->lineEdit()->installEventFilter(this);
  connect(fRequest->lineEdit(), &QLineEdit::returnPressed, this, [this] { StartSearch(); });
  // Choosing a term from the list searches for it.
  connect(fRequest, &QComboBox::activated, this, [this](int) {
    if (!fIsActive) StartSearch();
  });
  connect(fSearch, &QPushButton::clicked, this, [this] {
    if (fIsActive)
      CancelSearch();
    else
      StartSearch();
  });
}

TDatabaseSearchBrowserForm::~TDatabaseSearchBrowserForm() {
  DetachChildSignals();
  // The handlers go before the settings are saved; saving reads the field menu, which as a child
  // widget still exists here.
  ReleaseHandlers();
  SaveSettings();
}

void TDatabaseSearchBrowserForm::SaveSettings() {
  IConfigurationPtr config = Instance().GetConfig();
  if (!config) return;
  try {
    // Erased first, since a shorter list would leave old entries behind: after five terms and now
    // three, Item3 and Item4 would be read back.
    config->EraseSection("preferences", "SearchHistory");
    for (size_t i = 0; i < fHistory.size(); ++i)
      config->WriteString("preferences", "SearchHistory", "Item" + std::to_string(i), fHistory[i]);
    const TOrdinalSet selected = GetSearchFieldMenuSelection(*fFieldsMenu, 0);
    TEnumSet<TDatabaseSearchFields>::ToConfig(config, "preferences", "DatabaseSearch",
                                              TDatabaseSearchFields::FromOrdinals(selected));
  } catch (const std::exception& e) {
    if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcError, e.what());
  }
}

TDatabaseSearchOptions TDatabaseSearchBrowserForm::SearchOptions() const {
  TDatabaseSearchOptions options;
  options.Term = fRequest->currentText().toStdString();
  options.Fields = TDatabaseSearchFields::FromOrdinals(GetSearchFieldMenuSelection(*fFieldsMenu, 0));
  options.Limit = fLimit;
  return options;
}

// Lists the predefined terms in their given order, then the history sorted by text. The sorting is
// done on a copy, because the order of fHistory is the age of its terms. The variables are
// expanded anew each time, and the result stays in fExpandedSearchTerms for StartSearch to compare
// with.
std::vector<std::string> TDatabaseSearchBrowserForm::DropDownEntries() {
  fExpandedSearchTerms.clear();
  for (const auto& term : fSearchTerms) fExpandedSearchTerms.push_back(ExpandVariables(Instance(), term));
  std::vector<std::string> entries = fExpandedSearchTerms;
  std::vector<std::string> history = fHistory;
  std::sort(history.begin(), history.end());
  entries.insert(entries.end(), history.begin(), history.end());
  return entries;
}

// Checks the term, notes it in the history and asks each chosen, connected database to search into
// the one playlist of this browser. Handlers that come back are kept and observed, as their
// activity decides whether the search is still running.
void TDatabaseSearchBrowserForm::StartSearch() {
  const TDatabaseSearchOptions options = SearchOptions();
  if (static_cast<int>(options.Term.size()) < fMinChars) {
    ShowBrowserMessage(GetCaption(), TranslateFmt("Please enter at least %d characters.", {std::to_string(fMinChars)}),
                mbiInformation);
    return;
  }
  if (fKeepHistory) {
    DropDownEntries();  // expands the predefined terms
    const bool known =
        std::find(fExpandedSearchTerms.begin(), fExpandedSearchTerms.end(), options.Term) != fExpandedSearchTerms.end() ||
        std::find(fHistory.begin(), fHistory.end(), options.Term) != fHistory.end();
    if (!known && !options.Term.empty()) {
      while (fHistory.size() > 20) fHistory.erase(fHistory.begin());
      // New terms go to the end, so the ones removed from the front are the oldest. A known term
      // is not moved.
      fHistory.push_back(options.Term);
    }
  }
  // The earlier handlers were given the same playlist, so they are let go before it is emptied.
  ReleaseHandlers();
  Playlist()->Clear();
  IDatabaseListPtr list = Instance().GetDatabases();
  const int chosen = fDatabaseBox->currentIndex();
  for (int i = 0; list && i < list->GetCount(); ++i) {
    // Entry 0 means all databases; entry 3 lets only database 2 of the list through.
    if (chosen > 0 && chosen - 1 != i) continue;
    IDatabasePtr database = list->GetItem(i);
    if (!TDatabaseTreeModel::IsConnected(database)) continue;
    try {
      IDatabaseSearchHandlerPtr handler = database->SearchItems(options, Playlist());
      if (!handler) continue;
      if (TMessageQueue* queue = MessageQueue()) queue->BeginObserve(handler);
      fSearchHandlers.push_back(handler);
    } catch (const std::exception& e) {
      // An error in one database is shown, and the loop goes on with the next.
      ShowBrowserMessage(GetCaption(), TranslateFmt("Error searching %s: %s", {database->GetCaption(), e.what()}), mbiError);
    }
  }
  // Needed even without a message: a search may already be over, or no database may have returned
  // a handler.
  UpdateState();
  RefreshDropDown();
  fRequest->lineEdit()->selectAll();
}

// Refilling wipes the text in the box, so it is saved and put back. Signals are blocked meanwhile,
// so that listeners of the box do not take the refill for a choice of the user. The index is set
// to -1 before the text, because choosing no entry clears the text as well.
void TDatabaseSearchBrowserForm::RefreshDropDown() {
  const QString text = fRequest->currentText();
  fRequest->blockSignals(true);
  fRequest->clear();
  for (const auto& entry : DropDownEntries()) fRequest->addItem(QString::fromStdString(entry));
  fRequest->setCurrentIndex(-1);
  fRequest->setEditText(text);
  fRequest->blockSignals(false);
}

// Ends the observation of each handler before the references are dropped; afterwards messages from
// them no longer match in DoProcessMessage.
void TDatabaseSearchBrowserForm::ReleaseHandlers() {
  if (TMessageQueue* queue = MessageQueue())
    for (const auto& handler : fSearchHandlers) queue->EndObserve(handler);
  fSearchHandlers.clear();
}

// With no handlers left, UpdateState finds the search inactive. Items found so far stay in the
// list.
void TDatabaseSearchBrowserForm::CancelSearch() {
  ReleaseHandlers();
  UpdateState();
}

void TDatabaseSearchBrowserForm::UpdateState() {
  bool active = false;
  for (const auto& handler : fSearchHandlers)
    if (handler->IsActive()) active = true;
  // Handlers can report often; returning when nothing changed keeps the focus from being pulled to
  // the box each time.
  if (active == fIsActive) return;
  fIsActive = active;
  fSearch->setText(TranslatedText(active ? "Stop" : "Go"));
  fRequest->setEnabled(!active);
  fDatabaseBox->setEnabled(!active);
  // Follows the enabling above, because a disabled widget cannot take the focus.
  if (!active) fRequest->setFocus();
}

// A message from one of the current handlers only updates the buttons and stops here; everything
// else goes to the base class.
void TDatabaseSearchBrowserForm::DoProcessMessage(const TMessageRec& iMessage) {
  for (const auto& handler : fSearchHandlers)
    if (handler->GetObjectID() == iMessage.Sender) {
      UpdateState();
      return;
    }
  TBasePlaylistBrowserForm::DoProcessMessage(iMessage);
}

bool TDatabaseSearchBrowserForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fRequest->lineEdit() && iEvent->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(iEvent)->key() == Qt::Key_Escape) {
    CancelSearch();
    // Escape is used up here, so neither the line edit nor a parent window acts on it.
    return true;
  }
  return TBasePlaylistBrowserForm::eventFilter(iWatched, iEvent);
}

}  // namespace skarvel

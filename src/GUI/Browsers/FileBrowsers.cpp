/*
 * These browsers offer audio from outside the playlists: the recycle bin, one playlist file, the
 * files of one folder, and a folder tree. The first two fill a playlist view; the folder browsers
 * show plain paths and create items only when a selection is requested or inserted. Both folder
 * browsers share a base class that turns SelectedFiles into items, either while the caller waits
 * (GetSelection) or through a worker run that hands them to OnInsert (InsertSelection). The file
 * or folder comes from the creation parameters, or from the saved XML when there is one, and is
 * written back under the same attribute name.
 */
#include "GUI/Browsers/FileBrowsers.h"

#include <QDrag>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLayout>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <filesystem>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WorkerProgress.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/RecycleBin.h"

namespace fs = std::filesystem;

namespace skarvel {

// ---------------------------------------------------------------- recycle bin

TRecycleBinBrowserForm::TRecycleBinBrowserForm(QWidget* iOwner, IInstanceData& iInstance,
                                               const TBrowserCreateParams& iParams)
    : TBasePlaylistBrowserForm(iOwner, iInstance, iParams) {
  IPlaylistPtr bin = iInstance.GetRecycleBin();
  if (!bin) bin = NewPlaylist();  // an instance without one shows an empty list
  CreatePlaylistView(bin, {colTime, colTitle});
  View()->SetPlaylistOptions({tpoDragSource, tpoSorting, tpoItemColorsBackground});
  // When each item started playing, from the bin's record of it.
  std::weak_ptr<IPlaylist> weak = bin;
  // The callback holds the list weakly, so storing it in the view's model does not by itself keep
  // the bin alive. A list that is gone and an item without metadata both give -2.
  View()->Model().OnGetTimeValue = [weak](const IPlaylistItemPtr& iItem) -> TDateTime {
    IPlaylistPtr list = weak.lock();
    if (!list) return -2;
    IPlaylistItemMetadataPtr metadata = list->GetMetadataOfItem(iItem);
    return metadata ? metadata->GetStartTime(sttStarted) : -2;
  };
}

// ---------------------------------------------------------------- playlist file

bool TPlaylistFileBrowserForm::AskInteractive(IInstanceData& iInstance, TBrowserCreateParams& ioParams) {
  // Sets only the file name, and only the first one if the dialog returns several. On false
  // ioParams is left as it was.
  TFileDialogRequest request;
  request.Title = Translate("Open");
  request.Filter = GetPlaylistImportFilter(iInstance);
  request.Folder = GetDefaultDirectory(iInstance.GetConfig(), ddAddPlaylistBrowser, "");
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return false;
  ioParams.Filename = answer.Files.front();
  return true;
}

TPlaylistFileBrowserForm::TPlaylistFileBrowserForm(QWidget* iOwner, IInstanceData& iInstance,
                                                   const TBrowserCreateParams& iParams)
    : TBasePlaylistBrowserForm(iOwner, iInstance, iParams), fFilename(iParams.Filename) {
  // Saved XML wins over the file name in the parameters. The name and the view must both be in
  // place before Reload, which reads the one and fills the playlist of the other.
  if (iParams.XML) fFilename = iParams.XML->GetAttribute("Filename");
  CreatePlaylistView(NewPlaylist(), {colNumber, colTitle, colArtist, colDuration});
  Reload();
}

// Reads into a temporary playlist and assigns it to the shown one at the end. Both handlers fall
// through to that assignment, so after a failed read the view shows whatever the temporary list
// holds by then, not the previous content. Without a file name the shown list stays untouched.
void TPlaylistFileBrowserForm::Reload() {
  if (fFilename.empty()) return;
  IPlaylistPtr loaded = Instance().GetFactory().CreateTemporaryPlaylist();
  try {
    loaded->LoadFromFile(fFilename);
  } catch (const EDamagedPlaylistFile& e) {
    ShowPlaylistFileDamage(e.Damages);  // the list shows what could be read
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  Playlist()->Assign(loaded);
}

void TPlaylistFileBrowserForm::WriteXMLAttributes(const ISXMLNodePtr& iXML) {
  TBasePlaylistBrowserForm::WriteXMLAttributes(iXML);
  // The constructor reads this attribute back, so the two names have to match.
  iXML->SetAttribute("Filename", fFilename);
}

// ---------------------------------------------------------------- folder list

bool IsBrowsableFile(IInstanceData& iInstance, const std::string& iPath) {
  // An exception while a file is being classified counts as "not browsable", so one odd file does
  // not end the listing of a whole folder.
  try {
    IFactory& factory = iInstance.GetFactory();
    return factory.IsAudioFile(iPath) || factory.IsPlaylistFile(iPath);
  } catch (const std::exception&) {
    return false;
  }
}

TDirectoryListModel::TDirectoryListModel(IInstanceData& iInstance, QObject* iParent)
    : QAbstractTableModel(iParent), fInstance(iInstance) {}

void TDirectoryListModel::SetDirectory(const std::string& iDirectory) {
  fDirectory = iDirectory;
  Refresh(true);
}

// The error code keeps a folder that cannot be opened from throwing; the list is then empty. Files
// are gathered before the reset begins, so views are told of the change only once the new list is
// ready. With iClearDurations false, durations already known survive and only files without one
// are read. The final sort applies the last chosen column and order to the new files.
void TDirectoryListModel::Refresh(bool iClearDurations) {
  std::vector<std::string> files;
  std::error_code error;
  if (!fDirectory.empty())
    for (const auto& entry : fs::directory_iterator(fDirectory, error))
      if (entry.is_regular_file(error) && IsBrowsableFile(fInstance, entry.path().string()))
        files.push_back(entry.path().string());
  beginResetModel();
  fFiles = std::move(files);
  if (iClearDurations) fDurations.clear();
  endResetModel();
  sort(fSortColumn, fSortOrder);
}

// Reads a file's duration on first request and remembers it by path. A file that gives no item or
// throws is remembered as 0, so it is not opened at every repaint. The tasks start from the
// factory defaults, leave out the cue, normalize and loudness work, and add the duration in case
// the defaults lack it.
double TDirectoryListModel::DurationOf(const std::string& iPath) const {
  auto found = fDurations.find(iPath);
  if (found != fDurations.end()) return found->second;
  double duration = 0;
  try {
    TFileImportTasks tasks = GetFactoryDefaultImportTasks(fInstance);
    tasks.Exclude(fitAutoCue);
    tasks.Exclude(fitNormalize);
    tasks.Exclude(fitLoudness);
    tasks.Include(fitDuration);
    if (IPlaylistItemPtr item = CreateImportedFileItem(fInstance, iPath, tasks)) duration = item->GetDuration();
  } catch (const std::exception&) {
    duration = 0;  // shown empty, not tried again until a reload
  }
  ++fDurationsRead;
  fDurations[iPath] = duration;
  return duration;
}

int TDirectoryListModel::rowCount(const QModelIndex& iParent) const {
  // The table is flat: a valid parent is a file, and files have no children.
  return iParent.isValid() ? 0 : static_cast<int>(fFiles.size());
}

int TDirectoryListModel::columnCount(const QModelIndex& iParent) const { return iParent.isValid() ? 0 : 2; }

QVariant TDirectoryListModel::data(const QModelIndex& iIndex, int iRole) const {
  if (!iIndex.isValid() || iIndex.row() >= static_cast<int>(fFiles.size())) return {};
  const std::string& path = fFiles[static_cast<size_t>(iIndex.row())];
  if (iRole == Qt::DisplayRole) {
    if (iIndex.column() == 0) return QString::fromStdString(fs::path(path).filename().string());
    // The first display of this cell may open the file; later ones use the remembered value. A
    // duration of 0 shows as an empty cell.
    const double duration = DurationOf(path);
    return duration > 0 ? QString::fromStdString(FormatTimeValue("hh:n!n:ss", true, duration)) : QString();
  }
  if (iRole == Qt::TextAlignmentRole && iIndex.column() == 1)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (iRole == Qt::ToolTipRole) return QString::fromStdString(path);
  return {};
}

QVariant TDirectoryListModel::headerData(int iSection, Qt::Orientation iOrientation, int iRole) const {
  if (iOrientation != Qt::Horizontal || iRole != Qt::DisplayRole) return {};
  return QString::fromStdString(Translate(iSection == 0 ? "Name" : "Duration"));
}

Qt::ItemFlags TDirectoryListModel::flags(const QModelIndex& iIndex) const {
  // Only real rows can be dragged; the empty area, an invalid index, gets no drag flag.
  return QAbstractTableModel::flags(iIndex) | (iIndex.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QStringList TDirectoryListModel::mimeTypes() const { return {"text/uri-list"}; }

// A selected row can arrive once per column, so rows are made unique, then sorted into display
// order. Indexes (2,0), (2,1), (0,0) give rows 2 and 0, and the URLs of rows 0 and 2. The caller
// owns the returned object.
QMimeData* TDirectoryListModel::mimeData(const QModelIndexList& iIndexes) const {
  QList<QUrl> urls;
  std::vector<int> rows;
  for (const QModelIndex& index : iIndexes)
    if (index.isValid() && std::find(rows.begin(), rows.end(), index.row()) == rows.end()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  for (int row : rows) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(PathAt(row))));
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

// Remembers column and order, because Refresh sorts new files by them. Column 1 compares
// durations, which reads each compared file whose duration is not known yet; other columns compare
// file names without their folder, in natural order.
void TDirectoryListModel::sort(int iColumn, Qt::SortOrder iOrder) {
  fSortColumn = iColumn;
  fSortOrder = iOrder;
  emit layoutAboutToBeChanged();
  auto less = [&](const std::string& a, const std::string& b) {
    if (iColumn == 1) return DurationOf(a) < DurationOf(b);
    return CompareTextNatural(fs::path(a).filename().string(), fs::path(b).filename().string()) < 0;
  };
  std::stable_sort(fFiles.begin(), fFiles.end(), [&](const std::string& a, const std::string& b) {
    // Descending swaps the arguments instead of negating the result, which keeps the comparison
    // strict and leaves equal files in their previous order. A=3, B=3, C=5 becomes C, A, B.
    return iOrder == Qt::AscendingOrder ? less(a, b) : less(b, a);
  });
  emit layoutChanged();
}

TBaseDirectoryBrowserForm::TBaseDirectoryBrowserForm(QWidget* iOwner, IInstanceData& iInstance,
                                                     const TBrowserCreateParams& iParams)
    : TBaseVTBrowserForm(iOwner, iInstance, iParams), fDirectory(iParams.Directory) {
  // Set here in the base, so that the constructors of both folder browsers can already use
  // fDirectory.
  if (iParams.XML) fDirectory = iParams.XML->GetAttribute("Directory");
}

bool TBaseDirectoryBrowserForm::AskInteractive(IInstanceData& iInstance, TBrowserCreateParams& ioParams) {
  const std::string folder =
      RunFolderDialog(Translate("Add Folder"), GetDefaultDirectory(iInstance.GetConfig(), ddAddDirectoryBrowser, ""));
  // An empty answer means no folder was chosen; ioParams then stays unchanged.
  if (folder.empty()) return false;
  ioParams.Directory = folder;
  return true;
}

std::string TBaseDirectoryBrowserForm::GetCaption() {
  if (!GetCustomCaption().empty()) return GetCustomCaption();
  return fDirectory;
}

void TBaseDirectoryBrowserForm::WriteXMLAttributes(const ISXMLNodePtr& iXML) {
  TBaseVTBrowserForm::WriteXMLAttributes(iXML);
  iXML->SetAttribute("Directory", fDirectory);
}

// Builds the items before returning, so the caller waits for the files to be read. No selected
// files and a stopped read both give an empty playlist, not null; exceptions other than EAbort
// reach the caller.
IPlaylistPtr TBaseDirectoryBrowserForm::GetSelection() {
  IStringsPtr files = TStringsAdapter::Create();
  for (const auto& file : SelectedFiles()) files->Add(file);
  if (files->GetCount() == 0) return NewPlaylist();
  // Reading many files takes a while: the presenter sees which, and may stop (nothing is handed out then).
  try {
    auto progress = CreateProgressFormIndicator(Instance(), this, Translate("Insert Files"));
    std::vector<TPlaylistFileDamage> damages;
    IPlaylistPtr selection =
        CreatePlaylistFromFiles(Instance(), files, GetFactoryDefaultImportTasks(Instance()), progress, &damages);
    ShowPlaylistFileDamage(damages);
    return selection;
  } catch (const EAbort&) {
    return NewPlaylist();
  }
}

// Takes the selected paths now, then reads them in the worker run, so a later change of the
// selection does not affect what is inserted. Without a receiver or without files no run starts.
void TBaseDirectoryBrowserForm::InsertSelection(TInsertPosition iPosition) {
  if (!OnInsert) return;
  IStringsPtr files = TStringsAdapter::Create();
  for (const auto& file : SelectedFiles()) files->Add(file);
  if (files->GetCount() == 0) return;
  // Work writes the result and Done reads it. Both lambdas share ownership of these holders, so
  // they remain valid after this method returns.
  auto items = std::make_shared<IPlaylistPtr>();
  auto damages = std::make_shared<std::vector<TPlaylistFileDamage>>();
  // ReadFiles, when set, replaces the standard reader. It receives no damage list, so damages
  // stays empty in that case.
  TFileReader read = ReadFiles;
  if (!read) {
    IInstanceData* instance = &Instance();
    // The import tasks are determined here, before the run, and copied into the reader. It
    // captures the instance and not the form, so the reading itself does not touch the widget.
    read = [instance, damages, tasks = GetFactoryDefaultImportTasks(Instance())](
               const IStringsPtr& iFiles, const IProgressIndicatorPtr& iProgress) {
      return CreatePlaylistFromFiles(*instance, iFiles, tasks, iProgress, damages.get());
    };
  }
  TWorkerProgressRun run;
  run.Title = Translate("Insert Files");
  run.ThreadName = "Insert Files";
  run.Work = [read, files, items](const IProgressIndicatorPtr& iProgress) { *items = read(files, iProgress); };
  run.Done = [this, items, damages, iPosition](const TWorkerOutcome& iOutcome) {
    // A stopped run ends without a message and without inserting, even if some files were already
    // read.
    if (iOutcome.Aborted) return;
    if (!iOutcome.Error.empty()) {
      ShowError(iOutcome.Error);
      return;
    }
    // What damaged playlist files lost is told; what could be read goes in.
    ShowPlaylistFileDamage(*damages);
    // OnInsert is tested again because it may have been cleared since the run began. A null or
    // empty result is not passed on.
    if (OnInsert && *items && (*items)->GetCount() > 0) OnInsert(this, *items, iPosition);
  };
  RunWithProgress(Instance(), this, std::move(run));
}

namespace {
// A view whose rows leave as copies only.
template <class V>
class TCopyDragView : public V {
public:
  using V::V;

protected:
  // Ignores the actions the view would allow and offers only a copy, so no drop target can
  // negotiate a move of the files. The model is reached through "this" because V is a template
  // parameter. QDrag takes ownership of the MIME data.
  void startDrag(Qt::DropActions) override {
    const QModelIndexList rows = SelectedRowIndexes(*this);
    if (rows.isEmpty()) return;
    QMimeData* data = this->model()->mimeData(rows);
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
  }
};
}  // namespace

TDirectoryBrowserForm::TDirectoryBrowserForm(QWidget* iOwner, IInstanceData& iInstance,
                                             const TBrowserCreateParams& iParams)
    : TBaseDirectoryBrowserForm(iOwner, iInstance, iParams), fModel(new TDirectoryListModel(iInstance, this)) {
  auto* tree = new TCopyDragView<QTreeView>(this);
  tree->setRootIsDecorated(false);
  tree->setIndentation(0);
  tree->setUniformRowHeights(true);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setDragEnabled(true);
  tree->setDragDropMode(QAbstractItemView::DragOnly);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->setModel(fModel);
  // Sorting is set up while the model is still empty, so no file is compared yet. SetDirectory
  // below fills the list and sorts it by the column and order chosen here.
  tree->setSortingEnabled(true);
  tree->header()->setSortIndicatorShown(true);
  tree->header()->setSortIndicator(0, Qt::AscendingOrder);
  tree->header()->setStretchLastSection(false);
  tree->header()->resizeSection(0, 240);
  tree->header()->resizeSection(1, 64);
  // While hidden, the duration column is not painted, so showing the list does not open each file
  // for it.
  tree->setColumnHidden(1, !Options().Contains(boFileDuration));
  layout()->addWidget(tree);
  connect(tree, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& iIndex) {
    if (iIndex.isValid()) InsertSelection(ipAuto);
  });
  fModel->SetDirectory(fDirectory);
  // The watcher reports files added to or removed from the folder. Refresh(false) then keeps the
  // known durations, so a new file does not cause all the others to be read again.
  if (Options().Contains(boDirectoryAutoUpdate) && !fDirectory.empty()) {
    fWatcher.addPath(QString::fromStdString(fDirectory));
    connect(&fWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { fModel->Refresh(false); });
  }
  SetTree(tree, 0);
}

// Also forgets durations, so files whose duration could not be read get another try.
void TDirectoryBrowserForm::Reload() { fModel->Refresh(true); }

std::vector<std::string> TDirectoryBrowserForm::SelectedFiles() const {
  std::vector<std::string> files;
  for (const QModelIndex& index : SelectedRowIndexes(*Tree())) files.push_back(fModel->PathAt(index.row()));
  return files;
}

// ---------------------------------------------------------------- folder tree

bool TBrowsableFilesFilter::filterAcceptsRow(int iRow, const QModelIndex& iParent) const {
  // The cast relies on the source model being the QFileSystemModel that the tree form sets.
  // Folders are accepted without looking inside, because a rejected folder would hide everything
  // below it.
  auto* files = static_cast<QFileSystemModel*>(sourceModel());
  const QModelIndex index = files->index(iRow, 0, iParent);
  if (files->isDir(index)) return true;
  return IsBrowsableFile(fInstance, files->filePath(index).toStdString());
}

TDirectoryTreeBrowserForm::TDirectoryTreeBrowserForm(QWidget* iOwner, IInstanceData& iInstance,
                                                     const TBrowserCreateParams& iParams)
    : TBaseDirectoryBrowserForm(iOwner, iInstance, iParams),
      fFiles(new QFileSystemModel(this)),
      fFilter(new TBrowsableFilesFilter(iInstance, this)) {
  fFiles->setReadOnly(Options().Contains(boDirectoryReadOnly));
  fFiles->setFilter(QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot);
  fFilter->setSourceModel(fFiles);
  auto* tree = new TCopyDragView<QTreeView>(this);
  tree->setModel(fFilter);
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree->setDragEnabled(true);
  // Read-only, files only leave as copies; else a file or folder is renamed
  // in place (F2, or a click on the selected one; a double click inserts) and
  // files dropped on a folder go into it.
  if (Options().Contains(boDirectoryReadOnly)) {
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setDragDropMode(QAbstractItemView::DragOnly);
  } else {
    tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    tree->setDragDropMode(QAbstractItemView::DragDrop);
    tree->setDefaultDropAction(Qt::CopyAction);
  }
  tree->setHeaderHidden(true);
  // Column 0 holds the name; size, type and date are hidden.
  for (int c = 1; c < fFiles->columnCount(); ++c) tree->setColumnHidden(c, true);
  layout()->addWidget(tree);
  // The root path starts the reading of the folder, which QFileSystemModel does in the background.
  // The root index set next can therefore still change, which the handler below corrects.
  fFiles->setRootPath(QString::fromStdString(fDirectory));
  tree->setRootIndex(RootIndex());
  // The root's place in the filter is known once the folders above it are read.
  connect(fFiles, &QFileSystemModel::directoryLoaded, this, [this] {
    if (Tree() && Tree()->rootIndex() != RootIndex()) Tree()->setRootIndex(RootIndex());
  });
  connect(tree, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& iIndex) {
    // The view's index belongs to the filter and must be mapped before the file model can use it.
    // A double click on a folder inserts nothing and is left to the tree, which opens or closes
    // it.
    if (iIndex.isValid() && !fFiles->isDir(fFilter->mapToSource(iIndex))) InsertSelection(ipAuto);
  });
  SetTree(tree);
}

std::string TDirectoryTreeBrowserForm::GetHintCaption() { return TranslateFmt("%s (Tree)", {GetCaption()}); }

void TDirectoryTreeBrowserForm::Reload() {
  // Setting the path it already has does nothing in QFileSystemModel, so the root is moved away
  // first. The view's root index is then set again from the new root.
  fFiles->setRootPath(QString());
  fFiles->setRootPath(QString::fromStdString(fDirectory));
  Tree()->setRootIndex(RootIndex());
}

// The view works with indexes of the filter, so the file model's index is translated before it is
// used as root.
QModelIndex TDirectoryTreeBrowserForm::RootIndex() const {
  return fFilter->mapFromSource(fFiles->index(QString::fromStdString(fDirectory)));
}

QModelIndex TDirectoryTreeBrowserForm::IndexOfPath(const std::string& iPath) const {
  return fFilter->mapFromSource(fFiles->index(QString::fromStdString(iPath)));
}

// Selected folders are skipped, not expanded into their files. The result is sorted by full path,
// byte by byte, and not in tree order: a.mp3, b.mp3 and B.mp3 of one folder come out as B.mp3,
// a.mp3, b.mp3.
std::vector<std::string> TDirectoryTreeBrowserForm::SelectedFiles() const {
  std::vector<std::string> files;
  for (const QModelIndex& index : SelectedRowIndexes(*Tree())) {
    const QModelIndex source = fFilter->mapToSource(index);
    if (!fFiles->isDir(source)) files.push_back(fFiles->filePath(source).toStdString());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace skarvel

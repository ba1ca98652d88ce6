/*
 * Turns drags, drops and pastes into playlist items, and lists into drag data. The static
 * functions read and write QMimeData: local file names, a list's XML, and marks by which a later
 * drop recognises the process, source object and lists a drag came from. Files are inserted at
 * once, or read by a worker whose result goes in when it returns. The handler filters one widget's
 * drag events: entering loads the items into a list it keeps, each move asks the owner about that
 * list, and a drop asks again, imports files anew, hands the list over and empties it.
 */
#include "GUI/Playlist/PlaylistDropTarget.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QWidget>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <filesystem>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WorkerProgress.h"
#include "Playlist/ItemSourceServices.h"

namespace skarvel {

namespace {

// The one format every playlist travels under ("Skarvel Playlist").
std::string PlaylistFormatName() { return std::string(PRODUCT_NAME) + " Playlist"; }

// Writing and reading both take the type from here, so a list put into a drag is found again under
// the same name.
QString PlaylistMimeType() { return QString::fromStdString(ClipboardMimeType(PlaylistFormatName())); }

// The drag's source, known only to the process that started it.
const QString DRAG_SOURCE_MIME_TYPE = QStringLiteral("application/x-skarvel-drag-source");

}  // namespace

// Accepts() calls this too, so every test of a drag asks the file system. The status() overload
// with an error_code reports failure without throwing, and a bad entry is skipped while the rest
// go on. Links are followed: a link to a folder counts as a folder.
std::vector<std::string> TPlaylistDropTarget::FileNames(const QMimeData& iData) {
  std::vector<std::string> names;
  if (!iData.hasUrls()) return names;
  for (const QUrl& url : iData.urls()) {
    if (!url.isLocalFile()) continue;
    const std::string name = url.toLocalFile().toStdString();
    std::error_code error;
    const auto status = std::filesystem::status(name, error);
    if (error || !(std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status))) continue;
    names.push_back(name);
  }
  return names;
}

bool TPlaylistDropTarget::Answer(QDropEvent& iEvent, bool iEnabled) {
  if (iEnabled && Accepts(*iEvent.mimeData())) {
    iEvent.acceptProposedAction();
    return true;
  }
  iEvent.ignore();
  return false;
}

int TPlaylistDropTarget::Drop(IPlaylist& iPlaylist, int iIndex, const QMimeData& iData) {
  const std::vector<std::string> names = FileNames(iData);
  if (names.empty()) return 0;
  IStringsPtr files = TStringsAdapter::Create();
  for (const auto& name : names) files->Add(name);
  // An index outside the list is pulled to its nearer end: with 10 items, -1 becomes 0 and 25
  // becomes 10, which appends.
  const int index = std::clamp(iIndex, 0, iPlaylist.GetCount());
  // A damaged file ends InsertFiles() by exception, so its return value is lost and the number
  // comes from the growth of the list: 10 before and 13 after give 3.
  const int before = iPlaylist.GetCount();
  try {
    return iPlaylist.InsertFiles(index, files, TFileImportTasks{});
  } catch (const EDamagedPlaylistFile& e) {
    ShowPlaylistFileDamage(e.Damages);
    return iPlaylist.GetCount() - before;  // what could be read is in
  }
}

// Work and Done may run after this call has returned, so they share ownership of the list, the
// anchor and the results. The instance is held as a plain pointer and must outlive the run.
void TPlaylistDropTarget::ImportFiles(IInstanceData& iInstance, QWidget* iContext, const IPlaylistPtr& iList,
                                      int iIndex, const IStringsPtr& iFiles, TInsertImported iInsert) {
  // The target row is remembered by its item, not its number, because the list may change while
  // the files are read. An index outside the list leaves no anchor, which Done takes as the end of
  // the list.
  IPlaylistItemPtr anchor;
  {
    TReadScope read(*iList);
    if (iIndex >= 0 && iIndex < iList->GetCount()) anchor = iList->GetItem(iIndex);
  }
  auto items = std::make_shared<IPlaylistPtr>();
  auto damages = std::make_shared<std::vector<TPlaylistFileDamage>>();
  IInstanceData* instance = &iInstance;
  TWorkerProgressRun run;
  run.Title = Translate("Insert Files");
  run.ThreadName = "Insert Files";
  // The import tasks are fetched in the capture, on the calling thread; the worker only uses the
  // captured value.
  run.Work = [instance, iFiles, items, damages, tasks = GetFactoryDefaultImportTasks(iInstance)](
                 const IProgressIndicatorPtr& iProgress) {
    *items = CreatePlaylistFromFiles(*instance, iFiles, tasks, iProgress, damages.get());
  };
  run.Done = [list = iList, anchor, iIndex, items, damages, insert = std::move(iInsert)](const TWorkerOutcome& iOutcome) {
    if (iOutcome.Aborted) return;
    if (!iOutcome.Error.empty()) {
      ShowOKMessage(iOutcome.Error, mbiError, false);
      return;
    }
    // What damaged playlist files lost is told; what could be read goes in.
    ShowPlaylistFileDamage(*damages);
    if (!*items || (*items)->GetCount() == 0) return;
    int index = -1;
    {
      TReadScope read(*list);
      // If the anchor stood at 4 and two rows came in above it, the items go in at 6. If the
      // anchor has left the list, the old number is used, clamped to the present length.
      index = anchor ? list->IndexOf(anchor) : list->GetCount();
      if (index < 0) index = std::clamp(iIndex, 0, list->GetCount());
    }
    try {
      insert(*items, index);
    } catch (const std::exception& e) {
      ShowOKMessage(e.what(), mbiError, false);
    }
  };
  RunWithProgress(iInstance, iContext, std::move(run));
}

// The object has no parent, so the caller owns it until it hands it on, for example to a QDrag or
// the clipboard.
QMimeData* TPlaylistDropTarget::CreateMimeData(IPlaylist& iList) {
  auto* data = new QMimeData;
  data->setData(PlaylistMimeType(), QByteArray::fromStdString(iList.GetXML(false)));
  QString text;
  QList<QUrl> urls;
  for (int i = 0; i < iList.GetCount(); ++i) {
    IPlaylistItemPtr item = iList.GetItem(i);
    const std::string artist = item->GetArtist();
    // An item by "A" called "B" gives the line "A - B"; without an artist the line is the title
    // alone.
    text += QString::fromStdString((artist.empty() ? "" : artist + " - ") + item->GetTitle()) + "\n";
    if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(item))
      if (!file->GetFilename().empty()) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file->GetFilename())));
  }
  data->setText(text);
  // Only file items with a name add a URL. With none, no URL format is set, so hasUrls() stays
  // false at the receiver.
  if (!urls.isEmpty()) data->setUrls(urls);
  return data;
}

bool TPlaylistDropTarget::HasPlaylist(const QMimeData& iData) { return iData.hasFormat(PlaylistMimeType()); }

std::string TPlaylistDropTarget::PlaylistXML(const QMimeData& iData) {
  return HasPlaylist(iData) ? iData.data(PlaylistMimeType()).toStdString() : std::string();
}

IPlaylistPtr TPlaylistDropTarget::PlaylistFromXML(IInstanceData& iInstance, const std::string& iXML) {
  IPlaylistPtr list = iInstance.GetFactory().CreateTemporaryPlaylist();
  list->LoadFromXML(CreateXMLDocFromXML(iXML)->GetDocumentElement());
  return list;
}

// Null stands both for no playlist format and for XML that does not load; only the second is
// logged. PlaylistFromXML() raises instead.
IPlaylistPtr TPlaylistDropTarget::Playlist(IInstanceData& iInstance, const QMimeData& iData) {
  if (!HasPlaylist(iData)) return nullptr;
  try {
    return PlaylistFromXML(iInstance, PlaylistXML(iData));
  } catch (const std::exception& e) {
    if (auto log = iInstance.GetSystemLog()) log->Log(lcWarning, std::string("Dropped items not taken: ") + e.what());
    return nullptr;
  }
}

namespace {

// The process marks its drags as its own: another running copy of the
// program may hand the same address.
QByteArray ProgramMark() { return QByteArray::number(QCoreApplication::applicationPid()) + ':'; }

// Process 4321 with a source at address 4096 gives "4321:4096". The address is only compared as
// text and never turned back into a pointer.
QByteArray SourceMark(const QObject* iSource) {
  return ProgramMark() + QByteArray::number(reinterpret_cast<quintptr>(iSource));
}

}  // namespace

void TPlaylistDropTarget::MarkSource(QMimeData& iData, const QObject* iSource) {
  iData.setData(DRAG_SOURCE_MIME_TYPE, SourceMark(iSource));
}

bool TPlaylistDropTarget::IsFrom(const QMimeData& iData, const QObject* iSource) {
  return iData.hasFormat(DRAG_SOURCE_MIME_TYPE) && iData.data(DRAG_SOURCE_MIME_TYPE) == SourceMark(iSource);
}

namespace {

const QString DRAG_LISTS_MIME_TYPE = QStringLiteral("application/x-skarvel-drag-lists");

// One list by the address of its whole object, whichever interface points at it.
QByteArray ListMark(const IPlaylist* iList) {
  return QByteArray::number(reinterpret_cast<quintptr>(dynamic_cast<const void*>(iList)));
}

}  // namespace

void TPlaylistDropTarget::MarkListPath(QMimeData& iData, const std::vector<IPlaylistPtr>& iPath) {
  QByteArray marks = ProgramMark();
  // A row in list 100, whose container lies in list 200, gives "4321:100,200" in process 4321.
  // DragLevel() relies on this order, innermost list first.
  for (size_t i = 0; i < iPath.size(); ++i) marks += (i ? "," : "") + ListMark(iPath[i].get());
  iData.setData(DRAG_LISTS_MIME_TYPE, marks);
}

int TPlaylistDropTarget::DragLevel(const QMimeData& iData, const IPlaylist* iParent) {
  if (!iParent || !iData.hasFormat(DRAG_LISTS_MIME_TYPE)) return -1;
  QByteArray marks = iData.data(DRAG_LISTS_MIME_TYPE);
  // Addresses of another process name other lists.
  if (!marks.startsWith(ProgramMark())) return -1;
  const QList<QByteArray> path = marks.mid(ProgramMark().size()).split(',');
  const QByteArray parent = ListMark(iParent);
  // The position in the path is the depth: for "100,200", parent 100 gives 0 and parent 200 gives
  // 1. An empty path splits into one empty entry, which matches no list.
  for (qsizetype i = 0; i < path.size(); ++i)
    if (path[i] == parent) return static_cast<int>(i);
  return -1;
}

bool TPlaylistDropTarget::IsFromThisProgram(const QMimeData& iData) {
  // The colon at the end of ProgramMark() closes the number, so process 12 does not take "123:..."
  // for its own.
  return iData.hasFormat(DRAG_SOURCE_MIME_TYPE) && iData.data(DRAG_SOURCE_MIME_TYPE).startsWith(ProgramMark());
}

// ---------------------------------------------------------------- TPlaylistDropHandler

TPlaylistDropHandler::TPlaylistDropHandler(IInstanceData& iInstance, QWidget* iWidget)
    : QObject(iWidget),
      fInstance(iInstance),
      fWidget(iWidget),
      fDragItems(iInstance.GetFactory().CreateTemporaryPlaylist()) {
  if (!iWidget) return;
  iWidget->setAcceptDrops(true);
  iWidget->installEventFilter(this);
}

// The playlist format goes before files, since such a drag may carry the items' files as well. The
// list is emptied first, so a refused or unknown drag leaves no items of an earlier one.
void TPlaylistDropHandler::Load(const QMimeData& iData, bool iImport) {
  fDragItems->Clear();
  if (TPlaylistDropTarget::HasPlaylist(iData)) {
    fSourceType = stPlaylist;
    const std::string xml = iData.data(PlaylistMimeType()).toStdString();
    // Text that is no XML refuses the drag; items that do not load are left out.
    auto document = CreateXMLDocFromXML(xml);
    try {
      fDragItems->LoadFromXML(document->GetDocumentElement());
    } catch (const std::exception& e) {
      if (auto log = fInstance.GetSystemLog()) log->Log(lcWarning, std::string("Dropped items not all taken: ") + e.what());
    }
    return;
  }
  // Files that are there to be read (a name gone meanwhile is left out).
  IStringsPtr files = TStringsAdapter::Create();
  IStringsPtr dropped = GetDroppedFileList(iData);
  for (int i = 0; i < dropped->GetCount(); ++i) {
    std::error_code error;
    if (std::filesystem::exists(dropped->GetItem(i), error)) files->Add(dropped->GetItem(i));
  }
  if (files->GetCount() > 0) {
    fSourceType = stFiles;
    // Damaged playlist files give what could be read; the user hears of the
    // damage when the drop takes them, not while the drag passes over.
    try {
      if (!iImport) {
        fDragItems->InsertFiles(0, files, TFileImportTasks{});
        return;
      }
      // The import may take a while: the presenter sees it go.
      auto progress = CreateProgressFormIndicator(fInstance, fWidget, "Importing...", acAlways);
      fDragItems->InsertFilesEx(0, files, GetFactoryDefaultImportTasks(fInstance), progress);
    } catch (const EDamagedPlaylistFile& e) {
      if (iImport) ShowPlaylistFileDamage(e.Damages);
    }
    return;
  }
  // The list is empty here, so DragOver() refuses the drag without asking the owner.
  fSourceType = stNone;
}

bool TPlaylistDropHandler::DragEnter(const QMimeData& iData, bool iFromThisProgram) {
  fFromThisProgram = iFromThisProgram || TPlaylistDropTarget::IsFromThisProgram(iData);
  fData = &iData;
  try {
    Load(iData, false);
  } catch (const std::exception& e) {
    fDragItems->Clear();
    fSourceType = stNone;
    if (auto log = fInstance.GetSystemLog()) log->Log(lcWarning, std::string("Drag refused: ") + e.what());
    return false;
  }
  return DragOver();
}

bool TPlaylistDropHandler::DragOver() {
  if (fDragItems->GetCount() == 0 || !OnCanDrop) return false;
  // Refusal is the default: an owner that leaves the flag alone does not get the drop.
  bool accept = false;
  try {
    OnCanDrop(fDragItems, accept);
  } catch (const std::exception& e) {
    if (auto log = fInstance.GetSystemLog()) log->Log(lcWarning, std::string("Drag refused: ") + e.what());
    return false;
  }
  return accept;
}

void TPlaylistDropHandler::DragLeave() {
  fDragItems->Clear();
  fSourceType = stNone;
  fData = nullptr;
}

bool TPlaylistDropHandler::Drop(const QMimeData& iData) {
  // The destructor runs on every way out, also when the import or OnDrop raises, so the list,
  // source type and data pointer are reset each time.
  struct TEmptied {
    TPlaylistDropHandler& Handler;
    ~TEmptied() { Handler.DragLeave(); }
  } emptied{*this};
  fData = &iData;
  // This judges the items DragEnter() loaded; without an enter before it the list is empty and the
  // drop is refused.
  if (!DragOver()) return false;
  // The owner judged items made for a quick look; it gets them imported.
  if (fSourceType == stFiles) Load(iData, true);
  if (OnDrop) OnDrop(fDragItems);
  return true;
}

bool TPlaylistDropHandler::eventFilter(QObject* iObject, QEvent* iEvent) {
  switch (iEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      auto* event = static_cast<QDropEvent*>(iEvent);
      // Stored before the steps below, because the owner's OnCanDrop may ask for Position() and
      // Modifiers().
      fPosition = event->position().toPoint();
      fModifiers = event->modifiers();
      bool taken = false;
      if (iEvent->type() == QEvent::DragEnter) {
        // Qt gives a source object only for drags begun in this application, so this also knows
        // drags that carry no mark.
        taken = DragEnter(*event->mimeData(), event->source() != nullptr);
        // A widget that refused the enter gets neither moves nor the drop
        // (the next move over it enters anew): nothing is kept meanwhile.
        if (!taken) DragLeave();
      } else if (iEvent->type() == QEvent::DragMove)
        taken = DragOver();
      else
        taken = Drop(*event->mimeData());
      // Whatever keys are held, a drop copies.
      if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
      } else {
        event->ignore();
      }
      // The event ends here, taken or not; the widget's own drag handlers do not see it.
      return true;
    }
    case QEvent::DragLeave:
      DragLeave();
      return true;
    default:
      return QObject::eventFilter(iObject, iEvent);
  }
}

}  // namespace skarvel

#pragma once
// What a playlist takes from a drag: local files (a shell file list or URIs)
// and the items of another playlist ("Skarvel Playlist", as the clipboard
// carries them). Used by the playlist view, and by every window that accepts
// files dropped on it: the file names are checked here, the playlist makes
// the items.
#include <QObject>
#include <QPoint>

#include <functional>
#include <string>
#include <vector>

#include "Playlist/PlaylistInterfaces.h"

class QMimeData;
class QDropEvent;
class QWidget;

namespace skarvel {

class IInstanceData;

class TPlaylistDropTarget {
public:
  // The local files of the drag, in its order; remote URLs and entries that
  // are not existing regular files or folders are left out.
  static std::vector<std::string> FileNames(const QMimeData& iData);
  static bool Accepts(const QMimeData& iData) { return !FileNames(iData).empty(); }
  // Accepts the drag (enter, move or drop) when it carries files and the
  // target takes drops now, else ignores it; whether it was accepted.
  static bool Answer(QDropEvent& iEvent, bool iEnabled = true);
  // Inserts the dropped files at iIndex (clamped to the playlist); the number
  // of items made.
  static int Drop(IPlaylist& iPlaylist, int iIndex, const QMimeData& iData);
  // Files dropped or pasted on a window's list: read into items on a worker,
  // with the factory's default import tasks, under the progress window
  // "Insert Files" (Cancel inserts nothing) while the window goes on. Back on
  // the GUI thread, while iContext lives, the user hears what damaged
  // playlist files lost, or why the files could not be read; iInsert gets
  // what was read with the index in iList where the item at iIndex stands by
  // then (the items go before the row they were meant for, wherever it went).
  // An error of iInsert is told the user too: none reaches the event loop.
  using TInsertImported = std::function<void(const IPlaylistPtr& iItems, int iIndex)>;
  static void ImportFiles(IInstanceData& iInstance, QWidget* iContext, const IPlaylistPtr& iList, int iIndex,
                          const IStringsPtr& iFiles, TInsertImported iInsert);

  // The items of a list as a drag or the clipboard carries them: the list's
  // XML under its format, a line of text per item and the items' files.
  static QMimeData* CreateMimeData(IPlaylist& iList);
  static bool HasPlaylist(const QMimeData& iData);
  // The items the data carries as a new list; null when it holds none that load.
  static IPlaylistPtr Playlist(IInstanceData& iInstance, const QMimeData& iData);
  // The list's XML the data carries (empty without one), and that XML read
  // into a new list on any thread (raises when it does not load).
  static std::string PlaylistXML(const QMimeData& iData);
  static IPlaylistPtr PlaylistFromXML(IInstanceData& iInstance, const std::string& iXML);
  // Marks the data as dragged from iSource, so that the source knows its own drag again.
  static void MarkSource(QMimeData& iData, const QObject* iSource);
  static bool IsFrom(const QMimeData& iData, const QObject* iSource);
  // Whether a window of this program marked the data as its drag.
  static bool IsFromThisProgram(const QMimeData& iData);
  // Marks the data with the lists that hold the first dragged row: its own
  // list first, then the list that holds each container above it, the
  // view's top-level list last.
  static void MarkListPath(QMimeData& iData, const std::vector<IPlaylistPtr>& iPath);
  // How deep under iParent the first dragged row lies: 0 directly in it, 1
  // inside one of its items, and so on; -1 when the drag names no way to
  // iParent (not marked, from another program, or from another list).
  static int DragLevel(const QMimeData& iData, const IPlaylist* iParent);
};

// What a drag over a window carries.
enum TPlaylistDragSourceType { stNone, stPlaylist, stFiles };

// A window that takes items dropped on it (a player, the PFL, the cartwall,
// an item box): the items of a drag are made once when it enters, from the
// program's playlist format when the drag carries it, else from its files
// (without import tasks: a quick look for the owner's decision). With every
// move the owner is asked whether it takes them; on the drop a file drag is
// made again with the factory's default import tasks and the owner gets the
// items. Outside a drag the list is empty; a drop always copies. A file drop
// is imported under a progress window ("Importing...").
class TPlaylistDropHandler : public QObject {
  Q_OBJECT
public:
  // Takes the drops of iWidget (null: only the calls below, for a test or an owner that forwards them).
  TPlaylistDropHandler(IInstanceData& iInstance, QWidget* iWidget);

  // Set accept when the items may be dropped; without it nothing is accepted.
  std::function<void(const IPlaylistPtr& iItems, bool& ioAccept)> OnCanDrop;
  // The owner takes the items; it keeps no reference to the list, which is emptied after.
  std::function<void(const IPlaylistPtr& iItems)> OnDrop;

  // The steps of a drag; each answers whether a drop now would be taken.
  // A drag whose playlist text is no XML, or an owner that fails its
  // decision, is refused; items that do not load are left out.
  // iFromThisProgram: the drag is known to come from a window of this
  // program (data a window marked as its own is known without it).
  bool DragEnter(const QMimeData& iData, bool iFromThisProgram = false);
  bool DragOver();
  void DragLeave();
  // Errors of the import or of the owner's OnDrop reach the caller; the list is emptied in any case.
  bool Drop(const QMimeData& iData);

  TPlaylistDragSourceType SourceType() const { return fSourceType; }
  const IPlaylistPtr& DragItems() const { return fDragItems; }
  // Of the drag under way, for the owner's decision: where it is over the
  // widget, the keys held, and whether a window of this program started it
  // (a drag from another program only brings what it carries).
  QPoint Position() const { return fPosition; }
  Qt::KeyboardModifiers Modifiers() const { return fModifiers; }
  bool FromThisProgram() const { return fFromThisProgram; }
  // What the drag carries; null outside a drag.
  const QMimeData* Data() const { return fData; }

protected:
  bool eventFilter(QObject* iObject, QEvent* iEvent) override;

private:
  void Load(const QMimeData& iData, bool iImport);

  IInstanceData& fInstance;
  QWidget* fWidget;
  IPlaylistPtr fDragItems;
  TPlaylistDragSourceType fSourceType = stNone;
  QPoint fPosition;
  Qt::KeyboardModifiers fModifiers;
  bool fFromThisProgram = false;
  const QMimeData* fData = nullptr;
};

}  // namespace skarvel

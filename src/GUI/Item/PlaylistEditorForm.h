#pragma once
// "Playlist Editor": a list of items held by another object (the content of
// a news container, say) edited inside the window that owns it. Files, a
// remote file and new items of every addable class are appended, each new
// item only after its properties dialog was confirmed; items are deleted,
// edited in their properties dialog, moved by drag or Ctrl+Up/Ctrl+Down;
// the whole list is replaced from a playlist file or saved as one. The
// editor changes the list it shows; an owner that wants Cancel to leave its
// object alone hands it a copy and takes the copy back on OK.
#include <QWidget>

#include <string>
#include <vector>

#include "GUI/Framework/GUIForm.h"
#include "Playlist/PlaylistInterfaces.h"

class QAction;
class QMenu;
class QToolButton;

namespace skarvel {

class TTextPlaylistTreeView;

class TPlaylistEditorForm : public QWidget, public TBaseInstanceForm {
  SKARVEL_GUI_FORM(TPlaylistEditorForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PlaylistEditor").Description("Playlist Editor"); }
  TPlaylistEditorForm(QWidget* iOwner, const std::string& iColumnConfigSection, IInstanceData& iInstance);

  // Shows (and from now on edits) the list; nullptr shows nothing.
  void SetList(const IPlaylistPtr& iPlaylist);
  const IPlaylistPtr& List() const { return fPlaylist; }
  TTextPlaylistTreeView* TreeView() const { return fTreeView; }

  // "File(s)...": the chosen files appended with the default import tasks.
  void AddFiles();
  // "File on HTTP/FTP server...": a file item for the address asked, added as a new item.
  void AddRemoteFile();
  // A new item of an addable item class (a stream asks for its address first).
  void AddNewItemOfClass(const std::string& iClassID);
  // The item properties dialog on the new item; appended only after OK.
  bool AddNewItem(const IPlaylistItemPtr& iItem);
  // "Remove selected items?", then on Yes the selected items leave the list.
  void DeleteSelected();
  // "Properties...": the focused item, edited in place.
  void EditFocused();
  // The selected items, in their order, moved to stand before the item at
  // iIndex (the count: at the end); they stay selected.
  void MoveSelectedTo(int iIndex);
  // One row up (-1) or down (+1), as Ctrl+Up and Ctrl+Down do.
  void MoveSelected(int iDelta);
  // "Load...": the list takes the whole content of a playlist file.
  void LoadPlaylist();
  // "Save As...": the list exported to a playlist file.
  void SaveAs();
  void UpdateActions();

  // The list's items at these rows of the view, and the rows selected.
  void SelectItems(const std::vector<IPlaylistItemPtr>& iItems);
  std::vector<IPlaylistItemPtr> SelectedItems() const;

  QToolButton* AddButton() const { return fAdd; }
  QMenu* AddMenu() const { return fAddMenu; }
  QAction* DeleteAction() const { return fDelete; }
  QAction* PropertiesAction() const { return fProperties; }
  QAction* LoadAction() const { return fLoad; }
  QAction* SaveAsAction() const { return fSaveAs; }

private:
  void BuildAddMenu();

  std::string fColumnConfigSection;
  IPlaylistPtr fPlaylist;
  QWidget* fViewHost;
  TTextPlaylistTreeView* fTreeView = nullptr;
  QToolButton* fAdd;
  QMenu* fAddMenu;
  QAction* fDelete;
  QAction* fProperties;
  QAction* fLoad;
  QAction* fSaveAs;
};

}  // namespace skarvel

#pragma once
// The hour playlist of a database as a list: TDBTextPlaylistTreeView tells
// the library's items apart from those changed in the playlist (an item
// edited in its properties, or a container that got items dropped into it,
// is marked customized); TDBMainTextPlaylistTreeView is the database
// manager's editor of the hour, with its popup menu of mix editor, automatic
// mixing, containers, skipping, recycling, resetting to the library's
// version, balancing the fixed times and mass editing, and with a column for
// each marker (hidden at first) and each standard attribute.
//
// Icons of a row: before the number, whether the item is the library's own
// ("database\\originalitem"), changed in the playlist ("customizeditem") or
// another database's ("foreignitem"), then a lock or a mix sign for its
// automatic mix; before the time its timing (or "padding"); before the title
// its item type, or "played" and "skipped" once it played or was skipped.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/AttributeKind.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "Playlist/PlaylistTypes.h"

class QMenu;
class QAction;

namespace skarvel {

class TDBAccess;

// The icons of a cell, by their names in the icon catalogue ("database\\played",
// "itemtype\\music"); empty for none. State is the one before the number.
struct TDBPlaylistCellImages {
  std::string State;
  std::string Image;
  bool operator==(const TDBPlaylistCellImages&) const = default;
};
// The model role that answers a cell's icon names as a list of two texts (state, image).
inline constexpr int DBPlaylistImageNamesRole = Qt::UserRole + 41;

class TDBTextPlaylistTreeView : public TTextPlaylistTreeView, protected ITextPlaylistCells {
  Q_OBJECT
public:
  TDBTextPlaylistTreeView(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess, IPlaylistPtr iPlaylist,
                          QWidget* iParent = nullptr, std::string iColumnConfigSection = {});
  ~TDBTextPlaylistTreeView() override;

  // The column that shows the item type: the title's.
  static constexpr int IconColumn = colTitle;
  TDBPlaylistCellImages CellImages(const TTextPlaylistNode& iNode, int iColumn) const;

  const std::shared_ptr<TDBAccess>& Access() const { return fAccess; }
  // True when the item was stored by this view's database.
  bool IsOwnItem(const IPlaylistItemPtr& iItem) const;
  // The top-level item of the view's playlist whose content holds iList
  // (at any depth); null for the playlist itself or a list it does not hold.
  IPlaylistItemPtr TopLevelItemHolding(const IPlaylistPtr& iList) const;

  // Items put into a container mark the container's top-level item customized.
  void AfterItemsInserted(const IPlaylistPtr& iList);
  // The items go into the list at the index as a drop puts them, then as above.
  void InsertItems(const IPlaylistPtr& iList, int iIndex, Qt::KeyboardModifiers iModifiers, const IPlaylistPtr& iItems);

protected:
  // An item of this database whose properties changed on OK is marked customized.
  void AfterItemProperties(const IPlaylistItemPtr& iItem, int iModalResult, bool iChanged) override;
  // Pasted or dropped items (files too, once read) in a container: as AfterItemsInserted.
  void ListEdited(const IPlaylistPtr& iList) override { AfterItemsInserted(iList); }

  // The icons, greyed played and skipped items and the bold fixed times; no added columns.
  int AddedColumnCount() const override { return 0; }
  std::string AddedColumnCaption(int) const override { return {}; }
  std::string AddedCellText(const TTextPlaylistNode&, int) const override { return {}; }
  bool AddedColumnLess(const TTextPlaylistNode&, const TTextPlaylistNode&, int) const override { return false; }
  QVariant CellData(const TTextPlaylistNode& iNode, int iColumn, int iRole) const override;

  IInstanceData& fInstance;

private:
  std::shared_ptr<TDBAccess> fAccess;
  std::string fDatabaseID;
};

class TDBMainTextPlaylistTreeView : public TDBTextPlaylistTreeView {
  Q_OBJECT
public:
  // The mix editor for these items, zooming to their first mix point when asked.
  using TMixEditorEvent = std::function<void(const IPlaylistPtr& iItems, bool iZoomToFirstMixpoint)>;

  TDBMainTextPlaylistTreeView(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess, IPlaylistPtr iPlaylist,
                              QWidget* iParent = nullptr, std::string iColumnConfigSection = {});

  // After the eight columns: one per marker type (cue in to anchor), then
  // one per standard attribute, the instance's and then the database's own.
  int FirstMarkerColumn() const { return TEXT_PLAYLIST_COLUMN_COUNT; }
  int FirstAttributeColumn() const { return TEXT_PLAYLIST_COLUMN_COUNT + CUE_POSITION_TYPE_COUNT; }
  const std::vector<std::string>& AttributeNames() const { return fAttributeNames; }

  void SetCurrentStation(const std::string& iStation) { fCurrentStation = iStation; }
  const std::string& CurrentStation() const { return fCurrentStation; }
  void SetOnMixEditor(TMixEditorEvent iEvent) { fOnMixEditor = std::move(iEvent); }
  // The item types whose deletion is always confirmed ("DeleteConfirmationItemTypes"
  // of "DBMainPlaylist" in the "gui" settings, item type keys separated by commas).
  TPlaylistItemTypes DeleteConfirmationItemTypes() const { return fDeleteConfirmationItemTypes; }
  void SetDeleteConfirmationItemTypes(TPlaylistItemTypes iTypes) { fDeleteConfirmationItemTypes = iTypes; }

  // The popup menu, its entries shown and enabled for the selection each time it opens.
  QMenu* MainPopupMenu();
  void UpdatePopupMenu();
  // The entry of that caption in the menu or its "Auto Mix" submenu; null if none.
  QAction* MenuAction(const std::string& iCaption);

  // The selected items (top to bottom) with their metadata in a new, empty
  // list of the shown playlist's kind (an hour's keeps its access and
  // station, so "Mix Selection" mixes by the station's rules).
  IPlaylistPtr GetSelection() const;
  // The commands of the menu.
  void MixEditor(int iWhich);  // -1 this and previous, 0 the selection, 1 this and next
  void MixdownSelection();
  void CreateContainer(bool iHook);
  void SetSelectionState(TPlaylistItemState iState);
  // Skips every item still to play above the focused one.
  void SkipToHere();
  // The selected customized items become their library versions again.
  void ResetSelection();
  void AutoFloat();
  void MassEdit();
  void AutoMixSelection();
  void AutoMixPlaylist();
  void RevertSnapshots(bool iEntirePlaylist);
  void LockAutoMix(bool iLock);
  void ToggleAutoAutoMix();

  // "Delete": the selection, asked first when an item's type is one to confirm.
  void DeleteSelection();
  // Ctrl+X: the selection to the clipboard and out of the hour, asked first as "Delete" asks.
  void CutSelection();
  bool ConfirmDelete(const std::vector<IPlaylistItemPtr>& iItems);

protected:
  void contextMenuEvent(QContextMenuEvent* iEvent) override;
  void keyPressEvent(QKeyEvent* iEvent) override;

  int AddedColumnCount() const override;
  std::string AddedColumnCaption(int iColumn) const override;
  // A marker's position as "m:ss" (hours when there are), empty when not
  // set; an attribute's value as its kind shows it.
  std::string AddedCellText(const TTextPlaylistNode& iNode, int iColumn) const override;
  // Markers by their positions, attributes by their texts.
  bool AddedColumnLess(const TTextPlaylistNode& iA, const TTextPlaylistNode& iB, int iColumn) const override;

private:
  TTimeValue MarkerOf(const TTextPlaylistNode& iNode, int iColumn) const;
  std::vector<IPlaylistItemPtr> SelectedItems() const;
  // Runs a command; what fails is shown, never passed to Qt.
  void Guarded(const std::function<void()>& iCommand);

  std::string fCurrentStation;
  std::vector<std::string> fAttributeNames;
  std::vector<TAttributeKind> fAttributeKinds;
  TPlaylistItemTypes fDeleteConfirmationItemTypes;
  TMixEditorEvent fOnMixEditor;
  QMenu* fMenu = nullptr;
  QMenu* fAutoMixMenu = nullptr;
};

}  // namespace skarvel

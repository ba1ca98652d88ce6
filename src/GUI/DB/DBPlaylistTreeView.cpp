/*
 * Extends the plain playlist tree for database work: it supplies the icons, grey text and bold
 * times of the cells, and tracks which items were altered against the library. The base view gets
 * this object as the source of its cells and asks back per node, column and role. The derived view
 * adds marker and attribute columns and a popup menu whose commands run through one exception
 * guard. Commands that change the hour first test for read-only, then work on the selection or the
 * model's playlist. The customized flag is the shared state: insertions into containers and edits
 * set it, a reset clears it, and icons and menu read it.
 */
#include "GUI/DB/DBPlaylistTreeView.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QHeaderView>
#include <QKeyEvent>
#include <QDialog>
#include <QMenu>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/core/TimeValues.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Item/MassEdit.h"
#include "GUI/Playlist/PlaylistChecks.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/ItemTools.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/engine/MixdownInterfaces.h"

namespace skarvel {

namespace {

QString Caption(const char* iText) { return QString::fromStdString(Translate(iText)); }

// True when iItem's content (a container's list, at any depth) is iList.
bool HoldsList(const IPlaylistItemPtr& iItem, const IPlaylistPtr& iList) {
  // An item that is no container, or has no list, ends the search down this branch.
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(iItem);
  if (!container) return false;
  IPlaylistPtr content = container->GetPlaylist();
  if (!content) return false;
  // Lists are compared by identity, not content: two containers with equal items are still told
  // apart.
  if (content == iList) return true;
  // The list is held for reading while its items are walked; each nested call opens a scope on its
  // own list.
  TReadScope read(*content);
  for (int i = 0; i < content->GetCount(); ++i)
    if (HoldsList(content->GetItem(i), iList)) return true;
  return false;
}

// Reads a comma-separated list of type keys. Blanks around a key are trimmed, and empty or unknown
// keys are dropped without an error, so an empty text gives an empty set and one mistyped key does
// not spoil the rest.
TPlaylistItemTypes ParseItemTypes(const std::string& iText) {
  TPlaylistItemTypes types;
  std::stringstream stream(iText);
  std::string key;
  while (std::getline(stream, key, ',')) {
    key = Trim(key);
    TPlaylistItemType type;
    if (!key.empty() && TEnum<TPlaylistItemType>::TryFromKey(key, type)) types.Include(type);
  }
  return types;
}

// The icon of that name at 16 pixels; a null pixmap for none or an unknown name.
QPixmap IconPixmap(const std::string& iName) {
  if (iName.empty()) return {};
  // The part before the backslash is the folder, the rest the icon: "database\empty" splits at 8
  // into "database" and "empty". Without a backslash the position is npos, and npos + 1 wraps to
  // 0, so both parts are the whole name.
  const size_t split = iName.find('\\');
  try {
    return TSVGCache::Instance().GetSVG(iName.substr(0, split), iName.substr(split + 1), false)->Pixmap(16);
  } catch (const std::exception&) {
    // A missing or unreadable icon must not stop the painting of a row, so it counts as no icon.
    return {};
  }
}

// The catalogue names its icons in lower case.
std::string EnumIcon(const char* iCategory, std::string iKey) {
  // The character passes as unsigned char because tolower is undefined for negative values, which
  // a plain char can hold.
  std::transform(iKey.begin(), iKey.end(), iKey.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::string(iCategory) + "\\" + iKey;
}

// The shown playlist's own items hang directly below the root; an item inside a container has the
// container's node as its parent and is not top level.
bool TopLevel(const TTextPlaylistNode& iNode) { return iNode.Parent && iNode.Parent->Kind == tnkRoot; }

}  // namespace

// ---------------------------------------------------------------- TDBTextPlaylistTreeView

TDBTextPlaylistTreeView::TDBTextPlaylistTreeView(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                                                 IPlaylistPtr iPlaylist, QWidget* iParent,
                                                 std::string iColumnConfigSection)
    : TTextPlaylistTreeView(iInstance, std::move(iPlaylist), iParent),
      fInstance(iInstance),
      fAccess(std::move(iAccess)) {
  // Numbers up to three digits after the branch and the row's two icons, and a full (bold)
  // start time after its timing icon, unless the user's own widths were kept.
  header()->resizeSection(colNumber, 88);
  header()->resizeSection(colTime, 100);
  // The icons before the user's column settings: taking the cells lays the header out anew.
  SetCells(this);
  // With an empty section name the two widths set above stay in force.
  if (!iColumnConfigSection.empty()) SetColumnConfigSection(iColumnConfigSection);
  // Without database access the identifier stays empty. IsOwnItem then answers false for every
  // item, and all top-level rows get the foreign-item icon.
  fDatabaseID = fAccess ? fAccess->GetDatabaseUniqueID() : std::string();
  SetPlaylistOptions({tpoDragSource, tpoDragDestination, tpoEditItem, tpoEditItemOnDblClick, tpoUnderruns,
                      tpoExpandContainers, tpoItemColorsBackground});
}

// The base was given this object as the source of its cells. The members those answers need are
// gone before the base destructor runs, so the tie is cut here first.
TDBTextPlaylistTreeView::~TDBTextPlaylistTreeView() { DropCells(); }

// Names the icons of a cell without loading them. State is filled in column 0 alone; the time and
// icon columns use Image. Both names stay empty for other columns and for nodes that are neither
// item nor underrun.
TDBPlaylistCellImages TDBTextPlaylistTreeView::CellImages(const TTextPlaylistNode& iNode, int iColumn) const {
  TDBPlaylistCellImages images;
  if (iNode.Kind == tnkUnderrun) {
    if (iColumn == colTime) images.Image = "database\\underrun";
    if (iColumn == IconColumn) images.Image = "database\\empty";
    return images;
  }
  if (iNode.Kind != tnkItem || !iNode.Item) return images;
  const IPlaylistItemPtr& item = iNode.Item;
  const bool topLevel = TopLevel(iNode);
  if (iColumn == 0) {
    // A lock outranks a snapshot: a locked item that also has a snapshot shows the lock. With
    // neither, Image stays empty while State is set, which leaves the right half of the cell's
    // pixmap blank.
    if (item->GetAutoMixLocked())
      images.Image = "database\\automixlocked";
    else if (item->HasSnapshot())
      images.Image = "database\\automix";
    // The order decides between overlapping cases. A nested item gets the blank icon whatever its
    // origin, and a customized item of another database shows as foreign, since only this
    // database's items are compared with an original here.
    if (!topLevel)
      images.State = "database\\empty";
    else if (!IsOwnItem(item))
      images.State = "database\\foreignitem";
    else if (item->GetCustomized() || item->HasSnapshot())
      images.State = "database\\customizeditem";
    else
      images.State = "database\\originalitem";
  }
  if (iColumn == colTime) {
    // Padding above zero takes the place of the timing icon, so such a row does not show its
    // timing in this column.
    if (!topLevel)
      images.Image = "database\\empty";
    else if (item->GetPadding() > 0)
      images.Image = "database\\padding";
    else
      images.Image = EnumIcon("timing", TEnum<TTiming>::ToKey(item->GetTiming()));
  }
  if (iColumn == IconColumn) {
    // A node without metadata counts as normal and shows the icon of its item type.
    const TPlaylistItemState state = iNode.Metadata ? iNode.Metadata->GetState() : pisNormal;
    if (state == pisPlayed)
      images.Image = "database\\played";
    else if (state == pisSkipped)
      images.Image = "database\\skipped";
    else
      images.Image = EnumIcon("itemtype", TEnum<TPlaylistItemType>::ToKey(item->GetItemType()));
  }
  return images;
}

// Answers the roles this view has an opinion on; an invalid variant means it has none for that
// cell.
QVariant TDBTextPlaylistTreeView::CellData(const TTextPlaylistNode& iNode, int iColumn, int iRole) const {
  switch (iRole) {
    // The list has two entries in a fixed order, state then image, even when one is empty, so a
    // reader can rely on the positions.
    case DBPlaylistImageNamesRole: {
      const TDBPlaylistCellImages images = CellImages(iNode, iColumn);
      return QStringList{QString::fromStdString(images.State), QString::fromStdString(images.Image)};
    }
    case Qt::DecorationRole: {
      const TDBPlaylistCellImages images = CellImages(iNode, iColumn);
      if (images.State.empty() && images.Image.empty()) return {};
      // A cell without a state image gets a single 16 pixel icon rather than the 32 pixel pair.
      if (images.State.empty()) return IconPixmap(images.Image);
      // The state image, then the image (or room for it, so the rows' texts line up).
      QPixmap both(32, 16);
      // A new pixmap's content is undefined; without this fill, a half with no icon would show
      // garbage.
      both.fill(Qt::transparent);
      QPainter painter(&both);
      if (QPixmap state = IconPixmap(images.State); !state.isNull()) painter.drawPixmap(0, 0, 16, 16, state);
      if (QPixmap image = IconPixmap(images.Image); !image.isNull()) painter.drawPixmap(16, 0, 16, 16, image);
      // The painter is closed before the pixmap is copied into the result, as a pixmap should not
      // be copied while it is being painted on.
      painter.end();
      return both;
    }
    case Qt::ForegroundRole:
      // Played and skipped items turn grey; one that is playing keeps the normal colour.
      if (iNode.Kind == tnkItem && iNode.Metadata &&
          (iNode.Metadata->GetState() == pisPlayed || iNode.Metadata->GetState() == pisSkipped))
        return QColor(Qt::gray);
      return {};
    case Qt::FontRole:
      if (iColumn == colTime && iNode.Kind == tnkItem && iNode.Item &&
          (iNode.Item->GetTiming() == timHard || iNode.Item->GetTiming() == timSoft)) {
        // Nothing but bold is set on this font; Qt's styled item delegate resolves the other
        // properties from the view's font.
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    default:
      return {};
  }
}

bool TDBTextPlaylistTreeView::IsOwnItem(const IPlaylistItemPtr& iItem) const {
  // The test for an empty identifier keeps items that name no database from matching a view that
  // has none either.
  return iItem && !fDatabaseID.empty() && iItem->GetDatabase() == fDatabaseID;
}

// Finds the hour's item whose content, at any depth, is iList. If item 3 is a container holding
// another container whose list is iList, the answer is item 3. The hour's own list gives null, as
// no container stands between it and the insertion.
IPlaylistItemPtr TDBTextPlaylistTreeView::TopLevelItemHolding(const IPlaylistPtr& iList) const {
  IPlaylistPtr playlist = Model().Playlist();
  if (!iList || !playlist || iList == playlist) return nullptr;
  TReadScope read(*playlist);
  for (int i = 0; i < playlist->GetCount(); ++i)
    if (IPlaylistItemPtr item = playlist->GetItem(i); HoldsList(item, iList)) return item;
  return nullptr;
}

void TDBTextPlaylistTreeView::AfterItemsInserted(const IPlaylistPtr& iList) {
  // An insertion into a container alters the content of the item that the hour holds, so the
  // outermost container is marked, not the inner one. Insertions directly into the hour mark
  // nothing.
  if (IPlaylistItemPtr top = TopLevelItemHolding(iList)) top->SetCustomized(true);
}

void TDBTextPlaylistTreeView::InsertItems(const IPlaylistPtr& iList, int iIndex, Qt::KeyboardModifiers iModifiers,
                                          const IPlaylistPtr& iItems) {
  // The insertion comes first, so one that throws leaves the container unmarked.
  InsertDragData(iList, iIndex, iModifiers, iItems);
  AfterItemsInserted(iList);
}

void TDBTextPlaylistTreeView::AfterItemProperties(const IPlaylistItemPtr& iItem, int iModalResult, bool iChanged) {
  // All three must hold: the dialog was confirmed, something changed, and the item belongs to this
  // database. Confirming without a change leaves the flag as it was.
  if (iModalResult == QDialog::Accepted && iChanged && IsOwnItem(iItem)) iItem->SetCustomized(true);
}

// ---------------------------------------------------------------- TDBMainTextPlaylistTreeView

TDBMainTextPlaylistTreeView::TDBMainTextPlaylistTreeView(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                                                         IPlaylistPtr iPlaylist, QWidget* iParent,
                                                         std::string iColumnConfigSection)
    : TDBTextPlaylistTreeView(iInstance, std::move(iAccess), std::move(iPlaylist), iParent,
                              std::move(iColumnConfigSection)) {
  // Without a configuration the set stays empty, and ConfirmDelete then lets every deletion
  // through without a question.
  if (IConfigurationPtr config = fInstance.GetConfig())
    fDeleteConfirmationItemTypes =
        ParseItemTypes(config->ReadString("gui", "DBMainPlaylist", "DeleteConfirmationItemTypes", ""));
  // The attribute columns: the instance's standard attributes, then the database's by other names.
  auto addAttributes = [this](const IStandardAttributeListPtr& iList) {
    // A null list ends the loop at once, so a source without attributes adds no columns.
    for (int i = 0; iList && i < iList->GetCount(); ++i) {
      IStandardAttributePtr attribute = iList->GetItem(i);
      const std::string name = attribute->GetName();
      if (name.empty() || std::any_of(fAttributeNames.begin(), fAttributeNames.end(), [&](const std::string& iName) {
            return SameTextASCII(iName, name);
          }))
        continue;
      // Names and kinds grow together: AddedCellText uses one index for both. As the instance's
      // list is read first, its spelling and kind win when the database has an attribute of the
      // same name.
      fAttributeNames.push_back(name);
      fAttributeKinds.push_back(attribute->GetKind());
    }
  };
  addAttributes(fInstance.GetStandardAttributes());
  try {
    // A database that fails here costs the columns still to be added, not the window: the
    // exception ends in the log as a warning and construction goes on.
    if (Access()) addAttributes(Access()->GetStandardAttributes());
  } catch (const std::exception& e) {
    // The list still shows the instance's attributes; the log says why the database's are missing.
    if (auto log = fInstance.GetSystemLog()) log->Log(lcWarning, e.what());
  }
  // Set a second time on purpose: the base constructor did it before the attribute names were
  // collected, and the number of added columns depends on them.
  SetCells(this);
  // A marker column shows its caption and a position counted back from the end whole.
  const int markerWidth = fontMetrics().horizontalAdvance(QStringLiteral("-00:00")) + 2 * fontMetrics().averageCharWidth();
  for (int column = FirstMarkerColumn(); column < FirstAttributeColumn(); ++column) {
    // The wider of the sample position and the header's own hint wins, so neither caption nor
    // value is cut.
    header()->resizeSection(column, std::max(markerWidth, header()->sectionSizeHint(column)));
    // Marker columns start hidden. This happens before the saved column settings are applied at
    // the end, so it acts as a default.
    setColumnHidden(column, true);
  }
  for (int column = FirstAttributeColumn(); column < TEXT_PLAYLIST_COLUMN_COUNT + AddedColumnCount(); ++column)
    header()->resizeSection(column, 120);
  // The user's widths and order of every column, now that all are there.
  if (!ColumnConfigSection().empty()) SetColumnConfigSection(ColumnConfigSection());
}

// The added columns are one per cue position type, then one per attribute name. With three
// attributes the count is CUE_POSITION_TYPE_COUNT + 3. Captions, texts and sorting rely on this
// order.
int TDBMainTextPlaylistTreeView::AddedColumnCount() const {
  return CUE_POSITION_TYPE_COUNT + static_cast<int>(fAttributeNames.size());
}

std::string TDBMainTextPlaylistTreeView::AddedColumnCaption(int iColumn) const {
  if (iColumn >= FirstMarkerColumn() && iColumn < FirstAttributeColumn())
    return Translate(TEnum<TCuePositionType>::ToCaption(static_cast<TCuePositionType>(iColumn - FirstMarkerColumn())));
  // A column below the marker range gives a negative difference, which becomes a huge size_t and
  // fails the bounds test, so the caption is empty rather than read out of range.
  const auto attribute = static_cast<size_t>(iColumn - FirstAttributeColumn());
  return attribute < fAttributeNames.size() ? fAttributeNames[attribute] : std::string();
}

// The position of the marker behind a column, where 0 also stands for "no marker". Negative values
// count back from the end.
TTimeValue TDBMainTextPlaylistTreeView::MarkerOf(const TTextPlaylistNode& iNode, int iColumn) const {
  // Dummies, streams and commands have no markers.
  if (iNode.Kind != tnkItem || !iNode.Item || !iNode.Item->IsCueable() || iColumn < FirstMarkerColumn() ||
      iColumn >= FirstAttributeColumn())
    return 0;
  // Marker columns follow the enum's order, so the offset from the first one is the enum value.
  return iNode.Item->GetCuePosition(static_cast<TCuePositionType>(iColumn - FirstMarkerColumn()));
}

std::string TDBMainTextPlaylistTreeView::AddedCellText(const TTextPlaylistNode& iNode, int iColumn) const {
  if (iNode.Kind != tnkItem || !iNode.Item) return {};
  if (iColumn < FirstAttributeColumn()) {
    const TTimeValue position = MarkerOf(iNode, iColumn);
    // Zero leaves the cell blank, whether the item has no such marker or one at exactly 0.
    if (position == 0) return {};
    // A position counted back from the end keeps its sign.
    const std::string text = FormatTimeValue("hh:n!n:ss", true, position < 0 ? -position : position);
    // The magnitude is formatted and the sign put in front: a position five seconds before the end
    // reads as the text for five seconds with "-" before it.
    return position < 0 ? "-" + text : text;
  }
  const auto attribute = static_cast<size_t>(iColumn - FirstAttributeColumn());
  if (attribute >= fAttributeNames.size()) return {};
  IStringsPtr values = iNode.Item->GetAttributes();
  if (!values) return {};
  // The kind found at the same index as the name decides how the stored text is shown.
  return FormatAttributeValue(fAttributeKinds[attribute], values->GetValue(fAttributeNames[attribute]));
}

bool TDBMainTextPlaylistTreeView::AddedColumnLess(const TTextPlaylistNode& iA, const TTextPlaylistNode& iB,
                                                  int iColumn) const {
  // Markers compare as numbers, not as shown: positions counted from the end come first, then rows
  // without a marker (0), then positive positions.
  if (iColumn < FirstAttributeColumn()) return MarkerOf(iA, iColumn) < MarkerOf(iB, iColumn);
  // Attributes compare by their formatted text in natural order, so the sorting agrees with what
  // the user sees.
  return CompareTextNatural(AddedCellText(iA, iColumn), AddedCellText(iB, iColumn)) < 0;
}

// Returns shared pointers to the items rather than tree nodes, so callers can keep using them
// while their changes to the playlist alter the tree.
std::vector<IPlaylistItemPtr> TDBMainTextPlaylistTreeView::SelectedItems() const {
  std::vector<IPlaylistItemPtr> items;
  for (const TTextPlaylistNode* node : SelectedItemNodes()) items.push_back(node->Item);
  return items;
}

IPlaylistPtr TDBMainTextPlaylistTreeView::GetSelection() const {
  // A list of the shown one's kind: the hour's selection mixes by its station's rules as the hour does.
  IPlaylistPtr shown = Model().Playlist();
  // Null when there is no shown playlist or its empty sibling is not an IPlaylist; the factory's
  // plain playlist then steps in, so callers always work with a list, possibly an empty one.
  IPlaylistPtr selection = shown ? std::dynamic_pointer_cast<IPlaylist>(shown->CreateEmpty()) : nullptr;
  if (!selection) selection = fInstance.GetFactory().CreatePlaylist();
  // The hour's own items and metadata are handed over, not clones made here.
  for (const TTextPlaylistNode* node : SelectedItemNodes()) selection->AddWithMetadata(node->Item, node->Metadata);
  return selection;
}

// Runs a command from the menu or keyboard so that a std::exception ends in the log and a message
// box. Exceptions must not escape into Qt's event loop, which does not support them.
void TDBMainTextPlaylistTreeView::Guarded(const std::function<void()>& iCommand) {
  try {
    iCommand();
  } catch (const std::exception& e) {
    if (auto log = fInstance.GetSystemLog()) log->Log(lcError, e.what());
    ShowOKMessage(e.what(), mbiError, false);
  }
}

QMenu* TDBMainTextPlaylistTreeView::MainPopupMenu() {
  // Built at the first request and kept. The view is its parent and deletes it.
  if (fMenu) return fMenu;
  fMenu = new QMenu(this);
  auto add = [this](QMenu* iMenu, const char* iCaption, std::function<void()> iCommand) {
    // The view is the connection's context object, so the command cannot run once the view is
    // gone. The command is moved into the lambda because it must outlive this call.
    return iMenu->addAction(Caption(iCaption), this, [this, command = std::move(iCommand)] { Guarded(command); });
  };
  add(fMenu, "Mix Editor (this and previous)", [this] { MixEditor(-1); });
  add(fMenu, "Mix Editor (selection)", [this] { MixEditor(0); });
  add(fMenu, "Mix Editor (this and next)", [this] { MixEditor(1); });
  fMenu->addSeparator();
  fAutoMixMenu = fMenu->addMenu(Caption("Auto Mix"));
  QAction* autoAuto = add(fAutoMixMenu, "Update when playlist changes", [this] { ToggleAutoAutoMix(); });
  // The check mark is only a display: UpdatePopupMenu sets it from the playlist, and setChecked
  // does not emit triggered, so refreshing the menu does not toggle the setting.
  autoAuto->setCheckable(true);
  fAutoMixMenu->addSeparator();
  add(fAutoMixMenu, "Mix Selection", [this] { AutoMixSelection(); });
  add(fAutoMixMenu, "Mix Entire Playlist", [this] { AutoMixPlaylist(); });
  fAutoMixMenu->addSeparator();
  add(fAutoMixMenu, "Reset Selection", [this] { RevertSnapshots(false); });
  add(fAutoMixMenu, "Reset Entire Playlist", [this] { RevertSnapshots(true); });
  fAutoMixMenu->addSeparator();
  add(fAutoMixMenu, "Lock Selection", [this] { LockAutoMix(true); });
  add(fAutoMixMenu, "Unlock Selection", [this] { LockAutoMix(false); });
  fMenu->addSeparator();
  add(fMenu, "Create Hook Container", [this] { CreateContainer(true); });
  fMenu->addSeparator();
  add(fMenu, "Mixdown selection", [this] { MixdownSelection(); });
  add(fMenu, "Create Container", [this] { CreateContainer(false); });
  fMenu->addSeparator();
  add(fMenu, "Skip", [this] { SetSelectionState(pisSkipped); });
  add(fMenu, "Skip to here", [this] { SkipToHere(); });
  add(fMenu, "Recycle", [this] { SetSelectionState(pisNormal); });
  add(fMenu, "Delete", [this] { DeleteSelection(); });
  fMenu->addSeparator();
  add(fMenu, "Auto Float", [this] { AutoFloat(); });
  fMenu->addSeparator();
  add(fMenu, "Reset", [this] { ResetSelection(); });
  fMenu->addSeparator();
  add(fMenu, "Check playlist for errors", [this] { ErrorCheckPlaylistWithProgress(fInstance, this, Model().Playlist()); });
  fMenu->addSeparator();
  QAction* properties = add(fMenu, "Customize Properties...", [this] { PopupPropertiesClick(); });
  fMenu->setDefaultAction(properties);
  add(fMenu, "Mass Edit", [this] { MassEdit(); });
  // The entries depend on selection, focus and playlist, so they are worked out anew before each
  // showing.
  connect(fMenu, &QMenu::aboutToShow, this, [this] { UpdatePopupMenu(); });
  return fMenu;
}

// Looks an entry up by its whole translated caption, in the main menu first, then in "Auto Mix";
// null when none matches. UpdatePopupMenu uses the answers unchecked, so a caption changed in
// MainPopupMenu must be changed there too.
QAction* TDBMainTextPlaylistTreeView::MenuAction(const std::string& iCaption) {
  const QString caption = QString::fromStdString(Translate(iCaption));
  // A braced list is evaluated from left to right: MainPopupMenu() creates both menus before
  // fAutoMixMenu is read.
  for (QMenu* menu : {MainPopupMenu(), fAutoMixMenu})
    for (QAction* action : menu->actions())
      if (action->text() == caption) return action;
  return nullptr;
}

void TDBMainTextPlaylistTreeView::UpdatePopupMenu() {
  MainPopupMenu();
  const std::vector<const TTextPlaylistNode*> nodes = SelectedItemNodes();
  const bool selected = !nodes.empty();
  bool playable = false, played = false, customized = false;
  for (const TTextPlaylistNode* node : nodes) {
    const TPlaylistItemState state = node->Metadata ? node->Metadata->GetState() : pisNormal;
    // The flags gather over the whole selection: with one normal and one played item, both "Skip"
    // and "Recycle" show. An item that is playing counts for "Skip" as well.
    playable = playable || state == pisNormal || state == pisPlaying;
    played = played || state == pisPlayed || state == pisSkipped;
    customized = customized || node->Item->GetCustomized();
  }
  const bool editable = !ReadOnly();
  IPlaylistPtr playlist = Model().Playlist();
  int rows = 0;
  bool autoAuto = false;
  {
    // The block keeps the read scope to these two values; it has ended before the module lookup
    // and the menu work below.
    TReadScope read(*playlist);
    rows = playlist->GetCount();
    autoAuto = playlist->GetAutoAutoMix();
  }
  bool mixdown = false;
  try {
    // Having no mixdown module is a normal case here: a null answer and an exception both just
    // hide the entry.
    mixdown = fInstance.GetModules() && fInstance.GetModules()->Find(IMixdownModule::IID, false) != nullptr;
  } catch (const std::exception&) {
    mixdown = false;
  }
  MenuAction("Mix Editor (selection)")->setVisible(selected);
  // The pair has two items only when the focused row has the neighbour asked for; the first row,
  // for example, has no previous one.
  MenuAction("Mix Editor (this and previous)")->setVisible(GetFocusedAndPrevious()->GetCount() == 2);
  MenuAction("Mix Editor (this and next)")->setVisible(GetFocusedAndNext()->GetCount() == 2);
  MenuAction("Mixdown selection")->setVisible(mixdown && rows > 0);
  MenuAction("Create Container")->setVisible(selected);
  MenuAction("Create Hook Container")->setVisible(selected);
  MenuAction("Skip")->setVisible(playable);
  MenuAction("Recycle")->setVisible(played);
  MenuAction("Reset")->setVisible(customized);
  // Exactly one selected item offers the properties dialog, two or more offer "Mass Edit"; with no
  // selection both are hidden.
  MenuAction("Customize Properties...")->setVisible(nodes.size() == 1);
  MenuAction("Mass Edit")->setVisible(nodes.size() > 1);
  QAction* autoAutoAction = MenuAction("Update when playlist changes");
  autoAutoAction->setChecked(autoAuto);
  // Mixing needs a transition between two items, so a single selected one is not enough.
  MenuAction("Mix Selection")->setEnabled(editable && nodes.size() > 1);
  MenuAction("Reset Selection")->setEnabled(editable && selected);
  MenuAction("Lock Selection")->setEnabled(editable && selected);
  // What changes the playlist is offered only where it may change.
  for (const char* entry : {"Create Container", "Create Hook Container", "Skip", "Skip to here", "Recycle", "Delete",
                            "Auto Float", "Reset", "Mass Edit", "Mix Entire Playlist", "Reset Entire Playlist",
                            "Unlock Selection", "Update when playlist changes"})
    if (!editable) MenuAction(entry)->setEnabled(false);
  if (editable) {
    MenuAction("Delete")->setEnabled(selected);
    MenuAction("Unlock Selection")->setEnabled(selected);
  }
}

void TDBMainTextPlaylistTreeView::keyPressEvent(QKeyEvent* iEvent) {
  // The key is consumed here even when nothing gets deleted, so the base view cannot delete
  // without the confirmation.
  if (iEvent->key() == Qt::Key_Delete) {
    Guarded([this] { DeleteSelection(); });
    iEvent->accept();
    return;
  }
  // A cut takes items out of the hour as a deletion does: it asks the same.
  if (iEvent == QKeySequence::Cut) {
    Guarded([this] { CutSelection(); });
    iEvent->accept();
    return;
  }
  TDBTextPlaylistTreeView::keyPressEvent(iEvent);
}

// The question comes before any change; a read-only view or an empty selection returns silently
// without asking.
void TDBMainTextPlaylistTreeView::DeleteSelection() {
  if (ReadOnly()) return;
  const std::vector<IPlaylistItemPtr> items = SelectedItems();
  if (items.empty() || !ConfirmDelete(items)) return;
  DeleteSelected();
}

void TDBMainTextPlaylistTreeView::CutSelection() {
  if (ReadOnly()) return;
  const std::vector<IPlaylistItemPtr> items = SelectedItems();
  if (items.empty() || !ConfirmDelete(items)) return;
  // Reached only after the same confirmation as a deletion, so a refusal leaves the clipboard
  // untouched too.
  CutToClipboard();
}

void TDBMainTextPlaylistTreeView::contextMenuEvent(QContextMenuEvent* iEvent) {
  // popup() returns at once, unlike exec(); the chosen command runs later through its action.
  MainPopupMenu()->popup(iEvent->globalPos());
  iEvent->accept();
}

// One item of a listed type is enough to ask, and the single answer covers the whole selection.
// When no type matches, the answer is yes without a dialog.
bool TDBMainTextPlaylistTreeView::ConfirmDelete(const std::vector<IPlaylistItemPtr>& iItems) {
  const bool listed = std::any_of(iItems.begin(), iItems.end(), [this](const IPlaylistItemPtr& iItem) {
    return fDeleteConfirmationItemTypes.Contains(iItem->GetItemType());
  });
  if (!listed) return true;
  return ConfirmYesNo(Translate("Do you really want to delete the selected items?"));
}

void TDBMainTextPlaylistTreeView::MixEditor(int iWhich) {
  // Negative takes the focused item and the one before it, positive the focused item and the one
  // after it, and zero the selection.
  IPlaylistPtr items = iWhich < 0 ? GetFocusedAndPrevious() : iWhich > 0 ? GetFocusedAndNext() : GetSelection();
  if (!fOnMixEditor || items->GetCount() == 0) return;
  // The flag is true for the two neighbour commands, which have one mix point to zoom to, and
  // false for the selection.
  fOnMixEditor(items, iWhich != 0);
}

void TDBMainTextPlaylistTreeView::MixdownSelection() {
  // The menu shows this command only where the lookup found the module; an exception from this one
  // is reported by Guarded.
  auto mixdown = std::dynamic_pointer_cast<IMixdownModule>(fInstance.GetModules()->Find(IMixdownModule::IID, true));
  mixdown->MixdownPlaylistInteractive(GetSelection());
}

// Builds a container from the selection and puts it where the topmost selected item stands. With
// rows 4, 2 and 7 selected it goes in at index 2. This method itself removes none of the selected
// items.
void TDBMainTextPlaylistTreeView::CreateContainer(bool iHook) {
  if (ReadOnly()) return;
  IPlaylistPtr selection = GetSelection();
  if (selection->GetCount() == 0) return;
  IPlaylistItemPtr container;
  if (iHook)
    container = skarvel::CreateHookContainer(fInstance, selection);
  else
    container = CreateContainerFromPlaylist(fInstance, selection, true);
  IPlaylistPtr playlist = Model().Playlist();
  // The update starts after the container exists, so a failure while building it comes before any
  // change to the hour.
  TUpdateScope update(*playlist);
  // Starting from the count means that a selection lying entirely inside containers, whose items
  // have no index in the hour, appends the new container at the end.
  int lowest = playlist->GetCount();
  for (const IPlaylistItemPtr& item : SelectedItems())
    if (const int index = playlist->IndexOf(item); index >= 0) lowest = std::min(lowest, index);
  playlist->Insert(lowest, container);
  update.End();
}

void TDBMainTextPlaylistTreeView::SetSelectionState(TPlaylistItemState iState) {
  if (ReadOnly()) return;
  IPlaylistPtr playlist = Model().Playlist();
  const std::vector<IPlaylistItemPtr> items = SelectedItems();
  // The state is kept in the playlist's metadata, not in the item. Selected items without metadata
  // in this playlist, such as ones it does not hold, are passed over.
  TUpdateScope update(*playlist);
  for (const IPlaylistItemPtr& item : items)
    if (IPlaylistItemMetadataPtr metadata = playlist->GetMetadataOfItem(item)) metadata->SetState(iState);
  update.End();
}

// Skips what lies before the focused row; the row itself stays as it is. With row 3 focused, row 0
// played and rows 1 and 2 normal, rows 1 and 2 become skipped and row 0 remains played.
void TDBMainTextPlaylistTreeView::SkipToHere() {
  if (ReadOnly() || !currentIndex().isValid()) return;
  IPlaylistPtr playlist = Model().Playlist();
  const int focused = playlist->IndexOf(PlaylistItemOfNode(NodeAt(currentIndex())));
  if (focused < 0) return;
  TUpdateScope update(*playlist);
  for (int i = 0; i < focused; ++i)
    if (IPlaylistItemMetadataPtr metadata = playlist->GetMetadata(i); metadata && metadata->GetState() == pisNormal)
      metadata->SetState(pisSkipped);
  update.End();
}

void TDBMainTextPlaylistTreeView::ResetSelection() {
  if (ReadOnly()) return;
  // Resetting needs an original to read, so the item must belong to this database and have an
  // identifier in it. Other selected items are left alone, and no update is opened when none
  // qualifies.
  std::vector<IPlaylistItemPtr> customized;
  for (const IPlaylistItemPtr& item : SelectedItems())
    if (item->GetCustomized() && IsOwnItem(item) && !item->GetDatabaseID().empty()) customized.push_back(item);
  if (customized.empty()) return;
  IPlaylistPtr playlist = Model().Playlist();
  TUpdateScope update(*playlist);
  for (const IPlaylistItemPtr& item : customized) {
    IPlaylistItemPtr stored = Access()->CreatePlaylistItem(item->GetDatabaseID(), false);
    // The stored data is assigned into the existing object, so the hour keeps the same item at the
    // same place.
    item->Assign(stored);
    // Cleared after the assignment, so the flag ends up false whatever Assign does to it.
    item->SetCustomized(false);
  }
  update.End();
}

void TDBMainTextPlaylistTreeView::AutoFloat() {
  if (ReadOnly()) return;
  // Works on the whole hour; the selection plays no part.
  Model().Playlist()->BalanceFixTimes();
}

void TDBMainTextPlaylistTreeView::MassEdit() {
  if (ReadOnly()) return;
  const std::vector<IPlaylistItemPtr> items = SelectedItems();
  if (items.size() < 2) return;
  // A separate list carries the selected items to the editor, with the hour's playlist passed
  // beside it.
  IPlaylistPtr selection = fInstance.GetFactory().CreatePlaylist();
  for (const IPlaylistItemPtr& item : items) selection->Add(item);
  if (!MassEditItems(this, fInstance, selection, Model().Playlist())) return;
  // Reached only when the editor reports success; every selected item is then marked, those of
  // other databases included.
  for (const IPlaylistItemPtr& item : items) item->SetCustomized(true);
}

void TDBMainTextPlaylistTreeView::AutoMixSelection() {
  if (ReadOnly()) return;
  IPlaylistPtr selection = GetSelection();
  // The mix runs on a separate list of the selected items, so neighbours outside the selection are
  // not part of it.
  if (selection->GetCount() > 1) selection->AutoMix();
}

void TDBMainTextPlaylistTreeView::AutoMixPlaylist() {
  if (ReadOnly()) return;
  Model().Playlist()->AutoMix();
}

void TDBMainTextPlaylistTreeView::RevertSnapshots(bool iEntirePlaylist) {
  if (ReadOnly()) return;
  std::vector<IPlaylistItemPtr> items;
  if (iEntirePlaylist) {
    IPlaylistPtr playlist = Model().Playlist();
    // The items are collected under the read scope, which ends before the reverting starts, so no
    // item is changed while the list is held for reading. The walk covers the hour's own items and
    // does not descend into containers.
    TReadScope read(*playlist);
    for (int i = 0; i < playlist->GetCount(); ++i) items.push_back(playlist->GetItem(i));
  } else {
    items = SelectedItems();
  }
  for (const IPlaylistItemPtr& item : items) item->RevertSnapshot();
}

void TDBMainTextPlaylistTreeView::LockAutoMix(bool iLock) {
  if (ReadOnly()) return;
  for (const IPlaylistItemPtr& item : SelectedItems()) {
    item->SetAutoMixLocked(iLock);
    // Unlocking marks the item too: either way it was set by hand and may now differ from the
    // library.
    item->SetCustomized(true);
  }
}

void TDBMainTextPlaylistTreeView::ToggleAutoAutoMix() {
  if (ReadOnly()) return;
  IPlaylistPtr playlist = Model().Playlist();
  // Flips the playlist's own value rather than taking the menu's check mark, so the playlist stays
  // the one source of the setting.
  playlist->SetAutoAutoMix(!playlist->GetAutoAutoMix());
}

}  // namespace skarvel

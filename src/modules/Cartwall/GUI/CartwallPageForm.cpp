/*
 * Shows one cartwall page as a grid of player faces and lets the user select, move, resize, drop
 * and close carts on it. The free functions convert between grid cells and pixels; the view and
 * its slot controllers do their geometry through them. Each audio slot has a controller that owns
 * its face and forwards the face's callbacks to the view. User actions change the page or its item
 * list, and change messages then make the view rebuild or re-place its faces. The page stays the
 * authority on which cells a slot holds, and faces are laid out from it.
 */
#include "modules/Cartwall/GUI/CartwallPageForm.h"

#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "Playlist/CartwallPagePlaylistItem.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistServices.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SKButton.h"
#include "modules/Cartwall/GUI/CartwallItemConfigForms.h"

namespace skarvel {

namespace {

// Halves to the even neighbour, as the placement rules round.
int RoundEven(double iValue) { return static_cast<int>(std::nearbyint(iValue)); }

}  // namespace

// All or nothing: one unplayable item refuses the whole list, and so does an empty or null list.
// Items that stand for a cartwall page pass without being playable.
bool CartwallItemsPlaceable(const IPlaylistPtr& iItems) {
  if (!iItems || iItems->GetCount() == 0) return false;
  for (int i = 0; i < iItems->GetCount(); ++i) {
    IPlaylistItemPtr item = iItems->GetItem(i);
    if (!std::dynamic_pointer_cast<ICartwallPagePlaylistItem>(item) && !item->IsPlayable()) return false;
  }
  return true;
}

// iSlot's right and bottom cells are inclusive, hence the + 1 in the sizes. With a panel 250 wide,
// 4 columns and padding 2, a column is 62.5 wide; a slot in column 1 gets left 62 + 2 = 64 and
// width 62 - 4 = 58. Padding larger than half a cell makes the size negative, so callers must
// limit it.
TPixelRect CartSlotPlacement(const TGridRect& iSlot, int iGridWidth, int iGridHeight, int iPanelWidth,
                             int iPanelHeight, int iPadding) {
  const float cw = static_cast<float>(iPanelWidth) / static_cast<float>(std::max(1, iGridWidth));
  const float ch = static_cast<float>(iPanelHeight) / static_cast<float>(std::max(1, iGridHeight));
  const int width = iSlot.Right - iSlot.Left + 1, height = iSlot.Bottom - iSlot.Top + 1;
  return {RoundEven(iSlot.Left * cw) + iPadding, RoundEven(iSlot.Top * ch) + iPadding,
          RoundEven(cw * width) - 2 * iPadding, RoundEven(ch * height) - 2 * iPadding};
}

// The reverse of CartSlotPlacement for the top left corner, rounded to the nearest cell. The upper
// limit keeps the whole slot inside the grid: with 3 columns of 100 pixels and padding 2, left 160
// gives 1.58 and so column 2, but a slot two columns wide is held at column 1.
TGridPoint CartSlotCellAt(int iLeft, int iTop, int iSlotWidth, int iSlotHeight, int iGridWidth, int iGridHeight,
                          int iPanelWidth, int iPanelHeight, int iPadding) {
  const float cw = static_cast<float>(iPanelWidth) / static_cast<float>(std::max(1, iGridWidth));
  const float ch = static_cast<float>(iPanelHeight) / static_cast<float>(std::max(1, iGridHeight));
  return {std::clamp(RoundEven((iLeft - iPadding) / cw), 0, std::max(0, iGridWidth - iSlotWidth)),
          std::clamp(RoundEven((iTop - iPadding) / ch), 0, std::max(0, iGridHeight - iSlotHeight))};
}

TGridRect CartSlotCellsAfterDrag(int iHandle, const TPixelRect& iFace, int iSlotWidth, int iSlotHeight,
                                 int iGridWidth, int iGridHeight, int iPanelWidth, int iPanelHeight, int iPadding) {
  const float cw = static_cast<float>(iPanelWidth) / static_cast<float>(std::max(1, iGridWidth));
  const float ch = static_cast<float>(iPanelHeight) / static_cast<float>(std::max(1, iGridHeight));
  TGridPoint cell;
  // Handle 8 moves the slot, so its size limits where it may start. With the other handles the
  // size itself changes, so the start may be any cell of the grid and the size is limited
  // afterwards.
  if (iHandle == 8) {
    cell = CartSlotCellAt(iFace.Left, iFace.Top, iSlotWidth, iSlotHeight, iGridWidth, iGridHeight, iPanelWidth,
                          iPanelHeight, iPadding);
  } else {
    cell = {std::clamp(RoundEven((iFace.Left - iPadding) / cw), 0, iGridWidth - 1),
            std::clamp(RoundEven((iFace.Top - iPadding) / ch), 0, iGridHeight - 1)};
  }
  // The padding taken off on both sides is added back before dividing. With 4 columns of 100
  // pixels, padding 2 and a face at left 102 and width 250, the slot starts in column 1 and 254 /
  // 100 rounds to 3 columns, giving 1..3. The lower limit of 1 also covers an edge dragged past
  // the opposite one, where the width is negative.
  const int width = std::clamp(RoundEven((iFace.Width + 2 * iPadding) / cw), 1, std::max(1, iGridWidth - cell.X));
  const int height = std::clamp(RoundEven((iFace.Height + 2 * iPadding) / ch), 1, std::max(1, iGridHeight - cell.Y));
  return {cell.X, cell.Y, cell.X + width - 1, cell.Y + height - 1};
}

// Handles run clockwise from 0 at the top left corner to 7 at the left edge, and 8 is the inside.
// Corners are tested before edges, as a corner point also lies in two edge zones. On a face 100
// wide the right zone begins at x = 94.
int CartFaceHandleAt(int iX, int iY, int iWidth, int iHeight) {
  constexpr int kZone = 6;
  const bool left = iX < kZone, right = iX >= iWidth - kZone, top = iY < kZone, bottom = iY >= iHeight - kZone;
  if (top && left) return 0;
  if (top && right) return 2;
  if (bottom && right) return 4;
  if (bottom && left) return 6;
  if (top) return 1;
  if (right) return 3;
  if (bottom) return 5;
  if (left) return 7;
  return 8;
}

// Numbers start at 1, so 0 can mean that no number is drawn. In a grid 4 wide and 3 high, column 2
// of row 1 is 1 * 4 + 2 + 1 = 7 from left to right and 2 * 3 + 1 + 1 = 8 from top to bottom.
int CartCellNumber(TCartwallNumbering iNumbering, int iColumn, int iRow, int iGridWidth, int iGridHeight) {
  switch (iNumbering) {
    case cnLeftToRight:
      return iRow * iGridWidth + iColumn + 1;
    case cnTopToBottom:
      return iColumn * iGridHeight + iRow + 1;
    default:
      return 0;
  }
}

// Finds the longest run of entries, gaps allowed, that both lists hold in the same order, and
// returns their index pairs, ascending on both sides. Old A, B, C against new B, C, D gives (1, 0)
// and (2, 1). Entries are compared by address only. Time and memory grow with the product of the
// two lengths.
std::vector<std::pair<size_t, size_t>> CommonSubsequence(const std::vector<const void*>& iOld,
                                                         const std::vector<const void*>& iNew) {
  const size_t n = iOld.size(), m = iNew.size();
  // length[i][j] is the best result for the tails starting at i and j. The extra row and column of
  // zeros stand for empty tails, and filling from the end means the neighbours are ready when
  // read.
  std::vector<std::vector<int>> length(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      length[i][j] = iOld[i] == iNew[j] ? length[i + 1][j + 1] + 1 : std::max(length[i + 1][j], length[i][j + 1]);
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0, j = 0; i < n && j < m;) {
    if (iOld[i] == iNew[j]) {
      pairs.emplace_back(i++, j++);
    } else if (length[i + 1][j] >= length[i][j + 1]) {
      ++i;
    } else {
      ++j;
    }
  }
  return pairs;
}

// ---------------------------------------------------------------- slot controller

TCartwallItemInfo::TCartwallItemInfo(TCartwallPageForm& iPage, ICartwallItemPtr iItem, ICartPlayerControlPtr iPlayer)
    : fPage(iPage), fItem(std::move(iItem)) {
  // Checked before the face is created: the destructor does not run for a constructor that throws,
  // so a face made earlier would be left behind.
  if (!std::dynamic_pointer_cast<IAudioCartwallItem>(fItem)) throw Exception("Invalid item class");
  fFace = new TCartPlayerForm(&iPage, iPage.Skin(), iPage.Colors(), std::move(iPlayer), iPage.Page(),
                              iPage.Cartwall(), iPage.Instance());
  fFace->OnMouseDownIntercept = [this](TCartPlayerForm& iFace, QMouseEvent& iEvent) {
    return fPage.StartMove(iFace, iEvent);
  };
  // The close and edit callbacks hold the item and the page instead of this controller, which a
  // rebuild may free once the slot is gone.
  const ICartwallItemPtr item = fItem;
  fFace->OnClose = [&page = fPage, item](TCartPlayerForm&) { page.CloseItem(item); };
  fFace->OnEditSettings = [&page = fPage, item](TCartPlayerForm&) { page.EditItem(item); };
  fFace->OnItemProperties = [&page = fPage](TCartPlayerForm& iFace, bool iPreview) {
    if (page.OnItemProperties) page.OnItemProperties(iFace, iPreview);
  };
  // Lets the view's eventFilter see the face's mouse moves and releases, which carry on a drag
  // begun by StartMove.
  fFace->installEventFilter(&iPage);
  Resize();
  fFace->show();
}

// The face is also a child widget of the page, but it has to go with its slot and not only when
// the page closes. Deleting it takes it off the page's child list, so it is not deleted twice.
TCartwallItemInfo::~TCartwallItemInfo() { delete fFace; }

void TCartwallItemInfo::Resize() {
  const ICartwallControlPtr& cartwall = fPage.Cartwall();
  const TGridRect slot{fItem->GetLeft(), fItem->GetTop(), fItem->GetLeft() + fItem->GetWidth() - 1,
                       fItem->GetTop() + fItem->GetHeight() - 1};
  const TPixelRect place = CartSlotPlacement(slot, cartwall->GetGridWidth(), cartwall->GetGridHeight(),
                                             fPage.width(), fPage.height(), cartwall->GetPadding());
  // Padding can use up a small cell, so the face keeps at least one pixel each way.
  fFace->setGeometry(place.Left, place.Top, std::max(1, place.Width), std::max(1, place.Height));
}

void TCartwallItemInfo::SetSelected(bool iValue) {
  fSelected = iValue;
  fFace->SetDesignState(fPage.DesignMode(), iValue);
}

// ---------------------------------------------------------------- page view

TCartwallPageForm::TCartwallPageForm(QWidget* iOwner, const TCartwallSkin& iSkin, ISkinColors& iColors,
                                     ICartwallPageControlPtr iPage, ICartwallControlPtr iCartwall,
                                     IInstanceData& iInstance)
    : QWidget(iOwner),
      TBaseInstanceForm(iInstance, QtMessageLoop()),
      fSkin(iSkin),
      fColors(iColors),
      fPage(std::move(iPage)),
      fCartwall(std::move(iCartwall)) {
  // Qt no longer clears the background, so paintEvent has to fill the whole widget before anything
  // else.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(120, 60);
  // Files and playlist items dropped on a free cell or a cart that may be
  // closed become carts there (the faces leave their drops to the view); a
  // face does not take its own cart back.
  fDropHandler = new TPlaylistDropHandler(Instance(), this);
  fDropHandler->OnCanDrop = [this](const IPlaylistPtr& iItems, bool& ioAccept) {
    const QPoint point = fDropHandler->Position();
    TCartwallItemInfo* under = GetItemInfoAtGridPoint(ClientToGrid(point));
    const QMimeData* data = fDropHandler->Data();
    const bool own = under && data && TPlaylistDropTarget::IsFrom(*data, under->Face());
    ioAccept = !own && CanDropAt(point) && CartwallItemsPlaceable(iItems);
  };
  fDropHandler->OnDrop = [this](const IPlaylistPtr& iItems) { AudioItemsDroppedAt(fDropHandler->Position(), iItems); };
  // Observing begins before the first build, so a change made in between still brings a message
  // and a rebuild. The destructor ends the same three observations.
  if (TMessageQueue* queue = MessageQueue()) {
    if (auto page = std::dynamic_pointer_cast<IObservable>(fPage)) queue->BeginObserve(page);
    if (auto items = std::dynamic_pointer_cast<IObservable>(fPage->GetItems())) queue->BeginObserve(items);
    if (auto control = std::dynamic_pointer_cast<IObservable>(fCartwall)) queue->BeginObserve(control);
  }
  BuildItems();
}

// The controllers and their faces go first, while the page, skin and colours they refer to still
// exist.
TCartwallPageForm::~TCartwallPageForm() {
  fSelected = nullptr;
  fItems.clear();
  if (TMessageQueue* queue = MessageQueue()) {
    if (auto page = std::dynamic_pointer_cast<IObservable>(fPage)) queue->EndObserve(page);
    if (auto items = std::dynamic_pointer_cast<IObservable>(fPage->GetItems())) queue->EndObserve(items);
    if (auto control = std::dynamic_pointer_cast<IObservable>(fCartwall)) queue->EndObserve(control);
  }
}

// Brings the controllers in line with the page's audio slots while keeping those whose slot
// remains, so their faces are not recreated. From A, B, C to A, C, D the controllers of A and C
// move to places 0 and 1, B's is freed and D gets a new one. A slot that only changed its order
// may also get a new controller.
void TCartwallPageForm::BuildItems() {
  std::vector<ICartwallItemPtr> cartSlots;
  std::vector<ICartPlayerControlPtr> players;
  {
    ICartwallItemListPtr list = fPage->GetItems();
    // The lock keeps the list still while items and players are gathered by the same index. It is
    // released before any face is created or destroyed.
    TReadScope read(*list);
    for (int i = 0; i < list->GetCount(); ++i) {
      ICartwallItemPtr slot = list->GetItem(i);
      if (!std::dynamic_pointer_cast<IAudioCartwallItem>(slot)) continue;
      cartSlots.push_back(slot);
      // The index is the one in the page's full list, which differs from the place in cartSlots
      // once a slot of another kind has been skipped.
      players.push_back(fPage->GetPlayerControl(i));
    }
  }
  std::vector<const void*> before, after;
  for (const auto& info : fItems) before.push_back(info->Item().get());
  for (const auto& slot : cartSlots) after.push_back(slot.get());
  const auto kept = CommonSubsequence(before, after);
  std::vector<std::unique_ptr<TCartwallItemInfo>> items(cartSlots.size());
  std::vector<bool> keep(fItems.size(), false);
  for (const auto& [from, to] : kept) {
    items[to] = std::move(fItems[from]);
    keep[from] = true;
  }
  // Must come before the clear below, or fSelected would point to a freed controller. Kept entries
  // have been moved out and are null here, so they are passed over.
  for (size_t i = 0; i < fItems.size(); ++i)
    if (!keep[i] && fItems[i].get() == fSelected) fSelected = nullptr;
  fItems.clear();  // frees the controllers of cartSlots that went
  for (size_t i = 0; i < cartSlots.size(); ++i)
    if (!items[i]) {
      items[i] = std::make_unique<TCartwallItemInfo>(*this, cartSlots[i], players[i]);
      // Also hands the current design mode to the new face, which SetSelected passes along with
      // the selection.
      items[i]->SetSelected(false);
    }
  fItems = std::move(items);
  PlaceAll();
}

void TCartwallPageForm::PlaceAll() {
  for (const auto& info : fItems) info->Resize();
  update();
}

TCartPlayerForm* TCartwallPageForm::FaceOf(const ICartwallItemPtr& iItem) const {
  for (const auto& info : fItems)
    if (info->Item() == iItem) return info->Face();
  return nullptr;
}

// An item without a controller on this page clears the selection.
void TCartwallPageForm::SelectItem(const ICartwallItemPtr& iItem) {
  for (const auto& info : fItems)
    if (info->Item() == iItem) return Select(info.get());
  Select(nullptr);
}

// The mode is stored before the selection is cleared, because Select passes it on to every face.
// Leaving design mode always drops the selection.
void TCartwallPageForm::SetDesignMode(bool iValue) {
  fDesignMode = iValue;
  if (!iValue) Select(nullptr);
  for (const auto& info : fItems) info->Face()->SetDesignState(fDesignMode, info.get() == fSelected);
  update();
}

void TCartwallPageForm::UpdateControls() {
  PlaceAll();
  for (const auto& info : fItems) info->Face()->UpdateControls();
}

// Truncates to the cell containing the point: with 3 columns on 300 pixels, x = 250 gives 2.5 and
// so column 2. The result is not limited to the grid; a point at the right edge gives column 3, so
// users of the cell must clamp it.
TGridPoint TCartwallPageForm::ClientToGrid(const QPoint& iPoint) const {
  return {static_cast<int>(std::trunc(static_cast<double>(fCartwall->GetGridWidth()) * iPoint.x() / std::max(1, width()))),
          static_cast<int>(
              std::trunc(static_cast<double>(fCartwall->GetGridHeight()) * iPoint.y() / std::max(1, height())))};
}

// Tests the cells each slot covers, with the right and bottom limits exclusive, and returns null
// for a free cell. Only slots with a controller are searched.
TCartwallItemInfo* TCartwallPageForm::GetItemInfoAtGridPoint(TGridPoint iPoint) const {
  for (const auto& info : fItems) {
    const ICartwallItemPtr& slot = info->Item();
    if (iPoint.X >= slot->GetLeft() && iPoint.X < slot->GetLeft() + slot->GetWidth() && iPoint.Y >= slot->GetTop() &&
        iPoint.Y < slot->GetTop() + slot->GetHeight())
      return info.get();
  }
  return nullptr;
}

// Splits a drop in two: cartwall page items go one by one to the callback, or are passed over when
// none is set, and everything else is gathered into a temporary playlist. That way the page
// receives the carts in a single call with one start cell.
void TCartwallPageForm::AudioItemsDroppedAt(const QPoint& iPoint, const IPlaylistPtr& iItems) {
  if (!iItems || iItems->GetCount() == 0) return;
  IPlaylistPtr audio = Instance().GetFactory().CreateTemporaryPlaylist();
  for (int i = 0; i < iItems->GetCount(); ++i) {
    IPlaylistItemPtr item = iItems->GetItem(i);
    if (std::dynamic_pointer_cast<ICartwallPagePlaylistItem>(item)) {
      if (OnCartwallPageItemDropped) OnCartwallPageItemDropped(item);
    } else {
      audio->Add(item);
    }
  }
  if (audio->GetCount() == 0) return;
  const TGridPoint cell = ClientToGrid(iPoint);
  fPage->AddPlaylistItems(audio,
                          {std::clamp(cell.X, 0, std::max(0, fCartwall->GetGridWidth() - 1)),
                           std::clamp(cell.Y, 0, std::max(0, fCartwall->GetGridHeight() - 1))},
                          true);
}

bool TCartwallPageForm::CanDropAt(const QPoint& iPoint) const {
  TCartwallItemInfo* under = GetItemInfoAtGridPoint(ClientToGrid(iPoint));
  return !under || fPage->CanCloseItem(under->Item());
}

// Null clears the selection. The callback runs on every call, even when the selection stays the
// same.
void TCartwallPageForm::Select(TCartwallItemInfo* iInfo) {
  fSelected = iInfo;
  for (const auto& info : fItems) info->SetSelected(info.get() == iInfo);
  if (OnSelectionChange) OnSelectionChange();
}

// Asks the page again at the moment of closing, then changes only the item list. The face goes
// when BuildItems next finds the slot missing.
void TCartwallPageForm::CloseItem(const ICartwallItemPtr& iItem) {
  if (fPage->CanCloseItem(iItem)) fPage->GetItems()->Remove(iItem);
}

void TCartwallPageForm::EditItem(const ICartwallItemPtr& iItem) {
  // The record lives on the stack, and the dialogs keep a pointer to it, so it is valid only until
  // this method returns.
  TCartwallConfigData data{fCartwall, fPage, iItem};
  ShowObjectConfigDialog(Instance(), iItem, &data);
}

// Returns false outside design mode and starts no drag. Otherwise it selects the slot and records
// the face's bounds and the handle under the cursor, which eventFilter works from until the button
// is released.
bool TCartwallPageForm::StartMove(TCartPlayerForm& iFace, QMouseEvent& iEvent) {
  if (!fDesignMode) return false;
  for (const auto& info : fItems)
    if (info->Face() == &iFace) Select(info.get());
  fMoving = &iFace;
  // Kept in global coordinates: the face moves during the drag, so positions relative to it would
  // shift along.
  fMoveStart = iEvent.globalPosition().toPoint();
  fMoveBounds = iFace.geometry();
  fMoveHandle = CartFaceHandleAt(iEvent.position().toPoint().x(), iEvent.position().toPoint().y(), iFace.width(),
                                 iFace.height());
  return true;
}

bool TCartwallPageForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (fMoving && iWatched == fMoving) {
    if (iEvent->type() == QEvent::MouseMove) {
      auto* mouse = static_cast<QMouseEvent*>(iEvent);
      const QPoint cursor = mapFromGlobal(mouse->globalPosition().toPoint());
      const QPoint offset = mouse->globalPosition().toPoint() - fMoveStart;
      // Face edges in this view's coordinates: the handle's edges follow the cursor.
      int left = fMoveBounds.left(), top = fMoveBounds.top();
      // Computed from the width because QRect::right() and bottom() lie one pixel short of the
      // actual edge.
      int right = fMoveBounds.left() + fMoveBounds.width(), bottom = fMoveBounds.top() + fMoveBounds.height();
      switch (fMoveHandle) {
        case 8:
          // The whole offset since the press is added to the starting bounds, so the rounding to
          // cells in earlier steps does not add up.
          left += offset.x(), right += offset.x(), top += offset.y(), bottom += offset.y();
          break;
        default:
          // A corner handle matches one horizontal and one vertical test and moves two edges; a
          // side handle moves one. The remaining edges stay where the drag began.
          if (fMoveHandle == 0 || fMoveHandle == 6 || fMoveHandle == 7) left = cursor.x();
          if (fMoveHandle == 2 || fMoveHandle == 3 || fMoveHandle == 4) right = cursor.x();
          if (fMoveHandle == 0 || fMoveHandle == 1 || fMoveHandle == 2) top = cursor.y();
          if (fMoveHandle == 4 || fMoveHandle == 5 || fMoveHandle == 6) bottom = cursor.y();
          break;
      }
      for (const auto& info : fItems) {
        if (info->Face() != fMoving) continue;
        const ICartwallItemPtr& slot = info->Item();
        const TGridRect cells = CartSlotCellsAfterDrag(
            fMoveHandle, {left, top, right - left, bottom - top}, slot->GetWidth(), slot->GetHeight(),
            fCartwall->GetGridWidth(), fCartwall->GetGridHeight(), width(), height(), fCartwall->GetPadding());
        // The cells held now, to spare the page a call for each mouse move that stays within the
        // same cells.
        const TGridRect now{slot->GetLeft(), slot->GetTop(), slot->GetLeft() + slot->GetWidth() - 1,
                            slot->GetTop() + slot->GetHeight() - 1};
        // The page refuses cells that another slot holds; the face goes back to the slot's cells.
        if (!(cells == now)) fPage->PositionItem(slot, cells);
        // Places the face from the slot's cells and not from the cursor, so it jumps from cell to
        // cell during a drag.
        info->Resize();
      }
      return true;
    }
    // Each accepted step was already applied to the page, so releasing the button only ends the
    // drag. Returning true keeps these events from the face.
    if (iEvent->type() == QEvent::MouseButtonRelease) {
      fMoving = nullptr;
      return true;
    }
  }
  return QWidget::eventFilter(iWatched, iEvent);
}

void TCartwallPageForm::mousePressEvent(QMouseEvent* iEvent) {
  if (iEvent->button() == Qt::LeftButton) Select(nullptr);
}

void TCartwallPageForm::mouseDoubleClickEvent(QMouseEvent*) {
  if (OnToggleDesignMode) OnToggleDesignMode();
}

void TCartwallPageForm::resizeEvent(QResizeEvent*) { PlaceAll(); }

void TCartwallPageForm::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const TCartwallOnAirMode mode = fCartwall->GetOnAirMode();
  painter.fillRect(rect(), ColorToQColor(fColors.GetEffectiveColor(fSkin.PlayerColors[mode][cpscBackground])));
  const TCartwallOptions options = fCartwall->GetOptions();
  const bool lines = fDesignMode || options.Contains(coAlwaysShowGrid);
  // Outside design mode the numbers need both options; the number option alone draws nothing.
  const bool numbers = fDesignMode || (options.Contains(coAlwaysShowGrid) && options.Contains(coAlwaysShowGridNumbers));
  if (!lines && !numbers) return;
  const QColor grid = ColorToQColor(fColors.GetEffectiveColor(fSkin.PlayerColors[mode][cpscGrid]));
  painter.setPen(grid);
  QFont font = painter.font();
  font.setPointSize(24);
  painter.setFont(font);
  const int w = fCartwall->GetGridWidth(), h = fCartwall->GetGridHeight();
  const TCartwallNumbering numbering = fCartwall->GetNumbering();
  const double pw = width(), ph = height();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Both edges are rounded from the full multiple, so errors do not build up and neighbours
      // meet without gap or overlap: 100 pixels in 3 columns give 0..32, 33..66 and 67..99.
      const QRect cell(QPoint(RoundEven(pw / w * x), RoundEven(ph / h * y)),
                       QPoint(RoundEven(pw / w * (x + 1)) - 1, RoundEven(ph / h * (y + 1)) - 1));
      // Each line is drawn once across the whole panel: vertical ones while in the first row,
      // horizontal ones while in the first column. The outer border gets none, so a grid of 4 by 3
      // has 3 vertical and 2 horizontal lines.
      if (lines && y == 0 && x >= 1) painter.drawLine(cell.left(), 0, cell.left(), height());
      if (lines && x == 0 && y >= 1) painter.drawLine(0, cell.top(), width(), cell.top());
      const int number = numbers ? CartCellNumber(numbering, x, y, w, h) : 0;
      if (number > 0) painter.drawText(cell, Qt::AlignCenter, QString::number(number));
    }
}

void TCartwallPageForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  // A changed page or item list may add or remove slots and needs a rebuild. A changed item only
  // needs its face placed again, while a change of the cartwall itself, such as its grid size,
  // also refreshes the faces' controls.
  switch (iMessage.MessageType) {
    case MSG_CARTWALLPAGE_CHANGE:
    case MSG_CARTWALLITEMS_CHANGE:
      BuildItems();
      break;
    case MSG_CARTWALLITEMS_ITEMCHANGE:
      PlaceAll();
      break;
    case MSG_CARTWALLCONTROL_CHANGE:
      UpdateControls();
      break;
    default:
      break;
  }
}

}  // namespace skarvel

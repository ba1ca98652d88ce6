#pragma once
// TCartwallPageForm: one page of the cartwall. It paints the grid (lines and
// free cell numbers), places a cart face per slot of the page and keeps that
// set in step with the page's slots, keeping the faces of slots that stayed;
// in design mode a press on a cart selects it and a drag moves it to other
// cells. TCartwallItemInfo is the controller of one slot: it owns the face
// and places it on the slot's cells.
#include <QWidget>

class QMimeData;

#include <functional>
#include <memory>
#include <vector>

#include "GUI/Framework/GUIForm.h"
#include "modules/Cartwall/GUI/CartPlayerForm.h"

namespace skarvel {

class TPlaylistDropHandler;

struct TPixelRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TPixelRect&) const = default;
};

// Where a slot's face goes on a panel of iPanelWidth x iPanelHeight pixels.
TPixelRect CartSlotPlacement(const TGridRect& iSlot, int iGridWidth, int iGridHeight, int iPanelWidth,
                             int iPanelHeight, int iPadding);
// The cell a face moved to (its new left and top in pixels), kept inside the grid.
TGridPoint CartSlotCellAt(int iLeft, int iTop, int iSlotWidth, int iSlotHeight, int iGridWidth, int iGridHeight,
                          int iPanelWidth, int iPanelHeight, int iPadding);
// The cells of a slot whose face handle iHandle moved (0 to 7: the corners
// and edges clockwise from the top left; 8: the whole face) to the pixel
// rectangle iFace; a moved face stays inside the grid, a resized one keeps at
// least one cell.
TGridRect CartSlotCellsAfterDrag(int iHandle, const TPixelRect& iFace, int iSlotWidth, int iSlotHeight,
                                 int iGridWidth, int iGridHeight, int iPanelWidth, int iPanelHeight, int iPadding);
// The handle under a point of a face of iWidth x iHeight in design mode: 0 to 7 within
// 6 pixels of a corner or an edge, else 8.
int CartFaceHandleAt(int iX, int iY, int iWidth, int iHeight);
// The number a free cell shows, or 0 for none (numberings not tied to cells).
int CartCellNumber(TCartwallNumbering iNumbering, int iColumn, int iRow, int iGridWidth, int iGridHeight);
// The pairs (old, new) of a longest common subsequence of two lists, by identity.
std::vector<std::pair<size_t, size_t>> CommonSubsequence(const std::vector<const void*>& iOld,
                                                         const std::vector<const void*>& iNew);

// Items the cartwall can take: each plays or is a cartwall page.
bool CartwallItemsPlaceable(const IPlaylistPtr& iItems);

class TCartwallPageForm;

class TCartwallItemInfo {
 public:
  TCartwallItemInfo(TCartwallPageForm& iPage, ICartwallItemPtr iItem, ICartPlayerControlPtr iPlayer);
  ~TCartwallItemInfo();
  void Resize();
  void SetSelected(bool iValue);
  const ICartwallItemPtr& Item() const { return fItem; }
  TCartPlayerForm* Face() const { return fFace; }
  bool Selected() const { return fSelected; }

 private:
  TCartwallPageForm& fPage;
  ICartwallItemPtr fItem;
  TCartPlayerForm* fFace;
  bool fSelected = false;
};

class TCartwallPageForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TCartwallPageForm, TBaseInstanceForm)

 public:
  TCartwallPageForm(QWidget* iOwner, const TCartwallSkin& iSkin, ISkinColors& iColors, ICartwallPageControlPtr iPage,
                    ICartwallControlPtr iCartwall, IInstanceData& iInstance);
  ~TCartwallPageForm() override;

  void SetDesignMode(bool iValue);
  bool DesignMode() const { return fDesignMode; }
  void UpdateControls();
  // The cell under a point of the view.
  TGridPoint ClientToGrid(const QPoint& iPoint) const;
  TCartwallItemInfo* GetItemInfoAtGridPoint(TGridPoint iPoint) const;
  // Places the items at the cell under the point (in this view's
  // coordinates), replacing a cart there that may be closed; cartwall page
  // items go to OnCartwallPageItemDropped instead.
  void AudioItemsDroppedAt(const QPoint& iPoint, const IPlaylistPtr& iItems);
  // A drag may end at the point: not on a cart that plays or fades.
  bool CanDropAt(const QPoint& iPoint) const;
  // Takes files and playlist items dropped on a free cell or a cart that may
  // be closed (the faces leave their drops to the view).
  TPlaylistDropHandler& DropHandler() const { return *fDropHandler; }

  const ICartwallPageControlPtr& Page() const { return fPage; }
  const std::vector<std::unique_ptr<TCartwallItemInfo>>& Items() const { return fItems; }
  TCartwallItemInfo* SelectedItemInfo() const { return fSelected; }
  TCartPlayerForm* FaceOf(const ICartwallItemPtr& iItem) const;
  // Selects the slot's controller (none for a slot not on the page).
  void SelectItem(const ICartwallItemPtr& iItem);
  const TCartwallSkin& Skin() const { return fSkin; }
  ISkinColors& Colors() const { return fColors; }
  const ICartwallControlPtr& Cartwall() const { return fCartwall; }

  std::function<void()> OnToggleDesignMode;
  std::function<void()> OnSelectionChange;
  std::function<void(TCartPlayerForm&, bool iPreview)> OnItemProperties;
  std::function<void(const IPlaylistItemPtr&)> OnCartwallPageItemDropped;

 protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

 private:
  friend class TCartwallItemInfo;
  void BuildItems();
  void PlaceAll();
  void Select(TCartwallItemInfo* iInfo);
  void CloseItem(const ICartwallItemPtr& iItem);
  void EditItem(const ICartwallItemPtr& iItem);
  bool StartMove(TCartPlayerForm& iFace, QMouseEvent& iEvent);

  const TCartwallSkin& fSkin;
  ISkinColors& fColors;
  ICartwallPageControlPtr fPage;
  ICartwallControlPtr fCartwall;
  std::vector<std::unique_ptr<TCartwallItemInfo>> fItems;
  TCartwallItemInfo* fSelected = nullptr;
  TPlaylistDropHandler* fDropHandler = nullptr;
  bool fDesignMode = false;
  // A move in design mode: the face, the cursor and the face's place at its start.
  TCartPlayerForm* fMoving = nullptr;
  QPoint fMoveStart;
  QRect fMoveBounds;
  int fMoveHandle = 8;
};

}  // namespace skarvel

/*
 * Docks widgets to the edges of a parent and builds such arrangements from XML elements.
 * BuildXMLLayout walks the elements, recursing into containers, gives each control its geometry
 * and margins, and hands the aligned ones to the parent's TAlignLayout, which divides the space
 * again whenever Qt sets its geometry. The two share the dynamic property "layoutMargins" on each
 * widget: the builder writes it, the layout reads it. Two independent helpers even out grid cells
 * and stack controls.
 */
#include "GUI/Framework/XMLLayout.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include <algorithm>

#include "Classes/core/Exceptions.h"
#include "Classes/text/SimpleXMLInterface.h"

namespace skarvel {

TAlignLayout::TAlignLayout(QWidget* iParent) : QLayout(iParent) { setContentsMargins(0, 0, 0, 0); }

// The layout owns its items, but deleting a widget item leaves the widget itself to its parent.
TAlignLayout::~TAlignLayout() {
  for (auto& item : fItems) delete item.Item;
}

void TAlignLayout::AddAligned(QWidget* iWidget, TLayoutAlign iAlign, int iSize) {
  // Qt first takes a widget that is already in its parent's layout out of it, through itemAt and
  // takeAt, so laying out the same control again does not dock it twice.
  addChildWidget(iWidget);
  fItems.push_back({new QWidgetItem(iWidget), iAlign, iSize});
  invalidate();
}

void TAlignLayout::addItem(QLayoutItem* iItem) { fItems.push_back({iItem, laClient, 0}); }

// Qt walks a layout by raising the index until it gets null, so an index past the end must not
// fail.
QLayoutItem* TAlignLayout::itemAt(int iIndex) const {
  return iIndex >= 0 && iIndex < count() ? fItems[iIndex].Item : nullptr;
}

// The caller owns the item returned; the destructor no longer sees it.
QLayoutItem* TAlignLayout::takeAt(int iIndex) {
  if (iIndex < 0 || iIndex >= count()) return nullptr;
  QLayoutItem* item = fItems[iIndex].Item;
  fItems.erase(fItems.begin() + iIndex);
  return item;
}

// Asks for the size the parent already has, since the docked sizes come from the items and not
// from size hints.
QSize TAlignLayout::sizeHint() const { return parentWidget() ? parentWidget()->size() : QSize(); }

// Each docked item cuts its strip off the free rectangle, in the order top, bottom, left, right,
// client. In 200 x 100, a top item of 20 gets the full width, a left one of 50 then gets 50 x 80,
// and the client is left with 150 x 80 at 50,20.
void TAlignLayout::setGeometry(const QRect& iRect) {
  QLayout::setGeometry(iRect);
  QRect free = iRect;
  // A widget's margins sit around it inside the space it takes.
  auto place = [](QLayoutItem* iItem, const QRect& iSpace) {
    QWidget* widget = iItem->widget();
    const QMargins m = widget ? widget->property("layoutMargins").value<QMargins>() : QMargins();
    iItem->setGeometry(iSpace.marginsRemoved(m));
  };
  // Margins are added to the strip because place() takes them off again: a height of 20 with
  // margins of 5 above and below uses 30, and the widget still gets 20.
  auto extent = [](const TItem& iItem, bool iHorizontal) {
    QWidget* widget = iItem.Item->widget();
    const QMargins m = widget ? widget->property("layoutMargins").value<QMargins>() : QMargins();
    return iItem.Size + (iHorizontal ? m.left() + m.right() : m.top() + m.bottom());
  };
  for (const auto& item : fItems)
    if (item.Align == laTop) {
      const int h = extent(item, false);
      place(item.Item, QRect(free.left(), free.top(), free.width(), h));
      free.setTop(free.top() + h);
    }
  std::vector<const TItem*> bottom, right;
  for (const auto& item : fItems) {
    if (item.Align == laBottom) bottom.push_back(&item);
    if (item.Align == laRight) right.push_back(&item);
  }
  // The last one at the edge, so that document order runs towards it.
  for (auto it = bottom.rbegin(); it != bottom.rend(); ++it) {
    const int h = extent(**it, false);
    // QRect::bottom() is the last row inside, hence the + 1. With rows 0 to 99 free and a height
    // of 20, the item starts at 80 and the free space then ends at 79.
    place((*it)->Item, QRect(free.left(), free.bottom() + 1 - h, free.width(), h));
    free.setBottom(free.bottom() - h);
  }
  for (const auto& item : fItems)
    if (item.Align == laLeft) {
      const int w = extent(item, true);
      place(item.Item, QRect(free.left(), free.top(), w, free.height()));
      free.setLeft(free.left() + w);
    }
  for (auto it = right.rbegin(); it != right.rend(); ++it) {
    const int w = extent(**it, true);
    place((*it)->Item, QRect(free.right() + 1 - w, free.top(), w, free.height()));
    free.setRight(free.right() - w);
  }
  // Every client item gets the same remaining rectangle, so several of them lie over each other.
  for (const auto& item : fItems)
    if (item.Align == laClient) place(item.Item, free);
}

namespace {

// The whole attribute must be a number: "12px" gives the default, just as a missing or
// out-of-range value does.
int XMLLayoutInt(const ISXMLNodePtr& iNode, const char* iName, int iDefault) {
  if (!iNode->HasAttribute(iName)) return iDefault;
  try {
    size_t used = 0;
    const std::string text = iNode->GetAttribute(iName);
    const int value = std::stoi(text, &used);
    return used == text.size() ? value : iDefault;
  } catch (const std::exception&) {
    return iDefault;
  }
}

// Case matters, and an empty or unknown word means unaligned.
TLayoutAlign XMLLayoutAlign(const std::string& iText) {
  if (iText == "Top") return laTop;
  if (iText == "Bottom") return laBottom;
  if (iText == "Left") return laLeft;
  if (iText == "Right") return laRight;
  if (iText == "Client" || iText == "Fill") return laClient;
  return laNone;
}

}  // namespace

std::vector<ISXMLNodePtr> XMLLayoutElements(const ISXMLNodePtr& iNode) {
  std::vector<ISXMLNodePtr> elements;
  auto children = iNode->GetChildNodes();
  for (int i = 0; i < children->GetCount(); ++i) elements.push_back(children->GetItem(i));
  return elements;
}

void BuildXMLLayout(QWidget* iParent, const std::map<std::string, QWidget*>& iControls,
                    const std::vector<ISXMLNodePtr>& iElements, std::vector<QWidget*>* oPanels) {
  auto* layout = dynamic_cast<TAlignLayout*>(iParent->layout());
  if (!layout) {
    // A widget holds one layout at a time, so one of another kind has to go before the new one can
    // be installed.
    delete iParent->layout();
    layout = new TAlignLayout(iParent);
  }
  for (const auto& element : iElements) {
    const std::string kind = element->GetNodeName();
    QWidget* control = nullptr;
    if (kind == "Container") {
      auto* panel = new QFrame(iParent);
      panel->setFrameShape(QFrame::NoFrame);
      // Recorded before the recursion, which keeps a container ahead of the panels inside it.
      if (oPanels) oPanels->push_back(panel);
      BuildXMLLayout(panel, iControls, XMLLayoutElements(element), oPanels);
      control = panel;
    } else if (kind == "Object") {
      auto found = iControls.find(element->GetAttribute("Name"));
      // A name the window does not offer, or offers as null, is passed over and the rest is still
      // laid out.
      if (found == iControls.end() || !found->second) continue;
      control = found->second;
    } else {
      continue;
    }
    control->setParent(iParent);
    // Changing the parent hides a widget, and a widget item does not place a hidden one, so it is
    // shown before the layout runs.
    control->setVisible(true);
    const QRect current = control->geometry();
    const bool sized = element->HasAttribute("Width") || element->HasAttribute("Height");
    control->setGeometry(XMLLayoutInt(element, "Left", current.left()), XMLLayoutInt(element, "Top", current.top()),
                         XMLLayoutInt(element, "Width", current.width()),
                         XMLLayoutInt(element, "Height", current.height()));
    // Without a size in the XML a label shrinks or grows to its text. This comes before the
    // docking size is read below.
    if (auto* label = qobject_cast<QLabel*>(control); label && !sized) label->adjustSize();
    const QMargins old = control->property("layoutMargins").value<QMargins>();
    // A side's own attribute wins, then "Margin", then the margin the control already had.
    // "Margin" 4 with "MarginLeft" 10 gives 10 on the left and 4 elsewhere; a negative "Margin"
    // counts as not given.
    const int all = XMLLayoutInt(element, "Margin", -1);
    auto side = [&](const char* iName, int iCurrent) {
      return XMLLayoutInt(element, iName, all >= 0 ? all : iCurrent);
    };
    const QMargins margins(side("MarginLeft", old.left()), side("MarginTop", old.top()),
                           side("MarginRight", old.right()), side("MarginBottom", old.bottom()));
    control->setProperty("layoutMargins", QVariant::fromValue(margins));
    const TLayoutAlign align = XMLLayoutAlign(element->GetAttribute("Align"));
    // Unaligned controls stay out of the layout and keep the geometry set above.
    if (align == laNone) continue;
    const int size = align == laLeft || align == laRight ? control->width() : control->height();
    layout->AddAligned(control, align, size);
  }
  layout->invalidate();
  // Places the controls at once instead of waiting for Qt's next layout pass.
  layout->setGeometry(iParent->rect());
}

void InitGridPanelCells(QGridLayout& iGrid, int iColumns, int iRows) {
  if (iColumns <= 0 || iRows <= 0) throw EAssertionFailed("InitGridPanelCells: counts must be positive");
  // The loop also covers columns the grid has beyond the wanted count and takes their stretch
  // away: four columns asked to be two get 1, 1, 0, 0.
  for (int c = 0; c < std::max(iGrid.columnCount(), iColumns); ++c) iGrid.setColumnStretch(c, c < iColumns ? 1 : 0);
  for (int r = 0; r < std::max(iGrid.rowCount(), iRows); ++r) iGrid.setRowStretch(r, r < iRows ? 1 : 0);
}

void ApplyControlZOrder(const std::vector<TControlAndInteger>& iControls) {
  std::vector<size_t> order;
  for (size_t i = 0; i < iControls.size(); ++i)
    if (iControls[i].Control) order.push_back(i);
  // Indices are sorted, with null controls already left out. Each raise() puts its control above
  // the earlier ones, so values 3, 1, 3 raise the entries 1, 0, 2 and entry 2 ends on top.
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return iControls[a].Value < iControls[b].Value; });
  for (size_t i : order) iControls[i].Control->raise();
}

}  // namespace skarvel

#pragma once
// Layouts written in XML: a window offers its controls by name and a layout
// file places them. "Container" elements become panels holding the elements
// inside them, "Object" elements name an offered control; each element may
// give "Left", "Top", "Width", "Height", margins and "Align" (Top, Bottom,
// Left, Right, Client or Fill). Aligned controls dock to the sides in
// document order: left to right, top to bottom, the client one fills the rest.
#include <QLayout>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QGridLayout;

namespace skarvel {

class ISXMLNode;
using ISXMLNodePtr = std::shared_ptr<ISXMLNode>;

enum TLayoutAlign { laNone, laTop, laBottom, laLeft, laRight, laClient };

// Docks its widgets to the sides of the parent by their alignment, in the
// order they were added; unaligned widgets keep their geometry.
class TAlignLayout : public QLayout {
  Q_OBJECT
public:
  explicit TAlignLayout(QWidget* iParent);
  ~TAlignLayout() override;

  // iSize: the height of a top or bottom widget, the width of a left or right one.
  void AddAligned(QWidget* iWidget, TLayoutAlign iAlign, int iSize);

  void addItem(QLayoutItem* iItem) override;
  int count() const override { return static_cast<int>(fItems.size()); }
  QLayoutItem* itemAt(int iIndex) const override;
  QLayoutItem* takeAt(int iIndex) override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& iRect) override;

private:
  struct TItem {
    QLayoutItem* Item;
    TLayoutAlign Align;
    int Size;
  };
  std::vector<TItem> fItems;
};

// Lays the elements out in iParent; created panels are appended to oPanels
// (a container before the panels inside it) when given.
void BuildXMLLayout(QWidget* iParent, const std::map<std::string, QWidget*>& iControls,
                    const std::vector<ISXMLNodePtr>& iElements, std::vector<QWidget*>* oPanels = nullptr);
// The element children of a node, in document order.
std::vector<ISXMLNodePtr> XMLLayoutElements(const ISXMLNodePtr& iNode);

// Equal columns and rows (both counts positive) in a grid layout.
void InitGridPanelCells(QGridLayout& iGrid, int iColumns, int iRows);

struct TControlAndInteger {
  QWidget* Control = nullptr;
  int Value = 0;
};
// Brings the controls to the front by ascending value (equal ones in array
// order), so the highest value ends on top.
void ApplyControlZOrder(const std::vector<TControlAndInteger>& iControls);

}  // namespace skarvel

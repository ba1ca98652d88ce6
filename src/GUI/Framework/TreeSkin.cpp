/*
 * Resolves a tree's colours, font and row height from a skin section and puts them on a Qt tree
 * view. LoadTreeSkin starts from defaults in the skin's mode and lets the section override them
 * one by one, so a missing section or key still leaves a complete skin. ApplyTreeSkin then turns
 * the result into a palette, a font and a row height delegate; it can be called again on the same
 * tree when the skin changes.
 */
#include "GUI/Framework/TreeSkin.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <cstdlib>

#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"

namespace skarvel {

namespace {

// Indexed by TTreeColor, as is the table of defaults below: a new role needs its entry at the same
// position in the enum and in both tables.
constexpr const char* kTreeColorKeys[TREE_COLOR_COUNT] = {
    "BorderColor",          "DisabledColor",          "DropMarkColor",
    "DropTargetBorderColor", "DropTargetColor",        "FocusedSelectionBorderColor",
    "FocusedSelectionColor", "GridLineColor",          "HeaderHotColor",
    "HotColor",             "SelectionRectangleBlendColor", "SelectionRectangleBorderColor",
    "TreeLineColor",        "UnfocusedSelectionBorderColor", "UnfocusedSelectionColor"};

// The system colour each role takes when the skin names none.
constexpr TSystemColor kTreeColorDefaults[TREE_COLOR_COUNT] = {
    syscolBtnFace,   syscolBtnShadow, syscolHighlight, syscolHotLight,  syscolHighlight,
    syscolHighlight, syscolHighlight, syscolBtnFace,   syscolBtnShadow, syscolWindowText,
    syscolHighlight, syscolHighlight, syscolBtnShadow, syscolBtnFace,   syscolBtnFace};

// Rows of one height, whatever their content asks.
class TTreeRowHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // At 0 or below, the row keeps the height its content asks for.
  int Height = 0;
  QSize sizeHint(const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override {
    QSize size = QStyledItemDelegate::sizeHint(iOption, iIndex);
    if (Height > 0) size.setHeight(Height);
    return size;
  }
};

// Black or white, whichever reads better on iBackground.
QColor TextOn(TColor iBackground) {
  // A brightness of 127 gives white text, 128 gives black.
  return GetColorBrightness(iBackground) < 128.0f ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace

const char* TreeColorKey(TTreeColor iColor) { return kTreeColorKeys[iColor]; }

TTreeColors DefaultTreeColors(ISkinManager& iSkin) {
  TTreeColors colors{};
  for (int i = 0; i < TREE_COLOR_COUNT; ++i) colors[i] = iSkin.GetEffectiveColor(TColorConfig(kTreeColorDefaults[i]));
  return colors;
}

// Without a section the colours stay as they are. ioColors must be filled beforehand, because a
// missing or empty key keeps the present colour and a given text has that colour as its fallback.
void LoadTreeColors(ISkinManager& iSkin, const IConfigValuesPtr& iValues, TTreeColors& ioColors) {
  if (!iValues) return;
  for (int i = 0; i < TREE_COLOR_COUNT; ++i) {
    const std::string text = iValues->ReadString(kTreeColorKeys[i], "");
    if (!text.empty()) ioColors[i] = iSkin.GetEffectiveColorFromString(text, ioColors[i]);
  }
}

TTreeSkin LoadTreeSkin(ISkinManager& iSkin, const IConfigValuesPtr& iValues, const QFont& iFont) {
  TTreeSkin skin;
  skin.Background = iSkin.GetEffectiveColor(TColorConfig(syscolWindow));
  skin.Colors = DefaultTreeColors(iSkin);
  TFontConfig font;
  // The font settings are seeded from iFont before the section is loaded over them.
  font.Name = iFont.family().toStdString();
  font.Size = iFont.pointSize();
  font.Style = (iFont.bold() ? fsBold : 0) | (iFont.italic() ? fsItalic : 0) | (iFont.underline() ? fsUnderline : 0) |
               (iFont.strikeOut() ? fsStrikeOut : 0);
  font.Color = TColorConfig(syscolWindowText);
  if (iValues) {
    const std::string background = iValues->ReadString("BackgroundColor", "");
    if (!background.empty()) skin.Background = iSkin.GetEffectiveColorFromString(background, skin.Background);
    LoadTreeColors(iSkin, iValues, skin.Colors);
    font.Load(iValues, "");
  }
  skin.Font = iFont;
  // AssignFont works on the copy of iFont and returns the text colour, so one call settles both
  // font and colour.
  skin.Text = iSkin.AssignFont(skin.Font, font);
  // Measured only after the font is assigned, so that the default row height fits the configured
  // font and not iFont.
  const int fontHeight = std::abs(QFontMetrics(skin.Font).height());
  skin.NodeHeight = iValues ? iValues->ReadInteger("NodeHeight", fontHeight + 7) : fontHeight + 7;
  // A height of 0 or less in the section counts as not given: with a font height of 16 the row
  // becomes 23.
  if (skin.NodeHeight <= 0) skin.NodeHeight = fontHeight + 7;
  return skin;
}

void ApplyTreeSkin(QTreeView& ioTree, const TTreeSkin& iSkin) {
  QPalette palette = ioTree.palette();
  const QColor base = ColorToQColor(iSkin.Background);
  const QColor text = ColorToQColor(iSkin.Text);
  // The background is the same in all three groups, so the tree does not change its ground when it
  // loses the focus or is disabled. AlternateBase equals Base, which keeps alternating rows from
  // showing.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, base);
    palette.setColor(group, QPalette::AlternateBase, base);
    palette.setColor(group, QPalette::Window, base);
  }
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::WindowText, text);
  }
  palette.setColor(QPalette::Disabled, QPalette::Text, ColorToQColor(iSkin.Colors[tcDisabled]));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, ColorToQColor(iSkin.Colors[tcDisabled]));
  // The focused tree shows its selection in one colour, a tree without the focus in the other.
  palette.setColor(QPalette::Active, QPalette::Highlight, ColorToQColor(iSkin.Colors[tcFocusedSelection]));
  // The text on a selection is derived from the selection colour, not taken from the font colour,
  // so it keeps contrast when a skin changes only the selection.
  palette.setColor(QPalette::Active, QPalette::HighlightedText, TextOn(iSkin.Colors[tcFocusedSelection]));
  palette.setColor(QPalette::Inactive, QPalette::Highlight, ColorToQColor(iSkin.Colors[tcUnfocusedSelection]));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, TextOn(iSkin.Colors[tcUnfocusedSelection]));
  // The header: the tree's colours, its text in the tree's font colour.
  palette.setColor(QPalette::Button, ColorToQColor(iSkin.Colors[tcBorder]));
  palette.setColor(QPalette::ButtonText, TextOn(iSkin.Colors[tcBorder]));
  ioTree.setPalette(palette);
  // Viewport and header are widgets of their own and get the palette directly as well.
  ioTree.viewport()->setPalette(palette);
  ioTree.header()->setPalette(palette);
  ioTree.setFont(iSkin.Font);
  // A delegate installed by an earlier call is reused, so repeated calls do not pile up delegates.
  // Any other delegate on the tree is replaced. The new one has the tree as its parent and is
  // deleted with it.
  auto* rows = dynamic_cast<TTreeRowHeightDelegate*>(ioTree.itemDelegate());
  if (!rows) {
    rows = new TTreeRowHeightDelegate(&ioTree);
    ioTree.setItemDelegate(rows);
  }
  // Has to be set before the layout below, which asks the delegate for each size hint it needs.
  rows->Height = iSkin.NodeHeight;
  // Every row takes the new height.
  ioTree.doItemsLayout();
}

}  // namespace skarvel

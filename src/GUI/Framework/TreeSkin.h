#pragma once
// The look of a tree view as a skin section gives it: the fifteen tree colour
// keys, the font keys, the background and the row height, with the defaults
// of the skin's mode, and their application to a Qt tree view.
#include <QFont>

#include <array>
#include <string>

#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/ColorConfig.h"

class QTreeView;

namespace skarvel {

class ISkinManager;

// The tree colour roles, in the order of their keys.
enum TTreeColor {
  tcBorder,
  tcDisabled,
  tcDropMark,
  tcDropTargetBorder,
  tcDropTarget,
  tcFocusedSelectionBorder,
  tcFocusedSelection,
  tcGridLine,
  tcHeaderHot,
  tcHot,
  tcSelectionRectangleBlend,
  tcSelectionRectangleBorder,
  tcTreeLine,
  tcUnfocusedSelectionBorder,
  tcUnfocusedSelection
};
constexpr int TREE_COLOR_COUNT = tcUnfocusedSelection + 1;
using TTreeColors = std::array<TColor, TREE_COLOR_COUNT>;

// "BorderColor" for tcBorder, ... "UnfocusedSelectionColor".
const char* TreeColorKey(TTreeColor iColor);
// A tree's colours in the skin's mode (the system colours of that mode).
TTreeColors DefaultTreeColors(ISkinManager& iSkin);
// Each of the fifteen keys read as a colour of the skin, the present colour its default.
void LoadTreeColors(ISkinManager& iSkin, const IConfigValuesPtr& iValues, TTreeColors& ioColors);

struct TTreeSkin {
  TColor Background = 0xFFFFFF;
  TColor Text = 0;
  QFont Font;
  TTreeColors Colors{};
  int NodeHeight = 0;
};
// The skin of a tree from a section: "BackgroundColor", the tree colours, the
// font keys ("FontName", "FontSize", "FontStyle", "FontColor") over iFont and
// "NodeHeight" (default: the font's height + 7).
TTreeSkin LoadTreeSkin(ISkinManager& iSkin, const IConfigValuesPtr& iValues, const QFont& iFont);
// Colours, font and row height on the tree (its rows take the height through
// an item delegate of their own).
void ApplyTreeSkin(QTreeView& ioTree, const TTreeSkin& iSkin);

}  // namespace skarvel

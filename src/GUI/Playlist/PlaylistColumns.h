#pragma once
// The columns and areas of a playlist row. The line of a row is a run of
// columns (player, level meter, timing, start time, expand icon, item icon,
// title, eight attribute and eight template columns, ramp, duration, end type,
// link) in the order and with the widths the playlist skin gives; below it a
// row shows up to three areas: the progress bar while it plays, the content
// of a container and the comment. The layout of one row is computed from the
// settings, the row's skin and the width, and cached by the view.
#include <QFont>
#include <QPoint>
#include <QRect>

#include <array>
#include <string>
#include <vector>

#include "GUI/Playlist/NodeSkin.h"

namespace skarvel {

enum TLayoutColumn {
  lcPlayer,
  lcPeakmeter,
  lcTiming,
  lcTime,
  lcExpand,
  lcIcon,
  lcTitle,
  lcAttribute1,
  lcAttribute2,
  lcAttribute3,
  lcAttribute4,
  lcAttribute5,
  lcAttribute6,
  lcAttribute7,
  lcAttribute8,
  lcDynamic1,
  lcDynamic2,
  lcDynamic3,
  lcDynamic4,
  lcDynamic5,
  lcDynamic6,
  lcDynamic7,
  lcDynamic8,
  lcRamp,
  lcDuration,
  lcEndType,
  lcLink
};
SKARVEL_DESCRIBE_ENUM(TLayoutColumn, "lc", (lcPlayer), (lcPeakmeter), (lcTiming), (lcTime), (lcExpand), (lcIcon),
                      (lcTitle), (lcAttribute1), (lcAttribute2), (lcAttribute3), (lcAttribute4), (lcAttribute5),
                      (lcAttribute6), (lcAttribute7), (lcAttribute8), (lcDynamic1), (lcDynamic2), (lcDynamic3),
                      (lcDynamic4), (lcDynamic5), (lcDynamic6), (lcDynamic7), (lcDynamic8), (lcRamp), (lcDuration),
                      (lcEndType), (lcLink))
constexpr int LAYOUT_COLUMN_COUNT = lcLink + 1;
constexpr int CUSTOM_COLUMN_COUNT = 8;  // of each kind: attribute and template

enum TLayoutColumnAlignment { lcaLeft, lcaRight, lcaCenter };
SKARVEL_DESCRIBE_ENUM(TLayoutColumnAlignment, "lca", (lcaLeft), (lcaRight), (lcaCenter))

enum TLayoutArea { laProgressBar, laContent, laComment };
SKARVEL_DESCRIBE_ENUM(TLayoutArea, "la", (laProgressBar), (laContent), (laComment))
constexpr int LAYOUT_AREA_COUNT = laComment + 1;

inline bool IsAttributeColumn(TLayoutColumn iColumn) { return iColumn >= lcAttribute1 && iColumn <= lcAttribute8; }
inline bool IsDynamicColumn(TLayoutColumn iColumn) { return iColumn >= lcDynamic1 && iColumn <= lcDynamic8; }
inline bool IsCustomColumn(TLayoutColumn iColumn) { return IsAttributeColumn(iColumn) || IsDynamicColumn(iColumn); }
// The font of a column's text: plfcAttribute1 for lcAttribute1 and so on.
TPlaylistFontCategory ColumnFontCategory(TLayoutColumn iColumn);

struct TLayoutColumnInfo {
  int Width = 100;
  int Padding = 4;
  TLayoutColumnAlignment Alignment = lcaCenter;
};

struct TLayoutAreaInfo {
  int MarginLeft = 0;
  int MarginRight = 0;
};

// The column settings of the playlist skin: "<Column>ColumnVisible",
// "...ColumnWidth", "...ColumnPadding", "...ColumnAlignment", "Columns",
// "AutoSizeColumn", "Attribute1".."Dynamic8" and the area margins
// "ContentMarginLeft" and so on.
class TPlaylistColumnSettings {
public:
  std::array<TLayoutColumnInfo, LAYOUT_COLUMN_COUNT> Columns{};
  std::vector<TLayoutColumn> Order;
  TLayoutColumn AutoSizeColumn = lcTitle;
  std::array<TLayoutAreaInfo, LAYOUT_AREA_COUNT> Areas{};
  // The attribute name or the template of each attribute and template column.
  std::array<std::string, LAYOUT_COLUMN_COUNT> Mapping{};

  TPlaylistColumnSettings();
  // Columns start from their defaults on every load; the area margins keep
  // their last value when the skin no longer names them. A setting that is
  // not valid keeps its default; the returned texts say which.
  std::vector<std::string> Load(const TPlaylistNodeSkin& iSkin, bool iPlayerState);
  bool Visible(TLayoutColumn iColumn) const { return fVisible[iColumn]; }

private:
  std::array<bool, LAYOUT_COLUMN_COUNT> fVisible{};
};

// Where a row's parts lie, relative to the row's content origin.
struct TNodeLayout {
  int TotalHeight = 0;
  std::array<QRect, LAYOUT_COLUMN_COUNT> ColumnRect{};  // null when not laid out
  std::array<QRect, LAYOUT_AREA_COUNT> AreaRect{};
  std::array<bool, LAYOUT_AREA_COUNT> VisibleAreas{};
  QRect SplitTitleRect, SplitArtistRect;  // the split title modes only

  void Translate(const QPoint& iBy);
};

// What the layout needs to know of the row besides its skin.
struct TNodeLayoutInput {
  bool Underrun = false;      // an underrun row: the line only
  bool ProgressBar = false;   // the item plays in a player and the bar is on
  bool Expanded = false;
  std::string Content, Comment;
};

// The font object of one of a row's fonts (sizes are in pixels).
QFont PlaylistRowFont(const TNodeSkinFont& iFont);

// The line, then the visible areas below it, for a row of iWidth pixels.
TNodeLayout ComputeNodeLayout(const TPlaylistColumnSettings& iSettings, const TNodeSkin& iSkin, int iWidth,
                              const TNodeLayoutInput& iInput);

}  // namespace skarvel

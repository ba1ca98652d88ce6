#pragma once
// How the playlist view draws one row: colours, dimensions, fonts and the
// title mode, each chosen by the kind of row, its parity, its player, its
// display state, the item's type and category and the part of the row. The
// skin text is the built-in one with the "skin.ini" sections "Playlist" and
// "Playlist<n>" merged over it; a key's prefix names the rows it applies to
// ("AlternateRowColor", "Player0PlayingRowColor", "MusicTitleFontStyle") and
// the last line that matches a row wins.
#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GUI/Framework/ColorConfig.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

class ISkinColors;

enum TPlaylistNodeType { ntItem, ntUnderrun };
SKARVEL_DESCRIBE_ENUM(TPlaylistNodeType, "nt", (ntItem, "Item"), (ntUnderrun, "Underrun"))

enum TNodeSkinColorType { ctRow, ctElapsed, ctRemaining, ctRibbon, ctPlayerBorder, ctEditorBackground, ctDebug };
SKARVEL_DESCRIBE_ENUM(TNodeSkinColorType, "ct", (ctRow), (ctElapsed), (ctRemaining), (ctRibbon), (ctPlayerBorder),
                      (ctEditorBackground), (ctDebug))
constexpr int NODE_SKIN_COLOR_COUNT = ctDebug + 1;

enum TNodeSkinDimensionType {
  dtRowHeight,
  dtRowPadding,
  dtMarginLeft,
  dtMarginRight,
  dtRibbonWidth,
  dtRibbonPadding,
  dtPlayerNameHeight,
  dtExpandIconSize,
  dtTimingIconSize,
  dtIconSize,
  dtLinkIconSize,
  dtAutoMixIconSize,
  dtProgressBarHeight,
  dtProgressBarPadding,
  dtContentPadding,
  dtCommentPadding
};
SKARVEL_DESCRIBE_ENUM(TNodeSkinDimensionType, "dt", (dtRowHeight), (dtRowPadding), (dtMarginLeft), (dtMarginRight),
                      (dtRibbonWidth), (dtRibbonPadding), (dtPlayerNameHeight), (dtExpandIconSize),
                      (dtTimingIconSize), (dtIconSize), (dtLinkIconSize), (dtAutoMixIconSize),
                      (dtProgressBarHeight), (dtProgressBarPadding), (dtContentPadding), (dtCommentPadding))
constexpr int NODE_SKIN_DIMENSION_COUNT = dtCommentPadding + 1;

enum TPlaylistFontCategory {
  plfcPlayer,
  plfcTime,
  plfcTitle,
  plfcAttribute1,
  plfcAttribute2,
  plfcAttribute3,
  plfcAttribute4,
  plfcAttribute5,
  plfcAttribute6,
  plfcAttribute7,
  plfcAttribute8,
  plfcDynamic1,
  plfcDynamic2,
  plfcDynamic3,
  plfcDynamic4,
  plfcDynamic5,
  plfcDynamic6,
  plfcDynamic7,
  plfcDynamic8,
  plfcRamp,
  plfcDuration,
  plfcEndType,
  plfcContent,
  plfcComment,
  plfcArtist,
  plfcWarning,
  plfcDebug
};
SKARVEL_DESCRIBE_ENUM(TPlaylistFontCategory, "plfc", (plfcPlayer), (plfcTime), (plfcTitle), (plfcAttribute1),
                      (plfcAttribute2), (plfcAttribute3), (plfcAttribute4), (plfcAttribute5), (plfcAttribute6),
                      (plfcAttribute7), (plfcAttribute8), (plfcDynamic1), (plfcDynamic2), (plfcDynamic3),
                      (plfcDynamic4), (plfcDynamic5), (plfcDynamic6), (plfcDynamic7), (plfcDynamic8), (plfcRamp),
                      (plfcDuration), (plfcEndType), (plfcContent), (plfcComment), (plfcArtist), (plfcWarning),
                      (plfcDebug))
constexpr int PLAYLIST_FONT_CATEGORY_COUNT = plfcDebug + 1;

enum TTitleDisplayMode {
  tdmTitle,
  tdmJoinTitleArtist,
  tdmJoinArtistTitle,
  tdmVSplitTitleArtist,
  tdmVSplitArtistTitle,
  tdmHSplitTitleArtist,
  tdmHSplitArtistTitle
};
SKARVEL_DESCRIBE_ENUM(TTitleDisplayMode, "tdm", (tdmTitle), (tdmJoinTitleArtist), (tdmJoinArtistTitle),
                      (tdmVSplitTitleArtist), (tdmVSplitArtistTitle), (tdmHSplitTitleArtist), (tdmHSplitArtistTitle))

// What a row is, as the skin's criteria see it.
struct TSkinSelector {
  bool Alternate = false;
  TPlaylistNodeType NodeType = ntItem;
  int PlayerIndex = -1;
  TPlayerState PlayerState = psEmpty;
  TPlaylistItemType ItemType = pitUnknown;
  TPlaylistItemCategory ItemCategory = picOther;
  TPlaylistFontCategory FontCategory = plfcTitle;
};

// The criteria one line of the skin names in its key's prefix.
struct TSkinCriteria {
  bool HasAlternate = false;
  std::optional<TPlaylistNodeType> NodeType;
  std::optional<int> PlayerIndex;
  std::optional<TPlayerState> PlayerState;
  std::optional<TPlaylistItemType> ItemType;
  std::optional<TPlaylistItemCategory> ItemCategory;
  std::optional<TPlaylistFontCategory> FontCategory;

  // Reads the prefix in the fixed order (alternate, node type, player, player
  // state, item type, category, font category); false when anything is left.
  bool Parse(std::string iPrefix);
  bool Empty() const;
  bool Matches(const TSkinSelector& iSelector) const;
};

// The entries of one ID ("RowColor", "RowHeight", "FontSize"...) in skin order.
template <class T>
struct TNodeSkinEntryList {
  std::string ID;
  T DefaultValue{};
  std::vector<std::pair<TSkinCriteria, T>> Entries;

  // The last matching entry wins; false (oValue unchanged) when none matches.
  bool GetValue(const TSkinSelector& iSelector, T& oValue, bool iIgnoreDefault) const {
    bool found = false;
    for (const auto& [criteria, value] : Entries) {
      if (iIgnoreDefault && criteria.Empty()) continue;
      if (!criteria.Matches(iSelector)) continue;
      oValue = value;
      found = true;
    }
    return found;
  }
};

struct TNodeSkinFont {
  std::string Name;
  int Size = 0;
  TFontStyles Style = 0;
  TColor Color = 0;
};

// The resolved skin of one row.
struct TNodeSkin {
  std::array<TColor, NODE_SKIN_COLOR_COUNT> Colors{};
  std::array<int, NODE_SKIN_DIMENSION_COUNT> Dimensions{};
  std::array<TNodeSkinFont, PLAYLIST_FONT_CATEGORY_COUNT> Fonts{};
  TTitleDisplayMode TitleDisplayMode = tdmJoinTitleArtist;
};

// What the row needs besides the selector to resolve its colours.
struct TNodeSkinRow {
  TSkinSelector Selector;
  TColor ItemColor = clNone;  // the item's own colour, or that of its type
  bool ItemColorsRow = false;
  bool ItemColorsRibbon = false;
  bool FixedItemColors = false;
};

// The built-in skin text, one name=value line each.
const std::vector<std::pair<std::string, std::string>>& DefaultPlaylistSkinText();

class TPlaylistNodeSkin {
public:
  TPlaylistNodeSkin();
  // The built-in text with iOverrides merged over it: a name given again
  // leaves its place and goes to the end (names compared exactly).
  void Load(const std::vector<std::pair<std::string, std::string>>& iOverrides);
  TNodeSkin Resolve(const TNodeSkinRow& iRow, ISkinColors& iColors) const;
  // The merged skin text, in evaluation order.
  const std::vector<std::pair<std::string, std::string>>& Text() const { return fText; }
  // A plain key of the skin text (the last line of that exact name).
  std::string Value(const std::string& iName, const std::string& iDefault) const;

private:
  std::vector<std::pair<std::string, std::string>> fText;
  std::array<TNodeSkinEntryList<TColorConfig>, NODE_SKIN_COLOR_COUNT> fColors;
  std::array<TNodeSkinEntryList<int>, NODE_SKIN_DIMENSION_COUNT> fDimensions;
  TNodeSkinEntryList<std::string> fFontName;
  TNodeSkinEntryList<int> fFontSize;
  TNodeSkinEntryList<TColorConfig> fFontColor;
  TNodeSkinEntryList<TFontStyles> fFontStyle;
  TNodeSkinEntryList<TTitleDisplayMode> fTitleDisplayMode;
};

}  // namespace skarvel

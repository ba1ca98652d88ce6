/*
 * Turns name=value skin text into the colours, sizes, fonts and title mode of a playlist row. Load
 * merges overrides into the built-in text and sorts the lines into entry lists, one per ID; the
 * part of a name in front of the ID becomes the criteria a row must meet. Resolve then queries
 * these lists with the row's selector and fills a TNodeSkin. Later matching lines replace earlier
 * ones, so the order of the text is part of its meaning.
 */
#include "GUI/Playlist/NodeSkin.h"

#include <regex>

#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// Takes the first key of E (in enumeration order) that the text starts with.
template <class E>
std::optional<E> TakeKeyPrefix(std::string& ioText) {
  // Relies on the enum's values running from 0 without gaps. If one key begins another, the one
  // declared first wins.
  for (int value = 0; value < static_cast<int>(DescribeEnum(E{}).Count()); ++value) {
    const std::string key = TEnum<E>::ToKey(static_cast<E>(value));
    // An empty key would match every text, so it is skipped. The text is shortened only on a
    // match: "UnderrunTitle" gives ntUnderrun and leaves "Title" for the next criterion.
    if (!key.empty() && ioText.rfind(key, 0) == 0) {
      ioText.erase(0, key.size());
      return static_cast<E>(value);
    }
  }
  return std::nullopt;
}

// Fills one entry list from the skin text: every name that ends in the ID
// with a valid criteria prefix and a valid value.
template <class T, class F>
void LoadEntries(TNodeSkinEntryList<T>& ioList, const std::vector<std::pair<std::string, std::string>>& iText,
                 F iParse) {
  ioList.Entries.clear();
  for (const auto& [name, text] : iText) {
    // The length test must come first, as the unsigned subtraction would wrap around for a name
    // shorter than the ID.
    if (name.size() < ioList.ID.size() || name.compare(name.size() - ioList.ID.size(), std::string::npos, ioList.ID))
      continue;
    // "AlternateRowColor" has 17 characters and the ID "RowColor" 8, which leaves the 9 of
    // "Alternate".
    const std::string prefix = name.substr(0, name.size() - ioList.ID.size());
    if (prefix.find_first_of(" \t") != std::string::npos) continue;
    TSkinCriteria criteria;
    if (!criteria.Parse(prefix)) continue;
    T value{};
    if (!iParse(text, value)) continue;
    // A line without criteria also sets the list's default, the last such line winning. The value
    // is copied here before the next line moves it away.
    if (criteria.Empty()) ioList.DefaultValue = value;
    ioList.Entries.emplace_back(std::move(criteria), std::move(value));
  }
}

bool ParseSkinColor(const std::string& iText, TColorConfig& oValue) {
  // Any text but an empty one: a name of no colour stays a name.
  return oValue.FromString(iText);
}

bool ParseSkinInteger(const std::string& iText, int& oValue) {
  // Only digits and minus signs reach the conversion, so blanks, a plus sign or a unit such as
  // "12px" make the line drop out.
  if (iText.empty() || iText.find_first_not_of("-0123456789") != std::string::npos) return false;
  int32_t value;
  if (!TryStrToInt32(iText, value)) return false;
  oValue = value;
  return true;
}

}  // namespace

// Works by eating the prefix from the left, which is why it takes a copy. After a false return the
// criteria may be half filled and must not be used.
bool TSkinCriteria::Parse(std::string iPrefix) {
  *this = TSkinCriteria();
  if (iPrefix.rfind("Alternate", 0) == 0) {
    HasAlternate = true;
    iPrefix.erase(0, 9);
  }
  NodeType = TakeKeyPrefix<TPlaylistNodeType>(iPrefix);
  // Digits are required, so a bare "Player" is left for the later steps, where it is also a font
  // category key. "Player0Playing" gives index 0 and leaves "Playing"; "Player-1" fits the
  // selector's default index.
  static const std::regex player("^Player(-?\\d+)(.*)");
  std::smatch match;
  if (std::regex_match(iPrefix, match, player)) {
    int32_t index;
    if (!TryStrToInt32(match[1].str(), index)) return false;
    PlayerIndex = index;
    // The match refers into iPrefix, so this assignment invalidates it; the index has to be read
    // before.
    iPrefix = match[2].str();
  }
  PlayerState = TakeKeyPrefix<TPlayerState>(iPrefix);
  ItemType = TakeKeyPrefix<TPlaylistItemType>(iPrefix);
  ItemCategory = TakeKeyPrefix<TPlaylistItemCategory>(iPrefix);
  FontCategory = TakeKeyPrefix<TPlaylistFontCategory>(iPrefix);
  return iPrefix.empty();
}

bool TSkinCriteria::Empty() const {
  return !HasAlternate && !NodeType && !PlayerIndex && !PlayerState && !ItemType && !ItemCategory && !FontCategory;
}

// A criterion that is not set accepts every row. "Alternate" can only narrow a line to alternate
// rows; there is no criterion for the others.
bool TSkinCriteria::Matches(const TSkinSelector& iSelector) const {
  return (!HasAlternate || iSelector.Alternate) && (!NodeType || *NodeType == iSelector.NodeType) &&
         (!PlayerIndex || *PlayerIndex == iSelector.PlayerIndex) &&
         (!PlayerState || *PlayerState == iSelector.PlayerState) && (!ItemType || *ItemType == iSelector.ItemType) &&
         (!ItemCategory || *ItemCategory == iSelector.ItemCategory) &&
         (!FontCategory || *FontCategory == iSelector.FontCategory);
}

// General lines stand before special ones, as "FontSize" before "TimeFontSize", because the last
// match wins. Names that belong to no entry list, such as the column widths, can be read through
// Value.
const std::vector<std::pair<std::string, std::string>>& DefaultPlaylistSkinText() {
  // Row and text colours are light/dark pairs, so that the built-in skin
  // reads well in both modes.
  static const std::vector<std::pair<std::string, std::string>> text = {
      {"ExpandColumnWidth", "32"},     {"PeakmeterColumnWidth", "20"},   {"TimingColumnWidth", "24"},
      {"TimeColumnWidth", "80"},       {"IconColumnWidth", "48"},        {"DurationColumnWidth", "100"},
      {"RampColumnWidth", "64"},       {"EndTypeColumnWidth", "48"},     {"LinkColumnWidth", "48"},
      {"AutoSizeColumn", "Title"},     {"TitleDisplayMode", "JoinTitleArtist"},
      {"DurationColumnAlignment", "Right"}, {"RampColumnAlignment", "Right"},
      {"RowHeight", "32"},             {"RibbonWidth", "8"},             {"RibbonPadding", "4"},
      {"IconSize", "32"},              {"TimingIconSize", "24"},         {"ExpandIconSize", "24"},
      {"LinkIconSize", "24"},          {"PlayerNameHeight", "32"},       {"AutoMixIconSize", "30"},
      {"UnderrunRowHeight", "64"},     {"RowPadding", "8"},              {"MarginLeft", "2"},
      {"MarginRight", "2"},            {"ProgressBarPadding", "4"},      {"ProgressBarHeight", "12"},
      {"ContentPadding", "2"},         {"CommentPadding", "8"},          {"ContentMarginLeft", "-1"},
      {"CommentMarginLeft", "-1"},     {"FontName", "Arial"},            {"FontSize", "14"},
      {"FontColor", "#000000,#ECEFF1"}, {"FontStyle", ""},               {"ContentFontSize", "10"},
      {"CommentFontSize", "12"},       {"TimeFontSize", "12"},           {"TimeFontStyle", "B"},
      {"TitleFontStyle", "B"},         {"ContentFontStyle", "B"},        {"RowColor", "#FFFFFF,#263238"},
      {"ElapsedColor", "DarkRed"},     {"RemainingColor", "Red"},        {"RibbonColor", "#f0f0f0,#37474F"},
      {"PlayerBorderColor", "#000000"}, {"EditorBackgroundColor", "#ffffff"},
      {"PlayedFontColor", "#808080"},  {"SkippedFontColor", "#808080"},  {"DebugColor", "#ff0000"},
      {"DebugFontColor", "#ff0000"},   {"DebugFontSize", "6"}};
  return text;
}

TPlaylistNodeSkin::TPlaylistNodeSkin() {
  // The IDs must be in place before Load, which finds the lines of each list by them.
  for (int i = 0; i < NODE_SKIN_COLOR_COUNT; ++i)
    fColors[i].ID = TEnum<TNodeSkinColorType>::ToKey(static_cast<TNodeSkinColorType>(i)) + "Color";
  for (int i = 0; i < NODE_SKIN_DIMENSION_COUNT; ++i)
    fDimensions[i].ID = TEnum<TNodeSkinDimensionType>::ToKey(static_cast<TNodeSkinDimensionType>(i));
  fFontName.ID = "FontName";
  fFontSize.ID = "FontSize";
  fFontColor.ID = "FontColor";
  fFontStyle.ID = "FontStyle";
  fTitleDisplayMode.ID = "TitleDisplayMode";
  Load({});
}

void TPlaylistNodeSkin::Load(const std::vector<std::pair<std::string, std::string>>& iOverrides) {
  fText = DefaultPlaylistSkinText();
  // Moving an override to the end also lifts it over special lines: "FontSize" 20 then follows the
  // built-in "TimeFontSize" 12, so the time is drawn in 20 as well.
  for (const auto& pair : iOverrides) {
    std::erase_if(fText, [&](const auto& iLine) { return iLine.first == pair.first; });
    fText.push_back(pair);
  }
  for (auto& list : fColors) LoadEntries(list, fText, ParseSkinColor);
  for (auto& list : fDimensions) LoadEntries(list, fText, ParseSkinInteger);
  LoadEntries(fFontName, fText, [](const std::string& iText, std::string& oValue) {
    oValue = iText;
    return true;
  });
  LoadEntries(fFontSize, fText, ParseSkinInteger);
  LoadEntries(fFontColor, fText, ParseSkinColor);
  // Unlike the number and title mode parsers this one accepts any text, so a style line is kept in
  // every case and can replace an earlier match.
  LoadEntries(fFontStyle, fText, [](const std::string& iText, TFontStyles& oValue) {
    oValue = StrToFontStylesDef(iText, 0);
    return true;
  });
  LoadEntries(fTitleDisplayMode, fText, [](const std::string& iText, TTitleDisplayMode& oValue) {
    return TEnum<TTitleDisplayMode>::TryFromKey(iText, oValue);
  });
}

std::string TPlaylistNodeSkin::Value(const std::string& iName, const std::string& iDefault) const {
  for (auto line = fText.rbegin(); line != fText.rend(); ++line)
    if (line->first == iName) return line->second;
  return iDefault;
}

TNodeSkin TPlaylistNodeSkin::Resolve(const TNodeSkinRow& iRow, ISkinColors& iColors) const {
  TNodeSkin skin;
  TSkinSelector selector = iRow.Selector;
  // Colours and dimensions are looked up as for the title, whatever font category the caller set.
  selector.FontCategory = plfcTitle;
  const bool itemRow = selector.NodeType == ntItem;
  for (int i = 0; i < NODE_SKIN_COLOR_COUNT; ++i) {
    // Plain lines count only through this starting value, as GetValue is told to skip them below.
    // So a plain colour line does not beat one with criteria, even when it comes later.
    TColorConfig color = fColors[i].DefaultValue;
    bool itemColorTaken = false;
    // Underrun rows do not take the item's colour, and of the colours only row and ribbon can,
    // each with its own switch.
    if (itemRow && iRow.ItemColor != clNone &&
        ((i == ctRow && iRow.ItemColorsRow) || (i == ctRibbon && iRow.ItemColorsRibbon))) {
      color = TColorConfig(iRow.ItemColor);
      itemColorTaken = true;
    }
    // Lines with criteria beat an item colour unless item colours are fixed.
    if (!(itemColorTaken && iRow.FixedItemColors)) fColors[i].GetValue(selector, color, true);
    skin.Colors[i] = iColors.GetEffectiveColor(color);
  }
  // Plain lines take part in order here: an underrun row first gets "RowHeight" 32, then
  // "UnderrunRowHeight" 64. A dimension without a matching line stays 0.
  for (int i = 0; i < NODE_SKIN_DIMENSION_COUNT; ++i) fDimensions[i].GetValue(selector, skin.Dimensions[i], false);
  for (int c = 0; c < PLAYLIST_FONT_CATEGORY_COUNT; ++c) {
    selector.FontCategory = static_cast<TPlaylistFontCategory>(c);
    TNodeSkinFont& font = skin.Fonts[c];
    fFontName.GetValue(selector, font.Name, false);
    fFontSize.GetValue(selector, font.Size, false);
    fFontStyle.GetValue(selector, font.Style, false);
    TColorConfig color = fFontColor.DefaultValue;
    fFontColor.GetValue(selector, color, false);
    font.Color = iColors.GetEffectiveColor(color);
  }
  // The font loop left the selector at its last category, so the title has to be set again.
  selector.FontCategory = plfcTitle;
  fTitleDisplayMode.GetValue(selector, skin.TitleDisplayMode, false);
  return skin;
}

}  // namespace skarvel

/*
 * Turns the playlist skin's text settings into column settings, and those settings plus a row's
 * skin and width into rectangles. Load fills the columns, their order, the column that takes the
 * spare width and the area margins, and returns a text for each line it could not use.
 * ComputeNodeLayout then reads these settings without changing them: it sets the columns from left
 * to right and stacks the areas below, with one running y that ends as the row's height. Load has
 * to run before a layout; the constructor does a first one, so a new object can be used at once.
 */
#include "GUI/Playlist/PlaylistColumns.h"

#include <QFontMetrics>

#include <algorithm>

#include "Classes/text/Tools.h"
#include "GUI/Framework/DrawingTools.h"

namespace skarvel {

namespace {

const char* const SKIN_NOT_A_NUMBER = "is not a whole number";

std::string ColumnKey(TLayoutColumn iColumn) { return TEnum<TLayoutColumn>::ToKey(iColumn); }

// Matches the exact spelling: "On" or " on" is refused, since the text is neither trimmed nor
// lower-cased. oValue is written only on success.
bool ParseOnOff(const std::string& iText, bool& oValue) {
  if (iText == "on" || iText == "true" || iText == "1") {
    oValue = true;
    return true;
  }
  if (iText == "off" || iText == "false" || iText == "0") {
    oValue = false;
    return true;
  }
  return false;
}

// Only spaces and tabs count as blank. For " ab " first is 1 and the last other character is at 2,
// so 2 - 1 + 1 = 2 characters are kept. Blank text returns early, because substr with npos as its
// start would throw.
std::string Trimmed(const std::string& iText) {
  const auto first = iText.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return iText.substr(first, iText.find_last_not_of(" \t") - first + 1);
}

// Reads the skin line iKey into ioValue when it is there and valid; a line
// that is there but not valid leaves ioValue and is reported.
template <class T, class F>
void ReadSetting(const TPlaylistNodeSkin& iSkin, const std::string& iKey, T& ioValue, const std::string& iDefaultText,
                 std::vector<std::string>& oProblems, const char* iWhat, F iParse) {
  // Value(iKey, "") gives "" for a missing line as well as for an empty one, so the names are
  // searched first: a missing line passes silently, an empty one goes to the parser.
  bool present = false;
  for (const auto& [name, value] : iSkin.Text())
    if (name == iKey) present = true;
  if (!present) return;
  const std::string text = iSkin.Value(iKey, "");
  if (iParse(text, ioValue)) return;
  oProblems.push_back("Playlist skin: \"" + iKey + "=" + text + "\" " + iWhat + "; kept " + iDefaultText);
}

bool ParseInteger(const std::string& iText, int& oValue) {
  // Parsed into a local, so that text that is no number leaves oValue as it was.
  int32_t value;
  if (!TryStrToInt32(Trimmed(iText), value)) return false;
  oValue = value;
  return true;
}

}  // namespace

// Attribute and template columns are mapped by their distance from the first of their kind:
// lcAttribute3 - lcAttribute1 = 2 gives plfcAttribute1 + 2. This needs the font categories to stay
// consecutive and in the same order as the columns. Columns without a case of their own, such as
// lcLink, share the title's font.
TPlaylistFontCategory ColumnFontCategory(TLayoutColumn iColumn) {
  if (IsAttributeColumn(iColumn)) return static_cast<TPlaylistFontCategory>(plfcAttribute1 + (iColumn - lcAttribute1));
  if (IsDynamicColumn(iColumn)) return static_cast<TPlaylistFontCategory>(plfcDynamic1 + (iColumn - lcDynamic1));
  switch (iColumn) {
    case lcPlayer:
      return plfcPlayer;
    case lcTime:
      return plfcTime;
    case lcRamp:
      return plfcRamp;
    case lcDuration:
      return plfcDuration;
    case lcEndType:
      return plfcEndType;
    default:
      return plfcTitle;
  }
}

// Loading a default skin fills Order and the visible flags, which the member initialisers alone
// would leave empty.
TPlaylistColumnSettings::TPlaylistColumnSettings() { Load(TPlaylistNodeSkin(), false); }

// Works in three steps that build on each other: the settings of each column, then the order,
// which needs the visible flags, then the auto-size column, which needs the final order. Problems
// are collected and loading goes on, so one bad line does not stop the rest.
std::vector<std::string> TPlaylistColumnSettings::Load(const TPlaylistNodeSkin& iSkin, bool iPlayerState) {
  std::vector<std::string> problems;
  for (int c = 0; c < LAYOUT_COLUMN_COUNT; ++c) {
    const auto column = static_cast<TLayoutColumn>(c);
    const std::string key = ColumnKey(column);
    Mapping[c] = IsCustomColumn(column) ? iSkin.Value(key, "") : std::string();
    bool visible = true;
    ReadSetting(iSkin, key + "ColumnVisible", visible, "on", problems, "is not on or off", ParseOnOff);
    // An attribute or template column with nothing mapped to it has nothing to show, so it is
    // hidden even when the skin says "on".
    if (IsCustomColumn(column) && Mapping[c].empty()) visible = false;
    // Provisional: the flag is narrowed below to the columns that also made it into Order.
    fVisible[c] = visible;
    TLayoutColumnInfo info;
    if (IsCustomColumn(column)) {
      info.Width = 150;
      info.Alignment = lcaLeft;
    } else if (column == lcPlayer) {
      // The default width depends on the player state; a "PlayerColumnWidth" line in the skin
      // still replaces it.
      info.Width = iPlayerState ? 120 : 48;
    }
    // The default's text is built before ReadSetting runs, so the message names the default and
    // not a value from the skin.
    ReadSetting(iSkin, key + "ColumnWidth", info.Width, std::to_string(info.Width), problems, SKIN_NOT_A_NUMBER,
                [](const std::string& iText, int& oValue) { return ParseInteger(iText, oValue) && oValue >= 0; });
    ReadSetting(iSkin, key + "ColumnPadding", info.Padding, std::to_string(info.Padding), problems,
                SKIN_NOT_A_NUMBER, ParseInteger);
    ReadSetting(iSkin, key + "ColumnAlignment", info.Alignment,
                "\"" + TEnum<TLayoutColumnAlignment>::ToKey(info.Alignment) + "\"", problems,
                "is not Left, Right or Center", [](const std::string& iText, TLayoutColumnAlignment& oValue) {
                  return TEnum<TLayoutColumnAlignment>::TryFromKey(Trimmed(iText), oValue);
                });
    Columns[c] = info;
  }

  // The order: the skin's "Columns" when it names at least one column, else
  // the enumeration order; either way only the visible columns.
  Order.clear();
  std::vector<TLayoutColumn> listed;
  const std::string columns = iSkin.Value("Columns", "");
  if (!Trimmed(columns).empty()) {
    size_t start = 0;
    // The "<=" lets a trailing comma count as one more, empty name. For "Title,Time" the first
    // pass reads 0 to 5 and the second 6 to 10; start is then 11, past the size of 10, and the
    // loop ends.
    while (start <= columns.size()) {
      size_t comma = columns.find(',', start);
      if (comma == std::string::npos) comma = columns.size();
      const std::string key = Trimmed(columns.substr(start, comma - start));
      TLayoutColumn column;
      if (!TEnum<TLayoutColumn>::TryFromKey(key, column))
        problems.push_back("Playlist skin: \"Columns\" names no column \"" + key + "\"; skipped");
      else if (std::find(listed.begin(), listed.end(), column) != listed.end())
        problems.push_back("Playlist skin: \"Columns\" names \"" + key + "\" twice; the second is skipped");
      else
        listed.push_back(column);
      start = comma + 1;
    }
    if (listed.empty()) problems.push_back("Playlist skin: \"Columns\" names no column; the default order is kept");
  }
  if (listed.empty())
    for (int c = 0; c < LAYOUT_COLUMN_COUNT; ++c) listed.push_back(static_cast<TLayoutColumn>(c));
  // Rebuilds the visible flags from what enters Order, so that Visible(c) is true exactly when c
  // is in Order. A column that is visible by its own line but not listed in "Columns" ends up
  // hidden.
  std::array<bool, LAYOUT_COLUMN_COUNT> inOrder{};
  for (TLayoutColumn column : listed)
    if (fVisible[column]) {
      Order.push_back(column);
      inOrder[column] = true;
    }
  fVisible = inOrder;

  AutoSizeColumn = lcTitle;
  ReadSetting(iSkin, "AutoSizeColumn", AutoSizeColumn, "\"Title\"", problems, "names no column",
              [](const std::string& iText, TLayoutColumn& oValue) {
                return TEnum<TLayoutColumn>::TryFromKey(Trimmed(iText), oValue);
              });
  // The spare width has to go to a column that is laid out, or the line would not fill the row. If
  // the chosen one is hidden, the first in the order takes over; with no columns at all the choice
  // stays as it is.
  if (!fVisible[AutoSizeColumn] && !Order.empty()) AutoSizeColumn = Order.front();

  // The margins of the areas below the line; a key no longer in the skin keeps the last value.
  for (TLayoutArea area : {laContent, laComment}) {
    const std::string name = TEnum<TLayoutArea>::ToKey(area);
    ReadSetting(iSkin, name + "MarginLeft", Areas[area].MarginLeft, std::to_string(Areas[area].MarginLeft), problems,
                SKIN_NOT_A_NUMBER, ParseInteger);
    ReadSetting(iSkin, name + "MarginRight", Areas[area].MarginRight, std::to_string(Areas[area].MarginRight),
                problems, SKIN_NOT_A_NUMBER, ParseInteger);
  }
  return problems;
}

// Moves every rectangle by the same offset and leaves TotalHeight alone. Null rectangles mean "not
// laid out" and keep their default position.
void TNodeLayout::Translate(const QPoint& iBy) {
  auto move = [&](QRect& ioRect) {
    if (!ioRect.isNull()) ioRect.translate(iBy);
  };
  for (QRect& rect : ColumnRect) move(rect);
  for (QRect& rect : AreaRect) move(rect);
  move(SplitTitleRect);
  move(SplitArtistRect);
}

TNodeLayout ComputeNodeLayout(const TPlaylistColumnSettings& iSettings, const TNodeSkin& iSkin, int iWidth,
                              const TNodeLayoutInput& iInput) {
  TNodeLayout layout;
  const auto& d = iSkin.Dimensions;
  const int marginLeft = d[dtMarginLeft];
  const int inner = iWidth - marginLeft - d[dtMarginRight];
  // The width that is already spoken for: all paddings but the first column's, and all widths but
  // the auto-size column's. With a width of 500, margins of 10, paddings of 4 and Time (100),
  // Title (auto), Duration (100), inner is 480 and fixed is 208.
  int fixed = 0;
  for (size_t i = 0; i < iSettings.Order.size(); ++i) {
    const TLayoutColumn column = iSettings.Order[i];
    if (i > 0) fixed += iSettings.Columns[column].Padding;
    if (column != iSettings.AutoSizeColumn) fixed += iSettings.Columns[column].Width;
  }
  int x = marginLeft;
  int y = d[dtRowPadding];
  for (size_t i = 0; i < iSettings.Order.size(); ++i) {
    const TLayoutColumn column = iSettings.Order[i];
    const TLayoutColumnInfo& info = iSettings.Columns[column];
    if (i > 0) x += info.Padding;
    // In the example above Title gets 480 - 208 = 272 pixels and Duration ends at 490, right at
    // the margin. The set width is the lower limit, so in a narrow row the columns run past the
    // right margin instead of shrinking.
    const int width = column == iSettings.AutoSizeColumn ? std::max(info.Width, inner - fixed) : info.Width;
    layout.ColumnRect[column] = QRect(x, y, width, d[dtRowHeight]);
    x += width;
  }
  y += d[dtRowHeight];
  if (!iInput.Underrun) {
    const QRect title = layout.ColumnRect[lcTitle];
    if (!title.isNull()) {
      // The second half takes the remainder, so the two cover the title without a gap: a height of
      // 25 splits into 12 and 13.
      const int halfHeight = title.height() / 2, halfWidth = title.width() / 2;
      const QRect top(title.left(), title.top(), title.width(), halfHeight);
      const QRect bottom(title.left(), title.top() + halfHeight, title.width(), title.height() - halfHeight);
      const QRect left(title.left(), title.top(), halfWidth, title.height());
      const QRect right(title.left() + halfWidth, title.top(), title.width() - halfWidth, title.height());
      auto split = [&](const QRect& iTitle, const QRect& iArtist) {
        layout.SplitTitleRect = iTitle;
        layout.SplitArtistRect = iArtist;
      };
      switch (iSkin.TitleDisplayMode) {
        case tdmVSplitTitleArtist:
          split(top, bottom);
          break;
        case tdmVSplitArtistTitle:
          split(bottom, top);
          break;
        case tdmHSplitTitleArtist:
          split(left, right);
          break;
        case tdmHSplitArtistTitle:
          split(right, left);
          break;
        default:
          break;
      }
    }
    if (iInput.ProgressBar) {
      y += d[dtProgressBarPadding];
      layout.VisibleAreas[laProgressBar] = true;
      layout.AreaRect[laProgressBar] = QRect(marginLeft, y, std::max(0, inner - marginLeft), d[dtProgressBarHeight]);
      y += d[dtProgressBarHeight];
    }
    // Captures y by reference and moves it on, so the order of the calls is the order on screen.
    // An area that is collapsed or has no text returns before y changes and takes no space, not
    // even its padding.
    auto textArea = [&](TLayoutArea iArea, TNodeSkinDimensionType iPadding, TPlaylistFontCategory iFont,
                        const std::string& iText) {
      if (!iInput.Expanded || iText.empty()) return;
      y += d[iPadding];
      const TLayoutAreaInfo& margins = iSettings.Areas[iArea];
      // A left margin of -1 aligns the text with the title column, or with the row's margin when
      // no title is laid out. Other values count from the row's margin: with a margin of 10, a
      // value of 20 starts at 30.
      const int left = margins.MarginLeft == -1 ? (title.isNull() ? marginLeft : title.left())
                                                : margins.MarginLeft + marginLeft;
      const int right = marginLeft + inner - margins.MarginRight;
      // Large margins can leave no room at all; one pixel keeps the width for the word wrap
      // positive.
      const int width = std::max(1, right - left);
      const QFontMetrics metrics(PlaylistRowFont(iSkin.Fonts[iFont]));
      // The height comes from wrapping the text at this width in the area's own font. The
      // rectangle is made very tall so that the width alone limits the text.
      const int height =
          metrics
              .boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, QString::fromStdString(iText))
              .height();
      layout.VisibleAreas[iArea] = true;
      layout.AreaRect[iArea] = QRect(left, y, width, height);
      y += height;
    };
    textArea(laContent, dtContentPadding, plfcContent, iInput.Content);
    textArea(laComment, dtCommentPadding, plfcComment, iInput.Comment);
  }
  // The row padding is added a second time, below the last part: a padding of 2 and a row height
  // of 20 give 24 for a bare line.
  y += d[dtRowPadding];
  layout.TotalHeight = y;
  return layout;
}

QFont PlaylistRowFont(const TNodeSkinFont& iFont) {
  // The skin's sizes are pixels, whatever the screen's scaling.
  QFont font = FontToQFont(TFont{iFont.Name, 0, iFont.Style, iFont.Color});
  // Set after the font is built, since a pixel size replaces the point size given there. Qt does
  // not accept sizes of zero or less, and the lower limit of 6 rules them out.
  font.setPixelSize(std::max(6, iFont.Size));
  return font;
}

}  // namespace skarvel

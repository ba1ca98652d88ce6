/*
 * Turns database items into text lines for three schedulers, each with its own layout: comma text,
 * tab-separated fields and fixed-width columns. The DoGenerateLine methods collect an item's
 * fields, with the ID coming from the shared ItemID, and write the joined line to oLine. The
 * helpers keep the layouts intact, by quoting in comma text and by padding and cutting in columns.
 * The column table drives both the header and the lines of the fixed-width format.
 */
#include "modules/PlaylistImportPro/SchedulerExporters.h"

#include <cmath>

#include "Classes/core/TimeValues.h"
#include "Classes/text/Tools.h"
#include "Classes/text/Utf8.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

// Items that aren't files give an empty name, so the field stays in place.
std::string FileNameOf(const IPlaylistItemPtr& iItem) {
  IFilePlaylistItemPtr file = iItem->AsFile();
  return file ? file->GetFilename() : std::string();
}

// Only playable items have an effective playback duration; the others fall back on their plain
// duration.
TTimeValue EffectiveDuration(const IPlaylistItemPtr& iItem) {
  return iItem->IsPlayable() ? iItem->GetEffectivePlaybackDuration() : iItem->GetDuration();
}

// The comma text of the fields: one with blanks, commas, quotes or control
// characters goes in double quotes, with its quotes doubled.
std::string CommaText(const std::vector<std::string>& iFields) {
  std::string line;
  for (size_t i = 0; i < iFields.size(); ++i) {
    if (i > 0) line += ',';
    const std::string& f = iFields[i];
    // Say "Hi" is written as "Say ""Hi""", while an empty field stays unquoted and leaves two
    // commas side by side.
    const bool quote = std::any_of(f.begin(), f.end(), [](char c) { return IsBlank(c) || c == ',' || c == '"'; });
    line += quote ? "\"" + ReplaceAll(f, "\"", "\"\"") + "\"" : f;
  }
  return line;
}

// Left-aligned in iWidth characters, cut there.
std::string Column(const std::string& iText, size_t iWidth, char iFill = ' ') {
  std::string result;
  size_t characters = 0;
  // Counts code points and not bytes, and copies each one whole, so a cut never splits a UTF-8
  // character. "Café" is five bytes but four characters, and in width 5 gets one fill character.
  for (size_t i = 0; i < iText.size() && characters < iWidth; ++characters) {
    const size_t start = i;
    NextCodePoint(iText, i);
    result += iText.substr(start, i - start);
  }
  // The loop stops at iWidth at the latest, so the unsigned difference can't wrap around.
  result.append(iWidth - characters, iFill);
  return result;
}

struct TMusicGenColumn {
  const char* Name;
  size_t Width;
};
// Order and widths are the file layout. The values in DoGenerateLine follow the same order, so a
// column added or moved here must be added or moved there too.
const TMusicGenColumn cMusicGenColumns[] = {{"IDENT", 10}, {"TITEL", 40}, {"INTERPRET", 40}, {"KATEGORIE", 20},
                                             {"RAMP", 5},   {"IC-EOM", 8}, {"FILENAME", 255}, {"TT", 8},
                                             {"EOM_MS", 8}, {"CHAR", 4},   {"I-CH", 4},       {"O-CH", 4},
                                             {"SP", 2},     {"PR", 2},     {"AUX", 24}};

}  // namespace

std::string TBaseSchedulerDBExporter::ItemID(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem,
                                             bool iZeroPadded) {
  // An external ID is returned as it is, even when zero padding was asked for, since it need not
  // be a number.
  if (iDatabase->GetOptions().Contains(dboUseExternalIDs)) return iItem->GetExternalID();
  if (!iZeroPadded) return iItem->GetDatabaseID();
  int32_t id = 0;
  // A database ID that isn't a 32-bit number counts as 0. Otherwise "1234" becomes "00001234".
  if (!TryStrToInt32(iItem->GetDatabaseID(), id)) id = 0;
  return IntToStrZeroPadded(8, id);
}

void TPowergoldDBExporter::DoGenerateLine(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem,
                                          std::string& oLine) {
  const TTimeValue duration = iItem->GetDuration();
  // The duration goes out in whole milliseconds, cut and not rounded: 215.5 gives 215500. A
  // duration of 0 leaves the field empty.
  oLine = CommaText({ItemID(iDatabase, iItem, true), iItem->GetTitle(), iItem->GetArtist(), FileNameOf(iItem),
                     duration == 0 ? std::string() : std::to_string(static_cast<int64_t>(std::trunc(duration * 1000)))});
}

void TMusicMasterDBExporter::DoGenerateLine(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem,
                                            std::string& oLine) {
  std::vector<std::string> fields{ItemID(iDatabase, iItem, false), iItem->GetArtist(), iItem->GetTitle(),
                                  FormatTimeValue("nn:ss", false, iItem->GetDuration()),
                                  FormatTimeValue("nn:ss", false, EffectiveDuration(iItem))};
  // Each ramp adds a field even if it is empty or the item has no cue positions, so the filename
  // is always the ninth field.
  for (TCuePositionType ramp : {ptRamp1, ptRamp2, ptRamp3}) {
    const TTimeValue position = iItem->IsCueable() ? iItem->GetCuePosition(ramp) : 0;
    fields.push_back(position > 0 ? FormatTimeValue("nn:ss", false, position) : std::string());
  }
  fields.push_back(FileNameOf(iItem));
  oLine.clear();
  for (size_t i = 0; i < fields.size(); ++i) oLine += (i > 0 ? "\t" : "") + fields[i];
}

void TMusicGenDBExporter::DoWriteHeader(const TDBAccessPtr&, const IPersistentArrayPtr&,
                                        std::vector<std::string>& oLines) {
  std::string header;
  // Names are filled with underscores to the column width, so IDENT becomes "IDENT_____", and one
  // blank parts the columns.
  for (const auto& column : cMusicGenColumns) header += (header.empty() ? "" : " ") + Column(column.Name, column.Width, '_');
  oLines.push_back(header);
}

void TMusicGenDBExporter::DoGenerateLine(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem,
                                         std::string& oLine) {
  const TTimeValue effective = EffectiveDuration(iItem);
  const std::string ramp =
      iItem->IsCueable()
          ? std::to_string(static_cast<int64_t>(std::trunc(iItem->GetCuePosition(ptRamp1))) * 1000)
          : std::string();
  // One value for each of the 15 columns, in table order. The loop below runs over the table, so
  // fewer values here would make it read past the end of this array.
  const std::string values[] = {ItemID(iDatabase, iItem, false),
                                iItem->GetTitle(),
                                iItem->GetArtist(),
                                "",
                                ramp,
                                FormatTimeValue("hh:nn:ss", false, effective),
                                FileNameOf(iItem),
                                FormatTimeValue("hh:nn:ss", false, iItem->GetDuration()),
                                IntToStrZeroPadded(8, static_cast<int64_t>(std::trunc(effective * 1000))),
                                "", "", "", "", "", ""};
  oLine.clear();
  // Each column is followed by a blank, which makes it start at the same character as its title:
  // TITEL at the 12th, after ten characters and a blank. Longer texts are cut, such as a title at
  // 40 characters.
  for (size_t i = 0; i < std::size(cMusicGenColumns); ++i) oLine += Column(values[i], cMusicGenColumns[i].Width) + " ";
}

}  // namespace skarvel

/*
 * Turns report rows into text files, either a general CSV or one of several fixed layouts, as
 * Windows-1252 bytes with CRLF line ends. SaveReport drives each export: it checks the report
 * type, indexes the playlist items by database ID, collects the rows and lets the exporter's Lines
 * build the text, which is saved only once all lines exist. The helpers read absent row members as
 * empty or zero, whereas ItemOf throws for an unknown item. The exporter classes are local to this
 * file and get out through their makers, which the class adapter wraps for the factory.
 */
#include "modules/DBReports/BaseDBReportExporter.h"

#include <cmath>
#include <cstdio>
#include <set>

#include "Classes/core/Enums.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/text/Tools.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {
namespace {

// ------------------------------------------------------------ row members

std::string ReportText(const IPersistentObjectPtr& iRow, const char* iName) {
  // An absent or null member and any type other than string or number give an empty text. Numbers
  // are accepted so that an "Item" stored as a number can still serve as the key that ItemOf looks
  // up.
  IPersistentStoragePtr value;
  if (!iRow->TryGetValue(iName, value) || !value) return {};
  if (value->GetType() == ptString) return value->AsString()->GetValue();
  if (value->GetType() == ptNumber) return FloatToStrGeneral(value->AsNumber()->GetValue());
  return {};
}

double ReportNumber(const IPersistentObjectPtr& iRow, const char* iName) {
  IPersistentStoragePtr value;
  if (!iRow->TryGetValue(iName, value) || !value) return 0;
  if (value->GetType() == ptNumber) return value->AsNumber()->GetValue();
  if (value->GetType() == ptString) {
    try {
      // stod reads the leading number and ignores the rest, so "12.5 s" gives 12.5. Text without a
      // number, or one out of range, throws and counts as 0.
      return std::stod(value->AsString()->GetValue());
    } catch (const std::exception&) {
      return 0;
    }
  }
  return 0;
}

int64_t ReportInteger(const IPersistentObjectPtr& iRow, const char* iName) {
  // Cuts toward zero instead of rounding: 3.9 becomes 3 and -3.9 becomes -3.
  return static_cast<int64_t>(std::trunc(ReportNumber(iRow, iName)));
}

TDateTime ReportTime(const IPersistentObjectPtr& iRow) { return ISO8601ToDateTime(ReportText(iRow, "Time"), 0); }

std::string ReportFormat(const char* iFormat, TDateTime iTime) { return FormatDateTimeText(iFormat, iTime); }

// A duration shown with a date-time pattern: seconds as days, so "hh" wraps at 24.
std::string ReportDuration(const char* iFormat, double iSeconds) {
  // 3725 seconds are about 0.0431 days, which "hh:nn:ss" shows as 01:02:05. A pattern without
  // hours shows only the minutes within the hour, here 02:05.
  return FormatDateTimeText(iFormat, iSeconds / 86400.0);
}

// FormatTimeValue takes the seconds as they are; unlike ReportDuration, nothing is converted to
// days first.
std::string ReportDurationColumn(double iSeconds) { return FormatTimeValue("hhh:nn:ss.zzz", true, iSeconds); }

// Counts bytes, so it fits ASCII or text already in the single-byte code page. At width 5 "ab"
// gets three spaces; "abcdefg" becomes "abcde" with iCut and stays whole without it.
std::string ReportPadded(std::string iText, size_t iWidth, bool iCut) {
  if (iCut && iText.size() > iWidth) iText.resize(iWidth);
  if (iText.size() < iWidth) iText.append(iWidth - iText.size(), ' ');
  return iText;
}

// The width is a minimum, filled with leading zeros: 7 at width 3 gives "007", while 1234 at width
// 3 stays "1234" and lengthens a fixed-width record by one byte.
std::string ReportDigits(int64_t iValue, int iWidth) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", iWidth, static_cast<long long>(iValue));
  return text;
}

std::string ReportUpperASCII(const std::string& iText) { return UpperCaseASCII(iText); }

// Upper case by the language's rules: ASCII and the Latin-1 letters.
std::string ReportUpperRegional(const std::string& iText) {
  std::string result;
  for (size_t i = 0; i < iText.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(iText[i]);
    // In UTF-8 the letters U+00C0 to U+00FF share the lead byte C3, so changing the second byte is
    // enough: é is C3 A9 and becomes C3 89, É. ß (C3 9F) and ÿ (C3 BF) fall outside the range and
    // stay. Because it looks for UTF-8 pairs, this has to run before the text is converted to the
    // code page.
    if (c == 0xC3 && i + 1 < iText.size()) {
      unsigned char next = static_cast<unsigned char>(iText[i + 1]);
      // à..þ (U+00E0..U+00FE) but not ÷ (U+00F7): minus 0x20.
      if (next >= 0xA0 && next <= 0xBE && next != 0xB7) next = static_cast<unsigned char>(next - 0x20);
      result += static_cast<char>(c);
      result += static_cast<char>(next);
      ++i;
      continue;
    }
    // Only ASCII letters change here; the bytes of other multi-byte characters lie above 'z' and
    // pass through untouched.
    result += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return result;
}

// Cuts and pads by characters of the file's single-byte code page.
std::string ReportFixed(const std::string& iUTF8, size_t iWidth, bool iCut) {
  // Converted before cutting, so that a byte is a character: "Müller" has 7 bytes in UTF-8 but 6
  // here, fits a width of 6 and cannot be cut in the middle of the ü. The input therefore has to
  // be UTF-8, not text converted earlier.
  std::string bytes = UTF8ToWindows1252(iUTF8);
  return ReportPadded(bytes, iWidth, iCut);
}

// Fields in the file's code page, quoted where needed.
std::string ReportLine(std::vector<std::string> iFields, char iSeparator) {
  // DBReportJoinWhenNeeded does not convert, so this has to happen first. The vector is the
  // function's own copy, and the caller's fields stay UTF-8.
  for (auto& field : iFields) field = UTF8ToWindows1252(field);
  return DBReportJoinWhenNeeded(iFields, iSeparator);
}

// ------------------------------------------------------------ the exporters

class TCSVDBReportExporter : public TBaseDBReportExporter {
 public:
  TCSVDBReportExporter()
      : TBaseDBReportExporter({"CSV", "CSV file", "csv", {rtLog, rtItemStats, rtArtistStats, rtItemTypeStats}, {}}) {}

 protected:
  // All columns come from the rows themselves, so SaveReport skips the item index; ItemOf would
  // find nothing in this exporter.
  bool NeedsItems() const override { return false; }
  std::vector<std::string> Lines(const TContext& iContext, const std::vector<IPersistentObjectPtr>& iRows) override {
    std::vector<std::string> lines;
    // Bit c of the mask switches column c on, so fields appear in ascending column order. No
    // header is written; the first line is already the first row.
    const uint16_t columns = DBReportColumns(iContext.ReportType);
    for (const auto& row : iRows) {
      std::vector<std::string> fields;
      for (int c = 0; c < DBReportColumnCount; ++c)
        if (columns & (1u << c)) fields.push_back(UTF8ToWindows1252(GetDBReportFieldText(row, c, iContext.Period)));
      lines.push_back(DBReportJoinWhenNeeded(fields, ','));
    }
    return lines;
  }
};

class TGEMAGVLv4DBReportExporter : public TBaseDBReportExporter {
 public:
  // The last list pairs the parameter names with preset values. Lines reads only the parameters
  // handed to SaveReport, so a name changed here has to change in Lines as well, or its lookup
  // yields an empty text.
  TGEMAGVLv4DBReportExporter()
      : TBaseDBReportExporter({"GEMAGVLv4",
                               "GEMAGVLv4",
                               "txt",
                               {rtLog},
                               {{"Reporter", "TEST"},
                                {"Station", "TEST"},
                                {"ComposerAttribute", "Komponist"},
                                {"LabelCodeAttribute", "Labelcode"},
                                {"LabelAttribute", "Label"},
                                {"ISRCAttribute", "ISRC"},
                                {"JingleTypes", ""}}}) {}

 protected:
  std::vector<std::string> Lines(const TContext& c, const std::vector<IPersistentObjectPtr>& iRows) override {
    // The parameter is a comma-separated list of item type keys. "ab, cd" is read as "ab" and,
    // after trimming, "cd"; keys that name no type are passed over.
    std::set<TPlaylistItemType> jingleTypes;
    std::string list = c.Parameter("JingleTypes");
    size_t start = 0;
    // With <= the piece after a trailing comma is still visited, as an empty key. After the last
    // piece start is size + 1, which ends the loop.
    while (start <= list.size()) {
      size_t end = list.find(',', start);
      if (end == std::string::npos) end = list.size();
      TPlaylistItemType type;
      if (TEnum<TPlaylistItemType>::TryFromKey(Trim(list.substr(start, end - start)), type)) jingleTypes.insert(type);
      start = end + 1;
    }
    std::vector<std::string> lines;
    for (const auto& row : iRows) {
      // Throws when the playlist lacks the row's item. That abandons the whole report, before
      // anything has been written to the file.
      auto item = c.ItemOf(row);
      TDateTime time = ReportTime(row);
      double duration = ReportNumber(row, "Duration");
      // Two lengths go into the record: seconds is the duration noted in the row, length the
      // duration of the item itself.
      int64_t seconds = static_cast<int64_t>(std::trunc(duration));
      int64_t length = static_cast<int64_t>(std::trunc(item->GetDuration()));
      // The pieces are appended without separators and add up to 303 bytes, as long as no number
      // outgrows its digits. A changed width shifts everything after it.
      std::string line;
      line += ReportFixed(ReportUpperASCII(c.Parameter("Reporter")), 7, true);
      line += ReportFixed(ReportUpperASCII(c.Parameter("Station")), 7, true);
      line += "   ";
      line += ReportFormat("ddmmyyyy", time);
      line += ReportFixed(item->GetDatabaseID(), 12, true);
      line += ReportPadded(jingleTypes.contains(item->GetItemType()) ? "J" : "", 6, true);
      line += ReportDigits(1, 6);
      // Minutes and seconds are separate digit groups: 245.8 s is cut to 245 and gives "0000004"
      // and "05".
      line += ReportDigits(seconds / 60, 7);
      line += ReportDigits(seconds % 60, 2);
      line += "4";
      line += ReportFixed(ReportUpperRegional(item->GetTitle()), 40, true);
      line += ReportFixed(ReportUpperRegional(c.Attribute(item, "ComposerAttribute")), 23, true);
      // Blank columns are written as sums of their widths, here 79 spaces, so each single field
      // can still be counted.
      line += std::string(16 + 16 + 25 + 16 + 6, ' ');
      line += ReportDigits(length / 60, 3);
      line += ReportDigits(length % 60, 2);
      line += std::string(1 + 5, ' ');
      line += ReportFixed(ReportUpperRegional(c.Attribute(item, "LabelCodeAttribute")), 5, true);
      line += ReportFixed(ReportUpperRegional(c.Attribute(item, "LabelAttribute")), 20, true);
      line += std::string(16 + 1 + 2, ' ');
      line += ReportFixed(ReportUpperRegional(c.Attribute(item, "ISRCAttribute")), 12, true);
      line += ReportFixed(ReportUpperRegional(item->GetArtist()), 23, true);
      line += ReportFormat("hhnnss", time);
      // The end time adds the uncut duration as a fraction of a day. A start at 23:59:00 with 120
      // s gives "000100"; the date field above keeps the day of the start.
      line += ReportFormat("hhnnss", time + duration / 86400.0);
      lines.push_back(line);
    }
    return lines;
  }
};

// Each name serves three times: as a column heading, as part of a parameter name and as the preset
// attribute to read. The umlauts are converted to the code page only in DBReportJoinQuoted.
const char* const cReportSUISAColumns[] = {"Komponist",
                                           "Interpreten-Info",
                                           "Werkverzeichnisangaben",
                                           "ISRC",
                                           "Label",
                                           "CD ID / Katalognummer",
                                           "Aufnahmedatum",
                                           "Aufnahmeland",
                                           "Erstveröffentlichungsdatum",
                                           "Titel des Tonträgers (Albumtitel)",
                                           "Autor Text",
                                           "Track Nummer",
                                           "Genre",
                                           "Programm",
                                           "Bestellnummer",
                                           "Marke",
                                           "Label Code EAN/GTIN"};

class TSUISADBReportExporter : public TBaseDBReportExporter {
 public:
  TSUISADBReportExporter() : TBaseDBReportExporter({"SUISA", "SUISA", "csv", {rtLog}, Parameters()}) {}

 private:
  static TDBReportParameters Parameters() {
    TDBReportParameters result{{"Sender", ""}};
    // "ISRC" becomes the parameter "Attribute_ISRC" with the value "ISRC". The value may name
    // another attribute while the heading stays the same.
    for (const char* column : cReportSUISAColumns) result.emplace_back(std::string("Attribute_") + column, column);
    return result;
  }

 protected:
  std::vector<std::string> Lines(const TContext& c, const std::vector<IPersistentObjectPtr>& iRows) override {
    // The columns follow the order of the parameters passed in, and one with an empty value is
    // left out of both header and rows. The 10 is the length of "Attribute_", so "Attribute_Genre"
    // is headed "Genre".
    std::vector<std::string> columns;
    for (const auto& [name, value] : *c.Parameters)
      if (name.starts_with("Attribute_") && !value.empty()) columns.push_back(name.substr(10));
    std::vector<std::string> header{"Sendedatum", "Sendezeitpunkt", "Sendedauer", "Titel", "Interpret", "Sender"};
    header.insert(header.end(), columns.begin(), columns.end());
    // The fields are given as UTF-8, since DBReportJoinQuoted converts them itself; converting
    // them here too would garble the umlauts. The header is written even when there are no rows.
    std::vector<std::string> lines{DBReportJoinQuoted(header, ';')};
    for (const auto& row : iRows) {
      auto item = c.ItemOf(row);
      TDateTime time = ReportTime(row);
      std::vector<std::string> fields{ReportFormat("yyyymmdd", time),
                                      ReportFormat("hh:nn:ss", time),
                                      ReportDuration("hh:nn:ss", ReportNumber(row, "Duration")),
                                      item->GetTitle(),
                                      item->GetArtist(),
                                      c.Parameter("Sender")};
      // Puts the prefix back to find the parameter, whose value names the attribute. An item
      // without that attribute data still adds a field, so header and row keep the same count.
      for (const auto& column : columns) fields.push_back(c.Attribute(item, "Attribute_" + column));
      lines.push_back(DBReportJoinQuoted(fields, ';'));
    }
    return lines;
  }
};

class TGramoDBReportExporter : public TBaseDBReportExporter {
 public:
  TGramoDBReportExporter()
      : TBaseDBReportExporter({"Gramo",
                               "Gramo",
                               "txt",
                               {rtLog},
                               {{"CatalogAttribute", "Catalog"},
                                {"ISRCAttribute", "ISRC"},
                                {"LabelAttribute", "Label"},
                                {"CountryAttribute", "Country"},
                                {"YearAttribute", "Year"}}}) {}

 protected:
  std::vector<std::string> Lines(const TContext& c, const std::vector<IPersistentObjectPtr>& iRows) override {
    std::vector<std::string> lines;
    for (const auto& row : iRows) {
      auto item = c.ItemOf(row);
      TDateTime time = ReportTime(row);
      // A record without separators: every text is cut or padded to its width, which makes 293
      // bytes in all. Date and time touch each other, and the duration shows minutes and seconds
      // only.
      lines.push_back(
          ReportFormat("yyyy.mm.dd", time) + ReportFormat("hh:nn:ss", time) +
          ReportDuration("nn:ss", ReportNumber(row, "Duration")) + ReportFixed(item->GetDatabaseID(), 10, true) +
          ReportFixed(c.Attribute(item, "CatalogAttribute"), 68, true) + ReportFixed(item->GetTitle(), 50, true) +
          ReportFixed(item->GetArtist(), 50, true) + ReportFixed(c.Attribute(item, "ISRCAttribute"), 15, true) +
          ReportFixed(c.Attribute(item, "LabelAttribute"), 70, true) +
          ReportFixed(c.Attribute(item, "CountryAttribute"), 3, true) +
          ReportFixed(c.Attribute(item, "YearAttribute"), 4, true));
    }
    return lines;
  }
};

class TGramexDBReportExporter : public TBaseDBReportExporter {
 public:
  TGramexDBReportExporter() : TBaseDBReportExporter({"Gramex", "Gramex", "txt", {rtLog}, Parameters()}) {}

 private:
  static TDBReportParameters Parameters() {
    TDBReportParameters result{{"StationID", ""}, {"ShowName", ""}, {"MiscInfo", ""}};
    for (int i = 1; i <= 5; ++i)
      result.emplace_back("CopyrightOwner" + std::to_string(i) + "Attribute", "Copyright Owner " + std::to_string(i));
    result.insert(result.end(), {{"ComposeCountryCodeAttribute", "Composer Country Code"},
                                 {"RecordCompanyAttribute", "Record Company"},
                                 {"RecordCodeAttribute", "Record Code"},
                                 {"CDNumberAttribute", "CD Number"},
                                 {"TrackAttribute", "Track"},
                                 {"CountryAttribute", "Country"},
                                 {"StudioLiveTypeAttribute", "Studio/Live type"},
                                 {"YearAttribute", "Year"},
                                 {"ISRCAttribute", "ISRC"}});
    return result;
  }

 protected:
  std::vector<std::string> Lines(const TContext& c, const std::vector<IPersistentObjectPtr>& iRows) override {
    std::vector<std::string> lines;
    for (const auto& row : iRows) {
      auto item = c.ItemOf(row);
      TDateTime time = ReportTime(row);
      double duration = ReportNumber(row, "Duration");
      // Pads but does not cut, unlike the other two fixed-width layouts: a text over its width is
      // kept whole and moves the following fields to the right. When all texts fit, the record has
      // 460 bytes.
      auto field = [](const std::string& iText, size_t iWidth) { return ReportFixed(iText, iWidth, false); };
      // The times are four characters in fields of six, so two spaces follow each. The end time is
      // the start plus the duration in days and starts again at 0000 after midnight.
      std::string line = field(ReportFormat("yymmdd", time), 6) + field(ReportFormat("hhnn", time), 6) +
                         field(ReportFormat("hhnn", time + duration / 86400.0), 6) +
                         field(c.Parameter("StationID"), 4) + field(item->GetTitle(), 50) + "00" +
                         ReportDuration("nnss", duration) + "0001";
      for (int i = 1; i <= 5; ++i)
        line += field(c.Attribute(item, "CopyrightOwner" + std::to_string(i) + "Attribute"), 30);
      line += field(c.Attribute(item, "ComposeCountryCodeAttribute"), 1) + field(item->GetArtist(), 25) +
              field(c.Attribute(item, "RecordCompanyAttribute"), 20) +
              field(c.Attribute(item, "RecordCodeAttribute"), 15) + field(c.Attribute(item, "CDNumberAttribute"), 1) +
              field(c.Attribute(item, "TrackAttribute"), 2) + field(c.Attribute(item, "CountryAttribute"), 3) +
              field(c.Attribute(item, "StudioLiveTypeAttribute"), 1) + (item->GetItemType() == pitJingle ? "T" : " ") +
              field(c.Parameter("ShowName"), 63) + field(c.Attribute(item, "YearAttribute"), 4) +
              field(c.Attribute(item, "ISRCAttribute"), 12) + field(c.Parameter("MiscInfo"), 79) + "1";
      lines.push_back(line);
    }
    return lines;
  }
};

class TUPFRDBReportExporter : public TBaseDBReportExporter {
 public:
  TUPFRDBReportExporter() : TBaseDBReportExporter({"UPFR", "UPFR", "csv", {rtLog}, {}}) {}

 protected:
  // The rows carry everything this layout shows, so no item has to be present in the playlist.
  bool NeedsItems() const override { return false; }
  std::vector<std::string> Lines(const TContext&, const std::vector<IPersistentObjectPtr>& iRows) override {
    // Written as a literal: DBReportJoinWhenNeeded would put quotes around a heading that contains
    // a space.
    std::vector<std::string> lines{"Time; Cart; Cut; Title; Artist; A-Len; N-Len; Host"};
    for (const auto& row : iRows) {
      // An "Item" text that is not a 32-bit integer gives cart 0: "42" is written as 000042, "abc"
      // as 000000.
      int32_t cart = 0;
      if (!TryStrToInt32(ReportText(row, "Item"), cart)) cart = 0;
      // Texts are converted one by one, since this join does not do it. The time always comes out
      // in quotes, because it contains a space.
      lines.push_back(DBReportJoinWhenNeeded(
          {ReportFormat("yyyy-mm-dd hh:nn:ss", ReportTime(row)), ReportDigits(cart, 6), "001",
           UTF8ToWindows1252(ReportText(row, "Title")), UTF8ToWindows1252(ReportText(row, "Artist")),
           ReportDuration("nn:ss", ReportNumber(row, "Duration")),
           ReportDuration("nn:ss", ReportNumber(row, "ItemDuration")), UTF8ToWindows1252(ReportText(row, "Studio"))},
          ';'));
    }
    return lines;
  }
};

class TZAMPDBReportExporter : public TBaseDBReportExporter {
 public:
  TZAMPDBReportExporter()
      : TBaseDBReportExporter({"ZAMP",
                               "ZAMP",
                               "csv",
                               {rtItemStats},
                               {{"ComposerAttribute", "Composer"},
                                {"LyricistAttribute", "Lyricist"},
                                {"ArrangerAttribute", "Arranger"},
                                {"ISRCAttribute", "ISRC"},
                                {"Additional1Attribute", ""},
                                {"Additional2Attribute", ""},
                                {"Additional3Attribute", ""}}}) {}

 protected:
  std::vector<std::string> Lines(const TContext& c, const std::vector<IPersistentObjectPtr>& iRows) override {
    std::vector<std::string> lines;
    for (const auto& row : iRows) {
      auto item = c.ItemOf(row);
      // Twelve fields in a fixed order. The empty sixth one holds its column's place, as does an
      // attribute whose parameter is empty, so later fields never move up.
      std::vector<std::string> fields{item->GetTitle(),
                                      c.Attribute(item, "ComposerAttribute"),
                                      c.Attribute(item, "LyricistAttribute"),
                                      c.Attribute(item, "ArrangerAttribute"),
                                      item->GetArtist(),
                                      "",
                                      FormatTimeValue("hh:nn:ss", false, ReportNumber(row, "ItemDuration")),
                                      std::to_string(ReportInteger(row, "Count")),
                                      c.Attribute(item, "ISRCAttribute"),
                                      c.Attribute(item, "Additional1Attribute"),
                                      c.Attribute(item, "Additional2Attribute"),
                                      c.Attribute(item, "Additional3Attribute")};
      lines.push_back(ReportLine(fields, ','));
    }
    return lines;
  }
};

class TZAiKSDBReportExporter : public TBaseDBReportExporter {
 public:
  TZAiKSDBReportExporter()
      : TBaseDBReportExporter({"ZAiKS",
                               "ZAiKS/ZPAV",
                               "csv",
                               {rtItemStats},
                               {{"ComposerAttribute", "Composer"},
                                {"LyricistAttribute", "Lyricist"},
                                {"AlbumAttribute", "Album"},
                                {"ReleaseDateAttribute", "Release Date"},
                                {"LabelAttribute", "Label"},
                                {"PublisherAttribute", "Publisher"},
                                {"ISRCAttribute", "ISRC"}}}) {}

 protected:
  std::vector<std::string> Lines(const TContext& c, const std::vector<IPersistentObjectPtr>& iRows) override {
    std::vector<std::string> lines;
    for (const auto& row : iRows) {
      auto item = c.ItemOf(row);
      // The order of this list is the only definition of the columns, as no header is written. The
      // duration is that of a single play, and the play count comes last.
      std::vector<std::string> fields{item->GetArtist(),
                                      item->GetTitle(),
                                      c.Attribute(item, "ComposerAttribute"),
                                      c.Attribute(item, "LyricistAttribute"),
                                      FormatTimeValue("hh:nn:ss", false, ReportNumber(row, "ItemDuration")),
                                      c.Attribute(item, "AlbumAttribute"),
                                      c.Attribute(item, "ReleaseDateAttribute"),
                                      c.Attribute(item, "LabelAttribute"),
                                      c.Attribute(item, "PublisherAttribute"),
                                      c.Attribute(item, "ISRCAttribute"),
                                      std::to_string(ReportInteger(row, "Count"))};
      lines.push_back(ReportLine(fields, ';'));
    }
    return lines;
  }
};

class TCREDIDAMDBReportExporter : public TBaseDBReportExporter {
 public:
  TCREDIDAMDBReportExporter()
      : TBaseDBReportExporter({"CREDIDAM",
                               "CREDIDAM/UCMR-ADA",
                               "csv",
                               {rtItemStats},
                               {{"ComposerAttribute", "Composer"},
                                {"NumArtistsAttribute", "NumArtists"},
                                {"AlbumAttribute", "Album"},
                                {"LabelAttribute", "Label"},
                                {"PublisherAttribute", "Publisher"},
                                {"CountryAttribute", "Country"},
                                {"YearAttribute", "Year"}}}) {}

 protected:
  std::vector<std::string> Lines(const TContext& c, const std::vector<IPersistentObjectPtr>& iRows) override {
    // Thirteen headings that have to match the thirteen fields below in number and order;
    // "Catalog" stands above the constant "digital".
    std::vector<std::string> lines{
        "Artist; Title; Composer; NumArtists; Album; Label; Catalog; Publisher; Country; Year; N-LEN; Count; Total"};
    for (const auto& row : iRows) {
      auto item = c.ItemOf(row);
      // The total can exceed an hour, so its minutes are counted on without a limit: 7325 s gives
      // "122:05". The "nn:ss" pattern used for the item's length would show only the minutes
      // within the hour.
      int64_t total = ReportInteger(row, "Duration");
      char totalText[48];
      std::snprintf(totalText, sizeof totalText, "%.2lld:%.2lld", static_cast<long long>(total / 60),
                    static_cast<long long>(total % 60));
      std::vector<std::string> fields{item->GetArtist(),
                                      item->GetTitle(),
                                      c.Attribute(item, "ComposerAttribute"),
                                      c.Attribute(item, "NumArtistsAttribute"),
                                      c.Attribute(item, "AlbumAttribute"),
                                      c.Attribute(item, "LabelAttribute"),
                                      "digital",
                                      c.Attribute(item, "PublisherAttribute"),
                                      c.Attribute(item, "CountryAttribute"),
                                      c.Attribute(item, "YearAttribute"),
                                      ReportDuration("nn:ss", ReportNumber(row, "ItemDuration")),
                                      std::to_string(ReportInteger(row, "Count")),
                                      totalText};
      lines.push_back(ReportLine(fields, ';'));
    }
    return lines;
  }
};

}  // namespace

// ------------------------------------------------------------ shared

std::string DBReportTypeCaption(TDBReportType iType) {
  // Indexed by the enum value without a range check. This array, the keys and the column masks
  // below have to follow the order of TDBReportType, and a new type needs an entry in each.
  static const char* const captions[] = {"On Air Log", "Item Statistics", "Artist Statistics", "Item Type Statistics"};
  return captions[iType];
}

std::string DBReportTypeKey(TDBReportType iType) {
  static const char* const keys[] = {"Log", "ItemStats", "ArtistStats", "ItemTypeStats"};
  return keys[iType];
}

uint16_t DBReportColumns(TDBReportType iType) {
  // Bit n stands for column n of DBReportColumnCaption. 0x017E has bits 1 to 6 and 8: ID, Title,
  // Artist, Type, Item Duration, Count and Duration. The last two masks are the ones with bit 9,
  // the percentage.
  static const uint16_t columns[] = {0x1D1F, 0x017E, 0x03C8, 0x03D0};
  return columns[iType];
}

std::string DBReportColumnCaption(int iColumn) {
  // The position is the column number, shared with the masks above and the cases of
  // GetDBReportFieldText; an insertion in the middle would shift all three. The index is not
  // checked, so it has to be 0 to 12.
  static const char* const captions[] = {"Time",
                                         "ID",
                                         "Title",
                                         "Artist",
                                         "Type",
                                         "Item Duration",
                                         "Count",
                                         "Item Count",
                                         "Duration",
                                         "%",
                                         "Studio",
                                         "Listeners (Start)",
                                         "Listeners (Stop)"};
  return captions[iColumn];
}

// Returns UTF-8 without quoting; code page and quotes are left to the caller. iPeriod, in days,
// matters only for the percentage column, and an unknown column gives an empty text.
std::string GetDBReportFieldText(const IPersistentObjectPtr& iRow, int iColumn, TDateTime iPeriod) {
  switch (iColumn) {
    case 0:
      return ReportFormat("yyyy-mm-dd hh:nn:ss", ReportTime(iRow));
    case 1:
      return ReportText(iRow, "Item");
    case 2:
      return ReportText(iRow, "Title");
    case 3:
      return ReportText(iRow, "Artist");
    case 4:
      // The row stores the type's key; a key that is absent or unknown is shown with the caption
      // of pitUnknown.
      return TEnum<TPlaylistItemType>::ToCaption(
          TEnum<TPlaylistItemType>::FromKey(ReportText(iRow, "ItemType"), pitUnknown));
    case 5:
      return ReportDurationColumn(ReportNumber(iRow, "ItemDuration"));
    case 6:
      return std::to_string(ReportInteger(iRow, "Count"));
    case 7:
      return std::to_string(ReportInteger(iRow, "ItemCount"));
    case 8:
      return ReportDurationColumn(ReportNumber(iRow, "Duration"));
    case 9: {
      // Without a period there is nothing to divide by, so the field stays empty. Otherwise the
      // seconds are turned into days and set against the period: 21600 s in a period of 1 day is
      // 0.25, shown as "25.00". The sign of the period does not matter.
      if (iPeriod == 0) return {};
      char text[48];
      std::snprintf(text, sizeof text, "%.2f", ReportNumber(iRow, "Duration") / 86400.0 / std::fabs(iPeriod) * 100);
      return text;
    }
    case 10:
      return ReportText(iRow, "Studio");
    case 11:
      return std::to_string(ReportInteger(iRow, "ListenersStart"));
    case 12:
      return std::to_string(ReportInteger(iRow, "ListenersStop"));
    default:
      return {};
  }
}

// Expects fields that are already in the file's code page. The separator goes between fields only,
// and an empty field is written as nothing at all.
std::string DBReportJoinWhenNeeded(const std::vector<std::string>& iFields, char iSeparator) {
  std::string result;
  for (size_t i = 0; i < iFields.size(); ++i) {
    if (i > 0) result += iSeparator;
    const std::string& f = iFields[i];
    // Spaces, control characters such as line breaks, quotes and the separator call for quoting.
    // The cast matters: where char is signed, a code page letter like ä (E4) would be negative,
    // count as below the space and be quoted for no reason.
    bool quote = false;
    for (char ch : f)
      if (static_cast<unsigned char>(ch) <= ' ' || ch == '"' || ch == iSeparator) quote = true;
    // Inner quotes are doubled, so that a reader can tell them from the closing one: say "hi"
    // becomes "say ""hi""".
    result += quote ? '"' + ReplaceAll(f, "\"", "\"\"") + '"' : f;
  }
  return result;
}

// Quotes every field, empty ones included, and converts from UTF-8 itself, unlike
// DBReportJoinWhenNeeded. Fields converted beforehand would go through the conversion twice.
std::string DBReportJoinQuoted(const std::vector<std::string>& iFields, char iSeparator) {
  std::string result;
  for (size_t i = 0; i < iFields.size(); ++i) {
    if (i > 0) result += iSeparator;
    result += '"' + ReplaceAll(UTF8ToWindows1252(iFields[i]), "\"", "\"\"") + '"';
  }
  return result;
}

// The first parameter of that name wins. An absent one reads like an empty one, so callers cannot
// tell the two apart.
std::string TBaseDBReportExporter::TContext::Parameter(const std::string& iName) const {
  for (const auto& [name, value] : *Parameters)
    if (name == iName) return value;
  return {};
}

std::string TBaseDBReportExporter::TContext::Attribute(const IPlaylistItemPtr& iItem,
                                                       const std::string& iParameter) const {
  // Two lookups: the parameter gives the name of an attribute, and that name gives the item's
  // value. With "LabelAttribute" set to "Label" the item's attribute "Label" is read. An empty
  // parameter, or an item without attributes, gives an empty text.
  std::string name = Parameter(iParameter);
  if (name.empty()) return {};
  auto attributes = iItem->GetAttributes();
  return attributes ? attributes->GetValue(name) : std::string();
}

IPlaylistItemPtr TBaseDBReportExporter::TContext::ItemOf(const IPersistentObjectPtr& iRow) const {
  // Items is filled only for exporters whose NeedsItems is true, and only if a playlist was
  // passed; in other cases every lookup ends in the exception below.
  auto it = Items.find(ReportText(iRow, "Item"));
  if (it == Items.end())
    throw EAssertionFailed("Report row names item \"" + ReportText(iRow, "Item") + "\", which is missing");
  return it->second;
}

void TBaseDBReportExporter::SaveReport(const std::string& iFilename, TDBReportType iReportType, TDateTime iPeriod,
                                       const TDBReportParameters& iExportParameters, const IPersistentArrayPtr& iData,
                                       const IPlaylistPtr& iItems, const IProgressIndicatorPtr& iProgress) {
  // Checked first, so that a report type the exporter does not list fails before any row is read.
  TDBReportTypes types = GetReportTypes();
  if (std::find(types.begin(), types.end(), iReportType) == types.end())
    throw EAssertionFailed(GetClassID() + " exporter cannot write report type " + DBReportTypeKey(iReportType));
  // The context keeps a pointer to the caller's parameters, not a copy, so it must not be used
  // beyond this call.
  TContext context{iReportType, iPeriod, &iExportParameters, {}};
  if (NeedsItems() && iItems)
    for (int i = 0; i < iItems->GetCount(); ++i) {
      auto item = iItems->GetItem(i);
      // Keyed by database ID, the same text the rows carry in "Item". If an ID occurs twice, the
      // later item replaces the earlier one.
      context.Items[item->GetDatabaseID()] = item;
    }
  // An element that is not an object is replaced by an empty one, so the number of rows stays that
  // of the data and its members read as empty or zero.
  std::vector<IPersistentObjectPtr> rows;
  if (iData)
    for (const auto& element : *iData)
      rows.push_back(element->GetType() == ptObject ? element->AsObject() : CreatePersistentObject());
  ISimpleProgressIndicatorAccessPtr progress;
  if (iProgress) progress = iProgress->StartSimpleProgress(static_cast<int64_t>(rows.size()), rmNone);
  std::string text;
  // Every line ends in CRLF, the last one too. Lines runs to its end before the file is saved, so
  // an exception in it leaves the file alone.
  for (const auto& line : Lines(context, rows)) text += line + "\r\n";
  SaveBytesToFileAtomic(iFilename, text);
  // Progress moves in one step, from nothing to all rows, after the file has been saved.
  if (progress) progress->SetPosition(static_cast<int64_t>(rows.size()));
}

// An exporter class has to be listed here to be made at all by CreateDBReportExporters, which also
// keeps this order.
std::vector<TDBReportExporterMaker> DBReportExporterMakers() {
  return {[] { return std::make_shared<TCSVDBReportExporter>(); },
          [] { return std::make_shared<TGEMAGVLv4DBReportExporter>(); },
          [] { return std::make_shared<TSUISADBReportExporter>(); },
          [] { return std::make_shared<TGramoDBReportExporter>(); },
          [] { return std::make_shared<TGramexDBReportExporter>(); },
          [] { return std::make_shared<TUPFRDBReportExporter>(); },
          [] { return std::make_shared<TZAMPDBReportExporter>(); },
          [] { return std::make_shared<TZAiKSDBReportExporter>(); },
          [] { return std::make_shared<TCREDIDAMDBReportExporter>(); }};
}

std::vector<TDBReportExporterPtr> CreateDBReportExporters() {
  std::vector<TDBReportExporterPtr> exporters;
  // Each call makes new exporters, so callers do not share instances.
  for (const TDBReportExporterMaker& make : DBReportExporterMakers()) exporters.push_back(make());
  return exporters;
}

namespace {

// The class's configuration lives before the adapter base that refers to it.
struct TDBReportExporterClassConfig {
  // Takes the factory's ID and description from a finished exporter, so that they are declared
  // only once, in the exporter's constructor.
  explicit TDBReportExporterClassConfig(const TBaseDBReportExporter& iDeclared) {
    Config.ID = iDeclared.GetClassID();
    Config.Description = iDeclared.GetDescription();
  }
  TClassConfig Config;
};

// Base classes are built in the order of this list, whatever the order of the initializers. The
// configuration has to stay first, or the adapter base would be given a reference to an object not
// yet constructed.
class TDBReportExporterClassAdapter final : private TDBReportExporterClassConfig,
                                            public TBaseFactoryClassAdapter,
                                            public IDBReportExporterClass {
 public:
  // The configuration base reads *iDeclared before the pointer is moved into fDeclared, because
  // bases are initialized ahead of members.
  TDBReportExporterClassAdapter(TDBReportExporterPtr iDeclared, TDBReportExporterMaker iMake)
      : TDBReportExporterClassConfig(*iDeclared),
        TBaseFactoryClassAdapter(TDBReportExporterClassConfig::Config),
        fDeclared(std::move(iDeclared)),
        fMake(std::move(iMake)) {}
  void InitializeClass(IInstanceData&) override {}
  // The factory's general way of making instances is closed here; exporters come from
  // CreateExporter, which needs no instance.
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override {
    throw Exception("A report exporter is made by its class's CreateExporter.");
  }
  // Hands out the one exporter kept since construction, while CreateExporter below runs the maker
  // again on each call.
  TDBReportExporterPtr Declared() override { return fDeclared; }
  TDBReportExporterPtr CreateExporter() override { return fMake(); }

 private:
  TDBReportExporterPtr fDeclared;
  TDBReportExporterMaker fMake;
};

}  // namespace

IDBReportExporterClassPtr CreateDBReportExporterClass(TDBReportExporterMaker iMake) {
  // Makes one exporter up front, since the adapter needs its ID and description at once. The maker
  // is called before it is moved into the adapter on the next line.
  TDBReportExporterPtr declared = iMake();
  return std::make_shared<TDBReportExporterClassAdapter>(std::move(declared), std::move(iMake));
}

}  // namespace skarvel

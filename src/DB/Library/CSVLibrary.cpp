#include "DB/Library/CSVLibrary.h"

#include <clocale>
#include <cmath>
#include <cwctype>
#include <locale.h>

#include <optional>
#include <set>

#include "Classes/core/Exceptions.h"
#include "Classes/core/ParallelWork.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DBTypes.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/Tools.h"
#include "Classes/text/Utf8.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

namespace {

const char* const cCSVLibraryID = "ID";
const char* const cCSVLibraryExternalID = "ExternalID";
const char* const cCSVLibraryFilename = "Filename";

std::string LevelColumn(TLevelType iType) { return "Level" + TEnum<TLevelType>::ToKey(iType); }

// Strict splitting: only the delimiter separates; a field that begins with a
// double quote runs to the closing one, two of them inside standing for one.
std::vector<std::string> SplitCSVLibraryLine(const std::string& iLine, char iDelimiter) {
  std::vector<std::string> fields;
  const size_t n = iLine.size();
  size_t p = 0;
  for (;;) {
    std::string field;
    if (p < n && iLine[p] == '"') field = ReadQuotedItem(iLine, p);
    while (p < n && iLine[p] != iDelimiter) field += iLine[p++];
    fields.push_back(std::move(field));
    if (p >= n) break;
    ++p;  // the delimiter; one at the very end leaves an empty last field
  }
  return fields;
}

// Follows the quotes of a record a piece at a time: whether a quoted field
// is open after the text fed so far.
struct TQuoteScan {
  char Delimiter;
  bool Inside = false;
  bool AtFieldStart = true;
  void Feed(const std::string& iText) {
    for (size_t p = 0; p < iText.size(); ++p) {
      const char c = iText[p];
      if (Inside) {
        if (c == '"') {
          if (p + 1 < iText.size() && iText[p + 1] == '"')
            ++p;
          else
            Inside = false;
        }
      } else if (c == '"' && AtFieldStart) {
        Inside = true;
      }
      AtFieldStart = !Inside && c == Delimiter;
    }
  }
};

// Whether a quoted field of the line is still open at its end: the field
// goes on in the next line of the file.
bool EndsInsideQuotes(const std::string& iLine, char iDelimiter) {
  TQuoteScan scan{iDelimiter};
  scan.Feed(iLine);
  return scan.Inside;
}

std::string ExportNumber(double iValue) { return DoubleToStrDot(3, iValue); }
std::string ExportTime(TTimeValue iValue) { return iValue == 0 ? std::string() : ExportNumber(iValue); }

// Takes the value out of the map; false when it is not there.
bool TakeValue(std::map<std::string, std::string>& ioValues, const std::string& iName, std::string& oValue) {
  auto it = ioValues.find(iName);
  if (it == ioValues.end()) return false;
  oValue = it->second;
  ioValues.erase(it);
  return true;
}

}  // namespace

std::string LowerCaseText(const std::string& iText) {
  static const locale_t cLocale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l ? l : newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  }();
  std::string result;
  result.reserve(iText.size());
  for (size_t i = 0; i < iText.size();) {
    char32_t c = NextCodePoint(iText, i);
    if (c < 0x80)
      c = static_cast<char32_t>(LowerCaseASCII(static_cast<char>(c)));
    else if (cLocale)
      c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), cLocale));
    AppendUTF8(result, c);
  }
  return result;
}

const std::vector<std::string>& CSVLibraryFixedColumns() {
  static const std::vector<std::string> columns = [] {
    std::vector<std::string> c{cCSVLibraryID, cCSVLibraryExternalID, cCSVLibraryFilename, "Title", "Artist",
                               "Comment", "EndType", "Duration", "EffectiveDuration"};
    for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t)
      c.push_back(TEnum<TCuePositionType>::ToKey(static_cast<TCuePositionType>(t)));
    c.push_back("Amplification");
    for (TLevelType t : {ltPeak, ltTruePeak, ltLoudness}) c.push_back(LevelColumn(t));
    return c;
  }();
  return columns;
}

// ---------------------------------------------------------------- import

void TBaseCSVDBImporter::BeginImport(const TDBAccessPtr&) {
  fFirstLine = true;
  fRecord = 0;
  fLine = 0;
  fUnclosedLines.clear();
  fPending.clear();
  fFields.clear();
  fTitleCache.clear();
  fLibraryEmpty.reset();
}

void TBaseCSVDBImporter::EndImport(const TDBAccessPtr&) {
  if (!fUnclosedLines.empty()) {
    fRecordName.clear();
    Skip(std::to_string(fUnclosedLines.size()) +
         " line(s) lost: a quoted value opened in them is not closed before the end of the file");
  }
  fPending.clear();
  fUnclosedLines.clear();
  fMadeAhead.clear();
}

IPlaylistItemPtr TBaseCSVDBImporter::FindByArtistAndTitle(const TDBAccessPtr& iDatabase, const std::string& iArtist,
                                                          const std::string& iTitle) {
  IPersistentObjectPtr object = FindArtistAndTitle(iDatabase, iArtist, iTitle);
  return object ? iDatabase->DeserializePlaylistItem(object) : nullptr;
}

IPersistentObjectPtr TBaseCSVDBImporter::FindArtistAndTitle(const TDBAccessPtr& iDatabase, const std::string& iArtist,
                                                            const std::string& iTitle) {
  const std::string artist = LowerCaseText(iArtist);
  const std::string title = LowerCaseText(iTitle);
  auto cached = fTitleCache.find(artist);
  if (cached == fTitleCache.end()) {
    // An empty library has no artist to find: a first import of many
    // artists would otherwise search once for each of them in vain.
    if (!fLibraryEmpty) fLibraryEmpty = !iDatabase->HasAnyItem();
    if (*fLibraryEmpty) {
      fTitleCache.emplace(artist, CreatePersistentArray());
      return nullptr;
    }
    auto parameters = TStringsAdapter::Create();
    parameters->SetValue("fields", "Artist");
    parameters->SetValue("search", artist);
    IPersistentStoragePtr answer =
        iDatabase->ProcessRequestForStation("GET", "/items", iDatabase->GetDefaultStation(), parameters);
    IPersistentArrayPtr items = answer && answer->GetType() == ptArray ? answer->AsArray() : CreatePersistentArray();
    cached = fTitleCache.emplace(artist, items).first;
  }
  for (const auto& element : *cached->second) {
    IPersistentObjectPtr object = element->AsObject();
    if (LowerCaseText(object->FindString("Artist", "")) == artist &&
        LowerCaseText(object->FindString("Title", "")) == title)
      return object;
  }
  return nullptr;
}

std::optional<std::string> TBaseCSVDBImporter::TakeRecord(const std::string& iLine, std::string& ioPending,
                                                          char& oDelimiter) {
  // A quoted value may hold line breaks (a comment of several lines): its
  // record goes on in the next lines of the file.
  if (!ioPending.empty()) {
    ioPending += "\r\n" + iLine;
  } else {
    ioPending = iLine;
  }
  std::string record = ioPending;
  oDelimiter = record.find('\t') != std::string::npos ? '\t' : ',';
  if (EndsInsideQuotes(record, oDelimiter)) return std::nullopt;
  ioPending.clear();
  return record;
}

std::set<size_t> TBaseCSVDBImporter::FindUnclosedQuoteLines(const std::vector<std::string>& iLines) {
  // A record whose quoted value is still open at the end of the file would
  // swallow every line after its first. That first line is taken for the
  // fault (a quote typed by mistake): it is left out and the lines after it
  // are read again from the start of a record.
  // The record's delimiter is known only at its end (a TAB anywhere in it),
  // so its quotes are followed for both delimiters at once.
  std::set<size_t> unclosed;
  size_t start = 0;
  bool open = false, tab = false;
  TQuoteScan comma{','}, tabs{'\t'};
  for (size_t i = 0; i < iLines.size(); ++i) {
    if (!open) {
      start = i;
      tab = false;
      comma = TQuoteScan{','};
      tabs = TQuoteScan{'\t'};
    } else {
      comma.Feed("\r\n");
      tabs.Feed("\r\n");
    }
    tab = tab || iLines[i].find('\t') != std::string::npos;
    comma.Feed(iLines[i]);
    tabs.Feed(iLines[i]);
    open = tab ? tabs.Inside : comma.Inside;
    if (open && i + 1 == iLines.size()) {
      unclosed.insert(start);
      open = false;
      i = start;  // on from the line after it
    }
  }
  return unclosed;
}

void TBaseCSVDBImporter::PrepareLines(const TDBAccessPtr& iDatabase, const std::vector<std::string>& iLines) {
  fUnclosedLines = FindUnclosedQuoteLines(iLines);
  // Making a file item (its file's tags read) costs most of a line that adds
  // one. Which lines will add one is known before the lines are read in
  // order: no ID, a file name that no stored item has, and (with the
  // fallback) no stored item of its artist and title. Those items are made
  // here, on a few threads at once; their lines take them and need not look
  // for a stored item again.
  constexpr size_t cMinLines = 2048;  // fewer are made as the lines come
  fMadeAhead.clear();
  if (iLines.size() < cMinLines) return;
  std::vector<std::string> header, wanted;
  std::vector<size_t> wantedRecords;
  bool first = true;
  std::string pending;
  size_t number = 0;
  for (size_t l = 0; l < iLines.size(); ++l) {
    if (fUnclosedLines.count(l)) continue;
    char delimiter;
    std::optional<std::string> record = TakeRecord(iLines[l], pending, delimiter);
    if (!record) continue;
    const size_t recordNumber = number++;
    const std::vector<std::string> fields = SplitCSVLibraryLine(*record, delimiter);
    if (first) {
      first = false;
      header = fields;
      continue;
    }
    if (Trim(*record).empty()) continue;
    std::string id, filename, artist, title;
    for (size_t i = 0; i < fields.size() && i < header.size(); ++i) {
      if (fields[i] == "-") continue;
      const std::string& name = header[i];
      if (name == cCSVLibraryID) id = Trim(fields[i]);
      else if (name == cCSVLibraryFilename) filename = Trim(fields[i]);
      else if (name == "Artist") artist = Trim(fields[i]);
      else if (name == "Title") title = Trim(fields[i]);
    }
    if (!id.empty() || filename.empty()) continue;
    bool stored = true;
    if (!TryFileInDatabase(iDatabase, filename, stored) || stored) continue;
    if (!fExactMatch && !artist.empty() && !title.empty() && FindArtistAndTitle(iDatabase, artist, title)) continue;
    wanted.push_back(filename);
    wantedRecords.push_back(recordNumber);
  }
  if (wanted.size() < cMinLines) return;
  std::vector<IPlaylistItemPtr> items(wanted.size());
  RunInParallel(wanted.size(), [&](size_t i) { items[i] = CreateNewFileItem(wanted[i]); });
  fMadeAhead.reserve(wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) fMadeAhead.emplace(wantedRecords[i], std::move(items[i]));
}

void TBaseCSVDBImporter::ImportLine(const TDBAccessPtr& iDatabase, const std::string& iLine,
                                    const TItemCallback& iModified, const TItemCallback& iNew,
                                    std::string& oProgressText) {
  if (fUnclosedLines.count(fLine++)) {
    Skip("a quoted value opened in this line is not closed before the end of the file; the line is left out, "
         "the lines after it are read");
    return;
  }
  char delimiter;
  const std::optional<std::string> next = TakeRecord(iLine, fPending, delimiter);
  if (!next) return;
  const std::string& record = *next;
  const size_t recordNumber = fRecord++;
  const std::vector<std::string> fields = SplitCSVLibraryLine(record, delimiter);
  if (fFirstLine) {
    fFirstLine = false;
    fFields = fields;
    return;
  }
  // A blank line stands for no item; taken literally it would make an empty one.
  if (Trim(record).empty()) {
    Skip("empty line skipped");
    return;
  }
  if (fields.size() > fFields.size())
    Skip(std::to_string(fields.size() - fFields.size()) + " field(s) beyond the header's columns ignored");

  std::map<std::string, std::string> values;
  for (size_t i = 0; i < fields.size() && i < fFields.size(); ++i) {
    if (fields[i] == "-") continue;
    values[fFields[i]] = Trim(fields[i]);
  }
  std::string id, filename, externalID;
  const bool haveID = TakeValue(values, cCSVLibraryID, id) && !id.empty();
  const bool haveFilename = TakeValue(values, cCSVLibraryFilename, filename) && !filename.empty();
  const bool haveExternalID = TakeValue(values, cCSVLibraryExternalID, externalID) && !externalID.empty();
  const auto artistIt = values.find("Artist");
  const auto titleIt = values.find("Title");
  const bool haveArtistAndTitle = artistIt != values.end() && !artistIt->second.empty() && titleIt != values.end() &&
                                  !titleIt->second.empty();

  IPlaylistItemPtr madeAhead;
  if (auto ahead = fMadeAhead.find(recordNumber); ahead != fMadeAhead.end()) {
    madeAhead = std::move(ahead->second);
    fMadeAhead.erase(ahead);
  }
  // Its file and its artist and title were looked up for the item made ahead,
  // the way the lines look files up by now: they found nothing.
  const bool lookedUp = madeAhead && !haveID && haveFilename && LooksUpFilesInMemory();
  IPlaylistItemPtr found;
  if (lookedUp) {
    // nothing stored
  } else if (haveID) {
    try {
      found = iDatabase->CreatePlaylistItem(id, false);
    } catch (const std::exception& e) {
      Skip("no item with the ID " + id + " (" + e.what() + "); line skipped");
      return;
    }
  } else if (haveFilename) {
    found = LookupFile(iDatabase, filename);
  } else if (haveExternalID) {
    try {
      found = iDatabase->CreatePlaylistItem(externalID, true);
    } catch (const EDBBackendException& e) {
      if (e.GetCode() != 404) throw;
    }
  }
  if (!lookedUp && !found && !fExactMatch && !haveID && haveArtistAndTitle)
    found = FindByArtistAndTitle(iDatabase, artistIt->second, titleIt->second);

  IPlaylistItemPtr item;
  if (found) {
    item = std::dynamic_pointer_cast<IPlaylistItem>(found->Clone());
  } else {
    item = madeAhead      ? madeAhead
           : haveFilename ? CreateNewFileItem(filename)
                          : Instance().GetFactory().CreateDummyPlaylistItem();
    item->SetDatabase("");
    item->SetDatabaseID("");
  }

  std::string text;
  if (TakeValue(values, "Title", text)) item->SetTitle(text);
  if (TakeValue(values, "Artist", text)) item->SetArtist(text);
  if (TakeValue(values, "Comment", text)) item->SetComment(text);
  if (TakeValue(values, "EndType", text)) item->SetEndType(text);
  item->SetExternalID(haveExternalID ? externalID : std::string());
  const auto number = [](const std::string& iText, double iDefault) { return StrToFloatDotDef(iText, iDefault); };
  if (TakeValue(values, "Duration", text))
    item->SetDuration(KeepIfRoundedEqual(-3, item->GetDuration(), number(text, 0)));
  if (item->IsCueable())
    for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t) {
      auto type = static_cast<TCuePositionType>(t);
      if (TakeValue(values, TEnum<TCuePositionType>::ToKey(type), text))
        item->SetCuePosition(type, KeepIfRoundedEqual(-3, item->GetCuePosition(type), number(text, 0)));
    }
  if (item->IsPlayable() && TakeValue(values, "Amplification", text))
    item->SetAmplification(KeepIfRoundedEqual(-3, item->GetAmplification(), number(text, 0)));
  if (IFilePlaylistItemPtr file = item->AsFile())
    for (TLevelType t : {ltPeak, ltTruePeak, ltLoudness})
      if (TakeValue(values, LevelColumn(t), text))
        file->SetLevel(t, KeepIfRoundedEqual(-3, file->GetLevel(t), number(text, -1000)));
  values.erase("EffectiveDuration");
  if (!values.empty()) {
    IStringsPtr attributes = item->GetAttributes();
    for (const auto& [name, value] : values) attributes->SetValue(name, value);
  }

  if (found)
    ReportIfChanged(found, item, iModified);
  else
    iNew(item);
  oProgressText = item->GetTitle();
}

// ---------------------------------------------------------------- export

void TBaseCSVDBExporter::BeginExport(const TDBAccessPtr&) {
  IConfigurationPtr config = Instance().GetConfig();
  const std::string delimiter = config ? config->ReadString("Skarvel", "CSVDBExport", "Delimiter", ",") : ",";
  fCSVDelimiter = delimiter == "\\t" ? '\t' : delimiter.empty() ? ',' : delimiter[0];
  const std::string quote = config ? config->ReadString("Skarvel", "CSVDBExport", "QuoteChar", "\"") : "\"";
  fCSVQuoteChar = quote.empty() ? '\0' : quote[0];
  fCSVFilterNewline = config && config->ReadOnOff("Skarvel", "CSVDBExport", "FilterNewline", false);
}

void TBaseCSVDBExporter::Join(const std::vector<std::string>& iValues, std::string& ioLine) const {
  std::string& line = ioLine;
  size_t size = line.size() + iValues.size() * 3;
  for (const std::string& value : iValues) size += value.size();
  line.reserve(size);
  for (size_t i = 0; i < iValues.size(); ++i) {
    if (i > 0) line += fCSVDelimiter;
    if (fCSVQuoteChar == '\0') {
      line += iValues[i];
    } else {
      line += fCSVQuoteChar;
      for (char c : iValues[i]) {
        if (c == fCSVQuoteChar) line += c;
        line += c;
      }
      line += fCSVQuoteChar;
    }
  }
}

void TBaseCSVDBExporter::DoWriteHeader(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems,
                                       std::vector<std::string>& oLines) {
  fFields = CSVLibraryFixedColumns();
  std::set<std::string> known;
  for (const std::string& name : fFields) known.insert(LowerCaseText(name));
  const auto add = [&](const std::string& iName) {
    if (known.insert(LowerCaseText(iName)).second) fFields.push_back(iName);
  };
  if (IStandardAttributeListPtr standard = iDatabase->GetStandardAttributes())
    if (IStringsPtr names = standard->GetNames())
      for (int i = 0; i < names->GetCount(); ++i) add(names->GetItem(i));
  // The items' attributes as stored, the names an item made of them has
  // (a name without a value is none).
  for (const auto& element : *iItems) {
    IPersistentObjectPtr attributes;
    if (!element->AsObject()->FindObject("Attributes", attributes) || !attributes) continue;
    for (const std::string& name : attributes->GetNamesArray())
      if (!attributes->FindString(name, "").empty()) add(name);
  }
  // A value finds its column by its exact name.
  fFieldIndex.clear();
  for (size_t i = 0; i < fFields.size(); ++i) fFieldIndex.emplace(fFields[i], i);
  std::string header;
  Join(fFields, header);
  oLines.push_back(std::move(header));
}

void TBaseCSVDBExporter::DoGenerateLine(const TDBAccessPtr&, const IPlaylistItemPtr& iItem, std::string& oLine) {
  // The fixed columns stand first in fFields, in the order of CSVLibraryFixedColumns.
  // The values' vector stays from line to line, with the memory of its texts.
  std::vector<std::string>& line = fLineValues;
  line.resize(fFields.size());
  for (std::string& value : line) value.clear();
  size_t column = 0;
  const auto fixed = [&](const std::string& iValue) { line[column++].assign(iValue); };
  fixed(FormatID(iItem->GetDatabaseID()));
  fixed(iItem->GetExternalID());
  IFilePlaylistItemPtr file = iItem->AsFile();
  fixed(file ? file->GetFilename() : std::string());
  fixed(iItem->GetTitle());
  fixed(iItem->GetArtist());
  fixed(iItem->GetComment());
  fixed(iItem->GetEndType());
  fixed(ExportTime(iItem->GetDuration()));
  const bool playable = iItem->IsPlayable(), cueable = iItem->IsCueable();
  fixed(playable ? ExportTime(iItem->GetEffectivePlaybackDuration()) : std::string());
  for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t)
    fixed(cueable ? ExportTime(iItem->GetCuePosition(static_cast<TCuePositionType>(t))) : std::string());
  fixed(playable ? ExportNumber(iItem->GetAmplification()) : std::string());
  for (TLevelType t : {ltPeak, ltTruePeak, ltLoudness}) {
    const double level = file ? file->GetLevel(t) : -1000;
    fixed(level == -1000 ? std::string() : ExportNumber(level));
  }
  // An attribute does not replace a fixed column, nor an earlier attribute of its name.
  const size_t fixedCount = column;
  std::vector<bool>& taken = fTakenColumns;
  taken.assign(fFields.size() - fixedCount, false);
  IStringsPtr attributes = iItem->GetAttributes();
  for (int a = 0; a < attributes->GetCount(); ++a) {
    auto it = fFieldIndex.find(attributes->GetName(a));
    if (it == fFieldIndex.end() || it->second < fixedCount || taken[it->second - fixedCount]) continue;
    taken[it->second - fixedCount] = true;
    line[it->second].assign(attributes->GetValueFromIndex(a));
  }
  if (fCSVFilterNewline)
    for (std::string& value : line)
      if (value.find_first_of("\r\n") != std::string::npos) value = ReplaceAll(ReplaceAll(value, "\r", " "), "\n", "");
  Join(line, oLine);
}

std::string TCSVZeroPadDBExporter::FormatID(const std::string& iDatabaseID) {
  int32_t value = 0;
  if (!TryStrToInt32(iDatabaseID, value)) value = 0;
  return IntToStrZeroPadded(8, value);
}

}  // namespace skarvel

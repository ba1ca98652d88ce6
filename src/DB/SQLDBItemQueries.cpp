// The item list of the request language: the filters that select items,
// the search language, and the answer with usage dates, folders and
// restrictions; the lists of artists, titles and attributes.
#include "DB/SQLDBItemQueries.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

#include "Classes/core/Enums.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBItemStorage.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/StandardAttributes.h"
#include "Sql/SQLRowCells.h"

namespace skarvel {


namespace {

const char* const cLike = "{IIF (PG, ILIKE, LIKE)}";

using TDBBinder = std::function<void(const ISQLPreparedStatementPtr&)>;

// The numbers the statement selects, each once.
std::vector<int> SelectNumbers(TDBRequestContext& iContext, const std::string& iSelect,
                               const TDBBinder& iBind = nullptr) {
  auto statement = iContext.Prepare(iSelect);
  if (iBind) iBind(statement);
  return ReadDBNumbers(statement);
}

// Every folder below the given one, at any depth; a circular tree ends.
std::vector<int> FolderTreeItems(TDBRequestContext& iContext, int iFolder) {
  std::multimap<int, int> children;
  auto rows = iContext.Prepare("SELECT idx, parent FROM folders")->ExecuteQueryPrepared();
  while (rows->Next())
    if (!rows->IsNull(2)) children.emplace(static_cast<int>(rows->GetInt(2)), static_cast<int>(rows->GetInt(1)));
  std::set<int> marked{iFolder};
  std::vector<int> pending{iFolder};
  while (!pending.empty()) {
    int folder = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(folder);
    for (auto it = first; it != last; ++it)
      if (marked.insert(it->second).second) pending.push_back(it->second);
  }
  std::vector<int> items;
  std::set<int> seen;
  for (const auto& list : DBNumberLists(std::vector<int>(marked.begin(), marked.end())))
    for (int item : SelectNumbers(iContext, "SELECT item FROM item_folders WHERE folder IN (" + list + ")"))
      if (seen.insert(item).second) items.push_back(item);
  return items;
}

std::vector<int> NumberList(const std::string& iList) {
  std::vector<int> numbers;
  std::set<int> seen;
  size_t start = 0;
  while (start <= iList.size()) {
    size_t end = iList.find(',', start);
    if (end == std::string::npos) end = iList.size();
    int32_t number = 0;
    if (TryStrToInt32(iList.substr(start, end - start), number) && seen.insert(number).second)
      numbers.push_back(number);
    start = end + 1;
  }
  return numbers;
}

struct TDurationTerm {
  std::string Comparison;
  double Seconds = 0;
  double Tolerance = 1;
};

bool ParseDurationTerm(const std::string& iTerm, TDurationTerm& oTerm) {
  static const std::regex cDuration("^((>|<)?=?)?\\s*(\\d[0123456789:]*)(\\+(\\d+))?");
  std::smatch match;
  if (!std::regex_search(iTerm, match, cDuration)) return false;
  oTerm.Comparison = match[1].str();
  oTerm.Seconds = StrToDuration(match[3].str());
  if (match[5].matched) oTerm.Tolerance = std::stod(match[5].str());
  return oTerm.Seconds > 0;
}

// The longest run of a LIKE pattern without wildcards, when it is long
// enough (three characters) for SQLite's full-text tables to find it; as an
// FTS5 phrase. Any value the pattern matches holds that run, in a letter
// case the tables fold alike, so they give every match and some more.
std::string ItemSearchPhrase(const std::string& iTerm) {
  std::string best, run;
  size_t bestLength = 0, runLength = 0;
  auto endRun = [&] {
    if (runLength > bestLength) best = run, bestLength = runLength;
    run.clear();
    runLength = 0;
  };
  for (char c : iTerm) {
    if (c == '%' || c == '_') {
      endRun();
      continue;
    }
    run += c;
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++runLength;  // characters, not bytes
  }
  endRun();
  return bestLength >= 3 ? "\"" + ReplaceAll(best, "\"", "\"\"") + "\"" : std::string();
}

// The first rows of the select, all when iLimit is 0.
std::string LimitedSelect(const std::string& iSelect, int iLimit) {
  if (iLimit <= 0) return iSelect;
  std::string limit = std::to_string(iLimit);
  return "SELECT {if MSSQL}TOP " + limit + "{fi} l.* FROM (" + iSelect + ") l {iif (MSSQL,,LIMIT " + limit + ")}";
}

// One word of the search (or the whole text): the conditions on an item's
// row and on its attribute rows, any of which lets the item match.
struct TSearchTerm {
  std::string TextCondition;        // over the text columns of "items i"; empty: none
  std::vector<std::string> Others;  // number and duration, over "items i"
  std::string AttributeCondition;   // over "item_attributes a"; empty: none
  // SQLite's full-text tables narrow the text and the attributes down when
  // the word has a run long enough for them (:p and :q).
  bool TextTable = false, AttributeTable = false;
  // Whether indices find the term rather than every row being read.
  bool Indexed = false;
  // Binds the parameters of the term that the statement's text holds.
  std::function<void(const ISQLPreparedStatementPtr&, const std::string& iSQL)> Bind;
  std::string Suffix;  // of the parameters' names

  bool Empty() const { return TextCondition.empty() && Others.empty() && AttributeCondition.empty(); }
  // The numbers of the items it matches (with duplicates when iAll). The
  // full-text tables lead, so that the first rows come without reading all.
  std::string Select(bool iAll) const {
    if (Empty()) return "SELECT i.idx FROM items i WHERE 1=0";
    std::vector<std::string> parts;
    const std::string items = DBItemSearchTable, attributes = DBAttributeSearchTable;
    if (!TextCondition.empty())
      parts.push_back(TextTable ? "SELECT i.idx FROM " + items + " JOIN items i ON i.idx=" + items + ".rowid WHERE " +
                                      items + " MATCH :p" + Suffix + " AND (" + TextCondition + ")"
                                : "SELECT i.idx FROM items i WHERE " + TextCondition);
    if (!Others.empty()) {
      std::string any;
      for (const auto& c : Others) any += (any.empty() ? "" : " OR ") + c;
      parts.push_back("SELECT i.idx FROM items i WHERE " + any);
    }
    if (!AttributeCondition.empty())
      parts.push_back(AttributeTable ? "SELECT a.item FROM " + attributes + " JOIN item_attributes a ON a.item=" +
                                           attributes + ".rowid WHERE " + attributes + " MATCH :q" + Suffix +
                                           " AND " + AttributeCondition
                                     : "SELECT a.item FROM item_attributes a WHERE " + AttributeCondition);
    std::string select;
    for (const auto& part : parts) select += (select.empty() ? "" : (iAll ? " UNION ALL " : " UNION ")) + part;
    return select;
  }
  // Whether the item "i" matches, checked on its own rows.
  std::string Check() const {
    if (Empty()) return "1=0";
    std::string any = TextCondition;
    for (const auto& c : Others) any += (any.empty() ? "" : " OR ") + c;
    if (!AttributeCondition.empty())
      any += (any.empty() ? "" : " OR ") +
             std::string("EXISTS (SELECT 1 FROM item_attributes a WHERE a.item=i.idx AND ") + AttributeCondition + ")";
    return "(" + any + ")";
  }
};

// Longest run of a LIKE pattern without wildcards, in characters.
size_t LongestLiteralRun(const std::string& iTerm) {
  size_t best = 0, run = 0;
  for (char c : iTerm) {
    if (c == '%' || c == '_') {
      run = 0;
      continue;
    }
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) best = std::max(best, ++run);
  }
  return best;
}

TSearchTerm SearchTerm(TDBRequestContext& iContext, TDatabaseSearchFields iFields, const std::string& iTerm,
                       size_t iNumber, bool iFullTextTables) {
  TSearchTerm term;
  const std::string n = std::to_string(iNumber);
  const std::string pattern = iFields.Contains(dbsfFullText) ? "%" + iTerm + "%" : iTerm + "%";
  // Without the tables, or for a term too short for them, every row is read.
  const std::string phrase = iFullTextTables ? ItemSearchPhrase(iTerm) : std::string();
  const TDBSQLServerType type = iContext.Backend.GetServerType();
  const std::pair<TDatabaseSearchField, const char*> textFields[] = {{dbsfArtist, "artist"},
                                                                     {dbsfTitle, "title"},
                                                                     {dbsfComment, "comment"},
                                                                     {dbsfExternalID, "externalid"},
                                                                     {dbsfEndType, "endtype"}};
  term.Suffix = n;
  std::string textColumns;
  for (auto [field, column] : textFields)
    if (iFields.Contains(field)) {
      term.TextCondition +=
          (term.TextCondition.empty() ? "" : " OR ") + std::string("i.") + column + " " + cLike + " :t" + n;
      textColumns += (textColumns.empty() ? "" : " ") + std::string(column);
    }
  term.TextTable = !phrase.empty() && !term.TextCondition.empty();
  int32_t id = 0;
  const bool byID = iFields.Contains(dbsfID) && TryStrToInt32(iTerm, id);
  TDurationTerm duration;
  const bool byDuration = iFields.Contains(dbsfDuration) && ParseDurationTerm(iTerm, duration);
  if (byID) term.Others.push_back("i.idx=:i" + n);
  if (byDuration)
    // The comparison is one of four texts the expression allows.
    term.Others.push_back(duration.Comparison.empty() || duration.Comparison == "="
                              ? "(i.duration >= :d" + n + " AND i.duration < :e" + n + ")"
                              : "i.duration " + duration.Comparison + " :d" + n);
  IStringsPtr names;
  std::string attribute;
  if (iFields.Contains(dbsfAllAttributes)) {
    attribute = std::string("a.value ") + cLike + " :t" + n;
  } else if (iFields.Contains(dbsfStandardAttributes)) {
    auto standard = iContext.Backend.GetInstance().GetStandardAttributes();
    names = standard ? standard->GetNames() : nullptr;
    if (names && names->GetCount() > 0) {
      std::string any;
      for (int i = 0; i < names->GetCount(); ++i)
        any += (i ? " OR " : "") + std::string("a.name=:n") + n + "_" + std::to_string(i);
      attribute = std::string("a.value ") + cLike + " :t" + n + " AND (" + any + ")";
    }
  }
  term.AttributeCondition = attribute;
  term.AttributeTable = !phrase.empty() && !attribute.empty();
  // Numbers and durations have indices of their own; text needs the tables
  // or trigrams, and a run they can find.
  term.Indexed = (term.TextCondition.empty() && attribute.empty()) ||
                 ((iFullTextTables || type == stPG || type == stOldPG) && LongestLiteralRun(iTerm) >= 3);
  term.Bind = [=](const ISQLPreparedStatementPtr& st, const std::string& sql) {
    auto uses = [&](const std::string& iName) {
      size_t at = sql.find(":" + iName);
      while (at != std::string::npos) {
        size_t after = at + 1 + iName.size();
        if (after >= sql.size() || !(std::isalnum(static_cast<unsigned char>(sql[after])) || sql[after] == '_'))
          return true;
        at = sql.find(":" + iName, after);
      }
      return false;
    };
    if (uses("t" + n)) st->SetStringByName("t" + n, pattern);
    if (uses("p" + n)) st->SetStringByName("p" + n, "{" + textColumns + "} : " + phrase);
    if (uses("q" + n)) st->SetStringByName("q" + n, phrase);
    if (uses("i" + n)) st->SetIntByName("i" + n, id);
    if (uses("d" + n)) st->SetFloatByName("d" + n, duration.Seconds);
    if (uses("e" + n)) st->SetFloatByName("e" + n, duration.Seconds + duration.Tolerance);
    if (names)
      for (int i = 0; i < names->GetCount(); ++i)
        if (uses("n" + n + "_" + std::to_string(i)))
          st->SetStringByName("n" + n + "_" + std::to_string(i), names->GetItem(i));
  };
  return term;
}

// The items that match every word: the word an index finds with the fewest
// items selects them, the others are checked on each of those. Filling a set
// with each word's matches made common words slow.
std::vector<int> Search(TDBRequestContext& iContext, int iLimit) {
  std::string fieldsText = iContext.Param("fields");
  TDatabaseSearchFields fields = fieldsText.empty()
                                     ? TEnumSet<TDatabaseSearchFields>::AllValues() - TDatabaseSearchFields{dbsfEndType}
                                     : TEnumSet<TDatabaseSearchFields>::FromString(fieldsText, {});
  std::string text = iContext.Param("search");
  std::vector<std::string> words;
  if (fields.Contains(dbsfAdvanced)) {
    static const std::regex cSpace("\\s+");
    for (std::sregex_token_iterator it(text.begin(), text.end(), cSpace, -1), end; it != end; ++it)
      if (it->length() > 0) words.push_back(*it);
  } else if (!text.empty()) {
    words.push_back(text);
  }
  if (words.empty()) return {};
  const bool fullTextTables =
      iContext.Backend.GetServerType() == stSQLite && HasDBSearchIndices(iContext.Backend.GetConnection());
  if (fullTextTables) UpdateDBSearchIndices(iContext.Backend.GetConnection());
  std::vector<TSearchTerm> terms;
  for (size_t i = 0; i < words.size(); ++i) terms.push_back(SearchTerm(iContext, fields, words[i], i, fullTextTables));
  auto select = [&](const std::string& iSQL, const std::vector<const TSearchTerm*>& iTerms) {
    auto statement = iContext.Prepare(iSQL);
    for (const auto* t : iTerms) t->Bind(statement, iSQL);
    return ReadDBNumbers(statement);
  };

  size_t selecting = 0;
  if (std::count_if(terms.begin(), terms.end(), [](const TSearchTerm& t) { return t.Indexed; }) > 1) {
    // How many items each word finds, up to a bound: reading the first rows
    // of a common word is quick, an index finds the few of a rare one.
    const int cBound = 1000;
    int fewest = cBound + 1;
    for (size_t i = 0; i < terms.size(); ++i) {
      if (!terms[i].Indexed) continue;
      auto rows = select(LimitedSelect(terms[i].Select(true), cBound), {&terms[i]});
      if (static_cast<int>(rows.size()) < fewest) fewest = static_cast<int>(rows.size()), selecting = i;
    }
    if (fewest == 0) return {};  // a word that finds nothing
  } else {
    for (size_t i = 0; i < terms.size(); ++i)
      if (terms[i].Indexed) {
        selecting = i;
        break;
      }
  }
  std::string matching = "SELECT i.idx FROM items i WHERE i.idx IN (" + terms[selecting].Select(false) + ")";
  std::vector<const TSearchTerm*> all;
  for (size_t i = 0; i < terms.size(); ++i) {
    all.push_back(&terms[i]);
    if (i != selecting) matching += " AND " + terms[i].Check();
  }
  return select(LimitedSelect(matching, iLimit), all);
}

// LIKE patterns match the name literally: "%", "_" (and "[" on SQL Server)
// of a path are no wildcards.
std::string LikeLiteral(const std::string& iText) {
  std::string result;
  for (char c : iText) {
    if (c == '!' || c == '%' || c == '_' || c == '[') result += '!';
    result += c;
  }
  return result;
}

IPersistentStoragePtr FindByFileReference(TDBRequestContext& iContext, const std::string& iReference) {
  static const std::regex cReference("^/storages/(\\d+)/files/(.*)$");
  std::smatch match;
  if (!std::regex_match(iReference, match, cReference)) throw EInvalidRequest("Invalid filename: " + iReference);
  std::string p1 = match[2].str(), p2 = ReplaceAll(p1, "/", "\\");
  std::string condition;
  switch (iContext.Backend.GetServerType()) {
    case stPG:
    case stOldPG:
      condition = "(filename ILIKE :filename ESCAPE '!' OR filename ILIKE :filename2 ESCAPE '!')";
      break;
    case stMySQL:
    case stOldMySQL:
      condition = "(LOWER(filename)=LOWER(:filename) OR LOWER(filename)=LOWER(:filename2))";
      break;
    default:
      condition = "(filename LIKE :filename ESCAPE '!' OR filename LIKE :filename2 ESCAPE '!')";
  }
  bool mySQL = condition.starts_with("(LOWER");
  auto query = iContext.Prepare("SELECT idx FROM items WHERE storage=:storage AND " + condition);
  query->SetIntByName("storage", TDBRequestContext::StrictInt(match[1].str()));
  query->SetStringByName("filename", mySQL ? p1 : LikeLiteral(p1));
  query->SetStringByName("filename2", mySQL ? p2 : LikeLiteral(p2));
  auto rows = query->ExecuteQueryPrepared();
  if (!rows->First()) return CreatePersistentNull();
  return LoadItem(iContext, std::to_string(rows->GetInt(1)))->Save(0);
}

// Names with the latest hour they were planned in before the time; then the
// names of the configured alternative attribute, split at ";" and line ends.
IPersistentStoragePtr NameList(TDBRequestContext& iContext, const char* iColumn, const char* iConfigName,
                               TDateTime iTime) {
  auto answer = CreatePersistentArray();
  auto add = [&](const std::string& iName, const ISQLResultSetPtr& iRows) {
    answer->AddObject()
        ->SetString("Name", iName)
        ->SetString("LastUse", iRows->IsNull(2) ? "" : DBDateTimeText(iRows->GetTimestamp(2)));
  };
  auto own = iContext.Prepare(std::string("SELECT DISTINCT i.") + iColumn +
                              ", MAX(p.slot) FROM items i LEFT JOIN playlist p ON p.station=:station AND "
                              "p.item=i.idx AND p.slot<:slot GROUP BY i." +
                              iColumn + " ORDER BY i." + iColumn);
  own->SetIntByName("station", iContext.StationNumber);
  own->SetTimestampByName("slot", iTime);
  auto rows = own->ExecuteQueryPrepared();
  while (rows->Next()) add(rows->GetString(1), rows);
  auto alternative = iContext.Prepare(
      "SELECT DISTINCT ia.value, MAX(p.slot) FROM item_attributes ia JOIN config c ON c.name=:config AND "
      "c.value=ia.name LEFT JOIN playlist p ON p.station=:station AND p.item=ia.item AND p.slot<:slot GROUP BY "
      "ia.value ORDER BY ia.value");
  alternative->SetStringByName("config", iConfigName);
  alternative->SetIntByName("station", iContext.StationNumber);
  alternative->SetTimestampByName("slot", iTime);
  rows = alternative->ExecuteQueryPrepared();
  while (rows->Next()) {
    std::string value = ReplaceAll(rows->GetString(1), "\r\n", ";");
    size_t start = 0;
    while (start <= value.size()) {
      size_t end = value.find(';', start);
      if (end == std::string::npos) end = value.size();
      std::string part = Trim(value.substr(start, end - start));
      if (!part.empty()) add(part, rows);
      start = end + 1;
    }
  }
  return answer;
}

// A page of the library's artists, in the database's order of names: at
// most iCount names after iAfter (the last of the previous page). The first
// page begins with an empty name when an item has none.
IPersistentStoragePtr ArtistPage(TDBRequestContext& iContext, bool iFirst, const std::string& iAfter, int iCount) {
  auto answer = CreatePersistentArray();
  if (iFirst &&
      iContext.Prepare(LimitedSelect("SELECT idx FROM items WHERE artist IS NULL OR artist=''", 1))
          ->ExecuteQueryPrepared()
          ->First())
    answer->AddObject()->SetString("Name", "");
  const std::string count = std::to_string(iCount);
  auto page = iContext.Prepare("SELECT DISTINCT {if MSSQL}TOP " + count +
                               " {fi}artist FROM items WHERE artist > :after ORDER BY artist {iif (MSSQL,,LIMIT " +
                               count + ")}");
  page->SetStringByName("after", iAfter);
  auto rows = page->ExecuteQueryPrepared();
  while (rows->Next()) answer->AddObject()->SetString("Name", rows->GetString(1));
  return answer;
}

IPersistentStoragePtr TextList(const ISQLPreparedStatementPtr& iQuery) {
  auto answer = CreatePersistentArray();
  auto rows = iQuery->ExecuteQueryPrepared();
  while (rows->Next()) answer->AddString(rows->GetString(1));
  return answer;
}

// The numbers of iItems in the order of the item list: by the column that
// "order" names (title when none; "desc" reverses it), then by title, then
// by number; texts without regard to letter case. Besides the item's own
// columns "order" names a measured level ("peak", "truepeak", "loudness"),
// a cue position ("cue:" and its type, "cue:CueIn") or an attribute
// ("attribute:" and its name); an item without one sorts first. With
// iEveryItem the whole library is listed and iItems is not looked at. What a
// list that shows a large selection page by page reads first: only the
// sort column and the title are read, never the items themselves.
IPersistentStoragePtr ItemKeysInListOrder(TDBRequestContext& iContext, const std::vector<int>& iItems,
                                          bool iEveryItem) {
  enum TKind { kText, kNumber, kDate, kNatural };
  static const std::map<std::string, std::pair<const char*, TKind>> cColumns = {
      {"id", {"idx", kNumber}},          {"externalid", {"externalid", kText}}, {"title", {"title", kText}},
      {"artist", {"artist", kText}},     {"type", {"type", kText}},             {"duration", {"duration", kNumber}},
      {"filename", {"filename", kText}}, {"created", {"created", kDate}},       {"updated", {"updated", kDate}},
      {"comment", {"comment", kText}},   {"endtype", {"endtype", kText}},       {"amplification", {"amplification", kNumber}},
      {"peak", {"level_peak", kNumber}}, {"truepeak", {"level_truepeak", kNumber}},
      {"loudness", {"level_loudness", kNumber}}};
  const std::string requested = iContext.Param("order");
  const std::string order = LowerCaseASCII(requested);
  // The statement's column and join; names come from the table above or
  // the enumeration, a cue type and an attribute name are bound, never
  // written into the statement.
  std::string column, join;
  TKind kind = kText;
  TDBBinder bind;
  if (order.starts_with("cue:")) {
    TCuePositionType type;
    if (!TEnum<TCuePositionType>::TryFromKey(requested.substr(4), type))
      throw EInvalidRequest("Unknown sort column: " + requested);
    column = "m.value";
    join = " LEFT JOIN item_cuemarkers m ON m.item=i.idx AND m.type=:sorttype";
    kind = kNumber;
    bind = [key = TEnum<TCuePositionType>::ToKey(type)](const ISQLPreparedStatementPtr& s) {
      s->SetStringByName("sorttype", key);
    };
  } else if (order.starts_with("attribute:")) {
    // Attribute values are texts that often hold numbers ("88" before "120").
    column = "a.value";
    kind = kNatural;
    join = " LEFT JOIN item_attributes a ON a.item=i.idx AND a.name=:sortname";
    bind = [name = requested.substr(10)](const ISQLPreparedStatementPtr& s) { s->SetStringByName("sortname", name); };
  } else {
    auto found = cColumns.find(order.empty() ? "title" : order);
    if (found == cColumns.end()) throw EInvalidRequest("Unknown sort column: " + order);
    column = std::string("i.") + found->second.first;
    kind = found->second.second;
  }
  // The texts of the keys lie one after the other in one buffer, lowered
  // as they are read: no text of its own per item. Their first bytes, in
  // two numbers that compare as the bytes do, settle most comparisons.
  struct TText {
    uint64_t Head[2];
    uint32_t Offset, Size;
  };
  // Sort is what the list is sorted by: a text (the title in title order),
  // or a number in Sort.Head[0] in a form that compares as the number does.
  // In other orders the title, which settles ties, is titles[Title]. Small,
  // as a whole library's keys are made and moved.
  struct TKey {
    TText Sort;
    uint32_t Title;
    int Item;
  };
  auto numberKey = [](double iNumber) {
    // The sign bit set for positives, every bit flipped for negatives.
    const auto bits = std::bit_cast<uint64_t>(iNumber + 0.0);  // -0 as 0
    return TText{{bits >> 63 ? ~bits : bits | (uint64_t{1} << 63), 0}, 0, 0};
  };
  std::string texts;
  std::vector<TText> titles;
  auto bigEndian = [](const unsigned char* iBytes) {
    uint64_t value;
    std::memcpy(&value, iBytes, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
    return value;
  };
  auto lowered = [&](std::string_view iText) {
    TText text{{0, 0}, static_cast<uint32_t>(texts.size()), 0};
    texts.append(iText);
    bool ascii = true;
    for (auto at = texts.begin() + text.Offset; at != texts.end(); ++at) {
      const auto c = static_cast<unsigned char>(*at);
      if (c >= 0x80) {
        ascii = false;
        break;
      }
      if (static_cast<unsigned>(c - 'A') < 26) *at = static_cast<char>(c - 'A' + 'a');
    }
    if (!ascii) {
      // Beyond ASCII letters lower by their code points.
      texts.resize(text.Offset);
      texts += LowerCaseUTF8(std::string(iText));
    }
    text.Size = static_cast<uint32_t>(texts.size() - text.Offset);
    unsigned char head[16] = {};
    std::memcpy(head, texts.data() + text.Offset, std::min<size_t>(16, text.Size));
    text.Head[0] = bigEndian(head);
    text.Head[1] = bigEndian(head + 8);
    return text;
  };
  // Texts in natural order are compared whole, kept apart; the first is
  // the empty text of an item without one.
  std::vector<std::string> naturals(1);
  auto natural = [&](std::string iText) {
    naturals.push_back(std::move(iText));
    return TText{{0, 0}, static_cast<uint32_t>(naturals.size() - 1), 0};
  };
  auto view = [&](const TText& iText) { return std::string_view(texts).substr(iText.Offset, iText.Size); };
  // Negative, zero or positive as the lowered texts sort.
  auto compare = [&](const TText& a, const TText& b) -> int {
    for (int i = 0; i < 2; ++i)
      if (a.Head[i] != b.Head[i]) return a.Head[i] < b.Head[i] ? -1 : 1;
    if (a.Size <= 16 && b.Size <= 16) return a.Size == b.Size ? 0 : a.Size < b.Size ? -1 : 1;
    const int order = view(a).compare(view(b));
    return order < 0 ? -1 : order > 0 ? 1 : 0;
  };
  // In title order the sort text is the title itself, lowered once.
  const bool byTitle = column == "i.title";
  const bool descending = iContext.HasWord("desc");
  auto before = [&](const TKey& a, const TKey& b) {
    int order = 0;
    if (kind == kNatural)
      // A value, even an empty one, after none (Head[0] 1 and 0).
      order = a.Sort.Head[0] != b.Sort.Head[0] ? (a.Sort.Head[0] < b.Sort.Head[0] ? -1 : 1)
                                               : CompareTextNatural(naturals[a.Sort.Offset], naturals[b.Sort.Offset]);
    else if (byTitle || kind == kText)
      order = compare(a.Sort, b.Sort);
    else if (a.Sort.Head[0] != b.Sort.Head[0])
      order = a.Sort.Head[0] < b.Sort.Head[0] ? -1 : 1;
    if (order != 0) return descending ? order > 0 : order < 0;
    if (!byTitle)
      if (const int title = compare(titles[a.Title], titles[b.Title]); title != 0) return title < 0;
    return a.Item < b.Item;
  };
  // The selection sorted, to find an item's place in it; a joined table may
  // name an item twice, only its first row counts.
  std::vector<int> selected(iItems);
  std::sort(selected.begin(), selected.end());
  std::vector<char> taken(selected.size(), 0);
  std::unordered_set<int> listed;  // of the whole library, when a join may repeat an item
  std::vector<TKey> keys;
  // Rows that come in list order (SQLite reads the titles from their
  // index) need no sort.
  bool inOrder = true;
  auto read = [&](const std::string& iWhere) {
    auto statement = iContext.Prepare("SELECT i.idx, i.title" + (byTitle ? std::string() : ", " + column) +
                                      " FROM items i" + join + iWhere);
    if (bind) bind(statement);
    // Read forward: a library's rows are never all held at once, and their
    // cells are read where the driver holds them.
    auto rows = statement->ExecuteQueryForward();
    const ISQLRowCells& cells = SQLRowCells(rows);
    while (rows->Next()) {
      const int item = static_cast<int>(cells.CellInt(1));
      if (iEveryItem) {
        if (!join.empty() && !listed.insert(item).second) continue;
      } else {
        auto at = std::lower_bound(selected.begin(), selected.end(), item);
        if (at == selected.end() || *at != item) continue;
        char& done = taken[static_cast<size_t>(at - selected.begin())];
        if (done) continue;
        done = 1;
      }
      TKey key{lowered(cells.CellText(2)), 0, item};
      if (!byTitle) {
        key.Title = static_cast<uint32_t>(titles.size());
        titles.push_back(key.Sort);
        if (rows->IsNull(3)) {
          // Nothing sorts first: the empty text, the first natural text, the least number.
          key.Sort = kind == kText || kind == kNatural ? TText{} : numberKey(-1e300);
        } else if (kind == kText) {
          key.Sort = lowered(cells.CellText(3));
        } else if (kind == kNatural) {
          key.Sort = natural(std::string(cells.CellText(3)));
          key.Sort.Head[0] = 1;
        } else {
          key.Sort = numberKey(kind == kDate ? rows->GetTimestamp(3) : rows->GetFloat(3));
        }
      }
      if (inOrder && !keys.empty() && before(key, keys.back())) inOrder = false;
      keys.push_back(key);
    }
  };
  // A selection of much of the library is read in one pass over the items:
  // a thousand numbers a request made a hundred requests of 100,000 items,
  // each parsed and planned anew.
  bool whole = iEveryItem;
  size_t expected = iItems.size();
  if (iEveryItem || iItems.size() > 1000) {
    auto count = iContext.Prepare("SELECT COUNT(*) FROM items")->ExecuteQueryPrepared();
    const int64_t library = count->First() ? count->GetInt(1) : 0;
    whole = whole || static_cast<int64_t>(iItems.size()) * 4 >= library;
    if (iEveryItem) expected = static_cast<size_t>(std::max<int64_t>(library, 0));
  }
  // Made once at their size: a large list that grows as it is read pays
  // for copies and for fresh memory at each step. Texts reserved beyond
  // their need cost nothing until written.
  keys.reserve(expected);
  if (!byTitle) titles.reserve(expected);
  texts.reserve(expected * (byTitle ? 32 : 64));
  if (whole)
    read("");
  else
    for (const auto& list : DBNumberLists(iItems)) read(" WHERE i.idx IN (" + list + ")");
  if (!inOrder) std::sort(keys.begin(), keys.end(), before);
  // "packed": the numbers as one text, separated by commas; a list of a
  // whole library is then one value to make and read instead of one each.
  if (iContext.HasWord("packed")) {
    std::string packed(keys.size() * 12, '\0');
    char* at = packed.data();
    for (const auto& key : keys) {
      if (at != packed.data()) *at++ = ',';
      at = std::to_chars(at, packed.data() + packed.size(), key.Item).ptr;
    }
    packed.resize(static_cast<size_t>(at - packed.data()));
    return CreatePersistentString(packed);
  }
  auto answer = CreatePersistentArray();
  for (const auto& key : keys) answer->AddNumber(key.Item);
  return answer;
}

}  // namespace

IPersistentArrayPtr ServeItemList(TDBRequestContext& iContext, const std::vector<int>& iItems, TDateTime iTime,
                                  bool iIcons, bool iSorted) {
  TDBItemDict items = LoadItemDict(iContext, iItems, iIcons);
  std::vector<int> loaded;
  for (const auto& [id, entry] : items) loaded.push_back(id);
  // The station's use of the items, their folders and their restrictions
  // in one statement per list of numbers, told apart by the first column:
  // 0 the use (last and next slot, last played), 1 a folder (number and
  // name, in the order of the names), 2 the restrictions (not before, not
  // after, hours). The first part's columns give the types, so the others
  // fill with values of the same types where they have none.
  enum TUseRow { urUse, urFolder, urRestrictions };
  for (const auto& list : DBNumberLists(loaded)) {
    auto statement = iContext.Prepare(
        "SELECT 0, idx, (SELECT MAX(slot) FROM playlist WHERE station=:station AND item=t.idx AND slot < :slot), "
        "(SELECT MIN(slot) FROM playlist WHERE station=:station AND item=t.idx AND slot >= :slot), "
        "(SELECT MAX(starttime) FROM playlistlog WHERE station=:station AND item=t.idx AND starttime <= :slot), "
        "0, '', '' FROM items t WHERE idx IN (" + list + ") "
        "UNION ALL SELECT 2, item, not_before, not_after, NULL, 0, '', hours FROM item_restrictions "
        "WHERE station=:station AND item IN (" + list + ") "
        "UNION ALL SELECT 1, i_f.item, NULL, NULL, NULL, f.idx, f.name, '' FROM folders f "
        "JOIN item_folders i_f ON i_f.folder=f.idx WHERE i_f.item IN (" + list + ") "
        "ORDER BY 1, 2, 7");
    statement->SetIntByName("station", iContext.StationNumber);
    statement->SetTimestampByName("slot", iTime);
    auto rows = statement->ExecuteQueryPrepared();
    auto entry = items.end();
    while (rows->Next()) {
      const int item = static_cast<int>(rows->GetInt(2));
      if (entry == items.end() || entry->first != item) entry = items.find(item);
      if (entry == items.end()) continue;
      const IPersistentObjectPtr& object = entry->second.Obj;
      switch (static_cast<TUseRow>(rows->GetInt(1))) {
        case urUse: {
          const char* const names[] = {"LastUse", "NextUse", "LastPlayed"};
          for (int c = 0; c < 3; ++c)
            if (!rows->IsNull(3 + c)) object->SetString(names[c], DBDateTimeText(rows->GetTimestamp(3 + c)));
          break;
        }
        case urFolder:
          object->FindOrCreateArray("Folders")
              ->AddObject()
              ->SetString("ID", DBIDText(rows, 6))
              ->SetString("Name", rows->GetString(7));
          break;
        case urRestrictions: {
          auto r = object->FindOrCreateObject("Restrictions");
          r->SetString("Hours", rows->GetString(8));
          if (!rows->IsNull(3)) r->SetString("NotBefore", DBDateTimeText(rows->GetTimestamp(3)));
          if (!rows->IsNull(4)) r->SetString("NotAfter", DBDateTimeText(rows->GetTimestamp(4)));
          break;
        }
      }
    }
  }

  std::vector<TDBItemEntry*> order;
  for (auto& [id, entry] : items) order.push_back(&entry);
  if (iSorted)
    std::stable_sort(order.begin(), order.end(), [](TDBItemEntry* a, TDBItemEntry* b) {
      std::string artistA = a->Item->GetArtist(), artistB = b->Item->GetArtist();
      if (artistA != artistB) return artistA < artistB;
      return a->Item->GetTitle() < b->Item->GetTitle();
    });
  auto answer = CreatePersistentArray();
  for (auto* entry : order) answer->Add(entry->Obj);
  return answer;
}

IPersistentStoragePtr ServeItemsRequest(TDBRequestContext& c) {
  std::string id = c.Param("id");
  TDateTime time = 0;
  if (!TryISO8601ToDateTime(c.Param("time"), time)) time = c.RequestTime();
  bool icons = c.Param("icons") == "true";
  bool sorted = c.Param("sorted") != "false";
  int32_t limit = 0;
  if (!TryStrToInt32(c.Param("limit"), limit)) limit = 0;
  auto present = [&](const std::string& iName) {
    if (!c.Request.Parameters) return false;
    for (int i = 0; i < c.Request.Parameters->GetCount(); ++i) {
      std::string line = c.Request.Parameters->GetItem(i);
      size_t eq = line.find('=');
      if (eq != std::string::npos && SameTextASCII(line.substr(0, eq), iName)) return true;
    }
    return false;
  };

  std::string folder = c.Param("folder"), attribute = c.Param("attribute"), type = c.Param("type");
  std::string withCampaign = c.Param("withcampaign");
  // With a limit and no single item asked for, only the first rows are read.
  // The filters on one name or one folder, and on items, select each item
  // once by the tables' keys: no DISTINCT, which read every match first.
  const int rowLimit = id.empty() ? std::max(limit, 0) : 0;
  auto select = [&](const std::string& iSelect, const TDBBinder& iBind = nullptr) {
    return SelectNumbers(c, LimitedSelect(iSelect, rowLimit), iBind);
  };
  auto bindText = [](const char* iName, const std::string& iValue) {
    return [=](const ISQLPreparedStatementPtr& s) { s->SetStringByName(iName, iValue); };
  };
  std::vector<int> items;
  bool searched = false;
  if (folder == "unsorted") {
    items = select("SELECT idx FROM items i WHERE NOT EXISTS (SELECT 1 FROM item_folders WHERE item=i.idx)");
  } else if (!folder.empty() && c.Param("recursive") == "true") {
    items = FolderTreeItems(c, TDBRequestContext::StrictInt(folder));
  } else if (!folder.empty()) {
    int number = TDBRequestContext::StrictInt(folder);
    items = select("SELECT item FROM item_folders WHERE folder=:folder",
                   [&](const ISQLPreparedStatementPtr& s) { s->SetIntByName("folder", number); });
  } else if (present("artist")) {
    items = select("SELECT idx FROM items WHERE artist=:artist", bindText("artist", c.Param("artist")));
  } else if (!attribute.empty() && !c.Param("value").empty()) {
    items = select("SELECT item FROM item_attributes WHERE name=:name AND value=:value",
                   [&](const ISQLPreparedStatementPtr& s) {
                     s->SetStringByName("name", attribute);
                     s->SetStringByName("value", c.Param("value"));
                   });
  } else if (!attribute.empty() && !c.Param("prefix").empty()) {
    // The prefix is literal text: its "%" and "_" are no wildcards.
    items = select("SELECT item FROM item_attributes WHERE name=:name AND value LIKE :value ESCAPE '!'",
                   [&](const ISQLPreparedStatementPtr& s) {
                     s->SetStringByName("name", attribute);
                     s->SetStringByName("value", LikeLiteral(c.Param("prefix")) + "%");
                   });
  } else if (!attribute.empty()) {
    items = select("SELECT item FROM item_attributes WHERE name=:name", bindText("name", attribute));
  } else if (!c.Param("storage").empty()) {
    int storage = TDBRequestContext::StrictInt(c.Param("storage"));
    items = select("SELECT idx FROM items WHERE storage=:storage",
                   [&](const ISQLPreparedStatementPtr& s) { s->SetIntByName("storage", storage); });
  } else if (present("externalid")) {
    items = select("SELECT idx FROM items WHERE externalid=:externalid",
                   bindText("externalid", c.Param("externalid")));
  } else if (!type.empty()) {
    TPlaylistItemType itemType = TEnum<TPlaylistItemType>::FromKey(type, pitUnknown);
    if (itemType == pitUnknown)
      items = select("SELECT idx FROM items WHERE type IS NULL");
    else
      items = select("SELECT idx FROM items WHERE type=:type",
                     bindText("type", TEnum<TPlaylistItemType>::ToKey(itemType)));
  } else if (!c.Param("class").empty()) {
    items = select("SELECT idx FROM items WHERE xmltype=:xmltype", bindText("xmltype", c.Param("class")));
  } else if (withCampaign == "all") {
    items = select("SELECT DISTINCT item FROM item_campaigns");
  } else if (withCampaign == "current") {
    items = select(
        "SELECT DISTINCT item FROM item_campaigns WHERE (not_before IS NULL OR not_before <= :now) AND "
        "(not_after IS NULL OR not_after > :now)",
        [&](const ISQLPreparedStatementPtr& s) { s->SetTimestampByName("now", c.RequestTime()); });
  } else if (present("ids")) {
    items = NumberList(c.Param("ids"));
  } else if (!c.Param("search").empty()) {
    items = Search(c, rowLimit);
    searched = true;
  } else if (!c.Param("filename").empty()) {
    return FindByFileReference(c, c.Param("filename"));
  } else if (c.HasWord("artists") && present("pagesize")) {
    int32_t pageSize = 0;
    if (!TryStrToInt32(c.Param("pagesize"), pageSize) || pageSize <= 0 || pageSize > 100000)
      throw EInvalidRequest("Invalid page size: " + c.Param("pagesize"));
    return ArtistPage(c, !present("after"), c.Param("after"), pageSize);
  } else if (c.HasWord("artists")) {
    return NameList(c, "artist", "AlternativeArtistsAttribute", time);
  } else if (c.HasWord("titles")) {
    return NameList(c, "title", "AlternativeTitlesAttribute", time);
  } else if (c.HasWord("attributes")) {
    return TextList(c.Prepare("SELECT DISTINCT name FROM item_attributes ORDER BY name {IF SQLite}COLLATE NOCASE{FI}"));
  } else if (c.HasWord("attributevalues")) {
    std::string prefix = c.Param("prefix");
    auto query = c.Prepare(
        prefix.empty()
            ? "SELECT DISTINCT value FROM item_attributes WHERE name=:name ORDER BY value"
            : "SELECT DISTINCT value FROM item_attributes WHERE name=:name AND value LIKE :value ESCAPE '!' ORDER BY "
              "value");
    query->SetStringByName("name", c.Param("name"));
    if (!prefix.empty()) query->SetStringByName("value", LikeLiteral(prefix) + "%");
    return TextList(query);
  } else if (c.HasWord("keys") && id.empty() && rowLimit == 0 && c.Param("search").empty()) {
    // The order of the whole library is read in one pass, without its numbers first.
    return ItemKeysInListOrder(c, {}, true);
  } else {
    items = select("SELECT idx FROM items");
  }
  // A search beside another selection searches within it (the list's
  // filter of what it shows).
  if (!searched && !c.Param("search").empty()) {
    std::vector<int> found = Search(c, 0);
    std::set<int> matching(found.begin(), found.end());
    std::erase_if(items, [&](int iItem) { return !matching.count(iItem); });
  }
  if (c.HasWord("keys") && id.empty()) return ItemKeysInListOrder(c, items, false);
  if (!id.empty()) {
    int32_t number = 0;
    if (!TryStrToInt32(id, number)) number = 0;
    bool found = std::find(items.begin(), items.end(), number) != items.end();
    items.assign(found ? 1 : 0, number);
  } else if (limit > 0 && items.size() > static_cast<size_t>(limit)) {
    items.resize(static_cast<size_t>(limit));
  }
  return ServeItemList(c, items, time, icons, sorted);
}

}  // namespace skarvel

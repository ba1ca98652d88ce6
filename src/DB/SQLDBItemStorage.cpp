/*
 * Moves playlist items between their objects and the database: most fields go to columns of items,
 * lists such as attributes, cues and container content to detail tables, and the rest to an XML
 * text. Writing binds the row first and then stores the details under its number; an update
 * deletes the old details in between. Loading first collects the requested items and the library
 * items nested in them, then reads rows, details and content, and only then puts the containers
 * together. The library import uses the same insert and update, building new items on several
 * threads but writing them on the calling one. No transaction is begun or ended here, so undoing a
 * half-done write is up to the caller.
 */
#include "DB/SQLDBItemStorage.h"

#include <algorithm>
#include <set>

#include "Classes/core/ParallelWork.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/CueableItem.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/FileNames.h"
#include "Playlist/Playlist.h"
#include "Playlist/StreamPlaylistItem.h"

namespace skarvel {
namespace {

// "/storages/<number>/files/<path>", the path without a line break; parsed
// by hand, as every stored item passes here.
bool SplitStorageReference(const std::string& iName, std::string& oStorage, std::string& oPath) {
  // For "/storages/12/files/a/b.mp3" the digits run from position 10 to 12, "/files/" follows, and
  // the results are "12" and "a/b.mp3". The outputs are written only on success.
  static constexpr std::string_view cPrefix = "/storages/", cFiles = "/files/";
  const std::string_view name = iName;
  if (!name.starts_with(cPrefix)) return false;
  size_t end = cPrefix.size();
  while (end < name.size() && name[end] >= '0' && name[end] <= '9') ++end;
  // Fails when there is no digit at all or when something other than "/files/" follows the digits.
  // An empty path after it is accepted.
  if (end == cPrefix.size() || name.compare(end, cFiles.size(), cFiles) != 0) return false;
  const std::string_view path = name.substr(end + cFiles.size());
  if (path.find_first_of("\r\n") != std::string_view::npos) return false;
  oStorage = std::string(name.substr(cPrefix.size(), end - cPrefix.size()));
  oPath = std::string(path);
  return true;
}

// Stands for a level that is not known. ApplyColumns sets it for a NULL column and BindItemColumns
// turns it back into NULL by an exact comparison, so both must use this constant.
constexpr double cUnknownLevel = -1000;
// Paired by index with cLevelColumns, and in the order of result columns 20 to 22 in LoadRows; the
// three must change together.
constexpr TLevelType cLevels[] = {ltPeak, ltTruePeak, ltLoudness};
const char* const cLevelColumns[] = {"level_peak", "level_truepeak", "level_loudness"};

void BindOptionalFloat(const ISQLPreparedStatementPtr& iStatement, const char* iName, bool iSet, double iValue) {
  iSet ? iStatement->SetFloatByName(iName, iValue) : iStatement->SetNullByName(iName, ftFloat);
}

// The XML of the fields without a column, or empty when none is left.
std::string StorageXML(const IPlaylistItemPtr& iItem) {
  auto document = CreateXMLDoc();
  auto element = iItem->SaveAsXML(document, DBItemStorageFilter);
  document->SetDocumentElement(element);
  auto children = element->GetChildNodes();
  // In the DOM, text and comment nodes are named "#text" and "#comment", so only a child element
  // counts as something left to store. Without one xmldata becomes NULL, and LoadRows makes the
  // item from its class in xmltype alone.
  for (int i = 0; i < children->GetCount(); ++i)
    if (!children->GetItem(i)->GetNodeName().starts_with("#")) return document->GetXML(false);
  return {};
}

// Takes the class name by value because it is translated in place. A class that supports the name
// but yields no playlist item is passed over and the search goes on; only when none is left does
// it throw.
IPlaylistItemPtr CreateItemOfClass(IInstanceData& iInstance, std::string iClassID) {
  TranslatePlaylistItemClassName(iClassID);
  for (const auto& itemClass : iInstance.GetFactory().GetClasses(IPlaylistItem::IID))
    if (itemClass->SupportsClassID(iClassID))
      if (auto item = std::dynamic_pointer_cast<IPlaylistItem>(itemClass->CreateInstance(iInstance))) return item;
  throw Exception("Unknown class: " + iClassID);
}

IPlaylistItemPtr CreateItemFromObject(TDBRequestContext& iContext, const IPersistentObjectPtr& iObject) {
  return CreatePlaylistItemFromStoredObject(iContext.Backend.GetInstance(), iObject);
}

void RunForItem(TDBRequestContext& iContext, const std::string& iSQL, int iItem) {
  auto statement = iContext.Prepare(iSQL);
  statement->SetIntByName("item", iItem);
  statement->ExecuteUpdatePrepared();
}

// Bookkeeping of one loaded item.
struct TLoadedItem {
  int ID = 0;
  IPlaylistItemPtr Item;
  TDateTime Created = 0, Updated = 0;
  // Named by the caller and therefore part of Result(); the other items are loaded only because a
  // container holds them.
  bool Requested = false;
  // Set once the content is complete, so that a container reached both from Load and through
  // another container is not filled twice.
  bool ContentProcessed = false;
  // Set while the content is being filled, which stops the recursion when a container turns up
  // inside itself.
  bool ContentProcessing = false;
  // The item's rows in the sorted fContent are one run, from here on for ContentRowCount rows; -1
  // as long as none was found.
  int FirstContentRow = -1;
  int ContentRowCount = 0;
};

// A row of item_containercontent; a missing subitem is 0 (numbers start at 1).
struct TContentRow {
  int Item = 0;
  // Plain order in a simple container. In a region container it is the region times 1000000 plus
  // the index, so 3000002 is the third entry of region 3, and 0 is the filler.
  int64_t Pos = 0;
  int SubItem = 0;
  std::string XML;
};

// Loads a set of items together with what they contain. Load must run first and Result after it,
// since the steps build on each other: rows, then details, then content, then the objects of the
// answer. Content that refers to an item outside the lists is skipped, so the caller has to
// include the nested items in them.
class TItemLoader {
 public:
  TItemLoader(TDBRequestContext& iContext) : fContext(iContext) {}

  // The items of the lists (DBNumberLists), those of iRequested in the
  // result, with the content rows of the containers among them.
  void Load(const std::vector<std::string>& iLists, size_t iTotal, const std::set<int>& iRequested,
            bool iWithIcons, std::vector<TContentRow> iContent);
  TDBItemDict Result();

 private:
  // Null for a number that was not loaded; the callers skip such rows.
  TLoadedItem* Find(int64_t iID) {
    auto it = fItems.find(static_cast<int>(iID));
    return it == fItems.end() ? nullptr : &it->second;
  }
  void LoadRows(const std::string& iList, const std::set<int>& iRequested, bool iWithIcons,
                ISimpleProgressIndicatorAccess& ioProgress);
  void LoadDetails(const std::string& iList);
  void ApplyColumns(const IPlaylistItemPtr& iItem, const ISQLResultSetPtr& r);
  void ProcessContainerContent(TLoadedItem& ioInfo);

  TDBRequestContext& fContext;
  // A std::map keeps its elements in place, so pointers from Find stay valid, and it runs in
  // ascending order of the numbers, on which Result relies.
  std::map<int, TLoadedItem> fItems;
  std::vector<TContentRow> fContent;  // by item and position
};

void TItemLoader::Load(const std::vector<std::string>& iLists, size_t iTotal, const std::set<int>& iRequested,
                       bool iWithIcons, std::vector<TContentRow> iContent) {
  auto progress = fContext.Progress->StartSimpleProgress(static_cast<int64_t>(iTotal), rmNumber);
  // The rows of every list come before any details, because LoadDetails looks its items up in
  // fItems.
  for (const auto& list : iLists) LoadRows(list, iRequested, iWithIcons, *progress);
  progress->SetCurrentItem("Load additional data");
  for (const auto& list : iLists) LoadDetails(list);
  fContent = std::move(iContent);
  // The rows come from several queries without an order. Sorting brings the rows of one item
  // together, so a start and a count describe its content; the stable sort leaves rows of equal
  // position in the order they arrived.
  std::stable_sort(fContent.begin(), fContent.end(), [](const TContentRow& a, const TContentRow& b) {
    return a.Item != b.Item ? a.Item < b.Item : a.Pos < b.Pos;
  });
  TLoadedItem* last = nullptr;
  for (size_t row = 0; row < fContent.size(); ++row) {
    int id = fContent[row].Item;
    // Rows of the same item are neighbours now, so the last one found usually saves the lookup.
    if (!last || last->ID != id) last = Find(id);
    if (!last) continue;
    if (last->FirstContentRow < 0) last->FirstContentRow = static_cast<int>(row);
    ++last->ContentRowCount;
  }
  // This has to wait until the rows and details of all items are in: an entry without XML of its
  // own becomes a clone of the loaded item and would lack whatever was added to that later.
  for (auto& [id, info] : fItems)
    if (info.ContentRowCount > 0) ProcessContainerContent(info);
}

// The result is read by position here and in ApplyColumns, counting from 1: xmltype is 3, xmldata
// 4, title 7, the levels 20 to 22, the times 23 and 24, the icon 25 to 27. The constant 0 occupies
// position 2. A column added or removed shifts every number after it in both methods.
void TItemLoader::LoadRows(const std::string& iList, const std::set<int>& iRequested, bool iWithIcons,
                           ISimpleProgressIndicatorAccess& ioProgress) {
  // An item has one icon at most (the icons' key): it comes with the row.
  auto rows = fContext
                  .Prepare(
                      "SELECT   i.idx, 0,   i.xmltype, i.xmldata,   i.storage, i.filename,    i.title, "
                      "i.artist,   i.totalduration, i.comment,   i.type, i.fadeduration,   i.endtype, i.color,   "
                      "i.externalid, i.options,   i.amplification, i.pitch, i.tempo,   i.level_peak, i.level_truepeak, "
                      "i.level_loudness,   i.created, i.updated" +
                      std::string(iWithIcons ? ", ic.item, ic.filename, ic.data FROM items i LEFT JOIN item_icons ic "
                                               "ON ic.item=i.idx"
                                             : " FROM items i") +
                      " WHERE i.idx IN (" + iList + ")")
                  ->ExecuteQueryPrepared();
  IInstanceData& instance = fContext.Backend.GetInstance();
  while (rows->Next()) {
    int id = static_cast<int>(rows->GetInt(1));
    ioProgress.SetCurrentItem(rows->GetString(7));
    IPlaylistItemPtr item;
    // NULL means that StorageXML found nothing beyond the columns, so an empty item of the stored
    // class is enough to start from.
    if (rows->IsNull(4)) {
      item = CreateItemOfClass(instance, rows->GetString(3));
    } else {
      // XML that cannot be read ends the whole load, unlike bad cue data, which is only left out.
      // The error is thrown again with the item's number, which the inner message need not
      // contain.
      try {
        item = CreatePlaylistItemFromXMLString(instance, rows->GetMemo(4));
      } catch (const std::exception& e) {
        throw Exception("Unable to restore item " + std::to_string(id) + ": " + e.what());
      }
    }
    TUpdateScope update(*item);
    item->SetDatabaseID(std::to_string(id));
    // The columns are applied after the XML, so a value set from a column replaces one that the
    // XML may have brought along.
    ApplyColumns(item, rows);
    update.End();
    // The LEFT JOIN gives NULL in ic.item for an item without an icon. An icon may also have a
    // file name but no data.
    if (iWithIcons && !rows->IsNull(25)) {
      item->SetIconFilename(rows->GetString(26));
      if (!rows->IsNull(27)) item->SetIconData(Base64ToBytes(rows->GetMemo(27)));
    }
    TLoadedItem& info = fItems[id];
    info.ID = id;
    info.Item = item;
    info.Created = rows->IsNull(23) ? 0 : rows->GetTimestamp(23);
    info.Updated = rows->IsNull(24) ? 0 : rows->GetTimestamp(24);
    info.Requested = iRequested.count(id) > 0;
    ioProgress.StepIt();
  }
}

// For most columns NULL leaves the value that the item has from its XML or its class. The type and
// the levels are different: their NULL is set as unknown.
void TItemLoader::ApplyColumns(const IPlaylistItemPtr& iItem, const ISQLResultSetPtr& r) {
  iItem->SetTitle(r->GetString(7));
  iItem->SetArtist(r->GetString(8));
  if (!r->IsNull(9)) iItem->SetDuration(r->GetFloat(9));
  if (!r->IsNull(10)) iItem->SetComment(r->GetMemo(10));
  iItem->SetItemType(r->IsNull(11) ? pitUnknown : TEnum<TPlaylistItemType>::FromKey(r->GetString(11), pitUnknown));
  // Fade, amplification, pitch and tempo are set only on items that can play or have cues, the
  // same split by which BindItemColumns reads them.
  bool playable = iItem->IsPlayable(), cueable = iItem->IsCueable();
  if (!r->IsNull(12) && playable) iItem->SetFadeDuration(r->GetFloat(12));
  if (!r->IsNull(13)) iItem->SetEndType(r->GetString(13));
  if (!r->IsNull(14)) {
    // Starts from the present colour; a text that does not parse leaves the item's colour as it
    // is.
    TColor color = iItem->GetColor();
    if (TryHTMLToColor(r->GetString(14), color)) iItem->SetColor(color);
  }
  iItem->SetExternalID(r->GetString(15));
  if (!r->IsNull(16))
    iItem->SetOptions(TEnumSet<TPlaylistItemOptions>::FromString(r->GetString(16), iItem->GetOptions()));
  if (!r->IsNull(17) && playable) iItem->SetAmplification(r->GetFloat(17));
  if (!r->IsNull(18) && cueable) iItem->SetPitch(r->GetFloat(18));
  if (!r->IsNull(19) && cueable) iItem->SetTempo(r->GetFloat(19));
  // The file name or URL: stored paths may carry "\" from older writers.
  if (auto file = iItem->AsFile()) {
    // Joins again what SplitStorageReference took apart: storage 3 with "a\b.mp3" becomes
    // "/storages/3/files/a/b.mp3". Without a storage number the column holds the complete name,
    // such as a URL.
    if (!r->IsNull(5))
      file->SetFilename("/storages/" + std::to_string(r->GetInt(5)) + "/files/" +
                        ReplaceAll(r->GetString(6), "\\", "/"));
    else
      file->SetFilename(r->GetString(6));
    for (int i = 0; i < 3; ++i) file->SetLevel(cLevels[i], r->IsNull(20 + i) ? cUnknownLevel : r->GetFloat(20 + i));
  } else if (auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(iItem)) {
    if (!r->IsNull(6)) stream->SetURL(r->GetString(6));
  }
}

void TItemLoader::LoadDetails(const std::string& iList) {
  const std::string where = "WHERE item IN (" + iList + ")";
  auto attributes = fContext.Prepare("SELECT item, name, value FROM item_attributes " + where)->ExecuteQueryPrepared();
  while (attributes->Next())
    if (TLoadedItem* info = Find(attributes->GetInt(1)))
      info->Item->GetAttributes()->SetValue(attributes->GetString(2), attributes->GetString(3));
  // Cue markers (kind 0) and cue data (kind 1) in one statement.
  auto cues = fContext
                  .Prepare("SELECT item, 0, type, value, NULL FROM item_cuemarkers " + where +
                           " UNION ALL SELECT item, 1, class, NULL, xmldata FROM item_cuedata " + where)
                  ->ExecuteQueryPrepared();
  IInstanceData& instance = fContext.Backend.GetInstance();
  // The second column tells the two halves of the UNION apart. A marker has its type in column 3
  // and its value in column 4; cue data has its class in column 3 and its XML in column 5. The
  // NULLs fill the columns that a half does not use.
  while (cues->Next()) {
    TLoadedItem* info = Find(cues->GetInt(1));
    if (!info || !info->Item->IsCueable()) continue;
    if (cues->GetInt(2) == 0) {
      TCuePositionType type;
      // A marker whose type is not known is skipped without an error.
      if (TEnum<TCuePositionType>::TryFromKey(cues->GetString(3), type))
        info->Item->SetCuePosition(type, cues->GetFloat(4));
      continue;
    }
    std::string classID = cues->GetString(3);
    if (classID == "TContainerPlaylistItemMetadata") continue;
    try {
      // The first class that supports the name and yields a cue data item takes the row, and the
      // break keeps it from being added twice. A row that no class accepts is left out.
      for (const auto& cueClass : instance.GetFactory().GetClasses(ICueDataItem::IID)) {
        if (!cueClass->SupportsClassID(classID)) continue;
        auto entry = std::dynamic_pointer_cast<ICueDataItem>(cueClass->CreateInstance(instance));
        if (!entry) continue;
        entry->LoadFromXML(CreateXMLDocFromXML(cues->GetMemo(5))->GetDocumentElement());
        info->Item->GetCueData()->Add(entry);
        break;
      }
    } catch (const std::exception&) {
      // Cue data that cannot be restored is left out; the item still loads.
    }
  }
}

// Puts the content rows into their container, going down into nested containers first so that a
// clone of one already holds its content. If A contains B and B contains A, filling A enters B,
// the second call for A returns at once, and B gets a clone of A as far as it is filled by then.
void TItemLoader::ProcessContainerContent(TLoadedItem& ioInfo) {
  if (ioInfo.ContentProcessed || ioInfo.ContentRowCount == 0 || ioInfo.ContentProcessing) return;
  ioInfo.ContentProcessing = true;
  // Clears the mark on every way out, also when an entry's XML cannot be read and an exception
  // leaves the loop.
  struct TClearMark {
    TLoadedItem& Info;
    ~TClearMark() { Info.ContentProcessing = false; }
  } clearMark{ioInfo};
  IInstanceData& instance = fContext.Backend.GetInstance();
  auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(ioInfo.Item);
  auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(ioInfo.Item);
  TUpdateScope update(*ioInfo.Item);
  for (int i = 0; i < ioInfo.ContentRowCount; ++i) {
    const TContentRow& row = fContent[static_cast<size_t>(ioInfo.FirstContentRow + i)];
    int64_t pos = row.Pos;
    IPlaylistItemPtr entry;
    // An entry that is no library item exists only in this row, so its XML must describe it
    // completely.
    if (row.SubItem == 0) {
      entry = CreatePlaylistItemFromXMLString(instance, row.XML);
    } else {
      TLoadedItem* sub = Find(row.SubItem);
      // The library item is not there any more, so its place in the container is dropped.
      if (!sub) continue;
      ProcessContainerContent(*sub);
      // Without XML the entry is the library item as it is now, cloned so that each place has an
      // object of its own. With XML the entry keeps its own version, but it is tied to the library
      // item again by number and takes that item's present file name.
      if (row.XML.empty()) {
        entry = std::dynamic_pointer_cast<IPlaylistItem>(sub->Item->Clone());
      } else {
        entry = CreatePlaylistItemFromXMLString(instance, row.XML);
        entry->SetDatabaseID(std::to_string(sub->ID));
        if (auto file = entry->AsFile())
          if (auto subFile = sub->Item->AsFile()) file->SetFilename(subFile->GetFilename());
      }
    }
    if (!entry) continue;
    // A plain container needs the position only for the order, which the sort has already settled.
    if (container) {
      container->GetPlaylist()->Add(entry);
    } else if (regions) {
      if (pos == 0) {
        regions->SetFiller(entry);
      } else {
        // 3000002 / 1000000 gives region 3. The test comes before the cast to uint8_t, which would
        // turn 256 into 0; positions from 1 to 999999 give region 0 and are dropped as well.
        int64_t region = pos / 1000000;
        if (region >= 1 && region <= 255) regions->GetContent(static_cast<uint8_t>(region))->Add(entry);
      }
    }
  }
  update.End();
  ioInfo.ContentProcessed = true;
}

TDBItemDict TItemLoader::Result() {
  // Each item's object is made apart from the others: many of them on a few threads at once.
  std::vector<const TLoadedItem*> requested;
  for (const auto& [id, info] : fItems)
    if (info.Requested) requested.push_back(&info);
  std::vector<IPersistentObjectPtr> objects(requested.size());
  // No lock is needed for the results: the vector already has its full size, and each call writes
  // only the slot of its own index. The containers must be complete by now, as their effective
  // duration is taken here.
  RunInParallel(requested.size(), [&](size_t i) {
    const TLoadedItem& info = *requested[i];
    auto object = info.Item->Save(0);
    object->SetNumber("EffectiveDuration", info.Item->GetEffectivePlaybackDuration());
    object->SetString("Created", DBDateTimeText(info.Created));
    object->SetString("Updated", DBDateTimeText(info.Updated));
    objects[i] = std::move(object);
  });
  TDBItemDict result;
  // The requested items were gathered in ascending order of their numbers, so each one belongs at
  // the end of the map, and the hint spares the search.
  for (size_t i = 0; i < requested.size(); ++i)
    result.emplace_hint(result.end(), requested[i]->ID, TDBItemEntry{requested[i]->Item, std::move(objects[i])});
  return result;
}

// Writes one row per entry, with iPosOffset added to its index. For region 3 the offset is 3000000
// and its third entry gets 3000002; a region must therefore stay below 1000000 entries, or its
// rows would run into the next one.
void SaveContainerContent(TDBRequestContext& iContext, int iItem, const IPlaylistPtr& iPlaylist, int iPosOffset) {
  auto insert = iContext.Prepare(
      "INSERT INTO item_containercontent (item, pos, subitem, xmldata) VALUES (:item, :pos, :subitem, :xmldata)");
  TReadScope read(*iPlaylist);
  for (int i = 0; i < iPlaylist->GetCount(); ++i) {
    IPlaylistItemPtr entry = iPlaylist->GetItem(i);
    insert->SetIntByName("item", iItem);
    insert->SetIntByName("pos", iPosOffset + i);
    int32_t subitem = 0;
    // An entry whose number is empty or not numeric is no library item: it is stored whole as XML
    // with a NULL subitem, from which LoadItemDict makes 0.
    if (!TryStrToInt32(entry->GetDatabaseID(), subitem) || entry->GetDatabaseID().empty()) {
      insert->SetNullByName("subitem", ftInteger);
      insert->SetMemoByName("xmldata", entry->GetFilteredXML(0));
    } else {
      insert->SetIntByName("subitem", subitem);
      // An unchanged library entry stores only its number and so follows later edits of that item.
      // One that was customized or carries a snapshot also stores its own XML, which loading then
      // prefers to a clone.
      if (entry->GetCustomized() || entry->HasSnapshot())
        insert->SetMemoByName("xmldata", entry->GetFilteredXML(0x80));
      else
        insert->SetNullByName("xmldata", ftMemo);
    }
    insert->ExecuteUpdatePrepared();
  }
}

// UpdateItem empties these tables before SaveItemData fills them again, so a table that
// SaveItemData writes must be listed here, or each update would add to the old rows. Folders,
// restrictions and campaigns are not in the list and survive an update.
const char* const cItemDetailTables[] = {"item_containercontent", "item_attributes", "item_cuemarkers", "item_cuedata",
                                         "item_icons"};

}  // namespace

// ---------------------------------------------------------------------------

void BindItemFileReference(const ISQLPreparedStatementPtr& iStatement, const IPlaylistItemPtr& iItem,
                           const std::optional<std::string>& iFileReference) {
  // Both parameters are bound on every path that returns. A file in a storage gives number and
  // path; an Internet file or a stream gives NULL and its URL; other items give NULL for both.
  if (auto file = iItem->AsFile()) {
    // A reference given by the caller takes precedence over the name in the item.
    std::string name = iFileReference ? *iFileReference : file->GetFilename();
    switch (GetFileLocationKind(name)) {
      case flkFile: {
        std::string storage, path;
        // Files are accepted only as a reference into a storage; an ordinary path is refused as an
        // invalid request, before the statement runs.
        if (!SplitStorageReference(name, storage, path)) throw EInvalidRequest("Invalid filename: " + name);
        iStatement->SetIntByName("storage", TDBRequestContext::StrictInt(storage));
        iStatement->SetStringByName("filename", path);
        return;
      }
      case flkInternet:
        iStatement->SetNullByName("storage", ftInteger);
        iStatement->SetStringByName("filename", name);
        return;
      default:
        throw EInvalidRequest("Invalid location type");
    }
  }
  iStatement->SetNullByName("storage", ftInteger);
  if (auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(iItem))
    iStatement->SetStringByName("filename", stream->GetURL());
  else
    iStatement->SetNullByName("filename", ftString);
}

// Shared by the insert and the update, so both statements must have every parameter named here.
// The time stamps, and the number for an update, are left to the callers.
void BindItemColumns(const ISQLPreparedStatementPtr& s, const TDBStoreItem& iStored) {
  const IPlaylistItemPtr& iItem = iStored.Item;
  bool playable = iItem->IsPlayable(), cueable = iItem->IsCueable();
  s->SetStringByName("title", iItem->GetTitle());
  // The effective playing time goes to "duration" and the item's own duration to "totalduration".
  // Only the latter is read back by ApplyColumns; mixing them up would change the item's length
  // with each save.
  s->SetFloatByName("duration", iItem->GetEffectivePlaybackDuration());
  s->SetFloatByName("totalduration", iItem->GetDuration());
  s->SetMemoByName("comment", iItem->GetComment());
  s->SetStringByName("xmltype", iItem->GetObjectClassID());
  std::string xml = StorageXML(iItem);
  xml.empty() ? s->SetNullByName("xmldata", ftMemo) : s->SetMemoByName("xmldata", xml);
  s->SetStringByName("artist", iItem->GetArtist());
  TPlaylistItemType type = iItem->GetItemType();
  type == pitUnknown ? s->SetNullByName("type", ftString)
                     : s->SetStringByName("type", TEnum<TPlaylistItemType>::ToKey(type));
  // Items that do not play (dummies, texts) answer none of these: not even to be told 0.
  const double fade = playable ? iItem->GetFadeDuration() : 0;
  // Zero counts as not set and is stored as NULL, here and for amplification, pitch and tempo.
  // Loading skips such a column and leaves the value the item was made with.
  BindOptionalFloat(s, "fadeduration", fade > 0, fade);
  s->SetStringByName("endtype", iItem->GetEndType());
  TColor color = iItem->GetColor();
  color == clNone ? s->SetNullByName("color", ftString) : s->SetStringByName("color", ColorToHTML(color));
  const double amplification = playable ? iItem->GetAmplification() : 0;
  BindOptionalFloat(s, "amplification", amplification != 0, amplification);
  const double pitch = cueable ? iItem->GetPitch() : 0, tempo = cueable ? iItem->GetTempo() : 0;
  BindOptionalFloat(s, "pitch", pitch != 0, pitch);
  BindOptionalFloat(s, "tempo", tempo != 0, tempo);
  std::string externalID = iItem->GetExternalID();
  externalID.empty() ? s->SetNullByName("externalid", ftString) : s->SetStringByName("externalid", externalID);
  BindItemFileReference(s, iItem, iStored.FileReference);
  TPlaylistItemOptions options = iItem->GetOptions();
  options.Empty() ? s->SetNullByName("options", ftString)
                  : s->SetStringByName("options", TEnumSet<TPlaylistItemOptions>::ToString(options));
  auto file = iItem->AsFile();
  for (int i = 0; i < 3; ++i) {
    // Only files have levels; other items get the unknown level and so NULL in all three columns.
    double level = file ? file->GetLevel(cLevels[i]) : cUnknownLevel;
    BindOptionalFloat(s, cLevelColumns[i], file && level != cUnknownLevel, level);
  }
}

// Writes the detail rows only and removes none: the number must be new, or its old details already
// deleted. The check for recursion runs before the first insert.
void SaveItemData(TDBRequestContext& iContext, int iItem, const IPlaylistItemPtr& iItemObject) {
  // A library item inside itself, at any depth, could never be loaded whole.
  std::multiset<std::string> path;
  // The set holds the numbers on the way down to the current entry: the first function adds one on
  // entering, the second removes it on leaving. A holding B twice side by side passes, while A
  // holding B holding A is refused at the inner A. Entries without a number are not tracked.
  iItemObject->TraverseEx(
      [&](const IPlaylistItemPtr& i) {
        std::string id = i->GetDatabaseID();
        if (id.empty()) return;
        if (path.count(id)) throw Exception("Cannot save item: Recursion in container content");
        path.insert(id);
      },
      [&](const IPlaylistItemPtr& i) {
        std::string id = i->GetDatabaseID();
        if (!id.empty()) path.erase(path.find(id));
      },
      TSetOfByte::Range(256), true);

  if (std::string icon = iItemObject->GetIconFilename(); !icon.empty()) {
    auto insert = iContext.Prepare("INSERT INTO item_icons (item, filename, data) VALUES (:item, :filename, :data)");
    insert->SetIntByName("item", iItem);
    insert->SetStringByName("filename", icon);
    TBytes data = iItemObject->GetIconData();
    // An icon with a file name but no data keeps its row, with NULL in place of the data.
    data.empty() ? insert->SetNullByName("data", ftWideMemo) : insert->SetMemoByName("data", BytesToBase64(data));
    insert->ExecuteUpdatePrepared();
  }
  auto attributes = iItemObject->GetAttributes();
  auto insertAttribute =
      iContext.Prepare("INSERT INTO item_attributes (item, name, value) VALUES (:item, :name, :value)");
  for (int i = 0; i < attributes->GetCount(); ++i) {
    insertAttribute->SetIntByName("item", iItem);
    insertAttribute->SetStringByName("name", attributes->GetName(i));
    insertAttribute->SetStringByName("value", attributes->GetValueFromIndex(i));
    insertAttribute->ExecuteUpdatePrepared();
  }
  if (iItemObject->IsCueable()) {
    auto insertMarker =
        iContext.Prepare("INSERT INTO item_cuemarkers (item, type, value) VALUES (:item, :type, :value)");
    for (int t = 0; t < TEnum<TCuePositionType>::Count(); ++t) {
      auto type = static_cast<TCuePositionType>(t);
      double position = iItemObject->GetCuePosition(type);
      // A position of 0 counts as not set and gets no row, so a marker at the very start cannot be
      // told from a missing one.
      if (position == 0) continue;
      insertMarker->SetIntByName("item", iItem);
      insertMarker->SetStringByName("type", TEnum<TCuePositionType>::ToKey(type));
      insertMarker->SetFloatByName("value", position);
      insertMarker->ExecuteUpdatePrepared();
    }
    if (auto cueData = ItemCueDataIfAny(iItemObject)) {
      auto insertCue =
          iContext.Prepare("INSERT INTO item_cuedata (item, class, xmldata) VALUES (:item, :class, :xmldata)");
      TReadScope read(*cueData);
      for (int i = 0; i < cueData->GetCount(); ++i) {
        auto entry = cueData->GetItem(i);
        insertCue->SetIntByName("item", iItem);
        insertCue->SetStringByName("class", entry->GetObjectClassID());
        insertCue->SetMemoByName("xmldata", entry->GetXML(false));
        insertCue->ExecuteUpdatePrepared();
      }
    }
  }
  if (auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(iItemObject)) {
    SaveContainerContent(iContext, iItem, container->GetPlaylist(), 0);
  } else if (auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(iItemObject)) {
    if (auto filler = regions->GetFiller()) {
      // The filler is wrapped in a list of its own so that it can go through the same method.
      // Offset 0 and index 0 give position 0, by which loading recognizes it.
      auto list = iContext.Backend.GetInstance().GetFactory().CreatePlaylist();
      list->Add(filler);
      SaveContainerContent(iContext, iItem, list, 0);
    }
    // Regions begin at 1 because position 0 belongs to the filler. The counter is an int: a
    // uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int r = 1; r <= 255; ++r)
      if (regions->HasContent(static_cast<uint8_t>(r)))
        SaveContainerContent(iContext, iItem, regions->GetContent(static_cast<uint8_t>(r)), r * 1000000);
  }
}

// Adds the row first, because the details need the number that ExecuteInsert returns. Both time
// columns take :created, so a new item starts with equal times.
int InsertItem(TDBRequestContext& iContext, const TDBStoreItem& iItem) {
  auto insert = iContext.Backend.GetConnection()->PrepareInsertStatement(
      "idx",
      "INSERT INTO items (title, duration, totalduration, comment, xmltype, xmldata, artist, type, created, updated, "
      "fadeduration, endtype, color, amplification, pitch, tempo, externalid, storage, filename, options, "
      "level_peak, level_truepeak, level_loudness ) VALUES (:title, :duration, :totalduration, :comment, "
      ":xmltype, :xmldata, :artist, :type, :created, :created, :fadeduration, :endtype, :color, :amplification, "
      ":pitch, :tempo, :externalid, :storage, :filename, :options, :level_peak, :level_truepeak, :level_loudness )");
  BindItemColumns(insert, iItem);
  insert->SetTimestampByName("created", iContext.RequestTime());
  int id = static_cast<int>(insert->ExecuteInsert());
  SaveItemData(iContext, id, iItem.Item);
  return id;
}

void UpdateItem(TDBRequestContext& iContext, int iItem, const IPersistentObjectPtr& iObject) {
  // No separate file reference is given, so the name in the object decides.
  UpdateItem(iContext, iItem, TDBStoreItem{CreateItemFromObject(iContext, iObject), std::nullopt});
}

// Replaces the item rather than merging: the columns are overwritten and the details deleted and
// written anew, so whatever the new object lacks is lost. The creation time is not among the
// columns and stays.
void UpdateItem(TDBRequestContext& iContext, int iItem, const TDBStoreItem& iItemObject) {
  auto update = iContext.Prepare(
      "UPDATE items SET title=:title, duration=:duration, totalduration=:totalduration, comment=:comment, "
      "xmltype=:xmltype, xmldata=:xmldata, artist=:artist, type=:type, fadeduration=:fadeduration, "
      "endtype=:endtype, color=:color, amplification=:amplification, pitch=:pitch, tempo=:tempo, "
      "externalid=:externalid, storage=:storage, filename=:filename, options=:options, level_peak=:level_peak, "
      "level_truepeak=:level_truepeak, level_loudness=:level_loudness, updated=:updated WHERE idx=:idx");
  BindItemColumns(update, iItemObject);
  update->SetTimestampByName("updated", iContext.RequestTime());
  update->SetIntByName("idx", iItem);
  update->ExecuteUpdatePrepared();
  for (const char* table : cItemDetailTables)
    RunForItem(iContext, std::string("DELETE FROM ") + table + " WHERE item=:item", iItem);
  SaveItemData(iContext, iItem, iItemObject.Item);
}

namespace {

// A large import into SQLite. SQLite keeps about 2 MB of the database's
// pages; the import writes many times that in its one transaction, and each
// page pushed out of the cache before the commit is written to the journal
// in the middle of it and read again: for the import the cache may hold as
// much as it writes (the commit writes the same pages as ever; the setting
// is restored after). An import at least as large as the library also drops
// the secondary indices of the tables it fills and makes them anew from their
// own definitions once the rows are in (one sort instead of a search per row
// and index); inside the transaction, so a failure brings them back as they were.
class TSQLiteBulkInsert {
 public:
  // Works in two stages, each with its own condition: the larger cache depends on the size of the
  // whole import, dropping the indices on the new items alone. On other servers, or below 2048
  // items, the object does nothing.
  TSQLiteBulkInsert(TDBRequestContext& iContext, size_t iNewItems, size_t iAllItems) : fContext(iContext) {
    constexpr size_t cMinItems = 2048;
    if (iContext.Backend.GetServerType() != stSQLite || iAllItems < cMinItems) return;
    auto rows = iContext.Prepare("PRAGMA cache_size")->ExecuteQueryPrepared();
    if (rows->First()) {
      fOldCacheSize = rows->GetInt(1);
      // About 1 KB of pages per item; negative: in KiB. Never less than it had.
      const int64_t wanted = -static_cast<int64_t>(std::min<size_t>(iAllItems, 1000000));
      // With -2000 in force, 5000 items ask for -5000 and get it; with -8000 in force the cache
      // stays as it is. A positive old value counts pages, cannot be compared with KiB, and is
      // always replaced.
      if (fOldCacheSize > 0 || wanted < fOldCacheSize) SetCacheSize(wanted);
    }
    if (iNewItems < cMinItems) return;
    auto count = iContext.Prepare("SELECT COUNT(*) FROM items")->ExecuteQueryPrepared();
    // Dropping pays only if the new rows are at least as many as those present: 10000 new items
    // for a library of 8000 drop the indices, 8000 for a library of 10000 keep them.
    if (!count->First() || static_cast<size_t>(count->GetInt(1)) > iNewItems) return;
    // SQLite stores no SQL for the indices it makes itself for UNIQUE and PRIMARY KEY. Those
    // cannot be dropped or made again by statement, so the condition leaves them out.
    auto indices = iContext.Prepare(
        "SELECT name, sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL AND tbl_name IN "
        "('items', 'item_attributes', 'item_cuemarkers', 'item_folders') ORDER BY name");
    // The names and definitions are read completely before the first drop, as dropping changes the
    // very table this query reads.
    for (auto r = indices->ExecuteQueryPrepared(); r->Next();) fIndices.emplace_back(r->GetString(1), r->GetString(2));
    for (const auto& [name, sql] : fIndices) iContext.Prepare("DROP INDEX \"" + name + "\"")->ExecuteUpdatePrepared();
  }
  // The rows are in: the indices made anew.
  void RowsWritten() {
    // Must be called after the last insert. Clearing the list makes a second call harmless; the
    // destructor does not make the indices, so leaving out this call would lose them at the
    // commit.
    for (const auto& [name, sql] : fIndices) fContext.Prepare(sql)->ExecuteUpdatePrepared();
    fIndices.clear();
  }
  ~TSQLiteBulkInsert() {
    if (!fCacheSizeChanged) return;
    // An exception leaving a destructor would end the program, above all while another one is
    // already on its way.
    try {
      SetCacheSize(fOldCacheSize);
    } catch (const std::exception&) {
      // The connection is gone with its cache.
    }
  }
  // A copy would restore the cache size a second time, and could make the same indices again.
  TSQLiteBulkInsert(const TSQLiteBulkInsert&) = delete;
  TSQLiteBulkInsert& operator=(const TSQLiteBulkInsert&) = delete;

 private:
  void SetCacheSize(int64_t iSize) {
    fContext.Prepare("PRAGMA cache_size = " + std::to_string(iSize))->ExecuteUpdatePrepared();
    fCacheSizeChanged = true;
  }
  TDBRequestContext& fContext;
  int64_t fOldCacheSize = 0;
  // Set only after the statement has succeeded, so the destructor leaves an unchanged cache alone.
  bool fCacheSizeChanged = false;
  std::vector<std::pair<std::string, std::string>> fIndices;  // dropped: name, definition
};

}  // namespace

std::vector<int> StoreLibraryImportItems(TDBRequestContext& iContext, const std::string& iFolder, size_t iNewCount,
                                         const std::function<TDBStoreItem(size_t)>& iNew, size_t iChangedCount,
                                         const std::function<TDBChangedItem(size_t)>& iChanged,
                                         ISimpleProgressIndicatorAccess* ioProgress) {
  // Reports one stored item, new or changed, and does nothing without an indicator.
  const auto stored = [ioProgress](const TDBStoreItem& iItem) {
    if (!ioProgress) return;
    ioProgress->SetCurrentItem(iItem.Item ? iItem.Item->GetTitle() : std::string());
    ioProgress->StepIt();
  };
  if (ioProgress) ioProgress->SetPosition(0);
  // Rights are asked for only where there is work of that kind, and all of them before the first
  // write.
  if (iNewCount > 0) {
    iContext.Permissions().RequireUserLevel("", dbulVTDJ, "");
    iContext.Permissions().RequireLibraryPermission(lpAddItems);
  }
  if (iChangedCount > 0) {
    iContext.Permissions().RequireUserLevel("", dbulManager, "");
    iContext.Permissions().RequireLibraryPermission(lpEditItems);
  }
  // An empty folder and "unsorted" both become 0, which means that the new items are not filed at
  // all. Other text must be a number.
  const int folder = iFolder.empty() || iFolder == "unsorted" ? 0 : TDBRequestContext::StrictInt(iFolder);
  ISQLPreparedStatementPtr file;
  if (folder != 0 && iNewCount > 0) {
    file = iContext.Prepare("INSERT INTO item_folders (item, folder) VALUES (:item, :folder)");
    // The folder is the same for every row and is bound once; the loop below changes only the
    // item.
    file->SetIntByName("folder", folder);
  }
  TSQLiteBulkInsert bulk(iContext, iNewCount, iNewCount + iChangedCount);
  std::vector<int> ids;
  ids.reserve(iNewCount);
  // Limits how many built items are in memory at once. 20000 new items make batches of 8192, 8192
  // and 3616.
  constexpr size_t cBatch = 8192;
  std::vector<TDBStoreItem> items;
  for (size_t first = 0; first < iNewCount; first += cBatch) {
    const size_t size = std::min(cBatch, iNewCount - first);
    // Lets go of the previous batch and gives each index a slot of its own, so the threads need no
    // lock. As iNew is called from several of them at once, it must bear that.
    items.assign(size, TDBStoreItem{});
    RunInParallel(size, [&](size_t i) { items[i] = iNew(first + i); });
    // The database is written on this thread alone and in order, so the returned numbers match the
    // indices passed to iNew.
    for (const TDBStoreItem& item : items) {
      const int id = InsertItem(iContext, item);
      if (file) {
        file->SetIntByName("item", id);
        file->ExecuteUpdatePrepared();
      }
      ids.push_back(id);
      stored(item);
    }
  }
  // The indices are back before the changed items, because an update searches for existing rows
  // instead of only adding new ones.
  bulk.RowsWritten();
  for (size_t i = 0; i < iChangedCount; ++i) {
    const auto [id, item] = iChanged(i);
    UpdateItem(iContext, TDBRequestContext::StrictInt(id), item);
    stored(item);
  }
  return ids;
}

// Numbers without a row are simply absent from the result, so callers must not expect an entry for
// each one. Repeated numbers count once.
TDBItemDict LoadItemDict(TDBRequestContext& iContext, const std::vector<int>& iItems, bool iWithIcons) {
  const std::set<int> requested(iItems.begin(), iItems.end());
  std::set<int> all = requested;
  // The content of the containers, and the library items inside them at any
  // depth; each once, so that content holding itself ends.
  std::vector<TContentRow> content;
  // Goes down one level per round. If 5 holds 7 and 7 holds 9 and 5, the rounds are {5}, {7} and
  // {9}: the second 5 is already in "all" and is not followed again.
  for (std::vector<int> added(all.begin(), all.end()); !added.empty();) {
    std::vector<int> next;
    for (const auto& list : DBNumberLists(added)) {
      auto rows = iContext
                      .Prepare("SELECT item, pos, subitem, xmldata FROM item_containercontent WHERE item IN (" + list +
                               ")")
                      ->ExecuteQueryPrepared();
      while (rows->Next()) {
        int sub = rows->IsNull(3) ? 0 : static_cast<int>(rows->GetInt(3));
        content.push_back({static_cast<int>(rows->GetInt(1)), rows->GetInt(2), sub,
                           rows->IsNull(4) ? std::string() : rows->GetMemo(4)});
        if (sub != 0 && all.insert(sub).second) next.push_back(sub);
      }
    }
    std::sort(next.begin(), next.end());
    added = std::move(next);
  }
  TItemLoader loader(iContext);
  // Every item found is loaded, but only the requested ones are marked for the result; the nested
  // ones serve to fill the containers.
  loader.Load(DBNumberLists(std::vector<int>(all.begin(), all.end())), all.size(), requested, iWithIcons,
              std::move(content));
  return loader.Result();
}

IPlaylistItemPtr LoadItem(TDBRequestContext& iContext, const std::string& iID) {
  int32_t id = 0;
  // Text that is no number gets the same 404 as a number without an item, so the client sees no
  // difference.
  if (!TryStrToInt32(iID, id)) throw EDBBackendException404("The requested resource was not found.");
  TDBItemDict items = LoadItemDict(iContext, {id}, true);
  if (items.empty()) throw EDBBackendException404("The requested resource was not found.");
  return items.begin()->second.Item;
}

}  // namespace skarvel

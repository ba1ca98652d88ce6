// The browsing tree of the program's own database.
#include <map>
#include <regex>
#include <set>

#include "Classes/interfaces/DatabaseTreePages.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "DB/DBConnection.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {
namespace {

// Every branch builds its nodes here, and all start as expandable; only item nodes switch
// ExpectChildren off afterwards. The meaning of Data and Data2 depends on the node type: an
// attribute value keeps the attribute's name and the full value there, a value group the
// attribute's name and its prefix.
TDatabaseNodeData DBTreeNode(const IDatabasePtr& iDatabase, TDatabaseTreeNodeType iType, const std::string& iCaption,
                             const std::string& iData = {}, const std::string& iData2 = {}, int32_t iSubType = 0) {
  TDatabaseNodeData node;
  node.Database = iDatabase;
  node.NodeType = iType;
  node.Caption = iCaption;
  node.ExpectChildren = true;
  node.Data = iData;
  node.Data2 = iData2;
  node.SubType = iSubType;
  return node;
}

// A missing answer or one that is no array gives an empty list. An element that is not a string
// becomes an empty text instead of being dropped.
std::vector<std::string> DBTreeTexts(const IPersistentStoragePtr& iAnswer) {
  std::vector<std::string> texts;
  if (!iAnswer || iAnswer->GetType() != ptArray) return texts;
  for (const auto& e : *iAnswer->AsArray()) texts.push_back(e->GetType() == ptString ? e->AsString()->GetValue() : "");
  return texts;
}

// The value groups below an attribute: the pattern of each level (P is the
// group's prefix), the type and level of the children.
struct TDBTreeGroupLevel {
  const char* Head;
  const char* Tail;
  TDatabaseTreeNodeType ChildType;
  // Row of cDBTreeGroupLevels that the child group uses when it is opened in turn; it travels in
  // the node's SubType. It has no effect for dbtnAttributeValue children.
  int ChildLevel;
};
// Rows 0 and 1 split dates, rows 2 to 4 dates with a time. "2024-05-17" goes from year through row
// 0 to "2024-05" and through row 1 to the full date. The order of the rows is fixed by the
// ChildLevel numbers and by the start levels 0 and 2 in FillDatabaseTree.
const TDBTreeGroupLevel cDBTreeGroupLevels[] = {
    {"^((", "\\d\\d)-)\\d\\d$", dbtnValueGroup, 1},
    {"^((", "\\d\\d))$", dbtnAttributeValue, 0},
    {"^((", "\\d\\d)-)\\d\\dT\\d\\d:\\d\\d:\\d\\d$", dbtnValueGroup, 3},
    {"^((", "\\d\\d)T)\\d\\d:\\d\\d:\\d\\d$", dbtnValueGroup, 4},
    {"^(", ")(\\d\\d:\\d\\d:\\d\\d)$", dbtnAttributeValue, 0},
};

// A text that matches itself in a pattern.
std::string DBTreeRegexText(const std::string& iText) {
  // Compiled once and kept, as building a regex costs far more than using it. The replacement puts
  // a backslash before the matched character, so "a.b" becomes "a\.b".
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(iText, special, "\\$&");
}

}  // namespace

IPersistentStoragePtr TBaseDBConnection::TreeRequest(const std::vector<std::string>& iParameters,
                                                     const char* iDocument) {
  auto parameters = TStringsAdapter::Create();
  for (const auto& p : iParameters) parameters->Add(p);
  return AccessOf(GetCurrentAccess())->ProcessRequestForStation("GET", iDocument, GetDefaultStation(), parameters);
}

// Takes its parameters by value because it appends to them. A tree that supports
// IDatabaseTreePages gets the numbers and a reader for later; any other tree gets all nodes before
// this returns.
void TBaseDBConnection::AddTreeItems(const IDatabaseTreePtr& iTree, uint32_t iParent,
                                     std::vector<std::string> iParameters, bool iWithArtist) {
  // The numbers first, in the order the branch shows (by artist and title, or
  // by title below one artist): one light answer however long the branch.
  iParameters.push_back("keys");
  iParameters.push_back(iWithArtist ? "order=artist" : "order=title");
  std::vector<std::string> keys;
  // Elements that are not numbers are passed over, and a failed answer leaves the branch without
  // items.
  if (auto answer = TreeRequest(iParameters); answer && answer->GetType() == ptArray)
    for (const auto& e : *answer->AsArray())
      if (auto number = e->AsNumber()) keys.push_back(std::to_string(number->GetIntValue()));
  if (keys.empty()) return;
  // The nodes of a run of numbers, in their order, read when the tree wants
  // them (on the tree's reading thread). An item deleted since has none.
  auto self = std::dynamic_pointer_cast<TBaseDBConnection>(Ref<IDatabase>());
  // The reader holds the connection through self instead of this, so the connection stays alive as
  // long as the tree keeps the reader.
  TDatabaseTreePageReader read = [self, iWithArtist](const std::vector<std::string>& iKeys) {
    std::vector<TDatabaseNodeData> nodes;
    if (iKeys.empty()) return nodes;
    std::string ids;
    for (const auto& key : iKeys) ids += (ids.empty() ? "" : ",") + key;
    auto access = AccessOf(self->GetCurrentAccess());
    // The answer may come in any order, since the loop over iKeys below restores the order of the
    // branch through byKey.
    auto answer = self->TreeRequest({"ids=" + ids, "sorted=false", "icons=true"});
    std::map<std::string, IPersistentObjectPtr> byKey;
    if (answer && answer->GetType() == ptArray)
      for (const auto& e : *answer->AsArray())
        if (auto object = e->AsObject()) byKey[object->FindString("DatabaseID", "")] = object;
    nodes.reserve(iKeys.size());
    for (const auto& key : iKeys) {
      auto found = byKey.find(key);
      if (found == byKey.end()) continue;
      const IPersistentObjectPtr& object = found->second;
      std::string title = object->FindString("Title", "");
      // Below one artist the caption is the title alone; elsewhere it is "Artist - Title", and an
      // empty artist still leaves the dash in front.
      TDatabaseNodeData node =
          DBTreeNode(self, dbtnItem, iWithArtist ? object->FindString("Artist", "") + " - " + title : title, key);
      node.ExpectChildren = false;
      node.Duration = object->FindNumber("Duration", 0);
      node.Item = access->DeserializePlaylistItem(object);
      nodes.push_back(std::move(node));
    }
    return nodes;
  };
  // Both the numbers and the reader are moved away here, so nothing after this call may use them;
  // hence the return.
  if (auto pages = std::dynamic_pointer_cast<IDatabaseTreePages>(iTree)) {
    pages->AddNodePages(iParent, std::move(keys), std::move(read));
    return;
  }
  constexpr size_t cPage = 500;
  // 1200 numbers are read as 500, 500 and 200; the min keeps the last page from running past the
  // end.
  for (size_t first = 0; first < keys.size(); first += cPage) {
    const std::vector<std::string> page(keys.begin() + static_cast<std::ptrdiff_t>(first),
                                        keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), first + cPage)));
    for (const TDatabaseNodeData& node : read(page)) iTree->AddNode(iParent, node);
  }
}

// The folder's ID goes into the node's Data, from where FillDatabaseTree passes it back here as
// the parent when the folder is opened.
void TBaseDBConnection::AddTreeFolders(const IDatabaseTreePtr& iTree, uint32_t iParent,
                                       const std::string& iParentFolder) {
  auto answer = TreeRequest({"parent=" + iParentFolder}, "/folders");
  IDatabasePtr self = Ref<IDatabase>();
  for (const auto& e : *answer->AsArray()) {
    auto folder = e->AsObject();
    iTree->AddNode(iParent, DBTreeNode(self, dbtnFolder, folder->FindString("Name", ""), folder->FindString("ID", "")));
  }
}

// Adds one node for each distinct key among the values that match and removes all matching values
// from ioValues. The rest stays for the caller: of "2024-05-17", "2024-06-01" and "soon", the year
// pattern makes one node "2024" and leaves "soon".
void TBaseDBConnection::AddTreeValues(const IDatabaseTreePtr& iTree, uint32_t iParent,
                                      std::vector<std::string>& ioValues, const std::string& iPattern,
                                      const std::string& iAttribute, TDatabaseTreeNodeType iChildType,
                                      int iChildLevel) {
  const std::regex pattern(iPattern);
  std::set<std::string> seen;
  IDatabasePtr self = Ref<IDatabase>();
  for (auto it = ioValues.begin(); it != ioValues.end();) {
    std::smatch m;
    if (!std::regex_search(*it, m, pattern)) {
      ++it;
      continue;
    }
    // The patterns must keep this layout: group 2 is the caption, group 1 the prefix for the next
    // level, and the whole match the value.
    const std::string key = m[2];
    if (seen.insert(key).second) {
      iTree->AddNode(iParent, iChildType == dbtnValueGroup
                                  ? DBTreeNode(self, dbtnValueGroup, key, iAttribute, m[1], iChildLevel)
                                  : DBTreeNode(self, dbtnAttributeValue, key, iAttribute, m[0]));
    }
    // The erase has to come last, because the groups in m point into the text that is removed
    // here.
    it = ioValues.erase(it);
  }
}

// Adds just one level below iParent. Deeper levels come from further calls with the data of the
// child nodes, so each node must carry what its own branch needs for its request.
void TBaseDBConnection::FillDatabaseTree(const IDatabaseTreePtr& iTree, uint32_t iParent,
                                         const TDatabaseNodeData& iParentData) {
  IDatabasePtr self = Ref<IDatabase>();
  auto add = [&](TDatabaseTreeNodeType iType, const std::string& iCaption, const std::string& iData = {}) {
    iTree->AddNode(iParent, DBTreeNode(self, iType, iCaption, iData));
  };
  switch (iParentData.NodeType) {
    case dbtnTop:
      add(dbtnFolders, "Folders");
      add(dbtnArtists, "Artists");
      add(dbtnTypes, "Types");
      add(dbtnAttributes, "Attributes");
      if (AdvertisingModuleAvailable()) add(dbtnAdvertising, "Advertising");
      break;
    case dbtnFolders:
      AddTreeFolders(iTree, iParent, "root");
      add(dbtnFolder, "Unsorted", "unsorted");
      break;
    case dbtnFolder:
      // "unsorted" stands in place of a folder ID: it has no subfolders to ask for, but the item
      // request below takes it like any other folder.
      if (iParentData.Data != "unsorted") AddTreeFolders(iTree, iParent, iParentData.Data);
      AddTreeItems(iTree, iParent, {"folder=" + iParentData.Data}, true);
      break;
    case dbtnArtists: {
      auto answer = TreeRequest({"artists"});
      for (const auto& e : *answer->AsArray()) {
        // Entries without a name get a node type of their own, because an artist node finds its
        // items by its caption and "(not set)" would be taken for a name.
        std::string name = e->GetType() == ptObject ? e->AsObject()->FindString("Name", "") : "";
        if (name.empty())
          add(dbtnNoArtist, "(not set)");
        else
          add(dbtnArtist, name);
      }
      break;
    }
    case dbtnArtist:
      // The caption is the search value here, so it must stay exactly the artist's name.
      AddTreeItems(iTree, iParent, {"artist=" + iParentData.Caption}, false);
      break;
    case dbtnNoArtist:
      AddTreeItems(iTree, iParent, {"artist="}, false);
      break;
    case dbtnTypes:
      // The tree shows every value from pitMusic to pitCustom3, so a type inserted between them
      // appears without a change here. The key, not the caption, goes into the later request.
      for (int t = pitMusic; t <= pitCustom3; ++t) {
        auto type = static_cast<TPlaylistItemType>(t);
        add(dbtnType, TEnum<TPlaylistItemType>::ToCaption(type), TEnum<TPlaylistItemType>::ToKey(type));
      }
      break;
    case dbtnType:
      AddTreeItems(iTree, iParent, {"type=" + iParentData.Data}, true);
      break;
    case dbtnAttributes:
      for (const auto& name : DBTreeTexts(TreeRequest({"attributes"}))) add(dbtnAttribute, name);
      break;
    case dbtnAttribute: {
      std::vector<std::string> values = DBTreeTexts(TreeRequest({"attributevalues", "name=" + iParentData.Caption}));
      // An attribute that the standard list does not know keeps this kind and shows its values as
      // a flat list.
      TAttributeKind kind = akSingleLine;
      if (auto own = Instance().GetStandardAttributes()) {
        auto copy = std::dynamic_pointer_cast<IStandardAttributeList>(own->CloneList());
        if (auto attribute = copy ? copy->FindByName(iParentData.Caption) : nullptr) kind = attribute->GetKind();
      }
      // "2024-05-17" gives a group "2024" with the prefix "2024-" and level 0; values with a time
      // start at level 2.
      if (kind == akDate)
        AddTreeValues(iTree, iParent, values, "^((\\d\\d\\d\\d)-)\\d\\d-\\d\\d$", iParentData.Caption, dbtnValueGroup, 0);
      else if (kind == akDateTime)
        AddTreeValues(iTree, iParent, values, "^((\\d\\d\\d\\d)-)\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$", iParentData.Caption,
                      dbtnValueGroup, 2);
      // Lists what the grouping left over: all values of a plain attribute, or those of a date
      // attribute that do not have the expected form.
      for (const auto& value : values)
        iTree->AddNode(iParent, DBTreeNode(self, dbtnAttributeValue, value, iParentData.Caption, value));
      break;
    }
    case dbtnValueGroup: {
      // SubType is used as an index into the five rows of the table, so other values add nothing.
      if (iParentData.SubType < 0 || iParentData.SubType > 4) break;
      const auto& level = cDBTreeGroupLevels[iParentData.SubType];
      std::vector<std::string> values = DBTreeTexts(
          TreeRequest({"attributevalues", "name=" + iParentData.Data, "prefix=" + iParentData.Data2}));
      // The prefix is put in as plain text. Row 0 with "2024-" gives "^((2024-\d\d)-)\d\d$", which
      // turns "2024-05-17" into the group "2024-05" with the prefix "2024-05-".
      AddTreeValues(iTree, iParent, values, level.Head + DBTreeRegexText(iParentData.Data2) + level.Tail, iParentData.Data,
                    level.ChildType, level.ChildLevel);
      break;
    }
    case dbtnAttributeValue:
      // The search uses Data2, as the caption may be only a part: "08:30:00" is shown for
      // "2024-05-17T08:30:00".
      AddTreeItems(iTree, iParent, {"attribute=" + iParentData.Data, "value=" + iParentData.Data2}, true);
      break;
    case dbtnAdvertising:
      add(dbtnCurrentCampaigns, "Current");
      add(dbtnAllCampaigns, "All");
      break;
    case dbtnCurrentCampaigns:
      AddTreeItems(iTree, iParent, {"withcampaign=current"}, true);
      break;
    case dbtnAllCampaigns:
      AddTreeItems(iTree, iParent, {"withcampaign=all"}, true);
      break;
    default:
      break;
  }
}

}  // namespace skarvel

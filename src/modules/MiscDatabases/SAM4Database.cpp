/*
 * Answers requests for music by querying one song table over the connection inherited from the SQL
 * base class. Browsing goes level by level, from the root to an artists folder, the artists and
 * their songs: the type of the opened node chooses the query, and the resulting rows become child
 * nodes. A song node carries the table's ID as text, and item creation, search and file name
 * look-up all end in ItemOfSong, which reads the row of such an ID and builds the item. The
 * methods that query on a caller's behalf open a TUpdateScope and test the connection first,
 * because the two helpers do neither.
 */
#include "modules/MiscDatabases/SAM4Database.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

// Format with "%s" markers filled in order.
std::string FillFormat(const std::string& iFormat, const std::vector<std::string>& iValues) {
  // A marker with no value left vanishes, a surplus value is ignored, and a '%' without an 's'
  // after it is copied. Inserted values are not scanned again, so a title that contains "%s" takes
  // no value meant for a later marker.
  std::string result;
  size_t next = 0;
  for (size_t i = 0; i < iFormat.size(); ++i) {
    if (iFormat[i] == '%' && i + 1 < iFormat.size() && iFormat[i + 1] == 's') {
      if (next < iValues.size()) result += iValues[next++];
      ++i;
    } else {
      result += iFormat[i];
    }
  }
  return result;
}

}  // namespace

void TBaseSQLTreeDatabase::AddNodesFromQuery(const IDatabaseTreePtr& iTree, uint32_t iParent, bool iExpectChildren,
                                             int iDurationColumn, const std::vector<int>& iDataColumns,
                                             const std::string& iDataFormat, const std::vector<int>& iCaptionColumns,
                                             const std::string& iCaptionFormat, TDatabaseTreeNodeType iNodeType,
                                             const std::string& iSQL, const std::vector<TVariant>& iParameters) {
  ISQLPreparedStatementPtr statement = fConnection->PrepareStatement(iSQL);
  // Statement parameters count from 1, the vector from 0.
  for (size_t i = 0; i < iParameters.size(); ++i) statement->SetValue(static_cast<int>(i + 1), iParameters[i]);
  ISQLResultSetPtr rows = statement->ExecuteQueryPrepared();
  while (rows->Next()) {
    std::vector<std::string> captions, data;
    // The result set counts columns from 1, hence the shift: caption column 1 of "SELECT ID,
    // title, ..." reads the title.
    for (int c : iCaptionColumns) captions.push_back(rows->GetString(c + 1));
    for (int c : iDataColumns) data.push_back(rows->GetString(c + 1));
    TDatabaseNodeData node;
    node.Database = Ref<IDatabase>();
    node.NodeType = iNodeType;
    node.Caption = FillFormat(iCaptionFormat, captions);
    node.ExpectChildren = iExpectChildren;
    // This column already counts from 1, so it is not shifted. The value goes into the node
    // undivided; a table in milliseconds needs the division in its SQL.
    node.Duration = iDurationColumn >= 1 ? rows->GetFloat(iDurationColumn) : 0;
    node.Data = iDataColumns.empty() ? std::string() : FillFormat(iDataFormat, data);
    iTree->AddNode(iParent, node);
  }
}

// Throws for an ID that is not a number as well as for one without a row, so a caller never gets a
// null item from here.
IPlaylistItemPtr TSAM4Database::ItemOfSong(const std::string& iID) {
  int32_t id = 0;
  if (!TryStrToInt32(iID, id)) throw EConvertError("'" + iID + "' is not a valid integer value");
  auto query = fConnection->PrepareStatement(
      "SELECT artist, title, filename, duration, info, xfade FROM songlist WHERE ID=:ID");
  query->SetIntByName("ID", id);
  ISQLResultSetPtr rows = query->ExecuteQueryPrepared();
  if (!rows->First()) throw Exception("Invalid id: " + iID);
  // The column numbers follow the order of the SELECT list, so a change there has to be repeated
  // here. The row's values are set after the import and thus have the last word.
  IPlaylistItemPtr item = CreateImportedFileItem(Instance(), rows->GetString(3), {});
  item->SetArtist(rows->GetString(1));
  item->SetTitle(rows->GetString(2));
  item->SetDuration(rows->GetInt(4) / 1000.0);
  item->SetComment(rows->GetString(5));
  // Holds cue points as letter and milliseconds: "c=1500" sets the cue-in to 1500 / 1000 = 1.5
  // seconds. A marker that does not occur leaves its cue position untouched.
  const std::string xfade = rows->GetString(6);
  static const std::pair<const char*, TCuePositionType> cMarkers[] = {
      {R"(c=(\d+))", ptCueIn}, {R"(i=(\d+))", ptRamp1}, {R"(f=(\d+))", ptFadeOut}};
  for (const auto& [pattern, type] : cMarkers) {
    TRegExValues m;
    if (TryRegExMatch(xfade, pattern, m) && item->IsCueable())
      item->SetCuePosition(type, std::stod(m.GetString(1)) / 1000.0);
  }
  return item;
}

IPlaylistItemPtr TSAM4Database::CreatePlaylistItem(const std::string& iID) {
  TUpdateScope update(*this);
  CheckConnected();
  IPlaylistItemPtr item = ItemOfSong(iID);
  update.End();
  return item;
}

IPlaylistPtr TSAM4Database::GetPlaylist(TDateTime, int) { return Instance().GetFactory().CreatePlaylist(); }

IPlaylistItemPtr TSAM4Database::ReverseLookup(const std::string& iFilename) {
  try {
    TUpdateScope update(*this);
    if (GetState() != dsConnected) return nullptr;
    auto query = fConnection->PrepareStatement("SELECT ID FROM songlist WHERE filename=:filename");
    query->SetStringByName("filename", iFilename);
    ISQLResultSetPtr rows = query->ExecuteQueryPrepared();
    // Several rows may share a file name; the first one returned is taken.
    IPlaylistItemPtr item = rows->First() ? ItemOfSong(rows->GetString(1)) : nullptr;
    update.End();
    return item;
  } catch (const std::exception&) {
    return nullptr;
  }
}

void TSAM4Database::DoSearchItems(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResult) {
  TUpdateScope update(*this);
  CheckConnected();
  // ItemOfSong runs its own statement for each row while this result set is still open, so the
  // connection must allow both at once. An empty term becomes "%%", which matches any row whose
  // artist or title is not NULL.
  auto query = fConnection->PrepareStatement(
      "SELECT ID FROM songlist WHERE artist LIKE :term OR title LIKE :term ORDER BY title, artist");
  query->SetStringByName("term", "%" + iOptions.Term + "%");
  ISQLResultSetPtr rows = query->ExecuteQueryPrepared();
  while (rows->Next()) iResult->Add(ItemOfSong(rows->GetString(1)));
  update.End();
}

void TSAM4Database::FillDatabaseTree(const IDatabaseTreePtr& iTree, uint32_t iParent,
                                     const TDatabaseNodeData& iParentData) {
  TUpdateScope update(*this);
  CheckConnected();
  switch (iParentData.NodeType) {
    case 0: {
      TDatabaseNodeData node;
      node.Database = Ref<IDatabase>();
      node.NodeType = 129;
      node.Caption = "Artists";
      node.ExpectChildren = true;
      iTree->AddNode(iParent, node);
      break;
    }
    case 129:
      AddNodesFromQuery(iTree, iParent, true, 0, {}, "", {0}, "%s", 130,
                        "SELECT DISTINCT artist FROM songlist ORDER BY artist", {});
      break;
    // The caption of an artist node doubles as the query parameter, since these nodes carry no
    // data. Decorating the caption would therefore make the artist's songs disappear from the
    // tree.
    case 130:
      AddNodesFromQuery(iTree, iParent, false, 3, {0}, "%s", {1}, "%s", 1,
                        "SELECT ID, title, duration/1000 FROM songlist WHERE artist=:artist ORDER BY title",
                        {TVariant(iParentData.Caption)});
      break;
    default:
      break;
  }
  update.End();
}

}  // namespace skarvel

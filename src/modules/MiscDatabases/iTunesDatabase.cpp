// glib's normalisation gives track names one Unicode form, as the library's
// file names and the file system's must compare.
#include <glib.h>

#include "modules/MiscDatabases/iTunesDatabase.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "DB/Library/CSVLibrary.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

// Works on bytes: "%20" gives 2 * 16 + 0 = 32, a space, and "%C3%A9" gives the two bytes of one
// UTF-8 letter. A '%' without two hex digits after it stays as text, and so does a '+'.
std::string PercentDecode(const std::string& iText) {
  std::string result;
  for (size_t i = 0; i < iText.size(); ++i) {
    if (iText[i] == '%' && i + 2 < iText.size() && HexDigitValue(iText[i + 1]) >= 0 &&
        HexDigitValue(iText[i + 2]) >= 0) {
      result += static_cast<char>(HexDigitValue(iText[i + 1]) * 16 + HexDigitValue(iText[i + 2]));
      i += 2;
    } else {
      result += iText[i];
    }
  }
  return result;
}

// Joins a letter and its combining accent into one character where Unicode has one, so that both
// spellings of a name compare equal. The buffer returned by glib belongs to the caller, hence the
// copy and g_free.
std::string NormalizeNFC(const std::string& iText) {
  gchar* normalized = g_utf8_normalize(iText.c_str(), static_cast<gssize>(iText.size()), G_NORMALIZE_NFC);
  if (!normalized) return iText;  // not UTF-8: as it is
  std::string result(normalized);
  g_free(normalized);
  return result;
}

// Empty when HOME is unset or the file is not there. The error_code overload keeps a failing file
// system check from throwing.
std::string DefaultLibraryFile() {
  const char* home = std::getenv("HOME");
  if (!home) return {};
  const std::string file = std::string(home) + "/Music/iTunes/iTunes Music Library.xml";
  std::error_code error;
  return std::filesystem::exists(file, error) ? file : std::string();
}

// The distinct texts, sorted and compared without regard to letter case; the first form met stays.
std::vector<std::string> DistinctSorted(const std::vector<std::string>& iTexts) {
  // Empty texts are left out, so a track without an album gets no album folder and is reached
  // through the "All" entries instead.
  auto list = TStringsAdapter::Create();
  list->SetSorted(true);
  for (const std::string& text : iTexts)
    if (!text.empty()) list->Add(text);
  std::vector<std::string> result;
  for (int i = 0; i < list->GetCount(); ++i) result.push_back(list->GetItem(i));
  return result;
}

// The values of a node's Data; an empty vector when it does not split into exactly iCount.
std::vector<std::string> DataValues(const std::string& iData, size_t iCount) {
  // The exact count lets callers index the values without further checks; a node with malformed
  // data simply shows no children.
  auto list = TStringsAdapter::Create();
  list->SetCommaText(iData);
  std::vector<std::string> result;
  for (int i = 0; i < list->GetCount(); ++i) result.push_back(list->GetItem(i));
  if (result.size() != iCount) result.clear();
  return result;
}

// Counterpart of DataValues: both use the comma text of the same list class, so the format must
// change in both together. Sorting is not switched on, because the position of a value tells its
// meaning.
std::string CommaData(const std::vector<std::string>& iValues) {
  auto list = TStringsAdapter::Create();
  for (const std::string& value : iValues) list->Add(value);
  return list->GetCommaText();
}

}  // namespace

std::string iTunesLocationToFilename(const std::string& iLocation, const std::string& iSubstFrom,
                                     const std::string& iSubstTo) {
  std::string path = PercentDecode(iLocation);
  if (path.starts_with("file://localhost/"))
    path.erase(0, 17);
  else if (path.starts_with("file://"))
    path.erase(0, 7);
  else
    return {};
  // Normalising has to follow the decoding, since an accent may be spread over several escapes.
  path = ReplaceAll(NormalizeNFC(path), "/", "\\");
  // Both substitution texts get backslashes as well, so either slash may be typed in the settings.
  // The comparison respects letter case and is a plain text prefix: "C:\Mus" also matches
  // "C:\Music".
  const std::string from = ReplaceAll(iSubstFrom, "/", "\\"), to = ReplaceAll(iSubstTo, "/", "\\");
  if (!from.empty() && path.starts_with(from)) path = to + path.substr(from.size());
  return path;
}

void TiTunesDatabase::DescribeClass(TClassDescription& d) {
  d.ClassID("iTunes").Description("iTunes");
  TFieldDeclarer<TiTunesDatabase> f(d);
  f.String("MusicLibrary", &TiTunesDatabase::fFilename);
  f.String("SubstPathFrom", &TiTunesDatabase::fSubstPathFrom);
  f.String("SubstPathTo", &TiTunesDatabase::fSubstPathTo);
  f.String("PlaylistPattern", &TiTunesDatabase::fPlaylistPattern, "Skarvel-%Y-%M-%D-%h");
}

TiTunesDatabase::TiTunesDatabase(IInstanceData& iInstance) : TBaseDatabase(iInstance) {}

void TiTunesDatabase::DoConnect() {
  // The default path is written to the setting itself, so it also becomes part of GetUniqueID and
  // of the items created from now on.
  if (GetFilename().empty()) SetFilename(DefaultLibraryFile());
  const std::string from = ReplaceAll(GetSubstPathFrom(), "/", "\\"), to = ReplaceAll(GetSubstPathTo(), "/", "\\");
  ISXMLDocumentPtr document = CreateXMLDocFromFile(GetFilename());
  ISXMLNodePtr root = document->GetDocumentElement();
  if (!root || root->GetNodeName() != "plist") throw Exception("Not a property list file");
  ISXMLNodePtr top;
  ISXMLNodeListPtr children = root->GetChildNodes();
  // Takes the first child that is a real element and steps over nameless text nodes, such as the
  // line breaks around it.
  for (int i = 0; i < children->GetCount() && !top; ++i)
    if (!children->GetItem(i)->IsTextElement() || !children->GetItem(i)->GetNodeName().empty())
      top = children->GetItem(i);
  if (!top) throw Exception("Property list is empty");
  IPersistentObjectPtr library = PListNodeToPersistentStorage(top)->AsObject();

  const IPersistentObjectPtr tracks = library->FindObjectOrEmpty("Tracks");
  IPersistentArrayPtr values = tracks->GetValues();
  for (const auto& value : *values) {
    IPersistentObjectPtr t = value->AsObject();
    TTrack track;
    track.Filename = iTunesLocationToFilename(t->FindString("Location", ""), from, to);
    // Skipped tracks never enter fTrackList, so the playlists read below lose them too.
    if (track.Filename.empty()) continue;  // streams and other addresses
    track.TrackID = static_cast<int32_t>(t->FindInteger("Track ID", 0));
    track.Name = t->FindString("Name", "");
    track.Artist = t->FindString("Artist", "");
    track.Album = t->FindString("Album", "");
    track.DiscNumber = static_cast<int32_t>(t->FindInteger("Disc Number", 0));
    track.TrackNumber = static_cast<int32_t>(t->FindInteger("Track Number", 0));
    track.TotalTime = static_cast<int64_t>(t->FindNumber("Total Time", 0));
    track.Genre = t->FindString("Genre", "");
    // The first track with an ID stays and later ones are only logged. Tracks that lack an ID all
    // count as 0 and so collide with each other.
    if (!fTrackList.emplace(track.TrackID, track).second)
      Log(lcWarning, "iTunes: duplicate track ID: " + std::to_string(track.TrackID));
  }
  // Playlists are read after the tracks because their entries are checked against fTrackList.
  const IPersistentArrayPtr playlists = library->FindArrayOrEmpty("Playlists");
  for (const auto& value : *playlists) {
    IPersistentObjectPtr p = value->AsObject();
    TPlaylist playlist;
    playlist.PlaylistID = static_cast<int32_t>(p->FindInteger("Playlist ID", 0));
    playlist.Name = p->FindString("Name", "");
    IPersistentArrayPtr items;
    if (p->FindArray("Playlist Items", items))
      for (const auto& entry : *items) {
        const auto id = static_cast<int32_t>(entry->AsObject()->FindInteger("Track ID", 0));
        // Keeps the invariant that each ID in a playlist exists in fTrackList, on which the at()
        // calls in GetPlaylist and FillDatabaseTree rely. Order and repeated entries are
        // preserved.
        if (fTrackList.count(id)) playlist.Tracks.push_back(id);
      }
    if (!fPlaylists.emplace(playlist.PlaylistID, playlist).second)
      Log(lcWarning, "iTunes: duplicate playlist ID: " + std::to_string(playlist.PlaylistID));
  }
}

// DoConnect only adds, and emplace does not overwrite, so entries left here would hide the new
// ones of the same ID at the next connect.
void TiTunesDatabase::DoDisconnect() {
  fTrackList.clear();
  fPlaylists.clear();
}

// Builds the item for creation, search and hour playlist alike. The database and track IDs set
// here are what leads from the item back to its track through CreatePlaylistItem.
IPlaylistItemPtr TiTunesDatabase::ItemOfTrack(const TTrack& iTrack) {
  TFileImportTasks tasks = GetFactoryDefaultImportTasks(Instance());
  tasks.Exclude(fitSMD);
  tasks.Exclude(fitTilde);
  IPlaylistItemPtr item = CreateImportedFileItem(Instance(), iTrack.Filename, tasks);
  // Set after the import, so the library's title, artist and length replace what the import may
  // have found.
  item->SetTitle(iTrack.Name);
  item->SetArtist(iTrack.Artist);
  item->SetDuration(iTrack.TotalTime / 1000.0);
  item->SetDatabase(GetUniqueID());
  item->SetDatabaseID(std::to_string(iTrack.TrackID));
  return item;
}

IPlaylistItemPtr TiTunesDatabase::CreatePlaylistItem(const std::string& iID) {
  TUpdateScope update(*this);
  CheckConnected();
  int32_t id = 0;
  if (!TryStrToInt32(iID, id)) throw EConvertError("'" + iID + "' is not a valid integer value");
  auto it = fTrackList.find(id);
  if (it == fTrackList.end()) throw EListError("Item not found");
  IPlaylistItemPtr item = ItemOfTrack(it->second);
  // Replaces the number printed by ItemOfTrack with the very text the caller asked for.
  item->SetDatabaseID(iID);
  update.End();
  return item;
}

void TiTunesDatabase::DoSearchItems(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResult) {
  TUpdateScope update(*this);
  CheckConnected();
  // Term and fields are both lowered, so letter case does not matter. An empty term returns the
  // whole library, and results come in order of track ID, the key of the map.
  const std::string term = LowerCaseText(iOptions.Term);
  for (const auto& [id, track] : fTrackList)
    if (term.empty() || LowerCaseText(track.Name).find(term) != std::string::npos ||
        LowerCaseText(track.Artist).find(term) != std::string::npos)
      iResult->Add(ItemOfTrack(track));
  update.End();
}

IPlaylistPtr TiTunesDatabase::GetPlaylist(TDateTime iSlot, int) {
  TUpdateScope update(*this);
  CheckConnected();
  TExpandVariablesContext context;
  context.CurrentTime = iSlot;
  // The pattern is expanded for the requested slot, not for the present time, so future hours can
  // be fetched in advance.
  const std::string name = ExpandVariablesWithContext(Instance(), context, ReadField(fPlaylistPattern));
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  // The name must match exactly, including letter case. Of several playlists with this name the
  // one with the lowest ID is used; without a match the result is an empty playlist, not null.
  for (const auto& [id, playlist] : fPlaylists)
    if (playlist.Name == name) {
      for (int32_t track : playlist.Tracks) result->Add(ItemOfTrack(fTrackList.at(track)));
      break;
    }
  update.End();
  return result;
}

// The pointers lead into fTrackList and hold only while the connection's tracks stay loaded. The
// vector is taken by value because it is sorted here.
void TiTunesDatabase::AddTrackNodes(const IDatabaseTreePtr& iTree, uint32_t iParent,
                                    std::vector<const TTrack*> iTracks, bool iByNumber) {
  // Disc comes before track number, so disc 2 track 1 follows disc 1 track 12. Missing numbers are
  // 0 and sort first; full ties keep the order of their track IDs.
  if (iByNumber)
    std::stable_sort(iTracks.begin(), iTracks.end(), [](const TTrack* a, const TTrack* b) {
      return std::tie(a->DiscNumber, a->TrackNumber, a->Name) < std::tie(b->DiscNumber, b->TrackNumber, b->Name);
    });
  else
    std::stable_sort(iTracks.begin(), iTracks.end(), [](const TTrack* a, const TTrack* b) { return a->Name < b->Name; });
  for (const TTrack* t : iTracks) {
    TDatabaseNodeData node;
    node.Database = Ref<IDatabase>();
    node.NodeType = 1;
    // Track 3 is shown as "3 - Name"; a track without a number shows its name alone.
    node.Caption = iByNumber && t->TrackNumber > 0 ? std::to_string(t->TrackNumber) + " - " + t->Name : t->Name;
    node.Duration = t->TotalTime / 1000.0;
    node.Data = std::to_string(t->TrackID);
    iTree->AddNode(iParent, node);
  }
}

// Adds just one level: the parent's type selects the case and its data carries the filter gathered
// on the way down. A new folder type therefore needs its own case here and data in the form that
// case reads.
void TiTunesDatabase::FillDatabaseTree(const IDatabaseTreePtr& iTree, uint32_t iParent,
                                       const TDatabaseNodeData& iParentData) {
  TUpdateScope update(*this);
  CheckConnected();
  const auto self = Ref<IDatabase>();
  const auto folder = [&](TDatabaseTreeNodeType iType, const std::string& iCaption, const std::string& iData) {
    TDatabaseNodeData node;
    node.Database = self;
    node.NodeType = iType;
    node.Caption = iCaption;
    node.ExpectChildren = true;
    node.Data = iData;
    iTree->AddNode(iParent, node);
  };
  const auto tracksWhere = [&](const std::function<bool(const TTrack&)>& iFilter) {
    std::vector<const TTrack*> result;
    for (const auto& [id, track] : fTrackList)
      if (iFilter(track)) result.push_back(&track);
    return result;
  };
  // Collects one text field of the matching tracks, which yields the folder names of the next
  // level.
  const auto distinct = [&](const std::function<bool(const TTrack&)>& iFilter, std::string TTrack::*iField) {
    std::vector<std::string> texts;
    for (const TTrack* t : tracksWhere(iFilter)) texts.push_back(t->*iField);
    return DistinctSorted(texts);
  };
  const auto all = [](const TTrack&) { return true; };
  const std::string& data = iParentData.Data;
  switch (iParentData.NodeType) {
    case 0:
      folder(2, "Playlists", "");
      folder(129, "Artists", "");
      folder(131, "Albums", "");
      folder(133, "Songs", "");
      folder(136, "Genres", "");
      break;
    case 2:
      // The ID goes into the data because playlist names may repeat.
      for (const auto& [id, playlist] : fPlaylists) folder(3, playlist.Name, std::to_string(id));
      break;
    case 3: {
      int32_t id = 0;
      // Unreadable and unknown IDs both end up at end() and give no children.
      auto it = TryStrToInt32(data, id) ? fPlaylists.find(id) : fPlaylists.end();
      if (it == fPlaylists.end()) break;
      // Added directly and not through AddTrackNodes, which would sort: a playlist keeps its own
      // order.
      for (int32_t track : it->second.Tracks) {
        const TTrack& t = fTrackList.at(track);
        TDatabaseNodeData node;
        node.Database = self;
        node.NodeType = 1;
        node.Caption = t.Artist + " - " + t.Name;
        node.Duration = t.TotalTime / 1000.0;
        node.Data = std::to_string(t.TrackID);
        iTree->AddNode(iParent, node);
      }
      break;
    }
    case 129:
      folder(133, "All", "");
      for (const auto& artist : distinct(all, &TTrack::Artist)) folder(130, artist, artist);
      break;
    case 130: {
      folder(134, "All", data);
      // Caption and data of an artist folder hold the same name, set by case 129. The filter here
      // reads the caption, while the child folders pass on the data, so the two must remain equal.
      const std::string artist = iParentData.Caption;
      for (const auto& album : distinct([&](const TTrack& t) { return t.Artist == artist; }, &TTrack::Album))
        folder(135, album, CommaData({data, album}));
      break;
    }
    case 131:
      folder(133, "All", "");
      for (const auto& album : distinct(all, &TTrack::Album)) folder(132, album, album);
      break;
    case 132:
      // Filters by album title alone, so a compilation stays together, and albums of different
      // artists with the same title appear as one.
      AddTrackNodes(iTree, iParent, tracksWhere([&](const TTrack& t) { return t.Album == data; }), true);
      break;
    case 133:
      AddTrackNodes(iTree, iParent, tracksWhere(all), false);
      break;
    case 134:
      AddTrackNodes(iTree, iParent, tracksWhere([&](const TTrack& t) { return t.Artist == data; }), false);
      break;
    case 135:
      // The values are artist and album, in the order case 130 wrote them.
      if (auto v = DataValues(data, 2); !v.empty())
        AddTrackNodes(iTree, iParent, tracksWhere([&](const TTrack& t) { return t.Artist == v[0] && t.Album == v[1]; }),
                      true);
      break;
    case 136:
      // Leads to the complete artist list, with no genre filter, as no genre has been chosen yet.
      folder(129, "All", "");
      for (const auto& genre : distinct(all, &TTrack::Genre)) folder(137, genre, genre);
      break;
    case 137:
      // "All" goes on to the albums of this genre, whereas the named folders narrow it to one
      // artist. Both routes keep the genre as the first value of the data.
      folder(138, "All", data);
      for (const auto& artist : distinct([&](const TTrack& t) { return t.Genre == data; }, &TTrack::Artist))
        folder(139, artist, CommaData({data, artist}));
      break;
    case 138:
      folder(142, "All", data);
      for (const auto& album : distinct([&](const TTrack& t) { return t.Genre == data; }, &TTrack::Album))
        folder(143, album, CommaData({data, album}));
      break;
    case 139:
      if (auto v = DataValues(data, 2); !v.empty()) {
        // Passes the pair of genre and artist on unchanged; case 141 splits it again.
        folder(141, "All", data);
        for (const auto& album :
             distinct([&](const TTrack& t) { return t.Genre == v[0] && t.Artist == v[1]; }, &TTrack::Album))
          folder(140, album, CommaData({v[0], v[1], album}));
      }
      break;
    case 140:
      // Three values here, genre, artist and album, as composed by case 139: "Rock", "Abba" and
      // "Gold" select the tracks that match all of them.
      if (auto v = DataValues(data, 3); !v.empty())
        AddTrackNodes(iTree, iParent, tracksWhere([&](const TTrack& t) {
                        return t.Genre == v[0] && t.Artist == v[1] && t.Album == v[2];
                      }),
                      true);
      break;
    case 141:
      if (auto v = DataValues(data, 2); !v.empty())
        AddTrackNodes(iTree, iParent,
                      tracksWhere([&](const TTrack& t) { return t.Genre == v[0] && t.Artist == v[1]; }), true);
      break;
    case 142:
      AddTrackNodes(iTree, iParent, tracksWhere([&](const TTrack& t) { return t.Genre == data; }), false);
      break;
    case 143:
      // Genre and album without an artist, reached through the "All" folder of a genre.
      if (auto v = DataValues(data, 2); !v.empty())
        AddTrackNodes(iTree, iParent, tracksWhere([&](const TTrack& t) { return t.Genre == v[0] && t.Album == v[1]; }),
                      true);
      break;
    default:
      break;
  }
  update.End();
}

}  // namespace skarvel

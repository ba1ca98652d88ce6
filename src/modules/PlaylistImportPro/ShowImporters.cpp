/*
 * Builds playlists from DigAS show XML, d'accord NAS transmission XML and Zillenbiller text logs.
 * A load reads its file, creates an item per element or line through the factory or the file
 * helpers of the base importer, and then fills in titles, artists, durations and, on cueable
 * items, cue points. The DigAS variants share one parser and differ in GetElementFilename, for
 * which the portable one must know its folder before parsing starts. The Zillenbiller load has a
 * second stage: once the music list is complete, breaks from a companion file are placed by the
 * calculated start times of its items.
 */
#include "modules/PlaylistImportPro/ShowImporters.h"

#include <filesystem>
#include <map>
#include <set>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistTextFiles.h"
#include "modules/PlaylistImportPro/FileLogImporters.h"
#include "modules/PlaylistImportPro/SimpleImporters.h"

namespace skarvel {

namespace {

// Milliseconds of a DigAS element's child, in seconds; 0 when missing or unreadable.
TTimeValue Milliseconds(const ISXMLNodePtr& iElement, const std::string& iName) {
  // "12500" gives 12.5. A marker stored as 0 and a missing one look the same to callers, so the
  // fades are tested before use.
  return StrToFloatDotDef(iElement->GetChildNodeText(iName, ""), 0) / 1000.0;
}

// The result is empty both when the path matches nothing and when the node has no text; a caller
// that must tell these apart has to ask SelectNode itself.
std::string FirstText(const ISXMLNodePtr& iNode, const std::string& iPath) {
  ISXMLNodePtr node = iNode->SelectNode(iPath);
  return node ? node->GetNodeText() : std::string();
}

// The trailing delimiter lets callers append a bare file name directly.
std::string FolderOfFile(const std::string& iFilename) {
  return IncludeTrailingPathDelimiter(std::filesystem::path(iFilename).parent_path().string());
}

// The match is exact and case-sensitive; a class outside the table, or none at all, becomes
// pitUnknown.
TPlaylistItemType DigASItemType(const std::string& iClass) {
  static const std::map<std::string, TPlaylistItemType> cTypes = {
      {"News", pitNews},       {"Music", pitMusic}, {"Commercial", pitAdvertising}, {"Cart", pitJingle},
      {"Magazine", pitShow}, {"Promotion", pitPromo}};
  auto it = cTypes.find(iClass);
  return it == cTypes.end() ? pitUnknown : it->second;
}

IPlaylistItemPtr NewDummy(IInstanceData& iInstance, const std::string& iTitle) {
  IPlaylistItemPtr item = iInstance.GetFactory().CreateDummyPlaylistItem();
  item->SetTitle(iTitle);
  return item;
}

}  // namespace

// ---------------------------------------------------------------- DigAS

std::string TBaseDigASPlaylistImporter::GetElementFilename(const ISXMLNodePtr& iElement) {
  // An empty result is meaningful: ConvertGroup then makes a dummy item instead of a file item.
  return iElement->GetChildNodeText("File_Filename0", "");
}

// Turns a group into a flat list headed by a dummy that carries the group's title, so a group of
// three elements yields four items and an empty group still yields one.
IPlaylistPtr TBaseDigASPlaylistImporter::ConvertGroup(const ISXMLNodePtr& iGroup) {
  IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
  TUpdateScope update(*list);
  list->Add(NewDummy(Instance(), iGroup->GetChildNodeText("Title", "")));
  for (const ISXMLNodePtr& element : iGroup->SelectNodes("Element")) {
    const std::string filename = GetElementFilename(element);
    IPlaylistItemPtr item;
    if (!filename.empty()) {
      // The empty set requests no import tasks; the markers and gain are taken from the show file
      // below.
      item = CreateItemFromFileWithTasks(filename, {});
      item->SetArtist(element->GetChildNodeText("Music_Performer", ""));
      const TTimeValue duration = Milliseconds(element, "Time_Duration");
      item->SetDuration(duration);
      if (item->IsCueable()) {
        const TTimeValue cueIn = Milliseconds(element, "Fade_MarkIn"), cueOut = Milliseconds(element, "Fade_MarkOut");
        item->SetCuePosition(ptCueIn, cueIn);
        item->SetCuePosition(ptCueOut, cueOut);
        // DigAS gives the closing fades as lengths counted back from the end, so they need an
        // absolute end: the cue-out, or the duration when there is none. With Fade_MarkOut 180000
        // and Fade_FadeOut 5000 the fade-out starts at 180 - 5 = 175 seconds.
        const TTimeValue end = cueOut > 0 ? cueOut : duration;
        // The fade-in is a length too, counted from the cue-in: 2000 and 1500 give 3.5 seconds.
        // Zero leaves the position unset.
        if (TTimeValue v = Milliseconds(element, "Fade_FadeIn"); v > 0) item->SetCuePosition(ptFadeIn, cueIn + v);
        if (TTimeValue v = Milliseconds(element, "Fade_FadeOut"); v > 0) item->SetCuePosition(ptFadeOut, end - v);
        // Unlike the fades, a negative value counts here: -2000 with an end of 180 starts the next
        // item at 182, after this one's end.
        if (TTimeValue v = Milliseconds(element, "Fade_LinkOut"); v != 0) item->SetCuePosition(ptStartNext, end - v);
        // From here on the markers are absolute positions and are passed on unchanged, 0 included.
        item->SetCuePosition(ptRamp1, Milliseconds(element, "Fade_Intro"));
        item->SetCuePosition(ptRamp2, Milliseconds(element, "Fade_Intro2"));
        item->SetCuePosition(ptOutro, Milliseconds(element, "Fade_Outro"));
        item->SetCuePosition(ptHookIn, Milliseconds(element, "Fade_HookIn"));
        item->SetCuePosition(ptHookOut, Milliseconds(element, "Fade_HookOut"));
      }
      if (item->IsPlayable()) item->SetAmplification(StrToFloatDotDef(element->GetChildNodeText("Fade_Gain", ""), 0));
    } else {
      // An element without a file still holds its place and its length in the show.
      item = NewDummy(Instance(), "");
      item->SetDuration(Milliseconds(element, "Time_Duration"));
    }
    // These fields apply to file items and dummies alike, and come after the item's creation so
    // that the show's values have the last word over the file's.
    item->SetTitle(element->GetChildNodeText("Title", ""));
    item->SetComment(element->GetChildNodeText("Info", ""));
    item->SetItemType(DigASItemType(element->GetChildNodeText("Class", "")));
    ISXMLNodeListPtr children = element->GetChildNodes();
    for (int i = 0; i < children->GetCount(); ++i) {
      ISXMLNodePtr child = children->GetItem(i);
      const std::string name = child->GetNodeName();
      // The prefix is six characters long, so Music_Performer is stored as the attribute
      // "Performer", in addition to the artist set above. Empty values create no attribute.
      if (name.starts_with("Music_") && !child->GetNodeText().empty())
        item->GetAttributes()->SetValue(name.substr(6), child->GetNodeText());
    }
    list->Add(item);
  }
  update.End();
  return list;
}

// The spelling of the root tag selects the layout, and case matters: "SHOW" holds a flat row of
// items, "Show" holds tracks and pools made of groups. Another root is rejected by an exception
// rather than read as an empty show.
IPlaylistPtr TBaseDigASPlaylistImporter::DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr&) {
  ISXMLDocumentPtr document = CreateXMLDocFromFile(iFilename);
  ISXMLNodePtr root = document->GetDocumentElement();
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  TUpdateScope update(*result);
  if (root->GetNodeName() == "SHOW") {
    for (const ISXMLNodePtr& entry : root->SelectNodes("ITEM")) {
      const std::string file = FirstText(entry, "AUDIO/FILENAME");
      // The presence of the node decides, not its text: an entry without AUDIO/FILENAME becomes a
      // container.
      IPlaylistItemPtr item = entry->SelectNode("AUDIO/FILENAME")
                                  ? CreateItemFromFile(file)
                                  : IPlaylistItemPtr(Instance().GetFactory().CreateContainerPlaylistItem());
      item->SetTitle(FirstText(entry, "TITLE"));
      item->SetArtist(FirstText(entry, "AUTHOR"));
      // A missing STARTTYPE reads as empty text and therefore does not link the item.
      if (FirstText(entry, "FLAGS/STARTTYPE") == "0") {
        // The options are read, extended and written back so that those already set on the item
        // survive.
        TPlaylistItemOptions options = item->GetOptions();
        options.Include(pioLinked);
        item->SetOptions(options);
      }
      result->Add(item);
    }
  } else if (root->GetNodeName() == "Show") {
    // All track groups come first, then all pool groups, joined into one list in file order within
    // each kind.
    for (const char* path : {"Track/Group", "Pool/Group"})
      for (const ISXMLNodePtr& group : root->SelectNodes(path)) result->Append(ConvertGroup(group), true);
  } else {
    throw EMessage("Not a valid DigAS Show file. Invalid start tag \"" + root->GetNodeName() + "\"");
  }
  update.End();
  return result;
}

IPlaylistPtr TSRPortableDigASPlaylistImporter::DoLoadPlaylist(const std::string& iFilename,
                                                              const IProgressIndicatorPtr& iProgressIndicator) {
  // This must precede the base call, which reaches GetElementFilename through ConvertGroup and
  // needs the folder there. Files in the "SHOW" layout never ask for it; their names are used as
  // written.
  fPlaylistFolder = FolderOfFile(iFilename);
  return TBaseDigASPlaylistImporter::DoLoadPlaylist(iFilename, iProgressIndicator);
}

// The audio lies beside the show under a readable name, so the stored path serves just for its
// extension. Performer "Band", title "Song" and a stored "X1.WAV" lead to "Band-Song.wav" in the
// show's folder, provided the cleaning leaves the name as it is. Without a performer the title
// stands alone.
std::string TSRPortableDigASPlaylistImporter::GetElementFilename(const ISXMLNodePtr& iElement) {
  const std::string original = TBaseDigASPlaylistImporter::GetElementFilename(iElement);
  // Without this test an element that has no audio would get a file name made from its title and
  // no longer become a dummy.
  if (original.empty()) return original;
  const std::string performer = iElement->GetChildNodeText("Music_Performer", "");
  const std::string title = iElement->GetChildNodeText("Title", "");
  const std::string name = performer.empty() ? title : performer + "-" + title;
  // Cleaning is applied to the name alone, so the separators of the folder are not touched.
  return fPlaylistFolder + CleanImportFilename(name) + LowerCaseASCII(ExtractFileExtAnySeparator(original));
}

// ---------------------------------------------------------------- d'accord NAS

IPlaylistPtr TDaccordNASPlaylistImporter::DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr&) {
  ISXMLDocumentPtr document = CreateXMLDocFromFile(iFilename);
  ISXMLNodePtr root = document->GetDocumentElement();
  if (root->GetNodeName() != "OnAirTransmission")
    throw EMessage("Not a valid d'accord NAS file. Invalid start tag \"" + root->GetNodeName() + "\"");
  // A first pass collects the IDs that other elements name as their parent, because an element
  // must be created as a container before its children are read.
  std::set<std::string> parents;
  for (const ISXMLNodePtr& parent : root->SelectNodes("OAElement/ParentElementId")) parents.insert(parent->GetNodeText());
  std::map<std::string, IContainerPlaylistItemPtr> containers;
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  TUpdateScope update(*result);
  const auto time = [](const ISXMLNodePtr& iNode, const std::string& iName) {
    return StrToTimeValueDef(iNode->GetChildNodeText(iName, ""), 0);
  };
  // Nesting relies on file order: a child is put into its parent only if the parent was already
  // read and became a container. Otherwise the child goes to the top level.
  for (const ISXMLNodePtr& element : root->SelectNodes("OAElement")) {
    const std::string id = element->GetAttribute("Id");
    IPlaylistItemPtr item;
    if (ISXMLNodePtr media = element->SelectNode("MediaItem")) {
      item = CreateItemFromFileWithTasks(media->GetChildNodeText("FileLocation", ""), {});
      item->SetTitle(media->GetChildNodeText("Title", ""));
      std::string artist = media->GetChildNodeText("MainInterpret", "");
      // The author stands in when no main interpreter is given.
      item->SetArtist(artist.empty() ? media->GetChildNodeText("Author", "") : artist);
      item->SetDuration(time(media, "Duration"));
      // These markers are absolute times, so no end has to be worked out as for DigAS. Once a
      // marker set exists, a marker missing from it is written as 0.
      if (ISXMLNodePtr markers = media->SelectNode("MarkerSet"); markers && item->IsCueable()) {
        static const std::pair<const char*, TCuePositionType> cMarkers[] = {
            {"MarkIn", ptCueIn}, {"MarkOut", ptCueOut}, {"FadeIn", ptFadeIn},      {"FadeOut", ptFadeOut},
            {"Intro", ptRamp1},  {"Outro", ptOutro},    {"CrossOut", ptStartNext}};
        for (const auto& [name, type] : cMarkers) item->SetCuePosition(type, time(markers, name));
      }
    } else {
      // An element without media becomes a container if something refers to it, else a dummy.
      if (parents.count(id)) {
        IContainerPlaylistItemPtr container = Instance().GetFactory().CreateContainerPlaylistItem();
        containers[id] = container;
        item = container;
      } else {
        item = Instance().GetFactory().CreateDummyPlaylistItem();
      }
      item->SetTitle(element->GetChildNodeText("Title", ""));
      item->SetDuration(time(element, "Duration"));
    }
    const std::string type = element->GetChildNodeText("ElementType", "");
    // "Story" is mapped by hand; other types are looked up as keys of the item type enumeration,
    // with pitUnknown for those not found.
    item->SetItemType(type == "Story" ? pitNews : TEnum<TPlaylistItemType>::FromKey(type, pitUnknown));
    auto parent = containers.find(element->GetChildNodeText("ParentElementId", ""));
    // A container is registered before this lookup, so an element naming itself as parent would
    // find itself; the comparison keeps it from being added to its own playlist.
    if (parent != containers.end() && parent->second != item)
      parent->second->GetPlaylist()->Add(item);
    else
      result->Add(item);
  }
  update.End();
  return result;
}

// ---------------------------------------------------------------- Zillenbiller

IPlaylistPtr TZillenbillerPlaylistImporter::DoLoadPlaylist(const std::string& iFilename,
                                                           const IProgressIndicatorPtr& iProgressIndicator) {
  IConfigurationPtr config = Instance().GetConfig();
  // The path is put together with backslashes and converted by StoredPathToNative when the item is
  // created.
  const std::string musicFolder = (config ? config->ReadString("Skarvel", "Zillenbiller", "MusicFolder", "") : "") + "\\";
  const int tohDuration = config ? config->ReadInteger("Skarvel", "Zillenbiller", "TOHDuration", 210) : 210;
  const std::vector<std::string> lines = ReadTextFileLines(iFilename, teDetect);
  // The parameter is const, so a local copy is passed to EnsureProgressIndicator and used from
  // then on.
  IProgressIndicatorPtr indicator = iProgressIndicator;
  EnsureProgressIndicator(indicator);
  ISimpleProgressIndicatorAccessPtr progress =
      indicator->StartSimpleProgress(static_cast<int64_t>(lines.size()), rmNumber);
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  const auto tv = [](const std::string& iText) { return StrToTimeValueDef(iText, 0); };
  const auto hundredths = [](const std::string& iText) { return StrToFloatDotDef(iText, 0) / 100.0; };
  {
    TUpdateScope update(*result);
    for (const std::string& line : lines) {
      progress->StepIt();
      TRegExValues m;
      IPlaylistItemPtr item;
      // Remembers which of the two music patterns matched, since they deliver artist and title
      // differently.
      bool tabbed = false;
      // A line such as "10:00:00M---" marks the hour: a dummy with hard timing at that time, which
      // also shows the time as its artist.
      if (TryRegExMatch(line, R"(^(\d\d:\d\d:\d\d)M---)", m)) {
        item = NewDummy(Instance(), "Top of the hour");
        item->SetArtist(m.GetString(1));
        item->SetDuration(tohDuration);
        item->SetTiming(timHard);
        item->SetFixTime(StrToSignedTimeDef(m.GetString(1), 0));
        item->SetColor(65280);
      } else if ((tabbed = TryRegExMatch(
                      line,
                      R"(^\d\d:\d\d:\d\dD-M-(\d\d\d\d)-(\d\d)\t<(\d\d:\d\d)>\t+(\d\d)\t\((\d\d:\d\d):(\d\d)\s-\s(\d\d:\d\d):(\d\d)\)\t(.*)\t(.*))",
                      m)) ||
                 TryRegExMatch(
                     line,
                     R"(^\d\d:\d\d:\d\dD-M-(\d\d\d\d)-(\d\d)\s<(\d\d:\d\d)>\s+(\d\d)\t\((\d\d:\d\d):(\d\d)\s-\s(\d\d:\d\d):(\d\d)\)\s+(.*))",
                     m)) {
        // The two numbers of the line form folder and file: D-M-1234-56 leads to 1234\56.mp3 below
        // the music folder.
        item = CreateItemFromFile(StoredPathToNative(musicFolder + m.GetString(1) + "\\" + m.GetString(2) + ".mp3"));
        item->SetDuration(tv(m.GetString(3)));
        if (item->IsCueable()) {
          item->SetCuePosition(ptRamp1, tv(m.GetString(4)));
          // The last pair of digits counts hundredths: 00:01:25 is the time 00:01 plus 0.25
          // seconds.
          item->SetCuePosition(ptCueIn, tv(m.GetString(5)) + hundredths(m.GetString(6)));
          item->SetCuePosition(ptFadeOut, tv(m.GetString(7)) + hundredths(m.GetString(8)));
        }
        if (tabbed) {
          item->SetArtist(m.GetString(9));
          item->SetTitle(m.GetString(10));
        } else {
          // Without tabs the text has fixed columns: characters 0 to 19 are the artist, 20 is
          // skipped and 21 to 40 are the title. Counting characters rather than bytes keeps the
          // columns right with accented letters.
          item->SetArtist(Trim(CharacterRange(m.GetString(9), 0, 20)));
          item->SetTitle(Trim(CharacterRange(m.GetString(9), 21, 20)));
        }
      } else if (TryRegExMatch(
                     line,
                     R"(^\d\d:\d\d:\d\d.-B\s+<(\d\d:\d\d)>\s+(\d\d)\s+\((\d\d:\d\d):(\d\d)\s-\s(\d\d:\d\d):(\d\d)\)\s+(.*))",
                     m)) {
        // These lines carry a complete file name, so the music folder is not used, and the groups
        // sit two lower than in the music patterns because the number pair is absent.
        item = CreateItemFromFileWithTasks(m.GetString(7), {});
        item->SetDuration(tv(m.GetString(1)));
        if (item->IsCueable()) {
          item->SetCuePosition(ptRamp1, tv(m.GetString(2)));
          item->SetCuePosition(ptCueIn, tv(m.GetString(3)) + hundredths(m.GetString(4)));
          item->SetCuePosition(ptFadeOut, tv(m.GetString(5)) + hundredths(m.GetString(6)));
        }
        item->SetColor(65535);
      } else {
        // A line that fits no pattern is kept as a dummy showing its full text, so nothing from
        // the log disappears silently.
        item = NewDummy(Instance(), line);
        item->SetArtist("?");
      }
      result->Add(item);
    }
    update.End();
  }
  // Comes after the update has ended and before the breaks are placed, which depends on calculated
  // start times.
  result->Invalidate();

  // The breaks of the companion file, each before the first item calculated to start after it.
  const std::string breaksFile = std::filesystem::path(iFilename).replace_extension(".sa1").string();
  // The companion has the same name with the extension .sa1 and is optional; without it the music
  // list is the whole result.
  if (!std::filesystem::exists(breaksFile)) return result;
  // A copy, so that dropping the auto cue for spots leaves the importer's own setting alone.
  TFileImportTasks spotTasks = fFileImportTasks;
  spotTasks.Exclude(fitAutoCue);
  std::vector<IContainerPlaylistItemPtr> containers;
  IContainerPlaylistItemPtr current;
  // current is the open break: a header line opens one, an empty line closes it, and other lines
  // add spots to it. Lines outside a break are ignored.
  for (const std::string& line : ReadTextFileLines(breaksFile, teDetect)) {
    TRegExValues m;
    if (line.empty()) {
      current.reset();
    } else if (TryRegExMatch(line, R"(^(\d\d:\d\d)\s(.*)\s+\d\d:\d\d)", m)) {
      // "10:20 News 10:23" opens a break titled "News" with soft timing at 10:20; the closing time
      // is matched but not used.
      current = Instance().GetFactory().CreateContainerPlaylistItem();
      current->SetColor(255);
      current->SetTitle(m.GetString(2));
      current->SetTiming(timSoft);
      current->SetFixTime(StrToSignedTimeDef(m.GetString(1), 0));
      containers.push_back(current);
    } else if (current) {
      // Straight from the file: the importer's folder and extension rules are not for these names.
      IPlaylistItemPtr spot = CreateImportedFileItem(Instance(), CharacterRange(line, 36), spotTasks);
      // Fixed columns again: the title takes 15 characters from character 10, the file name runs
      // from character 36 to the end.
      spot->SetTitle(Trim(CharacterRange(line, 10, 15)));
      current->GetPlaylist()->Add(spot);
    }
  }
  for (const auto& container : containers) {
    const TDateTime fixed = container->GetFixTime();
    int at = -1;
    // The search starts anew for each break because an earlier insertion has shifted the indexes.
    for (int i = 0; i < result->GetCount() && at < 0; ++i) {
      IPlaylistItemMetadataPtr metadata = result->GetMetadata(i);
      const TDateTime start = metadata->GetStartTime(sttCalculated);
      // Subtracting the whole days leaves the time of day: 45000.4375 becomes 0.4375, or 10:30,
      // which lies after a break at 10:20. An item starting exactly at the break's time stays in
      // front of it, and overflowing items are passed over.
      if (start - std::floor(start) > fixed && !metadata->GetStatusFlags().Contains(pisfOverflow)) at = i;
    }
    // With no later item the break goes to the end.
    if (at < 0)
      result->Add(container);
    else
      result->Insert(at, container);
  }
  return result;
}

}  // namespace skarvel

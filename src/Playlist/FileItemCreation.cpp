/*
 * Turns file names, XML nodes and stored objects into playlist items. A file name is sorted by
 * kind first: text notes, cartwall pages and playlist files have their own makers, and the rest
 * become file items. For those, the fields that come from the name are set first and ReadMetadata
 * fills in the others. It carries two sets of what is still wanted, and a step that supplies
 * something takes it out, so earlier sources win over later ones. The factory class at the end
 * passes the instance and the current settings to the free functions.
 */
#include "Playlist/FileItemCreation.h"

#include "Classes/core/DebugTools.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/CartwallPagePlaylistItem.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemTools.h"
#include "Playlist/Playlist.h"
#include "Playlist/PlaylistLoadResult.h"

#include <filesystem>

namespace skarvel {

namespace {

// ASCII only, so lengths and offsets stay those of the original.
std::string LowerExtension(const std::string& iFilename) { return LowerCaseASCII(ExtractFileExtAnySeparator(iFilename)); }

// The error_code overload answers false for a path that is absent or cannot be queried, where the
// other one would throw. A folder gives false too.
bool FileExists(const std::string& iFilename) {
  std::error_code error;
  return std::filesystem::is_regular_file(StoredPathToNative(iFilename), error);
}

template <class I>
std::shared_ptr<I> CreateItemOfClass(IInstanceData& iInstance, const std::string& iClassID) {
  auto item = std::dynamic_pointer_cast<I>(
      CreateObjectFromClassList(iInstance, iInstance.GetFactory().GetClasses(IPlaylistItem::IID), iClassID));
  if (!item) throw EIntfCastError("Interface not supported");
  return item;
}

// The first item a database finds for the file; errors of a database are ignored.
IFilePlaylistItemPtr ReverseLookup(IInstanceData& iInstance, const std::string& iName) {
  IDatabaseListPtr databases = iInstance.GetDatabases();
  if (!databases) return nullptr;
  for (int i = 0; i < databases->GetCount(); ++i) {
    // The try sits inside the loop, so a failing database loses only its own turn and the next one
    // is still asked.
    try {
      auto lookup = std::dynamic_pointer_cast<IReverseLookupDatabase>(databases->GetItem(i));
      if (!lookup) continue;
      // A hit that is not a file item is passed over and the search goes on.
      if (auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(lookup->ReverseLookup(iName))) return item;
    } catch (const std::exception&) {
    }
  }
  return nullptr;
}

// Markers written into a name as "[A-B-C-D]": cue in A/10 s, ramp 1 B/10 s,
// and C/10 s before the end the marker that D chooses.
struct TBracketMarkers {
  bool Found = false;
  long long A = 0, B = 0, C = 0, D = 0;
};

long long ToNumber(const std::string& iDigits) {
  try {
    return std::stoll(iDigits);
  } catch (const std::exception&) {
    return -1;  // too long to be a time: chooses nothing
  }
}

void SetArtistTitleFromName(const IFilePlaylistItemPtr& iItem, TBracketMarkers& oMarkers) {
  TRegExValues m;
  std::string title = iItem->GetTitle();
  // The title "Song [5-120-30-0]" becomes "Song" with A=5, B=120, C=30 and D=0. The numbers are
  // only kept here, as C counts from the end and needs the duration, which is read later.
  if (TryRegExMatch(title, R"((.*)\s+\[(\d+)-(\d+)-(\d+)-(\d+)\]$)", m)) {
    iItem->SetTitle(m.GetString(1));
    oMarkers = {true, ToNumber(m.GetString(2)), ToNumber(m.GetString(3)), ToNumber(m.GetString(4)),
                ToNumber(m.GetString(5))};
    // Read again so that the split below works on the title without the brackets.
    title = iItem->GetTitle();
  }
  TArtistTitle parts;
  // A title that does not split keeps its text and leaves the artist untouched.
  if (!SplitArtistTitle(title, parts)) return;
  iItem->SetArtist(parts.Artist);
  iItem->SetTitle(parts.Title);
  if (!parts.Year.empty()) iItem->GetAttributes()->SetValue("Year", parts.Year);
}

// Sets the marker when it is still wanted; it is then no longer wanted.
void SetWantedMarker(const IFilePlaylistItemPtr& iItem, TCuePositionTypes& ioWanted, TCuePositionType iType,
                     TTimeValue iValue) {
  if (!ioWanted.Contains(iType)) return;
  iItem->SetCuePosition(iType, iValue);
  ioWanted.Exclude(iType);
}

// An offset longer than the item gives 0: duration 180 and offset 200 do not yield -20.
TTimeValue BeforeEnd(TTimeValue iDuration, TTimeValue iOffset) { return std::max<TTimeValue>(iDuration - iOffset, 0); }

void ReadTilde(const IFilePlaylistItemPtr& iItem, TFileImportOptions iOptions, TCuePositionTypes& ioMarkers) {
  std::string name = iItem->GetFilename();
  const std::string ext = ExtractFileExtAnySeparator(name);
  // The extension has to go first, because the pattern expects the number at the very end of the
  // name.
  name.resize(name.size() - ext.size());
  TRegExValues m;
  if (!TryRegExMatch(name, R"(~(\d+(\.(\d+))?)$)", m)) return;
  // The number counts back from the end: "Song~12.5.mp3" lasting 200 s gives 187.5.
  const TTimeValue position = BeforeEnd(iItem->GetDuration(), StrToFloatDot(m.GetString(1)));
  // The three options are independent, so one number can set up to three markers.
  if (iOptions.Contains(fioTildeAsStartNext)) SetWantedMarker(iItem, ioMarkers, ptStartNext, position);
  if (iOptions.Contains(fioTildeAsOutro)) SetWantedMarker(iItem, ioMarkers, ptOutro, position);
  if (iOptions.Contains(fioTildeAsFadeOut)) SetWantedMarker(iItem, ioMarkers, ptFadeOut, position);
}

void ApplyBracketMarkers(const IFilePlaylistItemPtr& iItem, const TBracketMarkers& iMarkers,
                         TCuePositionTypes& ioMarkers) {
  // With "[5-120-30-0]" and a duration of 200 s, cue in becomes 0.5, ramp 1 becomes 12 and start
  // next becomes 197.
  SetWantedMarker(iItem, ioMarkers, ptCueIn, iMarkers.A / 10.0);
  SetWantedMarker(iItem, ioMarkers, ptRamp1, iMarkers.B / 10.0);
  const TTimeValue duration = iItem->GetDuration();
  // The third marker counts from the end, so without a known duration, or with C at 0, only the
  // first two are set.
  if (!(duration > 0 && iMarkers.C > 0)) return;
  const TTimeValue position = BeforeEnd(duration, iMarkers.C / 10.0);
  // D from 1 to 9 chooses fade out, 0 start next and 10 cue out; other values set nothing.
  if (iMarkers.D >= 1 && iMarkers.D <= 9)
    SetWantedMarker(iItem, ioMarkers, ptFadeOut, position);
  else if (iMarkers.D == 0)
    SetWantedMarker(iItem, ioMarkers, ptStartNext, position);
  else if (iMarkers.D == 10)
    SetWantedMarker(iItem, ioMarkers, ptCueOut, position);
}

std::string ArtworkFilename(const std::string& iMimeType) {
  const std::string mimeType = LowerCaseASCII(iMimeType);
  // Matches part of the text, so both "image/jpeg" and "JPG" give cover.jpg. A type that is
  // neither JPEG nor PNG falls through to cover.dat.
  if (mimeType.find("jpg") != std::string::npos || mimeType.find("jpeg") != std::string::npos) return "cover.jpg";
  if (mimeType.find("png") != std::string::npos) return "cover.png";
  return "cover.dat";
}

void MeasureLoudness(IInstanceData& iInstance, const IFilePlaylistItemPtr& iItem, TFileImportTasks iTasks,
                     TMetadataParts& ioParts) {
  bool unknown = false;
  // A level of -1000 stands for not yet measured. One such level is enough to analyze the file,
  // and all three are then replaced together.
  for (TLevelType type : {ltPeak, ltTruePeak, ltLoudness}) unknown = unknown || iItem->GetLevel(type) == -1000;
  if (unknown) {
    // No analyzer registered raises here and ends the metadata block.
    auto analyzer = std::dynamic_pointer_cast<ILoudnessAnalyzer>(
        iInstance.GetFactory().CreateObject(ILoudnessAnalyzer::IID, 0));
    if (!analyzer) throw EIntfCastError("Interface not supported");
    TLoudnessInfo info;
    analyzer->AnalyzeFile(iItem->CreateFileData(apOnAir), info, nullptr);
    for (TLevelType type : {ltPeak, ltTruePeak, ltLoudness}) iItem->SetLevel(type, info.Levels[type]);
  }
  // Reached with measured levels or with levels that were known already, so loudness is settled
  // either way.
  ioParts.Exclude(mpLoudness);
  // Normalizing comes after the levels have been stored in the item. It needs both the task and a
  // normalization that no earlier source supplied.
  if (iTasks.Contains(fitNormalize) && ioParts.Contains(mpNormalization)) {
    NormalizeFileItem(iInstance, iItem, nullptr);
    ioParts.Exclude(mpNormalization);
  }
}

void RunAutoCue(IInstanceData& iInstance, const IFilePlaylistItemPtr& iItem, TCuePositionTypes iMarkers) {
  // The engine runs only if cue in, fade out or cue out is still open. It is then given the whole
  // set of open markers, not just these three.
  if (!(iMarkers.Contains(ptCueIn) || iMarkers.Contains(ptFadeOut) || iMarkers.Contains(ptCueOut))) return;
  // Having no engine registered is a normal case and returns quietly, whereas a missing loudness
  // analyzer raises.
  if (iInstance.GetFactory().GetClasses(IAutoCueEngine::IID).empty()) return;
  auto engine = std::dynamic_pointer_cast<IAutoCueEngine>(iInstance.GetFactory().CreateObject(IAutoCueEngine::IID, 0));
  if (!engine) throw EIntfCastError("Interface not supported");
  if (iItem->GetCapabilities().Contains(picAutoCue) && !iMarkers.Empty())
    engine->PerformAutoCueSelective(iItem, iMarkers, false);
}

void LoadCueSheetSidecars(const IFilePlaylistItemPtr& iItem, const std::string& iName) {
  // The item's cue data is asked for only when there is something to put in it.
  try {
    // The suffix is appended to the full name, so "song.mp3" looks for "song.mp3.cue". Each
    // sidecar has its own try, so an unreadable .cue does not keep the .csv from loading.
    if (FileExists(iName + ".cue")) iItem->GetCueData()->LoadFromCueSheet(iName + ".cue");
  } catch (const std::exception&) {
  }
  try {
    if (FileExists(iName + ".csv")) iItem->GetCueData()->LoadFromAuditionCSV(iName + ".csv");
  } catch (const std::exception&) {
  }
}

void ApplyBackupCacheNames(const IFilePlaylistItemPtr& iItem, const std::vector<TAutoBackupCacheConfig>& iConfig) {
  const std::string filename = iItem->GetFilename();
  const std::string lower = LowerCaseASCII(filename);
  for (const TAutoBackupCacheConfig& entry : iConfig) {
    // The comparison uses the lower-case name because OriginalPath is stored in lower case. An
    // empty OriginalPath would match every file and is skipped.
    if (entry.OriginalPath.empty() || lower.compare(0, entry.OriginalPath.size(), entry.OriginalPath) != 0) continue;
    // Cut from the name as written, so the rest keeps its case. With original "m:/music/" and
    // backup "b:/", "M:/Music/Pop/A.mp3" gets the backup name "b:/Pop/A.mp3".
    const std::string rest = filename.substr(entry.OriginalPath.size());
    // The loop does not stop at a match, so of several matching entries the last one with a
    // non-empty path decides.
    if (!entry.BackupPath.empty()) iItem->SetBackupFilename(entry.BackupPath + rest);
    if (!entry.CachePath.empty()) iItem->SetCacheFilename(entry.CachePath + rest);
  }
}

void ReadMetadata(IInstanceData& iInstance, const TFileItemCreationSettings& iSettings,
                  const IFilePlaylistItemPtr& iItem, const std::string& iName, TFileImportTasks iTasks,
                  const TBracketMarkers& iBrackets) {
  IMetadataHandlerPtr handler = AudioSourceFactory(iInstance).CreateMetadataHandler(iItem);
  if (!handler) throw EIntfCastError("Interface not supported");
  // Both sets start full. The order of the steps below is therefore the order of precedence, and
  // moving a step changes which source wins.
  TMetadataParts parts = TMetadataParts::FromOrdinals(TOrdinalSet::Range(mpArtwork + 1));
  TCuePositionTypes markers = TCuePositionTypes::FromOrdinals(TOrdinalSet::Range(CUE_POSITION_TYPE_COUNT));
  const auto stillWanted = [&] { return !parts.Empty() || !markers.Empty(); };
  // Records whether the first two readers supplied all parts. Markers do not count, and the value
  // only decides about saving at the end.
  bool complete = false;

  if (iTasks.Contains(fitSMD)) {
    handler->ReadSMDEx(parts, markers);
    complete = parts.Empty();
  }
  if (iTasks.Contains(fitTags) && stillWanted()) {
    handler->ReadCustomTagEx(parts, markers);
    complete = complete || parts.Empty();
  }
  if (iTasks.Contains(fitDuration) && stillWanted()) handler->ReadDurationEx(parts, markers);
  if (iTasks.Contains(fitNativeTags) && stillWanted()) handler->ReadNativeTagsEx(parts, markers);
  // Artwork is fetched only if the readers before have not supplied it; an empty picture leaves it
  // wanted.
  if (iTasks.Contains(fitTags) && iSettings.Options.Contains(fioImportArtwork) && parts.Contains(mpArtwork)) {
    std::string mimeType;
    TBytes data;
    if (handler->ReadAlbumArt(mimeType, data) && !data.empty()) {
      iItem->SetIconFilename(ArtworkFilename(mimeType));
      iItem->SetIconData(data);
      parts.Exclude(mpArtwork);
    }
  }
  // Follows the duration step, since the position is counted from the end. It also precedes the
  // brackets, so a marker given in both ways keeps the tilde's value.
  if (iTasks.Contains(fitTilde)) ReadTilde(iItem, iSettings.Options, markers);
  if (iBrackets.Found) ApplyBracketMarkers(iItem, iBrackets, markers);
  // Either task leads here, so normalizing alone also measures levels that are unknown.
  if ((iTasks.Contains(fitLoudness) && parts.Contains(mpLoudness)) ||
      (iTasks.Contains(fitNormalize) && parts.Contains(mpNormalization)))
    MeasureLoudness(iInstance, iItem, iTasks, parts);
  // Comes after the tags and the name, so the automatic search fills only the markers they left
  // open.
  if (iTasks.Contains(fitAutoCue)) RunAutoCue(iInstance, iItem, markers);
  // Sidecar files depend on no task; they are read whenever no reader supplied cue data.
  if (parts.Contains(mpCueData)) LoadCueSheetSidecars(iItem, iName);
  // Saving waits until here so that measured levels and found markers are part of what is written.
  // A failed save is ignored and the item is still good to use.
  if (iTasks.Contains(fitAutoSaveSMD) && !complete) {
    try {
      iItem->SaveSMD();
    } catch (const std::exception&) {
    }
  }
  ApplyBackupCacheNames(iItem, iSettings.AutoBackupCache);
}

}  // namespace

IFilePlaylistItemPtr CreateFilePlaylistItemWithDefaultType(IInstanceData& iInstance,
                                                           const TFileItemCreationSettings& iSettings,
                                                           const std::string& iFilename, TFileImportTasks iTasks,
                                                           TPlaylistItemType iDefaultItemType) {
  std::string name = iFilename;
  // A shortcut is resolved first, so lookup, title and metadata all refer to its target.
  if (LowerExtension(name) == ".lnk") name = ResolveShellLink(name);

  if (iTasks.Contains(fitDatabaseLookup))
    if (IFilePlaylistItemPtr found = ReverseLookup(iInstance, name)) return found;

  auto item = CreateItemOfClass<IFilePlaylistItem>(iInstance, "File");
  // Keeps the many changes below in one update bracket that closes when the function returns.
  TUpdateScope update(*item);

  item->SetFilename(name);
  std::string title = ExtractFileNameWithoutExt(name);
  TRegExValues m;
  // Taking the whole name as external ID has precedence; with both options on, "##" is not split.
  if (iSettings.Options.Contains(fioFilenameAsExternalID)) {
    item->SetExternalID(title);
  } else if (iSettings.Options.Contains(fioExtractExternalID) && TryRegExMatch(title, "(.*)##(.*)", m)) {
    title = m.GetString(1);
    item->SetExternalID(m.GetString(2));
  }
  // Has to be set before SetArtistTitleFromName, which reads the title back from the item.
  item->SetTitle(title);
  item->SetItemType(iDefaultItemType);

  TBracketMarkers brackets;
  if (iSettings.Options.Contains(fioArtistTitleFromFilename)) SetArtistTitleFromName(item, brackets);

  // A file on a server is read when it plays, never while a list loads: a
  // radio stream has no end to read to, and a server that takes the
  // connection and says nothing would hold the load for its time-out at
  // every reader.
  if (GetFileLocationKind(name) == flkInternet && !TReadServerDetailsScope::Active()) {
    // Backup and cache names need only the file name, so they are applied even though ReadMetadata
    // is skipped.
    ApplyBackupCacheNames(item, iSettings.AutoBackupCache);
    return item;
  }

  // Metadata is a best effort: the item keeps what was set before a reader failed.
  try {
    ReadMetadata(iInstance, iSettings, item, name, iTasks, brackets);
  } catch (const std::exception&) {
    // A worker told to end stopped reading it: the item would only be half
    // made (cue points not searched to the end), so the stop goes through.
    if (TSimpleThread* thread = TSimpleThread::Current(); thread && thread->Terminated()) throw;
  }
  return item;
}

IPlaylistItemPtr CreateTextNoteItem(IInstanceData& iInstance, const std::string& iFilename) {
  const std::vector<std::string> lines = LoadLinesFromFile(iFilename);
  auto item = CreateItemOfClass<IPlaylistItem>(iInstance, "Dummy");
  TUpdateScope update(*item);
  // The file name serves as title until a #TITLE line replaces it.
  item->SetTitle(ExtractFileNameWithoutExt(iFilename));
  std::string comment;
  TRegExValues m;
  for (const std::string& line : lines) {
    // A line that matches none of the three directives goes into the comment. If a directive is
    // repeated, the last one counts.
    if (TryRegExMatch(line, R"(^#TITLE\s+(.*))", m))
      item->SetTitle(m.GetString(1));
    else if (TryRegExMatch(line, R"(^#ARTIST\s+(.*))", m))
      item->SetArtist(m.GetString(1));
    else if (TryRegExMatch(line, R"(^#DURATION\s+(.*))", m))
      item->SetDuration(StrToDuration(m.GetString(1)));
    else
      comment += line + "\n";
  }
  item->SetComment(comment);
  return item;
}

IPlaylistItemPtr CreateCartwallPageItem(IInstanceData& iInstance, const std::string& iFilename) {
  auto item = CreateItemOfClass<ICartwallPagePlaylistItem>(iInstance, "CartwallPage");
  TUpdateScope update(*item);
  item->SetFilename(iFilename);
  item->SetTitle(ExtractFileNameWithoutExt(iFilename));
  // The page's caption is a nicety: an unreadable page still gives an item.
  try {
    ISXMLNodePtr caption;
    if (CreateXMLDocFromFile(iFilename)->GetDocumentElement()->TrySelectNode("/Caption", caption))
      item->SetTitle(caption->GetNodeText());
  } catch (const std::exception&) {
  }
  return item;
}

IPlaylistItemPtr CreatePlaylistItemFromFileWithDefaultType(IInstanceData& iInstance,
                                                           const TFileItemCreationSettings& iSettings,
                                                           const std::string& iFilename, TFileImportTasks iTasks,
                                                           TPlaylistItemType iDefaultItemType,
                                                           const IItemLookupPtr& iLookup) {
  // These two extensions are decided before the factory is asked about playlist files. The import
  // tasks and the default type matter only for the file item at the end.
  if (LowerExtension(iFilename) == ".txt") return CreateTextNoteItem(iInstance, iFilename);
  if (LowerExtension(iFilename) == ".scp") return CreateCartwallPageItem(iInstance, iFilename);
  if (iInstance.GetFactory().IsPlaylistFile(iFilename)) {
    auto item = CreateItemOfClass<IContainerLikePlaylistItem>(iInstance, "EmbeddedPlaylist");
    item->SetTitle(ExtractFileNameWithoutExt(iFilename));
    try {
      // The lookup is handed on to the playlist's loader; the other branches do not use it.
      item->GetPlaylist()->LoadFromFileEx(iFilename, iLookup, nullptr);
    } catch (EDamagedPlaylistFile& e) {
      // The exception is caught by reference and rethrown as the same object, so the item travels
      // with it to the caller.
      e.Item = item;  // holding what could be read
      throw;
    }
    return item;
  }
  return CreateFilePlaylistItemWithDefaultType(iInstance, iSettings, iFilename, iTasks, iDefaultItemType);
}

namespace {

// A stored item that cannot be made is worth a bug report in debug mode; the error still reaches the caller.
template <class F>
IPlaylistItemPtr ReportingErrors(IInstanceData& iInstance, F&& iCreate) {
  try {
    return iCreate();
  } catch (const std::exception&) {
    // A failure while writing the report is swallowed here, so that the throw below passes on the
    // original error and not this one.
    try {
      SaveDebugBugReport(iInstance, false);
    } catch (...) {
    }
    throw;
  }
}

}  // namespace

IPlaylistItemPtr CreatePlaylistItemFromXML(IInstanceData& iInstance, const ISXMLNodePtr& iNode) {
  return ReportingErrors(iInstance, [&] {
    const std::string name = PlaylistItemClassNameFromXML(iNode);
    std::string translated = name;
    // Works on a copy, since the original name is needed again after loading to tell whether it
    // was translated.
    TranslatePlaylistItemClassName(translated);
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(
        CreateObjectFromClassList(iInstance, iInstance.GetFactory().GetClasses(IPlaylistItem::IID), translated));
    if (!item) throw EIntfCastError("Interface not supported");
    item->LoadFromXML(iNode);
    // Comes after LoadFromXML, so the item already holds its loaded fields when it learns the name
    // it was stored under.
    if (translated != name) item->HandleTranslatedClassName(name);
    return item;
  });
}

IPlaylistItemPtr CreatePlaylistItemFromXMLString(IInstanceData& iInstance, const std::string& iXML) {
  // The text is parsed before ReportingErrors is entered, so malformed XML raises without a debug
  // report.
  return CreatePlaylistItemFromXML(iInstance, CreateXMLDocFromXML(iXML)->GetDocumentElement());
}

IPlaylistItemPtr CreatePlaylistItemFromStoredObject(IInstanceData& iInstance, const IPersistentObjectPtr& iValue) {
  return ReportingErrors(iInstance, [&] {
    if (IPlaylistItemPtr item = CreatePlaylistItemFromPersistentObject(iInstance, iValue)) return item;
    // Reached when no item could be made. A null object is allowed and gives an empty class name
    // in the message.
    std::string name = iValue ? iValue->FindString("Class", "") : std::string();
    TranslatePlaylistItemClassName(name);
    throw Exception("Invalid playlist item class: " + name);
  });
}

std::shared_ptr<IHookContainerPlaylistItem> CreateHookContainer(IInstanceData& iInstance, const IPlaylistPtr& iItems) {
  auto container = CreateItemOfClass<IHookContainerPlaylistItem>(iInstance, "HookContainer");
  // Cloned first, so the container does not take over the caller's own items. A null list leaves
  // the container empty.
  if (iItems) container->GetPlaylist()->Assign(iItems->Clone());
  return container;
}

// ---------------------------------------------------------------- TFileItemFactory

TFileItemFactory::TFileItemFactory(IInstanceData& iInstance, IFactoryImportSettingsPtr iSettings)
    : fInstance(iInstance), fSettings(std::move(iSettings)) {}

// Read anew for each call, so a changed setting takes effect with the next item while one being
// created keeps its values.
TFileItemCreationSettings TFileItemFactory::Settings() {
  return {fSettings->GetFileImportOptions(), fSettings->GetAutoBackupCacheConfig()};
}

IPlaylistItemPtr TFileItemFactory::CreatePlaylistItemFromFile(const std::string& iFilename, TFileImportTasks iTasks) {
  return CreatePlaylistItemFromFileEx(iFilename, iTasks, nullptr);
}

IPlaylistItemPtr TFileItemFactory::CreatePlaylistItemFromFileEx(const std::string& iFilename, TFileImportTasks iTasks,
                                                                const IItemLookupPtr& iLookup) {
  return CreatePlaylistItemFromFileWithDefaultType(iFilename, iTasks, fSettings->GetDefaultItemType(), iLookup);
}

IPlaylistItemPtr TFileItemFactory::CreatePlaylistItemFromFileWithDefaultType(const std::string& iFilename,
                                                                             TFileImportTasks iTasks,
                                                                             TPlaylistItemType iDefaultItemType,
                                                                             const IItemLookupPtr& iLookup) {
  // The qualifier is needed: the member of the same name hides the free function, and an
  // unqualified call would not find it.
  return skarvel::CreatePlaylistItemFromFileWithDefaultType(fInstance, Settings(), iFilename, iTasks,
                                                            iDefaultItemType, iLookup);
}

IFilePlaylistItemPtr TFileItemFactory::CreateFilePlaylistItem(const std::string& iFilename, TFileImportTasks iTasks) {
  return CreateFilePlaylistItemWithDefaultType(iFilename, iTasks, fSettings->GetDefaultItemType());
}

IFilePlaylistItemPtr TFileItemFactory::CreateFilePlaylistItemWithDefaultType(const std::string& iFilename,
                                                                             TFileImportTasks iTasks,
                                                                             TPlaylistItemType iDefaultItemType) {
  return skarvel::CreateFilePlaylistItemWithDefaultType(fInstance, Settings(), iFilename, iTasks, iDefaultItemType);
}

IPlaylistItemPtr TFileItemFactory::CreatePlaylistItemFromXML(const ISXMLNodePtr& iNode) {
  return skarvel::CreatePlaylistItemFromXML(fInstance, iNode);
}

IPlaylistItemPtr TFileItemFactory::CreatePlaylistItemFromXMLString(const std::string& iXML) {
  return skarvel::CreatePlaylistItemFromXMLString(fInstance, iXML);
}

IPlaylistItemPtr TFileItemFactory::CreatePlaylistItemFromPersistentObject(const IPersistentObjectPtr& iValue) {
  return CreatePlaylistItemFromStoredObject(fInstance, iValue);
}

std::shared_ptr<IHookContainerPlaylistItem> TFileItemFactory::CreateHookContainer(const IPlaylistPtr& iItems) {
  return skarvel::CreateHookContainer(fInstance, iItems);
}

IPlaylistPtr TFileItemFactory::CreatePlaylistFromFile(const std::string& iFilename) {
  IPlaylistPtr playlist = fInstance.GetFactory().CreatePlaylist();
  // An error in loading passes straight to the caller, and the partly filled playlist is not
  // attached to it here.
  playlist->LoadFromFile(iFilename);
  return playlist;
}

}  // namespace skarvel

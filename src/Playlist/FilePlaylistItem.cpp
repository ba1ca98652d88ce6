/*
 * Gives a playlist item its audio from a local file, a URL, a database server or memory, and keeps
 * the file names, age limit and measured levels that belong to it. BuildSource and CreateFileData
 * are the two ways in: both take their names from GetEffectiveFilenames, try the playback name
 * first and turn to the backup name when that throws. After the main file has opened, BuildSource
 * may run cue detection and normalization, which write their results back into the item. Levels
 * share one marker value for "not measured", on which normalization, saving and loading all
 * depend.
 */
#include "Playlist/FilePlaylistItem.h"

#include <cstdio>
#include <filesystem>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/core/TimeValues.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/FileData.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemTools.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/SilenceFileData.h"

namespace skarvel {

IFilePlaylistItemClass::~IFilePlaylistItemClass() = default;

namespace {

using T = TFilePlaylistItem;
// Marks a level without a measurement. It is compared with ==, which works because the constant
// itself is stored and never a computed value. Zero could not serve, since 0 is a valid peak
// level.
constexpr double LEVEL_NOT_MEASURED = -1000;
// The top bit of the 32-bit filter mask. MaxAge and MaxAgeFilename both carry it, so the age limit
// and the file it refers to are filtered as a pair.
constexpr uint32_t ITEMFILTER_MAXAGE = 0x80000000;

// The enum's key serves as XML element name, as name in the stored object and as the start of the
// configuration entry. Renaming a key would orphan saved levels and configured targets alike.
std::string LevelKey(int iType) { return DescribeEnum(TLevelType{}).Key(iType); }

// Kinds whose time and size are not compared with those of a cache copy. Internet names are not
// among them.
bool IsRemoteOrVirtual(const std::string& iName) {
  const TFileLocationKind kind = GetFileLocationKind(iName);
  return kind == flkDBServer || kind == flkMemory || kind == flkEmpty;
}

}  // namespace

// Picks the cache copy unless it is missing or seems to differ from the original. Differing times,
// or differing sizes, reject the cache; a time or size that cannot be read does not. So an
// original that has become unreachable still plays from its cache.
std::string ChoosePlaybackFilename(const std::string& iFilename, const std::string& iCacheFilename) {
  std::error_code error;
  if (iCacheFilename.empty() || !std::filesystem::exists(iCacheFilename, error)) return iFilename;
  // There is no local file to compare on at least one side, so an existing cache is taken as it
  // is. This also covers an item with an empty file name.
  if (IsRemoteOrVirtual(iFilename) || IsRemoteOrVirtual(iCacheFilename)) return iCacheFilename;
  TDateTime fileTime, cacheTime;
  if (TryGetFileModificationTime(iFilename, fileTime) && TryGetFileModificationTime(iCacheFilename, cacheTime) &&
      fileTime != cacheTime)
    return iFilename;  // the cache is stale
  int64_t fileSize, cacheSize;
  // Reached when the times are equal or one of them could not be read; the size then decides. With
  // equal times, 5000 against 4000 bytes means a differing copy and the original is played.
  if (!TryGetFileSize(iFilename, fileSize) || !TryGetFileSize(iCacheFilename, cacheSize) || fileSize == cacheSize)
    return iCacheFilename;
  return iFilename;
}

// ---------------------------------------------------------------- class

void TFilePlaylistItem::DescribeClass(TClassDescription& d) {
  // Only plain fields are declared here. The levels and the RAM data are not, which is why
  // DoAssign copies them by hand and the save and load methods treat the levels separately.
  d.ClassID("File").Description("File");
  ItemCategoryAttribute(d, picFile);
  TFieldDeclarer<T> f(d);
  f.String("Filename", &T::fFilename).Filter(ITEMFILTER_FILENAMES);
  f.String("BackupFilename", &T::fBackupFilename).Filter(ITEMFILTER_FILENAMES);
  f.String("CacheFilename", &T::fCacheFilename).Filter(ITEMFILTER_FILENAMES);
  f.Integer("MaxAge", &T::fMaxAge).Filter(ITEMFILTER_MAXAGE);
  f.String("MaxAgeFilename", &T::fMaxAgeFilename).Filter(ITEMFILTER_MAXAGE);
}

void TFilePlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TCueablePlaylistItem::AfterClassConfig(iConfig);
  // Without this a new item's levels would not hold the marker, and Normalize would take them for
  // real measurements and skip the analysis.
  fLevels.fill(LEVEL_NOT_MEASURED);
}

TPlaylistItemCapabilities TFilePlaylistItem::GetCapabilities() {
  return TCueablePlaylistItem::GetCapabilities() | TPlaylistItemCapabilities{picEditDuration, picAutoCue};
}

std::string TFilePlaylistItem::GetSummary() { return ReadField(fFilename); }

// ---------------------------------------------------------------- properties

std::string T::GetFilename() { return ReadField(fFilename); }
// The setters in this group report ITEMCHANGE_GENERAL through WriteFieldEx. Code that writes the
// fields directly, such as DoExpandVariables, has to set that flag itself.
void T::SetFilename(const std::string& iValue) { WriteFieldEx(fFilename, iValue, ITEMCHANGE_GENERAL); }
std::string T::GetBackupFilename() { return ReadField(fBackupFilename); }
void T::SetBackupFilename(const std::string& iValue) { WriteFieldEx(fBackupFilename, iValue, ITEMCHANGE_GENERAL); }
std::string T::GetCacheFilename() { return ReadField(fCacheFilename); }
void T::SetCacheFilename(const std::string& iValue) { WriteFieldEx(fCacheFilename, iValue, ITEMCHANGE_GENERAL); }
int T::GetMaxAge() { return ReadField(fMaxAge); }
void T::SetMaxAge(int iValue) { WriteFieldEx(fMaxAge, iValue, ITEMCHANGE_GENERAL); }
std::string T::GetMaxAgeFilename() { return ReadField(fMaxAgeFilename); }
void T::SetMaxAgeFilename(const std::string& iValue) { WriteFieldEx(fMaxAgeFilename, iValue, ITEMCHANGE_GENERAL); }
IFileDataPtr T::GetRAMFileData() { return ReadField(fRAMFileData); }
void T::SetRAMFileData(const IFileDataPtr& iValue) { WriteFieldEx(fRAMFileData, iValue, ITEMCHANGE_GENERAL); }

double T::GetLevel(TLevelType iType) {
  // The type is used as an array index, so anything outside ltPeak..ltLoudness must be refused
  // before the access. The value returned may be LEVEL_NOT_MEASURED, which callers must not use as
  // a level.
  if (iType < ltPeak || iType > ltLoudness) throw ERangeError("Range check error");
  return ReadField(fLevels[iType]);
}

void T::SetLevel(TLevelType iType, double iValue) {
  if (iType < ltPeak || iType > ltLoudness) throw ERangeError("Range check error");
  WriteFieldEx(fLevels[iType], iValue, ITEMCHANGE_GENERAL);
}

// ---------------------------------------------------------------- names and opening

TEffectiveFilenames TFilePlaylistItem::GetEffectiveFilenames() {
  // One read scope covers all the names, so they belong to the same state of the item. The third
  // member, PlaybackFilename, stays empty until the others are final.
  TReadScope read(*this);
  TEffectiveFilenames names{fFilename, fBackupFilename, {}, fCacheFilename};
  if (fOptions.Contains(pioExpandVariables)) {
    TExpandVariablesContext context;
    // The instance's clock rather than the system's, and a single reading for the three names, so
    // that they cannot expand to different hours around a change of hour. The expansion works on
    // copies; the stored names keep their variables.
    context.CurrentTime = Instance().FakeNow();
    const IPlaylistItemPtr self = Ref<IPlaylistItem>();
    names.Filename = ExpandVariablesEx(Instance(), context, self, names.Filename);
    names.BackupFilename = ExpandVariablesEx(Instance(), context, self, names.BackupFilename);
    names.CacheFilename = ExpandVariablesEx(Instance(), context, self, names.CacheFilename);
  }
  // Must follow the expansion: the choice looks at real files, and a name still holding variables
  // would not be found.
  names.PlaybackFilename = ChoosePlaybackFilename(names.Filename, names.CacheFilename);
  return names;
}

void TFilePlaylistItem::LogTryingBackup(const std::string& iFilename, const std::exception& iError,
                                        const std::string& iBackup) {
  if (auto log = Instance().GetSystemLog())
    log->Log(lcWarning, "Error opening " + iFilename + ": " + iError.what() + ". Trying backup file: " + iBackup);
}

IFileDataPtr TFilePlaylistItem::CreateFileDataForName(const std::string& iFilename, TAudioPurpose iPurpose) {
  // Memory names need no file manager, so they are answered before its absence can raise. The
  // result is whatever SetRAMFileData last stored, possibly null.
  if (GetFileLocationKind(iFilename) == flkMemory) return GetRAMFileData();
  IFileManagerPtr fileManager = Instance().GetFileManager();
  if (!fileManager) throw Exception("No file manager for " + iFilename);
  IFileDataPtr data = fileManager->CreateFileDataForFile(iFilename, iPurpose, GetOptions().Contains(pioAutoReload));
  // Outside the item's lock: a download may take long, but not for ever (a
  // live stream never ends). Failing here makes the backup play, or the item an error.
  if (data && !data->WaitUntilComplete(FILE_DATA_TIMEOUT_MS))
    throw EFileError("File data of " + iFilename + " did not arrive within " +
                     std::to_string(FILE_DATA_TIMEOUT_MS / 1000) + " s");
  return data;
}

IFileDataPtr TFilePlaylistItem::CreateFileData(TAudioPurpose iPurpose) {
  // In simulation mode no file is touched: silence as long as the item's duration stands in for
  // the audio.
  if (Instance().GetOptions().Contains(goSimulationMode))
    return CreateInstanceObject<TSilenceFileData>(Instance(), GetDuration());
  const TEffectiveFilenames names = GetEffectiveFilenames();
  try {
    return CreateFileDataForName(names.PlaybackFilename, iPurpose);
  } catch (const std::exception& e) {
    // Without a backup the original exception goes on to the caller unchanged.
    if (names.BackupFilename.empty()) throw;
    LogTryingBackup(names.Filename, e, names.BackupFilename);
  }
  // Outside the try block, so a failing backup raises its own error and is not tried again.
  return CreateFileDataForName(names.BackupFilename, iPurpose);
}

IAudioSourcePtr TFilePlaylistItem::BuildSourceForName(const std::string& iFilename, TAudioPurpose iPurpose) {
  IAudioSourceFactory& factory = AudioSourceFactory(Instance());
  const IPlaylistItemPtr self = Ref<IPlaylistItem>();
  // Only a local file can bypass the file manager, when the item's option says so or the manager
  // is absent or disabled. Other kinds go through CreateFileDataForName even with pioNoFileManager
  // set.
  if (GetFileLocationKind(iFilename) == flkFile) {
    IFileManagerPtr fileManager = Instance().GetFileManager();
    if (GetOptions().Contains(pioNoFileManager) || !fileManager || !fileManager->GetEnabled())
      return factory.CreateFileAudioSource(self, iFilename);
  }
  return factory.CreateFileDataAudioSource(self, CreateFileDataForName(iFilename, iPurpose));
}

void TFilePlaylistItem::AfterOpened(TAudioPurpose iPurpose) {
  const TPlaylistItemOptions options = GetOptions();
  // The item plays even when an analysis fails: the failure is only logged.
  auto attempt = [&](const char* iWhat, const std::function<void()>& iStep) {
    try {
      iStep();
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog())
        log->Log(lcWarning, std::string(iWhat) + " failed for " + GetSummary() + ": " + e.what());
    }
  };
  // Cue positions are searched before the levels are normalized. Each step has its own attempt, so
  // a failed search does not prevent normalization.
  if (options.Contains(pioAutoAutoCue))
    attempt("Auto Cue", [&] { AutoSearchPositions({ptCueIn, ptFadeOut, ptCueOut}); });
  // Opening only to update dynamic content skips normalization but not the cue search.
  if (iPurpose != apUpdateDynamicContent && options.Contains(pioAutoNormalize))
    attempt("Normalization", [&] { NormalizeFileItem(Instance(), Ref<IPlaylistItem>(), nullptr); });
}

IAudioSourcePtr TFilePlaylistItem::BuildSource(TAudioPurpose iPurpose) {
  if (Instance().GetOptions().Contains(goSimulationMode))
    return AudioSourceFactory(Instance())
        .CreateFileDataAudioSource(Ref<IPlaylistItem>(), CreateInstanceObject<TSilenceFileData>(Instance(), GetDuration()));
  const TEffectiveFilenames names = GetEffectiveFilenames();
  IAudioSourcePtr source;
  try {
    source = BuildSourceForName(names.PlaybackFilename, iPurpose);
  } catch (const std::exception& e) {
    if (names.BackupFilename.empty()) throw;
    LogTryingBackup(names.Filename, e, names.BackupFilename);
    // Returns without AfterOpened, so the automatic analyses run only when the main name has
    // opened.
    return BuildSourceForName(names.BackupFilename, iPurpose);
  }
  AfterOpened(iPurpose);
  return source;
}

// ---------------------------------------------------------------- age and date

void TFilePlaylistItem::CheckMaxAge() {
  // Raises EMaxAge when the file is older than MaxAge minutes; 0 switches the check off. A
  // separate MaxAgeFilename, if given, is examined in place of the item's own file. The name is
  // copied in a short read scope so that the file system is asked without holding it.
  std::string name;
  {
    TReadScope read(*this);
    if (fMaxAge == 0) return;
    name = fMaxAgeFilename.empty() ? fFilename : fMaxAgeFilename;
  }
  TDateTime modified;
  // Names that are not local files, and files whose time cannot be read, pass the check. A missing
  // file is reported when it is opened, not here.
  if (GetFileLocationKind(name) != flkFile || !TryGetFileModificationTime(name, modified)) return;
  // TDateTime counts days, so dividing by 1/1440 gives minutes: a file changed 0.0625 days ago is
  // 90 minutes old. With MaxAge 60 that raises "File is too old: 90.00 minutes".
  const float age = static_cast<float>((Now() - modified) / (1.0 / 1440));
  if (age > static_cast<float>(GetMaxAge())) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", double(age));
    throw EMaxAge(std::string("File is too old: ") + text + " minutes");
  }
}

bool TFilePlaylistItem::GetFileDate(TDateTime& oDate) {
  const TEffectiveFilenames names = GetEffectiveFilenames();
  // The first name that yields a date wins, the playback name before the backup. For a server name
  // each database that is a client database is asked in turn. Internet, memory and empty names
  // yield none.
  for (const std::string& name : {names.PlaybackFilename, names.BackupFilename}) {
    const TFileLocationKind kind = GetFileLocationKind(name);
    if (kind == flkFile) {
      if (TryGetFileModificationTime(name, oDate)) return true;
    } else if (kind == flkDBServer) {
      if (auto databases = Instance().GetDatabases())
        for (const IInterfacePtr& database : databases->ToArray())
          if (auto client = std::dynamic_pointer_cast<IDBClientDatabase>(database))
            if (client->GetFileDate(name, oDate)) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------- sidecar, analysis, normalization

std::string TFilePlaylistItem::GetFileTagData(const std::string& iTag) {
  return AudioSourceFactory(Instance()).CreateMetadataHandler(Ref<IPlaylistItem>())->GetTagData(iTag);
}

bool TFilePlaylistItem::LoadSMD() {
  TUpdateScope update(*this);
  IMetadataHandlerPtr handler = AudioSourceFactory(Instance()).CreateMetadataHandler(Ref<IPlaylistItem>());
  const auto allParts = TMetadataParts::FromOrdinals(TOrdinalSet::Range(mpArtwork + 1));
  const auto allMarkers = TCuePositionTypes::FromOrdinals(TOrdinalSet::Range(CUE_POSITION_TYPE_COUNT));
  TMetadataParts parts = allParts;
  TCuePositionTypes markers = allMarkers;
  // Both sets go in full and by reference. If the handler leaves them untouched, nothing was
  // loaded and the result is false; a change to either one makes it true.
  handler->ReadSMDEx(parts, markers);
  return parts != allParts || markers != allMarkers;
}

void TFilePlaylistItem::SaveSMD() {
  AudioSourceFactory(Instance()).CreateMetadataHandler(Ref<IPlaylistItem>())->WriteSMD();
}

void TFilePlaylistItem::ItemStarted(const IAudioSourcePtr& iSource) {
  // the source's lock before the item's, never inside it: a starting source
  // holds its own lock while it tells its item
  if (!iSource || !iSource->IsCueable()) return;
  const TTimeValue duration = iSource->GetDuration();
  TUpdateScope update(*this);
  // A known duration is kept; the source's value only fills in one that is zero or negative, and
  // not when the item's option forbids it.
  if (fDuration <= 0 && !fOptions.Contains(pioDontUpdateDuration)) SetDuration(duration);
  update.End();
}

void TFilePlaylistItem::AutoSearchPositions(TCuePositionTypes iTypes) {
  TUpdateScope update(*this);
  auto engine = std::dynamic_pointer_cast<IAutoCueEngine>(Instance().GetFactory().CreateObject(IAutoCueEngine::IID, 0));
  // A missing engine raises instead of being ignored. During AfterOpened that ends as a logged
  // warning; a direct caller gets the exception.
  if (!engine) throw EIntfCastError("Interface not supported");
  engine->PerformAutoCueSelective(Ref<IFilePlaylistItem>(), iTypes, true);
}

// Sets the amplification to target minus measured level, analyzing the file first if a level is
// missing. Without an analyzer the known levels are used, and a method whose levels are missing
// leaves the amplification alone.
void TFilePlaylistItem::Normalize(TNormalizationMethod iMethod, const IProgressIndicatorPtr& iProgressIndicator) {
  IProgressIndicatorPtr indicator = iProgressIndicator;
  EnsureProgressIndicator(indicator);
  TLevelsByType levels = ReadField(fLevels);
  // One missing level is enough to analyze, and the result then replaces all of them, including
  // those already known.
  if (std::find(levels.begin(), levels.end(), LEVEL_NOT_MEASURED) != levels.end()) {
    auto analyzer =
        std::dynamic_pointer_cast<ILoudnessAnalyzer>(Instance().GetFactory().TryCreateObject(ILoudnessAnalyzer::IID, 0));
    if (analyzer) {
      TLoudnessInfo info;
      analyzer->AnalyzeFile(CreateFileData(apAnalyze), info, indicator);
      levels = info.Levels;
      WriteFieldEx(fLevels, levels, ITEMCHANGE_GENERAL);
    }
  }
  // Defaults in the order peak, true peak, loudness. Each can be overridden by a configuration
  // entry made of the level's key and "TargetLevel".
  TLevelsByType targets{0, -1, -23};
  if (auto config = Instance().GetConfig())
    for (int i = ltPeak; i <= ltLoudness; ++i)
      targets[i] = config->ReadFloat("Skarvel", "Normalization", LevelKey(i) + "TargetLevel", targets[i]);
  auto measured = [&](TLevelType iType) { return levels[iType] != LEVEL_NOT_MEASURED; };
  auto gain = [&](TLevelType iType) { return targets[iType] - levels[iType]; };
  switch (iMethod) {
    case nmPeak:
      if (measured(ltPeak)) SetAmplification(gain(ltPeak));
      break;
    case nmTruePeak:
      if (measured(ltTruePeak)) SetAmplification(gain(ltTruePeak));
      break;
    case nmR128:
      // The smaller gain wins, so reaching the loudness target never lifts the true peak above its
      // own. Loudness -30 and true peak -3 give gains of 7 and 2 with the default targets; 2 is
      // applied, leaving the peak at -1 and the loudness at -28.
      if (measured(ltLoudness) && measured(ltTruePeak))
        SetAmplification(std::min(gain(ltLoudness), gain(ltTruePeak)));
      break;
  }
}

// ---------------------------------------------------------------- checks, variables, copying

IStringsPtr TFilePlaylistItem::DoConsistencyCheck() {
  IStringsPtr messages = TCueablePlaylistItem::DoConsistencyCheck();
  if (fFilename.empty()) messages->Add("Filename/URL must not be empty.");
  return messages;
}

// Unlike GetEffectiveFilenames this replaces the stored names themselves, so their variables are
// gone afterwards. oChanged is only ever set, never cleared, which keeps a change reported by the
// base class.
void TFilePlaylistItem::DoExpandVariables(bool& oChanged, TDateTime iTime) {
  TCueablePlaylistItem::DoExpandVariables(oChanged, iTime);
  TExpandVariablesContext context;
  context.CurrentTime = iTime;
  const IPlaylistItemPtr self = Ref<IPlaylistItem>();
  for (std::string* name : {&fFilename, &fBackupFilename, &fCacheFilename}) {
    std::string expanded = ExpandVariablesEx(Instance(), context, self, *name);
    if (expanded == *name) continue;
    *name = std::move(expanded);
    fChanged |= ITEMCHANGE_GENERAL;
    oChanged = true;
  }
}

void TFilePlaylistItem::DoAssign(TSerializableObject& iSource, bool iCopy) {
  TCueablePlaylistItem::DoAssign(iSource, iCopy);
  auto* source = dynamic_cast<IFilePlaylistItem*>(&iSource);
  // A source of another item type has no levels or RAM data to give; those of this item then stay
  // as they were.
  if (!source) return;
  // The pointer is copied, not the audio: both items refer to the same data object.
  fRAMFileData = source->GetRAMFileData();
  for (int i = ltPeak; i <= ltLoudness; ++i) fLevels[i] = source->GetLevel(static_cast<TLevelType>(i));
}

// ---------------------------------------------------------------- stored forms

bool TFilePlaylistItem::IsKnownStoredName(const std::string& iName) {
  // DoLoadFromXML reads these two names by hand and DescribeClass does not declare them, so they
  // must be listed here to count as known.
  return iName == "Levels" || iName == "URL" || TCueablePlaylistItem::IsKnownStoredName(iName);
}

void TFilePlaylistItem::DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) {
  TCueablePlaylistItem::DoSaveXMLData(iElement, iFilter);
  // A set bit leaves the levels out. DoSave follows the same rule.
  if (iFilter & ITEMFILTER_LEVELS) return;
  ISXMLNodePtr levels;
  for (int i = ltPeak; i <= ltLoudness; ++i) {
    if (fLevels[i] == LEVEL_NOT_MEASURED) continue;
    // Created at the first measured level, so an item without measurements gets no empty "Levels"
    // element.
    if (!levels) {
      levels = iElement->GetOwnerDocument()->CreateElement("Levels");
      iElement->AppendChild(levels);
    }
    ISXMLNodePtr level = iElement->GetOwnerDocument()->CreateElement(LevelKey(i));
    level->SetNodeText(DoubleToStrDot(3, fLevels[i]));
    levels->AppendChild(level);
  }
}

void TFilePlaylistItem::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  TCueablePlaylistItem::DoLoadFromXML(iXML);
  // Loading may reuse an item that already has levels; those absent from the XML must not survive
  // from before.
  fLevels.fill(LEVEL_NOT_MEASURED);
  for (auto child : iXML->GetChildNodes()) {
    const std::string name = child->GetNodeName();
    if (name == "URL") {
      // Runs after the base class has loaded its fields, so a "URL" element overrides a file name
      // read there.
      fFilename = child->GetNodeText();  // an older form
    } else if (name == "Levels") {
      for (auto level : child->GetChildNodes()) {
        int type;
        // Elements with an unknown key are skipped, which also keeps the array index valid.
        if (DescribeEnum(TLevelType{}).TryFromKey(level->GetNodeName(), type))
          fLevels[type] = StrToFloatDotDef(level->GetNodeText(), LEVEL_NOT_MEASURED);
      }
    }
  }
}

IPersistentObjectPtr TFilePlaylistItem::DoSave(uint32_t iFilter) {
  IPersistentObjectPtr result = TCueablePlaylistItem::DoSave(iFilter);
  if (iFilter & ITEMFILTER_LEVELS) return result;
  IPersistentObjectPtr levels;
  for (int i = ltPeak; i <= ltLoudness; ++i) {
    // Unmeasured levels are not written; DoLoad restores the marker for each one it does not find.
    if (fLevels[i] == LEVEL_NOT_MEASURED) continue;
    if (!levels) levels = CreatePersistentObject();
    levels->SetNumber(LevelKey(i), fLevels[i]);
  }
  if (levels) result->SetObject("Levels", levels);
  return result;
}

void TFilePlaylistItem::DoLoad(const IPersistentObjectPtr& iSource) {
  TCueablePlaylistItem::DoLoad(iSource);
  fLevels.fill(LEVEL_NOT_MEASURED);
  IPersistentObjectPtr levels;
  // Without a "Levels" object the item is left with every level unmeasured, as the fill above has
  // set them.
  if (!iSource->FindObject("Levels", levels) || !levels) return;
  for (int i = ltPeak; i <= ltLoudness; ++i) fLevels[i] = levels->FindNumber(LevelKey(i), LEVEL_NOT_MEASURED);
}

// ---------------------------------------------------------------- factory adapter

TFilePlaylistItemClassAdapter::TFilePlaylistItemClassAdapter(const TClassInfo& iClass,
                                                             bool (*iSupportsExtension)(const std::string&))
    : TBaseFactoryClassAdapter(GetClassConfig(iClass)),
      fInner(iClass),
      fSupportsExtension(iSupportsExtension ? iSupportsExtension : &TFilePlaylistItem::SupportsExtension) {}

// Asks the function given to the constructor; when that was null, TFilePlaylistItem's own
// SupportsExtension was put in its place, so the pointer can be called without a check.
bool TFilePlaylistItemClassAdapter::SupportsExtension(const std::string& iExtension) {
  return fSupportsExtension(iExtension);
}

}  // namespace skarvel

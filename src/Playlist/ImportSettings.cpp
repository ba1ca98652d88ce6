/*
 * Stores the description of a playlist import and carries it out. TPlaylistImportManager works on
 * its own clone of the settings and chooses between two paths: a set ExtSource hands the request
 * to an external importer, otherwise a schedule file name is built and a file importer reads it in
 * the way the import style asks for. Both kinds of importer are configured once, when first
 * needed, and then kept in maps. The maps have no lock, so calls to one manager must not overlap.
 */
#include "Playlist/ImportSettings.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/GeneralTools.h"
#include "Playlist/FileNames.h"

namespace skarvel {

void TPlaylistImportSettings::DescribeClass(TClassDescription& d) {
  d.ClassID("PlaylistImportSettings").Description("Playlist Import Settings").XMLNodeName("PlaylistImportSettings");
  using T = TPlaylistImportSettings;
  TFieldDeclarer<T> f(d);
  f.String("ExtSource", &T::fExtSource);
  f.StringsMap("ExtConfig", "Item", "Name", "Value", false, &T::fExtConfig);
  // The defaults given here repeat the member initializers in the header; change both together, or
  // a new object and one loaded without the value would differ.
  f.Enum("ImportStyle", &T::fImportStyle, isDay);
  f.Enum("HourSplitMode", &T::fHourSplitMode, smNone);
  f.String("HourSplitParameter", &T::fHourSplitParameter);
  f.Enum("BlockSplitMode", &T::fBlockSplitMode, smNone);
  f.String("BlockSplitParameter", &T::fBlockSplitParameter);
  f.String("FileFormat", &T::fFileFormat);
  f.String("SourceFolder", &T::fSourceFolder);
  f.String("FilenameFormat", &T::fFilenameFormat);
  // "All" is the counterpart of AllValues() in the constructor, so a new object starts with every
  // import task switched on.
  f.EnumSetList("FileImportTasks", &T::fFileImportTasks, "All");
  // The stored default "None" names no item type: it reads as no type.
  f.Enum("DefaultItemType", &T::fDefaultItemType, pitUnknown);
  f.String("AudioFileFolder", &T::fAudioFileFolder);
  f.String("AudioFileExtension", &T::fAudioFileExtension);
}

TPlaylistImportSettings::TPlaylistImportSettings(IInstanceData& iInstance)
    : TBaseConfigObject(iInstance),
      fExtConfig(TConfigStringList::Create()),
      fFileImportTasks(TEnumSet<TFileImportTasks>::AllValues()) {}

IConfigValuesPtr TPlaylistImportSettings::GetExtConfig() {
  TReadScope read(*this);
  // The copy is made while the read scope is held; the caller can then edit it without touching
  // the stored list.
  return TConfigStringList::Create(fExtConfig);
}

void TPlaylistImportSettings::SetExtConfig(const IConfigValuesPtr& iValue) {
  TUpdateScope update(*this);
  // The list object is kept and refilled, so a null value simply leaves it empty. This setter does
  // not go through WriteField and therefore marks the change itself, with every bit of fChanged
  // set.
  fExtConfig->Clear();
  if (iValue) fExtConfig->AddStrings(iValue->AsStrings());
  fChanged = 0xFFFFFFFF;
}

std::string TPlaylistImportSettings::GetSummary() {
  const std::string folder = GetSourceFolder();
  // Only the folder counts: settings that use an external source and have no folder also read "not
  // configured".
  return folder.empty() ? "not configured" : folder;
}

// ---------------------------------------------------------------- manager

TPlaylistImportManager::TPlaylistImportManager(IInstanceData& iInstance, const IPlaylistImportSettingsPtr& iSettings,
                                               const IItemLookupPtr& iLookup)
    : fInstance(iInstance),
      fSettings(std::dynamic_pointer_cast<IPlaylistImportSettings>(iSettings->Clone())),
      fItemLookup(iLookup) {
  // Clone returns a general object, so the cast can come out null; stopping here lets the other
  // methods use fSettings unchecked.
  if (!fSettings) throw EIntfCastError("Interface not supported");
}

std::string TPlaylistImportManager::GetFilename(TDateTime iSlot, int iBlock, int iRegion) {
  // Stored folders may use "\" as separator.
  return ExpandPlaylistImportFilename(fInstance, StoredPathToNative(fSettings->GetSourceFolder()),
                                      fSettings->GetFilenameFormat(), iRegion, iBlock, iSlot);
}

std::shared_ptr<TBasePlaylistImporter> TPlaylistImportManager::GetImporter(const std::string& iFilename) {
  // The key is the expanded file name, so slots and blocks that lead to the same name share one
  // importer, while another day's file gets a new one.
  auto cached = fImporterCache.find(iFilename);
  if (cached != fImporterCache.end()) return cached->second;
  auto importer = std::dynamic_pointer_cast<TBasePlaylistImporter>(CreateObjectFromClassList(
      fInstance, fInstance.GetFactory().GetClasses(IPlaylistImporter::IID), fSettings->GetFileFormat()));
  if (!importer) throw EIntfCastError("Interface not supported");
  importer->SetItemLookup(fItemLookup);
  importer->SetFileImportTasks(fSettings->GetFileImportTasks());
  importer->SetDefaultItemType(fSettings->GetDefaultItemType());
  importer->SetHourSplitMode(fSettings->GetHourSplitMode());
  importer->SetHourSplitParameter(fSettings->GetHourSplitParameter());
  importer->SetBlockSplitMode(fSettings->GetBlockSplitMode());
  importer->SetBlockSplitParameter(fSettings->GetBlockSplitParameter());
  importer->SetAudioFileFolder(fSettings->GetAudioFileFolder());
  importer->SetAudioFileExtension(fSettings->GetAudioFileExtension());
  // Stored only after all setters have run, so an exception on the way leaves no half-configured
  // importer behind for the next call.
  fImporterCache[iFilename] = importer;
  return importer;
}

IPlaylistPtr TPlaylistImportManager::GetPlaylist(TDateTime iSlot, int iBlock, int iRegion) {
  const std::string source = fSettings->GetExtSource();
  if (!source.empty()) {
    // This creates an empty entry if there is none. It is filled only after SetConfig succeeds, so
    // an importer that failed to configure is created anew on the next call.
    IExtPlaylistImporterPtr& importer = fExtImporterCache[source];
    if (!importer) {
      auto created = std::dynamic_pointer_cast<IExtPlaylistImporter>(
          fInstance.GetFactory().CreateObjectByClassID(IExtPlaylistImporter::IID, source));
      if (!created) {
        // The reference into the map is invalid from here on, which is why the throw follows at
        // once.
        fExtImporterCache.erase(source);
        throw EIntfCastError("Interface not supported");
      }
      created->SetConfig(fSettings->GetExtConfig());
      importer = created;
    }
    return importer->GetPlaylist(iSlot, iBlock, iRegion, fItemLookup, fSettings->GetFileImportTasks());
  }
  // The region acts on file imports only through this name; the calls below pass on no region.
  const std::string filename = GetFilename(iSlot, iBlock, iRegion);
  std::shared_ptr<TBasePlaylistImporter> importer = GetImporter(filename);
  switch (fSettings->GetImportStyle()) {
    case isDay: {
      // The file covers a whole day, so the hour selects the part: a slot at 14:30 asks for hour
      // 14 and the given block.
      const TDateTimeParts parts = DecodeDateTime(iSlot);
      return importer->LoadPlaylistBlock(filename, parts.Hour, iBlock, nullptr);
    }
    case isHour:
      // No hour is selected within the file: -1 takes the place of the hour number, and only the
      // block is passed on.
      return importer->LoadPlaylistBlock(filename, -1, iBlock, nullptr);
    // The whole file is the result, so the block number matters only in the file name.
    case isBlock:
      // A damaged schedule file is an error of the importer: the caller
      // learns what is lost and where, not a list with a gap in it.
      return RequireWholePlaylist(importer->LoadPlaylistFile(filename, nullptr));
  }
  // Reached only when the stored style is none of the three above.
  throw EArgumentOutOfRange("Argument out of range");
}

}  // namespace skarvel

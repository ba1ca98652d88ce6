// The playback control's whole-content operations: new, load (the default
// playlist, a file, data already loaded), save.
#include "modules/Playout/PlaybackContent.h"

#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Playlist/FileNames.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/PlaylistLoadResult.h"
#include "Classes/objects/GeneralTools.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/ToolServices.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "modules/Playout/PlaybackControl.h"
#include "modules/Playout/PlaylistContent.h"

namespace skarvel {

namespace {
// The exporter registered first for the file's extension; nullptr for none.
IPlaylistExporterPtr PlaybackContentExporterFor(IInstanceData& iInstance, const std::string& iFilename) {
  // The path gives the extension with its dot, and the classes are asked without it: "news.skp"
  // becomes "skp". A name without an extension is looked up with an empty string.
  std::string extension = std::filesystem::path(iFilename).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (const IFactoryClassPtr& candidate : iInstance.GetFactory().GetClasses(IPlaylistExporter::IID)) {
    auto storage = std::dynamic_pointer_cast<IFileStorageClass>(candidate);
    // Only the first class that supports the extension is instantiated. If its object is no
    // exporter, the result is nullptr and no later class is tried.
    if (storage && storage->SupportsExtension(extension))
      return std::dynamic_pointer_cast<IPlaylistExporter>(candidate->CreateInstance(iInstance));
  }
  return nullptr;
}
}  // namespace

IPlaylistPtr LoadPlayoutPlaylistFile(IInstanceData& iInstance, const std::string& iFilename) {
  // What plays on air is never replaced by half a file.
  return RequireWholePlaylist(LoadPlaylistFile(iInstance, iFilename));
}

// Has to run before the other methods, which rely on fInfo. The content info shares the control's
// mutex, so both stand under one lock. Hash and count record the present list as the unmodified
// state.
void TPlaybackContent::Init() {
  fInfo = CreateInstanceObject<TPlaylistContentInfo>(fControl.Instance());
  fInfo->SetSharedLock(fControl.MutexPtr());
  fBaseHash = fControl.GetHash(0);
  fBaseCount = fControl.DoGetCount();
}

void TPlaybackContent::CheckModified(uint32_t iChanged) {
  const TPlaylistContentStatusFlags content = fInfo->GetStatusFlags();
  // Hashing a long list costs; only a change of the items can change it.
  constexpr uint32_t kContentChanges = CHANGE_LIST_ITEMS | CHANGE_LIST_ITEMCHANGED | CHANGE_LIST_METADATACHANGED;
  // The cheap tests come first: with a base of 10 items, an eleventh shows in the count and
  // nothing is hashed; a replaced item leaves the count at 10, and the hash decides. Once set, the
  // flag stays until TakeAsBase clears it, even if the change is undone.
  if (!content.Contains(pcsfModifiedLocally) && (iChanged & kContentChanges) != 0 &&
      (fControl.DoGetCount() != fBaseCount || fControl.GetHash(0) != fBaseHash))
    fInfo->SetStatusFlags(content | TPlaylistContentStatusFlags{pcsfModifiedLocally});
}

std::string TPlaybackContent::GetDefaultFilename() {
  // The name is appended directly, so the folder must come with its trailing separator. Index 0
  // gives "default0.skp".
  return GetConfigFolder(fControl.Instance()) + "default" + std::to_string(fControl.fIndex) + ".skp";
}

// Makes iContent, or an empty list for nullptr, the state that later changes are measured against.
// Hash and count come from the control, not from iContent, so a load must fill the control first.
void TPlaybackContent::TakeAsBase(const IPlaylistPtr& iContent) {
  IPlaylistPtr base = fInfo->GetBaseContent();
  if (iContent) base->Assign(iContent);
  else base->Clear();
  fInfo->GetBaseVersionInfo()->Clear();
  fBaseHash = fControl.GetHash(0);
  fBaseCount = fControl.DoGetCount();
  auto flags = fInfo->GetStatusFlags();
  flags.Exclude(pcsfModifiedLocally);
  fInfo->SetStatusFlags(flags);
}

// The read lock lasts only for the copying; callers then write the copy to disk without holding up
// the control.
IPlaylistPtr TPlaybackContent::CopyOfContent() {
  IPlaylistPtr copy = fControl.Instance().GetFactory().CreatePlaylist();
  TReadScope read(fControl);
  copy->Assign(fControl.Ref<IPlaylist>());
  return copy;
}

void TPlaybackContent::New() {
  TUpdateScope update(fControl);
  fControl.Clear();
  fInfo->SetProvider(CreateInstanceObject<TUntitledPlaylistContentProvider>(fControl.Instance()));
  // Comes after Clear, so that the hash and count of the emptied list become the base.
  TakeAsBase(nullptr);
  update.End();
}

void TPlaybackContent::LoadDefault() {
  // Read before the bracket: a file that fails leaves the list as it was.
  const std::string filename = GetDefaultFilename();
  std::error_code error;
  IInstanceData& instance = fControl.Instance();
  // A missing file gives an empty playlist. With the error code, exists() does not throw, and a
  // path that cannot be examined counts as missing too.
  IPlaylistPtr loaded = std::filesystem::exists(filename, error) ? LoadPlayoutPlaylistFile(instance, filename)
                                                                 : instance.GetFactory().CreatePlaylist();
  TBaseList::TPreparedEntries prepared = fControl.PrepareAssign(loaded);
  TUpdateScope update(fControl);
  fControl.AssignPrepared(loaded, prepared);
  fInfo->SetProvider(CreateInstanceObject<TUntitledPlaylistContentProvider>(fControl.Instance()));
  TakeAsBase(loaded);
  update.End();
}

void TPlaybackContent::LoadFile(const std::string& iFilename) {
  LoadFileData(iFilename, LoadPlayoutPlaylistFile(fControl.Instance(), iFilename));
}

void TPlaybackContent::LoadFile(const std::string& iFilename, const IPlaylistImporterPtr& iImporter) {
  if (!iImporter) return LoadFile(iFilename);
  LoadFileData(iFilename, RequireWholePlaylist(LoadPlaylistFileWith(iImporter, iFilename, nullptr)));
}

// Empty when the content did not come from a file provider, so callers can tell that there is no
// file to name.
std::string TPlaybackContent::GetCurrentFilename() {
  auto file = std::dynamic_pointer_cast<IFilePlaylistContentProvider>(fInfo->GetProvider());
  return file ? file->GetFilename() : std::string();
}

void TPlaybackContent::LoadFileData(const std::string& iFilename, const IPlaylistPtr& iData) {
  // The entries are made before the bracket: the lock is held to take them in.
  TBaseList::TPreparedEntries prepared = fControl.PrepareAssign(iData);
  TUpdateScope update(fControl);
  fControl.AssignPrepared(iData, prepared);
  // Saved back in the format its name stands for, when one is registered.
  fInfo->SetProvider(CreateInstanceObject<TFilePlaylistContentProvider>(
      fControl.Instance(), iFilename, PlaybackContentExporterFor(fControl.Instance(), iFilename)));
  TakeAsBase(iData);
  update.End();
}

void TPlaybackContent::Save() {
  IPlaylistPtr copy = CopyOfContent();
  IPlaylistVersionInfoPtr version = fInfo->GetBaseVersionInfo();
  // Writing happens outside the update bracket. If it throws, TakeAsBase is not reached, and the
  // list still counts as modified against its old base.
  fInfo->GetProvider()->SaveContent(copy, fInfo->GetBaseContent(), version);
  TUpdateScope update(fControl);
  TakeAsBase(copy);
  update.End();
}

void TPlaybackContent::SaveAsFile(const std::string& iFilename, IPlaylistExporterPtr iExporter,
                                  const IProgressIndicatorPtr& iProgressIndicator) {
  // An exporter given by the caller wins over the one found by extension; with neither, the call
  // throws before anything is copied or written.
  if (!iExporter) iExporter = PlaybackContentExporterFor(fControl.Instance(), iFilename);
  if (!iExporter) {
    std::string extension = std::filesystem::path(iFilename).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    throw Exception("No exporter found for " + extension);
  }
  IPlaylistPtr copy = CopyOfContent();
  iExporter->SavePlaylist(copy, iFilename, iProgressIndicator ? iProgressIndicator : TDummyProgressIndicator::Create());
  TUpdateScope update(fControl);
  // The provider changes only after the file is written, so a failed save leaves the former
  // provider and base in place.
  fInfo->SetProvider(CreateInstanceObject<TFilePlaylistContentProvider>(fControl.Instance(), iFilename, iExporter));
  TakeAsBase(copy);
  update.End();
}

// Writes a copy only: provider, base and the modified flag stay as they are, unlike after Save.
void TPlaybackContent::SaveDefault() {
  IPlaylistPtr copy = CopyOfContent();
  copy->SaveToFile(GetDefaultFilename());
}

}  // namespace skarvel

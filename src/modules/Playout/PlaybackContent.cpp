// The playback control's whole-content operations: new, load (the default
// playlist, a file, data already loaded), save, and the player swap.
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
  std::string extension = std::filesystem::path(iFilename).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (const IFactoryClassPtr& candidate : iInstance.GetFactory().GetClasses(IPlaylistExporter::IID)) {
    auto storage = std::dynamic_pointer_cast<IFileStorageClass>(candidate);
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

std::string TPlaybackControl::GetDefaultFilename() {
  return GetConfigFolder(Instance()) + "default" + std::to_string(fIndex) + ".skp";
}

void TPlaybackControl::TakeAsBase(const IPlaylistPtr& iContent) {
  IPlaylistPtr base = fContentInfo->GetBaseContent();
  if (iContent) base->Assign(iContent);
  else base->Clear();
  fContentInfo->GetBaseVersionInfo()->Clear();
  fBaseContentHash = GetHash(0);
  fBaseContentCount = DoGetCount();
  auto flags = fContentInfo->GetStatusFlags();
  flags.Exclude(pcsfModifiedLocally);
  fContentInfo->SetStatusFlags(flags);
}

IPlaylistPtr TPlaybackControl::CopyOfContent() {
  IPlaylistPtr copy = Instance().GetFactory().CreatePlaylist();
  TReadScope read(*this);
  copy->Assign(Ref<IPlaylist>());
  return copy;
}

void TPlaybackControl::ContentNew() {
  TUpdateScope update(*this);
  Clear();
  fContentInfo->SetProvider(CreateInstanceObject<TUntitledPlaylistContentProvider>(Instance()));
  TakeAsBase(nullptr);
  update.End();
}

void TPlaybackControl::ContentLoadDefault() {
  // Read before the bracket: a file that fails leaves the list as it was.
  const std::string filename = GetDefaultFilename();
  std::error_code error;
  IPlaylistPtr loaded = std::filesystem::exists(filename, error) ? LoadPlayoutPlaylistFile(Instance(), filename)
                                                                 : Instance().GetFactory().CreatePlaylist();
  TUpdateScope update(*this);
  Assign(loaded);
  fContentInfo->SetProvider(CreateInstanceObject<TUntitledPlaylistContentProvider>(Instance()));
  TakeAsBase(loaded);
  update.End();
}

void TPlaybackControl::ContentLoadFile(const std::string& iFilename) {
  ContentLoadFileData(iFilename, LoadPlayoutPlaylistFile(Instance(), iFilename));
}

void TPlaybackControl::ContentLoadFile(const std::string& iFilename, const IPlaylistImporterPtr& iImporter) {
  if (!iImporter) return ContentLoadFile(iFilename);
  ContentLoadFileData(iFilename, RequireWholePlaylist(LoadPlaylistFileWith(iImporter, iFilename, nullptr)));
}

// The importer only told how the data was read: the file is saved back in the format its name stands for.
void TPlaybackControl::ContentLoadFileData(const std::string& iFilename, const IPlaylistImporterPtr&, const IPlaylistPtr& iData) {
  ContentLoadFileData(iFilename, iData);
}

std::string TPlaybackControl::GetCurrentPlaylistFilename() {
  auto file = std::dynamic_pointer_cast<IFilePlaylistContentProvider>(fContentInfo->GetProvider());
  return file ? file->GetFilename() : std::string();
}

void TPlaybackControl::ContentLoadFileData(const std::string& iFilename, const IPlaylistPtr& iData) {
  TUpdateScope update(*this);
  Assign(iData);
  // Saved back in the format its name stands for, when one is registered.
  fContentInfo->SetProvider(CreateInstanceObject<TFilePlaylistContentProvider>(
      Instance(), iFilename, PlaybackContentExporterFor(Instance(), iFilename)));
  TakeAsBase(iData);
  update.End();
}

void TPlaybackControl::ContentSave() {
  IPlaylistPtr copy = CopyOfContent();
  IPlaylistVersionInfoPtr version = fContentInfo->GetBaseVersionInfo();
  fContentInfo->GetProvider()->SaveContent(copy, fContentInfo->GetBaseContent(), version);
  TUpdateScope update(*this);
  TakeAsBase(copy);
  update.End();
}

void TPlaybackControl::ContentSaveAsFile(const std::string& iFilename, IPlaylistExporterPtr iExporter,
                                         const IProgressIndicatorPtr& iProgressIndicator) {
  if (!iExporter) iExporter = PlaybackContentExporterFor(Instance(), iFilename);
  if (!iExporter) {
    std::string extension = std::filesystem::path(iFilename).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    throw Exception("No exporter found for " + extension);
  }
  IPlaylistPtr copy = CopyOfContent();
  iExporter->SavePlaylist(copy, iFilename, iProgressIndicator ? iProgressIndicator : TDummyProgressIndicator::Create());
  TUpdateScope update(*this);
  fContentInfo->SetProvider(CreateInstanceObject<TFilePlaylistContentProvider>(Instance(), iFilename, iExporter));
  TakeAsBase(copy);
  update.End();
}

void TPlaybackControl::ContentSaveDefault() {
  IPlaylistPtr copy = CopyOfContent();
  copy->SaveToFile(GetDefaultFilename());
}

void TPlaybackControl::SwapPlayers(int iPlayer1, int iPlayer2) {
  if (iPlayer1 < 0 || iPlayer2 < 0) throw ERangeError("Player index out of range");
  TUpdateScope update(*this);
  const int count = GetPlayerCount();
  if (iPlayer1 >= count || iPlayer2 >= count || iPlayer1 == iPlayer2) return;
  auto& player1 = *fPlayer[static_cast<size_t>(iPlayer1)];
  auto& player2 = *fPlayer[static_cast<size_t>(iPlayer2)];
  if (player1.GetState() == psPlaying || player2.GetState() == psPlaying) return;
  const IPlaylistItemPtr item1 = player1.GetItem(), item2 = player2.GetItem();
  player1.DoClose();
  player2.DoClose();
  const auto open = [this](IPlaylistPlayerControl& iPlayer, const IPlaylistItemPtr& iItem) {
    if (!iItem) return;
    auto metadata = std::dynamic_pointer_cast<IPlaybackControlItemMetadata>(MetadataOf(iItem));
    if (!metadata) return;
    FillAutoHookContainers(iItem);
    iPlayer.DoOpen(iItem, metadata, false, metadata->GetSourceControl());
  };
  open(player1, item2);
  open(player2, item1);
  update.End();
}

}  // namespace skarvel

/*
 * Finds the instance services that make recorded sources and imported file items. RequireService
 * is used where there is no substitute, GetService where an absent service has a fallback.
 */
#include "Playlist/ItemSourceServices.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {

IRecordAudioSourceFactory::~IRecordAudioSourceFactory() = default;
IFilePlaylistItemFactory::~IFilePlaylistItemFactory() = default;

IRecordAudioSourceFactory& RecordAudioSourceFactory(IInstanceData& iInstance) {
  return *iInstance.RequireService<IRecordAudioSourceFactory>();
}

IPlaylistItemPtr CreateImportedFileItem(IInstanceData& iInstance, const std::string& iFilename,
                                        TFileImportTasks iTasks) {
  // The file item factory comes first and its answer is final: even a null from it does not lead
  // on to the type-based factory, which serves only instances without this one.
  if (auto files = iInstance.GetService<IFilePlaylistItemFactory>())
    return std::dynamic_pointer_cast<IPlaylistItem>(files->CreateFilePlaylistItem(iFilename, iTasks));
  return iInstance.RequireService<IPlaylistItemFileFactory>()->CreatePlaylistItemFromFile(iFilename, iTasks);
}

TFileImportTasks GetFactoryDefaultImportTasks(IInstanceData& iInstance) {
  auto settings = iInstance.GetService<IFactoryImportSettings>();
  return settings ? settings->GetDefaultImportTasks() : TFileImportTasks{};
}

}  // namespace skarvel

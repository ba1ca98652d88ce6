#include "Playlist/ItemSourceServices.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {

IRecordAudioSourceFactory::~IRecordAudioSourceFactory() = default;
IFilePlaylistItemFactory::~IFilePlaylistItemFactory() = default;

IRecordAudioSourceFactory& RecordAudioSourceFactory(IInstanceData& iInstance) {
  auto* factory = dynamic_cast<IRecordAudioSourceFactory*>(&iInstance.GetFactory());
  if (!factory) throw EIntfCastError("Interface not supported");
  return *factory;
}

IPlaylistItemPtr CreateImportedFileItem(IInstanceData& iInstance, const std::string& iFilename,
                                        TFileImportTasks iTasks) {
  IFactory& factory = iInstance.GetFactory();
  if (auto* files = dynamic_cast<IFilePlaylistItemFactory*>(&factory))
    return std::dynamic_pointer_cast<IPlaylistItem>(files->CreateFilePlaylistItem(iFilename, iTasks));
  if (auto* items = dynamic_cast<IPlaylistItemFileFactory*>(&factory))
    return items->CreatePlaylistItemFromFile(iFilename, iTasks);
  throw EIntfCastError("Interface not supported");
}

TFileImportTasks GetFactoryDefaultImportTasks(IInstanceData& iInstance) {
  auto* settings = dynamic_cast<IFactoryImportSettings*>(&iInstance.GetFactory());
  return settings ? settings->GetDefaultImportTasks() : TFileImportTasks{};
}

}  // namespace skarvel

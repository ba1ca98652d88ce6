// The instance's accessors for the services of the playlist model: they are
// defined here, beside the interfaces they return, since the foundation that
// declares the instance cannot see them.
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/FileManagerInterface.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "Playlist/RecycleBin.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

std::shared_ptr<IStandardAttributeList> IInstanceData::GetStandardAttributes() {
  return GetService<IStandardAttributeList>();
}

std::shared_ptr<IAutoMixRuleList> IInstanceData::GetAutoMixRules() { return GetService<IAutoMixRuleList>(); }

std::shared_ptr<IPlaylist> IInstanceData::GetRecycleBin() { return GetService<IRecycleBinPlaylist>(); }

std::shared_ptr<IFileManager> IInstanceData::GetFileManager() { return GetService<IFileManager>(); }

std::shared_ptr<IPlaybackDeviceList> IInstanceData::GetPlaybackDevices() { return GetService<IPlaybackDeviceList>(); }

std::shared_ptr<IRecordDeviceList> IInstanceData::GetRecordDevices() { return GetService<IRecordDeviceList>(); }

std::shared_ptr<IPlaybackAudioRouting> IInstanceData::GetPlaybackRouting() {
  return GetService<IPlaybackAudioRouting>();
}

std::shared_ptr<IRecordAudioRouting> IInstanceData::GetRecordRouting() { return GetService<IRecordAudioRouting>(); }

}  // namespace skarvel

#pragma once
// What the live feed and automatic file items ask of the instance beyond
// IAudioSourceFactory: a source on a record device, and a file item made by
// the import pipeline. Both are instance services, found by their IDs.
#include <memory>
#include <string>

#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IInstanceData;
class IRecordDevice;
using IRecordDevicePtr = std::shared_ptr<IRecordDevice>;

class IRecordAudioSourceFactory : public virtual IInterface {
 public:
  static constexpr TGUID IID = "{3FD0FA7F-6AB0-48BA-AF9A-E89F81676A4C}"_guid;
  ~IRecordAudioSourceFactory() override;
  // Plays what the device records, iDelay seconds late, fading in over
  // iFadeIn seconds; gives up after iTimeout seconds without input and ends
  // after iSilenceDetection seconds of silence (0: never).
  virtual IAudioSourcePtr CreateRecordDeviceAudioSource(const IPlaylistItemPtr& iItem, const IRecordDevicePtr& iDevice,
                                                        TTimeValue iDelay, TTimeValue iFadeIn, int iTimeout,
                                                        TTimeValue iSilenceDetection) = 0;
};

// EIntfCastError when the instance has none.
IRecordAudioSourceFactory& RecordAudioSourceFactory(IInstanceData& iInstance);

class IFilePlaylistItemFactory : public virtual IInterface {
 public:
  static constexpr TGUID IID = "{4CCA8CFB-1DB2-4EF7-ABC1-1EA9EDFB9A5D}"_guid;
  ~IFilePlaylistItemFactory() override;
  // Always a file item, whatever the file's type.
  virtual IFilePlaylistItemPtr CreateFilePlaylistItem(const std::string& iFilename, TFileImportTasks iTasks) = 0;
};

// An item for the file through the import pipeline: the instance's file item
// when it makes them, else its item for the file's type.
IPlaylistItemPtr CreateImportedFileItem(IInstanceData& iInstance, const std::string& iFilename,
                                        TFileImportTasks iTasks);
// The default import tasks; none when the instance has no import settings.
TFileImportTasks GetFactoryDefaultImportTasks(IInstanceData& iInstance);

}  // namespace skarvel

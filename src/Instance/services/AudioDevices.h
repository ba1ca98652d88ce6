#pragma once
// The instance's playback and record device lists. Back-ends add their
// devices when they start and remove them by class when they stop; a device
// history in the configuration ("devicehistory") lets a stored ID find its
// device again by display name after a back-end renumbered its devices.
#include <map>
#include <memory>
#include <string>

#include "Playlist/engine/AudioDeviceInterfaces.h"

namespace skarvel {

class TBaseAudioDevice : public TUpdateObject, public virtual IAudioDevice {
  SKARVEL_CLASS(TBaseAudioDevice, TUpdateObject)

public:
  TBaseAudioDevice(IInstanceData& iInstance, std::string iDeviceClass, std::string iID, std::string iDisplayName,
                   std::string iSummary, int iSortOrder);

  std::string GetDeviceClass() override { return fDeviceClass; }
  std::string GetID() override { return fID; }
  std::string GetDisplayName() override { return fDisplayName; }
  std::string GetSummary() override { return fSummary; }
  int GetSortOrder() override { return fSortOrder; }

private:
  const std::string fDeviceClass, fID, fDisplayName, fSummary;
  const int fSortOrder;
};

// Placeholders of the no-audio device in both lists while no audio engine
// runs, so that every routing node resolves; the engine replaces them with
// devices of its own. Whatever needs sound raises "No audio engine is
// registered".
class TNoAudioPlaybackDevice : public TBaseAudioDevice, public virtual IPlaybackDevice {
  SKARVEL_CLASS(TNoAudioPlaybackDevice, TBaseAudioDevice)
public:
  explicit TNoAudioPlaybackDevice(IInstanceData& iInstance)
      : TBaseAudioDevice(iInstance, NOAUDIO_DEVICE_ID, NOAUDIO_DEVICE_ID, "No audio", "", 0) {}
  TPlaybackDeviceCapabilities GetCapabilities() override { return {}; }
  int GetChannelCount() override { return 2; }
  int GetRegionCount() override { return 1; }
  IInterfacePtr GetLocker() override;
  IAudioSinkPtr Open() override;
  bool IsMuted() override { return false; }
};

class TNoAudioRecordDevice : public TBaseAudioDevice, public virtual IRecordDevice {
  SKARVEL_CLASS(TNoAudioRecordDevice, TBaseAudioDevice)
public:
  explicit TNoAudioRecordDevice(IInstanceData& iInstance)
      : TBaseAudioDevice(iInstance, NOAUDIO_DEVICE_ID, NOAUDIO_DEVICE_ID, "No audio", "", 0) {}
  void Acquire() override;
  void Release() override {}
  // Never open: "Device is not open".
  int GetSamplerate() override;
  int GetChannelCount() override { return 2; }
  TSampleFormat GetSampleFormat() override;
  ILevelInfoPtr GetLevelInfo() override { return nullptr; }
  IFileDataRecorderPtr RecordToFileData(const IWritableFileDataPtr& iFileData) override;
};

class TAudioDeviceList : public TBaseList, public virtual IAudioDeviceList {
  SKARVEL_CLASS(TAudioDeviceList, TBaseList)

public:
  TAudioDeviceList(IInstanceData& iInstance, TAudioDeviceType iDeviceType);

  int IndexOfID(const std::string& iID) override;
  bool TryFindByID(const std::string& iID, IAudioDevicePtr& oDevice) override;
  bool TryFindByDisplayName(const std::string& iDisplayName, IAudioDevicePtr& oDevice) override;
  IAudioDevicePtr FindByID(const std::string& iID) override;
  IAudioDevicePtr FindByDisplayName(const std::string& iDisplayName) override;
  TAudioDeviceLookupResult Lookup(const std::string& iID) override;
  IAudioDevicePtr GetAudioDevice(int iIndex) override;
  bool Equals(const IAudioDeviceListPtr& iValue) override;
  void DeleteByDeviceClass(const std::string& iClass) override;
  IAudioDevicePtr GetDefaultDevice() override;
  IAudioDevicePtr GetNoAudioDevice() override;
  std::shared_ptr<IStrings> GetHistory() override;
  void SaveHistory() override;
  TAudioDeviceType GetDeviceType() const { return fDeviceType; }

protected:
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void DoUpdate() override;

private:
  static std::string HistoryKey(std::string iID);

  const TAudioDeviceType fDeviceType;
  IAudioDevicePtr fDefaultDevice, fNoAudioDevice;
  std::map<std::string, IAudioDevicePtr> fIDMap, fDisplayNameMap;
  std::map<std::string, TAudioDeviceLookupResult> fLookupCache;
  std::shared_ptr<IStrings> fHistory;
};

class TPlaybackDeviceList : public TAudioDeviceList, public virtual IPlaybackDeviceList {
  SKARVEL_CLASS(TPlaybackDeviceList, TAudioDeviceList)
public:
  explicit TPlaybackDeviceList(IInstanceData& iInstance) : TAudioDeviceList(iInstance, adtPlayback) {}
  IPlaybackDevicePtr GetItem(int iIndex) override { return GetTypedItem<IPlaybackDevice>(iIndex); }
};

class TRecordDeviceList : public TAudioDeviceList, public virtual IRecordDeviceList {
  SKARVEL_CLASS(TRecordDeviceList, TAudioDeviceList)
public:
  explicit TRecordDeviceList(IInstanceData& iInstance) : TAudioDeviceList(iInstance, adtRecording) {}
  IRecordDevicePtr GetItem(int iIndex) override { return GetTypedItem<IRecordDevice>(iIndex); }
};

}  // namespace skarvel

#pragma once
// Sound devices as the instance lists them, and the routing that maps the
// logical endpoints of players, encoders and inputs ("Default", "Player1_1",
// "LiveFeed_Input1", ...) to those devices. The audio engine's back-ends add
// devices; the instance core keeps the lists and routings.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/lists/BaseList.h"
#include "Classes/core/Enums.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/VirtualWAVFile.h"

namespace skarvel {

class IStrings;
class IAudioSink;
using IAudioSinkPtr = std::shared_ptr<IAudioSink>;
class ILevelInfo;
using ILevelInfoPtr = std::shared_ptr<ILevelInfo>;
class IStreamDSPPluginList;
class IWritableFileData;
using IWritableFileDataPtr = std::shared_ptr<IWritableFileData>;

enum TAudioDeviceType { adtPlayback, adtRecording };
SKARVEL_DESCRIBE_ENUM(TAudioDeviceType, "adt", (adtPlayback, "Playback"), (adtRecording, "Recording"))

// The ID of the device that plays and records nothing but keeps time.
inline constexpr const char* NOAUDIO_DEVICE_ID = "NOAUDIO";

class IAudioDevice : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{5A0E3C7B-91D4-4F26-8B1E-C3D7A2F46E90}"_guid;
  // The back-end: "NOAUDIO", "ALSA", ...
  virtual std::string GetDeviceClass() = 0;
  // What configurations store; unique within a list, compared exactly.
  virtual std::string GetID() = 0;
  virtual std::string GetDisplayName() = 0;
  virtual std::string GetSummary() = 0;
  virtual int GetSortOrder() = 0;
  // The device's own sound processing chain; none where the back-end has none.
  virtual std::shared_ptr<IStreamDSPPluginList> GetDSPPlugins() { return nullptr; }
};
using IAudioDevicePtr = std::shared_ptr<IAudioDevice>;

enum TPlaybackDeviceCapability { pdcMultiRegion };
SKARVEL_DESCRIBE_ENUM(TPlaybackDeviceCapability, "pdc", (pdcMultiRegion))
using TPlaybackDeviceCapabilities = TSet<TPlaybackDeviceCapability>;

// A window of channels on a physical output. Every Open gives the caller a
// sink of its own; the device stays acquired while any sink or locker lives.
class IPlaybackDevice : public virtual IAudioDevice {
public:
  static constexpr TGUID IID = "{0B6F4D21-7E38-4A95-A2C1-5D8E93B70F14}"_guid;
  // pdcMultiRegion with 2 regions or more.
  virtual TPlaybackDeviceCapabilities GetCapabilities() = 0;
  virtual int GetChannelCount() = 0;
  virtual int GetRegionCount() = 0;
  // Holds the device acquired for as long as it is held.
  virtual IInterfacePtr GetLocker() = 0;
  // A sink of the caller's own on this device.
  virtual IAudioSinkPtr Open() = 0;
  virtual bool IsMuted() = 0;
};
using IPlaybackDevicePtr = std::shared_ptr<IPlaybackDevice>;
using TPlaybackDeviceArray = std::vector<IPlaybackDevicePtr>;

// A recording of an input into file data: raw interleaved samples in the
// input's own format, appended for as long as the recorder lives.
class IFileDataRecorder : public virtual IInterface {
public:
  static constexpr TGUID IID = "{5E0C3B7A-2D94-4F61-A8B5-7C19E2D4F630}"_guid;
  ~IFileDataRecorder() override;
  virtual int GetSamplerate() = 0;
  virtual int GetChannelCount() = 0;
  virtual TSampleFormat GetSampleFormat() = 0;
  virtual int64_t GetBytesWritten() = 0;
  virtual double GetDuration() = 0;  // seconds
};
using IFileDataRecorderPtr = std::shared_ptr<IFileDataRecorder>;

// An input. It is open while acquired: the first acquire opens the input
// behind it, the last release closes it.
class IRecordDevice : public virtual IAudioDevice {
public:
  static constexpr TGUID IID = "{E4C2918A-36B5-47D0-9F7E-1A0B5C6D2E83}"_guid;
  virtual void Acquire() = 0;
  virtual void Release() = 0;
  // The input's rate and sample format; "Device is not open" while not acquired.
  virtual int GetSamplerate() = 0;
  virtual int GetChannelCount() = 0;
  virtual TSampleFormat GetSampleFormat() = 0;
  // The input levels of the device's channels (none while closed).
  virtual ILevelInfoPtr GetLevelInfo() = 0;
  // Starts appending the input's samples to iFileData; the recording holds
  // the device open and goes on until the recorder is released.
  virtual IFileDataRecorderPtr RecordToFileData(const IWritableFileDataPtr& iFileData) = 0;
};
using IRecordDevicePtr = std::shared_ptr<IRecordDevice>;

struct TAudioDeviceLookupResult {
  bool Found = false;
  bool Fuzzy = false;          // matched by the display name the ID had when last saved
  std::string Device;          // the ID to use
  std::string DeviceCaption;   // that device's display name
  bool operator==(const TAudioDeviceLookupResult&) const = default;
};

class IAudioDeviceList : public virtual IBaseList {
public:
  static constexpr TGUID IID = "{7D3B5E92-0C41-4A6F-B8D2-E91F4C07A356}"_guid;
  virtual int IndexOfID(const std::string& iID) = 0;
  virtual bool TryFindByID(const std::string& iID, IAudioDevicePtr& oDevice) = 0;
  virtual bool TryFindByDisplayName(const std::string& iDisplayName, IAudioDevicePtr& oDevice) = 0;
  virtual IAudioDevicePtr FindByID(const std::string& iID) = 0;
  virtual IAudioDevicePtr FindByDisplayName(const std::string& iDisplayName) = 0;
  // By ID, else through the device history by display name; never raises.
  virtual TAudioDeviceLookupResult Lookup(const std::string& iID) = 0;
  virtual IAudioDevicePtr GetAudioDevice(int iIndex) = 0;
  // The same device objects in the same order.
  virtual bool Equals(const std::shared_ptr<IAudioDeviceList>& iValue) = 0;
  virtual void DeleteByDeviceClass(const std::string& iClass) = 0;
  // The first device that is not the no-audio device, else the no-audio device.
  virtual IAudioDevicePtr GetDefaultDevice() = 0;
  virtual IAudioDevicePtr GetNoAudioDevice() = 0;
  virtual std::shared_ptr<IStrings> GetHistory() = 0;
  virtual void SaveHistory() = 0;
};
using IAudioDeviceListPtr = std::shared_ptr<IAudioDeviceList>;

class IPlaybackDeviceList : public virtual IAudioDeviceList {
public:
  static constexpr TGUID IID = "{2E9A7C14-5B06-4D83-A1F9-8C3E6D40B527}"_guid;
  virtual IPlaybackDevicePtr GetItem(int iIndex) = 0;
};
using IPlaybackDeviceListPtr = std::shared_ptr<IPlaybackDeviceList>;

class IRecordDeviceList : public virtual IAudioDeviceList {
public:
  static constexpr TGUID IID = "{9F1D3B68-A27C-4E05-8D4B-60E7C2A91F3D}"_guid;
  virtual IRecordDevicePtr GetItem(int iIndex) = 0;
};
using IRecordDeviceListPtr = std::shared_ptr<IRecordDeviceList>;

// ---------------------------------------------------------------- routing

// What a playback node carries: on-air sound (ncPlayback, ncDefaultPlayback),
// pre-listen (ncPFL, ncDefaultPFL) or anything else.
enum TPlaybackRoutingNodeClass { ncPlayback, ncPFL, ncDefaultPlayback, ncDefaultPFL, ncOther };

struct TAudioRoutingNode {
  std::string NodeID;
  std::string DefaultNodeID;    // the node to fall back to, or empty
  std::string DefaultDeviceID;  // used when nothing is assigned, or empty
  std::string ReadablePath;     // "Default devices\Default playback device"
  bool HasRegions = false;
  int Priority = 0;
  int Sequence = 0;             // order of addition in the routing
  std::vector<std::string> BlockClasses;  // device classes the chooser does not offer
  TPlaybackRoutingNodeClass Class = ncOther;  // as the playback node was added; region nodes take their node's
};
using TAudioRoutingNodeArray = std::vector<TAudioRoutingNode>;

struct TAudioRoutingResolveResult {
  TAudioDeviceLookupResult DeviceLookupResult;
  bool IsInherited = false;  // not from an assignment of this node
  bool IsInvalid = false;    // this node's own device was not found
};

struct TAudioRoutingNodeAndResolveResult {
  TAudioRoutingNode Node;
  TAudioRoutingResolveResult ResolveResult;
};
using TAudioRoutingNodeAndResolveResultArray = std::vector<TAudioRoutingNodeAndResolveResult>;

class IAudioRouting : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{B86C2F05-4D19-4E7A-9C53-7A1E0D8B24F6}"_guid;
  virtual void Assign(const std::shared_ptr<IAudioRouting>& iOther) = 0;
  // Raises "Duplicate audio routing node: %s" for an ID already present.
  virtual void AddNode(const std::string& iNodeID, const std::string& iDefaultNodeID,
                       const std::string& iDefaultDeviceID, const std::string& iReadablePath, bool iHasRegions,
                       int iPriority, const std::vector<std::string>& iBlockClasses) = 0;
  virtual void DeleteNodesByPrefix(const std::string& iPrefix) = 0;
  virtual TAudioRoutingNodeArray GetNodes() = 0;
  virtual bool TryGetNode(const std::string& iNodeID, TAudioRoutingNode& oNode) = 0;
  virtual int GetInvalidNodeCount() = 0;
  virtual int GetFuzzyNodeCount() = 0;
  virtual TAudioRoutingNodeAndResolveResultArray GetFuzzyNodes() = 0;
  virtual std::shared_ptr<IStrings> GetAssignment() = 0;
  virtual void SetAssignment(const std::shared_ptr<IStrings>& iValue) = 0;
  virtual void SetSingleAssignment(const std::string& iNodeID, const std::string& iDeviceID) = 0;
  // Raises "Unknown audio routing node ID: %s".
  virtual TAudioRoutingResolveResult Resolve(const std::string& iNodeID) = 0;
};
using IAudioRoutingPtr = std::shared_ptr<IAudioRouting>;

class IPlaybackAudioRouting : public virtual IAudioRouting {
public:
  static constexpr TGUID IID = "{4C7E1A39-8B52-4D6F-A0E4-2F95B3C71D08}"_guid;
  using IAudioRouting::AddNode;
  // Nodes of every class but ncOther get one node per region.
  virtual void AddNode(const std::string& iNodeID, const std::string& iDefaultNodeID,
                               const std::string& iDefaultDeviceID, const std::string& iReadablePath, int iPriority,
                               TPlaybackRoutingNodeClass iClass, const std::vector<std::string>& iBlockClasses) = 0;
  virtual IPlaybackDevicePtr GetPlaybackDevice(const std::string& iNodeID) = 0;
  // Entry 0 the node's device, then one per region when the node has regions.
  virtual TPlaybackDeviceArray GetPlaybackDevices(const std::string& iNodeID) = 0;
};
using IPlaybackAudioRoutingPtr = std::shared_ptr<IPlaybackAudioRouting>;

class IRecordAudioRouting : public virtual IAudioRouting {
public:
  static constexpr TGUID IID = "{D05B8E46-1F73-4C29-B6A8-93E4C0D57A12}"_guid;
  using IAudioRouting::AddNode;
  // A node without regions.
  virtual void AddNode(const std::string& iNodeID, const std::string& iDefaultNodeID,
                             const std::string& iDefaultDeviceID, const std::string& iReadablePath, int iPriority,
                             const std::vector<std::string>& iBlockClasses) = 0;
  virtual IRecordDevicePtr GetRecordDevice(const std::string& iNodeID) = 0;
};
using IRecordAudioRoutingPtr = std::shared_ptr<IRecordAudioRouting>;

}  // namespace skarvel

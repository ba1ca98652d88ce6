#pragma once
// The advanced-ICY connection: MP3 made in the program (one LAME encoder
// per enabled bitrate, all fed the same blocks) sent as the body of one long
// chunked HTTP/1.1 PUT. Each chunk carries one block of audio in every
// bitrate (their offsets in "AR-CBRO") and, as chunk extensions, which item
// began where and what comes next. The mixing thread only copies the downmix
// into a lock-free ring; encoding and sending happen on the connection's
// stream thread.
#include <array>
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/core/SimpleThread.h"
#include "Instance/core/Modules.h"
#include "modules/Encoder/EncoderConnection.h"
#include "modules/Encoder/LameEncoder.h"
#include "modules/Encoder/StreamSocket.h"

namespace skarvel {

inline constexpr int ADVANCED_ICY_BITRATE_COUNT = 16;
inline constexpr std::array<int, ADVANCED_ICY_BITRATE_COUNT> ADVANCED_ICY_BITRATES = {
    8, 16, 24, 32, 40, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

enum TLameStereoMode2 { sm2Stereo, sm2JointStereo, sm2DualChannel, sm2Mono };
SKARVEL_DESCRIBE_ENUM(TLameStereoMode2, "sm2", (sm2Stereo, "Stereo"), (sm2JointStereo, "Joint Stereo"),
                      (sm2DualChannel, "Dual Channel"), (sm2Mono, "Mono"))

struct TARAICBitrateConfig {
  bool Enabled = false;
  TLameStereoMode2 Mode = sm2JointStereo;
  int Quality = 4;
  bool operator==(const TARAICBitrateConfig&) const = default;
};
using TARAICBitrateConfigArray = std::array<TARAICBitrateConfig, ADVANCED_ICY_BITRATE_COUNT>;
// One advanced-ICY type name per item type; empty: not followed.
using TARAICItemTypeMapping = std::array<std::string, 32>;

// A quoted extension value: backslash, double quote and ";" get a backslash,
// CR and LF become "\r" and "\n", so no text can end the value or the line.
std::string EscapeAdvancedIcyText(const std::string& iText);
// The chunk's header line: the size in upper-case hex, then ";AR-CBRO=" and
// the offsets when there are several, then the extensions.
std::string AdvancedIcyChunkHeader(size_t iBodySize, const std::vector<size_t>& iOffsets,
                                   const std::string& iExtensions);

class IARAICYPEncoderConnection : public virtual IEncoderConnection {
public:
  static constexpr TGUID IID = "{D9A96795-1FF5-4E0E-AF76-E07B5E09E154}"_guid;
  virtual TARAICBitrateConfigArray GetBitrateConfig() = 0;
  virtual void SetBitrateConfig(const TARAICBitrateConfigArray& iValue) = 0;
  virtual TARAICItemTypeMapping GetItemTypeMapping() = 0;
  virtual void SetItemTypeMapping(const TARAICItemTypeMapping& iValue) = 0;
};

// Bytes from the mixing thread to the stream thread: one writer, one reader,
// no lock, no allocation after construction. What does not fit is dropped
// and counted.
class TAdvancedIcyRing {
public:
  explicit TAdvancedIcyRing(size_t iCapacity) : fData(iCapacity) {}
  void Push(const uint8_t* iData, size_t iLength);
  size_t Available() const;
  // Takes exactly iLength bytes when that many are there.
  bool Pop(uint8_t* oData, size_t iLength);
  uint64_t Dropped() const { return fDropped.load(); }

private:
  std::vector<uint8_t> fData;
  std::atomic<uint64_t> fWritten{0};
  std::atomic<uint64_t> fRead{0};
  std::atomic<uint64_t> fDropped{0};
};

class TARAICYPEncoderConnection : public TBaseEncoderConnection, public virtual IARAICYPEncoderConnection {
  SKARVEL_CLASS(TARAICYPEncoderConnection, TBaseEncoderConnection)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TARAICYPEncoderConnection(IInstanceData& iInstance);
  void BeforeDestruction() override;

  TARAICBitrateConfigArray GetBitrateConfig() override { return ReadField(fBitrateConfig); }
  void SetBitrateConfig(const TARAICBitrateConfigArray& iValue) override {
    WriteFieldEx(fBitrateConfig, iValue, cdECConnectionDetails);
  }
  TARAICItemTypeMapping GetItemTypeMapping() override { return ReadField(fItemTypeMapping); }
  void SetItemTypeMapping(const TARAICItemTypeMapping& iValue) override { WriteField(fItemTypeMapping, iValue); }

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoConnect() override;
  void DoDisconnect() override;
  TPlaylistItemTypes GetEventItemTypes() override;
  void DoItemStart(const TLoggingEventAndStats& iEvent) override;
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  enum TMetadataEventType { metItemStarted, metNextItemChanged };
  struct TMetadataEvent {
    int64_t StreamPosition = 0;
    TMetadataEventType EventType = metItemStarted;
    std::shared_ptr<IPlaylistItem> Item;
    int64_t StartTime = 0;
    int64_t EffectiveDuration = 0;
    TMetadataEvent() = default;
    TMetadataEvent(TMetadataEventType iType, std::shared_ptr<IPlaylistItem> iItem, int64_t iStartTime,
                   int64_t iStreamPosition);
  };
  struct TStreamSettings;
  // One bitrate's encoder and, with "DumpStream", the file that keeps a copy of what it made.
  struct TBitrateOutput {
    std::unique_ptr<TLameEncoder> Encoder;
    std::FILE* Dump = nullptr;
    ~TBitrateOutput();
  };
  // Dropped unless the connection is enabled and active.
  void EnqueueMetadataEvent(TMetadataEvent iEvent);
  // Announces the first playlist's next item at downmix position iPosition when it changed.
  void UpdateNextItem(int64_t iPosition);
  int64_t DownmixPosition();
  void StreamThreadProc(const TStreamSettings& iSettings);
  // One connection attempt; returns when it ended (failure or stop).
  void StreamOnce(const TStreamSettings& iSettings, std::vector<std::unique_ptr<TBitrateOutput>>& ioOutputs,
                  TSimpleThread& iThread);
  // The update bracket, waited for in steps so that a stop is seen; false when stopped.
  bool BeginUpdateUnlessStopped(TSimpleThread& iThread);
  void SetStateUnlessStopped(TEncoderConnectionState iState, TSimpleThread& iThread);
  static void CaptureProc(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser);

  std::string fHost;
  int fPort = 8080;
  std::string fMountpoint;
  std::string fUser;
  std::string fPassword;
  int fBlockDuration = 504;
  std::string fStationName;
  std::string fStationGenre;
  bool fDumpStream = false;
  TARAICBitrateConfigArray fBitrateConfig;
  TARAICItemTypeMapping fItemTypeMapping;

  std::unique_ptr<TSimpleThread> fStreamThread;
  TEvent fStreamEnded{true, true};
  std::unique_ptr<TAdvancedIcyRing> fRing;  // set before the capture starts, freed after it ended
  std::mutex fSocketMutex;
  TStreamSocket* fSocket = nullptr;  // the stream thread's, closed by DoDisconnect to end a blocked send
  std::mutex fEventsMutex;
  std::deque<TMetadataEvent> fMetadataEvents;
  // The last next item seen and its calculated start; the message thread's only.
  std::shared_ptr<IPlaylistItem> fPreviousNextItem;
  TDateTime fPreviousNextItemStartTime = 0;
};

// The hidden module that registers the advanced-ICY connection.
class TYbridModule : public TModule {
  SKARVEL_CLASS(TYbridModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Ybrid").Description("Nacamar Ybrid/ARAICYP"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
  bool IsHidden() override { return true; }
};

SKARVEL_REGISTER_INTERFACE(IARAICYPEncoderConnection);

}  // namespace skarvel

#pragma once
// What every encoder connection shares: the common settings, the state
// machine and the tap on one of the encoder's busses. The tap is a slave
// splitter on the bus (it never makes the bus produce more than the encoder's
// own output pulls) feeding a float mixer whose matrix keeps the chosen
// regions and folds them to the connection's channel count; the silent
// no-audio device pulls that mixer in real time, and each kind's consumer
// (an encoder program, a file, a device) attaches to it.
#include <string>
#include <vector>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "modules/Encoder/StreamSocket.h"
#include "modules/Encoder/api/EncoderInterfaces.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

struct TStreamEncoderSpec;

// The matrix (iOutputChannels rows of iRegionCount x iChannelsPerRegion
// inputs) that sums the chosen regions, each folded by the default channel
// map; regions the source does not have are ignored, none gives silence.
std::vector<float> BuildRegionMatrix(int iRegionCount, int iChannelsPerRegion, const TOrdinalSet& iRegions,
                                     int iOutputChannels);

// A bus sink that is mixed only while someone takes its audio: a connection
// counts itself in while its tap stands.
class IEncoderBusUse {
public:
  virtual void AddBusUser() = 0;
  virtual void RemoveBusUser() = 0;
  // The channel a tap splits: the bus itself, or the channel the bus would
  // only copy unchanged.
  virtual uint32_t GetTapChannel() = 0;

protected:
  ~IEncoderBusUse() = default;
};

class TBaseEncoderConnection : public TConfigObject, public virtual IEncoderConnection {
  SKARVEL_CLASS(TBaseEncoderConnection, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TBaseEncoderConnection(IInstanceData& iInstance);
  void BeforeDestruction() override;

  TEncoderBusAudioSinks GetBusAudioSinks() override { return ReadField(fBusAudioSinks); }
  void SetBusAudioSinks(const TEncoderBusAudioSinks& iValue) override;
  std::string GetCustomCaption() override { return ReadField(fCustomCaption); }
  void SetCustomCaption(const std::string& iValue) override { WriteFieldEx(fCustomCaption, iValue, cdECGeneral); }
  TOrdinalSet GetRegions() override { return ReadField(fRegions); }
  void SetRegions(const TOrdinalSet& iValue) override { WriteFieldEx(fRegions, iValue, cdECBusAudioSink); }
  int GetSamplerate() override { return ReadField(fSampleRate); }
  void SetSamplerate(int iValue) override { WriteField(fSampleRate, iValue); }
  TEncoderBus GetBus() override { return ReadField(fBus); }
  void SetBus(TEncoderBus iValue) override { WriteFieldEx(fBus, iValue, cdECBusAudioSink); }
  IDSPPluginListPtr GetDSPPlugins() override { return fDSPPlugins; }
  TEncoderConnectionState GetState() override { return ReadField(fState); }
  bool HasListeners() override { return false; }
  int GetListeners() override;
  int GetListenersOffset() override { return ReadField(fListenersOffset); }
  void SetListenersOffset(int iValue) override { WriteFieldEx(fListenersOffset, iValue, cdECListeners); }
  void SetStreamTitle(const std::string&, bool) override {}
  std::string GetCaption() override;

  // The downmix stream the consumer attaches to; 0 without a tap. For tests and the kinds.
  uint32_t GetDownmix() { return ReadField(fDownmix); }
  // The channel the tap splits; 0 without a tap.
  uint32_t GetTapSource();
  // Moving the tap to another channel without losing or repeating a frame,
  // in three steps on a control thread: the consumer's pull stops and the
  // frames of the old source the tap has not read yet are counted (bytes;
  // -1 without a tap); the new split is made while the new channel is not
  // rendered yet, positioned by the caller so that it goes on where the
  // old one ends; the downmix then takes it instead of the old one and the
  // pull goes on.
  int64_t BeginTapMove();
  // The split the downmix reads; 0 without a tap.
  uint32_t GetSplitter() { return ReadField(fSplitter); }
  void PrepareTapMove(uint32_t iChannel);
  void EndTapMove();

protected:
  virtual void DoConnect() {}
  virtual void DoDisconnect() {}
  // Item types whose logging events the connection follows; none in the base.
  virtual TPlaylistItemTypes GetEventItemTypes() { return {}; }
  // A followed item started in one of the connection's regions.
  virtual void DoItemStart(const TLoggingEventAndStats&) {}
  // A followed item (a relayed stream) has a new current title.
  virtual void DoCurrentTitle(const TLoggingEventAndStats&) {}
  // No followed item has played for "NotPlayingDelay" seconds.
  virtual void DoNotPlaying(const TLoggingEventAndStats&) {}

  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

  void DoTurnOn() override;
  void DoTurnOff() override;
  void NotifyChange() override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

  // Inside the update bracket: announces the change first, then replaces the
  // pending change bits by cdECState alone.
  void SetState(TEncoderConnectionState iState);
  void SetListeners(int iListeners);
  // A line in the instance's system log.
  void LogMessage(TLogCategory iCategory, const std::string& iText);
  // The tick time (ms) at which the downmix reached byte position iBytes.
  int64_t DownmixBytesToTicks(int64_t iBytes) const {
    return fDownmixStartTime + (fDownmixBytesPerSecond > 0 ? iBytes * 1000 / fDownmixBytesPerSecond : 0);
  }
  // Detaches the consumer's stream from the real-time pull (while an encoder
  // starts) and attaches it again.
  void PausePull();
  void ResumePull();

  TEncoderConnectionState fState = ecsDisconnected;
  int fListeners = 0;
  int fListenersOffset = 0;
  std::string fCustomCaption;
  IAudioSinkPtr fPlaybackMixer;
  bool fMuteChannel = true;
  TEncoderBus fBus = ebMain;
  int fSampleRate = 0;
  TEncoderBusAudioSinks fBusAudioSinks;
  IAudioSinkPtr fCurrentBusAudioSink;
  IAudioSinkPtr fCountedBus;  // the bus this tap counts itself in, when it counts
  uint32_t fSplitter = 0;
  uint32_t fNextSplitter = 0;  // between PrepareTapMove and EndTapMove
  uint32_t fDownmix = 0;
  int fForcedChannelCount = 0;
  int fEffectiveChannelCount = 0;
  int64_t fDownmixStartTime = 0;
  int64_t fDownmixBytesPerSecond = 0;
  TOrdinalSet fRegions{0};
  IDSPPluginListPtr fDSPPlugins;
  int fNotPlayingDelay = 10;
  bool fWasActive = false;
  int64_t fNotPlayingSeq = 0;

private:
  // The region matrix of the tap on iSink.
  std::vector<float> TapMatrix(IAudioSink& iSink);
  void FollowLoggingEvent(const TLoggingEventAndStats& iEvent);
  void RebuildBusTap();
  void FreeBusTap();
  // The library's failures while building the tap go to the system log.
  void ReportTapFailure(const std::string& iCall);
};

// A connection that runs an outside encoder program on its downmix.
class TBaseBassEncEncoderConnection : public TBaseEncoderConnection, public virtual IBassEncEncoderConnection {
  SKARVEL_CLASS(TBaseBassEncEncoderConnection, TBaseEncoderConnection)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TBaseBassEncEncoderConnection(IInstanceData& iInstance);

  std::string GetHostname() override { return ReadField(fHostname); }
  void SetHostname(const std::string& iValue) override { WriteFieldEx(fHostname, iValue, cdECConnectionDetails); }
  int GetPort() override { return ReadField(fPort); }
  void SetPort(int iValue) override { WriteFieldEx(fPort, iValue, cdECConnectionDetails); }
  TBassStreamingFormat GetAudioFormat() override { return ReadField(fAudioFormat); }
  void SetAudioFormat(TBassStreamingFormat iValue) override {
    WriteFieldEx(fAudioFormat, iValue, cdECConnectionDetails);
  }
  int GetBitrate() override { return ReadField(fBitrate); }
  void SetBitrate(int iValue) override { WriteFieldEx(fBitrate, iValue, cdECConnectionDetails); }
  TAudioMode GetMode() override { return ReadField(fMode); }
  void SetMode(TAudioMode iValue) override { WriteFieldEx(fMode, iValue, cdECConnectionDetails); }
  std::string GetEncoderOptions() override { return ReadField(fEncoderOptions); }
  void SetEncoderOptions(const std::string& iValue) override {
    WriteFieldEx(fEncoderOptions, iValue, cdECConnectionDetails);
  }
  std::string GetMimeType() override { return ReadField(fMimeType); }
  void SetMimeType(const std::string& iValue) override { WriteFieldEx(fMimeType, iValue, cdECConnectionDetails); }
  std::string GetTitle() override { return ReadField(fTitle); }
  void SetTitle(const std::string& iValue) override { WriteFieldEx(fTitle, iValue, cdECConnectionDetails); }
  std::string GetURL() override { return ReadField(fURL); }
  void SetURL(const std::string& iValue) override { WriteFieldEx(fURL, iValue, cdECConnectionDetails); }
  std::string GetGenre() override { return ReadField(fGenre); }
  void SetGenre(const std::string& iValue) override { WriteFieldEx(fGenre, iValue, cdECConnectionDetails); }
  std::string GetDescription() override { return ReadField(fDescription); }
  void SetDescription(const std::string& iValue) override {
    WriteFieldEx(fDescription, iValue, cdECConnectionDetails);
  }
  bool GetCountListeners() override { return ReadField(fCountListeners); }
  void SetCountListeners(bool iValue) override { WriteFieldEx(fCountListeners, iValue, cdECConnectionDetails); }
  TBassStreamingFormats GetAllowedAudioFormats() override {
    return TBassStreamingFormats{sfMP3, sfOggVorbis, sfOpus, sfFLAC, sfCustom};
  }
  bool HasListeners() override { return ReadField(fCountListeners); }

  // The encoder program's command line for the current settings.
  std::string GetEncoderCommandLine();
  // The command line and whether the encoder runs in the program (see StartStreamEncoder).
  TStreamEncoderSpec GetEncoderSpec();
  // Hz of the downmix; "Error determining stream samplerate for encoder %s: %s" without a tap.
  int GetStreamSamplerate();
  std::string GetContentType();
  // Content type and the stream's name, addresses and bit rate, as the settings give them.
  TStreamInfo GetStreamInfo();

protected:
  std::string fHostname;
  int fPort = 8000;
  TBassStreamingFormat fAudioFormat = sfMP3;
  int fBitrate = 128;
  TAudioMode fMode = amJointStereo;
  std::string fEncoderOptions;
  std::string fMimeType;
  std::string fTitle;
  std::string fURL;
  std::string fGenre;
  std::string fAIM;
  std::string fIRC;
  std::string fICQ;
  std::string fDescription;
  bool fCountListeners = true;
};

}  // namespace skarvel

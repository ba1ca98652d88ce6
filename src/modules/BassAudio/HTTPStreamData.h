#pragma once
// A network radio stream as stream data: one object per URL downloads the
// stream once and hands every consumer a client stream of it, follows its
// ICY titles, keeps the download running while nobody listens (a split of it
// plays on the no-audio output) and reconnects by itself after a loss.
//
// Threads: the download renders wherever its splits are read; its end and
// title syncs only leave a record on the engine's event ring. The object's
// own "MessageThread TBassHTTPStreamData" turns those into state changes and
// messages and makes the reconnection attempts, outside the object's lock:
// an attempt waits for the network, and no other thread waits for it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "modules/BassAudio/BassEvents.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

class IBassHTTPStreamData : public virtual IStreamData {
public:
  static constexpr TGUID IID = "{5B0E73C4-2A9F-4E61-8D3B-9C14F7A0E256}"_guid;
  ~IBassHTTPStreamData() override;
  virtual std::string GetURL() = 0;
};
using IBassHTTPStreamDataPtr = std::shared_ptr<IBassHTTPStreamData>;

struct THTTPStreamSlot;

class TBassHTTPStreamData : public TUpdateObject, public virtual IBassHTTPStreamData {
  SKARVEL_CLASS(TBassHTTPStreamData, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d);

  // Delay before the first attempt after a loss; each failed attempt doubles
  // it up to the limit, so a server that stays down is asked seldom.
  static constexpr uint32_t kFirstReconnectInterval = 1000;
  static constexpr uint32_t kMaxReconnectInterval = 16000;
  static constexpr const char* kConnectionLost = "Connection lost";

  // Connects; raises the library's error when that fails.
  TBassHTTPStreamData(IInstanceData& iInstance, const std::string& iURL);
  ~TBassHTTPStreamData() override;

  std::string GetDescription() override { return fURL; }
  std::string GetURL() override { return fURL; }
  uint32_t CreateClientStream() override;
  void FreeClientStream(uint32_t iHandle) override;
  bool HasDynamicTitle() override { return true; }
  // The reason while disconnected, else the stream's title.
  std::string GetDynamicTitle() override;
  bool IsActive() override;

protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  // The handlers take the lock for their changes only (see above).
  bool TryBeginProcessMessage() override { return true; }
  void EndProcessMessage() override {}
  void MessageReceived(const TMessageRec&, int, bool) override {}

private:
  friend IStreamDataPtr AcquireBassHTTPStreamData(IInstanceData& iInstance, const std::string& iURL);

  struct TClient {
    audio::HSTREAM Mixer = 0;
    audio::HSTREAM Split = 0;  // of the current download; 0 while disconnected
  };

  audio::HSTREAM Connect();
  // Takes a new download into use: syncs, title, a split for every client
  // and for the no-audio output. The download is freed when this raises.
  void Install(audio::HSTREAM iDownload);
  // A split of the download into the mixer (under the lock).
  audio::HSTREAM PlugSplit(audio::HSTREAM iDownload, audio::HSTREAM iMixer);
  // The title in the download's ICY metadata; false without one.
  static bool ReadStreamTitle(audio::HSTREAM iDownload, std::string& oTitle);
  void UpdateTitle(audio::HSTREAM iDownload);
  void DownloadEnded(audio::HSTREAM iDownload);
  void TryReconnect();
  void Log(const std::string& iText);

  static void EndSync(audio::HSYNC, audio::DWORD iChannel, audio::DWORD, void* iUser);
  static void MetaSync(audio::HSYNC, audio::DWORD iChannel, audio::DWORD, void* iUser);

  const std::string fURL;
  IAudioSinkPtr fNoAudioMixer;
  TBassEventsPtr fEvents;
  TBassEvents::TWatch fWatch;
  // Where the syncs send their records; 0 until the queue exists.
  std::atomic<TMessageHandle> fEventTarget{0};
  std::shared_ptr<THTTPStreamSlot> fSlot;  // its place in the registry of URLs

  // Under the object's lock.
  audio::HSTREAM fDownloadChannel = 0;
  audio::HSTREAM fNoAudioSplit = 0;
  audio::ChannelInfo fChannelInfo;
  std::string fSongTitle;
  std::string fErrorMessage;
  std::vector<TClient> fClientStreams;
  int64_t fDisconnectTime = 0;  // tick of the loss
  uint32_t fReconnectInterval = kFirstReconnectInterval;
  std::string fLoggedFailure;  // the last failure logged since the loss
};

// The one object of the URL (exactly as written) for this instance; a new
// one, connected, when there is none. Only requests for the same URL wait
// while it connects.
IStreamDataPtr AcquireBassHTTPStreamData(IInstanceData& iInstance, const std::string& iURL);

}  // namespace skarvel

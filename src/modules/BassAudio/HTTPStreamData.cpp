#include "modules/BassAudio/HTTPStreamData.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

IBassHTTPStreamData::~IBassHTTPStreamData() = default;

// One URL's place in the registry: requests for the URL wait for Connected
// while its object is made, on the clock, as the connection itself does;
// nobody else waits.
struct THTTPStreamSlot {
  std::mutex Mutex;
  bool Connecting = false;                    // under Mutex
  std::weak_ptr<TBassHTTPStreamData> Object;  // under Mutex
  TEvent Connected{true, true};               // set while nobody connects
};

namespace {

using THTTPStreamKey = std::pair<IInstanceData*, std::string>;

struct THTTPStreamRegistry {
  std::mutex Mutex;
  std::map<THTTPStreamKey, std::weak_ptr<THTTPStreamSlot>> Slots;
};

THTTPStreamRegistry& HTTPStreamRegistry() {
  static THTTPStreamRegistry registry;
  return registry;
}

constexpr audio::DWORD kHTTPStreamClientFlags = audio::SAMPLE_FLOAT | audio::MIXER_NONSTOP | audio::STREAM_DECODE;

}  // namespace

IStreamDataPtr AcquireBassHTTPStreamData(IInstanceData& iInstance, const std::string& iURL) {
  std::shared_ptr<THTTPStreamSlot> slot;
  {
    THTTPStreamRegistry& registry = HTTPStreamRegistry();
    std::lock_guard lock(registry.Mutex);
    std::erase_if(registry.Slots, [](const auto& iEntry) { return iEntry.second.expired(); });
    std::weak_ptr<THTTPStreamSlot>& entry = registry.Slots[{&iInstance, iURL}];
    slot = entry.lock();
    if (!slot) {
      slot = std::make_shared<THTTPStreamSlot>();
      entry = slot;
    }
  }
  // Connecting takes up to the network's time-out: only this URL's requests wait for it.
  for (;;) {
    {
      std::lock_guard lock(slot->Mutex);
      if (auto object = slot->Object.lock()) return object;
      if (!slot->Connecting) {
        slot->Connecting = true;
        slot->Connected.ResetEvent();
        break;
      }
    }
    slot->Connected.WaitFor(INFINITE_WAIT);
  }
  struct TConnectingEnd {
    THTTPStreamSlot& Slot;
    ~TConnectingEnd() {
      {
        std::lock_guard lock(Slot.Mutex);
        Slot.Connecting = false;
      }
      Slot.Connected.SetEvent();
    }
  } connectingEnd{*slot};
  auto object = CreateInstanceObject<TBassHTTPStreamData>(iInstance, iURL);
  object->fSlot = slot;
  std::lock_guard lock(slot->Mutex);
  slot->Object = object;
  return object;
}

// ---------------------------------------------------------------- TBassHTTPStreamData

void TBassHTTPStreamData::DescribeClass(TClassDescription& d) { d.MessageQueue(mqtThread); }

TBassHTTPStreamData::TBassHTTPStreamData(IInstanceData& iInstance, const std::string& iURL)
    : TUpdateObject(iInstance), fURL(iURL) {
  // A sink of its own on the no-audio output: it holds the output acquired.
  IPlaybackDevicePtr noAudio = GetBassAudioModule(iInstance)->GetNoPlaybackDevice();
  if (!noAudio) throw Exception("No audio output");
  fNoAudioMixer = noAudio->Open();
  fEvents = GetBassEvents(iInstance);
  fWatch = fEvents->Watch();
  // No reconnection for a stream that never connected: the caller hears why.
  Install(Connect());
}

TBassHTTPStreamData::~TBassHTTPStreamData() = default;

void TBassHTTPStreamData::AfterMessageQueueCreated() {
  fEventTarget.store(GetMessageHandle(), std::memory_order_release);
  // What the syncs saw before there was a queue to tell.
  BeginRead();
  const audio::HSTREAM download = fDownloadChannel;
  EndRead();
  PostMessageData(GetMessageHandle(), MSG_STREAMDATA_SONGTITLE, MakeVariantArray({int64_t{download}}));
  if (audio::ChannelIsActive(download) == audio::ACTIVE_STOPPED)
    PostMessageData(GetMessageHandle(), MSG_BASS_EOF, MakeVariantArray({int64_t{download}}));
}

void TBassHTTPStreamData::BeforeDestruction() {
  SetDeleting();
  std::vector<audio::HSTREAM> streams;
  BeginRead();
  streams.push_back(fDownloadChannel);
  streams.push_back(fNoAudioSplit);
  for (const TClient& client : fClientStreams) {
    streams.push_back(client.Split);
    streams.push_back(client.Mixer);
  }
  fDownloadChannel = fNoAudioSplit = 0;
  fClientStreams.clear();
  EndRead();
  // The download first: no sync of it runs once its free returned.
  for (audio::HSTREAM stream : streams)
    if (stream) audio::StreamFree(stream);
  TUpdateObject::BeforeDestruction();
}

audio::HSTREAM TBassHTTPStreamData::Connect() {
  const audio::HSTREAM download = audio::StreamCreateURL(fURL, 0, audio::UNICODE | audio::STREAM_DECODE);
  CheckBassCall("BASS_StreamCreateURL", download != 0);
  return download;
}

audio::HSTREAM TBassHTTPStreamData::PlugSplit(audio::HSTREAM iDownload, audio::HSTREAM iMixer) {
  const audio::HSTREAM split = audio::SplitStreamCreate(iDownload, audio::STREAM_DECODE, nullptr);
  CheckBassCall("BASS_Split_StreamCreate", split != 0);
  try {
    // Ends with its download and then leaves the mixer by itself.
    CheckBassCall("BASS_Mixer_StreamAddChannel", audio::MixerStreamAddChannel(iMixer, split, audio::STREAM_AUTOFREE));
  } catch (...) {
    audio::StreamFree(split);
    throw;
  }
  return split;
}

void TBassHTTPStreamData::Install(audio::HSTREAM iDownload) {
  try {
    audio::ChannelInfo info;
    CheckBassCall("BASS_ChannelGetInfo", audio::ChannelGetInfo(iDownload, &info));
    audio::ChannelSetSync(iDownload, audio::SYNC_META, 0, MetaSync, this);
    audio::ChannelSetSync(iDownload, audio::SYNC_END, 0, EndSync, this);
    std::string title;
    const bool hasTitle = ReadStreamTitle(iDownload, title);
    TUpdateScope update(*this);
    fChannelInfo = info;
    for (TClient& client : fClientStreams) client.Split = PlugSplit(iDownload, client.Mixer);
    // Keeps the download running at real-time pace while no client plays.
    fNoAudioSplit = PlugSplit(iDownload, fNoAudioMixer->GetHandle());
    fDownloadChannel = iDownload;
    fErrorMessage.clear();
    if (hasTitle && title != fSongTitle) {
      fSongTitle = title;
      NotifyObserversData(MSG_STREAMDATA_SONGTITLE, MakeVariantArray({title}));
    }
    update.End();
  } catch (...) {
    // Its splits end with it.
    audio::StreamFree(iDownload);
    throw;
  }
}

uint32_t TBassHTTPStreamData::CreateClientStream() {
  BeginRead();
  const audio::ChannelInfo info = fChannelInfo;
  EndRead();
  const audio::HSTREAM mixer = audio::MixerStreamCreate(info.freq, info.chans, kHTTPStreamClientFlags);
  CheckBassCall("BASS_Mixer_StreamCreate", mixer != 0);
  try {
    TUpdateScope update(*this);
    // While disconnected it plays silence; the next connection plugs it in.
    TClient client{mixer, 0};
    if (fDownloadChannel) client.Split = PlugSplit(fDownloadChannel, mixer);
    fClientStreams.push_back(client);
    update.End();
  } catch (...) {
    audio::StreamFree(mixer);
    throw;
  }
  return mixer;
}

void TBassHTTPStreamData::FreeClientStream(uint32_t iHandle) {
  TUpdateScope update(*this);
  const auto it = std::find_if(fClientStreams.begin(), fClientStreams.end(),
                               [&](const TClient& iClient) { return iClient.Mixer == iHandle; });
  TClient client;
  if (it != fClientStreams.end()) {
    client = *it;
    fClientStreams.erase(it);
  }
  update.End();
  // A split that ended is gone already; handles are never used twice.
  if (client.Split) audio::StreamFree(client.Split);
  if (client.Mixer) audio::StreamFree(client.Mixer);
}

std::string TBassHTTPStreamData::GetDynamicTitle() {
  TReadScope read(*this);
  return fErrorMessage.empty() ? fSongTitle : fErrorMessage;
}

bool TBassHTTPStreamData::IsActive() { return ReadField(fDownloadChannel) != 0; }

// ---------------------------------------------------------------- the download's events

void TBassHTTPStreamData::EndSync(audio::HSYNC, audio::DWORD iChannel, audio::DWORD, void* iUser) {
  auto* self = static_cast<TBassHTTPStreamData*>(iUser);
  // Without a queue yet, AfterMessageQueueCreated looks for itself.
  if (const TMessageHandle target = self->fEventTarget.load(std::memory_order_acquire))
    self->fEvents->PostFromRender(target, MSG_BASS_EOF, 1, iChannel, 0, self->GetObjectID());
}

// The title is read off the rendering thread: finding it allocates. The own
// queue hears of it as a song title message naming the download.
void TBassHTTPStreamData::MetaSync(audio::HSYNC, audio::DWORD iChannel, audio::DWORD, void* iUser) {
  auto* self = static_cast<TBassHTTPStreamData*>(iUser);
  if (const TMessageHandle target = self->fEventTarget.load(std::memory_order_acquire))
    self->fEvents->PostFromRender(target, MSG_STREAMDATA_SONGTITLE, 1, iChannel, 0, self->GetObjectID());
}

void TBassHTTPStreamData::DoProcessMessage(const TMessageRec& iMessage) {
  switch (iMessage.MessageType) {
    case MSG_STREAMDATA_SONGTITLE:
      UpdateTitle(iMessage.DataAt(0).AsCardinal());
      break;
    case MSG_BASS_EOF:
      DownloadEnded(iMessage.DataAt(0).AsCardinal());
      break;
    case MSG_TRY_RECONNECT:
      TryReconnect();
      break;
    default:
      TUpdateObject::DoProcessMessage(iMessage);
      break;
  }
}

bool TBassHTTPStreamData::ReadStreamTitle(audio::HSTREAM iDownload, std::string& oTitle) {
  const char* tags = audio::ChannelGetTags(iDownload, audio::TAG_META);
  if (!tags) return false;
  std::string text = tags;
  if (!IsValidUTF8(text)) text = Windows1252ToUTF8(text);
  static const std::string open = "StreamTitle='";
  const size_t start = text.find(open);
  if (start == std::string::npos) return false;
  // The shortest title: an apostrophe followed by a semicolon ends it.
  const size_t end = text.find("';", start + open.size());
  if (end == std::string::npos) return false;
  oTitle = text.substr(start + open.size(), end - start - open.size());
  return true;
}

void TBassHTTPStreamData::UpdateTitle(audio::HSTREAM iDownload) {
  if (IsDeleting() || !iDownload) return;
  std::string title;
  if (!ReadStreamTitle(iDownload, title)) return;
  TUpdateScope update(*this);
  // A title of a download that is gone by now is not the stream's any more.
  if (iDownload == fDownloadChannel && title != fSongTitle) {
    fSongTitle = title;
    NotifyObserversData(MSG_STREAMDATA_SONGTITLE, MakeVariantArray({title}));
  }
  update.End();
}

void TBassHTTPStreamData::DownloadEnded(audio::HSTREAM iDownload) {
  TUpdateScope update(*this);
  if (IsDeleting() || !iDownload || iDownload != fDownloadChannel) {
    update.End();
    return;
  }
  const audio::HSTREAM split = fNoAudioSplit;
  fDownloadChannel = fNoAudioSplit = 0;
  for (TClient& client : fClientStreams) client.Split = 0;  // they end with the download
  fDisconnectTime = TickCount64();
  fErrorMessage = kConnectionLost;
  fReconnectInterval = kFirstReconnectInterval;
  fLoggedFailure.clear();
  NotifyObserversData(MSG_STREAMDATA_CONNECTIONLOST, MakeVariantArray({int64_t{0}}));
  PostMessageDelayedData(GetMessageHandle(), fReconnectInterval, MSG_TRY_RECONNECT, nullptr);
  update.End();
  audio::StreamFree(iDownload);
  audio::StreamFree(split);
  Log("Stream connection to " + fURL + " lost");
}

void TBassHTTPStreamData::TryReconnect() {
  if (IsDeleting() || ReadField(fDownloadChannel) != 0) return;
  try {
    // The network is waited for outside the lock.
    Install(Connect());
  } catch (const std::exception& e) {
    const std::string reason = e.what();
    TUpdateScope update(*this);
    const int64_t elapsed = TickCount64() - fDisconnectTime;
    fErrorMessage = reason;
    NotifyObserversData(MSG_STREAMDATA_CONNECTIONLOST, MakeVariantArray({elapsed}));
    fReconnectInterval = std::min(fReconnectInterval * 2, kMaxReconnectInterval);
    PostMessageDelayedData(GetMessageHandle(), fReconnectInterval, MSG_TRY_RECONNECT, nullptr);
    // One line for each new reason, not one for each attempt.
    const bool report = reason != fLoggedFailure;
    fLoggedFailure = reason;
    update.End();
    if (report)
      Log("Unable to reconnect to " + fURL + " after " + std::to_string(elapsed) + " milliseconds: " + reason);
    return;
  }
  const int64_t elapsed = TickCount64() - ReadField(fDisconnectTime);
  Log("Reconnected to " + fURL + " after " + std::to_string(elapsed) + " milliseconds");
}

void TBassHTTPStreamData::Log(const std::string& iText) {
  if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcWarning, iText);
}

}  // namespace skarvel

/*
 * Plays the items of a multi-track playlist through one mixer channel. The constructor opens a
 * decoding channel for each item in the chosen regions, SyncInfo reads offsets and cue positions,
 * and ResetAllChannels places the channels in the mixer, so SyncInfo must come before it. Each
 * placement carries a delay, a length, a volume envelope and syncs. The syncs fire on the
 * rendering thread and only post records, which DoProcessMessage later turns into item callbacks
 * and observer messages.
 */
#include "modules/BassAudio/StreamMultiplexer.h"

#include <algorithm>
#include <cmath>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/Envelope.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/FileDataStream.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/SilenceFileData.h"
#include "Playlist/SilencePlaylistItem.h"
#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

namespace {

constexpr uint32_t kMultiplexerDecodeFlags = audio::STREAM_DECODE | audio::SAMPLE_FLOAT;

// Rendering thread: they only hand a record to the event ring.
void MultiplexerEndProc(audio::HSYNC, audio::DWORD, audio::DWORD, void* iUser) noexcept {
  PostFromCallback(*static_cast<const TBassCallbackInfo*>(iUser), MSG_MULTIPLEXER_EOF);
}
// The channel handle travels with the record, since all items share one callback info;
// DoProcessMessage uses it to find the item.
void MultiplexerStartProc(audio::HSYNC, audio::DWORD iChannel, audio::DWORD, void* iUser) noexcept {
  PostFromCallback(*static_cast<const TBassCallbackInfo*>(iUser), MSG_MULTIPLEXER_STARTSYNC, 1, iChannel);
}
// The channel's length in the mixer ends it at its play-until position already.
void MultiplexerStopProc(audio::HSYNC, audio::DWORD iChannel, audio::DWORD, void* iUser) noexcept {
  PostFromCallback(*static_cast<const TBassCallbackInfo*>(iUser), MSG_MULTIPLEXER_STOPSYNC, 1, iChannel);
}
void MultiplexerEOFProc(audio::HSYNC, audio::DWORD iChannel, audio::DWORD, void* iUser) noexcept {
  PostFromCallback(*static_cast<const TBassCallbackInfo*>(iUser), MSG_MULTIPLEXER_EOFSYNC, 1, iChannel);
}

// The library keeps only the raw stream pointer. The item's record must therefore hold the stream
// for as long as the channel exists.
uint32_t MultiplexerChannelOver(const std::shared_ptr<IStream>& iStream, uint32_t iFlags) {
  return audio::StreamCreateFileUser(audio::STREAMFILE_NOBUFFER, iFlags, StreamFileProcs(), iStream.get());
}

}  // namespace

TBassStreamMultiplexer::TBassStreamMultiplexer(IInstanceData& iInstance, IAudioSinkPtr iMixer,
                                               const IMultiPlaylistPtr& iItems, TOrdinalSet iRegions,
                                               TAudioPurpose iPurpose, bool iFailsafe, IMutexPtr iSharedLock)
    : TUpdateObject(iInstance), fMixer(std::move(iMixer)), fRegions(iRegions) {
  if (iSharedLock) SetSharedLock(iSharedLock);
  fMixerChannel = fMixer->GetHandle();
  // The callback info is filled before the first sync is set. Its message handle follows in
  // AfterMessageQueueCreated, when there is a queue to receive the records.
  fEventsWatch = GetBassEvents(iInstance)->Watch();
  fCallbackInfo.Instance = &iInstance;
  fCallbackInfo.Events = fEventsWatch.Events();
  fCallbackInfo.Ready.store(true);
  // The entries are copied under the playlist's read lock, so that opening files, which can take
  // long, does not hold it.
  std::vector<std::pair<IPlaylistItemPtr, IMultiPlaylistItemMetadataPtr>> entries;
  if (iItems) {
    TReadScope lock(*iItems);
    for (int i = 0; i < iItems->GetCount(); ++i) entries.emplace_back(iItems->GetItem(i), iItems->GetMultiMetadata(i));
  }
  // A null playlist ends here too.
  if (entries.empty()) throw Exception("Playlist must not be empty.");
  try {
    for (const auto& [item, metadata] : entries) {
      TItemInfo info;
      info.Item = item;
      // The record goes into the list before it is opened, so that FreeRecords also finds a
      // channel whose later steps failed.
      fInfo.push_back(info);
      try {
        OpenItem(fInfo.back(), metadata, iPurpose, iFailsafe);
      } catch (const std::exception& e) {
        throw Exception("Cannot handle item \"" + item->GetSummary() + "\": " + e.what());
      }
    }
    SyncInfo(iItems);
    ResetAllChannels(0);
  } catch (...) {
    // A throwing constructor does not run the destructor, so the channels opened so far are freed
    // here.
    FreeRecords();
    throw;
  }
}

TBassStreamMultiplexer::~TBassStreamMultiplexer() { FreeRecords(); }

void TBassStreamMultiplexer::OpenItem(TItemInfo& ioInfo, const IMultiPlaylistItemMetadataPtr& iMetadata,
                                      TAudioPurpose iPurpose, bool iFailsafe) {
  const int region = iMetadata ? iMetadata->GetRegion() : 0;
  // The region is kept in one byte; without this check 256 would turn into region 0.
  if (region < 0 || region > 255) throw ERangeError("Range check error");
  ioInfo.Offset = iMetadata ? iMetadata->GetOffset() : 0;
  ioInfo.Region = static_cast<uint8_t>(region);
  // An item outside the chosen regions gets no channel and is skipped by Schedule. Its duration is
  // still noted, and SyncInfo counts it in the total length.
  if (!fRegions.Contains(region)) {
    ioInfo.Duration = ioInfo.Item->GetDuration();
    return;
  }
  // The silence is as long as the item, so the item keeps its place and its start and stop
  // reports. If even this channel cannot be made, the error goes up, failsafe or not.
  auto silence = [&] {
    ioInfo.Stream = std::make_shared<TFileDataStream>(
        CreateInstanceObject<TSilenceFileData>(Instance(), ioInfo.Item->GetDuration()));
    ioInfo.Channel = MultiplexerChannelOver(ioInfo.Stream, kMultiplexerDecodeFlags);
    if (!ioInfo.Channel) throw Exception("BASS_StreamCreateFile: " + BassErrorText(audio::ErrorGetCode()));
  };
  if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(ioInfo.Item)) {
    IFileDataPtr data;
    std::string error;
    try {
      data = file->CreateFileData(iPurpose);
      // The queue does not exist yet, so the file data is only collected here and observed in
      // AfterMessageQueueCreated. It stays observed when silence replaces the file, so a change to
      // the file is still reported.
      if (auto observable = std::dynamic_pointer_cast<IObservable>(data)) fObserved.push_back(observable);
      ioInfo.Stream = std::make_shared<TFileDataStream>(data);
      const TPlaylistItemOptions options = ioInfo.Item->GetOptions();
      // The search has to happen before SyncInfo reads the cue positions.
      if (options.Contains(pioAutoAutoCue)) ioInfo.Item->AutoSearchPositions({ptCueIn, ptFadeOut, ptCueOut});
      uint32_t flags = kMultiplexerDecodeFlags;
      if (auto module = GetBassAudioModule(Instance())) flags |= module->GetCreateFlags(ioInfo.Item);
      ioInfo.Channel = MultiplexerChannelOver(ioInfo.Stream, flags & ~audio::ASYNCFILE);
      if (!ioInfo.Channel) error = BassFileErrorText();
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Exceptions and a zero handle from the library meet here: without failsafe they end the whole
    // construction, with it they cost a warning and this item's sound.
    if (!ioInfo.Channel) {
      if (!iFailsafe) throw Exception("BASS_StreamCreateFile: " + error);
      if (auto log = Instance().GetSystemLog())
        log->Log(lcWarning, "Error opening item \"" + ioInfo.Item->GetSummary() + "\": " + error +
                                ". Playing silence instead.");
      silence();
    }
  } else if (std::dynamic_pointer_cast<ISilencePlaylistItem>(ioInfo.Item)) {
    silence();
  } else {
    throw Exception("Invalid item type");
  }
  // The length of the opened channel replaces the item's stored duration before SyncInfo checks
  // the cue positions against it.
  const audio::QWORD length = audio::ChannelGetLength(ioInfo.Channel, audio::POS_BYTE);
  ioInfo.Duration = audio::ChannelBytes2Seconds(ioInfo.Channel, length);
  ioInfo.Item->SetDuration(ioInfo.Duration);
  // The item's amplification sits on the channel itself and works together with the envelope,
  // which the mixer applies separately.
  audio::ChannelSetAttribute(ioInfo.Channel, audio::ATTRIB_VOL,
                             static_cast<float>(DBToLinear(ioInfo.Item->GetAmplification())));
  audio::ChannelInfo channelInfo;
  if (audio::ChannelGetInfo(ioInfo.Channel, &channelInfo)) ioInfo.ChannelCount = static_cast<int>(channelInfo.chans);
}

void TBassStreamMultiplexer::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  for (const auto& observable : fObserved) MessageQueue()->BeginObserve(observable);
  // The handle is published last, once the file data is observed and the queue can take the
  // records of the syncs.
  fCallbackInfo.MessageHandle.store(GetMessageHandle(), std::memory_order_release);
}

// Items still playing are reported as stopped while the object is whole. Then the message handle
// is cleared, so that syncs firing later have no receiver.
void TBassStreamMultiplexer::BeforeDestruction() {
  {
    TUpdateScope update(*this);
    fDestroying = true;
    for (auto& info : fInfo) StopRecord(info);
    update.End();
  }
  fCallbackInfo.MessageHandle.store(0, std::memory_order_release);
  TUpdateObject::BeforeDestruction();
}

// Shared by the destructor and a failed constructor. Channels go before their streams, which they
// read through a raw pointer, and the callback info is retired only after the syncs that point to
// it are gone.
void TBassStreamMultiplexer::FreeRecords() {
  if (fEndSync) audio::ChannelRemoveSync(fMixerChannel, fEndSync);
  fEndSync = 0;
  for (auto& info : fInfo) {
    if (info.Channel) audio::StreamFree(info.Channel);
    info.Channel = 0;
    info.Stream.reset();
  }
  fCallbackInfo.Ready.store(false, std::memory_order_release);
  fEventsWatch.Reset();
}

// Updates only the numbers: channels already in the mixer keep their old times until
// ResetAllChannels. The playlist must not be null.
void TBassStreamMultiplexer::SyncInfo(const IMultiPlaylistPtr& iPlaylist) {
  TUpdateScope update(*this);
  fDuration = 0;
  {
    TReadScope lock(*iPlaylist);
    for (auto& info : fInfo) {
      const int index = iPlaylist->IndexOf(info.Item);
      // An item that is no longer in the playlist keeps its last offset.
      if (index >= 0) info.Offset = iPlaylist->GetMultiMetadata(index)->GetOffset();
      const TCuePositions positions =
          SanitizeCuePositions(info.Item->GetEffectiveCuePositions(), info.Item->GetDuration());
      info.CueIn = positions[ptCueIn];
      info.FadeIn = positions[ptFadeIn];
      info.FadeOut = positions[ptFadeOut];
      info.CueOut = positions[ptCueOut];
      info.PlayUntil = info.Item->GetFadeEnd();
      // The total is the latest end of all items: one at offset 10 that plays until 30 in its file
      // ends at 40, even if a later entry ends sooner.
      fDuration = std::max(fDuration, info.Offset + info.PlayUntil);
    }
  }
  update.End();
}

// Every change of position rebuilds the mixer's contents. The mixer is stopped and emptied first
// and then rewound, so that its position 0 stands for iNewStartPos. It is not started again here.
void TBassStreamMultiplexer::ResetAllChannels(double iNewStartPos) {
  TUpdateScope update(*this);
  fStartPosTV = iNewStartPos;
  audio::ChannelStop(fMixerChannel);
  for (auto& info : fInfo)
    if (info.Channel) audio::MixerChannelRemove(info.Channel);
  if (fEndSync) audio::ChannelRemoveSync(fMixerChannel, fEndSync);
  audio::ChannelSetPosition(fMixerChannel, 0, audio::POS_BYTE);
  for (auto& info : fInfo) Schedule(info);
  fStartChannelPos = audio::ChannelGetPosition(fMixerChannel, audio::POS_BYTE);
  fEndSync = audio::ChannelSetSync(fMixerChannel, audio::SYNC_END, 0, MultiplexerEndProc, &fCallbackInfo);
  // After a reset the start syncs report the items, so the next PlaybackStarted must not bring
  // back those noted at a pause.
  fPaused = false;
  update.End();
}

void TBassStreamMultiplexer::Schedule(TItemInfo& ioInfo) {
  if (!ioInfo.Channel) return;
  std::vector<float> matrix;
  uint32_t flags = 0;
  GetSourceMixMatrix(*fMixer, ioInfo.Channel, ioInfo.Region, matrix, flags);
  // Syncs of an earlier schedule are removed first, or an old position could still post a start or
  // stop.
  for (uint32_t* sync : {&ioInfo.StartSync, &ioInfo.StopSync, &ioInfo.EOFSync}) {
    if (*sync) audio::MixerChannelRemoveSync(ioInfo.Channel, *sync);
    *sync = 0;
  }
  // Delay and length count in the mixer's bytes, positions in the file count in the channel's own.
  // One second is 384000 bytes in a 48 kHz stereo float mixer but 352800 in a 44.1 kHz stereo
  // float file, so the two must not be mixed up.
  auto mixerBytes = [&](double iSeconds) { return audio::ChannelSeconds2Bytes(fMixerChannel, std::max(iSeconds, 0.0)); };
  auto channelBytes = [&](double iSeconds) {
    return audio::ChannelSeconds2Bytes(ioInfo.Channel, std::max(iSeconds, 0.0));
  };
  bool added = false;
  double envelopeFrom = 0;
  // An item at offset 10 with cue-in 2 and play-until 30 covers 12 to 40 on the common time line.
  // From a start position of 5 it waits 7 seconds and then plays 28.
  if (fStartPosTV < ioInfo.Offset + ioInfo.CueIn) {
    // It starts later: it waits in the mixer until its offset.
    audio::ChannelSetPosition(ioInfo.Channel, channelBytes(ioInfo.CueIn), audio::POS_BYTE);
    if (!audio::MixerStreamAddChannelEx(fMixerChannel, ioInfo.Channel, flags,
                                        mixerBytes(ioInfo.Offset + ioInfo.CueIn - fStartPosTV),
                                        mixerBytes(ioInfo.PlayUntil - ioInfo.CueIn)))
      throw EBassAudio("BASS_Mixer_StreamAddChannelEx: " + BassErrorText(audio::ErrorGetCode()));
    added = true;
    envelopeFrom = ioInfo.CueIn;
  } else if (fStartPosTV < ioInfo.Offset + ioInfo.PlayUntil) {
    // Under way at the start position: from the matching point of its file.
    audio::ChannelSetPosition(ioInfo.Channel, channelBytes(fStartPosTV - ioInfo.Offset), audio::POS_BYTE);
    // The same item joined at 20 starts 10 seconds into its file and plays the remaining 20.
    if (!audio::MixerStreamAddChannelEx(fMixerChannel, ioInfo.Channel, flags, 0,
                                        mixerBytes(ioInfo.PlayUntil - (fStartPosTV - ioInfo.Offset))))
      throw EBassAudio("BASS_Mixer_StreamAddChannelEx: " + BassErrorText(audio::ErrorGetCode()));
    added = true;
    envelopeFrom = fStartPosTV - ioInfo.Offset;
  }
  // An item that is over at the start position, at 40 or later in that example, is not added and
  // gets no syncs.
  if (added) {
    ApplyEnvelope(ioInfo);
    // The envelope runs on file positions, so it has to be moved to where the file starts.
    // Otherwise an item joined in the middle would begin with its fade-in.
    if (ioInfo.HasEnvelope &&
        !audio::MixerChannelSetEnvelopePos(ioInfo.Channel, audio::MIXER_ENV_VOL, channelBytes(envelopeFrom)))
      throw EBassAudio("BASS_Mixer_SetEnvelopePos: " + BassErrorText(audio::ErrorGetCode()));
    // The matrix belongs to the channel's place in the mixer, so it can be set only after the
    // channel was added.
    if (flags & audio::MIXER_CHAN_MATRIX) audio::MixerChannelSetMatrix(ioInfo.Channel, matrix.data());
    // The position just set is read back, and the start sync sits on it, so that it fires when the
    // mixer takes the item's first data and not when it is scheduled.
    const audio::QWORD here = audio::ChannelGetPosition(ioInfo.Channel, audio::POS_BYTE);
    ioInfo.StartSync =
        audio::MixerChannelSetSync(ioInfo.Channel, audio::SYNC_POS, here, MultiplexerStartProc, &fCallbackInfo);
    ioInfo.StopSync = audio::MixerChannelSetSync(ioInfo.Channel, audio::SYNC_POS, channelBytes(ioInfo.PlayUntil),
                                                 MultiplexerStopProc, &fCallbackInfo);
    // A file can end before its play-until position, so its end is watched as well. If both syncs
    // fire, StopRecord ignores the second.
    ioInfo.EOFSync =
        audio::MixerChannelSetSync(ioInfo.Channel, audio::SYNC_END, 0, MultiplexerEOFProc, &fCallbackInfo);
  }
}

void TBassStreamMultiplexer::ApplyEnvelope(TItemInfo& ioInfo) {
  // The part's own volume envelope (points in dB), merged with its fades:
  // from silence at the cue-in up to the fade-in, from the fade-out down to
  // silence at the play-until position.
  const double duration = ioInfo.Item->GetDuration();
  // The item's points are copied into a new envelope, so merging the fades does not change the
  // item's own.
  IEnvelopePtr envelope = CreateInstanceObject<TEnvelope>(Instance());
  if (IEnvelopePtr own = ioInfo.Item->GetVolumeEnvelope()) {
    TTimeValueArray positions;
    TEnvelopeValueArray values;
    own->GetSortedPoints(positions, values);
    for (size_t i = 0; i < positions.size(); ++i) envelope->AddPoint(positions[i], values[i], "");
  }
  auto mergeFade = [&](std::initializer_list<std::pair<double, double>> iPoints) {
    IEnvelopePtr fade = CreateInstanceObject<TEnvelope>(Instance());
    for (const auto& [position, value] : iPoints) fade->AddPoint(position, value, "");
    envelope = envelope->Merge(fade, duration);
  };
  // -200 dB serves as silence. With cue-in 2 and fade-in 5 the level stays there up to 2 and
  // reaches 0 dB at 5. Equal positions mean no fade-in.
  if (ioInfo.FadeIn > ioInfo.CueIn) mergeFade({{0, -200}, {ioInfo.CueIn, -200}, {ioInfo.FadeIn, 0}});
  // With fade-out 26, play-until 30 and duration 35 the level falls from 0 dB at 26 to -200 at 30
  // and stays there up to 35. A fade-out at 0 or beyond the duration adds nothing.
  if (ioInfo.FadeOut > 0 && ioInfo.FadeOut <= duration)
    mergeFade({{ioInfo.FadeOut, 0}, {ioInfo.PlayUntil, -200}, {duration, -200}});
  TTimeValueArray positions;
  TEnvelopeValueArray values;
  envelope->GetSortedPoints(positions, values);
  std::vector<std::pair<double, double>> points;
  for (size_t i = 0; i < positions.size(); ++i) points.emplace_back(positions[i], values[i]);
  if (points.empty()) {
    // Having no points clears an envelope left from an earlier schedule, and HasEnvelope tells
    // Schedule not to position one.
    audio::MixerChannelSetEnvelope(ioInfo.Channel, audio::MIXER_ENV_VOL, nullptr, 0);
    ioInfo.HasEnvelope = false;
    return;
  }
  std::vector<audio::MixerNode> nodes;
  auto bytes = [&](double iSeconds) { return audio::ChannelSeconds2Bytes(ioInfo.Channel, std::max(iSeconds, 0.0)); };
  // The nodes have to span the whole file, so a missing first or last one is added at full level.
  // A single point at 10 in a file of 60 seconds gives nodes at 0, 10 and 60, with the volume
  // sliding between them. Comparing bytes instead of seconds avoids a second node on the same
  // sample.
  if (bytes(points.front().first) != 0) nodes.push_back({0, 1.0f});
  for (const auto& [position, value] : points)
    nodes.push_back({bytes(position), static_cast<float>(DBToLinear(value))});
  if (bytes(points.back().first) != bytes(duration)) nodes.push_back({bytes(duration), 1.0f});
  if (!audio::MixerChannelSetEnvelope(ioInfo.Channel, audio::MIXER_ENV_VOL, nodes.data(),
                                      static_cast<audio::DWORD>(nodes.size())))
    throw EBassAudio(BassErrorText(audio::ErrorGetCode()));
  ioInfo.HasEnvelope = true;
}

// The Playing flag pairs the callbacks: a repeated start or stop is ignored, so each reported
// start is followed by at most one stop.
void TBassStreamMultiplexer::StartRecord(TItemInfo& ioInfo) {
  if (ioInfo.Playing) return;
  ioInfo.Playing = true;
  if (fOnItemStarted) fOnItemStarted(ioInfo.Item, ioInfo.Region);
}

void TBassStreamMultiplexer::StopRecord(TItemInfo& ioInfo) {
  if (!ioInfo.Playing) return;
  ioInfo.Playing = false;
  if (fOnItemStopped) fOnItemStopped(ioInfo.Item);
}

void TBassStreamMultiplexer::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  // A handle that matches no item gives null, and the message is then dropped.
  auto record = [&]() -> TItemInfo* {
    const auto channel = static_cast<uint32_t>(iMessage.DataAt(0).AsInt64());
    for (auto& info : fInfo)
      if (info.Channel == channel) return &info;
    return nullptr;
  };
  switch (iMessage.MessageType) {
    case MSG_MULTIPLEXER_EOF:
      fEnded = true;
      NotifyObserversData(MSG_STREAMMULTIPLEXER_EOF, nullptr);
      break;
    case MSG_MULTIPLEXER_STARTSYNC:
      if (auto* info = record()) StartRecord(*info);
      break;
    case MSG_MULTIPLEXER_STOPSYNC:
    case MSG_MULTIPLEXER_EOFSYNC:
      if (auto* info = record()) StopRecord(*info);
      break;
    // Comes from the observed file data. Observers are told, but nothing is reopened here.
    case MSG_FILEDATA_FILECHANGE:
      NotifyObserversData(MSG_STREAMMULTIPLEXER_FILECHANGE, nullptr);
      break;
    default:
      break;
  }
}

void TBassStreamMultiplexer::PlaybackPaused() {
  TUpdateScope update(*this);
  for (auto& info : fInfo) {
    // Noted before StopRecord, which clears Playing.
    info.PlayingWhenPaused = info.Playing;
    StopRecord(info);
  }
  fPaused = true;
  update.End();
}

// Only items stopped by a pause are reported again here, because their start syncs lie behind
// them. On a first start the syncs do the reporting.
void TBassStreamMultiplexer::PlaybackStarted() {
  TUpdateScope update(*this);
  if (fPaused)
    for (auto& info : fInfo)
      if (info.PlayingWhenPaused) StartRecord(info);
  fPaused = false;
  update.End();
}

// Returns a copy, which stays valid after the lock is released. The channel handle in it still
// belongs to this object and ends with it.
TBassStreamMultiplexer::TItemInfo TBassStreamMultiplexer::GetItemInfo(int iIndex) {
  TReadScope lock(*this);
  if (iIndex < 0 || iIndex >= static_cast<int>(fInfo.size())) throw ERangeError("Range check error");
  return fInfo[static_cast<size_t>(iIndex)];
}

}  // namespace skarvel

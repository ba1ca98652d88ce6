#include "modules/BassAudio/FileSources.h"

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Playlist/FileDataStream.h"
#include "Playlist/FileNames.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/SilenceSources.h"

namespace skarvel {

// ---------------------------------------------------------------- file source

TBaseBassFileAudioSource::TBaseBassFileAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem)
    : TBaseBassCueableSource(iInstance, std::move(iItem)) {
  fChannelCreateFlags = fModule->GetCreateFlags(fItem);
}

TBaseBassFileAudioSource::~TBaseBassFileAudioSource() = default;

uint32_t TBaseBassFileAudioSource::CreateFlags() const {
  return audio::STREAM_DECODE | audio::SAMPLE_FLOAT | fChannelCreateFlags;
}

void TBaseBassFileAudioSource::BeforeDestruction() {
  {
    TUpdateScope update(*this);
    // The sink's count of playing sources stays right, also for a source
    // destroyed while it plays.
    if (fPluggedIn) Unplug();
    Disarm();
    update.End();
  }
  TBaseBassCueableSource::BeforeDestruction();
}

bool TBaseBassFileAudioSource::PlugIn(bool iPaused) {
  if (!fAttachedSink) return false;
  const uint32_t mixer = fAttachedSink->GetHandle();
  bool added = false;
  if (fMatrixFlags == audio::MIXER_CHAN_MATRIX || iPaused) {
    // Paused until the matrix is set, so that no sample is mixed without it.
    added = audio::MixerStreamAddChannel(mixer, fChannel, fMatrixFlags | audio::MIXER_CHAN_PAUSE);
    if (fMatrixFlags == audio::MIXER_CHAN_MATRIX) audio::MixerChannelSetMatrix(fChannel, fMatrix.data());
    if (!iPaused) audio::MixerChannelFlags(fChannel, 0, audio::MIXER_CHAN_PAUSE);
  } else {
    added = audio::MixerStreamAddChannel(mixer, fChannel, fMatrixFlags);
  }
  if (!iPaused) fAttachedSink->IncActiveSourceCount(1);
  return added;
}

void TBaseBassFileAudioSource::Disarm() {
  if (!fArmed) return;
  fArmed = false;
  audio::MixerChannelRemove(fChannel);
}

bool TBaseBassFileAudioSource::StartAfter(const IAudioSourcePtr& iLeader, TTimeValue iPosition) {
  // The leader's channel is read before this source's lock is taken.
  const uint32_t leader = FollowedChannel(iLeader, iPosition);
  if (leader == 0) return false;
  TUpdateScope update(*this);
  bool armed = false;
  if (!fPluggedIn && !fIsPlaying && fAttachedSink && fChannel != 0) {
    if (!fArmed) {
      // Undoes an earlier fade-out, as a start does.
      RestoreFullVolume();
      fArmed = PlugIn(true);
    }
    armed = fArmed && StartChannelAfter(fChannel, leader, iPosition);
    if (fArmed && !armed) Disarm();
  }
  update.End();
  return armed;
}

bool TBaseBassFileAudioSource::HasStartedAfter() {
  TReadScope read(*this);
  return fArmed && audio::MixerChannelStartedAfter(fChannel);
}

void TBaseBassFileAudioSource::CancelStartAfter() {
  TUpdateScope update(*this);
  Disarm();
  update.End();
}

void TBaseBassFileAudioSource::Unplug() {
  audio::MixerChannelRemove(fChannel);
  if (fAttachedSink) fAttachedSink->DecActiveSourceCount(1);
}

void TBaseBassFileAudioSource::DoAttach() {
  GetSourceMixMatrix(*fAttachedSink, fChannel, 0, fMatrix, fMatrixFlags);
  if (fPluggedIn) PlugIn();
}

void TBaseBassFileAudioSource::DoDetach() {
  // fPluggedIn stays: the next attach plugs into the new sink.
  if (fPluggedIn) Unplug();
  Disarm();
}

void TBaseBassFileAudioSource::DoStart() {
  if (fPluggedIn) return;
  if (fArmed) {
    // In the mixer already, and sounding when its leader got there first.
    fArmed = false;
    audio::MixerChannelFlags(fChannel, 0, audio::MIXER_CHAN_PAUSE);
    if (fAttachedSink) fAttachedSink->IncActiveSourceCount(1);
    fPluggedIn = true;
    return;
  }
  // Undoes an earlier fade-out.
  RestoreFullVolume();
  PlugIn();
  fPluggedIn = true;
}

void TBaseBassFileAudioSource::DoPause() {
  Disarm();
  if (!fPluggedIn) return;
  Unplug();
  fPluggedIn = false;
}

void TBaseBassFileAudioSource::DoStop() {
  DoPause();
  audio::ChannelSetPosition(fChannel, 0, audio::POS_BYTE);
  // An end reported before this rewind no longer finds its position.
  fCallbackInfo.PositionEpoch.fetch_add(1, std::memory_order_acq_rel);
}

void TBaseBassFileAudioSource::SetupChannel() {
  try {
    if (fChannel != 0 && fModule->GetOptions().Contains(boPitching)) {
      audio::ChannelInfo info;
      audio::ChannelGetInfo(fChannel, &info);
      if (info.chans <= 2) {
        const uint32_t tempo =
            audio::TempoCreate(fChannel, fChannelCreateFlags | audio::STREAM_DECODE | audio::FX_FREESOURCE);
        if (tempo == 0) RaiseBassError("BASS_FX_TempoCreate");
        fChannel = tempo;
      }
    }
    TBaseBassCueableSource::SetupChannel();
  } catch (...) {
    // A constructor that fails here never runs its class's destructor, and
    // the decoder may read members that go before the base's destructor
    // would free it: free it now.
    FreeChannel();
    throw;
  }
}

// Without a tempo stream the library refuses both, and nothing changes.
void TBaseBassFileAudioSource::DoSetTempo(float iValue) {
  audio::ChannelSetAttribute(fChannel, audio::ATTRIB_TEMPO, iValue);
}

void TBaseBassFileAudioSource::DoSetPitch(float iValue) {
  audio::ChannelSetAttribute(fChannel, audio::ATTRIB_TEMPO_PITCH, iValue);
}

void TBaseBassFileAudioSource::EndOfFadeCallback() {
  TUpdateScope update(*this);
  DoPause();
  DoEndOfFade();
  update.End();
}

void TBaseBassFileAudioSource::DoProcessMessage(const TMessageRec& iMessage) {
  // A file cut short or unreadable ends early: the owner moves on at the
  // end message, and the log says why the item was shorter than it is.
  // Only while the channel is where the end left it: a stop (a fade that
  // ended with the file) or a seek since then moved it.
  if (iMessage.MessageType == MSG_BASS_EOF &&
      iMessage.DataAt(0).AsInt64() ==
          static_cast<int64_t>(fCallbackInfo.PositionEpoch.load(std::memory_order_acquire))) {
    const audio::QWORD length = audio::ChannelGetLength(fChannel, audio::POS_BYTE);
    const audio::QWORD position = audio::ChannelGetPosition(fChannel, audio::POS_BYTE);
    if (length != static_cast<audio::QWORD>(-1) && position + SecondsToBytes(0.5) < length)
      if (auto log = Instance().GetSystemLog())
        log->Log(lcError, "Error playing " + DescribeFile() + ": the audio ends at " +
                              FloatToStrDot(1, BytesToSeconds(position)) + " s of " +
                              FloatToStrDot(1, BytesToSeconds(length)) + " s");
  }
  TBaseBassCueableSource::DoProcessMessage(iMessage);
}

uint64_t TBaseBassFileAudioSource::GetChannelBytePosition() {
  // While plugged in, what is heard: the mixer's buffering taken into account.
  if (fPluggedIn && fAttachedSink) return audio::MixerChannelGetPosition(fChannel, audio::POS_BYTE);
  return audio::ChannelGetPosition(fChannel, audio::POS_BYTE);
}

void TBaseBassFileAudioSource::SetChannelBytePosition(uint64_t iBytes) {
  // Through the mixer it also drops what the mixer buffered of the channel.
  if (fPluggedIn && fAttachedSink)
    audio::MixerChannelSetPosition(fChannel, iBytes, audio::POS_BYTE);
  else
    audio::ChannelSetPosition(fChannel, iBytes, audio::POS_BYTE);
  fCallbackInfo.PositionEpoch.fetch_add(1, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------- URL file source

TBassURLFileAudioSource::TBassURLFileAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem,
                                                 const std::string& iURL)
    : TBaseBassFileAudioSource(iInstance, std::move(iItem)), fURL(iURL) {
  switch (GetFileLocationKind(iURL)) {
    case flkFile:
      fChannel = audio::StreamCreateFile(iURL, 0, 0, CreateFlags() | audio::UNICODE);
      fFileSizeFilename = iURL;
      break;
    case flkInternet:
      fChannel = audio::StreamCreateURL(iURL, 0, CreateFlags());
      if (fChannel != 0 && audio::ChannelGetLength(fChannel, audio::POS_BYTE) == static_cast<audio::QWORD>(-1)) {
        const int code = audio::ErrorGetCode();
        audio::StreamFree(fChannel);
        fChannel = 0;
        throw EBassAudio("BASS_ChannelGetLength: error " + std::to_string(code));
      }
      break;
    default: throw Exception("Invalid file location type");
  }
  SetupChannel();
}

// ---------------------------------------------------------------- file data source

TBassFileDataAudioSource::TBassFileDataAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem,
                                                   IFileDataPtr iData)
    : TBaseBassFileAudioSource(iInstance, std::move(iItem)), fData(std::move(iData)) {
  const uint32_t buffering = fData->GetDownloadPosition() != fData->GetSize() &&
                                     fModule->GetOptions().Contains(boCacheRemoteFiles)
                                 ? audio::STREAMFILE_BUFFER
                                 : audio::STREAMFILE_NOBUFFER;
  fStream = std::make_shared<TFileDataStream>(fData);
  fChannel = audio::StreamCreateFileUser(buffering, CreateFlags(), StreamFileProcs(), fStream.get());
  SetupChannel();
}

// The channel reads fStream until it is freed.
TBassFileDataAudioSource::~TBassFileDataAudioSource() { FreeChannel(); }

void TBassFileDataAudioSource::AfterMessageQueueCreated() {
  TBaseBassFileAudioSource::AfterMessageQueueCreated();
  if (MessageQueue()) MessageQueue()->BeginObserve(fData);
}

std::string TBassFileDataAudioSource::DescribeFile() { return fItem ? fItem->GetSummary() : fData->GetSummary(); }

}  // namespace skarvel

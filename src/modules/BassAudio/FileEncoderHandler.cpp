/*
 * Builds and tears down the chain that records one device into one encoded file. The device's
 * stream data feeds a source, the source plays into a sink around a private decoding mixer, and
 * the encoder hangs on that mixer's channel; the no-audio mixer drives it all by pulling. The
 * constructor builds from the device towards the encoder. Stop, which the destructor also runs,
 * ends the encoder first and lets FreeChain release the rest. A zero fEncoderChannel marks a
 * handler without an encoder, and the other methods check it before touching the encoder.
 */
#include "modules/BassAudio/FileEncoderHandler.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StreamCreators.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/FileEncoder.h"
#include "modules/BassAudio/Mixers.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

IBassFileEncoderHandler::~IBassFileEncoderHandler() = default;

void ForceFileDirectory(const std::string& iFilename) {
  const std::filesystem::path folder = std::filesystem::path(iFilename).parent_path();
  // A relative folder would depend on the process's current folder.
  std::error_code error;
  // create_directories also returns false when the folder already exists, so only false together
  // with an error code is a failure. "take.mp3" has no folder and "out/take.mp3" a relative one;
  // both raise before anything is created.
  if (folder.empty() || !folder.is_absolute() || (!std::filesystem::create_directories(folder, error) && error))
    throw EMessage("Unable to create directory");
}

TBassFileEncoderHandler::TBassFileEncoderHandler(IInstanceData& iInstance,
                                                 const std::shared_ptr<IBassRecordDevice>& iDevice,
                                                 const std::string& iFilename,
                                                 const IFileEncoderSettingsPtr& iEncoderSettings,
                                                 const TFileEncoderHandlerOptions& iOptions)
    : TUpdateObject(iInstance), fFilename(iFilename) {
  ForceFileDirectory(fFilename);
  if (!iDevice) throw EMessage("The record device is not compatible with this output device");
  try {
    // The stream data holds the device open, so its format is known.
    IAudioEngineClassesPtr engine = GetAudioEngineClasses(Instance());
    fStreamData = engine->CreateRecordStreamData(iDevice);
    fLevelInfo = iDevice->GetLevelInfo();
    const int rate = iDevice->GetSamplerate();
    const int channels = iDevice->GetChannelCount();
    // STREAM_DECODE gives a channel that plays nothing by itself and yields data only when pulled,
    // so it must be added to the no-audio mixer to run.
    fMixerChannel = audio::MixerStreamCreate(
        static_cast<audio::DWORD>(rate), static_cast<audio::DWORD>(channels),
        audio::SAMPLE_FLOAT | audio::STREAM_DECODE | (iOptions.NonStop ? audio::MIXER_NONSTOP : 0));
    CheckBassCall("BASS_Mixer_StreamCreate", fMixerChannel != 0);
    fNoAudioMixer = GetBassAudioModule(Instance())->GetNoAudioMixer();
    CheckBassCall("BASS_Mixer_StreamAddChannel",
                  audio::MixerStreamAddChannel(fNoAudioMixer->GetHandle(), fMixerChannel, 0));
    fAudioSink = CreateInstanceObject<TBassMixer>(Instance(), 1, fMixerChannel);
    fRecordSource =
        engine->CreateStreamAudioSource(Instance().GetFactory().CreateDummyPlaylistItem(), fStreamData, 0, 0, 0, 0);
    fRecordSource->Attach(fAudioSink);
    fRecordSource->Start();
    auto encoder = CreateInstanceObject<TBassFileEncoder>(Instance());
    // Must come before SetupEncoder, since the extra flags only count for encoders set up later.
    encoder->SetExtraFlags(audio::ENCODE_KEEP_PARTIAL);
    fEncoder = encoder;
    // fFilename goes in by reference and may gain an extension here, so GetFilename reports the
    // name really written.
    fEncoderChannel = encoder->SetupEncoder(iEncoderSettings, fMixerChannel, fFilename, iOptions.Limit, iOptions.Paused);
    fEncoderBytesPerSecond = encoder->GetBytesPerSecond();
    audio::EncodeSetNotify(fEncoderChannel, EncoderNotify, this);
    fStartTS = TickCount64();
  } catch (...) {
    // The destructor does not run for an object whose constructor raised, so the half-built chain
    // is released here. The encoder ends before FreeChain frees the mixer it is attached to.
    if (fEncoderChannel) audio::EncodeStop(fEncoderChannel);
    fEncoderChannel = 0;
    FreeChain();
    throw;
  }
}

TBassFileEncoderHandler::~TBassFileEncoderHandler() {
  try {
    Stop();
  } catch (...) {
    // A destructor reports nothing; the encoder's failure was the caller's to ask for.
  }
}

void TBassFileEncoderHandler::EncoderNotify(audio::HENCODE, void* iUser) {
  auto* self = static_cast<TBassFileEncoderHandler*>(iUser);
  // Set before the message goes out, so an observer that asks HasEnded in response already gets
  // true.
  self->fDied = true;
  self->NotifyObserversData(MSG_ENCODER_DIED, nullptr);
}

double TBassFileEncoderHandler::GetDuration() {
  TReadScope read(*this);
  // Without a positive byte rate there is nothing to divide by. With 176400 bytes per second, a
  // count of 441000 gives 2.5 seconds.
  if (!fEncoderChannel || fEncoderBytesPerSecond <= 0) return 0;
  const audio::QWORD count = audio::EncodeGetCount(fEncoderChannel);
  if (count == static_cast<audio::QWORD>(-1)) return 0;
  return static_cast<double>(count) / fEncoderBytesPerSecond;
}

int64_t TBassFileEncoderHandler::MixerBytes(TTimeValue iSeconds) const {
  const audio::QWORD bytes = audio::ChannelSeconds2Bytes(fMixerChannel, iSeconds);
  // The library reports an error as all bits set; it becomes 0 here, which WriteSilence ignores.
  // Two seconds of 44100 Hz stereo floats are 44100 * 2 * 4 * 2 = 705600 bytes.
  return bytes == static_cast<audio::QWORD>(-1) ? 0 : static_cast<int64_t>(bytes);
}

void TBassFileEncoderHandler::SetPaused(bool iPaused) {
  TUpdateScope update(*this);
  if (fEncoderChannel) audio::EncodeSetPaused(fEncoderChannel, iPaused);
  update.End();
}

void TBassFileEncoderHandler::WriteSilence(int64_t iBytes) {
  TUpdateScope update(*this);
  if (fEncoderChannel && iBytes > 0) {
    // Float zeros are silence; a block at a time keeps the buffer small.
    std::vector<float> zeros(16384, 0.0f);
    const int64_t block = static_cast<int64_t>(zeros.size() * sizeof(float));
    for (int64_t done = 0; done < iBytes;) {
      // A block is 16384 * 4 = 65536 bytes, so 150000 bytes go out as 65536, 65536 and 18928. A
      // refused write has to leave the loop, because done would no longer advance.
      const int64_t n = std::min(block, iBytes - done);
      if (!audio::EncodeWrite(fEncoderChannel, zeros.data(), static_cast<audio::DWORD>(n))) break;
      done += n;
    }
  }
  update.End();
}

std::string TBassFileEncoderHandler::GetFailure() {
  TReadScope read(*this);
  return fEncoderChannel ? audio::EncodeGetFailure(fEncoderChannel) : std::string();
}

std::string TBassFileEncoderHandler::Stop() {
  TUpdateScope update(*this);
  std::string failure;
  if (fEncoderChannel) {
    // The callback is removed first, so an ending asked for here is not told as MSG_ENCODER_DIED
    // and no later call reaches this object.
    audio::EncodeSetNotify(fEncoderChannel, nullptr, nullptr);
    if (!audio::EncodeStop(fEncoderChannel)) failure = audio::EncodeLastFailure();
    // With the handle cleared, a second Stop skips the encoder and returns an empty text; the
    // failure is returned only by the call that ended it.
    fEncoderChannel = 0;
  }
  FreeChain();
  update.End();
  return failure;
}

// Serves both a failed constructor and Stop, so any member may still be unset or already released.
// The source is stopped and detached while its sink and the mixer channel still exist.
void TBassFileEncoderHandler::FreeChain() {
  if (fRecordSource) {
    try {
      fRecordSource->Stop();
      fRecordSource->Detach();
    } catch (...) {
      // The source goes either way.
    }
  }
  fRecordSource.reset();
  fAudioSink.reset();
  fEncoder.reset();
  // Freeing the mixer also takes it out of the no-audio mixer.
  if (fMixerChannel) audio::StreamFree(fMixerChannel);
  fMixerChannel = 0;
  // Let go only after the private mixer is freed, because that mixer was plugged into this one.
  fNoAudioMixer.reset();
  fStreamData.reset();
}

}  // namespace skarvel

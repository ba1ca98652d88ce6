#pragma once
// One record device into one file, from creation until the last reference
// goes: the record input plays into a private decoding mixer that the
// no-audio mixer pulls on the clock, and the file encoder takes the mixer's
// output. The file recorder's tasks make one per recording; the air-check
// recorder makes one that starts paused, pauses and resumes, and writes
// silence between takes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/FileEncoder.h"
#include "platform/audio/Encoder.h"

namespace skarvel {

class IBassFileEncoderHandler : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{47D0F6E8-D403-44FE-8164-84DD8901F1D0}"_guid;
  ~IBassFileEncoderHandler() override;
  // The file being written (with the extension the encoder may have added).
  virtual std::string GetFilename() = 0;
  // The clock's tick when the encoder had started.
  virtual int64_t GetStartTS() = 0;
  // Seconds of audio the encoder took so far.
  virtual double GetDuration() = 0;
  // The record device's input level.
  virtual ILevelInfoPtr GetLevelInfo() = 0;
};
using IBassFileEncoderHandlerPtr = std::shared_ptr<IBassFileEncoderHandler>;

struct TFileEncoderHandlerOptions {
  TTimeValue Limit = 0;  // seconds; 0: none. The encoder ends by itself there.
  bool Paused = false;   // the encoder starts paused
  bool NonStop = false;  // the mixer keeps giving silence while the input gives nothing
};

// The folder of iFilename with its missing parents; "Unable to create
// directory" for a name without a folder or a folder that cannot be made.
void ForceFileDirectory(const std::string& iFilename);

class TBassFileEncoderHandler : public TUpdateObject, public virtual IBassFileEncoderHandler {
  SKARVEL_CLASS(TBassFileEncoderHandler, TUpdateObject)

public:
  // Starts the recording or raises; a failed start leaves no mixer, source
  // or encoder behind. A file encoder that fails later (a full disk, a dead
  // program) keeps what it wrote and tells the observers MSG_ENCODER_DIED,
  // as does one that reached its limit.
  TBassFileEncoderHandler(IInstanceData& iInstance, const std::shared_ptr<IBassRecordDevice>& iDevice,
                          const std::string& iFilename, const IFileEncoderSettingsPtr& iEncoderSettings,
                          const TFileEncoderHandlerOptions& iOptions);
  ~TBassFileEncoderHandler() override;

  std::string GetFilename() override { return fFilename; }
  int64_t GetStartTS() override { return fStartTS; }
  double GetDuration() override;
  ILevelInfoPtr GetLevelInfo() override { return fLevelInfo; }

  int GetBytesPerSecond() const { return fEncoderBytesPerSecond; }
  // Bytes of the mixer's output (float samples) for iSeconds.
  int64_t MixerBytes(TTimeValue iSeconds) const;
  void SetPaused(bool iPaused);
  // iBytes of silence of the mixer's format straight into the encoder, also
  // while paused.
  void WriteSilence(int64_t iBytes);
  // Ends the encoder and frees the chain now; the encoder's failure text, or
  // empty when the file was finished cleanly. Later calls do nothing.
  std::string Stop();
  // Why the encoder failed while recording; empty while it works.
  std::string GetFailure();
  // The encoder ended by itself (its limit, or a failure); told once as MSG_ENCODER_DIED.
  bool HasEnded() const { return fDied; }

private:
  static void EncoderNotify(audio::HENCODE iHandle, void* iUser);
  void FreeChain();

  std::string fFilename;
  int64_t fStartTS = 0;
  ILevelInfoPtr fLevelInfo;
  IAudioSinkPtr fNoAudioMixer;
  uint32_t fMixerChannel = 0;
  IAudioSinkPtr fAudioSink;
  IStreamDataPtr fStreamData;
  IAudioSourcePtr fRecordSource;
  IBassFileEncoderPtr fEncoder;
  audio::HENCODE fEncoderChannel = 0;
  int fEncoderBytesPerSecond = 0;
  std::atomic<bool> fDied{false};
};
using TBassFileEncoderHandlerPtr = std::shared_ptr<TBassFileEncoderHandler>;

}  // namespace skarvel

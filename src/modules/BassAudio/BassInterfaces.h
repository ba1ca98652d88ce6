#pragma once
// The audio engine's own interfaces: the module's options and defaults, the
// two faces of a physical output, the face of a physical input and the
// library channel behind a source. What the rest of the program sees of the
// engine is in Playlist/engine.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "Instance/core/Modules.h"
#include "Playlist/engine/AudioEngineInterfaces.h"

namespace skarvel {

class IStrings;
class IBassFileEncoderSettings;

// Library-wide playback options ("bass" [Options], keys without the prefix).
enum TBassOption { boPitching, boStreamPrescan, boCacheRemoteFiles, boAsyncFileReading };
SKARVEL_DESCRIBE_ENUM(TBassOption, "bo", (boPitching, "Pitch and tempo adjustment using BASS_FX.DLL"),
                      (boStreamPrescan, "Force high precision cueing for VBR files (BASS_STREAM_PRESCAN)"),
                      (boCacheRemoteFiles, "Cache remote files (faster opening, needs RAM)"),
                      (boAsyncFileReading, "Use asynchronous file reading"))
using TBassOptions = TSet<TBassOption>;

// A physical output: every opener gets a sink on its mixer.
class IAudioSinkProvider : public virtual IInterface {
public:
  ~IAudioSinkProvider() override;
  virtual IAudioSinkPtr Open() = 0;
  virtual bool IsMuted() = 0;
};
using IAudioSinkProviderPtr = std::shared_ptr<IAudioSinkProvider>;

// A physical output by use count: the first acquire builds its master mixer
// and starts it, the last release tears both down.
class IPlaybackDeviceAccess : public virtual IInterface {
public:
  ~IPlaybackDeviceAccess() override;
  // The master mixer's handle.
  virtual uint32_t AcquirePlaybackDevice() = 0;
  virtual void ReleasePlaybackDevice() = 0;
};
using IPlaybackDeviceAccessPtr = std::shared_ptr<IPlaybackDeviceAccess>;

// A physical input by use count: the decoding channel that its record
// device entries split among their consumers.
class IRecordDeviceAccess : public virtual IInterface {
public:
  ~IRecordDeviceAccess() override;
  virtual uint32_t AcquireRecordDevice() = 0;
  virtual void ReleaseRecordDevice() = 0;
};
using IRecordDeviceAccessPtr = std::shared_ptr<IRecordDeviceAccess>;

class IPlaybackDevice;
using IPlaybackDevicePtr = std::shared_ptr<IPlaybackDevice>;

// The audio engine module as the engine's parts reach it (GetBassAudioModule).
class IBassAudioModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{45C4F039-BDC5-4B10-843A-129FE9F9820C}"_guid;
  ~IBassAudioModule() override;
  virtual TBassOptions GetOptions() = 0;
  virtual void SetOptions(TBassOptions iValue) = 0;
  // Milliseconds that a new record client starts behind the live input.
  virtual int GetDefaultRecordingPrebufferLength() = 0;
  virtual void SetDefaultRecordingPrebufferLength(int iValue) = 0;
  // dB below which audio counts as silence, by default.
  virtual int GetSilenceDetectionThreshold() = 0;
  virtual void SetSilenceDetectionThreshold(int iValue) = 0;
  // The loaded decoder add-ons: file names.
  virtual std::shared_ptr<IStrings> GetPlugins() = 0;
  virtual IAudioSinkProviderPtr GetNoAudioSinkProvider() = 0;
  // The no-audio output's mixer: what plugs in here runs at real-time pace
  // and is never heard.
  virtual IAudioSinkPtr GetNoAudioMixer() = 0;
  virtual IPlaybackDevicePtr GetNoPlaybackDevice() = 0;
  // Stream creation flags for the item (nullptr: none).
  virtual uint32_t GetCreateFlags(const IPlaylistItemPtr& iItem) = 0;
  // The default file format ("bass" [DefaultFileFormat]): the module's own
  // object, so changes reach everyone who uses the default.
  virtual std::shared_ptr<IBassFileEncoderSettings> GetDefaultFileEncoderSettings() = 0;
};
using IBassAudioModulePtr = std::shared_ptr<IBassAudioModule>;
SKARVEL_REGISTER_INTERFACE(IBassAudioModule);

// A source that plays one library channel.
class IBassAudioSource : public virtual IAudioSource {
public:
  static constexpr TGUID IID = "{8D37A761-5F45-4A70-A655-A4E479B521D1}"_guid;
  ~IBassAudioSource() override;
  virtual uint32_t GetChannel() = 0;
};
using IBassAudioSourcePtr = std::shared_ptr<IBassAudioSource>;

}  // namespace skarvel

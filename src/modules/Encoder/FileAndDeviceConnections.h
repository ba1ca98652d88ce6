/*
 * Declares two connections, each with an interface through which other code can reach its
 * properties. The accessors mostly go through the inherited ReadField and WriteField helpers,
 * while the real work sits in protected overrides for connecting, disconnecting, messages and item
 * events. The recorder's directory, name format, split duration and cue sheet options are read
 * whenever a file starts, and the output's device ID when it connects.
 */
#pragma once
// Connections that keep the bus at home: the air check records the downmix
// into files (a new one after each split duration, each with an optional
// cue sheet of the items that started in it), and the local audio output
// plays it on one of the computer's playback devices.
#include <memory>
#include <string>

#include "Classes/core/SimpleThread.h"
#include "Instance/services/RecordingCueSheet.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/FileEncoder.h"
#include "modules/Encoder/EncoderConnection.h"

namespace skarvel {

// Inheriting IEncoderConnection virtually lets an implementing class share one such base among all
// its virtual paths to it.
class IAircheckEncoderConnection : public virtual IEncoderConnection {
public:
  static constexpr TGUID IID = "{5DB3EEFC-A63E-42D3-9CD6-2C11C3528DB9}"_guid;
  virtual std::string GetDirectory() = 0;
  // Empty means the Aircheck folder below the instance's root folder.
  virtual void SetDirectory(const std::string& iValue) = 0;
  virtual std::string GetFilenameFormat() = 0;
  // A template whose placeholders are expanded anew for each file; backslashes in the result
  // become folder separators.
  virtual void SetFilenameFormat(const std::string& iValue) = 0;
  // Minutes; 0: one file per start.
  virtual int GetSplitDuration() = 0;
  virtual void SetSplitDuration(int iValue) = 0;
  virtual IFileEncoderSettingsPtr GetEncoderSettings() = 0;
  virtual bool GetCueSheetEnabled() = 0;
  virtual void SetCueSheetEnabled(bool iValue) = 0;
  virtual TPlaylistItemTypes GetCueSheetItemTypes() = 0;
  virtual void SetCueSheetItemTypes(TPlaylistItemTypes iValue) = 0;
};

class ILocalAudioEncoderConnection : public virtual IEncoderConnection {
public:
  static constexpr TGUID IID = "{E5B7E65D-867B-4BC6-82E7-1C92040C7D22}"_guid;
  virtual std::string GetPlaybackDevice() = 0;
  // Takes a device ID as the instance's playback device list knows it. An ID not found there makes
  // connecting end in the error state.
  virtual void SetPlaybackDevice(const std::string& iValue) = 0;
};

class TAircheckEncoderConnection : public TBaseEncoderConnection, public virtual IAircheckEncoderConnection {
  SKARVEL_CLASS(TAircheckEncoderConnection, TBaseEncoderConnection)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TAircheckEncoderConnection(IInstanceData& iInstance);
  void BeforeDestruction() override;

  std::string GetDirectory() override { return ReadField(fDirectory); }
  void SetDirectory(const std::string& iValue) override { WriteFieldEx(fDirectory, iValue, cdECConnectionDetails); }
  std::string GetFilenameFormat() override { return ReadField(fFilenameFormat); }
  void SetFilenameFormat(const std::string& iValue) override {
    WriteFieldEx(fFilenameFormat, iValue, cdECConnectionDetails);
  }
  int GetSplitDuration() override { return ReadField(fSplitDuration); }
  void SetSplitDuration(int iValue) override { WriteFieldEx(fSplitDuration, iValue, 0x400); }
  // Returns the connection's own settings object, the same one that StartFile passes to the
  // encoder.
  IFileEncoderSettingsPtr GetEncoderSettings() override { return fEncoderSettings; }
  bool GetCueSheetEnabled() override { return ReadField(fCueSheetEnabled); }
  void SetCueSheetEnabled(bool iValue) override { WriteField(fCueSheetEnabled, iValue); }
  TPlaylistItemTypes GetCueSheetItemTypes() override { return ReadField(fCueSheetItemTypes); }
  void SetCueSheetItemTypes(TPlaylistItemTypes iValue) override;

  // The file being recorded; empty while none is.
  std::string GetCurrentFile() { return ReadField(fCurrentFile); }

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoConnect() override;
  void DoDisconnect() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  TPlaylistItemTypes GetEventItemTypes() override;
  void DoItemStart(const TLoggingEventAndStats& iEvent) override;

private:
  // Expects no file to be open, so EncoderEnded calls StopEncoder first. Standard exceptions do
  // not reach the caller but end in ecsError.
  void StartFile();
  // Leaves the state and the watchdog alone, since a split needs the timer to go on; callers
  // handle both.
  void StopEncoder();
  // The file encoder ended: its split duration was reached or it died.
  void EncoderEnded();

  std::string fDirectory;
  std::string fFilenameFormat = "Aircheck-%Y-%M-%D-%h-%m-%s";
  int fSplitDuration = 0;
  bool fCueSheetEnabled = false;
  TPlaylistItemTypes fCueSheetItemTypes;
  IBassFileEncoderSettingsPtr fEncoderSettings;
  IBassFileEncoderPtr fEncoder;
  // Zero means no encoder is running; EncoderEnded and DoItemStart then do nothing.
  audio::HENCODE fEncoderStream = 0;
  // TickCount64 value in milliseconds, taken once the encoder is set up and used to tell an early
  // death from a split.
  int64_t fEncodeStartTime = 0;
  std::string fCurrentFile;
  // Created once in the constructor and reopened for each file while cue sheets are enabled.
  std::unique_ptr<TRecordingCueSheet> fCueSheet;
  // Declared last and therefore destroyed first, before the cue sheet and the encoder.
  std::unique_ptr<TSimpleTimer> fWatchdog;
};

class TLocalAudioEncoderConnection : public TBaseEncoderConnection, public virtual ILocalAudioEncoderConnection {
  SKARVEL_CLASS(TLocalAudioEncoderConnection, TBaseEncoderConnection)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TLocalAudioEncoderConnection(IInstanceData& iInstance);
  std::string GetPlaybackDevice() override { return ReadField(fPlaybackDevice); }
  void SetPlaybackDevice(const std::string& iValue) override { WriteField(fPlaybackDevice, iValue); }

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoConnect() override;
  void DoDisconnect() override;

private:
  // Moves the downmix, if there is one, to the given mixer and keeps that mixer as the current
  // one.
  void PlugInto(IAudioSinkPtr iMixer);
  std::string fPlaybackDevice;
};

SKARVEL_REGISTER_INTERFACE(IAircheckEncoderConnection);
SKARVEL_REGISTER_INTERFACE(ILocalAudioEncoderConnection);

}  // namespace skarvel

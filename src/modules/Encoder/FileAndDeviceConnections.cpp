/*
 * Implements two encoder connections that override the connect and disconnect steps of
 * TBaseEncoderConnection. The recorder builds a path, passes the inherited downmix to a file
 * encoder and starts a timer that posts the object a message every second. Each message leads to a
 * check: a running encoder is left alone, a finished one is followed by the next file, a dead one
 * ends in the error state. The local output encodes nothing and only moves the downmix between
 * mixers. Both turn exceptions while connecting into a log line and ecsError.
 */
#include "modules/Encoder/FileAndDeviceConnections.h"

#include <algorithm>
#include <filesystem>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Classes/text/PathTools.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

// ---------------------------------------------------------------- TAircheckEncoderConnection

void TAircheckEncoderConnection::DescribeClass(TClassDescription& d) {
  d.ClassID("Aircheck").Description("Record to file");
  TFieldDeclarer<TAircheckEncoderConnection> f(d);
  using C = TAircheckEncoderConnection;
  f.String("Directory", &C::fDirectory).Filter(cdECConnectionDetails);
  // The default repeats the initializer of fFilenameFormat in the class, so change both together.
  f.String("FilenameFormat", &C::fFilenameFormat, "Aircheck-%Y-%M-%D-%h-%m-%s").Filter(cdECConnectionDetails);
  f.Integer("SplitDuration", &C::fSplitDuration, 0);
  f.OnOff("CueSheetEnabled", &C::fCueSheetEnabled, false);
  f.EnumSetList("CueSheetItemTypes", &C::fCueSheetItemTypes, "All");
}

TAircheckEncoderConnection::TAircheckEncoderConnection(IInstanceData& iInstance) : TBaseEncoderConnection(iInstance) {
  auto settings = CreateInstanceObject<TBassFileEncoderSettings>(iInstance);
  // The settings object shares this connection's mutex instead of using a separate one.
  settings->SetSharedLock(MutexPtr());
  fEncoderSettings = settings;
  fCueSheet = std::make_unique<TRecordingCueSheet>(iInstance);
}

void TAircheckEncoderConnection::BeforeDestruction() {
  TBaseEncoderConnection::BeforeDestruction();
  TUpdateScope update(*this);
  StopEncoder();
  update.End();
}

// An open cue sheet keeps its old types: StartFile passes the set on through SetOptions, so a
// change applies from the next file.
void TAircheckEncoderConnection::SetCueSheetItemTypes(TPlaylistItemTypes iValue) {
  WriteField(fCueSheetItemTypes, iValue);
}

IConfigValuesPtr TAircheckEncoderConnection::DoGetConfig() {
  auto values = TBaseEncoderConnection::DoGetConfig();
  // The encoder settings go into the same value set as the connection's own fields, and
  // DoSetConfig offers them that whole set again.
  values->Merge(fEncoderSettings->GetEmbeddedConfig());
  return values;
}

void TAircheckEncoderConnection::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseEncoderConnection::DoSetConfig(iValues);
  fEncoderSettings->SetConfig(iValues);
}

void TAircheckEncoderConnection::StartFile() {
  try {
    // With no directory set, a root folder of /srv/radio gives /srv/radio/Aircheck.
    std::string directory = fDirectory.empty() ? IncludeTrailingPathDelimiter(Instance().GetRootFolder()) + "Aircheck"
                                               : fDirectory;
    std::string name = ExpandVariables(Instance(), fFilenameFormat);
    // Templates written for the other platform separate folders with backslashes.
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string path = IncludeTrailingPathDelimiter(directory) + name;
    // The expanded name can contain folders: news\morning has become news/morning by now, so the
    // news folder must exist before the encoder opens its file.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    fEncoder = CreateInstanceObject<TBassFileEncoder>(Instance());
    if (fDownmix == 0) throw EMessage("Aircheck: the encoder bus has no tap");
    // Minutes become seconds here: 30 is passed as 1800.0, and 0 stays 0.
    fEncoderStream = fEncoder->SetupEncoder(fEncoderSettings, fDownmix, path, fSplitDuration * 60.0, false, nullptr,
                                            nullptr, TEncoderTags{});
    fEncodeStartTime = TickCount64();
    fCurrentFile = path;
    LogMessage(lcInfo, "Encoding into " + path);
    fCueSheet->SetOptions({fCueSheetItemTypes, false});
    fCueSheet->Close();
    if (fCueSheetEnabled) fCueSheet->Open(path);
    // Watches the encoder: a split ends it, and so does a program that dies.
    if (!fWatchdog) {
      // The callback only posts a message, which leaves the check and any restart to
      // DoProcessMessage. The timer outlives a split, so later calls of StartFile find it already
      // there.
      const TMessageHandle self = GetMessageHandle();
      fWatchdog = std::make_unique<TSimpleTimer>(
          1000, [this, self] { PostMessageData(self, MSG_ENCODER_DIED, MakeVariantArray({0})); },
          "EncoderAircheckWatchdog");
    }
    SetState(ecsConnected);
  } catch (const std::exception& e) {
    // Drops whatever was set up before the exception, so the handle is 0 again and later watchdog
    // messages return early in EncoderEnded.
    StopEncoder();
    LogMessage(lcError, e.what());
    SetState(ecsError);
  }
}

// Can be called with nothing running, as the failure path in StartFile does: a zero handle skips
// EncodeStop and the remaining steps just clear what is set.
void TAircheckEncoderConnection::StopEncoder() {
  if (fEncoderStream != 0) audio::EncodeStop(fEncoderStream);
  fEncoderStream = 0;
  fEncoder.reset();
  fCurrentFile.clear();
  if (fCueSheet) fCueSheet->Close();
}

void TAircheckEncoderConnection::DoConnect() { StartFile(); }

void TAircheckEncoderConnection::DoDisconnect() {
  // The timer goes first so that it posts no more checks. A message already queued finds a zero
  // stream handle and does nothing.
  fWatchdog.reset();
  StopEncoder();
}

void TAircheckEncoderConnection::EncoderEnded() {
  if (fEncoderStream == 0 || fState != ecsConnected) return;
  if (audio::EncodeIsActive(fEncoderStream) == audio::ACTIVE_PLAYING) return;
  // Must be read before StopEncoder, which zeroes the handle.
  const std::string why = audio::EncodeGetFailure(fEncoderStream);
  // An end after 400 ms counts as a death even without a failure text, which keeps a broken
  // encoder from being restarted every second. An end after 1800000 ms with no text is a split and
  // leads to a new file.
  const bool died = TickCount64() - fEncodeStartTime < 1000 || !why.empty();
  StopEncoder();
  if (died) {
    // Recording nothing is not "connected".
    fWatchdog.reset();
    LogMessage(lcError,
                      "Aircheck: Encoder process died" + (why.empty() ? std::string() : " (" + why + ")"));
    SetState(ecsError);
    return;
  }
  StartFile();
}

void TAircheckEncoderConnection::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseEncoderConnection::DoProcessMessage(iMessage);
  // The sender check ignores the same message type when it comes from another object.
  if (iMessage.MessageType == MSG_ENCODER_DIED && iMessage.Sender == GetObjectID()) EncoderEnded();
}

TPlaylistItemTypes TAircheckEncoderConnection::GetEventItemTypes() { return fCueSheetItemTypes; }

void TAircheckEncoderConnection::DoItemStart(const TLoggingEventAndStats& iEvent) {
  if (iEvent.Event.Item && fEncoderStream != 0) fCueSheet->AddItem(*iEvent.Event.Item);
}

// ---------------------------------------------------------------- TLocalAudioEncoderConnection

void TLocalAudioEncoderConnection::DescribeClass(TClassDescription& d) {
  // The playback device is not declared as a field here; DoGetConfig and DoSetConfig store it by
  // hand.
  d.ClassID("LocalAudio").Description("Additional local audio output");
}

TLocalAudioEncoderConnection::TLocalAudioEncoderConnection(IInstanceData& iInstance)
    : TBaseEncoderConnection(iInstance) {
  fMuteChannel = false;
  // Silent until connected: the no-audio mixer, not a device that would be heard.
  fPlaybackMixer = GetBassAudioModule(iInstance)->GetNoAudioMixer();
}

IConfigValuesPtr TLocalAudioEncoderConnection::DoGetConfig() {
  auto values = TBaseEncoderConnection::DoGetConfig();
  values->WriteString("PlaybackDevice", ReadField(fPlaybackDevice));
  return values;
}

void TLocalAudioEncoderConnection::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseEncoderConnection::DoSetConfig(iValues);
  WriteField(fPlaybackDevice, iValues->ReadString("PlaybackDevice", ""));
}

void TLocalAudioEncoderConnection::PlugInto(IAudioSinkPtr iMixer) {
  // Without a downmix only the new sink is remembered. Otherwise the channel leaves its old mixer
  // first, because BASSmix allows a channel in one mixer at a time.
  if (fDownmix != 0) {
    audio::MixerChannelRemove(fDownmix);
    CheckBassCall("BASS_Mixer_StreamAddChannel", audio::MixerStreamAddChannel(iMixer->GetHandle(), fDownmix, 0));
  }
  fPlaybackMixer = std::move(iMixer);
}

void TLocalAudioEncoderConnection::DoConnect() {
  try {
    auto devices = Instance().GetPlaybackDevices();
    // A missing device list and an unknown ID both give -1 and so share one error path.
    const int index = devices ? devices->IndexOfID(fPlaybackDevice) : -1;
    if (index < 0) throw EMessage("Unknown playback device: " + fPlaybackDevice);
    PlugInto(devices->GetItem(index)->Open());
    SetState(ecsConnected);
  } catch (const std::exception& e) {
    LogMessage(lcError, e.what());
    // Falling back to the silent mixer can throw too; the inner try makes sure the error state is
    // still set.
    try {
      PlugInto(GetBassAudioModule(Instance())->GetNoAudioMixer());
    } catch (const std::exception& inner) {
      LogMessage(lcError, inner.what());
    }
    SetState(ecsError);
  }
}

void TLocalAudioEncoderConnection::DoDisconnect() {
  PlugInto(GetBassAudioModule(Instance())->GetNoAudioMixer());
}

}  // namespace skarvel

#include "modules/AircheckRecorder/AircheckRecorder.h"

#include <algorithm>
#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"

namespace skarvel {

std::string AircheckInputNodeID(int iInput) { return "Aircheck_Input" + std::to_string(iInput); }

void TAircheckRecorder::DescribeClass(TClassDescription& d) {
  d.ClassID("AircheckRecorder").Description("Aircheck recorder").MessageQueue(mqtDefault);
}

TAircheckRecorder::TAircheckRecorder(IInstanceData& iInstance)
    : TUpdateObject(iInstance),
      fEncoderSettings(CreateInstanceObject<TBassFileEncoderSettings>(iInstance)),
      fCueSheet(iInstance) {}

void TAircheckRecorder::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  fLogger = std::dynamic_pointer_cast<IObservable>(Instance().GetLogger());
  fRemoteController =
      std::dynamic_pointer_cast<IObservable>(Instance().GetServices().GetService<IRemoteController>());
  if (!MessageQueue()) return;
  if (fLogger) MessageQueue()->BeginObserve(fLogger);
  if (fRemoteController) MessageQueue()->BeginObserve(fRemoteController);
}

void TAircheckRecorder::BeforeDestruction() {
  if (MessageQueue()) {
    if (fLogger) MessageQueue()->EndObserve(fLogger);
    if (fRemoteController) MessageQueue()->EndObserve(fRemoteController);
  }
  try {
    CloseRecording();
  } catch (...) {
    ReportDroppedException(&Instance(), "TAircheckRecorder.Destroy");
  }
  TUpdateObject::BeforeDestruction();
}

void TAircheckRecorder::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_EXECUTE:
      if (fRemoteController && iMessage.Sender == fRemoteController->GetObjectID() && iMessage.Data)
        ExecuteCommand(iMessage.DataAt(0).AsString());
      break;
    case MSG_ITEM_START:
      if (fState == asActive)
        if (auto item = std::dynamic_pointer_cast<IPlaylistItem>(iMessage.ExtData)) fCueSheet.AddItem(*item);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- settings

void TAircheckRecorder::SetInputNumber(int iValue) { WriteField(fInputNumber, std::clamp(iValue, 1, 8)); }

IConfigValuesPtr TAircheckRecorder::GetConfig() {
  TReadScope read(*this);
  IConfigValuesPtr values = TConfigStringList::Create();
  values->WriteInteger("InputNumber", fInputNumber);
  values->WriteString("DefaultFolder", fDefaultFolder);
  values->WriteString("FilenameFormat", fFilenameFormat);
  values->AddStrings(fEncoderSettings->GetEmbeddedConfig());
  values->WriteOnOff("CueSheetEnabled", fCueSheetEnabled);
  values->WriteString("CueSheetItemTypes", TEnumSet<TPlaylistItemTypes>::ToString(fCueSheetItemTypes));
  values->WriteInteger("Separation", fSeparation);
  values->WriteString("RemoteID", fRemoteID);
  return values;
}

void TAircheckRecorder::SetConfig(const IConfigValuesPtr& iValues) {
  TUpdateScope update(*this);
  fInputNumber = std::clamp(iValues->ReadInteger("InputNumber", 1), 1, 8);
  fDefaultFolder = iValues->ReadString("DefaultFolder", "");
  fFilenameFormat = iValues->ReadString("FilenameFormat", "%Y%M%D-%h%m%s");
  fEncoderSettings->SetConfig(iValues);
  fCueSheetEnabled = iValues->ReadOnOff("CueSheetEnabled", false);
  fCueSheetItemTypes = TEnumSet<TPlaylistItemTypes>::FromString(iValues->ReadString("CueSheetItemTypes", "All"),
                                                                TEnumSet<TPlaylistItemTypes>::AllValues());
  fSeparation = iValues->ReadInteger("Separation", 0);
  fRemoteID = iValues->ReadString("RemoteID", "AIRCHECK");
  fChanged |= CHANGE_ALL;
  update.End();
}

std::string TAircheckRecorder::GetDefaultFilename() {
  TReadScope read(*this);
  const std::string folder = IncludeTrailingPathDelimiterIfNotEmpty(StoredPathToNative(fDefaultFolder));
  return ExpandVariables(Instance(), folder + fFilenameFormat) + "." + fEncoderSettings->GetEffectiveExtension();
}

// ---------------------------------------------------------------- recording

void TAircheckRecorder::SetupMixerAndRecording(const std::string& iFilename) {
  TUpdateScope update(*this);
  if (fState != asNotInitialized) return update.End();
  const std::string filename = ExpandVariables(Instance(), iFilename);
  if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcDebug, "AircheckRecorder: Opening " + filename);
  auto routing = Instance().GetRecordRouting();
  auto device = std::dynamic_pointer_cast<IBassRecordDevice>(
      routing ? routing->GetRecordDevice(AircheckInputNodeID(fInputNumber)) : nullptr);
  TFileEncoderHandlerOptions options;
  options.Paused = true;
  options.NonStop = true;
  // A failure leaves nothing behind and reaches the caller; the state stays closed.
  auto handler = CreateInstanceObject<TBassFileEncoderHandler>(Instance(), device, filename, fEncoderSettings, options);
  fHandler = handler;
  fCurrentFilename = handler->GetFilename();
  fCurrentFilenameOnly = ExtractFileNameAnySeparator(fCurrentFilename);
  fSeparationBytes = handler->MixerBytes(fSeparation);
  fCueSheet.Close();
  if (fCueSheetEnabled) {
    fCueSheet.SetOptions({fCueSheetItemTypes, true});
    fCueSheet.Open(fCurrentFilename);
  }
  fState = asPaused;
  fChanged |= CHANGE_ALL;
  update.End();
}

void TAircheckRecorder::StartRecording() {
  TUpdateScope update(*this);
  if (fState == asPaused) {
    if (ISystemLogPtr log = Instance().GetSystemLog())
      log->Log(lcDebug, "AircheckRecorder: Resume recording into " + fCurrentFilename);
    fHandler->SetPaused(false);
    fCueSheet.Resume();
    fState = asActive;
    fChanged |= CHANGE_ALL;
  }
  update.End();
}

void TAircheckRecorder::PauseRecording(bool iWithSilence) {
  TUpdateScope update(*this);
  if (fState == asActive) {
    if (ISystemLogPtr log = Instance().GetSystemLog())
      log->Log(lcDebug, "AircheckRecorder: Pause recording into " + fCurrentFilename);
    fHandler->SetPaused(true);
    fCueSheet.Pause();
    fState = asPaused;
    fChanged |= CHANGE_ALL;
    if (iWithSilence) fHandler->WriteSilence(fSeparationBytes);
  }
  update.End();
}

void TAircheckRecorder::CloseRecording() {
  TUpdateScope update(*this);
  if (fState == asActive) PauseRecording(false);
  if (fState == asPaused) {
    if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcDebug, "AircheckRecorder: Closing " + fCurrentFilename);
    const std::string filename = fCurrentFilename;
    fCurrentFilename.clear();
    fCurrentFilenameOnly.clear();
    auto handler = std::move(fHandler);
    fState = asNotInitialized;
    fChanged |= CHANGE_ALL;
    const std::string failure = handler->Stop();
    // What was recorded stays in the file; the failure is told, not lost.
    if (!failure.empty())
      if (ISystemLogPtr log = Instance().GetSystemLog())
        log->Log(lcError, "AircheckRecorder: Error recording to " + filename + ": " + failure);
  }
  update.End();
}

double TAircheckRecorder::GetElapsed() {
  TReadScope read(*this);
  return fHandler ? fHandler->GetDuration() : 0;
}

std::string TAircheckRecorder::GetDisplayText() {
  TReadScope read(*this);
  if (fState == asNotInitialized) return {};
  return "(" + FormatTimeValue("hh:n!n:ss", true, GetElapsed()) + ") " + fCurrentFilenameOnly;
}

// ---------------------------------------------------------------- commands

std::string TAircheckRecorder::CommandFilename(const std::string& iName) {
  namespace fs = std::filesystem;
  const std::string folderText = StoredPathToNative(GetDefaultFolder());
  if (folderText.empty()) throw EMessage("Unable to create directory");
  const fs::path folder = fs::path(folderText).lexically_normal();
  const fs::path name = fs::path(StoredPathToNative(ExpandVariables(Instance(), iName)));
  // Command texts come from remotes: they may name files of the recorder's folder, nothing else.
  const fs::path full = (name.is_absolute() ? name : folder / name).lexically_normal();
  const fs::path inside = full.lexically_relative(folder);
  if (inside.empty() || *inside.begin() == ".." || inside == ".")
    throw EMessage("AircheckRecorder: " + iName + " is not inside the folder " + folderText);
  return full.string();
}

bool TAircheckRecorder::ExecuteCommand(const std::string& iCommand) {
  const std::string prefix = GetRemoteID() + " ";
  if (iCommand.size() < prefix.size() || UpperCaseASCII(iCommand.substr(0, prefix.size())) != UpperCaseASCII(prefix))
    return false;
  const std::string rest = Trim(iCommand.substr(prefix.size()));
  TRegExValues match;
  try {
    if (rest == "ON") StartRecording();
    else if (rest == "OFF") PauseRecording(true);
    else if (rest == "CLOSE") CloseRecording();
    else if (rest == "OPEN") {
      if (GetState() == asNotInitialized) SetupMixerAndRecording(GetDefaultFilename());
    } else if (TryRegExMatch(rest, R"(^OPEN\s+(.*)$)", match)) {
      if (GetState() == asNotInitialized) SetupMixerAndRecording(CommandFilename(match.GetString(1)));
    }
  } catch (const std::exception& e) {
    // A command has no caller to tell: the log does.
    if (ISystemLogPtr log = Instance().GetSystemLog())
      log->Log(lcError, "AircheckRecorder: " + iCommand + ": " + e.what());
  }
  return true;
}

}  // namespace skarvel

#include "modules/AircheckRecorder/AircheckRecorder.h"

#include <algorithm>
#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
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
  if (!MessageQueue()) return;
  if (fLogger) MessageQueue()->BeginObserve(fLogger);
  ServeCommands();
}

void TAircheckRecorder::BeforeDestruction() {
  fCommandsServed.reset();
  if (MessageQueue() && fLogger) MessageQueue()->EndObserve(fLogger);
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

void TAircheckRecorder::ServeCommands() {
  const std::string id = GetRemoteID();
  if (id == fServedRemoteID && (fCommandSet || id.empty())) return;
  fCommandsServed.reset();
  fCommandSet.reset();
  fServedRemoteID = id;
  auto router = Instance().GetService<ICommandRouter>();
  if (id.empty() || !router || !MessageQueue()) return;
  TCommandSetBuilder<TAircheckRecorder> set("AIRCHECK RECORDER " + UpperCaseASCII(id));
  // Every one with this ID serves its commands.
  set.Set().EveryOwner = true;
  // The remote ID without regard to letter case, the word exactly; "OPEN <name>"
  // names a file inside "DefaultFolder".
  set.Verb(id,
           TCommandShape::Custom(
               [](const std::string& iArguments, std::vector<std::string>& oGroups) {
                 if (iArguments == "ON" || iArguments == "OFF" || iArguments == "CLOSE" || iArguments == "OPEN") {
                   oGroups = {iArguments, ""};
                   return true;
                 }
                 TRegExValues match;
                 if (!TryRegExMatch(iArguments, R"(^OPEN\s+(.*)$)", match)) return false;
                 oGroups = {"OPEN", match.GetString(1)};
                 return true;
               },
               "OPEN [<file>] | ON | OFF | CLOSE"),
           [](TAircheckRecorder& iRecorder, const TCommandCall& iCall) { iRecorder.RecorderCommand(iCall); })
      .WithoutLetterCase()
      .Unlisted()
      .WithHelp("Opens a file, records, pauses or closes the file", "ON");
  fCommandSet = router->RegisterCommands(set.Build());
  fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
}

void TAircheckRecorder::RecorderCommand(const TCommandCall& iCall) {
  const std::string& word = iCall.Group(0);
  try {
    if (word == "ON") StartRecording();
    else if (word == "OFF") PauseRecording(true);
    else if (word == "CLOSE") CloseRecording();
    else if (GetState() == asNotInitialized)
      SetupMixerAndRecording(iCall.Group(1).empty() ? GetDefaultFilename() : CommandFilename(iCall.Group(1)));
  } catch (const std::exception& e) {
    // The log tells: the command was handed out long before.
    if (ISystemLogPtr log = Instance().GetSystemLog())
      log->Log(lcError, "AircheckRecorder: " + iCall.Command + ": " + e.what());
  }
}

ILevelInfoPtr TAircheckRecorder::GetLevelInfo() {
  TReadScope read(*this);
  return fHandler ? fHandler->GetLevelInfo() : nullptr;
}

void TAircheckRecorder::DoUpdate() {
  TUpdateObject::DoUpdate();
  ServeCommands();
}

}  // namespace skarvel

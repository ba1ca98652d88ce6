#pragma once
// The air-check recorder: one record input ("Aircheck_Input1..8") into a
// file that is opened, paused, resumed and closed by hand, by the text
// commands "<RemoteID> OPEN/ON/OFF/CLOSE" or by the module's actions, with
// seconds of silence between takes and a cue sheet of the items that went on
// air while it recorded. This is the recorder without its window: the tool
// window wraps one and shows its state.
#include <memory>
#include <string>

#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/UpdateObject.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/services/RecordingCueSheet.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/FileEncoderHandler.h"

namespace skarvel {

enum TAircheckState { asNotInitialized, asPaused, asActive };
SKARVEL_DESCRIBE_ENUM(TAircheckState, "as", (asNotInitialized), (asPaused), (asActive))

// The record routing node of input n (1 to 8).
std::string AircheckInputNodeID(int iInput);

class TAircheckRecorder : public TUpdateObject {
  SKARVEL_CLASS(TAircheckRecorder, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TAircheckRecorder(IInstanceData& iInstance);

  // Settings; a file already open keeps its input, encoder and separation.
  IConfigValuesPtr GetConfig();
  void SetConfig(const IConfigValuesPtr& iValues);
  int GetInputNumber() { return ReadField(fInputNumber); }
  void SetInputNumber(int iValue);
  std::string GetDefaultFolder() { return ReadField(fDefaultFolder); }
  void SetDefaultFolder(const std::string& iValue) { WriteField(fDefaultFolder, iValue); }
  std::string GetFilenameFormat() { return ReadField(fFilenameFormat); }
  void SetFilenameFormat(const std::string& iValue) { WriteField(fFilenameFormat, iValue); }
  bool GetCueSheetEnabled() { return ReadField(fCueSheetEnabled); }
  void SetCueSheetEnabled(bool iValue) { WriteField(fCueSheetEnabled, iValue); }
  TPlaylistItemTypes GetCueSheetItemTypes() { return ReadField(fCueSheetItemTypes); }
  void SetCueSheetItemTypes(const TPlaylistItemTypes& iValue) { WriteField(fCueSheetItemTypes, iValue); }
  int GetSeparation() { return ReadField(fSeparation); }
  void SetSeparation(int iValue) { WriteField(fSeparation, iValue); }
  std::string GetRemoteID() { return ReadField(fRemoteID); }
  void SetRemoteID(const std::string& iValue) { WriteField(fRemoteID, iValue); }
  // Edited in place.
  std::shared_ptr<TBassFileEncoderSettings> GetEncoderSettings() { return fEncoderSettings; }

  // "DefaultFolder", "FilenameFormat" expanded for now, and the encoder's extension.
  std::string GetDefaultFilename();

  // Opens a recording into the file (its %-variables expanded) and leaves it
  // paused; only while no file is open. Failures reach the caller and leave
  // the recorder closed.
  void SetupMixerAndRecording(const std::string& iFilename);
  // Starts or resumes recording of an open file.
  void StartRecording();
  // Pauses; with iWithSilence appends "Separation" seconds of silence.
  void PauseRecording(bool iWithSilence);
  // Finishes the file; a recording running is paused first, without silence.
  void CloseRecording();

  TAircheckState GetState() { return ReadField(fState); }
  std::string GetCurrentFilename() { return ReadField(fCurrentFilename); }
  // The panel's text: empty with no file open, else "(elapsed) name".
  std::string GetDisplayText();
  // Seconds the encoder took so far.
  double GetElapsed();
  // The input's level while a file is open; none while closed.
  ILevelInfoPtr GetLevelInfo();
  const TRecordingCueSheet& CueSheet() const { return fCueSheet; }

protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoUpdate() override;

private:
  // Serves "<RemoteID> OPEN/ON/OFF/CLOSE" for the remote ID now set.
  void ServeCommands();
  void RecorderCommand(const TCommandCall& iCall);
  // The file named by "OPEN <name>": relative names and absolute ones inside
  // the default folder; "Unable to create directory" for the rest.
  std::string CommandFilename(const std::string& iName);

  int fInputNumber = 1;
  std::string fDefaultFolder;
  std::string fFilenameFormat = "%Y%M%D-%h%m%s";
  bool fCueSheetEnabled = false;
  TPlaylistItemTypes fCueSheetItemTypes = TEnumSet<TPlaylistItemTypes>::AllValues();
  int fSeparation = 0;
  std::string fRemoteID = "AIRCHECK";
  std::shared_ptr<TBassFileEncoderSettings> fEncoderSettings;

  TAircheckState fState = asNotInitialized;
  std::string fCurrentFilename;
  std::string fCurrentFilenameOnly;
  std::shared_ptr<TBassFileEncoderHandler> fHandler;
  int64_t fSeparationBytes = 0;
  TRecordingCueSheet fCueSheet;
  IObservablePtr fLogger;
  std::string fServedRemoteID;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
};
using TAircheckRecorderPtr = std::shared_ptr<TAircheckRecorder>;

}  // namespace skarvel

#pragma once
// Scheduled or on-demand recordings of a record input ("FileRecorder_Input1..8")
// into files: a task records from its creation until it is stopped or its
// duration of audio is reached, then copies the file where its configuration
// says, and stays in the module's task list with its final state until the
// list is cleaned up. The recording itself is a file encoder handler.
#include <functional>
#include <memory>
#include <string>

#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/ObservableList.h"
#include "Classes/objects/SerializableObject.h"
#include "Classes/objects/UpdateObject.h"
#include "Instance/services/RecordingCueSheet.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/FileEncoderHandler.h"

namespace skarvel {

// The record routing node of input n (1 to 8).
std::string FileRecorderInputNodeID(int iInput);

class IFileRecorderTaskConfig : public virtual ISerializable {
public:
  static constexpr TGUID IID = "{87390264-7F3D-4A3E-88C7-593BD454C921}"_guid;
  ~IFileRecorderTaskConfig() override;
  virtual int GetInputNumber() = 0;
  virtual void SetInputNumber(int iValue) = 0;
  virtual std::string GetFilename() = 0;
  virtual void SetFilename(const std::string& iValue) = 0;
  virtual std::string GetRecordingID() = 0;
  virtual void SetRecordingID(const std::string& iValue) = 0;
  virtual int GetDuration() = 0;
  virtual void SetDuration(int iValue) = 0;
  virtual bool GetEncoderSettingsOverride() = 0;
  virtual void SetEncoderSettingsOverride(bool iValue) = 0;
  // Edited in place.
  virtual IBassFileEncoderSettingsPtr GetEncoderSettings() = 0;
  virtual std::string GetCopyFilename() = 0;
  virtual void SetCopyFilename(const std::string& iValue) = 0;
  virtual bool GetDeleteOriginalFile() = 0;
  virtual void SetDeleteOriginalFile(bool iValue) = 0;
  virtual bool GetCueSheetEnabled() = 0;
  virtual void SetCueSheetEnabled(bool iValue) = 0;
  virtual TPlaylistItemTypes GetCueSheetItemTypes() = 0;
  virtual void SetCueSheetItemTypes(const TPlaylistItemTypes& iValue) = 0;
};
using IFileRecorderTaskConfigPtr = std::shared_ptr<IFileRecorderTaskConfig>;

class TFileRecorderTaskConfig : public TSerializableObject, public virtual IFileRecorderTaskConfig {
  SKARVEL_CLASS(TFileRecorderTaskConfig, TSerializableObject)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TFileRecorderTaskConfig(IInstanceData& iInstance);

  int GetInputNumber() override { return ReadField(fInputNumber); }
  void SetInputNumber(int iValue) override { WriteField(fInputNumber, iValue); }
  std::string GetFilename() override { return ReadField(fFilename); }
  void SetFilename(const std::string& iValue) override { WriteField(fFilename, iValue); }
  std::string GetRecordingID() override { return ReadField(fRecordingID); }
  void SetRecordingID(const std::string& iValue) override { WriteField(fRecordingID, iValue); }
  int GetDuration() override { return ReadField(fDuration); }
  void SetDuration(int iValue) override { WriteField(fDuration, iValue); }
  bool GetEncoderSettingsOverride() override { return ReadField(fEncoderSettingsOverride); }
  void SetEncoderSettingsOverride(bool iValue) override { WriteField(fEncoderSettingsOverride, iValue); }
  IBassFileEncoderSettingsPtr GetEncoderSettings() override { return ReadField(fEncoderSettings); }
  std::string GetCopyFilename() override { return ReadField(fCopyFilename); }
  void SetCopyFilename(const std::string& iValue) override { WriteField(fCopyFilename, iValue); }
  bool GetDeleteOriginalFile() override { return ReadField(fDeleteOriginalFile); }
  void SetDeleteOriginalFile(bool iValue) override { WriteField(fDeleteOriginalFile, iValue); }
  bool GetCueSheetEnabled() override { return ReadField(fCueSheetEnabled); }
  void SetCueSheetEnabled(bool iValue) override { WriteField(fCueSheetEnabled, iValue); }
  TPlaylistItemTypes GetCueSheetItemTypes() override { return ReadField(fCueSheetItemTypes); }
  void SetCueSheetItemTypes(const TPlaylistItemTypes& iValue) override { WriteField(fCueSheetItemTypes, iValue); }

private:
  int fInputNumber = 1;
  std::string fFilename;
  std::string fRecordingID;
  int fDuration = 0;
  bool fEncoderSettingsOverride = false;
  IBassFileEncoderSettingsPtr fEncoderSettings;
  std::string fCopyFilename;
  bool fDeleteOriginalFile = false;
  bool fCueSheetEnabled = false;
  TPlaylistItemTypes fCueSheetItemTypes;
};

enum TFileRecorderTaskState { tsRecording, tsFinished, tsError };
SKARVEL_DESCRIBE_ENUM(TFileRecorderTaskState, "ts", (tsRecording, "Recording"), (tsFinished, "Finished"),
                      (tsError, "Error"))

class IFileRecorderTask : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{84B4B960-72F1-4F25-88E4-E9141FAD435E}"_guid;
  ~IFileRecorderTask() override;
  virtual TFileRecorderTaskState GetState() = 0;
  virtual IFileRecorderTaskConfigPtr GetConfig() = 0;
  virtual TDateTime GetStartTime() = 0;
  virtual std::string GetFilename() = 0;
  virtual double GetActualDuration() = 0;
  virtual ILevelInfoPtr GetLevelInfo() = 0;
  virtual void Stop() = 0;
};
using IFileRecorderTaskPtr = std::shared_ptr<IFileRecorderTask>;

// Copies iSource over iTarget through a file beside the target that takes its
// name only when whole; the target's folder is not made. Raises with the
// system's error text.
void CopyRecordingFile(const std::string& iSource, const std::string& iTarget);

class TFileRecorderTask : public TUpdateObject, public virtual IFileRecorderTask, public virtual ILevelInfo {
  SKARVEL_CLASS(TFileRecorderTask, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d);
  // Starts recording at once; never raises for recording errors: the task
  // ends in tsError instead, with a log line.
  TFileRecorderTask(IInstanceData& iInstance, const IFileRecorderTaskConfigPtr& iConfig);

  TFileRecorderTaskState GetState() override { return ReadField(fState); }
  IFileRecorderTaskConfigPtr GetConfig() override { return fConfig; }
  TDateTime GetStartTime() override { return fStartTime; }
  std::string GetFilename() override { return fFilename; }
  std::string GetCopyFilename() { return fCopyFilename; }
  double GetActualDuration() override;
  ILevelInfoPtr GetLevelInfo() override { return Ref<ILevelInfo>(); }
  std::vector<double> GetLevels() override;
  // Ends the recording, then copies the file (outside the task's lock, so
  // that readers of the task and its list never wait for a copy).
  void Stop() override;

  // The copy, replaceable by tests that need a copy to take its time.
  using TCopyProc = std::function<void(const std::string& iSource, const std::string& iTarget)>;
  static void SetCopyProc(TCopyProc iProc);

protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void Log(TLogCategory iCategory, const std::string& iText);

  TFileRecorderTaskState fState = tsError;
  IFileRecorderTaskConfigPtr fConfig;
  TDateTime fStartTime = 0;
  std::string fFilename;
  std::string fCopyFilename;
  std::shared_ptr<TBassFileEncoderHandler> fHandler;
  double fFinalDuration = 0;
  TRecordingCueSheet fCueSheet;
  IObservablePtr fLogger;
};
using TFileRecorderTaskPtr = std::shared_ptr<TFileRecorderTask>;

class IFileRecorderTaskList : public virtual IObservableList {
public:
  static constexpr TGUID IID = "{B98EF56B-6D80-4425-A7A8-368006DC2E2B}"_guid;
  ~IFileRecorderTaskList() override;
  virtual IFileRecorderTaskPtr GetItem(int iIndex) = 0;
  virtual void DeleteInactiveItems() = 0;
  virtual void StopByRecordingID(const std::string& iID) = 0;
  virtual void StopByRecordingIDAndInputNumber(const std::string& iID, int iInputNumber) = 0;
};
using IFileRecorderTaskListPtr = std::shared_ptr<IFileRecorderTaskList>;

class TFileRecorderTaskList : public TObservableList, public virtual IFileRecorderTaskList {
  SKARVEL_CLASS(TFileRecorderTaskList, TObservableList)

public:
  static void DescribeClass(TClassDescription& d);
  using TObservableList::TObservableList;

  IFileRecorderTaskPtr GetItem(int iIndex) override;
  void DeleteInactiveItems() override;
  void StopByRecordingID(const std::string& iID) override { StopByRecordingIDAndInputNumber(iID, 0); }
  // The matching tasks are picked under the list's lock and stopped after
  // it is left: a stop may copy for minutes.
  void StopByRecordingIDAndInputNumber(const std::string& iID, int iInputNumber) override;
};
using TFileRecorderTaskListPtr = std::shared_ptr<TFileRecorderTaskList>;

}  // namespace skarvel

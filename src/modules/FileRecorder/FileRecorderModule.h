#pragma once
// The file recorder's modules: the recorder module keeps the task list and
// adds the record routing nodes "FileRecorder_Input1..8"; its hidden
// companion registers the start and stop actions.
#include "Instance/core/Modules.h"
#include "Playlist/Actions.h"
#include "modules/FileRecorder/FileRecorderTask.h"

namespace skarvel {

class IFileRecorderModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{C3E52401-D6C0-433F-9D48-289C91E65C78}"_guid;
  ~IFileRecorderModule() override;
  virtual IFileRecorderTaskListPtr GetTasks() = 0;
};
using IFileRecorderModulePtr = std::shared_ptr<IFileRecorderModule>;
SKARVEL_REGISTER_INTERFACE(IFileRecorderModule);

class IFileRecorderStartAction : public virtual IAction {
public:
  static constexpr TGUID IID = "{AEF42505-7978-4F2E-A3FF-8E179A096D2F}"_guid;
  ~IFileRecorderStartAction() override;
  virtual IFileRecorderTaskConfigPtr GetTaskConfig() = 0;
};

class IFileRecorderStopAction : public virtual IAction {
public:
  static constexpr TGUID IID = "{89004520-07CC-451B-94E8-7D2C80C45AEA}"_guid;
  ~IFileRecorderStopAction() override;
  virtual std::string GetRecordingID() = 0;
  virtual void SetRecordingID(const std::string& iValue) = 0;
};

// Starts a task from a copy of its configuration and adds it to the module's
// list, also when it failed to start, so that the failure shows there.
class TFileRecorderStartAction : public TBaseAction, public virtual IFileRecorderStartAction {
  SKARVEL_CLASS(TFileRecorderStartAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TFileRecorderStartAction(IInstanceData& iInstance);
  std::string GetCaption() override;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
  IFileRecorderTaskConfigPtr GetTaskConfig() override { return fTaskConfig; }

private:
  IFileRecorderTaskConfigPtr fTaskConfig;
};

// Stops every recording task with the ID (any when empty) on the input (any when 0).
class TFileRecorderStopAction : public TBaseAction, public virtual IFileRecorderStopAction {
  SKARVEL_CLASS(TFileRecorderStopAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseAction::TBaseAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
  std::string GetRecordingID() override { return ReadField(fRecordingID); }
  void SetRecordingID(const std::string& iValue) override { WriteField(fRecordingID, iValue); }
  int GetInputNumber() { return ReadField(fInputNumber); }
  void SetInputNumber(int iValue) { WriteField(fInputNumber, iValue); }

private:
  std::string fRecordingID;
  int fInputNumber = 0;
};

class TFileRecorderModule : public TModule, public virtual IFileRecorderModule {
  SKARVEL_CLASS(TFileRecorderModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("FileRecorder").Description("File Recorder"); }
  using TModule::TModule;
  void Initialize() override;
  // Recording tasks end without stop processing: their files are closed,
  // nothing is copied.
  void Finalize() override;
  IFileRecorderTaskListPtr GetTasks() override { return ReadField(fTasks); }

private:
  TFileRecorderTaskListPtr fTasks;
};

class TFileRecorderActionsModule : public TModule {
  SKARVEL_CLASS(TFileRecorderActionsModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("FileRecorderActions").Description("File Recorder"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel

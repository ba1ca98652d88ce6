/*
 * Ties recordings to the program: the module creates the shared task list and the record routing
 * nodes, and the actions start and stop recordings through that list. The actions keep no link to
 * the tasks they start; each execution looks the list up again through the module list. The
 * recording itself runs in the task, which starts in its constructor.
 */
#include "modules/FileRecorder/FileRecorderModule.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"

namespace skarvel {

IFileRecorderModule::~IFileRecorderModule() = default;
IFileRecorderStartAction::~IFileRecorderStartAction() = default;
IFileRecorderStopAction::~IFileRecorderStopAction() = default;

namespace {

IFileRecorderTaskListPtr FileRecorderTasks(IInstanceData& iInstance) {
  auto module = std::dynamic_pointer_cast<IFileRecorderModule>(
      iInstance.GetModules()->Find(IFileRecorderModule::IID, true));
  IFileRecorderTaskListPtr tasks = module ? module->GetTasks() : nullptr;
  // Also raised when the module is there but has no list, which is so before Initialize and after
  // Finalize.
  if (!tasks) throw EMessage("Module not found");
  return tasks;
}

}  // namespace

void TFileRecorderStartAction::DescribeClass(TClassDescription& d) {
  d.ClassID("FileRecorderStart").Description("Start recording").Category("File Recorder");
  TFieldDeclarer<TFileRecorderStartAction> f(d);
  f.Serializable("TaskConfig", &TFileRecorderStartAction::fTaskConfig).OmitIfEmpty();
}

TFileRecorderStartAction::TFileRecorderStartAction(IInstanceData& iInstance)
    : TBaseAction(iInstance), fTaskConfig(CreateInstanceObject<TFileRecorderTaskConfig>(iInstance)) {
  // The configuration shares the action's mutex, so one lock covers both.
  std::dynamic_pointer_cast<IUpdateObject>(fTaskConfig)->SetSharedLock(MutexPtr());
}

std::string TFileRecorderStartAction::GetCaption() {
  // Shows the name as configured; placeholders are expanded only when a task is created.
  return GetClassConfig().Description + " (" + fTaskConfig->GetFilename() + ")";
}

void TFileRecorderStartAction::DoExecute(int, int) {
  IFileRecorderTaskListPtr tasks = FileRecorderTasks(Instance());
  tasks->Add(CreateInstanceObject<TFileRecorderTask>(Instance(), fTaskConfig));
}

void TFileRecorderStopAction::DescribeClass(TClassDescription& d) {
  d.ClassID("FileRecorderStop").Description("Stop recording").Category("File Recorder");
  TFieldDeclarer<TFileRecorderStopAction> f(d);
  // With both fields at their defaults, an empty ID and input 0, the action stops every recording.
  f.String("RecordingID", &TFileRecorderStopAction::fRecordingID);
  f.Integer("InputNumber", &TFileRecorderStopAction::fInputNumber, 0);
}

void TFileRecorderStopAction::DoExecute(int, int) {
  FileRecorderTasks(Instance())->StopByRecordingIDAndInputNumber(GetRecordingID(), GetInputNumber());
}

void TFileRecorderModule::Initialize() {
  TModule::Initialize();
  // Comes before the routing check, so the list exists even without record routing.
  WriteField(fTasks, CreateInstanceObject<TFileRecorderTaskList>(Instance()));
  auto routing = Instance().GetRecordRouting();
  if (!routing) return;
  for (int n = 1; n <= 8; ++n)
    routing->AddNode(FileRecorderInputNodeID(n), "", NOAUDIO_DEVICE_ID,
                     "File Recorder\\File Recorder Input " + std::to_string(n), 6, {});
}

void TFileRecorderModule::Finalize() {
  TModule::Finalize();
  TFileRecorderTaskListPtr tasks = ReadField(fTasks);
  // The field is emptied before Clear, so an action that looks the list up from here on gets an
  // exception instead of adding a task.
  WriteField(fTasks, TFileRecorderTaskListPtr());
  if (tasks) tasks->Clear();
}

void TFileRecorderActionsModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesClass<TFileRecorderStartAction>(IAction::IID, 0);
  d.ProvidesClass<TFileRecorderStopAction>(IAction::IID, 0);
}

}  // namespace skarvel

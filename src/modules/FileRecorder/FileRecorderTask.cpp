/*
 * Runs recordings from a record input into a file and optionally copies the result. A task clones
 * its configuration and starts the encoder in its constructor; it then listens through its message
 * queue for the encoder's end and for started playlist items, which go into the cue sheet. Stop,
 * called from the list or after the encoder died, changes the state under the lock and does the
 * slow work, closing, copying and deleting, outside it. A task records at most once: no path leads
 * back to tsRecording.
 */
#include "modules/FileRecorder/FileRecorderTask.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>

#include "Classes/core/AsyncExecution.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/PathTools.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"

namespace skarvel {

namespace {

// Guards the replaceable copy function, which all tasks share.
std::mutex gFileRecorderCopyMutex;
TFileRecorderTask::TCopyProc gFileRecorderCopyProc;

// Returns a copy of the function, so the lock is not held while a file is being copied. An empty
// function set through SetCopyProc brings CopyRecordingFile back.
TFileRecorderTask::TCopyProc FileRecorderCopyProc() {
  std::lock_guard lock(gFileRecorderCopyMutex);
  return gFileRecorderCopyProc ? gFileRecorderCopyProc : TFileRecorderTask::TCopyProc(CopyRecordingFile);
}

}  // namespace

// The module names its routing nodes with this and the task finds its device by it, so both must
// keep using it. Input 3 gives "FileRecorder_Input3"; the number is not checked, and the module
// adds nodes for 1 to 8 only.
std::string FileRecorderInputNodeID(int iInput) { return "FileRecorder_Input" + std::to_string(iInput); }

IFileRecorderTaskConfig::~IFileRecorderTaskConfig() = default;
IFileRecorderTask::~IFileRecorderTask() = default;
IFileRecorderTaskList::~IFileRecorderTaskList() = default;

// ---------------------------------------------------------------- configuration

void TFileRecorderTaskConfig::DescribeClass(TClassDescription& d) {
  d.ClassID("TFileRecorderTaskConfig").Description("Recording Task");
  TFieldDeclarer<TFileRecorderTaskConfig> f(d);
  f.Integer("InputNumber", &TFileRecorderTaskConfig::fInputNumber, 1);
  f.String("Filename", &TFileRecorderTaskConfig::fFilename);
  f.String("RecordingID", &TFileRecorderTaskConfig::fRecordingID);
  f.Integer("Duration", &TFileRecorderTaskConfig::fDuration, 0);
  f.Boolean("EncoderSettingsOverride", &TFileRecorderTaskConfig::fEncoderSettingsOverride, false);
  f.Serializable("EncoderSettings", &TFileRecorderTaskConfig::fEncoderSettings).OmitIfEmpty();
  f.String("CopyFilename", &TFileRecorderTaskConfig::fCopyFilename);
  f.OnOff("DeleteOriginalFile", &TFileRecorderTaskConfig::fDeleteOriginalFile, false);
  f.OnOff("CueSheetEnabled", &TFileRecorderTaskConfig::fCueSheetEnabled, false);
  f.EnumSetList("CueSheetItemTypes", &TFileRecorderTaskConfig::fCueSheetItemTypes, "All");
}

TFileRecorderTaskConfig::TFileRecorderTaskConfig(IInstanceData& iInstance)
    : TSerializableObject(iInstance),
      // The audio engine's default file format: its settings' defaults.
      fEncoderSettings(CreateInstanceObject<TBassFileEncoderSettings>(iInstance)) {
  fEncoderSettings->SetSharedLock(MutexPtr());
}

// ---------------------------------------------------------------- copy

void CopyRecordingFile(const std::string& iSource, const std::string& iTarget) {
  namespace fs = std::filesystem;
  std::random_device random;
  const fs::path target(iTarget);
  // The temporary file lies in the target's own folder, so the rename stays within one file system
  // and the target name never shows a half-written copy. With the random number 123, "show.mp3" is
  // first written as ".show.mp3.123.part". The folder must already exist.
  const fs::path temporary = target.parent_path() / ("." + target.filename().string() + "." +
                                                     std::to_string(random()) + ".part");
  std::error_code error;
  // The rename runs only after a successful copy; the comma expression then tests the error code
  // it set.
  if (!fs::copy_file(iSource, temporary, fs::copy_options::overwrite_existing, error) ||
      (fs::rename(temporary, target, error), error)) {
    // A second error code, so that the clean-up does not overwrite the error reported below.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw EMessage(error.message());
  }
}

void TFileRecorderTask::SetCopyProc(TCopyProc iProc) {
  std::lock_guard lock(gFileRecorderCopyMutex);
  gFileRecorderCopyProc = std::move(iProc);
}

// ---------------------------------------------------------------- task

void TFileRecorderTask::DescribeClass(TClassDescription& d) {
  // The queue is needed for more than change messages: the encoder's end and the item starts
  // arrive through it.
  d.ClassID("TFileRecorderTask").MessageQueue(mqtDefault).ChangeMessage(MSG_FILERECORDERTASK_CHANGE);
}

TFileRecorderTask::TFileRecorderTask(IInstanceData& iInstance, const IFileRecorderTaskConfigPtr& iConfig)
    : TUpdateObject(iInstance), fCueSheet(iInstance) {
  // The clone cuts the tie to the caller's configuration, so editing the start action later does
  // not change what this task copies or deletes when it stops.
  fConfig = std::dynamic_pointer_cast<IFileRecorderTaskConfig>(iConfig->Clone());
  if (auto shared = std::dynamic_pointer_cast<IUpdateObject>(fConfig)) shared->SetSharedLock(MutexPtr());
  fStartTime = Instance().FakeNow();
  // One time stamp for both names, however late the copy happens.
  TExpandVariablesContext context;
  context.CurrentTime = fStartTime;
  fFilename = ExpandVariablesWithContext(Instance(), context, fConfig->GetFilename());
  fCopyFilename = ExpandVariablesWithContext(Instance(), context, fConfig->GetCopyFilename());
  // A failure in this block does not leave the constructor: the task stays usable as an object, in
  // state tsError and without a handler. Cloning and name expansion stand before the block, so
  // their exceptions reach the caller.
  try {
    // Without the override, the configured encoder settings are ignored in favour of a fresh
    // object with the defaults.
    IFileEncoderSettingsPtr settings = fConfig->GetEncoderSettingsOverride()
                                           ? IFileEncoderSettingsPtr(fConfig->GetEncoderSettings())
                                           : CreateInstanceObject<TBassFileEncoderSettings>(Instance());
    auto routing = Instance().GetRecordRouting();
    auto device = std::dynamic_pointer_cast<IBassRecordDevice>(
        routing ? routing->GetRecordDevice(FileRecorderInputNodeID(fConfig->GetInputNumber())) : nullptr);
    TFileEncoderHandlerOptions options;
    // A negative duration counts as 0, so -5 and 0 give the same limit.
    options.Limit = std::max(0, fConfig->GetDuration());
    fHandler = CreateInstanceObject<TBassFileEncoderHandler>(Instance(), device, fFilename, settings, options);
    Log(lcInfo, "Started recording into " + fFilename);
    if (fConfig->GetCueSheetEnabled()) {
      fCueSheet.SetOptions({fConfig->GetCueSheetItemTypes(), true});
      fCueSheet.Open(fFilename);
    }
    // Set last: if opening the cue sheet raises, the recording counts as failed too and the
    // handler is dropped.
    fState = tsRecording;
  } catch (const std::exception& e) {
    fHandler.reset();
    fState = tsError;
    Log(lcError, "Error recording to " + fFilename + ": " + e.what());
  }
}

void TFileRecorderTask::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  if (!MessageQueue()) return;
  fLogger = std::dynamic_pointer_cast<IObservable>(Instance().GetLogger());
  if (fLogger) MessageQueue()->BeginObserve(fLogger);
  // Observing comes before the HasEnded check; the other way round, an encoder ending between the
  // two would go unnoticed. Should both report the end, the second Stop finds the task no longer
  // recording and returns.
  if (fHandler) MessageQueue()->BeginObserve(fHandler);
  // An encoder that ended before the queue listened.
  if (fHandler && fHandler->HasEnded()) PostMessageData(GetMessageHandle(), MSG_ENCODER_DIED, nullptr);
}

void TFileRecorderTask::BeforeDestruction() {
  if (MessageQueue()) {
    if (fLogger) MessageQueue()->EndObserve(fLogger);
    if (fHandler) MessageQueue()->EndObserve(fHandler);
  }
  // Released without a stop: the handler closes the file; nothing is logged or copied.
  fHandler.reset();
  TUpdateObject::BeforeDestruction();
}

void TFileRecorderTask::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    // The captured reference keeps the task alive until Stop has returned on its own thread.
    case MSG_ENCODER_DIED:
      // Not on the dispatch thread: the stop may copy for minutes.
      if (fState == tsRecording)
        TAsyncThread::Run([task = Ref<TFileRecorderTask>()] { task->Stop(); }, "FileRecorderTask Stop");
      break;
    case MSG_ITEM_START:
      if (fState == tsRecording)
        if (auto item = std::dynamic_pointer_cast<IPlaylistItem>(iMessage.ExtData)) fCueSheet.AddItem(*item);
      break;
    default:
      break;
  }
}

void TFileRecorderTask::Log(TLogCategory iCategory, const std::string& iText) {
  if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(iCategory, "File Recorder: " + iText);
}

double TFileRecorderTask::GetActualDuration() {
  TReadScope read(*this);
  // Stop takes the handler away and stores its last duration in one update scope, so a reader gets
  // either the live or the final value, never a gap between them.
  return fHandler ? fHandler->GetDuration() : fFinalDuration;
}

std::vector<double> TFileRecorderTask::GetLevels() {
  TReadScope read(*this);
  // A task that failed or has finished gives an empty vector, not zero levels.
  if (fState != tsRecording || !fHandler) return {};
  ILevelInfoPtr levels = fHandler->GetLevelInfo();
  return levels ? levels->GetLevels() : std::vector<double>();
}

void TFileRecorderTask::Stop() {
  std::shared_ptr<TBassFileEncoderHandler> handler;
  {
    TUpdateScope update(*this);
    // Only the first caller gets past this check. If the stop action and a dying encoder both call
    // Stop, the second returns here, so the file is closed and copied once.
    if (fState != tsRecording) return update.End();
    // Moving the handler out lets the slow steps below run without the lock; from here on the
    // other methods see no handler.
    handler = std::move(fHandler);
    fFinalDuration = handler->GetDuration();
    fState = tsFinished;
    fCueSheet.Close();
    fChanged |= CHANGE_ALL;
    update.End();
  }
  // Must happen here, since BeforeDestruction no longer finds the handler in the field.
  if (MessageQueue()) MessageQueue()->EndObserve(handler);
  // The encoder closes the file; one that failed kept what it had.
  const std::string failure = handler->Stop();
  handler.reset();
  // A failed encoder does not end the method: what was recorded is still copied.
  if (!failure.empty()) Log(lcError, "Error recording to " + fFilename + ": " + failure);
  Log(lcInfo, "Stopped recording into " + fFilename);
  // Without a copy name the original stays, even when DeleteOriginalFile is set.
  if (fCopyFilename.empty()) return;
  try {
    FileRecorderCopyProc()(fFilename, fCopyFilename);
  } catch (const std::exception& e) {
    // The recording stays where it was made, also when it was to be deleted.
    Log(lcError, "Error copying " + fFilename + " to " + fCopyFilename + ": " + e.what());
    return;
  }
  Log(lcInfo, "Copied " + fFilename + " to " + fCopyFilename);
  if (fConfig->GetDeleteOriginalFile()) {
    // If deleting fails, the original simply remains and nothing is logged.
    std::error_code ignored;
    std::filesystem::remove(fFilename, ignored);
  }
}

// ---------------------------------------------------------------- list

void TFileRecorderTaskList::DescribeClass(TClassDescription& d) {
  d.ChangeMessage(MSG_FILERECORDERTASKLIST_CHANGE)
      .ItemChangeMessages(MSG_FILERECORDERTASK_CHANGE, MSG_FILERECORDERTASKLIST_ITEMCHANGE);
}

IFileRecorderTaskPtr TFileRecorderTaskList::GetItem(int iIndex) {
  return std::dynamic_pointer_cast<IFileRecorderTask>(GetListItem(iIndex));
}

void TFileRecorderTaskList::DeleteInactiveItems() {
  TUpdateScope update(*this);
  // Runs backwards because Delete moves later items down. With three tasks, deleting index 1 moves
  // the last one from 2 to 1, but it has already been checked. Finished and failed tasks both go.
  for (int i = GetCount() - 1; i >= 0; --i)
    if (auto task = GetItem(i); !task || task->GetState() != tsRecording) Delete(i);
  update.End();
}

void TFileRecorderTaskList::StopByRecordingIDAndInputNumber(const std::string& iID, int iInputNumber) {
  // Matches are collected under the read lock and stopped after it is released, as Stop may copy a
  // large file. The pointers keep the tasks alive if the list changes meanwhile.
  std::vector<IFileRecorderTaskPtr> matching;
  {
    TReadScope read(*this);
    for (int i = 0; i < GetCount(); ++i) {
      IFileRecorderTaskPtr task = GetItem(i);
      if (!task) continue;
      IFileRecorderTaskConfigPtr config = task->GetConfig();
      // Both conditions must hold: ID "news" with input 2 stops only "news" tasks on input 2,
      // while an empty ID with input 2 stops all tasks there. Tasks that are not recording may
      // match too; their Stop returns at once.
      if ((iID.empty() || config->GetRecordingID() == iID) &&
          (iInputNumber == 0 || config->GetInputNumber() == iInputNumber))
        matching.push_back(task);
    }
  }
  for (const auto& task : matching) task->Stop();
}

}  // namespace skarvel

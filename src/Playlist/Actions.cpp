/*
 * Runs actions singly or as lists, on the calling thread or in the background, and reads and
 * writes the lists as files. A background run of a single action wraps it in a temporary list, and
 * a list's background run works on a clone, so both end up in TActionList::Execute on another
 * thread. Loading goes through BeginLoad, one CreateItem per stored action and EndLoad, which
 * together gather what was skipped instead of stopping. The expansion and file-name functions are
 * shared by the whole process behind one mutex.
 */
#include "Playlist/Actions.h"

#include <array>
#include <filesystem>
#include <mutex>

#include "Classes/core/AsyncExecution.h"
#include "Classes/core/DebugTools.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"
#include "Playlist/ItemTools.h"

namespace skarvel {

IEmergencyAction::~IEmergencyAction() = default;
ICommandAction::~ICommandAction() = default;

namespace {

// The mutex guards both functions. Callers copy a function under the lock and call the copy after
// releasing it, so a hook may take its time or install another one without deadlock.
struct THooks {
  std::mutex Mutex;
  TActionExpandFunc Expand;
  TStandardActionListFilenameFunc StandardFilename;
};

// A function-local static is built on first use and thread-safely, so hooks can be installed even
// while other units' statics are being initialized.
THooks& Hooks() {
  static THooks hooks;
  return hooks;
}

// Signed overflow is undefined in C++, so the sum is checked: 2147483647 plus 1 raises
// EIntOverflow instead of wrapping to a negative offset.
int32_t AddOffsets(int32_t iA, int32_t iB) {
  int32_t result;
  if (__builtin_add_overflow(iA, iB, &result)) throw EIntOverflow("Integer overflow");
  return result;
}

// Logging must not turn a handled failure into a new one.
void LogActionError(IInstanceData& iInstance, const std::string& iCaption, const char* iMessage) {
  try {
    if (auto log = iInstance.GetSystemLog()) log->Log(lcError, "Error executing action " + iCaption + ": " + iMessage);
    SaveDebugBugReport(iInstance, false);
  } catch (...) {
  }
}

}  // namespace

// ---------------------------------------------------------------- TBaseAction

void TBaseAction::DescribeClass(TClassDescription& d) {
  d.TypeDescription("Action").XMLNodeName("Action");
  TFieldDeclarer<TBaseAction> f(d);
  f.String("Title", &TBaseAction::fTitle);
  f.Integer("TimeOffset", &TBaseAction::fTimeOffset, 0);
  f.Integer("Playlist", &TBaseAction::fPlaylist, -1);
  f.EnumSet("Options", "Option", &TBaseAction::fOptions);
  f.Integer("RetryCount", &TBaseAction::fRetryCount, 0);
  f.Integer("RetryDelay", &TBaseAction::fRetryDelay, 0);
}

TBaseAction::TBaseAction(IInstanceData& iInstance) : TSerializableObject(iInstance) {}

std::string TBaseAction::GetCaption() { return GetClassConfig().Description; }

// RetryCount counts the repeats, not the attempts: with 2, DoExecute runs up to three times. Only
// failures derived from std::exception are repeated; anything else leaves at once.
void TBaseAction::Execute(int iDefaultPlaylist, int iTimeOffset) {
  int32_t retries, delay;
  {
    TReadScope read(*this);
    // Copied once, so a change to the settings during the run does not alter the retries under
    // way.
    retries = fRetryCount;
    delay = fRetryDelay;
  }
  for (;;) {
    try {
      // Opened inside the try block, so it is closed again before the failure is logged and before
      // the wait between attempts.
      TUpdateScope update(*this);
      DoExecute(iDefaultPlaylist, iTimeOffset);
      return;
    } catch (const std::exception& e) {
      // The bare throw keeps the original exception type. The last failure is not logged here,
      // which leaves that to the caller; TActionList::Execute does it for its items.
      if (retries <= 0) throw;
      LogActionError(Instance(), GetCaption(), e.what());
      --retries;
    }
    // A negative delay would be an endless wait on some clocks.
    if (delay > 0) Sleep(int64_t(delay) * 1000);
  }
}

void TBaseAction::ExecuteAsync(int iDefaultPlaylist, int iTimeOffset) {
  // The list does not own the action, so the action keeps its owner and lock.
  IActionListPtr list = CreateActionList(Instance());
  list->Add(Ref<IAction>());
  // The list clones itself for the run, so this temporary one can go as soon as the call returns.
  list->ExecuteAsync(iDefaultPlaylist, iTimeOffset);
}

IActionPtr TBaseAction::CloneAsAction() { return std::dynamic_pointer_cast<IAction>(Clone()); }

IPlaybackControlPtr TBaseAction::GetTargetPlaybackControl(int iDefaultPlaylist) {
  int number = ReadField(fPlaylist);
  // Playlists are numbered from 0 here. With two playback controls, 1 is the last one, and 2
  // raises "Invalid playlist 3".
  if (number == -1) number = iDefaultPlaylist;
  IPlayoutEnginePtr engine = GetPlayoutEngine(Instance());
  // People count the playlists from 1, as the action's settings show them.
  if (number >= engine->GetPlaybackControlCount()) throw Exception("Invalid playlist " + std::to_string(number + 1));
  return engine->GetPlaybackControl(number);
}

std::string TBaseAction::ExpandVariables(const std::string& iText, int iOffset, bool iForce) {
  int32_t ownOffset;
  TActionOptions options;
  {
    TReadScope read(*this);
    ownOffset = fTimeOffset;
    options = fOptions;
  }
  // Returns before the offsets are added, so text that needs no expansion cannot raise
  // EIntOverflow.
  if (!iForce && !options.Contains(aoUseVariables)) return iText;
  const int32_t seconds = AddOffsets(iOffset, ownOffset);
  // TDateTime counts in days: an offset of 43200 seconds adds 0.5. The divisor must stay a
  // floating-point number, or offsets under a day would be cut to 0.
  const TDateTime now = Instance().FakeNow() + seconds / 86400.0;
  TActionExpandFunc expand;
  {
    std::lock_guard<std::mutex> guard(Hooks().Mutex);
    expand = Hooks().Expand;
  }
  return expand ? expand(Instance(), now, iText) : iText;
}

// ---------------------------------------------------------------- TActionList

IActionPtr TActionList::GetItem(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  return std::dynamic_pointer_cast<IAction>(DoGetItem(iIndex));
}

std::string TActionList::GetCaptions() {
  TReadScope read(*this);
  std::string result;
  for (int i = 0; i < DoGetCount(); ++i) {
    auto action = std::dynamic_pointer_cast<IAction>(DoGetItem(i));
    if (!action) continue;
    if (!result.empty()) result += ", ";
    result += action->GetCaption();
  }
  return result;
}

// One forward pass in two modes. For A, E1 (emergency), B, C, E2 (emergency) with B failing, A and
// B run, then E2; E1 was already passed and C is no longer due.
void TActionList::Execute(int iDefaultPlaylist, int iTimeOffset) {
  TReadScope read(*this);
  bool emergency = false;
  // The count is read afresh each time: an action may change the list it runs in.
  for (int i = 0; i < DoGetCount(); ++i) {
    IActionPtr action = std::dynamic_pointer_cast<IAction>(DoGetItem(i));
    if (!action) continue;
    const bool isEmergency = std::dynamic_pointer_cast<IEmergencyAction>(action) != nullptr;
    if (isEmergency != emergency) continue;
    try {
      action->Execute(iDefaultPlaylist, iTimeOffset);
    } catch (const std::exception& e) {
      LogActionError(Instance(), action->GetCaption(), e.what());
      // Nothing sets the mode back, so a failing emergency action is logged and the later
      // emergency actions still run.
      if (!action->GetOptions().Contains(aoIgnoreErrors)) emergency = true;
    }
  }
}

void TActionList::ExecuteAsync(int iDefaultPlaylist, int iTimeOffset) {
  // Most items carry empty start and stop lists: no thread for nothing to do.
  {
    TReadScope read(*this);
    if (DoGetCount() == 0) return;
  }
  // Cloned on the calling thread, so the run has the list as it was at the call, whatever happens
  // to the original afterwards.
  IActionListPtr copy = std::dynamic_pointer_cast<IActionList>(CloneList());
  TAsyncThread::Run(
      [copy, iDefaultPlaylist, iTimeOffset]() mutable {
        // The copy goes with the run, still on this thread: nothing of it
        // outlives the run into the thread's clean-up.
        IActionListPtr run = std::move(copy);
        run->Execute(iDefaultPlaylist, iTimeOffset);
      },
      "ActionList ExecuteAsync");
}

// An element Action with the Class attribute X and an element named X both give the class name X.
std::string TActionList::GetClassNameFromXML(const ISXMLNodePtr& iNode) {
  const std::string name = iNode->GetNodeName();
  return name == "Action" ? iNode->GetAttribute("Class") : name;
}

// The base class translates first, so a name it turns into one of the old encoder names is still
// caught here.
void TActionList::TranslateClassName(std::string& ioClassName) {
  TSerializableList::TranslateClassName(ioClassName);
  static const std::array<const char*, 6> encoderInputs = {
      "EncoderLiveFeedDisable",  "EncoderLiveFeedEnable",  "EncoderMicInputEnable",
      "EncoderMicInputDisable", "EncoderLineInputEnable", "EncoderLineInputDisable"};
  for (const char* old : encoderInputs)
    if (ioClassName == old) {
      ioClassName = "EncoderSwitchInput";
      return;
    }
}

void TActionList::BeginLoad() {
  fLoadProblems.clear();
  // A load that raised never reached EndLoad, so raw pointers from it may still be here.
  fLoadPlaces.clear();
  fLoadPlace = 0;
}

// Must run after the base class has loaded the items, as the nested lists know their own problems
// only then. A line becomes, for example, "Action 3 (Work an action list): Action 1: ...; action
// skipped".
void TActionList::EndLoad() {
  // What nested lists skipped counts for this list too, named by the place of their action.
  for (const auto& [item, place] : fLoadPlaces)
    if (auto* container = dynamic_cast<TActionListAction*>(item))
      if (IActionListPtr nested = container->GetActions())
        for (const auto& problem : nested->GetLoadProblems())
          fLoadProblems.push_back("Action " + std::to_string(place) + " (" + container->GetCaption() + "): " + problem);
  // The pointers do not keep the items alive, so they are dropped before the list can change.
  fLoadPlaces.clear();
}

void TActionList::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  BeginLoad();
  TSerializableList::DoLoadFromXML(iXML);
  EndLoad();
}

void TActionList::DoLoad(const IPersistentObjectPtr& iSource) {
  BeginLoad();
  TSerializableList::DoLoad(iSource);
  EndLoad();
}

void TActionList::DoClear() {
  TSerializableList::DoClear();
  fLoadProblems.clear();
}

ISerializablePtr TActionList::CreateItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID) {
  // Counted before the creation is tried, so a skipped action keeps its number: if the second of
  // three fails, the last is still named 3.
  const int place = ++fLoadPlace;
  try {
    ISerializablePtr item = TSerializableList::CreateItem(iClasses, iClassID);
    if (item) fLoadPlaces.emplace_back(item.get(), place);
    return item;
  } catch (const std::exception& e) {
    fLoadProblems.push_back("Action " + std::to_string(place) + ": " + e.what() + "; action skipped");
    return nullptr;
  }
}

void TActionList::LoadFromFile(const std::string& iFilename) {
  TSerializableList::LoadFromFile(iFilename);
  // Reached only when the load did not raise; LoadActionListFile logs that other case itself.
  const std::vector<std::string> problems = GetLoadProblems();
  if (problems.empty()) return;
  if (ISystemLogPtr log = Instance().GetSystemLog())
    log->Log(lcWarning, "Action list \"" + iFilename + "\": " + JoinTexts(problems, "; "));
}

// ---------------------------------------------------------------- action-list actions

void TActionListAction::DescribeClass(TClassDescription& d) {
  d.ClassID("ActionContainer").Description("Work an action list").Category("Miscellaneous");
  TFieldDeclarer<TActionListAction> f(d);
  f.Serializable("Actions", &TActionListAction::fActions).OmitIfEmpty();
}

TActionListAction::TActionListAction(IInstanceData& iInstance)
    : TBaseAction(iInstance), fActions(CreateActionList(iInstance)) {}

void TActionListAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  // A run offset of 10 and an own offset of -3 start the nested list with 7. Failures inside that
  // list are logged there and not raised, so they neither trigger this action's retries nor switch
  // the outer list to emergency mode.
  fActions->Execute(iDefaultPlaylist, AddOffsets(iTimeOffset, ReadField(fTimeOffset)));
}

// ---------------------------------------------------------------- creation, registration, files

std::vector<std::string> NestedActionListProblems(TSerializableObject& iObject, const TPersistentFieldInfo& iField) {
  std::vector<std::string> result;
  if (auto list = std::dynamic_pointer_cast<IActionList>(iField.GetNested(iObject)))
    for (const auto& problem : list->GetLoadProblems()) result.push_back("\"" + iField.Key + "\": " + problem);
  return result;
}

IActionListPtr CreateActionList(IInstanceData& iInstance) { return CreateInstanceObject<TActionList>(iInstance, false); }

void RegisterActionClasses(TFactoryRegistry& iFactory) {
  iFactory.RegisterClass<TActionList>(IActionList::IID);
  iFactory.RegisterClass<TActionListAction>(IAction::IID);
  // Only the container is an emergency action. Its nested list starts in normal mode, so ordinary
  // actions inside it do run.
  iFactory.RegisterClass<TEmergencyActionListAction>(IAction::IID);
}

void SetActionExpandFunc(TActionExpandFunc iFunc) {
  std::lock_guard<std::mutex> guard(Hooks().Mutex);
  // An expansion already under way on another thread finishes with the copy it took.
  Hooks().Expand = std::move(iFunc);
}

void SetStandardActionListFilenameFunc(TStandardActionListFilenameFunc iFunc) {
  std::lock_guard<std::mutex> guard(Hooks().Mutex);
  Hooks().StandardFilename = std::move(iFunc);
}

std::string GetStandardActionListFilename(IInstanceData& iInstance, const std::string& iKey) {
  TStandardActionListFilenameFunc filename;
  {
    std::lock_guard<std::mutex> guard(Hooks().Mutex);
    filename = Hooks().StandardFilename;
  }
  if (filename) return filename(iInstance, iKey);
  // No separator is added, so the root folder has to end with one. The key "Startup" gives
  // "config/StartupActions.ska" below it.
  return iInstance.GetRootFolder() + "config/" + iKey + "Actions.ska";
}

IActionListPtr LoadActionListFile(IInstanceData& iInstance, const std::string& iFilename) {
  IActionListPtr list = CreateActionList(iInstance);
  std::error_code error;
  // With the error code, a failed check does not raise; it counts as a missing file and gives the
  // empty list.
  if (!std::filesystem::exists(iFilename, error)) return list;
  try {
    list->LoadFromFile(iFilename);
  } catch (const std::exception& e) {
    // A failure of the log itself must not keep the caller from getting the list.
    try {
      if (auto log = iInstance.GetSystemLog()) log->Log(lcWarning, "Error loading " + iFilename + ": " + e.what());
    } catch (...) {
    }
  }
  return list;
}

IActionListPtr LoadStandardActionList(IInstanceData& iInstance, const std::string& iKey) {
  return LoadActionListFile(iInstance, GetStandardActionListFilename(iInstance, iKey));
}

void SaveStandardActionList(IInstanceData& iInstance, const std::string& iKey, const IActionListPtr& iList) {
  // Resolves the name the same way as LoadStandardActionList, so a saved list is found again as
  // long as the file-name function stays the same. iList must not be null.
  iList->SaveToFile(GetStandardActionListFilename(iInstance, iKey));
}

}  // namespace skarvel

#pragma once
// Actions and action lists. TBaseAction is the base of every action kind: it
// keeps the common settings (title, time offset, target playlist, options,
// retries) and runs the kind's DoExecute with retries. TActionList runs its
// actions in order, goes on after failures, switches to the emergency actions
// once an action fails, and is stored as an ".ska" file or inside its owner.
// The action kinds themselves are registered with the factory for IAction.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/RunnableInterface.h"
#include "Classes/lists/SerializableList.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

// Marks the actions that run only in the emergency mode of an action list.
class IEmergencyAction : public virtual IAction {
public:
  static constexpr TGUID IID = "{C8FE9B7B-898B-4FDA-8A7C-82AEFEBC896E}"_guid;
  ~IEmergencyAction() override;
};
using IEmergencyActionPtr = std::shared_ptr<IEmergencyAction>;

// Marks the actions whose effect leaves the program: they start programs, run
// scripts or send commands. Metadata that arrives inside or beside an audio
// file keeps them only when the import settings allow it.
class ICommandAction : public virtual IAction {
public:
  static constexpr TGUID IID = "{6B0E4F3A-91D2-4C57-8E1B-3A7D5C92E4F6}"_guid;
  ~ICommandAction() override;
};
using ICommandActionPtr = std::shared_ptr<ICommandAction>;

// Actions and action lists run as runnables as the schedule runs them: with
// the first playlist as the default and no time offset.
class TBaseAction : public TSerializableObject, public virtual IAction, public virtual IRunnable {
  SKARVEL_CLASS(TBaseAction, TSerializableObject)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TBaseAction(IInstanceData& iInstance);

  // Performs the action; reports failure by raising an exception.
  virtual void DoExecute(int iDefaultPlaylist, int iTimeOffset) = 0;

  std::string GetCaption() override;
  // Runs DoExecute on the calling thread, repeating a failed attempt up to
  // RetryCount times, RetryDelay seconds apart; only the last failure is raised.
  void Execute(int iDefaultPlaylist, int iTimeOffset) override;
  // Runs a copy of the action on the "ActionList ExecuteAsync" thread.
  void ExecuteAsync(int iDefaultPlaylist, int iTimeOffset) override;
  void Run() override { Execute(0, 0); }
  std::string GetTitle() override { return ReadField(fTitle); }
  void SetTitle(const std::string& iValue) override { WriteField(fTitle, iValue); }
  int GetTimeOffset() override { return ReadField(fTimeOffset); }
  void SetTimeOffset(int iValue) override { WriteField(fTimeOffset, iValue); }
  int GetPlaylist() override { return ReadField(fPlaylist); }
  void SetPlaylist(int iValue) override { WriteField(fPlaylist, iValue); }
  TActionOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TActionOptions iValue) override { WriteField(fOptions, iValue); }
  IActionPtr CloneAsAction() override;

  int GetRetryCount() { return ReadField(fRetryCount); }
  void SetRetryCount(int iValue) { WriteField(fRetryCount, iValue); }
  int GetRetryDelay() { return ReadField(fRetryDelay); }
  void SetRetryDelay(int iValue) { WriteField(fRetryDelay, iValue); }

protected:
  // The playback control of the action's playlist (iDefaultPlaylist when the
  // action names none). Raises "Engine not found" without a playout engine and
  // "Invalid playlist %d" for a number the engine does not have.
  IPlaybackControlPtr GetTargetPlaybackControl(int iDefaultPlaylist);
  // iText with its placeholders expanded for the instance's "now" shifted by
  // iOffset plus the action's time offset, when iForce or aoUseVariables asks
  // for it; otherwise iText unchanged. EIntOverflow when the offsets overflow.
  std::string ExpandVariables(const std::string& iText, int iOffset, bool iForce);

  std::string fTitle;
  int32_t fTimeOffset = 0;
  int32_t fPlaylist = -1;
  TActionOptions fOptions;
  int32_t fRetryCount = 0;
  int32_t fRetryDelay = 0;
};

class TActionList : public TSerializableList, public virtual IActionList, public virtual IRunnable {
  SKARVEL_CLASS(TActionList, TSerializableList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("ActionList").ListGUIDs(IActionList::IID, IAction::IID);
  }
  explicit TActionList(IInstanceData& iInstance, bool iOwnsObjects = false)
      : TSerializableList(iInstance, iOwnsObjects) {}

  IActionPtr GetItem(int iIndex) override;
  std::string GetCaptions() override;
  // Runs the actions in order under the list's read lock. Failures are logged,
  // never raised; the first failure of an action without aoIgnoreErrors
  // switches the run to the emergency actions.
  void Execute(int iDefaultPlaylist, int iTimeOffset) override;
  // Runs a copy of the list on the "ActionList ExecuteAsync" thread.
  void ExecuteAsync(int iDefaultPlaylist, int iTimeOffset) override;
  void Run() override { Execute(0, 0); }
  // Loading never stops at an action of an unknown class: it is skipped and
  // named here ("Action 3: Unknown class: ...; action skipped").
  std::vector<std::string> GetLoadProblems() override { return ReadField(fLoadProblems); }
  // What the file's load skipped is also logged, as one warning.
  void LoadFromFile(const std::string& iFilename) override;

protected:
  // Older files name each element after the action's class instead of "Action".
  std::string GetClassNameFromXML(const ISXMLNodePtr& iNode) override;
  void TranslateClassName(std::string& ioClassName) override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  // An emptied list (also by a load that finds no list) has skipped nothing.
  void DoClear() override;
  ISerializablePtr CreateItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID) override;

private:
  void BeginLoad();
  void EndLoad();

  std::vector<std::string> fLoadProblems;
  // While loading: the 1-based place of each created action among the stored ones.
  std::vector<std::pair<ISerializable*, int>> fLoadPlaces;
  int fLoadPlace = 0;
};

// Runs a nested action list, shifted by the action's own time offset.
class TActionListAction : public TBaseAction {
  SKARVEL_CLASS(TActionListAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TActionListAction(IInstanceData& iInstance);

  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
  IActionListPtr GetActions() { return fActions; }

protected:
  IActionListPtr fActions;
};

// An action-list action whose list runs only in emergency mode.
class TEmergencyActionListAction : public TActionListAction, public virtual IEmergencyAction {
  SKARVEL_CLASS(TEmergencyActionListAction, TActionListAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EmergencyActionContainer").Description("Emergency actions").Category("Miscellaneous");
  }
  using TActionListAction::TActionListAction;
};

// What the action list behind a nested field skipped in its last load, each
// line led by the field's quoted key; nothing for any other field. Owners of
// action lists add these lines to their own load problems.
std::vector<std::string> NestedActionListProblems(TSerializableObject& iObject, const TPersistentFieldInfo& iField);

// A new empty action list of the instance that does not own its actions.
IActionListPtr CreateActionList(IInstanceData& iInstance);

// Registers the action list and the action-list actions with a factory.
void RegisterActionClasses(TFactoryRegistry& iFactory);

// Placeholder expansion for actions: the text expanded for the given current
// time. The identity until the placeholder language is installed; an empty
// function restores the identity.
using TActionExpandFunc =
    std::function<std::string(IInstanceData& iInstance, TDateTime iCurrentTime, const std::string& iText)>;
void SetActionExpandFunc(TActionExpandFunc iFunc);

// The file of a standard action list by its key ("Startup", "OnAir", ...).
// Until the file-name conventions install their own, the configuration
// folder + key + "Actions.ska"; an empty function restores that.
using TStandardActionListFilenameFunc = std::function<std::string(IInstanceData& iInstance, const std::string& iKey)>;
void SetStandardActionListFilenameFunc(TStandardActionListFilenameFunc iFunc);
std::string GetStandardActionListFilename(IInstanceData& iInstance, const std::string& iKey);

// A new action list read from an ".ska" file. A missing file gives an empty
// list; a file that fails to load is logged as a warning ("Error loading %s:
// %s") and the list keeps what was read before the failure. Actions of
// unknown classes are skipped (see TActionList::LoadFromFile).
IActionListPtr LoadActionListFile(IInstanceData& iInstance, const std::string& iFilename);
IActionListPtr LoadStandardActionList(IInstanceData& iInstance, const std::string& iKey);
// Writes the file atomically; file errors reach the caller.
void SaveStandardActionList(IInstanceData& iInstance, const std::string& iKey, const IActionListPtr& iList);

}  // namespace skarvel

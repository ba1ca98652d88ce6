// The instance's services as scripts reach them: automatic cue points and
// loudness analysis, modules, the file manager, receivers of message runs,
// the logic engine, items told of their start, runnables and the playout
// module.
#include "Classes/interfaces/LogicEngineInterface.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/interfaces/RunnableInterface.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/FileManagerInterface.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

// Declares native interfaces to the scripting layer, each function adding its group to the unit it
// is given. An entry opens with Interface, pairs script declarations with native callables through
// Method and closes with Done; a callable finds its object from the script object, reads arguments
// by position and leaves a return value in c.Result. Gap takes a reason text where a declaration
// has no callable. Two pieces of shared state lie outside the unit: the cast table, which decides
// whether an object counts as a hidden module, and the current script's brackets, which record the
// message runs it has begun.
void AddAnalysisModuleAndFileInterfaces(TScriptApiUnit& u) {
  u.Interface<IAutoCueEngine>("IAutoCueEngine", "", IAutoCueEngine::IID.ToString())
      .Method("Procedure PerformAutoCue( iItem : IFilePlaylistItem)",
              [](TScriptObject& s, TNativeCall& c) { Self<IAutoCueEngine>(s)->PerformAutoCue(RequiredArg<IFilePlaylistItem>(c, 0)); })
      .Method("Procedure PerformAutoCueSelective( iItem : IFilePlaylistItem; iTypes : TCuePositionTypes; iForce : boolean)",
              [](TScriptObject& s, TNativeCall& c) {
                // Arguments are read by their place in the declaration: the item at 0, the set of
                // cue types at 1, the force flag at 2. SetArg is given the element type,
                // TCuePositionType, not the name of the set type.
                Self<IAutoCueEngine>(s)->PerformAutoCueSelective(RequiredArg<IFilePlaylistItem>(c, 0),
                                                                 script::SetArg<TCuePositionType>(c[1]), c.Bool(2));
              })
      .Done();

  // One reason serves both entries below, because each signature returns its result through a var
  // parameter of that type.
  const std::string loudness = "names TLoudnessInfo, a type no unit declares";
  u.Interface<ILoudnessAnalyzer>("ILoudnessAnalyzer", "", ILoudnessAnalyzer::IID.ToString())
      .Gap("Procedure AnalyzeChannel( iChannel : cardinal; var oResult : TLoudnessInfo; iPIndicator : IProgressIndicator)", loudness)
      .Gap("Procedure AnalyzeFile( iFileData : IFileData; var oResult : TLoudnessInfo; iPIndicator : IProgressIndicator)", loudness)
      .Done();

  // ScriptApiGetObject takes an interface name besides the member pointer, which states the
  // declared type of the returned object; the other helpers need the member pointer alone.
  u.Interface<IModule>("IModule", "IUpdateObject", IModule::IID.ToString())
      .Method("Function GetCommandList : IStrings", ScriptApiGetObject(&IModule::GetCommandList, "IStrings"))
      .Method("Procedure InitializeClasses", ScriptApiDo(&IModule::InitializeClasses))
      .Method("Procedure Initialize", ScriptApiDo(&IModule::Initialize))
      .Method("Procedure Finalize", ScriptApiDo(&IModule::Finalize))
      .Method("Function IsHidden : boolean", ScriptApiGet(&IModule::IsHidden))
      .Done();
  // The program's hidden modules say so themselves: a cast finds just those.
  const std::string hidden = "{28BBFADB-E373-4AC2-BB67-E72FB4B0A2FD}";
  // IHiddenModule has no C++ type of its own: it is declared on IModule with a separate ID and no
  // further methods. That ID has to equal the key of the cast entry below, or the cast rule would
  // belong to another interface.
  u.Interface<IModule>("IHiddenModule", "IModule", hidden).Done();
  ScriptApiCasts()[hidden] = {"IHiddenModule", [](const IInterfacePtr& o) -> IInterfacePtr {
                                // A null object, or one that is no module, gives a null pointer
                                // here, so IsHidden is not called and the cast answers null.
                                auto module = std::dynamic_pointer_cast<IModule>(o);
                                // The condition groups as (module && IsHidden) ? o : nullptr. A
                                // match returns the pointer that came in, not the module pointer.
                                return module && module->IsHidden() ? o : nullptr;
                              }};
}

void AddFileManagerAndReceiver(TScriptApiUnit& u) {
  using F = IFileManager;
  u.Interface<F>("IFileManager", "IUpdateObject", F::IID.ToString())
      .Method("Function GetEnabled : boolean", ScriptApiGet(&F::GetEnabled))
      .Method("Procedure SetEnabled( iValue : boolean)", ScriptApiSet(&F::SetEnabled))
      .Method("Function GetOptions : TFileManagementOptions", ScriptApiGet(&F::GetOptions))
      .Method("Procedure SetOptions( iValue : TFileManagementOptions)", ScriptApiSet(&F::SetOptions))
      .Method("Function GetMemoryFileLimit : integer", ScriptApiGet(&F::GetMemoryFileLimit))
      .Method("Procedure SetMemoryFileLimit( iValue : integer)", ScriptApiSet(&F::SetMemoryFileLimit))
      .Method("Function CreateFileDataForFile( const iFilename : string; iPurpose : TAudioPurpose; iMonitor : boolean) : IFileData",
              [](TScriptObject& s, TNativeCall& c) {
                // The path goes through ScriptApiPath and not through the plain text accessor; the
                // purpose arrives as an integer and is cast to its enum.
                c.Result = ScriptObjectValue(
                    Self<F>(s)->CreateFileDataForFile(ScriptApiPath(c, 0), static_cast<TAudioPurpose>(c.Int(1)), c.Bool(2)), "IFileData");
              })
      .Done();

  using N = INotifiedMessageReceiver;
  u.Interface<N>("INotifiedMessageReceiver", "", N::IID.ToString())
      .Method("Procedure BeginProcessMessages",
              [](TScriptObject& s, TNativeCall&) {
                // The brackets take a shared pointer to the receiver, so it is fetched with
                // SelfShared rather than Self.
                auto receiver = SelfShared<N>(s);
                // The run begins before it is recorded: if this call throws, no bracket is noted
                // for a run that did not open.
                receiver->BeginProcessMessages();
                if (auto* brackets = CurrentScriptBrackets()) brackets->Opened(receiver, TScriptBrackets::bkMessages);
              })
      .Method("Procedure EndProcessMessages",
              [](TScriptObject& s, TNativeCall&) {
                auto receiver = SelfShared<N>(s);
                // Without current brackets there is no record to check, so the test is skipped and
                // the run is ended. Otherwise Closed is asked first, and when it answers false the
                // exception leaves before the receiver is touched.
                auto* brackets = CurrentScriptBrackets();
                // ending a run someone else announced would release their collected changes early
                if (brackets && !brackets->Closed(receiver, TScriptBrackets::bkMessages))
                  throw script::EScriptException("Exception", "Message run ended that this script did not begin");
                receiver->EndProcessMessages();
              })
      .Done();
}

void AddLogicEngineInterface(TScriptApiUnit& u) {
  const std::string placeholder =
      "a placeholder for one of the logic engine's parameter operations, whose parameter records and values the script "
      "language cannot express";
  // The six operations are entered as gaps under the one reason above, so this entry adds no
  // callable method to those of its parent.
  u.Interface<ILogicEngine>("ILogicEngine", "IUpdateObject", ILogicEngine::IID.ToString())
      .Gap("Procedure FilteredMethod_70FE5A9538607885F9414BE9637ED56D", placeholder)
      .Gap("Procedure FilteredMethod_ED274EEF75ED5CB9378112F39BC79185", placeholder)
      .Gap("Procedure FilteredMethod_30E05B5720F6A6DB196E92E52778103B", placeholder)
      .Gap("Procedure FilteredMethod_BAE0F6D20FA394B1786294DFBC695BC2", placeholder)
      .Gap("Procedure FilteredMethod_A4C88889664A68E73995808BF3F88757", placeholder)
      .Gap("Procedure FilteredMethod_3D48AC65ED092D7B9936A589CE141F64", placeholder)
      .Done();
}

void AddItemStartedInterface(TScriptApiUnit& u) {
  u.Interface<INotifyItemStarted>("INotifyItemStarted", "", INotifyItemStarted::IID.ToString())
      .Method("Procedure ItemStarted( iSource : IAudioSource)",
              [](TScriptObject& s, TNativeCall& c) { Self<INotifyItemStarted>(s)->ItemStarted(RequiredArg<IAudioSource>(c, 0)); })
      .Done();
}

void AddRunnableInterface(TScriptApiUnit& u) {
  u.Interface<IRunnable>("IRunnable", "", IRunnable::IID.ToString()).Method("Procedure Run", ScriptApiDo(&IRunnable::Run)).Done();
}

void AddPlayoutModuleInterface(TScriptApiUnit& u) {
  using P = IPlayoutModule;
  // The parent is the IModule entry from AddAnalysisModuleAndFileInterfaces, with its own
  // Initialize and Finalize. The playout pair is bound separately, and neither binding calls the
  // other pair.
  u.Interface<P>("IPlayoutModule", "IModule", P::IID.ToString())
      .Method("Procedure InitializePlayout", ScriptApiDo(&P::InitializePlayout))
      .Method("Procedure FinalizePlayout", ScriptApiDo(&P::FinalizePlayout))
      .Method("Function GetEngine : IPlayoutEngine", ScriptApiGetObject(&P::GetEngine, "IPlayoutEngine"))
      .Done();
}

}  // namespace skarvel

// What scripts see of the audio sources, the signals they are made from, the
// levels they show, and of the DSP plug-ins and their chains; and the
// synchronous change handler of every update object.
#include <memory>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/MetaCueDataItem.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"
#include "modules/Scripting/ScriptMessageQueues.h"

namespace skarvel {

namespace {

// A script's procedure as an object's synchronous change handler. A script is
// never entered by two threads: the procedure runs when the change is made on
// the script's own thread inside one of its calls (a setter or an update
// bracket the script closes); a change another thread makes reaches the
// script as the change message it observes, not through this handler.
struct TScriptSyncChange {
  std::weak_ptr<const bool> Life;  // the script's: gone with the script
  // A bare address kept to recognise the script: the handler only compares it and never reads
  // through it.
  TScriptMessageQueues* Queues = nullptr;
  // Not owned. The pointer may be used only after Life has been found unexpired, because the
  // handler can stay on an object longer than the script that set it.
  script::TScript* Script = nullptr;
  // The procedure as the script assigned it; ScriptApiGetOnSyncChange hands this same value back.
  Value Proc;

  // Runs inside the change itself, so whoever makes the change waits until the script's procedure
  // returns. A call that fails the first test is dropped silently: nothing is queued or raised
  // here.
  void operator()(TUpdateObject* iSender, TObjectID iObjectID, TMessageType iChangeMessage, uint32_t iChanges) const {
    // Both tests are needed. The address alone proves little once a script has ended, since a
    // later script's queues may be created at the same place; the life token alone would let
    // another thread enter a script that is still running.
    if (Life.expired() || CurrentScriptMessageQueues() != Queues) return;
    // The sender starts as a nil object and stays so if there is no sender, if no shared pointer
    // owns it, or if it does not offer IInterface. The procedure is still called then, with the
    // other three arguments intact.
    Value sender = Value::Obj(nullptr);
    if (iSender)
      if (auto object = std::dynamic_pointer_cast<IInterface>(iSender->weak_from_this().lock()))
        sender = Value::Obj(std::make_shared<TScriptInterfaceObject>(object, iSender->ClassInfo().ClassName));
    // The procedure receives its arguments by position, so this order is part of what scripts rely
    // on: sender, object ID, change message, change bits.
    std::vector<Value> args{sender, Value::Int(iObjectID), Value::Int(iChangeMessage), Value::Int(iChanges)};
    // The arguments live in a local vector that is not read again, so nothing the procedure does
    // to its own parameters reaches the object that changed.
    Script->Invoke(Proc, args);
  }
};

}  // namespace

// Builds the native method behind the getter. It recognises a script's handler by the type stored
// inside the function object, then by the same life and queue tests that the handler applies when
// it is called.
script::TNativeMethod ScriptApiGetOnSyncChange() {
  return [](TScriptObject& s, TNativeCall& c) {
    // The local copy matters: the pointer taken from it on the next line points into this function
    // object and is valid only as long as it exists.
    const TSyncChangeEvent handler = Self<IUpdateObject>(s)->GetOnSyncChange();
    // Gives null for an empty handler as well as for one of another type, so "none set" and "not a
    // script's" take the same path below.
    const auto* own = handler.target<TScriptSyncChange>();
    // a handler of the program's own, or one of another script, is nothing this script can call
    const bool mine = own && !own->Life.expired() && own->Queues == CurrentScriptMessageQueues();
    // The stored procedure may only be handed out to the script it belongs to, because it is
    // meaningful in that script alone.
    if (mine) {
      c.Result = own->Proc;
    } else {
      // The result is an empty value marked as a procedure, so the script gets a nil of the type
      // it asked for and can compare it as such.
      c.Result = Value();
      c.Result.k = script::VKind::Proc;
    }
  };
}

// Builds the native method behind the setter. Nil clears the handler; anything else is wrapped
// together with the identity of the calling script, which the handler checks on each later change.
script::TNativeMethod ScriptApiSetOnSyncChange() {
  return [](TScriptObject& s, TNativeCall& c) {
    auto* object = Self<IUpdateObject>(s);
    // Nil is dealt with before the running script is looked up, so a handler can be removed even
    // where no script queues are current.
    if (c[0].IsNil()) {
      object->SetOnSyncChange(nullptr);
      return;
    }
    // The queues current at this moment become the handler's identity. They are compared with
    // those current at the time of a change.
    auto* queues = CurrentScriptMessageQueues();
    if (!queues || !c.Script()) throw script::EScriptException("Exception", "A change handler belongs to a running script");
    // The values follow the field order of TScriptSyncChange. The life token goes in as a weak
    // reference, so a handler left on a long-lived object does not prolong the script's life.
    object->SetOnSyncChange(TScriptSyncChange{queues->Life(), queues, c.Script(), c[0]});
  };
}

// Registering the interface also stores a cast under its GUID: a script's cast succeeds exactly
// when the object really implements the system interface, and gives nil otherwise.
void AddMetaCueDataItem(TScriptApiUnit& u) {
  using M = IMetaCueDataItem;
  // declared for scripts alone: the program's meta marker has no ID of its own
  u.Interface<M>("IMetaCueDataItem", "ICueDataItem", "{737B157C-2818-4483-A7F3-4988AE20BBA3}")
      .Method("Function GetItem : ICueDataItem", ScriptApiGetObject(&M::GetItem, "ICueDataItem"))
      .Done();
}

// The number CreateClientStream returns is a plain cardinal to the script. The binding keeps no
// record of it and releases nothing by itself, so a script has to pass it to FreeClientStream.
void AddStreamData(TScriptApiUnit& u) {
  using D = IStreamData;
  // the program's stream data has no ID of its own (it would inherit the update object's): scripts cast to it by this one
  u.Interface<D>("IStreamData", "IUpdateObject", "{2B5C8E71-0D94-4F36-A1E7-6C3B9D0F4A82}")
      .Method("Function GetDescription : string", ScriptApiGet(&D::GetDescription))
      .Method("Function CreateClientStream : cardinal", ScriptApiGet(&D::CreateClientStream))
      .Method("Procedure FreeClientStream( iHandle : cardinal)", ScriptApiSet(&D::FreeClientStream))
      .Method("Function HasDynamicTitle : boolean", ScriptApiGet(&D::HasDynamicTitle))
      .Method("Function GetDynamicTitle : string", ScriptApiGet(&D::GetDynamicTitle))
      .Method("Function IsActive : boolean", ScriptApiGet(&D::IsActive))
      .Done();
}

// The order of the blocks counts, since a declaration may only name what is known by then: levels
// come before the sources that return them, a parent before its descendants, a plug-in before its
// list.
void AddAudioSourcesAndDSPChains(TScriptApiUnit& u) {
  // the program's level meters, sources and multi-sources have no IDs of their own: scripts cast to them by these
  u.Interface<ILevelInfo>("ILevelInfo", "IObservable", "{3ABA6FC0-0583-4DC7-AC50-D7441BB3DB57}")
      .Method("Procedure GetLevels( var oLevels : TLevelArray)",
              [](TScriptObject& s, TNativeCall& c) {
                // A fresh array is built and swapped in at the end, so the script's variable is
                // replaced as a whole, whatever length it had. Two levels, 0.5 and 0.25, give an
                // array of exactly two elements.
                Value levels;
                levels.k = script::VKind::Agg;
                // Created even when there are no levels, so the script then receives an empty
                // array and not a value without contents.
                auto elements = std::make_shared<script::AggObj>();
                for (double level : Self<ILevelInfo>(s)->GetLevels()) elements->v.push_back(Value::Float(level));
                levels.p = std::move(elements);
                c[0] = std::move(levels);
              })
      .Done();

  using A = IAudioSource;
  // Object arguments come in two kinds here. Attach and SetVolumeEnvelope accept nil and pass a
  // null pointer on, as they also do for an object of the wrong kind; ChangeDevice and SetCueData
  // raise EAccessViolation in both cases.
  u.Interface<A>("IAudioSource", "IUpdateObject", "{7D3A1C58-92E4-4B0F-8A6D-E15C0B49F372}")
      .Method("Procedure Attach( const iSink : IAudioSink)", [](TScriptObject& s, TNativeCall& c) { Self<A>(s)->Attach(Arg<IAudioSink>(c, 0)); })
      .Method("Procedure Detach", ScriptApiDo(&A::Detach))
      .Method("Function GetItem : IPlaylistItem", ScriptApiGetObject(&A::GetItem, "IPlaylistItem"))
      .Method("Function GetRegion : byte", ScriptApiGet(&A::GetRegion))
      .Method("Procedure SetRegion( iValue : byte)", ScriptApiSet(&A::SetRegion))
      .Method("Function GetCapabilities : TAudioSourceCapabilities", ScriptApiGet(&A::GetCapabilities))
      .Method("Function GetOptions : TAudioSourceOptions", ScriptApiGet(&A::GetOptions))
      .Method("Procedure SetOptions( iValue : TAudioSourceOptions)", ScriptApiSet(&A::SetOptions))
      .Method("Function GetAmplification : single", ScriptApiGet(&A::GetAmplification))
      .Method("Procedure SetAmplification( iValue : single)", ScriptApiSet(&A::SetAmplification))
      .Method("Function GetVolume : single", ScriptApiGet(&A::GetVolume))
      .Method("Procedure SetVolume( iValue : single)", ScriptApiSet(&A::SetVolume))
      .Method("Function GetPreroll : TTimeValue", ScriptApiGet(&A::GetPreroll))
      .Method("Procedure SetPreroll( iValue : TTimeValue)", ScriptApiSet(&A::SetPreroll))
      .Method("Function GetNextItemPreroll : TTimeValue", ScriptApiGet(&A::GetNextItemPreroll))
      .Method("Procedure SetNextItemPreroll( iValue : TTimeValue)", ScriptApiSet(&A::SetNextItemPreroll))
      .Method("Function GetIsPlaying : boolean", ScriptApiGet(&A::GetIsPlaying))
      .Method("Procedure Start", ScriptApiDo(&A::Start))
      .Method("Procedure Pause", ScriptApiDo(&A::Pause))
      .Method("Procedure Stop", ScriptApiDo(&A::Stop))
      .Method("Procedure FadeOut( iDuration : TTimeValue)", ScriptApiSet(&A::FadeOut))
      .Method("Procedure Reset", ScriptApiDo(&A::Reset))
      .Method("Procedure ChangeDevice( const iDevice : IPlaybackDevice)",
              [](TScriptObject& s, TNativeCall& c) { Self<A>(s)->ChangeDevice(RequiredArg<IPlaybackDevice>(c, 0)); })
      .Method("Procedure SetCueData( iValue : ICueData)",
              [](TScriptObject& s, TNativeCall& c) { Self<A>(s)->SetCueData(RequiredArg<ICueData>(c, 0)); })
      .Method("Function GetDuration : TTimeValue", ScriptApiGet(&A::GetDuration))
      .Method("Function GetPosition : TTimeValue", ScriptApiGet(&A::GetPosition))
      .Method("Procedure SetPosition( iValue : TTimeValue)", ScriptApiSet(&A::SetPosition))
      .Method("Function GetPitch : single", ScriptApiGet(&A::GetPitch))
      .Method("Procedure SetPitch( iValue : single)", ScriptApiSet(&A::SetPitch))
      .Method("Function GetTempo : single", ScriptApiGet(&A::GetTempo))
      .Method("Procedure SetTempo( iValue : single)", ScriptApiSet(&A::SetTempo))
      // nil takes the envelope away
      .Method("Procedure SetVolumeEnvelope( iValue : IEnvelope)",
              [](TScriptObject& s, TNativeCall& c) { Self<A>(s)->SetVolumeEnvelope(Arg<IEnvelope>(c, 0)); })
      .Method("Function GetLevelInfo : ILevelInfo", ScriptApiGetObject(&A::GetLevelInfo, "ILevelInfo"))
      .Method("Function GetDynamicTitle : string", ScriptApiGet(&A::GetDynamicTitle))
      .Method("Function IsCueable : boolean", ScriptApiGet(&A::IsCueable))
      .Method("Function IsGrowing : boolean", ScriptApiGet(&A::IsGrowing))
      .Method("Procedure CueModeOn( iPosition : TTimeValue)", ScriptApiSet(&A::CueModeOn))
      .Method("Procedure CueModeOff", ScriptApiDo(&A::CueModeOff))
      .Done();

  using M = IMultiAudioSource;
  // Both searches share one signature, so a single adapter serves them. The inner lambda copies
  // the member pointer, as it is called long after this function has returned.
  auto offset = [](TTimeValue (M::*iFind)(TTimeValue, TTimeValue)) {
    return [iFind](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float((Self<M>(s)->*iFind)(c.Float(0), c.Float(1))); };
  };
  // With IAudioSource as parent, a script can use every method declared above on a multi-source
  // too; only the handling of offsets and of the playlist is added.
  u.Interface<M>("IMultiAudioSource", "IAudioSource", "{5E0B7C29-4A16-4F83-9D5C-2B8E61A0F7D4}")
      .Method("Function FindPreviousOffset( iFrom, iBefore : TTimeValue) : TTimeValue", offset(&M::FindPreviousOffset))
      .Method("Function FindNextOffset( iFrom, iBefore : TTimeValue) : TTimeValue", offset(&M::FindNextOffset))
      .Method("Function GetItemOffset( iIndex : integer) : TTimeValue",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<M>(s)->GetItemOffset(static_cast<int>(c.Int(0)))); })
      .Method("Procedure SyncPlaylist( iPlaylist : IMultiPlaylist)",
              [](TScriptObject& s, TNativeCall& c) { Self<M>(s)->SyncPlaylist(RequiredArg<IMultiPlaylist>(c, 0)); })
      .Done();

  using P = IDSPPlugin;
  // Attach takes two arguments and is therefore bound by hand. The channel is narrowed to an
  // unsigned and the priority to a signed 32-bit number, so a negative priority such as -1 keeps
  // its sign.
  u.Interface<P>("IDSPPlugin", "IConfigObject", P::IID.ToString())
      .Method("Function GetCapabilities : TDSPPluginCapabilities", ScriptApiGet(&P::GetCapabilities))
      .Method("Procedure Attach( iChannel : cardinal; iPriority : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->Attach(static_cast<uint32_t>(c.Int(0)), static_cast<int32_t>(c.Int(1))); })
      .Method("Procedure Detach", ScriptApiDo(&P::Detach))
      .Method("Function GetLevelBefore : ILevelInfo", ScriptApiGetObject(&P::GetLevelBefore, "ILevelInfo"))
      .Method("Function GetLevelAfter : ILevelInfo", ScriptApiGetObject(&P::GetLevelAfter, "ILevelInfo"))
      .Done();
  using L = IDSPPluginList;
  // The list attaches with a channel alone, whereas a single plug-in also takes a priority.
  u.Interface<L>("IDSPPluginList", "IConfigObjectList", L::IID.ToString())
      .Method("Procedure Attach( iChannel : cardinal)", ScriptApiSet(&L::Attach))
      .Method("Procedure Detach", ScriptApiDo(&L::Detach))
      .Method("Function GetLevelBefore : ILevelInfo", ScriptApiGetObject(&L::GetLevelBefore, "ILevelInfo"))
      .Method("Function GetLevelAfter : ILevelInfo", ScriptApiGetObject(&L::GetLevelAfter, "ILevelInfo"))
      .Method("Function GetItem( iIndex : integer) : IDSPPlugin", ScriptApiListItem<L>("IDSPPlugin"))
      .Done();
  // It adds no methods, but it must be registered for its cast: that is how a script tells a
  // stream plug-in from another IDSPPlugin.
  u.Interface<IStreamDSPPlugin>("IStreamDSPPlugin", "IDSPPlugin", IStreamDSPPlugin::IID.ToString()).Done();
  using SL = IStreamDSPPluginList;
  // GetItem is declared again with the narrower result, so scripts need no cast. It is bound to
  // GetStreamItem, since the parent's GetItem yields plain plug-ins.
  u.Interface<SL>("IStreamDSPPluginList", "IDSPPluginList", SL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IStreamDSPPlugin", ScriptApiListItemOf<SL>(&SL::GetStreamItem, "IStreamDSPPlugin"))
      .Done();
}

}  // namespace skarvel

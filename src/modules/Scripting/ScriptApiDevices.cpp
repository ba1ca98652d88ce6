// What scripts see of the instance's device lists, the devices and the sinks
// they open, the recordings of an input into file data, the playback and
// record routings' own operations and the mixdown engine.
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/MixdownInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

namespace {

// A device a list finds by a text: the result, the device in the var parameter (nil when not found).
template <class L>
script::TNativeMethod ScriptApiTryFindDevice(bool (L::*iFind)(const std::string&, IAudioDevicePtr&)) {
  // The member pointer is copied into the lambda, which outlives this call: it is kept as the
  // method's body and run whenever a script calls.
  return [iFind](TScriptObject& s, TNativeCall& c) {
    // Starts out empty, so a search that finds nothing and leaves it alone gives the script nil.
    IAudioDevicePtr device;
    // The search has to run before the var parameter is written, since it is what fills the
    // device.
    const bool found = (Self<L>(s)->*iFind)(c.Text(0), device);
    // Index 1 is the var parameter, behind the text at index 0. It is written whether or not a
    // device was found, so the script's variable does not keep a device from an earlier call.
    c[1] = ScriptObjectValue(device, "IAudioDevice");
    c.Result = Value::Bool(found);
  };
}

// The counterpart of ScriptApiTryFindDevice for searches that answer the device itself. There is
// no flag here, so what a missing device leads to is decided by the list's own search.
template <class L>
script::TNativeMethod ScriptApiFindDevice(IAudioDevicePtr (L::*iFind)(const std::string&)) {
  // Whatever the search returns is wrapped as an IAudioDevice, even when the list holds playback
  // or record devices; a script casts to reach the narrower kind.
  return [iFind](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<L>(s)->*iFind)(c.Text(0)), "IAudioDevice"); };
}

// A list's no-audio device as the list's own kind of device.
template <class L>
script::TNativeMethod ScriptApiNoAudioDevice(const char* iType) {
  // The pointer to the type name is kept, not the text, so it must stay valid as long as the
  // method does; the callers pass string literals, which do. Nothing here ties the name to what
  // the list returns, so a caller has to keep the two matched.
  return [iType](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<L>(s)->GetNoAudioDevice(), iType); };
}

}  // namespace

// Goes from the general to the special: the common device list, the sink, then the playback side
// and the record side with its recorder. IAudioSink comes before the playback device whose Open
// returns it, and IFileDataRecorder before the record device that hands it out.
void AddDeviceListsAndSinks(TScriptApiUnit& u, script::TScriptImports& i) {
  // Lookup names this record as its result, so the type is declared before the interface.
  // ScriptApiLookupValue builds the value for it, so a change to the fields concerns both places.
  ScriptApiTypeOnce(i, "TAudioDeviceLookupResult", "record Found : boolean; Fuzzy : boolean; Device : string; DeviceCaption : string; end");
  using L = IAudioDeviceList;
  // Kept in a variable because the record device list at the end of this function declares the
  // same method again. It works through the common list interface, which suits both.
  const auto indexOfID = [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<L>(s)->IndexOfID(c.Text(0))); };
  // Equals reads its list with Arg, so a nil from the script reaches the native comparison as an
  // empty pointer and is not refused here.
  u.Interface<L>("IAudioDeviceList", "IBaseList", L::IID.ToString())
      .Method("Function IndexOfID( iID : string) : integer", indexOfID)
      .Method("Function TryFindByID( iID : string; var oDevice : IAudioDevice) : boolean", ScriptApiTryFindDevice(&L::TryFindByID))
      .Method("Function TryFindByDisplayName( iDisplayName : string; var oDevice : IAudioDevice) : boolean",
              ScriptApiTryFindDevice(&L::TryFindByDisplayName))
      .Method("Function FindByID( iID : string) : IAudioDevice", ScriptApiFindDevice(&L::FindByID))
      .Method("Function FindByDisplayName( iDisplayName : string) : IAudioDevice", ScriptApiFindDevice(&L::FindByDisplayName))
      .Method("Function Lookup( iID : string) : TAudioDeviceLookupResult",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptApiLookupValue(Self<L>(s)->Lookup(c.Text(0))); })
      .Method("Function GetAudioDevice( iIndex : integer) : IAudioDevice", ScriptApiListItemOf<L>(&L::GetAudioDevice, "IAudioDevice"))
      .Method("Function Equals( iValue : IAudioDeviceList) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<L>(s)->Equals(Arg<L>(c, 0))); })
      .Method("Procedure DeleteByDeviceClass( iClass : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<L>(s)->DeleteByDeviceClass(c.Text(0)); })
      .Method("Function GetDefaultDevice : IAudioDevice", ScriptApiGetObject(&L::GetDefaultDevice, "IAudioDevice"))
      .Method("Function GetNoAudioDevice : IAudioDevice", ScriptApiNoAudioDevice<L>("IAudioDevice"))
      .Method("Function GetHistory : IStrings", ScriptApiGetObject(&L::GetHistory, "IStrings"))
      .Method("Procedure SaveHistory", ScriptApiDo(&L::SaveHistory))
      .Done();

  // the program's sink has no ID of its own (it would inherit the update object's): scripts cast to it by this one
  using S = IAudioSink;
  // IncActiveSourceCount and DecActiveSourceCount go through ScriptApiSet although they set no
  // property: the helper fits a procedure with a single argument.
  u.Interface<S>("IAudioSink", "IObservable", ScriptApiKindGUID<S, IUpdateObject>("{9503B450-946D-4D1A-82FE-21CFEA51A84A}"))
      .Method("Function GetChannelCount : integer", ScriptApiGet(&S::GetChannelCount))
      .Method("Function GetSamplerate : integer", ScriptApiGet(&S::GetSamplerate))
      .Method("Function GetRegionCount : integer", ScriptApiGet(&S::GetRegionCount))
      .Method("Function GetChannelsPerRegion : integer", ScriptApiGet(&S::GetChannelsPerRegion))
      .Method("Function GetHandle : cardinal", ScriptApiGet(&S::GetHandle))
      .Method("Function IsMuted : boolean", ScriptApiGet(&S::IsMuted))
      .Method("Procedure IncActiveSourceCount( const iIncrement : integer)", ScriptApiSet(&S::IncActiveSourceCount))
      .Method("Procedure DecActiveSourceCount( const iIncrement : integer)", ScriptApiSet(&S::DecActiveSourceCount))
      .Done();

  using P = IPlaybackDevice;
  // The locker is handed out as a bare IUnknown, so a script can hold on to it but finds no
  // operations on it.
  u.Interface<P>("IPlaybackDevice", "IAudioDevice", P::IID.ToString())
      .Method("Function GetCapabilities : TPlaybackDeviceCapabilities", ScriptApiGet(&P::GetCapabilities))
      .Method("Function GetChannelCount : integer", ScriptApiGet(&P::GetChannelCount))
      .Method("Function GetRegionCount : integer", ScriptApiGet(&P::GetRegionCount))
      .Method("Function GetLocker : IUnknown", ScriptApiGetObject(&P::GetLocker, "IUnknown"))
      .Method("Function Open : IAudioSink", ScriptApiGetObject(&P::Open, "IAudioSink"))
      .Method("Function IsMuted : boolean", ScriptApiGet(&P::IsMuted))
      .Done();
  using PL = IPlaybackDeviceList;
  // GetNoAudioDevice is declared again with the narrower result type, so that a script holding a
  // playback list gets a device it can open without a cast. The searches stay with the parent and
  // answer an IAudioDevice.
  u.Interface<PL>("IPlaybackDeviceList", "IAudioDeviceList", PL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IPlaybackDevice", ScriptApiListItem<PL>("IPlaybackDevice"))
      .Method("Function GetNoAudioDevice : IPlaybackDevice", ScriptApiNoAudioDevice<PL>("IPlaybackDevice"))
      .Done();

  using F = IFileDataRecorder;
  // Scripts can read a recording's format and progress here but not steer it. The byte count is an
  // int64 because a 32-bit integer ends at 2147483647: 16-bit stereo at 48000 Hz makes 192000
  // bytes a second and would pass that after a little over three hours.
  u.Interface<F>("IFileDataRecorder", "", F::IID.ToString())
      .Method("Function GetSamplerate : integer", ScriptApiGet(&F::GetSamplerate))
      .Method("Function GetChannelCount : integer", ScriptApiGet(&F::GetChannelCount))
      .Method("Function GetSampleFormat : TSampleFormat", ScriptApiGet(&F::GetSampleFormat))
      .Method("Function GetBytesWritten : int64", ScriptApiGet(&F::GetBytesWritten))
      .Method("Function GetDuration : TTimeValue", ScriptApiGet(&F::GetDuration))
      .Done();
  using R = IRecordDevice;
  // Acquire and Release are passed straight to the device. Nothing here releases on the script's
  // behalf, so a script that acquires a device has to release it too.
  u.Interface<R>("IRecordDevice", "IAudioDevice", R::IID.ToString())
      .Method("Procedure Acquire", ScriptApiDo(&R::Acquire))
      .Method("Procedure Release", ScriptApiDo(&R::Release))
      .Method("Function GetSamplerate : integer", ScriptApiGet(&R::GetSamplerate))
      .Method("Function GetChannelCount : integer", ScriptApiGet(&R::GetChannelCount))
      .Method("Function GetSampleFormat : TSampleFormat", ScriptApiGet(&R::GetSampleFormat))
      .Method("Function GetLevelInfo : ILevelInfo", ScriptApiGetObject(&R::GetLevelInfo, "ILevelInfo"))
      .Method("Function RecordToFileData( iFileData : IWritableFileData) : IFileDataRecorder",
              [](TScriptObject& s, TNativeCall& c) {
                // The target is read with RequiredArg, as there is no recording without file data
                // to write to. The recorder that comes back is the script's way to follow the
                // recording.
                c.Result = ScriptObjectValue(Self<R>(s)->RecordToFileData(RequiredArg<IWritableFileData>(c, 0)), "IFileDataRecorder");
              })
      .Done();
  using RL = IRecordDeviceList;
  // Unlike the playback list, this one does not narrow GetNoAudioDevice, so the parent's version
  // applies and answers an IAudioDevice.
  u.Interface<RL>("IRecordDeviceList", "IAudioDeviceList", RL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IRecordDevice", ScriptApiListItem<RL>("IRecordDevice"))
      .Method("Function IndexOfID( iID : string) : integer", indexOfID)
      .Done();
}

// Declares the playback and the record routing as near mirror images and then the mixdown engine.
// The routings differ in AddNode's parameters and in that playback alone can answer several
// devices for one node, so a change to one side cannot simply be copied to the other.
void AddRoutingKindsAndMixdown(TScriptApiUnit& u, script::TScriptImports& i) {
  // GetPlaybackDevices names this array as its result, so the type comes first.
  ScriptApiTypeOnce(i, "TPlaybackDeviceArray", "array of IPlaybackDevice");
  using P = IPlaybackAudioRouting;
  u.Interface<P>("IPlaybackAudioRouting", "IAudioRouting", P::IID.ToString())
      .Method("Procedure AddNode( iNodeID, iDefaultNodeID, iDefaultDeviceID, iReadablePath : string; iPriority : integer; "
              "iClass : TPlaybackRoutingNodeClass; iBlockClasses : TStringArray)",
              [](TScriptObject& s, TNativeCall& c) {
                // The signature's first group declares four strings in one go, so they take
                // indexes 0 to 3, the priority 4, the node class 5 and the blocked classes 6. The
                // class arrives as an ordinal, so the script's enumeration must list its values in
                // the native order.
                Self<P>(s)->AddNode(c.Text(0), c.Text(1), c.Text(2), c.Text(3), static_cast<int>(c.Int(4)),
                                    static_cast<TPlaybackRoutingNodeClass>(c.Int(5)), ScriptApiStringArray(c[6]));
              })
      .Method("Function GetPlaybackDevice( iNodeID : string) : IPlaybackDevice",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetPlaybackDevice(c.Text(0)), "IPlaybackDevice"); })
      .Method("Function GetPlaybackDevices( const iNodeID : string) : TPlaybackDeviceArray",
              [](TScriptObject& s, TNativeCall& c) {
                // Collects script values and not native pointers, because a script array is built
                // from values.
                std::vector<Value> devices;
                // Devices are wrapped one by one in the routing's order, so a script can use an
                // element as an IPlaybackDevice at once. A node without devices gives an empty
                // array.
                for (const auto& device : Self<P>(s)->GetPlaybackDevices(c.Text(0))) devices.push_back(ScriptObjectValue(device, "IPlaybackDevice"));
                c.Result = ScriptApiArray(std::move(devices));
              })
      .Done();
  using R = IRecordAudioRouting;
  // A record node leads to one device; there is no array form as there is for playback.
  u.Interface<R>("IRecordAudioRouting", "IAudioRouting", R::IID.ToString())
      .Method("Function GetRecordDevice( iNodeID : string) : IRecordDevice",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<R>(s)->GetRecordDevice(c.Text(0)), "IRecordDevice"); })
      .Method("Procedure AddNode( iNodeID, iDefaultNodeID, iDefaultDeviceID, iReadablePath : string; iPriority : integer; "
              "iBlockClasses : TStringArray)",
              [](TScriptObject& s, TNativeCall& c) {
                // Without a node class the blocked classes move up to index 5, where the playback
                // routing has its class.
                Self<R>(s)->AddNode(c.Text(0), c.Text(1), c.Text(2), c.Text(3), static_cast<int>(c.Int(4)), ScriptApiStringArray(c[5]));
              })
      .Done();

  using M = IMixdownEngine;
  // StartMixdown takes no arguments, so the items, the target file and the encoder have to be
  // given through PrepareMixdown beforehand. The file name passes through ScriptApiPath, while the
  // encoder is plain text.
  u.Interface<M>("IMixdownEngine", "IUpdateObject", M::IID.ToString())
      .Method("Procedure PrepareMixdown( iItems : IMultiPlaylist; iFilename, iEncoder : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<M>(s)->PrepareMixdown(RequiredArg<IMultiPlaylist>(c, 0), ScriptApiPath(c, 1), c.Text(2)); })
      .Method("Procedure StartMixdown", ScriptApiDo(&M::StartMixdown))
      .Method("Function GetPosition : TTimeValue", ScriptApiGet(&M::GetPosition))
      .Done();
  // Declared without methods: scripts get the name and the ID, enough to ask an object for this
  // interface.
  u.Interface<IMixdownEngine2>("IMixdownEngine2", "", IMixdownEngine2::IID.ToString()).Done();
}

}  // namespace skarvel

/*
 * Makes the audio engine usable from scripts through two import units, one with interfaces and one
 * with types and constants, which are registered during static initialization. A script call
 * passes through the wrapper built by BassScriptMethod, which finds the wanted interface on the
 * object and then runs a small body that converts arguments and result. Members without a
 * counterpart on this platform are declared as gaps with a reason text. The types unit builds on
 * names the interfaces unit declares, so the interfaces unit is registered first.
 */
#include "modules/BassAudio/BassAudioScriptPlugin.h"

#include "modules/BassAudio/BassAudioModule.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/BassTypes.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/FileEncoder.h"
#include "modules/BassAudio/FileEncoderHandler.h"
#include "modules/BassAudio/HTTPStreamData.h"
#include "modules/BassAudio/PeakAnalyzer.h"
#include "modules/BassAudio/Pulse/PulseBackend.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "platform/script/Script.h"
#include "platform/script/ScriptSets.h"
#include "platform/script/ScriptVariants.h"

#include <map>
#include <type_traits>
#include <variant>

namespace skarvel {

namespace {

using script::TNativeCall;
using script::Value;

// The object a method runs on; an engine error reaches the script as EBassAudio.
template <class I, class F>
IScriptImportUnit::TMethod BassScriptMethod(F iBody) {
  // The body moves into the returned function and lives as long as that does. A null object, or
  // one without interface I, raises EIntfCastError before the body runs; otherwise self keeps the
  // object alive until the call ends.
  return [body = std::move(iBody)](const IInterfacePtr& iSelf, TNativeCall& c) {
    auto self = std::dynamic_pointer_cast<I>(iSelf);
    if (!self) throw script::EScriptException("EIntfCastError", "Interface not supported");
    try {
      body(*self, c);
    } catch (const EBassAudio& e) {
      // Only EBassAudio is translated here. Other exceptions, such as the ERangeError for a bad
      // device index, leave the wrapper unchanged.
      throw script::EScriptException("EBassAudio", e.what());
    }
  };
}

// Builds the test that tells whether an object offers interface I. It is a plain dynamic cast, so
// a null object answers false.
template <class I>
std::function<bool(const IInterfacePtr&)> BassScriptHas() {
  return [](const IInterfacePtr& o) { return std::dynamic_pointer_cast<I>(o) != nullptr; };
}

// Copies a script's array into a block of fixed size. A short array leaves the rest at zero, a
// long one is cut, and a value without data gives zeros throughout: three elements fill 0 to 2 and
// the others stay 0.
TPeakData BassScriptPeakData(const Value& iValue) {
  TPeakData data{};
  if (iValue.p)
    for (size_t i = 0; i < data.size() && i < iValue.Agg().v.size(); ++i) data[i] = static_cast<float>(iValue.Agg().v[i].d);
  return data;
}

// SetParameter and SetAllParameters both hand this text to the conversion of a script value.
constexpr const char* BassScriptParameterRefusal = "A plug-in parameter takes a number, a boolean or text";

// The sound server's devices by index, as the native device manager of the
// engine offers them to scripts: the entries of the PulseAudio back-end in
// the instance's playback and record lists, in list order. A device a script
// opened stays open until the script frees it or lets go of the manager.
class TBassScriptNativeAudioManager final : public virtual IInterface {
public:
  // Only a reference to the instance is kept, so the instance has to outlive the manager.
  explicit TBassScriptNativeAudioManager(IInstanceData& iInstance) : fInstance(iInstance) {}
  // Open inputs need an explicit Release to balance their Acquire. Outputs need nothing here:
  // their lockers go when the map is destroyed.
  ~TBassScriptNativeAudioManager() override {
    for (auto& [index, device] : fOpenInputs) device->Release();
  }
  // Opens an output by holding its locker in fOpenOutputs. A second call for the same index
  // changes nothing, so a single FreePlaybackDevice closes the device however often it was opened.
  void InitPlaybackDevice(int iIndex) {
    auto device = std::dynamic_pointer_cast<IPlaybackDevice>(Device(fInstance.GetPlaybackDevices(), iIndex));
    if (!fOpenOutputs.count(iIndex)) fOpenOutputs[iIndex] = device->GetLocker();
  }
  void FreePlaybackDevice(int iIndex) {
    // Called just for its index check: an invalid index raises ERangeError, where the erase alone
    // would pass over it silently. Freeing a valid device that is not open does nothing.
    Device(fInstance.GetPlaybackDevices(), iIndex);
    fOpenOutputs.erase(iIndex);
  }
  void InitRecordDevice(int iIndex) {
    auto device = std::dynamic_pointer_cast<IRecordDevice>(Device(fInstance.GetRecordDevices(), iIndex));
    // Leaving before Acquire keeps it at one Acquire for each entry of fOpenInputs.
    // FreeRecordDevice and the destructor rely on that, as they release each entry once.
    if (fOpenInputs.count(iIndex)) return;
    // Acquire comes before the entry is made: if it raises, there is no entry and so no Release
    // without an Acquire.
    device->Acquire();
    fOpenInputs[iIndex] = device;
  }
  void FreeRecordDevice(int iIndex) {
    Device(fInstance.GetRecordDevices(), iIndex);
    auto it = fOpenInputs.find(iIndex);
    if (it == fOpenInputs.end()) return;
    // Released while the map entry still holds the device; erasing first would leave the iterator
    // invalid.
    it->second->Release();
    fOpenInputs.erase(it);
  }
  // Works for any PulseAudio input in the list, whether or not this manager has opened it.
  ILevelInfoPtr GetRecordLevelInfo(int iIndex) {
    return std::dynamic_pointer_cast<IRecordDevice>(Device(fInstance.GetRecordDevices(), iIndex))->GetLevelInfo();
  }

private:
  // Finds the device with the given position among the PulseAudio entries alone. In a list of
  // ALSA, PULSE a, NOAUDIO, PULSE b, index 1 gives b: the counter moves only on a class match,
  // since && skips the increment for other classes. A null list, a negative index and one past the
  // last entry all end in ERangeError.
  static IAudioDevicePtr Device(const IAudioDeviceListPtr& iList, int iIndex) {
    int index = 0;
    for (int i = 0; iList && i < iList->GetCount(); ++i)
      if (auto device = iList->GetAudioDevice(i); device->GetDeviceClass() == DEVICE_CLASS_PULSE && index++ == iIndex) return device;
    throw ERangeError("Invalid device index " + std::to_string(iIndex));
  }
  IInstanceData& fInstance;
  // Lockers by script index. Holding one is what keeps the output open, so erasing the entry is
  // enough to let go of it.
  std::map<int, IInterfacePtr> fOpenOutputs;
  // Acquired inputs by script index, each with exactly one Acquire outstanding.
  std::map<int, IRecordDevicePtr> fOpenInputs;
};

// The reason given for the members of the WASAPI and ASIO managers and for the two module
// functions that would return them.
const char* const kBassNoManagerReason =
    "a device API of another platform with no counterpart here: the PulseAudio devices are reached by index through "
    "GetNativeAudioManager";

// Declares first the foreign interfaces, then the shared types, then the engine's own interfaces,
// so that a declaration finds the names it uses. Methods belong to the interface opened last, up
// to its Done. The declaration text and the body have to agree by hand: c[0] or c.Int(0) is the
// first parameter in the text, and the result has to be of the declared type.
void DeclareBassInterfaces(IScriptImportUnit& u) {
  // The two converters, one from an engine object to a script value of a named interface and one
  // back. The bodies capture them by value because they run long after this function has returned.
  const auto value = u.ObjectValue();
  const auto of = u.ObjectOf();
  // the parents and the shared types, declared by the core's units when they come first
  u.Forward("IAudioSink", "{9503B450-946D-4D1A-82FE-21CFEA51A84A}");
  u.Forward("ILevelInfo", "{3ABA6FC0-0583-4DC7-AC50-D7441BB3DB57}");
  u.Forward("IStrings", IStrings::IID.ToString());
  u.Forward("IPlaylistItem", IPlaylistItem::IID.ToString());
  u.Forward("IPlaybackDevice", "{0B6F4D21-7E38-4A95-A2C1-5D8E93B70F14}");
  u.Forward("IStreamDSPPluginList", "{AC738AB6-9163-4BAA-80B9-E9D30E13CDFA}");
  u.Forward("IFileEncoderSettings", "{6C1E0B52-7F3A-4D9E-8B21-5A9D3E47C0F1}");
  u.Forward("IStreamData", "{2B5C8E71-0D94-4F36-A1E7-6C3B9D0F4A82}");
  u.Forward("IModule", "{41A1FA3D-E334-484B-BD7D-CFDCE75AE31D}");
  u.Forward("IDSPPlugin", "{61AE549A-D376-492C-9358-EB4915457E1A}");
  u.Forward("IFileEncoder", "{B43D7A10-9E2C-4F58-86A1-3C0E7D95F2B6}");
  u.Forward("IRecordDevice", "{E4C2918A-36B5-47D0-9F7E-1A0B5C6D2E83}");
  u.Forward("IAudioSource", "{7D3A1C58-92E4-4B0F-8A6D-E15C0B49F372}");
  u.Forward("IUpdateObject", IUpdateObject::IID.ToString());
  // TypeOnce is for names that another unit may declare as well, so the units can come in either
  // order as far as these types go.
  u.TypeOnce("TTimeValue", "Double");
  u.TypeOnce("HSTREAM", "cardinal");
  // an address a script can only pass on, never follow
  u.TypeOnce("Pointer", "NativeUInt");
  u.TypeOnce("TPeakData", "array[0..4095] of single");
  u.TypeOnce("TSingleArray", "array of single");
  u.TypeOnce("TLevelArray", "array of single");
  u.TypeOnce("TDSPParameterValues", "array of Variant");
  // The order matters: GetParameterList passes ParamType as a plain number, so ptLinear has to be
  // 0 and ptBool 4 on both sides.
  u.TypeOnce("TDSPParameterType", "( ptLinear, ptDB, ptDBAsLinear, ptLUFS, ptBool )");
  // GetParameterList fills this record by position, not by name. A field added or moved here needs
  // the same change there.
  u.TypeOnce("TDSPParameter",
             "record Name : string; Description : string; ParamType : TDSPParameterType; MinValue : Variant; MaxValue : Variant; "
             "DefaultValue : Variant; end");
  u.TypeOnce("TDSPParameterList", "array of TDSPParameter");
  // TBassOptions is a type of the other unit that this one's declarations name
  u.TypeOnce("TBassOption", "( boPitching, boStreamPrescan, boCacheRemoteFiles, boAsyncFileReading )");
  u.TypeOnce("TBassOptions", "set of TBassOption");

  u.Interface("IAudioSinkProvider", "", "{66A201E1-2A8D-445C-94B9-E4B40FD4C759}", BassScriptHas<IAudioSinkProvider>());
  u.Method("Function Open : IAudioSink", BassScriptMethod<IAudioSinkProvider>([value](IAudioSinkProvider& o, TNativeCall& c) {
    c.Result = value(o.Open(), "IAudioSink");
  }));
  u.Method("Function IsMuted : boolean", BassScriptMethod<IAudioSinkProvider>([](IAudioSinkProvider& o, TNativeCall& c) {
    c.Result = Value::Bool(o.IsMuted());
  }));
  u.Done();

  u.Interface("IPlaybackDeviceAccess", "", "{0B0E6073-2E0A-411F-8DD9-7FBBA5003527}", BassScriptHas<IPlaybackDeviceAccess>());
  // Goes straight to the device. Nothing here remembers the call, so the script itself has to pair
  // it with ReleasePlaybackDevice.
  u.Method("Function AcquirePlaybackDevice : cardinal",
           BassScriptMethod<IPlaybackDeviceAccess>([](IPlaybackDeviceAccess& o, TNativeCall& c) {
             c.Result = Value::Int(o.AcquirePlaybackDevice());
           }));
  u.Method("Procedure ReleasePlaybackDevice",
           BassScriptMethod<IPlaybackDeviceAccess>([](IPlaybackDeviceAccess& o, TNativeCall&) { o.ReleasePlaybackDevice(); }));
  u.Done();

  u.Interface("IRecordDeviceAccess", "", "{3F244115-64C6-44E4-83EE-B5A7E09FBBE5}", BassScriptHas<IRecordDeviceAccess>());
  // As with playback, the script has to balance each acquire with its own release.
  u.Method("Function AcquireRecordDevice : cardinal", BassScriptMethod<IRecordDeviceAccess>([](IRecordDeviceAccess& o, TNativeCall& c) {
             c.Result = Value::Int(o.AcquireRecordDevice());
           }));
  u.Method("Procedure ReleaseRecordDevice",
           BassScriptMethod<IRecordDeviceAccess>([](IRecordDeviceAccess& o, TNativeCall&) { o.ReleaseRecordDevice(); }));
  u.Done();

  // Adds no members to its parent; it is declared so that GetDefaultFileEncoderSettings below has
  // a result type and a script can test for it.
  u.Interface("IBassFileEncoderSettings", "IFileEncoderSettings", "{F064CF5D-6F24-4112-BFC9-4CE7ECEEEDCB}",
              BassScriptHas<IBassFileEncoderSettings>());
  u.Done();

  u.Interface("IBassHTTPStreamData", "IStreamData", "{523BE8AA-7C0D-43D9-88BA-1E64B345F2B4}", BassScriptHas<IBassHTTPStreamData>());
  u.Method("Function GetURL : string", BassScriptMethod<IBassHTTPStreamData>([](IBassHTTPStreamData& o, TNativeCall& c) {
    c.Result = Value::Str8(o.GetURL());
  }));
  u.Done();

  // The test answers false for every object, as no engine class stands behind this name. The name
  // is still needed as the result type of GetWASAPIManager.
  u.Interface("IBassWASAPIManager", "IUpdateObject", "{8A4F1A62-B8F9-43FA-80F0-4630907A8B77}", [](const IInterfacePtr&) { return false; });
  u.Gap("Function GetLevelInfo( iDeviceIndex : integer) : ILevelInfo", kBassNoManagerReason);
  u.Done();

  using N = TBassScriptNativeAudioManager;
  // The test and the methods cast to the concrete class above instead of an engine interface,
  // which works because that class derives from IInterface itself.
  u.Interface("IBassNativeAudioManager", "IUpdateObject", "{61167304-9E28-4114-8E2A-CBE23DDAD083}", BassScriptHas<N>());
  u.Method("Procedure InitPlaybackDevice( iIndex : integer)",
           BassScriptMethod<N>([](N& o, TNativeCall& c) { o.InitPlaybackDevice(static_cast<int>(c.Int(0))); }));
  u.Method("Procedure FreePlaybackDevice( iIndex : integer)",
           BassScriptMethod<N>([](N& o, TNativeCall& c) { o.FreePlaybackDevice(static_cast<int>(c.Int(0))); }));
  u.Gap("Function GetPlaybackLevelInfo( iIndex : integer) : ILevelInfo",
        "a sound server's output keeps no level meter of its own here: each sink meters what it plays");
  u.Method("Procedure InitRecordDevice( iIndex : integer)",
           BassScriptMethod<N>([](N& o, TNativeCall& c) { o.InitRecordDevice(static_cast<int>(c.Int(0))); }));
  u.Method("Procedure FreeRecordDevice( iIndex : integer)",
           BassScriptMethod<N>([](N& o, TNativeCall& c) { o.FreeRecordDevice(static_cast<int>(c.Int(0))); }));
  u.Method("Function GetRecordLevelInfo( iIndex : integer) : ILevelInfo", BassScriptMethod<N>([value](N& o, TNativeCall& c) {
             c.Result = value(o.GetRecordLevelInfo(static_cast<int>(c.Int(0))), "ILevelInfo");
           }));
  u.Done();

  // No object passes as this interface either; GetASIOManager below names it as its result.
  u.Interface("IBassASIOManager", "IUpdateObject", "{790AC8E7-A7CD-4CD6-A475-C91EDBD169BD}", [](const IInterfacePtr&) { return false; });
  for (const char* decl : {"Function IsDeviceEnabled( iIndex : integer) : boolean", "Procedure InitDevice( iIndex : integer)",
                           "Procedure FreeDevice( iIndex : integer)", "Function GetPlaybackLevelInfo( iIndex : integer) : ILevelInfo",
                           "Function GetRecordLevelInfo( iIndex : integer) : ILevelInfo"})
    u.Gap(decl, kBassNoManagerReason);
  u.Done();

  using M = IBassAudioModule;
  u.Interface("IBassAudioModule", "IModule", "{C288F77F-5697-49BA-8144-E156E999FCC3}", BassScriptHas<M>());
  u.Method("Function GetOptions : TBassOptions",
           BassScriptMethod<M>([](M& o, TNativeCall& c) { c.Result = script::SetValue(o.GetOptions()); }));
  // The set replaces the options as a whole: passing [boPitching] also switches off the other
  // three. GetCreateFlags reads the options on each call, so the flags it returns afterwards
  // follow the new set.
  u.Method("Procedure SetOptions( iValue : TBassOptions)",
           BassScriptMethod<M>([](M& o, TNativeCall& c) { o.SetOptions(script::SetArg<TBassOption>(c[0])); }));
  u.Method("Function GetDefaultRecordingPrebufferLength : integer",
           BassScriptMethod<M>([](M& o, TNativeCall& c) { c.Result = Value::Int(o.GetDefaultRecordingPrebufferLength()); }));
  u.Method("Procedure SetDefaultRecordingPrebufferLength( iValue : integer)",
           BassScriptMethod<M>([](M& o, TNativeCall& c) { o.SetDefaultRecordingPrebufferLength(static_cast<int>(c.Int(0))); }));
  u.Method("Function GetSilenceDetectionThreshold : integer",
           BassScriptMethod<M>([](M& o, TNativeCall& c) { c.Result = Value::Int(o.GetSilenceDetectionThreshold()); }));
  u.Method("Procedure SetSilenceDetectionThreshold( iValue : integer)",
           BassScriptMethod<M>([](M& o, TNativeCall& c) { o.SetSilenceDetectionThreshold(static_cast<int>(c.Int(0))); }));
  u.Method("Function GetPlugins : IStrings",
           BassScriptMethod<M>([value](M& o, TNativeCall& c) { c.Result = value(o.GetPlugins(), "IStrings"); }));
  u.Method("Function GetNoAudioSinkProvider : IAudioSinkProvider", BassScriptMethod<M>([value](M& o, TNativeCall& c) {
             c.Result = value(o.GetNoAudioSinkProvider(), "IAudioSinkProvider");
           }));
  // Not a plain getter: the module opens a sink through its provider on each call.
  u.Method("Function GetNoAudioMixer : IAudioSink",
           BassScriptMethod<M>([value](M& o, TNativeCall& c) { c.Result = value(o.GetNoAudioMixer(), "IAudioSink"); }));
  u.Method("Function GetNoPlaybackDevice : IPlaybackDevice", BassScriptMethod<M>([value](M& o, TNativeCall& c) {
             c.Result = value(o.GetNoPlaybackDevice(), "IPlaybackDevice");
           }));
  u.Gap("Function GetWASAPIManager : IBassWASAPIManager", kBassNoManagerReason);
  u.Method("Function GetNativeAudioManager : IBassNativeAudioManager", BassScriptMethod<M>([value](M& o, TNativeCall& c) {
             // The native manager needs the instance, which IBassAudioModule does not offer, so
             // the cast goes across to the TInstanceObject base of the implementing class. An
             // implementation without that base raises EIntfCastError.
             auto* module = dynamic_cast<TInstanceObject*>(&o);
             if (!module) throw script::EScriptException("EIntfCastError", "Interface not supported");
             // Each call makes a new manager with empty maps. What one manager opened is not known
             // to another, and a script has to keep the manager for as long as it needs the
             // devices opened through it.
             c.Result = value(std::make_shared<TBassScriptNativeAudioManager>(module->Instance()), "IBassNativeAudioManager");
           }));
  u.Gap("Function GetASIOManager : IBassASIOManager", kBassNoManagerReason);
  // An object that is no playlist item becomes null in the cast, and GetCreateFlags then answers
  // from the module's options alone.
  u.Method("Function GetCreateFlags( iItem : IPlaylistItem) : cardinal", BassScriptMethod<M>([of](M& o, TNativeCall& c) {
             c.Result = Value::Int(o.GetCreateFlags(std::dynamic_pointer_cast<IPlaylistItem>(of(c[0]))));
           }));
  // Hands out the module's own settings object, the same one the file transcoder was registered
  // with, and not a copy made for the script.
  u.Method("Function GetDefaultFileEncoderSettings : IBassFileEncoderSettings",
           BassScriptMethod<M>([value](M& o, TNativeCall& c) {
             c.Result = value(o.GetDefaultFileEncoderSettings(), "IBassFileEncoderSettings");
           }));
  u.Done();

  // parameter values travel as the script's variants: numbers, booleans and text
  using P = IParameterizedDSPPlugin;
  u.Interface("IParameterizedDSPPlugin", "IDSPPlugin", "{60AB62B7-CB5C-4C3C-92B7-F5DA2F5C4EB4}", BassScriptHas<P>());
  u.Method("Function GetParameterList : TDSPParameterList", BassScriptMethod<P>([](P& o, TNativeCall& c) {
             // Builds the script's dynamic array by hand: one aggregate for the list, with one
             // aggregate inside for each parameter.
             auto list = std::make_shared<script::AggObj>();
             for (const auto& parameter : o.GetParameterList()) {
               auto fields = std::make_shared<script::AggObj>();
               // The order is that of the fields in TDSPParameter. The limits and the default go
               // through the variant conversion because their type depends on the parameter.
               fields->v = {Value::Str8(parameter.Name), Value::Str8(parameter.Description), Value::Int(parameter.ParamType),
                            script::VariantToScript(parameter.MinValue), script::VariantToScript(parameter.MaxValue),
                            script::VariantToScript(parameter.DefaultValue)};
               // A record value is the kind Agg together with a pointer to its fields; both have
               // to be set.
               Value record;
               record.k = script::VKind::Agg;
               record.p = std::move(fields);
               list->v.push_back(std::move(record));
             }
             // Set even for a plug-in without parameters, so the script then gets an array of
             // length 0 and not an unset value.
             c.Result.k = script::VKind::Agg;
             c.Result.p = std::move(list);
           }));
  // The index reaches the plug-in as the script gave it; no range is checked on the way.
  u.Method("Function GetParameter( iIndex : integer) : Variant", BassScriptMethod<P>([](P& o, TNativeCall& c) {
             c.Result = script::VariantToScript(o.GetParameter(static_cast<int>(c.Int(0))));
           }));
  // The value is converted before SetParameter is entered, so a conversion that raises leaves the
  // plug-in as it was.
  u.Method("Procedure SetParameter( iIndex : integer; iValue : Variant)", BassScriptMethod<P>([](P& o, TNativeCall& c) {
             o.SetParameter(static_cast<int>(c.Int(0)), script::ScriptToVariant(c[1], BassScriptParameterRefusal));
           }));
  // Values come in the plug-in's own order, without names, so the array can be changed in places
  // and given back to SetAllParameters.
  u.Method("Function GetAllParameters : TDSPParameterValues", BassScriptMethod<P>([](P& o, TNativeCall& c) {
             auto values = std::make_shared<script::AggObj>();
             for (const auto& v : o.GetAllParameters()) values->v.push_back(script::VariantToScript(v));
             c.Result.k = script::VKind::Agg;
             c.Result.p = std::move(values);
           }));
  u.Method("Procedure SetAllParameters( iValue : TDSPParameterValues)", BassScriptMethod<P>([](P& o, TNativeCall& c) {
             // All values are collected before the plug-in sees one: if the third of five fails to
             // convert, none has been set. An array without data counts as empty, and
             // SetAllParameters is still called with no values.
             TDSPParameterValues values;
             if (c[0].p)
               for (const auto& v : c[0].Agg().v) values.push_back(script::ScriptToVariant(v, BassScriptParameterRefusal));
             o.SetAllParameters(values);
           }));
  u.Done();

  u.Interface("IBassFileEncoder", "IFileEncoder", "{F4754E7D-48CE-4ACA-A1C2-D6C0456FCBCD}", BassScriptHas<IBassFileEncoder>());
  u.Gap("Function SetupEncoder( iSettings : IFileEncoderSettings; iStream : cardinal; var Filename : string; iLimit : TTimeValue; "
        "iPaused : boolean; iEncodeProc : pointer; iUser : pointer) : cardinal",
        "a script cannot hand the encoder a native callback and its data pointer");
  u.Method("Function GetBytesPerSecond : integer", BassScriptMethod<IBassFileEncoder>([](IBassFileEncoder& o, TNativeCall& c) {
             c.Result = Value::Int(o.GetBytesPerSecond());
           }));
  u.Done();

  u.Interface("IBassRecordDevice", "IRecordDevice", "{A4629EFE-80A2-4B40-9928-79A3DA1FB2CD}", BassScriptHas<IBassRecordDevice>());
  // The result is the handle that FreeClientStream takes back. It is not recorded here, so a
  // stream the script forgets is not freed by this binding.
  u.Method("Function CreateClientStream : cardinal", BassScriptMethod<IBassRecordDevice>([](IBassRecordDevice& o, TNativeCall& c) {
             c.Result = Value::Int(o.CreateClientStream());
           }));
  u.Method("Procedure FreeClientStream( iStream : cardinal)", BassScriptMethod<IBassRecordDevice>([](IBassRecordDevice& o, TNativeCall& c) {
             // Cast to uint32_t and not to int like the indices above, because a handle may use
             // the whole cardinal range, beyond 2147483647.
             o.FreeClientStream(static_cast<uint32_t>(c.Int(0)));
           }));
  u.Gap("Function GetDSPPlugins : IStreamDSPPluginList", "a record device's plug-in chain belongs to each of its client streams here");
  u.Done();

  u.Interface("IBassAudioSource", "IAudioSource", "{45A36D3F-55E1-4BB9-A1FA-E5DF45CACAB7}", BassScriptHas<IBassAudioSource>());
  // The script gets a bare number, which does not keep the source alive; it has to hold the source
  // object as well while it uses the channel.
  u.Method("Function GetChannel : HSTREAM",
           BassScriptMethod<IBassAudioSource>([](IBassAudioSource& o, TNativeCall& c) { c.Result = Value::Int(o.GetChannel()); }));
  u.Done();

  u.Interface("IBassPeakAnalyzer", "IPeakAnalyzer", "{DB1022DF-CE6B-4284-A141-2045B1515238}", BassScriptHas<IBassPeakAnalyzer>());
  // the same operation as the parent's slot
  u.Method("Procedure SetCacheData( iLevel, iIndex : integer; iData : TPeakData)",
           BassScriptMethod<IBassPeakAnalyzer>([](IBassPeakAnalyzer& o, TNativeCall& c) {
             // The data is brought to full block size first, so an array shorter than the block is
             // stored with zeros at its end.
             o.SetCacheData(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), BassScriptPeakData(c[2]));
           }));
  u.Done();

  using H = IBassFileEncoderHandler;
  u.Interface("IBassFileEncoderHandler", "IUpdateObject", "{47D0F6E8-D403-44FE-8164-84DD8901F1D0}", BassScriptHas<H>());
  u.Method("Function GetFilename : string", BassScriptMethod<H>([](H& o, TNativeCall& c) { c.Result = Value::Str8(o.GetFilename()); }));
  // Passed on without the cast to int used for indices, which would cut a 64-bit value.
  u.Method("Function GetStartTS : int64", BassScriptMethod<H>([](H& o, TNativeCall& c) { c.Result = Value::Int(o.GetStartTS()); }));
  u.Method("Function GetDuration : TTimeValue", BassScriptMethod<H>([](H& o, TNativeCall& c) { c.Result = Value::Float(o.GetDuration()); }));
  u.Method("Function GetLevelInfo : ILevelInfo",
           BassScriptMethod<H>([value](H& o, TNativeCall& c) { c.Result = value(o.GetLevelInfo(), "ILevelInfo"); }));
  u.Done();
}

// Declares the constants, enumerations and records that go with the interfaces. Names shared with
// another unit go through TypeOnce, the rest straight to the import table.
void DeclareBassTypes(IScriptImportUnit& u) {
  auto& i = u.Imports();
  // Scripts see these numbers, so they are fixed: the series goes 0, 1, 3, 4 and must not be
  // closed up.
  i.AddConstant("BASS_FILE_CLOSE", "LongInt", Value::Int(0));
  i.AddConstant("BASS_FILE_READ", "LongInt", Value::Int(1));
  i.AddConstant("BASS_FILE_LEN", "LongInt", Value::Int(3));
  i.AddConstant("BASS_FILE_SEEK", "LongInt", Value::Int(4));
  // A fixed text for scripts; it does not tell which back-end is running.
  i.AddConstant("BASS_NATIVE_AUDIO_NAME", "String", Value::Str8("DirectSound"));
  i.AddType("TFloatArray", "array of single");
  // The ordinals run from 0 to 3 in this order, and the default mask for these options further
  // down depends on it.
  i.AddType("TBassNativePlaybackDeviceOption",
            "( bnpdoForceMultichannel, bnpdoEnableMultichannelDevice, bnpdoIgnoreSpeakers, bnpdoSampleFloat )");
  i.AddType("TBassNativePlaybackDeviceOptions", "set of TBassNativePlaybackDeviceOption");
  i.AddType("TBassNativeRecordDeviceOption", "( bnrdoSampleFloat )");
  i.AddType("TBassNativeRecordDeviceOptions", "set of TBassNativeRecordDeviceOption");
  // the interfaces' unit came first and needed these two
  u.TypeOnce("TBassOption", "( boPitching, boStreamPrescan, boCacheRemoteFiles, boAsyncFileReading )");
  u.TypeOnce("TBassOptions", "set of TBassOption");
  // the encoder's unit names the channel mode too, and may come first
  u.TypeOnce("TAudioMode", "( amMono, amStereo, amJointStereo )");
  i.AddType("TEncoderWMAOption", "( ewoWMAPro, ewoVariableBitrate )");
  i.AddType("TEncoderWMAOptions", "set of TEncoderWMAOption");
  // TLevelArray is declared in DeclareBassInterfaces and not here, so this record needs the
  // interfaces unit to have come first.
  i.AddType("TBassLevelData",
            "record ChannelCount : integer; Levels : TLevelArray; TempLevels : TLevelArray; WindowSize : integer; "
            "CurSample : integer; NextChannel : integer; DSP : cardinal; end");
  // the engine's errors reach scripts under this class name; handlers for Exception catch them too
  i.AddClass("EBassAudio", "Exception");
  i.AddType("TRecordChannelPair", "record RecordChannel : cardinal; SplitChannel : cardinal; end");
  i.AddType("TWASAPIMode", "( wmShared, wmExclusive )");
  i.AddType("TWASAPIOption", "( woEventDrivenBuffering, woRawMode )");
  i.AddType("TWASAPIOptions", "set of TWASAPIOption");
  i.AddType("TBassASIODeviceOption", "( badoIgnoreDevice, badoSampleFloat, badoSeparateThread )");
  i.AddType("TBassASIODeviceOptions", "set of TBassASIODeviceOption");
  i.AddType("TBassNoAudioClockSource", "( bnacsGetTickCount64, bnacsBassDevice0 )");
  i.AddType("TBassNoAudioClockSources", "set of TBassNoAudioClockSource");
  // set defaults as bit masks (bit n = ordinal n)
  i.AddConstant("DefaultBassOptions", "LongInt", Value::Int(3));
  // Bits 0 and 1 again, here bnpdoForceMultichannel and bnpdoEnableMultichannelDevice.
  i.AddConstant("DefaultBassNativePlaybackDeviceOptions", "LongInt", Value::Int(3));
  // 0 is the empty set, here and for the WASAPI options.
  i.AddConstant("DefaultBassNativeRecordDeviceOptions", "LongInt", Value::Int(0));
  i.AddConstant("DefaultWASAPIOptions", "LongInt", Value::Int(0));
  // 1 is bit 0 alone, badoIgnoreDevice.
  i.AddConstant("DefaultBassASIODeviceOptions", "LongInt", Value::Int(1));
  i.AddConstant("cdDSPParameter", "LongWord", Value::Int(4096));
}

// The initializer does the registering, so both units are known without a call from elsewhere. The
// && keeps the order, interfaces before types, and skips the types unit when the first
// registration answers false, which suits it because it uses names from the first.
const bool kBassScriptUnitsRegistered = RegisterScriptImportUnit(kBassInterfacesUnit, DeclareBassInterfaces, &TBassAudioModule::StaticClassInfo()) &&
                                        RegisterScriptImportUnit(kBassTypesUnit, DeclareBassTypes, &TBassAudioModule::StaticClassInfo());

}  // namespace

// Nothing to do for a single script, since the declarations come from the units registered above.
void TBassAudioScriptPlugin::OnCompile(IScript&) {}
void TBassAudioScriptPlugin::Finalize() {}

}  // namespace skarvel

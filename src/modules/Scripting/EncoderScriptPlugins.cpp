#include "modules/Scripting/EncoderScriptPlugins.h"

#include "Classes/interfaces/EncoderInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "platform/script/Script.h"
#include "platform/script/ScriptSets.h"

#include <type_traits>

namespace skarvel {

namespace {
const char* const kEncoderInputToggleEvent = "ONENCODERINPUTTOGGLE";
const char* const kEncoderStateChangeEvent = "ONENCODERCONNECTIONSTATECHANGE";
}  // namespace

void TEncoderScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  // nil in run modes without the encoder
  iScript.AddFunction("function Encoder: IBassStreamingEncoder;", [script](script::TNativeCall& c) {
    auto modules = script->GetInstance().GetModules();
    auto module = modules ? std::dynamic_pointer_cast<IEncoderModule>(modules->Find(IEncoderModule::IID, false)) : nullptr;
    c.Result = script->ObjectValue(module ? module->GetEncoder() : nullptr, "IBassStreamingEncoder");
  });
}

std::vector<TMessageType> TEncoderNotificationScriptPlugin::GetSubscribedMessages() {
  return {MSG_ENCODER_INPUTTOGGLE, MSG_ENCODERCONNECTION_STATECHANGE};
}

void TEncoderNotificationScriptPlugin::AfterCompile(IScript& iScript) {
  fScript = &iScript;
  fOnInputToggle = iScript.HasProc(kEncoderInputToggleEvent);
  fOnConnectionStateChange = iScript.HasProc(kEncoderStateChangeEvent);
}

void TEncoderNotificationScriptPlugin::GetCachedMethodNames(IStrings& iMethods) {
  iMethods.Add(kEncoderInputToggleEvent);
  iMethods.Add(kEncoderStateChangeEvent);
}

void TEncoderNotificationScriptPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseNotificationScriptPlugin::DoProcessMessage(iMessage);
  if (!fScript) return;
  if (iMessage.MessageType == MSG_ENCODER_INPUTTOGGLE && fOnInputToggle) {
    std::vector<script::Value> args{script::Value::Int(iMessage.DataAt(0).AsInt64()), script::Value::Bool(iMessage.DataAt(1).AsBoolean())};
    fScript->CallProc(kEncoderInputToggleEvent, args);
  } else if (iMessage.MessageType == MSG_ENCODERCONNECTION_STATECHANGE && fOnConnectionStateChange) {
    // the connection rides along as the payload, the old and the new state as data
    auto connection = std::dynamic_pointer_cast<IEncoderConnection>(iMessage.ExtData);
    std::vector<script::Value> args{fScript->ObjectValue(connection, "IEncoderConnection"),
                                    script::Value::Int(iMessage.DataAt(0).AsInt64()), script::Value::Int(iMessage.DataAt(1).AsInt64())};
    fScript->CallProc(kEncoderStateChangeEvent, args);
  }
}

}  // namespace skarvel

// ---------------------------------------------------------------- the encoder's script interfaces

namespace skarvel {

namespace {

using script::TNativeCall;
using script::Value;

const char* const kEncoderUnitName = "EncoderInterfaces";
// Declared with IUnknown results: the audio module's unit names those interfaces, and may come later.
const char* const kEncoderAudioModuleReason =
    "hands out an object of the audio module's own interfaces, which the scripting module cannot name";

template <class E>
std::string EncoderScriptEnumDecl() {
  const TEnumTypeInfo& info = DescribeEnum(E{});
  std::string decl = "( ";
  for (int i = 0; i < info.Count(); ++i) decl += std::string(i ? ", " : "") + std::string(info.ValueName(i));
  return decl + " )";
}

// The object a method runs on, as interface I.
template <class I, class F>
IScriptImportUnit::TMethod EncoderScriptMethod(F iBody) {
  return [body = std::move(iBody)](const IInterfacePtr& iSelf, TNativeCall& c) {
    auto self = std::dynamic_pointer_cast<I>(iSelf);
    if (!self) throw script::EScriptException("EIntfCastError", "Interface not supported");
    body(*self, c);
  };
}

template <class I>
std::function<bool(const IInterfacePtr&)> EncoderScriptHas() {
  return [](const IInterfacePtr& o) { return std::dynamic_pointer_cast<I>(o) != nullptr; };
}

// A getter and setter pair of one value kind on interface I.
template <class I, class T>
void EncoderScriptPair(IScriptImportUnit& u, const std::string& iName, const std::string& iType, T (I::*iGet)(),
                       void (I::*iSet)(T)) {
  u.Method("Function Get" + iName + " : " + iType, EncoderScriptMethod<I>([iGet](I& o, TNativeCall& c) {
             const T value = (o.*iGet)();
             if constexpr (std::is_same_v<T, bool>) c.Result = Value::Bool(value);
             else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) c.Result = Value::Int(static_cast<int64_t>(value));
             else if constexpr (std::is_floating_point_v<T>) c.Result = Value::Float(value);
             else c.Result = script::SetValue(value);
           }));
  u.Method("Procedure Set" + iName + "( iValue : " + iType + ")", EncoderScriptMethod<I>([iSet](I& o, TNativeCall& c) {
             if constexpr (std::is_same_v<T, bool>) (o.*iSet)(c.Bool(0));
             else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) (o.*iSet)(static_cast<T>(c.Int(0)));
             else if constexpr (std::is_floating_point_v<T>) (o.*iSet)(c.Float(0));
             else (o.*iSet)(script::SetArg<typename T::ElementType>(c[0]));
           }));
}

// The same for text, which the interfaces pass by const reference.
template <class I>
void EncoderScriptTextPair(IScriptImportUnit& u, const std::string& iName, std::string (I::*iGet)(),
                           void (I::*iSet)(const std::string&)) {
  u.Method("Function Get" + iName + " : string",
           EncoderScriptMethod<I>([iGet](I& o, TNativeCall& c) { c.Result = Value::Str8((o.*iGet)()); }));
  u.Method("Procedure Set" + iName + "( const iValue : string)",
           EncoderScriptMethod<I>([iSet](I& o, TNativeCall& c) { (o.*iSet)(c.Text(0)); }));
}

void DeclareEncoderInterfaces(IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  u.Forward("IConfigObject", IConfigObject::IID.ToString());
  u.Forward("IUpdateObject", IUpdateObject::IID.ToString());
  u.Forward("IAudioSink", "{9503B450-946D-4D1A-82FE-21CFEA51A84A}");
  u.Forward("ILevelInfo", "{3ABA6FC0-0583-4DC7-AC50-D7441BB3DB57}");
  u.Forward("IModule", "{41A1FA3D-E334-484B-BD7D-CFDCE75AE31D}");
  u.TypeOnce("TTimeValue", "Double");
  u.TypeOnce("TSetOfByte", "set of byte");
  u.TypeOnce("TBassStreamingFormat", EncoderScriptEnumDecl<TBassStreamingFormat>());
  u.TypeOnce("TBassStreamingFormats", "set of TBassStreamingFormat");
  u.TypeOnce("TEncoderState", EncoderScriptEnumDecl<TEncoderState>());
  u.TypeOnce("TEncoderConnectionState", EncoderScriptEnumDecl<TEncoderConnectionState>());
  u.TypeOnce("TEncoderConnectionCharset", EncoderScriptEnumDecl<TEncoderConnectionCharset>());
  u.TypeOnce("TEncoderConnectionCharsets", "set of TEncoderConnectionCharset");
  u.TypeOnce("TEncoderOption", EncoderScriptEnumDecl<TEncoderOption>());
  u.TypeOnce("TEncoderOptions", "set of TEncoderOption");
  u.TypeOnce("TEncoderMixer", EncoderScriptEnumDecl<TEncoderMixer>());
  u.TypeOnce("TEncoderMixers", "set of TEncoderMixer");
  u.TypeOnce("TEncoderStereoMix", EncoderScriptEnumDecl<TEncoderStereoMix>());
  u.TypeOnce("TEncoderBus", EncoderScriptEnumDecl<TEncoderBus>());
  u.TypeOnce("TEncoderBusses", "set of TEncoderBus");
  u.TypeOnce("TEncoderInput", EncoderScriptEnumDecl<TEncoderInput>());
  u.TypeOnce("TEncoderInputs", "set of TEncoderInput");
  u.TypeOnce("TEncoderStereoMixConfig", "record Regions : TSetOfByte; end");
  u.TypeOnce("TAudioMode", EncoderScriptEnumDecl<TAudioMode>());

  using C = IEncoderConnection;
  u.Interface("IEncoderConnection", "IConfigObject", C::IID.ToString(), EncoderScriptHas<C>());
  u.Gap("Procedure FilteredMethod_3B7E0C1A9F2D4E68B5A1C07D93E2F416", "the bus sinks are an array of sinks, which scripts cannot pass");
  u.Gap("Procedure FilteredMethod_8D41F6B2C0E97A3514D2B8E6F0A7C931", "the bus sinks are an array of sinks, which scripts cannot pass");
  EncoderScriptTextPair<C>(u, "CustomCaption", &C::GetCustomCaption, &C::SetCustomCaption);
  u.Method("Function GetRegions : TSetOfByte",
           EncoderScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = script::OrdinalSetValue(o.GetRegions()); }));
  u.Method("Procedure SetRegions( iValue : TSetOfByte)",
           EncoderScriptMethod<C>([](C& o, TNativeCall& c) { o.SetRegions(script::OrdinalSetArg(c[0])); }));
  EncoderScriptPair<C, int>(u, "Samplerate", "integer", &C::GetSamplerate, &C::SetSamplerate);
  EncoderScriptPair<C, TEncoderBus>(u, "Bus", "TEncoderBus", &C::GetBus, &C::SetBus);
  u.Gap("Function GetDSPPlugins : IUnknown", kEncoderAudioModuleReason);
  u.Method("Function GetState : TEncoderConnectionState",
           EncoderScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Int(o.GetState()); }));
  u.Method("Function HasListeners : boolean", EncoderScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Bool(o.HasListeners()); }));
  u.Method("Function GetListeners : integer", EncoderScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Int(o.GetListeners()); }));
  EncoderScriptPair<C, int>(u, "ListenersOffset", "integer", &C::GetListenersOffset, &C::SetListenersOffset);
  u.Method("Procedure SetStreamTitle( const iTitle : string; iImmediately : boolean)",
           EncoderScriptMethod<C>([](C& o, TNativeCall& c) { o.SetStreamTitle(c.Text(0), c.Bool(1)); }));
  u.Done();

  using L = IEncoderConnectionList;
  u.Interface("IEncoderConnectionList", "", L::IID.ToString(), EncoderScriptHas<L>());
  // the list's parents are not in the API: its count is given here, ahead of the list's own operations
  u.Method("Function GetCount : integer", EncoderScriptMethod<L>([](L& o, TNativeCall& c) { c.Result = Value::Int(o.GetCount()); }));
  u.Method("Function GetItem( iIndex : integer) : IEncoderConnection", EncoderScriptMethod<L>([value](L& o, TNativeCall& c) {
             c.Result = value(o.GetItem(static_cast<int>(c.Int(0))), "IEncoderConnection");
           }));
  u.Gap("Procedure FilteredMethod_C62A0E94D1B37F5828E4A9B1D0C6F273", "the bus sinks are an array of sinks, which scripts cannot pass");
  u.Gap("Procedure FilteredMethod_57D9B3E1A04C8F62E1B7D5A93C0F4E28", "the bus sinks are an array of sinks, which scripts cannot pass");
  u.Method("Procedure SetStreamTitle( const iTitle : string; iImmediately : boolean)",
           EncoderScriptMethod<L>([](L& o, TNativeCall& c) { o.SetStreamTitle(c.Text(0), c.Bool(1)); }));
  u.Done();

  using B = IBassEncEncoderConnection;
  const std::string noChat = "the connections keep no instant-messenger contacts for stream directories";
  u.Interface("IBassEncEncoderConnection", "IEncoderConnection", B::IID.ToString(), EncoderScriptHas<B>());
  EncoderScriptTextPair<B>(u, "Hostname", &B::GetHostname, &B::SetHostname);
  EncoderScriptPair<B, int>(u, "Port", "integer", &B::GetPort, &B::SetPort);
  EncoderScriptPair<B, TBassStreamingFormat>(u, "AudioFormat", "TBassStreamingFormat", &B::GetAudioFormat, &B::SetAudioFormat);
  EncoderScriptPair<B, int>(u, "Bitrate", "integer", &B::GetBitrate, &B::SetBitrate);
  EncoderScriptPair<B, TAudioMode>(u, "Mode", "TAudioMode", &B::GetMode, &B::SetMode);
  EncoderScriptTextPair<B>(u, "EncoderOptions", &B::GetEncoderOptions, &B::SetEncoderOptions);
  EncoderScriptTextPair<B>(u, "MimeType", &B::GetMimeType, &B::SetMimeType);
  EncoderScriptTextPair<B>(u, "Title", &B::GetTitle, &B::SetTitle);
  EncoderScriptTextPair<B>(u, "URL", &B::GetURL, &B::SetURL);
  EncoderScriptTextPair<B>(u, "Genre", &B::GetGenre, &B::SetGenre);
  for (const char* contact : {"AIM", "IRC", "ICQ"}) {
    u.Gap(std::string("Function Get") + contact + " : string", noChat);
    u.Gap(std::string("Procedure Set") + contact + "( const iValue : string)", noChat);
  }
  EncoderScriptTextPair<B>(u, "Description", &B::GetDescription, &B::SetDescription);
  EncoderScriptPair<B, bool>(u, "CountListeners", "boolean", &B::GetCountListeners, &B::SetCountListeners);
  u.Method("Function GetAllowedAudioFormats : TBassStreamingFormats",
           EncoderScriptMethod<B>([](B& o, TNativeCall& c) { c.Result = script::SetValue(o.GetAllowedAudioFormats()); }));
  u.Done();

  using E = IBassStreamingEncoder;
  u.Interface("IBassStreamingEncoder", "IUpdateObject", E::IID.ToString(), EncoderScriptHas<E>());
  EncoderScriptPair<E, int>(u, "Samplerate", "integer", &E::GetSamplerate, &E::SetSamplerate);
  EncoderScriptPair<E, int>(u, "DuckLevel", "integer", &E::GetDuckLevel, &E::SetDuckLevel);
  EncoderScriptPair<E, int>(u, "DuckSpeed", "integer", &E::GetDuckSpeed, &E::SetDuckSpeed);
  EncoderScriptPair<E, int>(u, "SilenceLevel", "integer", &E::GetSilenceLevel, &E::SetSilenceLevel);
  EncoderScriptPair<E, int>(u, "HighPriorityFadeDuration", "integer", &E::GetHighPriorityFadeDuration,
                            &E::SetHighPriorityFadeDuration);
  u.Method("Function GetInputEnabled( iInput : TEncoderInput) : boolean", EncoderScriptMethod<E>([](E& o, TNativeCall& c) {
             c.Result = Value::Bool(o.GetInputEnabled(static_cast<TEncoderInput>(c.Int(0))));
           }));
  u.Method("Procedure SetInputEnabled( iInput : TEncoderInput; iValue : boolean)", EncoderScriptMethod<E>([](E& o, TNativeCall& c) {
             o.SetInputEnabled(static_cast<TEncoderInput>(c.Int(0)), c.Bool(1));
           }));
  EncoderScriptPair<E, bool>(u, "LocalOutputEnabled", "boolean", &E::GetLocalOutputEnabled, &E::SetLocalOutputEnabled);
  EncoderScriptPair<E, TEncoderOptions>(u, "Options", "TEncoderOptions", &E::GetOptions, &E::SetOptions);
  u.Method("Function GetState : TEncoderState", EncoderScriptMethod<E>([](E& o, TNativeCall& c) { c.Result = Value::Int(o.GetState()); }));
  u.Method("Procedure Connect( iAsync : boolean)", EncoderScriptMethod<E>([](E& o, TNativeCall& c) { o.Connect(c.Bool(0)); }));
  u.Method("Procedure Disconnect", EncoderScriptMethod<E>([](E& o, TNativeCall&) { o.Disconnect(); }));
  u.Method("Function GetConnections : IEncoderConnectionList", EncoderScriptMethod<E>([value](E& o, TNativeCall& c) {
             c.Result = value(o.GetConnections(), "IEncoderConnectionList");
           }));
  u.Method("Function GetChannelCount : integer", EncoderScriptMethod<E>([](E& o, TNativeCall& c) { c.Result = Value::Int(o.GetChannelCount()); }));
  u.Method("Function GetEffectiveRegionCount : integer",
           EncoderScriptMethod<E>([](E& o, TNativeCall& c) { c.Result = Value::Int(o.GetEffectiveRegionCount()); }));
  u.Method("Function GetRegionCount : integer", EncoderScriptMethod<E>([](E& o, TNativeCall& c) { c.Result = Value::Int(o.GetRegionCount()); }));
  u.Method("Function GetMixerAudioSink( iMixer : TEncoderMixer) : IAudioSink", EncoderScriptMethod<E>([value](E& o, TNativeCall& c) {
             c.Result = value(o.GetMixerAudioSink(static_cast<TEncoderMixer>(c.Int(0))), "IAudioSink");
           }));
  u.Method("Function GetMixerLevelInfo( iMixer : TEncoderMixer) : ILevelInfo", EncoderScriptMethod<E>([value](E& o, TNativeCall& c) {
             c.Result = value(o.GetMixerLevelInfo(static_cast<TEncoderMixer>(c.Int(0))), "ILevelInfo");
           }));
  u.Method("Function GetInputLevelInfo( iInput : TEncoderInput) : ILevelInfo", EncoderScriptMethod<E>([value](E& o, TNativeCall& c) {
             c.Result = value(o.GetInputLevelInfo(static_cast<TEncoderInput>(c.Int(0))), "ILevelInfo");
           }));
  u.Gap("Function GetMixerDSPPlugins( iMixer : TEncoderMixer) : IUnknown", kEncoderAudioModuleReason);
  u.Gap("Function GetBusDSPPlugins( iBus : TEncoderBus) : IUnknown", kEncoderAudioModuleReason);
  u.Gap("Function GetInputDSPPlugins( iInput : TEncoderInput) : IUnknown", kEncoderAudioModuleReason);
  u.Gap("Function GetInputAudioSinkProvider( iInput : TEncoderInput) : IUnknown", kEncoderAudioModuleReason);
  u.Method("Function GetInputMixer( iInput : TEncoderInput) : IAudioSink", EncoderScriptMethod<E>([value](E& o, TNativeCall& c) {
             c.Result = value(o.GetInputMixer(static_cast<TEncoderInput>(c.Int(0))), "IAudioSink");
           }));
  u.Method("Function IsInputMuted( iInput : TEncoderInput) : boolean", EncoderScriptMethod<E>([](E& o, TNativeCall& c) {
             c.Result = Value::Bool(o.IsInputMuted(static_cast<TEncoderInput>(c.Int(0))));
           }));
  u.Gap("Function GetRecordDeviceAccess( iMixer : TEncoderMixer) : IUnknown", kEncoderAudioModuleReason);
  u.Method("Function GetListeners : integer", EncoderScriptMethod<E>([](E& o, TNativeCall& c) { c.Result = Value::Int(o.GetListeners()); }));
  u.Method("Function GetSilenceDuration : TTimeValue",
           EncoderScriptMethod<E>([](E& o, TNativeCall& c) { c.Result = Value::Float(o.GetSilenceDuration()); }));
  u.Done();

  u.Interface("IEncoderModule", "IModule", IEncoderModule::IID.ToString(), EncoderScriptHas<IEncoderModule>());
  u.Method("Function GetEncoder : IBassStreamingEncoder", EncoderScriptMethod<IEncoderModule>([value](IEncoderModule& o, TNativeCall& c) {
             c.Result = value(o.GetEncoder(), "IBassStreamingEncoder");
           }));
  u.Done();
}

void DeclareEncoderConstants(IScriptImportUnit& u) {
  auto& i = u.Imports();
  for (const auto& [name, v] : std::initializer_list<std::pair<const char*, int64_t>>{
           {"DefaultEncoderOptions", 0}, {"AllBassStreamingFormats", 7}, {"PlayerInputs", 3}, {"MicInputs", 5},
           {"RecordInputs", 7}, {"MixerInputs", 7}, {"MixerOutputs", 1}})
    if (!u.Knows(name)) i.AddConstant(name, "LongInt", Value::Int(v));
  for (const auto& [name, v] : std::initializer_list<std::pair<const char*, int64_t>>{
           {"cdECGeneral", cdECGeneral}, {"cdECState", cdECState}, {"cdECConnectionDetails", cdECConnectionDetails},
           {"cdECMetadata", cdECMetadata}, {"cdECListeners", cdECListeners}, {"cdECBusAudioSink", cdECBusAudioSink}})
    if (!u.Knows(name)) i.AddConstant(name, "LongWord", Value::Int(v));
}

const bool kEncoderScriptUnitRegistered = RegisterScriptImportUnit(kEncoderUnitName, [](IScriptImportUnit& u) {
  DeclareEncoderInterfaces(u);
  DeclareEncoderConstants(u);
});

}  // namespace

}  // namespace skarvel

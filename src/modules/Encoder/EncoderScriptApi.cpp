/*
 * Describes the encoder to the script engine: its types and constants, and its interfaces with a
 * native function behind each method. A method entry pairs a Pascal declaration with a lambda that
 * reads its arguments from the TNativeCall by position, calls the C++ interface and puts an
 * answer, if there is one, in Result. Interface opens an entry and Done closes it; the methods
 * between belong to it. The templates at the top cover the usual getter and setter shapes. The
 * registration at the end hands over two units, types and interfaces, and the second uses names
 * from the first.
 */
#include "modules/Encoder/EncoderScriptApi.h"

#include "Classes/interfaces/ModuleInterfaces.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/Encoder/EncoderActions.h"
#include "modules/Encoder/EncoderModule.h"
#include "modules/Encoder/FileAndDeviceConnections.h"
#include "modules/Encoder/ServerConnections.h"
#include "modules/Scripting/api/ScriptImportMethods.h"
#include "platform/script/Script.h"
#include "platform/script/ScriptSets.h"

#include <type_traits>

namespace skarvel {

namespace {

using script::ImportEnumDecl;
using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

// Interfaces of the audio engine that the encoder hands out; the engine's own unit
// completes those it declares, in whichever order the units come.
const char* const kEncoderScriptAudioSinkProviderGuid = "{66A201E1-2A8D-445C-94B9-E4B40FD4C759}";
const char* const kEncoderScriptPlaybackDeviceAccessGuid = "{0B0E6073-2E0A-411F-8DD9-7FBBA5003527}";
const char* const kEncoderScriptRecordDeviceAccessGuid = "{3F244115-64C6-44E4-83EE-B5A7E09FBBE5}";
const char* const kEncoderScriptAudioSinkGuid = "{9503B450-946D-4D1A-82FE-21CFEA51A84A}";
const char* const kEncoderScriptLevelInfoGuid = "{3ABA6FC0-0583-4DC7-AC50-D7441BB3DB57}";
// Markers without methods: the encoder's own playback devices are those of the device class the
// module gives them; the settings page belongs to the desktop program, so nothing here has it.
const char* const kEncoderScriptPlaybackDeviceGuid = "{75DC2E4D-917D-4996-B4F7-E3A0B6C6B3F9}";
const char* const kEncoderScriptConfigPageGuid = "{86889DEB-D38E-4618-B53C-199C8B5EE25C}";

const char* const kEncoderScriptBusSinksReason = "the bus sinks are an array of sinks, which scripts cannot pass";

// A getter and setter pair of one value kind on interface I.
template <class I, class T>
void EncoderScriptPair(IScriptImportUnit& u, const std::string& iName, const std::string& iType, T (I::*iGet)(),
                       void (I::*iSet)(T)) {
  // The name Bitrate gives GetBitrate and SetBitrate. Both lambdas capture the member pointer by
  // value, as they run after this function has returned. The getter and the setter share T, so a
  // pair whose two types differ does not compile, while iType is plain text that must be kept in
  // step with T by hand.
  u.Method("Function Get" + iName + " : " + iType, ImportMethod<I>([iGet](I& o, TNativeCall& c) {
             const T value = (o.*iGet)();
             // bool is tested first because std::is_integral_v is true for it too, and it would
             // otherwise reach the script as a number. What is left after the scalar kinds is
             // taken for a set.
             if constexpr (std::is_same_v<T, bool>) c.Result = Value::Bool(value);
             else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) c.Result = Value::Int(static_cast<int64_t>(value));
             else if constexpr (std::is_floating_point_v<T>) c.Result = Value::Float(value);
             else c.Result = script::SetValue(value);
           }));
  u.Method("Procedure Set" + iName + "( iValue : " + iType + ")", ImportMethod<I>([iSet](I& o, TNativeCall& c) {
             // Chosen in the same order as in the getter. The last branch needs T::ElementType, so
             // a type that is neither a number, an enumeration nor a set type with that member is
             // rejected at compile time.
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
           ImportMethod<I>([iGet](I& o, TNativeCall& c) { c.Result = Value::Str8((o.*iGet)()); }));
  u.Method("Procedure Set" + iName + "( const iValue : string)",
           ImportMethod<I>([iSet](I& o, TNativeCall& c) { (o.*iSet)(c.Text(0)); }));
}

// A getter taking one enumeration argument and handing out an object of the named script interface.
template <class I, class A, class R>
void EncoderScriptObjectBy(IScriptImportUnit& u, const std::string& iName, const std::string& iArg, const std::string& iArgType,
                           const std::string& iResultType, std::shared_ptr<R> (I::*iGet)(A)) {
  // The converter is fetched once and copied into the lambda, so the lambda does not depend on u
  // later. It wraps the returned pointer as the script interface named by iResultType.
  const auto value = u.ObjectValue();
  u.Method("Function " + iName + "( " + iArg + " : " + iArgType + ") : " + iResultType,
           ImportMethod<I>([value, iGet, iResultType](I& o, TNativeCall& c) {
             c.Result = value((o.*iGet)(static_cast<A>(c.Int(0))), iResultType);
           }));
}

// Registered as the types unit. TypeOnce lets a type already declared by another unit stand, so
// the order in which the units come does not matter for shared names such as TAudioMode.
void DeclareEncoderTypes(IScriptImportUnit& u) {
  u.TypeOnce("TTimeValue", "Double");
  u.TypeOnce("TSetOfByte", "set of byte");
  // Each enumeration comes before the set built on it, because a Pascal set type needs its element
  // type declared. The declaration text is generated from the C++ enumeration, so it follows
  // changes there.
  u.TypeOnce("TBassStreamingFormat", ImportEnumDecl<TBassStreamingFormat>());
  u.TypeOnce("TBassStreamingFormats", "set of TBassStreamingFormat");
  u.TypeOnce("TEncoderState", ImportEnumDecl<TEncoderState>());
  u.TypeOnce("TEncoderConnectionState", ImportEnumDecl<TEncoderConnectionState>());
  u.TypeOnce("TEncoderConnectionCharset", ImportEnumDecl<TEncoderConnectionCharset>());
  u.TypeOnce("TEncoderConnectionCharsets", "set of TEncoderConnectionCharset");
  u.TypeOnce("TEncoderOption", ImportEnumDecl<TEncoderOption>());
  u.TypeOnce("TEncoderOptions", "set of TEncoderOption");
  u.TypeOnce("TEncoderMixer", ImportEnumDecl<TEncoderMixer>());
  u.TypeOnce("TEncoderMixers", "set of TEncoderMixer");
  u.TypeOnce("TEncoderStereoMix", ImportEnumDecl<TEncoderStereoMix>());
  u.TypeOnce("TEncoderBus", ImportEnumDecl<TEncoderBus>());
  u.TypeOnce("TEncoderBusses", "set of TEncoderBus");
  u.TypeOnce("TEncoderInput", ImportEnumDecl<TEncoderInput>());
  u.TypeOnce("TEncoderInputs", "set of TEncoderInput");
  u.TypeOnce("TEncoderStereoMixConfig", "record Regions : TSetOfByte; end");
  // the connections' channel mode; the audio engine's unit names it too
  u.TypeOnce("TAudioMode", ImportEnumDecl<TAudioMode>());

  auto& i = u.Imports();
  // These constants are plain LongInt numbers written out here and not derived from the C++ side,
  // so a change there has to be carried over by hand. A name the unit already knows is left as it
  // is.
  for (const auto& [name, v] : std::initializer_list<std::pair<const char*, int64_t>>{
           {"DefaultEncoderOptions", 0}, {"AllBassStreamingFormats", 7}, {"PlayerInputs", 3}, {"MicInputs", 5},
           {"RecordInputs", 7}, {"MixerInputs", 7}, {"MixerOutputs", 1}})
    if (!u.Knows(name)) i.AddConstant(name, "LongInt", Value::Int(v));
  // The change bits take their values from the C++ constants and so cannot drift from them.
  // LongWord is unsigned, which suits values that are combined bit by bit.
  for (const auto& [name, v] : std::initializer_list<std::pair<const char*, int64_t>>{
           {"cdECGeneral", cdECGeneral}, {"cdECState", cdECState}, {"cdECConnectionDetails", cdECConnectionDetails},
           {"cdECMetadata", cdECMetadata}, {"cdECListeners", cdECListeners}, {"cdECBusAudioSink", cdECBusAudioSink}})
    if (!u.Knows(name)) i.AddConstant(name, "LongWord", Value::Int(v));
}

// Parents come before the interfaces that name them: IEncoderConnection first, then the
// encoder-program branch down to the server kinds, and the file and device kinds, which hang
// directly on IEncoderConnection.
void DeclareEncoderConnections(IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  using C = IEncoderConnection;
  u.Interface("IEncoderConnection", "IConfigObject", C::IID.ToString(), ImportHas<C>());
  u.Gap("Procedure FilteredMethod_3B7E0C1A9F2D4E68B5A1C07D93E2F416", kEncoderScriptBusSinksReason);
  u.Gap("Procedure FilteredMethod_8D41F6B2C0E97A3514D2B8E6F0A7C931", kEncoderScriptBusSinksReason);
  EncoderScriptTextPair<C>(u, "CustomCaption", &C::GetCustomCaption, &C::SetCustomCaption);
  // Written out, as a TOrdinalSet passed by const reference does not fit EncoderScriptPair; the
  // two helpers convert between it and the script's set of byte.
  u.Method("Function GetRegions : TSetOfByte",
           ImportMethod<C>([](C& o, TNativeCall& c) { c.Result = script::OrdinalSetValue(o.GetRegions()); }));
  u.Method("Procedure SetRegions( iValue : TSetOfByte)",
           ImportMethod<C>([](C& o, TNativeCall& c) { o.SetRegions(script::OrdinalSetArg(c[0])); }));
  EncoderScriptPair<C, int>(u, "Samplerate", "integer", &C::GetSamplerate, &C::SetSamplerate);
  EncoderScriptPair<C, TEncoderBus>(u, "Bus", "TEncoderBus", &C::GetBus, &C::SetBus);
  // Hands out the connection's own plug-in list and not a copy, so there is no setter: a script
  // changes the list through the object.
  u.Method("Function GetDSPPlugins : IDSPPluginList",
           ImportMethod<C>([value](C& o, TNativeCall& c) { c.Result = value(o.GetDSPPlugins(), "IDSPPluginList"); }));
  u.Method("Function GetState : TEncoderConnectionState",
           ImportMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Int(o.GetState()); }));
  // Tells whether the connection counts listeners, not whether someone listens now: the base class
  // answers false, the encoder-program kinds answer their CountListeners setting.
  u.Method("Function HasListeners : boolean", ImportMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Bool(o.HasListeners()); }));
  u.Method("Function GetListeners : integer", ImportMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Int(o.GetListeners()); }));
  EncoderScriptPair<C, int>(u, "ListenersOffset", "integer", &C::GetListenersOffset, &C::SetListenersOffset);
  // Without effect on a kind that does not override it, as the base class body is empty.
  u.Method("Procedure SetStreamTitle( const iTitle : string; iImmediately : boolean)",
           ImportMethod<C>([](C& o, TNativeCall& c) { o.SetStreamTitle(c.Text(0), c.Bool(1)); }));
  u.Done();

  using L = IEncoderConnectionList;
  u.Interface("IEncoderConnectionList", "", L::IID.ToString(), ImportHas<L>());
  // the list's parents are not in the API: its count is given here, ahead of the list's own operations
  u.Method("Function GetCount : integer", ImportMethod<L>([](L& o, TNativeCall& c) { c.Result = Value::Int(o.GetCount()); }));
  // The index is 0-based, as in C++, and the list raises outside 0 to GetCount - 1.
  u.Method("Function GetItem( iIndex : integer) : IEncoderConnection", ImportMethod<L>([value](L& o, TNativeCall& c) {
             c.Result = value(o.GetItem(static_cast<int>(c.Int(0))), "IEncoderConnection");
           }));
  u.Gap("Procedure FilteredMethod_C62A0E94D1B37F5828E4A9B1D0C6F273", kEncoderScriptBusSinksReason);
  u.Gap("Procedure FilteredMethod_57D9B3E1A04C8F62E1B7D5A93C0F4E28", kEncoderScriptBusSinksReason);
  u.Method("Procedure SetStreamTitle( const iTitle : string; iImmediately : boolean)",
           ImportMethod<L>([](L& o, TNativeCall& c) { o.SetStreamTitle(c.Text(0), c.Bool(1)); }));
  u.Done();

  using B = IBassEncEncoderConnection;
  u.Interface("IBassEncEncoderConnection", "IEncoderConnection", B::IID.ToString(), ImportHas<B>());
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
  // the directory contacts have no typed accessors: their persistent fields are reached by key
  for (const std::string key : {"AIM", "IRC", "ICQ"}) {
    // The key is captured by value, since the loop variable is gone by the time a script calls the
    // method. It serves both as part of the method's name and as the field key, so AIM gives
    // GetAIM reading the field AIM.
    u.Method("Function Get" + key + " : string",
             ImportMethod<B>([key](B& o, TNativeCall& c) { c.Result = Value::Str8(o.GetField(key).AsString()); }));
    u.Method("Procedure Set" + key + "( const iValue : string)",
             ImportMethod<B>([key](B& o, TNativeCall& c) { o.SetField(key, TVariant(c.Text(0))); }));
  }
  EncoderScriptTextPair<B>(u, "Description", &B::GetDescription, &B::SetDescription);
  EncoderScriptPair<B, bool>(u, "CountListeners", "boolean", &B::GetCountListeners, &B::SetCountListeners);
  // No setter: the connection kind decides the set. The base class offers MP3, Ogg Vorbis, Opus,
  // FLAC and custom, and its SetAudioFormat stores a value without consulting the set.
  u.Method("Function GetAllowedAudioFormats : TBassStreamingFormats",
           ImportMethod<B>([](B& o, TNativeCall& c) { c.Result = script::SetValue(o.GetAllowedAudioFormats()); }));
  u.Done();

  using S = IBaseShoutcastEncoderConnection;
  u.Interface("IBaseShoutcastEncoderConnection", "IBassEncEncoderConnection", S::IID.ToString(), ImportHas<S>());
  EncoderScriptPair<S, int>(u, "TitleUpdateDelay", "integer", &S::GetTitleUpdateDelay, &S::SetTitleUpdateDelay);
  EncoderScriptPair<S, TPlaylistItemTypes>(u, "IncludeItemTypes", "TPlaylistItemTypes", &S::GetIncludeItemTypes,
                                           &S::SetIncludeItemTypes);
  u.Done();
  // Adds no methods of its own; it lets a script tell the kinds apart, as the interface test
  // passes only for objects that implement it.
  u.Interface("IShoutcastEncoderConnection", "IBaseShoutcastEncoderConnection", IShoutcastEncoderConnection::IID.ToString(),
              ImportHas<IShoutcastEncoderConnection>());
  u.Done();
  u.Interface("IIcecastEncoderConnection", "IBaseShoutcastEncoderConnection", IIcecastEncoderConnection::IID.ToString(),
              ImportHas<IIcecastEncoderConnection>());
  u.Done();
  u.Interface("IInternalServerEncoderConnection", "IBassEncEncoderConnection", IInternalServerEncoderConnection::IID.ToString(),
              ImportHas<IInternalServerEncoderConnection>());
  u.Done();

  using A = IAircheckEncoderConnection;
  u.Interface("IAircheckEncoderConnection", "IEncoderConnection", A::IID.ToString(), ImportHas<A>());
  EncoderScriptTextPair<A>(u, "Directory", &A::GetDirectory, &A::SetDirectory);
  EncoderScriptTextPair<A>(u, "FilenameFormat", &A::GetFilenameFormat, &A::SetFilenameFormat);
  EncoderScriptPair<A, int>(u, "SplitDuration", "integer", &A::GetSplitDuration, &A::SetSplitDuration);
  u.Method("Function GetEncoderSettings : IFileEncoderSettings", ImportMethod<A>([value](A& o, TNativeCall& c) {
             c.Result = value(o.GetEncoderSettings(), "IFileEncoderSettings");
           }));
  EncoderScriptPair<A, bool>(u, "CueSheetEnabled", "boolean", &A::GetCueSheetEnabled, &A::SetCueSheetEnabled);
  EncoderScriptPair<A, TPlaylistItemTypes>(u, "CueSheetItemTypes", "TPlaylistItemTypes", &A::GetCueSheetItemTypes,
                                           &A::SetCueSheetItemTypes);
  u.Done();

  using D = ILocalAudioEncoderConnection;
  u.Interface("ILocalAudioEncoderConnection", "IEncoderConnection", D::IID.ToString(), ImportHas<D>());
  EncoderScriptTextPair<D>(u, "PlaybackDevice", &D::GetPlaybackDevice, &D::SetPlaybackDevice);
  u.Done();
}

// Declares the encoder, then the module that hands it out and the action that switches an input.
// IEncoderConnectionList must be declared by then, as GetConnections returns it.
void DeclareEncoder(IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  using E = IBassStreamingEncoder;
  u.Interface("IBassStreamingEncoder", "IUpdateObject", E::IID.ToString(), ImportHas<E>());
  EncoderScriptPair<E, int>(u, "Samplerate", "integer", &E::GetSamplerate, &E::SetSamplerate);
  EncoderScriptPair<E, int>(u, "DuckLevel", "integer", &E::GetDuckLevel, &E::SetDuckLevel);
  EncoderScriptPair<E, int>(u, "DuckSpeed", "integer", &E::GetDuckSpeed, &E::SetDuckSpeed);
  EncoderScriptPair<E, int>(u, "SilenceLevel", "integer", &E::GetSilenceLevel, &E::SetSilenceLevel);
  EncoderScriptPair<E, int>(u, "HighPriorityFadeDuration", "integer", &E::GetHighPriorityFadeDuration,
                            &E::SetHighPriorityFadeDuration);
  // Methods with an input argument are written out, as EncoderScriptPair covers just getters
  // without arguments.
  u.Method("Function GetInputEnabled( iInput : TEncoderInput) : boolean", ImportMethod<E>([](E& o, TNativeCall& c) {
             c.Result = Value::Bool(o.GetInputEnabled(static_cast<TEncoderInput>(c.Int(0))));
           }));
  u.Method("Procedure SetInputEnabled( iInput : TEncoderInput; iValue : boolean)", ImportMethod<E>([](E& o, TNativeCall& c) {
             o.SetInputEnabled(static_cast<TEncoderInput>(c.Int(0)), c.Bool(1));
           }));
  EncoderScriptPair<E, bool>(u, "LocalOutputEnabled", "boolean", &E::GetLocalOutputEnabled, &E::SetLocalOutputEnabled);
  // The set is passed as a whole, so a script that wants to add one option reads the set first and
  // writes it back with the addition.
  EncoderScriptPair<E, TEncoderOptions>(u, "Options", "TEncoderOptions", &E::GetOptions, &E::SetOptions);
  u.Method("Function GetState : TEncoderState", ImportMethod<E>([](E& o, TNativeCall& c) { c.Result = Value::Int(o.GetState()); }));
  u.Method("Procedure Connect( iAsync : boolean)", ImportMethod<E>([](E& o, TNativeCall& c) { o.Connect(c.Bool(0)); }));
  u.Method("Procedure Disconnect", ImportMethod<E>([](E& o, TNativeCall&) { o.Disconnect(); }));
  u.Method("Function GetConnections : IEncoderConnectionList", ImportMethod<E>([value](E& o, TNativeCall& c) {
             c.Result = value(o.GetConnections(), "IEncoderConnectionList");
           }));
  // Channels of one region. The module multiplies it by the effective region count for its
  // devices: 2 channels and 3 regions make 6.
  u.Method("Function GetChannelCount : integer", ImportMethod<E>([](E& o, TNativeCall& c) { c.Result = Value::Int(o.GetChannelCount()); }));
  u.Method("Function GetEffectiveRegionCount : integer",
           ImportMethod<E>([](E& o, TNativeCall& c) { c.Result = Value::Int(o.GetEffectiveRegionCount()); }));
  u.Method("Function GetRegionCount : integer", ImportMethod<E>([](E& o, TNativeCall& c) { c.Result = Value::Int(o.GetRegionCount()); }));
  // The argument and object types are deduced from the member pointer, while the script type names
  // are plain text. The compiler does not compare the two, so both have to be changed together.
  EncoderScriptObjectBy(u, "GetMixerAudioSink", "iMixer", "TEncoderMixer", "IAudioSink", &E::GetMixerAudioSink);
  EncoderScriptObjectBy(u, "GetMixerLevelInfo", "iMixer", "TEncoderMixer", "ILevelInfo", &E::GetMixerLevelInfo);
  EncoderScriptObjectBy(u, "GetInputLevelInfo", "iInput", "TEncoderInput", "ILevelInfo", &E::GetInputLevelInfo);
  EncoderScriptObjectBy(u, "GetMixerDSPPlugins", "iMixer", "TEncoderMixer", "IDSPPluginList", &E::GetMixerDSPPlugins);
  EncoderScriptObjectBy(u, "GetBusDSPPlugins", "iBus", "TEncoderBus", "IDSPPluginList", &E::GetBusDSPPlugins);
  EncoderScriptObjectBy(u, "GetInputDSPPlugins", "iInput", "TEncoderInput", "IDSPPluginList", &E::GetInputDSPPlugins);
  EncoderScriptObjectBy(u, "GetInputAudioSinkProvider", "iInput", "TEncoderInput", "IAudioSinkProvider",
                        &E::GetInputAudioSinkProvider);
  EncoderScriptObjectBy(u, "GetInputMixer", "iInput", "TEncoderInput", "IAudioSink", &E::GetInputMixer);
  u.Method("Function IsInputMuted( iInput : TEncoderInput) : boolean", ImportMethod<E>([](E& o, TNativeCall& c) {
             c.Result = Value::Bool(o.IsInputMuted(static_cast<TEncoderInput>(c.Int(0))));
           }));
  EncoderScriptObjectBy(u, "GetRecordDeviceAccess", "iMixer", "TEncoderMixer", "IRecordDeviceAccess", &E::GetRecordDeviceAccess);
  u.Method("Function GetListeners : integer", ImportMethod<E>([](E& o, TNativeCall& c) { c.Result = Value::Int(o.GetListeners()); }));
  // Keeps the fraction, where the REST endpoint cuts it off: 12.9 stays 12.9 here. TTimeValue is a
  // Double from the types unit.
  u.Method("Function GetSilenceDuration : TTimeValue",
           ImportMethod<E>([](E& o, TNativeCall& c) { c.Result = Value::Float(o.GetSilenceDuration()); }));
  u.Done();

  u.Interface("IEncoderModule", "IModule", IEncoderModule::IID.ToString(), ImportHas<IEncoderModule>());
  // The module has no encoder in a run mode without the audio part, so the pointer passed on can
  // be null.
  u.Method("Function GetEncoder : IBassStreamingEncoder", ImportMethod<IEncoderModule>([value](IEncoderModule& o, TNativeCall& c) {
             c.Result = value(o.GetEncoder(), "IBassStreamingEncoder");
           }));
  u.Done();

  using W = IEncoderSwitchInputAction;
  u.Interface("IEncoderSwitchInputAction", "IAction", W::IID.ToString(), ImportHas<W>());
  EncoderScriptPair<W, TEncoderInput>(u, "Input", "TEncoderInput", &W::GetInput, &W::SetInput);
  EncoderScriptPair<W, bool>(u, "NewState", "boolean", &W::GetNewState, &W::SetNewState);
  u.Done();

  // The test answers false for each object, so a script can name the interface but finds nothing
  // that offers it.
  u.Interface("IEncoderConfigPage", "", kEncoderScriptConfigPageGuid, [](const IInterfacePtr&) { return false; });
  u.Done();
}

// Registered as the interfaces unit. The order matters: first the names that later declarations
// use as parents or results, then the playback device marker, the connections and last the
// encoder.
void DeclareEncoderInterfaces(IScriptImportUnit& u) {
  // the parents and the interfaces handed out, unless another unit declared them first
  u.Forward("IConfigObject", IConfigObject::IID.ToString());
  u.Forward("IUpdateObject", IUpdateObject::IID.ToString());
  u.Forward("IModule", IModule::IID.ToString());
  u.Forward("IAction", IAction::IID.ToString());
  u.Forward("IPlaybackDevice", IPlaybackDevice::IID.ToString());
  u.Forward("IAudioSink", kEncoderScriptAudioSinkGuid);
  u.Forward("ILevelInfo", kEncoderScriptLevelInfoGuid);
  // in the engine unit's own order, the playback access between them, so that the engine's
  // interfaces keep that order on the table when this unit comes first
  u.Forward("IAudioSinkProvider", kEncoderScriptAudioSinkProviderGuid);
  u.Forward("IPlaybackDeviceAccess", kEncoderScriptPlaybackDeviceAccessGuid);
  u.Forward("IRecordDeviceAccess", kEncoderScriptRecordDeviceAccessGuid);
  u.Forward("IDSPPluginList", IDSPPluginList::IID.ToString());
  u.Forward("IFileEncoderSettings", IFileEncoderSettings::IID.ToString());
  // Needed by the IncludeItemTypes and CueSheetItemTypes methods, so it comes ahead of
  // DeclareEncoderConnections.
  u.TypeOnce("TPlaylistItemType", ImportEnumDecl<TPlaylistItemType>());
  u.TypeOnce("TPlaylistItemTypes", "set of TPlaylistItemType");

  // Recognises the encoder's devices by their device class, since AddDevices builds them as
  // TBassPlaybackDevice objects that differ by the kEncoderDeviceClass they are given. An object
  // that is no playback device, or a null pointer, gives a null cast result and so false.
  u.Interface("IBassEncoderPlaybackDevice", "IPlaybackDevice", kEncoderScriptPlaybackDeviceGuid, [](const IInterfacePtr& o) {
    auto device = std::dynamic_pointer_cast<IPlaybackDevice>(o);
    return device && device->GetDeviceClass() == kEncoderDeviceClass;
  });
  u.Done();
  DeclareEncoderConnections(u);
  DeclareEncoder(u);
}

}  // namespace

}  // namespace skarvel

// Runs during static initialisation, so the registration may not rely on a running instance. The
// types unit is registered first, and && skips the second registration if the first returns false.
// Both are tied to the encoder module's class information. With extern the constant has external
// linkage, which a plain const at namespace scope lacks, and the "C" keeps its name unmangled, so
// another unit can refer to it.
extern "C" const bool skarvel_encoder_script_units =
    skarvel::RegisterScriptImportUnit(skarvel::kEncoderTypesUnit, skarvel::DeclareEncoderTypes, &skarvel::TEncoderModule::StaticClassInfo()) &&
    skarvel::RegisterScriptImportUnit(skarvel::kEncoderInterfacesUnit, skarvel::DeclareEncoderInterfaces, &skarvel::TEncoderModule::StaticClassInfo());

/*
 * Makes the DHD remotes, actions and log interface usable from scripts, and turns console messages
 * into script events. Two import units are registered at program start: one declares constants and
 * types, the other declares interfaces whose methods are lambdas that unpack script arguments,
 * call the C++ interface and pack the result. At compile time TDHDScriptPlugin adds functions that
 * find a remote by index. At run time TDHDNotificationScriptPlugin finds the sending remote and
 * calls the script's handler. Script records carry values by position only, so the declared
 * signatures, the argument indexes and the C++ types have to be kept in step by hand.
 */
#include "modules/DHD/DHDScriptPlugin.h"

#include "Classes/lists/StringsInterface.h"
#include "Instance/remotes/BaseRemote.h"
#include "modules/DHD/DHDActions.h"
#include "modules/DHD/DHDModule.h"
#include "modules/Scripting/api/ScriptImportMethods.h"

namespace skarvel {

namespace {

using script::ImportBytes;
using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

// Packs values into the aggregate that scripts use for both records and arrays. No field names are
// stored, so the order of iFields must be exactly the order of the fields in the script
// declaration.
Value DHDScriptRecord(std::vector<Value> iFields) {
  auto record = std::make_shared<script::AggObj>();
  record->v = std::move(iFields);
  Value v;
  v.k = script::VKind::Agg;
  v.p = std::move(record);
  return v;
}

// The five values follow the field order of the TDHDChannelInfo record declared in
// DeclareDHDTypes. Swapping two here would give scripts wrong fields without any error.
Value DHDChannelInfoValue(const TDHDChannelInfo& iInfo) {
  return DHDScriptRecord({Value::Int(iInfo.Number), Value::Str8(iInfo.Name), Value::Int(iInfo.FaderStartLogic),
                          Value::Int(iInfo.PFLLogic), Value::Int(iInfo.InputAudioID)});
}

// The order inside matters: an enumeration comes before its set, a record before the array of it,
// and the label limits before the array type that names them.
void DeclareDHDTypes(IScriptImportUnit& u) {
  auto& i = u.Imports();
  for (const auto& [name, value] : std::initializer_list<std::pair<const char*, int64_t>>{
           {"MIN_DHD_LOGIC", MIN_DHD_LOGIC}, {"MAX_DHD_LOGIC", MAX_DHD_LOGIC}, {"MAX_RM2200D_BUTTON", MAX_RM2200D_BUTTON},
           {"MIN_DHD_GLOBALLABEL", MIN_DHD_GLOBALLABEL}, {"MAX_DHD_GLOBALLABEL", MAX_DHD_GLOBALLABEL},
           {"MIN_DHD_OBJECTID", MIN_DHD_OBJECTID}, {"MAX_DHD_OBJECTID", MAX_DHD_OBJECTID}, {"MIN_DHD_MIXER", MIN_DHD_MIXER},
           {"MAX_DHD_MIXER", MAX_DHD_MIXER}, {"MIN_DHD_CHANNEL", MIN_DHD_CHANNEL}, {"MAX_DHD_CHANNEL", MAX_DHD_CHANNEL},
           {"MIN_DHD_FADER", MIN_DHD_FADER}, {"MAX_DHD_FADER", MAX_DHD_FADER}})
    i.AddConstant(name, "integer", Value::Int(value));
  // Declares an enumeration and, if iSet is given, the set type over it. For example,
  // TDHDLogicType with iSet TDHDLogicTypes also yields "set of TDHDLogicType"; a null iSet leaves
  // the set out.
  const auto enumeration = [&](const char* iName, const char* iDecl, const char* iSet) {
    u.TypeOnce(iName, iDecl);
    if (iSet) u.TypeOnce(iSet, std::string("set of ") + iName);
  };
  // Enumeration values cross between script and C++ as plain numbers, counted from 0 in the order
  // written here: cmSerial is 0 and cmTCP is 1. Names must therefore stay in the order of the C++
  // enumerations, and a new one has to be inserted at the same place in both.
  enumeration("TCommunicationMode", "( cmSerial, cmTCP )", nullptr);
  enumeration("TDHDConsoleType", "( ctFirmware7, ctFirmware6, ctFirmware5, ctRM3200D )", "TDHDConsoleTypes");
  enumeration("TDHDLevelNotification", "( lnNone, lnChannel, lnFader )", "TDHDLevelNotifications");
  enumeration("TDHDPlayerOption",
              "( dpoPFL, dpoUsePause, dpoPausedChannelOn, dpoDisableChannelOnOff, dpoMotorFaderControl, dpoChannelLabel )",
              "TDHDPlayerOptions");
  enumeration("TDHDCartwallOption", "( dcoDisableChannelOnOff, dcoMotorFaderControl )", "TDHDCartwallOptions");
  enumeration("TDHDPlayerState", "( psIdle, psReady, psActive )", nullptr);
  enumeration("TDHDVTChannel", "( vtcPlayerA, vtcPlayerB, vtcMic )", "TDHDVTChannels");
  enumeration("TDHDLogicType", "( ltPulse, ltTally )", "TDHDLogicTypes");
  enumeration("TDHDGlobalStateOption", "( gsoConsoleIsMaster, gsoInvert )", "TDHDGlobalStateOptions");
  u.TypeOnce("TDHDChannelInfo",
             "record Number : integer; Name : string; FaderStartLogic : word; PFLLogic : word; InputAudioID : cardinal; end");
  u.TypeOnce("TDHDChannelInfoArray", "array of TDHDChannelInfo");
  // TryGetChannelState fills this record by position: IsOn, PFL, then Level.
  u.TypeOnce("TDHDChannelState", "record IsOn : boolean; PFL : boolean; Level : single; end");
  enumeration("TRM2200DPlayerOption", "( rmpoPFL, rmpoUsePause )", "TRM2200DPlayerOptions");
  // The bounds are the script constants added above, referred to by name, so they follow the C++
  // limits.
  u.TypeOnce("TDHDRESTLogInterfaceGlobalLabelConfig", "array [  MIN_DHD_GLOBALLABEL ..  MAX_DHD_GLOBALLABEL] of string");
  // The first three entries take their values from C++ constants. The others are literals, so
  // nothing here keeps them equal to a definition elsewhere.
  for (const auto& [name, value] : std::initializer_list<std::pair<const char*, int64_t>>{
           {"RM2200D_CMD_CTRL_BUTTON", RM2200D_CMD_CTRL_BUTTON}, {"RM2200D_CMD_PARAM_FADERSTATUS", RM2200D_CMD_PARAM_FADERSTATUS},
           {"RM2200D_CMD_PARAM_FADERASSIGN", RM2200D_CMD_PARAM_FADERASSIGN}, {"DefaultDHDPlayerOptions", 1},
           {"DefaultDHDCartwallOptions", 0}, {"ConfigurableMasterStateLogics", 3}, {"DefaultDHDGlobalStateOptions", 0},
           {"DefaultRM2200DPlayerOptions", 1}})
    i.AddConstant(name, "integer", Value::Int(value));
}

// A getter and setter of an enumeration or integer property.
template <class I, class T>
void DHDScriptPair(IScriptImportUnit& u, const std::string& iName, const std::string& iType, T (I::*iGet)(),
                   void (I::*iSet)(T)) {
  // The member pointer is captured by value because the lambda runs long after this function has
  // returned. The cast to a 64-bit integer lets one template serve enumerations and integers
  // alike.
  u.Method("Function Get" + iName + " : " + iType,
           ImportMethod<I>([iGet](I& o, TNativeCall& c) { c.Result = Value::Int(static_cast<int64_t>((o.*iGet)())); }));
  // The reverse cast turns the script's number back into T without checking that it names an
  // enumerator.
  u.Method("Procedure Set" + iName + "( iValue : " + iType + ")",
           ImportMethod<I>([iSet](I& o, TNativeCall& c) { (o.*iSet)(static_cast<T>(c.Int(0))); }));
}
// The same pair for text properties. It is separate because strings need Str8 and Text instead of
// a numeric cast, and because the setter takes a const reference.
template <class I>
void DHDScriptText(IScriptImportUnit& u, const std::string& iName, std::string (I::*iGet)(), void (I::*iSet)(const std::string&)) {
  u.Method("Function Get" + iName + " : string", ImportMethod<I>([iGet](I& o, TNativeCall& c) { c.Result = Value::Str8((o.*iGet)()); }));
  u.Method("Procedure Set" + iName + "( const iValue : string)", ImportMethod<I>([iSet](I& o, TNativeCall& c) { (o.*iSet)(c.Text(0)); }));
}
// Script integers are wider than the console's word parameters. The cast keeps the low 16 bits, so
// 65541 would arrive as 5.
uint16_t DHDWord(TNativeCall& c, size_t i) { return static_cast<uint16_t>(c.Int(i)); }

void DeclareDHDRemote(IScriptImportUnit& u) {
  // The two converters work in opposite directions: value wraps an interface pointer as a script
  // object of the named interface, and of gets the object back out of a script value. The lambdas
  // below copy them, since they outlive this function.
  const auto value = u.ObjectValue();
  const auto of = u.ObjectOf();
  using R = IDHDRemote;
  // The Method calls that follow belong to this interface until Done is called, so a new method
  // has to be added before that call.
  u.Interface("IDHDRemote", "IRemote", R::IID.ToString(), ImportHas<R>());
  DHDScriptPair<R, TDHDConsoleType>(u, "ConsoleType", "TDHDConsoleType", &R::GetConsoleType, &R::SetConsoleType);
  DHDScriptPair<R, TCommunicationMode>(u, "CommunicationMode", "TCommunicationMode", &R::GetCommunicationMode,
                                       &R::SetCommunicationMode);
  DHDScriptText<R>(u, "SerialPort", &R::GetSerialPort, &R::SetSerialPort);
  DHDScriptText<R>(u, "Hostname", &R::GetHostname, &R::SetHostname);
  DHDScriptPair<R, int>(u, "TCPPort", "integer", &R::GetTCPPort, &R::SetTCPPort);
  DHDScriptPair<R, TDHDLevelNotification>(u, "LevelNotification", "TDHDLevelNotification", &R::GetLevelNotification,
                                          &R::SetLevelNotification);
  // The init-capture "get = get" copies the member pointer into each lambda. The list being looped
  // over is a temporary and is gone by the time a script calls one of the three functions.
  for (const auto& [name, get] : std::initializer_list<std::pair<const char*, IStringsPtr (R::*)()>>{
           {"GetToolboxLogicIDs", &R::GetToolboxLogicIDs}, {"GetToolboxAudioIDs", &R::GetToolboxAudioIDs},
           {"GetToolboxFaderChannels", &R::GetToolboxFaderChannels}})
    u.Method(std::string("Function ") + name + " : IStrings",
             ImportMethod<R>([value, get = get](R& o, TNativeCall& c) { c.Result = value((o.*get)(), "IStrings"); }));
  u.Method("Function GetConsoleConfig : IConfigValues",
           ImportMethod<R>([value](R& o, TNativeCall& c) { c.Result = value(o.GetConsoleConfig(), "IConfigValues"); }));
  u.Method("Procedure SetConsoleConfig( iValue : IConfigValues)", ImportMethod<R>([of](R& o, TNativeCall& c) {
             // An object that does not implement IConfigValues becomes a null pointer in the cast
             // and reaches SetConsoleConfig as such.
             o.SetConsoleConfig(std::dynamic_pointer_cast<IConfigValues>(of(c[0])));
           }));
  // The payload is binary, so it is declared as AnsiString and read with ImportBytes, whereas
  // display texts go through Text.
  u.Method("Procedure SendPacket( iID : cardinal; iData : AnsiString)", ImportMethod<R>([](R& o, TNativeCall& c) {
             o.SendPacket(static_cast<uint32_t>(c.Int(0)), ImportBytes(c[1]));
           }));
  u.Method("Procedure SendPacketRaw( iID : cardinal; iLength : integer; iData0 : byte; iData1 : byte; iData2 : byte; iData3 : "
           "byte; iData4 : byte; iData5 : byte; iData6 : byte; iData7 : byte)",
           ImportMethod<R>([](R& o, TNativeCall& c) {
             // Arguments 0 and 1 are the ID and the length, so the data bytes are shifted by two:
             // iData0 is b(2) and iData7 is b(9).
             const auto b = [&](size_t i) { return static_cast<uint8_t>(c.Int(i)); };
             o.SendPacketRaw(static_cast<uint32_t>(c.Int(0)), static_cast<int>(c.Int(1)), b(2), b(3), b(4), b(5), b(6), b(7), b(8), b(9));
           }));
  // Names grouped in one declaration still count as separate arguments: iLeft is argument 1 and
  // iRight is argument 2.
  u.Method("Procedure SetMonitorChannel( iNumber : byte; iLeft, iRight : word)", ImportMethod<R>([](R& o, TNativeCall& c) {
             o.SetMonitorChannel(static_cast<uint8_t>(c.Int(0)), DHDWord(c, 1), DHDWord(c, 2));
           }));
  u.Method("Procedure SetPFL( iChannel : word; iValue, iAutoMute : boolean)",
           ImportMethod<R>([](R& o, TNativeCall& c) { o.SetPFL(DHDWord(c, 0), c.Bool(1), c.Bool(2)); }));
  u.Method("Procedure SetAllPFLOff", ImportMethod<R>([](R& o, TNativeCall&) { o.SetAllPFLOff(); }));
  u.Method("Procedure SetFaderOn( iChannel : word; iValue : boolean)",
           ImportMethod<R>([](R& o, TNativeCall& c) { o.SetFaderOn(DHDWord(c, 0), c.Bool(1)); }));
  // The level is signed, so it is cast to int16_t and does not go through DHDWord.
  u.Method("Procedure SetFaderLevel( iFader : word; iValue : smallint)",
           ImportMethod<R>([](R& o, TNativeCall& c) { o.SetFaderLevel(DHDWord(c, 0), static_cast<int16_t>(c.Int(1))); }));
  u.Method("Procedure SetLogic( iAddress : word; iValue : boolean)",
           ImportMethod<R>([](R& o, TNativeCall& c) { o.SetLogic(DHDWord(c, 0), c.Bool(1)); }));
  u.Method("Procedure RequestLogic( iAddress : word)", ImportMethod<R>([](R& o, TNativeCall& c) { o.RequestLogic(DHDWord(c, 0)); }));
  u.Method("Procedure SetChannelInputNumber( iFader, iChannel : word)",
           ImportMethod<R>([](R& o, TNativeCall& c) { o.SetChannelInputNumber(DHDWord(c, 0), DHDWord(c, 1)); }));
  u.Method("Procedure SetOutputRouting( iOutput, iInput : cardinal)", ImportMethod<R>([](R& o, TNativeCall& c) {
             o.SetOutputRouting(static_cast<uint32_t>(c.Int(0)), static_cast<uint32_t>(c.Int(1)));
           }));
  u.Method("Procedure SetChannelDisplay( iChannel : word; iText : string)",
           ImportMethod<R>([](R& o, TNativeCall& c) { o.SetChannelDisplay(DHDWord(c, 0), c.Text(1)); }));
  u.Method("Procedure ResetChannelDisplay( iChannel : word)",
           ImportMethod<R>([](R& o, TNativeCall& c) { o.ResetChannelDisplay(DHDWord(c, 0)); }));
  u.Method("Procedure RequestChannelInputNumber( iFader : word)",
           ImportMethod<R>([](R& o, TNativeCall& c) { o.RequestChannelInputNumber(DHDWord(c, 0)); }));
  u.Method("Procedure RequestFaderOn( iFader : word)", ImportMethod<R>([](R& o, TNativeCall& c) { o.RequestFaderOn(DHDWord(c, 0)); }));
  u.Method("Procedure RequestFaderLevel( iFader : word)",
           ImportMethod<R>([](R& o, TNativeCall& c) { o.RequestFaderLevel(DHDWord(c, 0)); }));
  // The array is an aggregate whose elements are aggregates themselves, one record for each
  // channel. The script gets its own values, so changing them does not affect the remote.
  u.Method("Function GetChannels : TDHDChannelInfoArray", ImportMethod<R>([](R& o, TNativeCall& c) {
             std::vector<Value> channels;
             for (const TDHDChannelInfo& channel : o.GetChannels()) channels.push_back(DHDChannelInfoValue(channel));
             c.Result = DHDScriptRecord(std::move(channels));
           }));
  u.Method("Function TryGetChannelState( iChannel : integer; out oState : TDHDChannelState) : boolean",
           ImportMethod<R>([](R& o, TNativeCall& c) {
             TDHDChannelState state;
             const bool known = o.TryGetChannelState(static_cast<int>(c.Int(0)), state);
             // Argument 1 is the out parameter, and assigning to c[1] hands the record back. It is
             // written even if the channel is unknown, so a script has to look at the result
             // before using oState.
             c[1] = DHDScriptRecord({Value::Bool(state.IsOn), Value::Bool(state.PFL), Value::Float(state.Level)});
             c.Result = Value::Bool(known);
           }));
  u.Done();
}

// A base interface is declared before the ones that name it as parent: IDHDAction first, then
// IDHDChannelValueAction, then the PFL and fader actions built on it.
void DeclareDHDActions(IScriptImportUnit& u) {
  u.Interface("IDHDAction", "IRemoteAction", IDHDAction::IID.ToString(), ImportHas<IDHDAction>());
  u.Done();
  u.Interface("IDHDSetAllPFLOffAction", "IDHDAction", IDHDSetAllPFLOffAction::IID.ToString(), ImportHas<IDHDSetAllPFLOffAction>());
  u.Done();
  using V = IDHDChannelValueAction;
  u.Interface("IDHDChannelValueAction", "IDHDAction", V::IID.ToString(), ImportHas<V>());
  u.Method("Function GetValue : boolean", ImportMethod<V>([](V& o, TNativeCall& c) { c.Result = Value::Bool(o.GetValue()); }));
  u.Method("Procedure SetValue( iValue : boolean)", ImportMethod<V>([](V& o, TNativeCall& c) { o.SetValue(c.Bool(0)); }));
  u.Done();
  using P = IDHDSetPFLAction;
  // GetValue and SetValue are not repeated here because they come with the parent
  // IDHDChannelValueAction.
  u.Interface("IDHDSetPFLAction", "IDHDChannelValueAction", P::IID.ToString(), ImportHas<P>());
  u.Method("Function GetAutoMute : boolean", ImportMethod<P>([](P& o, TNativeCall& c) { c.Result = Value::Bool(o.GetAutoMute()); }));
  u.Method("Procedure SetAutoMute( iValue : boolean)", ImportMethod<P>([](P& o, TNativeCall& c) { o.SetAutoMute(c.Bool(0)); }));
  u.Done();
  u.Interface("IDHDSetFaderOnAction", "IDHDChannelValueAction", IDHDSetFaderOnAction::IID.ToString(), ImportHas<IDHDSetFaderOnAction>());
  u.Done();
  using L = IDHDSetLogicAction;
  // Derives from IDHDAction directly, not from IDHDChannelValueAction, because it has an address
  // in place of a channel. That is why it declares its own GetValue and SetValue.
  u.Interface("IDHDSetLogicAction", "IDHDAction", L::IID.ToString(), ImportHas<L>());
  u.Method("Function GetAddress : integer", ImportMethod<L>([](L& o, TNativeCall& c) { c.Result = Value::Int(o.GetAddress()); }));
  u.Method("Procedure SetAddress( iValue : integer)", ImportMethod<L>([](L& o, TNativeCall& c) { o.SetAddress(static_cast<int>(c.Int(0))); }));
  u.Method("Function GetValue : boolean", ImportMethod<L>([](L& o, TNativeCall& c) { c.Result = Value::Bool(o.GetValue()); }));
  u.Method("Procedure SetValue( iValue : boolean)", ImportMethod<L>([](L& o, TNativeCall& c) { o.SetValue(c.Bool(0)); }));
  u.Done();
}

// The signatures below use type names from the types unit, so a type added to one of them has to
// be declared in DeclareDHDTypes as well.
void DeclareDHDInterfaces(IScriptImportUnit& u) {
  const auto of = u.ObjectOf();
  DeclareDHDRemote(u);
  DeclareDHDActions(u);
  using M = IRM2200DRemote;
  u.Interface("IRM2200DRemote", "ITCPRemote", M::IID.ToString(), ImportHas<M>());
  u.Method("Procedure SendPacket( iData : AnsiString)", ImportMethod<M>([](M& o, TNativeCall& c) { o.SendPacket(ImportBytes(c[0])); }));
  u.Done();
  using A = IDHDControlAPIRemote;
  u.Interface("IDHDControlAPIRemote", "IWebSocketRemote", A::IID.ToString(), ImportHas<A>());
  // As with SetConsoleConfig, a value object of another kind is passed on as a null pointer.
  u.Method("Procedure SetNodeValue( const iPath : string; iValue : IPersistentStorage)", ImportMethod<A>([of](A& o, TNativeCall& c) {
             o.SetNodeValue(c.Text(0), std::dynamic_pointer_cast<IPersistentStorage>(of(c[1])));
           }));
  u.Method("Procedure SetNodeValueString( const iPath : string; const iValue : string)",
           ImportMethod<A>([](A& o, TNativeCall& c) { o.SetNodeValueString(c.Text(0), c.Text(1)); }));
  // Script floating point is wider than the declared single, so the number is rounded to float
  // precision here.
  u.Method("Procedure SetNodeValueNumber( const iPath : string; const iValue : single)",
           ImportMethod<A>([](A& o, TNativeCall& c) { o.SetNodeValueNumber(c.Text(0), static_cast<float>(c.Float(1))); }));
  u.Method("Procedure SetNodeValueBoolean( const iPath : string; const iValue : boolean)",
           ImportMethod<A>([](A& o, TNativeCall& c) { o.SetNodeValueBoolean(c.Text(0), c.Bool(1)); }));
  u.Done();
  using G = IDHDRESTLogInterface;
  u.Interface("IDHDRESTLogInterface", "ILogInterface", G::IID.ToString(), ImportHas<G>());
  u.Method("Function GetGlobalLabelConfig : TDHDRESTLogInterfaceGlobalLabelConfig", ImportMethod<G>([](G& o, TNativeCall& c) {
             const TDHDRESTLogInterfaceGlobalLabelConfig labels = o.GetGlobalLabelConfig();
             std::vector<Value> texts;
             // Script lists count from 0 while labels count from MIN_DHD_GLOBALLABEL, so the label
             // with that number becomes the first element.
             for (int n = MIN_DHD_GLOBALLABEL; n <= MAX_DHD_GLOBALLABEL; ++n) texts.push_back(Value::Str8(labels.at(static_cast<size_t>(n))));
             c.Result = DHDScriptRecord(std::move(texts));
           }));
  u.Method("Procedure SetGlobalLabelConfig( const iValue : TDHDRESTLogInterfaceGlobalLabelConfig)",
           ImportMethod<G>([](G& o, TNativeCall& c) {
             // Agg() below needs an aggregate that really holds data. Anything else ends in a
             // script exception, before the configuration is touched.
             if (c[0].k != script::VKind::Agg || !c[0].p) throw script::EScriptException("Exception", "Invalid label list");
             // Starts with empty labels, so a list that is too short clears the remaining ones
             // instead of leaving their old texts.
             TDHDRESTLogInterfaceGlobalLabelConfig labels{};
             const auto& texts = c[0].Agg().v;
             // Element n goes to label n + 1: texts[0] is stored in labels.at(1). The second limit
             // keeps the highest index used at MAX_DHD_GLOBALLABEL, and further texts are ignored.
             for (size_t n = 0; n < texts.size() && n < static_cast<size_t>(MAX_DHD_GLOBALLABEL); ++n) labels.at(n + 1) = texts[n].ToUtf8();
             o.SetGlobalLabelConfig(labels);
           }));
  u.Done();
}

// These constants exist for their initialisers, which register the units during static
// initialisation. Within one source file that runs from top to bottom, so the types are registered
// before the interfaces that use them.
const bool kDHDTypesRegistered = RegisterScriptImportUnit(kDHDTypesUnit, DeclareDHDTypes, &TDHDModule::StaticClassInfo());
const bool kDHDInterfacesRegistered =
    RegisterScriptImportUnit(kDHDInterfacesUnit, DeclareDHDInterfaces, &TDHDModule::StaticClassInfo());

// The names are used twice, in GetCachedMethodNames and in the HasProc and CallProc calls, and
// sharing the constants keeps these equal.
const char* const kDHDCommandEvent = "ONDHDCOMMAND";
const char* const kDHDLogicEvent = "ONDHDLOGIC";

// The iIndex-th remote with interface I; nullptr when there are fewer.
template <class I>
std::shared_ptr<I> DHDScriptRemote(IInstanceData& iInstance, int iIndex) {
  // Two outcomes are kept apart: an index without a remote returns nullptr, while a failure to
  // reach the remote controller is thrown again with a text that says what was being attempted.
  try {
    int count = 0;
    for (const auto& item : TBaseRemoteAction::RequireRemoteController(iInstance)->ToArray())
      if (auto remote = std::dynamic_pointer_cast<I>(item))
        if (count++ == iIndex) return remote;
    return nullptr;
  } catch (const std::exception& e) {
    throw Exception(std::string("Unable to locate remote: ") + e.what());
  }
}

// Finds the classic remote whose object ID equals the message's sender. Other kinds of remote give
// nullptr even if the ID fits, and DoProcessMessage relies on that to filter packets. Exceptions
// also end in nullptr, so a notification does not fail over a missing controller.
IInterfacePtr DHDScriptSender(IInstanceData& iInstance, TObjectID iSender) {
  try {
    for (const auto& item : TBaseRemoteAction::RequireRemoteController(iInstance)->ToArray())
      if (std::dynamic_pointer_cast<IDHDRemote>(item))
        if (auto object = std::dynamic_pointer_cast<TInstanceObject>(item); object && object->GetObjectID() == iSender) return item;
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

// The three functions look the remote up on each call, not at compile time, so they see the
// remotes present at that moment. Their lambdas hold a plain pointer to the script they are added
// to and must not outlive it.
void TDHDScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  iScript.AddFunction("function DHDRemote(iIndex: integer): IDHDRemote;", [script](TNativeCall& c) {
    c.Result = script->ObjectValue(DHDScriptRemote<IDHDRemote>(script->GetInstance(), static_cast<int>(c.Int(0))), "IDHDRemote");
  });
  iScript.AddFunction("function RM2200DRemote(iIndex: integer): IRM2200DRemote;", [script](TNativeCall& c) {
    c.Result = script->ObjectValue(DHDScriptRemote<IRM2200DRemote>(script->GetInstance(), static_cast<int>(c.Int(0))),
                                   "IRM2200DRemote");
  });
  iScript.AddFunction("function DHDControlAPIRemote(iIndex: integer): IDHDControlAPIRemote;", [script](TNativeCall& c) {
    c.Result = script->ObjectValue(DHDScriptRemote<IDHDControlAPIRemote>(script->GetInstance(), static_cast<int>(c.Int(0))),
                                   "IDHDControlAPIRemote");
  });
}

// An event handled in DoProcessMessage should be listed here too, under the same upper-case name.
void TDHDNotificationScriptPlugin::GetCachedMethodNames(IStrings& iMethods) {
  iMethods.Add(kDHDCommandEvent);
  iMethods.Add(kDHDLogicEvent);
}

void TDHDNotificationScriptPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseNotificationScriptPlugin::DoProcessMessage(iMessage);
  // Both kinds of message are read through DataAt(0) and DataAt(1) below, so one with fewer than
  // two values is dropped here.
  if (!fScript || iMessage.DataCount() < 2) return;
  const char* event = iMessage.MessageType == MSG_DHD_RECEIVE ? kDHDCommandEvent
                      : iMessage.MessageType == MSG_DHD_LOGIC ? kDHDLogicEvent
                                                             : nullptr;
  // Checked before the sender is searched, so messages for which the script has no handler do not
  // cost a walk through all remotes.
  if (!event || !fScript->HasProc(event)) return;
  const IInterfacePtr sender = DHDScriptSender(fScript->GetInstance(), iMessage.Sender);
  // only the classic remote's packets
  if (iMessage.MessageType == MSG_DHD_RECEIVE && !sender) return;
  // The argument order is the handler's parameter list. A packet gives eleven arguments: sender,
  // ID, length and eight bytes. A logic change gives three: sender, address and state. A logic
  // message is passed on even if no sender was found.
  std::vector<Value> args{fScript->ObjectValue(sender, "IDHDRemote")};
  if (iMessage.MessageType == MSG_DHD_RECEIVE) {
    std::string data = iMessage.DataAt(1).AsString();
    // Packet IDs are unsigned 32-bit numbers, so they are read as 64 bits; those above 2147483647
    // would not fit a signed 32-bit integer.
    args.push_back(Value::Int(iMessage.DataAt(0).AsInt64()));
    // The length has to be taken before the padding below, or the handler could not tell real
    // bytes from filler.
    args.push_back(Value::Int(static_cast<int64_t>(data.size())));
    // Pads short data with zeros so that eight bytes can be read. Three bytes 1, 2, 3 arrive as
    // length 3 and 1, 2, 3, 0, 0, 0, 0, 0. Longer data is not cut, but only its first eight bytes
    // are passed while the length tells the full size.
    data.resize(std::max<size_t>(data.size(), 8), '\0');
    // Without the cast to uint8_t, a byte such as 0xFF would reach the script as -1 where char is
    // signed, instead of 255.
    for (size_t i = 0; i < 8; ++i) args.push_back(Value::Int(static_cast<uint8_t>(data[i])));
  } else {
    args.push_back(Value::Int(iMessage.DataAt(0).AsInteger()));
    args.push_back(Value::Bool(iMessage.DataAt(1).AsBoolean()));
  }
  fScript->CallProc(event, args);
}

}  // namespace skarvel

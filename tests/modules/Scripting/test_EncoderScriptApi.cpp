// The streaming encoder's script interfaces on the live encoder of the
// encoder module (the no-audio output on the virtual clock, one internal
// server connection on a loopback port) and on connections of every other
// kind and a switch-input action: every declared method is called on a live
// object or listed with its reason, and what scripts set reaches the encoder,
// its connections and the action.
#include <gtest/gtest.h>

#include <set>

#include "Playlist/engine/DSPInterfaces.h"
#include "ScriptingTestSupport.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/Encoder/EncoderActions.h"
#include "modules/Encoder/EncoderModule.h"
#include "modules/Encoder/EncoderScriptApi.h"
#include "modules/Encoder/FileAndDeviceConnections.h"
#include "modules/Encoder/ServerConnections.h"
#include "modules/Encoder/api/EncoderInterfaces.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"
#include "platform/script/Engine.h"

namespace skarvel::test {
namespace {

// The encoder's interfaces in the order their unit declares them.
const std::vector<std::string> kEncoderScriptInterfaces = {
    "IBassEncoderPlaybackDevice",       "IEncoderConnection",         "IEncoderConnectionList",
    "IBassEncEncoderConnection",        "IBaseShoutcastEncoderConnection", "IShoutcastEncoderConnection",
    "IIcecastEncoderConnection",        "IInternalServerEncoderConnection", "IAircheckEncoderConnection",
    "ILocalAudioEncoderConnection",     "IBassStreamingEncoder",      "IEncoderModule",
    "IEncoderSwitchInputAction",        "IEncoderConfigPage"};

// Scripts here work on real C++ objects: the encoder with its one configured connection, and
// separately created connections and an action that the encoder does not know. OfferLiveObjects
// makes them reachable by name, Run executes a source on a host of its own, and the tests then
// look at the same objects from C++. That way a value is checked on both sides of the script
// boundary.
class EncoderScriptApiTest : public ScriptingFixture {
protected:
  TModuleClassListScope fWithEncoder{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                      MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                      MakeModuleClass<TScriptingModule>(), MakeModuleClass<TEncoderModule>()}};
  void Configure() override {
    ScriptingFixture::Configure();
    // This section gives the encoder its only connection, the item 0 that the tests read and that
    // is offered as both LiveConnection and LiveInternal.
    WriteConfig("encoder", "[Connection0]\nType=Internal Server\nPort=0\nBus=Main\n");
  }
  IBassStreamingEncoderPtr Encoder() { return GetEncoderModule(Instance())->GetEncoder(); }
  // Registers a function without parameters whose result is the object, so a script uses the name
  // like a variable. The type name serves twice, in the declaration and in the conversion of the
  // value, and has to be the same in both. The lambda copies the shared pointer, which keeps the
  // object alive as long as the registered function exists.
  static void Offer(TSkarvelScript& iHost, const std::string& iName, const std::string& iType, const IInterfacePtr& iObject) {
    iHost.AddFunction("function " + iName + ": " + iType + ";",
                      [iObject, iType](script::TNativeCall& c) { c.Result = ScriptObjectValue(iObject, iType); });
  }
  // Connections of the kinds the encoder's list does not hold here, and an action; none is connected.
  std::shared_ptr<TShoutcastEncoderConnection> fShoutcast;
  std::shared_ptr<TIcecastEncoderConnection> fIcecast;
  std::shared_ptr<TAircheckEncoderConnection> fAircheck;
  std::shared_ptr<TLocalAudioEncoderConnection> fLocalAudio;
  std::shared_ptr<TEncoderSwitchInputAction> fSwitchAction;
  void SetUp() override {
    ScriptingFixture::SetUp();
    // These are created after the base SetUp because they need the running instance, and TearDown
    // releases them before the base fixture goes.
    fShoutcast = CreateInstanceObject<TShoutcastEncoderConnection>(Instance());
    fIcecast = CreateInstanceObject<TIcecastEncoderConnection>(Instance());
    fAircheck = CreateInstanceObject<TAircheckEncoderConnection>(Instance());
    fLocalAudio = CreateInstanceObject<TLocalAudioEncoderConnection>(Instance());
    fSwitchAction = CreateInstanceObject<TEncoderSwitchInputAction>(Instance());
  }
  void TearDown() override {
    fShoutcast.reset();
    fIcecast.reset();
    fAircheck.reset();
    fLocalAudio.reset();
    fSwitchAction.reset();
    ScriptingFixture::TearDown();
  }
  // Offers the live objects by name to the script.
  void OfferLiveObjects(TSkarvelScript& iHost) {
    Offer(iHost, "LiveModule", "IEncoderModule", GetEncoderModule(Instance()));
    // The item is looked up now, when it is offered, and not when the script calls the name. This
    // and the next line offer the same object under two interfaces, the general one and the
    // internal server's own.
    Offer(iHost, "LiveConnection", "IBassEncEncoderConnection", Encoder()->GetConnections()->GetItem(0));
    Offer(iHost, "LiveInternal", "IInternalServerEncoderConnection", Encoder()->GetConnections()->GetItem(0));
    Offer(iHost, "LiveShoutcast", "IShoutcastEncoderConnection", fShoutcast);
    Offer(iHost, "LiveIcecast", "IIcecastEncoderConnection", fIcecast);
    Offer(iHost, "LiveAircheck", "IAircheckEncoderConnection", fAircheck);
    Offer(iHost, "LiveLocalAudio", "ILocalAudioEncoderConnection", fLocalAudio);
    Offer(iHost, "LiveSwitchAction", "IEncoderSwitchInputAction", fSwitchAction);
  }
  // Runs the main block; what the script wrote with SystemLog, in order.
  std::vector<std::string> Run(const std::string& iSource, const std::function<void(TSkarvelScript&)>& iFunctions = {}) {
    TSkarvelScript host(Instance(), nullptr);
    // The functions have to be registered before Compile, since the source refers to them by name.
    // They belong to this host and go away with it at the end of the call.
    if (iFunctions) iFunctions(host);
    host.SetSource(iSource);
    host.Compile();
    // Counted after compiling and before executing, so lines from compilation or from an earlier
    // Run in the same test are left out. This relies on the log only growing: were it cleared
    // during Execute, the start of the range would lie past its end.
    const size_t before = LogLines(lcInfo).size();
    host.Execute();
    auto lines = LogLines(lcInfo);
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  }
};

TEST_F(EncoderScriptApiTest, ScriptsSetTheEncoderAndItsConnections) {
  auto encoder = Encoder();
  ASSERT_NE(encoder, nullptr);
  ASSERT_EQ(encoder->GetConnections()->GetCount(), 1);
  // Each value is set and then read back in the script, and the C++ getters are asked afterwards,
  // so a setter and getter that are wrong in the same way would still be noticed. The 'not'
  // conditions on eoNoMicPlayback and eiLine make sure that a member that was not set does not
  // read as set.
  auto lines = Run(R"(
var e: IBassStreamingEncoder; c: IBassEncEncoderConnection;
begin
  e := Encoder;
  e.SetDuckLevel(-12);
  e.SetInputEnabled(eiMic, True);
  e.SetOptions([eoLinkOnAir, eoPFLMute]);
  SystemLog(IntToStr(e.GetConnections.GetCount));
  c := e.GetConnections.GetItem(0) as IBassEncEncoderConnection;
  c.SetTitle('Skarvel FM');
  c.SetBitrate(192);
  c.SetRegions([1, 2]);
  c.SetBus(ebStereoMix2);
  SystemLog(c.GetTitle + ' ' + IntToStr(c.GetBitrate) + ' ' + IntToStr(Ord(c.GetBus)));
  if (eoPFLMute in e.GetOptions) and not (eoNoMicPlayback in e.GetOptions) then SystemLog('options');
  if e.GetInputEnabled(eiMic) and not e.GetInputEnabled(eiLine) then SystemLog('mic');
  if 2 in c.GetRegions then SystemLog('regions');
  if c.GetState = ecsDisconnected then SystemLog('disconnected');
  if e.GetMixerLevelInfo(emMaster) <> nil then SystemLog('levels');
end.)");
  // The lines written under an 'if' appear only when the condition holds, so a failed one shows up
  // as a gap in this list.
  EXPECT_EQ(lines, (std::vector<std::string>{"1", "Skarvel FM 192 " + std::to_string(ebStereoMix2), "options", "mic", "regions",
                                             "disconnected", "levels"}));
  EXPECT_EQ(encoder->GetDuckLevel(), -12);
  EXPECT_TRUE(encoder->GetInputEnabled(eiMic));
  EXPECT_EQ(encoder->GetOptions(), (TEncoderOptions{eoLinkOnAir, eoPFLMute}));
  auto connection = std::dynamic_pointer_cast<IBassEncEncoderConnection>(encoder->GetConnections()->GetItem(0));
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->GetTitle(), "Skarvel FM");
  EXPECT_EQ(connection->GetBitrate(), 192);
  EXPECT_EQ(connection->GetRegions(), (TOrdinalSet{1, 2}));
  EXPECT_EQ(connection->GetBus(), ebStereoMix2);
}

// Every method of the encoder's unit, called on the module, the encoder, its
// list and its connection; the gaps are refused when called, each with a reason.
TEST_F(EncoderScriptApiTest, EveryDeclaredMethodIsCallableOrListedWithItsReason) {
  ASSERT_NE(Encoder(), nullptr);
  // Maps an interface to the script expression that yields an object for it. Interfaces that
  // declare no methods of their own, such as IShoutcastEncoderConnection, need no entry; the loop
  // below demands one as soon as they gain a method.
  const std::map<std::string, std::string> objects = {{"IEncoderModule", "LiveModule"},
                                                      {"IBassStreamingEncoder", "Encoder"},
                                                      {"IEncoderConnectionList", "Encoder.GetConnections"},
                                                      {"IEncoderConnection", "Encoder.GetConnections.GetItem(0)"},
                                                      {"IBassEncEncoderConnection", "LiveConnection"},
                                                      {"IBaseShoutcastEncoderConnection", "LiveShoutcast"},
                                                      {"IAircheckEncoderConnection", "LiveAircheck"},
                                                      {"ILocalAudioEncoderConnection", "LiveLocalAudio"},
                                                      {"IEncoderSwitchInputAction", "LiveSwitchAction"}};
  auto imports = ScriptApiImports();
  // every interface of the unit that declares a method has a live object above
  for (const auto& name : kEncoderScriptInterfaces) {
    // The table is searched by lower-case name, so the declared spelling has to be folded first.
    const script::Type* type = imports->Table().FindType(script::Lower(name));
    ASSERT_NE(type, nullptr) << name;
    if (!type->methods.empty()) {
      EXPECT_TRUE(objects.count(name)) << name << " has methods but no live object";
    }
  }
  // Interface names keep their spelling here while method names are folded to lower case, because
  // the lookups below pair the map's key with m.name, which is lower case. The list covers the
  // whole script API, so the check for an empty reason reaches beyond the encoder's interfaces.
  std::set<std::pair<std::string, std::string>> gaps;
  for (const auto& g : ScriptApiGaps()) {
    EXPECT_FALSE(g.Reason.empty()) << g.Interface << "." << g.Method;
    gaps.insert({g.Interface, script::Lower(g.Method)});
  }
  std::string calls, variables;
  int declared = 0;
  for (const auto& [name, object] : objects) {
    const script::Type* type = imports->Table().FindType(script::Lower(name));
    ASSERT_NE(type, nullptr) << name;
    for (const auto& m : type->methods) {
      // An empty name marks a declaration that the compiler could not read. The test stops here,
      // as no call could be built from it.
      ASSERT_FALSE(m.name.empty()) << name << ": a declaration did not compile";
      ++declared;
      // Methods with this prefix have to be listed as gaps and are not called. They still count as
      // declared, and the loop that reads the results skips them in the same way.
      if (m.name.rfind("filteredmethod_", 0) == 0) {
        EXPECT_TRUE(gaps.count({name, m.name})) << name << "." << m.display;
        continue;
      }
      // Exactly one of the two must hold: the method has an implementation or it is listed as a
      // gap. A method with neither fails, and so does a gap left in the list after the method was
      // bound.
      EXPECT_NE(static_cast<bool>(m.impl), gaps.count({name, m.name}) > 0) << name << "." << m.display;
      std::string args;
      for (const auto& p : m.sig.params) {
        std::string arg;
        // Builds a neutral argument that compiles for the parameter's type. An enumeration needs a
        // cast from its ordinal, so a call of SetInputEnabled, which takes an input and a boolean,
        // becomes SetInputEnabled(TEncoderInput(0), False). Types without a case of their own get
        // 0, so a new kind of parameter that does not accept 0 would keep the whole script from
        // compiling.
        switch (p.t->k) {
          case script::TK::Enum: arg = p.t->name + "(0)"; break;
          case script::TK::Str: case script::TK::AStr: arg = "''"; break;
          case script::TK::Bool: arg = "False"; break;
          case script::TK::Set: arg = "[]"; break;
          default: arg = "0";
        }
        args += (args.empty() ? "" : ", ") + arg;
      }
      // a setter gets back what its getter gave where that matters for the live encoder
      if (m.name == "setsamplerate") args = "48000";
      // Like the line above, this replaces the complete argument list and goes by method name
      // alone, so it applies to every interface in the map that has a method of this name.
      if (m.name == "connect") args = "True";
      const std::string what = name + "." + m.display;
      // Each call has its own try block, so one exception does not end the run. Only the 'is not
      // bound' message is reported as refused; other exceptions are swallowed, because neutral
      // arguments may well be turned down by a working method. 'called' is printed in either case,
      // so an unbound method leaves both lines and a bound one only the second.
      calls += "  try " + object + "." + m.display + (args.empty() ? "" : "(" + args + ")") + ";\n"
               "  except if Pos('is not bound', GetExceptionMessage) > 0 then Print('refused " + what + "'); end;\n"
               "  Print('called " + what + "');\n";
    }
  }
  // Guards against a nearly empty table, with which the loops would pass without testing anything.
  // The method counts expected in the units test further down add up to 110 for these nine
  // interfaces.
  EXPECT_GT(declared, 100);
  std::string printed;
  // The lines that Run returns are ignored; the results arrive through Print in the captured
  // string. The closing Disconnect undoes the Connect that was called with True along the way.
  Run("begin\n" + calls + "  Encoder.Disconnect;\nend.", [&](TSkarvelScript& host) {
    host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
    OfferLiveObjects(host);
  });
  for (const auto& [name, object] : objects) {
    const script::Type* type = imports->Table().FindType(script::Lower(name));
    for (const auto& m : type->methods) {
      if (m.name.rfind("filteredmethod_", 0) == 0) continue;
      const std::string what = name + "." + m.display;
      // The line break is part of the search text, so a method whose name begins a longer one, as
      // SetTitle begins SetTitleUpdateDelay, is not found by mistake.
      EXPECT_NE(printed.find("called " + what + "\n"), std::string::npos) << what;
      // The run has to agree with the table: a method is refused exactly when it has no
      // implementation.
      EXPECT_EQ(printed.find("refused " + what + "\n") != std::string::npos, !m.impl) << what;
    }
  }
}


// Declares the units a module registered on a fresh table that holds only the
// standard library, and records what each interface declares.
class EncoderScriptUnitRecorder final : public IScriptImportUnit {
public:
  struct TInterface {
    std::string Name, Parent, Guid;
    std::vector<std::string> Decls;
  };
  // Starting with nothing but the standard library makes a type that a unit uses without declaring
  // it show up as a problem in the table.
  EncoderScriptUnitRecorder() { script::AddStandardLibrary(fImports); }
  script::TScriptImports& Imports() override { return fImports; }
  bool Knows(const std::string& iName) const override { return fImports.Table().FindType(script::Lower(iName)) != nullptr; }
  // Enters a bare interface, without parent or methods, so that declarations can mention it before
  // its turn comes. A name that is already known is left as it is.
  void Forward(const std::string& iName, const std::string& iGuid) override {
    if (!Knows(iName)) fImports.AddInterface(iName, "", iGuid);
  }
  void TypeOnce(const std::string& iName, const std::string& iDecl) override {
    if (!Knows(iName)) fImports.AddType(iName, iDecl);
  }
  // Opens a new record and overwrites the previous one, so Done must have been called for that one
  // before. The function for casting objects is not kept, since no script runs on this table.
  void Interface(const std::string& iName, const std::string& iParent, const std::string& iGuid,
                 std::function<bool(const IInterfacePtr&)>) override {
    fCurrent = {iName, iParent, iGuid, {}};
  }
  void Method(const std::string& iDecl, TMethod) override { fCurrent.Decls.push_back(iDecl); }
  // Recorded just like a bound method, so the counts in the test below include the gaps.
  void Gap(const std::string& iDecl, const std::string&) override { fCurrent.Decls.push_back(iDecl); }
  // The collected declarations are compiled only now, all at once with the parent and GUID, and
  // the record is then appended. The order of these calls is the interface order that the test
  // compares.
  void Done() override {
    fImports.AddInterface(fCurrent.Name, fCurrent.Parent, fCurrent.Guid, fCurrent.Decls);
    Interfaces.push_back(fCurrent);
  }
  TObjectValue ObjectValue() override { return &ScriptObjectValue; }
  TObjectOf ObjectOf() override { return &ScriptObjectOf; }
  const script::ImportTable& Table() const { return fImports.Table(); }
  std::vector<TInterface> Interfaces;

private:
  script::TScriptImports fImports;
  TInterface fCurrent;
};

// The types come before the interfaces, the interfaces in their order with
// their parents, GUIDs and slot counts; both units declare all they use, so
// every declaration compiles on a table without the core's units.
TEST(EncoderScriptUnitsTest, UnitsDeclareTheirTypesFirstAndTheInterfacesInOrder) {
  // -1 stands for a unit that has not been seen yet. Both indexes come from the registration
  // order, which is what the test is about.
  int types = -1, interfaces = -1;
  EncoderScriptUnitRecorder recorder;
  const auto& units = ScriptImportUnits();
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i].Unit == kEncoderTypesUnit) types = static_cast<int>(i);
    if (units[i].Unit != kEncoderInterfacesUnit) continue;
    interfaces = static_cast<int>(i);
    // If the types' unit were registered later, its index would still be -1 at this point and the
    // test would stop before using it as a subscript.
    ASSERT_GE(types, 0) << "the interfaces' unit comes before the types' unit";
    units[static_cast<size_t>(types)].Declare(recorder);
    units[i].Declare(recorder);
  }
  ASSERT_GE(interfaces, 0);
  // Declarations that fail to compile are collected in the table and do not raise an exception, so
  // they have to be asked for.
  EXPECT_EQ(recorder.Table().problems, std::vector<std::string>{});

  struct Expected {
    std::string Parent, Guid;
    size_t Methods;
  };
  // The numbers count what an interface declares itself and leave out what it inherits.
  // IShoutcastEncoderConnection therefore has 0, although its parent declares 4 and its
  // grandparent 31.
  const std::map<std::string, Expected> expected = {
      {"IBassEncoderPlaybackDevice", {"IPlaybackDevice", "{75DC2E4D-917D-4996-B4F7-E3A0B6C6B3F9}", 0}},
      {"IEncoderConnection", {"IConfigObject", "{FA54A2F5-EB50-43D1-ABCE-91782E7DD920}", 17}},
      {"IEncoderConnectionList", {"", "{61DA99D4-48CF-4F25-BF6A-8E632F637FD7}", 5}},
      {"IBassEncEncoderConnection", {"IEncoderConnection", IBassEncEncoderConnection::IID.ToString(), 31}},
      {"IBaseShoutcastEncoderConnection", {"IBassEncEncoderConnection", "{BBF70F7E-308E-4480-ADA8-3F9EF34382DA}", 4}},
      {"IShoutcastEncoderConnection", {"IBaseShoutcastEncoderConnection", "{1CF51524-B20E-41D1-9FC9-E2870E470311}", 0}},
      {"IIcecastEncoderConnection", {"IBaseShoutcastEncoderConnection", "{6DE960F5-9A89-448C-88CE-47C2A2BDA1F7}", 0}},
      {"IInternalServerEncoderConnection", {"IBassEncEncoderConnection", "{87AF6923-7651-46DF-89F7-4E9F5438DBDF}", 0}},
      {"IAircheckEncoderConnection", {"IEncoderConnection", "{5DB3EEFC-A63E-42D3-9CD6-2C11C3528DB9}", 11}},
      {"ILocalAudioEncoderConnection", {"IEncoderConnection", "{E5B7E65D-867B-4BC6-82E7-1C92040C7D22}", 2}},
      {"IBassStreamingEncoder", {"IUpdateObject", IBassStreamingEncoder::IID.ToString(), 35}},
      {"IEncoderModule", {"IModule", "{B8F6249C-A028-4401-8486-967B42DC0645}", 1}},
      {"IEncoderSwitchInputAction", {"IAction", IEncoderSwitchInputAction::IID.ToString(), 4}},
      {"IEncoderConfigPage", {"", "{86889DEB-D38E-4618-B53C-199C8B5EE25C}", 0}},
  };
  std::vector<std::string> order;
  for (const auto& i : recorder.Interfaces) {
    order.push_back(i.Name);
    auto it = expected.find(i.Name);
    // An interface that is not in the map is passed over here without a failure; the comparison of
    // the whole order after the loop reports it, as it does a missing one.
    if (it == expected.end()) continue;
    EXPECT_EQ(i.Parent, it->second.Parent) << i.Name;
    EXPECT_EQ(i.Guid, it->second.Guid) << i.Name;
    EXPECT_EQ(i.Decls.size(), it->second.Methods) << i.Name;
  }
  EXPECT_EQ(order, kEncoderScriptInterfaces);

  // the types unit declares every type of its own
  std::vector<std::string> typeOrder;
  // Only names the recorder knows are collected, so the comparison with 16, the length of this
  // list, fails as soon as one type is not declared.
  for (const char* name : {"TBassStreamingFormat", "TBassStreamingFormats", "TEncoderState", "TEncoderConnectionState",
                           "TEncoderConnectionCharset", "TEncoderConnectionCharsets", "TEncoderOption", "TEncoderOptions",
                           "TEncoderMixer", "TEncoderMixers", "TEncoderStereoMix", "TEncoderBus", "TEncoderBusses",
                           "TEncoderInput", "TEncoderInputs", "TEncoderStereoMixConfig"})
    if (recorder.Knows(name)) typeOrder.push_back(name);
  EXPECT_EQ(typeOrder.size(), 16u);
}

TEST_F(EncoderScriptApiTest, TheConstantsHaveTheirValues) {
  // The expected text is decimal whatever the notation here: 0x4004 is 16384 + 4, so the script
  // has to print 16388.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"DefaultEncoderOptions", 0}, {"AllBassStreamingFormats", 7}, {"PlayerInputs", 3},         {"MicInputs", 5},
      {"RecordInputs", 7},          {"MixerInputs", 7},             {"MixerOutputs", 1},         {"cdECGeneral", 0x1000},
      {"cdECState", 0x2000},        {"cdECConnectionDetails", 0x4004}, {"cdECMetadata", 0x8004}, {"cdECListeners", 0x10000},
      {"cdECBusAudioSink", 0x20000}};
  std::string body, expected, printed;
  for (const auto& [name, value] : cases) {
    // One Print for each constant, in the order of the list, so that line n of the output belongs
    // to case n.
    body += "  Print(IntToStr(" + name + "));\n";
    expected += std::to_string(value) + "\n";
  }
  Run("begin\n" + body + "end.", [&](TSkarvelScript& host) {
    host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
  });
  EXPECT_EQ(printed, expected);
}

// What a script sets through each connection kind and the action is what the
// C++ object holds afterwards, and what the script reads back; the objects the
// encoder hands out are its own.
TEST_F(EncoderScriptApiTest, EveryConnectionKindAndTheActionTakeWhatScriptsSet) {
  ASSERT_NE(Encoder(), nullptr);
  auto internal = std::dynamic_pointer_cast<IInternalServerEncoderConnection>(Encoder()->GetConnections()->GetItem(0));
  ASSERT_NE(internal, nullptr);
  // A case follows one value all the way: the script sets it, reads it back as text, and the C++
  // object is asked after the run. A wrong setter and a wrong getter that cancel each other out in
  // the script are caught by the last step.
  struct Case {
    std::string Set;   // a statement of the script
    std::string Read;  // an expression whose text the script prints
    std::string Printed;
    std::function<bool()> Holds;  // what the C++ object holds afterwards
  };
  // Where a set is written, the reading mostly asks for a member and a non-member together. After
  // [pitMusic, pitNews], for example, pitNews gives 1 and pitVoice gives 0, so "10" is printed; a
  // getter returning everything would give "11".
  const std::vector<Case> cases = {
      {"LiveShoutcast.SetTitleUpdateDelay(7)", "IntToStr(LiveShoutcast.GetTitleUpdateDelay)", "7",
       [&] { return fShoutcast->GetTitleUpdateDelay() == 7; }},
      {"LiveShoutcast.SetIncludeItemTypes([pitMusic, pitNews])",
       "IntToStr(Ord(pitNews in LiveShoutcast.GetIncludeItemTypes)) + IntToStr(Ord(pitVoice in LiveShoutcast.GetIncludeItemTypes))",
       "10", [&] { return fShoutcast->GetIncludeItemTypes() == TPlaylistItemTypes{pitMusic, pitNews}; }},
      {"LiveShoutcast.SetGenre('Jazz')", "LiveShoutcast.GetGenre", "Jazz", [&] { return fShoutcast->GetGenre() == "Jazz"; }},
      {"LiveShoutcast.SetAIM('aim-contact')", "LiveShoutcast.GetAIM", "aim-contact",
       [&] { return fShoutcast->GetField("AIM").AsString() == "aim-contact"; }},
      {"LiveShoutcast.SetIRC('#skarvel')", "LiveShoutcast.GetIRC", "#skarvel",
       [&] { return fShoutcast->GetField("IRC").AsString() == "#skarvel"; }},
      {"LiveShoutcast.SetICQ('123456')", "LiveShoutcast.GetICQ", "123456",
       [&] { return fShoutcast->GetField("ICQ").AsString() == "123456"; }},
      {"LiveIcecast.SetTitleUpdateDelay(3)", "IntToStr(LiveIcecast.GetTitleUpdateDelay)", "3",
       [&] { return fIcecast->GetTitleUpdateDelay() == 3; }},
      {"LiveIcecast.SetIncludeItemTypes([pitVoice])", "IntToStr(Ord(pitVoice in LiveIcecast.GetIncludeItemTypes))", "1",
       [&] { return fIcecast->GetIncludeItemTypes() == TPlaylistItemTypes{pitVoice}; }},
      {"LiveIcecast.SetMimeType('audio/ogg')", "LiveIcecast.GetMimeType", "audio/ogg",
       [&] { return fIcecast->GetMimeType() == "audio/ogg"; }},
      {"LiveInternal.SetDescription('Late show')", "LiveInternal.GetDescription", "Late show",
       [&] { return internal->GetDescription() == "Late show"; }},
      {"LiveAircheck.SetDirectory('/srv/aircheck')", "LiveAircheck.GetDirectory", "/srv/aircheck",
       [&] { return fAircheck->GetDirectory() == "/srv/aircheck"; }},
      {"LiveAircheck.SetFilenameFormat('Air-%Y')", "LiveAircheck.GetFilenameFormat", "Air-%Y",
       [&] { return fAircheck->GetFilenameFormat() == "Air-%Y"; }},
      {"LiveAircheck.SetSplitDuration(15)", "IntToStr(LiveAircheck.GetSplitDuration)", "15",
       [&] { return fAircheck->GetSplitDuration() == 15; }},
      {"LiveAircheck.SetCueSheetEnabled(True)", "IntToStr(Ord(LiveAircheck.GetCueSheetEnabled))", "1",
       [&] { return fAircheck->GetCueSheetEnabled(); }},
      {"LiveAircheck.SetCueSheetItemTypes([pitMusic])",
       "IntToStr(Ord(pitMusic in LiveAircheck.GetCueSheetItemTypes)) + IntToStr(Ord(pitNews in LiveAircheck.GetCueSheetItemTypes))",
       "10", [&] { return fAircheck->GetCueSheetItemTypes() == TPlaylistItemTypes{pitMusic}; }},
      {"LiveAircheck.SetCustomCaption('Air')", "LiveAircheck.GetCustomCaption", "Air",
       [&] { return fAircheck->GetCustomCaption() == "Air"; }},
      {"LiveLocalAudio.SetPlaybackDevice('NOAUDIO')", "LiveLocalAudio.GetPlaybackDevice", "NOAUDIO",
       [&] { return fLocalAudio->GetPlaybackDevice() == "NOAUDIO"; }},
      {"LiveLocalAudio.SetListenersOffset(4)", "IntToStr(LiveLocalAudio.GetListenersOffset)", "4",
       [&] { return fLocalAudio->GetListenersOffset() == 4; }},
      {"LiveSwitchAction.SetInput(eiLine)", "IntToStr(Ord(LiveSwitchAction.GetInput))", std::to_string(eiLine),
       [&] { return fSwitchAction->GetInput() == eiLine; }},
      {"LiveSwitchAction.SetNewState(False)", "IntToStr(Ord(LiveSwitchAction.GetNewState))", "0",
       [&] { return !fSwitchAction->GetNewState(); }},
  };
  // the defaults the cases change, so that each case shows its own change
  ASSERT_NE(fShoutcast->GetIncludeItemTypes(), (TPlaylistItemTypes{pitMusic, pitNews}));
  ASSERT_EQ(fSwitchAction->GetInput(), eiMic);
  ASSERT_TRUE(fSwitchAction->GetNewState());
  ASSERT_FALSE(fAircheck->GetCueSheetEnabled());

  // Pairs a script expression with a function that fetches the object in C++, so that the two can
  // be compared for identity and not merely for type.
  struct Handed {
    std::string Expression;
    std::function<IInterfacePtr()> Object;
  };
  auto e = Encoder();
  const std::vector<Handed> handed = {
      {"LiveAircheck.GetEncoderSettings", [&] { return fAircheck->GetEncoderSettings(); }},
      {"LiveAircheck.GetDSPPlugins", [&] { return fAircheck->GetDSPPlugins(); }},
      {"LiveInternal.GetDSPPlugins", [&] { return internal->GetDSPPlugins(); }},
      {"Encoder.GetMixerDSPPlugins(emMasterPreDSP)", [&] { return e->GetMixerDSPPlugins(emMasterPreDSP); }},
      {"Encoder.GetBusDSPPlugins(ebStereoMix1)", [&] { return e->GetBusDSPPlugins(ebStereoMix1); }},
      {"Encoder.GetInputDSPPlugins(eiLine)", [&] { return e->GetInputDSPPlugins(eiLine); }},
      {"Encoder.GetInputAudioSinkProvider(eiSecondary)", [&] { return e->GetInputAudioSinkProvider(eiSecondary); }},
      {"Encoder.GetRecordDeviceAccess(emMasterPreDSP)", [&] { return e->GetRecordDeviceAccess(emMasterPreDSP); }},
      {"Encoder.GetInputMixer(eiSecondary)", [&] { return e->GetInputMixer(eiSecondary); }},
  };
  std::string body;
  for (const auto& c : cases) body += "  " + c.Set + ";\n  Print(" + c.Read + ");\n";
  // The index passed to Keep links the object the script received to its entry in the list when
  // the results are compared.
  for (size_t i = 0; i < handed.size(); ++i) body += "  Keep(" + std::to_string(i) + ", " + handed[i].Expression + ");\n";
  std::string printed;
  std::map<int64_t, IInterfacePtr> kept;
  Run("begin\n" + body + "end.", [&](TSkarvelScript& host) {
    host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
    // ScriptObjectOf turns the script's value back into a C++ pointer. The map holds shared
    // pointers, so the objects can still be compared after the script's host is gone.
    host.AddFunction("procedure Keep(I: integer; O: IUnknown);",
                     [&](script::TNativeCall& c) { kept[c.Int(0)] = ScriptObjectOf(c[1]); });
    OfferLiveObjects(host);
  });
  std::string expected;
  for (const auto& c : cases) expected += c.Printed + "\n";
  EXPECT_EQ(printed, expected);
  for (const auto& c : cases) EXPECT_TRUE(c.Holds()) << c.Set;
  for (size_t i = 0; i < handed.size(); ++i) {
    const auto object = handed[i].Object();
    // This check is needed besides the next one: subscripting the map yields null for an index the
    // script never stored, and two nulls would compare as equal.
    EXPECT_NE(object, nullptr) << handed[i].Expression;
    EXPECT_EQ(kept[static_cast<int64_t>(i)], object) << handed[i].Expression;
  }
}

// A script reaches each kind through its own interface and no other; the
// encoder's input devices, and only they, are the encoder's playback devices.
TEST_F(EncoderScriptApiTest, EachConnectionKindAndDeviceCastsToItsOwnInterfacesOnly) {
  ASSERT_NE(Encoder(), nullptr);
  IInterfacePtr encoderDevice, otherDevice;
  auto devices = Instance().GetPlaybackDevices();
  ASSERT_NE(devices, nullptr);
  // The encoder's device is found by its ID, and the counterexample is the first device outside
  // the class "Encoder". A device of that class with another ID is used for neither.
  for (int i = 0; i < devices->GetCount(); ++i) {
    auto device = devices->GetAudioDevice(i);
    if (device->GetID() == "Encoder") encoderDevice = device;
    else if (!otherDevice && device->GetDeviceClass() != "Encoder") otherDevice = device;
  }
  ASSERT_NE(encoderDevice, nullptr);
  ASSERT_NE(otherDevice, nullptr);
  struct Case {
    std::string Object, Interface;
    bool Supported;
  };
  // The false rows pair an object with a sibling's interface or an unrelated one. They would fail
  // if casts merely checked that the object exists.
  const std::vector<Case> cases = {
      {"LiveShoutcast", "IBaseShoutcastEncoderConnection", true},
      {"LiveShoutcast", "IIcecastEncoderConnection", false},
      {"LiveIcecast", "IIcecastEncoderConnection", true},
      {"LiveIcecast", "IShoutcastEncoderConnection", false},
      {"LiveInternal", "IInternalServerEncoderConnection", true},
      {"LiveInternal", "IBaseShoutcastEncoderConnection", false},
      {"LiveAircheck", "IAircheckEncoderConnection", true},
      {"LiveAircheck", "IBassEncEncoderConnection", false},
      {"LiveAircheck", "ILocalAudioEncoderConnection", false},
      {"LiveLocalAudio", "ILocalAudioEncoderConnection", true},
      {"LiveLocalAudio", "IAircheckEncoderConnection", false},
      {"LiveSwitchAction", "IEncoderSwitchInputAction", true},
      {"LiveShoutcast", "IEncoderSwitchInputAction", false},
      {"LiveShoutcast", "IEncoderConfigPage", false},
      {"EncoderDevice", "IBassEncoderPlaybackDevice", true},
      {"OtherDevice", "IBassEncoderPlaybackDevice", false},
  };
  std::string vars, body, expected;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Each case needs a variable of its own because the declared type differs from row to row.
    const std::string v = "V" + std::to_string(i);
    vars += "  " + v + ": " + cases[i].Interface + ";\n";
    // Row 0 becomes V0 := LiveShoutcast as IBaseShoutcastEncoderConnection and prints 1. An
    // unsupported cast raises an exception and prints 'refused', and the try block around each row
    // lets the following rows run.
    body += "  try " + v + " := " + cases[i].Object + " as " + cases[i].Interface + "; Print(IntToStr(Ord(" + v +
            " <> nil))); except Print('refused'); end;\n";
    expected += cases[i].Supported ? "1\n" : "refused\n";
  }
  std::string printed;
  Run("var\n" + vars + "begin\n" + body + "end.", [&](TSkarvelScript& host) {
    host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
    OfferLiveObjects(host);
    // Both devices are offered under the general IPlaybackDevice, so the type known to the script
    // does not give the answer away and the cast has to be decided by the object at run time.
    Offer(host, "EncoderDevice", "IPlaybackDevice", encoderDevice);
    Offer(host, "OtherDevice", "IPlaybackDevice", otherDevice);
  });
  EXPECT_EQ(printed, expected);
}

}  // namespace
}  // namespace skarvel::test

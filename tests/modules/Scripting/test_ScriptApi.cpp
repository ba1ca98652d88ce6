// The script API binds: every method that an import unit declares is either
// callable (a script calls it on a live object of the headless instance and
// reaches the system's operation) or listed as not callable with its reason,
// and a script's call of such a method is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "Classes/interfaces/AlbumArtService.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Playlist/StandardAttributes.h"
#include "Sql/SimpleSQLInterface.h"
#include "Instance/PseudoTerminal.h"
#include "Instance/services/SerialPorts.h"
#include "MixerTestSupport.h"
#include "ScriptingTestSupport.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "modules/REST/RESTClient.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"
#include "platform/script/Engine.h"

namespace skarvel::test {
namespace {

// An album-art service that has no pictures.
class TNoAlbumArt final : public IAlbumArtService {
public:
  bool ExtractArtwork(const std::string&, std::string&, std::vector<uint8_t>&) override { return false; }
};

class ScriptApiTest : public ScriptingFixture {
protected:
  // a serial port on a pseudo-terminal and a sound server's mixer, for the objects behind them
  TPseudoTerminal fLine;
  TMixerTestDevice fMixer;
  void Configure() override {
    ScriptingFixture::Configure();
    WriteConfig("serial", "[COM7]\nDevice=" + fLine.SlaveName() + "\n");
  }
  // A script expression that gives a live object of the interface.
  static std::string LiveObject(const std::string& iInterface) {
    if (iInterface == "IPlaylistItem") return "TheItem";
    if (iInterface == "IPlaylist" || iInterface == "IUpdateObject") return "CurrentPlaylist";
    if (iInterface == "IPlaybackControl") return "Playlist(0)";
    if (iInterface == "IPlayoutEngine") return "PlayoutEngine";
    if (iInterface == "IInstanceData") return "Instance";
    if (iInterface == "IFactory") return "Factory";
    if (iInterface == "IRemoteController") return "Instance.GetRemoteController";
    if (iInterface == "ICartwallItem" || iInterface == "IAudioCartwallItem") return "LiveCart";
    if (iInterface == "IStrings") return "LiveStrings";
    if (iInterface == "IStringsEnumerator") return "LiveStrings.GetEnumerator";
    if (iInterface == "IRESTRemote") return "LiveRemote";
    if (iInterface == "IPersistentStorage") return "JSONToPersistentStorage('{\"a\": 1}')";
    if (iInterface == "IPersistentNumber") return "JSONToPersistentStorage('2.5').AsNumber";
    if (iInterface == "IPersistentString") return "JSONToPersistentStorage('\"x\"').AsString";
    if (iInterface == "IPersistentBoolean") return "JSONToPersistentStorage('true').AsBoolean";
    if (iInterface == "IPersistentArray") return "JSONToPersistentStorage('[1, {}]').AsArray";
    if (iInterface == "IPersistentArrayEnumerator") return "JSONToPersistentStorage('[1]').AsArray.GetEnumerator";
    if (iInterface == "IPersistentObject") return "JSONToPersistentStorage('{\"a\": 1, \"b\": [2]}').AsObject";
    // no value of the tree is a date-time: a stand-in, whose every method is refused anyway
    if (iInterface == "IPersistentDateTime") return "LiveDateTime";
    if (iInterface.rfind("IPersistent", 0) == 0) return "JSONToPersistentStorage('null')";
    if (iInterface == "ISXMLDocument") return "CreateXMLDocFromXML('<a b=\"1\"><c>t</c></a>')";
    if (iInterface == "ISXMLNode") return "CreateXMLDocFromXML('<a b=\"1\"><c>t</c></a>').GetDocumentElement";
    if (iInterface == "ISXMLNodeList") return "CreateXMLDocFromXML('<a><c/></a>').GetDocumentElement.GetChildNodes";
    if (iInterface == "ISXMLNodeListEnumerator") return "CreateXMLDocFromXML('<a><c/></a>').GetDocumentElement.GetChildNodes.GetEnumerator";
    if (iInterface == "ICartwallControl") return "Cartwall";
    if (iInterface == "ICartPlayerControl") return "LiveCartPlayer";
    if (iInterface == "IRESTClient") return "LiveRESTClient";
    if (iInterface == "IConfigObject" || iInterface == "IDatabase") return "LiveDatabase";
    if (iInterface == "IConfiguration") return "Config";
    if (iInterface == "IConfigValues") return "Config.ReadSectionValues('serial', 'COM7')";
    if (iInterface == "IConfigValuesList") return "Config.ReadMultiSectionValues('serial', 'COM')";
    if (iInterface == "ISerialPortManager") return "Instance.GetSerialPortManager";
    if (iInterface == "IComPort") return "ComPort('COM7')";
    if (iInterface == "IMixer") return "Mixer(MixerCount - 1)";
    if (iInterface == "IAlbumArtService") return "LiveAlbumArt";
    return "";
  }
  // An argument of the parameter's type: the live item for items, the type's zero otherwise.
  static std::string ArgumentOf(const script::Type* iType) {
    switch (iType->k) {
      case script::TK::Int: case script::TK::Float: return "0";
      case script::TK::Bool: return "False";
      case script::TK::Enum: return iType->name + "(0)";
      case script::TK::Str: case script::TK::AStr: return "''";
      case script::TK::Intf: return iType->name == "IPlaylistItem" ? "TheItem" : "nil";
      case script::TK::Set: case script::TK::OpenArr: return "[]";
      case script::TK::Char: return "'N'";
      default: return "nil";
    }
  }
};

TEST_F(ScriptApiTest, EveryDeclaredMethodIsCallableOrListedWithItsReason) {
  ASSERT_FALSE(fLine.SlaveName().empty());
  // under ThreadSanitizer there is no mixer device: the mixer's calls raise into the script, and still count as called
  fMixer.Start();
  if (HasFatalFailure()) return;
  StartPlayout();
  auto imports = ScriptApiImports();
  std::set<std::pair<std::string, std::string>> gaps;
  for (const auto& g : ScriptApiGaps()) {
    EXPECT_FALSE(g.Reason.empty()) << g.Interface << "." << g.Method;
    gaps.insert({g.Interface, script::Lower(g.Method)});
  }
  std::string calls, variables;
  size_t bound = 0;
  int outs = 0;
  for (const auto& i : ScriptApiInterfaces()) {
    const script::Type* type = imports->Table().FindType(script::Lower(i.Name));
    ASSERT_NE(type, nullptr) << i.Name;
    const std::string object = LiveObject(i.Name);
    ASSERT_FALSE(object.empty()) << "no live object for " << i.Name;
    for (const auto& m : type->methods) {
      ASSERT_FALSE(m.name.empty()) << i.Name << ": a declaration did not compile";
      const bool listed = gaps.count({i.Name, m.name}) > 0;
      EXPECT_NE(static_cast<bool>(m.impl), listed) << i.Name << "." << m.display;
      if (m.impl) ++bound;
      std::string args;
      for (const auto& p : m.sig.params) {
        std::string arg = ArgumentOf(p.t);
        // var and out parameters, records and arrays get a variable of their own type
        const bool structured = p.t->k == script::TK::Rec || p.t->k == script::TK::SArr || p.t->k == script::TK::DArr;
        if (p.mode == script::PMode::Var || p.mode == script::PMode::Out || structured) {
          arg = "Out" + std::to_string(outs++);
          variables += "  " + arg + ": " + p.t->name + ";\n";
        }
        args += (args.empty() ? "" : ", ") + arg;
      }
      const std::string what = i.Name + "." + m.display;
      calls += "  try " + object + "." + m.display + (args.empty() ? "" : "(" + args + ")") + ";\n"
               "  except if Pos('is not bound', GetExceptionMessage) > 0 then Print('refused " + what + "'); end;\n"
               "  Print('called " + what + "');\n";
    }
  }
  std::string printed;
  TSkarvelScript host(Instance(), Instance().GetFactory().CreatePlaylist());
  host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
  auto item = SineItem(400, 1.0);
  auto cart = AddCart(600, 1.0);
  ASSERT_TRUE(cart);
  host.AddFunction("function LiveCart: IAudioCartwallItem;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(cart, "IAudioCartwallItem"); });
  auto strings = Instance().GetFactory().CreateStrings();
  strings->Add("a=1");
  auto remote = std::make_shared<TRecordingRESTRemote>();
  host.AddFunction("function LiveRemote: IRESTRemote;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(remote, "IRESTRemote"); });
  auto player = Cartwall()->GetActivePage()->GetPlayerControlOfItem(cart);
  ASSERT_TRUE(player);
  host.AddFunction("function LiveCartPlayer: ICartPlayerControl;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(player, "ICartPlayerControl"); });
  // nobody listens on the discard port: each request fails at once, into the script
  auto client = CreateInstanceObject<TRESTClient>(Instance(), "http://127.0.0.1:9", "", "");
  host.AddFunction("function LiveRESTClient: IRESTClient;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(client, "IRESTClient"); });
  // a script database without its file: each operation that needs the script raises, into the calling script
  auto database = Instance().GetFactory().CreateObjectByClassID(IDatabase::IID, "Script");
  host.AddFunction("function LiveDatabase: IDatabase;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(database, "IDatabase"); });
  auto albumArt = std::make_shared<TNoAlbumArt>();
  host.AddFunction("function LiveAlbumArt: IAlbumArtService;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(albumArt, "IAlbumArtService"); });
  host.AddFunction("function LiveDateTime: IPersistentDateTime;", [](script::TNativeCall& c) {
    c.Result = ScriptObjectValue(CreatePersistentNumber(0), "IPersistentDateTime");
  });
  host.AddFunction("function LiveStrings: IStrings;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(strings, "IStrings"); });
  host.AddFunction("function LiveItem: IPlaylistItem;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(item, "IPlaylistItem"); });
  host.SetSource("var TheItem: IPlaylistItem;\n" + variables + "begin\n  TheItem := LiveItem;\n  CurrentPlaylist.Add(TheItem);\n" + calls + "end.");
  host.Compile();
  host.Execute();
  for (const auto& i : ScriptApiInterfaces()) {
    const script::Type* type = imports->Table().FindType(script::Lower(i.Name));
    for (const auto& m : type->methods) {
      const std::string what = i.Name + "." + m.display;
      EXPECT_NE(printed.find("called " + what + "\n"), std::string::npos) << what;
      EXPECT_EQ(printed.find("refused " + what + "\n") != std::string::npos, !m.impl) << what;
    }
  }
  EXPECT_GT(bound, 30u);
}

// Whether another thread can write to the list within a few seconds (it waits for the list's lock).
bool AnotherThreadWrites(const IStringsPtr& iList) {
  auto done = std::make_shared<std::promise<void>>();
  auto written = done->get_future();
  // left running when the lock is never released: the failure is reported, the test does not hang
  std::thread([iList, done] {
    iList->Add("other");
    done->set_value();
  }).detach();
  return written.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

TEST_F(ScriptApiTest, AListLockAScriptLeavesIsReleasedWhenItsCallEnds) {
  auto lines = Instance().GetFactory().CreateStrings();
  TSkarvelScript host(Instance(), nullptr);
  host.AddFunction("function Lines: IStrings;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(lines, "IStrings"); });
  host.SetSource(
      "procedure Fail; begin if Lines.BeginWrite then Lines.Add('mine'); Lines.BeginRead; RaiseException(erCustomError, 'stop'); end;\n"
      "procedure Forget; begin Lines.BeginWrite; end;\n"
      "procedure Stray; begin Lines.EndWrite; end;\n"
      "function Walk: string; var e: IStringsEnumerator; begin e := Lines.GetEnumerator; while e.MoveNext do Result := Result + e.GetCurrent + ';'; end;\n"
      "begin end.");
  host.Compile();
  EXPECT_ANY_THROW(host.Call("Fail", {}));
  EXPECT_TRUE(AnotherThreadWrites(lines));
  host.Call("Forget", {});
  EXPECT_TRUE(AnotherThreadWrites(lines));
  EXPECT_EQ(host.Call("Walk", {}).ToUtf8(), "mine;other;other;");
  // a script cannot release what it did not take
  EXPECT_ANY_THROW(host.Call("Stray", {}));
}

TEST_F(ScriptApiTest, AValueTreeAnswersItsKindViewsCopiesAndComparisons) {
  std::string printed;
  TSkarvelScript host(Instance(), nullptr);
  host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
  host.SetSource(
      "var p: IPersistentStorage;\n"
      "begin\n"
      "  p := JSONToPersistentStorage('{\"a\": [1, 2]}');\n"
      "  Print(IntToStr(Ord(p.GetType)) + ' ' + IntToStr(Ord(ptObject)));\n"
      "  if p.Clone.Equals(p) and not p.Equals(p.CreateObject) then Print('equal copy');\n"
      "  if p.AsObject <> nil then Print('object view');\n"
      "  try p.AsArray; Print('array view'); except Print('no array view'); end;\n"
      "  Print(p.CreateArray.AsJSon(False, False));\n"
      "end.");
  host.Compile();
  host.Execute();
  EXPECT_EQ(printed, "6 6\nequal copy\nobject view\nno array view\n[]\n");
}


// A relative file name that a script hands to an object's method names a file
// beside the script, whatever the process's current folder is.
TEST_F(ScriptApiTest, RelativeFileNamesOfMethodsResolveBesideTheScript) {
  const auto folder = fRoot / "scripts";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "notes.txt") << "first\nsecond\n";
  std::ofstream(folder / "paths.pas") << R"(
var L: IStrings; P: IPlaylist;
begin
  L := Factory.CreateStrings;
  L.LoadFromFile('notes.txt');
  Print(IntToStr(L.GetCount));
  L.Add('third');
  L.SaveToFile('out/lines.txt');
  P := Factory.CreatePlaylist;
  P.Add(Factory.CreateDummyPlaylistItem);
  P.SaveToFile('out/list.m3u');
  P := Factory.CreatePlaylistFromFile('out/list.m3u');
  Print(IntToStr(P.GetCount));
  P.LoadFromFile('out/list.m3u');
  JSONToPersistentStorage('{"a": 1}').Save('out/value.json');
end.)";
  std::filesystem::create_directories(folder / "out");
  std::string printed;
  TSkarvelScript host(Instance(), nullptr);
  host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
  host.LoadFromFile((folder / "paths.pas").string());
  host.Compile();
  host.Execute();
  EXPECT_EQ(printed, "2\n1\n");
  for (const char* name : {"out/lines.txt", "out/list.m3u", "out/value.json"}) {
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / name)) << name;
  }
  std::ifstream lines(folder / "out/lines.txt");
  std::string text((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("third"), std::string::npos);
  // the name is taken as given when it is absolute
  EXPECT_EQ(ScriptFilePath((folder / "paths.pas").string(), "/srv/x.txt"), "/srv/x.txt");
  EXPECT_EQ(ScriptFilePath((folder / "paths.pas").string(), "../y.txt"), (fRoot / "y.txt").string());
  EXPECT_EQ(ScriptFilePath("", "y.txt"), "y.txt");
}

// What a script reads through the instance and the factory, each against the C++ object's own answer.
class ScriptApiAnswerTest : public ScriptApiTest {
protected:
  struct TAnswer {
    std::string Expression;  // a script expression of type string
    std::function<std::string()> Expected;
  };
  static std::string Address(const IInterfacePtr& iObject) { return std::to_string(reinterpret_cast<uintptr_t>(iObject.get())); }
  static std::string Number(double iValue) { return std::to_string(iValue); }
  static std::string Flag(bool iValue) { return iValue ? "1" : "0"; }
  // Runs the statements, then prints each expression; returns the printed lines and what the C++ side expected.
  std::pair<std::string, std::string> Run(const std::string& iStatements, const std::vector<TAnswer>& iAnswers) {
    std::string printed;
    TSkarvelScript host(Instance(), nullptr);
    host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
    host.AddFunction("function Obj(O: IUnknown): string;", [](script::TNativeCall& c) { c.Result = script::Value::Str8(Address(ScriptObjectOf(c[0]))); });
    host.AddFunction("function B(V: boolean): string;", [](script::TNativeCall& c) { c.Result = script::Value::Str8(Flag(c.Bool(0))); });
    host.AddFunction("function F(V: double): string;", [](script::TNativeCall& c) { c.Result = script::Value::Str8(Number(c.Float(0))); });
    std::string source = "var Cfg: TPlayoutConfig; Major, Minor, Release, Build: integer; Beta: string;\nbegin\n" + iStatements;
    for (const auto& a : iAnswers) source += "  Print(" + a.Expression + ");\n";
    host.SetSource(source + "end.");
    host.Compile();
    host.Execute();
    std::string expected;
    for (const auto& a : iAnswers) expected += a.Expected() + "\n";
    return {printed, expected};
  }
};

TEST_F(ScriptApiAnswerTest, TheInstanceAnswersAsItsObjectDoes) {
  StartPlayout();
  TInstanceData& d = Data();
  const std::vector<TAnswer> answers = {
      {"Instance.GetProductName", [&] { return d.GetProductName(); }},
      {"IntToStr(Major) + '.' + IntToStr(Minor) + '.' + IntToStr(Release) + '.' + IntToStr(Build) + Beta",
       [&] {
         int major = 0, minor = 0, release = 0, build = 0;
         std::string beta;
         d.GetProductVersion(major, minor, release, build, beta);
         return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release) + "." + std::to_string(build) + beta;
       }},
      {"Instance.GetName", [&] { return d.GetName(); }},
      {"Instance.GetDescription", [&] { return d.GetDescription(); }},
      {"IntToStr(Ord(Instance.GetRunMode))", [&] { return std::to_string(d.GetRunMode()); }},
      {"B(icpAudio in Instance.GetConfigParts) + B(icpEncoder in Instance.GetConfigParts) + B(icpRemotes in Instance.GetConfigParts)",
       [&] {
         auto parts = d.GetConfigParts();
         return Flag(parts.Contains(icpAudio)) + Flag(parts.Contains(icpEncoder)) + Flag(parts.Contains(icpRemotes));
       }},
      {"IntToStr(Ord(Instance.GetUserLevel)) + Instance.GetUserName", [&] { return std::to_string(d.GetUserLevel()) + d.GetUserName(); }},
      {"B(Instance.UserCanPerformTask(utConfig)) + B(Instance.UserCanPerformTask(utMixdown))",
       [&] { return Flag(d.UserCanPerformTask(utConfig)) + Flag(d.UserCanPerformTask(utMixdown)); }},
      {"IntToStr(Cfg.PlaybackControlCount) + ' ' + IntToStr(Cfg.PlayerCount[0]) + ' ' + IntToStr(Cfg.CartPlayerCount)",
       [&] {
         auto config = d.GetPlayoutConfig();
         return std::to_string(config.PlaybackControlCount) + " " + std::to_string(config.PlayerCount[0]) + " " +
                std::to_string(config.CartPlayerCount);
       }},
      {"Instance.GetRootFolder + '|' + Instance.GetConfigFolder + '|' + Instance.GetInstanceName + '|' + Instance.GetIconText + '|' + "
       "Instance.GetIconFolder + '|' + Instance.GetTempDir",
       [&] {
         return d.GetRootFolder() + "|" + d.GetConfigFolder() + "|" + d.GetInstanceName() + "|" + d.GetIconText() + "|" +
                d.GetIconFolder() + "|" + d.GetTempDir();
       }},
      {"B(goDebugMode in Instance.GetOptions) + B(goRTLText in Instance.GetOptions) + B(goStartOnAir in Instance.GetOptions)",
       [&] {
         auto options = d.GetOptions();
         return Flag(options.Contains(goDebugMode)) + Flag(options.Contains(goRTLText)) + Flag(options.Contains(goStartOnAir));
       }},
      {"B(Instance.GetRepositoryItem(riHookOpener) = nil)", [&] { return Flag(d.GetRepositoryItem(riHookOpener) == nullptr); }},
      {"Obj(Instance.GetConfig)", [&] { return Address(d.GetConfig()); }},
      {"Obj(Instance.GetFactory)", [&] { return Address(d.GetService<IFactory>()); }},
      {"Obj(Instance.GetLogicEngine)", [&] { return Address(d.GetLogicEngine()); }},
      {"Obj(Instance.GetSerialPortManager)", [&] { return Address(d.GetSerialPortManager()); }},
      {"Obj(Instance.GetModules)", [&] { return Address(d.GetModules()); }},
      {"Instance.GetDisabledModules.GetText", [&] { return d.GetDisabledModules()->GetText(); }},
      {"Obj(Instance.GetRemoteController)", [&] { return Address(d.GetService<IRemoteController>()); }},
      {"Obj(Instance.GetActionCommandController)", [&] { return Address(d.GetActionCommandController()); }},
      {"Obj(Instance.GetDatabases)", [&] { return Address(d.GetDatabases()); }},
      {"Obj(Instance.GetFileManager)", [&] { return Address(d.GetFileManager()); }},
      {"IntToStr(Instance.GetActiveRegionCount)", [&] { return std::to_string(d.GetActiveRegionCount()); }},
      {"Instance.GetRegionConfig[1].Code + '/' + Instance.GetRegionConfig[1].Name + '/' + Instance.GetAllRegionConfig[0].Name + '/' + "
       "Instance.GetAllRegionConfig[1].Code",
       [&] {
         auto regions = d.GetAllRegionConfig();
         return regions[1].Code + "/" + regions[1].Name + "/" + regions[0].Name + "/" + regions[1].Code;
       }},
      {"Instance.GetEffectiveRegionNames(True).GetText + '|' + Instance.GetEffectiveRegionNames(False).GetText + '|' + "
       "Instance.GetDefinedRegionNames.GetText",
       [&] {
         return d.GetEffectiveRegionNames(true)->GetText() + "|" + d.GetEffectiveRegionNames(false)->GetText() + "|" +
                d.GetDefinedRegionNames()->GetText();
       }},
      {"IntToStr(Instance.GetRegionMapping[0]) + ' ' + IntToStr(Instance.GetRegionMapping[7]) + ' ' + IntToStr(Instance.GetRegionMapping[255])",
       [&] {
         auto mapping = d.GetRegionMapping();
         return std::to_string(mapping[0]) + " " + std::to_string(mapping[7]) + " " + std::to_string(mapping[255]);
       }},
      {"Obj(Instance.GetRecycleBin)", [&] { return Address(d.GetRecycleBin()); }},
      {"Obj(Instance.GetStandardAttributes)", [&] { return Address(d.GetStandardAttributes()); }},
      {"Obj(Instance.GetAutoMixRules)", [&] { return Address(d.GetAutoMixRules()); }},
      {"Instance.GetRuntimeData('Script/Key')", [&] { return d.GetRuntimeData("Script/Key"); }},
      {"F(Instance.GetTimeCorrection)", [&] { return Number(d.GetTimeCorrection()); }},
      {"Instance.GetCommandList.GetText", [&] { return d.GetCommandList()->GetText(); }},
      {"Obj(Instance.GetAudioDevices(adtPlayback)) + ' ' + Obj(Instance.GetAudioDevices(adtRecording))",
       [&] { return Address(d.GetAudioDevices(adtPlayback)) + " " + Address(d.GetAudioDevices(adtRecording)); }},
      {"Obj(Instance.GetPlaybackDevices) + ' ' + Obj(Instance.GetRecordDevices)",
       [&] { return Address(d.GetPlaybackDevices()) + " " + Address(d.GetRecordDevices()); }},
      {"Obj(Instance.GetPlaybackRouting) + ' ' + Obj(Instance.GetRecordRouting)",
       [&] { return Address(d.GetPlaybackRouting()) + " " + Address(d.GetRecordRouting()); }},
      {"Obj(Instance.GetSystemLog) + ' ' + Obj(Instance.GetLogger)", [&] { return Address(d.GetSystemLog()) + " " + Address(d.GetLogger()); }},
      // each call opens a connection of its own
      {"B(Instance.GetAuthDatabaseConnection = nil)", [&] { return Flag(d.GetAuthDatabaseConnection() == nullptr); }},
      {"B(Instance.GetOnAir)", [&] { return Flag(d.GetOnAir()); }},
      {"IntToStr(Instance.GetSystemSampleRate)", [&] { return std::to_string(d.GetSystemSampleRate()); }},
      {"F(Instance.GetDefaultFadeDuration) + ' ' + F(Instance.GetEndMonDuration)",
       [&] { return Number(d.GetDefaultFadeDuration()) + " " + Number(d.GetEndMonDuration()); }},
      {"IntToStr(Instance.GetPFLCount) + ' ' + IntToStr(Instance.GetExtPFLCount)",
       [&] { return std::to_string(d.GetPFLCount()) + " " + std::to_string(d.GetExtPFLCount()); }},
  };
  // the setters first, with values the instance did not have
  const auto [printed, expected] = Run(
      "  Instance.GetProductVersion(Major, Minor, Release, Build, Beta);\n"
      "  Cfg := Instance.GetPlayoutConfig;\n"
      "  Instance.SetName('Studio B');\n"
      "  Instance.SetDescription('Night shift');\n"
      "  Instance.SetOptions([goDebugMode, goRTLText]);\n"
      "  Instance.SetRuntimeData('Script/Key', 'set by a script');\n"
      "  Instance.SetTimeCorrection(0.25);\n"
      "  Instance.SetOnAirEx(True, 'script');\n"
      "  Instance.SetDefaultFadeDuration(3.5);\n"
      "  Instance.SetEndMonDuration(12);\n"
      "  Instance.IncPFLCount; Instance.IncPFLCount; Instance.DecPFLCount;\n"
      "  Instance.IncExtPFLCount;\n",
      answers);
  EXPECT_EQ(printed, expected);
  // the setters reached the object
  EXPECT_EQ(d.GetName(), "Studio B");
  EXPECT_EQ(d.GetDescription(), "Night shift");
  EXPECT_TRUE(d.GetOptions().Contains(goDebugMode) && d.GetOptions().Contains(goRTLText) && !d.GetOptions().Contains(goStartOnAir));
  EXPECT_EQ(d.GetRuntimeData("Script/Key"), "set by a script");
  EXPECT_DOUBLE_EQ(d.GetTimeCorrection(), 0.25);
  EXPECT_TRUE(d.GetOnAir());
  EXPECT_DOUBLE_EQ(d.GetDefaultFadeDuration(), 3.5);
  EXPECT_DOUBLE_EQ(d.GetEndMonDuration(), 12);
  EXPECT_EQ(d.GetPFLCount(), 1);
  EXPECT_EQ(d.GetExtPFLCount(), 1);
  // the objects compared above exist on the headless instance, so equal addresses are not two nils
  for (const IInterfacePtr& object :
       std::initializer_list<IInterfacePtr>{d.GetConfig(), d.GetLogicEngine(), d.GetSerialPortManager(), d.GetModules(),
                                            d.GetActionCommandController(), d.GetDatabases(), d.GetFileManager(), d.GetRecycleBin(),
                                            d.GetStandardAttributes(), d.GetAutoMixRules(), d.GetPlaybackDevices(),
                                            d.GetPlaybackRouting(), d.GetSystemLog(), d.GetLogger()})
    EXPECT_NE(object, nullptr);
  // the temporary file name lies in the instance's temporary folder with the extension asked for
  const auto [temp, none] = Run("", {{"Instance.GetTempFilename('.wav')", [] { return std::string(); }}});
  EXPECT_EQ(temp.rfind(d.GetTempDir(), 0), 0u) << temp;
  EXPECT_NE(temp.find(".wav\n"), std::string::npos) << temp;
  d.SetTimeCorrection(0);
}

TEST_F(ScriptApiAnswerTest, TheFactoryCreatesWhatItsObjectCreates) {
  IFactory& factory = Instance().GetFactory();
  // the script's object against a fresh one of the C++ factory: the same class
  auto sameKind = [](const std::string& iScriptObject, const IInterfacePtr& iFresh) {
    return TAnswer{"Kind(" + iScriptObject + ")", [iFresh] { return std::string(typeid(*iFresh).name()); }};
  };
  const std::vector<TAnswer> answers = {
      sameKind("Factory.CreatePlaylist", factory.CreatePlaylist()),
      sameKind("Factory.CreateTemporaryPlaylist", factory.CreateTemporaryPlaylist()),
      sameKind("Factory.CreateMultiPlaylist", factory.CreateMultiPlaylist()),
      sameKind("Factory.CreateActionList", factory.CreateActionList()),
      sameKind("Factory.CreateStrings", factory.CreateStrings()),
      sameKind("Factory.CreateBreakPlaylistItem", factory.CreateBreakPlaylistItem()),
      sameKind("Factory.CreateCommandPlaylistItem", factory.CreateCommandPlaylistItem()),
      sameKind("Factory.CreateContainerPlaylistItem", factory.CreateContainerPlaylistItem()),
      sameKind("Factory.CreateRegionContainerPlaylistItem", factory.CreateRegionContainerPlaylistItem()),
      sameKind("Factory.CreateAdContainerPlaylistItem", factory.CreateAdContainerPlaylistItem()),
      sameKind("Factory.CreateAdRegionContainerPlaylistItem", factory.CreateAdRegionContainerPlaylistItem()),
      sameKind("Factory.CreateNewsContainerPlaylistItem", factory.CreateNewsContainerPlaylistItem()),
      sameKind("Factory.CreateDummyPlaylistItem", factory.CreateDummyPlaylistItem()),
      sameKind("Factory.CreateSilencePlaylistItem", factory.CreateSilencePlaylistItem()),
      sameKind("Factory.CreateStreamPlaylistItem", factory.CreateStreamPlaylistItem()),
      sameKind("Factory.CreatePersistentNull", factory.CreatePersistentNull()),
      sameKind("Factory.CreatePersistentObject", factory.CreatePersistentObject()),
      sameKind("Factory.CreatePersistentArray", factory.CreatePersistentArray()),
      sameKind("Factory.CreateXMLDocument", factory.CreateXMLDocument()),
      sameKind("Factory.CreateObjectByClassID(IID_IDatabase, 'Script')", factory.CreateObjectByClassID(IDatabase::IID, "Script")),
      sameKind("Factory.CreateObject(IID_IDatabase, 0)", factory.CreateObject(IDatabase::IID, 0)),
      sameKind("Factory.TryCreateObject(IID_IDatabase, 0)", factory.TryCreateObject(IDatabase::IID, 0)),
      {"Factory.CreatePersistentNumber(2.5).AsJSon(False, False) + Factory.CreatePersistentString('x').AsJSon(False, False) + "
       "Factory.CreatePersistentBoolean(True).AsJSon(False, False)",
       [] { return std::string("2.5\"x\"true"); }},
      sameKind("Factory.CreateXMLDocumentFromString('<a b=\"1\"/>')", factory.CreateXMLDocumentFromString("<a b=\"1\"/>")),
      // nothing is registered under this interface: the trying creator answers nil where the other one raises
      {"B(Factory.TryCreateObject('{00000000-0000-0000-0000-0000000000A1}', 0) = nil)",
       [&] { return Flag(factory.TryCreateObject("{00000000-0000-0000-0000-0000000000A1}"_guid, 0) == nullptr); }},
      {"Factory.GetSMDFolder", [&] { return factory.GetSMDFolder(); }},
      {"B(Factory.IsAudioFile('a.mp3')) + B(Factory.IsAudioFile('a.xyz')) + B(Factory.IsAudioFile('a.txt'))",
       [&] { return Flag(factory.IsAudioFile("a.mp3")) + Flag(factory.IsAudioFile("a.xyz")) + Flag(factory.IsAudioFile("a.txt")); }},
      {"B(Factory.IsPlaylistFile('a.m3u')) + B(Factory.IsPlaylistFile('a.mp3'))",
       [&] { return Flag(factory.IsPlaylistFile("a.m3u")) + Flag(factory.IsPlaylistFile("a.mp3")); }},
      {"Factory.GetAudioFileExtensions.GetText", [&] { return factory.GetAudioFileExtensions()->GetText(); }},
      {"Err", [] { return std::string("EConvertError"); }},
  };
  std::string expected;
  const auto result = [&] {
    std::string out;
    TSkarvelScript host(Instance(), nullptr);
    host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { out += c.Text(0) + "\n"; });
    host.AddFunction("function B(V: boolean): string;", [](script::TNativeCall& c) { c.Result = script::Value::Str8(Flag(c.Bool(0))); });
    host.AddFunction("function Kind(O: IUnknown): string;", [](script::TNativeCall& c) {
      auto object = ScriptObjectOf(c[0]);
      c.Result = script::Value::Str8(object ? typeid(*object).name() : "nil");
    });
    std::string source =
        "var Err: string;\nbegin\n"
        "  Factory.SetSMDFolder('/srv/smd');\n"
        "  Factory.RegisterAudioFileExtension('.xyz');\n"
        "  try Factory.CreateObject('not a guid', 0); except Err := ExceptionClassName; end;\n";
    for (const auto& a : answers) source += "  Print(" + a.Expression + ");\n";
    host.SetSource(source + "end.");
    host.Compile();
    host.Execute();
    return out;
  }();
  for (const auto& a : answers) expected += a.Expected() + "\n";
  EXPECT_EQ(result, expected);
  EXPECT_EQ(factory.GetSMDFolder(), "/srv/smd");
  EXPECT_TRUE(factory.IsAudioFile("a.xyz"));
}

}  // namespace
}  // namespace skarvel::test

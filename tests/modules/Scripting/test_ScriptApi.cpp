// The script API binds: every method that an import unit declares is either
// callable (a script calls it on a live object of the headless instance and
// reaches the system's operation) or listed as not callable with its reason,
// and a script's call of such a method is refused.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "Classes/interfaces/AlbumArtService.h"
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
    if (iInterface.rfind("IPersistent", 0) == 0) return "JSONToPersistentStorage('null')";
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

}  // namespace
}  // namespace skarvel::test

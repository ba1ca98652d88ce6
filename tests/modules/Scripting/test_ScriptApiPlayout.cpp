// Scripts drive the playout: a playlist's players, the playback control and
// where its content came from, checked on the live objects of the headless
// playout on the hand-driven clock.
#include <gtest/gtest.h>

#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "ScriptingTestSupport.h"
#include "modules/Playout/PlaylistContent.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"

namespace skarvel::test {
namespace {

class ScriptApiPlayoutTest : public ScriptingFixture {
protected:
  void SetUp() override {
    ScriptingFixture::SetUp();
    StartPlayout();
  }
  IPlaybackControlOperationsPtr Control() {
    return std::dynamic_pointer_cast<IPlaybackControlOperations>(Playout()->GetEngineObject()->GetPlaybackControl(0));
  }
  std::unique_ptr<TSkarvelScript> Host(const std::string& iSource) {
    auto host = std::make_unique<TSkarvelScript>(Instance(), nullptr);
    host->SetSource(iSource + "\nbegin end.", (fRoot / "scripts" / "playout.sks").string());
    host->Compile();
    return host;
  }
  // The message of the script error the call ends with; empty when it ends well.
  static std::string ErrorOf(TSkarvelScript& iHost, const std::string& iName, std::vector<script::Value> iArgs = {}) {
    try {
      iHost.Call(iName, std::move(iArgs));
    } catch (const script::EScriptError& e) {
      return e.Message.empty() ? "error" : e.Message;
    }
    return "";
  }
};

TEST_F(ScriptApiPlayoutTest, AScriptStartsAPlayerOfAPlaybackControlAndTheItemPlays) {
  auto control = Control();
  ASSERT_TRUE(control);
  control->Add(SineItem(400, 2.0));
  Settle();
  auto host = Host(
      // assist mode may have loaded the player already
      "procedure Load;\n"
      "begin\n"
      "  if Playlist(0).GetPlayer(0).GetState = psEmpty then\n"
      "    if not Playlist(0).PlayerAutoLoad(0, False) then RaiseException(erCustomError, 'nothing loaded');\n"
      "end;\n"
      "procedure Go;\n"
      "var p: IPlaylistPlayerControl;\n"
      "begin\n"
      "  p := Playlist(0).GetPlayer(0);\n"
      "  p.Start;\n"
      "end;\n"
      "function State: integer; begin Result := Ord(Playlist(0).GetPlayer(0).GetState); end;\n"
      "function Title: string; begin Result := Playlist(0).GetPlayer(0).GetItem.GetTitle; end;\n"
      "function Where: string;\n"
      "var s: TPlaybackState; p: integer; t: TTimeValue;\n"
      "begin\n"
      "  Playlist(0).GetItemPlaybackState(0, s, p, t);\n"
      "  Result := IntToStr(Ord(s)) + ' ' + IntToStr(p);\n"
      "end;\n");
  EXPECT_EQ(ErrorOf(*host, "Load"), "");
  Play(100);
  EXPECT_EQ(host->Call("State", {}).i, psLoaded);
  fAir->Take();
  EXPECT_EQ(ErrorOf(*host, "Go"), "");
  Play(500);
  EXPECT_EQ(host->Call("State", {}).i, psPlaying);
  EXPECT_EQ(host->Call("Title", {}).ToUtf8(), "400 Hz");
  EXPECT_EQ(host->Call("Where", {}).ToUtf8(), std::to_string(pbsPlaying) + " 0");
  auto heard = Timeline(fAir->Take(), {400});
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard[0].Frequency, 400);
}

// What a script sets on a player or the playback control is what the program's object holds.
TEST_F(ScriptApiPlayoutTest, SettingsAScriptMakesReachTheObjects) {
  auto control = Control();
  ASSERT_TRUE(control);
  auto player = control->GetPlayer(1);
  struct TCase {
    const char* Statement;
    std::function<bool()> Holds;
  };
  const TCase cases[] = {
      {"Playlist(0).GetPlayer(1).SetCaption('Left')", [&] { return player->GetCaption() == "Left"; }},
      {"Playlist(0).GetPlayer(1).SetVolume(-6)", [&] { return player->GetVolume() == -6.0f; }},
      {"Playlist(0).GetPlayer(1).SetEOFWarning(7.5)", [&] { return player->GetEOFWarning() == 7.5; }},
      {"Playlist(0).GetPlayer(1).SetOptions([poLogging, poLoopAudio])",
       [&] { return player->GetOptions() == TPlayerControlOptions{poLogging, poLoopAudio}; }},
      {"Playlist(0).GetPlayer(1).SetAutoLoadItemTypes([pitMusic])",
       [&] { return player->GetAutoLoadItemTypes() == TPlaylistItemTypes{pitMusic}; }},
      {"Playlist(0).SetMaxHistoryCount(3)", [&] { return control->GetMaxHistoryCount() == 3; }},
      {"Playlist(0).SetAutomation(True)", [&] { return control->GetAutomation(); }},
      {"Playlist(0).SetOptions([plcoAutoMix])", [&] { return control->GetOptions() == TPlaybackControlOptions{plcoAutoMix}; }},
      {"Playlist(0).GetContentInfo.SetStatusFlags([pcsfModifiedLocally])",
       [&] { return control->GetContentInfo()->GetStatusFlags().Contains(pcsfModifiedLocally); }},
  };
  for (const auto& c : cases) {
    auto host = Host(std::string("procedure Go; begin ") + c.Statement + "; end;");
    EXPECT_EQ(ErrorOf(*host, "Go"), "") << c.Statement;
    EXPECT_TRUE(c.Holds()) << c.Statement;
  }
  // and reads back through the script
  auto host = Host("function Caption: string; begin Result := Playlist(0).GetPlayer(1).GetCaption; end;\n"
                   "function Index: integer; begin Result := Playlist(0).GetPlayer(1).GetIndex + 10 * Playlist(0).GetIndex; end;");
  EXPECT_EQ(host->Call("Caption", {}).ToUtf8(), "Left");
  EXPECT_EQ(host->Call("Index", {}).i, 1);
}

TEST_F(ScriptApiPlayoutTest, ContentOperationsKeepTrackOfTheFile) {
  auto control = Control();
  ASSERT_TRUE(control);
  const auto original = SineItem(400, 1.0);
  control->Add(original);
  const std::string file = (fRoot / "scripts" / "saved.skp").string();
  std::filesystem::create_directories(fRoot / "scripts");
  auto host = Host(
      "procedure Save; begin Playlist(0).ContentSaveAsFile('saved.skp', nil, nil); end;\n"
      "procedure Load; begin Playlist(0).ContentLoadFile('saved.skp', nil); end;\n"
      "procedure Clear; begin Playlist(0).ContentNew; end;\n"
      "function Filename: string; begin Result := Playlist(0).GetCurrentPlaylistFilename; end;\n"
      "function Provider: string;\n"
      "var f: IFilePlaylistContentProvider;\n"
      "begin\n"
      "  Result := Playlist(0).GetContentInfo.GetProvider.GetShortCaption;\n"
      "  try\n"
      "    f := Playlist(0).GetContentInfo.GetProvider as IFilePlaylistContentProvider;\n"
      "    Result := Result + ' file ' + f.GetFilename;\n"
      "  except\n"
      "  end;\n"
      "end;\n");
  ASSERT_EQ(ErrorOf(*host, "Save"), "");
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(host->Call("Filename", {}).ToUtf8(), file);
  EXPECT_EQ(host->Call("Provider", {}).ToUtf8(), file + " file " + file);
  ASSERT_EQ(ErrorOf(*host, "Clear"), "");
  // what a player holds stays in the list
  const int kept = control->GetCount();
  EXPECT_LE(kept, 1);
  EXPECT_EQ(host->Call("Filename", {}).ToUtf8(), "");
  // an untitled provider is no file provider: the cast is refused
  EXPECT_EQ(host->Call("Provider", {}).ToUtf8(), "(Untitled)");
  ASSERT_EQ(ErrorOf(*host, "Load"), "");
  // The prebuffer thread may let go of the held item at any moment, so only
  // the item read from the file is certain to be there.
  int loaded = 0;
  for (int i = 0; i < control->GetCount(); ++i)
    if (auto item = control->GetItem(i); item && item != original) ++loaded;
  EXPECT_EQ(loaded, 1);
  EXPECT_LE(control->GetCount(), kept + 1);
  EXPECT_EQ(host->Call("Filename", {}).ToUtf8(), file);
}

// Nil where an object is needed and indexes out of range end the script's call with an error, never a crash.
TEST_F(ScriptApiPlayoutTest, NilAndBadIndexesAreScriptErrors) {
  auto host = Host(
      "procedure NilJump; begin Playlist(0).AutomationJump(nil); end;\n"
      "procedure NilOpen; begin Playlist(0).GetPlayer(0).Open(nil, nil, nil); end;\n"
      "procedure BadPlayer; begin Playlist(0).GetPlayer(99).Start; end;\n"
      "procedure NilProvider; begin Playlist(0).GetContentInfo.SetProvider(nil); end;\n"
      "procedure NilCast; var p: IPlayerControl; begin p := nil; p.Start; end;\n");
  for (const char* call : {"NilJump", "NilOpen", "BadPlayer", "NilProvider", "NilCast"}) EXPECT_NE(ErrorOf(*host, call), "") << call;
  ASSERT_TRUE(Control());
  EXPECT_TRUE(Control()->GetContentInfo()->GetProvider());
}

// A script reaches an automix rule's overlay settings by a cast; the cast fails for what is no overlay rule.
TEST_F(ScriptApiPlayoutTest, AnOverlayRuleIsReachedByACast) {
  auto rule = CreateInstanceObject<TRampOverlayAutoMixRule>(Instance());
  auto host = Host(
      "procedure Tune(iRule: IAutoMixRule);\n"
      "var o: IOverlayAutoMixRule;\n"
      "begin\n"
      "  o := iRule as IOverlayAutoMixRule;\n"
      "  o.SetDuckLevel(-9); o.SetMargin(250); o.SetPlacement(ampEnd);\n"
      "end;\n"
      "procedure NotAnOverlay(iItem: IPlaylistItem); var o: IOverlayAutoMixRule; begin o := iItem as IOverlayAutoMixRule; end;\n");
  EXPECT_EQ(ErrorOf(*host, "Tune", {ScriptObjectValue(rule, "IAutoMixRule")}), "");
  EXPECT_EQ(rule->GetDuckLevel(), -9);
  EXPECT_EQ(rule->GetMargin(), 250);
  EXPECT_EQ(rule->GetPlacement(), ampEnd);
  EXPECT_NE(ErrorOf(*host, "NotAnOverlay", {ScriptObjectValue(SineItem(400, 1.0), "IPlaylistItem")}), "");
}

}  // namespace
}  // namespace skarvel::test

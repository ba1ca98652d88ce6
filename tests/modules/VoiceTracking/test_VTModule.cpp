// The voice tracking module: its settings and their defaults, its routing
// nodes and verbs, the conditional prefixes "NOVT " and "ISVT ", the script
// events raised while a recorder opens, moves its faders and closes, and the
// "vt" run mode driven through its commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "VoiceTrackingTestSupport.h"
#include "modules/VoiceTracking/VTMainWindow.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

class VTModuleTest : public VoiceTrackingFixture {};

TEST_F(VTModuleTest, MissingSettingsGiveTheDefaultsAndSavingWritesThem) {
  auto module = Module();
  EXPECT_EQ(module->GetOptions(),
            (TVTOptions{vtoShowTitle, vtoAdjustPlayerVolume, vtoCartwall, vtoSaveConfirmation, vtoCancelConfirmation}));
  EXPECT_EQ(TEnumSet<TVTOptions>::ToIntegerSet(module->GetOptions()), 107u);
  EXPECT_EQ(module->GetProgressBarOptions(), (TVTProgressBarOptions{vpbEnabled, vpbRamp, vpbSplit}));
  EXPECT_EQ(module->GetPreroll(), 10);

  module->SetOptions({vtoAutoFadeOutPlayerA});
  module->SetProgressBarOptions({vpbNearestRamp});
  module->SetOutputFolder((fs::path(Instance().GetRootFolder()) / "Tracks").string());
  ModuleObject().SaveSettings();
  auto config = Instance().GetConfig();
  // The folder is stored relative to the data folder.
  EXPECT_EQ(config->ReadString("VoiceTracking", "Output", "Folder", ""), "$DATAFOLDER\\Tracks");
  EXPECT_TRUE(config->ReadOnOff("VoiceTracking", "Options", "AutoFadeOutPlayerA", false));
  EXPECT_FALSE(config->ReadOnOff("VoiceTracking", "Options", "ShowTitle", true));
  EXPECT_TRUE(config->ReadOnOff("VoiceTracking", "ProgressBar", "NearestRamp", false));
  EXPECT_FALSE(config->ReadOnOff("VoiceTracking", "ProgressBar", "Enabled", true));
}

class VTStoredSettingsTest : public VoiceTrackingFixture {
protected:
  void Configure() override {
    VoiceTrackingFixture::Configure();
    WriteConfig("VoiceTracking",
                "[Options]\nAutoFadeOutPlayerA=on\nShowTitle=off\n[ProgressBar]\nNearestRamp=on\nEnabled=off\n"
                "[Output]\nFolder=$DATAFOLDER\\Tracks\n[Recorder]\nPreroll=4\n");
  }
};

// Keys that are missing keep their defaults; the folder is expanded.
TEST_F(VTStoredSettingsTest, StoredSettingsAreRead) {
  EXPECT_EQ(Module()->GetOptions(), (TVTOptions{vtoAutoFadeOutPlayerA, vtoAdjustPlayerVolume, vtoCartwall,
                                                vtoSaveConfirmation, vtoCancelConfirmation}));
  EXPECT_EQ(Module()->GetProgressBarOptions(), (TVTProgressBarOptions{vpbRamp, vpbSplit, vpbNearestRamp}));
  EXPECT_EQ(Module()->GetPreroll(), 4);
}

TEST_F(VTModuleTest, RoutingNodesAndVerbsAreDeclared) {
  const struct {
    bool Record;
    const char* Node;
    const char* Path;
    int Priority;
  } nodes[] = {{false, "VT_PlayerA", "Voice Tracking\\Player A", 7},
               {false, "VT_PlayerB", "Voice Tracking\\Player B", 7},
               {false, "VT_Mic", "Voice Tracking\\Mic Monitor", 9},
               {true, "VT_Mic", "Voice Tracking\\Mic Input", 9}};
  for (const auto& n : nodes) {
    TAudioRoutingNode node;
    IAudioRoutingPtr routing = n.Record ? IAudioRoutingPtr(Instance().GetRecordRouting())
                                        : IAudioRoutingPtr(Instance().GetPlaybackRouting());
    ASSERT_TRUE(routing->TryGetNode(n.Node, node)) << n.Node;
    EXPECT_EQ(node.ReadablePath, n.Path);
    EXPECT_EQ(node.DefaultNodeID, "Default");
    EXPECT_EQ(node.Priority, n.Priority);
  }
  auto list = Module()->GetCommandList();
  ASSERT_TRUE(list);
  std::vector<std::string> commands;
  for (int i = 0; i < list->GetCount(); ++i) commands.push_back(list->GetItem(i));
  for (const char* verb : {"VT PLAYER A START", "VT PLAYER A FADEOUT", "VT PLAYER A STOP", "VT PLAYER B START",
                           "VT PLAYER B FADEOUT", "VT PLAYER B STOP", "VT RECORD START", "VT RECORD STOP",
                           "VT RECORD CANCEL", "VT SAVE", "VT CANCEL"})
    EXPECT_NE(std::find(commands.begin(), commands.end(), verb), commands.end()) << verb;
}

// "NOVT <command>" runs the command only while no recorder is open, "ISVT
// <command>" only while one is; a command whose condition is not met is
// dropped, one that runs is checked like any other.
TEST_F(VTModuleTest, ConditionalPrefixesFollowTheOpenRecorder) {
  // A command nobody serves shows whether the prefix let it through.
  const struct {
    bool Open;
    const char* Text;
    bool Runs;
  } cases[] = {
      {false, "ISVT NOSUCH COMMAND", false},
      {false, "NOVT NOSUCH COMMAND", true},
      {true, "NOVT NOSUCH COMMAND", false},
      {true, "ISVT NOSUCH COMMAND", true},
  };
  for (const auto& c : cases) {
    if (c.Open && !fRecorder) fRecorder = Open(Tone(400, 20), nullptr);
    const std::string answer = Run(c.Text);
    EXPECT_EQ(answer.find("Unknown command \"NOSUCH COMMAND\"") != std::string::npos, c.Runs) << c.Text << ": " << answer;
  }
  // What runs does its work.
  EXPECT_EQ(Run("NOVT VT PLAYER A VOLUME -5"), "");
  EXPECT_DOUBLE_EQ(fRecorder->GetVolume(slotA), 0);
  EXPECT_EQ(Run("ISVT VT PLAYER A VOLUME -3"), "");
  EXPECT_DOUBLE_EQ(fRecorder->GetVolume(slotA), -3);
}

// The answer of a command that ran is what that command did: ok only when
// it did its work, else why not, also when the recorder serves it on the
// module's own queue. A condition not met answers ok (nothing was asked).
TEST_F(VTModuleTest, AConditionalCommandAnswersWithTheOutcomeOfTheCommandItRan) {
  const struct {
    bool Open;
    const char* Text;
    const char* Failure;  // "": ok
  } cases[] = {
      {false, "ISVT VT SAVE", ""},                                  // condition false
      {false, "NOVT VT SAVE", "No voice-track recorder is open."},  // ran, failed
      {true, "NOVT VT SAVE", ""},                                   // condition false
      {true, "ISVT VT SAVE", "There is no take to save."},          // ran, failed
      {true, "ISVT VT PLAYER A VOLUME -3", ""},                     // ran, did its work
      {true, "ISVT NOVT VT SAVE", ""},                              // nested, inner condition false
      {true, "ISVT ISVT VT SAVE", "There is no take to save."},     // nested, innermost failed
  };
  for (const auto& c : cases) {
    if (c.Open && !fRecorder) fRecorder = Open(Tone(400, 20), nullptr);
    const std::string answer = Run(c.Text);
    if (*c.Failure == 0) {
      EXPECT_EQ(answer, "") << c.Text;
    } else {
      EXPECT_NE(answer.find(std::string("Command \"") + c.Text + "\" failed: "), std::string::npos)
          << c.Text << ": " << answer;
      EXPECT_NE(answer.find(c.Failure), std::string::npos) << c.Text << ": " << answer;
    }
  }
  EXPECT_DOUBLE_EQ(fRecorder->GetVolume(slotA), -3);
  EXPECT_EQ(fRecorder->GetResult(), vrrOpen);
}

TEST_F(VTModuleTest, ScriptEventsFollowTheRecorder) {
  Scripting()->SetScriptsActive(true);
  Scripting()->AddNotificationScript(WriteScript("vt.sks", R"(
procedure OnVTOn; begin SystemLog('vt on'); end;
procedure OnVTOff; begin SystemLog('vt off'); end;
procedure OnVTVolume(Player, Source: string; Volume: Double);
begin SystemLog('vt volume ' + Player + ' ' + Source + ' ' + FloatToStr(Volume)); end;
)"));
  Scripting()->AddNotificationScript(WriteScript("on.sks", "procedure OnVTOn; begin SystemLog('only on'); end;"));
  Settle();
  fRecorder = Open(Tone(400, 20), Tone(600, 10));
  Play(100);
  EXPECT_EQ(Run("VT PLAYER A VOLUME -6.5"), "");
  EXPECT_EQ(Run("VT PLAYER B VOLUME 100/100"), "");
  EXPECT_EQ(Run("VT CANCEL"), "");
  fRecorder.reset();
  Play(100);
  EXPECT_EQ(ScriptLines("vt "), (std::vector<std::string>{"vt on", "vt volume A GUI 0", "vt volume B GUI 0",
                                                           "vt volume A REMOTE -6.5", "vt volume B REMOTE 0",
                                                           "vt off"}));
  EXPECT_EQ(ScriptLines("only "), (std::vector<std::string>{"only on"}));
  EXPECT_EQ(CountLogged(lcError, "Runtime error"), 0);
}

// The run mode on a playlist file of one item: the recorder opens with A and
// no B; saved, the playlist goes to "<file>-vt.skp" with the voice after A,
// exit status 1; the file that was loaded stays as it was.
TEST_F(VTModuleTest, TheRunModeRecordsBetweenTheFirstItemsOfAPlaylistFile) {
  const std::string list = (fRoot / "show.skp").string();
  {
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    playlist->Add(Tone(400, 20));
    playlist->SaveToFile(list);
  }
  const auto before = fs::last_write_time(list);
  std::atomic<int> exitCode{-1};
  std::thread mode([&] { exitCode = RunVoiceTrackingMode(Instance(), {list}); });
  for (int i = 0; i < 5000 && !Module()->IsStarted(); ++i) {
    Play(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(Module()->IsStarted());
  fInput->Level = 0.5f;
  EXPECT_EQ(Run("VT RECORD START"), "");
  Play(2000);
  EXPECT_EQ(Run("VT RECORD STOP"), "");
  // A voice track that cannot be written (a file stands where its folder
  // goes) ends nothing: the save says why and the take is still there.
  std::ofstream(fRoot / "blocked") << "a file, not a folder";
  Module()->SetOutputFolder((fRoot / "blocked" / "tracks").string());
  const std::string refused = Run("VT SAVE");
  EXPECT_EQ(refused.find("Command \"VT SAVE\" failed: The voice track could not be saved: "), 0u) << refused;
  Play(100);
  EXPECT_TRUE(Module()->IsStarted());
  EXPECT_EQ(exitCode, -1);
  EXPECT_FALSE(fs::exists(list + "-vt.skp"));
  // Once the folder can be made, the same take is saved.
  Module()->SetOutputFolder(fOutput.string());
  EXPECT_EQ(Run("VT SAVE"), "");
  for (int i = 0; i < 5000 && exitCode < 0; ++i) {
    Play(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  mode.join();
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(fs::last_write_time(list), before);
  IPlaylistPtr saved = Instance().GetFactory().CreatePlaylist();
  saved->LoadFromFile(list + "-vt.skp");
  ASSERT_EQ(saved->GetCount(), 2);
  EXPECT_NEAR(saved->GetItem(0)->GetCuePosition(ptStartNext), 10.0, 0.05);
  auto voice = saved->GetItem(1)->AsFile();
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->GetItemType(), pitVoice);
  EXPECT_EQ(fs::path(voice->GetFilename()).parent_path(), fOutput);
  EXPECT_TRUE(fs::exists(voice->GetFilename())) << voice->GetFilename();
}

TEST_F(VTModuleTest, TheRunModeEndsWithStatusZeroWhenCancelledOrMisused) {
  EXPECT_EQ(RunVoiceTrackingMode(Instance(), {}), 0);
  EXPECT_EQ(RunVoiceTrackingMode(Instance(), {(fRoot / "missing.skp").string()}), 0);
  EXPECT_FALSE(Module()->IsStarted());
  const std::string list = (fRoot / "short.skp").string();
  {
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    playlist->Add(Tone(400, 20));
    playlist->SaveToFile(list);
  }
  std::atomic<int> exitCode{-1};
  std::thread mode([&] { exitCode = RunVoiceTrackingMode(Instance(), {list}); });
  for (int i = 0; i < 5000 && !Module()->IsStarted(); ++i) {
    Play(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(Run("VT CANCEL"), "");
  for (int i = 0; i < 5000 && exitCode < 0; ++i) {
    Play(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  mode.join();
  EXPECT_EQ(exitCode, 0);
  EXPECT_FALSE(fs::exists(list + "-vt.skp"));
}

// The run mode with the recorder following the playout's cartwall.
class VTRunModeCartTest : public VTModuleTest {
protected:
  TModuleClassListScope fWithCartwall{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                       MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                       MakeModuleClass<TScriptingModule>(), MakeModuleClass<TVTModule>(),
                                       MakeModuleClass<TVTCartwallModule>()}};
};

// The run mode saves what the recorder's window hands its callers: a cart
// fired during the recording is in the saved list, in one container with
// the voice at 0 and the cart where it was fired, cut where it was stopped,
// B following where it was started. Without carts the voice itself goes
// between A and B. The recording: B started 2 s in, the cart fired 1 s in
// and stopped 1.5 s later, the recording stopped 3 s in.
TEST_F(VTRunModeCartTest, TheRunModeKeepsTheCartsFiredDuringTheRecording) {
  StartPlayout();
  Instance().GetPlaybackRouting()->SetSingleAssignment("Cartwall_VT", "TEST:AIR");
  auto cart = AddCart(800, 10);
  const std::string cartFile = cart->GetPlaylistItem()->AsFile()->GetFilename();
  for (const bool fired : {false, true}) {
    const std::string when = fired ? "a cart fired" : "no cart";
    const std::string list = (fRoot / (fired ? "carts.skp" : "voice.skp")).string();
    {
      IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
      playlist->Add(Tone(400, 20));
      playlist->Add(Tone(600, 10));
      playlist->SaveToFile(list);
    }
    std::atomic<int> exitCode{-1};
    std::thread mode([&] { exitCode = RunVoiceTrackingMode(Instance(), {list}); });
    // Real time bounds the waits for the mode's thread only so that a fault fails instead of hanging.
    for (int i = 0; i < 5000 && !Module()->IsStarted(); ++i) {
      Play(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(Module()->IsStarted()) << when;
    fInput->Level = 0.5f;
    EXPECT_EQ(Run("VT RECORD START"), "") << when;
    Play(1000 - 10);  // Run moved the clock 10 ms
    ICartPlayerControlPtr player = Cartwall()->GetActivePage()->GetPlayerControlOfItem(cart);
    ASSERT_TRUE(player) << when;
    if (fired) {
      player->Play();
      Settle();
      ASSERT_EQ(player->GetState(), psPlaying) << player->GetErrorMessage();
    }
    Play(1000);
    EXPECT_EQ(Run("VT PLAYER B START"), "") << when;
    Play(500 - 10);
    if (fired) {
      player->Stop();
      Settle();
    }
    Play(500);
    EXPECT_EQ(Run("VT RECORD STOP"), "") << when;
    EXPECT_EQ(Run("VT SAVE"), "") << when;
    for (int i = 0; i < 5000 && exitCode < 0; ++i) {
      Play(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    mode.join();
    EXPECT_EQ(exitCode, 1) << when;

    IPlaylistPtr saved = Instance().GetFactory().CreatePlaylist();
    saved->LoadFromFile(list + "-vt.skp");
    ASSERT_EQ(saved->GetCount(), 3) << when;
    EXPECT_EQ(saved->GetItem(0)->GetTitle(), "400 Hz") << when;
    EXPECT_EQ(saved->GetItem(2)->GetTitle(), "600 Hz") << when;
    IPlaylistItemPtr track = saved->GetItem(1);
    EXPECT_EQ(track->GetTitle().rfind("VoiceTrack-", 0), 0u) << when << ": " << track->GetTitle();
    EXPECT_NEAR(track->GetCuePosition(ptStartNext), 2.0, 0.05) << when;
    IFilePlaylistItemPtr voice = track->AsFile();
    auto container = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(track);
    if (!fired) {
      EXPECT_FALSE(container) << when;
    } else {
      ASSERT_TRUE(container) << when;
      IMultiPlaylistPtr tracks = container->GetPlaylist();
      ASSERT_EQ(tracks->GetCount(), 2) << when;
      voice = tracks->GetItem(0)->AsFile();
      EXPECT_DOUBLE_EQ(tracks->GetMultiMetadata(0)->GetOffset(), 0) << when;
      IFilePlaylistItemPtr inTrack = tracks->GetItem(1)->AsFile();
      ASSERT_TRUE(inTrack) << when;
      EXPECT_EQ(inTrack->GetFilename(), cartFile) << when;
      EXPECT_NEAR(tracks->GetMultiMetadata(1)->GetOffset(), 1.0, 0.05) << when;
      EXPECT_NEAR(inTrack->GetCuePosition(ptCueOut), 1.5, 0.05) << when;
      EXPECT_EQ(inTrack->GetCuePosition(ptFadeOut), 0) << when;
    }
    // The voice, encoded into the output folder, in both cases.
    ASSERT_TRUE(voice) << when;
    EXPECT_EQ(voice->GetItemType(), pitVoice) << when;
    // The run mode's own thread is waited for in real time, so the stop
    // reaches the recorder up to a scheduling delay late (0.106 s seen
    // under ThreadSanitizer); the cart's place above is on the clock.
    EXPECT_NEAR(voice->GetDuration(), 3.0, 0.25) << when;
    EXPECT_EQ(fs::path(voice->GetFilename()).parent_path(), fOutput) << when;
    EXPECT_TRUE(fs::exists(voice->GetFilename())) << when << ": " << voice->GetFilename();
  }
}

}  // namespace
}  // namespace skarvel::test

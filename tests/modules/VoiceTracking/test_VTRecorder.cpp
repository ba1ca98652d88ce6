// The voice-track recorder on the virtual clock: a voice recorded from the
// tone input over the end of item A, with A's fader down and B started
// during the recording, saved as an encoded file item in the output folder
// with A's ducking envelope; played back, the air output has A at full
// level up to the voice, ducked under it and the voice itself. Then the
// commands' states, the take rules and the failures that must say so.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include <algorithm>

#include "Classes/interfaces/MessageDialogs.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "VoiceTrackingTestSupport.h"
#include "support/DialogDoubles.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

constexpr double kToneAmplitude = 0.5;                          // the sine files' level
constexpr double kVoiceFundamental = 4 / 3.14159265358979 * 0.5;  // the 1 kHz square wave's at level 0.5

struct TEnvelopePoint {
  double Position;
  double Value;
  std::string Tag;
};

std::vector<TEnvelopePoint> Points(const IPlaylistItemPtr& iItem) {
  std::vector<TEnvelopePoint> points;
  IEnvelopePtr envelope = iItem->GetVolumeEnvelope();
  for (int i = 0; i < envelope->GetCount(); ++i) {
    auto point = envelope->GetItem(i);
    points.push_back({point->GetPosition(), point->GetValue(), point->GetTag()});
  }
  std::sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.Position < b.Position; });
  return points;
}

// The mean amplitude of a tone over whole 10 ms blocks of [iFrom, iTo) seconds.
double MeanTone(const std::vector<float>& iSamples, double iFrom, double iTo, int iFrequency) {
  double sum = 0;
  int blocks = 0;
  for (int64_t f = PlayoutFrames(iFrom); f + kToneBlock <= PlayoutFrames(iTo); f += kToneBlock, ++blocks)
    sum += ToneAmplitude(iSamples, 2, f, kToneBlock, iFrequency);
  return blocks ? sum / blocks : 0;
}

class VTRecorderTest : public VoiceTrackingFixture {};

// A: 20 s of 400 Hz, positioned 10 s (the preroll) before its end. The
// recording starts at A's 10 s with A's fader at -10 dB and B's at -4 dB;
// B starts 3 s in; the recording stops 5 s in.
TEST_F(VTRecorderTest, ARecordedVoiceTrackIsSavedWithTheDuckingAndPlaysBackDucked) {
  auto itemA = Tone(400, 20);
  auto itemB = Tone(600, 10);
  fRecorder = Open(itemA, itemB);
  ASSERT_TRUE(fRecorder->GetOpenErrors().empty()) << fRecorder->GetOpenErrors().front();
  ASSERT_TRUE(fRecorder->GetPlayer(slotA));
  EXPECT_NEAR(fRecorder->GetPlayer(slotA)->GetPosition(), 10.0, 0.001);

  EXPECT_EQ(Run("VT PLAYER A VOLUME -10"), "");
  EXPECT_EQ(Run("VT PLAYER B VOLUME -4"), "");
  EXPECT_DOUBLE_EQ(fRecorder->GetVolume(slotA), -10);
  fInput->Level = 0.5f;
  EXPECT_EQ(Run("VT RECORD START"), "");
  ASSERT_TRUE(fRecorder->IsRecording());
  Play(3000);
  EXPECT_EQ(Run("VT PLAYER B START"), "");
  Play(2000);
  EXPECT_EQ(Run("VT RECORD STOP"), "");
  EXPECT_FALSE(fRecorder->IsRecording());
  ASSERT_EQ(fRecorder->GetTakes().size(), 1u);
  EXPECT_EQ(Run("VT SAVE"), "");
  ASSERT_EQ(fRecorder->GetResult(), vrrSaved);

  // A: the voice starts where the recording started; the level drops from
  // 0 dB to the fader's -10 dB there and holds to A's end, every point tagged.
  IPlaylistItemPtr finalA = fRecorder->GetFinalItemA();
  ASSERT_TRUE(finalA);
  EXPECT_NE(finalA, IPlaylistItemPtr(itemA));
  const double start = finalA->GetCuePosition(ptStartNext);
  EXPECT_NEAR(start, 10.0, 0.05);
  // With the fader held, the samples taken every 100 ms say nothing new and
  // go: the drop and the hold at A's end remain.
  const auto a = Points(finalA);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_NEAR(a.front().Position, start, 0.001);
  EXPECT_DOUBLE_EQ(a.front().Value, 0);
  EXPECT_NEAR(a[1].Position, start + 0.01, 0.001);
  EXPECT_DOUBLE_EQ(a[1].Value, -10);
  EXPECT_NEAR(a.back().Position, 20.0, 0.001);
  EXPECT_DOUBLE_EQ(a.back().Value, -10);
  for (const auto& p : a) EXPECT_EQ(p.Tag, "VT_END");
  // B: starts at its fader's level and is back at 0 dB where the recording stopped, 2 s into B.
  // Between them the fader's level holds up to its last sample.
  const auto b = Points(fRecorder->GetFinalItemB());
  ASSERT_EQ(b.size(), 3u);
  EXPECT_DOUBLE_EQ(b.front().Position, 0);
  EXPECT_DOUBLE_EQ(b.front().Value, -4);
  EXPECT_NEAR(b[1].Position, 2.0, 0.15);
  EXPECT_DOUBLE_EQ(b[1].Value, -4);
  EXPECT_NEAR(b.back().Position, 2.0, 0.1);
  EXPECT_DOUBLE_EQ(b.back().Value, 0);
  for (const auto& p : b) EXPECT_EQ(p.Tag, "VT_BEGIN");
  // The caller's items are untouched until the caller takes the result.
  EXPECT_EQ(itemA->GetVolumeEnvelope()->GetCount(), 0);

  // The voice: B follows it where B was started; saved into the output folder.
  IFilePlaylistItemPtr voice = fRecorder->GetFinalItemMic();
  ASSERT_TRUE(voice);
  EXPECT_EQ(fRecorder->GetFinalItemVT(), IPlaylistItemPtr(voice));
  EXPECT_EQ(voice->GetItemType(), pitVoice);
  EXPECT_EQ(voice->GetTitle(), fRecorder->GetTitle());
  EXPECT_EQ(voice->GetTitle().rfind("VoiceTrack-", 0), 0u);
  EXPECT_NEAR(voice->GetCuePosition(ptStartNext), 3.0, 0.05);
  EXPECT_NEAR(voice->GetDuration(), 5.0, 0.1);
  ASSERT_EQ(voice->GetFilename().rfind("ram:VoiceTrack-{", 0), 0u) << voice->GetFilename();
  SaveVoiceTrackRecording(Instance(), voice);
  const std::string file = voice->GetFilename();
  EXPECT_EQ(fs::path(file).parent_path(), fOutput);
  EXPECT_EQ(fs::path(file).filename().string().rfind("VoiceTrack-{", 0), 0u) << file;
  EXPECT_EQ(fs::path(file).extension(), ".wav");
  EXPECT_FALSE(voice->GetRAMFileData());
  const auto probed = audio::test::ProbeAudioFile(file);
  ASSERT_TRUE(probed.Ok) << file;
  EXPECT_NEAR(probed.Duration, voice->GetDuration(), 0.02);
  fRecorder.reset();
  Settle();

  // Played back as the playout would: A from 2 s before the voice, the voice
  // at A's start-next point. The air output is read block by block.
  fAir->Take();
  auto air = Instance().RequireService<IAudioCreators>();
  ISourceControlPtr playA = CreateSourceControl(Instance(), sckOnAir, finalA->BuildSource(apOnAir),
                                                air->CreatePlaybackSink(VT_NODE_PLAYER_A));
  playA->SetPosition(start - 2.0);
  playA->Play();
  Play(2000);
  ISourceControlPtr playVoice = CreateSourceControl(Instance(), sckOnAir, voice->BuildSource(apOnAir),
                                                    air->CreatePlaybackSink(VT_NODE_PLAYER_B));
  playVoice->Play();
  Play(3000);
  const auto heard = fAir->Take();
  playA->Stop();
  playVoice->Stop();
  Settle();
  // Before the voice: A at its own level, no voice.
  EXPECT_NEAR(MeanTone(heard, 0.2, 1.9, 400), kToneAmplitude, 0.02);
  EXPECT_LT(MeanTone(heard, 0.2, 1.9, 1000), 0.01);
  // Under the voice: A 10 dB down, the voice as recorded.
  EXPECT_NEAR(MeanTone(heard, 2.3, 4.5, 400), kToneAmplitude * std::pow(10.0, -10.0 / 20), 0.02);
  EXPECT_NEAR(MeanTone(heard, 2.3, 4.5, 1000), kVoiceFundamental, 0.05);
}

TEST_F(VTRecorderTest, ActionsThatDoNotApplyNowDoNothing) {
  fRecorder = Open(Tone(400, 20), Tone(600, 10));
  const struct {
    const char* Command;
    bool Recording;
    size_t Takes;
  } steps[] = {
      {"VT RECORD STOP", false, 0},    // idle: nothing
      {"VT RECORD CANCEL", false, 0},  // idle: nothing
      {"VT PLAYER A STOP", false, 0},  // A is not playing
      {"VT RECORD START", true, 0},
      {"VT RECORD START", true, 0},    // already recording
      {"VT PLAYER B START", true, 0},
      {"VT PLAYER B START", true, 0},  // B once per recording
      {"VT PLAYER B STOP", true, 0},   // not while recording
      {"VT RECORD CANCEL", false, 0},  // no take
      {"VT RECORD START", true, 0},
      {"VT RECORD STOP", false, 1},
      {"VT RECORD START", true, 1},
      {"VT RECORD STOP", false, 2},
  };
  fInput->Level = 0.5f;
  for (const auto& step : steps) {
    EXPECT_EQ(Run(step.Command), "") << step.Command;
    Play(500);
    EXPECT_EQ(fRecorder->IsRecording(), step.Recording) << step.Command;
    EXPECT_EQ(fRecorder->GetTakes().size(), step.Takes) << step.Command;
  }
  const auto takes = fRecorder->GetTakes();
  EXPECT_EQ(takes[0].TakeNo, 1);
  EXPECT_EQ(takes[1].TakeNo, 2);
  EXPECT_EQ(fRecorder->GetFocusedTake(), 1);
  // After a cancelled recording A is back where that recording started.
  EXPECT_NEAR(fRecorder->GetPlayer(slotA)->GetPosition(), takes[1].ItemA->GetCuePosition(ptStartNext), 0.001);
}

// The input's start waits on the clock for its first audio. The recorder is
// not locked meanwhile: the window and the other commands read it, and a
// second start does nothing.
TEST_F(VTRecorderTest, TheRecorderStaysReadableWhileItsInputStarts) {
  fRecorder = Open(Tone(400, 20), Tone(600, 10));
  fInput->Level = 0.5f;
  auto router = Instance().RequireService<ICommandRouter>();
  TCommandResult start = router->ExecuteCommand("VT RECORD START");
  // The clock stands still, so the input cannot deliver: the start waits.
  bool starting = false;
  for (int i = 0; i < 5000 && !starting; ++i) {
    fClock->RunUntilIdle();
    starting = fRecorder->IsStartingRecording();
    if (!starting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(starting);
  ASSERT_TRUE(fRecorder->BeginUpdateWithTimeout(0)) << "the recorder is locked while its input starts";
  fRecorder->EndUpdate();
  EXPECT_FALSE(fRecorder->IsRecording());
  EXPECT_EQ(fRecorder->GetPlayer(slotA)->GetState(), scsPlaying);

  EXPECT_EQ(Run("VT RECORD START"), "");
  for (int i = 0; i < 2000 && !start.WaitHandled(0); ++i) Play(10);
  ASSERT_TRUE(start.WaitHandled(0));
  EXPECT_EQ(start.Message(), "");
  EXPECT_TRUE(fRecorder->IsRecording());
  EXPECT_FALSE(fRecorder->IsStartingRecording());
  Play(1000);
  EXPECT_EQ(Run("VT RECORD STOP"), "");
  // One recording, one take.
  EXPECT_EQ(fRecorder->GetTakes().size(), 1u);
}

TEST_F(VTRecorderTest, VolumeCommandsMoveTheFadersAndThePlayers) {
  fRecorder = Open(Tone(400, 20), Tone(600, 10));
  const struct {
    const char* Command;
    TVTSlot Slot;
    double DB;
  } cases[] = {
      {"VT PLAYER A VOLUME -6.5", slotA, -6.5},
      {"VT PLAYER A VOLUME -6,5", slotA, -6.5},
      {"VT PLAYER B VOLUME 50/100", slotB, ScaleToDB(0, 0.5)},
      {"VT PLAYER A VOLUME CURVE DEFAULT 25", slotA, 0},  // replaced below by the curve's value
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.Command), "") << c.Command;
    double expected = c.DB;
    if (std::string(c.Command).find("CURVE") != std::string::npos) {
      ASSERT_TRUE(VolumeCurveToDB("DEFAULT", "25", expected));
    }
    EXPECT_NEAR(fRecorder->GetVolume(c.Slot), expected, 1e-6) << c.Command;
    EXPECT_NEAR(fRecorder->GetPlayer(c.Slot)->GetVolume(), expected, 1e-4) << c.Command;
  }
  // A range of 0 is ignored; words that are no volume are not served.
  EXPECT_EQ(Run("VT PLAYER B VOLUME 5/0"), "");
  EXPECT_NEAR(fRecorder->GetVolume(slotB), ScaleToDB(0, 0.5), 1e-6);
  EXPECT_NE(Run("VT PLAYER B VOLUME loud"), "");
  EXPECT_NE(Run("VT PLAYER A VOLUME CURVE NOSUCH 10"), "");
}

// Without the option to adjust the players' volume the faders only shape
// the take's envelopes: the players play on at their own level.
TEST_F(VTRecorderTest, WithoutTheVolumeOptionTheFadersLeaveThePlayersAlone) {
  Module()->SetOptions({vtoShowTitle});
  fRecorder = Open(Tone(400, 20), Tone(600, 10));
  EXPECT_EQ(Run("VT PLAYER A VOLUME -6.5"), "");
  EXPECT_EQ(Run("VT PLAYER B VOLUME 50/100"), "");
  EXPECT_DOUBLE_EQ(fRecorder->GetVolume(slotA), -6.5);
  EXPECT_NEAR(fRecorder->GetVolume(slotB), ScaleToDB(0, 0.5), 1e-6);
  for (TVTSlot slot : {slotA, slotB}) EXPECT_EQ(fRecorder->GetPlayer(slot)->GetVolume(), 0) << slot;
  fInput->Level = 0.5f;
  EXPECT_EQ(Run("VT RECORD START"), "");
  Play(1000);
  EXPECT_EQ(Run("VT RECORD STOP"), "");
  ASSERT_EQ(fRecorder->GetTakes().size(), 1u);
  const auto a = Points(fRecorder->GetTakes()[0].ItemA);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_DOUBLE_EQ(a[1].Value, -6.5);
}

TEST_F(VTRecorderTest, OnlyOneRecorderAtATimeAndTheCommandsFollowIt) {
  EXPECT_NE(Run("VT RECORD START").find("No voice-track recorder is open."), std::string::npos);
  fRecorder = Open(Tone(400, 20), nullptr);
  EXPECT_TRUE(Module()->IsStarted());
  try {
    Open(Tone(400, 5), nullptr);
    ADD_FAILURE() << "a second recorder opened";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Voice tracking is already active, please close all dialogs first.");
  }
  EXPECT_EQ(Run("VT CANCEL"), "");  // no takes: no question
  EXPECT_EQ(fRecorder->GetResult(), vrrCancelled);
  EXPECT_NE(Run("VT RECORD START").find("The voice-track recorder is closed."), std::string::npos);
  fRecorder.reset();
  Settle();
  EXPECT_FALSE(Module()->IsStarted());
  fRecorder = Open(nullptr, Tone(600, 5));
  EXPECT_FALSE(fRecorder->GetPlayer(slotA));
  fInput->Level = 0.5f;
  EXPECT_EQ(Run("VT RECORD START"), "");
  Play(1000);
  EXPECT_EQ(Run("VT RECORD STOP"), "");
  ASSERT_EQ(fRecorder->GetTakes().size(), 1u);
  // Without A there is no A in the take and the recording had no playback.
  EXPECT_FALSE(fRecorder->GetTakes()[0].ItemA);
  EXPECT_TRUE(fRecorder->GetTakes()[0].ItemB);
}

TEST_F(VTRecorderTest, ARepeatedVoiceTrackStartsFromTheUntreatedLevels) {
  auto itemA = Tone(400, 20);
  itemA->GetVolumeEnvelope()->AddPoint(10, -10, "VT_END");
  itemA->GetVolumeEnvelope()->AddPoint(2, -3, "MANUAL");
  fRecorder = Open(itemA, nullptr);
  const auto points = Points(fRecorder->GetSlotItem(slotA));
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].Tag, "MANUAL");
  EXPECT_EQ(itemA->GetVolumeEnvelope()->GetCount(), 2) << "the caller's item is not changed";
}

// Failures say so and leave nothing behind: an input that is not there, a
// save without take, a voice item not in memory, an output folder that
// cannot be made.
TEST_F(VTRecorderTest, FailuresAreToldAndLeaveNoHalfResult) {
  // The input fails to open (a device unplugged): the monitor says so at
  // opening, the recording's start fails with the reason, no take is made
  // and player A waits where it was.
  fInput->FailOpen = "The input was unplugged";
  fRecorder = Open(Tone(400, 20), Tone(600, 10));
  const auto errors = fRecorder->GetOpenErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Error setting up recording/monitoring: The input was unplugged");
  const double before = fRecorder->GetPlayer(slotA)->GetPosition();
  const std::string start = Run("VT RECORD START");
  EXPECT_NE(start.find("The input was unplugged"), std::string::npos) << start;
  EXPECT_FALSE(fRecorder->IsRecording());
  EXPECT_TRUE(fRecorder->GetTakes().empty());
  EXPECT_FALSE(fRecorder->GetPlayer(slotA)->IsPlaying());
  EXPECT_NEAR(fRecorder->GetPlayer(slotA)->GetPosition(), before, 0.001);
  const std::string save = Run("VT SAVE");
  EXPECT_NE(save.find("There is no take to save."), std::string::npos) << save;
  EXPECT_EQ(fRecorder->GetResult(), vrrOpen);

  auto onDisk = Tone(400, 2);
  try {
    SaveVoiceTrackRecording(Instance(), onDisk);
    ADD_FAILURE() << "a file on disk was encoded again";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Unexpected filename: " + onDisk->GetFilename());
  }
}

// An output folder that cannot be made (a file stands in its way, as a full
// or read-only disk would refuse): encoding fails, the voice stays in memory.
TEST_F(VTRecorderTest, AnEncodingFailureKeepsTheRecordingInMemory) {
  fRecorder = Open(Tone(400, 20), nullptr);
  fInput->Level = 0.5f;
  EXPECT_EQ(Run("VT RECORD START"), "");
  Play(1000);
  EXPECT_EQ(Run("VT RECORD STOP"), "");
  EXPECT_EQ(Run("VT SAVE"), "");
  IFilePlaylistItemPtr voice = fRecorder->GetFinalItemMic();
  ASSERT_TRUE(voice);
  const std::string ram = voice->GetFilename();
  std::ofstream(fRoot / "blocked") << "a file, not a folder";
  Module()->SetOutputFolder((fRoot / "blocked" / "tracks").string());
  EXPECT_THROW(SaveVoiceTrackRecording(Instance(), voice), std::exception);
  EXPECT_EQ(voice->GetFilename(), ram);
  EXPECT_TRUE(voice->GetRAMFileData());
  // Once the folder can be made, the same item is encoded.
  Module()->SetOutputFolder(fOutput.string());
  SaveVoiceTrackRecording(Instance(), voice);
  EXPECT_TRUE(fs::exists(voice->GetFilename()));
}

// What the presenter does with player A during a recording ends A in the
// take. A (20 s, its own Fade Out at 18 s) waits 10 s (the preroll) before
// its Fade Out, at 8 s, where the recording starts; a fade-out 2 s into the
// recording is A's Fade Out at 10 s, a stop there its Cue Out. Without
// either, A's own Fade Out stays only with the option to fade A out at its
// Fade Out. A's Fade End goes either way: the voice takes over from there.
// The microphone is heard on the monitor node "VT_Mic" (the PFL output here)
// while the recorder is open, recording or not, and never on the air; not
// before the recorder opens, and no more once it has closed.
TEST_F(VTRecorderTest, TheMicrophoneIsHeardOnTheMonitorNodeWhileTheRecorderIsOpen) {
  Module()->SetOptions({vtoAdjustPlayerVolume});  // cancelled without a question
  fInput->Level = 0.5f;
  const auto listen = [this](const char* iWhen, bool iMonitored) {
    Play(300);  // what was under way settles
    fPFL->Take();
    fAir->Take();
    Play(1000);
    const auto monitor = fPFL->Take();
    const auto air = fAir->Take();
    ASSERT_GE(monitor.size(), static_cast<size_t>(2 * PlayoutFrames(1.0))) << iWhen;
    EXPECT_NEAR(MeanTone(monitor, 0, 1.0, 1000), iMonitored ? kVoiceFundamental : 0, 0.05) << iWhen;
    EXPECT_LT(MeanTone(air, 0, 1.0, 1000), 0.01) << iWhen;
  };
  listen("before the recorder opens", false);
  fRecorder = Open(nullptr, nullptr);
  ASSERT_TRUE(fRecorder->GetOpenErrors().empty()) << fRecorder->GetOpenErrors().front();
  listen("open", true);
  // What is heard is the input: silent input, silent monitor.
  fInput->Level = 0.0f;
  listen("open, the input silent", false);
  fInput->Level = 0.5f;
  EXPECT_EQ(Run("VT RECORD START"), "");
  ASSERT_TRUE(fRecorder->IsRecording());
  listen("recording", true);
  EXPECT_EQ(Run("VT RECORD STOP"), "");
  listen("recorded", true);
  EXPECT_EQ(Run("VT CANCEL"), "");
  EXPECT_EQ(fRecorder->GetResult(), vrrCancelled);
  fRecorder.reset();
  Settle();
  listen("closed", false);
}

TEST_F(VTRecorderTest, AFadedOrStoppedDuringTheRecordingEndsThereInTheTake) {
  const struct {
    const char* Case;
    const char* Action;  // nullptr: A plays on
    bool AutoFadeOut;
    double FadeOut, CueOut;
  } cases[] = {
      {"faded", "VT PLAYER A FADEOUT", false, 10.0, 0},
      {"stopped", "VT PLAYER A STOP", false, 0, 10.0},
      {"faded, with the option", "VT PLAYER A FADEOUT", true, 10.0, 0},
      {"playing on", nullptr, false, 0, 0},
      {"playing on, with the option", nullptr, true, 18.0, 0},
  };
  for (const auto& c : cases) {
    Module()->SetOptions(c.AutoFadeOut ? TVTOptions{vtoAdjustPlayerVolume, vtoAutoFadeOutPlayerA}
                                       : TVTOptions{vtoAdjustPlayerVolume});
    auto itemA = Tone(400, 20);
    itemA->SetCuePosition(ptFadeOut, 18.0);
    itemA->SetCuePosition(ptFadeEnd, 19.0);
    fRecorder = Open(itemA, nullptr);
    EXPECT_NEAR(fRecorder->GetPlayer(slotA)->GetPosition(), 8.0, 0.001) << c.Case;
    fInput->Level = 0.5f;
    EXPECT_EQ(Run("VT RECORD START"), "") << c.Case;
    Play(2000 - 10);  // Run moved the clock 10 ms
    if (c.Action) {
      EXPECT_EQ(Run(c.Action), "") << c.Case;
    }
    if (c.Action && c.CueOut > 0) {
      EXPECT_FALSE(fRecorder->GetPlayer(slotA)->IsPlaying()) << c.Case;
    }
    Play(1000);
    EXPECT_EQ(Run("VT RECORD STOP"), "") << c.Case;
    // A waits where the recording started, for the next one.
    EXPECT_NEAR(fRecorder->GetPlayer(slotA)->GetPosition(), 8.0, 0.001) << c.Case;
    const auto takes = fRecorder->GetTakes();
    ASSERT_EQ(takes.size(), 1u) << c.Case;
    const IPlaylistItemPtr a = takes[0].ItemA;
    EXPECT_NEAR(a->GetCuePosition(ptStartNext), 8.0, 0.05) << c.Case;
    EXPECT_NEAR(a->GetCuePosition(ptFadeOut), c.FadeOut, 0.05) << c.Case;
    EXPECT_NEAR(a->GetCuePosition(ptCueOut), c.CueOut, 0.05) << c.Case;
    EXPECT_EQ(a->GetCuePosition(ptFadeEnd), 0) << c.Case;
    // The caller's item keeps its points.
    EXPECT_EQ(itemA->GetCuePosition(ptFadeOut), 18.0) << c.Case;
    EXPECT_EQ(itemA->GetCuePosition(ptFadeEnd), 19.0) << c.Case;
    fRecorder->Cancel();
    fRecorder.reset();
    Settle();
  }
}

// With takes (or a recording running) CANCEL asks "Cancel Voice Tracking?
// This will discard all recorded takes." with No preselected: No keeps the
// recorder and its takes and says so; Yes stops a running recording and
// ends the recorder as cancelled. Without the option it does not ask.
TEST_F(VTRecorderTest, CancelAsksBeforeTakesAreDiscarded) {
  TDialogServiceScope dialogs;
  fRecorder = Open(Tone(400, 20), nullptr);
  fInput->Level = 0.5f;
  EXPECT_EQ(Run("VT RECORD START"), "");
  Play(1000);
  EXPECT_EQ(Run("VT RECORD STOP"), "");
  EXPECT_EQ(Run("VT RECORD START"), "");  // a second recording runs
  Play(500);
  const std::string question = "Cancel Voice Tracking? This will discard all recorded takes.";

  dialogs->MessageBoxAnswer = mrNo;
  const std::string declined = Run("VT CANCEL");
  EXPECT_NE(declined.find("Voice tracking was not cancelled."), std::string::npos) << declined;
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(dialogs->MessageBoxes[0].Text, question);
  EXPECT_EQ(dialogs->MessageBoxes[0].DefaultButton, mrNo);
  EXPECT_EQ(fRecorder->GetResult(), vrrOpen);
  EXPECT_TRUE(fRecorder->IsRecording());
  EXPECT_EQ(fRecorder->GetTakes().size(), 1u);
  EXPECT_EQ(fRecorder->GetDeclinedQuestions(), 1);

  dialogs->MessageBoxAnswer = mrYes;
  EXPECT_EQ(Run("VT CANCEL"), "");
  EXPECT_EQ(dialogs->MessageTexts(), (std::vector<std::string>{question, question}));
  EXPECT_EQ(fRecorder->GetResult(), vrrCancelled);
  EXPECT_FALSE(fRecorder->IsRecording());
  EXPECT_FALSE(fRecorder->GetPlayer(slotA)->IsPlaying());
  EXPECT_FALSE(fRecorder->GetFinalItemMic());
  fRecorder.reset();
  Settle();

  // Without the option the takes go unasked.
  Module()->SetOptions({vtoAdjustPlayerVolume});
  fRecorder = Open(Tone(400, 20), nullptr);
  EXPECT_EQ(Run("VT RECORD START"), "");
  Play(1000);
  EXPECT_EQ(Run("VT RECORD STOP"), "");
  ASSERT_EQ(fRecorder->GetTakes().size(), 1u);
  EXPECT_EQ(Run("VT CANCEL"), "");
  EXPECT_EQ(fRecorder->GetResult(), vrrCancelled);
  EXPECT_EQ(dialogs->MessageBoxes.size(), 2u);
}

// The recorder's questions and failures are looked up by their English
// texts, those with values by their formats, so that a translation places
// the values where its language wants them.
TEST_F(VTRecorderTest, QuestionsAndFailuresAreLookedUpByTheirFormats) {
  struct TTranslationScope {
    ~TTranslationScope() { SetMessageDialogTranslation(nullptr); }
  } restore;
  SetMessageDialogTranslation([](const std::string& iText) -> std::string {
    static const std::map<std::string, std::string> german = {
        {"Error opening %s: %s", "%s kann nicht geoeffnet werden: %s"},
        {"Error setting up recording/monitoring: %s", "Fehler beim Einrichten der Aufnahme: %s"},
        {"Use Take %d and save? This will discard all other takes.",
         "Take %d verwenden und speichern? Alle anderen Takes werden verworfen."},
        {"Take %d was not saved.", "Take %d wurde nicht gespeichert."},
        {"Cancel Voice Tracking? This will discard all recorded takes.",
         "Voice Tracking abbrechen? Alle Takes werden verworfen."},
        {"Voice tracking was not cancelled.", "Voice Tracking wurde nicht abgebrochen."},
    };
    const auto found = german.find(iText);
    return found == german.end() ? iText : found->second;
  });
  TDialogServiceScope dialogs;

  auto missing = CreateInstanceObject<TFilePlaylistItem>(Instance());
  missing->SetFilename((fRoot / "gone.wav").string());
  missing->SetDuration(10);
  fInput->FailOpen = "unplugged";
  fRecorder = Open(missing, nullptr);
  const auto errors = fRecorder->GetOpenErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].find(missing->GetSummary() + " kann nicht geoeffnet werden: "), 0u) << errors[0];
  EXPECT_EQ(errors[1], "Fehler beim Einrichten der Aufnahme: unplugged");
  fRecorder.reset();
  Settle();

  fInput->FailOpen.clear();
  fRecorder = Open(Tone(400, 20), nullptr);
  fInput->Level = 0.5f;
  for (int take = 0; take < 2; ++take) {
    EXPECT_EQ(Run("VT RECORD START"), "");
    Play(500);
    EXPECT_EQ(Run("VT RECORD STOP"), "");
  }
  dialogs->MessageBoxAnswer = mrNo;
  const std::string notSaved = Run("VT SAVE");
  EXPECT_NE(notSaved.find("Take 2 wurde nicht gespeichert."), std::string::npos) << notSaved;
  const std::string notCancelled = Run("VT CANCEL");
  EXPECT_NE(notCancelled.find("Voice Tracking wurde nicht abgebrochen."), std::string::npos) << notCancelled;
  EXPECT_EQ(dialogs->MessageTexts(),
            (std::vector<std::string>{"Take 2 verwenden und speichern? Alle anderen Takes werden verworfen.",
                                      "Voice Tracking abbrechen? Alle Takes werden verworfen."}));
  EXPECT_EQ(fRecorder->GetResult(), vrrOpen);
}

// A progress the presenter cancelled before the work reported to it.
class TCancelledProgress final : public IProgressIndicator {
public:
  IProgressIndicatorAccessPtr StartProgress() override { Cancelled(); }
  IProgressIndicatorAccessPtr StartProgressWithCount(int64_t, TProgressRateMode) override { Cancelled(); }
  IProgressIndicatorAccessPtr StartProgressWithItems(const IStringsPtr&) override { Cancelled(); }
  ISimpleProgressIndicatorAccessPtr StartSimpleProgress(int64_t, TProgressRateMode) override { Cancelled(); }
  void SetError(const std::string&) override {}

private:
  [[noreturn]] static void Cancelled() { throw EMessage("Operation aborted"); }
};

// As windows and the run mode save (the voice encoded before the recorder
// ends): a voice track that cannot be written, or whose encoding the
// presenter cancels, loses no take; the recorder stays open and says why.
// Then the same take is saved, written into the output folder.
TEST_F(VTRecorderTest, ASaveThatCannotEncodeKeepsTheRecorderOpenWithItsTakes) {
  fRecorder = Open(Tone(400, 20), nullptr);
  fRecorder->SetEncodeOnSave(true);
  fInput->Level = 0.5f;
  EXPECT_EQ(Run("VT RECORD START"), "");
  Play(1000);
  EXPECT_EQ(Run("VT RECORD STOP"), "");
  ASSERT_EQ(fRecorder->GetTakes().size(), 1u);
  const IFilePlaylistItemPtr voice = fRecorder->GetTakes()[0].ItemMic;
  const std::string ram = voice->GetFilename();
  std::ofstream(fRoot / "blocked") << "a file, not a folder";
  const struct {
    const char* Case;
    fs::path Folder;
    bool Cancel;
    const char* Reason;
  } cases[] = {
      {"a folder that cannot be made", fRoot / "blocked" / "tracks", false, "Unable to create directory"},
      {"a cancelled encoding", fOutput, true, "Operation aborted"},
  };
  for (const auto& c : cases) {
    Module()->SetOutputFolder(c.Folder.string());
    TVTFeedback feedback;
    if (c.Cancel)
      feedback.CreateProgress = [](const std::string&) -> IProgressIndicatorPtr {
        return std::make_shared<TCancelledProgress>();
      };
    fRecorder->SetFeedback(feedback);
    const std::string said = Run("VT SAVE");
    EXPECT_EQ(said.find("Command \"VT SAVE\" failed: The voice track could not be saved: "), 0u) << c.Case << ": " << said;
    EXPECT_NE(said.find(c.Reason), std::string::npos) << c.Case << ": " << said;
    EXPECT_EQ(fRecorder->GetResult(), vrrOpen) << c.Case;
    EXPECT_FALSE(fRecorder->GetFinalItemMic()) << c.Case;
    ASSERT_EQ(fRecorder->GetTakes().size(), 1u) << c.Case;
    EXPECT_EQ(voice->GetFilename(), ram) << c.Case;
    EXPECT_TRUE(voice->GetRAMFileData()) << c.Case;
    EXPECT_TRUE(!fs::exists(fOutput) || fs::is_empty(fOutput)) << c.Case << ": no half file";
  }
  // Still open, the recorder takes further commands; the save now writes the file.
  EXPECT_EQ(Run("VT PLAYER A VOLUME -2"), "");
  std::vector<std::string> titles;
  TVTFeedback feedback;
  feedback.CreateProgress = [&titles](const std::string& iTitle) -> IProgressIndicatorPtr {
    titles.push_back(iTitle);
    return nullptr;
  };
  fRecorder->SetFeedback(feedback);
  EXPECT_EQ(Run("VT SAVE"), "");
  ASSERT_EQ(fRecorder->GetResult(), vrrSaved);
  EXPECT_EQ(titles, std::vector<std::string>{"Encode audio"});
  ASSERT_EQ(fRecorder->GetFinalItemMic(), voice);
  EXPECT_EQ(fs::path(voice->GetFilename()).parent_path(), fOutput);
  EXPECT_TRUE(fs::exists(voice->GetFilename())) << voice->GetFilename();
  EXPECT_FALSE(voice->GetRAMFileData());
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// With the VTCartwall module the recorder follows the playout's cartwall.
class VTCartTrackingTest : public VTRecorderTest {
protected:
  TModuleClassListScope fWithCartwall{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                       MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                       MakeModuleClass<TScriptingModule>(), MakeModuleClass<TVTModule>(),
                                       MakeModuleClass<TVTCartwallModule>()}};
};

// No A, B or preroll: the voice from 0; a 10 s cart of 800 Hz fired 2 s into
// the recording and faded out 3 s later; the recording stops at 6 s. The take
// puts voice and cart into one container that plays them as they were heard.
TEST_F(VTCartTrackingTest, ACartFiredDuringTheRecordingPlaysInTheTakeWhereItWasFired) {
  StartPlayout();
  // While voice tracking the carts play on the cartwall's voice tracking node.
  Instance().GetPlaybackRouting()->SetSingleAssignment("Cartwall_VT", "TEST:AIR");
  auto cart = AddCart(800, 10);
  const TCartwallOnAirMode before = Cartwall()->GetOnAirMode();
  fRecorder = Open(nullptr, nullptr);
  ASSERT_EQ(fRecorder->GetCartwallControl(), Cartwall());
  EXPECT_EQ(Cartwall()->GetOnAirMode(), oamVT);

  // A cart fired before the recording is not in the take, and the start stops it.
  auto player = Cartwall()->GetActivePage()->GetPlayerControlOfItem(cart);
  ASSERT_TRUE(player);
  ASSERT_TRUE(player->GetCurrentSourceControl());
  player->Play();
  Settle();
  EXPECT_EQ(player->GetState(), psPlaying) << player->GetErrorMessage();
  Play(500);
  fInput->Level = 0.5f;
  EXPECT_EQ(Run("VT RECORD START"), "");
  Settle();
  EXPECT_NE(player->GetState(), psPlaying);
  fAir->Take();
  Play(2000 - 10);  // Run moved the clock 10 ms
  player->Play();
  Settle();
  ASSERT_EQ(player->GetState(), psPlaying) << player->GetErrorMessage();
  Play(3000);
  player->FadeOut();
  Play(1000);
  const auto live = fAir->Take();  // the cart as the presenter heard it
  EXPECT_EQ(Run("VT RECORD STOP"), "");
  const auto carts = fRecorder->GetCartItems();
  ASSERT_EQ(carts.size(), 1u);
  EXPECT_TRUE(carts[0].FadeOut);
  EXPECT_NEAR(static_cast<double>(carts[0].StopTS - carts[0].StartTS), 3000, 20);

  const auto takes = fRecorder->GetTakes();
  ASSERT_EQ(takes.size(), 1u);
  auto container = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(takes[0].ItemVT);
  ASSERT_TRUE(container);
  IMultiPlaylistPtr tracks = container->GetPlaylist();
  ASSERT_EQ(tracks->GetCount(), 2);
  EXPECT_EQ(tracks->GetItem(0), IPlaylistItemPtr(takes[0].ItemMic));
  EXPECT_DOUBLE_EQ(tracks->GetMultiMetadata(0)->GetOffset(), 0);
  IPlaylistItemPtr fired = tracks->GetItem(1);
  EXPECT_NE(fired, cart->GetPlaylistItem());  // a copy: the cart itself is untouched
  EXPECT_NEAR(tracks->GetMultiMetadata(1)->GetOffset(), 2.0, 0.03);
  EXPECT_NEAR(fired->GetCuePosition(ptFadeOut), 3.0, 0.03);
  EXPECT_EQ(fired->GetCuePosition(ptCueOut), 0);
  EXPECT_EQ(cart->GetPlaylistItem()->GetCuePosition(ptFadeOut), 0);

  EXPECT_EQ(Run("VT SAVE"), "");
  ASSERT_EQ(fRecorder->GetFinalItemVT(), takes[0].ItemVT);
  EXPECT_EQ(fRecorder->GetFinalItemVT()->GetTitle(), fRecorder->GetTitle());
  fRecorder.reset();
  Settle();
  EXPECT_EQ(Cartwall()->GetOnAirMode(), before);

  // Played back: the voice alone, then voice and cart, then the voice alone
  // once the cart has faded.
  fAir->Take();
  auto creators = Instance().RequireService<IAudioCreators>();
  ISourceControlPtr play = CreateSourceControl(Instance(), sckOnAir, takes[0].ItemVT->BuildSource(apOnAir),
                                               creators->CreatePlaybackSink(VT_NODE_PLAYER_A));
  play->Play();
  Play(9000);
  const auto heard = fAir->Take();
  play->Stop();
  Settle();
  EXPECT_NEAR(MeanTone(heard, 0.2, 1.9, 1000), kVoiceFundamental, 0.05);
  EXPECT_LT(MeanTone(heard, 0.2, 1.9, 800), 0.01);
  EXPECT_NEAR(MeanTone(heard, 2.2, 4.9, 800), kToneAmplitude, 0.03);
  EXPECT_NEAR(MeanTone(heard, 2.2, 4.9, 1000), kVoiceFundamental, 0.05);
  EXPECT_NEAR(MeanTone(heard, 5.6, 5.9, 1000), kVoiceFundamental, 0.05);
  // The cart fades where it was faded, as it was heard live.
  for (const auto& [from, to] : {std::pair{2.2, 4.9}, {5.0, 5.3}, {5.3, 5.6}, {5.6, 5.9}})
    EXPECT_NEAR(MeanTone(heard, from, to, 800), MeanTone(live, from, to, 800), 0.03) << from << " s";
  EXPECT_LT(MeanTone(heard, 5.6, 5.9, 800), 0.8 * kToneAmplitude);
  EXPECT_LT(MeanTone(heard, 7.5, 8.9, 800), 0.01);
}

// With the option to stop the carts at the end of a recording, the carts
// still playing when it stops are stopped ("CARTWALL STOP ALL"); without it
// they play on.
TEST_F(VTCartTrackingTest, TheCartsStopWithTheRecordingWhenTheOptionSaysSo) {
  StartPlayout();
  Instance().GetPlaybackRouting()->SetSingleAssignment("Cartwall_VT", "TEST:AIR");
  auto cart = AddCart(800, 30);
  for (const bool stopCarts : {true, false}) {
    TVTOptions options{vtoAdjustPlayerVolume, vtoCartwall};
    if (stopCarts) options.Include(vtoAutoStopCartwall);
    Module()->SetOptions(options);
    fRecorder = Open(nullptr, nullptr);
    ASSERT_EQ(fRecorder->GetCartwallControl(), Cartwall()) << stopCarts;
    auto player = Cartwall()->GetActivePage()->GetPlayerControlOfItem(cart);
    ASSERT_TRUE(player);
    fInput->Level = 0.5f;
    EXPECT_EQ(Run("VT RECORD START"), "");
    player->Play();
    Settle();
    ASSERT_EQ(player->GetState(), psPlaying) << player->GetErrorMessage();
    Play(1000);
    EXPECT_EQ(Run("VT RECORD STOP"), "");
    Play(200);
    Settle();
    EXPECT_EQ(player->GetState() == psPlaying, !stopCarts) << (stopCarts ? "stopped" : "plays on");
    player->Stop();
    Settle();
    EXPECT_EQ(Run("VT CANCEL"), "");
    fRecorder.reset();
    Settle();
  }
}

// Without the VTCartwall module (or with the option off) the cartwall is left alone.
TEST_F(VTRecorderTest, WithoutTheVTCartwallModuleTheCartwallIsLeftAlone) {
  StartPlayout();
  AddCart(800, 10);
  const TCartwallOnAirMode before = Cartwall()->GetOnAirMode();
  fRecorder = Open(nullptr, nullptr);
  EXPECT_FALSE(fRecorder->GetCartwallControl());
  EXPECT_EQ(Cartwall()->GetOnAirMode(), before);
}

}  // namespace
}  // namespace skarvel::test

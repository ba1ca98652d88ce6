// Scripts look devices up in the instance's lists, open a sink and count
// its sources, add routing nodes of the playback and record kinds and
// resolve them to devices, and render a timeline with the mixdown engine;
// what they get is checked against the program's objects, and nil, bad
// indexes and wrong casts raise into the script.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Instance/InstanceFixture.h"
#include "Instance/files/FileData.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "ScriptApiTestSupport.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel::test {
namespace {

// Runs scripts against the instance's device lists, a sink, the audio routing and the mixdown
// engine, and compares their output with what the C++ interfaces report. Much of the expected text
// is computed from the same objects the script receives, so those checks do not depend on which
// devices the instance has; the TEST: devices are named outright. Scripts get their objects
// through the callback passed to Run, which offers each one under a name and an interface. Where a
// script changes something, the test afterwards reads the change back from C++ or from the file
// written.
class ScriptApiDevicesTest : public ScriptApiFixture {
protected:
  // Offers the playback list as Pl and the record list as Rl.
  void OfferLists(TSkarvelScript& iHost) {
    Offer(iHost, "Pl", "IPlaybackDeviceList", Instance().GetPlaybackDevices());
    Offer(iHost, "Rl", "IRecordDeviceList", Instance().GetRecordDevices());
  }
};

TEST_F(ScriptApiDevicesTest, AScriptFindsDevicesAsTheListsDo) {
  auto playback = Instance().GetPlaybackDevices();
  auto record = Instance().GetRecordDevices();
  // The cases below read playback index 1 and record index 0, so the lists need at least two
  // entries and one entry. The assertions end the test before an index can miss.
  ASSERT_GT(playback->GetCount(), 1);
  ASSERT_GT(record->GetCount(), 0);
  // With at least two entries the last device has an index above 0, so a lookup that merely
  // answered 0 would not pass.
  const auto last = playback->GetAudioDevice(playback->GetCount() - 1);
  const std::string lastID = last->GetID(), lastName = last->GetDisplayName();
  // Mirrors the script's IdOf: both sides write "nil" for a missing device, so a failed lookup
  // compares as text too.
  const auto id = [](const IAudioDevicePtr& iDevice) { return iDevice ? iDevice->GetID() : std::string("nil"); };
  // Each case is one expression with the text it must print. Lookups by display name expect
  // whatever device the C++ list finds for that name, not lastID, so the cases hold even if two
  // devices share a name.
  struct TCase {
    std::string Expression;  // a script expression giving a string
    std::string Expected;
  } cases[] = {
      {"IntToStr(Pl.IndexOfID('" + lastID + "'))", std::to_string(playback->IndexOfID(lastID))},
      {"IntToStr(Pl.IndexOfID('nothing'))", "-1"},
      {"IntToStr(Rl.IndexOfID('" + record->GetAudioDevice(0)->GetID() + "'))", "0"},
      {"Found(Pl.TryFindByID('" + lastID + "', D), D)", "True " + lastID},
      {"Found(Pl.TryFindByID('nothing', D), D)", "False nil"},
      {"Found(Pl.TryFindByDisplayName('" + lastName + "', D), D)", "True " + id(playback->FindByDisplayName(lastName))},
      {"IdOf(Pl.FindByID('" + lastID + "'))", lastID},
      {"IdOf(Pl.FindByID('nothing'))", "nil"},
      {"IdOf(Pl.FindByDisplayName('" + lastName + "'))", id(playback->FindByDisplayName(lastName))},
      {"BoolToStr(Pl.Lookup('" + lastID + "').Found, True) + ' ' + Pl.Lookup('" + lastID + "').Device", "True " + lastID},
      {"BoolToStr(Pl.Lookup('nothing').Found, True)", "False"},
      {"IdOf(Pl.GetAudioDevice(1))", id(playback->GetAudioDevice(1))},
      {"IdOf(Pl.GetItem(1))", id(playback->GetItem(1))},
      {"IdOf(Rl.GetItem(0))", id(record->GetItem(0))},
      {"BoolToStr(Pl.Equals(Pl), True) + ' ' + BoolToStr(Pl.Equals(Rl), True) + ' ' + BoolToStr(Pl.Equals(nil), True)",
       "True False False"},
      {"IdOf(Pl.GetDefaultDevice)", id(playback->GetDefaultDevice())},
      {"IdOf(Pl.GetNoAudioDevice) + ' ' + IdOf(Rl.GetNoAudioDevice)", id(playback->GetNoAudioDevice()) + " " + id(record->GetNoAudioDevice())},
      {"IntToStr(Pl.GetItem(1).GetChannelCount) + ' ' + IntToStr(Pl.GetItem(1).GetRegionCount)",
       std::to_string(playback->GetItem(1)->GetChannelCount()) + " " + std::to_string(playback->GetItem(1)->GetRegionCount())},
      {"IntToStr(Pl.GetHistory.GetCount)", std::to_string(playback->GetHistory()->GetCount())},
  };
  for (const auto& c : cases) {
    // Found relies on its arguments being evaluated from left to right: TryFindByID fills D first,
    // and only then is D passed on. For the last device this prints "True " and its ID, for
    // 'nothing' it prints "False nil".
    const std::string printed = Run(
        "function IdOf(D: IAudioDevice): string; begin if D = nil then Result := 'nil' else Result := D.GetID; end;\n"
        "function Found(F: boolean; D: IAudioDevice): string; begin Result := BoolToStr(F, True) + ' ' + IdOf(D); end;\n"
        "var D: IAudioDevice;\n"
        "begin Print(" + c.Expression + "); end.",
        [&](TSkarvelScript& host) { OfferLists(host); });
    EXPECT_EQ(printed, c.Expected + "\n") << c.Expression;
  }
}

TEST_F(ScriptApiDevicesTest, BadIndexesNilAndWrongCastsRaiseIntoTheScript) {
  // The first four attempts print a message each. The casts after them collect in S: one that
  // succeeds appends its word, one that raises leaves S as it was. The final " sink audiodevice"
  // therefore says that the casts to a record device, from sink to device and to a record list
  // were all refused. The bad indexes are the nearest ones outside the list, GetCount and -1.
  const std::string printed = Run(
      "var P, P2: IPlaybackDevice; R: IRecordDevice; K: IAudioSink; D: IAudioDevice; L: IRecordDeviceList; S: string;\n"
      "begin\n"
      "  try Pl.GetItem(Pl.GetCount); except Print(GetExceptionMessage); end;\n"
      "  try Rl.GetAudioDevice(-1); except Print(GetExceptionMessage); end;\n"
      "  try Rl.GetItem(0).RecordToFileData(nil); except Print(GetExceptionMessage); end;\n"
      "  try P := Rl.GetItem(0) as IPlaybackDevice; except Print('record device is no playback device'); end;\n"
      "  P := Pl.GetNoAudioDevice;\n"
      "  try R := P as IRecordDevice; S := S + ' record'; except end;\n"
      "  try K := P.Open as IAudioSink; S := S + ' sink'; except end;\n"
      "  try P2 := K as IPlaybackDevice; S := S + ' device'; except end;\n"
      "  try L := Pl as IRecordDeviceList; S := S + ' recordlist'; except end;\n"
      "  try D := Rl.GetItem(0) as IAudioDevice; S := S + ' audiodevice'; except end;\n"
      "  Print(S);\n"
      "end.",
      [&](TSkarvelScript& host) { OfferLists(host); });
  EXPECT_EQ(printed,
            "List index out of bounds\nList index out of bounds\nNo object given\nrecord device is no playback device\n"
            " sink audiodevice\n");
}

TEST_F(ScriptApiDevicesTest, AScriptOpensASinkAndItsSourceCountsReachTheSink) {
  // The list hands out general audio devices, so the cast is needed to reach Open; the assertion
  // below also catches an ID that was not found.
  auto device = std::dynamic_pointer_cast<IPlaybackDevice>(Instance().GetPlaybackDevices()->FindByID("TEST:AIR"));
  ASSERT_TRUE(device);
  IAudioSinkPtr sink = device->Open();
  // Has to be attached before the script runs, otherwise the messages caused by the source counts
  // would be missed.
  TMessageRecorder recorder(Instance(), std::dynamic_pointer_cast<IObservable>(sink));
  const std::string printed = Run(
      "var S: IAudioSink;\n"
      "begin\n"
      "  Print(IntToStr(Sink.GetChannelCount) + ' ' + IntToStr(Sink.GetSamplerate) + ' ' + IntToStr(Sink.GetRegionCount) + ' ' +\n"
      "        IntToStr(Sink.GetChannelsPerRegion) + ' ' + IntToStr(Sink.GetHandle) + ' ' + BoolToStr(Sink.IsMuted, True));\n"
      "  Sink.IncActiveSourceCount(2); Sink.DecActiveSourceCount(1); Sink.DecActiveSourceCount(1);\n"
      "  S := Dev.Open;\n"
      "  Print(IntToStr(S.GetChannelCount) + ' ' + IntToStr(Dev.GetChannelCount) + ' ' + BoolToStr(Dev.IsMuted, True) + ' ' +\n"
      "        BoolToStr(Dev.GetLocker <> nil, True));\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "Sink", "IAudioSink", sink);
        Offer(host, "Dev", "IPlaybackDevice", device);
      });
  // The device's channel count appears twice on the second line because the first number comes
  // from the sink the script opened itself, which must have as many channels as its device.
  EXPECT_EQ(printed, std::to_string(sink->GetChannelCount()) + " " + std::to_string(sink->GetSamplerate()) + " " +
                         std::to_string(sink->GetRegionCount()) + " " + std::to_string(sink->GetChannelsPerRegion()) + " " +
                         std::to_string(sink->GetHandle()) + " " + (sink->IsMuted() ? "True" : "False") + "\n" +
                         std::to_string(device->GetChannelCount()) + " " + std::to_string(device->GetChannelCount()) + " " +
                         (device->IsMuted() ? "True" : "False") + " True\n");
  Settle();
  // The script takes the source count up by 2 and down by 1 twice, so from 0 it goes 2, 1, 0. Only
  // leaving zero and returning to it send a message; the step from 2 to 1 sends none.
  EXPECT_EQ(recorder.Types(), (std::vector<TMessageType>{MSG_MIXER_ACTIVE, MSG_MIXER_INACTIVE}));
}

// The recorder waits on the clock for the input to fill: the script runs on a
// thread of its own while this one moves the clock; the recording goes on
// while the recorder the script made is held.
TEST_F(ScriptApiDevicesTest, AScriptRecordsAnInputIntoFileData) {
  auto data = CreateInstanceObject<TMemoryFileData>(Instance());
  // Declared outside the thread so that the recorder outlives the script, whose own variable R is
  // gone once Run has returned.
  IInterfacePtr held;
  // Both strings are written by the script's thread and read here only after join, so they need no
  // lock. The flag done is polled while that thread is still running and is therefore atomic.
  std::string printed, error;
  std::atomic<bool> done{false};
  std::thread script([&] {
    // An exception that left the thread function would terminate the whole program. Its text is
    // carried over in error instead and checked on the test's thread.
    try {
      printed = Run(
          "var R: IFileDataRecorder;\n"
          "begin\n"
          "  R := Rl.GetItem(0).RecordToFileData(Data);\n"
          "  Keep(R);\n"
          "  Print(IntToStr(R.GetSamplerate) + ' ' + IntToStr(R.GetChannelCount) + ' ' + IntToStr(Ord(R.GetSampleFormat)));\n"
          "end.",
          [&](TSkarvelScript& host) {
            OfferLists(host);
            Offer(host, "Data", "IWritableFileData", data);
            // A native procedure the script can call: it takes the object behind the first
            // argument and stores it in held, which gives the test its own reference to the
            // recorder.
            host.AddFunction("procedure Keep(R: IFileDataRecorder);", [&](script::TNativeCall& c) { held = ScriptObjectOf(c[0]); });
          });
    } catch (const std::exception& e) {
      error = e.what();
    }
    // Set after the catch block, so the loop that moves the clock also ends when the script has
    // failed.
    done = true;
  });
  // bounded in real time only so that a fault fails instead of hanging
  for (const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10); !done && std::chrono::steady_clock::now() < limit;)
    fDriver->Advance(10);
  script.join();
  // Checked before held is used, so that a script error is reported with its own text and not as a
  // missing recorder.
  ASSERT_EQ(error, "");
  auto recorder = std::dynamic_pointer_cast<IFileDataRecorder>(held);
  ASSERT_TRUE(recorder);
  EXPECT_EQ(printed, std::to_string(recorder->GetSamplerate()) + " " + std::to_string(recorder->GetChannelCount()) + " " +
                         std::to_string(static_cast<int>(recorder->GetSampleFormat())) + "\n");
  // The script has ended by now. If the byte count still grows while the clock moves on, the
  // recording depends on the held recorder and not on the running script.
  const int64_t before = recorder->GetBytesWritten();
  fDriver->Advance(200);
  EXPECT_GT(recorder->GetBytesWritten(), before);
  // The bytes the recorder counts must all be in the data object the script passed in, with
  // nothing added besides.
  EXPECT_EQ(data->GetSize(), recorder->GetBytesWritten());
  EXPECT_GT(recorder->GetDuration(), 0.0);
}

TEST_F(ScriptApiDevicesTest, AScriptAddsPlaybackAndRecordNodesAndResolvesThem) {
  auto playback = Instance().GetPlaybackRouting();
  auto record = Instance().GetRecordRouting();
  // Pasted into the script's text as a string literal and also used in the expected output, so the
  // test works with whatever input comes first in the list.
  const std::string input = Instance().GetRecordDevices()->GetAudioDevice(0)->GetID();
  // ScriptOut starts on TEST:PFL and is then assigned to TEST:AIR, so resolving it before and
  // after shows both the device given to AddNode and the later change. Adding the same node ID a
  // second time must raise, and the message has to name the node.
  const std::string printed = Run(
      "var B: TStringArray; Ds: TPlaybackDeviceArray;\n"
      "begin\n"
      "  SetLength(B, 1); B[0] := 'JACK';\n"
      "  Play.AddNode('ScriptOut', '', 'TEST:PFL', 'Script out', 4, ncOther, B);\n"
      "  Print(Play.GetPlaybackDevice('ScriptOut').GetID);\n"
      "  Play.SetSingleAssignment('ScriptOut', 'TEST:AIR');\n"
      "  Ds := Play.GetPlaybackDevices('ScriptOut');\n"
      "  Print(IntToStr(Length(Ds)) + ' ' + Ds[0].GetID);\n"
      "  Rec.AddNode('ScriptIn', '', '" + input + "', 'Script in', 2, B);\n"
      "  Print(Rec.GetRecordDevice('ScriptIn').GetID);\n"
      "  try Rec.GetRecordDevice('nothing'); except Print('unknown node refused'); end;\n"
      "  try Play.AddNode('ScriptOut', '', '', 'again', 0, ncOther, B); except Print(GetExceptionMessage); end;\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "Play", "IPlaybackAudioRouting", playback);
        Offer(host, "Rec", "IRecordAudioRouting", record);
      });
  EXPECT_EQ(printed, "TEST:PFL\n" + std::to_string(playback->GetPlaybackDevices("ScriptOut").size()) + " TEST:AIR\n" + input +
                         "\nunknown node refused\nDuplicate audio routing node: ScriptOut\n");
  // One variable serves both lookups: TryGetNode fills it with the playback node first and with
  // the record node after that, so each group of checks must follow its own lookup.
  TAudioRoutingNode node;
  ASSERT_TRUE(playback->TryGetNode("ScriptOut", node));
  EXPECT_EQ(node.Priority, 4);
  EXPECT_EQ(node.BlockClasses, (std::vector<std::string>{"JACK"}));
  ASSERT_TRUE(record->TryGetNode("ScriptIn", node));
  EXPECT_EQ(node.ReadablePath, "Script in");
  EXPECT_FALSE(node.HasRegions);
  EXPECT_EQ(record->GetRecordDevice("ScriptIn")->GetID(), input);
  // Takes the script's nodes out of the instance's routing again. The match is by prefix, so other
  // nodes whose IDs begin with these names would go as well.
  playback->DeleteNodesByPrefix("ScriptOut");
  record->DeleteNodesByPrefix("ScriptIn");
}

TEST_F(ScriptApiDevicesTest, AScriptRendersATimelineWithTheMixdownEngine) {
  auto tone = SineItem(400, 1.0);
  // Given without an extension: the engine adds the one for the format 'wav', which is why the
  // probe below opens the name with ".wav".
  const std::string file = (fRoot / "mixdown").string();
  // The calls that must fail come first, while nothing is prepared. The tone lasts 1 second and is
  // placed at 0.5, so the timeline ends at 1.5. The position is 0 after PrepareMixdown and already
  // 1500 ms on the line after StartMixdown, so the script sees the rendering finished when that
  // call returns. Times are printed as rounded milliseconds to keep the text free of decimal
  // formatting.
  const std::string printed = Run(
      "var E: IMixdownEngine; T: IMultiPlaylist; E2: IMixdownEngine2;\n"
      "begin\n"
      "  E := Factory.CreateObject(IID_IMixdownEngine, 0) as IMixdownEngine;\n"
      "  E2 := E as IMixdownEngine2;\n"
      "  try E2 := Factory.CreateMultiPlaylist as IMixdownEngine2; except Print('a playlist is no mixdown engine'); end;\n"
      "  try E.StartMixdown; except Print(GetExceptionMessage); end;\n"
      "  try E.PrepareMixdown(nil, 'x', 'wav'); except Print(GetExceptionMessage); end;\n"
      "  T := Factory.CreateMultiPlaylist;\n"
      "  T.AddItem(Tone, 0.5, False, 0, 0, nil);\n"
      "  E.PrepareMixdown(T, '" + file + "', 'wav');\n"
      "  Print(IntToStr(Round(E.GetPosition * 1000)));\n"
      "  E.StartMixdown;\n"
      "  Print(IntToStr(Round(E.GetPosition * 1000)) + ' ' + IntToStr(Round(T.GetDuration * 1000)));\n"
      "end.",
      [&](TSkarvelScript& host) { Offer(host, "Tone", "IPlaylistItem", tone); });
  EXPECT_EQ(printed, "a playlist is no mixdown engine\nNo mixdown prepared\nNo object given\n0\n1500 1500\n");
  // Reads the rendered file itself, so the length is confirmed by its content and not only by the
  // position the engine reports.
  const audio::test::ProbedFile probe = audio::test::ProbeAudioFile(file + ".wav");
  ASSERT_TRUE(probe.Ok);
  EXPECT_NEAR(probe.Duration, 1.5, 0.001);
}

}  // namespace
}  // namespace skarvel::test

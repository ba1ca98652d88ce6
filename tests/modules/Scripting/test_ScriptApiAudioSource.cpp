// Scripts drive an item's audio source on the no-audio device, read its
// levels, the parts of a multi-part source and a test signal's stream data,
// and reach the update object's owner, scratch data and synchronous change
// handler; what they set is read back on the program's objects, casts find
// only the objects of their kind, and nil or a bad index raises into the
// script.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "Playlist/CueData.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "ScriptApiTestSupport.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"

namespace skarvel::test {
namespace {

// Lets scripts control audio sources, signal streams, plug-in chains and cue markers, then checks
// the printed text against the objects themselves. The helpers build sources from sine items one
// second long, either single or as parts placed at given offsets. Most tests offer their objects
// to a script that runs once through Run. The last one keeps its own script host, because it calls
// the script's procedures one after another and ends the script at a chosen moment. Where a value
// is not fixed by the test, the expected text is read from the object after the script has run.
class ScriptApiAudioSourceTest : public ScriptApiFixture {
protected:
  IAudioSourcePtr SineSource(int iFrequency) { return SineItem(iFrequency, 1.0)->BuildSource(apOnAir); }
  IAudioDevicePtr NoAudio() { return Instance().GetPlaybackDevices()->GetNoAudioDevice(); }
  // The parts of a container, each a sine second at its offset.
  IMultiPlaylistPtr Parts(const std::vector<TTimeValue>& iOffsets) {
    auto parts = Instance().GetFactory().CreateMultiPlaylist();
    int frequency = 400;
    // The frequency is raised before it is used, so three offsets give parts of 500, 600 and 700.
    for (TTimeValue offset : iOffsets) parts->AddItem(SineItem(frequency += 100, 1.0), offset, false, 0, 0, nullptr);
    return parts;
  }
  // Takes a ready list of parts, so a test can keep that list, edit it and hand it to the source
  // again.
  IAudioSourcePtr MultiSourceOf(const IMultiPlaylistPtr& iParts) {
    return Instance().RequireService<IAudioCreators>()->CreateMultiAudioSource(Instance().GetFactory().CreateContainerPlaylistItem(),
                                                                               iParts, TOrdinalSet{0}, apOnAir, false);
  }
  IAudioSourcePtr MultiSource(const std::vector<TTimeValue>& iOffsets) { return MultiSourceOf(Parts(iOffsets)); }
};

TEST_F(ScriptApiAudioSourceTest, WhatAScriptSetsOnASourceIsWhatTheSourceHolds) {
  // Set is the script statement, Get the expression it prints afterwards, and Holds checks the
  // source from C++. The options case prints two digits, and '10' means that asoLoop is in the set
  // and asoLogging is not. The decibel-like and preroll numbers compare exactly because binary
  // floating point holds them without rounding; the position is allowed a deviation below 0.005.
  struct TCase {
    std::string Set, Get, Printed;
    std::function<bool(IAudioSource&)> Holds;
  } cases[] = {
      {"S.SetRegion(3)", "IntToStr(S.GetRegion)", "3", [](IAudioSource& s) { return s.GetRegion() == 3; }},
      {"S.SetOptions([asoLoop, asoWarning])", "IntToStr(Ord(asoLoop in S.GetOptions)) + IntToStr(Ord(asoLogging in S.GetOptions))", "10",
       [](IAudioSource& s) { return s.GetOptions() == TAudioSourceOptions{asoLoop, asoWarning}; }},
      {"S.SetAmplification(-6)", "FloatToStr(S.GetAmplification)", "-6", [](IAudioSource& s) { return s.GetAmplification() == -6.0f; }},
      {"S.SetVolume(-12.5)", "FloatToStr(S.GetVolume)", "-12.5", [](IAudioSource& s) { return s.GetVolume() == -12.5f; }},
      {"S.SetPreroll(0.5)", "FloatToStr(S.GetPreroll)", "0.5", [](IAudioSource& s) { return s.GetPreroll() == 0.5; }},
      {"S.SetNextItemPreroll(1.5)", "FloatToStr(S.GetNextItemPreroll)", "1.5", [](IAudioSource& s) { return s.GetNextItemPreroll() == 1.5; }},
      {"S.SetPosition(0.25)", "IntToStr(Round(S.GetPosition * 100))", "25",
       [](IAudioSource& s) { return std::abs(s.GetPosition() - 0.25) < 0.005; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Set);
    // A new source per case keeps one setting from influencing the next.
    auto source = SineSource(440);
    ASSERT_TRUE(source);
    const std::string printed = Run("begin\n  " + c.Set + ";\n  Print(" + c.Get + ");\nend.",
                                    [&](TSkarvelScript& host) { Offer(host, "S", "IAudioSource", source); });
    EXPECT_EQ(printed, c.Printed + "\n");
    EXPECT_TRUE(c.Holds(*source));
  }
}

TEST_F(ScriptApiAudioSourceTest, AScriptPlaysASourceOnTheNoAudioDeviceAndReadsItsLevels) {
  // The item is kept in a variable because the script compares it with what the source returns
  // from GetItem.
  auto item = SineItem(440, 1.0);
  auto source = item->BuildSource(apOnAir);
  ASSERT_TRUE(source);
  // The source is moved to the no-audio device before it starts. It is started again after the
  // pause, so that Stop acts on a playing source and the last False is not just left over from
  // Pause.
  const std::string printed = Run(
      "var L: TLevelArray;\n"
      "begin\n"
      "  if S.GetItem = Item then Print('own item');\n"
      "  if ascCueable in S.GetCapabilities then Print('cueable ' + BoolToStr(S.IsCueable, True));\n"
      "  Print(IntToStr(Round(S.GetDuration * 1000)));\n"
      "  S.ChangeDevice(Device);\n"
      "  S.Start;\n"
      "  Print(BoolToStr(S.GetIsPlaying, True));\n"
      "  S.GetLevelInfo.GetLevels(L);\n"
      "  Print(IntToStr(Length(L)));\n"
      "  S.Pause;\n"
      "  Print(BoolToStr(S.GetIsPlaying, True));\n"
      "  S.Start;\n"
      "  S.Stop;\n"
      "  Print(BoolToStr(S.GetIsPlaying, True));\n"
      "  S.Detach;\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "S", "IAudioSource", source);
        Offer(host, "Item", "IPlaylistItem", item);
        Offer(host, "Device", "IPlaybackDevice", NoAudio());
      });
  // The script prints the length of the level array; the C++ side asks the same source, so the
  // number of levels is not written into the test.
  auto levels = source->GetLevelInfo();
  ASSERT_TRUE(levels);
  EXPECT_EQ(printed, "own item\ncueable True\n" + std::to_string(std::lround(source->GetDuration() * 1000)) + "\nTrue\n" +
                         std::to_string(levels->GetLevels().size()) + "\nFalse\nFalse\n");
  // The expected text above takes the duration from the source, so this line ties it to the real
  // length: 1.0 second is 1000 milliseconds.
  EXPECT_EQ(std::lround(source->GetDuration() * 1000), 1000);
  EXPECT_FALSE(source->GetIsPlaying());
}

TEST_F(ScriptApiAudioSourceTest, NilObjectsAndBadIndexesRaiseIntoTheScript) {
  auto source = SineSource(440);
  auto multi = MultiSource({0});
  // The chain stays empty, which makes index 5 in the script out of range.
  auto chain = CreateInstanceObject<TBassFileDSPPluginList>(Instance());
  // Attempt catches whatever its step raises, so all five steps run and report under their number;
  // 'passed' would mean that nothing was raised. SetVolumeEnvelope(nil) stands outside any try
  // because nil is accepted there, and a raise would keep 'no envelope' from being printed.
  const std::string printed = Run(
      "procedure Attempt(const What: string; Step: integer);\n"
      "begin\n"
      "  try\n"
      "    case Step of\n"
      "      0: S.SetCueData(nil);\n"
      "      1: S.ChangeDevice(nil);\n"
      "      2: Chain.GetItem(5);\n"
      "      3: Multi.SyncPlaylist(nil);\n"
      "      4: S.GetDynamicTitle;\n"
      "    end;\n"
      "    Print(What + ' passed');\n"
      "  except Print(What + ': ' + GetExceptionMessage); end;\n"
      "end;\n"
      "var I: integer;\n"
      "begin for I := 0 to 4 do Attempt(IntToStr(I), I); S.SetVolumeEnvelope(nil); Print('no envelope'); end.",
      [&](TSkarvelScript& host) {
        Offer(host, "S", "IAudioSource", source);
        Offer(host, "Multi", "IMultiAudioSource", multi);
        Offer(host, "Chain", "IDSPPluginList", chain);
      });
  std::string dynamicTitle;
  // The message for step 4 is not fixed here. The same call is made from C++ to get its text, and
  // the script must see exactly that.
  try {
    source->GetDynamicTitle();
  } catch (const std::exception& e) {
    dynamicTitle = e.what();
  }
  // An empty text would mean that the source did not raise at all, and the comparison for step 4
  // would have nothing to stand on.
  ASSERT_FALSE(dynamicTitle.empty());
  EXPECT_EQ(printed, "0: No object given\n1: No object given\n2: List index out of bounds\n3: No object given\n4: " + dynamicTitle +
                         "\nno envelope\n");
}

TEST_F(ScriptApiAudioSourceTest, CastsFindOnlyObjectsOfTheirKind) {
  auto source = SineSource(440);
  auto multi = MultiSource({0});
  auto signal = Instance().RequireService<IAudioCreators>()->CreateStreamData("sine:440", 44100);
  auto list = Instance().GetFactory().CreatePlaylist();
  // An entry names the offered object, the interface to cast to and whether the cast should
  // succeed. A multi-part source is also a plain audio source, but a single source is not a
  // multi-part one.
  const auto tries = ScriptCastTries({
      {"Source", "IMultiAudioSource", false}, {"Multi", "IMultiAudioSource", true}, {"Multi", "IAudioSource", true},
      {"List", "IAudioSource", false},        {"List", "IStreamData", false},       {"Signal", "IStreamData", true},
      {"Source", "ILevelInfo", true},         {"List", "ILevelInfo", false},        {"Source", "IStreamData", false},
  });
  // All four objects are offered as IUpdateObject, so the declared type is the same for them and
  // the result of a cast depends on the object behind it.
  const std::string printed = Run("begin\n" + tries.Statements + "end.", [&](TSkarvelScript& host) {
    Offer(host, "Source", "IUpdateObject", source);
    Offer(host, "Multi", "IUpdateObject", multi);
    Offer(host, "Signal", "IUpdateObject", signal);
    Offer(host, "List", "IUpdateObject", list);
  });
  EXPECT_EQ(printed, tries.Expected);
}

// A chain attached to a client stream of a test signal meters it, its
// plug-in with it; detached, neither has meters.
TEST_F(ScriptApiAudioSourceTest, AScriptAttachesAChainToAClientStreamAndReadsItsMeters) {
  auto signal = Instance().RequireService<IAudioCreators>()->CreateStreamData("sine:440", 44100);
  auto chain = CreateInstanceObject<TBassStreamDSPPluginList>(Instance());
  auto plugin = CreateInstanceObject<TAmplificationDSPPlugin>(Instance());
  // The plug-in is added before the script runs, so the script finds it as item 0.
  chain->Add(plugin);
  // The wider signed type can hold any 32-bit channel as well as -1, which stays in place if Note
  // is never called. The check for greater than 0 fails for that and for channel 0 alike.
  int64_t attachedTo = -1;
  // The meters are looked at before, during and after the attachment. The chain is detached before
  // the client stream is freed, so it does not hold on to a channel that has gone.
  const std::string printed = Run(
      "var H: cardinal;\n"
      "begin\n"
      "  if pcHandleStream in P.GetCapabilities then Print('stream');\n"
      "  if (Chain.GetItem(0) = P) and (StreamChain.GetItem(0) = P) then Print('first');\n"
      "  if (P.GetLevelBefore = nil) and (P.GetLevelAfter = nil) then Print('no meters');\n"
      "  H := Signal.CreateClientStream;\n"
      "  Chain.Attach(H);\n"
      "  Note(H);\n"
      "  if (Chain.GetLevelBefore <> nil) and (Chain.GetLevelAfter <> nil) and (P.GetLevelAfter <> nil) then Print('metered');\n"
      "  Chain.Detach;\n"
      "  if P.GetLevelAfter = nil then Print('no meters');\n"
      "  Signal.FreeClientStream(H);\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "Signal", "IStreamData", signal);
        Offer(host, "Chain", "IDSPPluginList", chain);
        // The same chain is offered a second time under its stream interface, and both names must
        // lead to the same plug-in.
        Offer(host, "StreamChain", "IStreamDSPPluginList", chain);
        Offer(host, "P", "IDSPPlugin", plugin);
        // Runs in the middle of the script, between Attach and Detach, while the chain still has
        // its channel; by the time Run returns it is 0 again.
        host.AddFunction("procedure Note(H: cardinal);", [&](script::TNativeCall& c) {
          EXPECT_EQ(chain->GetChannel(), static_cast<uint32_t>(c.Int(0)));
          attachedTo = chain->GetChannel();
        });
      });
  EXPECT_EQ(printed, "stream\nfirst\nno meters\nmetered\nno meters\n");
  EXPECT_GT(attachedTo, 0);
  // Detach has put the channel back to 0.
  EXPECT_EQ(chain->GetChannel(), 0u);
}

TEST_F(ScriptApiAudioSourceTest, AMultiPartSourceGivesItsPartsOffsets) {
  auto multi = std::dynamic_pointer_cast<IMultiAudioSource>(MultiSource({0, 0.5, 2}));
  ASSERT_TRUE(multi);
  // Puts the position between the parts at 0.5 and 2, the two offsets the searches below are
  // expected to find.
  multi->SetPosition(1.0);
  const std::string printed = Run(
      "var I: integer;\n"
      "begin\n"
      "  for I := 0 to 2 do Print(FloatToStr(M.GetItemOffset(I)));\n"
      "  Print(FloatToStr(M.FindPreviousOffset(0, 0.25)));\n"
      "  Print(FloatToStr(M.FindNextOffset(0, 0.25)));\n"
      "end.",
      [&](TSkarvelScript& host) { Offer(host, "M", "IMultiAudioSource", multi); });
  // The last two lines are the neighbouring offsets less the 0.25 passed in: 0.5 - 0.25 = 0.25 for
  // the previous one and 2 - 0.25 = 1.75 for the next.
  EXPECT_EQ(printed, "0\n0.5\n2\n0.25\n1.75\n");
}

TEST_F(ScriptApiAudioSourceTest, AScriptHandsAMultiPartSourceItsEditedParts) {
  auto parts = Parts({0, 0.5});
  // The list stays in the test's hands, because the script later passes this same object to
  // SyncPlaylist.
  auto multi = std::dynamic_pointer_cast<IMultiAudioSource>(MultiSourceOf(parts));
  ASSERT_TRUE(multi);
  parts->GetMultiMetadata(1)->SetOffset(1.5);
  // Editing the list alone does not move the part: the source goes on answering 0.5 until it is
  // given the list again.
  EXPECT_EQ(multi->GetItemOffset(1), 0.5);
  const std::string printed = Run("begin M.SyncPlaylist(Parts); Print(FloatToStr(M.GetItemOffset(1))); end.", [&](TSkarvelScript& host) {
    Offer(host, "M", "IMultiAudioSource", multi);
    Offer(host, "Parts", "IMultiPlaylist", parts);
  });
  EXPECT_EQ(printed, "1.5\n");
  EXPECT_EQ(multi->GetItemOffset(1), 1.5);
}

TEST_F(ScriptApiAudioSourceTest, AScriptReadsATestSignalAndTakesAClientStreamOfIt) {
  auto signal = Instance().RequireService<IAudioCreators>()->CreateStreamData("sine:440", 44100);
  ASSERT_TRUE(signal);
  // The client stream is requested and freed inside the script; a handle other than 0 counts as
  // success.
  const std::string printed = Run(
      "var H: cardinal;\n"
      "begin\n"
      "  Print(D.GetDescription);\n"
      "  Print(BoolToStr(D.HasDynamicTitle, True) + ' ' + BoolToStr(D.IsActive, True) + ' ' + D.GetDynamicTitle);\n"
      "  H := D.CreateClientStream;\n"
      "  Print(BoolToStr(H <> 0, True));\n"
      "  D.FreeClientStream(H);\n"
      "end.",
      [&](TSkarvelScript& host) { Offer(host, "D", "IStreamData", signal); });
  // Description, flags and title are taken from the signal, so the test checks that the script
  // sees the same values and not what they are.
  EXPECT_EQ(printed, signal->GetDescription() + "\n" + (signal->HasDynamicTitle() ? "True " : "False ") +
                         (signal->IsActive() ? "True " : "False ") + signal->GetDynamicTitle() + "\nTrue\n");
}

TEST_F(ScriptApiAudioSourceTest, AScriptSetsAnObjectsOwnerAndReadsItsClassAndScratchData) {
  auto marker = CreateInstanceObject<TTrackCueDataItem>(Instance(), 1.0);
  auto owner = Instance().GetFactory().CreatePlaylist();
  // The entry 'seen=1' is added as one string and read back by its name, which gives '1'. Clearing
  // the owner at the end shows that nil is a valid argument here, unlike in the calls that answer
  // 'No object given'.
  const std::string printed = Run(
      "begin\n"
      "  M.SetOwner(Owner);\n"
      "  if M.GetOwner = Owner then Print('owned');\n"
      "  M.GetTempData.Add('seen=1');\n"
      "  Print(M.GetTempData.GetValue('seen'));\n"
      "  Print(M.GetObjectClassDescription + '|' + M.GetObjectClassColor);\n"
      "  Print(IntToStr(M.GetChangeMessage) + ' ' + IntToStr(Owner.GetMessageHandle));\n"
      // a marker has no message queue of its own
      "  try M.GetMessageHandle; except Print('no queue'); end;\n"
      "  M.SetOwner(nil);\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "M", "IUpdateObject", marker);
        Offer(host, "Owner", "IPlaylist", owner);
      });
  EXPECT_EQ(printed, "owned\n1\n" + marker->GetObjectClassDescription() + "|" + marker->GetObjectClassColor() + "\n" +
                         std::to_string(marker->GetChangeMessage()) + " " + std::to_string(owner->GetMessageHandle()) + "\nno queue\n");
  // Makes sure that the handle printed for the playlist is a real one, since two zeros would also
  // have matched.
  EXPECT_NE(owner->GetMessageHandle(), 0u);
  EXPECT_EQ(marker->GetOwner(), nullptr);
  // The scratch data belongs to the marker and stays after both the script and the owner are gone.
  EXPECT_EQ(marker->GetTempData()->GetValue("seen"), "1");
}

// The handler runs for changes the script makes in its own calls; changes of
// other threads, or after the script let it go or ended, never enter it.
TEST_F(ScriptApiAudioSourceTest, AScriptsChangeHandlerRunsForItsOwnChangesOnly) {
  auto marker = CreateInstanceObject<TTrackCueDataItem>(Instance(), 1.0);
  // Held by pointer so that the script stays alive between the calls below and can be ended by
  // reset at the end.
  auto host = std::make_unique<TSkarvelScript>(Instance(), nullptr);
  std::string printed;
  host->AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
  Offer(*host, "M", "ICueDataItem", marker);
  // The main body is empty; the work is in procedures that the test calls by name, so it decides
  // which changes happen inside a script call.
  host->SetSource(
      "procedure Changed(Sender: TObject; ObjectID: TObjectID; const ChangeMessage: TMessageType; Changes: cardinal);\n"
      "begin Print(BoolToStr(Sender <> nil, True) + ' ' + IntToStr(ObjectID) + ' ' + IntToStr(ChangeMessage)); end;\n"
      "procedure Install; begin M.SetOnSyncChange(@Changed); end;\n"
      "procedure Move(P: double); begin M.SetPosition(P); end;\n"
      "procedure Ask; begin if M.GetOnSyncChange = @Changed then Print('mine') else Print('not mine'); end;\n"
      "procedure Remove; begin M.SetOnSyncChange(nil); end;\n"
      "begin end.");
  host->Compile();
  host->Execute();
  // The line Changed prints for one change: a sender that is not nil, then the marker's object id
  // and its change message.
  const std::string change = "True " + std::to_string(marker->GetObjectID()) + " " + std::to_string(marker->GetChangeMessage()) + "\n";
  host->Call("Install");
  host->Call("Ask");
  // This change is made within a script call, so the handler runs before Call returns and adds
  // exactly one line.
  host->Call("Move", {script::Value::Float(2)});
  EXPECT_EQ(printed, "mine\n" + change);
  // another thread's change, and one of this thread outside the script's calls
  std::thread([&] { marker->SetPosition(3); }).join();
  marker->SetPosition(4);
  EXPECT_EQ(printed, "mine\n" + change);
  // The position did change to 4, so the missing lines come from the handler not being entered and
  // not from a change that failed.
  EXPECT_EQ(marker->GetPosition(), 4);
  host->Call("Remove");
  // The same procedure that printed a line before now prints none, as Remove has set the handler
  // to nil.
  host->Call("Move", {script::Value::Float(5)});
  EXPECT_EQ(printed, "mine\n" + change);
  // a handler of the program's own is none the script can call
  int native = 0;
  // Takes the place of the script's handler. Ask then compares it with Changed and prints 'not
  // mine'.
  marker->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t) { ++native; });
  host->Call("Ask");
  host->Call("Move", {script::Value::Float(6)});
  // The script's Move to 6 reaches the native handler once, while no line from Changed is added.
  EXPECT_EQ(native, 1);
  EXPECT_EQ(printed, "mine\n" + change + "not mine\n");
  // the script ends while its handler is still set
  host->Call("Install");
  // Ends the script with Changed still set on the marker. The next change must go through with no
  // script behind the handler.
  host.reset();
  marker->SetPosition(7);
  EXPECT_EQ(marker->GetPosition(), 7);
}

}  // namespace
}  // namespace skarvel::test

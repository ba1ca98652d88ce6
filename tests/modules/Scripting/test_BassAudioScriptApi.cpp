// The audio engine's script interfaces, types and constants: a script
// compiled in the headless instance sees each type and constant with its
// value, calls the engine's methods on its live objects (the module, a record
// input, its client streams, a file recording) and is refused the methods
// that have no object here, each listed with its reason.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "RecordInputSupport.h"
#include "ScriptApiTestSupport.h"
#include "modules/BassAudio/BassAudioScriptPlugin.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/FileEncoderHandler.h"
#include "modules/BassAudio/PeakAnalyzer.h"
#include "modules/BassAudio/SoundDevice.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"
#include "platform/audio/PulseTestSupport.h"
#include "platform/script/Engine.h"

namespace skarvel::test {
namespace {

// The engine's interfaces in the order their unit declares them.
const std::vector<std::string> kBassScriptInterfaces = {
    "IAudioSinkProvider",      "IPlaybackDeviceAccess",  "IRecordDeviceAccess", "IBassFileEncoderSettings",
    "IBassHTTPStreamData",     "IBassWASAPIManager",     "IBassNativeAudioManager", "IBassASIOManager",
    "IBassAudioModule",        "IParameterizedDSPPlugin", "IBassFileEncoder",    "IBassRecordDevice",
    "IBassAudioSource",        "IBassPeakAnalyzer",      "IBassFileEncoderHandler"};
// Declared by the same unit while no unit of the core declares it.
const std::vector<std::string> kBassScriptParents = {"IPeakAnalyzer"};

// The live and native-manager fixtures below derive from this one, so an override made here also
// holds for their tests.
class BassScriptApiTest : public ScriptApiFixture {
protected:
  // Hands the fixture a playlist made by the running instance's own factory. Each call creates a
  // new one, so nothing carries over between two hosts that ask for it.
  IPlaylistPtr HostPlaylist() override { return Instance().GetFactory().CreatePlaylist(); }
};

// Each table row becomes one Print statement of a single script, and the expected text is joined
// in the same order. One comparison therefore covers the whole table, and a row that prints
// nothing or two lines shifts all the rows after it.
TEST_F(BassScriptApiTest, TheTypesAndConstantsHaveTheirValues) {
  struct Case {
    std::string Expression;
    std::string Expected;
  };
  // IntToStr needs a number, so enumeration values and set membership go through Ord, which turns
  // True into 1. The record rows are worked from the assignments in the script: 2 channels + 512
  // window = 514, and 3 * 10 + 7 = 37. The DSP value 4000000000 lies above 2147483647, so a signed
  // 32-bit field would print -294967296 instead.
  const std::vector<Case> cases = {
      {"IntToStr(BASS_FILE_CLOSE)", "0"},
      {"IntToStr(BASS_FILE_READ)", "1"},
      {"IntToStr(BASS_FILE_LEN)", "3"},
      {"IntToStr(BASS_FILE_SEEK)", "4"},
      {"BASS_NATIVE_AUDIO_NAME", "DirectSound"},
      {"IntToStr(DefaultBassOptions)", "3"},
      {"IntToStr(DefaultBassNativePlaybackDeviceOptions)", "3"},
      {"IntToStr(DefaultBassNativeRecordDeviceOptions)", "0"},
      {"IntToStr(DefaultWASAPIOptions)", "0"},
      {"IntToStr(DefaultBassASIODeviceOptions)", "1"},
      {"IntToStr(cdDSPParameter)", "4096"},
      // the last value of each enumeration tells its order and length
      {"IntToStr(Ord(bnpdoSampleFloat))", "3"},
      {"IntToStr(Ord(bnpdoIgnoreSpeakers))", "2"},
      {"IntToStr(Ord(bnrdoSampleFloat))", "0"},
      {"IntToStr(Ord(boAsyncFileReading))", "3"},
      {"IntToStr(Ord(boStreamPrescan))", "1"},
      {"IntToStr(Ord(amJointStereo))", "2"},
      {"IntToStr(Ord(ewoVariableBitrate))", "1"},
      {"IntToStr(Ord(wmExclusive))", "1"},
      {"IntToStr(Ord(woRawMode))", "1"},
      {"IntToStr(Ord(badoSeparateThread))", "2"},
      {"IntToStr(Ord(bnacsBassDevice0))", "1"},
      // sets and records of the unit hold what is put in them
      {"IntToStr(Ord(bnpdoSampleFloat in NativeOptions))", "1"},
      {"IntToStr(Ord(bnpdoIgnoreSpeakers in NativeOptions))", "0"},
      {"IntToStr(Ord(badoSampleFloat in AsioOptions))", "1"},
      {"IntToStr(Level.ChannelCount + Level.WindowSize)", "514"},
      {"IntToStr(Length(Level.Levels))", "2"},
      {"FloatToStr(Level.Levels[1])", "0.5"},
      {"IntToStr(Level.DSP)", "4000000000"},
      {"IntToStr(Pair.RecordChannel * 10 + Pair.SplitChannel)", "37"},
      {"FloatToStr(Floats[2])", "1.25"},
  };
  // The statements are collected first because the variable declarations and assignments they read
  // from must stand before them in the script.
  std::string body;
  for (const auto& c : cases) body += "  Print(" + c.Expression + ");\n";
  // Mode, Wma, Wasapi, Clock, RecordOptions and WasapiOptions are assigned but not printed. Their
  // use makes the compiler resolve those type names and check that each value or set fits its
  // type, so a missing declaration fails the test although no row names it.
  const std::string printed = Run(
      "var NativeOptions: TBassNativePlaybackDeviceOptions; AsioOptions: TBassASIODeviceOptions;\n"
      "  Level: TBassLevelData; Pair: TRecordChannelPair; Floats: TFloatArray;\n"
      "  Mode: TAudioMode; Wma: TEncoderWMAOptions; Wasapi: TWASAPIMode; Clock: TBassNoAudioClockSources;\n"
      "  RecordOptions: TBassNativeRecordDeviceOptions; WasapiOptions: TWASAPIOptions;\n"
      "begin\n"
      "  NativeOptions := [bnpdoSampleFloat, bnpdoForceMultichannel];\n"
      "  AsioOptions := [badoSampleFloat];\n"
      "  Level.ChannelCount := 2; Level.WindowSize := 512; Level.DSP := 4000000000;\n"
      "  SetLength(Level.Levels, 2); Level.Levels[1] := 0.5;\n"
      "  Pair.RecordChannel := 3; Pair.SplitChannel := 7;\n"
      "  SetLength(Floats, 3); Floats[2] := 1.25;\n"
      "  Mode := amStereo; Wma := [ewoWMAPro]; Wasapi := wmShared; Clock := [bnacsGetTickCount64];\n"
      "  RecordOptions := []; WasapiOptions := [woEventDrivenBuffering];\n" +
      body + "end.");
  std::string expected;
  for (const auto& c : cases) expected += c.Expected + "\n";
  EXPECT_EQ(printed, expected);
}

// The first handler catches the class by its own name, the second by Exception, which works only
// if EBassAudio descends from it. In both cases the message given to Create must come back
// unchanged.
TEST_F(BassScriptApiTest, TheEngineErrorClassIsAnException) {
  EXPECT_EQ(Run("begin\n"
                "  try raise EBassAudio.Create('no device'); except on E: EBassAudio do Print('engine: ' + E.Message); end;\n"
                "  try raise EBassAudio.Create('again'); except on E: Exception do Print('any: ' + E.Message); end;\n"
                "end."),
            "engine: no device\nany: again\n");
}

// Here the exception starts in C++ inside AcquireRecordDevice and has to cross into the script
// with its class kept. If it arrived as a plain Exception, the typed handler would not match and
// the line would not be printed.
TEST_F(BassScriptApiTest, AnEngineErrorInAMethodReachesTheScriptAsEBassAudio) {
  // a back-end the library does not have: the first acquire fails to open the device
  auto nowhere = CreateInstanceObject<TBassSoundDevice>(Instance(), 99, "NONE", "nowhere", false, 2);
  // Copy counts from 1, and 23 is the exact length of "BASS_NONE_Init(nowhere)". Whatever detail
  // the message carries after that is left out of the comparison.
  const std::string printed = Run(
      "begin\n"
      "  try Nowhere.AcquireRecordDevice; Print('opened');\n"
      "  except on E: EBassAudio do Print('engine: ' + Copy(E.Message, 1, 23)); end;\n"
      "end.",
      [&](TSkarvelScript& host) { Offer(host, "Nowhere", "IRecordDeviceAccess", nowhere); });
  EXPECT_EQ(printed, "engine: BASS_NONE_Init(nowhere)\n");
  // A failed acquire must not count as a use, otherwise the device would look open to whoever asks
  // next.
  EXPECT_EQ(nowhere->GetUseCount(), 0);
}

// Looks at the import table directly, without running a script: declaration order, parents, GUIDs,
// reported problems and method counts.
TEST_F(BassScriptApiTest, InterfacesAreDeclaredInOrderWithTheirGuidsAndEveryDeclarationCompiles) {
  auto imports = ScriptApiImports();
  const auto& table = imports->Table();
  std::vector<std::string> order;
  // Walks the table in its own order and keeps the names that belong to this unit, so interfaces
  // of other units may stand in between. An interface that is missing, declared twice or moved
  // gives a different vector.
  for (const auto* type : table.interfaces)
    for (const auto& name : kBassScriptInterfaces)
      if (type->name == name) order.push_back(name);
  EXPECT_EQ(order, kBassScriptInterfaces);
  // A sample with different parents: IUnknown, interfaces declared elsewhere, and IPeakAnalyzer,
  // which the engine's unit declares itself.
  const std::map<std::string, std::pair<std::string, std::string>> parents = {
      {"IAudioSinkProvider", {"IUnknown", "{66A201E1-2A8D-445C-94B9-E4B40FD4C759}"}},
      {"IBassAudioModule", {"IModule", "{C288F77F-5697-49BA-8144-E156E999FCC3}"}},
      {"IBassPeakAnalyzer", {"IPeakAnalyzer", "{DB1022DF-CE6B-4284-A141-2045B1515238}"}},
      {"IBassFileEncoderHandler", {"IUpdateObject", "{47D0F6E8-D403-44FE-8164-84DD8901F1D0}"}},
      {"IBassRecordDevice", {"IRecordDevice", "{A4629EFE-80A2-4B40-9928-79A3DA1FB2CD}"}},
  };
  for (const auto& [name, expected] : parents) {
    // The table is searched by lower-case name, as the script language does not distinguish case.
    // For the same reason the parents' names are lowered on both sides before they are compared.
    const auto* type = table.FindType(script::Lower(name));
    // These two must stop the test, since the lines below read through both pointers.
    ASSERT_NE(type, nullptr) << name;
    ASSERT_NE(type->parent, nullptr) << name;
    EXPECT_EQ(script::Lower(type->parent->name), script::Lower(expected.first)) << name;
    EXPECT_EQ(type->guid, expected.second) << name;
  }
  // Searching backwards from position 0 can match only at the very start, so this asks whether the
  // problem text begins with "Name:". Problems reported for interfaces of other units do not fail
  // this test.
  for (const auto& problem : imports->Problems())
    for (const auto& name : kBassScriptInterfaces) EXPECT_NE(problem.rfind(name + ":", 0), 0u) << problem;
  for (const auto& name : kBassScriptInterfaces)
    for (const auto& m : table.FindType(script::Lower(name))->methods) EXPECT_FALSE(m.name.empty()) << name;
  // Adding or dropping a method in either interface changes its count, so these numbers have to
  // follow the declarations.
  EXPECT_EQ(table.FindType("ibassaudiomodule")->methods.size(), 15u);
  EXPECT_EQ(table.FindType("ibassnativeaudiomanager")->methods.size(), 6u);
}

// Adds a record device that is fed by a generated tone, so that scripts can record and open client
// streams without sound hardware.
class BassScriptLiveTest : public BassScriptApiTest {
protected:
  // The low-level access to the tone, offered to scripts as IRecordDeviceAccess. The record device
  // below is built on top of it.
  std::shared_ptr<TToneInput> fInput;
  std::shared_ptr<TBassRecordDevice> fDevice;

  // The base comes first because both objects are created in the instance it sets up. The level is
  // set before the device is made from the input.
  void SetUp() override {
    BassScriptApiTest::SetUp();
    fInput = CreateInstanceObject<TToneInput>(Instance());
    fInput->Level = 0.5f;
    fDevice = AddToneInput(Instance(), "TONE", fInput);
  }
  // Released in the reverse order of creation: the device first, then the input it records from,
  // and the instance both were created in last.
  void TearDown() override {
    fDevice.reset();
    fInput.reset();
    BassScriptApiTest::TearDown();
  }
};

// A script calls the engine through its interfaces, then the same objects are asked from C++ and
// the answers are compared. This catches a binding that calls the wrong method, mixes up arguments
// or works on a copy.
TEST_F(BassScriptLiveTest, MethodsReachTheLiveEngineObjects) {
  auto module = GetBassAudioModule(Instance());
  ASSERT_TRUE(module);
  auto settings = CreateInstanceObject<TBassFileEncoderSettings>(Instance());
  settings->SetAudioFormat(effWAV16);
  // The recording takes its sound from the fixture's tone device and writes into the test's own
  // folder.
  auto handler = CreateInstanceObject<TBassFileEncoderHandler>(Instance(), fDevice, (fRoot / "take.wav").string(), settings,
                                                               TFileEncoderHandlerOptions{});
  // Lets the tone run before the script starts, so that the recording has a duration to report.
  // The test does not advance the driver again, so the script and the later C++ calls should read
  // the same duration.
  fDriver->Advance(200);
  auto item = SineItem(440, 1.0);
  // The three option digits stand for boPitching, boCacheRemoteFiles and boAsyncFileReading.
  // SetOptions replaces the whole set with the last two, hence "011". The acquire and the client
  // stream are each paired with their release, so the script leaves no use of the input behind.
  const std::string printed = Run(
      "var Streams: cardinal; Options: TBassOptions;\n"
      "begin\n"
      "  AudioModule.SetOptions([boCacheRemoteFiles, boAsyncFileReading]);\n"
      "  Options := AudioModule.GetOptions;\n"
      "  Print('options ' + IntToStr(Ord(boPitching in Options)) + IntToStr(Ord(boCacheRemoteFiles in Options)) +\n"
      "        IntToStr(Ord(boAsyncFileReading in Options)));\n"
      "  AudioModule.SetDefaultRecordingPrebufferLength(1500);\n"
      "  Print('prebuffer ' + IntToStr(AudioModule.GetDefaultRecordingPrebufferLength));\n"
      "  AudioModule.SetSilenceDetectionThreshold(-42);\n"
      "  Print('threshold ' + IntToStr(AudioModule.GetSilenceDetectionThreshold));\n"
      "  Print('plugins ' + IntToStr(AudioModule.GetPlugins.GetCount));\n"
      "  Print('muted ' + IntToStr(Ord(AudioModule.GetNoAudioSinkProvider.IsMuted)));\n"
      "  Print('sink ' + IntToStr(Ord(AudioModule.GetNoAudioSinkProvider.Open <> nil)));\n"
      "  Print('mixer ' + IntToStr(Ord(AudioModule.GetNoAudioMixer <> nil)));\n"
      "  Print('device ' + IntToStr(Ord(AudioModule.GetNoPlaybackDevice <> nil)));\n"
      "  Print('flags ' + IntToStr(AudioModule.GetCreateFlags(TheItem)));\n"
      "  Print('default format ' + IntToStr(Ord(IsTheModulesFormat(AudioModule.GetDefaultFileEncoderSettings))));\n"
      "  Print('input ' + IntToStr(Ord(Input.AcquireRecordDevice <> 0)));\n"
      "  Input.ReleaseRecordDevice;\n"
      "  Streams := RecordDevice.CreateClientStream;\n"
      "  Print('client ' + IntToStr(Ord(Streams <> 0)));\n"
      "  RecordDevice.FreeClientStream(Streams);\n"
      "  Print('file ' + Recording.GetFilename);\n"
      "  Print('start ' + IntToStr(Recording.GetStartTS));\n"
      "  Print('duration ' + FloatToStr(Recording.GetDuration));\n"
      "  Print('level ' + IntToStr(Ord(Recording.GetLevelInfo <> nil)));\n"
      // a method of the parent's declaration on the engine's interface
      "  Print('class ' + Recording.GetObjectClassID);\n"
      "end.",
      [&](TSkarvelScript& host) {
        // Offer makes a C++ object known to the script under a name and an interface type. The
        // names must match those in the source above, and the interface decides which methods the
        // script can call.
        Offer(host, "AudioModule", "IBassAudioModule", module);
        Offer(host, "Input", "IRecordDeviceAccess", fInput);
        Offer(host, "RecordDevice", "IBassRecordDevice", fDevice);
        Offer(host, "Recording", "IBassFileEncoderHandler", handler);
        Offer(host, "TheItem", "IPlaylistItem", item);
        // Scripts cannot compare an interface with a C++ pointer, so this helper does it for them.
        host.AddFunction("function IsTheModulesFormat(S: IBassFileEncoderSettings): boolean;",
                         [module](script::TNativeCall& c) {
                           // The object that went out to the script and came back must be the very
                           // one the module holds. The null check comes first, because two null
                           // pointers would otherwise compare as equal.
                           c.Result = script::Value::Bool(ScriptObjectOf(c[0]) != nullptr &&
                                                          ScriptObjectOf(c[0]) == module->GetDefaultFileEncoderSettings());
                         });
      });
  // what the script set, the engine holds
  EXPECT_EQ(module->GetOptions(), (TBassOptions{boCacheRemoteFiles, boAsyncFileReading}));
  // Read from the module itself, so a getter and a setter that agree with each other in the script
  // but miss the engine are still found out.
  EXPECT_EQ(module->GetDefaultRecordingPrebufferLength(), 1500);
  EXPECT_EQ(module->GetSilenceDetectionThreshold(), -42);
  // Values that depend on the setup, such as the plug-in count, the stream flags and the start
  // time, are asked from the objects rather than written down. The duration goes through the
  // script's own float formatting, so both sides round and print it alike.
  const std::string expected =
      "options 011\nprebuffer 1500\nthreshold -42\n"
      "plugins " + std::to_string(module->GetPlugins()->GetCount()) + "\n"
      "muted " + std::to_string(module->GetNoAudioSinkProvider()->IsMuted() ? 1 : 0) + "\n"
      "sink 1\nmixer 1\ndevice 1\n"
      "flags " + std::to_string(module->GetCreateFlags(item)) + "\n"
      "default format 1\n"
      "input 1\nclient 1\n"
      "file " + handler->GetFilename() + "\n"
      "start " + std::to_string(handler->GetStartTS()) + "\n"
      "duration " + script::Value::Float(handler->GetDuration()).ToUtf8() + "\n"
      "level 1\n"
      "class " + handler->GetObjectClassID() + "\n";
  EXPECT_EQ(printed, expected);
  // Without this, a recording that never received sound would pass, because zero equals zero on
  // both sides.
  EXPECT_GT(handler->GetDuration(), 0.0);
  // Ends the recording while the fixture's device is still there, as TearDown drops it afterwards.
  EXPECT_EQ(handler->Stop(), "");
}

// Checks the table of bindings against the list of gaps in both directions, then calls three of
// the refused methods from a script.
TEST_F(BassScriptLiveTest, MethodsWithoutAnObjectHereAreRefusedWithTheirReason) {
  std::map<std::pair<std::string, std::string>, std::string> gaps;
  // The key holds the interface as declared but the method in lower case, because the import table
  // keeps a method's name lowered and its declared spelling in display.
  for (const auto& g : ScriptApiGaps()) gaps[{g.Interface, script::Lower(g.Method)}] = g.Reason;
  auto imports = ScriptApiImports();
  size_t bound = 0, refused = 0;
  std::vector<std::string> declared = kBassScriptInterfaces;
  declared.insert(declared.end(), kBassScriptParents.begin(), kBassScriptParents.end());
  for (const auto& name : declared)
    for (const auto& m : imports->Table().FindType(script::Lower(name))->methods) {
      auto gap = gaps.find({name, m.name});
      // Exactly one of the two must hold. The check fails for a method that has neither an
      // implementation nor a listed reason, and also for a bound method that is still listed as a
      // gap.
      EXPECT_NE(static_cast<bool>(m.impl), gap != gaps.end()) << name << "." << m.display;
      if (gap != gaps.end()) {
        EXPECT_FALSE(gap->second.empty()) << name << "." << m.display;
      }
      ++(m.impl ? bound : refused);
    }
  // 43 bound methods leave 11 refused ones. Binding a method moves it from one group to the other
  // and changes the second number; a new declaration changes the first as well.
  EXPECT_EQ(bound + refused, 54u);
  EXPECT_EQ(bound, 43u);
  // Indexing the map with an unknown key yields an empty reason, in which "PulseAudio" is not
  // found, so a missing entry fails here too.
  const std::string managerReason = gaps[{"IBassAudioModule", "getwasapimanager"}];
  EXPECT_NE(managerReason.find("PulseAudio"), std::string::npos);
  // a script's call of a refused method raises; the call after it still runs
  auto module = GetBassAudioModule(Instance());
  // One procedure with an index keeps the handler in one place. A refusal is recognised by "is not
  // bound" in its message; any other exception prints its own text and so shows up in the
  // comparison.
  const std::string printed = Run(
      "procedure CallRefused(const iWhat: string; iIndex: integer);\n"
      "begin\n"
      "  try\n"
      "    case iIndex of\n"
      "      0: AudioModule.GetWASAPIManager;\n"
      "      1: AudioModule.GetASIOManager;\n"
      "      2: RecordDevice.GetDSPPlugins;\n"
      "    end;\n"
      "    Print(iWhat + ' called');\n"
      "  except\n"
      "    if Pos('is not bound', GetExceptionMessage) > 0 then Print(iWhat + ' refused') else Print(GetExceptionMessage);\n"
      "  end;\n"
      "end;\n"
      "begin\n"
      "  CallRefused('manager', 0); CallRefused('ASIO manager', 1); CallRefused('plug-ins', 2);\n"
      "  Print('threshold ' + IntToStr(AudioModule.GetSilenceDetectionThreshold));\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "AudioModule", "IBassAudioModule", module);
        Offer(host, "RecordDevice", "IBassRecordDevice", fDevice);
      });
  // The threshold line comes after the three refusals, which proves that a caught refusal leaves
  // the script and the module usable.
  EXPECT_EQ(printed, "manager refused\nASIO manager refused\nplug-ins refused\nthreshold " +
                         std::to_string(module->GetSilenceDetectionThreshold()) + "\n");
}

// The script fills the cache through the engine's interface and reads it back through GetData,
// which the parent IPeakAnalyzer declares. No audio has to be decoded, because the cached chunk
// already spans the item.
TEST_F(BassScriptApiTest, APeakAnalyzerTakesCachedPeaksAndAnswersThroughItsParentsMethods) {
  auto item = SineItem(440, 1.0);
  // The duration is fixed before Initialize, since the peaks are spread over it and the resolution
  // below is derived from it.
  item->SetDuration(1.0);
  auto analyzer = CreateInstanceObject<TBassPeakAnalyzer>(Instance());
  // level 0 is one chunk of 4096 values over the whole item
  const double resolution = PEAKDATA_LENGTH / item->GetDuration();
  // Even positions hold 0.25 and odd ones 0.75. At this resolution one value is asked for per
  // stored value, so Values[0], [1] and [3] must be 0.25, 0.75 and 0.75; a shift by one position
  // would swap them.
  const std::string printed = Run(
      "var A: IBassPeakAnalyzer; D: TPeakData; Values: TSingleArray; i: integer; Complete: boolean; R: Double;\n"
      "begin\n"
      "  A := Analyzer;\n"
      "  A.Initialize(TheItem);\n"
      "  for i := 0 to 4095 do if i mod 2 = 0 then D[i] := 0.25 else D[i] := 0.75;\n"
      "  A.SetCacheData(0, 0, D);\n"
      "  SetLength(Values, 4);\n"
      "  R := Resolution;\n"
      "  Complete := A.GetData(0, R, Values);\n"
      "  Print(IntToStr(Ord(Complete)) + ' ' + FloatToStr(Values[0]) + ' ' + FloatToStr(Values[1]) + ' ' + FloatToStr(Values[3]));\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "Analyzer", "IBassPeakAnalyzer", analyzer);
        Offer(host, "TheItem", "IPlaylistItem", item);
        // The resolution reaches the script as a number from C++, so it is not rounded by being
        // written into the source text.
        host.AddFunction("function Resolution: Double;", [&](script::TNativeCall& c) { c.Result = script::Value::Float(resolution); });
      });
  EXPECT_EQ(printed, "1 0.25 0.75 0.75\n");
  // the analyser itself holds what the script gave it
  std::vector<float> values(2, -1.0f);
  // The vector starts at -1, which is neither of the stored peaks, so an entry that GetData leaves
  // untouched is noticed.
  EXPECT_TRUE(analyzer->GetData(0, resolution, values));
  EXPECT_EQ(values, (std::vector<float>{0.25f, 0.75f}));
}

// Parameter 3 is a number and parameter 4 a boolean, so one pair of calls takes both kinds through
// the variant in each direction.
TEST_F(BassScriptApiTest, APluginsParametersTravelAsVariants) {
  auto echo = CreateInstanceObject<TEchoDelayDSPPlugin>(Instance());
  // V is read after the two single settings, so writing it back with V[0] changed keeps them.
  // Index 9 lies beyond the five parameters, and a list shortened to two values does not match
  // their number; both must raise.
  const std::string printed = Run(
      "var L: TDSPParameterList; V: TDSPParameterValues;\n"
      "begin\n"
      "  L := Echo.GetParameterList;\n"
      "  Print(IntToStr(Length(L)) + ' ' + L[3].Name + ' ' + L[3].Description + ' ' + FloatToStr(L[3].MaxValue) + ' ' +\n"
      "        FloatToStr(L[3].DefaultValue) + ' ' + IntToStr(Ord(L[4].ParamType = ptBool)));\n"
      "  Echo.SetParameter(3, 0.5);\n"
      "  Echo.SetParameter(4, True);\n"
      "  Print(FloatToStr(Echo.GetParameter(3)) + ' ' + IntToStr(Ord(Echo.GetParameter(4) = True)));\n"
      "  V := Echo.GetAllParameters;\n"
      "  Print(IntToStr(Length(V)) + ' ' + FloatToStr(V[1]));\n"
      "  V[0] := 0.25;\n"
      "  Echo.SetAllParameters(V);\n"
      "  try Echo.SetParameter(9, 1); except Print('index 9: ' + GetExceptionMessage); end;\n"
      "  SetLength(V, 2);\n"
      "  try Echo.SetAllParameters(V); except Print('two values refused'); end;\n"
      "end.",
      [&](TSkarvelScript& host) { Offer(host, "Echo", "IParameterizedDSPPlugin", echo); });
  // The text is compared up to the index message only, as its wording belongs to the engine. Were
  // that message missing, the search would find nothing, the whole text would be compared and the
  // check would fail.
  EXPECT_EQ(printed.substr(0, printed.find("index 9")),
            "5 Delay Delay 60 2 1\n0.5 1\n5 1\n");
  EXPECT_NE(printed.find("index 9: "), std::string::npos);
  EXPECT_NE(printed.find("two values refused\n"), std::string::npos);
  // what the script set, the plug-in holds
  EXPECT_DOUBLE_EQ(echo->GetParameter(0).AsDouble(), 0.25);
  // Still 0.5 after SetAllParameters and the two refused calls, so neither disturbed the earlier
  // settings.
  EXPECT_DOUBLE_EQ(echo->GetParameter(3).AsDouble(), 0.5);
  EXPECT_TRUE(echo->GetParameter(4).AsBoolean());
}

// The native device manager on a sound server of the test's own: its devices by index.
class BassScriptNativeManagerTest : public BassScriptApiTest {
protected:
  std::unique_ptr<audio::test::PulseTestServer> fServer;
  // The server must be running before the base builds the instance, so that its devices can be
  // found there. A skip or a failed assertion returns at once, and the base is then not set up.
  void SetUp() override {
    if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    ASSERT_TRUE(audio::test::HavePulseaudio()) << "pulseaudio is missing (Debian package pulseaudio)";
    fServer = std::make_unique<audio::test::PulseTestServer>();
    ASSERT_TRUE(fServer->Start()) << "pulseaudio did not come up";
    BassScriptApiTest::SetUp();
  }
  // The reverse of SetUp: the instance goes first, so that its streams do not lose their server
  // while they are open.
  void TearDown() override {
    BassScriptApiTest::TearDown();
    fServer.reset();
  }
  // The index of the device among the sound server's entries of the list, as scripts count them.
  static int IndexOf(const IAudioDeviceListPtr& iList, const std::string& iID) {
    // Grows only past entries of class PULSE. In a list of one other device followed by two PULSE
    // devices, the last one gets index 1, not 2.
    int index = 0;
    for (int i = 0; i < iList->GetCount(); ++i) {
      auto device = iList->GetAudioDevice(i);
      // Compared before the counter moves on, so the result is the number of PULSE devices in
      // front of the match.
      if (device->GetID() == iID) return index;
      if (device->GetDeviceClass() == "PULSE") ++index;
    }
    return -1;
  }
  // The short listing has one line per stream playing to the server, so counting line ends counts
  // the streams.
  int SinkInputs() {
    const std::string out = fServer->PactlOutput("list short sink-inputs");
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  }
};

// The script's procedures are called one by one, with the server and the device inspected from C++
// in between. That is why the test drives a host itself instead of using Run.
TEST_F(BassScriptNativeManagerTest, ScriptsOpenAndFreeTheServersDevicesByIndex) {
  const int output = IndexOf(Instance().GetPlaybackDevices(), "PULSE:skarvel_null");
  const int input = IndexOf(Instance().GetRecordDevices(), "PULSE:skarvel_null.monitor");
  ASSERT_GE(output, 0);
  ASSERT_GE(input, 0);
  // The C++ view of the device that the script opens by index. It shows whether the input is
  // really open.
  auto monitor = std::dynamic_pointer_cast<IRecordDevice>(Instance().GetRecordDevices()->FindByID("PULSE:skarvel_null.monitor"));
  ASSERT_TRUE(monitor);
  auto module = GetBassAudioModule(Instance());
  // M is a global variable, so the manager fetched in Open is still there for Close and Beyond.
  // The input is initialised twice but freed once: the second call must not add a hold, or the
  // device would stay open after Close.
  auto source = "var M: IBassNativeAudioManager;\n"
                "procedure Open;\n"
                "begin\n"
                "  M := AudioModule.GetNativeAudioManager;\n"
                "  M.InitPlaybackDevice(" + std::to_string(output) + ");\n"
                "  M.InitRecordDevice(" + std::to_string(input) + ");\n"
                "  M.InitRecordDevice(" + std::to_string(input) + ");\n"
                "  if M.GetRecordLevelInfo(" + std::to_string(input) + ") <> nil then Print('levels');\n"
                "end;\n"
                "procedure Close;\n"
                "begin\n"
                "  M.FreePlaybackDevice(" + std::to_string(output) + ");\n"
                "  M.FreeRecordDevice(" + std::to_string(input) + ");\n"
                "end;\n"
                "procedure Beyond;\n"
                "begin\n"
                "  try M.InitRecordDevice(99); except Print(GetExceptionMessage); end;\n"
                "end;\n"
                "begin end.";
  std::string printed;
  TSkarvelScript host(Instance(), Instance().GetFactory().CreatePlaylist());
  // Functions and objects are registered before Compile, because the source refers to them by
  // name.
  host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
  Offer(host, "AudioModule", "IBassAudioModule", module);
  host.SetSource(source);
  host.Compile();
  EXPECT_THROW(monitor->GetSamplerate(), Exception);  // closed until someone acquires it
  // Streams already present are counted first, so the checks below depend on the difference alone.
  const int before = SinkInputs();
  host.Call("Open", {});
  Settle();
  // the output plays to the server and the input is open, once however often it was asked for
  EXPECT_EQ(SinkInputs(), before + 1);
  EXPECT_EQ(monitor->GetSamplerate(), 48000);
  host.Call("Close", {});
  // The stream has to be gone from the server before it is counted again, so pending work is given
  // time to finish.
  Settle();
  EXPECT_EQ(SinkInputs(), before);
  EXPECT_THROW(monitor->GetSamplerate(), Exception);
  // Index 99 is out of range and must raise instead of being ignored. The script catches it, so
  // the message ends up in the printed text.
  host.Call("Beyond", {});
  EXPECT_EQ(printed, "levels\nInvalid device index 99\n");
}

// Creates an object of each registered script plug-in class and looks for the engine's type among
// them. A module that forgot the registration would leave the flag false.
TEST_F(BassScriptApiTest, TheModuleRegistersThePluginThatAddsNoFunctions) {
  bool found = false;
  for (const auto& type : Instance().GetFactory().GetClasses(IScriptPlugin::IID))
    if (auto plugin = std::dynamic_pointer_cast<TBassAudioScriptPlugin>(type->CreateInstance(Instance()))) found = true;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace skarvel::test

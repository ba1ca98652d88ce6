// Hosts of outside plug-ins with real plug-ins: LV2 and LADSPA effects
// installed from the distribution, and a stand-in library of the outside
// sound processor that the tests build. What each does to known signals,
// the stored form of its settings, a missing or failing plug-in bypassed
// while the chain plays on, and a rendering path without locks or
// allocation.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "DSPTestSupport.h"
#include "Instance/InstanceFixture.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"
#include "modules/BassAudio/DSP/LADSPAHost.h"
#include "modules/BassAudio/DSP/LV2Host.h"
#include "modules/BassAudio/DSP/ProcessorHost.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "platform/audio/Channel.h"
#include "platform/audio/RealtimeGuard.h"

namespace skarvel {
namespace {

using test::PeakOf;
using test::ReadFrames;
using test::TConstantSource;
using test::TSineSource;

// Runs outside effects inside real streams and checks their sound, stored settings, log lines and
// behaviour on failure. Helpers make a plug-in from stored keys; the test then attaches it, pulls
// frames and compares them with the input. Faults met while rendering reach the log only after the
// event queue is flushed and messages have settled, so log checks wait for both. Tests that need
// installed effects are skipped without them. Counters inside the test libraries are read through
// their exported functions. The last fixtures build whole chains from configuration and play them
// on outputs driven by a virtual clock.
constexpr const char* kLV2Amp = "http://plugin.org.uk/swh-plugins/amp";
constexpr const char* kLV2Lowpass = "http://plugin.org.uk/swh-plugins/lowpass_iir";
constexpr const char* kLADSPAAmp = "/usr/lib/ladspa/amp_1181.so";
constexpr const char* kLADSPALowpass = "/usr/lib/ladspa/filter.so";
constexpr const char* kLADSPAOscillator = "/usr/lib/ladspa/analogue_osc_1416.so";
// 20 * log10(0.5) rounded, so that a gain control set to this value halves the signal within the
// tolerances used below.
constexpr float kHalfDB = -6.0206f;
constexpr const char* kCrashingLADSPA = SKARVEL_CRASHING_LADSPA;

// What the crashing test plug-in counted, through its own entry points.
int CrashingLADSPACount(const char* iName) {
  // RTLD_NOLOAD returns the library only if it is already loaded, so asking for a count cannot
  // load it; -1 means that it is not loaded. A successful call still adds a reference, which
  // dlclose gives back.
  void* module = dlopen(kCrashingLADSPA, RTLD_NOW | RTLD_NOLOAD);
  if (!module) return -1;
  const int count = reinterpret_cast<int (*)()>(dlsym(module, iName))();
  dlclose(module);
  return count;
}

enum class THost { LV2, LADSPA };
const char* HostName(THost iHost) { return iHost == THost::LV2 ? "LV2" : "LADSPA"; }

// Only looks for the bundle folder: a URI ending in "/amp" leads to /usr/lib/lv2/amp-swh.lv2.
bool LV2Installed(const std::string& iUri) {
  // The swh bundles are named after the plug-in's last URI part.
  std::string name = iUri.substr(iUri.rfind('/') + 1);
  return std::filesystem::exists("/usr/lib/lv2/" + name + "-swh.lv2");
}

class ExternalDSPTest : public test::DSPStreamFixture {
protected:
  // A port plug-in of the host as its stored settings make it.
  std::shared_ptr<TPortDSPPlugin> Port(THost iHost, const std::string& iFilename,
                                       std::vector<std::pair<std::string, std::string>> iKeys = {}) {
    std::shared_ptr<TPortDSPPlugin> plugin;
    // The class names do not tell the format: TBassVSTPlugin hosts LV2 effects and
    // TBassWADSPPlugin hosts LADSPA ones.
    if (iHost == THost::LV2) plugin = CreateInstanceObject<TBassVSTPlugin>(Instance());
    else plugin = CreateInstanceObject<TBassWADSPPlugin>(Instance());
    auto values = TConfigStringList::Create();
    values->WriteString("Filename", iFilename);
    for (const auto& [key, value] : iKeys) values->WriteString(key, value);
    // Settings are read before the plug-in becomes active. Nothing is attached here, so a wrong
    // file name shows up only when the test attaches the plug-in.
    plugin->SetConfig(values);
    plugin->SetActive(true);
    return plugin;
  }
  static std::string Amp(THost iHost) { return iHost == THost::LV2 ? kLV2Amp : kLADSPAAmp; }
  bool Installed(THost iHost, const std::string& iFilename) {
    return iHost == THost::LV2 ? LV2Installed(iFilename) : std::filesystem::exists(iFilename);
  }
  // Log lines since the last mark.
  void MarkLog() { fMark = fLog->Entries().size(); }
  // Starts at the mark, so that lines from an earlier case in the same test are not counted for
  // the current one.
  std::vector<std::string> NewLogLines(TLogCategory iCategory) {
    std::vector<std::string> lines;
    const auto entries = fLog->Entries();
    for (size_t i = fMark; i < entries.size(); ++i)
      if (entries[i].Category == iCategory) lines.push_back(entries[i].Message);
    return lines;
  }
  bool LogHas(TLogCategory iCategory, const std::string& iText) { return LogCount(iCategory, iText) > 0; }
  // Counts lines, not occurrences: a line holding the text twice counts once.
  size_t LogCount(TLogCategory iCategory, const std::string& iText) {
    size_t count = 0;
    for (const auto& line : NewLogLines(iCategory))
      if (line.find(iText) != std::string::npos) ++count;
    return count;
  }
  // Every frame of a constant {0.8, 0.4} stream passes as it came, and the
  // fault is in the log once the queues had their turn.
  void ExpectBypassedAndReported(TExternalDSPPlugin& iPlugin, audio::HSTREAM iStream,
                                 const char* iReport = "produced invalid samples") {
    const auto samples = ReadFrames(iStream, 4000, 2);
    ASSERT_EQ(samples.size(), 8000u);
    for (size_t i = 0; i < samples.size(); i += 2) {
      // Compared exactly and from the first frame: the block in which the fault appears must
      // already pass as it came, with no partly processed samples in it.
      ASSERT_EQ(samples[i], 0.8f) << i;
      ASSERT_EQ(samples[i + 1], 0.4f) << i;
    }
    EXPECT_TRUE(iPlugin.HasFailed());
    // The rendering side only marks the failure. The log line is written from the control side, so
    // the queue is flushed and messages are delivered before the log is searched.
    GetBassEvents(Instance())->Flush();
    Settle();
    EXPECT_TRUE(LogHas(lcError, iReport));
  }

  // Index of the first log entry that counts as new; 0 covers the whole log until MarkLog is
  // called.
  size_t fMark = 0;
};

// Has to be a macro, because GTEST_SKIP returns from the function it stands in and a helper would
// only leave itself. Inside a loop over cases it therefore ends the whole test, not just one case.
#define SKIP_UNLESS_INSTALLED(host, file)                                     \
  do {                                                                        \
    if (!Installed(host, file)) {                                             \
      GTEST_SKIP() << file << " is not installed (scripts/install-deps.sh)"; \
    }                                                                         \
  } while (false)

// ---------------------------------------------------------------- LV2 and LADSPA

TEST_F(ExternalDSPTest, AGainPluginScalesEveryChannelByItsStoredParameter) {
  // The control is a gain in decibels: -6.0206 gives 10^(-0.30103) = 0.5 and 12.0412 gives 4. An
  // empty stored value leaves the effect's own default in place, which passes the signal
  // unchanged.
  struct Case {
    THost Host;
    const char* Param0;  // as stored
    float Factor;
  } cases[] = {
      {THost::LV2, "-6.0206", 0.5f},   {THost::LADSPA, "-6.0206", 0.5f}, {THost::LV2, "", 1.0f},
      {THost::LADSPA, "", 1.0f},       {THost::LADSPA, "-6,0206", 0.5f},  // a decimal comma reads too
      {THost::LV2, "12.0412", 4.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(HostName(c.Host)) + " Param0=" + c.Param0);
    SKIP_UNLESS_INSTALLED(c.Host, Amp(c.Host));
    auto plugin = Port(c.Host, Amp(c.Host), {{"Param0", c.Param0}});
    const auto stream = Constant({0.2f, -0.1f});  // a mono effect runs once per channel
    plugin->Attach(stream, 0);
    ASSERT_TRUE(plugin->IsTurnedOn());
    const auto frame = test::LastFrame(ReadFrames(stream, 5000, 2), 2);
    ASSERT_EQ(frame.size(), 2u);
    EXPECT_NEAR(frame[0], 0.2f * c.Factor, 1e-5f);
    EXPECT_NEAR(frame[1], -0.1f * c.Factor, 1e-5f);
    // The control names come from the running effect. One name is expected although the effect
    // runs once for each of the two channels.
    ASSERT_EQ(plugin->GetParamNames().size(), 1u);
    EXPECT_EQ(plugin->GetParamNames()[0], "Amps gain (dB)");
    plugin->Detach();
  }
}

TEST_F(ExternalDSPTest, ALowpassPluginKeepsTheLowToneAndDampsTheHighOne) {
  struct Case {
    THost Host;
    const char* Filename;
    const char* Cutoff;  // Hz
  } cases[] = {{THost::LV2, kLV2Lowpass, "200"}, {THost::LADSPA, kLADSPALowpass, "200"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(HostName(c.Host));
    SKIP_UNLESS_INSTALLED(c.Host, c.Filename);
    // 50 Hz lies two octaves below the cutoff and 6000 Hz thirty times above it, so the exact
    // slope of the filter does not matter.
    for (const double freq : {50.0, 6000.0}) {
      SCOPED_TRACE(freq);
      auto plugin = Port(c.Host, c.Filename, {{"Param0", c.Cutoff}});
      const auto stream = Sine(0.5f, freq);
      plugin->Attach(stream, 0);
      ASSERT_TRUE(plugin->IsTurnedOn());
      const auto samples = ReadFrames(stream, 48000, 2);
      // The first half of the second is left out, as the filter still swings in there.
      const float peak = PeakOf(samples, samples.size() / 2);  // settled
      if (freq < 200) EXPECT_GT(peak, 0.45f);
      else EXPECT_LT(peak, 0.5f * 0.05f);  // more than 26 dB down
      plugin->Detach();
    }
  }
}

// Follows one gain value through a start with surplus stored values, a change while running, a
// restart, the written settings and a second object.
TEST_F(ExternalDSPTest, ParametersSurviveStopsAndTheStoredForm) {
  for (const THost host : {THost::LV2, THost::LADSPA}) {
    SCOPED_TRACE(HostName(host));
    SKIP_UNLESS_INSTALLED(host, Amp(host));
    // Ten stored values for an effect of one control: one applies.
    std::vector<std::pair<std::string, std::string>> keys;
    // Only Param0 has a control behind it. Were one of the values of 3 used as the gain, the level
    // would be about 1.41 instead of 10^(-12/20) = 0.25.
    for (int i = 0; i < 10; ++i) keys.emplace_back("Param" + std::to_string(i), i == 0 ? "-12" : "3");
    auto plugin = Port(host, Amp(host), keys);
    const auto stream = Constant({1.0f, 1.0f});
    plugin->Attach(stream, 0);
    EXPECT_NEAR(test::LastFrame(ReadFrames(stream, 2000, 2), 2)[0], std::pow(10.0f, -12.0f / 20), 1e-5f);

    // A change while running acts at once and is what the next start uses.
    plugin->SetParam(0, kHalfDB);
    // The index is checked against the effect's real control count, not against the ten stored
    // values.
    EXPECT_THROW(plugin->SetParam(1, 0), ERangeError);
    EXPECT_NEAR(test::LastFrame(ReadFrames(stream, 2000, 2), 2)[0], 0.5f, 1e-5f);
    plugin->Detach();
    plugin->Attach(stream, 0);
    EXPECT_NEAR(test::LastFrame(ReadFrames(stream, 2000, 2), 2)[0], 0.5f, 1e-5f);

    // Once it has run, it writes as many values as the effect has controls.
    const auto written = plugin->GetConfig();
    EXPECT_EQ(written->ReadString("Filename", "?"), Amp(host));
    EXPECT_NEAR(written->ReadFloat("Param0", 0), kHalfDB, 1e-5);
    // Missing altogether, not merely empty: the surplus values are dropped once the effect has
    // told how many controls it has.
    EXPECT_EQ(written->ReadString("Param1", "absent"), "absent");

    // A fresh object from that form sounds the same.
    plugin->Detach();
    // Made without a file name, so what it plays can only come from the settings it reads next.
    auto copy = Port(host, "");
    copy->SetConfig(written);
    const auto other = Constant({1.0f, 1.0f});
    copy->Attach(other, 0);
    EXPECT_NEAR(test::LastFrame(ReadFrames(other, 2000, 2), 2)[0], 0.5f, 1e-5f);
    copy->Detach();
  }
}

TEST_F(ExternalDSPTest, AnLV2PluginProcessesAFileInAFileChain) {
  SKIP_UNLESS_INSTALLED(THost::LV2, kLV2Amp);
  auto list = CreateInstanceObject<TBassFileDSPPluginList>(Instance(), true);
  // The same gain as on a stream: samples of 0.5 must come back as 0.25.
  list->Add(Port(THost::LV2, kLV2Amp, {{"Param0", "-6.0206"}}));
  const std::vector<float> samples(2 * 4800, 0.5f);
  const auto input = test::FileDataOf(Instance(), test::WriteFloatWave("lv2-in.wav", 48000, 2, samples));
  const auto output = test::SaveFileData(list->ProcessFile(input, nullptr), "lv2-out.wav");
  // Opened for decoding in float, so that the samples can be pulled directly and compared finely.
  const auto stream = Keep(audio::StreamCreateFile(output, 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT));
  ASSERT_NE(stream, 0u);
  const auto heard = ReadFrames(stream, 4800, 2);
  // The chain must neither add nor drop samples, for example at the end of the file.
  ASSERT_EQ(heard.size(), samples.size());
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_NEAR(heard[i], 0.25f, 1e-5f) << i;
}

// Settings read while the effect runs act at once; the next stop must not
// put back the values that were in force before.
TEST_F(ExternalDSPTest, SettingsReadWhileRunningAreKeptAcrossARestart) {
  // The first start uses 0 dB, so old values put back by the stop would show as a level of 1
  // instead of 0.5.
  for (const THost host : {THost::LV2, THost::LADSPA}) {
    SCOPED_TRACE(HostName(host));
    SKIP_UNLESS_INSTALLED(host, Amp(host));
    auto plugin = Port(host, Amp(host), {{"Param0", "0"}});
    const auto stream = Constant({1.0f, 1.0f});
    plugin->Attach(stream, 0);
    auto values = plugin->GetConfig();
    values->WriteString("Param0", "-6.0206");
    // Goes to the running effect: the level halves without a new start in between.
    plugin->SetConfig(values);
    EXPECT_NEAR(test::LastFrame(ReadFrames(stream, 2000, 2), 2)[0], 0.5f, 1e-5f);
    plugin->Detach();
    plugin->Attach(stream, 0);
    EXPECT_NEAR(test::LastFrame(ReadFrames(stream, 2000, 2), 2)[0], 0.5f, 1e-5f);
    plugin->Detach();
  }
}

TEST_F(ExternalDSPTest, TheCaptionNamesTheRunningPluginOrItsFile) {
  SKIP_UNLESS_INSTALLED(THost::LV2, kLV2Amp);
  auto lv2 = Port(THost::LV2, kLV2Amp);
  // The effect's own name is known only once it has been loaded, so an idle plug-in shows its
  // stored URI.
  EXPECT_EQ(lv2->GetCaption(), kLV2Amp);
  const auto stream = Constant({1.0f});
  lv2->Attach(stream, 0);
  EXPECT_EQ(lv2->GetCaption(), "Simple amplifier");
  EXPECT_NE(std::dynamic_pointer_cast<IBassVSTPlugin>(lv2)->GetHandle(), 0u);
  lv2->Detach();
  // The handle is zero again after the stop, so code that holds on to it can tell that the effect
  // no longer runs.
  EXPECT_EQ(std::dynamic_pointer_cast<IBassVSTPlugin>(lv2)->GetHandle(), 0u);
  // The LADSPA host's caption shows only the last part of the path, and empty brackets when there
  // is none.
  EXPECT_EQ(Port(THost::LADSPA, kLADSPAAmp)->GetCaption(), "Winamp DSP Plugin (amp_1181.so)");
  EXPECT_EQ(Port(THost::LADSPA, "")->GetCaption(), "Winamp DSP Plugin ()");
  // The file is written even when there is none, the values only when known.
  for (const THost host : {THost::LV2, THost::LADSPA}) {
    const auto written = Port(host, "")->GetConfig();
    EXPECT_EQ(written->ReadString("Filename", "absent"), "") << HostName(host);
    EXPECT_EQ(written->ReadString("Param0", "absent"), "absent") << HostName(host);
  }
}

// The screen object that shows a plug-in's editor finds the running effect
// by its remote ID: the start announces it, and a query is answered while
// it runs.
TEST_F(ExternalDSPTest, ARunningLV2PluginAnswersForItsScreenObject) {
  SKIP_UNLESS_INSTALLED(THost::LV2, kLV2Amp);
  auto plugin = Port(THost::LV2, kLV2Amp, {{"ScreenObjectRemoteID", "Studio1"}});
  test::TMessageRecorder heard(Instance(), std::dynamic_pointer_cast<IObservable>(plugin));
  // Sends the query to everyone and lets the messages be delivered, so the recorder can be checked
  // right after the call.
  const auto query = [&](const std::string& iID) {
    Instance().GetMessageDispatcher().BroadcastMessage(
        TMessageRec::Create(0, MSG_VSTPLUGIN_QUERY, MakeVariantArray({TVariant(iID)}), nullptr));
    Settle();
  };
  query("Studio1");  // idle: nothing to tell
  EXPECT_TRUE(heard.Of(MSG_VSTPLUGIN_LOADED).empty());

  const auto stream = Constant({1.0f});
  plugin->Attach(stream, 0);
  Settle();
  // Read after attaching, since the handle is zero while the plug-in is idle.
  const auto handle = static_cast<int64_t>(std::dynamic_pointer_cast<IBassVSTPlugin>(plugin)->GetHandle());
  auto loaded = heard.Of(MSG_VSTPLUGIN_LOADED);
  // One announcement from the start alone, before any query that could add to it.
  ASSERT_EQ(loaded.size(), 1u);
  ASSERT_EQ(loaded[0].Data.size(), 2u);
  EXPECT_EQ(loaded[0].Data[0].AsString(), "Studio1");
  EXPECT_EQ(loaded[0].Data[1].AsInt64(), handle);

  query("studio1");  // another letter case is another ID
  EXPECT_EQ(heard.Of(MSG_VSTPLUGIN_LOADED).size(), 1u);
  query("Studio1");
  // One more than before: each query with the matching ID gets its own answer.
  EXPECT_EQ(heard.Of(MSG_VSTPLUGIN_LOADED).size(), 2u);
  plugin->Detach();
}

// A plug-in that cannot start is reported and left out; what comes before
// and after it in the chain still plays.
TEST_F(ExternalDSPTest, AMissingPluginIsReportedAndBypassedWhileTheChainPlays) {
  // Error is the part of the log line that tells the cases apart. They fail at different steps:
  // finding the effect, loading the file, finding a plug-in inside it, and fitting its ports into
  // a chain.
  struct Case {
    const char* Name;
    THost Host;
    std::string Filename;
    const char* Error;
  } cases[] = {
      {"unknown LV2 URI", THost::LV2, "http://example.org/no-such-plugin", "no LV2 plugin"},
      {"empty LV2 name", THost::LV2, "", "no LV2 plugin"},
      {"missing LADSPA file", THost::LADSPA, "/nonexistent/amp.so", "dlopen: "},
      {"empty LADSPA name", THost::LADSPA, "", "is no plugin file path"},
      {"library without plugins", THost::LADSPA, "/lib/x86_64-linux-gnu/libm.so.6", "holds no LADSPA plugin"},
      {"generator without input", THost::LADSPA, kLADSPAOscillator, "0 audio inputs and 1 audio outputs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only files below /usr/ come from an installed package. The other names are meant to be
    // missing or belong to the system, so these cases are not skipped.
    if (c.Filename.rfind("/usr/", 0) == 0) {
      SKIP_UNLESS_INSTALLED(c.Host, c.Filename);
    }
    MarkLog();
    auto list = CreateInstanceObject<TBassStreamDSPPluginList>(Instance(), true);
    auto before = CreateInstanceObject<TAmplificationDSPPlugin>(Instance());
    before->SetParameter(0, static_cast<double>(kHalfDB));
    auto missing = Port(c.Host, c.Filename);
    auto after = CreateInstanceObject<TAmplificationDSPPlugin>(Instance());
    after->SetParameter(0, static_cast<double>(kHalfDB));
    list->Add(before);
    list->Add(missing);
    list->Add(after);
    const auto stream = Constant({0.8f, 0.4f});
    // The failed start must not throw out of the list: it is logged, and the entries after it are
    // still started.
    list->Attach(stream);
    EXPECT_TRUE(before->IsTurnedOn());
    EXPECT_FALSE(missing->IsTurnedOn());
    EXPECT_TRUE(after->IsTurnedOn());
    const auto frame = test::LastFrame(ReadFrames(stream, 2000, 2), 2);
    // 0.8 halved by the effects before and after the missing one is 0.2, and 0.4 becomes 0.1.
    // Another value would mean that one of the two did not run.
    EXPECT_NEAR(frame[0], 0.2f, 1e-5f);
    EXPECT_NEAR(frame[1], 0.1f, 1e-5f);
    // The list tries again when its entries change: each try is reported.
    Settle();
    const auto errors = NewLogLines(lcError);
    // Not an exact count, because the list may try to start the plug-in more than once.
    ASSERT_FALSE(errors.empty());
    for (const auto& error : errors) {
      EXPECT_EQ(error.rfind("Error starting DSP plugin", 0), 0u) << error;
      EXPECT_NE(error.find(c.Error), std::string::npos) << error;
    }
    list->Detach();
  }
}

TEST_F(ExternalDSPTest, APluginGivingInvalidSamplesIsBypassedAndReported) {
  for (const THost host : {THost::LV2, THost::LADSPA}) {
    SCOPED_TRACE(HostName(host));
    SKIP_UNLESS_INSTALLED(host, Amp(host));
    MarkLog();
    auto plugin = Port(host, Amp(host), {{"Param0", "-6.0206"}});
    const auto stream = Constant({0.8f, 0.4f});
    plugin->Attach(stream, 0);
    // The effect first runs normally, so what follows is caused by the new value and not by the
    // start.
    EXPECT_NEAR(test::LastFrame(ReadFrames(stream, 2000, 2), 2)[0], 0.4f, 1e-5f);
    // A level past the float range: the effect's factor, and its output, are infinite.
    plugin->SetParam(0, 1000.0f);
    // 1000 dB is a factor of 10^50, while the largest float is about 3.4 * 10^38.
    ExpectBypassedAndReported(*plugin, stream);

    // A new start with a sound value runs the effect again.
    plugin->SetParam(0, kHalfDB);
    // The parameter was put right before the restart. The start uses the stored value, so leaving
    // 1000 dB there would make the effect fail again.
    plugin->Detach();
    plugin->Attach(stream, 0);
    EXPECT_FALSE(plugin->HasFailed());
    EXPECT_NEAR(test::LastFrame(ReadFrames(stream, 2000, 2), 2)[0], 0.4f, 1e-5f);
    plugin->Detach();
  }
}

TEST_F(ExternalDSPTest, ALADSPALibraryRunsForOneObjectAtATime) {
  SKIP_UNLESS_INSTALLED(THost::LADSPA, kLADSPAAmp);
  auto first = Port(THost::LADSPA, kLADSPAAmp);
  // Linux file names are case-sensitive, so loading this path would fail as a missing file. The
  // message expected below shows that the names are compared, without regard to case, before
  // anything is loaded.
  auto second = Port(THost::LADSPA, "/USR/LIB/LADSPA/AMP_1181.SO");  // the same, by letter case
  // Two separate streams, so that the refusal can only be about the library.
  const auto a = Constant({1.0f}), b = Constant({1.0f});
  first->Attach(a, 0);
  ASSERT_TRUE(first->IsTurnedOn());
  EXPECT_EQ(test::FailureText([&] { second->Attach(b, 0); }), "Plugin is already in use.");
  EXPECT_FALSE(second->IsTurnedOn());
  EXPECT_TRUE(first->IsTurnedOn());
  first->Detach();
  EXPECT_EQ(std::dynamic_pointer_cast<IBassWADSPPlugin>(first)->GetHandle(), 0u);
  // Released: it loads again.
  const uint32_t handle = LoadWADSPPlugin(kLADSPAAmp);
  // Loading by hand works only if the stopped object has given the library back.
  EXPECT_NE(handle, 0u);
  ReleaseWADSPPlugin(handle);
  // A handle is good for one release; the second must be refused.
  EXPECT_EQ(test::FailureText([&] { ReleaseWADSPPlugin(handle); }), "ReleaseWADSPPlugin: Invalid handle");
}

// A start that fails once the library is loaded gives the library back, so
// that it is not held "in use" by an object that does not run.
TEST_F(ExternalDSPTest, AFailedLADSPAStartReleasesItsLibrary) {
  SKIP_UNLESS_INSTALLED(THost::LADSPA, kLADSPAOscillator);
  auto plugin = Port(THost::LADSPA, kLADSPAOscillator);
  const auto stream = Constant({1.0f});
  // Attached directly, the plug-in throws to the caller. In a list the same failure is only
  // logged.
  EXPECT_THROW(plugin->Attach(stream, 0), EBassAudio);
  EXPECT_EQ(std::dynamic_pointer_cast<IBassWADSPPlugin>(plugin)->GetHandle(), 0u);
  // If the failed start had kept the library, this load would be refused as already in use.
  const uint32_t handle = LoadWADSPPlugin(kLADSPAOscillator);
  EXPECT_NE(handle, 0u);
  ReleaseWADSPPlugin(handle);
}

// ---------------------------------------------------------------- the sound processor

// The stand-in library under one of the names the host looks for, in a
// folder of the test's own.
// A plug-in that crashes while running is caught by the crash guard: the
// block passes as it came, the crash is reported once from the control side,
// and the plug-in is never called again, not even to free it.
TEST_F(ExternalDSPTest, APluginThatCrashesIsBypassedReportedOnceAndNeverCalledAgain) {
  // Kind is written to the plug-in's control and selects the signal it raises in its next run.
  // Until then the plug-in runs normally.
  struct Case {
    float Kind;
    const char* Signal;
  } cases[] = {{1, "SIGSEGV"}, {2, "SIGBUS"}, {3, "SIGFPE"}, {4, "SIGILL"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Signal);
    MarkLog();
    auto plugin = Port(THost::LADSPA, kCrashingLADSPA);
    const auto stream = Constant({0.8f, 0.4f});
    plugin->Attach(stream, 0);
    ASSERT_TRUE(plugin->IsTurnedOn());
    ReadFrames(stream, 2000, 2);
    // Read after the start and before the crash: the library has to be loaded for its counter to
    // be found, and the value must not include anything the crash sets off.
    const int cleanups = CrashingLADSPACount("crashing_ladspa_Cleanups");
    plugin->SetParam(0, c.Kind);
    // Left without the closing bracket, so that text after the signal's name does not matter.
    const std::string report = std::string("crashed (") + c.Signal;
    ExpectBypassedAndReported(*plugin, stream, report.c_str());
    EXPECT_TRUE(plugin->HasCrashed());
    // Taken once the plug-in is bypassed. The 4000 frames read next would raise the count if the
    // host still called it.
    const int runs = CrashingLADSPACount("crashing_ladspa_Runs");
    ReadFrames(stream, 4000, 2);
    GetBassEvents(Instance())->Flush();
    Settle();
    EXPECT_EQ(CrashingLADSPACount("crashing_ladspa_Runs"), runs);
    // Counted since the mark, across both reads and both flushes, so a report for each block would
    // be noticed.
    EXPECT_EQ(LogCount(lcError, "crashed ("), 1u);
    // A stop leaves its instance and library as they are; a new start is refused.
    plugin->Detach();
    // After a crash the plug-in's memory may be damaged, so the stop must not call its cleanup
    // function.
    EXPECT_EQ(CrashingLADSPACount("crashing_ladspa_Cleanups"), cleanups);
    // The crash outlasts the stop: attaching again throws with the reason instead of running the
    // plug-in once more.
    EXPECT_NE(test::FailureText([&] { plugin->Attach(stream, 0); }).find("crashed"), std::string::npos);
    EXPECT_FALSE(plugin->IsTurnedOn());
    EXPECT_EQ(CrashingLADSPACount("crashing_ladspa_Runs"), runs);
    // The refused start leaves the stream usable, playing its own level.
    EXPECT_NEAR(test::LastFrame(ReadFrames(stream, 1000, 2), 2)[0], 0.8f, 1e-6f);
  }
}

class ProcessorHostTest : public ExternalDSPTest {
protected:
  // A folder of its own each time: a library stays loaded under its path.
  void UseLibrary(const char* iBuilt, const std::string& iName) {
    // Static, so the number goes on across the tests of this process. A new path and file give a
    // fresh copy of the library, with counters and settings of its own.
    static int folders = 0;
    const auto folder = audio::test::FixtureDir() / ("processor-" + std::to_string(++folders));
    std::filesystem::create_directories(folder / "plugins");
    fLoaded = (folder / "plugins" / iName).string();
    // With no library given the folder stays empty, which is how its absence is tested.
    if (iBuilt) std::filesystem::copy_file(iBuilt, fLoaded);
    SetStereoToolLibraryFolder(folder.string());
  }
  void SetUp() override {
    ExternalDSPTest::SetUp();
    UseLibrary(SKARVEL_STEREOTOOL_STANDIN, "libStereoTool_64.so");
  }
  void TearDown() override {
    ExternalDSPTest::TearDown();
    // The folder is set through a free function and not on the instance, so it would otherwise
    // carry over into later tests.
    SetStereoToolLibraryFolder("");
  }
  std::shared_ptr<TStereoToolDSPPlugin> Processor(std::vector<std::pair<std::string, std::string>> iKeys = {}) {
    auto plugin = CreateInstanceObject<TStereoToolDSPPlugin>(Instance());
    auto values = TConfigStringList::Create();
    for (const auto& [key, value] : iKeys) values->WriteString(key, value);
    // Settings come first, then the activation, as for the port plug-ins; attaching is left to the
    // test.
    plugin->SetConfig(values);
    plugin->SetActive(true);
    return plugin;
  }
  // What the stand-in recorded, through its own entry points.
  template <class R>
  R Recorded(const char* iName) {
    // Finds the copy that the plug-in has loaded and never loads one itself. If no plug-in has
    // loaded it yet, the check below names the path.
    void* module = dlopen(fLoaded.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(module, nullptr) << fLoaded;
    auto entry = reinterpret_cast<R (*)()>(dlsym(module, iName));
    EXPECT_NE(entry, nullptr) << iName;
    // Read before dlclose, while the reference taken above still holds the library.
    const R result = entry();
    dlclose(module);
    return result;
  }
  // Once a plug-in has loaded the library.
  void SetFMChannels(int iChannels) {
    // The setting belongs to the loaded library, not to one plug-in, so it lasts until it is set
    // again.
    void* module = dlopen(fLoaded.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << fLoaded;
    reinterpret_cast<void (*)(int)>(dlsym(module, "standin_SetFMChannels"))(iChannels);
    dlclose(module);
  }
  // The file's text is what the test library acts on: a number is a gain, and certain words make
  // it misbehave.
  std::string WritePreset(const std::string& iName, const std::string& iText) {
    const auto path = audio::test::FixtureDir() / iName;
    std::ofstream(path) << iText << "\n";
    return path.string();
  }
  // The input is a constant 1, so the first sample of the settled frame is the gain itself.
  float LevelOf(const std::shared_ptr<TStereoToolDSPPlugin>& iPlugin) {
    const auto stream = Constant({1.0f, 1.0f});
    iPlugin->Attach(stream, 0);
    const float level = test::LastFrame(ReadFrames(stream, 1000, 2), 2)[0];
    iPlugin->Detach();
    return level;
  }

  std::string fLoaded;
};

TEST_F(ProcessorHostTest, ThePresetOfTheFirstStartSetsTheProcessing) {
  const std::string half = WritePreset("half.sts", "0.5");
  // A built-in preset number has no effect unless LoadPreset is on. PresetFileSettings decides the
  // number passed along with the file: 10387 for "TotalIni" and 10384 when the key is absent. The
  // missing file still expects 10384, so the library itself is asked and its refusal leads to the
  // warning.
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Keys;
    float Level;
    int Settings;  // passed with the file, -1: none
    bool Warned;
  } cases[] = {
      {"no preset", {{"BuiltInPreset", "2"}}, 1.0f, -1, false},
      {"built-in", {{"LoadPreset", "on"}, {"BuiltInPreset", "2"}}, 0.25f, -1, false},
      {"file, whole", {{"LoadPreset", "on"}, {"PresetFilename", half}, {"PresetFileSettings", "TotalIni"}}, 0.5f,
       10387, false},
      {"file, audio", {{"LoadPreset", "on"}, {"PresetFilename", half}}, 0.5f, 10384, false},
      {"missing file", {{"LoadPreset", "on"}, {"PresetFilename", "/nonexistent.sts"}}, 1.0f, 10384, true},
      {"unknown built-in", {{"LoadPreset", "on"}, {"BuiltInPreset", "7"}}, 1.0f, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MarkLog();
    auto plugin = Processor(c.Keys);
    // The library instance exists as soon as the plug-in is made, before it is attached to a
    // stream.
    ASSERT_NE(plugin->GetHandle(), nullptr);
    EXPECT_FLOAT_EQ(LevelOf(plugin), c.Level);
    // Cases marked -1 pass no file, so a recorded number would say nothing about them.
    if (c.Settings >= 0) {
      EXPECT_EQ(Recorded<int>("standin_LastSettings"), c.Settings);
    }
    // Compared both ways: a successful load must not warn either.
    EXPECT_EQ(LogHas(lcWarning, "Error loading Stereo Tool preset, returned false."), c.Warned);
  }
}

TEST_F(ProcessorHostTest, RestartsKeepWhatTheLibraryHasAndDoNotLoadThePresetAgain) {
  auto plugin = Processor({{"LoadPreset", "on"}, {"BuiltInPreset", "1"}});
  // Taken before the first start, since the preset is loaded by attaching and not by creating the
  // plug-in.
  const int loads = Recorded<int>("standin_PresetLoads");
  const auto stream = Constant({1.0f, 1.0f});
  plugin->Attach(stream, 0);
  EXPECT_EQ(Recorded<int>("standin_PresetLoads"), loads + 1);
  // Disabling and enabling again restarts the processing, as does the new channel selection.
  // Loading the preset each time would throw away what was changed in the library since.
  plugin->SetEnabled(false);
  plugin->SetEnabled(true);
  plugin->SetChannels("1");
  EXPECT_TRUE(plugin->IsTurnedOn());
  EXPECT_EQ(Recorded<int>("standin_PresetLoads"), loads + 1);
  // Preset 1 halves the level, and it still does after the restarts without having been loaded
  // again.
  EXPECT_FLOAT_EQ(test::LastFrame(ReadFrames(stream, 1000, 2), 2)[0], 0.5f);
  plugin->Detach();
}

TEST_F(ProcessorHostTest, ALibraryWithoutBuiltInPresetsUnderTheSecondNameCountsThemAsSet) {
  // Takes the place of the library from SetUp. The folder then holds only the second file name, so
  // the search has to go on past the first.
  UseLibrary(SKARVEL_STEREOTOOL_STANDIN_PLAIN, "generic_stereo_tool.so");
  auto plugin = Processor({{"LoadPreset", "on"}, {"BuiltInPreset", "1"}});
  ASSERT_NE(plugin->GetHandle(), nullptr);
  EXPECT_FLOAT_EQ(LevelOf(plugin), 1.0f);
  // Without an entry point for built-in presets the request counts as done, so no warning is given
  // and the level stays at 1.
  EXPECT_FALSE(LogHas(lcWarning, "preset"));
  EXPECT_TRUE(plugin->GetBuiltInPresets().empty());
}

// Entry points the library lacks are never called: what needs them is left
// undone and the sound passes as it came.
TEST_F(ProcessorHostTest, ALibraryLackingEntryPointsPassesTheSoundUnchanged) {
  UseLibrary(SKARVEL_STEREOTOOL_STANDIN_BARE, "libStereoTool_64.so");
  // Plain and composite processing need different entry points, so both ways are run with the
  // library that lacks them.
  for (const char* fm : {"off", "on"}) {
    SCOPED_TRACE(std::string("ProcessFM=") + fm);
    MarkLog();
    auto plugin = Processor({{"LoadPreset", "on"}, {"PresetFilename", WritePreset("half.sts", "0.5")}, {"ProcessFM", fm}});
    ASSERT_NE(plugin->GetHandle(), nullptr);
    EXPECT_EQ(plugin->GetGUI(), nullptr);
    EXPECT_TRUE(plugin->GetBuiltInPresets().empty());
    const auto stream = Constant({0.8f, 0.4f});
    plugin->Attach(stream, 0);
    EXPECT_EQ(test::LastFrame(ReadFrames(stream, 1000, 2), 2), (std::vector<float>{0.8f, 0.4f}));
    // A preset file that cannot be loaded for lack of an entry point does warn, unlike a built-in
    // preset in the test before.
    EXPECT_TRUE(LogHas(lcWarning, "Error loading Stereo Tool preset, returned false."));
    plugin->Detach();
  }
}

TEST_F(ProcessorHostTest, WithoutTheLibraryTheSoundPassesUnchangedAndTheLackIsReported) {
  // An existing but empty folder.
  UseLibrary(nullptr, "");
  auto plugin = Processor({{"LoadPreset", "on"}, {"BuiltInPreset", "2"}});
  EXPECT_EQ(plugin->GetHandle(), nullptr);
  EXPECT_EQ(plugin->GetGUI(), nullptr);
  const auto stream = Constant({0.8f, 0.4f});
  plugin->Attach(stream, 0);
  // The plug-in counts as turned on even with a null handle: a missing library lets the sound
  // through and is reported as a warning, whereas a missing LV2 or LADSPA effect does not start.
  EXPECT_TRUE(plugin->IsTurnedOn());
  EXPECT_EQ(test::LastFrame(ReadFrames(stream, 1000, 2), 2), (std::vector<float>{0.8f, 0.4f}));
  EXPECT_TRUE(LogHas(lcWarning, "Stereo Tool library not found"));
  plugin->Detach();
}

TEST_F(ProcessorHostTest, AProcessorGivingInvalidSamplesOrThrowingIsBypassedAndReported) {
  struct Case {
    // The word goes into the preset file and tells the test library how to fail. One fault lies in
    // the samples, the other is an exception that must not leave the rendering call.
    const char* Preset;
    const char* Report;
  } cases[] = {{"nan", "produced invalid samples"}, {"throw", "failed while processing"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Preset);
    MarkLog();
    auto plugin = Processor({{"LoadPreset", "on"}, {"PresetFilename", WritePreset("faulty.sts", c.Preset)}});
    const auto stream = Constant({0.8f, 0.4f});
    plugin->Attach(stream, 0);
    ExpectBypassedAndReported(*plugin, stream, c.Report);
    plugin->Detach();
  }
}

TEST_F(ProcessorHostTest, AProcessorThatCrashesIsBypassedReportedAndNeverFreed) {
  // A crash can come while processing, in the plain or the composite path, or while the preset is
  // loaded. The last one happens inside Attach, so it is thrown to the caller instead of being
  // found by a later read.
  struct Case {
    const char* Preset;
    bool FM;
    bool AtStart;  // crashes while loading its preset, before any sound
  } cases[] = {{"crash", false, false}, {"crash", true, false}, {"crash at load", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Preset) + (c.FM ? " (composite)" : ""));
    MarkLog();
    auto plugin = Processor({{"LoadPreset", "on"},
                             {"PresetFilename", WritePreset("crashing.sts", c.Preset)},
                             {"ProcessFM", c.FM ? "on" : "off"}});
    // Counted after the plug-in was made, so its own instance is included.
    const int instances = Recorded<int>("standin_Instances");
    const auto stream = Constant({0.8f, 0.4f});
    if (c.AtStart) {
      const std::string failure = test::FailureText([&] { plugin->Attach(stream, 0); });
      EXPECT_NE(failure.find("crashed (SIGSEGV"), std::string::npos) << failure;
      // Nothing is left half started: the plug-in is off, and the crash mark is set.
      EXPECT_FALSE(plugin->IsTurnedOn());
      EXPECT_TRUE(plugin->HasCrashed());
    } else {
      plugin->Attach(stream, 0);
      ExpectBypassedAndReported(*plugin, stream, "crashed (SIGSEGV");
      EXPECT_EQ(LogCount(lcError, "crashed ("), 1u);
      plugin->Detach();
    }
    // The crashed instance is given up, not deleted.
    plugin.reset();
    // The count has to stay the same although the object is gone. Destroying a healthy plug-in
    // lowers it by one, as the interface test below shows.
    EXPECT_EQ(Recorded<int>("standin_Instances"), instances);
  }
}

// Blocks of a known size; the composite output is the input times the gain,
// queued behind the start delay and written to the end of each block.
class TCountingSource {
public:
  // Writes 1, 2, 3 and so on without regard to channels, and continues over block borders. Each
  // sample is unique, so one that is lost, repeated or moved is found by its value. The length is
  // in bytes, four to a float.
  static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto& self = *static_cast<TCountingSource*>(iUser);
    auto* out = static_cast<float*>(iBuffer);
    for (size_t i = 0; i < iLength / 4; ++i) out[i] = static_cast<float>(++self.fNext);
    return iLength;
  }
  int64_t fNext = 0;
};

TEST_F(ProcessorHostTest, TheCompositeOutputFillsTheBlocksBehindItsStartDelay) {
  struct Case {
    // The delays are none, 4800 bytes or 1200 samples, which is exactly three blocks, and 400
    // bytes or 100 samples, which ends inside the first block. The last case has two channels,
    // where the output must be the input.
    int32_t DelayBytes;
    int FMChannels;
  } cases[] = {{0, 1}, {3 * 400 * 4, 1}, {100 * 4, 1}, {0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.DelayBytes) + " bytes, " + std::to_string(c.FMChannels) + " channels");
    TCountingSource source;
    const auto stream = Keep(audio::StreamCreate(48000, 2, audio::STREAM_DECODE | audio::SAMPLE_FLOAT,
                                                 &TCountingSource::Proc, &source));
    auto plugin = Processor({{"ProcessFM", "on"}, {"ProcessFMBufferSize", std::to_string(c.DelayBytes)}});
    // Only possible after the plug-in was made, because that loads the library; and done before
    // attaching, so that the first block already uses it.
    SetFMChannels(c.FMChannels);
    plugin->Attach(stream, 0);
    // Ten blocks of 200 frames, 400 samples each.
    std::vector<float> heard;
    for (int b = 0; b < 10; ++b) {
      std::vector<float> block(400);
      // 1600 bytes are 400 floats. The block must be filled completely even while the delay still
      // holds the signal back.
      ASSERT_EQ(audio::ChannelGetData(stream, block.data(), 1600), 1600u);
      heard.insert(heard.end(), block.begin(), block.end());
    }
    const size_t delay = static_cast<size_t>(c.DelayBytes) / 4;
    for (size_t i = 0; i < heard.size(); ++i) {
      float expected = static_cast<float>(i + 1);  // two channels: untouched
      // With a delay of 100 samples, indexes 0 to 99 are zero and index 100 carries the first
      // input value, 100 + 1 - 100 = 1.
      if (c.FMChannels == 1) expected = i < delay ? 0.0f : static_cast<float>(i + 1 - delay);
      ASSERT_EQ(heard[i], expected) << i;
    }
    plugin->Detach();
  }
  SetFMChannels(1);
}

// Settings go in and come out without a stream, so the written form does not depend on a start.
// The preset file need not exist for this.
TEST_F(ProcessorHostTest, SettingsKeepTheirStoredForm) {
  auto plugin = Processor({{"LoadPreset", "on"},
                           {"PresetFilename", "/srv/presets/morning.sts"},
                           {"PresetFileSettings", "AllSettings"},
                           {"BuiltInPreset", "2"},
                           {"ProcessFM", "on"},
                           {"ProcessFMBufferSize", "4096"},
                           {"Enabled", "off"}});
  const auto written = plugin->GetConfig();
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"LoadPreset", "on"},
           {"PresetFilename", "/srv/presets/morning.sts"},
           {"PresetFileSettings", "AllSettings"},
           {"BuiltInPreset", "2"},
           {"ProcessFM", "on"},
           {"ProcessFMBufferSize", "4096"},
           {"Enabled", "off"}})
    EXPECT_EQ(written->ReadString(key, "?"), value) << key;
  // A plug-in that was given no settings writes its default choice.
  EXPECT_EQ(CreateInstanceObject<TStereoToolDSPPlugin>(Instance())->GetConfig()->ReadString("PresetFileSettings", "?"),
            "Audio");
}

TEST_F(ProcessorHostTest, TheLibrarysInterfaceObjectAndPresetListComeFromItsEntryPoints) {
  auto plugin = Processor();
  // The interface object is made on first request. The second call must return the same one
  // instead of making another.
  EXPECT_FALSE(Recorded<bool>("standin_GUIMade"));
  void* gui = plugin->GetGUI();
  EXPECT_NE(gui, nullptr);
  EXPECT_EQ(plugin->GetGUI(), gui);
  EXPECT_TRUE(Recorded<bool>("standin_GUIMade"));
  // The place in the list is the number that BuiltInPreset takes: 1 is Half and 2 is Quarter,
  // matching the levels 0.5 and 0.25 above. The number stored in the pair is something else, as
  // Quarter carries 1.
  const std::vector<std::pair<std::string, int>> expected = {{"Unity", 0}, {"Half", 1}, {"Quarter", 1}};
  EXPECT_EQ(plugin->GetBuiltInPresets(), expected);
  const int instances = Recorded<int>("standin_Instances");
  plugin.reset();
  EXPECT_FALSE(Recorded<bool>("standin_GUIMade"));
  // Destroying a healthy plug-in also deletes its interface object and its library instance.
  EXPECT_EQ(Recorded<int>("standin_Instances"), instances - 1);
}

// ---------------------------------------------------------------- every host

// Where the library renders, a chain of every host neither allocates nor
// locks, also while a parameter changes between blocks.
TEST_F(ProcessorHostTest, HostsNeitherAllocateNorLockWhileRendering) {
  SKIP_UNLESS_INSTALLED(THost::LV2, kLV2Amp);
  SKIP_UNLESS_INSTALLED(THost::LADSPA, kLADSPAAmp);
  const auto stream = Sine(0.5f, 440);
  auto lv2 = Port(THost::LV2, kLV2Amp);
  auto ladspa = Port(THost::LADSPA, kLADSPAAmp);
  // The composite output's queue too.
  auto processor = Processor({{"ProcessFM", "on"}, {"ProcessFMBufferSize", "1000"}});
  // Priorities 0, -3 and -6 put the three hosts one after another in the chain.
  lv2->Attach(stream, 0);
  ladspa->Attach(stream, -3);
  processor->Attach(stream, -6);
  // The first read is made before the guard starts, so that one-time work of the first block is
  // not counted.
  ReadFrames(stream, 480, 2);
  std::map<std::string, int> seen;
  std::vector<float> block(2 * 5000);
  {
    audio::test::RealtimeGuard guard;
    for (int i = 0; i < 10; ++i) {
      {
        audio::detail::RenderScope rendering;
        audio::ChannelGetData(stream, block.data(), static_cast<audio::DWORD>(block.size() * 4));
      }
      // Outside the rendering scope, so the call itself may lock; the next block then renders with
      // the new value.
      lv2->SetParam(0, -1.0f * static_cast<float>(i));
    }
    seen = guard.Seen();
  }
  EXPECT_TRUE(seen.empty()) << seen.begin()->first;
  // An empty result would also come from a chain that did nothing, so some sound must have come
  // through.
  EXPECT_GT(PeakOf(block), 0.0f);
  for (auto& p : std::vector<std::shared_ptr<TBaseBassDSPPlugin>>{lv2, ladspa, processor}) p->Detach();
}

// A playback entry's chain as the settings describe it, heard on the output
// that the virtual clock drives.
class ExternalDeviceChainTest : public ProcessorHostTest {
protected:
  // Section names are made of "Playback_", the entry's ID and the place in the chain. The library
  // folder is set here, with the configuration, so that it is in place before the entry builds its
  // chain.
  void Configure() override {
    UseLibrary(SKARVEL_STEREOTOOL_STANDIN, "libStereoTool_64.so");
    WriteConfig("bass", std::string("[Playback_TEST:1/2_DSPPlugin0]\nType=VST\nFilename=") + kLV2Amp +
                            "\nParam0=-6.0206\n"
                            "[Playback_TEST:1/2_DSPPlugin1]\nType=WinampDSP\nFilename=" + kLADSPAAmp +
                            "\nParam0=-6.0206\n"
                            "[Playback_TEST:1/2_DSPPlugin2]\nType=StereoTool\nLoadPreset=on\nBuiltInPreset=1\n");
  }
  // Passes over the processor fixture's own SetUp, which would switch to another library folder
  // after Configure has chosen one.
  void SetUp() override { ExternalDSPTest::SetUp(); }
};

TEST_F(ExternalDeviceChainTest, EachHostProcessesAPlaybackEntrysChain) {
  SKIP_UNLESS_INSTALLED(THost::LV2, kLV2Amp);
  SKIP_UNLESS_INSTALLED(THost::LADSPA, kLADSPAAmp);
  auto output = CreateInstanceObject<test::TTestOutput>(Instance(), 2, 1);
  // The ID "TEST:1/2" has to match the section names in the configuration, or the chain would be
  // empty.
  auto entry = CreateInstanceObject<TBassPlaybackDevice>(Instance(), output, 0, 2, 1, "TEST", "TEST:1/2", "TEST:1/2",
                                                         "", 0);
  auto chain = entry->GetDSPPlugins();
  // The items are fetched by index next, so a wrong count ends the test here.
  ASSERT_EQ(chain->GetCount(), 3);
  EXPECT_TRUE(std::dynamic_pointer_cast<IBassVSTPlugin>(chain->GetItem(0)));
  EXPECT_TRUE(std::dynamic_pointer_cast<IBassWADSPPlugin>(chain->GetItem(1)));
  EXPECT_TRUE(std::dynamic_pointer_cast<IStereoToolDSPPlugin>(chain->GetItem(2)));
  IAudioSinkPtr sink = entry->Open();
  TConstantSource source{{0.8f, 0.4f}};
  const auto stream = Keep(source.Create());
  // The stream goes into the entry's mixer, ahead of its chain, while the capture listens to the
  // output's mixer, behind it.
  ASSERT_TRUE(audio::MixerStreamAddChannel(sink->GetHandle(), stream, 0));
  audio::AudioCapture heard(output->Mixer());
  // Nothing is rendered until the clock is moved on.
  fDriver->Advance(50);
  const auto frame = test::LastFrame(heard.Take(), 2);
  ASSERT_EQ(frame.size(), 2u);
  EXPECT_NEAR(frame[0], 0.1f, 1e-5f);  // halved three times
  EXPECT_NEAR(frame[1], 0.05f, 1e-5f);
  EXPECT_TRUE(LogLines(lcError).empty());
  // Locals are destroyed in reverse order, so without this the sink would outlive the source that
  // its mixer reads.
  sink.reset();
}

// A crash in one playback entry's chain on the output the virtual clock
// drives: that entry's tone still plays, unprocessed, and the crash is
// reported once; another entry's chain keeps processing.
class CrashingDeviceChainTest : public ExternalDSPTest {
protected:
  void Configure() override {
    // Param0=1 selects the segmentation fault, stored this time, so the plug-in crashes in its
    // first run. The other entry gets a working effect that halves its signal.
    WriteConfig("bass", std::string("[Playback_CRASH:1/2_DSPPlugin0]\nType=WinampDSP\nFilename=") +
                            kCrashingLADSPA +
                            "\nParam0=1\n"
                            "[Playback_HEALTHY:1/2_DSPPlugin0]\nType=WinampDSP\nFilename=" + kLADSPAAmp +
                            "\nParam0=-6.0206\n");
  }
  // Holds together what one entry needs while it plays; each entry has an output of its own.
  struct TEntry {
    std::shared_ptr<test::TTestOutput> Output;
    std::shared_ptr<TBassPlaybackDevice> Device;
    IAudioSinkPtr Sink;
    std::unique_ptr<audio::AudioCapture> Heard;
  };
  TEntry Open(const std::string& iName, audio::HSTREAM iStream) {
    TEntry entry;
    entry.Output = CreateInstanceObject<test::TTestOutput>(Instance(), 2, 1);
    entry.Device = CreateInstanceObject<TBassPlaybackDevice>(Instance(), entry.Output, 0, 2, 1, iName,
                                                             iName + ":1/2", iName + ":1/2", "", 0);
    entry.Sink = entry.Device->Open();
    // EXPECT instead of ASSERT, because an ASSERT can only be used in functions that return
    // nothing.
    EXPECT_TRUE(audio::MixerStreamAddChannel(entry.Sink->GetHandle(), iStream, 0));
    entry.Heard = std::make_unique<audio::AudioCapture>(entry.Output->Mixer());
    return entry;
  }
};

TEST_F(CrashingDeviceChainTest, TheToneOutlivesACrashingPluginAndOtherChainsKeepProcessing) {
  SKIP_UNLESS_INSTALLED(THost::LADSPA, kLADSPAAmp);
  MarkLog();
  TEntry crashing = Open("CRASH", Sine(0.5f, 440));
  TEntry healthy = Open("HEALTHY", Sine(0.5f, 440));
  auto plugin = std::dynamic_pointer_cast<TExternalDSPPlugin>(crashing.Device->GetDSPPlugins()->GetItem(0));
  ASSERT_TRUE(plugin);
  // The crash comes in the first round. The other two show that the tone goes on and that no
  // second report follows.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Drops what was captured before, so that each round judges only its own 200 ms.
    crashing.Heard->Take();
    healthy.Heard->Take();
    fDriver->Advance(200);
    const auto tone = crashing.Heard->Take();
    const auto processed = healthy.Heard->Take();
    // The last 2000 samples are cut out below, so there must be at least that many.
    ASSERT_GT(tone.size(), 2000u);
    ASSERT_GT(processed.size(), 2000u);
    // Past the first blocks: the crashing chain plays its tone as it came, the other one halves it.
    EXPECT_NEAR(PeakOf(std::vector<float>(tone.end() - 2000, tone.end())), 0.5f, 0.01f);
    EXPECT_NEAR(PeakOf(std::vector<float>(processed.end() - 2000, processed.end())), 0.25f, 0.01f);
    // Gives a repeated report the chance to reach the log in every round, before the lines are
    // counted at the end.
    GetBassEvents(Instance())->Flush();
    Settle();
  }
  EXPECT_TRUE(plugin->HasCrashed());
  EXPECT_EQ(LogCount(lcError, "crashed (SIGSEGV"), 1u);
  for (TEntry* entry : {&crashing, &healthy}) {
    // The capture listens to the output's mixer, so it goes first and the sink is closed after it.
    entry->Heard.reset();
    entry->Sink.reset();
  }
}

}  // namespace
}  // namespace skarvel

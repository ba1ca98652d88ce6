// The factory's audio creators: the "sine:" and "pink:" URL grammar, what is
// handed to the audio engine, and the choice of peak analyzer with its fall-backs.
#include <gtest/gtest.h>

#include "support/FactoryDoubles.h"
#include "support/MemoryConfiguration.h"
#include "Classes/TestInstance.h"
#include "Instance/core/Factory.h"
#include "Playlist/ItemTools.h"
#include "Playlist/BaseAudioSource.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/SilencePlaylistItem.h"
#include "Playlist/StreamCreators.h"

namespace skarvel::test {
namespace {

TEST(StreamURLs, SineAndPinkURLsFollowTheirGrammar) {
  struct TCase {
    const char* URL;
    TStreamURLKind Kind;
    int Frequency, Level, SampleRate;
  } cases[] = {
      {"sine:1000", sukSine, 1000, 0, 44100},
      {"sine:1000,-6,48000", sukSine, 1000, -6, 48000},
      {"sine:1000,48000", sukSine, 1000, 48000, 44100},  // a second number alone is the level
      {"pink:", sukPink, 0, 0, 44100},
      {"pink:-12,44100", sukPink, 0, -12, 44100},
      {"pink:-3", sukPink, 0, -3, 44100},
      {"pink:,48000", sukPink, 0, 0, 48000},  // the level left out keeps its default
      {"sine:0", sukSine, 0, 0, 44100},       // the stream data refuses it, not the grammar
      {"SINE:1000", sukOther, 0, 0, 44100},  // the scheme's letter case counts
      {"http://radio.example/live", sukOther, 0, 0, 44100},
  };
  // 44100 is the caller's preferred rate and shows up wherever the URL names none. Kinds other
  // than sine and pink leave the numbers at their defaults.
  for (const auto& c : cases) {
    const TStreamURL url = ParseStreamURL(c.URL, 44100);
    EXPECT_EQ(url.Kind, c.Kind) << c.URL;
    EXPECT_EQ(url.Frequency, c.Frequency) << c.URL;
    EXPECT_EQ(url.Level, c.Level) << c.URL;
    EXPECT_EQ(url.SampleRate, c.SampleRate) << c.URL;
  }
  // An empty part is refused except for the pink level with a rate behind it, so "pink:,48000" is
  // valid while "pink:," and "pink:1," are not. A minus sign is accepted for the level only, and
  // blanks are not skipped.
  for (const char* bad : {"sine:abc", "sine:", "sine:1000,", "sine:1000,,48000", "sine:-1000", "sine:1000,0,-48000",
                          "sine: 1000", "pink:x", "pink:1,2,3", "pink:,", "pink:1,"}) {
    try {
      ParseStreamURL(bad, 44100);
      // Records the failure without throwing, so a URL wrongly accepted is not taken for the
      // expected exception.
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid URL format") << bad;
    }
  }
  // Numbers must fit 32 bits.
  EXPECT_THROW(ParseStreamURL("sine:99999999999", 44100), EConvertError);
  // 2147483648 is one more than a signed 32-bit number can hold. The text is well formed, so the
  // error is one of conversion and not of URL format.
  EXPECT_THROW(ParseStreamURL("pink:,2147483648", 44100), EConvertError);
}

// ---------------------------------------------------------------- an audio engine double

struct TEngineLog {
  std::vector<std::string> Calls;
  // Read when a stream is created, so changing it affects later streams and not those already
  // handed out.
  bool StreamActive = true;
};

// The least a stream needs here: fixed answers throughout, except for IsActive, which decides
// whether the creators accept the stream.
class TFakeStreamData : public TUpdateObject, public virtual IStreamData {
  SKARVEL_CLASS(TFakeStreamData, TUpdateObject)

public:
  TFakeStreamData(IInstanceData& iInstance, bool iActive) : TUpdateObject(iInstance), fActive(iActive) {}
  std::string GetDescription() override { return "fake"; }
  uint32_t CreateClientStream() override { return 0; }
  void FreeClientStream(uint32_t) override {}
  bool HasDynamicTitle() override { return false; }
  std::string GetDynamicTitle() override { return ""; }
  bool IsActive() override { return fActive; }

private:
  bool fActive;
};

// Adds nothing to its base class; the tests only need a source that is not null.
class TFakeSource : public TBaseAudioSource {
  SKARVEL_CLASS(TFakeSource, TBaseAudioSource)

public:
  explicit TFakeSource(IInstanceData& iInstance) : TBaseAudioSource(iInstance, nullptr) {}
};

// Keeps the kind it was made as and the item it was initialized with, so a test can tell which
// registration produced it and whether Initialize got the right item.
class TRecordingAnalyzer : public IPeakAnalyzer {
public:
  explicit TRecordingAnalyzer(std::string iKind) : Kind(std::move(iKind)) {}
  void Initialize(const IPlaylistItemPtr& iItem) override { Item = iItem; }
  double GetLevel(TTimeValue) override { return 0.5; }
  bool GetData(TTimeValue, double, std::vector<float>&) override { return true; }
  void SetCacheData(int, int, const TPeakData&) override {}
  void ClearCache() override {}
  std::string Kind;
  IPlaylistItemPtr Item;
};

// Notes the calls as short texts in the order they arrive, so a test can compare one list for both
// the choice of call and its arguments. The stream calls go through Log, which also makes the
// stream data to return.
class TFakeEngine : public IAudioEngineClasses {
public:
  TFakeEngine(IInstanceData& iInstance, TEngineLog& iLog) : fInstance(iInstance), fLog(iLog) {}
  IStreamDataPtr CreateSineStreamData(int iSampleRate, int iLevel, int iFrequency) override {
    return Log("sine " + std::to_string(iSampleRate) + " " + std::to_string(iLevel) + " " + std::to_string(iFrequency));
  }
  IStreamDataPtr CreatePinkNoiseStreamData(int iSampleRate, int iLevel) override {
    return Log("pink " + std::to_string(iSampleRate) + " " + std::to_string(iLevel));
  }
  IStreamDataPtr AcquireHTTPStreamData(const std::string& iURL) override { return Log("http " + iURL); }
  IStreamDataPtr CreateRecordStreamData(const std::shared_ptr<IBassRecordDevice>&) override { return Log("record"); }
  IAudioSourcePtr CreateStreamAudioSource(const IPlaylistItemPtr&, const IStreamDataPtr&, TTimeValue iDelay,
                                          TTimeValue iFadeIn, int iTimeout, TTimeValue iSilence) override {
    // The times are cut to whole numbers to keep the text simple, so tests should pass whole
    // values.
    fLog.Calls.push_back("source " + std::to_string(int(iDelay)) + " " + std::to_string(int(iFadeIn)) + " " +
                         std::to_string(iTimeout) + " " + std::to_string(int(iSilence)));
    return CreateInstanceObject<TFakeSource>(fInstance);
  }
  IAudioSourcePtr CreateURLFileAudioSource(const IPlaylistItemPtr&, const std::string&) override { return nullptr; }
  IAudioSourcePtr CreateFileDataAudioSource(const IPlaylistItemPtr&, const IFileDataPtr&) override { return nullptr; }
  IMultiAudioSourcePtr CreateMultiAudioSource(const IPlaylistItemPtr&, const IMultiPlaylistPtr&, const TOrdinalSet&,
                                              TAudioPurpose, bool) override {
    return nullptr;
  }
  IAudioSinkPtr CreateVirtualMixer(const std::string& iRoutingID) override {
    // The log entry is the only result here: the null sink is enough for a test that checks which
    // routing ID arrived.
    fLog.Calls.push_back("mixer " + iRoutingID);
    return nullptr;
  }
  IPeakAnalyzerPtr CreateMultiPeakAnalyzer(const IMultiPlaylistPtr&) override {
    return std::make_shared<TRecordingAnalyzer>("multi");
  }

private:
  IStreamDataPtr Log(const std::string& iCall) {
    fLog.Calls.push_back(iCall);
    return CreateInstanceObject<TFakeStreamData>(fInstance, fLog.StreamActive);
  }
  // Both are references, so the instance and the log must exist for as long as the engine is used.
  IInstanceData& fInstance;
  TEngineLog& fLog;
};

// A factory class "Test" whose objects iCreate makes.
std::shared_ptr<TFakeFactoryClass> CreatorsObjectClass(std::function<IInterfacePtr()> iCreate) {
  auto c = std::make_shared<TFakeFactoryClass>("Test");
  // The creation function moves into the class and is called for each object wanted. The instance
  // passed in is ignored, so a function that needs one has to capture it.
  c->OnCreate = [create = std::move(iCreate)](IInstanceData&) { return create(); };
  return c;
}

class TCreatorsInstance : public TTestInstance {
public:
  // The item classes are collected in a local registry first and then passed on to the factory,
  // with the dummy item added by hand. Without this step the factory could not make the silence,
  // dummy and file items used below.
  TCreatorsInstance() : fFactory(CreateFactoryServices(*this)) {
    TFactoryRegistry classes;
    RegisterPlaylistItemClasses(classes);
    classes.RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    for (const auto& c : classes.GetClasses(IPlaylistItem::IID)) fFactory->RegisterClass(IPlaylistItem::IID, c, 0);
  }
  // Deliberately unlike the 44100 that tests pass in, so a result shows whether the caller's rate
  // or the system's was used.
  int GetSystemSampleRate() override { return 48000; }
  IAudioCreators& Creators() { return *RequireService<IAudioCreators>(); }
  // Separate from the constructor so that a test can also run with no engine at all. The log is
  // captured by reference and passed to the engine when the factory makes one.
  void AddEngine(TEngineLog& iLog) {
    fFactory->RegisterClass(IAudioEngineClasses::IID, CreatorsObjectClass([this, &iLog] {
                              return std::make_shared<TFakeEngine>(*this, iLog);
                            }),
                            0);
  }
  // Declared before fFactory and therefore initialized first, so the configuration is already
  // provided when CreateFactoryServices runs.
  std::shared_ptr<TMemoryConfiguration> Config = Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());

private:
  std::shared_ptr<TFactory> fFactory;
};

class StreamCreatorsTest : public ::testing::Test {
protected:
  // Returns the message of whatever standard exception the call throws. The fixed text for a call
  // that succeeds matches no expected message, so a missing exception fails the comparison.
  std::string Failure(const std::function<void()>& iCall) {
    try {
      iCall();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
  TCreatorsInstance fInstance;
  TEngineLog fLog;
};

TEST_F(StreamCreatorsTest, WithoutAnAudioEngineTheCreatorsSaySo) {
  IAudioCreators& creators = fInstance.Creators();
  EXPECT_EQ(Failure([&] { creators.CreateStreamData("sine:1000", 44100); }), "No audio engine is registered");
  EXPECT_EQ(Failure([&] { creators.CreatePlaybackSink("Default"); }), "No audio engine is registered");
  EXPECT_EQ(Failure([&] { creators.CreateNetworkStreamAudioSource(nullptr, "http://x/", 0, 0, 10, 0); }),
            "No audio engine is registered");
  // The URL is checked first.
  EXPECT_EQ(Failure([&] { creators.CreateStreamData("sine:abc", 44100); }), "Invalid URL format");
}

TEST_F(StreamCreatorsTest, TheEngineGetsWhatTheURLSays) {
  fInstance.AddEngine(fLog);
  IAudioCreators& creators = fInstance.Creators();
  creators.CreateStreamData("sine:1000,-6,48000", 44100);
  creators.CreateStreamData("pink:", 44100);
  creators.CreateStreamData("SINE:1000", 44100);
  creators.CreatePlaybackSink("Default");
  // The URL gives frequency, level, rate, but the engine takes rate, level, frequency:
  // "sine:1000,-6,48000" arrives as 48000, -6, 1000. The upper-case scheme is not recognized, so
  // the text goes unchanged to the HTTP call.
  EXPECT_EQ(fLog.Calls, (std::vector<std::string>{"sine 48000 -6 1000", "pink 44100 0", "http SINE:1000",
                                                  "mixer Default"}));
}

TEST_F(StreamCreatorsTest, NetworkAndRecordSourcesNeedUsableStreamData) {
  fInstance.AddEngine(fLog);
  IAudioCreators& creators = fInstance.Creators();
  // The preferred rate of a network stream is the system's.
  EXPECT_TRUE(creators.CreateNetworkStreamAudioSource(nullptr, "sine:440", 1, 2, 30, 4));
  // The URL has no rate, so 48000 from the system is used. The values 1, 2, 30 and 4 all differ,
  // so a mix-up of delay, fade-in, time-out and silence would show.
  EXPECT_EQ(fLog.Calls, (std::vector<std::string>{"sine 48000 0 440", "source 1 2 30 4"}));
  // The engine still returns stream data from here on, but it reports itself inactive, so the
  // creator has to check IsActive and not just for null.
  fLog.StreamActive = false;
  EXPECT_EQ(Failure([&] { creators.CreateNetworkStreamAudioSource(nullptr, "http://x/", 0, 0, 10, 0); }),
            "Stream not available");
  // A device of another back-end cannot be recorded from.
  EXPECT_EQ(Failure([&] { creators.CreateRecordDeviceAudioSource(nullptr, nullptr, 0, 0, 10, 0); }),
            "The record device is not compatible with this output device");
}

// The first checks need exact results: -200 dB by formula would be 10^(-200/20) = 1e-10, which
// EXPECT_DOUBLE_EQ does not accept as 0, so silence has to come out as zero itself.
TEST_F(StreamCreatorsTest, PeakAnalyzersFallBackToAFlatLevel) {
  IAudioCreators& creators = fInstance.Creators();
  auto silence = fInstance.GetFactory().CreateSilencePlaylistItem();
  auto dummy = fInstance.GetFactory().CreateDummyPlaylistItem();
  auto file = std::dynamic_pointer_cast<IPlaylistItem>(fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
  ASSERT_TRUE(file);
  // Silence shows as silent (-200 dB), everything else at full level, also a
  // file item for which no analyzer class is registered.
  EXPECT_DOUBLE_EQ(creators.CreatePeakAnalyzer(silence)->GetLevel(0), 0.0);
  EXPECT_DOUBLE_EQ(creators.CreatePeakAnalyzer(dummy)->GetLevel(0), 1.0);
  EXPECT_DOUBLE_EQ(creators.CreatePeakAnalyzer(file)->GetLevel(0), 1.0);
  // The levels are decibels, turned into a factor by 10^(dB/20): -20 gives 0.1 and -6 gives about
  // 0.501187. They are read when an analyzer is created, so the same creators object follows the
  // change.
  fInstance.Config->WriteInteger("Skarvel", "PeakAnalyzer", "SilenceLevel", -20);
  fInstance.Config->WriteInteger("Skarvel", "PeakAnalyzer", "DefaultLevel", -6);
  EXPECT_NEAR(creators.CreatePeakAnalyzer(silence)->GetLevel(0), 0.1, 1e-9);
  EXPECT_NEAR(creators.CreatePeakAnalyzer(file)->GetLevel(0), 0.501187, 1e-6);

  // With an analyzer class, file items get it, initialized with the item.
  fInstance.GetFactory().RegisterClass(IPeakAnalyzer::IID, CreatorsObjectClass([] {
                                         return std::make_shared<TRecordingAnalyzer>("file");
                                       }),
                                       0);
  // The cast succeeds only for the registered class, so falling back to the flat analyzer would
  // give null here and stop at the assertion.
  auto analyzer = std::dynamic_pointer_cast<TRecordingAnalyzer>(creators.CreatePeakAnalyzer(file));
  ASSERT_TRUE(analyzer);
  EXPECT_EQ(analyzer->Kind, "file");
  EXPECT_EQ(analyzer->Item, file);
  // The registered class serves file items only; the dummy item still gets the flat level from the
  // changed setting.
  EXPECT_NEAR(creators.CreatePeakAnalyzer(dummy)->GetLevel(0), 0.501187, 1e-6);
}

// A flat level over the item's span, nothing before or after it.
TEST_F(StreamCreatorsTest, TheDummyAnalyzerDrawsItsLevelOverTheItemOnly) {
  auto item = fInstance.GetFactory().CreateDummyPlaylistItem();
  // The item spans 0 to 10 seconds, and the expected values below depend on that.
  item->SetDuration(10);
  TDummyPeakAnalyzer analyzer(0.5);
  analyzer.Initialize(item);
  struct TDummyCase {
    double Offset, Resolution;
    std::vector<float> Expected;
  };
  // Value i stands for the time Offset + i / Resolution, so Resolution is values per second. From
  // 8 at 1 per second the times are 8, 9, 10, 11, 12, and only the first two lie inside. From 8.5
  // the second value starts at 9.5, still inside the item, and is drawn at full level.
  const TDummyCase cases[] = {
      {-2, 1, {0, 0, 0.5f, 0.5f, 0.5f}},     // leading zeros up to the item's start
      {8, 1, {0.5f, 0.5f, 0, 0, 0}},         // zeros from its end on
      {8.5, 1, {0.5f, 0.5f, 0, 0, 0}},       // the value reaching into the item counts
      {12, 1, {0, 0, 0, 0, 0}},              // beyond the item
      {-0.25, 4, {0, 0.5f, 0.5f, 0.5f, 0.5f}},  // quarter seconds
  };
  for (const auto& c : cases) {
    // The size of the vector sets how many values are asked for. Filling it with -1, which is
    // never expected, exposes places the analyzer leaves unwritten, including those that should
    // become zero.
    std::vector<float> values(c.Expected.size(), -1.0f);
    EXPECT_TRUE(analyzer.GetData(c.Offset, c.Resolution, values));
    EXPECT_EQ(values, c.Expected) << "offset " << c.Offset << " resolution " << c.Resolution;
  }
  std::vector<float> one(1);
  // Starting 3e9 seconds early at one value per second puts the item's start 3e9 places on, more
  // than a 32-bit integer holds. This must raise a range error and not wrap round, even though
  // only one value is wanted.
  EXPECT_THROW(analyzer.GetData(-3e9, 1, one), ERangeError);
}

}  // namespace
}  // namespace skarvel::test

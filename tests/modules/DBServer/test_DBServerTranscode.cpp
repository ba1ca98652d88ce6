// The server's transcoded "quality" downloads with the audio module's
// transcoder, heard by curl and read back with ffprobe: encoded while sent
// in chunks, the quality's copy kept in its cache folder and served while it
// is newer than its source, failures after the head end the body unfinished.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "Classes/text/Tools.h"
#include "DBServerTestSupport.h"
#include "modules/BassAudio/TranscoderTestSupport.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

class DBServerTranscode : public DBServerOnEngine {
protected:
  void SetUp() override {
    DBServerOnEngine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    test::RegisterTestTranscoder(fInstance);
    AddUser("reader", "pw", "");
    fSource = test::MakeToneFile(fStorage + "music/Song One.wav", 2.0);
    fCache = fInstance.GetRootFolder() + "cache-medium";
    fs::create_directories(fCache);
    // Through the stored keys, as the run mode gives them.
    IConfigValuesPtr config = fSlot->GetConfig();
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"TranscodeHighEnabled", "on"},
             {"TranscodeHighAudioFormat", "MP3"},
             {"TranscodeHighMode", "mono"},
             {"TranscodeMediumEnabled", "on"},
             {"TranscodeMediumCacheFolder", fCache},
             {"TranscodeMediumAudioFormat", "Ogg"},
             {"TranscodeLowEnabled", "off"},
             {"TranscodeLowAudioFormat", "Opus"}})
      config->WriteString(key, value);
    fSlot->SetConfig(config);
    ASSERT_GT(fSlot->GetBoundPort(), 0);
  }
  std::string FileURL(const std::string& iQuery) {
    return URL("/api/v1/storages/1/files/music/Song%20One.wav" + iQuery);
  }
  // The body saved as a file for ffprobe.
  audio::test::ProbedFile Probe(const std::string& iBody, const std::string& iName) {
    const std::string path = fFolder + "/" + iName;
    std::ofstream(path, std::ios::binary) << iBody;
    return audio::test::ProbeAudioFile(path);
  }
  std::string CacheFile(const std::string& iExtension) {
    return fCache + "/" + StringToMD5Hex(NormalizeDBServerPath(fSource)) + "." + iExtension;
  }

  std::string fSource;
  std::string fCache;
};

TEST_P(DBServerTranscode, TheSettingsKeepTheirKeysPerQuality) {
  TDBServerTranscodeSettings high = fSlot->GetTranscodeSettings(1);
  EXPECT_TRUE(high.Enabled);
  EXPECT_EQ(high.CacheFolder, "");
  EXPECT_EQ(high.FileEncoderSettings->ReadString("AudioFormat", ""), "MP3");
  EXPECT_EQ(high.FileEncoderSettings->IndexOfName("Enabled"), -1) << "no format key";
  EXPECT_EQ(fSlot->GetTranscodeSettings(2).CacheFolder, fCache);
  EXPECT_FALSE(fSlot->GetTranscodeSettings(0).Enabled);
  EXPECT_THROW(fSlot->GetTranscodeSettings(4), ERangeError);
  // A copy: changing it changes nothing in the slot.
  high.FileEncoderSettings->WriteString("AudioFormat", "FLAC");
  EXPECT_EQ(fSlot->GetTranscodeSettings(1).FileEncoderSettings->ReadString("AudioFormat", ""), "MP3");
  IConfigValuesPtr stored = fSlot->GetConfig();
  EXPECT_EQ(stored->ReadString("TranscodeMediumCacheFolder", ""), fCache);
  EXPECT_EQ(stored->ReadString("TranscodeHighMode", ""), "mono");
  EXPECT_FALSE(stored->ReadOnOff("TranscodeLowEnabled", true));
}

TEST_P(DBServerTranscode, AQualityIsEncodedWhileItIsSentInChunks) {
  const std::string original = test::ReadFileBytes(fSource);
  struct TCase {
    const char* Quality;
    const char* Codec;  // nullptr: the file itself
    int Channels;
  } cases[] = {
      {"HIGH", "mp3", 1}, {"high", "mp3", 1}, {"High", "mp3", 1},
      {"low", nullptr, 0},    // not transcoded
      {"ultra", nullptr, 0},  // no such quality
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Quality);
    TCurlAnswer answer = As("reader", {FileURL(std::string("?quality=") + c.Quality)});
    EXPECT_EQ(answer.Status, 200);
    if (!c.Codec) {
      EXPECT_EQ(answer.Body, original);
      continue;
    }
    EXPECT_EQ(answer.Header("transfer-encoding"), "chunked");
    EXPECT_EQ(answer.Header("content-type"), "audio/mpeg");
    const audio::test::ProbedFile probed = Probe(answer.Body, std::string("high-") + c.Quality + ".mp3");
    ASSERT_TRUE(probed.Ok);
    EXPECT_EQ(probed.Codec, c.Codec);
    EXPECT_EQ(probed.Channels, c.Channels);
    EXPECT_NEAR(probed.Duration, 2.0, 0.05);
  }
  EXPECT_TRUE(fs::is_empty(fCache)) << "only the medium quality keeps copies";
}

TEST_P(DBServerTranscode, TheCacheServesItsCopyWhileItIsNewerThanTheSource) {
  const std::string cache = CacheFile("ogg");
  TCurlAnswer first = As("reader", {FileURL("?quality=medium")});
  EXPECT_EQ(first.Header("transfer-encoding"), "chunked");
  EXPECT_EQ(first.Header("content-type"), "audio/ogg");
  const audio::test::ProbedFile probed = Probe(first.Body, "medium.ogg");
  ASSERT_TRUE(probed.Ok);
  EXPECT_EQ(probed.Codec, "vorbis");
  EXPECT_NEAR(probed.Duration, 2.0, 0.05);
  ASSERT_TRUE(fs::exists(cache));
  EXPECT_EQ(test::ReadFileBytes(cache), first.Body);
  EXPECT_EQ(std::distance(fs::directory_iterator(fCache), fs::directory_iterator()), 1) << "no temporary file left";

  // A newer copy is sent as it is, nothing encoded.
  std::ofstream(cache, std::ios::binary | std::ios::trunc) << "the cached copy";
  fs::last_write_time(cache, fs::last_write_time(fSource) + std::chrono::seconds(5));
  TCurlAnswer cached = As("reader", {FileURL("?quality=MEDIUM")});
  EXPECT_EQ(cached.Body, "the cached copy");
  EXPECT_EQ(cached.Header("content-type"), "audio/ogg");

  // A source changed after its copy was made: encoded again, and the new copy takes the old one's place.
  fs::last_write_time(fSource, fs::last_write_time(cache) + std::chrono::seconds(5));
  TCurlAnswer again = As("reader", {FileURL("?quality=medium")});
  EXPECT_NE(again.Body, "the cached copy");
  EXPECT_TRUE(Probe(again.Body, "again.ogg").Ok);
  EXPECT_EQ(test::ReadFileBytes(cache), again.Body);
}

TEST_P(DBServerTranscode, AnEncoderThatFailsAfterTheHeadEndsTheBodyUnfinished) {
  IConfigValuesPtr config = fSlot->GetConfig();
  config->WriteString("TranscodeHighAudioFormat", "Custom");
  config->WriteString("TranscodeHighEncoderOptions", "false");
  fSlot->SetConfig(config);
  const std::string command = "curl -s -o /dev/null -u reader:pw --max-time 20 '" + FileURL("?quality=high") + "'";
  const int rc = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  // 18: the chunked body ended before its last chunk.
  EXPECT_EQ(WEXITSTATUS(rc), 18);
  bool logged = false;
  for (const std::string& line : fSlot->GetLog()) logged |= line.find("Error encoding") != std::string::npos;
  EXPECT_TRUE(logged) << ::testing::PrintToString(fSlot->GetLog());
}

TEST_P(DBServerTranscode, WithoutAnAudioModuleTheAnswerSaysSo) {
  UnregisterFileTranscoder(fInstance);
  TCurlAnswer answer = As("reader", {FileURL("?quality=high")});
  EXPECT_EQ(answer.Status, 500);
  EXPECT_NE(answer.Body.find("No audio engine is loaded"), std::string::npos) << answer.Body;
  // Qualities that are not transcoded do not need one.
  EXPECT_EQ(As("reader", {FileURL("?quality=low")}).Body, test::ReadFileBytes(fSource));
}

INSTANTIATE_TEST_SUITE_P(Engines, DBServerTranscode, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

}  // namespace
}  // namespace skarvel

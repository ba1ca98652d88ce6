// Broken input and wrong calls fail with the library's error codes, never a crash.
#include <fstream>
#include <random>
#include <thread>

#include "AudioTestSupport.h"
#include "FedFile.h"

namespace skarvel::audio::test {
namespace {

std::filesystem::path WriteFixture(const std::string& iName, const std::string& iData) {
  auto p = FixtureDir() / iName;
  std::ofstream(p, std::ios::binary) << iData;
  return p;
}

// A short valid file of each kind to break.
std::string Valid(const std::string& iExt) {
  auto p = FixtureDir() / ("valid." + iExt);
  if (!std::filesystem::exists(p)) {
    EXPECT_TRUE(RunInFixtureDir("sox -n -r 44100 -c 2 -b 16 valid.wav synth 2 pinknoise vol 0.3"));
    const char* cmd = iExt == "mp3"    ? "lame --quiet valid.wav valid.mp3"
                      : iExt == "flac" ? "flac -s -f valid.wav -o valid.flac"
                      : iExt == "ogg"  ? "oggenc -Q valid.wav -o valid.ogg"
                                       : "true";
    EXPECT_TRUE(RunInFixtureDir(cmd));
  }
  return ReadWholeFile(p);
}

std::string Garbage(size_t iSize, unsigned iSeed) {
  std::mt19937 rng(iSeed);
  std::string s(iSize, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

struct BrokenCase {
  const char* Name;
  std::string (*Make)();
  int Error;
  // What the file is and why it does not play, as ErrorGetDetail says it.
  const char* Detail;
};

const char* const kNoFormat = "the file's contents are in no audio format Skarvel reads";

const BrokenCase kBroken[] = {
    {"Empty", [] { return std::string(); }, ERROR_FILEFORM, "the file is empty"},
    // Its last byte is a NUL: not text any more.
    {"Text", [] { return std::string("this is not audio at all\n", 26); }, ERROR_FILEFORM, kNoFormat},
    {"PlainText", [] { return std::string("Monday's running order\n1. News\n"); }, ERROR_FILEFORM,
     "the file is a text file, not audio"},
    {"Garbage", [] { return Garbage(65536, 1); }, ERROR_FILEFORM, kNoFormat},
    {"RiffHeaderOnly", [] { return Valid("wav").substr(0, 12); }, ERROR_FILEFORM, kNoFormat},
    {"WavCutInFormatChunk", [] { return Valid("wav").substr(0, 30); }, ERROR_FILEFORM, kNoFormat},
    {"WavNoData", [] { return Valid("wav").substr(0, 44); }, ERROR_FILEFORM,
     "the file looks like WAV / WAVE (Waveform Audio), but its sound cannot be decoded"},
    {"WavZeroChannels",
     [] {
       auto s = Valid("wav");
       s[22] = 0;
       s[23] = 0;
       return s;
     },
     ERROR_NOTAUDIO, "the file holds no sound (WAV / WAVE (Waveform Audio))"},
    {"WavZeroRate",
     [] {
       auto s = Valid("wav");
       for (int i = 24; i < 28; ++i) s[i] = 0;
       return s;
     },
     ERROR_FILEFORM, kNoFormat},
    {"FlacMarkerThenGarbage", [] { return std::string("fLaC") + Garbage(4096, 2); }, ERROR_FILEFORM, kNoFormat},
    {"FlacHeaderOnly", [] { return Valid("flac").substr(0, 42); }, ERROR_FILEFORM, kNoFormat},
    {"OggCapturePatternOnly", [] { return std::string("OggS") + Garbage(4096, 3); }, ERROR_FILEFORM, kNoFormat},
    {"OggHeadersOnly", [] { return Valid("ogg").substr(0, 200); }, ERROR_FILEFORM, kNoFormat},
    {"Id3TagWithoutAudio",
     [] {
       std::string s("ID3\x03\x00\x00\x00\x00\x02\x00", 10);
       return s + std::string(256, '\0');
     },
     ERROR_FILEFORM, kNoFormat},
    // Files that are something else say what they are.
    {"PngImage", [] { return std::string("\x89PNG\r\n\x1A\n", 8) + Garbage(2048, 4); }, ERROR_NOTAUDIO,
     "the file is a PNG image, not audio"},
    {"PdfDocument", [] { return "%PDF-1.7\n" + Garbage(2048, 5); }, ERROR_FILEFORM,
     "the file is a PDF document, not audio"},
    {"M3UPlaylist", [] { return std::string("#EXTM3U\n/music/a.mp3\n"); }, ERROR_FILEFORM,
     "the file is an M3U playlist, not audio"},
    {"Mp3FirstBytes", [] { return Valid("mp3").substr(0, 300); }, ERROR_FILEFORM, kNoFormat},
};

class BrokenFileTest : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenFileTest, FailsWithErrorCode) {
  const auto& c = GetParam();
  const std::string data = c.Make();
  auto path = WriteFixture(std::string("broken-") + c.Name, data);
  HSTREAM h = StreamCreateFile(path.string(), 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(ErrorGetCode(), c.Error);
  EXPECT_EQ(ErrorGetDetail(), c.Detail);
  if (h) StreamFree(h);
  // The same through file procedures, which are closed again.
  FedFile user(data);
  h = user.Open();
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(ErrorGetCode(), c.Error);
  EXPECT_EQ(ErrorGetDetail(), c.Detail);
  if (h) StreamFree(h);
  EXPECT_EQ(user.Closes(), 1);
}

INSTANTIATE_TEST_SUITE_P(Headers, BrokenFileTest, ::testing::ValuesIn(kBroken),
                         [](const auto& iInfo) { return std::string(iInfo.param.Name); });

// Truncated and damaged bodies open, decode what is there and end cleanly.
class DamagedBodyTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedBodyTest, DecodesWhatIsThereAndEnds) {
  const std::string ext = GetParam();
  const std::string whole = Valid(ext);
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE("variant " + std::to_string(variant));
    std::string data = whole;
    if (variant == 0) data.resize(data.size() / 2);  // cut in half
    if (variant == 1) {                                 // a hole of garbage in the middle
      auto g = Garbage(2000, 7);
      data.replace(data.size() / 2, g.size(), g);
    }
    if (variant == 2) data.resize(data.size() - 3);  // cut inside the last frame
    auto path = WriteFixture("damaged." + ext, data);
    HSTREAM h = StreamCreateFile(path.string(), 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
    ASSERT_NE(h, 0u) << ErrorGetCode();
    // The length is the one the headers give; the end comes where the data ends.
    EXPECT_NE(ChannelGetLength(h, POS_BYTE), ~QWORD{0});
    auto pcm = ReadAll(h);
    EXPECT_EQ(ErrorGetCode(), ERROR_ENDED);
    EXPECT_GT(pcm.size(), 2u * 44100 / 4);
    EXPECT_LE(pcm.size(), 2u * 88200 + 2 * 4608);
    EXPECT_EQ(ChannelIsActive(h), ACTIVE_STOPPED);
    for (float v : pcm) ASSERT_TRUE(std::isfinite(v));
    // Seeking back into what is there still works.
    EXPECT_TRUE(ChannelSetPosition(h, 8 * 1000, POS_BYTE)) << ErrorGetCode();
    StreamFree(h);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DamagedBodyTest, ::testing::Values("wav", "mp3", "flac", "ogg"));

TEST(ErrorCodeTest, MissingFileAndBadHandles) {
  EXPECT_EQ(StreamCreateFile((FixtureDir() / "no-such-file.mp3").string(), 0, 0, STREAM_DECODE), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_FILEOPEN);
  EXPECT_EQ(ErrorGetDetail(), "the file does not exist");
  // File names are files: no stdin, no other protocol.
  for (const char* name : {"pipe:0", "concat:/dev/zero", "http://127.0.0.1:1/x.mp3"}) {
    EXPECT_EQ(StreamCreateFile(name, 0, 0, STREAM_DECODE), 0u) << name;
    EXPECT_EQ(ErrorGetCode(), ERROR_FILEOPEN) << name;
  }
  ChannelInfo info;
  EXPECT_FALSE(ChannelGetInfo(12345, &info));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  // The words of an earlier failure do not stick to a later one.
  EXPECT_EQ(ErrorGetDetail(), "");
  EXPECT_FALSE(StreamFree(0));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  EXPECT_EQ(ChannelSetSync(0, SYNC_END, 0, [](HSYNC, DWORD, DWORD, void*) {}, nullptr), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
}

// A container that holds pictures only is no audio file, and says so.
TEST(ErrorCodeTest, AVideoWithoutSoundSaysSo) {
  ASSERT_TRUE(RunInFixtureDir("ffmpeg -nostdin -y -f lavfi -i testsrc=duration=1:size=32x32:rate=5 -c:v mpeg4 "
                              "silent-video.mkv"));
  const std::string path = (FixtureDir() / "silent-video.mkv").string();
  EXPECT_EQ(StreamCreateFile(path, 0, 0, STREAM_DECODE | SAMPLE_FLOAT), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_NOTAUDIO);
  EXPECT_EQ(ErrorGetDetail(), "the file is a video without sound (Matroska / WebM)");
}

TEST(ErrorCodeTest, SuccessClearsAndEachThreadHasItsOwn) {
  auto path = FixtureDir() / "valid.wav";
  Valid("wav");
  EXPECT_FALSE(StreamFree(999));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  int other = -5;
  std::thread([&] { other = ErrorGetCode(); }).join();
  EXPECT_EQ(other, ERROR_OK);
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  HSTREAM h = StreamCreateFile(path.string(), 0, 0, STREAM_DECODE);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_OK);
  // A freed handle is dead, and handles are not handed out twice.
  ASSERT_TRUE(StreamFree(h));
  EXPECT_FALSE(ChannelGetInfo(h, nullptr));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  HSTREAM h2 = StreamCreateFile(path.string(), 0, 0, STREAM_DECODE);
  EXPECT_NE(h2, h);
  StreamFree(h2);
}

TEST(ErrorCodeTest, WrongUseOfAChannel) {
  Valid("wav");
  HSTREAM h = StreamCreateFile((FixtureDir() / "valid.wav").string(), 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(ChannelSetSync(h, 77, 0, [](HSYNC, DWORD, DWORD, void*) {}, nullptr), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLTYPE);
  EXPECT_EQ(ChannelSetFX(h, 0x12345, 0), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLTYPE);
  EXPECT_FALSE(ChannelSetAttribute(h, 999, 1.0f));
  EXPECT_EQ(ErrorGetCode(), ERROR_ILLTYPE);
  EXPECT_FALSE(ChannelRemoveSync(h, 4242));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  EXPECT_FALSE(Init(0, 44100, 0));
  EXPECT_EQ(ErrorGetCode(), ERROR_ALREADY);
  EXPECT_EQ(ChannelGetTags(h, TAG_ID3V2), nullptr);
  EXPECT_EQ(ErrorGetCode(), ERROR_NOTAVAIL);
  StreamFree(h);
}

}  // namespace
}  // namespace skarvel::audio::test

namespace skarvel::audio::test {
namespace {

TEST(LibraryTest, FreeTakesEverythingAndInitStartsAgain) {
  Ramp ramp;
  HSTREAM s = ramp.Create();
  HSTREAM mixer = MixerStreamCreate(44100, 1, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, s, 0));
  EXPECT_EQ(GetVersion() >> 16, 0x0204u);
  ASSERT_TRUE(Free());
  ChannelInfo info;
  EXPECT_FALSE(ChannelGetInfo(s, &info));
  EXPECT_FALSE(ChannelGetInfo(mixer, &info));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  EXPECT_EQ(ramp.Create(), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_INIT);
  EXPECT_FALSE(Free());
  EXPECT_EQ(ErrorGetCode(), ERROR_INIT);
  EXPECT_FALSE(SetDevice(0));
  EXPECT_EQ(ErrorGetCode(), ERROR_INIT);
  ASSERT_TRUE(Init(0, 48000, 0));
  EXPECT_TRUE(SetDevice(0));
  EXPECT_FALSE(SetDevice(1));  // the no-sound output is the only device
  EXPECT_EQ(ErrorGetCode(), ERROR_DEVICE);
  HSTREAM again = ramp.Create();
  EXPECT_NE(again, 0u);
  StreamFree(again);
}

}  // namespace
}  // namespace skarvel::audio::test

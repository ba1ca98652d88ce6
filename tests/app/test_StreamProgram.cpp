// The program as a station first runs it, streaming: the real skarvel on a
// fresh root folder with the README's files, an icecast2 on loopback and, for
// the speakers, a PulseAudio daemon of the test's own with a null sink. What
// goes on air is read back: the stream from the server, decoded, and the
// sink's monitor; tones tell the items apart, the server's status page gives
// the stream's titles.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ProgramTestSupport.h"
#include "ReadmeBlocks.h"

namespace skarvel::test {
namespace {

using audio::test::PulseTestServer;
using audio::test::WaitRealFor;

// One file of the README's playlist: its tone and the tags it carries.
struct TStreamProgramSong {
  int Hz;
  const char* Title;
  const char* Artist;
};
// In the README's order; four seconds each.
constexpr TStreamProgramSong kStreamProgramSongs[] = {{500, "Opener", "The Band"}, {1000, "Second Song", "Other Band"}};
constexpr double kStreamProgramSongSeconds = 4;

class StreamProgramTest : public ProgramTest {
protected:
  fs::path fMusic;
  std::unique_ptr<TIcecastPeer> fPeer;
  std::string fMount;

  void SetUp() override {
    ProgramTest::SetUp();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fMusic = fBase / "music";
    fs::create_directories(fMusic);
    fPeer = std::make_unique<TIcecastPeer>(fBase / "icecast");
    fMount = "/" + std::to_string(::getpid()) + "-" + std::regex_replace(std::string(info->name()), std::regex("[^A-Za-z0-9]"), "");
  }
  void TearDown() override {
    StopProgram();
    fPeer.reset();
    ProgramTest::TearDown();
  }

  // The README's playlist on files of this test that carry the songs'
  // tags; iTitles false: the playlist keeps only the file names.
  void WritePlaylist(bool iTitles) {
    std::string playlist = ReadmeBlock("xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Playlist>");
    const std::string folder = "/home/me/music/";
    for (size_t at; (at = playlist.find(folder)) != std::string::npos;)
      playlist.replace(at, folder.size(), fMusic.string() + "/");
    if (!iTitles) playlist = std::regex_replace(playlist, std::regex(" *<(Title|Artist)>[^<]*</(Title|Artist)>\n"), "");
    std::smatch match;
    size_t song = 0;
    for (auto it = playlist.cbegin(); std::regex_search(it, playlist.cend(), match, std::regex("<Filename>([^<]*)</Filename>"));
         it = match.suffix().first, ++song) {
      ASSERT_LT(song, std::size(kStreamProgramSongs)) << playlist;
      const auto& s = kStreamProgramSongs[song];
      const std::string tone = std::to_string(s.Hz);
      TChild maker({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "aevalsrc=0.5*sin(2*PI*" + tone + "*t)|0.5*sin(2*PI*" + tone + "*t):s=44100:d=" +
                        std::to_string(kStreamProgramSongSeconds),
                    "-metadata", std::string("title=") + s.Title, "-metadata", std::string("artist=") + s.Artist,
                    match[1].str()},
                   (fBase / "ffmpeg.log").string());
      ASSERT_TRUE(WaitRealFor([&] { return !maker.Running(); }, 30000));
      ASSERT_TRUE(fs::exists(match[1].str())) << ReadFileText(fBase / "ffmpeg.log.err");
    }
    ASSERT_EQ(song, std::size(kStreamProgramSongs)) << playlist;
    std::ofstream(fRoot / "config" / "default0.skp") << playlist;
    std::ofstream(fRoot / "config" / "StartupActions.ska")
        << ReadmeBlock("xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ActionList>");
  }
  // The README's connection, to the test's server and mount.
  void WriteConnection() {
    std::string encoder = ReadmeBlock("ini", "[Options]\nLinkOnAir=on\n");
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"Port=8000", "Port=" + std::to_string(fPeer->Port)},
             {"Password=hackme", "Password=" + fPeer->SourcePassword},
             {"Mount=/live", "Mount=" + fMount}}) {
      const auto at = encoder.find(from + "\n");
      ASSERT_NE(at, std::string::npos) << from << " in\n" << encoder;
      encoder.replace(at, from.size(), to);
    }
    std::ofstream(fRoot / "config" / "encoder.ini") << encoder;
  }
  // The mount's statistics on the server's admin page (XML: its status page
  // in JSON is not well formed for every title); empty while it is not up.
  std::string Source() {
    const auto stats = HttpGet("127.0.0.1", fPeer->Port, "/admin/stats?mount=" + fMount, "admin", fPeer->AdminPassword, 2000);
    return stats.Status == 200 && stats.Body.find("<source mount=\"" + fMount + "\">") != std::string::npos ? stats.Body
                                                                                                          : "";
  }
  struct TStreamHeard {
    std::vector<float> Samples;       // stereo, 48 kHz
    std::vector<std::string> Titles;  // each title the mount carried, in order
  };
  // Once the mount is up, listens to iSeconds of it and notes its titles meanwhile.
  TStreamHeard Listen(double iSeconds) {
    TStreamHeard heard;
    // From the first sight of the mount: the listener hears the server's
    // burst of what went before, so a title read only once it runs may
    // already be the second song's on a slow machine.
    auto noteTitle = [&](const std::string& iSource) {
      std::smatch title;
      if (std::regex_search(iSource, title, std::regex("<title>([^<]+)</title>")) &&
          (heard.Titles.empty() || heard.Titles.back() != title[1].str()))
        heard.Titles.push_back(title[1].str());
    };
    EXPECT_TRUE(WaitRealFor(
        [&] {
          const std::string source = Source();
          noteTitle(source);
          return !source.empty();
        },
        20000))
        << "the mount did not come up\n" << Log();
    const fs::path raw = fBase / "stream.raw";
    TChild listener({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                     "http://127.0.0.1:" + std::to_string(fPeer->Port) + fMount, "-t", std::to_string(iSeconds), "-f",
                     "f32le", "-ac", "2", "-ar", std::to_string(kToneRate), raw.string()},
                    (fBase / "listener.log").string());
    EXPECT_TRUE(WaitRealFor(
        [&] {
          noteTitle(Source());
          return !listener.Running();
        },
        static_cast<int>(iSeconds * 1000) + 20000))
        << "the listener did not finish";
    heard.Samples = ReadFileFloats(raw);
    return heard;
  }
};

// Each tone heard, in order, and how long it sounds (seconds). A run of
// one tone broken by a drop-out counts as one: a machine under load may
// drop a block on the way to the sound server, which is not what is tested
// here.
std::vector<std::pair<int, double>> StreamProgramTones(const std::vector<float>& iSamples) {
  std::vector<std::pair<int, double>> tones;
  for (const auto& segment : Timeline(iSamples, {kStreamProgramSongs[0].Hz, kStreamProgramSongs[1].Hz})) {
    const double seconds = static_cast<double>(segment.To - segment.From) / kToneRate;
    if (!tones.empty() && tones.back().first == segment.Frequency)
      tones.back().second += seconds;
    else
      tones.emplace_back(segment.Frequency, seconds);
  }
  return tones;
}

struct TSpeakersCase {
  const char* Name;
  bool Readme;            // the README's routing; else the players on the speakers alone
  bool StreamCarriesTones;
};

std::ostream& operator<<(std::ostream& os, const TSpeakersCase& c) { return os << c.Name; }

class StreamProgramSpeakers : public StreamProgramTest, public ::testing::WithParamInterface<TSpeakersCase> {
protected:
  std::unique_ptr<PulseTestServer> fServer;

  void SetUp() override {
    if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    if (!audio::test::HavePulseaudio()) GTEST_SKIP() << "pulseaudio is not installed (Debian package pulseaudio)";
    StreamProgramTest::SetUp();
    fServer = std::make_unique<PulseTestServer>();
    ASSERT_TRUE(fServer->Start()) << "pulseaudio did not come up";
  }
  void TearDown() override {
    StreamProgramTest::TearDown();
    fServer.reset();
  }
};

// The README's routing plays the items on the sound device and streams them
// at once: the sink and the stream both carry the two songs in order. With
// the players on the speakers alone the stream is silent, and the start
// says what to set.
TEST_P(StreamProgramSpeakers, TheSinkAndTheStreamCarryTheSongs) {
  const auto& c = GetParam();
  WritePlaylist(true);
  WriteConnection();
  std::ofstream(fRoot / "config" / "devices.ini")
      << (c.Readme ? ReadmeBlock("ini", "[Playback]\nDefault=Encoder\nEncoder=PULSE:") : "[Playback]\nDefault=PULSE:default\n");
  const fs::path sinkFile = fBase / "sink.raw";
  TChild sink({"parec", "-d", "skarvel_null.monitor", "--format=float32le", "--rate=" + std::to_string(kToneRate),
               "--channels=2", "--raw"},
              sinkFile.string());
  StartProgram();
  const TStreamHeard stream = Listen(7);
  sink.Kill();
  const auto heard = StreamProgramTones(ReadFileFloats(sinkFile));
  ASSERT_EQ(heard.size(), 2u) << ::testing::PrintToString(heard);
  EXPECT_EQ(heard[0].first, kStreamProgramSongs[0].Hz);
  EXPECT_GT(heard[0].second, kStreamProgramSongSeconds - 0.3) << "the first song broke off on the sink";
  EXPECT_EQ(heard[1].first, kStreamProgramSongs[1].Hz);

  const auto streamed = StreamProgramTones(stream.Samples);
  const std::string caption = "Encoder connection 1 \"Icecast - 127.0.0.1:" + std::to_string(fPeer->Port) + fMount + "\"";
  const std::string warning = "Encoder: no output plays into the encoder, so " + caption +
                              " streams silence: to play on PULSE:default and stream at once, set Default=Encoder and "
                              "Encoder=PULSE:default in [Playback] of " + (fRoot / "config" / "devices.ini").string();
  if (c.StreamCarriesTones) {
    ASSERT_EQ(streamed.size(), 2u) << ::testing::PrintToString(streamed);
    EXPECT_EQ(streamed[0].first, kStreamProgramSongs[0].Hz);
    EXPECT_GT(streamed[0].second, kStreamProgramSongSeconds - 0.3) << "the first song broke off on the stream";
    EXPECT_EQ(streamed[1].first, kStreamProgramSongs[1].Hz);
    EXPECT_FALSE(LogHas(warning)) << Log();
  } else {
    EXPECT_TRUE(streamed.empty()) << ::testing::PrintToString(streamed);
    EXPECT_GT(stream.Samples.size(), static_cast<size_t>(kToneRate * 2 * 6)) << "the stream was not heard";
    EXPECT_TRUE(LogHas(warning)) << Log();
  }
  // Connecting or connected already, as the server answers.
  EXPECT_TRUE(LogHas(caption + ": connect")) << Log();
}

INSTANTIATE_TEST_SUITE_P(Routings, StreamProgramSpeakers,
                         ::testing::Values(TSpeakersCase{"the README's routing", true, true},
                                           TSpeakersCase{"the speakers alone", false, false}),
                         [](const auto& iInfo) { return iInfo.param.Readme ? "Readme" : "SpeakersAlone"; });

// A newcomer's first day: a fresh root folder, the README's playlist whose
// files carry their titles only in their tags, the README's start-up actions
// and Icecast connection: the stream carries the music and the tagged titles.
TEST_F(StreamProgramTest, TheReadmesFilesStreamTheMusicWithTheTaggedTitles) {
  WritePlaylist(false);
  WriteConnection();
  StartProgram();
  const TStreamHeard stream = Listen(7);
  const auto streamed = StreamProgramTones(stream.Samples);
  ASSERT_EQ(streamed.size(), 2u) << ::testing::PrintToString(streamed);
  EXPECT_EQ(streamed[0].first, kStreamProgramSongs[0].Hz);
  EXPECT_EQ(streamed[1].first, kStreamProgramSongs[1].Hz);
  std::vector<std::string> titles;
  for (const auto& song : kStreamProgramSongs) titles.push_back(std::string(song.Artist) + " - " + song.Title);
  EXPECT_EQ(stream.Titles, titles) << Log();
}

}  // namespace
}  // namespace skarvel::test

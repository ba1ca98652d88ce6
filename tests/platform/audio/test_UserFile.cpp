// Streams on user file procedures while they play: length and raw tags asked
// from a control thread without the channel's lock, and freeing a stream
// whose reader waits inside the user's read.
#include <cmath>
#include <future>
#include <thread>

#include "AudioTestSupport.h"
#include "FedFile.h"
#include "platform/audio/Channel.h"

namespace skarvel::audio::test {
namespace {

std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A 16-bit stereo WAV of a tone with a bext chunk before its data and a LIST
// INFO chunk after it, as broadcast tools write them.
std::string WavWithInfo(int iFrames) {
  std::string pcm;
  pcm.reserve(static_cast<size_t>(iFrames) * 4);
  for (int i = 0; i < iFrames; ++i) {
    const auto v = static_cast<int16_t>(std::lrint(8000 * std::sin(i * 0.0314)));
    for (int c = 0; c < 2; ++c) pcm += std::string{char(v), char(v >> 8)};
  }
  const std::string fmt = "fmt " + Le32(16) + std::string("\x01\x00\x02\x00", 4) + Le32(44100) + Le32(44100 * 4) +
                          std::string("\x04\x00\x10\x00", 4);
  const std::string bext = "bext" + Le32(12) + "Description!";
  const std::string info = "INFO" + std::string("INAM") + Le32(5) + std::string("Name\0\0", 6) + "IART" + Le32(7) +
                           std::string("Artist\0\0", 8);
  const std::string body = "WAVE" + fmt + bext + "data" + Le32(static_cast<uint32_t>(pcm.size())) + pcm + "LIST" +
                           Le32(static_cast<uint32_t>(info.size())) + info;
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

// Long enough to go on arriving after the opening, which reads some seconds.
std::string TaggedMp3() {
  if (!std::filesystem::exists(FixtureDir() / "usertags.mp3")) {
    EXPECT_TRUE(RunInFixtureDir("sox -n -r 44100 -c 2 -b 16 usertags.wav synth 12 sine 300-2000 vol 0.5 && "
                                "lame --quiet --add-id3v2 --tt 'User Title' --ta 'User Artist' usertags.wav usertags.mp3"));
  }
  return ReadWholeFile(FixtureDir() / "usertags.mp3");
}

// Encoded by another tool, with a title tag, and long enough to go on
// arriving after the opening.
std::string TaggedBy(const char* iTool, const char* iFile, const char* iCommand) {
  if (!HaveTool(iTool) || !HaveTool("lame")) return {};
  TaggedMp3();  // makes usertags.wav
  if (!std::filesystem::exists(FixtureDir() / iFile)) {
    EXPECT_TRUE(RunInFixtureDir(iCommand)) << iCommand;
  }
  return ReadWholeFile(FixtureDir() / iFile);
}

// How the file comes to the stream's procedures.
enum class Arrival {
  Whole,        // all there from the start
  Filling,      // written while it plays: its size is what is there so far
  Downloading,  // arrives while it plays, its whole size stated from the start
};

struct PlayingCase {
  const char* Name;
  const char* Ext;
  std::string (*Make)();
  std::vector<DWORD> Kinds;  // raw tag blocks the file has
  std::string Text;          // found in the first of them
  Arrival How;
  // Largest difference allowed between samples decoded by name and through
  // procedures: 0, unless the decoder's state is not reset exactly by a seek
  // (AAC's noise substitution goes on with its own random sequence).
  float Tolerance = 0;
};

std::string WavFile() { return WavWithInfo(2 * 44100); }
std::string OggFile() {
  return TaggedBy("oggenc", "usertags.ogg",
                  "sox -n -r 44100 -c 2 -b 16 usernoise.wav synth 12 pinknoise vol 0.3 && "
                  "oggenc -Q -q 8 -t 'User Title' -o usertags.ogg usernoise.wav");
}
std::string FlacFile() {
  return TaggedBy("flac", "usertags.flac", "flac -s -f --tag=TITLE='User Title' usertags.wav -o usertags.flac");
}
// AAC in MP4 with its index after the audio, as ffmpeg writes it by default.
std::string M4aFile() {
  return TaggedBy("ffmpeg", "usertags.m4a",
                  "ffmpeg -nostdin -loglevel error -y -i usertags.wav -c:a aac -b:a 128k "
                  "-metadata title='User Title' usertags.m4a");
}
const std::string kUtf16Title("U\0s\0e\0r\0 \0T\0i\0t\0l\0e", 19);

// A file that is not all there opens and plays from what is; its length waits
// for the end (the reader reads to it), and so do tags at the end.
const PlayingCase kPlaying[] = {
    {"WavInfoAndBext", "wav", WavFile, {TAG_RIFF_INFO, TAG_RIFF_BEXT}, "IART=Artist", Arrival::Whole},
    {"Mp3Id3v2AndV1", "mp3", TaggedMp3, {TAG_ID3, TAG_ID3V2}, "User Title", Arrival::Whole},
    {"M4aIndexAtTheEnd", "m4a", M4aFile, {TAG_MP4}, "User Title", Arrival::Whole, 5e-3f},
    {"Mp3StillFilling", "mp3", TaggedMp3, {TAG_ID3V2}, kUtf16Title, Arrival::Filling},
    {"WavStillFilling", "wav", WavFile, {TAG_RIFF_BEXT}, "Description!", Arrival::Filling},
    {"OggStillFilling", "ogg", OggFile, {TAG_OGG}, "User Title", Arrival::Filling},
    {"FlacStillFilling", "flac", FlacFile, {TAG_OGG}, "User Title", Arrival::Filling},
    {"Mp3Downloading", "mp3", TaggedMp3, {TAG_ID3V2, TAG_ID3}, kUtf16Title, Arrival::Downloading},
    {"WavDownloading", "wav", WavFile, {TAG_RIFF_BEXT, TAG_RIFF_INFO}, "Description!", Arrival::Downloading},
    {"OggDownloading", "ogg", OggFile, {TAG_OGG}, "User Title", Arrival::Downloading},
    {"FlacDownloading", "flac", FlacFile, {TAG_OGG}, "User Title", Arrival::Downloading},
};

class UserFilePlayingTest : public ::testing::TestWithParam<PlayingCase> {};

TEST_P(UserFilePlayingTest, LengthAndTagsAreAnsweredWhileTheStreamIsRead) {
  const auto& c = GetParam();
  if (std::string(c.Ext) == "mp3" && !HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
  const std::string data = c.Make();
  if (data.empty()) GTEST_SKIP() << "no encoder for " << c.Ext;
  const auto path = FixtureDir() / (std::string("playing-") + c.Name + "." + c.Ext);
  std::ofstream(path, std::ios::binary) << data;
  HSTREAM ref = StreamCreateFile(path.string(), 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_NE(ref, 0u) << ErrorGetCode();
  const QWORD length = ChannelGetLength(ref, POS_BYTE);
  std::vector<std::string> tags;
  for (DWORD kind : c.Kinds) {
    DWORD len = 0;
    const char* block = ChannelGetTags(ref, kind, &len);
    ASSERT_NE(block, nullptr) << kind;
    tags.emplace_back(block, len);
  }
  ASSERT_NE(tags[0].find(c.Text), std::string::npos) << "the fixture lacks its tags";
  const auto expected = ReadAll(ref);
  StreamFree(ref);

  FedFile file;
  std::unique_ptr<Feeder> feeder;
  if (c.How != Arrival::Whole) {
    if (c.How == Arrival::Downloading) file.StateSize(data.size());
    file.Append(data.substr(0, 8192), false);
    feeder = std::make_unique<Feeder>(file, data.substr(8192), 4096);
  } else {
    file.Append(data, true);
  }
  ReadAheadBytes small(16384);
  HSTREAM h = file.Open();
  ASSERT_NE(h, 0u) << ErrorGetCode();
  const int blockedAtOpen = file.BlockedReads();
  auto channel = detail::Lookup(h);
  ASSERT_TRUE(channel);

  // Another thread reads the stream while this one asks.
  std::promise<void> started;
  std::vector<float> got;
  std::thread player([&] {
    std::vector<float> block(2048 * 2);
    bool first = true;
    for (;;) {
      const DWORD r = ChannelGetData(h, block.data(), static_cast<DWORD>(block.size() * 4));
      if (r == 0xFFFFFFFFu || r == 0) break;
      got.insert(got.end(), block.begin(), block.begin() + r / 4);
      if (std::exchange(first, false)) started.set_value();
    }
    if (first) started.set_value();
  });
  started.get_future().wait();
  // Without the channel's lock, as a control thread asks while another renders.
  EXPECT_EQ(channel->LengthFrames(), static_cast<int64_t>(length / 8));
  for (size_t i = 0; i < c.Kinds.size(); ++i) {
    const std::string* block = channel->Tags(c.Kinds[i]);
    EXPECT_NE(block, nullptr) << c.Kinds[i];
    EXPECT_EQ(block ? *block : std::string(), tags[i]) << c.Kinds[i];
  }
  EXPECT_FALSE(channel->Stalled()) << "a plain read waits for the reader";
  // And through the library's calls.
  EXPECT_EQ(ChannelGetLength(h, POS_BYTE), length);
  DWORD len = 0;
  const char* first = ChannelGetTags(h, c.Kinds[0], &len);
  EXPECT_EQ(first ? std::string(first, len) : std::string(), tags[0]);
  player.join();
  if (c.Tolerance == 0) {
    EXPECT_EQ(got, expected);
  } else {
    ASSERT_EQ(got.size(), expected.size());
    float worst = 0;
    size_t at = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      if (std::fabs(got[i] - expected[i]) > worst) {
        worst = std::fabs(got[i] - expected[i]);
        at = i;
      }
    }
    EXPECT_LE(worst, c.Tolerance) << "at frame " << at / 2;
  }
  if (c.How != Arrival::Whole) {
    EXPECT_GT(file.BlockedReads(), blockedAtOpen) << "it was all there before it played";
  }
  StreamFree(h);
  channel.reset();
  const auto threads = file.Threads();
  EXPECT_EQ(threads.size(), 1u) << "the reader alone";
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Files, UserFilePlayingTest, ::testing::ValuesIn(kPlaying),
                         [](const auto& iInfo) { return std::string(iInfo.param.Name); });

// How the user's read that the reader waits in comes back.
struct ReleaseCase {
  const char* Name;
  void (*Release)(FedFile& iFile, const std::string& iRest);
};

const ReleaseCase kReleases[] = {
    {"SourceClosed", [](FedFile& f, const std::string&) { f.Cut(0); }},
    {"SourceBroken", [](FedFile& f, const std::string&) { f.Cut(0xFFFFFFFFu); }},
    {"LastDataArrives", [](FedFile& f, const std::string& iRest) { f.Append(iRest, true); }},
};

// A user stream of a file of which two thirds are there: its reader has
// decoded them into a ring that takes them all and waits inside the user's
// read for the rest.
class ReaderInARead : public ::testing::Test {
protected:
  void SetUp() override {
    if (!HaveTool("lame")) GTEST_SKIP() << "lame is not installed";
    // An MP3 opens from its head (a WAV's opening looks behind its data).
    data = TaggedMp3();
    file.Append(data.substr(0, data.size() * 2 / 3), false);
    h = file.Open();
    ASSERT_NE(h, 0u) << ErrorGetCode();
    ASSERT_TRUE(file.WaitForBlockedRead());
  }
  // Also after a failed step: the read returns and the reader ends.
  void TearDown() override {
    file.Cut();
    if (h) StreamFree(h);
  }
  std::string Rest() const { return data.substr(data.size() * 2 / 3); }

  ReadAheadBytes whole{1 << 22};
  std::string data;
  FedFile file;
  HSTREAM h = 0;
};

class UserFileFreeTest : public ReaderInARead, public ::testing::WithParamInterface<ReleaseCase> {};

// StreamFree waits for the read under way, returns once it came back, and
// no procedure of the user's is called after that (the close before).
TEST_P(UserFileFreeTest, FreeWhileTheReaderWaitsInTheUsersRead) {
  std::promise<void> freeing;
  ChannelSetSync(h, SYNC_FREE, 0, [](HSYNC, DWORD, DWORD, void* iUser) { static_cast<std::promise<void>*>(iUser)->set_value(); },
                 &freeing);
  std::atomic<bool> returned{false};
  auto freed = std::async(std::launch::async, [&] {
    const bool ok = StreamFree(h);
    file.Freed();
    returned = true;
    return ok;
  });
  freeing.get_future().wait();
  // Freeing has begun; the reader still waits inside the read.
  EXPECT_FALSE(returned.load());
  EXPECT_EQ(file.Closes(), 0);
  GetParam().Release(file, Rest());
  ASSERT_EQ(freed.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "StreamFree hangs";
  EXPECT_TRUE(freed.get());
  EXPECT_EQ(file.Closes(), 1);
  EXPECT_EQ(file.CallsAfterFree(), 0);
  EXPECT_EQ(file.CallsWhileRendering(), 0);
  EXPECT_EQ(ChannelGetLength(h, POS_BYTE), ~QWORD{0});
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(Releases, UserFileFreeTest, ::testing::ValuesIn(kReleases),
                         [](const auto& iInfo) { return std::string(iInfo.param.Name); });

// A renderer's question is passed on, not waited for: the reader waits inside
// the user's read here, so an answer would take as long as the file does.
using UserFileQuestionTest = ReaderInARead;

TEST_F(UserFileQuestionTest, ARendererAsksButDoesNotWait) {
  auto channel = detail::Lookup(h);
  {
    detail::RenderScope rendering;
    EXPECT_EQ(channel->LengthFrames(), -1);
    EXPECT_EQ(ErrorGetCode(), ERROR_NOTAVAIL);
    EXPECT_EQ(channel->Tags(TAG_ID3V2), nullptr);
  }
  file.Append(Rest(), true);
  // The rest arrived: a control thread gets its answers.
  const auto path = FixtureDir() / "question.mp3";
  std::ofstream(path, std::ios::binary) << data;
  HSTREAM ref = StreamCreateFile(path.string(), 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_NE(ref, 0u);
  EXPECT_EQ(channel->LengthFrames() * 8, static_cast<int64_t>(ChannelGetLength(ref, POS_BYTE)));
  const std::string* v2 = channel->Tags(TAG_ID3V2);
  DWORD len = 0;
  const char* refV2 = ChannelGetTags(ref, TAG_ID3V2, &len);
  ASSERT_NE(refV2, nullptr);
  EXPECT_EQ(v2 ? *v2 : std::string(), std::string(refV2, len));
  StreamFree(ref);
  StreamFree(h);
  channel.reset();
  EXPECT_EQ(file.CallsWhileRendering(), 0);
}

// A question asked while the stream is being freed, or after, is answered
// (with a failure) rather than waited for in vain.
TEST(UserFileFreedTest, QuestionsOfAFreedStreamFail) {
  const std::string data = WavWithInfo(4410);
  FedFile file(data);
  HSTREAM h = file.Open();
  ASSERT_NE(h, 0u) << ErrorGetCode();
  auto channel = detail::Lookup(h);
  ASSERT_TRUE(StreamFree(h));
  EXPECT_EQ(channel->LengthFrames(), -1);
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  EXPECT_EQ(channel->Tags(TAG_RIFF_INFO), nullptr);
  EXPECT_FALSE(channel->SetPositionFrames(100));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  file.Freed();
  channel.reset();
  EXPECT_EQ(file.CallsAfterFree(), 0);
  EXPECT_EQ(file.Closes(), 1);
}

}  // namespace
}  // namespace skarvel::audio::test

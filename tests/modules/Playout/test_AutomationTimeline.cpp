// Automation heard: a playback control with its ordinary players plays sine
// items of distinct frequencies through the audio engine on the no-sound
// output, the clock driven by hand; the recording becomes a timeline of tones.
//
// The engine renders in blocks of 10 ms: when the clock reaches a block's end
// the driver renders that block. The next item of automation waits armed in
// its player: the engine starts it on the very frame at which the item on air
// ends or reaches its start-next point. What automation itself starts on a
// marker (a fade-out) is seen while its block renders, so it sounds from the
// next block: the first boundary after the event's frame. What starts on the
// clock itself (a fixed time) starts before the block that ends at that time
// renders, so it sounds from that block's first frame.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>
#include <functional>
#include <fstream>
#include <future>
#include <sstream>

#include "OneResponseServer.h"
#include "PlayoutTestSupport.h"
#include "platform/audio/IcecastServer.h"
#include "platform/audio/SilentServer.h"
#include "Playlist/engine/NetworkStreamInterfaces.h"
#include "Playlist/StreamPlaylistItem.h"
#include "modules/Playout/PlaybackControl.h"
#include "modules/REST/PlaylistRESTPlugin.h"
#include "Instance/services/CommandInterfaces.h"
#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel::test {
namespace {

// The frame at which an item started on an event at iEventFrame sounds.
int64_t StartAfter(int64_t iEventFrame) { return (iEventFrame / kToneBlock + 1) * kToneBlock; }
// The frame at which an item started when the clock reaches a block's end, iClockFrame, sounds.
int64_t StartOnClock(int64_t iClockFrame) { return iClockFrame - kToneBlock; }

class AutomationTimeline : public PlayoutFixture {
protected:
  TPlaybackControlPtr fControl;
  TDateTime fStart = 0;  // the clock at the first recorded frame

  void SetUp() override {
    PlayoutFixture::SetUp();
    StartControl();
  }
  void TearDown() override {
    fControl.reset();
    Settle();
    PlayoutFixture::TearDown();
  }
  void StartControl() {
    AddPlayerNodes(0, 2);
    fControl = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
    // The history stays whole, so that every item's state can be read.
    fControl->SetOptions(fControl->GetOptions() - TPlaybackControlOptions{plcoCleanUpHistory});
    fAir->Take();
    fPFL->Take();
    fStart = Instance().FakeNow();
  }
  // A new item, set up by iSetUp before it joins the playlist.
  std::shared_ptr<TFilePlaylistItem> Item(int iFrequency, double iSeconds, TPlaylistItemType iType = pitMusic,
                                          const std::function<void(TFilePlaylistItem&)>& iSetUp = {}) {
    auto item = SineItem(iFrequency, iSeconds);
    item->SetItemType(iType);
    item->SetDuration(iSeconds);
    if (iSetUp) iSetUp(*item);
    fControl->Add(item);
    return item;
  }
  // The recorded frame of a clock time.
  int64_t FrameAt(TDateTime iTime) { return std::llround((iTime - fStart) * 86400.0 * kPlayoutRate); }
  std::string States() {
    std::string result;
    for (int i = 0; i < fControl->GetCount(); ++i)
      result += std::string(i ? " " : "") + DescribeEnum(TPlaylistItemState{}).Key(fControl->GetMetadata(i)->GetState());
    return result;
  }
  void RunAutomation() {
    Settle();
    fControl->SetAutomation(true);
    fControl->AutomationPlay();
  }
  // The tone sounds at full level from iFrame on, and not in the block before:
  // a start a single sample off the boundary lowers the first block's level.
  static void ExpectOnset(const std::vector<float>& iSamples, int iFrequency, int64_t iFrame) {
    SCOPED_TRACE(std::to_string(iFrequency) + " Hz at " + std::to_string(iFrame));
    EXPECT_GT(ToneAmplitude(iSamples, 2, iFrame, kToneBlock, iFrequency), 0.499);
    if (iFrame >= kToneBlock) {
      EXPECT_LT(ToneAmplitude(iSamples, 2, iFrame - kToneBlock, kToneBlock, iFrequency), 0.01);
    }
  }
};

TEST_F(AutomationTimeline, SixItemsWithSeguesAFadeAndASkippedItem) {
  auto first = Item(300, 1.0);
  first->SetCuePosition(ptStartNext, 0.8);  // segue: the next starts under its end
  auto faded = Item(400, 1.0);
  faded->SetCuePosition(ptFadeOut, 0.6);  // automation fades at the marker and goes on
  faded->SetFadeDuration(0.2);
  Item(500, 1.0)->SetOptions({pioSkipInAutomation});
  auto fourth = Item(600, 1.0);
  fourth->SetCuePosition(ptStartNext, 0.5);
  Item(700, 0.5);
  Item(800, 0.5);
  RunAutomation();
  Play(4000);
  const auto samples = fAir->Take();

  const int64_t second = PlayoutFrames(0.8);  // at the start-next point, to the frame
  const int64_t fadeAt = second + PlayoutFrames(0.6);
  const int64_t third = StartAfter(fadeAt);
  const int64_t fifth = third + PlayoutFrames(0.5);
  const int64_t sixth = fifth + PlayoutFrames(0.5);  // at the end, to the frame
  const auto heard = Timeline(samples, {300, 400, 500, 600, 700, 800});
  ASSERT_EQ(heard.size(), 5u) << ::testing::PrintToString(heard);
  EXPECT_EQ(heard[0], (TToneSegment{300, 0, PlayoutFrames(1.0)}));
  EXPECT_EQ(heard[1].Frequency, 400);
  EXPECT_EQ(heard[1].From, second);
  // The fade ends the item between the marker and the end of the fade.
  EXPECT_GT(heard[1].To, fadeAt);
  EXPECT_LE(heard[1].To, fadeAt + PlayoutFrames(0.2));
  EXPECT_LT(PeakOf(samples, fadeAt + PlayoutFrames(0.2) + kToneBlock, kToneBlock) - 0.5f, 0.01f);
  EXPECT_EQ(heard[2], (TToneSegment{600, third, third + PlayoutFrames(1.0)}));
  EXPECT_EQ(heard[3], (TToneSegment{700, fifth, fifth + PlayoutFrames(0.5)}));
  EXPECT_EQ(heard[4], (TToneSegment{800, sixth, sixth + PlayoutFrames(0.5)}));
  for (auto [frequency, frame] : {std::pair{400, second}, {600, third}, {700, fifth}, {800, sixth}})
    ExpectOnset(samples, frequency, frame);
  EXPECT_EQ(States(), "Played Played Skipped Played Played Played");
  // The faded item is silent after its fade, under the items that follow.
  EXPECT_LT(ToneAmplitude(samples, 2, fadeAt + PlayoutFrames(0.2), kToneBlock, 400), 0.001);
}

// The longest run of frames in [iFrom, iTo) below iLevel in both channels.
int64_t LongestSilence(const std::vector<float>& iSamples, int64_t iFrom, int64_t iTo, float iLevel = 1e-4f) {
  int64_t longest = 0, run = 0;
  for (int64_t f = iFrom; f < iTo; ++f) {
    const bool silent = std::fabs(iSamples[static_cast<size_t>(2 * f)]) < iLevel &&
                        std::fabs(iSamples[static_cast<size_t>(2 * f + 1)]) < iLevel;
    run = silent ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Items without overlap follow each other without the silence it takes the
// control threads to notice an end: each starts on the frame where the one
// before ends, whichever player each plays in, also off the block grid.
TEST_F(AutomationTimeline, BackToBackItemsJoinWithoutAGap) {
  const std::vector<std::pair<int, double>> items = {{300, 0.735}, {400, 0.5}, {500, 0.613}, {600, 0.5}, {700, 0.3}};
  for (const auto& [frequency, seconds] : items) Item(frequency, seconds);
  RunAutomation();
  Play(3500);
  const auto samples = fAir->Take();
  int64_t join = 0;
  std::vector<int> frequencies;
  for (size_t i = 0; i < items.size(); ++i) {
    frequencies.push_back(items[i].first);
    if (i > 0) {
      SCOPED_TRACE(std::to_string(items[i].first) + " Hz after " + std::to_string(items[i - 1].first) + " Hz");
      // A sine starts at zero: a sample or two of silence is the tone's own.
      EXPECT_LE(LongestSilence(samples, join - kToneBlock, join + kToneBlock), 2);
      EXPECT_GT(ToneAmplitude(samples, 2, join, kToneBlock, items[i].first), 0.4);
      EXPECT_LT(ToneAmplitude(samples, 2, join - kToneBlock, kToneBlock, items[i].first), 0.01);
    }
    join += PlayoutFrames(items[i].second);
  }
  EXPECT_LT(PeakOf(samples, join + 2, kToneBlock), 1e-4f);  // and nothing after the last
  // A block that holds a join off the grid reads a little of every tone: runs that long are none.
  auto heard = Timeline(samples, frequencies);
  std::erase_if(heard, [](const TToneSegment& iSegment) { return iSegment.To - iSegment.From <= kToneBlock; });
  ASSERT_EQ(heard.size(), items.size()) << ::testing::PrintToString(heard);
  for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i].Frequency, items[i].first) << i;
  EXPECT_EQ(States(), "Played Played Played Played Played");
}

// An MP3 of a tone at -6 dBFS, encoded by lame from a WAV of iSoxFormat
// with iLameOptions: the encoder's delay and the padding of the last frame
// are in the file, with the LAME header that tells a decoder how much of
// each to drop. Made once per program; returns the WAV and the MP3.
std::pair<std::string, std::string> Mp3SineFile(int iFrequency, double iSeconds, const std::string& iSoxFormat,
                                                 const std::string& iLameOptions, const std::string& iTag) {
  char stem[64], synth[96];
  std::snprintf(stem, sizeof stem, "mp3-%s-%d-%.3f", iTag.c_str(), iFrequency, iSeconds);
  std::snprintf(synth, sizeof synth, "synth %.3f sine %d gain -6.0206", iSeconds, iFrequency);
  const std::string wav = SoxFixture(std::string(stem) + ".wav", synth, iSoxFormat);
  const std::string mp3 = std::string(stem) + ".mp3";
  const auto path = audio::test::FixtureDir() / mp3;
  if (!std::filesystem::exists(path) &&
      !audio::test::RunInFixtureDir("lame --quiet " + iLameOptions + " '" + stem + ".wav' '" + mp3 + "'"))
    throw std::runtime_error("lame could not make " + mp3);
  return {wav, path.string()};
}

struct TMp3Case {
  const char* Name;
  const char* Tag;         // in the fixtures' names
  const char* SoxFormat;   // of the WAV original
  const char* LameOptions;
};

// MP3 files follow each other in automation as WAV files do: each tone
// lasts the length of its original, its encoder delay and padding unheard,
// and no join has a stretch below -40 dB longer than one block.
TEST_F(AutomationTimeline, BackToBackMP3FilesJoinWithoutAGap) {
  const std::vector<TMp3Case> cases = {
      {"constant bit rate", "cbr", "-r 48000 -c 2", "-b 192"},
      {"variable bit rate", "vbr", "-r 48000 -c 2", "-V 2"},
      {"44.1 kHz, resampled to the mixer's rate", "44k", "-r 44100 -c 2", "-b 192"},
      {"an ID3v2 tag before the LAME header", "id3", "-r 48000 -c 2", "-b 192 --id3v2-only --tt Tone"},
      // Frames of 576 samples: the encoder delay reaches into the second one.
      {"22.05 kHz (MPEG-2)", "22k", "-r 22050 -c 2", "-b 96"},
      {"24 kHz mono (MPEG-2)", "24k", "-r 24000 -c 1", "-b 64"},
      {"8 kHz mono (MPEG-2.5)", "8k", "-r 8000 -c 1", "-b 24"},
  };
  // Lengths that fill no whole number of MP3 frames (1,152 or 576 samples each).
  const std::vector<std::pair<int, double>> items = {{300, 0.735}, {500, 0.613}, {700, 0.5}};
  constexpr int64_t kTolerance = 96;  // 2 ms
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fControl.reset();
    Settle();
    StartControl();
    for (const auto& [frequency, seconds] : items) {
      const auto [wav, mp3] = Mp3SineFile(frequency, seconds, c.SoxFormat, c.LameOptions, c.Tag);
      // The decoder gives back the original: as many samples, each in its
      // place (the coding error stays far below the tone's 0.5).
      const auto decoded = DecodeWhole(mp3), original = DecodeWhole(wav);
      ASSERT_EQ(decoded.size(), original.size()) << mp3;
      float error = 0;
      for (size_t i = 0; i < decoded.size(); ++i) error = std::max(error, std::fabs(decoded[i] - original[i]));
      EXPECT_LT(error, 0.05f) << mp3;
      auto item = CreateInstanceObject<TFilePlaylistItem>(Instance());
      item->SetFilename(mp3);
      item->SetTitle(std::to_string(frequency) + " Hz");
      fControl->Add(item);
    }
    RunAutomation();
    Play(2500);
    const auto samples = fAir->Take();

    const int64_t first = FirstSoundingFrame(samples, 0, 2, 0.01f);
    ASSERT_GE(first, 0);
    EXPECT_LE(first, kTolerance);
    int64_t join = 0;
    for (const auto& [frequency, seconds] : items) {
      SCOPED_TRACE(std::to_string(frequency) + " Hz");
      const auto [from, to] = ToneSpan(samples, frequency);
      EXPECT_NEAR(from, join, kTolerance);
      join += PlayoutFrames(seconds);
      EXPECT_NEAR(to, join, kTolerance);
      EXPECT_NEAR(to - from, PlayoutFrames(seconds), kTolerance);
    }
    EXPECT_LE(LongestSilence(samples, first, join - kTolerance, 0.01f), kToneBlock);
    EXPECT_LT(PeakOf(samples, join + kTolerance, kToneBlock), 0.01f);  // nothing after the last
    EXPECT_EQ(States(), "Played Played Played");
  }
}

// Without a sound card the programme plays on the no-audio output, which
// the clock consumes step by step; the streaming encoder's mixers hang on it
// as this output does, and hear what it records. Items that a control
// thread starts and stops (streams of a given length, after files) start and
// end there within 10 ms of their places, as files do, whatever the phase of
// their ends to the output's steps.
class NoAudioTimeline : public AutomationTimeline {
protected:
  void Configure() override { WriteConfig("bass", "[NoAudio]\nClockSource=GetTickCount64\n"); }
  uint32_t AirPulledBy() override { return NoAudioMixerHandle(); }
};

TEST_F(NoAudioTimeline, StreamItemsStartAndEndWithinTenMilliseconds) {
  struct TPart {
    int Frequency;
    double Seconds;
    bool Stream;
  };
  // Lengths off every step's grid.
  const std::vector<TPart> parts = {{300, 0.735, false}, {500, 1.013, true}, {700, 0.613, false},
                                    {900, 0.547, true},  {400, 0.5, false}};
  for (const TPart& part : parts) {
    if (!part.Stream) {
      Item(part.Frequency, part.Seconds);
      continue;
    }
    auto stream = CreateInstanceObject<TStreamPlaylistItem>(Instance());
    stream->SetURL("sine:" + std::to_string(part.Frequency) + ",-6");
    stream->SetTitle(std::to_string(part.Frequency) + " Hz stream");
    stream->SetItemType(pitMusic);
    stream->SetDuration(part.Seconds);
    fControl->Add(stream);
  }
  Settle();
  fAir->Take();
  RunAutomation();
  Play(4500);
  const auto samples = fAir->Take();
  constexpr int64_t kTenMilliseconds = 480;
  // Each starts where the one before ended and lasts its length.
  int64_t end = 0;
  for (const TPart& part : parts) {
    SCOPED_TRACE(std::to_string(part.Frequency) + " Hz");
    const auto [from, to] = ToneSpan(samples, part.Frequency);
    ASSERT_GE(from, 0);
    EXPECT_NEAR(from, end, kTenMilliseconds);
    EXPECT_NEAR(to - from, PlayoutFrames(part.Seconds), kTenMilliseconds);
    end = to;
  }
  EXPECT_EQ(States(), "Played Played Played Played Played");
}

// A break after the item on air takes back the start armed for the next.
TEST_F(AutomationTimeline, ABreakKeepsTheArmedNextItemSilent) {
  Item(300, 0.5);
  Item(400, 0.5);
  RunAutomation();
  Play(200);
  fControl->AutomationBreak();
  Play(1000);
  const auto heard = Timeline(fAir->Take(), {300, 400});
  EXPECT_EQ(heard, (std::vector<TToneSegment>{{300, 0, PlayoutFrames(0.5)}}));
  EXPECT_EQ(States(), "Played Normal");
}

// A file whose automatic fade ends with the file ends as any other: no
// error of a file cut short, and silence after the fade. Its end falls
// inside a block, so that the fade's end and the file's come together.
TEST_F(AutomationTimeline, AnItemThatEndsWithItsAutomaticFadeEndsWithoutAnError) {
  Item(300, 1.005, pitMusic, [](TFilePlaylistItem& iItem) {
    iItem.SetCuePosition(ptFadeOut, 0.8);
    iItem.SetFadeDuration(0.5);
  });
  RunAutomation();
  Play(2000);
  const auto samples = fAir->Take();
  EXPECT_LT(ToneAmplitude(samples, 2, PlayoutFrames(1.01), kToneBlock, 300), 0.001);
  EXPECT_EQ(States(), "Played");
  for (const auto& line : LogLines(lcError)) EXPECT_FALSE(line.starts_with("Error playing")) << line;
}

// A stream of a given length that fades out stays silent after its fade,
// under the item that follows it, until its player lets it go.
TEST_F(AutomationTimeline, AFadedStreamItemStaysSilentAfterItsFade) {
  auto stream = CreateInstanceObject<TStreamPlaylistItem>(Instance());
  stream->SetURL("sine:500,-6");
  stream->SetTitle("stream");
  stream->SetItemType(pitMusic);
  stream->SetDuration(1.0);
  stream->SetCuePosition(ptFadeOut, 0.4);
  stream->SetFadeDuration(0.2);
  fControl->Add(stream);
  Item(300, 1.0);  // starts as the fade begins: a segue
  RunAutomation();
  Play(2500);
  const auto samples = fAir->Take();
  EXPECT_GT(ToneAmplitude(samples, 2, PlayoutFrames(0.2), kToneBlock, 500), 0.4);
  const int64_t frames = static_cast<int64_t>(samples.size()) / 2;
  // From the last block of the fade on, which the fade's curve already
  // holds far below hearing: a volume restored at the fade's end is heard in
  // the very next block, before the player lets the stream go.
  for (int64_t from = PlayoutFrames(0.6) - kToneBlock; from + kToneBlock <= frames; from += kToneBlock)
    ASSERT_LT(ToneAmplitude(samples, 2, from, kToneBlock, 500), 0.001) << "500 Hz back at frame " << from;
  const auto heard = Timeline(samples, {300});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(States(), "Played Played");
}

// A server that takes the connection and then says nothing more: a stream
// item on it must not hold the programme up. While the stream is being
// opened, the playlist answers its readers at once (the open waits for the
// network on its own, under no lock of the playlist's, up to its connection
// time-out of seconds), and on air the item after it follows the one before.
TEST_F(AutomationTimeline, AStalledStreamCostsNoDeadAir) {
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server, 8), 0);
  socklen_t length = sizeof address;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);

  // A reader of the playlist, as the REST server is: once the stream's
  // server has the connection, the open waits for an answer that never
  // comes, and the reader reads meanwhile. (The poll's bound is for a broken
  // test, not a pace.)
  int silent = -1;
  std::chrono::steady_clock::duration waited{};
  int count = -1;
  std::thread reader([&] {
    pollfd pending{server, POLLIN, 0};
    if (::poll(&pending, 1, 10000) != 1) return;
    silent = ::accept(server, nullptr, nullptr);
    const auto asked = std::chrono::steady_clock::now();
    {
      TReadScope read(*fControl);
      count = fControl->GetCount();
    }
    waited = std::chrono::steady_clock::now() - asked;
  });
  Item(300, 1.0);
  auto stream = CreateInstanceObject<TStreamPlaylistItem>(Instance());
  stream->SetURL("http://127.0.0.1:" + std::to_string(port) + "/live");
  stream->SetTitle("stalled");
  stream->SetItemType(pitMusic);
  stream->SetDuration(2.0);
  fControl->Add(stream);
  Item(700, 1.0);
  reader.join();
  ASSERT_GE(silent, 0) << "the stream was never opened";
  EXPECT_GE(count, 2);
  EXPECT_LT(waited, std::chrono::milliseconds(1000))
      << "a read of the playlist waited " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
      << " ms for the stream's open";
  RunAutomation();
  Play(4000);
  ::close(silent);
  ::close(server);  // what still waits for the server gives up
  const auto samples = fAir->Take();
  const auto heard = Timeline(samples, {300, 700});
  ASSERT_EQ(heard.size(), 2u) << ::testing::PrintToString(heard);
  EXPECT_EQ(heard[0].Frequency, 300);
  EXPECT_EQ(heard[1].Frequency, 700);
  EXPECT_LE(heard[1].From - heard[0].To, kToneBlock) << "silence between the items";
}

// Streams on a server that takes the connection and says nothing. A file
// on a web server is fetched by the HTTP client, whose read time-out is on
// real time: a short one keeps the test short.
class StalledStreamTimeline : public AutomationTimeline {
protected:
  void Configure() override {
    AutomationTimeline::Configure();
    WriteConfig("Skarvel", "[Options]\nHTTPTimeout=1000\n");
  }
  // Lines of the log at warning level or above that name the item's title and skip it.
  std::vector<std::string> SkipLines(const std::string& iTitle) {
    std::vector<std::string> said;
    for (TLogCategory category : {lcWarning, lcError})
      for (const std::string& line : LogLines(category))
        if (line.find("Skipping") != std::string::npos && line.find(iTitle) != std::string::npos) said.push_back(line);
    return said;
  }
  // What a stream gathers before it plays, by the engine's settings.
  double PrebufferSeconds() {
    return static_cast<double>(Instance().RequireService<INetworkStreamTiming>()->GetPrebufferMilliseconds()) / 1000.0;
  }
  std::shared_ptr<TStreamPlaylistItem> StreamItem(const std::string& iURL) {
    auto stream = CreateInstanceObject<TStreamPlaylistItem>(Instance());
    stream->SetURL(iURL);
    stream->SetTitle("stalled");
    stream->SetItemType(pitMusic);
    stream->SetDuration(10.0);
    return stream;
  }
};

// A list that holds such a stream, loaded as a whole: the load never waits
// on the server, and at the stream's turn automation passes over it with no
// more silence than a missing file costs, and says so in the log. In an M3U
// the stream is a line of its own (a file item on a URL), in a list file a
// stream item.
TEST_F(StalledStreamTimeline, AStalledStreamInALoadedListIsSkippedAtItsTurn) {
  for (const std::string kind : {"m3u", "skp"}) {
    SCOPED_TRACE(kind);
    fControl.reset();
    Settle();
    StartControl();
    TSilentServer server(std::chrono::seconds(20));
    const std::string url = server.Url("/live");
    const std::string list = (fRoot / ("stalled." + kind)).string();
    if (kind == "m3u") {
      std::ofstream(list) << SineFile(300, 1.0) << "\n" << url << "\n" << SineFile(700, 1.0) << "\n";
    } else {
      IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
      items->Add(SineItem(300, 1.0));
      items->Add(StreamItem(url));
      items->Add(SineItem(700, 1.0));
      items->SaveToFile(list);
    }
    // The list read as the playlist reads it, away from the players, which
    // open ahead: whatever reaches the server meanwhile is the load's own
    // doing. It runs beside the test, so that a load that waits fails the
    // test instead of hanging it.
    auto loading = std::async(std::launch::async, [&] {
      IPlaylistPtr read = Instance().GetFactory().CreatePlaylist();
      read->LoadFromFileEx(list, nullptr, nullptr);
      return read->GetCount();
    });
    const bool loaded = loading.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    EXPECT_TRUE(loaded) << "the load waits for the stream's server";
    EXPECT_EQ(server.Connections(), 0) << "the load went to the stream's server";
    if (!loaded) server.LetGo();
    EXPECT_EQ(loading.get(), 3);
    fControl->ContentLoadFile(list);
    ASSERT_EQ(fControl->GetCount(), 3);
    const std::string title = fControl->GetItem(1)->GetTitle();
    fAir->Take();
    RunAutomation();
    Play(3000);
    const auto samples = fAir->Take();
    server.LetGo();  // what still waits for the server gives up
    Settle();
    EXPECT_FALSE(server.HeldTooLong());
    const auto heard = Timeline(samples, {300, 700});
    ASSERT_EQ(heard.size(), 2u) << ::testing::PrintToString(heard);
    EXPECT_EQ(heard[0], (TToneSegment{300, 0, PlayoutFrames(1.0)}));
    EXPECT_EQ(heard[1].Frequency, 700);
    EXPECT_LT(heard[1].From - heard[0].To, PlayoutFrames(0.2)) << "silence at the stream's turn";
    EXPECT_EQ(heard[1].To - heard[1].From, PlayoutFrames(1.0));
    EXPECT_EQ(States(), "Played Skipped Played");
    EXPECT_EQ(SkipLines(title).size(), 1u) << ::testing::PrintToString(LogLines(lcWarning));
  }
}

// Automation that starts on such a stream waits for it, as for any first
// item, but no longer than a stream gathers before it plays (the share of the
// network buffer that it fills first), not for its whole connection time-out;
// then the item after it plays. The skip is logged once, with the address
// but not its password. (Automation is on before the items come, so that no
// player of assist mode loads the stream first.)
TEST_F(StalledStreamTimeline, AutomationStartingOnAStalledStreamWaitsOnlyItsPrebufferTime) {
  TSilentServer server(std::chrono::seconds(20));
  const double prebuffer = PrebufferSeconds();
  const audio::DWORD timeout = audio::GetConfig(audio::CONFIG_NET_TIMEOUT);
  ASSERT_LT(prebuffer + 0.5, timeout / 1000.0) << "the settings leave nothing to tell apart";
  const std::string url = "http://dj:hush@" + server.Url("/live").substr(7);
  RunAutomation();
  fControl->Add(StreamItem(url));
  Item(700, 1.0);
  Settle();
  fAir->Take();
  Play(static_cast<int64_t>(timeout) + 1500);
  const auto samples = fAir->Take();
  server.LetGo();
  Settle();
  EXPECT_FALSE(server.HeldTooLong());
  const auto heard = Timeline(samples, {700});
  ASSERT_EQ(heard.size(), 1u) << ::testing::PrintToString(heard);
  // The wait ends on the clock's tick of the prebuffer time, and what starts
  // then sounds from the block that ends there, or a block or two later.
  EXPECT_GE(heard[0].From, StartOnClock(PlayoutFrames(prebuffer)));
  EXPECT_LT(heard[0].From, PlayoutFrames(prebuffer + 0.2))
      << "dead air of " << static_cast<double>(heard[0].From) / kPlayoutRate << " s";
  EXPECT_EQ(States(), "Skipped Played");
  const auto said = SkipLines("stalled");
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(LogLines(lcWarning));
  EXPECT_NE(said[0].find("http://dj:***@127.0.0.1:"), std::string::npos) << said[0];
  for (TLogCategory category : {lcInfo, lcWarning, lcError})
    for (const std::string& line : LogLines(category)) EXPECT_EQ(line.find("hush"), std::string::npos) << line;
}

// A server that answers late, but within that time, keeps its stream: it
// sounds from the answer on, for its duration, and the next item follows.
TEST_F(StalledStreamTimeline, AStreamAnsweringWithinItsPrebufferTimeIsKept) {
  std::ifstream wav(SineFile(500, 2.0), std::ios::binary);
  std::stringstream body;
  body << wav.rdbuf();
  TOneResponseServer server("HTTP/1.0 200 OK\r\nContent-Type: audio/wav\r\n\r\n" + body.str());
  server.Hold();
  // Half the time, on a block's end.
  const int64_t answerMs = static_cast<int64_t>(PrebufferSeconds() * 500) / 10 * 10;
  RunAutomation();
  auto stream = StreamItem(server.Host() + "/live");
  stream->SetDuration(1.0);
  fControl->Add(stream);
  Item(700, 1.0);
  Settle();
  fAir->Take();
  Play(answerMs);
  ASSERT_EQ(States(), "Normal Normal");
  server.Release();
  // The answer travels on real time, and the clock holds still meanwhile.
  // (The bound is for a broken test, not a pace.)
  const bool started = audio::test::WaitFor(
      [&] {
        Settle();
        return fControl->GetMetadata(0)->GetState() != pisNormal;
      },
      std::chrono::seconds(15));
  ASSERT_TRUE(started) << States();
  Play(2500);
  const auto samples = fAir->Take();
  const auto heard = Timeline(samples, {500, 700});
  ASSERT_EQ(heard.size(), 2u) << ::testing::PrintToString(heard);
  EXPECT_EQ(heard[0].Frequency, 500);
  EXPECT_GE(heard[0].From, PlayoutFrames(answerMs / 1000.0) - kToneBlock);
  EXPECT_LE(heard[0].From, PlayoutFrames(answerMs / 1000.0) + 2 * kToneBlock);
  EXPECT_NEAR(static_cast<double>(heard[0].To - heard[0].From), static_cast<double>(PlayoutFrames(1.0)),
              2.0 * kToneBlock);
  EXPECT_EQ(heard[1].Frequency, 700);
  EXPECT_LE(heard[1].From - heard[0].To, kToneBlock) << "silence after the stream";
  EXPECT_EQ(States(), "Played Played");
  EXPECT_EQ(SkipLines("stalled"), std::vector<std::string>{});
}

TEST_F(AutomationTimeline, AssistModeWaitsAtEachItemForAStart) {
  Item(300, 0.5);
  Item(400, 0.5);
  Play(1000);
  // Loaded, not started.
  EXPECT_LT(PeakOf(fAir->Take(), 0, PlayoutFrames(1.0)), 1e-4f);
  auto player = fControl->GetPlayer(0);
  ASSERT_EQ(player->GetState(), psLoaded);
  player->Start();
  Play(1000);
  auto heard = Timeline(fAir->Take(), {300, 400});
  EXPECT_EQ(heard, (std::vector<TToneSegment>{{300, 0, PlayoutFrames(0.5)}}));
  EXPECT_EQ(fControl->GetMetadata(1)->GetState(), pisNormal);
  // The next item waits loaded in the other player until the presenter starts it.
  auto next = fControl->GetPlayer(1);
  ASSERT_EQ(next->GetState(), psLoaded);
  next->Start();
  Play(1000);
  heard = Timeline(fAir->Take(), {300, 400});
  EXPECT_EQ(heard, (std::vector<TToneSegment>{{400, 0, PlayoutFrames(0.5)}}));
}

TEST_F(AutomationTimeline, PFLPlaysOnItsOwnOutputNeverOnAir) {
  Item(300, 0.5);
  Play(100);
  auto player = fControl->GetPlayer(0);
  ASSERT_EQ(player->GetState(), psLoaded);
  player->SetPFL(true);
  Play(500);
  EXPECT_LT(PeakOf(fAir->Take(), 0, PlayoutFrames(0.5)), 1e-4f);
  const auto pfl = Timeline(fPFL->Take(), {300});
  ASSERT_EQ(pfl.size(), 1u);
  EXPECT_EQ(pfl[0].Frequency, 300);
}

TEST_F(AutomationTimeline, TransportFromAnotherThreadKeepsEveryItemOnceAndInOrder) {
  std::vector<int> frequencies;
  for (int f = 300; f <= 1400; f += 100) {
    frequencies.push_back(f);
    Item(f, 0.3);
  }
  RunAutomation();
  std::atomic<bool> done{false};
  std::thread remote([&] {
    for (int n = 0; !done; ++n) {
      switch (n % 6) {
        case 0: fControl->AutomationNext(); break;
        case 1: fControl->AutomationStop(); break;
        case 2: fControl->AutomationPlay(); break;
        case 3: fControl->AutomationBreak(); break;
        case 4: fControl->AutomationPlay(); break;
        default: {
          // Skip: jump softly past the next waiting item, if any.
          const int next = fControl->GetNextIndex();
          if (next + 1 < fControl->GetCount()) fControl->AutomationJumpSoft(fControl->GetItem(next + 1));
          break;
        }
      }
      std::this_thread::yield();
    }
  });
  for (int step = 0; step < 300; ++step) Play(10);
  done = true;
  remote.join();
  fControl->AutomationPlay();
  Play(5000);
  const auto heard = Timeline(fAir->Take(), frequencies);
  // No item twice, and the items in list order.
  std::map<int, int> segments;
  for (const auto& segment : heard) ++segments[segment.Frequency];
  for (const auto& [frequency, count] : segments) EXPECT_EQ(count, 1) << frequency << " Hz";
  for (size_t i = 1; i < heard.size(); ++i) EXPECT_LT(heard[i - 1].Frequency, heard[i].Frequency) << i;
  // Nothing lost: every item was played or passed over, and exactly the started ones were heard.
  for (int i = 0; i < fControl->GetCount(); ++i) {
    const TPlaylistItemState state = fControl->GetMetadata(i)->GetState();
    EXPECT_TRUE(state == pisPlayed || state == pisSkipped) << i;
    const bool started = fControl->GetMetadata(i)->GetStatusFlags().Contains(pisfWasStarted);
    EXPECT_EQ(segments.count(frequencies[static_cast<size_t>(i)]) > 0, started) << i;
  }
}

// ---------------------------------------------------------------- markers, to the frame

// Frames at the playout rate as a position of the item's time line.
double FramePosition(int64_t iFrame) { return static_cast<double>(iFrame) / kPlayoutRate; }

// What one marker does, heard in the recording: every marker sits off the
// block grid (96 frames past a block's start, on a whole millisecond as
// items keep their positions), so that whatever a control thread does on
// its behalf comes a block or more late and shows.
struct TMarkerCase {
  const char* Name;
  bool Automation;  // else the first item is started by hand, its player looping
  std::function<void(TFilePlaylistItem& oFirst, TFilePlaylistItem& oSecond)> SetUp;
  double FirstSeconds = 1.0;
  int64_t PlayMs = 1500;
  struct TLevel {
    int Frequency;
    int64_t From;  // a block of the recording from this frame
    double Amplitude;
    double Tolerance;
  };
  std::vector<TLevel> Levels;
  int64_t SecondFrom = -1;  // the frame at which the second item sets in; -1: it is not heard
  // The recording from RepeatOf is heard again from RepeatAt, sample by sample, for RepeatFrames.
  int64_t RepeatAt = 0, RepeatOf = 0, RepeatFrames = 0;
};

TEST_F(AutomationTimeline, MarkersActToTheFrame) {
  constexpr int kFirst = 1000, kSecond = 1500;  // whole cycles in a block: the two never blur each other
  constexpr int64_t kFade = 9600;               // 0.2 s
  // Mean gain of a linear fade from iAt over kFade frames, in the block from iFrom.
  auto faded = [](int64_t iAt, int64_t iFrom) {
    double sum = 0;
    for (int64_t f = iFrom; f < iFrom + kToneBlock; ++f)
      sum += std::clamp(1.0 - static_cast<double>(f - iAt) / kFade, 0.0, 1.0);
    return 0.5 * sum / kToneBlock;
  };
  constexpr int64_t fadeAt = 19296, cueOut = 28896, startNext = 33696, loopIn = 9696, loopOut = 33696;
  // 0.902 s: the end, and the preroll's start 0.1 s before it, are off the grid.
  constexpr int64_t shortEnd = 43296, preroll = 4800;
  const std::vector<TMarkerCase> cases = {
      {"a fade-out marker starts the fade and the next item there", true,
       [](TFilePlaylistItem& iFirst, TFilePlaylistItem&) {
         iFirst.SetCuePosition(ptFadeOut, FramePosition(fadeAt));
         iFirst.SetFadeDuration(FramePosition(kFade));
       },
       1.0, 1500,
       {{kFirst, fadeAt - kToneBlock, 0.5, 0.002},
        {kFirst, fadeAt, faded(fadeAt, fadeAt), 0.003},
        {kFirst, fadeAt + kFade / 2 - kToneBlock / 2, faded(fadeAt, fadeAt + kFade / 2 - kToneBlock / 2), 0.003},
        {kFirst, fadeAt + kFade, 0, 0.002}},
       fadeAt},
      {"a fade-out marker before the start-next point: the next item waits for that point", true,
       [](TFilePlaylistItem& iFirst, TFilePlaylistItem&) {
         iFirst.SetCuePosition(ptFadeOut, FramePosition(fadeAt));
         iFirst.SetFadeDuration(FramePosition(kFade));
         iFirst.SetCuePosition(ptStartNext, FramePosition(fadeAt + kFade / 2));
       },
       1.0, 1500,
       {{kFirst, fadeAt - kToneBlock, 0.5, 0.002}, {kFirst, fadeAt, faded(fadeAt, fadeAt), 0.003}},
       fadeAt + kFade / 2},
      {"a cue-out cuts there and the next item follows on that frame", true,
       [](TFilePlaylistItem& iFirst, TFilePlaylistItem&) { iFirst.SetCuePosition(ptCueOut, FramePosition(cueOut)); },
       1.0, 1500, {{kFirst, cueOut - kToneBlock, 0.5, 0.002}, {kFirst, cueOut, 0, 0.002}}, cueOut},
      {"a start-next marker starts the next item under the end", true,
       [](TFilePlaylistItem& iFirst, TFilePlaylistItem&) {
         iFirst.SetCuePosition(ptStartNext, FramePosition(startNext));
       },
       1.0, 1500, {{kFirst, PlayoutFrames(1.0) - kToneBlock, 0.5, 0.002}, {kFirst, PlayoutFrames(1.0), 0, 0.002}},
       startNext},
      {"the next item's preroll starts it that long before the end", true,
       [](TFilePlaylistItem&, TFilePlaylistItem& iSecond) { iSecond.SetCuePosition(ptPreroll, FramePosition(preroll)); },
       FramePosition(shortEnd), 1500, {{kFirst, shortEnd - kToneBlock, 0.5, 0.002}, {kFirst, shortEnd, 0, 0.002}},
       shortEnd - preroll},
      {"a loop from the loop-out back to the loop-in", false,
       [](TFilePlaylistItem& iFirst, TFilePlaylistItem&) {
         iFirst.SetCuePosition(ptLoopIn, FramePosition(loopIn));
         iFirst.SetCuePosition(ptLoopOut, FramePosition(loopOut));
       },
       1.0, 1500, {}, -1, loopOut, loopIn, PlayoutFrames(1.5) - loopOut},
      {"a loop from the cue-out back to the loop-in", false,
       [](TFilePlaylistItem& iFirst, TFilePlaylistItem&) {
         iFirst.SetCuePosition(ptLoopIn, FramePosition(loopIn));
         iFirst.SetCuePosition(ptCueOut, FramePosition(cueOut));
       },
       1.0, 1500, {}, -1, cueOut, loopIn, PlayoutFrames(1.5) - cueOut},
      {"a loop from the end of the file back to the loop-in", false,
       [](TFilePlaylistItem& iFirst, TFilePlaylistItem&) { iFirst.SetCuePosition(ptLoopIn, FramePosition(loopIn)); },
       1.0, 1800, {}, -1, PlayoutFrames(1.0), loopIn, PlayoutFrames(1.8) - PlayoutFrames(1.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fControl.reset();
    Settle();
    StartControl();
    auto first = Item(kFirst, c.FirstSeconds);
    auto second = Item(kSecond, 1.0);
    c.SetUp(*first, *second);
    if (c.Automation) {
      RunAutomation();
    } else {
      Play(100);
      auto player = fControl->GetPlayer(0);
      ASSERT_EQ(player->GetState(), psLoaded);
      player->SetOptions(player->GetOptions() | TPlayerControlOptions{poLoopAudio});
      fAir->Take();
      player->Start();
    }
    Play(c.PlayMs);
    const auto samples = fAir->Take();
    for (const auto& level : c.Levels)
      EXPECT_NEAR(ToneAmplitude(samples, 2, level.From, kToneBlock, level.Frequency), level.Amplitude, level.Tolerance)
          << level.Frequency << " Hz from frame " << level.From;
    if (c.SecondFrom >= 0) {
      EXPECT_NEAR(ToneAmplitude(samples, 2, c.SecondFrom, kToneBlock, kSecond), 0.5, 0.002);
      EXPECT_LT(ToneAmplitude(samples, 2, c.SecondFrom - kToneBlock, kToneBlock, kSecond), 0.002);
    } else {
      EXPECT_EQ(Timeline(samples, {kSecond}), std::vector<TToneSegment>{});
    }
    for (int64_t f = 0; f < c.RepeatFrames; ++f) {
      const auto at = static_cast<size_t>(2 * (c.RepeatAt + f)), of = static_cast<size_t>(2 * (c.RepeatOf + f));
      ASSERT_LT(at + 1, samples.size());
      ASSERT_NEAR(samples[at], samples[of], 1e-5f) << "frame " << c.RepeatAt + f << " repeats " << c.RepeatOf + f;
    }
  }
}

// ---------------------------------------------------------------- fixed times

class FixedTimeTimeline : public AutomationTimeline {
protected:
  // The next item is fixed to iSeconds after the start, hard or soft.
  std::shared_ptr<TFilePlaylistItem> FixedItem(int iFrequency, double iSeconds, TTiming iTiming) {
    auto item = Item(iFrequency, 1.0);
    item->SetTiming(iTiming);
    const TDateTime at = fStart + iSeconds / 86400.0;
    item->SetFixTime(at - std::floor(at));
    return item;
  }
};

TEST_F(FixedTimeTimeline, AHardTimeInterruptsThePlayingItemExactly) {
  Item(300, 10.0, pitMusic, [](TFilePlaylistItem& iItem) { iItem.SetFadeDuration(0.5); });
  FixedItem(400, 2.5, timHard);
  RunAutomation();
  Play(4000);
  const auto samples = fAir->Take();
  EXPECT_EQ(FrameAt(fControl->GetMetadata(1)->GetStartTime(sttStarted)), PlayoutFrames(2.5));  // on the clock
  const int64_t start = StartOnClock(PlayoutFrames(2.5));
  const auto heard = Timeline(samples, {300, 400});
  ASSERT_EQ(heard.size(), 2u) << ::testing::PrintToString(heard);
  EXPECT_EQ(heard[1], (TToneSegment{400, start, start + PlayoutFrames(1.0)}));  // start error: 0 samples
  ExpectOnset(samples, 400, start);
  // The interrupted item fades out from there, in its fade time.
  EXPECT_GT(heard[0].To, start);
  EXPECT_LE(heard[0].To, start + PlayoutFrames(0.5));
}

TEST_F(FixedTimeTimeline, ASoftTimeWaitsForTheEndOfTheItem) {
  Item(300, 2.0);
  FixedItem(400, 1.0, timSoft);
  RunAutomation();
  Play(4000);
  const auto samples = fAir->Take();
  const auto heard = Timeline(samples, {300, 400});
  // Not at its time (1 s) but when the item before it ends: on the frame
  // after its last.
  const int64_t second = PlayoutFrames(2.0);
  ASSERT_EQ(heard.size(), 2u) << ::testing::PrintToString(heard);
  EXPECT_EQ(heard[0], (TToneSegment{300, 0, second}));
  EXPECT_EQ(heard[1].To, second + PlayoutFrames(1.0));
  // Its first block is the file's first block, sample for sample (the item
  // before ramps down in its own last block).
  float worst = 0;
  for (int64_t f = 0; f < kToneBlock; ++f)
    worst = std::max(worst, std::fabs(samples[static_cast<size_t>((second + f) * 2)] -
                                      0.5f * static_cast<float>(std::sin(2 * M_PI * 400 * f / kPlayoutRate))));
  EXPECT_LT(worst, 1e-4f);
}

TEST_F(FixedTimeTimeline, AnUnreachableTimeWaitsOnSilenceAndStartsExactly) {
  Item(300, 1.0);
  FixedItem(400, 3.0, timHard);
  RunAutomation();
  Play(5000);
  const auto samples = fAir->Take();
  const auto heard = Timeline(samples, {300, 400});
  const int64_t start = StartOnClock(PlayoutFrames(3.0));
  EXPECT_EQ(heard, (std::vector<TToneSegment>{{300, 0, PlayoutFrames(1.0)}, {400, start, start + PlayoutFrames(1.0)}}));
  ExpectOnset(samples, 400, start);
  EXPECT_LT(PeakOf(samples, PlayoutFrames(1.0), start - PlayoutFrames(1.0)), 1e-4f);  // silence while waiting
  EXPECT_EQ(States(), "Played Played Played");  // the item, the silence it waited on, the fixed item
}

TEST_F(FixedTimeTimeline, APastTimeStartsAtOnce) {
  FixedItem(400, -30, timHard);
  RunAutomation();
  Play(2000);
  const auto heard = Timeline(fAir->Take(), {400});
  EXPECT_EQ(heard, (std::vector<TToneSegment>{{400, 0, PlayoutFrames(1.0)}}));
}

// ---------------------------------------------------------------- which player plays

// A sine file item whose audio cannot be opened by other threads than the
// test's own until the test opens its gate: assist's asynchronous loads
// (and the prebuffering) stay under way for as long as the test wants.
class TGatedSineItem : public TFilePlaylistItem {
  SKARVEL_CLASS(TGatedSineItem, TFilePlaylistItem)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("GatedSine").Description("Gated sine"); }
  using TFilePlaylistItem::TFilePlaylistItem;
  std::shared_ptr<TEvent> Gate;  // manual reset: open once set
  std::thread::id Opener;        // opens without waiting
  IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) override {
    if (Gate && std::this_thread::get_id() != Opener) Gate->WaitFor(INFINITE_WAIT);
    return TFilePlaylistItem::BuildSource(iPurpose);
  }
};

// Player A (Player0_0) plays on TEST:AIR, player B (Player0_1) on an output
// of its own, TEST:B: each recording tells what went on air through which player.
class AutomationPlayers : public AutomationTimeline {
protected:
  std::unique_ptr<TRecordedOutput> fB;

  void SetUp() override {
    PlayoutFixture::SetUp();
    fB = std::make_unique<TRecordedOutput>(Instance(), "TEST:B");
    AddPlayerNodes(0, 2);
    Instance().GetPlaybackRouting()->SetSingleAssignment("Player0_1", "TEST:B");
    Settle();
    StartControl();
    fB->Take();
  }
  void TearDown() override {
    AutomationTimeline::TearDown();
    fB.reset();
  }
  void SinglePlayer(bool iOn) {
    TPlaybackControlOptions options = fControl->GetOptions();
    if (iOn) options.Include(plcoAutomationSinglePlayer);
    else options.Exclude(plcoAutomationSinglePlayer);
    fControl->SetOptions(options);
  }
  // The tones heard on an output, in order.
  static std::vector<int> Tones(const std::vector<float>& iSamples, const std::vector<int>& iFrequencies) {
    std::vector<int> tones;
    for (const auto& segment : Timeline(iSamples, iFrequencies)) tones.push_back(segment.Frequency);
    return tones;
  }
};

// The playout starts with assist's loads still under way in both players
// when its start-up switches automation on and plays: automation on one
// player (the default) plays every item through that player. The item that
// assist was opening in the other player is not played there.
TEST_F(AutomationPlayers, LoadsUnderWayWhenAutomationStartsStayOutOfTheOtherPlayer) {
  auto gate = std::make_shared<TEvent>(true);
  // Opened however the test ends: the threads waiting at it end with the control.
  struct TOpenAtEnd {
    std::shared_ptr<TEvent> Gate;
    ~TOpenAtEnd() { Gate->SetEvent(); }
  } openAtEnd{gate};
  const std::vector<int> frequencies = {300, 400, 500};
  for (int frequency : frequencies) {
    auto item = CreateInstanceObject<TGatedSineItem>(Instance());
    item->SetFilename(SineFile(frequency, 0.5));
    item->SetTitle(std::to_string(frequency) + " Hz");
    item->SetDuration(0.5);
    item->Gate = gate;
    item->Opener = std::this_thread::get_id();
    fControl->Add(item);
  }
  Settle();
  ASSERT_EQ(fControl->GetPlayer(0)->GetState(), psLoading);
  ASSERT_EQ(fControl->GetPlayer(1)->GetState(), psLoading);
  ASSERT_TRUE(fControl->GetOptions().Contains(plcoAutomationSinglePlayer));
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  gate->SetEvent();
  Play(2000);
  EXPECT_EQ(Tones(fAir->Take(), frequencies), frequencies);
  EXPECT_EQ(Tones(fB->Take(), frequencies), std::vector<int>{}) << "player B was not to play";
  EXPECT_EQ(States(), "Played Played Played");
  EXPECT_EQ(fControl->GetPlayer(1)->GetState(), psEmpty);
}

struct TLoadOnAirCase {
  const char* Name;
  bool SinglePlayer;
  // After the load, each item's state of play in the answer to /playlist/0/content.
  std::vector<std::string> States;
  std::vector<int> OnA, OnB;  // the tones each player plays from the load on
};

std::ostream& operator<<(std::ostream& os, const TLoadOnAirCase& c) { return os << c.Name; }

class LoadWhileOnAir : public AutomationPlayers, public ::testing::WithParamInterface<TLoadOnAirCase> {};

// "PLAYLIST 1 LOAD" while player B is on air in automation: the item on air
// plays on, the loaded list follows it with the players taking turns as
// before (or on B alone, the automation's one player), its first item is
// known as next at once, and automation stays on and running.
TEST_P(LoadWhileOnAir, TheLoadedItemsFollowOnThePlayersAsBefore) {
  const TLoadOnAirCase& c = GetParam();
  // Assist: A plays 300 Hz, then B is started with 400 Hz and automation takes over.
  Item(300, 0.3);
  Item(400, 1.0);
  Item(500, 1.0);
  Play(100);
  fControl->AssistNext();
  Play(400);
  fControl->AssistNext();
  Play(100);
  ASSERT_EQ(fControl->GetPlayer(1)->GetState(), psPlaying);
  SinglePlayer(c.SinglePlayer);
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Play(100);

  IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
  const std::vector<int> loaded = {600, 700, 800};
  for (int frequency : loaded) {
    auto item = SineItem(frequency, 0.5);
    item->SetDuration(0.5);
    list->Add(item);
  }
  const std::string file = (fRoot / "next.skp").string();
  list->SaveToFile(file);
  ASSERT_TRUE(Instance().RequireService<ICommandRouter>()->ExecuteCommand("PLAYLIST 1 LOAD " + file).Succeeded());
  Settle();

  // At once: the list and what automation does next, as REST answers it.
  auto answer = JSONToPersistentStorage(PlaylistContentJSON(fControl, 0))->AsObject();
  EXPECT_TRUE(answer->FindBoolean("Automation", false));
  IPersistentArrayPtr items;
  ASSERT_TRUE(answer->FindArray("Items", items));
  std::vector<std::string> states;
  for (int i = 0; i < items->GetCount(); ++i) {
    auto item = items->GetItem(i)->AsObject();
    std::string state = item->FindString("Title", "") + ":" + item->FindString("State", "");
    if (item->HasName("Player")) state += "@" + std::to_string(item->FindInteger("Player", -1));
    states.push_back(state);
  }
  EXPECT_EQ(states, c.States);
  IPlaylistPtr next = fControl->GetNextItems();
  ASSERT_GE(next->GetCount(), 2);
  EXPECT_EQ(next->GetItem(1)->GetTitle(), "600 Hz") << "the next item is known at once";
  EXPECT_TRUE(fControl->GetAutomation());
  EXPECT_TRUE(fControl->GetAutomationPlaying());

  fAir->Take();
  fB->Take();
  Play(3000);
  const std::vector<int> all = {400, 600, 700, 800};
  std::vector<int> onB = {400};  // plays on from before the load
  onB.insert(onB.end(), c.OnB.begin(), c.OnB.end());
  EXPECT_EQ(Tones(fAir->Take(), all), c.OnA);
  EXPECT_EQ(Tones(fB->Take(), all), onB);
  EXPECT_EQ(States(), "Played Played Played Played");
}

INSTANTIATE_TEST_SUITE_P(
    Players, LoadWhileOnAir,
    ::testing::Values(
        TLoadOnAirCase{"TwoPlayers", false,
                       {"400 Hz:playing@1", "600 Hz:buffered@0", "700 Hz:none", "800 Hz:none"}, {600, 800}, {700}},
        TLoadOnAirCase{"OnePlayer", true,
                       {"400 Hz:playing@1", "600 Hz:none", "700 Hz:none", "800 Hz:none"}, {}, {600, 700, 800}}),
    [](const ::testing::TestParamInfo<TLoadOnAirCase>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------- automix

class AutoMixTimeline : public AutomationTimeline {
protected:
  void Configure() override {
    AutomationTimeline::Configure();
    WriteMain("[Playlist0]\nAutoMix=on\n");
    WriteConfig("automix", "[Rule0]\nType=RampOverlay\nItem1Types=Jingle\nItem2Types=Music\nPlacement=End\n");
  }
};

TEST_F(AutoMixTimeline, AJingleIsLaidOverTheIntroOfTheSong) {
  Item(600, 1.0, pitJingle);
  Item(300, 5.0, pitMusic, [](TFilePlaylistItem& iSong) { iSong.SetCuePosition(ptRamp1, 3.0); });
  RunAutomation();
  Play(6000);
  const auto samples = fAir->Take();
  // The jingle ends where the song's intro does: it starts 2 s into the song.
  const auto heard = Timeline(samples, {300, 600});
  EXPECT_EQ(heard, (std::vector<TToneSegment>{{300, 0, PlayoutFrames(5.0)},
                                               {600, PlayoutFrames(2.0), PlayoutFrames(3.0)}}));
  // The song is ducked by 6 dB under the jingle.
  EXPECT_NEAR(ToneAmplitude(samples, 2, PlayoutFrames(2.5), kToneBlock, 300), 0.25, 0.01);
  EXPECT_NEAR(ToneAmplitude(samples, 2, PlayoutFrames(1.0), kToneBlock, 300), 0.5, 0.01);
}

}  // namespace
}  // namespace skarvel::test

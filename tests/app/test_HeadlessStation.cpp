// A technician's day with the headless program: the real skarvel on a root
// folder of the test's own, driven through its REST door as the README
// shows, its terminal read back, and what goes on air recorded from what the
// encoder hears (an air check into a float WAV file, sample for sample).
#include <gtest/gtest.h>

#include "Classes/objects/PersistentStorageInterface.h"
#include "ProgramTestSupport.h"

namespace skarvel::test {
namespace {

class HeadlessStation : public ProgramTest {
protected:
  // The items of playlist iList (numbered from 0, as REST counts) as REST lists them.
  IPersistentArrayPtr Items(int iList = 0) {
    const auto answer = Get("/playlist/" + std::to_string(iList) + "/content");
    try {
      return JSONToPersistentStorage(answer.Body)->AsObject()->FindArrayOrEmpty("Items");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << ": " << answer;
      return nullptr;
    }
  }
};

// A command that cannot do its work says why, and a mistyped one names the
// nearest command that is served.
TEST_F(HeadlessStation, CommandsThatDoNothingSayWhy) {
  StartProgramWithRest();
  const struct {
    const char* Command;
    TProgramAnswer Answer;
  } cases[] = {
      {"CARTWALL 1 START", {400, "Command \"CARTWALL 1 START\" failed: cart 1 is empty"}},
      {"AUTOMATON 1 PLAY", {400, "Unknown command \"AUTOMATON 1 PLAY\" (did you mean AUTOMATION 1 PLAY?)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    const TProgramAnswer answer = Execute(c.Command);
    EXPECT_EQ(answer.Status, c.Answer.Status) << answer;
    EXPECT_EQ(answer.Body, c.Answer.Body);
  }
}

// A cart loaded and started at once: the start's "ok" comes when the cart
// plays, and the whole jingle is on air, once.
TEST_F(HeadlessStation, ACartStartedRightAfterItsLoadIsOnAirWhenItSaysOk) {
  const struct {
    const char* Name;
    int Cart;
    int Hz;
    bool OneText;  // load and start in one command text, else one request each
  } cases[] = {{"two requests", 1, 700, false}, {"one text", 2, 1100, true}};
  constexpr double kJingleSeconds = 1.5;
  for (const auto& c : cases) WriteTone(fBase / (std::string("jingle") + std::to_string(c.Cart) + ".wav"), c.Hz, kJingleSeconds);
  RecordTheEncoder();
  StartProgramWithRest();
  std::vector<int> tones;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    tones.push_back(c.Hz);
    const std::string cart = std::to_string(c.Cart);
    const std::string load = "CARTWALL " + cart + " LOAD " + (fBase / ("jingle" + cart + ".wav")).string();
    const std::string start = "CARTWALL " + cart + " START";
    if (c.OneText) {
      EXPECT_EQ(Execute(load + ";" + start).Body, "\"ok\"");
    } else {
      EXPECT_EQ(Execute(load).Body, "\"ok\"");
      EXPECT_EQ(Execute(start).Body, "\"ok\"");
    }
    // Asked right after the answer: it plays.
    const std::string state = "/logic/Cartwall/Players/Player%20" + cart + "/State";
    EXPECT_EQ(Get(state).Body, "\"Playing\"") << Log();
    ASSERT_TRUE(WaitForAnswer(state, [](const std::string& iState) { return iState != "\"Playing\""; })) << Log();
    // Each jingle heard once, whole (to the detector's 10 ms blocks), once the
    // recording holds a moment after it.
    std::vector<TToneSegment> heard;
    EXPECT_TRUE(WaitForRecording([&](const std::vector<float>& iSamples) {
      heard = Timeline(iSamples, tones);
      return !heard.empty() && heard.back().Frequency == c.Hz &&
             heard.back().To + kToneRate / 5 < static_cast<int64_t>(iSamples.size() / 2);
    })) << ::testing::PrintToString(heard) << Log();
    ASSERT_EQ(heard.size(), tones.size()) << ::testing::PrintToString(heard);
    EXPECT_EQ(heard.back().Frequency, c.Hz);
    EXPECT_NEAR(static_cast<double>(heard.back().To - heard.back().From) / kToneRate, kJingleSeconds, 0.011)
        << heard.back();
  }
}

// The first playlist running empty is logged as people count playlists.
TEST_F(HeadlessStation, ThePlaylistThatRanEmptyIsCountedFromOne) {
  WriteTone(fBase / "short.wav", 500, 0.5);
  WriteFile(fRoot / "config" / "default0.skp",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Playlist><PlaylistItem Class=\"File\"><Filename>" +
                (fBase / "short.wav").string() + "</Filename></PlaylistItem></Playlist>\n");
  WriteStartupCommands({"AUTOMATION 1 ON", "AUTOMATION 1 PLAY"});
  StartProgram();
  ASSERT_TRUE(WaitForLog("ran empty.")) << Log();
  EXPECT_TRUE(LogHas("Playlist 1 ran empty.")) << Log();
  EXPECT_FALSE(LogHas("Playlist 0 ")) << Log();
}

// A list and a text note written by an older program in Windows-1252: the
// titles of the list's notes and of the text note read back whole over REST.
TEST_F(HeadlessStation, AWindows1252ListKeepsItsTitlesWhole) {
  const std::string title = "Auflösen – Café";
  const std::string title1252 = "Aufl\xF6sen \x96 Caf\xE9";  // the same in Windows-1252
  WriteFile(fBase / "note.txt", "#TITLE " + title1252 + "\r\nBitte leise \x96 danke.\r\n");
  WriteFile(fBase / "list.m3u", "#EXTM3U\r\n#Skarvel BREAK " + title1252 + "\r\n#Skarvel COMMAND [" + title1252 +
                                    "] SYSTEMLOG done\r\n" + (fBase / "note.txt").string() + "\r\n");
  StartProgramWithRest();
  ASSERT_EQ(Execute("PLAYLIST 1 LOAD " + (fBase / "list.m3u").string()).Body, "\"ok\"");
  ASSERT_TRUE(WaitForLog("Loaded ")) << Log();
  const auto items = Items();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->GetCount(), 3) << Get("/playlist/0/content");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(items->GetItem(i)->AsObject()->FindString("Title", ""), title) << i;
}

// Automation taking turns on both players: a list loaded while the second
// player is on air lets that item play out, names the next item in the
// first player, and the items go on alternating; REST's playlist and the
// players' titles say so, and the recording has every tone in turn.
TEST_F(HeadlessStation, AListLoadedWhilePlayerTwoIsOnAirAlternatesOn) {
  WriteFile(fRoot / "config" / "Skarvel.ini", "[Playlist0]\nAutomationSinglePlayer=off\n");
  // The states below are read while 400 and 700 play: three seconds each, so
  // that a loaded machine's slow answers still see them.
  const std::vector<std::pair<int, double>> first = {{300, 1}, {400, 3}, {500, 1}}, second = {{600, 1}, {700, 3}, {800, 1}};
  for (const auto* list : {&first, &second}) {
    std::string m3u;
    for (const auto& [hz, seconds] : *list) {
      WriteTone(fBase / (std::to_string(hz) + ".wav"), hz, seconds);
      m3u += (fBase / (std::to_string(hz) + ".wav")).string() + "\n";
    }
    WriteFile(fBase / (list == &first ? "first.m3u" : "second.m3u"), m3u);
  }
  RecordTheEncoder();
  StartProgramWithRest();
  ASSERT_EQ(Execute("PLAYLIST 1 LOAD " + (fBase / "first.m3u").string()).Body, "\"ok\"");
  ASSERT_TRUE(WaitForLog("Loaded ")) << Log();
  ASSERT_EQ(Execute("AUTOMATION 1 ON;AUTOMATION 1 PLAY").Body, "\"ok\"");
  // Each item's title, state and player (REST counts players from 0), and
  // the titles in the two players as the logic values give them.
  auto state = [&] {
    std::string text;
    if (const auto items = Items())
      for (int i = 0; i < items->GetCount(); ++i) {
        const auto item = items->GetItem(i)->AsObject();
        text += item->FindString("Title", "") + ":" + item->FindString("State", "");
        if (item->HasName("Player")) text += "@" + std::to_string(item->FindInteger("Player", -1));
        text += " ";
      }
    for (int player = 1; player <= 2; ++player)
      text += "| " + Get("/logic/Playlist/Playlist%201/Players/Player%20" + std::to_string(player) + "/Title").Body + " ";
    return text;
  };
  auto waitFor = [&](const std::string& iState) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string now;
    while ((now = state()) != iState && std::chrono::steady_clock::now() < end && ProgramRunning())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(now, iState) << Log();
  };
  waitFor("300:played 400:playing@1 500:buffered@0 | \"500\" | \"400\" ");
  ASSERT_EQ(Execute("PLAYLIST 1 LOAD " + (fBase / "second.m3u").string()).Body, "\"ok\"");
  waitFor("400:playing@1 600:buffered@0 700:none 800:none | \"600\" | \"400\" ");
  waitFor("400:played 600:played 700:playing@1 800:buffered@0 | \"800\" | \"700\" ");
  ASSERT_TRUE(WaitForLog("Playlist 1 ran empty.")) << Log();
  ASSERT_TRUE(WaitForRecording([&](const std::vector<float>& iSamples) {
    const auto heard = Timeline(iSamples, {800});
    return !heard.empty() && heard.back().To + kToneRate / 5 < static_cast<int64_t>(iSamples.size() / 2);
  })) << Log();
  std::vector<int> tones;
  for (const auto& [hz, seconds] : first) tones.push_back(hz);
  for (const auto& [hz, seconds] : second) tones.push_back(hz);
  std::vector<int> heard;
  for (const auto& segment : Timeline(Recording(), tones))
    if (segment.To - segment.From > kToneBlock) heard.push_back(segment.Frequency);  // not a join's block
  EXPECT_EQ(heard, (std::vector<int>{300, 400, 600, 700, 800}));
}

// One list played in automation from the start of the recording to its end.
class HeadlessStationList : public HeadlessStation {
protected:
  // Loads the list and plays it in automation; waits until the recording
  // holds iAfter seconds past the end of the tone iLastHz.
  void PlayToTheEnd(const fs::path& iList, int iLastHz, double iAfter = 0.3) {
    StartProgramWithRest();
    ASSERT_EQ(Execute("PLAYLIST 1 LOAD " + iList.string()).Body, "\"ok\"");
    ASSERT_TRUE(WaitForLog("Loaded ")) << Log();
    ASSERT_EQ(Execute("AUTOMATION 1 ON;AUTOMATION 1 PLAY").Body, "\"ok\"");
    ASSERT_TRUE(WaitForLog("Playlist 1 ran empty.")) << Log();
    ASSERT_TRUE(WaitForRecording([&](const std::vector<float>& iSamples) {
      const auto [from, to] = ToneSpan(iSamples, iLastHz);
      return to >= 0 && to + static_cast<int64_t>(iAfter * kToneRate) < static_cast<int64_t>(iSamples.size() / 2);
    })) << Log();
  }
};

// Files follow each other to the sample: every file is heard whole, its
// first sample right after the last of the one before (lengths that fill no
// whole step of the mixer).
// Under load the no-sound output renders steps of changing size: the
// joins hold all the same.
TEST_F(HeadlessStationList, FilesJoinToTheSample) {
  const std::vector<std::pair<int, int64_t>> files = {{300, 35281}, {400, 24007}, {500, 29423}, {600, 24001},
                                                      {700, 14401}, {800, 20011}, {900, 17333}, {1000, 19999}};
  std::string list;
  std::vector<std::vector<float>> sources;
  for (const auto& [hz, frames] : files) {
    const fs::path file = fBase / (std::to_string(hz) + ".wav");
    int status = 0;
    const std::string out = RunCommandToEnd("sox -n -r 48000 -c 2 -e floating-point -b 32 " + ShellQuoted(file.string()) +
                                                " synth " + std::to_string(frames) + "s sine " + std::to_string(hz) +
                                                " vol 0.5 2>&1",
                                            status);
    ASSERT_EQ(status, 0) << out;
    sources.push_back(ReadFloatWav(file));
    ASSERT_EQ(sources.back().size(), static_cast<size_t>(2 * frames)) << file;
    list += file.string() + "\n";
  }
  WriteFile(fBase / "list.m3u", list);
  RecordTheEncoder();
  PlayToTheEnd(fBase / "list.m3u", files.back().first);
  const auto samples = Recording();
  // The first file's place: its first sample is a sine's zero, its second the first that sounds.
  int64_t start = 0;
  while (start * 2 < static_cast<int64_t>(samples.size()) && std::fabs(samples[start * 2]) < 1e-6f) ++start;
  start -= 1;
  ASSERT_GT(start, 0);
  // The largest difference between the source's frames [iFrom, iFrom + iCount)
  // and the recording's at iAt + iFrom.
  auto difference = [&](const std::vector<float>& iSource, int64_t iAt, int64_t iFrom, int64_t iCount) {
    float worst = 0;
    for (int64_t f = iFrom; f < iFrom + iCount; ++f)
      for (int c = 0; c < 2; ++c) {
        const size_t heard = static_cast<size_t>((iAt + f) * 2 + c);
        worst = std::max(worst, heard < samples.size() ? std::fabs(samples[heard] - iSource[static_cast<size_t>(f * 2 + c)])
                                                       : 1.0f);
      }
    return worst;
  };
  int64_t at = start;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(std::to_string(files[i].first) + " Hz at frame " + std::to_string(at - start));
    const int64_t frames = files[i].second;
    // A sample early or late at 300 Hz and half scale differs by 0.02 or more.
    EXPECT_LT(difference(sources[i], at, 0, kToneBlock), 1e-4f);
    EXPECT_LT(difference(sources[i], at, frames - kToneBlock, kToneBlock), 1e-4f);
    at += frames;
  }
  // And nothing after the last.
  const std::vector<float> silence(2 * kToneBlock, 0.0f);
  EXPECT_LT(difference(silence, at, 0, kToneBlock), 1e-6f);
}

// Without a sound device the program plays on the no-audio output; stream
// items (from an HTTP server of the test's) start and end where they should
// within 10 ms, as files do, in what the encoder hears: each starts on the
// frame the item before it ends. No tone is the mean of two neighbours: a
// detector window across a join of 300 and 500 Hz reads 400 Hz.
TEST_F(HeadlessStationList, StreamItemsOnTheDefaultOutputKeepTheirTimesToTenMilliseconds) {
  const fs::path web = fBase / "web";
  fs::create_directories(web);
  const int port = FreeLoopbackPort(1);
  TChild server({"python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1", "--directory", web.string()},
                (fBase / "http.log").string());
  struct TPart {
    int Hz;
    double Seconds;
    bool Stream;
  };
  // Lengths off every step's grid.
  const TPart parts[] = {{300, 0.735, false}, {500, 1.013, true}, {700, 0.613, false}, {900, 0.547, true}, {1100, 0.5, false}};
  std::string list = "#EXTM3U\n";
  for (const TPart& part : parts) {
    const std::string name = std::to_string(part.Hz) + ".wav";
    // A stream sounds longer than it is played.
    WriteTone((part.Stream ? web : fBase) / name, part.Hz, part.Stream ? 5 : part.Seconds);
    char seconds[16];
    std::snprintf(seconds, sizeof seconds, "%.3f", part.Seconds);
    list += part.Stream ? "#Skarvel STREAM " + std::string(seconds) + " http://127.0.0.1:" + std::to_string(port) + "/" +
                              name + "\n"
                        : (fBase / name).string() + "\n";
  }
  WriteFile(fBase / "list.m3u", list);
  ASSERT_TRUE(audio::test::WaitRealFor(
      [&] {
        try {
          return HttpGet("127.0.0.1", port, "/500.wav", "", "", 1000).Status == 200;
        } catch (const std::exception&) {
          return !server.Running();  // not listening yet
        }
      },
      10000))
      << ReadFileText(fBase / "http.log.err");
  RecordTheEncoder();
  PlayToTheEnd(fBase / "list.m3u", parts[std::size(parts) - 1].Hz);
  const auto samples = Recording();
  constexpr int64_t kTenMilliseconds = kToneRate / 100;
  // Each starts where the one before ended and lasts its length.
  int64_t end = -1;
  for (const TPart& part : parts) {
    SCOPED_TRACE(std::to_string(part.Hz) + " Hz");
    const auto [from, to] = ToneSpan(samples, part.Hz);
    ASSERT_GE(from, 0);
    if (end >= 0) {
      EXPECT_NEAR(from, end, kTenMilliseconds) << Log();
    }
    EXPECT_NEAR(to - from, static_cast<int64_t>(std::llround(part.Seconds * kToneRate)), kTenMilliseconds);
    end = to;
  }
}

}  // namespace
}  // namespace skarvel::test

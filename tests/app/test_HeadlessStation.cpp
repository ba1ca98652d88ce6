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

}  // namespace
}  // namespace skarvel::test

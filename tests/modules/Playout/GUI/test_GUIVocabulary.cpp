// The windows' command vocabulary as the program's command list offers it:
// the playout, the GUI's core module and the playout's window module loaded,
// with no playlists, with several, and with a playlist that has no players.
// Every template of the windows is listed once, letter case and all, and
// names a verb with a handler; the mix editor's words, whose window this
// program does not have, are neither listed nor known to the router.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "GUI/Config/ConfigRunMode.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/services/PlayoutLayout.h"
#include "modules/Playout/GUI/PlayoutWindowRunMode.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel::test {
namespace {

// The windows' templates for a layout, in the order the program's GUI gives them.
std::vector<std::string> WindowTemplates(const TPlayoutConfig& iConfig) {
  std::vector<std::string> result = {
      "CUEEDITOR ZOOM IN",  "CUEEDITOR ZOOM OUT",  "CUEEDITOR ZOOM OUT FULL", "MIXEDITOR ZOOM IN",
      "MIXEDITOR ZOOM OUT", "MIXEDITOR ZOOM OUT FULL", "MIXEDITOR PLAY",      "MIXEDITOR PAUSE",
      "MIXEDITOR PREVIOUS", "MIXEDITOR NEXT",      "MIXEDITOR REDO",          "MIXEDITOR UNDO",
      "MIXEDITOR CLOSE",    "MIXEDITOR CANCEL",    "DARKMODE ON",             "DARKMODE OFF",
      "DARKMODE ON/OFF",    "EVENTSCHEDULER SHOW"};
  const char* const playlistWords[] = {
      "LOAD",          "INSERT",          "APPEND",           "INSERTFILE",          "ADDFILE",
      "INSERTID",      "ADDID",           "CLEAR",            "SAVE",                "SAVEAS",
      "LINK",          "UNLINK",          "LINK/UNLINK",      "EXPAND",              "COLLAPSE",
      "EXPAND/COLLAPSE", "EXPAND ALL",    "COLLAPSE ALL",     "HOOKSTOCARTWALL",     "MIXEDITOR SELECTION",
      "MIXEDITOR PREVIOUS", "MIXEDITOR NEXT", "SETOVERLAY",   "SETOVERLAYTIMEOUT",   "CLEAROVERLAY",
      "COPY",          "CUT",             "PASTE"};
  const char* const playlistOptions[] = {
      "SaveConfirmation", "RampOverlay",        "NearestRamp",          "EOFWarningOverlay",   "ExpandNewItems",
      "IconClickPFL",     "AlwaysShowDuration", "AlwaysShowRamp",       "TruncateTime",        "ScrollIntoView",
      "SpacebarAutomationNext", "EscapeAutomationBreak", "EscapeAutomationStop", "ColorRibbon", "ItemColorsRibbon",
      "ItemColorsRow",    "FixedItemColors",    "BreakDuration",        "AlbumArt",            "PlayerState",
      "PlayerProgress",   "AutoRecycle"};
  const char* const progressBarOptions[] = {"Enabled", "Ramp", "Split", "NearestRamp"};
  const char* const timings[] = {"Normal", "Hard", "Soft", "Backtimed", "Fixed", "Excluded"};
  const char* const playerOptions[] = {"TruncateTime",     "CueEditor",     "PFLSaveButtons", "FlashEOFWarning",
                                       "ShowRamp",         "ShowRampWhenIdle", "NearestRamp", "SwapArtistTitle",
                                       "ItemColor",        "CueMode",       "Dragging",       "VolumeSlider",
                                       "TransparentButtons"};
  const char* const switches[] = {" ON", " OFF", " ON/OFF"};
  for (int p = 1; p <= iConfig.PlaybackControlCount; ++p) {
    const std::string playlist = "PLAYLIST " + std::to_string(p) + " ";
    for (const char* word : playlistWords) result.push_back(playlist + word);
    for (const char* option : playlistOptions)
      for (const char* state : switches) result.push_back(playlist + "GUIOPTION " + option + state);
    for (const char* option : progressBarOptions)
      for (const char* state : switches) result.push_back(playlist + "PROGRESSBAR " + option + state);
    for (const char* timing : timings) result.push_back(playlist + "TIMING " + timing);
    for (int q = 1; q <= iConfig.PlayerCount[static_cast<size_t>(p - 1)]; ++q) {
      const std::string player = "PLAYER " + std::to_string(p) + "-" + std::to_string(q) + " ";
      result.push_back(player + "LOAD");
      for (const char* state : switches) result.push_back(player + "EXTRAPFL" + state);
      for (const char* option : playerOptions)
        for (const char* state : switches) result.push_back(player + "GUIOPTION " + option + state);
      for (const char* option : progressBarOptions)
        for (const char* state : switches) result.push_back(player + "PROGRESSBAR " + option + state);
    }
  }
  for (const char* command : {"FOCUS", "PREVIOUS", "NEXT", "CURSOR UP", "CURSOR DOWN", "CURSOR LEFT", "CURSOR RIGHT",
                              "SELECT", "DESELECT", "TOGGLE SELECT", "SHOW", "HIDE", "SHOW/HIDE", "RELOAD", "INSERT",
                              "INSERT CURSOR", "INSERT NEXT", "INSERT TOP", "INSERT BOTTOM"})
    result.push_back(std::string("BROWSER ") + command);
  return result;
}

// The texts of the command list that belong to the windows' families above;
// any of them the windows' templates do not hold is one too many.
bool OfWindowFamily(const std::string& iText) {
  static const std::regex family(
      R"(^(CUEEDITOR|MIXEDITOR|DARKMODE|EVENTSCHEDULER|BROWSER) .*|^PLAYLIST \d+ (GUIOPTION|PROGRESSBAR|TIMING)( .*)?$|)"
      R"(^PLAYER \d+-\d+ (LOAD|EXTRAPFL|GUIOPTION|PROGRESSBAR)( .*)?$)");
  return std::regex_match(iText, family);
}

struct TVocabularyCase {
  const char* Name;
  std::vector<int> Players;  // per playlist
  int Templates;             // of the windows' table
  int Listed;                // of them in the program's list
};

std::ostream& operator<<(std::ostream& os, const TVocabularyCase& c) { return os << c.Name; }

class GUIVocabularyTest : public InstanceFixture, public ::testing::WithParamInterface<TVocabularyCase> {
protected:
  // The program's order: the window module first, the GUI's core after the playout.
  TModuleClassListScope fModules{{MakeModuleClass<TPlayoutGUIModule>(), MakeModuleClass<TCoreModule>(),
                                  MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCoreGUIModule>()}};
  std::shared_ptr<TInstanceData> fInstance;
  TPlayoutConfig fConfig;

  void SetUp() override {
    InstanceFixture::SetUp();
    fConfig.PlaybackControlCount = static_cast<int>(GetParam().Players.size());
    for (size_t p = 0; p < GetParam().Players.size(); ++p) fConfig.PlayerCount[p] = GetParam().Players[p];
    // The configuration gives each playlist one player at least; another layout may give none.
    fInstance = NewInstance();
    fInstance->GetServices().RegisterService<IPlayoutLayout>(std::make_shared<TPlayoutLayout>(fConfig));
    fInstance->Initialize();
  }
  void TearDown() override {
    fInstance->Finalize();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
};

TEST_P(GUIVocabularyTest, TheCommandListOffersEveryWindowTemplateOnceAndNoneOfAMissingWindow) {
  const std::vector<std::string> templates = WindowTemplates(fConfig);
  ASSERT_EQ(static_cast<int>(templates.size()), GetParam().Templates);
  auto router = fInstance->RequireService<ICommandRouter>();
  std::set<std::string> handled;
  for (const TCommandHelp& verb : router->GetHelp()) handled.insert(verb.Words);

  std::map<std::string, int> listed;
  const IStringsPtr list = fInstance->GetCommandList();
  for (int i = 0; i < list->GetCount(); ++i) ++listed[list->GetItem(i)];

  int found = 0;
  for (const std::string& text : templates) {
    SCOPED_TRACE(text);
    const TCommandMatch match = router->Resolve(text);
    EXPECT_EQ(listed[text], 1);
    found += listed[text] == 1;
    ASSERT_NE(match.Set, "") << match.Failure;
    EXPECT_TRUE(handled.count(match.Words)) << match.Words;
  }
  EXPECT_EQ(found, GetParam().Listed);

  const std::set<std::string> known(templates.begin(), templates.end());
  for (const auto& [text, count] : listed) {
    if (!OfWindowFamily(text)) continue;
    EXPECT_TRUE(known.count(text)) << text << " is offered besides the windows' templates";
  }
  // Playlists and players that are not there have no words.
  for (const auto& [text, count] : listed) {
    SCOPED_TRACE(text);
    std::smatch number;
    if (std::regex_search(text, number, std::regex(R"(^(?:PLAYLIST|AUTOMATION) (\d+) )"))) {
      EXPECT_LE(std::stoi(number[1]), fConfig.PlaybackControlCount);
    }
    if (std::regex_search(text, number, std::regex(R"(^PLAYER (\d+)-(\d+) )"))) {
      const int p = std::stoi(number[1]);
      ASSERT_LE(p, fConfig.PlaybackControlCount);
      EXPECT_LE(std::stoi(number[2]), fConfig.PlayerCount[static_cast<size_t>(p - 1)]);
    }
  }
}

// Per playlist 28 words, 22 options and 4 progress bar options switched three
// ways, 6 timings; per player LOAD, three EXTRAPFL words, 13 options and 4
// progress bar options switched three ways.
constexpr int kPlaylist = 28 + 22 * 3 + 4 * 3 + 6, kPlayer = 1 + 3 + 13 * 3 + 4 * 3;

INSTANTIATE_TEST_SUITE_P(
    Layouts, GUIVocabularyTest,
    ::testing::Values(TVocabularyCase{"NoPlaylists", {}, 37, 37},
                      TVocabularyCase{"ThreePlaylistsOfOneThreeAndEightPlayers", {1, 3, 8},
                                      37 + 3 * kPlaylist + 12 * kPlayer, 37 + 3 * kPlaylist + 12 * kPlayer},
                      TVocabularyCase{"APlaylistWithoutPlayers", {2, 0}, 37 + 2 * kPlaylist + 2 * kPlayer,
                                      37 + 2 * kPlaylist + 2 * kPlayer}),
    [](const ::testing::TestParamInfo<TVocabularyCase>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace skarvel::test

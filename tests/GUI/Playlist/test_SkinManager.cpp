// skin.ini: sections with their light and dark overlays, the skin colours and
// custom colours with their notations, bad lines skipped and named, the mode
// commands through the command router; and the playlist view's row skin.
#include <QFont>

#include <fstream>

#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Playlist/NodeSkin.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SkinManager.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/services/CommandInterfaces.h"

namespace skarvel::test {
namespace {

TColor Hex(uint32_t iRGB) { return RGBToColor((iRGB >> 16) & 0xFF, (iRGB >> 8) & 0xFF, iRGB & 0xFF); }

// A case loads its text in one mode but is read back in both. With "#0F0" in [Colors.Dark] and
// dark mode on, dark gives 0x00F000, while light stays at the built-in 0xC0C0C0 even though
// [Colors] holds "#00F".
TEST(SkinManagerTest, ColoursOfTheFileOverrideTheCurrentModeOnly) {
  const struct {
    const char* Name;
    std::string Text;
    TSkinMode Mode;
    TColorConfig Color;
    // Expected in light and in dark, whichever mode was loaded. For ButtonBorder the mode that was
    // not loaded keeps its default, 0xC0C0C0 or 0x263238; a custom pair fills both from its
    // "light,dark" value.
    TColor Light, Dark;
  } cases[] = {
      {"#RRGGBB in light mode", "[Colors]\nButtonBorder=#FF0000\n", smLight, scButtonBorder, Hex(0xFF0000), Hex(0x263238)},
      {"#RGB is each digit times 16", "[Colors]\nButtonBorder=#FFF\n", smLight, scButtonBorder, Hex(0xF0F0F0),
       Hex(0x263238)},
      {"a dark overlay in dark mode", "[Colors]\nButtonBorder=#00F\n[Colors.Dark]\nButtonBorder=#0F0\n", smDark,
       scButtonBorder, Hex(0xC0C0C0), Hex(0x00F000)},
      {"the dark overlay is not read in light mode", "[Colors]\nButtonBorder=#00F\n[Colors.Dark]\nButtonBorder=#0F0\n",
       smLight, scButtonBorder, Hex(0x0000F0), Hex(0x263238)},
      {"a palette name", "[Colors]\nButtonBorder=Blue\n", smLight, scButtonBorder, Hex(0x3498DB), Hex(0x263238)},
      {"an unknown name keeps the default", "[Colors]\nButtonBorder=clBlue\n", smLight, scButtonBorder, Hex(0xC0C0C0),
       Hex(0x263238)},
      {"a decimal TColor", "[Colors]\nButtonBorder=255\n", smLight, scButtonBorder, Hex(0xFF0000), Hex(0x263238)},
      {"a $ TColor", "[Colors]\nButtonBorder=$FF0000\n", smLight, scButtonBorder, Hex(0x0000FF), Hex(0x263238)},
      {"section names keep their case", "[colors]\nButtonBorder=#FF0000\n", smLight, scButtonBorder, Hex(0xC0C0C0),
       Hex(0x263238)},
      {"a custom pair", "[CustomColors]\nAccent=#102030,#405060\n", smLight, TColorConfig("Accent"), Hex(0x102030),
       Hex(0x405060)},
      {"a custom colour naming another is dropped", "[CustomColors]\nAccent=#102030\nAccent2=Accent\n", smLight,
       TColorConfig("Accent2"), Hex(0x000000), Hex(0x000000)},
      {"a missing file is the built-in skin", "", smLight, scProgressBarRemain, Hex(0x2ECC71), Hex(0x2ECC71)},
  };
  // The numeric cases pin the byte order: a TColor holds red in its lowest byte, so decimal 255 is
  // red and $FF0000 is blue, the reverse of the #RRGGBB notation.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSkinManager skin;
    // Has to come before the load: the text is resolved for the mode that is current at that
    // moment, and a later switch would not read it again.
    skin.SetMode(c.Mode);
    skin.LoadFromText(c.Text);
    EXPECT_EQ(skin.GetEffectiveColorForMode(c.Color, smLight), c.Light);
    EXPECT_EQ(skin.GetEffectiveColorForMode(c.Color, smDark), c.Dark);
  }
}

// The same text gives different results by mode. Light takes RowHeight 40 from Playlist1 and
// FontSize 9 from Playlist1.Light; dark skips that overlay, falls back to FontSize 12 from
// Playlist and gains RowColor from Playlist.Dark.
TEST(SkinManagerTest, SectionsMergeTheirModeOverlayAndLaterSectionsWin) {
  const std::string text =
      "[Playlist]\nRowHeight=30\nFontSize=12\n[Playlist.Dark]\nRowColor=#000000\n"
      "[Playlist1]\nRowHeight=40\n[Playlist1.Light]\nFontSize=9\n[Other]\nA=1\n";
  TSkinManager skin;
  skin.LoadFromText(text);
  auto light = skin.GetSectionValuesEx({"Playlist", "Playlist1"});
  EXPECT_EQ(light->ReadString("RowHeight", ""), "40");
  EXPECT_EQ(light->ReadString("FontSize", ""), "9");
  // RowColor stands only in the dark overlay, so the light result must fall through to the
  // caller's default.
  EXPECT_EQ(light->ReadString("RowColor", "none"), "none");
  skin.SetMode(smDark);  // a file-less skin reloads nothing: take the text again
  skin.LoadFromText(text);
  auto dark = skin.GetSectionValuesEx({"Playlist", "Playlist1"});
  EXPECT_EQ(dark->ReadString("FontSize", ""), "12");
  EXPECT_EQ(dark->ReadString("RowColor", ""), "#000000");
  // An unknown section comes back as an empty list and not as null, so the result can be used
  // without a check.
  EXPECT_EQ(skin.GetSectionValues("Missing")->GetCount(), 0);
  auto copy = skin.GetSectionValues("Playlist");
  // Writing to a returned list must not reach the manager: the next read still gives 30, not 99.
  copy->WriteString("RowHeight", "99");
  EXPECT_EQ(skin.GetSectionValues("Playlist")->ReadString("RowHeight", ""), "30");
}

// One bad line must not stop the load: ButtonBorder before the errors and Good after them both
// arrive. The text opens with a UTF-8 byte order mark, and its first entry, stray, stands before
// any section.
TEST(SkinManagerTest, ABadFileLoadsWhatItCanAndNamesWhatItSkipped) {
  TSkinManager skin;
  skin.LoadFromText(
      "\xEF\xBB\xBFstray=1\n[Colors]\nButtonBorder=#FF0000\nno equals sign here\n[Broken\n"
      "ButtonBorderHover=#00FF00\n[CustomColors]\nGood=#010203\nBad=not a colour\n");
  EXPECT_EQ(skin.GetEffectiveColorForMode(scButtonBorder, smLight), Hex(0xFF0000));
  EXPECT_EQ(skin.GetEffectiveColorForMode(TColorConfig("Good"), smLight), Hex(0x010203));
  // Bad is reported as a problem and is also missing from the list of custom colours.
  EXPECT_EQ(skin.GetCustomColors(), std::vector<std::string>{"Good"});
  const auto problems = skin.GetLoadProblems();
  ASSERT_EQ(problems.size(), 5u);
  EXPECT_NE(problems[0].find("line 1"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("no equals sign here"), std::string::npos) << problems[1];
  EXPECT_NE(problems[2].find("[Broken"), std::string::npos) << problems[2];
  // The line after a broken section name belongs to no section.
  EXPECT_NE(problems[3].find("ButtonBorderHover"), std::string::npos) << problems[3];
  EXPECT_NE(problems[4].find("Bad"), std::string::npos) << problems[4];
}

// Digits compare as numbers and letter case is ignored, so item2 falls between Item1 and Item10; a
// plain byte comparison would give Item1, Item10, item2. The entry with an empty name is left out.
TEST(SkinManagerTest, CustomColoursAreListedInNaturalOrder) {
  TSkinManager skin;
  skin.LoadFromText("[CustomColors]\nItem10=#000001\nitem2=#000002\nItem1=#000003\n=#000004\n");
  EXPECT_EQ(skin.GetCustomColors(), (std::vector<std::string>{"Item1", "item2", "Item10"}));
}

// Runs a whole instance with the core and core GUI modules over a configuration folder of its own,
// so that commands, the skin file and change messages are tested together.
class SkinCommandTest : public InstanceFixture {
protected:
  // A member, so it is built before SetUp creates the instance and still stands when TearDown
  // releases it.
  TModuleClassListScope fModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TCoreGUIModule>()}};
  std::shared_ptr<TInstanceData> fInstance;
  std::unique_ptr<TMessageRecorder> fChanges;

  // Both files must exist before the instance is created and initialized, because the tests expect
  // their values without any reload.
  void SetUp() override {
    InstanceFixture::SetUp();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the instance reads it.
    std::ofstream(fRoot / "config" / "skin.ini") << "[Colors]\nButtonBorder=#00F\n[Colors.Dark]\nButtonBorder=#0F0\n";
    WriteConfig("gui", "[ItemTypeColors]\nMusic=#112233\n");
    fInstance = NewInstance();
    fInstance->Initialize();
  }
  // Windows go first, then the clock is drained so that work still queued runs while the instance
  // exists; only then is it finalized and released, ahead of the base fixture.
  void TearDown() override {
    CloseInstanceWindows();
    fClock->RunUntilIdle();
    fInstance->Finalize();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  ISkinManagerPtr Skin() { return GetInstanceSkinManager(*fInstance); }
  // Draining the clock after the command lets the work it queued finish, so callers can check the
  // result straight away. A failed command is recorded with its message but does not end the test.
  void Run(const std::string& iCommand) {
    auto result = fInstance->RequireService<ICommandRouter>()->ExecuteCommand(iCommand);
    EXPECT_TRUE(result.Succeeded()) << result.Message();
    fClock->RunUntilIdle();
  }
};

// The steps depend on each other, because ON/OFF toggles whatever the step before left: light to
// dark, light, dark and back to light.
TEST_F(SkinCommandTest, TheModeCommandsSwitchTheSkinAndReadTheFileAgain) {
  EXPECT_EQ(Skin()->GetFilename(), (fRoot / "config" / "skin.ini").string());
  EXPECT_EQ(Skin()->GetEffectiveColor(scButtonBorder), Hex(0x0000F0));
  const struct {
    const char* Command;
    TSkinMode Mode;
    TColor Border;
  } steps[] = {{"DARKMODE ON", smDark, Hex(0x00F000)},
               {"DARKMODE ON/OFF", smLight, Hex(0x0000F0)},
               {"DARKMODE ON/OFF", smDark, Hex(0x00F000)},
               {"DARKMODE OFF", smLight, Hex(0x0000F0)}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Command);
    Run(step.Command);
    EXPECT_EQ(Skin()->GetMode(), step.Mode);
    EXPECT_EQ(Skin()->GetEffectiveColor(scButtonBorder), step.Border);
  }
  // Opening the stream truncates the old file, so the dark overlay is gone as well. The skin is in
  // light mode here, and "#F00" reads as 0xF00000.
  std::ofstream(fRoot / "config" / "skin.ini") << "[Colors]\nButtonBorder=#F00\n";
  Run("SKIN RELOAD");
  EXPECT_EQ(Skin()->GetEffectiveColor(scButtonBorder), Hex(0xF00000));
}

// A skin.ini saved by an older editor: Windows-1252 and CR LF line ends.
TEST_F(SkinCommandTest, ASkinFileInWindows1252IsReadWhole) {
  // Binary mode keeps the CR LF pairs exactly as written; text mode on Windows would put a second
  // CR before each LF.
  std::ofstream(fRoot / "config" / "skin.ini", std::ios::binary)
      << "[Playlist]\r\nFontName=Caf\xE9 Sans\r\nTitle=Auffl\xF6sung \x96 Nacht\r\n[Colors]\r\nButtonBorder=#F00\r\n";
  Run("SKIN RELOAD");
  auto playlist = Skin()->GetSectionValues("Playlist");
  EXPECT_EQ(playlist->ReadString("FontName", ""), "Caf\u00E9 Sans");
  // Byte 0x96 tells the encodings apart: it is an en dash in Windows-1252 but a control character
  // in Latin-1.
  EXPECT_EQ(playlist->ReadString("Title", ""), "Auffl\u00F6sung \u2013 Nacht");
  EXPECT_EQ(Skin()->GetEffectiveColor(scButtonBorder), Hex(0xF00000));
}

TEST_F(SkinCommandTest, ASecondDarkModeOnTellsNobody) {
  // Switched on before the observer exists, so this first, real change is not counted.
  Run("DARKMODE ON");
  TVCLMessageQueue observer(*fInstance, QtMessageLoop(), "SkinObserver", false);
  int changes = 0;
  observer.SetOnMessage([&](const TMessageRec& iMessage) {
    if (iMessage.MessageType == MSG_SKIN_CHANGE) ++changes;
  });
  observer.SubscribeToMessage(MSG_SKIN_CHANGE);
  Run("DARKMODE ON");
  Run("DARKMODE OFF");
  // Only the switch back is told: had the second ON been, there would be two.
  EXPECT_TRUE(ProcessEventsUntil([&] { return changes >= 1; }));
  // The condition never holds, so events are processed until the limit runs out. That gives a
  // surplus message time to arrive before the exact count is checked.
  ProcessEventsUntil([] { return false; }, 200);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Skin()->GetMode(), smLight);
}

TEST_F(SkinCommandTest, TheModuleListsTheModeCommandsAndReadsItemTypeColours) {
  auto module = std::dynamic_pointer_cast<ICoreGUIModule>(fInstance->GetModules()->Find(ICoreGUIModule::IID, true));
  ASSERT_TRUE(module);
  const std::string commands = module->GetCommandList()->GetText();
  for (const char* listed : {"DARKMODE ON", "DARKMODE OFF", "DARKMODE ON/OFF", "CUEEDITOR ZOOM IN",
                              "CUEEDITOR ZOOM OUT", "CUEEDITOR ZOOM OUT FULL"})
    EXPECT_NE(commands.find(listed), std::string::npos) << listed;
  // The command works, as other tests here run it, but the module's list does not offer it.
  EXPECT_EQ(commands.find("SKIN RELOAD"), std::string::npos);
  TItemTypeColors colors = module->GetItemTypeColors();
  EXPECT_EQ(colors[pitMusic], Hex(0x112233));
  // The configuration names only Music, so the remaining types must read as clNone and not as
  // black or some default colour.
  for (int t = 0; t < PLAYLIST_ITEM_TYPE_COLOR_COUNT; ++t) {
    if (t == pitMusic) continue;
    EXPECT_EQ(colors[t], clNone) << "no entry for " << TEnum<TPlaylistItemType>::ToKey(TPlaylistItemType(t));
  }
  TMessageRecorder changes(*fInstance, ObservableOf(module));
  // Returns the first data value of each MSG_CHANGE recorded so far, with 0 for a message without
  // data. The recorder accumulates, so a later call includes earlier messages.
  auto told = [&] {
    fClock->RunUntilIdle();
    std::vector<uint32_t> bits;
    for (const auto& entry : changes.Of(MSG_CHANGE)) bits.push_back(entry.Data.empty() ? 0 : entry.Data[0].AsCardinal());
    return bits;
  };
  colors[pitNews] = Hex(0x445566);
  module->SetItemTypeColors(colors);
  EXPECT_EQ(module->GetItemTypeColors()[pitNews], Hex(0x445566));
  EXPECT_EQ(told(), std::vector<uint32_t>{ICoreGUIModule::ITEM_TYPE_COLORS_CHANGE});
  // The same colours again change nothing and tell nobody.
  module->SetItemTypeColors(colors);
  // Still a single entry, the one from the first change; a second message would make it two.
  EXPECT_EQ(told(), std::vector<uint32_t>{ICoreGUIModule::ITEM_TYPE_COLORS_CHANGE});
}

// A key is read as criteria in a fixed order followed by the property: Player0PlayingRowColor
// applies to player 0 while playing. With the words swapped, the key is ignored and the row keeps
// the built-in white, 0xFFFFFF, which is the expected value where a key must not match.
TEST(PlaylistNodeSkinTest, KeyPrefixesChooseTheRowsTheyApplyTo) {
  const struct {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Skin;
    TSkinSelector Row;
    TNodeSkinColorType Color;
    TColor Expected;
  } cases[] = {
      {"plain row colour", {{"RowColor", "#112233"}}, {}, ctRow, Hex(0x112233)},
      {"alternate rows", {{"RowColor", "#112233"}, {"AlternateRowColor", "#445566"}}, {.Alternate = true}, ctRow,
       Hex(0x445566)},
      {"alternate key on an even row", {{"RowColor", "#112233"}, {"AlternateRowColor", "#445566"}}, {}, ctRow,
       Hex(0x112233)},
      {"player and state", {{"Player0PlayingRowColor", "#00FF00"}},
       {.PlayerIndex = 0, .PlayerState = psPlaying}, ctRow, Hex(0x00FF00)},
      {"no player", {{"Player-1RowColor", "#0000FF"}}, {.PlayerIndex = -1}, ctRow, Hex(0x0000FF)},
      {"Error is a player state before an item type", {{"ErrorRowColor", "#FF0000"}},
       {.PlayerState = psEmpty, .ItemType = pitError}, ctRow, Hex(0xFFFFFF)},
      {"Stream is an item type", {{"StreamRowColor", "#FF0000"}}, {.ItemType = pitStream}, ctRow, Hex(0xFF0000)},
      {"words in the wrong order count for nothing", {{"PlayingPlayer0RowColor", "#FF0000"}},
       {.PlayerIndex = 0, .PlayerState = psPlaying}, ctRow, Hex(0xFFFFFF)},
      {"letter case matters", {{"rowcolor", "#FF0000"}}, {}, ctRow, Hex(0xFFFFFF)},
  };
  TSkinPalette palette;
  palette.Table = DefaultSkinColorTable();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new skin for each case, so no line of an earlier case can decide a later one.
    TPlaylistNodeSkin skin;
    skin.Load(c.Skin);
    TNodeSkinRow row;
    row.Selector = c.Row;
    EXPECT_EQ(skin.Resolve(row, palette).Colors[c.Color], c.Expected);
  }
}

TEST(PlaylistNodeSkinTest, TheBuiltInSkinAndWhatOverridesIt) {
  TSkinPalette palette;
  palette.Table = DefaultSkinColorTable();
  TPlaylistNodeSkin skin;
  TNodeSkinRow underrun;
  underrun.Selector.NodeType = ntUnderrun;
  // The built-in skin gives underrun rows twice the ordinary height of 32, without anything
  // loaded.
  EXPECT_EQ(skin.Resolve(underrun, palette).Dimensions[dtRowHeight], 64);
  TNodeSkinRow played;
  played.Selector.PlayerState = psPlayed;
  EXPECT_EQ(skin.Resolve(played, palette).Fonts[plfcTitle].Color, Hex(0x808080));
  EXPECT_EQ(skin.Resolve(played, palette).Fonts[plfcTitle].Style, fsBold);
  EXPECT_EQ(skin.Resolve(played, palette).Fonts[plfcContent].Size, 10);
  // A general FontColor of skin.ini moves behind the built-in PlayedFontColor.
  skin.Load({{"FontColor", "#123456"}, {"rowheight", "99"}});
  // Order beats precision here: the general line is loaded after the built-in one for played rows,
  // so the title goes from 0x808080 to 0x123456.
  EXPECT_EQ(skin.Resolve(played, palette).Fonts[plfcTitle].Color, Hex(0x123456));
  // The rowheight entry loaded above has no effect, since keys are case sensitive; the height
  // stays 32 instead of 99.
  EXPECT_EQ(skin.Resolve(TNodeSkinRow{}, palette).Dimensions[dtRowHeight], 32);
  // Item colours: fixed ones beat every RowColor line, else a line with criteria wins.
  TNodeSkinRow colored;
  colored.ItemColor = Hex(0xABCDEF);
  colored.ItemColorsRow = true;
  colored.Selector.ItemType = pitMusic;
  skin.Load({{"MusicRowColor", "#010101"}});
  // The row is of type Music, so the line with that criterion wins over the item's own colour.
  EXPECT_EQ(skin.Resolve(colored, palette).Colors[ctRow], Hex(0x010101));
  colored.FixedItemColors = true;
  EXPECT_EQ(skin.Resolve(colored, palette).Colors[ctRow], Hex(0xABCDEF));
  colored.FixedItemColors = false;
  colored.Selector.ItemType = pitNews;
  // For a News row the Music line does not match, and the item's colour wins without being fixed.
  EXPECT_EQ(skin.Resolve(colored, palette).Colors[ctRow], Hex(0xABCDEF));
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// AssignFont changes the QFont in place and returns the colour separately, resolved for the
// current mode.
TEST(SkinManagerFontTest, AFontTakesTheConfigurationAndItsColourForTheMode) {
  TSkinManager skin;
  skin.LoadFromText("[CustomColors]\nCaption=#102030,#405060\n");
  TFontConfig config;
  config.Name = "DejaVu Sans";
  config.Size = 14;
  config.Style = fsBold | fsItalic;
  config.Color = TColorConfig("Caption");
  QFont font;
  EXPECT_EQ(skin.AssignFont(font, config), Hex(0x102030));
  EXPECT_EQ(font.family().toStdString(), "DejaVu Sans");
  EXPECT_EQ(font.pointSize(), 14);
  EXPECT_TRUE(font.bold());
  EXPECT_TRUE(font.italic());
  EXPECT_FALSE(font.underline());
  // An empty name and size keep the font's own.
  TFontConfig bare;
  bare.Color = TColorConfig("Caption");
  skin.SetMode(smDark);
  // The text is loaded again after the mode change, as this manager has no file to reread.
  skin.LoadFromText("[CustomColors]\nCaption=#102030,#405060\n");
  EXPECT_EQ(skin.AssignFont(font, bare), Hex(0x405060));
  EXPECT_EQ(font.pointSize(), 14);
  // Style has no "keep" value, unlike name and size: an empty style clears the bold set by the
  // first call.
  EXPECT_FALSE(font.bold());
  // Heights grow with the size.
  TFontConfig small = config, large = config;
  small.Size = 8;
  large.Size = 32;
  EXPECT_GT(skin.GetFontHeight(small), 0);
  EXPECT_GT(skin.GetFontHeight(large), skin.GetFontHeight(small));
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// A component can supply its own section before any skin text exists. It survives a reload, and a
// section of the same name in the file then overrides its values, here 22 by 40.
TEST(SkinManagerTest, ASectionGivenInCodeStandsUntilTheFileHasOne) {
  TSkinManager skin;
  auto values = TConfigStringList::Create();
  values->WriteString("RowHeight", "22");
  skin.SetSection("Cartwall", values);
  skin.SetMode(smDark);  // reloads
  EXPECT_EQ(skin.GetSectionValues("Cartwall")->ReadString("RowHeight", ""), "22");
  skin.LoadFromText("[Cartwall]\nRowHeight=40\n[Cartwall]\nFontSize=9\n");
  auto read = skin.GetSectionValues("Cartwall");
  EXPECT_EQ(read->ReadString("RowHeight", ""), "40");
  // A section written twice keeps the lines of both.
  EXPECT_EQ(read->ReadString("FontSize", ""), "9");
}

}  // namespace
}  // namespace skarvel::test

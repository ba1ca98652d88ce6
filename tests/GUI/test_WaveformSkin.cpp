/*
 * Checks how a waveform skin gets its colours, fonts, line widths and nominal level: from
 * defaults, then from configuration sections loaded one over another, and back to the defaults. A
 * load changes just the settings whose keys it finds, so the order of loads decides the result.
 * The last test turns a font setting into a Qt font.
 */
#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Waveform/WaveformSkin.h"
#include "GUIFixtures.h"

namespace skarvel::test {
namespace {

TEST(WaveformSkinTest, DefaultsFollowTheSkinColoursWithFocusedLikeNormal) {
  TWaveformSkin skin;
  EXPECT_EQ(skin.Colors[wcInactive], TColorConfig(scWaveformInactive));
  EXPECT_EQ(skin.Colors[wcNormal], TColorConfig(scWaveformNormal));
  EXPECT_EQ(skin.Colors[wcFocused], TColorConfig(scWaveformNormal));
  EXPECT_EQ(skin.Colors[wcWaveformDivider], TColorConfig(scWaveformWaveformDivider));
  EXPECT_EQ(skin.Colors[wcTitleDivider], TColorConfig(scWaveformTitleDivider));
  // The extra parentheses keep the macro from splitting the braced value at its commas.
  EXPECT_EQ(skin.Fonts[wfCuePosition], (TFont{"Arial", 8, fsBold, 0}));
  EXPECT_EQ(skin.Fonts[wfTimeline].Size, 6);
  EXPECT_EQ(skin.Dimensions[wdPositionLineWidth], 2);
  EXPECT_EQ(skin.Dimensions[wdFadeLineWidth], 1);
  EXPECT_EQ(skin.NominalLevel, 0);
}

TEST(WaveformSkinTest, SectionsLayerAndOnlyPresentKeysChangeAnything) {
  TWaveformSkin skin;
  int changes = 0;
  // Counts notifications: one per load or reset, however many settings it changes.
  skin.OnChange = [&] { ++changes; };

  auto general = TConfigStringList::Create();
  general->WriteString("NormalColor", "Red");
  general->WriteString("CueColor", "Yellow");
  general->WriteString("FocusedColor", "Blue");
  general->WriteInteger("PositionLineWidth", 3);
  general->WriteFloat("NominalLevel", -6);
  skin.LoadSkin(*general, "");

  auto player = TConfigStringList::Create();
  player->WriteString("WaveformNormalColor", "Green");
  player->WriteString("WaveformCueColor", "");  // present but empty: keeps Yellow
  player->WriteInteger("WaveformTimelineFontFontSize", 9);
  player->WriteString("WaveformTimelineFontFontName", "DejaVu Sans");
  player->WriteInteger("WaveformCueMarkerLineWidth", 4);
  player->WriteFloat("WaveformNominalLevel", -20);  // the level never takes the prefix
  // The prefix is put before each key except the level's. Green therefore replaces Red, while Blue
  // and the line width of 3 survive from the first section because this one does not mention them.
  skin.LoadSkin(*player, "Waveform");

  EXPECT_EQ(changes, 2);
  EXPECT_EQ(skin.Colors[wcNormal], TColorConfig(pcGreen));
  EXPECT_EQ(skin.Colors[wcCue], TColorConfig(pcYellow));
  EXPECT_EQ(skin.Colors[wcFocused], TColorConfig(pcBlue));
  EXPECT_EQ(skin.Colors[wcPlayed], TColorConfig(scWaveformPlayed));
  EXPECT_EQ(skin.Fonts[wfTimeline].Size, 9);
  EXPECT_EQ(skin.Fonts[wfTimeline].Name, "DejaVu Sans");
  EXPECT_EQ(skin.Fonts[wfTitle].Size, 8);
  EXPECT_EQ(skin.Dimensions[wdPositionLineWidth], 3);
  EXPECT_EQ(skin.Dimensions[wdCueMarkerLineWidth], 4);
  // -20 stands under a prefixed key and is ignored; -6 from the first load remains.
  EXPECT_FLOAT_EQ(skin.NominalLevel, -6);

  // The mix editor's prefix reads the level from the plain key too.
  auto mixEditor = TConfigStringList::Create();
  mixEditor->WriteFloat("NominalLevel", -3);
  mixEditor->WriteFloat("MixEditorNominalLevel", -30);
  skin.LoadSkin(*mixEditor, "MixEditor");
  EXPECT_FLOAT_EQ(skin.NominalLevel, -3);

  // Drops what all three loads have set and notifies once, making four in total with the third
  // load.
  skin.LoadDefaults();
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(skin.Colors[wcNormal], TColorConfig(scWaveformNormal));
  EXPECT_EQ(skin.Fonts[wfTimeline].Size, 6);
  EXPECT_EQ(skin.NominalLevel, 0);
}

TEST(WaveformSkinTest, FontSettingsBecomePainterFonts) {
  // Style flags combine with |, and the flag left out must come out as not underlined.
  const QFont font = FontToQFont(TFont{"DejaVu Sans", 11, fsBold | fsItalic, 0});
  EXPECT_EQ(font.family(), "DejaVu Sans");
  EXPECT_EQ(font.pointSize(), 11);
  EXPECT_TRUE(font.bold());
  EXPECT_TRUE(font.italic());
  EXPECT_FALSE(font.underline());
}

}  // namespace
}  // namespace skarvel::test

// What the DHD windows read from a console's ID export and show of the
// console: devices and mixers of the export with their lines, the logic
// descriptions and the picker's filter, and the fader law both ways.
#include <gtest/gtest.h>

#include <cmath>

#include "modules/DHD/DHDToolbox.h"

namespace skarvel::test {
namespace {

// An extended export of one console with two mixers, a comment line and a
// channel name that holds ";" itself.
const char* const kExtendedExport =
    "[Logic.Studio A]\n"
    "0x12=Mic On\n"
    "; exported by the configuration tool\n"
    "0x0A=Fader 1 Start\n"
    "[Audio.Studio A]\n"
    "0x101=CD 1\n"
    "[Channels.Studio A.Main]\n"
    "0x1=Player 1;0x0A;0x0B;0x101\n"
    "0x2=Talk; Back;0x0C;0x0D;0x102\n"
    "[Channels.Studio A.Sub]\n"
    "0x7=Phone;0x20;0x21;0x120\n";

TEST(DHDToolboxExportTest, ReadsDevicesMixersAndTheirLines) {
  TDHDToolboxExport file;
  file.SetText(kExtendedExport);
  EXPECT_EQ(file.Devices(), std::vector<std::string>{"Studio A"});
  EXPECT_EQ(file.Mixers("Studio A"), (std::vector<std::string>{"Main", "Sub"}));
  // The IDs stay text and keep the order of the export, 0x12 before 0x0A. The comment line between
  // them is dropped without ending the section.
  EXPECT_EQ(file.LogicIDs("Studio A"), (TDHDNameValueLines{{"0x12", "Mic On"}, {"0x0A", "Fader 1 Start"}}));
  EXPECT_EQ(file.AudioIDs("Studio A"), (TDHDNameValueLines{{"0x101", "CD 1"}}));
  const TDHDNameValueLines channels = file.FaderChannels("Studio A", "Main");
  ASSERT_EQ(channels.size(), 2u);
  // The lines are what the remote parses into its channel list.
  const TDHDChannelInfoArray parsed = ParseDHDChannels(channels);
  ASSERT_EQ(parsed.size(), 2u);
  // The name holds a ";" itself, so the line "Talk; Back;0x0C;0x0D;0x102" can only be read by
  // counting the three IDs from the end and taking what is left as the name.
  EXPECT_EQ(parsed[1].Name, "Talk; Back");
  EXPECT_EQ(parsed[1].FaderStartLogic, 0x0C);
  EXPECT_EQ(parsed[1].PFLLogic, 0x0D);
}

TEST(DHDToolboxExportTest, WhatIsNoExtendedExportHasNoDevicesOrNoMixers) {
  struct TCase {
    const char* Name;
    const char* Text;
    size_t Devices;
    size_t Mixers;
  };
  // The last two numbers are the devices found and the mixers of the first device. In "two
  // devices" the only channel section belongs to Studio B, so Studio A, the first, has no mixers.
  const TCase cases[] = {
      {"XML export", "<?xml version=\"1.0\"?>\n<export><logic id=\"0x12\">Mic On</logic></export>\n", 0, 0},
      {"plain export", "[Logic.Studio A]\n0x12=Mic On\n[Audio.Studio A]\n0x101=CD 1\n", 1, 0},
      {"two devices", "[Logic.Studio A]\n0x1=a\n[Logic.Studio B]\n0x1=b\n[Channels.Studio B.Main]\n0x1=x;0x1;0x2;0x3\n", 2, 0},
      // A section named after the prefix alone names no device.
      {"bare prefix", "[Logic.]\n0x1=a\n", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDHDToolboxExport file;
    file.SetText(c.Text);
    EXPECT_EQ(file.Devices().size(), c.Devices);
    // front() on an empty list is undefined, so the mixers are asked for only when there is a
    // device.
    if (!file.Devices().empty()) {
      EXPECT_EQ(file.Mixers(file.Devices().front()).size(), c.Mixers);
    }
  }
}

TEST(DHDToolboxExportTest, AnUnreadableFileRaises) {
  TDHDToolboxExport file;
  EXPECT_ANY_THROW(file.LoadFromFile("/nonexistent/console.dpx"));
}

TEST(DHDLogicDescriptionsTest, TakesIDsOneToFourThousandNinetyFive) {
  TDHDLogicDescriptions descriptions;
  // 0x1000 is 4096, one past the last valid ID. 0x10FFF is cut to its low sixteen bits, 0x0FFF,
  // and so lands on 4095. ID 0 keeps its fixed text "(None)" although the list names it.
  descriptions.Set({{"0x12", "Mic On"},
                    {"0x1000", "beyond the range"},
                    {"0x0", "zero"},
                    {"0xZZ", "no number"},
                    {"0x", "too short"},
                    {"0x10FFF", "kept to sixteen bits"}});
  EXPECT_EQ(descriptions.Get(18), "Mic On");
  EXPECT_EQ(descriptions.Get(0), "(None)");
  EXPECT_EQ(descriptions.Get(4095), "kept to sixteen bits");
  // The text to filter on starts with the ID in decimal and is in lower case, so the picker can
  // search by number as well as by name.
  EXPECT_EQ(descriptions.FilterText(18), "18 mic on");
  // A second list replaces the first.
  descriptions.Set({{"0x13", "Mic Off"}});
  // An ID without a description gives an empty string, which differs from the "(None)" of ID 0.
  EXPECT_EQ(descriptions.Get(18), "");
  EXPECT_EQ(descriptions.Get(19), "Mic Off");
}

TEST(DHDLogicDescriptionsTest, TheFilterNeedsEveryWord) {
  struct TCase {
    const char* Filter;
    bool Mic2, Mic1, Fader2;
  };
  // Words match as parts of the text, not as whole words: "2" finds "142 fader start" through its
  // number. "mic 2" misses "13 mic 1 on" because both words must occur. An empty filter matches
  // everything, and case and outer spaces in the filter do not count.
  const TCase cases[] = {{"mic 2", true, false, false},
                         {"  MIC  ", true, true, false},
                         {"", true, true, true},
                         {"2", true, false, true},
                         {"phone", false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Filter);
    EXPECT_EQ(DHDFilterMatches("12 mic 2 on", c.Filter), c.Mic2);
    EXPECT_EQ(DHDFilterMatches("13 mic 1 on", c.Filter), c.Mic1);
    EXPECT_EQ(DHDFilterMatches("142 fader start", c.Filter), c.Fader2);
  }
}

TEST(DHDFaderLawTest, MapsTravelToLevelAndBack) {
  struct TCase {
    double Position, Level;
  };
  // Equal steps of travel are not equal steps of level: from 0.25 to 0.5 the level rises by 30 dB,
  // from 0.5 to 0.75 by only 13. Each point is checked in both directions.
  const TCase points[] = {{0, -127}, {0.03125, -99}, {0.25, -43}, {0.5, -13}, {0.75, 0}, {0.78125, 1.5}, {0.9375, 10}};
  for (const auto& p : points) {
    SCOPED_TRACE(p.Position);
    EXPECT_NEAR(DHDFaderLevel(p.Position), p.Level, 1e-9);
    EXPECT_NEAR(DHDFaderPosition(p.Level), p.Position, 1e-9);
  }
  // Travel outside 0 to 1 is held at the ends. The level already reaches its top of 10 at 0.9375,
  // so the rest of the travel adds nothing.
  EXPECT_EQ(DHDFaderLevel(-0.5), -127);
  EXPECT_EQ(DHDFaderLevel(1), 10);
  EXPECT_EQ(DHDFaderLevel(2), 10);
  EXPECT_EQ(DHDFaderPosition(-300), 0);
  // A level of 10 maps to 0.9375 but one above it to the end of the travel, so a position beyond
  // 0.9375 does not survive the way to a level and back.
  EXPECT_EQ(DHDFaderPosition(12), 1);
}

TEST(DHDToolboxLinesTest, NameValueLinesMakeTheMemoTextAndBack) {
  const TDHDNameValueLines lines{{"0x12", "Mic On"}, {"0x1", "Player 1;0x0A;0x0B;0x101"}};
  EXPECT_EQ(DHDLinesText(lines), (std::vector<std::string>{"0x12=Mic On", "0x1=Player 1;0x0A;0x0B;0x101"}));
  // Empty lines and lines of spaces are dropped, so blank lines typed into the memo do not become
  // entries without a name.
  EXPECT_EQ(DHDLinesFromText({"0x12=Mic On", "", "  ", "0x1=Player 1;0x0A;0x0B;0x101"}), lines);
  EXPECT_EQ(DHDLinesFromText({"0x5"}), (TDHDNameValueLines{{"0x5", ""}}));
}

}  // namespace
}  // namespace skarvel::test

// M3U and M3U8 lists: what the exporters write for every item kind, what the
// importers make of it again, the lines only people write, the two EXTINF
// dialects, includes (and includes of themselves), relative names and bad lines.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "FormatFixtures.h"
#include "Classes/text/Tools.h"
#include "Playlist/M3UFormat.h"
#include "Playlist/PlaylistLoadResult.h"
#include "Playlist/PlaylistTextFiles.h"

namespace skarvel::test {
namespace {

// Writes playlists with the M3U exporters, reads lists with the importers and compares the items,
// warnings and file readings that come of it. Export saves a list and gives back its lines; Import
// loads a path with a new importer and leaves its number of warnings in fWarnings. The next Import
// overwrites that number, so a test has to check it first. ImportText puts hand-written text into
// a file beforehand, because the importers take a path and resolve relative names beside it. The
// record of file readings in Formats().FileCalls, by contrast, grows through a whole test.
class M3UFormat : public FormatsTestBase {
 protected:
  template <class T>
  IPlaylistPtr Import(const std::string& iPath) {
    auto importer = New<T>();
    IPlaylistPtr result = importer->LoadPlaylist(iPath, nullptr);
    fWarnings = importer->GetWarnings()->GetCount();
    return result;
  }
  IPlaylistPtr ImportText(const std::string& iText, const std::string& iName = "list.m3u") {
    Write(Path(iName), iText);
    return Import<TM3UPlaylistImporter>(Path(iName));
  }
  template <class T>
  std::vector<std::string> Export(const IPlaylistPtr& iList, const std::string& iName) {
    New<T>()->SavePlaylist(iList, Path(iName), nullptr);
    // teDetect lets one helper read what the different exporters write. The byte-order mark and
    // the line ends are gone from the result, so tests about those use Read instead.
    return ReadTextFileLines(Path(iName), teDetect);
  }
  std::shared_ptr<TFilePlaylistItem> File(const std::string& iName, double iDuration, const std::string& iTitle = "",
                                          const std::string& iArtist = "") {
    auto item = New<TFilePlaylistItem>(iTitle);
    item->SetFilename(iName);
    item->SetArtist(iArtist);
    item->SetDuration(iDuration);
    return item;
  }
  static std::string Attribute(const IPlaylistItemPtr& iItem, const std::string& iName) {
    return iItem->GetAttributes()->GetValue(iName);
  }
  int fWarnings = 0;
};

TEST_F(M3UFormat, ExtendedListOfAFileABreakAndAContainerIsSevenLinesAndReadsBack) {
  IPlaylistPtr list = NewList();
  // Fractions are treated in two ways: EXTINF rounds 200.4 up to 201, while the DUMMY line further
  // down cuts 30.9 to 30.
  list->Add(File(Path("music/song.mp3"), 200.4, "Song", "Band"));
  list->Add(New<TBreakPlaylistItem>("Top of hour"));
  auto container = New<TContainerPlaylistItem>("Block");
  auto dummy = New<TDummyPlaylistItem>("Placeholder");
  dummy->SetDuration(30.9);
  container->GetPlaylist()->Add(dummy);
  list->Add(container);

  const std::vector<std::string> lines = Export<TExtM3UPlaylistExporter>(list, "ext.m3u");
  EXPECT_EQ(lines, (std::vector<std::string>{"#EXTM3U", "#EXTINF:201,Band - Song", Path("music/song.mp3"),
                                              "#Skarvel BREAK Top of hour", "#Skarvel BEGINCONTAINER Block",
                                              "#Skarvel DUMMY 30 Placeholder", "#Skarvel ENDCONTAINER"}));
  // The first LF has to be the one of the first CR LF pair. A file without any line end fails as
  // well, since npos + 1 wraps around to 0.
  EXPECT_EQ(Read(Path("ext.m3u")).find('\n'), Read(Path("ext.m3u")).find("\r\n") + 1) << "lines end with CR LF";

  IPlaylistPtr loaded = Import<TM3UPlaylistImporter>(Path("ext.m3u"));
  EXPECT_EQ(Outline(loaded), "File:song.mp3 Break:Top of hour Container:Block [Dummy:Placeholder]");
  EXPECT_EQ(loaded->GetItem(0)->AsFile()->GetFilename(), Path("music/song.mp3"));
  EXPECT_EQ(fWarnings, 0);
}

TEST_F(M3UFormat, EveryKindSurvivesAnM3U8RoundTrip) {
  IPlaylistPtr list = NewList();
  auto command = New<TCommandPlaylistItem>("Jingle on");
  command->SetCommand("PLAYER 1-1 START");
  list->Add(command);
  auto silence = New<TSilencePlaylistItem>("Pause");
  silence->SetDuration(5);
  list->Add(silence);
  auto stream = New<TStreamPlaylistItem>("Ünïcode Radio");
  stream->SetDuration(3600);
  stream->SetURL("http://example.invalid/live");
  list->Add(stream);
  auto regions = New<TRegionContainerPlaylistItem>("Local news");
  // Regions 1 and 3 are filled and 2 is left empty, so reading back shows that contents return to
  // their numbered region and do not move up.
  regions->GetContent(1)->Add(New<TBreakPlaylistItem>("North"));
  regions->GetContent(3)->Add(New<TBreakPlaylistItem>("South"));
  list->Add(regions);
  // Quotes inside a title are written as they are, giving "Ads "A"" in the file, so the reader
  // cannot end the title at the second quote it meets.
  auto ads = New<TAdContainerPlaylistItem>("Ads \"A\"");
  TDateTime slot = 0;
  ASSERT_TRUE(TryEncodeDateTime({2024, 5, 17, 8, 0, 0, 0}, slot));
  ads->SetAdSlot(slot);
  ads->SetAdBlock(2);
  ads->GetPlaylist()->Add(File(Path("spot.mp3"), 30, "Spot"));
  list->Add(ads);
  // Without a slot the field is written empty, which leaves two spaces before the 4. That keeps
  // the block from being read as the slot, and the slot loads as 0.
  auto unslotted = New<TAdContainerPlaylistItem>("Unslotted");
  unslotted->SetAdBlock(4);
  list->Add(unslotted);
  auto outer = New<TContainerPlaylistItem>("Outer");
  auto inner = New<TContainerPlaylistItem>("Inner");
  inner->GetPlaylist()->Add(New<TBreakPlaylistItem>("Deep"));
  outer->GetPlaylist()->Add(inner);
  list->Add(outer);

  const std::vector<std::string> lines = Export<TM3U8PlaylistExporter>(list, "all.m3u8");
  EXPECT_EQ(Read(Path("all.m3u8")).substr(0, 3), "\xEF\xBB\xBF");
  for (const std::string& line : lines) EXPECT_NE(line.rfind("#EXT", 0), 0u) << line;
  EXPECT_EQ(lines[0], "#Skarvel COMMAND [Jingle on] PLAYER 1-1 START");
  EXPECT_EQ(lines[1], "#Skarvel SILENCE 5 Pause");
  EXPECT_EQ(lines[2], "#Skarvel STREAM 3600 [Ünïcode Radio] http://example.invalid/live");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "#Skarvel BEGINADCONTAINER \"Ads \"A\"\" 2024-05-17T08:00:00 2"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "#Skarvel BEGINADCONTAINER \"Unslotted\"  4"), lines.end());

  IPlaylistPtr loaded = Import<TM3U8PlaylistImporter>(Path("all.m3u8"));
  EXPECT_EQ(Outline(loaded),
            "Command:Jingle on Silence:Pause Stream:Ünïcode Radio RegionContainer:Local news {1: Break:North} "
            "{3: Break:South} AdContainer:Ads \"A\" [File:spot.mp3] AdContainer:Unslotted [] "
            "Container:Outer [Container:Inner [Break:Deep]]");
  EXPECT_EQ(std::dynamic_pointer_cast<ICommandPlaylistItem>(loaded->GetItem(0))->GetCommand(), "PLAYER 1-1 START");
  EXPECT_EQ(loaded->GetItem(1)->GetDuration(), 5);
  EXPECT_EQ(loaded->GetItem(2)->GetDuration(), 3600);
  EXPECT_EQ(std::dynamic_pointer_cast<IStreamPlaylistItem>(loaded->GetItem(2))->GetURL(), "http://example.invalid/live");
  auto loadedAds = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(loaded->GetItem(4));
  EXPECT_NEAR(loadedAds->GetAdSlot(), slot, 1e-6);
  EXPECT_EQ(loadedAds->GetAdBlock(), 2);
  auto loadedUnslotted = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(loaded->GetItem(5));
  EXPECT_EQ(loadedUnslotted->GetAdSlot(), 0);
  EXPECT_EQ(loadedUnslotted->GetAdBlock(), 4);
  EXPECT_EQ(fWarnings, 0);
}

TEST_F(M3UFormat, ExtInfSecondsRoundUpTheLengthCutToFadeEndAndCueOut) {
  // A fade end or cue out of 0 means not set. The shortest of the set values and the duration
  // counts, and rounding comes last: 200.4 with 150 and 180 gives 150, a cue out of 250 lies past
  // the end and leaves 201, a fade end of 190.2 becomes 191, and a whole 180 stays 180.
  struct TCase {
    double Duration, FadeEnd, CueOut;
    int Expected;
  } cases[] = {
      {200.4, 0, 0, 201}, {200.4, 0, 180, 180}, {200.4, 150, 180, 150}, {200.4, 0, 250, 201},
      {200.4, 190.2, 0, 191}, {180, 0, 0, 180},
  };
  for (const TCase& c : cases) {
    IPlaylistPtr list = NewList();
    auto file = File("a.mp3", c.Duration, "A");
    file->SetCuePosition(ptFadeEnd, c.FadeEnd);
    file->SetCuePosition(ptCueOut, c.CueOut);
    list->Add(file);
    EXPECT_EQ(Export<TExtM3UPlaylistExporter>(list, "x.m3u")[1], "#EXTINF:" + std::to_string(c.Expected) + ",A")
        << c.Duration << " " << c.FadeEnd << " " << c.CueOut;
  }
}

TEST_F(M3UFormat, PendingLinesShapeTheNextItemOnly) {
  // FIXTIME, TYPE and COLOR make no item but wait for the next one, so these ten lines give six
  // items. Several may wait together, as TYPE and COLOR do before the first DUMMY. Once used they
  // are gone, which is why b.mp3 has normal timing and the second DUMMY is no jingle.
  IPlaylistPtr loaded = ImportText(
      "#Skarvel FIXTIME 08:00:00\r\n"
      "a.mp3\r\n"
      "b.mp3\r\n"
      "#Skarvel   TYPE Jingle\r\n"
      "#Skarvel COLOR #FF0000\r\n"
      "#Skarvel DUMMY 1:30 Station ID\r\n"
      "#Skarvel DUMMY\r\n"
      "#Skarvel COLOR #00FF00\r\n"
      "#Skarvel ID 17 NoSuchDatabase\r\n"
      "#Skarvel BREAK\r\n");
  ASSERT_EQ(loaded->GetCount(), 6);
  EXPECT_EQ(loaded->GetItem(0)->GetTiming(), timHard);
  EXPECT_NEAR(loaded->GetItem(0)->GetFixTime(), 8.0 / 24, 1e-9);
  EXPECT_EQ(loaded->GetItem(1)->GetTiming(), timNormal);
  EXPECT_EQ(loaded->GetItem(2)->GetItemType(), pitJingle);
  EXPECT_EQ(loaded->GetItem(2)->GetColor(), 0x0000FFu) << "red in the low byte";
  EXPECT_EQ(loaded->GetItem(2)->GetDuration(), 90);
  EXPECT_EQ(loaded->GetItem(2)->GetTitle(), "Station ID");
  EXPECT_NE(loaded->GetItem(3)->GetItemType(), pitJingle);
  EXPECT_EQ(loaded->GetItem(4)->GetTitle(), "Invalid database");
  EXPECT_EQ(loaded->GetItem(4)->GetArtist(), "Error");
  EXPECT_NE(loaded->GetItem(4)->GetColor(), 0x00FF00u);
  EXPECT_EQ(loaded->GetItem(5)->GetObjectClassID(), "Break");
  EXPECT_EQ(loaded->GetItem(5)->GetColor(), 0x00FF00u) << "the colour waits past the database line";
}

TEST_F(M3UFormat, DatabaseLinesLookUpByIDInTheNamedOrTheImportersDatabase) {
  auto database = New<TLookupDatabase>();
  database->UniqueID = "db1";
  // Lookups arrive as "any:" plus the ID. ID 5 comes without a database name and is still found; 7
  // is not among the known ones and fails.
  database->Known = {"any:5", "any:6"};
  fInstance.Databases->Add(database);
  IPlaylistPtr loaded = ImportText(
      "#Skarvel TYPE News\n"
      "#Skarvel ID 5\n"
      "#Skarvel ID 6 db1\n"
      "#Skarvel COLOR #0000FF\n"
      "#Skarvel ID 7 db1\n"
      "after.mp3\n");
  EXPECT_EQ(Titles(loaded), (std::vector<std::string>{"any:5", "any:6", "Not found: any:7", "after.mp3"}));
  EXPECT_EQ(loaded->GetItem(0)->GetItemType(), pitNews);
  EXPECT_EQ(loaded->GetItem(2)->GetArtist(), "Error");
  EXPECT_EQ(loaded->GetItem(3)->GetColor(), 0xFF0000u) << "a failed lookup leaves the pending colour";
}

TEST_F(M3UFormat, CommandAndStreamLinesWithoutTheirOptionalParts) {
  // A bracketed title counts only directly after the keyword or the duration, so the [now] at the
  // end stays part of the command. The URL takes the rest of the line, spaces included, and
  // doubles as the title when none is given.
  IPlaylistPtr loaded = ImportText(
      "#Skarvel COMMAND PLAYLIST 1 NEXT [now]\n"
      "#Skarvel STREAM - http://example.invalid/a b\n"
      "#Skarvel STREAM 0:10 [Ten seconds] http://example.invalid/b\n");
  ASSERT_EQ(loaded->GetCount(), 3);
  auto command = std::dynamic_pointer_cast<ICommandPlaylistItem>(loaded->GetItem(0));
  EXPECT_EQ(command->GetCommand(), "PLAYLIST 1 NEXT [now]");
  EXPECT_EQ(command->GetTitle(), New<TCommandPlaylistItem>()->GetTitle()) << "the kind's own title stays";
  auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(loaded->GetItem(1));
  EXPECT_EQ(stream->GetURL(), "http://example.invalid/a b");
  EXPECT_EQ(stream->GetTitle(), "http://example.invalid/a b");
  EXPECT_EQ(New<TStreamPlaylistItem>()->GetDuration(), stream->GetDuration()) << "\"-\" leaves the duration";
  EXPECT_EQ(loaded->GetItem(2)->GetTitle(), "Ten seconds");
  EXPECT_EQ(loaded->GetItem(2)->GetDuration(), 10);
}

TEST_F(M3UFormat, BadLinesBecomeErrorItemsAndTheRestLoads) {
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "#Skarvel BEGINCONTAINER level\n";
  // A bad line costs itself and not its neighbours. For the refused region 300 the error item
  // lands behind the region container in the outer list, and neither lost.mp3 nor the ENDREGION
  // after it turns up there. Region 2 still fills, and ENDREGIONCONTAINER closes both it and the
  // container, so c.mp3 is back at the top level.
  IPlaylistPtr loaded = ImportText(
      "#Skarvel FIXTIME 25:00:00\n"
      "a.mp3\n"
      "#Skarvel ENDCONTAINER\n"
      "b.mp3\n"
      "#Skarvel BEGINREGIONCONTAINER R\n"
      "#Skarvel BEGINREGION 300\n"
      "lost.mp3\n"
      "#Skarvel ENDREGION\n"
      "#Skarvel BEGINREGION 2\n"
      "kept.mp3\n"
      "#Skarvel ENDREGIONCONTAINER\n"
      "c.mp3\n" +
      deep + "d.mp3\n");
  const std::vector<std::string> titles = Titles(loaded);
  ASSERT_GE(titles.size(), 7u);
  EXPECT_EQ(titles[0], "M3U IMPORT ERROR: #Skarvel FIXTIME 25:00:00");
  EXPECT_NE(Attribute(loaded->GetItem(0), "Error Message"), "");
  EXPECT_EQ(titles[1], "a.mp3");
  EXPECT_EQ(titles[2], "M3U IMPORT ERROR: #Skarvel ENDCONTAINER") << "an end line with nothing to end";
  EXPECT_EQ(titles[3], "b.mp3");
  EXPECT_EQ(loaded->GetItem(4)->GetObjectClassID(), "RegionContainer");
  EXPECT_EQ(Outline(std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(loaded->GetItem(4))->GetContent(2)),
            "File:kept.mp3")
      << "a region without its end line ends with the container";
  EXPECT_EQ(titles[5], "M3U IMPORT ERROR: #Skarvel BEGINREGION 300");
  EXPECT_EQ(titles[6], "c.mp3");
  // Far nesting is refused at some depth, and what follows still loads.
  std::string refusal;
  // The refusal can lie deep inside the containers, so the whole tree is searched. The test asks
  // for the message and not for a particular depth.
  loaded->Traverse([&](const IPlaylistItemPtr& iItem) {
    if (Attribute(iItem, "Error Message") == "Containers nested too deeply") refusal = iItem->GetTitle();
  });
  EXPECT_EQ(refusal, "M3U IMPORT ERROR: #Skarvel BEGINCONTAINER level");
  EXPECT_NE(Outline(loaded).find("File:d.mp3"), std::string::npos);
  EXPECT_GE(fWarnings, 4);
}

TEST_F(M3UFormat, TheTwoExtInfDialectsCarryArtistTitleDurationAndCuePoints) {
  // In the SPL: dialect the fields are artist, title, duration, one that is not checked, then cue
  // in, ramp and fade out in milliseconds: 1500 gives 1.5 seconds, 12000 gives 12. In the other,
  // counting the artist as field 0, field 6 is the type, 8 for music; field 7 gives the ramp, 10
  // cue in, 12 start next and 14 outro, in milliseconds, but field 11 is in seconds. Fields 3, 4,
  // 5, 8, 9 and 13 just hold their own number and are not checked.
  IPlaylistPtr loaded = ImportText(
      "#EXTINF:SPL:Band|Song|183.5|x|1500|12000|-5\n"
      "one.mp3\n"
      "#EXTINF:SPL:Band|Song|1.5\n"
      "two.mp3\n"
      "#EXTINF:245.25,|Artist B|Title B|Rock|3|4|5|8|9000|8|9|2500|4|200000|13|230000\n"
      "three.mp3\n"
      "#EXTINF:10.0,|A|T|C|3|4|5|42|0|8|9|0|0|0|13|0\n"
      "four.mp3\n");
  ASSERT_EQ(loaded->GetCount(), 4);
  IPlaylistItemPtr one = loaded->GetItem(0);
  EXPECT_EQ(one->GetArtist(), "Band");
  EXPECT_EQ(one->GetTitle(), "Song");
  EXPECT_EQ(one->GetDuration(), 183.5);
  EXPECT_EQ(one->GetCuePosition(ptCueIn), 1.5);
  EXPECT_EQ(one->GetCuePosition(ptRamp1), 12);
  EXPECT_EQ(one->GetCuePosition(ptFadeOut), 0) << "negative milliseconds count as 0";
  EXPECT_EQ(loaded->GetItem(1)->GetTitle(), "two.mp3") << "too few fields: nothing applied";

  IPlaylistItemPtr three = loaded->GetItem(2);
  EXPECT_EQ(three->GetArtist(), "Artist B");
  EXPECT_EQ(three->GetTitle(), "Title B");
  EXPECT_EQ(three->GetDuration(), 245.25);
  EXPECT_EQ(Attribute(three, "SPL Category"), "Rock");
  EXPECT_EQ(three->GetItemType(), pitMusic);
  EXPECT_EQ(three->GetCuePosition(ptRamp1), 9);
  EXPECT_EQ(three->GetCuePosition(ptCueIn), 2.5);
  EXPECT_EQ(three->GetCuePosition(ptStartNext), 200);
  EXPECT_EQ(three->GetCuePosition(ptFadeOut), 200 + 4) << "start next plus field 11 in seconds";
  EXPECT_EQ(three->GetCuePosition(ptOutro), 230);
  EXPECT_EQ(loaded->GetItem(3)->GetItemType(), pitUnknown) << "type 42 names no kind";
  EXPECT_EQ(loaded->GetItem(3)->GetCuePosition(ptFadeOut), 0) << "no start next: no fade out";

  // Cue points come from the list, so the import does not search them.
  const auto& calls = fInstance.Formats().FileCalls;
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_FALSE(calls[0].Tasks.Contains(fitAutoCue));
}

// A long list that names few files reads each file once per import; every
// line still gets an item of its own, shaped by its own lines.
TEST_F(M3UFormat, EachDistinctFileIsReadOncePerImport) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "song" + std::to_string(i % 3) + ".mp3\n";
  IPlaylistPtr loaded = ImportText(text);
  ASSERT_EQ(loaded->GetCount(), 30);
  // A reference, so the readings of the second import below show up in it: three and three make
  // six.
  const auto& calls = fInstance.Formats().FileCalls;
  EXPECT_EQ(calls.size(), 3u);
  std::set<IPlaylistItem*> distinct;
  for (int i = 0; i < loaded->GetCount(); ++i) distinct.insert(loaded->GetItem(i).get());
  EXPECT_EQ(distinct.size(), 30u);
  // Items 0 and 3 both come from song0.mp3, which was read once. Renaming one must leave the other
  // alone, so lines get copies and not a shared item.
  loaded->GetItem(0)->SetTitle("changed");
  EXPECT_NE(loaded->GetItem(3)->GetTitle(), "changed");
  EXPECT_EQ(loaded->GetItem(3)->AsFile()->GetFilename(), Path("song0.mp3"));
  // A second import reads the files again: they may have changed.
  ImportText(text);
  EXPECT_EQ(calls.size(), 6u);
}

// A long list is read ahead on several threads: still one reading per file
// and kind of reading, the items in the order of the lines, and a file that
// cannot be read an error item at each of its lines.
TEST_F(M3UFormat, ALongListIsReadAheadInTheOrderOfItsLines) {
  fInstance.Formats().FailingFiles = {Path("bad.mp3")};
  std::string text;
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    // bad.mp3 comes at i = 7, 27 and 47; the rest go round 16 songs. song7.mp3 loses its first
    // turn to the bad file but comes again at 23, so all 16 are read.
    names.push_back(i % 20 == 7 ? "bad.mp3" : "song" + std::to_string(i % 16) + ".mp3");
    if (i == 5) text += "#EXTINF:SPL:Band|Song|1.5\n";  // this line's file is read without searching cue points
    text += names.back() + "\n";
  }
  Write(Path("long.m3u"), text);
  auto importer = New<TM3UPlaylistImporter>();
  // Cue search has to be asked for here, so that the EXTINF line before the sixth file can take it
  // away. That line has too few fields to change the item, yet still makes for a reading of
  // song5.mp3 without the search. The later turns of that song, at 21, 37 and 53, share a reading
  // with it.
  importer->SetFileImportTasks(TFileImportTasks{fitAutoCue});
  IPlaylistPtr loaded = importer->LoadPlaylist(Path("long.m3u"), nullptr);
  ASSERT_EQ(loaded->GetCount(), 60);
  for (int i = 0; i < 60; ++i) {
    IPlaylistItemPtr item = loaded->GetItem(i);
    if (names[i] == "bad.mp3") {
      EXPECT_EQ(item->GetObjectClassID(), "Error") << i;
    } else {
      ASSERT_TRUE(item->AsFile()) << i;
      EXPECT_EQ(item->AsFile()->GetFilename(), Path(names[i])) << i;
    }
  }
  // Keyed by file and by whether cues were searched, since those two readings cannot stand in for
  // each other. Counting instead of comparing a sequence leaves the threads free to read in any
  // order.
  std::map<std::pair<std::string, bool>, int> readings;
  for (const auto& call : fInstance.Formats().FileCalls) ++readings[{call.Filename, call.Tasks.Contains(fitAutoCue)}];
  for (const auto& [reading, count] : readings) {
    if (reading.first == Path("bad.mp3")) continue;  // read again by each of its lines
    EXPECT_EQ(count, 1) << reading.first << " cues searched " << reading.second;
  }
  EXPECT_EQ(readings.size(), 18u) << "16 songs, song5 also without cue search, and the bad file";
}

TEST_F(M3UFormat, RelativeNamesMeanFilesBesideTheListWhateverTheCurrentFolder) {
  const std::string before = std::filesystem::current_path().string();
  // Backslashes count as separators, and .. is resolved, so lists and ../other give other/x.mp3. A
  // name starting with / and a URL are taken as they stand.
  Write(Path("lists/day.m3u"), "sub\\song.mp3\r\n../other/x.mp3\r\n/abs/y.mp3\r\nhttp://example.invalid/z.mp3\r\n");
  IPlaylistPtr loaded = Import<TM3UPlaylistImporter>(Path("lists/day.m3u"));
  ASSERT_EQ(loaded->GetCount(), 4);
  EXPECT_EQ(loaded->GetItem(0)->AsFile()->GetFilename(), Path("lists/sub/song.mp3"));
  EXPECT_EQ(loaded->GetItem(1)->AsFile()->GetFilename(), Path("other/x.mp3"));
  EXPECT_EQ(loaded->GetItem(2)->AsFile()->GetFilename(), "/abs/y.mp3");
  EXPECT_EQ(loaded->GetItem(3)->AsFile()->GetFilename(), "http://example.invalid/z.mp3");
  // The current folder belongs to the whole process, so the importer must not resolve names by
  // switching it.
  EXPECT_EQ(std::filesystem::current_path().string(), before);
}

TEST_F(M3UFormat, UrlEncodedAndAnsiNames) {
  Write(Path("vlc.m3u"), "My%20Song%2Bmore.mp3\n");
  // Only this importer decodes, %20 to a space and %2B to a plus. The plain one leaves the percent
  // signs of the same list alone, as they may be part of a real name.
  EXPECT_EQ(Import<TUrlEncodedM3UPlaylistImporter>(Path("vlc.m3u"))->GetItem(0)->AsFile()->GetFilename(),
            Path("My Song+more.mp3"));
  EXPECT_EQ(Import<TM3UPlaylistImporter>(Path("vlc.m3u"))->GetItem(0)->AsFile()->GetFilename(),
            Path("My%20Song%2Bmore.mp3"));
  // These bytes are not valid UTF-8 and are read as Windows-1252, where E9 is é and 80 is €.
  Write(Path("win.m3u"), "Caf\xE9 \x80.mp3\r\n");
  EXPECT_EQ(Import<TM3UPlaylistImporter>(Path("win.m3u"))->GetItem(0)->GetTitle(), "Café €.mp3");
}

// Lists saved on Windows often start with a UTF-8 byte-order mark: it is no
// part of the first line, whichever of the importers reads the list.
TEST_F(M3UFormat, AByteOrderMarkIsNoPartOfTheFirstLine) {
  struct TCase {
    std::string Importer;
    std::function<IPlaylistPtr(const std::string&)> Import;
    std::string FirstName;
  };
  const std::vector<TCase> cases = {
      {"M3U", [this](const std::string& iPath) { return Import<TM3UPlaylistImporter>(iPath); }, "first%20song.mp3"},
      {"URL-encoded", [this](const std::string& iPath) { return Import<TUrlEncodedM3UPlaylistImporter>(iPath); },
       "first song.mp3"},
      {"M3U8", [this](const std::string& iPath) { return Import<TM3U8PlaylistImporter>(iPath); }, "first%20song.mp3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Importer);
    // The literal is split after the mark because the f of "first" is a hex digit and would be
    // drawn into the \xBF escape.
    Write(Path("marked.m3u"), "\xEF\xBB\xBF" "first%20song.mp3\r\n#Skarvel BREAK B\r\n");
    IPlaylistPtr plain = c.Import(Path("marked.m3u"));
    ASSERT_EQ(plain->GetCount(), 2);
    ASSERT_TRUE(plain->GetItem(0)->AsFile());
    EXPECT_EQ(plain->GetItem(0)->AsFile()->GetFilename(), Path(c.FirstName));
    EXPECT_EQ(fWarnings, 0);

    // A header line behind the mark is still a header, not a file.
    Write(Path("marked.m3u"), "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:201,Band - Song\r\nsong.mp3\r\n");
    IPlaylistPtr extended = c.Import(Path("marked.m3u"));
    EXPECT_EQ(Outline(extended), "File:song.mp3");
    EXPECT_EQ(fWarnings, 0);
  }
}

TEST_F(M3UFormat, IncludesReadOtherListsButNeverThemselves) {
  Write(Path("inc/part.m3u"), "p1.mp3\n#Skarvel BREAK in part\n");
  Write(Path("inc/main.m3u"), "m1.mp3\n#Skarvel INCLUDE part.m3u\nm2.mp3\n");
  EXPECT_EQ(Titles(Import<TM3UPlaylistImporter>(Path("inc/main.m3u"))),
            (std::vector<std::string>{"m1.mp3", "p1.mp3", "in part", "m2.mp3"}));

  Write(Path("inc/self.m3u"), "s1.mp3\n#Skarvel INCLUDE self.m3u\ns2.mp3\n");
  IPlaylistPtr self = Import<TM3UPlaylistImporter>(Path("inc/self.m3u"));
  // The list is refused the first time it names itself, so s1.mp3 appears once, and reading goes
  // on after the line.
  ASSERT_EQ(self->GetCount(), 3);
  EXPECT_EQ(self->GetItem(1)->GetTitle(), "M3U IMPORT ERROR: #Skarvel INCLUDE self.m3u");
  EXPECT_EQ(Attribute(self->GetItem(1), "Error Message"), "Playlist includes itself: " + Path("inc/self.m3u"));
  EXPECT_EQ(self->GetItem(2)->GetTitle(), "s2.mp3");

  // Around a ring of three lists the list that would come round again is refused.
  Write(Path("inc/a.m3u"), "a.mp3\n#Skarvel INCLUDE b.m3u\n");
  // The detour gives c.m3u a roundabout path. The a.m3u it names beside itself must still be
  // recognised as the list the import began with.
  Write(Path("inc/b.m3u"), "b.mp3\n#Skarvel INCLUDE ./sub/../c.m3u\n");
  Write(Path("inc/c.m3u"), "c.mp3\n#Skarvel INCLUDE a.m3u\n");
  const std::vector<std::string> ring = Titles(Import<TM3UPlaylistImporter>(Path("inc/a.m3u")));
  EXPECT_EQ(ring, (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "M3U IMPORT ERROR: #Skarvel INCLUDE a.m3u"}));

  // A chain of distinct lists ends at a fixed depth, with an error item there.
  for (int i = 0; i < 40; ++i)
    Write(Path("chain/" + std::to_string(i) + ".m3u"),
          std::to_string(i) + ".mp3\n#Skarvel INCLUDE " + std::to_string(i + 1) + ".m3u\n");
  // Lists 0 to 15 are read and the include of 16 is refused: 16 songs and one error make 17. The
  // files go up to 39, so the refusal is not a missing file.
  const std::vector<std::string> chain = Titles(Import<TM3UPlaylistImporter>(Path("chain/0.m3u")));
  ASSERT_EQ(chain.size(), 17u);
  EXPECT_EQ(chain[15], "15.mp3");
  EXPECT_EQ(chain[16], "M3U IMPORT ERROR: #Skarvel INCLUDE 16.m3u");
}

// An included list that could be read only in part gives what it holds; its
// line says what was lost, and the including list itself is read whole.
TEST_F(M3UFormat, ADamagedIncludedListGivesWhatItHoldsAndItsLineSaysWhatWasLost) {
  IPlaylistPtr part = NewList();
  for (const char* title : {"p1", "p2", "p3"}) part->Add(New<TDummyPlaylistItem>(title));
  std::filesystem::create_directories(Path("inc"));
  part->SaveToFile(Path("inc/part.skp"));
  const std::string text = Read(Path("inc/part.skp"));
  // Cuts off the last closing tag and the three characters before it, so the file breaks off near
  // its end and can be read only in part.
  Write(Path("inc/part.skp"), text.substr(0, text.rfind("</Playlist>") - 3));
  // Loading the damaged list by itself shows what survives, so the expected titles need not assume
  // where the reader gives up.
  const TPlaylistLoadResult alone = LoadPlaylistFile(fInstance, Path("inc/part.skp"));
  ASSERT_TRUE(alone.Damage);
  ASSERT_GT(alone.Playlist->GetCount(), 0);

  Write(Path("inc/main.m3u"), "m1.mp3\n#Skarvel INCLUDE part.skp\nm2.mp3\n");
  const TPlaylistLoadResult main = LoadPlaylistFile(fInstance, Path("inc/main.m3u"));
  EXPECT_FALSE(main.Damage);
  std::vector<std::string> expected{"m1.mp3"};
  for (const std::string& title : Titles(alone.Playlist)) expected.push_back(title);
  expected.push_back("M3U IMPORT ERROR: #Skarvel INCLUDE part.skp");
  expected.push_back("m2.mp3");
  EXPECT_EQ(Titles(main.Playlist), expected);
  // The error item is next to last, ahead of m2.mp3: with two survivors there would be five titles
  // and it would be at index 3.
  EXPECT_EQ(Attribute(main.Playlist->GetItem(static_cast<int>(expected.size()) - 2), "Error Message"),
            alone.Damage->Describe());
}

TEST_F(M3UFormat, AFileThatCannotBeReadFailsAsAWhole) {
  // A missing list is an exception that names the path, unlike a bad line inside a list, which
  // becomes an error item.
  try {
    Import<TM3UPlaylistImporter>(Path("missing.m3u"));
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Error loading " + Path("missing.m3u"));
  }
}

TEST_F(M3UFormat, FilesOfTheFormatsGoThroughThePlaylistsOwnLoadAndSave) {
  IPlaylistPtr list = NewList();
  list->Add(New<TBreakPlaylistItem>("B"));
  // The extension .m3u8 is enough to pick the exporter here, while the second save names the
  // filter ExtM3U. Both files are compared byte for byte, so the mark and the CR LF count too.
  list->SaveToFile(Path("x.m3u8"));
  EXPECT_EQ(Read(Path("x.m3u8")), "\xEF\xBB\xBF#Skarvel BREAK B\r\n");
  list->SaveToFileWithFilter(Path("y.m3u"), "ExtM3U");
  EXPECT_EQ(Read(Path("y.m3u")), "#EXTM3U\r\n#Skarvel BREAK B\r\n");
  IPlaylistPtr loaded = NewList();
  loaded->LoadFromFile(Path("y.m3u"));
  EXPECT_EQ(Outline(loaded), "Break:B");
  // All three importers write their lists back as plain M3U.
  for (const auto& importer : std::vector<std::shared_ptr<TBaseM3UPlaylistImporter>>{
           New<TM3UPlaylistImporter>(), New<TM3U8PlaylistImporter>(), New<TUrlEncodedM3UPlaylistImporter>()})
    EXPECT_TRUE(std::dynamic_pointer_cast<TM3UPlaylistExporter>(importer->CreateExporter()));
}

}  // namespace
}  // namespace skarvel::test

// The logs of outside music and traffic schedulers: each small file, written
// from its format's description, becomes the playlist the format gives,
// whole or filtered to one hour or block.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>

#include "Classes/core/SimpleThread.h"
#include "FormatFixtures.h"
#include "Playlist/EnvelopeInterface.h"
#include "modules/PlaylistImportPro/FileLogImporters.h"
#include "modules/PlaylistImportPro/IDLogImporters.h"
#include "modules/PlaylistImportPro/ShowImporters.h"
#include "modules/PlaylistImportPro/SimpleImporters.h"

namespace skarvel::test {
namespace {

using TImporterMaker = std::function<std::shared_ptr<TBasePlaylistImporter>(IInstanceData&)>;
// Wraps the importer's type in a function, so that a table can hold importers of different
// classes. Nothing is created until a case calls the function with the test's instance, which
// gives each case a fresh importer.
template <class T>
TImporterMaker Make() {
  return [](IInstanceData& i) { return CreateInstanceObject<T>(i); };
}

// One row of the format table: Load turns the first fields into a playlist and Expect holds what
// Describe must print for it. Text and Expect are strings rather than literals because some rows
// build them with padding.
struct TLogCase {
  const char* Name;
  TImporterMaker Importer;
  const char* File;
  std::string Text;
  // Hour -2 wins over Block. Hour -1 with a block filters by block in every hour: block 30 keeps
  // both 08:30 and 09:30 of the simple CSV case.
  int Hour, Block;  // -1: whole file or no filter; -2 for the hour: LoadPlaylist
  std::string Expect;
};

class SchedulerLogImporters : public FormatsTestBase {
 protected:
  // The IDs are written as kind and ID, the kind being the way an importer asks: the same 42 is
  // listed as internal and as external. A row that uses a new ID needs its entry here, in the kind
  // its importer looks up.
  SchedulerLogImporters() {
    fDatabase->Known = {"internal:12345", "external:7", "external:CB 4711", "external:CB 9", "any:101",
                        "any:102",        "any:103",    "any:5",            "any:6",          "any:7",
                        "internal:42",    "external:42", "any:4711",        "external:A1",    "external:X9"};
    fInstance.Databases->Add(fDatabase);
  }
  // Takes the route that the row's Hour and Block select. The split modes are set only for the
  // filtered routes, before loading; a whole-file load runs with the importer's defaults.
  IPlaylistPtr Load(const TLogCase& c) {
    Write(Path(c.File), c.Text);
    auto importer = c.Importer(fInstance);
    if (c.Hour == -2) return importer->LoadPlaylist(Path(c.File), nullptr);
    importer->SetHourSplitMode(smAutomatic);
    importer->SetBlockSplitMode(smAutomatic);
    if (c.Block == -1) return importer->LoadPlaylistHour(Path(c.File), c.Hour, nullptr);
    return importer->LoadPlaylistBlock(Path(c.File), c.Hour, c.Block, nullptr);
  }
  // Kind, title, artist, and for fixed items the timing and time; containers with their content.
  std::string Describe(const IPlaylistPtr& iList) {
    std::ostringstream s;
    for (int i = 0; i < iList->GetCount(); ++i) {
      IPlaylistItemPtr item = iList->GetItem(i);
      if (i > 0) s << " | ";
      s << item->GetObjectClassID() << ":" << item->GetTitle();
      const bool error = item->GetObjectClassID() == "Error";
      if (!item->GetArtist().empty() && !error) s << "/" << item->GetArtist();
      // The fixed time is a fraction of a day, hence the factor 86400: 08:00 is a third of a day
      // and becomes 28800 seconds.
      if (item->GetTiming() != timNormal)
        s << " @" << TEnum<TTiming>::ToKey(item->GetTiming()) << " " << FormatTimeValue("hh:nn:ss", false, item->GetFixTime() * 86400);
      // Cutting off the test's folder keeps expected names independent of where the files were
      // written; a path outside it, such as /a/song.wav, stays whole.
      if (auto file = item->AsFile()) s << " <" << ReplaceAll(file->GetFilename(), fDir.string() + "/", "") << ">";
      // Dummies and error items carry their own kind as type.
      const bool ownType = error || item->GetObjectClassID() == "Dummy" || item->GetObjectClassID() == "Container";
      // For error, dummy and container items the type is printed only if it is News or Music, as
      // in "Dummy:Talk #News"; other items show every type but the unknown one.
      if (item->GetItemType() != pitUnknown && (!ownType || item->GetItemType() == pitNews || item->GetItemType() == pitMusic))
        s << " #" << TEnum<TPlaylistItemType>::ToKey(item->GetItemType());
      // Containers are described by the same function, so nesting of any depth shows; an empty one
      // prints "[]".
      if (auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(item))
        s << " [" << Describe(container->GetPlaylist()) << "]";
    }
    return s.str();
  }
  // The member initializer runs before the constructor's body, which can therefore fill the
  // database and register it.
  std::shared_ptr<TLookupDatabase> fDatabase = New<TLookupDatabase>();
};

// One row per rule of a format. The DynaMix block is minute and second put together, so 08:30:15
// is block 30 * 100 + 15 = 3015 of hour 8, and asking for block 30 gives an empty list. Lines that
// can't be read mostly become error items in their place instead of failing the load, while AAS
// drops them silently.
TEST_F(SchedulerLogImporters, EachFormatTurnsItsLogIntoThePlaylistItDescribes) {
  // Kept apart because its tabs are the point: the last of the six fields, 42, is the ID that the
  // importer looks up.
  const std::string tlfLine = "08:15:00\t00:03\tSong title\tx\ty\t42";
  // In the TPI block row, the first B opens block 1 and the next one block 2; "B,5" sets the
  // number to 5 and the B after it counts on to 6, so hour 8, block 6 holds just "six". With the
  // hour filter on 9, the two blocks of 08:00 don't count, and the one at 09:00 is block 1. In the
  // Powergold rows, 08:00 and 09:00 are fixed as the first entries of their hours and 08:10 is
  // not; loading only hour 9 leaves its entry without a fixed time.
  const std::vector<TLogCase> cases = {
      // TPI text playlists
      {"TPI hard file with title", Make<TTPIPlaylistImporter>(), "a.tpi",
       "08:00,H,F,C:\\Audio\\jingle.mp3,Station ID\r\n", -2, -1,
       "File:Station ID @Hard 08:00:00 <C:\\Audio\\jingle.mp3>"},
      {"TPI soft timing without time", Make<TTPIPlaylistImporter>(), "a.tpi", ",S,D,x\r\n", -2, -1,
       "Error:Start time must be given if timing is H or S"},
      {"TPI blocks numbered in order, a number resets them", Make<TTPIPlaylistImporter>(), "a.tpi",
       "08:00,,B\n,,D,one\n,,B\n,,D,two\n,,B,5\n,,D,five\n,,B\n,,D,six\n", 8, 6, "Dummy:six"},
      {"TPI hour filter leaves the other hour's blocks uncounted", Make<TTPIPlaylistImporter>(), "a.tpi",
       "08:00,,B\n08:00,,B\n09:00,,B\n09:01,,D,first of nine\n", 9, 1, "Dummy:first of nine"},
      {"TPI item type option and a line's own type", Make<TTPIPlaylistImporter>(), "a.tpi",
       "00:00,,O,ItemType,Jingle\n00:01,,F,a.mp3\n00:02,,F,b.mp3,B,Band,Music\n", -2, -1,
       "File:a.mp3 <a.mp3> #Jingle | File:B/Band <b.mp3> #Music"},
      {"TPI ignores R and refuses unknown kinds", Make<TTPIPlaylistImporter>(), "a.tpi",
       "08:00,,R,x\n08:00,,X,y\n08:00,N,E,7\n08:00,,I,\n", -2, -1,
       "Error:Unsupported line type: X | Dummy:external:7 | Error:ID field missing"},
      // simple CSV
      {"simple CSV block filter by minute", Make<TSimpleCSVInternalIDPlaylistImporter>(), "a.csv",
       "08:00,42\n08:30,12345\n09:30,42\nnonsense,1\n", -1, 30, "Dummy:internal:12345 | Dummy:internal:42 | Error:"},
      {"simple CSV item type comment needs a blank", Make<TSimpleCSVFilenamePlaylistImporter>(), "a.csv",
       "#ItemType=Music\n08:00,a.mp3,Title A\n# ItemType=Jingle\n08:01,b.mp3\nbad\n", -2, -1,
       "File:Title A <a.mp3> | File:b.mp3 <b.mp3> #Jingle | Error:"},
      {"simple CSV external IDs", Make<TSimpleCSVExternalIDPlaylistImporter>(), "a.csv", "08:00,A1\n", -2, -1,
       "Dummy:external:A1"},
      // database-ID logs
      {"Powergold whole file: first of each hour fixed", Make<TPowergoldPlaylistImporter>(), "a.ptm",
       "08:00:00  101\n08:10:00 102\n09:00:00 103\n", -2, -1,
       "Dummy:any:101 @Hard 08:00:00 | Dummy:any:102 | Dummy:any:103 @Hard 09:00:00"},
      {"Powergold one hour: no fixed times", Make<TPowergoldPlaylistImporter>(), "a.ptm",
       "08:00:00  101\n08:10:00 102\n09:00:00 103\n", 9, -1, "Dummy:any:103"},
      {"MusicMaster comma text", Make<TMusicMasterPlaylistImporter>(), "a.txt", "08:00,101\n08:05 102\nx\n", -2, -1,
       "Dummy:any:101 @Hard 08:00:00 | Dummy:any:102 | Error:"},
      {"MusicGen", Make<TMusicGenPlaylistImporter>(), "a.log", "101 08 00 00\n102  08:01:00 x\n", -2, -1,
       "Dummy:any:101 @Hard 08:00:00 | Dummy:any:102"},
      {"Ukimedia fixes each hour and minute", Make<TUkimediaPlaylistImporter>(), "a.txt",
       "08:00,x,5,a,b,c\n08:00,x,6,a,b,c\n08:30,x,7,a,b,c\n", -2, -1,
       "Dummy:any:5 @Hard 08:00:00 | Dummy:any:6 | Dummy:any:7 @Hard 08:30:00"},
      {"Radiohost CSC block from the minute", Make<TRadiohostCSCInternalIDPlaylistImporter>(), "a.csc",
       "0830 1 12345\n0900 1 42\n", 8, 30, "Dummy:internal:12345"},
      {"Natural Log: 20 characters of ID, trimmed", Make<TNaturalLogExternalIDPlaylistImporter>(), "a.log",
       "08:00:00 7                   rest\nnot a line\n", -2, -1, "Dummy:external:7 | Error:Unable to parse line"},
      {"Dutch Dalet", Make<TDutchDaletInternalIDPlaylistImporter>(), "a.log", "08:00:00  42             x\n", -2, -1,
       "Dummy:internal:42"},
      {"TLF skips its header", Make<TTLFExternalIDPlaylistImporter>(), "a.tlf",
       "Starttime\tLength\tTitle\n" + tlfLine + "\nbroken\n", -2, -1,
       "Dummy:external:42 | Error:Unable to parse line"},
      {"AAS skips what does not match", Make<TAASPlaylistImporter>(), "a.asc",
       "header\nX9        " + std::string(31, ' ') + "01 08:15:00\n", -2, -1, "Dummy:external:X9"},
      {"E-Power", Make<TEPowerPlaylistImporter>(), "a.asc", "----\n01/02/24 08:15:00 7       x\n", -2, -1,
       "Dummy:external:7"},
      {"Talpa OMS puts CB in front", Make<TTalpaOMSPlaylistImporter>(), "a.asc",
       "4711   " + std::string(61, ' ') + "01 08:15:00 1\n", -2, -1, "Dummy:external:CB 4711"},
      // file-name logs
      {"DynaMix by hour and minute-second block", Make<TDynaMixPlaylistImporter>(), "a.log",
       "08:30:15\tsong.mp3\t 3:20\tA Song\n08:31:00\tother.mp3\t1:00\tOther\n", 8, 3015, "File:A Song <song.mp3>"},
      {"DynaMix not block 30", Make<TDynaMixPlaylistImporter>(), "a.log", "08:30:15\tsong.mp3\t 3:20\tA Song\n", 8,
       30, ""},
      {"DynaMix time out of range", Make<TDynaMixPlaylistImporter>(), "a.log", "25:00:00\tsong.mp3\t 3:20\tA Song\n",
       -2, -1, "Error:Invalid argument to time encode"},
      {"DynaMix LST: a second time line is the file name", Make<TDynaMixLSTPlaylistImporter>(), "a.lst",
       "08:00:00 First\n08:05:00 Second\n", -2, -1, "File:First <08:05:00 Second>"},
      {"SR text: clean name beside the list, artist before the dash", Make<TSRTextPlaylistImporter>(), "a.txt",
       "head\nhead\n08:00 Vår sång-Del 2 12,5 / 03:20 / x\n09:00 Other 1 / 00:10 / y\n", 8, -1,
       "File:Del 2/Vår sång <Var_sang-Del_2.wav>"},
      {"Meridian", Make<TMeridianPlaylistImporter>(), "a.txt",
       "08:15|" + std::string("spot.mp3") + std::string(13, ' ') + "|" + "Title " + std::string(24, '-') +
           "|03:20\n",
       -2, -1, "File:Title  <spot.mp3>"},
      {"Zillenbiller breaks: lines before the first time use hour 0, block 1",
       Make<TZillenbillerSA1PlaylistImporter>(), "a.sa1",
       "  01     Early_spot" + std::string(15 + 2, ' ') + "early.mp3\n08:15 Break\n  02     Spot_one" +
           std::string(17 + 2, ' ') + "one.mp3\n",
       0, 1, "File:Early spot <early.mp3> #Advertising"},
      {"RAM-COMM spots of a closed break only for the whole file", Make<TRAMCOMMPlaylistImporter>(), "a.txt",
       "20,08:15\n11,spot1,x,x,Spot One\n21\n11,spot2\n", -2, -1,
       "File:Spot One <spot1.mp3> #Advertising | File:spot2.mp3 <spot2.mp3> #Advertising"},
      {"RAM-COMM filtered", Make<TRAMCOMMPlaylistImporter>(), "a.txt", "20,08:15\n11,spot1\n21\n11,spot2\n", 8, 15,
       "File:spot1.mp3 <spot1.mp3> #Advertising"},
  };
  for (const TLogCase& c : cases) {
    // The rows share one test and often one file name, so the row's name is what tells a failure's
    // origin.
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Describe(Load(c)), c.Expect);
  }
}

TEST_F(SchedulerLogImporters, ImportTasksOfACSVCommentApplyToTheFollowingFiles) {
  // The task line stands between the two files, so it can only show on the second call. The
  // playlist itself is of no interest here; the test reads the calls that the instance's formats
  // recorded.
  Write(Path("t.csv"), "08:00,a.mp3\n# ImportTasks=Tags,Duration\n08:01,b.mp3\n");
  New<TSimpleCSVFilenamePlaylistImporter>()->LoadPlaylist(Path("t.csv"), nullptr);
  const auto& calls = fInstance.Formats().FileCalls;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].Tasks, (TFileImportTasks{fitTags, fitDuration}));
}

TEST_F(SchedulerLogImporters, CommercialLogBlocksFollowTheirConfiguredSlots) {
  // The entry 0 between 101 and 102 yields no item, not even an error.
  Write(Path("log.rec"), "B0800=101;0;102\nB0900=103\n");
  auto importer = New<TCarmenCommercialPlaylistImporter>();
  EXPECT_EQ(Describe(importer->LoadPlaylist(Path("log.rec"), nullptr)), "Dummy:any:101 | Dummy:any:102 | Dummy:any:103");
  // Places the log's B0800 in hour 8 as block 2. That is why loading hour 8 gives both of its
  // entries while block 1 of the same hour is empty; B0900 has no slot configured and stays out of
  // hour 8.
  fInstance.Config->WriteString("Skarvel", "CarmenCommercialImport", "B0800", "8-2");
  importer->SetHourSplitMode(smAutomatic);
  importer->SetBlockSplitMode(smAutomatic);
  EXPECT_EQ(Describe(importer->LoadPlaylistHour(Path("log.rec"), 8, nullptr)), "Dummy:any:101 | Dummy:any:102");
  EXPECT_EQ(Describe(importer->LoadPlaylistBlock(Path("log.rec"), 8, 1, nullptr)), "");

  // With no database to look the IDs up in, the load throws as a whole instead of returning a list
  // of error items.
  fInstance.Databases->Clear();
  auto without = New<TCarmenCommercialPlaylistImporter>();
  EXPECT_THROW(without->LoadPlaylist(Path("log.rec"), nullptr), EMessage);
}

TEST_F(SchedulerLogImporters, EditListsChainItemsAndShapeTheirFades) {
  // Positions and lengths are in milliseconds, and Mark closes an entry. Of the name's three
  // parts, the first becomes the artist and the second the title, and the third is dropped; a name
  // without a dash is all title.
  Write(Path("show.edt"),
        "Name=Band - Song - Extra\nLength=200000\nPosition=0\nFade=~0!-30~2000!0~\nMark\n"
        "Name=Solo\nPosition=185000\nMark\nName=Last\nPosition=372000\n");
  IPlaylistPtr list = New<TEDTPlaylistImporter>()->LoadPlaylist(Path("show.edt"), nullptr);
  EXPECT_EQ(Describe(list), "File:Song/Band <show/0> | File:Solo <show/1> | File:Last <show/2>");
  ASSERT_EQ(list->GetCount(), 3);
  // The start of the next item comes from the distance between positions, not from the length:
  // 185000 - 0 gives 185 s although the item is 200 s long, and 372000 - 185000 gives 187 s. The
  // last item has no successor and keeps 0.
  EXPECT_EQ(list->GetItem(0)->GetCuePosition(ptStartNext), 185.0);
  EXPECT_EQ(list->GetItem(1)->GetCuePosition(ptStartNext), 187.0);
  EXPECT_EQ(list->GetItem(2)->GetCuePosition(ptStartNext), 0.0);
  IEnvelopePtr envelope = list->GetItem(0)->GetVolumeEnvelope();
  TTimeValueArray positions;
  TEnvelopeValueArray values;
  envelope->GetSortedPoints(positions, values);
  std::ostringstream points;
  for (size_t i = 0; i < positions.size(); ++i) points << "(" << positions[i] << "," << values[i] << ")";
  // The fade's points read as time!level, with times turned from milliseconds into seconds: 0!-30
  // and 2000!0 become (0,-30) and (2,0). The extra point at -200 shares time 0 with the first one,
  // so the order of equal times matters to this text.
  EXPECT_EQ(points.str(), "(0,-30)(0,-200)(2,0)") << "a first level other than 0 gets a point at the start";
}

TEST_F(SchedulerLogImporters, StructuredShowsKeepTheirGroupsContainersAndCues) {
  // Song has a MarkOut of 0 and Cut has one of 190000, to show both ways of placing the fade. Talk
  // has no file, and G2 and P show a group without elements and a group from the pool.
  Write(Path("show.xml"), R"(<Show><Track><Group><Title>G1</Title>
    <Element><Title>Song</Title><Info>i</Info><Class>Music</Class><File_Filename0>/a/song.wav</File_Filename0>
      <Music_Performer>Band</Music_Performer><Time_Duration>200000</Time_Duration><Fade_MarkOut>0</Fade_MarkOut>
      <Fade_FadeOut>5000</Fade_FadeOut><Fade_Intro>12000</Fade_Intro></Element>
    <Element><Title>Talk</Title><Class>News</Class><Time_Duration>60000</Time_Duration></Element>
  </Group><Group><Title>G2</Title></Group></Track><Pool><Group><Title>P</Title>
    <Element><Title>Cut</Title><Class>Cart</Class><File_Filename0>/a/cut.WAV</File_Filename0>
      <Time_Duration>200000</Time_Duration><Fade_MarkOut>190000</Fade_MarkOut><Fade_FadeOut>5000</Fade_FadeOut></Element>
  </Group></Pool></Show>)");
  IPlaylistPtr digas = New<TDigASPlaylistImporter>()->LoadPlaylist(Path("show.xml"), nullptr);
  // Groups are flattened: each becomes a dummy ahead of its elements, and the pool's groups follow
  // those of the track. An element without a file becomes a dummy too, and the class Cart turns
  // into the type Jingle.
  EXPECT_EQ(Describe(digas),
            "Dummy:G1 | File:Song/Band </a/song.wav> #Music | Dummy:Talk #News | Dummy:G2 | Dummy:P | File:Cut "
            "</a/cut.WAV> #Jingle");
  ASSERT_EQ(digas->GetCount(), 6);
  // The fade is counted back from the mark-out, or from the full duration if that is 0: 200000 -
  // 5000 gives 195 s here, and 190000 - 5000 gives 185 s for Cut below.
  EXPECT_EQ(digas->GetItem(1)->GetCuePosition(ptFadeOut), 195.0);
  EXPECT_EQ(digas->GetItem(1)->GetCuePosition(ptRamp1), 12.0);
  EXPECT_EQ(digas->GetItem(1)->GetAttributes()->GetValue("Performer"), "Band");
  EXPECT_EQ(digas->GetItem(5)->GetCuePosition(ptFadeOut), 185.0);
  // This importer takes the same show but ignores the stored paths: it forms the name from
  // performer and title, or from the title alone where there is no performer, and ends it in a
  // lower-case .wav.
  EXPECT_EQ(Describe(New<TSRPortableDigASPlaylistImporter>()->LoadPlaylist(Path("show.xml"), nullptr)),
            "Dummy:G1 | File:Song/Band <Band-Song.wav> #Music | Dummy:Talk #News | Dummy:G2 | Dummy:P | File:Cut "
            "<Cut.wav> #Jingle");

  // The older layout, with upper-case tags and a flat list of items: an item without audio becomes
  // an empty container, and start type 0 makes an item linked.
  Write(Path("old.xml"), "<SHOW><ITEM><TITLE>Block</TITLE></ITEM><ITEM><TITLE>One</TITLE><AUTHOR>A</AUTHOR>"
                         "<AUDIO><FILENAME>one.mp3</FILENAME></AUDIO><FLAGS><STARTTYPE>0</STARTTYPE></FLAGS></ITEM></SHOW>");
  IPlaylistPtr old = New<TDigASPlaylistImporter>()->LoadPlaylist(Path("old.xml"), nullptr);
  EXPECT_EQ(Describe(old), "Container:Block [] | File:One/A <one.mp3>");
  EXPECT_TRUE(old->GetItem(1)->GetOptions().Contains(pioLinked));

  // A well-formed file with the wrong root must be refused by an exception that names the tag.
  // FAIL leaves the test by returning, so the handler below sees only the importer's own error.
  Write(Path("bad.xml"), "<Playlist/>");
  try {
    New<TDigASPlaylistImporter>()->LoadPlaylist(Path("bad.xml"), nullptr);
    FAIL() << "read a file that is no show";
  } catch (const EMessage& e) {
    EXPECT_STREQ(e.what(), "Not a valid DigAS Show file. Invalid start tag \"Playlist\"");
  }

  // Elements name their parent by ID. Element 1 is the parent of 2 and 3 and becomes their
  // container; element 4 names 3, which is a file and can hold nothing, so it ends up at the top
  // level. Title and author of element 3 come from its media item.
  Write(Path("t.nas"), R"(<OnAirTransmission>
    <OAElement Id="1"><Title>Block</Title><ElementType>Music</ElementType></OAElement>
    <OAElement Id="2"><ParentElementId>1</ParentElementId><ElementType>Story</ElementType><Title>News</Title></OAElement>
    <OAElement Id="3"><ParentElementId>1</ParentElementId><ElementType>Jingle</ElementType>
      <MediaItem><FileLocation>/a/j.mp3</FileLocation><Title>J</Title><Author>Me</Author><Duration>0:30</Duration>
      <MarkerSet><MarkIn>0:01</MarkIn><Intro>0:05</Intro></MarkerSet></MediaItem></OAElement>
    <OAElement Id="4"><ParentElementId>3</ParentElementId><Title>Top level</Title></OAElement>
  </OnAirTransmission>)");
  IPlaylistPtr nas = New<TDaccordNASPlaylistImporter>()->LoadPlaylist(Path("t.nas"), nullptr);
  EXPECT_EQ(Describe(nas), "Container:Block #Music [Dummy:News #News | File:J/Me </a/j.mp3> #Jingle] | Dummy:Top level");
}

TEST_F(SchedulerLogImporters, MusicLogsPlaceTheirBreaksByCalculatedStartTimes) {
  // The folder is put before the path made from an entry's number: D-M-2024-05 becomes
  // /music/2024/05.mp3.
  fInstance.Config->WriteString("Skarvel", "Zillenbiller", "MusicFolder", "/music");
  // The two songs use the two layouts a line may have, columns parted by tabs or by blanks. The
  // last line fits neither and is kept as a dummy with the artist "?".
  Write(Path("day.pl1"),
        "08:00:00M---\n"
        "08:03:30D-M-2024-05\t<03:00>\t12\t(00:01:50 - 02:58:00)\tBand\tSong\n"
        "08:06:30D-M-2024-06 <04:00>  10\t(00:00:00 - 03:59:00)  Artist name          Title text\n"
        "whatever\n");
  IPlaylistPtr plain = New<TZillenbillerPlaylistImporter>()->LoadPlaylist(Path("day.pl1"), nullptr);
  EXPECT_EQ(Describe(plain),
            "Dummy:Top of the hour/08:00:00 @Hard 08:00:00 | File:Song/Band </music/2024/05.mp3> | File:Title "
            "text/Artist name </music/2024/06.mp3> | Dummy:whatever/?");
  ASSERT_EQ(plain->GetCount(), 4);
  // The last field of the cue time counts hundredths: 00:01:50 is 1 s + 50/100 = 1.5 s.
  EXPECT_NEAR(plain->GetItem(1)->GetCuePosition(ptCueIn), 1.5, 1e-9);
  EXPECT_EQ(plain->GetItem(1)->GetCuePosition(ptRamp1), 12.0);

  // The break file is found by its name beside the music log, so it must be written only after the
  // plain load above. The same day.pl1 then gives its four items plus two breaks.
  Write(Path("day.sa1"), "08:04 Break one 01:00\n" + std::string(36, ' ') + "/ads/a.mp3\n\n09:30 Late 00:30\n");
  IPlaylistPtr withBreaks = New<TZillenbillerPlaylistImporter>()->LoadPlaylist(Path("day.pl1"), nullptr);
  std::vector<std::string> titles = Titles(withBreaks);
  ASSERT_EQ(titles.size(), 6u);
  EXPECT_EQ(titles.back(), "Late") << "no item starts after 09:30";
  auto breakAt = std::find(titles.begin(), titles.end(), "Break one") - titles.begin();
  EXPECT_GT(breakAt, 0);
  // The break keeps its own time of 08:04 as a fraction of a day, eight hours of 24 plus four
  // minutes of 1440; the tolerance allows for floating-point rounding.
  EXPECT_NEAR(withBreaks->GetItem(static_cast<int>(breakAt))->GetFixTime(), 8 / 24.0 + 4 / 1440.0, 1e-9);
}

TEST_F(SchedulerLogImporters, AListReadOnAThreadToldToEndGivesUpAtTheLineInHand) {
  // The program's stop tells the thread reading a list to end, here while it
  // reads the second entry of a long one: the load gives up with an error (a
  // list half read replaces nothing), and the lines left are not read, not
  // even into an error item each.
  constexpr int kLines = 60;
  // Stopping at the second entry proves that the load was under way and that many lines were still
  // left to read.
  constexpr int kStopAt = 2;
  struct TStopCase {
    const char* Name;
    TImporterMaker Importer;
    const char* File;
    std::function<std::string(int)> Line;  // the text of line i
  };
  // Each line its own file or ID: "@" stands for the line's number.
  const auto numbered = [](std::string iLine) {
    // The text is captured by value because the returned function outlives the parameter. Counting
    // from 100 keeps the number at three digits for all 60 lines, so fixed columns hold: in the
    // Meridian row spot100.mp3 has 11 characters and 10 blanks, the same 21 as spot.mp3 with 13
    // above.
    return [iLine](int i) { return ReplaceAll(iLine, "@", std::to_string(100 + i)); };
  };
  // The edit list needs two lines for an entry, so its 60 lines make 30 entries; the other rows
  // have one entry per line.
  const std::vector<TStopCase> cases = {
      {"CSV file names", Make<TCSVPlaylistImporter>(), "a.csv", numbered("08:00,,,song@.mp3")},
      {"CSV internal IDs", Make<TCSVPlaylistImporter>(), "a.csv", numbered("08:00,@")},
      {"ZaraStudio", Make<TZaraPlaylistImporter>(), "a.lst", numbered("0\tsong@.mp3")},
      {"TPI", Make<TTPIPlaylistImporter>(), "a.tpi", numbered("08:00,,F,song@.mp3")},
      {"simple CSV file names", Make<TSimpleCSVFilenamePlaylistImporter>(), "a.csv", numbered("08:00,song@.mp3")},
      {"simple CSV internal IDs", Make<TSimpleCSVInternalIDPlaylistImporter>(), "a.csv", numbered("08:00,@")},
      {"Powergold", Make<TPowergoldPlaylistImporter>(), "a.ptm", numbered("08:00:00  @")},
      {"MusicMaster", Make<TMusicMasterPlaylistImporter>(), "a.txt", numbered("08:00,@")},
      {"DynaMix", Make<TDynaMixPlaylistImporter>(), "a.log", numbered("08:30:15\tsong@.mp3\t 3:20\tA Song")},
      {"SR text", Make<TSRTextPlaylistImporter>(), "a.txt", numbered("08:00 Song@ 12,5 / 03:20 / x")},
      {"Meridian", Make<TMeridianPlaylistImporter>(), "a.txt",
       numbered("08:15|spot@.mp3" + std::string(10, ' ') + "|Title" + std::string(25, '-') + "|03:20")},
      {"RAM-COMM", Make<TRAMCOMMPlaylistImporter>(), "a.txt", numbered("11,spot@")},
      {"commercial log", Make<TCarmenCommercialPlaylistImporter>(), "log.rec", numbered("B0800=@")},
      {"edit list", Make<TEDTPlaylistImporter>(), "a.edt", [](int i) { return i % 2 ? "Mark" : "Name=Song"; }},
      {"music log", Make<TZillenbillerPlaylistImporter>(), "day.pl1",
       [](int i) {
         // 10 + i stays at two digits, from 10 to 69, and gives each line a file of its own.
         return "08:03:30D-M-2024-" + std::to_string(10 + i) + "\t<03:00>\t12\t(00:01:50 - 02:58:00)\tBand\tSong";
       }},
  };
  for (const TStopCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string text;
    for (int i = 0; i < kLines; ++i) text += c.Line(i) + "\n";
    Write(Path(c.File), text);
    // Atomic because the test's thread sets it and the reading thread uses it, as with the counter
    // below.
    std::atomic<TSimpleThread*> reader{nullptr};
    std::atomic<int> asked{0};
    // The second file or database entry the list asks for brings the stop.
    const auto count = [&] {
      // The comparison is for equality, so the stop is given once, while the counter goes on and
      // would reveal any entry asked for later.
      if (++asked == kStopAt) reader.load()->Terminate();
    };
    fInstance.Formats().OnFileCall = count;
    // Stands in for the fixture's list of known IDs, so that every numbered ID is found, and
    // counts database lookups together with file calls: a row may use either way.
    fDatabase->Answer = [&](const std::string& iKind, const std::string& iID) -> IPlaylistItemPtr {
      count();
      return New<TDummyPlaylistItem>(iKind + ":" + iID);
    };
    auto importer = c.Importer(fInstance);
    IPlaylistPtr list;
    std::string error;
    {
      TSimpleThread thread(
          true,
          [&] {
            // The error is caught inside the thread's body and kept as text, since an exception
            // can't pass from there to the test's thread.
            try {
              list = importer->LoadPlaylist(Path(c.File), nullptr);
            } catch (const std::exception& e) {
              error = e.what();
            }
          },
          "List reader");
      // Has to come before Start: the callback uses the pointer without a check for null.
      reader = &thread;
      thread.Start();
      fClock->RunUntilIdle();
    }
    // The entry in hand is finished, and a third one is never asked for.
    EXPECT_EQ(asked.load(), kStopAt) << "entries read after the stop";
    // The assignment in the thread doesn't happen when LoadPlaylist throws, so an empty pointer
    // here means that no partial list was handed out.
    EXPECT_FALSE(list) << "a list half read came back: " << (list ? Describe(list) : "");
    EXPECT_NE(error.find(" was stopped"), std::string::npos) << error;
  }
  // Both callbacks refer to locals of the loop's body that no longer exist, so they must not stay
  // set for whatever runs after the loop.
  fInstance.Formats().OnFileCall = nullptr;
  fDatabase->Answer = nullptr;
}

}  // namespace
}  // namespace skarvel::test

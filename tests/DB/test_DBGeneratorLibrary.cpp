// The generator's lean library load on every engine: the records read
// straight from the rows must say what the items of the folder request say,
// for items of several kinds with attributes, missing values and odd text;
// and a generator on the lean load picks exactly what one on whole items picks.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "Classes/objects/PersistentStorageInterface.h"
#include "DB/DBGeneratorLibrary.h"
#include "DB/DBPlaylistGenerator.h"
#include "DBAccessTestSupport.h"
#include "DBGeneratorTestSupport.h"

namespace skarvel {
namespace {

std::string LibraryJSON(const IPlaylistItemPtr& iItem) {
  if (!iItem) return "<none>";
  std::ostringstream text;
  PersistentStorageToJSONStream(iItem->Save(0), text);
  return text.str();
}

// Sorted: the generator looks names up, the order of the lines tells nothing.
std::vector<std::string> LibraryLines(const TStringList& iList) {
  std::vector<std::string> result;
  for (const auto& item : iList.Items()) result.push_back(item.Line);
  std::sort(result.begin(), result.end());
  return result;
}

// Every test gets a database on the engine under test and an administrator's access to it. Items,
// folders and restrictions go in through requests, as a client would send them; planned slots are
// written by SQL.
class GeneratorLibraryOnEngine : public DBAccessOnEngine {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    // A skip raised in the base SetUp ends only that function. Without this check the lines below
    // would still run for an engine that was skipped.
    if (IsSkipped()) return;
    fAccess = AdminAccess();
  }

  // Finds the class by its ID among those the factory registers for playlist items. An unknown ID
  // is recorded as a test failure and gives null, which the callers do not check.
  IPlaylistItemPtr NewItem(const std::string& iClassID) {
    for (const auto& c : fInstance.GetFactory().GetClasses(IPlaylistItem::IID))
      if (c->GetClassID() == iClassID) return std::dynamic_pointer_cast<IPlaylistItem>(c->CreateInstance(fInstance));
    ADD_FAILURE() << "no class " << iClassID;
    return nullptr;
  }
  // Two requests are needed: the POST carries the item alone and answers with its new ID as a
  // string, then the PUT hands over the list of folders it belongs to. One item can thus sit in
  // several folders.
  std::string Store(const IPlaylistItemPtr& iItem, const std::vector<std::string>& iFolders) {
    std::string id = fAccess->ProcessRequest("POST", "/items", nullptr, iItem->Save(0))->AsString()->GetValue();
    auto folders = CreatePersistentArray();
    for (const auto& f : iFolders) folders->AddString(f);
    fAccess->ProcessRequest("PUT", "/items/" + id + "/folders", nullptr, folders);
    return id;
  }
  std::string Folder(const std::string& iName, const std::string& iParent = "") {
    return fAccess->CreateFolder(iName, iParent);
  }
  // Empty texts are sent as they are and stand for no limit: the stream below is restricted with
  // an empty NotBefore, and its record must then say 0.
  void Restrict(const std::string& iItem, const std::string& iStation, const std::string& iHours,
                const std::string& iNotBefore, const std::string& iNotAfter) {
    auto body = CreatePersistentObject();
    body->SetString("Hours", iHours)->SetString("NotBefore", iNotBefore)->SetString("NotAfter", iNotAfter);
    fAccess->ProcessRequestForStation("PUT", "/items/" + iItem + "/restrictions", iStation, nullptr, body);
  }
  // Writes the planning row directly, so a test can place an item at any time, also after the slot
  // or for another station. The ID must be numeric text, since std::stoi converts it.
  void Planned(const std::string& iItem, int iStation, TDateTime iSlot) {
    auto s = fConnection->PrepareStatement(
        "INSERT INTO playlist (station, subplaylist, slot, pos, item) VALUES (:st, 0, :s, 0, :i)");
    s->SetIntByName("st", iStation);
    s->SetTimestampByName("s", iSlot);
    s->SetIntByName("i", std::stoi(iItem));
    s->ExecuteUpdatePrepared();
  }
  // Maps each folder's ID to its parent's ID, with "root" where the folder names no parent. The
  // lean read takes this map as an argument to find the subfolders, while the folder request is
  // given none.
  std::map<std::string, std::string> FolderParents() {
    std::map<std::string, std::string> result;
    auto folders = fAccess->GetFolders("");
    for (const auto& element : *folders)
      result[element->AsObject()->FindString("ID", "")] = element->AsObject()->FindString("Parent", "root");
    return result;
  }

  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  // A Monday at ten. TDateTime counts in days, so hours are added as n / 24.0 and minutes as n /
  // 1440.0.
  TDateTime fSlot = GeneratorTestSlot(2026, 3, 2, 10);
};

INSTANTIATE_TEST_SUITE_P(Engines, GeneratorLibraryOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(GeneratorLibraryOnEngine, LeanRecordsSayWhatTheWholeItemsSay) {
  std::string music = Folder("Music"), sub = Folder("Sub", music), deeper = Folder("Deeper", sub),
              other = Folder("Other");

  // A file whose cue points make its playing time shorter than the file.
  auto file = NewItem("File");
  // The title and the texts after it hold characters that separate, quote or act as wildcards
  // elsewhere: equals sign, brackets, semicolon, quotes, percent and underscore. A lean read that
  // cut or escaped them differently from the item would show here.
  file->SetTitle("Song = One [Live]");
  file->SetArtist("\xC3\x84rtist; \"Q\" & 100%_");
  file->SetItemType(pitMusic);
  file->SetDuration(200);
  // Cue in at 10 and cue out at 190 leave 180 seconds to play of the 200 in the file. The record's
  // duration must be the 180, which is checked as a plain value further down.
  file->SetCuePosition(ptCueIn, 10);
  file->SetCuePosition(ptCueOut, 190);
  file->SetExternalID("EXT-1");
  file->AsFile()->SetFilename("/storages/1/files/Pop/one.mp3");
  auto attributes = file->GetAttributes();
  attributes->SetValue("Mood", "calm");
  attributes->SetValue("tempo", "LOUD");
  // An equals sign inside an attribute's name, and the line break inside a value below, are where
  // a reader that splits text into names and values goes wrong first.
  attributes->SetValue("a=b", "c");
  attributes->SetValue("Alt", "X; Y\r\nZ");
  attributes->SetValue("Pct", "100%_'\"");
  std::string fileID = Store(file, {music, other});
  // Nothing but its class: no title, artist, type, address or duration.
  std::string bareID = Store(NewItem("Stream"), {sub});
  auto stream = NewItem("Stream");
  stream->SetTitle("Radio");
  stream->SetItemType(pitOther);
  std::string streamID = Store(stream, {deeper, music});
  auto jingle = NewItem("File");
  jingle->AsFile()->SetFilename("/storages/1/files/jingle.wav");
  jingle->SetTitle("Jingle");
  jingle->SetDuration(8.25);
  jingle->SetItemType(pitJingle);
  std::string jingleID = Store(jingle, {other});
  // A row another program wrote: no creation time and no duration column.
  Run("UPDATE items SET created=NULL, duration=NULL WHERE idx=" + bareID);
  // Here just the duration is emptied, while title, type and creation time stay. Together with the
  // bare item this gives two rows whose duration the lean read has to take from the whole item.
  Run("UPDATE items SET duration=NULL WHERE idx=" + streamID);

  TWeekdayHourFilter hours = DBGeneratorAllHours();
  // The first index is the weekday with Monday as 0, the second the hour, so this blocks Monday
  // 10:00 and Sunday 23:00. Monday 10:00 is the tested slot itself, yet the item is still expected
  // in the lists: the records report a restriction and leave applying it to the generator.
  hours[0][10] = hours[6][23] = false;
  Restrict(fileID, "1", WeekdayHourFilterToString(hours, true), "2026-01-01T00:00:00", "2026-12-31T12:30:00");
  Restrict(streamID, "1", "", "", "2027-06-01T00:00:00");
  Restrict(bareID, "2", WeekdayHourFilterToString(hours, true), "2026-05-01T00:00:00", "");  // another station's
  // Of the three plannings for this item on station 1, the one at 08:00 must become its last use.
  // 05:00 is older and 11:00 lies after the slot.
  Planned(fileID, 1, fSlot - 2.0 / 24);
  Planned(fileID, 1, fSlot - 5.0 / 24);
  Planned(fileID, 1, fSlot + 1.0 / 24);    // after the slot: not yet
  Planned(streamID, 2, fSlot - 1.0 / 24);  // another station's

  const auto parents = FolderParents();
  // The expected IDs stand in the order the items were stored, and that order is compared too. The
  // stream is in both "Music" and "Deeper", so the recursive read of "Music" meets it twice and
  // must still list it once.
  const struct {
    std::string Folder;
    bool Recursive;
    std::vector<std::string> IDs;
  } cases[] = {
      {music, false, {fileID, streamID}},
      {music, true, {fileID, bareID, streamID}},
      {sub, true, {bareID, streamID}},
      {other, false, {fileID, jingleID}},
      {deeper, false, {streamID}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder + (c.Recursive ? " recursive" : ""));
    std::vector<TDBGeneratorItemRecord> lean;
    ASSERT_TRUE(ReadDBGeneratorItemRecords(*fAccess, "1", c.Folder, c.Recursive, parents, fSlot, lean));
    auto whole = RequestDBGeneratorItemRecords(*fAccess, "1", c.Folder, c.Recursive, fSlot);
    // Has to be an assertion that stops the test, because the loop below uses one index for both
    // lists.
    ASSERT_EQ(lean.size(), whole.size());
    std::vector<std::string> ids;
    std::vector<TDBGeneratorItemRecord*> toLoad;
    for (size_t i = 0; i < lean.size(); ++i) {
      const auto &l = lean[i], &w = whole[i];
      SCOPED_TRACE(w.ID);
      ids.push_back(l.ID);
      EXPECT_EQ(l.ID, w.ID);
      EXPECT_EQ(l.Title, w.Title);
      EXPECT_EQ(l.Artist, w.Artist);
      EXPECT_EQ(l.ExternalID, w.ExternalID);
      EXPECT_EQ(l.ItemType, w.ItemType);
      EXPECT_EQ(l.Duration, w.Duration);
      EXPECT_EQ(l.Created, w.Created);
      EXPECT_EQ(l.LastUse, w.LastUse);
      EXPECT_EQ(l.RestrictionHours(), w.RestrictionHours());
      EXPECT_EQ(l.RestrictionNotBefore, w.RestrictionNotBefore);
      EXPECT_EQ(l.RestrictionNotAfter, w.RestrictionNotAfter);
      EXPECT_EQ(LibraryLines(l.Attributes), LibraryLines(w.Attributes));
      EXPECT_TRUE(w.Item);
      // Only rows whose duration column is empty are loaded whole, for it.
      EXPECT_EQ(l.Item != nullptr, l.ID == bareID || l.ID == streamID);
      // These pointers lead into the lean vector, so it must not grow or be moved before the load
      // below has filled the records through them.
      toLoad.push_back(&lean[i]);
    }
    EXPECT_EQ(ids, c.IDs);
    // All records go in, also the two that already hold their item. Afterwards each one must hold
    // the same item as the record from the folder request.
    LoadDBGeneratorItems(*fAccess, toLoad);
    for (size_t i = 0; i < lean.size(); ++i) {
      EXPECT_EQ(LibraryJSON(lean[i].Item), LibraryJSON(whole[i].Item));
      EXPECT_EQ(lean[i].Folders, whole[i].Folders);
    }
  }

  // Both can only agree on what is right: the values themselves.
  std::vector<TDBGeneratorItemRecord> records;
  ASSERT_TRUE(ReadDBGeneratorItemRecords(*fAccess, "1", music, true, parents, fSlot, records));
  // The indexes below rely on this count and on the order shown in the recursive case above: file,
  // bare stream, then the titled stream.
  ASSERT_EQ(records.size(), 3u);
  const auto& f = records[0];
  EXPECT_EQ(f.Duration, 180);
  // The tolerance is in days: 1e-8 of a day is just under a millisecond.
  EXPECT_NEAR(f.LastUse, fSlot - 2.0 / 24, 1e-8);  // the later planning does not count
  EXPECT_GT(f.Created, 0);
  EXPECT_EQ(f.Attributes.GetValue("mood"), "");  // names keep their letter case, as the item's do
  EXPECT_EQ(f.Attributes.GetValue("tempo"), "LOUD");
  EXPECT_EQ(f.Attributes.GetValue("Mood"), "calm");
  EXPECT_EQ(f.Attributes.GetValue("Alt"), "X; Y\r\nZ");
  EXPECT_EQ(f.RestrictionHours(), hours);
  EXPECT_EQ(f.RestrictionNotBefore, GeneratorTestSlot(2026, 1, 1, 0));
  // Noon plus 30 of the day's 1440 minutes is 12:30, the end given to Restrict. The minutes of a
  // limit must survive, not just its hour.
  EXPECT_EQ(f.RestrictionNotAfter, GeneratorTestSlot(2026, 12, 31, 12) + 30.0 / 1440);
  const auto& bare = records[1];
  EXPECT_EQ(bare.Created, 0);
  EXPECT_EQ(bare.Artist, "");
  EXPECT_EQ(bare.RestrictionHours(), DBGeneratorAllHours());  // the other station's restriction does not count
  EXPECT_EQ(bare.RestrictionNotAfter, DBGeneratorNotAfterDefault);
  const auto& s = records[2];
  EXPECT_EQ(s.LastUse, 0);  // planned for the other station only
  EXPECT_EQ(s.RestrictionNotBefore, 0);
  EXPECT_EQ(s.RestrictionNotAfter, GeneratorTestSlot(2027, 6, 1, 0));

  // Not a folder number: the caller reads the items whole.
  EXPECT_FALSE(ReadDBGeneratorItemRecords(*fAccess, "1", "unsorted", false, parents, fSlot, records));
}

TEST_P(GeneratorLibraryOnEngine, PlannedNamesCarryTheirLatestUseAsTheNameListSays) {
  std::string music = Folder("Music");
  // These two rows name the attributes that hold alternative artists and titles. The song helper
  // fills attributes of exactly these names.
  Run("INSERT INTO config (name, value) VALUES ('AlternativeArtistsAttribute', 'AltArtist')");
  Run("INSERT INTO config (name, value) VALUES ('AlternativeTitlesAttribute', 'AltTitle')");
  auto song = [&](const std::string& iTitle, const std::string& iArtist, const std::string& iAltArtist,
                  const std::string& iAltTitle) {
    auto item = NewItem("File");
    item->AsFile()->SetFilename("/storages/1/files/" + iTitle + ".mp3");
    item->SetTitle(iTitle);
    item->SetArtist(iArtist);
    item->GetAttributes()->SetValue("AltArtist", iAltArtist);
    item->GetAttributes()->SetValue("AltTitle", iAltTitle);
    return Store(item, {music});
  };
  // One value that holds three names, parted by a semicolon and by a line break, with blanks
  // around the last. They must come out as "Singer", "Other Band" and "Third".
  std::string a = song("Same Title", "Band", "Singer; Other Band\r\n Third ", "Alias");
  std::string b = song("Same Title", "Band", "", "");
  // Never planned, so neither its own names nor its alternative ones may appear in either result.
  std::string c = song("Never", "Quiet", "Nobody", "Unheard");
  std::string d = song("Later", "Band", "Singer", "");
  // Both songs are by "Band", planned at 07:00 and 09:00, so the band's latest use is 09:00 while
  // the names found only on the first song stay at 07:00. Counting the other station's row would
  // make it 09:30, and counting the one after the slot 12:00.
  Planned(a, 1, fSlot - 3.0 / 24);
  Planned(b, 1, fSlot - 1.0 / 24);
  Planned(a, 2, fSlot - 0.5 / 24);  // another station's
  Planned(d, 1, fSlot + 2.0 / 24);  // after the slot

  for (bool artists : {true, false}) {
    SCOPED_TRACE(artists ? "artists" : "titles");
    std::map<std::string, TDateTime> expected;
    auto parameters = TStringsAdapter::Create();
    parameters->Add(artists ? "artists" : "titles");
    parameters->Add("time=" + DateTimeToISO8601(fSlot, true, false));
    auto names = fAccess->ProcessRequestForStation("GET", "/items", "1", parameters)->AsArray();
    for (const auto& element : *names) {
      auto o = element->AsObject();
      TDateTime t = 0;
      // Names without a last use are left out, since the lean read is expected to give planned
      // names only. A new map entry starts at 0, so taking the maximum works for the first time as
      // well as for repeats.
      if (TryISO8601ToDateTime(o->FindString("LastUse", ""), t) && t > 0)
        expected[o->FindString("Name", "")] = std::max(expected[o->FindString("Name", "")], t);
    }
    std::vector<std::pair<std::string, TDateTime>> uses;
    ASSERT_TRUE(ReadDBGeneratorNameUses(*fAccess, "1", artists, fSlot, uses));
    std::map<std::string, TDateTime> lean;
    // The lean read may give a name once per item or planning. Only the latest time per name
    // matters, so the pairs are folded the same way as the list above.
    for (const auto& [name, t] : uses) lean[name] = std::max(lean[name], t);
    EXPECT_EQ(lean, expected);
    // The values are also written out, so that both reads cannot pass by sharing one mistake.
    if (artists)
      EXPECT_EQ(lean, (std::map<std::string, TDateTime>{{"Band", fSlot - 1.0 / 24},
                                                         {"Singer", fSlot - 3.0 / 24},
                                                         {"Other Band", fSlot - 3.0 / 24},
                                                         {"Third", fSlot - 3.0 / 24}}));
    else
      EXPECT_EQ(lean, (std::map<std::string, TDateTime>{{"Same Title", fSlot - 1.0 / 24},
                                                         {"Alias", fSlot - 3.0 / 24}}));
  }
}

// ------------------------------------------------------------ the generator on both loads

TEST(GeneratorLibrary, LeanLoadPicksWhatWholeItemsPick) {
  TGeneratorTestLibrary library;
  const TDateTime start = GeneratorTestSlot(2026, 3, 2, 0);
  auto day = MakeGeneratorDayLibrary(library, 3000, start);
  library.SetConfig("AlternativeArtistsAttribute", "AltArtist");
  library.SetConfig("OpenerAttribute", "Opener");
  // Songs with attributes the hour filters on, alternative artists and an
  // opener of their own; songs restricted to some hours.
  std::string moods = library.AddFolder("Moods", day.Music);
  std::vector<TGeneratorTestItem> songs;
  for (int i = 0; i < 300; ++i) {
    // Every third song is loud, which leaves 200 calm ones of 300 for the attribute filter to
    // find.
    std::map<std::string, std::string> attributes{{"Mood", i % 3 ? "calm" : "loud"}};
    // Song 14, for example, gets "Artist 3; Guest": 14 is a multiple of 7 and leaves 3 when
    // divided by 11.
    if (i % 7 == 0) attributes["AltArtist"] = "Artist " + std::to_string(i % 11) + "; Guest";
    if (i % 29 == 0) attributes["Opener"] = day.PowerIDs[0];
    songs.emplace_back("Mood " + std::to_string(i), "Mood Artist " + std::to_string(i % 40), pitMusic, 170 + i % 60,
                       attributes);
  }
  auto moodIDs = library.AddItems(songs, {moods});
  TWeekdayHourFilter mornings = DBGeneratorAllHours();
  // The run starts on Monday at midnight and covers eight hours, so the restriction holds for the
  // first six and is lifted for the last two. Both states are met in one run.
  for (int h = 0; h < 6; ++h) mornings[0][h] = false;  // not on Monday before six
  for (size_t i = 0; i < moodIDs.size(); i += 5)
    library.Run("INSERT INTO item_restrictions (item, station, hours) VALUES (" + moodIDs[i] + ", 1, '" +
                WeekdayHourFilterToString(mornings, true) + "')");
  // Some songs were planned three hours before the start, so the records hold real last uses as
  // well as zeros.
  for (size_t i = 2; i < moodIDs.size(); i += 9)
    library.AddHistory(moodIDs[i], start - 3.0 / 24, 100 + static_cast<int>(i));

  auto templates = std::make_shared<TGeneratorTemplateStore>();
  AddGeneratorDayTemplates(*templates, day);
  auto calm = GeneratorTemplateItem("Random", day.Music);
  calm.Recursive = true;
  calm.Attributes = {{"Mood", "calm"}};
  // The hour is copied, given the recursive "calm" item as its third entry, and put back. It must
  // already have at least two entries for the insert position to exist.
  auto hour = templates->Hours["clock"];
  hour.Items.insert(hour.Items.begin() + 2, calm);
  templates->Hours["clock"] = hour;

  // Builds a new generator for each run, so no picks carry over inside it. Between two runs of one
  // seed WholeItems is the only option that differs, so a difference in the result comes from the
  // load.
  auto run = [&](bool iWhole, uint64_t iSeed) {
    TDBGeneratorOptions options;
    options.Seed = iSeed;
    options.Templates = templates;
    options.WholeItems = iWhole;
    TDBPlaylistGenerator generator(library.fInstance, library.Access(), "1", start, "", options);
    std::vector<std::string> placed;
    // The eight hours come from one generator in sequence, so later hours are picked with what it
    // placed earlier. One different pick would also shift the hours after it.
    for (int h = 0; h < 8; ++h) {
      auto playlist = generator.GenerateSinglePlaylist("clock", "", "jingles", start + h / 24.0, 3600);
      for (int i = 0; i < playlist->GetCount(); ++i) placed.push_back(LibraryJSON(playlist->GetItem(i)));
    }
    return placed;
  };
  for (uint64_t seed : {3u, 4u}) {
    SCOPED_TRACE(seed);
    auto lean = run(false, seed);
    // More than 120 items over eight hours. Without this, two empty results would count as equal.
    EXPECT_GT(lean.size(), 8u * 15);
    EXPECT_EQ(lean, run(true, seed));
  }
}

TEST(GeneratorLibrary, AnItemThatCannotBeRestoredCostsOnlyItsOwnPick) {
  TGeneratorTestLibrary library;
  const TDateTime slot = GeneratorTestSlot(2026, 3, 2, 10);
  std::string folder = library.AddFolder("Rotation");
  auto ids = library.AddItems({{"Good", "A"}, {"Broken", "B"}}, {folder});
  // Breaks only the stored item text. The columns stay readable, so the lean read still lists the
  // row and the trouble shows when the item is to be restored.
  library.Run("UPDATE items SET xmldata='<not xml' WHERE idx=" + ids[1]);
  // The rotation takes the good one; the broken one comes along in its batch.
  library.AddHistory(ids[1], slot - 1.0 / 24);
  // The switch makes the folder's own scheduler settings count; the selection mode on the next
  // line belongs to them.
  library.SetFolderConfig(folder, "SchedulerSettingsOverride", "on");
  library.SetFolderConfig(folder, "SelectionMode", "Rotation");
  TDBGeneratorOptions options;
  options.Seed = 1;
  TDBPlaylistGenerator generator(library.fInstance, library.Access(), "1", slot, "", options);
  IPlaylistItemPtr item, opener, closer;
  // Must stop the test on failure, since the item is used right after.
  ASSERT_TRUE(generator.PickFromFolder(folder, false, pitUnknown, {}, {}, "", false, 0, 0, slot, item, opener, closer));
  EXPECT_EQ(item->GetTitle(), "Good");
}

}  // namespace
}  // namespace skarvel

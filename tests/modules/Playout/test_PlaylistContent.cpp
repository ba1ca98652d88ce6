// Where a playlist's content came from: providers compared, saved to and
// read from; the content info of a playback control and its change messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/objects/ConfigObject.h"
#include "Playlist/PlaylistFiles.h"
#include "Playlist/PlaylistLoadResult.h"
#include "PlayoutTestSupport.h"
#include "support/DatabaseDoubles.h"
#include "modules/Playout/PlaylistContent.h"

namespace skarvel::test {
namespace {

// A database reached through a connection: keeps what is saved per slot and
// sub-playlist, and counts a version up with every save.
class TConnectedHours : public TConnectedDatabase {
  SKARVEL_CLASS(TConnectedHours, TConnectedDatabase)

 public:
  using TConnectedDatabase::TConnectedDatabase;
  // An hour not yet saved is passed on to the base class, which answers from HourPlaylist. A saved
  // one is handed out as a clone, so a caller that changes its list does not change the stored
  // one.
  IPlaylistPtr GetPlaylistWithVersion(TDateTime iSlot, int iSubPlaylist, std::string& oVersion) override {
    // A slot counts in days, so times 24 it is a number of hours. Fractions such as 10/24 have no
    // exact binary value; rounding makes the same hour give the same key each time.
    auto stored = fStored.find({std::llround(iSlot * 24), iSubPlaylist});
    if (stored == fStored.end()) return TConnectedDatabase::GetPlaylistWithVersion(iSlot, iSubPlaylist, oVersion);
    oVersion = std::to_string(stored->second.second);
    return std::dynamic_pointer_cast<IPlaylist>(stored->second.first->Clone());
  }
  void SavePlaylist(const IPlaylistPtr& iPlaylist, TDateTime iSlot, int iSubPlaylist) override {
    // The subscript creates a missing entry with version 0. The first save turns that into 2,
    // because an unsaved hour is already answered as version "1"; later saves give 3, 4 and so on.
    // The new pair is built before it is assigned, so it still reads the old version.
    auto& stored = fStored[{std::llround(iSlot * 24), iSubPlaylist}];
    stored = {std::dynamic_pointer_cast<IPlaylist>(iPlaylist->Clone()), stored.second == 0 ? 2 : stored.second + 1};
  }

 private:
  // Hour number and sub-playlist lead to the stored clone and its version.
  std::map<std::pair<int64_t, int>, std::pair<IPlaylistPtr, int>> fStored;
};

class PlaylistContentTest : public PlayoutFixture {
 protected:
  IPlaylistContentProviderPtr Untitled() { return CreateInstanceObject<TUntitledPlaylistContentProvider>(Instance()); }
  // With iExporter false the exporter stays null, which makes a provider that can read its file
  // but not save to it.
  IPlaylistContentProviderPtr File(const std::string& iName, bool iExporter = true) {
    IPlaylistExporterPtr exporter;
    if (iExporter) exporter = CreateInstanceObject<TSKPPlaylistExporter>(Instance());
    return CreateInstanceObject<TFilePlaylistContentProvider>(Instance(), iName, exporter);
  }
};

TEST_F(PlaylistContentTest, ProvidersCompareByKindAndExactFileName) {
  struct TCase {
    const char* Name;
    IPlaylistContentProviderPtr A, B;
    bool Equal;
  } cases[] = {
      {"two untitled", Untitled(), Untitled(), true},
      {"untitled and a file", Untitled(), File("a.skp"), false},
      {"a file and untitled", File("a.skp"), Untitled(), false},
      {"the same file", File(R"(C:\a.skp)"), File(R"(C:\a.skp)", false), true},
      {"names differing in case", File(R"(C:\a.skp)"), File(R"(c:\A.skp)"), false},
  };
  // The same file counts as equal even though one side has no exporter, so the ability to save
  // plays no part in the comparison. Names are compared letter for letter, including the case of a
  // drive letter.
  for (const auto& c : cases) EXPECT_EQ(c.A->Equals(c.B), c.Equal) << c.Name;

  auto untitled = Untitled();
  EXPECT_EQ(untitled->GetShortCaption(), "(Untitled)");
  EXPECT_EQ(untitled->GetLongCaption(), "(Untitled)");
  EXPECT_FALSE(untitled->CanSaveContent());
  auto file = File("/shows/morning.skp");
  EXPECT_EQ(file->GetShortCaption(), "/shows/morning.skp");
  EXPECT_EQ(file->GetLongCaption(), "/shows/morning.skp");
  EXPECT_TRUE(file->CanSaveContent());
  EXPECT_FALSE(File("/shows/morning.skp", false)->CanSaveContent()) << "loaded without an exporter";
  // An exporter alone is not enough; the provider needs a file name as well.
  EXPECT_FALSE(File("")->CanSaveContent());
}

TEST_F(PlaylistContentTest, AFileProviderSavesWithItsExporterAndReadsTheFileBack) {
  const std::string name = (fRoot / "show.skp").string();
  IPlaylistPtr content = Instance().GetFactory().CreatePlaylist();
  content->Add(SineItem(400, 1.0));
  content->Add(SineItem(600, 1.0));
  // Starts out null; the provider fills it in when the content is read, which is checked further
  // down.
  IPlaylistVersionInfoPtr version;
  auto file = File(name);
  file->SaveContent(content, nullptr, version);
  ASSERT_TRUE(std::filesystem::exists(name));

  IPlaylistPtr current;
  file->GetCurrentContent(current, version);
  ASSERT_TRUE(current);
  // Asserted, since the two item accesses that follow need both entries to exist.
  ASSERT_EQ(current->GetCount(), 2);
  EXPECT_EQ(current->GetItem(0)->GetTitle(), "400 Hz");
  EXPECT_EQ(current->GetItem(1)->GetTitle(), "600 Hz");
  ASSERT_TRUE(version);
  // A file has no version to report, yet the caller still receives an info object, with an empty
  // version in it.
  EXPECT_EQ(version->GetVersion(), "");

  // Nothing to write with: a clear refusal, the file untouched.
  const auto written = std::filesystem::last_write_time(name);
  // The refusal comes from the missing exporter, not from the path: the same name was written
  // successfully above.
  EXPECT_EQ(
      FailureText([&] { File(name, false)->SaveContent(Instance().GetFactory().CreatePlaylist(), nullptr, version); }),
      "Cannot save to " + name);
  EXPECT_EQ(std::filesystem::last_write_time(name), written);
  EXPECT_EQ(File(name, false)->Equals(file), true);

  // A file that can be read only in part is no content: its damage is raised
  // as the playout's load raises it, and the caller's content stays.
  std::string text;
  {
    // Read and written back in binary mode, so that line ends stay as they are and the cut is the
    // only change to the file.
    std::ifstream in(name, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Cuts off the last closing tag and the three characters in front of it. The second item is
  // thereby left unfinished while the first stays whole, which is why one item counts as read.
  std::ofstream(name, std::ios::binary | std::ios::trunc) << text.substr(0, text.rfind("</Playlist>") - 3);
  // A second reference to the list read earlier, so that the check after the failure can tell
  // whether the output argument was replaced.
  IPlaylistPtr kept = current;
  // Caught by type instead of through FailureText, because the test looks into the list of damages
  // and not only at the message.
  try {
    file->GetCurrentContent(current, version);
    ADD_FAILURE() << "a damaged file gave content";
  } catch (const EDamagedPlaylistFile& e) {
    ASSERT_EQ(e.Damages.size(), 1u);
    EXPECT_EQ(e.Damages[0].Filename, name);
    EXPECT_EQ(e.Damages[0].ItemsRead, 1);
  }
  // Compares the pointers, not the contents: when reading throws, the caller's variable must still
  // hold the very same list.
  EXPECT_EQ(current, kept);

  auto untitled = Untitled();
  EXPECT_EQ(FailureText([&] { untitled->SaveContent(content, nullptr, version); }), "Cannot save to Untitled");
  IPlaylistPtr empty;
  IPlaylistVersionInfoPtr emptyVersion;
  untitled->GetCurrentContent(empty, emptyVersion);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetCount(), 0);
  // Reading an untitled provider gives a new empty list. The content offered in the refused save
  // just before has not been kept.
  EXPECT_NE(empty, content);
  ASSERT_TRUE(emptyVersion);
}

TEST_F(PlaylistContentTest, DatabaseProvidersCompareByDatabaseSlotAndSubPlaylist) {
  // The three times cover both sides of the slot comparison: 400 milliseconds apart still counts
  // as the same slot, an hour apart does not.
  TDateTime ten = 0, tenAndAHalfSecond = 0, eleven = 0;
  ASSERT_TRUE(TryISO8601ToDateTime("2026-12-13T10:00:00", ten));
  ASSERT_TRUE(TryISO8601ToDateTime("2026-12-13T10:00:00.400", tenAndAHalfSecond));
  ASSERT_TRUE(TryISO8601ToDateTime("2026-12-13T11:00:00", eleven));
  // The return type is written out so that the lambda yields the interface pointer which the case
  // table stores.
  auto hour = [&](const std::string& iDatabase, TDateTime iSlot, int iSub) -> IPlaylistContentProviderPtr {
    return CreateInstanceObject<TDatabasePlaylistContentProvider>(Instance(), iDatabase, iSlot, iSub);
  };
  struct TCase {
    const char* Name;
    IPlaylistContentProviderPtr A, B;
    bool Equal;
  } cases[] = {
      {"the same hour", hour("music", ten, 0), hour("music", ten, 0), true},
      {"within the same second", hour("music", ten, 0), hour("music", tenAndAHalfSecond, 0), true},
      {"another hour", hour("music", ten, 0), hour("music", eleven, 0), false},
      {"another sub-playlist", hour("music", ten, 0), hour("music", ten, 2), false},
      {"another database", hour("music", ten, 0), hour("Music", ten, 0), false},
      {"an untitled one", hour("music", ten, 0), Untitled(), false},
      {"a file", hour("music", ten, 0), File("music"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.A->Equals(c.B), c.Equal) << c.Name;

  auto sub = CreateInstanceObject<TDatabasePlaylistContentProvider>(Instance(), "music", ten, 3);
  EXPECT_EQ(sub->GetDatabase(), "music");
  EXPECT_EQ(sub->GetSlot(), ten);
  EXPECT_EQ(sub->GetSubPlaylist(), 3);
  EXPECT_EQ(sub->GetShortCaption(), "music 2026-12-13 10:00/3");
  EXPECT_EQ(sub->GetLongCaption(), "music 2026-12-13 10:00/3");
  // Sub-playlist 0 is left out of the caption, where sub-playlist 3 above adds "/3".
  EXPECT_EQ(hour("music", eleven, 0)->GetShortCaption(), "music 2026-12-13 11:00");
}

TEST_F(PlaylistContentTest, ADatabaseProviderReadsAndSavesTheHourThroughItsDatabase) {
  TDateTime ten = 0;
  ASSERT_TRUE(TryISO8601ToDateTime("2026-12-13T10:00:00", ten));
  // Both hand out hour playlists titled after their slot and sub-playlist.
  auto titled = [this](TDateTime iSlot, int iSubPlaylist) {
    // The title records the arguments the database was asked with. Slot 10:00 and sub-playlist 0
    // give "2026-12-13T10:00:00 #0", so a provider that passed on the wrong hour would show at
    // once.
    IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
    list->SetTitle(DateTimeToISO8601(iSlot, false, false) + " #" + std::to_string(iSubPlaylist));
    return list;
  };
  auto connected = CreateInstanceObject<TConnectedHours>(Instance());
  connected->UniqueID = "music";
  connected->HourPlaylist = titled;
  // Answers the same hours but has no connection, which is what separates a database that can only
  // be read from one that can be saved to.
  auto readOnly = CreateInstanceObject<TDatabaseDouble>(Instance());
  readOnly->UniqueID = "archive";
  readOnly->HourPlaylist = titled;
  Instance().GetDatabases()->Add(connected);
  Instance().GetDatabases()->Add(readOnly);
  auto music = CreateInstanceObject<TDatabasePlaylistContentProvider>(Instance(), "music", ten, 0);
  auto archive = CreateInstanceObject<TDatabasePlaylistContentProvider>(Instance(), "archive", ten, 1);
  // Naming an unknown database is no error at this point; the provider can be created and only
  // fails once its content is requested.
  auto missing = CreateInstanceObject<TDatabasePlaylistContentProvider>(Instance(), "gone", ten, 0);
  EXPECT_TRUE(music->CanSaveContent());
  EXPECT_FALSE(archive->CanSaveContent()) << "no connection to store through";
  EXPECT_FALSE(missing->CanSaveContent());

  IPlaylistPtr current;
  IPlaylistVersionInfoPtr version;
  music->GetCurrentContent(current, version);
  ASSERT_TRUE(current && version);
  EXPECT_EQ(current->GetTitle(), "2026-12-13T10:00:00 #0");
  // Nothing has been saved for this hour yet, so the answer and its version come from the base
  // class.
  EXPECT_EQ(version->GetVersion(), "1");

  IPlaylistPtr content = Instance().GetFactory().CreatePlaylist();
  content->Add(SineItem(400, 1.0));
  music->SaveContent(content, nullptr, version);
  music->GetCurrentContent(current, version);
  ASSERT_EQ(current->GetCount(), 1);
  EXPECT_EQ(current->GetItem(0)->GetTitle(), "400 Hz");
  // The first save moves the version from "1" to "2", and the saved song replaces the titled list
  // as the answer for this hour.
  EXPECT_EQ(version->GetVersion(), "2");

  // Reuses the variables from the read before. The version changing from "2" to empty shows that
  // it was really set and not merely left alone.
  archive->GetCurrentContent(current, version);
  EXPECT_EQ(current->GetTitle(), "2026-12-13T10:00:00 #1");
  EXPECT_EQ(version->GetVersion(), "") << "a database without versions";
  EXPECT_EQ(FailureText([&] { archive->SaveContent(content, nullptr, version); }), "Cannot save to archive 2026-12-13 10:00/1");
  EXPECT_EQ(FailureText([&] { missing->GetCurrentContent(current, version); }), "Database not found: gone");
  // The lambda given to both databases captures the fixture, so they are removed before the
  // fixture goes away.
  Instance().GetDatabases()->Clear();
}

TEST_F(PlaylistContentTest, TheContentInfoPostsAChangeOnlyForAnotherProviderObjectOrStatus) {
  auto info = CreateInstanceObject<TPlaylistContentInfo>(Instance());
  // A new content info is usable at once: it starts with an untitled provider, an empty base list,
  // a version info and no flags.
  EXPECT_TRUE(std::dynamic_pointer_cast<IUntitledPlaylistContentProvider>(info->GetProvider()));
  ASSERT_TRUE(info->GetBaseContent());
  EXPECT_EQ(info->GetBaseContent()->GetCount(), 0);
  ASSERT_TRUE(info->GetBaseVersionInfo());
  EXPECT_TRUE(info->GetStatusFlags().Empty());

  // Created after the content info, so only changes made from here on are counted. The counts
  // below add up over the whole test: 1, still 1, 2, 3.
  TMessageRecorder messages(Instance(), info);
  auto file = File("show.skp");
  info->SetProvider(file);
  Settle();
  EXPECT_EQ(messages.Of(MSG_CONTENTINFO_CHANGE).size(), 1u);
  info->SetProvider(file);  // the same object
  Settle();
  EXPECT_EQ(messages.Of(MSG_CONTENTINFO_CHANGE).size(), 1u);
  // The decision is made by object identity and not by Equals: an equal provider in a new object
  // is announced again.
  info->SetProvider(File("show.skp"));  // equal, but another object
  Settle();
  EXPECT_EQ(messages.Of(MSG_CONTENTINFO_CHANGE).size(), 2u);
  info->SetStatusFlags({pcsfModifiedLocally});
  info->SetStatusFlags({pcsfModifiedLocally});
  Settle();
  // Two calls with the same flags add a single message, since the second one changes nothing.
  EXPECT_EQ(messages.Of(MSG_CONTENTINFO_CHANGE).size(), 3u);
  EXPECT_TRUE(info->GetStatusFlags().Contains(pcsfModifiedLocally));
}

TEST_F(PlaylistContentTest, TheBaseContentKeepsTheLockTheContentInfoHadAtItsCreation) {
  auto info = CreateInstanceObject<TPlaylistContentInfo>(Instance());
  // The cast to a reference throws if the object is not a TInstanceObject, so a wrong type fails
  // the test instead of giving a null lock.
  auto lockOf = [](const IInterfacePtr& iObject) { return dynamic_cast<TInstanceObject&>(*iObject).MutexPtr(); };
  const IMutexPtr first = info->MutexPtr();
  EXPECT_EQ(lockOf(info->GetBaseContent()), first);
  EXPECT_EQ(lockOf(info->GetBaseVersionInfo()), first);
  // Only the content info moves to the new lock. Its base content and version info keep the first
  // one, so from here on holding the info's lock no longer locks them.
  info->SetSharedLock(CreateMutex());
  EXPECT_NE(info->MutexPtr(), first);
  EXPECT_EQ(lockOf(info->GetBaseContent()), first);
  EXPECT_EQ(lockOf(info->GetBaseVersionInfo()), first);
}

TEST_F(PlaylistContentTest, AVersionInfoIsCopiedAndClearedByItsFields) {
  auto version = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
  version->SetVersion("7");
  version->SetEditUser("anna");
  version->SetEditComputer("studio-2");
  // A quarter of a day can be stored exactly in a double, so the copied time can be compared with
  // EXPECT_EQ.
  version->SetEditTime(46368.25);
  auto copy = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
  copy->Assign(version);
  EXPECT_EQ(copy->GetVersion(), "7");
  EXPECT_EQ(copy->GetEditUser(), "anna");
  EXPECT_EQ(copy->GetEditComputer(), "studio-2");
  EXPECT_EQ(copy->GetEditTime(), 46368.25);
  EXPECT_TRUE(copy->Equals(version));
  // Clearing also resets the edit time to 0, not just the texts.
  copy->Clear();
  EXPECT_EQ(copy->GetVersion(), "");
  EXPECT_EQ(copy->GetEditTime(), 0.0);
}

}  // namespace
}  // namespace skarvel::test

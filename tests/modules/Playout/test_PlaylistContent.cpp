// Where a playlist's content came from: providers compared, saved to and
// read from; the content info of a playback control and its change messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "Playlist/PlaylistFiles.h"
#include "PlayoutTestSupport.h"
#include "modules/Playout/PlaylistContent.h"

namespace skarvel::test {
namespace {

class PlaylistContentTest : public PlayoutFixture {
 protected:
  IPlaylistContentProviderPtr Untitled() { return CreateInstanceObject<TUntitledPlaylistContentProvider>(Instance()); }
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
  EXPECT_FALSE(File("")->CanSaveContent());
}

TEST_F(PlaylistContentTest, AFileProviderSavesWithItsExporterAndReadsTheFileBack) {
  const std::string name = (fRoot / "show.skp").string();
  IPlaylistPtr content = Instance().GetFactory().CreatePlaylist();
  content->Add(SineItem(400, 1.0));
  content->Add(SineItem(600, 1.0));
  IPlaylistVersionInfoPtr version;
  auto file = File(name);
  file->SaveContent(content, nullptr, version);
  ASSERT_TRUE(std::filesystem::exists(name));

  IPlaylistPtr current;
  file->GetCurrentContent(current, version);
  ASSERT_TRUE(current);
  ASSERT_EQ(current->GetCount(), 2);
  EXPECT_EQ(current->GetItem(0)->GetTitle(), "400 Hz");
  EXPECT_EQ(current->GetItem(1)->GetTitle(), "600 Hz");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->GetVersion(), "");

  // Nothing to write with: a clear refusal, the file untouched.
  const auto written = std::filesystem::last_write_time(name);
  EXPECT_EQ(
      FailureText([&] { File(name, false)->SaveContent(Instance().GetFactory().CreatePlaylist(), nullptr, version); }),
      "Cannot save to " + name);
  EXPECT_EQ(std::filesystem::last_write_time(name), written);
  EXPECT_EQ(File(name, false)->Equals(file), true);

  auto untitled = Untitled();
  EXPECT_EQ(FailureText([&] { untitled->SaveContent(content, nullptr, version); }), "Cannot save to Untitled");
  IPlaylistPtr empty;
  IPlaylistVersionInfoPtr emptyVersion;
  untitled->GetCurrentContent(empty, emptyVersion);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetCount(), 0);
  EXPECT_NE(empty, content);
  ASSERT_TRUE(emptyVersion);
}

TEST_F(PlaylistContentTest, TheContentInfoPostsAChangeOnlyForAnotherProviderObjectOrStatus) {
  auto info = CreateInstanceObject<TPlaylistContentInfo>(Instance());
  EXPECT_TRUE(std::dynamic_pointer_cast<IUntitledPlaylistContentProvider>(info->GetProvider()));
  ASSERT_TRUE(info->GetBaseContent());
  EXPECT_EQ(info->GetBaseContent()->GetCount(), 0);
  ASSERT_TRUE(info->GetBaseVersionInfo());
  EXPECT_TRUE(info->GetStatusFlags().Empty());

  TMessageRecorder messages(Instance(), info);
  auto file = File("show.skp");
  info->SetProvider(file);
  Settle();
  EXPECT_EQ(messages.Of(MSG_CONTENTINFO_CHANGE).size(), 1u);
  info->SetProvider(file);  // the same object
  Settle();
  EXPECT_EQ(messages.Of(MSG_CONTENTINFO_CHANGE).size(), 1u);
  info->SetProvider(File("show.skp"));  // equal, but another object
  Settle();
  EXPECT_EQ(messages.Of(MSG_CONTENTINFO_CHANGE).size(), 2u);
  info->SetStatusFlags({pcsfModifiedLocally});
  info->SetStatusFlags({pcsfModifiedLocally});
  Settle();
  EXPECT_EQ(messages.Of(MSG_CONTENTINFO_CHANGE).size(), 3u);
  EXPECT_TRUE(info->GetStatusFlags().Contains(pcsfModifiedLocally));
}

TEST_F(PlaylistContentTest, TheBaseContentKeepsTheLockTheContentInfoHadAtItsCreation) {
  auto info = CreateInstanceObject<TPlaylistContentInfo>(Instance());
  auto lockOf = [](const IInterfacePtr& iObject) { return dynamic_cast<TInstanceObject&>(*iObject).MutexPtr(); };
  const IMutexPtr first = info->MutexPtr();
  EXPECT_EQ(lockOf(info->GetBaseContent()), first);
  EXPECT_EQ(lockOf(info->GetBaseVersionInfo()), first);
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
  version->SetEditTime(46368.25);
  auto copy = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
  copy->Assign(version);
  EXPECT_EQ(copy->GetVersion(), "7");
  EXPECT_EQ(copy->GetEditUser(), "anna");
  EXPECT_EQ(copy->GetEditComputer(), "studio-2");
  EXPECT_EQ(copy->GetEditTime(), 46368.25);
  EXPECT_TRUE(copy->Equals(version));
  copy->Clear();
  EXPECT_EQ(copy->GetVersion(), "");
  EXPECT_EQ(copy->GetEditTime(), 0.0);
}

}  // namespace
}  // namespace skarvel::test

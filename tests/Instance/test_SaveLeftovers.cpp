// What a save killed midway leaves behind, and what a later start removes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "Classes/text/SaveTemporaries.h"
#include "Classes/text/Tools.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/PlaylistInterfaces.h"
#include "ProgramRunSupport.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

std::string FileText(const fs::path& iFile) {
  std::ifstream in(iFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> FileNames(const fs::path& iFolder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(iFolder)) names.insert(entry.path().filename().string());
  return names;
}

// The number of a process that has ended.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(SaveTemporaries, OnlyLeftoversOfSavesThatCannotFinishAreRemoved) {
  const fs::path folder = fs::temp_directory_path() / ("skarvel-leftovers-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string own = std::to_string(::getpid()), ended = std::to_string(EndedProcess());
  struct TCase {
    std::string Name;
    bool Removed;
    bool BeforeThisProcess = false;  // written long before this process began
  } cases[] = {
      {".show.skp.skarvel-" + ended + "-a8Zk2Q.tmp", true},
      {".Skarvel.ini.skarvel-" + ended + "-000000.tmp", true},
      {".show.skp.skarvel-" + own + "-b8Zk2Q.tmp", true, true},  // an earlier process had this number
      {".show.skp.skarvel-" + own + "-c8Zk2Q.tmp", false},       // a save of this process, under way
      {".show.skp.skarvel-1-d8Zk2Q.tmp", false},                 // a process that runs
      // Files of other names stay, whatever they look like.
      {"show.skp", false, true},
      {"show.skp.a8Zk2Q", false, true},
      {".show.skp.tmp", false, true},
      {"show.skp.skarvel-" + ended + "-a8Zk2Q.tmp", false, true},
      {".show.skp.skarvel-" + ended + "-a8Zk2.tmp", false, true},
      {".show.skp.skarvel-" + ended + "-a8Zk2Q.tmp.bak", false, true},
      {".show.skp.skarvel-x" + ended + "-a8Zk2Q.tmp", false, true},
      {".skarvel-" + ended + "-a8Zk2Q.tmp", false, true},
  };
  std::set<std::string> kept;
  for (const auto& c : cases) {
    std::ofstream(folder / c.Name) << "part of a save";
    if (c.BeforeThisProcess) {
      const utimbuf times{946684800, 946684800};  // 2000-01-01
      ASSERT_EQ(utime((folder / c.Name).c_str(), &times), 0);
    }
    if (!c.Removed) kept.insert(c.Name);
  }
  // Neither a folder nor a link of such a name is touched.
  const std::string folderName = ".a.skarvel-" + ended + "-e8Zk2Q.tmp", linkName = ".b.skarvel-" + ended + "-f8Zk2Q.tmp";
  fs::create_directory(folder / folderName);
  fs::create_symlink(folder / "show.skp", folder / linkName);
  kept.insert(folderName);
  kept.insert(linkName);

  const auto removed = RemoveStaleSaveTemporaries(folder.string());
  EXPECT_EQ(FileNames(folder), kept);
  std::set<std::string> removedNames;
  for (const auto& path : removed) removedNames.insert(fs::path(path).filename().string());
  for (const auto& c : cases) EXPECT_EQ(removedNames.count(c.Name), c.Removed ? 1u : 0u) << c.Name;
  EXPECT_TRUE(RemoveStaleSaveTemporaries((folder / "missing").string()).empty());
  fs::remove_all(folder);
}

TEST(SaveTemporaries, AnAtomicSaveLeavesOnlyItsTarget) {
  const fs::path folder = fs::temp_directory_path() / ("skarvel-atomic-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::ofstream(folder / "real.ini") << "old";
  fs::create_symlink(folder / "real.ini", folder / "link.ini");
  SaveBytesToFileAtomic((folder / "link.ini").string(), "new");
  // The link stays a link; what it points to holds the text.
  EXPECT_TRUE(fs::is_symlink(folder / "link.ini"));
  EXPECT_EQ(FileText(folder / "real.ini"), "new");
  EXPECT_EQ(FileNames(folder), (std::set<std::string>{"link.ini", "real.ini"}));
  fs::remove_all(folder);
}

// A playlist of about 4.7 MB, saved again and again into iFile until the
// process is killed, as soon as one of its saves is seen under way.
[[noreturn]] void SaveUntilKilled(const fs::path& iRoot, const fs::path& iFile) {
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = iRoot.string();
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  IPlaylistPtr list = instance->GetFactory().CreatePlaylist();
  for (int i = 0; i < 12000; ++i) {
    auto item = CreateInstanceObject<TFilePlaylistItem>(*instance);
    item->SetFilename("/music/archive/" + std::to_string(i) + " - a song of the week.mp3");
    item->SetTitle("Song " + std::to_string(i));
    item->SetDuration(240);
    list->Add(item);
  }
  std::thread([&] {
    for (;;) list->SaveToFile(iFile.string());
  }).detach();
  for (;;) {
    std::error_code error;
    for (fs::directory_iterator it(iFile.parent_path(), error), end; !error && it != end; it.increment(error)) {
      int64_t pid = 0;
      if (IsSaveTemporaryName(it->path().filename().string(), pid) && fs::file_size(it->path(), error) > 1000000)
        ::kill(::getpid(), SIGKILL);
    }
  }
}

TEST(SaveTemporariesDeathTest, ASaveKilledMidwayLeavesAFileTheNextStartRemoves) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The saving child runs this test anew up to its statement: it finds the
  // folders of its parent through the environment it inherits.
  const char* kBaseVariable = "SKARVEL_TEST_KILLED_SAVE_FOLDER";
  const char* given = std::getenv(kBaseVariable);
  const fs::path base =
      given ? fs::path(given) : fs::temp_directory_path() / ("skarvel-killed-save-" + std::to_string(::getpid()));
  const fs::path root = base / "root", config = root / "config";
  if (!given) {
    fs::remove_all(base);
    fs::create_directories(config);
    fs::create_directories(base / "child");
    ::setenv(kBaseVariable, base.c_str(), 1);
  }
  // The kill may come just after a save ended: then it is tried again.
  std::set<std::string> leftovers;
  for (int attempt = 0; attempt < 5 && leftovers.empty(); ++attempt) {
    EXPECT_EXIT(SaveUntilKilled(base / "child", config / "show.skp"), ::testing::KilledBySignal(SIGKILL), "");
    for (const auto& name : FileNames(config)) {
      int64_t pid = 0;
      if (IsSaveTemporaryName(name, pid)) leftovers.insert(name);
    }
  }
  ::unsetenv(kBaseVariable);
  ASSERT_EQ(leftovers.size(), 1u);
  const std::string leftover = *leftovers.begin();
  EXPECT_GT(fs::file_size(config / leftover), 1000000u);
  // A save of a process that runs, and a file of the user's.
  const std::string underWay = ".Skarvel.ini.skarvel-1-a8Zk2Q.tmp";
  std::ofstream(config / underWay) << "under way";
  std::ofstream(config / "show.skp.bak") << "mine";

  // The next start.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    test::EnterPrivateLoopback();
    execl(SKARVEL_BINARY, SKARVEL_BINARY, "-rootfolder", root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string log;
  const bool running = test::WaitForFileChanges(
      {root, root / "Log"},
      [&] {
        log = test::ReadFolderText(root / "Log");
        return log.find("Playout running") != std::string::npos;
      },
      std::chrono::seconds(60));
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(running) << log;

  const auto names = FileNames(config);
  EXPECT_EQ(names.count(leftover), 0u);
  EXPECT_EQ(names.count(underWay), 1u);
  EXPECT_EQ(names.count("show.skp.bak"), 1u);
  EXPECT_NE(log.find("Removed 1 temporary file of saves that were cut off: " + (config / leftover).string()),
            std::string::npos)
      << log;
  fs::remove_all(base);
}

}  // namespace
}  // namespace skarvel

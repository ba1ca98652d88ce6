// A long M3U list read with the whole audio engine: its distinct files are
// read on several threads at once, automatic cue points searched, and every
// line still gets an item of its own file, as the file is.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <set>

#include "Classes/core/SimpleThread.h"
#include "Playlist/M3UFormat.h"
#include "Playlist/PlaylistServices.h"
#include "modules/BassAudio/AnalysisFixtures.h"

namespace skarvel::test {
namespace {

constexpr int kRate = 44100;

class ListReadAheadTest : public EngineFixture {
protected:
  // A list of iLines distinct files of 0.1 s each, named iName and a number.
  static std::string ShortFilesList(const std::string& iListName, const std::string& iName, int iLines) {
    const std::string list = (audio::test::FixtureDir() / iListName).string();
    std::ofstream out(list);
    for (int i = 0; i < iLines; ++i)
      out << LevelFixture(kRate, iName + std::to_string(i) + ".wav", 2, 0, kRate / 10, 0, [](int64_t) { return 0.5f; })
          << "\n";
    return list;
  }
  // The list read for its lengths on a thread of its own, which first runs
  // iFirst; nullptr when the read did not end.
  // What a load on a thread of its own gave: the list, or the error it ended with.
  struct TLoaded {
    IPlaylistPtr List;
    std::string Error;
  };
  TLoaded LoadOnThread(const std::string& iList, const std::function<void()>& iFirst) {
    auto importer = CreateInstanceObject<TM3UPlaylistImporter>(Instance());
    importer->SetFileImportTasks(TFileImportTasks{fitDuration});
    TLoaded loaded;
    {
      TSimpleThread reader(
          false,
          [&] {
            iFirst();
            try {
              loaded.List = importer->LoadPlaylist(iList, nullptr);
            } catch (const std::exception& e) {
              loaded.Error = e.what();
            }
          },
          "List reader");
      fClock->RunUntilIdle();
    }
    return loaded;
  }
};

TEST_F(ListReadAheadTest, EveryLineGetsTheLengthAndCueInOfItsOwnFile) {
  // Twelve files, each with its own lead of silence and its own length.
  struct TFile {
    std::string Path;
    double Lead, Seconds;
  };
  std::vector<TFile> files;
  for (int i = 0; i < 12; ++i) {
    const int64_t lead = (i + 1) * kRate / 50, frames = kRate / 2 + i * kRate / 10, tail = kRate / 20;
    files.push_back({LevelFixture(kRate, "ahead" + std::to_string(i) + ".wav", 2, lead, frames, tail,
                                  [](int64_t) { return 0.5f; }),
                     static_cast<double>(lead) / kRate, static_cast<double>(lead + frames + tail) / kRate});
  }
  // Each file three times, never twice in a row.
  std::vector<const TFile*> lines;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 12; ++i) lines.push_back(&files[static_cast<size_t>((i * 5 + round) % 12)]);
  const std::string list = (audio::test::FixtureDir() / "ahead.m3u").string();
  {
    std::ofstream out(list);
    for (const TFile* file : lines) out << file->Path << "\n";
  }
  auto importer = CreateInstanceObject<TM3UPlaylistImporter>(Instance());
  importer->SetFileImportTasks(TFileImportTasks{fitDuration, fitAutoCue});
  IPlaylistPtr loaded = importer->LoadPlaylist(list, nullptr);
  ASSERT_EQ(loaded->GetCount(), static_cast<int>(lines.size()));
  std::set<IPlaylistItem*> distinct;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + lines[i]->Path);
    IPlaylistItemPtr item = loaded->GetItem(static_cast<int>(i));
    distinct.insert(item.get());
    ASSERT_TRUE(item->AsFile());
    EXPECT_EQ(item->AsFile()->GetFilename(), lines[i]->Path);
    EXPECT_NEAR(item->GetDuration(), lines[i]->Seconds, 0.002);
    EXPECT_NEAR(item->GetCuePosition(ptCueIn), lines[i]->Lead, 0.002);
  }
  EXPECT_EQ(distinct.size(), lines.size()) << "every line has an item of its own";
  EXPECT_EQ(importer->GetWarnings()->GetCount(), 0);
}

// The program's own file factory, counting the files it is asked to read;
// the stop arrives once iStopAfter of them were read.
class TCountingFileFactory : public IPlaylistItemFileFactory {
public:
  TCountingFileFactory(std::shared_ptr<IPlaylistItemFileFactory> iFiles, int iStopAfter)
      : fFiles(std::move(iFiles)), fStopAfter(iStopAfter) {}
  IPlaylistItemPtr CreatePlaylistItemFromFile(const std::string& iFilename, TFileImportTasks iTasks) override {
    return CreatePlaylistItemFromFileWithDefaultType(iFilename, iTasks, pitUnknown, nullptr);
  }
  IPlaylistItemPtr CreatePlaylistItemFromFileWithDefaultType(const std::string& iFilename, TFileImportTasks iTasks,
                                                             TPlaylistItemType iDefaultItemType,
                                                             const IItemLookupPtr& iLookup) override {
    if (TSimpleThread* reader = Reader.load(); ++Read == fStopAfter && reader) reader->Terminate();
    IPlaylistItemPtr item = fFiles->CreatePlaylistItemFromFileWithDefaultType(iFilename, iTasks, iDefaultItemType, iLookup);
    return item;
  }
  std::atomic<int> Read{0};
  std::atomic<TSimpleThread*> Reader{nullptr};

private:
  std::shared_ptr<IPlaylistItemFileFactory> fFiles;
  int fStopAfter;
};

TEST_F(ListReadAheadTest, AListReadOnAThreadToldToEndIsNotReadToItsEnd) {
  // The program's stop tells the thread reading a list to end: the load gives
  // up with an error (a list half read replaces nothing), whether the files
  // are read ahead or line by line.
  auto& services = Instance().GetServices();
  auto program = services.RequireService<IPlaylistItemFileFactory>();
  for (const int lines : {4, 24}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    const std::string list = ShortFilesList("stopped" + std::to_string(lines) + ".m3u", "stopped", lines);
    auto files = std::make_shared<TCountingFileFactory>(program, -1);
    services.RegisterService<IPlaylistItemFileFactory>(files);
    TLoaded loaded = LoadOnThread(list, [] { TSimpleThread::Current()->Terminate(); });
    EXPECT_FALSE(loaded.List);
    EXPECT_FALSE(loaded.Error.empty());
    // Its lines were not read to the end: each file at most once.
    EXPECT_LE(files->Read.load(), lines);
  }
  services.RegisterService<IPlaylistItemFileFactory>(program);
}

TEST_F(ListReadAheadTest, AStopWhileTheFilesAreReadAheadEndsTheReadingSoon) {
  // A stop that comes while the distinct files of a long list are read on
  // several threads: each thread ends with the file it has in hand, and no
  // further file is read, neither ahead nor for a line.
  constexpr int kLines = 48;
  constexpr int kStopAfter = 3;
  const std::string list = ShortFilesList("stopped-ahead.m3u", "stopped-ahead", kLines);
  auto& services = Instance().GetServices();
  auto files = std::make_shared<TCountingFileFactory>(services.RequireService<IPlaylistItemFileFactory>(), kStopAfter);
  services.RegisterService<IPlaylistItemFileFactory>(files);
  TLoaded loaded = LoadOnThread(list, [&] { files->Reader = TSimpleThread::Current(); });
  EXPECT_FALSE(loaded.List);
  EXPECT_FALSE(loaded.Error.empty());
  // The files in hand when the stop came: at most one more for each reading thread.
  EXPECT_GE(files->Read.load(), kStopAfter);
  EXPECT_LT(files->Read.load(), kStopAfter + 8) << "files read after the stop";
}

}  // namespace
}  // namespace skarvel::test

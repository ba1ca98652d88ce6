// A long M3U list read with the whole audio engine: its distinct files are
// read on several threads at once, automatic cue points searched, and every
// line still gets an item of its own file, as the file is.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "Classes/core/SimpleThread.h"
#include "Playlist/FileManagerInterface.h"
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

// Real encodes of the kinds a library holds, each a tone after a lead of
// silence that fades out before its end, tagged with a title and an artist.
struct TEncodedKind {
  const char* Name;
  const char* Extension;
  // IN is the source WAVE file, OUT the file, TITLE and ARTIST the tags.
  const char* Command;
};
const TEncodedKind kListReadKinds[] = {
    {"cbr", "mp3", "lame --quiet -b 128 --tt TITLE --ta ARTIST IN OUT"},
    {"vbr", "mp3", "lame --quiet -V 4 --tt TITLE --ta ARTIST IN OUT"},
    {"bare", "mp3",
     "ffmpeg -v error -i IN -c:a libmp3lame -b:a 160k -write_xing 0 -metadata title=TITLE -metadata artist=ARTIST OUT"},
    {"flac", "flac", "ffmpeg -v error -i IN -c:a flac -metadata title=TITLE -metadata artist=ARTIST OUT"},
    {"aac", "m4a", "ffmpeg -v error -i IN -c:a aac -b:a 128k -metadata title=TITLE -metadata artist=ARTIST OUT"},
    {"wave", "wav", "ffmpeg -v error -i IN -c:a pcm_s16le -metadata title=TITLE -metadata artist=ARTIST OUT"},
};

std::string ReplaceAllIn(std::string iText, const std::string& iWhat, const std::string& iBy) {
  for (size_t at = iText.find(iWhat); at != std::string::npos; at = iText.find(iWhat, at + iBy.size()))
    iText.replace(at, iWhat.size(), iBy);
  return iText;
}

// An item's stored form without the identity a list gives each item.
std::string StoredWithoutIdentity(const IPlaylistItemPtr& iItem) {
  std::string xml = iItem->GetFilteredXML(0);
  std::smatch id;
  while (std::regex_search(xml, id, std::regex(R"( (ID|UniqueID|ObjectID)="[^"]*")")))
    xml = id.prefix().str() + id.suffix().str();
  return xml;
}

// The instance's file manager, counting the file data it makes for each name.
class TCountingFileManager : public TUpdateObject, public virtual IFileManager {
  SKARVEL_CLASS(TCountingFileManager, TUpdateObject)
public:
  TCountingFileManager(IInstanceData& iInstance, IFileManagerPtr iFiles)
      : TUpdateObject(iInstance), fFiles(std::move(iFiles)) {}
  bool GetEnabled() override { return fFiles->GetEnabled(); }
  void SetEnabled(bool iValue) override { fFiles->SetEnabled(iValue); }
  TFileManagementOptions GetOptions() override { return fFiles->GetOptions(); }
  void SetOptions(TFileManagementOptions iValue) override { fFiles->SetOptions(iValue); }
  int GetMemoryFileLimit() override { return fFiles->GetMemoryFileLimit(); }
  void SetMemoryFileLimit(int iValue) override { fFiles->SetMemoryFileLimit(iValue); }
  IFileDataPtr CreateFileDataForFile(const std::string& iFilename, TAudioPurpose iPurpose, bool iMonitor) override {
    {
      std::lock_guard<std::mutex> lock(fLock);
      ++fMade[iFilename];
    }
    return fFiles->CreateFileDataForFile(iFilename, iPurpose, iMonitor);
  }
  std::map<std::string, int> Made() {
    std::lock_guard<std::mutex> lock(fLock);
    return fMade;
  }

private:
  IFileManagerPtr fFiles;
  std::mutex fLock;
  std::map<std::string, int> fMade;
};

TEST_F(ListReadAheadTest, ItemsReadAheadForAListEqualThoseMadeFromTheirFilesOneStepAtATime) {
  // A list of real files of every common kind, read with the program's own
  // tasks (tags, length, automatic cue points) on several threads: each
  // line's item holds, field by field, what reading the file's tags and
  // length and then searching its cue points on a stream of its own gives.
  std::vector<std::string> files;
  for (int tone = 0; tone < 2; ++tone) {
    const std::string source = "lead" + std::to_string(tone) + ".wav";
    MadeFixture(source, "ffmpeg -v error -f lavfi -i sine=frequency=" + std::to_string(440 + tone * 110) +
                            ":sample_rate=44100:duration=" + std::to_string(2 + tone) +
                            " -af 'pan=stereo|c0=c0|c1=c0,adelay=" + std::to_string(250 + tone * 100) + "|" +
                            std::to_string(250 + tone * 100) + ",afade=t=out:st=" + std::to_string(1 + tone) +
                            ":d=0.8,apad=pad_dur=0.3' " + source);
    for (const TEncodedKind& kind : kListReadKinds) {
      const std::string name = std::string("lead") + std::to_string(tone) + "-" + kind.Name + "." + kind.Extension;
      std::string command = ReplaceAllIn(kind.Command, "IN", source);
      command = ReplaceAllIn(command, "OUT", name);
      command = ReplaceAllIn(command, "TITLE", "'Tone " + std::to_string(tone) + " " + kind.Name + "'");
      command = ReplaceAllIn(command, "ARTIST", "'Generator " + std::to_string(tone) + "'");
      files.push_back(MadeFixture(name, command));
    }
  }
  const std::string list = (audio::test::FixtureDir() / "kinds.m3u").string();
  {
    std::ofstream out(list);
    for (int round = 0; round < 3; ++round)
      for (size_t i = 0; i < files.size(); ++i) out << files[(i * 5 + static_cast<size_t>(round)) % files.size()] << "\n";
  }
  const TFileImportTasks tasks{fitSMD, fitTags, fitNativeTags, fitDuration, fitAutoCue};
  auto importer = CreateInstanceObject<TM3UPlaylistImporter>(Instance());
  importer->SetFileImportTasks(tasks);
  auto& services = Instance().GetServices();
  const IFileManagerPtr fileManager = services.RequireService<IFileManager>();
  auto counting = CreateInstanceObject<TCountingFileManager>(Instance(), fileManager);
  services.RegisterService<IFileManager>(counting);
  IPlaylistPtr loaded = importer->LoadPlaylist(list, nullptr);
  services.RegisterService<IFileManager>(fileManager);
  ASSERT_EQ(loaded->GetCount(), static_cast<int>(files.size() * 3));
  EXPECT_EQ(importer->GetWarnings()->GetCount(), 0);
  // Tags, length and cue points come from one opening of each file.
  const std::map<std::string, int> made = counting->Made();
  for (const std::string& file : files) {
    const auto opened = made.find(file);
    EXPECT_EQ(opened == made.end() ? 0 : opened->second, 1) << "openings of " << file;
  }

  // Each file alone: its tags and length first, then the cue search on a
  // stream it opens itself.
  auto fileFactory = Instance().GetServices().RequireService<IPlaylistItemFileFactory>();
  auto engine = std::dynamic_pointer_cast<IAutoCueEngine>(Instance().GetFactory().CreateObject(IAutoCueEngine::IID, 0));
  ASSERT_TRUE(engine);
  std::map<std::string, std::string> alone;
  for (const std::string& file : files) {
    TFileImportTasks withoutCues = tasks;
    withoutCues.Exclude(fitAutoCue);
    IPlaylistItemPtr item = fileFactory->CreatePlaylistItemFromFile(file, withoutCues);
    ASSERT_TRUE(item && item->AsFile()) << file;
    engine->PerformAutoCueSelective(item->AsFile(), {ptCueIn, ptFadeOut, ptCueOut}, false);
    alone[file] = StoredWithoutIdentity(item);
    // The fixture is what the comparison needs: tags, a length and cue points found.
    EXPECT_GT(item->GetDuration(), 2.0) << file;
    EXPECT_NE(item->GetTitle().find("Tone "), std::string::npos) << file;
    EXPECT_GT(item->GetCuePosition(ptCueIn), 0.2) << file;
    EXPECT_GT(item->GetCuePosition(ptFadeOut), 0.5) << file;
  }
  for (int i = 0; i < loaded->GetCount(); ++i) {
    IPlaylistItemPtr item = loaded->GetItem(i);
    ASSERT_TRUE(item->AsFile());
    const std::string file = item->AsFile()->GetFilename();
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": " + file);
    ASSERT_TRUE(alone.count(file));
    EXPECT_EQ(StoredWithoutIdentity(item), alone[file]);
  }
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

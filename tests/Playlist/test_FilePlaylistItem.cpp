// File items: which name is opened (file, cache, backup, memory), simulation
// mode, maximum age, levels and normalization, sidecars, automatic cue
// search, the stored forms; and the hook item helper.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>

#include "ItemServiceDoubles.h"
#include "support/DatabaseDoubles.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/core/TimeValues.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemTools.h"
#include "Playlist/SilenceFileData.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

// Stands in for the automatic cue search. It keeps the arguments of the last call and sets one
// recognisable cue position, so a test can tell both that the engine ran and that it worked on the
// item being opened.
class TRecordingAutoCue : public IAutoCueEngine {
 public:
  void PerformAutoCueSelective(const IFilePlaylistItemPtr& iItem, TCuePositionTypes iTypes, bool iForce) override {
    Types = iTypes;
    Force = iForce;
    iItem->SetCuePosition(ptCueIn, 1.5);
  }
  TCuePositionTypes Types;
  bool Force = false;
};

// Answers a measurement with fixed levels and keeps the data it was given, so a test can check
// what the item opened for it. The list follows the numeric order of TLevelType: peak -3, true
// peak -2.5, loudness -14.
class TFixedAnalyzer : public ILoudnessAnalyzer {
 public:
  void AnalyzeFile(const IFileDataPtr& iData, TLoudnessInfo& oResult, const IProgressIndicatorPtr&) override {
    Analyzed = iData;
    oResult.Levels = {-3, -2.5, -14};
  }
  void AnalyzeChannel(uint32_t, TLoudnessInfo&, const IProgressIndicatorPtr&) override {
    // An item that measured through a channel would end its test with this exception instead of
    // passing on made-up levels.
    throw Exception("Items analyse files");
  }
  IFileDataPtr Analyzed;
};

// Sets a file's modification time to a local date-time of the virtual clock.
void SetModified(const std::string& iFile, TDateTime iLocal) {
  // TDateTime counts days, so the distance to the Unix epoch times 86400 gives seconds, still in
  // local time. Reading them as if they were UTC yields the zone offset, which is then subtracted:
  // with an offset of 3600 s, 09:00 local becomes 08:00 UTC.
  const double localSeconds = (iLocal - UNIX_EPOCH_DAYS) * 86400.0;
  time_t guess = static_cast<time_t>(localSeconds);
  struct tm local {};
  localtime_r(&guess, &local);
  const double utc = localSeconds - double(local.tm_gmtoff);
  const auto system = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(utc)));
  // The file clock may have another epoch than the system clock, so the time point has to be
  // converted and not just copied.
  fs::last_write_time(iFile, std::chrono::file_clock::from_sys(system));
}

class FileItemTest : public ItemsTestBase {
 protected:
  // The default name need not exist on disk. Tests that open it register its bytes with the file
  // manager double, or leave it unregistered to make the opening fail.
  TFilePlaylistItemPtr Item(const std::string& iFilename = "/music/a.mp3") {
    auto item = CreateInstanceObject<TFilePlaylistItem>(fInstance);
    item->SetFilename(iFilename);
    return item;
  }
  std::string WriteFile(const std::string& iName, const std::string& iContent) {
    const std::string path = fInstance.GetRootFolder() + iName;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement. A
    // stream left open could write later and overwrite the time that SetModified sets.
    std::ofstream(path, std::ios::binary) << iContent;
    return path;
  }
};

// ---------------------------------------------------------------- going on air

// An item that went on air without a known duration takes the one its source
// plays; a known duration, the option that keeps it and a source that cannot
// tell its length leave it as it is.
TEST_F(FileItemTest, AStartedItemWithoutADurationTakesItsSources) {
  struct TStartCase {
    const char* Name;
    TTimeValue Stored;
    bool KeepDuration;
    bool Cueable;
    TTimeValue Expected;
  };
  const TStartCase cases[] = {
      {"unknown duration", 0, false, true, 12.5},
      {"known duration", 30, false, true, 30},
      {"kept by the option", 0, true, true, 0},
      {"source without a length", 0, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto item = Item();
    // A stored duration of 0 stands for unknown. That is why the first case takes the 12.5 s of
    // the source while the second keeps its 30 s.
    item->SetDuration(c.Stored);
    if (c.KeepDuration) item->SetOptions(TPlaylistItemOptions{pioDontUpdateDuration});
    auto source = CreateInstanceObject<TFakeAudioSource>(fInstance);
    source->Duration = 12.5;
    source->Cueable = c.Cueable;
    // The call goes through the interface, so the test also fails if the item stops implementing
    // INotifyItemStarted.
    std::dynamic_pointer_cast<INotifyItemStarted>(item)->ItemStarted(source);
    EXPECT_DOUBLE_EQ(item->GetDuration(), c.Expected);
  }
  auto item = Item();
  // A start without a source is accepted and leaves the duration at 0.
  item->ItemStarted(nullptr);
  EXPECT_EQ(item->GetDuration(), 0);
}

// ---------------------------------------------------------------- which name is played

TEST_F(FileItemTest, CacheIsPlayedOnlyWhileItMatchesTheFile) {
  const std::string file = WriteFile("song.mp3", "0123456789");
  const std::string cache = WriteFile("cache.mp3", "0123456789");
  SetModified(file, At(8, 0));
  SetModified(cache, At(8, 0));
  EXPECT_EQ(ChoosePlaybackFilename(file, cache), cache);
  // The cache is now one minute newer and still loses: the times have to match, a more recent
  // cache is not enough.
  SetModified(cache, At(8, 1));
  EXPECT_EQ(ChoosePlaybackFilename(file, cache), file) << "a differing time makes the file win";
  // 13 bytes against 10, with equal times, so only the size can make the difference here.
  const std::string longer = WriteFile("longer.mp3", "0123456789abc");
  SetModified(longer, At(8, 0));
  EXPECT_EQ(ChoosePlaybackFilename(file, longer), file) << "same time, other size";
  EXPECT_EQ(ChoosePlaybackFilename(file, fInstance.GetRootFolder() + "missing.mp3"), file);
  EXPECT_EQ(ChoosePlaybackFilename(file, ""), file);
  // Times of a server file cannot be read: an existing cache always wins.
  EXPECT_EQ(ChoosePlaybackFilename("dbserver:1/song.mp3", cache), cache);
  EXPECT_EQ(ChoosePlaybackFilename("https://host/song.mp3", cache), cache);
}

TEST_F(FileItemTest, OpeningFallsBackToTheBackupWithAWarning) {
  // Only the backup is registered, so opening the main name fails and the fallback has to supply
  // the 3 bytes.
  fInstance.FileManager->Files["/backup/a.mp3"] = {1, 2, 3};
  auto item = Item();
  item->SetBackupFilename("/backup/a.mp3");
  // This option reaches the file manager as the Monitor flag of the request, checked below on the
  // first call.
  item->SetOptions({pioAutoReload});
  IFileDataPtr data = item->CreateFileData(apPFL);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->GetSize(), 3);
  const auto& calls = fInstance.FileManager->Calls;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Filename, "/music/a.mp3");
  EXPECT_EQ(calls[0].Purpose, apPFL);
  EXPECT_TRUE(calls[0].Monitor);
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Warnings()[0].Message,
            "Error opening /music/a.mp3: File not found: /music/a.mp3. Trying backup file: /backup/a.mp3");

  // Without a backup name there is nothing to fall back to, and the error of the main file goes to
  // the caller.
  item->SetBackupFilename("");
  EXPECT_THROW(item->CreateFileData(apOnAir), Exception);
  item->SetBackupFilename("/backup/missing.mp3");
  EXPECT_THROW(item->CreateFileData(apOnAir), Exception) << "the backup's error reaches the caller";
}

// The double records how each source was made: Data is set when the bytes came through the file
// manager, Filename when the source opened the file by name. Sources accumulate over the test, so
// the index is the number of the BuildSource call.
TEST_F(FileItemTest, BuildSourceOpensLocalFilesDirectlyOnlyWithoutTheFileManager) {
  fInstance.FileManager->Files["/music/a.mp3"] = {1, 2};
  auto item = Item();
  item->BuildSource(apOnAir);
  ASSERT_EQ(fFactory.Sources.size(), 1u);
  EXPECT_TRUE(fFactory.Sources[0]->Data) << "through the file manager";
  item->SetOptions({pioNoFileManager});
  item->BuildSource(apOnAir);
  EXPECT_EQ(fFactory.Sources[1]->Filename, "/music/a.mp3");
  // The option is cleared first, so that the disabled file manager is the only reason left for
  // opening the file directly.
  item->SetOptions({});
  fInstance.FileManager->Enabled = false;
  item->BuildSource(apOnAir);
  EXPECT_EQ(fFactory.Sources[2]->Filename, "/music/a.mp3");
  // A web name always goes through the file manager.
  fInstance.FileManager->Files["http://host/a.mp3"] = {1};
  // The file manager is still disabled at this point, which shows that neither its switch nor
  // direct opening applies to web names.
  Item("http://host/a.mp3")->BuildSource(apOnAir);
  EXPECT_TRUE(fFactory.Sources[3]->Data);
}

TEST_F(FileItemTest, BuildSourceFallsBackToTheBackup) {
  // Here the creation of the source fails, not the file manager, so this covers the fallback on
  // the direct route. The failed attempt leaves no entry in Sources, hence the single source with
  // the backup's name.
  fFactory.FailingFiles = {"/music/a.mp3"};
  fInstance.FileManager->Enabled = false;
  auto item = Item();
  item->SetBackupFilename("/backup/a.mp3");
  item->BuildSource(apOnAir);
  ASSERT_EQ(fFactory.Sources.size(), 1u);
  EXPECT_EQ(fFactory.Sources[0]->Filename, "/backup/a.mp3");
  EXPECT_EQ(Warnings().size(), 1u);
}

// ---------------------------------------------------------------- file data still arriving

// Opens the item on a worker thread of the clock, so that the test drives
// the waiting by hand; the outcome is readable once Done is set. What the
// opening uses is held by value: a failed test leaves it waiting until the
// fixture ends it.
class FileItemArrivalTest : public FileItemTest {
 protected:
  void Open(const std::function<std::string()>& iOpen) {
    fOpener = std::make_unique<TSimpleThread>(true, [this, iOpen] {
      fOutcome = iOpen();
      // The release store comes after the outcome is written and pairs with the acquire load in
      // Done(). A test that sees Done() true may therefore read fOutcome without a lock; swapping
      // the two statements would break that.
      fDone.store(true, std::memory_order_release);
    }, "Opener");
    fOpener->Start();
  }
  bool Done() const { return fDone.load(std::memory_order_acquire); }
  ~FileItemArrivalTest() override {
    // Ends an opening that a failed test left waiting.
    fArriving->Complete();
    fClock->Advance(10);
    // The thread's function writes fOutcome and fDone, so the thread is disposed of while both
    // members still exist.
    fOpener.reset();
  }
  // Must match the item's message word for word. The division is between integers, so a limit of
  // 2500 ms would read as 2 s.
  std::string TimedOut() const {
    return "File data of " + fURL + " did not arrive within " +
           std::to_string(TFilePlaylistItem::FILE_DATA_TIMEOUT_MS / 1000) + " s";
  }

  const std::string fURL = "http://host/a.mp3";
  std::shared_ptr<TArrivingFileData> fArriving = CreateInstanceObject<TArrivingFileData>(fInstance);
  std::string fOutcome;
  std::atomic<bool> fDone{false};
  std::unique_ptr<TSimpleThread> fOpener;
};

TEST_F(FileItemArrivalTest, OpeningWakesWhenTheDataIsCompleteWithoutTimePassing) {
  fInstance.FileManager->Stores[fURL] = fArriving;
  auto item = Item(fURL);
  // Comparing the pointers shows that the item hands out the arriving data itself and not a copy.
  // The result becomes text because Open takes a function that returns a string.
  Open([this, item] { return item->CreateFileData(apOnAir) == fArriving ? std::string("opened") : std::string("other"); });
  // Lets the worker run until it waits for the data. Without this the check below could pass
  // merely because the thread had not started yet.
  fClock->RunUntilIdle();
  EXPECT_FALSE(Done()) << "opened before the data was complete";
  const int64_t before = fClock->TickCount64();
  fArriving->Complete();
  fClock->RunUntilIdle();
  ASSERT_TRUE(Done()) << "the opening did not wake when the data was complete";
  EXPECT_EQ(fOutcome, "opened");
  // An unchanged tick count proves that the completion itself woke the opening. Polling at
  // intervals would have needed the clock to advance.
  EXPECT_EQ(fClock->TickCount64(), before);
}

TEST_F(FileItemArrivalTest, DataThatNeverCompletesMakesTheItemAnErrorAfterTheTimeOut) {
  fInstance.FileManager->Stores[fURL] = fArriving;
  auto item = Item(fURL);
  // ErrorCheck returns the failure as text instead of throwing, so the message can be compared
  // directly as the outcome.
  Open([item] { return item->ErrorCheck(); });
  fClock->RunUntilIdle();
  // Stops one millisecond short of the limit; the next Advance(1) reaches it exactly. Together
  // they pin the time-out to the constant from both sides.
  fClock->Advance(TFilePlaylistItem::FILE_DATA_TIMEOUT_MS - 1);
  EXPECT_FALSE(Done()) << "gave up before the time-out";
  fClock->Advance(1);
  ASSERT_TRUE(Done()) << "still waiting after the time-out";
  EXPECT_EQ(fOutcome, TimedOut());
}

TEST_F(FileItemArrivalTest, ABackupPlaysWhenTheFileDataDoesNotArrive) {
  fInstance.FileManager->Stores[fURL] = fArriving;
  fInstance.FileManager->Files["/backup/a.mp3"] = {1, 2, 3};
  auto item = Item(fURL);
  item->SetBackupFilename("/backup/a.mp3");
  Open([item] { return std::to_string(item->CreateFileData(apOnAir)->GetSize()); });
  fClock->RunUntilIdle();
  // The main name has to use up its whole waiting time before the backup is tried. The outcome
  // \"3\" is the size of the backup's data, and the warning carries the time-out message as its
  // reason.
  fClock->Advance(TFilePlaylistItem::FILE_DATA_TIMEOUT_MS);
  ASSERT_TRUE(Done());
  EXPECT_EQ(fOutcome, "3");
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Warnings()[0].Message, "Error opening " + fURL + ": " + TimedOut() + ". Trying backup file: /backup/a.mp3");
}

TEST_F(FileItemTest, MemoryNamesGiveTheItemsOwnData) {
  auto item = Item("ram:jingle");
  auto data = MemoryFileData(fInstance, {4, 5, 6, 7});
  item->SetRAMFileData(data);
  EXPECT_EQ(item->CreateFileData(apOnAir), data);
  // The data set on the item is returned as the same object, and the file manager is never asked
  // about a ram: name.
  EXPECT_TRUE(fInstance.FileManager->Calls.empty());
  auto copy = CreateInstanceObject<TFilePlaylistItem>(fInstance);
  copy->Assign(item);
  EXPECT_EQ(copy->GetRAMFileData(), data) << "the reference travels with a copy";
}

TEST_F(FileItemTest, SimulationPlaysSilenceOfTheItemsDuration) {
  fInstance.SetOptions({goSimulationMode});
  // The name cannot be opened, so a result at all shows that simulation mode is decided before any
  // file is looked for. The empty call list at the end confirms it.
  auto item = Item("/nowhere/missing.mp3");
  item->SetDuration(0.5);
  IFileDataPtr data = item->CreateFileData(apOnAir);
  ASSERT_TRUE(std::dynamic_pointer_cast<TSilenceFileData>(data));
  // The size follows the duration: 88200 bytes for 0.5 s is 176400 bytes per second, with 84 bytes
  // added to that.
  EXPECT_EQ(data->GetSize(), 84 + 88200);
  item->BuildSource(apOnAir);
  ASSERT_EQ(fFactory.Sources.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<TSilenceFileData>(fFactory.Sources[0]->Data));
  EXPECT_TRUE(fInstance.FileManager->Calls.empty());
}

TEST_F(FileItemTest, ExpandedNamesAreOpenedWhenTheOptionIsSet) {
  fInstance.FileManager->Files["/news/09.mp3"] = {1};
  // The fixture's clock stands at 9 o'clock, so %h becomes 09, with a leading zero. The expansion
  // is worked out for the opening only and is not written back to the item.
  auto item = Item("/news/%h.mp3");
  item->SetOptions({pioExpandVariables});
  EXPECT_EQ(item->GetEffectiveFilenames().PlaybackFilename, "/news/09.mp3");
  EXPECT_EQ(item->CreateFileData(apOnAir)->GetSize(), 1);
  EXPECT_EQ(item->GetFilename(), "/news/%h.mp3") << "the template stays";
}

// ---------------------------------------------------------------- maximum age

struct TAgeCase {
  const char* Name;
  // May have a fraction; dividing by 1440 turns it into the days that TDateTime counts in.
  double MinutesOld;
  bool Fails;
};

class FileItemAgeTest : public FileItemTest, public ::testing::WithParamInterface<TAgeCase> {};

TEST_P(FileItemAgeTest, AgeIsMeasuredInMinutesOnTheClock) {
  const TAgeCase& c = GetParam();
  const std::string file = WriteFile("news.mp3", "x");
  // The age is counted back from the clock's 9:00. In the case of 10.5 minutes the file is dated
  // 8:49:30.
  SetModified(file, At(9, 0) - c.MinutesOld / 1440.0);
  auto item = Item(file);
  // The maximum itself is still allowed: 10 minutes passes and 10.5 fails, with the age given to
  // two decimals in the message.
  item->SetMaxAge(10);
  if (c.Fails) {
    try {
      item->CheckMaxAge();
      FAIL() << "no error";
    } catch (const EMaxAge& e) {
      EXPECT_STREQ(e.what(), "File is too old: 10.50 minutes");
    }
  } else {
    EXPECT_NO_THROW(item->CheckMaxAge());
  }
}

INSTANTIATE_TEST_SUITE_P(Ages, FileItemAgeTest,
                         ::testing::Values(TAgeCase{"older", 10.5, true}, TAgeCase{"equal", 10, false},
                                           TAgeCase{"younger", 2, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FileItemTest, AgeIsNotCheckedForServerNamesUnreadableFilesOrWithoutMaximum) {
  const std::string old = WriteFile("old.mp3", "x");
  // Two hours before the clock's 9:00, so this file exceeds any of the limits used in this test.
  SetModified(old, At(7, 0));
  auto web = Item("http://host/news.mp3");
  web->SetMaxAge(1);
  EXPECT_NO_THROW(web->CheckMaxAge());
  auto missing = Item(fInstance.GetRootFolder() + "missing.mp3");
  missing->SetMaxAge(1);
  // A file whose time cannot be read counts as passing here; the age check does not report that it
  // is missing.
  EXPECT_NO_THROW(missing->CheckMaxAge());
  // No maximum is set on this item, and the two-hour-old file passes.
  auto off = Item(old);
  EXPECT_NO_THROW(off->CheckMaxAge());
  // The age file, when set, is checked instead of the played file.
  auto checked = Item("http://host/news.mp3");
  checked->SetMaxAge(60);
  checked->SetMaxAgeFilename(old);
  // The played name is a web address, which alone would skip the check. The age file is 120
  // minutes old against a limit of 60, so the error can only come from it.
  EXPECT_THROW(checked->CheckMaxAge(), EMaxAge);
}

TEST_F(FileItemTest, FileDateComesFromTheFileOrTheDatabaseServer) {
  const std::string file = WriteFile("dated.mp3", "x");
  SetModified(file, At(8, 30));
  TDateTime date = 0;
  ASSERT_TRUE(Item(file)->GetFileDate(date));
  // The time passes through seconds and the file clock on its way, so it is compared with a
  // tolerance of 1e-6 days, just under 0.1 s.
  EXPECT_NEAR(date, At(8, 30), 1e-6);

  auto server = CreateInstanceObject<TClientDatabase>(fInstance);
  server->UniqueID = "server";
  server->FileDates["dbserver:1/a.mp3"] = 45000;
  fInstance.Databases->Add(server);
  ASSERT_TRUE(Item("dbserver:1/a.mp3")->GetFileDate(date));
  EXPECT_EQ(date, 45000);
  // The server is known but has no date for this name; a web name has no source for a date either.
  // Both report false instead of an invented date.
  EXPECT_FALSE(Item("dbserver:1/b.mp3")->GetFileDate(date));
  EXPECT_FALSE(Item("http://host/a.mp3")->GetFileDate(date));
}

// ---------------------------------------------------------------- levels and normalization

struct TNormalizeCase {
  const char* Name;
  TNormalizationMethod Method;
  // In the order of TLevelType: peak, true peak, loudness. -1000 marks a level that was not
  // measured.
  TLevelsByType Levels;
  double Expected;  // amplification; 7 = left as it was
};

class FileItemNormalizeTest : public FileItemTest, public ::testing::WithParamInterface<TNormalizeCase> {};

TEST_P(FileItemNormalizeTest, AmplificationFollowsTheMeasuredLevels) {
  const TNormalizeCase& c = GetParam();
  auto item = Item();
  // A start value that no measured case expects, so \"left alone\" can be told from \"set to 0\".
  item->SetAmplification(7);
  for (int i = 0; i < 3; ++i) item->SetLevel(static_cast<TLevelType>(i), c.Levels[i]);
  item->Normalize(c.Method, nullptr);
  EXPECT_DOUBLE_EQ(item->GetAmplification(), c.Expected);
}

// The gain is the target minus the measured level. R128 takes the smaller of the loudness and true
// peak gains: min(-23 - -18, -1 - -0.5) = -5, and when the true peak limits it, min(-23 - -30, -1
// - 2) = -3. True peak alone gives -1 - -4 = 3, and peak aims at 0, so -6 gives 6. If a level that
// the method needs is unmeasured, the amplification stays at 7.
INSTANTIATE_TEST_SUITE_P(
    Methods, FileItemNormalizeTest,
    ::testing::Values(TNormalizeCase{"R128", nmR128, {-1, -0.5, -18}, -5},
                      TNormalizeCase{"R128TruePeakBound", nmR128, {-1, 2, -30}, -3},
                      TNormalizeCase{"TruePeak", nmTruePeak, {-1, -4, -18}, 3},
                      TNormalizeCase{"Peak", nmPeak, {-6, -4, -18}, 6},
                      TNormalizeCase{"PeakUnmeasured", nmPeak, {-1000, -4, -18}, 7},
                      TNormalizeCase{"R128Unmeasured", nmR128, {-1, -1000, -18}, 7}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FileItemTest, MissingLevelsAreMeasuredAndTargetsComeFromTheSettings) {
  auto analyzer = std::make_shared<TFixedAnalyzer>();
  // The factory hands out this same object at each request, so the test can afterwards look at
  // what the item gave it.
  fFactory.Objects[ILoudnessAnalyzer::IID] = [analyzer] { return analyzer; };
  fInstance.FileManager->Files["/music/a.mp3"] = {1, 2, 3};
  fInstance.Config->WriteFloat("Skarvel", "Normalization", "LoudnessTargetLevel", -16);
  auto item = Item();
  // No level has been set, so the item has to open its file for analysis, store the measured
  // levels and only then work out the gain. The loudness gain of -2 is below the true peak gain of
  // 1.5 and therefore wins.
  item->Normalize(nmR128, nullptr);
  ASSERT_TRUE(analyzer->Analyzed);
  EXPECT_EQ(analyzer->Analyzed->GetSize(), 3);
  EXPECT_EQ(fInstance.FileManager->Calls.back().Purpose, apAnalyze);
  EXPECT_EQ(item->GetLevel(ltLoudness), -14);
  EXPECT_DOUBLE_EQ(item->GetAmplification(), -2);  // min(-16 - -14, -1 - -2.5)
}

TEST_F(FileItemTest, ConfiguredMethodNormalizesOnlyFileItems) {
  fInstance.Config->WriteString("Skarvel", "Normalization", "Method", "Peak");
  auto item = Item();
  item->SetLevel(ltPeak, -2);
  NormalizeFileItem(fInstance, item, nullptr);
  EXPECT_DOUBLE_EQ(item->GetAmplification(), 2);
  auto other = CreateInstanceObject<TDummyPlaylistItem>(fInstance);
  // An item of another class is refused with an exception, not silently skipped.
  EXPECT_THROW(NormalizeFileItem(fInstance, other, nullptr), Exception);
}

TEST_F(FileItemTest, OpeningRunsAutoCueAndNormalizationWhenAsked) {
  auto engine = std::make_shared<TRecordingAutoCue>();
  fFactory.Objects[IAutoCueEngine::IID] = [engine] { return engine; };
  fInstance.FileManager->Files["/music/a.mp3"] = {1};
  auto item = Item();
  // No method is configured here, and the expected gain of 2 is -1 - -3, the true peak rule.
  // Having the level already set means no analyzer is needed.
  item->SetLevel(ltTruePeak, -3);
  item->SetOptions({pioAutoAutoCue, pioAutoNormalize});
  // The purpose decides which steps run: updating dynamic content searches the cues but leaves the
  // amplification at 0. The later opening for on air normalizes as well.
  item->BuildSource(apUpdateDynamicContent);
  EXPECT_EQ(engine->Types, (TCuePositionTypes{ptCueIn, ptFadeOut, ptCueOut}));
  EXPECT_TRUE(engine->Force);
  EXPECT_EQ(item->GetCuePosition(ptCueIn), 1.5);
  EXPECT_EQ(item->GetAmplification(), 0) << "not while updating dynamic content";
  item->BuildSource(apOnAir);
  EXPECT_DOUBLE_EQ(item->GetAmplification(), 2);
}

TEST_F(FileItemTest, AFailingAnalysisDoesNotStopPlayback) {
  fInstance.FileManager->Files["/music/a.mp3"] = {1};
  auto item = Item();
  item->SetOptions({pioAutoAutoCue});  // no engine registered
  // A source is still returned although the cue search failed; the failure only shows up as a
  // warning.
  EXPECT_TRUE(item->BuildSource(apOnAir));
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].Message.find("Auto Cue failed for /music/a.mp3"), std::string::npos);
  // Called directly, the same missing engine is an error for the caller. Only the opening turns it
  // into a warning.
  EXPECT_THROW(item->AutoSearchPositions({ptCueIn}), EIntfCastError);
}

// ---------------------------------------------------------------- sidecar, tags, checks

TEST_F(FileItemTest, SidecarReportsWhetherItContributed) {
  auto item = Item();
  // The handler finds no markers at first, so the result is false; with one marker found it turns
  // true.
  EXPECT_FALSE(item->LoadSMD());
  fFactory.Handler->FoundMarkers = {ptCueIn};
  EXPECT_TRUE(item->LoadSMD());
  item->SaveSMD();
  EXPECT_EQ(fFactory.Handler->Writes, 1);
  EXPECT_EQ(item->GetFileTagData("TITLE"), "tag:TITLE");
}

TEST_F(FileItemTest, NewItemAndChecks) {
  auto item = Item("");
  EXPECT_EQ(item->GetItemCategory(), picFile);
  EXPECT_EQ(item->GetCapabilities(), (TPlaylistItemCapabilities{picPlayable, picCueable, picEditDuration, picAutoCue}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(item->GetLevel(static_cast<TLevelType>(i)), -1000);
  IStringsPtr messages = item->ConsistencyCheck();
  ASSERT_EQ(messages->GetCount(), 1);
  EXPECT_EQ(messages->GetItem(0), "Filename/URL must not be empty.");
  item->SetFilename("/x/%h.mp3");
  EXPECT_EQ(item->GetSummary(), "/x/%h.mp3");
  EXPECT_EQ(item->ConsistencyCheck()->GetCount(), 0);
  TFilePlaylistItemClassAdapter adapter(TFilePlaylistItem::StaticClassInfo());
  EXPECT_TRUE(adapter.SupportsExtension(""));
  EXPECT_TRUE(adapter.SupportsExtension("xyz"));
  EXPECT_EQ(adapter.GetClassID(), "File");
  EXPECT_TRUE(std::dynamic_pointer_cast<TFilePlaylistItem>(adapter.CreateInstance(fInstance)));
}

TEST_F(FileItemTest, ExpandingVariablesStoresTheExpandedNames) {
  auto item = Item("/news/%h.mp3");
  item->SetBackupFilename("/plain.mp3");
  item->SetOptions({pioExpandVariables});
  bool changed = false;
  // The hour comes from the time passed in, 14:00, and not from the clock's 9:00. Unlike the
  // expansion at opening, this replaces the stored name. The flag is set although only one of the
  // two names contained a variable.
  item->ExpandVariables(At(14, 0), changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(item->GetFilename(), "/news/14.mp3");
  EXPECT_EQ(item->GetBackupFilename(), "/plain.mp3");
}

// ---------------------------------------------------------------- stored forms

TEST_F(FileItemTest, LevelsAreStoredOnlyWhenMeasured) {
  auto item = Item();
  item->SetLevel(ltTruePeak, -1.25);
  // Bits in the filter leave parts out, so 0 stores everything and ITEMFILTER_LEVELS drops the
  // levels.
  const std::string xml = item->GetFilteredXML(0);
  EXPECT_NE(xml.find("<Levels><TruePeak>-1.250</TruePeak></Levels>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<Peak>"), std::string::npos);
  EXPECT_EQ(item->GetFilteredXML(ITEMFILTER_LEVELS).find("Levels"), std::string::npos);
  // With nothing measured the whole Levels element is missing, not written empty or with -1000.
  EXPECT_EQ(Item()->GetFilteredXML(0).find("Levels"), std::string::npos);

  auto loaded = CreateInstanceObject<TFilePlaylistItem>(fInstance);
  loaded->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  EXPECT_EQ(loaded->GetLevel(ltTruePeak), -1.25);
  EXPECT_EQ(loaded->GetLevel(ltPeak), -1000);
  EXPECT_EQ(loaded->GetFilename(), "/music/a.mp3");

  IPersistentObjectPtr tree = item->Save(0);
  IPersistentObjectPtr levels;
  ASSERT_TRUE(tree->FindObject("Levels", levels) && levels);
  EXPECT_EQ(levels->GetCount(), 1);
  auto fromTree = CreateInstanceObject<TFilePlaylistItem>(fInstance);
  // Set beforehand to show that loading resets levels the tree does not mention. Otherwise a
  // reused item would keep the peak of its former content.
  fromTree->SetLevel(ltPeak, -5);
  fromTree->Load(tree);
  EXPECT_EQ(fromTree->GetLevel(ltTruePeak), -1.25);
  EXPECT_EQ(fromTree->GetLevel(ltPeak), -1000);
  // A tree without any Levels object has to reset them too, not only one with a partial list.
  fromTree->Load(Item()->Save(0));
  EXPECT_EQ(fromTree->GetLevel(ltTruePeak), -1000);
}

TEST_F(FileItemTest, OlderFormsAndFilteredFields) {
  auto item = CreateInstanceObject<TFilePlaylistItem>(fInstance);
  // The file name may come in a URL element, a decimal comma is read like a point, and an unknown
  // level name is passed over without being listed as a load problem.
  item->LoadFromXML(CreateXMLDocFromXML("<PlaylistItem Class=\"File\"><URL>/old/form.mp3</URL>"
                                        "<Levels><Loudness>-20,5</Loudness><Bogus>1</Bogus></Levels>"
                                        "</PlaylistItem>")
                        ->GetDocumentElement());
  EXPECT_EQ(item->GetFilename(), "/old/form.mp3");
  EXPECT_EQ(item->GetLevel(ltLoudness), -20.5);
  EXPECT_TRUE(item->GetLoadProblems().empty());
  item->SetMaxAge(30);
  item->SetCacheFilename("/cache/a.mp3");
  EXPECT_NE(item->GetFilteredXML(0).find("<MaxAge>30</MaxAge>"), std::string::npos);
  EXPECT_EQ(item->GetFilteredXML(0x80000000).find("MaxAge"), std::string::npos);
  EXPECT_EQ(item->GetFilteredXML(ITEMFILTER_FILENAMES).find("CacheFilename"), std::string::npos);
}

// ---------------------------------------------------------------- hook items

struct THookCase {
  const char* Name;
  // Markers set on the song, in seconds; 0 means the marker is not set. The next line holds the
  // cues expected on the hook item.
  TTimeValue In, Fade, Out;
  TTimeValue CueIn, FadeOut, CueOut;
};

class HookItemTest : public FileItemTest, public ::testing::WithParamInterface<THookCase> {};

TEST_P(HookItemTest, CuesFollowTheHookMarkersOrTheDefaults) {
  const THookCase& c = GetParam();
  auto song = Item();
  song->SetTitle("Song");
  song->SetDatabaseID("17");
  song->SetItemType(pitMusic);
  song->SetDuration(240);
  song->SetCuePosition(ptHookIn, c.In);
  song->SetCuePosition(ptHookFade, c.Fade);
  song->SetCuePosition(ptHookOut, c.Out);
  // This marker and the padding below belong to the full song. They are set so that the test can
  // show the hook item drops them.
  song->SetCuePosition(ptStartNext, 200);
  song->SetPadding(3);
  IPlaylistItemPtr hook = CreateHookItem(fInstance, song);
  EXPECT_NE(hook, song);
  EXPECT_EQ(hook->GetTitle(), "[HOOK] Song");
  EXPECT_EQ(hook->GetDatabaseID(), "");
  EXPECT_EQ(hook->GetItemType(), pitUnknown);
  EXPECT_EQ(hook->GetPadding(), 0);
  EXPECT_EQ(hook->GetCuePosition(ptStartNext), 0);
  EXPECT_EQ(hook->GetCuePosition(ptHookIn), 0);
  EXPECT_DOUBLE_EQ(hook->GetCuePosition(ptCueIn), c.CueIn);
  EXPECT_DOUBLE_EQ(hook->GetCuePosition(ptFadeOut), c.FadeOut);
  EXPECT_DOUBLE_EQ(hook->GetCuePosition(ptCueOut), c.CueOut);
  // The fade in starts half a second before the cue in, so a hook at 62 fades in from 61.5.
  EXPECT_DOUBLE_EQ(hook->GetCuePosition(ptFadeIn), c.CueIn - 0.5);
  EXPECT_EQ(song->GetCuePosition(ptHookIn), c.In) << "the song is untouched";
}

// Missing markers are filled in from a start of 60 s, a length of 10 s and a fade of 1 s. A fade
// without an out gives 70 + 1 = 71, an out without a fade gives 75 - 1 = 74, an in alone gives 62
// + 10 = 72 and then 73, and no markers give 60, 70 and 71.
INSTANTIATE_TEST_SUITE_P(Markers, HookItemTest,
                         ::testing::Values(THookCase{"All", 62, 70, 71, 62, 70, 71},
                                           THookCase{"InFade", 62, 70, 0, 62, 70, 71},
                                           THookCase{"InOut", 62, 0, 75, 62, 74, 75},
                                           THookCase{"InOnly", 62, 0, 0, 62, 72, 73},
                                           THookCase{"None", 0, 0, 0, 60, 70, 71}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FileItemTest, HookDefaultsComeFromTheSettingsAndNeedACueableItem) {
  fInstance.Config->WriteInteger("Skarvel", "Options", "DefaultHookStart", 30);
  fInstance.Config->WriteInteger("Skarvel", "Options", "DefaultHookDuration", 5);
  // In milliseconds, whereas start and duration are in seconds: 30 + 5 = 35 for the fade out, and
  // 35 + 2 = 37 for the cue out.
  fInstance.Config->WriteInteger("Skarvel", "Options", "DefaultFadeOut", 2000);
  IPlaylistItemPtr hook = CreateHookItem(fInstance, Item());
  EXPECT_EQ(hook->GetCuePosition(ptCueIn), 30);
  EXPECT_EQ(hook->GetCuePosition(ptFadeOut), 35);
  EXPECT_EQ(hook->GetCuePosition(ptCueOut), 37);
  auto dummy = CreateInstanceObject<TDummyPlaylistItem>(fInstance);
  dummy->SetTitle("Spacer");
  try {
    CreateHookItem(fInstance, dummy);
    // Reached only if no exception came; without it the test would pass even when the dummy item
    // was accepted.
    FAIL();
  } catch (const EMessage& e) {
    EXPECT_STREQ(e.what(), "The item Spacer is not cueable for this operation.");
  }
}

}  // namespace
}  // namespace skarvel::test

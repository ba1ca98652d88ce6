// The air check (files with splits and cue sheets, a dying encoder) and the
// local audio output, on the virtual clock.
#include <gmock/gmock.h>

#include <fstream>

#include "EncoderTestSupport.h"
#include "Playlist/PlayableItems.h"
#include "modules/Encoder/FileAndDeviceConnections.h"
#include "modules/Encoder/ServerConnections.h"

namespace skarvel::test {
namespace {

// Gives each test a stereo bus at 48 kHz with a constant signal and connections that listen to it
// as their main bus. The tests move the virtual clock and then look at the files, the device or
// the log.
class FileConnectionTest : public EncoderEngineFixture {
protected:
  std::unique_ptr<TTestBus> fBus;
  // Left and right differ in sign, so swapped or summed channels would show, and both values are
  // exact in binary.
  TConstantSource fSource{{0.25f, -0.25f}};
  std::vector<std::shared_ptr<IEncoderConnection>> fConnections;

  void SetUp() override {
    EncoderEngineFixture::SetUp();
    fBus = std::make_unique<TTestBus>(Instance(), NoAudioMixer(), 1, 2, 48000);
    fBus->Add(fSource.Create(48000));
  }
  void TearDown() override {
    // The connections hold the sink of the bus, so they are released before the bus, and both
    // before the instance is torn down.
    fConnections.clear();
    fBus.reset();
    EncoderEngineFixture::TearDown();
  }
  template <class T>
  std::shared_ptr<T> NewConnection(const std::vector<std::pair<std::string, std::string>>& iSettings) {
    auto connection = CreateInstanceObject<T>(Instance());
    // The settings are in place before the connection gets its bus, and it is left inactive: the
    // test decides when to start it.
    ApplyConnectionSettings(*connection, iSettings);
    connection->SetBusAudioSinks({fBus->Sink, nullptr, nullptr, nullptr, nullptr});
    fConnections.push_back(connection);
    return connection;
  }
  std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& iFolder, const std::string& iExtension) {
    std::vector<std::filesystem::path> files;
    // The directory iterator throws on a missing folder; here that simply means nothing was
    // recorded.
    if (!std::filesystem::exists(iFolder)) return files;
    // Searches subfolders too, because a file name format may create them. The result is sorted by
    // path, so names made from the time come out in the order of recording.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(iFolder))
      if (entry.path().extension() == iExtension) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }
  // The encoder's own thread writes the file in real time; a clock driven
  // far ahead of it would overrun its ring (what a renderer cannot hand over
  // is dropped), so the clock moves in steps that leave it time to write.
  void AdvancePaced(int64_t iMs) {
    for (int64_t done = 0; done < iMs; done += 250) {
      // The last step takes just the remainder, so the clock ends exactly iMs later.
      fDriver->Advance(std::min<int64_t>(250, iMs - done));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  }
  // Reports the start of a music item through the logger, the way a cue sheet learns of it. Settle
  // lets the event be dealt with before the test moves the clock on.
  void StartItem(const std::string& iTitle, const std::string& iArtist) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(Instance());
    item->SetTitle(iTitle);
    item->SetArtist(iArtist);
    item->SetItemType(pitMusic);
    TLoggingEvent event;
    event.Scope = lsoOnStart;
    event.Item = item;
    Instance().GetLogger()->Inject(event);
    Settle();
  }
};

TEST_F(FileConnectionTest, AircheckRecordsTheBusWithACueSheetOfTheItems) {
  const auto folder = fRoot / "checks";
  // The format holds a single backslash once C++ has read it; it separates a folder from the file
  // name.
  auto aircheck = NewConnection<TAircheckEncoderConnection>({{"Directory", folder.string()},
                                                             {"FilenameFormat", "day\\check-%h%m%s"},
                                                             {"AudioFormat", "WAV16"},
                                                             {"CueSheetEnabled", "on"}});
  aircheck->SetActive(true);
  ASSERT_EQ(aircheck->GetState(), ecsConnected) << ::testing::PrintToString(LogLines(lcError));
  // The times add up over the test: the first item starts at 1.5 s, the second at 1.5 + 61.5 =
  // 63.0 s, and the recording ends at 63.5 s.
  AdvancePaced(1500);
  StartItem("First Song", "First Artist");
  AdvancePaced(61500);
  StartItem("Second Song", "Second Artist");
  AdvancePaced(500);
  aircheck->SetActive(false);
  EXPECT_EQ(aircheck->GetState(), ecsDisconnected);

  const auto files = FilesIn(folder, ".wav");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].parent_path().filename(), "day");  // the backslash made a subfolder
  // 16-bit stereo at 48 kHz for about 63.5 s, after a 44-byte header.
  EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(files[0]) - 44) / (48000 * 4), 63.5, 0.1);
  // The sheet lies beside the recording, with ".cue" added to the full name including ".wav".
  const auto sheet = ReadFileText(files[0].string() + ".cue");
  EXPECT_THAT(sheet, ::testing::StartsWith("FILE \"" + files[0].filename().string() + "\" WAVE"));
  // Cue sheets count 75 frames to the second. Half a second is 37.5 frames, cut to 37.
  EXPECT_THAT(sheet, ::testing::HasSubstr("INDEX 01 00:01:37"));  // 1.5 s: 37 of 75 frames
  EXPECT_THAT(sheet, ::testing::HasSubstr("TRACK 01 AUDIO"));
  EXPECT_THAT(sheet, ::testing::HasSubstr("TITLE \"First Song\""));
  EXPECT_THAT(sheet, ::testing::HasSubstr("PERFORMER \"Second Artist\""));
  EXPECT_THAT(sheet, ::testing::HasSubstr("INDEX 01 01:03:00"));  // 63.0 s into the file
  EXPECT_TRUE(LogLines(lcError).empty()) << ::testing::PrintToString(LogLines(lcError));
}

TEST_F(FileConnectionTest, AircheckSplitsIntoFilesNamedAtTheirOwnStart) {
  const auto folder = fRoot / "split";
  // SplitDuration is in minutes: 1 gives files of 60 s.
  auto aircheck = NewConnection<TAircheckEncoderConnection>({{"Directory", folder.string()},
                                                             {"FilenameFormat", "part-%h%m%s"},
                                                             {"AudioFormat", "WAV16"},
                                                             {"SplitDuration", "1"}});
  aircheck->SetActive(true);
  ASSERT_EQ(aircheck->GetState(), ecsConnected);
  // 150 s make two full files and a third of about 30 s, whose length is not checked.
  AdvancePaced(150000);
  aircheck->SetActive(false);
  const auto files = FilesIn(folder, ".wav");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(files[0]) - 44) / (48000 * 4), 60.0, 0.05);
  EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(files[1]) - 44) / (48000 * 4), 60.0, 0.05);
  // The names contain the minute, so files begun a minute apart must differ. Equal names would
  // mean the name was made only once.
  EXPECT_NE(files[0].filename(), files[1].filename());
}

TEST_F(FileConnectionTest, AircheckThatRecordsNothingReportsAnError) {
  // The program "false" exits at once without reading any audio, so the connection starts and then
  // finds its encoder gone.
  auto aircheck = NewConnection<TAircheckEncoderConnection>({{"Directory", (fRoot / "dead").string()},
                                                             {"AudioFormat", "Custom"},
                                                             {"EncoderOptions", "false"},
                                                             {"FileExtension", "bin"}});
  aircheck->SetActive(true);
  // The program ends in real time; the clock moves along until the connection has seen it.
  EXPECT_TRUE(RunRealTime(10000, [&] { return aircheck->GetState() == ecsError; }));
  EXPECT_THAT(LogLines(lcError), ::testing::Contains(::testing::StartsWith("Aircheck: Encoder process died")));
  const auto count = LogLines(lcError).size();
  // Three more seconds on the clock give the connection time to try again or to repeat itself; the
  // number of errors must not grow.
  fDriver->Advance(3000);
  EXPECT_EQ(LogLines(lcError).size(), count);  // once, and no further file
}

TEST_F(FileConnectionTest, LocalAudioPlaysTheBusOnItsDeviceOnlyWhileConnected) {
  // The output has to exist before the connection is activated, because the connection looks it up
  // by its name.
  auto output = AddTestOutput(Instance(), "Monitor", 2, 1);
  auto local = NewConnection<TLocalAudioEncoderConnection>({{"PlaybackDevice", "Monitor"}});
  local->SetActive(true);
  ASSERT_EQ(local->GetState(), ecsConnected);
  // Attached before the clock moves, so that the audio rendered by Advance is captured.
  audio::AudioCapture capture(output->Mixer());
  fDriver->Advance(100);
  EXPECT_THAT(LastFrame(capture.Take(), 2), ::testing::ElementsAre(0.25f, -0.25f));  // at full level

  local->SetActive(false);
  // The use count shows that the connection gave back its hold on the device and did not merely
  // fall silent.
  EXPECT_EQ(output->Uses(), 0);  // the device was let go
}

TEST_F(FileConnectionTest, LocalAudioWithAnUnknownDeviceIsAnError) {
  auto local = NewConnection<TLocalAudioEncoderConnection>({{"PlaybackDevice", "Gone"}});
  local->SetActive(true);
  // An unknown name fails within SetActive itself, with no need for the clock to move.
  EXPECT_EQ(local->GetState(), ecsError);
  EXPECT_THAT(LogLines(lcError), ::testing::Contains("Unknown playback device: Gone"));
  // The failed lookup leaves the setting alone: the name is still written to the configuration, so
  // saving does not lose the user's choice.
  auto values = local->GetConfig();
  EXPECT_EQ(values->ReadString("PlaybackDevice", ""), "Gone");
}

}  // namespace
}  // namespace skarvel::test

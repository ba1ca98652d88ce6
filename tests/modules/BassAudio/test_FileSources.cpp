// The file sources with broken, vanishing and in-memory files: a file that
// cannot be played fails at once with the library's reason, and one that
// breaks while playing ends the source instead of holding up the playout.
#include <unistd.h>

#include <fstream>

#include "FileSourceFixtures.h"
#include "Instance/files/FileData.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/FileSources.h"

namespace skarvel::test {
namespace {

class FileSourceTest : public SourceTest {
protected:
  std::shared_ptr<TTestSink> fSink = NewSink();

  FileSourceTest() { fItemDuration = 6.0; }

  // A copy of a fixture in a file of the test's own.
  std::string CopyOf(const std::string& iFile, const std::string& iName, int64_t iBytes = -1) {
    const auto path = (audio::test::FixtureDir() / iName).string();
    std::string data = audio::test::ReadWholeFile(iFile);
    if (iBytes >= 0) data.resize(static_cast<size_t>(iBytes));
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  // Plays the source from the start until it ends or iLimitMs pass; the
  // milliseconds it took, or -1 when it did not end.
  int64_t PlayToTheEnd(const std::shared_ptr<TBaseBassFileAudioSource>& iSource, TMessageRecorder& iRecorder,
                       int64_t iLimitMs = 10000) {
    iSource->Attach(fSink);
    iSource->Start();
    for (int64_t ms = 0; ms < iLimitMs; ms += 100) {
      Advance(100);
      if (!iRecorder.Of(MSG_AUDIOSOURCE_EOF).empty()) return ms + 100;
    }
    return -1;
  }
};

TEST_F(FileSourceTest, AFileThatCannotBePlayedFailsWithTheReason) {
  const std::string garbage = (audio::test::FixtureDir() / "garbage.mp3").string();
  std::ofstream(garbage, std::ios::binary) << std::string(20000, '\x5a');
  const std::string noise = (audio::test::FixtureDir() / "noise.wav").string();
  std::string bytes(20000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919 + i / 13) % 251);
  std::ofstream(noise, std::ios::binary) << bytes;
  struct Case {
    std::string Name;
    std::string Message;  // the start of the error's text
  } cases[] = {
      // What the file is and why it does not play, in the user's words, not the library's number.
      {(audio::test::FixtureDir() / "missing.wav").string(), "the file does not exist"},
      {garbage, "the file is a text file, not audio"},
      {noise, "the file's contents are in no audio format Skarvel reads"},
      {"dbserver:4711", "Invalid file location type"},
      {"", "Invalid file location type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      CreateInstanceObject<TBassURLFileAudioSource>(fInstance, NewItem(), c.Name);
      ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.Message)) << e.what();
      EXPECT_FALSE(std::string(e.what()).empty());
      EXPECT_EQ(std::string(e.what()).find("BASS error"), std::string::npos) << e.what();
    }
  }
}

// A file cut short, removed or cut while it plays: each ends the source
// near where its audio ends, read ahead or not.
TEST_F(FileSourceTest, AFileThatBreaksWhilePlayingEndsTheSource) {
  const std::string mp3 = (audio::test::FixtureDir() / "break.mp3").string();
  if (!std::filesystem::exists(mp3)) {
    ASSERT_TRUE(audio::test::RunInFixtureDir("sox -n -r 48000 -c 2 break.wav synth 6 sine 660 vol 0.5 && "
                                             "lame --quiet -b 128 break.wav break.mp3"));
  }
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(mp3));
  enum class Break { CutShort, Removed, CutWhilePlaying };
  for (uint32_t flags : {0u, audio::ASYNCFILE}) {
    for (Break kind : {Break::CutShort, Break::Removed, Break::CutWhilePlaying}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (flags ? " read ahead" : ""));
      fModule->CreateFlags = flags;
      const size_t logged = fInstance.Log().Entries().size();
      const std::string file = CopyOf(mp3, "broken.mp3", kind == Break::CutShort ? size / 2 : -1);
      auto source = CreateInstanceObject<TBassURLFileAudioSource>(fInstance, NewItem(), file);
      TMessageRecorder recorder(fInstance, source);
      source->Attach(fSink);
      source->Start();
      Advance(1000);
      if (kind == Break::Removed) std::filesystem::remove(file);
      if (kind == Break::CutWhilePlaying) std::filesystem::resize_file(file, static_cast<uintmax_t>(size / 2));
      int64_t ms = 1000;
      for (; ms < 10000 && recorder.Of(MSG_AUDIOSOURCE_EOF).empty(); ms += 100) Advance(100);
      EXPECT_EQ(recorder.Of(MSG_AUDIOSOURCE_EOF).size(), 1u);
      EXPECT_FALSE(source->GetIsPlaying());
      // An end before the length the file had at the opening is logged with
      // the file's name; a removed file is whole, and one cut before it was
      // opened is a shorter file.
      int errors = 0;
      const auto entries = fInstance.Log().Entries();
      for (size_t i = logged; i < entries.size(); ++i)
        if (const auto& entry = entries[i]; entry.Category == lcError && entry.Message.starts_with("Error playing " + file + ": the audio ends at"))
          ++errors;
      EXPECT_EQ(errors, kind == Break::CutWhilePlaying ? 1 : 0);
      EXPECT_EQ(fSink->Active(), 0);
      // A removed file plays to its end; a cut one ends about where the cut is.
      if (kind == Break::Removed) {
        EXPECT_NEAR(ms, 6000, 200);
      } else if (kind == Break::CutShort) {
        EXPECT_NEAR(ms, 3000, 400);
      } else {
        EXPECT_LT(ms, 6000);
      }
      source.reset();
      std::filesystem::remove(file);
    }
  }
}

TEST_F(FileSourceTest, FileDataPlaysTheSameSamplesAndReportsItsChangeOnce) {
  const std::string file = SoxFixture("filedata-550.wav", "synth 6 sine 550 vol 0.5");
  const auto ref = DecodeWhole(file);
  auto data = CreateInstanceObject<TMemoryFileData>(fInstance);
  const std::string bytes = audio::test::ReadWholeFile(file);
  data->Append(bytes.data(), static_cast<int>(bytes.size()));
  auto source = CreateInstanceObject<TBassFileDataAudioSource>(fInstance, NewItem({{ptCueIn, 1.0}}), data);
  auto recorder = std::make_unique<TMessageRecorder>(fInstance, source);
  EXPECT_DOUBLE_EQ(source->GetDuration(), 6.0);
  source->Attach(fSink);
  source->Reset();
  source->Start();
  Advance(500);
  ExpectFramesOf(fSink->Take(), 0, ref, Frames(1.0), Frames(0.49), Unity);
  for (int i = 0; i < 2; ++i)
    fInstance.GetMessageDispatcher().PostMessage(source->GetMessageHandle(), data->GetObjectID(),
                                                 MSG_FILEDATA_FILECHANGE);
  Advance(20);
  EXPECT_EQ(recorder->Of(MSG_AUDIOSOURCE_CONTENTCHANGE).size(), 1u);
  // Destroyed while playing: the reader stops before the data goes.
  recorder.reset();
  source.reset();
  data.reset();
  EXPECT_EQ(fSink->Active(), 0);
}

TEST_F(FileSourceTest, AGrowingLocalFileIsWatchedOnlyWithTheOption) {
  const std::string fixture = SoxFixture("growing-330.wav", "synth 6 sine 330 vol 0.5");
  for (bool option : {false, true}) {
    SCOPED_TRACE(option);
    fInstance.SetOptions(option ? TGlobalOptions{goHandleGrowingFiles} : TGlobalOptions{});
    const std::string file = CopyOf(fixture, "growing.wav");
    auto item = NewItem({}, 6.0);
    auto source = CreateInstanceObject<TBassURLFileAudioSource>(fInstance, item, file);
    Advance(1100);
    EXPECT_FALSE(source->IsGrowing());
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(4800, '\0');
    Advance(1000);
    EXPECT_EQ(source->IsGrowing(), option);
    source->SetPosition(5.5);
    source->Attach(fSink);
    source->Start();
    Advance(1000);
    // While growing the item's duration follows the source.
    EXPECT_DOUBLE_EQ(item->GetDuration(), 6.0);
    source.reset();
  }
}

// Rising zero crossings of the left channel per second, between two frames.
double HeardFrequency(const std::vector<float>& iStereo, int64_t iFrom, int64_t iTo) {
  int crossings = 0;
  int64_t first = 0, last = 0;
  for (int64_t f = iFrom + 1; f < iTo; ++f)
    if (iStereo[static_cast<size_t>((f - 1) * 2)] < 0 && iStereo[static_cast<size_t>(f * 2)] >= 0) {
      if (crossings++ == 0) first = f;
      last = f;
    }
  return crossings < 2 ? 0 : (crossings - 1) * static_cast<double>(kSourceTestRate) / static_cast<double>(last - first);
}

// The item's tempo and pitch are heard with the module's option, on files of
// one or two channels only.
TEST_F(FileSourceTest, TempoAndPitchFollowTheItemWithPitchingOnStereoFiles) {
  const std::string stereo = SoxFixture("tempo-440.wav", "synth 3 sine 440 vol 0.5");
  const std::string six = SoxFixture("tempo-440-6ch.wav", "synth 3 sine 440 vol 0.5", "-r 48000 -c 6");
  struct Case {
    const char* Name;
    bool Pitching;
    bool FileData;
    const std::string& File;
    double Tempo;
    double Pitch;
    double Seconds;    // heard
    double Frequency;  // heard
  } cases[] = {
      {"faster", true, false, stereo, 10, 0, 3 / 1.1, 440},
      {"an octave up", true, false, stereo, 0, 12, 3, 880},
      {"file data, slower and lower", true, true, stereo, -20, -12, 3 / 0.8, 220},
      {"without the option", false, false, stereo, 10, 12, 3, 440},
      {"six channels", true, false, six, 10, 12, 3, 440},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    fModule->Options = c.Pitching ? TBassOptions{boPitching} : TBassOptions{};
    auto item = NewItem({}, 3.0);
    item->SetTempo(c.Tempo);
    item->SetPitch(c.Pitch);
    std::shared_ptr<TBaseBassFileAudioSource> source;
    std::shared_ptr<TMemoryFileData> data;
    if (c.FileData) {
      data = CreateInstanceObject<TMemoryFileData>(fInstance);
      const std::string bytes = audio::test::ReadWholeFile(c.File);
      data->Append(bytes.data(), static_cast<int>(bytes.size()));
      source = CreateInstanceObject<TBassFileDataAudioSource>(fInstance, item, data);
    } else {
      source = CreateInstanceObject<TBassURLFileAudioSource>(fInstance, item, c.File);
    }
    // The length is the file's, whatever the speed.
    EXPECT_DOUBLE_EQ(source->GetDuration(), 3.0);
    TMessageRecorder recorder(fInstance, source);
    EXPECT_NE(PlayToTheEnd(source, recorder), -1);
    const auto heard = fSink->Take();
    int64_t first = -1, last = -1;
    for (size_t i = 0; i < heard.size(); ++i)
      if (std::fabs(heard[i]) > 0.05f) {
        if (first < 0) first = static_cast<int64_t>(i / 2);
        last = static_cast<int64_t>(i / 2);
      }
    ASSERT_GE(first, 0);
    EXPECT_NEAR(static_cast<double>(last - first) / kSourceTestRate, c.Seconds, 0.01);
    EXPECT_NEAR(HeardFrequency(heard, first + Frames(0.5), last - Frames(0.5)), c.Frequency, c.Frequency * 0.01);
    source.reset();
  }
}

// At 25 % faster a marker at 2 s of the file comes after 1.6 s of playing,
// where the position reads 2 s; back at the file's own tempo the next marker
// comes a second of file later.
TEST_F(FileSourceTest, MarkersStayOnTheFilesTimeLineAtAnotherTempo) {
  fModule->Options = TBassOptions{boPitching};
  const std::string file = SoxFixture("tempo-markers.wav", "synth 6 sine 440 vol 0.5");
  auto item = NewItem({{ptOutro, 2.0}, {ptFadeOut, 3.0}});
  item->SetTempo(25);
  auto source = CreateInstanceObject<TBassURLFileAudioSource>(fInstance, item, file);
  TMessageRecorder recorder(fInstance, source);
  source->Attach(fSink);
  source->Start();
  int64_t ms = 0;
  for (; ms < 3000 && recorder.Of(MSG_AUDIOSOURCE_MARKER).empty(); ms += 10) Advance(10);
  ASSERT_EQ(recorder.Of(MSG_AUDIOSOURCE_MARKER).size(), 1u);
  EXPECT_NEAR(ms, 1600, 30);
  EXPECT_NEAR(source->GetPosition(), 2.0, 0.03);
  item->SetTempo(0);
  const int64_t changed = ms;
  for (; ms < 6000 && recorder.Of(MSG_AUDIOSOURCE_MARKER).size() < 2; ms += 10) Advance(10);
  ASSERT_EQ(recorder.Of(MSG_AUDIOSOURCE_MARKER).size(), 2u);
  EXPECT_EQ(recorder.Of(MSG_AUDIOSOURCE_MARKER)[1].Data.at(0).AsInt64(), ptFadeOut);
  EXPECT_NEAR(ms - changed, 1000, 40);
  EXPECT_FLOAT_EQ(source->GetTempo(), 0.0f);
}

}  // namespace
}  // namespace skarvel::test

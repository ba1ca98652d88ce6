// The file encoder and its settings: every format gives a file that ffprobe
// reads with the right length, rate and channels; texts of titles, file
// names and options reach the encoders as plain arguments; encoders that
// are missing or die are reported and leave no file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "DSPTestSupport.h"
#include "FileSourceFixtures.h"
#include "modules/BassAudio/FileEncoder.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;
using audio::test::ProbeAudioFile;
using audio::test::ProbedFile;

// Shared ground for the tests that run real encoders: it makes settings, encoders and a known 2 s
// source, and gives a test an empty folder to write into. The parameterised suites below derive
// from it and add their case type.
class FileEncoderTest : public test::EngineFixture {
protected:
  // The bitrate and the file extension stay at their defaults, so a test that depends on either
  // sets it on the returned object.
  std::shared_ptr<TBassFileEncoderSettings> Settings(TEncoderFileFormat iFormat, TEncoderStereoMode iMode = esmStereo,
                                                     const std::string& iOptions = {}) {
    auto s = CreateInstanceObject<TBassFileEncoderSettings>(Instance());
    s->SetAudioFormat(iFormat);
    s->SetMode(iMode);
    s->SetEncoderOptions(iOptions);
    return s;
  }
  std::shared_ptr<TBassFileEncoder> Encoder() { return CreateInstanceObject<TBassFileEncoder>(Instance()); }
  // 2 s of a 48 kHz sine; stereo or mono.
  IFileDataPtr Source(int iChannels = 2) {
    // The channel count is part of the name, so the stereo and the mono source do not share one
    // fixture file.
    const std::string name = "encode-src-" + std::to_string(iChannels) + ".wav";
    return test::FileDataOf(Instance(), test::SoxFixture(name, "synth 2 sine 440 gain -6", "-r 48000 -c " + std::to_string(iChannels) + " -b 16"));
  }
  // Encoded bytes of Source() saved in iFolder read back as its 2 s of stereo.
  static void ExpectTheSource(const std::string& iBytes, TEncoderFileFormat iFormat, const std::string& iFolder) {
    // Folder() empties the directory first, so a loop over several formats can pass the same
    // folder name and still not find the file of the round before.
    const fs::path file = Folder(iFolder) / ("out." + std::string(EncoderFormatInfo(iFormat).Extension));
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // probe opens the file.
    std::ofstream(file, std::ios::binary) << iBytes;
    const ProbedFile p = ProbeAudioFile(file.string());
    // A failed ASSERT returns from this helper only; the test that called it goes on with its next
    // format.
    ASSERT_TRUE(p.Ok) << file;
    EXPECT_EQ(p.Channels, 2) << file;
    // A stream without a finished header: the length comes from the data.
    EXPECT_NEAR(p.Duration, 2.0, 0.1) << file;
  }
  // Calling this again with the same name deletes what the first call's user wrote, so a test
  // takes its folder once and keeps the path.
  static fs::path Folder(const std::string& iName) {
    const fs::path dir = audio::test::FixtureDir() / "file-encoder" / iName;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
  }
};

// One format to encode to and what the probe must then report. Name serves both as the test's
// suffix and as its folder, so it has to be unique and made of letters, digits and underscores.
struct FormatCase {
  const char* Name;
  TEncoderFileFormat Format;
  TEncoderStereoMode Mode;
  const char* Extension;
  const char* Codec;
  int Channels;
  int FrameSamples;  // one frame of the codec: the tolerance of the length
};

class FileEncoderFormats : public FileEncoderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FileEncoderFormats, FileReadsBackWithItsLengthRateAndChannels) {
  const FormatCase& c = GetParam();
  const fs::path dir = Folder(c.Name);
  std::string name = (dir / "take").string();
  // The name goes in without an extension and comes back with the one of the format: "take"
  // becomes "take.mp3". The probe below relies on that changed name.
  Encoder()->EncodeFileData(Settings(c.Format, c.Mode), Source(), name, nullptr);
  EXPECT_EQ(name, (dir / (std::string("take.") + c.Extension)).string());
  const ProbedFile p = ProbeAudioFile(name);
  ASSERT_TRUE(p.Ok) << name;
  EXPECT_EQ(p.Codec, c.Codec);
  EXPECT_EQ(p.Rate, 48000);
  EXPECT_EQ(p.Channels, c.Channels);
  // Codecs work in whole frames, so the length may be off by one of them: 1152 / 48000 = 0.024 s
  // for MP3, 4608 / 48000 = 0.096 s for FLAC. For WAV it is a single sample, about 21
  // microseconds.
  EXPECT_NEAR(p.Duration, 2.0, c.FrameSamples / 48000.0);
}

// The source has two channels in every case; the mono rows therefore also check the downmix, with
// one channel expected in the file.
INSTANTIATE_TEST_SUITE_P(
    Formats, FileEncoderFormats,
    ::testing::Values(FormatCase{"mp3", effMP3, esmStereo, "mp3", "mp3", 2, 1152},
                      FormatCase{"mp3_mono", effMP3, esmMono, "mp3", "mp3", 1, 1152},
                      FormatCase{"mp2", effMP2, esmStereo, "mp2", "mp2", 2, 1152},
                      FormatCase{"ogg", effOgg, esmStereo, "ogg", "vorbis", 2, 2048},
                      FormatCase{"ogg_mono", effOgg, esmMono, "ogg", "vorbis", 1, 2048},
                      FormatCase{"opus", effOpus, esmStereo, "opus", "opus", 2, 960},
                      FormatCase{"flac", effFLAC, esmStereo, "flac", "flac", 2, 4608},
                      FormatCase{"wav16", effWAV16, esmStereo, "wav", "pcm_s16le", 2, 1},
                      FormatCase{"wav16_rf64", effWAV16RF64, esmStereo, "wav", "pcm_s16le", 2, 1},
                      FormatCase{"wav32", effWAV32, esmStereo, "wav", "pcm_f32le", 2, 1},
                      FormatCase{"wav32_rf64", effWAV32RF64, esmStereo, "wav", "pcm_f32le", 2, 1}),
    [](const auto& i) { return std::string(i.param.Name); });

// Output to the caller instead of a file: what the callback gets is the
// whole encoded file.
TEST_F(FileEncoderTest, StreamOutputGoesToTheCallback) {
  for (TEncoderFileFormat format : {effMP3, effFLAC, effWAV16}) {
    std::string bytes;
    Encoder()->EncodeFileDataToStreamWithCallback(Settings(format), Source(), nullptr,
                                                  [&](const void* iData, int iLength) {
                                                    // The length is passed along because encoded data
                                                    // holds zero bytes, at which a plain C string would
                                                    // end.
                                                    bytes.append(static_cast<const char*>(iData), iLength);
                                                  },
                                                  nullptr);
    ExpectTheSource(bytes, format, "callback");
  }
}

// The encoded bytes made as they are read, a few at a time: the same file
// as the callback gets; a reader that stops early ends the encoder.
TEST_F(FileEncoderTest, AStreamGivesTheEncodedFileAsItIsRead) {
  for (TEncoderFileFormat format : {effMP3, effOgg, effWAV16}) {
    std::string bytes;
    {
      // The inner scope destroys the stream, and its encoder with it, before the collected bytes
      // are checked.
      auto stream = Encoder()->EncodeFileDataAsStream(Settings(format), Source());
      char buffer[1000];
      // A read may give fewer bytes than asked for, so n and not the buffer size is appended; 0
      // means the end.
      while (size_t n = stream->Read(buffer, sizeof buffer)) {
        ASSERT_LE(n, sizeof buffer);
        bytes.append(buffer, n);
      }
      EXPECT_EQ(stream->Read(buffer, sizeof buffer), 0u) << "ended stays ended";
    }
    ExpectTheSource(bytes, format, "stream");
  }
  auto early = Encoder()->EncodeFileDataAsStream(Settings(effMP3), Source());
  char buffer[100];
  // One small read makes sure that the encoder is running and has more to give when the stream is
  // dropped.
  EXPECT_GT(early->Read(buffer, sizeof buffer), 0u);
  early.reset();  // must not wait for the rest
}

TEST_F(FileEncoderTest, AStreamRaisesTheEncodersFailure) {
  // The command "false" exits with status 1 and writes nothing. The stream is made outside the try
  // block, so the failure has to come from Read.
  auto stream = Encoder()->EncodeFileDataAsStream(Settings(effCustom, esmStereo, "false"), Source());
  char buffer[4096];
  try {
    while (stream->Read(buffer, sizeof buffer) > 0) {
    }
    // Reached when Read returned 0, which means that the failed encoder was taken for an ordinary
    // end of the data.
    ADD_FAILURE() << "no failure";
  } catch (const EMessage& e) {
    EXPECT_NE(std::string(e.what()).find("Error encoding"), std::string::npos) << e.what();
  }
}

// One encoder and an option of its own that writes a tag, so that text can be passed through the
// options and read back from the file.
struct InjectionCase {
  const char* Name;
  TEncoderFileFormat Format;
  const char* CommentKey;  // the tag the comment option writes
  // The placeholder must be present: without it find() gives npos and the replace() in the test
  // throws.
  const char* Options;     // carries the comment; %s is the text
};

class FileEncoderArguments : public FileEncoderTest, public ::testing::WithParamInterface<InjectionCase> {};

// Texts that a shell would run stay text: in the file name, the tags and
// the options. No file X appears, and the tags hold the texts as given.
TEST_P(FileEncoderArguments, TitlesFileNamesAndOptionsAreNeverCommands) {
  const InjectionCase& c = GetParam();
  const fs::path dir = Folder(c.Name);
  // The quotes would close a quoted argument and the semicolons start a new command; the other two
  // forms are command substitutions. There is no slash in it, so it can still be one file name.
  const std::string nasty = "\"; touch X; \" $(touch X) `touch X`";
  std::string options = c.Options;
  // The single quotes hold the text together when the options are split into arguments and are
  // gone afterwards: the tag expected at the end of the test has none.
  options.replace(options.find("%s"), 2, "'$(touch X) `touch X`'");
  auto settings = Settings(c.Format, esmStereo, options);
  std::string name = (dir / ("take " + nasty)).string();

  // The encoder on a channel, as the recorders use it, with tags.
  const audio::HSTREAM source = audio::StreamCreateFile(test::SoxFixture("encode-src-2.wav", "synth 2 sine 440 gain -6", "-r 48000 -c 2 -b 16"), 0, 0,
                                                        audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
  ASSERT_NE(source, 0u);
  auto encoder = Encoder();
  TEncoderTags tags;
  tags.Title = nasty;
  tags.Artist = "`touch X`";
  // From here the encoder hangs on the decoding channel and gets its audio as the channel is read.
  // Hence the order: set up, read to the end, stop the encoder so that the file is finished, then
  // free the channel.
  const audio::HENCODE handle = encoder->SetupEncoder(settings, source, name, 0, false, nullptr, nullptr, tags);
  audio::test::ReadAll(source);
  StopEncoder(handle, name);
  audio::StreamFree(source);

  EXPECT_EQ(fs::path(name).filename().string(), "take " + nasty + "." + EncoderFormatInfo(c.Format).Extension);
  ASSERT_TRUE(fs::exists(name));
  // A command that did run could leave its file in the output folder or in the working directory
  // of the test, so both are looked at.
  EXPECT_FALSE(fs::exists(dir / "X"));
  EXPECT_FALSE(fs::exists("X"));
  const ProbedFile p = ProbeAudioFile(name);
  ASSERT_TRUE(p.Ok);
  // at() throws when the tag is missing, which fails the test as well.
  EXPECT_EQ(p.Tags.at("title"), nasty);
  EXPECT_EQ(p.Tags.at("artist"), "`touch X`");
  EXPECT_EQ(p.Tags.at(c.CommentKey), "$(touch X) `touch X`");
}

INSTANTIATE_TEST_SUITE_P(Encoders, FileEncoderArguments,
                         ::testing::Values(InjectionCase{"mp3", effMP3, "album", "--tl %s"},
                                           InjectionCase{"ogg", effOgg, "comment", "-c comment=%s"},
                                           InjectionCase{"opus", effOpus, "comment", "--comment comment=%s"},
                                           InjectionCase{"flac", effFLAC, "comment", "-T comment=%s"}),
                         [](const auto& i) { return std::string(i.param.Name); });

// A custom command line gets the file name, rate and channel count wherever
// it asks for them, each value one argument even with blanks in it.
TEST_F(FileEncoderTest, CustomCommandLineGetsItsPlaceholders) {
  // The command declares 16-bit signed input, so the length check also covers the sample format: 2
  // s handed over as 32-bit float would have twice the bytes and come out as 4 s.
  auto settings = Settings(effCustom, esmStereo,
                           "sox -t raw -r $SAMPLERATE -c $CHANNELS -e signed -b 16 - $FILENAME");
  // A custom format has no extension of its own, and sox chooses the output format by the
  // extension of the file name.
  settings->SetFileExtension("wav");
  std::string name = (Folder("custom") / "with blank").string();
  Encoder()->EncodeFileData(settings, Source(), name, nullptr);
  EXPECT_EQ(fs::path(name).filename(), "with blank.wav");
  const ProbedFile p = ProbeAudioFile(name);
  ASSERT_TRUE(p.Ok);
  EXPECT_EQ(p.Rate, 48000);
  EXPECT_EQ(p.Channels, 2);
  EXPECT_NEAR(p.Duration, 2.0, 1e-3);
}

// Sets PATH for a scope: the encoders are looked up there.
class PathScope {
public:
  // The old value is copied into a string because the pointer from getenv may no longer hold after
  // setenv. PATH belongs to the whole process, so other code that looks up programs meanwhile sees
  // the change too.
  explicit PathScope(const std::string& iPath) : fOld(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", iPath.c_str(), 1);
  }
  // Restores PATH on each way out of the scope, including the early return of a FAIL().
  ~PathScope() { setenv("PATH", fOld.c_str(), 1); }

private:
  std::string fOld;
};

TEST_F(FileEncoderTest, MissingEncoderIsReportedWithAHint) {
  const fs::path dir = Folder("missing");
  std::string name = (dir / "take").string();
  // Made before PATH changes, since making the fixture needs sox to be found.
  auto data = Source();
  // The folder has just been emptied, so no encoder can be found in it.
  PathScope path(dir.string());
  try {
    Encoder()->EncodeFileData(Settings(effMP3), data, name, nullptr);
    FAIL() << "no error";
  } catch (const EMessage& e) {
    EXPECT_NE(std::string(e.what()).find("Error starting encoder process lame "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(": lame missing?"), std::string::npos) << e.what();
  }
  // The first call may have added its extension to the name, so it is set back before the next
  // format is tried.
  name = (dir / "take").string();
  try {
    Encoder()->EncodeFileData(Settings(effFLAC), data, name, nullptr);
    FAIL() << "no error";
  } catch (const EMessage& e) {
    // rfind with position 0 tests for a prefix; the reason after the colon is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Error starting encoder for " + (dir / "take.flac").string() + ": ", 0), 0u)
        << e.what();
  }
  // Covers both attempts, as they share the folder.
  EXPECT_TRUE(fs::is_empty(dir));
}

// An encoder that dies in the middle: the caller hears why and gets no file.
TEST_F(FileEncoderTest, EncoderThatDiesIsReportedAndLeavesNoFile) {
  const fs::path dir = Folder("dies");
  // The shell gets the file name as $0, writes 50000 bytes to it and kills itself. The source is 2
  // x 48000 x 2 channels x 2 bytes = 384000 bytes, so it dies with input left over and a partial
  // file on disk that has to be removed.
  auto settings = Settings(effCustom, esmStereo, "sh -c \"head -c 50000 > \\\"$0\\\"; kill -9 $$\" $FILENAME");
  settings->SetFileExtension("raw");
  std::string name = (dir / "take").string();
  try {
    Encoder()->EncodeFileData(settings, Source(), name, nullptr);
    FAIL() << "no error";
  } catch (const EMessage& e) {
    // The whole text is compared, with the name as the call left it, so the message must carry the
    // full file name and the signal.
    EXPECT_EQ(std::string(e.what()), "Error encoding " + name + ": sh: killed by signal 9");
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(FileEncoderTest, SetupGivesTheNameItsExtensionAndMeasuresTheByteRate) {
  // A channel without audio is enough here: name and byte rate are checked without reading from
  // it.
  const audio::HSTREAM source = audio::StreamCreate(44100, 2, audio::STREAM_DECODE | audio::SAMPLE_FLOAT,
                                                    audio::STREAMPROC_DUMMY(), nullptr);
  auto encoder = Encoder();
  std::string name = (Folder("setup") / "take").string();
  auto settings = Settings(effWAV16);
  // An extension set by hand wins over the "wav" of the format.
  settings->SetFileExtension("wave");
  const audio::HENCODE h = encoder->SetupEncoder(settings, source, name);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(fs::path(name).filename(), "take.wave");
  // Counted in the encoder's 16-bit samples, not in the channel's floats: 44100 x 2 channels x 2
  // bytes = 176400.
  EXPECT_EQ(encoder->GetBytesPerSecond(), 44100 * 2 * 2);
  // Freeing the channel ends the encoder.
  audio::StreamFree(source);
  EXPECT_EQ(audio::EncodeIsActive(h), static_cast<audio::DWORD>(-1));
  // Ending this way is no failure, so the file stays, unlike that of an encoder that died.
  EXPECT_TRUE(fs::exists(name));
}

// Channels is the channel count of the source, which together with Mode decides the channel
// arguments.
struct InvocationCase {
  TEncoderFileFormat Format;
  TEncoderStereoMode Mode;
  int Channels;
  std::vector<std::string> Expected;  // the whole argument vector
};

class FileEncoderInvocation : public ::testing::TestWithParam<InvocationCase> {};

// Compares the arguments one by one, order included. The options "-q 2" must arrive as two
// arguments, while the output path with its blank stays one.
TEST_P(FileEncoderInvocation, BuildsTheArgumentVector) {
  const InvocationCase& c = GetParam();
  TEncoderSettingsValues v;
  v.Format = c.Format;
  v.Mode = c.Mode;
  v.Bitrate = 96;
  v.Options = "-q 2";
  EXPECT_EQ(BuildEncoderInvocation(v, 44100, c.Channels, "/out/a b.x", {}).Command.Args, c.Expected);
}

// Units and downmix differ by program: lame takes the rate in kHz (44.1), the others in Hz. For
// mono from stereo, twolame and opusenc are still told of two input channels and mix them
// themselves, by -a and --downmix-mono. FLAC is lossless and gets no bitrate. WAV needs no
// program, so its vector is only the path.
INSTANTIATE_TEST_SUITE_P(
    Formats, FileEncoderInvocation,
    ::testing::Values(
        InvocationCase{effMP3, esmMSStereo, 2,
                       {"lame", "-m", "f", "-r", "--bitwidth", "16", "-s", "44.1", "-b", "96", "-q", "2", "-", "/out/a b.x"}},
        // A mono source is mono whatever the mode says.
        InvocationCase{effMP3, esmDualMono, 1,
                       {"lame", "-m", "m", "-r", "--bitwidth", "16", "-s", "44.1", "-b", "96", "-q", "2", "-", "/out/a b.x"}},
        InvocationCase{effMP2, esmMono, 2,
                       {"twolame", "-r", "--samplesize", "16", "-s", "44100", "-N", "2", "-m", "s", "-a", "-b", "96",
                        "-q", "2", "-", "/out/a b.x"}},
        InvocationCase{effOgg, esmStereo, 6,
                       {"oggenc", "-r", "-C", "6", "-R", "44100", "-b", "96", "-q", "2", "-o", "/out/a b.x", "-"}},
        InvocationCase{effOpus, esmMono, 2,
                       {"opusenc", "--raw", "--raw-bits", "16", "--raw-rate", "44100", "--raw-chan", "2", "--bitrate",
                        "96", "--downmix-mono", "-q", "2", "-", "/out/a b.x"}},
        InvocationCase{effFLAC, esmStereo, 6,
                       {"flac", "--force-raw-format", "--endian=little", "--sign=signed", "--channels=6", "--bps=16",
                        "--sample-rate=44100", "-q", "2", "--ogg", "-o", "/out/a b.x", "-"}},
        InvocationCase{effWAV32RF64, esmStereo, 2, {"/out/a b.x"}}));

// Six channels are refused with an exact message instead of being mixed down.
TEST(FileEncoderInvocationErrors, LameAndTwoLameTakeOneOrTwoChannelsOnly) {
  TEncoderSettingsValues v;
  for (auto [format, text] : {std::pair{effMP3, "Invalid channel count 6 for LAME"},
                              std::pair{effMP2, "Invalid channel count 6 for TwoLAME"}}) {
    v.Format = format;
    try {
      BuildEncoderInvocation(v, 48000, 6, "-", {});
      ADD_FAILURE() << text;
    } catch (const EMessage& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
}

// A source file, the wanted format and mode, and whether the source has to be encoded anew for
// them.
struct TranscodeCase {
  const char* Name;
  const char* Fixture;   // sox output format and name
  TEncoderFileFormat Target;
  TEncoderStereoMode Mode;
  bool Expected;
};

class FileEncoderTranscode : public FileEncoderTest, public ::testing::WithParamInterface<TranscodeCase> {};

TEST_P(FileEncoderTranscode, WhenTheFormatOrLayoutDiffers) {
  const TranscodeCase& c = GetParam();
  std::string file;
  // The intermediate file is called "tc.mp3.wav", which keeps it apart from the other WAV fixture.
  // The finished MP3 is reused when it exists, since two cases ask for it.
  if (fs::path(c.Fixture).extension() == ".mp3") {
    // sox may lack an MP3 writer: lame makes it.
    const std::string wav = test::SoxFixture(std::string(c.Fixture) + ".wav", "synth 0.5 sine 440", "-r 48000 -c 2 -b 16");
    file = (audio::test::FixtureDir() / c.Fixture).string();
    if (!fs::exists(file)) {
      ASSERT_TRUE(audio::test::RunInFixtureDir("lame --quiet '" + wav + "' '" + file + "'"));
    }
  } else {
    file = test::SoxFixture(c.Fixture, "synth 0.5 sine 440", "-r 48000 -c 2");
  }
  EXPECT_EQ(Encoder()->MustTranscode(Settings(c.Target, c.Mode), test::FileDataOf(Instance(), file), tcOtherFormat),
            c.Expected);
}

// The pairs show what counts as different: a mono target for a stereo MP3 does, LR stereo for an
// Ogg file does not. Going from 16-bit to 32-bit WAV counts although the extension is the same,
// and so does Vorbis to Opus.
INSTANTIATE_TEST_SUITE_P(
    Sources, FileEncoderTranscode,
    ::testing::Values(TranscodeCase{"mp3_to_mono_mp3", "tc.mp3", effMP3, esmMono, true},
                      TranscodeCase{"mp3_to_mp3", "tc.mp3", effMP3, esmStereo, false},
                      TranscodeCase{"wav_to_wav16", "tc16.wav", effWAV16, esmStereo, false},
                      TranscodeCase{"wav_to_wav32", "tc16.wav", effWAV32, esmStereo, true},
                      TranscodeCase{"wav_to_mp3", "tc16.wav", effMP3, esmStereo, true},
                      TranscodeCase{"ogg_to_ogg", "tc.ogg", effOgg, esmLRStereo, false},
                      TranscodeCase{"ogg_to_opus", "tc.ogg", effOpus, esmStereo, true},
                      TranscodeCase{"flac_to_flac", "tc.flac", effFLAC, esmStereo, false},
                      TranscodeCase{"flac_to_custom32", "tc.flac", effCustom32, esmStereo, false}),
    [](const auto& i) { return std::string(i.param.Name); });

// There is no file data at all in these calls, so the answer has to come from the condition and
// the settings. A custom format is transcoded even under tcOtherFormat, whereas effCustom32 in the
// table above accepts its FLAC source as it is.
TEST_F(FileEncoderTest, TranscodeConditionsNeverAndAlwaysDoNotLookAtTheFile) {
  auto encoder = Encoder();
  EXPECT_FALSE(encoder->MustTranscode(Settings(effCustom), nullptr, tcNever));
  EXPECT_TRUE(encoder->MustTranscode(Settings(effWAV16), nullptr, tcAlways));
  EXPECT_TRUE(encoder->MustTranscode(Settings(effCustom), nullptr, tcOtherFormat));
}

// One settings object is changed step by step, so each expectation builds on the setters before
// it.
TEST_F(FileEncoderTest, SettingsSummaryExtensionMimeTypeAndStoredForm) {
  auto s = Settings(effOgg, esmLRStereo);
  s->SetBitrate(160);
  EXPECT_EQ(s->GetSummary(), "Ogg Vorbis, 160 kbps, LR stereo");
  EXPECT_EQ(s->GetEffectiveExtension(), "ogg");
  EXPECT_EQ(s->GetEffectiveMimeType(), "audio/ogg");
  s->SetFileExtension("oga");
  EXPECT_EQ(s->GetEffectiveExtension(), "oga");
  // Switches the format to 16-bit WAV and leaves mode, bitrate and extension alone, as the stored
  // values below show. The summary just stops naming the bitrate.
  s->PreferLinear();
  EXPECT_EQ(s->GetSummary(), "WAV (linear PCM, 16-bit)");
  // The MIME type follows the format even though the extension is still "oga".
  EXPECT_EQ(s->GetEffectiveMimeType(), "audio/x-wav");
  auto values = s->GetEmbeddedConfig();
  // Format and mode are stored as names, without the prefix of the enum constants.
  EXPECT_EQ(values->ReadString("AudioFormat", ""), "WAV16");
  EXPECT_EQ(values->ReadString("Mode", ""), "LRStereo");
  EXPECT_EQ(values->ReadInteger("Bitrate", 0), 160);
  // The copy starts with another format, mode and extension, so the matching values after
  // SetConfig can only come from the stored form.
  auto copy = Settings(effMP3);
  copy->SetConfig(values);
  EXPECT_EQ(copy->GetAudioFormat(), effWAV16);
  EXPECT_EQ(copy->GetMode(), esmLRStereo);
  EXPECT_EQ(copy->GetFileExtension(), "oga");
  // The defaults: MP3, 128 kbit/s, joint stereo.
  auto fresh = CreateInstanceObject<TBassFileEncoderSettings>(Instance());
  // Made without the Settings() helper, which would overwrite the default format and mode.
  EXPECT_EQ(fresh->GetSummary(), "MP3, 128 kbps, joint stereo");
  EXPECT_EQ(Settings(effCustom)->GetEffectiveExtension(), "");
}

}  // namespace
}  // namespace skarvel

// The connection base: encoder command lines, the bus tap with its region
// matrix, settings and the state machine.
#include <gmock/gmock.h>

#include "EncoderTestSupport.h"
#include "modules/Encoder/EncoderCommandLine.h"
#include "modules/Encoder/EncoderConnection.h"

namespace skarvel::test {
namespace {

// One row of the table below: the inputs of FormatEncoderCommandLine and the exact string it has
// to return. The comparison is by character, so a blank too many or too few in a template fails
// the row.
struct CommandLineCase {
  TBassStreamingFormat Format;
  TAudioMode Mode;
  int Rate, Bitrate;
  std::string Options, Expected;
};

TEST(EncoderCommandLine, FollowsTheTemplatesWithTheBlanksOfEmptyParts) {
  // Empty Options still leave the blank on either side of their place, hence "128  -" with two
  // blanks in the first row. Mono adds a switch of its own per program: -a for lame, --downmix for
  // oggenc, --downmix-mono for opusenc. FLAC has no bit rate, so the 999 must not turn up in its
  // line. For sfCustom the options are the whole command and the other inputs are ignored.
  const CommandLineCase cases[] = {
      {sfMP3, amJointStereo, 48000, 128, "", "lame -m j -r -s 48000 -b 128  -"},
      {sfMP3, amMono, 44100, 64, "", "lame -m m -a -r -s 44100 -b 64  -"},
      {sfMP3, amStereo, 44100, 192, "-q 2", "lame -m s -r -s 44100 -b 192 -q 2 -"},
      {sfOggVorbis, amStereo, 44100, 96, "-q 4", "oggenc -r -R 44100 -m 96 -M 96  -q 4 -"},
      {sfOggVorbis, amMono, 44100, 64, "", "oggenc -r -R 44100 -m 64 -M 64 --downmix  -"},
      {sfOpus, amMono, 48000, 64, "",
       "opusenc --raw --raw-bits 16 --raw-rate 48000 --raw-chan 2 --bitrate 64 --downmix-mono  - -"},
      {sfFLAC, amMono, 44100, 999, "",
       "flac --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=44100  --ogg - -"},
      {sfCustom, amMono, 44100, 128, "myenc --fast", "myenc --fast"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatEncoderCommandLine(c.Format, c.Mode, c.Rate, c.Bitrate, c.Options), c.Expected) << c.Expected;
}

TEST(EncoderCommandLine, ContentTypeFollowsTheFormat) {
  // The second argument counts for sfCustom alone; "x/y" is passed here to show that a known
  // format does not let it through.
  EXPECT_EQ(EncoderContentType(sfMP3, "x/y"), "audio/mpeg");
  EXPECT_EQ(EncoderContentType(sfOggVorbis, "x/y"), "audio/ogg");
  EXPECT_EQ(EncoderContentType(sfOpus, ""), "audio/ogg");
  EXPECT_EQ(EncoderContentType(sfFLAC, ""), "audio/ogg");
  EXPECT_EQ(EncoderContentType(sfCustom, "audio/aac"), "audio/aac");
}

TEST(EncoderCommandLine, OptionsBecomeArgumentsNeverShellText) {
  // Double quotes group words into one argument and are then dropped, so the title arrives as "a;
  // touch /tmp/x" with its semicolon. $(id) and the backticks stay literal words, as nothing
  // expands them. The closing "-" comes from the lame template, not from the options.
  const auto command = EncoderCommandArguments(
      FormatEncoderCommandLine(sfMP3, amStereo, 44100, 128, "--tt \"a; touch /tmp/x\" $(id) `id`"));
  EXPECT_THAT(command.Args, ::testing::ElementsAre("lame", "-m", "s", "-r", "-s", "44100", "-b", "128", "--tt",
                                                   "a; touch /tmp/x", "$(id)", "`id`", "-"));
  // An unclosed quote and a line of blanks both throw, so a caller never gets an empty or
  // half-read argument list.
  EXPECT_THROW(EncoderCommandArguments("lame \"open"), EMessage);
  EXPECT_THROW(EncoderCommandArguments("   "), EMessage);
}

TEST(EncoderRegionMatrix, SumsTheChosenRegionsAndIgnoresTheOthers) {
  // 3 regions of 2 channels into 2 outputs: identity per chosen region.
  const auto m = BuildRegionMatrix(3, 2, TOrdinalSet{0, 2, 7}, 2);
  // The matrix is stored row by row, one row per output and one column per bus channel: 3 regions
  // x 2 channels make 6 columns. Channel c of region r sits in column r * 2 + c, so regions 0 and
  // 2 set columns 0 and 4 on the left and 1 and 5 on the right. Ordinal 7 has no region here and
  // adds nothing.
  const std::vector<float> expected = {1, 0, 0, 0, 1, 0,   // left: L of region 0 and 2
                                       0, 1, 0, 0, 0, 1};  // right
  EXPECT_EQ(m, expected);
  // No region chosen still gives a matrix of full size, 4 columns x 2 outputs = 8 zeros, which
  // means silence rather than a missing matrix.
  EXPECT_EQ(BuildRegionMatrix(2, 2, TOrdinalSet{}, 2), std::vector<float>(8, 0.0f));
}

class EncoderConnectionTap : public EncoderEngineFixture {
protected:
  // The connection has no bus yet: there is nothing to tap until the test calls SetBusAudioSinks.
  std::shared_ptr<TBaseEncoderConnection> NewConnection() {
    return CreateInstanceObject<TBaseEncoderConnection>(Instance());
  }
  // The first frame of the connection's downmix after the clock moved on.
  std::vector<float> DownmixFrame(TBaseEncoderConnection& iConnection, int iChannels) {
    // GetDownmix is asked anew on each call, so the tap follows a downmix that was rebuilt in
    // between. It has to be attached before the clock moves, as Advance is what makes the audio
    // flow.
    TChannelTap tap(iConnection.GetDownmix());
    fDriver->Advance(60);
    const auto samples = tap.Take();
    // What counts is the last frame of the 60 ms, so samples from the start of the span do not
    // decide the result. iChannels must equal the channel count of the downmix.
    return LastFrame(samples, static_cast<size_t>(iChannels));
  }
};

TEST_F(EncoderConnectionTap, AMissingEncoderProgramIsReportedByName) {
  TTestBus bus(Instance(), NoAudioMixer(), 1, 2);
  // The start has to throw, and FailureText hands back the message. That message quotes the whole
  // command line first and then just its first word as the missing program.
  const auto text = FailureText([&] { StartEncoderProcess(bus.Mixer, "skarvel-no-such-encoder -r -", nullptr, nullptr); });
  EXPECT_THAT(text, ::testing::StartsWith("Error starting encoding process \"skarvel-no-such-encoder -r -\": "
                                          "skarvel-no-such-encoder missing?"));
}

TEST_F(EncoderConnectionTap, KeepsTheChosenRegionsOfTheBusAndSumsThem) {
  TTestBus bus(Instance(), NoAudioMixer(), 2, 2);
  // Four different levels, one per bus channel: region 0 carries 0.1 and 0.2, region 1 carries 0.3
  // and 0.4. Each choice of regions therefore gives a sum of its own.
  TConstantSource source{{0.1f, 0.2f, 0.3f, 0.4f}};
  bus.Add(source.Create());
  auto connection = NewConnection();
  // The position in the list is the bus: the main bus first, then the stereo mixes. A null entry
  // is a bus without a sink.
  connection->SetBusAudioSinks({bus.Sink, nullptr, nullptr, nullptr, nullptr});
  ASSERT_NE(connection->GetDownmix(), 0u);
  // No regions were set so far: a new connection starts with region 0 alone.
  EXPECT_THAT(DownmixFrame(*connection, 2), ::testing::ElementsAre(::testing::FloatEq(0.1f), ::testing::FloatEq(0.2f)));

  // Both regions are added channel by channel: 0.1 + 0.3 = 0.4 on the left and 0.2 + 0.4 = 0.6 on
  // the right. The sums are rounded, hence FloatEq.
  connection->SetRegions(TOrdinalSet{0, 1});
  EXPECT_THAT(DownmixFrame(*connection, 2), ::testing::ElementsAre(::testing::FloatEq(0.4f), ::testing::FloatEq(0.6f)));

  connection->SetRegions(TOrdinalSet{1});
  EXPECT_THAT(DownmixFrame(*connection, 2), ::testing::ElementsAre(::testing::FloatEq(0.3f), ::testing::FloatEq(0.4f)));

  // With no region chosen the downmix stays in place and runs on as exact silence.
  connection->SetRegions(TOrdinalSet{});
  EXPECT_THAT(DownmixFrame(*connection, 2), ::testing::ElementsAre(0.0f, 0.0f));
}

TEST_F(EncoderConnectionTap, FollowsTheBusAndHasNoTapWithoutASink) {
  TTestBus main(Instance(), NoAudioMixer(), 1, 2);
  TTestBus mix(Instance(), NoAudioMixer(), 1, 2);
  // The two buses differ in sign, so the sample shows which one is tapped. Both levels are exact
  // in binary and can be compared without a tolerance.
  TConstantSource a{{0.25f, 0.25f}}, b{{-0.5f, -0.5f}};
  main.Add(a.Create());
  mix.Add(b.Create());
  auto connection = NewConnection();
  connection->SetBusAudioSinks({main.Sink, mix.Sink, nullptr, nullptr, nullptr});
  // The handle is kept to tell a rebuild from no change: setting the same bus again must leave
  // this very stream in place, with whatever is attached to it.
  const auto first = connection->GetDownmix();
  EXPECT_THAT(DownmixFrame(*connection, 2), ::testing::ElementsAre(0.25f, 0.25f));
  connection->SetBus(ebMain);  // the same bus: no rebuild
  EXPECT_EQ(connection->GetDownmix(), first);
  connection->SetBus(ebStereoMix1);
  EXPECT_THAT(DownmixFrame(*connection, 2), ::testing::ElementsAre(-0.5f, -0.5f));
  // The sink at this position is null. Choosing such a bus is allowed and leaves the handle at 0,
  // which stands for "no tap".
  connection->SetBus(ebStereoMix2);
  EXPECT_EQ(connection->GetDownmix(), 0u);
}

TEST_F(EncoderConnectionTap, ReportsTheLibrarysFailuresOfTheTap) {
  // A sink whose mixer is gone: the splitter cannot be made.
  const auto gone = audio::MixerStreamCreate(48000, 2, audio::SAMPLE_FLOAT | audio::STREAM_DECODE);
  auto sink = CreateInstanceObject<TBassMixer>(Instance(), 1, gone);
  // Freed only after the sink has taken the handle: the sink itself is not null, but the mixer it
  // names no longer exists, so the failure comes from the library and not from a missing sink.
  audio::StreamFree(gone);
  auto connection = NewConnection();
  // The caption has to be set before the sinks are handed over, because the error that follows
  // names the connection by it.
  connection->SetCustomCaption("Tap test");
  connection->SetBusAudioSinks({sink, nullptr, nullptr, nullptr, nullptr});
  EXPECT_EQ(connection->GetDownmix(), 0u);
  // The failure ends up in the log with the name of the library call that failed; SetBusAudioSinks
  // itself does not throw.
  EXPECT_THAT(LogLines(lcError),
              ::testing::Contains(::testing::StartsWith("Cannot tap the encoder bus for Tap test: BASS_Split_StreamCreate: ")));
}

TEST_F(EncoderConnectionTap, ReadsAndWritesItsSettings) {
  auto connection = NewConnection();
  auto values = connection->GetConfig();
  EXPECT_EQ(values->ReadString("Regions", "absent"), "absent");  // {0} is not written
  connection->SetRegions(TOrdinalSet{0, 1, 2, 5});
  connection->SetCustomCaption("Main stream");
  connection->SetBus(ebStereoMix3);
  values = connection->GetConfig();
  // Neighbouring ordinals are joined to a range and the rest follow after a comma: 0, 1, 2, 5
  // become "0-2, 5". The bus is stored by its name, not by its number.
  EXPECT_EQ(values->ReadString("Regions", ""), "0-2, 5");
  EXPECT_EQ(values->ReadString("Bus", ""), "StereoMix3");

  auto copy = NewConnection();
  copy->SetConfig(values);
  EXPECT_EQ(copy->GetRegions(), (TOrdinalSet{0, 1, 2, 5}));
  EXPECT_EQ(copy->GetCaption(), "Main stream");
  EXPECT_EQ(copy->GetBus(), ebStereoMix3);
  // The copy still holds 0-2 and 5, so a key that is present but blank must actively clear the
  // regions. It is a choice of none, not an absent setting.
  values->WriteString("Regions", "");
  copy->SetConfig(values);
  EXPECT_TRUE(copy->GetRegions().Empty());
}

TEST_F(EncoderConnectionTap, ListenersAddTheOffsetAndTheBaseFollowsNoState) {
  auto connection = NewConnection();
  // There are no real listeners, so the count is the offset alone: 0 - 20 = -20. It is not raised
  // to zero, and a negative count is not taken for having listeners.
  connection->SetListenersOffset(-20);
  EXPECT_EQ(connection->GetListeners(), -20);
  EXPECT_FALSE(connection->HasListeners());
  connection->SetActive(true);
  EXPECT_EQ(connection->GetState(), ecsConnecting);  // a base connection never gets further
  connection->SetActive(false);
  EXPECT_EQ(connection->GetState(), ecsDisconnected);
  EXPECT_EQ(connection->GetListenersOffset(), -20);
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// MP3 is encoded in the program when its options ask for nothing but the
// algorithm quality; any other option needs the program itself.
TEST(StreamEncoderSpecs, MP3WithNothingButAQualityIsEncodedInTheProgram) {
  // Options qualify when they are blank or hold one -q with a single digit, with or without a
  // blank between: "-q7" gives 7, while "-q 10" and a bare "-q" do not qualify. Quality 3 is the
  // default when none is given. In rows with InProcess false the Quality column is not checked.
  const struct {
    TBassStreamingFormat Format;
    const char* Options;
    bool InProcess;
    int Quality;
  } cases[] = {
      {sfMP3, "", true, 3},          {sfMP3, "  ", true, 3},         {sfMP3, "-q 2", true, 2},
      {sfMP3, "-q7", true, 7},       {sfMP3, " -q 0 ", true, 0},      {sfMP3, "-q 2 -h", false, 3},
      {sfMP3, "-q 10", false, 3},    {sfMP3, "-q", false, 3},         {sfMP3, "--preset standard", false, 3},
      {sfOggVorbis, "", false, 3},   {sfOggVorbis, "-q 2", false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    const TStreamEncoderSpec spec = StreamEncoderSpec(c.Format, amJointStereo, 44100, 128, c.Options);
    EXPECT_EQ(spec.InProcessMP3, c.InProcess);
    if (c.InProcess) {
      EXPECT_EQ(spec.Quality, c.Quality);
    }
    // the program's command line stays as the options give it, for when the library refuses the format
    if (c.Format == sfMP3) {
      // The options must be found verbatim, outer blanks included, so " -q 0 " may not be trimmed
      // on its way into the command line.
      EXPECT_NE(spec.CommandLine.find(c.Options), std::string::npos);
    }
  }
}

// The MP3 library holds the last part of a frame until it is told the
// stream ends: a stream stopped after N frames must still carry all N, at
// the program's default quality and at one asked for.
TEST_F(EncoderConnectionTap, TheInProcessMP3StreamCarriesEverySampleUpToItsStop) {
  // Both values take the in-program path according to the table above, one with the default
  // quality and one with its own.
  for (const char* options : {"", "-q 2"}) {
    SCOPED_TRACE(options);
    struct TCollected {
      std::mutex Mutex;
      std::string Bytes;
      // Static because the library takes a plain function pointer; the object travels in iUser.
      // The mutex guards Bytes, as the encoder may deliver from a thread other than the test's.
      static void Proc(audio::HENCODE, audio::DWORD, const void* iBuffer, audio::DWORD iLength, void* iUser) {
        auto& self = *static_cast<TCollected*>(iUser);
        std::lock_guard lock(self.Mutex);
        self.Bytes.append(static_cast<const char*>(iBuffer), iLength);
      }
    } collected;
    TToneSource tone{{440.0, 440.0}, 0.5, 44100};
    const audio::HSTREAM stream = tone.Create();
    const auto encoder = StartStreamEncoder(stream, StreamEncoderSpec(sfMP3, amJointStereo, 44100, 128, options),
                                            TCollected::Proc, &collected);
    ASSERT_NE(encoder, 0u);
    // Not a whole number of MP3 frames (1152 samples each).
    constexpr int64_t kFrames = 44100 + 700;
    std::vector<float> block(2 * 1000);
    // Pulling data from the stream is what feeds the encoder on it. 44800 frames go through as 44
    // blocks of 1000 and one of 800. They fill 38 MP3 frames (43776 samples) and leave 1024
    // samples in an unfinished one, which is the part at risk.
    for (int64_t done = 0; done < kFrames;) {
      const int64_t n = std::min<int64_t>(1000, kFrames - done);
      ASSERT_EQ(audio::ChannelGetData(stream, block.data(), static_cast<audio::DWORD>(n * 2 * sizeof(float))),
                n * 2 * sizeof(float));
      done += n;
    }
    // Stopping must come before the stream is freed and before Bytes is read, because the
    // held-back end of the MP3 reaches Proc through this call.
    EXPECT_TRUE(StopStreamEncoder(encoder));
    audio::StreamFree(stream);

    const auto mp3 = fRoot / "stopped.mp3";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the decoder opens it.
    std::ofstream(mp3, std::ios::binary) << collected.Bytes;
    const auto raw = fRoot / "stopped.raw";
    TChild decoder(
        {"ffmpeg", "-y", "-nostdin", "-loglevel", "error", "-i", mp3.string(), "-f", "f32le", "-ac", "1", raw.string()},
        (fRoot / "decode.log").string());
    // Waits in real time, at most 1000 x 20 ms = 20 s.
    for (int i = 0; i < 1000 && decoder.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_FALSE(decoder.Running()) << "the decoder did not finish";
    const auto samples = ReadFileFloats(raw);
    // The decoder's output starts late by the encoder's delay: all N are there only with the end flushed.
    ASSERT_GE(static_cast<int64_t>(samples.size()), kFrames) << ReadFileText(fRoot / "decode.log.err");
    // And the tone goes on to the last of them (the padding after it is silence).
    const std::vector<float> tail(samples.begin() + kFrames - 1000, samples.begin() + kFrames);
    // A sine with a peak of 0.5 has an RMS of about 0.35. The limit of 0.25 leaves room for coding
    // loss, but is missed once about half of these 1000 samples are silent.
    EXPECT_GT(Rms(tail), 0.25);
  }
}

}  // namespace
}  // namespace skarvel::test

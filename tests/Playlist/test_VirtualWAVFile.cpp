// Virtual WAVE files, silence and the file data stream; a real decoder
// (FFmpeg's libavformat) reads the virtual files through the stream.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "../Classes/TestInstance.h"
#include "FileDataDoubles.h"
#include "Playlist/FileDataStream.h"
#include "Playlist/SilenceFileData.h"
#include "Playlist/VirtualWAVFile.h"

namespace skarvel::test {
namespace {

// Assembles the value byte by byte in little-endian order, whatever the host's own order. Each
// byte is widened to 32 bits before its shift, because a byte of 0x80 or more shifted by 24 would
// not fit a signed int. The caller must make sure that four bytes follow the offset.
uint32_t U32At(const uint8_t* iBytes, size_t iOffset) {
  return uint32_t(iBytes[iOffset]) | uint32_t(iBytes[iOffset + 1]) << 8 | uint32_t(iBytes[iOffset + 2]) << 16 |
         uint32_t(iBytes[iOffset + 3]) << 24;
}
uint16_t U16At(const uint8_t* iBytes, size_t iOffset) {
  return static_cast<uint16_t>(iBytes[iOffset] | iBytes[iOffset + 1] << 8);
}
// The length is given explicitly because a chunk name has no terminating zero in the header.
std::string IdAt(const uint8_t* iBytes, size_t iOffset) {
  return std::string(reinterpret_cast<const char*>(iBytes + iOffset), 4);
}

// What FFmpeg made of a virtual file.
struct TDecoded {
  std::string Format;
  AVCodecID Codec = AV_CODEC_ID_NONE;
  int SampleRate = 0;
  int Channels = 0;
  double Duration = 0;          // seconds, from the container
  std::vector<uint8_t> Samples;  // interleaved, as decoded
};

// The callback for libavformat, which expects AVERROR_EOF at the end of the data and not a count
// of 0. A negative result from the stream is reported as the end too.
int ReadPacket(void* iOpaque, uint8_t* iBuffer, int iSize) {
  const int n = static_cast<IStream*>(iOpaque)->Read(iBuffer, iSize);
  return n > 0 ? n : AVERROR_EOF;
}

int64_t SeekStream(void* iOpaque, int64_t iOffset, int iWhence) {
  auto* stream = static_cast<IStream*>(iOpaque);
  // With AVSEEK_SIZE libavformat asks for the total size and wants no movement, so this must be
  // answered before the origin is looked at.
  if (iWhence & AVSEEK_SIZE) return stream->GetSize();
  // AVSEEK_FORCE is only a hint that may be combined with the origin; left in, it would send a
  // valid request to the default branch.
  switch (iWhence & ~AVSEEK_FORCE) {
    case SEEK_SET: return stream->Seek(iOffset, soBeginning);
    case SEEK_CUR: return stream->Seek(iOffset, soCurrent);
    // With 1000 bytes, a SEEK_END offset of -10 becomes Seek(10, soEnd), which gives position 990.
    case SEEK_END: return stream->Seek(-iOffset, soEnd);  // our soEnd counts back
    default: return -1;
  }
}

// Opens the file data through a custom I/O context and decodes up to
// iMaxPackets packets (all when negative).
TDecoded Decode(const IFileDataPtr& iFileData, int iMaxPackets = -1) {
  // Declared first so that it is destroyed last: the I/O context keeps a plain pointer to it until
  // the cleanup below has run.
  TFileDataStream stream(iFileData);
  constexpr int BUFFER_SIZE = 4096;
  // The buffer must come from av_malloc, since libavformat may free it and put another in its
  // place.
  auto* buffer = static_cast<uint8_t*>(av_malloc(BUFFER_SIZE));
  AVIOContext* io = avio_alloc_context(buffer, BUFFER_SIZE, 0, &stream, ReadPacket, nullptr, SeekStream);
  AVFormatContext* format = avformat_alloc_context();
  format->pb = io;
  // Marks the I/O context as the caller's own, so avformat_close_input leaves it alone and the
  // cleanup has to free it.
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  TDecoded result;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Releases everything on each way out, including the exceptions below. The members are
  // references to the pointers because their values change later: codec is still null here, and
  // avformat_open_input sets format to null when it fails. The free functions used accept such
  // null pointers.
  struct TCleanup {
    AVFormatContext*& Format;
    AVIOContext*& IO;
    AVCodecContext*& Codec;
    AVPacket*& Packet;
    AVFrame*& Frame;
    ~TCleanup() {
      av_frame_free(&Frame);
      av_packet_free(&Packet);
      avcodec_free_context(&Codec);
      avformat_close_input(&Format);
      // Frees the buffer the context holds now, which need not be the one allocated above, and
      // does so before the context itself goes.
      if (IO) av_freep(&IO->buffer);
      avio_context_free(&IO);
    }
  } cleanup{format, io, codec, packet, frame};

  if (avformat_open_input(&format, nullptr, nullptr, nullptr) < 0) throw std::runtime_error("open failed");
  if (avformat_find_stream_info(format, nullptr) < 0) throw std::runtime_error("no stream info");
  AVStream* audio = format->streams[0];
  result.Format = format->iformat->name;
  result.Codec = audio->codecpar->codec_id;
  result.SampleRate = audio->codecpar->sample_rate;
  result.Channels = audio->codecpar->ch_layout.nb_channels;
  // The duration counts ticks of the stream's time base. With 4000 ticks of 1/8000 second this
  // gives 0.5. An unknown duration leaves the result at 0.
  if (audio->duration != AV_NOPTS_VALUE) result.Duration = double(audio->duration) * av_q2d(audio->time_base);
  const AVCodec* decoder = avcodec_find_decoder(audio->codecpar->codec_id);
  codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, audio->codecpar);
  if (avcodec_open2(codec, decoder, nullptr) < 0) throw std::runtime_error("no decoder");
  const int bytesPerSample = av_get_bytes_per_sample(codec->sample_fmt);
  // Takes every frame the decoder has ready and returns when it asks for more input or is
  // finished. Reading only data[0] relies on an interleaved sample format, where one plane holds
  // all channels: 1024 stereo frames of 16 bits are 4096 bytes there.
  auto drain = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) {
      const size_t n = size_t(frame->nb_samples) * size_t(result.Channels) * size_t(bytesPerSample);
      result.Samples.insert(result.Samples.end(), frame->data[0], frame->data[0] + n);
    }
  };
  // A limit of 2 stops after two packets, which keeps the test with gigabytes of data short; a
  // negative limit runs to the end of the file.
  for (int packets = 0; iMaxPackets < 0 || packets < iMaxPackets; ++packets) {
    if (av_read_frame(format, packet) < 0) break;
    avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    drain();
  }
  // A null packet tells the decoder that no more input follows, so the last drain also gets the
  // frames it still held back.
  avcodec_send_packet(codec, nullptr);
  drain();
  return result;
}

class VirtualWAVTest : public ::testing::Test {
 protected:
  TTestInstance fInstance;

  // Puts a virtual header in front of samples held in memory. The samples are raw bytes, so the
  // caller has to lay them out to match the format and channel count it passes.
  IFileDataPtr Wav(std::vector<uint8_t> iSamples, TSampleFormat iFormat, int iChannels, int iRate) {
    return CreateInstanceObject<TVirtualWAVFile>(fInstance, MemoryFileData(fInstance, std::move(iSamples)), iFormat,
                                                 iChannels, iRate);
  }
  // The buffer starts out as 0xAA, so bytes that Read counts but does not write cannot pass for
  // silence. The result is cut to the count returned, which lets the tests check short reads by
  // size.
  static std::vector<uint8_t> ReadAll(const IFileDataPtr& iData, int64_t iOffset, int iCount) {
    std::vector<uint8_t> bytes(static_cast<size_t>(iCount), 0xAA);
    bytes.resize(static_cast<size_t>(iData->Read(iOffset, bytes.data(), iCount)));
    return bytes;
  }
};

// ---------------------------------------------------------------- header

TEST_F(VirtualWAVTest, EmptySampleDataGivesAnRF64HeaderOfItsOwn) {
  IFileDataPtr wav = Wav({}, sf16bit, 2, 44100);
  // The 84 bytes are 12 for the RF64 and WAVE names with the size between them, 40 for the ds64
  // chunk, 24 for the fmt chunk and 8 for the start of the data chunk.
  ASSERT_EQ(wav->GetSize(), 84);
  const auto h = ReadAll(wav, 0, 84);
  ASSERT_EQ(h.size(), 84u);
  EXPECT_EQ(IdAt(h.data(), 0), "RF64");
  EXPECT_EQ(U32At(h.data(), 4), 0xFFFFFFFFu);
  EXPECT_EQ(IdAt(h.data(), 8), "WAVE");
  EXPECT_EQ(IdAt(h.data(), 12), "ds64");
  EXPECT_EQ(U32At(h.data(), 16), 32u);
  // The RIFF size leaves out the first 8 bytes of the file, so an empty one has 84 - 8 = 76.
  EXPECT_EQ(U32At(h.data(), 20), 76u);  // RIFF size
  EXPECT_EQ(U32At(h.data(), 24), 0u);
  EXPECT_EQ(U32At(h.data(), 28), 0u);   // data size
  EXPECT_EQ(U32At(h.data(), 32), 0u);
  EXPECT_EQ(IdAt(h.data(), 52), "fmt ");
  EXPECT_EQ(U32At(h.data(), 56), 16u);
  EXPECT_EQ(IdAt(h.data(), 76), "data");
  EXPECT_EQ(U32At(h.data(), 80), 0xFFFFFFFFu);
  EXPECT_EQ(wav->GetSummary(), "Virtual WAV file");
  EXPECT_FALSE(wav->IsIncomplete());
}

// One input format and the fmt fields it must lead to. The block alignment is the channel count
// times the bytes per sample, and the byte rate is that times the sample rate: 2 channels of 16
// bits at 48000 give 4 and 192000.
struct TFormatCase {
  TSampleFormat Format;
  int Channels, Rate;
  uint16_t FormatType;
  uint32_t ByteRate;
  uint16_t BlockAlign, Bits;
};

class VirtualWAVFormatTest : public VirtualWAVTest, public ::testing::WithParamInterface<TFormatCase> {};

TEST_P(VirtualWAVFormatTest, FormatBlockFollowsFormatChannelsAndRate) {
  const TFormatCase& c = GetParam();
  // Empty sample data is enough, because the fmt fields depend on the format, channels and rate
  // alone.
  const auto h = ReadAll(Wav({}, c.Format, c.Channels, c.Rate), 0, 84);
  EXPECT_EQ(U16At(h.data(), 60), c.FormatType);
  EXPECT_EQ(U16At(h.data(), 62), c.Channels);
  EXPECT_EQ(U32At(h.data(), 64), uint32_t(c.Rate));
  EXPECT_EQ(U32At(h.data(), 68), c.ByteRate);
  EXPECT_EQ(U16At(h.data(), 72), c.BlockAlign);
  EXPECT_EQ(U16At(h.data(), 74), c.Bits);
}

INSTANTIATE_TEST_SUITE_P(Formats, VirtualWAVFormatTest,
                         ::testing::Values(TFormatCase{sf16bit, 2, 48000, 1, 192000, 4, 16},
                                           TFormatCase{sfFloat, 2, 44100, 3, 352800, 8, 32},
                                           TFormatCase{sfFloat, 1, 8000, 3, 32000, 4, 32}));

// The header stores channels and block alignment in 16 bits, so a larger value has to raise an
// error instead of being cut off. 70000 channels fail by themselves, while 20000 fit but give
// 20000 * 4 = 80000 as alignment. A negative rate is refused as well.
TEST(VirtualWAVHeader, FieldsThatDoNotFitAreARangeError) {
  EXPECT_THROW(BuildVirtualWAVHeader(sf16bit, 70000, 44100, 0), ERangeError);
  EXPECT_THROW(BuildVirtualWAVHeader(sfFloat, 20000, 44100, 0), ERangeError);  // block alignment 80000
  EXPECT_THROW(BuildVirtualWAVHeader(sf16bit, 2, -1, 0), ERangeError);
  EXPECT_THROW(BuildVirtualWAVHeader(sfFloat, 64, 48000000, 0), ERangeError);  // byte rate beyond 31 bits
  // 0x7FFF channels of 2 bytes are the largest 16-bit case whose alignment still fits, and at 8000
  // frames a second the byte rate of 524272000 stays within 31 bits.
  EXPECT_NO_THROW(BuildVirtualWAVHeader(sf16bit, 0x7FFF, 8000, 0));  // block alignment 65534
}

TEST(VirtualWAVHeader, SizesBeyondFourGiBUseBothHalves) {
  // 5 GiB is one full 4 GiB plus 1 GiB, so the upper half must be 1 and the lower half 0x4000000C.
  const int64_t dataSize = (int64_t{5} << 30) + 12;  // 5 GiB and a bit
  const auto h = BuildVirtualWAVHeader(sf16bit, 2, 44100, dataSize);
  const uint64_t riff = uint64_t(dataSize) + 76;
  EXPECT_EQ(U32At(h.data(), 20), uint32_t(riff & 0xFFFFFFFF));
  EXPECT_EQ(U32At(h.data(), 24), uint32_t(riff >> 32));
  EXPECT_EQ(U32At(h.data(), 28), uint32_t(uint64_t(dataSize) & 0xFFFFFFFF));
  EXPECT_EQ(U32At(h.data(), 32), 1u);
  EXPECT_EQ(uint64_t(U32At(h.data(), 32)) << 32 | U32At(h.data(), 28), uint64_t(dataSize));
  // The 32-bit fields of plain RIFF stay at their "see ds64" value.
  EXPECT_EQ(U32At(h.data(), 4), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(h.data(), 80), 0xFFFFFFFFu);
}

// ---------------------------------------------------------------- reading

TEST_F(VirtualWAVTest, ReadAcrossTheHeaderEndJoinsHeaderAndSamples) {
  std::vector<uint8_t> samples(200);
  // Values start at 1 so that the first sample differs from a zero byte and a shift by one
  // position would show.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i + 1);
  IFileDataPtr wav = Wav(samples, sf16bit, 2, 44100);
  // Offset 80 is the last field of the header, so the result is 4 header bytes followed by the
  // first 96 samples.
  const auto bytes = ReadAll(wav, 80, 100);
  ASSERT_EQ(bytes.size(), 100u);
  EXPECT_EQ(U32At(bytes.data(), 0), 0xFFFFFFFFu);
  EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.end(), samples.begin()));
  EXPECT_EQ(ReadAll(wav, 84 + 190, 50).size(), 10u);  // fewer at the end
  EXPECT_TRUE(ReadAll(wav, 84 + 200, 50).empty());
  EXPECT_TRUE(ReadAll(wav, -4, 50).empty());  // never before the header
  EXPECT_EQ(wav->GetSize(), 284);
  EXPECT_EQ(wav->GetDownloadPosition(), 284);
}

// One second is 44100 frames of 4 bytes, 176400 bytes. The product is truncated, not rounded:
// 0.00001 seconds come to 1.764 bytes and leave 1. A negative length leaves only the header.
TEST_F(VirtualWAVTest, SilenceIsZeroBytesOfTheTruncatedLength) {
  auto second = CreateInstanceObject<TSilenceFileData>(fInstance, 1.0);
  EXPECT_EQ(second->GetSize(), 84 + 176400);
  auto tenth = CreateInstanceObject<TSilenceFileData>(fInstance, 0.1);
  EXPECT_EQ(tenth->GetSize(), 84 + 17640);
  const auto bytes = ReadAll(tenth, 84, 17640);
  ASSERT_EQ(bytes.size(), 17640u);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(ReadAll(tenth, 84 + 17640, 10).empty());
  // 16-bit stereo at the system rate.
  const auto h = ReadAll(tenth, 0, 84);
  EXPECT_EQ(U16At(h.data(), 60), 1);
  EXPECT_EQ(U16At(h.data(), 62), 2);
  EXPECT_EQ(U32At(h.data(), 64), 44100u);
  // A length that is no whole number of frames is kept as it is.
  EXPECT_EQ(CreateInstanceObject<TSilenceFileData>(fInstance, 0.00001)->GetSize(), 84 + 1);
  EXPECT_EQ(CreateInstanceObject<TSilenceFileData>(fInstance, -3)->GetSize(), 84);
}

// ---------------------------------------------------------------- stream

struct TSeekCase {
  int64_t Start;
  int64_t Offset;
  TSeekOrigin Origin;
  int64_t Expected;
};

class FileDataStreamSeekTest : public VirtualWAVTest, public ::testing::WithParamInterface<TSeekCase> {};

// The first seek sets the starting position and the second is the one checked. Results outside 0
// to 1000 land on the nearer end, without an error.
TEST_P(FileDataStreamSeekTest, SeeksAreClampedToTheData) {
  const TSeekCase& c = GetParam();
  TFileDataStream stream(MemoryFileData(fInstance, std::vector<uint8_t>(1000)));
  stream.Seek(c.Start, soBeginning);
  EXPECT_EQ(stream.Seek(c.Offset, c.Origin), c.Expected);
}

// Offsets from soEnd count backwards, so -10 points 10 bytes past the end and is clamped to 1000,
// while 1000 reaches exactly the start.
INSTANTIATE_TEST_SUITE_P(Origins, FileDataStreamSeekTest,
                         ::testing::Values(TSeekCase{0, 10, soEnd, 990}, TSeekCase{0, -10, soBeginning, 0},
                                           TSeekCase{0, 2000, soCurrent, 1000}, TSeekCase{500, -100, soCurrent, 400},
                                           TSeekCase{500, -10, soEnd, 1000}, TSeekCase{0, 1000, soEnd, 0}));

TEST_F(VirtualWAVTest, StreamReadsWaitForTheBytesAndAdvance) {
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  auto data = MemoryFileData(fInstance, bytes);
  TFileDataStream one(data), two(data);
  uint8_t buffer[64];
  EXPECT_EQ(one.Read(buffer, 60), 60);
  // LastWait is the end position the stream waited for, not the count: 0 + 60 here and 60 + 60 =
  // 120 below, although only 100 bytes exist.
  EXPECT_EQ(data->LastWait, 60);
  EXPECT_EQ(one.Read(buffer, 60), 40);
  EXPECT_EQ(data->LastWait, 120);
  // The second read continued at 60, and since each byte equals its index, the first one in the
  // buffer is 60.
  EXPECT_EQ(buffer[0], 60);
  EXPECT_EQ(one.Read(buffer, 60), 0);
  // Each stream has its own position.
  EXPECT_EQ(two.Read(buffer, 4), 4);
  EXPECT_EQ(buffer[3], 3);
  // A seek by 0 from the current position moves nothing and so serves to ask for the position.
  EXPECT_EQ(one.Seek(0, soCurrent), 100);
  EXPECT_EQ(two.Seek(0, soCurrent), 4);
}

// ---------------------------------------------------------------- a real decoder reads them

TEST_F(VirtualWAVTest, FFmpegDecodes16BitSamplesAndDuration) {
  constexpr int RATE = 8000, FRAMES = 4000;
  std::vector<uint8_t> samples;
  std::vector<int16_t> values;
  // Steps of 37 wrapped at 65536 spread the values over the whole signed range, so swapped bytes,
  // lost signs or exchanged channels would change the result.
  for (int i = 0; i < FRAMES * 2; ++i) values.push_back(static_cast<int16_t>((i * 37) % 65536 - 32768));
  samples.resize(values.size() * 2);
  std::memcpy(samples.data(), values.data(), samples.size());  // little-endian host
  const TDecoded d = Decode(Wav(samples, sf16bit, 2, RATE));
  EXPECT_EQ(d.Codec, AV_CODEC_ID_PCM_S16LE);
  EXPECT_EQ(d.SampleRate, RATE);
  EXPECT_EQ(d.Channels, 2);
  EXPECT_NEAR(d.Duration, 0.5, 1e-6);
  // PCM decoding changes nothing, so the output must equal the input byte for byte, with no header
  // bytes mixed in.
  EXPECT_EQ(d.Samples, samples);
}

TEST_F(VirtualWAVTest, FFmpegDecodesFloatSamples) {
  constexpr int RATE = 44100, FRAMES = 441;
  std::vector<float> values;
  for (int i = 0; i < FRAMES; ++i) values.push_back(std::sin(i * 0.1f) * 0.5f);
  std::vector<uint8_t> samples(values.size() * sizeof(float));
  std::memcpy(samples.data(), values.data(), samples.size());
  const TDecoded d = Decode(Wav(samples, sfFloat, 1, RATE));
  EXPECT_EQ(d.Codec, AV_CODEC_ID_PCM_F32LE);
  EXPECT_EQ(d.Channels, 1);
  // 441 frames at 44100 a second last 0.01 seconds.
  EXPECT_NEAR(d.Duration, 0.01, 1e-6);
  EXPECT_EQ(d.Samples, samples);
}

TEST_F(VirtualWAVTest, FFmpegReadsSilence) {
  const TDecoded d = Decode(CreateInstanceObject<TSilenceFileData>(fInstance, 0.25));
  EXPECT_EQ(d.SampleRate, 44100);
  EXPECT_EQ(d.Channels, 2);
  EXPECT_NEAR(d.Duration, 0.25, 1e-4);
  // A quarter of 176400 bytes is 44100; that it equals the sample rate is a coincidence.
  ASSERT_EQ(d.Samples.size(), 44100u);
  EXPECT_TRUE(std::all_of(d.Samples.begin(), d.Samples.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(VirtualWAVTest, FFmpegTakesTheLengthOfDataBeyondFourGiBFromTheHeader) {
  // 6 GiB of computed 16-bit stereo samples; only the first packets are read.
  const int64_t dataSize = int64_t{6} << 30;
  // Each byte is computed from its index, so the 6 GiB take no memory and any position can still
  // be checked.
  auto samples = CreateInstanceObject<TComputedFileData>(fInstance, dataSize,
                                                         [](int64_t i) { return static_cast<uint8_t>(i * 7); });
  auto wav = CreateInstanceObject<TVirtualWAVFile>(fInstance, samples, sf16bit, 2, 48000);
  EXPECT_EQ(wav->GetSize(), dataSize + 84);
  const TDecoded d = Decode(wav, 2);
  EXPECT_EQ(d.Format, "wav");
  // 6442450944 bytes at 192000 a second last about 33554.4 seconds. A size cut to 32 bits would
  // leave 2 GiB and a third of that duration.
  EXPECT_NEAR(d.Duration, double(dataSize) / 192000.0, 1e-3);
  ASSERT_GE(d.Samples.size(), 1024u);
  // The cast keeps the low 8 bits, as the generator above does: index 100 gives 700, stored as
  // 188.
  for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(d.Samples[i], static_cast<uint8_t>(i * 7)) << i;
}

}  // namespace
}  // namespace skarvel::test

// The length of an MPEG audio file from its headers, without decoding it:
// exact to the sample against a full decode, and believed only where the
// headers hold together with the file (a file cut or joined after it was
// written keeps a header that no longer tells its length).
#include <cmath>
#include <functional>

#include "AudioTestSupport.h"
#include "FedFile.h"
#include "platform/audio/MpegAudioLength.h"

namespace skarvel::audio::test {
namespace {

constexpr double kSeconds = 30;

// What is done to an encoded file before it is read.
enum class Edit {
  None,
  CutAt60Percent,
  LastFrameCut,  // its last 100 bytes gone
  JoinedTwice,
  ApeTagAppended,
  NoDelayNoPadding,     // the LAME tag's delay and padding set to 0, its CRC made again
  PaddingBelowDecoder,  // padding 100 (less than the decoder's own delay), CRC made again
  PaddingStaleCRC       // padding changed, the CRC left as it was
};

// How the length comes from the headers alone.
enum class Stated {
  ByHeader,  // the Info/Xing frame's count, believed
  ByWalk,    // frame headers stepped through
  Not        // the headers do not hold together: only a decode tells
};

struct MpegCase {
  const char* Name;
  const char* Tool;
  const char* Encode;  // from s.wav to %s
  Edit Change;
  bool KeepsSourceLength;  // delay and padding of the LAME tag give the source's length back
  Stated From;
};

const MpegCase kCases[] = {
    {"CbrInfo", "lame", "lame --quiet -q 9 -b 128 s.wav %s", Edit::None, true, Stated::ByHeader},
    {"VbrXing", "lame", "lame --quiet -q 9 -V 4 s.wav %s", Edit::None, true, Stated::ByHeader},
    {"EncodedByFFmpeg", "ffmpeg", "ffmpeg -loglevel error -i s.wav -c:a libmp3lame -b:a 128k %s", Edit::None, true,
     Stated::ByHeader},
    {"Mono", "lame", "lame --quiet -q 9 -m m -b 64 s.wav %s", Edit::None, true, Stated::ByHeader},
    {"Mpeg2At22kHz", "lame", "lame --quiet -q 9 --resample 22.05 -b 64 s.wav %s", Edit::None, true, Stated::ByHeader},
    {"Id3v1AndV2Tags", "lame", "lame --quiet -q 9 --add-id3v2 --tt Title --ta Artist -b 128 s.wav %s", Edit::None, true,
     Stated::ByHeader},
    {"ApeTag", "lame", "lame --quiet -q 9 -b 128 s.wav %s", Edit::ApeTagAppended, true, Stated::ByHeader},
    {"NoDelayNoPadding", "lame", "lame --quiet -q 9 -b 128 s.wav %s", Edit::NoDelayNoPadding, false, Stated::ByHeader},
    {"PaddingBelowDecoderDelay", "lame", "lame --quiet -q 9 -b 128 s.wav %s", Edit::PaddingBelowDecoder, false,
     Stated::ByHeader},
    {"NoHeader", "lame", "lame --quiet -q 9 -t -b 128 s.wav %s", Edit::None, false, Stated::ByWalk},
    {"NoHeaderMpeg25At8kHz", "lame", "lame --quiet -q 9 -t --resample 8 -b 16 s.wav %s", Edit::None, false,
     Stated::ByWalk},
    {"VbrCut", "lame", "lame --quiet -q 9 -V 4 s.wav %s", Edit::CutAt60Percent, false, Stated::Not},
    {"CbrJoined", "lame", "lame --quiet -q 9 -b 128 s.wav %s", Edit::JoinedTwice, false, Stated::Not},
    {"StaleTagCRC", "lame", "lame --quiet -q 9 -b 128 s.wav %s", Edit::PaddingStaleCRC, false, Stated::Not},
    {"NoHeaderLastFrameCut", "lame", "lame --quiet -q 9 -t -b 128 s.wav %s", Edit::LastFrameCut, false, Stated::Not},
};

std::string LE32(uint32_t iValue) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(iValue >> (8 * i));
  return bytes;
}

// Sets the LAME tag's delay and padding; with iNewCRC its CRC is made again
// (as a tool that rewrites the tag does), else it is left stale.
void SetDelayAndPadding(std::string& ioData, int iDelay, int iPadding, bool iNewCRC) {
  const size_t lame = ioData.find("LAME");
  ASSERT_NE(lame, std::string::npos);
  ASSERT_LT(lame, 400u);
  ioData[lame + 21] = static_cast<char>(iDelay >> 4);
  ioData[lame + 22] = static_cast<char>((iDelay & 15) << 4 | iPadding >> 8);
  ioData[lame + 23] = static_cast<char>(iPadding & 255);
  if (!iNewCRC) return;
  const uint16_t crc = detail::LameTagCRC(reinterpret_cast<const unsigned char*>(ioData.data()), lame + 34);
  ioData[lame + 34] = static_cast<char>(crc >> 8);
  ioData[lame + 35] = static_cast<char>(crc & 255);
}

// An APEv2 tag with a header and one item, as taggers append it.
std::string ApeTag() {
  const std::string item = LE32(5) + LE32(0) + std::string("Title\0", 6) + "Hello";
  const auto frame = [&](uint32_t iFlags) {
    return "APETAGEX" + LE32(2000) + LE32(static_cast<uint32_t>(item.size() + 32)) + LE32(1) + LE32(iFlags) +
           std::string(8, '\0');
  };
  return frame(0xA0000000u) + item + frame(0x80000000u);
}

// The case's file; empty when its encoder is not installed.
std::string MakeFile(const MpegCase& iCase) {
  if (!HaveTool(iCase.Tool)) return {};
  const auto dir = FixtureDir();
  if (!std::filesystem::exists(dir / "s.wav")) {
    EXPECT_TRUE(RunInFixtureDir("sox -n -r 44100 -c 2 -b 16 s.wav synth " + std::to_string(kSeconds) +
                                " sine 300-3000 sine 500-5000 vol 0.5"));
  }
  // Cases that edit the same encoding share it.
  const std::string encoded = "encoded-" + std::to_string(std::hash<std::string>()(iCase.Encode)) + ".mp3";
  if (!std::filesystem::exists(dir / encoded)) {
    std::string command = iCase.Encode;
    command.replace(command.find("%s"), 2, encoded);
    EXPECT_TRUE(RunInFixtureDir(command)) << command;
  }
  std::string data = ReadWholeFile(dir / encoded);
  const std::string name = std::string(iCase.Name) + ".mp3";
  switch (iCase.Change) {
    case Edit::None: break;
    case Edit::CutAt60Percent: data.resize(data.size() * 6 / 10); break;
    case Edit::LastFrameCut: data.resize(data.size() - 100); break;
    case Edit::JoinedTwice: data += data; break;
    case Edit::ApeTagAppended: data += ApeTag(); break;
    case Edit::NoDelayNoPadding: SetDelayAndPadding(data, 0, 0, true); break;
    case Edit::PaddingBelowDecoder: SetDelayAndPadding(data, 576, 100, true); break;
    case Edit::PaddingStaleCRC: SetDelayAndPadding(data, 576, 1000, false); break;
  }
  std::ofstream(dir / name, std::ios::binary) << data;
  return (dir / name).string();
}

class MpegLengthTest : public ::testing::TestWithParam<MpegCase> {};

TEST_P(MpegLengthTest, HeadersGiveWhatADecodeGivesOrNothing) {
  const MpegCase& c = GetParam();
  const std::string file = MakeFile(c);
  if (file.empty()) GTEST_SKIP() << c.Tool << " is not installed";
  HSTREAM h = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_NE(h, 0u) << ErrorGetCode();
  ChannelInfo info;
  ASSERT_TRUE(ChannelGetInfo(h, &info));
  const int64_t length = static_cast<int64_t>(ChannelGetLength(h, POS_BYTE) / 4 / info.chans);
  const int64_t decoded = static_cast<int64_t>(ReadAll(h).size() / info.chans);
  StreamFree(h);
  EXPECT_EQ(length, decoded) << "the channel's length against a full decode";
  if (c.KeepsSourceLength) {
    EXPECT_EQ(length, std::llround(kSeconds * info.freq));
  }

  // The headers alone: the decoded length, or nothing where they do not hold together.
  const std::string data = ReadWholeFile(file);
  const auto read = [&](int64_t iOffset, int64_t iLength) {
    return iOffset >= static_cast<int64_t>(data.size()) ? std::string() : data.substr(iOffset, iLength);
  };
  EXPECT_EQ(detail::MpegAudioLength(read, static_cast<int64_t>(data.size())), c.From == Stated::Not ? -1 : decoded);

  // A length the header states is known without reading the file through;
  // any other needs all of it.
  FedFile source(data);
  h = source.Open(STREAM_DECODE | SAMPLE_FLOAT, STREAMFILE_ONCALLER);
  ASSERT_NE(h, 0u) << ErrorGetCode();
  EXPECT_EQ(static_cast<int64_t>(ChannelGetLength(h, POS_BYTE) / 4 / info.chans), decoded);
  if (c.From == Stated::ByHeader) {
    EXPECT_LT(source.BytesRead(), data.size() / 2);
  } else {
    EXPECT_GE(source.BytesRead(), data.size() - 4096);
  }
  StreamFree(h);
}

INSTANTIATE_TEST_SUITE_P(Files, MpegLengthTest, ::testing::ValuesIn(kCases),
                         [](const auto& iInfo) { return std::string(iInfo.param.Name); });

}  // namespace
}  // namespace skarvel::audio::test

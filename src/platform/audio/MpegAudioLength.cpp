#include "platform/audio/MpegAudioLength.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace skarvel::audio::detail {

namespace {

// Layer III bit rates in kbit/s by the header's index, MPEG-1 and MPEG-2/2.5.
constexpr int kBitrates[2][15] = {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
                                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
// Sample rates by the version bits (MPEG-2.5, -, MPEG-2, MPEG-1) and the rate index.
constexpr int kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// A decoder of MPEG audio puts out each sample this many samples late; the
// LAME tag's encoder delay and padding count it in.
constexpr int64_t kDecoderDelay = 529;
// Reads while stepping from frame to frame: under the C library's threshold
// for mapping memory of its own, which a long list's readers would otherwise
// map, fault in and unmap for every piece.
constexpr int64_t kChunk = 64 * 1024;

uint32_t BE32(const std::string& iBytes, size_t iAt) {
  const auto* p = reinterpret_cast<const unsigned char*>(iBytes.data()) + iAt;
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

uint32_t LE32(const std::string& iBytes, size_t iAt) {
  const auto* p = reinterpret_cast<const unsigned char*>(iBytes.data()) + iAt;
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

const unsigned char* Bytes(const std::string& iText) { return reinterpret_cast<const unsigned char*>(iText.data()); }

// Where the frames begin: after an ID3v2 tag, if there is one.
int64_t StreamStart(const ByteRead& iRead, int64_t iSize) {
  const std::string head = iRead(0, 10);
  if (head.size() < 10 || head.compare(0, 3, "ID3") != 0) return 0;
  for (int i = 6; i < 10; ++i)
    if (static_cast<unsigned char>(head[i]) & 0x80) return -1;  // no ID3v2 size
  const auto b = [&](int i) { return int64_t{static_cast<unsigned char>(head[i])}; };
  int64_t size = (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9)) + 10;
  if (b(5) & 0x10) size += 10;  // a footer
  return size <= iSize ? size : -1;
}

// Where the frames end: before the tags that may follow them (ID3v1, APEv2,
// Lyrics3 version 2, in any order). -1 when a tag states more than there is.
int64_t StreamEnd(const ByteRead& iRead, int64_t iStart, int64_t iSize) {
  int64_t end = iSize;
  for (int tags = 0; tags < 6; ++tags) {
    if (end - iStart >= 128 && iRead(end - 128, 3) == "TAG") {
      end -= 128;
      continue;
    }
    if (end - iStart >= 32) {
      const std::string footer = iRead(end - 32, 32);
      if (footer.size() == 32 && footer.compare(0, 8, "APETAGEX") == 0) {
        // The size counts the items and the footer; a header may come before them.
        const int64_t size = int64_t{LE32(footer, 12)} + ((LE32(footer, 20) & 0x80000000u) ? 32 : 0);
        if (size < 32 || size > end - iStart) return -1;
        end -= size;
        continue;
      }
    }
    if (end - iStart >= 15) {
      const std::string footer = iRead(end - 15, 15);
      if (footer.size() == 15 && footer.compare(6, 9, "LYRICS200") == 0) {
        int64_t size = 0;
        for (int i = 0; i < 6; ++i) {
          if (footer[i] < '0' || footer[i] > '9') return -1;
          size = size * 10 + (footer[i] - '0');
        }
        if (size + 15 > end - iStart) return -1;
        end -= size + 15;
        continue;
      }
    }
    break;
  }
  return end;
}

bool SameFormat(const MpegFrameHeader& a, const MpegFrameHeader& b) {
  return a.Version == b.Version && a.RateIndex == b.RateIndex && a.Channels == b.Channels;
}

// The size of a frame of iHeader's format at a bit rate index, without padding.
int FrameBytesAt(const MpegFrameHeader& iHeader, int iBitrateIndex) {
  const int bitrate = kBitrates[iHeader.Version == 3 ? 0 : 1][iBitrateIndex];
  return (iHeader.Version == 3 ? 144000 : 72000) * bitrate / iHeader.Rate;
}

// Whether a frame of the first frame's format ends exactly at iEnd.
bool FrameEndsAt(const ByteRead& iRead, const MpegFrameHeader& iFirst, int64_t iFrom, int64_t iEnd) {
  const int64_t from = std::max(iFrom, iEnd - 4096);
  const std::string tail = iRead(from, iEnd - from);
  if (static_cast<int64_t>(tail.size()) != iEnd - from) return false;
  MpegFrameHeader h;
  for (size_t i = 0; i + 4 <= tail.size(); ++i)
    if (ParseMpegFrameHeader(Bytes(tail) + i, h) && SameFormat(h, iFirst) &&
        from + static_cast<int64_t>(i) + h.Bytes == iEnd)
      return true;
  return false;
}

// The length an Info/Xing frame with a LAME tag states (f holds the frame),
// or -1 when it does not hold together with the file.
int64_t StatedLength(const ByteRead& iRead, const std::string& f, const MpegFrameHeader& h, int64_t iStart,
                     int64_t iEnd) {
  const size_t x = 4 + static_cast<size_t>(h.SideInfo);
  const bool cbr = f.compare(x, 4, "Info") == 0;
  if (h.Protected || f.size() < x + 8) return -1;
  const uint32_t flags = BE32(f, x + 4);
  if ((flags & 3) != 3) return -1;  // no frame count or no byte count
  size_t lame = x + 16 + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
  if (f.size() < lame + 36) return -1;
  const int64_t frames = BE32(f, x + 8), bytes = BE32(f, x + 12);
  if (f.compare(lame, 4, "LAME") != 0 && f.compare(lame, 4, "Lavf") != 0 && f.compare(lame, 4, "Lavc") != 0) return -1;
  const uint16_t crc = static_cast<uint16_t>(Bytes(f)[lame + 34] << 8 | Bytes(f)[lame + 35]);
  if (LameTagCRC(Bytes(f), lame + 34) != crc) return -1;
  if (frames <= 0 || bytes != iEnd - iStart) return -1;
  // The frames after this one must fill the stream: exactly, give or take a
  // padding byte each, at the stated constant bit rate; within the smallest
  // and the largest frame at a variable one.
  const int64_t audio = bytes - h.Bytes;
  const int64_t smallest = cbr ? FrameBytesAt(h, (Bytes(f)[2] >> 4) & 15) : FrameBytesAt(h, 1);
  const int64_t largest = (cbr ? smallest : FrameBytesAt(h, 14)) + 1;
  if (audio < frames * smallest || audio > frames * largest) return -1;
  if (!FrameEndsAt(iRead, h, iStart + h.Bytes, iEnd)) return -1;
  const auto b = [&](size_t i) { return int64_t{Bytes(f)[lame + i]}; };
  const int64_t delay = b(21) << 4 | b(22) >> 4, padding = (b(22) & 15) << 8 | b(23);
  // The decoder's own delay is dropped with the encoder's; the end is cut no
  // later than the decoded samples reach.
  const int64_t length = frames * h.Samples - delay - std::max(padding, kDecoderDelay);
  return length > 0 ? length : -1;
}

// Steps from frame header to frame header: frames times samples when they
// follow on without a gap in one format up to iEnd.
int64_t WalkedLength(const ByteRead& iRead, const MpegFrameHeader& iFirst, int64_t iStart, int64_t iEnd,
                     const std::function<void(int64_t iOffset)>& iFrame) {
  MpegFrameHeader format = iFirst;
  int64_t frames = 0;
  const int64_t reached = StepMpegFrames(iRead, iStart, iEnd, INT64_MAX, format, [&](int64_t iOffset) {
    ++frames;
    if (iFrame) iFrame(iOffset);
  });
  return reached == iEnd ? frames * iFirst.Samples : -1;
}

}  // namespace

bool ParseMpegFrameHeader(const unsigned char* p, MpegFrameHeader& o) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const int version = (p[1] >> 3) & 3, layer = (p[1] >> 1) & 3;
  const int bitrateIndex = p[2] >> 4, rateIndex = (p[2] >> 2) & 3;
  if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  const bool mpeg1 = version == 3;
  o.Version = version;
  o.RateIndex = rateIndex;
  o.Rate = kRates[version][rateIndex];
  o.Bitrate = kBitrates[mpeg1 ? 0 : 1][bitrateIndex];
  o.Channels = (p[3] >> 6) == 3 ? 1 : 2;
  o.Samples = mpeg1 ? 1152 : 576;
  o.Bytes = (mpeg1 ? 144000 : 72000) * o.Bitrate / o.Rate + ((p[2] >> 1) & 1);
  o.SideInfo = mpeg1 ? (o.Channels == 1 ? 17 : 32) : (o.Channels == 1 ? 9 : 17);
  o.Protected = (p[1] & 1) == 0;
  return true;
}

int64_t StepMpegFrames(const ByteRead& iRead, int64_t iAt, int64_t iEnd, int64_t iFrames, MpegFrameHeader& ioFormat,
                       const std::function<void(int64_t iOffset)>& iFrame) {
  std::string chunk;
  int64_t chunkAt = 0, at = iAt;
  MpegFrameHeader h;
  for (int64_t stepped = 0; stepped < iFrames && at + 4 <= iEnd; ++stepped) {
    if (at < chunkAt || at + 4 > chunkAt + static_cast<int64_t>(chunk.size())) {
      chunkAt = at;
      chunk = iRead(at, std::min(kChunk, iEnd - at));
      if (chunk.size() < 4) break;
    }
    if (!ParseMpegFrameHeader(Bytes(chunk) + (at - chunkAt), h)) break;
    if (ioFormat.Rate == 0) ioFormat = h;
    if (!SameFormat(h, ioFormat) || at + h.Bytes > iEnd) break;
    iFrame(at);
    at += h.Bytes;
  }
  return at;
}

uint16_t LameTagCRC(const unsigned char* iBytes, size_t iCount) {
  uint16_t crc = 0;
  for (size_t i = 0; i < iCount; ++i) {
    crc ^= iBytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

int64_t MpegAudioLength(const ByteRead& iRead, int64_t iSize, const std::function<void(int64_t iOffset)>& iFrame) {
  const int64_t start = StreamStart(iRead, iSize);
  if (start < 0) return -1;
  const int64_t end = StreamEnd(iRead, start, iSize);
  if (end < 0 || end - start < 4) return -1;
  MpegFrameHeader first;
  const std::string head = iRead(start, 4);
  if (head.size() < 4 || !ParseMpegFrameHeader(Bytes(head), first)) return -1;
  const std::string f = iRead(start, first.Bytes);
  if (static_cast<int>(f.size()) != first.Bytes) return -1;
  // A header frame: VBRI after 32 bytes, Xing or Info after the side information.
  const size_t x = 4 + static_cast<size_t>(first.SideInfo);
  if (f.size() >= 40 && f.compare(36, 4, "VBRI") == 0) return -1;
  if (f.size() >= x + 6 + 4 && (f.compare(x, 4, "Xing") == 0 || f.compare(x, 4, "Info") == 0 ||
                                f.compare(x + 2, 4, "Xing") == 0 || f.compare(x + 2, 4, "Info") == 0))
    return StatedLength(iRead, f, first, start, end);
  return WalkedLength(iRead, first, start, end, iFrame);
}

}  // namespace skarvel::audio::detail

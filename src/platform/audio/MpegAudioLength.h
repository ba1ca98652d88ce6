#pragma once
// The exact length of an MPEG audio layer III file from its frame headers,
// without decoding it: as many samples as a decode of the whole file gives.
#include <cstdint>
#include <functional>
#include <string>

namespace skarvel::audio::detail {

// Bytes of the file from iOffset, iLength of them (fewer at its end).
using ByteRead = std::function<std::string(int64_t iOffset, int64_t iLength)>;

// One frame header of MPEG-1, MPEG-2 or MPEG-2.5 audio, layer III.
struct MpegFrameHeader {
  int Version = 0;    // the header's version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int RateIndex = 0;  // the header's sample rate bits
  int Rate = 0;       // samples a second
  int Bitrate = 0;    // kbit/s
  int Channels = 0;
  int Bytes = 0;      // the whole frame, header included
  int Samples = 0;    // samples a channel
  int SideInfo = 0;   // bytes of side information after the header
  bool Protected = false;  // a CRC follows the header
};

// False for anything but a layer III header with a bit rate and a sample rate
// (a free-format frame states no size to step by).
bool ParseMpegFrameHeader(const unsigned char* iBytes, MpegFrameHeader& oHeader);

// The samples a channel that decoding the whole file gives, the encoder delay
// and padding its LAME tag states left out, read from the headers alone:
//  - a file that begins with an Info or Xing frame: the frame count it
//    states, when it is self-consistent: its LAME tag's CRC holds, the byte
//    count it states is the size of the stream, that size fits the frame
//    count, and a frame ends exactly at the stream's end;
//  - a file without one: by stepping from frame header to frame header,
//    when each frame follows the one before in the same format and the last
//    one ends exactly at the stream's end.
// The stream lies between an ID3v2 tag at the start and ID3v1, APEv2 and
// Lyrics3 tags at the end. -1 when the headers cannot be trusted (a file cut
// or joined after it was written, junk between frames, a VBRI header, a
// free-format stream): only a decode tells the length then. iFrame, when
// given, is called with the offset of each frame a walk steps over.
int64_t MpegAudioLength(const ByteRead& iRead, int64_t iSize,
                        const std::function<void(int64_t iOffset)>& iFrame = nullptr);

// Steps over up to iFrames frames from the frame header at iAt while they
// follow on without a gap in one format (ioFormat's, or the first frame's
// when ioFormat has no rate yet, which it then holds) and end by iEnd,
// calling iFrame with each frame's offset. Returns the offset after the last
// frame stepped over; fewer frames than asked are stepped over where the
// frames end (tags, junk, a cut).
int64_t StepMpegFrames(const ByteRead& iRead, int64_t iAt, int64_t iEnd, int64_t iFrames, MpegFrameHeader& ioFormat,
                       const std::function<void(int64_t iOffset)>& iFrame);

// The CRC-16 a LAME tag closes with (polynomial 0x8005, reflected, from 0).
uint16_t LameTagCRC(const unsigned char* iBytes, size_t iCount);

}  // namespace skarvel::audio::detail

#pragma once
// MP3 inside the program through libmp3lame: blocks of interleaved 32-bit
// float samples in, MP3 bytes out. One encoder per bitrate; each is used by
// one thread only.
#include <cstdint>
#include <string>

namespace skarvel {

// Handed to the library unchanged: its MPEG modes in this order.
enum TLameStereoMode { smStereo, smJointStereo, smDualChannel, smMono };

class TLameEncoder {
public:
  // Raises "%s: LAME Error %d" (the library call and its result) for a
  // setting the library refuses.
  TLameEncoder(int iSampleRate, int iBitRate, int iOutSampleRate, int iChannels, TLameStereoMode iMode, int iQuality,
               bool iDisableReservoir);
  ~TLameEncoder();
  TLameEncoder(const TLameEncoder&) = delete;
  TLameEncoder& operator=(const TLameEncoder&) = delete;

  // Bytes written into iMP3Buffer (0 or more), or the library's negative error code.
  int EncodeBuffer(const float* iPCM, int iPCMBytes, uint8_t* iMP3Buffer, int iMP3BufferSize);
  // Encodes what the library still holds (the last, partial frame padded
  // with silence); the encoder takes no more samples afterwards. Bytes
  // written, or the library's negative error code.
  int Flush(uint8_t* iMP3Buffer, int iMP3BufferSize);
  // The worst case of the library for iPCMBytes of input.
  int MaxOutputBytes(int iPCMBytes) const;

private:
  void* fFlags = nullptr;
  int fChannels = 2;
};

}  // namespace skarvel

/*
 * Wraps one libmp3lame encoder: the constructor sets it up completely or throws, EncodeBuffer
 * turns sample blocks into MP3 bytes, and Flush fetches the rest at the end. Callers size their
 * output buffer with MaxOutputBytes.
 */
#include "modules/Encoder/LameEncoder.h"

#include <lame/lame.h>

#include "Classes/core/Exceptions.h"

namespace skarvel {

namespace {

// Closes the encoder before throwing: the constructor has not finished then, so the destructor
// will not run and could not free it.
void LameCheck(lame_global_flags* iFlags, const char* iCall, int iResult) {
  if (iResult == 0) return;
  lame_close(iFlags);
  throw EMessage(std::string(iCall) + ": LAME Error " + std::to_string(iResult));
}

}  // namespace

TLameEncoder::TLameEncoder(int iSampleRate, int iBitRate, int iOutSampleRate, int iChannels, TLameStereoMode iMode,
                           int iQuality, bool iDisableReservoir)
    : fChannels(iChannels) {
  lame_global_flags* flags = lame_init();
  if (!flags) throw EMessage("lame_init: LAME Error -1");
  LameCheck(flags, "lame_set_in_samplerate", lame_set_in_samplerate(flags, iSampleRate));
  LameCheck(flags, "lame_set_out_samplerate", lame_set_out_samplerate(flags, iOutSampleRate));
  LameCheck(flags, "lame_set_brate", lame_set_brate(flags, iBitRate));
  LameCheck(flags, "lame_set_num_channels", lame_set_num_channels(flags, iChannels));
  LameCheck(flags, "lame_set_mode", lame_set_mode(flags, static_cast<MPEG_mode>(iMode)));
  LameCheck(flags, "lame_set_quality", lame_set_quality(flags, iQuality));
  if (iDisableReservoir) LameCheck(flags, "lame_set_disable_reservoir", lame_set_disable_reservoir(flags, 1));
  // The library answers a refused combination with a negative result here.
  const int init = lame_init_params(flags);
  if (init < 0) LameCheck(flags, "lame_init_params", init);
  fFlags = flags;
}

TLameEncoder::~TLameEncoder() {
  if (fFlags) lame_close(static_cast<lame_global_flags*>(fFlags));
}

int TLameEncoder::EncodeBuffer(const float* iPCM, int iPCMBytes, uint8_t* iMP3Buffer, int iMP3BufferSize) {
  // Samples per channel, at 4 bytes per float: 9216 bytes of stereo are 9216 / 2 / 4 = 1152. Bytes
  // short of a whole sample are dropped.
  const int samples = iPCMBytes / fChannels / 4;
  auto* flags = static_cast<lame_global_flags*>(fFlags);
  if (fChannels == 1) {
    // The interleaved call wants two channels; one channel goes in as both.
    return lame_encode_buffer_ieee_float(flags, iPCM, iPCM, samples, iMP3Buffer, iMP3BufferSize);
  }
  return lame_encode_buffer_interleaved_ieee_float(flags, iPCM, samples, iMP3Buffer, iMP3BufferSize);
}

int TLameEncoder::Flush(uint8_t* iMP3Buffer, int iMP3BufferSize) {
  return lame_encode_flush(static_cast<lame_global_flags*>(fFlags), iMP3Buffer, iMP3BufferSize);
}

int TLameEncoder::MaxOutputBytes(int iPCMBytes) const {
  const int samples = iPCMBytes / fChannels / 4;
  // Multiplied before dividing, since 5 / 4 alone would be 1 in whole numbers. 1152 samples give
  // 1440 + 7200 = 8640 bytes.
  return samples * 5 / 4 + 7200;
}

}  // namespace skarvel

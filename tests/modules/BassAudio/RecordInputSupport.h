#pragma once
// A record input for recorder tests: a stereo float input at 48 kHz that
// gives a square wave of the level the test sets (0: silence), so a
// recording shows when its input changed. AddToneInput enters it into the
// instance's record devices under an ID that routing nodes can be given.
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/AudioDevices.h"
#include "modules/BassAudio/RecordDevice.h"
#include "platform/audio/AudioLibrary.h"
#include "platform/audio/FileSizeLimit.h"
#include "support/RecordInputDoubles.h"

namespace skarvel::test {

class TToneInput : public TTestRecordInput {
  SKARVEL_CLASS(TToneInput, TTestRecordInput)

public:
  explicit TToneInput(IInstanceData& iInstance) : TTestRecordInput(iInstance, 2) {
    Fill = [this](float* oSamples, size_t iFrames, int) {
      const float level = Level.load();
      for (size_t i = 0; i < iFrames; ++i, ++fFrame) {
        // 1 kHz square wave.
        const float v = (fFrame / 24) % 2 == 0 ? level : -level;
        oSamples[2 * i] = oSamples[2 * i + 1] = v;
      }
      return iFrames;
    };
  }

  std::atomic<float> Level{0.0f};

private:
  int64_t fFrame = 0;
};

// The input as record device entry iID of the instance's list.
inline std::shared_ptr<TBassRecordDevice> AddToneInput(IInstanceData& iInstance, const std::string& iID,
                                                       const std::shared_ptr<TToneInput>& iInput) {
  auto entry =
      CreateInstanceObject<TBassRecordDevice>(iInstance, iInput, 0, 2, 1, false, "TEST", iID, iID, "", 0);
  iInstance.GetRecordDevices()->Add(entry);
  return entry;
}

// The moments (seconds from the start) at which a 16-bit stereo WAV file's
// sound starts after silence or stops, read through ffmpeg, in 10 ms blocks.
struct TSoundChange {
  double At;
  bool Sound;
};
inline std::vector<TSoundChange> SoundChanges(const std::string& iFile) {
  std::vector<TSoundChange> changes;
  FILE* p = popen(("ffmpeg -v error -i '" + iFile + "' -ac 1 -ar 48000 -f f32le pipe:1 2>/dev/null").c_str(), "r");
  if (!p) return changes;
  std::vector<float> block(480);
  bool sound = false;
  int64_t index = 0;
  while (std::fread(block.data(), sizeof(float), block.size(), p) == block.size()) {
    float peak = 0;
    for (float v : block) peak = std::max(peak, std::fabs(v));
    const bool now = peak > 0.01f;
    if (now != sound) changes.push_back({static_cast<double>(index) * 0.01, now});
    sound = now;
    ++index;
  }
  pclose(p);
  return changes;
}

}  // namespace skarvel::test

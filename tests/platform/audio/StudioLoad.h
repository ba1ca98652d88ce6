#pragma once
// What a studio's output renders while it plays: eight players and a cart.
// A player is an MP3 at 44.1 kHz (resampled, decoded ahead on its reader
// thread) with a volume, a fade envelope and a level meter, in a mixer of its
// own; the cart a 48 kHz WAV likewise; their mixers sum into a master mixer
// that the output renders. Restart moves a player back to its start from the
// calling thread, as a cue or a restart does, so that its reader decodes anew.
// The files open with iFileFlags added (ASYNCFILE: decoded ahead on reader
// threads; without it the rendering thread decodes them).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/audio/AudioLibrary.h"

namespace skarvel::audio::test {

class StudioLoad {
public:
  static constexpr int kPlayers = 8;
  static constexpr DWORD kRate = 48000;

  // Makes the files (sox, lame) of iSeconds in iDir; false when a tool failed.
  static bool MakeFiles(const std::filesystem::path& iDir, int iSeconds = 60) {
    const std::string length = std::to_string(iSeconds);
    std::string cmd = "cd '" + iDir.string() + "'";
    for (int i = 0; i < kPlayers; ++i)
      cmd += " && sox -n -r 44100 -c 2 -b 16 t.wav synth " + length + " sine " + std::to_string(200 + 50 * i) +
             " vol 0.05 && lame --quiet -b 192 t.wav " + PlayerFile(i);
    cmd += " && sox -n -r 48000 -c 2 -b 16 cart.wav synth " + length + " sine 1000 vol 0.05 && rm t.wav";
    return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
  }

  // Opens the players and the cart from iDir into a new master mixer.
  StudioLoad(const std::filesystem::path& iDir, DWORD iFileFlags)
      : fMaster(MixerStreamCreate(kRate, 2, SAMPLE_FLOAT | STREAM_DECODE | MIXER_NONSTOP)),
        fFileFlags(iFileFlags),
        fPlayers(kPlayers + 1) {
    fOk = fMaster != 0 && ChannelSetDSP(fMaster, &Meter::Proc, &fMasterLevel, 0) != 0;
    for (int i = 0; i <= kPlayers && fOk; ++i)
      fOk = Open(fPlayers[static_cast<size_t>(i)], (iDir / (i < kPlayers ? PlayerFile(i) : "cart.wav")).string());
  }
  ~StudioLoad() {
    for (Player& p : fPlayers) {
      if (p.Mixer) StreamFree(p.Mixer);
      if (p.File) StreamFree(p.File);
    }
    if (fMaster) StreamFree(fMaster);
  }
  StudioLoad(const StudioLoad&) = delete;
  StudioLoad& operator=(const StudioLoad&) = delete;

  bool Ok() const { return fOk; }
  HSTREAM Master() const { return fMaster; }
  // Moves player iIndex (modulo the players and the cart) to its start.
  bool Restart(int iIndex) {
    return ChannelSetPosition(fPlayers[static_cast<size_t>(iIndex) % fPlayers.size()].File, 0, POS_BYTE);
  }
  // What the master's meter read last: the output sounds.
  float MasterPeak() const { return fMasterLevel.Peak.load(std::memory_order_relaxed); }

private:
  static std::string PlayerFile(int i) { return "p" + std::to_string(i) + ".mp3"; }

  // What a level meter does: the peak of each block.
  struct Meter {
    std::atomic<float> Peak{0};
    static void Proc(HDSP, DWORD, void* iBuffer, DWORD iLength, void* iUser) {
      const auto* f = static_cast<const float*>(iBuffer);
      float peak = 0;
      for (DWORD i = 0; i < iLength / 4; ++i) peak = std::max(peak, std::fabs(f[i]));
      static_cast<Meter*>(iUser)->Peak.store(peak, std::memory_order_relaxed);
    }
  };
  struct Player {
    HSTREAM File = 0;
    HSTREAM Mixer = 0;
    Meter Level;
  };

  bool Open(Player& oPlayer, const std::string& iFile) {
    oPlayer.File = StreamCreateFile(iFile, 0, 0, STREAM_DECODE | SAMPLE_FLOAT | fFileFlags);
    oPlayer.Mixer = MixerStreamCreate(kRate, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
    if (!oPlayer.File || !oPlayer.Mixer) return false;
    FXVolumeParam gain;
    gain.fTarget = 0.8f;
    static const EnvNode kFade[] = {{0.0, 0.0f}, {2.0, 1.0f}, {55.0, 1.0f}, {60.0, 0.0f}};
    FXVolumeEnvParam env;
    env.lNodeCount = 4;
    env.pNodes = kFade;
    return FXSetParameters(ChannelSetFX(oPlayer.File, FX_VOLUME, 0), &gain) &&
           FXSetParameters(ChannelSetFX(oPlayer.File, FX_VOLUME_ENV, 0), &env) &&
           ChannelSetDSP(oPlayer.File, &Meter::Proc, &oPlayer.Level, 0) != 0 &&
           MixerStreamAddChannel(oPlayer.Mixer, oPlayer.File, 0) && MixerStreamAddChannel(fMaster, oPlayer.Mixer, 0);
  }

  HSTREAM fMaster;
  DWORD fFileFlags;
  Meter fMasterLevel;
  std::vector<Player> fPlayers;
  bool fOk = false;
};

}  // namespace skarvel::audio::test

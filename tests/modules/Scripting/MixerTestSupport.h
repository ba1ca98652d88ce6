#pragma once
// A sound server of the test's own whose default sink is the null sink, and
// an ALSA configuration whose default control device is the server's mixer
// ("Master" for the sink, "Capture" for its source): the one mixer device
// that scripts see where the computer has no sound card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/audio/PulseTestSupport.h"

namespace skarvel::test {

class TMixerTestDevice {
public:
  // Fails the test when the server or the ALSA plug-in is missing; false
  // (and nothing started) under ThreadSanitizer, which cannot see how the
  // sound server's client library synchronises its threads.
  bool Start() {
    if (audio::test::SoundServersHiddenFromThreadSanitizer()) return false;
    Begin();
    return !::testing::Test::HasFatalFailure();
  }
  ~TMixerTestDevice() {
    unsetenv("ALSA_CONFIG_PATH");
    fServer.reset();
    std::error_code ec;
    if (!fDir.empty()) std::filesystem::remove_all(fDir, ec);
  }
  audio::test::PulseTestServer& Server() { return *fServer; }

private:
  void Begin() {
    ASSERT_TRUE(audio::test::HavePulseaudio()) << "pulseaudio is missing (Debian package pulseaudio)";
    ASSERT_EQ(std::system("ls /usr/lib/*/alsa-lib/libasound_module_ctl_pulse.so >/dev/null 2>&1"), 0)
        << "ALSA's pulse control plug-in is missing (Debian package libasound2-plugins)";
    fServer = std::make_unique<audio::test::PulseTestServer>();
    ASSERT_TRUE(fServer->Start()) << "pulseaudio did not come up";
    fDir = std::filesystem::temp_directory_path() / ("skarvel-mixer-" + std::to_string(getpid()));
    std::filesystem::create_directories(fDir);
    std::ofstream(fDir / "asound.conf") << "</usr/share/alsa/alsa.conf>\nctl.!default {\n  type pulse\n}\n";
    setenv("ALSA_CONFIG_PATH", (fDir / "asound.conf").c_str(), 1);
  }

  std::unique_ptr<audio::test::PulseTestServer> fServer;
  std::filesystem::path fDir;
};

}  // namespace skarvel::test

// What libraries write to the terminal by themselves reaches the thread that
// collects it, and nothing else: not the terminal, not another thread.
#include <gtest/gtest.h>
#include <alsa/asoundlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "Instance/StandardErrorCapture.h"
#include "Instance/core/LibraryMessages.h"

namespace skarvel {
namespace {

using test::TStandardErrorToFile;

// A device name ALSA's configuration does not know: the library complains
// wherever it runs, with or without sound cards.
void OpenUnknownPCM() {
  snd_pcm_t* pcm = nullptr;
  EXPECT_LT(snd_pcm_open(&pcm, "skarvel_no_such_pcm", SND_PCM_STREAM_PLAYBACK, 0), 0);
}

TEST(LibraryMessages, AlsaComplaintsReachOnlyTheCollectingThread) {
  RouteAlsaLibraryMessages();
  TStandardErrorToFile terminal;
  std::vector<std::string> outer, inner;
  {
    TLibraryMessageCapture capture;
    {
      TLibraryMessageCapture nested;
      OpenUnknownPCM();
      inner = nested.Take();
    }
    // Another thread that collects nothing: its complaint is dropped, not ours.
    std::thread([] { OpenUnknownPCM(); }).join();
    OpenUnknownPCM();
    TLibraryMessageCapture::Add("RtMidi: a warning");
    outer = capture.Take();
    EXPECT_TRUE(capture.Take().empty());
  }
  // Nobody collects now.
  OpenUnknownPCM();
  TLibraryMessageCapture::Add("dropped");
  EXPECT_FALSE(TLibraryMessageCapture::Active());

  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].rfind("ALSA lib ", 0), 0u) << inner[0];
  EXPECT_NE(inner[0].find("Unknown PCM skarvel_no_such_pcm"), std::string::npos) << inner[0];
  ASSERT_EQ(outer.size(), 2u);
  EXPECT_NE(outer[0].find("Unknown PCM skarvel_no_such_pcm"), std::string::npos) << outer[0];
  EXPECT_EQ(outer[1], "RtMidi: a warning");
  EXPECT_EQ(terminal.Text(), "");
}

}  // namespace
}  // namespace skarvel

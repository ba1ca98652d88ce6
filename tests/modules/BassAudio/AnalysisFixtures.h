#pragma once
// What the analysis tests stand on: file items of a whole engine instance,
// fixture files made with sox and lame, and an independent decode with
// ffmpeg to interleaved floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/BassAudio/EngineTestSupport.h"
#include "platform/audio/AudioTestSupport.h"

namespace skarvel::test {

// A fixture file made once per test program by a shell command that writes iName.
inline std::string MadeFixture(const std::string& iName, const std::string& iCommand) {
  const auto path = audio::test::FixtureDir() / iName;
  if (!std::filesystem::exists(path) && !audio::test::RunInFixtureDir(iCommand))
    throw std::runtime_error("could not make " + iName);
  return path.string();
}

// Seconds of a file as the audio library decodes it.
inline double DecodedSeconds(const std::string& iFile) {
  audio::HSTREAM h = audio::StreamCreateFile(iFile, 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
  if (!h) return 0;
  const double seconds = audio::ChannelBytes2Seconds(h, audio::ChannelGetLength(h, audio::POS_BYTE));
  audio::StreamFree(h);
  return seconds;
}

// A file item of the instance's own class for the file, its duration known.
inline IFilePlaylistItemPtr NewFileItem(IInstanceData& iInstance, const std::string& iFile, double iDuration = -1) {
  auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
      iInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
  if (!item) throw std::runtime_error("no file item class");
  item->SetFilename(iFile);
  item->SetDuration(iDuration >= 0 ? iDuration : DecodedSeconds(iFile));
  return item;
}

// The file decoded by ffmpeg itself to interleaved 32-bit floats.
inline std::vector<float> FfmpegFloats(const std::string& iFile) {
  const std::string raw = iFile + ".f32";
  const std::string cmd = "ffmpeg -v error -y -i '" + iFile + "' -f f32le -acodec pcm_f32le '" + raw + "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg could not decode " + iFile);
  std::vector<float> samples(std::filesystem::file_size(raw) / sizeof(float));
  FILE* f = std::fopen(raw.c_str(), "rb");
  const size_t read = std::fread(samples.data(), sizeof(float), samples.size(), f);
  std::fclose(f);
  std::filesystem::remove(raw);
  samples.resize(read);
  return samples;
}

}  // namespace skarvel::test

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

// Writes interleaved float samples as a WAVE file (format 3, IEEE float).
inline void WriteFloatWav(const std::string& iFile, int iRate, int iChannels, const std::vector<float>& iSamples) {
  auto le = [](std::string& oOut, uint32_t iValue, int iBytes) {
    for (int b = 0; b < iBytes; ++b) oOut.push_back(static_cast<char>((iValue >> (8 * b)) & 0xFF));
  };
  const auto data = static_cast<uint32_t>(iSamples.size() * 4);
  std::string head = "RIFF";
  le(head, 36 + data, 4);
  head += "WAVEfmt ";
  le(head, 16, 4);
  le(head, 3, 2);
  le(head, static_cast<uint32_t>(iChannels), 2);
  le(head, static_cast<uint32_t>(iRate), 4);
  le(head, static_cast<uint32_t>(iRate * iChannels * 4), 4);
  le(head, static_cast<uint32_t>(iChannels * 4), 2);
  le(head, 32, 2);
  head += "data";
  le(head, data, 4);
  FILE* f = std::fopen(iFile.c_str(), "wb");
  std::fwrite(head.data(), 1, head.size(), f);
  std::fwrite(iSamples.data(), 4, iSamples.size(), f);
  std::fclose(f);
}

// Silence, then a signal whose every sample has the level of a shape (the
// sign alternating), then silence, so that every level is crossed at a
// known frame: iLevel(k) for k = 0 .. iFrames - 1. Lossless formats only: a
// lossy encoder would reshape the edges.
template <typename Level>
std::string LevelFixture(int iRate, const std::string& iName, int iChannels, int64_t iLead, int64_t iFrames, int64_t iTail,
                         Level&& iLevel) {
  const std::string file = (audio::test::FixtureDir() / iName).string();
  if (std::filesystem::exists(file)) return file;
  std::vector<float> samples(static_cast<size_t>((iLead + iFrames + iTail) * iChannels), 0.0f);
  for (int64_t k = 0; k < iFrames; ++k)
    for (int c = 0; c < iChannels; ++c)
      samples[static_cast<size_t>((iLead + k) * iChannels + c)] = (k % 2 ? -1.0f : 1.0f) * iLevel(k);
  WriteFloatWav(file, iRate, iChannels, samples);
  return file;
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

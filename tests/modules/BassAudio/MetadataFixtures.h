#pragma once
// What the metadata tests stand on: a short tone encoded into each container
// the engine reads tags of, fresh copies per test (tags get written), the
// audio stream's checksum by ffmpeg, and handlers of a whole engine instance.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Playlist/FactoryImportSettings.h"
#include "modules/BassAudio/AnalysisFixtures.h"
#include "modules/BassAudio/MetadataHandler.h"
#include "modules/BassAudio/MetadataTarget.h"

namespace skarvel::test {

// Two seconds of a 440 Hz tone, stereo 44.1 kHz, as a file of the extension.
inline std::string ToneFixture(const std::string& iExtension) {
  MadeFixture("tone.wav", "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=2 -ac 2 -ar 44100 tone.wav");
  const std::string name = "tone." + iExtension;
  if (iExtension == "wav") return (audio::test::FixtureDir() / name).string();
  const std::string commands[][2] = {
      {"mp3", "lame --quiet -b 128 tone.wav tone.mp3"},
      {"flac", "flac --silent -o tone.flac tone.wav"},
      {"ogg", "oggenc --quiet -o tone.ogg tone.wav"},
      {"m4a", "ffmpeg -v error -i tone.wav -c:a aac -b:a 96k tone.m4a"},
      {"wv", "ffmpeg -v error -i tone.wav -c:a wavpack tone.wv"},
      {"wma", "ffmpeg -v error -i tone.wav -c:a wmav2 -b:a 96k tone.wma"},
      {"aiff", "ffmpeg -v error -i tone.wav -c:a pcm_s16be tone.aiff"}};
  for (const auto& [extension, command] : commands)
    if (extension == iExtension) return MadeFixture(name, command);
  throw std::runtime_error("no fixture for " + iExtension);
}

// A copy of the file under a new name in the fixture folder, for one test.
inline std::string FreshCopy(const std::string& iFile, const std::string& iName) {
  const auto target = audio::test::FixtureDir() / iName;
  std::filesystem::copy_file(iFile, target, std::filesystem::copy_options::overwrite_existing);
  return target.string();
}

// The checksum of the file's audio stream as stored, tags left aside.
inline std::string AudioStreamMD5(const std::string& iFile) {
  const std::string command = "ffmpeg -v error -i '" + iFile + "' -map 0:a -c copy -f md5 - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

inline std::string ReadFileBytes(const std::string& iFile) { return audio::test::ReadWholeFile(iFile); }

// While it lives, no file of the process grows beyond iBytes: a write past
// that fails (EFBIG), as on a disk that fills up half-way.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t iBytes) {
    getrlimit(RLIMIT_FSIZE, &fOld);
    fOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limited{iBytes, fOld.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~TFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &fOld);
    std::signal(SIGXFSZ, fOldHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  rlimit fOld{};
  void (*fOldHandler)(int) = nullptr;
};

inline int FilesIn(const std::filesystem::path& iFolder) {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(iFolder)) ++count;
  return count;
}

class MetadataFixture : public EngineFixture {
protected:
  void SetOptions(TFileImportOptions iOptions) {
    Instance().RequireService<IFactoryImportSettings>()->SetFileImportOptions(iOptions);
  }
  void AddOptions(TFileImportOptions iOptions) {
    auto settings = Instance().RequireService<IFactoryImportSettings>();
    TFileImportOptions options = settings->GetFileImportOptions();
    for (int i = 0; i <= fioAllowFileCommandActions; ++i)
      if (iOptions.Contains(static_cast<TFileImportOption>(i))) options.Include(static_cast<TFileImportOption>(i));
    settings->SetFileImportOptions(options);
  }
  // A file item of the instance for the file, nothing read yet.
  IFilePlaylistItemPtr Item(const std::string& iFile) { return NewFileItem(Instance(), iFile, 0); }
  std::shared_ptr<TBassMetadataHandler> Handler(const IFilePlaylistItemPtr& iItem) {
    auto handler = std::dynamic_pointer_cast<TBassMetadataHandler>(
        AudioSourceFactory(Instance()).CreateMetadataHandler(iItem));
    if (!handler) throw std::runtime_error("the engine's metadata handler is not registered");
    return handler;
  }
  std::string Attribute(const IFilePlaylistItemPtr& iItem, const std::string& iName) {
    return iItem->GetAttributes()->GetValue(iName);
  }
};

}  // namespace skarvel::test

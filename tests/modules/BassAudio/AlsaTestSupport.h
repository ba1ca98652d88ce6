#pragma once
// An ALSA configuration of the test's own: the system's, plus the PCM
// "skarvel_file", a file over the null PCM that keeps every channel it was
// given, as raw samples in the format it was opened with, in iFile.
// ALSA_CONFIG_PATH names it for the rest of the process.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace skarvel::test {

inline bool HaveAlsaConfiguration() { return std::filesystem::exists("/usr/share/alsa/alsa.conf"); }

// With iInFile, what the PCM records is read from that file (raw samples in
// the format it was opened with), then silence.
inline std::filesystem::path UseAlsaFilePcm(const std::filesystem::path& iDir, const std::filesystem::path& iFile,
                                            const std::filesystem::path& iInFile = {}) {
  std::filesystem::create_directories(iDir);
  const std::filesystem::path conf = iDir / "asound.conf";
  std::ofstream(conf) << "</usr/share/alsa/alsa.conf>\npcm.skarvel_file {\n  type file\n  slave.pcm \"null\"\n  file \""
                      << iFile.string() << "\"\n"
                      << (iInFile.empty() ? std::string() : "  infile \"" + iInFile.string() + "\"\n")
                      << "  format \"raw\"\n}\n";
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  return conf;
}

}  // namespace skarvel::test

#pragma once
// The audio module's transcoder on a test instance that runs no audio
// module (the database's and the servers' tests): the library started and
// the service registered, as the module does; tone files made with sox.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/TemporaryFiles.h"
#include "modules/BassAudio/FileEncoderService.h"
#include "platform/audio/AudioLibrary.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel::test {

inline void RegisterTestTranscoder(IInstanceData& iInstance) {
  audio::Init(0, 48000, 0);  // a library started before stays as it is
  RegisterFileTranscoder(iInstance, CreateInstanceObject<TBassFileEncoderSettings>(iInstance));
}

// The transcoder, with the instance's temporary files in a folder of the
// test's own below its root: the folder, ending in "/", to see what is left there.
template <class TInstance>
std::string UseTestTranscoderAndTempFolder(TInstance& iInstance) {
  RegisterTestTranscoder(iInstance);
  const std::string folder = iInstance.GetRootFolder() + "temp/";
  std::filesystem::create_directories(folder);
  iInstance.template Provide<ITemporaryFiles>(std::make_shared<TTemporaryFiles>(folder));
  return folder;
}

// iSeconds of a 440 Hz sine at 48 kHz, 16 bit, in the format sox takes
// from the name's extension.
inline std::string MakeToneFile(const std::string& iPath, double iSeconds, int iChannels = 2) {
  std::filesystem::create_directories(std::filesystem::path(iPath).parent_path());
  const std::string command = "sox -n -r 48000 -c " + std::to_string(iChannels) + " -b 16 " +
                              audio::test::ProbeQuote(iPath) + " synth " + std::to_string(iSeconds) +
                              " sine 440 gain -6";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("sox could not make " + iPath);
  return iPath;
}

inline std::string ReadFileBytes(const std::string& iPath) {
  std::ifstream in(iPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace skarvel::test

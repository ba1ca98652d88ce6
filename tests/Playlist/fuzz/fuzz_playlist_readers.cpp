// libFuzzer target for the M3U and CSV readers (and the ZaraStudio reader
// beside them): any bytes as a list file must load as items and error items,
// never crash or hang. The first byte chooses the reader; the rest is the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Playlist/FormatDoubles.h"
#include "Playlist/LineImporters.h"
#include "Playlist/M3UFormat.h"

using namespace skarvel;

namespace {

struct TFuzzWorld {
  std::filesystem::path Dir = std::filesystem::temp_directory_path() /
                              ("skarvel-fuzz-playlist-" + std::to_string(::getpid()));
  std::shared_ptr<TVirtualClock> Clock = std::make_shared<TVirtualClock>(46000);
  TClockScope Scope{Clock};
  test::TFormatsTestInstance Instance;
  TFuzzWorld() {
    std::filesystem::create_directories(Dir);
    // An include target beside the fuzzed list, and one that includes the list.
    std::ofstream(Dir / "other.m3u") << "x.mp3\n#Skarvel INCLUDE list.m3u\n";
  }
  ~TFuzzWorld() {
    std::error_code error;
    std::filesystem::remove_all(Dir, error);
  }
};

template <class T>
void Load(TFuzzWorld& iWorld, const std::string& iFilename, int iHour) {
  auto importer = CreateInstanceObject<T>(iWorld.Instance);
  IPlaylistPtr result;
  if (iHour < 0) {
    result = importer->LoadPlaylist(iFilename, nullptr);
  } else {
    importer->SetHourSplitMode(smAutomatic);
    result = importer->LoadPlaylistHour(iFilename, iHour, nullptr);
  }
  // Every item must still be readable.
  result->Traverse([](const IPlaylistItemPtr& iItem) { (void)iItem->GetTitle(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* iData, size_t iSize) {
  static TFuzzWorld world;
  // The double records every file it is asked for; one run's record is enough.
  world.Instance.Formats().FileCalls.clear();
  if (iSize == 0) return 0;
  const uint8_t selector = iData[0];
  const std::string text(reinterpret_cast<const char*>(iData) + 1, iSize - 1);
  const char* names[] = {"list.m3u", "list.m3u", "list.m3u", "list.csv", "list.csv", "list.lst"};
  const int kind = selector % 6;
  const std::string filename = (world.Dir / names[kind]).string();
  std::ofstream(filename, std::ios::binary | std::ios::trunc) << text;
  try {
    switch (kind) {
      case 0: Load<TM3UPlaylistImporter>(world, filename, -1); break;
      case 1: Load<TM3U8PlaylistImporter>(world, filename, -1); break;
      case 2: Load<TUrlEncodedM3UPlaylistImporter>(world, filename, -1); break;
      case 3: Load<TCSVPlaylistImporter>(world, filename, -1); break;
      case 4: Load<TCSVPlaylistImporter>(world, filename, (selector / 6) % 24); break;
      default: Load<TZaraPlaylistImporter>(world, filename, -1); break;
    }
  } catch (const std::exception& e) {
    // Only a file that cannot be read as a whole may fail, and only with this message.
    if (kind <= 2 && std::string(e.what()).rfind("Error loading ", 0) != 0) __builtin_trap();
    if (kind > 2) __builtin_trap();
  }
  return 0;
}

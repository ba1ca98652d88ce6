// Repairing a storage after a reorganisation: 10,000 files that were moved
// and renamed are paired by name with the items of a 100,000-item library
// whose file went missing, at the accepted distances the user's slider
// offers (0, 3 and its largest, 10). The names are those of a music
// library (artists, titles, track numbers, versions, featured artists) and
// the renames what people and taggers do to them: other folders, letter
// case, track numbers added or dropped, "The" dropped, copies numbered,
// versions added, typing errors; one file in ten is a new song that matches
// nothing, which makes the search look at every name of a similar length.
// Each runs once; "_s" counters give seconds passed, "_cpu_s" the seconds
// the benchmark's thread computed (less swayed by a busy machine).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "DB/FuzzyFilenames.h"

namespace {

using namespace skarvel;

// SKARVEL_BENCH_ITEMS gives a smaller library, for profiling.
const size_t cLibrary =
    std::getenv("SKARVEL_BENCH_ITEMS") ? std::strtoul(std::getenv("SKARVEL_BENCH_ITEMS"), nullptr, 10) : 100000;
const size_t cMoved = cLibrary / 10;

const char* const cFirst[] = {"Anna",  "Ben",    "Carla", "David", "Elena", "Frank",  "Grace", "Henry", "Iris",
                              "Jack",  "Karen",  "Liam",  "Maria", "Noah",  "Olivia", "Paul",  "Quinn", "Rosa",
                              "Sam",   "Tina",   "Uwe",   "Vera",  "Will",  "Xenia",  "Yann",  "Zoe",   "Björn",
                              "Chloé", "Dmitri", "Eva",   "Felix", "Greta", "Hugo",   "Ines",  "Jonas", "Kim"};
const char* const cLast[] = {"Miller", "Schmidt", "Novak", "García",  "Rossi",  "Dubois", "Jensen", "Kowalski",
                             "Brown",  "Wilson",  "Young", "Evans",   "Walker", "Hughes", "Berg",   "Lindqvist",
                             "Costa",  "Moreau",  "Weber", "Fischer", "Taylor", "Martin", "Clarke", "Silva",
                             "Murphy", "O'Brien", "Kane",  "Lopez",   "Stone",  "Fox",    "Hart",   "Reed"};
const char* const cWords[] = {
    "Love",     "Night",  "Summer",  "Heart",    "Fire",    "Dream",     "Rain",    "Light",    "Dance",    "Blue",
    "Midnight", "Road",   "City",    "River",    "Golden",  "Wild",      "Broken",  "Forever",  "Sky",      "Ocean",
    "Shadow",   "Angel",  "Thunder", "Paradise", "Crazy",   "Sweet",     "Lonely",  "Electric", "Silver",   "Home",
    "Morning",  "Stars",  "Moon",    "Sun",      "Tonight", "Yesterday", "Running", "Falling",  "Burning",  "Highway",
    "Memories", "Secret", "Echo",    "Storm",    "Winter",  "Spring",    "Autumn",  "Velvet",   "Neon",     "Diamond",
    "Kiss",     "Tears",  "Hold",    "Me",       "You",     "Us",        "Again",   "Alone",    "Together", "Free",
    "Young",    "Gold",   "Stay",    "Wait",     "Believe", "Magic",     "Island",  "Garden",   "Street",   "Fever"};
const char* const cBandAdjectives[] = {"Black",  "Silent", "Velvet", "Arctic", "Crimson", "Electric", "Lost",  "Neon",
                                       "Broken", "Golden", "Little", "Wild",   "Hollow",  "Savage",   "Paper", "Glass"};
const char* const cBandNouns[] = {"Keys",   "Lions",  "Monkeys", "Pilots", "Hearts", "Wolves", "Echoes", "Machines",
                                  "Sirens", "Giants", "Kids",    "Rebels", "Saints", "Ghosts", "Birds",  "Waves"};
const char* const cVersions[] = {"Radio Edit", "Extended Mix", "Live",           "Acoustic",
                                 "Remastered", "Club Mix",     "Single Version", "Instrumental"};
const char* const cExtensions[] = {".mp3", ".mp3", ".mp3", ".flac", ".m4a", ".wav"};

template <typename T, size_t N>
const char* Pick(std::mt19937& ioRandom, T (&iList)[N]) {
  return iList[std::uniform_int_distribution<size_t>(0, N - 1)(ioRandom)];
}

bool Chance(std::mt19937& ioRandom, int iPercent) {
  return std::uniform_int_distribution<int>(0, 99)(ioRandom) < iPercent;
}

std::string Artist(std::mt19937& ioRandom) {
  if (Chance(ioRandom, 40))
    return std::string(Chance(ioRandom, 50) ? "The " : "") + Pick(ioRandom, cBandAdjectives) + " " +
           Pick(ioRandom, cBandNouns);
  return std::string(Pick(ioRandom, cFirst)) + " " + Pick(ioRandom, cLast);
}

std::string Title(std::mt19937& ioRandom) {
  std::string title = Pick(ioRandom, cWords);
  const int words = std::uniform_int_distribution<int>(0, 3)(ioRandom);
  for (int i = 0; i < words; ++i) title += std::string(" ") + Pick(ioRandom, cWords);
  if (Chance(ioRandom, 15)) title += std::string(" (") + Pick(ioRandom, cVersions) + ")";
  return title;
}

// A library file: "Artist/Album/NN Artist - Title.ext" and its kin.
std::string LibraryName(std::mt19937& ioRandom, size_t iIndex) {
  const std::string artist = Artist(ioRandom);
  std::string name = artist;
  if (Chance(ioRandom, 10)) name += " feat. " + Artist(ioRandom);
  name += " - " + Title(ioRandom);
  if (Chance(ioRandom, 30)) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d ", std::uniform_int_distribution<int>(1, 18)(ioRandom));
    name = number + name;
  }
  const std::string folder = artist + "/" + std::string(Pick(ioRandom, cWords)) + " " + std::to_string(iIndex % 97);
  return folder + "/" + name + Pick(ioRandom, cExtensions);
}

// What a reorganisation made of a library file.
std::string Renamed(std::mt19937& ioRandom, const std::string& iName) {
  const size_t slash = iName.rfind('/');
  std::string file = iName.substr(slash + 1);
  const std::string folder = std::string("Sorted/") + Pick(ioRandom, cWords) + "/";
  switch (std::uniform_int_distribution<int>(0, 7)(ioRandom)) {
    case 0:  // moved only
      break;
    case 1:  // letter case
      for (char& c : file)
        if (c >= 'a' && c <= 'z' && Chance(ioRandom, 50)) c = static_cast<char>(c - 'a' + 'A');
      break;
    case 2:  // a track number added, or dropped
      if (file.size() > 3 && file[0] >= '0' && file[0] <= '9' && file[2] == ' ')
        file.erase(0, 3);
      else
        file = "0" + std::to_string(std::uniform_int_distribution<int>(1, 9)(ioRandom)) + " " + file;
      break;
    case 3:  // "The " dropped, or a copy's number added
      if (const size_t the = file.find("The "); the != std::string::npos)
        file.erase(the, 4);
      else
        file.insert(file.rfind('.'), " (1)");
      break;
    case 4:  // a version added
      file.insert(file.rfind('.'), " (Live)");
      break;
    case 5: {  // two typing errors
      for (int i = 0; i < 2; ++i) {
        const size_t at = std::uniform_int_distribution<size_t>(0, file.rfind('.') - 1)(ioRandom);
        if (file[at] >= 'a' && file[at] <= 'z') file[at] = static_cast<char>('a' + (file[at] - 'a' + 1) % 26);
      }
      break;
    }
    case 6:  // converted to another format
      file = file.substr(0, file.rfind('.')) + ".ogg";
      break;
    default:  // a blank become an underscore
      if (const size_t blank = file.find(' '); blank != std::string::npos) file[blank] = '_';
  }
  return folder + file;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct TNames {
  std::vector<std::string> Moved;    // new files
  std::vector<std::string> Library;  // items whose file is missing
};

const TNames& Names() {
  static const TNames names = [] {
    TNames n;
    std::mt19937 random(2026);
    n.Library.reserve(cLibrary);
    for (size_t i = 0; i < cLibrary; ++i) n.Library.push_back(LibraryName(random, i));
    std::vector<size_t> order(cLibrary);
    for (size_t i = 0; i < cLibrary; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < cMoved; ++i)
      n.Moved.push_back(i % 10 == 9 ? LibraryName(random, i) : Renamed(random, n.Library[order[i]]));
    return n;
  }();
  return names;
}

void BM_FuzzyMatchMovedFiles(benchmark::State& state) {
  const TNames& names = Names();
  const auto distance = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadSeconds();
    TFuzzyFilenameMatcher matcher(names.Moved, names.Library);
    const TFilenameMatching matching = matcher.Match(distance);
    state.counters["match_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["match_cpu_s"] = ThreadSeconds() - cpuStart;
    state.counters["pairs"] = static_cast<double>(matching.Pairs.size());
    state.counters["unmatched_new"] = static_cast<double>(matching.UnmatchedLeft.size());
    if (matching.Pairs.size() + matching.UnmatchedLeft.size() != names.Moved.size())
      state.SkipWithError("a new name was lost");
  }
}
BENCHMARK(BM_FuzzyMatchMovedFiles)->Arg(0)->Arg(3)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// A generated day checked by rules written down here on their own: artist,
// title and track separation, the rotation of the power folder, jingles
// before every second song of a run, the hour filled up to its end and the
// news on its time. Nothing here calls the generator's helpers.
//
// The ordinary run uses 3,000 songs; SKARVEL_GENERATOR_LIBRARY_SIZE asks for
// another size (100000 for the long form).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>

#include "DB/DBPlaylistGenerator.h"
#include "DBGeneratorTestSupport.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {
namespace {

// The database's default scheduler settings, which every folder but the power
// folder uses. A separation of s hours costs (separation - s) x penalty when
// s is at most the separation: s equal to it is free, so s >= separation holds
// wherever a free candidate exists, which a library of this size always has.
constexpr int DayArtistSeparation = 2, DayTitleSeparation = 3, DayTrackSeparation = 3;

std::string DayUpper(std::string iText) {
  for (char& c : iText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return iText;
}

// Artist names: the upper-cased text cut at the separators " & ", " FEAT. ",
// " AND ", ", ", " X " and ";".
std::set<std::string> DayArtistNames(const std::string& iArtist) {
  std::vector<std::string> parts{DayUpper(iArtist)};
  for (const std::string separator : {" & ", " FEAT. ", " AND ", ", ", " X ", ";"}) {
    std::vector<std::string> next;
    for (const auto& part : parts) {
      size_t start = 0, at;
      while ((at = part.find(separator, start)) != std::string::npos) {
        next.push_back(part.substr(start, at - start));
        start = at + separator.size();
      }
      next.push_back(part.substr(start));
    }
    parts = next;
  }
  std::set<std::string> names;
  for (auto& part : parts) {
    size_t first = part.find_first_not_of(' '), last = part.find_last_not_of(' ');
    if (first != std::string::npos) names.insert(part.substr(first, last - first + 1));
  }
  return names;
}

// Title key: a bracketed tail after white space does not make another title.
std::string DayTitleKey(const std::string& iTitle) {
  size_t open = iTitle.find(" [");
  size_t close = iTitle.rfind(']');
  std::string key = iTitle;
  if (open != std::string::npos && close != std::string::npos && close > open) key.erase(open, close - open + 1);
  return DayUpper(key);
}

struct TDayPlacement {
  int Hour;
  std::string ID, Title, Artist;
  TPlaylistItemType Type;
  double Duration;
  bool Error;
};

class GeneratorDay : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* size = std::getenv("SKARVEL_GENERATOR_LIBRARY_SIZE");
    fSongs = size ? std::atoi(size) : 3000;
    fTemplates = std::make_shared<TGeneratorTemplateStore>();
    fDay = MakeGeneratorDayLibrary(fLibrary, fSongs, fStart);
    AddGeneratorDayTemplates(*fTemplates, fDay);
  }

  std::vector<std::vector<TDayPlacement>> GenerateDay(uint64_t iSeed) {
    TDBGeneratorOptions options;
    options.Seed = iSeed;
    options.Templates = fTemplates;
    auto began = std::chrono::steady_clock::now();
    TDBPlaylistGenerator generator(fLibrary.fInstance, fLibrary.Access(), "1", fStart, "", options);
    std::vector<std::vector<TDayPlacement>> day;
    for (int h = 0; h < 24; ++h) {
      auto playlist = generator.GenerateSinglePlaylist("clock", "", "jingles", fStart + h / 24.0, 3600);
      std::vector<TDayPlacement> hour;
      for (int i = 0; i < playlist->GetCount(); ++i) {
        auto item = playlist->GetItem(i);
        hour.push_back({h, item->GetDatabaseID(), item->GetTitle(), item->GetArtist(), item->GetItemType(),
                        item->GetEffectivePlaybackDuration(),
                        std::dynamic_pointer_cast<IErrorPlaylistItem>(item) != nullptr});
      }
      day.push_back(hour);
    }
    std::cerr << "[ day of " << fSongs << " songs generated in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() << " s ]\n";
    return day;
  }

  bool IsLibrarySong(const std::string& iID) const {
    return std::binary_search(fSortedMusic.begin(), fSortedMusic.end(), iID);
  }

  int fSongs = 0;
  TGeneratorTestLibrary fLibrary;
  std::shared_ptr<TGeneratorTemplateStore> fTemplates;
  TDateTime fStart = GeneratorTestSlot(2026, 3, 2, 0);
  TGeneratorDayLibrary fDay;
  std::vector<std::string> fSortedMusic;
};

TEST_F(GeneratorDay, TwentyFourHoursKeepEveryRule) {
  auto day = GenerateDay(5);
  fSortedMusic = fDay.MusicIDs;
  std::sort(fSortedMusic.begin(), fSortedMusic.end());

  // Last hour each artist name, title key and song was heard (the day before included).
  std::map<std::string, int> artistHour, titleHour, songHour;
  for (const auto& [id, slots] : fDay.History)
    for (TDateTime slot : slots) {
      int hour = static_cast<int>(std::lround((slot - fStart) * 24));
      const auto& [artist, title] = fDay.Songs.at(id);
      for (const auto& name : DayArtistNames(artist))
        artistHour[name] = std::max(artistHour.count(name) ? artistHour[name] : hour, hour);
      titleHour[DayTitleKey(title)] =
          std::max(titleHour.count(DayTitleKey(title)) ? titleHour[DayTitleKey(title)] : hour, hour);
      songHour[id] = std::max(songHour.count(id) ? songHour[id] : hour, hour);
    }

  std::vector<std::string> powerPicks;
  int songs = 0, artistChecks = 0;
  for (const auto& hour : day) {
    double beforeNews = 0, fromNews = 0;
    bool newsSeen = false;
    int sinceTransition = 0;
    for (const auto& placed : hour) {
      ASSERT_FALSE(placed.Error) << "hour " << placed.Hour << ": " << placed.Title;
      (newsSeen || placed.Title == "News" ? fromNews : beforeNews) += placed.Duration;
      if (placed.Title == "News") newsSeen = true;

      // Jingles: one before every second song of an unbroken run of songs.
      if (placed.Type == pitJingle) {
        EXPECT_EQ(sinceTransition, 2) << "hour " << placed.Hour << ": jingle after " << sinceTransition << " songs";
        sinceTransition = 0;
      } else if (placed.Type == pitMusic) {
        EXPECT_LT(sinceTransition, 2) << "hour " << placed.Hour << ": no jingle before " << placed.Title;
        ++sinceTransition;
      } else {
        sinceTransition = 0;
      }
      if (placed.Type != pitMusic) continue;
      ++songs;
      if (std::find(fDay.PowerIDs.begin(), fDay.PowerIDs.end(), placed.ID) != fDay.PowerIDs.end()) {
        powerPicks.push_back(placed.ID);
        continue;
      }
      ASSERT_TRUE(IsLibrarySong(placed.ID)) << placed.Title;
      const int h = placed.Hour;
      if (auto it = songHour.find(placed.ID); it != songHour.end()) {
        EXPECT_GE(h - it->second, DayTrackSeparation) << placed.Title << " again after " << h - it->second << " h";
      }
      if (auto it = titleHour.find(DayTitleKey(placed.Title)); it != titleHour.end()) {
        EXPECT_GE(h - it->second, DayTitleSeparation) << placed.Title << " after " << h - it->second << " h";
      }
      for (const auto& name : DayArtistNames(placed.Artist)) {
        ++artistChecks;
        if (auto it = artistHour.find(name); it != artistHour.end()) {
          EXPECT_GE(h - it->second, DayArtistSeparation)
              << name << " in hour " << h << " and " << it->second << " (" << placed.Title << ")";
        }
        artistHour[name] = h;
      }
      songHour[placed.ID] = h;
      titleHour[DayTitleKey(placed.Title)] = h;
    }
    // Both halves are filled: up to the news (a song may run into it, the
    // news waits as hard timing says) and up to the end of the hour.
    ASSERT_TRUE(newsSeen);
    EXPECT_GE(beforeNews, 1800.0 - 1e-6) << "hour " << hour.front().Hour;
    EXPECT_GE(fromNews, 1800.0 - 1e-6) << "hour " << hour.front().Hour;
    EXPECT_LT(fromNews, 1800.0 + 330 + 8) << "hour " << hour.front().Hour;
    EXPECT_LT(beforeNews, 1800.0 + 330 + 8) << "hour " << hour.front().Hour;
  }
  EXPECT_GT(songs, 24 * 12);
  EXPECT_GT(artistChecks, songs - 48);

  // Rotation: every power song once before any comes again, in the same cycle.
  ASSERT_EQ(powerPicks.size(), 48u);
  EXPECT_EQ(std::set<std::string>(powerPicks.begin(), powerPicks.begin() + 40).size(), 40u);
  for (size_t k = 40; k < powerPicks.size(); ++k) EXPECT_EQ(powerPicks[k], powerPicks[k - 40]) << k;
}

TEST_F(GeneratorDay, SameSeedGivesTheSameDay) {
  auto ids = [](const std::vector<std::vector<TDayPlacement>>& iDay) {
    std::vector<std::string> result;
    for (const auto& hour : iDay)
      for (const auto& placed : hour) result.push_back(placed.ID.empty() ? placed.Title : placed.ID);
    return result;
  };
  auto first = ids(GenerateDay(9));
  EXPECT_EQ(ids(GenerateDay(9)), first);
}

}  // namespace
}  // namespace skarvel

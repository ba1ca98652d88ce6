#pragma once
// A music library in a fresh SQLite database for the playlist generator:
// folders, items (written in one transaction, so a library of 100,000 items
// takes seconds), folder settings and play history; templates kept in memory.
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DB/DBAuthManager.h"
#include "DB/DBGeneratorTemplates.h"
#include "DB/DBSchema.h"
#include "DB/DBTemplateItems.h"
#include "Instance/core/Modules.h"
#include "DB/SQLDBAccess.h"
#include "DBAccessTestSupport.h"
#include "DBTestDatabase.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

struct TGeneratorTestItem {
  TGeneratorTestItem(std::string iTitle, std::string iArtist, TPlaylistItemType iType = pitMusic,
                     double iDuration = 200, std::map<std::string, std::string> iAttributes = {},
                     TDateTime iCreated = 0)
      : Title(std::move(iTitle)),
        Artist(std::move(iArtist)),
        Type(iType),
        Duration(iDuration),
        Attributes(std::move(iAttributes)),
        Created(iCreated) {}
  std::string Title, Artist;
  TPlaylistItemType Type = pitMusic;
  double Duration = 200;
  std::map<std::string, std::string> Attributes;
  TDateTime Created = 0;
};

class TGeneratorTemplateStore : public IDBGeneratorTemplateSource {
 public:
  std::map<std::string, TDBGeneratorHourTemplate> Hours;
  std::map<std::string, TDBGeneratorMusicTemplate> Music;
  std::map<std::string, TDBGeneratorTransitionTemplate> Transitions;
  int Loads = 0;

  TDBGeneratorHourTemplate LoadHourTemplate(const std::string& iID) override { return Find(Hours, iID); }
  TDBGeneratorMusicTemplate LoadMusicTemplate(const std::string& iID) override { return Find(Music, iID); }
  TDBGeneratorTransitionTemplate LoadTransitionTemplate(const std::string& iID) override {
    return Find(Transitions, iID);
  }

 private:
  template <class T>
  T Find(const std::map<std::string, T>& iMap, const std::string& iID) {
    ++Loads;
    auto it = iMap.find(iID);
    if (it == iMap.end()) throw Exception("No template " + iID);
    return it->second;
  }
};

class TGeneratorTestLibrary {
 public:
  TGeneratorTestLibrary() : fDatabase(TDBTestEngine{SQLTestSQLite, stSQLite}) {
    fConnection = fDatabase.Connect();
    CreateDatabaseSchema(fConnection, stSQLite);
    TModuleDescription d;
    DescribeDBTemplateItemClasses(d);
    RegisterModuleClasses(d);
  }
  // Enters what a module's description provides into the instance's factory.
  void RegisterModuleClasses(const TModuleDescription& iDescription) {
    for (const auto& c : iDescription.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }

  void Run(const std::string& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }

  std::string AddFolder(const std::string& iName, const std::string& iParent = "") {
    auto insert = fConnection->PrepareInsertStatement("idx", "INSERT INTO folders (parent, name) VALUES (:p, :n)");
    iParent.empty() ? insert->SetNullByName("p", ftInteger) : insert->SetIntByName("p", std::stoi(iParent));
    insert->SetStringByName("n", iName);
    return std::to_string(insert->ExecuteInsert());
  }

  // The new items' IDs, in order; every item is filed in each of the folders.
  std::vector<std::string> AddItems(const std::vector<TGeneratorTestItem>& iItems,
                                    const std::vector<std::string>& iFolders) {
    std::vector<std::string> ids;
    fConnection->BeginTransaction();
    auto item = fConnection->PrepareInsertStatement(
        "idx",
        "INSERT INTO items (title, artist, type, duration, totalduration, xmltype, created) VALUES (:t, :a, :ty, :d, "
        ":d, 'Dummy', :c)");
    auto folder = fConnection->PrepareStatement("INSERT INTO item_folders (item, folder) VALUES (:i, :f)");
    auto attribute =
        fConnection->PrepareStatement("INSERT INTO item_attributes (item, name, value) VALUES (:i, :n, :v)");
    for (const auto& entry : iItems) {
      item->SetStringByName("t", entry.Title);
      item->SetStringByName("a", entry.Artist);
      item->SetStringByName("ty", TEnum<TPlaylistItemType>::ToKey(entry.Type));
      item->SetFloatByName("d", entry.Duration);
      entry.Created > 0 ? item->SetTimestampByName("c", entry.Created) : item->SetNullByName("c", ftDateTime);
      int64_t id = item->ExecuteInsert();
      ids.push_back(std::to_string(id));
      for (const auto& f : iFolders) {
        folder->SetIntByName("i", id);
        folder->SetIntByName("f", std::stoi(f));
        folder->ExecuteUpdatePrepared();
      }
      for (const auto& [name, value] : entry.Attributes) {
        attribute->SetIntByName("i", id);
        attribute->SetStringByName("n", name);
        attribute->SetStringByName("v", value);
        attribute->ExecuteUpdatePrepared();
      }
    }
    fConnection->CommitTransaction();
    return ids;
  }

  void SetFolderConfig(const std::string& iFolder, const std::string& iName, const std::string& iValue) {
    auto s = fConnection->PrepareStatement(
        "INSERT INTO folder_config (folder, station, name, value) VALUES (:f, 1, :n, :v)");
    s->SetIntByName("f", std::stoi(iFolder));
    s->SetStringByName("n", iName);
    s->SetStringByName("v", iValue);
    s->ExecuteUpdatePrepared();
  }
  std::string FolderConfig(const std::string& iFolder, const std::string& iName) {
    auto s = fConnection->PrepareStatement("SELECT value FROM folder_config WHERE folder=:f AND station=1 AND name=:n");
    s->SetIntByName("f", std::stoi(iFolder));
    s->SetStringByName("n", iName);
    auto rows = s->ExecuteQueryPrepared();
    return rows->Next() ? rows->GetString(1) : std::string();
  }
  void SetConfig(const std::string& iName, const std::string& iValue) {
    auto s = fConnection->PrepareStatement("INSERT INTO config (name, value) VALUES (:n, :v)");
    s->SetStringByName("n", iName);
    s->SetStringByName("v", iValue);
    s->ExecuteUpdatePrepared();
  }
  // The item was planned in the hour playlist of the slot (station 1).
  void AddHistory(const std::string& iItem, TDateTime iSlot, int iPosition = 0) {
    auto s = fConnection->PrepareStatement(
        "INSERT INTO playlist (station, subplaylist, slot, pos, item) VALUES (1, 0, :s, :p, :i)");
    s->SetIntByName("p", iPosition);
    s->SetTimestampByName("s", iSlot);
    s->SetIntByName("i", std::stoi(iItem));
    s->ExecuteUpdatePrepared();
  }

  std::shared_ptr<TBaseSQLDBAccess> Access() {
    if (!fAccess) {
      TDBAccessConfig config;
      config.DefaultStation = "1";
      fAccess = TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                         TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), true);
    }
    return fAccess;
  }

  // The library's connection, and an access signed in as a user of its own.
  ISQLConnectionPtr Connection() const { return fConnection; }
  std::shared_ptr<TBaseSQLDBAccess> AccessAs(const std::string& iUser, const std::string& iPassword) {
    TDBAccessConfig config;
    config.DefaultStation = "1";
    return TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                    TDBAuthData::NewCredentials(iUser, iPassword), true);
  }

  TDBAccessTestInstance fInstance;

 private:
  TDBTestDatabase fDatabase;
  ISQLConnectionPtr fConnection;
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
};

inline TDBGeneratorTemplateItem GeneratorTemplateItem(const std::string& iClass, const std::string& iFolder = "") {
  TDBGeneratorTemplateItem item;
  item.ClassID = iClass;
  item.Folder = iFolder;
  return item;
}

// A date-time of whole hours.
inline TDateTime GeneratorTestSlot(int iYear, int iMonth, int iDay, int iHour) {
  TDateTime result = 0;
  TryEncodeDateTime({iYear, iMonth, iDay, iHour, 0, 0, 0}, result);
  return result;
}

// A station's library with realistic artist repetition: a few artists have
// many songs, most have one or two (a skewed draw), some songs are duets
// ("X feat. Y"), some titles come again as remasters ("T [Remastered]").
// Folders: "Music" (every song), "Power" (a rotation of 40 songs whose
// artists are their own), "Jingles". Part of the library was planned in the
// day before iStart.
struct TGeneratorDayLibrary {
  std::string Music, Power, Jingles;
  std::vector<std::string> MusicIDs, PowerIDs;
  // Song ID -> artist and title as stored.
  std::map<std::string, std::pair<std::string, std::string>> Songs;
  // Item ID -> the hours it was planned in before the start.
  std::map<std::string, std::vector<TDateTime>> History;
};

inline TGeneratorDayLibrary MakeGeneratorDayLibrary(TGeneratorTestLibrary& ioLibrary, int iSongs, TDateTime iStart) {
  TGeneratorDayLibrary result;
  std::mt19937 random(20260302);
  result.Music = ioLibrary.AddFolder("Music");
  result.Power = ioLibrary.AddFolder("Power");
  result.Jingles = ioLibrary.AddFolder("Jingles");
  const int artists = std::max(20, iSongs / 8);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<TGeneratorTestItem> songs;
  songs.reserve(iSongs);
  for (int i = 0; i < iSongs; ++i) {
    double u = unit(random);
    std::string artist = "Artist " + std::to_string(static_cast<int>(artists * u * u * u));
    if (i % 37 == 0) artist += " feat. Artist " + std::to_string(static_cast<int>(artists * unit(random)));
    std::string title = "Title " + std::to_string(i);
    if (i % 50 == 49) title = "Title " + std::to_string(i - 1) + " [Remastered]";
    songs.emplace_back(title, artist, pitMusic, 150 + static_cast<int>(unit(random) * 180));
  }
  result.MusicIDs = ioLibrary.AddItems(songs, {result.Music});
  for (size_t i = 0; i < songs.size(); ++i) result.Songs[result.MusicIDs[i]] = {songs[i].Artist, songs[i].Title};
  std::vector<TGeneratorTestItem> power;
  for (int i = 0; i < 40; ++i) power.emplace_back("Power " + std::to_string(i), "Power Artist " + std::to_string(i));
  result.PowerIDs = ioLibrary.AddItems(power, {result.Power});
  for (size_t i = 0; i < power.size(); ++i) result.Songs[result.PowerIDs[i]] = {power[i].Artist, power[i].Title};
  std::vector<TGeneratorTestItem> jingles;
  for (int i = 0; i < 20; ++i) jingles.emplace_back("Jingle " + std::to_string(i), "Station", pitJingle, 8);
  ioLibrary.AddItems(jingles, {result.Jingles});
  ioLibrary.SetFolderConfig(result.Power, "SchedulerSettingsOverride", "on");
  ioLibrary.SetFolderConfig(result.Power, "SelectionMode", "Rotation");
  // The day before: 15 songs an hour from the first part of the library.
  for (int h = 1; h <= 24; ++h)
    for (int k = 0; k < 15; ++k) {
      const std::string& id = result.MusicIDs[(h * 15 + k) % result.MusicIDs.size()];
      ioLibrary.AddHistory(id, iStart - h / 24.0, k);
      result.History[id].push_back(iStart - h / 24.0);
    }
  return result;
}

// The hour of a station: top-of-hour marker, a power song, library songs up
// to the news at half past, a power song, then library songs to the full hour;
// a jingle before every second song of a run.
inline void AddGeneratorDayTemplates(TGeneratorTemplateStore& ioTemplates, const TGeneratorDayLibrary& iLibrary) {
  auto item = [](const std::string& iClass, const std::string& iFolder) {
    TDBGeneratorTemplateItem result;
    result.ClassID = iClass;
    result.Folder = iFolder;
    result.ItemType = iClass == "Dummy" ? pitNews : pitMusic;
    return result;
  };
  auto top = item("Dummy", "");
  top.ItemTitle = "Top of the hour";
  top.ItemType = pitStationID;
  auto news = item("Dummy", "");
  news.ItemTitle = "News";
  news.Duration = 180;
  news.Timing = timHard;
  news.FixTime = 30.0 / 1440;
  auto fill = item("RandomFill", iLibrary.Music);
  fill.Infinite = true;
  TDBGeneratorHourTemplate hour;
  hour.ID = "clock";
  hour.Name = "Clock";
  hour.Items = {
      top, item("Random", iLibrary.Power), item("Random", iLibrary.Music), fill, news, item("Random", iLibrary.Power),
      fill};
  ioTemplates.Hours["clock"] = hour;
  TDBGeneratorTransitionRule rule;
  rule.MusicItemCount = 2;
  rule.Folder = iLibrary.Jingles;
  ioTemplates.Transitions["jingles"] = {"jingles", "Jingles", {rule}};
}

}  // namespace skarvel

#pragma once
// A library of numbered items for the list tests and the list benchmark:
// titles "Title 00000" ... written in a scrambled order (so that the list's
// order is the sort's work, not the insert's), artists "Artist 0" ... "Artist
// 9", every third item in one folder and the rest in none. Written as one
// large write: on SQLite the search tables are up to date at its end.
#include <string>

#include "DB/DBSchema.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

inline std::string DBListTestTitle(int iNumber) {
  std::string digits = std::to_string(iNumber);
  return "Title " + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

// Answers the folder's number. iCount must be below 100,000.
inline int FillDBListTestLibrary(const ISQLConnectionPtr& iConnection, int iCount) {
  auto folder = iConnection->PrepareInsertStatement("idx", "INSERT INTO folders (name) VALUES ('Thirds')");
  const int folderNumber = static_cast<int>(folder->ExecuteInsert());
  auto item = iConnection->PrepareInsertStatement(
      "idx",
      "INSERT INTO items (title, artist, type, duration, totalduration, storage, filename, xmltype) "
      "VALUES (:title, :artist, 'Music', :duration, :duration, 1, :filename, 'File')");
  auto filed = iConnection->PrepareStatement("INSERT INTO item_folders (item, folder) VALUES (:item, :folder)");
  iConnection->BeginTransaction();
  for (int i = 0; i < iCount; ++i) {
    if (i % 5000 == 4999) {
      iConnection->CommitTransaction();
      iConnection->BeginTransaction();
    }
    // 7919 is prime to every count used, so each number comes once.
    const int number = static_cast<int>((static_cast<int64_t>(i) * 7919) % iCount);
    item->SetStringByName("title", DBListTestTitle(number));
    item->SetStringByName("artist", "Artist " + std::to_string(number % 10));
    item->SetFloatByName("duration", 120 + number % 240);
    item->SetStringByName("filename", "/storages/1/files/song" + std::to_string(number) + ".mp3");
    const int64_t id = item->ExecuteInsert();
    if (number % 3 == 0) {
      filed->SetIntByName("item", id);
      filed->SetIntByName("folder", folderNumber);
      filed->ExecuteUpdatePrepared();
    }
  }
  // As the database's own large writes do: the search finds the tables up to date.
  if (iConnection->GetDriverID() == "SQLite" && HasDBSearchIndices(iConnection)) UpdateDBSearchIndices(iConnection);
  iConnection->CommitTransaction();
  return folderNumber;
}

}  // namespace skarvel

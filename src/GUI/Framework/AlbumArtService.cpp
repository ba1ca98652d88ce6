/*
 * Looks for a picture in three places, cheapest first, and stops at the first that answers. Each
 * use of the cache opens its own connection through Open, which also creates the table, so a
 * deleted cache file is simply built anew. The lastaccess column serves two purposes: the
 * constructor prunes by it, and ExtractArtwork compares it with the file's modification time to
 * tell whether an entry is still current.
 */
#include "GUI/Framework/AlbumArtService.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Classes/core/Clock.h"
#include "Classes/core/FileTimes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

namespace {

// URLs and the stores' own names have no picture files beside them and no cache entry.
bool AlbumArtIsLocalFile(const std::string& iFilename) {
  if (iFilename.empty() || iFilename.find("://") != std::string::npos) return false;
  // rfind with position 0 tests for a prefix, so "ram:" further along in a path does not exclude
  // the file.
  return iFilename.rfind("dbserver:", 0) != 0 && iFilename.rfind("ram:", 0) != 0;
}

// oData is assigned only after a complete read, so a failed candidate leaves nothing behind for
// the next one.
bool AlbumArtReadWhole(const std::filesystem::path& iFile, std::vector<uint8_t>& oData) {
  std::ifstream file(iFile, std::ios::binary);
  if (!file) return false;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  oData = std::move(data);
  return true;
}

}  // namespace

TAlbumArtService::TAlbumArtService(IInstanceData& iInstance) : fInstance(iInstance) {
  // Pruning is optional: a cache that cannot be opened or written costs a warning, and the service
  // is still constructed.
  try {
    Open()->PrepareStatement("DELETE FROM albumart WHERE lastaccess < date('now', '-30 days')")->ExecuteUpdatePrepared();
  } catch (const std::exception& e) {
    Warn(std::string("Error pruning album art cache: ") + e.what());
  }
}

std::shared_ptr<ISQLConnection> TAlbumArtService::Open() {
  const std::string path = (std::filesystem::path(fInstance.GetRootFolder()) / "AlbumArt.db").string();
  // Synchronous=off lets SQLite go on without waiting for the disk; a crash may cost cache
  // entries, which can be extracted again from the audio files.
  auto connection = CreateSQLConnection("Database=" + path + ";Synchronous=off;SharedCache=False;LockingMode=Normal;DateTimeFormat=String;DriverID=SQLite");
  connection
      ->PrepareStatement(
          "CREATE TABLE IF NOT EXISTS albumart (filename VARCHAR NOT NULL PRIMARY KEY, mimetype VARCHAR NOT NULL, lastaccess TIMESTAMP NOT NULL, data BLOB)")
      ->ExecuteUpdatePrepared();
  connection->PrepareStatement("CREATE INDEX IF NOT EXISTS albumart_lastaccess_idx ON albumart(lastaccess)")->ExecuteUpdatePrepared();
  return connection;
}

void TAlbumArtService::Warn(const std::string& iText) {
  if (auto log = fInstance.GetSystemLog()) log->Log(lcWarning, iText);
}

bool TAlbumArtService::ExtractArtwork(const std::string& iFilename, std::string& oMimeType, std::vector<uint8_t>& oData) {
  oMimeType.clear();
  oData.clear();
  if (!AlbumArtIsLocalFile(iFilename)) return false;
  // a picture beside the file is taken as it is, uncached
  const std::filesystem::path file(iFilename);
  // The order decides: for song.mp3 it is song.jpg, song.png, song.mp3.jpg, then song.mp3.png. One
  // that exists but cannot be read is passed over.
  const struct {
    std::filesystem::path Path;
    const char* Mime;
  } beside[] = {{std::filesystem::path(file).replace_extension(".jpg"), "image/jpeg"},
                {std::filesystem::path(file).replace_extension(".png"), "image/png"},
                {iFilename + ".jpg", "image/jpeg"},
                {iFilename + ".png", "image/png"}};
  for (const auto& picture : beside)
    if (std::filesystem::is_regular_file(picture.Path) && AlbumArtReadWhole(picture.Path, oData)) {
      oMimeType = picture.Mime;
      return true;
    }
  try {
    TDateTime changed = 0;
    // With an unknown modification time the limit falls back to 0, so a cached entry is accepted
    // whatever its age.
    if (!TryGetFileModificationTime(iFilename, changed)) changed = 0;
    auto cache = Open();
    // an entry older than the file's last change counts as missing
    auto lookup = cache->PrepareStatement("SELECT mimetype, data FROM albumart WHERE filename=:filename AND lastaccess >= :lastaccess");
    lookup->SetStringByName("filename", iFilename);
    // An entry last used at 10:00 for a file changed at 11:00 fails the comparison; the tags are
    // read again and the row is replaced.
    lookup->SetTimestampByName("lastaccess", changed);
    auto found = lookup->ExecuteQueryPrepared();
    if (found->Next()) {
      oMimeType = found->GetString(1);
      oData = found->GetBinaryStream(2);
      // A hit renews the stamp, which keeps pictures in use from being pruned.
      auto touch = cache->PrepareStatement("UPDATE albumart SET lastaccess=:lastaccess WHERE filename=:filename");
      touch->SetTimestampByName("lastaccess", Now());
      touch->SetStringByName("filename", iFilename);
      touch->ExecuteUpdatePrepared();
      return true;
    }
    auto item = fInstance.RequireService<IFilePlaylistItemFactory>()->CreateFilePlaylistItem(iFilename, {});
    auto handler = fInstance.RequireService<IAudioSourceFactory>()->CreateMetadataHandler(item);
    // A file without a handler or picture leaves no row, so its tags are read again at the next
    // request.
    if (!handler || !handler->ReadAlbumArt(oMimeType, oData)) return false;
    if (!oData.empty()) {
      auto store = cache->PrepareStatement(
          "INSERT OR REPLACE INTO albumart (filename, mimetype, lastaccess, data) VALUES (:filename, :mimetype, :lastaccess, :data)");
      store->SetStringByName("filename", iFilename);
      store->SetStringByName("mimetype", oMimeType);
      store->SetTimestampByName("lastaccess", Now());
      store->SetBinaryStreamByName("data", oData);
      store->ExecuteUpdatePrepared();
    }
    return true;
  } catch (const std::exception& e) {
    Warn("Error loading album art for " + iFilename + ": " + e.what());
    // The outputs may already be filled, for instance when storing fails after the tags were read;
    // clearing them keeps this false from coming with a picture.
    oMimeType.clear();
    oData.clear();
    return false;
  }
}

}  // namespace skarvel

// The album-art service of the GUI's core module: found through the module
// list as the scripts and now-playing outputs look for it, pictures beside
// the audio file first, then the cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "GUI/Framework/AlbumArtService.h"
#include "GUI/Config/ConfigRunMode.h"
#include "Instance/InstanceFixture.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel::test {
namespace {

class AlbumArtServiceTest : public InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;
  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
  }
  void TearDown() override {
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  void Write(const std::filesystem::path& iFile, const std::string& iBytes) { std::ofstream(iFile, std::ios::binary) << iBytes; }
  // What the service answers for the file: "mime:bytes", or "none".
  static std::string Answer(IAlbumArtService& iService, const std::string& iFilename) {
    std::string mime;
    std::vector<uint8_t> data;
    if (!iService.ExtractArtwork(iFilename, mime, data)) return mime.empty() && data.empty() ? "none" : "none with leftovers";
    return mime + ":" + std::string(data.begin(), data.end());
  }
};

TEST_F(AlbumArtServiceTest, TheCoreGUIModuleOffersTheServiceThroughTheModuleList) {
  auto module = CreateInstanceObject<TCoreGUIModule>(*fInstance);
  std::dynamic_pointer_cast<TModuleList>(fInstance->GetModules())->Add(module);
  module->Initialize();
  auto provider = std::dynamic_pointer_cast<IAlbumArtServiceProvider>(fInstance->GetModules()->Find(IAlbumArtServiceProvider::IID, false));
  ASSERT_TRUE(provider);
  auto service = provider->GetAlbumArtService();
  ASSERT_TRUE(service);
  Write(fRoot / "song.mp3", "ID3");
  Write(fRoot / "song.png", "PNG");
  EXPECT_EQ(Answer(*service, (fRoot / "song.mp3").string()), "image/png:PNG");
  EXPECT_TRUE(std::filesystem::exists(fRoot / "AlbumArt.db"));
  module->Finalize();
}

TEST_F(AlbumArtServiceTest, APictureBesideTheFileIsTakenInItsOrder) {
  TAlbumArtService service(*fInstance);
  const struct {
    std::vector<std::string> Pictures;
    std::string Expected;
  } cases[] = {
      {{"a.jpg", "a.png", "a.mp3.jpg", "a.mp3.png"}, "image/jpeg:a.jpg"},
      {{"a.png", "a.mp3.jpg", "a.mp3.png"}, "image/png:a.png"},
      {{"a.mp3.jpg", "a.mp3.png"}, "image/jpeg:a.mp3.jpg"},
      {{"a.mp3.png"}, "image/png:a.mp3.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    const auto folder = fRoot / ("case" + std::to_string(&c - cases));
    std::filesystem::create_directories(folder);
    Write(folder / "a.mp3", "ID3");
    for (const auto& picture : c.Pictures) Write(folder / picture, picture);
    const std::string expected = c.Expected;
    EXPECT_EQ(Answer(service, (folder / "a.mp3").string()), expected);
  }
  // names that are no local files have no pictures beside them
  Write(fRoot / "x.jpg", "x");
  for (const std::string name : {"", "http://example.org/x.mp3", "dbserver:x.mp3", "ram:x.mp3"}) EXPECT_EQ(Answer(service, name), "none") << name;
}

TEST_F(AlbumArtServiceTest, TheCacheAnswersOnlyForEntriesNewerThanTheFile) {
  TAlbumArtService service(*fInstance);
  Write(fRoot / "fresh.mp3", "ID3");
  Write(fRoot / "stale.mp3", "ID3");
  auto cache = CreateSQLConnection("DriverID=SQLite;Database=" + (fRoot / "AlbumArt.db").string());
  auto store = [&](const std::string& iFile, TDateTime iAccess) {
    auto insert = cache->PrepareStatement("INSERT INTO albumart (filename, mimetype, lastaccess, data) VALUES (:f, 'image/gif', :t, :d)");
    insert->SetStringByName("f", (fRoot / iFile).string());
    insert->SetTimestampByName("t", iAccess);
    insert->SetBinaryStreamByName("d", {'G', 'I', 'F'});
    insert->ExecuteUpdatePrepared();
  };
  store("fresh.mp3", 80000);  // long after the file was written
  store("stale.mp3", 36526);  // 2000-01-01, before it
  EXPECT_EQ(Answer(service, (fRoot / "fresh.mp3").string()), "image/gif:GIF");
  // the stale entry counts as missing; without an audio engine the tags cannot be read either, and nothing leaks out
  EXPECT_EQ(Answer(service, (fRoot / "stale.mp3").string()), "none");
  // a hit is stamped with the time it was read
  auto read = cache->PrepareStatement("SELECT lastaccess FROM albumart WHERE filename = :f");
  read->SetStringByName("f", (fRoot / "fresh.mp3").string());
  auto row = read->ExecuteQueryPrepared();
  ASSERT_TRUE(row->Next());
  EXPECT_NEAR(row->GetTimestamp(1), Now(), 1.0 / 86400);
}

}  // namespace
}  // namespace skarvel::test

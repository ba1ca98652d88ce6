// The music database as a station sets it up and the headless program signs
// in to it: the root's first database made as the database manager makes
// it, the program started with the password in the environment, its
// terminal naming the database, where it is and the user, and the database
// answering over REST; a refused sign-in told with what to set while the
// program plays on, and the password never shown.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Classes/lists/DatabaseList.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "DB/DBAccessTestSupport.h"
#include "DB/DBManagerStart.h"
#include "DB/SQLDBConnection.h"
#include "Instance/services/Configuration.h"
#include "ProgramTestSupport.h"

namespace skarvel::test {
namespace {

// An instance on the station's root folder with the program's own
// configuration files, for the database manager's set-up of the first
// database and the library's first item.
class TDatabaseSetUpInstance : public TDBAccessTestInstance {
public:
  explicit TDatabaseSetUpInstance(const fs::path& iRoot) : fStationRoot(iRoot.string() + "/") {
    Provide<IConfiguration>(TIniFileConfiguration::Create(fStationRoot + "config/", nullptr));
    Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(*this, true));
  }
  // The connections' threads end before the instance they read goes.
  ~TDatabaseSetUpInstance() override { GetServices().Clear(); }
  std::string GetRootFolder() override { return fStationRoot; }

private:
  std::string fStationRoot;
};

class DatabaseSignIn : public ProgramTest {
protected:
  static constexpr const char* kPassword = "Quiet harbour 47";
  // The root's first database, as the database manager sets it up, with one
  // item in its storage: the file iFile (inside the storage's folder) as
  // iTitle. Answers the database's ID and the item's.
  std::pair<std::string, std::string> SetUpTheFirstDatabase(const std::string& iFile, const std::string& iTitle) {
    TDatabaseSetUpInstance instance(fRoot);
    auto database = SetUpFirstLocalDatabase(instance, kPassword);
    auto access = std::dynamic_pointer_cast<TDBAccess>(
        database->CreateAccessWithAuthentication(TDBAuthData::NewCredentials(DB_ADMIN_USER, kPassword), false));
    EXPECT_TRUE(access);
    if (!access) return {};
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
        instance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    item->SetFilename(iFile);
    item->SetTitle(iTitle);
    return {database->GetDatabaseID(), access->AddPlaylistItem(item, "unsorted")};
  }
  // The items of the first playlist as REST lists them.
  IPersistentArrayPtr FirstPlaylistItems() {
    const auto answer = Get("/playlist/0/content");
    try {
      return JSONToPersistentStorage(answer.Body)->AsObject()->FindArrayOrEmpty("Items");
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what() << ": " << answer;
      return nullptr;
    }
  }
};

// Signed in, the database's item goes into the playlist by its ID and on
// air; refused, the terminal says what failed and what to set, and the
// program plays what it has. Neither shows the password.
TEST_F(DatabaseSignIn, TheProgramSaysWhereItSignedInOrWhatToSet) {
  ::unsetenv("SKARVEL_DBPASSWORD");  // the program gets only the test's own
  constexpr int kLibraryHz = 880, kFileHz = 440;
  constexpr double kSeconds = 1.0;
  fs::create_directories(fRoot / "Music");
  WriteTone(fRoot / "Music" / "harbour.wav", kLibraryHz, kSeconds);
  WriteTone(fBase / "standby.wav", kFileHz, kSeconds);
  const auto [id, item] = SetUpTheFirstDatabase((fRoot / "Music" / "harbour.wav").string(), "Harbour Bell");
  ASSERT_FALSE(id.empty());
  ASSERT_FALSE(item.empty());
  const std::string where = "Database (ID " + id + ", SQLite file " + (fRoot / "database.skdb").string() + ", user admin)";
  const std::string refused = "Error connecting to " + where + ": Access denied to the user admin of database " + id +
                              ": its connection keeps no password, ";
  struct TCase {
    const char* Name;
    const char* Password;  // nullptr: the variable is not set
    std::string Told;
  } cases[] = {
      {"the password", kPassword, "Connected to " + where},
      {"a wrong password", "Loud harbour 47", refused + "and the one in SKARVEL_DBPASSWORD is refused"},
      {"no password", nullptr, refused + "give it in the environment variable SKARVEL_DBPASSWORD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(fBase / "air");
    RecordTheEncoder();
    std::vector<std::string> environment;
    if (c.Password) environment.push_back(std::string("SKARVEL_DBPASSWORD=") + c.Password);
    StartProgramWithRest(environment);
    ASSERT_TRUE(WaitForLog(c.Told)) << Log();
    const bool signedIn = c.Password == kPassword;
    const TProgramAnswer added = Execute("PLAYLIST 1 ADDID " + item);
    int heard = kLibraryHz;
    if (signedIn) {
      EXPECT_EQ(added.Body, "\"ok\"");
      const auto items = FirstPlaylistItems();
      ASSERT_TRUE(items);
      ASSERT_EQ(items->GetCount(), 1);
      EXPECT_EQ(items->GetItem(0)->AsObject()->FindString("Title", ""), "Harbour Bell");
    } else {
      EXPECT_EQ(added.Status, 400);
      EXPECT_EQ(added.Body, "Command \"PLAYLIST 1 ADDID " + item + "\" failed: Error adding " + item + ": Not connected");
      EXPECT_EQ(Execute("PLAYLIST 1 ADDFILE " + (fBase / "standby.wav").string()).Body, "\"ok\"");
      heard = kFileHz;
    }
    EXPECT_EQ(Execute("AUTOMATION 1 ON;AUTOMATION 1 PLAY").Body, "\"ok\"");
    // On air whole, to the detector's 10 ms blocks.
    std::vector<TToneSegment> segments;
    EXPECT_TRUE(WaitForRecording([&](const std::vector<float>& iSamples) {
      segments = Timeline(iSamples, {kLibraryHz, kFileHz});
      return !segments.empty() && segments.back().To + kToneRate / 5 < static_cast<int64_t>(iSamples.size() / 2);
    })) << ::testing::PrintToString(segments) << Log();
    ASSERT_EQ(segments.size(), 1u) << ::testing::PrintToString(segments);
    EXPECT_EQ(segments[0].Frequency, heard);
    EXPECT_NEAR(static_cast<double>(segments[0].To - segments[0].From) / kToneRate, kSeconds, 0.011);
    EXPECT_EQ(StopProgram(), 0) << Log();
    const std::string shown = Log() + ReadFolderText(fRoot / "Log");
    EXPECT_EQ(shown.find(kPassword), std::string::npos) << "the password was shown";
    if (c.Password) {
      EXPECT_EQ(shown.find(c.Password), std::string::npos) << "the password was shown";
    }
  }
}

}  // namespace
}  // namespace skarvel::test

// The library exports to the scheduling server, from a small SQLite library:
// new songs imported, known ones left alone or updated, recognised by the
// database ID the server keeps, and the choice of the connection.
#include <gtest/gtest.h>

#include "DBLibraryTestSupport.h"
#include "NexusSimulator.h"
#include "modules/Nexus/NexusLibraryExporters.h"
#include "modules/Nexus/NexusModule.h"
#include "support/ModuleDoubles.h"

namespace skarvel {
namespace {

using test::TNexusSimulator;

// Runs the two library exporters against a simulated server, over a library that holds two songs.
// Connections writes one configuration section per station pair, then creates and registers the
// module that reads them, so it has to come before an export. Chosen lets an exporter settle on a
// connection and returns the settings, from which ExportItems finds that connection again. The
// tests compare the songs and requests held by fServer with the database IDs in fFirst and
// fSecond.
class NexusLibraryExport : public DBLibraryOnEngine {
protected:
  void SetUp() override {
    DBLibraryOnEngine::SetUp();
    // A skip in the base SetUp returns only from that function, so without this check the songs
    // would be added to a library that is not there.
    if (IsSkipped()) return;
    fInstance.Provide<IModuleList>(fModules);
    fFirst = AddPlaylistItemWithTitle("Waterloo", "ABBA");
    fSecond = AddPlaylistItemWithTitle("SOS", "ABBA");
  }
  std::string AddPlaylistItemWithTitle(const std::string& iTitle, const std::string& iArtist) {
    auto item = NewFile(iTitle + ".mp3", iTitle, iArtist);
    // 125 seconds is 2 * 60 + 5, which the server later holds as "02:05".
    item->SetDuration(125);
    return fAccess->AddPlaylistItem(item, "unsorted");
  }
  // The connections stored under "MusicMaster", read by the core module.
  void Connections(const std::vector<std::pair<std::string, std::string>>& iStations) {
    for (size_t i = 0; i < iStations.size(); ++i) {
      auto settings = CreateInstanceObject<TNexusBackendSettings>(fInstance);
      settings->SetURL(fServer.URL());
      settings->SetAudioPath(fStorage);
      // The station configuration is a copy, so changes to it take effect only through
      // SetStationConfig. Only the file name field is mapped here; the tests find the database ID
      // in field 101 and the title in 103 without setting them.
      TNexusStationConfig station = settings->GetStationConfig(nstDefault);
      station.ID = iStations[i].first;
      station.FixedFields[nffFilename] = 20;
      settings->SetStationConfig(nstDefault, station);
      TNexusStationConfig master = settings->GetStationConfig(nstMaster);
      // An empty master ID leaves the default station in use, with fields 101 and 103. With an ID
      // such as GROUP, songs are matched and written through 201 and 203 instead.
      master.ID = iStations[i].second;
      master.FixedFields[nffID] = 201;
      master.FixedFields[nffTitle] = 203;
      settings->SetStationConfig(nstMaster, master);
      auto section = fInstance.Config->Section(ccMusicMaster, "NexusBackend" + std::to_string(i));
      section->Assign(settings->GetConfig());
      section->WriteString("Type", "NexusBackendSettings");
    }
    // The sections must be written before this point, because the module takes its connections
    // from them.
    auto module = MakeModuleClass<TNexusModule>().Create(fInstance);
    module->InitializeClasses();
    module->Initialize();
    fModules->Add(INexusModule::IID, module);
  }
  // Expects the setup to succeed with nothing chosen beforehand, which holds when exactly one
  // connection is stored; with none, or with two and nobody to ask, it throws EMessage.
  IStringsPtr Chosen(const std::shared_ptr<TBaseNexusDBLibraryExporter>& iExporter) {
    IStringsPtr settings = fInstance.GetFactory().CreateStrings();
    EXPECT_TRUE(iExporter->SetupInteractive(settings));
    return settings;
  }
  std::shared_ptr<test::TFakeModuleList> fModules = std::make_shared<test::TFakeModuleList>();
  TNexusSimulator fServer;
  std::string fFirst, fSecond;
};

INSTANTIATE_TEST_SUITE_P(SQLite, NexusLibraryExport, ::testing::Values(DBTestEngines[0]), DBTestEngineName);

TEST_P(NexusLibraryExport, NewSongsAreImportedAndKnownOnesLeftOrUpdated) {
  Connections({{"FM1", ""}});
  // S9 carries the first song's database ID, so it counts as known although its title differs. S8
  // has an empty ID and matches neither song. That leaves SOS as the one new entry: 2 + 1 = 3
  // songs, the new one at index 2.
  fServer.Songs.push_back({"S9", "C9", "", {{101, fFirst}, {103, "Old title"}}});
  fServer.Songs.push_back({"S8", "C8", "", {{101, ""}, {103, "No ID"}}});
  auto newOnly = CreateInstanceObject<TNexusNewDBLibraryExporter>(fInstance);
  newOnly->ExportItems(fAccess, Library(), Chosen(newOnly), nullptr);
  ASSERT_EQ(fServer.Songs.size(), 3u);
  EXPECT_EQ(fServer.Songs[0].Fields[103], "Old title") << "a known song is left alone";
  EXPECT_EQ(fServer.Songs[2].Fields[101], fSecond);
  EXPECT_EQ(fServer.Songs[2].Fields[103], "SOS");
  EXPECT_EQ(fServer.Songs[2].Fields[20], "SOS.mp3") << "relative to the audio folder";
  EXPECT_EQ(fServer.Songs[2].Fields[12], "02:05");
  // The lookup filters on field 101, where the database ID is kept, so a changed title does not
  // make a song look new.
  ISXMLNodePtr query = CreateXMLDocFromXML(fServer.LastBody("getSongsByQuery"))->GetDocumentElement();
  EXPECT_EQ(query->SelectNode("contents/query/filters/filter")->GetAttribute("target"), "101");

  // Works on what the first export left behind: SOS now carries its database ID at index 2, so
  // both library songs are known and the count stays at 3.
  auto all = CreateInstanceObject<TNexusAllDBLibraryExporter>(fInstance);
  all->ExportItems(fAccess, Library(), Chosen(all), nullptr);
  ASSERT_EQ(fServer.Songs.size(), 3u) << "nothing new";
  EXPECT_EQ(fServer.Songs[0].Fields[103], "Waterloo") << "a known song is updated";
  EXPECT_EQ(fServer.Songs[2].Fields[103], "SOS");
}

TEST_P(NexusLibraryExport, AMasterStationIsAddressedWithItsOwnFields) {
  Connections({{"FM1", "GROUP"}});
  fServer.Songs.push_back({"S9", "C9", "", {{201, fFirst}, {203, "Old"}}});
  // S7 holds the second song's ID in field 101, but with a master station field 201 is compared,
  // so SOS is added as a third song and S7 is not taken for it.
  fServer.Songs.push_back({"S7", "C7", "", {{101, fSecond}, {103, "Default station's"}}});
  auto all = CreateInstanceObject<TNexusAllDBLibraryExporter>(fInstance);
  all->ExportItems(fAccess, Library(), Chosen(all), nullptr);
  EXPECT_EQ(fServer.Songs[0].Fields[203], "Waterloo");
  // The update has to name the cut that belongs to the song found, here C9.
  EXPECT_NE(fServer.LastBody("updateSongs").find("cutId=\"C9\""), std::string::npos);
  ASSERT_EQ(fServer.Songs.size(), 3u) << "the default station's ID field does not count";
  EXPECT_EQ(fServer.Songs[2].Fields[201], fSecond);
  EXPECT_EQ(fServer.Requests().back().Station, "GROUP");
}

TEST_P(NexusLibraryExport, TheConnectionMustBeConfiguredAndChosen) {
  Connections({});
  auto none = CreateInstanceObject<TNexusNewDBLibraryExporter>(fInstance);
  IStringsPtr settings = fInstance.GetFactory().CreateStrings();
  EXPECT_THROW(none->SetupInteractive(settings), EMessage);

  // The module registered by the first Connections call has no connections; it is removed so that
  // the one registered next is found in its place.
  fModules->Remove(INexusModule::IID);
  Connections({{"FM1", ""}, {"FM2", ""}});
  auto two = CreateInstanceObject<TNexusNewDBLibraryExporter>(fInstance);
  EXPECT_THROW(two->SetupInteractive(settings), EMessage) << "nothing chosen yet";
  // Both connections share the URL, so the station key decides between them; the two keys together
  // name one connection.
  settings->SetValue(NexusExportURLKey, fServer.URL());
  settings->SetValue(NexusExportStationKey, "FM2");
  EXPECT_TRUE(two->SetupInteractive(settings)) << "an earlier choice stays";
  // ExportItems looks the connection up from the settings it is given, so a pair that matches none
  // fails here even though setup succeeded before.
  settings->SetValue(NexusExportStationKey, "FM3");
  try {
    two->ExportItems(fAccess, Library(), settings, nullptr);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Unknown Nexus API: " + fServer.URL() + ", FM3");
  }
  EXPECT_TRUE(fServer.Requests().empty());

  // With a user to ask, the connection is chosen in "Select Nexus API", the earlier choice preselected.
  class TPickingDialogs final : public IDBLibraryDialogs {
  public:
    // The dialogs other than SelectItem answer as if cancelled and leave no record.
    bool PromptSaveFilename(const IStringsPtr&, const std::string&, std::string&) override { return false; }
    bool InputQueryWithHistory(const std::string&, const std::string&, const std::string&, std::string&) override {
      return false;
    }
    bool SelectPlaylistExporter(const std::string&, std::string&, std::string&) override { return false; }
    bool SelectItem(const std::string& iCaption, const std::vector<std::string>& iItems, int& ioIndex) override {
      // The index is recorded before Pick overwrites it, so Asked shows which entry was
      // preselected.
      Asked.push_back(iCaption + " " + std::to_string(iItems.size()) + " " + std::to_string(ioIndex));
      Items = iItems;
      ioIndex = Pick;
      return Pick >= 0;
    }
    std::vector<std::string> Asked, Items;
    int Pick = 0;
  };
  // Until now no dialogs were provided, so an open choice was an error; from here on the same
  // exporter asks through them.
  auto dialogs = fInstance.Provide<IDBLibraryDialogs>(std::make_shared<TPickingDialogs>());
  settings->SetValue(NexusExportStationKey, "FM2");
  EXPECT_TRUE(two->SetupInteractive(settings));
  EXPECT_EQ(settings->GetValue(NexusExportStationKey), "FM1");
  EXPECT_EQ(dialogs->Items, (std::vector<std::string>{fServer.URL() + " - FM1", fServer.URL() + " - FM2"}));
  // A negative pick stands for cancelling: SelectItem returns false and the settings must not be
  // touched.
  dialogs->Pick = -1;
  EXPECT_FALSE(two->SetupInteractive(settings)) << "cancelled";
  EXPECT_EQ(settings->GetValue(NexusExportStationKey), "FM1") << "the settings stay";
  // The first question had FM2 preselected, index 1 of 2 entries. Picking entry 0 stored FM1, so
  // the second question starts at index 0.
  EXPECT_EQ(dialogs->Asked, (std::vector<std::string>{"Select Nexus API 2 1", "Select Nexus API 2 0"}));
}

TEST_P(NexusLibraryExport, AFailingServerStopsTheExport) {
  Connections({{"FM1", ""}});
  auto exporter = CreateInstanceObject<TNexusNewDBLibraryExporter>(fInstance);
  IStringsPtr settings = Chosen(exporter);
  // Set only after the choice is made, so that the failure falls within ExportItems.
  fServer.SetBehaviour(TNexusSimulator::nbHTTPError);
  try {
    exporter->ExportItems(fAccess, Library(), settings, nullptr);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Request error: ", 0), 0u) << e.what();
  }
  // The lookup is the first command, and its failure must end the export before songs are sent:
  // without knowing which are known, both would look new.
  EXPECT_EQ(fServer.Commands(), (std::vector<std::string>{"getSongsByQuery"})) << "nothing sent after the failure";
}

TEST_P(NexusLibraryExport, WithoutAnIDFieldNothingIsSent) {
  Connections({{"FM1", ""}});
  // Changes the connection the running module holds, not the stored section, so no reload is
  // needed.
  INexusBackendSettingsPtr connection = NexusBackends(fInstance)->GetItem(0);
  TNexusStationConfig station = connection->GetStationConfig(nstDefault);
  // Field number 0 means not mapped.
  station.FixedFields[nffID] = 0;
  connection->SetStationConfig(nstDefault, station);
  auto exporter = CreateInstanceObject<TNexusAllDBLibraryExporter>(fInstance);
  // Setup still succeeds without the ID field; the check comes in ExportItems, ahead of the first
  // request.
  IStringsPtr settings = Chosen(exporter);
  try {
    exporter->ExportItems(fAccess, Library(), settings, nullptr);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "ID field is not configured");
  }
  EXPECT_TRUE(fServer.Requests().empty());
}

}  // namespace
}  // namespace skarvel

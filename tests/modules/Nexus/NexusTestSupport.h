#pragma once
// An instance with the real factory and file items, the scheduling server
// simulator on its own port and a connection to it with a small field
// mapping: artist 102, title 103, duration 12, file name 20, ID 101,
// metadata 30, category 3, regional variants 60, a mood attribute 40 and the
// ramp 1 cue field 50. The instance has a database list of its own.
#include <memory>
#include <string>

#include "Classes/lists/DatabaseList.h"
#include "DBAccessTestSupport.h"
#include "modules/Nexus/NexusBackend.h"
#include "modules/Nexus/NexusModule.h"
#include "support/ModuleDoubles.h"
#include "NexusSimulator.h"

namespace skarvel::test {

// The test instance with the station's on-air switch.
class TNexusTestInstance : public TDBAccessTestInstance {
public:
  bool GetOnAir() override { return OnAir; }
  bool OnAir = true;
  std::shared_ptr<TDatabaseList> Databases = Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(*this, true));
};

class TNexusTestFixture : public ::testing::Test {
protected:
  TNexusTestFixture() {
    // Failing exchanges in these tests give up after a second of silence.
    fInstance.Config->Set("Skarvel", "Options", "HTTPTimeout", "1000");
    fSettings = CreateInstanceObject<TNexusBackendSettings>(fInstance);
    fSettings->SetURL(fServer.URL());
    fSettings->SetAudioPath(fInstance.GetRootFolder() + "audio");
    TNexusStationConfig station = fSettings->GetStationConfig(nstDefault);
    station.ID = "FM1";
    station.FixedFields[nffFilename] = 20;
    station.FixedFields[nffMetadata] = 30;
    station.FixedFields[nffRegionalized] = 60;
    station.AttributeFields = {{"Mood", 40}};
    station.CuePositionFields[ptRamp1] = 50;
    fSettings->SetStationConfig(nstDefault, station);
    fServer.FieldNames = {{3, "Category"}, {12, "Runtime"}, {20, "Filename"}, {101, "ID"}, {102, "Artist"}, {103, "Title"}};
  }
  bool LogHas(const std::string& iText) {
    for (const auto& entry : fInstance.Log().Entries())
      if (entry.Message.find(iText) != std::string::npos) return true;
    return false;
  }
  // The core module with the connections stored in the configuration,
  // found by the instance's module list.
  std::shared_ptr<TModule> LoadNexusModule() {
    auto module = MakeModuleClass<TNexusModule>().Create(fInstance);
    module->InitializeClasses();
    module->Initialize();
    fModules->Remove(INexusModule::IID);
    fModules->Add(INexusModule::IID, module);
    return module;
  }
  // Stores the fixture's connection as the configuration's connection iIndex.
  void StoreConnection(int iIndex, const INexusBackendSettingsPtr& iSettings) {
    auto section = fInstance.Config->Section(ccMusicMaster, "NexusBackend" + std::to_string(iIndex));
    section->Assign(iSettings->GetConfig());
    section->WriteString("Type", "NexusBackendSettings");
  }
  TNexusBackendPtr Backend() { return CreateNexusBackend(fInstance, fSettings); }
  void AddSong(const std::string& iID, const std::string& iCategory, const std::string& iArtist,
               const std::string& iTitle, const std::string& iFile, const std::string& iDBID = "") {
    TNexusSimulator::TSimSong song{iID, "C" + iID.substr(1), iCategory, {{102, iArtist}, {103, iTitle}, {12, "03:10"}}};
    if (!iFile.empty()) song.Fields[20] = iFile;
    if (!iDBID.empty()) song.Fields[101] = iDBID;
    fServer.Songs.push_back(song);
  }

  TNexusTestInstance fInstance;
  std::shared_ptr<TFakeModuleList> fModules = fInstance.Provide<IModuleList>(std::make_shared<TFakeModuleList>());
  TNexusSimulator fServer;
  std::shared_ptr<TNexusBackendSettings> fSettings;
};

}  // namespace skarvel::test

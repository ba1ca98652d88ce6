// The server connections: what they store and read back (field mapping per
// station, attributes in order, passwords never in the clear), the address
// with its login, and the list the core module reads from the configuration.
#include <gtest/gtest.h>

#include "NexusTestSupport.h"

namespace skarvel {
namespace {

// Checks the settings object through its stored text, its getters and the module's list. Read
// turns "Key=Value" lines into a new settings object, so comparing that object with fSettings
// tests what the text carries and nothing else. fSettings and fServer come from the base fixture,
// which also supplies expected values that no test here sets, such as station FM1 and attribute
// number 40. The list tests store their connections first and load the module afterwards.
class NexusSettings : public test::TNexusTestFixture {
protected:
  std::shared_ptr<TNexusBackendSettings> Read(const IConfigValuesPtr& iValues) {
    auto settings = CreateInstanceObject<TNexusBackendSettings>(fInstance);
    settings->SetConfig(iValues);
    return settings;
  }
  // Adds one "Key=Value" line per entry, in the order given. GetConfig returns the same type, so
  // Read accepts either source.
  IConfigValuesPtr Lines(std::initializer_list<const char*> iLines) {
    IConfigValuesPtr values = TConfigStringList::Create();
    for (const char* line : iLines) values->Add(line);
    return values;
  }
};

TEST_F(NexusSettings, ASectionWithOnlyTheAddressHasTheDefaultMapping) {
  auto settings = Read(Lines({"URL=http://mm.example:9000/"}));
  EXPECT_EQ(settings->GetURL(), "http://mm.example:9000/");
  // Both stations go through the same checks, because the defaults must hold for each of them when
  // no line names a station.
  for (TNexusStationType station : {nstDefault, nstMaster}) {
    TNexusStationConfig config = settings->GetStationConfig(station);
    EXPECT_EQ(config.ID, "");
    EXPECT_EQ(config.FixedFields[nffArtist], 102);
    EXPECT_EQ(config.FixedFields[nffTitleKeywords], 105);
    EXPECT_EQ(config.FixedFields[nffComment], 144);
    EXPECT_EQ(config.FixedFields[nffColorKey], 3);
    EXPECT_EQ(config.FixedFields[nffFilename], 0);
    EXPECT_TRUE(config.AttributeFields.empty());
  }
}

TEST_F(NexusSettings, TheMappingIsStoredPerStationAndReadBack) {
  // This is a local copy: the changes below reach fSettings with SetStationConfig, and the parts
  // left alone are written back as they were.
  TNexusStationConfig master = fSettings->GetStationConfig(nstMaster);
  master.ID = "GROUP";
  // Tempo comes first although Era is lower both by name and by number, so sorting on either would
  // swap the two and fail the order check below.
  master.AttributeFields = {{"Tempo", 61}, {"Era", 60}};
  master.CuePositionFields[ptOutro] = 70;
  fSettings->SetStationConfig(nstMaster, master);
  TNexusCuePositionFormats formats;
  formats[ptRamp1] = "nn:ss.z";
  fSettings->SetCuePositionFormats(formats);
  fSettings->SetNexusPassword("token-secret");
  fSettings->SetPassword("web-secret");

  IConfigValuesPtr stored = fSettings->GetConfig();
  EXPECT_EQ(stored->ReadString("Default_ID", ""), "FM1");
  EXPECT_EQ(stored->ReadString("Default_FixedField_Filename", ""), "20");
  EXPECT_EQ(stored->ReadString("Master_Attribute_Tempo", ""), "61");
  EXPECT_EQ(stored->ReadString("Master_CuePositionField_Outro", ""), "70");
  // The fallback "missing" tells a key written as 0 from a key that was not written; a fallback of
  // "0" would pass in both cases.
  EXPECT_EQ(stored->ReadString("Default_CuePositionField_Anchor", "missing"), "0") << "all 17 are written";
  EXPECT_EQ(stored->ReadString("CuePositionFormat_Ramp1", ""), "nn:ss.z");
  EXPECT_EQ(stored->ReadString("CuePositionFormat_CueIn", "missing"), "");
  for (const char* key : {"Password", "NexusPassword"}) {
    // An absent key would pass here too, so it is the read-back below that shows both passwords
    // were kept.
    EXPECT_EQ(stored->ReadString(key, "").find("secret"), std::string::npos) << key << " is stored in the clear";
  }

  auto again = Read(stored);
  EXPECT_EQ(again->GetStationConfig(nstDefault), fSettings->GetStationConfig(nstDefault));
  EXPECT_EQ(again->GetStationConfig(nstMaster), fSettings->GetStationConfig(nstMaster));
  EXPECT_EQ(again->GetStationConfig(nstMaster).AttributeFields[0].Name, "Tempo") << "attributes keep their order";
  EXPECT_EQ(again->GetCuePositionFormats(), formats);
  EXPECT_EQ(again->GetNexusPassword(), "token-secret");
  EXPECT_EQ(again->GetPassword(), "web-secret");
}

TEST_F(NexusSettings, UnreadableNumbersKeepTheirDefaultOrBecomeZero) {
  auto settings = Read(Lines({"Default_FixedField_Title=abc", "Default_Attribute_Mood=abc",
                              "Default_CuePositionField_Ramp1=x", "Master_FixedField_Artist=7"}));
  // The same kind of bad text ends in two ways: the fixed field stays at 103, while the attribute
  // and the cue position become 0. The valid Master line is still read.
  TNexusStationConfig config = settings->GetStationConfig(nstDefault);
  EXPECT_EQ(config.FixedFields[nffTitle], 103) << "a fixed field keeps its current number";
  ASSERT_EQ(config.AttributeFields.size(), 1u);
  EXPECT_EQ(config.AttributeFields[0], (TNexusAttributeField{"Mood", 0}));
  EXPECT_EQ(config.CuePositionFields[ptRamp1], 0);
  EXPECT_EQ(settings->GetStationConfig(nstMaster).FixedFields[nffArtist], 7);
  EXPECT_EQ(settings->GetAttributeFieldID(nstDefault, "Mood"), 0);
  EXPECT_EQ(fSettings->GetAttributeFieldID(nstDefault, "Mood"), 40);
  // An unknown name gives 0, just as "Mood" with an unreadable number does above, so 0 alone does
  // not tell the two apart.
  EXPECT_EQ(fSettings->GetAttributeFieldID(nstDefault, "mood"), 0) << "names compare with letter case";
}

TEST_F(NexusSettings, TheFullAddressCarriesTheHTTPLogin) {
  // Each case holds user, password and expected address. A password without a user is dropped, and
  // "@", ":" and "/" are percent-encoded because unencoded they would be read as separators of the
  // address.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"", "", "http://mm:8080/api"},
      {"", "ignored", "http://mm:8080/api"},
      {"web", "", "http://web@mm:8080/api"},
      {"web", "p@ss:w/rd", "http://web:p%40ss%3Aw%2Frd@mm:8080/api"},
  };
  for (const auto& [user, password, expected] : cases) {
    fSettings->SetURL("http://mm:8080/api");
    fSettings->SetUser(user);
    fSettings->SetPassword(password);
    EXPECT_EQ(fSettings->GetFullURL(), expected);
  }
  // The last case left a user and a password set, yet the caption shows the plain address and the
  // station.
  EXPECT_EQ(fSettings->GetCaption(), "http://mm:8080/api - FM1");
}

TEST_F(NexusSettings, TheModuleReadsTheConnectionsAndFindsThemByAddressAndStation) {
  StoreConnection(0, fSettings);
  // Going through the stored text gives a separate object with the same address and station, so
  // the alias can be changed without touching fSettings.
  auto second = Read(fSettings->GetConfig());
  second->SetAlias("second");
  StoreConnection(1, second);
  auto other = Read(fSettings->GetConfig());
  TNexusStationConfig station = other->GetStationConfig(nstDefault);
  station.ID = "FM2";
  other->SetStationConfig(nstDefault, station);
  StoreConnection(2, other);
  LoadNexusModule();
  INexusBackendSettingsListPtr list = NexusBackends(fInstance);
  ASSERT_EQ(list->GetCount(), 3);
  // Entries 0 and 1 match equally; the empty alias shows that entry 0 was returned.
  EXPECT_EQ(list->FindByURLAndStation(fServer.URL(), "FM1")->GetAlias(), "") << "the first of two";
  EXPECT_EQ(list->FindByURLAndStation(fServer.URL(), "FM2")->GetStationConfig(nstDefault).FixedFields[nffFilename], 20);
  try {
    // The station differs from FM1 in letter case alone, so the lookup must throw, and the message
    // repeats the text that was asked for.
    list->FindByURLAndStation(fServer.URL(), "fm1");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Unknown Nexus API: " + fServer.URL() + ", fm1");
  }
}

TEST_F(NexusSettings, NothingStoredGivesAnEmptyList) {
  LoadNexusModule();
  EXPECT_EQ(NexusBackends(fInstance)->GetCount(), 0);
}

}  // namespace
}  // namespace skarvel

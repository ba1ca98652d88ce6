// User scripts and the scheduling server: a script takes a configured
// connection, makes its own client on it and sends commands of the server's
// XML interface itself, reading the reply's contents and errors.
#include <gtest/gtest.h>

#include "NexusSimulator.h"
#include "ScriptApiTestSupport.h"
#include "modules/Nexus/NexusDatabase.h"
#include "modules/Nexus/NexusModule.h"
#include "modules/Nexus/NexusScriptPlugin.h"

namespace skarvel::test {
namespace {

// Two connections to the same simulator differ only in station and alias, so a script can't tell
// them apart by address and has to choose by station.
class NexusScriptApi : public ScriptApiFixture {
protected:
  // As a member this list is in place before SetUp runs and stays until the fixture is destroyed.
  TModuleClassListScope fNexusModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                       MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                       MakeModuleClass<TScriptingModule>(), MakeModuleClass<TNexusModule>()}};
  TNexusSimulator fServer;

  void SetUp() override {
    ScriptApiFixture::SetUp();
    // Naming a user makes the simulator ask for a login, so the tests can see when a client
    // fetches a token. Both connections below carry the same user and password.
    fServer.User = "script";
    fServer.Password = "secret";
    fServer.Categories = {{"1", "A", "Current"}, {"2", "G", "Gold"}};
    for (const char* station : {"FM1", "FM2"}) {
      auto settings = CreateInstanceObject<TNexusBackendSettings>(Instance());
      settings->SetURL(fServer.URL());
      settings->SetNexusUser("script");
      settings->SetNexusPassword("secret");
      settings->SetAlias(std::string("alias ") + station);
      // The configuration is edited as a local value. The new station ID reaches the settings only
      // through SetStationConfig.
      TNexusStationConfig config = settings->GetStationConfig(nstDefault);
      config.ID = station;
      settings->SetStationConfig(nstDefault, config);
      // The order matters: FM1 lands at index 0 and FM2 at index 1, and the test below reads the
      // alias back by that index.
      NexusBackends(Instance())->Add(settings);
    }
  }
};

// A command that answers nothing succeeds when the script lets the contents
// be missing and fails with the client's reason when it does not; a query's
// contents and the server's errors reach the script; the list a script gets
// is the running one.
TEST_F(NexusScriptApi, ScriptsSendCommandsThroughTheirOwnClient) {
  // Both connections share one URL, so the lookup succeeds only if it also compares the station.
  // The two pings differ only in the last argument, which decides whether missing contents are an
  // error. GetItem(1) is the second category, Gold. The getSongInfo request names FM9, a station
  // neither connection has, and still goes out through the same client.
  const std::string printed = Run(
      "var L: INexusBackendSettingsList; S: INexusBackendSettings; B: INexusBackend;\n"
      "    R: TNexusRequest; A: TNexusReply;\n"
      "begin\n"
      "  L := GetNexusBackendSettings;\n"
      "  S := L.FindByURLAndStation(L.GetItem(0).GetURL, 'FM2');\n"
      "  Print(S.GetAlias + ' ' + IntToStr(L.GetCount));\n"
      "  B := CreateNexusBackend(S);\n"
      "  A := B.PerformRequest(B.PrepareRequest('ping', nstDefault), True);\n"
      "  Print('ping: ' + A.Status + ', ' + IntToStr(Length(A.Errors)) + ' errors');\n"
      "  try B.PerformRequest(B.PrepareRequest('ping', nstDefault), False); except Print(GetExceptionMessage); end;\n"
      "  A := B.PerformRequest(B.PrepareRequest('getCategoryList', nstDefault), False);\n"
      "  Print(A.Contents.GetChildNodes.GetItem(0).GetChildNodes.GetItem(1).GetChildNodeText('name', '?'));\n"
      "  R := B.PrepareRequestForStationID('getSongInfo', 'FM9');\n"
      "  R.Contents.AddChild('songList', '');\n"
      "  A := B.PerformRequest(R, False);\n"
      "  Print('songs: ' + IntToStr(A.Contents.GetChildNodes.GetItem(0).GetChildNodes.GetCount));\n"
      "  try B.PerformRequest(B.PrepareRequest('shuffle', nstDefault), False); except Print(GetExceptionMessage); end;\n"
      "  S.SetAlias('renamed');\n"
      "  Print(IntToStr(Ord(nffTitle)) + ' ' + ccMusicMaster + ' ' + IntToStr(NeverUpdateNexusFixedFields));\n"
      "end.");
  EXPECT_EQ(printed,
            "alias FM2 2\n"
            "ping: ok, 0 errors\n"
            "Request error: Contents not found\n"
            "Gold\n"
            "songs: 0\n"
            "Request error: Server replied: Unknown command shuffle\n"
            "2 MusicMaster 3\n");
  // Index 1 is the FM2 connection, the one the script found and renamed.
  EXPECT_EQ(NexusBackends(Instance())->GetItem(1)->GetAlias(), "renamed") << "the script edits the running list";
  std::vector<std::string> logins, stations;
  for (const auto& request : fServer.Requests()) {
    // Logins are kept apart from the other commands, whose entries record the station and whether
    // a token came along, as in "ping@FM2+token".
    if (request.Command == "getAuthToken") logins.push_back(request.Station);
    else stations.push_back(request.Command + "@" + request.Station + (request.AuthToken.empty() ? "" : "+token"));
  }
  EXPECT_EQ(logins, (std::vector<std::string>{"FM2"})) << "one login for the client's life";
  // The second ping is listed although it failed for the script: the client complains about
  // missing contents only after the server has answered. The refused shuffle appears once and
  // causes no new login, since its error has nothing to do with the token.
  EXPECT_EQ(stations, (std::vector<std::string>{"ping@FM2+token", "ping@FM2+token", "getCategoryList@FM2+token",
                                                "getSongInfo@FM9+token", "shuffle@FM2+token"}));
}

// A script reads the database's options as a set and changes them.
TEST_F(NexusScriptApi, ScriptsReadAndSetTheDatabasesOptions) {
  auto database = CreateInstanceObject<TNexusDatabase>(Instance());
  // One option starts on and the other off, so the script sees "0 1" first. Adding the one and
  // removing the other must turn that into "1 0", which shows both set operators at work.
  database->SetOptions(TNexusOptions{noDisableFieldUpdate});
  // The database is not looked up anywhere: the callback at the end offers this very object to the
  // script under the name NexusDatabase.
  const std::string printed = Run(
      "var D: INexusDatabase; O: TNexusOptions;\n"
      "begin\n"
      "  D := NexusDatabase;\n"
      "  O := D.GetOptions;\n"
      "  Print(IntToStr(Ord(noReconciliation in O)) + ' ' + IntToStr(Ord(noDisableFieldUpdate in O)));\n"
      "  D.SetOptions(O + [noReconciliation] - [noDisableFieldUpdate]);\n"
      "  O := D.GetOptions;\n"
      "  Print(IntToStr(Ord(noReconciliation in O)) + ' ' + IntToStr(Ord(noDisableFieldUpdate in O)));\n"
      "end.",
      [&](TSkarvelScript& iHost) { Offer(iHost, "NexusDatabase", "INexusDatabase", database); });
  EXPECT_EQ(printed, "0 1\n1 0\n");
  EXPECT_EQ(database->GetOptions(), TNexusOptions{noReconciliation}) << "the script changed the live object";
}

}  // namespace
}  // namespace skarvel::test

// The scheduling server client: the envelope and its reading (with a fuzz
// of broken and oversized replies), the token login, the commands and the
// conversion of songs to items and back, against the simulated server.
#include <gtest/gtest.h>

#include <random>

#include "Classes/core/Clock.h"
#include "NexusTestSupport.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {
namespace {

using test::TNexusSimulator;

// ---------------------------------------------------------------- envelope

TEST(NexusEnvelope, RequestsCarryCommandStationAndTokenAroundTheirContents) {
  // The token is set twice on purpose. A second authToken attribute beside the first would make
  // the document malformed, and the parse below would fail.
  TNexusRequest request = PrepareNexusRequest("getSchedule", "");
  request.Contents->AddChild("startTime", "2026-12-17T08:00:00");
  SetNexusRequestToken(request, "t1");
  SetNexusRequestToken(request, "t2");
  // The encoded text is parsed again, so the checks see what would be sent and not the request's
  // own node tree.
  ISXMLDocumentPtr sent = CreateXMLDocFromXML(EncodeNexusRequest(request));
  ISXMLNodePtr root = sent->GetDocumentElement();
  EXPECT_EQ(root->GetNodeName(), "mmRequest");
  EXPECT_EQ(root->GetAttribute("command"), "getSchedule");
  EXPECT_TRUE(root->HasAttribute("station")) << "an empty station is still sent";
  EXPECT_EQ(root->GetAttribute("authToken"), "t2") << "a later token replaces the earlier";
  EXPECT_EQ(root->GetChildNodeText("contents/startTime", ""), "2026-12-17T08:00:00");
}

// One reply body and what reading it must give. When Refused is set, the members after it are not
// compared, because the loop goes on once the exception is seen.
struct TReplyCase {
  const char* Name;
  std::string Body;
  bool Refused;
  std::string Status;
  bool HasContents;
  std::vector<std::string> Errors;
};

TEST(NexusEnvelope, RepliesAreReadOrRefusedWhole) {
  // The binary row passes its length of 4 explicitly, since the leading zero byte would otherwise
  // end the literal. The row with errors beside contents shows that neither part excludes the
  // other.
  const std::vector<TReplyCase> cases = {
      {"contents", "<mmReply status=\"ok\"><contents><a/></contents></mmReply>", false, "ok", true, {}},
      {"errors in order", "<mmReply status=\"x\"><errors><error>one</error><error>two</error></errors></mmReply>",
       false, "x", false, {"one", "two"}},
      {"errors beside contents", "<mmReply><contents/><errors><error>e</error></errors></mmReply>", false, "", true, {"e"}},
      {"nothing", "<mmReply/>", false, "", false, {}},
      {"not XML", "<mmReply><contents>", true, "", false, {}},
      {"empty body", "", true, "", false, {}},
      {"other document", "<html><body/></html>", true, "", false, {}},
      {"binary", std::string("\0\xff\xfe<", 4), true, "", false, {}},
      {"entity bomb", "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                      "<mmReply><errors><error>&b;&b;&b;</error></errors></mmReply>", false, "", false, {""}},
  };
  for (const TReplyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Refused) {
      EXPECT_THROW(DecodeNexusReply(c.Body), ENexusProtocolError);
      continue;
    }
    TNexusReply reply = DecodeNexusReply(c.Body);
    EXPECT_EQ(reply.Status, c.Status);
    // A null pointer stands for missing contents. An empty contents element still gives a node, as
    // the row with "<contents/>" expects.
    EXPECT_EQ(reply.Contents != nullptr, c.HasContents);
    // This reply has to be accepted, but its error is judged by length and not by text, so the
    // empty string in its row is not compared.
    if (std::string(c.Name) == "entity bomb") {
      // An assertion that ends the test is needed here, because the next check reads the first
      // error.
      ASSERT_EQ(reply.Errors.size(), 1u);
      EXPECT_LT(reply.Errors[0].size(), 1000u) << "entities are not expanded";
    } else {
      EXPECT_EQ(reply.Errors, c.Errors);
    }
  }
  // The body is 19 + 2000 + 21 = 2040 bytes long. A limit of 2040 accepts it and 2039 refuses it,
  // so the limit is the largest size still allowed.
  const std::string big = "<mmReply><contents>" + std::string(2000, 'x') + "</contents></mmReply>";
  EXPECT_NO_THROW(DecodeNexusReply(big, big.size()));
  EXPECT_THROW(DecodeNexusReply(big, big.size() - 1), ENexusProtocolError);
}

// Mutated replies and random bytes either read or are refused as protocol
// errors; nothing else escapes and nothing crashes (run under the sanitizers).
TEST(NexusEnvelope, FuzzedRepliesAreReadOrRefused) {
  // The seed holds songs, a schedule and an error, so the edits can strike each of these parts.
  const std::string seed =
      "<?xml version=\"1.0\"?><mmReply status=\"ok\"><contents><songList><song songId=\"S1\" cutId=\"C1\">"
      "<field id=\"102\">ABBA</field><field id=\"103\">SOS</field></song></songList><schedule><element class=\"M\" "
      "songId=\"S1\" historyId=\"7\">x</element></schedule></contents><errors><error>e</error></errors></mmReply>";
  // The fixed seed gives the same inputs on every run of a build, so a failing round can be
  // reproduced.
  std::mt19937 random(20261217);
  int read = 0, refused = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string body = seed;
    const int edits = 1 + static_cast<int>(random() % 8);
    // Erasing can leave nothing, and the modulo by the body's size below would then divide by
    // zero.
    for (int e = 0; e < edits && !body.empty(); ++e) {
      const size_t at = random() % body.size();
      switch (random() % 4) {
        case 0: body[at] = static_cast<char>(random() % 256); break;
        // The count may reach past the end, in which case std::string erases only what is there.
        case 1: body.erase(at, 1 + random() % 16); break;
        case 2: body.insert(at, body.substr(random() % body.size(), random() % 32)); break;
        default: body.insert(at, 1, "<>&\"/="[random() % 6]); break;
      }
    }
    // Every tenth round, starting with round 0, drops the edited reply for 0 to 255 random bytes.
    // That makes 400 of the 4000 rounds, and an empty body can be among them.
    if (round % 10 == 0) {
      body.resize(random() % 256);
      for (char& c : body) c = static_cast<char>(random() % 256);
    }
    // Only the protocol error is caught. Any other exception leaves the loop and fails the test.
    try {
      // Eight edits add at most 8 * 31 = 248 bytes to a seed of a few hundred, so the limit is not
      // reached here and refusals come from the content.
      TNexusReply reply = DecodeNexusReply(body, 4096);
      if (reply.Contents) reply.Contents->SelectNodes("songList/song");
      ++read;
    } catch (const ENexusProtocolError&) {
      ++refused;
    }
  }
  // If either count stayed at zero, the loop would have exercised only one of the two outcomes.
  EXPECT_GT(read, 0);
  EXPECT_GT(refused, 0);
}

// ---------------------------------------------------------------- login

class NexusClient : public test::TNexusTestFixture {};

// With a user configured, the client fetches a token before its first command and sends it with
// both commands. The single getAuthToken in the list shows that the second command did not log in
// again.
TEST_F(NexusClient, LogsInOnceAndReusesTheToken) {
  fServer.User = "music";
  fServer.Password = "s3cret";
  fSettings->SetNexusUser("music");
  fSettings->SetNexusPassword("s3cret");
  auto backend = Backend();
  backend->PerformRequest(backend->PrepareRequest("ping", nstDefault), true);
  backend->PerformRequest(backend->PrepareRequest("getCategoryList", nstDefault), false);
  EXPECT_EQ(fServer.Commands(), (std::vector<std::string>{"getAuthToken", "ping", "getCategoryList"}));
  const auto requests = fServer.Requests();
  EXPECT_EQ(requests[0].Station, "FM1");
  // The password does have to be in the login's body. The loop at the end then makes sure it did
  // not reach the log on the way.
  EXPECT_NE(requests[0].Body.find("<password>s3cret</password>"), std::string::npos);
  EXPECT_EQ(requests[1].AuthToken, "token-1");
  EXPECT_EQ(requests[2].AuthToken, "token-1");
  for (const auto& entry : fInstance.Log().Entries())
    EXPECT_EQ(entry.Message.find("s3cret"), std::string::npos) << entry.Message;
}

// The second ping still carries token-1 and is refused, so the client logs in, receives token-2
// and sends the same ping again. The caller sees one successful call, while the server sees three
// requests for it.
TEST_F(NexusClient, AStaleTokenCostsOneLoginAndOneRepetition) {
  fServer.User = "music";
  fSettings->SetNexusUser("music");
  auto backend = Backend();
  backend->PerformRequest(backend->PrepareRequest("ping", nstDefault), true);
  fServer.ExpireTokens();
  backend->PerformRequest(backend->PrepareRequest("ping", nstDefault), true);
  EXPECT_EQ(fServer.Commands(), (std::vector<std::string>{"getAuthToken", "ping", "ping", "getAuthToken", "ping"}));
  EXPECT_EQ(fServer.Requests().back().AuthToken, "token-2");
  // A further ping must go out with token-2. A client that forgot the renewed token would show a
  // different one here.
  backend->PerformRequest(backend->PrepareRequest("ping", nstDefault), true);
  EXPECT_EQ(fServer.Requests().back().AuthToken, "token-2") << "the new token is kept";
}

// Without a user the client does not log in ahead: ping goes first, and the server's refusal
// triggers the login. That login fails inside the running request, hence the "Request error:"
// prefix, which the test after this one does not expect. The ping is not repeated.
TEST_F(NexusClient, WithoutAUserTheServerAsksForALoginOnce) {
  fServer.User = "music";  // the client has no user: an empty login is tried once, and refused
  auto backend = Backend();
  try {
    backend->PerformRequest(backend->PrepareRequest("ping", nstDefault), true);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Request error: Nexus authentication error: Invalid user name or password");
  }
  EXPECT_EQ(fServer.Commands(), (std::vector<std::string>{"ping", "getAuthToken"}));
}

TEST_F(NexusClient, ALoginRefusedBeforeTheRequestIsReportedAsSuch) {
  fServer.User = "music";
  fServer.Password = "right";
  fSettings->SetNexusUser("music");
  fSettings->SetNexusPassword("wrong");
  auto backend = Backend();
  try {
    backend->PerformRequest(backend->PrepareRequest("ping", nstDefault), true);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Nexus authentication error: Invalid user name or password");
  }
  // The ping itself was not sent, because the failed login ended the call first.
  EXPECT_EQ(fServer.Commands(), (std::vector<std::string>{"getAuthToken"}));
}

TEST_F(NexusClient, ServerErrorsAndMissingContentsBecomeRequestErrors) {
  auto backend = Backend();
  // The unknown command fails even though missing contents are allowed: that permission does not
  // hide errors the server reports.
  const std::vector<std::tuple<std::string, bool, std::string>> cases = {
      {"noSuchCommand", true, "Request error: Server replied: Unknown command noSuchCommand"},
      {"ping", false, "Request error: Contents not found"},
  };
  for (const auto& [command, ignoreContents, message] : cases) {
    try {
      backend->PerformRequest(backend->PrepareRequest(command, nstDefault), ignoreContents);
      ADD_FAILURE() << command << ": no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  // The same client is used again, so the two failures must not have left it unusable.
  EXPECT_NO_THROW(backend->PerformRequest(backend->PrepareRequest("ping", nstDefault), true));
}

TEST_F(NexusClient, TheHTTPLoginTravelsWithTheAddressAndIsNeverShown) {
  // The password contains "@" and ":", which separate the parts of an address. Put into the URL
  // unescaped, it would be split in the wrong place.
  fServer.BasicAuth = "web:p@ss:w";
  fSettings->SetUser("web");
  fSettings->SetPassword("p@ss:w");
  auto backend = Backend();
  EXPECT_NO_THROW(backend->PerformRequest(backend->PrepareRequest("ping", nstDefault), true));
  fSettings->SetPassword("wrong");
  // A new client is made after the password changes, so the test does not depend on an existing
  // client noticing changed settings.
  auto refused = Backend();
  try {
    refused->PerformRequest(refused->PrepareRequest("ping", nstDefault), true);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    // The HTTP status 401 must be named so that the cause is clear, but the password that was
    // tried must not be in the text.
    EXPECT_NE(std::string(e.what()).find("401"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("wrong"), std::string::npos) << e.what();
  }
}

// A server that answers late, not at all, wrongly or without end: a clear
// error within the time-out (1 s of silence here, 3 s for a whole reply).
TEST_F(NexusClient, AFailingServerGivesAClearErrorInTime) {
  // Expected is the beginning of the message, not all of it, as the check below uses starts_with.
  struct TCase {
    TNexusSimulator::TBehaviour Behaviour;
    std::string Expected;
  };
  // Silence is ended by the client's own watchdog or, should it come first, the HTTP layer.
  const std::string silence = "Request error: The server sent nothing for 1 seconds";
  const std::string slow = "Request error: Operation too slow";
  const std::vector<TCase> cases = {
      {TNexusSimulator::nbSilent, silence},
      {TNexusSimulator::nbLate, silence},
      {TNexusSimulator::nbHTTPError, "Request error: HTTP/1.1 500 Internal Server Error"},
      {TNexusSimulator::nbNotXML, "Request error: The reply is not XML"},
      {TNexusSimulator::nbNotAReply, "Request error: The reply is not a reply of the server (document element \"html\")"},
      {TNexusSimulator::nbHuge, "Request error: The reply exceeds the limit of 65536 bytes"},
      {TNexusSimulator::nbTrickle, "Request error: The server did not finish its reply within 3 seconds"},
  };
  // Five seconds is far beyond the one second of silence allowed, so a late server has to look the
  // same to the client as a silent one.
  fServer.LateMs = 5000;
  // 1 << 20 is 1048576 bytes, sixteen times the 65536 the client is told to accept below.
  fServer.HugeBytes = 1 << 20;
  fServer.Categories = {{"1", "A", "Oldies"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    fServer.SetBehaviour(c.Behaviour);
    // Each case gets a client of its own, so nothing left from the previous failure can influence
    // it.
    auto backend = Backend();
    backend->SetMaxReplyBytes(65536);
    const int64_t start = TickCount64();
    try {
      backend->PerformRequest(backend->PrepareRequest("getCategoryList", nstDefault), false);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      const std::string message = e.what();
      // The HTTP layer's wording is accepted only where silence is expected. The other cases must
      // match their own message.
      EXPECT_TRUE(message.starts_with(c.Expected) || (c.Expected == silence && message.starts_with(slow))) << message;
    }
    // Each bound leaves a second above its time-out: 2000 ms for one second of silence, and 4000
    // ms for the trickling reply, which is never silent for long and is ended by the three-second
    // limit.
    EXPECT_LT(TickCount64() - start, c.Behaviour == TNexusSimulator::nbTrickle ? 4000 : 2000);
  }
}

// ---------------------------------------------------------------- commands

TEST_F(NexusClient, FieldsNameOnlyMappedNumbersAndSongsReadThem) {
  AddSong("S1", "1", "ABBA", "SOS", "sos.mp3", "77");
  fServer.Songs[0].Fields[40] = "happy";
  fServer.Songs[0].Fields[50] = "0:12";
  auto backend = Backend();
  TNexusRequest request = backend->PrepareRequest("getSongInfo", nstDefault);
  // Three fields are asked for, but the item type has no number in this mapping and is left out.
  // The fixed fields come first, followed by the cue field 50 and the mood attribute 40, which
  // were not in the list.
  backend->AddFieldsToRequest(request, nstDefault, {nffArtist, nffFilename, nffItemType}, true);
  std::vector<std::string> ids;
  for (const ISXMLNodePtr& field : request.Contents->SelectNodes("fields/field")) ids.push_back(field->GetAttribute("id"));
  EXPECT_EQ(ids, (std::vector<std::string>{"102", "20", "50", "40"})) << "item type is not mapped; cue fields always";

  TSong song = backend->GetSong("S1");
  EXPECT_EQ(song.SongID, "S1");
  EXPECT_EQ(song.CutID, "C1");
  EXPECT_EQ(song.Data.FixedFieldValues[nffTitle], "SOS");
  EXPECT_EQ(song.Data.FixedFieldValues[nffID], "77");
  EXPECT_EQ(song.Data.FixedFieldValues[nffComment], "") << "a mapped field the song lacks is empty";
  EXPECT_EQ(song.Data.CuePositionFieldValues[ptRamp1], "0:12");
  EXPECT_EQ(song.Data.AttributeValues->GetValue("Mood"), "happy");
  // An unknown song has its own exception type, so callers can tell it from a failed request. Any
  // other type would escape this handler and fail the test.
  try {
    backend->GetSong("S404");
    FAIL() << "no error";
  } catch (const ENexusSongNotFound& e) {
    EXPECT_STREQ(e.what(), "Invalid song ID: S404");
  }
}

TEST_F(NexusClient, QueriesAreSortedByArtistAndTitleAndFiltered) {
  // The songs are added in an order that differs from the expected one, so the sorting shows:
  // ABBA's SOS, then ABBA's Waterloo, then Zappa.
  AddSong("S1", "1", "Zappa", "B", "z.mp3", "10");
  AddSong("S2", "1", "ABBA", "Waterloo", "w.mp3");
  AddSong("S3", "2", "ABBA", "SOS", "s.mp3", "30");
  auto backend = Backend();
  std::vector<std::string> ids;
  for (const TSong& song : backend->QuerySongs(nullptr, nstDefault, {nffArtist, nffTitle}, false))
    ids.push_back(song.SongID);
  EXPECT_EQ(ids, (std::vector<std::string>{"S3", "S2", "S1"}));
  ids.clear();
  // The callback adds to the query node before it is sent. New nodes are created by the query's
  // own document, because a node belongs to the document that made it. Field 101 is the ID, which
  // S2 was added without, so the filter drops S2.
  auto notBlank = [](const ISXMLNodePtr& iQuery) {
    ISXMLNodePtr filter = iQuery->GetOwnerDocument()->CreateElement("filter");
    filter->SetAttribute("type", "fieldId");
    filter->SetAttribute("target", "101");
    filter->SetAttribute("operator", "notblank");
    ISXMLNodePtr filters = iQuery->GetOwnerDocument()->CreateElement("filters");
    filters->AppendChild(filter);
    iQuery->AppendChild(filters);
  };
  // Only the ID is requested, yet S3 still comes before S1: the order by artist does not depend on
  // the fields asked for.
  for (const TSong& song : backend->QuerySongs(notBlank, nstDefault, {nffID}, false)) ids.push_back(song.SongID);
  EXPECT_EQ(ids, (std::vector<std::string>{"S3", "S1"}));
}

TEST_F(NexusClient, UpdatesAddressTheSongByStationAndNeverSendKeywordsOrReadOnlyFields) {
  AddSong("S1", "1", "ABBA", "SOS", "sos.mp3");
  TSongData data;
  // Keywords and category are filled in although an update must not send them. Left empty, their
  // absence on the server would prove nothing.
  data.FixedFieldValues[nffArtist] = data.FixedFieldValues[nffArtistKeywords] = "Abba";
  data.FixedFieldValues[nffTitle] = data.FixedFieldValues[nffTitleKeywords] = "S.O.S.";
  data.FixedFieldValues[nffCategory] = "X";
  data.CuePositionFieldValues[ptRamp1] = "0:09";
  data.AttributeValues = fInstance.GetFactory().CreateStrings();
  data.AttributeValues->SetValue("Mood", "calm");
  // All fixed fields are requested, so whatever is missing afterwards was held back by SaveSong
  // and not by the caller.
  Backend()->SaveSong({"S1", "C1", data}, AllNexusFixedFields, true, true);
  // This refers to an entry inside the simulator's song list. The import at the end adds a song,
  // which may move the entries, so the checks after it index the list again.
  const auto& fields = fServer.Songs[0].Fields;
  EXPECT_EQ(fields.at(102), "Abba");
  EXPECT_EQ(fields.at(103), "S.O.S.");
  EXPECT_EQ(fields.count(104) + fields.count(105) + fields.count(3), 0u) << "keywords and category are never updated";
  EXPECT_EQ(fields.at(50), "0:09");
  EXPECT_EQ(fields.at(40), "calm");
  EXPECT_NE(fServer.Requests().back().Body.find("songId=\"S1\""), std::string::npos);

  // With a master station the cut ID and the master's numbers are used.
  TNexusStationConfig master = fSettings->GetStationConfig(nstMaster);
  master.ID = "GROUP";
  // The master's title number differs from the station's 103, so a value arriving in field 203
  // shows whose mapping was used.
  master.FixedFields[nffTitle] = 203;
  fSettings->SetStationConfig(nstMaster, master);
  Backend()->SaveSong({"S1", "C1", data}, {nffTitle}, false, false);
  const auto request = fServer.Requests().back();
  EXPECT_EQ(request.Station, "GROUP");
  EXPECT_NE(request.Body.find("cutId=\"C1\""), std::string::npos);
  EXPECT_EQ(request.Body.find("songId"), std::string::npos);
  EXPECT_EQ(fServer.Songs[0].Fields.at(203), "S.O.S.");

  // The same data goes through the import, which follows other rules than an update: the artist
  // keywords are sent as field 104, while the category and the ramp are held back although both
  // have values.
  Backend()->ImportSong(data, AllNexusFixedFields, false);
  ASSERT_EQ(fServer.Songs.size(), 2u);
  EXPECT_EQ(fServer.Songs[1].Fields.at(104), "Abba") << "an import sends the keywords";
  EXPECT_EQ(fServer.Songs[1].Fields.count(3), 0u);
  EXPECT_EQ(fServer.Songs[1].Fields.count(50), 0u) << "no cue positions on import";
}

// ---------------------------------------------------------------- conversions

TEST_F(NexusClient, SongsBecomeItemsAndItemsSongs) {
  auto backend = Backend();
  const std::string audio = fInstance.GetRootFolder() + "audio";
  TSongData data;
  data.FixedFieldValues[nffArtist] = "ABBA";
  data.FixedFieldValues[nffTitle] = "SOS";
  data.FixedFieldValues[nffFilename] = "pop/sos.mp3";
  // Read as minutes and seconds, this is 65 * 60 = 3900 seconds, the duration expected of the
  // item.
  data.FixedFieldValues[nffDuration] = "65:00";
  data.FixedFieldValues[nffItemType] = "Jingle";
  // The two ramps arrive in different notations, one as minutes and seconds and one as plain
  // seconds. Both must end up as seconds in the item: 10 and 7.
  data.FixedFieldValues[nffRamp1MMSS] = "0:10";
  data.FixedFieldValues[nffRamp2Seconds] = "7";
  data.CuePositionFieldValues[ptRamp2] = "";  // empty keeps the value of the seconds field
  data.AttributeValues = fInstance.GetFactory().CreateStrings();
  data.AttributeValues->SetValue("Mood", "happy");
  IPlaylistItemPtr item;
  // The flag starts as true, so the false expected below must have been written by the call.
  // Likewise the item starts out null and is created by the conversion.
  bool hasMetadata = true;
  backend->SongDataToPlaylistItem(data, item, hasMetadata);
  ASSERT_TRUE(item->IsFile());
  EXPECT_FALSE(hasMetadata);
  EXPECT_EQ(item->AsFile()->GetFilename(), audio + "/pop/sos.mp3");
  EXPECT_EQ(item->GetTitle(), "SOS");
  EXPECT_EQ(item->GetItemType(), pitJingle);
  EXPECT_DOUBLE_EQ(item->GetDuration(), 3900);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptRamp1), 10);
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptRamp2), 7);
  EXPECT_EQ(item->GetAttributes()->GetValue("Mood"), "happy");

  // The way back fills both notations of a ramp from the item's cue position, whichever one it
  // came in: ramp 1 gives "10" seconds, and ramp 2 gives "00:07" although it arrived as "7".
  TSongData back = backend->PlaylistItemToSongData(item);
  EXPECT_EQ(back.FixedFieldValues[nffFilename], "pop/sos.mp3") << "the audio path is taken off";
  // 3900 seconds are one hour and five minutes, and the hour is dropped. A duration of an hour or
  // more therefore does not survive the round trip through this field.
  EXPECT_EQ(back.FixedFieldValues[nffDuration], "05:00") << "65 minutes: the minutes within the hour";
  EXPECT_EQ(back.FixedFieldValues[nffArtistKeywords], "ABBA");
  EXPECT_EQ(back.FixedFieldValues[nffItemType], "Jingle");
  EXPECT_EQ(back.FixedFieldValues[nffRamp1Seconds], "10");
  EXPECT_EQ(back.FixedFieldValues[nffRamp3Seconds], "") << "an unset ramp";
  EXPECT_EQ(back.FixedFieldValues[nffRamp2MMSS], "00:07");
  EXPECT_EQ(back.AttributeValues->GetValue("Mood"), "happy");
  EXPECT_FALSE(back.FixedFieldValues[nffMetadata].empty());

  // The metadata of a song restores the item whole; a broken one is logged and skipped.
  data.FixedFieldValues[nffMetadata] = back.FixedFieldValues[nffMetadata];
  // The metadata taken over above still holds the title "SOS". Changing only the field shows which
  // of the two the item gets.
  data.FixedFieldValues[nffTitle] = "SOS (edit)";
  backend->SongDataToPlaylistItem(data, item, hasMetadata);
  EXPECT_TRUE(hasMetadata);
  EXPECT_EQ(item->GetTitle(), "SOS (edit)") << "the fields win over the metadata";
  // Malformed metadata must not make the conversion fail: the call returns, clears the flag and
  // leaves a line in the log.
  data.FixedFieldValues[nffMetadata] = "<Item><broken";
  backend->SongDataToPlaylistItem(data, item, hasMetadata);
  EXPECT_FALSE(hasMetadata);
  EXPECT_TRUE(LogHas("Error restoring metadata: "));

  // A file outside the audio folder is sent as it is; no file name gives a dummy item.
  data = TSongData();
  data.FixedFieldValues[nffFilename] = "/elsewhere/b.mp3";
  fSettings->SetAbsoluteFilenames(true);
  // The client is made anew so that it works with the changed file name setting.
  backend = Backend();
  backend->SongDataToPlaylistItem(data, item, hasMetadata);
  EXPECT_EQ(backend->PlaylistItemToSongData(item).FixedFieldValues[nffFilename], "/elsewhere/b.mp3");
  data.FixedFieldValues[nffFilename] = "";
  backend->SongDataToPlaylistItem(data, item, hasMetadata);
  // The conversion still delivers an item when there is no file name, so callers have to ask
  // IsFile before they use AsFile. Turned back into song data, such an item gives an empty file
  // name.
  EXPECT_FALSE(item->IsFile());
  EXPECT_EQ(backend->PlaylistItemToSongData(item).FixedFieldValues[nffFilename], "");
}

}  // namespace
}  // namespace skarvel

// The request language on every engine: one table of request cases with
// their answers and errors, run in order on SQLite, PostgreSQL and MariaDB,
// and the frame around the routes (version gate, rollback, retries).
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <algorithm>
#include <functional>

#include "Classes/lists/StringsAdapter.h"
#include "DB/DBAuthManager.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBBackend.h"
#include "DB/SQLDBConnections.h"
#include "DB/SQLDBRoutes.h"
#include "DBTestBackend.h"

namespace skarvel {
namespace {

// Sends requests through a backend on a test database and compares the answer, or the error it
// ends in, with text written down beforehand. SetUp makes the database, seeds rows and upgrades
// the schema where it was made older; Answer then builds the request, picks the backend of the
// case's user and turns either outcome into one string. The cases of the table share one database
// and build on each other's rows and numbers, so their order is part of the test. Two backend
// subclasses note the wait before a retry instead of waiting, and one of them also throws from
// inside the dispatch.
enum TUser { uAdmin, uDJ, uStation1Manager };

// Starts from all rights and takes some away: the DJ gets a lower level and loses the right to
// move items, the manager is bound to station 1, and uAdmin falls through both branches with
// everything.
TDBPermissionsPtr PermissionsOf(TUser iUser) {
  auto p = TDBPermissions::All();
  if (iUser == uDJ) {
    p->UserLevel = dbulDJ;
    // Needed apart from the level: adding item 1 to folder 4 as DJ is answered with a refusal
    // naming Move items, not one naming a user level.
    p->LibraryPermissions.Exclude(lpMoveItems);
  } else if (iUser == uStation1Manager) {
    p->UserLevel = dbulManager;
    // With this list a write of restrictions or of a playlist for station 2 is refused for the
    // missing station permission, not for the user level.
    p->Stations = {"1"};
  }
  return p;
}

// Object members in name order, so that rows the servers return in their own
// order compare alike where a case allows it.
IPersistentStoragePtr Sorted(const IPersistentStoragePtr& iValue) {
  // An array keeps the order of its elements; Sorted goes into them so that objects nested at any
  // depth get their members ordered as well.
  if (iValue->GetType() == ptArray) {
    auto result = CreatePersistentArray();
    for (const auto& e : *iValue->AsArray()) result->Add(Sorted(e));
    return result;
  }
  // Texts, numbers, booleans and null have nothing to order and are handed back as they are, which
  // ends the recursion.
  if (iValue->GetType() != ptObject) return iValue;
  // A new object is filled in sorted order, and the answer itself stays as it was. This relies on
  // an object writing its members in the order they were set.
  auto names = iValue->AsObject()->GetNamesArray();
  std::sort(names.begin(), names.end());
  auto result = CreatePersistentObject();
  for (const auto& n : names) result->SetValue(n, Sorted(iValue->AsObject()->GetValue(n)));
  return result;
}

// How a failed request shows in the table: "<code> <message>" for errors of
// the request language, otherwise the kind of error and its message.
std::string DescribeError(const std::exception& e) {
  // The first matching type decides the text, so a type derived from another one in this chain has
  // to be asked for before it, or it would show under the base's name. An EDBBackendException with
  // code 404 and the message Not found becomes 404 Not found, without a type name.
  if (auto db = dynamic_cast<const EDBBackendException*>(&e)) return std::to_string(db->GetCode()) + " " + e.what();
  if (dynamic_cast<const EAccessDenied*>(&e)) return std::string("EAccessDenied: ") + e.what();
  if (dynamic_cast<const EInvalidRequest*>(&e)) return std::string("EInvalidRequest: ") + e.what();
  if (dynamic_cast<const EConvertError*>(&e)) return std::string("EConvertError: ") + e.what();
  if (dynamic_cast<const EIntfCastError*>(&e)) return std::string("EIntfCastError: ") + e.what();
  if (dynamic_cast<const EArgumentOutOfRange*>(&e)) return std::string("EArgumentOutOfRange: ") + e.what();
  if (dynamic_cast<const ERangeError*>(&e)) return std::string("ERangeError: ") + e.what();
  // Types not named above share this prefix, so a case expecting other: also pins that the error
  // is none of the listed types.
  return std::string("other: ") + e.what();
}

struct TRequestCase {
  // Taken as written, letter case included: the table expects get on /ping to be answered with
  // 404.
  const char* Method;
  std::string Document;
  // Empty means that the request names no station; GET /playlistlog then fails with '' is not a
  // valid integer value.
  std::string Station;
  // Entries are either name=value or a bare word such as add or delete that chooses the operation.
  std::vector<std::string> Parameters;
  std::string Upload;    // JSON; empty: no upload document
  // The error part is the text DescribeError makes, so !404 Not found is code and message. A
  // request that succeeds without a result is expected as the word null.
  std::string Expected;  // the answer as compact JSON, or "!" and the error
  // Has a default so that the rows which end before it in the table run with full rights.
  TUser User = uAdmin;
  // With this set the members of the answer are sorted before the comparison, so Expected has to
  // be written with its members in name order, dbid before schemaversion.
  bool AnyOrder = false;  // rows or members in the server's own order
};

// Parentheses give 168 copies of the character; braces would select the initializer-list
// constructor of std::string.
std::string Hours(char iFill) { return std::string(168, iFill); }

// One case a line reads best.
// clang-format off
std::vector<TRequestCase> RequestCases() {
  // The answer to a campaign that the table uploads without Enabled and gets back with Enabled
  // true, so a missing flag reads as switched on. Its Reminder is item 3: once a later case
  // deletes that item the member is gone, which is why the campaigns case after it spells the
  // answer out instead of using this text.
  const std::string spring =
      R"({"Description":"Spring","Position":"first","Priority":2.0,"Reminder":"3","NotBefore":"2024-03-01T00:00:00",)"
      R"("Enabled":true,"Stations":["1"],"Regions":[4.0],"Entries":[{"Weekday":1.0,"Hour":8.0,"Block":2.0}]})";
  // The same for a campaign uploaded with just a description and Enabled false: the other members
  // come back with empty or zero values, while NotBefore and Reminder are left out when unset.
  const std::string bare =
      R"({"Description":"Bare","Position":"","Priority":0.0,"Enabled":false,"Stations":[],"Regions":[],"Entries":[]})";
  // The list of all campaigns names the item in each of them. The opening brace is cut off and a
  // new one with the Item member put in front, so {"Description":"Bare" becomes
  // {"Item":"1","Description":"Bare". The object must have a member, since a comma is left before
  // the rest.
  auto withItem = [](const std::string& iCampaign) { return R"({"Item":"1",)" + iCampaign.substr(1); };
  return {
      // Configuration
      {"GET", "/ping", "", {}, "", R"("pong")"},
      {"get", "/ping", "", {}, "", "!404 Not found"},
      {"GET", "/nothing", "", {}, "", "!404 Not found"},
      {"GET", "/config", "", {}, "", R"({"dbid":"{TEST}","schemaversion":"25"})", uAdmin, true},
      {"GET", "/config/adminpassword", "", {}, "", "!EAccessDenied: Access denied"},
      {"GET", "/config/ADMINPASSWORD", "", {}, "", "!EAccessDenied: Access denied"},
      {"GET", "/config/AdminPassword", "", {}, "", "!EAccessDenied: Access denied"},
      {"POST", "/config", "", {}, R"({"AdminPassword":"x"})", "!EAccessDenied: Access denied"},
      {"POST", "/config", "", {}, R"({"SMTPPassword":"x"})", "!EAccessDenied: Access denied"},
      {"GET", "/config/MailToken", "", {}, "", "!EAccessDenied: Access denied"},
      {"POST", "/config", "", {}, R"({"Color":"blue","Ignored":"x"})", "null"},
      {"GET", "/config/Color", "", {}, "", R"("blue")"},
      {"GET", "/config/Ignored", "", {}, "", R"("")"},
      {"POST", "/config", "", {}, R"({"Color":"red"})", "null"},
      {"GET", "/config/Color", "", {}, "", R"("red")"},
      {"POST", "/config", "", {}, R"({"adminpassword":"x"})", "!EAccessDenied: Access denied"},
      {"POST", "/config", "", {}, R"("x")", "!EInvalidRequest: Invalid upload document type"},
      {"POST", "/config", "", {}, "", "!EInvalidRequest: Missing upload document"},
      {"POST", "/config", "", {}, R"({"Color":"x"})", "!403 You must be Administrator to perform this operation", uDJ},
      // Stations
      {"GET", "/stations", "", {}, "", R"([{"ID":"1","Name":"Default"}])", uDJ},
      {"POST", "/stations", "", {}, R"({"Name":"Two"})", R"({"ID":"2","Name":"Two"})"},
      {"POST", "/stations", "", {}, R"({"Name":"x"})", "!403 You must be Administrator to perform this operation", uDJ},
      {"PUT", "/stations/2", "", {}, R"({"Name":"Zwei"})", "null"},
      {"PUT", "/stations/2/config/Logo", "2", {}, R"("a.png")", "null"},
      {"PUT", "/stations/2/config/Logo", "1", {}, R"("b.png")",
       "!403 You must be Administrator to perform this operation", uStation1Manager},
      {"GET", "/stations/2/config", "", {}, "", R"({"Logo":"a.png"})"},
      {"GET", "/stations/2/config/Logo", "", {}, "", R"("a.png")"},
      {"PUT", "/stations/2/config/Logo", "2", {}, R"("")", "null"},
      {"GET", "/stations/2/config/Logo", "", {}, "", R"("")"},
      {"PUT", "/stations/2/config/Logo", "2", {}, R"({})", "!EInvalidRequest: Invalid upload document type"},
      {"GET", "/stations", "", {}, "", R"([{"ID":"1","Name":"Default"},{"ID":"2","Name":"Zwei"}])"},
      // Storages: storage 1 "Archive" holds items 1 and 2
      {"POST", "/storages", "", {}, R"({"Name":"Music","Description":"d","DefaultLocation":"C:\\Music"})",
       R"({"Name":"Music","Description":"d","DefaultLocation":"C:\\Music","ID":"2"})"},
      {"GET", "/storages", "", {}, "",
       R"([{"ID":"1","Name":"Archive","Description":"","DefaultLocation":"","ItemCount":3.0},)"
       R"({"ID":"2","Name":"Music","Description":"d","DefaultLocation":"C:\\Music","ItemCount":0.0}])"},
      {"GET", "/storages/9", "", {}, "", "!404 Not found"},
      {"DELETE", "/storages/1", "", {}, "", "!EInvalidRequest: The storage cannot be removed because it is in use."},
      {"DELETE", "/storages/x", "", {}, "", "!EConvertError: 'x' is not a valid integer value"},
      {"DELETE", "/storages/2", "", {}, "", "null"},
      {"PUT", "/storages/1/anything", "", {}, R"({"Name":"Old"})", "null"},
      {"GET", "/storages/1", "", {}, "",
       R"({"ID":"1","Name":"Old","Description":"","DefaultLocation":"","ItemCount":3.0})"},
      // Sub-playlists
      {"GET", "/subplaylists", "", {}, "", R"([{"Name":"Master Playlist","Group":"","TargetDuration":3600.0}])"},
      {"PUT", "/subplaylists", "", {},
       R"([{"TargetDuration":1800.0},{"Name":"News","Group":"G","TargetDuration":300.0},{"Name":"Ads"}])", "null"},
      // A bad element after rows were written undoes the whole request.
      {"PUT", "/subplaylists", "", {}, R"([{"TargetDuration":60.0},{"Name":"A"},5])",
       "!EIntfCastError: Interface not supported"},
      {"PUT", "/subplaylists", "", {}, "[]", "!EArgumentOutOfRange: Argument out of range"},
      {"GET", "/subplaylists", "", {}, "",
       R"([{"Name":"Master Playlist","Group":"","TargetDuration":1800.0},{"Name":"News","Group":"G","TargetDuration":300.0},)"
       R"({"Name":"Ads","Group":"","TargetDuration":0.0}])"},
      // Folders: Rock > Hard > Metal, and Ads at the top
      {"POST", "/folders", "", {}, R"({"Name":"Rock"})", R"({"ID":"1","Parent":"","Name":"Rock"})"},
      {"POST", "/folders", "", {}, R"({"Name":"Hard","Parent":"1"})", R"({"ID":"2","Parent":"1","Name":"Hard"})"},
      {"POST", "/folders", "", {}, R"({"Name":"Metal","Parent":"2"})", R"({"ID":"3","Parent":"2","Name":"Metal"})"},
      {"POST", "/folders", "", {}, R"({"Name":"Ads","Parent":"root"})", R"({"ID":"4","Parent":"root","Name":"Ads"})"},
      {"POST", "/folders", "", {}, R"({"Name":"x"})", "!403 You must be Folder Manager to perform this operation", uDJ},
      {"GET", "/folders", "", {"parent=root"}, "",
       R"([{"ID":"4","Name":"Ads","Parent":"root","SubfolderCount":0.0},{"ID":"1","Name":"Rock","Parent":"root","SubfolderCount":1.0}])"},
      {"GET", "/folders", "", {"Parent=1"}, "", R"([{"ID":"2","Name":"Hard","Parent":"1","SubfolderCount":1.0}])"},
      {"GET", "/folders", "", {"parent=x"}, "", "!EConvertError: 'x' is not a valid integer value"},
      // No folder goes below itself: the tree stays free of cycles.
      {"PUT", "/folders/1", "", {}, R"({"Parent":"3"})",
       "!EInvalidRequest: A folder cannot be moved into itself or one of its subfolders."},
      {"PUT", "/folders/1", "", {}, R"({"Name":"Rocks","Parent":"1"})",
       "!EInvalidRequest: A folder cannot be moved into itself or one of its subfolders."},
      {"PUT", "/folders/3", "", {}, R"({"Name":"Heavy","Parent":"root"})", "null"},
      {"PUT", "/folders/3", "", {}, R"({"Parent":"x"})", "!EConvertError: 'x' is not a valid integer value"},
      {"GET", "/folders", "", {}, "",
       R"([{"ID":"4","Name":"Ads","Parent":"root","SubfolderCount":0.0},{"ID":"2","Name":"Hard","Parent":"1","SubfolderCount":0.0},)"
       R"({"ID":"3","Name":"Heavy","Parent":"root","SubfolderCount":0.0},{"ID":"1","Name":"Rock","Parent":"root","SubfolderCount":1.0}])"},
      {"PUT", "/folders/1/config", "2", {}, R"({"Import":"yes","Num":5.0,"Empty":""})", "null"},
      {"GET", "/folders/1/config", "2", {}, "", R"({"Import":"yes"})"},
      {"GET", "/folders/1/config", "1", {}, "", R"({})"},
      {"GET", "/folders/x/config", "2", {}, "", R"({})"},
      // Items of folders
      {"POST", "/folders/1/items", "", {"add"}, R"(["1","2"])", "null"},
      {"POST", "/folders/1/items", "", {"add"}, R"(["1"])", "null"},
      {"GET", "/items/1/folders", "", {}, "", R"(["1"])"},
      {"POST", "/folders/2/items", "", {"movefrom=1"}, R"(["1"])", "null"},
      {"GET", "/items/1/folders", "", {}, "", R"(["2"])"},
      {"POST", "/folders/4/items", "", {"move"}, R"(["2"])", "null"},
      {"GET", "/items/2/folders", "", {}, "", R"(["4"])"},
      {"POST", "/folders/4/items", "", {"add"}, R"(["1"])", "!403 Permission denied for this operation (Move items)", uDJ},
      {"POST", "/folders/1/items", "", {"swap"}, R"(["1"])", "!EInvalidRequest: Invalid operation"},
      {"POST", "/folders/1/items", "", {"add"}, R"(["1","y"])", "!EConvertError: 'y' is not a valid integer value"},
      {"GET", "/items/1/folders", "", {}, "", R"(["2"])"},
      {"PUT", "/items/2/folders", "", {}, R"(["1","4"])", "null"},
      {"GET", "/items/2/folders", "", {}, "", R"(["1","4"])"},
      {"DELETE", "/folders/1", "", {}, "", "null"},
      {"GET", "/items/1/folders", "", {}, "", "[]"},
      {"GET", "/items/2/folders", "", {}, "", R"(["4"])"},
      {"GET", "/folders", "", {"parent=root"}, "",
       R"([{"ID":"4","Name":"Ads","Parent":"root","SubfolderCount":0.0},{"ID":"3","Name":"Heavy","Parent":"root","SubfolderCount":0.0}])"},
      {"POST", "/items", "", {"deletefromallfolders"}, R"(["2"])", "null"},
      {"GET", "/items/2/folders", "", {}, "", "[]"},
      // Stations go with everything that belongs to them.
      {"DELETE", "/stations/2/anything", "", {}, "", "null"},
      {"GET", "/stations", "", {}, "", R"([{"ID":"1","Name":"Default"}])"},
      {"GET", "/folders/1/config", "2", {}, "", R"({})"},
      // Restrictions
      {"PUT", "/items/1/restrictions", "1", {}, R"({"Hours":")" + Hours('1') + R"(","NotBefore":"2024-01-01T00:00:00"})",
       "null"},
      {"GET", "/items/1/restrictions", "1", {}, "",
       R"({"Hours":")" + Hours('1') + R"(","NotBefore":"2024-01-01T00:00:00"})"},
      {"GET", "/items/1/restrictions", "2", {}, "", "{}"},
      {"PUT", "/items/1/restrictions", "2", {}, R"({"Hours":"x"})", "!403 You have no write permission for this station.",
       uStation1Manager},
      {"PUT", "/items/1/restrictions", "1", {}, R"({"Hours":"","NotBefore":"","NotAfter":""})", "null"},
      {"GET", "/items/1/restrictions", "1", {}, "", "{}"},
      // Campaigns
      {"PUT", "/items/1/campaigns", "", {},
       R"([{"Description":"Spring","Position":"first","Priority":2.0,"Reminder":"3","NotBefore":"2024-03-01T00:00:00",)"
       R"("Stations":["1"],"Regions":[4.0],"Entries":[{"Weekday":1.0,"Hour":8.0,"Block":2.0}]},{"Description":"Bare","Enabled":false}])",
       "null"},
      {"GET", "/items/1/campaigns", "", {}, "", "[" + spring + "," + bare + "]"},
      {"GET", "/campaigns", "", {}, "", "[" + withItem(spring) + "," + withItem(bare) + "]"},
      {"GET", "/campaigns", "1", {"date=2024-03-05"}, "", "[" + withItem(spring) + "]"},
      {"GET", "/campaigns", "1", {"date=2024-02-01"}, "", "[]"},
      {"PUT", "/items/1/campaigns", "", {}, R"([{"Stations":[1]}])", "!EIntfCastError: Interface not supported"},
      {"GET", "/items/1/campaigns", "", {}, "", "[" + spring + "," + bare + "]"},
      // Playlist log and history; item 3 is a jingle
      {"POST", "/playlistlog/start", "1", {},
       R"({"Time":"2024-03-01T10:00:00","Station":"1","Studio":"A","Item":"1","PlaybackID":"p1","Listeners":5.0})", "null",
       uDJ},
      {"POST", "/x/playlistlog/stop/y", "1", {}, R"({"PlaybackID":"p1","Duration":180.5,"Listeners":7.0})", "null"},
      {"POST", "/playlistlog/start", "1", {},
       R"({"Time":"2024-03-01T12:00:00","Station":"1","Studio":"A","Item":"1","PlaybackID":"p2"})", "null"},
      {"POST", "/playlistlog/start", "1", {},
       R"({"Time":"2024-03-02T09:00:00","Station":"1","Studio":"B","Item":"3","PlaybackID":"p3"})", "null"},
      {"POST", "/playlistlog/start", "1", {}, R"({"Item":"abc"})", "!EConvertError: 'abc' is not a valid integer value"},
      {"POST", "/playlistlog/stop", "1", {}, R"({"PlaybackID":"none","Duration":1.0})", "null"},
      {"GET", "/items/1/history", "1", {}, "",
       R"([{"Time":"2024-03-01T10:00:00","Studio":"A","PlaybackID":"p1","Duration":180.5,"ListenersStart":5.0,"ListenersStop":7.0},)"
       R"({"Time":"2024-03-01T12:00:00","Studio":"A","PlaybackID":"p2","ListenersStart":0.0,"ListenersStop":0.0}])"},
      {"GET", "/items/1/history", "2", {}, "", "[]"},
      {"GET", "/playlistlog", "1", {"firstday=2024-03-01", "lastday=2024-03-01"}, "",
       R"([{"Time":"2024-03-01T10:00:00","Item":"1","Artist":"Band","Title":"Song A","ItemType":"Music","ItemDuration":"200",)"
       R"("Studio":"A","Duration":180.5,"PlaybackID":"p1","ListenersStart":5.0,"ListenersStop":7.0},)"
       R"({"Time":"2024-03-01T12:00:00","Item":"1","Artist":"Band","Title":"Song A","ItemType":"Music","ItemDuration":"200",)"
       R"("Studio":"A","Duration":0.0,"PlaybackID":"p2","ListenersStart":0.0,"ListenersStop":0.0}])"},
      {"GET", "/playlistlog", "1", {"type=ItemStats"}, "",
       R"([{"Item":"1","Artist":"Band","Title":"Song A","ItemType":"Music","ItemDuration":200.0,"Count":2.0,"Duration":180.5},)"
       R"({"Item":"3","Artist":"","Title":"Jingle","ItemType":"Jingle","ItemDuration":5.5,"Count":1.0,"Duration":0.0}])"},
      {"GET", "/playlistlog", "1", {"type=ArtistStats", "artist=Band"}, "",
       R"([{"Artist":"Band","Count":2.0,"Duration":180.5,"ItemCount":1.0}])"},
      {"POST", "/items", "", {"settype=Music"}, R"(["3"])", "null"},
      {"GET", "/playlistlog", "1", {"type=ItemTypeStats"}, "", R"([{"ItemType":"Music","Count":3.0,"Duration":180.5,"ItemCount":2.0}])"},
      {"GET", "/playlistlog", "1", {"type=Unknown", "item=3"}, "",
       R"([{"Time":"2024-03-02T09:00:00","Item":"3","Artist":"","Title":"Jingle","ItemType":"Music","ItemDuration":"5.5",)"
       R"("Studio":"B","Duration":0.0,"PlaybackID":"p3","ListenersStart":0.0,"ListenersStop":0.0}])"},
      {"GET", "/playlistlog", "", {}, "", "!EConvertError: '' is not a valid integer value"},
      // Items: creation with quotes and Unicode in names, file references
      {"POST", "/items", "", {}, R"({"Class":"File","Filename":"/storages/1/files/Pop/It's \"quoted\" ünï.mp3","Title":"Grüße 'O\"Brien'","Artist":"Band","Type":"Music","Duration":180.0,"Attributes":{"Genre":"Pop","Mood":"Happy"},"Markers":{"CueIn":1.5,"FadeOut":170.0},"ExternalID":"X1"})", R"("5")"},
      {"GET", "/items/5", "", {}, "", R"({"Filename":"/storages/1/files/Pop/It's \"quoted\" ünï.mp3","Title":"Grüße 'O\"Brien'","Artist":"Band","Type":"Music","Duration":180.0,"DatabaseID":"5","ExternalID":"X1","Attributes":{"Genre":"Pop","Mood":"Happy"},"Markers":{"CueIn":1.5,"FadeOut":170.0},"Class":"File"})"},
      {"GET", "/items/4", "", {}, "", R"({"Filename":"/storages/1/files/Pop/Song.mp3","Title":"Old","Artist":"Older","Duration":60.0,"DatabaseID":"4","Class":"File"})"},
      {"POST", "/items", "", {}, R"({"Class":"File","Filename":"C:\\Music\\a.mp3","Title":"Local"})", R"(!EInvalidRequest: Invalid filename: C:\Music\a.mp3)"},
      {"POST", "/items", "", {}, R"({"Class":"File","Title":"Nameless"})", R"(!EInvalidRequest: Invalid location type)"},
      {"POST", "/items", "", {}, R"({"Class":"File","Filename":"HTTP://example.com/x.mp3","Title":"Web"})", R"("6")"},
      {"POST", "/items", "", {}, R"({"Class":"Stream","Title":"Radio","URL":"http://s/x"})", R"("7")"},
      {"POST", "/items", "", {}, R"({"Class":"File","Filename":"/storages/1/files/x.mp3"})", R"(!403 You must be VT DJ to perform this operation)", uDJ},
      {"GET", "/items/6", "", {}, "", R"({"Filename":"HTTP://example.com/x.mp3","Title":"Web","DatabaseID":"6","Class":"File"})"},
      {"GET", "/items/7", "", {}, "", R"({"URL":"http://s/x","Title":"Radio","DatabaseID":"7","Class":"Stream"})"},
      {"GET", "/items", "", {"search=grüße"}, "", R"([{"Filename":"/storages/1/files/Pop/It's \"quoted\" ünï.mp3","Title":"Grüße 'O\"Brien'","Artist":"Band","Type":"Music","Duration":180.0,"DatabaseID":"5","ExternalID":"X1","Attributes":{"Genre":"Pop","Mood":"Happy"},"Markers":{"CueIn":1.5,"FadeOut":170.0},"Class":"File","EffectiveDuration":168.5,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00"}])"},
      {"GET", "/items", "", {"attribute=Genre", "value=Pop"}, "", R"([{"Filename":"/storages/1/files/Pop/It's \"quoted\" ünï.mp3","Title":"Grüße 'O\"Brien'","Artist":"Band","Type":"Music","Duration":180.0,"DatabaseID":"5","ExternalID":"X1","Attributes":{"Genre":"Pop","Mood":"Happy"},"Markers":{"CueIn":1.5,"FadeOut":170.0},"Class":"File","EffectiveDuration":168.5,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00"}])"},
      {"PUT", "/items/5/folders", "", {}, R"(["4"])", "null"},
      {"GET", "/items", "", {"folder=4"}, "", R"([{"Filename":"/storages/1/files/Pop/It's \"quoted\" ünï.mp3","Title":"Grüße 'O\"Brien'","Artist":"Band","Type":"Music","Duration":180.0,"DatabaseID":"5","ExternalID":"X1","Attributes":{"Genre":"Pop","Mood":"Happy"},"Markers":{"CueIn":1.5,"FadeOut":170.0},"Class":"File","EffectiveDuration":168.5,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00","Folders":[{"ID":"4","Name":"Ads"}]}])"},
      {"GET", "/items", "", {"ids=7,x,6", "icons=true"}, "", R"([{"URL":"http://s/x","Title":"Radio","DatabaseID":"7","Class":"Stream","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00"},{"Filename":"HTTP://example.com/x.mp3","Title":"Web","DatabaseID":"6","Class":"File","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00"}])"},
      {"GET", "/items", "", {"type=Unknown"}, "", R"([{"URL":"http://s/x","Title":"Radio","DatabaseID":"7","Class":"Stream","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00"},{"Filename":"HTTP://example.com/x.mp3","Title":"Web","DatabaseID":"6","Class":"File","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00"},{"Filename":"/storages/1/files/Pop/Song.mp3","Title":"Old","Artist":"Older","Duration":60.0,"DatabaseID":"4","Class":"File","EffectiveDuration":60.0,"Created":"","Updated":""}])"},
      {"GET", "/items", "", {"filename=/storages/1/files/Pop/It's \"quoted\" ünï.mp3"}, "", R"({"Filename":"/storages/1/files/Pop/It's \"quoted\" ünï.mp3","Title":"Grüße 'O\"Brien'","Artist":"Band","Type":"Music","Duration":180.0,"DatabaseID":"5","ExternalID":"X1","Attributes":{"Genre":"Pop","Mood":"Happy"},"Markers":{"CueIn":1.5,"FadeOut":170.0},"Class":"File"})"},
      {"GET", "/items", "", {"filename=/storages/1/files/Pop/Song.mp3"}, "", R"({"Filename":"/storages/1/files/Pop/Song.mp3","Title":"Old","Artist":"Older","Duration":60.0,"DatabaseID":"4","Class":"File"})"},
      {"GET", "/items", "", {"filename=/storages/1/files/Pop/%"}, "", "null"},
      {"GET", "/items", "", {"filename=C:\\Pop\\Song.mp3"}, "", "!EInvalidRequest: Invalid filename: C:\\Pop\\Song.mp3"},
      {"GET", "/items", "", {"artists"}, "", R"([{"Name":"","LastUse":""},{"Name":"Band","LastUse":""},{"Name":"Older","LastUse":""}])"},
      {"GET", "/items", "", {"attributes"}, "", R"(["Genre","Mood"])"},
      {"GET", "/items", "", {"attributevalues", "name=Genre"}, "", R"(["Pop"])"},
      {"PUT", "/items/5", "", {}, R"({"Class":"File","Filename":"/storages/1/files/Pop/new.mp3","Title":"Renamed","Attributes":{"Genre":"Rock"}})", "null"},
      {"GET", "/items/5/folders", "", {}, "", R"(["4"])"},
      {"GET", "/items", "", {"id=5", "folder=4"}, "", R"([{"Filename":"/storages/1/files/Pop/new.mp3","Title":"Renamed","DatabaseID":"5","Attributes":{"Genre":"Rock"},"Class":"File","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00","Folders":[{"ID":"4","Name":"Ads"}]}])"},
      {"POST", "/items", "", {}, R"([{"DatabaseID":"6","Class":"File","Filename":"http://x/y.mp3","Title":"Batch"}])", "null"},
      {"GET", "/items/6", "", {}, "", R"({"Filename":"http://x/y.mp3","Title":"Batch","DatabaseID":"6","Class":"File"})"},
      {"DELETE", "/items/3", "", {}, "", R"({"Title":"Jingle","Type":"Music","DatabaseID":"3","Class":"Silence"})"},
      {"GET", "/items/3", "", {}, "", "!404 Not found"},
      {"GET", "/items/1/campaigns", "", {}, "", R"([{"Description":"Spring","Position":"first","Priority":2.0,"NotBefore":"2024-03-01T00:00:00","Enabled":true,"Stations":["1"],"Regions":[4.0],"Entries":[{"Weekday":1.0,"Hour":8.0,"Block":2.0}]},{"Description":"Bare","Position":"","Priority":0.0,"Enabled":false,"Stations":[],"Regions":[],"Entries":[]}])"},
      {"GET", "/items/", "", {}, "", "!404 Not found"},
      {"GET", "/items/1", "", {"externalid=x"}, "", "!other: Protocol error, please upgrade client"},
      {"GET", "/items", "", {"ids=2,1,4", "limit=2", "sorted=false"}, "", R"([{"Filename":"/storages/1/files/a.mp3","Title":"Song A","Artist":"Band","Type":"Music","DatabaseID":"1","Class":"File","EffectiveDuration":0.0,"Created":"","Updated":"2025-12-09T09:00:00"},{"Filename":"/storages/1/files/b.mp3","Title":"Song B","Artist":"Band","Type":"Music","DatabaseID":"2","Class":"File","EffectiveDuration":0.0,"Created":"","Updated":"2025-12-09T09:00:00"}])"},
      // Templates and their assignments
      {"GET", "/templates/hour/items", "", {}, "",
       R"([{"ID":"2","Name":"Evening","Description":"e"},{"ID":"1","Name":"Morning","Description":"m"}])"},
      {"GET", "/templates/transitions/items", "", {}, "", "[]"},
      {"PUT", "/templates/hour/assignment/0", "1", {},
       R"([{"Condition":"Season1","Day":1,"Hour":7,"Template":"2"},{"Condition":"Default","Day":1,"Hour":7,"Template":"1"},)"
       R"({"Condition":"Default","Day":2,"Hour":8,"Template":"2"}])",
       "null"},
      {"GET", "/templates/hour/assignment/0", "1", {}, "",
       R"([{"Condition":"Default","Day":1.0,"Hour":7.0,"Template":"1"},{"Condition":"Season1","Day":1.0,"Hour":7.0,"Template":"2"},)"
       R"({"Condition":"Default","Day":2.0,"Hour":8.0,"Template":"2"}])"},
      {"GET", "/templates/hour/assignment/0", "1", {"hour=8"}, "", R"([{"Condition":"Default","Day":2.0,"Hour":8.0,"Template":"2"}])"},
      {"GET", "/templates/hour/assignment/0", "1", {"day=1", "hour=x"}, "",
       R"([{"Condition":"Default","Day":1.0,"Hour":7.0,"Template":"1"},{"Condition":"Season1","Day":1.0,"Hour":7.0,"Template":"2"}])"},
      {"GET", "/templates/hour/assignment/1", "1", {}, "", "[]"},
      {"PUT", "/templates/hour/assignment/0", "1", {}, R"([{"Day":1,"Hour":7,"Template":"x"}])",
       "!EConvertError: 'x' is not a valid integer value"},
      {"PUT", "/templates/hour/assignment/0", "1", {}, "[]", "!403 You must be Manager to perform this operation", uDJ},
      {"DELETE", "/templates/hour/items/2", "", {}, "", "null"},
      {"GET", "/templates/hour/assignment/0", "1", {}, "", R"([{"Condition":"Default","Day":1.0,"Hour":7.0,"Template":"1"}])"},
      {"GET", "/templates/hour/items", "", {}, "", R"([{"ID":"1","Name":"Morning","Description":"m"}])"},
      {"PUT", "/templates/music/assignment/0", "1", {}, R"([{"Condition":"Default","Day":3,"Hour":9,"Template":"1"}])", "null"},
      {"GET", "/templates/music/assignment/0", "1", {}, "", R"([{"Condition":"Default","Day":3.0,"Hour":9.0,"Template":"1"}])"},
      // Single templates: a row without stored form reads as an empty template
      {"GET", "/templates/hour/items/1", "", {}, "", R"({"Options":"-","Items":[],"ID":"1","Name":"Morning","Description":"m"})", uDJ},
      {"POST", "/templates/hour/items", "", {}, R"({"Name":"x"})", "!403 You must be Manager to perform this operation", uDJ},
      {"PUT", "/templates/hour/items/1", "", {}, R"({"Name":"x"})", "!403 You must be Manager to perform this operation", uDJ},
      {"PUT", "/templates/hour/items/1", "", {}, R"({"Name":"Early","Items":[{"Class":"Random","Folder":"3"}]})", "null"},
      {"GET", "/templates/hour/items/1", "", {}, "",
       R"({"Name":"Early","Options":"-","Items":[{"Class":"Random","Folder":"3"}],"ID":"1","Description":""})"},
      {"GET", "/templates/hour/items/9", "", {}, "", "!404 Not found"},
      {"PUT", "/templates/hour/items/1", "", {}, R"({"Items":[{"Class":"Nothing"}]})", "!other: Unknown class: Nothing"},
      {"POST", "/templates/transitions/items", "", {}, R"({"Name":"Calm","Rules":{"Items":[{"Folder":"3"}]}})", R"({"ID":"1"})"},
      {"GET", "/templates/transitions/items/1", "", {}, "",
       R"({"Name":"Calm","Rules":{"Items":[{"Folder":"3"}]},"ID":"1","Description":""})"},
      // Hour playlists
      {"GET", "/playlists/2024/1/5/7", "1", {}, "", R"({"Items":[],"VersionInfo":{}})"},
      {"PUT", "/playlists/2024/01/05/07", "1", {}, R"({"Items":[{"Filename":"/storages/1/files/a.mp3","Title":"Song A","DatabaseID":"1","Class":"File","ID":"u1","State":"Normal"},{"Title":"Gap","Type":"Silence","Timing":"Hard","FixTime":"07:30:00","Class":"Silence","ID":"u2","State":"Played"},{"Title":"Custom","DatabaseID":"2","Customized":true,"Class":"File","Filename":"/storages/1/files/old.mp3","ID":"u3"}],"VersionInfo":{"EditUser":"ann","EditComputer":"pc1"}})", R"({"Version":"1","EditUser":"ann","EditComputer":"pc1"})"},
      {"GET", "/playlists/2024/1/5/7", "1", {}, "", R"({"Items":[{"Filename":"/storages/1/files/a.mp3","Title":"Song A","Artist":"Band","Type":"Music","DatabaseID":"1","Class":"File","ID":"u1","State":"Normal"},{"Title":"Gap","Type":"Silence","Timing":"Hard","FixTime":"07:30:00","Class":"Silence","ID":"u2","State":"Played"},{"Filename":"/storages/1/files/b.mp3","Title":"Custom","DatabaseID":"2","Customized":true,"Class":"File","ID":"u3","State":"Normal"}],"VersionInfo":{"Version":"1","EditUser":"ann","EditComputer":"pc1"}})"},
      {"GET", "/playlists/2024/1/5/7/1", "1", {}, "", R"({"Items":[],"VersionInfo":{}})"},
      {"PUT", "/playlists/2024/1/5/7", "1", {}, R"({"Items":[{"Filename":"/storages/1/files/a.mp3","Title":"Song A","DatabaseID":"1","Class":"File","ID":"u1","State":"Normal"},{"Title":"Gap","Type":"Silence","Timing":"Hard","FixTime":"07:30:00","Class":"Silence","ID":"u2","State":"Played"},{"Title":"Custom","DatabaseID":"2","Customized":true,"Class":"File","Filename":"/storages/1/files/old.mp3","ID":"u3"}],"VersionInfo":{"Version":"1"}})", R"({"Version":"2"})"},
      {"PUT", "/playlists/2024/1/5/7", "1", {}, R"({"Items":[],"VersionInfo":{"Version":"1"}})", R"(!409 Conflict)"},
      {"PUT", "/playlists/2024/1/5/7", "1", {"force=1"}, R"({"Items":[{"Filename":"/storages/1/files/a.mp3","Title":"Song A","DatabaseID":"1","Class":"File","ID":"u1","State":"Normal"},{"Title":"Gap","Type":"Silence","Timing":"Hard","FixTime":"07:30:00","Class":"Silence","ID":"u2","State":"Played"},{"Title":"Custom","DatabaseID":"2","Customized":true,"Class":"File","Filename":"/storages/1/files/old.mp3","ID":"u3"}],"VersionInfo":{"Version":"1"}})", R"({"Version":"3"})"},
      {"PUT", "/playlists/2024/1/5/7", "2", {}, R"({"Items":[]})", R"(!403 You have no write permission for this station.)", uStation1Manager},
      {"POST", "/playlists/2024/1/5/7", "1", {},
       R"({"VersionInfo":{"Version":"3"},"DeleteItems":["u2"],"UpdateMetadata":[{"ID":"u1","State":"Played","StartTime":"2024-01-05T07:00:05","StartPosition":1.5}]})",
       R"({"Version":"4"})"},
      {"GET", "/playlists/2024/1/5/7/0/versioninfo", "1", {}, "", R"({"Version":"4"})"},
      {"GET", "/playlists/2024/1/5/7", "1", {}, "", R"({"Items":[{"Filename":"/storages/1/files/a.mp3","Title":"Song A","Artist":"Band","Type":"Music","DatabaseID":"1","Class":"File","ID":"u1","State":"Played"},{"Filename":"/storages/1/files/b.mp3","Title":"Custom","DatabaseID":"2","Customized":true,"Class":"File","ID":"u3","State":"Normal"}],"VersionInfo":{"Version":"4"}})"},
      {"GET", "/playlists/2024/13/5/7", "1", {}, "", R"(!EConvertError: Invalid argument to date encode)"},
      {"GET", "/playlists/70000/1/5/7", "1", {}, "", R"(!ERangeError: Range check error)"},
      {"PUT", "/playlists/2024/1/5/7/0/attributes", "1", {}, R"({"Show":"Morning","Host":"Ann"})", "null"},
      {"PUT", "/playlists/2024/1/5/9/0/attributes", "1", {}, R"({"Show":"News"})", "null"},
      {"GET", "/playlists/2024/1/5/7/3/attributes", "1", {}, "", R"({"Host":"Ann","Show":"Morning"})"},
      {"GET", "/playlists", "1", {"from=2024-01-05T00:00:00", "to=2024-01-06T00:00:00"}, "", R"([{"Time":"2024-01-05T07:00:00","ItemCount":2.0,"Duration":0.0,"Attributes":{"Host":"Ann","Show":"Morning"}},{"Time":"2024-01-05T09:00:00","ItemCount":0.0,"Duration":0.0,"Attributes":{"Show":"News"}}])"},
      {"POST", "/playlists", "1", {"subplaylist=1", "from=2024-01-05T00:00:00", "to=2024-01-06T00:00:00"}, "", R"(!EInvalidRequest: Invalid operation)"},
      {"POST", "/playlists", "1", {"delete", "subplaylist=1", "from=2024-01-05T00:00:00", "to=2024-01-06T00:00:00"}, "", "null"},
      {"GET", "/playlists", "1", {"from=2024-01-05T00:00:00", "to=2024-01-06T00:00:00"}, "", R"([{"Time":"2024-01-05T07:00:00","ItemCount":2.0,"Duration":0.0,"Attributes":{"Host":"Ann","Show":"Morning"}},{"Time":"2024-01-05T09:00:00","ItemCount":0.0,"Duration":0.0,"Attributes":{"Show":"News"}}])"},
      {"POST", "/playlists", "1", {"delete", "from=2024-01-05T00:00:00", "to=2024-01-06T00:00:00"}, "", "null"},
      {"GET", "/playlists", "1", {"from=2024-01-05T00:00:00", "to=2024-01-06T00:00:00"}, "", "[]"},
      // The search language: words, fields, durations
      {"GET", "/items", "", {"search=song b", "fields=Title,Advanced"}, "", "[]"},
      {"GET", "/items", "", {"search=song b", "fields=Title,Advanced,FullText"}, "", R"([{"Filename":"/storages/1/files/b.mp3","Title":"Song B","Artist":"Band","Type":"Music","DatabaseID":"2","Class":"File","EffectiveDuration":0.0,"Created":"","Updated":"2025-12-09T09:00:00"}])"},
      {"GET", "/items", "", {"search=ong", "fields=Title"}, "", "[]"},
      {"GET", "/items", "", {"search=ong", "fields=Title,FullText"}, "", R"([{"Filename":"/storages/1/files/a.mp3","Title":"Song A","Artist":"Band","Type":"Music","DatabaseID":"1","Class":"File","EffectiveDuration":0.0,"Created":"","Updated":"2025-12-09T09:00:00"},{"Filename":"/storages/1/files/b.mp3","Title":"Song B","Artist":"Band","Type":"Music","DatabaseID":"2","Class":"File","EffectiveDuration":0.0,"Created":"","Updated":"2025-12-09T09:00:00"}])"},
      {"GET", "/items", "", {"search=1:40", "fields=Duration"}, "", R"([{"Filename":"/storages/1/files/b.mp3","Title":"Song B","Artist":"Band","Type":"Music","DatabaseID":"2","Class":"File","EffectiveDuration":0.0,"Created":"","Updated":"2025-12-09T09:00:00"}])"},
      {"GET", "/items", "", {"search=>=3:00", "fields=Duration"}, "", R"([{"Filename":"/storages/1/files/a.mp3","Title":"Song A","Artist":"Band","Type":"Music","DatabaseID":"1","Class":"File","EffectiveDuration":0.0,"Created":"","Updated":"2025-12-09T09:00:00"}])"},
      {"GET", "/items", "", {"search=0:00", "fields=Duration"}, "", "[]"},
      {"GET", "/items", "", {"search=2", "fields=ID"}, "", R"([{"Filename":"/storages/1/files/b.mp3","Title":"Song B","Artist":"Band","Type":"Music","DatabaseID":"2","Class":"File","EffectiveDuration":0.0,"Created":"","Updated":"2025-12-09T09:00:00"}])"},
      {"GET", "/items", "", {"search=ab", "fields=ID"}, "", "[]"},
      {"GET", "/items", "", {"search=roc", "fields=AllAttributes"}, "", R"([{"Filename":"/storages/1/files/Pop/new.mp3","Title":"Renamed","DatabaseID":"5","Attributes":{"Genre":"Rock"},"Class":"File","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00","Folders":[{"ID":"4","Name":"Ads"}]}])"},
      // Deleting a library item takes it out of the hour playlists.
      {"PUT", "/playlists/2024/1/5/8", "1", {}, R"({"Items":[{"Filename":"/storages/1/files/a.mp3","Title":"Song A","DatabaseID":"1","Class":"File","ID":"u1","State":"Normal"},{"Title":"Gap","Type":"Silence","Timing":"Hard","FixTime":"07:30:00","Class":"Silence","ID":"u2","State":"Played"},{"Title":"Custom","DatabaseID":"2","Customized":true,"Class":"File","Filename":"/storages/1/files/old.mp3","ID":"u3"}]})", R"({"Version":"1"})"},
      {"DELETE", "/items/1", "", {}, "", R"({"Filename":"/storages/1/files/a.mp3","Title":"Song A","Artist":"Band","Type":"Music","DatabaseID":"1","Class":"File"})"},
      {"GET", "/playlists/2024/1/5/8", "1", {}, "", R"({"Items":[{"Title":"Gap","Type":"Silence","Timing":"Hard","FixTime":"07:30:00","Class":"Silence","ID":"u2","State":"Played"},{"Filename":"/storages/1/files/b.mp3","Title":"Custom","DatabaseID":"2","Customized":true,"Class":"File","ID":"u3","State":"Normal"}],"VersionInfo":{"Version":"1"}})"},
      // Usage dates of items planned and played
      {"GET", "/items", "1", {"ids=2", "time=2024-01-05T09:00:00"}, "", R"([{"Filename":"/storages/1/files/b.mp3","Title":"Song B","Artist":"Band","Type":"Music","DatabaseID":"2","Class":"File","EffectiveDuration":0.0,"Created":"","Updated":"2025-12-09T09:00:00","LastUse":"2024-01-05T08:00:00"}])"},
      {"GET", "/items", "1", {"ids=2", "time=2024-01-05T06:00:00"}, "", R"([{"Filename":"/storages/1/files/b.mp3","Title":"Song B","Artist":"Band","Type":"Music","DatabaseID":"2","Class":"File","EffectiveDuration":0.0,"Created":"","Updated":"2025-12-09T09:00:00","NextUse":"2024-01-05T08:00:00"}])"},
      {"GET", "/items", "1", {"ids=5", "time=2024-12-31T00:00:00"}, "", R"([{"Filename":"/storages/1/files/Pop/new.mp3","Title":"Renamed","DatabaseID":"5","Attributes":{"Genre":"Rock"},"Class":"File","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00","Folders":[{"ID":"4","Name":"Ads"}]}])"},
      // More filters: a folder with its subfolders, items in no folder, empty texts
      {"POST", "/folders", "", {}, R"({"Name":"Sub","Parent":"4"})", R"({"ID":"5","Parent":"4","Name":"Sub"})"},
      {"PUT", "/items/2/folders", "", {}, R"(["5"])", "null"},
      {"GET", "/items", "", {"folder=4", "recursive=true"}, "", R"([{"Filename":"/storages/1/files/Pop/new.mp3","Title":"Renamed","DatabaseID":"5","Attributes":{"Genre":"Rock"},"Class":"File","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00","Folders":[{"ID":"4","Name":"Ads"}]},{"Filename":"/storages/1/files/b.mp3","Title":"Song B","Artist":"Band","Type":"Music","DatabaseID":"2","Class":"File","EffectiveDuration":0.0,"Created":"","Updated":"2025-12-09T09:00:00","Folders":[{"ID":"5","Name":"Sub"}]}])"},
      {"GET", "/items", "", {"folder=4"}, "", R"([{"Filename":"/storages/1/files/Pop/new.mp3","Title":"Renamed","DatabaseID":"5","Attributes":{"Genre":"Rock"},"Class":"File","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00","Folders":[{"ID":"4","Name":"Ads"}]}])"},
      {"GET", "/items", "", {"folder=unsorted"}, "", R"([{"Filename":"http://x/y.mp3","Title":"Batch","DatabaseID":"6","Class":"File","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00"},{"URL":"http://s/x","Title":"Radio","DatabaseID":"7","Class":"Stream","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00"},{"Filename":"/storages/1/files/Pop/Song.mp3","Title":"Old","Artist":"Older","Duration":60.0,"DatabaseID":"4","Class":"File","EffectiveDuration":60.0,"Created":"","Updated":""}])"},
      {"GET", "/items", "", {"artist="}, "", R"([{"Filename":"http://x/y.mp3","Title":"Batch","DatabaseID":"6","Class":"File","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00"},{"URL":"http://s/x","Title":"Radio","DatabaseID":"7","Class":"Stream","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00"},{"Filename":"/storages/1/files/Pop/new.mp3","Title":"Renamed","DatabaseID":"5","Attributes":{"Genre":"Rock"},"Class":"File","EffectiveDuration":0.0,"Created":"2025-12-09T09:00:00","Updated":"2025-12-09T09:00:00","Folders":[{"ID":"4","Name":"Ads"}]}])"},
      {"GET", "/items", "", {"folder=x"}, "", "!EConvertError: 'x' is not a valid integer value"},
  };
}
// clang-format on

class DBRequestsOnEngine : public ::testing::TestWithParam<TDBTestEngine> {
 protected:
  // The tests count on finding nothing but what is left here: folder numbers start at 1 and item
  // numbers go on after the seeded rows.
  void SetUp() override {
    fDatabase = std::make_unique<TDBTestDatabase>(GetParam());
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so a server that is not
    // at hand leads to a skipped test, not a failed one.
    if (!fDatabase->Available()) GTEST_SKIP() << fDatabase->SkipReason();
    auto setup = fDatabase->Connect();
    // Makes the tables as they were at fMadeAtVersion, which a derived fixture sets before calling
    // this SetUp.
    CreateDatabaseSchemaAtVersion(setup, GetParam().ServerType, fMadeAtVersion);
    // Seeds the numbers the cases count on: the songs become items 1 and 2, the jingle 3 and the
    // old file 4, so the first item a case creates is 5. Adding or reordering an item here shifts
    // the expected answers. The dbid is set to a fixed text so that the answer of /config can be
    // compared.
    for (const char* sql : {
             "UPDATE config SET value='{TEST}' WHERE name='dbid'",
             "INSERT INTO config (name, value) VALUES ('adminpassword', 'HASH')",
             "INSERT INTO storages (name, description, defaultLocation) VALUES ('Archive', '', '')",
             "INSERT INTO items (title, artist, type, duration, storage, filename, xmltype) "
             "VALUES ('Song A', 'Band', 'Music', 200, 1, 'a.mp3', 'File')",
             "INSERT INTO items (title, artist, type, duration, storage, filename, xmltype) "
             "VALUES ('Song B', 'Band', 'Music', 100, 1, 'b.mp3', 'File')",
             "INSERT INTO items (title, artist, type, duration, xmltype) VALUES ('Jingle', '', 'Jingle', 5.5, "
             "'Silence')",
             "INSERT INTO templates (name, description) VALUES ('Morning', 'm')",
             "INSERT INTO templates (name, description) VALUES ('Evening', 'e')",
         })
      setup->PrepareStatement(sql)->ExecuteUpdatePrepared();
    // Written by an older program with Windows separators.
    auto old = setup->PrepareStatement(
        "INSERT INTO items (title, artist, totalduration, storage, filename, xmltype) "
        "VALUES ('Old', 'Older', 60, 1, :filename, 'MP3File')");
    // Bound as a parameter because MariaDB by default reads a backslash in a string literal as an
    // escape. The stored name is Pop\Song.mp3; the item cases expect it back as
    // /storages/1/files/Pop/Song.mp3.
    old->SetStringByName("filename", "Pop\\Song.mp3");
    old->ExecuteUpdatePrepared();
    // Comes after the rows above, so the upgrade has to carry them over, and before the insert
    // below, whose table the older schemas lack.
    if (fMadeAtVersion < DBSchemaVersion) UpgradeDatabaseSchema(setup, GetParam().ServerType);
    // A table of later versions.
    setup->PrepareStatement("INSERT INTO musictemplates (name, description) VALUES ('Pop', '')")
        ->ExecuteUpdatePrepared();
  }

  // Makes the backend of a user at the first call and returns the same one afterwards. Each is
  // given its own connection to the one database, so users see each other's committed rows while
  // their permissions stay apart.
  std::shared_ptr<TSQLDBBackend> Backend(TUser iUser) {
    // The reference is to the slot in the map, which the lookup creates empty, so the assignment
    // below stores the new backend for later calls.
    auto& backend = fBackends[iUser];
    if (!backend)
      backend = std::make_shared<TSQLDBBackend>(fTest.Instance, GetParam().ServerType, fDatabase->Connect(),
                                                PermissionsOf(iUser), DBSchemaVersion);
    return backend;
  }

  // Gives back one string for both outcomes, which lets a case expect a refusal as easily as an
  // answer. An exception becomes an exclamation mark and its description; an answer becomes
  // compact JSON.
  std::string Answer(const TRequestCase& c) {
    // An empty Upload passes no document at all, which is not the same as uploading the JSON text
    // "": the first is reported as a missing document, the second stores an empty value. Parsing
    // happens outside the try block, so an exception from a malformed table entry ends the test
    // instead of passing for an answer.
    TDBRequest request = MakeDBRequest(c.Method, c.Document, c.Station, c.Parameters,
                                       c.Upload.empty() ? nullptr : JSONToPersistentStorage(c.Upload));
    try {
      auto answer = Backend(c.User)->ProcessRequest(request, nullptr);
      // Sorting is left to the cases that ask for it; elsewhere the order of members and rows is
      // part of what is compared.
      return (c.AnyOrder ? Sorted(answer) : answer)->AsJSon(false, false);
    } catch (const std::exception& e) {
      // Catches what derives from std::exception, so the table goes on after an expected error and
      // the next case runs on the same database.
      return "!" + DescribeError(e);
    }
  }

  // The table of request cases, in order, on this fixture's database.
  void ExpectEveryCaseAnswered() {
    // Counts the cases from 0 for the trace, as many of them share method and document.
    int index = 0;
    // The cases lean on earlier ones: POST /stations makes station 2, later cases rename and
    // configure it, and another deletes it. A case put in or moved can change numbers and rows for
    // those behind it.
    for (const auto& c : RequestCases()) {
      SCOPED_TRACE("case " + std::to_string(index++) + ": " + c.Method + " " + c.Document);
      // Goes on after a mismatch. As later cases use earlier results, the first one reported is
      // the one to look at.
      EXPECT_EQ(Answer(c), c.Expected);
    }
  }

  // Read by SetUp, so it has to be set before that runs; the default is the current schema, for
  // which no upgrade happens.
  int fMadeAtVersion = DBSchemaVersion;
  // Members are destroyed in reverse order: the backends with their connections go first, then the
  // database, and last the instance that the backends were made with.
  TDBTestInstance fTest;
  std::unique_ptr<TDBTestDatabase> fDatabase;
  // Filled by Backend on demand and not guarded by a lock, so it belongs to the test's own thread.
  std::map<TUser, std::shared_ptr<TSQLDBBackend>> fBackends;
};

// Runs the tests of this fixture once for each entry of DBTestEngines, with DBTestEngineName
// making the last part of the test name.
INSTANTIATE_TEST_SUITE_P(Engines, DBRequestsOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

// The expected texts are the same for all engines, so a difference in how a server sorts, rounds
// or types a value shows as a failing case here.
TEST_P(DBRequestsOnEngine, EveryRequestAnswersAlikeOnEveryServer) { ExpectEveryCaseAnswered(); }

// The same library made with the oldest schema this program upgrades from.
class DBRequestsOnUpgradedEngine : public DBRequestsOnEngine {
 protected:
  // Takes version 20 or the oldest one the server's upgrade starts from, whichever is higher: a
  // server that upgrades from 12 would be made at 20, one that starts at 22 would be made at 22.
  void SetUp() override {
    // The oldest version whose items keep their files in their own rows.
    fMadeAtVersion = std::max(20, DBOldestUpgradableVersion(GetParam().ServerType));
    // Called after the version is set, because the base SetUp creates the tables with it and
    // compares it with DBSchemaVersion to decide on the upgrade.
    DBRequestsOnEngine::SetUp();
  }
};

// A fixture derived from a parameterized one needs its own instantiation, and tests written for
// the base fixture do not run for it; just the tests declared with this name do.
INSTANTIATE_TEST_SUITE_P(Engines, DBRequestsOnUpgradedEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

// Uses the same table and the same answers. The /config case expects schemaversion 25, so it holds
// only if the upgrade went all the way.
TEST_P(DBRequestsOnUpgradedEngine, EveryRequestAnswersAsOnANewDatabase) { ExpectEveryCaseAnswered(); }

// Several threads (the database server's connection threads, a playout's
// logger) share one backend: every request gets its own answer, and every
// write arrives once.
TEST_P(DBRequestsOnEngine, ConcurrentRequestsOnOneBackendEachGetTheirOwnAnswer) {
  // Four threads with ten rounds each create 40 folders, the number checked at the end.
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  // Fetched before the threads start, since Backend may write to the fBackends map without a lock.
  // The threads then share this one backend and with it the connection it was made with.
  auto backend = Backend(uAdmin);
  // The answer expected from each read below. Creating folders changes nothing in a storage, so it
  // stays valid while the threads write; another text means that a thread got a foreign answer.
  const std::string storages = Answer({"GET", "/storages/1", "", {}, "", ""});
  // One list per thread, sized before the threads start: a thread writes to its own element only,
  // so no lock is needed and no element is moved while they run.
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  // The threads capture t by value, since the loop changes it and may end while they still run.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Names such as T2-7 are used once, so a mixed-up answer can be traced to its thread and
        // round.
        const std::string name = "T" + std::to_string(t) + "-" + std::to_string(i);
        // An exception that left the thread function would end the whole program through
        // std::terminate, so it is noted like the other failures.
        try {
          auto created = backend->ProcessRequest(
              MakeDBRequest("POST", "/folders", "", {}, JSONToPersistentStorage("{\"Name\":\"" + name + "\"}")),
              nullptr);
          // The answer to a creation repeats the uploaded name; another name means that the answer
          // belongs to a different request.
          if (created->AsObject()->FindString("Name", "") != name) failures[t].push_back(name + " came back as another");
          // A read between the writes mixes two kinds of requests on the backend, so a result
          // handed to the wrong caller would show.
          const std::string read =
              backend->ProcessRequest(MakeDBRequest("GET", "/storages/1", "", {}, nullptr), nullptr)->AsJSon(false, false);
          if (read != storages) failures[t].push_back(name + ": " + read);
        } catch (const std::exception& e) {
          failures[t].push_back(name + ": " + DescribeError(e));
        }
      }
    });
  // Joining comes before the lists are read: it makes the threads' writes to failures visible
  // here.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], std::vector<std::string>{}) << "thread " << t;
  // A multiset keeps equal names apart, so a folder written twice would show in the size and in
  // the count.
  std::multiset<std::string> names;
  const auto folders = backend->ProcessRequest2("GET", "/folders", "");
  for (const auto& folder : *folders->AsArray())
    names.insert(folder->AsObject()->FindString("Name", ""));
  // The database starts without folders. Size 40 together with a count of 1 for each expected name
  // leaves no room for a lost, doubled or foreign row.
  EXPECT_EQ(names.size(), static_cast<size_t>(kThreads * kRounds));
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kRounds; ++i) EXPECT_EQ(names.count("T" + std::to_string(t) + "-" + std::to_string(i)), 1u);
}

// Checks the refusal with its code and texts, and then that the same backend still answers, so a
// refused request leaves the connection usable.
TEST_P(DBRequestsOnEngine, FrameRefusesOtherLanguageVersionsBeforeAnyTransaction) {
  // The versions on either side of 1, the one that is supported.
  for (int version : {0, 2}) {
    TDBRequest request;
    request.APIVersion = version;
    request.Method = "GET";
    request.Document = "/ping";
    try {
      Backend(uAdmin)->ProcessRequest(request, nullptr);
      // Reached only if no exception came, which would mean that the version was accepted.
      ADD_FAILURE() << version;
    } catch (const EDBBackendException& e) {
      EXPECT_EQ(e.GetCode(), 400);
      EXPECT_STREQ(e.what(), "Invalid API Version");
      // The short message goes into what and the full one, with the versions the server takes,
      // into the content.
      EXPECT_EQ(e.GetContent(),
                "Invalid API Version " + std::to_string(version) + ", supported by this server: 1 to 1");
    }
  }
  EXPECT_EQ(Backend(uAdmin)->ProcessRequest2("GET", "/ping", "")->AsJSon(false, false), R"("pong")");
  EXPECT_TRUE(Backend(uAdmin)->IsConnectionAlive());
  // The backend hands out a copy of its permissions.
  Backend(uDJ)->GetPermissions()->UserLevel = dbulAdmin;
  // Backend returns the same DJ backend as on the line before, so the refusal shows that raising
  // the level in the copy did not reach it.
  EXPECT_EQ(Answer({"POST", "/stations", "", {}, R"({"Name":"x"})", "", uDJ}),
            "!403 You must be Administrator to perform this operation");
}

TEST_P(DBRequestsOnEngine, CircularFolderTreeFromEarlierDataIsRemovedWithoutEndlessWalk) {
  // The circle is built directly in the tables, because the folder route refuses to move a folder
  // below itself.
  auto connection = fDatabase->Connect();
  // The folders get the numbers 1, 2 and 3. B lies in A from the start, and the update then puts A
  // into B, so going up from either one leads 1, 2, 1, 2 without reaching a root. Item 1 sits in
  // folder 2, inside the circle.
  for (const char* sql :
       {"INSERT INTO folders (parent, name) VALUES (NULL, 'A')", "INSERT INTO folders (parent, name) VALUES (1, 'B')",
        "INSERT INTO folders (parent, name) VALUES (NULL, 'C')", "UPDATE folders SET parent=2 WHERE idx=1",
        "INSERT INTO item_folders (item, folder) VALUES (1, 2)"})
    connection->PrepareStatement(sql)->ExecuteUpdatePrepared();
  // Moving C below the circle ends its walk up the tree.
  EXPECT_EQ(Answer({"PUT", "/folders/3", "", {}, R"({"Parent":"2"})", ""}), "null");
  // Removing A takes what lies below it: B, and C, which was just moved into B. Going down from 1
  // leads through 2 back to 1, so a walk that did not end at a folder already met would go on
  // forever.
  EXPECT_EQ(Answer({"DELETE", "/folders/1", "", {}, "", ""}), "null");
  EXPECT_EQ(Answer({"GET", "/folders", "", {}, "", ""}), "[]");
  // The item's place in folder 2 must go with the folder, or the item would still name a folder
  // that no longer exists.
  EXPECT_EQ(Answer({"GET", "/items/1/folders", "", {}, "", ""}), "[]");
}

TEST_P(DBRequestsOnEngine, BackendIsMadeOnlyForASchemaThisProgramKnows) {
  auto connection = fDatabase->Connect();
  // Changes the recorded number, not the tables, so the backend meets a database that calls itself
  // one version older.
  connection->PrepareStatement("UPDATE config SET value='24' WHERE name='schemaversion'")->ExecuteUpdatePrepared();
  // Stores a hash made from the same password that the credentials below carry, so the login can
  // succeed and the version alone decides the outcome.
  WriteDBConfigValue(connection, DB_ADMIN_PASSWORD_CONFIGKEY, HashDBAdminPassword("s3cret", 1000));
  const std::string& text = fDatabase->ConnectionString();
  const auto admin = TDBAuthData::NewCredentials(DB_ADMIN_USER, "s3cret");
  // The two calls differ in the last argument alone: with false the older version is refused, with
  // true the backend is made for it.
  EXPECT_THROW(CreateSQLDBBackend(fTest.Instance, text, GetParam().ServerType, admin, false), EMessage);
  auto backend = CreateSQLDBBackend(fTest.Instance, text, GetParam().ServerType, admin, true);
  // The backend reports the version recorded in the database, not the current one of the program.
  EXPECT_EQ(backend->GetSchemaVersion(), 24);
  // A request shows that the backend made for version 24 works, not just that it was created.
  EXPECT_EQ(backend->ProcessRequest2("GET", "/stations", "")->AsJSon(false, false), R"([{"ID":"1","Name":"Default"}])");
}

TEST_P(DBRequestsOnEngine, StorageFilesAreListedWithWindowsSeparators) {
  auto connection = fDatabase->Connect();
  // Pairs of item number and path within the storage, so sorting below goes by the number text
  // first and the comparison does not hang on the server's order.
  auto files = GetSQLStorageFiles(connection, "1");
  // By path in the server's own collation, which may or may not ignore case.
  std::sort(files.begin(), files.end());
  // Item 3 is missing because it was seeded without storage and file. The path of item 4 keeps the
  // backslash here, while the item routes show it with a slash.
  EXPECT_EQ(files,
            (std::vector<std::pair<std::string, std::string>>{{"1", "a.mp3"}, {"2", "b.mp3"}, {"4", "Pop\\Song.mp3"}}));
  // A storage number without files gives an empty list, while text that is no number is an error.
  EXPECT_TRUE(GetSQLStorageFiles(connection, "2").empty());
  EXPECT_THROW(GetSQLStorageFiles(connection, "x"), EConvertError);
}

// A backend whose routes fail as a test says.
class TFailingBackend : public TSQLDBBackend {
 public:
  using TSQLDBBackend::TSQLDBBackend;
  // Must be set before the first request, as calling an empty std::function throws. It lets an
  // attempt pass by returning and fails it by throwing.
  std::function<void(int)> FailOnAttempt;  // called with 1, 2, ... before the route runs
  // The waits asked for, in milliseconds and in order; as one comes before each repeated run, the
  // size is the number of repeats.
  std::vector<int> Waits;

 protected:
  // Sits between the frame and the routes, so what it throws takes the same path through rollback
  // and retry as an error of a real route.
  IPersistentStoragePtr Dispatch(TDBRequestContext& iContext) override {
    // Kept in the backend, so the count goes on over the repeats of a request: the first run is 1,
    // its first repeat 2.
    ++fAttempts;
    // Writes before it can fail, so that a failed attempt has something to roll back; the rows
    // that remain are counted at the end of the test.
    iContext.Prepare("INSERT INTO stations (name) VALUES ('attempt')")->ExecuteUpdatePrepared();
    FailOnAttempt(fAttempts);
    return TSQLDBBackend::Dispatch(iContext);
  }
  // Notes the time instead of sleeping, which keeps a case with nine repeats short.
  void WaitBeforeRetry(int iMilliseconds) override { Waits.push_back(iMilliseconds); }

 private:
  // Not reset between requests, so a backend is good for one request whose attempts are to be
  // counted from 1.
  int fAttempts = 0;
};

// A backend that notes its waits before a request runs again instead of waiting.
class TWaitRecordingBackend : public TSQLDBBackend {
 public:
  using TSQLDBBackend::TSQLDBBackend;
  // Empty after a request means that it ran once.
  std::vector<int> Waits;

 protected:
  void WaitBeforeRetry(int iMilliseconds) override { Waits.push_back(iMilliseconds); }
};

// Another connection (another user storing hours) holds an open write: a
// request that reads is answered at once from what was committed, neither
// waiting for the write nor seeing it, and runs once; once the write is
// committed the next read sees it.
TEST_P(DBRequestsOnEngine, ReadsAreAnsweredFromTheCommittedStateWhileAnotherConnectionWrites) {
  // A lock this connection would need is not waited for: a read that needs one fails at once.
  auto connection = fDatabase->Connect();
  connection->SetLockWait(false);
  // Made here rather than through Backend, because it needs this connection with its lock setting
  // and the class that records waits.
  auto backend = std::make_shared<TWaitRecordingBackend>(fTest.Instance, GetParam().ServerType, connection,
                                                         PermissionsOf(uAdmin), DBSchemaVersion);
  // Reads through the backend and returns the storage names. An error becomes an entry of the
  // list, so a failed read shows its message in the comparison instead of ending the test.
  auto names = [&] {
    std::vector<std::string> result;
    try {
      const auto storages = backend->ProcessRequest2("GET", "/storages", "")->AsArray();
      for (const auto& storage : *storages) result.push_back(storage->AsObject()->FindString("Name", ""));
    } catch (const std::exception& e) {
      result.push_back("!" + DescribeError(e));
    }
    return result;
  };
  // The state before the write, which the read during the write has to repeat; if it already
  // differs, the rest would prove nothing and the test ends.
  ASSERT_EQ(names(), std::vector<std::string>{"Archive"});
  auto writer = fDatabase->Connect();
  writer->SetLockWait(true);
  // The transaction stays open over both changes and the read that follows; until the commit they
  // must be invisible to the other connection.
  writer->BeginTransaction();
  writer->PrepareStatement("INSERT INTO storages (name, description, defaultLocation) VALUES ('Studio', '', '')")
      ->ExecuteUpdatePrepared();
  // Besides adding a row the writer changes one that the read returns, so a read that needed a
  // lock on that row would fail.
  writer->PrepareStatement("UPDATE storages SET description='busy' WHERE name='Archive'")->ExecuteUpdatePrepared();
  EXPECT_EQ(names(), std::vector<std::string>{"Archive"});
  // No wait was asked for, so the read succeeded on its first run and not through a repeat.
  EXPECT_EQ(backend->Waits, std::vector<int>{});
  writer->CommitTransaction();
  // Studio appears with the next request on the same backend, so the backend must not hold on to
  // the snapshot of an earlier read.
  EXPECT_EQ(names(), (std::vector<std::string>{"Archive", "Studio"}));
}

TEST_P(DBRequestsOnEngine, SerializationFailuresRunTheRequestAgainOthersFailAtOnce) {
  struct TCase {
    const char* Label;
    std::function<void(int)> Fail;
    size_t Waits;
    const char* Error;  // nullptr: answered
  };
  // Errors of the kinds ekSerialization and ekDeadlock lead to a repeat. In the first case
  // attempts 1 and 2 throw and attempt 3 is answered, so two waits are noted; in the case that
  // throws each time nine waits are noted and then the error comes out with its message unchanged.
  const TCase cases[] = {
      {"two conflicts, then through",
       [](int n) {
         if (n <= 2) throw ESQLError("could not serialize access", ekSerialization);
       },
       2, nullptr},
      {"a deadlock",
       [](int n) {
         if (n == 1) throw ESQLError("deadlock", ekDeadlock);
       },
       1, nullptr},
      {"a conflict reported in another language",
       [](int n) {
         if (n == 1) throw ESQLError("konnte Zugriff nicht serialisieren", ekSerialization, "40001");
       },
       1, nullptr},
      // The class decides, never the text: a server's English words on an
      // error of no retryable class run nothing again.
      {"a serialization text without its class",
       [](int) { throw Exception("Canceled on identification as a pivot, during write."); }, 0,
       "Canceled on identification as a pivot, during write."},
      {"always in conflict", [](int) { throw ESQLError("could not serialize access", ekSerialization); }, 9,
       "could not serialize access"},
      {"another error", [](int) { throw ESQLError("disk full", ekOther); }, 0, "disk full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    // A new backend for each case starts with attempt 1 and no waits, on a connection of its own
    // to the same database.
    auto backend = std::make_shared<TFailingBackend>(fTest.Instance, GetParam().ServerType, fDatabase->Connect(),
                                                     PermissionsOf(uAdmin), DBSchemaVersion);
    backend->FailOnAttempt = c.Fail;
    try {
      EXPECT_EQ(backend->ProcessRequest2("GET", "/ping", "")->AsJSon(false, false), R"("pong")");
      EXPECT_EQ(c.Error, nullptr);
    } catch (const std::exception& e) {
      // An exception where an answer was expected ends the test here and shows its message, before
      // a null Error is compared.
      ASSERT_NE(c.Error, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.Error);
    }
    EXPECT_EQ(backend->Waits.size(), c.Waits);
    // The length of a wait is not fixed, just its range: from 0 up to but not including 500
    // milliseconds.
    for (int w : backend->Waits) EXPECT_TRUE(w >= 0 && w < 500) << w;
  }
  // Only the attempts that were answered left their row: every failed one was rolled back.
  auto rows = fDatabase->Connect()
                  ->PrepareStatement("SELECT COUNT(*) FROM stations WHERE name='attempt'")
                  ->ExecuteQueryPrepared();
  // Moves to the single row of the count before it is read; the column number starts at 1.
  rows->First();
  // Three of the six cases end in an answer and keep one row each. The first one inserted three
  // times and keeps the last; the case that is in conflict each time keeps none of its rows.
  EXPECT_EQ(rows->GetInt(1), 3);
}

}  // namespace
}  // namespace skarvel

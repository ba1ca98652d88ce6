// What a database user may do: the checks the routes make, the union and
// intersection the user store makes of group permissions, and the text form
// the store keeps. Permissions fail closed.
#include <gtest/gtest.h>

#include <functional>

#include "DB/DBPermissions.h"

namespace skarvel {
namespace {

// Checks how a user's permissions are tested, combined and stored as text. Refusal turns a check
// into a string, with the code and message of a refusal or nothing when it passes, and Describe
// turns a permission object into one, so whole tables of cases can be compared as text. Make
// supplies the users, starting from full permissions and narrowing them. An empty station or
// sub-playlist list means no restriction, and the tests on combining and on unreadable text depend
// on that rule.
std::string Refusal(const std::function<void()>& iCheck) {
  try {
    iCheck();
  } catch (const EDBBackendException& e) {
    return std::to_string(e.GetCode()) + " " + e.what();
  }
  return "";
}

// Starts from full permissions, so only the level and the two lists restrict the result. Tests
// that need fewer general or library permissions take them away afterwards.
TDBPermissionsPtr Make(TDBUserLevel iLevel, std::vector<std::string> iStations = {},
                       std::vector<std::string> iSubPlaylists = {}) {
  auto p = TDBPermissions::All();
  p->UserLevel = iLevel;
  p->Stations = std::move(iStations);
  p->SubPlaylists = std::move(iSubPlaylists);
  return p;
}

TEST(DBPermissions, ChecksRefuseWithTheReason) {
  struct TCase {
    const char* Label;
    TDBPermissionsPtr User;
    std::function<void(const TDBPermissions&)> Check;
    std::string Expected;  // "" passes
  };
  const std::string level = "403 You must be Manager to perform this operation";
  const std::string station = "403 You have no write permission for this station.";
  const std::string sub = "403 You have no write permission for this sub-playlist.";
  auto userLevel = [](const char* s, TDBUserLevel l, const char* sp) {
    // The captures are copies, because the check runs long after the outer lambda has returned and
    // its parameters are gone.
    return [=](const TDBPermissions& p) { p.RequireUserLevel(s, l, sp); };
  };
  // Keeps the administrator level but loses the two delete permissions, which shows that the level
  // does not stand in for a missing permission.
  auto noDelete = TDBPermissions::All();
  noDelete->GeneralPermissions.Exclude(gpDeleteFiles);
  noDelete->LibraryPermissions.Exclude(lpDeleteItems);
  // Station lists limit writing but not a ReadOnly level check: a user of station 1 passes that
  // for station 2, while RequireStationRead refuses it. A restricted user who names no station is
  // refused a write, but one who names no sub-playlist passes.
  const TCase cases[] = {
      {"administrator, any write", TDBPermissions::All(), userLevel("7", dbulAdmin, "3"), ""},
      {"a new object reads", std::make_shared<TDBPermissions>(), userLevel("1", dbulReadOnly, ""), ""},
      {"a new object writes nothing", std::make_shared<TDBPermissions>(), userLevel("1", dbulStudio, ""),
       "403 You must be Studio to perform this operation"},
      {"a new object has no library permission", std::make_shared<TDBPermissions>(),
       [](const TDBPermissions& p) { p.RequireLibraryPermission(lpAddItems); },
       "403 Permission denied for this operation (Add items)"},
      {"a new object has no general permission", std::make_shared<TDBPermissions>(),
       [](const TDBPermissions& p) { p.RequireGeneralPermission(gpDownloadFiles); },
       "403 Permission denied for this operation (Export/download audio files)"},
      {"DJ below manager", Make(dbulDJ), userLevel("1", dbulManager, ""), level},
      {"station 1 writes station 1", Make(dbulDJ, {"1"}), userLevel("1", dbulDJ, ""), ""},
      {"station 1 writes station 2", Make(dbulDJ, {"1"}), userLevel("2", dbulDJ, ""), station},
      {"station 1 reads station 2 by level", Make(dbulDJ, {"1"}), userLevel("2", dbulReadOnly, ""), ""},
      {"station 1 reads station 2's own data", Make(dbulDJ, {"1"}),
       [](const TDBPermissions& p) { p.RequireStationRead("2"); }, "403 You have no permission for this station."},
      {"station 1 reads its own data", Make(dbulDJ, {"1"}), [](const TDBPermissions& p) { p.RequireStationRead("1"); },
       ""},
      {"restricted administrator, no station", Make(dbulAdmin, {"1"}), userLevel("", dbulAdmin, ""), station},
      {"sub-playlist 1 writes 2", Make(dbulDJ, {}, {"1"}), userLevel("1", dbulDJ, "2"), sub},
      {"sub-playlist 1 writes none named", Make(dbulDJ, {}, {"1"}), userLevel("1", dbulDJ, ""), ""},
      {"without delete permission", noDelete, [](const TDBPermissions& p) { p.RequireLibraryPermission(lpDeleteItems); },
       "403 Permission denied for this operation (Delete items)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(Refusal([&] { c.Check(*c.User); }), c.Expected);
  }
}

std::string Describe(const ISimpleAuthPermissionsPtr& iPermissions) {
  auto p = std::dynamic_pointer_cast<TDBPermissions>(iPermissions);
  // The sets are printed as bit numbers: g1 is downloading files alone, g3 both general
  // permissions, and l1 adding items alone. Unrestricted lists print nothing after s or p.
  std::string text = DBEnumKey(p->UserLevel) + " g" + std::to_string(p->GeneralPermissions.Bits()) + " l" +
                     std::to_string(p->LibraryPermissions.Bits()) + " s";
  for (const auto& s : p->Stations) text += "[" + s + "]";
  text += " p";
  for (const auto& s : p->SubPlaylists) text += "[" + s + "]";
  return text;
}

TEST(DBPermissions, UnionAndIntersectionCombineLevelsSetsAndLists) {
  auto download = Make(dbulDJ, {"1", "2"}, {"1"});
  download->GeneralPermissions = {gpDownloadFiles};
  download->LibraryPermissions = {lpAddItems};
  auto both = Make(dbulManager, {"2", "3"});
  both->GeneralPermissions = {gpDownloadFiles, gpDeleteFiles};
  both->LibraryPermissions = {};
  auto station1 = Make(dbulReadOnly, {"1"});
  station1->GeneralPermissions = {};
  station1->LibraryPermissions = {};
  auto station3 = Make(dbulReadOnly, {"3"});
  station3->GeneralPermissions = {};
  station3->LibraryPermissions = {};

  // The union takes the higher level, 1 | 3 = 3 and the merged stations. Its sub-playlists are
  // empty because one side had no restriction, which wins in a union.
  EXPECT_EQ(Describe(download->Union(both)), "Manager g3 l1 s[1][2][3] p");
  // The intersection takes the lower level, 1 & 3 = 1 and the shared station 2. Here the
  // unrestricted side gives way, so sub-playlist 1 remains.
  EXPECT_EQ(Describe(download->Intersect(both)), "DJ g1 l0 s[2] p[1]");
  EXPECT_EQ(Describe(both->Intersect(download)), "DJ g1 l0 s[2] p[1]");
  // Restricted to stations that share none: no station at all, never every station.
  auto none = station1->Intersect(station3);
  // An empty list would open every station, so the result holds the entry "-" instead, which
  // matches no station that is asked for.
  EXPECT_EQ(Describe(none), "ReadOnly g0 l0 s[-] p");
  EXPECT_NE(Refusal([&] { std::dynamic_pointer_cast<TDBPermissions>(none)->RequireStationRead("1"); }), "");
  EXPECT_EQ(Describe(station1->Union(TDBPermissions::All())), "Admin g3 l255 s p");
  EXPECT_EQ(Describe(station1->Intersect(TDBPermissions::All())), "ReadOnly g0 l0 s[1] p");
}

TEST(DBPermissions, TextFormReadsBackAndFailsClosed) {
  auto original = Make(dbulVTDJ, {"1", "4"}, {"2"});
  original->GeneralPermissions = {gpDownloadFiles};
  original->LibraryPermissions = {lpAddItems, lpMoveFolders};
  // A new object starts at ReadOnly with no permissions, so everything that matches afterwards
  // must have come from the text.
  auto copy = std::make_shared<TDBPermissions>();
  copy->FromString(original->AsString());
  EXPECT_EQ(Describe(copy), Describe(original));
  EXPECT_EQ(Describe(original->Clone()), Describe(original));

  struct TCase {
    const char* Text;
    std::string Expected;
  };
  // Unknown levels and permission names are dropped and grant nothing, while the word "All" grants
  // the full set, hence g3. Text that is not a JSON object locks both lists with "-". Stations may
  // also come as one string, which is split at commas and trimmed.
  const TCase cases[] = {
      {"", "ReadOnly g0 l0 s[9] p"},  // keeps the lists, grants nothing
      {"{}", "ReadOnly g0 l0 s p"},
      {"not json", "ReadOnly g0 l0 s[-] p[-]"},
      {"[1,2]", "ReadOnly g0 l0 s[-] p[-]"},
      {R"({"UserLevel":"Emperor","GeneralPermissions":["Fly"]})", "ReadOnly g0 l0 s p"},
      {R"({"UserLevel":"DJ","GeneralPermissions":"All","LibraryPermissions":["AddItems","Nonsense"]})",
       "DJ g3 l1 s p"},
      {R"({"UserLevel":"Studio","Stations":" 1, 2 ,3"})", "Studio g0 l0 s[1][2][3] p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // Reading starts from full permissions and station 9, so a right that FromString fails to
    // reset would show in the result.
    auto p = TDBPermissions::All();
    p->Stations = {"9"};
    p->FromString(c.Text);
    EXPECT_EQ(Describe(p), c.Expected);
  }
}

}  // namespace
}  // namespace skarvel

/*
 * Checks what a user may do, writes these rights as JSON and reads them back, and combines two
 * sets of rights into a new one. The checks return silently when the action is allowed and throw a
 * 403 otherwise. An empty list stands for no restriction, so code that narrows a list must not
 * leave it empty by accident; the "-" entry fills such a list. AsString and FromString mirror each
 * other key by key, so a change to one needs the same change in the other.
 */
#include "DB/DBPermissions.h"

#include <algorithm>

#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {
namespace {

// Stands in a list that allows no entry: it matches no station number and no sub-playlist number.
constexpr const char* cPermissionsNoEntry = "-";

// An empty entry (data of no particular station) passes only an unrestricted list.
bool PermissionsListAllows(const std::vector<std::string>& iList, const std::string& iEntry) {
  return iList.empty() || (!iEntry.empty() && std::find(iList.begin(), iList.end(), iEntry) != iList.end());
}

std::string PermissionsJoin(const std::vector<std::string>& iList) {
  // An empty list gives an empty text, which PermissionsSplit turns back into an empty list, so an
  // unrestricted list survives storing.
  std::string result;
  for (const auto& entry : iList) result += (result.empty() ? "" : ",") + entry;
  return result;
}

// Entries separated by commas and blanks; empty entries dropped.
std::vector<std::string> PermissionsSplit(const std::string& iText) {
  std::vector<std::string> result;
  std::string entry;
  // The added comma closes the last entry, so nothing is left over after the loop. For "1, 2" the
  // comma stores "1", the blank finds an empty entry and stores nothing, and the added comma
  // stores "2".
  for (char c : iText + ",") {
    if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!entry.empty()) result.push_back(entry);
      entry.clear();
    } else {
      entry += c;
    }
  }
  return result;
}

// N is the number of enum members; the loop casts 0 to N - 1 to T, so the members must be numbered
// from 0 without gaps.
template <class T, int N>
IPersistentArrayPtr PermissionSetToArray(TDBSet<T, N> iSet) {
  auto array = CreatePersistentArray();
  for (int i = 0; i < N; ++i)
    if (iSet.Contains(static_cast<T>(i))) array->AddString(DBEnumKey(static_cast<T>(i)));
  return array;
}

// An array of keys, or the text "All"; anything else, and unknown keys, grant nothing.
template <class T, int N>
TDBSet<T, N> PermissionSetFromValue(const IPersistentObjectPtr& iObject, const std::string& iName) {
  TDBSet<T, N> result;
  IPersistentStoragePtr value;
  if (!iObject->TryGetValue(iName, value) || !value) return result;
  if (value->GetType() == ptString) {
    std::string text = value->AsString()->GetValue();
    if (text == "All")
      for (int i = 0; i < N; ++i) result.Include(static_cast<T>(i));
    return result;
  }
  if (value->GetType() != ptArray) return result;
  for (const auto& element : *value->AsArray()) {
    T member;
    if (element && element->GetType() == ptString && DBEnumFromKey(element->AsString()->GetValue(), member))
      result.Include(member);
  }
  return result;
}

std::vector<std::string> IntersectLists(const std::vector<std::string>& iMine, const std::vector<std::string>& iOther) {
  // An unrestricted side adds no limit, so the other list is the answer: {} with {"1"} gives
  // {"1"}.
  if (iMine.empty()) return iOther;
  if (iOther.empty()) return iMine;
  std::vector<std::string> result;
  // {"1","2"} with {"2","3"} leaves {"2"}, while {"1"} with {"2"} leaves nothing and ends as
  // {"-"}.
  for (const auto& entry : iMine)
    if (std::find(iOther.begin(), iOther.end(), entry) != iOther.end()) result.push_back(entry);
  // No common station is no station, not every station.
  if (result.empty()) result.push_back(cPermissionsNoEntry);
  return result;
}

std::vector<std::string> UniteLists(const std::vector<std::string>& iMine, const std::vector<std::string>& iOther) {
  // One unrestricted side makes the union unrestricted, so this test must come before the merge,
  // which would turn {} and {"1"} into {"1"}.
  if (iMine.empty() || iOther.empty()) return {};
  std::vector<std::string> result = iMine;
  for (const auto& entry : iOther)
    if (std::find(result.begin(), result.end(), entry) == result.end()) result.push_back(entry);
  return result;
}

const TDBPermissions& AsDBPermissions(const ISimpleAuthPermissionsPtr& iOther) {
  // A null pointer fails the cast too and throws. The returned reference is valid only while the
  // caller's pointer, or another owner, keeps the object alive.
  auto other = std::dynamic_pointer_cast<TDBPermissions>(iOther);
  if (!other) throw EIntfCastError("Interface not supported");
  return *other;
}

}  // namespace

TDBPermissionsPtr TDBPermissions::All() {
  auto p = std::make_shared<TDBPermissions>();
  // Stations and SubPlaylists stay empty, which means every one. The permissions are listed by
  // hand, so a new enum member is granted here only once it is added.
  p->UserLevel = dbulAdmin;
  p->GeneralPermissions = {gpDownloadFiles, gpDeleteFiles};
  p->LibraryPermissions = {lpAddItems,   lpEditItems,   lpDeleteItems,   lpMoveItems,
                           lpAddFolders, lpEditFolders, lpDeleteFolders, lpMoveFolders};
  return p;
}

void TDBPermissions::RequireUserLevel(const std::string& iStation, TDBUserLevel iLevel,
                                      const std::string& iSubPlaylist) const {
  // Levels are compared by their enum order, here and in Union and Intersect, so a stronger level
  // needs a higher value.
  if (UserLevel < iLevel)
    throw EDBBackendException(403, "You must be " + DBEnumCaption(iLevel) + " to perform this operation", "");
  if (iLevel == dbulReadOnly) return;
  if (!PermissionsListAllows(Stations, iStation))
    throw EDBBackendException(403, "You have no write permission for this station.", "");
  if (!iSubPlaylist.empty() && !PermissionsListAllows(SubPlaylists, iSubPlaylist))
    throw EDBBackendException(403, "You have no write permission for this sub-playlist.", "");
}

void TDBPermissions::RequireStationRead(const std::string& iStation) const {
  if (!PermissionsListAllows(Stations, iStation))
    throw EDBBackendException(403, "You have no permission for this station.", "");
}

void TDBPermissions::RequireGeneralPermission(TDBGeneralPermission iPermission) const {
  if (!GeneralPermissions.Contains(iPermission))
    throw EDBBackendException(403, "Permission denied for this operation (" + DBEnumCaption(iPermission) + ")", "");
}

void TDBPermissions::RequireLibraryPermission(TDBLibraryPermission iPermission) const {
  if (!LibraryPermissions.Contains(iPermission))
    throw EDBBackendException(403, "Permission denied for this operation (" + DBEnumCaption(iPermission) + ")", "");
}

std::string TDBPermissions::GetSummary() const { return DBEnumCaption(UserLevel); }

std::string TDBPermissions::AsString() const {
  auto object = CreatePersistentObject();
  object->SetString("UserLevel", DBEnumKey(UserLevel));
  object->SetValue("GeneralPermissions", PermissionSetToArray(GeneralPermissions));
  object->SetValue("LibraryPermissions", PermissionSetToArray(LibraryPermissions));
  object->SetString("Stations", PermissionsJoin(Stations));
  object->SetString("SubPlaylists", PermissionsJoin(SubPlaylists));
  return object->AsJSon(false, true);
}

void TDBPermissions::FromString(const std::string& iValue) {
  // Rights from before are dropped first, so every later exit leaves at most those the text
  // grants.
  UserLevel = dbulReadOnly;
  GeneralPermissions = {};
  LibraryPermissions = {};
  if (iValue.empty()) return;
  IPersistentObjectPtr object;
  try {
    auto parsed = JSONToPersistentStorage(iValue);
    // object stays null for a parse error as well as for valid JSON that is no object, such as an
    // array; both take the branch below.
    if (parsed && parsed->GetType() == ptObject) object = parsed->AsObject();
  } catch (const std::exception&) {
  }
  if (!object) {
    // Unreadable: no station may be written either.
    Stations = {cPermissionsNoEntry};
    SubPlaylists = {cPermissionsNoEntry};
    return;
  }
  TDBUserLevel level;
  if (DBEnumFromKey(object->FindString("UserLevel", ""), level)) UserLevel = level;
  // The set size is the last enum member plus one, so a member added after gpDeleteFiles or
  // lpMoveFolders must take its place here.
  GeneralPermissions = PermissionSetFromValue<TDBGeneralPermission, gpDeleteFiles + 1>(object, "GeneralPermissions");
  LibraryPermissions = PermissionSetFromValue<TDBLibraryPermission, lpMoveFolders + 1>(object, "LibraryPermissions");
  Stations = PermissionsSplit(object->FindString("Stations", ""));
  SubPlaylists = PermissionsSplit(object->FindString("SubPlaylists", ""));
}

ISimpleAuthPermissionsPtr TDBPermissions::Union(const ISimpleAuthPermissionsPtr& iOther) const {
  const TDBPermissions& other = AsDBPermissions(iOther);
  // Each field is combined on its own into a new object; neither operand changes.
  auto result = std::make_shared<TDBPermissions>();
  result->UserLevel = std::max(UserLevel, other.UserLevel);
  result->GeneralPermissions = GeneralPermissions | other.GeneralPermissions;
  result->LibraryPermissions = LibraryPermissions | other.LibraryPermissions;
  result->Stations = UniteLists(Stations, other.Stations);
  result->SubPlaylists = UniteLists(SubPlaylists, other.SubPlaylists);
  return result;
}

ISimpleAuthPermissionsPtr TDBPermissions::Intersect(const ISimpleAuthPermissionsPtr& iOther) const {
  const TDBPermissions& other = AsDBPermissions(iOther);
  auto result = std::make_shared<TDBPermissions>();
  result->UserLevel = std::min(UserLevel, other.UserLevel);
  result->GeneralPermissions = GeneralPermissions & other.GeneralPermissions;
  result->LibraryPermissions = LibraryPermissions & other.LibraryPermissions;
  result->Stations = IntersectLists(Stations, other.Stations);
  result->SubPlaylists = IntersectLists(SubPlaylists, other.SubPlaylists);
  return result;
}

}  // namespace skarvel

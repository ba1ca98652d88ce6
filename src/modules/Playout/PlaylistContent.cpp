/*
 * Gives a playlist editor's content a place to come from and go to: nowhere yet, a file, or a
 * database slot. Each provider loads through GetCurrentContent, which hands back a playlist
 * together with a version info object, and stores through SaveContent, which raises an exception
 * when its target cannot be written. Equals tells whether two providers mean the same target. The
 * content info at the end starts on the untitled provider, with an empty playlist as its base.
 */
#include "modules/Playout/PlaylistContent.h"

#include <cmath>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/PlaylistLoadResult.h"

namespace skarvel {

// ---------------------------------------------------------------- untitled

bool TUntitledPlaylistContentProvider::Equals(const IPlaylistContentProviderPtr& iOther) {
  // Untitled providers carry no identity to compare, so two of them always count as equal; a null
  // iOther fails the cast and gives false.
  return std::dynamic_pointer_cast<IUntitledPlaylistContentProvider>(iOther) != nullptr;
}

void TUntitledPlaylistContentProvider::SaveContent(const IPlaylistPtr&, const IPlaylistPtr&, IPlaylistVersionInfoPtr&) {
  throw Exception("Cannot save to Untitled");
}

void TUntitledPlaylistContentProvider::GetCurrentContent(IPlaylistPtr& oContent,
                                                         IPlaylistVersionInfoPtr& oVersionInfo) {
  oContent = Instance().GetFactory().CreatePlaylist();
  oVersionInfo = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
}

// ---------------------------------------------------------------- file

bool TFilePlaylistContentProvider::Equals(const IPlaylistContentProviderPtr& iOther) {
  auto other = std::dynamic_pointer_cast<IFilePlaylistContentProvider>(iOther);
  return other && other->GetFilename() == fFilename;
}

void TFilePlaylistContentProvider::SaveContent(const IPlaylistPtr& iContent, const IPlaylistPtr&,
                                               IPlaylistVersionInfoPtr&) {
  // A file opened by a reader that cannot write it back is not overwritten in another format.
  if (!fExporter) throw Exception("Cannot save to " + fFilename);
  fExporter->SavePlaylist(iContent, fFilename, nullptr);
}

void TFilePlaylistContentProvider::GetCurrentContent(IPlaylistPtr& oContent, IPlaylistVersionInfoPtr& oVersionInfo) {
  // As the playout loads a file: whole, or the damage raised.
  oContent = RequireWholePlaylist(LoadPlaylistFile(Instance(), fFilename));
  oVersionInfo = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
}

// ---------------------------------------------------------------- database

std::string TDatabasePlaylistContentProvider::GetShortCaption() {
  // The cut applies to the ISO text alone, not to the database name: position 10, between date and
  // time, becomes a blank, and 16 characters keep the time down to the minute.
  std::string caption = fDatabase + " " + DateTimeToISO8601(fSlot, false, false).replace(10, 1, " ").substr(0, 16);
  if (fSubPlaylist != 0) caption += "/" + std::to_string(fSubPlaylist);
  return caption;
}

bool TDatabasePlaylistContentProvider::Equals(const IPlaylistContentProviderPtr& iOther) {
  auto other = std::dynamic_pointer_cast<IDatabasePlaylistContentProvider>(iOther);
  // Slots are fractions of a day, so they are compared as whole seconds to absorb floating-point
  // noise: 0.5 and 0.500001 give 43200 and 43200.0864, both rounded to 43200, and match.
  return other && other->GetDatabase() == fDatabase && other->GetSubPlaylist() == fSubPlaylist &&
         std::llround(other->GetSlot() * 86400) == std::llround(fSlot * 86400);
}

std::shared_ptr<IDatabase> TDatabasePlaylistContentProvider::FindDatabase() {
  auto databases = Instance().GetDatabases();
  return databases ? databases->FindByUniqueID(fDatabase) : nullptr;
}

bool TDatabasePlaylistContentProvider::CanSaveContent() {
  // The cast yields null both for a database that was not found and for one that is no
  // IDBConnection, so either makes this false.
  return std::dynamic_pointer_cast<IDBConnection>(FindDatabase()) != nullptr;
}

void TDatabasePlaylistContentProvider::SaveContent(const IPlaylistPtr& iContent, const IPlaylistPtr&,
                                                   IPlaylistVersionInfoPtr&) {
  auto connection = std::dynamic_pointer_cast<IDBConnection>(FindDatabase());
  if (!connection) throw Exception("Cannot save to " + GetShortCaption());
  connection->SavePlaylist(iContent, fSlot, fSubPlaylist);
}

void TDatabasePlaylistContentProvider::GetCurrentContent(IPlaylistPtr& oContent, IPlaylistVersionInfoPtr& oVersionInfo) {
  auto database = FindDatabase();
  if (!database) throw Exception("Database not found: " + fDatabase);
  auto version = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
  IPlaylistPtr content;
  // Only an IDBConnection supplies a version text; with another database the version info stays as
  // created.
  if (auto connection = std::dynamic_pointer_cast<IDBConnection>(database)) {
    std::string text;
    content = connection->GetPlaylistWithVersion(fSlot, fSubPlaylist, text);
    version->SetVersion(text);
  } else {
    content = database->GetPlaylist(fSlot, fSubPlaylist);
  }
  // A slot without a playlist opens as an empty one instead of failing. The outputs are set only
  // here, so an exception while loading leaves the caller's values untouched.
  oContent = content ? content : Instance().GetFactory().CreatePlaylist();
  oVersionInfo = version;
}

// ---------------------------------------------------------------- content info

TPlaylistContentInfo::TPlaylistContentInfo(IInstanceData& iInstance)
    : TUpdateObject(iInstance),
      fProvider(CreateInstanceObject<TUntitledPlaylistContentProvider>(iInstance)),
      fBaseContent(iInstance.GetFactory().CreatePlaylist()),
      fBaseVersionInfo(CreateInstanceObject<TPlaylistVersionInfo>(iInstance)) {
  // The base playlist and its version info take this object's mutex, so one lock covers all three.
  fBaseContent->SetSharedLock(MutexPtr());
  fBaseVersionInfo->SetSharedLock(MutexPtr());
}

}  // namespace skarvel

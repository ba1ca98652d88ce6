/*
 * Default bodies for the optional database operations: each throws a plain Exception, so an
 * implementation that overrides none of them still compiles and fails only when one is called.
 */
#include "Classes/interfaces/DatabaseInterfaces.h"

namespace skarvel {

void IDBAccess::ChangeAdminPassword(const std::string&) { throw Exception("Not supported"); }
std::shared_ptr<IPlaylist> IDatabase::GetPlaylist(TDateTime, int) { throw Exception("not implemented"); }
IDatabaseSearchHandlerPtr IDatabase::SearchItems(const TDatabaseSearchOptions&, const std::shared_ptr<IPlaylist>&) {
  throw Exception("Not supported");
}
IDBAccessPtr IDBConnection::CreateAccess(bool) { throw Exception("Not supported"); }
// Throws before any assignment, so the caller's version string keeps its old value.
std::shared_ptr<IPlaylist> IDBConnection::GetPlaylistWithVersion(TDateTime, int, std::string&) {
  throw Exception("Not supported");
}
// Throwing instead of returning keeps a caller from taking an unsaved playlist as stored.
void IDBConnection::SavePlaylist(const std::shared_ptr<IPlaylist>&, TDateTime, int) { throw Exception("Not supported"); }

}  // namespace skarvel

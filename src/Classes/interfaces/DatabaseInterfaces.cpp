#include "Classes/interfaces/DatabaseInterfaces.h"

namespace skarvel {

IPersistentStoragePtr IDBAccess::ProcessRequestForStation(const std::string&, const std::string&, const std::string&,
                                                          const std::shared_ptr<IStrings>&,
                                                          const IPersistentStoragePtr&) {
  throw Exception("Not supported");
}
std::string IDBAccess::GetDatabaseID() { throw Exception("Not supported"); }
std::shared_ptr<IPlaylist> IDBAccess::GetPlaylist(TDateTime, const std::string&, int, std::string*) {
  throw Exception("Not supported");
}
std::shared_ptr<IPlaylist> IDatabase::GetPlaylist(TDateTime, int) { throw Exception("not implemented"); }
void IDBAccess::SavePlaylist(const std::string&, TDateTime, int, const std::shared_ptr<IPlaylist>&) {
  throw Exception("Not supported");
}
std::shared_ptr<IPlaylistItem> IDBAccess::ReverseLookup(const std::string&) { throw Exception("Not supported"); }
IDBAccessPtr IDBConnection::CreateAccess(bool) { throw Exception("Not supported"); }

}  // namespace skarvel

// What scripts see of the kinds of databases beyond the common interface:
// the loading of an item's data in place and the SQL databases of other
// systems with their connection.
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Sql/SimpleSQLInterface.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

void AddDatabaseInlineLoader(TScriptApiUnit& u) {
  using L = IDatabaseInlineLoader;
  // declared for scripts alone: the program's loader has no ID of its own
  u.Interface<L>("IDatabaseInlineLoader", "", "{ACAF91C2-A30B-488B-8C5F-826EB10A5CF0}")
      .Method("Procedure LoadInlineData( iItem : IPlaylistItem)",
              [](TScriptObject& s, TNativeCall& c) { Self<L>(s)->LoadInlineData(RequiredArg<IPlaylistItem>(c, 0)); })
      .Done();
}

void AddSQLDatabase(TScriptApiUnit& u) {
  using D = ISQLDatabase;
  u.Interface<D>("ISQLDatabase", "IDatabase", D::IID.ToString())
      .Method("Function GetConnection : ISQLConnection", ScriptApiGetObject(&D::GetConnection, "ISQLConnection"))
      .Done();
}

}  // namespace skarvel

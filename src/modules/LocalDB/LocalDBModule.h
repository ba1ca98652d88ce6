#pragma once
// The local database module: the database's own action classes, among them
// the action that generates hour playlists ahead of time, and the local
// database file's connection that the database list is made of,
// the library importers and exporters, and the run mode that sets a database
// administrator's password; it declares the routing node the database
// manager's preview plays into.
#include "DB/DBAdminPasswordRunMode.h"
#include "DB/DBAuthManager.h"
#include "DB/DBGeneratePlaylistsAction.h"
#include "DB/DBTemplateItems.h"
#include "DB/DBTemplateMusic.h"
#include "DB/Library/DBLibraryClasses.h"
#include "DB/SQLDBConnection.h"
#include "Instance/core/HeadlessRun.h"
#include "Instance/core/Modules.h"
#include "modules/LocalDB/LocalDBScriptPlugin.h"

namespace skarvel {

class TLocalDBModule : public TModule {
  SKARVEL_CLASS(TLocalDBModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("LocalDB").Description("SkarvelDB (local mode)"); }
  static void DescribeModule(TModuleDescription& d) {
    d.ProvidesClass<TDBGeneratePlaylistsAction>(IAction::IID, 0);
    // Second to the SQL server connection when that module is loaded too.
    d.ProvidesClass<TLocalSQLDBConnection>(IDatabase::IID, 99);
    DescribeDBTemplateItemClasses(d);
    // The music template's blocks and the transition template's rules, as the factory makes them by interface.
    d.ProvidesClass<TDBMusicBlockConfigItem>(IDBMusicBlockConfigItem::IID, 0);
    d.ProvidesClass<TDBTransitionRule>(IDBTransitionRule::IID, 0);
    d.ProvidesClass<TLocalDBScriptPlugin>(IScriptPlugin::IID, 0);
    DescribeDBLibraryClasses(d);
    d.ProvidesMainWindow<TDBAdminPasswordMainWindow>(
        DB_ADMIN_PASSWORD_RUNMODE, -1,
        {"sets a database administrator's password, read twice from standard input", {DatabaseChoiceOption()}});
  }
  using TModule::TModule;
  // Declares the database manager's preview output among the routing nodes.
  void Initialize() override;
};

}  // namespace skarvel

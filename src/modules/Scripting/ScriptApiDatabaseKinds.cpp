// What scripts see of the kinds of databases beyond the common interface:
// the loading of an item's data in place and the SQL databases of other
// systems with their connection.
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "DB/Database.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "Sql/SimpleSQLInterface.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

// Publishes the database interfaces to scripts by pairing Pascal signatures with native bodies on
// the unit passed in. A body finds its native object with Self, reads the arguments from the call
// by position and leaves a function's answer in c.Result; a procedure leaves that untouched.
// AddDatabaseInterfaces covers the database itself and then adds the inline loader, while
// AddDatabaseList covers the list and then the SQL databases, which name IDatabase as their
// parent. The functions keep no state of their own: they declare, and the bodies run later when a
// script calls them.
void AddDatabaseInlineLoader(TScriptApiUnit& u) {
  using L = IDatabaseInlineLoader;
  // declared for scripts alone: the program's loader has no ID of its own
  u.Interface<L>("IDatabaseInlineLoader", "", "{ACAF91C2-A30B-488B-8C5F-826EB10A5CF0}")
      .Method("Procedure LoadInlineData( iItem : IPlaylistItem)",
              [](TScriptObject& s, TNativeCall& c) { Self<L>(s)->LoadInlineData(RequiredArg<IPlaylistItem>(c, 0)); })
      .Done();
}

// ISQLDatabase names IDatabase as its parent for scripts, so the common operations are not listed
// again and just the connection is added here.
void AddSQLDatabase(TScriptApiUnit& u) {
  using D = ISQLDatabase;
  // The ID is taken from the native interface, so a script's cast and the program use the same
  // one. The inline loader above has to bring a literal instead.
  u.Interface<D>("ISQLDatabase", "IDatabase", D::IID.ToString())
      .Method("Function GetConnection : ISQLConnection", ScriptApiGetObject(&D::GetConnection, "ISQLConnection"))
      .Done();
}

// Bodies use two views of the same object: Self<IDatabase> for what the interface itself offers,
// and Self<D> for what is reached through TBaseDatabase. A new method has to pick the view whose
// class declares it.
void AddDatabaseInterfaces(TScriptApiUnit& u) {
  // the operations beyond IDatabase are those every database of the program has through its base
  using D = TBaseDatabase;
  // Builds the body for a lookup that takes one text and answers an item, so that
  // CreatePlaylistItem, ReverseLookup and the four LookupBy methods share one piece of code. The
  // outer lambda runs once while declaring, the inner one at each script call.
  auto item = [](IPlaylistItemPtr (D::*iLookup)(const std::string&)) {
    // The member pointer is captured by value because the outer lambda's parameter is gone by the
    // time a script calls; a reference would dangle.
    return [iLookup](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<D>(s)->*iLookup)(c.Text(0)), "IPlaylistItem"); };
  };
  // Does the same for the two playlist getters that take a sub-playlist number, GetCurrentPlaylist
  // and GetNextPlaylist. GetPlaylist has a slot as well and needs its own body.
  auto hour = [](IPlaylistPtr (D::*iHour)(int)) {
    return [iHour](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<D>(s)->*iHour)(static_cast<int>(c.Int(0))), "IPlaylist"); };
  };
  // Scripts see one flat IDatabase under the native interface's ID, although several of its bodies
  // go through TBaseDatabase.
  u.Interface<IDatabase>("IDatabase", "IConfigObject", IDatabase::IID.ToString())
      .Method("Procedure SetActiveSync", [](TScriptObject& s, TNativeCall&) { Self<IDatabase>(s)->SetActiveSync(); })
      .Method("Function GetState : TDatabaseState", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->GetState()); })
      .Method("Function GetErrorMessage : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetErrorMessage()); })
      .Method("Function GetID : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetID()); })
      .Method("Function GetUniqueID : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IDatabase>(s)->GetUniqueID()); })
      .Method("Function GetCaption : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IDatabase>(s)->GetCaption()); })
      .Method("Function SearchItems( iOptions : TDatabaseSearchOptions; iResultPlaylist : IPlaylist) : IDatabaseSearchHandler",
              ScriptApiDatabaseSearchItems())
      .Method("Function CreatePlaylistItem( const iID : string) : IPlaylistItem", item(&D::CreatePlaylistItem))
      .Method("Procedure SavePlaylistItem( iItem : IPlaylistItem)",
              [](TScriptObject& s, TNativeCall& c) {
                // Arg gives an empty pointer when the script passes nil, so the item is tested
                // before the database gets to see it.
                auto given = Arg<IPlaylistItem>(c, 0);
                // EAccessViolation is the class name Delphi code knows for using a nil reference,
                // so a script meets a familiar error instead of a native crash.
                if (!given) throw script::EScriptException("EAccessViolation", "No item given");
                Self<D>(s)->SavePlaylistItem(given);
              })
      .Method("Function GetPlaylist( iSlot : TDateTime; iSubPlaylist : integer) : IPlaylist",
              [](TScriptObject& s, TNativeCall& c) {
                // A TDateTime travels as a floating-point number with days in the whole part and
                // the time of day in the fraction: 45000.25 is 06:00 on day 45000. The
                // sub-playlist is the second argument, at index 1.
                c.Result = ScriptObjectValue(Self<IDatabase>(s)->GetPlaylist(c.Float(0), static_cast<int>(c.Int(1))), "IPlaylist");
              })
      .Method("Function GetCurrentPlaylist( iSubPlaylist : integer) : IPlaylist", hour(&D::GetCurrentPlaylist))
      .Method("Function GetNextPlaylist( iSubPlaylist : integer) : IPlaylist", hour(&D::GetNextPlaylist))
      .Method("Procedure ExecuteSQL( const iSQL : string)", [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->ExecuteSQL(c.Text(0)); })
      .Method("Function GetCapabilities : TDatabaseCapabilities",
              [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Self<D>(s)->GetCapabilities()); })
      .Method("Procedure FillDatabaseTree( iTree : IDatabaseTree; iParent : cardinal; const iParentData : TDatabaseNodeData)",
              ScriptApiDatabaseFillTree())
      .Method("Function GetCustomCaption : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetCustomCaption()); })
      .Method("Function ReverseLookup( const iFilename : string) : IPlaylistItem", item(&D::ReverseLookup))
      .Method("Function GetSubPlaylists : IStrings",
              [](TScriptObject& s, TNativeCall& c) {
                // "name=seconds", one line per sub-playlist
                IStringsPtr lines = TStringsAdapter::Create();
                // A sub-playlist "Main" with 3600 seconds becomes the line "Main=3600", the form
                // in which a string list can be read by name and value. The lines keep the order
                // in which the database returns its sub-playlists.
                for (const auto& [name, seconds] : Self<D>(s)->GetSubPlaylists()) lines->Add(name + "=" + std::to_string(seconds));
                // The list exists before the loop starts, so a database without sub-playlists
                // answers an empty list and not nil.
                c.Result = ScriptObjectValue(lines, "IStrings");
              })
      .Method("Function GetStandardAttributes : IStandardAttributeList",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<IDatabase>(s)->GetStandardAttributes(), "IStandardAttributeList");
              })
      .Method("Function GetAutoMixRules : IAutoMixRuleList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<IDatabase>(s)->GetAutoMixRules(), "IAutoMixRuleList"); })
      .Method("Procedure SetCustomCaption( const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetCustomCaption(c.Text(0)); })
      .Method("Function LookupByID( const iID : string) : IPlaylistItem", item(&D::LookupByID))
      .Method("Function LookupByInternalID( const iID : string) : IPlaylistItem", item(&D::LookupByInternalID))
      .Method("Function LookupByExternalID( const iID : string) : IPlaylistItem", item(&D::LookupByExternalID))
      .Method("Function LookupByFilename( const iFilename : string) : IPlaylistItem", item(&D::LookupByFilename))
      .Done();
  // Declared in the same call, so whoever adds the databases gets the loader's interface with
  // them.
  AddDatabaseInlineLoader(u);
}

// The instance's database list and the SQL databases in it.
void AddDatabaseList(TScriptApiUnit& u) {
  using D = IDatabaseList;
  // IConfigObjectList is the parent for scripts; GetItem is declared here so that an element
  // arrives as an IDatabase and needs no cast.
  u.Interface<D>("IDatabaseList", "IConfigObjectList", D::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IDatabase",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->GetItem(static_cast<int>(c.Int(0))), "IDatabase"); })
      .Method("Procedure ConnectAllSync", [](TScriptObject& s, TNativeCall&) { Self<D>(s)->ConnectAllSync(); })
      .Method("Function FindByUniqueID( iUniqueID : string) : IDatabase",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->FindByUniqueID(c.Text(0)), "IDatabase"); })
      .Method("Function FindByUniqueIDCached( iUniqueID : string; iUseDefault : boolean; iExcept : IDatabase) : IDatabase",
              [](TScriptObject& s, TNativeCall& c) {
                // The exception is read with Arg and passed on untested, so a script may give nil
                // for iExcept when no database is to be left out.
                c.Result = ScriptObjectValue(Self<D>(s)->FindByUniqueIDCached(c.Text(0), c.Bool(1), Arg<IDatabase>(c, 2)), "IDatabase");
              })
      .Done();
  // Comes with the list because a script gets at an SQL database by taking an IDatabase from the
  // list and casting it.
  AddSQLDatabase(u);
}

}  // namespace skarvel

/*
 * Publishes the database layer to user scripts as types, constants, interfaces and three global
 * functions. Two import units are registered during static initialisation. For the interfaces, the
 * Bind functions fill one map from a lower-case "interface.method" key to a callable;
 * DeclareDBInterfaces then walks the declared methods and attaches the matching entry, or a listed
 * reason why there is none. Calls bound through DBScriptMethod get a typed object and have
 * database errors renamed for scripts. The conversion helpers carry sets, records, arrays and
 * string lists across by position or ordinal, so declaration texts and C++ code must change
 * together.
 */
#include "modules/LocalDB/LocalDBScriptPlugin.h"

#include <map>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/objects/SerializableObject.h"
#include "DB/DBAccess.h"
#include "DB/DBAuthManager.h"
#include "DB/DBClone.h"
#include "DB/DBGeneratePlaylistsAction.h"
#include "DB/DBImportSettings.h"
#include "DB/DBPermissions.h"
#include "DB/DBPlaylistGenerator.h"
#include "DB/DBSchema.h"
#include "DB/DBTemplateItems.h"
#include "DB/DBTemplateMusic.h"
#include "DB/Library/DBLibrary.h"
#include "DB/SQLDBAccess.h"
#include "DB/SQLDBBackend.h"
#include "DB/SQLDBConnection.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/PlaylistVersionInfo.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/LocalDB/LocalDBModule.h"
#include "modules/Scripting/api/ScriptImportMethods.h"
#include "platform/script/Engine.h"
#include "platform/script/ScriptSets.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::TNativeCall;
using script::Value;

// The database's errors reach scripts under their own class names.
template <class F>
void DBScriptCall(F&& iCall) {
  // Handlers are tried from top to bottom, so a class derived from another in this chain has to
  // stand above its base. Exceptions of other types pass through unchanged. The names thrown here
  // are the ones DeclareDBTypes adds as script classes; a new error needs an entry in both places
  // before scripts can catch it by name.
  try {
    iCall();
  } catch (const EStorageNotFound& e) {
    throw script::EScriptException("EStorageNotFound", e.what());
  } catch (const EAccessDenied& e) {
    throw script::EScriptException("EAccessDenied", e.what());
  } catch (const EInvalidRequest& e) {
    throw script::EScriptException("EInvalidRequest", e.what());
  } catch (const ERequestError& e) {
    throw script::EScriptException("ERequestError", e.what());
  } catch (const EFileExists& e) {
    throw script::EScriptException("EFileExists", e.what());
  }
}

template <class I, class F>
IScriptImportUnit::TMethod DBScriptMethod(F iBody) {
  return script::ImportMethod<I>([body = std::move(iBody)](I& o, TNativeCall& c) { DBScriptCall([&] { body(o, c); }); });
}

// Copies a program set to a script set bit by bit. A set with the ordinals 0 and 2 has the mask 5,
// and exactly bits 0 and 2 are set in the result. The mask limits this to ordinals 0 to 63.
template <class S>
Value DBScriptSet(S iSet) {
  Value v;
  v.k = script::VKind::Set;
  auto bits = std::make_shared<script::SetObj>();
  for (size_t i = 0; i < 64; ++i)
    if ((iSet.Bits() >> i) & 1) bits->bits.set(i);
  // An empty set leaves the value without a set object, so whoever reads such a value has to take
  // the missing object as empty, as DBScriptSetArg does.
  if (bits->bits.any()) v.p = std::move(bits);
  return v;
}

// Reads a script's set argument back into a program set. N is the number of ordinals to look at,
// the last enumerator plus one; bits from N upwards are ignored. A missing set object gives the
// empty set. The value's kind is not tested before the cast, so the script declaration has to make
// this argument a set.
template <class T, int N>
TDBSet<T, N> DBScriptSetArg(const Value& iValue) {
  TDBSet<T, N> set;
  if (iValue.p)
    for (int i = 0; i < N; ++i)
      if (static_cast<script::SetObj*>(iValue.p.get())->bits.test(static_cast<size_t>(i))) set.Include(static_cast<T>(i));
  return set;
}

// Records and arrays have the same form in the script engine: an aggregate that holds its elements
// by position and not by name. A caller building a record therefore has to list the values in the
// field order of the declared type.
Value DBScriptRecord(std::vector<Value> iFields) {
  auto record = std::make_shared<script::AggObj>();
  record->v = std::move(iFields);
  Value v;
  v.k = script::VKind::Agg;
  v.p = std::move(record);
  return v;
}

// An array of records, each made by iField from one element.
template <class T, class F>
Value DBScriptArray(const std::vector<T>& iItems, F iRecord) {
  // An empty vector still yields an aggregate object, one with no elements, so scripts get an
  // array of length zero.
  std::vector<Value> records;
  for (const auto& item : iItems) records.push_back(iRecord(item));
  return DBScriptRecord(std::move(records));
}

// Turns a script's TDBAuthData record into the program's structure. The fields are read by
// position as Method, User, Password, Token. A value that is no aggregate, is nil or has another
// number of fields is refused before a field is touched.
TDBAuthData DBScriptAuthData(const Value& iRecord) {
  TDBAuthData data;
  if (iRecord.k != script::VKind::Agg || !iRecord.p || iRecord.Agg().v.size() != 4)
    throw script::EScriptException("Exception", "Invalid authentication data");
  const auto& f = iRecord.Agg().v;
  // The ordinal is taken over as it stands, 0 for amCredentials and 1 for amToken in the script's
  // enumeration, so the C++ enumeration needs the same order.
  data.Method = static_cast<TDBAuthenticationMethod>(f[0].i);
  data.User = f[1].ToUtf8();
  data.Password = f[2].ToUtf8();
  data.Token = f[3].ToUtf8();
  return data;
}

// Gives a map to scripts as "name=value" lines. The map is sorted, so the lines come in the order
// of their names and not in the order they were stored; an empty value still gives a line, such as
// "b=". DBScriptLinesArg is the way back.
IStringsPtr DBScriptLines(const std::map<std::string, std::string>& iValues) {
  IStringsPtr lines = TStringsAdapter::Create();
  for (const auto& [name, value] : iValues) lines->Add(name + "=" + value);
  return lines;
}

// Declares what the interface unit's method texts refer to by name. Constants, exception classes,
// enumerations, sets and records are added here; TDBRequest and the station, storage and
// subplaylist records follow in DeclareDBInterfaces.
void DeclareDBTypes(IScriptImportUnit& u) {
  auto& i = u.Imports();
  i.AddConstant("MAX_DB_PLAYLIST_BLOCK", "LongInt", Value::Int(MAX_DB_PLAYLIST_BLOCK));
  // Literals, where the constant above takes its value from the program: nothing ties these three
  // to a C++ definition, so a change there does not arrive here by itself.
  i.AddConstant("MAX_DB_AD_BLOCK", "LongInt", Value::Int(128));
  i.AddConstant("MAX_SOFT_ATTRIBUTE_WEIGHT", "LongInt", Value::Int(100));
  i.AddConstant("MAX_DB_SEASON", "LongInt", Value::Int(8));
  i.AddConstant("DB_ADMIN_USER", "String", Value::Str8(DB_ADMIN_USER));
  i.AddConstant("DB_ADMIN_PASSWORD", "String", Value::Str8(DB_ADMIN_PASSWORD));
  i.AddConstant("DB_ADMIN_PASSWORD_CONFIGKEY", "String", Value::Str8(DB_ADMIN_PASSWORD_CONFIGKEY));
  // handlers for Exception catch them too
  for (const char* name : {"EStorageNotFound", "EAccessDenied", "EInvalidRequest", "ERequestError", "EFileExists"})
    i.AddClass(name, "Exception");
  // The text of this enumeration is made from the C++ type, so its ordinals follow that type,
  // unlike the enumerations spelled out in the table below.
  u.TypeOnce("TFileImportTask", script::ImportEnumDecl<TFileImportTask>());
  u.TypeOnce("TFileImportTasks", "set of TFileImportTask");
  // A name's position in an enumeration is its ordinal, and the bindings cast ordinals straight to
  // and from the C++ enumerations. In TDBUserLevel, dbulStudio is 1 and dbulAdmin is 6. A member
  // inserted in the middle of only one of the two lists shifts the meaning of all that follow it,
  // without a compile error. Record fields are matched by position in the same way by the
  // conversion helpers.
  const std::pair<const char*, const char*> types[] = {
      {"TDBPlaylistImporterCapability", "( picMultiFile )"},
      {"TDBPlaylistImporterCapabilities", "set of TDBPlaylistImporterCapability"},
      {"TDBUserLevel", "( dbulReadOnly, dbulStudio, dbulDJ, dbulVTDJ, dbulFolderManager, dbulManager, dbulAdmin )"},
      {"TDBUserLevels", "set of TDBUserLevel"},
      {"TDBSQLServerType", "( stPG, stOldPG, stMSSQL, stMySQL, stOldMySQL, stSQLite )"},
      {"TDBSQLServerTypes", "set of TDBSQLServerType"},
      {"TDBAuthenticationMethod", "( amCredentials, amToken )"},
      {"TDBAuthData", "record Method : TDBAuthenticationMethod; User : string; Password : string; Token : string; end"},
      {"TDBOption",
       "( dboManagementLogin, dboAutoImporterLogin, dboLoginDefaultCredentials, dboDatabaseButtonInPlayoutWindow, "
       "dboTemplatesMenu, dboStationsAlphaSort, dboUseExternalIDs, dboDisableInternalLogging, dboDisableLoggingOffAir, "
       "dboDisableSchedulingTab, dboDisableHistoryTab, dboImportVoiceTracks, dboImportVoiceTracksPlayout, "
       "dboUpdateAdvertisingRefuseOnError, dboUpdateAdvertisingDefault, dboPersistentSQLConnection, dboCompatibilityMode )"},
      {"TDBOptions", "set of TDBOption"},
      {"TDBSchedulerOption", "( dbsoRecursiveOpenerCloser )"},
      {"TDBSchedulerOptions", "set of TDBSchedulerOption"},
      {"TDBTemplateOption", "( toAutoFloat, toAutoMix )"},
      {"TDBTemplateOptions", "set of TDBTemplateOption"},
      {"TDBTemplateItemDurationType", "( tidtOffset, tidtDuration, tidtUnderrun )"},
      {"TDBTemplateItemStatusFlag", "( tisfFixedStart, tisfInfinite, tisfOverflow )"},
      {"TDBTemplateItemStatusFlags", "set of TDBTemplateItemStatusFlag"},
      {"TDBTemplateItemCapability", "( ticTiming, ticOpenerCloser )"},
      {"TDBTemplateItemCapabilities", "set of TDBTemplateItemCapability"},
      {"TDBTemplateItemOption",
       "( tioContainerIfMany, tioContainerAlways, tioPreventFloat, tioResetTiming, tioIgnoreErrors, tioExpandLogVariables )"},
      {"TDBTemplateItemOptions", "set of TDBTemplateItemOption"},
      {"TDBMusicSource", "( msInternal, msExternal, msHybrid )"},
      {"TDBMusicTemplateKinds", "set of TDBMusicSource"},
      {"TDBMusicBlockMode", "( mbmRandom, mbmExact, mbmExactRepeat, mbmOrderRandom, mbmOrderRandomRepeat )"},
      {"TDBMusicTemplateModes", "set of TDBMusicBlockMode"},
      {"TDBBlockType", "( btInternal, btExternal )"},
      {"TDBMusicBlockConfigItemMode", "( imFolder, imSpecificItem )"},
      {"TDBSelectionMode", "( smSmart, smRandom, smRotation, smAdvancedRotation )"},
      {"TDBSelectionModes", "set of TDBSelectionMode"},
      {"TDBAdvancedRotationSortOrder", "( soID, soExternalID, soTitle, soFilename, soFilenameWithoutPath, soLastUse, soAttribute )"},
      {"TDBAdvancedRotationSortOrders", "set of TDBAdvancedRotationSortOrder"},
      {"TDBOverwritePolicy", "( opRename, opReplace, opReplaceMetadata, opSkip )"},
      {"TDBOverwritePolicies", "set of TDBOverwritePolicy"},
      {"TDBGeneralPermission", "( gpDownloadFiles, gpDeleteFiles )"},
      {"TDBGeneralPermissions", "set of TDBGeneralPermission"},
      {"TDBLibraryPermission",
       "( lpAddItems, lpEditItems, lpDeleteItems, lpMoveItems, lpAddFolders, lpEditFolders, lpDeleteFolders, lpMoveFolders )"},
      {"TDBLibraryPermissions", "set of TDBLibraryPermission"},
      {"TDBTemplateAssignmentCondition",
       "( tacDefault, tacSeason1, tacSeason2, tacSeason3, tacSeason4, tacSeason5, tacSeason6, tacSeason7, tacSeason8, "
       "tacEvenWeekNumber, tacOddWeekNumber, tacWeekday1, tacWeekday2, tacWeekday3, tacWeekday4, tacWeekday5, tacWeek1of2, "
       "tacWeek2of2, tacWeek1of3, tacWeek2of3, tacWeek3of3, tacWeek1of4, tacWeek2of4, tacWeek3of4, tacWeek4of4, tacWeek1of5, "
       "tacWeek2of5, tacWeek3of5, tacWeek4of5, tacWeek5of5, tacWeek1of6, tacWeek2of6, tacWeek3of6, tacWeek4of6, tacWeek5of6, "
       "tacWeek6of6, tacSpecial )"},
      {"TDBTemplateAssignmentConditions", "set of TDBTemplateAssignmentCondition"},
      {"TDBTemplateAssignmentConditionGroup",
       "( tacgDefault, tacgSeasons, tacgCalendarWeeks, tacgWeekdays, tacgWeekCycle2, tacgWeekCycle3, tacgWeekCycle4, "
       "tacgWeekCycle5, tacgWeekCycle6, tacgSpecial )"},
      {"TDBTemplateKind", "( tkHour, tkMusic, tkTransitions )"},
      {"TDBTemplateKinds", "set of TDBTemplateKind"},
      {"TSoftAttributeFilterValue", "record Value : string; Modifier : string; MaxCount : integer; Weight : integer; end"},
      {"TSoftAttributeFilterValueArray", "array of TSoftAttributeFilterValue"},
      {"TSoftAttributeFilter", "record Name : string; Priority : integer; Penalty : integer; Values : TSoftAttributeFilterValueArray; end"},
      {"TSoftAttributeFilterArray", "array of TSoftAttributeFilter"},
      {"TDBSyncItem", "record ID : string; Filename : string; ErrorMessage : string; end"},
      {"TDBSyncItemArray", "array of TDBSyncItem"},
      {"TDBSyncSettings",
       "record Folder : string; PreserveFolderStructure : boolean; ItemType : TPlaylistItemType; ImportTasks : TFileImportTasks; end"},
  };
  // The table's order counts: each enumeration stands before the set made of it, and each record
  // before the array or record that uses it.
  for (const auto& [name, decl] : types) i.AddType(name, decl);
  // Only DBSchemaVersion is read from the program in this table; the other entries are literals
  // and have to be maintained by hand.
  const std::pair<const char*, int64_t> numbers[] = {
      {"DBSchemaVersion", DBSchemaVersion}, {"MinDBSchemaVersion", 24}, {"MinDBSchemaVersion_Auth", 25},
      {"DBAPIVersion", 1}, {"MinDBAPIVersion", 1}, {"DBDefaultWeekRef", 42737}, {"cdDBStation", 1}, {"cdDBStorages", 2}};
  for (const auto& [name, value] : numbers) i.AddConstant(name, "LongInt", Value::Int(value));
  i.AddConstant("ccDB", "String", Value::Str8("SkarvelDB"));
  const std::pair<const char*, int64_t> defaults[] = {
      {"DefaultArtistSeparation", 2}, {"DefaultArtistSeparationPenalty", 1}, {"DefaultTitleSeparation", 3},
      {"DefaultTitleSeparationPenalty", 1}, {"DefaultTrackSeparation", 3}, {"DefaultTrackSeparationPenalty", 2},
      {"DefaultMaxPenalty", 0}, {"DefaultVariance", 50}, {"DefaultAdBlockCount", 4}};
  for (const auto& [name, value] : defaults) i.AddConstant(name, "LongInt", Value::Int(value));
  i.AddConstant("DefaultOpenerAttribute", "String", Value::Str8("$OPENER"));
  i.AddConstant("DefaultCloserAttribute", "String", Value::Str8("$CLOSER"));
  // sets as bit masks (bit n = ordinal n)
  i.AddConstant("NetworkSQLServerTypes", "LongInt", Value::Int(7));
  // 15 is binary 1111, the ordinals 0 to 3 of TDBOption: dboManagementLogin up to
  // dboDatabaseButtonInPlayoutWindow.
  i.AddConstant("DefaultDBOptions", "LongInt", Value::Int(15));
  i.AddConstant("DefaultDBSchedulerOptions", "LongInt", Value::Int(0));
  i.AddConstant("AllDBGeneralPermissions", "LongInt", Value::Int(1));
  i.AddConstant("DB_MAX_SUBPLAYLIST", "LongInt", Value::Int(64));
}

// The operations scripts can call, by interface and method name (lower case).
using TDBScriptBindings = std::map<std::string, IScriptImportUnit::TMethod>;

// Binds the connection interfaces. The keys are in lower case because DeclareDBInterfaces
// lower-cases the declared name before it looks it up; a key that matches no declaration is simply
// not used, with no message. The class behind IDBConnection is TBaseDBConnection, the same one
// that DBScriptProgramInterfaces tests objects for, so an object that passes the test also fits
// the bindings.
void BindDBConnection(TDBScriptBindings& b, IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  using C = TBaseDBConnection;
  const std::string p = "idbconnection.";
  b[p + "getdatabaseid"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Str8(o.GetDatabaseID()); });
  b[p + "setdatabaseid"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { o.SetDatabaseID(c.Text(0)); });
  b[p + "getdefaultstation"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Str8(o.GetDefaultStation()); });
  b[p + "setdefaultstation"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { o.SetDefaultStation(c.Text(0)); });
  b[p + "getoptions"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = DBScriptSet(o.GetOptions()); });
  // dboCompatibilityMode is the last option, ordinal 16, so 17 bits are read. An option added
  // after it has to take its place here, or scripts could not set the new one.
  b[p + "setoptions"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { o.SetOptions(DBScriptSetArg<TDBOption, dboCompatibilityMode + 1>(c[0])); });
  b[p + "getplaylistcachehours"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Int(o.GetPlaylistCacheHours()); });
  b[p + "setplaylistcachehours"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { o.SetPlaylistCacheHours(static_cast<int>(c.Int(0))); });
  b[p + "getplaylistcacheinterval"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Int(o.GetPlaylistCacheInterval()); });
  b[p + "setplaylistcacheinterval"] =
      DBScriptMethod<C>([](C& o, TNativeCall& c) { o.SetPlaylistCacheInterval(static_cast<int>(c.Int(0))); });
  // The record is filled in the field order that DBScriptAuthData reads, so a script can change a
  // field and hand the record straight to CreateAccessWithAuthentication.
  b[p + "getdefaultauthdata"] = DBScriptMethod<C>([](C& o, TNativeCall& c) {
    const TDBAuthData data = o.GetDefaultAuthData();
    c.Result = DBScriptRecord({Value::Int(data.Method), Value::Str8(data.User), Value::Str8(data.Password), Value::Str8(data.Token)});
  });
  // The object converter is copied into the closure, because the local variable is gone by the
  // time a script calls the method.
  b[p + "createaccess"] =
      DBScriptMethod<C>([value](C& o, TNativeCall& c) { c.Result = value(o.CreateAccess(c.Bool(0)), "IDBAccess"); });
  b[p + "createorreuseaccess"] =
      DBScriptMethod<C>([value](C& o, TNativeCall& c) { c.Result = value(o.CreateOrReuseAccess(c.Bool(0)), "IDBAccess"); });
  b[p + "createaccesswithauthentication"] = DBScriptMethod<C>([value](C& o, TNativeCall& c) {
    c.Result = value(o.CreateAccessWithAuthentication(DBScriptAuthData(c[0]), c.Bool(1)), "IDBAccess");
  });

  using S = TBaseSQLDBConnection;
  // From here on the bindings ask for narrower classes than TBaseDBConnection. A connection serves
  // them only if it is of the class named in each binding, so a local connection has no host to
  // read and a network connection no file name.
  b["isqldbconnection.createsqlconnection"] = DBScriptMethod<S>([value](S& o, TNativeCall& c) {
    c.Result = value(o.CreateSQLConnection(), "ISQLConnection");
  });
  using L = TLocalSQLDBConnection;
  b["ilocalsqldbconnection.getfilename"] = DBScriptMethod<L>([](L& o, TNativeCall& c) { c.Result = Value::Str8(o.GetFilename()); });
  b["ilocalsqldbconnection.setfilename"] = DBScriptMethod<L>([](L& o, TNativeCall& c) { o.SetFilename(c.Text(0)); });
  b["ilocalsqldbconnection.getsynchronousmode"] =
      DBScriptMethod<L>([](L& o, TNativeCall& c) { c.Result = Value::Str8(o.GetSynchronousMode()); });
  b["ilocalsqldbconnection.setsynchronousmode"] = DBScriptMethod<L>([](L& o, TNativeCall& c) { o.SetSynchronousMode(c.Text(0)); });
  using N = TNetworkSQLDBConnection;
  const std::string n = "inetworksqldbconnection.";
  // The server type crosses as its ordinal in both directions; in the script's enumeration stPG is
  // 0 and stSQLite is 5.
  b[n + "getservertype"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { c.Result = Value::Int(o.GetSQLServerType()); });
  b[n + "setservertype"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { o.SetServerType(static_cast<TDBSQLServerType>(c.Int(0))); });
  // The five getters differ only in the field they read, so one loop makes them. "Port" gives the
  // key "inetworksqldbconnection.getport" while the field itself is read under its capitalised
  // name. The name is copied into a string that the closure owns. The setters are written out
  // because each calls a member function of its own.
  for (const char* field : {"Host", "Port", "Database", "User", "Password"})
    b[n + "get" + script::Lower(field)] =
        DBScriptMethod<N>([field = std::string(field)](N& o, TNativeCall& c) { c.Result = Value::Str8(o.GetField(field).AsString()); });
  b[n + "sethost"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { o.SetHost(c.Text(0)); });
  b[n + "setport"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { o.SetPort(c.Text(0)); });
  b[n + "setdatabase"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { o.SetDatabase(c.Text(0)); });
  b[n + "setuser"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { o.SetUser(c.Text(0)); });
  b[n + "setpassword"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { o.SetPassword(c.Text(0)); });
}

// Binds the access object's plain operations and the permission checks. Operations with progress
// indicators, version objects or lists to convert are bound in BindDBAccessOperations under the
// same prefix; both fill one map, so a method must be bound in one of the two only.
void BindDBAccess(TDBScriptBindings& b, IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  const auto of = u.ObjectOf();
  using A = TDBAccess;
  const std::string p = "idbaccess.";
  // The next three helpers make a binding from a member function pointer, one helper for each
  // common signature. The pointer's type has to match exactly, constness and reference returns
  // included; members of any other shape are bound with a lambda of their own.
  auto text = [](std::string (A::*iGet)()) {
    return DBScriptMethod<A>([iGet](A& o, TNativeCall& c) { c.Result = Value::Str8((o.*iGet)()); });
  };
  auto textOf = [](std::string (A::*iGet)(const std::string&)) {
    return DBScriptMethod<A>([iGet](A& o, TNativeCall& c) { c.Result = Value::Str8((o.*iGet)(c.Text(0))); });
  };
  // The lookups differ only in the member they call. Whatever pointer the lookup returns, null
  // included, goes to the converter as it is, so the script has to test the result itself.
  auto item = [value](IPlaylistItemPtr (A::*iLookup)(const std::string&)) {
    return DBScriptMethod<A>([value, iLookup](A& o, TNativeCall& c) { c.Result = value((o.*iLookup)(c.Text(0)), "IPlaylistItem"); });
  };
  b[p + "reloadconfig"] = DBScriptMethod<A>([](A& o, TNativeCall&) { o.ReloadConfig(); });
  b[p + "getdatabasecaption"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { c.Result = Value::Str8(o.GetDatabaseCaption()); });
  b[p + "getdatabaseid"] = text(&A::GetDatabaseID);
  b[p + "getdatabaseuniqueid"] = text(&A::GetDatabaseUniqueID);
  b[p + "getdefaultstation"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { c.Result = Value::Str8(o.GetDefaultStation()); });
  b[p + "getinboxfolder"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { c.Result = Value::Str8(o.GetInboxFolder()); });
  // Each station becomes a record of ID and name, in the order in which DeclareDBInterfaces
  // declares TDBStationInfo.
  b[p + "getstations"] = DBScriptMethod<A>([](A& o, TNativeCall& c) {
    c.Result = DBScriptArray(o.GetStations(), [](const TDBStationInfo& s) { return DBScriptRecord({Value::Str8(s.ID), Value::Str8(s.Name)}); });
  });
  b[p + "getstorages"] = DBScriptMethod<A>([](A& o, TNativeCall& c) {
    // Six values in the field order of TDBStorageInfo. All are strings, so two of them swapped
    // here would go unnoticed by the compiler and by the script.
    c.Result = DBScriptArray(o.GetStorages(), [](const TDBStorageInfo& s) {
      return DBScriptRecord({Value::Str8(s.ID), Value::Str8(s.Name), Value::Str8(s.Description), Value::Str8(s.Location),
                             Value::Str8(s.BackupLocation), Value::Str8(s.CacheLocation)});
    });
  });
  b[p + "getsubplaylists"] = DBScriptMethod<A>([](A& o, TNativeCall& c) {
    c.Result = DBScriptArray(o.GetSubPlaylists(),
                             [](const TDBSubPlaylistInfo& s) { return DBScriptRecord({Value::Str8(s.Name), Value::Float(s.TargetDuration)}); });
  });
  b[p + "getpermissions"] = DBScriptMethod<A>([value](A& o, TNativeCall& c) { c.Result = value(o.GetPermissions(), "IDBPermissions"); });
  b[p + "getoptions"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { c.Result = DBScriptSet(o.GetOptions()); });
  b[p + "getfirstdayofweek"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { c.Result = Value::Int(o.GetFirstDayOfWeek()); });
  b[p + "adjustsinglefilenameforward"] = textOf(&A::AdjustSingleFilenameForward);
  b[p + "adjustsinglefilenamebackward"] = textOf(&A::AdjustSingleFilenameBackward);
  b[p + "getstoragelocation"] = textOf(&A::GetStorageLocation);
  b[p + "reverselookup"] = item(&A::ReverseLookup);
  b[p + "getconfigvalue"] =
      DBScriptMethod<A>([](A& o, TNativeCall& c) { c.Result = Value::Str8(o.GetConfigValue(c.Text(0), c.Text(1))); });
  b[p + "setconfigvalue"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { o.SetConfigValue(c.Text(0), c.Text(1)); });
  b[p + "getstationconfigvalue"] = DBScriptMethod<A>([](A& o, TNativeCall& c) {
    c.Result = Value::Str8(o.GetStationConfigValue(c.Text(0), c.Text(1), c.Text(2)));
  });
  b[p + "setstationconfigvalue"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { o.SetStationConfigValue(c.Text(0), c.Text(1), c.Text(2)); });
  b[p + "createplaylistitem"] =
      DBScriptMethod<A>([value](A& o, TNativeCall& c) { c.Result = value(o.CreatePlaylistItem(c.Text(0), c.Bool(1)), "IPlaylistItem"); });
  // Scripts pass the item as a general interface value. ObjectOf unpacks it and the cast narrows
  // it to a playlist item; an object of another kind becomes a null pointer, which is handed on.
  b[p + "addplaylistitem"] = DBScriptMethod<A>([of](A& o, TNativeCall& c) {
    c.Result = Value::Str8(o.AddPlaylistItem(std::dynamic_pointer_cast<IPlaylistItem>(of(c[0])), c.Text(1)));
  });
  b[p + "updateplaylistitem"] =
      DBScriptMethod<A>([of](A& o, TNativeCall& c) { o.UpdatePlaylistItem(std::dynamic_pointer_cast<IPlaylistItem>(of(c[0]))); });
  b[p + "deleteplaylistitem"] = textOf(&A::DeletePlaylistItem);
  // The attributes arrive in the script as a new list of "name=value" lines. Changing that list
  // changes nothing in the database; SavePlaylistAttributes takes the lines back.
  b[p + "getplaylistattributes"] = DBScriptMethod<A>([value](A& o, TNativeCall& c) {
    c.Result = value(DBScriptLines(o.GetPlaylistAttributes(c.Text(0), c.Float(1))), "IStrings");
  });
  b[p + "saveplaylist"] = DBScriptMethod<A>([of](A& o, TNativeCall& c) {
    o.SavePlaylist(c.Text(0), c.Float(1), static_cast<int>(c.Int(2)), std::dynamic_pointer_cast<IPlaylist>(of(c[3])));
  });
  b[p + "createfolder"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { c.Result = Value::Str8(o.CreateFolder(c.Text(0), c.Text(1))); });
  b[p + "getfoldercontent"] =
      DBScriptMethod<A>([value](A& o, TNativeCall& c) { c.Result = value(o.GetFolderContent(c.Text(0)), "IPlaylist"); });
  b[p + "deleteallitemsfromfolder"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { o.DeleteAllItemsFromFolder(c.Text(0)); });
  b[p + "deletefile"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { o.DeleteFile(c.Text(0)); });
  // The declaration's second parameter is an output, so the date is written back into the argument
  // after the call. That happens for a false result too: the argument then holds 0 unless
  // GetFileDate set the variable, so a script has to look at the result before it uses the date.
  b[p + "getfiledate"] = DBScriptMethod<A>([](A& o, TNativeCall& c) {
    TDateTime date = 0;
    c.Result = Value::Bool(o.GetFileDate(c.Text(0), date));
    c[1] = Value::Float(date);
  });
  b[p + "lookupbyid"] = item(&A::LookupByID);
  b[p + "lookupbyinternalid"] = item(&A::LookupByInternalID);
  b[p + "lookupbyexternalid"] = item(&A::LookupByExternalID);
  b[p + "lookupbyfilename"] = item(&A::LookupByFilename);

  using P = TDBPermissions;
  b["idbpermissions.getuserlevel"] = DBScriptMethod<P>([](P& o, TNativeCall& c) { c.Result = Value::Int(o.GetUserLevel()); });
  // The Require operations hand no result to the script. A refusal can reach it only as an
  // exception, which DBScriptMethod renames if it is one of the database's own.
  b["idbpermissions.requireuserlevel"] = DBScriptMethod<P>([](P& o, TNativeCall& c) {
    o.RequireUserLevel(c.Text(0), static_cast<TDBUserLevel>(c.Int(1)), c.Text(2));
  });
  b["idbpermissions.requiregeneralpermission"] =
      DBScriptMethod<P>([](P& o, TNativeCall& c) { o.RequireGeneralPermission(static_cast<TDBGeneralPermission>(c.Int(0))); });
  b["idbpermissions.requirelibrarypermission"] =
      DBScriptMethod<P>([](P& o, TNativeCall& c) { o.RequireLibraryPermission(static_cast<TDBLibraryPermission>(c.Int(0))); });
}

// Getter and setter pairs of the template items, by their script names.
template <class I>
void BindDBScriptText(TDBScriptBindings& b, const std::string& iKey, std::string (I::*iGet)(), void (I::*iSet)(const std::string&)) {
  // The pair is stored under a key with a third part, such as "idbtemplate.name.get".
  // SpreadDBScriptPairs turns that into the method name scripts use; until then
  // DeclareDBInterfaces could not find it.
  b[iKey + ".get"] = DBScriptMethod<I>([iGet](I& o, TNativeCall& c) { c.Result = Value::Str8((o.*iGet)()); });
  b[iKey + ".set"] = DBScriptMethod<I>([iSet](I& o, TNativeCall& c) { (o.*iSet)(c.Text(0)); });
}
// Binds a getter and setter whose value is a number, a boolean or an enumeration. The script's
// kind is chosen at compile time: floating-point types become Float, bool becomes Bool, and all
// others, enumerations included, an integer. Bool needs its own branch because it would otherwise
// end up as an integer. Getter and setter share T, so a pair whose two types differ does not
// compile.
template <class I, class T>
void BindDBScriptNumber(TDBScriptBindings& b, const std::string& iKey, T (I::*iGet)(), void (I::*iSet)(T)) {
  b[iKey + ".get"] = DBScriptMethod<I>([iGet](I& o, TNativeCall& c) {
    if constexpr (std::is_floating_point_v<T>) c.Result = Value::Float((o.*iGet)());
    else if constexpr (std::is_same_v<T, bool>) c.Result = Value::Bool((o.*iGet)());
    else c.Result = Value::Int(static_cast<int64_t>((o.*iGet)()));
  });
  // Mirrors the getter's choice of kind. An enumeration is cast from its ordinal, with no test
  // that the number names a member.
  b[iKey + ".set"] = DBScriptMethod<I>([iSet](I& o, TNativeCall& c) {
    if constexpr (std::is_floating_point_v<T>) (o.*iSet)(static_cast<T>(c.Float(0)));
    else if constexpr (std::is_same_v<T, bool>) (o.*iSet)(c.Bool(0));
    else (o.*iSet)(static_cast<T>(c.Int(0)));
  });
}

// Binds a getter and setter for a set. N is deduced from the member functions' TDBSet type, so no
// last enumerator has to be named here, in contrast to the option setters bound by hand.
template <class I, class T, int N>
void BindDBScriptSet(TDBScriptBindings& b, const std::string& iKey, TDBSet<T, N> (I::*iGet)(), void (I::*iSet)(TDBSet<T, N>)) {
  b[iKey + ".get"] = DBScriptMethod<I>([iGet](I& o, TNativeCall& c) { c.Result = DBScriptSet((o.*iGet)()); });
  b[iKey + ".set"] = DBScriptMethod<I>([iSet](I& o, TNativeCall& c) { (o.*iSet)(DBScriptSetArg<T, N>(c[0])); });
}

// The ID, name and description that templates of every kind carry.
template <class I>
void BindDBScriptIdentity(TDBScriptBindings& b, const std::string& iPrefix) {
  // The prefix has to end in a dot: "idbtemplate." makes "idbtemplate.id", and BindDBScriptText
  // adds ".get" and ".set" to it.
  BindDBScriptText<I>(b, iPrefix + "id", &I::GetID, &I::SetID);
  BindDBScriptText<I>(b, iPrefix + "name", &I::GetName, &I::SetName);
  BindDBScriptText<I>(b, iPrefix + "description", &I::GetDescription, &I::SetDescription);
}

// "iface.property.get" -> "iface.getproperty"
void SpreadDBScriptPairs(TDBScriptBindings& b, TDBScriptBindings& iPairs) {
  // For "idbtemplateitem.timing.get" the first dot is at 15 and the last at 22. The parts
  // "idbtemplateitem.", "get" and "timing" are joined to "idbtemplateitem.gettiming". A key needs
  // exactly this form with two dots and a property name that has none.
  for (auto& [key, method] : iPairs) {
    const auto dot = key.find('.');
    const auto last = key.rfind('.');
    // The callable is moved out, so iPairs holds only empty functions afterwards and can be spread
    // once. A method that the target map already has under the same name is replaced.
    b[key.substr(0, dot + 1) + key.substr(last + 1) + key.substr(dot + 1, last - dot - 1)] = std::move(method);
  }
}

// Binds the hour template's items. A property is bound once, under the interface that declares its
// accessors, so the folder stands under the base folder item and the item type under the base
// random item. Simple pairs are collected first and spread together; options, capabilities and
// lists are bound directly because the pair helpers do not cover them here.
void BindDBTemplateItems(TDBScriptBindings& b, IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  using T = IDBTemplateItem;
  const std::string t = "idbtemplateitem.";
  // bindings under "<interface>.<property>.get/set" are spread onto the Get/Set names below
  TDBScriptBindings pairs;
  BindDBScriptNumber<T, TTiming>(pairs, "idbtemplateitem.timing", &T::GetTiming, &T::SetTiming);
  BindDBScriptNumber<T, double>(pairs, "idbtemplateitem.duration", &T::GetDuration, &T::SetDuration);
  BindDBScriptNumber<T, bool>(pairs, "idbtemplateitem.infinite", &T::GetInfinite, &T::SetInfinite);
  BindDBScriptNumber<T, double>(pairs, "idbtemplateitem.extraduration", &T::GetExtraDuration, &T::SetExtraDuration);
  BindDBScriptText<T>(pairs, "idbtemplateitem.opener", &T::GetOpener, &T::SetOpener);
  BindDBScriptText<T>(pairs, "idbtemplateitem.closer", &T::GetCloser, &T::SetCloser);
  BindDBScriptText<T>(pairs, "idbtemplateitem.regioncontainerfilleritem", &T::GetRegionContainerFillerItem, &T::SetRegionContainerFillerItem);
  BindDBScriptText<T>(pairs, "idbtemplateitem.regioncontainerfillerfolder", &T::GetRegionContainerFillerFolder,
                      &T::SetRegionContainerFillerFolder);
  BindDBScriptNumber<T, double>(pairs, "idbtemplateitem.fixtime", &T::GetFixTime, &T::SetFixTime);
  BindDBScriptNumber<T, int>(pairs, "idbtemplateitem.fixtimeframe", &T::GetFixTimeFrame, &T::SetFixTimeFrame);
  BindDBScriptText<T>(pairs, "idbtemplateitem.hourrestrictions", &T::GetHourRestrictions, &T::SetHourRestrictions);
  BindDBScriptText<T>(pairs, "idbtemplateitem.replacetitle", &T::GetReplaceTitle, &T::SetReplaceTitle);
  using F = IBaseFolderDBTemplateItem;
  BindDBScriptText<F>(pairs, "ibasefolderdbtemplateitem.folder", &F::GetFolder, &F::SetFolder);
  BindDBScriptNumber<F, bool>(pairs, "ibasefolderdbtemplateitem.recursive", &F::GetRecursive, &F::SetRecursive);
  using R = IBaseRandomDBTemplateItem;
  BindDBScriptNumber<R, TPlaylistItemType>(pairs, "ibaserandomdbtemplateitem.itemtype", &R::GetItemType, &R::SetItemType);
  using S = ISpecificDBTemplateItem;
  BindDBScriptText<S>(pairs, "ispecificdbtemplateitem.item", &S::GetItem, &S::SetItem);
  using M = IMusicDBTemplateItem;
  BindDBScriptNumber<M, int>(pairs, "imusicdbtemplateitem.block", &M::GetBlock, &M::SetBlock);
  // Pairs added after this call would stay in the local map and their methods would count as
  // unbound.
  SpreadDBScriptPairs(b, pairs);
  b[t + "getoptions"] = DBScriptMethod<T>([](T& o, TNativeCall& c) { c.Result = DBScriptSet(o.GetOptions()); });
  // tioExpandLogVariables is the last option, ordinal 5, so six bits are read; a later option
  // would have to replace it here.
  b[t + "setoptions"] =
      DBScriptMethod<T>([](T& o, TNativeCall& c) { o.SetOptions(DBScriptSetArg<TDBTemplateItemOption, tioExpandLogVariables + 1>(c[0])); });
  // Capabilities and summary are bound for reading only, so they have no pair and no setter.
  b[t + "getcapabilities"] = DBScriptMethod<T>([](T& o, TNativeCall& c) { c.Result = DBScriptSet(o.GetCapabilities()); });
  b[t + "getsummary"] = DBScriptMethod<T>([](T& o, TNativeCall& c) { c.Result = Value::Str8(o.GetSummary()); });
  b["ibaserandomdbtemplateitem.getattributes"] =
      DBScriptMethod<R>([value](R& o, TNativeCall& c) { c.Result = value(o.GetAttributes(), "IStrings"); });
  b["iexternaldbtemplateitem.getitems"] = DBScriptMethod<IExternalDBTemplateItem>(
      [value](IExternalDBTemplateItem& o, TNativeCall& c) { c.Result = value(o.GetItems(), "IPlaylist"); });
}

// The elements of a script's dynamic array or the fields of its record (nil: none).
const std::vector<Value>& DBScriptElements(const Value& iValue) {
  // The shared empty vector gives callers a valid reference when there is nothing to refer to. In
  // the other case the reference points into the script's value and lasts no longer than that
  // value does. A value that is no aggregate looks the same as an empty one, so a caller that
  // expects a fixed number of fields has to check the size.
  static const std::vector<Value> none;
  return iValue.k == script::VKind::Agg && iValue.p ? iValue.Agg().v : none;
}

// Converts the filters to an array of records, each with an inner array for its values. The outer
// order is Name, Priority, Penalty, Values and the inner one Value, Modifier, MaxCount, Weight, as
// the types in DeclareDBTypes list them. DBScriptSoftFiltersArg reads the same order back.
Value DBScriptSoftFilters(const std::vector<TSoftAttributeFilter>& iFilters) {
  return DBScriptArray(iFilters, [](const TSoftAttributeFilter& f) {
    return DBScriptRecord({Value::Str8(f.Name), Value::Int(f.Priority), Value::Int(f.Penalty),
                           DBScriptArray(f.Values, [](const TSoftAttributeFilterValue& v) {
                             return DBScriptRecord({Value::Str8(v.Value), Value::Str8(v.Modifier), Value::Int(v.MaxCount), Value::Int(v.Weight)});
                           })});
  });
}

// Rebuilds the filters from a script's array. Nil or an empty array gives an empty list, which a
// setter then receives like any other. The whole list is finished before it is returned, so a
// malformed record, even the last one, raises an error while the item still has its old filters.
std::vector<TSoftAttributeFilter> DBScriptSoftFiltersArg(const Value& iArray) {
  std::vector<TSoftAttributeFilter> filters;
  for (const auto& record : DBScriptElements(iArray)) {
    const auto& f = DBScriptElements(record);
    // A record variable carries all its declared fields, so any count but four means that the
    // value is not of this type. Without the test the indexing below would run past the end of a
    // shorter one.
    if (f.size() != 4) throw script::EScriptException("Exception", "Invalid soft attribute filter");
    TSoftAttributeFilter filter{f[0].ToUtf8(), static_cast<int>(f[1].i), static_cast<int>(f[2].i), {}};
    // An inner array that is nil leaves the filter without values, which is accepted.
    for (const auto& valueRecord : DBScriptElements(f[3])) {
      const auto& v = DBScriptElements(valueRecord);
      if (v.size() != 4) throw script::EScriptException("Exception", "Invalid soft attribute filter value");
      filter.Values.push_back({v[0].ToUtf8(), v[1].ToUtf8(), static_cast<int>(v[2].i), static_cast<int>(v[3].i)});
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Hour-template item kinds with settings of their own, template metadata and hour templates.
void BindDBTemplateKinds(TDBScriptBindings& b, IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  // Collected apart from the main map, because these keys still carry the ".get" and ".set"
  // endings.
  TDBScriptBindings pairs;
  using Inc = IIncludeDBTemplateItem;
  BindDBScriptText<Inc>(pairs, "iincludedbtemplateitem.templateid", &Inc::GetTemplateID, &Inc::SetTemplateID);
  using Sub = ISubPlaylistDBTemplateItem;
  const std::string sub = "isubplaylistdbtemplateitem.";
  BindDBScriptNumber<Sub, int>(pairs, sub + "subplaylist", &Sub::GetSubPlaylist, &Sub::SetSubPlaylist);
  BindDBScriptText<Sub>(pairs, sub + "station", &Sub::GetStation, &Sub::SetStation);
  BindDBScriptNumber<Sub, int>(pairs, sub + "houroffset", &Sub::GetHourOffset, &Sub::SetHourOffset);
  BindDBScriptText<Sub>(pairs, sub + "regionmapping", &Sub::GetRegionMapping, &Sub::SetRegionMapping);
  BindDBScriptNumber<Sub, bool>(pairs, sub + "reset", &Sub::GetReset, &Sub::SetReset);
  using Con = ISubPlaylistContainerDBTemplateItem;
  const std::string con = "isubplaylistcontainerdbtemplateitem.";
  BindDBScriptText<Con>(pairs, con + "title", &Con::GetTitle, &Con::SetTitle);
  BindDBScriptText<Con>(pairs, con + "artist", &Con::GetArtist, &Con::SetArtist);
  BindDBScriptNumber<Con, TPlaylistItemType>(pairs, con + "itemtype", &Con::GetItemType, &Con::SetItemType);
  using Reg = IRegionContainerDBTemplateItem;
  const std::string reg = "iregioncontainerdbtemplateitem.";
  BindDBScriptText<Reg>(pairs, reg + "title", &Reg::GetTitle, &Reg::SetTitle);
  BindDBScriptText<Reg>(pairs, reg + "artist", &Reg::GetArtist, &Reg::SetArtist);
  BindDBScriptNumber<Reg, TPlaylistItemType>(pairs, reg + "itemtype", &Reg::GetItemType, &Reg::SetItemType);
  BindDBScriptNumber<Reg, TAutoFillMethod>(pairs, reg + "autofillmethod", &Reg::GetAutoFillMethod, &Reg::SetAutoFillMethod);
  BindDBScriptText<Reg>(pairs, reg + "filler", &Reg::GetFiller, &Reg::SetFiller);
  // The subplaylist belongs to an index, which the pair helpers have no place for, so both
  // directions are bound by hand. The index comes first and is narrowed to eight bits, which
  // leaves 0 to 255 unchanged; the setter's value follows as the second argument.
  b[reg + "getsubplaylist"] =
      DBScriptMethod<Reg>([](Reg& o, TNativeCall& c) { c.Result = Value::Int(o.GetSubPlaylist(static_cast<uint8_t>(c.Int(0)))); });
  b[reg + "setsubplaylist"] =
      DBScriptMethod<Reg>([](Reg& o, TNativeCall& c) { o.SetSubPlaylist(static_cast<uint8_t>(c.Int(0)), static_cast<int>(c.Int(1))); });
  using Dum = IBaseDummyDBTemplateItem;
  const std::string dum = "ibasedummydbtemplateitem.";
  BindDBScriptText<Dum>(pairs, dum + "itemtitle", &Dum::GetItemTitle, &Dum::SetItemTitle);
  BindDBScriptText<Dum>(pairs, dum + "itemartist", &Dum::GetItemArtist, &Dum::SetItemArtist);
  BindDBScriptNumber<Dum, TPlaylistItemType>(pairs, dum + "itemtype", &Dum::GetItemType, &Dum::SetItemType);
  BindDBScriptNumber<Dum, TColor>(pairs, dum + "itemcolor", &Dum::GetItemColor, &Dum::SetItemColor);

  using Meta = IDBTemplateItemMetadata;
  // The accessors' own set type tells how many flags exist, so a flag added to that type is
  // carried across without a change here.
  BindDBScriptSet<Meta>(pairs, "idbtemplateitemmetadata.statusflags", &Meta::GetStatusFlags, &Meta::SetStatusFlags);
  // One duration is kept for each duration type. The script selects it by ordinal: 0 is
  // tidtOffset, 1 tidtDuration and 2 tidtUnderrun.
  b["idbtemplateitemmetadata.getcalculatedduration"] = DBScriptMethod<Meta>([](Meta& o, TNativeCall& c) {
    c.Result = Value::Float(o.GetCalculatedDuration(static_cast<TDBTemplateItemDurationType>(c.Int(0))));
  });
  b["idbtemplateitemmetadata.setcalculatedduration"] = DBScriptMethod<Meta>([](Meta& o, TNativeCall& c) {
    o.SetCalculatedDuration(static_cast<TDBTemplateItemDurationType>(c.Int(0)), c.Float(1));
  });

  using Tpl = IDBTemplate;
  const std::string tpl = "idbtemplate.";
  // Adds the id, name and description pairs to the local map, so this has to happen before the
  // spreading at the end of the function.
  BindDBScriptIdentity<Tpl>(pairs, tpl);
  BindDBScriptText<Tpl>(pairs, tpl + "postprocessingscript", &Tpl::GetPostprocessingScript, &Tpl::SetPostprocessingScript);
  BindDBScriptSet<Tpl>(pairs, tpl + "options", &Tpl::GetOptions, &Tpl::SetOptions);
  // Items and their metadata are fetched by index as two separate objects. The index is passed on
  // unchanged, so its limits are those of the template.
  b[tpl + "getitem"] = DBScriptMethod<Tpl>([value](Tpl& o, TNativeCall& c) {
    c.Result = value(o.GetItem(static_cast<int>(c.Int(0))), "IDBTemplateItem");
  });
  b[tpl + "getmetadata"] = DBScriptMethod<Tpl>([value](Tpl& o, TNativeCall& c) {
    c.Result = value(o.GetMetadata(static_cast<int>(c.Int(0))), "IDBTemplateItemMetadata");
  });
  SpreadDBScriptPairs(b, pairs);
}

// Music templates with their blocks, transition rules and transition templates.
void BindDBMusicTemplates(TDBScriptBindings& b, IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  const auto of = u.ObjectOf();
  // Holds the pairs of all the interfaces bound below; they are spread in one go at the end, which
  // works because each key carries its interface name.
  TDBScriptBindings pairs;
  using Item = IDBMusicBlockConfigItem;
  const std::string item = "idbmusicblockconfigitem.";
  BindDBScriptNumber<Item, TDBMusicBlockConfigItemMode>(pairs, item + "mode", &Item::GetMode, &Item::SetMode);
  BindDBScriptText<Item>(pairs, item + "folder", &Item::GetFolder, &Item::SetFolder);
  BindDBScriptNumber<Item, bool>(pairs, item + "recursive", &Item::GetRecursive, &Item::SetRecursive);
  BindDBScriptNumber<Item, TPlaylistItemType>(pairs, item + "itemtype", &Item::GetItemType, &Item::SetItemType);
  BindDBScriptText<Item>(pairs, item + "item", &Item::GetItem, &Item::SetItem);
  BindDBScriptText<Item>(pairs, item + "opener", &Item::GetOpener, &Item::SetOpener);
  BindDBScriptText<Item>(pairs, item + "closer", &Item::GetCloser, &Item::SetCloser);
  BindDBScriptNumber<Item, bool>(pairs, item + "nooverrun", &Item::GetNoOverrun, &Item::SetNoOverrun);
  b[item + "getattributes"] = DBScriptMethod<Item>([value](Item& o, TNativeCall& c) { c.Result = value(o.GetAttributes(), "IStrings"); });
  // The script's object is narrowed to a string list first; nil or an object of another kind
  // reaches the setter as a null pointer.
  b[item + "setattributes"] =
      DBScriptMethod<Item>([of](Item& o, TNativeCall& c) { o.SetAttributes(std::dynamic_pointer_cast<IStrings>(of(c[0]))); });
  // The script gets a copy of the filters. Changing a record in that array has no effect on the
  // block item until the array is given back through SetSoftAttributeFilters, which replaces the
  // filters as a whole.
  b[item + "getsoftattributefilters"] =
      DBScriptMethod<Item>([](Item& o, TNativeCall& c) { c.Result = DBScriptSoftFilters(o.GetSoftAttributeFilters()); });
  b[item + "setsoftattributefilters"] =
      DBScriptMethod<Item>([](Item& o, TNativeCall& c) { o.SetSoftAttributeFilters(DBScriptSoftFiltersArg(c[0])); });

  using Block = IDBMusicBlockConfig;
  BindDBScriptNumber<Block, TDBMusicSource>(pairs, "idbmusicblockconfig.source", &Block::GetSource, &Block::SetSource);
  BindDBScriptNumber<Block, TDBMusicBlockMode>(pairs, "idbmusicblockconfig.mode", &Block::GetMode, &Block::SetMode);
  b["idbmusicblockconfig.getitem"] = DBScriptMethod<Block>([value](Block& o, TNativeCall& c) {
    c.Result = value(o.GetItem(static_cast<int>(c.Int(0))), "IDBMusicBlockConfigItem");
  });

  using Rule = IDBTransitionRule;
  const std::string rule = "idbtransitionrule.";
  BindDBScriptNumber<Rule, int>(pairs, rule + "musicitemcount", &Rule::GetMusicItemCount, &Rule::SetMusicItemCount);
  BindDBScriptNumber<Rule, int>(pairs, rule + "minaheadcount", &Rule::GetMinAheadCount, &Rule::SetMinAheadCount);
  BindDBScriptText<Rule>(pairs, rule + "item1attributename", &Rule::GetItem1AttributeName, &Rule::SetItem1AttributeName);
  BindDBScriptText<Rule>(pairs, rule + "item1attributevalue", &Rule::GetItem1AttributeValue, &Rule::SetItem1AttributeValue);
  BindDBScriptText<Rule>(pairs, rule + "item2attributename", &Rule::GetItem2AttributeName, &Rule::SetItem2AttributeName);
  BindDBScriptText<Rule>(pairs, rule + "item2attributevalue", &Rule::GetItem2AttributeValue, &Rule::SetItem2AttributeValue);
  BindDBScriptText<Rule>(pairs, rule + "folder", &Rule::GetFolder, &Rule::SetFolder);
  BindDBScriptNumber<Rule, bool>(pairs, rule + "recursive", &Rule::GetRecursive, &Rule::SetRecursive);
  BindDBScriptNumber<Rule, bool>(pairs, rule + "matchartist", &Rule::GetMatchArtist, &Rule::SetMatchArtist);
  // Music templates and transition templates both hand out their rules as this list type, so the
  // one binding serves both.
  b["idbtransitionrulelist.getitem"] = DBScriptMethod<IDBTransitionRuleList>([value](IDBTransitionRuleList& o, TNativeCall& c) {
    c.Result = value(o.GetItem(static_cast<int>(c.Int(0))), "IDBTransitionRule");
  });

  using Music = IDBMusicTemplate;
  const std::string music = "idbmusictemplate.";
  // The three identity properties are bound anew for each template interface, because a binding
  // casts to one C++ type and its key holds one interface name.
  BindDBScriptIdentity<Music>(pairs, music);
  b[music + "getimportsettings"] =
      DBScriptMethod<Music>([value](Music& o, TNativeCall& c) { c.Result = value(o.GetImportSettings(), "IPlaylistImportSettings"); });
  b[music + "gettransitionrules"] =
      DBScriptMethod<Music>([value](Music& o, TNativeCall& c) { c.Result = value(o.GetTransitionRules(), "IDBTransitionRuleList"); });
  b[music + "getblockconfig"] = DBScriptMethod<Music>([value](Music& o, TNativeCall& c) {
    c.Result = value(o.GetBlockConfig(static_cast<int>(c.Int(0))), "IDBMusicBlockConfig");
  });

  using Trans = IDBTransitionTemplate;
  const std::string trans = "idbtransitiontemplate.";
  BindDBScriptIdentity<Trans>(pairs, trans);
  b[trans + "getrules"] = DBScriptMethod<Trans>([value](Trans& o, TNativeCall& c) { c.Result = value(o.GetRules(), "IDBTransitionRuleList"); });
  // Comes last because it empties the collected pairs into the main map.
  SpreadDBScriptPairs(b, pairs);
}

// A stored hour playlist's version as scripts hold it: the record goes back
// with the save, which refuses it when the playlist changed since. Scripts
// read and change it as the program's version objects.
void DBScriptSetVersion(IPlaylistVersionInfo& oVersion, const TDBPlaylistVersionInfo& iInfo) {
  // Serves two callers: a new object is filled here, and after a save the script's existing object
  // is brought up to date. All four fields are written, so no value from an earlier version is
  // left over.
  oVersion.SetVersion(iInfo.Version);
  oVersion.SetEditUser(iInfo.EditUser);
  oVersion.SetEditComputer(iInfo.EditComputer);
  oVersion.SetEditTime(iInfo.EditTime);
}

// Wraps a version in an object scripts can keep. It is created in the given instance and holds its
// own copy of the values, so it does not follow later changes to iInfo.
IPlaylistVersionInfoPtr DBScriptVersionObject(IInstanceData& iInstance, const TDBPlaylistVersionInfo& iInfo) {
  auto version = CreateInstanceObject<TPlaylistVersionInfo>(iInstance);
  DBScriptSetVersion(*version, iInfo);
  return version;
}

// Reads "name=value" lines into a map. A nil list gives an empty map. When a name occurs twice the
// later line wins: "a=1" followed by "a=2" gives "2" for a. The order of the lines is lost, since
// the map sorts by name.
std::map<std::string, std::string> DBScriptLinesArg(const IStringsPtr& iLines) {
  std::map<std::string, std::string> values;
  if (iLines)
    for (int i = 0; i < iLines->GetCount(); ++i) values[iLines->GetName(i)] = iLines->GetValueFromIndex(i);
  return values;
}

// Copies whole lines and, in contrast to DBScriptLinesArg, keeps their order and any duplicates. A
// nil list gives an empty vector.
std::vector<std::string> DBScriptTextsArg(const IStringsPtr& iLines) {
  std::vector<std::string> texts;
  if (iLines)
    for (int i = 0; i < iLines->GetCount(); ++i) texts.push_back(iLines->GetItem(i));
  return texts;
}

// The reverse of DBScriptTextsArg. The list is a new one, so a script that adds lines to it
// changes only its own copy.
IStringsPtr DBScriptTexts(const std::vector<std::string>& iTexts) {
  IStringsPtr lines = TStringsAdapter::Create();
  for (const auto& text : iTexts) lines->Add(text);
  return lines;
}

// Fills a new values object from the map. Empty texts are written too, so a name with an empty
// value is still present in the result.
IConfigValuesPtr DBScriptConfigValues(const std::map<std::string, std::string>& iValues) {
  IConfigValuesPtr values = TConfigStringList::Create();
  for (const auto& [name, text] : iValues) values->WriteString(name, text);
  return values;
}

// Each entry becomes a record of ID, file name and error message. DBScriptSyncItemsArg reads them
// in the same order, so a script can pass a scan's result on to AddStorageItems.
Value DBScriptSyncItems(const TDBSyncItemArray& iItems) {
  return DBScriptArray(iItems, [](const TDBSyncItem& i) {
    return DBScriptRecord({Value::Str8(i.ID), Value::Str8(i.Filename), Value::Str8(i.ErrorMessage)});
  });
}

// Reads the array that DBScriptSyncItems makes. Nil gives an empty list, while one record with a
// wrong number of fields makes the whole array fail.
TDBSyncItemArray DBScriptSyncItemsArg(const Value& iArray) {
  TDBSyncItemArray items;
  for (const auto& record : DBScriptElements(iArray)) {
    const auto& f = DBScriptElements(record);
    if (f.size() != 3) throw script::EScriptException("Exception", "Invalid synchronisation item");
    items.push_back({f[0].ToUtf8(), f[1].ToUtf8(), f[2].ToUtf8()});
  }
  return items;
}

TDBSyncSettings DBScriptSyncSettingsArg(const Value& iRecord) {
  const auto& f = DBScriptElements(iRecord);
  // Nil counts as a record with no fields and is refused here, unlike the lists above, for which
  // nil means empty. There are no default settings to fall back on.
  if (f.size() != 4) throw script::EScriptException("Exception", "Invalid synchronisation settings");
  TDBSyncSettings settings;
  settings.Folder = f[0].ToUtf8();
  // A script boolean lies in the same integer slot as numbers and ordinals, so any value but zero
  // counts as true.
  settings.PreserveFolderStructure = f[1].i != 0;
  settings.ItemType = static_cast<TPlaylistItemType>(f[2].i);
  settings.ImportTasks = script::SetArg<TFileImportTask>(f[3]);
  return settings;
}

// What a request record of the request language holds.
TDBRequest DBScriptRequestArg(const Value& iRecord, IScriptImportUnit::TObjectOf iOf) {
  // The six positions are those of the TDBRequest record that DeclareDBInterfaces declares:
  // version, method, document, station, parameters, upload document. A field added there has to be
  // added here, and the count below with it.
  const auto& f = DBScriptElements(iRecord);
  if (f.size() != 6) throw script::EScriptException("Exception", "Invalid request");
  TDBRequest request;
  request.APIVersion = static_cast<int>(f[0].i);
  request.Method = f[1].ToUtf8();
  request.Document = f[2].ToUtf8();
  request.Station = f[3].ToUtf8();
  // Parameters and upload document are objects; each is null in the request when the field is nil
  // or holds an object of another kind.
  request.Parameters = std::dynamic_pointer_cast<IStrings>(iOf(f[4]));
  request.UploadDocument = std::dynamic_pointer_cast<IPersistentStorage>(iOf(f[5]));
  return request;
}

// The SQL databases' authentication client, on a connection of its own.
class TDBScriptAuthClient final : public virtual IInterface {
public:
  // The manager sits inside an interface object because the converter to script values takes
  // interface pointers. RequestToken later casts the script's object back to this class to reach
  // the manager. The connection is moved in, so this client does not use the connection of an open
  // access.
  TDBScriptAuthClient(IInstanceData& iInstance, ISQLConnectionPtr iConnection) : Manager(iInstance, std::move(iConnection)) {}
  TDBSimpleAuthManager Manager;
};

// Adds the permission methods that BindDBAccess does not bind. These work on the public fields of
// TDBPermissions and change exactly the object the script holds.
void BindDBPermissions(TDBScriptBindings& b, IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  const auto of = u.ObjectOf();
  using P = TDBPermissions;
  const std::string p = "idbpermissions.";
  b[p + "setuserlevel"] = DBScriptMethod<P>([](P& o, TNativeCall& c) { o.UserLevel = static_cast<TDBUserLevel>(c.Int(0)); });
  b[p + "getgeneralpermissions"] = DBScriptMethod<P>([](P& o, TNativeCall& c) { c.Result = DBScriptSet(o.GeneralPermissions); });
  // The size comes from the last member: gpDeleteFiles + 1 is 2 here, and lpMoveFolders + 1 is 8
  // for the library permissions below.
  b[p + "setgeneralpermissions"] = DBScriptMethod<P>(
      [](P& o, TNativeCall& c) { o.GeneralPermissions = DBScriptSetArg<TDBGeneralPermission, gpDeleteFiles + 1>(c[0]); });
  b[p + "getlibrarypermissions"] = DBScriptMethod<P>([](P& o, TNativeCall& c) { c.Result = DBScriptSet(o.LibraryPermissions); });
  b[p + "setlibrarypermissions"] = DBScriptMethod<P>(
      [](P& o, TNativeCall& c) { o.LibraryPermissions = DBScriptSetArg<TDBLibraryPermission, lpMoveFolders + 1>(c[0]); });
  // The stations are handed out as a new list. Lines a script adds or deletes there take effect
  // only when the list goes back through SetStations; the subplaylists below work the same way.
  b[p + "getstations"] = DBScriptMethod<P>([value](P& o, TNativeCall& c) { c.Result = value(DBScriptTexts(o.Stations), "IStrings"); });
  b[p + "setstations"] =
      DBScriptMethod<P>([of](P& o, TNativeCall& c) { o.Stations = DBScriptTextsArg(std::dynamic_pointer_cast<IStrings>(of(c[0]))); });
  b[p + "getsubplaylists"] =
      DBScriptMethod<P>([value](P& o, TNativeCall& c) { c.Result = value(DBScriptTexts(o.SubPlaylists), "IStrings"); });
  b[p + "setsubplaylists"] =
      DBScriptMethod<P>([of](P& o, TNativeCall& c) { o.SubPlaylists = DBScriptTextsArg(std::dynamic_pointer_cast<IStrings>(of(c[0]))); });
}

// The connection's settings that the first binding round left out.
void BindDBConnectionSettings(TDBScriptBindings& b, IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  const auto of = u.ObjectOf();
  using C = TBaseDBConnection;
  const std::string p = "idbconnection.";
  // The inbox folder goes through the general field access, so getter and setter have to name the
  // field in exactly the same way.
  b[p + "getinboxfolder"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Str8(o.GetField("InboxFolder").AsString()); });
  b[p + "setinboxfolder"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { o.SetField("InboxFolder", TVariant(c.Text(0))); });
  // one field of the stored authentication data, read and written with the others
  auto auth = [&b, &p](const std::string& iName, auto iGet, auto iSet) {
    // Both stored closures copy the accessor they need, while the helper itself holds the map and
    // the prefix by reference. That is enough because the helper is called only inside this
    // function.
    b[p + "get" + iName] = DBScriptMethod<C>([iGet](C& o, TNativeCall& c) { c.Result = iGet(o.GetDefaultAuthData()); });
    b[p + "set" + iName] = DBScriptMethod<C>([iSet](C& o, TNativeCall& c) {
      // SetAuthData takes all the values at once, so the current ones are read first and a single
      // one is replaced. Starting from an empty structure would clear the other three: setting the
      // user would lose the password.
      TDBAuthData data = o.GetDefaultAuthData();
      iSet(data, c[0]);
      o.SetAuthData(data);
    });
  };
  auth("authmethod", [](const TDBAuthData& d) { return Value::Int(d.Method); },
       [](TDBAuthData& d, const Value& v) { d.Method = static_cast<TDBAuthenticationMethod>(v.i); });
  auth("authuser", [](const TDBAuthData& d) { return Value::Str8(d.User); }, [](TDBAuthData& d, const Value& v) { d.User = v.ToUtf8(); });
  auth("authpassword", [](const TDBAuthData& d) { return Value::Str8(d.Password); },
       [](TDBAuthData& d, const Value& v) { d.Password = v.ToUtf8(); });
  auth("authtoken", [](const TDBAuthData& d) { return Value::Str8(d.Token); }, [](TDBAuthData& d, const Value& v) { d.Token = v.ToUtf8(); });
  using TList = C::TLocationList;
  // Makes the getter and setter for one list of locations. Scripts see it as "name=value" lines
  // and the program as a map. The setter replaces the whole list, so nil clears it, and a script
  // that wants to add one entry has to read the list, extend it and write it back.
  auto locations = [&](const std::string& iName, TList (C::*iGet)(), void (C::*iSet)(const TList&)) {
    b[p + "get" + iName] = DBScriptMethod<C>([value, iGet](C& o, TNativeCall& c) { c.Result = value(DBScriptLines((o.*iGet)()), "IStrings"); });
    b[p + "set" + iName] = DBScriptMethod<C>(
        [of, iSet](C& o, TNativeCall& c) { (o.*iSet)(DBScriptLinesArg(std::dynamic_pointer_cast<IStrings>(of(c[0])))); });
  };
  locations("overridelocations", &C::GetOverrideLocations, &C::SetOverrideLocations);
  locations("backuplocations", &C::GetBackupLocations, &C::SetBackupLocations);
  locations("cachelocations", &C::GetCacheLocations, &C::SetCacheLocations);
  // Stands under the general connection interface but needs a TBaseSQLDBConnection, since only
  // that class offers CreateSQLConnection here. Every call makes a client with a connection of its
  // own.
  b[p + "createauthclient"] = DBScriptMethod<TBaseSQLDBConnection>([value](TBaseSQLDBConnection& o, TNativeCall& c) {
    c.Result = value(std::make_shared<TDBScriptAuthClient>(o.Instance(), o.CreateSQLConnection()), "IDBAuthClient");
  });
  b["idbauthclient.requesttoken"] = DBScriptMethod<TDBScriptAuthClient>([](TDBScriptAuthClient& o, TNativeCall& c) {
    // The tokens are output parameters. They are collected in local variables and written to the
    // third and fourth argument only after RequestToken has returned, so an error leaves the
    // script's variables as they were.
    std::string token, refresh;
    o.Manager.RequestToken(c.Text(0), c.Text(1), token, refresh);
    c[2] = Value::Str8(token);
    c[3] = Value::Str8(refresh);
  });
  // the method and credentials given are not used: the connection logs in with its stored ones
  b[p + "connectsync"] = DBScriptMethod<C>([](C& o, TNativeCall&) { o.ConnectSync(); });
}

// The access operations that take lists, progress indicators, records and requests.
void BindDBAccessOperations(TDBScriptBindings& b, IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  const auto of = u.ObjectOf();
  using A = TDBAccess;
  const std::string p = "idbaccess.";
  // The three helpers read argument i as one particular interface. Nil and objects of another kind
  // both give a null pointer, which the operations below receive; a call without a progress
  // indicator is made that way.
  auto pi = [of](TNativeCall& c, size_t i) { return std::dynamic_pointer_cast<IProgressIndicator>(of(c[i])); };
  auto strings = [of](TNativeCall& c, size_t i) { return std::dynamic_pointer_cast<IStrings>(of(c[i])); };
  auto itemArg = [of](TNativeCall& c, size_t i) { return std::dynamic_pointer_cast<IPlaylistItem>(of(c[i])); };
  b[p + "createbackend"] = DBScriptMethod<A>([value](A& o, TNativeCall& c) { c.Result = value(o.CreateBackend(), "IDBBackend"); });
  b[p + "getbackend"] = DBScriptMethod<A>([value](A& o, TNativeCall& c) { c.Result = value(o.GetBackend(), "IDBBackend"); });
  // The capture by value copies the converter and the argument helpers into the closure. A capture
  // by reference would point to locals of this function, which has ended before the first call.
  b[p + "processrequest"] = DBScriptMethod<A>([=](A& o, TNativeCall& c) {
    c.Result = value(o.ProcessRequest(c.Text(0), c.Text(1), strings(c, 2), std::dynamic_pointer_cast<IPersistentStorage>(of(c[3])), pi(c, 4)),
                     "IPersistentStorage");
  });
  // The extra text argument in front moves the list, the upload storage and the indicator up by
  // one index compared with ProcessRequest.
  b[p + "processrequestforstation"] = DBScriptMethod<A>([=](A& o, TNativeCall& c) {
    c.Result = value(o.ProcessRequestForStation(c.Text(0), c.Text(1), c.Text(2), strings(c, 3),
                                                std::dynamic_pointer_cast<IPersistentStorage>(of(c[4])), pi(c, 5)),
                     "IPersistentStorage");
  });
  b[p + "getstandardattributes"] =
      DBScriptMethod<A>([value](A& o, TNativeCall& c) { c.Result = value(o.GetStandardAttributes(), "IStandardAttributeList"); });
  b[p + "getplayliststandardattributes"] =
      DBScriptMethod<A>([value](A& o, TNativeCall& c) { c.Result = value(o.GetPlaylistStandardAttributes(), "IStandardAttributeList"); });
  b[p + "getautomixrules"] =
      DBScriptMethod<A>([value](A& o, TNativeCall& c) { c.Result = value(o.GetAutoMixRules(c.Text(0)), "IAutoMixRuleList"); });
  b[p + "translatefilenamesforward"] = DBScriptMethod<A>([=](A& o, TNativeCall& c) { o.TranslateFilenamesForward(itemArg(c, 0)); });
  b[p + "translatefilenamesbackwards"] = DBScriptMethod<A>([=](A& o, TNativeCall& c) { o.TranslateFilenamesBackwards(itemArg(c, 0)); });
  b[p + "deserializeplaylistitem"] = DBScriptMethod<A>([=](A& o, TNativeCall& c) {
    c.Result = value(o.DeserializePlaylistItem(std::dynamic_pointer_cast<IPersistentObject>(of(c[0]))), "IPlaylistItem");
  });
  // The returned object is a snapshot. Writing to it changes only the object; SetConfigValue is
  // the operation that writes to the database.
  b[p + "getallconfigvalues"] =
      DBScriptMethod<A>([value](A& o, TNativeCall& c) { c.Result = value(DBScriptConfigValues(o.GetAllConfigValues()), "IConfigValues"); });
  b[p + "getallstationconfigvalues"] = DBScriptMethod<A>([value](A& o, TNativeCall& c) {
    c.Result = value(DBScriptConfigValues(o.GetAllStationConfigValues(c.Text(0))), "IConfigValues");
  });
  // The script's list holds one ID on each line. It is copied to a vector before the call, with
  // order and duplicates kept.
  b[p + "getplaylistitemdatamulti"] = DBScriptMethod<A>([=](A& o, TNativeCall& c) {
    c.Result = value(o.GetPlaylistItemDataMulti(DBScriptTextsArg(strings(c, 0)), c.Bool(1), pi(c, 2)), "IPersistentArray");
  });
  b[p + "getplaylistitemdataall"] =
      DBScriptMethod<A>([=](A& o, TNativeCall& c) { c.Result = value(o.GetPlaylistItemDataAll(c.Bool(0), pi(c, 1)), "IPersistentArray"); });
  b[p + "createplaylistitemmulti"] = DBScriptMethod<A>([=](A& o, TNativeCall& c) {
    c.Result = value(o.CreatePlaylistItemMulti(DBScriptTextsArg(strings(c, 0)), c.Bool(1), pi(c, 2)), "IPlaylist");
  });
  b[p + "createplaylistitemall"] =
      DBScriptMethod<A>([=](A& o, TNativeCall& c) { c.Result = value(o.CreatePlaylistItemAll(c.Bool(0), pi(c, 1)), "IPlaylist"); });
  b[p + "updateplaylistitems"] = DBScriptMethod<A>(
      [=](A& o, TNativeCall& c) { o.UpdatePlaylistItems(std::dynamic_pointer_cast<IPlaylist>(of(c[0])), pi(c, 1)); });
  // The number is the first argument and the text the second, the reverse of
  // GetPlaylistVersionInfo below. GetPlaylist fills the version as it loads, so the object for the
  // output argument can be made only after that call.
  b[p + "getplaylist"] = DBScriptMethod<A>([value](A& o, TNativeCall& c) {
    TDBPlaylistVersionInfo version;
    c.Result = value(o.GetPlaylist(c.Float(0), c.Text(1), static_cast<int>(c.Int(2)), version), "IPlaylist");
    c[3] = value(DBScriptVersionObject(o.GetInstance(), version), "IPlaylistVersionInfo");
  });
  // Fetches the version without the playlist, so a script can compare it with the one it received
  // earlier from GetPlaylist.
  b[p + "getplaylistversioninfo"] = DBScriptMethod<A>([value](A& o, TNativeCall& c) {
    c.Result = value(DBScriptVersionObject(o.GetInstance(), o.GetPlaylistVersionInfo(c.Text(0), c.Float(1),
                                                                                              static_cast<int>(c.Int(2)))),
                     "IPlaylistVersionInfo");
  });
  b[p + "saveplaylistex"] = DBScriptMethod<A>([of](A& o, TNativeCall& c) {
    // Nil is allowed. The structure then keeps its initial values for the save, and there is no
    // object to bring up to date afterwards.
    auto version = std::dynamic_pointer_cast<IPlaylistVersionInfo>(of(c[4]));
    TDBPlaylistVersionInfo info;
    // The braces assign by position, so the four values have to stand in the member order of
    // TDBPlaylistVersionInfo.
    if (version) info = {version->GetVersion(), version->GetEditUser(), version->GetEditComputer(), version->GetEditTime()};
    // A refused or failed save leaves through an exception, so the update below is skipped and the
    // script's object still names the version it was loaded with.
    o.SavePlaylistEx(c.Text(0), c.Float(1), static_cast<int>(c.Int(2)), std::dynamic_pointer_cast<IPlaylist>(of(c[3])), info, c.Bool(5));
    // the record the script holds now names the saved version
    if (version) DBScriptSetVersion(*version, info);
  });
  // The lines are turned into a map first, so of two lines with the same name the last one is
  // saved.
  b[p + "saveplaylistattributes"] = DBScriptMethod<A>(
      [=](A& o, TNativeCall& c) { o.SavePlaylistAttributes(c.Text(0), c.Float(1), DBScriptLinesArg(strings(c, 2))); });
  b[p + "getfolders"] = DBScriptMethod<A>([value](A& o, TNativeCall& c) { c.Result = value(o.GetFolders(c.Text(0)), "IPersistentArray"); });
  // scripts name the item by its ID; the library's item is what gets filed
  auto fileItem = [](void (A::*iFile)(const IPlaylistItemPtr&, const std::string&)) {
    // Both operations take the item itself and not its ID, so the helper does the lookup for them
    // and captures only which member to call.
    return DBScriptMethod<A>([iFile](A& o, TNativeCall& c) {
      IPlaylistItemPtr item = o.LookupByID(c.Text(0));
      // Raised inside the wrapped body, so the script sees it as EStorageNotFound like the same
      // error from the database. Without the test a null item would be passed to the filing
      // operation.
      if (!item) throw EStorageNotFound("Item not found: " + c.Text(0));
      (o.*iFile)(item, c.Text(1));
    });
  };
  b[p + "additemtofolder"] = fileItem(&A::AddItemToFolder);
  b[p + "moveitemtofolder"] = fileItem(&A::MoveItemToFolder);
  // the generator keeps the access itself, not the script's call
  b[p + "generateplaylist"] = [value](const IInterfacePtr& iSelf, TNativeCall& c) {
    // Bound without DBScriptMethod, which gives its body only a reference, whereas the generator
    // takes a shared pointer. The cast, its error and the call through DBScriptCall therefore have
    // to be written out here.
    auto access = std::dynamic_pointer_cast<TDBAccess>(iSelf);
    if (!access) throw script::EScriptException("EIntfCastError", "Interface not supported");
    DBScriptCall([&] {
      TDBGeneratorOptions options;
      // The hook has to be set before the options are moved into the generator on the next line.
      options.RunScript = DBPostprocessingScriptHook(access->GetInstance());
      TDBPlaylistGenerator generator(access->GetInstance(), access, c.Text(0), 0, "", std::move(options));
      c.Result = value(generator.GenerateSinglePlaylist(c.Text(1), c.Text(2), c.Text(3), 0, c.Float(4)), "IPlaylist");
    });
  };
  b[p + "autoupdateadvertising"] = DBScriptMethod<A>(
      [](A& o, TNativeCall& c) { o.AutoUpdateAdvertising(c.Text(0), static_cast<int>(c.Int(1)), c.Float(2), static_cast<int>(c.Int(3))); });
  // Argument 5 has to be the program's own TDBImportSettings object; anything else arrives as
  // null. The result is the playlist item that ImportFile returns, not the one passed in.
  b[p + "importfile"] = DBScriptMethod<A>([=](A& o, TNativeCall& c) {
    c.Result = value(o.ImportFile(c.Text(0), std::dynamic_pointer_cast<IFilePlaylistItem>(of(c[1])), c.Text(2), c.Text(3), c.Text(4),
                                  std::dynamic_pointer_cast<TDBImportSettings>(of(c[5])), pi(c, 6)),
                     "IFilePlaylistItem");
  });
  // Takes the overwrite policy as an ordinal, where ImportFile takes a settings object: 0 is
  // opRename, 1 opReplace, 2 opReplaceMetadata and 3 opSkip in the script's enumeration.
  b[p + "uploadfile"] = DBScriptMethod<A>([=](A& o, TNativeCall& c) {
    c.Result = value(o.UploadFile(c.Text(0), std::dynamic_pointer_cast<IFilePlaylistItem>(of(c[1])), c.Text(2), c.Text(3), c.Text(4),
                                  c.Text(5), static_cast<TDBOverwritePolicy>(c.Int(6)), pi(c, 7)),
                     "IFilePlaylistItem");
  });
  b[p + "scanstorage"] = DBScriptMethod<A>([=](A& o, TNativeCall& c) {
    // Both lists are outputs. What the script passed in arguments 1 and 2 is not read, and the
    // variables are replaced only when the scan has finished without an exception.
    TDBSyncItemArray added, missing;
    o.ScanStorage(c.Text(0), added, missing, pi(c, 3));
    c[1] = DBScriptSyncItems(added);
    c[2] = DBScriptSyncItems(missing);
  });
  b[p + "addstorageitems"] = DBScriptMethod<A>([=](A& o, TNativeCall& c) {
    // The list goes in and comes out: it is read from argument 1, handed to AddStorageItems as a
    // variable, and written back so that the script sees the entries as the call left them, error
    // messages included.
    TDBSyncItemArray items = DBScriptSyncItemsArg(c[1]);
    o.AddStorageItems(c.Text(0), items, DBScriptSyncSettingsArg(c[2]), pi(c, 3));
    c[1] = DBScriptSyncItems(items);
  });
  // The settings record goes through the same check as in AddStorageItems, so nil is refused here
  // too. No progress indicator is passed.
  b[p + "autosyncstorage"] = DBScriptMethod<A>(
      [](A& o, TNativeCall& c) { o.AutoSyncStorage(c.Text(0), DBScriptSyncSettingsArg(c[1]), c.Bool(2), c.Bool(3)); });
  using SA = TBaseSQLDBAccess;
  // Needs the SQL access class, not just TDBAccess, which is why it stands under an interface of
  // its own.
  b["isqldbaccess.createsqlconnection"] =
      DBScriptMethod<SA>([value](SA& o, TNativeCall& c) { c.Result = value(o.CreateSQLConnection(), "ISQLConnection"); });

  using B = IDBBackend;
  b["idbbackend.getpermissions"] = DBScriptMethod<B>([value](B& o, TNativeCall& c) { c.Result = value(o.GetPermissions(), "IDBPermissions"); });
  // The script's record is checked and converted before the backend is called, so a malformed
  // request raises its own error without reaching the backend.
  b["idbbackend.processrequest"] = DBScriptMethod<B>([=](B& o, TNativeCall& c) {
    c.Result = value(o.ProcessRequest(DBScriptRequestArg(c[0], of), pi(c, 1)), "IPersistentStorage");
  });
  b["idbbackend.processrequest2"] = DBScriptMethod<B>(
      [value](B& o, TNativeCall& c) { c.Result = value(o.ProcessRequest2(c.Text(0), c.Text(1), c.Text(2)), "IPersistentStorage"); });
  b["idbbackend.isconnectionalive"] = DBScriptMethod<B>([](B& o, TNativeCall& c) { c.Result = Value::Bool(o.IsConnectionAlive()); });
  b["isqldbbackend.getconnection"] = DBScriptMethod<ISQLDBBackend>(
      [value](ISQLDBBackend& o, TNativeCall& c) { c.Result = value(o.GetConnection(), "ISQLConnection"); });
}

// The library's importers and exporters, as the factory makes them.
void BindDBLibrary(TDBScriptBindings& b, IScriptImportUnit& u) {
  const auto of = u.ObjectOf();
  // The first two helpers raise an error when the argument is nil or of another kind, because the
  // import and export calls are not made without them. The string list and progress indicator
  // helpers that follow give null instead, which leaves those arguments optional here.
  auto access = [of](TNativeCall& c, size_t i) {
    auto database = std::dynamic_pointer_cast<TDBAccess>(of(c[i]));
    if (!database) throw script::EScriptException("EAccessViolation", "No database access given");
    return database;
  };
  auto playlist = [of](TNativeCall& c, size_t i) {
    auto list = std::dynamic_pointer_cast<IPlaylist>(of(c[i]));
    if (!list) throw script::EScriptException("EAccessViolation", "No playlist given");
    return list;
  };
  auto strings = [of](TNativeCall& c, size_t i) { return std::dynamic_pointer_cast<IStrings>(of(c[i])); };
  auto pi = [of](TNativeCall& c, size_t i) { return std::dynamic_pointer_cast<IProgressIndicator>(of(c[i])); };
  // Both playlists are required; the second and third of the required objects are told apart only
  // by their position, arguments 2 and 3.
  b["idblibraryimporter.importfile"] = DBScriptMethod<IDBLibraryImporter>([=](IDBLibraryImporter& o, TNativeCall& c) {
    o.ImportFile(access(c, 0), c.Text(1), playlist(c, 2), playlist(c, 3), pi(c, 4));
  });
  b["idblibraryexporter.setupinteractive"] = DBScriptMethod<IDBLibraryExporter>([=](IDBLibraryExporter& o, TNativeCall& c) {
    IStringsPtr settings = strings(c, 0);
    // The settings are required here, because the call gets the list to work on. ExportItems below
    // passes a missing list on as null.
    if (!settings) throw script::EScriptException("EAccessViolation", "No settings given");
    c.Result = Value::Bool(o.SetupInteractive(settings));
  });
  b["idblibraryexporter.exportitems"] = DBScriptMethod<IDBLibraryExporter>([=](IDBLibraryExporter& o, TNativeCall& c) {
    // The items are checked before the access, so a call that lacks both reports the items.
    auto items = std::dynamic_pointer_cast<IPersistentArray>(of(c[1]));
    if (!items) throw script::EScriptException("EAccessViolation", "No items given");
    o.ExportItems(access(c, 0), items, strings(c, 2), pi(c, 3));
  });
}

// Binds the import settings to the class TDBImportSettings, the same type that ImportFile casts
// its argument to. A script therefore has to pass the object it got from the program.
void BindDBImportSettings(TDBScriptBindings& b, IScriptImportUnit& u) {
  const auto of = u.ObjectOf();
  using S = TDBImportSettings;
  const std::string p = "idbimportsettings.";
  TDBScriptBindings pairs;
  BindDBScriptText<S>(pairs, p + "storage", &S::GetStorage, &S::SetStorage);
  BindDBScriptText<S>(pairs, p + "storagesubfolder", &S::GetStorageSubfolder, &S::SetStorageSubfolder);
  BindDBScriptNumber<S, TPlaylistItemType>(pairs, p + "itemtype", &S::GetItemType, &S::SetItemType);
  BindDBScriptNumber<S, TDBOverwritePolicy>(pairs, p + "overwritepolicy", &S::GetOverwritePolicy, &S::SetOverwritePolicy);
  BindDBScriptNumber<S, TTranscodeCondition>(pairs, p + "transcodecondition", &S::GetTranscodeCondition, &S::SetTranscodeCondition);
  SpreadDBScriptPairs(b, pairs);
  // The tasks use the engine's set conversions and not DBScriptSet. Getter and setter have to use
  // the matching two functions, as does DBScriptSyncSettingsArg.
  b[p + "getimporttasks"] = DBScriptMethod<S>([](S& o, TNativeCall& c) { c.Result = script::SetValue(o.GetImportTasks()); });
  b[p + "setimporttasks"] = DBScriptMethod<S>([](S& o, TNativeCall& c) { o.SetImportTasks(script::SetArg<TFileImportTask>(c[0])); });
  b[p + "loadforfolder"] = DBScriptMethod<S>([of](S& o, TNativeCall& c) {
    auto access = std::dynamic_pointer_cast<TDBAccess>(of(c[0]));
    // The access is passed on by reference, so a null pointer has to be stopped before it is
    // dereferenced.
    if (!access) throw script::EScriptException("EIntfCastError", "Interface not supported");
    o.LoadForFolder(*access, c.Text(1), c.Text(2));
  });
}

}  // namespace

// Lists the declared methods that have no binding on purpose, each with the reason passed to Gap.
// The keys keep the spelling of the declaration, unlike the lower-case keys of the bindings, so a
// difference in case would make DeclareDBInterfaces throw. An entry whose method does have a
// binding is ignored, since bindings are looked up first. The map is built at the first call and
// kept.
const std::map<std::string, std::string>& DBScriptUnboundReasons() {
  static const std::map<std::string, std::string> reasons = [] {
    const std::string placeholder = "a placeholder slot: the operation there takes a native callback";
    return std::map<std::string, std::string>{
        {"IDBTemplateList.GetItem", "the program keeps no list of templates as an object: the database hands them out one by one"},
        {"IDBAccess.UploadFileFromStream",
         "the script engine's streams cannot be read outside the engine; UploadFile uploads the same from a file"},
        {"IDBAccess.FilteredMethod_805FE4BFB0C8BEDB99146D41060FEBE2", placeholder},
        {"IDBLibraryImporter.FilteredMethod_DD6DA65044E4AFB90841559402B71F3B", placeholder},
        {"IDBImportSettings.GetTranscodeSettings",
         "the import settings keep the encoder's settings as configuration values, not as an encoder-settings object"},
    };
  }();
  return reasons;
}

namespace {

// The program's own interface behind a script interface: its GUID and the objects that have it.
struct TDBScriptProgramInterface {
  // Empty when the entry takes the GUID from the script declaration.
  std::string Guid;
  // Decides whether an object counts as this interface. It has to test for the type that the
  // bindings cast to, or an object would be accepted whose methods then fail.
  std::function<bool(const IInterfacePtr&)> Has;
};

// For the entries where one C++ interface supplies both the GUID and the test. Entries that test
// for a class, such as TDBAccess, are written out, because there the two come from different types
// or the GUID is left empty.
template <class I>
TDBScriptProgramInterface DBScriptOwn() {
  return {I::IID.ToString(), ImportHas<I>()};
}

// Connects the declared interface names with the program's types. The names are matched exactly,
// case included. A declared interface without an entry can still be named in scripts, but no
// object passes as one, so a new interface needs an entry here as well as its bindings.
std::map<std::string, TDBScriptProgramInterface> DBScriptProgramInterfaces() {
  return {
      {"IDBPermissions", {IDBPermissions::IID.ToString(), ImportHas<TDBPermissions>()}},
      {"IDBAccess", {IDBAccess::IID.ToString(), ImportHas<TDBAccess>()}},
      {"IDBConnection", {IDBConnection::IID.ToString(), ImportHas<TBaseDBConnection>()}},
      {"ISQLDBConnection", {"", ImportHas<TBaseSQLDBConnection>()}},
      {"ILocalSQLDBConnection", {"", ImportHas<TLocalSQLDBConnection>()}},
      {"INetworkSQLDBConnection", {"", ImportHas<TNetworkSQLDBConnection>()}},
      {"IDBTemplateItem", {IDBTemplateItem::IID.ToString(), ImportHas<IDBTemplateItem>()}},
      {"IBaseFolderDBTemplateItem", {IBaseFolderDBTemplateItem::IID.ToString(), ImportHas<IBaseFolderDBTemplateItem>()}},
      {"IBaseRandomDBTemplateItem", {IBaseRandomDBTemplateItem::IID.ToString(), ImportHas<IBaseRandomDBTemplateItem>()}},
      {"IRandomDBTemplateItem", {IRandomDBTemplateItem::IID.ToString(), ImportHas<IRandomDBTemplateItem>()}},
      {"IRandomFillDBTemplateItem", {IRandomFillDBTemplateItem::IID.ToString(), ImportHas<IRandomFillDBTemplateItem>()}},
      {"IMostRecentDBTemplateItem", {IMostRecentDBTemplateItem::IID.ToString(), ImportHas<IMostRecentDBTemplateItem>()}},
      {"ISpecificDBTemplateItem", {ISpecificDBTemplateItem::IID.ToString(), ImportHas<ISpecificDBTemplateItem>()}},
      {"IExternalDBTemplateItem", {IExternalDBTemplateItem::IID.ToString(), ImportHas<IExternalDBTemplateItem>()}},
      {"IMusicDBTemplateItem", {IMusicDBTemplateItem::IID.ToString(), ImportHas<IMusicDBTemplateItem>()}},
      {"IMusicOneSongDBTemplateItem", {IMusicOneSongDBTemplateItem::IID.ToString(), ImportHas<IMusicOneSongDBTemplateItem>()}},
      {"IMusicBlockDBTemplateItem", {IMusicBlockDBTemplateItem::IID.ToString(), ImportHas<IMusicBlockDBTemplateItem>()}},
      {"IMusicFillDBTemplateItem", {IMusicFillDBTemplateItem::IID.ToString(), ImportHas<IMusicFillDBTemplateItem>()}},
      {"IIncludeDBTemplateItem", DBScriptOwn<IIncludeDBTemplateItem>()},
      {"ISubPlaylistDBTemplateItem", DBScriptOwn<ISubPlaylistDBTemplateItem>()},
      {"ISubPlaylistContainerDBTemplateItem", DBScriptOwn<ISubPlaylistContainerDBTemplateItem>()},
      {"INextFromSubPlaylistDBTemplateItem", DBScriptOwn<INextFromSubPlaylistDBTemplateItem>()},
      {"IAllFromSubPlaylistDBTemplateItem", DBScriptOwn<IAllFromSubPlaylistDBTemplateItem>()},
      {"IRegionContainerDBTemplateItem", DBScriptOwn<IRegionContainerDBTemplateItem>()},
      {"IBaseDummyDBTemplateItem", DBScriptOwn<IBaseDummyDBTemplateItem>()},
      {"IDummyDBTemplateItem", DBScriptOwn<IDummyDBTemplateItem>()},
      {"IStartOfHourDBTemplateItem", DBScriptOwn<IStartOfHourDBTemplateItem>()},
      {"IEndOfHourDBTemplateItem", DBScriptOwn<IEndOfHourDBTemplateItem>()},
      {"IDBTemplateItemMetadata", DBScriptOwn<IDBTemplateItemMetadata>()},
      {"IDBTemplate", DBScriptOwn<IDBTemplate>()},
      {"IDBMusicBlockConfigItem", DBScriptOwn<IDBMusicBlockConfigItem>()},
      {"IDBMusicBlockConfig", DBScriptOwn<IDBMusicBlockConfig>()},
      {"IDBTransitionRule", DBScriptOwn<IDBTransitionRule>()},
      {"IDBTransitionRuleList", DBScriptOwn<IDBTransitionRuleList>()},
      {"IDBMusicTemplate", DBScriptOwn<IDBMusicTemplate>()},
      {"IDBTransitionTemplate", DBScriptOwn<IDBTransitionTemplate>()},
      {"IDBBackend", DBScriptOwn<IDBBackend>()},
      {"ISQLDBBackend", DBScriptOwn<ISQLDBBackend>()},
      {"ISQLDBAccess", {"", ImportHas<TBaseSQLDBAccess>()}},
      {"IDBImportSettings", {"", ImportHas<TDBImportSettings>()}},
      {"IDBAuthClient", {"", ImportHas<TDBScriptAuthClient>()}},
      {"IDBLibraryImporter", DBScriptOwn<IDBLibraryImporter>()},
      {"IDBLibraryExporter", DBScriptOwn<IDBLibraryExporter>()},
  };
}

// Works in three stages whose order matters. First come the names and types that the method texts
// mention, then the map with all bindings, and last the interfaces themselves, for which the map
// must be complete. The unit fails as a whole if a declared method has neither a binding nor a
// reason.
void DeclareDBInterfaces(IScriptImportUnit& u) {
  // parents and types of other units, unless they came first
  const std::pair<const char*, std::string> forwards[] = {
      {"IDBPermissions", IDBPermissions::IID.ToString()},
      {"IDBImportSettings", "{0B2D1C7A-5E43-4F98-A6D1-3C7E9B2F4A10}"},
      {"IModule", "{41A1FA3D-E334-484B-BD7D-CFDCE75AE31D}"},
      {"IUpdateObject", IUpdateObject::IID.ToString()},
      {"IStrings", IStrings::IID.ToString()},
      {"IPlaylist", IPlaylist::IID.ToString()},
      {"IPlaylistItem", IPlaylistItem::IID.ToString()},
      {"IFilePlaylistItem", IFilePlaylistItem::IID.ToString()},
      {"IPersistentStorage", IPersistentStorage::IID.ToString()},
      {"IPersistentArray", IPersistentArray::IID.ToString()},
      {"IPersistentObject", IPersistentObject::IID.ToString()},
  };
  // Announces a name with its GUID only, so that method texts can mention the interface before it
  // is declared, or without its own unit.
  for (const auto& [name, guid] : forwards) u.Forward(name, guid);
  // without their own units: named here so that the declarations naming them keep their names
  for (const char* name : {"ISerializable", "ISerializableList", "IDatabaseAction", "IBaseConfigObject", "IProgressIndicator",
                           "ISQLConnection", "IConfigValues", "IStandardAttributeList", "IAutoMixRuleList",
                           "IPlaylistVersionInfo", "IPlaylistImportSettings", "IFileEncoderSettings"})
    if (!u.Knows(name)) u.Forward(name, "");
  // These types are declared here only as far as the texts need them. TTimeValue has to be known
  // before the subplaylist record below, which has a field of that type.
  u.TypeOnce("TTimeValue", "Double");
  u.TypeOnce("TTiming", script::ImportEnumDecl<TTiming>());
  u.TypeOnce("TAutoFillMethod", script::ImportEnumDecl<TAutoFillMethod>());
  u.TypeOnce("TTranscodeCondition", script::ImportEnumDecl<TTranscodeCondition>());
  u.TypeOnce("TColor", "Integer");
  // The field order is the one DBScriptRequestArg reads by position.
  u.Imports().AddType("TDBRequest",
                      "record APIVersion : integer; Method : string; Document : string; Station : string; Parameters : IStrings; "
                      "UploadDocument : IPersistentStorage; end");
  u.Imports().AddType("TDBStationInfo", "record ID : string; Name : string; end");
  u.Imports().AddType("TDBStationInfoArray", "array of TDBStationInfo");
  // The six fields match the values that GetStorages lists in BindDBAccess; a change to one needs
  // the same change to the other.
  u.Imports().AddType("TDBStorageInfo",
                      "record ID : string; Name : string; Description : string; Location : string; BackupLocation : string; "
                      "CacheLocation : string; end");
  u.Imports().AddType("TDBStorageInfoArray", "array of TDBStorageInfo");
  u.Imports().AddType("TDBSubPlaylistInfo", "record Name : string; TargetDuration : TTimeValue; end");
  u.Imports().AddType("TDBSubPlaylistInfoArray", "array of TDBSubPlaylistInfo");

  // The order of the following calls is free as long as no two of them use the same key, since the
  // later assignment would silently replace the earlier one.
  TDBScriptBindings bindings;
  BindDBConnection(bindings, u);
  BindDBAccess(bindings, u);
  BindDBTemplateItems(bindings, u);
  BindDBTemplateKinds(bindings, u);
  BindDBMusicTemplates(bindings, u);
  BindDBPermissions(bindings, u);
  BindDBConnectionSettings(bindings, u);
  BindDBAccessOperations(bindings, u);
  BindDBImportSettings(bindings, u);
  BindDBLibrary(bindings, u);
  const auto program = DBScriptProgramInterfaces();
  // The interfaces are declared in the order of the list. A parent that comes later than its child
  // and was not announced above is unknown at that moment, and the child is then declared without
  // it.
  for (const auto& decl : DBScriptInterfaceDecls()) {
    auto own = program.find(decl.Name);
    const bool bound = own != program.end();
    // The program's GUID wins, so that scripts and program mean the same interface. An entry with
    // an empty GUID, such as ISQLDBConnection, and an interface without an entry both use the
    // declared one.
    const std::string guid = bound && !own->second.Guid.empty() ? own->second.Guid : decl.Guid;
    // the parent of a unit that is not there yet stands in as IUnknown
    const std::string parent = decl.Parent == "IUnknown" || !u.Knows(decl.Parent) ? "" : decl.Parent;
    // The default for an interface that the program has nothing for: it can be named and compiled,
    // but no object is accepted as one.
    std::function<bool(const IInterfacePtr&)> has = [](const IInterfacePtr&) { return false; };
    if (bound) has = own->second.Has;
    u.Interface(decl.Name, parent, guid, has);
    for (const auto& method : decl.Methods) {
      // Cuts the method's name out of its declaration. In "Function GetFilename : string" the
      // first blank is at 8 and the next blank or bracket at 20, which leaves the 11 characters of
      // "GetFilename". When nothing follows the name the search finds no end; the length is then
      // larger than what remains, and substr stops at the end of the text.
      const auto open = method.find(' ');
      const auto end = method.find_first_of(" (", open + 1);
      // The interface name and method name are lower-cased together, giving for example
      // "ilocalsqldbconnection.getfilename", the form in which the Bind functions store their
      // keys.
      auto it = bindings.find(script::Lower(decl.Name + "." + method.substr(open + 1, end - open - 1)));
      if (it != bindings.end() && it->second) {
        u.Method(method, it->second);
      } else {
        // Looked up in the declaration's own spelling, since the reasons are not stored in lower
        // case.
        auto reason = DBScriptUnboundReasons().find(decl.Name + "." + method.substr(open + 1, end - open - 1));
        // Stops the whole unit when a method was declared and then forgotten, or when a binding's
        // key is misspelled. Without this the mistake would show up only when a script called the
        // method.
        if (reason == DBScriptUnboundReasons().end()) throw std::logic_error("Database script declaration without binding: " + method);
        u.Gap(method, reason->second);
      }
    }
    u.Done();
  }
}

// The types unit comes first, as the interface texts use its names. With && the interfaces are
// registered only if the first registration returned true. The constant itself is needed only for
// running this at program start.
const bool kLocalDBScriptUnitsRegistered =
    RegisterScriptImportUnit(kDBTypesUnit, DeclareDBTypes, &TLocalDBModule::StaticClassInfo()) && RegisterScriptImportUnit(kDBInterfacesUnit, DeclareDBInterfaces, &TLocalDBModule::StaticClassInfo());

// The configured database at iIndex as a database connection.
std::shared_ptr<TBaseDBConnection> DBScriptConnection(IInstanceData& iInstance, int iIndex) {
  IDatabaseListPtr list = iInstance.GetDatabases();
  // A missing list and an unsuitable entry are told apart: the first is a plain Exception, the
  // second an EIntfCastError. The latter also covers a database that is present but not derived
  // from TBaseDBConnection, and a null entry.
  if (!list) throw Exception("No database list");
  auto connection = std::dynamic_pointer_cast<TBaseDBConnection>(list->GetItem(iIndex));
  if (!connection) throw script::EScriptException("EIntfCastError", "Interface not supported");
  return connection;
}

}  // namespace

// Adds the global functions to one script. The closures keep a plain pointer to it and not a share
// in its ownership, so they may be called only while that script exists.
void TLocalDBScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  // Hands out the configured connection itself, so a setting changed through the result changes
  // the connection the rest of the program has in its list.
  iScript.AddFunction("function DB(iIndex: integer): IDBConnection;", [script](TNativeCall& c) {
    c.Result = script->ObjectValue(DBScriptConnection(script->GetInstance(), static_cast<int>(c.Int(0))), "IDBConnection");
  });
  // a new access object at every call
  iScript.AddFunction("function DBAccess(iIndex: integer): IDBAccess;", [script](TNativeCall& c) {
    c.Result = script->ObjectValue(DBScriptConnection(script->GetInstance(), static_cast<int>(c.Int(0)))->CreateAccess(false), "IDBAccess");
  });
  iScript.AddFunction(
      "procedure CloneDatabase(iConnection: IDBAccess; iTargetType: TDBSQLServerType; iHost, iPort, iDatabase, iUser, iPassword, "
      "iExtraOptions: string; iIncludeIcons: boolean; iIncludePlaylist: boolean; iPlaylistLimit: TDateTime; iIncludeHistory: boolean; "
      "iHistoryLimit: TDateTime; iChangeDatabaseID: string; iProgressIndicator: IProgressIndicator);",
      [script](TNativeCall& c) {
        // The arguments are read by index along the declaration above: 0 is the connection, 2 to 7
        // are the texts from host to extra options, 8 to 13 fill these options and 14 is the
        // progress indicator. A parameter inserted in the middle moves all later indices.
        TDBCloneOptions options;
        options.IncludeIcons = c.Bool(8);
        options.IncludePlaylist = c.Bool(9);
        options.PlaylistLimit = c.Float(10);
        options.IncludeHistory = c.Bool(11);
        options.HistoryLimit = c.Float(12);
        options.ChangeDatabaseID = c.Text(13);
        // Global functions do not pass through DBScriptMethod, so the renaming of database errors
        // has to be asked for here. The objects are unpacked inside the call as well; one of
        // another kind is passed to CloneDatabase as null.
        DBScriptCall([&] {
          CloneDatabase(std::dynamic_pointer_cast<IDBAccess>(script->ObjectOf(c[0])), static_cast<TDBSQLServerType>(c.Int(1)), c.Text(2),
                        c.Text(3), c.Text(4), c.Text(5), c.Text(6), c.Text(7), options,
                        std::dynamic_pointer_cast<IProgressIndicator>(script->ObjectOf(c[14])));
        });
      });
}

}  // namespace skarvel

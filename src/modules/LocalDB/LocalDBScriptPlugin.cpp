#include "modules/LocalDB/LocalDBScriptPlugin.h"

#include <map>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "DB/DBAccess.h"
#include "DB/DBAuthManager.h"
#include "DB/DBClone.h"
#include "DB/DBPermissions.h"
#include "DB/DBSchema.h"
#include "DB/DBTemplateItems.h"
#include "DB/DBTemplateMusic.h"
#include "DB/SQLDBConnection.h"
#include "Playlist/PlaylistTypes.h"
#include "platform/script/Engine.h"
#include "platform/script/ScriptImportMethods.h"
#include "platform/script/ScriptSets.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::TNativeCall;
using script::Value;

// The database's errors reach scripts under their own class names.
template <class F>
void DBScriptCall(F&& iCall) {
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

template <class S>
Value DBScriptSet(S iSet) {
  Value v;
  v.k = script::VKind::Set;
  auto bits = std::make_shared<script::SetObj>();
  for (size_t i = 0; i < 64; ++i)
    if ((iSet.Bits() >> i) & 1) bits->bits.set(i);
  if (bits->bits.any()) v.p = std::move(bits);
  return v;
}

template <class T, int N>
TDBSet<T, N> DBScriptSetArg(const Value& iValue) {
  TDBSet<T, N> set;
  if (iValue.p)
    for (int i = 0; i < N; ++i)
      if (static_cast<script::SetObj*>(iValue.p.get())->bits.test(static_cast<size_t>(i))) set.Include(static_cast<T>(i));
  return set;
}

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
  std::vector<Value> records;
  for (const auto& item : iItems) records.push_back(iRecord(item));
  return DBScriptRecord(std::move(records));
}

TDBAuthData DBScriptAuthData(const Value& iRecord) {
  TDBAuthData data;
  if (iRecord.k != script::VKind::Agg || !iRecord.p || iRecord.Agg().v.size() != 4)
    throw script::EScriptException("Exception", "Invalid authentication data");
  const auto& f = iRecord.Agg().v;
  data.Method = static_cast<TDBAuthenticationMethod>(f[0].i);
  data.User = f[1].ToUtf8();
  data.Password = f[2].ToUtf8();
  data.Token = f[3].ToUtf8();
  return data;
}

IStringsPtr DBScriptLines(const std::map<std::string, std::string>& iValues) {
  IStringsPtr lines = TStringsAdapter::Create();
  for (const auto& [name, value] : iValues) lines->Add(name + "=" + value);
  return lines;
}

void DeclareDBTypes(IScriptImportUnit& u) {
  auto& i = u.Imports();
  i.AddConstant("MAX_DB_PLAYLIST_BLOCK", "LongInt", Value::Int(MAX_DB_PLAYLIST_BLOCK));
  i.AddConstant("MAX_DB_AD_BLOCK", "LongInt", Value::Int(128));
  i.AddConstant("MAX_SOFT_ATTRIBUTE_WEIGHT", "LongInt", Value::Int(100));
  i.AddConstant("MAX_DB_SEASON", "LongInt", Value::Int(8));
  i.AddConstant("DB_ADMIN_USER", "String", Value::Str8(DB_ADMIN_USER));
  i.AddConstant("DB_ADMIN_PASSWORD", "String", Value::Str8(DB_ADMIN_PASSWORD));
  i.AddConstant("DB_ADMIN_PASSWORD_CONFIGKEY", "String", Value::Str8(DB_ADMIN_PASSWORD_CONFIGKEY));
  // handlers for Exception catch them too
  for (const char* name : {"EStorageNotFound", "EAccessDenied", "EInvalidRequest", "ERequestError", "EFileExists"})
    i.AddClass(name, "Exception");
  u.TypeOnce("TFileImportTask", script::ImportEnumDecl<TFileImportTask>());
  u.TypeOnce("TFileImportTasks", "set of TFileImportTask");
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
  for (const auto& [name, decl] : types) i.AddType(name, decl);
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
  i.AddConstant("DefaultDBOptions", "LongInt", Value::Int(15));
  i.AddConstant("DefaultDBSchedulerOptions", "LongInt", Value::Int(0));
  i.AddConstant("AllDBGeneralPermissions", "LongInt", Value::Int(1));
  i.AddConstant("DB_MAX_SUBPLAYLIST", "LongInt", Value::Int(64));
}

// The operations scripts can call, by interface and method name (lower case).
using TDBScriptBindings = std::map<std::string, IScriptImportUnit::TMethod>;

void BindDBConnection(TDBScriptBindings& b, IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  using C = TBaseDBConnection;
  const std::string p = "idbconnection.";
  b[p + "getdatabaseid"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Str8(o.GetDatabaseID()); });
  b[p + "setdatabaseid"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { o.SetDatabaseID(c.Text(0)); });
  b[p + "getdefaultstation"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Str8(o.GetDefaultStation()); });
  b[p + "setdefaultstation"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { o.SetDefaultStation(c.Text(0)); });
  b[p + "getoptions"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = DBScriptSet(o.GetOptions()); });
  b[p + "setoptions"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { o.SetOptions(DBScriptSetArg<TDBOption, dboCompatibilityMode + 1>(c[0])); });
  b[p + "getplaylistcachehours"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Int(o.GetPlaylistCacheHours()); });
  b[p + "setplaylistcachehours"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { o.SetPlaylistCacheHours(static_cast<int>(c.Int(0))); });
  b[p + "getplaylistcacheinterval"] = DBScriptMethod<C>([](C& o, TNativeCall& c) { c.Result = Value::Int(o.GetPlaylistCacheInterval()); });
  b[p + "setplaylistcacheinterval"] =
      DBScriptMethod<C>([](C& o, TNativeCall& c) { o.SetPlaylistCacheInterval(static_cast<int>(c.Int(0))); });
  b[p + "getdefaultauthdata"] = DBScriptMethod<C>([](C& o, TNativeCall& c) {
    const TDBAuthData data = o.GetDefaultAuthData();
    c.Result = DBScriptRecord({Value::Int(data.Method), Value::Str8(data.User), Value::Str8(data.Password), Value::Str8(data.Token)});
  });
  b[p + "createaccess"] =
      DBScriptMethod<C>([value](C& o, TNativeCall& c) { c.Result = value(o.CreateAccess(c.Bool(0)), "IDBAccess"); });
  b[p + "createorreuseaccess"] =
      DBScriptMethod<C>([value](C& o, TNativeCall& c) { c.Result = value(o.CreateOrReuseAccess(c.Bool(0)), "IDBAccess"); });
  b[p + "createaccesswithauthentication"] = DBScriptMethod<C>([value](C& o, TNativeCall& c) {
    c.Result = value(o.CreateAccessWithAuthentication(DBScriptAuthData(c[0]), c.Bool(1)), "IDBAccess");
  });

  using S = TBaseSQLDBConnection;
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
  b[n + "getservertype"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { c.Result = Value::Int(o.GetSQLServerType()); });
  b[n + "setservertype"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { o.SetServerType(static_cast<TDBSQLServerType>(c.Int(0))); });
  for (const char* field : {"Host", "Port", "Database", "User", "Password"})
    b[n + "get" + script::Lower(field)] =
        DBScriptMethod<N>([field = std::string(field)](N& o, TNativeCall& c) { c.Result = Value::Str8(o.GetField(field).AsString()); });
  b[n + "sethost"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { o.SetHost(c.Text(0)); });
  b[n + "setport"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { o.SetPort(c.Text(0)); });
  b[n + "setdatabase"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { o.SetDatabase(c.Text(0)); });
  b[n + "setuser"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { o.SetUser(c.Text(0)); });
  b[n + "setpassword"] = DBScriptMethod<N>([](N& o, TNativeCall& c) { o.SetPassword(c.Text(0)); });
}

void BindDBAccess(TDBScriptBindings& b, IScriptImportUnit& u) {
  const auto value = u.ObjectValue();
  const auto of = u.ObjectOf();
  using A = TDBAccess;
  const std::string p = "idbaccess.";
  auto text = [](std::string (A::*iGet)()) {
    return DBScriptMethod<A>([iGet](A& o, TNativeCall& c) { c.Result = Value::Str8((o.*iGet)()); });
  };
  auto textOf = [](std::string (A::*iGet)(const std::string&)) {
    return DBScriptMethod<A>([iGet](A& o, TNativeCall& c) { c.Result = Value::Str8((o.*iGet)(c.Text(0))); });
  };
  auto item = [value](IPlaylistItemPtr (A::*iLookup)(const std::string&)) {
    return DBScriptMethod<A>([value, iLookup](A& o, TNativeCall& c) { c.Result = value((o.*iLookup)(c.Text(0)), "IPlaylistItem"); });
  };
  b[p + "reloadconfig"] = DBScriptMethod<A>([](A& o, TNativeCall&) { o.ReloadConfig(); });
  b[p + "getdatabasecaption"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { c.Result = Value::Str8(o.GetDatabaseCaption()); });
  b[p + "getdatabaseid"] = text(&A::GetDatabaseID);
  b[p + "getdatabaseuniqueid"] = text(&A::GetDatabaseUniqueID);
  b[p + "getdefaultstation"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { c.Result = Value::Str8(o.GetDefaultStation()); });
  b[p + "getinboxfolder"] = DBScriptMethod<A>([](A& o, TNativeCall& c) { c.Result = Value::Str8(o.GetInboxFolder()); });
  b[p + "getstations"] = DBScriptMethod<A>([](A& o, TNativeCall& c) {
    c.Result = DBScriptArray(o.GetStations(), [](const TDBStationInfo& s) { return DBScriptRecord({Value::Str8(s.ID), Value::Str8(s.Name)}); });
  });
  b[p + "getstorages"] = DBScriptMethod<A>([](A& o, TNativeCall& c) {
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
  b[p + "addplaylistitem"] = DBScriptMethod<A>([of](A& o, TNativeCall& c) {
    c.Result = Value::Str8(o.AddPlaylistItem(std::dynamic_pointer_cast<IPlaylistItem>(of(c[0])), c.Text(1)));
  });
  b[p + "updateplaylistitem"] =
      DBScriptMethod<A>([of](A& o, TNativeCall& c) { o.UpdatePlaylistItem(std::dynamic_pointer_cast<IPlaylistItem>(of(c[0]))); });
  b[p + "deleteplaylistitem"] = textOf(&A::DeletePlaylistItem);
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
  b[iKey + ".get"] = DBScriptMethod<I>([iGet](I& o, TNativeCall& c) { c.Result = Value::Str8((o.*iGet)()); });
  b[iKey + ".set"] = DBScriptMethod<I>([iSet](I& o, TNativeCall& c) { (o.*iSet)(c.Text(0)); });
}
template <class I, class T>
void BindDBScriptNumber(TDBScriptBindings& b, const std::string& iKey, T (I::*iGet)(), void (I::*iSet)(T)) {
  b[iKey + ".get"] = DBScriptMethod<I>([iGet](I& o, TNativeCall& c) {
    if constexpr (std::is_floating_point_v<T>) c.Result = Value::Float((o.*iGet)());
    else if constexpr (std::is_same_v<T, bool>) c.Result = Value::Bool((o.*iGet)());
    else c.Result = Value::Int(static_cast<int64_t>((o.*iGet)()));
  });
  b[iKey + ".set"] = DBScriptMethod<I>([iSet](I& o, TNativeCall& c) {
    if constexpr (std::is_floating_point_v<T>) (o.*iSet)(static_cast<T>(c.Float(0)));
    else if constexpr (std::is_same_v<T, bool>) (o.*iSet)(c.Bool(0));
    else (o.*iSet)(static_cast<T>(c.Int(0)));
  });
}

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
  for (auto& [key, method] : pairs) {
    // "iface.property.get" -> "iface.getproperty"
    const auto dot = key.find('.');
    const auto last = key.rfind('.');
    b[key.substr(0, dot + 1) + key.substr(last + 1) + key.substr(dot + 1, last - dot - 1)] = std::move(method);
  }
  b[t + "getoptions"] = DBScriptMethod<T>([](T& o, TNativeCall& c) { c.Result = DBScriptSet(o.GetOptions()); });
  b[t + "setoptions"] =
      DBScriptMethod<T>([](T& o, TNativeCall& c) { o.SetOptions(DBScriptSetArg<TDBTemplateItemOption, tioExpandLogVariables + 1>(c[0])); });
  b[t + "getcapabilities"] = DBScriptMethod<T>([](T& o, TNativeCall& c) { c.Result = DBScriptSet(o.GetCapabilities()); });
  b[t + "getsummary"] = DBScriptMethod<T>([](T& o, TNativeCall& c) { c.Result = Value::Str8(o.GetSummary()); });
  b["ibaserandomdbtemplateitem.getattributes"] =
      DBScriptMethod<R>([value](R& o, TNativeCall& c) { c.Result = value(o.GetAttributes(), "IStrings"); });
  b["iexternaldbtemplateitem.getitems"] = DBScriptMethod<IExternalDBTemplateItem>(
      [value](IExternalDBTemplateItem& o, TNativeCall& c) { c.Result = value(o.GetItems(), "IPlaylist"); });
}

// The program's own interface behind a script interface: its GUID and the objects that have it.
struct TDBScriptProgramInterface {
  std::string Guid;
  std::function<bool(const IInterfacePtr&)> Has;
};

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
  };
}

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
  for (const auto& [name, guid] : forwards) u.Forward(name, guid);
  // without their own units: named here so that the declarations naming them keep their names
  for (const char* name : {"ISerializable", "ISerializableList", "IDatabaseAction", "IBaseConfigObject", "IProgressIndicator",
                           "ISQLConnection", "IConfigValues", "IStandardAttributeList", "IAutoMixRuleList",
                           "IPlaylistVersionInfo", "IPlaylistImportSettings", "IFileEncoderSettings"})
    if (!u.Knows(name)) u.Forward(name, "");
  u.TypeOnce("TTimeValue", "Double");
  u.TypeOnce("TTiming", script::ImportEnumDecl<TTiming>());
  u.Imports().AddType("TDBRequest",
                      "record APIVersion : integer; Method : string; Document : string; Station : string; Parameters : IStrings; "
                      "UploadDocument : IPersistentStorage; end");
  u.Imports().AddType("TDBStationInfo", "record ID : string; Name : string; end");
  u.Imports().AddType("TDBStationInfoArray", "array of TDBStationInfo");
  u.Imports().AddType("TDBStorageInfo",
                      "record ID : string; Name : string; Description : string; Location : string; BackupLocation : string; "
                      "CacheLocation : string; end");
  u.Imports().AddType("TDBStorageInfoArray", "array of TDBStorageInfo");
  u.Imports().AddType("TDBSubPlaylistInfo", "record Name : string; TargetDuration : TTimeValue; end");
  u.Imports().AddType("TDBSubPlaylistInfoArray", "array of TDBSubPlaylistInfo");

  TDBScriptBindings bindings;
  BindDBConnection(bindings, u);
  BindDBAccess(bindings, u);
  BindDBTemplateItems(bindings, u);
  const auto program = DBScriptProgramInterfaces();
  for (const auto& decl : DBScriptInterfaceDecls()) {
    auto own = program.find(decl.Name);
    const bool bound = own != program.end();
    const std::string guid = bound && !own->second.Guid.empty() ? own->second.Guid : decl.Guid;
    // the parent of a unit that is not there yet stands in as IUnknown
    const std::string parent = decl.Parent == "IUnknown" || !u.Knows(decl.Parent) ? "" : decl.Parent;
    std::function<bool(const IInterfacePtr&)> has = [](const IInterfacePtr&) { return false; };
    if (bound) has = own->second.Has;
    u.Interface(decl.Name, parent, guid, has);
    for (const auto& method : decl.Methods) {
      const auto open = method.find(' ');
      const auto end = method.find_first_of(" (", open + 1);
      auto it = bindings.find(script::Lower(decl.Name + "." + method.substr(open + 1, end - open - 1)));
      if (it != bindings.end() && it->second) u.Method(method, it->second);
      else u.Gap(method, kDBScriptUnboundReason);
    }
    u.Done();
  }
}

const bool kLocalDBScriptUnitsRegistered =
    RegisterScriptImportUnit(kDBTypesUnit, DeclareDBTypes) && RegisterScriptImportUnit(kDBInterfacesUnit, DeclareDBInterfaces);

// The configured database at iIndex as a database connection.
std::shared_ptr<TBaseDBConnection> DBScriptConnection(IInstanceData& iInstance, int iIndex) {
  IDatabaseListPtr list = iInstance.GetDatabases();
  if (!list) throw Exception("No database list");
  auto connection = std::dynamic_pointer_cast<TBaseDBConnection>(list->GetItem(iIndex));
  if (!connection) throw script::EScriptException("EIntfCastError", "Interface not supported");
  return connection;
}

}  // namespace

void TLocalDBScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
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
        TDBCloneOptions options;
        options.IncludeIcons = c.Bool(8);
        options.IncludePlaylist = c.Bool(9);
        options.PlaylistLimit = c.Float(10);
        options.IncludeHistory = c.Bool(11);
        options.HistoryLimit = c.Float(12);
        options.ChangeDatabaseID = c.Text(13);
        DBScriptCall([&] {
          CloneDatabase(std::dynamic_pointer_cast<IDBAccess>(script->ObjectOf(c[0])), static_cast<TDBSQLServerType>(c.Int(1)), c.Text(2),
                        c.Text(3), c.Text(4), c.Text(5), c.Text(6), c.Text(7), options,
                        std::dynamic_pointer_cast<IProgressIndicator>(script->ObjectOf(c[14])));
        });
      });
}

}  // namespace skarvel

#pragma once
// What the database subsystems share: the errors by which a database request
// fails, the authentication data of a connection, the scheduler's season
// periods with their value-tree form, two constant tables, and the
// enumerations of options, permissions and template settings.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/core/Enums.h"
#include "Classes/core/Exceptions.h"
#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

// ---------------------------------------------------------------------------
// Request errors

SKARVEL_DECLARE_EXCEPTION(EStorageNotFound, Exception);  // a storage of the library that does not exist
SKARVEL_DECLARE_EXCEPTION(EInvalidRequest, Exception);   // a request that makes no sense
SKARVEL_DECLARE_EXCEPTION(ERequestError, Exception);     // failed while being carried out
SKARVEL_DECLARE_EXCEPTION(EFileExists, Exception);

// A failure of a database backend with an HTTP-like status and the body sent back.
class EDBBackendException : public Exception {
 public:
  // An empty iContent is replaced by the message.
  EDBBackendException(int iCode, const std::string& iErrorMessage, const std::string& iContent)
      : Exception(iErrorMessage), fCode(iCode), fContent(iContent.empty() ? iErrorMessage : iContent) {}
  int GetCode() const { return fCode; }
  const std::string& GetContent() const { return fContent; }

 private:
  int fCode;
  std::string fContent;
};

class EDBBackendException404 : public EDBBackendException {
 public:
  explicit EDBBackendException404(const std::string& iContent) : EDBBackendException(404, "Not found", iContent) {}
};

// ---------------------------------------------------------------------------
// Enumerations

// clang-format off
enum TDBUserLevel : int {
  dbulReadOnly, dbulStudio, dbulDJ, dbulVTDJ, dbulFolderManager, dbulManager, dbulAdmin
};
enum TDBSQLServerType : int { stPG, stOldPG, stMSSQL, stMySQL, stOldMySQL, stSQLite };
enum TDBAuthenticationMethod : int { amCredentials, amToken };
enum TDBOption : int {
  dboManagementLogin, dboAutoImporterLogin, dboLoginDefaultCredentials, dboDatabaseButtonInPlayoutWindow,
  dboTemplatesMenu, dboStationsAlphaSort, dboUseExternalIDs, dboDisableInternalLogging, dboDisableLoggingOffAir,
  dboDisableSchedulingTab, dboDisableHistoryTab, dboImportVoiceTracks, dboImportVoiceTracksPlayout,
  dboUpdateAdvertisingRefuseOnError, dboUpdateAdvertisingDefault, dboPersistentSQLConnection, dboCompatibilityMode
};
enum TDBSchedulerOption : int { dbsoRecursiveOpenerCloser };
enum TDBTemplateOption : int { toAutoFloat, toAutoMix };
enum TDBTemplateItemDurationType : int { tidtOffset, tidtDuration, tidtUnderrun };
enum TDBTemplateItemStatusFlag : int { tisfFixedStart, tisfInfinite, tisfOverflow };
enum TDBTemplateItemCapability : int { ticTiming, ticOpenerCloser };
enum TDBTemplateItemOption : int {
  tioContainerIfMany, tioContainerAlways, tioPreventFloat, tioResetTiming, tioIgnoreErrors, tioExpandLogVariables
};
enum TDBMusicSource : int { msInternal, msExternal, msHybrid };
enum TDBMusicBlockMode : int { mbmRandom, mbmExact, mbmExactRepeat, mbmOrderRandom, mbmOrderRandomRepeat };
enum TDBMusicBlockConfigItemMode : int { imFolder, imSpecificItem };
enum TDBSelectionMode : int { smSmart, smRandom, smRotation, smAdvancedRotation };
enum TDBAdvancedRotationSortOrder : int {
  soID, soExternalID, soTitle, soFilename, soFilenameWithoutPath, soLastUse, soAttribute
};
enum TDBOverwritePolicy : int { opRename, opReplace, opReplaceMetadata, opSkip };
enum TDBGeneralPermission : int { gpDownloadFiles, gpDeleteFiles };
enum TDBLibraryPermission : int {
  lpAddItems, lpEditItems, lpDeleteItems, lpMoveItems, lpAddFolders, lpEditFolders, lpDeleteFolders, lpMoveFolders
};
enum TDBTemplateAssignmentConditionGroup : int {
  tacgDefault, tacgSeasons, tacgCalendarWeeks, tacgWeekdays, tacgWeekCycle2, tacgWeekCycle3, tacgWeekCycle4,
  tacgWeekCycle5, tacgWeekCycle6, tacgSpecial
};
enum TDBTemplateKind : int { tkHour, tkMusic, tkTransitions };
enum TDBTemplateAssignmentCondition : int {
  tacDefault,
  tacSeason1, tacSeason2, tacSeason3, tacSeason4, tacSeason5, tacSeason6, tacSeason7, tacSeason8,
  tacEvenWeekNumber, tacOddWeekNumber,
  tacWeekday1, tacWeekday2, tacWeekday3, tacWeekday4, tacWeekday5,
  tacWeek1of2, tacWeek2of2,
  tacWeek1of3, tacWeek2of3, tacWeek3of3,
  tacWeek1of4, tacWeek2of4, tacWeek3of4, tacWeek4of4,
  tacWeek1of5, tacWeek2of5, tacWeek3of5, tacWeek4of5, tacWeek5of5,
  tacWeek1of6, tacWeek2of6, tacWeek3of6, tacWeek4of6, tacWeek5of6, tacWeek6of6,
  tacSpecial
};
// clang-format on

// Value names and captions of an enumeration in ordinal order. The key of a
// value, as stored, is its name without the enumeration's prefix.
struct TDBEnumDescription {
  std::string Prefix;
  std::vector<std::string> Names;
  std::vector<std::string> Captions;  // empty when the values have none

  int Count() const { return static_cast<int>(Names.size()); }
  // An ordinal outside the values raises EArgumentOutOfRange.
  std::string Key(int iOrdinal) const;
  std::string Caption(int iOrdinal) const;
  // The ordinal of a key (letter case ignored), or -1.
  int FromKey(std::string_view iKey) const;
};

// Defined for each enumeration above.
template <class T>
const TDBEnumDescription& DBEnumDescription();
template <>
const TDBEnumDescription& DBEnumDescription<TDBUserLevel>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBSQLServerType>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBAuthenticationMethod>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBOption>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBSchedulerOption>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBTemplateOption>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBTemplateItemDurationType>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBTemplateItemStatusFlag>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBTemplateItemCapability>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBTemplateItemOption>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBMusicSource>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBMusicBlockMode>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBMusicBlockConfigItemMode>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBSelectionMode>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBAdvancedRotationSortOrder>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBOverwritePolicy>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBGeneralPermission>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBLibraryPermission>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBTemplateAssignmentConditionGroup>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBTemplateKind>();
template <>
const TDBEnumDescription& DBEnumDescription<TDBTemplateAssignmentCondition>();

template <class T>
std::string DBEnumKey(T iValue) {
  return DBEnumDescription<T>().Key(static_cast<int>(iValue));
}
template <class T>
std::string DBEnumCaption(T iValue) {
  return DBEnumDescription<T>().Caption(static_cast<int>(iValue));
}
template <class T>
bool DBEnumFromKey(std::string_view iKey, T& oValue) {
  int ordinal = DBEnumDescription<T>().FromKey(iKey);
  if (ordinal < 0) return false;
  oValue = static_cast<T>(ordinal);
  return true;
}

// A set of values of an enumeration with up to 64 values.
template <class T, int N>
class TDBSet {
  static_assert(N > 0 && N <= 64);

 public:
  constexpr TDBSet() = default;
  constexpr TDBSet(std::initializer_list<T> iValues) {
    for (T v : iValues) Include(v);
  }
  constexpr bool Contains(T iValue) const { return (fBits >> Bit(iValue)) & 1; }
  constexpr TDBSet& Include(T iValue) {
    fBits |= uint64_t{1} << Bit(iValue);
    return *this;
  }
  constexpr TDBSet& Exclude(T iValue) {
    fBits &= ~(uint64_t{1} << Bit(iValue));
    return *this;
  }
  constexpr bool IsEmpty() const { return fBits == 0; }
  constexpr uint64_t Bits() const { return fBits; }
  constexpr TDBSet operator|(TDBSet iOther) const { return FromBits(fBits | iOther.fBits); }
  constexpr TDBSet operator&(TDBSet iOther) const { return FromBits(fBits & iOther.fBits); }
  constexpr TDBSet operator-(TDBSet iOther) const { return FromBits(fBits & ~iOther.fBits); }
  constexpr bool operator==(const TDBSet&) const = default;

 private:
  static constexpr int Bit(T iValue) {
    int b = static_cast<int>(iValue);
    return b >= 0 && b < N ? b : throw "set member out of range";
  }
  static constexpr TDBSet FromBits(uint64_t iBits) {
    TDBSet s;
    s.fBits = iBits;
    return s;
  }
  uint64_t fBits = 0;
};

using TDBUserLevels = TDBSet<TDBUserLevel, dbulAdmin + 1>;
using TDBSQLServerTypes = TDBSet<TDBSQLServerType, stSQLite + 1>;
using TDBOptions = TDBSet<TDBOption, dboCompatibilityMode + 1>;
using TDBSchedulerOptions = TDBSet<TDBSchedulerOption, dbsoRecursiveOpenerCloser + 1>;
using TDBTemplateOptions = TDBSet<TDBTemplateOption, toAutoMix + 1>;
using TDBTemplateItemStatusFlags = TDBSet<TDBTemplateItemStatusFlag, tisfOverflow + 1>;
using TDBTemplateItemCapabilities = TDBSet<TDBTemplateItemCapability, ticOpenerCloser + 1>;
using TDBTemplateItemOptions = TDBSet<TDBTemplateItemOption, tioExpandLogVariables + 1>;
using TDBSelectionModes = TDBSet<TDBSelectionMode, smAdvancedRotation + 1>;
using TDBAdvancedRotationSortOrders = TDBSet<TDBAdvancedRotationSortOrder, soAttribute + 1>;
using TDBOverwritePolicies = TDBSet<TDBOverwritePolicy, opSkip + 1>;
using TDBGeneralPermissions = TDBSet<TDBGeneralPermission, gpDeleteFiles + 1>;
using TDBLibraryPermissions = TDBSet<TDBLibraryPermission, lpMoveFolders + 1>;
using TDBTemplateKinds = TDBSet<TDBTemplateKind, tkTransitions + 1>;
using TDBMusicTemplateKinds = TDBSet<TDBMusicSource, msHybrid + 1>;
using TDBMusicTemplateModes = TDBSet<TDBMusicBlockMode, mbmOrderRandomRepeat + 1>;

// The same enumerations as the object model sees them, so that objects
// declare fields and sets of them like any other (keys and captions as above).
#define SKARVEL_DB_DESCRIBE_ENUM(Type) const TEnumTypeInfo& DescribeEnum(Type);
SKARVEL_DB_DESCRIBE_ENUM(TDBUserLevel)
SKARVEL_DB_DESCRIBE_ENUM(TDBSQLServerType)
SKARVEL_DB_DESCRIBE_ENUM(TDBAuthenticationMethod)
SKARVEL_DB_DESCRIBE_ENUM(TDBOption)
SKARVEL_DB_DESCRIBE_ENUM(TDBSchedulerOption)
SKARVEL_DB_DESCRIBE_ENUM(TDBTemplateOption)
SKARVEL_DB_DESCRIBE_ENUM(TDBTemplateItemDurationType)
SKARVEL_DB_DESCRIBE_ENUM(TDBTemplateItemStatusFlag)
SKARVEL_DB_DESCRIBE_ENUM(TDBTemplateItemCapability)
SKARVEL_DB_DESCRIBE_ENUM(TDBTemplateItemOption)
SKARVEL_DB_DESCRIBE_ENUM(TDBMusicSource)
SKARVEL_DB_DESCRIBE_ENUM(TDBMusicBlockMode)
SKARVEL_DB_DESCRIBE_ENUM(TDBMusicBlockConfigItemMode)
SKARVEL_DB_DESCRIBE_ENUM(TDBSelectionMode)
SKARVEL_DB_DESCRIBE_ENUM(TDBAdvancedRotationSortOrder)
SKARVEL_DB_DESCRIBE_ENUM(TDBOverwritePolicy)
SKARVEL_DB_DESCRIBE_ENUM(TDBGeneralPermission)
SKARVEL_DB_DESCRIBE_ENUM(TDBLibraryPermission)
SKARVEL_DB_DESCRIBE_ENUM(TDBTemplateAssignmentConditionGroup)
SKARVEL_DB_DESCRIBE_ENUM(TDBTemplateKind)
SKARVEL_DB_DESCRIBE_ENUM(TDBTemplateAssignmentCondition)
#undef SKARVEL_DB_DESCRIBE_ENUM

// The database's sets as the object model's set fields see them.
template <class T, int N>
struct TSetTraits<TDBSet<T, N>> {
  using Element = T;
  static TOrdinalSet ToOrdinals(const TDBSet<T, N>& iSet) {
    TOrdinalSet result;
    for (int i = 0; i < N; ++i)
      if (iSet.Contains(static_cast<T>(i))) result.Include(i);
    return result;
  }
  static TDBSet<T, N> FromOrdinals(const TOrdinalSet& iOrdinals) {
    TDBSet<T, N> result;
    for (int i : iOrdinals)
      if (i < N) result.Include(static_cast<T>(i));
    return result;
  }
};

// ---------------------------------------------------------------------------
// Constant tables

// The dialect key of a server type; both PostgreSQL and both MySQL variants share one.
inline constexpr std::array<const char*, 6> DBSQLServerTypeKeys = {"pg", "pg", "mssql", "mysql", "mysql", "sqlite"};
inline constexpr std::array<const char*, 6> DefaultArtistSeparators = {" & ", " FEAT. ", " AND ", ", ", " X ", ";"};

// ---------------------------------------------------------------------------
// Records

struct TDBAuthData {
  TDBAuthenticationMethod Method = amCredentials;
  std::string User;
  std::string Password;
  std::string Token;
  // Set by servers for their clients: a login over the network, where the
  // built-in administrator's default password is refused.
  bool Remote = false;

  static TDBAuthData NewCredentials(const std::string& iUser, const std::string& iPassword) {
    return {amCredentials, iUser, iPassword, {}, false};
  }
  static TDBAuthData NewToken(const std::string& iToken) { return {amToken, {}, {}, iToken, false}; }
};

struct TDBSeasonPeriod {
  TDateTime FirstDay = 0;
  TDateTime LastDay = 0;
  bool Yearly = false;

  // "FirstDay" and "LastDay" as "YYYY-MM-DD" (a zero date as the empty text), "Yearly".
  IPersistentObjectPtr GetConfig() const;
  // An empty or missing date reads as the zero date (so that what GetConfig
  // wrote reads back); a text that is no ISO 8601 date raises EConvertError,
  // keeping the fields read before it.
  void SetConfig(const IPersistentObjectPtr& iConfig);
  // Yearly periods compare month and day only, and wrap over the new year
  // when the first day is on or after the last.
  bool ContainsDate(TDateTime iDate) const;
};

struct TDBSeasonConfig {
  std::string Name;
  std::vector<TDBSeasonPeriod> Periods;

  IPersistentObjectPtr GetConfig() const;
  // "Periods" missing or not an array: no periods; a member that is no
  // object raises EIntfCastError and leaves the old periods.
  void SetConfig(const IPersistentObjectPtr& iConfig);
  bool ContainsDate(TDateTime iDate) const;
};

struct TSoftAttributeFilterValue {
  std::string Value;
  std::string Modifier;
  int MaxCount = 0;
  int Weight = 0;
};

struct TSoftAttributeFilter {
  std::string Name;
  int Priority = 0;
  int Penalty = 0;
  std::vector<TSoftAttributeFilterValue> Values;
};

struct TDBSyncItem {
  std::string ID;
  std::string Filename;
  std::string ErrorMessage;
};
using TDBSyncItemArray = std::vector<TDBSyncItem>;

}  // namespace skarvel

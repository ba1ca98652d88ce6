#include "Classes/interfaces/DBTypes.h"

#include <cstdio>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

TDBEnumDescription Describe(std::string iPrefix, std::vector<std::pair<const char*, const char*>> iValues) {
  TDBEnumDescription d;
  d.Prefix = std::move(iPrefix);
  bool captions = false;
  for (auto& [name, caption] : iValues) {
    d.Names.emplace_back(name);
    d.Captions.emplace_back(caption ? caption : "");
    captions = captions || caption;
  }
  if (!captions) d.Captions.clear();
  return d;
}

TDBEnumDescription DescribeAssignmentConditions() {
  TDBEnumDescription d;
  d.Prefix = "tac";
  auto add = [&](std::string iName, std::string iCaption) {
    d.Names.push_back("tac" + std::move(iName));
    d.Captions.push_back(std::move(iCaption));
  };
  add("Default", "Default");
  for (int i = 1; i <= 8; ++i) add("Season" + std::to_string(i), "Season " + std::to_string(i));
  add("EvenWeekNumber", "Even week");
  add("OddWeekNumber", "Odd week");
  const char* ordinals[] = {"1st", "2nd", "3rd", "4th", "5th"};
  for (int i = 1; i <= 5; ++i) add("Weekday" + std::to_string(i), std::string(ordinals[i - 1]) + " in month");
  for (int cycle = 2; cycle <= 6; ++cycle)
    for (int week = 1; week <= cycle; ++week)
      add("Week" + std::to_string(week) + "of" + std::to_string(cycle),
          "Week " + std::to_string(week) + " of " + std::to_string(cycle));
  add("Special", "Special");
  return d;
}

// Month and day as one comparable number: a yearly period ignores the year.
int MonthDay(TDateTime iValue) {
  auto p = DecodeDateTime(iValue);
  return p.Month * 100 + p.Day;
}

TDateTime ParseDate(const std::string& iText) {
  if (iText.empty()) return 0;
  TDateTime value;
  if (TryISO8601ToDate(iText, value) || TryISO8601ToDateTime(iText, value)) return value;
  throw EConvertError("'" + iText + "' is not a valid date");
}

// An enumeration's description in the object model's form; the names and
// captions it points to are the database description's own, kept for the process.
class TDBEnumTypeInfo {
 public:
  TDBEnumTypeInfo(std::string_view iName, const TDBEnumDescription& iDescription)
      : fNames(iDescription.Names.begin(), iDescription.Names.end()),
        fCaptions(Captions(iDescription)),
        fInfo(iName, iDescription.Prefix, fNames, fCaptions) {}
  const TEnumTypeInfo& Info() const { return fInfo; }

 private:
  static std::vector<const char*> Captions(const TDBEnumDescription& iDescription) {
    std::vector<const char*> result;
    for (const auto& caption : iDescription.Captions) result.push_back(caption.empty() ? nullptr : caption.c_str());
    return result;
  }
  std::vector<std::string_view> fNames;
  std::vector<const char*> fCaptions;
  TEnumTypeInfo fInfo;
};

}  // namespace

std::string TDBEnumDescription::Key(int iOrdinal) const {
  if (iOrdinal < 0 || iOrdinal >= Count()) throw EArgumentOutOfRange("Argument out of range");
  const std::string& name = Names[static_cast<size_t>(iOrdinal)];
  return name.compare(0, Prefix.size(), Prefix) == 0 ? name.substr(Prefix.size()) : name;
}

std::string TDBEnumDescription::Caption(int iOrdinal) const {
  if (iOrdinal < 0 || iOrdinal >= Count()) throw EArgumentOutOfRange("Argument out of range");
  return Captions.empty() ? std::string() : Captions[static_cast<size_t>(iOrdinal)];
}

int TDBEnumDescription::FromKey(std::string_view iKey) const {
  for (int i = 0; i < Count(); ++i)
    if (SameTextASCII(Key(i), iKey)) return i;
  return -1;
}

#define SKARVEL_DB_ENUM(Type, ...)                                       \
  template <>                                                            \
  const TDBEnumDescription& DBEnumDescription<Type>() {                  \
    static const TDBEnumDescription description = Describe(__VA_ARGS__); \
    return description;                                                  \
  }                                                                      \
  const TEnumTypeInfo& DescribeEnum(Type) {                              \
    static const TDBEnumTypeInfo info(#Type, DBEnumDescription<Type>()); \
    return info.Info();                                                  \
  }

SKARVEL_DB_ENUM(TDBUserLevel, "dbul",
                {{"dbulReadOnly", "read-only"},
                 {"dbulStudio", "Studio"},
                 {"dbulDJ", "DJ"},
                 {"dbulVTDJ", "VT DJ"},
                 {"dbulFolderManager", "Folder Manager"},
                 {"dbulManager", "Manager"},
                 {"dbulAdmin", "Administrator"}})
SKARVEL_DB_ENUM(TDBSQLServerType, "st",
                {{"stPG", "PostgreSQL >= 9.4"},
                 {"stOldPG", "PostgreSQL <= 9.3"},
                 {"stMSSQL", "Microsoft SQL Server"},
                 {"stMySQL", "MySQL 5.7.22+/MariaDB 10.5+"},
                 {"stOldMySQL", "MySQL/MariaDB (older version)"},
                 {"stSQLite", "SQLite"}})
SKARVEL_DB_ENUM(TDBAuthenticationMethod, "", {{"amCredentials", nullptr}, {"amToken", nullptr}})
SKARVEL_DB_ENUM(TDBOption, "dbo",
                {{"dboManagementLogin", "Management software requires login"},
                 {"dboAutoImporterLogin", "Auto Importer requires login"},
                 {"dboLoginDefaultCredentials", "Allow login with default credentials"},
                 {"dboDatabaseButtonInPlayoutWindow", "Show Database button in playout window"},
                 {"dboTemplatesMenu", "Show templates in popup/dropdown menus"},
                 {"dboStationsAlphaSort", "Sort stations alphabetically"},
                 {"dboUseExternalIDs", "Use external IDs for import and export"},
                 {"dboDisableInternalLogging", "Disable internal logging"},
                 {"dboDisableLoggingOffAir", "Disable internal logging when OFF AIR"},
                 {"dboDisableSchedulingTab", "Disable Scheduling tab in Properties dialog"},
                 {"dboDisableHistoryTab", "Disable History tab in Properties dialog"},
                 {"dboImportVoiceTracks", "Import new voice tracks recorded in the playlist editor"},
                 {"dboImportVoiceTracksPlayout", "Import new voice tracks recorded in the playout window"},
                 {"dboUpdateAdvertisingRefuseOnError", "Refuse advertising update when new block has errors"},
                 {"dboUpdateAdvertisingDefault", "Use as default database for Update Advertising"},
                 {"dboPersistentSQLConnection", "Keep SQL connections open"},
                 {"dboCompatibilityMode", "Compatibility mode (allow connections to older databases)"}})
SKARVEL_DB_ENUM(TDBSchedulerOption, "dbso",
                {{"dbsoRecursiveOpenerCloser", "Use opener and closer from subfolder when selecting recursively"}})
SKARVEL_DB_ENUM(TDBTemplateOption, "to",
                {{"toAutoFloat", "Perform auto float after scheduling"},
                 {"toAutoMix", "Perform Auto Mix after scheduling"}})
SKARVEL_DB_ENUM(TDBTemplateItemDurationType, "",
                {{"tidtOffset", nullptr}, {"tidtDuration", nullptr}, {"tidtUnderrun", nullptr}})
SKARVEL_DB_ENUM(TDBTemplateItemStatusFlag, "",
                {{"tisfFixedStart", nullptr}, {"tisfInfinite", nullptr}, {"tisfOverflow", nullptr}})
SKARVEL_DB_ENUM(TDBTemplateItemCapability, "", {{"ticTiming", nullptr}, {"ticOpenerCloser", nullptr}})
SKARVEL_DB_ENUM(TDBTemplateItemOption, "tio",
                {{"tioContainerIfMany", "Create a container if more than one item"},
                 {"tioContainerAlways", "Always create a container"},
                 {"tioPreventFloat", "Prevent auto float around this item"},
                 {"tioResetTiming", "Reset timing to Normal after scheduling"},
                 {"tioIgnoreErrors", "Ignore errors (do not generate error dummy item)"},
                 {"tioExpandLogVariables", "Expand variables in URL/filename"}})
SKARVEL_DB_ENUM(TDBMusicSource, "ms",
                {{"msInternal", "Internal scheduler (use Folder Selection)"},
                 {"msExternal", "External scheduler (import from file or external source)"},
                 {"msHybrid", "Hybrid (try import first, fallback to internal scheduler)"}})
SKARVEL_DB_ENUM(TDBMusicBlockMode, "mbm",
                {{"mbmRandom", "Randomly pick from the list of folders/items"},
                 {"mbmExact", "Use exact order"},
                 {"mbmExactRepeat", "Use exact order, repeat if necessary"},
                 {"mbmOrderRandom", "Maintain order, allow random selection"},
                 {"mbmOrderRandomRepeat", "Maintain order, allow random selection, repeat if necessary"}})
SKARVEL_DB_ENUM(TDBMusicBlockConfigItemMode, "im",
                {{"imFolder", "Random item from folder"}, {"imSpecificItem", "Specific item"}})
SKARVEL_DB_ENUM(TDBSelectionMode, "sm",
                {{"smSmart", "Smart"},
                 {"smRandom", "Random"},
                 {"smRotation", "Rotation"},
                 {"smAdvancedRotation", "Advanced Rotation"}})
SKARVEL_DB_ENUM(TDBAdvancedRotationSortOrder, "so",
                {{"soID", "ID"},
                 {"soExternalID", "External ID"},
                 {"soTitle", "Title"},
                 {"soFilename", "Filename"},
                 {"soFilenameWithoutPath", "Filename without path"},
                 {"soLastUse", "Last Use"},
                 {"soAttribute", "Attribute"}})
SKARVEL_DB_ENUM(TDBOverwritePolicy, "op",
                {{"opRename", "Rename new file"},
                 {"opReplace", "Replace old file"},
                 {"opReplaceMetadata", "Replace old file and metadata"},
                 {"opSkip", "Skip"}})
SKARVEL_DB_ENUM(TDBGeneralPermission, "gp",
                {{"gpDownloadFiles", "Export/download audio files"}, {"gpDeleteFiles", "Delete audio files"}})
SKARVEL_DB_ENUM(TDBLibraryPermission, "lp",
                {{"lpAddItems", "Add items"},
                 {"lpEditItems", "Edit items"},
                 {"lpDeleteItems", "Delete items"},
                 {"lpMoveItems", "Move items"},
                 {"lpAddFolders", "Add folders"},
                 {"lpEditFolders", "Edit folders"},
                 {"lpDeleteFolders", "Delete folders"},
                 {"lpMoveFolders", "Move folders"}})
SKARVEL_DB_ENUM(TDBTemplateAssignmentConditionGroup, "tacg",
                {{"tacgDefault", "Default"},
                 {"tacgSeasons", "Seasons"},
                 {"tacgCalendarWeeks", "Calendar Weeks"},
                 {"tacgWeekdays", "Weekday in Month"},
                 {"tacgWeekCycle2", "2-Week Cycle"},
                 {"tacgWeekCycle3", "3-Week Cycle"},
                 {"tacgWeekCycle4", "4-Week Cycle"},
                 {"tacgWeekCycle5", "5-Week Cycle"},
                 {"tacgWeekCycle6", "6-Week Cycle"},
                 {"tacgSpecial", "Special"}})
SKARVEL_DB_ENUM(TDBTemplateKind, "tk",
                {{"tkHour", "Hour Templates"},
                 {"tkMusic", "Music Templates"},
                 {"tkTransitions", "Transition Templates"}})

#undef SKARVEL_DB_ENUM

template <>
const TDBEnumDescription& DBEnumDescription<TDBTemplateAssignmentCondition>() {
  static const TDBEnumDescription description = DescribeAssignmentConditions();
  return description;
}

const TEnumTypeInfo& DescribeEnum(TDBTemplateAssignmentCondition) {
  static const TDBEnumTypeInfo info("TDBTemplateAssignmentCondition", DBEnumDescription<TDBTemplateAssignmentCondition>());
  return info.Info();
}

// ---------------------------------------------------------------------------
// Season periods

IPersistentObjectPtr TDBSeasonPeriod::GetConfig() const {
  auto result = CreatePersistentObject();
  result->SetString("FirstDay", DateToISO8601(FirstDay, true));
  result->SetString("LastDay", DateToISO8601(LastDay, true));
  result->SetBoolean("Yearly", Yearly);
  return result;
}

void TDBSeasonPeriod::SetConfig(const IPersistentObjectPtr& iConfig) {
  FirstDay = ParseDate(iConfig->FindString("FirstDay", ""));
  LastDay = ParseDate(iConfig->FindString("LastDay", ""));
  Yearly = iConfig->FindBoolean("Yearly", false);
}

bool TDBSeasonPeriod::ContainsDate(TDateTime iDate) const {
  if (!Yearly) return FirstDay <= iDate && iDate <= LastDay;
  int first = MonthDay(FirstDay), last = MonthDay(LastDay), date = MonthDay(iDate);
  if (first >= last) return date >= first || date <= last;
  return date >= first && date <= last;
}

IPersistentObjectPtr TDBSeasonConfig::GetConfig() const {
  auto result = CreatePersistentObject();
  result->SetString("Name", Name);
  auto periods = result->CreateArray("Periods");
  for (const auto& p : Periods) periods->Add(p.GetConfig());
  return result;
}

void TDBSeasonConfig::SetConfig(const IPersistentObjectPtr& iConfig) {
  Name = iConfig->FindString("Name", "");
  std::vector<TDBSeasonPeriod> periods;
  IPersistentArrayPtr array;
  if (iConfig->FindArray("Periods", array)) {
    for (const auto& item : *array) {
      TDBSeasonPeriod period;
      period.SetConfig(item->AsObject());
      periods.push_back(period);
    }
  }
  Periods = std::move(periods);
}

bool TDBSeasonConfig::ContainsDate(TDateTime iDate) const {
  for (const auto& p : Periods)
    if (p.ContainsDate(iDate)) return true;
  return false;
}

}  // namespace skarvel

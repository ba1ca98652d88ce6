#pragma once
// Routines the generator, its action and the database windows share: the
// folder tree, station groups, scheduler options, seasons and the template
// assignment table with the rule that picks the template of an hour.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "DB/DBAccess.h"

namespace skarvel {

// ISO weekday of a date-time, Monday = 1 ... Sunday = 7.
int DBISOWeekday(TDateTime iTime);

class TDBFolderTreeNode {
 public:
  std::string ID, Name;
  TDBFolderTreeNode* Parent = nullptr;
  std::vector<std::unique_ptr<TDBFolderTreeNode>> Subfolders;

  void AddSubfolder(std::unique_ptr<TDBFolderTreeNode> iValue);
  // An empty ID means "unsorted".
  TDBFolderTreeNode* FindByID(const std::string& iID);
  std::string NameOfID(const std::string& iID);
  std::string FullNameOfID(const std::string& iID, const std::string& iDelimiter);
};

// Folder objects with "ID", "Name" and "Parent"; folders whose parents lead
// nowhere are left out, and so is a folder that is its own ancestor.
std::unique_ptr<TDBFolderTreeNode> BuildDBFolderTree(const IPersistentArrayPtr& iFolders, bool iWithUnsorted);

struct TDBStationGroup {
  std::string Name;
  TDBStationInfoArray Stations;
  int IndexOfStation(const std::string& iID) const;
};
// Entry 0 "All"; then one group per name before the last backslash of a station name.
std::vector<TDBStationGroup> BuildDBStationGroups(const TDBStationInfoArray& iStations);

TDBSchedulerOptions ReadDBSchedulerOptions(const std::map<std::string, std::string>& iValues,
                                           TDBSchedulerOptions iDefault);

using TDBSeasonConfigArray = std::array<TDBSeasonConfig, 8>;  // seasons 1 ... 8
// "SeasonConfig1" ... "SeasonConfig8"; a season that cannot be read stays as it was.
void LoadDBSeasonConfigs(const std::map<std::string, std::string>& iValues, TDBSeasonConfigArray& ioSeasons);
std::vector<int> GetDBSeasonsForDate(const TDBSeasonConfigArray& iSeasons, TDateTime iDate);

inline constexpr int DBAssignmentConditionCount = tacSpecial + 1;
// [condition][weekday 1 ... 7 at 0 ... 6][hour]: template ID, empty for none.
using TAssignmentArray = std::array<std::array<std::array<std::string, 24>, 7>, DBAssignmentConditionCount>;

void LoadDBTemplateAssignments(const IPersistentArrayPtr& iRows, TAssignmentArray& oAssignments);
IPersistentArrayPtr DBTemplateAssignmentsToArray(const TAssignmentArray& iAssignments);
// The conditions a date meets by itself (no seasons, not "Special").
std::vector<TDBTemplateAssignmentCondition> GetDBTemplateAssignmentConditions(TDateTime iDate,
                                                                              TDateTime iWeekReference);
// The template of the hour: the most special condition that holds and has an assignment there.
std::string FindAssignedDBTemplate(const TAssignmentArray& iAssignments, const TDBSeasonConfigArray& iSeasons,
                                   bool iSpecial, TDateTime iDateTime, TDateTime iWeekReference);
// The database value "WeekReference", 2017-01-02 when missing or unreadable.
TDateTime DBWeekReference(const std::string& iValue);

}  // namespace skarvel

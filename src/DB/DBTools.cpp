#include "DB/DBTools.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/text/Tools.h"

namespace skarvel {
int DBISOWeekday(TDateTime iTime) {
  int64_t day = static_cast<int64_t>(std::floor(iTime));
  return static_cast<int>(((day + 5) % 7 + 7) % 7) + 1;  // day 0 (1899-12-30) was a Saturday
}

// ------------------------------------------------------------ folders

void TDBFolderTreeNode::AddSubfolder(std::unique_ptr<TDBFolderTreeNode> iValue) {
  iValue->Parent = this;
  Subfolders.push_back(std::move(iValue));
}

TDBFolderTreeNode* TDBFolderTreeNode::FindByID(const std::string& iID) {
  const std::string& id = iID.empty() ? std::string("unsorted") : iID;
  if (ID == id) return this;
  for (const auto& child : Subfolders)
    if (auto* found = child->FindByID(id)) return found;
  return nullptr;
}

std::string TDBFolderTreeNode::NameOfID(const std::string& iID) {
  auto* node = FindByID(iID);
  return node ? node->Name : iID.empty() ? "" : "?";
}

std::string TDBFolderTreeNode::FullNameOfID(const std::string& iID, const std::string& iDelimiter) {
  auto* node = FindByID(iID);
  if (!node) return iID.empty() ? "" : "?";
  std::string result = node->Name;
  for (auto* p = node->Parent; p && p->ID != "root"; p = p->Parent) result = p->Name + iDelimiter + result;
  return result;
}

std::unique_ptr<TDBFolderTreeNode> BuildDBFolderTree(const IPersistentArrayPtr& iFolders, bool iWithUnsorted) {
  std::map<std::string, std::vector<IPersistentObjectPtr>> byParent;
  if (iFolders)
    for (const auto& element : *iFolders)
      if (element->GetType() == ptObject) {
        auto folder = element->AsObject();
        byParent[folder->FindString("Parent", "root")].push_back(folder);
      }
  auto root = std::make_unique<TDBFolderTreeNode>();
  root->ID = "root";
  std::set<std::string> onPath{"root"};
  std::function<void(TDBFolderTreeNode&)> grow = [&](TDBFolderTreeNode& iNode) {
    auto it = byParent.find(iNode.ID);
    if (it == byParent.end()) return;
    for (const auto& folder : it->second) {
      auto child = std::make_unique<TDBFolderTreeNode>();
      child->ID = folder->FindString("ID", "");
      child->Name = folder->FindString("Name", "");
      if (!onPath.insert(child->ID).second) continue;  // its own ancestor: damaged data
      TDBFolderTreeNode& added = *child;
      iNode.AddSubfolder(std::move(child));
      grow(added);
      onPath.erase(added.ID);
    }
  };
  grow(*root);
  if (iWithUnsorted) {
    auto unsorted = std::make_unique<TDBFolderTreeNode>();
    unsorted->ID = "unsorted";
    unsorted->Name = "Unsorted";
    root->Subfolders.push_back(std::move(unsorted));  // no parent
  }
  return root;
}

// ------------------------------------------------------------ stations

int TDBStationGroup::IndexOfStation(const std::string& iID) const {
  for (size_t i = 0; i < Stations.size(); ++i)
    if (Stations[i].ID == iID) return static_cast<int>(i);
  return -1;
}

std::vector<TDBStationGroup> BuildDBStationGroups(const TDBStationInfoArray& iStations) {
  std::set<std::string> names;
  for (const auto& station : iStations) {
    size_t slash = station.Name.rfind('\\');
    if (slash != std::string::npos) names.insert(station.Name.substr(0, slash));
  }
  std::vector<TDBStationGroup> groups{{"All", iStations}};
  for (const auto& name : names) {
    TDBStationGroup group{name, {}};
    for (const auto& station : iStations)
      if (station.Name.size() > name.size() && station.Name.starts_with(name + "\\"))
        group.Stations.push_back({station.ID, station.Name.substr(name.size() + 1)});
    groups.push_back(group);
  }
  return groups;
}

// ------------------------------------------------------------ settings

TDBSchedulerOptions ReadDBSchedulerOptions(const std::map<std::string, std::string>& iValues,
                                           TDBSchedulerOptions iDefault) {
  TDBSchedulerOptions result;
  const std::string key = DBEnumKey(dbsoRecursiveOpenerCloser);
  bool on = iDefault.Contains(dbsoRecursiveOpenerCloser);
  if (auto it = iValues.find(key); it != iValues.end()) on = OnOffToBool(it->second, on);
  if (on) result.Include(dbsoRecursiveOpenerCloser);
  return result;
}

void LoadDBSeasonConfigs(const std::map<std::string, std::string>& iValues, TDBSeasonConfigArray& ioSeasons) {
  for (int n = 1; n <= 8; ++n) {
    auto it = iValues.find("SeasonConfig" + std::to_string(n));
    if (it == iValues.end()) continue;
    try {
      auto value = JSONToPersistentStorage(it->second);
      if (value->GetType() != ptObject) continue;
      TDBSeasonConfig season = ioSeasons[n - 1];
      season.SetConfig(value->AsObject());
      ioSeasons[n - 1] = season;
    } catch (const std::exception&) {
      // That season keeps what it had.
    }
  }
}

std::vector<int> GetDBSeasonsForDate(const TDBSeasonConfigArray& iSeasons, TDateTime iDate) {
  std::vector<int> result;
  for (int n = 1; n <= 8; ++n)
    if (iSeasons[n - 1].ContainsDate(iDate)) result.push_back(n);
  return result;
}

// ------------------------------------------------------------ template assignments

void LoadDBTemplateAssignments(const IPersistentArrayPtr& iRows, TAssignmentArray& oAssignments) {
  for (auto& condition : oAssignments)
    for (auto& day : condition)
      for (auto& cell : day) cell.clear();
  if (!iRows) return;
  for (const auto& element : *iRows) {
    if (element->GetType() != ptObject) continue;
    auto row = element->AsObject();
    TDBTemplateAssignmentCondition condition = tacDefault;
    if (!DBEnumFromKey(row->FindString("Condition", ""), condition)) condition = tacDefault;
    int64_t day = row->FindInteger("Day", 0), hour = row->FindInteger("Hour", -1);
    if (day < 1 || day > 7 || hour < 0 || hour > 23) continue;
    oAssignments[condition][day - 1][hour] = row->FindString("Template", "");
  }
}

IPersistentArrayPtr DBTemplateAssignmentsToArray(const TAssignmentArray& iAssignments) {
  auto result = CreatePersistentArray();
  for (int c = 0; c < DBAssignmentConditionCount; ++c)
    for (int d = 1; d <= 7; ++d)
      for (int h = 0; h < 24; ++h)
        if (const auto& id = iAssignments[c][d - 1][h]; !id.empty())
          result->AddObject()
              ->SetString("Condition", DBEnumKey(static_cast<TDBTemplateAssignmentCondition>(c)))
              ->SetNumber("Day", d)
              ->SetNumber("Hour", h)
              ->SetString("Template", id);
  return result;
}

std::vector<TDBTemplateAssignmentCondition> GetDBTemplateAssignmentConditions(TDateTime iDate,
                                                                              TDateTime iWeekReference) {
  const TDateTime day = std::floor(iDate);
  std::vector<TDBTemplateAssignmentCondition> result{tacDefault};
  result.push_back(ISOWeek(day) % 2 == 0 ? tacEvenWeekNumber : tacOddWeekNumber);
  result.push_back(static_cast<TDBTemplateAssignmentCondition>(tacWeekday1 + (DecodeDateTime(day).Day - 1) / 7));
  const int64_t week = static_cast<int64_t>(std::floor((day - std::floor(iWeekReference)) / 7));
  const TDBTemplateAssignmentCondition firsts[] = {tacWeek1of2, tacWeek1of3, tacWeek1of4, tacWeek1of5, tacWeek1of6};
  for (int m = 2; m <= 6; ++m)
    result.push_back(static_cast<TDBTemplateAssignmentCondition>(firsts[m - 2] + ((week % m) + m) % m));
  return result;
}

std::string FindAssignedDBTemplate(const TAssignmentArray& iAssignments, const TDBSeasonConfigArray& iSeasons,
                                   bool iSpecial, TDateTime iDateTime, TDateTime iWeekReference) {
  const int weekday = DBISOWeekday(iDateTime), hour = DecodeDateTime(iDateTime).Hour;
  std::set<int> holding;
  for (auto c : GetDBTemplateAssignmentConditions(iDateTime, iWeekReference)) holding.insert(c);
  if (iSpecial) holding.insert(tacSpecial);
  for (int season : GetDBSeasonsForDate(iSeasons, std::floor(iDateTime))) holding.insert(tacSeason1 + season - 1);
  for (auto it = holding.rbegin(); it != holding.rend(); ++it)
    if (const auto& id = iAssignments[*it][weekday - 1][hour]; !id.empty()) return id;
  return {};
}

TDateTime DBWeekReference(const std::string& iValue) {
  TDateTime fallback = 0;
  TryEncodeDateTime({2017, 1, 2, 0, 0, 0, 0}, fallback);
  TDateTime value = 0;
  return TryISO8601ToDate(iValue, value) ? value : fallback;
}

}  // namespace skarvel

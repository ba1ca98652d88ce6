#include "DB/DBGeneratorTemplates.h"

#include "Classes/core/Enums.h"
#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"

namespace skarvel {
namespace {

template <class T>
T TemplatesDBEnum(const IPersistentObjectPtr& iObject, const char* iName, T iDefault) {
  T value = iDefault;
  return DBEnumFromKey<T>(iObject->FindString(iName, ""), value) ? value : iDefault;
}

template <class T>
T TemplatesEnum(const IPersistentObjectPtr& iObject, const char* iName, T iDefault) {
  return TEnum<T>::FromKey(iObject->FindString(iName, ""), iDefault);
}

int TemplatesInt(const IPersistentObjectPtr& iObject, const char* iName, int iDefault) {
  return static_cast<int>(iObject->FindInteger(iName, iDefault));
}

template <class TSet, class T>
TSet TemplatesDBSet(const IPersistentObjectPtr& iObject, const char* iName) {
  TSet result;
  IPersistentArrayPtr keys;
  if (!iObject->FindArray(iName, keys)) return result;
  for (const auto& key : *keys) {
    T value{};
    if (auto text = key->AsString(); text && DBEnumFromKey<T>(text->GetValue(), value)) result.Include(value);
  }
  return result;
}

// "Attributes": an object of name-value pairs, or an array of "name=value" texts
// (the order of the array is the order of the tests).
TDBAttributeFilter TemplatesAttributes(const IPersistentObjectPtr& iObject) {
  TDBAttributeFilter result;
  IPersistentStoragePtr value;
  if (!iObject->TryGetValue("Attributes", value) || !value) return result;
  if (value->GetType() == ptArray) {
    for (const auto& line : *value->AsArray()) {
      std::string text = line->AsString()->GetValue();
      size_t eq = text.find('=');
      if (eq == std::string::npos) continue;
      result.emplace_back(text.substr(0, eq), text.substr(eq + 1));
    }
  } else if (value->GetType() == ptObject) {
    auto object = value->AsObject();
    for (const auto& name : object->GetNamesArray()) result.emplace_back(name, object->FindString(name, ""));
  }
  return result;
}

std::vector<TSoftAttributeFilter> TemplatesSoftFilters(const IPersistentObjectPtr& iObject) {
  std::vector<TSoftAttributeFilter> result;
  IPersistentArrayPtr filters;
  if (!iObject->FindArray("SoftAttributeFilters", filters)) return result;
  for (const auto& element : *filters) {
    auto f = element->AsObject();
    TSoftAttributeFilter filter;
    filter.Name = f->FindString("Name", "");
    filter.Priority = TemplatesInt(f, "Priority", 0);
    filter.Penalty = TemplatesInt(f, "Penalty", 0);
    IPersistentArrayPtr values;
    if (f->FindArray("Values", values))
      for (const auto& v : *values) {
        auto o = v->AsObject();
        filter.Values.push_back({o->FindString("Value", ""), o->FindString("Modifier", ""),
                                 TemplatesInt(o, "MaxCount", 0), TemplatesInt(o, "Weight", 0)});
      }
    result.push_back(std::move(filter));
  }
  return result;
}

TDBTransitionRuleList TemplatesRules(const IPersistentObjectPtr& iObject, const char* iName) {
  TDBTransitionRuleList result;
  IPersistentArrayPtr rules;
  if (!iObject->FindArray(iName, rules)) return result;
  for (const auto& element : *rules) {
    auto r = element->AsObject();
    TDBTransitionRule rule;
    rule.MusicItemCount = TemplatesInt(r, "MusicItemCount", 1);
    rule.MinAheadCount = TemplatesInt(r, "MinAheadCount", 0);
    rule.Item1AttributeName = r->FindString("Item1AttributeName", "");
    rule.Item1AttributeValue = r->FindString("Item1AttributeValue", "");
    rule.Item2AttributeName = r->FindString("Item2AttributeName", "");
    rule.Item2AttributeValue = r->FindString("Item2AttributeValue", "");
    rule.Folder = r->FindString("Folder", "");
    rule.Recursive = r->FindBoolean("Recursive", false);
    rule.MatchArtist = r->FindBoolean("MatchArtist", false);
    result.push_back(std::move(rule));
  }
  return result;
}

TDBGeneratorTemplateItem TemplatesItem(const IPersistentObjectPtr& o) {
  TDBGeneratorTemplateItem item;
  item.ClassID = o->FindString("Class", "");
  if (item.ClassID.empty()) throw EMessage("Template item without class");
  item.Folder = o->FindString("Folder", "");
  item.Recursive = o->FindBoolean("Recursive", false);
  item.ItemType = TemplatesEnum<TPlaylistItemType>(o, "ItemType", pitUnknown);
  item.Attributes = TemplatesAttributes(o);
  item.Item = o->FindString("Item", "");
  item.Block = TemplatesInt(o, "Block", 0);
  item.TemplateID = o->FindString("TemplateID", "");
  item.ItemTitle = o->FindString("ItemTitle", "");
  item.ItemArtist = o->FindString("ItemArtist", "");
  item.SubPlaylist = TemplatesInt(o, "SubPlaylist", 0);
  item.Station = o->FindString("Station", "");
  item.HourOffset = TemplatesInt(o, "HourOffset", 0);
  item.RegionMapping = o->FindString("RegionMapping", "");
  item.Reset = o->FindBoolean("Reset", false);
  item.Title = o->FindString("Title", "");
  item.Artist = o->FindString("Artist", "");
  item.Duration = o->FindNumber("Duration", 0);
  item.Infinite = o->FindBoolean("Infinite", false);
  item.ExtraDuration = o->FindNumber("ExtraDuration", 0);
  item.Timing = TemplatesEnum<TTiming>(o, "Timing", timNormal);
  std::string fixTime = o->FindString("FixTime", "");
  item.FixTime = fixTime.empty() ? 0 : ISO8601ToTime(fixTime, 0);
  item.FixTimeFrame = TemplatesInt(o, "FixTimeFrame", 0);
  item.Opener = o->FindString("Opener", "");
  item.Closer = o->FindString("Closer", "");
  item.RegionContainerFillerItem = o->FindString("RegionContainerFillerItem", "");
  item.RegionContainerFillerFolder = o->FindString("RegionContainerFillerFolder", "");
  item.Options = TemplatesDBSet<TDBTemplateItemOptions, TDBTemplateItemOption>(o, "Options");
  item.HourRestrictions = o->FindString("HourRestrictions", "");
  item.ReplaceTitle = o->FindString("ReplaceTitle", "");
  return item;
}

class TDBRequestTemplateSource : public IDBGeneratorTemplateSource {
 public:
  explicit TDBRequestTemplateSource(std::shared_ptr<TDBAccess> iAccess) : fAccess(std::move(iAccess)) {}
  TDBGeneratorHourTemplate LoadHourTemplate(const std::string& iID) override {
    return DBHourTemplateFromObject(Load("hour", iID));
  }
  TDBGeneratorMusicTemplate LoadMusicTemplate(const std::string& iID) override {
    return DBMusicTemplateFromObject(Load("music", iID));
  }
  TDBGeneratorTransitionTemplate LoadTransitionTemplate(const std::string& iID) override {
    return DBTransitionTemplateFromObject(Load("transitions", iID));
  }

 private:
  IPersistentObjectPtr Load(const std::string& iKind, const std::string& iID) {
    auto object =
        fAccess->ProcessRequestForStation("GET", "/templates/" + iKind + "/items/" + iID, fAccess->GetDefaultStation())
            ->AsObject();
    if (object->FindString("ID", "").empty()) object->SetString("ID", iID);
    return object;
  }
  std::shared_ptr<TDBAccess> fAccess;
};

}  // namespace

void TDBSchedulerSettings::Load(const std::map<std::string, std::string>& iValues) {
  auto text = [&](const char* iName) -> const std::string* {
    auto it = iValues.find(iName);
    return it == iValues.end() ? nullptr : &it->second;
  };
  auto integer = [&](const char* iName, int& ioValue) {
    int32_t value = 0;
    if (const auto* t = text(iName); t && TryStrToInt32(*t, value)) ioValue = value;
  };
  if (const auto* t = text("SelectionMode")) DBEnumFromKey(*t, SelectionMode);
  integer("TrackSeparation", TrackSeparation);
  integer("TrackSeparationPenalty", TrackSeparationPenalty);
  integer("ArtistSeparation", ArtistSeparation);
  integer("ArtistSeparationPenalty", ArtistSeparationPenalty);
  integer("TitleSeparation", TitleSeparation);
  integer("TitleSeparationPenalty", TitleSeparationPenalty);
  integer("MaxPenalty", MaxPenalty);
  integer("Variance", Variance);
  if (const auto* t = text("AdvancedRotationSortOrder")) DBEnumFromKey(*t, AdvancedRotationSortOrder);
  if (const auto* t = text("AdvancedRotationSortOrderAttribute")) AdvancedRotationSortOrderAttribute = *t;
}

void TDBSchedulerSettings::Save(std::map<std::string, std::string>& ioValues) const {
  ioValues["SelectionMode"] = DBEnumKey(SelectionMode);
  ioValues["TrackSeparation"] = std::to_string(TrackSeparation);
  ioValues["TrackSeparationPenalty"] = std::to_string(TrackSeparationPenalty);
  ioValues["ArtistSeparation"] = std::to_string(ArtistSeparation);
  ioValues["ArtistSeparationPenalty"] = std::to_string(ArtistSeparationPenalty);
  ioValues["TitleSeparation"] = std::to_string(TitleSeparation);
  ioValues["TitleSeparationPenalty"] = std::to_string(TitleSeparationPenalty);
  ioValues["MaxPenalty"] = std::to_string(MaxPenalty);
  ioValues["Variance"] = std::to_string(Variance);
  ioValues["AdvancedRotationSortOrder"] = DBEnumKey(AdvancedRotationSortOrder);
  ioValues["AdvancedRotationSortOrderAttribute"] = AdvancedRotationSortOrderAttribute;
}

std::string TDBGeneratorTemplateItem::GetSummary() const {
  if (!Folder.empty()) return ClassID + " (folder " + Folder + ")";
  if (Block > 0) return ClassID + " (block " + std::to_string(Block) + ")";
  if (!Item.empty()) return ClassID + " (item " + Item + ")";
  if (!TemplateID.empty()) return ClassID + " (template " + TemplateID + ")";
  if (!ItemTitle.empty()) return ClassID + " (" + ItemTitle + ")";
  return ClassID;
}

TDBGeneratorHourTemplate DBHourTemplateFromObject(const IPersistentObjectPtr& iObject) {
  TDBGeneratorHourTemplate result;
  result.ID = iObject->FindString("ID", "");
  result.Name = iObject->FindString("Name", "");
  result.PostprocessingScript = iObject->FindString("PostprocessingScript", "");
  result.Options = TemplatesDBSet<TDBTemplateOptions, TDBTemplateOption>(iObject, "Options");
  IPersistentArrayPtr items;
  if (iObject->FindArray("Items", items))
    for (const auto& element : *items) result.Items.push_back(TemplatesItem(element->AsObject()));
  return result;
}

TDBGeneratorMusicTemplate DBMusicTemplateFromObject(const IPersistentObjectPtr& iObject) {
  TDBGeneratorMusicTemplate result;
  result.ID = iObject->FindString("ID", "");
  result.Name = iObject->FindString("Name", "");
  result.TransitionRules = TemplatesRules(iObject, "TransitionRules");
  IPersistentStoragePtr importSettings;
  if (iObject->TryGetValue("ImportSettings", importSettings)) result.ImportSettings = importSettings;
  IPersistentArrayPtr blocks;
  if (!iObject->FindArray("Blocks", blocks)) return result;
  for (int b = 0; b < blocks->GetCount() && b < DBMusicBlockCount; ++b) {
    auto o = blocks->GetItem(b)->AsObject();
    TDBMusicBlock& block = result.Blocks[b];
    block.Source = TemplatesDBEnum(o, "Source", msInternal);
    block.Mode = TemplatesDBEnum(o, "Mode", mbmExactRepeat);
    IPersistentArrayPtr entries;
    if (!o->FindArray("Entries", entries)) continue;
    for (const auto& element : *entries) {
      auto e = element->AsObject();
      TDBMusicBlockEntry entry;
      entry.Mode = TemplatesDBEnum(e, "Mode", imFolder);
      entry.Folder = e->FindString("Folder", "");
      entry.Recursive = e->FindBoolean("Recursive", false);
      entry.ItemType = TemplatesEnum<TPlaylistItemType>(e, "ItemType", pitUnknown);
      entry.Attributes = TemplatesAttributes(e);
      entry.SoftAttributeFilters = TemplatesSoftFilters(e);
      entry.Item = e->FindString("Item", "");
      entry.Opener = e->FindString("Opener", "");
      entry.Closer = e->FindString("Closer", "");
      entry.NoOverrun = e->FindBoolean("NoOverrun", false);
      block.Entries.push_back(std::move(entry));
    }
  }
  return result;
}

TDBGeneratorTransitionTemplate DBTransitionTemplateFromObject(const IPersistentObjectPtr& iObject) {
  TDBGeneratorTransitionTemplate result;
  result.ID = iObject->FindString("ID", "");
  result.Name = iObject->FindString("Name", "");
  result.Rules = TemplatesRules(iObject, "Rules");
  return result;
}

IDBGeneratorTemplateSourcePtr CreateDBRequestTemplateSource(const std::shared_ptr<TDBAccess>& iAccess) {
  return std::make_shared<TDBRequestTemplateSource>(iAccess);
}

}  // namespace skarvel

/*
 * Turns stored templates into the plain records the playlist generator works on, and converts the
 * scheduler settings to and from a map of named text values. A template travels from a GET request
 * through a persistent object into a newly created template object, and the record is then taken
 * from that object. The request source only fetches and fills in a missing ID; the conversion is
 * left to the functions that take a persistent object, so a caller that already holds such an
 * object can use them without a request.
 */
#include "DB/DBGeneratorTemplates.h"

#include "Classes/core/Enums.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/DBTemplate.h"
#include "DB/DBTemplateForms.h"
#include "DB/DBTemplateMusic.h"

namespace skarvel {
namespace {

class TDBRequestTemplateSource : public IDBGeneratorTemplateSource {
 public:
  TDBRequestTemplateSource(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess)
      : fInstance(iInstance), fAccess(std::move(iAccess)) {}
  TDBGeneratorHourTemplate LoadHourTemplate(const std::string& iID) override {
    return DBHourTemplateFromObject(fInstance, Load("hour", iID));
  }
  TDBGeneratorMusicTemplate LoadMusicTemplate(const std::string& iID) override {
    return DBMusicTemplateFromObject(fInstance, Load("music", iID));
  }
  TDBGeneratorTransitionTemplate LoadTransitionTemplate(const std::string& iID) override {
    return DBTransitionTemplateFromObject(fInstance, Load("transitions", iID));
  }

 private:
  // Fetches one stored template as a tree. The default station is asked for on each call, not kept
  // from construction.
  IPersistentObjectPtr Load(const std::string& iKind, const std::string& iID) {
    auto object =
        fAccess->ProcessRequestForStation("GET", "/templates/" + iKind + "/items/" + iID, fAccess->GetDefaultStation())
            ->AsObject();
    // The conversion functions read the template's ID from this property, so a reply without one
    // gets the ID that was requested; otherwise the record would end up with an empty ID.
    if (object->FindString("ID", "").empty()) object->SetString("ID", iID);
    return object;
  }
  // Held by reference, so the instance must outlive this source; the access below is shared and
  // kept alive by it.
  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
};

}  // namespace

void TDBSchedulerSettings::Load(const std::map<std::string, std::string>& iValues) {
  // Every field comes from the list or its default, never from what the record held before.
  *this = TDBSchedulerSettings();
  // Null means the key is missing, which is different from a key with an empty text.
  auto text = [&](const char* iName) -> const std::string* {
    auto it = iValues.find(iName);
    return it == iValues.end() ? nullptr : &it->second;
  };
  // Parses into a local and assigns only on success, so a bad text cannot disturb the default: for
  // TrackSeparation "5" gives 5, while "abc" leaves 3.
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

// Writes only its own keys and leaves other entries of the map alone, so the settings can share a
// map with other values.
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
  // An empty value is no value: the key goes, as in any name=value list.
  if (AdvancedRotationSortOrderAttribute.empty())
    ioValues.erase("AdvancedRotationSortOrderAttribute");
  else
    ioValues["AdvancedRotationSortOrderAttribute"] = AdvancedRotationSortOrderAttribute;
}

// The first reference that is set wins, in the order of the tests: a "Random" item with folder
// "12" and block 3 reads "Random (folder 12)". Block 0 counts as not set.
std::string TDBGeneratorTemplateItem::GetSummary() const {
  if (!Folder.empty()) return ClassID + " (folder " + Folder + ")";
  if (Block > 0) return ClassID + " (block " + std::to_string(Block) + ")";
  if (!Item.empty()) return ClassID + " (item " + Item + ")";
  if (!TemplateID.empty()) return ClassID + " (template " + TemplateID + ")";
  if (!ItemTitle.empty()) return ClassID + " (" + ItemTitle + ")";
  return ClassID;
}

TDBGeneratorHourTemplate DBHourTemplateRecord(IDBTemplate& iTemplate) {
  // Opened before the first getter and held until the return, so that it spans the whole item loop
  // too.
  TReadScope read(iTemplate);
  TDBGeneratorHourTemplate result;
  result.ID = iTemplate.GetID();
  result.Name = iTemplate.GetName();
  result.PostprocessingScript = iTemplate.GetPostprocessingScript();
  result.Options = iTemplate.GetOptions();
  for (int i = 0; i < iTemplate.GetCount(); ++i) result.Items.push_back(DBTemplateItemRecord(iTemplate.GetItem(i)));
  return result;
}

TDBGeneratorHourTemplate DBHourTemplateFromObject(IInstanceData& iInstance, const IPersistentObjectPtr& iObject) {
  auto hour = CreateInstanceObject<TDBTemplate>(iInstance);
  hour->Load(iObject);
  // Set after Load, so the record's ID is the one in the object's "ID" property whatever Load did
  // with it.
  hour->SetID(iObject->FindString("ID", ""));
  return DBHourTemplateRecord(*hour);
}

TDBGeneratorMusicTemplate DBMusicTemplateFromObject(IInstanceData& iInstance, const IPersistentObjectPtr& iObject) {
  auto music = CreateInstanceObject<TDBMusicTemplate>(iInstance);
  music->Load(iObject);
  music->SetID(iObject->FindString("ID", ""));
  // Unlike the hour template, the music and transition objects build their records themselves.
  return music->Record();
}

TDBGeneratorTransitionTemplate DBTransitionTemplateFromObject(IInstanceData& iInstance,
                                                              const IPersistentObjectPtr& iObject) {
  auto transitions = CreateInstanceObject<TDBTransitionTemplate>(iInstance);
  transitions->Load(iObject);
  transitions->SetID(iObject->FindString("ID", ""));
  return transitions->Record();
}

IDBGeneratorTemplateSourcePtr CreateDBRequestTemplateSource(IInstanceData& iInstance,
                                                            const std::shared_ptr<TDBAccess>& iAccess) {
  return std::make_shared<TDBRequestTemplateSource>(iInstance, iAccess);
}

}  // namespace skarvel

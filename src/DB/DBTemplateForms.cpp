#include "DB/DBTemplateForms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/DBTypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "Classes/objects/InstanceObject.h"
#include "DB/DBTemplate.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/Playlist.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {
namespace {

// How a setting is stored: its value-tree type and its XML text.
enum TTemplateFormType {
  tftString,   // text; written when it differs from the default text
  tftBoolean,  // "true"/"false" in XML, a boolean in the tree
  tftOnOff,    // "on"/"off" in XML, a boolean in the tree
  tftInteger,  // decimal; non-numeric text loads the default
  tftSeconds,  // a time value in XML, a number of seconds in the tree
  tftDayTime,  // a signed time of day, as text in both forms
  tftItemOptions,  // "Option" children with "Name" and "Value"; an array of keys in the tree
  tftAttributes,   // "Item" children with "Name" and "Value" elements; an object in the tree
};

struct TTemplateFormField {
  const char* Key;
  TTemplateFormType Type;
  bool Attribute;  // XML attribute, else child element
  const char* Default = "";
};

// The settings of every hour item kind, in the order they are written; each
// key means the same wherever a kind has it.
const TTemplateFormField cTemplateItemFields[] = {
    {"Timing", tftString, true, "Normal"},
    {"Duration", tftSeconds, true},
    {"Infinite", tftBoolean, true},
    {"ExtraDuration", tftSeconds, true},
    {"Opener", tftString, true},
    {"Closer", tftString, true},
    {"RegionContainerFillerItem", tftString, false},
    {"RegionContainerFillerFolder", tftString, false},
    {"Options", tftItemOptions, false},
    {"FixTime", tftDayTime, true},
    {"FixTimeFrame", tftInteger, true, "0"},
    {"HourRestrictions", tftString, false},
    {"ReplaceTitle", tftString, false},
    // Kinds
    {"Folder", tftString, true},
    {"Recursive", tftBoolean, true},
    {"ItemType", tftString, true, "Unknown"},
    {"Attributes", tftAttributes, false},
    {"Item", tftString, true},
    {"Block", tftInteger, true, "1"},
    {"ItemTitle", tftString, true},
    {"ItemArtist", tftString, true},
    {"ItemColor", tftString, true},
    {"SubPlaylist", tftInteger, true, "0"},
    {"Station", tftString, true},
    {"HourOffset", tftInteger, true, "0"},
    {"RegionMapping", tftString, true},
    {"Reset", tftBoolean, true},
    {"Title", tftString, true},
    {"Artist", tftString, true},
    {"TemplateID", tftString, true},
    {"AutoFill", tftString, false, "Silence"},
    {"Filler", tftString, false},
};

const TTemplateFormField cTransitionRuleFields[] = {
    {"MusicItemCount", tftInteger, true, "1"},
    {"MinAheadCount", tftInteger, true, "0"},
    {"Item1AttributeName", tftString, true},
    {"Item1AttributeValue", tftString, true},
    {"Item2AttributeName", tftString, true},
    {"Item2AttributeValue", tftString, true},
    {"Folder", tftString, true},
    {"Recursive", tftBoolean, true},
    {"MatchArtist", tftBoolean, true},
};

const TTemplateFormField cMusicBlockItemFields[] = {
    {"Mode", tftString, false, "Folder"},
    {"Folder", tftString, true},
    {"Recursive", tftBoolean, true},
    {"ItemType", tftString, true, "Unknown"},
    {"Attributes", tftAttributes, false},
    {"Item", tftString, false},
    {"Opener", tftString, false},
    {"Closer", tftString, false},
    {"NoOverrun", tftOnOff, false},
};

const TTemplateFormField cMusicBlockFields[] = {
    {"Source", tftString, true, "Internal"},
    {"Mode", tftString, true, "ExactRepeat"},
};

const TTemplateFormField cNamedTemplateFields[] = {
    {"Name", tftString, true},
    {"Description", tftString, true},
};

const char* const cTemplateItemClasses[] = {
    "Random",      "RandomFill",      "MostRecent",      "Specific",
    "External",    "MusicOneSong",    "MusicBlock",      "MusicFill",
    "Dummy",       "StartOfHour",     "EndOfHour",       "RegionContainer",
    "SubPlaylistContainer", "NextFromSubPlaylist", "AllFromSubPlaylist", "Include",
    "Advertising",
};

constexpr int cTemplateRegionCount = 255;
constexpr int cTemplateMusicBlockCount = 16;

// The form kind's own spelling of the ID, or empty for a kind the forms do not know.
std::string TemplateFormClass(const std::string& iClassID) {
  for (const char* known : cTemplateItemClasses)
    if (SameTextASCII(known, iClassID)) return known;
  return "";
}

// A kind another module registered: its object, made by the factory, stores
// itself by its own declared fields. "Unknown class: %s" when the factory
// has no such kind, or there is no instance to ask.
ISerializablePtr TemplateRegisteredItem(const std::string& iClassID, IInstanceData* iInstance) {
  if (!iInstance) throw Exception("Unknown class: " + iClassID);
  auto item = std::dynamic_pointer_cast<ISerializable>(CreateObjectFromClassList(
      *iInstance, iInstance->GetFactory().GetClasses(IDBTemplateItem::IID), iClassID));
  if (!item) throw Exception("Unknown class: " + iClassID);
  return item;
}

std::vector<ISXMLNodePtr> TemplateChildElements(const ISXMLNodePtr& iNode, const std::string& iName = "") {
  std::vector<ISXMLNodePtr> result;
  for (auto child : iNode->GetChildNodes()) {
    std::string name = child->GetNodeName();
    if (name.empty() || name[0] == '#') continue;
    if (iName.empty() || name == iName) result.push_back(child);
  }
  return result;
}

bool TemplateTextToBoolean(const std::string& iText, bool& oValue) {
  std::string text = LowerCaseASCII(Trim(iText));
  if (text == "true" || text == "on" || text == "1") return oValue = true, true;
  if (text == "false" || text == "off" || text == "0") return oValue = false, true;
  return false;
}

// One setting from XML text into the tree; text that does not read keeps the key out.
void TemplateFieldFromText(const TTemplateFormField& iField, const std::string& iText, IPersistentObject& ioTarget) {
  switch (iField.Type) {
    case tftString:
      ioTarget.SetString(iField.Key, iText);
      break;
    case tftBoolean:
    case tftOnOff: {
      bool value = false;
      if (TemplateTextToBoolean(iText, value)) ioTarget.SetBoolean(iField.Key, value);
      break;
    }
    case tftInteger: {
      int32_t value = 0;
      if (TryStrToInt32(Trim(iText), value)) ioTarget.SetNumber(iField.Key, value);
      break;
    }
    case tftSeconds:
      ioTarget.SetNumber(iField.Key, StrToTimeValueDef(iText, 0));
      break;
    case tftDayTime:
      ioTarget.SetString(iField.Key, FormatSignedTime(StrToSignedTimeDef(iText, 0)));
      break;
    default:
      break;
  }
}

void TemplateFieldsFromXML(const TTemplateFormField* iFields, size_t iCount, const ISXMLNodePtr& iNode,
                           IPersistentObject& ioTarget) {
  for (size_t i = 0; i < iCount; ++i) {
    const TTemplateFormField& field = iFields[i];
    if (field.Type == tftItemOptions) {
      ISXMLNodePtr options;
      if (!iNode->TrySelectNode(field.Key, options)) continue;
      auto keys = CreatePersistentArray();
      for (const auto& option : TemplateChildElements(options, "Option")) {
        TDBTemplateItemOption value{};
        if (DBEnumFromKey(option->GetAttribute("Name"), value)) keys->AddString(DBEnumKey(value));
      }
      if (keys->GetCount() > 0) ioTarget.SetArray(field.Key, keys);
    } else if (field.Type == tftAttributes) {
      ISXMLNodePtr pairs;
      if (!iNode->TrySelectNode(field.Key, pairs)) continue;
      auto map = CreatePersistentObject();
      for (const auto& pair : TemplateChildElements(pairs, "Item"))
        map->SetString(pair->GetChildNodeText("Name", ""), pair->GetChildNodeText("Value", ""));
      if (map->GetCount() > 0) ioTarget.SetObject(field.Key, map);
    } else if (field.Attribute) {
      if (iNode->HasAttribute(field.Key)) TemplateFieldFromText(field, iNode->GetAttribute(field.Key), ioTarget);
    } else {
      auto children = TemplateChildElements(iNode, field.Key);
      if (!children.empty()) TemplateFieldFromText(field, children.front()->GetNodeText(), ioTarget);
    }
  }
}

// The XML text of a tree member, or false when it equals the default or does not read.
bool TemplateFieldToText(const TTemplateFormField& iField, const IPersistentStoragePtr& iValue, std::string& oText) {
  const TPersistentType type = iValue->GetType();
  switch (iField.Type) {
    case tftString:
      if (type == ptString) oText = iValue->AsString()->GetValue();
      else if (type == ptNumber) oText = std::to_string(iValue->AsNumber()->GetIntValue());
      else return false;
      return oText != iField.Default;
    case tftBoolean:
    case tftOnOff: {
      bool value = false;
      if (type == ptBoolean) value = iValue->AsBoolean()->GetValue();
      else if (type != ptString || !TemplateTextToBoolean(iValue->AsString()->GetValue(), value)) return false;
      if (!value) return false;
      oText = iField.Type == tftOnOff ? "on" : "true";
      return true;
    }
    case tftInteger: {
      int32_t value = 0;
      if (type == ptNumber) value = static_cast<int32_t>(iValue->AsNumber()->GetIntValue());
      else if (type != ptString || !TryStrToInt32(iValue->AsString()->GetValue(), value)) return false;
      oText = std::to_string(value);
      return oText != iField.Default;
    }
    case tftSeconds: {
      double value = 0;
      if (type == ptNumber) value = iValue->AsNumber()->GetValue();
      else if (type == ptString) value = StrToTimeValueDef(iValue->AsString()->GetValue(), 0);
      if (value == 0) return false;
      oText = TimeValueToStr(value);
      return true;
    }
    case tftDayTime: {
      if (type != ptString) return false;
      double value = StrToSignedTimeDef(iValue->AsString()->GetValue(), 0);
      if (value == 0) return false;
      oText = FormatSignedTime(value);
      return true;
    }
    default:
      return false;
  }
}

void TemplateFieldsToXML(const TTemplateFormField* iFields, size_t iCount, const IPersistentObjectPtr& iSource,
                         const ISXMLNodePtr& ioNode) {
  for (size_t i = 0; i < iCount; ++i) {
    const TTemplateFormField& field = iFields[i];
    IPersistentStoragePtr value;
    if (!iSource->TryGetValue(field.Key, value) || !value) continue;
    if (field.Type == tftItemOptions) {
      if (value->GetType() != ptArray) continue;
      std::vector<std::string> keys;
      for (const auto& element : *value->AsArray()) {
        TDBTemplateItemOption option{};
        if (element->GetType() == ptString && DBEnumFromKey(element->AsString()->GetValue(), option))
          keys.push_back(DBEnumKey(option));
      }
      if (keys.empty()) continue;
      auto options = ioNode->GetOwnerDocument()->CreateElement(field.Key);
      for (const auto& key : keys) {
        auto option = ioNode->GetOwnerDocument()->CreateElement("Option");
        option->SetAttribute("Name", key);
        option->SetAttribute("Value", "on");
        options->AppendChild(option);
      }
      ioNode->AppendChild(options);
    } else if (field.Type == tftAttributes) {
      if (value->GetType() != ptObject || value->AsObject()->GetCount() == 0) continue;
      auto map = value->AsObject();
      auto pairs = ioNode->GetOwnerDocument()->CreateElement(field.Key);
      for (const auto& name : map->GetNamesArray()) {
        auto pair = ioNode->GetOwnerDocument()->CreateElement("Item");
        pair->AddChild("Name", name);
        pair->AddChild("Value", map->FindString(name, ""));
        pairs->AppendChild(pair);
      }
      ioNode->AppendChild(pairs);
    } else {
      std::string text;
      if (!TemplateFieldToText(field, value, text)) continue;
      if (field.Attribute) ioNode->SetAttribute(field.Key, text);
      else ioNode->AddChild(field.Key, text);
    }
  }
}

template <size_t N>
void TemplateLoad(const TTemplateFormField (&iFields)[N], const ISXMLNodePtr& iNode, IPersistentObject& ioTarget) {
  TemplateFieldsFromXML(iFields, N, iNode, ioTarget);
}
template <size_t N>
void TemplateSave(const TTemplateFormField (&iFields)[N], const IPersistentObjectPtr& iSource,
                  const ISXMLNodePtr& ioNode) {
  TemplateFieldsToXML(iFields, N, iSource, ioNode);
}

// ------------------------------------------------------------ hour templates

bool TemplateIsRandomKind(const std::string& iClassID) { return iClassID == "Random" || iClassID == "RandomFill"; }

std::array<int, cTemplateRegionCount + 1> TemplateRegionTable(const ISXMLNodePtr& iNode) {
  std::array<int, cTemplateRegionCount + 1> table{};
  auto read = [&](const std::vector<ISXMLNodePtr>& iElements, const char* iValueName) {
    for (const auto& element : iElements) {
      int32_t value = 0, region = 1;
      if (!TryStrToInt32(element->GetAttribute(iValueName), value)) value = 0;
      if (!TryStrToInt32(element->GetAttribute("Region"), region)) region = 1;
      table[std::clamp(region, 1, cTemplateRegionCount)] = value;
    }
  };
  auto mappings = TemplateChildElements(iNode, "Mapping");
  if (!mappings.empty()) read(mappings, "SubPlaylist");
  else read(TemplateChildElements(iNode, "CategoryMapping"), "Category");
  return table;
}

IPersistentObjectPtr TemplateItemFromXML(const ISXMLNodePtr& iNode, IInstanceData* iInstance) {
  const std::string stored = DBTranslateTemplateItemClass(iNode->GetAttribute("Class"));
  std::string classID = TemplateFormClass(stored);
  if (classID.empty()) {
    ISerializablePtr registered = TemplateRegisteredItem(stored, iInstance);
    registered->LoadFromXML(iNode);
    IPersistentObjectPtr tree = registered->Save();
    tree->SetString("Class", registered->GetImplementor()->GetObjectClassID());
    return tree;
  }
  auto item = CreatePersistentObject();
  item->SetString("Class", classID);
  TemplateLoad(cTemplateItemFields, iNode, *item);
  if (TemplateIsRandomKind(classID))
    // Older versions kept the folder and the type filter in child elements.
    for (const auto& child : TemplateChildElements(iNode)) {
      if (child->GetNodeName() == "Folder") {
        item->SetString("Folder", child->GetNodeText());
      } else if (child->GetNodeName() == "Type") {
        TPlaylistItemType type = TEnum<TPlaylistItemType>::FromKey(child->GetNodeText(), pitUnknown);
        item->SetString("ItemType", TEnum<TPlaylistItemType>::ToKey(type));
      }
    }
  if (classID == "RegionContainer") {
    auto table = TemplateRegionTable(iNode);
    auto mapping = item->CreateObject("Mapping");
    for (int region = 1; region <= cTemplateRegionCount; ++region)
      if (table[region] != 0) mapping->SetNumber(std::to_string(region), table[region]);
  }
  ISXMLNodePtr playlistNode;
  if (classID == "External" && iInstance && iNode->TrySelectNode("Items", playlistNode)) {
    auto playlist = CreateInstanceObject<TPlaylist>(*iInstance, true);
    playlist->LoadFromXML(playlistNode);
    if (playlist->GetCount() > 0) item->SetObject("Items", playlist->Save());
  }
  return item;
}

void TemplateItemFieldsToXML(const IPersistentObjectPtr& iItem, const ISXMLNodePtr& ioNode, IInstanceData* iInstance) {
  const std::string given = iItem->FindString("Class", "");
  std::string classID = TemplateFormClass(given);
  if (classID.empty()) {
    ISerializablePtr registered = TemplateRegisteredItem(given, iInstance);
    registered->Load(iItem);
    ioNode->SetAttribute("Class", registered->GetImplementor()->GetObjectClassID());
    registered->SaveXMLData(ioNode);
    return;
  }
  auto document = ioNode->GetOwnerDocument();
  ioNode->SetAttribute("Class", classID);
  TemplateSave(cTemplateItemFields, iItem, ioNode);
  IPersistentObjectPtr mapping;
  if (classID == "RegionContainer" && iItem->FindObject("Mapping", mapping))
    for (int region = 1; region <= cTemplateRegionCount; ++region) {
      int64_t value = mapping->FindInteger(std::to_string(region), 0);
      if (value == 0) continue;
      auto element = document->CreateElement("Mapping");
      element->SetAttribute("Region", std::to_string(region));
      element->SetAttribute("SubPlaylist", std::to_string(value));
      ioNode->AppendChild(element);
    }
  IPersistentObjectPtr playlistObject;
  if (classID == "External" && iInstance && iItem->FindObject("Items", playlistObject)) {
    auto playlist = CreateInstanceObject<TPlaylist>(*iInstance, true);
    playlist->Load(playlistObject);
    if (playlist->GetCount() > 0) ioNode->AppendChild(playlist->SaveAsXMLRenamed(document, "Items"));
  }
}

ISXMLNodePtr TemplateItemToXML(const ISXMLDocumentPtr& iDocument, const IPersistentObjectPtr& iItem,
                               IInstanceData* iInstance) {
  auto node = iDocument->CreateElement("DBTemplateItem");
  TemplateItemFieldsToXML(iItem, node, iInstance);
  return node;
}

IPersistentObjectPtr HourTemplateFromXML(const ISXMLNodePtr& iRoot, IInstanceData* iInstance) {
  auto result = CreatePersistentObject();
  TemplateLoad(cNamedTemplateFields, iRoot, *result);
  if (iRoot->HasAttribute("PostprocessingScript"))
    result->SetString("PostprocessingScript", iRoot->GetAttribute("PostprocessingScript"));
  result->SetString("Options", iRoot->HasAttribute("Options") ? iRoot->GetAttribute("Options") : "-");
  auto items = result->CreateArray("Items");
  for (const auto& child : TemplateChildElements(iRoot)) items->Add(TemplateItemFromXML(child, iInstance));
  return result;
}

void HourTemplateToXML(const IPersistentObjectPtr& iSource, const ISXMLNodePtr& ioRoot, IInstanceData* iInstance) {
  ioRoot->SetAttribute("Class", "TDBTemplate");
  TemplateSave(cNamedTemplateFields, iSource, ioRoot);
  std::string script = iSource->FindString("PostprocessingScript", "");
  if (!script.empty()) ioRoot->SetAttribute("PostprocessingScript", script);
  // Written always: "-" for no option differs from the empty default text.
  std::string options = iSource->FindString("Options", "");
  ioRoot->SetAttribute("Options", options.empty() ? "-" : options);
  IPersistentArrayPtr items;
  if (iSource->FindArray("Items", items))
    for (const auto& element : *items)
      ioRoot->AppendChild(TemplateItemToXML(ioRoot->GetOwnerDocument(), element->AsObject(), iInstance));
}

// ------------------------------------------------------------ transition rules and music templates

IPersistentObjectPtr TemplateRulesFromXML(const ISXMLNodePtr& iList) {
  auto list = CreatePersistentObject();
  auto items = list->CreateArray("Items");
  for (const auto& rule : TemplateChildElements(iList)) TemplateLoad(cTransitionRuleFields, rule, *items->AddObject());
  return list;
}

// The rules of a list member: an object with "Items", or the array itself.
IPersistentArrayPtr TemplateRuleArray(const IPersistentObjectPtr& iSource, const char* iKey) {
  IPersistentStoragePtr value;
  if (!iSource->TryGetValue(iKey, value) || !value) return nullptr;
  if (value->GetType() == ptArray) return value->AsArray();
  IPersistentArrayPtr items;
  if (value->GetType() == ptObject && value->AsObject()->FindArray("Items", items)) return items;
  return nullptr;
}

void TemplateRulesToXML(const IPersistentObjectPtr& iSource, const char* iKey, const ISXMLNodePtr& ioParent) {
  auto rules = TemplateRuleArray(iSource, iKey);
  if (!rules || rules->GetCount() == 0) return;  // an empty list is not written
  auto list = ioParent->GetOwnerDocument()->CreateElement(iKey);
  for (const auto& element : *rules) {
    auto rule = ioParent->GetOwnerDocument()->CreateElement("TransitionRule");
    TemplateSave(cTransitionRuleFields, element->AsObject(), rule);
    list->AppendChild(rule);
  }
  ioParent->AppendChild(list);
}

void TemplateSoftFiltersFromXML(const ISXMLNodePtr& iNode, IPersistentObject& ioTarget) {
  auto filters = iNode->SelectNodes("SoftAttributeFilters/Filter");
  if (filters->GetCount() == 0) return;
  auto array = ioTarget.CreateArray("SoftAttributeFilters");
  auto number = [](const ISXMLNodePtr& iElement, const char* iName, int32_t iDefault) {
    int32_t value = iDefault;
    return TryStrToInt32(iElement->GetAttribute(iName), value) ? value : iDefault;
  };
  for (auto filter : filters) {
    auto object = array->AddObject();
    object->SetString("Name", filter->GetAttribute("Name"))
        ->SetNumber("Priority", number(filter, "Priority", 0))
        ->SetNumber("Penalty", number(filter, "Penalty", 0));
    auto values = object->CreateArray("Values");
    for (const auto& value : TemplateChildElements(filter, "FilterValue"))
      values->AddObject()
          ->SetString("Value", value->GetAttribute("Value"))
          ->SetString("Modifier", value->GetAttribute("Modifier"))
          ->SetNumber("MaxCount", number(value, "MaxCount", 0))
          ->SetNumber("Weight", number(value, "Weight", MAX_SOFT_ATTRIBUTE_WEIGHT));
  }
}

void TemplateSoftFiltersToXML(const IPersistentObjectPtr& iSource, const ISXMLNodePtr& ioNode) {
  IPersistentArrayPtr filters;
  if (!iSource->FindArray("SoftAttributeFilters", filters) || filters->GetCount() == 0) return;
  auto document = ioNode->GetOwnerDocument();
  auto list = document->CreateElement("SoftAttributeFilters");
  for (const auto& element : *filters) {
    auto f = element->AsObject();
    auto filter = document->CreateElement("Filter");
    filter->SetAttribute("Name", f->FindString("Name", ""));
    filter->SetAttribute("Priority", std::to_string(f->FindInteger("Priority", 0)));
    filter->SetAttribute("Penalty", std::to_string(f->FindInteger("Penalty", 0)));
    IPersistentArrayPtr values;
    if (f->FindArray("Values", values))
      for (const auto& v : *values) {
        auto o = v->AsObject();
        auto value = document->CreateElement("FilterValue");
        value->SetAttribute("Value", o->FindString("Value", ""));
        value->SetAttribute("Modifier", o->FindString("Modifier", ""));
        value->SetAttribute("MaxCount", std::to_string(o->FindInteger("MaxCount", 0)));
        value->SetAttribute("Weight", std::to_string(o->FindInteger("Weight", MAX_SOFT_ATTRIBUTE_WEIGHT)));
        filter->AppendChild(value);
      }
    list->AppendChild(filter);
  }
  ioNode->AppendChild(list);
}

// Import settings that all keep their defaults count as none.
bool TemplateImportSettingsAreDefault(IInstanceData& iInstance, const std::shared_ptr<TPlaylistImportSettings>& iSettings) {
  return iSettings->Equals(CreateInstanceObject<TPlaylistImportSettings>(iInstance));
}

IPersistentObjectPtr MusicTemplateFromXML(const ISXMLNodePtr& iRoot, IInstanceData* iInstance) {
  auto result = CreatePersistentObject();
  TemplateLoad(cNamedTemplateFields, iRoot, *result);
  ISXMLNodePtr importSettings;
  if (iInstance && iRoot->TrySelectNode("ImportSettings", importSettings)) {
    auto settings = CreateInstanceObject<TPlaylistImportSettings>(*iInstance);
    settings->LoadFromXML(importSettings);
    if (!TemplateImportSettingsAreDefault(*iInstance, settings)) result->SetObject("ImportSettings", settings->Save());
  }
  ISXMLNodePtr rules;
  if (iRoot->TrySelectNode("TransitionRules", rules)) result->SetObject("TransitionRules", TemplateRulesFromXML(rules));
  std::vector<ISXMLNodePtr> blocks(cTemplateMusicBlockCount);
  for (const auto& block : TemplateChildElements(iRoot, "BlockConfig")) {
    int32_t number = 0;
    if (!TryStrToInt32(block->GetAttribute("Block"), number)) number = 0;
    if (number >= 1 && number <= cTemplateMusicBlockCount) blocks[number - 1] = block;  // a later one wins
  }
  auto array = result->CreateArray("BlockConfig");
  for (const auto& block : blocks) {
    auto object = array->AddObject();
    if (!block) continue;
    TemplateLoad(cMusicBlockFields, block, *object);
    auto items = object->CreateArray("Items");
    for (const auto& entry : TemplateChildElements(block, "BlockConfigItem")) {
      auto item = items->AddObject();
      TemplateLoad(cMusicBlockItemFields, entry, *item);
      TemplateSoftFiltersFromXML(entry, *item);
    }
  }
  return result;
}

void MusicTemplateToXML(const IPersistentObjectPtr& iSource, const ISXMLNodePtr& ioRoot, IInstanceData* iInstance) {
  TemplateSave(cNamedTemplateFields, iSource, ioRoot);
  if (iInstance) {
    // Keys of the import settings may stand at the template's level; their own member wins.
    auto settings = CreateInstanceObject<TPlaylistImportSettings>(*iInstance);
    settings->Load(iSource);
    IPersistentObjectPtr own;
    if (iSource->FindObject("ImportSettings", own)) settings->Load(own);
    if (!TemplateImportSettingsAreDefault(*iInstance, settings))
      ioRoot->AppendChild(settings->SaveAsXMLRenamed(ioRoot->GetOwnerDocument(), "ImportSettings"));
  }
  TemplateRulesToXML(iSource, "TransitionRules", ioRoot);
  IPersistentArrayPtr blocks;
  if (!iSource->FindArray("BlockConfig", blocks)) blocks = CreatePersistentArray();
  auto document = ioRoot->GetOwnerDocument();
  for (int b = 0; b < cTemplateMusicBlockCount; ++b) {
    auto node = document->CreateElement("BlockConfig");
    node->SetAttribute("Block", std::to_string(b + 1));
    if (b < blocks->GetCount() && blocks->GetItem(b)->GetType() == ptObject) {
      auto block = blocks->GetItem(b)->AsObject();
      TemplateSave(cMusicBlockFields, block, node);
      IPersistentArrayPtr items;
      if (block->FindArray("Items", items))
        for (const auto& element : *items) {
          auto entry = document->CreateElement("BlockConfigItem");
          TemplateSave(cMusicBlockItemFields, element->AsObject(), entry);
          TemplateSoftFiltersToXML(element->AsObject(), entry);
          node->AppendChild(entry);
        }
    }
    ioRoot->AppendChild(node);
  }
}

IPersistentObjectPtr TransitionTemplateFromXML(const ISXMLNodePtr& iRoot, IInstanceData*) {
  auto result = CreatePersistentObject();
  TemplateLoad(cNamedTemplateFields, iRoot, *result);
  ISXMLNodePtr rules;
  if (iRoot->TrySelectNode("Rules", rules)) result->SetObject("Rules", TemplateRulesFromXML(rules));
  return result;
}

void TransitionTemplateToXML(const IPersistentObjectPtr& iSource, const ISXMLNodePtr& ioRoot, IInstanceData*) {
  ioRoot->SetAttribute("Class", "TDBTransitionTemplate");
  TemplateSave(cNamedTemplateFields, iSource, ioRoot);
  TemplateRulesToXML(iSource, "Rules", ioRoot);
}

struct TTemplateFormKind {
  const char* Kind;
  const char* RootName;
  IPersistentObjectPtr (*FromXML)(const ISXMLNodePtr&, IInstanceData*);
  void (*ToXML)(const IPersistentObjectPtr&, const ISXMLNodePtr&, IInstanceData*);
};

const TTemplateFormKind cTemplateFormKinds[] = {
    {DBHourTemplateKind, "DBTemplate", HourTemplateFromXML, HourTemplateToXML},
    {DBMusicTemplateKind, "TDBMusicTemplate", MusicTemplateFromXML, MusicTemplateToXML},
    {DBTransitionTemplateKind, "TDBTransitionTemplate", TransitionTemplateFromXML, TransitionTemplateToXML},
};

const TTemplateFormKind& TemplateFormKind(const std::string& iKind) {
  for (const auto& kind : cTemplateFormKinds)
    if (iKind == kind.Kind) return kind;
  throw EArgumentOutOfRange("Unknown template kind: " + iKind);
}

}  // namespace

bool DBIsFormTemplateItemClass(const std::string& iClassID) { return !TemplateFormClass(iClassID).empty(); }

std::string DBTranslateTemplateItemClass(const std::string& iClassID) {
  static const std::map<std::string, std::string> cOld = {{"", "Random"},
                                                          {"AllFromCategory", "AllFromSubPlaylist"},
                                                          {"NextFromCategory", "NextFromSubPlaylist"},
                                                          {"CategoryContainer", "SubPlaylistContainer"}};
  auto it = cOld.find(iClassID);
  return it == cOld.end() ? iClassID : it->second;
}

IPersistentObjectPtr DBTemplateXMLToObject(const std::string& iKind, const std::string& iXML,
                                           IInstanceData* iInstance) {
  const TTemplateFormKind& kind = TemplateFormKind(iKind);
  auto document = CreateXMLDoc();
  if (Trim(iXML).empty()) {
    document->SetDocumentElement(document->CreateElement(kind.RootName));
  } else {
    document = CreateXMLDocFromXML(iXML);
  }
  return kind.FromXML(document->GetDocumentElement(), iInstance);
}

IPersistentObjectPtr DBTemplateXMLNodeToObject(const std::string& iKind, const ISXMLNodePtr& iRoot,
                                               IInstanceData* iInstance) {
  return TemplateFormKind(iKind).FromXML(iRoot, iInstance);
}

void DBTemplateObjectToXMLNode(const std::string& iKind, const IPersistentObjectPtr& iObject, const ISXMLNodePtr& ioRoot,
                               IInstanceData* iInstance) {
  TemplateFormKind(iKind).ToXML(iObject, ioRoot, iInstance);
}

IPersistentObjectPtr DBTemplateItemXMLToObject(const ISXMLNodePtr& iNode, IInstanceData* iInstance) {
  return TemplateItemFromXML(iNode, iInstance);
}

void DBTemplateItemObjectToXMLNode(const IPersistentObjectPtr& iItem, const ISXMLNodePtr& ioNode,
                                   IInstanceData* iInstance) {
  TemplateItemFieldsToXML(iItem, ioNode, iInstance);
}

std::string DBTemplateObjectToXML(const std::string& iKind, const IPersistentObjectPtr& iObject,
                                  IInstanceData* iInstance) {
  const TTemplateFormKind& kind = TemplateFormKind(iKind);
  auto document = CreateXMLDoc();
  auto root = document->CreateElement(kind.RootName);
  document->SetDocumentElement(root);
  kind.ToXML(iObject, root, iInstance);
  return document->GetXML(false);
}

}  // namespace skarvel

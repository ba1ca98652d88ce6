#include "DB/DBTemplateMusic.h"

#include "Classes/core/Exceptions.h"
#include "Classes/lists/StringsAdapter.h"
#include "DB/DBGeneratorTemplates.h"
#include "DB/DBTemplateForms.h"
#include "Playlist/ImportSettings.h"

namespace skarvel {
namespace {

int MusicTemplateInt(const IPersistentObjectPtr& iObject, const char* iName, int iDefault) {
  IPersistentStoragePtr value;
  if (!iObject->TryGetValue(iName, value) || !value || value->GetType() != ptNumber) return iDefault;
  return static_cast<int>(value->AsNumber()->GetIntValue());
}

std::string MusicTemplateText(const IPersistentObjectPtr& iObject, const char* iName) {
  IPersistentStoragePtr value;
  if (!iObject->TryGetValue(iName, value) || !value || value->GetType() != ptString) return {};
  return value->AsString()->GetValue();
}

std::vector<TSoftAttributeFilter> MusicTemplateSoftFiltersFrom(const IPersistentObjectPtr& iSource) {
  std::vector<TSoftAttributeFilter> result;
  IPersistentArrayPtr filters;
  if (!iSource->FindArray("SoftAttributeFilters", filters)) return result;
  for (const auto& element : *filters) {
    if (element->GetType() != ptObject) continue;
    auto f = element->AsObject();
    TSoftAttributeFilter filter;
    filter.Name = MusicTemplateText(f, "Name");
    filter.Priority = MusicTemplateInt(f, "Priority", 0);
    filter.Penalty = MusicTemplateInt(f, "Penalty", 0);
    IPersistentArrayPtr values;
    if (f->FindArray("Values", values))
      for (const auto& v : *values) {
        if (v->GetType() != ptObject) continue;
        auto o = v->AsObject();
        filter.Values.push_back({MusicTemplateText(o, "Value"), MusicTemplateText(o, "Modifier"),
                                 MusicTemplateInt(o, "MaxCount", 0),
                                 MusicTemplateInt(o, "Weight", MAX_SOFT_ATTRIBUTE_WEIGHT)});
      }
    result.push_back(std::move(filter));
  }
  return result;
}

void MusicTemplateSoftFiltersTo(const std::vector<TSoftAttributeFilter>& iFilters, IPersistentObject& ioTarget) {
  if (iFilters.empty()) return;
  auto array = ioTarget.CreateArray("SoftAttributeFilters");
  for (const auto& filter : iFilters) {
    auto object = array->AddObject();
    object->SetString("Name", filter.Name)->SetNumber("Priority", filter.Priority)->SetNumber("Penalty", filter.Penalty);
    auto values = object->CreateArray("Values");
    for (const auto& value : filter.Values)
      values->AddObject()
          ->SetString("Value", value.Value)
          ->SetString("Modifier", value.Modifier)
          ->SetNumber("MaxCount", value.MaxCount)
          ->SetNumber("Weight", value.Weight);
  }
}

}  // namespace

// ------------------------------------------------------------ block items

void TDBMusicBlockConfigItem::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("BlockConfigItem").PersistencyUseClassName(false);
  TFieldDeclarer<TDBMusicBlockConfigItem> f(d);
  f.Enum("Mode", &TDBMusicBlockConfigItem::fMode, imFolder);
  f.String("Folder", &TDBMusicBlockConfigItem::fFolder).XMLAttribute();
  f.Boolean("Recursive", &TDBMusicBlockConfigItem::fRecursive).XMLAttribute();
  f.Enum("ItemType", &TDBMusicBlockConfigItem::fItemType, pitUnknown).XMLAttribute();
  f.StringsMap("Attributes", "Item", "Name", "Value", false, &TDBMusicBlockConfigItem::fAttributes);
  f.String("Item", &TDBMusicBlockConfigItem::fItem);
  f.String("Opener", &TDBMusicBlockConfigItem::fOpener);
  f.String("Closer", &TDBMusicBlockConfigItem::fCloser);
  f.OnOff("NoOverrun", &TDBMusicBlockConfigItem::fNoOverrun);
}

TDBMusicBlockConfigItem::TDBMusicBlockConfigItem(IInstanceData& iInstance)
    : TSerializableObject(iInstance), fAttributes(TStringsAdapter::Create()) {}

void TDBMusicBlockConfigItem::AfterClassConfig(const TClassConfig& iConfig) {
  TSerializableObject::AfterClassConfig(iConfig);
  fFolder = "unsorted";
}

IStringsPtr TDBMusicBlockConfigItem::GetAttributes() {
  TReadScope read(*this);
  auto copy = TStringsAdapter::Create();
  copy->Assign(fAttributes);
  return copy;
}

void TDBMusicBlockConfigItem::SetAttributes(const IStringsPtr& iValue) {
  TUpdateScope update(*this);
  fAttributes->Clear();
  if (iValue) fAttributes->Assign(iValue);
  fChanged = CHANGE_ALL;
  update.End();
}

void TDBMusicBlockConfigItem::SetSoftAttributeFilters(const std::vector<TSoftAttributeFilter>& iValue) {
  TUpdateScope update(*this);
  fSoftAttributeFilters = iValue;
  fChanged = CHANGE_ALL;
  update.End();
}

void TDBMusicBlockConfigItem::DoLoad(const IPersistentObjectPtr& iSource) {
  TSerializableObject::DoLoad(iSource);
  fSoftAttributeFilters = MusicTemplateSoftFiltersFrom(iSource);
}

IPersistentObjectPtr TDBMusicBlockConfigItem::DoSave(uint32_t iFilter) {
  auto result = TSerializableObject::DoSave(iFilter);
  MusicTemplateSoftFiltersTo(fSoftAttributeFilters, *result);
  return result;
}

void TDBMusicBlockConfigItem::DoClear() {
  TSerializableObject::DoClear();
  fSoftAttributeFilters.clear();
}

void TDBMusicBlockConfigItem::DoAssign(TSerializableObject& iSource, bool iCopy) {
  TSerializableObject::DoAssign(iSource, iCopy);
  if (auto* source = dynamic_cast<TDBMusicBlockConfigItem*>(&iSource))
    fSoftAttributeFilters = source->GetSoftAttributeFilters();
}

// ------------------------------------------------------------ blocks

void TDBMusicBlockConfig::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("BlockConfig").ListGUIDs(IDBMusicBlockConfig::IID, IDBMusicBlockConfigItem::IID);
  TFieldDeclarer<TDBMusicBlockConfig> f(d);
  f.Enum("Source", &TDBMusicBlockConfig::fSource, msInternal).XMLAttribute();
  f.Enum("Mode", &TDBMusicBlockConfig::fMode, mbmExactRepeat).XMLAttribute();
}

IBaseListPtr TDBMusicBlockConfig::CreateEmpty() { return CreateInstanceObject<TDBMusicBlockConfig>(Instance()); }

IDBMusicBlockConfigItemPtr TDBMusicBlockConfig::GetItem(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  return std::dynamic_pointer_cast<IDBMusicBlockConfigItem>(DoGetItem(iIndex));
}

ISerializablePtr TDBMusicBlockConfig::CreateItem(const std::vector<IFactoryClassPtr>&, const std::string&) {
  return CreateInstanceObject<TDBMusicBlockConfigItem>(Instance());
}

// ------------------------------------------------------------ transition rules

void TDBTransitionRule::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("TransitionRule").PersistencyUseClassName(false);
  TFieldDeclarer<TDBTransitionRule> f(d);
  f.Integer("MusicItemCount", &TDBTransitionRule::fMusicItemCount, 1).XMLAttribute();
  f.Integer("MinAheadCount", &TDBTransitionRule::fMinAheadCount).XMLAttribute();
  f.String("Item1AttributeName", &TDBTransitionRule::fItem1AttributeName).XMLAttribute();
  f.String("Item1AttributeValue", &TDBTransitionRule::fItem1AttributeValue).XMLAttribute();
  f.String("Item2AttributeName", &TDBTransitionRule::fItem2AttributeName).XMLAttribute();
  f.String("Item2AttributeValue", &TDBTransitionRule::fItem2AttributeValue).XMLAttribute();
  f.String("Folder", &TDBTransitionRule::fFolder).XMLAttribute();
  f.Boolean("Recursive", &TDBTransitionRule::fRecursive).XMLAttribute();
  f.Boolean("MatchArtist", &TDBTransitionRule::fMatchArtist).XMLAttribute();
}

void TDBTransitionRule::AfterClassConfig(const TClassConfig& iConfig) {
  TSerializableObject::AfterClassConfig(iConfig);
  fFolder = "unsorted";
}

TDBGeneratorTransitionRule TDBTransitionRule::Record() {
  TReadScope read(*this);
  TDBGeneratorTransitionRule rule;
  rule.MusicItemCount = fMusicItemCount;
  rule.MinAheadCount = fMinAheadCount;
  rule.Item1AttributeName = fItem1AttributeName;
  rule.Item1AttributeValue = fItem1AttributeValue;
  rule.Item2AttributeName = fItem2AttributeName;
  rule.Item2AttributeValue = fItem2AttributeValue;
  rule.Folder = fFolder;
  rule.Recursive = fRecursive;
  rule.MatchArtist = fMatchArtist;
  return rule;
}

void TDBTransitionRuleList::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("TransitionRules").ListGUIDs(IDBTransitionRuleList::IID, IDBTransitionRule::IID);
}

IBaseListPtr TDBTransitionRuleList::CreateEmpty() { return CreateInstanceObject<TDBTransitionRuleList>(Instance()); }

IDBTransitionRulePtr TDBTransitionRuleList::GetItem(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  return std::dynamic_pointer_cast<IDBTransitionRule>(DoGetItem(iIndex));
}

ISerializablePtr TDBTransitionRuleList::CreateItem(const std::vector<IFactoryClassPtr>&, const std::string&) {
  return CreateInstanceObject<TDBTransitionRule>(Instance());
}

std::vector<TDBGeneratorTransitionRule> TDBTransitionRuleList::Records() {
  TReadScope read(*this);
  std::vector<TDBGeneratorTransitionRule> result;
  for (int i = 0; i < DoGetCount(); ++i) result.push_back(std::dynamic_pointer_cast<TDBTransitionRule>(DoGetItem(i))->Record());
  return result;
}

// ------------------------------------------------------------ music template

void TDBMusicTemplate::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("TDBMusicTemplate").PersistencyUseClassName(false);
  TFieldDeclarer<TDBMusicTemplate> f(d);
  f.String("Name", &TDBMusicTemplate::fName).XMLAttribute();
  f.String("Description", &TDBMusicTemplate::fDescription).XMLAttribute();
}

TDBMusicTemplate::TDBMusicTemplate(IInstanceData& iInstance)
    : TSerializableObject(iInstance),
      fImportSettings(CreateInstanceObject<TPlaylistImportSettings>(iInstance)),
      fTransitionRules(CreateInstanceObject<TDBTransitionRuleList>(iInstance)) {
  for (auto& block : fBlocks) {
    block = CreateInstanceObject<TDBMusicBlockConfig>(iInstance);
    block->SetSharedLock(MutexPtr());
  }
  fTransitionRules->SetSharedLock(MutexPtr());
}

void TDBMusicTemplate::SetMutex(IMutexPtr iMutex) {
  TSerializableObject::SetMutex(iMutex);
  for (auto& block : fBlocks)
    if (block) block->SetSharedLock(iMutex);
  if (fTransitionRules) fTransitionRules->SetSharedLock(iMutex);
}

std::shared_ptr<IPlaylistImportSettings> TDBMusicTemplate::GetImportSettings() {
  return std::dynamic_pointer_cast<IPlaylistImportSettings>(fImportSettings);
}

IDBMusicBlockConfigPtr TDBMusicTemplate::GetBlockConfig(int iBlock) {
  if (iBlock < 1 || iBlock > MAX_DB_PLAYLIST_BLOCK) throw ERangeError("Range check error");
  return fBlocks[static_cast<size_t>(iBlock - 1)];
}

void TDBMusicTemplate::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  DoLoad(DBTemplateXMLNodeToObject(DBMusicTemplateKind, iXML, &Instance()));
}

void TDBMusicTemplate::DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) {
  DBTemplateObjectToXMLNode(DBMusicTemplateKind, DoSave(iFilter), iElement, &Instance());
}

void TDBMusicTemplate::DoLoad(const IPersistentObjectPtr& iSource) {
  // Keys of the import settings may stand at the template's level; their own member wins.
  fImportSettings->Load(iSource);
  IPersistentObjectPtr importSettings;
  if (iSource->FindObject("ImportSettings", importSettings)) fImportSettings->Load(importSettings);
  TSerializableObject::DoLoad(iSource);
  IPersistentObjectPtr rules;
  if (iSource->FindObject("TransitionRules", rules)) fTransitionRules->Load(rules);
  else fTransitionRules->Clear();
  for (auto& block : fBlocks) block->Clear();
  IPersistentArrayPtr blocks;
  if (!iSource->FindArray("BlockConfig", blocks)) return;
  for (int b = 0; b < blocks->GetCount() && b < MAX_DB_PLAYLIST_BLOCK; ++b)
    if (blocks->GetItem(b)->GetType() == ptObject) fBlocks[static_cast<size_t>(b)]->Load(blocks->GetItem(b));
}

IPersistentObjectPtr TDBMusicTemplate::DoSave(uint32_t iFilter) {
  auto result = TSerializableObject::DoSave(iFilter);
  // Settings that all keep their defaults count as none.
  if (!fImportSettings->Equals(CreateInstanceObject<TPlaylistImportSettings>(Instance())))
    result->SetObject("ImportSettings", fImportSettings->Save(iFilter));
  if (fTransitionRules->GetCount() > 0) result->SetObject("TransitionRules", fTransitionRules->Save(iFilter));
  auto blocks = result->CreateArray("BlockConfig");
  for (auto& block : fBlocks) blocks->Add(block->Save(iFilter));
  return result;
}

void TDBMusicTemplate::DoClear() {
  TSerializableObject::DoClear();
  fImportSettings->Clear();
  fTransitionRules->Clear();
  for (auto& block : fBlocks) block->Clear();
}

void TDBMusicTemplate::DoAssign(TSerializableObject& iSource, bool iCopy) {
  TSerializableObject::DoAssign(iSource, iCopy);
  auto* source = dynamic_cast<TDBMusicTemplate*>(&iSource);
  if (!source) return;
  fImportSettings->AssignCopy(source->fImportSettings);
  fTransitionRules->Copy(source->fTransitionRules);
  for (size_t b = 0; b < fBlocks.size(); ++b) fBlocks[b]->Copy(source->fBlocks[b]);
}

TDBGeneratorMusicTemplate TDBMusicTemplate::Record() {
  TReadScope read(*this);
  TDBGeneratorMusicTemplate result;
  result.ID = fID;
  result.Name = fName;
  if (!fImportSettings->Equals(CreateInstanceObject<TPlaylistImportSettings>(Instance())))
    result.ImportSettings = fImportSettings->Save();
  result.TransitionRules = fTransitionRules->Records();
  for (size_t b = 0; b < fBlocks.size(); ++b) {
    auto& block = *fBlocks[b];
    TDBMusicBlock& record = result.Blocks[b];
    record.Source = block.GetSource();
    record.Mode = block.GetMode();
    for (int i = 0; i < block.GetCount(); ++i) {
      auto item = block.GetItem(i);
      TDBMusicBlockEntry entry;
      entry.Mode = item->GetMode();
      entry.Folder = item->GetFolder();
      entry.Recursive = item->GetRecursive();
      entry.ItemType = item->GetItemType();
      auto attributes = item->GetAttributes();
      for (int a = 0; a < attributes->GetCount(); ++a)
        entry.Attributes.emplace_back(attributes->GetName(a), attributes->GetValueFromIndex(a));
      entry.SoftAttributeFilters = item->GetSoftAttributeFilters();
      entry.Item = item->GetItem();
      entry.Opener = item->GetOpener();
      entry.Closer = item->GetCloser();
      entry.NoOverrun = item->GetNoOverrun();
      record.Entries.push_back(std::move(entry));
    }
  }
  return result;
}

// ------------------------------------------------------------ transition template

void TDBTransitionTemplate::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("TDBTransitionTemplate").PersistencyUseClassName(false);
  TFieldDeclarer<TDBTransitionTemplate> f(d);
  f.String("Name", &TDBTransitionTemplate::fName).XMLAttribute();
  f.String("Description", &TDBTransitionTemplate::fDescription).XMLAttribute();
  f.Serializable("Rules", &TDBTransitionTemplate::fRules, TNestedFieldMode{true, true, true});
}

TDBTransitionTemplate::TDBTransitionTemplate(IInstanceData& iInstance)
    : TSerializableObject(iInstance), fRules(CreateInstanceObject<TDBTransitionRuleList>(iInstance)) {
  fRules->SetSharedLock(MutexPtr());
}

void TDBTransitionTemplate::SetMutex(IMutexPtr iMutex) {
  TSerializableObject::SetMutex(iMutex);
  if (fRules) fRules->SetSharedLock(iMutex);
}

void TDBTransitionTemplate::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  DoLoad(DBTemplateXMLNodeToObject(DBTransitionTemplateKind, iXML, &Instance()));
}

void TDBTransitionTemplate::DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) {
  DBTemplateObjectToXMLNode(DBTransitionTemplateKind, DoSave(iFilter), iElement, &Instance());
}

TDBGeneratorTransitionTemplate TDBTransitionTemplate::Record() {
  TDBGeneratorTransitionTemplate result;
  result.ID = GetID();
  result.Name = GetName();
  result.Rules = fRules->Records();
  return result;
}

}  // namespace skarvel

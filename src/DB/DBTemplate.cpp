/*
 * Holds an hour template as a list of items, each position paired with metadata for its calculated
 * times and status flags. When the template updates, it copies its items into plain records, has
 * the timing of all positions calculated in one go and writes the results into the metadata. A
 * changed item invalidates the template that owns it, which closes the circle. Loading and saving
 * pass through converters between the XML form and the object's own serialized form, except for
 * item kinds those converters do not know. Public getters take a read lock, while the internal
 * ones leave locking to their caller.
 */
#include "DB/DBTemplate.h"

#include <vector>

#include "Classes/core/Exceptions.h"
#include "DB/DBGeneratorTemplates.h"
#include "DB/DBTemplateForms.h"
#include "DB/DBTemplateMetadata.h"

namespace skarvel {

// ------------------------------------------------------------ position metadata

double TDBTemplateItemMetadata::GetCalculatedDuration(TDBTemplateItemDurationType iType) {
  // The type is used as an index; at() raises std::out_of_range for a value beyond the array
  // instead of reading past it.
  TReadScope read(*this);
  return fCalculatedDurations.at(static_cast<size_t>(iType));
}

void TDBTemplateItemMetadata::SetCalculatedDuration(TDBTemplateItemDurationType iType, double iValue) {
  TUpdateScope update(*this);
  fCalculatedDurations.at(static_cast<size_t>(iType)) = iValue;
  update.End();
}

void TDBTemplateItemMetadata::SetStatusFlags(TDBTemplateItemStatusFlags iValue) {
  TUpdateScope update(*this);
  fStatusFlags = iValue;
  update.End();
}

// Keeps the values as they stand when an update begins, for BeforeEndUpdate to compare with. A new
// calculated field needs a copy here and a comparison there, or its changes go unreported.
void TDBTemplateItemMetadata::AfterBeginUpdate() {
  TSerializableListMetadata::AfterBeginUpdate();
  fLastCalculatedDurations = fCalculatedDurations;
  fLastStatusFlags = fStatusFlags;
}

// Compares the end of an update with its beginning, so a duration that goes from 20 to 25 and back
// to 20 within one update is no change. The flag is set ahead of the inherited call, so that the
// base class already finds it in fChanged.
void TDBTemplateItemMetadata::BeforeEndUpdate() {
  // Exact comparison: a value that moved at all is a change worth showing.
  if (fCalculatedDurations != fLastCalculatedDurations || !(fStatusFlags == fLastStatusFlags))
    fChanged |= CHANGE_TEMPLATE_METADATA;
  TSerializableListMetadata::BeforeEndUpdate();
}

// ------------------------------------------------------------ template items

void TBaseDBTemplateItem::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("DBTemplateItem").TypeDescription("Hour template item");
  TFieldDeclarer<TBaseDBTemplateItem> f(d);
  // Timing is the one field declared here with a change flag of its own, which lets listeners tell
  // a change of timing from other changes.
  f.Enum("Timing", &TBaseDBTemplateItem::fTiming, timNormal).XMLAttribute().Change(CHANGE_TEMPLATE_ITEM_TIMING);
  f.TimeValue("Duration", &TBaseDBTemplateItem::fDuration).XMLAttribute();
  f.Boolean("Infinite", &TBaseDBTemplateItem::fInfinite).XMLAttribute();
  f.TimeValue("ExtraDuration", &TBaseDBTemplateItem::fExtraDuration).XMLAttribute();
  f.String("Opener", &TBaseDBTemplateItem::fOpener).XMLAttribute();
  f.String("Closer", &TBaseDBTemplateItem::fCloser).XMLAttribute();
  f.String("RegionContainerFillerItem", &TBaseDBTemplateItem::fRegionContainerFillerItem);
  f.String("RegionContainerFillerFolder", &TBaseDBTemplateItem::fRegionContainerFillerFolder);
  f.EnumSet("Options", "Option", &TBaseDBTemplateItem::fOptions);
  f.Time("FixTime", &TBaseDBTemplateItem::fFixTime).XMLAttribute();
  f.Integer("FixTimeFrame", &TBaseDBTemplateItem::fFixTimeFrame).XMLAttribute();
  f.String("HourRestrictions", &TBaseDBTemplateItem::fHourRestrictions);
  f.String("ReplaceTitle", &TBaseDBTemplateItem::fReplaceTitle);
}

std::string TBaseDBTemplateItem::GetSummary() {
  TReadScope read(*this);
  return DoGetSummary();
}

// Takes no lock itself: the caller must hold at least a read lock, as DBTemplateItemRecord does. A
// field that the timing calculation is to see must be copied here as well as declared above.
void TBaseDBTemplateItem::FillRecord(TDBGeneratorTemplateItem& oRecord) {
  oRecord.ClassID = GetObjectClassID();
  oRecord.Description = GetObjectClassDescription();
  oRecord.Timing = fTiming;
  oRecord.Duration = fDuration;
  oRecord.Infinite = fInfinite;
  oRecord.ExtraDuration = fExtraDuration;
  oRecord.Opener = fOpener;
  oRecord.Closer = fCloser;
  oRecord.RegionContainerFillerItem = fRegionContainerFillerItem;
  oRecord.RegionContainerFillerFolder = fRegionContainerFillerFolder;
  oRecord.Options = fOptions;
  oRecord.FixTime = fFixTime;
  oRecord.FixTimeFrame = fFixTimeFrame;
  oRecord.HourRestrictions = fHourRestrictions;
  oRecord.ReplaceTitle = fReplaceTitle;
}

void TBaseDBTemplateItem::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  // A kind of another module is stored by its own declared fields.
  if (!DBIsFormTemplateItemClass(GetObjectClassID())) return TSerializableObject::DoLoadFromXML(iXML);
  // The converter turns the stored form into the one that DoLoad reads by the declared fields;
  // saving goes the same way backwards.
  DoLoad(DBTemplateItemXMLToObject(iXML, &Instance()));
}

void TBaseDBTemplateItem::DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) {
  if (!DBIsFormTemplateItemClass(GetObjectClassID())) return TSerializableObject::DoSaveXMLData(iElement, iFilter);
  auto tree = DoSave(iFilter);
  // The class ID joins the tree before the conversion, so that the converter can tell from the
  // tree which kind of item it writes.
  tree->SetString("Class", GetObjectClassID());
  DBTemplateItemObjectToXMLNode(tree, iElement, &Instance());
}

void TBaseDBTemplateItem::NotifyChange() {
  // Read before the inherited call, since fChanged cannot be relied on to keep its value once the
  // change has been passed on.
  const uint32_t changes = fChanged;
  TSerializableObject::NotifyChange();
  if (changes == 0) return;
  // The timing is calculated from all items together, so a change to one can move the others and
  // the whole template has to be invalidated. An item without an owner, or in a list that is no
  // template, stops at one of the two casts.
  if (auto owner = std::dynamic_pointer_cast<IUpdateObject>(GetOwner()))
    if (std::dynamic_pointer_cast<IDBTemplate>(owner)) owner->Invalidate();
}

// Gives a copy of the item's fields taken under one read lock, so they belong together and can be
// used after the lock is gone. A null item fails the cast too and raises EIntfCastError.
TDBGeneratorTemplateItem DBTemplateItemRecord(const IDBTemplateItemPtr& iItem) {
  auto* item = dynamic_cast<TBaseDBTemplateItem*>(iItem.get());
  if (!item) throw EIntfCastError("Interface not supported");
  TDBGeneratorTemplateItem record;
  TReadScope read(*item);
  item->FillRecord(record);
  return record;
}

// ------------------------------------------------------------ hour template

void TDBTemplate::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("DBTemplate").ListGUIDs(IDBTemplate::IID, IDBTemplateItem::IID);
  TFieldDeclarer<TDBTemplate> f(d);
  f.String("Name", &TDBTemplate::fName).XMLAttribute();
  f.String("Description", &TDBTemplate::fDescription).XMLAttribute();
  f.String("PostprocessingScript", &TDBTemplate::fPostprocessingScript).XMLAttribute();
  f.EnumSetList("Options", &TDBTemplate::fOptions).XMLAttribute();
}

TDBTemplate::TDBTemplate(IInstanceData& iInstance) : TSerializableList(iInstance, true) {
  // The positions' metadata is computed, never stored.
  SetSerializeMetadata(false);
}

// The new list shares only the class and the instance; name, options and items are not carried
// over.
IBaseListPtr TDBTemplate::CreateEmpty() { return CreateInstanceObject<TDBTemplate>(Instance()); }

// For callers that already hold a lock, such as DoUpdate. The index is checked first; an entry
// that does not support the item interface gives null.
IDBTemplateItemPtr TDBTemplate::InternalGetItem(int iIndex) const {
  CheckIndex(iIndex);
  return std::dynamic_pointer_cast<IDBTemplateItem>(DoGetItem(iIndex));
}

IDBTemplateItemMetadataPtr TDBTemplate::InternalGetMetadata(int iIndex) const {
  CheckIndex(iIndex);
  return std::dynamic_pointer_cast<IDBTemplateItemMetadata>(DoGetMetadata(iIndex));
}

IDBTemplateItemPtr TDBTemplate::GetItem(int iIndex) {
  TReadScope read(*this);
  return InternalGetItem(iIndex);
}

IDBTemplateItemMetadataPtr TDBTemplate::GetMetadata(int iIndex) {
  TReadScope read(*this);
  return InternalGetMetadata(iIndex);
}

// The inherited translation runs first, and the template's own mapping works on its result.
void TDBTemplate::TranslateClassName(std::string& ioClassName) {
  TSerializableList::TranslateClassName(ioClassName);
  ioClassName = DBTranslateTemplateItemClass(ioClassName);
}

// The item is ignored: fresh metadata holds nothing derived from it until DoUpdate fills it in.
IInterfacePtr TDBTemplate::CreateItemMetadata(const IInterfacePtr&) {
  return CreateInstanceObject<TDBTemplateItemMetadata>(Instance(), this);
}

// Recalculates all positions in three steps: collect records and present flags, calculate, store.
// Records, timing and metadata share one index, so entry 2 of each belongs to position 2. An empty
// template passes through with empty vectors.
void TDBTemplate::DoUpdate() {
  TSerializableList::DoUpdate();
  const int count = DoGetCount();
  std::vector<IDBTemplateItemMetadataPtr> metadata;
  std::vector<TDBGeneratorTemplateItem> records;
  std::vector<TDBTemplatePositionTiming> timing(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    metadata.push_back(InternalGetMetadata(i));
    records.push_back(DBTemplateItemRecord(InternalGetItem(i)));
    // Flags the computation does not own keep their values.
    timing[static_cast<size_t>(i)].StatusFlags = metadata.back()->GetStatusFlags();
  }
  // Each position's update is opened before anything is stored, so its three durations and its
  // flags count as one change rather than four.
  for (auto& md : metadata) md->BeginUpdate();
  try {
    DBCalculateTemplateMetadata(records, timing);
    for (int i = 0; i < count; ++i) {
      const auto& t = timing[static_cast<size_t>(i)];
      for (auto type : {tidtOffset, tidtDuration, tidtUnderrun})
        metadata[static_cast<size_t>(i)]->SetCalculatedDuration(type, t.CalculatedDurations[type]);
      metadata[static_cast<size_t>(i)]->SetStatusFlags(t.StatusFlags);
    }
  } catch (...) {
    // Updates that were opened must be closed on failure too. Closing them without throwing keeps
    // the first exception as the one that reaches the caller.
    for (auto& md : metadata) EndUpdateNoThrow(*md);
    throw;
  }
  // Closed only after all positions have been written, so whoever reacts to the first one already
  // finds new values in the rest.
  for (auto& md : metadata) md->EndUpdate();
}

void TDBTemplate::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  // The kind tells the shared converter which sort of template it handles; loading and saving must
  // name the same one for a saved template to be read back.
  DoLoad(DBTemplateXMLNodeToObject(DBHourTemplateKind, iXML, &Instance()));
}

void TDBTemplate::DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) {
  DBTemplateObjectToXMLNode(DBHourTemplateKind, DoSave(iFilter), iElement, &Instance());
}

}  // namespace skarvel

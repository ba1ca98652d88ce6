/*
 * Saves and loads a list of objects of several classes as XML or as persistent objects, and
 * copies, hashes and synchronises such lists. An item and its metadata are written into one node
 * or object and read back from it, the item first. Loading creates each item by class name from
 * the factory classes registered for GetItemGUID. Metadata shares the list's lock and reports
 * through MetadataChange; its owner pointer is not counted, so ReleaseItem and the destructor
 * clear it. The string lists signal the start and end of a batch of changes.
 */
#include "Classes/lists/SerializableList.h"

#include "Classes/core/InterfaceCast.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"

namespace skarvel {

// ---------------------------------------------------------------- metadata and string lists

TSerializableListMetadata::TSerializableListMetadata(IInstanceData& iInstance, TSerializableList* iOwner)
    : TSerializableObject(iInstance), fOwner(iOwner) {
  // Reading or changing metadata locks the whole list.
  if (iOwner) SetMutex(iOwner->MutexPtr());
}

void TSerializableListMetadata::ReleaseOwner() {
  // The owner is cleared inside the update, so a notification sent when it closes no longer
  // reaches the list that the item is leaving.
  BeginUpdate();
  fOwner = nullptr;
  EndUpdate();
}

void TSerializableListMetadata::AttachOwner(TSerializableList& iOwner) {
  SetSharedLock(iOwner.MutexPtr());
  // Under the list's lock from here on, which the caller holds.
  fOwner = &iOwner;
}

void TSerializableListMetadata::NotifyChange() {
  TSerializableObject::NotifyChange();
  // Hands the changed bits straight to the list, without a message. Metadata without an owner, or
  // a notification without changed bits, reports nothing here.
  if (fOwner && fChanged != 0) fOwner->MetadataChange(*this, fChanged);
}

void TStringListEx::BeginUpdate() {
  // The count is read before the base class raises it, so only the outermost call fires the event.
  // With two nested updates it goes 0, 1, 2, 1, 0: OnBeginUpdate fires on the first step and
  // OnEndUpdate on the last.
  const bool first = UpdateCount() == 0;
  TStringList::BeginUpdate();
  if (first && OnBeginUpdate) OnBeginUpdate(*this);
}

void TStringListEx::EndUpdate() {
  TStringList::EndUpdate();
  if (UpdateCount() == 0 && OnEndUpdate) OnEndUpdate(*this);
}

void TUserDataStringList::LoadFromXML(const ISXMLNodePtr& iElement) {
  // The closing calls OnEndUpdate, which may throw: it closes here
  // explicitly, and the reading's own error wins over one of the closing.
  BeginUpdate();
  try {
    Clear();
    for (auto item : iElement->GetChildNodes()) {
      if (item->GetNodeName() != "Item") continue;
      ISXMLNodePtr name, value;
      for (auto child : item->GetChildNodes()) {
        if (child->GetNodeName() == "Name") name = child;
        else if (child->GetNodeName() == "Value") value = child;
      }
      // An element lacking either child is skipped; if a child is repeated, the last one counts.
      if (!name || !value) continue;
      const std::string text = name->GetNodeText();
      // "Genre" and "Jazz" become "Genre=Jazz". An empty name is dropped, but an empty value is
      // kept, as "Genre=".
      if (!text.empty()) Add(text + "=" + value->GetNodeText());
    }
  } catch (...) {
    try {
      EndUpdate();
    } catch (...) {
      ReportDroppedException(nullptr, "closing the update of a user data list");
    }
    throw;
  }
  EndUpdate();
}

// ---------------------------------------------------------------- TSerializableList

TSerializableList::TSerializableList(IInstanceData& iInstance, bool iOwnsObjects)
    : TObservableList(iInstance), fOwnsObjects(iOwnsObjects) {}

TSerializableList::~TSerializableList() {
  MarkDeleting();
  // No item or metadata may go on naming a destroyed list.
  for (int i = 0; i < DoGetCount(); ++i) {
    if (auto md = DoGetSerializableMetadata(i)) md->ReleaseOwner();
    if (fOwnsObjects)
      if (auto item = InterfaceCast<IUpdateObject>(DoGetItem(i))) item->SetOwner(nullptr);
  }
}

IBaseListPtr TSerializableList::CreateEmpty() {
  IBaseListPtr list = TObservableList::CreateEmpty();
  if (auto* impl = dynamic_cast<TSerializableList*>(list->GetImplementor())) {
    // The new list must own and save its entries as this one does, or a clone would be written
    // differently from its source.
    impl->fOwnsObjects = fOwnsObjects;
    impl->fSerializeMetadata = fSerializeMetadata;
  }
  return list;
}

ISerializablePtr TSerializableList::DoGetSerializableListItem(int iIndex) const {
  return std::dynamic_pointer_cast<ISerializable>(DoGetItem(iIndex));
}

ISerializableListMetadataPtr TSerializableList::DoGetSerializableMetadata(int iIndex) const {
  return InterfaceCast<ISerializableListMetadata>(DoGetMetadata(iIndex));
}

ISerializablePtr TSerializableList::GetSerializableListItem(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  return DoGetSerializableListItem(iIndex);
}

ISerializableListMetadataPtr TSerializableList::GetSerializableListMetadata(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  return DoGetSerializableMetadata(iIndex);
}

IPersistentObjectPtr TSerializableList::SaveItemWithMetadata(int iIndex, uint32_t iFilter, bool iWithMetadata) {
  // Takes no lock and does not check the index; the callers do both. The metadata's fields are
  // merged into the item's own object, which is why DoLoad can pass one element to both of them.
  IPersistentObjectPtr object = DoGetSerializableListItem(iIndex)->Save(iFilter);
  if (iWithMetadata)
    if (auto md = DoGetSerializableMetadata(iIndex)) object->Merge(md->Save(iFilter));
  return object;
}

std::string TSerializableList::GetItemHash(int iIndex, uint32_t iFilter, bool iWithMetadata) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  // Hashes the saved JSON text, so two entries have equal hashes when they save alike with the
  // same filter, even if they are different objects.
  return StringToMD5Hex(SaveItemWithMetadata(iIndex, iFilter, iWithMetadata)->AsJSon(false, true));
}

void TSerializableList::Copy(const ISerializableListPtr& iOther) {
  TUpdateScope update(*this);
  DoClear();
  DoAssign(*iOther->GetImplementor(), true);
  update.End();
}

ISerializableListPtr TSerializableList::CloneList() {
  // CreateEmpty is virtual, so a derived list carries its own settings over as well, such as the
  // passive switch of TConfigObjectList.
  auto list = std::dynamic_pointer_cast<ISerializableList>(CreateEmpty());
  list->Copy(Ref<ISerializableList>());
  return list;
}

void TSerializableList::LoadFromFile(const std::string& iFilename) {
  ISXMLDocumentPtr document = CreateXMLDocFromFile(iFilename);
  LoadFromXML(document->GetDocumentElement());
}

void TSerializableList::SaveToFile(const std::string& iFilename) {
  // Held until the file is written, so that the document shows one state of the list.
  TReadScope read(*this);
  ISXMLDocumentPtr document = Instance().GetFactory().CreateXMLDocument();
  document->SetDocumentElement(SaveAsXML(document, 0));
  document->SaveToFile(iFilename, true);
}

TGUID TSerializableList::GetGUID() const {
  const TClassConfig& config = GetClassConfig();
  if (!config.HasListGUIDs) throw Exception(std::string("Cannot determine PersistentList GUIDs for ") + ClassName());
  return config.ListGUID;
}

TGUID TSerializableList::GetItemGUID() const {
  const TClassConfig& config = GetClassConfig();
  if (!config.HasListGUIDs) throw Exception(std::string("Cannot determine PersistentList GUIDs for ") + ClassName());
  return config.ItemGUID;
}

ISerializablePtr TSerializableList::CreateItem(const std::vector<IFactoryClassPtr>& iClasses,
                                               const std::string& iClassID) {
  return InterfaceCast<ISerializable>(CreateObjectFromClassList(Instance(), iClasses, iClassID));
}

void TSerializableList::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  TObservableList::DoLoadFromXML(iXML);
  const auto classes = Instance().GetFactory().GetClasses(GetItemGUID());
  DoClear();
  const ISXMLNodeListPtr nodes = iXML->GetChildNodes();
  // Comments and text nodes are counted too, so this may reserve more than the items need.
  ReserveItems(static_cast<size_t>(nodes->GetCount()));
  for (auto node : nodes) {
    const std::string nodeName = node->GetNodeName();
    if (nodeName.empty() || nodeName[0] == '#') continue;  // comments and text say nothing about items
    const std::string name = GetClassNameFromXML(node);
    // The stored name is kept beside the translated one: when they differ, the item is told the
    // old name, after it has loaded its data.
    std::string translated = name;
    TranslateClassName(translated);
    ISerializablePtr item = CreateItem(classes, translated);
    if (!item) continue;
    item->LoadFromXML(node);
    if (translated != name) item->HandleTranslatedClassName(name);
    // The metadata is looked up by the index that Add returns, so it can be loaded only once the
    // item is in the list. ItemLoaded comes last and gets both with their data read.
    const int index = Add(item);
    if (auto md = DoGetSerializableMetadata(index)) {
      md->LoadFromXML(node);
      ItemLoaded(item, md);
    }
  }
}

void TSerializableList::DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) {
  TObservableList::DoSaveXMLData(iElement, iFilter);
  ISXMLDocumentPtr document = iElement->GetOwnerDocument();
  for (int i = 0; i < DoGetCount(); ++i) {
    ISXMLNodePtr node = DoGetSerializableListItem(i)->SaveAsXML(document, iFilter);
    if (fSerializeMetadata)
      if (auto md = DoGetSerializableMetadata(i)) md->SaveXMLData(node, iFilter);
    iElement->AppendChild(node);
  }
}

void TSerializableList::DoLoad(const IPersistentObjectPtr& iSource) {
  TObservableList::DoLoad(iSource);
  const auto classes = Instance().GetFactory().GetClasses(GetItemGUID());
  DoClear();
  IPersistentArrayPtr items;
  // The list has been cleared by now, so a source without "Items" leaves it empty.
  if (!iSource->FindArray("Items", items)) return;
  for (int i = 0; i < items->GetCount(); ++i) {
    IPersistentObjectPtr element = items->GetItem(i)->AsObject();
    ISerializablePtr item = CreateItem(classes, element->FindString("Class", ""));
    if (!item) continue;
    item->Load(element);
    const int index = Add(item);
    if (auto md = DoGetSerializableMetadata(index)) {
      md->Load(element);
      ItemLoaded(item, md);
    }
  }
}

IPersistentObjectPtr TSerializableList::DoSave(uint32_t iFilter) {
  IPersistentObjectPtr result = TObservableList::DoSave(iFilter);
  // Created before the switch is checked, so a save without entries still holds an "Items" array,
  // only an empty one.
  IPersistentArrayPtr items = result->CreateArray("Items");
  if (!fSaveItemEntries) return result;
  for (int i = 0; i < DoGetCount(); ++i) items->Add(SaveItemWithMetadata(i, iFilter, fSerializeMetadata));
  return result;
}

IPersistentObjectPtr TSerializableList::SaveWithoutItemEntries(uint32_t iFilter) {
  TReadScope read(*this);
  const bool before = fSaveItemEntries;
  // Save has no parameter for this, so the choice reaches DoSave through the field. The earlier
  // value is put back on an exception too; otherwise later saves would go on leaving out their
  // entries.
  fSaveItemEntries = false;
  try {
    IPersistentObjectPtr result = Save(iFilter);
    fSaveItemEntries = before;
    return result;
  } catch (...) {
    fSaveItemEntries = before;
    throw;
  }
}

void TSerializableList::DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  // Checked before the base class records the item, so that a refused item does not get into the
  // ID maps.
  if (!InterfaceCast<ISerializable>(iItem.get())) throw EIntfCastError("Interface not supported");
  TObservableList::DoItemAdded(iItem, iMetadata, iIndex);
  if (fOwnsObjects) {
    auto item = InterfaceCast<IUpdateObject>(iItem);
    item->SetOwner(Ref<IInterface>());
    item->SetSharedLock(MutexPtr());
  }
}

void TSerializableList::ReleaseItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TObservableList::ReleaseItem(iItem, iMetadata, iIndex);
  if (fOwnsObjects)
    if (auto item = InterfaceCast<IUpdateObject>(iItem)) item->SetOwner(nullptr);
  if (auto md = InterfaceCast<ISerializableListMetadata>(iMetadata)) md->ReleaseOwner();
}

void TSerializableList::SetMutex(IMutexPtr iMutex) {
  TObservableList::SetMutex(iMutex);
  for (int i = 0; i < DoGetCount(); ++i) {
    if (auto item = std::dynamic_pointer_cast<IUpdateObject>(DoGetItem(i))) item->SetSharedLock(iMutex);
    // The metadata took the list's lock when it was made and must follow it:
    // left on the old one, a reader of the list and a handler of the metadata
    // would take the two locks in opposite orders.
    if (auto md = std::dynamic_pointer_cast<IUpdateObject>(DoGetMetadata(i))) md->SetSharedLock(iMutex);
  }
}

void TSerializableList::AssignItems(TBaseList& iSource, bool iCopy) {
  auto* source = dynamic_cast<TSerializableList*>(&iSource);
  if (!source) {
    TObservableList::AssignItems(iSource, iCopy);
    return;
  }
  TReadScope read(*source);
  for (int i = 0; i < source->DoGetCount(); ++i) {
    IInterfacePtr item = source->DoGetItem(i);
    // A copy clones the item and passes the source's metadata along. Without copying, both lists
    // share the item, and metadata prepared for this position is used directly if there is any;
    // otherwise the source's metadata is passed along here too.
    if (iCopy) item = source->DoGetSerializableListItem(i)->Clone();
    else if (IInterfacePtr prepared = TakePreparedMetadata(i, item)) {
      AddOwnEntry(item, prepared);
      continue;
    }
    AddWithMetadata(item, source->DoGetMetadata(i));
  }
}

void TSerializableList::AdoptItemMetadata(const IInterfacePtr& iMetadata) {
  // Metadata of another class is left as it is, since only this class can be attached to a list
  // later.
  if (auto md = std::dynamic_pointer_cast<TSerializableListMetadata>(iMetadata)) md->AttachOwner(*this);
}

void TSerializableList::AssignItemMetadata(const IInterfacePtr& iGiven, const IInterfacePtr& iCreated) {
  auto given = InterfaceCast<ISerializableListMetadata>(iGiven);
  auto created = InterfaceCast<ISerializableListMetadata>(iCreated);
  // The contents are copied, not the pointer: a metadata object names a single owner and uses that
  // owner's lock, so two lists cannot share one.
  if (given && created) created->Assign(given);
}

void TSerializableList::MetadataChange(ISerializableListMetadata& iMetadata, uint32_t iChanges) {
  TUpdateScope update(*this);
  // The last argument asks for a broadcast, because a direct call like this has no end of a
  // message batch to trigger one. Metadata that the list does not know is ignored.
  MetadataChanged(iMetadata.GetObjectID(), iChanges, true);
  update.End();
}

void TSerializableList::SyncPart(int iFrom, int iTo, const ISerializableListPtr& iOther) {
  TUpdateScope update(*this);
  {
    // The inner block releases the other list's lock before this list's update is closed.
    TReadScope read(*iOther);
    DoSyncPart(iFrom, iTo, iOther);
  }
  update.End();
}

// Makes the entries iFrom to iTo, both included, equal to the whole of iOther, touching only those
// that differ. The caller holds this list's update and a read lock on the other. With iFrom 2, old
// entries A, B, C and new ones A, C, D, the common part is A, C: B is deleted at 2+1=3, then D is
// inserted at 2+2=4. On an empty list every range fails the check.
void TSerializableList::DoSyncPart(int iFrom, int iTo, const ISerializableListPtr& iOther) {
  const int count = DoGetCount();
  if (iFrom < 0 || iFrom > count - 1 || iTo < 0 || iTo > count - 1 || iFrom > iTo)
    AssertionFailure("Classes\\SerializableList", 0, "Assertion failure: invalid range");
  auto* other = dynamic_cast<TSerializableList*>(iOther->GetImplementor());
  if (!other) throw EIntfCastError("Interface not supported");
  if (other->DoGetCount() == 0) {
    DeleteRange(iFrom, iTo);
    return;
  }
  // Entries are compared by hashes that include the metadata, so the same item with a different
  // tag counts as changed and is replaced.
  std::vector<std::string> a, b;
  for (int k = 0; k <= iTo - iFrom; ++k)
    a.push_back(StringToMD5Hex(SaveItemWithMetadata(iFrom + k, 0, true)->AsJSon(false, true)));
  for (int j = 0; j < other->DoGetCount(); ++j)
    b.push_back(StringToMD5Hex(other->SaveItemWithMetadata(j, 0, true)->AsJSon(false, true)));
  const std::vector<std::string> common = LongestCommonSubsequenceArray(a, b);
  if (common.size() == a.size() && common.size() == b.size()) return;
  size_t p = 0;
  // Entries deleted earlier have already moved the rest up, so the one to delete stands right
  // after the p entries kept so far.
  for (size_t k = 0; k < a.size(); ++k) {
    if (p < common.size() && a[k] == common[p]) ++p;
    else Delete(iFrom + static_cast<int>(p));
  }
  p = 0;
  // Going forward, the places before j already match the other list, so a missing entry belongs
  // exactly at iFrom + j.
  for (size_t j = 0; j < b.size(); ++j) {
    if (p < common.size() && b[j] == common[p]) ++p;
    else InsertWithMetadata(iFrom + static_cast<int>(j), other->DoGetItem(static_cast<int>(j)),
                            other->DoGetMetadata(static_cast<int>(j)));
  }
}

}  // namespace skarvel

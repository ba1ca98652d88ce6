/*
 * Turns a list of configurable objects into key=value sections and back, and carries one active
 * state to its items. GetConfig puts each object's class ID in front of its values, and SetConfig
 * uses that ID to create the object again through the factory. As an object is added, DoItemAdded
 * gives it the list's state, and ReleaseItem switches it off when it leaves; a passive list skips
 * both steps.
 */
#include "Classes/lists/ConfigObjectList.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"

namespace skarvel {

IConfigObjectPtr TConfigObjectList::InternalGetItem(int iIndex) const {
  return std::dynamic_pointer_cast<IConfigObject>(DoGetItem(iIndex));
}

IConfigObjectPtr TConfigObjectList::GetItem(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  return InternalGetItem(iIndex);
}

IConfigValuesListPtr TConfigObjectList::GetConfig() {
  TReadScope read(*this);
  IConfigValuesListPtr result = TConfigStringListList::Create();
  for (int i = 0; i < DoGetCount(); ++i) {
    IConfigObjectPtr object = InternalGetItem(i);
    IConfigValuesPtr values = object->GetConfig();
    const std::string type = object->GetObjectClassID();
    if (!type.empty()) values->Insert(0, "Type=" + type);
    result->Add(values);
  }
  return result;
}

void TConfigObjectList::SetConfig(const IConfigValuesListPtr& iValues) {
  TUpdateScope update(*this);
  DoClear();
  const auto classes = Instance().GetFactory().GetClasses(GetItemGUID());
  for (int i = 0; i < iValues->GetCount(); ++i) {
    IConfigValuesPtr values = iValues->GetItem(i);
    const std::string type = values->ReadString("Type", "");
    // A section that fails is logged and left out, and the sections after it still load.
    try {
      IInterfacePtr created;
      if (!type.empty()) created = CreateObjectFromClassList(Instance(), classes, type);
      else if (classes.size() == 1) created = classes[0]->CreateInstance(Instance());
      else throw Exception("Type is not specified.");
      auto object = std::dynamic_pointer_cast<IConfigObject>(created);
      if (!object) throw EIntfCastError("Interface not supported");
      // Configured before Add, because DoItemAdded may activate the object at once and it then
      // needs its settings. If this throws, the object never joins the list.
      object->SetConfig(values);
      Add(object);
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog()) log->Log(lcError, "Error creating object " + type + ": " + e.what());
    }
  }
  update.End();
}

void TConfigObjectList::SetActive(bool iValue) {
  TReadScope read(*this);
  if (iValue == fActive) return;
  fActive = iValue;
  for (int i = 0; i < DoGetCount(); ++i) InternalGetItem(i)->SetActive(iValue);
}

std::string TConfigObjectList::GetSectionPrefix() {
  if (std::string fixed = SectionPrefix(); !fixed.empty()) return fixed;
  // Makes a singular of the node name: "Databases" gives "Database", while a name without a final
  // "s", or no name at all, gives "Item".
  std::string prefix = GetClassConfig().XMLNodeName;
  if (!prefix.empty() && prefix.back() == 's') prefix.pop_back();
  else prefix = "Item";
  return prefix;
}

IBaseListPtr TConfigObjectList::CreateEmpty() {
  IBaseListPtr list = TSerializableList::CreateEmpty();
  // The new list's fActive starts out false, so adding an object shared with this list would
  // switch that object off if the new list were not passive.
  if (auto* impl = dynamic_cast<TConfigObjectList*>(list->GetImplementor())) impl->fPassive = true;
  return list;
}

void TConfigObjectList::DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  auto object = std::dynamic_pointer_cast<IConfigObject>(iItem);
  if (!object) throw EIntfCastError("Interface not supported");
  TSerializableList::DoItemAdded(iItem, iMetadata, iIndex);
  if (!fPassive) object->SetActive(fActive);
}

void TConfigObjectList::ReleaseItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TSerializableList::ReleaseItem(iItem, iMetadata, iIndex);
  if (!fPassive)
    if (auto object = std::dynamic_pointer_cast<IConfigObject>(iItem)) object->SetActive(false);
}

}  // namespace skarvel

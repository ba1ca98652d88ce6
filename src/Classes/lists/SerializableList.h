#pragma once
// TSerializableList: an observable list of serializable items of several
// classes. It writes itself with its items and their metadata as one XML
// element or value-tree object and reads that back, creating each item
// through the factory from the class ID stored with it.
#include "Classes/lists/ListMetadata.h"
#include "Classes/lists/ObservableList.h"

namespace skarvel {

class ISerializableList;
using ISerializableListPtr = std::shared_ptr<ISerializableList>;

class ISerializableList : public virtual IObservableList {
public:
  static constexpr TGUID IID = "{A84FE685-6D72-4429-948C-CDB6691CFC15}"_guid;
  virtual ISerializablePtr GetSerializableListItem(int iIndex) = 0;
  virtual ISerializableListMetadataPtr GetSerializableListMetadata(int iIndex) = 0;
  virtual std::string GetItemHash(int iIndex, uint32_t iFilter, bool iWithMetadata) = 0;
  virtual void Copy(const ISerializableListPtr& iOther) = 0;
  virtual ISerializableListPtr CloneList() = 0;
  virtual void LoadFromFile(const std::string& iFilename) = 0;
  virtual void SaveToFile(const std::string& iFilename) = 0;
  virtual void SyncPart(int iFrom, int iTo, const ISerializableListPtr& iOther) = 0;
  virtual TGUID GetGUID() const = 0;
  virtual TGUID GetItemGUID() const = 0;
  virtual std::string GetClipboardFormatName() = 0;
};

class TSerializableList : public TObservableList, public virtual ISerializableList {
  SKARVEL_CLASS(TSerializableList, TObservableList)

public:
  static void DescribeClass(TClassDescription& d) { d.PersistencyUseClassName(false); }
  explicit TSerializableList(IInstanceData& iInstance, bool iOwnsObjects = false);
  ~TSerializableList() override;

  bool OwnsObjects() const { return fOwnsObjects; }
  void SetSerializeMetadata(bool iValue) { fSerializeMetadata = iValue; }
  bool GetSerializeMetadata() const { return fSerializeMetadata; }
  // Save with an empty "Items" array where the items would stand: for
  // writers that write the items themselves, one at a time.
  IPersistentObjectPtr SaveWithoutItemEntries(uint32_t iFilter);

  IBaseListPtr CreateEmpty() override;
  ISerializablePtr GetSerializableListItem(int iIndex) override;
  ISerializableListMetadataPtr GetSerializableListMetadata(int iIndex) override;
  std::string GetItemHash(int iIndex, uint32_t iFilter, bool iWithMetadata) override;
  void Copy(const ISerializableListPtr& iOther) override;
  ISerializableListPtr CloneList() override;
  ISerializablePtr Clone() override { return CloneList(); }
  void LoadFromFile(const std::string& iFilename) override;
  void SaveToFile(const std::string& iFilename) override;
  void SyncPart(int iFrom, int iTo, const ISerializableListPtr& iOther) override;
  TGUID GetGUID() const override;
  TGUID GetItemGUID() const override;
  std::string GetClipboardFormatName() override { return std::string(PRODUCT_NAME) + " " + GetClassConfig().XMLNodeName; }

  ISerializablePtr DoGetSerializableListItem(int iIndex) const;
  ISerializableListMetadataPtr DoGetSerializableMetadata(int iIndex) const;
  // Called by a metadata object of this list when it changed.
  void MetadataChange(ISerializableListMetadata& iMetadata, uint32_t iChanges);
  IPersistentObjectPtr SaveItemWithMetadata(int iIndex, uint32_t iFilter, bool iWithMetadata);

protected:
  void SetMutex(IMutexPtr iMutex) override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  IPersistentObjectPtr DoSave(uint32_t iFilter) override;
  void DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void ReleaseItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void AssignItems(TBaseList& iSource, bool iCopy) override;
  void AssignItemMetadata(const IInterfacePtr& iGiven, const IInterfacePtr& iCreated) override;
  // A prepared metadata of our own kind takes the list as its owner and shares its lock.
  void AdoptItemMetadata(const IInterfacePtr& iMetadata) override;

  virtual ISerializablePtr CreateItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID);
  virtual void ItemLoaded(const ISerializablePtr&, const ISerializableListMetadataPtr&) {}
  virtual std::string GetClassNameFromXML(const ISXMLNodePtr& iNode) { return iNode->GetAttribute("Class"); }
  virtual void TranslateClassName(std::string&) {}

private:
  // SyncPart inside the brackets that SyncPart holds.
  void DoSyncPart(int iFrom, int iTo, const ISerializableListPtr& iOther);
  void LoadItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID,
                const std::function<void(ISerializable&)>& iLoad, const std::function<void(ISerializable&)>& iLoadMetadata);

  bool fOwnsObjects;
  bool fSerializeMetadata = true;
  bool fSaveItemEntries = true;  // changed only under the list's lock
};

// The longest common subsequence of two lists of values (equal by ==).
template <class T>
std::vector<T> LongestCommonSubsequenceArray(const std::vector<T>& iList1, const std::vector<T>& iList2) {
  std::vector<T> result;
  for (size_t i : LongestCommonSubsequenceIndices(iList1.size(), iList2.size(),
                                                  [&](size_t a, size_t b) { return iList1[a] == iList2[b]; }))
    result.push_back(iList1[i]);
  return result;
}

}  // namespace skarvel

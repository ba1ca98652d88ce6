#pragma once
// Small item, metadata and list classes for the list tests.
#include <mutex>
#include <utility>
#include <vector>

#include "Classes/lists/SerializableList.h"
#include "TestInstance.h"

namespace skarvel::test {

class ITestItem : public virtual ISerializable {
public:
  static constexpr TGUID IID = "{6A4E1D52-3C1B-4D0E-9E64-2B7F0C1D9A01}"_guid;
};

class ITestItemList : public virtual ISerializableList {
public:
  static constexpr TGUID IID = "{6A4E1D52-3C1B-4D0E-9E64-2B7F0C1D9A02}"_guid;
};

class TTestItem : public TSerializableObject, public virtual ITestItem {
  SKARVEL_CLASS(TTestItem, TSerializableObject)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Item").OtherClassID("OldItem").XMLNodeName("Item");
    TFieldDeclarer<TTestItem> f(d);
    f.String("Title", &TTestItem::fTitle);
    f.Integer("Count", &TTestItem::fCount);
  }
  using TSerializableObject::TSerializableObject;
  void SetTitle(const std::string& v) { WriteFieldEx(fTitle, v, 1); }
  void SetCount(int v) { WriteFieldEx(fCount, v, 4); }
  std::string Title() { return ReadField(fTitle); }
  std::string fTitle;
  int32_t fCount = 0;
};

class TTestMetadata : public TSerializableListMetadata {
  SKARVEL_CLASS(TTestMetadata, TSerializableListMetadata)
public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TTestMetadata> f(d);
    f.OnOff("Played", &TTestMetadata::fPlayed);
  }
  using TSerializableListMetadata::TSerializableListMetadata;
  void SetPlayed(bool v) { WriteFieldEx(fPlayed, v, 0x10); }
  bool fPlayed = false;
};

class TTestList : public TSerializableList, public virtual ITestItemList {
  SKARVEL_CLASS(TTestList, TSerializableList)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TestList").XMLNodeName("Items").ListGUIDs(ITestItemList::IID, ITestItem::IID);
    TFieldDeclarer<TTestList> f(d);
    f.String("Name", &TTestList::fName).XMLAttribute();
  }
  using TSerializableList::TSerializableList;
  std::string fName;
  std::string RefusedTitle;  // deletions of items with this title are refused
  std::vector<std::pair<int, int>> Moves;  // (old, new) as the moving hook saw them
  void SetUnique(bool v) { fUnique = v; }
  void SetUseIndex(bool v) { fUseItemsIndex = v; }
  bool PrepareMetadata = false;  // PrepareAssign makes the metadata (else the taking-in does)
  std::vector<std::string> Removed;  // titles as the removal hook saw them leave
  int MisplacedNotices = 0;  // hooks told an index where their item did not stand

protected:
  IInterfacePtr CreateItemMetadata(const IInterfacePtr&) override {
    return CreateInstanceObject<TTestMetadata>(Instance(), this);
  }
  IInterfacePtr PrepareItemMetadata(const IInterfacePtr&, const IInterfacePtr& iGiven) override {
    if (!PrepareMetadata) return nullptr;
    auto md = CreateInstanceObject<TTestMetadata>(Instance(), nullptr);
    AssignItemMetadata(iGiven, md);
    return md;
  }
  void ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override {
    TSerializableList::ItemRemoved(iItem, iMetadata, iIndex);
    if (auto item = std::dynamic_pointer_cast<TTestItem>(iItem)) Removed.push_back(item->fTitle);
  }
  void ItemMoving(const IInterfacePtr&, const IInterfacePtr&, int iOldIndex, int iNewIndex) override {
    Moves.emplace_back(iOldIndex, iNewIndex);
  }
  void ItemDeleting(const IInterfacePtr& iItem, const IInterfacePtr&, int iIndex, bool& ioAllow) override {
    auto item = std::dynamic_pointer_cast<TTestItem>(iItem);
    if (iIndex < 0 || iIndex >= DoGetCount() || DoGetItem(iIndex) != iItem) ++MisplacedNotices;
    if (item && !RefusedTitle.empty() && item->fTitle == RefusedTitle) ioAllow = false;
  }
};

struct TSeen {
  TMessageType Type;
  uint32_t Bits;
  TObjectChangesArray Changes;
};

// A fixture with a virtual clock, an instance with the item class registered,
// and a synchronous recorder of the messages a list sends.
class ListTestBase : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  std::mutex fMutex;
  std::vector<TSeen> fSeen;

  ListTestBase() { fInstance.Factory().RegisterClass<TTestItem>(ITestItem::IID); }

  std::shared_ptr<TTestItem> NewItem(const std::string& iTitle, int iCount = 0) {
    auto item = CreateInstanceObject<TTestItem>(fInstance);
    item->fTitle = iTitle;
    item->fCount = iCount;
    return item;
  }
  std::shared_ptr<TTestList> NewList(bool iOwns = false) { return CreateInstanceObject<TTestList>(fInstance, iOwns); }
  void Watch(TUpdateObject& iObject) {
    iObject.AddObserver(fInstance.GetMessageDispatcher().CreateQueue(
        [this](const TMessageRec& m) {
          std::lock_guard<std::mutex> g(fMutex);
          TSeen seen{m.MessageType, m.DataAt(0).AsCardinal(), {}};
          if (auto p = std::dynamic_pointer_cast<IObjectsChangeMessagePayload>(m.ExtData)) seen.Changes = p->GetChanges();
          fSeen.push_back(seen);
        },
        false));
  }
  std::vector<TSeen> Seen() {
    std::lock_guard<std::mutex> g(fMutex);
    return fSeen;
  }
  static std::vector<std::string> Titles(IBaseList& iList) {
    std::vector<std::string> titles;
    for (auto& item : iList.ToArray()) titles.push_back(std::dynamic_pointer_cast<TTestItem>(item)->fTitle);
    return titles;
  }
};

}  // namespace skarvel::test

#pragma once
// TCartwallPageControl: one page of the cartwall. It holds the page's slots
// with a cart player for every audio slot, numbers the slots, knows which
// slot started last and where the play sequence stands, runs a slot's
// triggers, places new slots on free cells, and reads and writes page files
// (and imports cart set files).
#include <string>
#include <vector>

#include "Classes/lists/ListMetadata.h"
#include "modules/Cartwall/CartwallItems.h"

namespace skarvel {

class TCartwallPageControl;

// The player of one slot of a page; none for a slot without audio.
class TActiveCartwallItemMetadata : public TSerializableListMetadata {
  SKARVEL_CLASS(TActiveCartwallItemMetadata, TSerializableListMetadata)

 public:
  TActiveCartwallItemMetadata(IInstanceData& iInstance, TSerializableList* iOwner, ICartPlayerControlPtr iPlayer)
      : TSerializableListMetadata(iInstance, iOwner), fPlayerControl(std::move(iPlayer)) {}
  ICartPlayerControlPtr GetPlayerControl() { return fPlayerControl; }

 private:
  ICartPlayerControlPtr fPlayerControl;
};

// The slots of a page: every audio slot gets its player when it is added,
// and an ID of its own when it has none or one that another slot took.
class TActiveCartwallItemList : public TCartwallItemList {
  SKARVEL_CLASS(TActiveCartwallItemList, TCartwallItemList)

 public:
  TActiveCartwallItemList(IInstanceData& iInstance, TCartwallPageControl* iPageControl);
  ICartPlayerControlPtr GetPlayerControl(int iIndex);
  // The page is going: slots added or removed from now on have no player.
  void DetachPage() { fPageControl = nullptr; }
  // Why slots of the last load were left out, one line each.
  std::vector<std::string> GetLoadProblems() { return ReadField(fLoadProblems); }

 protected:
  IInterfacePtr CreateItemMetadata(const IInterfacePtr& iItem) override;
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void ReleaseItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  // A slot of an unknown class, or an audio slot without its item, is left
  // out and named in the load problems instead of failing the whole page.
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  ISerializablePtr CreateItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID) override;

 private:
  TCartwallPageControl* fPageControl;  // the owner; cleared when it goes
  std::vector<std::string> fLoadProblems;
  int fLoadPlace = 0;
};

class TCartwallPageControl : public TSerializableObject, public virtual ICartwallPageControl {
  SKARVEL_CLASS(TCartwallPageControl, TSerializableObject)

 public:
  static void DescribeClass(TClassDescription& d);
  // Pages exist only on a cartwall.
  explicit TCartwallPageControl(IInstanceData& iInstance);
  TCartwallPageControl(IInstanceData& iInstance, const ICartwallControlPtr& iCartwallControl, IMutexPtr iMutex);
  ~TCartwallPageControl() override;

  ICartwallControlPtr GetCartwallControl() override { return fCartwallControl.lock(); }
  std::string GetCaption() override { return ReadField(fCaption); }
  void SetCaption(const std::string& iValue) override { WriteField(fCaption, iValue); }
  std::string GetFilename() override { return ReadField(fFilename); }
  void SetFilename(const std::string& iValue) override { WriteField(fFilename, iValue); }
  bool GetModified() override { return ReadField(fModified); }
  void SetModified(bool iValue) override;
  ICartwallItemListPtr GetItems() override { return fItems; }
  IStringsPtr GetSequence() override;
  void SetSequence(const IStringsPtr& iValue) override;
  ICartPlayerControlPtr GetPlayerControl(int iIndex) override;
  ICartPlayerControlPtr GetPlayerControlOfItem(const ICartwallItemPtr& iItem) override;
  ICartwallItemPtr GetCurrentItem() override { return ReadField(fCurrentItem); }
  void GetCurrentItemEx(ICartwallItemPtr& oItem, int64_t& oStartTickCount) override;
  bool PositionItem(const ICartwallItemPtr& iItem, const TGridRect& iNewRect) override;
  ICartwallItemPtr GetItemAtPos(TGridPoint iPosition) override;
  bool GetFirstFreeSpot(TGridPoint iFrom, TGridPoint& oResult) override;
  bool AddPlaylistItems(const IPlaylistPtr& iItems, TGridPoint iPoint, bool iAllowReplaceForFirst) override;
  int GetActiveItemCount() override;
  ICartwallItemPtr GetCurrentInSequence() override { return ReadField(fCurrentInSequence); }
  ICartwallItemPtr GetNextInSequence() override { return ReadField(fNextInSequence); }
  void StartNext() override;
  void StopAll() override;
  void FadeOutAll() override;
  bool CanCloseItem(const ICartwallItemPtr& iItem) override;
  void SelectItem(const ICartwallItemPtr& iItem) override;
  void UnselectItem(const ICartwallItemPtr& iItem) override;
  void LoadFromFile(const std::string& iFilename) override;
  void LoadFromV4XML(const ISXMLNodePtr& iXML) override;
  void SaveToFile(const std::string& iFilename) override;

  // What the last load left out.
  std::vector<std::string> GetLoadProblems();
  // Called by the slot list.
  void PlayerAdded(const ICartPlayerControlPtr& iPlayer);
  void PlayerReleased(const ICartPlayerControlPtr& iPlayer);
  IMutexPtr SharedMutex() const { return MutexPtr(); }

 protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void CheckChanged(bool& ioNeedsUpdate) override;
  void DoUpdate() override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;

 private:
  void RunTriggers(const ICartwallItemPtr& iItem, TCartwallTriggerCondition iCondition);
  void UpdateCurrentItem();
  void UpdateSequence();
  void UpdateNumbering();
  std::vector<ICartwallItemPtr> Items();
  bool Overlaps(const TGridRect& iCells, const ICartwallItemPtr& iExcept);
  TPlayerState StateOf(const ICartwallItemPtr& iItem);
  std::string ContentHash();

  std::string fCaption;
  ICartwallItemListPtr fItems;
  TActiveCartwallItemList* fActiveItems = nullptr;
  IStringsPtr fSequence;
  std::string fFilename;
  bool fModified = false;
  std::string fHashBeforeModified;
  std::weak_ptr<ICartwallControl> fCartwallControl;
  // Weak: the control owns the pages and with them the players.
  std::weak_ptr<ICartwallControl> fObservedControl;
  TObjectID fControlID = 0;
  bool fCartwallControlChanged = false;
  ICartwallItemPtr fCurrentItem;
  int64_t fCurrentItemStartTickCount = 0;
  ICartwallItemPtr fCurrentInSequence;
  ICartwallItemPtr fNextInSequence;
};

}  // namespace skarvel

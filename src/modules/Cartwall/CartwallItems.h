/*
 * Keeps carts and their triggers as lockable, serializable data that holds no player. Simple
 * properties go through ReadField, WriteField and WriteFieldEx, where the last also names the
 * change bit to raise. Slots refer to each other by ID text, so a trigger has no pointer to its
 * target and cannot keep it alive. The number and the selection of a slot are run-time state that
 * the page manages from outside.
 */
#pragma once
// The slots of a cartwall page and their triggers: TCartwallTrigger with its
// list, TBaseCartwallItem (a rectangle of cells with ID, options and
// triggers), TAudioCartwallItem (a slot that plays one playlist item) and
// TCartwallItemList with its look-ups.
#include <string>

#include "Classes/lists/SerializableList.h"
#include "Classes/objects/SerializableObject.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel {

class TCartwallTrigger : public TSerializableObject, public virtual ICartwallTrigger {
  SKARVEL_CLASS(TCartwallTrigger, TSerializableObject)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TCartwallTrigger(IInstanceData& iInstance);

  TCartwallTriggerCondition GetCondition() override { return ReadField(fCondition); }
  void SetCondition(TCartwallTriggerCondition iValue) override { WriteField(fCondition, iValue); }
  TCartwallTriggerAction GetAction() override { return ReadField(fAction); }
  void SetAction(TCartwallTriggerAction iValue) override { WriteField(fAction, iValue); }
  std::string GetOtherItem() override { return ReadField(fOtherItem); }
  void SetOtherItem(const std::string& iValue) override { WriteField(fOtherItem, iValue); }
  // Handed out without a lock: the pointer is set in the constructor, and the list behind it uses
  // the trigger's mutex.
  IActionListPtr GetAdditionalActions() override { return fAdditionalActions; }

 protected:
  // The action is written even at its default: readers of older files expect it.
  void DoSaveXMLData(const std::shared_ptr<ISXMLNode>& iElement, uint32_t iFilter) override;

 private:
  TCartwallTriggerCondition fCondition = tcOnStart;
  TCartwallTriggerAction fAction = taStartItem;
  // ID of the slot that a start, stop or fade action is aimed at. It is looked up when the trigger
  // fires, so the slot may be missing at that time.
  std::string fOtherItem;
  IActionListPtr fAdditionalActions;
};

class TCartwallTriggerList : public TSerializableList, public virtual ICartwallTriggerList {
  SKARVEL_CLASS(TCartwallTriggerList, TSerializableList)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TCartwallTriggerList(IInstanceData& iInstance, bool iOwnsObjects = true)
      : TSerializableList(iInstance, iOwnsObjects) {}
  ICartwallTriggerPtr GetItem(int iIndex) override;

 protected:
  // Whatever class a stored trigger names, it is a trigger.
  ISerializablePtr CreateItem(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iClassID) override;
};

class TBaseCartwallItem : public TSerializableObject, public virtual ICartwallItem {
  SKARVEL_CLASS(TBaseCartwallItem, TSerializableObject)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TBaseCartwallItem(IInstanceData& iInstance);

  int GetIndex() override { return ReadField(fIndex); }
  // Bit 8 marks a new number, apart from 4 for the rectangle and 16 for the options. The page sets
  // the number in its update pass and overwrites a value set elsewhere.
  void SetIndex(int iValue) override { WriteFieldEx(fIndex, iValue, 8); }
  std::string GetID() override { return ReadField(fID); }
  void SetID(const std::string& iValue) override { WriteField(fID, iValue); }
  int GetLeft() override { return ReadField(fLeft); }
  void SetLeft(int iValue) override { WriteFieldEx(fLeft, iValue, 4); }
  int GetTop() override { return ReadField(fTop); }
  void SetTop(int iValue) override { WriteFieldEx(fTop, iValue, 4); }
  int GetWidth() override { return ReadField(fWidth); }
  void SetWidth(int iValue) override { WriteFieldEx(fWidth, iValue, 4); }
  int GetHeight() override { return ReadField(fHeight); }
  void SetHeight(int iValue) override { WriteFieldEx(fHeight, iValue, 4); }
  TGridRect GetRect() override;
  void SetRect(const TGridRect& iValue) override;
  TCartwallItemOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TCartwallItemOptions iValue) override;
  ICartwallTriggerListPtr GetTriggers() override { return fTriggers; }
  std::string GetCaption() override { return "?"; }
  bool GetSelected() override { return ReadField(fSelected); }
  // Sets just the flag. Rules such as one selection per column are applied by the page's
  // SelectItem, so callers who need them go through the page.
  void SetSelected(bool iValue) override { WriteField(fSelected, iValue); }

 protected:
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  // SetOptions calls this inside its update scope, and only for a value that differs. An override
  // has to store the value or call this version, as SetOptions does not store it itself.
  virtual void DoSetOptions(TCartwallItemOptions iValue) { fOptions = iValue; }

 private:
  std::string fID;
  // In grid cells, with left and top counted from 0; a new slot covers one cell.
  int32_t fLeft = 0, fTop = 0, fWidth = 1, fHeight = 1;
  TCartwallItemOptions fOptions;
  // Created in the constructor and locked by the slot's own mutex.
  ICartwallTriggerListPtr fTriggers;
  // Counted from 1, with 0 for a slot without a number. Like the selection it is not declared in
  // DescribeClass; the page works it out from the grid.
  int fIndex = 0;
  bool fSelected = false;
};

class TAudioCartwallItem : public TBaseCartwallItem, public virtual IAudioCartwallItem {
  SKARVEL_CLASS(TAudioCartwallItem, TBaseCartwallItem)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Audio").Description("Audio"); }
  explicit TAudioCartwallItem(IInstanceData& iInstance) : TBaseCartwallItem(iInstance) {}
  // The item is not observed yet, as the message queue comes later; AfterMessageQueueCreated
  // starts that.
  TAudioCartwallItem(IInstanceData& iInstance, IPlaylistItemPtr iItem)
      : TBaseCartwallItem(iInstance), fPlaylistItem(std::move(iItem)) {}

  // Null when the slot was made by the other constructor and nothing has been loaded or assigned
  // since.
  IPlaylistItemPtr GetPlaylistItem() override { return ReadField(fPlaylistItem); }
  // The title of the item; "?" for a slot loaded without one.
  std::string GetCaption() override;

 protected:
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoSaveXMLData(const std::shared_ptr<ISXMLNode>& iElement, uint32_t iFilter) override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  IPersistentObjectPtr DoSave(uint32_t iFilter) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;

 private:
  // Acts on the item held at the moment of the call: pass false before fPlaylistItem is replaced
  // and true afterwards.
  void ObservePlaylistItem(bool iObserve);
  IPlaylistItemPtr fPlaylistItem;
};

// Slots are found by position, by ID or by number, and these must not be mixed up. The position
// shifts when slots are removed and the number when the layout changes, so stored references use
// the ID.
class TCartwallItemList : public TSerializableList, public virtual ICartwallItemList {
  SKARVEL_CLASS(TCartwallItemList, TSerializableList)

 public:
  static void DescribeClass(TClassDescription& d);
  // With iOwnsObjects false the list is a mere selection of slots that belong elsewhere, as
  // GetOtherItems returns it.
  explicit TCartwallItemList(IInstanceData& iInstance, bool iOwnsObjects = true)
      : TSerializableList(iInstance, iOwnsObjects) {}

  ICartwallItemPtr GetItem(int iIndex) override;
  int IndexOfUniqueID(const std::string& iID) override;
  ICartwallItemPtr FindByUniqueID(const std::string& iID) override;
  ICartwallItemPtr FindByIndex(int iIndex) override;
  ICartwallItemListPtr GetOtherItems(const ICartwallItemPtr& iThisItem) override;
};

}  // namespace skarvel

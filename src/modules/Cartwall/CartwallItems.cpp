/*
 * Implements how cart slots and their triggers are stored, locked and watched for changes. A
 * change travels upward: the trigger list posts a message, the slot observing it marks itself
 * changed, and the slot list passes that on. An audio slot watches its playlist item in the same
 * way and carries it through XML and stored objects itself. Observation needs a message queue, so
 * the load methods end it for the old item before they begin it for the new one.
 */
#include "modules/Cartwall/CartwallItems.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Playlist/Actions.h"
#include "Playlist/FileItemCreation.h"

namespace skarvel {

// ---------------------------------------------------------------- triggers

void TCartwallTrigger::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("CartwallTrigger").PersistencyUseClassName(false).ChangeMessage(MSG_CARTWALLTRIGGER_CHANGE);
  TFieldDeclarer<TCartwallTrigger> f(d);
  f.Enum("Condition", &TCartwallTrigger::fCondition, tcOnStart).XMLAttribute();
  f.Enum("Action", &TCartwallTrigger::fAction, taStartItem).XMLAttribute();
  f.String("OtherItem", &TCartwallTrigger::fOtherItem).XMLAttribute();
  f.Serializable("AdditionalActions", &TCartwallTrigger::fAdditionalActions).OmitIfEmpty();
}

TCartwallTrigger::TCartwallTrigger(IInstanceData& iInstance)
    : TSerializableObject(iInstance), fAdditionalActions(CreateActionList(iInstance)) {
  // Trigger and action list guard their data with the same mutex, so one lock covers both.
  fAdditionalActions->SetSharedLock(MutexPtr());
}

void TCartwallTrigger::DoSaveXMLData(const std::shared_ptr<ISXMLNode>& iElement, uint32_t iFilter) {
  TSerializableObject::DoSaveXMLData(iElement, iFilter);
  // The base call has already written the declared attributes; the check keeps its value and fills
  // in the attribute only when it was left out.
  if (!iElement->HasAttribute("Action")) iElement->SetAttribute("Action", TEnum<TCartwallTriggerAction>::ToKey(fAction));
}

void TCartwallTriggerList::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("CartwallTriggers")
      .ListGUIDs(ICartwallTriggerList::IID, ICartwallTrigger::IID)
      .ItemChangeMessages(MSG_CARTWALLTRIGGER_CHANGE, MSG_CARTWALLTRIGGERLIST_ITEMCHANGE);
}

ICartwallTriggerPtr TCartwallTriggerList::GetItem(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  return std::dynamic_pointer_cast<ICartwallTrigger>(DoGetItem(iIndex));
}

ISerializablePtr TCartwallTriggerList::CreateItem(const std::vector<IFactoryClassPtr>&, const std::string&) {
  return CreateInstanceObject<TCartwallTrigger>(Instance());
}

// ---------------------------------------------------------------- slots

void TBaseCartwallItem::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("CartwallItem")
      .TypeDescription("Cartwall item")
      .MessageQueue(mqtAudio)
      .ChangeMessage(MSG_CARTWALLITEM_CHANGE);
  TFieldDeclarer<TBaseCartwallItem> f(d);
  f.String("ID", &TBaseCartwallItem::fID).XMLAttribute();
  // The bit given to Change is the one the setters raise: 4 for the four rectangle fields, 16 for
  // the options. Change both places together.
  f.Integer("Left", &TBaseCartwallItem::fLeft, 0).XMLAttribute().Change(4);
  f.Integer("Top", &TBaseCartwallItem::fTop, 0).XMLAttribute().Change(4);
  f.Integer("Width", &TBaseCartwallItem::fWidth, 1).XMLAttribute().Change(4);
  f.Integer("Height", &TBaseCartwallItem::fHeight, 1).XMLAttribute().Change(4);
  f.EnumSet("Options", "Option", &TBaseCartwallItem::fOptions).Change(16);
  f.Serializable("Triggers", &TBaseCartwallItem::fTriggers).OmitIfEmpty();
}

TBaseCartwallItem::TBaseCartwallItem(IInstanceData& iInstance)
    : TSerializableObject(iInstance), fTriggers(CreateInstanceObject<TCartwallTriggerList>(iInstance, true)) {
  fTriggers->SetSharedLock(MutexPtr());
}

void TBaseCartwallItem::AfterMessageQueueCreated() {
  TSerializableObject::AfterMessageQueueCreated();
  // Without this the trigger messages handled in DoProcessMessage would not arrive.
  if (MessageQueue()) MessageQueue()->BeginObserve(fTriggers);
}

void TBaseCartwallItem::DoProcessMessage(const TMessageRec& iMessage) {
  TSerializableObject::DoProcessMessage(iMessage);
  // Messages of other senders end here, so the cases below concern this slot's own triggers.
  if (iMessage.Sender != fTriggers->GetObjectID()) return;
  switch (iMessage.MessageType) {
    case MSG_LIST_CHANGE:
    case MSG_LIST_ITEMCHANGE:
    case MSG_CARTWALLTRIGGERLIST_ITEMCHANGE:
      // An added, removed or edited trigger counts as a change of the slot itself.
      fChanged |= CHANGE_ALL;
      break;
    default:
      break;
  }
}

TGridRect TBaseCartwallItem::GetRect() {
  TReadScope read(*this);
  // Right and Bottom lie one past the last cell: Left 2 with Width 3 gives Right 5 and covers
  // columns 2, 3 and 4.
  return {fLeft, fTop, fLeft + fWidth, fTop + fHeight};
}

// Inverse of GetRect, so {2, 0, 5, 1} stores width 3 and height 1. The four fields change in one
// update scope, and the slot is marked changed even when the rectangle is the same.
void TBaseCartwallItem::SetRect(const TGridRect& iValue) {
  TUpdateScope update(*this);
  fLeft = iValue.Left;
  fTop = iValue.Top;
  fWidth = iValue.Right - iValue.Left;
  fHeight = iValue.Bottom - iValue.Top;
  fChanged |= CHANGE_ALL;
  update.End();
}

void TBaseCartwallItem::SetOptions(TCartwallItemOptions iValue) {
  TUpdateScope update(*this);
  if (fOptions != iValue) {
    // Goes through the virtual method so that a derived slot can react while the update scope is
    // open.
    DoSetOptions(iValue);
    fChanged |= 16;
  }
  update.End();
}

std::string TAudioCartwallItem::GetCaption() {
  IPlaylistItemPtr item = GetPlaylistItem();
  return item ? item->GetTitle() : TBaseCartwallItem::GetCaption();
}

void TAudioCartwallItem::AfterMessageQueueCreated() {
  TBaseCartwallItem::AfterMessageQueueCreated();
  ObservePlaylistItem(true);
}

void TAudioCartwallItem::ObservePlaylistItem(bool iObserve) {
  // Calls made before the queue exists do nothing; AfterMessageQueueCreated catches up on an item
  // given to the constructor.
  if (!MessageQueue() || !fPlaylistItem) return;
  if (iObserve)
    MessageQueue()->BeginObserve(fPlaylistItem);
  else
    MessageQueue()->EndObserve(fPlaylistItem);
}

void TAudioCartwallItem::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseCartwallItem::DoProcessMessage(iMessage);
  // The sender is compared with the item held now, so a late message from a replaced item is
  // ignored.
  if (iMessage.MessageType == MSG_PLAYLISTITEM_CHANGE && fPlaylistItem &&
      iMessage.Sender == fPlaylistItem->GetObjectID())
    fDeferChanged |= 2;
}

void TAudioCartwallItem::DoSaveXMLData(const std::shared_ptr<ISXMLNode>& iElement, uint32_t iFilter) {
  TBaseCartwallItem::DoSaveXMLData(iElement, iFilter);
  // DescribeClass does not declare the item, so it is written here and read back in DoLoadFromXML
  // under the same name. It gets filter 0 whatever iFilter says, while DoSave passes the filter
  // on.
  if (fPlaylistItem) iElement->AppendChild(fPlaylistItem->SaveAsXMLRenamed(iElement->GetOwnerDocument(), "PlaylistItem", 0));
}

void TAudioCartwallItem::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  TBaseCartwallItem::DoLoadFromXML(iXML);
  // Observation has to end while fPlaylistItem still points to the old item; after the reset there
  // is nothing left to end it with.
  ObservePlaylistItem(false);
  fPlaylistItem = nullptr;
  // With several PlaylistItem children the last one wins; with none the slot stays without an
  // item.
  for (const auto& child : iXML->GetChildNodes())
    if (child->GetNodeName() == "PlaylistItem") fPlaylistItem = CreatePlaylistItemFromXML(Instance(), child);
  ObservePlaylistItem(true);
}

IPersistentObjectPtr TAudioCartwallItem::DoSave(uint32_t iFilter) {
  IPersistentObjectPtr result = TBaseCartwallItem::DoSave(iFilter);
  if (fPlaylistItem) result->SetObject("PlaylistItem", fPlaylistItem->Save(iFilter));
  return result;
}

void TAudioCartwallItem::DoLoad(const IPersistentObjectPtr& iSource) {
  TBaseCartwallItem::DoLoad(iSource);
  IPersistentObjectPtr stored;
  // Without a stored item the slot keeps the one it has, unlike the XML load, which clears it
  // first.
  if (iSource->FindObject("PlaylistItem", stored)) {
    ObservePlaylistItem(false);
    fPlaylistItem = CreatePlaylistItemFromStoredObject(Instance(), stored);
    ObservePlaylistItem(true);
  }
}

void TAudioCartwallItem::DoAssign(TSerializableObject& iSource, bool iCopy) {
  TBaseCartwallItem::DoAssign(iSource, iCopy);
  auto* other = dynamic_cast<TAudioCartwallItem*>(&iSource);
  if (!other || !other->fPlaylistItem) return;
  // The two slots do not end up sharing an item: an existing one takes over the contents and
  // remains the same object, and an empty slot gets a clone.
  if (fPlaylistItem)
    fPlaylistItem->Assign(other->fPlaylistItem);
  else
    fPlaylistItem = std::dynamic_pointer_cast<IPlaylistItem>(other->fPlaylistItem->Clone());
}

// ---------------------------------------------------------------- slot lists

void TCartwallItemList::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("CartwallItems")
      .ListGUIDs(ICartwallItemList::IID, ICartwallItem::IID)
      .ChangeMessage(MSG_CARTWALLITEMS_CHANGE)
      .ItemChangeMessages(MSG_CARTWALLITEM_CHANGE, MSG_CARTWALLITEMS_ITEMCHANGE);
}

ICartwallItemPtr TCartwallItemList::GetItem(int iIndex) {
  TReadScope read(*this);
  // iIndex is the position in the list; FindByIndex looks for the slot's number instead.
  CheckIndex(iIndex);
  return std::dynamic_pointer_cast<ICartwallItem>(DoGetItem(iIndex));
}

int TCartwallItemList::IndexOfUniqueID(const std::string& iID) {
  TReadScope read(*this);
  // The first slot with exactly this ID wins.
  for (int i = 0; i < DoGetCount(); ++i)
    if (auto item = std::dynamic_pointer_cast<ICartwallItem>(DoGetItem(i)); item && item->GetID() == iID) return i;
  return -1;
}

ICartwallItemPtr TCartwallItemList::FindByUniqueID(const std::string& iID) {
  // The lock is held over both steps, so the position cannot go stale before the slot is fetched.
  // IndexOfUniqueID locks again inside it, so read scopes have to nest.
  TReadScope read(*this);
  const int index = IndexOfUniqueID(iID);
  return index < 0 ? nullptr : std::dynamic_pointer_cast<ICartwallItem>(DoGetItem(index));
}

ICartwallItemPtr TCartwallItemList::FindByIndex(int iIndex) {
  TReadScope read(*this);
  // A slot without a number carries 0, so asking for 0 returns the first unnumbered slot.
  for (int i = 0; i < DoGetCount(); ++i)
    if (auto item = std::dynamic_pointer_cast<ICartwallItem>(DoGetItem(i)); item && item->GetIndex() == iIndex)
      return item;
  return nullptr;
}

ICartwallItemListPtr TCartwallItemList::GetOtherItems(const ICartwallItemPtr& iThisItem) {
  // The result does not own its entries: the slots still belong to this list.
  auto result = CreateInstanceObject<TCartwallItemList>(Instance(), false);
  TReadScope read(*this);
  for (int i = 0; i < DoGetCount(); ++i) {
    IInterfacePtr item = DoGetItem(i);
    // A slot is left out only when both comparisons say it is iThisItem. With a null iThisItem
    // nothing is left out.
    if (item.get() != static_cast<IInterface*>(iThisItem.get()) ||
        std::dynamic_pointer_cast<ICartwallItem>(item) != iThisItem)
      result->Add(item);
  }
  return result;
}

}  // namespace skarvel

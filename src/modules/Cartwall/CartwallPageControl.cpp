/*
 * Runs one page of carts: it holds the slots, gives each audio slot a player, and works out which
 * cart is current, which comes next and what number each carries. Adding a slot creates its player
 * and observes it; the player's messages come back to DoProcessMessage, which notes changes or
 * fires triggers. DoUpdate then recomputes the derived state and compares a content hash to see
 * whether the page was edited. Page, slot list and players share one lock, which the creator of
 * the page can supply. Loading and saving end by taking a new hash, so the page then counts as
 * unmodified.
 */
#include "modules/Cartwall/CartwallPageControl.h"

#include <algorithm>
#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "Playlist/PlaylistItem.h"
#include "modules/Cartwall/CartPlayerControl.h"

namespace skarvel {

namespace {

// Right and Bottom are exclusive, so neighbours do not overlap: {0, 0, 2, 1} and {2, 0, 3, 1} fail
// at 2 < 2, while {1, 0, 3, 1} would overlap the first.
bool CartwallPageCellsOverlap(const TGridRect& a, const TGridRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

bool CartwallPageColumnMajor(TCartwallNumbering iNumbering) {
  return iNumbering == cnTopToBottom || iNumbering == cnTopToBottomOccupied;
}

}  // namespace

// ---------------------------------------------------------------- the slot list

TActiveCartwallItemList::TActiveCartwallItemList(IInstanceData& iInstance, TCartwallPageControl* iPageControl)
    : TCartwallItemList(iInstance, true), fPageControl(iPageControl) {
  // The metadata of a slot holds its player, a run-time object that CreateItemMetadata makes anew.
  SetSerializeMetadata(false);
}

// Null for a slot that is not audio or that joined after the page was detached.
ICartPlayerControlPtr TActiveCartwallItemList::GetPlayerControl(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  auto metadata = std::dynamic_pointer_cast<TActiveCartwallItemMetadata>(GetListItemMetadata(iIndex));
  return metadata ? metadata->GetPlayerControl() : nullptr;
}

// Gives an audio slot its player and hands over the page's mutex, so player and page lock as one.
// Other slots get metadata without a player, which callers have to test for.
IInterfacePtr TActiveCartwallItemList::CreateItemMetadata(const IInterfacePtr& iItem) {
  ICartPlayerControlPtr player;
  if (auto audio = std::dynamic_pointer_cast<IAudioCartwallItem>(iItem); audio && fPageControl)
    player = CreateInstanceObject<TCartPlayerControl>(Instance(), fPageControl->Ref<ICartwallPageControl>(),
                                                      fPageControl->SharedMutex(), audio);
  return CreateInstanceObject<TActiveCartwallItemMetadata>(Instance(), this, player);
}

// Makes the ID unique, because triggers and the sequence find slots by it. The newcomer gives way:
// if a copy arrives with an ID already on the page, the copy gets a new GUID and existing
// references keep their target. An empty ID is replaced as well.
void TActiveCartwallItemList::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TCartwallItemList::ValidateItem(iItem, iMetadata, iIndex);
  RequireItemInterface<ICartwallItem>(iItem);
  auto item = std::dynamic_pointer_cast<ICartwallItem>(iItem);
  const std::string id = item->GetID();
  bool taken = id.empty();
  // The slot itself is passed over, so its own ID does not count as taken if it is already in the
  // list.
  for (int i = 0; !taken && i < DoGetCount(); ++i)
    if (DoGetItem(i) != iItem && std::dynamic_pointer_cast<ICartwallItem>(DoGetItem(i))->GetID() == id) taken = true;
  if (taken) item->SetID(TGUID::NewGUID().ToString());
}

void TActiveCartwallItemList::DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TCartwallItemList::DoItemAdded(iItem, iMetadata, iIndex);
  // From here on the player's state changes and triggers reach the page.
  if (auto metadata = std::dynamic_pointer_cast<TActiveCartwallItemMetadata>(iMetadata))
    if (metadata->GetPlayerControl() && fPageControl) fPageControl->PlayerAdded(metadata->GetPlayerControl());
}

void TActiveCartwallItemList::ReleaseItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  // Observation ends before the base class lets go of the slot and its metadata.
  if (auto metadata = std::dynamic_pointer_cast<TActiveCartwallItemMetadata>(iMetadata))
    if (metadata->GetPlayerControl() && fPageControl) fPageControl->PlayerReleased(metadata->GetPlayerControl());
  TCartwallItemList::ReleaseItem(iItem, iMetadata, iIndex);
}

ISerializablePtr TActiveCartwallItemList::CreateItem(const std::vector<IFactoryClassPtr>& iClasses,
                                                     const std::string& iClassID) {
  // Counts failed carts too, so the message gives the place in the file, starting at 1.
  const int place = ++fLoadPlace;
  try {
    return TCartwallItemList::CreateItem(iClasses, iClassID);
  } catch (const std::exception& e) {
    // A cart that cannot be created becomes a line in the problem list instead of an exception
    // that ends the load.
    fLoadProblems.push_back("Cart " + std::to_string(place) + ": " + e.what() + "; cart skipped");
    return nullptr;
  }
}

void TActiveCartwallItemList::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  // Both are reset before the base load, because CreateItem fills them during it.
  fLoadProblems.clear();
  fLoadPlace = 0;
  TCartwallItemList::DoLoadFromXML(iXML);
  // Runs backwards because Delete moves later slots down: with slots 0 to 2, deleting 1 shifts
  // only slot 2, which was already visited.
  for (int i = DoGetCount() - 1; i >= 0; --i) {
    auto audio = std::dynamic_pointer_cast<IAudioCartwallItem>(DoGetItem(i));
    if (audio && !audio->GetPlaylistItem()) {
      fLoadProblems.push_back("Cart at column " + std::to_string(audio->GetLeft() + 1) + ", row " +
                              std::to_string(audio->GetTop() + 1) + ": no playlist item; cart skipped");
      Delete(i);
    }
  }
}

// ---------------------------------------------------------------- the page

void TCartwallPageControl::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("CartwallPage")
      .PersistencyUseClassName(false)
      .MessageQueue(mqtAudio)
      .ChangeMessage(MSG_CARTWALLPAGE_CHANGE);
  TFieldDeclarer<TCartwallPageControl> f(d);
  // These three fields make up the stored page, and ContentHash covers the same three. A new
  // stored field has to go into the hash too, or edits to it will not set the modified flag.
  f.String("Caption", &TCartwallPageControl::fCaption);
  f.Serializable("CartwallItems", &TCartwallPageControl::fItems).OmitIfEmpty();
  f.Strings("Sequence", "Item", &TCartwallPageControl::fSequence);
}

TCartwallPageControl::TCartwallPageControl(IInstanceData& iInstance) : TSerializableObject(iInstance) {
  throw Exception("Default constructor cannot be used");
}

TCartwallPageControl::TCartwallPageControl(IInstanceData& iInstance, const ICartwallControlPtr& iCartwallControl,
                                           IMutexPtr iMutex)
    : TSerializableObject(iInstance), fCartwallControl(iCartwallControl) {
  // Has to come before the list receives MutexPtr(), or page and list would lock different
  // mutexes.
  if (iMutex) SetSharedLock(std::move(iMutex));
  auto items = CreateInstanceObject<TActiveCartwallItemList>(iInstance, this);
  items->SetSharedLock(MutexPtr());
  // The same object as fItems, which keeps it alive, but typed for access to the players.
  fActiveItems = items.get();
  fItems = items;
  fSequence = iInstance.GetFactory().CreateStrings();
}

TCartwallPageControl::~TCartwallPageControl() = default;

void TCartwallPageControl::AfterMessageQueueCreated() {
  TSerializableObject::AfterMessageQueueCreated();
  ICartwallControlPtr control = GetCartwallControl();
  // Remembered so that BeforeDestruction ends observation of this same object. The ID lets
  // DoProcessMessage compare senders without fetching the control; 0 stands for no control.
  fObservedControl = control;
  fControlID = control ? control->GetObjectID() : 0;
  if (MessageQueue()) {
    MessageQueue()->BeginObserve(fItems);
    if (control) MessageQueue()->BeginObserve(control);
  }
  TUpdateScope update(*this);
  // Takes the first content hash. Without it DoUpdate would compare with a hash that was never
  // taken and report a new page as edited.
  SetModified(false);
  update.End();
}

void TCartwallPageControl::BeforeDestruction() {
  SetDeleting();
  if (MessageQueue()) {
    MessageQueue()->EndObserve(fItems);
    if (ICartwallControlPtr control = fObservedControl.lock()) MessageQueue()->EndObserve(control);
  }
  try {
    // ReleaseItem still needs the page to end observation of each player, so clearing comes before
    // DetachPage. An exception is reported and held back so that the remaining cleanup still runs.
    fItems->Clear();
  } catch (...) {
    ReportDroppedException(&Instance(), "TCartwallPageControl.Destroy");
  }
  // Whoever still holds the slot list must not reach the page any more.
  fActiveItems->DetachPage();
  TSerializableObject::BeforeDestruction();
}

void TCartwallPageControl::PlayerAdded(const ICartPlayerControlPtr& iPlayer) {
  if (MessageQueue()) MessageQueue()->BeginObserve(iPlayer);
}

void TCartwallPageControl::PlayerReleased(const ICartPlayerControlPtr& iPlayer) {
  if (MessageQueue()) MessageQueue()->EndObserve(iPlayer);
}

std::vector<std::string> TCartwallPageControl::GetLoadProblems() { return fActiveItems->GetLoadProblems(); }

// ---------------------------------------------------------------- queries

std::vector<ICartwallItemPtr> TCartwallPageControl::Items() {
  // Callers get a copy made under the lock, so they can loop over it even when their own calls
  // change the list.
  std::vector<ICartwallItemPtr> result;
  TReadScope read(*fItems);
  for (int i = 0; i < fItems->GetCount(); ++i) result.push_back(fItems->GetItem(i));
  return result;
}

TPlayerState TCartwallPageControl::StateOf(const ICartwallItemPtr& iItem) {
  ICartPlayerControlPtr player = GetPlayerControlOfItem(iItem);
  // A slot that is null, not on this page or without a player counts as empty, which spares
  // callers the check.
  return player ? player->GetState() : psEmpty;
}

// Covers the slots in list order, so a changed order counts as an edit too.
std::string TCartwallPageControl::ContentHash() {
  // A cart's player writes the length it measured into the cart's item:
  // that is no edit of the page.
  // (Nested objects save unfiltered, so the carts are hashed one by one.)
  std::string text = fCaption + '\n' + fSequence->GetText();
  for (const auto& item : Items()) text += '\n' + item->GetObjectClassID() + ':' + item->GetHash(ITEMFILTER_DURATION);
  return StringToMD5Hex(text);
}

void TCartwallPageControl::SetModified(bool iValue) {
  TUpdateScope update(*this);
  if (iValue != fModified) {
    fModified = iValue;
    fChanged |= CHANGE_ALL;
  }
  // Done even if the flag was already clear: load and save rely on this to make the present
  // content the new baseline.
  if (!fModified) fHashBeforeModified = ContentHash();
  update.End();
}

IStringsPtr TCartwallPageControl::GetSequence() {
  TReadScope read(*this);
  // A copy, so changes to it reach the page only through SetSequence.
  return fSequence->Clone();
}

void TCartwallPageControl::SetSequence(const IStringsPtr& iValue) {
  TUpdateScope update(*this);
  fSequence->Assign(iValue);
  fChanged |= CHANGE_ALL;
  update.End();
}

ICartPlayerControlPtr TCartwallPageControl::GetPlayerControl(int iIndex) {
  return fActiveItems->GetPlayerControl(iIndex);
}

ICartPlayerControlPtr TCartwallPageControl::GetPlayerControlOfItem(const ICartwallItemPtr& iItem) {
  // The list stays locked from the search to the fetch, so the position cannot shift in between.
  TReadScope read(*fItems);
  const int index = iItem ? fItems->IndexOf(iItem) : -1;
  return index < 0 ? nullptr : fActiveItems->GetPlayerControl(index);
}

void TCartwallPageControl::GetCurrentItemEx(ICartwallItemPtr& oItem, int64_t& oStartTickCount) {
  // One lock for both values, so the tick belongs to the cart returned with it.
  TReadScope read(*this);
  oItem = fCurrentItem;
  oStartTickCount = fCurrentItemStartTickCount;
}

ICartwallItemPtr TCartwallPageControl::GetItemAtPos(TGridPoint iPosition) {
  for (const auto& item : Items()) {
    const TGridRect r = item->GetRect();
    // A slot {2, 0, 4, 1} holds columns 2 and 3 of row 0, not column 4.
    if (iPosition.X >= r.Left && iPosition.X < r.Right && iPosition.Y >= r.Top && iPosition.Y < r.Bottom) return item;
  }
  return nullptr;
}

// iExcept lets a slot move onto cells it already covers; null tests against every slot.
bool TCartwallPageControl::Overlaps(const TGridRect& iCells, const ICartwallItemPtr& iExcept) {
  for (const auto& item : Items())
    if (item != iExcept && CartwallPageCellsOverlap(item->GetRect(), iCells)) return true;
  return false;
}

// Walks from iFrom to the end of the grid in numbering direction and does not wrap to earlier
// cells. On a grid 4 wide and 2 high, numbered by rows, {2, 0} leads to {2, 0}, {3, 0} and then
// {0, 1} to {3, 1}: only the first row starts at the given offset. If nothing is free or there is
// no control, oResult is left untouched.
bool TCartwallPageControl::GetFirstFreeSpot(TGridPoint iFrom, TGridPoint& oResult) {
  TReadScope read(*this);
  ICartwallControlPtr control = GetCartwallControl();
  if (!control) return false;
  const int width = control->GetGridWidth(), height = control->GetGridHeight();
  const bool columnMajor = CartwallPageColumnMajor(control->GetNumbering());
  const int outer = columnMajor ? width : height, inner = columnMajor ? height : width;
  const int fromOuter = columnMajor ? iFrom.X : iFrom.Y, fromInner = columnMajor ? iFrom.Y : iFrom.X;
  for (int o = std::max(fromOuter, 0); o < outer; ++o)
    for (int i = o == fromOuter ? std::max(fromInner, 0) : 0; i < inner; ++i) {
      const TGridPoint cell = columnMajor ? TGridPoint{o, i} : TGridPoint{i, o};
      if (!GetItemAtPos(cell)) {
        oResult = cell;
        return true;
      }
    }
  return false;
}

int TCartwallPageControl::GetActiveItemCount() {
  TReadScope read(*this);
  // Fading carts are not counted here, whereas CanCloseItem protects them as well.
  int result = 0;
  for (int i = 0; i < fItems->GetCount(); ++i)
    if (auto player = fActiveItems->GetPlayerControl(i); player && player->GetState() == psPlaying) ++result;
  return result;
}

bool TCartwallPageControl::CanCloseItem(const ICartwallItemPtr& iItem) {
  const TPlayerState state = StateOf(iItem);
  return state != psPlaying && state != psFading;
}

// ---------------------------------------------------------------- changes

bool TCartwallPageControl::PositionItem(const ICartwallItemPtr& iItem, const TGridRect& iNewRect) {
  TUpdateScope update(*this);
  bool result = false;
  // iNewRect names its last column and row inclusively, while slots store exclusive ends: {0, 0,
  // 1, 0} becomes {0, 0, 2, 1}, two cells wide and one high.
  const TGridRect cells{iNewRect.Left, iNewRect.Top, iNewRect.Right + 1, iNewRect.Bottom + 1};
  if (iItem && fItems->IndexOf(iItem) >= 0 && !Overlaps(cells, iItem)) {
    iItem->SetRect(cells);
    result = true;
  }
  update.End();
  return result;
}

// Each item goes to the first free cell from iPoint on; slots just added count as occupied, so a
// list fills one gap after another. If the page fills up midway the result is false, but the items
// already placed stay.
bool TCartwallPageControl::AddPlaylistItems(const IPlaylistPtr& iItems, TGridPoint iPoint,
                                            bool iAllowReplaceForFirst) {
  TUpdateScope update(*this);
  ICartwallControlPtr control = GetCartwallControl();
  bool placed = false;
  const int count = iItems ? iItems->GetCount() : 0;
  for (int n = 0; control && n < count; ++n) {
    placed = false;
    // The occupant is removed before the search so that its cells are free. A playing or fading
    // one stays, and the item goes to the next free spot.
    if (n == 0 && iAllowReplaceForFirst)
      if (ICartwallItemPtr occupant = GetItemAtPos(iPoint); occupant && CanCloseItem(occupant))
        fItems->Remove(occupant);
    TGridPoint spot;
    if (!GetFirstFreeSpot(iPoint, spot)) break;
    const int defaultWidth = control->GetDefaultWidth(), defaultHeight = control->GetDefaultHeight();
    if (defaultWidth < 1 || defaultHeight < 1) continue;
    TGridRect cells{spot.X, spot.Y, spot.X + 1, spot.Y + 1};
    bool found = false;
    // Takes the first size that fits, wide before narrow: a default of 2 by 2 tries 2x2, 2x1, 1x2
    // and 1x1. The last fits, as the spot is free and inside the grid.
    for (int w = defaultWidth; w >= 1 && !found; --w)
      for (int h = defaultHeight; h >= 1 && !found; --h) {
        const TGridRect candidate{spot.X, spot.Y, spot.X + w, spot.Y + h};
        if (candidate.Right <= control->GetGridWidth() && candidate.Bottom <= control->GetGridHeight() &&
            !Overlaps(candidate, nullptr)) {
          cells = candidate;
          found = true;
        }
      }
    auto item = CreateInstanceObject<TAudioCartwallItem>(Instance(), iItems->GetItem(n));
    // The cells are set before the slot joins, so it does not first appear at the default cell.
    item->SetRect(cells);
    fItems->Add(item);
    placed = true;
  }
  update.End();
  return placed;
}

// With the interlock option a column holds one selected cart, so the others in it are unselected
// first. This applies to the two numberings where the number follows from the cell, because the
// column is derived back from the number. With the playing variant, a playing or fading cart in
// the column, the chosen one included, blocks the selection and the old one remains.
void TCartwallPageControl::SelectItem(const ICartwallItemPtr& iItem) {
  TUpdateScope update(*this);
  ICartwallControlPtr control = GetCartwallControl();
  bool refused = !iItem || iItem->GetSelected();
  if (!refused && control && control->GetOptions().Contains(coSelectionInterlockColumn) &&
      (control->GetNumbering() == cnLeftToRight || control->GetNumbering() == cnTopToBottom)) {
    const int column = control->IndexToPosition(iItem->GetIndex()).X;
    std::vector<ICartwallItemPtr> sameColumn;
    for (const auto& other : Items())
      if (control->IndexToPosition(other->GetIndex()).X == column) sameColumn.push_back(other);
    if (control->GetOptions().Contains(coSelectionInterlockColumnPlaying))
      for (const auto& other : sameColumn)
        if (const TPlayerState state = StateOf(other); state == psPlaying || state == psFading) refused = true;
    if (!refused)
      for (const auto& other : sameColumn) other->SetSelected(false);
  }
  if (!refused) iItem->SetSelected(true);
  update.End();
}

void TCartwallPageControl::UnselectItem(const ICartwallItemPtr& iItem) {
  if (iItem) iItem->SetSelected(false);
}

void TCartwallPageControl::StartNext() {
  TUpdateScope update(*this);
  // Both players are looked up before the first click, as a later update pass can move the current
  // and next entries on. At the start of a sequence there is no current cart, and at its end no
  // next one.
  ICartPlayerControlPtr current = GetPlayerControlOfItem(fCurrentInSequence);
  ICartPlayerControlPtr next = GetPlayerControlOfItem(fNextInSequence);
  if (current) current->Click();
  if (next) next->Click();
  update.End();
}

void TCartwallPageControl::StopAll() {
  for (const auto& item : Items())
    if (auto player = GetPlayerControlOfItem(item)) player->StopOrFadeOut();
}

void TCartwallPageControl::FadeOutAll() {
  for (const auto& item : Items())
    if (auto player = GetPlayerControlOfItem(item)) player->FadeOut();
}

void TCartwallPageControl::RunTriggers(const ICartwallItemPtr& iItem, TCartwallTriggerCondition iCondition) {
  // The message can arrive after the slot has left the page; its triggers then no longer run.
  if (!iItem || fItems->IndexOf(iItem) < 0) return;
  ICartwallTriggerListPtr triggers = iItem->GetTriggers();
  TReadScope read(*triggers);
  for (int t = 0; t < triggers->GetCount(); ++t) {
    ICartwallTriggerPtr trigger = triggers->GetItem(t);
    if (trigger->GetCondition() != iCondition) continue;
    // Null when no slot has this ID or the slot has no player; an action aimed at one slot then
    // does nothing.
    ICartPlayerControlPtr other = GetPlayerControlOfItem(fItems->FindByUniqueID(trigger->GetOtherItem()));
    switch (trigger->GetAction()) {
      case taStartItem:
        if (other) other->Play();
        break;
      case taStopItem:
        if (other) other->Stop();
        break;
      case taFadeOutItem:
        if (other) other->FadeOut();
        break;
      case taStopAllOnThisPage:
      case taFadeOutAllOnThisPage:
        for (const auto& item : Items()) {
          // The cart that fired is spared, or a start trigger would end its own cart.
          if (item == iItem) continue;
          if (auto player = GetPlayerControlOfItem(item))
            trigger->GetAction() == taStopAllOnThisPage ? player->StopOrFadeOut() : player->FadeOut();
        }
        break;
      case taNothing:
        break;
    }
    IActionListPtr actions = trigger->GetAdditionalActions();
    // Runs whatever the action above was, so taNothing suits a trigger that consists of additional
    // actions alone.
    if (actions->GetCount() > 0) actions->ExecuteAsync(0, 0);
  }
}

// ---------------------------------------------------------------- messages and the update pass

void TCartwallPageControl::DoProcessMessage(const TMessageRec& iMessage) {
  TSerializableObject::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_CARTWALLITEMS_CHANGE:
      // The page's change bits are 1 for the list, 2 for a slot and 4 for a player.
      if (iMessage.Sender == fItems->GetObjectID()) fChanged |= 1;
      break;
    case MSG_CARTWALLITEMS_ITEMCHANGE:
      if (iMessage.Sender == fItems->GetObjectID()) fChanged |= 2;
      break;
    case MSG_CARTPLAYERCONTROL_CHANGE:
      // There is no sender check: this relies on the page observing just the players of its own
      // slots.
      fChanged |= 4;
      break;
    case MSG_CARTPLAYERCONTROL_TRIGGERS:
      // The player sends its slot as ExtData and the condition as the first value.
      RunTriggers(std::dynamic_pointer_cast<ICartwallItem>(iMessage.ExtData),
                  static_cast<TCartwallTriggerCondition>(iMessage.DataAt(0).AsInteger()));
      break;
    case MSG_CARTWALLCONTROL_CHANGE:
      // Kept apart from fChanged: a new grid or numbering calls for an update pass but is not
      // itself a change of this page. CheckChanged turns the note into that request.
      if (fControlID != 0 && iMessage.Sender == fControlID) fCartwallControlChanged = true;
      break;
    default:
      break;
  }
}

void TCartwallPageControl::CheckChanged(bool& ioNeedsUpdate) {
  TSerializableObject::CheckChanged(ioNeedsUpdate);
  if (fCartwallControlChanged) {
    fCartwallControlChanged = false;
    ioNeedsUpdate = true;
  }
}

// The cart started last is current, even while it fades: with A started at tick 1000 and B at
// 1500, B is chosen. On equal ticks the earlier slot in the list stays. A player without a source
// counts as tick 0 and gives way to one with a later start.
void TCartwallPageControl::UpdateCurrentItem() {
  ICartwallItemPtr current;
  int64_t start = 0;
  for (const auto& item : Items()) {
    ICartPlayerControlPtr player = GetPlayerControlOfItem(item);
    if (!player) continue;
    const TPlayerState state = player->GetState();
    if (state != psPlaying && state != psFading) continue;
    ISourceControlPtr source = player->GetCurrentSourceControl();
    const int64_t tick = source ? source->GetStartTickCount() : 0;
    if (!current || tick > start) {
      current = item;
      start = tick;
    }
  }
  fCurrentItem = current;
  fCurrentItemStartTickCount = current ? start : 0;
}

void TCartwallPageControl::UpdateSequence() {
  std::vector<ICartwallItemPtr> entries;
  // An ID without a slot leaves a null entry, which the loops below pass over.
  for (int i = 0; i < fSequence->GetCount(); ++i) entries.push_back(fItems->FindByUniqueID(fSequence->GetItem(i)));
  // Current is the last playing entry, and next is the first stopped one after it: with A and B
  // playing and C and D stopped, that is B and C. When nothing plays, currentAt stays -1 and the
  // search for next begins at entry 0. It does not wrap around.
  int currentAt = -1;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i)
    if (entries[i] && StateOf(entries[i]) == psPlaying) currentAt = i;
  fCurrentInSequence = currentAt >= 0 ? entries[static_cast<size_t>(currentAt)] : nullptr;
  fNextInSequence = nullptr;
  for (int i = currentAt + 1; i < static_cast<int>(entries.size()); ++i)
    if (entries[i] && StateOf(entries[i]) == psStopped) {
      fNextInSequence = entries[i];
      break;
    }
}

void TCartwallPageControl::UpdateNumbering() {
  ICartwallControlPtr control = GetCartwallControl();
  if (!control) return;
  const TCartwallNumbering numbering = control->GetNumbering();
  const int width = control->GetGridWidth(), height = control->GetGridHeight();
  std::vector<ICartwallItemPtr> items = Items();
  // Slots that get no number are written back as 0, so switching to cnNone clears the old numbers.
  std::vector<int> numbers(items.size(), 0);
  switch (numbering) {
    case cnNone:
      break;
    case cnLeftToRight:
    case cnTopToBottom: {
      std::vector<int> given;
      for (size_t i = 0; i < items.size(); ++i) {
        const int left = items[i]->GetLeft(), top = items[i]->GetTop();
        // Number of the top left cell, with empty cells counted. At left 2, top 1, a grid 5 wide
        // and 4 high gives 1 * 5 + 2 + 1 = 8 by rows and 2 * 4 + 1 + 1 = 10 by columns.
        const int number = numbering == cnLeftToRight ? top * width + left + 1 : left * height + top + 1;
        // A number goes to the first slot that claims it and later ones keep 0. A slot beyond the
        // edge can claim another's: at width 5, left 5 in row 0 gives 6, just like left 0 in row
        // 1.
        if (std::find(given.begin(), given.end(), number) == given.end()) {
          numbers[i] = number;
          given.push_back(number);
        }
      }
      break;
    }
    case cnLeftToRightOccupied:
    case cnTopToBottomOccupied: {
      // Numbers the existing slots without gaps. By rows, slots at (left, top) (3, 0), (0, 1) and
      // (1, 0) get 2, 3 and 1. Positions are sorted instead of the slots, so each number finds its
      // way back to its slot; ties keep list order.
      std::vector<size_t> order(items.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      const bool rows = numbering == cnLeftToRightOccupied;
      std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const std::pair<int, int> ka = rows ? std::pair(items[a]->GetTop(), items[a]->GetLeft())
                                            : std::pair(items[a]->GetLeft(), items[a]->GetTop());
        const std::pair<int, int> kb = rows ? std::pair(items[b]->GetTop(), items[b]->GetLeft())
                                            : std::pair(items[b]->GetLeft(), items[b]->GetTop());
        return ka < kb;
      });
      for (size_t n = 0; n < order.size(); ++n) numbers[order[n]] = static_cast<int>(n) + 1;
      break;
    }
  }
  for (size_t i = 0; i < items.size(); ++i) items[i]->SetIndex(numbers[i]);
}

void TCartwallPageControl::DoUpdate() {
  TSerializableObject::DoUpdate();
  UpdateCurrentItem();
  UpdateSequence();
  UpdateNumbering();
  // Finds edits made directly on a slot as well, since those do not pass through the page. Once
  // set, the flag stays until SetModified(false), even if the content returns to what it was, so
  // no hash is needed meanwhile.
  if (!fModified && ContentHash() != fHashBeforeModified) {
    fModified = true;
    fChanged |= CHANGE_ALL;
  }
}

// ---------------------------------------------------------------- files

void TCartwallPageControl::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  TSerializableObject::DoLoadFromXML(iXML);
  // The loaded content becomes the baseline; otherwise the next update pass would report it as
  // edited.
  SetModified(false);
}

void TCartwallPageControl::SaveToFile(const std::string& iFilename) {
  TUpdateScope update(*this);
  ISXMLDocumentPtr document = Instance().GetFactory().CreateXMLDocument();
  document->SetDocumentElement(SaveAsXML(document, 0));
  // If writing throws, the lines below do not run, and file name and modified flag stay as they
  // were.
  document->SaveToFile(iFilename, true);
  fFilename = iFilename;
  fChanged |= CHANGE_ALL;
  SetModified(false);
  update.End();
}

void TCartwallPageControl::LoadFromFile(const std::string& iFilename) {
  // Read before the update scope opens, so a file that throws here leaves the page alone.
  ISXMLDocumentPtr document = CreateXMLDocFromFile(iFilename);
  TUpdateScope update(*this);
  const std::filesystem::path path(iFilename);
  // The extension picks the format, in either letter case. An import takes its caption from the
  // file name, so "Morning.SKC" gives "Morning", and leaves fFilename as it was, because
  // SaveToFile writes the other format.
  if (LowerCaseASCII(path.extension().string()) == ".skc") {
    ISXMLNodePtr cartwall;
    if (document->GetDocumentElement()->TrySelectNode("CartWall", cartwall)) {
      LoadFromV4XML(cartwall);
      fCaption = path.stem().string();
    }
  } else {
    LoadFromXML(document->GetDocumentElement());
    fFilename = iFilename;
  }
  fChanged |= CHANGE_ALL;
  // Comes after the caption is set, as the caption is part of the hash.
  SetModified(false);
  update.End();
  // Skipped carts do not make the load fail; they are joined into one warning after the update has
  // ended.
  const std::vector<std::string> problems = GetLoadProblems();
  if (problems.empty()) return;
  std::string text;
  for (const auto& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, "Cartwall page " + iFilename + ": " + text);
}

// Works in two passes, because a trigger can name a slot that comes later in the file. The first
// creates slots and triggers and notes the ID for each node; the second replaces the node numbers
// in the triggers by those IDs.
void TCartwallPageControl::LoadFromV4XML(const ISXMLNodePtr& iXML) {
  TUpdateScope update(*this);
  fItems->Clear();
  std::vector<ISXMLNodePtr> nodes;
  for (const auto& node : iXML->GetChildNodes()) nodes.push_back(node);
  // One entry per child node, whatever its name, since a trigger's target number is used as a
  // position among all of them, counted from 0.
  std::vector<std::string> slotIDs(nodes.size());
  std::vector<ICartwallTriggerPtr> triggers;
  for (size_t n = 0; n < nodes.size(); ++n) {
    if (nodes[n]->GetNodeName() != "CartSlot") continue;
    ICartwallItemPtr cart;
    for (const auto& child : nodes[n]->GetChildNodes()) {
      const std::string name = child->GetNodeName();
      if (name == "Stack" || name == "Content") {
        IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
        playlist->LoadFromXML(child);
        // An empty stack gives no slot, and of a longer one just the first item is taken.
        if (playlist->GetCount() == 0) continue;
        TGridPoint spot;
        // Slots are one cell in size and take free cells in file order. When the grid is full, the
        // rest of this node is skipped.
        if (!GetFirstFreeSpot({0, 0}, spot)) break;
        auto item = CreateInstanceObject<TAudioCartwallItem>(Instance(), playlist->GetItem(0));
        item->SetRect({spot.X, spot.Y, spot.X + 1, spot.Y + 1});
        fItems->Add(item);
        cart = item;
        // Read after Add, because the new slot gets its ID from ValidateItem there.
        slotIDs[n] = item->GetID();
      } else if (name == "Triggers" && cart) {
        // Needs a cart made earlier in the same node; triggers standing before the content are
        // passed over.
        for (const auto& node : child->GetChildNodes()) {
          if (node->GetNodeName() != "Trigger") continue;
          const std::string type = node->GetAttribute("type");
          // A trigger of any type other than these three is dropped.
          TCartwallTriggerAction action;
          if (type == "START")
            action = taStartItem;
          else if (type == "STOP")
            action = taStopItem;
          else if (type == "FADE")
            action = taFadeOutItem;
          else
            continue;
          auto trigger = CreateInstanceObject<TCartwallTrigger>(Instance());
          trigger->SetCondition(tcOnStart);
          trigger->SetAction(action);
          // Still the number from the file, until the last loop puts an ID in its place.
          trigger->SetOtherItem(node->GetAttribute("player"));
          cart->GetTriggers()->Add(trigger);
          triggers.push_back(trigger);
        }
      }
    }
  }
  for (const auto& trigger : triggers) {
    const std::string target = trigger->GetOtherItem();
    // At most nine digits, so stoul cannot overflow even with a 32-bit unsigned long: 999999999
    // still fits. Other text is kept as it stands.
    const bool digits = !target.empty() && target.size() < 10 &&
                        std::all_of(target.begin(), target.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) continue;
    const size_t m = std::stoul(target);
    // With target "2" this takes the ID noted for the third child node; a number past the last
    // node is left unchanged.
    if (m < slotIDs.size()) trigger->SetOtherItem(slotIDs[m]);
  }
  update.End();
}

}  // namespace skarvel

/*
 * Implements a playlist item that holds a playlist for each region, 1 to 255, to be played side by
 * side. The playlists are created on demand, share the item's lock and are observed, so an edit
 * inside one marks the item's content as changed and DoUpdate takes over the longest durations.
 * For playout, DoGetMultiPlaylist prepares working playlists, has FillRegion bring the shorter
 * ones up to the longest, and adds each under the instance regions mapped to it. Assigning and
 * loading go through GetOrCreateContent and DeleteContent, which keep the observation in step.
 */
#include "Playlist/RegionContainerPlaylistItem.h"

#include <cmath>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "Playlist/ItemTools.h"
#include "Playlist/MultiPlaylist.h"

namespace skarvel {

namespace {

using T = TRegionContainerPlaylistItem;
// Region numbers index fContent directly; 0 means no region, and its slot is left unfilled here.
constexpr int FIRST_REGION = 1, LAST_REGION = 255;
constexpr double FILLER_FADE_IN = 2.0;  // seconds after the cut-in point

// uint8_t already caps the number at 255, so 0 is the one value refused.
int CheckedRegion(uint8_t iRegion) {
  if (iRegion < FIRST_REGION) throw ERangeError("Range check error");
  return iRegion;
}

}  // namespace

// Region contents and filler are not declared as fields; the save and load methods below handle
// them by hand.
void T::DescribeClass(TClassDescription& d) {
  d.ClassID("RegionContainer").Description("Region Container");
  TFieldDeclarer<T> f(d);
  f.Enum("AutoFill", &T::fAutoFillMethod, afmSilence);
}

T::~TRegionContainerPlaylistItem() {
  SetDeleting();
  for (auto& content : fContent) content.reset();
}

// Both values are set after the base call, so they replace whatever it put there.
void T::AfterClassConfig(const TClassConfig& iConfig) {
  TAggregatedPlaylistItem::AfterClassConfig(iConfig);
  fItemType = pitContainer;
  fAutoStartNext = true;
}

// Existing contents have to follow to the new mutex; later ones get it in GetOrCreateContent.
void T::SetMutex(IMutexPtr iMutex) {
  TAggregatedPlaylistItem::SetMutex(iMutex);
  for (auto& content : fContent)
    if (content) content->SetSharedLock(iMutex);
}

// ---------------------------------------------------------------- regions

bool T::DoHasContent(int iRegion) const { return fContent[iRegion] && fContent[iRegion]->GetCount() > 0; }

bool T::HasContent(uint8_t iRegion) {
  const int region = CheckedRegion(iRegion);
  TReadScope read(*this);
  return DoHasContent(region);
}

// Takes an update scope because it may create the playlist. After GetContent(3) on a new item
// region 3 has a playlist, yet HasContent(3) stays false until that holds an item.
IPlaylistPtr T::GetContent(uint8_t iRegion) {
  const int region = CheckedRegion(iRegion);
  TUpdateScope update(*this);
  return GetOrCreateContent(region);
}

// Without the observation DoProcessMessage would not hear of edits in the new playlist.
IPlaylistPtr T::GetOrCreateContent(int iRegion) {
  IPlaylistPtr& content = fContent[iRegion];
  if (!content) {
    content = CreateInstanceObject<TRegionContentPlaylist>(Instance(), false);
    content->SetSharedLock(MutexPtr());
    if (MessageQueue()) MessageQueue()->BeginObserve(content);
  }
  return content;
}

// Observation ends while the pointer still names the playlist. A region without one returns early
// and marks no change.
void T::DeleteContent(int iRegion) {
  IPlaylistPtr& content = fContent[iRegion];
  if (!content) return;
  if (MessageQueue()) MessageQueue()->EndObserve(content);
  content.reset();
  fChanged |= CHANGE_ALL;
}

// The union of what the filled regions' playlists report for their own number; the region passed
// in plays no part.
TSetOfByte T::GetRegions(uint8_t) {
  TReadScope read(*this);
  TSetOfByte result;
  for (int r = FIRST_REGION; r <= LAST_REGION; ++r)
    if (DoHasContent(r)) result = result | fContent[r]->GetRegions(static_cast<uint8_t>(r));
  return result;
}

// With iPlayedRegionsOnly the instance's mapping decides: entries 0, 3, 3, 5 lead to a look at
// regions 3 and 5, so content in region 7 alone counts as empty.
bool T::DoIsContentEmpty(bool iPlayedRegionsOnly) {
  if (!iPlayedRegionsOnly) {
    for (int r = FIRST_REGION; r <= LAST_REGION; ++r)
      if (DoHasContent(r)) return false;
    return true;
  }
  for (uint8_t entry : Instance().GetRegionMapping())
    if (entry != 0 && DoHasContent(entry)) return false;
  return true;
}

// ---------------------------------------------------------------- changes

void T::DoProcessMessage(const TMessageRec& iMessage) {
  // Messages of the observed contents arrive here. A list change counts when its first data value
  // has the CHANGE_LIST_ITEMS bit; one without data adds no flag.
  TAggregatedPlaylistItem::DoProcessMessage(iMessage);
  // Recalculated times (laying the regions out recalculates them) are no
  // content change: acting on them would rebuild without end.
  if (iMessage.MessageType == MSG_PLAYLIST_ITEMCHANGE)
    fDeferChanged |= ITEMCHANGE_CONTENT;
  else if (iMessage.MessageType == MSG_PLAYLIST_CHANGE && iMessage.Data && !iMessage.Data->empty() &&
           ((*iMessage.Data)[0].AsInt64() & CHANGE_LIST_ITEMS))
    fDeferChanged |= ITEMCHANGE_CONTENT;
}

// Regions run in parallel, so the longest one counts. The two maxima may come from different
// regions: durations 60 and 58 with effective durations 50 and 55 give 60 and 55. Without content
// both become 0.
void T::DoUpdate() {
  TAggregatedPlaylistItem::DoUpdate();
  if (!(fChanged & ITEMCHANGE_CONTENT)) return;
  TTimeValue duration = 0, effective = 0;
  for (int r = FIRST_REGION; r <= LAST_REGION; ++r) {
    if (!DoHasContent(r)) continue;
    duration = std::max(duration, fContent[r]->GetDuration());
    effective = std::max(effective, fContent[r]->GetEffectiveDuration());
  }
  SetDuration(duration);
  fEffectiveDuration = effective;
}

// ---------------------------------------------------------------- checks and walks

std::string T::DoErrorCheck() {
  std::vector<std::string> lines;
  for (int r = FIRST_REGION; r <= LAST_REGION; ++r) {
    std::vector<std::string> region = CollectItemErrors(fContent[r]);
    lines.insert(lines.end(), region.begin(), region.end());
  }
  return JoinTexts(lines, ", ");
}

// Contents are walked for the regions in iRegions, but the filler whatever the set holds, since it
// belongs to no region.
void T::DoTraverse(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                   const TSetOfByte& iRegions) {
  TAggregatedPlaylistItem::DoTraverse(iBeforeCallback, iAfterCallback, iRegions);
  for (int r = FIRST_REGION; r <= LAST_REGION; ++r)
    if (iRegions.Contains(r) && DoHasContent(r)) fContent[r]->TraverseEx(iBeforeCallback, iAfterCallback, iRegions);
  if (fFiller) fFiller->TraverseEx(iBeforeCallback, iAfterCallback, iRegions, true);
}

// ---------------------------------------------------------------- layout

void T::FillRegion(const IPlaylistPtr& ioWorking, TTimeValue iLongestDuration, TTimeValue iLongestEffective,
                   TTimeValue iFillerLength, TTimeValue& oExtraOffset) {
  const bool fillerMethod = fAutoFillMethod == afmFillerFadeOut || fAutoFillMethod == afmFillerFadeIn;
  // Whole fillers go in while one more still ends short of the target. With a target of 100, a
  // region of 70 and clones that each add 12, two go in (82, 94) and a gap of 6 remains. The
  // comparison is strict, so an exact fit is left to the last piece below. A filler length of 0
  // would loop without end, hence the test.
  if (fillerMethod && fFiller)
    while (iFillerLength > 0 && iLongestEffective > ioWorking->GetEffectiveDuration() + iFillerLength)
      ioWorking->Add(std::dynamic_pointer_cast<IPlaylistItem>(fFiller->Clone()));
  const TTimeValue gap = iLongestEffective - ioWorking->GetEffectiveDuration();
  oExtraOffset = 0;
  // A difference within floating-point rounding counts as no gap.
  if (gap <= 0 || std::fabs(gap) < 1e-12) return;
  switch (fAutoFillMethod) {
    case afmNone:
      break;
    case afmSilence:
      // Spreads the silence over the joins between items: a longest duration of 100, a region of
      // 90 and 3 items give 10 / 2 = 5. With fewer than two items there is no join to widen.
      if (ioWorking->GetCount() >= 2)
        oExtraOffset = (iLongestDuration - ioWorking->GetDuration()) / (ioWorking->GetCount() - 1);
      break;
    case afmFillerFadeOut:
      if (fFiller) {
        // A clone, because its cue points change while fFiller has to stay as it is for other
        // regions. A gap of 6 puts the fade-out 6 seconds after the cue-in.
        auto filler = std::dynamic_pointer_cast<IPlaylistItem>(fFiller->Clone());
        filler->SetCuePosition(ptFadeOut, filler->GetEffectiveCuePosition(ptCueIn) + gap);
        ioWorking->Add(filler);
      }
      break;
    case afmFillerFadeIn:
      if (fFiller) {
        auto filler = std::dynamic_pointer_cast<IPlaylistItem>(fFiller->Clone());
        // Read before the cue-in moves. An end of 12 and a gap of 6 put the cue-in at 6 and the
        // fade-in at 8; the limits keep the first from going below 0 and the second from passing
        // the end.
        const TTimeValue end = filler->GetEffectivePlaybackEnd();
        filler->SetCuePosition(ptCueIn, std::max(end - gap, 0.0));
        filler->SetCuePosition(ptFadeIn, std::min(filler->GetEffectiveCuePosition(ptCueIn) + FILLER_FADE_IN, end));
        ioWorking->Add(filler);
      }
      break;
  }
}

IMultiPlaylistPtr T::DoGetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) {
  oErrorCount = 0;
  const TInstanceRegionMapping mapping = Instance().GetRegionMapping();
  auto result = CreateInstanceObject<TMultiPlaylist>(Instance(), false);
  // This path adds the stored content itself, without filling it, and leaves oErrorCount at 0.
  if (mapping[0] != 0) {
    // A single-region instance plays that one region as ordinary programme.
    if (fContent[mapping[0]]) result->AddPlaylist(fContent[mapping[0]], 0, false, 0, 0, 0, iBlacklist);
    return result;
  }
  // Several instance regions may map to one content region, which is prepared once: entries 3, 3,
  // 5 give 3 and 5.
  std::vector<int> played;
  const int active = std::clamp(Instance().GetActiveRegionCount(), 0, LAST_REGION);
  for (int k = 1; k <= active; ++k) played.push_back(mapping[k]);
  std::sort(played.begin(), played.end());
  played.erase(std::unique(played.begin(), played.end()), played.end());

  const bool fillerMethod = fAutoFillMethod == afmFillerFadeOut || fAutoFillMethod == afmFillerFadeIn;
  const TTimeValue fillerLength = fillerMethod && fFiller ? fFiller->GetEffectivePlaybackDuration() : 0;
  // The longest lengths have to be known before a region can be filled, so the played regions are
  // walked twice.
  TTimeValue longestDuration = 0, longestEffective = 0;
  for (int r : played) {
    // Sorting puts a 0 first, so this is thrown before any content is touched.
    if (r == 0) throw ERangeError("Range check error");
    if (!fContent[r]) continue;
    fContent[r]->UpdateBacktiming();
    longestDuration = std::max(longestDuration, fContent[r]->GetDuration());
    longestEffective = std::max(longestEffective, fContent[r]->GetEffectiveDuration());
  }
  for (int r : played) {
    // Filling and blacklist act on this playlist, not on the stored one. A region without content
    // starts empty and can still be filled.
    IPlaylistPtr working = Instance().GetFactory().CreatePlaylist();
    if (fContent[r]) working->Assign(fContent[r]);
    // Counted before the blacklist applies, so removed items are included.
    oErrorCount += working->GetErrorCount();
    // Remove is repeated because an item may occur more than once. The target lengths were
    // measured earlier, so FillRegion can make up for the time freed here.
    if (iBlacklist)
      for (int b = 0; b < iBlacklist->GetCount(); ++b)
        while (working->Contains(iBlacklist->GetItem(b))) working->Remove(iBlacklist->GetItem(b));
    TTimeValue extraOffset = 0;
    FillRegion(working, longestDuration, longestEffective, fillerLength, extraOffset);
    // With the entries 3, 3, 5 from above, region 3 is added for k = 1 and k = 2. Slot 0 cannot
    // match, as mapping[0] is 0 on this path and r is not.
    for (int k = 0; k < static_cast<int>(mapping.size()); ++k)
      if (mapping[k] == r)
        result->AddPlaylist(working, 0, true, static_cast<uint8_t>(k), 0, extraOffset, iBlacklist);
  }
  return result;
}

// ---------------------------------------------------------------- copying

void T::DoAssign(TSerializableObject& iSource, bool iCopy) {
  TAggregatedPlaylistItem::DoAssign(iSource, iCopy);
  auto* source = dynamic_cast<IRegionContainerPlaylistItem*>(&iSource);
  if (!source) throw EIntfCastError("Interface not supported");
  for (int r = FIRST_REGION; r <= LAST_REGION; ++r) {
    // HasContent is asked first because GetContent would create an empty playlist in the source.
    if (!source->HasContent(static_cast<uint8_t>(r))) {
      DeleteContent(r);
      continue;
    }
    IPlaylistPtr content = source->GetContent(static_cast<uint8_t>(r));
    if (iCopy) GetOrCreateContent(r)->AssignCopy(content);
    else GetOrCreateContent(r)->Assign(content);
  }
  IPlaylistItemPtr filler = source->GetFiller();
  // Cloned whatever iCopy says, so the two containers do not share a filler.
  fFiller = filler ? std::dynamic_pointer_cast<IPlaylistItem>(filler->Clone()) : nullptr;
}

// ---------------------------------------------------------------- stored forms

bool T::IsKnownStoredName(const std::string& iName) {
  return iName == "RegionContent" || iName == "Filler" || iName == "Content" ||
         TAggregatedPlaylistItem::IsKnownStoredName(iName);
}

void T::DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) {
  TAggregatedPlaylistItem::DoSaveXMLData(iElement, iFilter);
  // With this filter neither contents nor filler are written, and loading the result gives a
  // container without them.
  if (iFilter & ITEMFILTER_PLAYLIST) return;
  ISXMLDocumentPtr document = iElement->GetOwnerDocument();
  for (int r = FIRST_REGION; r <= LAST_REGION; ++r) {
    if (!DoHasContent(r)) continue;
    ISXMLNodePtr content = fContent[r]->SaveAsXML(document, 0);
    content->SetAttribute("Region", std::to_string(r));
    iElement->AppendChild(content);
  }
  if (fFiller) {
    // The XML form wraps the filler in a one-item playlist; DoLoadFromXML takes item 0 out again.
    IPlaylistPtr holder = Instance().GetFactory().CreatePlaylist();
    holder->Add(fFiller);
    iElement->AppendChild(holder->SaveAsXMLRenamed(document, "Filler", 0));
  }
}

void T::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  TAggregatedPlaylistItem::DoLoadFromXML(iXML);
  // Cleared first, so regions absent from the XML do not keep their old content.
  for (int r = FIRST_REGION; r <= LAST_REGION; ++r) DeleteContent(r);
  fFiller.reset();
  for (auto child : iXML->GetChildNodes()) {
    const std::string name = child->GetNodeName();
    if (name == "RegionContent") {
      int32_t region = 0;
      // Text that is no number counts as region 0 and is skipped without a report; 300 is reported
      // and skipped, 7 is loaded.
      if (!TryStrToInt32(child->GetAttribute("Region"), region)) region = 0;
      if (region < 0 || region > LAST_REGION) {
        // A bad region number loses that region, not the whole item.
        ReportLoadProblem("RegionContent: region " + std::to_string(region) + " is out of range");
        continue;
      }
      if (region != 0) GetOrCreateContent(region)->LoadFromXML(child);
    } else if (name == "Filler") {
      IPlaylistPtr holder = Instance().GetFactory().CreatePlaylist();
      holder->LoadFromXML(child);
      if (holder->GetCount() > 0) fFiller = holder->GetItem(0);
    }
  }
}

// Contents are keyed by region number, "1" to "255", under "Content"; the filler is stored
// directly, without the playlist around it.
IPersistentObjectPtr T::DoSave(uint32_t iFilter) {
  IPersistentObjectPtr result = TAggregatedPlaylistItem::DoSave(iFilter);
  IPersistentObjectPtr content = result->CreateObject("Content");
  for (int r = FIRST_REGION; r <= LAST_REGION; ++r)
    if (DoHasContent(r)) content->SetObject(std::to_string(r), fContent[r]->Save(0));
  if (fFiller) result->SetObject("Filler", fFiller->Save(0));
  return result;
}

void T::DoLoad(const IPersistentObjectPtr& iSource) {
  TAggregatedPlaylistItem::DoLoad(iSource);
  for (int r = FIRST_REGION; r <= LAST_REGION; ++r) DeleteContent(r);
  IPersistentObjectPtr content;
  if (iSource->FindObject("Content", content) && content)
    for (int r = FIRST_REGION; r <= LAST_REGION; ++r) {
      IPersistentObjectPtr region;
      if (content->FindObject(std::to_string(r), region) && region) GetOrCreateContent(r)->Load(region);
    }
  IPersistentObjectPtr filler;
  // A source without "Filler" clears the filler held before.
  fFiller = iSource->FindObject("Filler", filler) ? CreatePlaylistItemFromPersistentObject(Instance(), filler) : nullptr;
}

}  // namespace skarvel

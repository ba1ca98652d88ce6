/*
 * Opens live inputs as audio sources for playlist items. OpenInput copies the item's input
 * settings, asks the instance's record routing for the device assigned to the input's node and
 * builds a record source on it. The finite item wraps that source in a slave source which carries
 * the item's duration.
 */
#include "Playlist/FiniteLiveFeedPlaylistItem.h"

#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/ItemSourceServices.h"

namespace skarvel {

ILiveFeedPlaylistItem::~ILiveFeedPlaylistItem() = default;
IFiniteLiveFeedPlaylistItem::~IFiniteLiveFeedPlaylistItem() = default;
IInfiniteLiveFeedPlaylistItem::~IInfiniteLiveFeedPlaylistItem() = default;

namespace {
// The record source gives up on an input that delivers nothing for this long.
constexpr int LIVE_FEED_TIMEOUT = 10;
}  // namespace

// Input 3 gives "LiveFeed_Input3"; the routing is asked by this exact text, so changing it would
// lose the devices assigned to the nodes.
std::string LiveFeedNodeID(int iIndex) { return "LiveFeed_Input" + std::to_string(iIndex); }

template <class TBase>
IAudioSourcePtr TLiveFeedItemFields<TBase>::OpenInput() {
  int index, fadeIn, silence;
  TTimeValue delay;
  {
    // One read scope covers all four fields, so a change made meanwhile cannot mix old and new
    // settings. The scope ends before the routing is called.
    TReadScope read(*this);
    index = fRecordDeviceIndex;
    delay = fDelay;
    fadeIn = fFadeIn;
    silence = fSilenceDetection;
  }
  // The routing takes its own locks; it is asked outside the item's.
  auto routing = this->Instance().GetRecordRouting();
  if (!routing) throw Exception("No record routing for " + LiveFeedNodeID(index));
  IRecordDevicePtr device = routing->GetRecordDevice(LiveFeedNodeID(index));
  return RecordAudioSourceFactory(this->Instance())
      .CreateRecordDeviceAudioSource(this->template Ref<IPlaylistItem>(), device, delay, fadeIn, LIVE_FEED_TIMEOUT,
                                     silence);
}

// The header declares these two instantiations extern and OpenInput's body is visible only here,
// so a further base class needs its own line in both places.
template class TLiveFeedItemFields<TCueablePlaylistItem>;
template class TLiveFeedItemFields<TPlayablePlaylistItem>;

// ---------------------------------------------------------------- TFiniteLiveFeedPlaylistItem

void TFiniteLiveFeedPlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("LiveFeed").Description("Live Feed");
  DeclareLiveFeedFields<TFiniteLiveFeedPlaylistItem>(d);
}

TPlaylistItemCapabilities TFiniteLiveFeedPlaylistItem::GetCapabilities() {
  return TCueablePlaylistItem::GetCapabilities() | TPlaylistItemCapabilities{picEditDuration};
}

IStringsPtr TFiniteLiveFeedPlaylistItem::DoConsistencyCheck() {
  IStringsPtr messages = TCueablePlaylistItem::DoConsistencyCheck();
  // Reported as a message beside those of the base class, not thrown; a duration of 0 does not
  // stop BuildSource.
  if (GetDuration() == 0) messages->Add("Duration should be greater than 0 seconds.");
  return messages;
}

IAudioSourcePtr TFiniteLiveFeedPlaylistItem::BuildSource(TAudioPurpose) {
  IAudioSourcePtr input = OpenInput();
  return AudioSourceFactory(Instance()).CreateSlaveAudioSource(Ref<IPlaylistItem>(), input, GetDuration(), true);
}

}  // namespace skarvel

/*
 * Builds the audio source of a playlist item that plays a network stream for a set duration, and
 * holds the settings code that two different parent classes share. BuildSource first has
 * OpenStream connect to the address, then wraps the resulting source together with the item's
 * duration. The consistency check adds its complaints about an empty address or a zero duration to
 * those of the parent class.
 */
#include "Playlist/StreamPlaylistItem.h"

#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/PlaceholderTemplates.h"

namespace skarvel {

IStreamPlaylistItem::~IStreamPlaylistItem() = default;
IFiniteStreamPlaylistItem::~IFiniteStreamPlaylistItem() = default;
IInfiniteStreamPlaylistItem::~IInfiniteStreamPlaylistItem() = default;

// The connection is made outside the item's lock: a server that takes it and
// then says nothing keeps the open waiting up to its time-out, and whoever
// reads the item meanwhile (a playlist walking its items under its own lock)
// must not wait with it.
template <class TBase>
IAudioSourcePtr TStreamItemFields<TBase>::OpenStream() {
  const IPlaylistItemPtr self = this->template Ref<IPlaylistItem>();
  std::string url;
  int fadeIn = 0, timeout = 0, silenceDetection = 0;
  {
    // All settings are copied within one read scope, so they belong together and the connection
    // below needs no field of the item. Expansion works on the copy and leaves fURL as it is.
    TReadScope read(*this);
    url = this->GetOptions().Contains(pioExpandVariables) ? ExpandItemVariables(this->Instance(), self, fURL) : fURL;
    fadeIn = fFadeIn;
    timeout = fTimeout;
    silenceDetection = fSilenceDetection;
  }
  return AudioSourceFactory(this->Instance())
      .CreateNetworkStreamAudioSource(self, url, 0, fadeIn, timeout, silenceDetection);
}

// Unlike OpenStream, this overwrites the stored address with its expansion for iTime, so a
// placeholder replaced here is fixed for later opens.
template <class TBase>
void TStreamItemFields<TBase>::DoExpandVariables(bool& oChanged, TDateTime iTime) {
  TBase::DoExpandVariables(oChanged, iTime);
  TExpandVariablesContext context;
  context.CurrentTime = iTime;
  std::string expanded = ExpandVariablesEx(this->Instance(), context, this->template Ref<IPlaylistItem>(), fURL);
  // An unchanged address must leave oChanged alone, because the parent's expansion may already
  // have set it.
  if (expanded == fURL) return;
  fURL = std::move(expanded);
  this->fChanged |= ITEMCHANGE_GENERAL;
  oChanged = true;
}

template <class TBase>
void TStreamItemFields<TBase>::CheckURL(const IStringsPtr& iMessages) {
  if (fURL.empty()) iMessages->Add("URL must not be empty.");
}

// The member bodies are defined here and not in the header, so a further parent class needs its
// own instantiation or its users fail to link.
template class TStreamItemFields<TCueablePlaylistItem>;
template class TStreamItemFields<TPlayablePlaylistItem>;

// ---------------------------------------------------------------- TStreamPlaylistItem

void TStreamPlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("Stream").Description("Stream");
  ItemCategoryAttribute(d, picStream);
  DeclareStreamFields<TStreamPlaylistItem>(d, true);
}

void TStreamPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TCueablePlaylistItem::AfterClassConfig(iConfig);
  fItemType = pitStream;
}

TPlaylistItemCapabilities TStreamPlaylistItem::GetCapabilities() {
  return TCueablePlaylistItem::GetCapabilities() | TPlaylistItemCapabilities{picEditDuration};
}

std::string TStreamPlaylistItem::GetSummary() { return GetURL(); }

IStringsPtr TStreamPlaylistItem::DoConsistencyCheck() {
  IStringsPtr messages = TCueablePlaylistItem::DoConsistencyCheck();
  CheckURL(messages);
  if (GetDuration() == 0) messages->Add("Duration should be greater than 0 seconds.");
  return messages;
}

IAudioSourcePtr TStreamPlaylistItem::BuildSource(TAudioPurpose) {
  IAudioSourcePtr stream = OpenStream();
  return AudioSourceFactory(Instance()).CreateSlaveAudioSource(Ref<IPlaylistItem>(), stream, GetDuration(), true);
}

}  // namespace skarvel

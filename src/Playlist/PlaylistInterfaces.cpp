// Out-of-line destructors make each interface's vtable and type information
// live in this one object file, so dynamic_pointer_cast sees one identity for
// every interface wherever the library is linked.
#include "Playlist/PlaylistInterfaces.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/FileData.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

// A class that derives from one of these interfaces calls the interface's destructor from its own,
// even though the destructor is defaulted and does nothing by itself. An interface whose header
// declares a destructor therefore needs its line here as well. Without that line, its first
// implementing class fails at link time with an undefined symbol, not at compile time.
IPlaylistItem::~IPlaylistItem() = default;
IPersistentPlaylistItemMetadata::~IPersistentPlaylistItemMetadata() = default;
IPlaylistItemMetadata::~IPlaylistItemMetadata() = default;
IAction::~IAction() = default;
IActionList::~IActionList() = default;
IPlaylistEnumerator::~IPlaylistEnumerator() = default;
IPlaylist::~IPlaylist() = default;
IMultiPlaylistItemMetadata::~IMultiPlaylistItemMetadata() = default;
IMultiPlaylist::~IMultiPlaylist() = default;
IFilePlaylistItem::~IFilePlaylistItem() = default;
IAggregatedPlaylistItem::~IAggregatedPlaylistItem() = default;
IContainerPlaylistItem::~IContainerPlaylistItem() = default;
ISinglePlaylistAggregatedPlaylistItem::~ISinglePlaylistAggregatedPlaylistItem() = default;
IContainerLikePlaylistItem::~IContainerLikePlaylistItem() = default;
ICommandPlaylistItem::~ICommandPlaylistItem() = default;
IAdContainer::~IAdContainer() = default;
IAdContainerPlaylistItem::~IAdContainerPlaylistItem() = default;
IHookContainerPlaylistItem::~IHookContainerPlaylistItem() = default;
IAutoHookContainerPlaylistItem::~IAutoHookContainerPlaylistItem() = default;
IAutoHookContainerMarkerPlaylistItem::~IAutoHookContainerMarkerPlaylistItem() = default;
IRegionContainerPlaylistItem::~IRegionContainerPlaylistItem() = default;
IEmbeddedPlaylistPlaylistItem::~IEmbeddedPlaylistPlaylistItem() = default;

// Several of these interfaces are declared in the other headers included above, not in
// PlaylistInterfaces.h. Their destructors still belong in this object file, so removing one of
// those includes breaks the definitions that depend on it.
IAudioSource::~IAudioSource() = default;
IMultiAudioSource::~IMultiAudioSource() = default;
IMetadataHandler::~IMetadataHandler() = default;
IAutoCueEngine::~IAutoCueEngine() = default;
ILoudnessAnalyzer::~ILoudnessAnalyzer() = default;
IAudioSourceFactory::~IAudioSourceFactory() = default;
ILevelInfo::~ILevelInfo() = default;
INotifyItemStarted::~INotifyItemStarted() = default;
IAddablePlaylistItem::~IAddablePlaylistItem() = default;
IDBAddablePlaylistItem::~IDBAddablePlaylistItem() = default;

// The result is a plain reference taken from the pointer that RequireService returns. It keeps
// nothing alive: use it while the instance still holds the factory, and do not store it beyond
// that.
IAudioSourceFactory& AudioSourceFactory(IInstanceData& iInstance) {
  return *iInstance.RequireService<IAudioSourceFactory>();
}

// The playback, player control and content provider interfaces follow the same rule. A destructor
// defaulted inside its class instead would be inline, and the interface's vtable could then be
// emitted in each object file that uses it.
IPlaybackControl::~IPlaybackControl() = default;
IPlayoutEngine::~IPlayoutEngine() = default;
IAutoMixRuleList::~IAutoMixRuleList() = default;
IAutoMixRule::~IAutoMixRule() = default;
ISourceControl::~ISourceControl() = default;
IPlayerControl::~IPlayerControl() = default;
IOwnedPlayerControl::~IOwnedPlayerControl() = default;
IPlayerControlOwner::~IPlayerControlOwner() = default;
IPlaylistPlayerControl::~IPlaylistPlayerControl() = default;
IPlaylistVersionInfo::~IPlaylistVersionInfo() = default;
IPlaylistContentProvider::~IPlaylistContentProvider() = default;
IUntitledPlaylistContentProvider::~IUntitledPlaylistContentProvider() = default;
IFilePlaylistContentProvider::~IFilePlaylistContentProvider() = default;
IDatabasePlaylistContentProvider::~IDatabasePlaylistContentProvider() = default;
IPlaylistContentInfo::~IPlaylistContentInfo() = default;
IPlaybackControlItemMetadata::~IPlaybackControlItemMetadata() = default;
IPlaybackControlOperations::~IPlaybackControlOperations() = default;

}  // namespace skarvel

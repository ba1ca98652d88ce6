/*
 * Supplies the instance with its basic classes and routing nodes. DescribeModule declares the
 * classes that the module provides directly, InitializeClasses copies those of the playlist layer
 * into the instance's factory, and Initialize adds the live-feed inputs to the record routing.
 * Both overrides run the TModule step first and then add their own.
 */
#include "Instance/core/CoreModule.h"

#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/actions/DatabaseActions.h"
#include "Instance/services/EventList.h"
#include "Instance/actions/NetworkActions.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/services/SystemLogOutputs.h"
#include "Playlist/Actions.h"
#include "Playlist/CueData.h"
#include "Playlist/ItemTools.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistFiles.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/Playlist.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/AutoMix/AutoMixRules.h"

namespace skarvel {

void TCoreModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TFileSystemLogInterface>(ISystemLogInterface::IID);
  d.ProvidesClass<TEventLogSystemLogInterface>(ISystemLogInterface::IID);
  d.ProvidesClass<TEmailSystemLogInterface>(ISystemLogInterface::IID);
  d.ProvidesClass<TDummyPlaylistItem>(IPlaylistItem::IID);
  DescribeStandardActions(d);
  DescribeDatabaseActions(d);
  DescribeNetworkActions(d);
  d.ProvidesClass<TStandardAttribute>(IStandardAttribute::IID);
  d.ProvidesClass<TRampOverlayAutoMixRule>(IAutoMixRule::IID);
  // The lists of actions every playlist item runs on start and on stop.
  d.ProvidesClass<TActionList>(IActionList::IID);
  d.ProvidesClass<TActionCommand>(IActionCommand::IID);
  d.ProvidesClass<TEventListItem>(IEventListItem::IID);
  d.ProvidesClass<TEventList>(IEventList::IID);
}

void TCoreModule::InitializeClasses() {
  TModule::InitializeClasses();
  // The playlist layer keeps its own lists of classes; they are copied into
  // the instance's factory so that there is one list to maintain.
  TFactoryRegistry playlistClasses;
  RegisterPlaylistClasses(playlistClasses);
  RegisterPlaylistItemClasses(playlistClasses);
  RegisterOwnPlaylistFormats(playlistClasses);
  IFactory& factory = Instance().GetFactory();
  // Classes filed under a GUID that is not in this list stay behind in the temporary registry, so
  // a new kind of playlist class needs an entry here. All enter with priority 0, and TFactory
  // keeps equal priorities in order of registration. Copying the importers also fills the
  // factory's list of playlist file extensions.
  for (const TGUID& guid :
       {IPlaylist::IID, IMultiPlaylist::IID, IPlaylistItem::IID, IAddablePlaylistItem::IID,
        IDBAddablePlaylistItem::IID, ICueDataItem::IID, IAddableCueDataItem::IID, PLAYLIST_IMPORTER_GUID,
        IPlaylistExporter::IID})
    for (const auto& playlistClass : playlistClasses.GetClasses(guid)) factory.RegisterClass(guid, playlistClass, 0);
}

void TCoreModule::Initialize() {
  TModule::Initialize();
  auto routing = Instance().GetRecordRouting();
  // An instance without record routing simply gets no live-feed nodes.
  if (!routing) return;
  // Numbering starts at 1, so the node names run from LiveFeed_Input1 to LiveFeed_Input16.
  for (int n = 1; n <= 16; ++n)
    routing->AddNode("LiveFeed_Input" + std::to_string(n), "", NOAUDIO_DEVICE_ID,
                     "Live Feed\\Live Feed Input " + std::to_string(n), 10, {});
}

}  // namespace skarvel

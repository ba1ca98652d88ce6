#include "Instance/CoreModule.h"

#include "Instance/SystemLogOutputs.h"
#include "Playlist/Actions.h"
#include "Playlist/PlayableItems.h"

namespace skarvel {

void TCoreModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TFileSystemLogInterface>(ISystemLogInterface::IID);
  d.ProvidesClass<TEventLogSystemLogInterface>(ISystemLogInterface::IID);
  d.ProvidesClass<TEmailSystemLogInterface>(ISystemLogInterface::IID);
  d.ProvidesClass<TDummyPlaylistItem>(IPlaylistItem::IID);
  d.ProvidesClass<TActionListAction>(IAction::IID);
  d.ProvidesClass<TEmergencyActionListAction>(IAction::IID);
}

}  // namespace skarvel

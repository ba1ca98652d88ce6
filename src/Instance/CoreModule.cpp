/*
 * Registers the built-in system log outputs, playlist item, action and attribute classes under the
 * interfaces they serve, and adds sixteen live feed inputs to the record routing when the module
 * starts.
 */
#include "Instance/CoreModule.h"

#include "Classes/AudioDeviceInterfaces.h"
#include "Classes/InstanceServices.h"
#include "Instance/SystemLogOutputs.h"
#include "Playlist/Actions.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

void TCoreModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TFileSystemLogInterface>(ISystemLogInterface::IID);
  d.ProvidesClass<TEventLogSystemLogInterface>(ISystemLogInterface::IID);
  d.ProvidesClass<TEmailSystemLogInterface>(ISystemLogInterface::IID);
  d.ProvidesClass<TDummyPlaylistItem>(IPlaylistItem::IID);
  d.ProvidesClass<TActionListAction>(IAction::IID);
  d.ProvidesClass<TEmergencyActionListAction>(IAction::IID);
  d.ProvidesClass<TStandardAttribute>(IStandardAttribute::IID);
}

void TCoreModule::Initialize() {
  TModule::Initialize();
  auto routing = Instance().GetRecordRouting();
  // An instance without record routing still starts; it just gets no live feed nodes.
  if (!routing) return;
  // Runs from LiveFeed_Input1 to LiveFeed_Input16, each node starting out with NOAUDIO_DEVICE_ID.
  for (int n = 1; n <= 16; ++n)
    routing->AddNode("LiveFeed_Input" + std::to_string(n), "", NOAUDIO_DEVICE_ID,
                     "Live Feed\\Live Feed Input " + std::to_string(n), 10, {});
}

}  // namespace skarvel

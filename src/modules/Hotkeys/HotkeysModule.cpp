/*
 * Offers the system-wide hotkey remote to the program as an IRemote class.
 */
#include "modules/Hotkeys/HotkeysModule.h"

#include "modules/Hotkeys/HotkeyRemotes.h"

namespace skarvel {

void THotkeysModule::DescribeModule(TModuleDescription& d) { d.ProvidesClass<TSystemHotkeyRemote>(IRemote::IID, 0); }

}  // namespace skarvel

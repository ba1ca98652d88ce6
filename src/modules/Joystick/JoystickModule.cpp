/*
 * Offers the joystick remote and its script plug-in to the program, each under the interface that
 * it implements.
 */
#include "modules/Joystick/JoystickModule.h"

#include "modules/Joystick/JoystickRemote.h"
#include "modules/Joystick/JoystickScriptPlugin.h"

namespace skarvel {

void TJoystickModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TJoystickRemote>(IRemote::IID, 0);
  d.ProvidesClass<TJoystickScriptPlugin>(IScriptPlugin::IID, 0);
}

}  // namespace skarvel

#include "modules/Joystick/JoystickModule.h"

#include "modules/Joystick/JoystickRemote.h"

namespace skarvel {

void TJoystickModule::DescribeModule(TModuleDescription& d) { d.ProvidesClass<TJoystickRemote>(IRemote::IID, 0); }

}  // namespace skarvel

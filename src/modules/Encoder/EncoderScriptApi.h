#pragma once
// What the streaming encoder gives user scripts: its types and constants,
// then its interfaces (the encoder, its module and connection list, every
// connection kind, the switch-input action), declared on the table every
// script compiles against when the first script compiles. They live here,
// beside the connection classes, because the scripting module cannot see
// those classes.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

// The two import units' names, in the order they are declared.
inline constexpr const char* kEncoderTypesUnit = "EncoderTypes";
inline constexpr const char* kEncoderInterfacesUnit = "EncoderInterfaces";

}  // namespace skarvel

// Nothing in the program calls into the units' file: the module's build asks
// the linker for this symbol so that a program linking the module gets them.
extern "C" const bool skarvel_encoder_script_units;

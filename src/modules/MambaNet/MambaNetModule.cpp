/*
 * Offers the MambaNet remote and its script plug-in to the program under their interface IDs.
 */
#include "modules/MambaNet/MambaNetModule.h"

#include "modules/MambaNet/MambaNetRemote.h"
#include "modules/MambaNet/MambaNetScriptPlugin.h"

namespace skarvel {

void TMambaNetModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TMambaNetRemote>(IRemote::IID, 0);
  d.ProvidesClass<TMambaNetScriptPlugin>(IScriptPlugin::IID, 0);
}

}  // namespace skarvel

/*
 * Formats the action's port and pin letters as a GPI line and writes it to the Axia remote the
 * action addresses.
 */
#include "modules/Axia/LivewireActions.h"

namespace skarvel {

std::string TLivewireSetGPIAction::GetCaption() {
  return TBaseLivewireAction::GetCaption() + " " + std::to_string(GetPort()) + " " + GetState();
}

void TLivewireSetGPIAction::DoExecute(int, int) {
  const std::string line = AxiaGPILine(GetPort(), GetState());
  GetAxiaRemote()->WriteLine(line);
}

}  // namespace skarvel

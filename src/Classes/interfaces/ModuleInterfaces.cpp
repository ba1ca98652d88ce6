/*
 * Looks up the listener-counting module in an instance's module list and returns its count, or 0
 * when list or module is absent.
 */
#include "Classes/interfaces/ModuleInterfaces.h"

#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

int CurrentListenerCount(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  auto module = modules ? std::dynamic_pointer_cast<IListenerCountModule>(modules->Find(IListenerCountModule::IID, false))
                        : nullptr;
  return module ? module->GetCurrentListenerCount() : 0;
}

}  // namespace skarvel

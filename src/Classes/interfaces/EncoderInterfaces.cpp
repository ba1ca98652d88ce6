/*
 * Looks up the encoder module in the instance's module list; one function raises when it is
 * absent, the other falls back to a count.
 */
#include "Classes/interfaces/EncoderInterfaces.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

IEncoderModulePtr GetEncoderModule(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  auto module = modules ? std::dynamic_pointer_cast<IEncoderModule>(modules->Find(IEncoderModule::IID, false))
                        : nullptr;
  if (!module) throw Exception("BassStreaming module not found.");
  return module;
}

// A missing module list, module or encoder gives 0 here instead of the exception above.
int CurrentListenerCount(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  auto module = modules ? std::dynamic_pointer_cast<IEncoderModule>(modules->Find(IEncoderModule::IID, false))
                        : nullptr;
  IBassStreamingEncoderPtr encoder = module ? module->GetEncoder() : nullptr;
  return encoder ? encoder->GetListeners() : 0;
}

}  // namespace skarvel

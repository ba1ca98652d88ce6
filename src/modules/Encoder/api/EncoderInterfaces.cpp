/*
 * Looks up the encoder module in the instance's module list by interface ID; a missing list and a
 * missing module raise the same exception, so callers never get nullptr.
 */
#include "modules/Encoder/api/EncoderInterfaces.h"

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

}  // namespace skarvel

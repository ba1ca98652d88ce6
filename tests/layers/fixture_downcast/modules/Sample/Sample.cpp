// A module that casts the instance down to its class: refused.
#include "modules/Sample/Sample.h"

namespace skarvel {

void TSampleModule::Initialize() {
  if (auto* instance = dynamic_cast<TInstanceData*>(&Instance())) instance->SetOnAir(true);
}

}  // namespace skarvel

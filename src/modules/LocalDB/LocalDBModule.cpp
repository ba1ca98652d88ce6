/*
 * Declares the preview node only after the base class has initialised.
 */
#include "modules/LocalDB/LocalDBModule.h"

#include "DB/DBManagerStart.h"

namespace skarvel {

void TLocalDBModule::Initialize() {
  TModule::Initialize();
  DeclareDBManagerPreviewNode(Instance());
}

}  // namespace skarvel

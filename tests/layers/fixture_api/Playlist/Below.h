#pragma once
// The layers below the modules include no module, not even a contract: refused.
#include "modules/Beta/api/BetaService.h"

#pragma once
// A contract that hands out its module's inner workings: refused.
#include "modules/Beta/api/BetaService.h"
#include "modules/Beta/BetaEngine.h"

#pragma once
// The module's own inside includes its contract and its other files.
#include "modules/Beta/api/BetaService.h"
#include "modules/Beta/BetaParts.h"

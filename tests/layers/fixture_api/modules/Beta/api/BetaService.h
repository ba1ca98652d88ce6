#pragma once
// A contract: it stands on the layers below the modules and on another module's contract.
#include "Classes/core/Clock.h"
#include "modules/Alpha/api/AlphaEvents.h"

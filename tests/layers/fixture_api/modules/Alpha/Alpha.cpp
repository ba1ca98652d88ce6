// Another module's contract is fine; its inside is refused.
#include "modules/Alpha/api/AlphaEvents.h"
#include "modules/Beta/api/BetaService.h"
#include "modules/Beta/BetaEngine.h"

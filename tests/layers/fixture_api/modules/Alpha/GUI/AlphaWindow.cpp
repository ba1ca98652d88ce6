// A module's window may use another module's contract too.
#include "GUI/Fine.h"
#include "modules/Beta/api/BetaService.h"

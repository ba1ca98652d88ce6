#include "modules/LocalDB/LocalDBModule.h"

#include "modules/MiscDatabases/MiscDatabasesModule.h"

#include "modules/ServerDB/ServerDBModule.h"

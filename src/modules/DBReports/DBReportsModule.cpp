#include "modules/DBReports/DBReportsModule.h"

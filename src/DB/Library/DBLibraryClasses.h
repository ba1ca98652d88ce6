#pragma once
// The library importers and exporters as the database modules enter them
// into the factory, in the order the database manager lists them.
#include "Instance/core/Modules.h"

namespace skarvel {

// The own CSV, other systems' libraries, custom text and playlist files.
void DescribeDBLibraryClasses(TModuleDescription& d);
// The album and rotation list exporters of the SQL server module.
void DescribeDBServerLibraryClasses(TModuleDescription& d);

}  // namespace skarvel

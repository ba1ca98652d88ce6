#pragma once
// The silent abort: unwinds an operation the user cancelled; whoever catches
// it shows nothing. It is the database layer's EAbort, so that a cancelled
// progress also ends a database run of many steps.
#include "DB/DBAccess.h"

namespace skarvel {

[[noreturn]] inline void Abort() { throw EAbort("Operation aborted"); }

}  // namespace skarvel

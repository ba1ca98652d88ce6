#pragma once
// The silent abort: unwinds an operation the user cancelled; whoever catches
// it shows nothing.
#include "Classes/core/Exceptions.h"

namespace skarvel {

SKARVEL_DECLARE_EXCEPTION(EAbort, Exception);

[[noreturn]] inline void Abort() { throw EAbort("Operation aborted"); }

}  // namespace skarvel

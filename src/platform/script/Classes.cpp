// Standard classes; filled in with the string list and streams.
#include "platform/script/Rtl.h"

namespace skarvel::script {
void AddStandardClasses(TScriptImports&) {}
}  // namespace skarvel::script

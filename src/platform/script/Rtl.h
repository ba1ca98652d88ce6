#pragma once
#include "platform/script/Script.h"

namespace skarvel::script {
// Delphi-style format of a text with "%d", "%s", "%.2f", "%x", "%-8s", "%*d", "%0:s".
std::string FormatText(const std::string& iFormat, const std::vector<Value>& iArgs);
// TObject's descendants: TStrings/TStringList and the stream classes.
void AddStandardClasses(TScriptImports& iImports);
}  // namespace skarvel::script

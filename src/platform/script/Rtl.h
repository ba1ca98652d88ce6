#pragma once
#include "platform/script/Script.h"

namespace skarvel::script {
// Delphi-style format of a text with "%d", "%s", "%.2f", "%x", "%-8s", "%*d", "%0:s".
std::string FormatText(const std::string& iFormat, const std::vector<Value>& iArgs);
// Picture format of a number: "0.00", "#,##0.0", "0.###E+00", sections "pos;neg;zero", quoted literals.
std::string FormatFloatText(const std::string& iFormat, double iValue);
// TObject's descendants: TStrings/TStringList and the stream classes.
void AddStandardClasses(TScriptImports& iImports);
}  // namespace skarvel::script

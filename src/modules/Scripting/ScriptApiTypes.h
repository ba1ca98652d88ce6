#pragma once
// The script API's types unit: shared constants, types and exception classes.
#include <cstdint>
#include <span>

namespace skarvel {

namespace script {
class TScriptImports;
}

struct TScriptApiType {
  const char* Name;
  const char* Decl;
};

struct TScriptApiConstant {
  const char* Name;
  const char* Type;  // "LongInt", "LongWord" or "String"
  int64_t Number;
  const char* Text;  // the value of a String constant, else null
};

// The general exception classes; a native error of one of these classes
// reaches the script under its name.
inline constexpr const char* kScriptApiExceptionClasses[] = {"EMessage", "EMaxAge", "ENotConnected", "EContainerIsEmpty"};

// In registration order.
std::span<const TScriptApiType> ScriptApiTypes();
// The constants registered before the exception classes and types (iLeading), or after them.
std::span<const TScriptApiConstant> ScriptApiConstants(bool iLeading);

// Registers the unit: leading constants, exception classes, types, the other constants.
void AddScriptApiTypes(script::TScriptImports& iImports);

}  // namespace skarvel

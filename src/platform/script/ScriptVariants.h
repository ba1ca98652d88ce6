#pragma once
// The system's variants as a script's Variant (an SQL null as Null), and back.
#include <type_traits>
#include <variant>

#include "Classes/core/Variant.h"
#include "platform/script/Script.h"

namespace skarvel::script {

inline Value VariantToScript(const TVariant& iValue) {
  return std::visit(
      [](const auto& v) -> Value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return Value::Null();
        else if constexpr (std::is_same_v<T, bool>) return Value::Bool(v);
        else if constexpr (std::is_same_v<T, std::string>) return Value::Str8(v);
        else if constexpr (std::is_same_v<T, TVariantDate>) return Value::Float(v.Value);
        else if constexpr (std::is_floating_point_v<T>) return Value::Float(v);
        else return Value::Int(static_cast<int64_t>(v));
      },
      static_cast<const TVariantBase&>(iValue));
}

// iRefusal is the message for values no variant holds (arrays, objects, records).
inline TVariant ScriptToVariant(const Value& iValue, const char* iRefusal) {
  switch (iValue.k) {
    case VKind::Bool: return TVariant(iValue.i != 0);
    case VKind::Int: return TVariant(iValue.i);
    case VKind::Float: return TVariant(iValue.d);
    case VKind::Str: case VKind::AStr: return TVariant(iValue.ToUtf8());
    case VKind::Empty: case VKind::Null: return TVariant();
    default: throw EScriptException("EVariantTypeCastError", iRefusal);
  }
}

}  // namespace skarvel::script

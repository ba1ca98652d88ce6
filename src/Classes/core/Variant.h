#pragma once
// The variant value of message data and parameters.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace skarvel {

// A date-time in a variant (day number), kept apart from plain doubles.
struct TVariantDate {
  double Value = 0;
  bool operator==(const TVariantDate&) const = default;
};

using TVariantBase = std::variant<std::monostate, bool, uint8_t, int16_t, int32_t, uint32_t, int64_t, float, double,
                                  TVariantDate, std::string>;

class TVariant : public TVariantBase {
public:
  using TVariantBase::TVariantBase;
  TVariant() = default;
  TVariant(const char* iText) : TVariantBase(std::string(iText)) {}

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(*this); }
  bool IsNumeric() const;
  bool IsString() const { return std::holds_alternative<std::string>(*this); }

  // Conversions as the receivers of messages need them; raise EConvertError
  // when the value has no such reading.
  int64_t AsInt64() const;
  uint32_t AsCardinal() const { return static_cast<uint32_t>(AsInt64()); }
  int32_t AsInteger() const { return static_cast<int32_t>(AsInt64()); }
  double AsDouble() const;
  bool AsBoolean() const;
  std::string AsString() const;
};

// A message's data array: shared, never copied, read-only for receivers.
using TVariantArray = std::shared_ptr<const std::vector<TVariant>>;

inline TVariantArray MakeVariantArray(std::vector<TVariant> iValues) {
  return std::make_shared<const std::vector<TVariant>>(std::move(iValues));
}

}  // namespace skarvel

#include "Classes/core/Variant.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "Classes/core/Exceptions.h"

namespace skarvel {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string FormatDouble(double iValue) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, iValue, std::chars_format::general, 15);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

bool TVariant::IsNumeric() const {
  return !IsEmpty() && !IsString() && !std::holds_alternative<TVariantDate>(*this);
}

int64_t TVariant::AsInt64() const {
  return std::visit(Overloaded{
                        [](std::monostate) -> int64_t { return 0; },
                        [](const std::string& s) -> int64_t {
                          int64_t v = 0;
                          auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
                          if (ec != std::errc() || p != s.data() + s.size())
                            throw EConvertError("'" + s + "' is not a valid integer value");
                          return v;
                        },
                        [](TVariantDate d) -> int64_t { return static_cast<int64_t>(d.Value); },
                        [](float f) -> int64_t { return static_cast<int64_t>(std::llround(f)); },
                        [](double f) -> int64_t { return static_cast<int64_t>(std::llround(f)); },
                        [](auto v) -> int64_t { return static_cast<int64_t>(v); },
                    },
                    static_cast<const TVariantBase&>(*this));
}

double TVariant::AsDouble() const {
  return std::visit(Overloaded{
                        [](std::monostate) -> double { return 0; },
                        [](const std::string& s) -> double {
                          double v = 0;
                          auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
                          if (ec != std::errc() || p != s.data() + s.size())
                            throw EConvertError("'" + s + "' is not a valid floating point value");
                          return v;
                        },
                        [](TVariantDate d) -> double { return d.Value; },
                        [](auto v) -> double { return static_cast<double>(v); },
                    },
                    static_cast<const TVariantBase&>(*this));
}

bool TVariant::AsBoolean() const {
  if (auto b = std::get_if<bool>(this)) return *b;
  if (auto s = std::get_if<std::string>(this)) {
    if (*s == "true" || *s == "True" || *s == "TRUE" || *s == "1") return true;
    if (*s == "false" || *s == "False" || *s == "FALSE" || *s == "0") return false;
    throw EConvertError("'" + *s + "' is not a valid boolean value");
  }
  return AsDouble() != 0;
}

std::string TVariant::AsString() const {
  return std::visit(Overloaded{
                        [](std::monostate) -> std::string { return {}; },
                        [](const std::string& s) -> std::string { return s; },
                        [](bool b) -> std::string { return b ? "True" : "False"; },
                        [](TVariantDate d) -> std::string { return FormatDouble(d.Value); },
                        [](float f) -> std::string { return FormatDouble(f); },
                        [](double f) -> std::string { return FormatDouble(f); },
                        [](auto v) -> std::string { return std::to_string(v); },
                    },
                    static_cast<const TVariantBase&>(*this));
}

}  // namespace skarvel

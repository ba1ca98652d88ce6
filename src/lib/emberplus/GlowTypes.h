#pragma once
// The Glow schema's types as the tree and the codec share them: enumerations
// with the schema's numbers, the field bits of an element, a parameter value
// and the records of nodes, parameters, matrices, connections, commands and
// functions as they cross the wire.
#include <cstdint>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"

namespace skarvel {

using TGlowPath = std::vector<uint32_t>;

enum EGlowParameterType : int {
  GlowParameterType_None = 0,
  GlowParameterType_Integer = 1,
  GlowParameterType_Real = 2,
  GlowParameterType_String = 3,
  GlowParameterType_Boolean = 4,
  GlowParameterType_Trigger = 5,
  GlowParameterType_Enum = 6,
  GlowParameterType_Octets = 7,
};
enum EGlowAccess : int { GlowAccess_None = 0, GlowAccess_Read = 1, GlowAccess_Write = 2, GlowAccess_ReadWrite = 3 };
enum EGlowMatrixType : int { GlowMatrixType_OneToN = 0, GlowMatrixType_OneToOne = 1, GlowMatrixType_NToN = 2 };
enum EGlowMatrixAddressingMode : int { GlowMatrixAddressingMode_Linear = 0, GlowMatrixAddressingMode_NonLinear = 1 };
enum EGlowConnectionOperation : int {
  GlowConnectionOperation_Absolute = 0,
  GlowConnectionOperation_Connect = 1,
  GlowConnectionOperation_Disconnect = 2,
};

// Which fields of an element are present.
using GlowFieldFlags = uint32_t;
constexpr GlowFieldFlags GlowFieldFlag_Identifier = 0x1;
constexpr GlowFieldFlags GlowFieldFlag_Description = 0x2;
constexpr GlowFieldFlags GlowFieldFlag_Value = 0x4;
constexpr GlowFieldFlags GlowFieldFlag_Minimum = 0x8;
constexpr GlowFieldFlags GlowFieldFlag_Maximum = 0x10;
constexpr GlowFieldFlags GlowFieldFlag_Access = 0x20;
constexpr GlowFieldFlags GlowFieldFlag_Format = 0x40;
constexpr GlowFieldFlags GlowFieldFlag_Factor = 0x80;
constexpr GlowFieldFlags GlowFieldFlag_IsOnline = 0x100;
constexpr GlowFieldFlags GlowFieldFlag_Step = 0x200;
constexpr GlowFieldFlags GlowFieldFlag_Default = 0x400;
constexpr GlowFieldFlags GlowFieldFlag_Type = 0x800;
constexpr GlowFieldFlags GlowFieldFlag_Formula = 0x2000;
constexpr GlowFieldFlags GlowFieldFlag_Enumeration = 0x4000;
constexpr GlowFieldFlags GlowFieldFlag_IsRoot = 0x20000;
// A matrix report that carried its description of size and addressing
// (a connection report alone carries none).
constexpr GlowFieldFlags GlowFieldFlag_MatrixContents = 0x10000000;
constexpr GlowFieldFlags GlowFieldFlags_All = 0xFFFFFFFF;

// Command numbers.
constexpr int32_t GlowCommandType_Subscribe = 30;
constexpr int32_t GlowCommandType_Unsubscribe = 31;
constexpr int32_t GlowCommandType_GetDirectory = 32;
constexpr int32_t GlowCommandType_Invoke = 33;

// A parameter value: the tag says which member counts.
struct TGlowTreeValue {
  EGlowParameterType ParameterType = GlowParameterType_None;
  int64_t IntegerValue = 0;
  double RealValue = 0.0;
  std::string StringValue;
  bool BooleanValue = false;
  int64_t EnumValue = 0;
  std::string OctetsValue;

  TGlowTreeValue() = default;
  TGlowTreeValue(int32_t iValue) : TGlowTreeValue(NewInteger(iValue)) {}   // NOLINT: as NewInteger
  TGlowTreeValue(std::string iValue) : TGlowTreeValue(NewString(std::move(iValue))) {}  // NOLINT: as NewString
  TGlowTreeValue(const char* iValue) : TGlowTreeValue(NewString(iValue)) {}  // NOLINT: as NewString

  static TGlowTreeValue NewNone() { return {}; }
  static TGlowTreeValue NewInteger(int32_t iValue);
  static TGlowTreeValue NewReal(double iValue);
  static TGlowTreeValue NewString(std::string iValue);
  static TGlowTreeValue NewBoolean(bool iValue);
  static TGlowTreeValue NewTrigger();
  static TGlowTreeValue NewEnum(int64_t iValue);
  static TGlowTreeValue NewOctets(std::string iBytes);

  // Integer as decimal, Real in the shortest form that reads back the same,
  // Boolean "true"/"false", Trigger "<Trigger>", Enum "<Enum n>", Octets
  // "<Octets 0A FF>", None empty.
  std::string ToString() const;
  // The value as iType (see the conversion table); raises EConvertError
  // "Unsupported conversion from %d to %d" or ERangeError.
  TGlowTreeValue ToType(EGlowParameterType iType) const;
  bool operator==(const TGlowTreeValue&) const = default;
};

// Minimum and maximum: an integer, a real or nothing.
struct SGlowMinMax {
  EGlowParameterType Type = GlowParameterType_None;  // None, Integer or Real
  int64_t Integer = 0;
  double Real = 0.0;
  bool operator==(const SGlowMinMax&) const = default;
};

struct SGlowNode {
  std::string Identifier;
  std::string Description;
  bool IsRoot = false;
  bool IsOnline = true;
};

struct SGlowParameter {
  std::string Identifier;
  std::string Description;
  TGlowTreeValue Value;
  SGlowMinMax Minimum;
  SGlowMinMax Maximum;
  EGlowAccess Access = GlowAccess_Read;
  std::string Format;
  std::string Enumeration;
  int32_t Factor = 1;
  bool IsOnline = true;
  std::string Formula;
  int32_t Step = 1;
  TGlowTreeValue DefaultValue;
  EGlowParameterType Type = GlowParameterType_None;
};

// Where a matrix keeps its parameters: a base path or "inline" with a number.
struct SGlowParametersLocation {
  bool IsInline = false;
  TGlowPath BasePath;
  int32_t Inline = 0;
  bool operator==(const SGlowParametersLocation&) const = default;
};

struct SGlowMatrix {
  std::string Identifier;
  std::string Description;
  EGlowMatrixType Type = GlowMatrixType_OneToN;
  EGlowMatrixAddressingMode AddressingMode = GlowMatrixAddressingMode_Linear;
  int32_t TargetCount = 0;
  int32_t SourceCount = 0;
  int32_t MaximumTotalConnects = 0;
  int32_t MaximumConnectsPerTarget = 0;
  SGlowParametersLocation ParametersLocation;
  // Which of the fields above a report carried: bit (1 << n) for the
  // schema's field [n] (type 2, addressing 3, counts 4 to 7, location 8).
  uint32_t Present = 0xFFFFFFFF;
};

struct SGlowConnection {
  int32_t Target = 0;
  std::vector<int32_t> Sources;
  EGlowConnectionOperation Operation = GlowConnectionOperation_Absolute;
  int32_t Disposition = 0;  // tally 0, modified 1, pending 2, locked 3
};

struct SGlowInvocation {
  int32_t InvocationId = 0;
  std::vector<TGlowTreeValue> Arguments;
};

struct SGlowCommand {
  int32_t Number = 0;
  // GetDirectory: the fields asked for, as field bits.
  GlowFieldFlags DirFieldMask = GlowFieldFlags_All;
  bool HasInvocation = false;
  SGlowInvocation Invocation;
};

struct SGlowTupleItem {
  EGlowParameterType Type = GlowParameterType_None;
  std::string Name;
};

struct SGlowFunction {
  std::string Identifier;
  std::string Description;
  std::vector<SGlowTupleItem> Arguments;
  std::vector<SGlowTupleItem> Result;
};

struct SGlowInvocationResult {
  int32_t InvocationId = 0;
  bool Success = true;
  std::vector<TGlowTreeValue> Result;
};

}  // namespace skarvel

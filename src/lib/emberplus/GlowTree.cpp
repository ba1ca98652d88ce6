/*
 * Keeps an in-memory tree of Ember+ elements, fills it from decoded Glow reports and writes nodes
 * and parameters back as qualified elements. Each node owns its children by number and also
 * indexes them by identifier, so an element can be reached by number path or by slash-separated
 * identifier path. Reports come in through the Read methods, which record in fFields what an
 * element holds; WriteGlowOutput passes on that set cut down by the caller's mask. Text is held as
 * UTF-8 and passes through the tree's Decode and Encode at the border, so the tree must outlive
 * its elements' use. Values carry a type tag, and ToType converts between types or raises an
 * error.
 */
#include "lib/emberplus/GlowTree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace skarvel {

namespace {

// The argument is 64 bits wide so that the comparison sees the full number before it is narrowed.
// 2147483647 passes, while 2147483648 raises ERangeError instead of wrapping to a negative number.
int32_t GlowCheckedInt32(int64_t iValue) {
  if (iValue < std::numeric_limits<int32_t>::min() || iValue > std::numeric_limits<int32_t>::max())
    throw ERangeError("Range check error: " + std::to_string(iValue) + " does not fit a 32-bit integer");
  return static_cast<int32_t>(iValue);
}

// Marked noreturn because ToType calls it as a plain statement and relies on control not coming
// back. The message shows the numeric values of the two types.
[[noreturn]] void GlowUnsupported(int iFrom, int iTo) {
  throw EConvertError("Unsupported conversion from " + std::to_string(iFrom) + " to " + std::to_string(iTo));
}

// to_chars without a precision gives the shortest text that reads back as the same double,
// independent of the locale: 0.1 gives "0.1" and 2.0 gives "2". It writes no terminating zero, so
// the end of the text is taken from result.ptr.
std::string GlowRealText(double iValue) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, iValue);
  return std::string(buffer, result.ptr);
}

// The whole text must be a number: "12" gives 12, but "", "12 " and "1.5" raise EConvertError, as
// does a number beyond 64 bits. Fitting the result into 32 bits is left to the caller.
int64_t GlowParseInteger(const std::string& iText) {
  int64_t value = 0;
  const char* begin = iText.data();
  const char* end = begin + iText.size();
  // from_chars accepts a leading minus but not a plus, so a plus is stepped over here to let "+5"
  // parse as 5.
  if (begin != end && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, value);
  if (iText.empty() || result.ec != std::errc() || result.ptr != end)
    throw EConvertError("'" + iText + "' is not a valid integer value");
  return value;
}

// Follows the same rules as GlowParseInteger: an optional plus, then a number that uses up the
// text to its end. The decimal separator is a point in any locale, so "1,5" is refused.
double GlowParseReal(const std::string& iText) {
  double value = 0;
  const char* begin = iText.data();
  const char* end = begin + iText.size();
  if (begin != end && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, value);
  if (iText.empty() || result.ec != std::errc() || result.ptr != end)
    throw EConvertError("'" + iText + "' is not a valid floating point value");
  return value;
}

}  // namespace

// ------------------------------------------------------------------ values

TGlowTreeValue TGlowTreeValue::NewInteger(int32_t iValue) {
  // ParameterType decides which member ToString and ToType read, so a factory sets the tag and its
  // matching member together; the other members keep their defaults.
  TGlowTreeValue v;
  v.ParameterType = GlowParameterType_Integer;
  v.IntegerValue = iValue;
  return v;
}
TGlowTreeValue TGlowTreeValue::NewReal(double iValue) {
  TGlowTreeValue v;
  v.ParameterType = GlowParameterType_Real;
  v.RealValue = iValue;
  return v;
}
TGlowTreeValue TGlowTreeValue::NewString(std::string iValue) {
  TGlowTreeValue v;
  v.ParameterType = GlowParameterType_String;
  v.StringValue = std::move(iValue);
  return v;
}
TGlowTreeValue TGlowTreeValue::NewBoolean(bool iValue) {
  TGlowTreeValue v;
  v.ParameterType = GlowParameterType_Boolean;
  v.BooleanValue = iValue;
  return v;
}
// A trigger carries no data; the tag alone is its value.
TGlowTreeValue TGlowTreeValue::NewTrigger() {
  TGlowTreeValue v;
  v.ParameterType = GlowParameterType_Trigger;
  return v;
}
TGlowTreeValue TGlowTreeValue::NewEnum(int64_t iValue) {
  TGlowTreeValue v;
  v.ParameterType = GlowParameterType_Enum;
  v.EnumValue = iValue;
  return v;
}
TGlowTreeValue TGlowTreeValue::NewOctets(std::string iBytes) {
  TGlowTreeValue v;
  v.ParameterType = GlowParameterType_Octets;
  v.OctetsValue = std::move(iBytes);
  return v;
}

// For display: enums, triggers and octets come out in angle brackets, for example "<Enum 3>", and
// ToType does not parse them back. A value without a type gives an empty string.
std::string TGlowTreeValue::ToString() const {
  switch (ParameterType) {
    case GlowParameterType_Integer: return std::to_string(IntegerValue);
    case GlowParameterType_Real: return GlowRealText(RealValue);
    case GlowParameterType_String: return StringValue;
    case GlowParameterType_Boolean: return BooleanValue ? "true" : "false";
    case GlowParameterType_Trigger: return "<Trigger>";
    case GlowParameterType_Enum: return "<Enum " + std::to_string(EnumValue) + ">";
    case GlowParameterType_Octets: {
      static const char kHex[] = "0123456789ABCDEF";
      std::string text = "<Octets";
      for (char c : OctetsValue) {
        // char may be signed; without the cast a byte such as 0xFF could shift to a negative index
        // into kHex. The bytes 0A FF come out as "<Octets 0A FF>".
        const uint8_t b = static_cast<uint8_t>(c);
        text += ' ';
        text += kHex[b >> 4];
        text += kHex[b & 15];
      }
      return text + ">";
    }
    default: return "";
  }
}

// Converts in three stages: an unset value stays unset whatever the target, then unsupported pairs
// are refused, then the source type picks the rule. Enum, octets and trigger values cannot be
// converted, not even to their own type.
TGlowTreeValue TGlowTreeValue::ToType(EGlowParameterType iType) const {
  if (ParameterType == GlowParameterType_None) return NewNone();
  const bool fromSupported = ParameterType == GlowParameterType_Integer || ParameterType == GlowParameterType_Real ||
                             ParameterType == GlowParameterType_String || ParameterType == GlowParameterType_Boolean;
  const bool toSupported = iType == GlowParameterType_Integer || iType == GlowParameterType_Real ||
                           iType == GlowParameterType_String || iType == GlowParameterType_Boolean ||
                           iType == GlowParameterType_Trigger;
  if (!fromSupported || !toSupported) GlowUnsupported(ParameterType, iType);
  // Any supported source may become a trigger and its content is dropped. Returning here also
  // means that the default branches of the inner switches below are left with Boolean alone.
  if (iType == GlowParameterType_Trigger) return NewTrigger();
  switch (ParameterType) {
    case GlowParameterType_Integer:
      switch (iType) {
        case GlowParameterType_Integer: return NewInteger(GlowCheckedInt32(IntegerValue));
        case GlowParameterType_Real: return NewReal(static_cast<double>(IntegerValue));
        case GlowParameterType_String: return NewString(std::to_string(IntegerValue));
        // Only positive numbers count as true: 2 gives true, 0 and -1 give false. Reals follow the
        // same rule, so 0.5 is true although it converts to the integer 0.
        default: return NewBoolean(IntegerValue > 0);
      }
    case GlowParameterType_Real:
      switch (iType) {
        case GlowParameterType_Integer: {
          // The fraction is cut towards zero, so 2.9 becomes 2 and -2.9 becomes -2. Truncating
          // before the check lets 2147483647.5 through as 2147483647.
          const double truncated = std::trunc(RealValue);
          // The condition is written as a negated "inside the range" because comparisons with NaN
          // are false; this way NaN raises the error too. The check must come before the cast,
          // which is undefined for a value that does not fit.
          if (!(truncated >= std::numeric_limits<int32_t>::min() && truncated <= std::numeric_limits<int32_t>::max()))
            throw ERangeError("Range check error: " + GlowRealText(RealValue) + " does not fit a 32-bit integer");
          return NewInteger(static_cast<int32_t>(truncated));
        }
        case GlowParameterType_Real: return *this;
        case GlowParameterType_String: return NewString(GlowRealText(RealValue));
        default: return NewBoolean(RealValue > 0);
      }
    case GlowParameterType_String:
      switch (iType) {
        // Two different errors are possible: "abc" raises EConvertError in the parser, while
        // "3000000000" parses as 64 bits and then raises ERangeError.
        case GlowParameterType_Integer: return NewInteger(GlowCheckedInt32(GlowParseInteger(StringValue)));
        case GlowParameterType_Real: return NewReal(GlowParseReal(StringValue));
        case GlowParameterType_String: return *this;
        // Text never fails to convert to Boolean: "1" and "true" in any letter case are true, and
        // everything else, including "2" and "", is false.
        default: {
          std::string lower = StringValue;
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          return NewBoolean(StringValue == "1" || lower == "true");
        }
      }
    // The supported-source check above leaves only Boolean for this branch.
    default:  // Boolean
      switch (iType) {
        case GlowParameterType_Integer: return NewInteger(BooleanValue ? 1 : 0);
        case GlowParameterType_Real: return NewReal(BooleanValue ? 1 : 0);
        case GlowParameterType_String: return NewString(BooleanValue ? "true" : "false");
        default: return *this;
      }
  }
}

// ------------------------------------------------------------------ elements

TGlowTreeElement::TGlowTreeElement(TGlowTree* iTree, const std::string& iIdentifier, const TGlowPath& iPath,
                                   TGlowTreeNode* iParent)
    : fTree(iTree), fParent(iParent), fPath(iPath), fIdentifier(iIdentifier) {
  // The root has an empty identifier path, so its children start a path without a leading slash:
  // "a" under the root is "a", and "b" below that is "a/b".
  if (!iParent || iParent->fIdentifierPath.empty())
    fIdentifierPath = iIdentifier;
  else
    fIdentifierPath = iParent->fIdentifierPath + "/" + iIdentifier;
  // The escaped form is the one sent on the wire. An identifier that does not start with an ASCII
  // letter or underscore gets an underscore in front: "1st" becomes "_1st", while "Gain" stays as
  // it is. Lookups use the unescaped name.
  const char first = iIdentifier.empty() ? '\0' : iIdentifier[0];
  const bool plain = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_';
  fEscapedIdentifier = plain ? iIdentifier : "_" + iIdentifier;
  // An element's number is the last entry of its path; the root has an empty path and so keeps the
  // default number.
  if (!fPath.empty()) fNumber = fPath.back();
}

// An empty text clears the flag, so a later WriteGlowOutput does not report the description as
// present.
void TGlowTreeElement::SetDescription(const std::string& iText) {
  fDescription = iText;
  if (iText.empty())
    fFields &= ~GlowFieldFlag_Description;
  else
    fFields |= GlowFieldFlag_Description;
}

void TGlowTreeNode::SetIsRoot(bool iValue) {
  fIsRoot = iValue;
  // The flag is set for false as well, so that an explicit false is also passed on when writing.
  fFields |= GlowFieldFlag_IsRoot;
}

// The pointers are borrowed: the node keeps ownership, and Clear makes them dangle.
std::vector<TGlowTreeElement*> TGlowTreeNode::GetChildren() const {
  std::vector<TGlowTreeElement*> children;
  children.reserve(fChildren.size());
  for (const auto& [number, child] : fChildren) children.push_back(child.get());
  return children;
}

// Destroys the whole subtree, so pointers to elements below this node become invalid. The
// identifier index goes first because it holds plain pointers into fChildren. fNextFreeNumber is
// not reset.
void TGlowTreeNode::Clear() {
  fChildrenByIdentifier.clear();
  fChildren.clear();
}

// Both duplicate checks run before anything is changed, so a refused child leaves the node as it
// was. The number and the identifier must each be unique among the siblings, whatever kind of
// element they belong to.
template <class T>
T* TGlowTreeNode::AddChild(uint32_t iNumber, const std::string& iIdentifier) {
  if (fChildren.count(iNumber)) throw Exception("Duplicate number: " + std::to_string(iNumber));
  if (fChildrenByIdentifier.count(iIdentifier))
    throw Exception("Duplicate identifier: " + fIdentifierPath + "/" + iIdentifier);
  TGlowPath path = fPath;
  path.push_back(iNumber);
  auto child = std::make_unique<T>(fTree, iIdentifier, path, this);
  // The plain pointer is taken before the move below empties the unique_ptr; it serves the index
  // and the caller, while fChildren is the owner.
  T* result = child.get();
  fChildren.emplace(iNumber, std::move(child));
  fChildrenByIdentifier.emplace(iIdentifier, result);
  // With the counter at 1, adding number 5 moves it to 6, and adding number 2 after that moves it
  // to 7; gaps are not filled.
  fNextFreeNumber = std::max(fNextFreeNumber, iNumber) + 1;
  return result;
}

TGlowTreeNode* TGlowTreeNode::AddNodeWithNumber(uint32_t iNumber, const std::string& iIdentifier) {
  return AddChild<TGlowTreeNode>(iNumber, iIdentifier);
}
TGlowTreeParameter* TGlowTreeNode::AddParameterWithNumber(uint32_t iNumber, const std::string& iIdentifier) {
  return AddChild<TGlowTreeParameter>(iNumber, iIdentifier);
}
TGlowTreeMatrix* TGlowTreeNode::AddMatrixWithNumber(uint32_t iNumber, const std::string& iIdentifier) {
  return AddChild<TGlowTreeMatrix>(iNumber, iIdentifier);
}

TGlowTreeFunction* TGlowTreeNode::AddFunctionWithNumber(uint32_t iNumber, const std::string& iIdentifier) {
  return AddChild<TGlowTreeFunction>(iNumber, iIdentifier);
}

// oElement is written in either case and is null when the number is not found.
bool TGlowTreeNode::TryFindElementByNumber(uint32_t iNumber, TGlowTreeElement*& oElement) const {
  const auto it = fChildren.find(iNumber);
  oElement = it == fChildren.end() ? nullptr : it->second.get();
  return oElement != nullptr;
}

bool TGlowTreeNode::TryFindElementByIdentifier(const std::string& iIdentifier, TGlowTreeElement*& oElement) const {
  const auto it = fChildrenByIdentifier.find(iIdentifier);
  oElement = it == fChildrenByIdentifier.end() ? nullptr : it->second;
  return oElement != nullptr;
}

// Takes over only the fields flagged in iFields, so a partial report leaves the rest alone. Flags
// are added to those already held and never removed here.
void TGlowTreeNode::ReadGlowNode(const SGlowNode& iNode, GlowFieldFlags iFields) {
  if (iFields & GlowFieldFlag_Identifier) fIdentifier = fTree->Decode(iNode.Identifier);
  if (iFields & GlowFieldFlag_Description) fDescription = fTree->Decode(iNode.Description);
  if (iFields & GlowFieldFlag_IsOnline) fIsOnline = iNode.IsOnline;
  if (iFields & GlowFieldFlag_IsRoot) fIsRoot = iNode.IsRoot;
  fFields |= iFields & (GlowFieldFlag_Identifier | GlowFieldFlag_Description | GlowFieldFlag_IsOnline |
                        GlowFieldFlag_IsRoot);
}

void TGlowTreeNode::WriteGlowOutput(TGlowOutput& iOutput, GlowFieldFlags iFieldMask) {
  // A qualified element is addressed by its path, and the root's path is empty.
  if (fPath.empty()) throw ERangeError("The root element cannot be written");
  SGlowNode node;
  node.Identifier = fTree->Encode(fEscapedIdentifier);
  node.Description = fTree->Encode(fDescription);
  node.IsOnline = fIsOnline;
  node.IsRoot = fIsRoot;
  // Every member is copied above, but the flags name only the fields that are both held and asked
  // for. A node holding a description and IsOnline, written with a mask of IsOnline, passes on the
  // IsOnline flag alone.
  iOutput.WriteQualifiedNode(fPath, node, fFields & iFieldMask);
}

// The type of an actual value takes precedence over the declared type, which counts only while no
// value has been set or read.
EGlowParameterType TGlowTreeParameter::GetEffectiveParameterType() const {
  if (fFields & GlowFieldFlag_Value) return fValue.ParameterType;
  if (fFields & GlowFieldFlag_Type) return fParameterType;
  return GlowParameterType_None;
}

void TGlowTreeParameter::SetValue(const TGlowTreeValue& iValue) {
  fValue = iValue;
  fFields |= GlowFieldFlag_Value;
  SetParameterType(iValue.ParameterType);
}

void TGlowTreeParameter::ReadGlowParameter(const SGlowParameter& iParameter, GlowFieldFlags iFields) {
  // Brings a received value into the tree's form: integers must fit 32 bits, or ERangeError is
  // raised, and strings are decoded to UTF-8. Other types, octets among them, pass unchanged.
  auto fromGlow = [this](const TGlowTreeValue& iValue) {
    TGlowTreeValue value = iValue;
    if (value.ParameterType == GlowParameterType_Integer) {
      const int64_t number = value.IntegerValue;
      value = TGlowTreeValue::NewInteger(GlowCheckedInt32(number));
    } else if (value.ParameterType == GlowParameterType_String) {
      value.StringValue = fTree->Decode(value.StringValue);
    }
    return value;
  };
  if (iFields & GlowFieldFlag_Identifier) fIdentifier = fTree->Decode(iParameter.Identifier);
  if (iFields & GlowFieldFlag_Description) fDescription = fTree->Decode(iParameter.Description);
  if (iFields & GlowFieldFlag_Value) fValue = fromGlow(iParameter.Value);
  if (iFields & GlowFieldFlag_Minimum) fMinimum = iParameter.Minimum;
  if (iFields & GlowFieldFlag_Maximum) fMaximum = iParameter.Maximum;
  if (iFields & GlowFieldFlag_Access) fAccess = iParameter.Access;
  if (iFields & GlowFieldFlag_Format) fFormat = fTree->Decode(iParameter.Format);
  if (iFields & GlowFieldFlag_Factor) fFactor = iParameter.Factor;
  if (iFields & GlowFieldFlag_IsOnline) fIsOnline = iParameter.IsOnline;
  if (iFields & GlowFieldFlag_Step) fStep = iParameter.Step;
  if (iFields & GlowFieldFlag_Default) fDefaultValue = fromGlow(iParameter.DefaultValue);
  if (iFields & GlowFieldFlag_Type) fParameterType = iParameter.Type;
  if (iFields & GlowFieldFlag_Formula) fFormula = fTree->Decode(iParameter.Formula);
  if (iFields & GlowFieldFlag_Enumeration) fEnumeration = fTree->Decode(iParameter.Enumeration);
  constexpr GlowFieldFlags kKnown = GlowFieldFlag_Identifier | GlowFieldFlag_Description | GlowFieldFlag_Value |
                                    GlowFieldFlag_Minimum | GlowFieldFlag_Maximum | GlowFieldFlag_Access |
                                    GlowFieldFlag_Format | GlowFieldFlag_Factor | GlowFieldFlag_IsOnline |
                                    GlowFieldFlag_Step | GlowFieldFlag_Default | GlowFieldFlag_Type |
                                    GlowFieldFlag_Formula | GlowFieldFlag_Enumeration;
  // Masking with kKnown keeps fFields honest: a flag for a field that is not stored above is not
  // recorded, so it cannot be claimed when the parameter is written.
  fFields |= iFields & kKnown;
}

void TGlowTreeParameter::WriteGlowOutput(TGlowOutput& iOutput, GlowFieldFlags iFieldMask) {
  if (fPath.empty()) throw ERangeError("The root element cannot be written");
  // The counterpart of fromGlow: only strings need the wire encoding, and the copy leaves the
  // stored value in UTF-8.
  auto toGlow = [this](const TGlowTreeValue& iValue) {
    TGlowTreeValue value = iValue;
    if (value.ParameterType == GlowParameterType_String) value.StringValue = fTree->Encode(value.StringValue);
    return value;
  };
  SGlowParameter parameter;
  parameter.Identifier = fTree->Encode(fEscapedIdentifier);
  parameter.Description = fTree->Encode(fDescription);
  parameter.Value = toGlow(fValue);
  parameter.Minimum = fMinimum;
  parameter.Maximum = fMaximum;
  parameter.Access = fAccess;
  parameter.Format = fTree->Encode(fFormat);
  parameter.Factor = fFactor;
  parameter.Step = fStep;
  parameter.IsOnline = fIsOnline;
  parameter.DefaultValue = toGlow(fDefaultValue);
  parameter.Type = fValue.ParameterType;
  parameter.Formula = fTree->Encode(fFormula);
  parameter.Enumeration = fTree->Encode(fEnumeration);
  iOutput.WriteQualifiedParameter(fPath, parameter, fFields & iFieldMask);
}

void TGlowTreeMatrix::ReadGlowMatrix(const SGlowMatrix& iMatrix) {
  // Only what the report carried: an update of one field leaves the others.
  const auto has = [&](int iField) { return (iMatrix.Present & (1u << iField)) != 0; };
  if (has(2)) fMatrixType = iMatrix.Type;
  if (has(3)) fAddressingMode = iMatrix.AddressingMode;
  if (has(4)) fTargetCount = iMatrix.TargetCount;
  if (has(5)) fSourceCount = iMatrix.SourceCount;
  if (has(6)) fMaximumTotalConnects = iMatrix.MaximumTotalConnects;
  if (has(7)) fMaximumConnectsPerTarget = iMatrix.MaximumConnectsPerTarget;
  if (has(8)) fParametersLocation = iMatrix.ParametersLocation;
}

void TGlowTreeMatrix::ReadGlowConnection(const SGlowConnection& iConnection) {
  // operator[] creates an empty source list for a target not seen before, so even a report without
  // sources leaves an entry.
  std::vector<int32_t>& sources = fConnections[iConnection.Target];
  switch (iConnection.Operation) {
    // Connect merges and Disconnect removes; any other operation replaces the list. Starting from
    // {1, 2}, connecting {2, 3} gives {1, 2, 3}, disconnecting {1} then gives {2, 3}, and an
    // absolute {5} gives {5}. Disconnecting a source that is not in the list does nothing.
    case GlowConnectionOperation_Connect:
      for (int32_t source : iConnection.Sources)
        if (std::find(sources.begin(), sources.end(), source) == sources.end()) sources.push_back(source);
      break;
    case GlowConnectionOperation_Disconnect:
      for (int32_t source : iConnection.Sources) {
        const auto it = std::find(sources.begin(), sources.end(), source);
        if (it != sources.end()) sources.erase(it);
      }
      break;
    default: sources = iConnection.Sources; break;
  }
}

// Raises whatever the mask, so code that writes a mixed set of children has to pass over matrices;
// the same holds for functions.
void TGlowTreeMatrix::WriteGlowOutput(TGlowOutput&, GlowFieldFlags) {
  throw EAssertionFailed("Matrices are not written");
}

void TGlowTreeFunction::ReadGlowFunction(const SGlowFunction& iFunction, GlowFieldFlags iFields) {
  if (iFields & GlowFieldFlag_Identifier) fIdentifier = fTree->Decode(iFunction.Identifier);
  if (iFields & GlowFieldFlag_Description) fDescription = fTree->Decode(iFunction.Description);
  // Arguments and result are taken from each report regardless of iFields, unlike the two fields
  // above.
  fArguments = iFunction.Arguments;
  fResult = iFunction.Result;
  fFields |= iFields & (GlowFieldFlag_Identifier | GlowFieldFlag_Description);
}

void TGlowTreeFunction::WriteGlowOutput(TGlowOutput&, GlowFieldFlags) {
  throw EAssertionFailed("Functions are not written");
}

// ------------------------------------------------------------------ tree

TGlowTree::TGlowTree() : fRootNode(std::make_unique<TGlowTreeNode>(this, "", TGlowPath{}, nullptr)) {}

// The result has at least one part, and empty parts are kept: "a//b" gives "a", "", "b", and ""
// gives a single empty part. Callers therefore handle an empty path, meaning the root, before
// splitting.
std::vector<std::string> GlowSplitIdentifierPath(const std::string& iPath) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = iPath.find('/', start);
    parts.push_back(iPath.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Walks down from the root and adds the nodes that are missing: with "a" present, "a/b/c" creates
// "b" and then "c". A new node has no children, so once one is created the rest of the path is
// created too, and the error for a non-node can only come before that.
TGlowTreeNode* TGlowTree::FindOrCreateNode(const std::string& iIdentifierPath) {
  TGlowTreeNode* node = fRootNode.get();
  if (iIdentifierPath.empty()) return node;
  for (const std::string& part : GlowSplitIdentifierPath(iIdentifierPath)) {
    TGlowTreeElement* child = nullptr;
    if (!node->TryFindElementByIdentifier(part, child)) {
      node = node->AddNode(part);
      continue;
    }
    auto* childNode = dynamic_cast<TGlowTreeNode*>(child);
    if (!childNode) throw Exception("Element \"" + part + "\" exists but is not a node");
    node = childNode;
  }
  return node;
}

TGlowTreeParameter* TGlowTree::FindOrCreateParameter(const std::string& iIdentifierPath) {
  // The last slash divides node path and name: "a/b/gain" gives "a/b" and "gain". Without a slash
  // the parameter goes directly under the root.
  const size_t slash = iIdentifierPath.rfind('/');
  const std::string nodePath = slash == std::string::npos ? "" : iIdentifierPath.substr(0, slash);
  const std::string name = slash == std::string::npos ? iIdentifierPath : iIdentifierPath.substr(slash + 1);
  // Missing nodes on the way are created as well.
  TGlowTreeNode* node = FindOrCreateNode(nodePath);
  TGlowTreeElement* child = nullptr;
  if (!node->TryFindElementByIdentifier(name, child)) return node->AddParameter(name);
  auto* parameter = dynamic_cast<TGlowTreeParameter*>(child);
  if (!parameter) throw Exception("Element \"" + name + "\" exists but is not a parameter");
  return parameter;
}

// An empty path finds the root. The search fails with a null oElement when a number is missing or
// when the path goes on below an element that is not a node.
bool TGlowTree::TryFindElementByPath(const TGlowPath& iPath, TGlowTreeElement*& oElement) const {
  TGlowTreeElement* element = fRootNode.get();
  for (uint32_t number : iPath) {
    auto* node = dynamic_cast<TGlowTreeNode*>(element);
    // The call overwrites element while searching in node; that works because node was taken from
    // element beforehand.
    if (!node || !node->TryFindElementByNumber(number, element)) {
      oElement = nullptr;
      return false;
    }
  }
  oElement = element;
  return true;
}

bool TGlowTree::TryFindElementByIdentifierPath(const std::string& iIdentifierPath, TGlowTreeElement*& oElement) const {
  TGlowTreeElement* element = fRootNode.get();
  // Splitting an empty path would give one empty part and look for a child without a name, so it
  // is skipped and the root is returned.
  if (!iIdentifierPath.empty())
    for (const std::string& part : GlowSplitIdentifierPath(iIdentifierPath)) {
      auto* node = dynamic_cast<TGlowTreeNode*>(element);
      if (!node || !node->TryFindElementByIdentifier(part, element)) {
        oElement = nullptr;
        return false;
      }
    }
  oElement = element;
  return true;
}

// Unless the encoding is UTF-8, each wire byte is one Latin-1 character. Bytes below 0x80 are the
// same in both; the others become two bytes.
std::string TGlowTree::Decode(const std::string& iWire) const {
  if (fEncoding == gteUTF8) return iWire;
  std::string text;
  for (char c : iWire) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      text.push_back(c);
    } else {
      // The top two bits go into the lead byte and the low six into the continuation byte: 0xE9
      // becomes 0xC3 0xA9.
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return text;
}

std::string TGlowTree::Encode(const std::string& iText) const {
  if (fEncoding == gteUTF8) return iText;
  std::string wire;
  for (size_t i = 0; i < iText.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(iText[i]);
    if (b < 0x80) {
      wire.push_back(iText[i]);
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < iText.size()) {
      // Reverses Decode: 0xC3 0xA9 gives 0xC0 | 0x29, which is 0xE9. The ++i consumes the
      // continuation byte.
      wire.push_back(static_cast<char>(((b & 0x03) << 6) | (static_cast<uint8_t>(iText[++i]) & 0x3F)));
    } else {
      // A character beyond Latin-1: one '?' for its whole sequence.
      wire.push_back('?');
      while (i + 1 < iText.size() && (static_cast<uint8_t>(iText[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return wire;
}

// {1, 2, 3} gives {1, 2}, and {1} gives the empty path of the root. The root counts as its own
// parent here, which also avoids stepping back from the end of an empty vector.
TGlowPath GlowParentPath(const TGlowPath& iPath) {
  return iPath.empty() ? TGlowPath{} : TGlowPath(iPath.begin(), iPath.end() - 1);
}

uint32_t GlowLastNumber(const TGlowPath& iPath) {
  // back() on an empty vector is undefined, so the root's path is refused with an exception.
  if (iPath.empty()) throw Exception("Path is empty");
  return iPath.back();
}

}  // namespace skarvel

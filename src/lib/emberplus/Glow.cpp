/*
 * Translates between BER-encoded Glow messages and the plain structs of nodes, parameters,
 * matrices, functions, commands and invocation results. Decoding builds no tree: TGlowDecoder
 * walks the nested collections recursively, carrying the parent's path down, and calls the
 * IGlowHandler for an element before it goes on to that element's children. Unknown tags are
 * mostly skipped, while malformed or out-of-range data raises EEmberDecodeError. For output,
 * TGlowOutput opens the root and its collection when constructed, the Write methods append
 * elements to it, and Message closes both, so writing has to be finished before Message or Finish
 * is called.
 */
#include "lib/emberplus/Glow.h"

#include <limits>

#include "lib/emberplus/EmberS101.h"

namespace skarvel {

namespace {

// Application tags of the schema.
enum : uint32_t {
  kGlowRoot = 0,
  kGlowParameter = 1,
  kGlowCommand = 2,
  kGlowNode = 3,
  kGlowElementCollection = 4,
  kGlowQualifiedParameter = 9,
  kGlowQualifiedNode = 10,
  kGlowRootElementCollection = 11,
  kGlowMatrix = 13,
  kGlowConnection = 16,
  kGlowQualifiedMatrix = 17,
  kGlowFunction = 19,
  kGlowQualifiedFunction = 20,
  kGlowTupleItemDescription = 21,
  kGlowInvocation = 22,
  kGlowInvocationResult = 23,
};

[[noreturn]] void GlowFail(const std::string& iText) { throw EEmberDecodeError(iText); }

// BER integers are read as 64 bits, while the structs hold most numbers as int32_t. A value such
// as 2147483648 raises an error here instead of wrapping to a negative number; iWhat names the
// field in the error text.
int32_t GlowInt32(const TBerTLV& iTLV, int iDepth, const char* iWhat) {
  const int64_t value = BerReadInteger(iTLV, iDepth);
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    GlowFail(std::string("Glow ") + iWhat + " out of range: " + std::to_string(value));
  return static_cast<int32_t>(value);
}

// The universal tag of the value decides its type, so iTLV must be the inner value, already
// unwrapped from its context tag. An enumeration can't be told from an integer here;
// ParameterContents settles that later. Constructed encodings are refused, strings in pieces
// included.
TGlowTreeValue GlowDecodeValue(const TBerTLV& iTLV) {
  TGlowTreeValue value;
  if (iTLV.Tag.Class != bcUniversal || iTLV.Constructed) GlowFail("Glow value of an unknown kind");
  switch (iTLV.Tag.Number) {
    case kBerInteger:
      value.ParameterType = GlowParameterType_Integer;
      value.IntegerValue = BerDecodeInteger(iTLV.Content);
      break;
    case kBerReal:
      value.ParameterType = GlowParameterType_Real;
      value.RealValue = BerDecodeReal(iTLV.Content);
      break;
    case kBerUTF8String:
      value.ParameterType = GlowParameterType_String;
      value.StringValue = std::string(iTLV.Content);
      break;
    case kBerBoolean:
      value.ParameterType = GlowParameterType_Boolean;
      value.BooleanValue = BerDecodeBoolean(iTLV.Content);
      break;
    case kBerOctetString:
      value.ParameterType = GlowParameterType_Octets;
      value.OctetsValue = std::string(iTLV.Content);
      break;
    // Null is accepted and leaves the value as it was constructed, with no type assigned.
    case kBerNull: break;
    default: GlowFail("Glow value of universal type " + std::to_string(iTLV.Tag.Number));
  }
  return value;
}

// Limits are either integer or real. Another kind of value, null included, is no error and leaves
// the result as constructed.
SGlowMinMax GlowDecodeMinMax(const TBerTLV& iTLV) {
  const TGlowTreeValue value = GlowDecodeValue(iTLV);
  SGlowMinMax result;
  if (value.ParameterType == GlowParameterType_Integer) {
    result.Type = GlowParameterType_Integer;
    result.Integer = value.IntegerValue;
  } else if (value.ParameterType == GlowParameterType_Real) {
    result.Type = GlowParameterType_Real;
    result.Real = value.RealValue;
  }
  return result;
}

// Values of a Tuple: SEQUENCE OF [0] Value.
std::vector<TGlowTreeValue> GlowDecodeTuple(const TBerTLV& iField, const TBerReader& iParent) {
  std::vector<TGlowTreeValue> values;
  // Two layers are opened: the context field first, then the sequence inside it. An empty field
  // gives an empty list.
  TBerReader outer = iParent.Enter(iField);
  if (outer.AtEnd()) return values;
  const TBerTLV sequence = outer.Next();
  TBerReader items = outer.Enter(sequence);
  while (!items.AtEnd()) {
    const TBerTLV item = items.Next();
    // Items with another tag are passed over, but an item [0] whose value can't be decoded raises
    // an error and ends the decoding of the whole message.
    if (item.Tag != BerContext(0)) continue;
    values.push_back(GlowDecodeValue(BerUnwrap(item, items.Depth())));
  }
  return values;
}

// Reads the argument or result list of a function, each item a type and an optional name. An item
// without a name is kept with the Name it was constructed with, so positions in the list still
// match the positions of the values in a call.
std::vector<SGlowTupleItem> GlowDecodeTupleDescription(const TBerTLV& iField, const TBerReader& iParent) {
  std::vector<SGlowTupleItem> result;
  TBerReader outer = iParent.Enter(iField);
  if (outer.AtEnd()) return result;
  const TBerTLV sequence = outer.Next();
  TBerReader items = outer.Enter(sequence);
  while (!items.AtEnd()) {
    const TBerTLV item = items.Next();
    if (item.Tag != BerContext(0)) continue;
    TBerReader wrapped = items.Enter(item);
    const TBerTLV description = wrapped.Next();
    if (description.Tag != BerApplication(kGlowTupleItemDescription)) continue;
    TBerReader fields = wrapped.Enter(description);
    SGlowTupleItem entry;
    while (!fields.AtEnd()) {
      const TBerTLV field = fields.Next();
      if (field.Tag == BerContext(0))
        entry.Type = static_cast<EGlowParameterType>(GlowInt32(field, fields.Depth(), "tuple type"));
      else if (field.Tag == BerContext(1))
        entry.Name = BerReadString(field, fields.Depth());
    }
    result.push_back(std::move(entry));
  }
  return result;
}

// Holds no state but the handler. Paths and half-read elements live on the stack of the recursion
// Collection, Element, Contained and back to Collection, so each nesting level of the message
// costs one round of these calls.
class TGlowDecoder {
public:
  explicit TGlowDecoder(IGlowHandler& iHandler) : fHandler(iHandler) {}

  // Accepts several roots in a row and does nothing for an empty message. Anything but a root at
  // the top is an error, whereas unknown items inside a root are skipped. Root elements start from
  // an empty parent path.
  void Message(std::string_view iMessage) {
    TBerReader top(iMessage);
    while (!top.AtEnd()) {
      const TBerTLV root = top.Next();
      if (root.Tag != BerApplication(kGlowRoot)) GlowFail("Glow message does not start with a root");
      TBerReader inner = top.Enter(root);
      while (!inner.AtEnd()) {
        const TBerTLV item = inner.Next();
        if (item.Tag == BerApplication(kGlowRootElementCollection))
          Collection(inner.Enter(item), {});
        else if (item.Tag == BerApplication(kGlowInvocationResult))
          InvocationResult(item, inner);
      }
    }
  }

private:
  // iItems is taken by value, so the loop moves a cursor of its own. iParent is the path of the
  // element holding this collection, to which unqualified elements add their number.
  void Collection(TBerReader iItems, const TGlowPath& iParent) {
    while (!iItems.AtEnd()) {
      const TBerTLV item = iItems.Next();
      if (item.Tag != BerContext(0)) continue;
      TBerReader wrapped = iItems.Enter(item);
      if (wrapped.AtEnd()) continue;
      const TBerTLV element = wrapped.Next();
      Element(element, wrapped, iParent);
    }
  }

  // Sorts elements by application tag. An unknown kind is skipped together with what is nested in
  // it, and its siblings are still read.
  void Element(const TBerTLV& iElement, const TBerReader& iParentReader, const TGlowPath& iParent) {
    if (iElement.Tag.Class != bcApplication || !iElement.Constructed) return;
    switch (iElement.Tag.Number) {
      case kGlowNode:
      case kGlowQualifiedNode:
      case kGlowParameter:
      case kGlowQualifiedParameter:
      case kGlowMatrix:
      case kGlowQualifiedMatrix:
      case kGlowFunction:
      case kGlowQualifiedFunction: Contained(iElement, iParentReader, iParent); break;
      case kGlowCommand: Command(iElement, iParentReader, iParent); break;
      default: break;  // templates, streams: not used here
    }
  }

  // Handles the eight element kinds in one place because they share their layout: field 0 is the
  // number or path, 1 the contents, 2 the children, and for a matrix 5 holds the connections. All
  // four structs are set up, but only the one that matches kind is filled and reported. flags
  // gathers which of its fields were present.
  void Contained(const TBerTLV& iElement, const TBerReader& iParentReader, const TGlowPath& iParent) {
    const uint32_t kind = iElement.Tag.Number;
    const bool qualified = kind == kGlowQualifiedNode || kind == kGlowQualifiedParameter ||
                           kind == kGlowQualifiedMatrix || kind == kGlowQualifiedFunction;
    TBerReader fields = iParentReader.Enter(iElement);
    TGlowPath path;
    bool havePath = false;
    bool reported = false;
    SGlowNode node;
    SGlowParameter parameter;
    SGlowMatrix matrix;
    SGlowFunction function;
    GlowFieldFlags flags = 0;
    // Reports the element at most once, either ahead of its children or connections or at the end
    // if it has neither. This relies on the contents coming before fields 2 and 5, since the
    // handler gets what has been read by then. An element that merely carries a command to a path
    // is reported as well, with flags 0.
    auto report = [&] {
      if (reported) return;
      reported = true;
      if (kind == kGlowNode || kind == kGlowQualifiedNode)
        fHandler.OnGlowNode(path, node, flags);
      else if (kind == kGlowParameter || kind == kGlowQualifiedParameter)
        fHandler.OnGlowParameter(path, parameter, flags);
      else if (kind == kGlowMatrix || kind == kGlowQualifiedMatrix)
        fHandler.OnGlowMatrix(path, matrix, flags);
      else
        fHandler.OnGlowFunction(path, function, flags);
    };
    while (!fields.AtEnd()) {
      const TBerTLV field = fields.Next();
      if (field.Tag.Class != bcContext) continue;
      const uint32_t number = field.Tag.Number;
      if (number == 0) {
        if (qualified) {
          // A qualified element brings its full path, so the parent's path plays no part.
          path = BerReadRelativeOID(field, fields.Depth());
        } else {
          const int64_t n = BerReadInteger(field, fields.Depth());
          if (n < 0 || n > std::numeric_limits<uint32_t>::max()) GlowFail("Glow element number out of range");
          // Number 3 below the parent path 1.2 gives the path 1.2.3.
          path = iParent;
          path.push_back(static_cast<uint32_t>(n));
        }
        havePath = true;
        continue;
      }
      // Children and reports both need the path, so the number or path has to come before the
      // other context fields.
      if (!havePath) GlowFail("Glow element without its number or path");
      if (number == 1) {
        TBerReader wrapped = fields.Enter(field);
        if (wrapped.AtEnd()) continue;
        const TBerTLV set = wrapped.Next();
        TBerReader contents = wrapped.Enter(set);
        if (kind == kGlowNode || kind == kGlowQualifiedNode)
          NodeContents(contents, node, flags);
        else if (kind == kGlowParameter || kind == kGlowQualifiedParameter)
          ParameterContents(contents, parameter, flags);
        else if (kind == kGlowMatrix || kind == kGlowQualifiedMatrix)
          MatrixContents(contents, matrix, flags);
        else
          FunctionContents(contents, function, flags);
      } else if (number == 2) {
        // The handler must know the parent before it hears of a child, so the report goes ahead of
        // the recursion.
        report();
        TBerReader wrapped = fields.Enter(field);
        if (wrapped.AtEnd()) continue;
        const TBerTLV collection = wrapped.Next();
        if (collection.Tag != BerApplication(kGlowElementCollection)) continue;
        Collection(wrapped.Enter(collection), path);
      } else if (number == 5 && (kind == kGlowMatrix || kind == kGlowQualifiedMatrix)) {
        // Likewise, the matrix is reported before its connections, which reach the handler one by
        // one with the path of the matrix.
        report();
        Connections(field, fields, path);
      }
    }
    // Catches an element whose loop met no context field at all, for instance an empty one.
    if (!havePath) GlowFail("Glow element without its number or path");
    report();
  }

  // A flag is set for each field that was read, which lets the handler tell an absent field from
  // one sent empty or false. An absent description leaves its flag clear, while one sent as an
  // empty string sets it.
  void NodeContents(TBerReader& iContents, SGlowNode& oNode, GlowFieldFlags& oFlags) {
    while (!iContents.AtEnd()) {
      const TBerTLV field = iContents.Next();
      const int depth = iContents.Depth();
      if (field.Tag.Class != bcContext) continue;
      switch (field.Tag.Number) {
        case 0: oNode.Identifier = BerReadString(field, depth), oFlags |= GlowFieldFlag_Identifier; break;
        case 1: oNode.Description = BerReadString(field, depth), oFlags |= GlowFieldFlag_Description; break;
        case 2: oNode.IsRoot = BerReadBoolean(field, depth), oFlags |= GlowFieldFlag_IsRoot; break;
        case 3: oNode.IsOnline = BerReadBoolean(field, depth), oFlags |= GlowFieldFlag_IsOnline; break;
        default: break;
      }
    }
  }

  // Works like NodeContents, with values and limits unwrapped once more because they carry a type
  // tag of their own. The enumeration step has to wait until the loop is over, as the type is
  // field 13 and usually follows the value in field 2. If a message brings a value without its
  // type, the value stays an Integer, and the handler has to know from earlier that it is an
  // enumeration.
  void ParameterContents(TBerReader& iContents, SGlowParameter& oParameter, GlowFieldFlags& oFlags) {
    while (!iContents.AtEnd()) {
      const TBerTLV field = iContents.Next();
      const int depth = iContents.Depth();
      if (field.Tag.Class != bcContext) continue;
      switch (field.Tag.Number) {
        case 0: oParameter.Identifier = BerReadString(field, depth), oFlags |= GlowFieldFlag_Identifier; break;
        case 1: oParameter.Description = BerReadString(field, depth), oFlags |= GlowFieldFlag_Description; break;
        case 2: oParameter.Value = GlowDecodeValue(BerUnwrap(field, depth)), oFlags |= GlowFieldFlag_Value; break;
        case 3: oParameter.Minimum = GlowDecodeMinMax(BerUnwrap(field, depth)), oFlags |= GlowFieldFlag_Minimum; break;
        case 4: oParameter.Maximum = GlowDecodeMinMax(BerUnwrap(field, depth)), oFlags |= GlowFieldFlag_Maximum; break;
        case 5:
          oParameter.Access = static_cast<EGlowAccess>(GlowInt32(field, depth, "access"));
          oFlags |= GlowFieldFlag_Access;
          break;
        case 6: oParameter.Format = BerReadString(field, depth), oFlags |= GlowFieldFlag_Format; break;
        case 7: oParameter.Enumeration = BerReadString(field, depth), oFlags |= GlowFieldFlag_Enumeration; break;
        case 8: oParameter.Factor = GlowInt32(field, depth, "factor"), oFlags |= GlowFieldFlag_Factor; break;
        case 9: oParameter.IsOnline = BerReadBoolean(field, depth), oFlags |= GlowFieldFlag_IsOnline; break;
        case 10: oParameter.Formula = BerReadString(field, depth), oFlags |= GlowFieldFlag_Formula; break;
        case 11: oParameter.Step = GlowInt32(field, depth, "step"), oFlags |= GlowFieldFlag_Step; break;
        case 12:
          oParameter.DefaultValue = GlowDecodeValue(BerUnwrap(field, depth));
          oFlags |= GlowFieldFlag_Default;
          break;
        case 13:
          oParameter.Type = static_cast<EGlowParameterType>(GlowInt32(field, depth, "parameter type"));
          oFlags |= GlowFieldFlag_Type;
          break;
        default: break;
      }
    }
    // An enumeration's value travels as an integer.
    if ((oFlags & GlowFieldFlag_Type) && oParameter.Type == GlowParameterType_Enum &&
        oParameter.Value.ParameterType == GlowParameterType_Integer)
      oParameter.Value = TGlowTreeValue::NewEnum(oParameter.Value.IntegerValue);
  }

  // Most matrix fields have no flag of their own. Present records them by field number instead: a
  // set with just the target and source counts, fields 4 and 5, gives 0x30. WriteQualifiedMatrix
  // uses the same bits to choose what it writes.
  void MatrixContents(TBerReader& iContents, SGlowMatrix& oMatrix, GlowFieldFlags& oFlags) {
    oFlags |= GlowFieldFlag_MatrixContents;
    oMatrix.Present = 0;
    while (!iContents.AtEnd()) {
      const TBerTLV field = iContents.Next();
      const int depth = iContents.Depth();
      if (field.Tag.Class != bcContext) continue;
      // The limit keeps the shift within the 32 bits of the mask, as shifting by more would be
      // undefined.
      if (field.Tag.Number < 32) oMatrix.Present |= 1u << field.Tag.Number;
      switch (field.Tag.Number) {
        case 0: oMatrix.Identifier = BerReadString(field, depth), oFlags |= GlowFieldFlag_Identifier; break;
        case 1: oMatrix.Description = BerReadString(field, depth), oFlags |= GlowFieldFlag_Description; break;
        case 2: oMatrix.Type = static_cast<EGlowMatrixType>(GlowInt32(field, depth, "matrix type")); break;
        case 3:
          oMatrix.AddressingMode = static_cast<EGlowMatrixAddressingMode>(GlowInt32(field, depth, "addressing mode"));
          break;
        case 4: oMatrix.TargetCount = GlowInt32(field, depth, "target count"); break;
        case 5: oMatrix.SourceCount = GlowInt32(field, depth, "source count"); break;
        case 6: oMatrix.MaximumTotalConnects = GlowInt32(field, depth, "connect count"); break;
        case 7: oMatrix.MaximumConnectsPerTarget = GlowInt32(field, depth, "connect count"); break;
        case 8: {
          // The location is a choice of two kinds, told apart by the inner tag: a relative OID is
          // the base path of a place in the tree, an integer is given inline. With another tag,
          // ParametersLocation stays as constructed.
          const TBerTLV inner = BerUnwrap(field, depth);
          if (inner.Tag == BerUniversal(kBerRelativeOID)) {
            oMatrix.ParametersLocation.IsInline = false;
            oMatrix.ParametersLocation.BasePath = BerDecodeRelativeOID(inner.Content);
          } else if (inner.Tag == BerUniversal(kBerInteger)) {
            oMatrix.ParametersLocation.IsInline = true;
            oMatrix.ParametersLocation.Inline = static_cast<int32_t>(BerDecodeInteger(inner.Content));
          }
          break;
        }
        default: break;
      }
    }
  }

  // Arguments and result set no flag, so a handler can't learn from the flags whether they were
  // sent; an absent list and an empty one look the same.
  void FunctionContents(TBerReader& iContents, SGlowFunction& oFunction, GlowFieldFlags& oFlags) {
    while (!iContents.AtEnd()) {
      const TBerTLV field = iContents.Next();
      const int depth = iContents.Depth();
      if (field.Tag.Class != bcContext) continue;
      switch (field.Tag.Number) {
        case 0: oFunction.Identifier = BerReadString(field, depth), oFlags |= GlowFieldFlag_Identifier; break;
        case 1: oFunction.Description = BerReadString(field, depth), oFlags |= GlowFieldFlag_Description; break;
        case 2: oFunction.Arguments = GlowDecodeTupleDescription(field, iContents); break;
        case 3: oFunction.Result = GlowDecodeTupleDescription(field, iContents); break;
        default: break;
      }
    }
  }

  // Calls the handler once per connection and gathers nothing, so a matrix with three connections
  // leads to three calls. Fields missing from a connection keep the values SGlowConnection is
  // constructed with.
  void Connections(const TBerTLV& iField, const TBerReader& iParent, const TGlowPath& iPath) {
    TBerReader wrapped = iParent.Enter(iField);
    if (wrapped.AtEnd()) return;
    const TBerTLV sequence = wrapped.Next();
    TBerReader items = wrapped.Enter(sequence);
    while (!items.AtEnd()) {
      const TBerTLV item = items.Next();
      if (item.Tag != BerContext(0)) continue;
      TBerReader inner = items.Enter(item);
      const TBerTLV connection = inner.Next();
      if (connection.Tag != BerApplication(kGlowConnection)) continue;
      TBerReader fields = inner.Enter(connection);
      SGlowConnection result;
      while (!fields.AtEnd()) {
        const TBerTLV field = fields.Next();
        const int depth = fields.Depth();
        if (field.Tag == BerContext(0)) {
          result.Target = GlowInt32(field, depth, "target");
        } else if (field.Tag == BerContext(1)) {
          // The sources are packed into one relative OID, used here as a plain list of numbers:
          // 1.5.9 means sources 1, 5 and 9, not a path.
          for (uint32_t source : BerReadRelativeOID(field, depth)) result.Sources.push_back(static_cast<int32_t>(source));
        } else if (field.Tag == BerContext(2)) {
          result.Operation = static_cast<EGlowConnectionOperation>(GlowInt32(field, depth, "operation"));
        } else if (field.Tag == BerContext(3)) {
          result.Disposition = GlowInt32(field, depth, "disposition");
        }
      }
      fHandler.OnGlowConnection(iPath, result);
    }
  }

  // A command has no path of its own. It is a child of the element it is meant for, so the handler
  // gets iParent, which is empty for a command directly under the root.
  void Command(const TBerTLV& iElement, const TBerReader& iParentReader, const TGlowPath& iParent) {
    TBerReader fields = iParentReader.Enter(iElement);
    SGlowCommand command;
    while (!fields.AtEnd()) {
      const TBerTLV field = fields.Next();
      const int depth = fields.Depth();
      if (field.Tag == BerContext(0)) {
        command.Number = GlowInt32(field, depth, "command");
      } else if (field.Tag == BerContext(1)) {
        // The mask is compared as a whole number, not bit by bit: 4 asks for the value alone,
        // while 3 is taken as a request for all fields.
        switch (GlowInt32(field, depth, "field mask")) {
          case 1: command.DirFieldMask = GlowFieldFlag_Identifier; break;
          case 2: command.DirFieldMask = GlowFieldFlag_Description; break;
          case 4: command.DirFieldMask = GlowFieldFlag_Value; break;
          default: command.DirFieldMask = GlowFieldFlags_All; break;  // all, default, sparse, tree, connections
        }
      } else if (field.Tag == BerContext(2)) {
        TBerReader wrapped = fields.Enter(field);
        if (wrapped.AtEnd()) continue;
        const TBerTLV invocation = wrapped.Next();
        if (invocation.Tag != BerApplication(kGlowInvocation)) continue;
        // Set before the arguments are read, so a call without arguments still counts as an
        // invocation.
        command.HasInvocation = true;
        TBerReader items = wrapped.Enter(invocation);
        while (!items.AtEnd()) {
          const TBerTLV item = items.Next();
          if (item.Tag == BerContext(0))
            command.Invocation.InvocationId = GlowInt32(item, items.Depth(), "invocation");
          else if (item.Tag == BerContext(1))
            command.Invocation.Arguments = GlowDecodeTuple(item, items);
        }
      }
    }
    fHandler.OnGlowCommand(iParent, command);
  }

  // Stands directly under the root with no path, so the invocation id is what the receiver has to
  // match a result to its call.
  void InvocationResult(const TBerTLV& iElement, const TBerReader& iParentReader) {
    TBerReader fields = iParentReader.Enter(iElement);
    SGlowInvocationResult result;
    while (!fields.AtEnd()) {
      const TBerTLV field = fields.Next();
      if (field.Tag == BerContext(0))
        result.InvocationId = GlowInt32(field, fields.Depth(), "invocation");
      else if (field.Tag == BerContext(1))
        result.Success = BerReadBoolean(field, fields.Depth());
      else if (field.Tag == BerContext(2))
        result.Result = GlowDecodeTuple(field, fields);
    }
    fHandler.OnGlowInvocationResult(result);
  }

  // Called while decoding is still under way, so it must outlive the decoder.
  IGlowHandler& fHandler;
};

// The counterpart of GlowDecodeValue. An enumeration is written as a plain integer, so a receiver
// needs the parameter's type to recognise it. Types without a case go out as null.
void GlowWriteValue(TBerWriter& w, const TGlowTreeValue& iValue) {
  switch (iValue.ParameterType) {
    case GlowParameterType_Integer: w.Integer(iValue.IntegerValue); break;
    case GlowParameterType_Enum: w.Integer(iValue.EnumValue); break;
    case GlowParameterType_Real: w.Real(iValue.RealValue); break;
    case GlowParameterType_String: w.UTF8String(iValue.StringValue); break;
    case GlowParameterType_Boolean: w.Boolean(iValue.BooleanValue); break;
    case GlowParameterType_Octets: w.OctetString(iValue.OctetsValue); break;
    default: w.Null(); break;
  }
}

void GlowWriteMinMax(TBerWriter& w, const SGlowMinMax& iValue) {
  if (iValue.Type == GlowParameterType_Integer)
    w.Integer(iValue.Integer);
  else if (iValue.Type == GlowParameterType_Real)
    w.Real(iValue.Real);
  else
    w.Null();
}

// Each Begin is matched by an End: two per item, then two for the sequence and the context field
// around it. An empty list is still written, as an empty sequence. An empty name is left out.
void GlowWriteTupleDescription(TBerWriter& w, uint32_t iTag, const std::vector<SGlowTupleItem>& iItems) {
  w.Begin(BerContext(iTag));
  w.Begin(BerUniversal(kBerSequence));
  for (const SGlowTupleItem& item : iItems) {
    w.Begin(BerContext(0));
    w.Begin(BerApplication(kGlowTupleItemDescription));
    w.ContextInteger(0, item.Type);
    if (!item.Name.empty()) w.ContextString(1, item.Name);
    w.End();
    w.End();
  }
  w.End();
  w.End();
}

// Writes the nesting that GlowDecodeTuple opens again: context field, sequence, then each value in
// its own [0].
void GlowWriteTuple(TBerWriter& w, uint32_t iTag, const std::vector<TGlowTreeValue>& iValues) {
  w.Begin(BerContext(iTag));
  w.Begin(BerUniversal(kBerSequence));
  for (const TGlowTreeValue& value : iValues) {
    w.Begin(BerContext(0));
    GlowWriteValue(w, value);
    w.End();
  }
  w.End();
  w.End();
}

}  // namespace

// The handler is called as elements are read. If an error is raised halfway, the calls made for
// earlier elements have already taken effect, so a caller can't treat a message as all or nothing.
void GlowDecodeMessage(std::string_view iMessage, IGlowHandler& iHandler) { TGlowDecoder(iHandler).Message(iMessage); }

// ------------------------------------------------------------------ output

TGlowOutput::TGlowOutput() {
  // Both containers stay open for the elements to come; Message ends them.
  fWriter.Begin(BerApplication(kGlowRoot));
  fWriter.Begin(BerApplication(kGlowRootElementCollection));
}

// The full path is written with the node, so elements stand side by side in the root collection
// and need no parents around them. As in the other Write methods, all containers opened here are
// ended again, which leaves the writer back inside the collection.
void TGlowOutput::WriteQualifiedNode(const TGlowPath& iPath, const SGlowNode& iNode, GlowFieldFlags iFields) {
  TBerWriter& w = fWriter;
  w.Begin(BerContext(0));
  w.Begin(BerApplication(kGlowQualifiedNode));
  w.ContextRelativeOID(0, iPath);
  // With none of these fields asked for, just the path is written and no empty contents set.
  if (iFields & (GlowFieldFlag_Identifier | GlowFieldFlag_Description | GlowFieldFlag_IsRoot | GlowFieldFlag_IsOnline)) {
    w.Begin(BerContext(1));
    w.Begin(BerUniversal(kBerSet));
    if (iFields & GlowFieldFlag_Identifier) w.ContextString(0, iNode.Identifier);
    if (iFields & GlowFieldFlag_Description) w.ContextString(1, iNode.Description);
    if (iFields & GlowFieldFlag_IsRoot) w.ContextBoolean(2, iNode.IsRoot);
    if (iFields & GlowFieldFlag_IsOnline) w.ContextBoolean(3, iNode.IsOnline);
    w.End();
    w.End();
  }
  w.End();
  w.End();
  ++fCount;
}

void TGlowOutput::WriteQualifiedParameter(const TGlowPath& iPath, const SGlowParameter& iParameter,
                                          GlowFieldFlags iFields) {
  TBerWriter& w = fWriter;
  w.Begin(BerContext(0));
  w.Begin(BerApplication(kGlowQualifiedParameter));
  w.ContextRelativeOID(0, iPath);
  // A parameter has no IsRoot field, so a mask with that bit alone must not open a contents set.
  // The fields inside follow their tag numbers, and the same numbers are read back in
  // ParameterContents, so a change has to be made in both.
  if (iFields & ~GlowFieldFlag_IsRoot) {
    w.Begin(BerContext(1));
    w.Begin(BerUniversal(kBerSet));
    if (iFields & GlowFieldFlag_Identifier) w.ContextString(0, iParameter.Identifier);
    if (iFields & GlowFieldFlag_Description) w.ContextString(1, iParameter.Description);
    if (iFields & GlowFieldFlag_Value) {
      w.Begin(BerContext(2));
      GlowWriteValue(w, iParameter.Value);
      w.End();
    }
    if (iFields & GlowFieldFlag_Minimum) {
      w.Begin(BerContext(3));
      GlowWriteMinMax(w, iParameter.Minimum);
      w.End();
    }
    if (iFields & GlowFieldFlag_Maximum) {
      w.Begin(BerContext(4));
      GlowWriteMinMax(w, iParameter.Maximum);
      w.End();
    }
    if (iFields & GlowFieldFlag_Access) w.ContextInteger(5, iParameter.Access);
    if (iFields & GlowFieldFlag_Format) w.ContextString(6, iParameter.Format);
    if (iFields & GlowFieldFlag_Enumeration) w.ContextString(7, iParameter.Enumeration);
    if (iFields & GlowFieldFlag_Factor) w.ContextInteger(8, iParameter.Factor);
    if (iFields & GlowFieldFlag_IsOnline) w.ContextBoolean(9, iParameter.IsOnline);
    if (iFields & GlowFieldFlag_Formula) w.ContextString(10, iParameter.Formula);
    if (iFields & GlowFieldFlag_Step) w.ContextInteger(11, iParameter.Step);
    if (iFields & GlowFieldFlag_Default) {
      w.Begin(BerContext(12));
      GlowWriteValue(w, iParameter.DefaultValue);
      w.End();
    }
    if (iFields & GlowFieldFlag_Type) w.ContextInteger(13, iParameter.Type);
    w.End();
    w.End();
  }
  w.End();
  w.End();
  ++fCount;
}

// iFields decides on the contents set as a whole and on identifier and description; the other
// fields go by iMatrix.Present. With iFields 0 and some connections, the message holds just the
// path and those connections, which suits a report of a changed crosspoint.
void TGlowOutput::WriteQualifiedMatrix(const TGlowPath& iPath, const SGlowMatrix& iMatrix, GlowFieldFlags iFields,
                                       const std::vector<SGlowConnection>& iConnections) {
  TBerWriter& w = fWriter;
  w.Begin(BerContext(0));
  w.Begin(BerApplication(kGlowQualifiedMatrix));
  w.ContextRelativeOID(0, iPath);
  if (iFields) {
    w.Begin(BerContext(1));
    w.Begin(BerUniversal(kBerSet));
    if (iFields & GlowFieldFlag_Identifier) w.ContextString(0, iMatrix.Identifier);
    if (iFields & GlowFieldFlag_Description) w.ContextString(1, iMatrix.Description);
    // Whoever fills an SGlowMatrix by hand has to set these bits as well: a TargetCount without
    // bit 4 is not sent.
    const auto has = [&](int iField) { return (iMatrix.Present & (1u << iField)) != 0; };
    if (has(2)) w.ContextInteger(2, iMatrix.Type);
    if (has(3)) w.ContextInteger(3, iMatrix.AddressingMode);
    if (has(4)) w.ContextInteger(4, iMatrix.TargetCount);
    if (has(5)) w.ContextInteger(5, iMatrix.SourceCount);
    // A connect limit of 0 is left out even if its bit is set.
    if (has(6) && iMatrix.MaximumTotalConnects) w.ContextInteger(6, iMatrix.MaximumTotalConnects);
    if (has(7) && iMatrix.MaximumConnectsPerTarget) w.ContextInteger(7, iMatrix.MaximumConnectsPerTarget);
    w.End();
    w.End();
  }
  if (!iConnections.empty()) {
    w.Begin(BerContext(5));
    w.Begin(BerUniversal(kBerSequence));
    for (const SGlowConnection& connection : iConnections) {
      w.Begin(BerContext(0));
      w.Begin(BerApplication(kGlowConnection));
      w.ContextInteger(0, connection.Target);
      TGlowPath sources;
      // Sources 1, 5 and 9 become the relative OID 1.5.9, which Connections turns back into a
      // list.
      for (int32_t source : connection.Sources) sources.push_back(static_cast<uint32_t>(source));
      w.ContextRelativeOID(1, sources);
      w.ContextInteger(2, connection.Operation);
      if (connection.Disposition) w.ContextInteger(3, connection.Disposition);
      w.End();
      w.End();
    }
    w.End();
    w.End();
  }
  w.End();
  w.End();
  ++fCount;
}

// Any bit in iFields brings in both tuple descriptions, as they have no flag of their own;
// identifier and description follow their bits.
void TGlowOutput::WriteQualifiedFunction(const TGlowPath& iPath, const SGlowFunction& iFunction,
                                         GlowFieldFlags iFields) {
  TBerWriter& w = fWriter;
  w.Begin(BerContext(0));
  w.Begin(BerApplication(kGlowQualifiedFunction));
  w.ContextRelativeOID(0, iPath);
  if (iFields) {
    w.Begin(BerContext(1));
    w.Begin(BerUniversal(kBerSet));
    if (iFields & GlowFieldFlag_Identifier) w.ContextString(0, iFunction.Identifier);
    if (iFields & GlowFieldFlag_Description) w.ContextString(1, iFunction.Description);
    GlowWriteTupleDescription(w, 2, iFunction.Arguments);
    GlowWriteTupleDescription(w, 3, iFunction.Result);
    w.End();
    w.End();
  }
  w.End();
  w.End();
  ++fCount;
}

// Addresses the command by nesting: an element with iPath is written around it, holding a
// collection with the command as its one child. On the receiving side Contained and Collection
// lead down to Command, which gets that path. An empty path puts the command straight into the
// root collection.
void TGlowOutput::WriteQualifiedCommand(const TGlowPath& iPath, const SGlowCommand& iCommand, int iKind) {
  TBerWriter& w = fWriter;
  auto command = [&] {
    w.Begin(BerContext(0));
    w.Begin(BerApplication(kGlowCommand));
    w.ContextInteger(0, iCommand.Number);
    // TGlowDecoder reads -1 back as all fields, through the default case of its mask switch.
    if (iCommand.Number == GlowCommandType_GetDirectory) w.ContextInteger(1, -1);  // all fields
    if (iCommand.HasInvocation) {
      w.Begin(BerContext(2));
      w.Begin(BerApplication(kGlowInvocation));
      w.ContextInteger(0, iCommand.Invocation.InvocationId);
      GlowWriteTuple(w, 1, iCommand.Invocation.Arguments);
      w.End();
      w.End();
    }
    w.End();
    w.End();
  };
  if (iPath.empty()) {
    command();
  } else {
    // iKind is an index into this table: 0 node, 1 matrix, 2 function, 3 parameter. Other numbers
    // fall back to a node, so the order here must stay in step with the callers.
    static constexpr uint32_t kKinds[] = {kGlowQualifiedNode, kGlowQualifiedMatrix, kGlowQualifiedFunction,
                                          kGlowQualifiedParameter};
    w.Begin(BerContext(0));
    w.Begin(BerApplication(kKinds[iKind >= 0 && iKind < 4 ? iKind : 0]));
    w.ContextRelativeOID(0, iPath);
    w.Begin(BerContext(2));
    w.Begin(BerApplication(kGlowElementCollection));
    command();
    w.End();
    w.End();
    w.End();
    w.End();
  }
  ++fCount;
}

// Starts over with a fresh writer, so elements written before are dropped. Two containers are left
// open again, root and result, which is what Message expects to end. It has to run before Message,
// and no element may be written after it, as that would land inside the result.
void TGlowOutput::WriteInvocationResultMessage(const SGlowInvocationResult& iResult) {
  // A result stands alone under the root, in place of the element collection.
  fWriter = TBerWriter();
  TBerWriter& w = fWriter;
  w.Begin(BerApplication(kGlowRoot));
  w.Begin(BerApplication(kGlowInvocationResult));
  w.ContextInteger(0, iResult.InvocationId);
  w.ContextBoolean(1, iResult.Success);
  GlowWriteTuple(w, 2, iResult.Result);
  fResult = true;
  fCount = 0;
}

// The two End calls match the two containers left open by the constructor or by
// WriteInvocationResultMessage. fClosed makes sure they happen once, so further calls, and Finish
// after Message, return the same bytes.
std::string TGlowOutput::Message() {
  if (!fClosed) {
    fWriter.End();
    fWriter.End();
    fClosed = true;
  }
  return fWriter.Bytes();
}

// Gives the bytes ready for the connection; a message of 1500 bytes, for example, goes out as two
// frames with 1024 and 476 of them.
std::string TGlowOutput::Finish() { return S101EmberFrames(Message()); }

}  // namespace skarvel

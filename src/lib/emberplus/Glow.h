#pragma once
// The Glow schema in BER: decoding a message into the elements it reports
// (nested or qualified, each with its number path), and writing elements,
// commands and connections as qualified elements of one message.
#include <string>
#include <string_view>

#include "lib/emberplus/EmberBer.h"
#include "lib/emberplus/GlowTypes.h"

namespace skarvel {

// What a message reports, element by element, in the order of the message.
class IGlowHandler {
public:
  virtual ~IGlowHandler() = default;
  virtual void OnGlowNode(const TGlowPath&, const SGlowNode&, GlowFieldFlags) {}
  virtual void OnGlowParameter(const TGlowPath&, const SGlowParameter&, GlowFieldFlags) {}
  virtual void OnGlowMatrix(const TGlowPath&, const SGlowMatrix&, GlowFieldFlags) {}
  // iPath is the matrix's.
  virtual void OnGlowConnection(const TGlowPath&, const SGlowConnection&) {}
  // iPath is the element the command is for (empty: the root).
  virtual void OnGlowCommand(const TGlowPath&, const SGlowCommand&) {}
  virtual void OnGlowFunction(const TGlowPath&, const SGlowFunction&, GlowFieldFlags) {}
  virtual void OnGlowInvocationResult(const SGlowInvocationResult&) {}
};

// Decodes one BER message (a Glow root); raises EEmberDecodeError at the
// first fault, after the elements before it were reported. Unknown tags are
// skipped.
void GlowDecodeMessage(std::string_view iMessage, IGlowHandler& iHandler);

// Builds one Glow message of qualified elements; Finish gives its S101 frames.
class TGlowOutput {
public:
  TGlowOutput();
  void WriteQualifiedNode(const TGlowPath& iPath, const SGlowNode& iNode, GlowFieldFlags iFields);
  void WriteQualifiedParameter(const TGlowPath& iPath, const SGlowParameter& iParameter, GlowFieldFlags iFields);
  void WriteQualifiedMatrix(const TGlowPath& iPath, const SGlowMatrix& iMatrix, GlowFieldFlags iFields,
                            const std::vector<SGlowConnection>& iConnections);
  void WriteQualifiedFunction(const TGlowPath& iPath, const SGlowFunction& iFunction, GlowFieldFlags iFields);
  // A command for the element at iPath (a node, or a matrix or function as
  // iKind says: 0 node, 1 matrix, 2 function, 3 parameter); the root for an empty path.
  void WriteQualifiedCommand(const TGlowPath& iPath, const SGlowCommand& iCommand, int iKind = 0);
  void WriteInvocationResultMessage(const SGlowInvocationResult& iResult);
  bool Empty() const { return fCount == 0 && !fResult; }
  // The BER message alone, and framed.
  std::string Message();
  std::string Finish();

private:
  TBerWriter fWriter;
  int fCount = 0;
  bool fResult = false;
  bool fClosed = false;
};

}  // namespace skarvel

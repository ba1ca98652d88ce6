/*
 * Keeps a local copy of a device's Ember+ tree and turns the owner's requests into outgoing Glow
 * messages. Bytes given to DataReceived pass through fReader, whose message callback runs
 * GlowDecodeMessage, which calls back into the OnGlow handlers; those update fTree and then fire
 * the owner's events. Requests take the other way: they build a TGlowOutput and leave through Send
 * and fOnSendBytes. Events fire while the re-entrant lock is held, so a handler may call back into
 * the consumer on the same thread. The owner also has to call NoDataReceived from time to time,
 * because no timer runs here.
 */
#include "lib/emberplus/EmberPlusConsumer.h"

#include "Classes/core/Clock.h"

namespace skarvel {

int64_t TEmberPlusBase::Now() { return Clock().TickCount64(); }

TEmberPlusConsumer::TEmberPlusConsumer() {
  // Silence is counted from construction; starting from zero, the first NoDataReceived could take
  // the whole clock reading for silence and report a timeout at once.
  fLastPacketReceived = Now();
  // The three callbacks capture this, which holds because the base class forbids copying and so
  // the object stays at its address.
  fReader.OnEmberMessage = [this](std::string_view iMessage) {
    try {
      GlowDecodeMessage(iMessage, *this);
    } catch (const EEmberDecodeError& e) {
      // Only decode errors end here. An exception that Guard lets through is of another kind as a
      // rule and passes this catch on its way out.
      if (fOnProtocolError) fOnProtocolError(std::string("Unreadable Ember message dropped: ") + e.what());
    }
  };
  fReader.OnOtherPackage = [this](std::string_view iContents) {
    // Runs under Guard like the element handlers, since answering a keep-alive calls the owner's
    // fOnSendBytes, which may raise.
    Guard("OnGlowOtherPackage", [&] { OtherPackage(iContents); });
  };
  fReader.OnFrameError = [this](const std::string& iText) {
    if (fOnProtocolError) fOnProtocolError(iText);
  };
}

TEmberPlusConsumer::~TEmberPlusConsumer() = default;

// Without a send handler, or with nothing to send, the bytes are dropped silently; callers get no
// sign of it.
void TEmberPlusConsumer::Send(const std::string& iBytes) {
  if (!iBytes.empty() && fOnSendBytes) fOnSendBytes(iBytes);
}

// Runs one handler body and keeps its exception from unwinding the decoder, so the elements after
// it can still be handled. The rest of the failing body is skipped: if fOnElementReceived raises
// for a new node, that node stays in the tree but fOnNodeReceived and the enumeration don't
// happen. Exceptions not derived from Exception pass straight through.
void TEmberPlusConsumer::Guard(const char* iHandler, const std::function<void()>& iBody) {
  try {
    iBody();
  } catch (const Exception& e) {
    // With nobody to tell, the exception goes on to the caller rather than vanish.
    if (!fOnDataReceivedException) throw;
    fOnDataReceivedException(iHandler, e);
  }
}

void TEmberPlusConsumer::DataReceived(const std::string& iBytes) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  fLastPacketReceived = Now();
  // Any arriving bytes, even part of a frame, end the silence and re-arm both the keep-alive
  // request and the timeout event.
  fKeepaliveSent = false;
  fTimeoutSent = false;
  if (iBytes.empty()) throw ERangeError("No data received");
  fReader.ReadBytes(iBytes);
}

// Called when a poll finds nothing to read. With an interval of 10, a request goes out once 10000
// ms have passed in silence, and the timeout fires once more than 15000 ms have passed, which
// leaves the device 5 seconds to answer. Each happens once per silence, until DataReceived clears
// the flags.
void TEmberPlusConsumer::NoDataReceived() {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  if (fKeepaliveInterval <= 0) return;
  const int64_t elapsed = Now() - fLastPacketReceived;
  // The timeout is tested first, so a late poll reports it instead of sending a request. Widening
  // to int64_t before the multiplication keeps large intervals from overflowing int.
  if (!fTimeoutSent && elapsed > (int64_t(fKeepaliveInterval) + 5) * 1000) {
    // Set before the callback, so a handler that raises or polls again doesn't get a second
    // timeout for the same silence.
    fTimeoutSent = true;
    if (fOnReadTimeout) fOnReadTimeout();
    return;
  }
  if (!fKeepaliveSent && elapsed >= int64_t(fKeepaliveInterval) * 1000) {
    fKeepaliveSent = true;
    Send(S101KeepAliveRequest());
  }
}

void TEmberPlusConsumer::EnumerateRoot() { EnumeratePath({}); }

// Sends GetDirectory for one path; the answers come back later through the OnGlow handlers. An
// empty path asks for the root, and 32 numbers is the longest path accepted.
void TEmberPlusConsumer::EnumeratePath(const TGlowPath& iPath) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  if (iPath.size() > 32) throw EAssertionFailed("Path of more than 32 numbers");
  SGlowCommand command;
  command.Number = GlowCommandType_GetDirectory;
  TGlowOutput output;
  TGlowTreeElement* element = nullptr;
  int kind = 0;
  // The kind tells the writer what the path ends in: 1 for a matrix, 2 for a function, 0 for the
  // rest. A path not yet in the tree also gets 0 and is still sent.
  if (fTree.TryFindElementByPath(iPath, element)) {
    if (dynamic_cast<TGlowTreeMatrix*>(element)) kind = 1;
    if (dynamic_cast<TGlowTreeFunction*>(element)) kind = 2;
  }
  output.WriteQualifiedCommand(iPath, command, kind);
  Send(output.Finish());
}

// Tree and reader are reset under one lock. The silence timer and fNextInvocationId are left
// alone, so invocation IDs go on counting across a clear.
void TEmberPlusConsumer::ClearTree() {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  fTree.Root().Clear();
  fReader.Reset();
}

void TEmberPlusConsumer::SendParameterValue(const TGlowPath& iPath, const TGlowTreeValue& iValue) {
  SGlowParameter parameter;
  parameter.Value = iValue;
  // Strings go out in the tree's encoding, the counterpart of the Decode applied to received
  // identifiers. The copy is changed, not the caller's value.
  if (iValue.ParameterType == GlowParameterType_String) parameter.Value.StringValue = fTree.Encode(iValue.StringValue);
  TGlowOutput output;
  output.WriteQualifiedParameter(iPath, parameter, GlowFieldFlag_Value);
  Send(output.Finish());
}

// Resolves a path to an element of type T or raises, so callers needn't test for null; iKind only
// words the message. The pointer leads into fTree, so callers take the lock first and keep it
// while they use the result.
template <class T>
T* TEmberPlusConsumer::FindByIdentifierPath(const std::string& iIdentifierPath, const char* iKind) {
  TGlowTreeElement* element = nullptr;
  if (!fTree.TryFindElementByIdentifierPath(iIdentifierPath, element))
    throw Exception("Unknown identifier path: " + iIdentifierPath);
  auto* result = dynamic_cast<T*>(element);
  if (!result) throw Exception(std::string("Not a ") + iKind + ": " + iIdentifierPath);
  return result;
}

void TEmberPlusConsumer::SendParameterValueByIdentifierPath(const std::string& iIdentifierPath,
                                                            const TGlowTreeValue& iValue) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  auto* parameter = FindByIdentifierPath<TGlowTreeParameter>(iIdentifierPath, "parameter");
  // The value is converted to the type the device's parameter has in the tree, so the caller may
  // pass another type.
  const TGlowTreeValue value = iValue.ToType(parameter->GetEffectiveParameterType());
  SendParameterValue(parameter->fPath, value);
}

void TEmberPlusConsumer::SendMatrixConnection(const std::string& iIdentifierPath, int32_t iTarget,
                                              const std::vector<int32_t>& iSources,
                                              EGlowConnectionOperation iOperation) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  auto* matrix = FindByIdentifierPath<TGlowTreeMatrix>(iIdentifierPath, "matrix");
  SGlowConnection connection;
  connection.Target = iTarget;
  connection.Sources = iSources;
  connection.Operation = iOperation;
  TGlowOutput output;
  // An empty matrix with field flags 0 serves only as the carrier for the connection. The local
  // matrix isn't changed here; that happens in OnGlowConnection when the device reports the
  // crosspoint.
  output.WriteQualifiedMatrix(matrix->fPath, SGlowMatrix{}, 0, {connection});
  Send(output.Finish());
}

int32_t TEmberPlusConsumer::InvokeFunction(const std::string& iIdentifierPath,
                                           const std::vector<TGlowTreeValue>& iArguments) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  auto* function = FindByIdentifierPath<TGlowTreeFunction>(iIdentifierPath, "function");
  SGlowCommand command;
  command.Number = GlowCommandType_Invoke;
  command.HasInvocation = true;
  // IDs start at 1 and rise by one per call. The command keeps the value before the increment, and
  // that is what the caller gets back to match against the result.
  command.Invocation.InvocationId = fNextInvocationId++;
  command.Invocation.Arguments = iArguments;
  TGlowOutput output;
  output.WriteQualifiedCommand(function->fPath, command, 2);
  Send(output.Finish());
  return command.Invocation.InvocationId;
}

// Returns null both when the parent isn't known yet and when it is something other than a node;
// the handlers then drop the element.
TGlowTreeNode* TEmberPlusConsumer::ParentNode(const TGlowPath& iPath) {
  TGlowTreeElement* parent = nullptr;
  if (!fTree.TryFindElementByPath(GlowParentPath(iPath), parent)) return nullptr;
  return dynamic_cast<TGlowTreeNode*>(parent);
}

void TEmberPlusConsumer::OnGlowNode(const TGlowPath& iPath, const SGlowNode& iNode, GlowFieldFlags iFields) {
  Guard("OnGlowNode", [&] {
    const uint32_t number = GlowLastNumber(iPath);
    TGlowTreeNode* parent = ParentNode(iPath);
    if (!parent) return;
    TGlowTreeElement* existing = nullptr;
    if (parent->TryFindElementByNumber(number, existing)) {
      auto* node = dynamic_cast<TGlowTreeNode*>(existing);
      // The number is already taken by another kind of element, so the report is ignored rather
      // than replacing it.
      if (!node) return;
      node->ReadGlowNode(iNode, iFields);
      if (fOnElementReceived) fOnElementReceived(node, iFields, false);
      if (fOnNodeReceived) fOnNodeReceived(node, iFields, false);
      return;
    }
    // A new node needs its identifier to be added, so a partial report about an unknown one is
    // dropped.
    if (!(iFields & GlowFieldFlag_Identifier)) return;
    TGlowTreeNode* node = parent->AddNodeWithNumber(number, fTree.Decode(iNode.Identifier));
    node->ReadGlowNode(iNode, iFields);
    if (fOnElementReceived) fOnElementReceived(node, iFields, true);
    if (fOnNodeReceived) fOnNodeReceived(node, iFields, true);
    // Only a new node gets here, so repeated reports don't trigger new requests. The default
    // applies unless fOnEnumerateNode changes it, and each answer can bring further new nodes,
    // which walks the device's tree level by level.
    bool enumerate = fDefaultEnumerateNode;
    if (fOnEnumerateNode) fOnEnumerateNode(node, enumerate);
    if (enumerate) EnumeratePath(node->fPath);
  });
}

void TEmberPlusConsumer::OnGlowParameter(const TGlowPath& iPath, const SGlowParameter& iParameter,
                                         GlowFieldFlags iFields) {
  Guard("OnGlowParameter", [&] {
    const uint32_t number = GlowLastNumber(iPath);
    TGlowTreeNode* parent = ParentNode(iPath);
    if (!parent) return;
    TGlowTreeElement* existing = nullptr;
    if (parent->TryFindElementByNumber(number, existing)) {
      auto* parameter = dynamic_cast<TGlowTreeParameter*>(existing);
      if (!parameter) return;
      parameter->ReadGlowParameter(iParameter, iFields);
      if (fOnElementReceived) fOnElementReceived(parameter, iFields, false);
      if (fOnParameterReceived) fOnParameterReceived(parameter, iFields, false);
      return;
    }
    // As with nodes, a value update for a parameter that was never introduced with an identifier
    // is dropped.
    if (!(iFields & GlowFieldFlag_Identifier)) return;
    TGlowTreeParameter* parameter = parent->AddParameterWithNumber(number, fTree.Decode(iParameter.Identifier));
    parameter->ReadGlowParameter(iParameter, iFields);
    if (fOnElementReceived) fOnElementReceived(parameter, iFields, true);
    if (fOnParameterReceived) fOnParameterReceived(parameter, iFields, true);
  });
}

void TEmberPlusConsumer::OnGlowMatrix(const TGlowPath& iPath, const SGlowMatrix& iMatrix, GlowFieldFlags iFields) {
  Guard("OnGlowMatrix", [&] {
    const uint32_t number = GlowLastNumber(iPath);
    TGlowTreeNode* parent = ParentNode(iPath);
    if (!parent) return;
    TGlowTreeElement* existing = nullptr;
    if (parent->TryFindElementByNumber(number, existing)) {
      auto* matrix = dynamic_cast<TGlowTreeMatrix*>(existing);
      if (!matrix) return;
      // A report of connections alone leaves the size and addressing as they were.
      if (iFields & GlowFieldFlag_MatrixContents) matrix->ReadGlowMatrix(iMatrix);
      // Matrix events pass 0 as the field flags, so an fOnElementReceived handler can't tell from
      // them what changed.
      if (fOnElementReceived) fOnElementReceived(matrix, 0, false);
      if (fOnMatrixReceived) fOnMatrixReceived(matrix, false);
      return;
    }
    TGlowTreeMatrix* matrix = parent->AddMatrixWithNumber(number, fTree.Decode(iMatrix.Identifier));
    matrix->ReadGlowMatrix(iMatrix);
    if (fOnElementReceived) fOnElementReceived(matrix, 0, true);
    if (fOnMatrixReceived) fOnMatrixReceived(matrix, true);
    bool enumerate = fDefaultEnumerateMatrix;
    if (fOnEnumerateMatrix) fOnEnumerateMatrix(matrix, enumerate);
    if (enumerate) EnumeratePath(matrix->fPath);
  });
}

// Here iPath names the matrix itself, not a child to be added, so a connection for an unknown
// matrix is dropped.
void TEmberPlusConsumer::OnGlowConnection(const TGlowPath& iPath, const SGlowConnection& iConnection) {
  Guard("OnGlowConnection", [&] {
    TGlowTreeElement* element = nullptr;
    if (!fTree.TryFindElementByPath(iPath, element)) return;
    auto* matrix = dynamic_cast<TGlowTreeMatrix*>(element);
    if (!matrix) return;
    matrix->ReadGlowConnection(iConnection);
    if (fOnMatrixConnectionChanged) fOnMatrixConnectionChanged(matrix, iConnection.Target);
  });
}

void TEmberPlusConsumer::OnGlowFunction(const TGlowPath& iPath, const SGlowFunction& iFunction,
                                        GlowFieldFlags iFields) {
  Guard("OnGlowFunction", [&] {
    const uint32_t number = GlowLastNumber(iPath);
    TGlowTreeNode* parent = ParentNode(iPath);
    if (!parent) return;
    TGlowTreeElement* existing = nullptr;
    // Adding and updating share one path to the events, with isNew telling them apart. Functions
    // are not enumerated.
    bool isNew = false;
    TGlowTreeFunction* function = nullptr;
    if (parent->TryFindElementByNumber(number, existing)) {
      function = dynamic_cast<TGlowTreeFunction*>(existing);
      if (!function) return;
    } else {
      if (!(iFields & GlowFieldFlag_Identifier)) return;
      function = parent->AddFunctionWithNumber(number, fTree.Decode(iFunction.Identifier));
      isNew = true;
    }
    function->ReadGlowFunction(iFunction, iFields);
    if (fOnElementReceived) fOnElementReceived(function, iFields, isNew);
    if (fOnFunctionReceived) fOnFunctionReceived(function, isNew);
  });
}

void TEmberPlusConsumer::OnGlowInvocationResult(const SGlowInvocationResult& iResult) {
  Guard("OnGlowInvocationResult", [&] {
    if (fOnInvocationResult) fOnInvocationResult(iResult);
  });
}

void TEmberPlusConsumer::OtherPackage(std::string_view iContents) {
  // Bytes 1 and 2 are read, so at least three must be present. The casts matter where char is
  // signed, as values from 0x80 up would otherwise compare as negative.
  if (iContents.size() > 2 && static_cast<uint8_t>(iContents[1]) == kS101MessageEmber &&
      static_cast<uint8_t>(iContents[2]) == kS101CommandKeepAliveRequest)
    Send(S101KeepAliveResponse());
}

}  // namespace skarvel

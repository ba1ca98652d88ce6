#pragma once
// The client side of Ember+ on any byte stream: the owner feeds it what
// arrives and sends what it hands out. It builds the device's tree from what
// the device reports, asks for the contents of new nodes, sends values,
// connects matrix crosspoints, invokes functions, and keeps the link alive
// with keep-alive requests and a read timeout on the injectable clock.
#include <functional>
#include <mutex>
#include <string>

#include "lib/emberplus/EmberS101.h"
#include "lib/emberplus/Glow.h"
#include "lib/emberplus/GlowTree.h"

namespace skarvel {

// The tree and the one re-entrant lock that guards it.
class TEmberPlusBase {
public:
  TEmberPlusBase() = default;
  virtual ~TEmberPlusBase() = default;
  TEmberPlusBase(const TEmberPlusBase&) = delete;
  TEmberPlusBase& operator=(const TEmberPlusBase&) = delete;
  void Lock() { fLock.lock(); }
  void Unlock() { fLock.unlock(); }
  TGlowTree& LockTree() {
    fLock.lock();
    return fTree;
  }
  void UnlockTree() { fLock.unlock(); }
  // The clock reading in milliseconds.
  static int64_t Now();

protected:
  std::recursive_mutex fLock;
  TGlowTree fTree;
};

class TEmberPlusConsumer : public TEmberPlusBase, private IGlowHandler {
public:
  TEmberPlusConsumer();
  ~TEmberPlusConsumer() override;

  bool fDefaultEnumerateNode = true;
  bool fDefaultEnumerateMatrix = true;
  int fKeepaliveInterval = 0;  // seconds; 0: no keep-alive, no read timeout

  std::function<void(const std::string& iData)> fOnSendBytes;
  std::function<void(TGlowTreeElement* iElement, GlowFieldFlags iFields, bool iIsNew)> fOnElementReceived;
  std::function<void(TGlowTreeNode* iNode, GlowFieldFlags iFields, bool iIsNew)> fOnNodeReceived;
  std::function<void(TGlowTreeParameter* iParameter, GlowFieldFlags iFields, bool iIsNew)> fOnParameterReceived;
  std::function<void(TGlowTreeMatrix* iMatrix, bool iIsNew)> fOnMatrixReceived;
  std::function<void(TGlowTreeMatrix* iMatrix, int32_t iTarget)> fOnMatrixConnectionChanged;
  std::function<void(TGlowTreeFunction* iFunction, bool iIsNew)> fOnFunctionReceived;
  std::function<void(const SGlowInvocationResult& iResult)> fOnInvocationResult;
  // An element handler raised: the handler's name and the exception.
  std::function<void(const std::string& iHandler, const std::exception& iError)> fOnDataReceivedException;
  // Bytes the device sent that could not be read (the rest goes on).
  std::function<void(const std::string& iText)> fOnProtocolError;
  std::function<void()> fOnReadTimeout;
  std::function<void(TGlowTreeNode* iNode, bool& ioEnumerate)> fOnEnumerateNode;
  std::function<void(TGlowTreeMatrix* iMatrix, bool& ioEnumerate)> fOnEnumerateMatrix;

  // Under the lock: timestamps, then every whole message; the events fire
  // during the call. An empty block is refused with ERangeError.
  void DataReceived(const std::string& iBytes);
  void NoDataReceived();
  void EnumerateRoot();
  void EnumeratePath(const TGlowPath& iPath);
  void ClearTree();
  // One qualified parameter carrying the value alone; the tree changes when the device answers.
  void SendParameterValue(const TGlowPath& iPath, const TGlowTreeValue& iValue);
  void SendParameterValueByIdentifierPath(const std::string& iIdentifierPath, const TGlowTreeValue& iValue);
  // Asks the device to change a crosspoint of the matrix at iIdentifierPath.
  void SendMatrixConnection(const std::string& iIdentifierPath, int32_t iTarget, const std::vector<int32_t>& iSources,
                            EGlowConnectionOperation iOperation);
  // Invokes the function at iIdentifierPath; the result arrives through
  // fOnInvocationResult with the returned invocation ID.
  int32_t InvokeFunction(const std::string& iIdentifierPath, const std::vector<TGlowTreeValue>& iArguments);

private:
  void OnGlowNode(const TGlowPath&, const SGlowNode&, GlowFieldFlags) override;
  void OnGlowParameter(const TGlowPath&, const SGlowParameter&, GlowFieldFlags) override;
  void OnGlowMatrix(const TGlowPath&, const SGlowMatrix&, GlowFieldFlags) override;
  void OnGlowConnection(const TGlowPath&, const SGlowConnection&) override;
  void OnGlowFunction(const TGlowPath&, const SGlowFunction&, GlowFieldFlags) override;
  void OnGlowInvocationResult(const SGlowInvocationResult&) override;
  void OtherPackage(std::string_view iContents);
  void Guard(const char* iHandler, const std::function<void()>& iBody);
  void Send(const std::string& iBytes);
  TGlowTreeNode* ParentNode(const TGlowPath& iPath);
  template <class T>
  T* FindByIdentifierPath(const std::string& iIdentifierPath, const char* iKind);

  TS101Reader fReader;
  int64_t fLastPacketReceived = 0;
  bool fKeepaliveSent = false;
  bool fTimeoutSent = false;
  int32_t fNextInvocationId = 1;
};

}  // namespace skarvel

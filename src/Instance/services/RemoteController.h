#pragma once
// The list of configured remote controls, and the controller: the one entry
// point for command texts. It splits a text into commands, serves "SLEEP" and
// "BUGREPORT" itself and posts every other command as MSG_EXECUTE to all its
// observers, which check it against their own vocabulary.
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/AsyncQueue.h"
#include "Classes/core/Clock.h"
#include "Instance/services/RemoteInterfaces.h"

namespace skarvel {

class TRemoteList : public TConfigObjectList, public virtual IRemoteList {
  SKARVEL_CLASS(TRemoteList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("Remotes").ListGUIDs(IRemoteList::IID, IRemote::IID).MessageQueue(mqtDefault);
  }
  explicit TRemoteList(IInstanceData& iInstance, bool iOwnsObjects = false)
      : TConfigObjectList(iInstance, iOwnsObjects) {}

  IRemotePtr GetItem(int iIndex) override;

protected:
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
};

class TRemoteController : public TRemoteList, public virtual IRemoteController {
  SKARVEL_CLASS(TRemoteController, TRemoteList)

public:
  explicit TRemoteController(IInstanceData& iInstance, bool iOwnsObjects = false);
  ~TRemoteController() override;

  void ExecuteCommand(const std::string& iCommand) override;
  // Copies of the list (a settings dialog's working copy) are plain, passive lists.
  IBaseListPtr CreateEmpty() override;
  void BeforeDestruction() override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  // Remote commands run here rather than inside the message handler, which
  // holds the list's lock: a long pause would lock every reader of the list out.
  std::unique_ptr<TAsyncQueue<std::string>> fRemoteCommands;
  // Set when the controller goes: ends a pause at once.
  TEvent fStopping{true, false};
};

// The commands of a command text, in order (trimmed, empty ones left out).
std::vector<std::string> SplitCommandText(const std::string& iText);

}  // namespace skarvel

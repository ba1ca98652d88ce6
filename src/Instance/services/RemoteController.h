#pragma once
// The list of configured remote controls, and the controller: the one road
// for command texts. Whoever gives a text (a remote, the "Execute" logic
// parameter, an action, a server) only queues its commands; the controller's
// own thread serves "SLEEP" and "BUGREPORT" itself and posts every other
// command as MSG_EXECUTE to all its observers, which check it against their
// own vocabulary. A command that the vocabulary gives no server is reported
// in the system log.
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/core/AsyncQueue.h"
#include "Classes/core/Clock.h"
#include "Classes/core/SimpleThread.h"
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

class TCommandVocabulary final : public ICommandVocabulary {
public:
  void AddServer(const std::string& iServer, TDescribeVerbs iDescribe) override;
  void AddServer(const std::string& iServer, TCommandVerbs iVerbs) override;
  void RemoveServer(const std::string& iServer) override;
  std::string FindServer(const std::string& iCommand) override;
  std::vector<std::string> GetTemplates() override;

private:
  struct TServer {
    std::string Name;
    std::shared_ptr<const TDescribeVerbs> Describe;  // or:
    std::shared_ptr<const TCommandVerbs> Verbs;
    // The verbs as they are now; ioScratch holds those a description gives.
    const TCommandVerbs& Current(TCommandVerbs& ioScratch) const;
  };
  void Enter(TServer iServer);
  // A copy: servers describe themselves without the vocabulary's lock, so
  // they may take their own locks.
  std::vector<TServer> Servers();

  std::mutex fMutex;
  std::vector<TServer> fServers;
};

class TRemoteController : public TRemoteList, public virtual IRemoteController {
  SKARVEL_CLASS(TRemoteController, TRemoteList)

public:
  static constexpr const char* CommandThreadName = "RemoteController CommandThread";

  explicit TRemoteController(IInstanceData& iInstance, bool iOwnsObjects = false);
  ~TRemoteController() override;

  void ExecuteCommand(const std::string& iCommand) override;
  ICommandVocabulary& GetVocabulary() override { return fVocabulary; }
  // Copies of the list (a settings dialog's working copy) are plain, passive lists.
  IBaseListPtr CreateEmpty() override;
  void BeforeDestruction() override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  // One part of a text: a command to hand out, or a pause (Pause >= 0).
  struct TStep {
    std::string Command;
    int64_t Pause = -1;
  };
  // Parts waiting for the command thread. Texts from remotes share one lane
  // and follow each other, as a remote sends them; every other text has a
  // lane of its own, so its pauses hold up nobody else.
  struct TLane {
    bool Remote = false;
    int64_t ResumeAt = 0;  // tick before which the lane's next part waits
    std::deque<TStep> Steps;
  };

  void Queue(const std::string& iText, bool iRemote);
  void AddSteps(std::vector<TStep> iSteps, bool iRemote);
  void RunCommands();
  void HandOut(const std::string& iCommand);

  TCommandVocabulary fVocabulary;
  std::mutex fLanesMutex;
  std::list<TLane> fLanes;  // in order of arrival
  // Runs the parts rather than the message handler, which holds the list's
  // lock, or the caller, which may be a dispatch thread: a long pause would
  // hold up everyone waiting for either.
  std::unique_ptr<TSimpleThread> fCommandThread;
};

// The commands of a command text, in order (trimmed, empty ones left out).
std::vector<std::string> SplitCommandText(const std::string& iText);

}  // namespace skarvel

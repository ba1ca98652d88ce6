#pragma once
// The list of configured remote controls, and the controller that serves the
// command router (CommandRouter.h): the one road for command texts. Remotes
// send theirs as MSG_REMOTE_COMMAND; everyone else calls ExecuteCommand of
// the router, found as the instance's ICommandRouter service. The commands
// handed out are mirrored as MSG_EXECUTE to the controller's observers.
#include <memory>
#include <string>
#include <vector>

#include "Instance/services/CommandRouter.h"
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

class TRemoteController : public TRemoteList, public virtual IRemoteController, public virtual ICommandRouter {
  SKARVEL_CLASS(TRemoteController, TRemoteList)

public:
  static constexpr const char* CommandThreadName = TCommandRouter::CommandThreadName;

  explicit TRemoteController(IInstanceData& iInstance, bool iOwnsObjects = false);
  ~TRemoteController() override;

  // ICommandRouter, and IRemoteController's ExecuteCommand with it.
  TCommandResult ExecuteCommand(const std::string& iCommand) override;
  TCommandResult ExecuteCommand(const std::string& iText, const TCommandGate& iGate) override;
  std::vector<TCommandPart> ReadText(const std::string& iText) override;
  ICommandSetRegistrationPtr RegisterCommands(TCommandSet iSet) override;
  std::vector<std::string> GetTemplates() override;
  std::vector<TCommandHelp> GetHelp() override;
  TCommandMatch Resolve(const std::string& iCommand) override;
  // Checks of the whole vocabulary see each handler that ran.
  void SetCommandTrace(TCommandRouter::TTrace iTrace);
  // Ends the command threads before the services they use end: a command
  // being read ahead (a long list for a load) stops at the file in hand,
  // queued ones are dropped, later ones are not run.
  void StopCommands();

  // Copies of the list (a settings dialog's working copy) are plain, passive lists.
  IBaseListPtr CreateEmpty() override;
  void BeforeDestruction() override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  std::unique_ptr<TCommandRouter> fRouter;
};

}  // namespace skarvel

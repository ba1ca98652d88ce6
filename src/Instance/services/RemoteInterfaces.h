#pragma once
// Remote controls and the controller that takes their command texts. Only
// what the instance core needs of a remote is declared here; the remote
// controls themselves live with the remote-control framework.
#include <memory>
#include <string>

#include "Classes/lists/ConfigObjectList.h"
#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

// A configured remote control (hardware, network or console).
class IRemote : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{DB9EEC57-0991-49FF-9D7B-2B2E49379E60}"_guid;
};
using IRemotePtr = std::shared_ptr<IRemote>;

// A remote that speaks WebSocket; the remote modules add its operations.
class IWebSocketRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{E2A7C4B9-6D1F-4385-9B2E-8F3A5C7D1E23}"_guid;
};

class IRemoteList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{091DD940-4363-4910-BDD4-E259A3E8F1EA}"_guid;
  // 0-based; raises EArgumentOutOfRange outside the list.
  virtual IRemotePtr GetItem(int iIndex) = 0;
};
using IRemoteListPtr = std::shared_ptr<IRemoteList>;

// A module that offers remotes to run when the configuration names none.
class IDefaultRemoteProvider : public virtual IInterface {
public:
  static constexpr TGUID IID = "{B7E3C2A1-5D4F-4A6B-9C8E-7F1A2B3C4D5E}"_guid;
  virtual void AddDefaultRemotes(IRemoteList& ioList) = 0;
  // Why a remote it added could not be switched on, naming the setting that
  // helps; empty while they run or when it added none. Nothing configured
  // reaches a playout whose default remotes are down, so its start ends.
  virtual std::string DefaultRemoteFailure() = 0;
};
SKARVEL_REGISTER_INTERFACE(IDefaultRemoteProvider);

// The list of configured remotes. Their commands (MSG_REMOTE_COMMAND) go to
// the command router, which the same object serves; ExecuteCommand is the
// router's (ICommandRouter, the one way in for everyone else).
class IRemoteController : public virtual IRemoteList {
public:
  static constexpr TGUID IID = "{33CE884A-B839-49D9-8535-2F687FA4F819}"_guid;
  virtual TCommandResult ExecuteCommand(const std::string& iCommand) = 0;
};
using IRemoteControllerPtr = std::shared_ptr<IRemoteController>;

}  // namespace skarvel

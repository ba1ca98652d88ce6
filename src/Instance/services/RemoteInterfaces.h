#pragma once
// Remote controls, the command controller that takes their command texts, and
// the command vocabulary that says who serves which command. Only what the
// instance core needs of a remote is declared here; the remote controls
// themselves live with the remote-control framework.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/lists/ConfigObjectList.h"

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

// One verb of the text command language: a whole command ("ON AIR"), or the
// words before a command's arguments ("SYSTEMLOG" of "SYSTEMLOG hello").
struct TCommandVerb {
  std::string Text;
  // The command goes on after Text with white space and at least one more character.
  bool TakesArguments = false;
  // Offered to command pickers (the instance's command list); verbs whose
  // arguments are free text are usually not.
  bool Listed = true;

  // Letter case counts. oArguments, when given, receives what follows the
  // white space after Text.
  bool Matches(const std::string& iCommand, std::string* oArguments = nullptr) const;
};
using TCommandVerbs = std::vector<TCommandVerb>;

// Who serves which command. Every part of the system that acts on
// MSG_EXECUTE enters its verbs here under its name; the controller reports a
// command that no one serves, and the command pickers list what is listed.
class ICommandVocabulary {
public:
  // Adds the server's current verbs to oVerbs; called whenever the
  // vocabulary is asked, so the verbs may follow the configuration.
  using TDescribeVerbs = std::function<void(TCommandVerbs& oVerbs)>;

  virtual ~ICommandVocabulary() = default;
  // A name entered again keeps its place and gets the new verbs.
  virtual void AddServer(const std::string& iServer, TDescribeVerbs iDescribe) = 0;
  // For verbs that stay as they are while the server is entered: kept, not asked for.
  virtual void AddServer(const std::string& iServer, TCommandVerbs iVerbs) = 0;
  virtual void RemoveServer(const std::string& iServer) = 0;
  // The first server, in order of entry, with a verb that matches the
  // command; empty when no one serves it.
  virtual std::string FindServer(const std::string& iCommand) = 0;
  // The texts of all listed verbs, server by server in order of entry.
  virtual std::vector<std::string> GetTemplates() = 0;
};

class IRemoteController : public virtual IRemoteList {
public:
  static constexpr TGUID IID = "{33CE884A-B839-49D9-8535-2F687FA4F819}"_guid;
  // Splits the text into commands and queues them for the controller's own
  // thread, which hands them out in order with the text's pauses; returns at
  // once. A pause beyond the integer range raises EConvertError here: the
  // commands before it still go, those after it do not.
  virtual void ExecuteCommand(const std::string& iCommand) = 0;
  // The same vocabulary for the controller's life.
  virtual ICommandVocabulary& GetVocabulary() = 0;
};
using IRemoteControllerPtr = std::shared_ptr<IRemoteController>;

}  // namespace skarvel

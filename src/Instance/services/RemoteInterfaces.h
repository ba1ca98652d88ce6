#pragma once
// Remote controls and the command controller that takes their command texts.
// Only what the instance core needs of a remote is declared here; the remote
// controls themselves live with the remote-control framework.
#include <memory>
#include <string>

#include "Classes/lists/ConfigObjectList.h"

namespace skarvel {

// A configured remote control (hardware, network or console).
class IRemote : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{DB9EEC57-0991-49FF-9D7B-2B2E49379E60}"_guid;
};
using IRemotePtr = std::shared_ptr<IRemote>;

class IRemoteList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{091DD940-4363-4910-BDD4-E259A3E8F1EA}"_guid;
  // 0-based; raises EArgumentOutOfRange outside the list.
  virtual IRemotePtr GetItem(int iIndex) = 0;
};
using IRemoteListPtr = std::shared_ptr<IRemoteList>;

class IRemoteController : public virtual IRemoteList {
public:
  static constexpr TGUID IID = "{33CE884A-B839-49D9-8535-2F687FA4F819}"_guid;
  // Splits the text into commands and hands them out in order; returns once
  // all are handed out, without waiting for anyone to act on them.
  virtual void ExecuteCommand(const std::string& iCommand) = 0;
};
using IRemoteControllerPtr = std::shared_ptr<IRemoteController>;

}  // namespace skarvel

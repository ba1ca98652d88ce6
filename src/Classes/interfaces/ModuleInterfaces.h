#pragma once
// Modules as the foundation reaches them: the instance's module list and the
// few module interfaces that the general tools call. The instance core and
// the modules implement them.
#include <memory>
#include <string>

#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"

namespace skarvel {

class IPlaylist;
using IPlaylistPtr = std::shared_ptr<IPlaylist>;
class IPlayoutEngine;
using IPlayoutEnginePtr = std::shared_ptr<IPlayoutEngine>;

class IStrings;
class IPersistentStorage;

class IModule : public virtual IInterface {
public:
  static constexpr TGUID IID = "{41A1FA3D-E334-484B-BD7D-CFDCE75AE31D}"_guid;
  // The module's text command templates; none by default.
  virtual std::shared_ptr<IStrings> GetCommandList() { return nullptr; }
  virtual void InitializeClasses() {}
  virtual void Initialize() {}
  virtual void Finalize() {}
  virtual bool IsHidden() { return false; }
};
using IModulePtr = std::shared_ptr<IModule>;

class IModuleList : public virtual IInterface {
public:
  static constexpr TGUID IID = "{4D0EFEE8-6FFC-4152-9760-CD5267094C48}"_guid;
  // The first module in registration order that offers the interface. When
  // there is none: with iForce raises "Module not found", else nullptr.
  virtual IModulePtr Find(const TGUID& iGUID, bool iForce) = 0;
  virtual bool Contains(const TGUID& iGUID) { return Find(iGUID, false) != nullptr; }
};
using IModuleListPtr = std::shared_ptr<IModuleList>;

class IPlayoutModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{A8542933-7323-46CE-8025-0131A172195F}"_guid;
  // Starts the playout: its engine and the services that serve it. Nothing
  // happens while the playout runs.
  virtual void InitializePlayout() = 0;
  // Stops the playout and switches those services off; harmless when it
  // never started.
  virtual void FinalizePlayout() = 0;
  // nullptr while the playout is not running.
  virtual IPlayoutEnginePtr GetEngine() = 0;
};
using IPlayoutModulePtr = std::shared_ptr<IPlayoutModule>;

class IScriptingModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{18C5E1CB-273C-44EE-B9E9-02779A6EF0B9}"_guid;
  // Runs the script file to its end on the calling thread; load, compile and
  // run errors reach the caller. iCurrentPlaylist may be nullptr.
  virtual void RunScript(const std::string& iFilename, const std::string& iParameters,
                         const IPlaylistPtr& iCurrentPlaylist) = 0;
};
using IScriptingModulePtr = std::shared_ptr<IScriptingModule>;

// Synchronises instances over the network.
class INetworkSyncModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{03BC4A32-09A8-4CED-8151-D7E15886EE59}"_guid;
  // Sends a message to the other instances. A message from another instance
  // reaches the module's observers as MSG_MESSAGE_RECEIVED: Data [0] type,
  // [1] sender, ExtData the data.
  virtual void BroadcastMessage(const std::string& iType, const std::shared_ptr<IPersistentStorage>& iData) = 0;
};
using INetworkSyncModulePtr = std::shared_ptr<INetworkSyncModule>;

// The module that streams the programme and counts who listens (the "%#"
// placeholder, the listeners a database logs with a play).
class IListenerCountModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{DDE96AF3-4DAE-483D-AF93-284FC323886E}"_guid;
  // The listeners of every connection now; 0 while nothing streams.
  virtual int GetCurrentListenerCount() = 0;
};
using IListenerCountModulePtr = std::shared_ptr<IListenerCountModule>;

class IInstanceData;
// The listeners the streaming module counts now; 0 without such a module.
int CurrentListenerCount(IInstanceData& iInstance);

SKARVEL_REGISTER_INTERFACE(IModule);
SKARVEL_REGISTER_INTERFACE(IPlayoutModule);
SKARVEL_REGISTER_INTERFACE(IScriptingModule);
SKARVEL_REGISTER_INTERFACE(IListenerCountModule);
SKARVEL_REGISTER_INTERFACE(INetworkSyncModule);

}  // namespace skarvel

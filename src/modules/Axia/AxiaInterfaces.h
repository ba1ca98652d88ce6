/*
 * Declares the abstract contracts, each under its own GUID, through which scripts, dialogs and
 * actions reach the Axia objects without knowing their concrete classes. The remote's settings
 * cross its interface as one whole record: GetConfigData returns a copy, and edits to that copy
 * have no effect until SetConfigData hands it back.
 */
#pragma once
// The interfaces of the Livewire GPIO remote, its module and its GPI action.
#include <memory>
#include <string>

#include "Classes/interfaces/ModuleInterfaces.h"
#include "Instance/remotes/NetworkRemotes.h"
#include "modules/Axia/AxiaTypes.h"

namespace skarvel {

class IAxiaModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{21A523BF-6921-4DFC-87AD-14C8CBEA2351}"_guid;
};

class IAxiaRemote : public virtual ITCPRemote {
public:
  static constexpr TGUID IID = "{C7E8D0F1-677A-4C27-8B14-1C4FFBD4150D}"_guid;
  virtual TAxiaRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TAxiaRemoteConfigData& iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(IAxiaRemote);
using IAxiaRemotePtr = std::shared_ptr<IAxiaRemote>;

// Actions addressed to a Livewire GPIO remote.
class ILivewireAction : public virtual IAction {
public:
  static constexpr TGUID IID = "{8D76D9BC-5A4C-4EB8-B477-154CA8CBA816}"_guid;
};
SKARVEL_REGISTER_INTERFACE(ILivewireAction);

class ILivewireSetGPIAction : public virtual ILivewireAction {
public:
  static constexpr TGUID IID = "{1C08285B-2F90-4532-AB7C-D53ECC8ADCAD}"_guid;
  virtual int GetPort() = 0;
  virtual void SetPort(int iValue) = 0;
  // One letter per pin, pin 1 first; when the line is built, letters other than H and L count as
  // x.
  virtual std::string GetState() = 0;
  virtual void SetState(const std::string& iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(ILivewireSetGPIAction);

}  // namespace skarvel

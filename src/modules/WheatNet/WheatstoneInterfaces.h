#pragma once
// The interfaces of the WheatNet-IP mixer and BLADE remotes.
#include <memory>

#include "Instance/remotes/NetworkRemotes.h"
#include "modules/WheatNet/WheatstoneTypes.h"

namespace skarvel {

class IWheatNetMixerRemote : public virtual ITCPRemote {
public:
  static constexpr TGUID IID = "{9FA4206E-D34C-4F4D-B99F-306995D70504}"_guid;
  virtual TWheatNetMixerRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TWheatNetMixerRemoteConfigData& iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(IWheatNetMixerRemote);
using IWheatNetMixerRemotePtr = std::shared_ptr<IWheatNetMixerRemote>;

class IWheatNetBladeRemote : public virtual ITCPRemote {
public:
  static constexpr TGUID IID = "{A649F304-04C2-4054-BB7B-20EBD784677E}"_guid;
  virtual TWheatNetBladeRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TWheatNetBladeRemoteConfigData& iValue) = 0;
  // The sends raise without a connection; the index is not checked.
  virtual void SubscribeSLIO(int iIndex) = 0;
  virtual void QuerySLIO(int iIndex) = 0;
  // The last level reported for SLIO 1..192; ERangeError outside.
  virtual bool GetSLIOState(int iIndex) = 0;
  virtual void SetSLIO(int iIndex, bool iState) = 0;
};
SKARVEL_REGISTER_INTERFACE(IWheatNetBladeRemote);
using IWheatNetBladeRemotePtr = std::shared_ptr<IWheatNetBladeRemote>;

}  // namespace skarvel

#pragma once
// What the Ember+ remotes show of themselves: the command rules and their
// list, the consumer remotes (generic and Lawo), the provider remote and the
// two modules.
#include <string>

#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/ConfigObjectList.h"
#include "Instance/remotes/DataCondition.h"
#include "Instance/remotes/NetworkRemotes.h"
#include "Instance/remotes/PlayerConfigArray.h"

namespace skarvel {

class IEmberPlusCommand : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{DF17ADCF-D3A3-45AA-B8E3-BDAAE5216210}"_guid;
  // The parameter's identifier path matches and the value meets the condition.
  virtual bool Matches(const std::string& iParameter, const std::string& iValue) = 0;
  // Runs the command, "$VALUE" replaced by the value, when enabled and matching.
  virtual void ExecuteIfMatches(const std::string& iParameter, const std::string& iValue) = 0;
  virtual std::string GetParameter() = 0;
  virtual void SetParameter(const std::string& iValue) = 0;
  virtual TDataCondition GetValueCondition() = 0;
  virtual void SetValueCondition(TDataCondition iValue) = 0;
  virtual std::string GetValue() = 0;
  virtual void SetValue(const std::string& iValue) = 0;
  virtual std::string GetCommand() = 0;
  virtual void SetCommand(const std::string& iValue) = 0;
};
using IEmberPlusCommandPtr = std::shared_ptr<IEmberPlusCommand>;
SKARVEL_REGISTER_INTERFACE(IEmberPlusCommand);

class IEmberPlusCommandList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{7BF728D4-170B-4584-A179-AC0643635AAE}"_guid;
  virtual IEmberPlusCommandPtr GetItem(int iIndex) = 0;
};
using IEmberPlusCommandListPtr = std::shared_ptr<IEmberPlusCommandList>;
SKARVEL_REGISTER_INTERFACE(IEmberPlusCommandList);

class IBaseEmberPlusConsumerRemote : public virtual ITCPRemote {
public:
  static constexpr TGUID IID = "{86425598-1780-4818-A3D8-319A9D5D0BB2}"_guid;
  virtual IEmberPlusCommandListPtr GetCommands() = 0;
  // "Not connected" without a consumer; a leading "/" is ignored; the value
  // text of the parameter, or empty for anything else.
  virtual std::string GetParameterValue(const std::string& iIDPath) = 0;
  // Sends the text, converted to the parameter's type.
  virtual void SetParameterValue(const std::string& iIDPath, const std::string& iValue) = 0;
};
using IBaseEmberPlusConsumerRemotePtr = std::shared_ptr<IBaseEmberPlusConsumerRemote>;
SKARVEL_REGISTER_INTERFACE(IBaseEmberPlusConsumerRemote);

class IEmberPlusConsumerRemote : public virtual IBaseEmberPlusConsumerRemote {
public:
  static constexpr TGUID IID = "{5FFD4248-CAB7-4C59-9581-551672F56604}"_guid;
};
SKARVEL_REGISTER_INTERFACE(IEmberPlusConsumerRemote);

enum TLawoEmberPlusConsumerPlayerOption { poPFL, poUsePause };
SKARVEL_DESCRIBE_ENUM(TLawoEmberPlusConsumerPlayerOption, "po", (poPFL, "Automatic PFL switch"),
                      (poUsePause, "Use PAUSE/STOP"))
using TLawoEmberPlusConsumerPlayerOptions = uint32_t;  // bit (1 << option) per option

struct TLawoEmberPlusConsumerPlayerConfig {
  std::string SourceName;
  TLawoEmberPlusConsumerPlayerOptions Options = (1u << poPFL) | (1u << poUsePause);
  bool Has(TLawoEmberPlusConsumerPlayerOption iOption) const { return Options & (1u << iOption); }
  bool operator==(const TLawoEmberPlusConsumerPlayerConfig&) const = default;
};

struct TLawoEmberPlusConsumerRemoteConfigData {
  std::string ProductID;
  TPlayerConfigArray<TLawoEmberPlusConsumerPlayerConfig> PlayerConfig{};
  bool operator==(const TLawoEmberPlusConsumerRemoteConfigData&) const = default;
};

class ILawoEmberPlusConsumerRemote : public virtual IBaseEmberPlusConsumerRemote {
public:
  static constexpr TGUID IID = "{61A4A93D-1C3B-435E-B003-7E066CC9B67E}"_guid;
  virtual TLawoEmberPlusConsumerRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TLawoEmberPlusConsumerRemoteConfigData& iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(ILawoEmberPlusConsumerRemote);

class IEmberPlusProviderRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{354FA1F8-8477-4BC5-85A9-8CDF6A30A15E}"_guid;
};
SKARVEL_REGISTER_INTERFACE(IEmberPlusProviderRemote);

class IEmberPlusModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{41F20E74-E340-4A38-B9F6-FF8B8318FD96}"_guid;
};
SKARVEL_REGISTER_INTERFACE(IEmberPlusModule);

class IEmberPlusProviderModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{9102763D-A69F-4793-A785-D60E37EF57E4}"_guid;
};
SKARVEL_REGISTER_INTERFACE(IEmberPlusProviderModule);

}  // namespace skarvel

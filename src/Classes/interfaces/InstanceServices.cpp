/*
 * Implements the named getters of IInstanceData as service lookups by interface, plus the default
 * corrected clock and region mapping. The headers are included because the lookups need the
 * complete interface types, which InstanceServices.h only forward-declares.
 */
#include "Classes/interfaces/InstanceServices.h"

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/LogicEngineInterface.h"
#include "Classes/interfaces/ModuleInterfaces.h"

namespace skarvel {

ISystemLogPtr IInstanceData::GetSystemLog() { return GetService<ISystemLog>(); }

// The registration keeps the factory alive for as long as the instance has it.
IFactory& IInstanceData::GetFactory() { return *RequireService<IFactory>(); }

std::shared_ptr<IObservable> IInstanceData::GetLogicEngine() { return GetService<ILogicEngine>(); }

std::shared_ptr<IConfiguration> IInstanceData::GetConfig() { return GetService<IConfiguration>(); }

std::shared_ptr<IModuleList> IInstanceData::GetModules() { return GetService<IModuleList>(); }

std::shared_ptr<IDatabaseList> IInstanceData::GetDatabases() { return GetService<IDatabaseList>(); }

std::shared_ptr<ILogger> IInstanceData::GetLogger() { return GetService<ILogger>(); }

// Both terms count in days, so a correction of 0.5 gives a time twelve hours ahead.
TDateTime IInstanceData::FakeNow() { return Clock().Now() + GetTimeCorrection(); }

// Entry k holds k, so output region 3 plays content region 3. Entry 0 stays 0, which keeps the
// single-region mode off.
TInstanceRegionMapping IInstanceData::GetRegionMapping() {
  TInstanceRegionMapping identity{};
  for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<uint8_t>(i);
  return identity;
}

}  // namespace skarvel

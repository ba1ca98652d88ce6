/*
 * Answers the instance's getters by looking up services by interface type, so what a caller
 * receives depends on what has been registered at the time of the call. The factory is fetched
 * through RequireService and handed out as a reference; the others pass on the shared pointer
 * GetService yields. The clock and region mapping are computed here instead.
 */
#include "Classes/InstanceServices.h"

#include "Classes/AudioDeviceInterfaces.h"
#include "Classes/ConfigurationInterface.h"
#include "Classes/DatabaseInterfaces.h"
#include "Classes/FactoryInterface.h"
#include "Classes/LoggerInterfaces.h"
#include "Classes/LogicEngineInterface.h"
#include "Classes/ModuleInterfaces.h"

namespace skarvel {

ISystemLogPtr IInstanceData::GetSystemLog() { return GetService<ISystemLog>(); }

// The registration keeps the factory alive for as long as the instance has it.
IFactory& IInstanceData::GetFactory() { return *RequireService<IFactory>(); }

// Looked up as ILogicEngine but returned as its base IObservable, so callers can only add or
// remove observers.
std::shared_ptr<IObservable> IInstanceData::GetLogicEngine() { return GetService<ILogicEngine>(); }

std::shared_ptr<IConfiguration> IInstanceData::GetConfig() { return GetService<IConfiguration>(); }

std::shared_ptr<IModuleList> IInstanceData::GetModules() { return GetService<IModuleList>(); }

std::shared_ptr<IDatabaseList> IInstanceData::GetDatabases() { return GetService<IDatabaseList>(); }

std::shared_ptr<ILogger> IInstanceData::GetLogger() { return GetService<ILogger>(); }

std::shared_ptr<IPlaybackDeviceList> IInstanceData::GetPlaybackDevices() { return GetService<IPlaybackDeviceList>(); }

std::shared_ptr<IRecordDeviceList> IInstanceData::GetRecordDevices() { return GetService<IRecordDeviceList>(); }

std::shared_ptr<IPlaybackAudioRouting> IInstanceData::GetPlaybackRouting() {
  return GetService<IPlaybackAudioRouting>();
}

std::shared_ptr<IRecordAudioRouting> IInstanceData::GetRecordRouting() { return GetService<IRecordAudioRouting>(); }

// The correction counts in days: 0.5 moves the time twelve hours ahead.
TDateTime IInstanceData::FakeNow() { return Clock().Now() + GetTimeCorrection(); }

TInstanceRegionMapping IInstanceData::GetRegionMapping() {
  TInstanceRegionMapping identity{};
  // Each region maps to itself: entry 3 holds 3.
  for (size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<uint8_t>(i);
  return identity;
}

}  // namespace skarvel

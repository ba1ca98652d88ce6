#pragma once
// What the foundation needs of the running instance: its dispatcher, its
// system log and its global options. The instance core implements these.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/Interface.h"

namespace skarvel {

class IMessageDispatcher;
class IPersistentObject;

enum TLogCategory { lcInfo, lcError, lcWarning, lcStatus, lcPlaylist, lcDebug, lcUnknown };

class ISystemLog : public virtual IInterface {
public:
  virtual void Log(TLogCategory iCategory, const std::string& iMessage,
                   const std::shared_ptr<IPersistentObject>& iData = nullptr, bool iLocalOnly = false) = 0;
};
using ISystemLogPtr = std::shared_ptr<ISystemLog>;

enum TGlobalOption {
  goStartNextEffectiveEnd,
  goFadeOutEffectiveEnd,
  goFadeOutToCueOut,
  goOutroEOFWarning,
  goStartOnAir,
  goOnAirConfirmation,
  goRemotesForTagging,
  goDebugMode,
  goSimulationMode,
  goFailsafeContainers,
  goReverseHookContainers,
  goControlPanelAutoSave,
  goSinglePropertiesDialog,
  goNoEventsDuringTimeSwitch,
  goHandleGrowingFiles,
  goRTLText
};

// A set of TGlobalOption as bits.
class TGlobalOptions {
public:
  constexpr TGlobalOptions() = default;
  constexpr TGlobalOptions(std::initializer_list<TGlobalOption> iOptions) {
    for (auto o : iOptions) fBits |= Bit(o);
  }
  constexpr bool Contains(TGlobalOption iOption) const { return (fBits & Bit(iOption)) != 0; }
  constexpr void Include(TGlobalOption iOption) { fBits |= Bit(iOption); }
  constexpr void Exclude(TGlobalOption iOption) { fBits &= ~Bit(iOption); }
  constexpr uint32_t Bits() const { return fBits; }
  constexpr bool operator==(const TGlobalOptions&) const = default;

private:
  static constexpr uint32_t Bit(TGlobalOption o) { return uint32_t(1) << static_cast<unsigned>(o); }
  uint32_t fBits = 0;
};

class IObservable;
class IFactory;

class IInstanceData : public virtual IInterface {
public:
  virtual IMessageDispatcher& GetMessageDispatcher() = 0;
  virtual ISystemLogPtr GetSystemLog() = 0;
  virtual TGlobalOptions GetOptions() = 0;
  virtual std::string GetRootFolder() = 0;
  virtual IFactory& GetFactory() = 0;
  // The logic engine, which objects may observe; none until the instance core has one.
  virtual std::shared_ptr<IObservable> GetLogicEngine() { return nullptr; }
};
using IInstanceDataPtr = std::shared_ptr<IInstanceData>;

}  // namespace skarvel

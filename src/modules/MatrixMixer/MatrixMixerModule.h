#pragma once
// Live inputs routed to outputs: a mix point plays one record device on one
// playback device for as long as it exists. The set of mix points lives in
// memory; "MATRIXMIXER LOAD <file>" and "MATRIXMIXER SAVE <file>" read and
// write it as lines "<record device ID> > <playback device ID>".
#include <map>
#include <memory>
#include <string>

#include "Classes/interfaces/ModuleInterfaces.h"
#include "Instance/core/Modules.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

class IMatrixMixerModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{C81F4A26-3D95-4E70-B2A8-6F0D9E1C5B47}"_guid;
  // Device IDs as the instance's device lists have them.
  virtual void SetMixPoint(const std::string& iFrom, const std::string& iTo) = 0;
  virtual void DeleteMixPoint(const std::string& iFrom, const std::string& iTo) = 0;
  virtual void ToggleMixPoint(const std::string& iFrom, const std::string& iTo) = 0;
  virtual bool HasMixPoint(const std::string& iFrom, const std::string& iTo) = 0;
  virtual IStringsPtr GetAllMixPoints() = 0;
  // Lines that do not match or name devices that fail are skipped.
  virtual void SetAllMixPoints(const IStringsPtr& iPoints) = 0;
};
using IMatrixMixerModulePtr = std::shared_ptr<IMatrixMixerModule>;
SKARVEL_REGISTER_INTERFACE(IMatrixMixerModule);

// "<record device ID> > <playback device ID>": the key and the file line.
std::string MixPointKey(const std::string& iFrom, const std::string& iTo);

struct TMixPointInfo {
  IPlaybackDevicePtr PlaybackDevice;
  IRecordDevicePtr RecordDevice;
  IAudioSinkPtr Sink;
  IAudioSourcePtr Source;
  TMixPointInfo() = default;
  TMixPointInfo(TMixPointInfo&&) = default;
  TMixPointInfo& operator=(TMixPointInfo&&) = default;
  // Dropping the record ends the routing.
  ~TMixPointInfo();
};

class TMatrixMixerModule : public TModule, public virtual IMatrixMixerModule {
  SKARVEL_CLASS(TMatrixMixerModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MatrixMixer").Description("Matrix Mixer").MessageQueue(mqtAudio);
  }
  using TModule::TModule;

  void Initialize() override;
  void Finalize() override;

  void SetMixPoint(const std::string& iFrom, const std::string& iTo) override;
  void DeleteMixPoint(const std::string& iFrom, const std::string& iTo) override;
  void ToggleMixPoint(const std::string& iFrom, const std::string& iTo) override;
  bool HasMixPoint(const std::string& iFrom, const std::string& iTo) override;
  IStringsPtr GetAllMixPoints() override;
  void SetAllMixPoints(const IStringsPtr& iPoints) override;

private:
  // "MATRIXMIXER LOAD <file>" (iLoad) or "MATRIXMIXER SAVE <file>"; a failure is logged.
  void MatrixCommand(const TCommandCall& iCall, bool iLoad);
  // Under the update bracket.
  void AddMixPoint(const std::string& iFrom, const std::string& iTo);
  void RemoveAll();

  std::map<std::string, TMixPointInfo> fMixPoints;
  TCommandToken fCommandsServed;
};

}  // namespace skarvel

#pragma once
// TBaseBassDSPPlugin: every DSP plug-in processes its target channel through
// a private worker stream (a decoding dummy stream at the target's rate with
// all or the selected channels). A DSP callback on the target hands each
// block to the worker stream, whose effects process it in place; subclasses
// only put their effect on the worker stream and take it off again.
#include <cstdint>
#include <string>
#include <vector>

#include "modules/BassAudio/BassTypes.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

class TBaseBassDSPPlugin : public TConfigObject, public virtual IDSPPlugin {
  SKARVEL_CLASS(TBaseBassDSPPlugin, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TBaseBassDSPPlugin(IInstanceData& iInstance) : TConfigObject(iInstance) {}

  TDSPPluginCapabilities GetCapabilities() override { return DoGetCapabilities(); }
  void Attach(uint32_t iChannel, int32_t iPriority) override;
  void Detach() override { Attach(0, 0); }
  ILevelInfoPtr GetLevelBefore() override;
  ILevelInfoPtr GetLevelAfter() override;
  // Rebuilds the effect on the running worker stream.
  void Reattach();

  // "Channels": 1-based channel numbers separated by blanks or commas.
  std::string GetChannels() { return ReadField(fChannels); }
  void SetChannels(const std::string& iValue) { WriteFieldEx(fChannels, iValue, CHANGE_CONFIG_RESTART); }
  bool IsTurnedOn() { return ReadField(fIsTurnedOn); }
  uint32_t GetWorkerStream() { return ReadField(fWorkerStream); }
  int32_t GetAttachedPriority() { return ReadField(fAttachedPriority); }

  // The most worker frames one call of the worker stream takes when a
  // channel selection is in force; longer blocks go in parts.
  static constexpr uint32_t kSelectionFrames = 4096;

protected:
  virtual void InstallEffect() {}
  virtual void RemoveEffect() {}
  virtual TDSPPluginCapabilities DoGetCapabilities() { return {pcHandleFile, pcHandleStream}; }
  void DoTurnOn() override;
  void DoTurnOff() override;

  std::string fChannels;
  uint32_t fAttachedChannel = 0;
  audio::ChannelInfo fAttachedChannelInfo;
  int32_t fAttachedPriority = 0;
  uint32_t fAttachedChannelDSP = 0;
  uint32_t fWorkerStream = 0;
  audio::ChannelInfo fWorkerChannelInfo;
  uint32_t fWorkerChannelCount = 0;
  bool fUsingTargetChannels = false;
  std::vector<int> fTargetChannels;  // 0-based, in the order written
  bool fIsTurnedOn = false;
  uint32_t fDSP = 0;  // what the subclass put on the worker stream

private:
  void StartProcessing();
  void StopProcessing();
  void ParseChannelSelection();
  static void ProcessBlock(audio::HDSP iHandle, audio::DWORD iChannel, void* iBuffer, audio::DWORD iLength,
                           void* iUser);
  std::vector<float> fScratch;  // kSelectionFrames worker frames, made before the callback runs
};

// The target channels a selection text takes on a channel of iChannelCount
// channels (0-based; invalid parts skipped, repeats kept).
std::vector<int> ParseDSPChannelSelection(const std::string& iText, uint32_t iChannelCount);

}  // namespace skarvel

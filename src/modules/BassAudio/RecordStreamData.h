#pragma once
// A record input as stream data: each consumer gets a split stream of the
// input that starts the module's prebuffer length behind the live input,
// so that the first moment of a live feed is not lost while a player opens.
// The input stays open (acquired) for the whole life of the object.
#include <cstdint>
#include <string>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "modules/BassAudio/BassInterfaces.h"

namespace skarvel {

class TBassRecordStreamData : public TUpdateObject, public virtual IStreamData {
  SKARVEL_CLASS(TBassRecordStreamData, TUpdateObject)

public:
  // Raises the device's error when the input cannot be opened.
  TBassRecordStreamData(IInstanceData& iInstance, const std::shared_ptr<IBassRecordDevice>& iDevice);
  ~TBassRecordStreamData() override;

  std::string GetDescription() override;
  uint32_t CreateClientStream() override;
  void FreeClientStream(uint32_t iHandle) override;
  bool HasDynamicTitle() override { return false; }
  std::string GetDynamicTitle() override { return {}; }
  bool IsActive() override { return true; }

private:
  const std::shared_ptr<IBassRecordDevice> fDevice;
  const IBassAudioModulePtr fModule;
  bool fSuccess = false;  // acquired, so released at the end
};

}  // namespace skarvel

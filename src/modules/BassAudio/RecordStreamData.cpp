/*
 * Keeps a record device acquired from construction to destruction and passes requests for client
 * streams on to it. Each new stream is prebuffered before the consumer gets it.
 */
#include "modules/BassAudio/RecordStreamData.h"

#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

TBassRecordStreamData::TBassRecordStreamData(IInstanceData& iInstance,
                                             const std::shared_ptr<IBassRecordDevice>& iDevice)
    : TUpdateObject(iInstance), fDevice(iDevice), fModule(GetBassAudioModule(iInstance)) {
  // Held for the object's life: the input stays open also between client streams.
  fDevice->Acquire();
  fSuccess = true;
}

TBassRecordStreamData::~TBassRecordStreamData() {
  if (fSuccess) fDevice->Release();
}

std::string TBassRecordStreamData::GetDescription() { return fDevice->GetDisplayName(); }

// The stream adds its own count on the device to the one this object holds, so freeing the last
// stream does not close the input.
uint32_t TBassRecordStreamData::CreateClientStream() {
  const uint32_t stream = fDevice->CreateClientStream();
  PrebufferSplitStream(stream, fModule->GetDefaultRecordingPrebufferLength());
  return stream;
}

void TBassRecordStreamData::FreeClientStream(uint32_t iHandle) { fDevice->FreeClientStream(iHandle); }

}  // namespace skarvel

/*
 * Turns the markers of a cue list into position syncs on a BASS channel and leads a fired sync
 * back to its marker. DoUpdate arms the syncs and keeps each handle in the marker's metadata. When
 * one fires, the callback posts that handle to the source's queue, and the source passes it to
 * FindItem. A handle replaced while its message was still queued matches no marker, so the late
 * message is dropped.
 */
#include "modules/BassAudio/BassCueData.h"

#include "modules/BassAudio/BassAudioSource.h"

namespace skarvel {

IBassCueDataItemMetadata::~IBassCueDataItemMetadata() = default;
IBassCueData::~IBassCueData() = default;

namespace {

void BassCueDataSync(audio::HSYNC iSync, audio::DWORD, audio::DWORD, void* iUser) {
  if (iUser) PostFromCallback(*static_cast<const TBassCallbackInfo*>(iUser), MSG_BASS_CUESYNC, 1, iSync);
}

IBassCueDataItemMetadataPtr BassCueDataMetadata(const IInterfacePtr& iMetadata) {
  return std::dynamic_pointer_cast<IBassCueDataItemMetadata>(iMetadata);
}

}  // namespace

ICueDataPtr CreateBassCueData(IInstanceData& iInstance) { return CreateInstanceObject<TBassCueData>(iInstance); }

// Needed before markers are armed: DoUpdate compares only positions and the start, so a new
// channel alone re-arms nothing.
void TBassCueData::SetChannel(uint32_t iValue) {
  TUpdateScope update(*this);
  fChannel = iValue;
  update.End();
}

void TBassCueData::SetCallbackInfo(TBassCallbackInfo* iValue) {
  TUpdateScope update(*this);
  fCallbackInfo = iValue;
  update.End();
}

void TBassCueData::SetStartPos(TTimeValue iValue) { WriteField(fStartPos, iValue); }

ICueDataItemPtr TBassCueData::FindItem(uint32_t iSync) {
  TReadScope read(*this);
  // 0 stands for "not armed"; without this test it would match the first marker that has no sync.
  if (iSync == 0) return nullptr;
  for (int i = 0; i < DoGetCount(); ++i) {
    auto metadata = BassCueDataMetadata(DoGetMetadata(i));
    if (metadata && metadata->GetSync() == iSync) return std::dynamic_pointer_cast<ICueDataItem>(DoGetItem(i));
  }
  return nullptr;
}

IInterfacePtr TBassCueData::CreateItemMetadata(const IInterfacePtr&) {
  return CreateInstanceObject<TBassCueDataItemMetadata>(Instance());
}

void TBassCueData::DoUpdate() {
  TCueData::DoUpdate();
  // Sync offsets count from the start: a marker at 12 s with start 10 is armed at 2 s, and with
  // start 8 at 4 s, so a moved start re-arms unmoved markers too.
  const bool startMoved = fStartPos != fLastStartPos;
  for (int i = 0; i < DoGetCount(); ++i) {
    auto item = std::dynamic_pointer_cast<ICueDataItem>(DoGetItem(i));
    auto metadata = BassCueDataMetadata(DoGetMetadata(i));
    if (!item || !metadata) continue;
    const TTimeValue position = item->GetPosition();
    // New metadata holds -1, so a marker at 0 s or later is armed on its first pass.
    if (position == metadata->GetPosition() && !startMoved) continue;
    if (const uint32_t sync = metadata->GetSync(); sync != 0) {
      audio::ChannelRemoveSync(fChannel, sync);
      metadata->SetSync(0);
    }
    metadata->SetPosition(position);
    // Not range-checked: a position outside the channel never fires.
    metadata->SetSync(audio::ChannelSetSync(fChannel, audio::SYNC_POS,
                                            audio::ChannelSeconds2Bytes(fChannel, position - fStartPos),
                                            BassCueDataSync, fCallbackInfo));
  }
  fLastStartPos = fStartPos;
}

void TBassCueData::ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  // The handle is read from the metadata here, before the base class handles the removal.
  if (auto metadata = BassCueDataMetadata(iMetadata))
    if (const uint32_t sync = metadata->GetSync(); sync != 0) audio::ChannelRemoveSync(fChannel, sync);
  TCueData::ItemRemoved(iItem, iMetadata, iIndex);
}

}  // namespace skarvel

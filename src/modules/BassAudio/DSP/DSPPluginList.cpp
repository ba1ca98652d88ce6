/*
 * Keeps a chain of plug-ins attached to one library channel and renders whole files through such
 * chains. Attach and Detach only record the channel and mark the change; DoUpdate then attaches
 * the entries with priorities that follow their list order. ProcessFile never runs the list's own
 * entries: it clones them into temporary groups and passes the file through one group after
 * another, each reading what the one before produced.
 */
#include "modules/BassAudio/DSP/DSPPluginList.h"

#include <vector>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"
#include "Instance/files/FileData.h"
#include "Playlist/FileDataStream.h"
#include "Playlist/VirtualWAVFile.h"
#include "modules/BassAudio/BassLevelInfo.h"
#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

TBaseBassDSPPluginList::TBaseBassDSPPluginList(IInstanceData& iInstance, bool iOwnsObjects)
    : TConfigObjectList(iInstance, iOwnsObjects) {
  SetActive(true);
}

void TBaseBassDSPPluginList::Attach(uint32_t iChannel) {
  TUpdateScope update(*this);
  if (iChannel != fChannel) {
    fChannel = iChannel;
    fChanged |= CHANGE_DSP_CHANNEL;
  }
  update.End();
}

void TBaseBassDSPPluginList::Detach() {
  TUpdateScope update(*this);
  if (fChannel != 0) {
    fChannel = 0;
    fChanged = CHANGE_ALL;
  }
  update.End();
}

ILevelInfoPtr TBaseBassDSPPluginList::GetLevelBefore() {
  TReadScope read(*this);
  if (!fChannel) return nullptr;
  // Priority 1 lies above entry 0, which has priority 0, so this meter sees the signal before the
  // whole chain.
  return CreateInstanceObject<TBassLevelInfo>(Instance(), fChannel, 1);
}

ILevelInfoPtr TBaseBassDSPPluginList::GetLevelAfter() {
  TReadScope read(*this);
  if (!fChannel) return nullptr;
  // Priority -999 lies below the entries up to index 332, whose priority is -996, so this meter
  // sees their combined result.
  return CreateInstanceObject<TBassLevelInfo>(Instance(), fChannel, -999);
}

void TBaseBassDSPPluginList::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  RequireItemInterface<IDSPPlugin>(iItem);
  TConfigObjectList::ValidateItem(iItem, iMetadata, iIndex);
}

// An entry leaving the list is detached so that its callback does not stay on the channel. A
// passive list never attached it and leaves it alone.
void TBaseBassDSPPluginList::ReleaseItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TConfigObjectList::ReleaseItem(iItem, iMetadata, iIndex);
  if (!IsPassive())
    if (auto plugin = std::dynamic_pointer_cast<IDSPPlugin>(iItem)) plugin->Detach();
}

void TBaseBassDSPPluginList::DoUpdate() {
  // Copied first so that the test below does not depend on what the inherited update does to
  // fChanged.
  const uint32_t changed = fChanged;
  TConfigObjectList::DoUpdate();
  if (IsPassive() || !(changed & (CHANGE_LIST_ITEMS | CHANGE_LIST_ITEMCHANGED | CHANGE_DSP_CHANNEL))) return;
  // Higher priorities run first: entry 0 processes first.
  for (int i = 0; i < DoGetCount(); ++i) {
    auto plugin = std::dynamic_pointer_cast<IDSPPlugin>(DoGetItem(i));
    if (!plugin) continue;
    // One plug-in that cannot start (a missing library, a failed
    // instantiation) is left out and reported; the rest of the chain plays.
    try {
      // Entries that merely moved are attached again as well; for a running plug-in on the same
      // channel this only changes the priority, without a restart.
      plugin->Attach(fChannel, PriorityOf(i));
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog())
        log->Log(lcError, "Error starting DSP plugin \"" + plugin->GetCaption() + "\": " + e.what());
    }
  }
}

IStreamDSPPluginListPtr CreateDeviceDSPPluginList(IInstanceData& iInstance, IMutexPtr iDeviceLock,
                                                  const std::string& iSectionPrefix) {
  auto list = CreateInstanceObject<TBassStreamDSPPluginList>(iInstance, true);
  // The lock is set before the configuration is loaded, so the entries are created when the list
  // already shares it.
  list->SetSharedLock(std::move(iDeviceLock));
  if (auto config = iInstance.GetConfig()) list->SetConfig(config->ReadMultiSectionValues("bass", iSectionPrefix));
  return list;
}

IFileDataPtr TBassFileDSPPluginList::ProcessFile(const IFileDataPtr& iFile, const IProgressIndicatorPtr& iPIndicator) {
  IFileDataPtr result = iFile;
  IProgressIndicatorPtr indicator = iPIndicator;
  EnsureProgressIndicator(indicator);

  // Groups of copies: a new group at the first enabled entry and at every
  // one that needs to see the whole file first.
  std::vector<std::shared_ptr<TBassFileDSPPluginList>> groups;
  int preprocessing = 0;
  {
    // The read lock covers only the cloning; the long rendering below works on the copies.
    TReadScope read(*this);
    for (int i = 0; i < DoGetCount(); ++i) {
      auto plugin = std::dynamic_pointer_cast<IFileDSPPlugin>(DoGetItem(i));
      if (!plugin || !plugin->GetEnabled()) continue;
      const bool needs = plugin->GetCapabilities().Contains(pcNeedsPreprocessing);
      if (needs) ++preprocessing;
      // An entry that needs preprocessing is thus always the first of its group. With A, N, B, M
      // enabled and N and M needing it, the groups are A, then N and B, then M.
      if (groups.empty() || needs) {
        auto group = CreateInstanceObject<TBassFileDSPPluginList>(Instance(), true);
        group->SetActive(false);
        groups.push_back(group);
      }
      groups.back()->Add(plugin->Clone());
    }
  }
  if (groups.empty()) return result;

  const bool multi = groups.size() > 1 || preprocessing > 0;
  IProgressIndicatorAccessPtr overall;
  // One step for each rendering pass and one for each preprocessing run: the three groups above
  // with two such entries make 5. overall is therefore set whenever Preprocess is called below.
  if (multi) overall = indicator->StartProgressWithCount(static_cast<int64_t>(groups.size()) + preprocessing, rmNumber);

  for (const auto& group : groups) {
    // The channel holds only a raw pointer to this object, which must outlive it; both paths free
    // the channel before the scope ends.
    auto stream = std::make_shared<TFileDataStream>(result);
    // Device 0 is the library's "no sound" device, which is enough for a channel that is only
    // decoded.
    audio::SetDevice(0);
    const uint32_t channel = audio::StreamCreateFileUser(
        audio::STREAMFILE_ONCALLER, audio::STREAM_DECODE | audio::SAMPLE_FLOAT, StreamFileProcs(), stream.get());
    CheckBassCall("BASS_StreamCreateFileUser", channel != 0);
    audio::ChannelInfo info;
    try {
      CheckBassCall("BASS_ChannelGetInfo", audio::ChannelGetInfo(channel, &info));
      const audio::QWORD length = audio::ChannelGetLength(channel, audio::POS_BYTE);
      auto first = std::dynamic_pointer_cast<IFileDSPPlugin>(group->DoGetItem(0));
      if (first->GetCapabilities().Contains(pcNeedsPreprocessing)) {
        first->Preprocess(channel, overall->CreateProgressIndicator("Processing...", true, acNever));
        // Preprocessing may have read the channel, so the rendering starts again from the
        // beginning.
        audio::ChannelSetPosition(channel, 0, audio::POS_BYTE);
      }
      IProgressIndicatorPtr passIndicator =
          multi ? overall->CreateProgressIndicator("Processing...", true, acNever) : indicator;
      group->SetActive(true);
      group->Attach(channel);
      auto progress = passIndicator->StartSimpleProgress(static_cast<int64_t>(length), rmPercent);
      auto data = CreateInstanceObject<TMemoryFileData>(Instance());
      std::vector<char> buffer(0x20000);
      int64_t total = 0;
      while (audio::ChannelIsActive(channel) == audio::ACTIVE_PLAYING) {
        const audio::DWORD got = audio::ChannelGetData(channel, buffer.data(), static_cast<audio::DWORD>(buffer.size()));
        // This value is the library's error return. ERROR_ENDED is the normal end of the data; any
        // other error abandons the whole result.
        if (got == 0xFFFFFFFFu) {
          if (audio::ErrorGetCode() == audio::ERROR_ENDED) break;
          throw ERangeError("Range check error");
        }
        data->Append(buffer.data(), static_cast<int>(got));
        total += got;
        progress->SetPosition(total);
      }
      // The plug-ins must remove their callbacks while the channel still exists, hence the
      // detaching before StreamFree here and in the handler.
      group->Detach();
      progress.reset();
      audio::StreamFree(channel);
      // The rendered samples become the input of the next group, with the rate and channel count
      // of the channel they came from.
      result = CreateInstanceObject<TVirtualWAVFile>(Instance(), data, sfFloat, static_cast<int>(info.chans),
                                                     static_cast<int>(info.freq));
    } catch (...) {
      group->Detach();
      audio::StreamFree(channel);
      throw;
    }
  }
  return result;
}

}  // namespace skarvel

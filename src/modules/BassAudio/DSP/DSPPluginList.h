#pragma once
// Chains of DSP plug-ins on one library channel: live chains (devices,
// mixers, inputs) and file chains that process whole files offline.
#include "Playlist/engine/DSPInterfaces.h"

namespace skarvel {

constexpr uint32_t CHANGE_DSP_CHANNEL = 0x1000;  // the attached channel changed

class TBaseBassDSPPluginList : public TConfigObjectList, public virtual IDSPPluginList {
  SKARVEL_CLASS(TBaseBassDSPPluginList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("DSPPlugins").ListGUIDs(IDSPPluginList::IID, IDSPPlugin::IID);
  }
  explicit TBaseBassDSPPluginList(IInstanceData& iInstance, bool iOwnsObjects = true);

  void Attach(uint32_t iChannel) override;
  void Detach() override;
  ILevelInfoPtr GetLevelBefore() override;
  ILevelInfoPtr GetLevelAfter() override;
  IDSPPluginPtr GetItem(int iIndex) override { return GetTypedItem<IDSPPlugin>(iIndex); }
  uint32_t GetChannel() { return ReadField(fChannel); }

  // DSP priority of entry iIndex; the chain's meters sit at 1 and -999.
  static constexpr int PriorityOf(int iIndex) { return -3 * iIndex; }

protected:
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void ReleaseItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void DoUpdate() override;

  uint32_t fChannel = 0;
};

class TBassStreamDSPPluginList : public TBaseBassDSPPluginList, public virtual IStreamDSPPluginList {
  SKARVEL_CLASS(TBassStreamDSPPluginList, TBaseBassDSPPluginList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("StreamDSPPlugins").ListGUIDs(IStreamDSPPluginList::IID, IStreamDSPPlugin::IID);
  }
  using TBaseBassDSPPluginList::TBaseBassDSPPluginList;
  IStreamDSPPluginPtr GetStreamItem(int iIndex) override { return GetTypedItem<IStreamDSPPlugin>(iIndex); }
};

class TBassFileDSPPluginList : public TBaseBassDSPPluginList, public virtual IFileDSPPluginList {
  SKARVEL_CLASS(TBassFileDSPPluginList, TBaseBassDSPPluginList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("FileDSPPlugins").ListGUIDs(IFileDSPPluginList::IID, IFileDSPPlugin::IID);
  }
  using TBaseBassDSPPluginList::TBaseBassDSPPluginList;
  IFileDSPPluginPtr GetFileItem(int iIndex) override { return GetTypedItem<IFileDSPPlugin>(iIndex); }
  IFileDataPtr ProcessFile(const IFileDataPtr& iFile, const IProgressIndicatorPtr& iPIndicator) override;
};

// A device's live chain sharing the device's lock, configured from the
// "bass" sections iSectionPrefix0, 1, ... up to the first missing one.
IStreamDSPPluginListPtr CreateDeviceDSPPluginList(IInstanceData& iInstance, IMutexPtr iDeviceLock,
                                                  const std::string& iSectionPrefix);

}  // namespace skarvel

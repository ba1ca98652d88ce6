#pragma once
// Routings map logical endpoints (nodes) to devices of a device list: by the
// user's assignment, by the node's default device, or along its chain of
// default nodes down to the list's default device. Results are cached per node
// until nodes or the assignment change.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Playlist/engine/AudioDeviceInterfaces.h"

namespace skarvel {

class TAudioRouting : public TUpdateObject, public virtual IAudioRouting {
  SKARVEL_CLASS(TAudioRouting, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) { d.ChangeMessage(MSG_AUDIOROUTING_CHANGE); }
  TAudioRouting(IInstanceData& iInstance, IAudioDeviceListPtr iDevices);

  void Assign(const IAudioRoutingPtr& iOther) override;
  void AddNode(const std::string& iNodeID, const std::string& iDefaultNodeID, const std::string& iDefaultDeviceID,
               const std::string& iReadablePath, bool iHasRegions, int iPriority,
               const std::vector<std::string>& iBlockClasses) override;
  void DeleteNodesByPrefix(const std::string& iPrefix) override;
  TAudioRoutingNodeArray GetNodes() override;
  bool TryGetNode(const std::string& iNodeID, TAudioRoutingNode& oNode) override;
  int GetInvalidNodeCount() override;
  int GetFuzzyNodeCount() override;
  TAudioRoutingNodeAndResolveResultArray GetFuzzyNodes() override;
  std::shared_ptr<IStrings> GetAssignment() override;
  void SetAssignment(const std::shared_ptr<IStrings>& iValue) override;
  void SetSingleAssignment(const std::string& iNodeID, const std::string& iDeviceID) override;
  TAudioRoutingResolveResult Resolve(const std::string& iNodeID) override;

  static constexpr uint32_t CHANGE_NODES = 1;
  static constexpr uint32_t CHANGE_ASSIGNMENT = 2;

protected:
  struct TNodeInfo {
    TAudioRoutingNode Node;
    bool CacheValid = false;
    bool Resolving = false;  // on the chain being resolved: a cycle stops here
    TAudioRoutingResolveResult ResolveResult;
  };
  // Appends a node record as given (its Sequence included).
  void AppendNode(const TAudioRoutingNode& iNode);
  // Adds the record with the next sequence number.
  void AddNodeOfClass(TAudioRoutingNode iNode);
  const TAudioRoutingResolveResult& ResolveInfo(TNodeInfo& iInfo);
  IAudioDeviceListPtr Devices() const { return fDevices; }

private:
  IAudioDeviceListPtr fDevices;
  std::shared_ptr<IStrings> fAssignment;
  std::vector<std::unique_ptr<TNodeInfo>> fNodes;
  std::map<std::string, TNodeInfo*> fNodesMap;
  bool fCacheValid = false;
  int fSequence = 0;
};

class TPlaybackAudioRouting : public TAudioRouting, public virtual IPlaybackAudioRouting {
  SKARVEL_CLASS(TPlaybackAudioRouting, TAudioRouting)

public:
  // iRegions: the names of the active regions, one region node per name.
  TPlaybackAudioRouting(IInstanceData& iInstance, IPlaybackDeviceListPtr iDevices,
                        std::shared_ptr<IStrings> iRegions);

  using TAudioRouting::AddNode;
  void AddNode(const std::string& iNodeID, const std::string& iDefaultNodeID, const std::string& iDefaultDeviceID,
               const std::string& iReadablePath, int iPriority, TPlaybackRoutingNodeClass iClass,
               const std::vector<std::string>& iBlockClasses) override;
  IPlaybackDevicePtr GetPlaybackDevice(const std::string& iNodeID) override;
  TPlaybackDeviceArray GetPlaybackDevices(const std::string& iNodeID) override;

private:
  std::shared_ptr<IStrings> fRegions;
  int fRegionCount;
};

class TRecordAudioRouting : public TAudioRouting, public virtual IRecordAudioRouting {
  SKARVEL_CLASS(TRecordAudioRouting, TAudioRouting)

public:
  TRecordAudioRouting(IInstanceData& iInstance, IRecordDeviceListPtr iDevices)
      : TAudioRouting(iInstance, std::move(iDevices)) {}

  using TAudioRouting::AddNode;
  void AddNode(const std::string& iNodeID, const std::string& iDefaultNodeID, const std::string& iDefaultDeviceID,
               const std::string& iReadablePath, int iPriority, const std::vector<std::string>& iBlockClasses) override {
    AddNode(iNodeID, iDefaultNodeID, iDefaultDeviceID, iReadablePath, false, iPriority, iBlockClasses);
  }
  IRecordDevicePtr GetRecordDevice(const std::string& iNodeID) override;
};

class IInstanceData;
// The "audio" section of bug reports: both assignments and device lists, CR LF lines.
std::string FormatAudioAssignmentReport(IInstanceData& iInstance);

// The routings' default nodes: playback "Default" and "DefaultPFL", record "Default".
void AddDefaultRoutingNodes(IPlaybackAudioRouting& iPlayback, IRecordAudioRouting& iRecord);

// A pre-listen node (ncPFL, ncDefaultPFL) whose sound reaches the listeners:
// it resolves to the device of an on-air node (ncPlayback, ncDefaultPlayback),
// most often because it falls back along its default nodes to "Default".
// Neither the no-sound device nor an empty device counts.
struct TPreListenOnAir {
  TAudioRoutingNode Node;       // the pre-listen node
  TAudioRoutingNode OnAirNode;  // the first on-air node on the same device
  std::string DeviceID;
  std::string DeviceCaption;
};
// Every such node, in order of addition.
std::vector<TPreListenOnAir> FindPreListenOnAir(IAudioRouting& iRouting);
// Whether the node is such a node; an unknown node or one that is no
// pre-listen node is not. oWhere, when given, receives the details.
bool PreListenGoesOnAir(IAudioRouting& iRouting, const std::string& iNodeID, TPreListenOnAir* oWhere = nullptr);
// The warning for the log: what goes on air, on which device and what to do
// about it; empty when nothing does.
std::string PreListenOnAirWarning(const std::vector<TPreListenOnAir>& iNodes);

}  // namespace skarvel

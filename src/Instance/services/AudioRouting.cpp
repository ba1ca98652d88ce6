/*
 * Decides which device each routing node uses and reports where pre-listen would be heard on air.
 * Nodes are kept in order of addition, with a map for access by ID; changes to nodes or assignment
 * only mark the results stale, and the next resolve computes them again. ResolveInfo does the
 * central work, following default nodes recursively, and Resolve, the counts and the device
 * getters build on it. Playback routing adds a node per region, whose default chain runs beside
 * that of its main node. The free functions at the end use the public interfaces only.
 */
#include "Instance/services/AudioRouting.h"

#include <algorithm>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"

namespace skarvel {

TAudioRouting::TAudioRouting(IInstanceData& iInstance, IAudioDeviceListPtr iDevices)
    : TUpdateObject(iInstance), fDevices(std::move(iDevices)), fAssignment(TStringsAdapter::Create()) {}

// Callers hold an update scope. The map stores plain pointers to records owned by fNodes; each
// record has its own allocation, so the pointers stay valid when the vector grows or closes gaps.
// The duplicate check comes first, so a refused node changes nothing here.
void TAudioRouting::AppendNode(const TAudioRoutingNode& iNode) {
  if (fNodesMap.count(iNode.NodeID)) throw Exception("Duplicate audio routing node: " + iNode.NodeID);
  auto info = std::make_unique<TNodeInfo>();
  info->Node = iNode;
  fNodesMap[iNode.NodeID] = info.get();
  fNodes.push_back(std::move(info));
  fCacheValid = false;
  fChanged |= CHANGE_NODES;
}

void TAudioRouting::AddNode(const std::string& iNodeID, const std::string& iDefaultNodeID,
                            const std::string& iDefaultDeviceID, const std::string& iReadablePath, bool iHasRegions,
                            int iPriority, const std::vector<std::string>& iBlockClasses) {
  // The 0 stands in the place of Sequence, which AddNodeOfClass overwrites.
  AddNodeOfClass({iNodeID, iDefaultNodeID, iDefaultDeviceID, iReadablePath, iHasRegions, iPriority, 0, iBlockClasses});
}

void TAudioRouting::AddNodeOfClass(TAudioRoutingNode iNode) {
  TUpdateScope update(*this);
  // The number is taken before the duplicate check in AppendNode, so a refused node leaves a gap;
  // Sequence gives an order, not a position.
  iNode.Sequence = fSequence++;
  AppendNode(iNode);
}

// Deletes by plain text prefix: "Player1" also removes "Player1_Region1" and "Player10", and an
// empty prefix removes every node. Remaining nodes may still name a deleted one as their default;
// resolving them throws as soon as they need that fallback.
void TAudioRouting::DeleteNodesByPrefix(const std::string& iPrefix) {
  TUpdateScope update(*this);
  std::erase_if(fNodes, [&](const std::unique_ptr<TNodeInfo>& iInfo) {
    if (iInfo->Node.NodeID.rfind(iPrefix, 0) != 0) return false;
    // The map entry must go while the record still exists, because its key is read from the record
    // and the entry points to it.
    fNodesMap.erase(iInfo->Node.NodeID);
    return true;
  });
  fCacheValid = false;
  fChanged |= CHANGE_NODES;
}

TAudioRoutingNodeArray TAudioRouting::GetNodes() {
  TReadScope read(*this);
  TAudioRoutingNodeArray result;
  for (const auto& info : fNodes) result.push_back(info->Node);
  return result;
}

bool TAudioRouting::TryGetNode(const std::string& iNodeID, TAudioRoutingNode& oNode) {
  TReadScope read(*this);
  auto it = fNodesMap.find(iNodeID);
  if (it == fNodesMap.end()) return false;
  oNode = it->second->Node;
  return true;
}

// Copies nodes with their Sequence and the assignment, but keeps its own device list, so the same
// assignment can resolve differently here. The other routing is read before the update scope
// opens, so its methods are not called while this object is locked. Null and self are ignored;
// without the self check the call would only rebuild the same nodes.
void TAudioRouting::Assign(const IAudioRoutingPtr& iOther) {
  if (!iOther || iOther.get() == static_cast<IAudioRouting*>(this)) return;
  const auto nodes = iOther->GetNodes();
  const auto assignment = iOther->GetAssignment();
  TUpdateScope update(*this);
  fNodes.clear();
  fNodesMap.clear();
  for (const auto& node : nodes) AppendNode(node);
  fAssignment->Assign(assignment);
  fCacheValid = false;
  fChanged |= 0xFFFFFFFF;
}

std::shared_ptr<IStrings> TAudioRouting::GetAssignment() {
  TReadScope read(*this);
  return fAssignment->Clone();
}

// Null clears the assignment, which sends every node back to its defaults.
void TAudioRouting::SetAssignment(const std::shared_ptr<IStrings>& iValue) {
  TUpdateScope update(*this);
  fAssignment->Clear();
  if (iValue) fAssignment->Assign(iValue);
  fCacheValid = false;
  fChanged |= CHANGE_ASSIGNMENT;
}

// An empty device ID has the effect of no assignment, since ResolveInfo reads an empty value as
// not assigned.
void TAudioRouting::SetSingleAssignment(const std::string& iNodeID, const std::string& iDeviceID) {
  TUpdateScope update(*this);
  fAssignment->SetValue(iNodeID, iDeviceID);
  fCacheValid = false;
  fChanged |= CHANGE_ASSIGNMENT;
}

// Tries the assigned device, or the node's default device if none is assigned, then the default
// node, then the list's default device. An assigned device that is missing leads straight to the
// default node; the node's own default device is not tried. Callers must hold an update scope, as
// results and flags are written. The reference points into the node's record, so copy it before
// nodes change.
const TAudioRoutingResolveResult& TAudioRouting::ResolveInfo(TNodeInfo& iInfo) {
  // The setters clear one flag instead of visiting all nodes; the first resolve afterwards passes
  // that on to each record.
  if (!fCacheValid) {
    for (auto& info : fNodes) info->CacheValid = false;
    fCacheValid = true;
  }
  // A node whose device is missing is looked up again each time: the device
  // may have appeared since (plugged in, a sound server started).
  if (iInfo.CacheValid && !iInfo.ResolveResult.IsInvalid) return iInfo.ResolveResult;
  TAudioRoutingResolveResult result;
  bool invalid = false;
  std::string id = fAssignment->GetValue(iInfo.Node.NodeID);
  const bool fromDefault = id.empty();
  if (fromDefault) id = iInfo.Node.DefaultDeviceID;
  bool resolved = false;
  if (!id.empty()) {
    const TAudioDeviceLookupResult lookup = fDevices->Lookup(id);
    if (lookup.Found) {
      // After a match by name this holds the device's present ID, while the assignment keeps the
      // old one.
      result.DeviceLookupResult = lookup;
      // A device taken from the node's own default also counts as inherited; only an explicit
      // assignment does not.
      result.IsInherited = fromDefault;
      resolved = true;
    } else {
      invalid = true;
    }
  }
  if (!resolved) {
    auto fallback = fNodesMap.end();
    if (!iInfo.Node.DefaultNodeID.empty()) {
      fallback = fNodesMap.find(iInfo.Node.DefaultNodeID);
      // Raised only when the fallback is needed: a node with a device that is found never looks at
      // its default node, so a wrong ID there can stay unnoticed until the device disappears.
      if (fallback == fNodesMap.end())
        throw Exception("Unknown audio routing node ID: " + iInfo.Node.DefaultNodeID);
    }
    // A chain of default nodes that returns to itself ends at the list's default device.
    if (fallback != fNodesMap.end() && !fallback->second->Resolving) {
      iInfo.Resolving = true;
      // Resets the mark on every exit, including an exception from deeper in the chain; a mark
      // left behind would make later resolves mistake the node for a cycle. With A defaulting to B
      // and B to A, resolving A marks A, moves to B, finds A marked and gives B the list's default
      // device, which A then takes over.
      struct TDone {
        TNodeInfo& Info;
        ~TDone() { Info.Resolving = false; }
      } done{iInfo};
      result = ResolveInfo(*fallback->second);
    } else {
      result = {};
      if (auto device = fDevices->GetDefaultDevice())
        result.DeviceLookupResult = {true, false, device->GetID(), device->GetDisplayName()};
      else
        result.DeviceLookupResult = {true, false, "", ""};
    }
    // Both flags replace those copied from the fallback. IsInvalid thus speaks of this node's own
    // device only: if "Default" has a missing device and a player without one falls back to it,
    // "Default" is invalid and the player is not.
    result.IsInherited = true;
    result.IsInvalid = invalid;
  }
  iInfo.ResolveResult = result;
  iInfo.CacheValid = true;
  return iInfo.ResolveResult;
}

TAudioRoutingResolveResult TAudioRouting::Resolve(const std::string& iNodeID) {
  TUpdateScope update(*this);  // results are written
  auto it = fNodesMap.find(iNodeID);
  if (it == fNodesMap.end()) throw Exception("Unknown audio routing node ID: " + iNodeID);
  return ResolveInfo(*it->second);
}

// Resolves each node, so it throws like Resolve when a needed default node is missing.
int TAudioRouting::GetInvalidNodeCount() {
  TUpdateScope update(*this);
  int count = 0;
  for (auto& info : fNodes) count += ResolveInfo(*info).IsInvalid;
  return count;
}

TAudioRoutingNodeAndResolveResultArray TAudioRouting::GetFuzzyNodes() {
  TUpdateScope update(*this);
  TAudioRoutingNodeAndResolveResultArray result;
  for (auto& info : fNodes) {
    const auto& resolved = ResolveInfo(*info);
    // Nodes that merely inherit a match by name are left out, so each entry is a node whose own
    // assignment still holds an outdated ID.
    if (resolved.DeviceLookupResult.Fuzzy && !resolved.IsInherited) result.push_back({info->Node, resolved});
  }
  return result;
}

int TAudioRouting::GetFuzzyNodeCount() { return static_cast<int>(GetFuzzyNodes().size()); }

// ---------------------------------------------------------------- playback

TPlaybackAudioRouting::TPlaybackAudioRouting(IInstanceData& iInstance, IPlaybackDeviceListPtr iDevices,
                                             std::shared_ptr<IStrings> iRegions)
    : TAudioRouting(iInstance, std::move(iDevices)),
      fRegions(iRegions ? iRegions : TStringsAdapter::Create()),
      fRegionCount(fRegions->GetCount()) {}

// Adds the node and, unless its class is ncOther, one node per region: "Player" with two regions
// also yields "Player_Region1" and "Player_Region2". The outer update scope spans the duplicate
// check and the additions, so no other thread can add one of these IDs in between.
void TPlaybackAudioRouting::AddNode(const std::string& iNodeID, const std::string& iDefaultNodeID,
                                    const std::string& iDefaultDeviceID, const std::string& iReadablePath,
                                    int iPriority, TPlaybackRoutingNodeClass iClass,
                                    const std::vector<std::string>& iBlockClasses) {
  const bool hasRegions = iClass != ncOther;
  TUpdateScope update(*this);
  // Duplicates are found before anything is added, so a refused node leaves no region nodes behind.
  TAudioRoutingNode existing;
  std::vector<std::string> ids{iNodeID};
  if (hasRegions)
    for (int i = 1; i <= fRegions->GetCount(); ++i) ids.push_back(iNodeID + "_Region" + std::to_string(i));
  for (const auto& id : ids)
    if (TryGetNode(id, existing)) throw Exception("Duplicate audio routing node: " + id);
  AddNodeOfClass({iNodeID, iDefaultNodeID, iDefaultDeviceID, iReadablePath, hasRegions, iPriority, 0, iBlockClasses,
                  iClass});
  if (!hasRegions) return;
  for (int i = 1; i <= fRegions->GetCount(); ++i) {
    const std::string suffix = "_Region" + std::to_string(i);
    // Region nodes fall back within their own region: with default "Default", "Player_Region2"
    // goes to "Default_Region2". For ncPFL it goes to "DefaultPFL_Region2" whatever the main
    // node's default is, and without a default node it goes to the main node. The node named here
    // must exist by the time the fallback is needed, or resolving throws.
    std::string defaultNode;
    if (iClass == ncPFL)
      defaultNode = "DefaultPFL" + suffix;
    else if (!iDefaultNodeID.empty())
      defaultNode = iDefaultNodeID + suffix;
    else
      defaultNode = iNodeID;
    // Region names count from 0 in the list but from 1 in node IDs, hence i - 1. HasRegions is
    // false so that a region node is not expanded again by GetPlaybackDevices.
    AddNodeOfClass({iNodeID + suffix, defaultNode, iDefaultDeviceID,
                    iReadablePath + "\\Regions\\" + fRegions->GetItem(i - 1), false, iPriority, 0, {}, iClass});
  }
}

// Resolve already returns the present ID, so an exact search is enough. The result is null if no
// device has that ID or it is not a playback device.
IPlaybackDevicePtr TPlaybackAudioRouting::GetPlaybackDevice(const std::string& iNodeID) {
  const auto result = Resolve(iNodeID);
  return std::dynamic_pointer_cast<IPlaybackDevice>(Devices()->FindByID(result.DeviceLookupResult.Device));
}

// Index 0 is the main device and index i that of region i, so two regions give three entries.
// Entries can be null and are kept, as leaving them out would shift the regions.
TPlaybackDeviceArray TPlaybackAudioRouting::GetPlaybackDevices(const std::string& iNodeID) {
  TAudioRoutingNode node;
  if (!TryGetNode(iNodeID, node)) throw Exception("Unknown audio routing node ID: " + iNodeID);
  TPlaybackDeviceArray result{GetPlaybackDevice(iNodeID)};
  if (node.HasRegions)
    for (int i = 1; i <= fRegionCount; ++i) result.push_back(GetPlaybackDevice(iNodeID + "_Region" + std::to_string(i)));
  return result;
}

// ---------------------------------------------------------------- record

IRecordDevicePtr TRecordAudioRouting::GetRecordDevice(const std::string& iNodeID) {
  const auto result = Resolve(iNodeID);
  return std::dynamic_pointer_cast<IRecordDevice>(Devices()->FindByID(result.DeviceLookupResult.Device));
}

std::string FormatAudioAssignmentReport(IInstanceData& iInstance) {
  std::string text;
  auto line = [&](const std::string& iLine) { text += iLine + "\r\n"; };
  auto part = [&](const char* iKind, const IAudioDeviceListPtr& iDevices, const IAudioRoutingPtr& iRouting) {
    line(std::string(iKind) + " Assignment:");
    auto defaultDevice = iDevices ? iDevices->GetDefaultDevice() : nullptr;
    line("default=" + (defaultDevice ? defaultDevice->GetID() : std::string()));
    if (iRouting) {
      auto assignment = iRouting->GetAssignment();
      for (int i = 0; i < assignment->GetCount(); ++i) line(assignment->GetItem(i));
    }
    line(std::string(iKind) + " Devices:");
    if (iDevices) {
      // Held across the loop so that the count and the indexes refer to the same state of the
      // list.
      TReadScope read(*iDevices);
      for (int i = 0; i < iDevices->GetCount(); ++i) {
        auto device = iDevices->GetAudioDevice(i);
        line(device->GetID() + ": " + device->GetDisplayName());
      }
    }
  };
  part("Playback", iInstance.GetPlaybackDevices(), iInstance.GetPlaybackRouting());
  line("");
  part("Record", iInstance.GetRecordDevices(), iInstance.GetRecordRouting());
  return text;
}

// Call it once per pair of routings, as a second call throws on the duplicate "Default". Since
// "DefaultPFL" falls back to "Default", pre-listen shares the main device until it gets one of its
// own.
void AddDefaultRoutingNodes(IPlaybackAudioRouting& iPlayback, IRecordAudioRouting& iRecord) {
  iPlayback.AddNode("Default", "", "", "Default devices\\Default playback device", 0, ncDefaultPlayback, {});
  iPlayback.AddNode("DefaultPFL", "Default", "", "Default devices\\Default PFL device", 0, ncDefaultPFL, {});
  iRecord.AddNode("Default", "", "", "Default devices\\Default record device", 0, {});
}

namespace {

bool IsPreListenNode(const TAudioRoutingNode& iNode) { return iNode.Class == ncPFL || iNode.Class == ncDefaultPFL; }
bool IsOnAirNode(const TAudioRoutingNode& iNode) {
  return iNode.Class == ncPlayback || iNode.Class == ncDefaultPlayback;
}
bool IsAudibleDevice(const std::string& iDeviceID) { return !iDeviceID.empty() && iDeviceID != NOAUDIO_DEVICE_ID; }

}  // namespace

// Resolves all pre-listen and on-air nodes first, then compares device IDs. If "Default" is
// assigned to "5" and "DefaultPFL" to nothing, both resolve to "5" and "DefaultPFL" is reported.
// Region nodes carry the class of their main node and take part as well.
std::vector<TPreListenOnAir> FindPreListenOnAir(IAudioRouting& iRouting) {
  struct TResolved {
    TAudioRoutingNode Node;
    TAudioRoutingResolveResult Result;
  };
  std::vector<TResolved> nodes;
  for (TAudioRoutingNode& node : iRouting.GetNodes()) {
    if (!IsPreListenNode(node) && !IsOnAirNode(node)) continue;
    try {
      nodes.push_back({node, iRouting.Resolve(node.NodeID)});
    } catch (const std::exception&) {
      // Gone meanwhile, or its default node is missing: it plays nowhere.
    }
  }
  std::vector<TPreListenOnAir> result;
  for (const TResolved& pfl : nodes) {
    const std::string& device = pfl.Result.DeviceLookupResult.Device;
    if (!IsPreListenNode(pfl.Node) || !IsAudibleDevice(device)) continue;
    for (const TResolved& air : nodes)
      if (IsOnAirNode(air.Node) && air.Result.DeviceLookupResult.Device == device) {
        result.push_back({pfl.Node, air.Node, device, pfl.Result.DeviceLookupResult.DeviceCaption});
        // One on-air node is enough, so a pre-listen node appears at most once in the result.
        break;
      }
  }
  return result;
}

// Examines the whole routing for a single node, so use FindPreListenOnAir when asking about
// several. On false, oWhere is left as it was.
bool PreListenGoesOnAir(IAudioRouting& iRouting, const std::string& iNodeID, TPreListenOnAir* oWhere) {
  TAudioRoutingNode node;
  if (!iRouting.TryGetNode(iNodeID, node) || !IsPreListenNode(node)) return false;
  for (TPreListenOnAir& found : FindPreListenOnAir(iRouting))
    if (found.Node.NodeID == iNodeID) {
      if (oWhere) *oWhere = std::move(found);
      return true;
    }
  return false;
}

std::string PreListenOnAirWarning(const std::vector<TPreListenOnAir>& iNodes) {
  if (iNodes.empty()) return {};
  // One sentence per device, naming the pre-listen outputs on it.
  std::string text;
  std::vector<std::string> devices;
  // Keeps devices in order of first appearance, which fixes the order of the sentences.
  for (const TPreListenOnAir& node : iNodes)
    if (std::find(devices.begin(), devices.end(), node.DeviceID) == devices.end()) devices.push_back(node.DeviceID);
  for (const std::string& device : devices) {
    std::string names, caption, onAir;
    for (const TPreListenOnAir& node : iNodes) {
      if (node.DeviceID != device) continue;
      names += (names.empty() ? "" : ", ") + node.Node.ReadablePath;
      // Entries from FindPreListenOnAir that share a device also share caption and on-air node, so
      // overwriting them on each pass loses nothing; only the names add up.
      caption = node.DeviceCaption.empty() ? node.DeviceID : node.DeviceCaption;
      onAir = node.OnAirNode.ReadablePath;
    }
    text += (text.empty() ? "" : " ") + std::string("Pre-listen goes on air: ") + names + " play on \"" + caption +
            "\", the device of the on-air output " + onAir + ".";
  }
  return text + " Give pre-listen a device of its own on the page \"Audio Routing\".";
}

}  // namespace skarvel

/*
 * Registers the headphone preview nodes with the routing by walking kPFLRoutingNodes, so another
 * table entry needs no change here; captions are translated on each call.
 */
#include "GUI/Player/PFLRouting.h"

#include "GUI/Framework/Translate.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"

namespace skarvel {

void DeclarePFLRoutingNodes(IPlaybackAudioRouting& iRouting) {
  const std::string group = Translate("PFL");
  for (const TPFLRoutingNode& node : kPFLRoutingNodes)
    iRouting.AddNode(node.NodeID, "DefaultPFL", "", group + "\\" + Translate(node.Caption), PFL_ROUTING_NODE_PRIORITY,
                     ncPFL, {});
}

}  // namespace skarvel

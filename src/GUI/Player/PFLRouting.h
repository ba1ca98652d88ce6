#pragma once
// The playback routing nodes of the windows that preview on headphones: the
// cue editors (and the item dialog's preview), the PFL screen object and the
// mix editor. Each falls back to "DefaultPFL" until the user routes it.
#include <array>

namespace skarvel {

class IPlaybackAudioRouting;

inline constexpr const char* CUEEDITOR_ROUTING_NODE = "CueEditor";
inline constexpr const char* PFLSCREENOBJECT_ROUTING_NODE = "PFLScreenObject";
inline constexpr const char* MIXEDITOR_ROUTING_NODE = "MixEditor";

struct TPFLRoutingNode {
  const char* NodeID;
  const char* Caption;  // under "PFL" in the routing tree, before translation
};

// In the order they are declared, which is the order of the routing tree.
inline constexpr std::array<TPFLRoutingNode, 3> kPFLRoutingNodes{{
    {CUEEDITOR_ROUTING_NODE, "Cue Editor"},
    {PFLSCREENOBJECT_ROUTING_NODE, "PFL Player Screen Object"},
    {MIXEDITOR_ROUTING_NODE, "Mix Editor"},
}};

// Priority of the nodes in the routing tree: after the playout's, the
// cartwall's and the encoder's nodes.
inline constexpr int PFL_ROUTING_NODE_PRIORITY = 4;

// Adds the three nodes under the translated "PFL"; a node the routing holds
// already raises "Duplicate audio routing node: ...".
void DeclarePFLRoutingNodes(IPlaybackAudioRouting& iRouting);

}  // namespace skarvel

#pragma once
// A tree view that keeps the nodes a database adds, in order; handle = index + 1.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/DatabaseInterfaces.h"

namespace skarvel {

class TRecordingTree final : public IDatabaseTree {
 public:
  uint32_t AddNode(uint32_t iParent, const TDatabaseNodeData& iData) override {
    Nodes.push_back({iParent, iData});
    return static_cast<uint32_t>(Nodes.size());
  }
  TDatabaseNodeData GetDataOfNode(uint32_t iNode) override { return Nodes.at(iNode - 1).second; }
  std::string GetCaptionOfNode(uint32_t iNode) override { return Nodes.at(iNode - 1).second.Caption; }
  // parent handle and data of each node
  std::vector<std::pair<uint32_t, TDatabaseNodeData>> Nodes;
};

}  // namespace skarvel

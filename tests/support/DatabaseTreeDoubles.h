#pragma once
// A tree view as a database sees it: keeps the nodes the database adds, in
// order, each with its parent's handle; a node's handle is its index + 1 (0
// is the top). A tree that also takes pages derives from it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/DatabaseInterfaces.h"

namespace skarvel::test {

class TRecordingTree : public IDatabaseTree {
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

}  // namespace skarvel::test

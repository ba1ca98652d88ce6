#pragma once
// A long branch of a database's browsing tree read a page at a time: the
// database names all the branch's entries at once (a light answer) and the
// tree reads the nodes of a page only when it is about to be looked at.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DatabaseInterfaces.h"

namespace skarvel {

// Reads the nodes of a run of a long branch's entries, named by the keys the
// database handed over, in the keys' order (an entry gone meanwhile has no
// node). Called on a tree's reading thread, never on the GUI thread.
using TDatabaseTreePageReader = std::function<std::vector<TDatabaseNodeData>(const std::vector<std::string>& iKeys)>;

// Offered by a tree that takes long branches in pages. A database whose tree
// does not offer it adds the nodes itself.
class IDatabaseTreePages : public virtual IInterface {
 public:
  static constexpr TGUID IID = "{64C065AA-9DCE-44D2-84B0-3870E02124B0}"_guid;
  // The entries below iParent, read through iReader as they come into view.
  virtual void AddNodePages(uint32_t iParent, std::vector<std::string> iKeys, TDatabaseTreePageReader iReader) = 0;
  // How many entries the tree reads at once.
  virtual size_t GetPageSize() = 0;
};
using IDatabaseTreePagesPtr = std::shared_ptr<IDatabaseTreePages>;

SKARVEL_REGISTER_INTERFACE(IDatabaseTreePages);

}  // namespace skarvel

/*
 * Extracts the block names from the stored advertising JSON and turns a block number into its
 * label; the overload taking a list only picks the name and leaves the fallback and the prefix to
 * the single-name one.
 */
#include "DB/DBAdBlockNames.h"

#include <exception>

#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

std::string DBAdBlockName(const std::string& iName, int iBlock, bool iWithPrefix) {
  const std::string name = iName.empty() ? "Block " + std::to_string(iBlock) : iName;
  return iWithPrefix ? std::to_string(iBlock) + ": " + name : name;
}

std::string DBAdBlockName(const std::vector<std::string>& iNames, int iBlock, bool iWithPrefix) {
  const bool configured = iBlock >= 1 && iBlock <= static_cast<int>(iNames.size());
  return DBAdBlockName(configured ? iNames[static_cast<size_t>(iBlock - 1)] : std::string(), iBlock, iWithPrefix);
}

std::vector<std::string> DBAdBlockNames(const std::string& iJSON) {
  std::vector<std::string> names;
  if (iJSON.empty()) return names;
  try {
    IPersistentArrayPtr blocks;
    if (!JSONToPersistentStorage(iJSON)->AsObject()->FindArray(DBAdBlocksMember, blocks)) return names;
    // A block without a name still adds an empty string, so that position i keeps standing for
    // block i + 1.
    for (int i = 0; i < blocks->GetCount(); ++i)
      names.push_back(blocks->GetItem(i)->AsObject()->FindString(DBAdBlockNameMember, ""));
  } catch (const std::exception&) {
    // An unreadable configuration is the default one: blocks without names.
    names.clear();
  }
  return names;
}

}  // namespace skarvel

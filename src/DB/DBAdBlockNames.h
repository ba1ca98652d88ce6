#pragma once
// How an advertising block is named wherever it is shown: by the name the
// station gave it, else "Block 3"; where blocks are chosen by number the
// number goes in front, "3: Evening break". The advertising module and the
// hour template grid both name blocks this way, from the station's stored
// advertising configuration.
#include <string>
#include <vector>

namespace skarvel {

// The station configuration value that holds the advertising configuration.
inline constexpr const char* DBAdvertisingConfigName = "AdvertisingConfig";
// Its stored form: a JSON object whose array "Blocks" holds one object per
// block, block 1 first, each with the block's "Name".
inline constexpr const char* DBAdBlocksMember = "Blocks";
inline constexpr const char* DBAdBlockNameMember = "Name";

// The name of block iBlock (1-based) given its configured name (empty: none).
std::string DBAdBlockName(const std::string& iName, int iBlock, bool iWithPrefix);
// The name of block iBlock among the configured blocks' names, block 1
// first; a block beyond them has no name of its own.
std::string DBAdBlockName(const std::vector<std::string>& iNames, int iBlock, bool iWithPrefix);
// The configured blocks' names of a stored advertising configuration; none
// for an empty or unreadable one (its blocks are the unnamed defaults).
std::vector<std::string> DBAdBlockNames(const std::string& iJSON);

}  // namespace skarvel

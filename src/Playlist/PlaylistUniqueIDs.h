#pragma once
// The IDs that make each item of a playlist unique within it.
#include <string>

namespace skarvel {

// A new random GUID in its text form ("{" 8-4-4-4-12 upper-case hex digits
// "}", version 4). The IDs need only be unique, not unpredictable: they come
// from a fast generator of each thread, seeded once from the cryptographic
// source, instead of a call to that source for every item of a long list.
std::string NewPlaylistItemUniqueID();

}  // namespace skarvel

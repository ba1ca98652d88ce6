#pragma once
// Per-player settings of console remotes: playlists 0..32 by players 0..8,
// stored under "Player_<playlist>_<player>_" and the setting's key.
#include <array>
#include <string>

namespace skarvel {

template <class T>
using TPlayerConfigArray = std::array<std::array<T, 9>, 33>;

inline std::string PlayerConfigPrefix(int iPlaylist, int iPlayer) {
  return "Player_" + std::to_string(iPlaylist) + "_" + std::to_string(iPlayer) + "_";
}

}  // namespace skarvel

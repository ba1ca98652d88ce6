#pragma once
// Per-player settings of console remotes: playlists 0..32 by players 0..8,
// stored under "Player_<playlist>_<player>_" and the setting's key; and
// per-cart-player settings for cart players 1..1024 (entry 0 is not used).
#include <array>
#include <string>

namespace skarvel {

template <class T>
using TPlayerConfigArray = std::array<std::array<T, 9>, 33>;

constexpr int MAX_CART_PLAYER_CONFIG = 1024;
template <class T>
using TCartPlayerConfigArray = std::array<T, MAX_CART_PLAYER_CONFIG + 1>;

inline std::string PlayerConfigPrefix(int iPlaylist, int iPlayer) {
  return "Player_" + std::to_string(iPlaylist) + "_" + std::to_string(iPlayer) + "_";
}

}  // namespace skarvel

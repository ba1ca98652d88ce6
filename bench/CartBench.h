#pragma once
// The benchmarks' cart: a file on the first cell of the cartwall's active
// page, waited for until its player has loaded it.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/objects/InstanceObject.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel::bench {

// The cart's player, or nullptr (the reason on stderr) when it has not loaded within 5 s.
inline ICartPlayerControlPtr LoadFirstCart(IInstanceData& iInstance, ICartwallControl& iCartwall,
                                           const std::string& iFile) {
  auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
  item->SetFilename(iFile);
  IPlaylistPtr items = iInstance.GetFactory().CreatePlaylist();
  items->Add(item);
  iCartwall.AddPlaylistItems(items);
  ICartPlayerControlPtr player = iCartwall.GetActivePage()->GetPlayerControl(0);
  for (int wait = 0; wait < 500 && player->GetState() != psStopped; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (player->GetState() == psStopped) return player;
  std::fprintf(stderr, "the cart did not load: %s\n", player->GetErrorMessage().c_str());
  return nullptr;
}

}  // namespace skarvel::bench

#pragma once
// How many playlists, players and cart players the station's playout has,
// read once from the settings when the instance starts; what command lists,
// remotes and their dialogs are built for.
#include <array>
#include <memory>

#include "Classes/core/Interface.h"

namespace skarvel {

struct TPlayoutConfig {
  int PlaybackControlCount = 1;
  std::array<int, 32> PlayerCount{};
  int CartPlayerCount = 3;
};

class IPlayoutLayout : public virtual IInterface {
public:
  static constexpr TGUID IID = "{6D0C3E52-9A41-4B87-8E5D-2F7B1C94A3E6}"_guid;
  virtual TPlayoutConfig GetPlayoutConfig() const = 0;
};
using IPlayoutLayoutPtr = std::shared_ptr<IPlayoutLayout>;

class TPlayoutLayout final : public IPlayoutLayout {
public:
  explicit TPlayoutLayout(const TPlayoutConfig& iConfig) : fConfig(iConfig) {}
  TPlayoutConfig GetPlayoutConfig() const override { return fConfig; }

private:
  const TPlayoutConfig fConfig;
};

}  // namespace skarvel

#pragma once
// The instance's recycle bin: an ordinary playlist that keeps at most
// "RecycleBinSize" items, dropping from its end.
#include "Playlist/Playlist.h"

namespace skarvel {

class IRecycleBinPlaylist : public virtual IPlaylist {
public:
  static constexpr TGUID IID = "{C2E71A94-3F05-4B6D-9D28-E5A4170B63F1}"_guid;
  // 0 or less: no limit.
  virtual int GetMaxSize() = 0;
  virtual void SetMaxSize(int iValue) = 0;
};
using IRecycleBinPlaylistPtr = std::shared_ptr<IRecycleBinPlaylist>;

class TRecycleBinPlaylist : public TPlaylist, public virtual IRecycleBinPlaylist {
  SKARVEL_CLASS(TRecycleBinPlaylist, TPlaylist)

public:
  explicit TRecycleBinPlaylist(IInstanceData& iInstance, bool iOwnsObjects = true);

  int GetMaxSize() override { return ReadField(fMaxSize); }
  void SetMaxSize(int iValue) override { WriteField(fMaxSize, iValue); }

protected:
  void DoUpdate() override;

private:
  int32_t fMaxSize = 100;
};

}  // namespace skarvel

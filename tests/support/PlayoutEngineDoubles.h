#pragma once
// The playout engine as the tests stand it in: it hands out the playback
// controls and active players the test gives it and writes down which
// playlist numbers were asked for.
#include <mutex>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel::test {

// Controls and Active are set before the code under test runs; a null
// control stands for a playlist the test does not look into.
class TFakePlayoutEngine : public TUpdateObject, public virtual IPlayoutEngine {
  SKARVEL_CLASS(TFakePlayoutEngine, TUpdateObject)

public:
  using TUpdateObject::TUpdateObject;
  std::vector<IPlaybackControlPtr> Controls;
  std::vector<std::shared_ptr<IPlaylistPlayerControl>> Active;

  int GetPlaybackControlCount() override { return static_cast<int>(Controls.size()); }
  IPlaybackControlPtr GetPlaybackControl(int iIndex) override {
    {
      std::lock_guard<std::mutex> guard(fAskedMutex);
      fAsked.push_back(iIndex);
    }
    if (iIndex < 0 || iIndex >= GetPlaybackControlCount()) throw ERangeError("Range check error");
    return Controls[static_cast<size_t>(iIndex)];
  }
  std::vector<std::shared_ptr<IPlaylistPlayerControl>> GetActivePlayers() override { return Active; }

  // The playlist numbers asked for, in order.
  std::vector<int> Asked() {
    std::lock_guard<std::mutex> guard(fAskedMutex);
    return fAsked;
  }
  void ClearAsked() {
    std::lock_guard<std::mutex> guard(fAskedMutex);
    fAsked.clear();
  }

private:
  std::mutex fAskedMutex;
  std::vector<int> fAsked;
};

}  // namespace skarvel::test

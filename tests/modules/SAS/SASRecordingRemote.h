#pragma once
// A SAS remote whose line is replaced by a recorder: what it writes is kept,
// what the test feeds is handled as received bytes; the playout it serves is
// set by the test.
#include <mutex>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "SASConsoleSimulator.h"
#include "modules/SAS/SASRemote.h"

namespace skarvel {

// The remote with the line replaced: what it writes is kept, what the test
// feeds is handled as received bytes.
class TRecordingSASRemote : public TBaseSASRemote {
  SKARVEL_CLASS(TRecordingSASRemote, TBaseSASRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("RecordingSAS").Description("SAS test remote"); }
  using TBaseSASRemote::TBaseSASRemote;

  void Feed(const std::string& iBytes) {
    TUpdateScope update(*this);
    DataReceived(iBytes);
    update.End();
  }
  void Initialize() { InitializeConsole(); }
  // The playout the instance would give: playlists and their players.
  void SetPlayout(int iPlaylists, std::vector<int> iPlayers) {
    fPlaybackControlCount = iPlaylists;
    for (size_t i = 0; i < iPlayers.size(); ++i) fPlayerCount.at(i) = iPlayers[i];
  }
  // The frames written since the last call, decoded by the console model.
  std::vector<test::TSASConsoleModel::TFrame> TakeFrames() {
    test::TSASConsoleModel model;
    std::string bytes;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      bytes.swap(fWritten);
    }
    model.Feed(bytes);
    return model.Received();
  }
  std::string TakeBytes() {
    std::lock_guard<std::mutex> guard(fMutex);
    std::string bytes;
    bytes.swap(fWritten);
    return bytes;
  }
  bool fFailSends = false;

protected:
  void SendRawData(const std::string& iBytes) override {
    if (fFailSends) throw EMessage("SAS: Not connected");
    std::lock_guard<std::mutex> guard(fMutex);
    fWritten += iBytes;
  }

private:
  std::mutex fMutex;
  std::string fWritten;
};

}  // namespace skarvel

#pragma once
// A playout for the load tests: a playlist of one-second items that the
// program starts at start-up, and how far the item starts it logs strayed
// from one second apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Instance/InstanceFixture.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"

namespace skarvel::test {

// A test that starts the program as a playout on its root folder.
class HeadlessPlayoutFixture : public InstanceFixture {
protected:
  TModuleClassListScope fModuleClasses{{MakeModuleClass<TCoreModule>()}};

  // Written by an instance of our own into the root's config: "default0.skp"
  // with iItems one-second tone items "t0", "t1", ... and the start-up
  // actions that switch automation on and play.
  void WritePlayout(int iItems) {
    auto instance = NewInstance();
    instance->Initialize();
    const std::filesystem::path tone = fRoot / "tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 " + tone.string() + " synth 1 sine 440 2>/dev/null").c_str()), 0);
    IPlaylistPtr list = instance->GetFactory().CreatePlaylist();
    for (int i = 0; i < iItems; ++i) {
      IPlaylistItemPtr item = CreateImportedFileItem(*instance, tone.string(), {});
      item->SetTitle("t" + std::to_string(i));
      item->SetDuration(1.0);
      list->Add(item);
    }
    list->SaveToFile((fRoot / "config" / "default0.skp").string());
    IActionListPtr actions = instance->GetFactory().CreateActionList();
    for (const char* command : {"AUTOMATION 1 ON", "AUTOMATION 1 PLAY"}) {
      auto action = std::dynamic_pointer_cast<TExecuteCommandAction>(
          instance->GetFactory().CreateObjectByClassID(IAction::IID, "ExecuteCommand"));
      ASSERT_TRUE(action);
      action->SetCommand(command);
      actions->Add(action);
    }
    SaveStandardActionList(*instance, salStartup, actions);
    fClock->RunUntilIdle();
    instance->Finalize();
  }
};

// Start times of the items (ms of the day), in the order the program's log names them.
inline std::vector<int64_t> OneSecondPlayoutStarts(const std::string& iLog) {
  static const std::regex line("\"Timestamp\":\"([^\"]+)\"[^\\n]*Playlist 1: playing \\\\\"t[0-9]+\\\\\"");
  std::vector<int64_t> starts;
  for (std::sregex_iterator it(iLog.begin(), iLog.end(), line), end; it != end; ++it) {
    const std::string stamp = (*it)[1];
    const int h = std::stoi(stamp.substr(11, 2)), m = std::stoi(stamp.substr(14, 2));
    const int s = std::stoi(stamp.substr(17, 2)), ms = std::stoi(stamp.substr(20, 3));
    starts.push_back(((h * 60 + m) * 60 + s) * 1000LL + ms);
  }
  return starts;
}

// How far in ms each start came from one second after the one before it.
inline std::vector<int64_t> OneSecondPlayoutLateness(const std::vector<int64_t>& iStarts) {
  std::vector<int64_t> lateness;
  for (size_t i = 1; i < iStarts.size(); ++i) lateness.push_back(std::llabs(iStarts[i] - iStarts[i - 1] - 1000));
  return lateness;
}

// The worst of them; 0 for fewer than two starts.
inline int64_t OneSecondPlayoutWorstLateness(const std::vector<int64_t>& iStarts) {
  const std::vector<int64_t> lateness = OneSecondPlayoutLateness(iStarts);
  return lateness.empty() ? 0 : *std::max_element(lateness.begin(), lateness.end());
}

}  // namespace skarvel::test

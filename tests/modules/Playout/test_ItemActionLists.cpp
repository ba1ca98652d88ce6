// Every item of the program carries its lists of actions on start and on
// stop, and an item's stored actions come back when it is loaded.
#include <gtest/gtest.h>

#include "Instance/actions/StandardActions.h"
#include "PlaybackTestSupport.h"
#include "Playlist/Actions.h"

namespace skarvel::test {
namespace {

using ItemActionLists = PlaybackLogicTest;

TEST_F(ItemActionLists, ItemsCarryTheirActionsThroughSavingAndLoading) {
  auto song = Song("A");
  ASSERT_TRUE(song->GetStartActions());
  ASSERT_TRUE(song->GetStopActions());
  for (const auto& [list, command] : {std::pair{song->GetStartActions(), "AUTOMATION 1 PLAY"},
                                      std::pair{song->GetStopActions(), "AUTOMATION 1 STOP"}}) {
    auto action = CreateInstanceObject<TExecuteCommandAction>(Instance());
    action->SetCommand(command);
    list->Add(action);
  }

  auto copy = Song("B");
  copy->Load(song->Save());
  struct TCase {
    IActionListPtr List;
    const char* Command;
  };
  for (const TCase& c : {TCase{copy->GetStartActions(), "AUTOMATION 1 PLAY"},
                         TCase{copy->GetStopActions(), "AUTOMATION 1 STOP"}}) {
    SCOPED_TRACE(c.Command);
    ASSERT_TRUE(c.List);
    ASSERT_EQ(c.List->GetCount(), 1);
    auto action = std::dynamic_pointer_cast<TExecuteCommandAction>(c.List->GetItem(0));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->GetCommand(), c.Command);
  }
}

}  // namespace
}  // namespace skarvel::test

#pragma once
// The item dialog's tests over a real playlist on the no-sound output: its
// pages registered as the GUI's core module registers them, the preview's
// external PFL control on the cue editor's output (recorded as PFL), and a
// playlist whose first tone plays on air in automation.
#include "GUI/Item/CueEditor.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/ItemPages.h"
#include "GUIFixtures.h"
#include "PlayoutTestSupport.h"
#include "Playlist/Actions.h"
#include "modules/Playout/PlaybackControl.h"
#include "modules/Playout/SourceControlClasses.h"

namespace skarvel::test {

class ItemDialogFixture : public PlayoutFixture {
protected:
  std::shared_ptr<TPlaybackControl> fControl;

  // The cue editor's page joins the dialog's pages.
  virtual bool WithCueEditorPage() const { return false; }

  void SetUp() override {
    PlayoutFixture::SetUp();
    AddPlayerNodes(0, 2);
    TModuleDescription classes;
    DescribeItemPages(classes);
    if (WithCueEditorPage()) DescribeCueEditorPage(classes);
    classes.ProvidesClass<TPlayoutSourceControlClasses>(ISourceControlClasses::IID);
    for (const auto& c : classes.Classes) Instance().GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    // Items have start and stop action lists once a list class is registered, as in the program.
    TFactoryRegistry actionClasses;
    RegisterActionClasses(actionClasses);
    for (const auto& actionClass : actionClasses.GetClasses(IActionList::IID))
      Instance().GetFactory().RegisterClass(IActionList::IID, actionClass, 0);
    auto routing = Instance().GetPlaybackRouting();
    DeclarePFLRoutingNodes(*routing);
    routing->SetSingleAssignment(CUEEDITOR_ROUTING_NODE, "TEST:PFL");
    Settle();
  }
  void TearDown() override {
    DrainEvents();
    if (fControl) {
      fControl->AutomationStop();
      Settle();
    }
    fControl.reset();
    PlayoutFixture::TearDown();
  }
  // A playlist of a 4 s and a 3 s tone whose first one plays in automation.
  std::shared_ptr<TFilePlaylistItem> PlayingItem() {
    fControl = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
    auto first = SineItem(400, 4.0);
    first->SetArtist("Test Tones");
    fControl->Add(first);
    fControl->Add(SineItem(600, 3.0));
    Settle();
    fControl->SetAutomation(true);
    fControl->AutomationPlay();
    Play(500);
    EXPECT_EQ(fControl->GetPlayer(0)->GetState(), psPlaying);
    return first;
  }
  // A text command through the router, handled before it returns.
  void Command(const std::string& iText) {
    const TCommandResult result = Instance().RequireService<ICommandRouter>()->ExecuteCommand(iText);
    EXPECT_TRUE(result.Succeeded()) << iText << ": " << result.Message();
    Settle();
    DrainEvents();
  }
};

}  // namespace skarvel::test

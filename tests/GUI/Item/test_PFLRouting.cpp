// The preview outputs of the windows, as the GUI's core module declares them
// at start: listed under "PFL" in the routing page, following "DefaultPFL"
// until routed, and heard where they are routed. The instance runs the audio
// engine on its no-sound output with two recorded outputs, "TEST:AIR" and
// "TEST:PFL"; the clock is driven by hand.
#include <QtTest/QTest>

#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Player/PFLRouting.h"
#include "ItemDialogTestSupport.h"
#include "modules/BassAudio/GUI/RoutingPageSupport.h"

namespace skarvel::test {
namespace {

class PFLRoutingTest : public PlayoutFixture {
protected:
  // The module is made and initialised by the instance, as in the program.
  TModuleClassListScope fGUIModules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TCoreGUIModule>()}};

  void SetUp() override {
    PlayoutFixture::SetUp();
    TModuleDescription classes;
    classes.ProvidesClass<TPlayoutSourceControlClasses>(ISourceControlClasses::IID);
    for (const auto& c : classes.Classes) Instance().GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    TBaseSelectAudioDeviceForm::SetTestEnabled(false);
    // Everything on headphones goes to the PFL output unless a node is routed elsewhere.
    Instance().GetPlaybackRouting()->SetSingleAssignment("DefaultPFL", "TEST:PFL");
    Settle();
  }
  void TearDown() override {
    DrainEvents();
    PlayoutFixture::TearDown();
  }
  // Plays a second of the tone on a preview made for the node, the way the
  // windows make theirs, and returns what each output heard of it.
  std::pair<std::vector<TToneSegment>, std::vector<TToneSegment>> PlayOnNode(const std::string& iNode, int iFrequency) {
    auto creators = Instance().GetService<IAudioCreators>();
    EXPECT_TRUE(creators);
    if (!creators) return {};
    ISourceControlPtr preview = CreateSourceControl(Instance(), sckExtPFL, SineItem(iFrequency, 3.0)->BuildSource(apPFL),
                                                    creators->CreatePlaybackSink(iNode));
    fAir->Take();
    fPFL->Take();
    preview->Play();
    Play(1000);
    preview->Stop();
    Settle();
    return {Timeline(fAir->Take(), {iFrequency}), Timeline(fPFL->Take(), {iFrequency})};
  }
  // Routes the node to the device through the routing page's "Select..." and Apply.
  void RouteThroughPage(const std::string& iNode, const std::string& iDevice) {
    EXPECT_TRUE(RouteThroughRoutingPage(Instance(), iNode, iDevice, false)) << iDevice << " is not offered for " << iNode;
    Settle();
  }
};

TEST_F(PFLRoutingTest, TheModuleDeclaresThreePreviewNodesThatTheRoutingPageListsUnderPFL) {
  const struct {
    const char* ID;
    const char* Path;
  } expected[] = {{"CueEditor", "PFL\\Cue Editor"},
                  {"PFLScreenObject", "PFL\\PFL Player Screen Object"},
                  {"MixEditor", "PFL\\Mix Editor"}};
  auto routing = Instance().GetPlaybackRouting();
  for (const auto& e : expected) {
    SCOPED_TRACE(e.ID);
    TAudioRoutingNode node;
    ASSERT_TRUE(routing->TryGetNode(e.ID, node));
    EXPECT_EQ(node.ReadablePath, e.Path);
    EXPECT_EQ(node.DefaultNodeID, "DefaultPFL");
    EXPECT_EQ(node.DefaultDeviceID, "");
    EXPECT_EQ(node.Priority, 4);
    EXPECT_TRUE(node.HasRegions) << "a PFL node gets a node per region";
    EXPECT_TRUE(node.BlockClasses.empty());
  }

  TAudioRoutingConfigPageForm page(nullptr, Instance(), false);
  TAudioRoutingTreeView* tree = page.PlaybackTree();
  QTreeWidgetItem* group = nullptr;
  for (int i = 0; i < tree->topLevelItemCount(); ++i)
    if (tree->topLevelItem(i)->text(0) == "PFL") group = tree->topLevelItem(i);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->childCount(), 3);
  for (int i = 0; i < 3; ++i) {
    const TAudioRoutingTreeNode* row = tree->NodeOf(group->child(i));
    ASSERT_TRUE(row && row->IsRoutingNode);
    EXPECT_EQ(row->Node.NodeID, expected[i].ID);
    EXPECT_EQ(group->child(i)->text(0).toStdString(), std::string(expected[i].Path).substr(4));
    // unrouted, each shows the default PFL device it inherits
    EXPECT_TRUE(row->ResolveResult.IsInherited);
    EXPECT_EQ(row->ResolveResult.DeviceLookupResult.Device, "TEST:PFL");
  }
}

TEST_F(PFLRoutingTest, EachPreviewNodeIsHeardOnTheDefaultPFLUntilRoutedAndThenOnItsOwnDevice) {
  const struct {
    const char* Node;
    int Frequency;
  } cases[] = {{CUEEDITOR_ROUTING_NODE, 400}, {PFLSCREENOBJECT_ROUTING_NODE, 600}, {MIXEDITOR_ROUTING_NODE, 800}};
  auto routing = Instance().GetPlaybackRouting();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Node);
    auto [air, pfl] = PlayOnNode(c.Node, c.Frequency);
    EXPECT_TRUE(air.empty());
    ASSERT_EQ(pfl.size(), 1u);
    EXPECT_NEAR(pfl[0].To - pfl[0].From, PlayoutFrames(1.0), 2 * kToneBlock);

    routing->SetSingleAssignment(c.Node, "TEST:AIR");
    Settle();
    std::tie(air, pfl) = PlayOnNode(c.Node, c.Frequency);
    EXPECT_TRUE(pfl.empty()) << "a routed node leaves the default PFL device";
    ASSERT_EQ(air.size(), 1u);
    EXPECT_NEAR(air[0].To - air[0].From, PlayoutFrames(1.0), 2 * kToneBlock);
    routing->SetSingleAssignment(c.Node, "");
    Settle();
  }
  // routing one node moves that node alone
  routing->SetSingleAssignment(MIXEDITOR_ROUTING_NODE, "TEST:AIR");
  Settle();
  EXPECT_TRUE(PlayOnNode(CUEEDITOR_ROUTING_NODE, 400).first.empty());
  EXPECT_EQ(PlayOnNode(PFLSCREENOBJECT_ROUTING_NODE, 600).second.size(), 1u);
}

TEST_F(PFLRoutingTest, TheItemDialogsPreviewFollowsTheCueEditorNodeRoutedOnThePage) {
  auto hear = [&] {
    auto dialog = std::make_unique<TEditPlaylistItemForm>(nullptr, Instance(), SineItem(400, 6.0), omPlayback, false,
                                                          false, false);
    dialog->show();
    DrainEvents();
    EXPECT_NE(dialog->PreviewPlayer(), nullptr) << "a preview dialog starts playing at once";
    fAir->Take();
    fPFL->Take();
    Play(1000);
    auto heard = std::make_pair(Timeline(fAir->Take(), {400}), Timeline(fPFL->Take(), {400}));
    dialog.reset();
    DrainEvents();
    Settle();
    return heard;
  };
  auto [air, pfl] = hear();
  EXPECT_TRUE(air.empty());
  EXPECT_EQ(pfl.size(), 1u) << "unrouted, the preview is on the default PFL device";

  RouteThroughPage(CUEEDITOR_ROUTING_NODE, "TEST:AIR");
  EXPECT_EQ(Instance().GetPlaybackRouting()->GetAssignment()->GetValue(CUEEDITOR_ROUTING_NODE), "TEST:AIR");
  std::tie(air, pfl) = hear();
  EXPECT_TRUE(pfl.empty());
  ASSERT_EQ(air.size(), 1u);
  EXPECT_NEAR(air[0].To - air[0].From, PlayoutFrames(1.0), 2 * kToneBlock);
}

}  // namespace
}  // namespace skarvel::test

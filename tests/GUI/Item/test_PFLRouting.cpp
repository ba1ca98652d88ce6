// The preview outputs of the windows, as the GUI's core module declares them
// at start: listed under "PFL" in the routing page, following "DefaultPFL"
// until routed, and heard where they are routed. The instance runs the audio
// engine on its no-sound output with two recorded outputs, "TEST:AIR" and
// "TEST:PFL"; the clock is driven by hand.
#include <QtTest/QTest>

#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Item/CueEditor.h"
#include "GUI/Player/PFLRouting.h"
#include "GUI/Player/PreListenOnAirMark.h"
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

TEST_F(PFLRoutingTest, APreviewFallingBackOntoTheAirIsHeardThereAndTheEditorAndTheRoutingPageSaySo) {
  // Only the playback device chosen, as the configuration program offers it:
  // the default PFL falls back to it, and music plays there.
  auto routing = Instance().GetPlaybackRouting();
  routing->AddNode("Player0_0", "Default", "", "Playlist 1\\Player 1\\Playback", 0, ncPlayback, {});
  routing->SetSingleAssignment("Default", "TEST:AIR");
  routing->SetSingleAssignment("DefaultPFL", "");
  Settle();
  auto creators = Instance().GetService<IAudioCreators>();
  ASSERT_TRUE(creators);
  ISourceControlPtr music = CreateSourceControl(Instance(), sckExtPFL, SineItem(400, 30.0)->BuildSource(apOnAir),
                                                creators->CreatePlaybackSink("Player0_0"));
  music->Play();
  // An editor left open while the routing changes under it.
  TGraphicalCueEditorForm editor(nullptr, Instance());
  editor.show();
  const struct {
    const char* Name;
    std::function<void()> Route;
    bool OnAir;
  } steps[] = {
      {"falling back to the playback device", [] {}, true},
      {"a PFL device of its own, chosen on the page", [&] { RouteThroughPage("DefaultPFL", "TEST:PFL"); }, false},
      {"the PFL device taken away again", [&] { routing->SetSingleAssignment("DefaultPFL", ""); }, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Route();
    Settle();
    DrainEvents();
    EXPECT_EQ(editor.PreListenOnAirMark()->GoesOnAir(), step.OnAir);
    EXPECT_EQ(editor.PreListenOnAirMark()->isVisibleTo(&editor), step.OnAir);
    // The hint names the device the listeners hear it on.
    const std::string device = routing->Resolve("Default").DeviceLookupResult.DeviceCaption;
    EXPECT_EQ(editor.PreListenOnAirMark()->toolTip().contains(QString::fromStdString("\"" + device + "\"")), step.OnAir)
        << editor.PreListenOnAirMark()->toolTip().toStdString();

    // The item dialog's preview plays on the cue editor's node; its editor says the same.
    auto dialog = std::make_unique<TEditPlaylistItemForm>(nullptr, Instance(), SineItem(600, 6.0), omPlayback, false,
                                                          false, false);
    dialog->show();
    DrainEvents();
    auto* page = dynamic_cast<TCueEditorEditPlaylistItemPageForm*>(dialog->FindPage("CueEditor"));
    ASSERT_TRUE(page && page->Editor());
    EXPECT_EQ(page->Editor()->PreListenOnAirMark()->GoesOnAir(), step.OnAir);
    fAir->Take();
    fPFL->Take();
    Play(1000);
    const auto air = Timeline(fAir->Take(), {400, 600});
    const auto pfl = Timeline(fPFL->Take(), {600});
    dialog.reset();
    DrainEvents();
    Settle();
    const bool musicOnAir = std::any_of(air.begin(), air.end(), [](const TToneSegment& t) { return t.Frequency == 400; });
    const bool previewOnAir = std::any_of(air.begin(), air.end(), [](const TToneSegment& t) { return t.Frequency == 600; });
    EXPECT_TRUE(musicOnAir);
    EXPECT_EQ(previewOnAir, step.OnAir) << "the recording of the on-air output";
    EXPECT_EQ(pfl.empty(), step.OnAir) << "the recording of the PFL output";

    TAudioRoutingConfigPageForm routingPage(nullptr, Instance(), false);
    for (const char* node : {"DefaultPFL", CUEEDITOR_ROUTING_NODE}) {
      QTreeWidgetItem* row = routingPage.PlaybackTree()->FindRoutingNode(node);
      ASSERT_NE(row, nullptr) << node;
      EXPECT_EQ(routingPage.PlaybackTree()->NodeOf(row)->GoesOnAir, step.OnAir) << node;
      EXPECT_EQ(row->text(1).contains("pre-listen goes on air"), step.OnAir) << node;
    }
    EXPECT_EQ(routingPage.PlaybackTree()->HasPreListenOnAir(), step.OnAir);
  }
  music->Stop();
  Settle();
}

}  // namespace
}  // namespace skarvel::test

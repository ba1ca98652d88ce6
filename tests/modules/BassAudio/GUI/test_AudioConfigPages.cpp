// The audio configuration pages offscreen on a running engine: the routing
// page's tree, marks, device dialogs (test tone recorded from the no-sound
// output), repair and assignment files; every page's round trip through the
// store to the objects that read it; the channel-pair dialog; the plug-in
// hosts' dialogs acting on a running effect; the ALSA page's channel groups
// on a PCM of the test's own; and routing through the page to a JACK server
// and a PulseAudio null sink of the test's own, heard there.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "AlsaTestSupport.h"
#include "DSPTestSupport.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/ConfigMainForm.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "RoutingPageSupport.h"
#include "Instance/services/AudioDevices.h"
#include "Playlist/ItemTools.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "modules/BassAudio/AutoCue.h"
#include "modules/BassAudio/GUI/AudioDeviceConfigPages.h"
#include "modules/BassAudio/GUI/AudioProcessingConfigPages.h"
#include "modules/BassAudio/GUI/AudioRoutingConfigPage.h"
#include "modules/BassAudio/GUI/BassAudioGUIModule.h"
#include "modules/BassAudio/GUI/PluginHostConfigForms.h"
#include "Classes/objects/ConfigValues.h"
#include "modules/BassAudio/Jack/JackBackend.h"
#include "modules/BassAudio/NativeAudio/AlsaBackend.h"
#include "modules/BassAudio/NoAudio.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "modules/BassAudio/Pulse/PulseBackend.h"
#include "modules/BassAudio/RecordDevice.h"
#include "platform/audio/JackTestSupport.h"
#include "platform/audio/PulseTestSupport.h"
#include "platform/audio/ToneAnalysis.h"
#include "support/RecordInputDoubles.h"

namespace skarvel::test {
namespace {

using audio::test::WaitRealFor;

// Registers the engine's pages and dialogs as the program with windows does.
void RegisterAudioGUI(IInstanceData& iInstance) {
  // The classes go into the factory of one instance, so the test that restarts and still needs
  // them calls this again on the new instance. Pages built directly with their constructor don't
  // go through the factory; the configuration form and the plug-in hosts' dialogs are found by way
  // of it.
  TModuleDescription d;
  TBassAudioGUIModule::DescribeModule(d);
  for (const auto& c : d.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
}

// Answers the program's file dialogs with one file, or cancels.
class TFileDialogScope {
public:
  // An empty file name stands for a cancelled dialog: Accepted stays false and Files stays empty.
  // With a name, a dialog opened while the scope lives is answered with that same file, whatever
  // it asked for.
  explicit TFileDialogScope(std::string iFile) {
    // The runner keeps a pointer to this object for Requests and its own copy of the file name, so
    // it must not outlive the scope; the destructor takes it out again.
    SetFileDialogRunner([this, iFile](const TFileDialogRequest& iRequest) {
      Requests.push_back(iRequest);
      TFileDialogAnswer answer;
      answer.Accepted = !iFile.empty();
      if (answer.Accepted) answer.Files = {iFile};
      return answer;
    });
  }
  // This clears the runner instead of bringing back an earlier one, so scopes have to follow one
  // another and not nest. The tests give each scope a block of its own for that reason.
  ~TFileDialogScope() { SetFileDialogRunner(nullptr); }
  // Filled before the answer is made, so a cancelled dialog is recorded too. Tests read from it
  // the title, the filter and whether the dialog was for saving.
  std::vector<TFileDialogRequest> Requests;
};

// Base of the page tests. Derived fixtures put their sound server or PCM up before calling this
// SetUp, because the engine started there reads the configuration that names it, and take it down
// after this TearDown.
class AudioConfigPagesTest : public DSPStreamFixture {
protected:
  void SetUp() override {
    DSPStreamFixture::SetUp();
    // An ASSERT or skip in the base SetUp returns from that function alone, so it must be looked
    // at here before the instance is used.
    if (HasFatalFailure() || IsSkipped()) return;
    RegisterAudioGUI(Instance());
    // The state of the test box is static and shared by the playback and record dialogs. Without
    // this reset a test that left it on would let the next test's dialog open its device at once.
    TBaseSelectAudioDeviceForm::SetTestEnabled(false);
  }
  // The no-sound output played by the library's device, so that a capture hears it.
  void Configure() override { WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n"); }
  // Asked of the instance at each call and not kept, because Restart gives the test another
  // instance.
  IConfigurationPtr Config() { return Instance().GetConfig(); }
  // The default tells a key that is absent from one stored empty: after the hook page is saved,
  // HookCloser reads "" while the removed Stale reads "<missing>".
  std::string Read(const std::string& iCategory, const std::string& iSection, const std::string& iKey) {
    return Config()->ReadString(iCategory, iSection, iKey, "<missing>");
  }
  // A few playback nodes under paths, as the playout adds its players'.
  void AddPlayerNodes() {
    // The backslash in a path makes a group: "Playlist 1\Player A" lands under a "Playlist 1"
    // item, while "Jingles" stands at the top by itself. Nodes belong to the running instance, so
    // tests add them again after a restart.
    auto playback = Instance().GetPlaybackRouting();
    playback->AddNode("Player1_1", "Default", "", "Playlist 1\\Player A", 10, ncOther, {});
    playback->AddNode("Player1_2", "Default", "", "Playlist 1\\Player B", 10, ncOther, {"NOAUDIO"});
    playback->AddNode("Jingles", "Default", "", "Jingles", 20, ncOther, {});
  }
  std::string NoAudio() { return NOAUDIO_DEVICE_ID; }
  // Sends a playback node to a device through the page's "Select..." and
  // applies it; saves too when asked. False when the dialog did not offer it.
  bool RouteThroughPage(const std::string& iNode, const std::string& iDevice, bool iSave) {
    return RouteThroughRoutingPage(Instance(), iNode, iDevice, iSave);
  }
};

// ---------------------------------------------------------------- routing page

TEST_F(AudioConfigPagesTest, TheRoutingTreeGroupsByPathAndMarksInvalidAndFuzzyNodes) {
  AddPlayerNodes();
  // "OLD:1" was last saved under the no-sound output's name: found by name, fuzzy.
  Config()->WriteString("devicehistory", "Playback", "OLD:1", "No audio output");
  // The history entry is written before the restart, so the new instance finds it in the store.
  // The pages and the player nodes belonged to the old instance and have to be added again.
  Restart();
  RegisterAudioGUI(Instance());
  AddPlayerNodes();
  auto playback = Instance().GetPlaybackRouting();
  // Neither ID is in the device list. GONE:1 has no saved name and stays unresolved, which makes
  // the node invalid; OLD:1 has one that matches a present device, which makes it fuzzy.
  playback->SetSingleAssignment("Player1_1", "GONE:1");
  playback->SetSingleAssignment("Player1_2", "OLD:1");

  // The page edits a working copy of the routing, so the assignments have to be in the live
  // routing before it is built.
  TAudioRoutingConfigPageForm page(nullptr, Instance(), false);
  TAudioRoutingTreeView* tree = page.PlaybackTree();
  // Default nodes first (priority), then the playlist's group with both players, then the top-level node.
  QTreeWidgetItem* group = nullptr;
  QTreeWidgetItem* jingles = nullptr;
  // The items are looked up by their text, because the engine's own nodes stand at the top level
  // too and their number is not part of this test.
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    if (tree->topLevelItem(i)->text(0) == "Playlist 1") group = tree->topLevelItem(i);
    if (tree->topLevelItem(i)->text(0) == "Jingles") jingles = tree->topLevelItem(i);
  }
  ASSERT_TRUE(group && jingles);
  ASSERT_EQ(group->childCount(), 2);
  EXPECT_EQ(group->child(0)->text(0), "Player A");
  EXPECT_EQ(group->child(1)->text(0), "Player B");
  // The group exists because two paths share their first part; no node was added under that name,
  // so it has no device of its own. "Jingles" is a real node though it sits at the same level.
  EXPECT_FALSE(tree->NodeOf(group)->IsRoutingNode);
  EXPECT_TRUE(tree->NodeOf(jingles)->IsRoutingNode);

  const TAudioRoutingTreeNode* invalid = tree->NodeOf(group->child(0));
  const TAudioRoutingTreeNode* fuzzy = tree->NodeOf(group->child(1));
  EXPECT_TRUE(invalid->HasInvalid);
  EXPECT_TRUE(fuzzy->HasFuzzy);
  // The row shows the name of the device found, not the stored ID OLD:1.
  EXPECT_EQ(group->child(1)->text(1).toStdString(), "No audio output");
  // A group gathers the marks of its children, here one of each kind, so that a closed group still
  // tells of trouble below it.
  EXPECT_TRUE(tree->NodeOf(group)->HasInvalid && tree->NodeOf(group)->HasFuzzy);
  EXPECT_TRUE(tree->HasInvalidNodes());
  EXPECT_TRUE(tree->HasFuzzyNodes());
  // An inherited device: grey italics, no mark.
  EXPECT_TRUE(tree->NodeOf(jingles)->ResolveResult.IsInherited);
  EXPECT_TRUE(jingles->font(1).italic());
  EXPECT_FALSE(tree->NodeOf(jingles)->HasFuzzy || tree->NodeOf(jingles)->HasInvalid);
  // A group's mark shows only while it is closed.
  group->setExpanded(true);
  EXPECT_TRUE(group->icon(1).isNull());
  group->setExpanded(false);
  EXPECT_FALSE(group->icon(1).isNull());

  // "Repair" sets the device that the name found, after a question; "Select..." needs a routing node.
  tree->setCurrentItem(group);
  // The actions depend on the current item, so they are worked out again after it changes. On a
  // group, repair is possible as long as a fuzzy node lies below it.
  page.UpdateActions();
  EXPECT_FALSE(page.SelectAction()->isEnabled());
  EXPECT_TRUE(page.RepairAction()->isEnabled());
  TDialogServiceScope dialogs;
  // The answer is queued before Repair asks, as the question is put from inside that call.
  dialogs->MessageBoxAnswers = {mrYes};
  page.Repair();
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  // The question lists the node by its full path along with the device that would be set, so the
  // user sees what the repair is going to change.
  EXPECT_NE(dialogs->MessageBoxes[0].Text.find("Playlist 1\\Player B: No audio output"), std::string::npos);
  EXPECT_EQ(page.WorkingRouting(0)->GetAssignment()->GetValue("Player1_2"), NoAudio());
  EXPECT_FALSE(tree->NodeOf(group->child(1))->HasFuzzy);
  // Player A still points to GONE:1, but no saved name leads from there to a device, so nothing is
  // left below the group for a repair to set.
  EXPECT_FALSE(page.RepairAction()->isEnabled());
  // The live routing is the page's only at Apply.
  EXPECT_EQ(playback->GetAssignment()->GetValue("Player1_2"), "OLD:1");
}

TEST_F(AudioConfigPagesTest, SelectApplySaveAndReloadCarryTheAssignmentCancelLeavesEverything) {
  AddPlayerNodes();
  // The stored value is taken first and compared later, so the test holds whether or not the
  // engine has written an entry for the node by itself.
  const std::string storedBefore = Config()->ReadString("devices", "Playback", "Jingles", "<none>");
  {
    // Closed without Apply or Save: nothing changes.
    TAudioRoutingConfigPageForm page(nullptr, Instance(), false);
    page.PlaybackTree()->FocusRoutingNode("Jingles");
    // The runner stands in for showing the dialog: it works on the finished dialog, and its return
    // value is OK (true) or Cancel (false). Row 0 is "Not set", so the devices begin at row 1.
    page.SetDeviceDialogRunner([](TBaseSelectAudioDeviceForm& iDialog) {
      iDialog.DeviceList()->setCurrentRow(1);
      return true;
    });
    page.SelectDevice();
    EXPECT_EQ(page.WorkingRouting(0)->GetAssignment()->GetValue("Jingles"), NoAudio());
  }
  // The index is checked and not the value, because a node without an entry and one with an empty
  // device would both read as empty text.
  EXPECT_EQ(Instance().GetPlaybackRouting()->GetAssignment()->IndexOfName("Jingles"), -1);
  EXPECT_EQ(Config()->ReadString("devices", "Playback", "Jingles", "<none>"), storedBefore);

  TAudioRoutingConfigPageForm page(nullptr, Instance(), false);
  page.PlaybackTree()->FocusRoutingNode("Jingles");
  page.UpdateActions();
  EXPECT_TRUE(page.SelectAction()->isEnabled());
  // The dialog offers the devices not blocked for the node; a cancelled dialog changes nothing.
  page.SetDeviceDialogRunner([](TBaseSelectAudioDeviceForm& iDialog) {
    EXPECT_EQ(iDialog.DeviceList()->item(0)->text().toStdString(), "Not set (use default)");
    // The row is moved before cancelling, so the test shows that the return value decides and not
    // the selection left in the list.
    iDialog.DeviceList()->setCurrentRow(1);
    return false;
  });
  page.SelectDevice();
  EXPECT_EQ(page.WorkingRouting(0)->GetAssignment()->IndexOfName("Jingles"), -1);
  page.SetDeviceDialogRunner([](TBaseSelectAudioDeviceForm& iDialog) {
    iDialog.DeviceList()->setCurrentRow(1);
    EXPECT_EQ(iDialog.GetSelectedID(), NOAUDIO_DEVICE_ID);
    return true;
  });
  page.SelectDevice();
  EXPECT_FALSE(page.PlaybackTree()->NodeOf(page.PlaybackTree()->FindRoutingNode("Jingles"))->ResolveResult.IsInherited);
  // Two separate steps: ApplySettings carries the working copy to the live routing, SaveSettings
  // writes it to the store. Each is checked right after its call.
  page.ApplySettings();
  EXPECT_EQ(Instance().GetPlaybackRouting()->GetAssignment()->GetValue("Jingles"), NoAudio());
  page.SaveSettings();
  Config()->Flush();
  EXPECT_EQ(Read("devices", "Playback", "Jingles"), NoAudio());
  // The device's name is saved beside its ID. This is the entry that lets a node be found by name,
  // as a fuzzy one, when the ID is no longer in the list.
  EXPECT_EQ(Read("devicehistory", "Playback", NoAudio()), "No audio output");

  // The next start reads it back into the live routing.
  Restart();
  // The assignment is kept by node name and applies once a node of that name is there again.
  AddPlayerNodes();
  EXPECT_EQ(Instance().GetPlaybackRouting()->GetAssignment()->GetValue("Jingles"), NoAudio());
  EXPECT_FALSE(Instance().GetPlaybackRouting()->Resolve("Jingles").IsInherited);

  // "Not set (use default)" stores an empty device: the node inherits again.
  TAudioRoutingConfigPageForm again(nullptr, Instance(), false);
  again.PlaybackTree()->FocusRoutingNode("Jingles");
  again.SetDeviceDialogRunner([](TBaseSelectAudioDeviceForm& iDialog) {
    EXPECT_EQ(iDialog.DeviceList()->currentRow(), 1);  // the assigned device preselected
    iDialog.DeviceList()->setCurrentRow(0);
    return true;
  });
  again.SelectDevice();
  // The look is at the working copy, as this page is neither applied nor saved; the live routing
  // still has the no-sound output.
  EXPECT_TRUE(again.WorkingRouting(0)->Resolve("Jingles").IsInherited);
}

TEST_F(AudioConfigPagesTest, TheDeviceDialogSortsFiltersAndKeepsItsTestBoxAcrossDialogs) {
  // Two more outputs; the list sorts by sort order, then by name with numbers compared as numbers.
  auto devices = Instance().GetPlaybackDevices();
  // The two cards share the no-sound output's provider, so ticking the test box on "Card 10" has
  // an output to open.
  auto provider = Module()->GetNoAudioSinkProvider();
  for (const char* name : {"Card 10", "Card 9"})
    devices->Add(CreateInstanceObject<TBassPlaybackDevice>(Instance(), provider, 0, 2, 1, "TEST",
                                                           std::string("TEST:") + name, name, "", 5000));
  {
    TSelectPlaybackDeviceForm dialog(nullptr, Instance(), "TEST:Card 10", {});
    // Row 0 is "Not set", then come the two cards and the no-sound output. The cards are alike but
    // for their names, so the names decide between them: plain text order would put "Card 10"
    // before "Card 9".
    ASSERT_EQ(dialog.DeviceList()->count(), 4);
    EXPECT_EQ(dialog.DeviceList()->item(1)->text().toStdString(), "Card 9");
    EXPECT_EQ(dialog.DeviceList()->item(2)->text().toStdString(), "Card 10");
    EXPECT_EQ(dialog.DeviceList()->item(3)->text().toStdString(), "No audio output");
    EXPECT_EQ(dialog.GetSelectedID(), "TEST:Card 10");
    EXPECT_FALSE(dialog.TestBox()->isChecked());
    dialog.TestBox()->setChecked(true);
  }
  // This is another dialog class, so the ticked box can have come only through the state that the
  // two share. Blocking NOAUDIO takes out the one input there is and leaves "Not set", whose ID is
  // empty.
  TSelectRecordDeviceForm record(nullptr, Instance(), "", {"NOAUDIO"});
  EXPECT_TRUE(record.TestBox()->isChecked()) << "the box carries over";
  EXPECT_EQ(record.DeviceList()->count(), 1) << "the node's blocked classes are not offered";
  EXPECT_EQ(record.GetSelectedID(), "");
}

// The test tone of the playback dialog, recorded from the no-sound output:
// 1 kHz while the box is on, silence once it is off.
TEST_F(AudioConfigPagesTest, ThePlaybackDialogsTestToneIsHeardOnTheChosenDevice) {
  TSelectPlaybackDeviceForm dialog(nullptr, Instance(), NOAUDIO_DEVICE_ID, {});
  // Ticking the box opens the chosen device and starts the tone. It has to come before the
  // capture, which needs the mixer that exists while the output is open.
  dialog.TestBox()->setChecked(true);
  ASSERT_TRUE(dialog.IsTesting());
  // The output's mixer runs while the test holds it.
  audio::AudioCapture heard(NoAudioMixerHandle());
  // What was recorded around the start is taken out and dropped, so the measured stretch begins
  // with the tone already running.
  fDriver->Advance(300);
  Settle();
  heard.Take();
  fDriver->Advance(1000);
  const auto tone = heard.Take();
  // Channel 0 of a stereo recording at 48 kHz is compared with 1000 Hz. The peak is checked as
  // well, so that a near-silent recording cannot pass on its frequency alone.
  const auto report = audio::test::AnalyzeTone(tone, 2, 0, 48000, 1000);
  EXPECT_GT(report.Peak, 0.1f);
  EXPECT_NEAR(report.Frequency, 1000, 1);
  dialog.TestBox()->setChecked(false);
  EXPECT_FALSE(dialog.IsTesting());
  // Audio that was already queued when the box went off may still come out, so this stretch is
  // dropped too. The limit of 1e-4 after it is -80 dB below full scale.
  fDriver->Advance(300);
  Settle();
  heard.Take();
  fDriver->Advance(300);
  EXPECT_LT(audio::test::PeakOf(heard.Take()), 1e-4f);
}

// The record dialog holds the input it shows while its box is on, and
// gives it back when the box goes off or the dialog closes.
TEST_F(AudioConfigPagesTest, TheRecordDialogHoldsTheInputItMeters) {
  // The list hands out the same object that the dialog will hold, so its state can be watched from
  // outside.
  auto input = std::dynamic_pointer_cast<IRecordDevice>(Instance().GetRecordDevices()->FindByID(NOAUDIO_DEVICE_ID));
  ASSERT_TRUE(input);
  // GetSamplerate throws while the input is closed and gives a rate once it is open. The test uses
  // it to see whether the dialog has the input open.
  EXPECT_THROW(input->GetSamplerate(), std::exception) << "closed before the dialog";
  {
    TSelectRecordDeviceForm dialog(nullptr, Instance(), NOAUDIO_DEVICE_ID, {});
    // The input is selected but the box is off, so the dialog has not taken it yet.
    EXPECT_EQ(dialog.DeviceUnderTest(), nullptr);
    dialog.TestBox()->setChecked(true);
    EXPECT_EQ(dialog.DeviceUnderTest(), input);
    EXPECT_GT(input->GetSamplerate(), 0);
    dialog.DeviceList()->setCurrentRow(0);  // "Not set": nothing to meter
    EXPECT_EQ(dialog.DeviceUnderTest(), nullptr);
    EXPECT_THROW(input->GetSamplerate(), std::exception);
    // The box stayed on while "Not set" was chosen, so picking the input again opens it without
    // another click.
    dialog.DeviceList()->setCurrentRow(1);
    EXPECT_EQ(dialog.DeviceUnderTest(), input);
  }
  EXPECT_THROW(input->GetSamplerate(), std::exception) << "released with the dialog";
  // Closing the dialog releases the input but leaves the shared box state on; SetUp turns it off
  // for the next test.
  EXPECT_TRUE(TBaseSelectAudioDeviceForm::TestEnabled());
}

// Outputs that cannot be opened: unplugged since the list was made.
class TUnpluggedOutput : public IAudioSinkProvider {
public:
  // The text of the exception is what the user gets to read after "Error opening device" and the
  // ID.
  IAudioSinkPtr Open() override { throw Exception("the device was unplugged"); }
  bool IsMuted() override { return false; }
};

TEST_F(AudioConfigPagesTest, ADeviceThatCannotBeOpenedIsReportedAndTheDialogStays) {
  // The playback and the record list are separate, so both can hold a device with the ID TEST:usb.
  Instance().GetPlaybackDevices()->Add(CreateInstanceObject<TBassPlaybackDevice>(
      Instance(), std::make_shared<TUnpluggedOutput>(), 0, 2, 1, "TEST", "TEST:usb", "USB Headset", "", 5000));
  auto unplugged = CreateInstanceObject<TTestRecordInput>(Instance());
  unplugged->FailOpen = "the device was unplugged";
  Instance().GetRecordDevices()->Add(CreateInstanceObject<TBassRecordDevice>(
      Instance(), unplugged, 0, 2, 1, true, "TEST", "TEST:usb", "USB Headset", "", 5000));
  TDialogServiceScope dialogs;
  {
    TSelectPlaybackDeviceForm playback(nullptr, Instance(), "TEST:usb", {});
    playback.TestBox()->setChecked(true);
    // The open failed, so no test runs, yet the box stays ticked. That is why choosing another row
    // below starts the tone without a new click.
    EXPECT_FALSE(playback.IsTesting());
    ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
    EXPECT_EQ(dialogs->MessageBoxes[0].Text, "Error opening device TEST:usb: the device was unplugged");
    // Another device still plays its tone.
    playback.DeviceList()->setCurrentRow(2);
    EXPECT_EQ(playback.GetSelectedID(), NOAUDIO_DEVICE_ID);
    EXPECT_TRUE(playback.IsTesting());
  }

  TSelectRecordDeviceForm record(nullptr, Instance(), "TEST:usb", {});
  EXPECT_TRUE(record.TestBox()->isChecked());
  record.TestBox()->setChecked(false);
  record.TestBox()->setChecked(true);
  EXPECT_EQ(record.DeviceUnderTest(), nullptr);
  // The count runs on from the playback dialog: one message from there and one from this dialog,
  // though its box was on from the start and was then ticked again.
  ASSERT_EQ(dialogs->MessageBoxes.size(), 2u);
  EXPECT_EQ(dialogs->MessageBoxes[1].Text, "Error opening record device TEST:usb: the device was unplugged");
}

TEST_F(AudioConfigPagesTest, AssignmentFilesRoundTripAndAMissingSectionClearsItsSide) {
  const std::string folder = (fRoot / "assignments").string();
  std::filesystem::create_directories(folder);
  TAudioRoutingConfigPageForm page(nullptr, Instance(), false);
  // Index 0 is the playback side and 1 the recording side. The values are set in the working copy
  // without Apply, so the file saved below shows what the page holds and not the live routing.
  page.WorkingRouting(0)->SetSingleAssignment("Default", NoAudio());
  page.WorkingRouting(1)->SetSingleAssignment("Default", NoAudio());
  {
    TFileDialogScope files(folder + "/studio.ini");
    page.SaveToFile();
    ASSERT_EQ(files.Requests.size(), 1u);
    EXPECT_TRUE(files.Requests[0].Save);
    EXPECT_EQ(files.Requests[0].Filter, "Configuration files (*.ini)|*.ini");
  }
  std::ifstream in(folder + "/studio.ini");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole text is compared, so the order of the sections, the blank line after each and the
  // absence of further keys are part of the file format kept here.
  EXPECT_EQ(text, "[Playback]\nDefault=NOAUDIO\n\n[Recording]\nDefault=NOAUDIO\n\n");

  std::ofstream(folder + "/playback-only.ini") << "[Playback]\nDefault=OTHER:1\n";
  {
    TFileDialogScope files(folder + "/playback-only.ini");
    page.LoadFromFile();
  }
  // An ID that this machine does not have is taken over as it stands and marked invalid in the
  // tree, so a file from another machine keeps its assignments.
  EXPECT_EQ(page.WorkingRouting(0)->GetAssignment()->GetValue("Default"), "OTHER:1");
  // The file has no [Recording] section. Loading replaces both sides, so the recording side ends
  // up empty and does not keep its earlier NOAUDIO.
  EXPECT_EQ(page.WorkingRouting(1)->GetAssignment()->GetCount(), 0);
  EXPECT_TRUE(page.PlaybackTree()->HasInvalidNodes());
  {
    TFileDialogScope cancelled("");
    page.LoadFromFile();
  }
  EXPECT_EQ(page.WorkingRouting(0)->GetAssignment()->GetValue("Default"), "OTHER:1");
  // Loading by path reports a missing file with an exception; the cancelled dialog before it
  // returned without one.
  EXPECT_THROW(page.LoadAssignmentFile(folder + "/missing.ini"), std::exception);
}

// ---------------------------------------------------------------- processing pages

TEST_F(AudioConfigPagesTest, TheAutoCuePageRoundTripsToTheAutoCueEngine) {
  {
    TAutoCueConfigPageForm page(nullptr, Instance(), false);
    // The index of the boxes is 0 for cue in, 1 for fade out and 2 for cue out. The engine's
    // thresholds below show the match: -60, -12 and -70 in that order.
    EXPECT_TRUE(page.EnabledBox(0)->isChecked());
    EXPECT_EQ(page.ThresholdBox(1)->value(), -20);
    EXPECT_FALSE(page.LimitBox()->isChecked());
    page.EnabledBox(0)->setChecked(false);
    page.ThresholdBox(0)->setValue(-60);
    page.ThresholdBox(1)->setValue(-12);
    page.ThresholdBox(2)->setValue(-70);
    page.LimitBox()->setChecked(true);
    page.MaxFadeLengthBox()->setValue(8);
    page.SaveSettings();
  }
  // The engine is created after the page has saved, so the values can reach it only through the
  // store.
  TBassAutoCueEngine engine(Instance());
  EXPECT_FALSE(engine.IsEnabled(ptCueIn));
  EXPECT_TRUE(engine.IsEnabled(ptFadeOut));
  EXPECT_EQ(engine.GetThreshold(ptCueIn), -60);
  EXPECT_EQ(engine.GetThreshold(ptFadeOut), -12);
  EXPECT_EQ(engine.GetThreshold(ptCueOut), -70);
  EXPECT_EQ(engine.GetMaxFadeLength(), 8);
  // Unticking the limit saves 0 whatever the box shows.
  TAutoCueConfigPageForm page(nullptr, Instance(), false);
  EXPECT_TRUE(page.LimitBox()->isChecked());
  EXPECT_EQ(page.MaxFadeLengthBox()->value(), 8);
  page.LimitBox()->setChecked(false);
  page.SaveSettings();
  EXPECT_EQ(TBassAutoCueEngine(Instance()).GetMaxFadeLength(), 0);
  EXPECT_EQ(page.MaxFadeLengthBox()->value(), 8);
}

TEST_F(AudioConfigPagesTest, TheNormalizationPageParsesStepsAndStoresWhatTheItemsRead) {
  TNormalizationConfigPageForm page(nullptr, Instance(), false);
  EXPECT_EQ(page.MethodBox()->currentIndex(), nmTruePeak);
  ASSERT_EQ(page.Rows().size(), 3u);
  EXPECT_EQ(page.Rows()[2].Edit->text().toStdString(), "-23.00");
  // The cases build on each other: text that is not a number leaves the value of the case before.
  // "-6,5" is read with a decimal comma as -6.5, and "abc" then keeps -6.5.
  struct TCase {
    const char* Typed;
    double Value;
  } typed[] = {{"-6,5", -6.5}, {"abc", -6.5}, {"-23.5", -23.5}, {"", -23.5}};
  for (const auto& c : typed) {
    page.Rows()[2].Edit->setText(c.Typed);
    page.EditChanged(2);
    EXPECT_DOUBLE_EQ(page.Rows()[2].Value, c.Value) << c.Typed;
  }
  // The value before the step is -23.5, so one step up gives -22.5. Rounding halves away from zero
  // would give -23 and the step would move by half a unit only.
  page.Step(2, 1);  // -22.5 rounds to even
  EXPECT_DOUBLE_EQ(page.Rows()[2].Value, -22);
  EXPECT_EQ(page.Rows()[2].Edit->text().toStdString(), "-22.00");
  // A real click goes through the button's connection, which the direct call of Step above leaves
  // out.
  QTest::mouseClick(page.Rows()[0].Down, Qt::LeftButton);
  EXPECT_DOUBLE_EQ(page.Rows()[0].Value, -1);
  page.MethodBox()->setCurrentIndex(nmR128);
  page.SaveSettings();
  // Read back with the function that gives the configured method to the rest of the program, so
  // the name the page stores and the name read there must agree.
  EXPECT_EQ(GetConfiguredNormalizationMethod(Instance()), nmR128);
  EXPECT_DOUBLE_EQ(Config()->ReadFloat("Skarvel", "Normalization", "LoudnessTargetLevel", 0), -22);
  EXPECT_DOUBLE_EQ(Config()->ReadFloat("Skarvel", "Normalization", "PeakTargetLevel", 0), -1);
  // An unknown stored method shows True Peak.
  Config()->WriteString("Skarvel", "Normalization", "Method", "Loudest");
  EXPECT_EQ(TNormalizationConfigPageForm(nullptr, Instance(), false).MethodBox()->currentIndex(), nmTruePeak);
}

TEST_F(AudioConfigPagesTest, TheHookPageFallsBackToDefaultsAndRewritesTheRepository) {
  // A leftover key in the section the page owns, there to show that saving clears the section
  // before writing it.
  Config()->WriteString("Skarvel", "Repository", "Stale", "old.mp3");
  THookConfigPageForm page(nullptr, Instance(), false);
  EXPECT_EQ(page.HookEdit(0)->text().toStdString(), "60");
  page.HookEdit(0)->setText("45");
  page.HookEdit(1)->setText("12");
  page.HookEdit(2)->setText("");  // falls back to 500
  page.HookEdit(3)->setText("1500");
  {
    TFileDialogScope files("/media/jingles/opener.mp3");
    page.BrowseRepositoryItem(riHookOpener);
    EXPECT_EQ(files.Requests.at(0).Title, "Select File");
  }
  // The four fields become numbers under [Options]: the empty third one is stored as 500, the
  // others as typed.
  page.SaveSettings();
  // The keys the hook items read.
  const std::pair<const char*, int> expected[] = {
      {"DefaultHookStart", 45}, {"DefaultHookDuration", 12}, {"DefaultFadeIn", 500}, {"DefaultFadeOut", 1500}};
  // The default of -1 is not among the expected values, so a key that was not written fails the
  // check.
  for (const auto& [key, value] : expected) EXPECT_EQ(Config()->ReadInteger("Skarvel", "Options", key, -1), value) << key;
  EXPECT_EQ(Read("Skarvel", "Repository", "HookOpener"), "/media/jingles/opener.mp3");
  // No file was chosen for this item, so its key is written with an empty value, unlike Stale,
  // which is gone altogether.
  EXPECT_EQ(Read("Skarvel", "Repository", "HookCloser"), "");
  EXPECT_EQ(Read("Skarvel", "Repository", "Stale"), "<missing>");
}

TEST_F(AudioConfigPagesTest, TheAudioEditorPageWritesOnApply) {
  TAudioEditorConfigPageForm page(nullptr, Instance(), false);
  EXPECT_EQ(page.ParametersEdit()->text().toStdString(), "\"$FILENAME\"");
  {
    TFileDialogScope files("/usr/bin/audacity");
    page.BrowseExecutable();
  }
  page.ParametersEdit()->setText("--edit \"$FILENAME\"");
  // SaveSettings leaves the store alone on this page and ApplySettings does the writing, the other
  // way round from the routing page. Moving the write would change when a new editor takes effect.
  page.SaveSettings();
  EXPECT_EQ(Read("Skarvel", "AudioEditor", "Executable"), "<missing>");
  page.ApplySettings();
  EXPECT_EQ(Read("Skarvel", "AudioEditor", "Executable"), "/usr/bin/audacity");
  EXPECT_EQ(Read("Skarvel", "AudioEditor", "Parameters"), "--edit \"$FILENAME\"");
}

// ---------------------------------------------------------------- device pages

TEST_F(AudioConfigPagesTest, TheGeneralPageAppliesToTheEngineAndTheNextStartReadsItBack) {
  {
    TBassAudioConfigPageForm page(nullptr, Instance(), false);
    // The no-sound output is among the devices the page lists.
    EXPECT_FALSE(page.InfoList()->findItems("No audio output", Qt::MatchContains).isEmpty());
    // The page shows seconds where the library takes milliseconds, so 5 becomes 5000. The file
    // buffer is shown in units of 1024 bytes: 128 * 1024 = 131072 is set and stored.
    page.SettingBox("NetworkReadTimeout")->setValue(5);
    page.SettingBox("NetworkBuffer")->setValue(7000);
    page.SettingBox("AsyncFileBuffer")->setValue(128);
    page.SettingBox("SilenceDetectionThreshold")->setValue(-45);
    page.SettingBox("DefaultRecordingPrebufferLength")->setValue(3000);
    // The enum value is used as the row, here and for the options list below, so the rows have to
    // stay in the order of their enums.
    page.ClockSourceBox()->setCurrentIndex(bnacsBassDevice0);
    page.OptionsList()->item(boCacheRemoteFiles)->setCheckState(Qt::Checked);
    page.ApplySettings();
    EXPECT_EQ(audio::GetConfig(audio::CONFIG_NET_READTIMEOUT), 5000u);
    EXPECT_EQ(audio::GetConfig(audio::CONFIG_ASYNCFILE_BUFFER), 128u * 1024u);
    EXPECT_EQ(Module()->GetSilenceDetectionThreshold(), -45);
    EXPECT_TRUE(Module()->GetOptions().Contains(boCacheRemoteFiles));
    page.SaveSettings();
  }
  EXPECT_EQ(Read("bass", "General", "NetworkReadTimeout"), "5000");
  EXPECT_EQ(Read("bass", "General", "AsyncFileBuffer"), "131072");
  EXPECT_EQ(Read("bass", "NoAudio", "ClockSource"), "BassDevice0");
  EXPECT_EQ(Read("bass", "Options", "CacheRemoteFiles"), "on");
  // Back to the defaults in the library, then a new start takes the stored values.
  audio::SetConfig(audio::CONFIG_NET_BUFFER, 5000);
  Config()->WriteString("bass", "NoAudio", "ClockSource", "GetTickCount64");
  Restart();
  EXPECT_EQ(audio::GetConfig(audio::CONFIG_NET_BUFFER), 7000u);
  EXPECT_EQ(Module()->GetSilenceDetectionThreshold(), -45);
  EXPECT_EQ(Module()->GetDefaultRecordingPrebufferLength(), 3000);
  EXPECT_TRUE(Module()->GetOptions().Contains(boCacheRemoteFiles));
}

TEST_F(AudioConfigPagesTest, TheAlsaPageStoresTheChosenPcmsAndTheirSections) {
  // A made-up interface with four outputs and two inputs, handed to the page in its constructor,
  // so the test does not depend on the sound cards of the machine.
  audio::DeviceInfo card;
  card.id = "hw:CARD=Studio,DEV=0";
  card.name = "Studio Interface";
  card.outputNames = {"1", "2", "3", "4"};
  card.inputNames = {"1", "2"};
  Config()->WriteString("bass", "ALSA", "Devices", "gone_pcm");
  TBassAlsaConfigPageForm page(nullptr, Instance(), false, {card});
  // The present card comes first, followed by the configured "gone_pcm", and the page opens on the
  // first.
  ASSERT_EQ(page.Devices().size(), 2u);
  EXPECT_TRUE(page.Devices()[1].Used) << "a configured PCM that is not there stays listed";
  EXPECT_TRUE(page.InputBox()->isChecked()) << "a PCM that records offers its input";
  page.UsedBox()->setChecked(true);
  page.ChannelsBox()->setValue(4);
  page.MultichannelBox()->setChecked(true);
  // The boxes show one PCM at a time. Switching must keep what was entered for the card, as the
  // save below writes both PCMs' settings in one go.
  page.DeviceBox()->setCurrentIndex(1);
  page.UsedBox()->setChecked(false);
  page.SaveSettings();
  // "gone_pcm" was unticked and drops out of the list, while the card takes its place. The name of
  // the PCM is used unchanged in its section's title, colons and commas included.
  EXPECT_EQ(Read("bass", "ALSA", "Devices"), "hw:CARD=Studio,DEV=0");
  EXPECT_EQ(Read("bass", "ALSA Device hw:CARD=Studio,DEV=0", "Channels"), "4");
  EXPECT_EQ(Read("bass", "ALSA Device hw:CARD=Studio,DEV=0", "EnableMultichannelDevice"), "on");
  // The input box was not touched: it was on because the card has input channels.
  EXPECT_EQ(Read("bass", "ALSA Device hw:CARD=Studio,DEV=0", "Input"), "on");
}

TEST_F(AudioConfigPagesTest, TheChannelPairDialogTicksWholePairsOnly) {
  const std::vector<std::string> eight = {"1", "2", "3", "4", "5", "6", "7", "8"};
  // An empty text stands for the default, all pairs, and "-" for none. With eight channels,
  // ticking pairs 1 and 3 gives "1,2;5,6", and ticking all four gives the empty text again.
  struct TCase {
    std::vector<std::string> Names;
    const char* Stored;
    std::vector<bool> Shown;
    std::vector<bool> Ticked;  // empty: leave as shown
    const char* Result;
  } cases[] = {
      {eight, "", {true, true, true, true}, {true, false, true, false}, "1,2;5,6"},
      {eight, "3,4", {false, true, false, false}, {true, true, true, true}, ""},
      {eight, "", {true, true, true, true}, {false, false, false, false}, "-"},
      {eight, "1,2,3,4", {false, false, false, false}, {}, "-"},
      {eight, "2,3", {false, false, false, false}, {}, "-"},
      {eight, "nonsense", {false, false, false, false}, {}, "-"},
      {eight, "-", {false, false, false, false}, {}, "-"},
      {{"L", "R", "Mono"}, "", {true}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    TEditChannelGroupsForm dialog(nullptr, c.Names, c.Stored);
    // This stops the case when the number of rows is wrong, since the loops below use the rows by
    // index. Three names make one row: the channel left over has no partner.
    ASSERT_EQ(dialog.Channels()->count(), static_cast<int>(c.Shown.size()));
    for (size_t i = 0; i < c.Shown.size(); ++i)
      EXPECT_EQ(dialog.Channels()->item(static_cast<int>(i))->checkState() == Qt::Checked, c.Shown[i]) << i;
    // For a case with an empty Ticked the loop does nothing, so GetGroups works on what was shown.
    // "1,2,3,4" is one group of four and "2,3" lies across two pairs; neither ticks a row, so both
    // come back as "-".
    for (size_t i = 0; i < c.Ticked.size(); ++i)
      dialog.Channels()->item(static_cast<int>(i))->setCheckState(c.Ticked[i] ? Qt::Checked : Qt::Unchecked);
    EXPECT_EQ(dialog.GetGroups(), c.Result);
  }
  EXPECT_EQ(TEditChannelGroupsForm(nullptr, {"L", "R", "Mono"}, "").Channels()->item(0)->text().toStdString(), "L + R");
}

TEST_F(AudioConfigPagesTest, AWrongGroupTextKeepsTheConfigurationOpenWithItsMessage) {
  // No server of this name is running. The page lists it because it is configured, and its group
  // text is checked all the same.
  Config()->WriteString("bass", "JACK", "Servers", "studio-nowhere");
  Config()->Flush();
  const std::string before = Read("bass", "JACK Device studio-nowhere", "OutputChannelGroups");
  TConfigMainForm form(Instance());
  TBassJackConfigPageForm* jack = nullptr;
  // The page is taken from the whole configuration form and not built alone, as it is the form's
  // Save that has to stop on the page's error.
  for (auto* page : form.ConfigPages())
    if (auto* found = dynamic_cast<TBassJackConfigPageForm*>(page)) jack = found;
  ASSERT_NE(jack, nullptr) << "the JACK page is in the configuration program";
  EXPECT_FALSE(jack->Servers().at(0).Running);
  jack->OutputGroupsEdit()->setText("1,2;2,3");
  // QLineEdit emits textEdited for user input but not for setText, so the signal is sent by hand
  // for the page to take the text over.
  emit jack->OutputGroupsEdit()->textEdited(jack->OutputGroupsEdit()->text());  // as typed by the user
  TDialogServiceScope dialogs;
  EXPECT_FALSE(form.Save());
  ASSERT_FALSE(dialogs->MessageBoxes.empty());
  EXPECT_NE(dialogs->MessageBoxes.back().Text.find("JACK server studio-nowhere, output groups: Channel 2 is used twice."),
            std::string::npos)
      << dialogs->MessageBoxes.back().Text;
  EXPECT_EQ(Read("bass", "JACK Device studio-nowhere", "OutputChannelGroups"), before);

  // CheckGroups returns the error text, empty when the groups can be used. Groups may have
  // different sizes, as in "1;2,3,4". The three failing texts name a channel beyond the fourth,
  // hold something that is no number, and use channel 2 twice.
  struct TCase {
    const char* Text;
    int Channels;
    bool Ok;
  } checks[] = {{"", 2, true}, {"1,2;3,4", 4, true}, {"1;2,3,4", 4, true}, {"-", 4, true},
                {"1,2;5,6", 4, false}, {"1,x", 4, false}, {"1,2;2", 4, false}};
  for (const auto& c : checks) EXPECT_EQ(TBassJackConfigPageForm::CheckGroups(c.Text, c.Channels).empty(), c.Ok) << c.Text;
}

// Every audio page of the configuration program edited, then "Cancel": the
// store and the live routing are as they were.
TEST_F(AudioConfigPagesTest, CancellingTheConfigurationLeavesTheStoreUntouched) {
  Config()->WriteString("bass", "ALSA", "Devices", "studio_pcm");
  // The setup has to be on disk before the first snapshot; otherwise the flush at the end would
  // write it and look like a change.
  Config()->Flush();
  const std::filesystem::path folder = fRoot / "config";
  // Reads the files of the folder whole, keyed by file name. The map sorts them, so the order in
  // which the directory lists its entries does not affect the comparison.
  auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(entry.path());
      files[entry.path().filename().string()] =
          std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return files;
  };
  const auto before = snapshot();
  {
    TConfigMainForm form(Instance());
    // Counts the pages that were changed. If a page were no longer in the form, its branch would
    // be skipped silently and the test would pass without trying it.
    int edited = 0;
    for (auto* page : form.ConfigPages()) {
      if (auto* routing = dynamic_cast<TAudioRoutingConfigPageForm*>(page)) {
        routing->WorkingRouting(0)->SetSingleAssignment("Default", NoAudio());
        ++edited;
      } else if (auto* autoCue = dynamic_cast<TAutoCueConfigPageForm*>(page)) {
        autoCue->ThresholdBox(0)->setValue(-33);
        ++edited;
      } else if (auto* hooks = dynamic_cast<THookConfigPageForm*>(page)) {
        hooks->HookEdit(0)->setText("5");
        ++edited;
      } else if (auto* editor = dynamic_cast<TAudioEditorConfigPageForm*>(page)) {
        editor->ExecutableEdit()->setText("/usr/bin/editor");
        ++edited;
      } else if (auto* general = dynamic_cast<TBassAudioConfigPageForm*>(page)) {
        general->SettingBox("SilenceDetectionThreshold")->setValue(-60);
        ++edited;
      } else if (auto* jack = dynamic_cast<TBassJackConfigPageForm*>(page)) {
        jack->ClientNameEdit()->setText("other");
        emit jack->ClientNameEdit()->textEdited("other");
        ++edited;
      } else if (auto* alsa = dynamic_cast<TBassAlsaConfigPageForm*>(page)) {
        alsa->DeviceBox()->setCurrentIndex(alsa->DeviceBox()->count() - 1);  // the configured PCM, not present
        alsa->SetGroupsDialogRunner([](TEditChannelGroupsForm& iDialog) {
          iDialog.Channels()->item(0)->setCheckState(Qt::Unchecked);
          return true;
        });
        // True picks the output groups. The configured PCM has a single pair here, so unticking
        // the first row leaves none and the text becomes "-".
        alsa->EditGroups(true);
        EXPECT_EQ(alsa->Devices().back().OutputChannelGroups, "-");
        ++edited;
      }
    }
    EXPECT_EQ(edited, 7) << "every audio page is in the configuration program";
    TDialogServiceScope dialogs;
    // Cancel asks before it drops changes, and the answer has to be waiting by then.
    dialogs->MessageBoxAnswers = {mrYes};
    EXPECT_TRUE(form.Cancel());
  }
  // A change still held in memory would reach the files here, so the comparison covers that too.
  Config()->Flush();
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(Instance().GetPlaybackRouting()->GetAssignment()->IndexOfName("Default"), -1);
  // The value from before the test: the page was set to -60, which must not have reached the
  // engine.
  EXPECT_EQ(Module()->GetSilenceDetectionThreshold(), -30);
}

// ---------------------------------------------------------------- plug-in dialogs

TEST_F(AudioConfigPagesTest, ThePortPluginDialogActsLiveAndCancelRestores) {
  constexpr const char* kAmp = "/usr/lib/ladspa/amp_1181.so";
  if (!std::filesystem::exists(kAmp)) GTEST_SKIP() << kAmp << " is not installed (scripts/install-deps.sh)";
  auto plugin = CreateInstanceObject<TBassWADSPPlugin>(Instance());
  auto values = TConfigStringList::Create();
  values->WriteString("Filename", kAmp);
  plugin->SetConfig(values);
  plugin->SetActive(true);
  const auto stream = Constant({0.2f, -0.1f});
  // The plug-in works on the stream itself, so whatever the dialog changes is heard in the next
  // frames read from it.
  plugin->Attach(stream, 0);
  ASSERT_TRUE(plugin->IsTurnedOn());
  // Reads on through the stream and keeps the last frame, so the value is taken well after a
  // change of gain. The source is constant, which makes one frame enough.
  auto heard = [&] { return LastFrame(ReadFrames(stream, 4096, 2), 2); };

  // Cancel goes first, because it must bring back the gain the plug-in started with; after OK the
  // starting level would be 0.1 already and the two ends could not be told apart.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), plugin);
    ASSERT_TRUE(adapter);
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, Instance(), plugin, nullptr));
    auto* dialog = dynamic_cast<TLADSPAPluginConfigForm*>(form.get());
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->Rows().size(), 1u);
    EXPECT_EQ(dialog->Rows()[0].Caption->text().toStdString(), "Amps gain (dB)");
    ASSERT_NE(dialog->Rows()[0].Slider, nullptr);
    EXPECT_EQ(dialog->PluginEdit()->text().toStdString(), kAmp);
    // -6.0206 dB is a factor of 0.5, so the 0.2 of the left channel comes out as 0.1. The decimal
    // comma is accepted here too.
    dialog->Rows()[0].Edit->setText("-6,0206");
    // setText does not finish an edit, so the row's handler is called directly; it passes the
    // value to the running effect.
    dialog->EditDone(0);
    const auto half = heard();
    ASSERT_EQ(half.size(), 2u);
    EXPECT_NEAR(half[0], 0.1f, 1e-4f) << "heard while the dialog is open";
    if (ok) dialog->OkClicked();
    else dialog->CancelClicked();
    EXPECT_NEAR(heard().at(0), ok ? 0.1f : 0.2f, 1e-4f);
  }
  plugin->Detach();
  // Idle: the stored value shows without a range; a new plug-in is taken on OK only.
  for (bool ok : {false, true}) {
    std::unique_ptr<TBaseConfigForm> form(
        FindConfigFormAdapter(Instance(), plugin)->CreateConfigForm(nullptr, Instance(), plugin, nullptr));
    auto* dialog = dynamic_cast<TLADSPAPluginConfigForm*>(form.get());
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->Rows().size(), 1u);
    EXPECT_EQ(dialog->Rows()[0].Slider, nullptr);
    // The stored gain is -6.0206, shown with two decimals.
    EXPECT_EQ(dialog->Rows()[0].Edit->text().toStdString(), "-6.02");
    dialog->PluginEdit()->setText("/usr/lib/ladspa/filter.so");
    if (ok) dialog->OkClicked();
    else dialog->CancelClicked();
    EXPECT_EQ(plugin->GetFilename(), ok ? "/usr/lib/ladspa/filter.so" : kAmp);
  }
}

TEST_F(AudioConfigPagesTest, TheOutsideProcessorDialogStoresItsPresetSettings) {
  auto processor = CreateInstanceObject<TStereoToolDSPPlugin>(Instance());
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), processor);
  ASSERT_TRUE(adapter);
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, Instance(), processor, nullptr));
  auto* dialog = dynamic_cast<TStereoToolDSPPluginConfigForm*>(form.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->LoadPresetBox()->isChecked());
  dialog->LoadPresetBox()->setChecked(true);
  dialog->PresetFileEdit()->setText("/srv/presets/morning.sts");
  // The enum value serves as the row of the box, while the configuration stores the name
  // "AudioFM", not the number.
  dialog->PresetSettingsBox()->setCurrentIndex(stsAudioFM);
  dialog->ProcessFMBox()->setChecked(true);
  dialog->FMBufferBox()->setValue(8192);
  dialog->OkClicked();
  // Asked for after OK, which is when the dialog hands its settings to the processor. The
  // processor is not attached to a stream here, so the dialog works on its configuration alone.
  IConfigValuesPtr values = processor->GetConfig();
  EXPECT_EQ(values->ReadString("LoadPreset", ""), "on");
  EXPECT_EQ(values->ReadString("PresetFilename", ""), "/srv/presets/morning.sts");
  EXPECT_EQ(values->ReadString("PresetFileSettings", ""), "AudioFM");
  EXPECT_EQ(values->ReadString("ProcessFM", ""), "on");
  EXPECT_EQ(values->ReadString("ProcessFMBufferSize", ""), "8192");
}

// ---------------------------------------------------------------- sound servers

// An ALSA PCM of the test's own configuration (a file over the null PCM)
// with six channels: the ALSA page edits its groups through the pair
// dialog, and the next start makes one entry per group.
class AudioConfigPagesAlsaTest : public AudioConfigPagesTest {
protected:
  void SetUp() override {
    // The skips come before fDir is set and before the engine starts. GoogleTest still calls
    // TearDown after a skip, so TearDown has to cope with a half-built fixture.
    if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    if (!HaveAlsaConfiguration()) GTEST_SKIP() << "ALSA's configuration is not installed";
    // The process number keeps test programs that run at the same time out of each other's folder.
    fDir = std::filesystem::temp_directory_path() / ("skarvel-alsa-page-" + std::to_string(getpid()));
    // The PCM has to be known to ALSA before the base SetUp starts the engine, which makes its
    // device entries from it.
    UseAlsaFilePcm(fDir, fDir / "out.raw");
    AudioConfigPagesTest::SetUp();
  }
  void TearDown() override {
    AudioConfigPagesTest::TearDown();
    std::error_code ec;
    // fDir is empty when SetUp skipped. The error code keeps a failed removal from throwing out of
    // TearDown, and the engine is shut down first because it may still have the output file open.
    if (!fDir.empty()) std::filesystem::remove_all(fDir, ec);
  }
  void Configure() override {
    // Six channels and no group text, so the outputs are split into pairs. The input is off, so
    // that the recording entry found later comes from what the page saved.
    WriteConfig("bass", "[ALSA]\nDevices=skarvel_file\n[ALSA Device skarvel_file]\nChannels=6\nInput=off\n");
  }
  std::vector<std::string> AlsaOutputs() {
    std::vector<std::string> out;
    auto list = Instance().GetPlaybackDevices();
    for (int i = 0; i < list->GetCount(); ++i)
      if (list->GetAudioDevice(i)->GetDeviceClass() == DEVICE_CLASS_ALSA) out.push_back(list->GetAudioDevice(i)->GetID());
    return out;
  }
  // Shows the PCM on the page; false when the page does not list it.
  static bool SelectPcm(TBassAlsaConfigPageForm& iPage) {
    // Devices and the rows of the device box run in the same order, so the index found here
    // selects the PCM that the page's fields then show and edit.
    for (size_t i = 0; i < iPage.Devices().size(); ++i)
      if (iPage.Devices()[i].Name == "skarvel_file") {
        iPage.DeviceBox()->setCurrentIndex(static_cast<int>(i));
        return true;
      }
    return false;
  }
  std::filesystem::path fDir;
};

TEST_F(AudioConfigPagesAlsaTest, GroupsPickedInTheDialogBecomeTheDevicesOfTheNextStart) {
  // Channels 1 to 6 without a group text give three stereo entries, each with its channels at the
  // end of its ID.
  EXPECT_EQ(AlsaOutputs(), (std::vector<std::string>{"ALSA:skarvel_file:1/2", "ALSA:skarvel_file:3/4",
                                                     "ALSA:skarvel_file:5/6"}));
  {
    TBassAlsaConfigPageForm page(nullptr, Instance(), false);
    ASSERT_TRUE(SelectPcm(page));
    EXPECT_TRUE(page.OutputGroupsEdit()->text().isEmpty());
    // Cancel keeps the text, whatever was ticked.
    page.SetGroupsDialogRunner([](TEditChannelGroupsForm& iDialog) {
      for (int i = 0; i < iDialog.Channels()->count(); ++i) iDialog.Channels()->item(i)->setCheckState(Qt::Unchecked);
      return false;
    });
    page.EditGroups(true);
    EXPECT_TRUE(page.OutputGroupsEdit()->text().isEmpty());
    page.SetGroupsDialogRunner([](TEditChannelGroupsForm& iDialog) {
      EXPECT_EQ(iDialog.windowTitle().toStdString(), "Select Channels");
      EXPECT_EQ(iDialog.Channels()->count(), 3);
      EXPECT_EQ(iDialog.Channels()->item(1)->text().toStdString(), "Channel 3 + Channel 4");
      iDialog.Channels()->item(1)->setCheckState(Qt::Unchecked);
      return true;
    });
    page.EditGroups(true);
    // The second of three pairs was unticked, so the text names the other two. Cancelling before
    // had left it empty, which still meant all pairs.
    EXPECT_EQ(page.OutputGroupsEdit()->text().toStdString(), "1,2;5,6");
    // The input's groups are typed by hand.
    page.InputGroupsEdit()->setText("2");
    emit page.InputGroupsEdit()->textEdited(page.InputGroupsEdit()->text());
    // The configuration of this fixture turns the input off, and without it on there would be no
    // entry for the group.
    page.InputBox()->setChecked(true);
    page.SaveSettings();
  }
  EXPECT_EQ(Read("bass", "ALSA Device skarvel_file", "OutputChannelGroups"), "1,2;5,6");
  EXPECT_EQ(Read("bass", "ALSA Device skarvel_file", "InputChannelGroups"), "2");
  // Device entries are made when the engine starts, so the saved groups show in the lists from
  // here on.
  Restart();
  EXPECT_EQ(AlsaOutputs(), (std::vector<std::string>{"ALSA:skarvel_file:1/2", "ALSA:skarvel_file:5/6"}));
  std::vector<std::string> inputs;
  auto records = Instance().GetRecordDevices();
  for (int i = 0; i < records->GetCount(); ++i)
    if (records->GetAudioDevice(i)->GetDeviceClass() == DEVICE_CLASS_ALSA) inputs.push_back(records->GetAudioDevice(i)->GetID());
  EXPECT_EQ(inputs, (std::vector<std::string>{"ALSA:skarvel_file:2"}));
  // The restarted instance's page shows what was stored, and the dialog ticks it.
  TBassAlsaConfigPageForm page(nullptr, Instance(), false);
  ASSERT_TRUE(SelectPcm(page));
  EXPECT_EQ(page.OutputGroupsEdit()->text().toStdString(), "1,2;5,6");
  std::vector<bool> ticked;
  page.SetGroupsDialogRunner([&](TEditChannelGroupsForm& iDialog) {
    for (int i = 0; i < iDialog.Channels()->count(); ++i)
      ticked.push_back(iDialog.Channels()->item(i)->checkState() == Qt::Checked);
    return false;
  });
  page.EditGroups(true);
  // "1,2;5,6" read back ticks the first and the third pair. The runner returns false, so looking
  // does not change the text.
  EXPECT_EQ(ticked, (std::vector<bool>{true, false, true}));
}

// A group text that cannot be used keeps the configuration open with the
// reason, and nothing of the PCM's section is written.
TEST_F(AudioConfigPagesAlsaTest, AWrongGroupTextIsShownAndNothingIsSaved) {
  Config()->Flush();
  const struct {
    bool Output;
    const char* Text;
    const char* Message;
  } cases[] = {
      {true, "1,x",
       "ALSA device skarvel_file, output groups: Error parsing channel group configuration \"1,x\": 'x' is not a "
       "valid integer value"},
      {false, "1,2;9,10", "ALSA device skarvel_file, input groups: Channel 9 does not exist (8 channels)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // A new form for each case, so the bad text of the first is gone before the second is tried.
    TConfigMainForm form(Instance());
    TBassAlsaConfigPageForm* alsa = nullptr;
    for (auto* page : form.ConfigPages())
      if (auto* found = dynamic_cast<TBassAlsaConfigPageForm*>(page)) alsa = found;
    ASSERT_NE(alsa, nullptr) << "the ALSA page is in the configuration program";
    ASSERT_TRUE(SelectPcm(*alsa));
    // Eight channels are set in the page while the store has 6. The second case's message thus
    // counts the edited number, and reading 6 afterwards shows that no part of the section was
    // written.
    alsa->ChannelsBox()->setValue(8);
    QLineEdit* edit = c.Output ? alsa->OutputGroupsEdit() : alsa->InputGroupsEdit();
    edit->setText(c.Text);
    emit edit->textEdited(edit->text());  // as typed by the user
    TDialogServiceScope dialogs;
    EXPECT_FALSE(form.Save());
    ASSERT_FALSE(dialogs->MessageBoxes.empty());
    EXPECT_NE(dialogs->MessageBoxes.back().Text.find(c.Message), std::string::npos) << dialogs->MessageBoxes.back().Text;
    EXPECT_EQ(Read("bass", "ALSA Device skarvel_file", "Channels"), "6");
    EXPECT_EQ(Read("bass", "ALSA Device skarvel_file", c.Output ? "OutputChannelGroups" : "InputChannelGroups"),
              "<missing>");
  }
}

// A JACK server with four playback and two capture ports: the JACK page lists
// it, edits its groups through the pair dialog, and the next start makes one
// entry per group; the routing page sends "Default" to the second pair, and
// a tone played on "Default" arrives at that pair's ports.
class AudioConfigPagesJackTest : public AudioConfigPagesTest {
protected:
  void SetUp() override {
    if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    if (!audio::test::HaveJackd()) GTEST_SKIP() << "jackd is not installed (Debian package jackd2)";
    // The server has to be up before the base SetUp, since the engine makes its JACK entries at
    // the start. TearDown goes the other way and stops the engine while the server still answers.
    fServer = std::make_unique<audio::test::JackTestServer>(256, 48000, 4);
    ASSERT_TRUE(fServer->Start()) << "jackd did not come up";
    AudioConfigPagesTest::SetUp();
  }
  void TearDown() override {
    AudioConfigPagesTest::TearDown();
    fServer.reset();
  }
  void Configure() override {
    // The fixed client name gives the engine's ports known names such as "skarvel-test:out_3",
    // which the routing test connects to.
    WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n[JACK]\nServers=" + fServer->Name() + "\n[JACK Device " +
                            fServer->Name() + "]\nClientName=skarvel-test\n");
  }
  // The same ID the engine gives its entries: the server's name, then the channels of the group
  // joined by a slash.
  std::string Id(const std::string& iChannels) { return "JACK:" + fServer->Name() + ":" + iChannels; }
  std::unique_ptr<audio::test::JackTestServer> fServer;
};

TEST_F(AudioConfigPagesJackTest, TheJackPageListsTheServerAndItsGroupsBecomeDevices) {
  {
    TBassJackConfigPageForm page(nullptr, Instance(), false);
    ASSERT_EQ(page.Servers().size(), 1u);
    const TJackServerSettings& server = page.Servers()[0];
    EXPECT_TRUE(server.Running);
    EXPECT_EQ(server.Rate, 48000);
    EXPECT_EQ(server.PhysicalOutputs.size(), 4u);
    // No channel count is configured, so the box shows the four playback ports of the running
    // server.
    EXPECT_EQ(page.OutputChannelsBox()->value(), 4);
    EXPECT_EQ(page.ClientNameEdit()->text().toStdString(), "skarvel-test");
    // Nothing uses the server: no meters, the note says why.
    EXPECT_FALSE(page.LevelsNote()->isHidden());
    EXPECT_TRUE(page.OutputMeter()->parentWidget()->isHidden());
    page.SetGroupsDialogRunner([](TEditChannelGroupsForm& iDialog) {
      // Four ports make two rows, named after the server's own ports. Unticking the first leaves
      // "3,4".
      EXPECT_EQ(iDialog.Channels()->count(), 2);
      EXPECT_EQ(iDialog.Channels()->item(1)->text().toStdString(), "system:playback_3 + system:playback_4");
      iDialog.Channels()->item(0)->setCheckState(Qt::Unchecked);
      return true;
    });
    page.EditGroups(true);
    EXPECT_EQ(page.OutputGroupsEdit()->text().toStdString(), "3,4");
    page.SaveSettings();
  }
  EXPECT_EQ(Read("bass", "JACK Device " + fServer->Name(), "OutputChannelGroups"), "3,4");
  {
    // An output in use: the page meters the server's output mixer.
    auto entry = std::dynamic_pointer_cast<IPlaybackDevice>(Instance().GetPlaybackDevices()->FindByID(Id("1/2")));
    ASSERT_TRUE(entry);
    // The sink keeps the output open while the page is built; the page shows its meters because of
    // it. It is released at the end of the block.
    IAudioSinkPtr sink = entry->Open();
    TBassJackConfigPageForm page(nullptr, Instance(), false);
    EXPECT_FALSE(page.OutputMeter()->parentWidget()->isHidden());
    EXPECT_TRUE(page.LevelsNote()->isHidden());
  }
  // The general page lists the server's entries among the devices.
  EXPECT_FALSE(TBassAudioConfigPageForm(nullptr, Instance(), false)
                   .InfoList()
                   ->findItems(QString::fromStdString(Id("1/2")), Qt::MatchContains)
                   .isEmpty());
  Restart();
  std::vector<std::string> jackOutputs;
  auto list = Instance().GetPlaybackDevices();
  for (int i = 0; i < list->GetCount(); ++i)
    if (list->GetAudioDevice(i)->GetDeviceClass() == DEVICE_CLASS_JACK) jackOutputs.push_back(list->GetAudioDevice(i)->GetID());
  EXPECT_EQ(jackOutputs, (std::vector<std::string>{Id("3/4")}));
}

TEST_F(AudioConfigPagesJackTest, APlayerRoutedThroughThePageIsHeardOnTheJackPorts) {
  constexpr int64_t kFrames = 2 * 48000;
  // Room for the two seconds of tone and ten more, 576000 frames in all.
  audio::test::JackTestClient tester(fServer->Name(), 2, kFrames + 10 * 48000);  // room for a late start on a busy machine
  ASSERT_TRUE(tester.Ok());
  // Applied but not saved, so it is the live routing that the sink created next follows.
  ASSERT_TRUE(RouteThroughPage("Default", Id("3/4"), false));
  IAudioSinkPtr sink = Instance().GetService<IAudioCreators>()->CreatePlaybackSink("Default");
  // Our ports are there once the routed output is in use.
  for (int k = 0; k < 2; ++k)
    ASSERT_TRUE(tester.Connect("skarvel-test:out_" + std::to_string(k + 3), tester.InPort(k)));
  audio::test::ToneSource tone;
  // The tone ends by itself after 96000 frames, which makes its exact length at the other end
  // something to check.
  tone.Frames = kFrames;
  const audio::HSTREAM source =
      audio::StreamCreate(48000, 2, audio::SAMPLE_FLOAT | audio::STREAM_DECODE, &audio::test::ToneSource::Proc, &tone);
  ASSERT_TRUE(audio::MixerStreamAddChannel(sink->GetHandle(), source, 0));
  ASSERT_TRUE(WaitRealFor([&] { return audio::ChannelIsActive(source) == audio::ACTIVE_STOPPED; }, 8000));
  // The source has been read to its end, but its last frames may still be on the way through the
  // mixer and the server. Waiting for 4800 more captured frames, 100 ms, lets them arrive.
  const size_t ended = tester.Captured();
  ASSERT_TRUE(WaitRealFor([&] { return tester.Captured() >= ended + 4800; }, 2000));
  const auto report = audio::test::AnalyzeTone(tester.Capture(), 2, 0, 48000, 1000);
  // Exactly as many frames as were played: a gap or a repeated block between the mixer and the
  // ports would change the length.
  EXPECT_EQ(report.Length(), kFrames);
  EXPECT_NEAR(report.Frequency, 1000, 0.01);
  // The sink goes before the source it was mixing. The source is freed while the tone object is
  // still alive, as its callback reads from it.
  sink.reset();
  audio::StreamFree(source);
}

// A PulseAudio daemon with its null sink: the PulseAudio page lists it, and
// "Default" routed to it through the page is heard on the sink's monitor.
class AudioConfigPagesPulseTest : public AudioConfigPagesTest {
protected:
  void SetUp() override {
    if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    if (!audio::test::HavePulseaudio()) GTEST_SKIP() << "pulseaudio is not installed (Debian package pulseaudio)";
    // Started before the base SetUp, so that the engine finds the null sink and its monitor when
    // it lists the devices.
    fServer = std::make_unique<audio::test::PulseTestServer>();
    ASSERT_TRUE(fServer->Start()) << "pulseaudio did not come up";
    AudioConfigPagesTest::SetUp();
  }
  void TearDown() override {
    AudioConfigPagesTest::TearDown();
    fServer.reset();
  }
  std::unique_ptr<audio::test::PulseTestServer> fServer;
};

TEST_F(AudioConfigPagesPulseTest, TheNullSinkIsListedAndAPlayerRoutedToItIsHeard) {
  {
    TBassPulseConfigPageForm page(nullptr, Instance(), false);
    bool listed = false;
    // The sink's name is in the tooltip of the second column, so the test does not depend on the
    // text shown there.
    for (int r = 0; r < page.DeviceTable()->rowCount(); ++r)
      listed = listed || page.DeviceTable()->item(r, 1)->toolTip() == "skarvel_null";
    EXPECT_TRUE(listed);
  }
  ASSERT_TRUE(RouteThroughPage("Default", "PULSE:skarvel_null", true));
  EXPECT_EQ(Read("devices", "Playback", "Default"), "PULSE:skarvel_null");
  auto monitor = std::dynamic_pointer_cast<IBassRecordDevice>(
      Instance().GetRecordDevices()->FindByID("PULSE:skarvel_null.monitor"));
  ASSERT_TRUE(monitor);
  // The client stream is opened before anything plays, so it records the sink's silence first and
  // then the constant.
  const uint32_t client = monitor->CreateClientStream();
  IAudioSinkPtr sink = Instance().GetService<IAudioCreators>()->CreatePlaybackSink("Default");
  // The two channels differ in size and sign, so swapped or mixed channels would be noticed. Both
  // values are exact in binary, which lets the test compare them without a tolerance.
  TConstantSource constant{{0.25f, -0.5f}};
  const audio::HSTREAM source = constant.Create();
  ASSERT_TRUE(audio::MixerStreamAddChannel(sink->GetHandle(), source, 0));
  const std::vector<float> played{0.25f, -0.5f};
  // Reads out what the client stream has waiting and returns its last stereo frame, or nothing
  // when no full frame came.
  auto hear = [&] {
    std::vector<float> block(4096), last;
    while (true) {
      const auto r = audio::ChannelGetData(client, block.data(), static_cast<audio::DWORD>(block.size() * 4));
      // The first value is the library's error result, and 8 bytes are one frame of two floats.
      // Reading stops at either with the frame kept from the block before.
      if (r == 0xFFFFFFFFu || r < 8) return last;
      // The result counts bytes: a full block of 16384 is 4096 floats, so the last frame is at
      // 4094 and 4095.
      last.assign(block.begin() + r / 4 - 2, block.begin() + r / 4);
    }
  };
  // The first tries may hear silence or nothing yet, so the reading is repeated until the played
  // values arrive or five seconds have passed.
  EXPECT_TRUE(WaitRealFor([&] { return hear() == played; }, 5000));
  sink.reset();
  audio::StreamFree(source);
  monitor->FreeClientStream(client);
}

}  // namespace
}  // namespace skarvel::test

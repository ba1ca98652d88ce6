/*
 * Tests how configuration pages are described, placed in a navigation tree, loaded, applied and
 * saved, both in the main configuration form and in the control panel. Small test pages, each
 * editing one stored value, are registered with an instance's factory, and the forms build their
 * pages from it. The usual path is to prepare the store, register pages, construct the form, edit
 * its widgets, then save or cancel and compare the store and the file on disk. Further tests cover
 * reading and writing player and playlist settings and the colours and sections supplied by the
 * skin.
 */
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "GUI/Config/ConfigMainForm.h"
#include "GUI/Config/ControlPanel.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"

namespace skarvel::test {
namespace {

// A page over one key of "Skarvel": shows it, applies and saves it.
class TValuePage : public TBaseConfigPageForm {
  SKARVEL_GUI_FORM(TValuePage, TBaseConfigPageForm)
public:
  // Pages derived from this one pass their own section, so that two pages open in one form do not
  // overwrite each other's "Value".
  TValuePage(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime, std::string iSection = "ValuePage")
      : TBaseConfigPageForm(iOwner, iInstance, iRuntime), fSection(std::move(iSection)), fEdit(new QLineEdit(MainPanel())) {
    // The layout must be installed on the panel first, since layout() in the next line returns
    // null for a widget that has none.
    new QVBoxLayout(MainPanel());
    MainPanel()->layout()->addWidget(fEdit);
    // The store is read only here, at construction. A test that wants a stored value to show must
    // write it before it creates the form.
    fEdit->setText(QString::fromStdString(Instance().GetConfig()->ReadString("Skarvel", Section(), "Value", "")));
  }
  void ApplySettings() override {
    // The text "bad" makes the page refuse its settings. The throw comes before the counter, so a
    // refused call is not counted in Applied.
    if (fEdit->text() == "bad") throw EMessage("The value is not accepted.");
    ++Applied;
  }
  // Writes to the configuration object only. Getting the value into the file is left to the form
  // that calls this.
  void SaveSettings() override {
    Instance().GetConfig()->WriteString("Skarvel", Section(), "Value", fEdit->text().toStdString());
  }
  const std::string& Section() const { return fSection; }
  std::string fSection;
  QLineEdit* fEdit;
  // Counts the accepted ApplySettings calls, which lets tests tell whether a form applied a page
  // and how often.
  int Applied = 0;
};

// The interfaces by which a screen object asks the control panel for a page.
class IActionsPage {
public:
  static constexpr TGUID IID = "{3E0D5A71-6C2B-4F8E-9A14-B7D2C05E8F31}"_guid;
  virtual ~IActionsPage() = default;
};
SKARVEL_REGISTER_INTERFACE(IActionsPage);
class ICommandsPage {
public:
  static constexpr TGUID IID = "{A85F2C06-19E4-4B7D-8C3A-5D60E1F74B92}"_guid;
  virtual ~ICommandsPage() = default;
};
SKARVEL_REGISTER_INTERFACE(ICommandsPage);

class TActionsPage : public TValuePage, public IActionsPage {
  SKARVEL_GUI_FORM(TActionsPage, TValuePage)
public:
  // The run-time mark decides whether the control panel creates this page itself or shows a
  // placeholder for it. The configuration form shows pages with and without the mark.
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Actions").RuntimeConfigPage(); }
  TActionsPage(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
      : TValuePage(iOwner, iInstance, iRuntime, "ActionsPage") {}
};

class TCommandsPage : public TValuePage, public ICommandsPage {
  SKARVEL_GUI_FORM(TCommandsPage, TValuePage)
public:
  // The backslash separates tree levels: this page becomes the node "Commands" below "Actions".
  // Without the run-time mark the control panel shows only a placeholder for it.
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Actions\\Commands"); }
  TCommandsPage(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
      : TValuePage(iOwner, iInstance, iRuntime, "CommandsPage") {}
};

// Inherits the run-time mark and replaces the path.
class TActionsCopyPage : public TActionsPage {
  SKARVEL_GUI_FORM(TActionsCopyPage, TActionsPage)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Audio Settings\\General"); }
  using TActionsPage::TActionsPage;
};

class ConfigPagesTest : public InstanceFixture {
protected:
  // Replaces message boxes for the length of a test. The answers must be set before the call that
  // asks, and the texts shown are kept in MessageBoxes.
  TDialogServiceScope fDialogs;
  std::shared_ptr<TInstanceData> fInstance;

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
  }
  void TearDown() override {
    // The instance goes first, so that it no longer exists when the base fixture cleans up.
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  // Registers a page through its adapter, which is what the forms look up in the factory. A higher
  // priority comes earlier: 91 is placed before 90, and the page positions used in the tests
  // depend on that.
  template <class P>
  void RegisterPage(int iPriority) {
    fInstance->GetFactory().RegisterClass(IConfigPageAdapter::IID, ConfigPageAdapter<P>(), iPriority);
  }
  // Reads the file on disk and not the configuration object, so it shows only what has been
  // flushed.
  std::string MainFile() {
    std::ifstream in(fRoot / "config" / "Skarvel.ini");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Looks at direct children only and compares the whole text of column 0. The result is null if
  // there is no such child.
  static QTreeWidgetItem* Child(QTreeWidgetItem* iParent, const QString& iText) {
    for (int i = 0; i < iParent->childCount(); ++i)
      if (iParent->child(i)->text(0) == iText) return iParent->child(i);
    return nullptr;
  }
  static QTreeWidgetItem* Top(QTreeWidget* iTree, const QString& iText) {
    for (int i = 0; i < iTree->topLevelItemCount(); ++i)
      if (iTree->topLevelItem(i)->text(0) == iText) return iTree->topLevelItem(i);
    return nullptr;
  }
  // Goes from a tree node to its page: the node holds an index into the widget stack, and the page
  // wanted is the one whose parent is the stack's widget at that index. The result is null if no
  // page is found there or if it is not a TValuePage.
  TValuePage* PageOf(TConfigMainForm& iForm, QTreeWidgetItem* iNode) {
    const int index = ConfigPageNodeIndex(*iNode);
    for (auto* page : iForm.ConfigPages())
      if (page->parentWidget() == iForm.Pages()->widget(index)) return dynamic_cast<TValuePage*>(page);
    return nullptr;
  }
};

TEST_F(ConfigPagesTest, DescriptionsInheritTheRuntimeMarkAndReplaceThePath) {
  EXPECT_EQ(DescribeConfigPage<TActionsPage>().Path, "Actions");
  EXPECT_TRUE(DescribeConfigPage<TActionsPage>().Runtime);
  EXPECT_FALSE(DescribeConfigPage<TCommandsPage>().Runtime);
  // The copy page sets only a path, so its run-time mark can come only from the description of its
  // base class, while its own path replaces the inherited "Actions".
  EXPECT_EQ(DescribeConfigPage<TActionsCopyPage>().Path, "Audio Settings\\General");
  EXPECT_TRUE(DescribeConfigPage<TActionsCopyPage>().Runtime);
  auto adapter = ConfigPageAdapter<TCommandsPage>();
  auto page = std::dynamic_pointer_cast<IConfigPageAdapter>(adapter);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->GetConfigPath(), "Actions\\Commands");
  EXPECT_FALSE(page->IsRuntimeConfigPage());
}

TEST_F(ConfigPagesTest, NavigationTreeSharesGroupNodesInEitherOrder) {
  // With "Actions\\Commands" added first, "Actions" starts as a mere group node and must take
  // index 4 when its own page arrives. Both orders have to end in one top node with one child.
  for (bool commandsFirst : {false, true}) {
    SCOPED_TRACE(commandsFirst ? "commands first" : "actions first");
    QTreeWidget tree;
    if (commandsFirst) AddConfigPageNode(tree, "Actions\\Commands", 5);
    AddConfigPageNode(tree, "Actions", 4);
    if (!commandsFirst) AddConfigPageNode(tree, "Actions\\Commands", 5);
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    QTreeWidgetItem* actions = tree.topLevelItem(0);
    EXPECT_EQ(ConfigPageNodeIndex(*actions), 4);
    ASSERT_EQ(actions->childCount(), 1);
    EXPECT_EQ(ConfigPageNodeIndex(*actions->child(0)), 5);
  }
  QTreeWidget tree;
  AddConfigPageNode(tree, "Audio Settings\\General", 4);
  AddConfigPageNode(tree, "Audio Settings\\General", 5);
  AddConfigPageNode(tree, "General", 6);  // found anywhere in the tree, but it already opens a page
  ASSERT_EQ(tree.topLevelItemCount(), 2);
  QTreeWidgetItem* audio = tree.topLevelItem(0);
  // No page was added for "Audio Settings" itself, so its node is only a group and has the index
  // -1.
  EXPECT_EQ(ConfigPageNodeIndex(*audio), -1);
  ASSERT_EQ(audio->childCount(), 2);  // two pages of one path: two nodes
  EXPECT_EQ(ConfigPageNodeIndex(*audio->child(0)), 4);
  EXPECT_EQ(ConfigPageNodeIndex(*audio->child(1)), 5);
  EXPECT_EQ(tree.topLevelItem(1)->text(0), "General");
  EXPECT_EQ(ConfigPageNodeIndex(*tree.topLevelItem(1)), 6);
}

TEST_F(ConfigPagesTest, MainFormLoadsPagesAndSavesLayoutAndPagesToTheStore) {
  // Must precede the form, because the page reads its stored value while it is being constructed.
  fInstance->GetConfig()->WriteString("Skarvel", "CommandsPage", "Value", "stored");
  RegisterPage<TCommandsPage>(90);
  RegisterPage<TActionsPage>(90);
  TConfigMainForm form(*fInstance);
  form.show();
  QTreeWidgetItem* actions = Top(form.Menu(), "Actions");
  ASSERT_NE(actions, nullptr);
  QTreeWidgetItem* commands = Child(actions, "Commands");
  ASSERT_NE(commands, nullptr);
  TValuePage* commandsPage = PageOf(form, commands);
  TValuePage* actionsPage = PageOf(form, actions);
  ASSERT_TRUE(commandsPage && actionsPage);
  EXPECT_EQ(commandsPage->fEdit->text(), "stored");
  form.SelectNode(commands);
  EXPECT_EQ(form.CurrentPage(), ConfigPageNodeIndex(*commands));
  EXPECT_EQ(form.Pages()->currentWidget(), commandsPage->parentWidget()) << form.CurrentPage();

  commandsPage->fEdit->setText("edited");
  // The count box creates the nodes at once, so the second playlist, child 1, can be selected
  // straight away.
  form.PlaylistCountBox()->setValue(2);
  QTreeWidgetItem* secondPlaylist = form.PlaylistsNode()->child(1);
  // The playlist and player editors work on the selected node. Each selection must therefore come
  // before its edits: the comment goes to Playlist1, the name to that playlist's first player.
  form.SelectNode(secondPlaylist);
  form.AutoCommentEdit()->setPlainText("line one\nline two");
  form.SelectNode(secondPlaylist->child(0));
  form.PlayerNameEdit()->setText("Left");
  QTest::mouseClick(form.SaveButton(), Qt::LeftButton);

  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(commandsPage->Applied, 1);
  // The actions page was never selected, yet it is applied too: saving goes through the loaded
  // pages, not just the visible one.
  EXPECT_EQ(actionsPage->Applied, 1);
  // Flushed: the file holds what was saved.
  const std::string file = MainFile();
  EXPECT_NE(file.find("Value=edited"), std::string::npos) << file;
  EXPECT_NE(file.find("PlaylistCount=2"), std::string::npos) << file;
  EXPECT_NE(file.find("Name=Left"), std::string::npos) << file;
  auto config = fInstance->GetConfig();
  // An ini value takes up one line, so the line break is stored as a backslash and an "n".
  // ReadPlaylistConfig turns the pair back into a line break.
  EXPECT_EQ(config->ReadString("gui", "Playlist1", "AutoCommentFormat", ""), "line one\\nline two");
  EXPECT_EQ(ReadPlaylistConfig(config, 1).AutoCommentFormat, "line one\nline two");
}

TEST_F(ConfigPagesTest, CancelLeavesTheStoreUntouched) {
  fInstance->GetConfig()->WriteString("Skarvel", "ActionsPage", "Value", "kept");
  // Without the flush, the copy of the file taken next could lack "kept", and the comparison at
  // the end would not be against the stored state.
  fInstance->GetConfig()->Flush();
  const std::string before = MainFile();
  RegisterPage<TActionsPage>(90);
  TConfigMainForm form(*fInstance);
  form.show();
  PageOf(form, Top(form.Menu(), "Actions"))->fEdit->setText("typed");
  // Together with the text above, this leaves both a page and the form's own layout changed, and
  // Cancel has to drop both.
  form.PlaylistCountBox()->setValue(5);

  fDialogs->MessageBoxAnswers = {mrNo};
  QTest::mouseClick(form.CancelButton(), Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());  // "No": the edits stay
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Discard all changes and close?");

  fDialogs->MessageBoxAnswers = {mrYes};
  QTest::mouseClick(form.CancelButton(), Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(fInstance->GetConfig()->ReadString("Skarvel", "ActionsPage", "Value", ""), "kept");
  // The box was set to 5. Reading 1, which is also the default passed here, shows that the new
  // count did not reach the store.
  EXPECT_EQ(fInstance->GetConfig()->ReadInteger("Skarvel", "General", "PlaylistCount", 1), 1);
  EXPECT_EQ(MainFile(), before);
}

TEST_F(ConfigPagesTest, PageErrorKeepsTheFormOpenWithItsMessageAndStopsTheSave) {
  // Priority 91 puts the failing page in front. Its exception must end the save before the page
  // with priority 90 is applied, which is why that page's counter is expected to stay at 0.
  RegisterPage<TActionsPage>(91);
  RegisterPage<TCommandsPage>(90);
  TConfigMainForm form(*fInstance);
  form.show();
  QTreeWidgetItem* actions = Top(form.Menu(), "Actions");
  PageOf(form, actions)->fEdit->setText("bad");
  TValuePage* commands = PageOf(form, Child(actions, "Commands"));
  commands->fEdit->setText("never saved");
  QTest::mouseClick(form.SaveButton(), Qt::LeftButton);
  EXPECT_TRUE(form.isVisible());
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "The value is not accepted.");
  EXPECT_EQ(commands->Applied, 0);
  EXPECT_EQ(fInstance->GetConfig()->ReadString("Skarvel", "CommandsPage", "Value", ""), "");
  EXPECT_EQ(MainFile().find("never saved"), std::string::npos);
}

TEST_F(ConfigPagesTest, PlaylistAndPlayerNodesFollowTheCountsWithTheirRoutingNodes) {
  TConfigMainForm form(*fInstance);
  auto routing = fInstance->GetPlaybackRouting();
  ASSERT_TRUE(routing);
  // Counts the routing nodes whose ID begins with "Player". Calling rfind with position 0 can
  // match only at the start, so it serves as a prefix test.
  auto playerNodes = [&] {
    int count = 0;
    for (const auto& node : routing->GetNodes())
      if (node.NodeID.rfind("Player", 0) == 0) ++count;
    return count;
  };
  form.PlaylistCountBox()->setValue(2);
  ASSERT_EQ(form.PlaylistsNode()->childCount(), 2);
  EXPECT_EQ(form.PlaylistsNode()->child(1)->text(0), "Playlist 2");
  EXPECT_EQ(form.PlaylistsNode()->child(1)->childCount(), 2);  // default player count
  EXPECT_EQ(playerNodes(), 2 * 2 * 2);                          // playback and PFL per player
  // The player count box changes the selected playlist only, so the second one must be selected
  // first.
  form.SelectNode(form.PlaylistsNode()->child(1));
  form.PlayerCountBox()->setValue(3);
  EXPECT_EQ(form.PlaylistsNode()->child(1)->childCount(), 3);
  // The first playlist keeps 2 players with 2 nodes each, 4 in all. The second now has 3 players
  // and 6 nodes, which makes 10.
  EXPECT_EQ(playerNodes(), 2 * 2 + 3 * 2);
  form.PlaylistCountBox()->setValue(0);
  EXPECT_EQ(form.PlaylistsNode()->childCount(), 0);
  EXPECT_EQ(playerNodes(), 0);
}

TEST_F(ConfigPagesTest, OptionSetsWriteTheOfferedMembersAndKeepTheOthers) {
  auto config = fInstance->GetConfig();
  // Auto-hide is not among the options the form offers for the progress bar. It is stored
  // beforehand to show that saving the offered options leaves this key alone.
  config->WriteOnOff("gui", "Player0_0", "ProgressBarAutoHide", true);
  config->WriteOnOff("gui", "Player0_0", "WaveformTitles", true);
  config->WriteOnOff("Skarvel", "Playlist0", "AllowAutomation", false);
  TConfigMainForm form(*fInstance);
  form.show();
  form.SelectNode(form.PlaylistsNode()->child(0));
  TCheckList* control = form.PlaylistControlOptionsList();
  ASSERT_GT(control->count(), 0);
  EXPECT_EQ(control->item(0)->text(), "Allow automation mode");
  EXPECT_EQ(control->item(0)->checkState(), Qt::Unchecked);  // the stored key, not the default
  control->item(0)->setCheckState(Qt::Checked);
  form.SelectNode(form.PlaylistsNode()->child(0)->child(0));
  TCheckList* progress = form.PlayerProgressBarList();
  // The count guards the indexes used below and confirms that auto-hide is not offered.
  ASSERT_EQ(progress->count(), 4);  // Enabled, Ramp, Split, Nearest ramp: no auto-hide
  EXPECT_EQ(progress->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(progress->item(1)->checkState(), Qt::Checked);  // Ramp is on by default
  progress->item(0)->setCheckState(Qt::Checked);
  QTest::mouseClick(form.SaveButton(), Qt::LeftButton);
  EXPECT_TRUE(config->ReadOnOff("Skarvel", "Playlist0", "AllowAutomation", false));
  // The default passed to the read is false, so true proves that the save wrote the key, although
  // the test never touched this option.
  EXPECT_TRUE(config->ReadOnOff("Skarvel", "Playlist0", "HandleFixedTime", false));  // default, written
  EXPECT_TRUE(config->ReadOnOff("gui", "Player0_0", "ProgressBarEnabled", false));
  EXPECT_TRUE(config->ReadOnOff("gui", "Player0_0", "ProgressBarAutoHide", false));  // never shown, kept
  EXPECT_TRUE(config->ReadOnOff("gui", "Player0_0", "WaveformTitles", false));
  EXPECT_TRUE(config->ReadOnOff("gui", "Player0_0", "ShowStartButton", false));
  EXPECT_EQ(config->ReadString("gui", "Player0_0", "DisplayMode", ""), "Remain");
}

TEST_F(ConfigPagesTest, PlayerDefaultsAndFallbackFormats) {
  auto config = fInstance->GetConfig();
  // The colours repeat after four players, so the fifth is "Red" again, while the names run on
  // from "A" to "E".
  const char* const colors[] = {"Red", "Blue", "Yellow", "Green", "Red"};
  for (int q = 0; q < 5; ++q) {
    const TPlayerConfig player = ReadPlayerConfig(config, 0, q);
    EXPECT_EQ(player.Name, std::string(1, char('A' + q)));
    EXPECT_EQ(player.Color, colors[q]);
  }
  // Only the plain ramp format is stored. The ramp overlay has no key of its own and takes over
  // "nn:s!s", whereas the warning overlay, with nothing stored for either, keeps the built-in
  // format.
  config->WriteString("gui", "Playlist0", "TimeFormatRamp", "nn:s!s");
  // The stored count of 12 is not taken as it is: the configuration comes back with
  // CONFIG_MAX_PLAYERS.
  config->WriteInteger("Skarvel", "Playlist0", "PlayerCount", 12);
  const TPlaylistConfig playlist = ReadPlaylistConfig(config, 0);
  EXPECT_EQ(playlist.TimeFormatRampOverlay, "nn:s!s");
  EXPECT_EQ(playlist.TimeFormatEOFWarningOverlay, "hh:n!n:ss");
  EXPECT_EQ(playlist.PlayerCount, CONFIG_MAX_PLAYERS);
}

class ControlPanelTest : public ConfigPagesTest {
protected:
  // Factory order: Actions (run time), Commands (configuration program only).
  void RegisterBoth() {
    RegisterPage<TActionsPage>(91);
    RegisterPage<TCommandsPage>(90);
  }
  // Starts over with a chosen auto-save option. The old instance is released before the file is
  // written, the new one then reads it, and the pages must be registered again because the factory
  // belongs to the instance.
  void Restart(bool iAutoSave) {
    fInstance.reset();
    WriteMain(std::string("[Options]\nControlPanelAutoSave=") + (iAutoSave ? "on" : "off") + "\n");
    fInstance = NewInstance();
    RegisterBoth();
  }
};

TEST_F(ControlPanelTest, OnlyRunTimePagesAreLiveTheOthersArePlaceholders) {
  RegisterBoth();
  TControlPanelForm panel(nullptr, *fInstance, nullptr);
  ASSERT_EQ(panel.ConfigPages().size(), 2u);
  auto* actions = dynamic_cast<TActionsPage*>(panel.ConfigPages()[0]);
  ASSERT_NE(actions, nullptr);
  EXPECT_TRUE(actions->Runtime());
  // The second position still exists, so page numbers match the factory order, but it is filled by
  // a placeholder. The placeholder counts as run-time even though the page it replaces does not.
  auto* placeholder = dynamic_cast<TNotAvailableConfigPageForm*>(panel.ConfigPages()[1]);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_TRUE(placeholder->Runtime());
  QTreeWidgetItem* actionsNode = Top(panel.Menu(), "Actions");
  ASSERT_NE(actionsNode, nullptr);
  // The placeholder keeps the path of the page it stands for, so the tree looks the same as if the
  // page were live.
  ASSERT_NE(Child(actionsNode, "Commands"), nullptr);
  EXPECT_EQ(ConfigPageNodeIndex(*Child(actionsNode, "Commands")), 1);
}

TEST_F(ControlPanelTest, OpensOnTheRequestedPageOrTheOneShownLast) {
  RegisterBoth();
  {
    TControlPanelForm panel(nullptr, *fInstance, nullptr);  // nothing remembered yet: position 0
    panel.show();
    EXPECT_EQ(panel.CurrentPage(), 0);
    // Moves the remembered position to 1. Each block destroys its panel before the next one opens,
    // so the following panel starts from what this one left behind.
    panel.Menu()->setCurrentItem(Child(Top(panel.Menu(), "Actions"), "Commands"));
    EXPECT_EQ(panel.CurrentPage(), 1);
  }
  {
    TControlPanelForm panel(nullptr, *fInstance, nullptr);
    panel.show();
    EXPECT_EQ(panel.CurrentPage(), 1);  // the placeholder shown last
  }
  {
    // The placeholder remembered by its place comes later than the requested
    // page, and the later default wins.
    TControlPanelForm panel(nullptr, *fInstance, &TActionsPage::StaticClassInfo());
    panel.show();
    EXPECT_EQ(panel.CurrentPage(), 1);
    // Puts the remembered position back to 0, so that in the next block the requested page is no
    // longer overruled by the placeholder.
    panel.Menu()->setCurrentItem(Top(panel.Menu(), "Actions"));
  }
  {
    TControlPanelForm panel(nullptr, *fInstance, &TActionsPage::StaticClassInfo());
    panel.show();
    EXPECT_EQ(panel.CurrentPage(), 0);
  }
  {
    // A page that is not live at run time cannot be asked for, and its
    // placeholder is not at the place shown last (0): no default page.
    TControlPanelForm panel(nullptr, *fInstance, &TCommandsPage::StaticClassInfo());
    EXPECT_EQ(panel.DefaultPageNode(), nullptr);
  }
}

TEST_F(ControlPanelTest, OpensOnThePageThatOffersTheAskedInterface) {
  RegisterBoth();
  struct TCase {
    const char* What;
    TGUID Page;
    int Remembered;  // the page shown last
    int Shown;       // -1: no page chosen
  };
  const TCase cases[] = {
      {"the live page asked for", IActionsPage::IID, 0, 0},
      // The placeholder remembered by its place comes later, and the later default wins.
      {"the live page asked for, the placeholder shown last", IActionsPage::IID, 1, 1},
      {"a page that is not live", ICommandsPage::IID, 0, -1},
      {"an interface no page offers", IConfigPageAdapter::IID, 0, -1},
      {"no particular page", ControlPanelLastPage, 1, 1},
      {"no particular page, the first shown last", ControlPanelLastPage, 0, 0},
  };
  for (const TCase& c : cases) {
    // Sets the remembered position directly, so the cases do not depend on each other. When a
    // certain page is asked for, this position can only pick a placeholder: with ICommandsPage and
    // 0 the live page at 0 is not taken, and there is no default. With ControlPanelLastPage the
    // position alone decides.
    fInstance->GetConfig()->WriteInteger("preferences", "ControlPanel", "ActivePage", c.Remembered);
    TControlPanelForm panel(nullptr, *fInstance, c.Page);
    // No default page is expected here, so there is no current page to compare and the panel is
    // not shown.
    if (c.Shown < 0) {
      EXPECT_EQ(panel.DefaultPageNode(), nullptr) << c.What;
      continue;
    }
    panel.show();
    EXPECT_EQ(panel.CurrentPage(), c.Shown) << c.What;
    EXPECT_EQ(panel.Menu()->currentItem(), panel.DefaultPageNode()) << c.What;
  }
}

TEST_F(ControlPanelTest, AutoSaveWritesOnOk) {
  // The panel needs an instance that was started with the option on, so the file is rewritten and
  // the instance replaced first.
  Restart(true);
  TControlPanelForm panel(nullptr, *fInstance, nullptr);
  panel.show();
  EXPECT_FALSE(panel.SaveConfigButton()->isVisible());
  dynamic_cast<TActionsPage*>(panel.ConfigPages()[0])->fEdit->setText("live");
  // With auto-save, OK applies, saves and flushes in one go: the value is expected in the file
  // without any question being asked.
  panel.Ok();
  EXPECT_EQ(panel.result(), QDialog::Accepted);
  EXPECT_NE(MainFile().find("Value=live"), std::string::npos);
}

TEST_F(ControlPanelTest, WithoutAutoSaveOkOnlyAppliesAndSaveConfigurationWrites) {
  Restart(false);
  TControlPanelForm panel(nullptr, *fInstance, nullptr);
  panel.show();
  EXPECT_TRUE(panel.SaveConfigButton()->isVisible());
  auto* page = dynamic_cast<TActionsPage*>(panel.ConfigPages()[0]);
  page->fEdit->setText("applied");
  // Applying reaches the page, whose counter goes to 1, but must leave the store as it was.
  panel.Apply();
  EXPECT_EQ(page->Applied, 1);
  EXPECT_EQ(fInstance->GetConfig()->ReadString("Skarvel", "ActionsPage", "Value", ""), "");

  // The question comes before the pages are applied: the call answered "No" is missing from the
  // three applications counted at the end.
  fDialogs->MessageBoxAnswers = {mrNo};
  panel.SaveConfiguration();
  EXPECT_EQ(fInstance->GetConfig()->ReadString("Skarvel", "ActionsPage", "Value", ""), "");
  fDialogs->MessageBoxAnswers = {mrYes};
  panel.SaveConfiguration();
  EXPECT_NE(MainFile().find("Value=applied"), std::string::npos);

  page->fEdit->setText("only applied");
  panel.Ok();
  EXPECT_EQ(page->Applied, 3);  // Apply, Save Configuration, OK
  // OK applied "only applied" to the page but did not save it, so the store still holds the value
  // from the confirmed save.
  EXPECT_EQ(fInstance->GetConfig()->ReadString("Skarvel", "ActionsPage", "Value", ""), "applied");
}

// "No" must leave the panel open and usable, so the same panel can be cancelled a second time.
// Only "Yes" closes it, with the result Rejected.
TEST_F(ControlPanelTest, CancelAnsweredNoKeepsThePanelOpen) {
  RegisterBoth();
  TControlPanelForm panel(nullptr, *fInstance, nullptr);
  panel.show();
  fDialogs->MessageBoxAnswers = {mrNo};
  panel.Cancel();
  EXPECT_TRUE(panel.isVisible());
  fDialogs->MessageBoxAnswers = {mrYes};
  panel.Cancel();
  EXPECT_FALSE(panel.isVisible());
  EXPECT_EQ(panel.result(), QDialog::Rejected);
}

TEST_F(ConfigPagesTest, ClickCommandAndAutoLoadTypesAreStoredByKey) {
  auto config = fInstance->GetConfig();
  struct TCase {
    const char* Stored;
    TPlayerCommand Command;
    const char* Types;
    TPlaylistItemTypes Expected;
  };
  // Command keys are matched without regard to case, so "pflonoff" gives pcPFLOnOff, and an
  // unknown key gives pcNone. In the type list a single dash stands for no types, and unknown
  // names are dropped: "Music,Nonsense" leaves only pitMusic.
  const TCase cases[] = {
      {"", pcNone, "", TEnumSet<TPlaylistItemTypes>::AllValues()},
      {"pflonoff", pcPFLOnOff, "Music,Jingle", TPlaylistItemTypes{pitMusic, pitJingle}},
      {"StartFadeOut", pcStartFadeOut, "-", TPlaylistItemTypes{}},
      {"Nonsense", pcNone, "Music,Nonsense", TPlaylistItemTypes{pitMusic}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    config->WriteString("gui", "Player0_1", "ClickCommand", c.Stored);
    config->WriteString("Skarvel", "Player0_1", "AutoLoadItemTypes", c.Types);
    const TPlayerConfig player = ReadPlayerConfig(config, 0, 1);
    EXPECT_EQ(player.ClickCommand, c.Command);
    EXPECT_EQ(player.AutoLoadItemTypes, c.Expected);
    // Writing back what was read normalises the text: "pflonoff" is stored as "PFLOnOff". The
    // reads that follow check that the meaning survives the round trip.
    WritePlayerConfig(config, 0, 1, player);
    EXPECT_EQ(config->ReadString("gui", "Player0_1", "ClickCommand", "?"), PlayerCommandKey(c.Command));
    EXPECT_EQ(ReadPlayerConfig(config, 0, 1).AutoLoadItemTypes, c.Expected);
  }
  EXPECT_EQ(PlayerCommandKey(pcPFLOnOff), "PFLOnOff");
  // The last case left its result in the store: the unknown name was dropped on reading and so is
  // not written back.
  EXPECT_EQ(config->ReadString("Skarvel", "Player0_1", "AutoLoadItemTypes", ""), "Music");
}

TEST_F(ConfigPagesTest, PlayerPageEditsClickCommandItemTypesFormatsAndColour) {
  // A caption changes only what the list shows. It has to be stored before the form is built, and
  // the entry is still found at the position pitJingle.
  fInstance->GetConfig()->WriteString("gui", "PlaylistItemTypeCaptions", "Jingle", "Station Jingle");
  TConfigMainForm form(*fInstance);
  form.show();
  form.PlaylistCountBox()->setValue(1);
  QTreeWidgetItem* playlist = form.PlaylistsNode()->child(0);
  form.SelectNode(playlist);
  for (QComboBox* box : form.TimeFormatBoxes()) {
    EXPECT_TRUE(box->isEditable());
    ASSERT_EQ(box->count(), 6);
    EXPECT_EQ(box->itemText(2).toStdString(), TimeFormatChoices()[2].Caption);
  }
  // The stored codes show as their captions.
  EXPECT_EQ(form.TimeFormatBoxes()[0]->currentText().toStdString(), TimeFormatChoices()[0].Caption);  // "hh:n!n:ss"
  // The box shows captions but saves codes: entry 4 is stored as "nn:s!s", as checked below.
  form.TimeFormatBoxes()[1]->setCurrentIndex(4);  // ramp: picked by its caption
  // The boxes can be edited, so a format can be typed in. This text is saved just as entered.
  form.TimeFormatBoxes()[2]->setCurrentText("n:ss");  // ramp overlay
  // Child 1 is the second player, so the edits from here on are saved under Player0_1.
  form.SelectNode(playlist->child(1));

  QComboBox* commands = form.ClickCommandBox();
  ASSERT_EQ(commands->count(), 15);
  EXPECT_EQ(commands->itemText(0), "(none)");
  EXPECT_EQ(commands->itemText(1), "START");
  // This command exists but is not offered in the box, so searching for its value finds nothing.
  EXPECT_EQ(commands->findData(int(pcPausePauseStop)), -1);
  // Entries are found by the command value stored with them, because gaps in the offered commands
  // mean that a position need not equal the value.
  EXPECT_EQ(commands->itemText(commands->findData(int(pcPFLOnOff))), "PFL ON/OFF");
  commands->setCurrentIndex(commands->findData(int(pcStartStop)));

  TCheckList* types = form.AutoLoadItemTypesList();
  ASSERT_EQ(types->count(), 32);
  EXPECT_EQ(types->item(pitJingle)->text(), "Station Jingle");
  EXPECT_EQ(types->item(pitJingle)->checkState(), Qt::Checked);  // every type by default
  // Everything else stays checked, so the saved set must be all types minus pitAdvertising.
  types->item(pitAdvertising)->setCheckState(Qt::Unchecked);

  form.TimeFormatBoxes()[6]->setCurrentText("s!s");  // the player's ramp
  // Takes the place of the colour dialog, which would otherwise wait for a user. It fills in the
  // colour and returns true for "accepted".
  form.PickColorConfig = [](TColorConfig& ioColor) {
    ioColor = TColorConfig(RGBToColor(0x11, 0x22, 0x33));
    return true;
  };
  QTest::mouseClick(form.SelectColorButton(), Qt::LeftButton);
  EXPECT_EQ(form.PlayerColorSwatch()->palette().color(QPalette::Window), QColor(0x11, 0x22, 0x33));
  QTest::mouseClick(form.SaveButton(), Qt::LeftButton);

  auto config = fInstance->GetConfig();
  EXPECT_EQ(config->ReadString("gui", "Playlist0", "TimeFormatRampOverlay", ""), "n:ss");
  EXPECT_EQ(config->ReadString("gui", "Playlist0", "TimeFormatRamp", ""), "nn:s!s");
  EXPECT_EQ(config->ReadString("gui", "Player0_1", "ClickCommand", ""), "StartStop");
  EXPECT_EQ(config->ReadString("gui", "Player0_1", "TimeFormatRamp", ""), "s!s");
  const TPlayerConfig saved = ReadPlayerConfig(config, 0, 1);
  EXPECT_EQ(saved.AutoLoadItemTypes, TEnumSet<TPlaylistItemTypes>::AllValues() - TPlaylistItemTypes{pitAdvertising});
  // The colour is saved as text, so it is parsed back into a TColorConfig before it is compared.
  EXPECT_EQ(ColorToQColor(TColorConfig(saved.Color).FixedColor), QColor(0x11, 0x22, 0x33));
}

TEST_F(ConfigPagesTest, TheColourSwatchShowsWhatTheSkinMakesOfTheText) {
  auto module = CreateInstanceObject<TCoreGUIModule>(*fInstance);
  // The skin manager is reached through this module, so the module must be in the instance's list
  // before GetInstanceSkinManager is called.
  std::dynamic_pointer_cast<TModuleList>(fInstance->GetModules())->Add(module);
  auto skin = std::dynamic_pointer_cast<TSkinManager>(GetInstanceSkinManager(*fInstance));
  ASSERT_TRUE(skin);
  TSkinColorTable table;
  // The pair holds the light colour first and the dark one second. With the mode set to smDark,
  // the swatch has to show 200, 210, 220.
  table.SkinColors[scButtonBorderHover] = {RGBToColor(10, 20, 30), RGBToColor(200, 210, 220)};
  skin->SetTable(table);
  skin->SetMode(smDark);
  TConfigMainForm form(*fInstance);
  form.show();
  form.PlaylistCountBox()->setValue(1);
  form.SelectNode(form.PlaylistsNode()->child(0)->child(0));
  // A single colour is shown as it is in dark mode too, a skin colour is looked up in the table,
  // and of two colours separated by a comma the second is the dark one: "#FFFFFF,#000000" gives
  // black.
  const struct {
    std::string Text;
    QColor Shown;
  } cases[] = {{"#FF8000", QColor(0xFF, 0x80, 0x00)},
               {TColorConfig(scButtonBorderHover).ToString(), QColor(200, 210, 220)},
               {"#FFFFFF,#000000", QColor(0, 0, 0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    form.PlayerColorEdit()->setText(QString::fromStdString(c.Text));
    EXPECT_EQ(form.PlayerColorSwatch()->palette().color(QPalette::Window), c.Shown);
  }
}

TEST_F(ConfigPagesTest, SkinHelpersNeedTheCoreGUIModule) {
  // Caught by hand so that the message can be compared too. If nothing is thrown, ADD_FAILURE
  // reports it.
  try {
    GetInstanceSkinManager(*fInstance);
    ADD_FAILURE() << "no module, no skin manager";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Module not found");
  }
  auto module = CreateInstanceObject<TCoreGUIModule>(*fInstance);
  std::dynamic_pointer_cast<TModuleList>(fInstance->GetModules())->Add(module);
  auto skin = std::dynamic_pointer_cast<TSkinManager>(GetInstanceSkinManager(*fInstance));
  ASSERT_TRUE(skin);
  // A section the skin does not have gives an empty list and not a null pointer, so callers can
  // read from it with their own defaults.
  EXPECT_EQ(GetSkinSectionValues(*fInstance, "Playlist")->GetCount(), 0);
  auto values = TConfigStringList::Create();
  values->WriteString("RowHeight", "22");
  skin->SetSection("Playlist", values);
  auto read = GetSkinSectionValues(*fInstance, "Playlist");
  EXPECT_EQ(read->ReadString("RowHeight", ""), "22");
  read->WriteString("RowHeight", "99");  // a copy: the skin keeps its own
  EXPECT_EQ(GetSkinSectionValues(*fInstance, "Playlist")->ReadString("RowHeight", ""), "22");
}

}  // namespace
}  // namespace skarvel::test

/*
 * Drives the Ember+ configuration dialogs through their widgets and compares what they show with
 * the rule, provider or consumer object behind them. A fixture registers the dialog classes, and
 * its helpers open the dialog for an object and wait for network traffic and form events together.
 * Free functions flatten the rule list, the parameter tree and the rules to strings, so one
 * comparison covers content and order. Where a console is needed, a TEmberConsole provider plays
 * it: values are declared first, the connection is accepted next, and changes are sent after that.
 * Several tests hold the dialog's edited rules against the remote's own, which may differ until
 * OkClicked.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include "Classes/core/Exceptions.h"
#include "GUI/GUIFixtures.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Framework/ListTreeView.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/EmberPlus/EmberConsole.h"
#include "modules/EmberPlus/GUI/EmberPlusConfigForms.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Gives the Lawo dialog a fixed player layout to edit, set straight in the base class's fields by
// the constructor, so no console has to report one.
class TEmberGUITestLawo : public TLawoEmberPlusConsumerRemote {
public:
  explicit TEmberGUITestLawo(IInstanceData& iInstance) : TLawoEmberPlusConsumerRemote(iInstance) {
    fPlaybackControlCount = 1;
    // Playback control 0 gets three players, so valid player indexes in the Lawo test are 0 to 2.
    fPlayerCount[0] = 3;
  }
};

// Opens dialogs the way the program does, by looking up an adapter for the object, so a class
// missing from the module's description makes a test fail here too.
class EmberPlusConfigFormsTest : public RemoteCommandTestBase {
protected:
  void SetUp() override {
    TModuleDescription d;
    // The module fills in a description and its classes are registered from that list; a dialog
    // added to the module is therefore known here without a change to this fixture.
    TEmberPlusGUIModule::DescribeModule(d);
    for (const auto& c : d.Classes) fInstance.Factory().RegisterClass(c.GUID, c.CreateAdapter());
    // The rule class is registered separately, under its interface's IID, beside the classes taken
    // from the GUI module.
    fInstance.Factory().RegisterClass<TEmberPlusCommand>(IEmberPlusCommand::IID);
  }
  void TearDown() override {
    // Pending events are handled before the base class tears down, while what they may refer to
    // still exists.
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
  // Throws when no adapter is found or when the dialog has another type than F, so a test stops
  // with a message instead of using a null pointer.
  template <class F>
  std::unique_ptr<F> Dialog(const IInterfacePtr& iObject) {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, iObject);
    if (!adapter) throw EMessage("no dialog");
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, fInstance, iObject, nullptr));
    auto* typed = dynamic_cast<F*>(form.get());
    if (!typed) throw EMessage("another dialog");
    // Ownership is let go after the cast has succeeded. On a mismatch the first pointer still owns
    // the form and destroys it as the exception leaves.
    form.release();
    return std::unique_ptr<F>(typed);
  }
  // Waits for what comes over the network and through the form's events.
  bool Shows(const std::function<bool()>& iCondition) {
    return WaitForNetwork(
        [&] {
          // Events are handled inside the condition, on each poll: data that has arrived may still
          // have to pass through the event queue before a widget shows it.
          DrainEvents(2);
          return iCondition();
        },
        10, fClock.get());
  }
  // Condition and value keep what a new rule has; tests that depend on them set them afterwards.
  std::shared_ptr<TEmberPlusCommand> Rule(const std::string& iParameter, const std::string& iCommand) {
    auto rule = CreateInstanceObject<TEmberPlusCommand>(fInstance);
    rule->SetParameter(iParameter);
    rule->SetCommand(iCommand);
    return rule;
  }
};

// The rows of the rule list page as it shows them, cells joined by "|".
std::vector<std::string> EmberPageRows(TBaseEmberPlusConsumerRemoteConfigForm& iForm) {
  // Reads the view's model rather than the remote's list, so the result is what the user sees. An
  // empty cell still gets its separator: path, any condition, no value and command ON give
  // "a/On|*||ON".
  QAbstractItemModel* model = iForm.CommandsPage()->TreeView()->model();
  std::vector<std::string> rows;
  for (int r = 0; r < model->rowCount(); ++r) {
    std::string row;
    for (int c = 0; c < model->columnCount(); ++c)
      row += (c ? "|" : "") + model->index(r, c).data().toString().toStdString();
    rows.push_back(row);
  }
  return rows;
}

// Looks at one level only: the top level when iParent is null, else the parent's direct children.
// Returns the first item whose name matches, or null, which lets a wait poll until the item
// appears.
QTreeWidgetItem* EmberChild(QTreeWidget* iTree, QTreeWidgetItem* iParent, const std::string& iName) {
  const int count = iParent ? iParent->childCount() : iTree->topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* item = iParent ? iParent->child(i) : iTree->topLevelItem(i);
    if (item->text(0).toStdString() == iName) return item;
  }
  return nullptr;
}

// Keeps the tree's order, so comparing the result also checks the sorting. iParent must not be
// null.
std::vector<std::string> EmberChildNames(QTreeWidgetItem* iParent) {
  std::vector<std::string> names;
  for (int i = 0; i < iParent->childCount(); ++i) names.push_back(iParent->child(i)->text(0).toStdString());
  return names;
}

// Joins parameter, value and command with single spaces and leaves the condition out. Empty parts
// show as gaps: no value gives "a/On  ON" with two spaces, no command gives "a/b/Gain -5 " with
// one at the end.
std::vector<std::string> EmberRuleTexts(const IEmberPlusCommandListPtr& iList) {
  std::vector<std::string> texts;
  for (int i = 0; i < iList->GetCount(); ++i)
    texts.push_back(iList->GetItem(i)->GetParameter() + " " + iList->GetItem(i)->GetValue() + " " +
                    iList->GetItem(i)->GetCommand());
  return texts;
}

}  // namespace

TEST_F(EmberPlusConfigFormsTest, TheRuleEditorReadsAndWritesTheRule) {
  auto rule = Rule("a/b/Gain", "LOG $VALUE");
  rule->SetValueCondition(dcGreater);
  rule->SetValue("-10");
  auto form = Dialog<TEmberPlusCommandConfigForm>(rule);
  EXPECT_EQ(form->ParameterEdit()->text().toStdString(), "a/b/Gain");
  EXPECT_EQ(form->ConditionBox()->currentText().toStdString(), ">");
  EXPECT_EQ(form->ValueEdit()->text().toStdString(), "-10");
  EXPECT_EQ(form->CommandBox()->currentText().toStdString(), "LOG $VALUE");
  form->ParameterEdit()->setText("a/On");
  // The enum value serves as the row number, so the box must list the conditions in the order of
  // the enum.
  form->ConditionBox()->setCurrentIndex(dcAny);
  // The command box takes free text, so the command need not be one of its entries.
  form->CommandBox()->setEditText("PLAYER 1-1 START");
  form->OkClicked();
  EXPECT_EQ(rule->GetParameter(), "a/On");
  EXPECT_EQ(rule->GetValueCondition(), dcAny);
  EXPECT_EQ(rule->GetCommand(), "PLAYER 1-1 START");
}

TEST_F(EmberPlusConfigFormsTest, TheProviderDialogEditsAddressPortAndReadOnly) {
  auto provider = CreateInstanceObject<TEmberPlusProviderRemote>(fInstance);
  auto form = Dialog<TEmberPlusProviderRemoteConfigForm>(provider);
  EXPECT_EQ(form->PortEdit()->text().toStdString(), "9000");
  EXPECT_FALSE(form->ReadOnlyBox()->isChecked());
  form->ReadOnlyBox()->setChecked(true);
  form->PortEdit()->setText("9100");
  form->OkClicked();
  EXPECT_TRUE(provider->GetField("ReadOnly").AsBoolean());
  EXPECT_EQ(provider->GetField("Port").AsInteger(), 9100);
}

// Opens three dialogs in turn on the same remote: one adds a rule and cancels, one removes a rule
// and cancels, one adds a rule and saves. Each starts from what the one before left, so a leak
// from a cancelled dialog would show in the final list.
TEST_F(EmberPlusConfigFormsTest, RulesReachTheRemoteOnlyOnSave) {
  auto remote = CreateInstanceObject<TEmberPlusConsumerRemote>(fInstance);
  remote->GetCommands()->Add(Rule("a/On", "ON"));
  remote->GetCommands()->GetItem(0)->SetValueCondition(dcAny);
  {
    auto form = Dialog<TEmberPlusConsumerRemoteConfigForm>(remote);
    // The page fills through events, so its rows are waited for before they are compared.
    ASSERT_TRUE(ProcessEventsUntil([&] { return EmberPageRows(*form).size() == 1; }));
    EXPECT_EQ(EmberPageRows(*form), std::vector<std::string>{"a/On|*||ON"});
    form->AddRule("a/b/Gain", "-5");
    ASSERT_TRUE(ProcessEventsUntil([&] { return EmberPageRows(*form).size() == 2; }));
    // A rule made from a path and a value compares for equality and has no command yet, hence the
    // bar at the end.
    EXPECT_EQ(EmberPageRows(*form)[1], "a/b/Gain|=|-5|");
    EXPECT_EQ(remote->GetCommands()->GetCount(), 1);
    form->CancelClicked();
  }
  EXPECT_EQ(EmberRuleTexts(remote->GetCommands()), std::vector<std::string>{"a/On  ON"});
  // The page removes a rule from the dialog's list only, after asking.
  {
    // Must be in place before RemoveSelected asks its question; the prepared Yes answers it
    // without a user.
    TDialogServiceScope dialogs;
    dialogs->MessageBoxAnswers = {mrYes};
    auto form = Dialog<TEmberPlusConsumerRemoteConfigForm>(remote);
    ASSERT_TRUE(ProcessEventsUntil([&] { return EmberPageRows(*form).size() == 1; }));
    TListTreeView* view = form->CommandsPage()->TreeView();
    view->setCurrentIndex(view->model()->index(0, 0));
    // The current index alone need not mark the whole row, so the row is selected explicitly
    // before the removal.
    view->selectionModel()->select(view->model()->index(0, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form->CommandsPage()->RemoveSelected();
    EXPECT_EQ(form->EditedCommands()->GetCount(), 0);
    EXPECT_EQ(remote->GetCommands()->GetCount(), 1);
    form->CancelClicked();
  }
  auto form = Dialog<TEmberPlusConsumerRemoteConfigForm>(remote);
  form->AddRule("a/b/Gain", "-5");
  form->OkClicked();
  // The old rule comes first and the new one is appended; the cancelled "-5" rule of the first
  // dialog would have appeared here as a third entry.
  EXPECT_EQ(EmberRuleTexts(remote->GetCommands()), (std::vector<std::string>{"a/On  ON", "a/b/Gain -5 "}));
}

TEST_F(EmberPlusConfigFormsTest, TheRuleListShowsAConsolesParameterPathWhole) {
  const std::string parameter = "Ruby/Sources/MIC1/States/Fader Result Start";
  auto remote = CreateInstanceObject<TEmberPlusConsumerRemote>(fInstance);
  remote->GetCommands()->Add(Rule(parameter, "PLAYER 1-1 START"));
  auto form = Dialog<TEmberPlusConsumerRemoteConfigForm>(remote);
  // The fixed width makes the path column and the command column compete for space; in a wide
  // window both checks would pass too easily.
  form->resize(640, 520);
  form->show();
  // The rule list's tab is brought to the front so that its view is laid out at its visible size
  // before widths are measured.
  form->Pages()->setCurrentWidget(form->CommandsPage()->parentWidget());
  ASSERT_TRUE(ProcessEventsUntil([&] { return EmberPageRows(*form).size() == 1; }));
  // Gives the resizing that may follow the arrival of the row a chance to run.
  DrainEvents(2);
  TListTreeView* view = form->CommandsPage()->TreeView();
  const QFontMetrics metrics = view->fontMetrics();
  EXPECT_GE(view->header()->sectionSize(0), metrics.horizontalAdvance(QString::fromStdString(parameter)));
  // The command beside it is still in sight, 640 pixels wide.
  EXPECT_LE(view->header()->sectionViewportPosition(3) + metrics.horizontalAdvance("PLAYER 1-1 START"),
            view->viewport()->width());
  form->CancelClicked();
}

TEST_F(EmberPlusConfigFormsTest, TheMonitorKeepsTheLatestHundredAndOne) {
  auto remote = CreateInstanceObject<TEmberPlusConsumerRemote>(fInstance);
  auto form = Dialog<TEmberPlusConsumerRemoteConfigForm>(remote);
  // Values 0 to 149 go in and 101 stay, so the oldest 49 (0 to 48) are dropped: row 0 then holds
  // 49 and row 100 holds 149.
  for (int i = 0; i < 150; ++i) form->AddMonitorEntry("a/Gain", std::to_string(i));
  ASSERT_EQ(form->MonitorList()->rowCount(), 101);
  EXPECT_EQ(form->MonitorList()->item(0, 1)->text().toStdString(), "49");
  EXPECT_EQ(form->MonitorList()->item(100, 1)->text().toStdString(), "149");
  // Not running: the monitor box is the user's.
  EXPECT_TRUE(form->MonitorBox()->isEnabled());
}

TEST_F(EmberPlusConfigFormsTest, ARunningRemotesDialogShowsItsTreeAndChanges) {
  TEmberConsole console;
  console.Declare("desk/ch10/gain", TGlowTreeValue::NewInteger(-3));
  console.Declare("desk/ch2/gain", TGlowTreeValue::NewInteger(-7));
  console.Declare("desk/ch2/on", TGlowTreeValue::NewBoolean(false));
  auto remote = AddRemote<TEmberPlusConsumerRemote>(
      {{"Host", "127.0.0.1"}, {"Port", std::to_string(console.Listener.Port())}});
  // Accept moves the virtual clock by 100 per attempt, so short delays let a retry come up within
  // few attempts.
  remote->SetRetryDelays(50, 100);
  ASSERT_TRUE(console.Accept(*fClock));
  // Waits until the remote knows the last declared value, since the tree is checked right after
  // the dialog opens, without another wait.
  ASSERT_TRUE(WaitForNetwork([&] { return remote->GetParameterValue("desk/ch2/on") == "false"; }, 10, fClock.get()));
  auto form = Dialog<TEmberPlusConsumerRemoteConfigForm>(remote);
  // The remote is already connected, so the box is ticked but locked, and the host cannot be
  // edited.
  EXPECT_FALSE(form->MonitorBox()->isEnabled());
  EXPECT_TRUE(form->MonitorBox()->isChecked());
  EXPECT_TRUE(form->HostEdit()->isReadOnly());
  // Siblings in natural order: ch2 before ch10.
  QTreeWidgetItem* desk = form->ParameterTree()->topLevelItem(0);
  ASSERT_NE(desk, nullptr);
  ASSERT_EQ(desk->childCount(), 2);
  EXPECT_EQ(desk->child(0)->text(0).toStdString(), "ch2");
  // The console declared ch10 first, and plain text order would also put it before ch2, so this
  // position can come only from natural sorting.
  EXPECT_EQ(desk->child(1)->text(0).toStdString(), "ch10");
  EXPECT_EQ(desk->child(1)->child(0)->text(1).toStdString(), "-3");
  console.Set("desk/ch2/on", TGlowTreeValue::NewBoolean(true));
  ASSERT_TRUE(WaitForNetwork(
      [&] {
        DrainEvents(2);
        // Exactly one row: the values the remote already had when the dialog opened are not listed
        // as changes.
        return form->MonitorList()->rowCount() == 1;
      },
      10, fClock.get()));
  EXPECT_EQ(form->MonitorList()->item(0, 0)->text().toStdString(), "desk/ch2/on");
  EXPECT_EQ(form->MonitorList()->item(0, 1)->text().toStdString(), "true");
  // The dialog is closed while its remote is still active, and the remote is switched off before
  // the console goes out of scope.
  form.reset();
  remote->SetActive(false);
}

TEST_F(EmberPlusConfigFormsTest, TheLawoDialogKeepsEachPlayersSourceAndProduct) {
  auto remote = CreateInstanceObject<TEmberGUITestLawo>(fInstance);
  TLawoEmberPlusConsumerRemoteConfigData data;
  data.ProductID = "Crystal";
  data.PlayerConfig[0][0].SourceName = "MIC1";
  data.PlayerConfig[0][2].SourceName = "PLAY3";
  remote->SetConfigData(data);
  auto form = Dialog<TLawoEmberPlusConsumerRemoteConfigForm>(remote);
  EXPECT_EQ(form->ProductBox()->currentText().toStdString(), "Crystal");
  EXPECT_EQ(form->SourceNameEdit()->maxLength(), 8);
  // The order jumps about on purpose of the check: each switch must load the chosen player's name,
  // and player 1 must come up empty rather than keep "MIC1" from the one before.
  const struct {
    int Player;
    const char* Shown;
  } players[] = {{2, "PLAY3"}, {0, "MIC1"}, {1, ""}};
  for (const auto& p : players) {
    form->SelectPlayer(0, p.Player);
    EXPECT_EQ(form->SourceNameEdit()->text().toStdString(), p.Shown) << p.Player;
  }
  // Player 1 was selected last, so this text belongs to it. OkClicked has to store it although no
  // further switch of player follows; player 0 must keep "MIC1".
  form->SourceNameEdit()->setText("PHONE2");
  form->ProductBox()->setEditText("Ruby");
  form->OkClicked();
  const auto saved = remote->GetConfigData();
  EXPECT_EQ(saved.ProductID, "Ruby");
  EXPECT_EQ(saved.PlayerConfig[0][1].SourceName, "PHONE2");
  EXPECT_EQ(saved.PlayerConfig[0][0].SourceName, "MIC1");
}

TEST_F(EmberPlusConfigFormsTest, TheMonitorOfARemoteThatIsOffBrowsesTheConsoleLevelByLevel) {
  TEmberConsole console;
  console.Declare("desk/ch10/gain", TGlowTreeValue::NewInteger(-3));
  console.Declare("desk/ch2/gain", TGlowTreeValue::NewInteger(-7));
  console.Declare("desk/ch2/on", TGlowTreeValue::NewBoolean(false));
  auto remote = CreateInstanceObject<TEmberPlusConsumerRemote>(fInstance);
  remote->GetCommands()->Add(Rule("old/rule", "OFF"));
  auto form = Dialog<TEmberPlusConsumerRemoteConfigForm>(remote);
  std::vector<std::string> edited;
  // Takes the place of the rule editor's window: notes the parameter and value the new rule was
  // prefilled with, sets a command and returns true, as if the user had pressed OK.
  form->SetRuleEditor([&](const IEmberPlusCommandPtr& iRule) {
    edited.push_back(iRule->GetParameter() + "=" + iRule->GetValue());
    iRule->SetCommand("PLAYER 1-1 START");
    return true;
  });
  // The dialog's unsaved settings are the ones it connects with.
  form->HostEdit()->setText("127.0.0.1");
  form->PortEdit()->setText(QString::number(console.Listener.Port()));
  ASSERT_TRUE(form->MonitorBox()->isEnabled());
  form->MonitorBox()->click();
  ASSERT_TRUE(console.Accept(*fClock));
  // While the dialog's own connection runs, host and port are locked, so what they show stays what
  // it is connected to.
  EXPECT_TRUE(form->HostEdit()->isReadOnly());
  EXPECT_TRUE(form->PortEdit()->isReadOnly());
  QTreeWidget* tree = form->ParameterTree();
  ASSERT_TRUE(Shows([&] { return EmberChild(tree, nullptr, "desk") != nullptr; }));
  QTreeWidgetItem* desk = EmberChild(tree, nullptr, "desk");
  // Only the first level came: the rest is asked for when opened.
  EXPECT_EQ(desk->childCount(), 0);
  // With no children loaded the tree would draw no arrow by itself; the forced indicator is what
  // lets the user open the node and so request its children.
  EXPECT_EQ(desk->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  desk->setExpanded(true);
  ASSERT_TRUE(Shows([&] { return desk->childCount() == 2; }));
  EXPECT_EQ(EmberChildNames(desk), (std::vector<std::string>{"ch2", "ch10"}));
  QTreeWidgetItem* ch2 = EmberChild(tree, desk, "ch2");
  ch2->setExpanded(true);
  ASSERT_TRUE(Shows([&] { return ch2->childCount() == 2; }));
  EXPECT_EQ(EmberChildNames(ch2), (std::vector<std::string>{"gain", "on"}));
  QTreeWidgetItem* on = EmberChild(tree, ch2, "on");
  EXPECT_EQ(on->text(1).toStdString(), "false");
  EXPECT_TRUE(EmberChild(tree, desk, "ch10")->childCount() == 0) << "a node not opened is not fetched";

  // A change the console announces reaches the monitor and the tree.
  console.Set("desk/ch2/on", TGlowTreeValue::NewBoolean(true));
  // One row again: fetching the levels above brought in values too, but those are not changes.
  ASSERT_TRUE(Shows([&] { return form->MonitorList()->rowCount() == 1; }));
  EXPECT_EQ(form->MonitorList()->item(0, 0)->text().toStdString(), "desk/ch2/on");
  EXPECT_EQ(form->MonitorList()->item(0, 1)->text().toStdString(), "true");
  // This is the item found before the change, so the tree has to update it in place rather than
  // build a new one.
  EXPECT_EQ(on->text(1).toStdString(), "true");

  // Double clicks: a node makes no rule, a parameter and a monitor entry do.
  form->AddRuleFromTree(ch2);
  EXPECT_TRUE(edited.empty());
  form->AddRuleFromTree(EmberChild(tree, ch2, "gain"));
  form->AddRuleFromMonitor(0);
  // The node ch2 left no entry; the tree supplies the current value -7, the monitor row the value
  // it recorded.
  EXPECT_EQ(edited, (std::vector<std::string>{"desk/ch2/gain=-7", "desk/ch2/on=true"}));
  // The monitor entry remembers that a rule was made from it.
  EXPECT_TRUE(form->MonitorMessages()[0].WasAdded);
  EXPECT_EQ(EmberRuleTexts(form->EditedCommands()),
            (std::vector<std::string>{"old/rule  OFF", "desk/ch2/gain -7 PLAYER 1-1 START",
                                      "desk/ch2/on true PLAYER 1-1 START"}));
  // Three rules in the dialog, still one in the remote: nothing is handed over before OkClicked.
  EXPECT_EQ(EmberRuleTexts(remote->GetCommands()), std::vector<std::string>{"old/rule  OFF"});

  // Switched off: the connection ends, the tree empties, the settings are free again.
  form->MonitorBox()->click();
  EXPECT_FALSE(form->OwnMonitorRunning());
  // The items held in desk, ch2 and on must not be used from here on.
  EXPECT_EQ(tree->topLevelItemCount(), 0);
  EXPECT_FALSE(form->HostEdit()->isReadOnly());
  form->OkClicked();
  // The rules made while monitoring outlive the connection: one old rule plus two new ones.
  EXPECT_EQ(EmberRuleTexts(remote->GetCommands()).size(), 3u);
  // The remote itself was never switched on by the dialog.
  EXPECT_EQ(remote->GetConsumer(), nullptr);
}

// Covers two ports refused as invalid, one above 65535 and one that is not a number, and a valid
// port on which nobody listens. In all three cases the dialog must return to its idle state.
TEST_F(EmberPlusConfigFormsTest, AMonitorThatCannotConnectSaysWhyAndLetsGo) {
  int closedPort = 0;
  {
    // The listener is opened just to learn a free port number; leaving the block closes it, so a
    // connection there finds no one.
    TTestListener gone;
    closedPort = gone.Port();
  }
  const struct {
    std::string Port;
    std::string Shown;
  } cases[] = {
      {"70000", "Invalid port: 70000"},
      {"x1", "Invalid port: x1"},
      {std::to_string(closedPort), "Unable to connect"},
  };
  for (const auto& c : cases) {
    // A new scope for each case, so MessageBoxes[0] is this case's message and not one left from
    // the case before.
    TDialogServiceScope dialogs;
    auto remote = CreateInstanceObject<TEmberPlusConsumerRemote>(fInstance);
    auto form = Dialog<TEmberPlusConsumerRemoteConfigForm>(remote);
    form->HostEdit()->setText("127.0.0.1");
    form->PortEdit()->setText(QString::fromStdString(c.Port));
    form->MonitorBox()->click();
    // A failed connection may be reported some time after the click, so the message is waited for
    // before the widgets are checked.
    ASSERT_TRUE(Shows([&] { return !dialogs->MessageBoxes.empty(); })) << c.Port;
    // Looks for the expected words inside the message, which may say more than that.
    EXPECT_NE(dialogs->MessageBoxes[0].Text.find(c.Shown), std::string::npos) << dialogs->MessageBoxes[0].Text;
    EXPECT_FALSE(form->MonitorBox()->isChecked()) << c.Port;
    EXPECT_FALSE(form->OwnMonitorRunning()) << c.Port;
    EXPECT_FALSE(form->PortEdit()->isReadOnly()) << c.Port;
    EXPECT_EQ(form->ParameterTree()->topLevelItemCount(), 0) << c.Port;
  }
}

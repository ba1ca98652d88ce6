#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include "Classes/core/Exceptions.h"
#include "GUI/GUIFixtures.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/EmberPlus/EmberConsole.h"
#include "modules/EmberPlus/GUI/EmberPlusConfigForms.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

class TEmberGUITestLawo : public TLawoEmberPlusConsumerRemote {
public:
  explicit TEmberGUITestLawo(IInstanceData& iInstance) : TLawoEmberPlusConsumerRemote(iInstance) {
    fPlaybackControlCount = 1;
    fPlayerCount[0] = 3;
  }
};

class EmberPlusConfigFormsTest : public RemoteCommandTestBase {
protected:
  void SetUp() override {
    TModuleDescription d;
    TEmberPlusGUIModule::DescribeModule(d);
    for (const auto& c : d.Classes) fInstance.Factory().RegisterClass(c.GUID, c.CreateAdapter());
    fInstance.Factory().RegisterClass<TEmberPlusCommand>(IEmberPlusCommand::IID);
  }
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
  template <class F>
  std::unique_ptr<F> Dialog(const IInterfacePtr& iObject) {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, iObject);
    if (!adapter) throw EMessage("no dialog");
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, fInstance, iObject, nullptr));
    auto* typed = dynamic_cast<F*>(form.get());
    if (!typed) throw EMessage("another dialog");
    form.release();
    return std::unique_ptr<F>(typed);
  }
  std::shared_ptr<TEmberPlusCommand> Rule(const std::string& iParameter, const std::string& iCommand) {
    auto rule = CreateInstanceObject<TEmberPlusCommand>(fInstance);
    rule->SetParameter(iParameter);
    rule->SetCommand(iCommand);
    return rule;
  }
};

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
  form->ConditionBox()->setCurrentIndex(dcAny);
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

TEST_F(EmberPlusConfigFormsTest, RulesReachTheRemoteOnlyOnSave) {
  auto remote = CreateInstanceObject<TEmberPlusConsumerRemote>(fInstance);
  remote->GetCommands()->Add(Rule("a/On", "ON"));
  {
    auto form = Dialog<TEmberPlusConsumerRemoteConfigForm>(remote);
    ASSERT_EQ(form->CommandList()->rowCount(), 1);
    EXPECT_EQ(form->CommandList()->item(0, 3)->text().toStdString(), "ON");
    form->AddRule("a/b/Gain", "-5");
    EXPECT_EQ(form->CommandList()->rowCount(), 2);
    EXPECT_EQ(remote->GetCommands()->GetCount(), 1);
    form->CancelClicked();
  }
  EXPECT_EQ(EmberRuleTexts(remote->GetCommands()), std::vector<std::string>{"a/On  ON"});
  auto form = Dialog<TEmberPlusConsumerRemoteConfigForm>(remote);
  form->AddRule("a/b/Gain", "-5");
  form->OkClicked();
  EXPECT_EQ(EmberRuleTexts(remote->GetCommands()), (std::vector<std::string>{"a/On  ON", "a/b/Gain -5 "}));
}

TEST_F(EmberPlusConfigFormsTest, TheMonitorKeepsTheLatestHundredAndOne) {
  auto remote = CreateInstanceObject<TEmberPlusConsumerRemote>(fInstance);
  auto form = Dialog<TEmberPlusConsumerRemoteConfigForm>(remote);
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
  remote->SetRetryDelays(50, 100);
  ASSERT_TRUE(console.Accept(*fClock));
  ASSERT_TRUE(WaitForNetwork([&] { return remote->GetParameterValue("desk/ch2/on") == "false"; }, 10, fClock.get()));
  auto form = Dialog<TEmberPlusConsumerRemoteConfigForm>(remote);
  EXPECT_FALSE(form->MonitorBox()->isEnabled());
  EXPECT_TRUE(form->MonitorBox()->isChecked());
  EXPECT_TRUE(form->HostEdit()->isReadOnly());
  // Siblings in natural order: ch2 before ch10.
  QTreeWidgetItem* desk = form->ParameterTree()->topLevelItem(0);
  ASSERT_NE(desk, nullptr);
  ASSERT_EQ(desk->childCount(), 2);
  EXPECT_EQ(desk->child(0)->text(0).toStdString(), "ch2");
  EXPECT_EQ(desk->child(1)->text(0).toStdString(), "ch10");
  EXPECT_EQ(desk->child(1)->child(0)->text(1).toStdString(), "-3");
  console.Set("desk/ch2/on", TGlowTreeValue::NewBoolean(true));
  ASSERT_TRUE(WaitForNetwork(
      [&] {
        DrainEvents(2);
        return form->MonitorList()->rowCount() == 1;
      },
      10, fClock.get()));
  EXPECT_EQ(form->MonitorList()->item(0, 0)->text().toStdString(), "desk/ch2/on");
  EXPECT_EQ(form->MonitorList()->item(0, 1)->text().toStdString(), "true");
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
  const struct {
    int Player;
    const char* Shown;
  } players[] = {{2, "PLAY3"}, {0, "MIC1"}, {1, ""}};
  for (const auto& p : players) {
    form->SelectPlayer(0, p.Player);
    EXPECT_EQ(form->SourceNameEdit()->text().toStdString(), p.Shown) << p.Player;
  }
  form->SourceNameEdit()->setText("PHONE2");
  form->ProductBox()->setEditText("Ruby");
  form->OkClicked();
  const auto saved = remote->GetConfigData();
  EXPECT_EQ(saved.ProductID, "Ruby");
  EXPECT_EQ(saved.PlayerConfig[0][1].SourceName, "PHONE2");
  EXPECT_EQ(saved.PlayerConfig[0][0].SourceName, "MIC1");
}

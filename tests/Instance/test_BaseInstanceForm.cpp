/*
 * Exercises the window base class: where it keeps its position, when it loads its skin, how it
 * sends and receives messages and how its factories create it. A form reads and writes its
 * position through the placement object it is given, and the configuration of the shared test
 * instance carries the values from one form to the next. Skin messages wait until the test runs
 * the GUI loop, so a test must pump fLoop before it checks their effect.
 */
#include <gtest/gtest.h>

#include "Classes/TestInstance.h"
#include "Instance/core/BaseInstanceForm.h"
#include "Instance/services/Configuration.h"

using namespace skarvel;

namespace {

// Records what a form does to its window. Restores counts calls that set the bounds and leaves
// Maximize out, so a test can tell the two apart.
class TFakePlacement : public IFormPlacement {
public:
  TFormBounds Bounds{10, 10, 400, 300};
  bool Maximized = false;
  int Restores = 0;
  std::vector<TFormBounds> Monitors = std::vector<TFormBounds>(1, TFormBounds{0, 0, 1920, 1080});
  TFormBounds GetNormalBounds() override { return Bounds; }
  void SetNormalBounds(const TFormBounds& iBounds) override {
    Bounds = iBounds;
    ++Restores;
  }
  bool IsMaximized() override { return Maximized; }
  void Maximize() override { Maximized = true; }
  std::vector<TFormBounds> MonitorBounds() override { return Monitors; }
};

class TMainForm : public TBaseInstanceForm {
  SKARVEL_FORM(TMainForm, TBaseInstanceForm)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MainForm").OtherClassID("OldMainForm").PreferencesSection("Main");
  }
  TMainForm(IInstanceData& i, IGUIMessageLoop& l, IFormPlacement* p = nullptr) : TBaseInstanceForm(i, l, p) {}
  int SkinLoads = 0;

protected:
  void DoLoadSkin() override { ++SkinLoads; }
};

// Describes nothing itself, so it uses the section "Main" of its ancestor and shares the saved
// position with it.
class TDerivedForm : public TMainForm {
  SKARVEL_FORM(TDerivedForm, TMainForm)
public:
  using TMainForm::TMainForm;
};

class TPlainForm : public TBaseInstanceForm {
  SKARVEL_FORM(TPlainForm, TBaseInstanceForm)
public:
  using TBaseInstanceForm::TBaseInstanceForm;
};

class TFormConfiguredInstance : public test::TTestInstance {
public:
  // The path needs GetRootFolder, which is available because the base class is already constructed
  // here.
  TFormConfiguredInstance() {
    Provide<IConfiguration>(std::make_shared<TIniFileConfiguration>(GetRootFolder() + "config", nullptr));
  }
};

class FormTest : public ::testing::Test {
protected:
  // The order of these members matters: the clock must exist before its scope, and the scope
  // before the instance and the loop, which are then built and destroyed while it is in force.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TFormConfiguredInstance fInstance;
  TGUIMessageLoop fLoop;
};

}  // namespace

TEST_F(FormTest, PositionIsKeptUnderThePreferencesSection) {
  TFakePlacement placement;
  placement.Bounds = {100, 120, 800, 600};
  placement.Maximized = true;
  {
    // Saves from the derived form and lets it go, so that the next form can get the position only
    // from the configuration.
    TDerivedForm form(fInstance, fLoop, &placement);
    EXPECT_EQ(form.GetPreferencesSection(), "Main");  // the ancestor's section
    form.FormShow();
    form.FormDestroy();
  }
  TFakePlacement next;
  TMainForm form(fInstance, fLoop, &next);
  form.FormShow();
  form.FormShow();  // a second showing restores nothing again
  EXPECT_EQ(next.Restores, 1);
  EXPECT_EQ(next.Bounds.Left, 100);
  EXPECT_EQ(next.Bounds.Width, 800);
  EXPECT_TRUE(next.Maximized);
  EXPECT_EQ(form.SkinLoads, 1);
}

TEST_F(FormTest, APositionOffEveryMonitorIsIgnoredButMaximizedStillApplies) {
  auto config = fInstance.GetConfig();
  // Left 5000 lies beyond the fake's single monitor, which is 1920 wide, so the saved bounds are
  // dropped. The maximized flag is read separately and still takes effect.
  config->WriteInteger("position", "Main", "Left", 5000);
  config->WriteInteger("position", "Main", "Top", 5000);
  config->WriteOnOff("position", "Main", "Maximized", true);
  TFakePlacement placement;
  TMainForm form(fInstance, fLoop, &placement);
  form.FormShow();
  EXPECT_EQ(placement.Restores, 0);
  EXPECT_EQ(placement.Bounds.Left, 10);
  EXPECT_TRUE(placement.Maximized);
}

TEST_F(FormTest, AWindowWithoutSectionNeitherSavesNorRestores) {
  TFakePlacement placement;
  TPlainForm form(fInstance, fLoop, &placement);
  form.FormShow();
  form.FormDestroy();
  EXPECT_EQ(fInstance.GetConfig()->ReadSectionValues("position", "")->GetCount(), 0);
  EXPECT_EQ(placement.Restores, 0);
}

TEST_F(FormTest, SkinChangesReachTheWindowOnTheGUIThread) {
  TMainForm form(fInstance, fLoop);
  form.FormShow();
  fInstance.GetMessageDispatcher().PostMessage(form.GetMessageHandle(), 0, MSG_SKIN_CHANGE);
  EXPECT_EQ(form.SkinLoads, 1);  // not before the GUI loop runs
  fLoop.ProcessEvents();
  // One load came from FormShow and the second from the message.
  EXPECT_EQ(form.SkinLoads, 2);
}

TEST_F(FormTest, WindowsBroadcastWithTheirObjectID) {
  std::vector<TObjectID> senders;
  TMessageHandle subscriber = fInstance.GetMessageDispatcher().CreateQueue(
      [&](const TMessageRec& m) { senders.push_back(m.Sender); }, false);
  fInstance.GetMessageDispatcher().SubscribeToMessage(subscriber, MSG_CUEEDITOR_SHOW);
  TMainForm form(fInstance, fLoop);
  form.BroadcastMessageWithData(MSG_CUEEDITOR_SHOW, {1});
  // The subscriber has the message already, although fLoop was not run in between.
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], form.GetObjectID());
  EXPECT_GE(form.GetObjectID(), 0);
}

TEST_F(FormTest, FactoriesCreateWindowsThroughTheirAdapters) {
  auto adapter = std::dynamic_pointer_cast<IInstanceFormAdapter>(TMainForm::CreateAdapter());
  ASSERT_TRUE(adapter);
  EXPECT_EQ(adapter->GetClassID(), "MainForm");
  EXPECT_TRUE(adapter->SupportsClassID("OldMainForm"));
  try {
    // A form also needs a message loop, which this general call cannot pass, so the adapter
    // refuses and points to CreateForm.
    adapter->CreateInstance(fInstance);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Use CreateForm.");
  }
  auto form = adapter->CreateForm(fInstance, fLoop);
  EXPECT_NE(dynamic_cast<TMainForm*>(form.get()), nullptr);
}

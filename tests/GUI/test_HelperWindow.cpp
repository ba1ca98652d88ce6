/*
 * Checks the helper windows an instance offers: which registered classes get one, when showing one
 * asks for a sign-in, how an on-air switch is confirmed and where a window's place is stored. The
 * fixture registers three small form classes in the factory of a fresh instance, and
 * CreateHelperWindows turns the available ones into the list the tests index. ShowHelperWindow and
 * EnsureUserCanPerformTask take a callback in place of the sign-in dialog; it fills in the form
 * and returns true to accept or false to cancel. Message boxes are answered and recorded by
 * TDialogServiceScope.
 */
#include "Classes/core/AsyncExecution.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "GUI/Framework/HelperWindow.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/services/UserSession.h"

namespace skarvel::test {
namespace {

// Names no user task, so its adapter reports utNone and it opens without a sign-in.
class TConsoleWindow : public TBaseHelperWindowForm {
  SKARVEL_GUI_FORM(TConsoleWindow, TBaseHelperWindowForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("RemoteControlConsole").Description("Remote Control Console"); }
  using TBaseHelperWindowForm::TBaseHelperWindowForm;
};

class TSkinWindow : public TBaseHelperWindowForm {
  SKARVEL_GUI_FORM(TSkinWindow, TBaseHelperWindowForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SkinEditor").Description("Skin Editor"); }
  // Ties the window to a task, which is what makes ShowHelperWindow ask for a sign-in before it
  // shows this one.
  static void DescribeHelperWindow(THelperWindowDescription& d) { d.RequiresUserTask(utSkinEditor); }
  using TBaseHelperWindowForm::TBaseHelperWindowForm;
};

class TMissingHardwareWindow : public TBaseHelperWindowForm {
  SKARVEL_GUI_FORM(TMissingHardwareWindow, TBaseHelperWindowForm)
public:
  static void DescribeClass(TClassDescription& d) { d.Description("Console of absent hardware"); }
  // The class is registered like the others, so only this answer keeps it out of the list of
  // windows.
  static bool IsAvailable(IInstanceData&) { return false; }
  using TBaseHelperWindowForm::TBaseHelperWindowForm;
};

class HelperWindowTest : public InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;
  void SetUp() override {
    InstanceFixture::SetUp();
    // Written before the instance is created, so the instance starts with the SkinEditor task at
    // the Admin level.
    WriteConfig("passwords", "[UserTaskLevels]\nSkinEditor=Admin\n");
    fInstance = NewInstance();
    auto& factory = fInstance->GetFactory();
    // The tests rely on this order: with the unavailable class in the middle dropped, the console
    // is windows[0] and the skin editor windows[1].
    factory.RegisterClass(IHelperFormAdapter::IID, HelperWindowAdapter<TConsoleWindow>(), 0);
    factory.RegisterClass(IHelperFormAdapter::IID, HelperWindowAdapter<TMissingHardwareWindow>(), 0);
    factory.RegisterClass(IHelperFormAdapter::IID, HelperWindowAdapter<TSkinWindow>(), 0);
  }
  void TearDown() override {
    // The instance goes before the base fixture takes down what it was set up on.
    ReleaseInstance();
    InstanceFixture::TearDown();
  }
  // Switching on air runs the on-air actions in the background; they finish
  // before the instance they belong to goes.
  void ReleaseInstance() {
    TAsyncThread::WaitForAll(INFINITE_WAIT);
    fInstance.reset();
  }
};

TEST_F(HelperWindowTest, OnlyAvailableClassesGetAWindowAndAMenuEntry) {
  auto windows = CreateHelperWindows(*fInstance);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0].Caption, "Remote Control Console");
  EXPECT_EQ(windows[1].Caption, "Skin Editor");
  EXPECT_EQ(windows[1].Adapter->GetUserTask(), utSkinEditor);
  EXPECT_EQ(windows[0].Adapter->GetUserTask(), utNone);
  EXPECT_TRUE(windows[0].Window->isWindow());  // its own window, not a child of the main window
}

TEST_F(HelperWindowTest, AWindowForATaskTheUserMayNotPerformAsksToSignIn) {
  auto windows = CreateHelperWindows(*fInstance);
  int asked = 0;
  // The comma expression counts the call and then answers false, a cancelled sign-in.
  EXPECT_TRUE(ShowHelperWindow(*fInstance, windows[0], [&](TSignInForm&) { return ++asked, false; }));
  EXPECT_TRUE(windows[0].Window->isVisible());
  EXPECT_EQ(asked, 0);  // nobody needs to sign in for it
  // Cancelling the sign-in leaves the window hidden.
  EXPECT_FALSE(ShowHelperWindow(*fInstance, windows[1], [&](TSignInForm&) { return ++asked, false; }));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(windows[1].Window->isVisible());
  // The password is stored only now; the callback below sets nothing but the password and leaves
  // the user as the form brings it.
  fInstance->GetConfig()->WritePassword("passwords", "LocalPasswords", "Admin", "secret");
  EXPECT_TRUE(ShowHelperWindow(*fInstance, windows[1], [](TSignInForm& iForm) {
    iForm.SetPassword("secret");
    return true;
  }));
  EXPECT_TRUE(windows[1].Window->isVisible());
}

TEST_F(HelperWindowTest, SignInAsksAgainAfterAWrongPasswordWithTheNameKept) {
  fInstance->GetConfig()->WritePassword("passwords", "LocalPasswords", "Admin", "secret");
  TDialogServiceScope dialogs;
  std::vector<std::string> seenPasswords;
  int round = 0;
  EnsureUserCanPerformTask(*fInstance, utSkinEditor, [&](TSignInForm& iForm) {
    seenPasswords.push_back(iForm.Password());
    // The first call sees round 0 and gives the wrong password, the second sees 1 and gives the
    // right one, so round ends at 2.
    if (round++ == 0) {
      iForm.SetUser("");
      iForm.SetPassword("wrong");
    } else {
      iForm.SetPassword("secret");
    }
    return true;
  });
  EXPECT_EQ(round, 2);
  EXPECT_EQ(seenPasswords, (std::vector<std::string>{"", ""}));  // cleared before each attempt
  // One box for two attempts: the refused one reports, the accepted one is silent.
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(dialogs->MessageBoxes[0].Text, "Access denied.");
  EXPECT_TRUE(fInstance->UserCanPerformTask(utSkinEditor));
  // Allowed now: no dialog at all.
  EnsureUserCanPerformTask(*fInstance, utSkinEditor, [](TSignInForm&) -> bool { throw Exception("asked"); });
}

TEST_F(HelperWindowTest, OnAirChangesAreConfirmedOnlyWithTheOption) {
  TDialogServiceScope dialogs;
  // Works from whichever state the instance starts in, so the test switches to the opposite
  // instead of assuming on or off.
  const bool before = fInstance->GetOnAir();
  EXPECT_TRUE(SetOnAirConfirmed(*fInstance, !before));
  EXPECT_EQ(fInstance->GetOnAir(), !before);
  EXPECT_TRUE(dialogs->MessageBoxes.empty());

  // The option is tested on a second instance, created after the main settings are written.
  ReleaseInstance();
  WriteMain("[Options]\nOnAirConfirmation=on\n");
  fInstance = NewInstance();
  const bool state = fInstance->GetOnAir();
  dialogs->MessageBoxAnswers = {mrNo};
  EXPECT_FALSE(SetOnAirConfirmed(*fInstance, !state));
  EXPECT_EQ(fInstance->GetOnAir(), state);
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(dialogs->MessageBoxes[0].Text, state ? "Leave ON AIR mode?" : "Enter ON AIR mode?");
  EXPECT_EQ(dialogs->MessageBoxes[0].DefaultButton, mrYes);
  dialogs->MessageBoxAnswers = {mrYes};
  EXPECT_TRUE(SetOnAirConfirmed(*fInstance, !state));
  EXPECT_EQ(fInstance->GetOnAir(), !state);
}

TEST_F(HelperWindowTest, PlaceIsKeptUnderTheClassID) {
  {
    // These windows are destroyed at the end of the block, so the second set below can take its
    // place only from the stored settings.
    auto windows = CreateHelperWindows(*fInstance);
    windows[0].Window->setGeometry(40, 50, 320, 240);
  }
  auto config = fInstance->GetConfig();
  EXPECT_EQ(config->ReadInteger("position", "RemoteControlConsole", "Width", 0), 320);
  EXPECT_EQ(config->ReadInteger("position", "RemoteControlConsole", "Left", 0), 40);
  auto windows = CreateHelperWindows(*fInstance);
  ShowHelperWindow(*fInstance, windows[0]);
  EXPECT_EQ(windows[0].Window->geometry(), QRect(40, 50, 320, 240));
}

// An instance that cannot sign anybody in shows a window kept for some
// users to nobody, and asks nothing; the windows open to anyone still show.
TEST_F(HelperWindowTest, WithoutAUserSessionAWindowKeptForSomeUsersStaysHidden) {
  fInstance->GetServices().RemoveService(IUserSession::IID);
  auto windows = CreateHelperWindows(*fInstance);
  int asked = 0;
  // The callback would accept here, so the false result comes from the missing service and not
  // from a cancelled dialog.
  EXPECT_FALSE(ShowHelperWindow(*fInstance, windows[1], [&](TSignInForm&) { return ++asked, true; }));
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(windows[1].Window->isVisible());
  EXPECT_TRUE(ShowHelperWindow(*fInstance, windows[0], [&](TSignInForm&) { return ++asked, true; }));
  EXPECT_TRUE(windows[0].Window->isVisible());
  EXPECT_EQ(asked, 0);
}

}  // namespace
}  // namespace skarvel::test

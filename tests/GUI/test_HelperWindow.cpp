#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "GUI/HelperWindow.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"

namespace skarvel::test {
namespace {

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
  static void DescribeHelperWindow(THelperWindowDescription& d) { d.RequiresUserTask(utSkinEditor); }
  using TBaseHelperWindowForm::TBaseHelperWindowForm;
};

class TMissingHardwareWindow : public TBaseHelperWindowForm {
  SKARVEL_GUI_FORM(TMissingHardwareWindow, TBaseHelperWindowForm)
public:
  static void DescribeClass(TClassDescription& d) { d.Description("Console of absent hardware"); }
  static bool IsAvailable(IInstanceData&) { return false; }
  using TBaseHelperWindowForm::TBaseHelperWindowForm;
};

class HelperWindowTest : public InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;
  void SetUp() override {
    InstanceFixture::SetUp();
    WriteConfig("passwords", "[UserTaskLevels]\nSkinEditor=Admin\n");
    fInstance = NewInstance();
    auto& factory = fInstance->GetFactory();
    factory.RegisterClass(IHelperFormAdapter::IID, HelperWindowAdapter<TConsoleWindow>(), 0);
    factory.RegisterClass(IHelperFormAdapter::IID, HelperWindowAdapter<TMissingHardwareWindow>(), 0);
    factory.RegisterClass(IHelperFormAdapter::IID, HelperWindowAdapter<TSkinWindow>(), 0);
  }
  void TearDown() override {
    fInstance.reset();
    InstanceFixture::TearDown();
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

TEST_F(HelperWindowTest, AWindowForATaskTheUserMayNotPerformStaysHidden) {
  auto windows = CreateHelperWindows(*fInstance);
  EXPECT_TRUE(ShowHelperWindow(*fInstance, windows[0]));
  EXPECT_TRUE(windows[0].Window->isVisible());
  EXPECT_FALSE(ShowHelperWindow(*fInstance, windows[1]));
  EXPECT_FALSE(windows[1].Window->isVisible());
}

TEST_F(HelperWindowTest, PlaceIsKeptUnderTheClassID) {
  {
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

}  // namespace
}  // namespace skarvel::test

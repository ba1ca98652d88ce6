// The VX remote's dialog: the login and the studio shown and saved back, the
// password hidden, and the monitor of the lines both ways that keeps the
// newest fifty.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTabWidget>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "GUI/GUITestSupport.h"
#include "Instance/RemoteCommandFixture.h"
#include "modules/LWCP/GUI/VXLWCPRemoteConfigForm.h"

namespace skarvel::test {
namespace {

class VXConfigFormTest : public RemoteCommandTestBase {
 protected:
  void SetUp() override { RegisterModuleDialogs<TLWCPGUIModule>(fInstance.Factory()); }
  void TearDown() override {
    DrainEvents();
    RemoteCommandTestBase::TearDown();
  }
};

TEST_F(VXConfigFormTest, ShowsTheLoginAndStudioHidesThePasswordAndSavesThemBack) {
  auto remote = CreateInstanceObject<TVXLWCPRemote>(fInstance);
  remote->SetConfig(Settings({{"Host", "10.1.1.9"}, {"User", "studio1"}, {"Password", "s3cret"}, {"Studio", "12"}}));
  {
    auto form = OpenConfigForm<TVXLWCPRemoteConfigForm>(fInstance, remote);
    EXPECT_EQ(form->HostEdit()->text().toStdString(), "10.1.1.9");
    EXPECT_EQ(form->PortEdit()->text().toStdString(), "20518");
    EXPECT_EQ(form->UserEdit()->text().toStdString(), "studio1");
    EXPECT_EQ(form->PasswordEdit()->text().toStdString(), "s3cret");
    EXPECT_EQ(form->PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->StudioEdit()->text().toStdString(), "12");
    EXPECT_EQ(form->Pages()->tabText(form->Pages()->count() - 1).toStdString(), "Monitor");
    form->UserEdit()->setText("studio2");
    form->PasswordEdit()->setText("other \"one\"");
    form->StudioEdit()->setText("Studio B");
    form->OkClicked();
  }
  IConfigValuesPtr stored = remote->GetConfig();
  EXPECT_EQ(stored->ReadString("User", ""), "studio2");
  EXPECT_EQ(stored->ReadString("Studio", ""), "Studio B");
  EXPECT_EQ(stored->ReadPassword("Password", ""), "other \"one\"");
  // The password is kept in the settings' password form, not as typed.
  EXPECT_EQ(stored->ReadString("Password", "").find("other"), std::string::npos);
}

TEST_F(VXConfigFormTest, TheMonitorShowsLinesBothWaysAndKeepsTheNewestFifty) {
  EXPECT_EQ(LWCPMonitorText("ack cc logged=TRUE", true), "receive: ack cc logged=TRUE");
  EXPECT_EQ(LWCPMonitorText("drop studio.line#2", false), "send: drop studio.line#2");
  auto remote = CreateInstanceObject<TVXLWCPRemote>(fInstance);
  auto form = OpenConfigForm<TVXLWCPRemoteConfigForm>(fInstance, remote);
  remote->LineReceived("event studio.line#2 state=IDLE");
  // Without a connection the line is announced, then refused by the connection.
  EXPECT_ANY_THROW(remote->DropCall(2));
  ASSERT_TRUE(ProcessEventsUntil([&] { return form->Monitor()->Lines().size() == 2; }));
  auto lines = form->Monitor()->Lines();
  EXPECT_NE(lines[0].find(": receive: event studio.line#2 state=IDLE"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(": send: drop studio.line#2"), std::string::npos) << lines[1];
  for (int i = 1; i <= 50; ++i) remote->LineReceived("event studio.line#" + std::to_string(i) + " state=BUSY");
  ASSERT_TRUE(ProcessEventsUntil([&] {
    const auto kept = form->Monitor()->Lines();
    return !kept.empty() && kept.back().find("studio.line#50 ") != std::string::npos;
  }));
  lines = form->Monitor()->Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(TMonitorText::MaxLines));
  // The 51st and 52nd lines pushed out the first two.
  EXPECT_NE(lines.front().find("receive: event studio.line#1 state=BUSY"), std::string::npos) << lines.front();
}

}  // namespace
}  // namespace skarvel::test

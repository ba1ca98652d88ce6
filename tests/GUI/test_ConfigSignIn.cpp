// The configuration program opens only for a user with the configuration
// right: the "Enter Password" prompt signs in with the stored local
// passwords, a refused password says so and asks again, a password that
// signs in without the right says that, and Cancel keeps the program shut.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Main/PasswordCheck.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/InstanceData.h"

namespace skarvel::test {
namespace {

constexpr const char* kCancel = "<cancel>";
constexpr const char* kDenied = "Access denied.";
constexpr const char* kNoRight = "This password does not give the right to open the configuration.";

struct TSignInCase {
  const char* Name;
  const char* ConfigLevel;           // the task level of "Config"; "" leaves it to anyone
  std::vector<std::string> Typed;    // one per prompt; kCancel presses Cancel
  bool Opens;
  std::vector<std::string> Messages;  // the error boxes shown, in order
};

class ConfigSignIn : public InstanceFixture, public ::testing::WithParamInterface<TSignInCase> {
protected:
  void TearDown() override {
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  std::shared_ptr<TInstanceData> fInstance;
};

TEST_P(ConfigSignIn, OpensOnlyForTheConfigurationRight) {
  const TSignInCase& c = GetParam();
  if (*c.ConfigLevel) WriteConfig("passwords", std::string("[UserTaskLevels]\nConfig=") + c.ConfigLevel + "\n");
  fInstance = NewInstance();
  fInstance->GetConfig()->WritePassword("passwords", "LocalPasswords", "Admin", "boss-pass");
  fInstance->GetConfig()->WritePassword("passwords", "LocalPasswords", "Manager", "desk-pass");
  TDialogServiceScope dialogs;
  size_t prompts = 0;
  const bool opens = SignInToConfiguration(*fInstance, [&](TPasswordCheckForm& iForm) {
    EXPECT_EQ(iForm.windowTitle(), "Enter Password");
    EXPECT_EQ(iForm.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(iForm.GetPassword().empty()) << "a new prompt starts empty";
    if (prompts >= c.Typed.size()) {
      ADD_FAILURE() << "asked once more than expected";
      return false;
    }
    const std::string typed = c.Typed[prompts++];
    if (typed == kCancel) return false;
    iForm.PasswordEdit()->setText(QString::fromStdString(typed));
    return true;
  });
  EXPECT_EQ(opens, c.Opens);
  EXPECT_EQ(prompts, c.Typed.size());
  std::vector<std::string> shown;
  for (const auto& box : dialogs->MessageBoxes) shown.push_back(box.Text);
  EXPECT_EQ(shown, c.Messages);
  EXPECT_EQ(fInstance->UserCanPerformTask(utConfig), c.Opens);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigSignIn,
    ::testing::Values(
        TSignInCase{"OpenToAnyoneAsksNothing", "", {}, true, {}},
        TSignInCase{"AdministratorPassword", "Admin", {"boss-pass"}, true, {}},
        TSignInCase{"WrongPasswordRefusedThenRight", "Admin", {"boss", "BOSS-PASS", "boss-pass"}, true,
                    {kDenied, kDenied}},
        TSignInCase{"CancelKeepsItShut", "Admin", {kCancel}, false, {}},
        TSignInCase{"WrongThenCancel", "Admin", {"guess", kCancel}, false, {kDenied}},
        TSignInCase{"EmptyPasswordRefused", "Admin", {"", kCancel}, false, {kDenied}},
        TSignInCase{"ManagerPasswordForAManagersTask", "Manager", {"desk-pass"}, true, {}},
        TSignInCase{"AdministratorMayDoAManagersTask", "Manager", {"boss-pass"}, true, {}},
        TSignInCase{"ManagerPasswordLacksTheRight", "Admin", {"desk-pass", "boss-pass"}, true, {kNoRight}},
        TSignInCase{"DisabledForEveryone", "Disabled", {"boss-pass", kCancel}, false, {kNoRight}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace skarvel::test

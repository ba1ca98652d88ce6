// "Enter Password": no question without a password, the exact password
// accepted, every wrong one named before the next try, Cancel refusing.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "GUI/GUITestSupport.h"
#include "GUI/Main/PasswordCheck.h"

namespace skarvel::test {
namespace {

struct TPasswordCase {
  const char* Name;
  const char* Password;
  std::vector<std::string> Typed;  // one per prompt; "<cancel>" presses Cancel
  bool Expected;
  int Prompts;
};

// Runs the test once for each row of the table at the end, so a new situation needs a row and no
// new code.
class PasswordCheck : public ::testing::TestWithParam<TPasswordCase> {};

TEST_P(PasswordCheck, AsksUntilTheExactPasswordOrCancel) {
  const TPasswordCase& c = GetParam();
  TDialogServiceScope dialogs;
  size_t prompts = 0;
  const bool result = TPasswordCheckForm::CheckPassword(c.Password, [&](TPasswordCheckForm& iForm) {
    EXPECT_EQ(iForm.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(iForm.windowTitle(), "Enter Password");
    // The counter moves on with each prompt, cancelled or not. Since at() throws beyond the end, a
    // form that asks once too often fails the test instead of reading past the answers.
    const std::string typed = c.Typed.at(prompts++);
    if (typed == "<cancel>") return false;
    iForm.PasswordEdit()->setText(QString::fromStdString(typed));
    return true;
  });
  EXPECT_EQ(result, c.Expected);
  EXPECT_EQ(static_cast<int>(prompts), c.Prompts);
  // One complaint per wrong password.
  const int wrong = c.Prompts - 1;
  // With no prompt, wrong is -1 and std::max makes it 0. Four prompts ending in the right password
  // give three complaints; a wrong entry followed by Cancel gives one.
  ASSERT_EQ(static_cast<int>(dialogs->MessageBoxes.size()), std::max(wrong, 0));
  for (const auto& box : dialogs->MessageBoxes) EXPECT_EQ(box.Text, "Invalid password. Try again.");
}

// The wrong entries differ from the password by one character, by case or by a trailing space, so
// a comparison that trims or folds case fails here.
INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordCheck,
    ::testing::Values(TPasswordCase{"NoPasswordNoQuestion", "", {}, true, 0},
                      TPasswordCase{"RightAtOnce", "s3cret", {"s3cret"}, true, 1},
                      TPasswordCase{"ThreeWrongThenRight", "s3cret", {"secret", "S3CRET", "s3cret ", "s3cret"}, true, 4},
                      TPasswordCase{"CancelAtOnce", "s3cret", {"<cancel>"}, false, 1},
                      TPasswordCase{"WrongThenCancel", "s3cret", {"guess", "<cancel>"}, false, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace skarvel::test

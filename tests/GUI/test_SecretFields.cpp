/*
 * Builds small Qt windows in memory and checks which line edits UnmaskedSecretFields reports, and
 * how MakeShowSecretButton and MaskSecret switch a field's echo mode. The first test runs a table
 * of captions and placements through fresh windows; the second follows one password field through
 * a fixed sequence of clicks, where each step starts from the state the last one left.
 */
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "GUI/Framework/SecretFields.h"

namespace skarvel::test {
namespace {

// Each way a dialog puts a caption beside an edit, with a secret's caption and
// with a plain one: only the secret in clear is reported.
TEST(SecretFieldsTest, SecretsInClearAreFoundByTheirCaptionInEveryLayout) {
  enum TPlacement { Form, Grid, Box, Buddy, Name };
  struct Case {
    TPlacement Placement;
    const char* Caption;
    bool Masked;
    bool Reported;
  };
  // Near misses matter here: "Token lifetime (seconds):" contains "Token" and "Key:" is part of
  // "Partner Key:", yet neither may be reported.
  const Case cases[] = {
      {Form, "Password:", false, true},     {Form, "Password:", true, false},  {Form, "User:", false, false},
      {Form, "Token lifetime (seconds):", false, false},
      {Grid, "Token:", false, true},        {Grid, "Token:", true, false},     {Grid, "Host:", false, false},
      {Box, "New Password:", false, true},  {Box, "Key:", false, false},       {Buddy, "Partner Key:", false, true},
      {Buddy, "Station ID:", false, false}, {Name, "PartnerKey", false, true}, {Name, "StationID", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Caption) + " placed " + std::to_string(c.Placement));
    // A new window for each case, since a widget holds only one layout; it deletes its child edit
    // and labels when the iteration ends.
    QWidget window;
    auto* edit = new QLineEdit(&window);
    edit->setText("hunter2");
    if (c.Masked) edit->setEchoMode(QLineEdit::Password);
    switch (c.Placement) {
      case Form:
        (new QFormLayout(&window))->addRow(c.Caption, edit);
        break;
      case Grid: {
        auto* grid = new QGridLayout(&window);
        // A label in another row, which must not be taken for the edit's caption.
        grid->addWidget(new QLabel("Sign in", &window), 0, 0);
        grid->addWidget(new QLabel(c.Caption, &window), 1, 0);
        grid->addWidget(edit, 1, 1);
        break;
      }
      case Box: {
        auto* outer = new QHBoxLayout(&window);
        // The row is nested, so the edit is not in the window's top-level layout.
        auto* row = new QHBoxLayout();
        outer->addLayout(row);
        row->addWidget(new QLabel(c.Caption, &window));
        row->addWidget(edit);
        break;
      }
      case Buddy:
        (new QLabel(c.Caption, &window))->setBuddy(edit);
        break;
      case Name:
        edit->setObjectName(c.Caption);
        break;
    }
    const auto found = UnmaskedSecretFields(window);
    // The report must hold the caption verbatim, colon included, and nothing else. On failure
    // front() is safe to evaluate, as found is then not empty.
    if (c.Reported) EXPECT_EQ(found, std::vector<std::string>{c.Caption});
    else EXPECT_TRUE(found.empty()) << found.front();
  }
}

TEST(SecretFieldsTest, ASecretShowsOnlyWhileItsShowButtonIsPressedAndSpinBoxesAreNoSecrets) {
  QWidget window;
  auto* form = new QFormLayout(&window);
  auto* password = new QLineEdit(&window);
  password->setText("generated");
  QToolButton* show = MakeShowSecretButton(*password, &window);
  form->addRow("Password:", password);
  form->addRow(QString(), show);
  // A spin box contains a line edit of its own, in clear, beside a caption with "Token" in it.
  form->addRow("Token lifetime:", new QSpinBox(&window));
  // Masked from the start, even when the program filled it in.
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(show->isChecked());
  EXPECT_TRUE(UnmaskedSecretFields(window).empty());

  show->click();
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
  show->click();
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);

  // MaskSecret masks it and releases the button.
  show->click();
  // The click before leaves the field in clear, so both checks below depend on this call.
  MaskSecret(*password);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(show->isChecked());
  // A reveal by other means is reported.
  password->setEchoMode(QLineEdit::Normal);
  EXPECT_EQ(UnmaskedSecretFields(window), std::vector<std::string>{"Password:"});
}

}  // namespace
}  // namespace skarvel::test

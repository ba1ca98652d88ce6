// The database server's window offscreen: the stored settings start the
// server, the log of the listener's threads reaches the log page, the
// settings are greyed while the server runs and written after each change,
// and closing asks first.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <regex>

#include "DBServerTestSupport.h"
#include "GUI/Framework/SecretFields.h"
#include "GUI/GUITestSupport.h"
#include "modules/DBServer/GUI/DBServerMainForm.h"
#include "modules/DBServer/GUI/DBServerUserConfigForm.h"

namespace skarvel {
namespace {

// Operates the database server's window and its user dialog through their own widgets and checks
// the effect on the objects behind them. For the window, the settings are stored first, since
// building the form reads them and starts the server; a test then clicks or edits and looks at the
// running slot as well as at the stored settings. The dialog tests need no database: they edit one
// user object and check its password by logging in.
class DBServerWindow : public DBAccessOnEngine {
protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    // A skip in the base class only leaves the base's SetUp, so without this return the lines
    // below would go on without a test database.
    if (IsSkipped()) return;
    fDBConnection = CreateInstanceObject<TDBServerTestConnection>(fInstance);
    fDBConnection->ServerType = GetParam().ServerType;
    fDBConnection->ConnectionString = fDatabase->ConnectionString();
    fDBConnection->SetDatabaseID("TESTDB");
    // The section name contains the connection's unique ID, so the database ID has to be set
    // before it is read.
    fSection = "Database " + fDBConnection->GetUniqueID();
    Stored("BindAddress", "127.0.0.1");
    // With port 0 the system picks a free port, so tests ask the slot for the real one.
    Stored("Port", "0");
    Stored("Enabled", "on");
  }
  void Stored(const std::string& iKey, const std::string& iValue) {
    fInstance.Config->WriteString("dbserver", fSection, iKey, iValue);
  }
  std::string Setting(const std::string& iKey) {
    // The default tells a key that was never written from one stored with an empty value.
    return fInstance.Config->ReadString("dbserver", fSection, iKey, "(none)");
  }
  std::unique_ptr<TDBServerMainForm> NewForm() {
    return std::make_unique<TDBServerMainForm>(fInstance, fDBConnection);
  }
  // Answers message boxes from a prepared list, so no test waits for a user.
  test::TDialogServiceScope fDialogs;
  std::shared_ptr<TDBServerTestConnection> fDBConnection;
  std::string fSection;
};

TEST_P(DBServerWindow, TheStoredSettingsStartTheServerAndItsLogReachesTheWindow) {
  auto form = NewForm();
  // The port is known as soon as the form exists, so the server starts within the constructor. The
  // test stops here without one, as the request below needs it.
  const int port = form->Slot()->GetBoundPort();
  ASSERT_GT(port, 0) << form->LogView()->toPlainText().toStdString();
  EXPECT_TRUE(form->EnableBox()->isChecked());
  EXPECT_FALSE(form->ServerGroup()->isEnabled());
  EXPECT_FALSE(form->CertificateGroup()->isEnabled());
  EXPECT_EQ(form->ModeBox()->currentIndex(), 0);
  EXPECT_TRUE(form->windowTitle().startsWith("SkarvelDB Server - "));
  EXPECT_TRUE(form->LogView()->toPlainText().contains("HTTP Server started on port"));

  // A request answered on a listener thread shows on the log page.
  const std::string folder = fInstance.GetRootFolder() + "curl";
  std::filesystem::create_directories(folder);
  // The call blocks this thread until curl ends, so the answer has to come from another thread. An
  // HTTP error status still counts as success for curl here.
  RunCurl({"http://127.0.0.1:" + std::to_string(port) + "/no/such/route"}, folder);
  // The listener's line reaches the view only through the event loop, so events have to be
  // processed while waiting.
  EXPECT_TRUE(test::ProcessEventsUntil([&] { return form->LogView()->toPlainText().contains("/no/such/route"); }))
      << form->LogView()->toPlainText().toStdString();
}

TEST_P(DBServerWindow, StoppingMakesTheSettingsEditableAndEveryChangeIsStored) {
  auto form = NewForm();
  form->EnableBox()->click();
  // Port 0 means that the server no longer listens; it has stopped by the time the click returns.
  EXPECT_EQ(form->Slot()->GetBoundPort(), 0);
  EXPECT_TRUE(form->ServerGroup()->isEnabled());
  EXPECT_TRUE(form->CertificateGroup()->isEnabled());
  EXPECT_EQ(Setting("Enabled"), "off");

  struct TCase {
    std::string Typed, Shown, Stored;
  };
  // A text that is no number keeps the old port.
  for (const TCase& c : {TCase{"9000", "9000", "9000"}, TCase{"nine", "9000", "9000"}, TCase{" 9100 ", "9100", "9100"}}) {
    // Setting the text from code does not emit editingFinished, so the signal is sent by hand. The
    // cases build on each other: "nine" falls back to the 9000 stored just before, and " 9100 "
    // loses its spaces.
    form->PortEdit()->setText(QString::fromStdString(c.Typed));
    emit form->PortEdit()->editingFinished();
    EXPECT_EQ(form->PortEdit()->text().toStdString(), c.Shown) << c.Typed;
    EXPECT_EQ(Setting("Port"), c.Stored) << c.Typed;
  }
  form->ModeBox()->setCurrentIndex(2);
  // Changing the index from code does not emit activated either, which Qt sends only for a user's
  // choice.
  emit form->ModeBox()->activated(2);
  EXPECT_EQ(form->Slot()->GetServerMode(), "Both");
  EXPECT_EQ(Setting("ServerMode"), "Both");

  TDBServerMainForm::SetFileChooser([](QWidget*, const std::string&) { return std::string("/etc/ssl/studio.pem"); });
  form->CertificateButton()->click();
  // The chooser is static and would otherwise still answer for later forms.
  TDBServerMainForm::SetFileChooser(nullptr);
  EXPECT_EQ(form->CertificateEdit()->text().toStdString(), "/etc/ssl/studio.pem");
  EXPECT_EQ(form->Slot()->GetSSLCertificateFile(), "/etc/ssl/studio.pem");
  EXPECT_EQ(Setting("SSLCertificateFile"), "/etc/ssl/studio.pem");

  // Enabled again, the server listens on the new port and the settings are greyed.
  form->PortEdit()->setText("0");
  // Back to port 0, so the restart does not depend on 9100 being free on this computer.
  emit form->PortEdit()->editingFinished();
  form->ModeBox()->setCurrentIndex(0);
  emit form->ModeBox()->activated(0);
  form->EnableBox()->click();
  EXPECT_GT(form->Slot()->GetBoundPort(), 0);
  EXPECT_FALSE(form->ServerGroup()->isEnabled());
}

TEST_P(DBServerWindow, ClosingAsksAndTheWindowStaysOnNo) {
  auto form = NewForm();
  form->show();
  // The answers are used in order: the first close is refused, the second accepted.
  fDialogs->MessageBoxAnswers = {mrNo, mrYes};
  form->close();
  EXPECT_TRUE(form->isVisible());
  EXPECT_GT(form->Slot()->GetBoundPort(), 0);
  // Stops the test before the first entry is read from an empty list.
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Exit database server?");
  EXPECT_EQ(fDialogs->MessageBoxes[0].DefaultButton, mrNo);
  form->close();
  EXPECT_FALSE(form->isVisible());
  // The window goes: the server stops and its settings stay stored.
  auto slot = form->Slot();
  form.reset();
  EXPECT_EQ(slot->GetBoundPort(), 0);
  // Stopping because the window goes is not the same as switching the server off; storing "off"
  // here would keep it from starting with the next window.
  EXPECT_EQ(Setting("Enabled"), "on");
}

TEST_P(DBServerWindow, TheLogPageKeepsTheLastThousandLines) {
  auto form = NewForm();
  for (int i = 0; i < 1200; ++i) form->AppendLog("line " + std::to_string(i));
  EXPECT_EQ(form->LogView()->blockCount(), TDBServerMainForm::MaxLogLines);
  EXPECT_TRUE(form->LogView()->toPlainText().endsWith("line 1199"));
  EXPECT_TRUE(form->LogView()->toPlainText().startsWith("line 200"));
}

class DBServerUserDialog : public ::testing::Test {
protected:
  void SetUp() override {
    TModuleDescription d;
    TDBServerGUIModule::DescribeModule(d);
    // Registers the module's classes with the factory, so that the dialog's adapter can be found
    // for the user.
    for (const auto& c : d.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    fUser = CreateInstanceObject<TDBServerUser>(fInstance);
    // Set before the password, so that the count already applies when the password is stored.
    fUser->SetPasswordIterations(DBTestHashIterations);
    fUser->SetLogin("dj1");
    fUser->SetDescription("Studio B");
    fUser->SetPassword("old secret");
  }
  // Returns null when no adapter fits the user or the form is of another type, so callers check
  // the result before using it.
  std::unique_ptr<TDBServerUserConfigForm> Dialog() {
    auto adapter = FindConfigFormAdapter(fInstance, fUser);
    if (!adapter) return nullptr;
    return std::unique_ptr<TDBServerUserConfigForm>(
        dynamic_cast<TDBServerUserConfigForm*>(adapter->CreateConfigForm(nullptr, fInstance, fUser, nullptr)));
  }
  TDBAccessTestInstance fInstance;
  std::shared_ptr<TDBServerUser> fUser;
};

TEST_F(DBServerUserDialog, AnEmptyPasswordFieldKeepsTheStoredPassword) {
  const std::string stored = fUser->GetPassword();
  auto dialog = Dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Configure Database User");
  EXPECT_EQ(dialog->LoginEdit()->text().toStdString(), "dj1");
  EXPECT_EQ(dialog->DescriptionEdit()->text().toStdString(), "Studio B");
  // The field stays empty although a password is set; on OK, empty means "keep it".
  EXPECT_TRUE(dialog->PasswordEdit()->text().isEmpty());
  EXPECT_EQ(dialog->PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(UnmaskedSecretFields(*dialog), std::vector<std::string>{});
  EXPECT_EQ(dialog->Pages()->tabText(1).toStdString(), "Permissions");
  dialog->DescriptionEdit()->setText("Studio C");
  dialog->OkClicked();
  // Compares the stored text itself, so even storing the same password anew in another form would
  // be noticed.
  EXPECT_EQ(fUser->GetPassword(), stored);
  EXPECT_EQ(fUser->GetCaption(), "dj1 (Studio C)");
  EXPECT_TRUE(fUser->Authenticate("dj1", "old secret"));
}

TEST_F(DBServerUserDialog, ATypedOrGeneratedPasswordReplacesTheOldOne) {
  auto dialog = Dialog();
  ASSERT_TRUE(dialog);
  dialog->GenerateButton()->click();
  const std::string first = dialog->PasswordEdit()->text().toStdString();
  // Eight digits without a leading zero, 10000000 to 99999999.
  EXPECT_TRUE(std::regex_match(first, std::regex("[1-9][0-9]{7}"))) << first;
  // A generated password stays masked until the user presses "Show".
  EXPECT_EQ(dialog->PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(UnmaskedSecretFields(*dialog), std::vector<std::string>{});
  dialog->ShowPasswordButton()->click();
  EXPECT_EQ(dialog->PasswordEdit()->echoMode(), QLineEdit::Normal);
  // Generating again while the password is visible has to mask the field again.
  dialog->GenerateRandom();
  EXPECT_EQ(dialog->PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_NE(dialog->PasswordEdit()->text().toStdString(), first);
  const std::string generated = dialog->PasswordEdit()->text().toStdString();
  // Login and password change with the same OK, so both checks below use the new login.
  dialog->LoginEdit()->setText("dj2");
  dialog->OkClicked();
  EXPECT_FALSE(fUser->Authenticate("dj2", "old secret"));
  EXPECT_TRUE(fUser->Authenticate("dj2", generated));
  // The typed password must not appear anywhere in the stored text.
  EXPECT_EQ(fUser->GetPassword().find(generated), std::string::npos) << "stored as a hash";
}

// The window tests take a parameter and run only through this line, here for the first engine of
// the list alone.
INSTANTIATE_TEST_SUITE_P(SQLite, DBServerWindow, ::testing::Values(DBTestEngines[0]), DBTestEngineName);

}  // namespace
}  // namespace skarvel

/*
 * Exercises the configuration dialogs built on TBaseConfigForm, from opening and saving to the
 * choice of the right dialog for an object. A TConfigFormAdapter creates the form, whose Link
 * calls tie edits to named fields: the fields fill the edits on opening, and Save writes them
 * back. OK and Apply first ask DoCanSave, then save inside one update bracket, and a failure at
 * either step shows a message and leaves the dialog open. Adapters also score objects by the
 * interfaces their form declares in DescribeForm, and FindConfigFormAdapter takes the highest
 * score.
 */
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include "Classes/interfaces/FactoryInterface.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUIFixtures.h"

namespace skarvel::test {
namespace {

// A second interface beside ISettingsTarget, there to give the adapters a more specific match.
class IRemoteTarget : public virtual IInterface {
public:
  static constexpr TGUID IID = "{9E2D4C61-0B7A-4F35-8D1E-5A6C3B2F7E90}"_guid;
};

// A settings object that is also a remote: fits the specific dialog.
class TRemoteSettings : public TSettingsObject, public virtual IRemoteTarget {
  SKARVEL_CLASS(TRemoteSettings, TSettingsObject)
public:
  using TSettingsObject::TSettingsObject;
};

// Two tabs with one linked edit each. The host edit sits on the second tab, out of sight at first,
// so that a validation error has a tab to switch to.
class TSettingsForm : public TBaseConfigForm {
  SKARVEL_GUI_FORM(TSettingsForm, TBaseConfigForm)
public:
  // Read by the adapter: objects with this interface score 1, others 0.
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISettingsTarget>(); }
  TSettingsForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
      : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
    auto* layout = new QVBoxLayout(MainPanel());
    fTabs = new QTabWidget(MainPanel());
    auto* general = new QWidget();
    auto* network = new QWidget();
    fTabs->addTab(general, "General");
    fTabs->addTab(network, "Network");
    fHost = new QLineEdit(network);
    fChannel = new QLineEdit(general);
    layout->addWidget(fTabs);
    Link(fHost, "Hostname");
    // The third argument is the field's default. A field holding it shows as an empty edit, so 0
    // appears as no text.
    Link(fChannel, "FaderChannel", "0");
  }
  QLineEdit* fHost;
  QLineEdit* fChannel;
  QTabWidget* fTabs;
  int fCancelled = 0;

protected:
  // A message left in oMessage refuses the save, and oControl names the edit to bring into view.
  // Leaving both alone lets the save go on.
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override {
    if (fHost->text().isEmpty()) {
      oMessage = "Please enter a host name.";
      oControl = fHost;
    }
  }
  void DoCancel() override { ++fCancelled; }
};

// Inherits the whole dialog but declares the narrower interface, so it scores 2 for a remote's
// settings and 0 for plain ones.
class TRemoteSettingsForm : public TSettingsForm {
  SKARVEL_GUI_FORM(TRemoteSettingsForm, TSettingsForm)
public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IRemoteTarget>(); }
  using TSettingsForm::TSettingsForm;
};

// Declares no interface and therefore scores 0 even for a settings object.
class TPlainForm : public TBaseConfigForm {
  SKARVEL_GUI_FORM(TPlainForm, TBaseConfigForm)
public:
  using TBaseConfigForm::TBaseConfigForm;
};

class ConfigFormTest : public GUITestBase {
protected:
  TDialogServiceScope fDialogs;

  // Opens the form through its adapter, as the program does, with no owner widget, so the returned
  // pointer alone deletes it. The cast is valid because this adapter creates TSettingsForm.
  std::unique_ptr<TSettingsForm> OpenForm(const std::shared_ptr<TSettingsObject>& iObject) {
    auto adapter = std::make_shared<TConfigFormAdapter<TSettingsForm>>();
    std::unique_ptr<TSettingsForm> form(
        static_cast<TSettingsForm*>(adapter->CreateConfigForm(nullptr, fInstance, iObject, nullptr)));
    form->show();
    return form;
  }
};

TEST_F(ConfigFormTest, OkWritesTheControlsAndCloses) {
  auto object = NewSettings();
  object->fHostname = "old";
  auto form = OpenForm(object);
  EXPECT_EQ(form->fHost->text(), "old");
  EXPECT_EQ(form->fChannel->text(), "");  // the default shows empty
  form->fHost->setText("new-host");
  form->fChannel->setText("5");
  QTest::mouseClick(form->OkButton(), Qt::LeftButton);
  // Closing only hides the form; it still exists, so its result and edits can be read.
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(object->fHostname, "new-host");
  EXPECT_EQ(object->fFaderChannel, 5);
}

TEST_F(ConfigFormTest, CancelLeavesTheObjectUntouched) {
  auto object = NewSettings();
  object->fHostname = "old";
  auto form = OpenForm(object);
  form->fHost->setText("typed");
  QTest::mouseClick(form->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(form->result(), QDialog::Rejected);
  EXPECT_EQ(form->fCancelled, 1);
  EXPECT_EQ(object->fHostname, "old");
}

TEST_F(ConfigFormTest, ValidationErrorKeepsTheDialogOpenOnTheControlsTab) {
  auto object = NewSettings();
  object->fHostname = "old";
  object->fFaderChannel = 3;
  auto form = OpenForm(object);
  form->activateWindow();
  form->fHost->setText("");
  form->fChannel->setText("9");
  // Starting on the first tab makes the later index 1 proof of a switch.
  ASSERT_EQ(form->fTabs->currentIndex(), 0);
  QTest::mouseClick(form->OkButton(), Qt::LeftButton);
  EXPECT_TRUE(form->isVisible());
  EXPECT_NE(form->result(), QDialog::Accepted);
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Please enter a host name.");
  EXPECT_EQ(form->fTabs->currentIndex(), 1);  // the tab holding the host edit
  EXPECT_EQ(object->fHostname, "old");
  // The check runs before any field is written, so the valid 9 isn't saved either.
  EXPECT_EQ(object->fFaderChannel, 3);  // nothing saved, not even the valid field
}

// Every field saved in one update bracket, by OK as by Apply: a running
// remote restarts once with all its new settings, never half-way.
TEST_F(ConfigFormTest, OkAndApplySaveInOneUpdateBracket) {
  struct TCase {
    // A pointer to the member function that returns the button, so both buttons go through the
    // same steps.
    QPushButton* (TSettingsForm::*Button)() const;
    bool StaysOpen;
  };
  for (const TCase& c : {TCase{&TSettingsForm::ApplyButton, true}, TCase{&TSettingsForm::OkButton, false}}) {
    SCOPED_TRACE(c.StaysOpen ? "Apply" : "OK");
    auto object = NewSettings();
    // Created before the click so that it counts every change message the save sends.
    TChangeCounter changes(fInstance, object, object->GetChangeMessage());
    auto form = OpenForm(object);
    form->fHost->setText("applied");
    form->fChannel->setText("4");
    QTest::mouseClick((form.get()->*c.Button)(), Qt::LeftButton);
    EXPECT_EQ(form->isVisible(), c.StaysOpen);
    EXPECT_EQ(object->fHostname, "applied");
    EXPECT_EQ(object->fFaderChannel, 4);
    // Lets change messages still waiting in the event queue arrive before they are counted.
    DrainEvents();
    EXPECT_EQ(changes.Count(), 1);  // two fields, one notification
  }
}

// Called directly, Save lets the conversion error out to its caller, but it must close the update
// bracket on the way. The state is 0 only when each begin has had its end.
TEST_F(ConfigFormTest, SaveClosesTheBracketWhenDoSaveRaises) {
  auto object = NewSettings();
  auto form = OpenForm(object);
  form->fChannel->setText("not a number");
  EXPECT_THROW(form->Save(), std::exception);
  EXPECT_EQ(object->GetUpdateState(), 0);
  // The object is usable afterwards: another thread's update would hang otherwise.
  object->SetField("Hostname", "later");
  EXPECT_EQ(object->fHostname, "later");
}

// The text passes DoCanSave, which looks only at the host, and fails later when the channel is
// converted to a number. Unlike a direct Save, the button's handler turns that error into a
// message box.
TEST_F(ConfigFormTest, AValueTheSettingsCannotTakeKeepsTheDialogOpenWithTheReason) {
  for (QPushButton* (TSettingsForm::*button)() const : {&TSettingsForm::OkButton, &TSettingsForm::ApplyButton}) {
    fDialogs->MessageBoxes.clear();
    auto object = NewSettings();
    object->fFaderChannel = 3;
    auto form = OpenForm(object);
    form->fHost->setText("host");
    form->fChannel->setText("not a number");
    // The error must not leave the button's handler: Qt would end the program.
    QTest::mouseClick(((*form).*button)(), Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    EXPECT_NE(form->result(), QDialog::Accepted);
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    EXPECT_NE(fDialogs->MessageBoxes[0].Text.find("The settings could not be saved: "), std::string::npos);
    EXPECT_NE(fDialogs->MessageBoxes[0].Text.find("not a number"), std::string::npos) << fDialogs->MessageBoxes[0].Text;
    // The failed conversion left the old channel in place.
    EXPECT_EQ(object->fFaderChannel, 3);
  }
}

// The form's constructor sets no title, so the base form supplies one from the object's class.
TEST_F(ConfigFormTest, CaptionIsTheClassDescriptionWhenTheDesignHasNone) {
  auto form = OpenForm(NewSettings());
  EXPECT_EQ(form->windowTitle(), "Remote Settings");
}

TEST_F(ConfigFormTest, EmbeddedFormHidesItsButtons) {
  auto adapter = std::make_shared<TConfigFormAdapter<TSettingsForm>>();
  QWidget host;
  auto* form = adapter->CreateEmbeddedConfigForm(&host, fInstance, NewSettings(), nullptr);
  // A child of a hidden window is never visible, so the host must be shown for the button checks
  // to mean anything.
  host.show();
  EXPECT_TRUE(form->GetEmbedded());
  EXPECT_FALSE(form->OkButton()->isVisible());
  EXPECT_FALSE(form->CancelButton()->isVisible());
}

// A score of 0 means the dialog doesn't fit. For the remote settings the general dialog scores 1
// and the remote one 2, so the latter wins although it is registered second.
TEST_F(ConfigFormTest, TheMostSpecificDialogWinsAndEqualScoresKeepFactoryOrder) {
  auto plain = std::make_shared<TConfigFormAdapter<TPlainForm>>();
  auto general = std::make_shared<TConfigFormAdapter<TSettingsForm>>();
  auto remote = std::make_shared<TConfigFormAdapter<TRemoteSettingsForm>>();
  auto settings = NewSettings();
  auto remoteSettings = CreateInstanceObject<TRemoteSettings>(fInstance);
  auto item = CreateInstanceObject<TTestItem>(fInstance);
  struct Case {
    IConfigFormAdapterPtr Adapter;
    IInterfacePtr Object;
    int Score;
  };
  const Case cases[] = {
      {plain, settings, 0},         {general, settings, 1}, {remote, settings, 0},
      {general, remoteSettings, 1}, {remote, remoteSettings, 2}, {general, item, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Adapter->SupportsObject(c.Object), c.Score);

  fInstance.Factory().RegisterClass(IConfigFormAdapter::IID, general);
  fInstance.Factory().RegisterClass(IConfigFormAdapter::IID, remote);
  EXPECT_EQ(FindConfigFormAdapter(fInstance, remoteSettings), remote);
  EXPECT_EQ(FindConfigFormAdapter(fInstance, settings), general);
  // The only registered dialogs score 0 for this item, so there is no adapter to return.
  EXPECT_EQ(FindConfigFormAdapter(fInstance, item), nullptr);
  // No dialog: configured without a window.
  EXPECT_TRUE(ShowObjectConfigDialog(fInstance, item));

  auto second = std::make_shared<TConfigFormAdapter<TSettingsForm>>();
  fInstance.Factory().RegisterClass(IConfigFormAdapter::IID, second);
  // Both adapters score 1 for these settings. A later registration must not displace an earlier
  // one, so only a strictly higher score may replace the best so far.
  EXPECT_EQ(FindConfigFormAdapter(fInstance, settings), general);  // the earlier of equal scores
}

}  // namespace
}  // namespace skarvel::test

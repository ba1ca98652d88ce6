// The dialogs of the system log's outputs and of the file outputs: each
// output gets the most specific dialog, which shows its settings and writes
// the user's edits back on OK; the logging page stores the outputs.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "GUI/Framework/CheckList.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/LogInterfaceConfigForm.h"
#include "GUIFixtures.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Instance/services/LogInterface.h"
#include "Instance/services/SystemLogOutputs.h"

namespace skarvel::test {
namespace {

// Chooses a dialog for a log output the way Open does: every adapter scores the object and the
// highest score wins. The tests then edit the dialog's widgets and read the output itself to see
// what came back.
class SystemLogOutputDialogTest : public GUITestBase {
protected:
  // The common dialog is listed first. Open replaces its choice only for a strictly higher score,
  // so on a tie the earlier entry stays.
  std::vector<IConfigFormAdapterPtr> fAdapters{
      std::dynamic_pointer_cast<IConfigFormAdapter>(ConfigFormAdapter<TBaseSystemLogInterfaceConfigForm>()),
      std::dynamic_pointer_cast<IConfigFormAdapter>(ConfigFormAdapter<TFileSystemLogInterfaceConfigForm>()),
      std::dynamic_pointer_cast<IConfigFormAdapter>(ConfigFormAdapter<TEmailSystemLogInterfaceConfigForm>())};
  // The dialog with the best score, as the framework picks it.
  std::unique_ptr<TBaseConfigForm> Open(const IInterfacePtr& iObject) {
    IConfigFormAdapterPtr best;
    // Starting at 0 means that an adapter scoring 0 is never chosen. If all of them do, Open
    // returns null.
    int score = 0;
    for (const auto& adapter : fAdapters)
      if (const int s = adapter->SupportsObject(iObject); s > score) {
        score = s;
        best = adapter;
      }
    if (!best) return nullptr;
    // The form gets no Qt parent, so the returned unique_ptr is its one owner.
    return std::unique_ptr<TBaseConfigForm>(best->CreateConfigForm(nullptr, fInstance, iObject, nullptr));
  }
};

TEST_F(SystemLogOutputDialogTest, EachOutputGetsItsDialogAndKeepsWhatTheUserSet) {
  auto file = CreateInstanceObject<TFileSystemLogInterface>(fInstance);
  auto email = CreateInstanceObject<TEmailSystemLogInterface>(fInstance);
  auto journal = CreateInstanceObject<TEventLogSystemLogInterface>(fInstance);
  // Set before the dialog opens, because the check marks tested below are filled from the output's
  // categories.
  file->SetCategories({lcError, lcWarning});
  auto fileForm = Open(file);
  auto* fileDialog = dynamic_cast<TFileSystemLogInterfaceConfigForm*>(fileForm.get());
  ASSERT_NE(fileDialog, nullptr);
  EXPECT_EQ(fileDialog->Pages()->tabText(0), "Log File");
  EXPECT_EQ(fileDialog->FilenameFormat()->text(), "SystemLog-%Y-%M-%D.log");
  // The category value serves as the row number, so the check list needs its rows in the order of
  // the enumeration.
  EXPECT_EQ(fileDialog->Categories()->item(lcError)->checkState(), Qt::Checked);
  EXPECT_EQ(fileDialog->Categories()->item(lcInfo)->checkState(), Qt::Unchecked);
  fileDialog->OutputFolder()->setText("/var/log/skarvel");
  fileDialog->MustNotMatch()->setText("^Heartbeat");
  fileDialog->Categories()->item(lcInfo)->setCheckState(Qt::Checked);
  fileDialog->Categories()->item(lcWarning)->setCheckState(Qt::Unchecked);
  fileDialog->OkClicked();
  EXPECT_EQ(file->GetOutputFolder(), "/var/log/skarvel");
  // The output began with error and warning. Ticking info and clearing warning leaves info and
  // error, so both directions of the edit are covered.
  EXPECT_EQ(file->GetCategories(), (TLogCategories{lcInfo, lcError}));
  EXPECT_EQ(file->GetConfig()->ReadString("MustNotMatch", ""), "^Heartbeat");

  auto emailForm = Open(email);
  auto* emailDialog = dynamic_cast<TEmailSystemLogInterfaceConfigForm*>(emailForm.get());
  ASSERT_NE(emailDialog, nullptr);
  EXPECT_EQ(emailDialog->Body()->toPlainText(), "$LEVEL $TIME $MESSAGE");
  emailDialog->Recipient()->setText("engineer@example.org");
  emailDialog->Subject()->setText("Studio A: $LEVEL");
  emailDialog->OkClicked();
  auto values = email->GetConfig();
  EXPECT_EQ(values->ReadString("Recipient", ""), "engineer@example.org");
  EXPECT_EQ(values->ReadString("Subject", ""), "Studio A: $LEVEL");

  // The journal has no dialog of its own: the common one serves it.
  auto journalForm = Open(journal);
  ASSERT_NE(journalForm, nullptr);
  // typeid compares the exact class. A dynamic_cast alone would also accept the file or email
  // dialog if they derive from the common one.
  EXPECT_EQ(typeid(*journalForm), typeid(TBaseSystemLogInterfaceConfigForm));
  EXPECT_EQ(dynamic_cast<TBaseSystemLogInterfaceConfigForm&>(*journalForm).Pages()->count(), 1);
}

}  // namespace
}  // namespace skarvel::test

// ---------------------------------------------------------------- logging page

namespace skarvel::test {
namespace {

// An output that writes nowhere; the page only lists and stores it.
class TQuietLogInterface : public TBaseLogInterface {
  SKARVEL_CLASS(TQuietLogInterface, TBaseLogInterface)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Quiet").Description("Quiet output"); }
  using TBaseLogInterface::TBaseLogInterface;

protected:
  void DoLog(const TInternalLoggingEvent&) override {}
};

// Makes the type "Quiet" known to the instance, so that the Type=Quiet sections below can become
// real outputs.
class TQuietOutputModule : public TModule {
  SKARVEL_CLASS(TQuietOutputModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("QuietOutputs"); }
  static void DescribeModule(TModuleDescription& d) { d.ProvidesClass<TQuietLogInterface>(ILogInterface::IID, 0); }
  using TModule::TModule;
};

class LoggingPageTest : public InstanceFixture {
protected:
  // As a member it is built before the test body runs, so the module list is in place when
  // NewInstance is called.
  TModuleClassListScope fModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TQuietOutputModule>()}};
};

TEST_F(LoggingPageTest, ARemovedOutputLeavesTheOthersRenumberedFromZero) {
  // Written before the instance exists, since the outputs are created from these sections. Delay
  // differs in each one and is what tells the three apart afterwards.
  WriteConfig("logging", "[LogInterface0]\nType=Quiet\nDelay=1\n[LogInterface1]\nType=Quiet\nDelay=2\n"
                         "[LogInterface2]\nType=Quiet\nDelay=3\n");
  auto instance = NewInstance();
  instance->Initialize();
  {
    TLogInterfacesConfigPageForm page(nullptr, *instance, true);
    ILogInterfaceListPtr outputs = instance->GetLogger()->GetLogInterfaces();
    ASSERT_EQ(outputs->GetCount(), 3);
    // Removes the output with Delay=2. The remaining delays 1 and 3 must then be stored as
    // sections 0 and 1, without a gap.
    outputs->Delete(1);
    page.SaveSettings();
  }
  auto config = instance->GetConfig();
  config->Flush();
  auto sections = config->ReadMultiSectionValues("logging", "LogInterface");
  ASSERT_EQ(sections->GetCount(), 2);
  EXPECT_EQ(sections->GetItem(0)->ReadString("Type", ""), "Quiet");
  EXPECT_EQ(sections->GetItem(0)->ReadInteger("Delay", 0), 1);
  EXPECT_EQ(sections->GetItem(1)->ReadInteger("Delay", 0), 3);
  // "gone" is the default, returned only when the key is absent. A section 2 left over from the
  // old numbering would give "Quiet" instead.
  EXPECT_EQ(config->ReadString("logging", "LogInterface2", "Type", "gone"), "gone");
  instance->Finalize();
}

}  // namespace
}  // namespace skarvel::test

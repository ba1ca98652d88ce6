// The dialogs of the system log's outputs and of the file outputs: each
// output gets the most specific dialog, which shows its settings and writes
// the user's edits back on OK.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "GUI/CheckList.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/LogInterfaceConfigForm.h"
#include "GUIFixtures.h"
#include "Instance/services/LogInterface.h"
#include "Instance/services/SystemLogOutputs.h"

namespace skarvel::test {
namespace {

class SystemLogOutputDialogTest : public GUITestBase {
protected:
  std::vector<IConfigFormAdapterPtr> fAdapters{
      std::dynamic_pointer_cast<IConfigFormAdapter>(ConfigFormAdapter<TBaseSystemLogInterfaceConfigForm>()),
      std::dynamic_pointer_cast<IConfigFormAdapter>(ConfigFormAdapter<TFileSystemLogInterfaceConfigForm>()),
      std::dynamic_pointer_cast<IConfigFormAdapter>(ConfigFormAdapter<TEmailSystemLogInterfaceConfigForm>())};
  // The dialog with the best score, as the framework picks it.
  std::unique_ptr<TBaseConfigForm> Open(const IInterfacePtr& iObject) {
    IConfigFormAdapterPtr best;
    int score = 0;
    for (const auto& adapter : fAdapters)
      if (const int s = adapter->SupportsObject(iObject); s > score) {
        score = s;
        best = adapter;
      }
    if (!best) return nullptr;
    return std::unique_ptr<TBaseConfigForm>(best->CreateConfigForm(nullptr, fInstance, iObject, nullptr));
  }
};

TEST_F(SystemLogOutputDialogTest, EachOutputGetsItsDialogAndKeepsWhatTheUserSet) {
  auto file = CreateInstanceObject<TFileSystemLogInterface>(fInstance);
  auto email = CreateInstanceObject<TEmailSystemLogInterface>(fInstance);
  auto journal = CreateInstanceObject<TEventLogSystemLogInterface>(fInstance);
  file->SetCategories({lcError, lcWarning});
  auto fileForm = Open(file);
  auto* fileDialog = dynamic_cast<TFileSystemLogInterfaceConfigForm*>(fileForm.get());
  ASSERT_NE(fileDialog, nullptr);
  EXPECT_EQ(fileDialog->Pages()->tabText(0), "Log File");
  EXPECT_EQ(fileDialog->FilenameFormat()->text(), "SystemLog-%Y-%M-%D.log");
  EXPECT_EQ(fileDialog->Categories()->item(lcError)->checkState(), Qt::Checked);
  EXPECT_EQ(fileDialog->Categories()->item(lcInfo)->checkState(), Qt::Unchecked);
  fileDialog->OutputFolder()->setText("/var/log/skarvel");
  fileDialog->MustNotMatch()->setText("^Heartbeat");
  fileDialog->Categories()->item(lcInfo)->setCheckState(Qt::Checked);
  fileDialog->Categories()->item(lcWarning)->setCheckState(Qt::Unchecked);
  fileDialog->OkClicked();
  EXPECT_EQ(file->GetOutputFolder(), "/var/log/skarvel");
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
  EXPECT_EQ(typeid(*journalForm), typeid(TBaseSystemLogInterfaceConfigForm));
  EXPECT_EQ(dynamic_cast<TBaseSystemLogInterfaceConfigForm&>(*journalForm).Pages()->count(), 1);
}

}  // namespace
}  // namespace skarvel::test

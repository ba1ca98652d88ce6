// The outside databases' settings dialogs offscreen: what they show of a
// database, what OK writes back, the file chosen through the dialog's button
// and the pattern's expansion while it is typed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "DBAccessTestSupport.h"
#include "GUI/Config/BaseConfigForm.h"
#include "modules/MiscDatabases/GUI/MiscDatabasesGUIModule.h"
#include "modules/MiscDatabases/GUI/OutsideDatabaseConfigForms.h"
#include "modules/MiscDatabases/MiscDatabasesModule.h"

namespace skarvel {
namespace {

class OutsideDatabaseDialogs : public ::testing::Test {
 protected:
  OutsideDatabaseDialogs() {
    TModuleDescription d;
    TMiscDatabasesGUIModule::DescribeModule(d);
    for (const auto& c : d.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  ~OutsideDatabaseDialogs() override { TiTunesDatabaseConfigForm::SetFileChooser(nullptr); }
  template <class F>
  std::unique_ptr<F> Dialog(const IInterfacePtr& iObject) {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, iObject);
    EXPECT_TRUE(adapter);
    std::unique_ptr<F> form(dynamic_cast<F*>(adapter->CreateConfigForm(nullptr, fInstance, iObject, nullptr)));
    EXPECT_TRUE(form) << "the dialog that fits best";
    return form;
  }
  TDBAccessTestInstance fInstance;
};

TEST_F(OutsideDatabaseDialogs, TheLibraryDialogShowsAndWritesTheFourSettings) {
  auto database = CreateInstanceObject<TiTunesDatabase>(fInstance);
  database->SetFilename("/home/u/Music/iTunes/iTunes Music Library.xml");
  database->SetSubstPathFrom("C:/Music");
  database->SetSubstPathTo("/srv/music");
  auto form = Dialog<TiTunesDatabaseConfigForm>(database);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->ReplaceEdit()->text().toStdString(), "C:/Music");
  EXPECT_EQ(form->PatternEdit()->text().toStdString(), "Skarvel-%Y-%M-%D-%h");
  EXPECT_TRUE(form->ResolvedLabel()->text().startsWith("Skarvel-20")) << form->ResolvedLabel()->text().toStdString();
  form->PatternEdit()->setText("Hour %h");
  EXPECT_TRUE(form->ResolvedLabel()->text().startsWith("Hour ")) << "expanded while typed";
  EXPECT_FALSE(form->ResolvedLabel()->text().contains('%'));

  TiTunesDatabaseConfigForm::SetFileChooser([](QWidget*, const std::string& iCurrent) {
    return iCurrent.empty() ? std::string() : std::string("/chosen/library.xml");
  });
  form->ChooseFile();
  EXPECT_EQ(form->FileEdit()->text().toStdString(), "/chosen/library.xml");
  form->WithEdit()->setText("//server/music");
  form->OkClicked();
  EXPECT_EQ(database->GetFilename(), "/chosen/library.xml");
  EXPECT_EQ(database->GetSubstPathTo(), "//server/music");
  EXPECT_EQ(database->GetPlaylistPattern(), "Hour %h");
}

TEST_F(OutsideDatabaseDialogs, TheConnectionDialogOffersTheDriversAndMasksThePassword) {
  auto songs = CreateInstanceObject<TSAM4Database>(fInstance);
  songs->SetField("Protocol", "MySQL");
  songs->SetField("Host", "db.station:3307");
  songs->SetField("Password", "secret");
  auto form = Dialog<TBaseConfigurableSQLDatabaseConfigForm>(songs);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->ProtocolBox()->currentText().toStdString(), "MySQL");
  EXPECT_GE(form->ProtocolBox()->findText("PG"), 0);
  EXPECT_EQ(form->HostEdit()->text().toStdString(), "db.station:3307");
  EXPECT_EQ(form->PasswordEdit()->echoMode(), QLineEdit::Password);
  form->ProtocolBox()->setCurrentIndex(form->ProtocolBox()->findText("PG"));
  form->DatabaseEdit()->setText("sam");
  form->UserEdit()->setText("reader");
  form->OkClicked();
  EXPECT_EQ(songs->GetField("Protocol").AsString(), "PG");
  EXPECT_EQ(songs->GetField("Database").AsString(), "sam");
  EXPECT_EQ(songs->GetField("User").AsString(), "reader");
  EXPECT_EQ(songs->GetField("Password").AsString(), "secret");
  EXPECT_EQ(songs->BuildConnectionString(),
            "DriverID=PG;Server=\"db.station\";Database=\"sam\";User_name=\"reader\";Password=\"secret\";Port=3307");
}

}  // namespace
}  // namespace skarvel

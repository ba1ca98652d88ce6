// The connection dialog offscreen against the simulated server: what it
// shows of a connection, the station IDs and field names asked from the
// server, the master column, and what OK writes back; the configuration
// page over the core module's connections.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTest>

#include "GUI/Config/BaseConfigForm.h"
#include "NexusTestSupport.h"
#include "modules/Nexus/GUI/NexusConfigForms.h"
#include "modules/Nexus/GUI/NexusGUIModule.h"
#include "modules/Nexus/NexusExtPlaylistImporter.h"

namespace skarvel {
namespace {

class NexusConnectionDialog : public test::TNexusTestFixture {
protected:
  NexusConnectionDialog() {
    TModuleDescription d;
    TNexusGUIModule::DescribeModule(d);
    for (const auto& c : d.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    fServer.Stations = {{"FM1", "Radio One"}, {"GROUP", "Group"}};
    fSettings->SetPassword("web-secret");
  }
  std::unique_ptr<TNexusBackendSettingsConfigForm> Dialog() {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, fSettings);
    EXPECT_TRUE(adapter);
    std::unique_ptr<TNexusBackendSettingsConfigForm> form(dynamic_cast<TNexusBackendSettingsConfigForm*>(
        adapter->CreateConfigForm(nullptr, fInstance, fSettings, nullptr)));
    EXPECT_TRUE(form);
    return form;
  }
  static std::string Cell(QTableWidget* iGrid, int iRow, int iColumn) {
    return iGrid->item(iRow, iColumn) ? iGrid->item(iRow, iColumn)->text().toStdString() : "";
  }
};

TEST_F(NexusConnectionDialog, ShowsTheConnectionAndAsksTheServerForStationsAndFields) {
  auto form = Dialog();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->PasswordEdit()->echoMode(), QLineEdit::Password) << "the password is never shown";
  EXPECT_EQ(form->DefaultStationBox()->currentText().toStdString(), "FM1");
  EXPECT_EQ(Cell(form->SystemGrid(), nffTitle, 1), "103");
  EXPECT_EQ(Cell(form->SystemGrid(), nffItemType, 1), "") << "0 shows empty";
  EXPECT_EQ(Cell(form->AttributeGrid(), 0, 0), "Mood");
  EXPECT_TRUE(form->SystemGrid()->isColumnHidden(2)) << "no master station";
  EXPECT_FALSE(form->CopyFieldsButton()->isEnabled());

  EXPECT_EQ(form->RequestStations(), (std::vector<std::string>{"FM1", "GROUP"}));
  EXPECT_EQ(fServer.Requests().back().Station, "") << "the stations are asked for no station";
  EXPECT_EQ(form->FieldNames("FM1").at(103), "Title");
  form->FieldNames("FM1");
  EXPECT_EQ(fServer.Commands(), (std::vector<std::string>{"getStations", "getFieldList"})) << "asked once per station";
  EXPECT_TRUE(form->FieldNames("").empty());
}

TEST_F(NexusConnectionDialog, TheMasterColumnAndWhatOKWritesBack) {
  auto form = Dialog();
  ASSERT_TRUE(form);
  form->MasterStationBox()->setEditText("GROUP");
  EXPECT_FALSE(form->SystemGrid()->isColumnHidden(2));
  EXPECT_EQ(form->SystemGrid()->horizontalHeaderItem(1)->text().toStdString(), "Child");
  ASSERT_TRUE(form->CopyFieldsButton()->isEnabled());
  form->SystemGrid()->item(nffTitle, 1)->setText("203 - Title");
  form->AttributeGrid()->setItem(1, 0, new QTableWidgetItem("Tempo"));
  form->AttributeGrid()->setItem(1, 1, new QTableWidgetItem("61"));
  form->CopyFieldsToMaster();
  form->AttributeGrid()->setItem(0, 2, new QTableWidgetItem(""));  // the master has no mood field
  form->OkClicked();
  TNexusStationConfig master = fSettings->GetStationConfig(nstMaster);
  EXPECT_EQ(master.ID, "GROUP");
  EXPECT_EQ(master.FixedFields[nffTitle], 203);
  EXPECT_EQ(master.CuePositionFields[ptRamp1], 50);
  EXPECT_EQ(master.AttributeFields, (TNexusAttributeFieldArray{{"Tempo", 61}}));
  EXPECT_EQ(fSettings->GetStationConfig(nstDefault).AttributeFields,
            (TNexusAttributeFieldArray{{"Mood", 40}, {"Tempo", 61}}));
  EXPECT_EQ(fSettings->GetPassword(), "web-secret") << "an untouched password stays";
}

TEST_F(NexusConnectionDialog, ThePageEditsTheCoreModulesConnections) {
  StoreConnection(0, fSettings);
  LoadNexusModule();
  TNexusBackendsConfigPageForm page(nullptr, fInstance, false);
  ASSERT_EQ(page.List(), IConfigObjectListPtr(NexusBackends(fInstance)));
  NexusBackends(fInstance)->GetItem(0)->SetAlias("changed");
  page.SaveSettings();
  EXPECT_EQ(fInstance.Config->Section(ccMusicMaster, "NexusBackend0")->ReadString("Alias", ""), "changed");
}

TEST_F(NexusConnectionDialog, TheImporterDialogTakesAListedConnectionOrItsOwn) {
  StoreConnection(0, fSettings);
  LoadNexusModule();
  auto importer = CreateInstanceObject<TNexusExtPlaylistImporter>(fInstance);
  importer->SetBackendURL(fServer.URL());
  importer->SetBackendStation("FM1");
  auto open = [&] {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, importer);
    return std::unique_ptr<TNexusExtPlaylistImporterConfigForm>(dynamic_cast<TNexusExtPlaylistImporterConfigForm*>(
        adapter ? adapter->CreateConfigForm(nullptr, fInstance, importer, nullptr) : nullptr));
  };
  auto form = open();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->ConnectionBox()->currentIndex(), 1) << "the listed connection is preselected";
  EXPECT_EQ(form->ConnectionBox()->currentText().toStdString(), fServer.URL() + " - FM1");
  EXPECT_FALSE(form->ConfigureButton()->isEnabled());
  form->ConnectionBox()->setCurrentIndex(0);
  EXPECT_TRUE(form->ConfigureButton()->isEnabled());
  form->OwnSettings()->SetURL("http://own.example:81/");
  form->OkClicked();
  EXPECT_EQ(importer->GetBackendURL(), "");
  EXPECT_EQ(importer->GetBackendStation(), "");
  EXPECT_EQ(importer->GetBackendSettings()->GetURL(), "http://own.example:81/");

  form = open();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->ConnectionBox()->currentIndex(), 0) << "its own connection";
  form->ConnectionBox()->setCurrentIndex(1);
  form->OkClicked();
  EXPECT_EQ(importer->GetBackendURL(), fServer.URL());
  EXPECT_EQ(importer->GetBackendStation(), "FM1");
}

TEST_F(NexusConnectionDialog, TheDatabaseDialogChoosesAListedConnectionAndTheSource) {
  StoreConnection(0, fSettings);
  auto other = CreateInstanceObject<TNexusBackendSettings>(fInstance);
  other->Assign(fSettings);
  TNexusStationConfig station = other->GetStationConfig(nstDefault);
  station.ID = "FM2";
  other->SetStationConfig(nstDefault, station);
  StoreConnection(1, other);
  LoadNexusModule();
  auto database = CreateInstanceObject<TNexusDatabase>(fInstance);
  database->SetNexusURL(fServer.URL());
  database->SetNexusStation("FM2");
  database->SetOptions({noDisableFieldUpdate});
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, database);
  ASSERT_TRUE(adapter);
  std::unique_ptr<TNexusDatabaseConfigForm> form(
      dynamic_cast<TNexusDatabaseConfigForm*>(adapter->CreateConfigForm(nullptr, fInstance, database, nullptr)));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->ConnectionBox()->currentText().toStdString(), fServer.URL() + " - FM2");
  EXPECT_EQ(form->SourceBox()->currentText().toStdString(), "MusicMaster (read/write)");
  EXPECT_TRUE(form->OptionBox(noDisableFieldUpdate)->isChecked());
  EXPECT_FALSE(form->OptionBox(noReconciliation)->isChecked());
  auto* sources = qobject_cast<QStandardItemModel*>(form->SourceBox()->model());
  ASSERT_TRUE(sources);
  for (TNexusMetadataSource source : {nmsDatabaseInternalID, nmsDatabaseExternalID}) {
    EXPECT_FALSE(sources->item(source)->isEnabled()) << "not offered";
    EXPECT_NE(sources->item(source)->toolTip().toStdString().find("not available"), std::string::npos);
  }
  EXPECT_TRUE(sources->item(nmsMusicMasterReadOnly)->isEnabled());
  form->ConnectionBox()->setCurrentIndex(0);
  form->SourceBox()->setCurrentIndex(nmsMusicMasterReadOnly);
  form->OptionBox(noReconciliation)->setChecked(true);
  form->ExternalFolderEdit()->setText("/srv/external");
  form->OkClicked();
  EXPECT_EQ(database->GetExternalContentDirectory(), "/srv/external");
  EXPECT_EQ(database->GetNexusStation(), "FM1");
  EXPECT_EQ(database->GetMetadataSource(), nmsMusicMasterReadOnly);
  EXPECT_EQ(database->GetOptions(), (TNexusOptions{noReconciliation, noDisableFieldUpdate}));
  EXPECT_EQ(database->GetAdvertisingLogNotePrefix(), "Traffic") << "the bound fields keep their values";
}

}  // namespace
}  // namespace skarvel

// The connection dialog offscreen against the simulated server: what it
// shows of a connection, the station IDs and field names asked from the
// server, the master column, and what OK writes back; the configuration
// page over the core module's connections.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "GUI/Config/BaseConfigForm.h"
#include "DB/Library/DBLibrary.h"
#include "NexusTestSupport.h"
#include "Playlist/ImportSettings.h"
#include "support/DatabaseDoubles.h"
#include "support/DialogDoubles.h"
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

TEST_F(NexusConnectionDialog, NumberCellsArePickedFromTheStationsFields) {
  fServer.FieldNames = {{103, "Title"}, {104, "Artist"}};
  auto form = Dialog();
  ASSERT_TRUE(form);
  QTableWidget* grid = form->SystemGrid();
  // Picks an entry in the cell's drop-down and ends the edit with Enter; returns the entries offered.
  auto pick = [&](QTableWidget* iGrid, int iRow, const QString& iEntry, QString* oPreselected = nullptr) {
    const QModelIndex index = iGrid->model()->index(iRow, 1);
    iGrid->setCurrentIndex(index);
    iGrid->edit(index);
    auto* box = qobject_cast<QComboBox*>(iGrid->indexWidget(index));
    QStringList offered;
    if (!box) {
      ADD_FAILURE() << "no drop-down in row " << iRow;
      return offered;
    }
    EXPECT_FALSE(box->isEditable()) << "a list to choose from, no free text";
    for (int i = 0; i < box->count(); ++i) offered << box->itemText(i);
    if (oPreselected) *oPreselected = box->currentText();
    box->setCurrentIndex(box->findText(iEntry));
    QTest::keyClick(box, Qt::Key_Return);
    return offered;
  };
  QString preselected;
  EXPECT_EQ(pick(grid, nffTitle, "104 - Artist", &preselected),
            (QStringList{"(not set)", "103 - Title", "104 - Artist"}));
  EXPECT_EQ(preselected, "103 - Title") << "the current number is preselected";
  EXPECT_EQ(Cell(grid, nffTitle, 1), "104 - Artist");
  pick(grid, nffFilename, "(not set)");
  EXPECT_EQ(Cell(grid, nffFilename, 1), "");
  pick(form->CueGrid(), ptRamp1, "103 - Title");
  EXPECT_EQ(Cell(form->CueGrid(), ptRamp1, 1), "103 - Title");
  form->OkClicked();
  const TNexusStationConfig station = fSettings->GetStationConfig(nstDefault);
  EXPECT_EQ(station.FixedFields[nffTitle], 104);
  EXPECT_EQ(station.FixedFields[nffFilename], 0) << "\"(not set)\" stores 0";
  EXPECT_EQ(station.CuePositionFields[ptRamp1], 103);
}

TEST_F(NexusConnectionDialog, AFailedStationRequestIsShown) {
  test::TDialogServiceScope dialogs;
  auto form = Dialog();
  ASSERT_TRUE(form);
  fServer.SetBehaviour(test::TNexusSimulator::nbHTTPError);
  EXPECT_TRUE(form->RequestStations().empty());
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(dialogs->MessageBoxes[0].Text,
            "The station IDs could not be read: Request error: HTTP/1.1 500 Internal Server Error");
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

// The choice of one line as the tests make it: the caption, lines and
// preselection asked are kept, and the line of Pick is chosen (-1: cancel).
class TNexusPickingDialogs final : public IDBLibraryDialogs {
public:
  bool PromptSaveFilename(const IStringsPtr&, const std::string&, std::string&) override { return false; }
  bool InputQueryWithHistory(const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool SelectPlaylistExporter(const std::string&, std::string&, std::string&) override { return false; }
  bool SelectItem(const std::string& iCaption, const std::vector<std::string>& iItems, int& ioIndex) override {
    Asked.push_back(iCaption + " " + std::to_string(ioIndex));
    Items = iItems;
    ioIndex = Pick;
    return Pick >= 0;
  }
  int Pick = -1;
  std::vector<std::string> Asked, Items;
};

class NexusDatabaseDialog : public NexusConnectionDialog {
protected:
  NexusDatabaseDialog() {
    StoreConnection(0, fSettings);
    auto other = CreateInstanceObject<TNexusBackendSettings>(fInstance);
    other->Assign(fSettings);
    TNexusStationConfig station = other->GetStationConfig(nstDefault);
    station.ID = "FM2";
    other->SetStationConfig(nstDefault, station);
    StoreConnection(1, other);
    LoadNexusModule();
    fDatabase->SetNexusURL(fServer.URL());
    fDatabase->SetNexusStation("FM2");
  }
  std::unique_ptr<TNexusDatabaseConfigForm> Dialog() {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, fDatabase);
    EXPECT_TRUE(adapter);
    std::unique_ptr<TNexusDatabaseConfigForm> form(
        dynamic_cast<TNexusDatabaseConfigForm*>(adapter->CreateConfigForm(nullptr, fInstance, fDatabase, nullptr)));
    EXPECT_TRUE(form);
    return form;
  }
  std::shared_ptr<TNexusDatabase> fDatabase = CreateInstanceObject<TNexusDatabase>(fInstance);
  std::shared_ptr<TNexusPickingDialogs> fDialogs = fInstance.Provide<IDBLibraryDialogs>(std::make_shared<TNexusPickingDialogs>());
};

// "Select..." lists the connections in "Select Nexus API" with the current
// one preselected; the read-only text shows the choice, which OK stores.
// Cancel keeps the choice. The source of song data and the other database
// are chosen beside it; the options are ticked.
TEST_F(NexusDatabaseDialog, TheConnectionIsSelectedAndTheSourceChosen) {
  auto library = CreateInstanceObject<test::TLookupDatabase>(fInstance);
  library->UniqueID = "library";
  fInstance.Databases->Add(library);
  fInstance.Databases->Add(fDatabase);
  fDatabase->SetOptions({noDisableFieldUpdate});
  auto form = Dialog();
  EXPECT_TRUE(form->ConnectionText()->isReadOnly());
  EXPECT_EQ(form->ConnectionText()->text().toStdString(), fServer.URL() + " - FM2");
  EXPECT_EQ(form->SourceBox()->currentText().toStdString(), "MusicMaster (read/write)");
  EXPECT_TRUE(form->OptionBox(noDisableFieldUpdate)->isChecked());
  EXPECT_FALSE(form->OptionBox(noReconciliation)->isChecked());
  std::vector<std::string> others;
  for (int i = 0; i < form->OtherDatabaseBox()->count(); ++i)
    others.push_back(form->OtherDatabaseBox()->itemText(i).toStdString());
  EXPECT_EQ(others, (std::vector<std::string>{"(First active connection)", library->GetCaption()}))
      << "not the database itself";

  fDialogs->Pick = -1;
  form->SelectConnection();
  EXPECT_EQ(form->ConnectionText()->text().toStdString(), fServer.URL() + " - FM2") << "cancelled";
  fDialogs->Pick = 0;
  QTest::mouseClick(form->SelectButton(), Qt::LeftButton);
  EXPECT_EQ(fDialogs->Asked, (std::vector<std::string>{"Select Nexus API 1", "Select Nexus API 1"}));
  EXPECT_EQ(fDialogs->Items, (std::vector<std::string>{fServer.URL() + " - FM1", fServer.URL() + " - FM2"}));
  EXPECT_EQ(form->ConnectionText()->text().toStdString(), fServer.URL() + " - FM1");
  EXPECT_EQ(fDatabase->GetNexusStation(), "FM2") << "stored only by OK";

  form->SourceBox()->setCurrentIndex(nmsDatabaseInternalID);
  form->OtherDatabaseBox()->setCurrentIndex(1);
  form->OptionBox(noReconciliation)->setChecked(true);
  form->ExternalFolderEdit()->setText("/srv/external");
  form->OkClicked();
  EXPECT_EQ(fDatabase->GetNexusStation(), "FM1");
  EXPECT_EQ(fDatabase->GetMetadataSource(), nmsDatabaseInternalID);
  EXPECT_EQ(fDatabase->GetMetadataDatabase(), "library");
  EXPECT_EQ(fDatabase->GetOptions(), (TNexusOptions{noReconciliation, noDisableFieldUpdate}));
  EXPECT_EQ(fDatabase->GetExternalContentDirectory(), "/srv/external");
  EXPECT_EQ(fDatabase->GetAdvertisingLogNotePrefix(), "Traffic") << "the bound fields keep their values";

  auto again = Dialog();
  EXPECT_EQ(again->OtherDatabaseBox()->currentIndex(), 1) << "the stored other database is preselected";
}

// The Content and Colors tabs: the advertising import settings edited on a
// copy (Cancel leaves them, OK of the dialog stores them), the region
// suffixes as 255 lines, the colour map as text.
TEST_F(NexusDatabaseDialog, ContentAndColorsAreEditedAndStored) {
  fDatabase->GetAdImportSettings()->SetSourceFolder("/srv/traffic");
  TNexusRegionSuffixes suffixes;
  suffixes[1] = "_S";
  fDatabase->SetRegionSuffixes(suffixes);
  fDatabase->GetColors()->SetValue("A", "clRed");
  auto form = Dialog();
  std::vector<std::string> tabs;
  for (int i = 0; i < form->Pages()->count(); ++i) tabs.push_back(form->Pages()->tabText(i).toStdString());
  EXPECT_EQ(tabs, (std::vector<std::string>{"General", "Library", "Content", "Colors"}));
  EXPECT_TRUE(form->AdvertisingSummary()->isReadOnly());
  EXPECT_TRUE(form->ExternalFolderEdit()->isReadOnly());
  EXPECT_EQ(form->AdvertisingSummary()->text().toStdString(), "/srv/traffic");
  ASSERT_EQ(form->RegionSuffixes()->rowCount(), 255);
  EXPECT_EQ(form->RegionSuffixes()->item(1, 0)->text().toStdString(), "2");
  EXPECT_EQ(form->RegionSuffixes()->item(1, 1)->text().toStdString(), "_S");
  EXPECT_EQ(form->ColorsMemo()->toPlainText().trimmed().toStdString(), "A=clRed");

  std::string editedFolder;
  bool answer = false;
  form->SetObjectEditor([&](const IInterfacePtr& iObject) {
    auto settings = std::dynamic_pointer_cast<IPlaylistImportSettings>(iObject);
    EXPECT_TRUE(settings);
    if (!settings) return false;
    editedFolder = settings->GetSourceFolder();
    settings->SetSourceFolder("/srv/new-traffic");
    return answer;
  });
  form->EditAdvertisingImport();
  EXPECT_EQ(editedFolder, "/srv/traffic");
  EXPECT_EQ(form->AdvertisingSummary()->text().toStdString(), "/srv/traffic") << "cancelled";
  answer = true;
  form->EditAdvertisingImport();
  EXPECT_EQ(form->AdvertisingSummary()->text().toStdString(), "/srv/new-traffic");
  EXPECT_EQ(fDatabase->GetAdImportSettings()->GetSourceFolder(), "/srv/traffic") << "stored only by OK";

  form->RegionSuffixes()->item(0, 1)->setText("_N");
  form->RegionSuffixes()->item(1, 1)->setText("");
  form->RegionSuffixes()->item(254, 1)->setText(" _Z ");
  form->ColorsMemo()->setPlainText("A=clBlue\nGold=#FFD700");
  form->OkClicked();
  EXPECT_EQ(fDatabase->GetAdImportSettings()->GetSourceFolder(), "/srv/new-traffic");
  TNexusRegionSuffixes expected;
  expected[0] = "_N";
  expected[254] = "_Z";
  EXPECT_EQ(fDatabase->GetRegionSuffixes(), expected);
  EXPECT_EQ(fDatabase->GetColors()->GetValue("A"), "clBlue");
  EXPECT_EQ(fDatabase->GetColors()->GetValue("Gold"), "#FFD700");
}

}  // namespace
}  // namespace skarvel

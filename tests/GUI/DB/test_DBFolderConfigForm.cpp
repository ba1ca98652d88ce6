// "Folder Properties" and the scheduler settings panels on every engine:
// what a folder without configuration shows, what OK sends back (read from
// the database's table), the rotation's next index, the strategy groups and
// ranges of the panel, and a folder's override as the real playlist
// generator then picks from the folder. The database's settings on the
// administration dialog's "Scheduler" page.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "DB/DBImportSettings.h"
#include "DB/DBPlaylistGenerator.h"
#include "DBAccessTestSupport.h"
#include "GUI/DB/DBAdministrationForm.h"
#include "GUI/DB/DBFolderConfigForm.h"
#include "GUI/DB/DBImportSettingsConfigForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/EditDBSchedulerSettingsForm.h"
#include "GUI/GUITestSupport.h"

namespace skarvel {
namespace {

// Drives the folder dialog, the administration dialog and the playlist generator against a real
// database, once per engine, with one new folder as the shared subject. A test seeds rows through
// Store() or SetConfigValue(), opens a dialog with Open(), changes its controls and calls accept()
// directly. It then reads the outcome back through Stored() or Picks() rather than from the form,
// so what was written is checked and not merely what was shown. A second, smaller fixture tests
// the settings panels without a database.
class DBFolderConfig : public DBAccessOnEngine {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    // A skip raised in the base SetUp() only returns from that function, so it has to be asked for
    // here; otherwise the lines below would run for an engine that was skipped.
    if (IsSkipped()) return;
    fAccess = AdminAccess();
    fFolder = fAccess->CreateFolder("Rotation", "");
  }
  // Shows the dialog without a modal loop, so the call returns at once and the test works the
  // controls itself. The caller owns the form. The database must be prepared first where the form
  // is expected to show it.
  std::unique_ptr<TDBFolderConfigForm> Open() {
    auto form = std::make_unique<TDBFolderConfigForm>(nullptr, fFolder, "1", fAccess);
    form->show();
    return form;
  }
  // Creates an item, links it to the folder and returns its ID as text. Each title gets its own
  // artist ("Alpha" gives "Alpha Band"), so items with different titles never share one.
  std::string AddItem(const std::string& iTitle) {
    auto insert = fConnection->PrepareInsertStatement(
        "idx",
        "INSERT INTO items (title, artist, type, duration, totalduration, xmltype) VALUES (:t, :a, 'Music', 200, 200, "
        "'Dummy')");
    insert->SetStringByName("t", iTitle);
    insert->SetStringByName("a", iTitle + " Band");
    const std::string id = std::to_string(insert->ExecuteInsert());
    Run("INSERT INTO item_folders (item, folder) VALUES (" + id + ", " + fFolder + ")");
    return id;
  }
  // The folder's rows for station 1, read from the table.
  std::map<std::string, std::string> Stored() {
    // Keyed by name, so a missing row shows up as count() of 0, which is how the tests tell "not
    // written" from "written empty".
    std::map<std::string, std::string> result;
    auto rows = fConnection->PrepareStatement("SELECT name, value FROM folder_config WHERE station=1 AND folder=" +
                                              fFolder)
                    ->ExecuteQueryPrepared();
    while (rows->Next()) result[rows->GetString(1)] = rows->GetMemo(2);
    return result;
  }
  // Replaces a single setting: deleting first means a second call for the same name leaves one
  // row, not two. The folder's other rows stay as they are.
  void Store(const std::string& iName, const std::string& iValue) {
    Run("DELETE FROM folder_config WHERE station=1 AND folder=" + fFolder + " AND name='" + iName + "'");
    auto s = fConnection->PrepareStatement(
        "INSERT INTO folder_config (folder, station, name, value) VALUES (:f, 1, :n, :v)");
    s->SetIntByName("f", std::stoi(fFolder));
    s->SetStringByName("n", iName);
    s->SetStringByName("v", iValue);
    s->ExecuteUpdatePrepared();
  }
  // What the generator takes from the folder, one pick after another.
  std::vector<std::string> Picks(int iCount, std::string* oOpener = nullptr) {
    TDBGeneratorOptions options;
    // A fixed seed keeps picks that involve chance the same from run to run.
    options.Seed = 3;
    // The fraction is the time of day: 10.0 / 24 of a day is 10:00.
    const TDateTime slot = 46000 + 10.0 / 24;
    // Built anew in each call, so settings that a test stored between two calls are already in the
    // database when this generator starts.
    TDBPlaylistGenerator generator(fInstance, fAccess, "1", slot, "", options);
    std::vector<std::string> titles;
    for (int i = 0; i < iCount; ++i) {
      IPlaylistItemPtr item, opener, closer;
      // One failed pick discards the titles gathered so far and returns the marker alone, so a
      // comparison fails with a readable text instead of a short list.
      if (!generator.PickFromFolder(fFolder, false, pitUnknown, {}, {}, "", false, 0, 0, slot, item, opener, closer))
        return {"(no pick)"};
      titles.push_back(item->GetTitle());
      // Only the first pick reports its opener; an item without one gives an empty title.
      if (oOpener && i == 0) *oOpener = opener ? opener->GetTitle() : "";
    }
    return titles;
  }

  // Records message boxes instead of leaving them to a user; the tests count them and read their
  // text.
  test::TDialogServiceScope fDialogs;
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  // The ID as text. It is joined into SQL and passed to std::stoi, so it has to be numeric.
  std::string fFolder;
};

INSTANTIATE_TEST_SUITE_P(Engines, DBFolderConfig, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBFolderConfig, AFolderWithoutConfigurationShowsTheDatabasesSettingsAndOKAddsThemWithoutTheNextIndex) {
  // Set on the database, not on the folder: 9 and Rotation can reach the panel only as inherited
  // values, since the folder has no rows of its own yet.
  fAccess->SetConfigValue("TrackSeparation", "9");
  fAccess->SetConfigValue("SelectionMode", "Rotation");
  auto form = Open();
  EXPECT_EQ(form->windowTitle().toStdString(), "Folder Properties (ID: " + fFolder + ")");
  EXPECT_TRUE(form->OpenerEdit()->text().isEmpty());
  EXPECT_TRUE(form->CloserEdit()->text().isEmpty());
  EXPECT_EQ(form->OpenerEdit()->placeholderText(), "Select...");
  EXPECT_EQ(form->CloserEdit()->placeholderText(), "Select...");
  EXPECT_FALSE(form->ImportOverrideBox()->isChecked());
  EXPECT_FALSE(form->EditImportButton()->isEnabled());
  EXPECT_FALSE(form->SchedulerOverrideBox()->isChecked());
  TEditDBFolderSchedulerSettingsForm* panel = form->SchedulerSettingsPanel();
  EXPECT_TRUE(panel->isHidden());
  EXPECT_EQ(panel->Settings().TrackSeparation, 9);
  EXPECT_EQ(panel->Settings().SelectionMode, smRotation);
  EXPECT_TRUE(panel->NextIndexEdit()->text().isEmpty());
  form->SchedulerOverrideBox()->setChecked(true);
  EXPECT_FALSE(panel->isHidden());
  // Both switches go back to off before OK, because the stored rows are expected to say "off".
  form->SchedulerOverrideBox()->setChecked(false);
  form->ImportOverrideBox()->setChecked(true);
  EXPECT_TRUE(form->EditImportButton()->isEnabled());
  form->ImportOverrideBox()->setChecked(false);

  form->accept();
  ASSERT_EQ(form->result(), QDialog::Accepted);
  EXPECT_TRUE(fDialogs->MessageBoxes.empty());
  const auto stored = Stored();
  // The shown (database) values are stored, the switches off, no next index.
  EXPECT_EQ(stored.at("TrackSeparation"), "9");
  EXPECT_EQ(stored.at("SelectionMode"), "Rotation");
  // This test never sets Variance or the sort order, so 50 and ID are the defaults, written along
  // with the inherited values.
  EXPECT_EQ(stored.at("Variance"), "50");
  EXPECT_EQ(stored.at("AdvancedRotationSortOrder"), "ID");
  EXPECT_EQ(stored.at("SchedulerSettingsOverride"), "off");
  EXPECT_EQ(stored.at("ImportSettingsOverride"), "off");
  EXPECT_EQ(stored.count("AdvancedRotationNextIndex"), 0u);
  EXPECT_EQ(stored.count("Opener"), 0u);
}

TEST_P(DBFolderConfig, StoredValuesAreShownKeptAndTheNextIndexWrittenOnlyWhenChanged) {
  const std::string opener = AddItem("Station Intro");
  Store("Opener", opener);
  Store("SchedulerSettingsOverride", "on");
  Store("SelectionMode", "AdvancedRotation");
  Store("AdvancedRotationSortOrder", "Attribute");
  Store("AdvancedRotationSortOrderAttribute", "Rank");
  Store("AdvancedRotationNextIndex", "4");
  Store("ImportSettingsOverride", "on");
  Store("ImportStorageSubfolder", "rotation");
  Store("ColourOfTheWeek", "teal");  // not this dialog's: sent back as it is
  {
    auto form = Open();
    // The edit shows ID and title together, while OpenerID() gives the bare ID that is stored.
    EXPECT_EQ(form->OpenerEdit()->text().toStdString(), opener + ": Station Intro");
    EXPECT_EQ(form->OpenerID(), opener);
    EXPECT_TRUE(form->ImportOverrideBox()->isChecked());
    EXPECT_TRUE(form->EditImportButton()->isEnabled());
    EXPECT_EQ(form->ImportSettings()->GetStorageSubfolder(), "rotation");
    TEditDBFolderSchedulerSettingsForm* panel = form->SchedulerSettingsPanel();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->SortOrderBox()->currentText(), "Attribute");
    EXPECT_EQ(panel->SortOrderAttributeEdit()->text(), "Rank");
    EXPECT_EQ(panel->NextIndexEdit()->text(), "4");
    EXPECT_TRUE(panel->AdvancedRotationGroup()->isEnabled());
    EXPECT_FALSE(panel->SmartGroup()->isEnabled());
    // The generator moves the rotation on while the dialog is open: an
    // untouched index does not put it back.
    Run("UPDATE folder_config SET value='6' WHERE name='AdvancedRotationNextIndex'");
    // The edit still reads 4 while the table now says 6. Writing the shown value would give 4, so
    // finding 6 afterwards proves the index was left out.
    form->accept();
    ASSERT_EQ(form->result(), QDialog::Accepted);
  }
  auto stored = Stored();
  EXPECT_EQ(stored.at("AdvancedRotationNextIndex"), "6");
  EXPECT_EQ(stored.at("Opener"), opener);
  EXPECT_EQ(stored.at("ColourOfTheWeek"), "teal");
  EXPECT_EQ(stored.at("ImportStorageSubfolder"), "rotation");
  EXPECT_EQ(stored.at("AdvancedRotationSortOrderAttribute"), "Rank");

  // Puts a non-zero index back, so that the reset below is a real change from 4 and has to be
  // written.
  Store("AdvancedRotationNextIndex", "4");
  {
    auto form = Open();
    form->SchedulerSettingsPanel()->ResetButton()->click();
    EXPECT_TRUE(form->SchedulerSettingsPanel()->NextIndexEdit()->text().isEmpty());
    form->ClearOpener();
    EXPECT_TRUE(form->OpenerEdit()->text().isEmpty());
    form->accept();
  }
  stored = Stored();
  EXPECT_EQ(stored.count("Opener"), 0u);
  // The emptied edit counts as 0, which differs from the 4 that was loaded, so the row is written
  // as 0 and not removed.
  EXPECT_EQ(stored.at("AdvancedRotationNextIndex"), "0");
  {
    auto form = Open();
    // A stored 0 is shown as an empty edit, the same as no stored index.
    EXPECT_TRUE(form->SchedulerSettingsPanel()->NextIndexEdit()->text().isEmpty());
    form->SchedulerSettingsPanel()->NextIndexEdit()->setText("2");
    form->reject();
  }
  EXPECT_EQ(Stored().at("AdvancedRotationNextIndex"), "0") << "Cancel sends nothing";
}

TEST_P(DBFolderConfig, TheFoldersOverrideChangesWhatTheGeneratorPicks) {
  // Inserted out of alphabetical order on purpose: by ID the order is Charlie, Alpha, Bravo, by
  // title it is Alpha, Bravo, Charlie, so the picks reveal which order is in force.
  for (const char* title : {"Charlie", "Alpha", "Bravo"}) AddItem(title);
  const std::string intro = AddItem("Zulu Intro");
  // Takes the intro out of the folder but keeps the item, so it can serve as opener without being
  // picked in the rotation itself.
  Run("DELETE FROM item_folders WHERE item=" + intro);
  // The database rotates by ID.
  fAccess->SetConfigValue("SelectionMode", "AdvancedRotation");
  fAccess->SetConfigValue("AdvancedRotationSortOrder", "ID");
  EXPECT_EQ(Picks(2), (std::vector<std::string>{"Charlie", "Alpha"}));

  Store("Opener", intro);
  {
    auto form = Open();
    form->SchedulerOverrideBox()->setChecked(true);
    TEditDBFolderSchedulerSettingsForm* panel = form->SchedulerSettingsPanel();
    // The enum value is used as the row of the combo box, so the entries must stand in the enum's
    // order.
    panel->SortOrderBox()->setCurrentIndex(soTitle);
    panel->NextIndexEdit()->setText("1");
    form->accept();
    ASSERT_EQ(form->result(), QDialog::Accepted);
  }
  std::string opener;
  // Index 1 counts from zero in title order: Alpha is 0, so the picks start at Bravo, go on to
  // Charlie and wrap round to Alpha.
  EXPECT_EQ(Picks(3, &opener), (std::vector<std::string>{"Bravo", "Charlie", "Alpha"}));
  EXPECT_EQ(opener, "Zulu Intro");

  // Without the override the database's rotation applies again.
  {
    auto form = Open();
    form->SchedulerOverrideBox()->setChecked(false);
    // Clears the folder's index as well, so the rotation by ID starts from its first item,
    // Charlie, and not from where the title rotation stopped.
    form->SchedulerSettingsPanel()->ResetButton()->click();
    form->accept();
  }
  EXPECT_EQ(Picks(1), (std::vector<std::string>{"Charlie"}));
}

TEST_P(DBFolderConfig, TheFoldersOwnImportSettingsAreEditedInTheirDialogAndApplyToImportsIntoIt) {
  // Has to come before the click on the edit button, so that the adapter for the import settings
  // dialog is already in the factory.
  fInstance.GetFactory().RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TDBImportSettingsConfigForm>(), 0);
  {
    auto form = Open();
    form->ImportOverrideBox()->setChecked(true);
    // Takes the place of the nested dialog's modal loop and must be in scope before the click. The
    // cast to a reference throws if another kind of dialog opens.
    TDBDialogRunnerScope runner([](QDialog& iDialog) {
      auto& settings = dynamic_cast<TDBImportSettingsConfigForm&>(iDialog);
      settings.SubfolderEdit()->setText("rotation/%Y");
      settings.OkClicked();
      return iDialog.result();
    });
    form->EditImportButton()->click();
    form->accept();
    ASSERT_EQ(form->result(), QDialog::Accepted);
  }
  EXPECT_EQ(Stored().at("ImportSettingsOverride"), "on");
  EXPECT_EQ(Stored().at("ImportStorageSubfolder"), "rotation/%Y");
  auto applied = CreateInstanceObject<TDBImportSettings>(fInstance);
  applied->LoadForFolder(*fAccess, "1", fFolder);
  EXPECT_EQ(applied->GetStorageSubfolder(), "rotation/%Y");
  // Without the override the folder's values stay stored but no longer apply.
  {
    auto form = Open();
    EXPECT_EQ(form->ImportSettings()->GetStorageSubfolder(), "rotation/%Y");
    form->ImportOverrideBox()->setChecked(false);
    form->accept();
  }
  // A fresh object, so the subfolder loaded above cannot linger and hide that the folder's value
  // no longer applies.
  applied = CreateInstanceObject<TDBImportSettings>(fInstance);
  applied->LoadForFolder(*fAccess, "1", fFolder);
  EXPECT_EQ(applied->GetStorageSubfolder(), "");
}

TEST_P(DBFolderConfig, TheAdministrationDialogEditsTheDatabasesSchedulerSettings) {
  fAccess->SetConfigValue("ArtistSeparation", "5");
  fAccess->SetConfigValue("AdvancedRotationSortOrderAttribute", "Rank");
  {
    TDBAdministrationForm form(nullptr, fAccess, "1");
    form.show();
    TEditDBSchedulerSettingsForm* panel = form.SchedulerSettingsPanel();
    EXPECT_EQ(panel->ArtistSeparationBox()->value(), 5);
    EXPECT_EQ(panel->TrackSeparationBox()->value(), 3);  // the default
    EXPECT_EQ(panel->SortOrderAttributeEdit()->text(), "Rank");
    panel->SelectionModeBox()->setCurrentIndex(smRandom);
    panel->VarianceBox()->setValue(80);
    panel->SortOrderAttributeEdit()->clear();
    form.accept();
    ASSERT_EQ(form.result(), QDialog::Accepted);
  }
  // With an empty fallback, a setting that was never written reads as empty and fails the
  // comparison.
  EXPECT_EQ(fAccess->GetConfigValue("SelectionMode", ""), "Random");
  EXPECT_EQ(fAccess->GetConfigValue("Variance", ""), "80");
  EXPECT_EQ(fAccess->GetConfigValue("ArtistSeparation", ""), "5");
  EXPECT_EQ(fAccess->GetConfigValue("AdvancedRotationSortOrderAttribute", ""), "");
}

TEST_P(DBFolderConfig, AFailingWriteKeepsTheDialogOpenAndSaysWhy) {
  auto form = Open();
  // Done after Open(), so the form has loaded its data and the failure falls on the write in
  // accept().
  Run("DELETE FROM folders WHERE idx=" + fFolder);
  Run("DROP TABLE folder_config");
  form->accept();
  EXPECT_NE(form->result(), QDialog::Accepted);
  EXPECT_TRUE(form->isVisible());
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  // Opened from the library, a folder whose configuration cannot be read is told, not thrown.
  TDBDialogRunnerScope runner([](QDialog&) {
    ADD_FAILURE() << "no dialog without its configuration";
    return static_cast<int>(QDialog::Rejected);
  });
  EXPECT_FALSE(EditDBFolderProperties(nullptr, fAccess, "1", fFolder));
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 2u);
  // rfind() with position 0 tests for a prefix; the error text after it is left open.
  EXPECT_EQ(fDialogs->MessageBoxes[1].Text.rfind("The folder's properties cannot be read: ", 0), 0u)
      << fDialogs->MessageBoxes[1].Text;
}

// The panel alone: the strategy's groups and the ranges of the number edits.
class SchedulerSettingsPanel : public ::testing::Test {
 protected:
  test::TDialogServiceScope fDialogs;
};

TEST_F(SchedulerSettingsPanel, TheStrategyEnablesItsGroups) {
  TEditDBSchedulerSettingsForm panel(nullptr);
  struct TCase {
    TDBSelectionMode Mode;
    bool Smart, Advanced;
  };
  const TCase cases[] = {
      {smSmart, true, false}, {smRandom, false, false}, {smRotation, false, false}, {smAdvancedRotation, false, true}};
  for (const TCase& c : cases) {
    panel.SelectionModeBox()->setCurrentIndex(c.Mode);
    EXPECT_EQ(panel.SmartGroup()->isEnabled(), c.Smart) << c.Mode;
    EXPECT_EQ(panel.AdvancedRotationGroup()->isEnabled(), c.Advanced) << c.Mode;
    // Written settings apply the same rule.
    TDBSchedulerSettings settings;
    settings.SelectionMode = c.Mode;
    // Moves to another mode first, since otherwise the checks would pass even if SetSettings() did
    // nothing. The modulo wraps the last mode round: 3 + 1 gives 0.
    panel.SelectionModeBox()->setCurrentIndex((c.Mode + 1) % 4);
    panel.SetSettings(settings);
    EXPECT_EQ(panel.SmartGroup()->isEnabled(), c.Smart) << c.Mode;
    EXPECT_EQ(panel.Settings().SelectionMode, c.Mode);
  }
}

// Expects too large a number to end at the maximum: typing 200 with a limit of 168 gives 168. A
// plain QSpinBox would refuse the last digit and stay at 20.
TEST_F(SchedulerSettingsPanel, TypedNumbersMoveTheControlWithinItsRange) {
  TEditDBSchedulerSettingsForm panel(nullptr);
  panel.show();
  struct TCase {
    QSpinBox* Box;
    const char* Typed;
    int Expected;
  };
  const TCase cases[] = {
      {panel.TrackSeparationBox(), "200", 168},     {panel.ArtistSeparationBox(), "12", 12},
      {panel.TitleSeparationPenaltyBox(), "5000", 1000}, {panel.MaxPenaltyBox(), "40000", 32767},
      {panel.VarianceBox(), "101", 100},            {panel.VarianceBox(), "7x", 7},
  };
  for (const TCase& c : cases) {
    c.Box->setFocus();
    // Selects the shown value so that typing replaces it. The second Variance case relies on this:
    // the box still holds 100 when the 7 arrives.
    c.Box->selectAll();
    QTest::keyClicks(c.Box, c.Typed);
    // Read while the box still has the focus, so the limit must take effect during typing and not
    // only when editing ends.
    EXPECT_EQ(c.Box->value(), c.Expected) << c.Typed;
    c.Box->clearFocus();
  }
  const TDBSchedulerSettings read = panel.Settings();
  EXPECT_EQ(read.TrackSeparation, 168);
  EXPECT_EQ(read.MaxPenalty, 32767);
}

TEST_F(SchedulerSettingsPanel, TheFolderPanelsNextIndexReadsEmptyAndLettersAsZero) {
  TEditDBFolderSchedulerSettingsForm panel(nullptr);
  panel.SetAdvancedRotationNextIndex(0);
  EXPECT_TRUE(panel.NextIndexEdit()->text().isEmpty());
  panel.SetAdvancedRotationNextIndex(17);
  EXPECT_EQ(panel.NextIndexEdit()->text(), "17");
  EXPECT_EQ(panel.AdvancedRotationNextIndex(), 17);
  panel.NextIndexEdit()->setText("");
  EXPECT_EQ(panel.AdvancedRotationNextIndex(), 0);
  // Enables the advanced rotation group before anything is typed, as a disabled widget takes no
  // key input.
  panel.SelectionModeBox()->setCurrentIndex(smAdvancedRotation);
  panel.show();
  panel.NextIndexEdit()->setFocus();
  // Each key is judged by itself: a and b are dropped and 3 stays. The edit was emptied above, so
  // no digits of the 17 remain.
  QTest::keyClicks(panel.NextIndexEdit(), "a3b");
  EXPECT_EQ(panel.NextIndexEdit()->text(), "3") << "only digits are typed";
}

}  // namespace
}  // namespace skarvel

// What the database manager writes back to the library: a library import
// from a catalogue file ("Import Preview" shows what the file would change,
// OK stores it: the changed items, and the unidentified ones as new items
// of the chosen type in the chosen folder; Cancel stores nothing) and the
// properties dialog of a double-clicked item. What was stored is read back
// from the database.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <map>

#include "DB/Library/DBLibraryClasses.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBImportPreviewForm.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "Instance/core/Modules.h"
#include "modules/BassAudio/TranscoderTestSupport.h"

namespace skarvel {
namespace {

using test::WaitForGUI;

// Runs library imports and the item editor against a real database with the dialogs answered from
// code. A test writes tone files and a small CSV catalogue, hands Answer one callback per expected
// dialog in the order they open, and then calls ImportLibrary, which returns when the dialogs are
// done. Results are checked through Stored(), which asks the database by SQL and not the form, so
// a value that only reached the screen would not pass. Stored() depends on fFolder being set
// first.
class DBImportPreview : public test::TDBManagerFixture {
 protected:
  void SetUp() override {
    TDBManagerFixture::SetUp();
    test::RegisterDBLibraryTestClasses(fInstance);
    // Ends with a slash, because the tests append bare file names to it.
    fStorage = fInstance.GetRootFolder() + "storage/";
    std::filesystem::create_directories(fStorage);
  }

  // A tone file in the storage folder.
  std::string Tone(const std::string& iName) { return test::MakeToneFile(fStorage + iName + ".wav", 0.5); }
  // A catalogue of lines "file,title,artist" in this program's CSV format.
  std::string Catalogue(const std::string& iName, const std::vector<std::vector<std::string>>& iLines) {
    const std::string file = fInstance.GetRootFolder() + iName;
    // The stream closes when the method returns, so the importer finds a completely written file.
    std::ofstream out(file);
    out << "Filename,Title,Artist\n";
    // Fields are written without quoting, so a comma inside a title or artist would shift the
    // columns. A line needs at least three entries, as the indices are not checked.
    for (const auto& line : iLines) out << line[0] << "," << line[1] << "," << line[2] << "\n";
    return file;
  }
  // Title -> "artist|type|folders" of every stored item.
  std::map<std::string, std::string> Stored() {
    // Keyed by title: two items of the same title would fall together into one entry, so the tests
    // give their items distinct titles.
    std::map<std::string, std::string> items;
    // The subquery counts the links between an item and fFolder, giving 0 or 1 for an item filed
    // there at most once. The id is pasted into the SQL text, so with an empty fFolder the
    // condition would end at "f.folder=" and the statement would not parse.
    auto rows = fConnection
                    ->PrepareStatement("SELECT i.title, i.artist, i.type, (SELECT COUNT(*) FROM item_folders f WHERE "
                                       "f.item=i.idx AND f.folder=" +
                                       fFolder + ") FROM items i")
                    ->ExecuteQueryPrepared();
    // Columns count from 1. An item "Evening Bell" by "Band" without a type and outside the folder
    // reads as "Band||0".
    while (rows->Next())
      items[rows->GetString(1)] = rows->GetString(2) + "|" + rows->GetString(3) + "|" + rows->GetString(4);
    return items;
  }
  // Puts an item straight into the database, past the import, and returns its id. The artist is
  // fixed to "Old Artist" so that a catalogue line with another artist counts as a change.
  std::string StoreFileItem(const std::string& iFile, const std::string& iTitle) {
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
        fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    item->SetFilename(iFile);
    item->SetTitle(iTitle);
    item->SetArtist("Old Artist");
    return fAccess->AddPlaylistItem(item, "");
  }
  static std::vector<std::string> Titles(TTextPlaylistTreeView& iView) {
    std::vector<std::string> titles;
    for (int row = 0; row < iView.Model().rowCount(); ++row) titles.push_back(iView.ItemAt(row)->GetTitle());
    // Sorted, so that the expected lists do not depend on the row order of the view.
    std::sort(titles.begin(), titles.end());
    return titles;
  }

  // Absolute path of the folder for the tone files, with its closing slash.
  std::string fStorage;
  // Id of the folder whose membership Stored() reports; a test that calls Stored() sets it
  // beforehand.
  std::string fFolder;
};

// Three imports run on one database, each judged against what the one before left: OK with new
// items, Cancel, and OK with adding switched off.
TEST_F(DBImportPreview, OKStoresTheChangedAndTheNewItemsCancelStoresNothingAndTheChoicesAreKept) {
  test::UseTestTranscoderAndTempFolder(fInstance);
  // This item has the file and title of the catalogue's first line but another artist, so that
  // line is a modification. The other two lines have no stored counterpart and count as
  // unidentified.
  StoreFileItem(Tone("Morning Call"), "Morning Call");
  fFolder = fAccess->CreateFolder("Imports", "");
  const std::string catalogue = Catalogue("first.csv", {{fStorage + "Morning Call.wav", "Morning Call", "New Artist"},
                                                        {fStorage + "Evening Bell.wav", "Evening Bell", "Band"},
                                                        {Tone("Station Theme"), "Station Theme", "Band"}});
  // The catalogue names this file already; it has to exist by the time of the import, not when the
  // catalogue is written.
  Tone("Evening Bell");
  TDBMainForm form(fInstance, fAccess);
  form.show();
  // Waiting for the single row first makes the later wait for 3 rows proof of a reload.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 1; }));

  Answer({
      [&](QDialog& d) {  // "Import Preview": one changed, two unknown; they go to "Imports" as jingles
        // A cast to a reference throws if a different dialog opened, so a wrong order of dialogs
        // cannot pass unnoticed.
        auto& preview = dynamic_cast<TDBImportPreviewForm&>(d);
        EXPECT_EQ(preview.windowTitle().toStdString(), "Import Preview");
        EXPECT_EQ(preview.Tabs()->tabText(0).toStdString(), "Modified Items (1)");
        EXPECT_EQ(preview.Tabs()->tabText(1).toStdString(), "Unidentified Items (2)");
        EXPECT_EQ(preview.Tabs()->currentIndex(), 0);
        EXPECT_EQ(Titles(*preview.ModifiedView()), (std::vector<std::string>{"Morning Call"}));
        EXPECT_EQ(Titles(*preview.NewView()), (std::vector<std::string>{"Evening Bell", "Station Theme"}));
        EXPECT_TRUE(preview.AddNewBox()->isChecked()) << "adding new items is the default";
        EXPECT_EQ(preview.TypeBox()->currentText().toStdString(), "(not set)");
        // The ordinal serves as the row, which relies on the box listing the types in enum order.
        // The second import checks this by reading pitJingle back through GetAddType().
        preview.TypeBox()->setCurrentIndex(TEnum<TPlaylistItemType>::ToOrd(pitJingle));
        // Opens the folder picker while this callback is still running; the second callback
        // answers it, so the folder's name is already there on the next line.
        preview.FolderButton()->click();
        EXPECT_EQ(preview.FolderEdit()->text().toStdString(), "Imports");
        return static_cast<int>(QDialog::Accepted);
      },
      [&](QDialog& d) {  // the folder picker
        auto& picker = dynamic_cast<TDBSelectFolderForm&>(d);
        picker.Tree()->setCurrentItem(picker.Tree()->topLevelItem(0));
        return static_cast<int>(QDialog::Accepted);
      },
  });
  EXPECT_TRUE(form.ImportLibrary(catalogue, "CSV"));
  EXPECT_TRUE(fUnexpected.empty());
  const std::string jingle = TEnum<TPlaylistItemType>::ToKey(pitJingle);
  // The chosen type and folder apply to the new items alone: the changed item takes the new artist
  // but keeps its empty type and stays outside the folder, hence "||0".
  const std::map<std::string, std::string> afterOK{{"Morning Call", "New Artist||0"},
                                                   {"Evening Bell", "Band|" + jingle + "|1"},
                                                   {"Station Theme", "Band|" + jingle + "|1"}};
  EXPECT_EQ(Stored(), afterOK);
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 3; })) << "the list reloads";

  // Cancel: the choices come back as they were left, nothing is stored and the list stays.
  form.Browser()->topLevelItem(0)->setData(0, Qt::UserRole + 99, "still the same tree");
  // Used twice, first cancelled and then accepted, so the second run meets the same one change and
  // one unknown item.
  const std::string second = Catalogue("second.csv", {{fStorage + "Morning Call.wav", "Morning Call", "Other Artist"},
                                                      {Tone("Night Owl"), "Night Owl", "Band"}});
  Answer({[&](QDialog& d) {
    auto& preview = dynamic_cast<TDBImportPreviewForm&>(d);
    EXPECT_TRUE(preview.AddNewBox()->isChecked());
    EXPECT_EQ(preview.GetAddType(), pitJingle);
    EXPECT_EQ(preview.GetAddFolder(), fFolder);
    EXPECT_EQ(preview.FolderEdit()->text().toStdString(), "Imports");
    return static_cast<int>(QDialog::Rejected);
  }});
  EXPECT_FALSE(form.ImportLibrary(second, "CSV"));
  // The count starts again with each Answer: the first import took two dialogs, this one a single
  // preview.
  EXPECT_EQ(fAnswered, 1u);
  EXPECT_EQ(Stored(), afterOK);
  // The mark was put on the tree item before the import. A reload would build new tree items
  // without it, so finding it again shows that the tree was left alone.
  EXPECT_EQ(form.Browser()->topLevelItem(0)->data(0, Qt::UserRole + 99).toString().toStdString(),
            "still the same tree")
      << "no reload after a cancel";

  // Without adding new items only the changed item is stored.
  Answer({[&](QDialog& d) {
    auto& preview = dynamic_cast<TDBImportPreviewForm&>(d);
    // Unticking takes effect at once: type and folder matter to new items only, so their controls
    // are disabled.
    preview.AddNewBox()->setChecked(false);
    EXPECT_FALSE(preview.TypeBox()->isEnabled());
    EXPECT_FALSE(preview.FolderButton()->isEnabled());
    return static_cast<int>(QDialog::Accepted);
  }});
  EXPECT_TRUE(form.ImportLibrary(second, "CSV"));
  // Starts from the earlier state and changes one artist. "Night Owl" is not added to the map, so
  // storing it in spite of the unticked box would fail the comparison.
  std::map<std::string, std::string> afterSecond = afterOK;
  afterSecond["Morning Call"] = "Other Artist||0";
  EXPECT_EQ(Stored(), afterSecond);
  EXPECT_TRUE(fUnexpected.empty());
}

TEST_F(DBImportPreview, TheTabShownFirstIsTheOneWithItemsToSee) {
  // The second tab comes first only when it alone has items: 0 and 2 gives tab 1, while 0 and 0 or
  // 1 and 2 stay on tab 0.
  struct TCase {
    int Modified, Unidentified, Tab;
  } cases[] = {{0, 0, 0}, {0, 2, 1}, {1, 2, 0}, {3, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Modified) + " modified, " + std::to_string(c.Unidentified) + " unidentified");
    IPlaylistPtr modified = fInstance.GetFactory().CreatePlaylist();
    IPlaylistPtr unidentified = fInstance.GetFactory().CreatePlaylist();
    for (int i = 0; i < c.Modified; ++i) modified->Add(fInstance.GetFactory().CreateDummyPlaylistItem());
    for (int i = 0; i < c.Unidentified; ++i) unidentified->Add(fInstance.GetFactory().CreateDummyPlaylistItem());
    // The unidentified list is passed before the modified one. Both have the same type, so
    // swapping them would compile; the unequal counts in the tab titles would show it.
    TDBImportPreviewForm preview(nullptr, unidentified, modified, fAccess, fInstance);
    EXPECT_EQ(preview.Tabs()->currentIndex(), c.Tab);
    EXPECT_EQ(preview.Tabs()->tabText(0).toStdString(), "Modified Items (" + std::to_string(c.Modified) + ")");
    EXPECT_EQ(preview.Tabs()->tabText(1).toStdString(),
              "Unidentified Items (" + std::to_string(c.Unidentified) + ")");
  }
}

TEST_F(DBImportPreview, WhatTheImporterSkippedIsToldBeforeThePreview) {
  const std::string file = fInstance.GetRootFolder() + "gaps.csv";
  std::ofstream(file) << "Filename,Title,Artist\n\n" << fStorage << "Lone.wav,Lone,Band\n";
  TDBMainForm form(fInstance, fAccess);
  size_t toldBeforePreview = 0;
  Answer({[&](QDialog& d) {
    // Taken at the moment the preview opens: a count of 1 here means the message had already been
    // given, which a check after the import could not tell.
    toldBeforePreview = fDialogs->MessageBoxes.size();
    EXPECT_EQ(dynamic_cast<TDBImportPreviewForm&>(d).Tabs()->tabText(1).toStdString(), "Unidentified Items (1)");
    return static_cast<int>(QDialog::Rejected);
  }});
  EXPECT_FALSE(form.ImportLibrary(file, "CSV"));
  ASSERT_EQ(toldBeforePreview, 1u);
  const std::string told = fDialogs->MessageBoxes[0].Text;
  // rfind with position 0 looks at the start of the text only, so this tests for a prefix.
  EXPECT_EQ(told.rfind("Parts of the file were skipped:\nLine 2", 0), 0u) << told;
  EXPECT_NE(told.find("empty line skipped"), std::string::npos) << told;
}

TEST_F(DBImportPreview, AFileTheImporterCannotReadShowsWhyAndOpensNoPreview) {
  TDBMainForm form(fInstance, fAccess);
  // No answers are queued here, so a preview that opened all the same would be noted in
  // fUnexpected.
  EXPECT_FALSE(form.ImportLibrary(fInstance.GetRootFolder() + "missing.csv", "CSV"));
  EXPECT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fAnswered, 0u);
  EXPECT_TRUE(fUnexpected.empty()) << "no preview of a file that was not read";
}

TEST_F(DBImportPreview, APropertiesDoubleClickEditsTheStoredItemInOneWindowAndOKStoresIt) {
  // Only a path is stored; no tone file is made, as the editor is tested on the database entry.
  const std::string id = StoreFileItem(fStorage + "Morning Call.wav", "Morning Call");
  // The dialog a double click on the only row opens.
  auto openFor = [&](TDBMainForm& ioForm) -> TEditPlaylistItemForm* {
    ioForm.show();
    EXPECT_TRUE(WaitForGUI([&] { return ioForm.Model().Ready() && ioForm.Model().rowCount() == 1; }));
    ioForm.ItemList()->selectRow(0);
    EXPECT_EQ(ioForm.DoubleClickMode(), TDBMainForm::dcmProperties) << "the mode of a first start";
    // Dialogs() is shared by all forms, so the new window is recognised by the count growing by
    // one and taken from the back of the list.
    const size_t before = TEditPlaylistItemForm::Dialogs().size();
    ioForm.ItemDoubleClicked();
    EXPECT_EQ(TEditPlaylistItemForm::Dialogs().size(), before + 1);
    return TEditPlaylistItemForm::Dialogs().empty() ? nullptr : TEditPlaylistItemForm::Dialogs().back();
  };

  // Below the manager's level the item is only shown.
  AddDBTestUser(fInstance, fConnection, "reader", "pw", "");
  // A second access to the same database, logged in as the reader. The same item must open
  // read-only through it and editable through fAccess.
  auto reader = TBaseSQLDBAccess::Create(fInstance, {}, stSQLite, fDatabase.ConnectionString(),
                                         TDBAuthData::NewCredentials("reader", "pw"), true);
  {
    TDBMainForm form(fInstance, reader);
    TEditPlaylistItemForm* dialog = openFor(form);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->ReadOnly());
    dialog->close();
  }

  TDBMainForm form(fInstance, fAccess);
  TEditPlaylistItemForm* dialog = openFor(form);
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->ReadOnly());
  EXPECT_EQ(dialog->Item()->GetDatabaseID(), id);
  const size_t windows = TEditPlaylistItemForm::Dialogs().size();
  // The same row once more: the count stays and the last window is still the same object, so the
  // open one was reused.
  form.ItemDoubleClicked();
  EXPECT_EQ(TEditPlaylistItemForm::Dialogs().size(), windows) << "the item's open window, not a second one";
  EXPECT_EQ(TEditPlaylistItemForm::Dialogs().back(), dialog);
  // The edit goes into the working copy; it reaches the database with the click on OK.
  dialog->WorkingCopy()->SetTitle("Morning Call (Radio Edit)");
  dialog->OKButton()->click();
  EXPECT_EQ(fAccess->CreatePlaylistItem(id, false)->GetTitle(), "Morning Call (Radio Edit)");
  ASSERT_TRUE(WaitForGUI([&] {
    // The order matters: while the list reloads, row 0 may not be loaded yet, and its title is
    // read only once the first two conditions hold.
    return form.Model().Ready() && form.Model().RowObject(0) &&
           form.Model().data(form.Model().index(0, TDBItemListModel::colTitle)).toString() == "Morning Call (Radio Edit)";
  })) << "the list shows the stored title";

  // An item that is gone says so and opens nothing.
  const size_t open = TEditPlaylistItemForm::Dialogs().size();
  // The database holds a single item, whose id is the one stored above, so this id belongs to
  // nothing.
  form.OpenItemEditor("999");
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text.rfind("Error loading item: ", 0), 0u) << fDialogs->MessageBoxes[0].Text;
  EXPECT_EQ(TEditPlaylistItemForm::Dialogs().size(), open);
}

}  // namespace
}  // namespace skarvel

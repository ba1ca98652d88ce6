// The item list's popup menu and the commands only it offers: the audio
// editor, the three ways of replacing an item's audio, the campaign; paste
// onto an artist, a value or a type; the FTP export; items and folders
// dropped onto the browser tree. What a command did is read back from the
// database, the files and what the started program was given.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "DB/AudioFileExport.h"
#include "DB/DBAdvertisingService.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBImportFilesForm.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "Instance/files/FileManager.h"
#include "Instance/TestServers.h"
#include "modules/BassAudio/EngineClasses.h"
#include "modules/BassAudio/MetadataHandler.h"
#include "modules/BassAudio/TranscoderTestSupport.h"
#include "support/RecordingProgress.h"

namespace skarvel {
namespace {

using test::WaitForGUI;
namespace fs = std::filesystem;

// Reads the whole file in binary mode, so that comparing two results compares the files byte for
// byte. A file that cannot be opened gives an empty string rather than an error.
std::string FileBytes(const std::string& iFile) {
  std::ifstream in(iFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Items stored, rows selected, values read back; the audio engine reads the
// files' durations (its metadata handler, as in the program).
class TLibraryItemsFixture : public test::TDBManagerFixture {
 protected:
  // Everything the windows look up is put in place here, before a test body stores an item or
  // opens a form: the transcoder and temp folder, the file manager, the source factory and last
  // the metadata classes.
  void SetUp() override {
    test::TDBManagerFixture::SetUp();
    test::UseTestTranscoderAndTempFolder(fInstance);
    fInstance.Provide<IFileManager>(CreateInstanceObject<TFileManager>(fInstance));
    fInstance.GetServices().RegisterService<IAudioSourceFactory>(std::make_shared<TBassAudioCreators>(fInstance));
    TModuleDescription classes;
    DescribeMetadataClasses(classes);
    // DescribeMetadataClasses only fills the description; it is this loop that makes the classes
    // available, each under its own GUID and priority. Without it the duration checks after a
    // replacement would have no reader for the new file.
    for (const auto& c : classes.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  // Makes a real WAV file under storage/ and stores an item for it, so title "Song" means
  // storage/Song.wav. The duration is taken from iSeconds, not read from the file. The answer is
  // the item's ID as text, which the tests put straight into their SQL as idx.
  std::string StoreTone(const std::string& iTitle, double iSeconds = 0.5) {
    const std::string file =
        test::MakeToneFile(fInstance.GetRootFolder() + "storage/" + iTitle + ".wav", iSeconds);
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
        fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    item->SetFilename(file);
    item->SetTitle(iTitle);
    item->SetDuration(iSeconds);
    return fAccess->AddPlaylistItem(item, "");
  }
  // Stores an item that has no file of its own. Artist, external ID and the Mood attribute are
  // there to be looked for after a replacement: title "Placeholder" comes with external ID
  // "EXT-Placeholder", so a test can tell what was kept from what came from the new file.
  std::string StoreOfClass(const std::string& iClass, const std::string& iTitle) {
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(
        fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, iClass));
    item->SetTitle(iTitle);
    item->SetArtist("Kept Artist");
    item->SetExternalID("EXT-" + iTitle);
    item->GetAttributes()->SetValue("Mood", "calm");
    return fAccess->AddPlaylistItem(item, "");
  }
  // Waits for the list to hold iCount read rows, then selects the rows of iIDs.
  void Select(TDBMainForm& ioForm, const std::vector<std::string>& iIDs, int iCount) {
    // The row count alone is not enough, as a row may be counted before its object is read; each
    // row is asked for its object too. iCount is the size of the whole list, not of the selection.
    // A failed ASSERT leaves this helper only, and the calling test runs on.
    ASSERT_TRUE(WaitForGUI([&] {
      if (!ioForm.Model().Ready() || ioForm.Model().rowCount() != iCount) return false;
      for (int row = 0; row < iCount; ++row)
        if (!ioForm.Model().RowObject(row)) return false;
      return true;
    }));
    // The Select flag below adds to what is selected, which is how several IDs end up selected
    // together. The old selection must therefore be cleared first, or a second call on the same
    // form would keep the earlier rows.
    ioForm.ItemList()->clearSelection();
    for (const auto& id : iIDs)
      ioForm.ItemList()->selectionModel()->select(ioForm.Model().index(ioForm.Model().RowOfKey(std::stoi(id)), 0),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Catches an ID that has no row in the list, and also one given twice, since a row is selected
    // only once.
    ASSERT_EQ(ioForm.SelectedIDs().size(), iIDs.size());
  }
  std::string Value(const std::string& iSQL) {
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return rows->First() ? (rows->IsNull(1) ? "<null>" : rows->GetString(1)) : "<none>";
  }
  // Logs another user into the same test database, so that a window can be opened with that user's
  // rights next to the administrator's fAccess. The user must have been added before.
  std::shared_ptr<TBaseSQLDBAccess> Access(const std::string& iUser, const std::string& iPassword) {
    TDBAccessConfig config;
    config.DefaultStation = "1";
    return TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                    TDBAuthData::NewCredentials(iUser, iPassword), true);
  }
  // The chooser of the replacement file answers iFile.
  static void ChooseReplacement(TDBMainForm& ioForm, const std::string& iFile) {
    // The lambda keeps its own copy of the name, as the caller's string may be a temporary that is
    // gone when the command asks. An empty name plays the cancelled dialog.
    ioForm.SetReplacementFileChooser([iFile] { return iFile; });
  }
  // Meant for failure messages. The tests stream MessageTexts().front() behind an expectation that
  // there are no boxes; gtest evaluates that part only on failure, when there is at least one text
  // to take.
  std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const auto& box : fDialogs->MessageBoxes) texts.push_back(box.Text);
    return texts;
  }
};

using DBMainFormLibraryItems = TLibraryItemsFixture;

// The texts of a menu in order, "|" for a separator; with iVisibleOnly the
// entries hidden now are left out.
std::vector<std::string> MenuTexts(QMenu& iMenu, bool iVisibleOnly) {
  // The visibility filter does not touch separators: they are listed even with iVisibleOnly, so a
  // caller interested in the visible commands has to take the "|" entries out itself.
  std::vector<std::string> texts;
  for (QAction* entry : iMenu.actions())
    if (entry->isSeparator())
      texts.push_back("|");
    else if (!iVisibleOnly || entry->isVisible())
      texts.push_back(entry->text().toStdString());
  return texts;
}

// Each case opens a window of its own with the case's access, checks the full menu while nothing
// is selected, then selects rows and compares what remains visible. The last case repeats the
// first one's row with a lesser user, so the difference between the two lists comes from the user
// level alone.
TEST_F(DBMainFormLibraryItems, ThePopupMenuHoldsItsEntriesInOrderAndShowsThoseTheRowsAndTheUserAllow) {
  const std::string file = StoreTone("Song");
  const std::string dummy = StoreOfClass("Dummy", "Placeholder");
  const std::string stream = StoreOfClass("Stream", "Feed");
  const std::string broken = StoreOfClass("Error", "Broken");
  AddDBTestUser(fInstance, fConnection, "filer", "pw", R"({"UserLevel":"FolderManager","LibraryPermissions":"All"})");
  struct TCase {
    std::string Name;
    std::shared_ptr<TBaseSQLDBAccess> Access;
    std::vector<std::string> Rows;
    bool Campaigns;                   // an advertising window takes new campaigns
    std::vector<std::string> Shown;  // the visible entries, separators left out
  };
  const std::vector<TCase> cases = {
      {"file", fAccess, {file}, false,
       {"Cut", "Copy", "Paste", "Duplicate", "Show in File Manager", "Export...", "Export with SMD...",
        "Export and open in audio editor...", "Replace audio file", "Convert into dummy", "Properties"}},
      {"dummy", fAccess, {dummy}, false,
       {"Cut", "Copy", "Paste", "Duplicate", "Export...", "Export with SMD...", "Upload audio file for dummy",
        "Properties"}},
      {"entry that failed to load", fAccess, {broken}, false,
       {"Cut", "Copy", "Paste", "Duplicate", "Export...", "Export with SMD...", "Upload audio file for dummy",
        "Properties"}},
      {"stream with campaigns", fAccess, {stream}, true,
       {"Cut", "Copy", "Paste", "Duplicate", "Export...", "Export with SMD...", "Create Advertising Campaign...",
        "Properties"}},
      {"two rows", fAccess, {file, dummy}, true,
       {"Cut", "Copy", "Paste", "Export...", "Export with SMD...", "Mass Edit"}},
      {"file for a folder manager", Access("filer", "pw"), {file}, false,
       {"Cut", "Copy", "Paste", "Show in File Manager", "Properties"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDBMainForm form(fInstance, c.Access);
    form.show();
    // Hidden entries count here, so this is the check for the order and for the places of the
    // separators; the comparison further down drops the separators.
    EXPECT_EQ(MenuTexts(*form.ItemMenu(), false),
              (std::vector<std::string>{"Cut", "Copy", "Paste", "|", "Duplicate", "|", "Show in File Manager",
                                        "Export...", "Export with SMD...", "Export and open in audio editor...", "|",
                                        "Upload audio file for dummy", "Replace audio file", "Convert into dummy",
                                        "|", "Create Advertising Campaign...", "|", "Mass Edit", "Properties"}));
    EXPECT_EQ(form.ItemMenu()->defaultAction(), form.ItemPropertiesAction());
    std::vector<std::string> campaigns;
    // The entry for campaigns needs this callback, but the callback is not enough: the case with
    // two rows sets it as well and still expects no such entry.
    if (c.Campaigns) form.SetOnCreateCampaign([&](const std::string& iID) { campaigns.push_back(iID); });
    Select(form, c.Rows, 4);
    // The menu is never opened. Emitting the signal by hand has the form adjust its entries to the
    // rows just selected, without a popup that would wait for a click.
    emit form.ItemMenu()->aboutToShow();
    std::vector<std::string> shown = MenuTexts(*form.ItemMenu(), true);
    shown.erase(std::remove(shown.begin(), shown.end(), "|"), shown.end());
    EXPECT_EQ(shown, c.Shown);
    // Cut is for the list of a folder (or an artist, a value, a type); the list shows everything here.
    EXPECT_FALSE(form.CutAction()->isEnabled());
    EXPECT_TRUE(form.CopyAction()->isEnabled());
    // Only the stream's case gets here, since it is the one whose expected list has the entry. The
    // callback must then have been called once, with the one selected ID, which makes campaigns
    // equal to the case's Rows.
    if (form.CreateCampaignAction()->isVisible()) {
      form.CreateCampaignAction()->trigger();
      EXPECT_EQ(campaigns, c.Rows) << "the advertising window is handed the item";
    }
  }

  // Nothing selected: nothing to copy; "New Item" leads the toolbar with its menu.
  TDBMainForm form(fInstance, fAccess);
  form.show();
  // With no IDs, Select still waits for the four rows and clears the selection, so the checks
  // below see a loaded list in which nothing is chosen, not one that is still empty.
  Select(form, {}, 4);
  emit form.ItemMenu()->aboutToShow();
  EXPECT_FALSE(form.CopyAction()->isEnabled());
  EXPECT_FALSE(form.ItemPropertiesAction()->isVisible());
  ASSERT_FALSE(form.LibraryToolBar()->actions().isEmpty());
  EXPECT_EQ(form.LibraryToolBar()->actions().front(), form.NewItemAction());
  // A toolbar makes the button for an action itself, so the button has to be fetched through
  // widgetForAction. InstantPopup opens the menu on a plain press; with the other modes the user
  // would have to hold the button or hit its arrow.
  auto* button = qobject_cast<QToolButton*>(form.LibraryToolBar()->widgetForAction(form.NewItemAction()));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
  EXPECT_EQ(form.NewItemAction()->menu(), form.NewItemMenu());
}

// One window runs the command three times with different settings: without an editor, with a path
// that leads nowhere, and with a script that records its arguments. The file name has spaces,
// quotes and shell syntax in it, so it arrives in one piece only if no shell and no later
// splitting gets to see it.
TEST_F(DBMainFormLibraryItems, TheAudioEditorIsStartedOnTheExportedFileWhoseNameStaysOneArgument) {
  const std::string song = StoreTone("Song");
  const std::string root = fInstance.GetRootFolder();
  // The editor writes each argument it was given on a line of its own.
  const std::string arguments = root + "arguments.txt";
  const std::string editor = root + "editor.sh";
  // The script writes to a ".part" file and renames it when done. The test waits for the final
  // name to exist, and would otherwise be able to read a list that is only half written.
  std::ofstream(editor) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << arguments << ".part\"\n"
                        << "mv \"" << arguments << ".part\" \"" << arguments << "\"\n";
  // The script is started by its path, which needs the execute permission that a newly written
  // file does not have.
  fs::permissions(editor, fs::perms::owner_all);
  // A name a shell would take apart and run.
  const std::string target = root + "edit me/Song; $(touch hacked) \"quoted\".wav";
  fs::create_directories(root + "edit me");
  struct TCase {
    std::string Name, Executable, Parameters;
    std::string Message;                // what the window said
    std::vector<std::string> Arguments;  // what the editor was given
  };
  // In the last case the parameters become four arguments. The quotes around the first $FILENAME
  // are removed, and name=$FILENAME stays one argument without any quotes although the target
  // contains spaces. That works only if the parameters are split first and the name is put in
  // afterwards.
  const std::vector<TCase> cases = {
      {"no editor set up", "", "", "Please set up the audio editor in the configuration first.", {}},
      {"editor that is not there", root + "nowhere/editor", "\"$FILENAME\"", "Error starting audio editor: ", {}},
      {"editor with its own arguments", editor, "--open \"$FILENAME\" name=$FILENAME -q", "",
       {"--open", target, "name=" + target, "-q"}},
  };
  TDBMainForm form(fInstance, fAccess);
  form.show();
  std::vector<std::string> proposed;
  // Stands in for the save dialog: it notes the name the command proposes, answers the awkward
  // target and reports the dialog as accepted. Whether it was called at all tells if an export was
  // attempted.
  form.SetExportTargetChooser([&](const std::string&, const std::string& iProposedName, const std::string&,
                                  std::string& oTarget) {
    proposed.push_back(iProposedName);
    oTarget = target;
    return true;
  });
  Select(form, {song}, 1);
  emit form.ItemMenu()->aboutToShow();
  ASSERT_TRUE(form.EditAudioFileAction()->isVisible());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fDialogs->MessageBoxes.clear();
    proposed.clear();
    // The previous round's export must go, or its bytes would pass for this round's. The settings
    // are written while the window is already open, so the command has to read them at the moment
    // it runs.
    fs::remove(target);
    fInstance.GetConfig()->WriteString("Skarvel", "AudioEditor", "Executable", c.Executable);
    fInstance.GetConfig()->WriteString("Skarvel", "AudioEditor", "Parameters", c.Parameters);
    form.EditAudioFileAction()->trigger();
    if (c.Message.empty()) {
      EXPECT_TRUE(fDialogs->MessageBoxes.empty()) << MessageTexts().front();
    } else {
      ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
      // rfind with position 0 asks whether the text begins with the message. The error for a
      // failed start goes on after the colon with details that the test does not fix.
      EXPECT_EQ(fDialogs->MessageBoxes[0].Text.rfind(c.Message, 0), 0u) << fDialogs->MessageBoxes[0].Text;
    }
    if (c.Executable.empty()) {
      EXPECT_TRUE(proposed.empty()) << "nothing is exported without an editor";
      continue;
    }
    // The file was exported where asked, under the proposed name.
    EXPECT_EQ(proposed, std::vector<std::string>{"Song.wav"});
    EXPECT_EQ(FileBytes(target), FileBytes(root + "storage/Song.wav"));
    // The case with the missing editor ends here. Its file was exported all the same, as the two
    // checks above require, because the start is tried only after the export; but no script ran
    // that could have left arguments.
    if (c.Arguments.empty()) continue;
    // The editor is a separate process, and the command does not wait for it. The wait keeps the
    // event loop running until the script has renamed its file.
    ASSERT_TRUE(WaitForGUI([&] { return fs::exists(arguments); })) << "the editor did not run";
    std::vector<std::string> given;
    std::istringstream lines(FileBytes(arguments));
    for (std::string line; std::getline(lines, line);) given.push_back(line);
    EXPECT_EQ(given, c.Arguments);
  }
  // A command run from the file name would leave its file in the working directory it was started
  // in, so both likely places are looked at: the export's folder and the test's own directory.
  EXPECT_FALSE(fs::exists(root + "edit me/hacked"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "hacked"));
}

// Both cases run in the same window and on the same two stored items, so the second starts from a
// list in which the first item is already a file. The item is replaced under its ID: the same idx
// is queried throughout, and the number of items stays 2.
TEST_F(DBMainFormLibraryItems, UploadingAFileForADummyKeepsTheItemsDataAndTakesTheFilesDuration) {
  const std::string dummy = StoreOfClass("Dummy", "Placeholder");
  const std::string broken = StoreOfClass("Error", "Broken");
  const std::string root = fInstance.GetRootFolder();
  TDBMainForm form(fInstance, fAccess);
  form.show();
  struct TCase {
    std::string Name, ID, Title, ExternalID;
  };
  // A failed entry keeps its ID and external ID only (the title is the file's); a dummy all its data.
  const std::vector<TCase> cases = {
      {"dummy", dummy, "Placeholder", "EXT-Placeholder"},
      {"entry that failed to load", broken, "Replacement entry that failed to load", "EXT-Broken"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The replacement lies in the storage already: the item is stored at once.
    const std::string file = test::MakeToneFile(root + "storage/Replacement " + c.Name + ".wav", 1.5);
    ChooseReplacement(form, file);
    Select(form, {c.ID}, 2);
    emit form.ItemMenu()->aboutToShow();
    ASSERT_TRUE(form.ReplaceDummyByFileAction()->isVisible());
    form.ReplaceDummyByFileAction()->trigger();
    EXPECT_TRUE(fDialogs->MessageBoxes.empty()) << MessageTexts().front();
    EXPECT_EQ(Value("SELECT xmltype FROM items WHERE idx=" + c.ID), "File");
    EXPECT_EQ(Value("SELECT storage FROM items WHERE idx=" + c.ID), "1");
    // The table keeps the name relative to the storage's folder, with the storage in a column of
    // its own: root/storage/Replacement dummy.wav is stored as storage 1 and "Replacement
    // dummy.wav".
    EXPECT_EQ(Value("SELECT filename FROM items WHERE idx=" + c.ID), "Replacement " + c.Name + ".wav");
    EXPECT_EQ(Value("SELECT title FROM items WHERE idx=" + c.ID), c.Title);
    EXPECT_EQ(Value("SELECT externalid FROM items WHERE idx=" + c.ID), c.ExternalID);
    // StoreOfClass sets no duration, so a value near 1.5 can only come from the new file. The
    // tolerance leaves room for rounding between the samples, the reader and the database.
    EXPECT_NEAR(std::stod(Value("SELECT duration FROM items WHERE idx=" + c.ID)), 1.5, 0.05);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM items"), "2");
  }
  EXPECT_EQ(Value("SELECT artist FROM items WHERE idx=" + dummy), "Kept Artist");
  EXPECT_EQ(Value("SELECT value FROM item_attributes WHERE name='Mood' AND item=" + dummy), "calm");

  // A cancelled choice replaces nothing.
  const std::string kept = Value("SELECT xmltype FROM items WHERE idx=" + dummy);
  ChooseReplacement(form, "");
  IPlaylistItemPtr none;
  // Called directly instead of through the menu, to see the answer and the output parameter as
  // well: a cancelled choice answers false and leaves the pointer null. The item is a file already
  // after the loop, so the type is compared with what it was just before.
  EXPECT_FALSE(form.ReplaceByFile(fAccess->CreatePlaylistItem(dummy, false), none));
  EXPECT_EQ(Value("SELECT xmltype FROM items WHERE idx=" + dummy), kept);
  EXPECT_EQ(none, nullptr);
}

TEST_F(DBMainFormLibraryItems, AFileFromOutsideTheStoragesIsUploadedInPlaceOfTheDummyAndTheOriginalOffered) {
  // The row is written by plain SQL, past the access that has been open since SetUp, so the access
  // is told to read its configuration again before a window relies on it.
  Run("INSERT INTO config (name, value) VALUES ('ImportStorage', '1')");
  fAccess->ReloadConfig();
  const std::string root = fInstance.GetRootFolder();
  struct TCase {
    std::string Name;
    TModalResult DeleteOriginal;
  };
  const std::vector<TCase> cases = {{"original kept", mrNo}, {"original deleted", mrYes}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from an empty library, so that the list has exactly one row and the count
    // of 1 at the end shows that no second item was added. The attributes refer to items and are
    // deleted before them.
    Run("DELETE FROM item_attributes");
    Run("DELETE FROM items");
    const std::string dummy = StoreOfClass("Dummy", "Placeholder");
    const std::string original = test::MakeToneFile(root + "incoming/" + c.Name + ".wav", 1.0);
    // Read before the command runs, since the second case deletes the original and there would be
    // nothing left to compare the stored copy with.
    const std::string bytes = FileBytes(original);
    TDBMainForm form(fInstance, fAccess);
    form.show();
    ChooseReplacement(form, original);
    // The reply for the import dialog: it presses the import button and passes on the dialog's own
    // result. The cast to a reference throws if some other dialog turns up, so a wrong dialog
    // cannot be answered by mistake.
    Answer({[](QDialog& d) {
      auto& import = dynamic_cast<TDBImportFilesForm&>(d);
      import.ImportButton()->click();
      return import.result();
    }});
    fDialogs->MessageBoxes.clear();
    // The one message box of this command is the question about the original. Its answer is what
    // sets the two cases apart, and the last check of the loop follows it: mrNo leaves the
    // original in place, mrYes removes it.
    fDialogs->MessageBoxAnswers = {c.DeleteOriginal};
    Select(form, {dummy}, 1);
    form.ReplaceDummyByFileAction()->trigger();
    ASSERT_EQ(fAnswered, 1u) << "the import dialog uploads the file";
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    EXPECT_EQ(fDialogs->MessageBoxes[0].Text,
              "File was uploaded sucessfully. Do you want to delete the original file " + original + " now?");
    EXPECT_EQ(fDialogs->MessageBoxes[0].DefaultButton, mrNo);
    // The dummy's own entry holds the uploaded copy now: no second item.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM items"), "1");
    EXPECT_EQ(Value("SELECT xmltype FROM items WHERE idx=" + dummy), "File");
    EXPECT_EQ(Value("SELECT title FROM items WHERE idx=" + dummy), "Placeholder");
    EXPECT_EQ(Value("SELECT storage FROM items WHERE idx=" + dummy), "1");
    // The name is taken from the database because the test does not presume what the upload calls
    // its copy; what matters is that the named file in the storage has the original's bytes.
    const std::string stored = root + "storage/" + Value("SELECT filename FROM items WHERE idx=" + dummy);
    EXPECT_EQ(FileBytes(stored), bytes);
    EXPECT_EQ(fs::exists(original), c.DeleteOriginal != mrYes);
  }
}

// The cases walk through the ways out of two questions. Yes to a copy leads to the copy's dialog,
// and cancelling that stops everything; no to a copy leads to a confirmation, and only a yes there
// lets the file go. Item type and file on disk must agree at the end of each way.
TEST_F(DBMainFormLibraryItems, ConvertingIntoADummySavesACopyFirstOrGoesOnlyWhenConfirmed) {
  // Names the attribute in which the conversion notes where the copy was saved. The first case
  // finds the path of archive/copy.wav under "Archived"; the cases without a copy must not create
  // the attribute.
  fAccess->SetConfigValue("ArchivedFilenamesAttribute", "Archived");
  fAccess->ReloadConfig();
  const std::string root = fInstance.GetRootFolder();
  fs::create_directories(root + "archive");
  struct TCase {
    std::string Name;
    std::vector<TModalResult> Answers;  // the copy question, then the confirmation without one
    std::string CopyTarget;             // empty: the copy's dialog is cancelled
    bool Converted;
  };
  const std::vector<TCase> cases = {
      {"copy saved first", {mrYes}, root + "archive/copy.wav", true},
      {"copy dialog cancelled", {mrYes}, "", false},
      {"no copy, not confirmed", {mrNo, mrNo}, "", false},
      {"no copy, confirmed", {mrNo, mrYes}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Run("DELETE FROM item_attributes");
    Run("DELETE FROM items");
    const std::string id = StoreTone("Song");
    const std::string file = root + "storage/Song.wav";
    // Kept from before the command, as a successful conversion deletes the file that the saved
    // copy is compared with.
    const std::string original = FileBytes(file);
    TDBMainForm form(fInstance, fAccess);
    form.show();
    std::vector<std::string> proposed;
    // Plays the copy's dialog: an empty CopyTarget returns false, as a cancelled dialog does. In
    // the cases that decline the copy it should not be asked at all.
    form.SetCopyTargetChooser([&](const std::string&, const std::string& iProposedName, std::string& oTarget) {
      proposed.push_back(iProposedName);
      oTarget = c.CopyTarget;
      return !oTarget.empty();
    });
    fDialogs->MessageBoxes.clear();
    // The answers are used up in order, one for each box. {mrNo, mrYes} thus declines the copy and
    // then confirms the deletion.
    fDialogs->MessageBoxAnswers = c.Answers;
    Select(form, {id}, 1);
    form.ReplaceFileByDummyAction()->trigger();
    ASSERT_GE(fDialogs->MessageBoxes.size(), 1u);
    EXPECT_EQ(fDialogs->MessageBoxes[0].Text,
              "This will delete the original audio file from disk. Do you want to save a copy before doing so?");
    EXPECT_EQ(fDialogs->MessageBoxes[0].DefaultButton, mrYes);
    // Two answers mean that the copy was declined, so a second question has to follow. It names
    // the file and has No as its default, while the first one defaults to Yes: in both, just
    // pressing Enter does not lose the audio.
    if (c.Answers.size() > 1) {
      ASSERT_EQ(fDialogs->MessageBoxes.size(), 2u);
      EXPECT_EQ(fDialogs->MessageBoxes[1].Text, "Really delete " + file + " without saving a copy first?");
      EXPECT_EQ(fDialogs->MessageBoxes[1].DefaultButton, mrNo);
    }
    // The type and the file change together: converted means "Dummy" and no file, otherwise "File"
    // with its file still there. The title survives either way.
    EXPECT_EQ(Value("SELECT xmltype FROM items WHERE idx=" + id), c.Converted ? "Dummy" : "File");
    EXPECT_EQ(fs::exists(file), !c.Converted);
    EXPECT_EQ(Value("SELECT title FROM items WHERE idx=" + id), "Song");
    if (!c.CopyTarget.empty()) {
      EXPECT_EQ(proposed, std::vector<std::string>{"Song.wav"});
      EXPECT_EQ(FileBytes(c.CopyTarget), original);
      EXPECT_EQ(Value("SELECT value FROM item_attributes WHERE name='Archived' AND item=" + id), c.CopyTarget);
    } else {
      EXPECT_EQ(Value("SELECT COUNT(*) FROM item_attributes WHERE name='Archived'"), "0");
    }
    // Cleared for the next case, so that a copy found there would be its own. Nothing happens when
    // no copy was made.
    fs::remove_all(root + "archive/copy.wav");
  }
}

// The same selected item goes through the command twice, first with a cancelled choice and then
// with a real file. The lengths of 0.5 and 2.0 seconds are far enough apart to tell from the
// duration which file the item describes.
TEST_F(DBMainFormLibraryItems, ReplacingALocalFileCopiesTheNewFileOverItAndTakesItsDuration) {
  const std::string id = StoreTone("Song", 0.5);
  const std::string root = fInstance.GetRootFolder();
  const std::string replacement = test::MakeToneFile(root + "incoming/New Take.wav", 2.0);
  TDBMainForm form(fInstance, fAccess);
  form.show();
  Select(form, {id}, 1);
  emit form.ItemMenu()->aboutToShow();
  ASSERT_TRUE(form.ReplaceFileByFileAction()->isVisible());

  // Cancelled: nothing changes.
  ChooseReplacement(form, "");
  form.ReplaceFileByFileAction()->trigger();
  EXPECT_NEAR(std::stod(Value("SELECT duration FROM items WHERE idx=" + id)), 0.5, 0.05);

  ChooseReplacement(form, replacement);
  form.ReplaceFileByFileAction()->trigger();
  EXPECT_TRUE(fDialogs->MessageBoxes.empty()) << MessageTexts().front();
  // The new audio goes to the path the item already had: storage/Song.wav now holds the bytes of
  // "New Take.wav", and the name in the database does not change.
  EXPECT_EQ(FileBytes(root + "storage/Song.wav"), FileBytes(replacement));
  EXPECT_EQ(Value("SELECT filename FROM items WHERE idx=" + id), "Song.wav") << "the item keeps its file's place";
  EXPECT_NEAR(std::stod(Value("SELECT duration FROM items WHERE idx=" + id)), 2.0, 0.05);
  EXPECT_TRUE(fs::exists(replacement)) << "the chosen file stays where it was";
}

// Exports from a real FTP server on the loopback address, started for this test with the "served"
// folder as its root. Two addresses must deliver the file and two must fail with a single reported
// error.
TEST_F(DBMainFormLibraryItems, AFileOfAnFTPServerIsExportedWithTheLoginOfItsAddress) {
  const fs::path served = fs::path(fInstance.GetRootFolder()) / "served";
  fs::create_directories(served / "spots");
  std::ofstream(served / "spots" / "spot one.mp3", std::ios::binary) << "ftp spot bytes";
  test::TServerProcess server(test::FindPython("pyftpdlib"),
                              {test::ServerScript("ftp_server.py"), served.string()});
  // The server picks its port and reports it; 0 means that it did not come up. The test stops here
  // then, as all the addresses below are built from that port.
  ASSERT_NE(server.Port(), 0) << "the loopback FTP server (python3-pyftpdlib) did not start";
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  struct TCase {
    std::string Name, Source, Arrived;
    bool Fails;
  };
  // The file is called "spot one.mp3" on disk and "spot%20one.mp3" in the addresses, so the export
  // has to decode the path before it asks the server. The anonymous case has no login in its
  // address and must work too.
  const std::vector<TCase> cases = {
      {"login of the address", "ftp://skarvel:secret@" + host + "/spots/spot%20one.mp3", "ftp spot bytes", false},
      {"anonymous", "ftp://" + host + "/spots/spot%20one.mp3", "ftp spot bytes", false},
      {"wrong password", "ftp://skarvel:wrong@" + host + "/spots/spot%20one.mp3", "", true},
      {"missing file", "ftp://skarvel:secret@" + host + "/spots/gone.mp3", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string target = fInstance.GetRootFolder() + "exported.mp3";
    // Without this, the file of an earlier successful case would still be there, and the next case
    // could pass its content check without having fetched anything.
    fs::remove(target);
    auto progress = std::make_shared<test::TRecordingProgress>();
    EXPECT_EQ(ExportAudioFile(fInstance, c.Source, target, progress), !c.Fails);
    EXPECT_EQ(progress->Errors.size(), c.Fails ? 1u : 0u);
    if (!c.Fails) {
      EXPECT_EQ(FileBytes(target), c.Arrived);
    }
    // An error about a remote file is likely to quote its address, and the address of the missing
    // file includes a login. The password must not end up in the text shown to the user.
    for (const auto& error : progress->Errors) EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
}

// The two items of one folder are copied once and then pasted onto an artist, an attribute value
// and a type in turn. Each target turns the paste into a change of the items' own data instead of
// filing them in a folder.
TEST_F(DBMainFormLibraryItems, PastingOntoAnArtistAValueOrATypeGivesTheItemsThatArtistValueOrType) {
  const int folder = FillDBListTestLibrary(fConnection, 6);
  AddDBTestUser(fInstance, fConnection, "filer", "pw", R"({"UserLevel":"FolderManager","LibraryPermissions":"All"})");
  TDBMainForm form(fInstance, fAccess);
  form.show();
  form.Navigate(TDBMainForm::bkFolder, std::to_string(folder));
  // Used only to wait until the folder's two rows are read; selectAll on a list still loading
  // would select too little.
  Select(form, {}, 2);
  form.ItemList()->selectAll();
  const std::vector<std::string> ids = form.SelectedIDs();
  ASSERT_EQ(ids.size(), 2u);
  form.Copy();
  const std::string list = ids[0] + "," + ids[1];
  // Counts how many of the two copied items meet a condition, so "2" means both do. The other four
  // items of the library cannot disturb the count.
  auto countOf = [&](const std::string& iWhere) {
    return Value("SELECT COUNT(*) FROM items WHERE idx IN (" + list + ") AND " + iWhere);
  };
  struct TCase {
    std::string Name;
    TDBMainForm::TBrowseKind Kind;
    std::string Value, Value2, Check;  // Check: what both items then are
  };
  const std::vector<TCase> cases = {
      {"artist", TDBMainForm::bkArtist, "The Pasted", "", "artist='The Pasted'"},
      {"attribute value", TDBMainForm::bkAttributeValue, "Mood", "bright",
       "idx IN (SELECT item FROM item_attributes WHERE name='Mood' AND value='bright')"},
      {"item type", TDBMainForm::bkItemType, "Jingle", "", "type='Jingle'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // An attribute needs both values, its name and what it is to be: "Mood" and "bright". Artist
    // and type use the first and leave the second empty.
    form.Navigate(c.Kind, c.Value, c.Value2);
    ASSERT_TRUE(form.CanPaste());
    emit form.ItemMenu()->aboutToShow();
    EXPECT_TRUE(form.PasteAction()->isEnabled());
    form.PasteAction()->trigger();
    EXPECT_EQ(countOf(c.Check), "2");
    // The pasted rows are listed here and come selected: copied again, they cannot be pasted where they are.
    EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 2; }));
    EXPECT_TRUE(WaitForGUI([&] { return form.SelectedIDs().size() == 2; }));
    std::vector<std::string> selected = form.SelectedIDs();
    // The list may show the items in a different order than the folder did, so both sides are
    // sorted before they are compared. Sorting as text is enough, as only the sets matter.
    std::sort(selected.begin(), selected.end());
    std::vector<std::string> pasted = ids;
    std::sort(pasted.begin(), pasted.end());
    EXPECT_EQ(selected, pasted);
    // Puts the same two IDs back on the clipboard, now with this node as their origin. That makes
    // CanPaste false here, and true again once the next round navigates elsewhere.
    form.Copy();
    EXPECT_FALSE(form.CanPaste());
    emit form.ItemMenu()->aboutToShow();
    EXPECT_TRUE(form.CutAction()->isEnabled()) << "a manager cuts from an artist, a value or a type";
  }
  EXPECT_EQ(countOf("title<>''"), "2") << "nothing else of the items changed";

  // Below the manager the items' data is not changed by a paste.
  TDBMainForm filer(fInstance, Access("filer", "pw"));
  filer.show();
  filer.Navigate(TDBMainForm::bkArtist, "Someone Else");
  EXPECT_FALSE(filer.CanPaste());
  // Calls Paste past the disabled command, so the refusal has to be in Paste itself. The items
  // keep the artist from the first round and do not become "Someone Else".
  filer.Paste();
  EXPECT_EQ(countOf("artist='The Pasted'"), "2");
}

// The advertising module's scheduler, present only to be found.
class TBrowserAdvertisingService : public IDBAdvertisingService {
public:
  TDBAdBlockSource CreateAdBlockSource(const std::shared_ptr<TDBAccess>&, const std::string&,
                                       std::function<void(const std::string&)>) override {
    return nullptr;
  }
  void InsertAdvertising(const IPlaylistPtr&, const std::shared_ptr<TDBAccess>&, TDateTime,
                         const std::string&) override {
    // Opening the browser must not insert anything. Throwing makes such a call visible at once,
    // where an empty body would let it pass unnoticed.
    throw Exception("the library's browser inserts no advertising");
  }
};

// "Types" lists the items without a type as "(not set)"; while the
// advertising module runs, "Advertising" lists the items with a campaign
// running now, those with any campaign, and the spots.
TEST_F(DBMainFormLibraryItems, TheBrowserShowsUntypedItemsAndWithAdvertisingTheCampaignsAndSpots) {
  FillDBListTestLibrary(fConnection, 6);
  std::vector<std::string> ids;
  // Sorted by idx so that the positions in ids are fixed; the cases below name their items by
  // position.
  auto rows = fConnection->PrepareStatement("SELECT idx FROM items ORDER BY idx")->ExecuteQueryPrepared();
  while (rows->Next()) ids.push_back(std::to_string(rows->GetInt(1)));
  ASSERT_EQ(ids.size(), 6u);
  auto run = [&](const std::string& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); };
  run("UPDATE items SET type=NULL WHERE idx=" + ids[0]);
  run("UPDATE items SET type='Advertising' WHERE idx IN (" + ids[1] + "," + ids[2] + ")");
  run("INSERT INTO item_campaigns (item, campaign) VALUES (" + ids[1] + ", 1)");
  // This campaign ended in 2000, while the one of ids[1] has no end. Hence "Current campaigns"
  // lists ids[1] alone and "All campaigns" lists both.
  run("INSERT INTO item_campaigns (item, campaign, not_after) VALUES (" + ids[2] + ", 1, '2000-01-01 00:00:00')");
  // Looks for a node by its own text and its parent's. The text alone would not do, as
  // "Advertising" is both an item type below "Types" and a group of its own. Top-level nodes have
  // no parent and are never the answer.
  auto node = [](TDBMainForm& iForm, const QString& iGroup, const QString& iText) -> QTreeWidgetItem* {
    for (QTreeWidgetItemIterator it(iForm.Browser()); *it; ++it)
      if ((*it)->text(0) == iText && (*it)->parent() && (*it)->parent()->text(0) == iGroup) return *it;
    return nullptr;
  };
  {
    TDBMainForm form(fInstance, fAccess);
    EXPECT_EQ(node(form, "Types", "Advertising")->text(0), "Advertising") << "the type is there";
    EXPECT_EQ(node(form, "Advertising", "Current campaigns"), nullptr) << "no advertising module, no group";
  }
  // Registered between the two windows: the one above was built without the service and must lack
  // the group, the one below is built with it.
  fInstance.GetServices().RegisterService<IDBAdvertisingService>(std::make_shared<TBrowserAdvertisingService>());
  TDBMainForm form(fInstance, fAccess);
  form.show();
  struct TCase {
    QString Group, Node;
    std::vector<std::string> Listed;
  };
  const std::vector<TCase> cases = {
      {"Types", "(not set)", {ids[0]}},
      {"Advertising", "Current campaigns", {ids[1]}},
      {"Advertising", "All campaigns", {ids[1], ids[2]}},
      {"Advertising", "Available spots", {ids[1], ids[2]}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Node.toStdString());
    QTreeWidgetItem* shown = node(form, c.Group, c.Node);
    ASSERT_NE(shown, nullptr);
    form.Browser()->setCurrentItem(shown);
    ASSERT_TRUE(WaitForGUI([&] {
      return form.Model().Ready() && form.Model().rowCount() == static_cast<int>(c.Listed.size());
    })) << form.Model().rowCount() << " rows";
    // Together with the row count this proves the exact content: if two rows are listed and two
    // different IDs are found, there is no room for a third item.
    for (const std::string& id : c.Listed) EXPECT_GE(form.Model().RowOfKey(std::stoi(id)), 0) << id;
  }
  EXPECT_EQ(form.Browser()->topLevelItem(form.Browser()->topLevelItemCount() - 1)->text(0), "Advertising");
  EXPECT_EQ(node(form, "Types", "(not set)")->parent()->indexOfChild(node(form, "Types", "(not set)")), 0)
      << "the untyped items come first";
}

// ------------------------------------------------ drops onto the browser tree

// The main window on a library of each engine: dropping items and folders
// onto the browser sends what the database keeps.
class DBLibraryBrowserDrops : public DBAccessOnEngine {
 protected:
  // A skip in the base class only ends the base's SetUp, and this one would carry on. The check
  // keeps it from logging into an engine that is not available.
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    if (IsSkipped()) return;
    fAccess = AdminAccess();
  }
  void TearDown() override { fAccess.reset(); }
  std::shared_ptr<TBaseSQLDBAccess> Access(const std::string& iUser, const std::string& iPassword) {
    return DBAccessOnEngine::Access(TDBAuthData::NewCredentials(iUser, iPassword));
  }
  // Without a parent the folder is created at the top, which the database stores as a null parent.
  // The answer is the folder's ID as text.
  std::string Folder(const std::string& iName, const std::string& iParent = {}) {
    return fAccess->CreateFolder(iName, iParent);
  }
  // Sorted by folder ID, so the expected lists in the tests name the folders in the order in which
  // they were created: Thirds, Other, Inner.
  std::vector<std::string> FoldersOf(const std::string& iItem) {
    std::vector<std::string> folders;
    auto rows = fConnection->PrepareStatement("SELECT folder FROM item_folders WHERE item=" + iItem + " ORDER BY folder")
                    ->ExecuteQueryPrepared();
    while (rows->Next()) folders.push_back(std::to_string(rows->GetInt(1)));
    return folders;
  }
  std::string Value(const std::string& iSQL) {
    auto rows = fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared();
    return rows->First() ? (rows->IsNull(1) ? "<null>" : rows->GetString(1)) : "<none>";
  }
  // Takes the first node with the text, at whatever depth. Folder names in these tests therefore
  // have to differ from each other and from the browser's fixed nodes.
  static QTreeWidgetItem* Node(TDBMainForm& iForm, const QString& iText) {
    for (QTreeWidgetItemIterator it(iForm.Browser()); *it; ++it)
      if ((*it)->text(0) == iText) return *it;
    return nullptr;
  }
  // The form's list of the folder, its first row selected; answers that row's ID.
  static std::string SelectFirst(TDBMainForm& ioForm, TDBMainForm::TBrowseKind iKind, const std::string& iValue) {
    ioForm.Navigate(iKind, iValue);
    // An EXPECT, because gtest's ASSERT returns without a value and cannot be used in a function
    // that answers a string. If the wait fails, the empty answer is what the caller sees.
    EXPECT_TRUE(WaitForGUI([&] { return ioForm.Model().Ready() && ioForm.Model().RowObject(0) != nullptr; }));
    ioForm.ItemList()->selectRow(0);
    return ioForm.SelectedIDs().empty() ? std::string() : ioForm.SelectedIDs().front();
  }

  test::TDialogServiceScope fDialogs;
  // The initializer may use fInstance because the base class, and with it the instance, is
  // complete before this class's members are built.
  std::shared_ptr<TDatabaseList> fDatabases =
      fInstance.Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(fInstance, true));
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
};

// Follows one item through the drops: from Thirds it is added to Other, moved to Inner, retyped by
// real drag events and finally taken out of all folders. After that three users of rising level
// try the same targets.
TEST_P(DBLibraryBrowserDrops, ItemsDroppedOnTheBrowserAreFiledMovedOrRetypedAsTheUsersLevelAllows) {
  const std::string thirds = std::to_string(FillDBListTestLibrary(fConnection, 6));
  const std::string other = Folder("Other");
  const std::string inner = Folder("Inner", other);
  TDBMainForm form(fInstance, fAccess);
  form.show();
  form.Browser()->expandAll();
  const std::string item = SelectFirst(form, TDBMainForm::bkFolder, thirds);
  ASSERT_FALSE(item.empty());
  EXPECT_TRUE(form.Model().flags(form.Model().index(0, 0)).testFlag(Qt::ItemIsDragEnabled));
  EXPECT_TRUE(form.ItemList()->dragEnabled());
  // Builds what a drag would carry without starting one, since a real drag runs an event loop of
  // its own until the mouse is released. The caller owns the data.
  std::unique_ptr<QMimeData> data(form.CreateItemDragData());
  ASSERT_TRUE(data);
  EXPECT_TRUE(TPlaylistDropTarget::HasPlaylist(*data)) << "playlists take the dragged items too";

  // The node the list shows holds them already; data of another window is not taken.
  EXPECT_FALSE(form.CanDropOnBrowser(Node(form, "Thirds"), *data));
  // Carries the same formats and items as data but is marked with another source widget, so the
  // source alone must be the reason for the refusal. The mark is set after the first loop, so that
  // nothing copied there replaces it.
  QMimeData foreign;
  for (const QString& format : data->formats())
    if (!format.contains("skarveldb-items")) foreign.setData(format, data->data(format));
  TPlaylistDropTarget::MarkSource(foreign, form.Browser());
  for (const QString& format : data->formats())
    if (format.contains("skarveldb-items")) foreign.setData(format, data->data(format));
  EXPECT_FALSE(form.CanDropOnBrowser(Node(form, "Other"), foreign));
  EXPECT_FALSE(form.CanDropOnBrowser(Node(form, "Folders"), *data));

  // With Ctrl added: both folders, and the list keeps the row.
  ASSERT_TRUE(form.DropOnBrowser(Node(form, "Other"), *data, Qt::ControlModifier));
  EXPECT_EQ(FoldersOf(item), (std::vector<std::string>{thirds, other}));
  EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 2; }));

  // Without: moved out of the folder shown, the list loses the row.
  ASSERT_TRUE(form.DropOnBrowser(Node(form, "Inner"), *data, Qt::NoModifier));
  // The move takes the item out of Thirds only, the folder the list shows. Other was added by the
  // drop before and stays, which is why the result is Other and Inner and not Inner alone.
  EXPECT_EQ(FoldersOf(item), (std::vector<std::string>{other, inner}));
  EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 1; }));

  // A real drop event on the type's node retypes it.
  QTreeWidgetItem* jingle = Node(form, QString::fromStdString(TEnum<TPlaylistItemType>::ToCaption(pitJingle)));
  ASSERT_NE(jingle, nullptr);
  // The node may lie outside the visible part of the tree. Scrolling there and letting the events
  // run brings the layout up to date, so that the rectangle's centre really is a point on the
  // node; the assertion on itemAt confirms it.
  form.Browser()->scrollToItem(jingle);
  QApplication::processEvents();
  const QPoint at = form.Browser()->visualItemRect(jingle).center();
  ASSERT_EQ(form.Browser()->itemAt(at), jingle);
  // The events go to the viewport, where a Qt scroll area receives its drags, and in the order a
  // real drag has: enter, move, drop. The data is still that of the first drag, although its item
  // has left the list since.
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.Browser()->viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.Browser()->viewport(), &move);
  EXPECT_TRUE(move.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.Browser()->viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(Value("SELECT type FROM items WHERE idx=" + item), "Jingle");

  // "Unsorted": out of every folder.
  const std::string loose = SelectFirst(form, TDBMainForm::bkFolder, other);
  std::unique_ptr<QMimeData> fromOther(form.CreateItemDragData());
  // The item was in Other and in Inner, and only Other is shown. Dropping it on "Unsorted" has to
  // remove both entries, unlike a move between folders, which removes just the one shown.
  ASSERT_TRUE(form.DropOnBrowser(Node(form, "Unsorted"), *fromOther, Qt::NoModifier));
  EXPECT_TRUE(FoldersOf(loose).empty());

  // Each level drops what it may: folders from the folder manager, types from the manager.
  struct TCase {
    const char* User;
    const char* Permissions;
    bool Folders, Types;
  } cases[] = {
      {"dj", R"({"UserLevel":"DJ","LibraryPermissions":"All"})", false, false},
      {"filer", R"({"UserLevel":"FolderManager","LibraryPermissions":"All"})", true, false},
      {"boss", R"({"UserLevel":"Manager","LibraryPermissions":"All"})", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.User);
    AddDBTestUser(fInstance, fConnection, c.User, "pw", c.Permissions);
    TDBMainForm user(fInstance, Access(c.User, "pw"));
    user.show();
    user.Browser()->expandAll();
    SelectFirst(user, TDBMainForm::bkFolder, thirds);
    std::unique_ptr<QMimeData> dragged(user.CreateItemDragData());
    EXPECT_EQ(user.CanDropOnBrowser(Node(user, "Other"), *dragged), c.Folders);
    EXPECT_EQ(user.CanDropOnBrowser(Node(user, "Unsorted"), *dragged), c.Folders);
    EXPECT_EQ(user.CanDropOnBrowser(Node(user, QString::fromStdString(TEnum<TPlaylistItemType>::ToCaption(pitJingle))),
                                    *dragged),
              c.Types);
    // With Ctrl the item stays in Thirds, so the next user still finds a row to drag there. The
    // last user repeats a drop that an earlier one has made already, and it is accepted again.
    EXPECT_EQ(user.DropOnBrowser(Node(user, "Other"), *dragged, Qt::ControlModifier), c.Folders);
  }
}

// Starts from two branches, Alpha with Beta in it and Gamma with Delta in it, moves Alpha below
// Delta and then back to the top. A folder below itself would cut its branch off from the tree, so
// those targets have to be refused.
TEST_P(DBLibraryBrowserDrops, AFolderDraggedInTheBrowserMovesUnderAnotherButNeverIntoItself) {
  const std::string a = Folder("Alpha");
  const std::string b = Folder("Beta", a);
  const std::string c = Folder("Gamma");
  const std::string d = Folder("Delta", c);
  TDBMainForm form(fInstance, fAccess);
  form.show();
  form.Browser()->expandAll();
  std::unique_ptr<QMimeData> alpha(form.CreateFolderDragData(Node(form, "Alpha")));
  ASSERT_TRUE(alpha);
  EXPECT_EQ(form.CreateFolderDragData(Node(form, "Unsorted")), nullptr) << "only folders are dragged";
  struct TCase {
    const char* Target;
    bool Accepted;
  } cases[] = {{"Alpha", false},   {"Beta", false},  {"Folders", false},   // itself, inside it, its parent
               {"Unsorted", false}, {"Artists", false}, {"Delta", true}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.Target);
    EXPECT_EQ(form.CanDropOnBrowser(Node(form, t.Target), *alpha), t.Accepted);
  }
  // The drop refuses by itself as well, without CanDropOnBrowser being asked first, and leaves
  // Alpha's parent in the database as it was.
  EXPECT_FALSE(form.DropOnBrowser(Node(form, "Beta"), *alpha, Qt::NoModifier));
  EXPECT_EQ(Value("SELECT parent FROM folders WHERE idx=" + a), "<null>");
  ASSERT_TRUE(form.DropOnBrowser(Node(form, "Delta"), *alpha, Qt::NoModifier));
  EXPECT_EQ(Value("SELECT parent FROM folders WHERE idx=" + a), d);
  EXPECT_EQ(Value("SELECT parent FROM folders WHERE idx=" + b), a) << "its subfolders go with it";

  // The browser shows it there; back to the top through "Folders".
  form.Browser()->expandAll();
  // Looked up again instead of using an earlier pointer, as the tree has to show the new place
  // after the drop. The new drag data is made from this node for the same reason.
  QTreeWidgetItem* moved = Node(form, "Alpha");
  ASSERT_NE(moved, nullptr);
  ASSERT_NE(moved->parent(), nullptr);
  EXPECT_EQ(moved->parent()->text(0), "Delta");
  std::unique_ptr<QMimeData> again(form.CreateFolderDragData(moved));
  // "Folders" refused Alpha before, when Alpha was at the top already. Now that it lies below
  // Delta, the same target is a real move and is accepted.
  EXPECT_TRUE(form.CanDropOnBrowser(Node(form, "Folders"), *again));
  ASSERT_TRUE(form.DropOnBrowser(Node(form, "Folders"), *again, Qt::NoModifier));
  EXPECT_EQ(Value("SELECT parent FROM folders WHERE idx=" + a), "<null>");

  // Below the folder manager no folder moves.
  AddDBTestUser(fInstance, fConnection, "dj", "pw", R"({"UserLevel":"DJ","LibraryPermissions":"All"})");
  TDBMainForm dj(fInstance, Access("dj", "pw"));
  dj.show();
  dj.Browser()->expandAll();
  // The DJ's window hands out drag data for the folder too; it is the drop that the user's level
  // forbids.
  std::unique_ptr<QMimeData> gamma(dj.CreateFolderDragData(Node(dj, "Gamma")));
  EXPECT_FALSE(dj.CanDropOnBrowser(Node(dj, "Alpha"), *gamma));
}

// Runs each TEST_P of this fixture once for every engine in DBTestEngines, so an engine added to
// that list is covered without a change here.
INSTANTIATE_TEST_SUITE_P(Engines, DBLibraryBrowserDrops, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

}  // namespace
}  // namespace skarvel

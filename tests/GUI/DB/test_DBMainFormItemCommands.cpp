// The item list's commands on the selected items: "Export..." and "Export
// with SMD..." (and the file copy or download under them), "Mass Edit" and
// "Show in File Manager". What they did is read back from the files written and
// from the database.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "DB/AudioFileExport.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/MassEdit.h"
#include "GUI/Item/SmallDialogs.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "OneResponseServer.h"
#include "Playlist/ItemTools.h"
#include "Playlist/StreamPlaylistItem.h"
#include "modules/BassAudio/EngineClasses.h"
#include "modules/BassAudio/MetadataHandler.h"
#include "modules/BassAudio/TranscoderTestSupport.h"
#include "support/RecordingProgress.h"

namespace skarvel {
namespace {

using test::WaitForGUI;
namespace fs = std::filesystem;

// Bytes are read in binary mode so that copies compare exactly. A file that cannot be opened gives
// an empty string, the same as an empty file, so a test that must tell the two apart checks for
// existence first.
std::string Contents(const std::string& iFile) {
  std::ifstream in(iFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fixture stores items through fAccess and counts them in fStored. Select relies on that count
// to know when a form's list is complete, so a test that stores an item by other means and then
// calls Select must raise fStored itself. The answers to dialogs come from functions set
// beforehand, so nothing waits for a user.
class DBMainFormItemCommands : public test::TDBManagerFixture {
 protected:
  // Both runners are set through free functions and so outlive the form and the test body. The
  // lambdas put there can hold references to a test's locals, which are gone by now, so they are
  // taken out before the next test.
  void TearDown() override {
    SetMassEditRunner(nullptr);
    SetInputQueryHistoryRunner(nullptr);
  }

  // A file item of a tone made for it, stored unfiled; answers its ID.
  std::string StoreTone(const std::string& iTitle) {
    // The title becomes the file name, so titles must differ within a test. The export test uses
    // this to find "storage/Beta.wav" again for the title "Beta".
    const std::string file = test::MakeToneFile(fInstance.GetRootFolder() + "storage/" + iTitle + ".wav", 0.5);
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
        fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    item->SetFilename(file);
    item->SetTitle(iTitle);
    // A known starting value: the mass edit test expects "Before" wherever nothing may have been
    // written.
    item->SetArtist("Before");
    ++fStored;
    return fAccess->AddPlaylistItem(item, "");
  }
  std::string StoreDummy(const std::string& iTitle) {
    // A dummy has no file behind it, which makes it the item that export and "Show in File
    // Manager" must refuse.
    IPlaylistItemPtr item = fInstance.GetFactory().CreateDummyPlaylistItem();
    item->SetTitle(iTitle);
    ++fStored;
    return fAccess->AddPlaylistItem(item, "");
  }
  // The form's list of everything, once it shows every stored row, with the
  // rows of these IDs selected.
  void Select(TDBMainForm& ioForm, const std::vector<std::string>& iIDs) {
    // The list fills while the event loop runs, so the row count and the row objects are polled
    // until all are there. A failed assertion here leaves Select alone and not the calling test,
    // which then goes on with its next line.
    ASSERT_TRUE(WaitForGUI([&] {
      if (!ioForm.Model().Ready() || ioForm.Model().rowCount() != fStored) return false;
      for (int row = 0; row < ioForm.Model().rowCount(); ++row)
        if (!ioForm.Model().RowObject(row)) return false;
      return true;
    }));
    // The loop below adds rows to the selection, so what an earlier call selected has to go first.
    ioForm.ItemList()->clearSelection();
    // Rows are matched by key and not by position, as the list's order need not be the order of
    // storing. The order of iIDs plays no part in the result.
    for (int row = 0; row < ioForm.Model().rowCount(); ++row)
      if (std::find(iIDs.begin(), iIDs.end(), std::to_string(ioForm.Model().KeyAt(row))) != iIDs.end())
        ioForm.ItemList()->selectionModel()->select(ioForm.Model().index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // An ID without a row in the list would be passed over silently by the loop; the count catches
    // it.
    ASSERT_EQ(ioForm.SelectedIDs().size(), iIDs.size());
  }
  std::string Artist(const std::string& iID) {
    auto rows = fConnection->PrepareStatement("SELECT artist FROM items WHERE idx=" + iID)->ExecuteQueryPrepared();
    return rows->First() ? rows->GetString(1) : "<none>";
  }
  // The progress windows still open with this title.
  static int OpenProgressForms(const QString& iTitle) {
    // Hidden windows are left out, because a closed progress window may still exist as an object
    // for a while.
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TProgressForm*>(w) && w->isVisible() && w->windowTitle() == iTitle) ++count;
    return count;
  }

  // What the form handed to the chooser in one call, kept so that a test can check the proposal as
  // well as the result.
  struct TChoice {
    std::string Folder, ProposedName, Extension;
  };
  // The export asks this chooser; it answers iTarget (empty: cancel).
  void ChooseExportTarget(TDBMainForm& ioForm, const std::string& iTarget) {
    // The target is captured by value and outlives this call. The lambda also writes to fChoices
    // through this, so a test that checks the number of questions clears fChoices before the next
    // export.
    ioForm.SetExportTargetChooser([this, iTarget](const std::string& iFolder, const std::string& iProposedName,
                                                  const std::string& iExtension, std::string& oTarget) {
      fChoices.push_back({iFolder, iProposedName, iExtension});
      oTarget = iTarget;
      return !iTarget.empty();
    });
  }
  std::vector<TChoice> fChoices;
  int fStored = 0;
};

TEST_F(DBMainFormItemCommands, AnExportedFileArrivesOrItsProblemIsWrittenToTheProgress) {
  const std::string folder = fInstance.GetRootFolder() + "export/";
  fs::create_directories(folder);
  const std::string source = folder + "source.wav";
  // The stream is a temporary: it is closed at the end of this statement, so the text is on disk
  // before any case reads it.
  std::ofstream(source, std::ios::binary) << "RIFF tone";
  // The length given must match the body: "from a web" has 10 characters.
  test::TOneResponseServer found("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nfrom a web");
  test::TOneResponseServer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  struct TCase {
    std::string Name, Source, Arrived, Error;  // Error: the start of the progress's error
  };
  // An empty Error means that the export must succeed with the contents in Arrived. Otherwise
  // Error is compared as a prefix, so that the rest of a message, such as a path or a status, may
  // vary.
  const std::vector<TCase> cases = {
      {"local file", source, "RIFF tone", ""},
      {"web address", found.Host() + "/song.mp3", "from a web", ""},
      {"web error", missing.Host() + "/gone.mp3", "", "HTTP"},
      {"missing file", folder + "nowhere.wav", "", "filesystem error"},
      {"memory", "ram:1234", "", "Cannot access RAM data from here."},
      {"no name", "", "", "No filename given"},
      {"unresolved server file", "dbserver:x:1:song.mp3", "", "Cannot resolve URL: dbserver:x:1:song.mp3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string target = folder + "target.wav";
    // The older text has 30 characters and the new contents 9 or 10, so a copy that wrote over it
    // without shortening the file would leave a tail and fail the comparison.
    std::ofstream(target, std::ios::binary) << "an older file that is replaced";
    // Where an error is expected the target must not exist beforehand; otherwise the check at the
    // end could not tell an older file from a half written one.
    if (!c.Error.empty()) fs::remove(target);
    auto progress = std::make_shared<test::TRecordingProgress>();
    const bool arrived = ExportAudioFile(fInstance, c.Source, target, progress);
    EXPECT_EQ(arrived, c.Error.empty());
    if (c.Error.empty()) {
      // The message after the check is evaluated only when the check fails, so front() is not
      // called on an empty list.
      EXPECT_TRUE(progress->Errors.empty()) << progress->Errors.front();
      EXPECT_EQ(Contents(target), c.Arrived);
    } else {
      ASSERT_EQ(progress->Errors.size(), 1u);
      // Searching backwards from position 0 can match only at the very start, so this is a test
      // for "begins with".
      EXPECT_EQ(progress->Errors[0].rfind(c.Error, 0), 0u) << progress->Errors[0];
      EXPECT_FALSE(fs::exists(target)) << "nothing half arrived stays";
    }
  }
}

TEST_F(DBMainFormItemCommands, ExportCopiesTheSelectedFilesNamedByPositionAndOnlyFileItems) {
  test::UseTestTranscoderAndTempFolder(fInstance);
  // The sidecars are written by the audio engine's metadata handler.
  fInstance.GetServices().RegisterService<IAudioSourceFactory>(std::make_shared<TBassAudioCreators>(fInstance));
  // The metadata classes go into this test's factory before the first export, so that the handler
  // for the sidecars can be found there.
  TModuleDescription classes;
  DescribeMetadataClasses(classes);
  for (const auto& c : classes.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  // The format holds no extension, yet the files are expected as "Track 1.wav": "%$" gives the
  // position and the export adds the extension of the source.
  fInstance.GetConfig()->WriteString("Skarvel", "Options", "ExportFilenameFormat", "Track %$");
  const std::vector<std::string> songs = {StoreTone("Alpha"), StoreTone("Beta"), StoreTone("Gamma")};
  const std::string dummy = StoreDummy("Placeholder");
  const std::string out = fInstance.GetRootFolder() + "out/";
  fs::create_directories(out);
  TDBMainForm form(fInstance, fAccess);
  form.show();

  // Three items into a folder: named by their positions in the list's order.
  Select(form, songs);
  EXPECT_TRUE(form.ExportAction()->isVisible());
  EXPECT_TRUE(form.ExportSMDAction()->isVisible());
  ChooseExportTarget(form, out);
  form.ExportAction()->trigger();
  ASSERT_EQ(fChoices.size(), 1u);
  EXPECT_EQ(fChoices[0].ProposedName, "") << "several items: a folder is asked";
  // The copies are numbered in the order of SelectedIDs, which need not be the order of songs. The
  // first ID therefore belongs to "Track 1.wav", the second to "Track 2.wav" and the third to
  // "Track 3.wav".
  const std::vector<std::string> ids = form.SelectedIDs();
  for (int i = 0; i < 3; ++i) {
    const std::string copy = out + "Track " + std::to_string(i + 1) + ".wav";
    ASSERT_TRUE(fs::exists(copy)) << copy;
    auto item = fAccess->CreatePlaylistItem(ids[static_cast<size_t>(i)], false);
    EXPECT_EQ(Contents(copy), Contents(item->AsFile()->GetFilename())) << copy;
    // The plain export writes no sidecar; its name would be the whole file name with ".smd" added,
    // not a replaced extension.
    EXPECT_FALSE(fs::exists(copy + ".smd"));
  }
  EXPECT_EQ(OpenProgressForms("Exporting..."), 0) << "without errors the progress closes";

  // One item "with SMD": the proposed name and extension, and its sidecar.
  fChoices.clear();
  Select(form, {songs[1]});
  ChooseExportTarget(form, out + "single.wav");
  form.ExportSMDAction()->trigger();
  ASSERT_EQ(fChoices.size(), 1u);
  // The position counts within the exported items: Beta was stored second, but exported alone it
  // is number 1.
  EXPECT_EQ(fChoices[0].ProposedName, "Track 1.wav");
  EXPECT_EQ(fChoices[0].Extension, "wav");
  EXPECT_EQ(Contents(out + "single.wav"), Contents(fInstance.GetRootFolder() + "storage/Beta.wav"));
  ASSERT_TRUE(fs::exists(out + "single.wav.smd"));
  EXPECT_NE(Contents(out + "single.wav.smd").find("Beta"), std::string::npos);

  // A file gone from its place: the others still go, the progress stays open to tell.
  fs::remove(fInstance.GetRootFolder() + "storage/Alpha.wav");
  // The folder is emptied so that the count below covers this export alone.
  fs::remove_all(out);
  fs::create_directories(out);
  Select(form, songs);
  ChooseExportTarget(form, out);
  form.ExportAction()->trigger();
  // Three items are selected and one source is gone, so two entries remain. A leftover of the
  // failed copy would make it three.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
  EXPECT_EQ(OpenProgressForms("Exporting..."), 1);

  // A dummy among them: nothing is asked, nothing written.
  fChoices.clear();
  // The folder is removed and not made again, so its absence proves for this case and the
  // cancelled one that nothing was written.
  fs::remove_all(out);
  // Beta by itself could be exported, but one item without a file refuses the whole selection
  // before the chooser is asked.
  Select(form, {songs[1], dummy});
  form.ExportAction()->trigger();
  EXPECT_TRUE(fChoices.empty());
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Only file items can be exported.");
  EXPECT_FALSE(fs::exists(out));

  // Cancelled: nothing written.
  Select(form, {songs[2]});
  ChooseExportTarget(form, "");
  form.ExportAction()->trigger();
  EXPECT_FALSE(fs::exists(out));

  // Without the permission to download files there is no export.
  AddDBTestUser(fInstance, fConnection, "reader", "pw", "");
  // A second access to the same database with another user's credentials. Its form shows the same
  // stored rows, so Select works on it with the same fStored.
  auto reader = TBaseSQLDBAccess::Create(fInstance, {}, stSQLite, fDatabase.ConnectionString(),
                                         TDBAuthData::NewCredentials("reader", "pw"), true);
  TDBMainForm readerForm(fInstance, reader);
  readerForm.show();
  Select(readerForm, {songs[1]});
  EXPECT_FALSE(readerForm.ExportAction()->isVisible());
  EXPECT_FALSE(readerForm.ExportSMDAction()->isVisible());
  fChoices.clear();
  ChooseExportTarget(readerForm, out);
  // Called directly, past the hidden action, to show that the method itself checks the permission
  // and does not rely on the menu.
  readerForm.ExportSelectedItems(false);
  EXPECT_TRUE(fChoices.empty());
}

TEST_F(DBMainFormItemCommands, MassEditWritesTheEditedItemsToTheDatabaseOnlyOnOK) {
  // The first and third items are edited; the second stays unselected as a witness that nothing
  // else is written.
  const std::vector<std::string> songs = {StoreTone("One"), StoreTone("Two"), StoreTone("Three")};
  TDBMainForm form(fInstance, fAccess);
  form.show();
  Select(form, {songs[0]});
  EXPECT_FALSE(form.MassEditAction()->isVisible()) << "one item has its properties";

  struct TCase {
    std::string Name;
    bool OK;
    std::string Expected;  // artist of the two edited items afterwards
  };
  // The cancelled case has to come first: after a confirmed edit the artists would already be
  // "After" and a cancel could not be told from a write.
  for (const TCase& c : std::vector<TCase>{{"cancelled", false, "Before"}, {"confirmed", true, "After"}}) {
    SCOPED_TRACE(c.Name);
    Select(form, {songs[0], songs[2]});
    EXPECT_TRUE(form.MassEditAction()->isVisible());
    int shown = 0;
    // The runner takes the place of showing the dialog and is called within trigger(), so it may
    // refer to shown and c, which live for one pass of the loop.
    SetMassEditRunner([&](TMassEditItemForm& f) {
      shown = f.ItemList()->Model().rowCount();
      f.ArtistEdit()->setText("After");
      // Apply puts the artist into the dialog's items. It is pressed in both cases, so the
      // cancelled one shows that applying without OK does not reach the database.
      QTest::mouseClick(f.Button("ApplyArtist"), Qt::LeftButton);
      return c.OK ? QDialog::Accepted : QDialog::Rejected;
    });
    form.MassEditAction()->trigger();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(Artist(songs[0]), c.Expected);
    EXPECT_EQ(Artist(songs[2]), c.Expected);
    EXPECT_EQ(Artist(songs[1]), "Before") << "only the selected items change";
  }
  // The list shows what was written.
  ASSERT_TRUE(WaitForGUI([&] {
    // The list catches up some time after the write, so it is polled. The row is looked up by key
    // each time, as a reload may move it, and a row not found yet just means another round.
    for (int row = 0; row < form.Model().rowCount(); ++row)
      if (std::to_string(form.Model().KeyAt(row)) == songs[0])
        return form.Model().data(form.Model().index(row, TDBItemListModel::colArtist)).toString() == "After";
    return false;
  }));
}

TEST_F(DBMainFormItemCommands, ShowInExplorerOpensTheFolderOfOneLocalFileItem) {
  const std::string song = StoreTone("Local");
  const std::string dummy = StoreDummy("Nothing");
  // A file item as well, but with a web address: being a file item is not enough, the file must
  // also be local.
  const std::string web = [&] {
    auto stream = std::dynamic_pointer_cast<IFilePlaylistItem>(
        fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    stream->SetFilename("http://127.0.0.1:9/remote.mp3");
    stream->SetTitle("Remote");
    // Stored without the fixture's helpers, so it is counted here; otherwise Select would wait for
    // three rows while expecting two.
    ++fStored;
    return fAccess->AddPlaylistItem(stream, "");
  }();
  TDBMainForm form(fInstance, fAccess);
  form.show();
  std::vector<std::string> opened;
  form.SetFolderOpener([&](const std::string& iFolder) {
    opened.push_back(iFolder);
    return true;
  });
  struct TCase {
    std::string Name;
    std::vector<std::string> Selected;
    bool Shown;
  };
  // The local file comes last on purpose: its recorded folder and its selection are both used
  // after the loop.
  for (const TCase& c : std::vector<TCase>{{"dummy", {dummy}, false},
                                           {"web file", {web}, false},
                                           {"two rows", {song, dummy}, false},
                                           {"local file", {song}, true}}) {
    SCOPED_TRACE(c.Name);
    Select(form, c.Selected);
    EXPECT_EQ(form.ShowInExplorerAction()->isVisible(), c.Shown);
    opened.clear();
    // Called directly even where the action is hidden, so that the method's own refusal is tested
    // too.
    form.ShowInExplorer();
    EXPECT_EQ(opened.size(), c.Shown ? 1u : 0u);
  }
  ASSERT_EQ(opened.size(), 1u);
  // This compares the places on disk and not the spelling, so a trailing slash or a different form
  // of the path does not matter.
  EXPECT_TRUE(fs::equivalent(opened[0], fInstance.GetRootFolder() + "storage")) << opened[0];

  // A folder the desktop cannot open is told.
  form.SetFolderOpener([](const std::string&) { return false; });
  // The song is still selected from the last case, so the opener is reached; its failure must give
  // a message that names the folder.
  form.ShowInExplorer();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_NE(fDialogs->MessageBoxes[0].Text.find("storage"), std::string::npos);
}

TEST_F(DBMainFormItemCommands, NewItemsOfLibraryClassesAndRemoteFilesJoinTheFolderOnOK) {
  // The first folder of the database; the test takes its ID to be 1, both in Navigate and in the
  // query on item_folders.
  Run("INSERT INTO folders (name) VALUES ('Fresh')");
  // The classes a library item can be made of, as the program registers them.
  TFactoryRegistry classes;
  // The classes are first registered in a registry of their own, so that just the addable ones are
  // passed on to the factory of this instance.
  RegisterPlaylistItemClasses(classes);
  for (const auto& c : classes.GetClasses(IDBAddablePlaylistItem::IID))
    fInstance.GetFactory().RegisterClass(IDBAddablePlaylistItem::IID, c, 0);
  TDBMainForm form(fInstance, fAccess);
  form.show();
  form.Navigate(TDBMainForm::bkFolder, "1");
  form.UpdateActions();
  ASSERT_TRUE(form.NewItemAction()->isEnabled());
  // The stream class's entry, by what its items are.
  std::string streamClass;
  // Each class makes a trial instance that is asked for the stream interface, so the test does not
  // depend on a class ID. The first match is taken.
  for (const auto& c : fInstance.GetFactory().GetClasses(IDBAddablePlaylistItem::IID))
    if (std::dynamic_pointer_cast<IStreamPlaylistItem>(c->CreateInstance(fInstance))) {
      streamClass = c->GetClassID();
      break;
    }
  ASSERT_FALSE(streamClass.empty());
  std::vector<std::string> entries;
  for (QAction* a : form.NewItemMenu()->actions())
    if (!a->isSeparator()) entries.push_back(a->text().toStdString());
  // Two fixed entries and at least one library class; separators were left out above.
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0], "Import Files...");
  EXPECT_EQ(entries[1], "File on HTTP/FTP server...");

  auto newWindows = [&] {
    // Collected anew on each call, so a window closed by OK drops out. Windows of other parents
    // and those editing stored items are not counted.
    std::vector<TEditPlaylistItemForm*> open;
    for (TEditPlaylistItemForm* d : TEditPlaylistItemForm::Dialogs())
      if (d->parentWidget() == &form && d->isVisible() && d->IsNew()) open.push_back(d);
    return open;
  };
  auto filed = [&] {
    // Read from the table and not from the form. The order by item puts the stream, stored first,
    // at index 0 and the remote file at index 1.
    std::vector<std::string> ids;
    auto rows = fConnection->PrepareStatement("SELECT item FROM item_folders WHERE folder=1 ORDER BY item")
                    ->ExecuteQueryPrepared();
    for (bool more = rows->First(); more; more = rows->Next()) ids.push_back(rows->GetString(1));
    return ids;
  };

  // A stream asks for its address; cancelled, nothing opens.
  SetInputQueryHistoryRunner([](TInputQueryHistoryForm&) { return static_cast<int>(QDialog::Rejected); });
  form.NewItemOfClass(streamClass);
  EXPECT_TRUE(newWindows().empty());
  SetInputQueryHistoryRunner([](TInputQueryHistoryForm& f) {
    EXPECT_EQ(f.windowTitle(), "New Stream");
    // The address is typed into the box as a user would do it; accept() then sets the result that
    // the runner returns.
    f.ValueBox()->setEditText("https://radio.example.net/live.mp3");
    f.accept();
    return f.result();
  });
  form.NewItemOfClass(streamClass);
  ASSERT_EQ(newWindows().size(), 1u);
  EXPECT_TRUE(filed().empty()) << "nothing is stored before OK";
  newWindows()[0]->OKButton()->click();
  ASSERT_EQ(filed().size(), 1u);
  // The item is made again from its stored ID, so the address checked below has gone through the
  // database and is not the one left in the window.
  auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(fAccess->CreatePlaylistItem(filed()[0], false));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->GetURL(), "https://radio.example.net/live.mp3");

  // A remote file: an empty address makes nothing, an address a file item.
  std::string answer = "  ";
  // The asker answers true both times, so the blank address is turned down by the form itself and
  // not by a cancel. It holds answer by reference, so assigning to answer changes the next reply.
  form.SetRemoteFileAsker([&](std::string& ioURL) {
    ioURL = answer;
    return true;
  });
  form.NewRemoteFileItem();
  EXPECT_TRUE(newWindows().empty());
  answer = "http://127.0.0.1:9/remote.mp3";
  form.NewRemoteFileItem();
  ASSERT_EQ(newWindows().size(), 1u);
  newWindows()[0]->OKButton()->click();
  ASSERT_EQ(filed().size(), 2u);
  IPlaylistItemPtr remote = fAccess->CreatePlaylistItem(filed()[1], false);
  ASSERT_TRUE(remote->AsFile());
  EXPECT_EQ(remote->AsFile()->GetFilename(), answer);
  EXPECT_EQ(remote->GetDatabase(), fAccess->GetDatabaseUniqueID());

  // Below managers there is no new item.
  AddDBTestUser(fInstance, fConnection, "reader", "pw", "");
  auto reader = TBaseSQLDBAccess::Create(fInstance, {}, stSQLite, fDatabase.ConnectionString(),
                                         TDBAuthData::NewCredentials("reader", "pw"), true);
  TDBMainForm readerForm(fInstance, reader);
  readerForm.Navigate(TDBMainForm::bkFolder, "1");
  readerForm.UpdateActions();
  EXPECT_FALSE(readerForm.NewItemAction()->isEnabled());
  // The asker would give a usable address, so what keeps the number of filed items at two is not a
  // missing answer.
  readerForm.SetRemoteFileAsker([&](std::string& ioURL) {
    ioURL = answer;
    return true;
  });
  readerForm.NewRemoteFileItem();
  EXPECT_EQ(filed().size(), 2u);
}

TEST_F(DBMainFormItemCommands, TheStatusBarProgressShowsItsTitleAndBarAndGivesTheWindowBackWhenReleased) {
  TDBMainForm form(fInstance, fAccess);
  form.show();
  // Kept to compare with later: a released progress must put this text back.
  const QString before = form.StatusLabel()->text();
  struct TCase {
    std::string Name;
    std::function<IProgressIndicatorAccessPtr(IProgressIndicator&)> Start;
    bool Bar;
  };
  // Four lines, so that the items case has the same total as the counted one and both expect the
  // same bar position.
  auto items = TStringsAdapter::Create();
  for (const char* line : {"a", "b", "c", "d"}) items->Add(line);
  const std::vector<TCase> cases = {
      {"no maximum", [](IProgressIndicator& p) { return p.StartProgress(); }, false},
      {"counted", [](IProgressIndicator& p) { return p.StartProgressWithCount(4, rmNumber); }, true},
      {"items", [&](IProgressIndicator& p) { return p.StartProgressWithItems(items); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      // Both objects live in this inner block. Its end releases them, run before progress, and the
      // checks after it see the window handed back.
      IProgressIndicatorPtr progress = form.CreateProgressIndicator("Deleting...");
      IProgressIndicatorAccessPtr run = c.Start(*progress);
      EXPECT_EQ(form.ProgressBar()->isVisible(), c.Bar);
      EXPECT_EQ(form.StatusLabel()->text(), "Deleting...");
      EXPECT_FALSE(form.isEnabled());
      // An indicator can be started once; a second start throws while the first is running.
      EXPECT_THROW(progress->StartProgress(), EAssertionFailed);
      if (c.Bar) {
        EXPECT_EQ(form.ProgressBar()->value(), 0);
        // The inner progress is a chain of temporaries, released at the end of this statement. It
        // counts as one step of four, 1000 / 4 = 250, and the error it reports adds no second
        // step.
        run->CreateProgressIndicator("one step", true, acAlways)->StartProgress()->SetError("told nowhere");
        EXPECT_EQ(form.ProgressBar()->value(), 250) << "a step moves the bar once";
      }
    }
    EXPECT_FALSE(form.ProgressBar()->isVisible());
    EXPECT_EQ(form.StatusLabel()->text(), before);
    EXPECT_TRUE(form.isEnabled());
  }
  // The bar's position: a share of 1000, rounded, never past the end.
  IProgressIndicatorPtr progress = form.CreateProgressIndicator("Saving...");
  // This run stays alive to the end of the test. It was declared after the form, so it is released
  // before the form is destroyed.
  ISimpleProgressIndicatorAccessPtr run = progress->StartSimpleProgress(3, rmNumber);
  struct TStep {
    int64_t Position;
    int Bar;
  };
  // With a total of 3, position 1 gives 333.3 and so 333, position 2 gives 666.7 and so 667, and 3
  // fills the bar. Position 7 would be 2333 and is held at 1000.
  for (const TStep& step : std::vector<TStep>{{1, 333}, {2, 667}, {3, 1000}, {7, 1000}}) {
    run->SetPosition(step.Position);
    EXPECT_EQ(form.ProgressBar()->value(), step.Bar) << step.Position;
  }
  // Back to the start first, as the last position was past the end. One step from 0 is then the
  // same as position 1 of 3, which is 333.
  run->SetPosition(0);
  run->StepIt();
  EXPECT_EQ(form.ProgressBar()->value(), 333);
}

}  // namespace
}  // namespace skarvel

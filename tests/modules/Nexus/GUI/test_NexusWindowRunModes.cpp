// The run modes in the program with windows, offscreen against the simulated
// server: "Select Items" with its "Select all" box, the files ticked there
// imported, the song edited in the item properties dialog and written back,
// the connection chosen in "Select Nexus API" and every message in a box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QTest>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "NexusTestSupport.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/Nexus/GUI/NexusGUIModule.h"
#include "GUI/Framework/ProgressForm.h"
#include "modules/Nexus/GUI/NexusWindowRunModes.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {
namespace {

// Keeps the message boxes' texts and answers OK.
class TRecordingDialogs final : public IMessageDialogService {
public:
  // Every command link dialog is answered with Cancel and leaves no trace in Texts; only message
  // boxes are recorded.
  int ShowCommandLinkDialog(const TCommandLinkDialogRequest&) override { return DIALOG_CANCEL_ID; }
  TModalResult ShowMessageBox(const TMessageBoxRequest& iRequest) override {
    // The text is stored as the box would show it, after translation and with its values filled
    // in, so the tests can compare whole sentences.
    Texts.push_back(iRequest.Text);
    return mrOK;
  }
  std::vector<std::string> Texts;
};

// Ties the window handlers to the lifetime of one test: the constructor installs the recording
// dialogs, each test sets the runners it needs, and the destructor clears them all.
class NexusWindowRunModes : public test::TNexusTestFixture {
protected:
  // fDialogs already exists here although it is declared further down, because member initializers
  // run before the constructor body.
  NexusWindowRunModes() { SetMessageDialogService(fDialogs); }
  ~NexusWindowRunModes() override {
    // The runners set by the tests capture locals of the test body by reference. Those are gone
    // once the fixture is destroyed, so a handler left installed would reach into dead variables.
    SetMessageDialogService(nullptr);
    SetSelectItems2Runner(nullptr);
    SetModalItemDialogRunner(nullptr);
    SetSelectSingleItemHandler(nullptr);
  }
  // Builds the command line of a run mode, one list entry per word: {"-songid", "S1"} gives two
  // entries, {} an empty list.
  IStringsPtr Arguments(std::initializer_list<const char*> iArguments) {
    IStringsPtr result = fInstance.GetFactory().CreateStrings();
    for (const char* argument : iArguments) result->Add(argument);
    return result;
  }
  std::shared_ptr<TRecordingDialogs> fDialogs = std::make_shared<TRecordingDialogs>();
};

TEST(NexusSelectItems, SelectAllFollowsTheListAndSetsIt) {
  TSelectItems2Form form(nullptr);
  EXPECT_EQ(form.windowTitle().toStdString(), "Select Items");
  form.SetItems({"a.mp3", "b.mp3", "c.mp3"});
  EXPECT_EQ(form.SelectAllBox()->checkState(), Qt::Unchecked);
  form.SelectAll();
  EXPECT_EQ(form.SelectAllBox()->checkState(), Qt::Checked);
  // Changing the list directly, not through the box, shows that the box follows the list: two of
  // three lines selected gives the partial state.
  form.List()->item(1)->setSelected(false);
  EXPECT_EQ(form.SelectAllBox()->checkState(), Qt::PartiallyChecked) << "some are selected";
  EXPECT_TRUE(form.GetSelected(0));
  EXPECT_FALSE(form.GetSelected(1));
  // A click on the partial state completes the selection; it does not clear it.
  QTest::mouseClick(form.SelectAllBox(), Qt::LeftButton);
  EXPECT_EQ(form.SelectAllBox()->checkState(), Qt::Checked);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(form.GetSelected(i)) << i;
  QTest::mouseClick(form.SelectAllBox(), Qt::LeftButton);
  EXPECT_EQ(form.SelectAllBox()->checkState(), Qt::Unchecked);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(form.GetSelected(i)) << i;
  // Qt's own three-state cycle would go from unchecked to partially checked. The form has to skip
  // that state, as a partial tick means nothing as a command.
  QTest::mouseClick(form.SelectAllBox(), Qt::LeftButton);
  EXPECT_EQ(form.SelectAllBox()->checkState(), Qt::Checked) << "from none, a click selects all";
  // Valid indexes here are 0 to 2; one past the end has to answer false.
  EXPECT_FALSE(form.GetSelected(3)) << "no such line";
}

// The importer offers the new files all ticked; what the user leaves ticked
// is imported, Cancel imports nothing; the connection of two is chosen in
// "Select Nexus API".
TEST_F(NexusWindowRunModes, TheImporterImportsTheFilesLeftTicked) {
  const std::filesystem::path audio = fSettings->GetAudioPath();
  std::filesystem::create_directories(audio);
  for (const char* file : {"a.mp3", "b.mp3", "c.mp3"}) std::ofstream(audio / file) << "x";
  StoreConnection(0, fSettings);
  // The second connection is a copy of the first that differs only in the station ID of its
  // default station. Two stored connections are what makes the importer ask which one to use.
  auto second = CreateInstanceObject<TNexusBackendSettings>(fInstance);
  second->Assign(fSettings);
  TNexusStationConfig station = second->GetStationConfig(nstDefault);
  station.ID = "FM2";
  second->SetStationConfig(nstDefault, station);
  StoreConnection(1, second);
  LoadNexusModule();
  std::vector<std::string> asked;
  // Notes the title and the number of choices, then takes the first connection. One entry per
  // importer run is expected in asked.
  SetSelectSingleItemHandler([&](const std::string& iTitle, const std::vector<std::string>& iItems, int& ioIndex) {
    asked.push_back(iTitle + ": " + std::to_string(iItems.size()));
    ioIndex = 0;
    return true;
  });
  // The progress windows on screen, by title.
  auto progressShown = [] {
    std::vector<std::string> titles;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<TProgressForm*>(widget) && widget->isVisible()) titles.push_back(widget->windowTitle().toStdString());
    return titles;
  };
  // Holds only the list of the latest run, since the runner clears it first. A plus sign at the
  // end marks a file that was ticked when the dialog opened.
  std::vector<std::string> offered;
  bool cancel = true;
  // Stands in for the user at the dialog. It captures cancel by reference, so the same runner
  // rejects in the first run and accepts in the second.
  SetSelectItems2Runner([&](TSelectItems2Form& ioDialog) {
    EXPECT_EQ(progressShown(), std::vector<std::string>()) << "the loading progress closes before the choice";
    offered.clear();
    for (int i = 0; i < ioDialog.List()->count(); ++i)
      offered.push_back(ioDialog.List()->item(i)->text().toStdString() + (ioDialog.GetSelected(i) ? "+" : ""));
    if (cancel) return int(QDialog::Rejected);
    // Unticks b.mp3, the middle of the three, so that a.mp3 and c.mp3 remain.
    ioDialog.List()->item(1)->setSelected(false);
    return int(QDialog::Accepted);
  });
  TNexusWindowRunModeUI ui(fInstance);
  // The result is the number of files imported, therefore 0 after Cancel.
  EXPECT_EQ(RunNexusImporter(fInstance, ui, Arguments({})), 0);
  EXPECT_EQ(fServer.Songs.size(), 0u) << "cancelled";
  EXPECT_EQ(offered, (std::vector<std::string>{(audio / "a.mp3").string() + "+", (audio / "b.mp3").string() + "+",
                                                (audio / "c.mp3").string() + "+"}));
  cancel = false;
  EXPECT_EQ(RunNexusImporter(fInstance, ui, Arguments({})), 2);
  ASSERT_EQ(fServer.Songs.size(), 2u);
  EXPECT_EQ(fServer.Songs[0].Fields[20], "a.mp3");
  EXPECT_EQ(fServer.Songs[1].Fields[20], "c.mp3");
  EXPECT_EQ(asked, (std::vector<std::string>{"Select Nexus API: 2", "Select Nexus API: 2"}));
  // Two runs but a single text: the cancelled run must not show a message box.
  EXPECT_EQ(fDialogs->Texts, (std::vector<std::string>{"2 files imported."}));
  EXPECT_EQ(progressShown(), std::vector<std::string>()) << "the import's progress closed by itself";
}

// The editor opens the song in the item properties dialog; OK writes the
// changes back, Cancel writes nothing; a song the server does not know is
// told in a message box.
TEST_F(NexusWindowRunModes, TheEditorEditsTheSongInTheItemDialog) {
  AddSong("S1", "1", "ABBA", "SOS", "sos.mp3");
  StoreConnection(0, fSettings);
  LoadNexusModule();
  std::vector<std::string> opened;
  // Steers the runner below: while it is empty the dialog is cancelled, otherwise its value
  // becomes the new title.
  std::string rename;
  SetModalItemDialogRunner([&](TEditPlaylistItemForm& ioDialog) {
    // Recorded before any change is made, so it shows the song as it was loaded for this run.
    opened.push_back(ioDialog.WorkingCopy()->GetArtist() + " - " + ioDialog.WorkingCopy()->GetTitle());
    if (rename.empty()) return int(QDialog::Rejected);
    ioDialog.WorkingCopy()->SetTitle(rename);
    // ApplyChanges has to succeed before the dialog reports Accepted, otherwise the run counts as
    // cancelled.
    return ioDialog.ApplyChanges() ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
  TNexusWindowRunModeUI ui(fInstance);
  EXPECT_FALSE(RunNexusEditor(fInstance, ui, Arguments({"-songid", "S1"})));
  // Other commands may have been sent to load the song; only the writing one is forbidden after
  // Cancel.
  for (const auto& command : fServer.Commands()) EXPECT_NE(command, "updateSongs") << "cancelled";
  rename = "S.O.S.";
  EXPECT_TRUE(RunNexusEditor(fInstance, ui, Arguments({"-songid", "S1"})));
  // The second opening still shows the title SOS, so the cancelled run changed nothing.
  EXPECT_EQ(opened, (std::vector<std::string>{"ABBA - SOS", "ABBA - SOS"}));
  EXPECT_EQ(fServer.Songs[0].Fields[103], "S.O.S.");
  EXPECT_FALSE(RunNexusEditor(fInstance, ui, Arguments({"-songid", "S404"})));
  // Exactly one text also proves that neither the cancelled nor the successful edit showed a box.
  EXPECT_EQ(fDialogs->Texts, (std::vector<std::string>{"Invalid song ID: S404"}));
}

// The catalogue is searched by the text with its placeholder. "Invalid song ID: %s" is found
// there, while "Invalid song ID: S404" would match no entry and stay English.
TEST_F(NexusWindowRunModes, MessagesWithValuesAreTranslatedBeforeTheValuesAreFilledIn) {
  // The process ID in the name keeps test programs running at the same time out of each other's
  // folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("skarvel-nexus-locale-" + std::to_string(::getpid()));
  // gettext looks for a catalogue under language/LC_MESSAGES/domain.mo, so the folders must have
  // these names.
  std::filesystem::create_directories(folder / "de" / "LC_MESSAGES");
  // The entry with the empty msgid is the catalogue's header; its charset tells gettext how to
  // read the umlaut below. The temporary stream closes at the end of the statement, so msgfmt
  // finds a complete file.
  std::ofstream(folder / "skarvel.po") << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                          "msgid \"Unknown database: %s\"\nmsgstr \"Unbekannte Datenbank: %s\"\n\n"
                                          "msgid \"%d files imported.\"\nmsgstr \"%d Dateien importiert.\"\n\n"
                                          "msgid \"Invalid song ID: %s\"\nmsgstr \"Ungültige Song-ID: %s\"\n";
  const std::string command = "msgfmt -o '" + (folder / "de" / "LC_MESSAGES" / "skarvel.mo").string() + "' '" +
                              (folder / "skarvel.po").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "msgfmt (package gettext) is needed";
  InitTranslations(folder.string() + "/", "de");

  std::filesystem::create_directories(fSettings->GetAudioPath());
  std::ofstream(std::filesystem::path(fSettings->GetAudioPath()) / "new.mp3") << "x";
  StoreConnection(0, fSettings);
  LoadNexusModule();
  // Accepts the dialog untouched, which imports the one new file because it is offered ticked.
  SetSelectItems2Runner([](TSelectItems2Form&) { return int(QDialog::Accepted); });
  TNexusWindowRunModeUI ui(fInstance);
  EXPECT_FALSE(RunNexusEditor(fInstance, ui, Arguments({"-database", "FM9", "-songid", "S1"})));
  EXPECT_FALSE(RunNexusEditor(fInstance, ui, Arguments({"-songid", "S404"})));
  // One file gives "1 Dateien importiert.": the message has a single form for all counts.
  EXPECT_EQ(RunNexusImporter(fInstance, ui, Arguments({})), 1);

  ::unsetenv("LANGUAGE");
  // Translations apply to the whole process, so English is restored for the tests that compare
  // English texts. The recorded texts are plain strings and can still be compared afterwards.
  InitTranslations(folder.string() + "/", "en");
  SetMessageDialogTranslation(nullptr);
  std::filesystem::remove_all(folder);
  EXPECT_EQ(fDialogs->Texts, (std::vector<std::string>{"Unbekannte Datenbank: FM9", "Ungültige Song-ID: S404",
                                                       "1 Dateien importiert."}));
}

}  // namespace
}  // namespace skarvel

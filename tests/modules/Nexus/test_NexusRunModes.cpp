// The run modes "nexusimporter" and "nexuseditor" with a user interface
// that records what it is asked and answers as the test says: the choice of
// the connection, the audio files the server does not know, and a song
// edited and written back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "NexusTestSupport.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/Nexus/NexusRunModes.h"
#include "support/RecordingProgress.h"

namespace skarvel {
namespace {

// Plays the user for the importer and the editor, recording what it is shown and answering from
// its fields. The tests store connections, load the module that reads them, and then call
// SelectNexusBackend, RunNexusImporter or RunNexusEditor with this interface. Results are read
// from three places: the return value, the recorded messages and lists, and the songs and commands
// on the simulated server. A change to stored settings needs another LoadNexusModule before it
// counts.
class TRecordingNexusUI final : public INexusRunModeUI {
public:
  void ShowMessage(const std::string& iFormat, const std::vector<std::string>& iArgs) override {
    // Stores the text with its arguments filled in, so tests compare what a user would read.
    Messages.push_back(FillNexusMessage(iFormat, iArgs));
  }
  bool ChooseBackend(const std::vector<std::string>& iCaptions, int& oIndex) override {
    Backends = iCaptions;
    oIndex = BackendChoice;
    // The default choice of -1 stands for a user who cancels.
    return BackendChoice >= 0;
  }
  bool ChooseFiles(const std::vector<std::string>& iFiles, std::vector<bool>& ioSelected) override {
    Files = iFiles;
    // Only clears ticks, matching by file name without the folder; entries not in Untick keep the
    // state the caller gave them.
    for (size_t i = 0; i < ioSelected.size(); ++i)
      if (Untick.count(std::filesystem::path(iFiles[i]).filename().string())) ioSelected[i] = false;
    return true;
  }
  bool EditItem(const IPlaylistItemPtr& ioItem) override {
    Edited = ioItem->GetTitle();
    // An empty NewTitle stands for a cancelled edit; the title shown is recorded either way.
    if (NewTitle.empty()) return false;
    ioItem->SetTitle(NewTitle);
    return true;
  }
  IProgressIndicatorPtr CreateProgress(const std::string& iTitle) override {
    Progress.push_back(std::make_shared<test::TRecordingProgress>(iTitle));
    // The indicator is shared with the caller, so its record can still be read after the run has
    // ended.
    return Progress.back();
  }
  // What each step of a progress showed: "title: result" of its sub-indicators.
  static std::vector<std::string> Steps(const test::TRecordingProgress& iProgress) {
    std::vector<std::string> result;
    for (const auto& sub : iProgress.Subs) {
      std::string shown = sub.Progress->Calls;
      const size_t at = shown.find("result ");
      // Cuts out the text between "result " and the next semicolon: in "result 3 new files;" the
      // semicolon is at 18, and 18 - 0 - 7 leaves the 11 characters "3 new files". With no
      // semicolon the length becomes huge and substr runs to the end; with no result the part
      // after the colon stays empty.
      result.push_back(sub.Title + ": " + (at == std::string::npos ? "" : shown.substr(at + 7, shown.find(';', at) - at - 7)));
    }
    return result;
  }
  std::vector<std::shared_ptr<test::TRecordingProgress>> Progress;
  std::vector<std::string> Messages, Backends, Files;
  std::set<std::string> Untick;
  int BackendChoice = -1;
  std::string Edited, NewTitle;
};

class NexusRunModes : public test::TNexusTestFixture {
protected:
  IStringsPtr Arguments(std::initializer_list<const char*> iArguments) {
    IStringsPtr result = fInstance.GetFactory().CreateStrings();
    for (const char* argument : iArguments) result->Add(argument);
    return result;
  }
  // Connections FM1 (alias "second" on FM2) as stored; iDisabled stored switched off.
  void StoreTwo(bool iSecondEnabled = true) {
    StoreConnection(0, fSettings);
    auto second = CreateInstanceObject<TNexusBackendSettings>(fInstance);
    // Starts from the first connection's settings, so both share the URL and differ in alias,
    // enabled state and station ID.
    second->Assign(fSettings);
    second->SetAlias("second");
    second->SetEnabled(iSecondEnabled);
    TNexusStationConfig station = second->GetStationConfig(nstDefault);
    station.ID = "FM2";
    second->SetStationConfig(nstDefault, station);
    StoreConnection(1, second);
    LoadNexusModule();
  }
  // Gives the station ID of the connection selected, or "none" when the selection fails or is
  // cancelled.
  std::string Chosen(std::initializer_list<const char*> iArguments, bool iInteractive, TRecordingNexusUI& iUI) {
    INexusBackendSettingsPtr settings;
    if (!SelectNexusBackend(fInstance, iUI, Arguments(iArguments), iInteractive, settings)) return "none";
    return settings->GetStationConfig(nstDefault).ID;
  }
  TRecordingNexusUI fUI;
};

TEST_F(NexusRunModes, TheConnectionIsNamedSingleOrChosen) {
  StoreTwo();
  // The full URL followed by the station ID also names a connection. The string must outlive the
  // cases, which keep only a pointer to its characters.
  const std::string full = fSettings->GetFullURL() + "FM2";
  struct TCase {
    std::vector<const char*> Arguments;
    bool Interactive;
    std::string Expected, Message;
  };
  // A connection can be named by station ID, alias or full URL, the first two in either letter
  // case. An unknown name is an error even when the user could be asked, and "-database" without a
  // value is reported rather than treated as absent. Cancelling gives no message.
  const std::vector<TCase> cases = {
      {{"-database", "fm1"}, false, "FM1", ""},
      {{"-database", "SECOND"}, false, "FM2", ""},
      {{"-database", full.c_str()}, false, "FM2", ""},
      {{"-database", "FM3"}, true, "none", "Unknown database: FM3"},
      {{"-database"}, false, "none", "Database was not specified."},
      {{}, true, "none", ""},  // the user cancels
  };
  for (const TCase& c : cases) {
    // A new interface for each case keeps messages from carrying over to the next one.
    TRecordingNexusUI ui;
    INexusBackendSettingsPtr settings;
    IStringsPtr arguments = fInstance.GetFactory().CreateStrings();
    for (const char* argument : c.Arguments) arguments->Add(argument);
    const bool found = SelectNexusBackend(fInstance, ui, arguments, c.Interactive, settings);
    EXPECT_EQ(found ? settings->GetStationConfig(nstDefault).ID : "none", c.Expected);
    EXPECT_EQ(ui.Messages, c.Message.empty() ? std::vector<std::string>() : std::vector<std::string>{c.Message});
  }
  // With no name given, the index answered picks from the captions: 1 is the second connection,
  // FM2.
  fUI.BackendChoice = 1;
  EXPECT_EQ(Chosen({}, true, fUI), "FM2");
  EXPECT_EQ(fUI.Backends, (std::vector<std::string>{fServer.URL() + " - FM1", fServer.URL() + " - FM2"}));
}

TEST_F(NexusRunModes, DisabledOrMissingConnectionsDoNotCount) {
  StoreTwo(false);
  // One enabled connection is taken without asking, even when not interactive.
  EXPECT_EQ(Chosen({}, false, fUI), "FM1") << "the only enabled one";
  // A disabled connection cannot be reached by naming it either.
  EXPECT_EQ(Chosen({"-database", "FM2"}, false, fUI), "none");
  // Takes the stored connections away; the module has to be loaded again to notice.
  fInstance.Config->WriteMultiSectionValues(ccMusicMaster, "NexusBackend", nullptr);
  LoadNexusModule();
  TRecordingNexusUI ui;
  // -1 marks a run that could not start, as opposed to a count of imported files.
  EXPECT_EQ(RunNexusImporter(fInstance, ui, Arguments({})), -1);
  EXPECT_EQ(ui.Messages, (std::vector<std::string>{"There are no Nexus backends configured."}));
}

TEST_F(NexusRunModes, TheImporterOffersTheAudioFilesNoSongNames) {
  const std::filesystem::path audio = fSettings->GetAudioPath();
  std::filesystem::create_directories(audio / "pop");
  // Of the five files, notes.txt is no audio file and known.mp3 is named by a song below, which
  // leaves three to offer.
  for (const char* file : {"known.mp3", "pop/new.mp3", "pop/other.wav", "notes.txt", "pop/skipped.mp3"})
    std::ofstream(audio / file) << "x";
  AddSong("S1", "1", "Known", "Song", "KNOWN.MP3");
  StoreConnection(0, fSettings);
  LoadNexusModule();
  fUI.Untick = {"skipped.mp3"};
  // Returns the number of files imported: three offered, less the one unticked.
  EXPECT_EQ(RunNexusImporter(fInstance, fUI, Arguments({})), 2);
  EXPECT_EQ(fUI.Files, (std::vector<std::string>{(audio / "pop/new.mp3").string(), (audio / "pop/other.wav").string(),
                                                 (audio / "pop/skipped.mp3").string()}))
      << "audio files only, letter case of known names ignored";
  // The known song plus two imported ones; their names are stored relative to the audio folder,
  // with the subfolder kept.
  ASSERT_EQ(fServer.Songs.size(), 3u);
  EXPECT_EQ(fServer.Songs[1].Fields[20], "pop/new.mp3");
  EXPECT_EQ(fServer.Songs[2].Fields[20], "pop/other.wav");
  EXPECT_EQ(fUI.Messages, (std::vector<std::string>{"2 files imported."}));
  // The progress windows: the stages of loading, then one entry per file imported.
  ASSERT_EQ(fUI.Progress.size(), 2u);
  EXPECT_EQ(fUI.Progress[0]->Title, "Loading...");
  EXPECT_EQ(TRecordingNexusUI::Steps(*fUI.Progress[0]),
            (std::vector<std::string>{"Retrieving existing songs...: 1 songs", "Looking for audio files...: 3 new files"}));
  EXPECT_EQ(fUI.Progress[1]->Title, "Importing...");
  const std::vector<std::string> imported = {(audio / "pop/new.mp3").string(), (audio / "pop/other.wav").string()};
  // Only ticked files get an entry, so skipped.mp3 does not appear here.
  EXPECT_EQ(fUI.Progress[1]->Items, imported);
  EXPECT_EQ(TRecordingNexusUI::Steps(*fUI.Progress[1]),
            (std::vector<std::string>{imported[0] + ": Added", imported[1] + ": Added"}));

  TNexusStationConfig station = fSettings->GetStationConfig(nstDefault);
  // With the file name field set to 0, songs cannot be compared with files, so the importer stops
  // with a message.
  station.FixedFields[nffFilename] = 0;
  fSettings->SetStationConfig(nstDefault, station);
  StoreConnection(0, fSettings);
  LoadNexusModule();
  TRecordingNexusUI unmapped;
  EXPECT_EQ(RunNexusImporter(fInstance, unmapped, Arguments({})), -1);
  EXPECT_EQ(unmapped.Messages, (std::vector<std::string>{"Error: Filename field is not mapped."}));
}

TEST_F(NexusRunModes, TheImporterNeedsTheAudioFolder) {
  fSettings->SetAudioPath("");
  StoreConnection(0, fSettings);
  LoadNexusModule();
  EXPECT_EQ(RunNexusImporter(fInstance, fUI, Arguments({})), -1);
  EXPECT_EQ(fUI.Messages, (std::vector<std::string>{"Error: Audio folder is not set."}));
  // The folder is checked before the songs are requested.
  EXPECT_TRUE(fServer.Commands().empty()) << "nothing is asked of the server";
}

TEST_F(NexusRunModes, TheEditorWritesTheEditedSongBack) {
  AddSong("S1", "1", "ABBA", "SOS", "sos.mp3");
  StoreConnection(0, fSettings);
  LoadNexusModule();
  // A title that is not empty makes EditItem accept the edit.
  fUI.NewTitle = "S.O.S.";
  EXPECT_TRUE(RunNexusEditor(fInstance, fUI, Arguments({"-songid", "S1"})));
  EXPECT_EQ(fUI.Edited, "SOS");
  EXPECT_EQ(fServer.Songs[0].Fields[103], "S.O.S.");
  EXPECT_NE(fServer.LastBody("updateSongs").find("songId=\"S1\""), std::string::npos);

  struct TCase {
    std::vector<const char*> Arguments;
    std::string Message;
  };
  for (const TCase& c : {TCase{{"-songid", "S404"}, "Invalid song ID: S404"}, TCase{{"-songid"}, "Song ID was not specified."}}) {
    TRecordingNexusUI ui;
    // Without a title EditItem would cancel, and the false result could come from that rather than
    // from the bad argument.
    ui.NewTitle = "changed";
    IStringsPtr arguments = fInstance.GetFactory().CreateStrings();
    for (const char* argument : c.Arguments) arguments->Add(argument);
    EXPECT_FALSE(RunNexusEditor(fInstance, ui, arguments));
    EXPECT_EQ(ui.Messages, (std::vector<std::string>{c.Message}));
  }
  // This interface has no editor window; its message goes to the log, and the edit counts as not
  // done.
  THeadlessNexusRunModeUI headless(fInstance);
  EXPECT_FALSE(RunNexusEditor(fInstance, headless, Arguments({"-songid", "S1"})));
  EXPECT_TRUE(LogHas("The song editor needs the program with windows"));
  // The song was fetched, but no updateSongs followed; the earlier update from the successful edit
  // comes before this last command.
  EXPECT_EQ(fServer.Commands().back(), "getSongInfo") << "nothing written";
}

}  // namespace
}  // namespace skarvel

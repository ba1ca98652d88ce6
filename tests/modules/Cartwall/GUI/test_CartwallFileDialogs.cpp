// The cartwall window's file dialogs: each starts in the folder configured
// for its kind, the save dialog offers the page's own file (or its caption),
// and a page or preset that cannot be written is told the user and logged,
// the page kept as it was, while the program goes on.
#include <QMenu>

#include <filesystem>
#include <fstream>

#include "CartwallWindowTestSupport.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "support/DialogDoubles.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

class CartwallFileDialogsTest : public CartwallWindowFixture {
protected:
  void SetUp() override {
    CartwallWindowFixture::SetUp();
    SetFileDialogRunner([this](const TFileDialogRequest& iRequest) {
      fRequests.push_back(iRequest);
      TFileDialogAnswer answer;
      answer.Accepted = !fAnswer.empty();
      if (answer.Accepted) answer.Files = {fAnswer};
      return answer;
    });
  }
  void TearDown() override {
    SetFileDialogRunner(nullptr);
    CartwallWindowFixture::TearDown();
  }
  static QAction* Entry(QMenu* iMenu, const std::string& iCaption) {
    for (QAction* action : iMenu->actions())
      if (action->text().toStdString() == iCaption) return action;
    ADD_FAILURE() << "no entry " << iCaption;
    return nullptr;
  }
  void Trigger(QMenu* iMenu, const std::string& iCaption) {
    if (QAction* action = Entry(iMenu, iCaption)) action->trigger();
    Step();
  }
  void NoSaveQuestions() {
    TCartwallOptions options = fCartwall->GetOptions();
    options.Exclude(coSaveConfirmation);
    fCartwall->SetOptions(options);
  }
  std::vector<TLogEntry> Errors() {
    std::vector<TLogEntry> errors;
    for (const TLogEntry& entry : fLog->Entries())
      if (entry.Category == lcError) errors.push_back(entry);
    return errors;
  }

  std::vector<TFileDialogRequest> fRequests;
  std::string fAnswer;  // empty: Cancel
  TDialogServiceScope fDialogs;
};

TEST_F(CartwallFileDialogsTest, EachDialogStartsInTheFolderOfItsKindAndSavingOffersThePagesName) {
  IConfigurationPtr config = Instance().GetConfig();
  for (const auto& [key, folder] : {std::pair{"CartwallPages", "pages"}, std::pair{"CartwallPresets", "presets"},
                                    std::pair{"InsertFiles", "audio"}}) {
    fs::create_directories(fRoot / folder);
    config->WriteString("defaultdirectories", "DefaultDirectories", key, (fRoot / folder).string());
  }
  NoSaveQuestions();
  AddCart(400, 2.0, {0, 0});
  Page()->SetCaption("Morning Jingles");
  Step();
  struct TCase {
    QMenu* Menu;
    const char* Entry;
    const char* Folder;
    bool Save;
    std::string Offered;  // the name a save dialog is filled with
  };
  const std::vector<TCase> cases = {
      {fWindow->OpenMenu(), "Open Page...", "pages", false, ""},
      {fWindow->OpenMenu(), "Load Preset...", "presets", false, ""},
      {fWindow->SaveMenu(), "Save Page...", "pages", true, "Morning Jingles"},
      {fWindow->SaveMenu(), "Save Preset...", "presets", true, ""},
      {fWindow->PopupMenu(), "Open audio files...", "audio", false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Entry);
    fRequests.clear();
    Trigger(c.Menu, c.Entry);
    ASSERT_EQ(fRequests.size(), 1u);
    EXPECT_EQ(fRequests[0].Folder, (fRoot / c.Folder).string());
    EXPECT_EQ(fRequests[0].Save, c.Save);
    EXPECT_EQ(fRequests[0].DefaultName, c.Offered);
  }
  // Saved once, the page offers its own file from then on.
  const std::string file = (fRoot / "pages" / "morning.scp").string();
  fAnswer = file;
  Trigger(fWindow->SaveMenu(), "Save Page...");
  EXPECT_EQ(Page()->GetFilename(), file);
  EXPECT_FALSE(Page()->GetModified());
  ASSERT_TRUE(fs::is_regular_file(file));
  fAnswer.clear();
  fRequests.clear();
  Trigger(fWindow->SaveMenu(), "Save Page...");
  ASSERT_EQ(fRequests.size(), 1u);
  EXPECT_EQ(fRequests[0].DefaultName, file);
  EXPECT_TRUE(fDialogs->MessageBoxes.empty()) << fDialogs->MessageTexts().front();
}

// Root may write into any folder: a file standing where the folder should be
// stops everyone.
TEST_F(CartwallFileDialogsTest, APageOrPresetThatCannotBeWrittenIsToldAndTheWindowGoesOn) {
  std::ofstream(fRoot / "readonly") << "a file, not a folder";
  NoSaveQuestions();
  AddCart(400, 2.0, {0, 0});
  Step();
  ASSERT_TRUE(Page()->GetModified());
  fs::create_directories(fWindow->DefaultPresetFile());  // a folder where the file should go
  fDialogs->MessageBoxAnswers = {mrOK, mrOK, mrYes, mrOK};
  struct TCase {
    const char* Entry;
    std::string File;
    std::string Told;
  };
  const std::string page = (fRoot / "readonly" / "page.scp").string();
  const std::string preset = (fRoot / "readonly" / "preset.scpx").string();
  const std::vector<TCase> cases = {
      {"Save Page...", page, "Cartwall page \"" + page + "\" could not be saved: "},
      {"Save Preset...", preset, "Cartwall preset \"" + preset + "\" could not be saved: "},
      {"Save Default Preset", "", "Cartwall preset \"" + fWindow->DefaultPresetFile() + "\" could not be saved: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Entry);
    fAnswer = c.File;
    const size_t shown = fDialogs->MessageBoxes.size(), logged = Errors().size();
    Trigger(fWindow->SaveMenu(), c.Entry);
    ASSERT_GT(fDialogs->MessageBoxes.size(), shown);
    const TMessageBoxRequest& told = fDialogs->MessageBoxes.back();
    EXPECT_EQ(told.Text.rfind(c.Told, 0), 0u) << told.Text;
    EXPECT_GT(told.Text.size(), c.Told.size()) << "the reason follows";
    EXPECT_EQ(told.Icon, mbiError);
    ASSERT_EQ(Errors().size(), logged + 1);
    EXPECT_NE(Errors().back().Message.find("could not be saved"), std::string::npos);
  }
  EXPECT_TRUE(Page()->GetModified()) << "the page was not saved";
  EXPECT_TRUE(Page()->GetFilename().empty());
  EXPECT_FALSE(fs::exists(page));

  // Asked whether to save a changed page before it goes, Yes with a save that
  // fails keeps the page.
  TCartwallOptions options = fCartwall->GetOptions();
  options.Include(coSaveConfirmation);
  fCartwall->SetOptions(options);
  fAnswer = page;
  fDialogs->MessageBoxAnswers = {mrYes, mrOK};
  EXPECT_FALSE(fWindow->ClosePage(0));
  Step();
  EXPECT_EQ(fCartwall->GetPages()->GetCount(), 1);
  EXPECT_EQ(fDialogs->MessageBoxes.back().Text.rfind("Cartwall page \"" + page + "\" could not be saved: ", 0), 0u);
}

}  // namespace
}  // namespace skarvel::test

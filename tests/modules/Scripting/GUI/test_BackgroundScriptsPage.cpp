// The background scripts page on an instance with the scripting module: what
// it adds, switches, reorders and removes reaches the running scripts at
// once, and what it saves loads in the next instance and reacts to events.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <fstream>

#include "GUI/Config/BackgroundScriptsConfigPage.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"
#include "modules/Scripting/ScriptingModule.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

class BackgroundScriptsPageTest : public InstanceFixture {
protected:
  TModuleClassListScope fModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TScriptingModule>()}};
  TDialogServiceScope fDialogs;
  std::shared_ptr<TInstanceData> fInstance;
  std::unique_ptr<TBackgroundScriptsConfigPageForm> fPage;
  std::vector<std::string> fPicked;  // what the file dialog answers, in turn

  void SetUp() override {
    InstanceFixture::SetUp();
    SetFileDialogRunner([this](const TFileDialogRequest&) {
      TFileDialogAnswer answer;
      if (fPicked.empty()) return answer;
      answer.Accepted = true;
      answer.Files = {fPicked.front()};
      fPicked.erase(fPicked.begin());
      return answer;
    });
    Start(false);
  }
  void TearDown() override {
    Stop();
    SetFileDialogRunner(nullptr);
    InstanceFixture::TearDown();
  }
  // A new instance on the root folder; iPlayout announces the playout's start, which loads the scripts.
  void Start(bool iPlayout) {
    fInstance = NewInstance();
    fInstance->Initialize();
    if (iPlayout) fInstance->Startup();
    Settle();
    fPage = std::make_unique<TBackgroundScriptsConfigPageForm>(nullptr, *fInstance, true);
  }
  void Stop() {
    fPage.reset();
    if (!fInstance) return;
    fInstance->Finalize();
    fInstance.reset();
  }
  void SaveAndRestart(bool iPlayout) {
    SaveConfigPages(*fInstance, {fPage.get()});
    Stop();
    Start(iPlayout);
  }
  void Settle() {
    fClock->RunUntilIdle();
    ProcessEventsUntil([] { return false; }, 20);
  }
  std::string Script(const std::string& iName, const std::string& iSource) {
    const fs::path file = fRoot / iName;
    std::ofstream(file) << iSource;
    return file.string();
  }
  // A script that marks its loading and unloading in the runtime data under its key.
  std::string MarkingScript(const std::string& iKey) {
    return Script(iKey + ".sks", "procedure OnLoad; begin SetRuntimeData('" + iKey + "', 'loaded'); end;\n"
                                 "procedure OnUnload; begin SetRuntimeData('" + iKey + "', 'unloaded'); end;\n");
  }
  std::string Data(const std::string& iKey) { return fInstance->GetRuntimeData(iKey); }
  void Command(const std::string& iText) {
    fInstance->RequireService<ICommandRouter>()->ExecuteCommand(iText);
    Settle();
  }
  void Add(const std::string& iFile) {
    fPicked = {iFile};
    fPage->AddAction()->trigger();
    Settle();
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < fPage->List()->topLevelItemCount(); ++i) {
      auto* item = fPage->List()->topLevelItem(i);
      rows.push_back(fs::path(item->text(0).toStdString()).filename().string() +
                     (item->checkState(0) == Qt::Checked ? " on" : " off"));
    }
    return rows;
  }
  void Select(int iRow) { fPage->List()->setCurrentItem(fPage->List()->topLevelItem(iRow)); }
};

TEST_F(BackgroundScriptsPageTest, AScriptAddedOnThePageRunsInTheRestartedInstanceAndReactsToAnEvent) {
  const std::string file =
      Script("onair.sks", "procedure OnLoad; begin SetRuntimeData('Loaded', 'yes'); end;\n"
                          "procedure OnOnAir; begin SetRuntimeData('Heard', 'on air'); end;\n");
  Add(file);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"onair.sks on"}));
  // no playout runs: the script waits for its start
  EXPECT_EQ(Data("Loaded"), "");

  SaveAndRestart(true);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"onair.sks on"}));
  EXPECT_EQ(fPage->List()->topLevelItem(0)->text(3).toStdString(), "Running");
  EXPECT_EQ(Data("Loaded"), "yes");
  EXPECT_EQ(Data("Heard"), "");
  Command("ON AIR");
  EXPECT_EQ(Data("Heard"), "on air");
}

TEST_F(BackgroundScriptsPageTest, EditsReachTheRunningPlayoutAtOnceAndTheNextStartInTheirOrder) {
  Stop();
  Start(true);
  const std::string a = MarkingScript("A"), b = MarkingScript("B"), c = MarkingScript("C");
  for (const auto& file : {a, b, c}) Add(file);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A.sks on", "B.sks on", "C.sks on"}));
  EXPECT_EQ(Data("A") + Data("B") + Data("C"), "loadedloadedloaded");

  // switched off: unloaded at once and kept in the list
  fPage->List()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
  Settle();
  EXPECT_EQ(Data("B"), "unloaded");
  // the last one goes first, then the first one leaves
  Select(2);
  fPage->UpAction()->trigger();
  fPage->UpAction()->trigger();
  EXPECT_FALSE(fPage->UpAction()->isEnabled());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"C.sks on", "A.sks on", "B.sks off"}));
  Select(1);
  fPage->RemoveAction()->trigger();
  Settle();
  EXPECT_EQ(Data("A"), "unloaded");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"C.sks on", "B.sks off"}));

  SaveAndRestart(true);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"C.sks on", "B.sks off"}));
  auto scripts = fInstance->RequireService<IBackgroundScripts>()->GetScripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_TRUE(scripts[0].Loaded);
  EXPECT_FALSE(scripts[1].Loaded);
  EXPECT_EQ(Data("B"), "");  // a switched-off script does not load

  // switched on again in the running playout: it loads at once
  fPage->List()->topLevelItem(1)->setCheckState(0, Qt::Checked);
  Settle();
  EXPECT_EQ(Data("B"), "loaded");
}

TEST_F(BackgroundScriptsPageTest, AScriptThatCannotLoadIsShownSwitchedOffWithItsError) {
  Stop();
  Start(true);
  struct TCase {
    const char* Name;
    std::string Source;
    const char* Error;
  };
  const std::vector<TCase> cases = {
      {"compile", "procedure OnLoad; begin Undeclared; end;\n", "Unknown identifier"},
      {"raises", "procedure OnLoad; begin RaiseException(erCustomError, 'no good'); end;\n", "no good"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fDialogs->MessageBoxes.clear();
    const std::string file = Script(std::string(c.Name) + ".sks", c.Source);
    Add(file);
    const int row = fPage->List()->topLevelItemCount() - 1;
    EXPECT_EQ(fPage->List()->topLevelItem(row)->checkState(0), Qt::Unchecked);
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    EXPECT_NE(fDialogs->MessageBoxes[0].Text.find(file), std::string::npos) << fDialogs->MessageBoxes[0].Text;
    EXPECT_NE(fDialogs->MessageBoxes[0].Text.find(c.Error), std::string::npos) << fDialogs->MessageBoxes[0].Text;
    EXPECT_FALSE(fInstance->RequireService<IBackgroundScripts>()->GetScripts()[static_cast<size_t>(row)].Loaded);
  }
}

TEST_F(BackgroundScriptsPageTest, TheDialogRefusesAMissingFileAndANewFileRestartsTheScript) {
  Stop();
  Start(true);
  const std::string a = MarkingScript("A"), b = MarkingScript("B");
  Add(a);
  Select(0);
  TBackgroundScriptDialog dialog(nullptr);
  dialog.SetEntry(fInstance->RequireService<IBackgroundScripts>()->GetScripts()[0]);
  EXPECT_TRUE(dialog.AutoReloadBox()->isChecked());

  dialog.FilenameEdit()->setText(QString::fromStdString((fRoot / "missing.sks").string()));
  fPage->ConfigureSelected(&dialog);
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Caption, "Error");
  EXPECT_EQ(Data("A"), "loaded");

  dialog.FilenameEdit()->setText(QString::fromStdString(b));
  dialog.AutoReloadBox()->setChecked(false);
  fPage->ConfigureSelected(&dialog);
  Settle();
  EXPECT_EQ(Data("A"), "unloaded");
  EXPECT_EQ(Data("B"), "loaded");
  auto scripts = fInstance->RequireService<IBackgroundScripts>()->GetScripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0], (TBackgroundScriptEntry{b, false, true, true}));

  SaveAndRestart(false);
  EXPECT_EQ(fInstance->RequireService<IBackgroundScripts>()->GetScripts(),
            (std::vector<TBackgroundScriptEntry>{{b, false, true, false}}));
}

}  // namespace
}  // namespace skarvel::test

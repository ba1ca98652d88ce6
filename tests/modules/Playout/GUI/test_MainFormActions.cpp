// The main window's actions that open dialogs or make new items: signing in
// and out, the control panel, the about box, the station clock's
// adjustment, the event scheduler, new items of every insertable class, a
// file from a web server (heard on air) and files as one container; the
// skin's toolbar keys, the tray icon and the monitor a window opens on.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "Classes/core/SkarvelTypes.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Config/ControlPanel.h"
#include "GUI/Config/EventSchedulerForms.h"
#include "GUI/Framework/HelperWindow.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Main/MainDialogs.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/ProgressWindowWatch.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "GUI/Framework/SignIn.h"
#include "Instance/services/EventList.h"
#include "Instance/services/InstanceRuntimeState.h"
#include "Instance/services/UserSession.h"
#include "MainFormTestSupport.h"
#include "OneResponseServer.h"
#include "Playlist/ContainerPlaylistItem.h"
#include "Playlist/ItemTools.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistLoadResult.h"
#include "support/CutPlaylistFile.h"
#include "support/UserSessionDoubles.h"
#include "Playlist/StreamPlaylistItem.h"
#include "modules/Scripting/ScriptingModule.h"

namespace skarvel::test {
namespace {

// The dialog the window ran modally last, by class, while it was open.
template <class D>
D* Find(QDialog& iDialog) {
  if (auto* d = dynamic_cast<D*>(&iDialog)) return d;
  return iDialog.findChild<D*>();
}

class MainFormActionsTest : public MainFormFixture {
protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    fForm->RunSignIn = [this](TSignInForm& iForm) {
      ++fSignIns;
      if (fSignInPassword.empty()) return false;
      iForm.SetPassword(fSignInPassword);
      return true;
    };
  }
  void TearDown() override {
    SetInputQueryRunner(nullptr);
    const std::vector<TEditPlaylistItemForm*> open = TEditPlaylistItemForm::Dialogs();
    for (TEditPlaylistItemForm* dialog : open) dialog->close();
    PumpGUI();
    MainFormFixture::TearDown();
  }
  // The new item's properties dialog, the last one opened.
  // Runs the GUI thread's events while iBusy holds, at the latest for a
  // minute of a loaded machine (workers fetch from a loopback server in real
  // time); false when it still holds then.
  static bool ProcessEventsWhile(const std::function<bool()>& iBusy) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (iBusy()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
  TEditPlaylistItemForm* NewItemDialog() {
    Step();
    const auto& dialogs = TEditPlaylistItemForm::Dialogs();
    return dialogs.empty() ? nullptr : dialogs.back();
  }
  QAction* InsertEntry(const std::string& iCaption) {
    for (QAction* a : fForm->Menu(mmInsert)->actions())
      if (a->text().toStdString() == iCaption) return a;
    return nullptr;
  }
  std::string Titles(const IPlaybackControlOperationsPtr& iControl) {
    std::string result;
    for (int i = 0; i < iControl->GetCount(); ++i) result += (i ? "," : "") + iControl->GetItem(i)->GetTitle();
    return result;
  }

  int fSignIns = 0;
  std::string fSignInPassword;
};

// ---------------------------------------------------------------- users and the control panel

// A module's window kept for those who may configure.
class TEngineerWindow : public TBaseHelperWindowForm {
  SKARVEL_GUI_FORM(TEngineerWindow, TBaseHelperWindowForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EngineerConsole").Description("Engineer Console"); }
  static void DescribeHelperWindow(THelperWindowDescription& d) { d.RequiresUserTask(utConfig); }
  using TBaseHelperWindowForm::TBaseHelperWindowForm;
};

class MainFormUsersTest : public MainFormActionsTest {
protected:
  void Configure() override {
    MainFormActionsTest::Configure();
    // Administrator "admin"; only an administrator may configure.
    WriteConfig("passwords", "[LocalPasswords]\nAdmin=base64:YWRtaW4=\n[UserTaskLevels]\nConfig=Admin\n");
  }
  void BeforeWindow() override {
    Instance().GetFactory().RegisterClass(IHelperFormAdapter::IID, HelperWindowAdapter<TEngineerWindow>(), 0);
  }
};

TEST_F(MainFormUsersTest, LogoutSignsOutAndTheControlPanelAsksForThePasswordAgain) {
  auto session = Instance().RequireService<IUserSession>();
  int panels = 0;
  fForm->RunDialog = [&](QDialog& iDialog) {
    if (Find<TControlPanelForm>(iDialog)) ++panels;
    return static_cast<int>(QDialog::Rejected);
  };
  EXPECT_TRUE(fForm->Action(maUserLogin)->isVisible());
  EXPECT_FALSE(fForm->Action(maUserLogout)->isVisible());

  // Login...: signed in as the administrator; the menu offers the sign-out with the user's name.
  fSignInPassword = "admin";
  fForm->Action(maUserLogin)->trigger();
  Step();
  ASSERT_EQ(session->GetUserLevel(), ulAdmin);
  EXPECT_FALSE(fForm->Action(maUserLogin)->isVisible());
  EXPECT_TRUE(fForm->Action(maUserLogout)->isVisible());
  EXPECT_EQ(fForm->Action(maUserLogout)->text().toStdString(), "Logout (" + session->GetUserName() + ")");

  // The control panel opens without a question while the administrator is signed in.
  fSignIns = 0;
  fForm->Action(maControlPanel)->trigger();
  EXPECT_EQ(fSignIns, 0);
  EXPECT_EQ(panels, 1);

  // Logout: nobody is signed in and the control panel asks again; cancelled, it stays shut.
  fForm->Action(maUserLogout)->trigger();
  Step();
  EXPECT_EQ(session->GetUserLevel(), ulNone);
  EXPECT_TRUE(fForm->Action(maUserLogin)->isVisible());
  EXPECT_FALSE(fForm->Action(maUserLogout)->isVisible());
  fSignInPassword.clear();
  fForm->Action(maControlPanel)->trigger();
  EXPECT_EQ(fSignIns, 1);
  EXPECT_EQ(panels, 1);

  // A wrong password is refused with the instance's message and asked again; the right one opens it.
  int tries = 0;
  fForm->RunSignIn = [&](TSignInForm& iForm) {
    iForm.SetPassword(++tries == 1 ? "guess" : "admin");
    return true;
  };
  fForm->Action(maControlPanel)->trigger();
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(panels, 2);
  ASSERT_FALSE(fDialogs->MessageBoxes.empty());
  EXPECT_EQ(fDialogs->MessageBoxes.back().Text, "Access denied.");
}

// Closing asks for the shutdown right. Without user management everybody
// may close; a sign-in that cannot be checked (not a refused password: the
// check itself failed) keeps the window and says why, as a cancelled one does.
TEST_F(MainFormActionsTest, TheCloseTellsAFailingSignInFromNoUserManagement) {
  const IUserSessionPtr instanceSession = Instance().GetService<IUserSession>();
  auto session = std::make_shared<TDenyingUserSession>(utShutdown);
  session->LoginError = "The user list cannot be read.";
  struct TCase {
    const char* Name;
    IUserSessionPtr Session;
    std::string Password;  // typed into the sign-in; empty: cancelled
    bool Closes;
    std::vector<std::string> Told;
  };
  const std::vector<TCase> cases = {
      {"no user management", nullptr, "", true, {}},
      {"the sign-in fails", session, "secret", false, {"The user list cannot be read."}},
      {"the sign-in is cancelled", session, "", false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Instance().GetServices().RegisterService<IUserSession>(c.Session);
    fSignInPassword = c.Password;
    fSignIns = 0;
    session->Logins = 0;
    fDialogs->MessageBoxes.clear();
    EXPECT_EQ(fForm->CloseQuery(), c.Closes);
    EXPECT_EQ(fSignIns, c.Session ? 1 : 0);
    EXPECT_EQ(session->Logins, c.Password.empty() || !c.Session ? 0 : 1);
    EXPECT_EQ(fDialogs->MessageTexts(), c.Told);
  }
  Instance().GetServices().RegisterService<IUserSession>(instanceSession);
}

// A helper window under "Windows" asks for the sign-in its task needs, and
// goes when the user who could use it signs out.
TEST_F(MainFormUsersTest, HelperWindowsAskForTheirRightAndCloseOnLogout) {
  QMenu* windows = nullptr;
  for (QAction* a : fForm->Menu(mmAbout)->actions())
    if (a->menu() && a->text() == "Windows") windows = a->menu();
  ASSERT_NE(windows, nullptr);
  // The GUI's own console and the layout skin module's editor are listed beside it.
  std::vector<std::string> titles;
  for (QAction* a : windows->actions()) titles.push_back(a->text().toStdString());
  std::sort(titles.begin(), titles.end());
  ASSERT_EQ(titles, (std::vector<std::string>{"Engineer Console", "Remote Control Console", "Skin Editor"}));
  ASSERT_EQ(fForm->HelperWindows().size(), titles.size());
  int engineer = -1;
  for (int i = 0; i < static_cast<int>(titles.size()); ++i)
    if (windows->actions()[i]->text() == "Engineer Console") engineer = i;
  ASSERT_GE(engineer, 0);
  QWidget* window = fForm->HelperWindows()[static_cast<size_t>(engineer)].Window.get();

  // Cancelled sign-in: the window stays shut.
  windows->actions()[engineer]->trigger();
  EXPECT_EQ(fSignIns, 1);
  EXPECT_FALSE(window->isVisible());
  // Signed in as the administrator it opens.
  fSignInPassword = "admin";
  windows->actions()[engineer]->trigger();
  Step();
  EXPECT_TRUE(window->isVisible());
  // Logout hides it.
  fForm->Action(maUserLogout)->trigger();
  Step();
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainFormActionsTest, ABugReportIsWrittenAndItsFileNamed) {
  fForm->Action(maBugReport)->trigger();
  const std::string file = fForm->LastBugReport();
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_GT(std::filesystem::file_size(file), 0u);
  ASSERT_FALSE(fDialogs->MessageBoxes.empty());
  EXPECT_NE(fDialogs->MessageBoxes.back().Text.find(file), std::string::npos);
  std::filesystem::remove(file);
  // Without the scripting module there are no scripts to run.
  EXPECT_FALSE(fForm->Action(maRunScript)->isVisible());
}

// With the scripting module "Run Script..." runs the chosen file on the last
// focused playlist; a script that fails says why.
class MainFormScriptTest : public MainFormActionsTest {
protected:
  TModuleClassListScope fWithScripting{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                        MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                        MakeModuleClass<TCoreGUIModule>(), MakeModuleClass<TCartwallGUIModule>(),
                                        MakeModuleClass<TPlayoutGUIModule>(), MakeModuleClass<TScriptingModule>()}};
};

TEST_F(MainFormScriptTest, RunScriptRunsTheFileOnTheLastFocusedPlaylistAndReportsItsError) {
  ASSERT_TRUE(fForm->Action(maRunScript)->isVisible());
  auto control = PlaylistOfABC();
  const std::filesystem::path good = fRoot / "rename.skp";
  std::ofstream(good) << "begin\n  CurrentPlaylist.GetItem(0).SetTitle('Scripted');\nend.\n";
  const std::filesystem::path bad = fRoot / "broken.skp";
  std::ofstream(bad) << "begin\n  NoSuchProcedure;\nend.\n";
  std::string chosen;
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    EXPECT_EQ(iRequest.Title, "Run Script");
    TFileDialogAnswer answer;
    answer.Accepted = !chosen.empty();
    if (answer.Accepted) answer.Files = {chosen};
    return answer;
  });
  chosen = good.string();
  fForm->Action(maRunScript)->trigger();
  Step();
  EXPECT_EQ(Titles(control), "Scripted,B,C");
  for (const auto& box : fDialogs->MessageBoxes) ADD_FAILURE() << box.Text;
  fDialogs->MessageBoxes.clear();
  chosen = bad.string();
  fForm->Action(maRunScript)->trigger();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text.rfind("Error running script: ", 0), 0u) << fDialogs->MessageBoxes[0].Text;
  EXPECT_EQ(Titles(control), "Scripted,B,C");
}

// ---------------------------------------------------------------- about, clock, events

TEST_F(MainFormActionsTest, AboutShowsTheProgramsVersionAndItsLibraries) {
  std::string title, version;
  int credits = 0;
  fForm->RunDialog = [&](QDialog& iDialog) {
    auto* about = Find<TAboutForm>(iDialog);
    if (!about) return 0;
    title = about->windowTitle().toStdString();
    version = about->VersionLabel()->text().toStdString();
    credits = about->Credits()->count();
    return static_cast<int>(QDialog::Rejected);
  };
  fForm->Action(maAbout)->trigger();
  EXPECT_EQ(title, "About Skarvel...");
  EXPECT_EQ(version, "Version " + GetProgramVersionString(true, true));
  EXPECT_GT(credits, 5);
}

TEST(MainFormAboutBox, TheBuildDateIsTheProgramFilesTimeStamp) {
  EXPECT_EQ(ProgramBuildDateText(""), "");
  EXPECT_EQ(ProgramBuildDateText("/nonexistent/skarvel"), "");
  const std::string date = ProgramBuildDateText("/proc/self/exe");
  EXPECT_EQ(date.size(), 19u) << date;
  EXPECT_EQ(date.substr(4, 1) + date.substr(7, 1) + date.substr(10, 1) + date.substr(13, 1), "-- :") << date;
}

TEST_F(MainFormActionsTest, TheClockPanelAdjustsTheStationTimeAndResetsIt) {
  auto runtime = Instance().RequireService<IInstanceRuntimeState>();
  constexpr double kSecond = 1.0 / 86400;
  struct TCase {
    const char* Name;
    int ShiftMinutes;        // the time picker moved by this much
    const char* Button;      // "Set", "Reset" or "Cancel"
    double Before, After;    // the correction in days
  };
  const TCase cases[] = {
      {"Set an hour ahead", 60, "Set", 0, 1.0 / 24},
      {"Set unchanged keeps the correction in force", 0, "Set", 1.0 / 24, 1.0 / 24},
      {"Cancel changes nothing", 30, "Cancel", 1.0 / 24, 1.0 / 24},
      {"Reset returns to the local time", 30, "Reset", 1.0 / 24, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    runtime->SetTimeCorrection(c.Before);
    Step();
    std::string shownBefore;
    fForm->RunDialog = [&](QDialog& iDialog) {
      auto* dialog = Find<TAdjustTimeForm>(iDialog);
      if (!dialog) return 0;
      // The pickers start at the station's (corrected) time.
      EXPECT_NEAR(dialog->PickedDateTime(), Instance().FakeNow(), 1.5 * kSecond);
      dialog->TimePicker()->setTime(dialog->TimePicker()->time().addSecs(c.ShiftMinutes * 60));
      QPushButton* button = std::string(c.Button) == "Set"     ? dialog->SetButton()
                            : std::string(c.Button) == "Reset" ? dialog->ResetButton()
                                                               : dialog->CancelButton();
      button->click();
      return dialog->result();
    };
    // A double click on the clock at the right of the status bar opens it.
    QTest::mouseDClick(fForm->StatusPanel(2), Qt::LeftButton);
    Step();
    EXPECT_NEAR(Instance().GetTimeCorrection(), c.After, 1.5 * kSecond);
  }
  runtime->SetTimeCorrection(0);
}

TEST_F(MainFormActionsTest, TheEventSchedulerOpensOnTheEnginesEventsByActionAndByCommand) {
  IEventListPtr events = fPlayout->GetEngine()->GetEventList();
  ASSERT_TRUE(events);
  ASSERT_TRUE(fForm->Action(maEvents)->isVisible());
  const std::filesystem::path saved = fRoot / "config" / "events.ske";
  std::filesystem::remove(saved);
  std::vector<std::string> titles;
  fForm->RunDialog = [&](QDialog& iDialog) {
    auto* scheduler = Find<TEditEventListForm>(iDialog);
    if (!scheduler) return 0;
    titles.push_back(iDialog.windowTitle().toStdString());
    EXPECT_EQ(scheduler->ListView()->EventList(), events);
    return static_cast<int>(QDialog::Rejected);
  };
  fForm->Action(maEvents)->trigger();
  // Saved when the dialog closes.
  EXPECT_TRUE(std::filesystem::exists(saved));
  // The same dialog by the text command, from any remote.
  auto router = Instance().RequireService<ICommandRouter>();
  EXPECT_TRUE(router->ExecuteCommand("EVENTSCHEDULER SHOW").Succeeded());
  Step();
  EXPECT_EQ(titles, (std::vector<std::string>{"Event Scheduler", "Event Scheduler"}));
  // And by the next-event box of a playlist window, saved again when it closes.
  std::filesystem::remove(saved);
  TPlaylistWindow* window = fForm->PlaylistWindow(0);
  ASSERT_TRUE(window->ButtonShown(cbbEvent));
  QTest::mouseClick(&window->Button(cbbEvent), Qt::LeftButton);
  Step();
  EXPECT_EQ(titles.size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(saved));
  EXPECT_FALSE(router->ExecuteCommand("eventscheduler show").Succeeded());
}

// ---------------------------------------------------------------- new items

TEST_F(MainFormActionsTest, TheInsertMenuOffersEveryInsertableItemClassAndInsertsItsNewItemOnOK) {
  // The fixed entries first, then one per insertable item class by its description.
  QStringList captions;
  for (QAction* a : fForm->Menu(mmInsert)->actions()) captions << (a->isSeparator() ? "-" : a->text());
  QStringList expected{"File(s)...", "File on HTTP/FTP server...", "Playlist...", "Files as Container...", "-"};
  for (const auto& c : Instance().GetFactory().GetClasses(IAddablePlaylistItem::IID))
    expected << QString::fromStdString(c->GetClassDescription());
  EXPECT_EQ(captions, expected);
  ASSERT_GT(expected.size(), 6);

  auto control = PlaylistOfABC();
  // The insertion point is the current row of the view, "B".
  TPlaybackTreeView& view = fForm->PlaylistWindow(0)->View();
  view.setFocus();
  view.setCurrentIndex(view.model()->index(1, 0));
  Step();

  // A stream asks its address first: cancelled, nothing opens.
  std::vector<std::string> asked;
  std::string answer;
  SetInputQueryRunner([&](const std::string& iTitle, const std::string& iPrompt, std::string& ioValue) {
    asked.push_back(iTitle + "|" + iPrompt);
    ioValue = answer;
    return !answer.empty();
  });
  std::string streamCaption;
  for (const auto& c : Instance().GetFactory().GetClasses(IAddablePlaylistItem::IID))
    if (std::dynamic_pointer_cast<IStreamPlaylistItem>(c->CreateInstance(Instance())) && streamCaption.empty())
      streamCaption = c->GetClassDescription();
  ASSERT_FALSE(streamCaption.empty());
  InsertEntry(streamCaption)->trigger();
  EXPECT_EQ(NewItemDialog(), nullptr);
  EXPECT_EQ(asked, (std::vector<std::string>{"New Stream|Enter URL"}));

  // Given an address, the new stream's properties open; OK inserts it at the insertion point.
  answer = "http://127.0.0.1:9/live";
  InsertEntry(streamCaption)->trigger();
  TEditPlaylistItemForm* dialog = NewItemDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsNew());
  auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(dialog->Item());
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->GetURL(), answer);
  dialog->WorkingCopy()->SetTitle("Live");
  dialog->OKButton()->click();
  Step();
  EXPECT_EQ(Titles(control), "A,Live,B,C");
  EXPECT_EQ(view.currentIndex().row(), 1);

  // Cancel in the dialog inserts nothing.
  InsertEntry(streamCaption)->trigger();
  dialog = NewItemDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->CancelButton()->click();
  Step();
  EXPECT_EQ(control->GetCount(), 4);
}

// A new item's properties open on the first page, whatever page the last
// item's were left on, and leave that remembered page as it was.
TEST_F(MainFormActionsTest, ANewItemsPropertiesOpenOnTheFirstPageAndKeepTheRememberedOne) {
  auto control = PlaylistOfABC();
  TPlaybackTreeView& view = fForm->PlaylistWindow(0)->View();
  view.setFocus();
  view.setCurrentIndex(view.model()->index(1, 0));
  Step();
  SetInputQueryRunner([](const std::string&, const std::string&, std::string& ioValue) {
    ioValue = "http://127.0.0.1:9/live";
    return true;
  });
  std::string streamCaption;
  for (const auto& c : Instance().GetFactory().GetClasses(IAddablePlaylistItem::IID))
    if (std::dynamic_pointer_cast<IStreamPlaylistItem>(c->CreateInstance(Instance())) && streamCaption.empty())
      streamCaption = c->GetClassDescription();
  ASSERT_NE(InsertEntry(streamCaption), nullptr);
  auto config = Instance().GetConfig();
  auto remembered = [&] { return config->ReadString("preferences", "EditPlaylistItemDialog", "ActivePage", ""); };

  InsertEntry(streamCaption)->trigger();
  TEditPlaylistItemForm* dialog = NewItemDialog();
  ASSERT_NE(dialog, nullptr);
  const std::vector<TBaseEditPlaylistItemPageForm*> pages = dialog->VisiblePages();
  ASSERT_GE(pages.size(), 2u);
  const std::string first = pages.front()->PageID(), later = pages.back()->PageID();
  // The page an item's properties were left on last.
  config->WriteString("preferences", "EditPlaylistItemDialog", "ActivePage", later);
  dialog->CancelButton()->click();
  Step();

  InsertEntry(streamCaption)->trigger();
  dialog = NewItemDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->IsNew());
  ASSERT_NE(dialog->ActivePage(), nullptr);
  EXPECT_EQ(dialog->ActivePage()->PageID(), first);
  dialog->SetActivePage(later);
  dialog->SetActivePage(first);
  dialog->CancelButton()->click();
  Step();
  EXPECT_EQ(remembered(), later) << "a new item's page is not remembered";
  EXPECT_EQ(Titles(control), "A,B,C");
}

// Edit opens the focused item's properties; Next and Previous walk the
// playlist round from one end to the other.
TEST_F(MainFormActionsTest, EditWalksThePlaylistRoundWithNextAndPrevious) {
  auto control = PlaylistOfABC();
  TPlaybackTreeView& view = fForm->PlaylistWindow(0)->View();
  view.setCurrentIndex(view.model()->index(view.RowOf(control->GetItem(2)), 0));
  fForm->activateWindow();
  view.setFocus();
  ASSERT_TRUE(ProcessEventsUntil([&] { return view.hasFocus(); }));
  fForm->UpdateActions();
  fForm->Action(maProperties)->trigger();
  TEditPlaylistItemForm* dialog = NewItemDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->IsNew());
  EXPECT_EQ(dialog->Item()->GetTitle(), "C");
  struct TStep {
    bool Next;
    const char* Title;
  };
  for (const TStep& step : {TStep{true, "A"}, TStep{true, "B"}, TStep{false, "A"}, TStep{false, "C"}}) {
    (step.Next ? dialog->NextButton() : dialog->PreviousButton())->click();
    Step();
    EXPECT_EQ(dialog->Item()->GetTitle(), step.Title) << (step.Next ? "next" : "previous");
    EXPECT_EQ(view.currentIndex().row(), view.RowOf(dialog->Item()));
  }
  // Nothing was inserted on the way.
  EXPECT_EQ(Titles(control), "A,B,C");
  // Allowed a single properties dialog, Edit opens no second one; without the option it does.
  auto& data = dynamic_cast<TInstanceData&>(Instance());
  auto focusView = [&] {
    fForm->activateWindow();
    view.setFocus();
    return ProcessEventsUntil([&] { return view.hasFocus(); });
  };
  data.SetOptions(data.GetOptions().Include(goSinglePropertiesDialog));
  ASSERT_TRUE(focusView());
  fForm->Action(maProperties)->trigger();
  Step();
  EXPECT_EQ(TEditPlaylistItemForm::Dialogs().size(), 1u);
  data.SetOptions(data.GetOptions().Exclude(goSinglePropertiesDialog));
  ASSERT_TRUE(focusView());
  fForm->Action(maProperties)->trigger();
  Step();
  EXPECT_EQ(TEditPlaylistItemForm::Dialogs().size(), 2u);
}

// The playlist view's own ways to its item's properties open them from the
// main window: the menu's "Properties", a double click and the EDIT word,
// which a remote sends while the view has no focus.
TEST_F(MainFormActionsTest, ThePlaylistViewsPropertiesDoubleClickAndEditWordOpenTheFocusedItem) {
  auto control = PlaylistOfABC();
  TPlaybackTreeView& view = fForm->PlaylistWindow(0)->View();
  auto router = Instance().RequireService<ICommandRouter>();
  const struct {
    const char* Way;
    const char* Title;
    std::function<void(const QModelIndex&)> Open;
  } ways[] = {
      {"Properties in the menu", "B", [&](const QModelIndex&) { view.PopupMenu().defaultAction()->trigger(); }},
      {"double click", "C",
       [&](const QModelIndex& iRow) {
         QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(iRow).center());
       }},
      {"PLAYLIST 1 EDIT", "A",
       [&](const QModelIndex&) { EXPECT_TRUE(router->ExecuteCommand("PLAYLIST 1 EDIT").Succeeded()); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.Way);
    for (TEditPlaylistItemForm* dialog : std::vector<TEditPlaylistItemForm*>(TEditPlaylistItemForm::Dialogs()))
      dialog->close();
    PumpGUI();
    ASSERT_TRUE(TEditPlaylistItemForm::Dialogs().empty());
    int row = -1;
    for (int i = 0; i < control->GetCount(); ++i)
      if (control->GetItem(i)->GetTitle() == way.Title) row = view.RowOf(control->GetItem(i));
    const QModelIndex index = view.model()->index(row, 0);
    view.setCurrentIndex(index);
    view.selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    way.Open(index);
    TEditPlaylistItemForm* dialog = NewItemDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Item()->GetTitle(), way.Title);
    EXPECT_FALSE(dialog->IsNew());
  }
  EXPECT_EQ(Titles(control), "A,B,C");
}

// Any thread may ask for an item's properties (a script, a remote): the
// window opens them with the view of the playlist named, whose rows Next
// then walks.
TEST_F(MainFormActionsTest, AnItemsPropertiesOpenWhenAnyThreadAsksWithThePlaylistsView) {
  auto control = PlaylistOfABC();
  TPlaybackTreeView& view = fForm->PlaylistWindow(0)->View();
  IPlaylistPtr elsewhere = Instance().GetFactory().CreatePlaylist();
  auto loose = SineItem(900, 1.0);
  elsewhere->Add(loose);
  elsewhere->Add(SineItem(950, 1.0));
  struct TCase {
    const char* Name;
    IPlaylistItemPtr Item;
    IPlaylistPtr Playlist;
    const char* AfterNext;  // Next walks the rows of the view the window chose
  };
  const TCase cases[] = {
      {"an item of the on-air playlist", control->GetItem(1), control, "C"},
      {"no playlist named: the view used last", control->GetItem(2), nullptr, "A"},
      {"a playlist of no window: nothing to walk", loose, elsewhere, "900 Hz"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::thread asker([&] { RequestItemProperties(Instance(), c.Item, c.Playlist); });
    asker.join();
    TEditPlaylistItemForm* dialog = NewItemDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(TEditPlaylistItemForm::Dialogs().size(), 1u);
    EXPECT_FALSE(dialog->IsNew());
    EXPECT_EQ(dialog->Item()->GetTitle(), c.Item->GetTitle());
    dialog->NextButton()->click();
    Step();
    EXPECT_EQ(dialog->Item()->GetTitle(), c.AfterNext);
    if (c.Playlist == nullptr || c.Playlist == IPlaylistPtr(control)) {
      EXPECT_EQ(view.currentIndex().row(), view.RowOf(dialog->Item()));
    }
    dialog->close();
    PumpGUI();
  }
  // Nothing was inserted or moved on the way.
  EXPECT_EQ(Titles(control), "A,B,C");
}

TEST_F(MainFormActionsTest, FilesAsContainerMakeOneContainerItemHoldingThem) {
  auto control = PlaylistOfABC();
  std::vector<std::string> files = {SineFile(400, 1.0), SineFile(600, 1.0)};
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    EXPECT_EQ(iRequest.Title, "Insert Files");
    EXPECT_TRUE(iRequest.MultiSelect);
    TFileDialogAnswer result;
    result.Accepted = !files.empty();
    result.Files = files;
    return result;
  });
  // No file chosen: nothing happens.
  files.clear();
  fForm->Action(maInsertContainer)->trigger();
  EXPECT_EQ(NewItemDialog(), nullptr);

  files = {SineFile(400, 1.0), SineFile(600, 1.0)};
  fForm->Action(maInsertContainer)->trigger();
  TEditPlaylistItemForm* dialog = NewItemDialog();
  ASSERT_NE(dialog, nullptr);
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(dialog->Item());
  ASSERT_TRUE(container);
  EXPECT_EQ(container->GetTitle(), "Container");
  dialog->OKButton()->click();
  Step();
  // One item more in the playlist: the container, with both files inside.
  ASSERT_EQ(control->GetCount(), 4);
  IPlaylistItemPtr inserted;
  for (int i = 0; i < control->GetCount(); ++i)
    if (std::dynamic_pointer_cast<IContainerPlaylistItem>(control->GetItem(i))) inserted = control->GetItem(i);
  ASSERT_TRUE(inserted);
  IPlaylistPtr content = std::dynamic_pointer_cast<IContainerPlaylistItem>(inserted)->GetPlaylist();
  ASSERT_EQ(content->GetCount(), 2);
  EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(content->GetItem(0))->GetFilename(), files[0]);
  EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(content->GetItem(1))->GetFilename(), files[1]);
}

// Files chosen in the main window, as they are or as a container: a playlist
// file that can be read only in part gives what it holds beside the other
// files, and the window tells the user once, as a warning, what was lost; a
// file that cannot be read at all is an error message, not a failure.
TEST_F(MainFormActionsTest, InsertedFilesKeepWhatADamagedPlaylistFileHoldsAndTheUserIsTold) {
  Instance().RequireService<IFactoryImportSettings>()->SetDefaultImportTasks({fitUnpackPlaylists});
  IPlaylistPtr whole = Instance().GetFactory().CreatePlaylist();
  for (const char* title : {"D", "E", "F"}) {
    auto item = SineItem(500, 1.0);
    item->SetTitle(title);
    whole->Add(item);
  }
  const std::string wholeFile = (fRoot / "whole.skp").string(), cut = (fRoot / "cut.skp").string();
  WriteCutPlaylistFile(whole, wholeFile, cut);
  const TPlaylistLoadResult read = LoadPlaylistFile(Instance(), cut);
  ASSERT_TRUE(read.Damage);
  const std::string tone = SineFile(700, 1.0);
  std::vector<std::string> files;
  SetFileDialogRunner([&](const TFileDialogRequest&) {
    TFileDialogAnswer answer;
    answer.Accepted = true;
    answer.Files = files;
    return answer;
  });
  auto control = PlaylistOfABC();
  TPlaybackTreeView& view = fForm->PlaylistWindow(0)->View();
  view.setFocus();
  view.setCurrentIndex(view.model()->index(0, 0));
  Step();
  // The titles the container or the playlist gained, in order.
  auto gained = [&](const IPlaylistPtr& iList) {
    std::string titles;
    for (int i = 0; i < iList->GetCount(); ++i) {
      const std::string title = iList->GetItem(i)->GetTitle();
      if (title != "A" && title != "B" && title != "C") titles += (titles.empty() ? "" : ",") + title;
    }
    return titles;
  };
  const std::string toneTitle = CreateImportedFileItem(Instance(), tone, {fitUnpackPlaylists})->GetTitle();
  const struct {
    const char* Way;
    TMainAction Action;
    std::vector<std::string> Files;
    std::string Gained;
    TMessageBoxIcon Told;  // mbiNone: nothing
  } cases[] = {
      {"files", maInsertFiles, {cut, tone}, "D,E," + toneTitle, mbiWarning},
      {"files as a container", maInsertContainer, {tone, cut}, "Container", mbiWarning},
      {"a whole file", maInsertFiles, {wholeFile}, "D,E,F", mbiNone},
      {"a file that is gone", maInsertFiles, {(fRoot / "gone.skp").string()}, "", mbiError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Way);
    for (int i = control->GetCount() - 1; i >= 0; --i)
      if (std::string("ABC").find(control->GetItem(i)->GetTitle()) == std::string::npos)
        control->Delete(i);
    Step();
    fDialogs->MessageBoxes.clear();
    files = c.Files;
    fForm->Action(c.Action)->trigger();
    if (c.Action == maInsertContainer) {
      TEditPlaylistItemForm* dialog = NewItemDialog();
      ASSERT_NE(dialog, nullptr);
      auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(dialog->Item());
      ASSERT_TRUE(container);
      EXPECT_EQ(gained(container->GetPlaylist()), toneTitle + ",D,E");
      dialog->OKButton()->click();
    }
    Step();
    EXPECT_EQ(gained(control), c.Gained);
    if (c.Told == mbiNone) {
      EXPECT_TRUE(fDialogs->MessageBoxes.empty());
      continue;
    }
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    EXPECT_EQ(fDialogs->MessageBoxes[0].Icon, c.Told);
    if (c.Told == mbiWarning) {
      EXPECT_EQ(fDialogs->MessageBoxes[0].Text, read.Damage->Describe());
    }
  }
}

// "Append", "Insert" and "Open" read the chosen playlist file off the window's
// thread behind "Loading...": at once the progress window shows and the
// playlist is as it was; once read, the playlist takes the file. A file that
// cannot be read is an error message, and the playlist stays as it was.
TEST_F(MainFormActionsTest, PlaylistFilesAreReadBehindLoadingWhileTheWindowGoesOn) {
  IPlaylistPtr two = Instance().GetFactory().CreatePlaylist();
  for (const char* title : {"D", "E"}) {
    auto item = SineItem(500, 1.0);
    item->SetTitle(title);
    two->Add(item);
  }
  const std::string file = (fRoot / "two.skp").string();
  WriteCutPlaylistFile(two, file, (fRoot / "two-cut.skp").string());
  std::string chosen;
  SetFileDialogRunner([&](const TFileDialogRequest&) {
    TFileDialogAnswer answer;
    answer.Accepted = true;
    answer.Files = {chosen};
    return answer;
  });
  auto control = PlaylistOfABC();
  auto loading = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->windowTitle() == "Loading...") return true;
    return false;
  };
  const struct {
    const char* Way;
    TPlaylistContentCommand Command;
    std::string File;
    std::string After;
    bool Error;
  } cases[] = {
      {"append", pccAppend, file, "A,B,C,D,E", false},
      {"a file that is gone", pccAppend, (fRoot / "gone.skp").string(), "A,B,C,D,E", true},
      {"open", pccOpen, file, "D,E", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Way);
    chosen = c.File;
    fDialogs->MessageBoxes.clear();
    fDialogs->MessageBoxAnswers = {mrNo};  // Open: the changed playlist is not saved
    const std::string before = Titles(control);
    fForm->ExecuteContentCommand(0, c.Command);
    EXPECT_TRUE(loading()) << "no progress window";
    EXPECT_EQ(Titles(control), before) << "read on the window's thread";
    ASSERT_TRUE(ProcessEventsWhile([&] { return loading(); }));
    Step();
    EXPECT_EQ(Titles(control), c.After);
    bool error = false;
    for (const auto& box : fDialogs->MessageBoxes) error = error || box.Icon == mbiError;
    EXPECT_EQ(error, c.Error);
  }
}

// "Save As" writes the file off the window's thread behind "Saving...": a
// long list is in the file whole once it closes. A folder that cannot be
// written is an error message, and the playlist stays as it was.
TEST_F(MainFormActionsTest, SaveAsWritesBehindSavingAndAFailedSaveSaysWhyAndKeepsTheList) {
  auto control = PlaylistOfABC();
  auto song = SineItem(500, 1.0);
  for (int i = 0; i < 400; ++i) {
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(song->Clone());
    ASSERT_TRUE(item);
    item->SetTitle("Long Song " + std::to_string(i));
    control->Add(item);
  }
  Step();
  std::string chosen;
  SetFileDialogRunner([&](const TFileDialogRequest&) {
    TFileDialogAnswer answer;
    answer.Accepted = true;
    answer.Files = {chosen};
    return answer;
  });
  auto saving = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Saving...") return true;
    return false;
  };
  auto errors = [&] {
    int count = 0;
    for (const auto& box : fDialogs->MessageBoxes) count += box.Icon == mbiError ? 1 : 0;
    return count;
  };
  TProgressWindowWatch watch;
  chosen = (fRoot / "long.skp").string();
  fDialogs->MessageBoxes.clear();
  fForm->ExecuteContentCommand(0, pccSaveAs);
  ASSERT_TRUE(ProcessEventsWhile([&] { return saving(); }));
  Step();
  EXPECT_NE(std::find(watch.Shown.begin(), watch.Shown.end(), "Saving..."), watch.Shown.end()) << "no progress window";
  EXPECT_EQ(errors(), 0);
  std::ifstream in(chosen);
  std::stringstream text;
  text << in.rdbuf();
  const std::string written = text.str();
  int titles = 0;
  for (size_t at = written.find("Long Song "); at != std::string::npos; at = written.find("Long Song ", at + 1)) ++titles;
  EXPECT_EQ(titles, 400) << "every item in the file";
  EXPECT_NE(written.find("Long Song 399"), std::string::npos);

  // From the save question (New on a changed list without a file) the answer
  // waits for the file: Yes and a written file clear the list.
  auto fresh = std::dynamic_pointer_cast<IPlaylistItem>(song->Clone());
  ASSERT_TRUE(fresh);
  fresh->SetTitle("Long Song fresh");
  fDialogs->MessageBoxAnswers = {mrNo};
  QTest::mouseClick(fForm->ToolButton("New"), Qt::LeftButton);
  Step();
  ASSERT_EQ(control->GetCount(), 0);
  control->Add(fresh);
  Step();
  chosen = (fRoot / "asked.skp").string();
  fDialogs->MessageBoxes.clear();
  fDialogs->MessageBoxAnswers = {mrYes};
  watch.Shown.clear();
  QTest::mouseClick(fForm->ToolButton("New"), Qt::LeftButton);
  Step();
  ASSERT_FALSE(fDialogs->MessageBoxes.empty());
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Save changed playlist?");
  EXPECT_NE(std::find(watch.Shown.begin(), watch.Shown.end(), "Saving..."), watch.Shown.end());
  EXPECT_EQ(control->GetCount(), 0) << "the question heard that the file was written";
  {
    std::ifstream asked(chosen);
    std::stringstream content;
    content << asked.rdbuf();
    EXPECT_NE(content.str().find("Long Song fresh"), std::string::npos) << "the list as it was before New";
  }
  control->Add(std::dynamic_pointer_cast<IPlaylistItem>(fresh->Clone()));
  Step();

  // Below a file, no folder can be made.
  std::ofstream(fRoot / "not-a-folder") << "x";
  chosen = (fRoot / "not-a-folder" / "list.skp").string();
  fDialogs->MessageBoxes.clear();
  const int count = control->GetCount();
  fForm->ExecuteContentCommand(0, pccSaveAs);
  ASSERT_TRUE(ProcessEventsWhile([&] { return saving(); }));
  Step();
  EXPECT_EQ(errors(), 1) << "the failure is told";
  EXPECT_EQ(control->GetCount(), count) << "the list stays";
  EXPECT_FALSE(std::filesystem::exists(chosen));
}

// A file on a web server becomes a file item for its address, its details
// read while the window goes on; played, it is fetched from the server and
// heard on air.
TEST_F(MainFormActionsTest, AFileOnAWebServerIsFetchedAndHeardOnAir) {
  std::ifstream wav(SineFile(700, 3.0), std::ios::binary);
  std::stringstream bytes;
  bytes << wav.rdbuf();
  const std::string body = bytes.str();
  TOneResponseServer server("HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  const std::string url = server.Host() + "/tones/700.wav";

  // An empty answer makes nothing.
  std::string answer;
  std::vector<std::string> asked;
  SetInputQueryRunner([&](const std::string& iTitle, const std::string& iPrompt, std::string& ioValue) {
    asked.push_back(iTitle + "|" + iPrompt);
    ioValue = answer;
    return true;
  });
  fForm->Action(maInsertRemoteFile)->trigger();
  EXPECT_EQ(NewItemDialog(), nullptr);
  EXPECT_EQ(asked, (std::vector<std::string>{"Insert remote file|URL"}));

  // A slow server: while it holds the answer the window's event loop turns
  // and no item is there yet. Only the GUI thread's events run here: the
  // playout's threads wait for nothing meanwhile.
  answer = url;
  server.Hold();
  fForm->Action(maInsertRemoteFile)->trigger();
  int turns = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
  ticker.start(1);
  auto dialogs = [] { return TEditPlaylistItemForm::Dialogs().size(); };
  ASSERT_TRUE(ProcessEventsWhile([&] { return server.Requests().empty() || turns < 5; }))
      << "requests " << server.Requests().size() << " turns " << turns;
  EXPECT_EQ(dialogs(), 0u);
  // The details arrive: the new item's dialog opens.
  server.Release();
  ASSERT_TRUE(ProcessEventsWhile([&] { return dialogs() == 0; }));
  TEditPlaylistItemForm* dialog = NewItemDialog();
  ASSERT_NE(dialog, nullptr);
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(dialog->Item());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetFilename(), url);
  dialog->OKButton()->click();
  Step();
  auto control = Control(0);
  ASSERT_EQ(control->GetCount(), 1);
  EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(control->GetItem(0))->GetFilename(), url);

  // Played: the server is asked for the file and its tone goes on air.
  control->SetAutomation(true);
  control->AutomationPlay();
  fAir->Take();
  std::vector<float> recorded;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool heard = false;
  while (!heard && std::chrono::steady_clock::now() < deadline) {
    PlayFor(100);
    const std::vector<float> taken = fAir->Take();
    recorded.insert(recorded.end(), taken.begin(), taken.end());
    const auto timeline = Timeline(recorded, {700});
    heard = !timeline.empty() && timeline.back().To - timeline.back().From >= kPlayoutRate / 2;
    if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the download runs in real time
  }
  EXPECT_TRUE(heard);
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front(), "GET /tones/700.wav HTTP/1.1");
}

// Makes no item: the reader's failure, and the thread it ran on.
class TRefusingFileItems : public IFilePlaylistItemFactory {
public:
  IFilePlaylistItemPtr CreateFilePlaylistItem(const std::string& iFilename, TFileImportTasks) override {
    Thread = std::this_thread::get_id();
    throw Exception("Cannot read " + iFilename);
  }
  std::atomic<std::thread::id> Thread;
};

TEST_F(MainFormActionsTest, AWebFileWhoseDetailsCannotBeReadShowsTheErrorAndInsertsNothing) {
  auto control = PlaylistOfABC();
  auto files = std::make_shared<TRefusingFileItems>();
  struct TServiceSwap {
    TServiceRegistry& Services;
    std::shared_ptr<IFilePlaylistItemFactory> Kept;
    ~TServiceSwap() { Services.RegisterService<IFilePlaylistItemFactory>(Kept); }
  } swap{Instance().GetServices(), Instance().GetService<IFilePlaylistItemFactory>()};
  swap.Services.RegisterService<IFilePlaylistItemFactory>(files);
  SetInputQueryRunner([](const std::string&, const std::string&, std::string& ioValue) {
    ioValue = "http://127.0.0.1:9/gone.wav";
    return true;
  });
  const size_t before = fDialogs->MessageBoxes.size();
  fForm->Action(maInsertRemoteFile)->trigger();
  ASSERT_TRUE(ProcessEventsWhile([&] { return fDialogs->MessageBoxes.size() == before; }));
  EXPECT_EQ(fDialogs->MessageBoxes.back().Text, "Cannot read http://127.0.0.1:9/gone.wav");
  EXPECT_EQ(fDialogs->MessageBoxes.back().Icon, mbiError);
  // Read on a worker, not on the window's thread.
  EXPECT_NE(files->Thread.load(), std::thread::id());
  EXPECT_NE(files->Thread.load(), std::this_thread::get_id());
  EXPECT_EQ(NewItemDialog(), nullptr);
  EXPECT_EQ(Titles(control), "A,B,C");
}

// ---------------------------------------------------------------- toolbar skin, tray icon, monitors

class MainFormToolbarSkinTest : public MainFormActionsTest {
protected:
  std::string GUISettings() override { return "[Cartwall]\nAlwaysShowButton=off\n[MainWindow]\nMinimizeToTray=on\n"; }
  void Configure() override {
    MainFormActionsTest::Configure();
    std::ofstream(fRoot / "config" / "skin.ini")
        << "[Toolbar]\nShowDelete=off\nShowCartwall=on\nShowAbout=off\nShowSeparator1=off\nList=on\n";
  }
};

TEST_F(MainFormToolbarSkinTest, SkinKeysOnlyHideButtonsAndSetTheirStyle) {
  struct TCase {
    const char* Button;
    bool Shown;
  };
  // Cartwall: the skin would show it, but "AlwaysShowButton" is off.
  for (const TCase& c : {TCase{"Delete", false}, TCase{"Cartwall", false}, TCase{"About", false},
                         TCase{"Separator1", false}, TCase{"Properties", true}, TCase{"Open", true}})
    EXPECT_EQ(fForm->ToolButtonShown(c.Button), c.Shown) << c.Button;
  EXPECT_EQ(fForm->ToolButton("Open")->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
  // A later update of the actions keeps what the skin hid.
  fForm->UpdateActions();
  EXPECT_FALSE(fForm->ToolButtonShown("Delete"));
  // "MinimizeToTray" puts the icon in the tray.
  ASSERT_NE(fForm->TrayIcon(), nullptr);
  EXPECT_TRUE(fForm->TrayIcon()->isVisible());
  EXPECT_EQ(fForm->TrayIcon()->toolTip(), "Skarvel");
  // Minimised, the window leaves for the tray; the icon's "Show" brings it back.
  fForm->showMinimized();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !fForm->isVisible(); }));
  ASSERT_NE(fForm->TrayIcon()->contextMenu(), nullptr);
  fForm->TrayIcon()->contextMenu()->actions().front()->trigger();
  PumpGUI();
  EXPECT_TRUE(fForm->isVisible());
  EXPECT_FALSE(fForm->isMinimized());
}

TEST_F(MainFormActionsTest, WithoutSkinKeysEveryButtonKeepsItsRulesAndNoTrayIconShows) {
  for (const char* button : {"Delete", "Properties", "Open", "About", "Cartwall", "Separator1"})
    EXPECT_TRUE(fForm->ToolButtonShown(button)) << button;
  EXPECT_EQ(fForm->ToolButton("Open")->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  ASSERT_NE(fForm->TrayIcon(), nullptr);
  EXPECT_FALSE(fForm->TrayIcon()->isVisible());
}

TEST(MainFormMonitor, TheMonitorSettingPicksAScreenOrTheSavedPosition) {
  struct TCase {
    int Setting, Monitors, Expected;
  };
  const TCase cases[] = {
      {0, 2, -1},  // the saved position
      {-1, 2, -1}, // negative counts as 0
      {1, 2, 0},   {2, 2, 1},
      {3, 2, 1},   // beyond the monitors: the last one
      {1, 0, -1},  // no monitor known
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ChooseMonitor(c.Setting, c.Monitors), c.Expected) << c.Setting << " on " << c.Monitors;
}

}  // namespace
}  // namespace skarvel::test

// The database actions' settings dialogs: which databases they offer, what
// they load and store of "DatabaseID" and "SubPlaylist", which dialog the
// factory finds, and a generate-playlists action set up through its dialog,
// stored, read back and run on a database file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "Classes/core/Clock.h"
#include "Classes/lists/DatabaseList.h"
#include "DB/DBGeneratePlaylistsAction.h"
#include "GUI/Config/ActionConfigForms.h"
#include "DBAccessTestSupport.h"
#include "DBGeneratorTestSupport.h"
#include "DBObjectsTestSupport.h"
#include "GUI/DB/DBActionConfigForms.h"
#include "GUI/GUITestSupport.h"
#include "support/DatabaseDoubles.h"
#include "support/ModuleDoubles.h"

namespace skarvel {
namespace {

// Templates from memory: the database keeps only their names and assignments.
class TGenerateActionFromMemory : public TDBGeneratePlaylistsAction {
  SKARVEL_CLASS(TGenerateActionFromMemory, TDBGeneratePlaylistsAction)

 public:
  using TDBGeneratePlaylistsAction::TDBGeneratePlaylistsAction;
  // Not part of what Save and Load carry over in this test: the copy that runs is given the store
  // again after its Load. It has to be set before DoExecute.
  std::shared_ptr<TGeneratorTemplateStore> Templates;

 protected:
  // Starts from the base class's options, so what those take from the action stays in force. Only
  // the seed, fixed so that runs repeat, and the source of the templates are replaced.
  TDBGeneratorOptions GeneratorOptions() override {
    TDBGeneratorOptions options = TDBGeneratePlaylistsAction::GeneratorOptions();
    options.Seed = 1;
    options.Templates = Templates;
    return options;
  }
};

// The initializers hand *this to other objects, which works because the base instance is complete
// before the members are made. Both lists are provided to the instance as its services and kept
// here under their concrete types.
class TActionFormInstance : public TDBAccessTestInstance {
 public:
  std::shared_ptr<TDatabaseList> Databases = Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(*this, true));
  std::shared_ptr<test::TFakeModuleList> Modules = Provide<IModuleList>(std::make_shared<test::TFakeModuleList>());
};

// 10:20 on a day of its own.
constexpr TDateTime kDay = 46000;
// A TDateTime counts days, so an hour is a 24th: Slot(12) is 46000.5, noon of the test day.
TDateTime Slot(int iHour) { return kDay + iHour / 24.0; }

// Keeps three databases in a fixed order: fDatabase, fOutside with the same ID, and fArchive. A
// dialog offering them all shows them at indexes 1 to 3, below the line for the first active
// connection at index 0; the expected indexes in the tests rest on this order.
class DBActionConfigForms : public ::testing::Test {
 protected:
  DBActionConfigForms() {
    // The four adapters are entered under one interface ID and with the same priority 0, so
    // priority cannot settle which dialog an action gets.
    for (const IFactoryClassPtr& adapter :
         {ConfigFormAdapter<TBaseActionConfigForm>(), ConfigFormAdapter<TDatabasePlaylistActionConfigForm>(),
          ConfigFormAdapter<TDatabaseActionConfigForm>(), ConfigFormAdapter<TDBGeneratePlaylistsActionConfigForm>()})
      fWorld.Instance.GetFactory().RegisterClass(IConfigFormAdapter::IID, adapter, 0);
    // The program's own database, then an outside one of the same ID, then another outside one.
    const std::string file = fWorld.Instance.GetRootFolder() + "studio.skdb";
    CreateSQLiteTestDatabase(file, "{MUSIC}");
    // A second way into the file that fDatabase opens: rows a test inserts here are what the
    // action finds when it runs.
    fConnection = TLocalSQLDBConnection::CreateConnection(file, "OFF", "");
    fDatabase = CreateInstanceObject<TLocalSQLDBConnection>(fWorld.Instance);
    fDatabase->SetDatabaseID("{MUSIC}");
    fDatabase->SetFilename(file);
    fDatabase->SetActiveSync();
    fWorld.Instance.Databases->Add(fDatabase);
    // Takes the ID from fDatabase instead of repeating the literal, so the two are equal in
    // whatever form the connection reports it.
    fOutside = AddOutside(fDatabase->GetUniqueID());
    fArchive = AddOutside("{ARCHIVE}");
  }
  // Empties the list and lets the virtual clock finish its pending work while the instance still
  // exists. The members are destroyed only after this body.
  ~DBActionConfigForms() override {
    fWorld.Instance.Databases->Clear();
    fWorld.Clock->RunUntilIdle();
  }
  std::shared_ptr<test::TDatabaseDouble> AddOutside(const std::string& iID) {
    auto database = CreateInstanceObject<test::TDatabaseDouble>(fWorld.Instance);
    database->UniqueID = iID;
    fWorld.Instance.Databases->Add(database);
    return database;
  }
  // Uses EXPECT, not ASSERT, because a fatal assertion cannot stand in a function that returns a
  // value. A missing adapter therefore comes back as nullptr, and callers stop on that themselves.
  std::unique_ptr<TBaseConfigForm> Open(const IInterfacePtr& iAction) {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fWorld.Instance, iAction);
    EXPECT_NE(adapter, nullptr);
    if (!adapter) return nullptr;
    return std::unique_ptr<TBaseConfigForm>(adapter->CreateConfigForm(nullptr, fWorld.Instance, iAction, nullptr));
  }
  static std::vector<std::string> Lines(QComboBox* iBox) {
    std::vector<std::string> lines;
    for (int i = 0; i < iBox->count(); ++i) lines.push_back(iBox->itemText(i).toStdString());
    return lines;
  }

  // The order of the members matters: the clock is made, then put in force by the scope, and only
  // then is the instance built. They are destroyed in reverse, so the instance goes while the
  // virtual clock still rules.
  struct TWorld {
    // 10:20 is 620 minutes of 1440, so the clock starts at about 46000.43.
    std::shared_ptr<TVirtualClock> Clock = std::make_shared<TVirtualClock>(kDay + (10 * 60 + 20) / 1440.0);
    TClockScope Scope{Clock};
    TActionFormInstance Instance;
  } fWorld;
  test::TDialogServiceScope fDialogs;
  std::shared_ptr<test::TDatabaseDouble> fOutside, fArchive;
  ISQLConnectionPtr fConnection;
  std::shared_ptr<TLocalSQLDBConnection> fDatabase;
};

// Compares the name Qt reports for the form's own class, namespace included. A dialog for a more
// general kind of action would open as well, but its name would differ.
TEST_F(DBActionConfigForms, EachDatabaseActionGetsItsDialog) {
  const std::pair<IInterfacePtr, std::string> cases[] = {
      {CreateInstanceObject<TDatabaseSyncAction>(fWorld.Instance), "skarvel::TDatabaseActionConfigForm"},
      {CreateInstanceObject<TDatabaseLoadPlaylistAction>(fWorld.Instance), "skarvel::TDatabasePlaylistActionConfigForm"},
      {CreateInstanceObject<TDBGeneratePlaylistsAction>(fWorld.Instance),
       "skarvel::TDBGeneratePlaylistsActionConfigForm"},
  };
  for (const auto& [action, expected] : cases) {
    auto form = Open(action);
    ASSERT_NE(form, nullptr) << expected;
    EXPECT_EQ(form->metaObject()->className(), expected);
  }
}

// One action serves all cases; each case sets both values before opening, so nothing of the case
// before shows through. A sub-playlist outside 0 to 64 is held to the nearest end: 70 shows as 64,
// -1 as the master playlist.
TEST_F(DBActionConfigForms, TheDatabaseAndSubPlaylistAreLoadedAndStored) {
  auto action = CreateInstanceObject<TDatabaseSyncAction>(fWorld.Instance);
  struct TCase {
    std::string StoredID;
    int StoredSubPlaylist;
    int ShownDatabase, ShownSubPlaylist;
  };
  // Every database is offered; of two with the same ID the later is chosen.
  const TCase cases[] = {
      {"{MUSIC}", 3, 2, 3}, {"{ARCHIVE}", 70, 3, 64}, {"{GONE}", -1, 0, 0}, {"", 0, 0, 0},
  };
  // Taken by value because the next line swaps the placeholder for the ID the connection reports.
  for (TCase c : cases) {
    if (c.StoredID == "{MUSIC}") c.StoredID = fDatabase->GetUniqueID();
    action->SetDatabaseID(c.StoredID);
    action->SetSubPlaylist(c.StoredSubPlaylist);
    auto form = Open(action);
    auto* dialog = dynamic_cast<TDatabaseActionConfigForm*>(form.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Lines(dialog->DatabaseBox()),
              (std::vector<std::string>{"(First active connection)", fDatabase->GetCaption(), fOutside->GetCaption(),
                                        fArchive->GetCaption()}));
    // The master playlist and 64 sub-playlists, so an index in the box is the sub-playlist's
    // number itself.
    ASSERT_EQ(dialog->SubPlaylistBox()->count(), 65);
    EXPECT_EQ(dialog->SubPlaylistBox()->itemText(0), "Master Playlist");
    EXPECT_EQ(dialog->SubPlaylistBox()->itemText(64), "Sub-playlist 64");
    EXPECT_EQ(dialog->DatabaseBox()->currentIndex(), c.ShownDatabase) << c.StoredID;
    EXPECT_EQ(dialog->SubPlaylistBox()->currentIndex(), c.ShownSubPlaylist) << c.StoredSubPlaylist;
    dialog->OkClicked();
    // An ID that names no database is stored empty.
    EXPECT_EQ(action->GetDatabaseID(), c.ShownDatabase == 0 ? "" : c.StoredID);
    // The held value is what OK stores: the action that came with 70 leaves with 64.
    EXPECT_EQ(action->GetSubPlaylist(), c.ShownSubPlaylist);
  }
}

TEST_F(DBActionConfigForms, AGeneratePlaylistsActionSetUpInItsDialogRunsAsSet) {
  fConnection->PrepareStatement("INSERT INTO templates (idx, name) VALUES (1, 'Clock')")->ExecuteUpdatePrepared();
  // Assigns the template to all 168 hours of the week. An hour left empty after the run is then
  // due to the number of hours asked for, not to a missing assignment.
  for (int day = 1; day <= 7; ++day)
    for (int hour = 0; hour < 24; ++hour)
      fConnection
          ->PrepareStatement(
              "INSERT INTO template_assignment (station, subplaylist, condition, weekday, hour, template) VALUES (1, "
              "0, 'Default', " +
              std::to_string(day) + ", " + std::to_string(hour) + ", 1)")
          ->ExecuteUpdatePrepared();
  auto templates = std::make_shared<TGeneratorTemplateStore>();
  TDBGeneratorTemplateItem marker;
  marker.ClassID = "Dummy";
  marker.ItemTitle = "Generated";
  // The key is the idx of the template row inserted above. Its single item carries the title that
  // the check at the end looks for.
  templates->Hours["1"] = {"1", "Clock", {}, "", {marker}};

  auto action = CreateInstanceObject<TGenerateActionFromMemory>(fWorld.Instance);
  action->Templates = templates;
  {
    auto form = Open(action);
    auto* dialog = dynamic_cast<TDBGeneratePlaylistsActionConfigForm*>(form.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Pages()->tabText(0), "General");
    // Only the program's own database is offered.
    EXPECT_EQ(Lines(dialog->DatabaseBox()),
              (std::vector<std::string>{"(First active connection)", fDatabase->GetCaption()}));
    EXPECT_EQ(dialog->HoursBox()->value(), 1);
    dialog->show();
    dialog->HoursBox()->setFocus();
    dialog->HoursBox()->selectAll();
    QTest::keyClicks(dialog->HoursBox(), "ab");
    EXPECT_EQ(dialog->HoursBox()->value(), 1) << "letters leave the hours";
    // Typed numbers move the hours, held to their range.
    for (const auto& [typed, hours] : std::vector<std::pair<const char*, int>>{{"12", 12}, {"5000", 3600}, {"2", 2}}) {
      // Selects the old number so that the typed one replaces it instead of being added to its
      // digits.
      dialog->HoursBox()->selectAll();
      QTest::keyClicks(dialog->HoursBox(), typed);
      // Makes the box take the typed text now, without Return or a change of focus. The last entry
      // of the table, 2, is the value that OK stores.
      dialog->HoursBox()->interpretText();
      EXPECT_EQ(dialog->HoursBox()->value(), hours) << typed;
    }
    dialog->IncludeCurrentBox()->setChecked(true);
    dialog->OverwriteErrorsBox()->setChecked(true);
    dialog->DebugLogBox()->setChecked(true);
    // Index 1 is fDatabase; index 0 would leave the choice to the first active connection.
    dialog->DatabaseBox()->setCurrentIndex(1);
    dialog->OkClicked();
  }
  EXPECT_EQ(action->GetDatabaseID(), fDatabase->GetUniqueID());
  EXPECT_EQ(action->GetHours(), 2);
  EXPECT_TRUE(action->GetIncludeCurrent());
  // Overwrite was not touched in the dialog, so ticking its neighbour for errors must not switch
  // it on.
  EXPECT_FALSE(action->GetOverwrite());
  EXPECT_TRUE(action->GetOverwriteErrors());
  EXPECT_TRUE(action->GetDebugLog());

  // Stored and read back into a new action, which then runs.
  auto copy = CreateInstanceObject<TGenerateActionFromMemory>(fWorld.Instance);
  copy->Load(action->Save());
  copy->Templates = templates;
  {
    auto form = Open(copy);
    auto* dialog = dynamic_cast<TDBGeneratePlaylistsActionConfigForm*>(form.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->HoursBox()->value(), 2);
    EXPECT_TRUE(dialog->IncludeCurrentBox()->isChecked());
    EXPECT_EQ(dialog->DatabaseBox()->currentIndex(), 1);
  }
  // The clock stands at 10:20. Two hours with the current one included are 10 and 11; the results
  // are read right after, so the run must be over when this returns.
  copy->DoExecute(0, 0);
  auto access = std::dynamic_pointer_cast<TDBAccess>(fDatabase->CreateAccess(true));
  // Gives the title of an hour's first item, or an empty string for an hour without items.
  auto hour = [&](int iHour) {
    TDBPlaylistVersionInfo version;
    auto playlist = access->GetPlaylist(Slot(iHour), "1", 0, version);
    return playlist->GetCount() == 0 ? std::string() : playlist->GetItem(0)->GetTitle();
  };
  EXPECT_EQ(hour(10), "Generated") << "the current hour was included";
  EXPECT_EQ(hour(11), "Generated");
  EXPECT_EQ(hour(12), "") << "two hours were asked for";
}

}  // namespace
}  // namespace skarvel

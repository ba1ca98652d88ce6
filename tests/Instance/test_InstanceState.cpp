// The instance's shared state (on air, PFL, users, runtime data, regions,
// clock), its core commands and command vocabulary, and its database list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <utility>

#include "Classes/core/BugReport.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/ConfigObject.h"
#include "Classes/objects/UpdateObject.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/CoreModule.h"
#include "modules/Playout/PlayoutModule.h"
#include "Instance/files/CachedFileData.h"
#include "Instance/services/LogicEngine.h"
#include "Instance/services/RemoteController.h"
#include "Instance/services/SystemLog.h"
#include "Instance/services/UserSession.h"
#include "Classes/TestInstance.h"
#include "Instance/actions/ActionCommands.h"
#include "InstanceFixture.h"
#include "Classes/lists/DatabaseList.h"
#include "Playlist/Actions.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "Playlist/RecycleBin.h"
#include "Playlist/StandardAttributes.h"
#include "support/DatabaseDoubles.h"

using namespace skarvel;
using namespace skarvel::test;
namespace fs = std::filesystem;

namespace {

// Guards gRuns, because actions run on threads of the instance while the test thread reads.
std::mutex gRunsMutex;
std::vector<std::string> gRuns;  // names of the test actions that ran, in order

// Copies the list into a vector, so that a test can compare all lines and their order in one
// expectation.
std::vector<std::string> StateLines(const IStringsPtr& iList) {
  std::vector<std::string> result;
  for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i));
  return result;
}

// An action command whose list does nothing.
std::shared_ptr<TActionCommand> NewCommandFor(TInstanceData& iInstance, const std::string& iText) {
  auto command = CreateInstanceObject<TActionCommand>(iInstance);
  command->SetCommand(iText);
  return command;
}

// Returns a copy made under the lock, so the caller can compare it while actions may still be
// adding names.
std::vector<std::string> Runs() {
  std::lock_guard<std::mutex> guard(gRunsMutex);
  return gRuns;
}

class TRecordingAction : public TBaseAction {
  SKARVEL_CLASS(TRecordingAction, TBaseAction)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("RecordingAction");
    // The names declared here are the element names in the action list files, such as <Name> and
    // <FailFirst>; renaming one would leave the files of the tests without effect.
    TFieldDeclarer<TRecordingAction> f(d);
    f.String("Name", &TRecordingAction::fName);
    f.OnOff("FailFirst", &TRecordingAction::fFailFirst);
  }
  using TBaseAction::TBaseAction;
  // With FailFirst on, one object records "slow failed" and throws on its first run, then records
  // "slow" on the next. The mark is set before the throw, so a retry of the same object gets
  // through, and the lock is released while the exception leaves.
  void DoExecute(int, int) override {
    std::lock_guard<std::mutex> guard(gRunsMutex);
    if (fFailFirst && !fFailed) {
      fFailed = true;
      gRuns.push_back(fName + " failed");
      throw Exception("first attempt");
    }
    gRuns.push_back(fName);
  }
  std::string fName;
  bool fFailFirst = false;  // the first run fails, so that a retry waits
  // Not declared as a field, so it is state of the object rather than a setting from a file.
  bool fFailed = false;
};

// A database that a test configures: its ID, whether connecting fails, and
// the user level a login with its password gets.
class TTestDatabase : public TConnectedDatabase {
  SKARVEL_CLASS(TTestDatabase, TConnectedDatabase)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TestDatabase");
    // These names are the keys of the [DatabaseN] sections that the tests write; Type=TestDatabase
    // there selects this class by its ID.
    TFieldDeclarer<TTestDatabase> f(d);
    f.String("DatabaseID", &TTestDatabase::fID);
    f.OnOff("FailConnect", &TTestDatabase::fFailConnect);
    f.String("Password", &TTestDatabase::fPassword);
    f.Integer("Level", &TTestDatabase::fLevel);
  }
  using TConnectedDatabase::TConnectedDatabase;

  std::string GetUniqueID() override { return fID; }
  std::string DoGetCaption() override { return "Test database " + fID; }
  // Throws before it sets fConnected, so the flag tells a connection that succeeded from one that
  // was merely tried.
  void SetActiveSync() override {
    if (fFailConnect) throw Exception("server not reachable");
    fConnected = true;
  }
  // Fails in two ways: a plain Exception for a server that is down and EAccessDenied for a wrong
  // password. The login test uses both and expects the same refusal text to reach the caller.
  IDBAccessPtr CreateAccessWithAuthentication(const TDBAuthData& iAuth, bool) override {
    if (fFailConnect) throw Exception("server not reachable");
    if (iAuth.Password != fPassword) throw EAccessDenied("wrong password");
    struct TAccess : IDBAccess, IDBPermissions {
      TDBUserLevel Level;
      // The object hands itself out as its own permissions. A shared pointer to itself would keep
      // it alive forever, so the reference is weak.
      std::weak_ptr<TAccess> Self;
      IDBPermissionsPtr GetPermissions() override { return Self.lock(); }
      TDBUserLevel GetUserLevel() override { return Level; }
      std::string GetDatabaseUniqueID() override { return {}; }
    };
    auto access = std::make_shared<TAccess>();
    access->Level = static_cast<TDBUserLevel>(fLevel);
    // Can be set only once make_shared has returned; until then GetPermissions would give null.
    access->Self = access;
    return access;
  }

  std::shared_ptr<IStandardAttributeList> GetStandardAttributes() override { return Attributes; }
  std::shared_ptr<IAutoMixRuleList> GetAutoMixRules() override { return Rules; }

  // Atomic, like the counter below, so that a test can read it whichever thread connects the
  // database.
  std::atomic<bool> fConnected{false};
  std::atomic<int> fBackgroundStarts{0};
  // Null unless a test sets it, as is Rules; the database then has no definitions or rules to add.
  std::shared_ptr<IStandardAttributeList> Attributes;
  std::shared_ptr<IAutoMixRuleList> Rules;

protected:
  // Counts the starts instead of doing any work, so a test can tell a database that was turned on
  // from one that was left alone.
  void DoTurnOn() override { ++fBackgroundStarts; }

private:
  std::string fID, fPassword;
  bool fFailConnect = false;
  int32_t fLevel = 0;
};

// Stands in for the module that links instances over the network.
class TTestNetworkSync : public TModule, public virtual INetworkSyncModule, public virtual IObservable {
  SKARVEL_CLASS(TTestNetworkSync, TModule)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestNetworkSync"); }
  // Provides no classes for the factory; the test finds the module itself by its
  // INetworkSyncModule interface.
  static void DescribeModule(TModuleDescription&) {}
  using TModule::TModule;
  // Keeps the message type alone; the storage passed along is ignored.
  void BroadcastMessage(const std::string& iType, const std::shared_ptr<IPersistentStorage>&) override {
    Sent.push_back(iType);
  }
  void AddObserver(TMessageHandle iHandle) override { fObservers.push_back(iHandle); }
  void RemoveObserver(TMessageHandle iHandle) override { std::erase(fObservers, iHandle); }
  TObjectID GetObjectID() const override { return 4711; }
  // A message of another instance arrives.
  void Receive(const std::string& iType, const std::string& iSender) {
    for (TMessageHandle handle : fObservers)
      Instance().GetMessageDispatcher().PostMessage(handle, GetObjectID(), MSG_MESSAGE_RECEIVED,
                                                     MakeVariantArray({iType, iSender}));
  }
  std::vector<std::string> Sent;

private:
  std::vector<TMessageHandle> fObservers;
};

// Registers the test classes and serves a command of its own.
class TTestModule : public TModule {
  SKARVEL_CLASS(TTestModule, TModule)
public:
  // Asks for a message queue, whose handle Initialize passes on when it attaches the module as the
  // owner of its commands.
  static void DescribeClass(TClassDescription& d) { d.ClassID("Test").MessageQueue(mqtDefault); }
  static void DescribeModule(TModuleDescription& d) {
    // Makes both test classes known to the factory, so that "RecordingAction" in an action list
    // and "TestDatabase" in the configuration can be created by name.
    d.ProvidesClass<TRecordingAction>(IAction::IID).ProvidesClass<TTestDatabase>(IDatabase::IID);
  }
  using TModule::TModule;
  void Initialize() override {
    TCommandSetBuilder<TTestModule> set("TESTMODULE");
    set.Verb("TESTMODULE GO", [](TTestModule&, const TCommandCall&) {
      std::lock_guard<std::mutex> guard(gRunsMutex);
      gRuns.push_back("testmodule");
    });
    // DeclareCommands can return null; the module then stays without a token and serves nothing.
    // Otherwise the returned token is kept until Finalize.
    if (auto commands = DeclareCommands(set.Build())) fServed = AttachCommandOwner(*commands, *this, GetMessageHandle());
  }
  // Gives up the command while the module still exists, because the token was made for this object
  // and its message handle.
  void Finalize() override { fServed.reset(); }

private:
  TCommandToken fServed;
};

class InstanceStateTest : public InstanceFixture {
protected:
  // A member, so the class list is in place before SetUp and Start run. It is declared before
  // fInstance and is therefore destroyed after it.
  TModuleClassListScope fModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TTestModule>()}};
  std::shared_ptr<TInstanceData> fInstance;
  std::unique_ptr<TMessageRecorder> fRecorder;

  void SetUp() override {
    InstanceFixture::SetUp();
    std::lock_guard<std::mutex> guard(gRunsMutex);
    // The list belongs to the process, not to the fixture, so runs of an earlier test would
    // otherwise show up in the next one.
    gRuns.clear();
  }
  void TearDown() override {
    // The recorder observes the instance, so it has to go first. Then the instance is finalized
    // and released, before the base fixture clears up.
    fRecorder.reset();
    // The pointer is null in tests that never call Start or that have released the instance
    // themselves.
    if (fInstance) fInstance->Finalize();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  // Configuration files and action lists have to be written before this call. The recorder is
  // attached after Initialize, so messages sent during the start are not counted by the tests.
  void Start() {
    fInstance = NewInstance();
    fInstance->Initialize();
    fRecorder = std::make_unique<TMessageRecorder>(*fInstance, fInstance->ObserveAdapter()->Ref<IObservable>());
  }
  void WriteActionList(const std::string& iKey, const std::string& iName) {
    // The key becomes part of the file name: "OnAir" gives config/OnAirActions.ska. The stream is
    // a temporary, so the file is complete when the statement ends.
    std::ofstream(fRoot / "config" / (iKey + "Actions.ska"))
        << "<ActionList><Action Class=\"RecordingAction\"><Name>" << iName << "</Name></Action></ActionList>";
  }
  bool Parameter(const std::string& iID) {
    // Changes reach the logic engine through messages, so pending work is finished before the
    // value is read. Callers need no wait of their own.
    fClock->RunUntilIdle();
    TParameterValue value;
    EXPECT_TRUE(fInstance->LogicEngine()->TryGetParameterValue(iID, value)) << iID;
    return value.AsBoolean();
  }
  std::vector<std::string> LogMessages() {
    // Finishes pending work first, so that entries still on their way are included. Tests that
    // remember the size of the log rely on this.
    fClock->RunUntilIdle();
    std::vector<std::string> result;
    for (const auto& e : std::dynamic_pointer_cast<TSystemLog>(fInstance->GetSystemLog())->GetEntries(0))
      result.push_back(e.LogMessage);
    return result;
  }
  bool Logged(const std::string& iText) {
    auto messages = LogMessages();
    // Compares whole entries, so a longer message that contains the text does not count.
    return std::find(messages.begin(), messages.end(), iText) != messages.end();
  }
  // A command as a remote control sends it: through the router to its server.
  void Command(const std::string& iText) {
    fInstance->RequireService<ICommandRouter>()->ExecuteCommand(iText);
    // Returns once nothing is left to do at the present virtual time. Work that waits for a later
    // time, such as a SLEEP or a retry, stays pending until the test advances the clock.
    fClock->RunUntilIdle();
  }
};

}  // namespace

// ---------------------------------------------------------------- on air and PFL

TEST_F(InstanceStateTest, OnAirChangesAreAnnouncedPublishedAndRunTheirActionList) {
  WriteActionList("OnAir", "on list");
  WriteActionList("OffAir", "off list");
  Start();
  fInstance->SetOnAir(false);  // the current state: nothing happens
  fClock->RunUntilIdle();
  EXPECT_TRUE(fRecorder->Of(MSG_INSTANCE_ONAIRCHANGE).empty());
  EXPECT_TRUE(Runs().empty());

  // The second argument says who made the change and arrives as the second value of the message.
  fInstance->SetOnAirEx(true, "studio desk");
  fClock->RunUntilIdle();
  auto changes = fRecorder->Of(MSG_INSTANCE_ONAIRCHANGE);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].Data[0].AsBoolean());
  EXPECT_EQ(changes[0].Data[1].AsString(), "studio desk");
  EXPECT_TRUE(Parameter("State/On Air"));
  EXPECT_EQ(Runs(), std::vector<std::string>{"on list"});

  fInstance->SetOnAir(false);
  fClock->RunUntilIdle();
  // The recorder keeps earlier messages, so 2 means one more than before, not two for this change.
  EXPECT_EQ(fRecorder->Of(MSG_INSTANCE_ONAIRCHANGE).size(), 2u);
  EXPECT_FALSE(Parameter("State/On Air"));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"on list", "off list"}));
}

TEST_F(InstanceStateTest, WithoutActionListFilesOnAirOnlyChangesTheState) {
  Start();
  fInstance->SetOnAir(true);
  fClock->RunUntilIdle();
  EXPECT_TRUE(fInstance->GetOnAir());
  // The message is sent even though there is no list to run; the files are optional.
  EXPECT_EQ(fRecorder->Of(MSG_INSTANCE_ONAIRCHANGE).size(), 1u);
  EXPECT_TRUE(Runs().empty());
}

TEST_F(InstanceStateTest, PFLCountersAnnounceOnlyTheirFirstAndLastUser) {
  WriteActionList("PFLOn", "pfl on");
  WriteActionList("PFLOff", "pfl off");
  WriteActionList("ExtPFLOff", "ext off");
  Start();
  // The counter goes 0, 1, 2, 1 and later back to 0. Only the step from 0 to 1 sends the on
  // message and only the step from 1 to 0 sends the off message; the steps between are silent.
  EXPECT_EQ(fInstance->IncPFLCount(), 1);
  EXPECT_EQ(fInstance->IncPFLCount(), 2);
  EXPECT_EQ(fInstance->DecPFLCount(), 1);
  fClock->RunUntilIdle();
  EXPECT_EQ(fRecorder->Of(MSG_INSTANCE_PFLON).size(), 1u);
  EXPECT_TRUE(fRecorder->Of(MSG_INSTANCE_PFLOFF).empty());
  EXPECT_TRUE(Parameter("State/PFL"));
  EXPECT_EQ(fInstance->DecPFLCount(), 0);
  fClock->RunUntilIdle();
  EXPECT_EQ(fRecorder->Of(MSG_INSTANCE_PFLOFF).size(), 1u);
  EXPECT_FALSE(Parameter("State/PFL"));
  EXPECT_EQ(Runs(), (std::vector<std::string>{"pfl on", "pfl off"}));

  // A decrement below zero is the caller's fault: reported, counter unchanged.
  EXPECT_EQ(fInstance->DecPFLCount(), 0);
  EXPECT_EQ(fInstance->GetPFLCount(), 0);
  fClock->RunUntilIdle();
  // The count is still 1 after the refused decrement: at zero no second off message goes out.
  EXPECT_EQ(fRecorder->Of(MSG_INSTANCE_PFLOFF).size(), 1u);

  // No list was written for ExtPFLOn, so going on adds no run; the list for going off is the one
  // that shows up below.
  EXPECT_EQ(fInstance->IncExtPFLCount(), 1);
  EXPECT_TRUE(Parameter("State/ExtPFL"));
  EXPECT_EQ(fInstance->DecExtPFLCount(), 0);
  EXPECT_FALSE(Parameter("State/ExtPFL"));
  EXPECT_EQ(fRecorder->Of(MSG_INSTANCE_EXTPFLON).size(), 1u);
  EXPECT_EQ(fRecorder->Of(MSG_INSTANCE_EXTPFLOFF).size(), 1u);
  EXPECT_EQ(Runs().back(), "ext off");
  EXPECT_EQ(fInstance->GetPFLCount(), 0);  // the two counters are independent
}

// ---------------------------------------------------------------- users

TEST_F(InstanceStateTest, LoginByLocalPasswordOrDatabaseLevel) {
  // Each row gives the two configuration files, the login data and the expected result. Level and
  // UserName are what the instance reports afterwards, so a refused login expects ulNone and an
  // empty name.
  struct Case {
    const char* Name;
    std::string Passwords, Databases;
    std::string User, Password;
    bool Accepted;
    TUserLevel Level;
    std::string UserName;
  };
  // The stored password form of "manager" and "admin".
  const std::string locals = "[LocalPasswords]\nManager=base64:bWFuYWdlcg==\nAdmin=base64:YWRtaW4=\n";
  const std::string dbAuth = "[General]\nDatabaseAuth=on\n";
  const std::string twoDatabases =
      "[Database0]\nType=TestDatabase\nDatabaseID=down\nFailConnect=on\n"
      "[Database1]\nType=TestDatabase\nDatabaseID=dj\nPassword=pw\nLevel=2\n"
      "[Database2]\nType=TestDatabase\nDatabaseID=main\nPassword=pw\nLevel=5\n";
  // The order of the databases matters in the manager row: the first one throws, the second
  // accepts the password but grants level 2, and the third grants level 5. The login goes on past
  // both and ends as manager. In the row with the wrong password the text differs in one capital
  // letter, so letter case counts.
  const Case cases[] = {
      {"manager password", locals, "", "", "manager", true, ulManager, "Manager (local)"},
      {"admin password", locals, "", "", "admin", true, ulAdmin, "Administrator (local)"},
      {"a user name skips the local passwords", locals, "", "someone", "manager", false, ulNone, ""},
      {"wrong password", locals, "", "", "Manager", false, ulNone, ""},
      {"an empty stored password never matches", "[LocalPasswords]\nManager=\n", "", "", "", false, ulNone, ""},
      {"database manager after a failing and a low-level database", locals + dbAuth, twoDatabases, "anna", "pw",
       true, ulManager, "anna"},
      {"database login switched off", locals, twoDatabases, "anna", "pw", false, ulNone, ""},
      {"database with the wrong password", locals + dbAuth, twoDatabases, "anna", "nope", false, ulNone, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteConfig("passwords", c.Passwords);
    WriteConfig("database", c.Databases);
    Start();
    if (c.Accepted) {
      EXPECT_NO_THROW(fInstance->UserLogin(c.User, c.Password));
    } else {
      // Caught by hand rather than with EXPECT_THROW, because the text counts too: each refusal in
      // the table reads the same, whether the password was wrong, a database was down or database
      // logins are off.
      try {
        fInstance->UserLogin(c.User, c.Password);
        ADD_FAILURE() << "login accepted";
      } catch (const EAccessDenied& e) {
        EXPECT_STREQ(e.what(), "Access denied.");
      }
    }
    EXPECT_EQ(fInstance->GetUserLevel(), c.Level);
    EXPECT_EQ(fInstance->GetUserName(), c.UserName);
    fClock->RunUntilIdle();
    auto logins = fRecorder->Of(MSG_INSTANCE_USERLOGIN);
    // A refused login must not announce anything. The assertion also protects the index 0 used
    // below.
    ASSERT_EQ(logins.size(), c.Accepted ? 1u : 0u);
    if (c.Accepted) {
      EXPECT_EQ(logins[0].Data[0].AsInteger(), static_cast<int>(c.Level));
      EXPECT_EQ(logins[0].Data[1].AsString(), c.UserName);
    }
    // Ends this case and prepares the next one with a new instance and recorder. After the last
    // row a prepared fixture is left for the TearDown that gtest calls itself.
    TearDown();
    SetUp();
  }
}

TEST_F(InstanceStateTest, AFailedLoginKeepsThePreviousUser) {
  WriteConfig("passwords", "[LocalPasswords]\nManager=base64:bWFuYWdlcg==\n");
  Start();
  fInstance->UserLogin("", "manager");
  // A failing attempt must not work as a logout: level and name of the earlier login stay in
  // force.
  EXPECT_THROW(fInstance->UserLogin("", "guess"), EAccessDenied);
  EXPECT_EQ(fInstance->GetUserLevel(), ulManager);
  fInstance->UserLogout();
  EXPECT_EQ(fInstance->GetUserLevel(), ulNone);
  EXPECT_EQ(fInstance->GetUserName(), "");
  fClock->RunUntilIdle();
  // One message for the login and one for the logout; the failed attempt between them adds none.
  EXPECT_EQ(fRecorder->Of(MSG_INSTANCE_USERLOGIN).size(), 2u);
}

// Windows sign in and out through the instance's user session door: after
// the sign-out a task kept for managers needs a sign-in again.
TEST_F(InstanceStateTest, TheUserSessionSignsInAndOut) {
  WriteConfig("passwords", "[LocalPasswords]\nManager=base64:bWFuYWdlcg==\n[UserTaskLevels]\nShutdown=Manager\n");
  Start();
  auto session = fInstance->RequireService<IUserSession>();
  EXPECT_EQ(session->GetUserLevel(), ulNone);
  // Shutdown is kept for managers in the file above, and the session begins without a user, so the
  // task is refused until the sign-in.
  EXPECT_FALSE(session->UserCanPerformTask(utShutdown));
  session->UserLogin("", "manager");
  EXPECT_EQ(session->GetUserLevel(), ulManager);
  EXPECT_EQ(session->GetUserName(), "Manager (local)");
  EXPECT_TRUE(session->UserCanPerformTask(utShutdown));
  session->UserLogout();
  EXPECT_EQ(session->GetUserLevel(), ulNone);
  EXPECT_EQ(session->GetUserName(), "");
  EXPECT_FALSE(session->UserCanPerformTask(utShutdown));
  fClock->RunUntilIdle();
  const auto announced = fRecorder->Of(MSG_INSTANCE_USERLOGIN);
  ASSERT_EQ(announced.size(), 2u);
  // A sign-out is announced with the same message as a sign-in, carrying ulNone as the level.
  EXPECT_EQ(announced[1].Data.at(0).AsInteger(), static_cast<int>(ulNone));
}

TEST_F(InstanceStateTest, TaskLevelsDecideWhoMayDoWhat) {
  WriteConfig("passwords",
              "[LocalPasswords]\nManager=base64:bWFuYWdlcg==\nAdmin=base64:YWRtaW4=\n"
              "[UserTaskLevels]\nConfig=Admin\nShutdown=Manager\nMixdown=Disabled\nPadding=nonsense\n");
  Start();
  struct Row {
    TUserTask Task;
    bool Anyone, Manager, Admin;
  };
  // Disabled refuses the task even to an administrator. A level that cannot be read, as for
  // Padding, and a task without an entry, as for SkinEditor, both leave the task open to everyone.
  const Row rows[] = {
      {utConfig, false, false, true},   {utShutdown, false, true, true}, {utMixdown, false, false, false},
      {utPadding, true, true, true},    {utSkinEditor, true, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(TEnum<TUserTask>::ToKey(row.Task));
    // The turn before ended with an administrator signed in, so each row has to begin with a
    // logout to test the case without a user.
    fInstance->UserLogout();
    EXPECT_EQ(fInstance->UserCanPerformTask(row.Task), row.Anyone);
    fInstance->UserLogin("", "manager");
    EXPECT_EQ(fInstance->UserCanPerformTask(row.Task), row.Manager);
    // Signs in over the manager without a logout between; the new login simply replaces the old
    // one.
    fInstance->UserLogin("", "admin");
    EXPECT_EQ(fInstance->UserCanPerformTask(row.Task), row.Admin);
  }
}

// ---------------------------------------------------------------- runtime data, clock, names, regions

TEST_F(InstanceStateTest, RuntimeDataChangesAreAnnouncedOnceAndNotKept) {
  // Values in [Init] are there when the instance is created, without a change message.
  WriteConfig("runtimedata", "[Init]\nShow=Morning\n");
  Start();
  EXPECT_EQ(fInstance->GetRuntimeData("Show"), "Morning");
  fInstance->SetRuntimeData("Host", "Kim");
  fInstance->SetRuntimeData("Host", "Kim");
  fInstance->SetRuntimeData("Show", "Morning");
  fInstance->SetRuntimeData("Missing", "");
  fClock->RunUntilIdle();
  auto changes = fRecorder->Of(MSG_RUNTIMEDATA_CHANGE);
  // Four calls give one message. The second Host repeats its value, Show already has its value
  // from [Init], and an empty value for an unknown name equals what GetRuntimeData gives for it
  // anyway.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Data[0].AsString(), "Host");
  EXPECT_EQ(changes[0].Data[1].AsString(), "Kim");
  fInstance->Finalize();
  // The recorder still belongs to the old instance, so it goes before the assignment below
  // releases that instance.
  fRecorder.reset();
  fInstance = NewInstance();
  // Values set at run time end with their instance, while the new instance reads those of [Init]
  // again.
  EXPECT_EQ(fInstance->GetRuntimeData("Host"), "");
  EXPECT_EQ(fInstance->GetRuntimeData("Show"), "Morning");
  // This second instance was never initialized. Releasing it here leaves a null pointer, so
  // TearDown does not finalize it.
  fInstance.reset();
}

TEST_F(InstanceStateTest, TimeCorrectionMovesTheInstanceClockAndIsAnnouncedEveryTime) {
  Start();
  fInstance->SetTimeCorrection(1.0 / 24);
  fInstance->SetTimeCorrection(1.0 / 24);
  // Setting 1/24 day twice moves the clock by one hour, not two: the value replaces the earlier
  // correction and is not added to it.
  EXPECT_NEAR(fInstance->FakeNow(), 46368.5 + 1.0 / 24, 1e-9);
  fClock->RunUntilIdle();
  // Unlike the name or the runtime data, the correction is announced even when the value has not
  // changed.
  EXPECT_EQ(fRecorder->Of(MSG_INSTANCE_TIMECORRECTION_CHANGE).size(), 2u);
}

TEST_F(InstanceStateTest, NameAndDescriptionChangesAreAnnounced) {
  Start();
  fInstance->SetName("Studio 2");
  fInstance->SetName("Studio 2");
  fInstance->SetDescription("Night shift");
  fClock->RunUntilIdle();
  EXPECT_EQ(fInstance->GetName(), "Studio 2");
  // One message for the name and one for the description; repeating the same name sends none.
  EXPECT_EQ(fRecorder->Of(MSG_INSTANCE_CHANGE).size(), 2u);
}

TEST_F(InstanceStateTest, TemporaryFileNamesAreUniqueInTheTemporaryFolder) {
  WriteMain("[Options]\nTempDir=" + (fRoot / "tmp").string() + "\n");
  Start();
  const std::string a = fInstance->GetTempFilename(".wav"), b = fInstance->GetTempFilename(".wav");
  EXPECT_NE(a, b);
  // The folder becomes part of a regular expression, so its special characters are escaped first:
  // a folder "a.b" turns into "a\.b" and matches only itself. After it come "Skarvel-", a GUID in
  // braces with capital hex digits, and the extension that was asked for.
  const std::regex form(std::regex_replace((fRoot / "tmp").string(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                        R"(/Skarvel-\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}\.wav)");
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  // Cached copies of files are named by the instance too.
  const std::string cached = TempFilenameFor(*fInstance, ".wav");
  EXPECT_TRUE(std::regex_match(cached, form)) << cached;
}

TEST_F(InstanceStateTest, RegionNamesFillTheGapsWithNumbers) {
  // Active names run up to ActiveCount, defined names up to the highest ItemN in the file. With
  // Item2=East and ActiveCount=0 nothing is active, yet two names are defined, "Region 1" and
  // "East". With ActiveCount=2 and no items it is the other way round.
  struct Case {
    const char* Ini;
    std::vector<std::string> Active, Defined;
  } cases[] = {
      {"[Regions]\nActiveCount=3\nItem1=North\nItem3=South\n", {"North", "Region 2", "South"},
       {"North", "Region 2", "South"}},
      {"[Regions]\nActiveCount=0\nItem2=East\n", {}, {"Region 1", "East"}},
      {"[Regions]\nActiveCount=2\n", {"Region 1", "Region 2"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ini);
    WriteMain(c.Ini);
    auto instance = NewInstance();
    auto active = instance->GetEffectiveRegionNames(false), defined = instance->GetDefinedRegionNames();
    EXPECT_EQ(StateLines(active), c.Active);
    EXPECT_EQ(StateLines(defined), c.Defined);
    // With true the list covers all 255 regions, whatever ActiveCount says.
    EXPECT_EQ(instance->GetEffectiveRegionNames(true)->GetCount(), 255);
  }
}

// ---------------------------------------------------------------- commands

TEST_F(InstanceStateTest, CoreCommandsTakeEffect) {
  // Both the folder and the file name contain blanks, so the command has to take the whole rest of
  // its text as the path.
  const fs::path list = fRoot / "lists with blanks" / "run me.ska";
  fs::create_directories(list.parent_path());
  std::ofstream(list) << "<ActionList><Action Class=\"RecordingAction\"><Name>ran</Name></Action></ActionList>";
  Start();

  Command("on air");  // case counts: not a core command
  EXPECT_FALSE(fInstance->GetOnAir());
  Command("ON AIR");
  EXPECT_TRUE(fInstance->GetOnAir());
  Command("OFF AIR");
  EXPECT_FALSE(fInstance->GetOnAir());
  Command("ON/OFF AIR");
  EXPECT_TRUE(fInstance->GetOnAir());
  Command("ON/OFF AIR");
  EXPECT_FALSE(fInstance->GetOnAir());
  // ON AIR, OFF AIR and the two toggles each changed the state once; the text in small letters
  // added nothing.
  EXPECT_EQ(fRecorder->Of(MSG_INSTANCE_ONAIRCHANGE).size(), 4u);

  // The extra blanks between the command and its text are not part of the log entry.
  Command("SYSTEMLOG    hello from the desk");
  EXPECT_TRUE(Logged("hello from the desk"));
  const size_t before = LogMessages().size();
  Command("SYSTEMLOG");  // nothing to write: reported, not served
  // Exactly one new entry: the complaint itself, with no empty entry from the command.
  EXPECT_EQ(LogMessages().size(), before + 1);
  EXPECT_TRUE(Logged("Command \"SYSTEMLOG\" needs arguments: SYSTEMLOG <text>"));

  // The freeze timeout is reached without the instance, so the value is set to something other
  // than 0 first to make the command's effect visible, and set again at the end of the checks.
  SetFreezeTimeout(60);
  Command("FREEZETIMEOUT 0");
  EXPECT_EQ(GetFreezeTimeout(), 0);
  EXPECT_TRUE(Logged("FreezeTimeout set to 0"));
  Command("FREEZETIMEOUT 99999999999");  // too large: dropped, setting kept
  EXPECT_EQ(GetFreezeTimeout(), 0);
  Command("FREEZETIMEOUT soon");  // no number: reported, setting kept
  EXPECT_EQ(GetFreezeTimeout(), 0);
  auto messages = LogMessages();
  // Counted rather than searched, so that a complaint given twice would fail.
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "Command \"FREEZETIMEOUT soon\" does not fit FREEZETIMEOUT <seconds>"),
            1);
  SetFreezeTimeout(60);

  Command("RUNACTIONLIST " + list.string());
  EXPECT_EQ(Runs(), std::vector<std::string>{"ran"});
}

TEST_F(InstanceStateTest, LogicParametersReachTheInstance) {
  Start();
  // The value is one text with two commands separated by a semicolon, and both have to run.
  fInstance->LogicEngine()->UpdateParameterValue("Execute", std::string("ON AIR;SYSTEMLOG both ran"));
  fClock->RunUntilIdle();
  EXPECT_TRUE(fInstance->GetOnAir());
  EXPECT_TRUE(Logged("both ran"));
  // A parameter works in both directions: writing it asks the instance for a change, and the
  // instance then publishes its state under the same name, which the last line reads back.
  fInstance->LogicEngine()->UpdateParameterValue("State/On Air", false);
  fClock->RunUntilIdle();
  EXPECT_FALSE(fInstance->GetOnAir());
  EXPECT_FALSE(Parameter("State/On Air"));
}

TEST_F(InstanceStateTest, OnAirRequestsAreReadAsBooleans) {
  Start();
  const struct {
    const char* Name;
    TParameterValue Value;
    bool OnAir;
  } cases[] = {
      {"text true", TParameterValue("true"), true},   {"text 1", TParameterValue("1"), true},
      {"number 1", TParameterValue(1), true},         {"Boolean true", TParameterValue(true), true},
      {"text false", TParameterValue("false"), false}, {"number 0", TParameterValue(0), false},
      {"Boolean false", TParameterValue(false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Puts the instance in the opposite state first, so a request that is dropped cannot pass by
    // chance.
    fInstance->SetOnAir(!c.OnAir);
    fInstance->LogicEngine()->UpdateParameterValue("State/On Air", c.Value);
    fClock->RunUntilIdle();
    EXPECT_EQ(fInstance->GetOnAir(), c.OnAir);
    EXPECT_EQ(Parameter("State/On Air"), c.OnAir);
  }
  const struct {
    const char* Name;
    TParameterValue Value;
    std::string Logged;
  } garbage[] = {
      {"other text", TParameterValue("maybe"), "\"maybe\""},
      {"empty text", TParameterValue(""), "\"\""},
      {"no value", TParameterValue::NewBoolean(), "no value"},
  };
  for (const auto& c : garbage) {
    SCOPED_TRACE(c.Name);
    // Tried from both states: garbage read as false would go unnoticed while the instance is off
    // air, and garbage read as true while it is on air.
    for (bool onAir : {true, false}) {
      fInstance->SetOnAir(onAir);
      // LogMessages finishes pending work, so entries caused by SetOnAir are already counted and
      // do not show up behind this mark.
      const size_t before = LogMessages().size();
      fInstance->LogicEngine()->UpdateParameterValue("State/On Air", c.Value);
      fClock->RunUntilIdle();
      EXPECT_EQ(fInstance->GetOnAir(), onAir);
      auto messages = LogMessages();
      // Compares everything logged since the mark, so the complaint has to be the one and only new
      // entry.
      EXPECT_EQ(std::vector<std::string>(messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end()),
                std::vector<std::string>{"Request for \"State/On Air\" ignored: " + c.Logged +
                                         " is not a Boolean value"});
    }
  }
}

TEST_F(InstanceStateTest, ExecuteRequestsRunTheirValueAsText) {
  Start();
  // A recorder of its own on the router, since the one of the fixture observes the instance and
  // would not show what the router sends.
  TMessageRecorder sent(*fInstance, fInstance->RequireService<ICommandRouter>());
  const struct {
    const char* Name;
    TParameterValue Value;
    std::vector<std::string> Commands;
  } cases[] = {
      {"text", TParameterValue("SYSTEMLOG a;SYSTEMLOG b"), {"SYSTEMLOG a", "SYSTEMLOG b"}},
      {"number", TParameterValue(42), {"42"}},
      {"Boolean", TParameterValue(true), {"true"}},
      {"fraction", TParameterValue(2.5), {"2.5"}},
  };
  // Grows with each case, because the recorder also keeps the commands of the earlier ones. Values
  // that are not text are turned into text first: 2.5 becomes "2.5" and true becomes "true".
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fInstance->LogicEngine()->UpdateParameterValue("Execute", c.Value);
    fClock->RunUntilIdle();
    expected.insert(expected.end(), c.Commands.begin(), c.Commands.end());
    std::vector<std::string> commands;
    for (const auto& m : sent.Of(MSG_EXECUTE)) commands.push_back(m.Data[0].AsString());
    EXPECT_EQ(commands, expected);
  }
  // "42", "true" and "2.5" are no commands of the instance, so they may be reported, but they must
  // not end in an exception.
  for (const auto& message : LogMessages()) EXPECT_EQ(message.find("Exception"), std::string::npos) << message;
}

namespace {

// With the playout module, which declares the playlists' and players' commands.
class CommandVocabularyTest : public InstanceStateTest {
protected:
  // Built after the list of the base fixture, so this one is in force when a test creates its
  // instance.
  TModuleClassListScope fPlayoutModules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TTestModule>()}};
};

}  // namespace

TEST_F(CommandVocabularyTest, CommandsThatNoOneServesAreReportedOnce) {
  Start();
  // Adds a command with an empty action list, so that "Jingle" is known and served but leaves no
  // run behind.
  fInstance->GetActionCommandController()->GetCommands()->Add(NewCommandFor(*fInstance, "Jingle"));
  auto router = fInstance->RequireService<ICommandRouter>();
  const struct {
    const char* Command;
    const char* Set;      // the set whose verb it names; empty for none
    const char* Failure;  // what the caller is told; empty when it is served
  } cases[] = {
      {"ON/OFF AIR", "instance", ""},
      {"SYSTEMLOG hello", "instance", ""},
      {"TESTMODULE GO", "TESTMODULE", ""},
      {"Jingle", "action commands", ""},
      // Declared by the playout module; the playout does not run here.
      {"PLAYER 1-2 START", "PLAYER 1-2", "Nothing serves \"PLAYER 1-2 START\" now"},
      {"PLAYLIST 1 LOAD /media/morning show.m3u", "PLAYLIST 1",
       "Nothing serves \"PLAYLIST 1 LOAD /media/morning show.m3u\" now"},
      {"PLAYER 1-1 VOLUME", "PLAYER 1-1", "Command \"PLAYER 1-1 VOLUME\" needs arguments: PLAYER 1-1 VOLUME "
                                        "<n>% | +<n>% | -<n>% | <dB> | <a>/<b>[/%|dB[/<low>/<high>]] | CURVE <curve> <value>"},
      {"PLAYR 1-1 START", "", "Unknown command \"PLAYR 1-1 START\""},
      {"on air", "", "Unknown command \"on air\" (did you mean ON AIR?)"},
      {"PLAYER 3-1 START", "", "Unknown command \"PLAYER 3-1 START\""},  // one playlist only
      {"TESTMODULE GO NOW", "", "Unknown command \"TESTMODULE GO NOW\""},
      {"jingle", "", "Unknown command \"jingle\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    // Resolve says which set a text belongs to and why it would fail, without running it.
    // "TESTMODULE GO" passes through here and through ExecuteCommand, yet the check after the loop
    // finds a single run.
    const TCommandMatch match = router->Resolve(c.Command);
    EXPECT_EQ(match.Set, c.Set);
    EXPECT_EQ(match.Failure, c.Failure);
    const size_t before = LogMessages().size();
    EXPECT_EQ(router->ExecuteCommand(c.Command).Message(), c.Failure);
    fClock->RunUntilIdle();
    auto messages = LogMessages();
    // A failure has to be logged once and be the same text that the caller got. For a served
    // command the expected text is empty, and the count of 0 means that no empty entry was logged
    // either.
    EXPECT_EQ(std::count(messages.begin() + static_cast<std::ptrdiff_t>(before), messages.end(), std::string(c.Failure)),
              *c.Failure ? 1 : 0);
  }
  EXPECT_EQ(Runs(), std::vector<std::string>{"testmodule"});
}

TEST_F(CommandVocabularyTest, TheCommandListOffersWhatIsServedAndNothingElse) {
  Start();
  fInstance->GetActionCommandController()->GetCommands()->Add(NewCommandFor(*fInstance, "Jingle"));
  auto router = fInstance->RequireService<ICommandRouter>();
  auto list = StateLines(fInstance->GetCommandList());
  auto listed = [&](const char* iText) { return std::find(list.begin(), list.end(), iText) != list.end(); };
  EXPECT_TRUE(listed("Jingle"));
  EXPECT_TRUE(listed("PLAYER 1-1 VOLUME"));
  // Without its text this command would be refused, as CoreCommandsTakeEffect shows, and it is not
  // offered in that bare form.
  EXPECT_FALSE(listed("SYSTEMLOG"));
  EXPECT_FALSE(listed("PLAYLIST 1 LOAD"));
  // Every text offered names a declared verb.
  for (const std::string& text : list) EXPECT_NE(router->Resolve(text).Set, "") << text;
}

TEST_F(CommandVocabularyTest, TheCommandVocabularyFollowsThePlayoutConfiguration) {
  // Builds and ends a complete instance for one configuration and returns its command list. It
  // uses a local instance and leaves fInstance null, so TearDown has nothing to finalize.
  auto templates = [&](const std::string& iIni) {
    WriteMain(iIni);
    auto instance = NewInstance();
    instance->Initialize();
    auto list = StateLines(instance->GetCommandList());
    instance->Finalize();
    return list;
  };
  auto count = [](const std::vector<std::string>& iList, const std::string& iPrefix) {
    // rfind with position 0 looks at the start of the text only, so this counts entries that begin
    // with the prefix.
    return std::count_if(iList.begin(), iList.end(), [&](const std::string& s) { return s.rfind(iPrefix, 0) == 0; });
  };
  auto contains = [](const std::vector<std::string>& iList, const std::string& iText) {
    return std::find(iList.begin(), iList.end(), iText) != iList.end();
  };

  auto two = templates("[General]\nPlaylistCount=2\n[Playlist0]\nPlayerCount=3\n[Playlist1]\nPlayerCount=3\n");
  // 14 + 1 + 60 = 75 texts for each player, so three players give 225. The hyphen in the prefix
  // keeps playlist 1 apart from numbers such as 10.
  EXPECT_EQ(count(two, "PLAYER 1-"), 3 * (14 + 1 + 60));
  EXPECT_EQ(count(two, "PLAYER 2-"), 3 * (14 + 1 + 60));
  EXPECT_FALSE(contains(two, "PLAYER 1-1 PAUSE/PAUSE/STOP"));
  EXPECT_TRUE(contains(two, "PLAYER 2-3 OPTION ResetLoop ON/OFF"));
  // Each pair of players is offered once, with the smaller number first: three players give 1 2, 1
  // 3 and 2 3.
  for (const char* swap : {"PLAYLIST 2 SWAP 1 2", "PLAYLIST 2 SWAP 1 3", "PLAYLIST 2 SWAP 2 3"})
    EXPECT_TRUE(contains(two, swap)) << swap;
  EXPECT_EQ(count(two, "PLAYLIST 1 SWAP"), 3);
  EXPECT_FALSE(contains(two, "PLAYLIST 1 OPTION AllowAutomation ON"));
  EXPECT_TRUE(contains(two, "PLAYLIST 1 OPTION RepeatMode ON/OFF"));
  EXPECT_TRUE(contains(two, "AUTOMATION 2 FORCENEXT"));
  EXPECT_TRUE(contains(two, "TESTMODULE GO"));
  EXPECT_TRUE(contains(two, "ON/OFF AIR"));
  // Served by the windows that come with them: until then no one serves them, and they are not offered.
  for (const char* unserved : {"PFL STARTNEXT TEST", "PFL PLAY", "EXTRAPFL SAVE SMD", "PLAYLIST 1 CURSOR UP",
                               "PLAYLIST 1 MIXEDITOR NEXT", "PLAYLIST 2 EXTRAPFL ON", "PLAYLIST 1 RECYCLE ALL"})
    EXPECT_FALSE(contains(two, unserved)) << unserved;

  // A count of 0 is accepted and leaves no playlists at all, so each command that names a player,
  // an automation or a playlist disappears.
  auto none = templates("[General]\nPlaylistCount=0\n");
  EXPECT_EQ(count(none, "PLAYER "), 0);
  EXPECT_EQ(count(none, "AUTOMATION "), 0);
  EXPECT_EQ(count(none, "PLAYLIST "), 0);
  // The complete list in its order. The commands for all players do not name a playlist, so they
  // stay even when there is none.
  EXPECT_EQ(none, (std::vector<std::string>{"ALL PLAYERS START", "ALL PLAYERS STOP", "OFF AIR", "ON AIR",
                                            "ON/OFF AIR", "TESTMODULE GO"}));

  std::string ten = "[General]\nPlaylistCount=10\n";
  auto many = templates(ten);
  // Compared as plain text, "PLAYER 10-1" would come before "PLAYER 2-1"; the list sorts the
  // numbers by their value instead.
  const auto p2 = std::find(many.begin(), many.end(), "PLAYER 2-1 START");
  const auto p10 = std::find(many.begin(), many.end(), "PLAYER 10-1 START");
  ASSERT_NE(p2, many.end());
  ASSERT_NE(p10, many.end());
  EXPECT_LT(p2, p10);
  // Checks each pair of neighbours, which proves the order of the whole list. Equal neighbours are
  // allowed.
  for (size_t i = 1; i < many.size(); ++i) ASSERT_LE(CompareTextNatural(many[i - 1], many[i]), 0) << many[i];
}

// ---------------------------------------------------------------- the road of commands

namespace {

constexpr int64_t kPause = 4321;  // no other wait of the instance lasts exactly this long

// The fixture's virtual clock, noting which threads wait exactly kPause.
class TPauseWatch final : public IClock {
public:
  explicit TPauseWatch(std::shared_ptr<TVirtualClock> iClock) : fClock(std::move(iClock)) {}
  int64_t TickCount64() override { return fClock->TickCount64(); }
  TDateTime Now() override { return fClock->Now(); }
  // Answers as the virtual clock it wraps, so code that asks sees no difference.
  bool IsVirtual() const override { return true; }
  // Notes the name of the waiting thread, then lets the wrapped clock do the wait. The inner lock
  // covers the note alone; held during the wait, it would block TakeThreads for as long as the
  // pause lasts.
  bool WaitEvent(TEvent& iEvent, std::unique_lock<std::mutex>& iLock, int64_t iTimeoutMs) override {
    if (iTimeoutMs == fWatched) {
      std::lock_guard<std::mutex> guard(fMutex);
      fThreads.push_back(CurrentThreadName());
    }
    // The threads started on this watch are the virtual clock's own workers.
    IClock* const worker = CurrentThreadWorkerClock();
    // The thread was started under this watch, so its worker clock is the watch and not the clock
    // that now does the waiting. It is exchanged for the length of the wait and put back
    // afterwards, so that the next wait comes through here again.
    if (worker == this) SetCurrentThreadWorkerClock(fClock.get());
    const bool signalled = fClock->WaitEvent(iEvent, iLock, iTimeoutMs);
    SetCurrentThreadWorkerClock(worker);
    return signalled;
  }
  void EventSignalled(TEvent& iEvent) override { fClock->EventSignalled(iEvent); }
  void ThreadStarting() override { fClock->ThreadStarting(); }
  void ThreadEnded() override { fClock->ThreadEnded(); }

  std::vector<std::string> TakeThreads() {
    std::lock_guard<std::mutex> guard(fMutex);
    // Hands the names over and empties the list in one step under the lock, so each check sees
    // just the waits since the one before.
    return std::exchange(fThreads, {});
  }
  void Watch(int64_t iMs) { fWatched = iMs; }

private:
  // Atomic, because threads of the instance read it in WaitEvent while a test may set it through
  // Watch.
  std::atomic<int64_t> fWatched{kPause};
  std::shared_ptr<TVirtualClock> fClock;
  std::mutex fMutex;
  std::vector<std::string> fThreads;
};

class CommandRoadTest : public InstanceStateTest {
protected:
  std::shared_ptr<TPauseWatch> fWatch = std::make_shared<TPauseWatch>(fClock);
  // Puts the watch in force before Start creates the instance, and is declared after fWatch
  // because it is built from it. The tests still advance fClock directly, as the watch passes its
  // calls on to that clock.
  TClockScope fWatchScope{fWatch};

  // Goes through the factory, so Start has to come first. The command text is set on the concrete
  // class, while the lists take the interface.
  std::shared_ptr<IAction> NewExecuteCommand(const std::string& iText) {
    auto action = fInstance->GetFactory().CreateObjectByClassID(IAction::IID, "ExecuteCommand");
    std::dynamic_pointer_cast<TExecuteCommandAction>(action)->SetCommand(iText);
    return std::dynamic_pointer_cast<IAction>(action);
  }
};

}  // namespace

TEST_F(CommandRoadTest, PausesRunOnTheControllersThreadWhicheverWayTheTextCame) {
  // The log entry stands behind the pause in the same text, so it shows whether the rest of a
  // command text really waits.
  const std::string text = "SLEEP " + std::to_string(kPause) + ";SYSTEMLOG after the pause";
  const fs::path file = fRoot / "pause.ska";
  std::ofstream(file) << "<ActionList><Action Class=\"ExecuteCommand\"><Command>" << text
                      << "</Command></Action></ActionList>";
  Start();
  auto controller = std::dynamic_pointer_cast<TRemoteController>(fInstance->RequireService<IRemoteController>());
  auto command = NewCommandFor(*fInstance, "PAUSE THEN LOG");
  // The action command carries the same text in its own list, so giving its name leads to the same
  // pause by a longer way.
  command->GetActions()->Add(NewExecuteCommand(text));
  fInstance->GetActionCommandController()->GetCommands()->Add(command);
  fInstance->GetActionCommandController()->GetCommands()->SetActive(true);
  auto list = CreateActionList(*fInstance);
  list->Add(NewExecuteCommand(text));
  // Lives outside the table, because the thread has to outlast the function that starts it; each
  // turn of the loop releases it at its end.
  std::unique_ptr<TSimpleThread> server;

  // Six ways to give the same text. They begin on different threads, and the loop below expects
  // the same one to do the waiting in each case.
  const struct {
    const char* Name;
    std::function<void()> Give;
  } ways[] = {
      {"a remote control",
       [&] {
         fInstance->GetMessageDispatcher().PostMessage(
             controller->GetMessageHandle(), TMessageRec::Create(0, MSG_REMOTE_COMMAND, MakeVariantArray({text}), nullptr));
       }},
      {"a server's request thread",
       [&] {
         server = std::make_unique<TSimpleThread>(true, [&] { controller->ExecuteCommand(text); }, "HTTP GET /execute");
         server->Start();
       }},
      {"the Execute logic parameter", [&] { fInstance->LogicEngine()->UpdateParameterValue("Execute", text); }},
      {"a command action of a list", [&] { list->ExecuteAsync(0, 0); }},
      {"an action command", [&] { controller->ExecuteCommand("PAUSE THEN LOG"); }},
      {"a list run by RUNACTIONLIST", [&] { controller->ExecuteCommand("RUNACTIONLIST " + file.string()); }},
  };
  auto after = [&] {
    auto messages = LogMessages();
    return std::count(messages.begin(), messages.end(), "after the pause");
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.Name);
    const auto before = after();
    way.Give();
    fClock->RunUntilIdle();
    // Exactly one wait of this length, on the controller's thread. A second entry or another name
    // would mean that the caller's own thread was held up.
    EXPECT_EQ(fWatch->TakeThreads(), std::vector<std::string>{"RemoteController CommandThread"});
    EXPECT_EQ(after(), before);
    fClock->Advance(kPause);
    // LogMessages finishes pending work, so no further wait is needed after the clock has moved.
    EXPECT_EQ(after(), before + 1);
    server.reset();
  }
}

TEST_F(CommandRoadTest, AnActionListThatWaitsLeavesTheDispatchThreadFree) {
  // The action fails once and is tried again after 5 s.
  const fs::path file = fRoot / "retry.ska";
  std::ofstream(file) << "<ActionList><Action Class=\"RecordingAction\"><Name>retried</Name><FailFirst>on</FailFirst>"
                         "<RetryCount>1</RetryCount><RetryDelay>5</RetryDelay></Action></ActionList>";
  // The retry delay of 5 seconds is a wait of 5000 ms, so the watch is set to that length before
  // the instance starts.
  fWatch->Watch(5000);
  Start();
  Command("RUNACTIONLIST " + file.string());
  EXPECT_EQ(Runs(), std::vector<std::string>{"retried failed"});
  // The wait for the retry takes place on a thread of its own for action lists, which is why the
  // commands below are still served.
  EXPECT_EQ(fWatch->TakeThreads(), std::vector<std::string>{"RunActionList"});
  // Meanwhile the "Default" dispatch thread serves the instance's commands, as it serves end-of-file messages.
  Command("ON AIR");
  EXPECT_TRUE(fInstance->GetOnAir());
  Command("SYSTEMLOG still served");
  EXPECT_TRUE(Logged("still served"));
  // Virtual time has not moved while the other commands ran, so the retry is still due.
  EXPECT_EQ(Runs(), std::vector<std::string>{"retried failed"});
  fClock->Advance(5000);
  fClock->RunUntilIdle();
  EXPECT_EQ(Runs(), (std::vector<std::string>{"retried failed", "retried"}));
}

TEST_F(CommandRoadTest, ActionListsOfRunActionListRunOneAfterAnother) {
  const fs::path slow = fRoot / "slow.ska", quick = fRoot / "quick.ska";
  std::ofstream(slow) << "<ActionList><Action Class=\"RecordingAction\"><Name>slow</Name><FailFirst>on</FailFirst>"
                         "<RetryCount>1</RetryCount><RetryDelay>5</RetryDelay></Action></ActionList>";
  std::ofstream(quick) << "<ActionList><Action Class=\"RecordingAction\"><Name>quick</Name></Action></ActionList>";
  Start();
  // Three lists in one command text: the first has to wait for its retry, the second could run at
  // once, and the file of the third does not exist.
  Command("RUNACTIONLIST " + slow.string() + ";RUNACTIONLIST " + quick.string() + ";RUNACTIONLIST " +
          (fRoot / "missing.ska").string());
  // The quick list is held back although nothing in it waits: the lists run strictly one after
  // another.
  EXPECT_EQ(Runs(), std::vector<std::string>{"slow failed"});
  fClock->Advance(5000);
  fClock->RunUntilIdle();
  EXPECT_EQ(Runs(), (std::vector<std::string>{"slow failed", "slow", "quick"}));
  auto messages = LogMessages();
  // Compares the beginning of the entry only, since the rest depends on the path. The missing file
  // costs one entry and does not disturb the two lists before it.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind("Error running the action list ", 0) == 0; }),
            1);
}

// ---------------------------------------------------------------- network messages

TEST_F(InstanceStateTest, NetworkMessagesGoToObserversAndOtherInstances) {
  // Replaces the module list of the fixture for this test, and has to stand before Start, which
  // creates the modules.
  TModuleClassListScope modules({MakeModuleClass<TCoreModule>(), MakeModuleClass<TTestNetworkSync>()});
  Start();
  auto sync = std::dynamic_pointer_cast<TTestNetworkSync>(fInstance->GetModules()->Find(INetworkSyncModule::IID, true));
  ASSERT_TRUE(sync);
  fInstance->SendNetworkMessage("cue", nullptr);
  EXPECT_EQ(sync->Sent, std::vector<std::string>{"cue"});
  sync->Receive("hello", "{SENDER}");
  fClock->RunUntilIdle();
  auto messages = fRecorder->Of(MSG_NETWORKMSG);
  // A message sent by this instance comes back to its own observers too, with an empty sender. A
  // received one carries the name of its sender.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Data[0].AsString(), "cue");
  EXPECT_EQ(messages[0].Data[1].AsString(), "");
  EXPECT_EQ(messages[1].Data[0].AsString(), "hello");
  EXPECT_EQ(messages[1].Data[1].AsString(), "{SENDER}");
}

// ---------------------------------------------------------------- database list

TEST_F(InstanceStateTest, DatabaseListFindsByIDAndReportsDuplicates) {
  // The first two IDs differ in letter case alone. That counts as a duplicate for the warning,
  // although the exact lookup below tells them apart.
  WriteConfig("database",
              "[Database0]\nType=TestDatabase\nDatabaseID=db1\n"
              "[Database1]\nType=TestDatabase\nDatabaseID=DB1\n"
              "[Database2]\nType=TestDatabase\nDatabaseID=ads\n");
  Start();
  auto list = fInstance->GetDatabases();
  ASSERT_EQ(list->GetCount(), 3);
  EXPECT_TRUE(Logged("There are two or more databases with the same database ID (DB1) registered in the "
                     "configuration. This will lead to unexpected behaviour."));
  EXPECT_EQ(list->FindByUniqueID("db1"), list->GetItem(0));
  EXPECT_EQ(list->FindByUniqueID("DB1"), list->GetItem(1));
  EXPECT_EQ(list->FindByUniqueID("ADS"), nullptr);  // letter case counts
  EXPECT_EQ(list->FindByUniqueIDCached("ads", true, nullptr), list->GetItem(2));
  EXPECT_EQ(list->FindByUniqueIDCached("", false, list->GetItem(0)), list->GetItem(1));
  EXPECT_EQ(list->FindByUniqueIDCached("nowhere", true, nullptr), nullptr);
  // The list has three entries, so 3 is the first index out of range; it throws instead of
  // returning null.
  EXPECT_THROW(list->GetItem(3), EArgumentOutOfRange);
}

TEST_F(InstanceStateTest, ConnectingSkipsAFailingDatabaseAndLeavesItRetrying) {
  WriteConfig("database",
              "[Database0]\nType=TestDatabase\nDatabaseID=down\nFailConnect=on\n"
              "[Database1]\nType=TestDatabase\nDatabaseID=up\n"
              "[Database2]\nType=TestDatabase\nDatabaseID=off\nEnabled=off\n");
  Start();
  auto list = fInstance->GetDatabases();
  // The first database throws here. The call itself goes on to the next one and leaves the failure
  // to the log.
  list->ConnectAllSync();
  auto down = std::dynamic_pointer_cast<TTestDatabase>(list->GetItem(0));
  auto up = std::dynamic_pointer_cast<TTestDatabase>(list->GetItem(1));
  auto off = std::dynamic_pointer_cast<TTestDatabase>(list->GetItem(2));
  EXPECT_FALSE(down->fConnected);
  // At least one start, since the number of background attempts is not fixed; the count shows that
  // the failed database is still being worked on.
  EXPECT_GE(down->fBackgroundStarts, 1);
  EXPECT_TRUE(up->fConnected);
  EXPECT_FALSE(off->fConnected);
  // A database that is switched off stays in the list but is not tried at all, neither directly
  // nor in the background.
  EXPECT_EQ(off->fBackgroundStarts, 0);
  EXPECT_TRUE(list->GetActive());
  auto messages = LogMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "Error connecting to database Test database down: server not reachable"),
            1);
}

TEST_F(InstanceStateTest, AnEmptyDatabaseListOnlySwitchesOn) {
  Start();
  auto list = fInstance->GetDatabases();
  list->ConnectAllSync();
  EXPECT_TRUE(list->GetActive());
  EXPECT_EQ(list->FindByUniqueID(""), nullptr);
  // An empty ID finds nothing in an empty list, and both lookups return null rather than throwing.
  EXPECT_EQ(list->FindByUniqueIDCached("", true, nullptr), nullptr);
}

// ---------------------------------------------------------------- combined lists

namespace {

class TTestRule : public TConfigObject {
  SKARVEL_CLASS(TTestRule, TConfigObject)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TestRule");
    TFieldDeclarer<TTestRule> f(d);
    f.String("Name", &TTestRule::fName);
  }
  using TConfigObject::TConfigObject;
  std::string fName;
};

class TTestRuleList : public TConfigObjectList, public virtual IAutoMixRuleList {
  SKARVEL_CLASS(TTestRuleList, TConfigObjectList)
public:
  static void DescribeClass(TClassDescription& d) { d.XMLNodeName("Rules"); }
  using TConfigObjectList::TConfigObjectList;
  bool Execute(const IPlaylistItemPtr&, const IPlaylistItemPtr&) override { return false; }
  // Gives the items as rules of the interface. TTestRule does not implement that interface, so
  // Names takes the items from the base list instead.
  IAutoMixRulePtr GetItem(int iIndex) override { return GetTypedItem<IAutoMixRule>(iIndex); }
  void AddRule(const std::string& iName) {
    auto rule = CreateInstanceObject<TTestRule>(Instance());
    rule->fName = iName;
    Add(rule);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> result;
    for (int i = 0; i < GetCount(); ++i)
      result.push_back(std::dynamic_pointer_cast<TTestRule>(TConfigObjectList::GetItem(i))->fName);
    return result;
  }
};

// An instance with its own definitions and rules and two databases.
class TListsInstance : public TTestInstance {
public:
  std::shared_ptr<TTestRuleList> Rules;
  std::shared_ptr<TDatabaseList> Databases;
  std::shared_ptr<TStandardAttributeList> Attributes;
};

std::shared_ptr<TStandardAttributeList> Definitions(IInstanceData& iInstance, std::vector<std::string> iNames) {
  auto list = CreateInstanceObject<TStandardAttributeList>(iInstance, true);
  for (const auto& name : iNames) {
    auto attribute = CreateInstanceObject<TStandardAttribute>(iInstance);
    attribute->SetName(name);
    list->Add(attribute);
  }
  return list;
}

}  // namespace

TEST(CombinedLists, DatabasesAddTheirDefinitionsAndRulesToCopies) {
  auto clock = std::make_shared<TVirtualClock>();
  // Declared before the instance, so clock and scope are still in place while the instance ends.
  TClockScope scope(clock);
  TListsInstance instance;
  // Without lists the result is null, not an empty list, so callers have to check for it.
  EXPECT_EQ(GetCombinedStandardAttributes(instance), nullptr);  // no lists yet
  EXPECT_EQ(GetCombinedAutoMixRules(instance), nullptr);

  // Provide makes the list available under its interface and returns it, so the test keeps a
  // pointer of the concrete type.
  instance.Attributes = instance.Provide<IStandardAttributeList>(Definitions(instance, {"Mood", "Era"}));
  instance.Rules = instance.Provide<IAutoMixRuleList>(CreateInstanceObject<TTestRuleList>(instance, true));
  instance.Rules->AddRule("own");
  instance.Databases = instance.Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(instance, true));
  for (const char* id : {"music", "ads"}) {
    auto database = CreateInstanceObject<TTestDatabase>(instance);
    // The music database brings "mood" and "Segue", the one for ads "Region" and "Segue". "mood"
    // repeats the instance's "Mood" in another letter case, and the second "Segue" repeats the
    // first.
    database->Attributes = Definitions(instance, {std::string(id) == "music" ? "mood" : "Region", "Segue"});
    auto rules = CreateInstanceObject<TTestRuleList>(instance, true);
    rules->AddRule(std::string(id) + " rule");
    database->Rules = rules;
    instance.Databases->Add(database);
  }

  auto attributes = GetCombinedStandardAttributes(instance);
  // The own names come first, then what each database adds in its order. Names already present are
  // skipped without regard to letter case, so four of the six names remain.
  EXPECT_EQ(StateLines(attributes->GetNames()), (std::vector<std::string>{"Mood", "Era", "Segue", "Region"}));
  EXPECT_EQ(instance.Attributes->GetCount(), 2);  // the instance's own list is unchanged

  // The combined list is again of the class of the instance's own list, which makes this cast
  // possible.
  auto rules = std::dynamic_pointer_cast<TTestRuleList>(GetCombinedAutoMixRules(instance));
  ASSERT_TRUE(rules);
  // Rules are appended as they are, in the order of the databases.
  EXPECT_EQ(rules->Names(), (std::vector<std::string>{"own", "music rule", "ads rule"}));
  EXPECT_EQ(instance.Rules->GetCount(), 1);
  // The lists' change messages are handled while the instance they name lives.
  clock->RunUntilIdle();
}

TEST_F(InstanceStateTest, AttributeDefinitionsComeFromTheirFileOrTheOlderForm) {
  WriteConfig("gui", "[Attributes]\nMood=select:calm;lively\nChecked=check:\n");
  Start();
  auto older = fInstance->GetStandardAttributes();
  ASSERT_EQ(older->GetCount(), 2);
  auto mood = std::dynamic_pointer_cast<IStandardAttributeList>(older)->FindByName("Mood");
  ASSERT_TRUE(mood);
  EXPECT_EQ(mood->GetKind(), akDropDownList);
  mood.reset();  // objects go before their instance
  older.reset();
  TearDown();
  SetUp();

  // Now both forms exist. The XML file wins completely: Mood from the older form is not mixed in,
  // as the single name below shows.
  WriteConfig("gui", "[Attributes]\nMood=select:calm;lively\n");
  std::ofstream(fRoot / "config" / "StandardAttributes.xml")
      << "<StandardAttributes><StandardAttribute Name=\"Era\"/></StandardAttributes>";
  Start();
  EXPECT_EQ(StateLines(fInstance->GetStandardAttributes()->GetNames()), std::vector<std::string>{"Era"});
}

TEST_F(InstanceStateTest, AutoMixRulesComeFromTheirNumberedSections) {
  WriteConfig("automix",
              "[Rule0]\nType=SweeperOverlay\nItem1Types=Jingle\nItem2Types=Music\nDuckLevel=-3\n"
              "[Rule1]\nType=RampOverlay\nEnabled=off\n");
  Start();
  auto rules = fInstance->GetAutoMixRules();
  ASSERT_TRUE(rules);
  ASSERT_EQ(rules->GetCount(), 2);
  auto first = std::dynamic_pointer_cast<IOverlayAutoMixRule>(rules->GetItem(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetDuckLevel(), -3);
  EXPECT_EQ(first->GetItem1Types(), TPlaylistItemTypes{pitJingle});
  // A rule that is switched off still takes its place in the list, so the positions match the
  // section numbers.
  EXPECT_FALSE(rules->GetItem(1)->GetEnabled());
}

TEST_F(InstanceStateTest, TheRecycleBinTakesItsBoundFromTheSettings) {
  WriteMain("[Options]\nRecycleBinSize=7\n");
  Start();
  auto bin = std::dynamic_pointer_cast<IRecycleBinPlaylist>(fInstance->GetRecycleBin());
  ASSERT_TRUE(bin);
  EXPECT_EQ(bin->GetMaxSize(), 7);
}

// ---------------------------------------------------------------- action commands

namespace {

// iText is the command that triggers the list, iRun the name that its action records. Two commands
// can thus share a text and still be told apart in Runs.
std::shared_ptr<TActionCommand> NewCommand(TInstanceData& iInstance, const std::string& iText, const std::string& iRun,
                                           bool iEnabled = true) {
  auto command = CreateInstanceObject<TActionCommand>(iInstance);
  command->SetCommand(iText);
  command->SetEnabled(iEnabled);
  auto action = iInstance.GetFactory().CreateObjectByClassID(IAction::IID, "RecordingAction");
  std::dynamic_pointer_cast<TRecordingAction>(action)->fName = iRun;
  command->GetActions()->Add(action);
  return command;
}

}  // namespace

TEST_F(InstanceStateTest, ActionCommandsRunTheirListsWhileActive) {
  Start();
  auto controller = fInstance->GetActionCommandController();
  auto commands = controller->GetCommands();
  commands->Add(NewCommand(*fInstance, "Jingle", "first"));
  commands->Add(NewCommand(*fInstance, "Jingle", "second"));
  commands->Add(NewCommand(*fInstance, "Jingle", "disabled", false));
  commands->Add(NewCommand(*fInstance, "Bed", "bed"));

  Command("Jingle");  // the list is not active yet: nothing runs
  EXPECT_TRUE(Runs().empty());
  commands->SetActive(true);
  // Differs from the command in its first letter alone, and nothing runs: letter case counts here
  // as well.
  Command("jingle");
  EXPECT_TRUE(Runs().empty());
  Command("Jingle");
  auto runs = Runs();
  std::sort(runs.begin(), runs.end());  // each runs on its own thread
  EXPECT_EQ(runs, (std::vector<std::string>{"first", "second"}));
  Command("Bed;Jingle");
  // Two runs from before, one for Bed and two for Jingle make five; the disabled command still
  // stays silent.
  EXPECT_EQ(Runs().size(), 5u);
  commands->SetActive(false);

  auto vocabulary = StateLines(fInstance->GetCommandList());
  // The list of commands does not depend on running: the disabled command is included, and so are
  // the others after SetActive(false).
  EXPECT_EQ(std::count(vocabulary.begin(), vocabulary.end(), "Jingle"), 3);  // enabled or not
  EXPECT_EQ(std::count(vocabulary.begin(), vocabulary.end(), "Bed"), 1);
}

TEST_F(InstanceStateTest, ActionCommandsAreKeptAsXMLInTheirFile) {
  Start();
  auto commands = fInstance->GetActionCommandController()->GetCommands();
  commands->Add(NewCommand(*fInstance, "Jingle", "first"));
  commands->Add(NewCommand(*fInstance, "Off", "x", false));
  const std::string file = (fRoot / "config" / "ActionCommands.json").string();
  commands->SaveToFile(file);
  std::stringstream text;
  text << std::ifstream(file).rdbuf();
  const std::string xml = text.str();
  // The parts are searched one by one, so their order and the layout of the file are free. The
  // action list of a command is stored as escaped text inside its element, hence "&lt;ActionList".
  // The content is XML although the file name ends in .json.
  for (const char* part : {"<TActionCommandList>", "<TActionCommand Class=\"TActionCommand\">", "<Command>Jingle</Command>",
                           "<Enabled>on</Enabled>", "<Enabled>off</Enabled>", "&lt;ActionList"})
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
  commands.reset();  // before its instance goes

  // A new instance has to read the file from scratch. The text is kept in a string and written
  // again after SetUp, so the test does not depend on the old file still being there.
  TearDown();
  SetUp();
  {
    // The block around this stream closes the file before Start, so the instance does not read a
    // half-written one.
    std::ofstream out(fRoot / "config" / "ActionCommands.json");
    out << xml;
  }
  Start();
  commands = fInstance->GetActionCommandController()->GetCommands();
  ASSERT_EQ(commands->GetCount(), 2);
  EXPECT_EQ(commands->GetItem(0)->GetCommand(), "Jingle");
  // Shows that the escaped action list was not only stored but also read back as an object with
  // its action.
  EXPECT_EQ(commands->GetItem(0)->GetActions()->GetCount(), 1);
  EXPECT_FALSE(commands->GetItem(1)->GetEnabled());
  commands.reset();

  // A file holding something else is passed over: no commands.
  TearDown();
  SetUp();
  std::ofstream(fRoot / "config" / "ActionCommands.json") << "{\"not\": \"xml\"}";
  Start();
  EXPECT_EQ(fInstance->GetActionCommandController()->GetCommands()->GetCount(), 0);
}

/*
 * Gives REST tests a real server to talk to and a way to wait for what it reports. The fixture
 * builds a fresh folder and instance for each test, writes users straight into the auth database
 * and starts remotes, whose bound port then goes into the addresses curl is called with. The
 * message waiter stands apart from it: a queue handler files copies of the messages under a mutex
 * and wakes the test. A waiter has to go before the instance it was made with is finalized.
 */
#pragma once
// An instance with the core and REST modules, a REST remote on a port the
// system picks, users in its auth.db, and curl as the client.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <fstream>

#include "Classes/TestInstance.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/services/AccessControl.h"
#include "Net/Server/HTTPTestSupport.h"
#include "modules/REST/RESTModule.h"
#include "modules/REST/RESTRemote.h"

namespace skarvel::test {

// Records the messages an observable sends and lets the test wait for them
// (the limit only keeps a broken program from hanging the test).
class TRESTMessageWaiter {
public:
  TRESTMessageWaiter(IInstanceData& iInstance, const IObservablePtr& iObservable)
      : fObservable(iObservable), fQueue(CreateMessageQueue(mqtThread, iInstance, "TRESTMessageWaiter", false)) {
    // The handler is in place before observing begins, so no message can arrive without being
    // recorded.
    fQueue->SetOnMessage([this](const TMessageRec& iMessage) {
      TMessageRecorder::TEntry entry{iMessage.MessageType, {}, iMessage.ExtData};
      for (size_t i = 0; i < iMessage.DataCount(); ++i) entry.Data.push_back(iMessage.DataAt(i));
      {
        // The lock ends before the notification, so a woken test does not run straight into a
        // mutex that is still held.
        std::lock_guard<std::mutex> guard(fMutex);
        fEntries.push_back(std::move(entry));
      }
      fChanged.notify_all();
    });
    fQueue->BeginObserve(iObservable);
  }
  ~TRESTMessageWaiter() {
    // The queue is dropped here by hand: left to the members' reverse order of destruction, it
    // would outlive fEntries, fChanged and fMutex, which its handler uses.
    fQueue->EndObserve(fObservable);
    fQueue.reset();
  }
  // The entries of the type once there are at least iCount of them (fewer after the limit).
  std::vector<TMessageRecorder::TEntry> WaitFor(TMessageType iType, size_t iCount = 1, int iLimitMs = 5000) {
    std::unique_lock<std::mutex> lock(fMutex);
    auto of = [&] {
      std::vector<TMessageRecorder::TEntry> result;
      for (const auto& e : fEntries)
        if (e.Type == iType) result.push_back(e);
      return result;
    };
    // The condition is tested before any waiting, so messages that came earlier count too. Entries
    // are never removed: a second call for one message of the same type returns at once with the
    // old one, and a test that wants a further one must raise iCount.
    fChanged.wait_for(lock, std::chrono::milliseconds(iLimitMs), [&] { return of().size() >= iCount; });
    return of();
  }

  // The first entry of the type that iMatch accepts, waiting for it; nullptr after the limit.
  std::shared_ptr<TMessageRecorder::TEntry> WaitUntil(TMessageType iType,
                                                      const std::function<bool(const TMessageRecorder::TEntry&)>& iMatch,
                                                      int iLimitMs = 10000) {
    std::unique_lock<std::mutex> lock(fMutex);
    std::shared_ptr<TMessageRecorder::TEntry> found;
    // iMatch runs with fMutex held, so it must not call back into this waiter.
    fChanged.wait_for(lock, std::chrono::milliseconds(iLimitMs), [&] {
      for (const auto& e : fEntries)
        if (e.Type == iType && iMatch(e)) {
          // A copy, because fEntries may grow and move its elements once the lock is released.
          found = std::make_shared<TMessageRecorder::TEntry>(e);
          return true;
        }
      return false;
    });
    return found;
  }

private:
  IObservablePtr fObservable;
  std::unique_ptr<TMessageQueue> fQueue;
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::vector<TMessageRecorder::TEntry> fEntries;
};

class RESTInstanceFixture : public ::testing::Test {
protected:
  // The process id and test name keep runs side by side out of each other's folders. The
  // initializer needs a current test, which exists whenever a fixture is constructed.
  std::filesystem::path fRoot = std::filesystem::temp_directory_path() /
                                ("skarvel-rest-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TModuleClassListScope fModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TRESTModule>(),
                                  MakeModuleClass<TRESTActionsModule>()}};
  std::shared_ptr<TInstanceData> fInstance;
  std::shared_ptr<TRESTRemote> fRemote;

  void SetUp() override {
    std::filesystem::remove_all(fRoot);
    std::filesystem::create_directories(fRoot / "config");
    fInstance = NewRESTInstance(fRoot);
  }
  void TearDown() override {
    // The order matters: the server stops first, the remote is released before its instance is
    // finalized, and the folder goes last, when nothing here uses it any more. The null checks
    // cover tests that made no remote and a SetUp that failed early.
    if (fRemote) fRemote->SetActive(false);
    fRemote.reset();
    if (fInstance) fInstance->Finalize();
    fInstance.reset();
    std::filesystem::remove_all(fRoot);
  }

  // Static, so a test can run a second instance on another folder; it must finalize that one
  // itself, as TearDown knows only fInstance.
  static std::shared_ptr<TInstanceData> NewRESTInstance(const std::filesystem::path& iRoot) {
    std::filesystem::create_directories(iRoot / "config");
    TInstanceSettings settings;
    settings.RootFolder = iRoot.string();
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    return instance;
  }

  // A remote on a free port; iSetUp adjusts its settings before it turns on.
  std::shared_ptr<TRESTRemote> StartRemote(const std::function<void(TRESTRemote&)>& iSetUp = nullptr,
                                           TInstanceData* iInstance = nullptr) {
    auto remote = CreateInstanceObject<TRESTRemote>(iInstance ? *iInstance : *fInstance);
    // Port 0 lets the system choose, and GetBoundPort tells the result. iSetUp runs after this, so
    // it can still set a fixed port. The remote is only returned: a caller who wants TearDown to
    // stop it stores it in fRemote.
    remote->fPort = 0;
    remote->fSSLPort = 0;
    if (iSetUp) iSetUp(*remote);
    remote->SetActive(true);
    EXPECT_TRUE(remote->GetActive());
    return remote;
  }

  // A user of the remote's scope with a cheap password hash.
  void AddUser(const std::string& iName, const std::string& iPassword, const std::string& iPlugins,
               TInstanceData* iInstance = nullptr) {
    ISQLConnectionPtr db = (iInstance ? iInstance : fInstance.get())->GetAuthDatabaseConnection();
    // Built for its scope id, which the grant below needs to tie the user to the REST remote's
    // permissions.
    TSimpleAuthManager scope(db, TRESTRemote::AUTH_SCOPE, CreateInstanceObject<TRESTPermissions>(*fInstance));
    std::string salt, hash;
    TSimpleAuthManager::MakePasswordHash(iPassword, 10, salt, hash);
    auto insert = db->PrepareInsertStatement("id", "INSERT INTO auth_users (name, pw_salt, pw_hash) VALUES (:n, :s, :h)");
    insert->SetStringByName("n", iName);
    insert->SetStringByName("s", salt);
    insert->SetStringByName("h", hash);
    // The new row's id links the grant to the user; without the grant the account would have a
    // password but no permissions in this scope.
    int64_t id = insert->ExecuteInsert();
    auto grant = db->PrepareStatement("INSERT INTO auth_user_scopes (user_id, scope_id, permissions) VALUES (:u, :s, :p)");
    grant->SetIntByName("u", id);
    grant->SetIntByName("s", scope.GetScopeID());
    grant->SetStringByName("p", iPlugins);
    grant->ExecuteUpdatePrepared();
  }

  std::string URL(const std::string& iDocument, int iPort = 0) const {
    // With iPort 0 the bound port of fRemote is used, so fRemote must be set by then.
    return "http://127.0.0.1:" + std::to_string(iPort ? iPort : fRemote->GetBoundPort()) + iDocument;
  }

  struct TCurlAnswer {
    int Status = 0;
    std::string Body;
    std::string Headers;
  };
  // curl with the given arguments (written by the test); status and body.
  static TCurlAnswer Curl(const std::string& iArguments) {
    testnet::TTempFolder folder("rest-curl");
    int exitCode = 0;
    // Headers and body go to files of their own, which leaves the status code as the output's end.
    // The arguments are inserted as they stand, so the test does any quoting.
    std::string out = testnet::RunProgram("curl -sS -D '" + (folder / "headers") + "' -o '" + (folder / "body") +
                                              "' -w '%{http_code}' " + iArguments,
                                          &exitCode);
    TCurlAnswer answer;
    try {
      // Reads the last three characters, so text printed before the code does no harm. When no
      // answer came, curl writes 000 and Status becomes 0; output that is not a number gives -1.
      answer.Status = std::stoi(out.substr(out.size() >= 3 ? out.size() - 3 : 0));
    } catch (...) {
      answer.Status = -1;
    }
    // A file curl did not write reads as an empty string.
    std::ifstream body(folder / "body"), headers(folder / "headers");
    answer.Body.assign(std::istreambuf_iterator<char>(body), std::istreambuf_iterator<char>());
    answer.Headers.assign(std::istreambuf_iterator<char>(headers), std::istreambuf_iterator<char>());
    return answer;
  }
};

}  // namespace skarvel::test

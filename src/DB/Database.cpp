#include "DB/Database.h"

#include <cmath>

#include "Classes/core/AsyncExecution.h"
#include "Classes/core/DebugTools.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

TBaseDatabase::TBaseDatabase(IInstanceData& iInstance) : TConfigObject(iInstance) {
  fStandardAttributes = CreateInstanceObject<TStandardAttributeList>(iInstance, true);
}

TBaseDatabase::~TBaseDatabase() = default;

void TBaseDatabase::AfterMessageQueueCreated() {
  TConfigObject::AfterMessageQueueCreated();
  // Named before the configuration is read: sources of one class may share the name.
  fConnectThread = std::make_unique<TSimpleThread>(true, [this] { ConnectLoop(); }, "ConnectThread " + GetUniqueID());
  fConnectThread->Start();
}

void TBaseDatabase::BeforeDestruction() {
  fDestroying = true;
  fConnectThread.reset();  // terminates, wakes and waits
  TConfigObject::BeforeDestruction();
}

void TBaseDatabase::Log(TLogCategory iCategory, const std::string& iText) {
  if (auto log = Instance().GetSystemLog()) log->Log(iCategory, iText);
}

void TBaseDatabase::SetState(TDatabaseState iState) {
  TUpdateScope update(*this);
  fState = iState;
  fChanged = CHANGE_DATABASE_STATE;
  update.End();
}

void TBaseDatabase::WakeConnectThread() {
  if (fConnectThread) fConnectThread->SignalEvent();
}

std::string TBaseDatabase::GetCaption() {
  TReadScope read(*this);
  return DoGetCaption();
}

std::string TBaseDatabase::DoGetCaption() { return fCustomCaption.empty() ? GetDefaultCaption() : fCustomCaption; }

IStandardAttributeListPtr TBaseDatabase::GetStandardAttributes() { return fStandardAttributes; }

IPlaylistPtr TBaseDatabase::GetCurrentPlaylist(int iSubPlaylist) { return GetPlaylist(Now(), iSubPlaylist); }

IPlaylistPtr TBaseDatabase::GetNextPlaylist(int iSubPlaylist) { return GetPlaylist(Now() + 1.0 / 24, iSubPlaylist); }

void TBaseDatabase::CheckConnected() {
  if (GetState() != dsConnected) throw Exception("Not connected.");
}

void TBaseDatabase::ExecuteSQL(const std::string& iSQL) {
  TUpdateScope update(*this);
  CheckConnected();
  DoExecuteSQL(iSQL);
  update.End();
}

void TBaseDatabase::DoExecuteSQL(const std::string&) { throw Exception("not implemented"); }

IPlaylistItemPtr TBaseDatabase::LookupByExternalID(const std::string&) { throw Exception("Not supported"); }

void TBaseDatabase::LoadInlineData(const IPlaylistItemPtr& iItem) {
  if (!iItem) throw Exception("No item given");
  if (iItem->GetDatabase() != GetUniqueID()) throw Exception("The item is not one of " + GetCaption());
  const std::string id = iItem->GetDatabaseID();
  if (id.empty()) throw Exception("The item names no entry of " + GetCaption());
  auto entry = CreatePlaylistItem(id);
  if (!entry) throw Exception("Item " + id + " not found in " + GetCaption());
  iItem->Assign(entry);
}

void TDatabaseSearchHandler::Finish(const std::string& iErrorMessage) {
  TUpdateScope update(*this);
  fActive = false;
  fErrorMessage = iErrorMessage;
  fChanged |= fDefaultChangedDetails;
  update.End();
  fDone.SetEvent();
}

IDatabaseSearchHandlerPtr TBaseDatabase::SearchItems(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResultPlaylist) {
  if (!iResultPlaylist) throw Exception("No result playlist given");
  auto handler = CreateInstanceObject<TDatabaseSearchHandler>(Instance());
  auto self = Ref<TBaseDatabase>();
  TAsyncThread::Run(
      [self, handler, iOptions, iResultPlaylist] {
        std::string error;
        try {
          self->DoSearchItems(iOptions, iResultPlaylist);
        } catch (const std::exception& e) {
          error = e.what();
          self->Log(lcError, "Search for \"" + iOptions.Term + "\" failed: " + error);
        }
        handler->Finish(error);
      },
      "Database search");
  return handler;
}

IDatabaseSearchHandlerPtr TBaseDatabase::SearchSynchronously(const TDatabaseSearchOptions& iOptions,
                                                             const IPlaylistPtr& iResultPlaylist) {
  if (!iResultPlaylist) throw Exception("No result playlist given");
  DoSearchItems(iOptions, iResultPlaylist);
  return CreateInstanceObject<TSyncDatabaseSearchHandler>(Instance());
}

std::vector<std::pair<std::string, int>> TBaseDatabase::GetSubPlaylists() { return {{"Master Playlist", 3600}}; }

void TBaseDatabase::DoTurnOn() {
  TConfigObject::DoTurnOn();
  if (fState != dsDisconnected) return;
  Log(lcInfo, "Connecting to " + DoDescribeConnection());
  fLastConnectError.clear();
  SetState(dsConnecting);
  WakeConnectThread();
}

void TBaseDatabase::DoTurnOff() {
  TConfigObject::DoTurnOff();
  if (fState == dsDisconnected) return;
  DoDisconnect();
  SetState(dsDisconnected);
  NotifyObserversData(MSG_DATABASE_DISCONNECTED, {});
}

void TBaseDatabase::ConnectNow(bool iCheckSwitches) {
  TUpdateScope update(*this);
  if (iCheckSwitches && fActive) {
    update.End();
    return;
  }
  try {
    if (iCheckSwitches && !fEnabled) throw Exception("Cannot connect to database because connection is disabled.");
    DoConnect();
    SetState(dsConnected);
    NotifyObserversData(MSG_DATABASE_CONNECTED, {});
    if (iCheckSwitches) fActive = true;  // not through SetActive: DoTurnOn must not run
  } catch (const std::exception& e) {
    fErrorMessage = e.what();
    SetState(dsDisconnected);
    update.End();
    throw;
  }
  update.End();
}

void TBaseDatabase::ConnectPass() {
  // The database may be freed by a thread that holds its (shared) lock while
  // it waits for this thread to end: wait for the lock in steps, and give up
  // the pass when told to end, so that neither waits for the other forever.
  TSimpleThread* thread = TSimpleThread::Current();
  while (!BeginUpdateWithTimeout(ConnectLockStep))
    if (fDestroying || (thread && thread->Terminated())) return;
  try {
    ConnectPassLocked();
  } catch (...) {
    EndUpdateNoThrow(*this);
    throw;
  }
  EndUpdate();
}

void TBaseDatabase::ConnectPassLocked() {
  if (fState == dsConnected) {
    try {
      if (!ConnectionAlive()) throw Exception("connection lost");
    } catch (const std::exception& e) {
      SetState(dsConnecting);
      NotifyObserversData(MSG_DATABASE_DISCONNECTED, {});
      Log(lcError, "Lost connection to " + DoDescribeConnection() + ": " + e.what());
    }
  }
  if (fState == dsConnecting) {
    try {
      DoConnect();
      SetState(dsConnected);
      NotifyObserversData(MSG_DATABASE_CONNECTED, {});
      fLastConnectError.clear();
      Log(lcInfo, "Connected to " + DoDescribeConnection());
    } catch (const std::exception& e) {
      // A source that stays away would fill the log every pass: say it once until the failure changes.
      if (fLastConnectError != e.what()) {
        fLastConnectError = e.what();
        Log(lcError, "Error connecting to " + DoDescribeConnection() + ": " + e.what());
      }
    }
  }
  if (fState == dsConnected) DoConnectedTick();
}

void TBaseDatabase::ConnectLoop() {
  TSimpleThread* thread = TSimpleThread::Current();
  while (!fDestroying && !thread->Terminated()) {
    try {
      ConnectPass();
    } catch (const std::exception& e) {
      // A failing change handler must not end the loop.
      try {
        Log(lcError, "Error connecting to " + GetCaption() + ": " + e.what());
      } catch (...) {
      }
    }
    thread->WaitForEvent(ConnectInterval);
  }
}

}  // namespace skarvel

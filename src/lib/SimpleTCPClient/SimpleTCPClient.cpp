/*
 * Drives a connection from a single connect thread: ConnectLoop decides when to try, and
 * RunConnection carries one connection from the attempt through the watch to the close. The
 * asynchronous layer hooks in through DoAfterConnect and DoAfterDisconnect, so its read and write
 * threads exist for one connection only. Other threads change the atomic fActive and signal the
 * connect thread, which then acts on it. Settings, state, connection, queue and thread pointers
 * each have a mutex of their own, and owner callbacks run with none of them held.
 */
#include "lib/SimpleTCPClient/SimpleTCPClient.h"

#include <chrono>

#include <algorithm>

namespace skarvel {

// ---------------------------------------------------------------- TBaseSimpleTCPClient

TBaseSimpleTCPClient::TBaseSimpleTCPClient()
    : fConnectThread(std::make_unique<TSimpleThread>(true, [this] { ConnectLoop(); }, "ConnectThread")) {
  // The loop may run before a derived constructor has; as fActive is still false, it only waits
  // and calls no virtual method.
  fConnectThread->Start();
}

TBaseSimpleTCPClient::~TBaseSimpleTCPClient() { Shutdown(); }

// Derived and base destructors call this in turn; the empty fConnectThread makes the later calls
// do nothing. fActive goes first, so that the loop does not take the disconnect for a loss and
// reconnect.
void TBaseSimpleTCPClient::Shutdown() {
  if (!fConnectThread) return;
  fActive = false;
  fConnection.Disconnect();
  fConnectThread.reset();
}

void TBaseSimpleTCPClient::SetHost(const std::string& iHost) {
  std::lock_guard<std::mutex> guard(fSettingsMutex);
  fHost = iHost;
}

std::string TBaseSimpleTCPClient::GetHost() {
  std::lock_guard<std::mutex> guard(fSettingsMutex);
  return fHost;
}

void TBaseSimpleTCPClient::SetPort(int iPort) {
  std::lock_guard<std::mutex> guard(fSettingsMutex);
  fPort = iPort;
}

int TBaseSimpleTCPClient::GetPort() {
  std::lock_guard<std::mutex> guard(fSettingsMutex);
  return fPort;
}

void TBaseSimpleTCPClient::SetRetryDelays(int64_t iFirstMs, int64_t iMaxMs) {
  // A pause of 0 would stay 0 when doubled, so 1 ms is the least; SetRetryDelays(0, 0) gives 1 and
  // 1.
  fFirstRetryDelay = std::max<int64_t>(iFirstMs, 1);
  fMaxRetryDelay = std::max<int64_t>(iMaxMs, fFirstRetryDelay);
}

void TBaseSimpleTCPClient::SetThreadNamePostfix(const std::string& iPostfix) {
  {
    std::lock_guard<std::mutex> guard(fSettingsMutex);
    fThreadNamePostfix = iPostfix;
  }
  // Only the connect thread is renamed at once; the read and write threads take the postfix when
  // the next connection creates them.
  if (fConnectThread) fConnectThread->SetThreadName("ConnectThread " + iPostfix);
}

std::string TBaseSimpleTCPClient::GetThreadNamePostfix() {
  std::lock_guard<std::mutex> guard(fSettingsMutex);
  return fThreadNamePostfix;
}

void TBaseSimpleTCPClient::SetActive(bool iValue) {
  // Only the call that changes the value goes on, so a repeated switch-off returns without
  // waiting.
  if (fActive.exchange(iValue) == iValue) return;
  if (fConnectThread) fConnectThread->SignalEvent();
  if (iValue) return;
  fConnection.Disconnect();
  // The connect thread reports csDisabled once it has let the connection go.
  std::unique_lock<std::mutex> lock(fStateMutex);
  fStateChanged.wait(lock, [this] { return fState.load() == csDisabled; });
}

void TBaseSimpleTCPClient::SetState(TTCPConnectionState iState) {
  {
    std::lock_guard<std::mutex> guard(fStateMutex);
    // Changed under the mutex SetActive waits with, so its wake-up cannot fall between its check
    // and its wait. An unchanged state raises no event.
    if (fState.exchange(iState) == iState) return;
  }
  fStateChanged.notify_all();
  if (OnStateChange) OnStateChange(iState);
}

void TBaseSimpleTCPClient::Log(TTCPLogLevel iLevel, const std::string& iText) {
  if (OnLog) OnLog(iLevel, iText);
}

void TBaseSimpleTCPClient::DoAfterConnect() {
  if (OnNewConnection) OnNewConnection();
}

void TBaseSimpleTCPClient::DoAfterDisconnect() {
  if (OnDisconnect) OnDisconnect();
}

void TBaseSimpleTCPClient::ConnectLoop() {
  TSimpleThread* self = TSimpleThread::Current();
  int64_t delay = fFirstRetryDelay;
  bool failing = false;
  while (!self->Terminated()) {
    // Wake-ups given before this look are answered by it.
    self->ClearEvent();
    if (!fActive) {
      SetState(csDisabled);
      failing = false;
      delay = fFirstRetryDelay;
      self->WaitForEvent(10000);
      continue;
    }
    try {
      if (RunConnection(failing)) {
        // The connection ended: the next attempt follows at once.
        failing = false;
        delay = fFirstRetryDelay;
        continue;
      }
    } catch (const std::exception& e) {
      // RunConnection handles a failed connect itself; what arrives here, such as an exception
      // from OnStateChange, counts as a failed attempt.
      Log(llError, e.what());
    }
    self->ClearEvent();
    // SetActive changes fActive before it signals, so a signal just cleared still shows here;
    // without this look the switch-off would wait out the whole pause.
    if (!fActive) continue;
    // Retries in the error state are silent; the pause grows with each.
    if (!failing) delay = fFirstRetryDelay;
    failing = true;
    self->WaitForEvent(delay);
    // With the default 5000 and 60000 the pauses are 5, 10, 20, 40, 60 and again 60 seconds.
    delay = std::min<int64_t>(delay * 2, fMaxRetryDelay);
  }
  SetState(csDisabled);
}

bool TBaseSimpleTCPClient::RunConnection(bool iQuiet) {
  TSimpleThread* self = TSimpleThread::Current();
  const std::string host = GetHost();
  const int port = GetPort();
  const std::string address = host + ":" + std::to_string(port);
  if (!iQuiet) {
    SetState(csConnecting);
    Log(llInfo, "Connecting to " + address);
  }
  try {
    fConnection.Connect(host, port, fConnectTimeout);
    // A switch-off can come while Connect is still at work; the throw takes the new connection
    // through the same clean-up as a failure, but without reporting an error.
    if (!fActive || self->Terminated()) throw ETCPError("Connection aborted");
  } catch (const std::exception& e) {
    fConnection.Close();
    if (!fActive || self->Terminated()) return false;
    if (!iQuiet || fState.load() != csError) {
      SetState(csError);
      Log(llError, std::string("Unable to connect: ") + e.what());
    }
    return false;
  }
  fConnection.SetReadTimeout(fReadTimeout);
  fConnection.SetNoDelay(true);
  Log(llInfo, "Connection to " + address + " established");
  SetState(csConnected);
  try {
    // An exception from here is reported but does not end the connection.
    DoAfterConnect();
  } catch (const std::exception& e) {
    Log(llError, std::string("DoAfterConnect: ") + e.what());
    if (OnHandleException) OnHandleException(e);
  }
  while (fActive && !self->Terminated()) {
    bool connected;
    {
      std::lock_guard<std::mutex> guard(fConnectionMutex);
      connected = fConnection.Connected();
    }
    if (!connected) break;
    // The read thread's wake-up cuts this short when its loop ends; otherwise a loss is noticed
    // within about a second.
    self->WaitForEvent(1000);
  }
  // Disconnected first and closed last, because the read and write threads use the connection
  // until DoAfterDisconnect has ended them.
  fConnection.Disconnect();
  try {
    DoAfterDisconnect();
  } catch (const std::exception& e) {
    Log(llError, std::string("DoAfterDisconnect: ") + e.what());
    if (OnHandleException) OnHandleException(e);
  }
  {
    std::lock_guard<std::mutex> guard(fConnectionMutex);
    fConnection.Close();
  }
  // After a switch-off the state is left as it is; ConnectLoop sets csDisabled next, which
  // releases SetActive.
  if (fActive && !self->Terminated()) {
    SetState(csError);
    Log(llError, "Connection lost");
  } else {
    Log(llError, "Connection closed");
  }
  return true;
}

void TBaseSimpleTCPClient::WakeConnectThread() {
  if (fConnectThread) fConnectThread->SignalEvent();
}

// ---------------------------------------------------------------- TBaseSimpleAsyncTCPClient

TBaseSimpleAsyncTCPClient::TBaseSimpleAsyncTCPClient() = default;

// Stopping must happen here at the latest: in the base destructor the virtual call would no longer
// reach this class's DoAfterDisconnect, which ends the two threads.
TBaseSimpleAsyncTCPClient::~TBaseSimpleAsyncTCPClient() { Shutdown(); }

void TBaseSimpleAsyncTCPClient::Write(const std::string& iBytes) {
  {
    std::lock_guard<std::mutex> guard(fWriteBufferMutex);
    fWriteBuffer += iBytes;
  }
  std::lock_guard<std::mutex> guard(fThreadsMutex);
  if (fWriteThread) fWriteThread->SignalEvent();
}

bool TBaseSimpleAsyncTCPClient::Flush(int iTimeoutMs) {
  {
    std::lock_guard<std::mutex> guard(fThreadsMutex);
    if (!fWriteThread) return false;
    fWriteThread->SignalEvent();
  }
  std::unique_lock<std::mutex> lock(fWriteBufferMutex);
  // An empty queue is not enough, since WriteLoop takes the bytes out before it writes them;
  // fWriting covers that time.
  return fWritten.wait_for(lock, std::chrono::milliseconds(iTimeoutMs),
                           [this] { return fWriteBuffer.empty() && !fWriting; });
}

void TBaseSimpleAsyncTCPClient::DoAfterConnect() {
  const std::string postfix = GetThreadNamePostfix();
  {
    std::lock_guard<std::mutex> guard(fThreadsMutex);
    fReadThread = std::make_unique<TSimpleThread>(true, [this] { RunReadLoop(); }, "ReadThread " + postfix);
    fReadThread->SetWaitsOutsideClock();
    fWriteThread = std::make_unique<TSimpleThread>(true, [this] { WriteLoop(); }, "WriteThread " + postfix);
    fWriteThread->SetWaitsOutsideClock();
    fReadThread->Start();
    fWriteThread->Start();
  }
  // Comes after the threads are started, so OnNewConnection can already use Write and Flush.
  TBaseSimpleTCPClient::DoAfterConnect();
}

void TBaseSimpleAsyncTCPClient::DoAfterDisconnect() {
  // Moved out under the lock but ended outside it, as a callback still running on the read thread
  // may call Write, which needs fThreadsMutex.
  std::unique_ptr<TSimpleThread> reader, writer;
  {
    std::lock_guard<std::mutex> guard(fThreadsMutex);
    reader = std::move(fReadThread);
    writer = std::move(fWriteThread);
  }
  reader.reset();
  writer.reset();
  {
    std::lock_guard<std::mutex> guard(fWriteBufferMutex);
    fWriteBuffer.clear();
    fWriting = false;
  }
  fWritten.notify_all();
  // The queue is emptied before this, so bytes written from OnDisconnect are kept for the next
  // connection.
  TBaseSimpleTCPClient::DoAfterDisconnect();
}

void TBaseSimpleAsyncTCPClient::RunReadLoop() {
  try {
    ReadLoop();
  } catch (...) {
  }
  // The connect thread learns of the end at once rather than at its next look.
  WakeConnectThread();
}

void TBaseSimpleAsyncTCPClient::WriteLoop() {
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    std::string bytes;
    {
      std::lock_guard<std::mutex> guard(fWriteBufferMutex);
      // Takes the whole queue at once, so Write never waits for the network. The first pass also
      // picks up bytes queued before this thread existed.
      bytes.swap(fWriteBuffer);
      fWriting = !bytes.empty();
    }
    if (!bytes.empty()) {
      try {
        Connection().Write(bytes);
      } catch (...) {
        // Dropped: the connect thread notices the loss and reconnects.
      }
      {
        std::lock_guard<std::mutex> guard(fWriteBufferMutex);
        fWriting = false;
      }
      fWritten.notify_all();
      continue;
    }
    self->WaitForEvent(INFINITE_WAIT);
  }
}

// ---------------------------------------------------------------- TSimpleAsyncTCPClient

void TSimpleAsyncTCPClient::ReadLoop() {
  if (!OnReceive) throw EAssertionFailed("OnReceive event is not set");
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    try {
      OnReceive();
    } catch (const ETCPClosed&) {
      break;  // the connect thread reports the loss
    } catch (const std::exception& e) {
      if (!self->Terminated()) Log(llError, std::string("Read error: ") + e.what());
      // Ending this loop alone would leave RunConnection watching an open connection; the
      // disconnect lets it see the end.
      Connection().Disconnect();
      break;
    }
  }
}

// ---------------------------------------------------------------- TSimpleBufferedAsyncTCPClient

void TSimpleBufferedAsyncTCPClient::ReadLoop() {
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    // False can mean a quiet interval or a lost connection, hence the Connected check before
    // OnNoData. The interval is read anew for each wait.
    if (Connection().WaitForData(fNoDataInterval)) {
      const std::string bytes = Connection().ReadAvailable();
      if (!bytes.empty() && OnData) OnData(bytes);
    } else if (!Connection().Connected()) {
      break;
    } else if (OnNoData) {
      OnNoData();
    }
  }
}

}  // namespace skarvel

#pragma once
// Keeps one outgoing TCP connection alive without blocking its owner. A
// connect thread connects, watches the connection and reconnects with a
// growing pause; the asynchronous variants add a read thread and a write
// thread with a write queue, the buffered one hands every received block to
// its owner. Pauses are waits on the clock; socket waits are not.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Classes/core/SimpleThread.h"
#include "lib/SimpleTCPClient/TCPConnection.h"

namespace skarvel {

enum TTCPConnectionState { csDisabled, csConnecting, csConnected, csError };
enum TTCPLogLevel { llInfo, llWarning, llError };

class TBaseSimpleTCPClient {
public:
  using TStateEvent = std::function<void(TTCPConnectionState iState)>;
  using TNotifyEvent = std::function<void()>;
  using TLogEvent = std::function<void(TTCPLogLevel iLevel, const std::string& iText)>;
  using TExceptionEvent = std::function<void(const std::exception& iException)>;

  TBaseSimpleTCPClient();
  virtual ~TBaseSimpleTCPClient();
  TBaseSimpleTCPClient(const TBaseSimpleTCPClient&) = delete;
  TBaseSimpleTCPClient& operator=(const TBaseSimpleTCPClient&) = delete;

  // Settings are taken at the next attempt.
  void SetHost(const std::string& iHost);
  std::string GetHost();
  void SetPort(int iPort);
  int GetPort();
  void SetConnectTimeout(int iMilliseconds) { fConnectTimeout = iMilliseconds; }
  int GetConnectTimeout() const { return fConnectTimeout; }
  // 0 leaves reads without a limit.
  void SetReadTimeout(int iMilliseconds) { fReadTimeout = iMilliseconds; }
  int GetReadTimeout() const { return fReadTimeout; }
  // The pause after the first failed attempt; it doubles with each further
  // failure up to the maximum, and starts again once a connection was made.
  void SetRetryDelays(int64_t iFirstMs, int64_t iMaxMs);

  // Switching off disconnects at once and returns when the state is
  // csDisabled; never from a callback that runs on the connect thread.
  void SetActive(bool iValue);
  bool GetActive() const { return fActive.load(); }
  TTCPConnectionState GetState() const { return fState.load(); }
  // Renames the threads: "ConnectThread ", "ReadThread ", "WriteThread " + the postfix.
  void SetThreadNamePostfix(const std::string& iPostfix);
  std::string GetThreadNamePostfix();

  // The open connection, for owners that read from and write to it
  // directly; only while connected.
  TTCPConnection& Connection() { return fConnection; }
  std::mutex& ConnectionMutex() { return fConnectionMutex; }

  // Set the callbacks before switching on. They run on the connect thread.
  TStateEvent OnStateChange;
  TNotifyEvent OnNewConnection;
  TNotifyEvent OnDisconnect;
  TLogEvent OnLog;
  TExceptionEvent OnHandleException;

protected:
  virtual void DoAfterConnect();
  virtual void DoAfterDisconnect();
  void Log(TTCPLogLevel iLevel, const std::string& iText);
  // Makes the connect thread look at the connection now.
  void WakeConnectThread();
  // Call at the start of a derived destructor: stops the threads while the derived parts still exist.
  void Shutdown();

private:
  void ConnectLoop();
  // One connection from the attempt to its end; false when the attempt failed.
  bool RunConnection(bool iQuiet);
  void SetState(TTCPConnectionState iState);

  std::mutex fSettingsMutex;
  std::string fHost;
  int fPort = 0;
  std::string fThreadNamePostfix;
  std::atomic<int> fConnectTimeout{10000};
  std::atomic<int> fReadTimeout{0};
  std::atomic<int64_t> fFirstRetryDelay{5000};
  std::atomic<int64_t> fMaxRetryDelay{60000};
  std::atomic<bool> fActive{false};
  std::atomic<TTCPConnectionState> fState{csDisabled};
  std::mutex fStateMutex;
  std::condition_variable fStateChanged;
  TTCPConnection fConnection;
  std::mutex fConnectionMutex;
  std::unique_ptr<TSimpleThread> fConnectThread;
};

class TBaseSimpleAsyncTCPClient : public TBaseSimpleTCPClient {
public:
  TBaseSimpleAsyncTCPClient();
  ~TBaseSimpleAsyncTCPClient() override;

  // Queues the bytes for the write thread; never touches the network. Bytes
  // queued while no connection is up wait for the next one; those left at a
  // disconnect are dropped.
  void Write(const std::string& iBytes);
  // Waits until the queued bytes are written, at most iTimeoutMs of real
  // time (the write thread waits on its socket, not on the clock): a last
  // word before switching off. False when bytes are left, also without a
  // connection to take them.
  bool Flush(int iTimeoutMs);

protected:
  void DoAfterConnect() override;
  void DoAfterDisconnect() override;
  // The read thread's body.
  virtual void ReadLoop() = 0;

private:
  void RunReadLoop();
  void WriteLoop();

  std::mutex fThreadsMutex;
  std::mutex fWriteBufferMutex;
  std::condition_variable fWritten;
  std::string fWriteBuffer;
  bool fWriting = false;
  std::unique_ptr<TSimpleThread> fReadThread;
  std::unique_ptr<TSimpleThread> fWriteThread;
};

// The owner reads from Connection() inside OnReceive, which is called again
// and again on the read thread while the connection lasts.
class TSimpleAsyncTCPClient : public TBaseSimpleAsyncTCPClient {
public:
  ~TSimpleAsyncTCPClient() override { Shutdown(); }
  TNotifyEvent OnReceive;

protected:
  void ReadLoop() override;
};

// Hands every block of received bytes to OnData, and calls OnNoData after
// each NoDataInterval without data.
class TSimpleBufferedAsyncTCPClient : public TBaseSimpleAsyncTCPClient {
public:
  ~TSimpleBufferedAsyncTCPClient() override { Shutdown(); }
  std::function<void(const std::string& iBytes)> OnData;
  TNotifyEvent OnNoData;
  void SetNoDataInterval(int iMilliseconds) { fNoDataInterval = iMilliseconds; }

protected:
  void ReadLoop() override;

private:
  std::atomic<int> fNoDataInterval{1000};
};

}  // namespace skarvel

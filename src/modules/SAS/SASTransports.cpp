/*
 * Carries the SAS byte stream over a COM port or a TCP connection. The serial remote opens and
 * releases its port directly when it is turned on and off, and gets its bytes through messages.
 * The TCP remote only wakes its connect thread, which compares the wanted state with fConnected
 * and connects or disconnects, while a second thread reads and reports a lost line. Both threads
 * go through StatusChanged, which initialises the console or forgets the faders. Where both locks
 * are needed, the remote's is taken before the connection lock.
 */
#include "modules/SAS/SASTransports.h"

#include "Classes/core/DebugTools.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

// ---------------------------------------------------------------- serial

void TSerialSASRemote::DoTurnOn() {
  TBaseSASRemote::DoTurnOn();
  fComPort.Open(Instance(), fPort, GetMessageHandle());
  // Sends commands, so the port has to be open by now; otherwise SendRawData raises.
  InitializeConsole();
}

void TSerialSASRemote::DoTurnOff() {
  // The reset needs the port, so it comes before the release. The fader state is cleared even when
  // the reset fails.
  if (fComPort.IsOpen()) {
    try {
      ResetConsole();
    } catch (const std::exception&) {
      // the line is gone: nothing to reset
    }
    ClearFaderState();
  }
  fComPort.Release(GetMessageHandle());
  TBaseSASRemote::DoTurnOff();
}

void TSerialSASRemote::SendRawData(const std::string& iBytes) {
  TReadScope read(*this);
  if (!fComPort.Send(iBytes)) throw EMessage("SAS: Serial port is not open");
}

void TSerialSASRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseSASRemote::DoProcessMessage(iMessage);
  std::string bytes;
  // Data is taken from the port only while the remote is enabled and active. TakeData tells
  // whether the message was this port's and fills the buffer.
  if (fEnabled && fActive && fComPort.TakeData(iMessage, bytes)) DataReceived(bytes);
}

std::string TSerialSASRemote::DoGetCaption() { return GetObjectClassDescription() + " (" + fPort + ")"; }

// ---------------------------------------------------------------- TCP

TIPSASRemote::~TIPSASRemote() { StopThreads(); }

void TIPSASRemote::BeforeDestruction() {
  TBaseSASRemote::BeforeDestruction();
  StopThreads();
}

void TIPSASRemote::SetPort(int iValue) {
  // Checked before the write, so a refused value leaves the old port in place.
  if (iValue < 0 || iValue > 65535) throw ERangeError("Port " + std::to_string(iValue) + " is out of range");
  WriteFieldEx(fPort, iValue, 0x1004);
}

std::string TIPSASRemote::DoGetCaption() {
  return GetObjectClassDescription() + " (" + fHost + ":" + std::to_string(fPort) + ")";
}

void TIPSASRemote::AfterMessageQueueCreated() {
  TBaseSASRemote::AfterMessageQueueCreated();
  // Both thread objects exist before either starts, because StatusChanged, which runs on both,
  // signals the connect thread.
  fConnectThread = std::make_unique<TSimpleThread>(true, [this] { ConnectLoop(); }, "IPSASRemote ConnectThread");
  fReceiveThread = std::make_unique<TSimpleThread>(true, [this] { ReceiveLoop(); }, "IPSASRemote ReceiveThread");
  fConnectThread->Start();
  fReceiveThread->Start();
}

// Runs from BeforeDestruction and again from the destructor; the second time both thread pointers
// are null. Disconnect is called without the connection lock, because the connect thread may hold
// that for up to 10 s during an attempt.
void TIPSASRemote::StopThreads() {
  if (fReceiveThread) fReceiveThread->Terminate();
  if (fConnectThread) fConnectThread->Terminate();
  // A connect or read in progress ends at once.
  fConnection.Disconnect();
  fReceiveThread.reset();
  fConnectThread.reset();
  std::lock_guard<std::recursive_mutex> guard(fConnectionLock);
  fConnected = false;
  fConnection.Close();
}

void TIPSASRemote::DoTurnOn() {
  TBaseSASRemote::DoTurnOn();
  // A restart for new settings keeps the line: the console selects the new sources now.
  if (fConnected) InitializeConsole();
  // Connecting is left to the thread, so turning on does not wait for a slow host.
  if (fConnectThread) fConnectThread->SignalEvent();
}

// Nothing is closed here. The connect thread finds the remote inactive, resets the console and
// then drops the line.
void TIPSASRemote::DoTurnOff() {
  TBaseSASRemote::DoTurnOff();
  if (fConnectThread) fConnectThread->SignalEvent();
}

void TIPSASRemote::SendRawData(const std::string& iBytes) {
  // Held over both the test and the write, so the other thread cannot close the connection between
  // them.
  std::lock_guard<std::recursive_mutex> guard(fConnectionLock);
  if (!fConnected) throw EMessage("SAS: Not connected");
  fConnection.Write(iBytes);
}

void TIPSASRemote::StatusChanged(bool iConnected, const std::string& iText) {
  if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcInfo, "SAS: " + iText);
  TUpdateScope update(*this);
  if (iConnected) {
    // Set before the console is initialised, because SendRawData refuses to send without it.
    fConnected = true;
    ClearReceiveBuffer();
    InitializeConsole();
  } else {
    {
      std::lock_guard<std::recursive_mutex> guard(fConnectionLock);
      fConnected = false;
      fConnection.Close();
    }
    ClearFaderState();
  }
  update.End();
  // After a loss this starts the reconnect at once, where the connect thread might otherwise sleep
  // for up to 10 s.
  if (fConnectThread) fConnectThread->SignalEvent();
}

void TIPSASRemote::ConnectLoop() {
  TSimpleThread* self = TSimpleThread::Current();
  std::string lastError;
  while (!self->Terminated()) {
    bool active = false;
    std::string host;
    int port = 0;
    {
      // The settings are copied under the remote's lock, and the attempt then runs without it, so
      // the remote stays usable meanwhile.
      TReadScope read(*this);
      active = fEnabled && fActive;
      host = fHost;
      port = fPort;
    }
    int64_t wait = KeepAliveMs;
    if (!active && fConnected) {
      // A planned end: the console is reset first. The remote's lock comes
      // before the connection lock, as everywhere.
      {
        TUpdateScope update(*this);
        try {
          ResetConsole();
        } catch (const std::exception&) {
          // the line went meanwhile
        }
        update.End();
      }
      StatusChanged(false, "Disconnected");
      // Forgotten so that the next failure is logged even if its text is the same as before.
      lastError.clear();
    } else if (active && !fConnected) {
      // The error is carried out of the locked block as text, because StatusChanged takes the
      // remote's lock and must not be called with the connection lock held.
      std::string error;
      {
        std::lock_guard<std::recursive_mutex> guard(fConnectionLock);
        try {
          fConnection.Close();
          fConnection.Connect(host, port, ConnectTimeoutMs);
          fConnection.SetNoDelay(true);
        } catch (const std::exception& e) {
          error = e.what();
          fConnection.Close();
        }
      }
      // StopThreads may have ended the attempt, so its outcome is neither logged nor reported.
      if (self->Terminated()) break;
      if (error.empty()) {
        lastError.clear();
        try {
          StatusChanged(true, "Connected to " + host + ":" + std::to_string(port));
        } catch (const std::exception& e) {
          if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcError, std::string("SAS: ") + e.what());
        }
      } else {
        // One line for a run of the same failure, not one a second.
        if (error != lastError)
          if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcError, "SAS: " + error);
        lastError = error;
        wait = RetryMs;
      }
    }
    // Also runs directly after a successful connect and on each early wake-up, so 10 s is the
    // longest pause between polls, not a fixed beat.
    if (fConnected && active) {
      try {
        TReadScope read(*this);
        SendSASCommand(SAS_GET_DEVSTATUS, {});
      } catch (const std::exception&) {
        // a dead line shows on the receive side
      }
    }
    self->WaitForEvent(wait);
  }
}

void TIPSASRemote::ReceiveLoop() {
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    std::string bytes;
    bool lost = false;
    {
      // Only the read happens under this lock. The bytes are handled after its release, as that
      // needs the remote's lock first.
      std::lock_guard<std::recursive_mutex> guard(fConnectionLock);
      if (fConnected) {
        try {
          bytes = fConnection.ReadAvailable();
          lost = !fConnection.Connected();
        } catch (const std::exception&) {
          lost = true;
        }
      }
    }
    try {
      if (!bytes.empty()) {
        TUpdateScope update(*this);
        DataReceived(bytes);
        update.End();
      }
      // Comes after the data, so bytes that arrived just before the loss are still handled. During
      // shutdown it is skipped, since StopThreads closes the connection itself.
      if (lost && !self->Terminated()) StatusChanged(false, "Connection lost");
    } catch (const std::exception& e) {
      if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcError, std::string("SAS Receive: ") + e.what());
      SaveDebugBugReport(Instance(), false);
    }
    self->WaitForEvent(ReceivePollMs);
  }
}

}  // namespace skarvel

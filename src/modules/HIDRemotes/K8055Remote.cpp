/*
 * Runs a K8055 board from one poll thread. Callers put output commands in a queue and wake the
 * thread; PollLoop opens the board when needed, drains the queue into a single output report,
 * reads the newest inputs, runs the commands for changed inputs and then waits for the interval or
 * a wake-up. fQueueMutex guards the queue, the outputs and the settings copied for the thread, and
 * is released before any board access, logging or command. Input state reaches callers through the
 * atomic fLastStatus.
 */
#include "modules/HIDRemotes/K8055Remote.h"

#include <algorithm>

#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

// Input n ends up in bit n - 1. A first byte of 0x91 gives 1 | 4 | 16 = 21: inputs 1, 3 and 5 are
// on.
int K8055InputBits(const THIDBytes& iReport) {
  if (iReport.empty()) return 0;
  const int b = iReport[0];
  // The board reports inputs 1 to 5 in bits 4, 5, 0, 6 and 7 of its first byte.
  return (b >> 4 & 0x03) | (b << 2 & 0x04) | (b >> 3 & 0x18);
}

THIDBytes K8055OutputReport(uint8_t iDigital, uint8_t iAnalog1, uint8_t iAnalog2) {
  return {5, iDigital, iAnalog1, iAnalog2, 0, 0, 0, 0};  // 5: set analogue and digital outputs
}

TK8055Remote::~TK8055Remote() { fPollThread.reset(); }

bool TK8055Remote::ReadDigitalChannel(int iChannel) {
  // The range test comes first, so the shift count stays within 0..4.
  return iChannel >= 1 && iChannel <= 5 && (fLastStatus.load() >> (iChannel - 1) & 1);
}

void TK8055Remote::SetConfigData(const TK8055RemoteConfigData& iValue) {
  WriteField(fConfigData, iValue);
  std::lock_guard lock(fQueueMutex);
  // The poll thread reads this copy, so new commands apply from its next cycle.
  fActiveCommands = iValue;
}

size_t TK8055Remote::PendingCommandCount() {
  std::lock_guard lock(fQueueMutex);
  return fPendingCommands.size();
}

// Also accepts commands while switched off; they wait for the next switch-on.
void TK8055Remote::Queue(const TPendingCommand& iCommand) {
  bool overflow = false;
  {
    std::lock_guard lock(fQueueMutex);
    fPendingCommands.push_back(iCommand);
    // The 257th command pushes out the first.
    if (fPendingCommands.size() > kMaxPendingCommands) {
      // No board takes them: the newest settings matter, the oldest go.
      fPendingCommands.pop_front();
      // One warning per jam: DrainQueue clears the flag once the queue has been taken.
      overflow = !fOverflowLogged;
      fOverflowLogged = true;
    }
  }
  if (overflow) Log(lcWarning, "K8055 error: output commands dropped while the board does not answer");
  // Locked again so that DoTurnOff cannot take the thread away between the test and the signal.
  std::lock_guard lock(fQueueMutex);
  if (fPollThread) fPollThread->SignalEvent();
}

IConfigValuesPtr TK8055Remote::DoGetConfig() {
  IConfigValuesPtr values = TBaseRemote::DoGetConfig();
  for (int input = 1; input <= 5; ++input)
    for (bool on : {true, false}) {
      const std::string& command = fConfigData.Commands[static_cast<size_t>(input - 1)][on];
      if (!command.empty()) values->WriteString("Port" + std::to_string(input) + (on ? "on" : "off"), command);
    }
  return values;
}

void TK8055Remote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseRemote::DoSetConfig(iValues);
  for (int input = 1; input <= 5; ++input)
    for (bool on : {true, false})
      fConfigData.Commands[static_cast<size_t>(input - 1)][on] =
          iValues->ReadString("Port" + std::to_string(input) + (on ? "on" : "off"), "");
}

// Swallows logging failures, which would otherwise escape from PollLoop's own catch blocks.
void TK8055Remote::Log(TLogCategory iCategory, const std::string& iText) {
  try {
    if (auto log = Instance().GetSystemLog()) log->Log(iCategory, iText);
  } catch (...) {
  }
}

// Does not open the board, so a missing one does not fail the switch-on; PollLoop keeps trying.
void TK8055Remote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  fAccess = Instance().GetService<IHIDAccess>();
  if (!fAccess) fAccess = HIDAPIAccess();
  auto thread = std::make_unique<TSimpleThread>(true, [this] { PollLoop(); }, "K8055Remote PollThread");
  thread->SetWaitsOutsideClock();
  {
    std::lock_guard lock(fQueueMutex);
    // PollLoop begins by taking this mutex, so it cannot see the settings half copied.
    fActiveCommands = fConfigData;
    fActiveAddress = fDeviceAddress;
    fActiveInterval = fUpdateInterval;
    fPollThread = std::move(thread);
    fPollThread->Start();
  }
}

void TK8055Remote::DoTurnOff() {
  std::unique_ptr<TSimpleThread> thread;
  {
    std::lock_guard lock(fQueueMutex);
    // Moved out so that the wait happens without the mutex, which PollLoop needs to finish its
    // cycle; waiting with it held would deadlock.
    thread = std::move(fPollThread);
  }
  thread.reset();  // told to stop, woken, waited for; it closes the board
  TBaseRemote::DoTurnOff();
}

void TK8055Remote::DoUpdate() {
  TBaseRemote::DoUpdate();
  // The interval counts from the next cycle; the address from the next switch-on.
  std::lock_guard lock(fQueueMutex);
  fActiveInterval = fUpdateInterval;
}

// Folds the queued commands, in order, into the stored outputs and sends one report. From all off,
// set 1, set 4, clear 1 leaves fDigital at 0x08. Channels out of range change nothing.
void TK8055Remote::DrainQueue(IHIDDevice& iDevice) {
  THIDBytes report;
  {
    std::lock_guard lock(fQueueMutex);
    if (fPendingCommands.empty() && !fResendOutputs) return;
    fResendOutputs = false;
    for (const auto& command : fPendingCommands) {
      const int channel = command.Channel;
      switch (command.CommandType) {
        case ctSetDigital:
          if (channel >= 1 && channel <= 8) fDigital = static_cast<uint8_t>(fDigital | 1 << (channel - 1));
          break;
        case ctClearDigital:
          if (channel >= 1 && channel <= 8) fDigital = static_cast<uint8_t>(fDigital & ~(1 << (channel - 1)));
          break;
        case ctClearAllDigital: fDigital = 0; break;
        case ctOutputAnalog:
          if (channel == 1) fAnalog1 = static_cast<uint8_t>(std::clamp(command.Value, 0, 255));
          if (channel == 2) fAnalog2 = static_cast<uint8_t>(std::clamp(command.Value, 0, 255));
          break;
      }
    }
    fPendingCommands.clear();
    fOverflowLogged = false;
    report = K8055OutputReport(fDigital, fAnalog1, fAnalog2);
  }
  // If this throws, the commands are not lost: their effect is in the stored outputs, which are
  // sent again after the reopen.
  iDevice.WriteReport(0, report);
}

void TK8055Remote::PollLoop() {
  TSimpleThread* self = TSimpleThread::Current();
  int address = 0;
  {
    std::lock_guard lock(fQueueMutex);
    address = fActiveAddress;  // a new address takes effect at the next switch-on
  }
  // Address 2 opens product 0x5502.
  const auto product = static_cast<uint16_t>(K8055_PRODUCT_ID + address);
  IHIDDevicePtr device;
  bool lost = false, opened = false;
  // Starts at all off, so inputs already on at switch-on run their "on" commands. It also survives
  // a lost board: changes made meanwhile are noticed on return.
  int previous = 0;
  while (!self->Terminated()) {
    if (!device) {
      try {
        device = fAccess->Open(K8055_VENDOR_ID, product, "");
        device->SetNonBlockingRead(true);
        if (lost) Log(lcInfo, "K8055 board " + std::to_string(address) + " found again");
        // Skipped on the first open of a run, when outputs are written only if commands are
        // queued.
        if (opened) {
          // A board that was away lost its outputs.
          std::lock_guard lock(fQueueMutex);
          fResendOutputs = true;
        }
        lost = false;
        opened = true;
      } catch (const std::exception& e) {
        if (!lost) Log(lcError, "K8055 error: OpenDevice(" + std::to_string(address) + "): " + e.what());
        lost = true;
        self->WaitForEvent(kReopenMs);
        continue;
      }
    }
    // Without a new report the inputs count as unchanged.
    int status = previous;
    try {
      DrainQueue(*device);
      // The board keeps sending its inputs; the newest report counts.
      for (THIDBytes report = device->Read(0); !report.empty(); report = device->Read(0))
        status = K8055InputBits(report);
    } catch (const std::exception& e) {
      Log(lcError, "K8055 error: board " + std::to_string(address) + " lost: " + e.what());
      // Keeps failed reopens from being logged again and lets the return be logged.
      lost = true;
      device.reset();
      self->WaitForEvent(kReopenMs);
      continue;
    }
    std::vector<std::string> commands;
    {
      std::lock_guard lock(fQueueMutex);
      for (int input = 0; input < 5; ++input)
        if ((status ^ previous) >> input & 1) {
          const std::string& command = fActiveCommands.Commands[static_cast<size_t>(input)][status >> input & 1];
          if (!command.empty()) commands.push_back(command);
        }
    }
    // Each command has its own catch, so one failure does not stop the rest or the thread.
    for (const auto& command : commands) {
      try {
        RequireCommandRouter(Instance())->ExecuteCommand(command);
      } catch (const std::exception& e) {
        Log(lcError, std::string("K8055 error: ") + e.what());
      }
    }
    previous = status;
    fLastStatus = status;
    if (self->Terminated()) break;
    // A wake-up given while this cycle ran is kept: a queued output goes out now.
    int interval = 0;
    {
      std::lock_guard lock(fQueueMutex);
      interval = fActiveInterval;
    }
    self->WaitForEvent(interval);
  }
}

}  // namespace skarvel

/*
 * Follows the keys, faders and routing of a console on a serial port and runs the command texts
 * bound to them. DoDataReceived cuts the incoming bytes into frames, and HandleFrame compares each
 * one with the stored state and runs commands for what changed. Fader commands are stored by
 * channel, so fInputRouter, which maps a fader to its channel, must be known first; DoTurnOn
 * starts a thread that queries the console for it. SetGoStatus and SetPFL send key masks the other
 * way.
 */
#include "modules/DMAX/DMAXRemote.h"

#include <bit>
#include <charconv>
#include <cmath>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

namespace {

constexpr char kDMAXSTX = 0x02, kDMAXETX = 0x03;
constexpr const char* kDMAXKeyNames[] = {"Fader", "PFL", "Next", "OPT"};

uint8_t DMAXByte(const std::string& iFrame, size_t i) { return static_cast<uint8_t>(iFrame[i]); }
// High byte first: 01 02 gives 258. The caller must make sure that byte i + 1 exists.
int DMAXWord(const std::string& iFrame, size_t i) { return DMAXByte(iFrame, i) << 8 | DMAXByte(iFrame, i + 1); }

// Data bytes after the command byte, -1 when the frame runs to the next ETX;
// 0 with iWait set when the count is not known yet.
int DMAXDataCount(const std::string& iBuffer, bool& oWait) {
  oWait = false;
  // Byte 0 is the STX, so the command is byte 1 and the buffer must hold at least two bytes.
  switch (static_cast<uint8_t>(iBuffer[1])) {
    case 0x01: return 6;
    case '3':
    case 'I':
    case 'K':
    case '_': return 5;
    case '?': return 1;
    case 'M': return 2;
    case '!':
      if (iBuffer.size() < 3) {
        oWait = true;
        return 0;
      }
      return std::popcount(static_cast<uint8_t>(iBuffer[2]));
    default: return -1;
  }
}

}  // namespace

TDMAXRemote::~TDMAXRemote() { fQuery.reset(); }

// Level 12288 is the 0 dB point: it gives "0.00", 6144 gives "-6.02", and 0 or less gives
// "-200.00" because it has no logarithm. to_chars ignores the locale, so the decimal sign is a
// point.
std::string TDMAXRemote::LevelDecibelText(int iLevel) {
  const double db = iLevel > 0 ? 20 * std::log10(iLevel / 12288.0) : -200.0;
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, db, std::chars_format::fixed, 2);
  return std::string(text, end);
}

std::string TDMAXRemote::GetCommand(TDMAXKey iKey, uint8_t iChannel, bool iStatus) {
  return ReadField(fCommands.at(static_cast<size_t>(iKey))[iChannel][iStatus]);
}

void TDMAXRemote::SetCommand(TDMAXKey iKey, uint8_t iChannel, bool iStatus, const std::string& iValue) {
  WriteField(fCommands.at(static_cast<size_t>(iKey))[iChannel][iStatus], iValue);
}

std::string TDMAXRemote::GetVolumeCommand(uint8_t iChannel) { return ReadField(fVolumeCommands[iChannel]); }

void TDMAXRemote::SetVolumeCommand(uint8_t iChannel, const std::string& iValue) {
  WriteField(fVolumeCommands[iChannel], iValue);
}

// Faders count from 1, so 0 is refused as well; the methods that index the fader arrays with a
// caller's number call this first.
void TDMAXRemote::CheckFader(int iFader) {
  if (iFader < 1 || iFader > kFaders) throw ERangeError("Invalid fader: " + std::to_string(iFader));
}

uint8_t TDMAXRemote::GetChannelOfFader(uint8_t iFader) {
  CheckFader(iFader);
  return ReadField(fInputRouter[iFader]);
}

// The router is stored by fader, so this searches it under one read scope. The lowest fader wins
// when several carry the channel; 0 means none does.
uint8_t TDMAXRemote::GetFaderOfChannel(uint8_t iChannel) {
  TReadScope read(*this);
  for (int fader = 1; fader <= kFaders; ++fader)
    if (fInputRouter[static_cast<size_t>(fader)] == iChannel) return static_cast<uint8_t>(fader);
  return 0;
}

// The mask goes out twice, high byte first. For 'K' with faders 1 and 3 the mask is 5 and the
// frame is 02 4B 01 00 05 00 05 03.
std::string TDMAXRemote::MaskFrame(char iCommand, int iMask) {
  const char high = static_cast<char>(iMask >> 8 & 0xFF), low = static_cast<char>(iMask & 0xFF);
  return std::string{kDMAXSTX, iCommand, 0x01, high, low, high, low, kDMAXETX};
}

// One frame carries the keys of all faders, so the mask is rebuilt from the stored states; fader 3
// is bit 2, value 4. As the state is stored here, a 'K' frame that merely repeats it runs no
// command.
void TDMAXRemote::SetGoStatus(uint8_t iFader, bool iStatus) {
  CheckFader(iFader);
  TUpdateScope update(*this);
  fGoStatus[iFader] = iStatus;
  int mask = 0;
  for (int fader = 1; fader <= kFaders; ++fader)
    if (fGoStatus[static_cast<size_t>(fader)]) mask |= 1 << (fader - 1);
  SendData(MaskFrame('K', mask));
  update.End();
}

// Sets at most one PFL: fader 4 sends mask 8, and 0 sends an empty mask. A number above kFaders is
// ignored, not raised. fPFLStatus stays as it was, so a '3' frame reporting the change still runs
// the PFL commands.
void TDMAXRemote::SetPFL(uint8_t iFader) {
  if (iFader > kFaders) return;
  TUpdateScope update(*this);
  SendData(MaskFrame('3', iFader ? 1 << (iFader - 1) : 0));
  update.End();
}

// Names are built from key, state and channel, such as "FaderOn5" or "Volume5". Empty texts are
// not written.
IConfigValuesPtr TDMAXRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseComPortRemote::DoGetConfig();
  for (int channel = 1; channel <= kStoredChannels; ++channel) {
    for (size_t key = 0; key < 4; ++key)
      for (bool status : {false, true}) {
        const std::string& text = fCommands[key][static_cast<size_t>(channel)][status];
        if (!text.empty())
          values->WriteString(std::string(kDMAXKeyNames[key]) + (status ? "On" : "Off") + std::to_string(channel), text);
      }
    if (!fVolumeCommands[static_cast<size_t>(channel)].empty())
      values->WriteString("Volume" + std::to_string(channel), fVolumeCommands[static_cast<size_t>(channel)]);
  }
  return values;
}

// Builds the same names as DoGetConfig, so the two must change together.
void TDMAXRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseComPortRemote::DoSetConfig(iValues);
  for (int channel = 1; channel <= kStoredChannels; ++channel) {
    for (size_t key = 0; key < 4; ++key)
      for (bool status : {false, true}) {
        std::string& text = fCommands[key][static_cast<size_t>(channel)][status];
        text = iValues->ReadString(std::string(kDMAXKeyNames[key]) + (status ? "On" : "Off") + std::to_string(channel), text);
      }
    std::string& volume = fVolumeCommands[static_cast<size_t>(channel)];
    volume = iValues->ReadString("Volume" + std::to_string(channel), volume);
  }
}

void TDMAXRemote::DoTurnOn() {
  TBaseComPortRemote::DoTurnOn();
  // The rest of a frame from an earlier session would otherwise be joined to the first new bytes.
  fInBuffer.clear();
  // The console reports its routing and levels on these queries; it wants a
  // pause after each. The thread holds the port, never the remote's lock.
  IComPortPtr port = fComPort.Port();
  // The thread captures the port by value and not this, so it touches no member of the remote.
  fQuery = std::make_unique<TSimpleThread>(
      true,
      [port] {
        TSimpleThread* self = TSimpleThread::Current();
        for (int n = 1; n <= kFaders; ++n) {
          const char fader = static_cast<char>(n);
          port->SendStr(std::string{kDMAXSTX, 'N', fader, kDMAXETX});
          // The wait is both the pause between queries and the way out: a signal or a termination
          // request ends the thread without sending the rest.
          if (self->WaitForEvent(10) || self->Terminated()) return;
          port->SendStr(std::string{kDMAXSTX, 0x02, 0x00, fader, kDMAXETX});
          if (self->WaitForEvent(10) || self->Terminated()) return;
        }
      },
      "DMAXQuery");
  fQuery->Start();
}

void TDMAXRemote::DoTurnOff() {
  // The query thread sends on the port, so it has to go before the base class turns the port off.
  fQuery.reset();
  TBaseComPortRemote::DoTurnOff();
}

// Bytes arrive in arbitrary pieces, so they are collected in fInBuffer and an incomplete frame
// stays there for the next call. Every pass of the loop either removes something or breaks.
void TDMAXRemote::DoDataReceived(const std::string& iBytes) {
  fInBuffer += iBytes;
  while (!fInBuffer.empty() && fInBuffer.find(kDMAXETX) != std::string::npos) {
    const size_t stx = fInBuffer.find(kDMAXSTX);
    // Without an STX no frame can begin in these bytes, so they are dropped.
    if (stx == std::string::npos) {
      fInBuffer.clear();
      break;
    }
    fInBuffer.erase(0, stx);
    if (fInBuffer.size() < 2) break;
    bool wait = false;
    const int count = DMAXDataCount(fInBuffer, wait);
    if (wait) break;
    size_t end = std::string::npos;
    if (count >= 0) {
      // STX and command take indexes 0 and 1, so the ETX of an 'M' frame with two data bytes lies
      // at index 4. Searching for it would fail when data holds the same value: in 02 4D 03 07 03
      // the first 03 is the fader number.
      const size_t expected = static_cast<size_t>(count) + 2;
      if (fInBuffer.size() <= expected) break;
      // When the expected place holds no ETX, the frame ends at the first one found.
      end = fInBuffer[expected] == kDMAXETX ? expected : fInBuffer.find(kDMAXETX);
    } else {
      end = fInBuffer.find(kDMAXETX);
    }
    if (end == std::string::npos) break;  // the only ETX lay before the STX
    // Strips STX and ETX, so HandleFrame sees the command at index 0.
    const std::string frame = fInBuffer.substr(1, end - 1);
    // Removed before it is handled, so a frame that throws is not processed again; the error is
    // logged and the loop goes on.
    fInBuffer.erase(0, end + 1);
    try {
      HandleFrame(frame);
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog()) log->Log(lcError, GetCaption() + ": " + e.what());
    }
  }
  // Bounds what an unfinished frame can pile up.
  if (fInBuffer.size() > kMaxBuffer) fInBuffer.clear();
}

void TDMAXRemote::RunKeyCommand(TDMAXKey iKey, int iChannel, bool iStatus) {
  ExecuteCommand(fCommands[static_cast<size_t>(iKey)][static_cast<size_t>(iChannel)][iStatus]);
}

// Bit n - 1 belongs to fader n. With no key stored as set, mask 0x0004 changes fader 3 only and
// runs the "on" command of the channel routed to it. Repeating the same mask runs nothing.
void TDMAXRemote::KeyMaskChanged(TDMAXKey iKey, std::array<bool, kFaders + 1>& ioStates, int iMask) {
  for (int fader = 1; fader <= kFaders; ++fader) {
    const bool state = iMask >> (fader - 1) & 1;
    auto& stored = ioStates[static_cast<size_t>(fader)];
    if (state == stored) continue;
    stored = state;
    RunKeyCommand(iKey, fInputRouter[static_cast<size_t>(fader)], state);
  }
}

void TDMAXRemote::HandleFrame(const std::string& iFrame) {
  if (iFrame.empty()) return;
  // Counts the bytes after the command; each case checks it before it indexes the frame.
  const size_t data = iFrame.size() - 1;
  switch (DMAXByte(iFrame, 0)) {
    // Changes only the routing; later key and level frames use the new channel.
    case 'M':
      if (data >= 2 && DMAXByte(iFrame, 1) >= 1 && DMAXByte(iFrame, 1) <= kFaders)
        fInputRouter[DMAXByte(iFrame, 1)] = DMAXByte(iFrame, 2);
      break;
    case 'K':
      if (data < 3) break;
      for (int fader = 1; fader <= kFaders; ++fader) {
        const bool state = DMAXWord(iFrame, 2) >> (fader - 1) & 1;
        auto& stored = fGoStatus[static_cast<size_t>(fader)];
        if (state == stored) continue;
        stored = state;
        // The state is stored in any case, but a closed fader runs no command. It counts as
        // started only when its key is on and its level is above 0.
        if (fVolume[static_cast<size_t>(fader)] != 0)
          RunKeyCommand(dkFader, fInputRouter[static_cast<size_t>(fader)], state);
      }
      break;
    case 0x01: {
      if (data < 6) break;
      const int fader = DMAXByte(iFrame, 2);
      if (fader < 1 || fader > kFaders) break;
      // The frame carries two levels, and the larger one counts.
      const int level = std::max(DMAXWord(iFrame, 3), DMAXWord(iFrame, 5));
      int& stored = fVolume[static_cast<size_t>(fader)];
      const int channel = fInputRouter[static_cast<size_t>(fader)];
      if (level != stored) {
        // The counterpart of the 'K' case: with the key on, a command runs only when the level
        // leaves or reaches 0. From 0 to 5000 is on, 5000 to 6000 is nothing, and 5000 to 0 is
        // off.
        if (fGoStatus[static_cast<size_t>(fader)] && (level == 0) != (stored == 0))
          RunKeyCommand(dkFader, channel, level != 0);
        stored = level;
      }
      // Runs for every level frame, even with an unchanged level. At level 6144, $VALUE becomes
      // 6144 and $DB becomes -6.02.
      const std::string& volume = fVolumeCommands[static_cast<size_t>(channel)];
      if (!volume.empty())
        ExecuteCommand(ReplaceAll(ReplaceAll(volume, "$VALUE", std::to_string(level)), "$DB", LevelDecibelText(level)));
      break;
    }
    case '3':
      // Only frames with 1 in the first data byte are taken.
      if (data >= 3 && DMAXByte(iFrame, 1) == 1) KeyMaskChanged(dkPFL, fPFLStatus, DMAXWord(iFrame, 2));
      break;
    case 'I':
      if (data >= 3) KeyMaskChanged(dkNext, fNextStatus, DMAXWord(iFrame, 2));
      break;
    case '_':
      if (data >= 3) {
        const int mask = DMAXWord(iFrame, 2);
        // These keys belong to no fader: the key number itself selects the command, without the
        // router.
        for (int key = 1; key <= 32; ++key) {
          const bool state = key <= 16 && (mask >> (key - 1) & 1);
          auto& stored = fOPTStatus[static_cast<size_t>(key)];
          if (state == stored) continue;
          stored = state;
          RunKeyCommand(dkOPT, key, state);
        }
      }
      break;
    default:
      break;
  }
}

}  // namespace skarvel

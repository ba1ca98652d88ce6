/*
 * Turns the button changes of an SDL joystick into commands. Switching on opens the device, copies
 * the commands and starts a thread, which polls until switching off destroys it. One lock guards
 * the SDL calls, another the copy of the commands that the settings may replace meanwhile. The
 * poll thread takes them one after the other, never together, and runs the commands with neither
 * held.
 */
#include "modules/Joystick/JoystickRemote.h"

#include <SDL.h>

#include <algorithm>

#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

namespace {

// SDL's joystick calls of the whole process go through this lock; the
// subsystem starts on first use and stays for the program's run.
std::mutex& JoystickSDLMutex() {
  static std::mutex mutex;
  return mutex;
}

void JoystickSDLStart() {
  if (SDL_WasInit(SDL_INIT_JOYSTICK)) return;
  // Must be set before the subsystem starts; without it SDL drops button presses while none of the
  // program's windows has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) throw Exception(std::string("SDL joystick: ") + SDL_GetError());
}

std::string JoystickGUIDText(SDL_JoystickGUID iGUID) {
  // 32 hex digits and the closing zero.
  char text[33];
  SDL_JoystickGetGUIDString(iGUID, text, sizeof text);
  return text;
}

// The index of the device with the ID (the first one for an empty ID), -1 for none.
int JoystickFind(const std::string& iID) {
  SDL_JoystickUpdate();
  // Controllers of the same model can share a GUID; the first match is taken then.
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (iID.empty() || JoystickGUIDText(SDL_JoystickGetDeviceGUID(i)) == iID) return i;
  return -1;
}

}  // namespace

std::vector<TJoystickDeviceInfo> ListJoysticks() {
  std::lock_guard lock(JoystickSDLMutex());
  JoystickSDLStart();
  SDL_JoystickUpdate();
  std::vector<TJoystickDeviceInfo> result;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    const char* name = SDL_JoystickNameForIndex(i);
    TJoystickDeviceInfo info{JoystickGUIDText(SDL_JoystickGetDeviceGUID(i)), name ? name : ""};
    // Opened for a moment to count its buttons.
    if (SDL_Joystick* joystick = SDL_JoystickOpen(i)) {
      const int buttons = SDL_JoystickNumButtons(joystick);
      // A negative count is SDL's error and leaves the default of 256; a larger one is cut to the
      // size of the command table.
      if (buttons >= 0) info.Buttons = std::min(buttons, 256);
      SDL_JoystickClose(joystick);
    }
    result.push_back(std::move(info));
  }
  return result;
}

// What the poll thread works with, copied at switch-on so that it need not read the remote's
// fields. The destructor takes the SDL lock, which is not recursive, so the last reference must go
// while that lock is free. DoTurnOn therefore creates it outside the locked block: a throw in
// there unlocks first.
struct TJoystickRemote::TOpenJoystick {
  std::string ID, Caption;
  int Interval = 10;
  SDL_Joystick* Joystick = nullptr;
  ~TOpenJoystick() {
    std::lock_guard lock(JoystickSDLMutex());
    if (Joystick) SDL_JoystickClose(Joystick);
  }
};

// The thread uses this object's members, so it has to end before they are destroyed.
TJoystickRemote::~TJoystickRemote() { fPollThread.reset(); }

void TJoystickRemote::SetConfigData(const TJoystickRemoteConfigData& iValue) {
  WriteField(fConfigData, iValue);
  // A running poll thread compares against the new commands from its next poll on, without a
  // restart.
  std::lock_guard lock(fCommandsMutex);
  fActiveCommands = iValue;
}

IConfigValuesPtr TJoystickRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseRemote::DoGetConfig();
  // Names count from 1: the press command of index 0 is "Down1", its release command "Up1". Empty
  // commands are left out.
  for (size_t b = 0; b < fConfigData.Commands.size(); ++b) {
    if (!fConfigData.Commands[b][true].empty()) values->WriteString("Down" + std::to_string(b + 1), fConfigData.Commands[b][true]);
    if (!fConfigData.Commands[b][false].empty()) values->WriteString("Up" + std::to_string(b + 1), fConfigData.Commands[b][false]);
  }
  return values;
}

void TJoystickRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseRemote::DoSetConfig(iValues);
  // A value left out reads as empty, so it also clears a command that was set before.
  for (size_t b = 0; b < fConfigData.Commands.size(); ++b) {
    fConfigData.Commands[b][true] = iValues->ReadString("Down" + std::to_string(b + 1), "");
    fConfigData.Commands[b][false] = iValues->ReadString("Up" + std::to_string(b + 1), "");
  }
}

void TJoystickRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  auto joystick = std::make_shared<TOpenJoystick>();
  joystick->ID = fGUID;
  // Zero or a negative interval becomes 1 ms, so the poll loop's wait gets a positive time.
  joystick->Interval = std::max(fPollInterval, 1);
  joystick->Caption = DoGetCaption();
  {
    std::lock_guard lock(JoystickSDLMutex());
    JoystickSDLStart();
    const int index = JoystickFind(fGUID);
    // Switching on needs the controller attached; only one lost later is waited for.
    if (index < 0) throw Exception(fGUID.empty() ? "No joystick found" : "Create: no joystick " + fGUID);
    joystick->Joystick = SDL_JoystickOpen(index);
    if (!joystick->Joystick) throw Exception(std::string("Create: ") + SDL_GetError());
  }
  {
    std::lock_guard lock(fCommandsMutex);
    fActiveCommands = fConfigData;
  }
  fPollThread = std::make_unique<TSimpleThread>(true, [this, joystick] { PollLoop(joystick); }, "Joystick PollThread");
  fPollThread->Start();
}

void TJoystickRemote::DoTurnOff() {
  // Waits for the thread first, so no command runs from it once the base class switches off.
  fPollThread.reset();
  TBaseRemote::DoTurnOff();
}

void TJoystickRemote::PollLoop(std::shared_ptr<TOpenJoystick> iJoystick) {
  TSimpleThread* self = TSimpleThread::Current();
  const auto log = [&](TLogCategory iCategory, const std::string& iText) {
    // An exception from logging must not end the poll thread.
    try {
      if (auto systemLog = Instance().GetSystemLog()) systemLog->Log(iCategory, iJoystick->Caption + ": " + iText);
    } catch (...) {
    }
  };
  std::array<bool, kPolledButtons> previous{};  // all released: a held button fires with the first poll
  bool lost = false;
  while (!self->Terminated()) {
    // Buttons that are not read keep their last state, so unplugging runs no release commands.
    // With index 2 held at the loss, state[2] stays true; if the controller returns with it
    // released, the first read gives false and "Up3" runs.
    std::array<bool, kPolledButtons> state = previous;
    bool read = false;
    {
      std::lock_guard lock(JoystickSDLMutex());
      SDL_JoystickUpdate();
      if (iJoystick->Joystick && !SDL_JoystickGetAttached(iJoystick->Joystick)) {
        SDL_JoystickClose(iJoystick->Joystick);
        iJoystick->Joystick = nullptr;
      }
      if (!iJoystick->Joystick) {
        const int index = JoystickFind(iJoystick->ID);
        if (index >= 0) iJoystick->Joystick = SDL_JoystickOpen(index);
      }
      if (iJoystick->Joystick) {
        const int buttons = std::min(SDL_JoystickNumButtons(iJoystick->Joystick), kPolledButtons);
        for (int b = 0; b < buttons; ++b) state[static_cast<size_t>(b)] = SDL_JoystickGetButton(iJoystick->Joystick, b) != 0;
        read = true;
      }
    }
    if (!read && !lost) log(lcError, "joystick lost");
    if (read && lost) log(lcInfo, "joystick found again");
    lost = !read;
    // Collected under the lock and run after it, so a command never holds up SetConfigData.
    std::vector<std::string> commands;
    {
      std::lock_guard lock(fCommandsMutex);
      for (size_t b = 0; b < state.size(); ++b)
        if (state[b] != previous[b] && !fActiveCommands.Commands[b][state[b]].empty())
          commands.push_back(fActiveCommands.Commands[b][state[b]]);
    }
    previous = state;
    for (const auto& command : commands) ExecuteCommand(command);
    self->WaitForEvent(iJoystick->Interval);
  }
}

}  // namespace skarvel

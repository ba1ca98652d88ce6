#pragma once
// Calls into outside plug-in code that survive the plug-in crashing: a fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL) raised by the calling thread while
// its guard is armed jumps back to the guard, which reports the crash. Any
// other fatal signal goes on to the handler that was there before (the crash
// report) or to the default action, so other crashes still end the process.
// The plug-in's state after a crash is unknown: callers never call it again.
// What the jump cannot undo: a lock the plug-in held inside the C library
// (its allocator's, say) when it crashed stays held.
#include <type_traits>

namespace skarvel::audio {

// Control thread, before plug-in code first runs: puts the handler in place
// (again, when another handler replaced it since). Cheap when in place.
void InstallPluginCrashHandler();

// Runs iCall(iContext) with a guard armed on the calling thread. True when
// it returned; false when it crashed, with the signal in *oSignal. Exceptions
// pass through. No allocation, lock or log: the mixing thread calls it.
bool CallPluginGuardedRaw(void (*iCall)(void*), void* iContext, int* oSignal = nullptr);

// The same for any callable. Whatever iCall leaves half done when it crashes
// stays so: it should only call the plug-in.
template <typename F>
bool CallPluginGuarded(F&& iCall, int* oSignal = nullptr) {
  return CallPluginGuardedRaw([](void* iContext) { (*static_cast<std::remove_reference_t<F>*>(iContext))(); },
                              const_cast<void*>(static_cast<const void*>(&iCall)), oSignal);
}

}  // namespace skarvel::audio

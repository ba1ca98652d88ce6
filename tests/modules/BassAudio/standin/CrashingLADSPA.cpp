// A LADSPA effect built by the tests that passes its input through until its
// "Crash" control asks for a real crash in its run: 1 SIGSEGV (a write to
// nowhere), 2 SIGBUS (a read past the end of a mapped empty file), 3 SIGFPE
// (an integer division by zero), 4 SIGILL (a trap instruction).
#include <ladspa.h>

#include "platform/audio/CrashWithSignal.h"

namespace {

// What the host called, for the tests: a plug-in that crashed must never be
// run or cleaned up again.
int gRuns = 0;
int gCleanups = 0;

enum { kInput, kOutput, kCrash, kPortCount };

struct CrashingAmp {
  LADSPA_Data* Ports[kPortCount] = {};
};

LADSPA_Handle Instantiate(const LADSPA_Descriptor*, unsigned long) { return new CrashingAmp; }
void ConnectPort(LADSPA_Handle iHandle, unsigned long iPort, LADSPA_Data* iData) {
  static_cast<CrashingAmp*>(iHandle)->Ports[iPort] = iData;
}
void Run(LADSPA_Handle iHandle, unsigned long iFrames) {
  auto& self = *static_cast<CrashingAmp*>(iHandle);
  ++gRuns;
  static const int kSignals[] = {0, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
  const int kind = static_cast<int>(*self.Ports[kCrash]);
  if (kind > 0 && kind < 5) skarvel::audio::test::CrashWithSignal(kSignals[kind]);
  for (unsigned long i = 0; i < iFrames; ++i) self.Ports[kOutput][i] = self.Ports[kInput][i];
}
void Cleanup(LADSPA_Handle iHandle) {
  ++gCleanups;
  delete static_cast<CrashingAmp*>(iHandle);
}

const LADSPA_PortDescriptor kPorts[kPortCount] = {LADSPA_PORT_INPUT | LADSPA_PORT_AUDIO,
                                                   LADSPA_PORT_OUTPUT | LADSPA_PORT_AUDIO,
                                                   LADSPA_PORT_INPUT | LADSPA_PORT_CONTROL};
const char* const kPortNames[kPortCount] = {"Input", "Output", "Crash"};
const LADSPA_PortRangeHint kHints[kPortCount] = {
    {0, 0, 0}, {0, 0, 0}, {LADSPA_HINT_BOUNDED_BELOW | LADSPA_HINT_BOUNDED_ABOVE | LADSPA_HINT_DEFAULT_0, 0, 4}};

const LADSPA_Descriptor kDescriptor = {
    9999, "crashing_amp", LADSPA_PROPERTY_HARD_RT_CAPABLE, "Crashing pass-through", "Skarvel tests", "None",
    kPortCount, kPorts, kPortNames, kHints, nullptr, Instantiate, ConnectPort, nullptr, Run, nullptr, nullptr,
    nullptr, Cleanup};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LADSPA_Descriptor* ladspa_descriptor(unsigned long iIndex) {
  return iIndex == 0 ? &kDescriptor : nullptr;
}

extern "C" __attribute__((visibility("default"))) int crashing_ladspa_Runs() { return gRuns; }
extern "C" __attribute__((visibility("default"))) int crashing_ladspa_Cleanups() { return gCleanups; }

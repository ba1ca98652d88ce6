#pragma once
// Real faults, as a faulty plug-in makes them, for the crash guard's tests
// and the test plug-ins: SIGSEGV (a write to nowhere), SIGBUS (a read past
// the end of a mapped empty file), SIGFPE (an integer division by zero),
// SIGILL (a trap instruction). Any other number does nothing.
#include <signal.h>
#include <sys/mman.h>

#include <cstdio>

namespace skarvel::audio::test {

inline void CrashWithSignal(int iSignal) {
  switch (iSignal) {
    case SIGSEGV: {
      volatile int* volatile nowhere = nullptr;  // read at run time: no null the compiler can see
      *nowhere = 1;
      break;
    }
    case SIGBUS: {
      std::FILE* empty = std::tmpfile();
      auto* mapped = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fileno(empty), 0));
      (void)mapped[0];
      break;
    }
    case SIGFPE: {
      volatile int numerator = 7, zero = 0;
      volatile int quotient = numerator / zero;
      (void)quotient;
      break;
    }
    case SIGILL: __builtin_trap();
    default: break;
  }
}

}  // namespace skarvel::audio::test

#pragma once
// Every test program starts in an environment of its own: no sound server,
// JACK server or home folder of the user who runs it is reachable unless a
// test starts one of its own and names it (PULSE_SERVER, JACK_DEFAULT_SERVER).
// On a desktop where PulseAudio runs, the tests therefore meet the same
// silence they meet on a build machine.
#include <string>

namespace skarvel::test {

// Points PULSE_SERVER at a socket that does not exist, names a JACK server
// that nobody runs (and keeps libjack from starting one), and moves HOME and
// the XDG folders into a private folder, made here and removed at exit.
// Answers that folder.
std::string IsolateTestEnvironment();

}  // namespace skarvel::test

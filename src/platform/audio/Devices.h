#pragma once
// Sound devices of the system's sound servers, beside the no-sound device 0.
//
// A device plays one decoding float channel (a master mixer) and records into
// one decoding float stream. Its own thread pulls the output channel one
// period at a time and writes what it recorded into a preallocated ring that
// the input stream reads; neither side locks, allocates or logs. Calls report
// failure as the rest of the library does (ErrorGetCode).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio/AudioLibrary.h"

namespace skarvel::audio {

using HDEVICE = DWORD;

// Back-ends.
constexpr DWORD DEVICE_JACK = 1;
// PulseAudio (or PipeWire's pulse server) through libpulse, at the server
// that libpulse finds (PULSE_SERVER, else the session's). A device is a sink
// (played) or a source (recorded); "" is the default one, which the server
// keeps following.
constexpr DWORD DEVICE_PULSE = 2;
// ALSA PCMs through PortAudio's ALSA host API, by the names PortAudio gives
// them (the configuration's PCMs and the cards). A device whose output
// channel ends stops (a PCM that takes data as fast as it comes, like a
// file, would otherwise fill it with silence at full speed).
constexpr DWORD DEVICE_ALSA = 3;

// Device flags (DeviceInfo::flags).
constexpr DWORD DEVICE_DEFAULT = 2;   // the server's default
constexpr DWORD DEVICE_LOOPBACK = 4;  // a source that records what a sink plays (its monitor)

// DeviceInit flags.
// JACK: output k goes to the k-th physical playback port, the k-th physical
// capture port to input k.
constexpr DWORD DEVICE_AUTOCONNECT = 1;

struct DeviceInfo {
  std::string id;    // what DeviceInit opens: for JACK the server's name, for PulseAudio the sink's or source's
  std::string name;  // as the system reports it
  DWORD freq = 0;    // the device's rate
  DWORD period = 0;  // frames per period
  DWORD flags = 0;
  // The device's own channels as the system names them (JACK: the physical
  // playback and capture ports; PulseAudio: the channel positions of a sink
  // in outputNames, of a source in inputNames).
  std::vector<std::string> outputNames;
  std::vector<std::string> inputNames;
};

// The devices of a back-end that are there now (JACK: the default server
// when it runs; PulseAudio: the sinks, then the sources). Empty with
// ERROR_DEVICE when the server cannot be reached.
std::vector<DeviceInfo> DeviceList(DWORD iBackend);

// Describes the device iId of a back-end (JACK: the server of that name, ""
// for the default one); ERROR_DEVICE when it is not there.
bool DeviceGetInfo(DWORD iBackend, const std::string& iId, DeviceInfo* oInfo);

// Opens a device to play iOutputs and record iInputs channels (either may
// be 0) at its own rate; iFreq 0 takes that rate, another rate fails with
// ERROR_FREQ. iClient names this program at the server. Nothing runs
// before DeviceStart.
HDEVICE DeviceInit(DWORD iBackend, const std::string& iId, const std::string& iClient, DWORD iFreq,
                   DWORD iOutputs, DWORD iInputs, DWORD iFlags);
bool DeviceFree(HDEVICE iDevice);
bool DeviceGetDeviceInfo(HDEVICE iDevice, DeviceInfo* oInfo);
// The names of this program's own ports, iOutput chooses the side.
std::vector<std::string> DeviceGetPorts(HDEVICE iDevice, bool iOutput);

// The decoding float channel of iOutputs channels that the device plays;
// set while stopped. 0 plays silence.
bool DeviceSetOutput(HDEVICE iDevice, HSTREAM iChannel);
// The decoding float stream of iInputs channels that gives what the device
// recorded (0 without inputs). It gives what arrived and nothing more.
HSTREAM DeviceGetInput(HDEVICE iDevice);
// A decoding channel that the device renders, and throws away, right after
// each recorded period: it drives slave splits of the input at the device's
// pace. Set while stopped.
bool DeviceSetInputPull(HDEVICE iDevice, HSTREAM iChannel);

bool DeviceStart(HDEVICE iDevice);
bool DeviceStop(HDEVICE iDevice);
// How often the server ran out of what the device had given it to play
// since it was opened (PulseAudio), or reported a period that ran late
// (JACK); 0 for ALSA.
QWORD DeviceGetUnderruns(HDEVICE iDevice);
// What the device's thread got when it asked for a raised priority
// (PulseAudio: realtime, else a lower nice value): DEVICE_PRIORITY_UNKNOWN
// until it asked (and for the other back-ends), else one of the others.
constexpr DWORD DEVICE_PRIORITY_UNKNOWN = 0;
constexpr DWORD DEVICE_PRIORITY_REALTIME = 1;
constexpr DWORD DEVICE_PRIORITY_NICE = 2;    // realtime refused, the nice value granted
constexpr DWORD DEVICE_PRIORITY_NORMAL = 3;  // both refused: it runs as any other thread
DWORD DeviceGetPriority(HDEVICE iDevice);
// What a PulseAudio device's thread calls, on itself, to raise its priority;
// it answers one of the DEVICE_PRIORITY_ values. nullptr sets the system's
// calls again. For tests, which cannot make the system refuse.
using DEVICEPRIORITYPROC = DWORD (*)();
void DeviceSetPriorityProc(DEVICEPRIORITYPROC iProc);
// How long the device's latest process calls took, in microseconds, oldest
// first (JACK: up to 65536 calls; empty for the other back-ends).
std::vector<uint32_t> DeviceGetProcessTimes(HDEVICE iDevice);
// ACTIVE_PLAYING while running, ACTIVE_STOPPED, ACTIVE_STALLED once the
// server went away (the device stays so until freed).
DWORD DeviceIsActive(HDEVICE iDevice);

// Called once, on a thread of the back-end, when the server goes away. It
// must not block.
using DEVICELOSTPROC = void (*)(HDEVICE iDevice, void* iUser);
bool DeviceSetLostProc(HDEVICE iDevice, DEVICELOSTPROC iProc, void* iUser);

// Frames recorded that found the input's ring full and were dropped.
QWORD DeviceGetDropped(HDEVICE iDevice);

}  // namespace skarvel::audio

/*
 * Defines the interfaces' defaulted destructors out of line, which gives each class one place for
 * its vtable.
 */
#include "modules/BassAudio/BassInterfaces.h"

namespace skarvel {

IAudioSinkProvider::~IAudioSinkProvider() = default;
IPlaybackDeviceAccess::~IPlaybackDeviceAccess() = default;
IRecordDeviceAccess::~IRecordDeviceAccess() = default;
IBassAudioModule::~IBassAudioModule() = default;
IBassAudioSource::~IBassAudioSource() = default;

}  // namespace skarvel

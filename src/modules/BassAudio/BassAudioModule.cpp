#include "modules/BassAudio/BassAudioModule.h"

// The module's class description is all it has so far; this unit gives the
// library its object and a place for the engine's start and stop.

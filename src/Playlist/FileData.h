#pragma once
// IFileData: read-only, possibly still arriving file contents with a known or
// announced size; the file manager, the audio engine and the virtual WAVE
// files hand them out. IStream: the stream with its own position through
// which the audio engine reads any file data.
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Playlist/FileManagerInterface.h"

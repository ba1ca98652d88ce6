#pragma once
// The offline mixdown for scripts: the types of its options and the four
// functions that render a playlist into a file, through the audio engine's
// mixdown module (IMixdownModule).
namespace skarvel {

namespace script {
class TScriptImports;
}
class TSkarvelScript;

// TEncoderFileFormat, TEncoderStereoMode, TSetOfByte, TPlaylistItemTypes,
// the option record TMixdownOptions with the interfaces it holds, and
// IMixdownModule; into the API's table, once.
void AddMixdownScriptTypes(script::TScriptImports& iImports);
// DefaultMixdownOptions, MixdownPlaylist, MixdownPlaylistEx and
// MixdownPlaylistWithOptions, for one script.
void AddMixdownScriptFunctions(TSkarvelScript& iScript);

}  // namespace skarvel

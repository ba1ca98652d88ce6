// The audio engine's file encoder with the settings that describe a file
// format, and the settings of a schedule import, as scripts reach them.
#include "Classes/objects/ConfigValues.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/engine/FileEncoderInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

// Makes three native interfaces usable from scripts: the settings describing an encoded file, the
// encoder that works by them, and the settings of a playlist import. Plain getters and setters are
// bound through the ScriptApiGet and ScriptApiSet helpers, and bodies are written out where
// arguments need checking, casting or writing back. A script fills an IFileEncoderSettings, may
// ask MustTranscode whether the data needs converting, and then passes the same settings with the
// data to one of the encoding procedures. The import settings stand apart from the encoder and
// share just the way they are declared.
void AddEncoderAndImportSettings(TScriptApiUnit& u) {
  // the stream a file is encoded into is declared in full with the other streams

  using S = IFileEncoderSettings;
  // GetEffectiveExtension, GetEffectiveMimeType and GetSummary have no setters: a script changes
  // the stored extension and MIME type through SetFileExtension and SetMimeType and reads the
  // outcome here. The embedded configuration has no setter either, so a script works on the object
  // it is given.
  u.Interface<S>("IFileEncoderSettings", "IBaseConfigObject", S::IID.ToString())
      .Method("Function GetAudioFormat : TEncoderFileFormat", ScriptApiGet(&S::GetAudioFormat))
      .Method("Procedure SetAudioFormat( iValue : TEncoderFileFormat)", ScriptApiSet(&S::SetAudioFormat))
      .Method("Function GetBitrate : integer", ScriptApiGet(&S::GetBitrate))
      .Method("Procedure SetBitrate( iValue : integer)", ScriptApiSet(&S::SetBitrate))
      .Method("Function GetMode : TEncoderStereoMode", ScriptApiGet(&S::GetMode))
      .Method("Procedure SetMode( iValue : TEncoderStereoMode)", ScriptApiSet(&S::SetMode))
      .Method("Function GetEncoderOptions : string", ScriptApiGet(&S::GetEncoderOptions))
      .Method("Procedure SetEncoderOptions( const iValue : string)", ScriptApiSet(&S::SetEncoderOptions))
      .Method("Function GetFileExtension : string", ScriptApiGet(&S::GetFileExtension))
      .Method("Procedure SetFileExtension( const iValue : string)", ScriptApiSet(&S::SetFileExtension))
      .Method("Function GetMimeType : string", ScriptApiGet(&S::GetMimeType))
      .Method("Procedure SetMimeType( const iValue : string)", ScriptApiSet(&S::SetMimeType))
      .Method("Function GetEffectiveExtension : string", ScriptApiGet(&S::GetEffectiveExtension))
      .Method("Function GetEffectiveMimeType : string", ScriptApiGet(&S::GetEffectiveMimeType))
      .Method("Function GetSummary : string", ScriptApiGet(&S::GetSummary))
      .Method("Procedure PreferLinear", ScriptApiDo(&S::PreferLinear))
      .Method("Function GetEmbeddedConfig : IConfigValues", ScriptApiGetObject(&S::GetEmbeddedConfig, "IConfigValues"))
      .Done();

  using E = IFileEncoder;
  // The methods take the settings at index 0 and the file data at index 1, both required; what
  // follows depends on the method. The progress indicator comes last where there is one.
  u.Interface<E>("IFileEncoder", "IUpdateObject", E::IID.ToString())
      .Method("Function MustTranscode( iSettings : IFileEncoderSettings; iData : IFileData; iCondition : TTranscodeCondition) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // The condition arrives as an ordinal and is cast as it is, so the script's
                // TTranscodeCondition has to list its values in the same order as the native
                // enumeration.
                c.Result = Value::Bool(Self<E>(s)->MustTranscode(RequiredArg<S>(c, 0), RequiredArg<IFileData>(c, 1),
                                                                 static_cast<TTranscodeCondition>(c.Int(2))));
              })
      .Method("Procedure EncodeFileData( iSettings : IFileEncoderSettings; iData : IFileData; var oFilename : string; "
              "iProgressIndicator : IProgressIndicator)",
              [](TScriptObject& s, TNativeCall& c) {
                // The native encoder may change the name it is given, so it needs a string
                // variable of its own to work on. The value the script passed in the var parameter
                // is read first, as a path.
                std::string filename = ScriptApiPath(c, 2);
                // The progress indicator is read with Arg and may be nil, for a script that has
                // nothing to show; settings and data may not.
                Self<E>(s)->EncodeFileData(RequiredArg<S>(c, 0), RequiredArg<IFileData>(c, 1), filename, Arg<IProgressIndicator>(c, 3));
                // Hands the final name back through the var parameter. If the encoder turns "show"
                // into "show.mp3", the script's variable holds "show.mp3" afterwards. When
                // encoding throws, this line is not reached and the variable keeps its old value.
                c[2] = Str(filename);
              })
      .Method("Procedure EncodeFileDataToStream( iSettings : IFileEncoderSettings; iData : IFileData; iStream : IWritableStream; "
              "iProgressIndicator : IProgressIndicator)",
              [](TScriptObject& s, TNativeCall& c) {
                // The stream takes the file name's place at index 2 and must be given. There is no
                // name to report, so nothing is written back to the script.
                Self<E>(s)->EncodeFileDataToStream(RequiredArg<S>(c, 0), RequiredArg<IFileData>(c, 1), RequiredArg<IWritableStream>(c, 2),
                                                   Arg<IProgressIndicator>(c, 3));
              })
      .Gap("Procedure FilteredMethod_18C84D31EFF4FED365FE1900B1DC1561",
           "a placeholder: the encoding that hands each block to a native callback takes a procedure a script cannot pass")
      .Done();

  using P = IPlaylistImportSettings;
  // The settings for splitting hours and blocks run in parallel, a mode and a text parameter for
  // each, and a new split option would need both signatures here. SetExtConfig is written out
  // because its argument is an object: it is read with Arg, so nil is passed on to the settings as
  // an empty pointer.
  u.Interface<P>("IPlaylistImportSettings", "IBaseConfigObject", P::IID.ToString())
      .Method("Function GetExtSource : string", ScriptApiGet(&P::GetExtSource))
      .Method("Procedure SetExtSource( const iValue : string)", ScriptApiSet(&P::SetExtSource))
      .Method("Function GetExtConfig : IConfigValues", ScriptApiGetObject(&P::GetExtConfig, "IConfigValues"))
      .Method("Procedure SetExtConfig( iValue : IConfigValues)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetExtConfig(Arg<IConfigValues>(c, 0)); })
      .Method("Function GetImportStyle : TPlaylistImportStyle", ScriptApiGet(&P::GetImportStyle))
      .Method("Procedure SetImportStyle( iValue : TPlaylistImportStyle)", ScriptApiSet(&P::SetImportStyle))
      .Method("Function GetHourSplitMode : TPlaylistSplitMode", ScriptApiGet(&P::GetHourSplitMode))
      .Method("Procedure SetHourSplitMode( iValue : TPlaylistSplitMode)", ScriptApiSet(&P::SetHourSplitMode))
      .Method("Function GetHourSplitParameter : string", ScriptApiGet(&P::GetHourSplitParameter))
      .Method("Procedure SetHourSplitParameter( const iValue : string)", ScriptApiSet(&P::SetHourSplitParameter))
      .Method("Function GetBlockSplitMode : TPlaylistSplitMode", ScriptApiGet(&P::GetBlockSplitMode))
      .Method("Procedure SetBlockSplitMode( iValue : TPlaylistSplitMode)", ScriptApiSet(&P::SetBlockSplitMode))
      .Method("Function GetBlockSplitParameter : string", ScriptApiGet(&P::GetBlockSplitParameter))
      .Method("Procedure SetBlockSplitParameter( const iValue : string)", ScriptApiSet(&P::SetBlockSplitParameter))
      .Method("Function GetFileFormat : string", ScriptApiGet(&P::GetFileFormat))
      .Method("Procedure SetFileFormat( const iValue : string)", ScriptApiSet(&P::SetFileFormat))
      .Method("Function GetSourceFolder : string", ScriptApiGet(&P::GetSourceFolder))
      .Method("Procedure SetSourceFolder( const iValue : string)", ScriptApiSet(&P::SetSourceFolder))
      .Method("Function GetFilenameFormat : string", ScriptApiGet(&P::GetFilenameFormat))
      .Method("Procedure SetFilenameFormat( const iValue : string)", ScriptApiSet(&P::SetFilenameFormat))
      .Method("Function GetFileImportTasks : TFileImportTasks", ScriptApiGet(&P::GetFileImportTasks))
      .Method("Procedure SetFileImportTasks( iValue : TFileImportTasks)", ScriptApiSet(&P::SetFileImportTasks))
      .Method("Function GetDefaultItemType : TPlaylistItemType", ScriptApiGet(&P::GetDefaultItemType))
      .Method("Procedure SetDefaultItemType( const iValue : TPlaylistItemType)", ScriptApiSet(&P::SetDefaultItemType))
      .Method("Function GetAudioFileFolder : string", ScriptApiGet(&P::GetAudioFileFolder))
      .Method("Procedure SetAudioFileFolder( const iValue : string)", ScriptApiSet(&P::SetAudioFileFolder))
      .Method("Function GetAudioFileExtension : string", ScriptApiGet(&P::GetAudioFileExtension))
      .Method("Procedure SetAudioFileExtension( const iValue : string)", ScriptApiSet(&P::SetAudioFileExtension))
      .Method("Function GetSummary : string", ScriptApiGet(&P::GetSummary))
      .Done();
}

}  // namespace skarvel

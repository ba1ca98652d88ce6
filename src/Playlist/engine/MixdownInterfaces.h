#pragma once
// The offline mixdown as the parts of the program reach it that do not see
// the audio engine: scripts and the playlist windows find the engine's
// mixdown module through the module list (IMixdownModule); the GUI offers
// the mixdown dialog as an instance service (IMixdownDialogService).
#include <memory>
#include <string>

#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

class IInstanceData;

// What a mixdown renders with. The output format (the engine's file encoder
// settings) and the DSP chain (a stream DSP plug-in list) are the engine's
// objects, held here by their base interface.
struct TMixdownSettings {
  int SampleRate = 0;
  IInterfacePtr EncoderSettings;
  IInterfacePtr DSPPlugins;
  TSetOfByte IncludedRegions;
  bool CreateCueSheet = false;
  TPlaylistItemTypes CueSheetItemTypes;
};

// An output format by the ordinals of the engine's file format and stereo
// mode enumerations; EncoderOptions empty keeps the format's own.
struct TMixdownFormat {
  int FileFormat = 0;
  int Bitrate = 128;
  int StereoMode = 1;
  std::string EncoderOptions;
};

class IMixdownModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{3B9F6D2E-51A4-4C87-9E0B-7D2A64C81F35}"_guid;
  // Asks whether to leave out the items that cannot be mixed, then shows the
  // mixdown dialog for the others.
  virtual void MixdownPlaylistInteractive(const IPlaylistPtr& iPlaylist) = 0;
  // The system sample rate, the default output format, an empty DSP chain,
  // every region, no cue sheet, every item type.
  virtual TMixdownSettings GetDefaultMixdownSettings() = 0;
  // New encoder settings of the given format.
  virtual IInterfacePtr CreateEncoderSettings(const TMixdownFormat& iFormat) = 0;
  // What encoder settings say of themselves: a summary of the format, and
  // the extension their files get.
  virtual std::string GetEncoderSummary(const IInterfacePtr& iEncoderSettings) = 0;
  virtual std::string GetEncoderExtension(const IInterfacePtr& iEncoderSettings) = 0;
  // Renders the cueable items of iItems into ioOutputFilename (which gains
  // the format's extension when it has none); returns when the file is
  // complete. iProgressIndicator may be null.
  virtual void RenderMixdown(const IPlaylistPtr& iItems, std::string& ioOutputFilename,
                             const IProgressIndicatorPtr& iProgressIndicator, const TMixdownSettings& iSettings) = 0;
};
using IMixdownModulePtr = std::shared_ptr<IMixdownModule>;

class IMultiPlaylist;

// A mixdown of a timeline made ready first and then run: the items at their
// offsets and regions, rendered faster than real time into one file. The
// audio engine registers the class with the factory.
class IMixdownEngine : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{18D0FF75-142E-4D96-AB97-644313C5E103}"_guid;
  // The timeline, the file to write (it gains the format's extension when it
  // has none) and the output format: a format's extension ("mp3", "ogg",
  // "flac", "wav" ...), an outside encoder's command line, or empty for the
  // default format. Raises while a mixdown runs.
  virtual void PrepareMixdown(const std::shared_ptr<IMultiPlaylist>& iItems, const std::string& iFilename,
                              const std::string& iEncoder) = 0;
  // Renders what was prepared; returns when the file is complete. Raises
  // "No mixdown prepared" before PrepareMixdown.
  virtual void StartMixdown() = 0;
  // How far the rendering has come, in seconds of the timeline; readable from
  // any thread while it runs; the whole length once it ended.
  virtual double GetPosition() = 0;
};
using IMixdownEnginePtr = std::shared_ptr<IMixdownEngine>;

// The mixdown engine's second face, without operations of its own: what
// scripts cast the engine to.
class IMixdownEngine2 : public virtual IInterface {
public:
  static constexpr TGUID IID = "{58DB7683-AEA0-481C-B448-EAB9BB09A4DF}"_guid;
};

// The mixdown dialog of the GUI: shows it modally for the items of iPlaylist.
class IMixdownDialogService : public virtual IInterface {
public:
  static constexpr TGUID IID = "{A60E2C47-3F1B-4D95-8C7A-19E5B3D2F408}"_guid;
  virtual void ShowMixdownDialog(const IPlaylistPtr& iPlaylist) = 0;
};
using IMixdownDialogServicePtr = std::shared_ptr<IMixdownDialogService>;

SKARVEL_REGISTER_INTERFACE(IMixdownModule);
SKARVEL_REGISTER_INTERFACE(IMixdownEngine);
SKARVEL_REGISTER_INTERFACE(IMixdownEngine2);
SKARVEL_REGISTER_INTERFACE(IMixdownDialogService);

}  // namespace skarvel

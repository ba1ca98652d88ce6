#pragma once
// What the placeholder and file-name tools ask of neighbouring subsystems:
// the playlist side of the class factory, the playlist importers' factory
// classes, the streaming encoder and the now-playing logger's event record.
// Their owners implement them; only what the tools call is declared here.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/ClassConfig.h"
#include "Classes/InstanceServices.h"
#include "Classes/ModuleInterfaces.h"
#include "Classes/UpdateObject.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

// The factory's playlist-model services. The instance core's factory offers
// them beside IFactory; GetPlaylistFactory reaches them.
class IPlaylistFactory : public virtual IInterface {
public:
  // A new empty playlist of the instance that does not own its items.
  virtual IPlaylistPtr CreatePlaylist() = 0;
  // A new empty action list of the instance that does not own its actions.
  virtual IActionListPtr CreateActionList() = 0;
  // A copy of the registered audio extensions without dots, in registration order.
  virtual IStringsPtr GetAudioFileExtensions() = 0;
  // A registered audio extension and a file name that does not begin with ".".
  virtual bool IsAudioFile(const std::string& iFilename) = 0;
};

// The instance's factory as IPlaylistFactory; EIntfCastError when it is none.
IPlaylistFactory& GetPlaylistFactory(IInstanceData& iInstance);

// The factory class of a playlist importer or exporter.
class IFileStorageClass : public virtual IFactoryClass {
public:
  static constexpr TGUID IID = "{FCB6EDF8-98A7-4556-B005-F2F313C1B108}"_guid;
  // The extension without its dot.
  virtual bool SupportsExtension(const std::string& iExtension) = 0;
  // A new list of the extensions without dots.
  virtual IStringsPtr GetExtensions() = 0;
};
using IFileStorageClassPtr = std::shared_ptr<IFileStorageClass>;

// Playlist importer classes are registered with the factory under this interface.
class IPlaylistImporter : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{E6E679E7-DCCA-48C6-8A42-385E15DDC86A}"_guid;
  // The lookup that resolves database items while loading; may be empty.
  virtual void SetItemLookup(const IItemLookupPtr& iLookup) = 0;
  // A new playlist with the file's content; an empty indicator is replaced by a dummy one.
  virtual IPlaylistPtr LoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) = 0;
};
using IPlaylistImporterPtr = std::shared_ptr<IPlaylistImporter>;

// ---------------------------------------------------------------- streaming encoder

class IBassStreamingEncoder : public virtual IInterface {
public:
  virtual int GetListeners() = 0;
};
using IBassStreamingEncoderPtr = std::shared_ptr<IBassStreamingEncoder>;

class IEncoderModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{B8F6249C-A028-4401-8486-967B42DC0645}"_guid;
  // Empty in run modes without audio.
  virtual IBassStreamingEncoderPtr GetEncoder() = 0;
};
using IEncoderModulePtr = std::shared_ptr<IEncoderModule>;

// ---------------------------------------------------------------- now-playing events

enum TLoggingScopeOption : uint8_t { lsoOnStart, lsoOnStop, lsoCurrentTitle, lsoNotPlaying };
SKARVEL_DESCRIBE_ENUM(TLoggingScopeOption, "lso", (lsoOnStart, "Execute when starting an item"),
                      (lsoOnStop, "Execute when stopping an item"),
                      (lsoCurrentTitle, "Execute when stream title changes"),
                      (lsoNotPlaying, "Execute when no item is playing anymore"))

// One event of the now-playing logger, passed by value.
struct TLoggingEvent {
  TDateTime CurrentTimestamp = 0;  // corrected clock
  TLoggingScopeOption Scope = lsoOnStart;
  IPlaylistItemPtr Item;
  uint8_t Region = 0;
  bool OnAir = false;
  std::string UniqueID;
  TDateTime StartTime = 0;  // corrected clock
  double ActualDuration = 0;  // seconds; stop events only
  std::string CurrentTitle;   // title events only
  bool NoForward = false;
  int64_t NotPlayingSeq = 0;
};

}  // namespace skarvel

#pragma once
// TBassMetadataHandler: gets the metadata of one file item out of its audio
// file and the file's companions, and writes the program's own metadata back.
// One handler serves one item for one import or one save. The readers run in
// a fixed order (sidecar, custom tag, duration, native tags), each filling
// only what the earlier ones left wanted. The file is opened and its tags are
// collected once per handler; tags are read and written through TagLib.
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "modules/BassAudio/NativeTags.h"

namespace skarvel {

class TModuleDescription;
class IStream;
class ISXMLNode;
class TImportStream;

enum TBassMetadataHandlerState { hsUninitialized, hsOK, hsError };

class TBassMetadataHandler : public TUpdateObject, public virtual IMetadataHandler {
  SKARVEL_CLASS(TBassMetadataHandler, TUpdateObject)

public:
  explicit TBassMetadataHandler(IInstanceData& iInstance);
  ~TBassMetadataHandler() override;

  void SetItem(const IFilePlaylistItemPtr& iItem) override;
  void ReadSMDEx(TMetadataParts& ioWantedParts, TCuePositionTypes& ioWantedCueMarkers) override;
  void ReadCustomTagEx(TMetadataParts& ioWantedParts, TCuePositionTypes& ioWantedCueMarkers) override;
  void ReadDurationEx(TMetadataParts& ioWantedParts, TCuePositionTypes& ioWantedCueMarkers) override;
  void ReadNativeTagsEx(TMetadataParts& ioWantedParts, TCuePositionTypes& ioWantedCueMarkers) override;
  bool ReadAlbumArt(std::string& oMimeType, TBytes& oData) override;
  std::string GetTagData(const std::string& iTag) override;
  void WriteSMD() override;
  void WriteCustomTag() override;

  TBassMetadataHandlerState GetState() { return ReadField(fState); }
  // What the inspection found; valid once a reader opened the file.
  const TCollectedTags& GetCollectedTags() const { return fTags; }
  // How often the file was opened: once at most.
  int GetOpenCount() const { return fOpenCount; }

  // Item XML that came with the file (a sidecar or the custom tag) loaded
  // into the item: its file name stays, and command actions are dropped and
  // reported unless the import settings allow them. Raises what the XML
  // parser or the item's load raises.
  void LoadItemFromFileXML(const std::shared_ptr<ISXMLNode>& iRoot, const std::string& iSource);
  // A part of a file that could not be loaded: logged as a warning and kept here.
  void ReportProblem(const std::string& iText);
  std::vector<std::string> GetProblems() { return ReadField(fProblems); }
  // The file's length as the audio library measured it; 0 before the file was opened.
  double GetFileDuration() { return ReadField(fDuration); }

private:
  IFilePlaylistItemPtr RequireItem();
  // Opens the file and collects its tags, once; failure only sets hsError.
  void InspectFile();
  void CollectTags(IStream& iStream, const std::string& iFilename);

  TBassMetadataHandlerState fState = hsUninitialized;
  IFilePlaylistItemPtr fItem;
  double fDuration = 0;
  TCollectedTags fTags;
  int fOpenCount = 0;
  std::vector<std::string> fProblems;
  // The decoding stream the file was measured with, kept for the item's cue search.
  std::shared_ptr<TImportStream> fKeptStream;
};

// Takes every command action (ICommandAction) out of the item's start and
// stop actions and its action markers, nested lists included; the captions
// of those taken out.
std::vector<std::string> RemoveCommandActions(IPlaylistItem& iItem);

// Registers the metadata handler for IMetadataHandler.
void DescribeMetadataClasses(TModuleDescription& d);

}  // namespace skarvel

#pragma once
// The program's own playlist files: ".skp" (XML), ".skpj"/".json" (JSON) and
// the desktop files ".skd"/".skt". A damaged playlist file loads the items it
// still holds; what is lost is the load's damage (TPlaylistLoadResult) and a
// warning.
#include <functional>
#include <string>
#include <vector>

#include "Playlist/FileStorageClass.h"
#include "Playlist/PlaylistImporter.h"

namespace skarvel {

class TFactoryRegistry;

class TSKPPlaylistExporter : public TBasePlaylistExporter {
  SKARVEL_CLASS(TSKPPlaylistExporter, TBasePlaylistExporter)
 public:
  using TBasePlaylistExporter::TBasePlaylistExporter;
  // Written to a temporary file and renamed: a failed save keeps the old file.
  void SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                    const IProgressIndicatorPtr& iProgressIndicator) override;
};

class TSKPJPlaylistExporter : public TBasePlaylistExporter {
  SKARVEL_CLASS(TSKPJPlaylistExporter, TBasePlaylistExporter)
 public:
  using TBasePlaylistExporter::TBasePlaylistExporter;
  void SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                    const IProgressIndicatorPtr& iProgressIndicator) override;
};

// The own formats' importers give file items stored without a title their
// files' tags (TakeFileTagsOfUntitledItems).
class TSKPPlaylistImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TSKPPlaylistImporter, TBasePlaylistImporter)
 public:
  using TBasePlaylistImporter::TBasePlaylistImporter;

 protected:
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
  // The items as the file stores them.
  IPlaylistPtr ReadStoredPlaylist(const std::string& iFilename);
};

class TSKPJPlaylistImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TSKPJPlaylistImporter, TBasePlaylistImporter)
 public:
  using TBasePlaylistImporter::TBasePlaylistImporter;

 protected:
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
};

class TSKDPlaylistImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TSKDPlaylistImporter, TBasePlaylistImporter)
 public:
  using TBasePlaylistImporter::TBasePlaylistImporter;

 protected:
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
};

// Several hour and block playlists in one file: "Playlist" elements under
// "Playlists", each tagged with its "Hour" and block.
class TSKPXPlaylistImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TSKPXPlaylistImporter, TBasePlaylistImporter)
 public:
  using TBasePlaylistImporter::TBasePlaylistImporter;

 protected:
  void BeginImport(const std::string& iFilename) override;
  IPlaylistPtr DoLoadPlaylistPart(const std::string& iFilename, int iHour, int iBlock,
                                  const IProgressIndicatorPtr& iProgressIndicator) override;
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
  bool SupportsHourFilter() override { return true; }
  bool SupportsBlockFilter() override { return true; }

 private:
  std::shared_ptr<ISXMLDocument> fDocument;
};

// A playlist written beside copies of its local audio files, the items
// naming only the bare file names, so that the folder can be moved.
class TSKPEPlaylistExporter : public TBasePlaylistExporter {
  SKARVEL_CLASS(TSKPEPlaylistExporter, TBasePlaylistExporter)
 public:
  using TBasePlaylistExporter::TBasePlaylistExporter;
  // The playlist is written only after all copies; the given playlist stays unchanged.
  void SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                    const IProgressIndicatorPtr& iProgressIndicator) override;
};

class TSKPEPlaylistImporter : public TSKPPlaylistImporter {
  SKARVEL_CLASS(TSKPEPlaylistImporter, TSKPPlaylistImporter)
 public:
  using TSKPPlaylistImporter::TSKPPlaylistImporter;

 protected:
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
};

// The factory class of one importer or exporter with its file extensions
// (without dots; the first is the default).
class TPlaylistStorageClass : public IFileStorageClass {
 public:
  using TCreator = std::function<IInterfacePtr(IInstanceData&)>;
  TPlaylistStorageClass(std::string iClassID, std::string iDescription, std::vector<std::string> iExtensions,
                        TCreator iCreator)
      : fClassID(std::move(iClassID)),
        fDescription(std::move(iDescription)),
        fExtensions(std::move(iExtensions)),
        fCreator(std::move(iCreator)) {}
  std::string GetClassID() override { return fClassID; }
  std::string GetClassDescription() override { return fDescription; }
  std::string GetClassTypeDescription() override { return {}; }
  std::string GetClassCategory() override { return {}; }
  int GetClassPriority() override { return 0; }
  std::string GetClassColor() override { return {}; }
  bool SupportsClassID(const std::string& iID) override { return iID == fClassID; }
  void InitializeClass(IInstanceData&) override {}
  IInterfacePtr CreateInstance(IInstanceData& iInstance) override { return fCreator(iInstance); }
  bool SupportsExtension(const std::string& iExtension) override;
  // "Description (*.ext)=*.ext" per extension.
  IStringsPtr GetFileFilter() override;
  IStringsPtr GetExtensions() override;
  std::string GetDefaultExtension() override { return fExtensions.empty() ? std::string() : fExtensions[0]; }

 private:
  std::string fClassID;
  std::string fDescription;
  std::vector<std::string> fExtensions;
  TCreator fCreator;
};

// Registers the importers and exporters of the own formats and of the
// exchange formats (M3U, CSV, ZaraStudio, HTML, custom text), priority 0.
void RegisterOwnPlaylistFormats(TFactoryRegistry& iFactory);

}  // namespace skarvel

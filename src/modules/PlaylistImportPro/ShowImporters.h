/*
 * Declares importers that each take a file name and return a complete playlist from
 * DoLoadPlaylist, instead of being fed line by line. DigAS parsing sits in a common base whose
 * virtual GetElementFilename lets a variant decide where the audio of an element lies; the other
 * two formats derive directly from TBasePlaylistImporter.
 */
#pragma once
// Whole shows with nesting, cue points and fades: DigAS show files (older
// and newer layout, and a portable set-up whose audio lies beside the show),
// d'accord NAS transmissions and Zillenbiller music logs with their breaks.
#include <string>

#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/PlaylistImporter.h"

namespace skarvel {

// Has no DescribeClass of its own; the class ID and description come from the variants derived
// from it.
class TBaseDigASPlaylistImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TBaseDigASPlaylistImporter, TBasePlaylistImporter)
 public:
  using TBasePlaylistImporter::TBasePlaylistImporter;

 protected:
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
  // Called per element of the newer layout; an empty result means that the element has no audio.
  virtual std::string GetElementFilename(const ISXMLNodePtr& iElement);

 private:
  IPlaylistPtr ConvertGroup(const ISXMLNodePtr& iGroup);
};

// Uses the parser and the stored file names unchanged and adds just its registration.
class TDigASPlaylistImporter : public TBaseDigASPlaylistImporter {
  SKARVEL_CLASS(TDigASPlaylistImporter, TBaseDigASPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DigASImport").Description("DigAS"); }
  using TBaseDigASPlaylistImporter::TBaseDigASPlaylistImporter;
};

class TSRPortableDigASPlaylistImporter : public TBaseDigASPlaylistImporter {
  SKARVEL_CLASS(TSRPortableDigASPlaylistImporter, TBaseDigASPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DigASImportPortale").Description("DigAS (SR Portable)");
  }
  using TBaseDigASPlaylistImporter::TBaseDigASPlaylistImporter;

 protected:
  // Records the show's folder, then runs the inherited parser.
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
  std::string GetElementFilename(const ISXMLNodePtr& iElement) override;

 private:
  // Set anew at the start of each load and ending in a path delimiter; GetElementFilename must not
  // be called before that.
  std::string fPlaylistFolder;
};

class TDaccordNASPlaylistImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TDaccordNASPlaylistImporter, TBasePlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DaccordNAS").Description("d'accord NAS"); }
  using TBasePlaylistImporter::TBasePlaylistImporter;

 protected:
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
};

class TZillenbillerPlaylistImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TZillenbillerPlaylistImporter, TBasePlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Zillenbiller").Description("Zillenbiller"); }
  using TBasePlaylistImporter::TBasePlaylistImporter;

 protected:
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
};

}  // namespace skarvel

/*
 * Carries items and files through the library importers and exporters on a test database and turns
 * the results into text that tests can compare. SetUp registers the classes and then opens the
 * admin access that the other helpers share, so Store, Library, Import and Export need a test that
 * was not skipped. One path runs from NewFile through Store and Export to ReadLines, the other
 * from WriteLines through Import to FieldsOf.
 */
#pragma once
// A database on one engine with the library importers and exporters in the
// instance's factory, items made and stored in a line, and the fields of an
// item as one comparable text.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/core/TimeValues.h"
#include "DB/Library/DBLibrary.h"
#include "DB/Library/DBLibraryClasses.h"
#include "DBAccessTestSupport.h"
#include "Instance/core/Modules.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/PlaylistFiles.h"
#include "Playlist/PlaylistTextFiles.h"

namespace skarvel {

class DBLibraryOnEngine : public DBAccessOnEngine {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    // A skip in the base's SetUp leaves only that function, so this one has to stop by itself.
    if (IsSkipped()) return;
    TModuleDescription d;
    DescribeDBLibraryClasses(d);
    DescribeDBServerLibraryClasses(d);
    for (const auto& c : d.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    fAccess = AdminAccess();
  }

  IFilePlaylistItemPtr NewFile(const std::string& iName, const std::string& iTitle, const std::string& iArtist = "") {
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
        fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    // The name is appended as it is, so "Pop/a.mp3" lies below the storage folder; nothing is in
    // the database until Store.
    item->SetFilename(fStorage + iName);
    item->SetTitle(iTitle);
    item->SetArtist(iArtist);
    return item;
  }
  // Stored; the item as the database gives it back.
  IPlaylistItemPtr Store(const IPlaylistItemPtr& iItem) {
    // Adding answers the new ID and the item is read again under it, so whatever the database did
    // not keep shows in the result.
    return fAccess->CreatePlaylistItem(fAccess->AddPlaylistItem(iItem, "unsorted"), false);
  }
  std::string TempFile(const std::string& iName) { return fInstance.GetRootFolder() + iName; }
  // Written as the bytes given (lines joined with CR LF).
  std::string WriteLines(const std::string& iName, const std::vector<std::string>& iLines) {
    std::string path = TempFile(iName);
    // Binary mode keeps CR LF as given on any platform; the last line gets its ending too.
    std::ofstream out(path, std::ios::binary);
    for (const auto& line : iLines) out << line << "\r\n";
    return path;
  }
  std::vector<std::string> ReadLines(const std::string& iPath) { return ReadTextFileLines(iPath, teUTF8); }
  std::string ReadBytes(const std::string& iPath) {
    // Binary, so line ends reach the test as written; a file that cannot be opened gives an empty
    // text.
    std::ifstream in(iPath, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  IPersistentArrayPtr Library() { return fAccess->GetPlaylistItemDataAll(false); }

  // Identity aside, every field the exchange formats carry.
  static std::string Fields(const IPlaylistItemPtr& iItem) {
    std::ostringstream s;
    s << iItem->GetTitle() << '|' << iItem->GetArtist() << '|' << iItem->GetComment() << '|' << iItem->GetEndType()
      << '|' << iItem->GetExternalID() << '|' << DoubleToStrDot(3, iItem->GetDuration());
    if (auto file = iItem->AsFile()) {
      s << "|file " << file->GetFilename();
      for (TLevelType t : {ltPeak, ltTruePeak, ltLoudness}) s << ' ' << DoubleToStrDot(1, file->GetLevel(t));
    }
    // A position of 0 is left out, so an unset cue and one at 0 compare equal.
    if (iItem->IsCueable())
      for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t)
        if (TTimeValue cue = iItem->GetCuePosition(static_cast<TCuePositionType>(t)); cue != 0)
          s << " cue" << t << '=' << DoubleToStrDot(3, cue);
    if (iItem->IsPlayable()) s << " amp=" << DoubleToStrDot(3, iItem->GetAmplification());
    // The map sorts by name, so the order of the attributes does not count; of a repeated name the
    // last value stays.
    std::map<std::string, std::string> attributes;
    IStringsPtr list = iItem->GetAttributes();
    for (int i = 0; i < list->GetCount(); ++i) attributes[list->GetName(i)] = list->GetValueFromIndex(i);
    for (const auto& [name, value] : attributes) s << " [" << name << '=' << value << ']';
    return s.str();
  }
  static std::vector<std::string> FieldsOf(const IPlaylistPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) result.push_back(Fields(iList->GetItem(i)));
    return result;
  }

  struct TImported {
    IPlaylistPtr Modified, New;
    std::vector<std::string> Warnings;
  };
  TImported Import(const IDBLibraryImporterPtr& iImporter, const std::string& iFile) {
    TImported result{fInstance.GetFactory().CreatePlaylist(), fInstance.GetFactory().CreatePlaylist(), {}};
    iImporter->ImportFile(fAccess, iFile, result.Modified, result.New, nullptr);
    IStringsPtr warnings = iImporter->GetWarnings();
    for (int i = 0; i < warnings->GetCount(); ++i) result.Warnings.push_back(warnings->GetItem(i));
    return result;
  }
  void Export(const IDBLibraryExporterPtr& iExporter, const std::string& iFile,
              const IPersistentArrayPtr& iItems = nullptr) {
    auto settings = TStringsAdapter::Create();
    settings->SetValue(DBExportFilenameKey, iFile);
    // Only null stands for the whole library; an empty array goes to the exporter as it is.
    iExporter->ExportItems(fAccess, iItems ? iItems : Library(), settings, nullptr);
  }

  std::shared_ptr<TBaseSQLDBAccess> fAccess;
};

}  // namespace skarvel

/*
 * Writes library items out either as one text line each or as a whole playlist. Setup and export
 * are two steps that meet in the settings object: SetupInteractive stores the user's choices
 * there, and the export reads them back under the same keys. Without a dialog service, setup only
 * checks that the needed values are already present. The line exporters supply just the header and
 * line text, while the playlist exporter fills a temporary playlist and hands it to another
 * exporter.
 */
#include "DB/Library/ListExporters.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Playlist/ItemTools.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

// Raises instead of returning an empty name, so an item that is not a file cannot slip into a list
// as a blank entry.
std::string FileNameOrRaise(const IPlaylistItemPtr& iItem) {
  IFilePlaylistItemPtr file = iItem->AsFile();
  if (!file)
    throw EMessage("Error: Cannot export the item \"" + iItem->GetTitle() + "\" - only files are supported.");
  return file->GetFilename();
}

}  // namespace

bool TCustomDBLibraryExporter::SetupInteractive(const IStringsPtr& iSettings) {
  if (!TLineBasedDBLibraryExporter::SetupInteractive(iSettings)) return false;
  IDBLibraryDialogsPtr dialogs = Dialogs();
  if (!dialogs) return !iSettings->GetValue(DBExportFormatKey).empty();
  // Starts empty rather than with the stored format; cancelling leaves the stored one as it was.
  std::string format;
  if (!dialogs->InputQueryWithHistory("CustomDBTextExport", "Library Export", "Enter output format", format))
    return false;
  iSettings->SetValue(DBExportFormatKey, format);
  return true;
}

void TCustomDBLibraryExporter::DoGenerateLine(const TDBAccessPtr&, const IPlaylistItemPtr& iItem,
                                              std::string& oLine) {
  oLine = ExpandItemVariables(Instance(), iItem, Setting(DBExportFormatKey));
}

bool TPlaylistDBLibraryExporter::SetupInteractive(const IStringsPtr& iSettings) {
  IDBLibraryDialogsPtr dialogs = Instance().GetService<IDBLibraryDialogs>();
  // With nobody to ask, both the file name and the exporter class must have been set beforehand.
  if (!dialogs)
    return !iSettings->GetValue(DBExportFilenameKey).empty() &&
           !iSettings->GetValue(DBExportExporterClassKey).empty();
  std::string filename, classID;
  if (!dialogs->SelectPlaylistExporter("Save playlist", filename, classID)) return false;
  iSettings->SetValue(DBExportFilenameKey, filename);
  iSettings->SetValue(DBExportExporterClassKey, classID);
  return true;
}

void TPlaylistDBLibraryExporter::ExportItems(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems,
                                             const IStringsPtr& iSettings, const IProgressIndicatorPtr& iPI) {
  IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
  {
    TUpdateScope update(*playlist);
    // Objects that yield no item are skipped, so the playlist can be shorter than iItems.
    for (int i = 0; i < iItems->GetCount(); ++i)
      if (IPlaylistItemPtr item = CreatePlaylistItemFromPersistentObject(Instance(), iItems->GetItem(i)->AsObject())) {
        // Plain items, not the database's; but with files a player can open,
        // not the database's storage references.
        item->Traverse([&](const IPlaylistItemPtr& iSub) { iDatabase->TranslateFilenamesForward(iSub); }, true);
        playlist->Add(item);
      }
    update.End();
  }
  auto exporter = std::dynamic_pointer_cast<IPlaylistExporter>(
      Instance().GetFactory().CreateObjectByClassID(IPlaylistExporter::IID, iSettings->GetValue(DBExportExporterClassKey)));
  // An ID that gives no playlist exporter ends here, before SavePlaylist is called.
  if (!exporter) throw EIntfCastError("Interface not supported");
  exporter->SavePlaylist(playlist, iSettings->GetValue(DBExportFilenameKey), iPI);
}

void TBaseRadugaAlbumDBExporter::DoGenerateLine(const TDBAccessPtr&, const IPlaylistItemPtr& iItem,
                                                std::string& oLine) {
  oLine = FileNameOrRaise(iItem);
}

void TBaseRadugaRotationDBExporter::DoWriteHeader(const TDBAccessPtr&, const IPersistentArrayPtr& iItems,
                                                  std::vector<std::string>& oLines) {
  oLines.push_back("[playlist]");
  // The count is taken before any line is made, so it holds only if every item yields one entry:
  // three items give NumberOfEntries=3, then File1 to File3.
  oLines.push_back("NumberOfEntries=" + std::to_string(iItems->GetCount()));
  oLines.push_back("NextIndex=1");
}

void TBaseRadugaRotationDBExporter::DoGenerateLine(const TDBAccessPtr&, const IPlaylistItemPtr& iItem,
                                                   std::string& oLine) {
  // Fetched before the number is raised, so an item that raises uses up no number.
  const std::string filename = FileNameOrRaise(iItem);
  oLine = "File" + std::to_string(++fIndex) + "=" + filename;
}

}  // namespace skarvel

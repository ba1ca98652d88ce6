/*
 * Registers the importers and exporters as adapters of the module. DescribeModule runs through a
 * list of Provides calls, each tying a class to its file extensions and to the interface it is
 * offered under. Nothing is loaded or parsed here; the storage class is made when the registered
 * function is called.
 */
#include "modules/PlaylistImportPro/PlaylistImportProModule.h"

#include "DB/Library/DBLibrary.h"
#include "Playlist/FileStorageClass.h"
#include "modules/PlaylistImportPro/FileLogImporters.h"
#include "modules/PlaylistImportPro/IDLogImporters.h"
#include "modules/PlaylistImportPro/SchedulerExporters.h"
#include "modules/PlaylistImportPro/ShowImporters.h"
#include "modules/PlaylistImportPro/SimpleImporters.h"

namespace skarvel {

namespace {

// T is given by the caller, as it can't be deduced from the arguments. Importers use the default
// GUID; a library exporter must pass its own, or it would be registered as a playlist importer.
template <class T>
void Provides(TModuleDescription& d, std::vector<std::string> iExtensions,
              const TGUID& iGUID = PLAYLIST_IMPORTER_GUID) {
  // The extensions are captured by copy, because the function is kept beyond this call, when the
  // parameter no longer exists.
  d.ProvidesAdapter(iGUID, [iExtensions] { return MakeFileStorageClass<T>(iExtensions); }, 0);
}

}  // namespace

// Several formats share an extension: "log" alone is given for MusicGen, DynaMix, Natural Log and
// Dutch Dalet. The extension therefore doesn't settle which importer fits a file.
void TPlaylistImportProModule::DescribeModule(TModuleDescription& d) {
  Provides<TTPIPlaylistImporter>(d, {"txt", "tpi"});
  Provides<TSimpleCSVInternalIDPlaylistImporter>(d, {"csv", "txt"});
  Provides<TSimpleCSVExternalIDPlaylistImporter>(d, {"csv", "txt"});
  Provides<TSimpleCSVFilenamePlaylistImporter>(d, {"csv", "txt"});
  Provides<TPowergoldPlaylistImporter>(d, {"ptm"});
  // The exporters sit beside the importers of the same product but go under the library exporter's
  // interface.
  Provides<TPowergoldDBExporter>(d, {"txt"}, IDBLibraryExporter::IID);
  Provides<TMusicMasterPlaylistImporter>(d, {"txt"});
  Provides<TMusicMasterDBExporter>(d, {"txt"}, IDBLibraryExporter::IID);
  Provides<TMusicGenPlaylistImporter>(d, {"log"});
  Provides<TMusicGenDBExporter>(d, {"txt"}, IDBLibraryExporter::IID);
  Provides<TUkimediaPlaylistImporter>(d, {"txt"});
  Provides<TDynaMixPlaylistImporter>(d, {"log"});
  Provides<TDynaMixLSTPlaylistImporter>(d, {"lst"});
  Provides<TZillenbillerPlaylistImporter>(d, {"pl1"});
  Provides<TZillenbillerSA1PlaylistImporter>(d, {"sa1"});
  Provides<TDigASPlaylistImporter>(d, {"xml"});
  Provides<TSRPortableDigASPlaylistImporter>(d, {"xml"});
  Provides<TDaccordNASPlaylistImporter>(d, {"nas"});
  Provides<TCarmenCommercialPlaylistImporter>(d, {"rec"});
  // The internal and external ID variants read the same file format, so both get the same
  // extension.
  Provides<TRadiohostCSCInternalIDPlaylistImporter>(d, {"csc"});
  Provides<TRadiohostCSCExternalIDPlaylistImporter>(d, {"csc"});
  Provides<TNaturalLogInternalIDPlaylistImporter>(d, {"log"});
  Provides<TNaturalLogExternalIDPlaylistImporter>(d, {"log"});
  Provides<TDutchDaletInternalIDPlaylistImporter>(d, {"log"});
  Provides<TDutchDaletExternalIDPlaylistImporter>(d, {"log"});
  Provides<TRAMCOMMPlaylistImporter>(d, {"txt"});
  Provides<TEDTPlaylistImporter>(d, {"edt"});
  Provides<TTLFInternalIDPlaylistImporter>(d, {"tlf"});
  Provides<TTLFExternalIDPlaylistImporter>(d, {"tlf"});
  Provides<TAASPlaylistImporter>(d, {"asc"});
  Provides<TEPowerPlaylistImporter>(d, {"asc"});
  Provides<TTalpaOMSPlaylistImporter>(d, {"asc"});
  Provides<TSRTextPlaylistImporter>(d, {"txt"});
  Provides<TMeridianPlaylistImporter>(d, {"txt"});
}

}  // namespace skarvel

/*
 * Enters the library importers and exporters into the module descriptions the factory is built
 * from. Both functions pass a class, an interface ID and its file extensions to one template,
 * which registers an adapter that makes the file storage class when asked. The order of the calls
 * is the order of registration, so moving a line moves the entry.
 */
#include "DB/Library/DBLibraryClasses.h"

#include "DB/Library/CSVLibrary.h"
#include "DB/Library/ForeignLibraryImporters.h"
#include "DB/Library/ListExporters.h"

namespace skarvel {

namespace {

// The extension list is captured by value, because the adapter can run long after this call and
// its argument are gone.
template <class T>
void ProvidesLibraryClass(TModuleDescription& d, const TGUID& iGUID, std::vector<std::string> iExtensions) {
  d.ProvidesAdapter(iGUID, [iExtensions] { return MakeFileStorageClass<T>(iExtensions); }, 0);
}

}  // namespace

void DescribeDBLibraryClasses(TModuleDescription& d) {
  const TGUID& importer = IDBLibraryImporter::IID;
  ProvidesLibraryClass<TCSVDBImporter>(d, importer, {"csv"});
  ProvidesLibraryClass<TExactCSVDBImporter>(d, importer, {"csv"});
  ProvidesLibraryClass<TSAM4DBImporter>(d, importer, {"csv"});
  ProvidesLibraryClass<TSAM4NewDBImporter>(d, importer, {"csv"});
  ProvidesLibraryClass<TCarmenDigitalDBImporter>(d, importer, {"mdb"});
  ProvidesLibraryClass<TCarmenJinglesDBImporter>(d, importer, {"mdb"});
  ProvidesLibraryClass<TGSelectorDBImporter>(d, importer, {"xml"});
  ProvidesLibraryClass<TGSelectorLinkDBImporter>(d, importer, {"xml"});
  ProvidesLibraryClass<TDRS2006v3DBImporter>(d, importer, {"txt", "csv"});
  const TGUID& exporter = IDBLibraryExporter::IID;
  ProvidesLibraryClass<TCSVDBExporter>(d, exporter, {"csv"});
  ProvidesLibraryClass<TCSVNoIDsDBExporter>(d, exporter, {"csv"});
  ProvidesLibraryClass<TCSVZeroPadDBExporter>(d, exporter, {"csv"});
  ProvidesLibraryClass<TCustomDBLibraryExporter>(d, exporter, {"txt"});
  // Registered with an empty extension list, unlike the other exporters here.
  ProvidesLibraryClass<TPlaylistDBLibraryExporter>(d, exporter, {});
}

void DescribeDBServerLibraryClasses(TModuleDescription& d) {
  const TGUID& exporter = IDBLibraryExporter::IID;
  ProvidesLibraryClass<TRadugaAlbumDBExporter>(d, exporter, {"alb"});
  ProvidesLibraryClass<TShuffledRadugaAlbumDBExporter>(d, exporter, {"alb"});
  ProvidesLibraryClass<TRadugaRotationDBExporter>(d, exporter, {"rotation"});
  ProvidesLibraryClass<TShuffledRadugaRotationDBExporter>(d, exporter, {"rotation"});
}

}  // namespace skarvel

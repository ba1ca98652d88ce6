#pragma once
// The system's music library copied to the scheduling server: songs the
// server does not know by their database ID are imported; the second
// exporter also updates those it knows.
#include <string>

#include "DB/Library/DBLibrary.h"
#include "modules/Nexus/NexusBackendSettings.h"

namespace skarvel {

// The export settings naming the chosen connection.
inline constexpr const char* NexusExportURLKey = "BackendURL";
inline constexpr const char* NexusExportStationKey = "BackendStation";

class TBaseNexusDBLibraryExporter : public TBaseFileStorage, public virtual IDBLibraryExporter {
  SKARVEL_CLASS(TBaseNexusDBLibraryExporter, TBaseFileStorage)

public:
  explicit TBaseNexusDBLibraryExporter(IInstanceData& iInstance);

  // No connection: "There are no Nexus backends configured." One: it is
  // taken. Several: the one the settings already name stays chosen; without
  // such a choice the user is told to make one.
  bool SetupInteractive(const IStringsPtr& iSettings) override;
  // Stops at the first failure; the items sent before stay on the server.
  void ExportItems(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems, const IStringsPtr& iSettings,
                   const IProgressIndicatorPtr& iPI) override;

protected:
  bool fUpdateItems = false;

private:
  INexusBackendSettingsListPtr fBackends;  // the enabled connections when made
};

class TNexusNewDBLibraryExporter : public TBaseNexusDBLibraryExporter {
  SKARVEL_CLASS(TNexusNewDBLibraryExporter, TBaseNexusDBLibraryExporter)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NexusNew").Description("MusicMaster Nexus (new items only)");
  }
  using TBaseNexusDBLibraryExporter::TBaseNexusDBLibraryExporter;
};

class TNexusAllDBLibraryExporter : public TBaseNexusDBLibraryExporter {
  SKARVEL_CLASS(TNexusAllDBLibraryExporter, TBaseNexusDBLibraryExporter)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NexusAll").Description("MusicMaster Nexus (new items and updates)");
  }
  explicit TNexusAllDBLibraryExporter(IInstanceData& iInstance) : TBaseNexusDBLibraryExporter(iInstance) {
    fUpdateItems = true;
  }
};

}  // namespace skarvel

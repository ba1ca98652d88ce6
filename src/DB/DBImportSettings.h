#pragma once
// How a file enters the library: the storage and subfolder it is copied
// into, the item type it gets, what happens when the target exists, whether
// it is transcoded and which import tasks run. The values live in the
// database's, a station's and folders' configurations under the prefix
// "Import"; LoadForFolder finds the ones that apply to a folder.
#include <memory>
#include <string>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/objects/ConfigObject.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

class TDBAccess;

// Keys of the transcode condition; the encoder reads the same keys.
enum TDBTranscodeCondition { dtcNever, dtcOtherFormat, dtcAlways };

class TDBImportSettings : public TBaseConfigObject {
  SKARVEL_CLASS(TDBImportSettings, TBaseConfigObject)

 public:
  static void DescribeClass(TClassDescription& d) { d.Description("Import Settings"); }
  // The prefix of the keys in a database, station or folder configuration.
  static constexpr const char* ConfigPrefix = "Import";
  // A station's or folder's switch; the database's values apply without one.
  static constexpr const char* OverrideSwitch = "ImportSettingsOverride";

  explicit TDBImportSettings(IInstanceData& iInstance);

  std::string GetStorage() { return ReadField(fStorage); }
  void SetStorage(const std::string& iValue) { WriteField(fStorage, iValue); }
  std::string GetStorageSubfolder() { return ReadField(fStorageSubfolder); }
  void SetStorageSubfolder(const std::string& iValue) { WriteField(fStorageSubfolder, iValue); }
  TPlaylistItemType GetItemType() { return ReadField(fItemType); }
  void SetItemType(TPlaylistItemType iValue) { WriteField(fItemType, iValue); }
  TDBOverwritePolicy GetOverwritePolicy() { return ReadField(fOverwritePolicy); }
  void SetOverwritePolicy(TDBOverwritePolicy iValue) { WriteField(fOverwritePolicy, iValue); }
  TDBTranscodeCondition GetTranscodeCondition() { return ReadField(fTranscodeCondition); }
  void SetTranscodeCondition(TDBTranscodeCondition iValue) { WriteField(fTranscodeCondition, iValue); }
  // The encoder's own keys (without "TranscodeSettings"), kept as they came.
  IConfigValuesPtr GetTranscodeSettings();
  TFileImportTasks GetImportTasks() { return ReadField(fImportTasks); }
  void SetImportTasks(TFileImportTasks iValue) { WriteField(fImportTasks, iValue); }

  // Applies the first configuration that holds import values for the
  // folder: the folder's own, its ancestors' (up to the root), the station's
  // (each only with its override switch on), else the database's. An empty
  // folder skips the folder steps. A failing request reaches the caller and
  // nothing is applied.
  void LoadForFolder(TDBAccess& iAccess, const std::string& iStation, const std::string& iFolder);

 protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

 private:
  std::string fStorage;
  std::string fStorageSubfolder;
  TPlaylistItemType fItemType = pitUnknown;
  TDBOverwritePolicy fOverwritePolicy = opRename;
  TDBTranscodeCondition fTranscodeCondition = dtcNever;
  IConfigValuesPtr fTranscodeSettings;
  TFileImportTasks fImportTasks;
};
using TDBImportSettingsPtr = std::shared_ptr<TDBImportSettings>;

}  // namespace skarvel

#pragma once
// How a file enters the library: the storage and subfolder it is copied
// into, the item type it gets, what happens when the target exists, whether
// it is transcoded and which import tasks run. The values live in the
// database's, a station's and folders' configurations under the prefix
// "Import"; LoadForFolder finds the ones that apply to a folder.
#include <functional>
#include <memory>
#include <string>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/interfaces/FileTranscoder.h"
#include "Classes/objects/ConfigObject.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

class TDBAccess;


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
  TTranscodeCondition GetTranscodeCondition() { return ReadField(fTranscodeCondition); }
  void SetTranscodeCondition(TTranscodeCondition iValue) { WriteField(fTranscodeCondition, iValue); }
  // The encoder's own keys (without "TranscodeSettings"), kept as they came.
  IConfigValuesPtr GetTranscodeSettings();
  void SetTranscodeSettings(const IConfigValuesPtr& iValues);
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
  TTranscodeCondition fTranscodeCondition = tcNever;
  IConfigValuesPtr fTranscodeSettings;
  TFileImportTasks fImportTasks;
};
using TDBImportSettingsPtr = std::shared_ptr<TDBImportSettings>;

// The file an import uploads: when the settings ask for transcoding and the
// file needs it, a copy in their format, made in a temporary folder of its
// own through the instance's transcoder (no transcoder: an error before
// anything is uploaded); otherwise the file itself. The folder and the copy
// go with the object, whatever happened; the original is never touched.
class TDBImportTranscode {
 public:
  // iOnConverting is told once the file is found to need transcoding, before it is.
  TDBImportTranscode(IInstanceData& iInstance, TDBImportSettings& iSettings, const std::string& iFilename,
                     const IProgressIndicatorPtr& iProgressIndicator,
                     const std::function<void()>& iOnConverting = {});
  ~TDBImportTranscode();
  TDBImportTranscode(const TDBImportTranscode&) = delete;
  TDBImportTranscode& operator=(const TDBImportTranscode&) = delete;

  bool Transcoded() const { return !fFolder.empty(); }
  // The file to upload.
  const std::string& GetFilename() const { return fFilename; }

 private:
  void RemoveFolder();

  std::string fFolder;
  std::string fFilename;
};

}  // namespace skarvel

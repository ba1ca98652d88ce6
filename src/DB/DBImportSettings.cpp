/*
 * Finds the import settings that apply to a folder and uses them to bring one file into the
 * library. LoadForFolder asks the configurations from the most specific to the most general and
 * applies the first that counts. ImportFile completes what the caller left out (settings, item),
 * has TDBImportTranscode make a converted copy when the settings ask for one, and uploads the file
 * the item then names. The transcode object has to outlive the upload, because its destructor
 * deletes the copy.
 */
#include "DB/DBImportSettings.h"

#include <filesystem>
#include <map>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/TemporaryFiles.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/PathTools.h"
#include "DB/DBAccess.h"
#include "DB/DBTools.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/PlaceholderTemplates.h"

namespace skarvel {
namespace {

// The encoder's keys are written and read back under this prefix, which keeps them apart from the
// settings' own keys such as "Storage".
constexpr const char* DBImportTranscodePrefix = "TranscodeSettings";

IConfigValuesPtr DBImportValuesOf(const std::map<std::string, std::string>& iValues) {
  IConfigValuesPtr values = TConfigStringList::Create();
  for (const auto& [name, value] : iValues) values->WriteString(name, value);
  return values;
}

// The configuration's "Import" values when it says they apply (or always,
// for the database's own), else nullptr.
IConfigValuesPtr DBImportOverride(const std::map<std::string, std::string>& iValues, bool iNeedsSwitch) {
  IConfigValuesPtr values = DBImportValuesOf(iValues);
  // A missing switch reads as off, so a folder or station that holds import values without it is
  // passed over.
  if (iNeedsSwitch && !values->ReadOnOff(TDBImportSettings::OverrideSwitch, false)) return nullptr;
  return values->ReadValues(TDBImportSettings::ConfigPrefix);
}

// An answer that is missing or is no object gives an empty map. That has no switch in it, so the
// search goes on; a request that throws is not caught here.
std::map<std::string, std::string> DBImportFolderConfig(TDBAccess& iAccess, const std::string& iStation,
                                                        const std::string& iFolder) {
  auto answer = iAccess.ProcessRequestForStation("GET", "/folders/" + iFolder + "/config", iStation);
  std::map<std::string, std::string> result;
  if (!answer || answer->GetType() != ptObject) return result;
  auto object = answer->AsObject();
  for (const auto& name : object->GetNamesArray()) result[name] = object->FindString(name, "");
  return result;
}

}  // namespace

// Until a configuration is applied every import task is on, and the transcode list is empty but
// not null, so the methods that read it need no null check.
TDBImportSettings::TDBImportSettings(IInstanceData& iInstance)
    : TBaseConfigObject(iInstance),
      fTranscodeSettings(TConfigStringList::Create()),
      fImportTasks(TEnumSet<TFileImportTasks>::AllValues()) {}

IConfigValuesPtr TDBImportSettings::GetTranscodeSettings() {
  // The new list is built inside the read scope, and the caller gets that list instead of the
  // field's own pointer.
  TReadScope read(*this);
  return TConfigStringList::Create(fTranscodeSettings);
}

void TDBImportSettings::SetTranscodeSettings(const IConfigValuesPtr& iValues) {
  // Null stands for an empty list, so the field cannot become null through this setter.
  IConfigValuesPtr copy = iValues ? TConfigStringList::Create(iValues) : TConfigStringList::Create();
  WriteField(fTranscodeSettings, copy);
}

IConfigValuesPtr TDBImportSettings::DoGetConfig() {
  // This class's keys are added to the base class's list. Each name written below has to match the
  // one DoSetConfig reads.
  IConfigValuesPtr values = TBaseConfigObject::DoGetConfig();
  values->WriteString("Storage", fStorage);
  values->WriteString("StorageSubfolder", fStorageSubfolder);
  // "None" stands for the unset type, as the settings have always written it.
  values->WriteString("ItemType", fItemType == pitUnknown ? "None" : TEnum<TPlaylistItemType>::ToKey(fItemType));
  values->WriteString("OverwritePolicy", DBEnumKey(fOverwritePolicy));
  values->WriteString("TranscodeCondition", TEnum<TTranscodeCondition>::ToKey(fTranscodeCondition));
  values->WriteValues(DBImportTranscodePrefix, fTranscodeSettings);
  values->WriteString("ImportTasks", TEnumSet<TFileImportTasks>::ToString(fImportTasks));
  return values;
}

// Absent keys are treated in two ways. Storage, subfolder, item type and encoder keys keep their
// present values, while the overwrite policy, transcode condition and import tasks are assigned on
// every call. A configuration with nothing but "Storage" thus leaves the subfolder alone but sets
// the transcode condition back to tcNever.
void TDBImportSettings::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseConfigObject::DoSetConfig(iValues);
  // Tells a missing key from an empty one: an empty "Storage" clears the field, a missing one
  // leaves it.
  auto has = [&](const char* iKey) { return iValues->IndexOfName(iKey) >= 0; };
  if (has("Storage")) fStorage = iValues->ReadString("Storage", "");
  if (has("StorageSubfolder")) fStorageSubfolder = iValues->ReadString("StorageSubfolder", "");
  // A type that is no key ("None") leaves the type as it was.
  if (has("ItemType")) TEnum<TPlaylistItemType>::TryFromKey(iValues->ReadString("ItemType", ""), fItemType);
  fOverwritePolicy = opRename;
  DBEnumFromKey(iValues->ReadString("OverwritePolicy", ""), fOverwritePolicy);
  // Set before the lookup, because a text that is no key leaves the variable as it is; without
  // this line the previous condition would survive.
  fTranscodeCondition = tcNever;
  TEnum<TTranscodeCondition>::TryFromKey(iValues->ReadString("TranscodeCondition", ""), fTranscodeCondition);
  IConfigValuesPtr transcode = iValues->ReadValues(DBImportTranscodePrefix);
  if (transcode->GetCount() > 0) fTranscodeSettings = transcode;
  fImportTasks = TEnumSet<TFileImportTasks>::FromString(iValues->ReadString("ImportTasks", ""),
                                                       TEnumSet<TFileImportTasks>::AllValues());
}

// Each step runs only while found is still null, and SetConfig comes after the last request, so
// one that throws leaves the old values in place. Example: folder 7 lies in folder 3 below the
// root, and only 3 has its switch on. The configuration of 7 is read and rejected, the tree is
// built, that of 3 is taken, and neither the station nor the database is asked.
void TDBImportSettings::LoadForFolder(TDBAccess& iAccess, const std::string& iStation, const std::string& iFolder) {
  IConfigValuesPtr found;
  if (!iFolder.empty()) {
    found = DBImportOverride(DBImportFolderConfig(iAccess, iStation, iFolder), true);
    // The tree is requested only when the folder's own configuration does not apply.
    if (!found) {
      // Folder trees refuse cycles, so the walk up ends.
      std::unique_ptr<TDBFolderTreeNode> tree = BuildDBFolderTree(iAccess.GetFolders(""), false);
      TDBFolderTreeNode* node = tree ? tree->FindByID(iFolder) : nullptr;
      // The walk starts only from a node that carries the requested ID; otherwise no ancestor is
      // asked and the station comes next.
      if (node && node->ID == iFolder) {
        for (TDBFolderTreeNode* up = node->Parent; up && !found; up = up->Parent) {
          // The root's own configuration is not read; from here the station's values are next.
          if (up->ID == "root") break;
          found = DBImportOverride(DBImportFolderConfig(iAccess, iStation, up->ID), true);
        }
      }
    }
  }
  if (!found) found = DBImportOverride(iAccess.GetAllStationConfigValues(iStation), true);
  if (!found) found = DBImportOverride(iAccess.GetAllConfigValues(), false);
  SetConfig(found);
}

IFilePlaylistItemPtr TDBAccess::ImportFile(const std::string& iLocalFilename, IFilePlaylistItemPtr iItem,
                                           const std::string& iStation, const std::string& iFolder,
                                           const std::string& iReplaceID,
                                           std::shared_ptr<TDBImportSettings> iSettings,
                                           IProgressIndicatorPtr iProgressIndicator) {
  EnsureProgressIndicator(iProgressIndicator);
  IProgressIndicatorAccessPtr progress = iProgressIndicator->StartProgress();
  if (!iSettings) {
    iSettings = CreateInstanceObject<TDBImportSettings>(fInstance);
    // Without a folder the new settings keep their constructor defaults, among them opRename and
    // tcNever.
    if (!iFolder.empty()) iSettings->LoadForFolder(*this, iStation, iFolder);
  }
  // A caller's item is used as it is, and the file it names is the one uploaded; iLocalFilename
  // counts only when the item has to be created here.
  if (!iItem) {
    TFileImportTasks tasks = TEnumSet<TFileImportTasks>::AllValues();
    if (auto settings = fInstance.GetService<IFactoryImportSettings>()) tasks = settings->GetDefaultImportTasks();
    // The set difference takes both tasks out even when the service's defaults contain them.
    iItem = CreateFileItem(iLocalFilename, tasks - TFileImportTasks{fitUnpackPlaylists, fitAutoSaveSMD});
  }
  // pitUnknown means that the settings force no type, so the item keeps its own.
  if (TPlaylistItemType type = iSettings->GetItemType(); type != pitUnknown) iItem->SetItemType(type);
  // Lives until this method ends, so the copy still exists while UploadFile runs and is removed on
  // return and on an exception alike.
  TDBImportTranscode transcode(fInstance, *iSettings, iItem->GetFilename(),
                                progress->CreateProgressIndicator("Transcode audio", true, acNever));
  // The copy is what the storage gets, under its own name and extension.
  const std::string original = iItem->GetFilename();
  if (transcode.Transcoded()) iItem->SetFilename(transcode.GetFilename());
  std::string target = ExpandVariables(fInstance, iSettings->GetStorageSubfolder());
  // With a subfolder that expands to "Music" and a file Song.mp3 the target is "Music\Song.mp3". A
  // separator already at the end is not doubled, and an empty subfolder gives the bare file name.
  if (!target.empty() && target.back() != '\\' && target.back() != '/') target += '\\';
  target += std::filesystem::path(StoredPathToNative(iItem->GetFilename())).filename().string();
  IFilePlaylistItemPtr result;
  try {
    result = UploadFile(iItem->GetFilename(), iItem, iSettings->GetStorage(), target, iFolder, iReplaceID,
                        iSettings->GetOverwritePolicy(), progress->CreateProgressIndicator("Upload file", true, acNever));
  } catch (...) {
    // The copy goes with this call: the caller's item names its own file again.
    if (transcode.Transcoded()) iItem->SetFilename(original);
    throw;
  }
  progress->SetResult("Imported, ID: " + (result ? result->GetDatabaseID() : std::string()));
  return result;
}

// Each early return leaves fFolder empty and fFilename at the original, so Transcoded() is false
// and the destructor has nothing to delete.
TDBImportTranscode::TDBImportTranscode(IInstanceData& iInstance, TDBImportSettings& iSettings,
                                       const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator,
                                       const std::function<void()>& iOnConverting)
    : fFilename(iFilename) {
  const TTranscodeCondition condition = iSettings.GetTranscodeCondition();
  // Leaves before a transcoder is asked for, so an instance without one can still import when the
  // condition is tcNever.
  if (condition == tcNever) return;
  IFileTranscoderPtr transcoder = GetFileTranscoder(iInstance);
  IConfigValuesPtr format = iSettings.GetTranscodeSettings();
  const std::string source = StoredPathToNative(iFilename);
  if (!transcoder->MustTranscode(format, source, condition)) return;
  if (iOnConverting) iOnConverting();
  auto temporary = iInstance.GetService<ITemporaryFiles>();
  const std::string folder = temporary ? temporary->GetTempFilename("") : TTemporaryFiles().GetTempFilename("");
  std::error_code error;
  // create_directories also returns false, without an error code, when the folder already exists.
  // That counts as a failure too, because RemoveFolder later deletes the folder with everything in
  // it.
  if (!std::filesystem::create_directories(folder, error) || error)
    throw EMessage("Unable to create temporary directory " + folder);
  // Set only once the folder has been created here; from now on RemoveFolder will delete it.
  fFolder = folder;
  // The format's extension is added here: left to the encoder, a dot inside
  // the name ("Mr. Smith") would count as one and the copy would get none.
  std::string name = std::filesystem::path(source).stem().string();
  // "Mr. Smith.wav" has the stem "Mr. Smith", and with the extension "mp3" the copy is named "Mr.
  // Smith.mp3".
  if (const std::string extension = transcoder->GetEffectiveExtension(format); !extension.empty())
    name += "." + extension;
  try {
    fFilename = transcoder->TranscodeFile(format, source, (std::filesystem::path(folder) / name).string(),
                                          iProgressIndicator);
  } catch (...) {
    // No destructor runs for an object whose constructor failed.
    RemoveFolder();
    throw;
  }
}

TDBImportTranscode::~TDBImportTranscode() { RemoveFolder(); }

// Runs from the destructor and while another exception is being passed on, so a failed deletion is
// ignored. Clearing the name makes a second call do nothing.
void TDBImportTranscode::RemoveFolder() {
  if (fFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(fFolder, ignored);
  fFolder.clear();
}

}  // namespace skarvel

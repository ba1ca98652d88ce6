/*
 * Carries out the import of new audio files and the editing of one song, both run without the
 * playout. Each run first settles on a server connection through SelectNexusBackend, then creates
 * a backend from it and does its work through that. Questions, messages and progress go through
 * the INexusRunModeUI passed in, so the same steps serve dialogs and the headless program.
 * Expected failures are told where they are found and end the run by a return value; exceptions
 * travel up to RunWith, which turns them into a message and an exit status.
 */
#include "modules/Nexus/NexusRunModes.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Instance/core/HeadlessRun.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/Nexus/NexusBackend.h"
#include "modules/Nexus/NexusModule.h"

namespace skarvel {

// Goes through the format once and never looks again at a value it has put in, so a value that
// itself contains "%s" comes out unchanged. "%s" and "%d" are treated alike, as the values are
// already text: "%d files imported." with "3" gives "3 files imported.".
std::string FillNexusMessage(const std::string& iFormat, const std::vector<std::string>& iArgs) {
  std::string result;
  size_t next = 0;
  for (size_t i = 0; i < iFormat.size(); ++i) {
    // A '%' that is the last character has nothing after it; kind is then '\0' and the sign is
    // copied like any other character.
    const char kind = i + 1 < iFormat.size() && iFormat[i] == '%' ? iFormat[i + 1] : '\0';
    if (kind == '%' || ((kind == 's' || kind == 'd') && next < iArgs.size())) {
      result += kind == '%' ? std::string("%") : iArgs[next++];
      ++i;
      continue;
    }
    result += iFormat[i];
  }
  return result;
}

void THeadlessNexusRunModeUI::ShowMessage(const std::string& iFormat, const std::vector<std::string>& iArgs) {
  const std::string text = FillNexusMessage(iFormat, iArgs);
  // Standard error comes first because it needs no service of the instance, whereas the system log
  // may be missing.
  ReportHeadlessFailure(text);
  if (auto log = fInstance.GetSystemLog()) log->Log(lcInfo, text);
}

bool THeadlessNexusRunModeUI::EditItem(const IPlaylistItemPtr&) {
  ShowMessage("The song editor needs the program with windows (skarvel-gui).", {});
  // False makes RunNexusEditor stop before it converts or saves anything.
  return false;
}

std::string NexusRunModeOption(const IStringsPtr& iParameters, const std::string& iOption) {
  // The first occurrence of the option wins. The bound i + 1 keeps the value inside the list, and
  // a null list gives the empty result.
  for (int i = 0; iParameters && i + 1 < iParameters->GetCount(); ++i)
    if (iParameters->GetItem(i) == iOption) return iParameters->GetItem(i + 1);
  return {};
}

// Looks only at enabled connections and hands out a clone, so the run does not hold the list's own
// settings object. The steps go from the explicit name to the single connection to the question; a
// name that matches nothing is an error and does not fall through to the later steps. oSettings is
// set only when the result is true.
bool SelectNexusBackend(IInstanceData& iInstance, INexusRunModeUI& iUI, const IStringsPtr& iParameters,
                        bool iInteractive, INexusBackendSettingsPtr& oSettings) {
  std::vector<INexusBackendSettingsPtr> backends;
  INexusBackendSettingsListPtr all = NexusBackends(iInstance);
  for (int i = 0; i < all->GetCount(); ++i)
    if (INexusBackendSettingsPtr item = all->GetItem(i); item && item->GetEnabled())
      backends.push_back(std::dynamic_pointer_cast<INexusBackendSettings>(item->Clone()));
  if (backends.empty()) {
    iUI.ShowMessage("There are no Nexus backends configured.", {});
    return false;
  }
  const std::string name = NexusRunModeOption(iParameters, "-database");
  if (!name.empty()) {
    const std::string wanted = UpperCaseText(name);
    for (const INexusBackendSettingsPtr& backend : backends) {
      const std::string station = backend->GetStationConfig(nstDefault).ID;
      // The name is not empty here, so a connection without an alias cannot match by it. When
      // several connections match, the first in the list is taken.
      if (wanted == UpperCaseText(station) || wanted == UpperCaseText(backend->GetAlias()) ||
          wanted == UpperCaseText(backend->GetFullURL() + station)) {
        oSettings = backend;
        return true;
      }
    }
    iUI.ShowMessage("Unknown database: %s", {name});
    return false;
  }
  if (backends.size() == 1) {
    oSettings = backends.front();
    return true;
  }
  // With several connections and no name, a run that may not ask gives up instead of picking one.
  if (!iInteractive) {
    iUI.ShowMessage("Database was not specified.", {});
    return false;
  }
  std::vector<std::string> captions;
  for (const INexusBackendSettingsPtr& backend : backends)
    captions.push_back(backend->GetURL() + " - " + backend->GetStationConfig(nstDefault).ID);
  // The index starts at -1 and is checked against the list afterwards, so an interface that
  // returns true without a usable choice counts as cancelled.
  int index = -1;
  if (!iUI.ChooseBackend(captions, index) || index < 0 || index >= static_cast<int>(backends.size())) return false;
  oSettings = backends[static_cast<size_t>(index)];
  return true;
}

IProgressIndicatorPtr THeadlessNexusRunModeUI::CreateProgress(const std::string&) {
  // The importer uses the indicator without a null check, so even a run that shows no progress
  // needs an object here.
  return TDummyProgressIndicator::Create();
}

// Collects the file names the server's songs already use, searches the audio folder for audio
// files not among them, lets the user choose and imports the chosen ones. Zero is a normal result,
// also when the user cancels the choice, and leads to exit status 0; only -1 stands for failure.
int RunNexusImporter(IInstanceData& iInstance, INexusRunModeUI& iUI, const IStringsPtr& iParameters) {
  INexusBackendSettingsPtr settings;
  if (!SelectNexusBackend(iInstance, iUI, iParameters, true, settings)) return -1;
  // The master station is used when it has an ID, otherwise the default station. The "-database"
  // option is still compared with the default station's ID.
  const TNexusStationType station = settings->GetStationConfig(nstMaster).ID.empty() ? nstDefault : nstMaster;
  const std::string audioPath = settings->GetAudioPath();
  if (audioPath.empty()) {
    iUI.ShowMessage("Error: Audio folder is not set.", {});
    return -1;
  }
  // A field number of 0 means unmapped. Without the file name field the songs could not be
  // compared with the files on disk.
  if (settings->GetStationConfig(station).FixedFields[nffFilename] == 0) {
    iUI.ShowMessage("Error: Filename field is not mapped.", {});
    return -1;
  }
  TNexusBackendPtr backend = CreateNexusBackend(iInstance, settings);
  // Both sides of the comparison must be full paths. With the audio folder "/audio" and relative
  // names, the stored "a/b.wav" becomes "/audio/a/b.wav"; absolute names get no prefix.
  const std::string prefix = settings->GetAbsoluteFilenames() ? std::string() : IncludeTrailingPathDelimiter(audioPath);
  std::set<std::string> known;
  std::vector<std::string> files;
  {
    IProgressIndicatorPtr loading = iUI.CreateProgress("Loading...");
    // The count of 2 stands for the two steps below: reading the songs and searching the folder.
    IProgressIndicatorAccessPtr access = loading->StartProgressWithCount(2, rmNone);
    {
      IProgressIndicatorPtr step = access->CreateProgressIndicator("Retrieving existing songs...", false, acNoErrors);
      auto stepAccess = step->StartProgress();
      // Songs without a file name are left out, as the prefix alone would enter the set as a path.
      // Names are put in upper case here and again at the lookup, so letter case does not make a
      // file new.
      for (const TSong& song : backend->QuerySongs(nullptr, station, {nffFilename}, true))
        if (const std::string& file = song.Data.FixedFieldValues[nffFilename]; !file.empty())
          known.insert(UpperCaseText(prefix + file));
      stepAccess->SetResult(std::to_string(known.size()) + " songs");
    }
    IProgressIndicatorPtr step = access->CreateProgressIndicator("Looking for audio files...", false, acNoErrors);
    auto stepAccess = step->StartProgress();
    IFactory& factory = iInstance.GetFactory();
    std::error_code error;
    // The error code versions are used, so a folder that cannot be opened ends the search without
    // an exception, and the files found up to then are kept.
    for (std::filesystem::recursive_directory_iterator it(audioPath, error), end; !error && it != end;
         it.increment(error)) {
      if (!it->is_regular_file(error)) continue;
      const std::string file = it->path().string();
      if (factory.IsAudioFile(file) && !known.count(UpperCaseText(file))) files.push_back(file);
    }
    // Directory iteration has no defined order; sorting makes the offered list and the import
    // order repeatable.
    std::sort(files.begin(), files.end());
    stepAccess->SetResult(std::to_string(files.size()) + " new files");
  }
  std::vector<bool> selected(files.size(), true);
  if (!iUI.ChooseFiles(files, selected)) return 0;
  IStringsPtr chosen = iInstance.GetFactory().CreateStrings();
  for (size_t i = 0; i < files.size(); ++i)
    if (selected[i]) chosen->Add(files[i]);
  int imported = 0;
  {
    IProgressIndicatorPtr importing = iUI.CreateProgress("Importing...");
    IProgressIndicatorAccessPtr access = importing->StartProgressWithItems(chosen);
    // An exception from one file leaves the loop and the function, so the remaining files are not
    // tried and the closing message is not shown. Songs imported before it are not taken back
    // here.
    for (int i = 0; i < chosen->GetCount(); ++i) {
      IProgressIndicatorPtr entry = access->CreateProgressIndicator(chosen->GetItem(i), false, acNoErrors);
      auto entryAccess = entry->StartProgress();
      IPlaylistItemPtr item =
          CreateImportedFileItem(iInstance, chosen->GetItem(i), GetFactoryDefaultImportTasks(iInstance));
      backend->ImportSong(backend->PlaylistItemToSongData(item), AllNexusFixedFields, true);
      entryAccess->SetResult("Added");
      ++imported;
    }
  }
  iUI.ShowMessage("%d files imported.", {std::to_string(imported)});
  return imported;
}

bool RunNexusEditor(IInstanceData& iInstance, INexusRunModeUI& iUI, const IStringsPtr& iParameters) {
  INexusBackendSettingsPtr settings;
  // The editor passes false for iInteractive: with several connections, "-database" is required.
  if (!SelectNexusBackend(iInstance, iUI, iParameters, false, settings)) return false;
  const std::string songID = NexusRunModeOption(iParameters, "-songid");
  if (songID.empty()) {
    iUI.ShowMessage("Song ID was not specified.", {});
    return false;
  }
  TNexusBackendPtr backend = CreateNexusBackend(iInstance, settings);
  TSong song;
  try {
    song = backend->GetSong(songID);
  } catch (const ENexusSongNotFound&) {
    iUI.ShowMessage("Invalid song ID: %s", {songID});
    return false;
  }
  IPlaylistItemPtr item;
  bool hasMetadata = false;
  backend->SongDataToPlaylistItem(song.Data, item, hasMetadata);
  if (!iUI.EditItem(item)) return false;
  // Only Data is replaced. The rest of the song stays as GetSong delivered it, so the save refers
  // to the same song.
  song.Data = backend->PlaylistItemToSongData(item);
  backend->SaveSong(song, AllNexusFixedFields, true, true);
  return true;
}

TRunModeHelp NexusImporterRunModeHelp() {
  return {"imports the audio files of the scheduling server's audio folder that no song names yet",
          {{"-database", "NAME", "the server connection: its station ID, its alias, or its address and station ID"}}};
}

TRunModeHelp NexusEditorRunModeHelp() {
  return {"edits the item data of one song of the scheduling server and writes it back",
          {{"-database", "NAME", "the server connection: its station ID, its alias, or its address and station ID"},
           {"-songid", "ID", "the song to edit"}}};
}

TInstanceConfig TBaseNexusMainWindow::ReadInstanceConfig() const {
  TInstanceConfig config;
  config.ConfigParts = {};
  return config;
}

void TBaseNexusMainWindow::Run(const IStringsPtr& iParameters) {
  THeadlessNexusRunModeUI ui(Instance());
  RunWith(ui, iParameters);
}

void TBaseNexusMainWindow::RunWith(INexusRunModeUI& iUI, const IStringsPtr& iParameters) {
  try {
    // A run that returns false has already told its reason, so only the exit status is set; the
    // handler below tells the reason of an exception.
    fExitCode = DoRun(iUI, iParameters) ? 0 : 1;
  } catch (const std::exception& e) {
    iUI.ShowMessage(e.what(), {});
    fExitCode = 1;
  }
}

}  // namespace skarvel

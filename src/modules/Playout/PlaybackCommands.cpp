// The playback control's text commands: "AUTOMATION n ...", "PLAYLIST n ..."
// (n its 1-based number) and "ALL PLAYERS ...". Letter case counts.
#include <regex>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/text/Tools.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/PlaylistServices.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

namespace {

// What the item commands do with a file or an ID, and how they log a failure.
enum TPlaybackItemCommandKind { picmLoad, picmInsert, picmAppend, picmAddFile, picmInsertFile, picmAddID, picmInsertID };

struct TPlaybackItemCommand {
  const char* Word;
  TPlaybackItemCommandKind Kind;
  const char* FailureVerb;
};

// In this order: "INSERT\s+" needs white space after INSERT, so the longer
// words are never taken for it.
constexpr TPlaybackItemCommand kPlaybackItemCommands[] = {
    {"LOAD", picmLoad, "loading"},           {"INSERT", picmInsert, "inserting"},
    {"APPEND", picmAppend, "appending"},     {"ADDFILE", picmAddFile, "adding"},
    {"INSERTFILE", picmInsertFile, "inserting"}, {"ADDID", picmAddID, "adding"},
    {"INSERTID", picmInsertID, "inserting"},
};

IPlaylistItemPtr PlaybackCommandItemFromDatabase(IInstanceData& iInstance, const std::string& iID) {
  auto databases = iInstance.GetDatabases();
  if (!databases || databases->GetCount() == 0) throw Exception("No database configured");
  // The database core does not build playlist items yet.
  throw Exception("The database cannot create the item " + iID);
}

}  // namespace

bool TPlaybackControl::ExecuteCommand(const std::string& iCommand) {
  TUpdateScope update(*this);
  bool handled = HandleAutomationCommand(iCommand) || HandlePlaylistCommand(iCommand);
  if (!handled && iCommand.rfind("ALL PLAYERS ", 0) == 0) {
    const std::string word = iCommand.substr(12);
    for (int c = pcStart; c <= pcClose; ++c) {
      if (PlayerCommandToString(static_cast<TPlayerCommand>(c)) != word) continue;
      for (const auto& player : fPlayer) player->ExecutePlayerCommand(static_cast<TPlayerCommand>(c));
      handled = true;
      break;
    }
  }
  update.End();
  return handled;
}

bool TPlaybackControl::HandlePlaylistCommand(const std::string& iCommand) {
  const std::string prefix = "PLAYLIST " + std::to_string(fIndex + 1) + " ";
  if (iCommand.rfind(prefix, 0) != 0) return false;
  const std::string rest = iCommand.substr(prefix.size());
  if (rest == "NEXT") {
    AssistNext();
    return true;
  }
  if (rest == "AUTOMIX") {
    AutoMix();
    return true;
  }
  std::smatch match;
  static const std::regex swapPattern(R"(^SWAP\s+(\d+)\s+(\d+))");
  if (std::regex_search(rest, match, swapPattern)) {
    SwapPlayers(std::stoi(match[1].str()) - 1, std::stoi(match[2].str()) - 1);
    return true;
  }
  static const std::regex optionPattern(R"(^OPTION\s+(.*)\s+(ON|OFF|ON/OFF)$)");
  if (std::regex_search(rest, match, optionPattern)) {
    const auto& names = DescribeEnum(TPlaybackControlOption{});
    for (int value = 0; value < names.Count(); ++value) {
      if (value == plcoAllowAutomation || !SameTextASCII(names.Key(value), match[1].str())) continue;
      auto options = GetOptions();
      const auto option = static_cast<TPlaybackControlOption>(value);
      if (match[2] == "ON" || (match[2] == "ON/OFF" && !options.Contains(option))) options.Include(option);
      else options.Exclude(option);
      SetOptions(options);
    }
    return true;
  }
  if (rest == "CHECK") {
    const int errors = ErrorCheck(nullptr, nullptr);
    if (errors == 0) Log(lcInfo, "Error check completed, no errors found");
    else Log(lcError, "Error check completed, " + std::to_string(errors) + " errors found");
    return true;
  }
  if (rest == "CLEAR") {
    Clear();
    return true;
  }
  return HandlePlaylistItemCommand(rest);
}

bool TPlaybackControl::HandlePlaylistItemCommand(const std::string& iRest) {
  std::smatch match;
  static const std::regex insertAtPattern(R"(^INSERTIDAT\s+(\d+)\s+(.*))");
  if (std::regex_search(iRest, match, insertAtPattern)) {
    const std::string what = match[1].str();
    try {
      Insert(std::stoi(what), PlaybackCommandItemFromDatabase(Instance(), match[2].str()));
    } catch (const std::exception& e) {
      Log(lcError, "Error inserting " + what + ": " + e.what());
    }
    return true;
  }
  for (const auto& command : kPlaybackItemCommands) {
    const std::regex pattern(std::string("^") + command.Word + R"(\s+(.*))");
    if (!std::regex_search(iRest, match, pattern)) continue;
    const std::string what = match[1].str();
    try {
      switch (command.Kind) {
        case picmLoad: {
          IPlaylistPtr loaded = LoadPlayoutPlaylistFile(Instance(), what);
          Assign(loaded);
          Log(lcInfo, "Loaded " + what);
          break;
        }
        case picmInsert:
        case picmAppend: {
          IPlaylistPtr loaded = LoadPlayoutPlaylistFile(Instance(), what);
          int at = command.Kind == picmInsert ? GetNextIndex() : GetCount();
          for (int i = 0; i < loaded->GetCount(); ++i) InsertWithMetadata(at++, loaded->GetItem(i), loaded->GetMetadata(i));
          Log(lcInfo, std::string(command.Kind == picmInsert ? "Inserted " : "Appended ") + what);
          break;
        }
        case picmAddFile:
        case picmInsertFile: {
          TFileImportTasks tasks;
          if (auto settings = Instance().GetService<IFactoryImportSettings>()) tasks = settings->GetDefaultImportTasks();
          auto item = Instance().RequireService<IPlaylistItemFileFactory>()->CreatePlaylistItemFromFile(what, tasks);
          if (command.Kind == picmAddFile) Add(item);
          else Insert(GetNextIndex(), item);
          break;
        }
        case picmAddID: Add(PlaybackCommandItemFromDatabase(Instance(), what)); break;
        case picmInsertID: Insert(GetNextIndex(), PlaybackCommandItemFromDatabase(Instance(), what)); break;
      }
    } catch (const std::exception& e) {
      Log(lcError, std::string("Error ") + command.FailureVerb + " " + what + ": " + e.what());
    }
    return true;
  }
  return false;
}

}  // namespace skarvel

// The playback control's text commands, each declared with its handler:
// "AUTOMATION n ...", "PLAYLIST n ..." (n its 1-based number) and, shared by
// every playback control, "ALL PLAYERS ...". The router matches them once and
// runs the handler on the control's own thread; letter case counts.
#include <regex>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/lists/DatabaseList.h"
#include "Classes/text/Tools.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/ItemLookup.h"
#include "Playlist/PlaylistServices.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

namespace {

// The item the first configured database makes for an ID.
IPlaylistItemPtr PlaybackCommandItemFromDatabase(IInstanceData& iInstance, const std::string& iID) {
  // Throws with the reason when there is no database, when it cannot make items and when it lacks
  // the ID, so callers never receive nullptr. Only the list's first entry is asked, even if a
  // later one would know the ID.
  auto databases = iInstance.GetDatabases();
  IDatabasePtr database;
  if (databases) {
    // The read lock covers just the fetch of the pointer and ends with this block, so the lookup
    // below can take its time without holding up other users of the list.
    TReadScope read(*databases);
    if (databases->GetCount() > 0) database = databases->GetItem(0);
  }
  if (!database) throw Exception("No database configured");
  auto lookup = std::dynamic_pointer_cast<IItemLookup>(database);
  if (!lookup) throw Exception("The database " + database->GetCaption() + " cannot make items");
  IPlaylistItemPtr item = lookup->LookupByID(iID);
  if (!item) throw Exception("The database " + database->GetCaption() + " has no item " + iID);
  return item;
}

// "OPTION <key> ON|OFF|ON/OFF" of a playlist: the key of any option but
// AllowAutomation, without regard to letter case.
TCommandShape PlaybackOptionShape() {
  // Turns the key into its enumeration number before the handler runs: if AutoMix had the value 3,
  // "automix ON" would yield the groups "3" and "ON". The state must be in capitals. An unknown
  // key or AllowAutomation returns false, so the text does not match.
  return TCommandShape::Custom(
      [](const std::string& iArguments, std::vector<std::string>& oGroups) {
        // The state needs white space before it, so "AutoMix ON/OFF" puts the whole "ON/OFF" into
        // group 2 and not just its last "OFF".
        static const std::regex pattern(R"(^(.*)\s+(ON|OFF|ON/OFF)$)");
        std::smatch match;
        if (!std::regex_match(iArguments, match, pattern)) return false;
        const auto& names = DescribeEnum(TPlaybackControlOption{});
        for (int value = 0; value < names.Count(); ++value)
          if (value != plcoAllowAutomation && SameTextASCII(names.Key(value), match[1].str())) {
            oGroups = {std::to_string(value), match[2].str()};
            return true;
          }
        return false;
      },
      "<option> ON|OFF|ON/OFF");
}

// The options offered to pickers, in enumeration order.
std::vector<std::string> PlaybackOptionForms(const std::string& iWords) {
  std::vector<std::string> forms;
  const auto& names = DescribeEnum(TPlaybackControlOption{});
  for (int value = 0; value < names.Count(); ++value) {
    // Has to skip the same option as PlaybackOptionShape, or pickers would offer a text that the
    // verb refuses. Each remaining option gives three forms, such as "PLAYLIST 1 OPTION AutoMix
    // ON" and the same with OFF and ON/OFF.
    if (value == plcoAllowAutomation) continue;
    for (const char* state : {" ON", " OFF", " ON/OFF"}) forms.push_back(iWords + " " + names.Key(value) + state);
  }
  return forms;
}

}  // namespace

// Builds the commands of one playlist from its 0-based index: iIndex 0 gives "AUTOMATION 1" and
// "PLAYLIST 1". The handlers receive the control as a parameter and capture none. iPlayerCount
// only decides which SWAP forms are offered.
TCommandSet TPlaybackControl::CommandSet(int iIndex, int iPlayerCount) {
  using TControl = TPlaybackControl;
  const std::string number = std::to_string(iIndex + 1);
  TCommandSetBuilder<TControl> set("PLAYLIST " + number);
  const std::string automation = "AUTOMATION " + number + " ", playlist = "PLAYLIST " + number + " ";
  // A row that leaves out Starts gets false. Rows with true are refused with a message while
  // automation is off; the others run either way.
  const struct {
    const char* Word;
    void (TControl::*Run)();
    const char* Help;
    bool Starts = false;  // starts playing, which only automation does
  } transport[] = {
      {"ON", &TControl::AutomationOn, "Switches automation on"},
      {"OFF", &TControl::AutomationOff, "Switches automation off"},
      {"ON/OFF", &TControl::AutomationToggle, "Switches automation on when it is off, else off"},
      {"PLAY", &TControl::AutomationPlay, "Starts playing in automation", true},
      {"NEXT", &TControl::AutomationNext, "Goes on to the next item in automation", true},
      {"FORCENEXT", &TControl::AutomationForceNext, "Goes on to the next item at once, fixed times or not", true},
      {"STOP", &TControl::AutomationStop, "Stops automation's playing"},
      {"BREAK", &TControl::AutomationBreak, "Stops automation's playing after the current item"},
  };
  // The table is local and gone by the time a command arrives, so each handler copies the method
  // pointer, the flag and the number instead of referring to its row.
  for (const auto& word : transport)
    set.Verb(automation + word.Word,
             [run = word.Run, starts = word.Starts, number](TControl& c, const TCommandCall&) {
               // Without automation the command would do nothing: the caller hears why.
               if (starts && !c.GetAutomation())
                 throw EMessage("Automation of playlist " + number + " is off; \"AUTOMATION " + number +
                                " ON\" switches it on");
               (c.*run)();
             })
        .WithHelp(word.Help);
  set.Verb(playlist + "NEXT", [](TControl& c, const TCommandCall&) { c.AssistNext(); })
      .WithHelp("Starts the next item in assist mode");
  // Not offered to pickers, as the command lists give them.
  set.Verb(playlist + "AUTOMIX", [](TControl& c, const TCommandCall&) { c.AutoMix(); })
      .Unlisted()
      .WithHelp("Applies the automix rules to the playlist");
  set.Verb(playlist + "CLEAR", [](TControl& c, const TCommandCall&) { c.Clear(); }).WithHelp("Empties the playlist");
  set.Verb(playlist + "CHECK", [](TControl& c, const TCommandCall&) { c.CheckCommand(); })
      .WithHelp("Checks the items and logs how many have errors");
  std::vector<std::string> swaps;
  // b starts above a, so each pair is offered once: three players give "1 2", "1 3" and "2 3". The
  // pattern below accepts "2 1" as well.
  for (int a = 1; a <= iPlayerCount; ++a)
    for (int b = a + 1; b <= iPlayerCount; ++b)
      swaps.push_back(playlist + "SWAP " + std::to_string(a) + " " + std::to_string(b));
  // Anything may follow the second number.
  set.Verb(playlist + "SWAP", TCommandShape::Pattern(R"((\d+)\s+(\d+))", "<player> <player>", false),
           [](TControl& c, const TCommandCall& iCall) {
             // Commands count players from 1, SwapPlayers from 0: "SWAP 1 2" exchanges players 0
             // and 1.
             c.SwapPlayers(std::stoi(iCall.Group(0)) - 1, std::stoi(iCall.Group(1)) - 1);
           })
      .Unlisted()
      .WithForms(std::move(swaps))
      .WithHelp("Exchanges the items of two players, counted from 1", "1 2");
  set.Verb(playlist + "OPTION", PlaybackOptionShape(),
           [](TControl& c, const TCommandCall& iCall) {
             // Group 0 is the enumeration number PlaybackOptionShape wrote, not the key the caller
             // typed, so a plain conversion is enough.
             const auto option = static_cast<TPlaybackControlOption>(std::stoi(iCall.Group(0)));
             auto options = c.GetOptions();
             // ON/OFF includes the option only while it is not set. The else branch therefore
             // serves OFF as well as ON/OFF for an option that is on.
             if (iCall.Group(1) == "ON" || (iCall.Group(1) == "ON/OFF" && !options.Contains(option)))
               options.Include(option);
             else
               options.Exclude(option);
             c.SetOptions(options);
           })
      .Unlisted()
      .WithForms(PlaybackOptionForms(playlist + "OPTION"))
      .WithHelp("Switches a playlist option on, off, or over", "AutoMix ON");
  const struct {
    const char* Word;
    TItemCommand Kind;
    const char* Syntax;
    const char* Help;
    const char* Example;
    // LOAD, INSERT and APPEND are offered by the playlist window, whose words
    // without a file ask for one.
    bool Listed;
  } items[] = {
      {"LOAD", icLoad, "<file>", "Replaces the playlist by the file's", "/srv/lists/morning.skp", false},
      {"INSERT", icInsert, "<file>", "Inserts the file's items before the next item", "/srv/lists/news.skp", false},
      {"APPEND", icAppend, "<file>", "Appends the file's items", "/srv/lists/night.skp", false},
      {"ADDFILE", icAddFile, "<file>", "Appends an item made from the audio file", "/srv/audio/jingle.wav", true},
      {"INSERTFILE", icInsertFile, "<file>", "Inserts an item made from the audio file before the next item",
       "/srv/audio/jingle.wav", true},
      {"ADDID", icAddID, "<id>", "Appends the item the first database has under the ID", "1234", true},
      {"INSERTID", icInsertID, "<id>", "Inserts the item the first database has under the ID before the next item",
       "1234", true},
  };
  // Files and the database are read before the command reaches the playlist,
  // so that neither its lock nor its thread waits for a long list, a slow
  // disk or a server.
  for (const auto& item : items) {
    // Each verb works in two steps: the PreparedBy function reads the items, and the handler finds
    // its result in iCall.Prepared. The type is erased on the way, so the cast in the handler must
    // name the type that ReadItemCommandItems returns.
    auto& verb = set.Verb(playlist + item.Word, TCommandShape::Text(item.Syntax),
                          [kind = item.Kind](TControl& c, const TCommandCall& iCall) {
                            c.ItemCommand(kind, iCall.Group(0),
                                          std::static_pointer_cast<TItemCommandItems>(iCall.Prepared));
                          })
                     .PreparedBy([kind = item.Kind](IInstanceData& iInstance, const TCommandCall& iCall) {
                       return std::static_pointer_cast<void>(ReadItemCommandItems(iInstance, kind, iCall.Group(0)));
                     })
                     .WithHelp(item.Help, item.Example);
    if (!item.Listed) verb.Unlisted();
  }
  // Everything after the index and its white space is the ID: "0 1234" gives "0" and "1234", and
  // an ID may itself contain spaces.
  set.Verb(playlist + "INSERTIDAT", TCommandShape::Pattern(R"((\d+)\s+(.*))", "<index> <id>", false),
           [](TControl& c, const TCommandCall& iCall) { c.InsertIDAtCommand(iCall.Group(0), iCall.Group(1)); })
      .Unlisted()
      .WithHelp("Inserts the item the first database has under the ID at the index, counted from 0", "0 1234");
  return set.Build();
}

TCommandSet TPlaybackControl::AllPlayersCommandSet() {
  TCommandSetBuilder<TPlaybackControl> set("ALL PLAYERS");
  set.Set().EveryOwner = true;
  // Walks the enumeration by number, so every player command from pcStart to pcClose gets a verb
  // without being named here. Where an enumerator stands decides whether it is covered.
  for (int c = pcStart; c <= pcClose; ++c) {
    const auto command = static_cast<TPlayerCommand>(c);
    auto& verb = set.Verb("ALL PLAYERS " + PlayerCommandToString(command),
                          [command](TPlaybackControl& iControl, const TCommandCall&) {
                            // One bracket spans the loop, so all players of this playlist get the
                            // command within a single update.
                            TUpdateScope update(iControl);
                            for (const auto& player : iControl.fPlayer) player->ExecutePlayerCommand(command);
                            update.End();
                          });
    verb.WithHelp("The player command for every player of every playlist");
    // The command lists offer these two only.
    if (command != pcStart && command != pcStop) verb.Unlisted();
  }
  return set.Build();
}

// Needs fPlayer filled beforehand, because its size decides the SWAP forms. Without a router or a
// message queue nothing is registered, and the control takes no text commands.
void TPlaybackControl::ServeCommands() {
  auto router = Instance().GetService<ICommandRouter>();
  if (!router || !MessageQueue()) return;
  fCommandSet = router->RegisterCommands(CommandSet(fIndex, static_cast<int>(fPlayer.size())));
  fAllPlayersSet = router->RegisterCommands(AllPlayersCommandSet());
  // Attaching comes last because it needs both registered sets. Each is tied to this control and
  // its message handle.
  fCommandsServed = {AttachCommandOwner(*fCommandSet, *this, GetMessageHandle()),
                     AttachCommandOwner(*fAllPlayersSet, *this, GetMessageHandle())};
}

void TPlaybackControl::AutomationOn() { SetAutomation(true); }

void TPlaybackControl::AutomationOff() { SetAutomation(false); }

// Reading and switching share one bracket, so that the value cannot change between the two.
void TPlaybackControl::AutomationToggle() {
  TUpdateScope update(*this);
  SetAutomation(!fAutomation);
  update.End();
}

// Success is only logged, while any errors leave as an exception: three of them give "Error check
// completed, 3 errors found".
void TPlaybackControl::CheckCommand() {
  const int errors = ErrorCheck(nullptr, nullptr);
  if (errors == 0) {
    Log(lcInfo, "Error check completed, no errors found");
    return;
  }
  // The caller hears what the check found; the router logs it as an error.
  throw EMessage("Error check completed, " + std::to_string(errors) + " errors found");
}

// Reads what a command needs without touching a control, so it can run before any lock is taken. A
// failure does not leave as an exception: Items is then nullptr and Error says why, for
// ItemCommand to report.
std::shared_ptr<TPlaybackControl::TItemCommandItems> TPlaybackControl::ReadItemCommandItems(
    IInstanceData& iInstance, TItemCommand iKind, const std::string& iWhat) {
  auto result = std::make_shared<TItemCommandItems>();
  try {
    switch (iKind) {
      case icLoad:
      case icInsert:
      case icAppend:
        // A long list takes a while: the log tells what the playlist waits for.
        if (ISystemLogPtr log = iInstance.GetSystemLog()) log->Log(lcInfo, "Reading playlist file " + iWhat);
        result->Items = LoadPlayoutPlaylistFile(iInstance, iWhat);
        // The list that replaces the control's comes with its entries made,
        // so that the control's lock is held only to take them in.
        if (iKind == icLoad) result->Prepared = PrepareLoaded(iInstance, result->Items);
        break;
      case icAddFile:
      case icInsertFile: {
        TFileImportTasks tasks;
        // Without the settings service tasks stays as constructed, and the item is made all the
        // same.
        if (auto settings = iInstance.GetService<IFactoryImportSettings>()) tasks = settings->GetDefaultImportTasks();
        result->Items = iInstance.GetFactory().CreatePlaylist();
        result->Items->Add(iInstance.RequireService<IPlaylistItemFileFactory>()->CreatePlaylistItemFromFile(iWhat, tasks));
        break;
      }
      case icAddID:
      case icInsertID:
        // The list holds exactly one item, as for the file kinds, and ItemCommand takes it with
        // GetItem(0).
        result->Items = iInstance.GetFactory().CreatePlaylist();
        result->Items->Add(PlaybackCommandItemFromDatabase(iInstance, iWhat));
        break;
    }
  } catch (const std::exception& e) {
    // Items may already be set when a later step throws: for ADDID the empty list exists before
    // the lookup fails. Left in place, it would look like a successful read and the reason would
    // be lost.
    result->Items = nullptr;
    result->Error = e.what();
  }
  return result;
}

void TPlaybackControl::ItemCommand(TItemCommand iKind, const std::string& iWhat,
                                   std::shared_ptr<TItemCommandItems> iRead) {
  // A call that was not prepared is read here, still before the bracket, so that the lock does not
  // wait for the file or database.
  if (!iRead) iRead = ReadItemCommandItems(Instance(), iKind, iWhat);
  TUpdateScope update(*this);
  try {
    // Raises the stored reading error inside the try, so that it gets the same "Error loading ..."
    // wording as a failure while changing the playlist.
    if (!iRead->Items) throw Exception(iRead->Error);
    const IPlaylistPtr& loaded = iRead->Items;
    switch (iKind) {
      case icLoad: {
        AssignPrepared(loaded, iRead->Prepared);
        Log(lcInfo, "Loaded " + iWhat);
        break;
      }
      case icInsert:
      case icAppend: {
        // The position is taken once and then counted up, which keeps the file's order: with the
        // next index 4, three items go to 4, 5 and 6. APPEND starts at the count, behind the last
        // item.
        int at = iKind == icInsert ? GetNextIndex() : GetCount();
        for (int i = 0; i < loaded->GetCount(); ++i) InsertWithMetadata(at++, loaded->GetItem(i), loaded->GetMetadata(i));
        Log(lcInfo, std::string(iKind == icInsert ? "Inserted " : "Appended ") + iWhat);
        break;
      }
      case icAddFile:
      case icAddID: Add(loaded->GetItem(0)); break;
      case icInsertFile:
      case icInsertID: Insert(GetNextIndex(), loaded->GetItem(0)); break;
    }
  } catch (const std::exception& e) {
    // The command did not do its work: its caller hears why, and the router logs it.
    static const char* const failures[] = {"loading", "inserting", "appending", "adding",
                                           "inserting", "adding", "inserting"};
    // The kind's number picks the word, so the array must follow the order of TItemCommand. A
    // failed ADDFILE of jingle.wav reads "Error adding jingle.wav: " and the reason.
    throw EMessage(std::string("Error ") + failures[iKind] + " " + iWhat + ": " + e.what());
  }
  update.End();
}

void TPlaybackControl::InsertIDAtCommand(const std::string& iIndex, const std::string& iID) {
  TUpdateScope update(*this);
  try {
    // An index too large for int makes std::stoi throw, which ends in the same catch as a failed
    // lookup.
    Insert(std::stoi(iIndex), PlaybackCommandItemFromDatabase(Instance(), iID));
  } catch (const std::exception& e) {
    throw EMessage("Error inserting " + iIndex + ": " + e.what());
  }
  update.End();
}

}  // namespace skarvel

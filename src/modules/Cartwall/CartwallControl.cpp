/*
 * Runs a cartwall: a list of pages with one active, a shared on-air mode and the audio sinks the
 * carts play into. Text commands from the set that CommandSet builds act on the active page's
 * carts and their players, on all pages, or on the mode and the page shown. In the other
 * direction, messages from the page list set a flag, CheckChanged turns it into an update, and
 * UpdatePlayerStates compares the active page with the last known states to send messages and
 * write logic parameters. The control hands its own lock to the list and the pages.
 */
#include "modules/Cartwall/CartwallControl.h"

#include <algorithm>
#include <regex>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LogicEngineInterface.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/text/Tools.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/StreamCreators.h"
#include "modules/Cartwall/CartPlayerControl.h"
#include "modules/Cartwall/CartwallPageControl.h"

namespace skarvel {

namespace {

constexpr uint32_t kCartwallChangeMode = 1;
constexpr uint32_t kCartwallChangeActivePage = 8;

// Common start of a cart's logic parameter IDs, such as "Cartwall/Players/Player 3/". Declaring
// and writing both go through it, so the IDs cannot drift apart.
std::string CartwallPlayerPrefix(int iNumber) { return "Cartwall/Players/Player " + std::to_string(iNumber) + "/"; }

// "MODE x IF y" and "MODE TOGGLE x/y" in one table: the mode to set, the
// modes it applies in (both ways for a toggle).
struct TCartwallModeCommand {
  const char* Text;
  TCartwallOnAirMode Mode;
  int OnlyIf;   // -1: always
  int Toggle;   // -1: no toggle; else the other mode of the pair
};

// Verbs refer to a row by its index, and ModeCommand reads that same row. A toggle row swaps its
// two modes; in a mode outside the pair it does nothing.
constexpr TCartwallModeCommand kCartwallModeCommands[] = {
    {"CARTWALL MODE ON AIR", oamOnAir, -1, -1},
    {"CARTWALL MODE OFF AIR", oamOffAir, -1, -1},
    {"CARTWALL MODE PFL", oamPFL, -1, -1},
    {"CARTWALL MODE ON AIR IF OFF AIR", oamOnAir, oamOffAir, -1},
    {"CARTWALL MODE ON AIR IF PFL", oamOnAir, oamPFL, -1},
    {"CARTWALL MODE PFL IF OFF AIR", oamPFL, oamOffAir, -1},
    {"CARTWALL MODE PFL IF ON AIR", oamPFL, oamOnAir, -1},
    {"CARTWALL MODE OFF AIR IF PFL", oamOffAir, oamPFL, -1},
    {"CARTWALL MODE OFF AIR IF ON AIR", oamOffAir, oamOnAir, -1},
    {"CARTWALL MODE TOGGLE ON AIR/OFF AIR", oamOnAir, -1, oamOffAir},
    {"CARTWALL MODE TOGGLE ON AIR/PFL", oamOnAir, -1, oamPFL},
    {"CARTWALL MODE TOGGLE OFF AIR/PFL", oamOffAir, -1, oamPFL},
};

}  // namespace

// ---------------------------------------------------------------- the page list

void TCartwallPageControlList::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("CartwallPages")
      .ListGUIDs(ICartwallPageControlList::IID, ICartwallPageControl::IID)
      .ChangeMessage(MSG_CARTWALLPAGELIST_CHANGE)
      .ItemChangeMessages(MSG_CARTWALLPAGE_CHANGE, MSG_CARTWALLPAGELIST_PAGECHANGE);
}

// The control passes its own mutex here, so that a change to the list and the matching change to
// the active index fall under one lock.
TCartwallPageControlList::TCartwallPageControlList(IInstanceData& iInstance, IMutexPtr iMutex)
    : TSerializableList(iInstance, true) {
  SetSerializeMetadata(false);
  if (iMutex) SetSharedLock(std::move(iMutex));
}

ICartwallPageControlPtr TCartwallPageControlList::GetItem(int iIndex) {
  return GetTypedItem<ICartwallPageControl>(iIndex);
}

// Refuses to let go of a page while it has active carts. It can withdraw the permission but not
// give it, so a refusal made before stays.
void TCartwallPageControlList::ItemDeleting(const IInterfacePtr& iItem, const IInterfacePtr&, int, bool& ioAllow) {
  if (auto page = std::dynamic_pointer_cast<ICartwallPageControl>(iItem); page && page->GetActiveItemCount() > 0)
    ioAllow = false;
}

// ---------------------------------------------------------------- creation

TCartwallControl::TCartwallControl(IInstanceData& iInstance) : TUpdateObject(iInstance) {
  fDefaultChangedDetails = 16;
  // Comes first because the arrays below are sized for the grid it reads. They have one entry more
  // than there are carts: numbers count from 1, so cart n sits at index n.
  ReadSettings();
  fPlayerStates.resize(static_cast<size_t>(GetPlayerCount() + 1));
  fAudioSinks.resize(static_cast<size_t>(GetPlayerCount() + 1));
}

TCartwallControl::~TCartwallControl() = default;

void TCartwallControl::ReadSettings() {
  IConfigurationPtr config = Instance().GetConfig();
  if (!config) return;
  const char* kCategory = "Skarvel";
  const char* kSection = "Cartwall";
  // Clamped to 1..32: a configured 0 becomes 1, which also keeps IndexToPosition from dividing by
  // zero, and 100 becomes 32.
  fGridWidth = std::clamp(config->ReadInteger(kCategory, kSection, "PlayerCountX", 3), 1, 32);
  fGridHeight = std::clamp(config->ReadInteger(kCategory, kSection, "PlayerCountY", 1), 1, 32);
  TCartwallOptions options;
  // Each option has a key of its own, and one that is not configured takes its value from
  // DEFAULT_CARTWALL_OPTIONS.
  for (int o = 0; o < TEnum<TCartwallOption>::Count(); ++o) {
    const auto option = static_cast<TCartwallOption>(o);
    if (config->ReadOnOff(kCategory, kSection, TEnum<TCartwallOption>::ToKey(option),
                          DEFAULT_CARTWALL_OPTIONS.Contains(option)))
      options.Include(option);
  }
  fOptions = options;
  fEOFWarning = config->ReadInteger(kCategory, kSection, "EOFWarning", 10);
  fNumbering = TEnum<TCartwallNumbering>::FromKey(config->ReadString(kCategory, kSection, "Numbering", ""),
                                                  cnLeftToRight);
  fOnAirMode =
      TEnum<TCartwallOnAirMode>::FromKey(config->ReadString(kCategory, kSection, "DefaultOnAirMode", ""), oamOnAir);
  fOldOnAirMode = fOnAirMode;
}

// The order matters: AddPage needs the list, and the parameters are declared before the updates
// that write to them. Commands come last, when there is a page for them to act on.
void TCartwallControl::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  fPages = CreateInstanceObject<TCartwallPageControlList>(Instance(), MutexPtr());
  if (MessageQueue()) MessageQueue()->BeginObserve(fPages);
  DeclareParameters();
  AddPage(true);
  // The cartwall module declared the commands for the configured grid, else the control does.
  if (auto router = Instance().GetService<ICommandRouter>(); router && MessageQueue()) {
    fCommandSet = router->RegisterCommands(CommandSet(GetPlayerCount()));
    fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
  }
}

// Gives up the commands before the pages are stopped, so that none starts a cart again during
// teardown. An exception from StopAll is reported and dropped, so the base class still gets its
// turn.
void TCartwallControl::BeforeDestruction() {
  SetDeleting();
  fCommandsServed.reset();
  if (MessageQueue()) MessageQueue()->EndObserve(fPages);
  try {
    for (int i = 0; i < fPages->GetCount(); ++i) fPages->GetItem(i)->StopAll();
  } catch (...) {
    ReportDroppedException(&Instance(), "TCartwallControl.Destroy");
  }
  fLastActivePage = nullptr;
  TUpdateObject::BeforeDestruction();
}

// Makes the cartwall known to the logic engine: one mode parameter that can be read and written,
// and five for each cart. Without an engine nothing is declared, and SetParameter skips its writes
// too.
void TCartwallControl::DeclareParameters() {
  auto engine = Instance().GetService<ILogicEngine>();
  if (!engine) return;
  auto declare = [&](const std::string& iID, const std::string& iCaption, const TParameterValueDefinition& iDefinition,
                     TParameterAccess iAccess, const TParameterValue* iValue) {
    TParameterValue existing;
    // A cartwall made again takes over its parameters.
    if (engine->TryGetParameterValue(iID, existing)) {
      // An existing parameter is reset to the start value, so no title or state of a former
      // cartwall lingers. The Click trigger has no value and stays as it is.
      if (iValue) engine->SetParameterValue(iID, *iValue);
    } else if (iValue) {
      engine->DeclareParameterWithValue(TParameterInfo::Create(iID, iCaption, "", iDefinition, iAccess), *iValue);
    } else {
      engine->DeclareParameter(TParameterInfo::Create(iID, iCaption, "", iDefinition, iAccess));
    }
  };
  const TParameterValue mode(TEnum<TCartwallOnAirMode>::ToKey(fOnAirMode));
  declare("Cartwall/Mode", "Cartwall Mode", TParameterValueDefinition::NewString(), paReadWrite, &mode);
  const TParameterValue empty(std::string("Empty")), no(false), none{std::string()};
  for (int n = 1; n <= GetPlayerCount(); ++n) {
    const std::string prefix = CartwallPlayerPrefix(n), caption = "Cartwall Player " + std::to_string(n) + " ";
    declare(prefix + "State", caption + "State", TParameterValueDefinition::NewString(), paRead, &empty);
    declare(prefix + "Selected", caption + "Selected", TParameterValueDefinition::NewBoolean(), paRead, &no);
    declare(prefix + "Title", caption + "Title", TParameterValueDefinition::NewString(), paRead, &none);
    declare(prefix + "Artist", caption + "Artist", TParameterValueDefinition::NewString(), paRead, &none);
    declare(prefix + "Click", caption + "Click", TParameterValueDefinition::NewTrigger(), paWrite, nullptr);
  }
}

void TCartwallControl::SetParameter(const std::string& iID, const TParameterValue& iValue) {
  if (auto engine = Instance().GetService<ILogicEngine>()) engine->SetParameterValue(iID, iValue);
}

// Lets a write to "Cartwall/Mode" switch the mode; text that names no mode is ignored.
// SetOnAirModeEx writes the parameter in turn, but an echo of that write ends there, since the
// value then equals the current mode.
void TCartwallControl::DoSetLogicParameter(const TSetLogicParameterInfo& iInfo) {
  TUpdateObject::DoSetLogicParameter(iInfo);
  if (iInfo.ID != "Cartwall/Mode") return;
  TCartwallOnAirMode mode;
  if (TEnum<TCartwallOnAirMode>::TryFromKey(iInfo.Value.StringValue, mode)) SetOnAirMode(mode);
}

// ---------------------------------------------------------------- mode and pages

bool TCartwallControl::AnyPageActive() {
  for (int i = 0; i < fPages->GetCount(); ++i)
    if (fPages->GetItem(i)->GetActiveItemCount() > 0) return true;
  return false;
}

// Refuses silently: leaving voice tracking needs iForce, and a lock option holds the on-air or PFL
// mode while any page has an active cart. iForce does not lift these locks. With coLockOnAir and
// one active cart on a page that is not shown, a change to PFL leaves everything as it was.
void TCartwallControl::SetOnAirModeEx(TCartwallOnAirMode iValue, bool iForce) {
  TUpdateScope update(*this);
  bool allowed = !(fOnAirMode == oamVT && !iForce) && iValue != fOnAirMode;
  if (allowed && fOnAirMode == oamOnAir && fOptions.Contains(coLockOnAir) && AnyPageActive()) allowed = false;
  if (allowed && fOnAirMode == oamPFL && fOptions.Contains(coLockPFL) && AnyPageActive()) allowed = false;
  if (allowed) {
    fOnAirMode = iValue;
    SetParameter("Cartwall/Mode", TParameterValue(TEnum<TCartwallOnAirMode>::ToKey(iValue)));
    fChanged |= kCartwallChangeMode;
  }
  update.End();
}

// -1 is allowed and means no active page; with three pages the valid values are -1 to 2. Anything
// else throws.
void TCartwallControl::SetActivePageIndex(int iValue) {
  TUpdateScope update(*this);
  if (iValue < -1 || iValue >= fPages->GetCount()) throw EListError("Page index out of bounds");
  if (iValue != fActivePageIndex) {
    fActivePageIndex = iValue;
    fChanged |= kCartwallChangeActivePage;
  }
  update.End();
}

// Checks the index against the list each time, so the caller gets null when there is no page or
// when the index has not yet caught up with a deletion.
ICartwallPageControlPtr TCartwallControl::GetActivePage() {
  TReadScope read(*this);
  return fActivePageIndex >= 0 && fActivePageIndex < fPages->GetCount() ? fPages->GetItem(fActivePageIndex)
                                                                        : nullptr;
}

int TCartwallControl::GetActiveItemCount() {
  TReadScope read(*this);
  int result = 0;
  for (int i = 0; i < fPages->GetCount(); ++i) result += fPages->GetItem(i)->GetActiveItemCount();
  return result;
}

// Turns a cart number, counted from 1, into a column and row counted from 0. Cart 5 gives n = 4:
// left to right in a grid 3 wide that is {1, 1}, top to bottom in a grid 2 high it is {2, 0}.
// Other numberings get {-1, -1}.
TGridPoint TCartwallControl::IndexToPosition(int iIndex) {
  TReadScope read(*this);
  const int n = iIndex - 1;
  switch (fNumbering) {
    case cnLeftToRight:
      return {n % fGridWidth, n / fGridWidth};
    case cnTopToBottom:
      return {n / fGridHeight, n % fGridHeight};
    default:
      return {-1, -1};
  }
}

// The first page becomes active even if the caller did not ask for it, since an index below 0
// means there is none. The new page is taken to sit at the end, at count - 1.
ICartwallPageControlPtr TCartwallControl::AddPage(bool iMakeActive) {
  TUpdateScope update(*this);
  auto page = CreateInstanceObject<TCartwallPageControl>(Instance(), Ref<ICartwallControl>(), MutexPtr());
  fPages->Add(page);
  if (iMakeActive || fActivePageIndex < 0) {
    fActivePageIndex = fPages->GetCount() - 1;
    fChanged |= kCartwallChangeActivePage;
  }
  update.End();
  return page;
}

// An index out of range or a refused deletion changes nothing. The active index moves down when it
// would point past the end: with three pages, the last active and the first deleted, 2 >= 2 makes
// it 1 and the same page stays active. Deleting the sole page ends at -1.
void TCartwallControl::DeletePage(int iIndex) {
  TUpdateScope update(*this);
  if (iIndex >= 0 && iIndex < fPages->GetCount() && fPages->Delete(iIndex) &&
      fActivePageIndex >= fPages->GetCount()) {
    --fActivePageIndex;
    fChanged |= kCartwallChangeActivePage;
  }
  update.End();
}

// Keeps the same page active, wherever it ends up. With pages A, B, C and A active, moving 0 to 2
// puts A at index 2, and the active index follows.
void TCartwallControl::MovePage(int iOldIndex, int iNewIndex) {
  if (iOldIndex == iNewIndex) return;
  TUpdateScope update(*this);
  const int count = fPages->GetCount();
  if (iOldIndex < 0 || iOldIndex >= count || iNewIndex < 0 || iNewIndex >= count)
    throw EListError("Page index out of bounds");
  ICartwallPageControlPtr active = GetActivePage();
  fPages->Move(iOldIndex, iNewIndex);
  const int index = active ? fPages->IndexOf(active) : -1;
  if (index != fActivePageIndex) {
    fActivePageIndex = index;
    fChanged |= kCartwallChangeActivePage;
  }
  update.End();
}

void TCartwallControl::CloseAllPages() {
  TUpdateScope update(*this);
  fPages->Clear();
  if (fActivePageIndex != -1) {
    fActivePageIndex = -1;
    fChanged |= kCartwallChangeActivePage;
  }
  update.End();
}

void TCartwallControl::StopAllPlayers() {
  TReadScope read(*this);
  for (int i = 0; i < fPages->GetCount(); ++i) fPages->GetItem(i)->StopAll();
}

void TCartwallControl::AddPlaylistItems(const IPlaylistPtr& iItems) {
  TUpdateScope update(*this);
  if (fPages->GetCount() == 0) AddPage(true);
  if (ICartwallPageControlPtr page = GetActivePage()) page->AddPlaylistItems(iItems, {0, 0}, false);
  update.End();
}

// Creates a sink on first use and then hands out the same one, so carts with the same number on
// different pages share one sink for each source type. For on air and PFL, the player's StartLoad
// turns an exception from here into a load error.
IAudioSinkPtr TCartwallControl::GetAudioSink(int iIndex, TCartwallSourceType iSinkType) {
  TUpdateScope update(*this);
  if (iIndex < 0 || iIndex > GetPlayerCount()) throw ERangeError("Range check error");
  IAudioSinkPtr& sink = fAudioSinks[static_cast<size_t>(iIndex)][iSinkType];
  if (!sink) {
    auto creators = Instance().GetService<IAudioCreators>();
    if (!creators) throw Exception("No audio engine is registered");
    sink = creators->CreatePlaybackSink("Cartwall_" + std::to_string(iIndex) + "_" +
                                        TEnum<TCartwallSourceType>::ToKey(iSinkType));
  }
  IAudioSinkPtr result = sink;
  update.End();
  return result;
}

// ---------------------------------------------------------------- page list files

void TCartwallControl::LoadPageListFromXML(const ISXMLNodePtr& iXML) {
  // Replaces the present pages by those the document names. The first one is made active before
  // its file is read, so there is an active page even if that file cannot be loaded.
  TUpdateScope update(*this);
  CloseAllPages();
  bool first = true;
  for (const auto& node : iXML->GetChildNodes()) {
    if (node->GetNodeName() != "CartwallPage") continue;
    ICartwallPageControlPtr page = AddPage(false);
    if (first) {
      SetActivePageIndex(fPages->IndexOf(page));
      first = false;
    }
    try {
      page->LoadFromFile(node->GetAttribute("Filename"));
    } catch (const std::exception& e) {
      // The page stays, empty; the others still load.
      if (auto log = Instance().GetSystemLog())
        log->Log(lcWarning, "Cartwall page " + node->GetAttribute("Filename") + ": " + e.what());
    }
  }
  update.End();
}

ISXMLNodePtr TCartwallControl::SavePageListAsXML(const ISXMLDocumentPtr& iDocument) {
  ISXMLNodePtr result = iDocument->CreateElement("CartwallPages");
  TReadScope read(*fPages);
  for (int i = 0; i < fPages->GetCount(); ++i) {
    // The list holds file names and no contents, so a page without a file is left out and will be
    // missing when the list is loaded again.
    const std::string filename = fPages->GetItem(i)->GetFilename();
    if (filename.empty()) continue;
    ISXMLNodePtr node = iDocument->CreateElement("CartwallPage");
    node->SetAttribute("Filename", filename);
    result->AppendChild(node);
  }
  return result;
}

void TCartwallControl::LoadPageListFromFile(const std::string& iFilename) {
  LoadPageListFromXML(CreateXMLDocFromFile(iFilename)->GetDocumentElement());
}

void TCartwallControl::SavePageListToFile(const std::string& iFilename) {
  ISXMLDocumentPtr document = Instance().GetFactory().CreateXMLDocument();
  document->SetDocumentElement(SavePageListAsXML(document));
  document->SaveToFile(iFilename, true);
}

// ---------------------------------------------------------------- commands

namespace {

// The command texts a cart player serves: an item command, or "VOLUME" and its arguments.
bool IsCartPlayerCommand(const std::string& iCommand) {
  // The word must be followed by white space: "VOLUME 50%" passes, "VOLUME" alone and "VOLUMES" do
  // not. What comes after it is not checked here; the player ignores arguments it cannot read.
  if (iCommand.rfind("VOLUME", 0) == 0 && iCommand.size() > 6 && IsWhiteSpaceASCII(iCommand[6])) return true;
  for (TCartwallItemCommand command : CARTWALL_ITEM_COMMANDS)
    if (CartwallItemCommandToString(command) == iCommand) return true;
  return false;
}

// The arguments of a volume command: the cart players' volume grammar.
TCommandShape CartVolumeShape() {
  // Tests just whether the arguments can be read; the resulting level is dropped. The player
  // parses the same text again against its own volume, which "+10%" needs.
  return TCommandShape::Custom(
      [](const std::string& iArguments, std::vector<std::string>& oGroups) {
        float volume = 0;
        if (!CartVolumeCommand("VOLUME " + iArguments, 0, volume)) return false;
        oGroups = {iArguments};
        return true;
      },
      "<n>% | +<n>% | -<n>% | <dB> | <a>/<b>[/%|dB[/<low>/<high>]] | CURVE <curve> <value>");
}

// Commands that may start a cart; they fail where there is none.
bool CartwallCommandMayStart(TCartwallItemCommand iCommand) {
  // The same six commands for which CartCommandStarts says yes on a stopped cart; a new starting
  // command belongs in both lists.
  switch (iCommand) {
    case cicClick:
    case cicStart:
    case cicStartPause:
    case cicStartPauseStop:
    case cicStartStop:
    case cicStartFadeOut:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Builds the command table for a cartwall of iPlayerCount carts. The handlers hold no control but
// get it as an argument, so building the set needs none.
TCommandSet TCartwallControl::CommandSet(int iPlayerCount) {
  using TControl = TCartwallControl;
  TCommandSetBuilder<TControl> set("CARTWALL");
  for (size_t i = 0; i < std::size(kCartwallModeCommands); ++i)
    set.Verb(kCartwallModeCommands[i].Text, [i](TControl& c, const TCommandCall&) { c.ModeCommand(i); })
        .WithHelp("Sets the cartwall's on-air mode");
  set.Verb("CARTWALL NEXT", [](TControl& c, const TCommandCall&) {
       if (auto page = c.GetActivePage()) page->StartNext();
     }).WithHelp("Starts the next cart of the active page's sequence");
  set.Verb("CARTWALL STOP ALL", [](TControl& c, const TCommandCall&) { c.StopAllPlayers(); })
      .WithHelp("Stops the carts of every page");
  set.Verb("CARTWALL FADEOUT ALL", [](TControl& c, const TCommandCall&) {
       for (int i = 0; i < c.fPages->GetCount(); ++i) c.fPages->GetItem(i)->FadeOutAll();
     }).WithHelp("Fades out the carts of every page");
  set.Verb("CARTWALL NEXT PAGE", [](TControl& c, const TCommandCall&) { c.StepPage(1); })
      .WithHelp("Shows the next page");
  set.Verb("CARTWALL PREVIOUS PAGE", [](TControl& c, const TCommandCall&) { c.StepPage(-1); })
      .WithHelp("Shows the previous page");
  set.Verb("CARTWALL PAGE", TCommandShape::Pattern(R"((\d+))", "<page>"),
           [](TControl& c, const TCommandCall& iCall) {
             const std::string& digits = iCall.Group(0);
             const int count = c.fPages->GetCount();
             // Nine digits fit an int, so std::stoi cannot overflow; longer input becomes 0 and
             // gets the same message as a page that does not exist.
             const int n = digits.size() < 10 ? std::stoi(digits) : 0;
             if (n < 1 || n > count)
               throw EMessage("There is no cartwall page " + digits + ": the cartwall has " + std::to_string(count) +
                              (count == 1 ? " page" : " pages"));
             c.SetActivePageIndex(n - 1);
           })
      .Unlisted()
      .WithHelp("Shows the page with this number, counted from 1", "2");
  // The slot commands: every slot, the selected ones, or the one with a number; in
  // the order of the command lists, each command for all and for the selected slots.
  auto slotVerb = [&](const std::string& iTarget, TCartwallItemCommand iCommand) {
    const std::string words = "CARTWALL " + iTarget + " " + CartwallItemCommandToString(iCommand);
    if (iTarget == "ALL" && iCommand == cicClose) {
      set.Verb(words, [](TControl& c, const TCommandCall&) {
           if (auto page = c.GetActivePage()) page->GetItems()->Clear();
         }).WithHelp("Empties the active page");
      return;
    }
    // Target and command are captured by value, because the handler runs after this function's
    // locals are gone.
    set.Verb(words, [iTarget, iCommand](TControl& c, const TCommandCall& iCall) {
         c.SlotCommand(iTarget, iCommand, iCall);
       })
        .WithHelp("Applies the command to the carts of the active page it names");
  };
  // Returns the verb, so that the two group targets can be marked Unlisted while the numbered
  // carts stay listed.
  auto volumeVerb = [&](const std::string& iTarget) -> TCommandVerb& {
    return set
        .Verb("CARTWALL " + iTarget + " VOLUME", CartVolumeShape(),
              [iTarget](TControl& c, const TCommandCall& iCall) {
                c.SlotVolumeCommand(iTarget, "VOLUME " + iCall.Arguments);
              })
        .WithHelp("Sets the volume of the carts it names", "50%");
  };
  for (TCartwallItemCommand command : CARTWALL_ITEM_COMMANDS)
    for (const char* target : {"ALL", "SELECTED"}) slotVerb(target, command);
  // Offered to pickers for the numbered carts only, as the command lists give them.
  volumeVerb("ALL").Unlisted();
  volumeVerb("SELECTED").Unlisted();
  for (int n = 1; n <= iPlayerCount; ++n) {
    for (TCartwallItemCommand command : CARTWALL_ITEM_COMMANDS) slotVerb(std::to_string(n), command);
    volumeVerb(std::to_string(n));
  }
  for (int n = 1; n <= iPlayerCount; ++n)
    set.Verb("CARTWALL " + std::to_string(n) + " LOAD", TCommandShape::Text("<file>"),
             [n](TControl& c, const TCommandCall& iCall) { c.LoadCart(n, iCall.Group(0), iCall); })
        .Unlisted()
        .WithHelp("Loads the audio file into the cart with this number", "/srv/audio/jingle.wav");
  set.Verb("CARTWALL COLUMN", TCommandShape::Custom(
                                  [](const std::string& iArguments, std::vector<std::string>& oGroups) {
                                    // A digit, one space and a cart command: "1 STOP" gives the
                                    // groups "1" and "STOP". With a single digit, std::stoi in the
                                    // handler cannot fail.
                                    static const std::regex pattern(R"(^(\d) (\S.*))");
                                    std::smatch match;
                                    if (!std::regex_match(iArguments, match, pattern)) return false;
                                    if (!IsCartPlayerCommand(match[2].str())) return false;
                                    oGroups = {match[1].str(), match[2].str()};
                                    return true;
                                  },
                                  "<column> <cart command>"),
           [](TControl& c, const TCommandCall& iCall) {
             if (auto page = c.GetActivePage()) c.ApplyColumnCommand(page, std::stoi(iCall.Group(0)), iCall.Group(1));
           })
      .Unlisted()
      .WithHelp("Applies the cart command to the selected carts of a grid column (STOP to all of them)", "1 STOP");
  return set.Build();
}

// "TOGGLE ON AIR/PFL" goes from on air to PFL and from PFL to on air; off air it does nothing. The
// else matters: a second test after the first change would switch straight back. "ON AIR IF PFL"
// acts in PFL only, and a row with -1 in both fields has no condition.
void TCartwallControl::ModeCommand(size_t iIndex) {
  const TCartwallModeCommand& command = kCartwallModeCommands[iIndex];
  TUpdateScope update(*this);
  if (command.Toggle >= 0) {
    if (fOnAirMode == command.Mode)
      SetOnAirMode(static_cast<TCartwallOnAirMode>(command.Toggle));
    else if (fOnAirMode == command.Toggle)
      SetOnAirMode(command.Mode);
  } else if (command.OnlyIf < 0 || fOnAirMode == command.OnlyIf) {
    SetOnAirMode(command.Mode);
  }
  update.End();
}

// Wraps at both ends. Adding count keeps the remainder from going negative: with 3 pages, a step
// back from index 0 gives (3 + 0 - 1) % 3 = 2, and a step on from index 2 gives 6 % 3 = 0. With
// fewer than two pages nothing happens.
void TCartwallControl::StepPage(int iStep) {
  TUpdateScope update(*this);
  const int count = fPages->GetCount();
  if (count >= 2) SetActivePageIndex((count + fActivePageIndex + iStep) % count);
  update.End();
}

// Returns the matching carts as a list of their own, so that a caller may remove items from the
// page while it walks the result. A target other than "ALL" and "SELECTED" must be digits, or
// std::stoi throws. A number without a cart gives an empty list.
std::vector<ICartwallItemPtr> TCartwallControl::SlotsOf(const ICartwallPageControlPtr& iPage,
                                                         const std::string& iTarget) {
  ICartwallItemListPtr items = iPage->GetItems();
  const bool all = iTarget == "ALL", selected = iTarget == "SELECTED";
  const int number = all || selected ? -1 : std::stoi(iTarget);
  std::vector<ICartwallItemPtr> targets;
  for (int i = 0; i < items->GetCount(); ++i) {
    ICartwallItemPtr item = items->GetItem(i);
    if (all || (selected && item->GetSelected()) || (number >= 0 && item->GetIndex() == number))
      targets.push_back(item);
  }
  return targets;
}

// Applies a command to the carts of the active page. With nothing to act on, a command that may
// start a cart throws, while STOP or CLOSE on an empty place passes quietly.
void TCartwallControl::SlotCommand(const std::string& iTarget, TCartwallItemCommand iCommand,
                                   const TCommandCall& iCall) {
  ICartwallPageControlPtr page = GetActivePage();
  const std::vector<ICartwallItemPtr> targets = page ? SlotsOf(page, iTarget) : std::vector<ICartwallItemPtr>();
  // A start that finds nothing to start did not do its work.
  if (targets.empty() && CartwallCommandMayStart(iCommand)) {
    if (!page) throw EMessage("The cartwall has no page");
    if (iTarget == "ALL") throw EMessage("The active cartwall page has no carts");
    if (iTarget == "SELECTED") throw EMessage("No cart is selected");
    throw EMessage("cart " + iTarget + " is empty");
  }
  // The callback keeps the outcome by value, since a player that is still loading answers after
  // this function has returned. Success is not reported, so one failed cart among several is
  // enough to fail the command.
  TCommandHoldPtr outcome = iCall.Outcome;
  auto done = [outcome](const std::string& iFailure) {
    if (!iFailure.empty() && outcome) outcome->Fail(iFailure);
  };
  TUpdateScope update(*this);
  if (page) {
    ICartwallItemListPtr items = page->GetItems();
    for (const auto& item : targets) {
      // Closing and selecting concern the page and its list, and the player's ExecuteItemCommand
      // does nothing for them; the rest goes to the player, if the cart has one.
      switch (iCommand) {
        case cicClose: items->Remove(item); break;
        case cicSelect: page->SelectItem(item); break;
        case cicDeselect: page->UnselectItem(item); break;
        case cicSelectDeselect: item->GetSelected() ? page->UnselectItem(item) : page->SelectItem(item); break;
        default:
          if (ICartPlayerControlPtr player = page->GetPlayerControlOfItem(item)) player->ExecuteItemCommand(iCommand, done);
          break;
      }
    }
  }
  update.End();
}

void TCartwallControl::SlotVolumeCommand(const std::string& iTarget, const std::string& iCommand) {
  TUpdateScope update(*this);
  if (ICartwallPageControlPtr page = GetActivePage())
    for (const auto& item : SlotsOf(page, iTarget))
      if (ICartPlayerControlPtr player = page->GetPlayerControlOfItem(item)) player->ExecuteCommand(iCommand);
  update.End();
}

// IndexToPosition counts columns from 0 and the command counts from 1: numbered left to right in a
// grid 3 wide, cart 5 has X = 1 and belongs to column 2. STOP reaches each player of the column;
// other commands need the cart to be selected.
void TCartwallControl::ApplyColumnCommand(const ICartwallPageControlPtr& iPage, int iColumn,
                                          const std::string& iCommand) {
  ICartwallItemListPtr items = iPage->GetItems();
  for (int i = 0; i < items->GetCount(); ++i) {
    ICartwallItemPtr item = items->GetItem(i);
    if (IndexToPosition(item->GetIndex()).X + 1 != iColumn) continue;
    if (iCommand != "STOP" && !item->GetSelected()) continue;
    if (ICartPlayerControlPtr player = iPage->GetPlayerControlOfItem(item)) player->ExecuteCommand(iCommand);
  }
}

// Puts a file into the place of one cart, replacing what is there. Refusals are thrown; a file the
// player cannot load is reported through the outcome when its load ends. The item is made before
// the old cart is removed, so a failure in making it leaves the place as it was.
void TCartwallControl::LoadCart(int iNumber, const std::string& iFilename, const TCommandCall& iCall) {
  const std::string cart = "cart " + std::to_string(iNumber);
  if (fNumbering != cnLeftToRight && fNumbering != cnTopToBottom)
    throw EMessage("Cannot load " + cart + ": under the numbering \"" + TEnum<TCartwallNumbering>::ToCaption(fNumbering) +
                   "\" a number names no place of its own");
  if (iNumber < 1 || iNumber > GetPlayerCount()) throw EMessage("There is no " + cart);
  auto files = Instance().GetService<IFilePlaylistItemFactory>();
  auto settings = Instance().GetService<IFactoryImportSettings>();
  if (!files) throw Exception("No file items can be made");
  IPlaylistItemPtr item =
      files->CreateFilePlaylistItem(iFilename, settings ? settings->GetDefaultImportTasks() : TFileImportTasks());
  if (fPages->GetCount() == 0) AddPage(true);
  ICartwallPageControlPtr page = GetActivePage();
  if (!page) throw EMessage("The cartwall has no page");
  ICartwallItemListPtr items = page->GetItems();
  // The deletion can be refused; stopping here keeps the new cart from being added to a place that
  // is still taken.
  if (ICartwallItemPtr occupant = items->FindByIndex(iNumber))
    if (!items->Delete(items->IndexOf(occupant))) throw EMessage("Cannot load " + cart + ": it is playing");
  IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
  playlist->Add(item);
  const TGridPoint place = IndexToPosition(iNumber);
  if (!page->AddPlaylistItems(playlist, place, true)) throw EMessage("Cannot load " + cart + ": its place is taken");
  ICartwallItemPtr loaded;
  // Looks the new cart up by its place, because its number is not relied on until SetIndex below.
  for (int i = 0; i < items->GetCount() && !loaded; ++i)
    if (ICartwallItemPtr each = items->GetItem(i); each->GetLeft() == place.X && each->GetTop() == place.Y) loaded = each;
  // Numbered now, as the page's next update numbers it: a command right
  // after this one finds the cart by its number.
  if (loaded) loaded->SetIndex(iNumber);
  // Done once its player holds the file: the caller learns of a file it cannot play.
  ICartPlayerControlPtr player = page->GetPlayerControlOfItem(loaded);
  if (!player) throw EMessage("Cannot load " + cart + ": it has no player");
  // Calls back at once if the load has already ended, otherwise when it does; the captured outcome
  // is kept until then.
  player->WhenLoaded([outcome = iCall.Outcome](const std::string& iFailure) {
    if (!iFailure.empty() && outcome) outcome->Fail(iFailure);
  });
}

// ---------------------------------------------------------------- messages and states

void TCartwallControl::DoProcessMessage(const TMessageRec& iMessage) {
  // The comparison of cart states is put off: the cases below set a flag, CheckChanged asks for an
  // update, and DoUpdate compares, so several messages before an update cost one comparison.
  TUpdateObject::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_CARTWALLPAGELIST_CHANGE:
      if (iMessage.Sender != fPages->GetObjectID()) break;
      NotifyObserversData(MSG_CARTWALLCONTROL_PAGELISTCHANGE, nullptr);
      fItemStatesMayHaveChanged = true;
      break;
    case MSG_CARTWALLPAGELIST_PAGECHANGE:
      if (iMessage.Sender != fPages->GetObjectID()) break;
      if (auto payload = std::dynamic_pointer_cast<IObjectsChangeMessagePayload>(iMessage.ExtData))
        for (const TObjectChanges& change : payload->GetChanges())
          NotifyObserversData(MSG_CARTWALLCONTROL_PAGECHANGE,
                              MakeVariantArray({static_cast<int64_t>(change.ObjectID)}));
      fItemStatesMayHaveChanged = true;
      break;
    default:
      break;
  }
}

void TCartwallControl::CheckChanged(bool& ioNeedsUpdate) {
  TUpdateObject::CheckChanged(ioNeedsUpdate);
  // Cleared as the update is asked for, so that a message arriving later asks for another one.
  if (fItemStatesMayHaveChanged) {
    fItemStatesMayHaveChanged = false;
    ioNeedsUpdate = true;
  }
}

void TCartwallControl::DoUpdate() {
  TUpdateObject::DoUpdate();
  UpdatePlayerStates();
}

void TCartwallControl::NotifyChange() {
  if (fChanged & kCartwallChangeMode)
    NotifyObserversData(MSG_CARTWALLCONTROL_ONAIRMODECHANGE, MakeVariantArray({static_cast<int32_t>(fOldOnAirMode),
                                                                              static_cast<int32_t>(fOnAirMode)}));
  TUpdateObject::NotifyChange();
}

void TCartwallControl::GetActivePagePlayerStates(TCartwallPlayerStateInfoArray& oStates) {
  TReadScope read(*this);
  UpdatePlayerStates();
  oStates = fPlayerStates;
}

// Collects the states of the active page's carts and compares them with those of the last run.
// Starting from default entries means that a cart that was closed, or has no counterpart on a
// newly shown page, turns up as a difference without special handling.
void TCartwallControl::UpdatePlayerStates() {
  const int count = GetPlayerCount();
  TCartwallPlayerStateInfoArray states(static_cast<size_t>(count + 1));
  std::vector<IAudioCartwallItemPtr> slots(static_cast<size_t>(count + 1));
  ICartwallPageControlPtr page = GetActivePage();
  // Sent before the cart differences, so the change of page is announced ahead of the states that
  // follow from it. Both the old and the new page go along.
  if (page != fLastActivePage) {
    NotifyObserversData(MSG_CARTWALLCONTROL_ACTIVEPAGECHANGE, nullptr,
                        WrapData(TCartwallActivePageChange{fLastActivePage, page}));
    fLastActivePage = page;
  }
  if (page) {
    ICartwallItemListPtr items = page->GetItems();
    TReadScope readItems(*items);
    for (int i = 0; i < items->GetCount(); ++i) {
      auto audio = std::dynamic_pointer_cast<IAudioCartwallItem>(items->GetItem(i));
      if (!audio) continue;
      const int index = audio->GetIndex();
      // Skips carts numbered outside the grid, which would otherwise write beyond the arrays or
      // into the unused entry 0.
      if (index < 1 || index > count) continue;
      TCartwallPlayerStateInfo& state = states[static_cast<size_t>(index)];
      ICartPlayerControlPtr player = page->GetPlayerControlOfItem(audio);
      state.State = player ? player->GetState() : psEmpty;
      if (IPlaylistItemPtr item = audio->GetPlaylistItem()) {
        state.Artist = item->GetArtist();
        state.Title = item->GetTitle();
      }
      state.Selected = audio->GetSelected();
      slots[static_cast<size_t>(index)] = audio;
    }
  }
  for (int n = 1; n <= count; ++n) {
    const TCartwallPlayerStateInfo& now = states[static_cast<size_t>(n)];
    const TCartwallPlayerStateInfo& before = fPlayerStates[static_cast<size_t>(n)];
    // Title and artist do not count as a state change: they reach the parameters below but send no
    // message. For a place that has been emptied, the slot passed along is null.
    if (now.State != before.State || now.Selected != before.Selected) {
      const IAudioCartwallItemPtr& slot = slots[static_cast<size_t>(n)];
      // The slot travels as ExtData; its playlist item is the slot's own.
      NotifyObserversData(MSG_CARTWALLCONTROL_PLAYERSTATECHANGE,
                          MakeVariantArray({n, static_cast<int32_t>(before.State), static_cast<int32_t>(now.State),
                                            static_cast<int32_t>(fOnAirMode), now.Selected}),
                          slot);
    }
    const std::string prefix = CartwallPlayerPrefix(n);
    SetParameter(prefix + "State", TParameterValue(TEnum<TPlayerState>::ToKey(now.State)));
    SetParameter(prefix + "Selected", TParameterValue(now.Selected));
    SetParameter(prefix + "Title", TParameterValue(now.Title));
    SetParameter(prefix + "Artist", TParameterValue(now.Artist));
  }
  // Replaced last, since before refers into this array during the loop.
  fPlayerStates = std::move(states);
}

}  // namespace skarvel

// Every event a background script can declare, raised in the running
// headless playout by what causes it: each row of the table names the cause,
// the event, and the calls the script receives with their parameters as the
// script wrote them down. The rows run in order on one playout.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Instance/PseudoTerminal.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Instance/services/SerialPorts.h"
#include "Playlist/ItemTools.h"
#include "ScriptingTestSupport.h"

namespace skarvel::test {
namespace {

// One procedure for each event; each writes "event <name>:" and its parameters.
const char* const kEventScript = R"(
procedure L(const iEvent, iArgs: string); begin SystemLog('event ' + iEvent + ':' + iArgs); end;
function Num(iValue: Integer): string; begin Result := ' ' + IntToStr(iValue); end;
function Flag(iValue: Boolean): string; begin if iValue then Result := ' True' else Result := ' False'; end;
function Secs(iValue: Double): string; begin Result := ' ' + FormatFloat('0.0', iValue); end;
function Title(iItem: IPlaylistItem): string; begin if iItem = nil then Result := ' nil' else Result := ' ' + iItem.GetTitle; end;
function Cart(iCart: IAudioCartwallItem): string;
begin if iCart = nil then Result := ' nil' else Result := ' cart' + IntToStr(iCart.GetIndex); end;
function Page(iPage: ICartwallPageControl): string;
begin if iPage = nil then Result := ' nil' else Result := ' ' + iPage.GetCaption; end;
function Text(const iValue: string): string; begin Result := ' ' + iValue; end;
function ID(const iValue: string): string; begin if iValue = '' then Result := ' no id' else Result := ' id'; end;

procedure OnStartup; begin L('OnStartup', ''); end;
procedure OnShutdown; begin L('OnShutdown', ''); end;
procedure OnOnAir; begin L('OnOnAir', ''); end;
procedure OnOffAir; begin L('OnOffAir', ''); end;
procedure OnAutomationOn(iPlaylist: Integer); begin L('OnAutomationOn', Num(iPlaylist)); end;
procedure OnAutomationOff(iPlaylist: Integer); begin L('OnAutomationOff', Num(iPlaylist)); end;
procedure OnPlayerStart(iPlaylist, iPlayer: Integer; iItem: IPlaylistItem);
begin L('OnPlayerStart', Num(iPlaylist) + Num(iPlayer) + Title(iItem)); end;
procedure OnPlayerStop(iPlaylist, iPlayer: Integer; iPlayed: TTimeValue; iItem: IPlaylistItem);
begin L('OnPlayerStop', Num(iPlaylist) + Num(iPlayer) + Secs(iPlayed) + Title(iItem)); end;
procedure OnPlayerEOFWarning(iPlaylist, iPlayer: Integer); begin L('OnPlayerEOFWarning', Num(iPlaylist) + Num(iPlayer)); end;
procedure OnPlayerStateChange(iPlaylist, iPlayer: Integer; iOld, iNew: TPlayerState; iItem: IPlaylistItem);
begin L('OnPlayerStateChange', Num(iPlaylist) + Num(iPlayer) + Num(Ord(iOld)) + Num(Ord(iNew)) + Title(iItem)); end;
procedure OnPlayerPFLOn(iPlaylist, iPlayer, iCount: Integer); begin L('OnPlayerPFLOn', Num(iPlaylist) + Num(iPlayer) + Num(iCount)); end;
procedure OnPlayerPFLOff(iPlaylist, iPlayer, iCount: Integer); begin L('OnPlayerPFLOff', Num(iPlaylist) + Num(iPlayer) + Num(iCount)); end;
procedure OnPlaylistChange(iPlaylist: Integer); begin L('OnPlaylistChange', Num(iPlaylist)); end;
procedure OnCartwallPlayerStart(iIndex: Integer; iCart: IAudioCartwallItem; iItem: IPlaylistItem);
begin L('OnCartwallPlayerStart', Num(iIndex) + Cart(iCart) + Title(iItem)); end;
procedure OnCartwallPlayerStop(iIndex: Integer; iCart: IAudioCartwallItem; iItem: IPlaylistItem; iPlayed: TTimeValue);
begin L('OnCartwallPlayerStop', Num(iIndex) + Cart(iCart) + Title(iItem) + Secs(iPlayed)); end;
procedure OnCartwallPlayerEOFWarning(iIndex: Integer; iCart: IAudioCartwallItem; iItem: IPlaylistItem);
begin L('OnCartwallPlayerEOFWarning', Num(iIndex) + Cart(iCart) + Title(iItem)); end;
procedure OnCartwallPlayerStateChange(iSlot: Integer; iOld, iNew: TPlayerState; iCart: IAudioCartwallItem; iItem: IPlaylistItem;
  iMode: TCartwallOnAirMode);
begin L('OnCartwallPlayerStateChange', Num(iSlot) + Num(Ord(iOld)) + Num(Ord(iNew)) + Cart(iCart) + Title(iItem) + Num(Ord(iMode))); end;
procedure OnCartwallPlayerStateChangeEx(iSlot: Integer; iOld, iNew: TPlayerState; iCart: IAudioCartwallItem; iItem: IPlaylistItem;
  iMode: TCartwallOnAirMode; iSelected: Boolean);
begin
  L('OnCartwallPlayerStateChangeEx', Num(iSlot) + Num(Ord(iOld)) + Num(Ord(iNew)) + Cart(iCart) + Title(iItem) + Num(Ord(iMode)) +
    Flag(iSelected));
end;
procedure OnCartwallOnAirModeChange(iOld, iNew: TCartwallOnAirMode); begin L('OnCartwallOnAirModeChange', Num(Ord(iOld)) + Num(Ord(iNew))); end;
procedure OnCartwallActivePageChange(iOld, iNew: ICartwallPageControl); begin L('OnCartwallActivePageChange', Page(iOld) + Page(iNew)); end;
procedure OnItemStart(iItem: IPlaylistItem; iRegion: Integer; iOnAir: Boolean; iID: string);
begin L('OnItemStart', Title(iItem) + Num(iRegion) + Flag(iOnAir) + ID(iID)); end;
procedure OnItemStop(iItem: IPlaylistItem; iRegion: Integer; iOnAir: Boolean; iID: string; iPlayed: TTimeValue);
begin L('OnItemStop', Title(iItem) + Num(iRegion) + Flag(iOnAir) + ID(iID) + Secs(iPlayed)); end;
procedure OnItemCueMarker(iItem: IPlaylistItem; iMarker: Integer); begin L('OnItemCueMarker', Title(iItem) + Num(iMarker)); end;
procedure OnItemMetadata(iItem: IPlaylistItem; iTitle: string); begin L('OnItemMetadata', Title(iItem) + Text(iTitle)); end;
procedure OnPFLOn(iItem: IPlaylistItem; iCount: Integer); begin L('OnPFLOn', Title(iItem) + Num(iCount)); end;
procedure OnPFLOff(iItem: IPlaylistItem; iCount: Integer); begin L('OnPFLOff', Title(iItem) + Num(iCount)); end;
procedure OnExtPFLOn(iItem: IPlaylistItem; iCount: Integer); begin L('OnExtPFLOn', Title(iItem) + Num(iCount)); end;
procedure OnExtPFLOff(iItem: IPlaylistItem; iCount: Integer); begin L('OnExtPFLOff', Title(iItem) + Num(iCount)); end;
procedure OnPlaylistEmpty(iPlaylist: Integer); begin L('OnPlaylistEmpty', Num(iPlaylist)); end;
procedure OnExecuteCommand(iCommand: string);
begin
  L('OnExecuteCommand', Text(iCommand));
  if iCommand = 'ARM TIMERS' then begin EnableTimer(300); EnableTimerEx('tx', 200); end;
end;
procedure OnTimer; begin L('OnTimer', ''); DisableTimer; end;
procedure OnTimerEx(iID: string); begin L('OnTimerEx', Text(iID)); DisableTimerEx(iID); end;
procedure OnRuntimeDataChange(iKey, iValue: string); begin L('OnRuntimeDataChange', Text(iKey) + Text(iValue)); end;
procedure OnSerialData(iPort: string; iData: AnsiString); begin L('OnSerialData', Text(iPort) + Num(Length(iData)) + Text(iData)); end;
procedure OnSystemLog(iCategory: TLogCategory; iText: string); begin L('OnSystemLog', Num(Ord(iCategory)) + Text(iText)); end;
procedure OnAfterEditPlaylistItem(iItem: IPlaylistItem); begin L('OnAfterEditPlaylistItem', Title(iItem)); end;
)";

// Declared ahead because a row's Act takes the fixture by reference, while the fixture in turn
// hands out a vector of rows.
class ScriptEvents;

// One line of the table. A row with an Act opens a new stretch of the log, and the rows without
// one that follow read the same stretch for other events. So a single cause, such as the playlist
// played to its end, is checked for eight events without being run again.
struct TScriptEventRow {
  // Serves the failure message alone. Rows that share a cause leave it empty, and the test loop
  // keeps the text of the last row that acted.
  const char* Cause;
  // Empty: the row reads what the row before caused.
  std::function<void(ScriptEvents&)> Act;
  // The procedure's name as the script spells it. It is both the key by which the log is searched
  // and the name ticked off against the script's declarations, so a misspelt one fails the final
  // comparison of the two sets.
  const char* Event;
  // The calls in the order the script received them (other calls of the same
  // event may come between); empty: the cause raises the event not at all.
  std::vector<std::string> Received;
};

// The script turns each call into one info line of the system log. An Act raises the cause and
// lets the playout settle, then Lines() picks the event's calls out of the log from the point
// where the Act began. Nothing is reset between rows: the playlist loaded by an early row is the
// one that PFL and automation use later, so moving or dropping a row changes what the following
// ones find. Values that differ from run to run, such as item ids, are reduced by the script to "
// id" or " no id" so that the expected text can be fixed.
class ScriptEvents : public ScriptingFixture {
protected:
  // The far end of the serial port. Configure() writes its slave name into the configuration as
  // the device of COM7, so bytes written here arrive at the playout as if a device had sent them.
  TPseudoTerminal fLine;
  // Set by the row that adds the cart and needed by the next one, which looks up the cart's player
  // through it.
  IAudioCartwallItemPtr fCart;
  // Holds the preview between the row that starts it and the row that ends it; as a local of
  // ExtPFL() it would be released as soon as the first of them returned.
  ISourceControlPtr fPreview;

  // The causes in the order they run.
  static std::vector<TScriptEventRow> Rows();

  // The base class writes its configuration first and this test adds to it. With EOFWarning at 1,
  // a 1.5 second item warns about half a second after its start, well inside the time that the
  // automation row plays.
  void Configure() override {
    ScriptingFixture::Configure();
    WriteConfig("serial", "[COM7]\nDevice=" + fLine.SlaveName() + "\n");
    // the first player warns a second before an item's end
    WriteMain("[Player0_0]\nEOFWarning=1\n");
  }
  // The row that ends the preview has already emptied fPreview; the reset here counts when the
  // test leaves the table earlier, for example through an exception.
  void TearDown() override {
    // what the test holds of the instance goes before it
    fCart.reset();
    fPreview.reset();
    ScriptingFixture::TearDown();
  }
  // The script has to be registered before the playout starts, since the first row expects
  // OnStartup from this very start.
  void Start() {
    Scripting()->AddNotificationScript(WriteScript("events.sks", kEventScript));
    StartPlayout();
  }
  // Called by the last row and not left to TearDown(), because OnShutdown has to be in the log
  // while the test can still read it.
  void Stop() { StopPlayout(); }
  // Sends the text through the remote controller's service, the way a remote command comes in.
  // Settle() follows so that the calls it causes are in the log before the row reads it.
  void Command(const std::string& iCommand) {
    Data().GetService<IRemoteController>()->ExecuteCommand(iCommand);
    Settle();
  }
  // Plays in steps, as the audio driver renders, so that every event is handled in turn.
  void PlayFor(int64_t iMilliseconds) {
    // Steps are whole, so a time that is no multiple of 50 is rounded up: 3600 gives 72 steps,
    // while 120 would give 3 steps and play 150 ms.
    for (int64_t t = 0; t < iMilliseconds; t += 50) Play(50);
  }
  // A 400 Hz tone of 1.5 seconds with a marker at 0.3 s, then a 600 Hz tone.
  std::string Playlist() {
    // Saved to a file because the PLAYLIST LOAD command takes a file name; the returned path is
    // put straight behind the command. The two frequencies give the items the titles "400 Hz" and
    // "600 Hz", by which the rows tell their calls apart.
    IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
    auto first = SineItem(400, 1.5);
    first->SetDuration(1.5);
    // The script reports this marker as number 2, the ordinal of ptRamp1. The second item gets no
    // marker, so the row for OnItemCueMarker names the first item alone.
    first->SetCuePosition(ptRamp1, 0.3);
    auto second = SineItem(600, 1.5);
    second->SetDuration(1.5);
    list->Add(first);
    list->Add(second);
    const std::string file = (fRoot / "events.skp").string();
    list->SaveToFile(file);
    return file;
  }
  // The external preview of an item, as the item dialog plays it.
  void ExtPFL(bool iOn) {
    // Calls come in pairs: switching off dereferences fPreview, so it needs a call that switched
    // on before it.
    if (iOn) {
      auto item = SineItem(800, 2.0);
      // Replaces the title made from the frequency, so that the preview's lines cannot be taken
      // for those of a playlist item.
      item->SetTitle("preview");
      fPreview = CreateSourceControl(Instance(), sckExtPFL, item->BuildSource(apPFL),
                                     Instance().RequireService<IAudioCreators>()->CreatePlaybackSink("DefaultPFL"));
      fPreview->Play();
    } else {
      // Playback is ended explicitly before the reference goes, so the event comes from the stop
      // and does not depend on when the last holder lets go of the object.
      fPreview->Stop();
      fPreview.reset();
    }
    Settle();
  }
  // Returns as soon as one OnSerialData line is in the log, or when the time is up; in that case
  // the row fails on the missing line. The search covers the whole log from its beginning, so a
  // second use in the same test would find the first one's line and not wait.
  void SerialBytes(const std::string& iBytes) {
    Data().GetService<ISerialPortManager>()->GetPort("COM7")->Open();
    fLine.Write(iBytes);
    // the port's reader is a thread of real I/O, outside the clock
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPseudoTerminalTimeoutMs);
    // Settle() handles what the reader thread has passed on so far, and the real sleep gives that
    // thread time to deliver. Playing the instance's clock forward would not help, which is why
    // the limit is measured with steady_clock.
    while (Lines("OnSerialData").empty() && std::chrono::steady_clock::now() < deadline) {
      Settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Puts the report straight into the logger, so no stream has to be played. The item's title
  // "stream" differs from the reported one, which shows in the script's line that the item and the
  // new title arrive as separate parameters.
  void CurrentTitle(const std::string& iTitle) {
    TLoggingEvent event;
    event.Scope = lsoCurrentTitle;
    event.Item = SineItem(900, 1.0);
    event.Item->SetTitle("stream");
    event.CurrentTitle = iTitle;
    Instance().GetLogger()->Inject(event);
    Settle();
  }

  // The calls of an event the script wrote down since iFrom, without the "event <name>:".
  std::vector<std::string> Lines(const std::string& iEvent, size_t iFrom = 0) {
    // With iEvent "OnPlayerStart" the line "event OnPlayerStart: 0 0 400 Hz" becomes
    // "OnPlayerStart 0 0 400 Hz". An iFrom at or past the end of the log gives an empty result.
    std::vector<std::string> result;
    const auto all = LogLines(lcInfo);
    // The colon belongs to the prefix: without it a search for OnTimer would also take the lines
    // of OnTimerEx, and OnCartwallPlayerStateChange those of its Ex form.
    const std::string prefix = "event " + iEvent + ":";
    for (size_t i = iFrom; i < all.size(); ++i)
      if (all[i].rfind(prefix, 0) == 0) result.push_back(iEvent + all[i].substr(prefix.size()));
    return result;
  }
};

// The table is built anew by each call and captures nothing; the fixture reaches the lambdas as
// their argument. As a static member it can still use the protected helpers of the fixture and its
// base.
std::vector<TScriptEventRow> ScriptEvents::Rows() {
  return {
    {"the playout starts", [](ScriptEvents& t) { t.Start(); }, "OnStartup", {"OnStartup"}},
    // the playout started on air
    {"the station goes off air", [](ScriptEvents& t) { t.Data().SetOnAir(false); t.Settle(); }, "OnOffAir", {"OnOffAir"}},
    {"the station goes on air", [](ScriptEvents& t) { t.Data().SetOnAir(true); t.Settle(); }, "OnOnAir", {"OnOnAir"}},
    {"a playlist is loaded into the first playlist", [](ScriptEvents& t) { t.Command("PLAYLIST 1 LOAD " + t.Playlist()); },
     "OnPlaylistChange", {"OnPlaylistChange 0"}},
    {"a playlist that the playout does not play changes",
     [](ScriptEvents& t) {
       // This list is held by nobody and belongs to no player. The row expects no call at all, so
       // one OnPlaylistChange in its stretch of the log is enough to fail it.
       t.Instance().GetFactory().CreatePlaylist()->Add(t.SineItem(500, 1.0));
       t.Settle();
     },
     "OnPlaylistChange", {}},
    {"PFL of the first player is switched on", [](ScriptEvents& t) { t.Command("PLAYER 1-1 PFL ON"); }, "OnPlayerPFLOn",
     {"OnPlayerPFLOn 0 0 1"}},
    {"", {}, "OnPFLOn", {"OnPFLOn 400 Hz 1"}},
    {"", {}, "OnPlayerStart", {}},
    {"PFL of the first player is switched off", [](ScriptEvents& t) { t.Command("PLAYER 1-1 PFL OFF"); }, "OnPlayerPFLOff",
     {"OnPlayerPFLOff 0 0 0"}},
    {"", {}, "OnPFLOff", {"OnPFLOff 400 Hz 0"}},
    {"an item is previewed on the external PFL", [](ScriptEvents& t) { t.ExtPFL(true); }, "OnExtPFLOn", {"OnExtPFLOn preview 1"}},
    {"", {}, "OnPFLOn", {"OnPFLOn preview 1"}},
    {"the external preview ends", [](ScriptEvents& t) { t.ExtPFL(false); }, "OnExtPFLOff", {"OnExtPFLOff preview 0"}},
    {"automation is switched on", [](ScriptEvents& t) { t.Command("AUTOMATION 1 ON"); }, "OnAutomationOn", {"OnAutomationOn 0"}},
    {"automation plays the playlist to its end",
     [](ScriptEvents& t) {
       t.Command("AUTOMATION 1 PLAY");
       // The two items last 3.0 seconds together. The remaining 0.6 seconds leave room for the
       // second item's stop and for the report that the playlist is empty, which the following
       // rows read.
       t.PlayFor(3600);
     },
     "OnPlayerStart", {"OnPlayerStart 0 0 400 Hz", "OnPlayerStart 0 0 600 Hz"}},
    // loaded, playing, at its end, stopped, empty; then the next item
    {"", {}, "OnPlayerStateChange",
     {"OnPlayerStateChange 0 0 2 3 400 Hz", "OnPlayerStateChange 0 0 3 5 400 Hz", "OnPlayerStateChange 0 0 5 8 400 Hz",
      "OnPlayerStateChange 0 0 8 0 nil", "OnPlayerStateChange 0 0 0 2 600 Hz", "OnPlayerStateChange 0 0 2 3 600 Hz"}},
    {"", {}, "OnItemStart", {"OnItemStart 400 Hz 0 True id", "OnItemStart 600 Hz 0 True id"}},
    {"", {}, "OnItemCueMarker", {"OnItemCueMarker 400 Hz 2"}},
    {"", {}, "OnPlayerEOFWarning", {"OnPlayerEOFWarning 0 0", "OnPlayerEOFWarning 0 0"}},
    {"", {}, "OnPlayerStop", {"OnPlayerStop 0 0 1.5 400 Hz", "OnPlayerStop 0 0 1.5 600 Hz"}},
    {"", {}, "OnItemStop", {"OnItemStop 400 Hz 0 True id 1.5", "OnItemStop 600 Hz 0 True id 1.5"}},
    {"", {}, "OnPlaylistEmpty", {"OnPlaylistEmpty 0"}},
    {"automation is switched off", [](ScriptEvents& t) { t.Command("AUTOMATION 1 OFF"); }, "OnAutomationOff",
     {"OnAutomationOff 0"}},
    // loading, then stopped at its start
    {"a cart is put on the cartwall", [](ScriptEvents& t) { t.fCart = t.AddCart(600, 0.5); }, "OnCartwallPlayerStateChange",
     {"OnCartwallPlayerStateChange 1 0 1 cart1 600 Hz 0", "OnCartwallPlayerStateChange 1 1 8 cart1 600 Hz 0"}},
    {"the cart plays to its end",
     [](ScriptEvents& t) {
       // The player is looked up by the cart itself, so the row does not depend on the slot the
       // cart was given. 800 ms are 16 steps, enough for the cart's 0.5 seconds and the change
       // back to the stopped state.
       t.Cartwall()->GetActivePage()->GetPlayerControlOfItem(t.fCart)->Play();
       t.PlayFor(800);
     },
     "OnCartwallPlayerStart", {"OnCartwallPlayerStart 1 cart1 600 Hz"}},
    {"", {}, "OnCartwallPlayerEOFWarning", {"OnCartwallPlayerEOFWarning 1 cart1 600 Hz"}},
    {"", {}, "OnCartwallPlayerStop", {"OnCartwallPlayerStop 1 cart1 600 Hz 0.5"}},
    {"", {}, "OnCartwallPlayerStateChange",
     {"OnCartwallPlayerStateChange 1 8 3 cart1 600 Hz 0", "OnCartwallPlayerStateChange 1 3 8 cart1 600 Hz 0"}},
    {"", {}, "OnCartwallPlayerStateChangeEx",
     {"OnCartwallPlayerStateChangeEx 1 8 3 cart1 600 Hz 0 False", "OnCartwallPlayerStateChangeEx 1 3 8 cart1 600 Hz 0 False"}},
    {"the cartwall is switched to PFL", [](ScriptEvents& t) { t.Cartwall()->SetOnAirMode(oamPFL); t.Settle(); },
     "OnCartwallOnAirModeChange", {"OnCartwallOnAirModeChange 0 2"}},
    {"another cartwall page becomes active",
     [](ScriptEvents& t) {
       // Both pages get their captions before the switch, since the script writes the captions it
       // finds when the event is handled. Index 1 is the page just added, as pages count from
       // zero.
       t.Cartwall()->GetActivePage()->SetCaption("first");
       t.Cartwall()->AddPage(false)->SetCaption("second");
       t.Cartwall()->SetActivePageIndex(1);
       t.Settle();
     },
     "OnCartwallActivePageChange", {"OnCartwallActivePageChange first second"}},
    {"the logger reports a new title of a playing stream", [](ScriptEvents& t) { t.CurrentTitle("Live now"); },
     "OnItemMetadata", {"OnItemMetadata stream Live now"}},
    {"the serial port receives bytes", [](ScriptEvents& t) { t.SerialBytes("GO\r"); }, "OnSerialData",
     {"OnSerialData COM7 3 GO\r"}},
    {"a command is executed", [](ScriptEvents& t) { t.Command("HELLO"); }, "OnExecuteCommand", {"OnExecuteCommand HELLO"}},
    {"a runtime-data value changes",
     [](ScriptEvents& t) {
       t.Data().SetRuntimeData("Greeting", "hi");
       t.Settle();
     },
     "OnRuntimeDataChange", {"OnRuntimeDataChange Greeting hi"}},
    {"the system log announces an entry",
     [](ScriptEvents& t) {
       t.AnnounceLogEntries();
       t.fLog->Log(lcWarning, "disk almost full", nullptr, false);
       // Taken off before the playout settles: the script answers OnSystemLog with a log entry of
       // its own, and with the callback still in place that entry could be announced in turn.
       t.fLog->SetOnLog(nullptr);
       t.Settle();
     },
     "OnSystemLog", {"OnSystemLog 2 disk almost full"}},
    {"the script arms its timers",
     [](ScriptEvents& t) {
       // The script arms both timers from within OnExecuteCommand when it sees this text. Each
       // handler disables its timer in its first call, so the timers do not run on into the rows
       // after this one. The 1000 ms played cover both, and the next row reads OnTimerEx from the
       // same stretch.
       t.Command("ARM TIMERS");
       t.PlayFor(1000);
     },
     "OnTimer", {"OnTimer"}},
    {"", {}, "OnTimerEx", {"OnTimerEx tx"}},
    {"an item's properties are edited and saved",
     [](ScriptEvents& t) {
       auto item = t.SineItem(700, 1.0);
       item->SetTitle("edited");
       // Raises the event that follows a saved edit without opening a dialog; the title set before
       // it is what identifies the item in the script's line.
       AnnounceItemEdited(t.Instance(), item);
       t.Settle();
     },
     "OnAfterEditPlaylistItem", {"OnAfterEditPlaylistItem edited"}},
    {"the playout ends", [](ScriptEvents& t) { t.Stop(); }, "OnShutdown", {"OnShutdown"}},
  };
}

// The events the script declares: every one of them has its row.
std::set<std::string> ScriptEventNames() {
  // Read from the script's text, so an event added there without a row makes the test fail.
  std::set<std::string> names;
  // The name has to begin with On, which leaves out the helper procedure L. The match ends at the
  // first character that is not part of a word, so "procedure OnTimer;" and "procedure OnTimerEx("
  // give two different names.
  const std::regex procedure(R"(procedure (On\w+))");
  // The iterator keeps positions inside this string and a pointer to the expression, so both need
  // to be named objects that outlive the loop.
  const std::string text = kEventScript;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), procedure); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1]);
  return names;
}

// Runs the table once from top to bottom. The checks are EXPECTs, so a failing row does not keep
// the later ones from running.
TEST_F(ScriptEvents, EachReachesTheScriptWithItsParameters) {
  std::set<std::string> covered;
  size_t from = 0;
  const char* cause = "";
  for (const auto& row : Rows()) {
    if (row.Act) {
      cause = row.Cause;
      // Taken before the Act runs. It counts the same info lines that Lines() walks through, so
      // the number serves directly as its start index: with 12 lines logged, the cause's own lines
      // begin at index 12.
      from = LogLines(lcInfo).size();
      row.Act(*this);
    }
    SCOPED_TRACE(std::string(cause) + ": " + row.Event);
    // Rows that expect no call count as covering their event too.
    covered.insert(row.Event);
    const auto received = Lines(row.Event, from);
    if (row.Received.empty()) {
      EXPECT_TRUE(received.empty()) << ::testing::PrintToString(received);
      continue;
    }
    // the expected calls, in order, among what came
    size_t next = 0;
    // Advances by at most one expected call for each received line. With A and B expected, the
    // calls A, X, B take next from 0 to 1, leave it there for X, and end at 2. The two equal lines
    // expected of OnPlayerEOFWarning therefore need two real calls. Further calls of the same
    // event do not fail the row.
    for (const auto& line : received)
      if (next < row.Received.size() && line == row.Received[next]) ++next;
    // When the calls fall short, next is the index of the first expected one that did not come.
    EXPECT_EQ(next, row.Received.size()) << "received: " << ::testing::PrintToString(received);
  }
  // Equality works both ways: it fails for a declared event without a row and for a row whose
  // event the script does not declare.
  EXPECT_EQ(covered, ScriptEventNames());
}

}  // namespace
}  // namespace skarvel::test

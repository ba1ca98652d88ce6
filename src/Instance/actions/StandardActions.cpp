/*
 * Implements the built-in actions: bytes to a serial port, queued text commands and changes to a
 * target playlist. The playlist actions share one path: GetTarget finds the playback control and
 * its automation side, new content goes in at the next item's place, and Start picks
 * AutomationNext or AutomationPlay. Files and URLs reach InsertItemNext with a callback that
 * creates the item, while whole playlists come from LoadPlaylistFile. Whether the playlist was
 * playing has to be read before its content changes. One type list at the end drives both
 * registration functions.
 */
#include "Instance/actions/StandardActions.h"

#include <cmath>

#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/services/SerialPorts.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/FileNames.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/InfiniteStreamPlaylistItem.h"
#include "Playlist/PlaylistImporter.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/StreamPlaylistItem.h"
#include "Playlist/ToolServices.h"

namespace skarvel {

// The other methods are pure virtual, so under the Itanium C++ ABI this definition decides where
// the vtable and type information are emitted; the cast in GetTarget relies on that type
// information.
IPlaybackAutomation::~IPlaybackAutomation() = default;

namespace {

// Turns a missing service into an exception that names it, so callers can use the result without a
// null check. iService serves only the message.
template <class I>
std::shared_ptr<I> RequiredService(IInstanceData& iInstance, const char* iService) {
  auto service = iInstance.GetService<I>();
  if (!service) throw Exception(std::string("Service not available: ") + iService);
  return service;
}

std::string WithDetail(const std::string& iDescription, const std::string& iDetail) {
  return iDescription + " (" + iDetail + ")";
}

// Delphi's StrToInt("$" + two characters), which also takes a sign and a
// single digit; anything else is a conversion error.
uint8_t HexPairToByte(const std::string& iPair) {
  // Both characters must be hexadecimal digits: "4F" gives 4 * 16 + 15 = 79. The caller passes
  // exactly two characters.
  const int high = HexDigitValue(iPair[0]), low = HexDigitValue(iPair[1]);
  if (high < 0 || low < 0) throw EConvertError("'$" + iPair + "' is not a valid integer value");
  return static_cast<uint8_t>(high * 16 + low);
}

}  // namespace

std::shared_ptr<ISerialPortManager> GetActionSerialPortManager(IInstanceData& iInstance) {
  return RequiredService<ISerialPortManager>(iInstance, "serial ports");
}

std::shared_ptr<ICommandRouter> GetActionCommandRouter(IInstanceData& iInstance) {
  return RequiredService<ICommandRouter>(iInstance, "command router");
}

// ---------------------------------------------------------------- ComPortSend

std::string ComPortDataToBytes(const std::string& iData) {
  // Converted before the "$" is looked at, so the result is in single-byte Windows-1252 and not in
  // UTF-8: "é" goes out as one byte, not two.
  const std::string bytes = UTF8ToWindows1252(iData);
  if (bytes.empty() || bytes[0] != '$') return bytes;
  const std::string rest = bytes.substr(1);
  // "$" alone gives no bytes, and "$$48" gives the text "$48" instead of the byte 0x48.
  if (rest.empty() || rest[0] == '$') return rest;
  // "$48656" is read as the pairs 48 and 65 and gives "He"; the last 6 has no partner.
  std::string result;
  // A single character left over is dropped.
  for (size_t i = 0; i + 2 <= rest.size(); i += 2) result += static_cast<char>(HexPairToByte(rest.substr(i, 2)));
  return result;
}

void TComPortAction::DescribeClass(TClassDescription& d) {
  d.ClassID("ComPortSend").Description("Send data to serial port").Category("Miscellaneous");
  TFieldDeclarer<TComPortAction> f(d);
  f.String("Data", &TComPortAction::fData);
  f.String("Port", &TComPortAction::fPort);
}

std::string TComPortAction::GetCaption() {
  // Shows the device that the configuration yields for the port, with the data as entered, still
  // in its "$" notation.
  return GetClassConfig().Description + " (" + SerialPortDevice(Instance().GetConfig().get(), GetPort()) + ", " +
         GetData() + ")";
}

void TComPortAction::DoExecute(int, int) {
  const std::string data = GetData();
  // Without data the action ends before it asks for the serial port service, so it also succeeds
  // on an instance that has none.
  if (UTF8ToWindows1252(data).empty()) return;
  // Converted before the port is touched: a bad pair sends nothing.
  const std::string bytes = ComPortDataToBytes(data);
  GetActionSerialPortManager(Instance())->GetPort(GetPort())->SendStr(bytes);
}

// ---------------------------------------------------------------- ExecuteCommand

void TExecuteCommandAction::DescribeClass(TClassDescription& d) {
  d.ClassID("ExecuteCommand").Description("Execute command").Category("Miscellaneous");
  TFieldDeclarer<TExecuteCommandAction> f(d);
  f.String("Command", &TExecuteCommandAction::fCommand);
}

std::string TExecuteCommandAction::GetCaption() { return WithDetail(GetClassConfig().Description, GetCommand()); }

void TExecuteCommandAction::DoExecute(int, int iTimeOffset) {
  // Only queued: the text's pauses run on the router's thread, whichever thread runs the list. A
  // command no one serves is logged by the router; the list goes on as for a command that was served.
  GetActionCommandRouter(Instance())->ExecuteCommand(ExpandVariables(GetCommand(), iTimeOffset, false));
}

// ---------------------------------------------------------------- the target playlist

TTargetPlaylistAction::TTarget TTargetPlaylistAction::GetTarget(int iDefaultPlaylist) {
  TTarget target;
  target.Control = GetTargetPlaybackControl(iDefaultPlaylist);
  // A cast across to the automation interface of the same object. A null control gives a null
  // result too, so the one check below covers both cases.
  target.Automation = std::dynamic_pointer_cast<IPlaybackAutomation>(target.Control);
  if (!target.Automation) throw EIntfCastError("Interface not supported: playback automation");
  return target;
}

int TTargetPlaylistAction::InsertPosition(const TTarget& iTarget) {
  const int next = iTarget.Automation->GetNextIndex();
  // With item 3 next the new one goes in at 3 and so plays before it; -1, nothing to come, becomes
  // 0.
  return next < 0 ? 0 : next;
}

void TTargetPlaylistAction::Start(const TTarget& iTarget, bool iWasPlaying) {
  // A running playlist moves on to what was just inserted; a stopped one has to be started.
  if (iWasPlaying) iTarget.Automation->AutomationNext();
  else iTarget.Automation->AutomationPlay();
}

void TTargetPlaylistAction::InsertItemNext(int iDefaultPlaylist, bool iPlay,
                                           const std::function<IPlaylistItemPtr()>& iCreate) {
  const TTarget target = GetTarget(iDefaultPlaylist);
  // Declared after target, so it is destroyed first: the bracket closes while target still holds
  // the control. It stays open across Start and also closes when iCreate throws.
  TUpdateScope update(*target.Control);
  // Read before the insertion, so that Start acts on the state the action found. Without iPlay it
  // is not asked at all.
  const bool wasPlaying = iPlay && target.Automation->IsPlaying();
  const int position = InsertPosition(target);
  // If iCreate throws, Insert is not reached and the playlist keeps its items.
  target.Control->Insert(position, iCreate());
  if (iPlay) Start(target, wasPlaying);
}

// ---------------------------------------------------------------- files

void TBaseFileAction::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseFileAction> f(d);
  f.String("Filename", &TBaseFileAction::fFilename);
}

std::string TBaseFileAction::GetCaption() { return WithDetail(GetClassConfig().Description, GetFilename()); }

// Label and pattern, parted by a bar; subclasses narrow it to the files they can use.
std::string TBaseFileAction::GetFilter() { return "All files|*.*"; }

std::string TFileAction::GetFilter() { return GetAudioFileFilter(Instance()); }

void TFileAction::InsertFile(int iDefaultPlaylist, int iTimeOffset, bool iPlay) {
  // Capturing by reference works because InsertItemNext calls the function before it returns and
  // does not keep it.
  InsertItemNext(iDefaultPlaylist, iPlay, [&] {
    const std::string filename = ExpandVariables(GetFilename(), iTimeOffset, false);
    // A single file has no import tasks of its own in the action, so the instance's default ones
    // apply.
    auto settings = Instance().RequireService<IFactoryImportSettings>();
    return Instance().RequireService<IPlaylistItemFileFactory>()->CreatePlaylistItemFromFile(
        filename, settings->GetDefaultImportTasks());
  });
}

// ---------------------------------------------------------------- playlists

void TBasePlaylistAction::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBasePlaylistAction> f(d);
  // Declares only what this class adds; "Filename" belongs to TBaseFileAction.
  f.String("FileFormat", &TBasePlaylistAction::fFileFormat);
  f.EnumSetList("FileImportTasks", &TBasePlaylistAction::fFileImportTasks, "All");
  f.EnumSet("PlaylistOptions", "Option", &TBasePlaylistAction::fPlaylistOptions);
}

std::string TBasePlaylistAction::GetFilter() { return GetPlaylistImportFilter(Instance()); }

IPlaylistPtr TBasePlaylistAction::LoadPlaylistFile(int iTimeOffset) {
  const std::string filename = ExpandVariables(GetFilename(), iTimeOffset, false);
  const std::string format = GetFileFormat();
  IPlaylistImporterPtr importer;
  // A stored format names the importer's class ID and wins over the file; only an empty one leaves
  // the choice to the file name.
  if (!format.empty()) {
    importer = std::dynamic_pointer_cast<IPlaylistImporter>(
        Instance().GetFactory().CreateObjectByClassID(IPlaylistImporter::IID, format));
    // The factory may return an object that is no playlist importer, which would otherwise be a
    // null pointer further down.
    if (!importer) throw EIntfCastError("Interface not supported");
  } else {
    importer = CreatePlaylistImporterForFile(Instance(), filename);
  }
  // Tasks and hours are what the common importer base offers; other importers read the whole file.
  auto base = std::dynamic_pointer_cast<TBasePlaylistImporter>(importer);
  if (base) base->SetFileImportTasks(GetFileImportTasks());
  // Importers that do not derive from TBasePlaylistImporter skip this branch and load everything,
  // even with the option set.
  if (base && GetPlaylistOptions().Contains(paoCurrentHourOnly)) {
    // The action's own offset moves the hour, the caller's does not.
    const TDateTime when = Instance().FakeNow() + GetTimeOffset() / 86400.0;
    // TDateTime counts days, hence seconds / 86400.0; an integer division would drop every offset
    // below a day. At 22:30 with an offset of 7200 the sum is 00:30 the next day, so hour 0 is
    // loaded.
    return base->LoadPlaylistHour(filename, DecodeDateTime(when).Hour, nullptr);
  }
  // A damaged file is loaded not at all: the action fails with the damage and
  // the file's name, and the target keeps what it holds.
  return RequireWholePlaylist(LoadPlaylistFileWith(importer, filename, nullptr));
}

void TLoadPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  // Loaded before the target is touched: if reading fails, the exception leaves the playlist as it
  // was.
  IPlaylistPtr loaded = LoadPlaylistFile(iTimeOffset);
  // GetTarget also demands the automation side, so a control without one raises EIntfCastError
  // here although only Control is used.
  GetTarget(iDefaultPlaylist).Control->Assign(loaded);
}

void TLoadAndPlayPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  const TTarget target = GetTarget(iDefaultPlaylist);
  // Has to come before Assign, which replaces the very content that is playing.
  const bool wasPlaying = target.Automation->IsPlaying();
  IPlaylistPtr loaded = LoadPlaylistFile(iTimeOffset);
  target.Control->Assign(loaded);
  Start(target, wasPlaying);
}

void TInsertPlaylistAction::InsertNext(int iDefaultPlaylist, int iTimeOffset, bool iPlay) {
  // Reading the file stays outside the update bracket, so observers are not held up by it and a
  // failed load opens no bracket.
  IPlaylistPtr loaded = LoadPlaylistFile(iTimeOffset);
  const TTarget target = GetTarget(iDefaultPlaylist);
  TUpdateScope update(*target.Control);
  const bool wasPlaying = iPlay && target.Automation->IsPlaying();
  // The position is taken inside the bracket, right before the insertion, so it matches the
  // playlist as it stands after the load.
  target.Control->InsertList(InsertPosition(target), loaded, true);
  if (iPlay) Start(target, wasPlaying);
}

void TAppendPlaylistAction::DoExecute(int iDefaultPlaylist, int iTimeOffset) {
  IPlaylistPtr loaded = LoadPlaylistFile(iTimeOffset);
  // Goes to the end whatever plays next, so neither InsertPosition nor Start is involved.
  GetTarget(iDefaultPlaylist).Control->Append(loaded, true);
}

void TShufflePlaylistAction::DoExecute(int iDefaultPlaylist, int) {
  const TTarget target = GetTarget(iDefaultPlaylist);
  TUpdateScope update(*target.Control);
  // Starts at the next item, not at 0, so that the part already played is not the part being
  // mixed.
  target.Control->ShuffleFrom(target.Automation->GetNextIndex());
}

// ---------------------------------------------------------------- automation

void TBaseAutomationAction::DoExecute(int iDefaultPlaylist, int) { Perform(*GetTarget(iDefaultPlaylist).Automation); }

// ---------------------------------------------------------------- URLs

void TBaseURLAction::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseURLAction> f(d);
  f.String("URL", &TBaseURLAction::fURL);
  f.String("ItemTitle", &TBaseURLAction::fItemTitle);
}

void TBaseURLAction::InsertURL(int iDefaultPlaylist, int iTimeOffset, bool iPlay) {
  InsertItemNext(iDefaultPlaylist, iPlay, [&] {
    // Only the URL is expanded; the title is stored and shown as written.
    IPlaylistItemPtr item = CreateItem(ExpandVariables(GetURL(), iTimeOffset, false));
    // Set after CreateItem, so it replaces whatever title the new item brought along, whichever
    // subclass made it.
    item->SetTitle(GetItemTitle());
    return item;
  });
}

void TBaseStreamAction::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseStreamAction> f(d);
  f.TimeValue("Duration", &TBaseStreamAction::fDuration);
}

std::string TBaseStreamAction::GetCaption() {
  const std::string title = GetItemTitle();
  // A stream without a title is told apart by its URL.
  return WithDetail(GetClassConfig().Description, title.empty() ? GetURL() : title);
}

IPlaylistItemPtr TBaseStreamAction::CreateItem(const std::string& iURL) {
  const TTimeValue duration = GetDuration();
  IStreamPlaylistItemPtr stream;
  // A duration other than 0 makes an ordinary stream item of that length; 0 stands for a stream
  // without an end, which needs its own item class.
  if (duration != 0) {
    stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(Instance().GetFactory().CreateStreamPlaylistItem());
    if (!stream) throw EIntfCastError("Interface not supported");
    stream->SetDuration(duration);
  } else {
    stream = CreateInstanceObject<TInfiniteStreamPlaylistItem>(Instance());
  }
  stream->SetURL(iURL);
  return stream;
}

IPlaylistItemPtr TBaseNetworkFileAction::CreateItem(const std::string& iURL) {
  // Built directly as a file item with the URL as its file name; unlike InsertFile, neither the
  // file factory nor the default import tasks take part.
  auto item = CreateInstanceObject<TFilePlaylistItem>(Instance());
  item->SetFilename(iURL);
  return item;
}

// ---------------------------------------------------------------- registration

namespace {

// An empty type that only carries the list of classes, so that it can be passed as a value and
// unpacked again by deduction.
template <class... T>
struct TClassList {};

// The fixed order in which stored lists, dialogs and menus meet them.
using TStandardActionClasses =
    TClassList<TComPortAction, TExecuteCommandAction, TActionListAction, TEmergencyActionListAction, TDummyAction,
               TPlayFileAction, TInsertFileAction, TLoadPlaylistAction, TLoadAndPlayPlaylistAction,
               TInsertPlaylistAction, TInsertAndPlayPlaylistAction, TAppendPlaylistAction, TShufflePlaylistAction,
               TAutomationOnAction, TAutomationOffAction, TAutomationPlayAction, TAutomationNextAction,
               TAutomationStopAction, TPlayNetworkFileAction, TInsertNetworkFileAction, TPlayStreamAction,
               TInsertStreamAction>;

// The fold over the comma operator runs from left to right, so the classes are entered in the
// order of the list.
template <class... T>
void Describe(TModuleDescription& d, TClassList<T...>) {
  (d.ProvidesClass<T>(IAction::IID), ...);
}

template <class... T>
void Register(TFactoryRegistry& iFactory, TClassList<T...>) {
  (iFactory.RegisterClass<T>(IAction::IID), ...);
}

}  // namespace

// Both functions read the same list, so a new action is added there once and cannot differ between
// the two.
void DescribeStandardActions(TModuleDescription& d) { Describe(d, TStandardActionClasses{}); }

void RegisterStandardActions(TFactoryRegistry& iFactory) { Register(iFactory, TStandardActionClasses{}); }

}  // namespace skarvel

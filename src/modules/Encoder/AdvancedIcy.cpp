/*
 * Streams the encoder bus as MP3 over a chunked HTTP PUT, with playlist metadata in the chunk
 * extensions. An audio callback copies the downmix into a ring; a stream thread takes blocks out
 * of it, encodes them at the enabled bitrates and sends the results of one block as one chunk.
 * Item starts and next-item changes are queued with their byte position in the downmix, and the
 * stream thread matches that position with the block in hand. DoConnect gives the thread a copy of
 * the settings; DoDisconnect has to end the thread before the object goes, because the thread
 * works on the object's members.
 */
#include "modules/Encoder/AdvancedIcy.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>

#include <sys/socket.h>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/messages/Messages.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Classes/objects/GeneralTools.h"
#include "Instance/actions/StandardActions.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

namespace {

constexpr int kAdvancedIcyTimeoutMs = 10000;
constexpr int kAdvancedIcyRetryMs = 5000;
constexpr uint32_t kAdvancedIcyNextItemCheckMs = 2000;

// Constructor defaults of the type names, by item type key.
const std::pair<TPlaylistItemType, const char*> kAdvancedIcyDefaultTypes[] = {
    {pitMusic, "MUSIC"},     {pitVoice, "VOICE"},     {pitNews, "NEWS"},        {pitWeather, "WEATHER"},
    {pitTraffic, "TRAFFIC"}, {pitAdvertising, "ADVERTISEMENT"}, {pitJingle, "JINGLE"}};

// Builds the key that DoGetConfig writes and DoSetConfig reads, for example "Bitrate128Enabled". A
// changed format would no longer find the values stored under the old keys.
std::string AdvancedIcyBitrateKey(int iBitrate, const char* iField) {
  return "Bitrate" + std::to_string(iBitrate) + iField;
}

// Presence decides, not content: a value of "0" or "false" also gives "true". An item without
// attributes gives "false".
std::string AdvancedIcyFlag(IPlaylistItem& iItem, const char* iAttribute) {
  auto attributes = iItem.GetAttributes();
  return attributes && !attributes->GetValue(iAttribute).empty() ? "true" : "false";
}

}  // namespace

// Makes a text fit for a quoted chunk extension. Backslash, quote and semicolon get a backslash in
// front, so a"b;c becomes a\"b\;c. CR and LF turn into the two characters \r and \n, since a real
// line break would end the chunk's header line too early.
std::string EscapeAdvancedIcyText(const std::string& iText) {
  std::string result;
  for (char c : iText) {
    switch (c) {
      case '\\':
      case '"':
      case ';':
        result += '\\';
        result += c;
        break;
      case '\r':
        result += "\\r";
        break;
      case '\n':
        result += "\\n";
        break;
      default:
        result += c;
    }
  }
  return result;
}

// Gives the chunk's size line without its CRLF, which the caller adds. The size is in hexadecimal
// as chunked transfer coding demands, while the offsets are decimal: a body of 1000 bytes with
// offsets 0 and 400 gives "3E8;AR-CBRO=0,400". With a single bitrate the offset list is left out,
// as it would just say 0.
std::string AdvancedIcyChunkHeader(size_t iBodySize, const std::vector<size_t>& iOffsets,
                                   const std::string& iExtensions) {
  char size[32];
  std::snprintf(size, sizeof size, "%zX", iBodySize);
  std::string line = size;
  if (iOffsets.size() > 1) {
    line += ";AR-CBRO=";
    for (size_t i = 0; i < iOffsets.size(); ++i) line += (i ? "," : "") + std::to_string(iOffsets[i]);
  }
  return line + iExtensions;
}

// ---------------------------------------------------------------- TAdvancedIcyRing

void TAdvancedIcyRing::Push(const uint8_t* iData, size_t iLength) {
  // Written for one pushing and one popping thread, without a lock. Both counters only grow and
  // are reduced modulo the size when indexing, so written minus read is the fill level and a full
  // ring can be told from an empty one. Reading fRead with acquire pairs with the release in Pop:
  // a slot is overwritten only after its old byte has been copied out.
  const uint64_t written = fWritten.load(std::memory_order_relaxed);
  const uint64_t read = fRead.load(std::memory_order_acquire);
  const size_t room = fData.size() - static_cast<size_t>(written - read);
  // When the reader lags, the end of the new data is given up and counted, and what is already in
  // the ring stays. With room for 100 bytes, a push of 150 stores the first 100 and adds 50 to
  // fDropped.
  if (iLength > room) {
    fDropped.fetch_add(iLength - room, std::memory_order_relaxed);
    iLength = room;
  }
  for (size_t i = 0; i < iLength; ++i) fData[(written + i) % fData.size()] = iData[i];
  // The store comes after the copy and with release, so a reader that sees the new count also sees
  // the bytes behind it.
  fWritten.store(written + iLength, std::memory_order_release);
}

size_t TAdvancedIcyRing::Available() const {
  return static_cast<size_t>(fWritten.load(std::memory_order_acquire) - fRead.load(std::memory_order_relaxed));
}

// All or nothing: with fewer than iLength bytes there it returns false and leaves both oData and
// the ring as they were.
bool TAdvancedIcyRing::Pop(uint8_t* oData, size_t iLength) {
  if (Available() < iLength) return false;
  const uint64_t read = fRead.load(std::memory_order_relaxed);
  for (size_t i = 0; i < iLength; ++i) oData[i] = fData[(read + i) % fData.size()];
  fRead.store(read + iLength, std::memory_order_release);
  return true;
}

// ---------------------------------------------------------------- TARAICYPEncoderConnection

struct TARAICYPEncoderConnection::TStreamSettings {
  // What the stream thread needs, copied by DoConnect and read-only afterwards. Mountpoint starts
  // with a slash, Authorization is the Base64 text of user and password, BlockDuration is in
  // milliseconds and already clamped, TypeNames has no empty entry, and Bitrates holds the enabled
  // ones, at least one once a thread runs.
  std::string Host;
  int Port = 0;
  std::string Mountpoint;
  std::string Display;
  std::string Authorization;
  int BlockDuration = 504;
  std::string StationName, StationGenre;
  TARAICItemTypeMapping TypeNames;
  std::vector<std::pair<int, TARAICBitrateConfig>> Bitrates;
  bool DumpStream = false;
  std::string RootFolder;
  // The downmix as it was when the connection was switched on.
  int Rate = 0;
  int Channels = 0;
};

// The bitrate and item type settings are missing from the fields declared here because they live
// in arrays; DoGetConfig and DoSetConfig handle them by hand. The message queue asked for here
// carries the repeated check for the next item.
void TARAICYPEncoderConnection::DescribeClass(TClassDescription& d) {
  d.ClassID("ARAICYP").Description("AddRadio Advanced ICY Protocol (ARAICYP)").MessageQueue(mqtThread);
  TFieldDeclarer<TARAICYPEncoderConnection> f(d);
  using C = TARAICYPEncoderConnection;
  f.String("Host", &C::fHost).Filter(cdECConnectionDetails);
  f.Integer("Port", &C::fPort, 8080).Filter(cdECConnectionDetails);
  f.String("Mountpoint", &C::fMountpoint).Filter(cdECConnectionDetails);
  f.String("User", &C::fUser).Filter(cdECConnectionDetails);
  f.Password("Password", &C::fPassword).Filter(cdECConnectionDetails);
  f.Integer("BlockDuration", &C::fBlockDuration, 504).Filter(cdECConnectionDetails);
  f.String("StationName", &C::fStationName).Filter(cdECConnectionDetails);
  f.String("StationGenre", &C::fStationGenre).Filter(cdECConnectionDetails);
  f.OnOff("DumpStream", &C::fDumpStream, false).Filter(cdECConnectionDetails);
}

TARAICYPEncoderConnection::TBitrateOutput::~TBitrateOutput() {
  if (Dump) std::fclose(Dump);
}

TARAICYPEncoderConnection::TARAICYPEncoderConnection(IInstanceData& iInstance) : TBaseEncoderConnection(iInstance) {
  for (int i = 0; i < ADVANCED_ICY_BITRATE_COUNT; ++i) {
    auto& entry = fBitrateConfig[static_cast<size_t>(i)];
    entry.Enabled = ADVANCED_ICY_BITRATES[static_cast<size_t>(i)] == 128;
    entry.Mode = ADVANCED_ICY_BITRATES[static_cast<size_t>(i)] < 96 ? sm2Mono : sm2JointStereo;
    entry.Quality = 4;
  }
  for (const auto& [type, name] : kAdvancedIcyDefaultTypes) fItemTypeMapping[static_cast<size_t>(type)] = name;
}

// The stream thread's body holds a plain pointer to this object, so the thread must be gone before
// the members are. DoDisconnect runs under the object's lock here, which works because the thread
// takes that lock with time-outs.
void TARAICYPEncoderConnection::BeforeDestruction() {
  TBaseEncoderConnection::BeforeDestruction();
  TUpdateScope update(*this);
  DoDisconnect();
  update.End();
}

IConfigValuesPtr TARAICYPEncoderConnection::DoGetConfig() {
  auto values = TBaseEncoderConnection::DoGetConfig();
  TReadScope read(*this);
  for (int i = 0; i < ADVANCED_ICY_BITRATE_COUNT; ++i) {
    const int bitrate = ADVANCED_ICY_BITRATES[static_cast<size_t>(i)];
    const auto& entry = fBitrateConfig[static_cast<size_t>(i)];
    values->WriteOnOff(AdvancedIcyBitrateKey(bitrate, "Enabled"), entry.Enabled);
    values->WriteString(AdvancedIcyBitrateKey(bitrate, "Mode"), TEnum<TLameStereoMode2>::ToKey(entry.Mode));
    values->WriteInteger(AdvancedIcyBitrateKey(bitrate, "Quality"), entry.Quality);
  }
  for (int t = 0; t < 32; ++t)
    values->WriteString("ItemType" + TEnum<TPlaylistItemType>::ToKey(static_cast<TPlaylistItemType>(t)),
                        fItemTypeMapping[static_cast<size_t>(t)]);
  return values;
}

// The fallbacks differ: Enabled falls back to false, while mode, quality and type names fall back
// to the value the object has now. New settings reach a running stream only with the next
// DoConnect, since the thread works on its own copy.
void TARAICYPEncoderConnection::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseEncoderConnection::DoSetConfig(iValues);
  TUpdateScope update(*this);
  for (int i = 0; i < ADVANCED_ICY_BITRATE_COUNT; ++i) {
    const int bitrate = ADVANCED_ICY_BITRATES[static_cast<size_t>(i)];
    auto& entry = fBitrateConfig[static_cast<size_t>(i)];
    entry.Enabled = iValues->ReadOnOff(AdvancedIcyBitrateKey(bitrate, "Enabled"), false);
    entry.Mode = TEnum<TLameStereoMode2>::FromKey(iValues->ReadString(AdvancedIcyBitrateKey(bitrate, "Mode"), ""),
                                                  entry.Mode);
    entry.Quality = iValues->ReadInteger(AdvancedIcyBitrateKey(bitrate, "Quality"), entry.Quality);
  }
  for (int t = 0; t < 32; ++t) {
    auto& name = fItemTypeMapping[static_cast<size_t>(t)];
    name = iValues->ReadString("ItemType" + TEnum<TPlaylistItemType>::ToKey(static_cast<TPlaylistItemType>(t)), name);
  }
  update.End();
}

// An empty type name switches off the start events of that item type. UpdateNextItem does not look
// at this set, so an item of such a type can still be announced as the next one; DoConnect gives
// it the name "UNDEFINED" for that case.
TPlaylistItemTypes TARAICYPEncoderConnection::GetEventItemTypes() {
  TPlaylistItemTypes types;
  for (int t = 0; t < 32; ++t)
    if (!fItemTypeMapping[static_cast<size_t>(t)].empty()) types.Include(static_cast<TPlaylistItemType>(t));
  return types;
}

// The duration is read through the member Item because iItem has been moved from by then, so Item
// has to be declared before EffectiveDuration. The item must not be null. Seconds become
// milliseconds: 3.5 gives 3500.
TARAICYPEncoderConnection::TMetadataEvent::TMetadataEvent(TMetadataEventType iType,
                                                           std::shared_ptr<IPlaylistItem> iItem, int64_t iStartTime,
                                                           int64_t iStreamPosition)
    : StreamPosition(iStreamPosition),
      EventType(iType),
      Item(std::move(iItem)),
      StartTime(iStartTime),
      EffectiveDuration(static_cast<int64_t>(Item->GetEffectivePlaybackDuration() * 1000)) {}

int64_t TARAICYPEncoderConnection::DownmixPosition() {
  return fDownmix == 0 ? 0 : static_cast<int64_t>(audio::ChannelGetPosition(fDownmix, audio::POS_BYTE));
}

// Events are dropped while the connection is off or inactive. The queue has a mutex of its own,
// apart from the object's lock, as the stream thread empties it block by block.
void TARAICYPEncoderConnection::EnqueueMetadataEvent(TMetadataEvent iEvent) {
  if (!fEnabled || !fActive) return;
  std::lock_guard lock(fEventsMutex);
  fMetadataEvents.push_back(std::move(iEvent));
}

// The position is read once and used for the start time, the event's place and the next-item
// check, so that both events fall into the same block.
void TARAICYPEncoderConnection::DoItemStart(const TLoggingEventAndStats& iEvent) {
  if (fDownmix == 0 || !iEvent.Event.Item) return;
  const int64_t position = DownmixPosition();
  EnqueueMetadataEvent({metItemStarted, iEvent.Event.Item, DownmixBytesToTicks(position), position});
  // A next item that changed with this start is announced at the same place.
  UpdateNextItem(position);
}

void TARAICYPEncoderConnection::AfterMessageQueueCreated() {
  TBaseEncoderConnection::AfterMessageQueueCreated();
  // Posts the first check; from then on DoProcessMessage posts the following one after it has
  // handled a check, so there is one such message under way at a time.
  PostMessageDelayedData(GetMessageHandle(), kAdvancedIcyNextItemCheckMs, MSG_YBRID_UPDATE_NEXTITEM, nullptr);
}

void TARAICYPEncoderConnection::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseEncoderConnection::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_YBRID_UPDATE_NEXTITEM) return;
  // A failed search must not end the chain of checks.
  try {
    UpdateNextItem(DownmixPosition());
  } catch (const std::exception& e) {
    LogMessage(lcError, std::string("Advanced ICY: looking for the next item failed: ") + e.what());
  }
  PostMessageDelayedData(GetMessageHandle(), kAdvancedIcyNextItemCheckMs, MSG_YBRID_UPDATE_NEXTITEM, nullptr);
}

// Looks in the first playback control for the item that will play next and queues an event if the
// item or its calculated start differs from the last one announced. iPosition is the place in the
// downmix, in bytes, at which the change is to be reported.
void TARAICYPEncoderConnection::UpdateNextItem(int64_t iPosition) {
  IPlayoutEnginePtr engine;
  if (!TryGetPlayoutEngine(Instance(), engine) || engine->GetPlaybackControlCount() == 0) return;
  IPlaybackControlPtr control = engine->GetPlaybackControl(0);
  auto automation = std::dynamic_pointer_cast<IPlaybackAutomation>(control);
  if (!control || !automation) return;
  IPlaylistItemPtr next;
  TDateTime nextStart = 0;
  {
    TReadScope read(*control);
    // The search starts at the next index, or at 0 if that is negative. It passes over items that
    // are not in the normal state, lack the realtime flag, are marked as overflow or are not to be
    // logged, and takes the first that remains.
    for (int i = std::max(automation->GetNextIndex(), 0); i < control->GetCount(); ++i) {
      IPlaylistItemMetadataPtr metadata = control->GetMetadata(i);
      IPlaylistItemPtr item = control->GetItem(i);
      if (!metadata || !item || metadata->GetState() != pisNormal) continue;
      const auto flags = metadata->GetStatusFlags();
      if (!flags.Contains(pisfRealtime) || flags.Contains(pisfOverflow) || item->GetOptions().Contains(pioNoLogging))
        continue;
      next = item;
      nextStart = metadata->GetStartTime(sttCalculated);
      break;
    }
  }
  if (!next || (next == fPreviousNextItem && nextStart == fPreviousNextItemStartTime)) return;
  // TDateTime counts days, so the factor turns the difference into milliseconds: 0.0001 day is
  // 8640 ms. Added to the time of iPosition, it puts the expected start on the same time scale as
  // the stream's blocks.
  const double untilStart = std::nearbyint((nextStart - Instance().FakeNow()) * 86400000.0);
  EnqueueMetadataEvent(
      {metNextItemChanged, next, DownmixBytesToTicks(iPosition) + static_cast<int64_t>(untilStart), iPosition});
  fPreviousNextItem = next;
  fPreviousNextItemStartTime = nextStart;
}

void TARAICYPEncoderConnection::SetStateUnlessStopped(TEncoderConnectionState iState, TSimpleThread& iThread) {
  if (!BeginUpdateUnlessStopped(iThread)) return;
  SetState(iState);
  EndUpdate();
}

void TARAICYPEncoderConnection::DoConnect() {
  // The settings are copied here, under the lock, so that the thread never waits for it.
  auto settings = std::make_shared<TStreamSettings>();
  // A failure in here is logged and no thread is started. The checks cover what the thread relies
  // on: a port in range, at least one enabled bitrate and a downmix whose format can be read.
  try {
    if (fPort < 0 || fPort > 65535) throw ERangeError("Port out of range: " + std::to_string(fPort));
    settings->Host = fHost;
    settings->Port = fPort;
    settings->Display = fHost + ":" + std::to_string(fPort) + fMountpoint;
    // A missing slash is put in front, so "live" becomes "/live" and an empty mountpoint becomes
    // "/". Display keeps the text as the user entered it.
    settings->Mountpoint = !fMountpoint.empty() && fMountpoint[0] == '/' ? fMountpoint : "/" + fMountpoint;
    const std::string pair = fUser + ":" + fPassword;
    settings->Authorization = BytesToBase64(std::vector<uint8_t>(pair.begin(), pair.end()));
    // Clamped to 96 to 3024 ms, so a setting of 50 gives 96 and one of 5000 gives 3024.
    settings->BlockDuration = std::clamp(fBlockDuration, 96, 3024);
    settings->StationName = fStationName;
    settings->StationGenre = fStationGenre;
    settings->DumpStream = fDumpStream;
    settings->RootFolder = Instance().GetRootFolder();
    settings->TypeNames = fItemTypeMapping;
    for (auto& name : settings->TypeNames)
      if (name.empty()) name = "UNDEFINED";
    for (int i = 0; i < ADVANCED_ICY_BITRATE_COUNT; ++i)
      if (fBitrateConfig[static_cast<size_t>(i)].Enabled)
        settings->Bitrates.emplace_back(ADVANCED_ICY_BITRATES[static_cast<size_t>(i)],
                                        fBitrateConfig[static_cast<size_t>(i)]);
    if (settings->Bitrates.empty()) throw EMessage("No bitrates configured");
    audio::ChannelInfo info;
    if (fDownmix == 0 || !audio::ChannelGetInfo(fDownmix, &info)) throw EMessage("Advanced ICY: the encoder bus has no tap");
    settings->Rate = static_cast<int>(info.freq);
    settings->Channels = static_cast<int>(info.chans);
  } catch (const std::exception& e) {
    LogMessage(lcError, e.what());
    return;
  }
  // Reset before the thread starts; otherwise the end of an earlier run would be taken by
  // DoDisconnect for the end of this one.
  fStreamEnded.ResetEvent();
  fStreamThread = std::make_unique<TSimpleThread>(
      true,
      [this, settings] {
        StreamThreadProc(*settings);
        fStreamEnded.SetEvent();
      },
      "StreamThread ARAICYP");
  fStreamThread->SetWaitsOutsideClock();
  fStreamThread->Start();
}

// Sets the stop flag first and then the event, which wakes a thread waiting for data or for the
// next attempt, so that it finds the flag set. Without a thread there is nothing to do, so a
// second call does no harm.
void TARAICYPEncoderConnection::DoDisconnect() {
  if (!fStreamThread) return;
  fStreamThread->Terminate();
  fStreamThread->SignalEvent();
  // The thread ends the body with the last chunk; a send blocked on a slow server is cut short.
  if (!fStreamEnded.WaitFor(2000)) {
    // The mutex keeps the socket alive during the shutdown: StreamOnce clears fSocket under the
    // same mutex before its local socket is destroyed. The shutdown makes a blocked send or
    // receive return, while closing the descriptor stays with the stream thread.
    std::lock_guard lock(fSocketMutex);
    if (fSocket && fSocket->IsOpen()) shutdown(fSocket->Fd(), SHUT_RDWR);
  }
  // The thread takes the object's lock only with time-outs and looks for the stop between them.
  fStreamThread.reset();
}

// Takes the object's lock in tries of 50 ms. True means the caller holds it and must call
// EndUpdate; false means a stop was asked for and nothing is held. A plain blocking wait would
// deadlock with BeforeDestruction, which holds the lock while it waits for this thread to end.
bool TARAICYPEncoderConnection::BeginUpdateUnlessStopped(TSimpleThread& iThread) {
  while (!BeginUpdateWithTimeout(50))
    if (iThread.Terminated()) return false;
  return true;
}

void TARAICYPEncoderConnection::CaptureProc(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength,
                                            void* iUser) {
  // Called by the audio library with the ring as its user pointer. It takes no lock and leaves the
  // buffer unchanged, so it neither holds up nor alters the sound.
  static_cast<TAdvancedIcyRing*>(iUser)->Push(static_cast<const uint8_t*>(iBuffer), iLength);
}

void TARAICYPEncoderConnection::StreamThreadProc(const TStreamSettings& iSettings) {
  auto& thread = *TSimpleThread::Current();
  // Set-up once per start: a setting the MP3 library refuses, or a dump file
  // that cannot be made, ends the thread with its message. Dump files are
  // named for this start, so reconnects append and the next start begins anew.
  std::vector<std::unique_ptr<TBitrateOutput>> outputs;
  try {
    const std::string dumpName =
        iSettings.DumpStream ? "Ybrid-" + FormatDateTimeText("yyyymmdd-hhnnss", Instance().FakeNow()) + "-" +
                                   NewGUIDString() + "-"
                             : std::string();
    for (const auto& [bitrate, entry] : iSettings.Bitrates) {
      auto output = std::make_unique<TBitrateOutput>();
      output->Encoder = std::make_unique<TLameEncoder>(iSettings.Rate, bitrate, iSettings.Rate, iSettings.Channels,
                                                       static_cast<TLameStereoMode>(entry.Mode), entry.Quality, true);
      if (iSettings.DumpStream) {
        const std::string path = IncludeTrailingPathDelimiter(iSettings.RootFolder) + dumpName +
                                 std::to_string(bitrate) + ".mp3";
        // The "e" in the mode has glibc open the file close-on-exec, so a child process does not
        // inherit it.
        output->Dump = std::fopen(path.c_str(), "wbe");
        if (!output->Dump) throw EMessage("Cannot create " + path + ": " + std::strerror(errno));
      }
      outputs.push_back(std::move(output));
    }
  } catch (const std::exception& e) {
    LogMessage(lcError, e.what());
    return;
  }
  // One pass is one connection. The waits between attempts are inside StreamOnce, after a failed
  // connect or handshake; the encoders and dump files in outputs live on across passes.
  while (!thread.Terminated()) {
    try {
      StreamOnce(iSettings, outputs, thread);
    } catch (const std::exception& e) {
      if (!thread.Terminated()) LogMessage(lcError, e.what());
    }
  }
}

// Runs one connection from connect to the closing chunk: connect, handshake, attach the capture to
// the downmix, then send blocks until a stop or an error. Returning normally after a failed
// attempt makes StreamThreadProc try again, unless a stop was asked for.
void TARAICYPEncoderConnection::StreamOnce(const TStreamSettings& iSettings,
                                           std::vector<std::unique_ptr<TBitrateOutput>>& ioOutputs,
                                           TSimpleThread& iThread) {
  SetStateUnlessStopped(ecsConnecting, iThread);
  LogMessage(lcInfo, "Encoder connecting to " + iSettings.Display);
  TStreamSocket socket;
  try {
    socket.Connect(iSettings.Host, iSettings.Port, kAdvancedIcyTimeoutMs);
  } catch (const std::exception& e) {
    if (iThread.Terminated()) return;
    LogMessage(lcError, "Error connecting to streaming server " + iSettings.Display + ": " + e.what());
    iThread.WaitForEvent(kAdvancedIcyRetryMs);
    return;
  }
  {
    std::lock_guard lock(fSocketMutex);
    fSocket = &socket;
  }
  // Declared after the socket and therefore destroyed before it, so fSocket is null again by the
  // time the socket goes, whichever way the function is left.
  struct TSocketRelease {
    TARAICYPEncoderConnection* Self;
    ~TSocketRelease() {
      std::lock_guard lock(Self->fSocketMutex);
      Self->fSocket = nullptr;
    }
  } release{this};

  const auto version = GetProgramVersion();
  std::string bitrateList;
  for (const auto& [bitrate, entry] : iSettings.Bitrates)
    bitrateList += (bitrateList.empty() ? "" : ",") + std::to_string(bitrate);
  // The request announces "Expect: 100-continue", so the server has to answer with status 100
  // before the body may start. Another answer, such as "HTTP/1.1 401 Unauthorized", is thrown as
  // it stands and ends up in the log as the reason.
  try {
    std::string request = "PUT " + iSettings.Mountpoint + " HTTP/1.1\r\nHost: " + iSettings.Host + ":" +
                          std::to_string(iSettings.Port) + "\r\nAuthorization: Basic " + iSettings.Authorization +
                          "\r\nUser-Agent: Skarvel/" + std::to_string(version.Major) + "." +
                          std::to_string(version.Minor) + "." + std::to_string(version.Patch) + "." +
                          std::to_string(version.Build) +
                          "\r\nExpect: 100-continue\r\nContent-Type: application/x-advanced-icy; charset=utf-8"
                          "\r\nTransfer-Encoding: chunked\r\n";
    if (!iSettings.StationName.empty()) request += "AR-Meta-Station-Name: " + iSettings.StationName + "\r\n";
    if (!iSettings.StationGenre.empty()) request += "AR-Meta-Station-Genre: " + iSettings.StationGenre + "\r\n";
    if (iSettings.Bitrates.size() > 1) request += "AR-CTRL-Available-Bit-Rates: " + bitrateList + "\r\n";
    request += "\r\n";
    if (!socket.SendAll(request, kAdvancedIcyTimeoutMs)) throw EMessage("the server closed the connection");
    std::string line;
    if (!socket.ReadHead(line, kAdvancedIcyTimeoutMs, true)) throw EMessage("no answer");
    static const std::regex status("^HTTP\\/1\\.1\\s+(\\d+)\\s+(.)");
    std::smatch match;
    const std::string statusLine = TrimRight(line);
    if (!std::regex_search(statusLine, match, status) || match[1].str() != "100") throw EMessage(statusLine);
    // Reads past the rest of the answer's head up to its blank line.
    do {
      if (!socket.ReadHead(line, kAdvancedIcyTimeoutMs, true)) throw EMessage("no answer");
    } while (!TrimRight(line).empty());
  } catch (const std::exception& e) {
    if (iThread.Terminated()) return;
    LogMessage(lcError, "Handshake error on " + iSettings.Display + ": " + e.what());
    socket.Close();
    iThread.WaitForEvent(kAdvancedIcyRetryMs);
    return;
  }

  uint32_t downmix = 0;
  int64_t downmixStartTime = 0, downmixBytesPerSecond = 0;
  size_t blockBytes = 0;
  int64_t blockStart = 0, blockTime = 0;
  {
    // The lock is first won with time-outs, then the scope enters it a second time and EndUpdate
    // gives back the first hold. From there the scope alone holds it, and its entry could not
    // block because this thread already had the lock.
    if (!BeginUpdateUnlessStopped(iThread)) return;
    TUpdateScope update(*this);
    EndUpdate();
    downmix = fDownmix;
    downmixStartTime = fDownmixStartTime;
    downmixBytesPerSecond = fDownmixBytesPerSecond;
    audio::ChannelInfo info;
    if (downmix == 0 || !audio::ChannelGetInfo(downmix, &info)) {
      update.End();
      throw EMessage("Advanced ICY: the encoder bus has no tap");
    }
    // The encoders were made for the format found when the connection was switched on, so samples
    // with another rate or channel count must not reach them.
    if (static_cast<int>(info.freq) != iSettings.Rate || static_cast<int>(info.chans) != iSettings.Channels) {
      update.End();
      throw EMessage("Advanced ICY: the encoder bus changed its format");
    }
    blockBytes = static_cast<size_t>(audio::ChannelSeconds2Bytes(downmix, iSettings.BlockDuration / 1000.0));
    // Cuts the block to whole sample frames; otherwise the channels would swap places from one
    // block to the next. In stereo a frame has 8 bytes, so 177811 bytes become 177808.
    blockBytes -= blockBytes % (static_cast<size_t>(iSettings.Channels) * sizeof(float));
    LogMessage(lcInfo, "Encoder connected to " + iSettings.Display);
    SetState(ecsConnected);
    update.End();
  }
  // Five blocks of room: the thread takes one when three are there.
  fRing = std::make_unique<TAdvancedIcyRing>(blockBytes * 6);
  blockStart = static_cast<int64_t>(audio::ChannelGetPosition(downmix, audio::POS_BYTE));
  // The block's time is the downmix's start time plus its position in milliseconds: at 384000
  // bytes per second, position 768000 is 2000 ms after the start. A rate of 0 is kept out of the
  // division.
  blockTime = downmixStartTime + (downmixBytesPerSecond > 0 ? blockStart * 1000 / downmixBytesPerSecond : 0);
  const audio::HDSP capture = audio::ChannelSetDSP(downmix, CaptureProc, fRing.get(), -1000);
  // Takes the callback off the downmix before freeing the ring, since the callback writes through
  // a bare pointer to it. As a destructor it also does so when an exception leaves the function.
  struct TCaptureEnd {
    TARAICYPEncoderConnection* Self;
    uint32_t Downmix;
    audio::HDSP Dsp;
    ~TCaptureEnd() {
      if (Dsp) audio::ChannelRemoveDSP(Downmix, Dsp);
      Self->fRing.reset();
    }
  } captureEnd{this, downmix, capture};

  std::vector<float> pcm(blockBytes / sizeof(float));
  std::vector<uint8_t> mp3(static_cast<size_t>(ioOutputs.front()->Encoder->MaxOutputBytes(static_cast<int>(blockBytes))));
  // These live across blocks: an item that starts in one block is described in a later one, and
  // nextItemTime feeds the countdown until another event replaces it.
  bool pendingStart = false, pendingNext = false;
  TMetadataEvent startEvent, nextEvent;
  int64_t nextItemTime = 0;
  try {
    while (!iThread.Terminated()) {
      // With three blocks required, the one taken ended at least two blocks ago, about one second
      // at 504 ms. That gives an event belonging to it time to arrive in the queue.
      if (fRing->Available() < 3 * blockBytes) {
        iThread.WaitForEvent(20);
        continue;
      }
      fRing->Pop(reinterpret_cast<uint8_t*>(pcm.data()), blockBytes);
      std::string body;
      std::vector<size_t> offsets;
      // The same samples go through each encoder and the results are joined in one body, with
      // offsets noting where each bitrate begins. An encoder may return 0 bytes while it is still
      // collecting samples; a negative number is an error.
      for (auto& output : ioOutputs) {
        offsets.push_back(body.size());
        const int n = output->Encoder->EncodeBuffer(pcm.data(), static_cast<int>(blockBytes), mp3.data(),
                                                    static_cast<int>(mp3.size()));
        if (n < 0) throw EMessage("MP3 encoder failed: LAME Error " + std::to_string(n));
        body.append(reinterpret_cast<const char*>(mp3.data()), static_cast<size_t>(n));
        if (output->Dump && n > 0 &&
            (std::fwrite(mp3.data(), 1, static_cast<size_t>(n), output->Dump) != static_cast<size_t>(n) ||
             std::fflush(output->Dump) != 0))
          throw EMessage("Writing the stream's copy failed: " + std::string(std::strerror(errno)));
      }
      // Events of this block: a start in it only tells where; its description goes with the next block.
      std::string extensions;
      bool startedHere = false;
      {
        std::lock_guard lock(fEventsMutex);
        // Positions are compared in downmix bytes. With a block from 1000000 to 1193536, an event
        // at 900000 is discarded as too old, one at 1100000 is used and one at 1200000 stays for a
        // later block. If several of one kind fall into the block, the last one wins.
        while (!fMetadataEvents.empty()) {
          const auto& event = fMetadataEvents.front();
          if (event.StreamPosition >= blockStart + static_cast<int64_t>(blockBytes)) break;
          if (event.StreamPosition >= blockStart) {
            if (event.EventType == metItemStarted) {
              startEvent = event;
              pendingStart = true;
              startedHere = true;
            } else {
              nextEvent = event;
              pendingNext = true;
            }
          }
          fMetadataEvents.pop_front();
        }
      }
      auto typeName = [&](IPlaylistItem& iItem) {
        const auto type = static_cast<size_t>(iItem.GetItemType());
        return type < 32 ? iSettings.TypeNames[type] : std::string("UNDEFINED");
      };
      // In the block where an item starts, just the countdown to it is sent; a pending next-item
      // text waits as well, so it cannot come before the description of the item that has started.
      if (startedHere) {
        nextItemTime = startEvent.StartTime;
      } else {
        if (pendingStart) {
          auto& item = *startEvent.Item;
          extensions += ";AR-MITy=" + typeName(item) + ";AR-MII=\"" + EscapeAdvancedIcyText(item.GetDatabaseID()) +
                        "\";AR-MITi=\"" + EscapeAdvancedIcyText(item.GetTitle()) + "\";AR-MIDe=\"" +
                        EscapeAdvancedIcyText(item.GetComment()) + "\";AR-MIA=\"" +
                        EscapeAdvancedIcyText(item.GetArtist()) + "\"";
          if (startEvent.EffectiveDuration > 0)
            extensions += ";AR-MIDu=" + std::to_string(startEvent.EffectiveDuration);
          pendingStart = false;
        }
        if (pendingNext) {
          auto& item = *nextEvent.Item;
          extensions += ";AR-CNII=\"" + EscapeAdvancedIcyText(item.GetDatabaseID()) + "\";AR-CNIT=\"" +
                        EscapeAdvancedIcyText(item.GetTitle()) + "\";AR-CNIA=\"" +
                        EscapeAdvancedIcyText(item.GetArtist()) + "\";AR-CNITy=\"" + typeName(item) +
                        "\";AR-CNIR=" + AdvancedIcyFlag(item, "ARAIC_REPLACEABLE") +
                        ";AR-CNIRv=" + AdvancedIcyFlag(item, "ARAIC_REMOVABLE");
          if (nextEvent.EffectiveDuration > 0) extensions += ";AR-CNID=" + std::to_string(nextEvent.EffectiveDuration);
          nextItemTime = nextEvent.StartTime;
          pendingNext = false;
        }
      }
      // Milliseconds from the start of this block to the item. With a block time of 10000 and a
      // start at 10200 the block says 200; the following block, at 10504, leaves the field out
      // unless a next item with a later start has been set.
      if (nextItemTime > blockTime) extensions += ";AR-CTTNI=" + std::to_string(nextItemTime - blockTime);
      // A block that encodes to nothing sends nothing: a chunk of size 0 would end the body.
      if (!body.empty()) {
        const std::string chunk = AdvancedIcyChunkHeader(body.size(), offsets, extensions) + "\r\n" + body + "\r\n";
        if (!socket.SendAll(chunk, kAdvancedIcyTimeoutMs)) throw EMessage("Connection lost to " + iSettings.Display);
      }
      // Advances even if nothing was sent, because the samples have left the ring. Position and
      // time must keep step with what was popped, or later events would be matched with the wrong
      // block.
      blockStart += static_cast<int64_t>(blockBytes);
      blockTime += iSettings.BlockDuration;
    }
  } catch (const std::exception& e) {
    if (!iThread.Terminated()) LogMessage(lcError, e.what());
  }
  // The chunk of size 0 ends the body properly after a stop. Its time-out of 1000 ms is shorter
  // than the 2000 ms DoDisconnect waits before it shuts the socket down.
  if (socket.IsOpen()) socket.SendAll(std::string("0\r\n\r\n"), 1000);
  socket.Close();
  SetStateUnlessStopped(ecsDisconnected, iThread);
}

// ---------------------------------------------------------------- the module

void TYbridModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesClass<TARAICYPEncoderConnection>(IEncoderConnection::IID, 0);
}

}  // namespace skarvel

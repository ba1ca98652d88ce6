/*
 * Keeps encoder connections to streaming servers running. For Shoutcast and Icecast, callers only
 * change state or leave a title and wake the connect thread, which alone opens connections,
 * notices lost ones and sends titles; a second thread fetches listener counts. Shared fields are
 * read and changed inside update or read scopes, while the servers are contacted outside them, so
 * the state is tested again after each contact. The internal server connection has neither thread:
 * it starts its encoder and server directly and has a timer watch the encoder.
 */
#include "modules/Encoder/ServerConnections.h"

#include <regex>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/Messages.h"
#include "Classes/text/Tools.h"
#include "Classes/messages/MessageQueue.h"
#include "Playlist/PlaceholderTemplates.h"
#include "modules/Encoder/EncoderCommandLine.h"

namespace skarvel {

namespace {

// Takes the first element of that name, in any letter case: "<Listeners>17</Listeners>" gives 17.
// The name goes into the pattern unescaped, so it must be a plain word. Digits too large for an
// int raise the same error as a missing element.
int ServerConnectionParseCount(const std::string& iText, const std::string& iElement) {
  const std::regex pattern("<" + iElement + ">(\\d+)</" + iElement + ">", std::regex::icase);
  std::smatch match;
  if (!std::regex_search(iText, match, pattern))
    throw EMessage("Cannot find " + iElement + " node in XML: " + iText);
  try {
    return std::stoi(match[1].str());
  } catch (...) {
    throw EMessage("Cannot find " + iElement + " node in XML: " + iText);
  }
}

}  // namespace

// ---------------------------------------------------------------- TBaseShoutcastEncoderConnection

void TBaseShoutcastEncoderConnection::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseShoutcastEncoderConnection> f(d);
  using C = TBaseShoutcastEncoderConnection;
  f.String("User", &C::fUser).Filter(cdECConnectionDetails);
  f.Password("Password", &C::fPassword).Filter(cdECConnectionDetails);
  f.String("LogFormat", &C::fLogFormat);
  f.String("NotPlayingLogFormat", &C::fNotPlayingLogFormat);
  f.OnOff("ForwardMetadata", &C::fForwardMetadata, true);
  f.Integer("TitleUpdateDelay", &C::fTitleUpdateDelay, 0);
  f.EnumSetList("IncludeItemTypes", &C::fIncludeItemTypes, "All");
  f.Enum("Charset", &C::fCharset, eccsAuto);
  f.OnOff("Public", &C::fPublic, true).Filter(cdECConnectionDetails);
  // The delays and intervals are in whole seconds; the loops below multiply them by 1000 for their
  // waits.
  f.Integer("ConnectDelay", &C::fConnectDelay, 5);
  f.Integer("ReconnectDelay", &C::fReconnectDelay, 10);
  f.OnOff("NoStreaming", &C::fNoStreaming, false).Filter(cdECConnectionDetails);
  f.Integer("FetchListenersInterval", &C::fFetchListenersInterval, 5);
  f.OnOff("FlipBitSupport", &C::fFlipBitSupport, false).Filter(cdECConnectionDetails);
}

TBaseShoutcastEncoderConnection::TBaseShoutcastEncoderConnection(IInstanceData& iInstance)
    : TBaseBassEncEncoderConnection(iInstance) {}

// The threads start here and not in the constructor because their loops call virtual methods of
// the derived classes, which need a fully built object. The field values are set first, since the
// loops read the interval as soon as they run.
void TBaseShoutcastEncoderConnection::AfterMessageQueueCreated() {
  TBaseBassEncEncoderConnection::AfterMessageQueueCreated();
  // Construction values that differ from the stored defaults.
  fFetchListenersInterval = 30;
  fLogFormat = "%a - %b";
  // The threads wait on the clock but talk to servers: the clock does not wait for them.
  fConnectThread = std::make_unique<TSimpleThread>(true, [this] { ConnectLoop(); }, "EncoderConnectThread");
  fConnectThread->SetWaitsOutsideClock();
  fConnectThread->Start();
  fFetchListenersThread =
      std::make_unique<TSimpleThread>(true, [this] { FetchListenersLoop(); }, "EncoderFetchListenersThread");
  fFetchListenersThread->SetWaitsOutsideClock();
  fFetchListenersThread->Start();
  if (auto router = Instance().GetService<ICommandRouter>(); router && MessageQueue()) {
    fFlipBitCommands = router->RegisterCommands(FlipBitCommandSet());
    fFlipBitServed = AttachCommandOwner(*fFlipBitCommands, *this, GetMessageHandle());
  }
}

TCommandSet TBaseShoutcastEncoderConnection::FlipBitCommandSet() {
  TCommandSetBuilder<TBaseShoutcastEncoderConnection> set("FLIPBIT");
  set.Set().EveryOwner = true;
  set.Verb("FLIPBIT TRIGGER", [](TBaseShoutcastEncoderConnection& iConnection, const TCommandCall&) {
       // The scanner exists only if FlipBitSupport was on when TryConnect made the connection, so
       // switching it on takes effect with the next connect. Connections without one ignore the
       // command.
       if (iConnection.fEncoder != 0 && iConnection.fFlipBit) iConnection.fFlipBit->Trigger();
     }).WithHelp("Flips the marker bit of every stream that has it switched on");
  return set.Build();
}

void TBaseShoutcastEncoderConnection::BeforeDestruction() {
  fFlipBitServed.reset();
  TBaseBassEncEncoderConnection::BeforeDestruction();
  // The encoder and its callbacks go before the threads and the cast they use.
  {
    TUpdateScope update(*this);
    StopEncoder();
    update.End();
  }
  fConnectThread.reset();
  fFetchListenersThread.reset();
}

std::string TBaseShoutcastEncoderConnection::DoGetCaption() {
  return GetObjectClassID() + " - " + GetServerAddress();
}

std::string TBaseShoutcastEncoderConnection::GetStatisticsHost() {
  std::string host = GetHostname();
  const std::string lower = LowerCaseASCII(host);
  if (lower.rfind("http://", 0) == 0)
    host.erase(0, 7);
  else if (lower.rfind("https://", 0) == 0)
    host.erase(0, 8);
  return host;
}

// Only wakes the connect thread, which makes an attempt if it finds the state ecsConnecting.
void TBaseShoutcastEncoderConnection::DoConnect() {
  if (fConnectThread) fConnectThread->SignalEvent();
}

void TBaseShoutcastEncoderConnection::DoDisconnect() {
  if (fEncoder == 0 && !fCast) return;
  StopEncoder();
  LogMessage(lcInfo, "Encoder disconnected from " + GetServerAddress());
  SetListeners(0);
}

// The encoder stops before the cast is closed and released, because CastEncodeProc writes to the
// cast through a plain pointer. Calling it with nothing running does no harm.
void TBaseShoutcastEncoderConnection::StopEncoder() {
  if (fEncoder != 0) StopStreamEncoder(fEncoder);
  fEncoder = 0;
  if (fCast) fCast->Close();
  fCast.reset();
  fFlipBit.reset();
}

void TBaseShoutcastEncoderConnection::CastEncodeProc(audio::HENCODE, audio::DWORD, const void* iBuffer,
                                                     audio::DWORD iLength, void* iUser) {
  static_cast<TCastSource*>(iUser)->Send(iBuffer, iLength);
}

// Only logs and wakes the connect thread. Whether the connection is really lost is decided there
// by CheckConnection, from the encoder and the cast themselves, so a notice alone changes no
// state.
void TBaseShoutcastEncoderConnection::EncoderNotify(TEncoderNotifyStatus iStatus) {
  switch (iStatus) {
    case ensProcessDied: LogMessage(lcWarning, "Encoder process died"); break;
    case ensConnectionDied: LogMessage(lcWarning, "Encoder connection died"); break;
    case ensWriteTimeout: LogMessage(lcWarning, "Encoder write timeout"); break;
    case ensQueueOverflow: LogMessage(lcWarning, "Encoder queue overflow"); break;
  }
  if (fConnectThread) fConnectThread->SignalEvent();
}

void TBaseShoutcastEncoderConnection::EncoderEnded(audio::HENCODE, void* iUser) {
  static_cast<TBaseShoutcastEncoderConnection*>(iUser)->EncoderNotify(ensProcessDied);
}

void TBaseShoutcastEncoderConnection::SetStreamTitle(const std::string& iTitle, bool iImmediately) {
  TUpdateScope update(*this);
  // With a delay of 3 the title comes back as a message after 3000 ms and goes on through
  // DoProcessMessage; iImmediately or a delay of 0 skips that.
  if (!iImmediately && fTitleUpdateDelay > 0) {
    // Each title goes out after the delay, in order; one that comes due while the connection is down is dropped.
    PostMessageDelayedData(GetMessageHandle(), static_cast<uint32_t>(fTitleUpdateDelay) * 1000,
                           MSG_ENCODERCONNETION_TITLEUPDATE, MakeVariantArray({iTitle}));
  } else {
    SendTitleNow(iTitle);
  }
  update.End();
}

void TBaseShoutcastEncoderConnection::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseBassEncEncoderConnection::DoProcessMessage(iMessage);
  if (iMessage.MessageType == MSG_ENCODERCONNETION_TITLEUPDATE && iMessage.Sender == GetObjectID() && iMessage.Data)
    SendTitleNow(iMessage.DataAt(0).AsString());
}

void TBaseShoutcastEncoderConnection::DoItemStart(const TLoggingEventAndStats& iEvent) {
  if (fLogFormat.empty()) return;
  // "+" signs after "%" reach the followed items that come after this one ("%b, next: %+b").
  const auto upcoming = CreateNextItemsPlaylist(Instance(), iEvent.Event.Item, fIncludeItemTypes);
  SetStreamTitle(ExpandNextItemsVariables(Instance(), TExpandVariablesContext::FromLoggingEvent(iEvent.Event),
                                          upcoming, fLogFormat),
                 false);
}

void TBaseShoutcastEncoderConnection::DoCurrentTitle(const TLoggingEventAndStats& iEvent) {
  if (fForwardMetadata) SetStreamTitle(iEvent.Event.CurrentTitle, false);
}

void TBaseShoutcastEncoderConnection::DoNotPlaying(const TLoggingEventAndStats&) {
  if (!fNotPlayingLogFormat.empty()) SetStreamTitle(ExpandVariables(Instance(), fNotPlayingLogFormat), false);
}

void TBaseShoutcastEncoderConnection::SendTitleNow(const std::string& iTitle) {
  TUpdateScope update(*this);
  // Nothing is sent while not connected, but the title is kept: the first
  // connect (a song that started while the connection was made) and every
  // reconnect send the title of what plays now, not an older one or none.
  fMetadata = iTitle;
  if (fState == ecsConnected && !fNoStreaming) {
    // The connect thread does the sending, so the caller does not wait for the server. If several
    // titles arrive before it wakes, only the last one goes out, as fMetadata holds just one.
    fTitlePending = true;
    if (fConnectThread) fConnectThread->SignalEvent();
  }
  update.End();
}

// Returns true if an established connection turned out to be lost, having cleaned it up and set
// ecsConnecting so that ConnectLoop tries again. A NoStreaming connection has no encoder and is
// left out. The reason is collected before StopEncoder, which drops both objects that know it; the
// cast's text comes before the encoder's.
bool TBaseShoutcastEncoderConnection::CheckConnection() {
  TUpdateScope update(*this);
  bool lost = false;
  int reconnect = fReconnectDelay;
  if (fState == ecsConnected && !fNoStreaming) {
    const audio::DWORD active = fEncoder != 0 ? audio::EncodeIsActive(fEncoder) : audio::ACTIVE_STOPPED;
    if (active != audio::ACTIVE_PLAYING || !fCast || fCast->Failed()) {
      std::string why = fCast ? fCast->FailureText() : std::string();
      if (why.empty() && fEncoder != 0) why = audio::EncodeGetFailure(fEncoder);
      if (why.empty()) why = "the encoder stopped";
      StopEncoder();
      SetListeners(0);
      SetState(ecsConnecting);
      LogMessage(lcError, "Lost encoder connection: " + why + ". Reconnect in " + std::to_string(reconnect) + " seconds.");
      lost = true;
    }
  }
  update.End();
  return lost;
}

// Each round checks the connection, connects if wanted, sends a waiting title and sleeps. After a
// loss, continue skips the attempt until the reconnect delay is over; the next check then finds
// ecsConnecting and lets TryConnect run. With the declared defaults that is 10 seconds after a
// loss and 5 between failed attempts, unless a signal ends the wait early. Exceptions are caught
// inside the loop, so that one failed round does not end the thread.
void TBaseShoutcastEncoderConnection::ConnectLoop() {
  auto& thread = *TSimpleThread::Current();
  while (!thread.Terminated()) {
    try {
      if (CheckConnection()) {
        thread.WaitForEvent(int64_t{ReadField(fReconnectDelay)} * 1000);
        continue;
      }
      if (GetState() == ecsConnecting) TryConnect();
      SendPendingTitle();
    } catch (const std::exception& e) {
      LogMessage(lcError, e.what());
    } catch (...) {
      ReportDroppedException(&Instance(), "the encoder's connect thread");
    }
    thread.WaitForEvent(int64_t{ReadField(fConnectDelay)} * 1000);
  }
}

// Works in three steps: copy the settings inside an update scope, contact the server outside it,
// then take over the result in a second scope if it is still wanted. A failed attempt leaves the
// state at ecsConnecting, which makes ConnectLoop try again.
void TBaseShoutcastEncoderConnection::TryConnect() {
  std::string address, user, password;
  TStreamEncoderSpec encoderSpec;
  TStreamInfo info;
  uint32_t downmix = 0;
  {
    TUpdateScope update(*this);
    if (fState != ecsConnecting) {
      update.End();
      return;
    }
    // Without streaming there is nothing to open: the connection counts as connected at once and
    // serves only to fetch listeners.
    if (fNoStreaming) {
      SetState(ecsConnected);
      update.End();
      if (fFetchListenersThread) fFetchListenersThread->SignalEvent();
      return;
    }
    encoderSpec = GetEncoderSpec();
    address = GetServerAddress();
    user = fUser;
    password = fPassword;
    info = GetStreamInfo();
    info.Public = fPublic;
    // The texts must be in the character set that info.Charset names to the server, so both come
    // from GetMetadataCharsetName.
    for (std::string* text : {&info.Name, &info.Genre, &info.Description, &info.URL, &info.AIM, &info.IRC, &info.ICQ})
      *text = EncodeMetadataText(*text);
    info.Charset = GetMetadataCharsetName();
    downmix = fDownmix;
    update.End();
  }
  LogMessage(lcInfo, "Encoder connecting to " + address);
  auto cast = std::make_unique<TCastSource>();
  cast->SetOnFailure([this](TEncoderNotifyStatus iStatus) { EncoderNotify(iStatus); });
  std::shared_ptr<TFlipBitScanner> flipBit = ReadField(fFlipBitSupport) ? std::make_shared<TFlipBitScanner>() : nullptr;
  cast->SetFlipBit(flipBit);
  audio::HENCODE encoder = 0;
  try {
    // The cast opens before the encoder starts, since the encoder hands its output straight to it.
    cast->Open(address, user, password, info);
    // No audio flows while the encoder starts, so it starts at a clean edge.
    PausePull();
    try {
      encoder = StartStreamEncoder(downmix, encoderSpec, CastEncodeProc, cast.get());
    } catch (...) {
      ResumePull();
      throw;
    }
    ResumePull();
    audio::EncodeSetNotify(encoder, EncoderEnded, this);
    // A server may accept the source and drop it right after, so both ends are checked before the
    // connection counts as made.
    if (audio::EncodeIsActive(encoder) != audio::ACTIVE_PLAYING || cast->Failed())
      throw EMessage("Connection dropped by streaming server " + address + ", other source active? (" +
                     cast->FailureText() + audio::EncodeGetFailure(encoder) + ")");
  } catch (const std::exception& e) {
    // The encoder has to stop while the cast it writes to still exists; cast is declared outside
    // the try block and lives until the return.
    if (encoder != 0) StopStreamEncoder(encoder);
    LogMessage(lcError, e.what());
    return;
  }
  bool kept = false;
  {
    TUpdateScope update(*this);
    // Switched off (or rebuilt) while the server was contacted: the new encoder must not outlive that.
    if (fState == ecsConnecting && fDownmix == downmix) {
      fEncoder = encoder;
      fCast = std::move(cast);
      fFlipBit = flipBit;
      fTitlePending = true;  // the last title again, also an empty one
      SetState(ecsConnected);
      kept = true;
    }
    update.End();
  }
  if (!kept) {
    // The cast was not moved away in this case, so it is destroyed on return, after the encoder
    // that uses it.
    StopStreamEncoder(encoder);
    return;
  }
  if (fFetchListenersThread) fFetchListenersThread->SignalEvent();
  LogMessage(lcInfo, "Encoder established connection to " + address);
}

// Sends the latest title if one is waiting. The flag is cleared even without a connection:
// SendTitleNow has kept the text, and TryConnect sets the flag again once connected. SetTitle runs
// outside the scope, so a slow server does not hold up other threads. A failed title is logged and
// not repeated.
void TBaseShoutcastEncoderConnection::SendPendingTitle() {
  std::string title;
  std::shared_ptr<TCastSource> cast;
  {
    TUpdateScope update(*this);
    if (fTitlePending && fState == ecsConnected && fCast) {
      title = EncodeMetadataText(fMetadata);
      cast = fCast;
    }
    fTitlePending = false;
    update.End();
  }
  if (!cast) return;
  // A disconnect on another thread may drop the connection's cast meanwhile: this copy keeps it alive.
  try {
    cast->SetTitle(title);
  } catch (const std::exception& e) {
    LogMessage(lcWarning, std::string("Title update failed: ") + e.what());
  }
}

// Waits first and then asks; the signal from TryConnect cuts the wait short, so a new connection
// gets its first count right away. The termination test after the wait avoids a last request while
// the object is going away.
void TBaseShoutcastEncoderConnection::FetchListenersLoop() {
  auto& thread = *TSimpleThread::Current();
  while (!thread.Terminated()) {
    thread.WaitForEvent(int64_t{ReadField(fFetchListenersInterval)} * 1000);
    if (thread.Terminated()) break;
    std::string host, path, user, password;
    int port = 0;
    {
      TReadScope read(*this);
      if (fState != ecsConnected || !fCountListeners) continue;
      port = fPort;
      password = fPassword;
    }
    // Stays 0 if the request or the parsing fails, so a failure shows as no listeners rather than
    // as an old number.
    int count = 0;
    try {
      host = GetStatisticsHost();
      path = GetListenersPath();
      user = GetListenersUser();
      const auto answer = HttpGet(host, port, path, user, password, 10000);
      if (answer.Status != 200) throw EMessage("HTTP status " + std::to_string(answer.Status));
      count = ParseListeners(answer.Body);
    } catch (const std::exception& e) {
      LogMessage(lcWarning,
                          "Error fetching listener data for " + GetServerAddress() + ": " + e.what());
    }
    // The connection may have gone down during the request; without the second test an outdated
    // count would replace the 0 set by the disconnect.
    TUpdateScope update(*this);
    if (fState == ecsConnected) SetListeners(count);
    update.End();
  }
}

// ---------------------------------------------------------------- Shoutcast and Icecast

void TShoutcastEncoderConnection::DescribeClass(TClassDescription& d) {
  d.ClassID("Shoutcast").Description("Shoutcast");
  TFieldDeclarer<TShoutcastEncoderConnection> f(d);
  f.String("StreamID", &TShoutcastEncoderConnection::fStreamID).Filter(cdECConnectionDetails);
}

std::string TBaseShoutcastEncoderConnection::EncodeMetadataText(const std::string& iText) {
  return GetMetadataCharsetName() == "UTF-8" ? iText : UTF8ToWindows1252(iText);
}

// Auto is resolved by the derived class: a Shoutcast connection without a stream ID gives
// eccsLatin1 and so "windows-1252", one with a stream ID "UTF-8".
std::string TBaseShoutcastEncoderConnection::GetMetadataCharsetName() {
  TReadScope read(*this);
  const auto charset = fCharset == eccsAuto ? GetDefaultCharset() : fCharset;
  return charset == eccsLatin1 ? "windows-1252" : "UTF-8";
}

TEncoderConnectionCharset TShoutcastEncoderConnection::GetDefaultCharset() {
  return ReadField(fStreamID).empty() ? eccsLatin1 : eccsUTF8;
}

TEncoderConnectionCharset TIcecastEncoderConnection::GetDefaultCharset() {
  const auto format = GetAudioFormat();
  return format == sfOggVorbis || format == sfOpus || format == sfFLAC ? eccsUTF8 : eccsLatin1;
}

std::string TShoutcastEncoderConnection::GetServerAddress() {
  TReadScope read(*this);
  std::string address = fHostname + ":" + std::to_string(fPort);
  if (!fStreamID.empty()) address += "," + fStreamID;
  return address;
}

// Password and stream ID are encoded so that characters such as "&" cannot split the query.
std::string TShoutcastEncoderConnection::GetListenersPath() {
  TReadScope read(*this);
  std::string path = "/admin.cgi?pass=" + URLEncodeUTF8(fPassword) + "&mode=viewxml";
  if (!fStreamID.empty()) path += "&sid=" + URLEncodeUTF8(fStreamID);
  return path;
}

int TShoutcastEncoderConnection::ParseListeners(const std::string& iText) {
  return ServerConnectionParseCount(iText, "CURRENTLISTENERS");
}

void TIcecastEncoderConnection::DescribeClass(TClassDescription& d) {
  d.ClassID("Icecast").Description("Icecast");
  TFieldDeclarer<TIcecastEncoderConnection> f(d);
  f.String("Mount", &TIcecastEncoderConnection::fMount).Filter(cdECConnectionDetails);
}

// "live" becomes "/live", "/live" stays as it is, and an empty mount gives "/".
std::string TIcecastEncoderConnection::GetNormalizedMount() {
  const std::string mount = ReadField(fMount);
  return !mount.empty() && mount[0] == '/' ? mount : "/" + mount;
}

std::string TIcecastEncoderConnection::GetServerAddress() {
  const std::string mount = GetNormalizedMount();
  TReadScope read(*this);
  return fHostname + ":" + std::to_string(fPort) + mount;
}

std::string TIcecastEncoderConnection::GetListenersPath() {
  return "/admin/listclients?mount=" + URLEncodeUTF8(GetNormalizedMount());
}

std::string TIcecastEncoderConnection::GetListenersUser() {
  const std::string user = ReadField(fUser);
  return user.empty() ? "source" : user;
}

int TIcecastEncoderConnection::ParseListeners(const std::string& iText) {
  return ServerConnectionParseCount(iText, "Listeners");
}

// ---------------------------------------------------------------- TInternalServerEncoderConnection

void TInternalServerEncoderConnection::DescribeClass(TClassDescription& d) {
  d.ClassID("Internal Server").Description("Integrated Streaming Server");
}

// The encoder stops before the server because ServerEncodeProc broadcasts into fServer; the
// watchdog goes first so that it posts no more messages.
void TInternalServerEncoderConnection::BeforeDestruction() {
  TBaseBassEncEncoderConnection::BeforeDestruction();
  fWatchdog.reset();
  StopEncoder();
  fServer.Stop();
}

void TInternalServerEncoderConnection::ServerEncodeProc(audio::HENCODE, audio::DWORD, const void* iBuffer,
                                                        audio::DWORD iLength, void* iUser) {
  static_cast<TStreamServer*>(iUser)->Broadcast(iBuffer, iLength);
}

// Remembers which downmix the encoder sits on; NotifyChange compares it with the present one.
void TInternalServerEncoderConnection::StartEncoder() {
  fEncoder = StartStreamEncoder(fDownmix, GetEncoderSpec(), ServerEncodeProc, &fServer);
  fEncoderDownmix = fDownmix;
}

void TInternalServerEncoderConnection::StopEncoder() {
  if (fEncoder != 0) StopStreamEncoder(fEncoder);
  fEncoder = 0;
  fEncoderDownmix = 0;
}

// Connects within the call, unlike the connections above. If any step throws, encoder and server
// are both stopped and the state becomes ecsError; there is no retry here.
void TInternalServerEncoderConnection::DoConnect() {
  try {
    StartEncoder();
    const TStreamInfo info = GetStreamInfo();
    // The local address of the settings is honoured; empty listens everywhere.
    fServer.OnError = [this](const std::string& iText) { LogMessage(lcError, iText); };
    fServer.Start(fHostname, fPort, info);
    SetState(ecsConnected);
    // Watches the encoder: one that ended (its program died, its tap was freed) is reported.
    const TMessageHandle self = GetMessageHandle();
    // The timer only posts a message, and the check itself is done in DoProcessMessage. It
    // captures a copy of the handle.
    fWatchdog = std::make_unique<TSimpleTimer>(
        1000, [this, self] { PostMessageData(self, MSG_ENCODER_DIED, MakeVariantArray({0})); },
        "EncoderServerWatchdog");
  } catch (const std::exception& e) {
    StopEncoder();
    fServer.Stop();
    LogMessage(lcError, e.what());
    SetState(ecsError);
  }
}

void TInternalServerEncoderConnection::DoDisconnect() {
  fWatchdog.reset();
  StopEncoder();
  fServer.Stop();
}

void TInternalServerEncoderConnection::NotifyChange() {
  TBaseBassEncEncoderConnection::NotifyChange();
  // A new tap freed the old downmix and the encoder with it: follow the tap.
  if (fState == ecsConnected && fEncoder != 0 && fEncoderDownmix != fDownmix) {
    StopEncoder();
    // If the restart fails, fEncoder stays 0 while the state is still ecsConnected. The next
    // watchdog message then finds no encoder, stops the server and sets ecsError.
    try {
      StartEncoder();
    } catch (const std::exception& e) {
      LogMessage(lcError, e.what());
    }
  }
}

// Acts on the watchdog's message. One that was still queued when the connection went down is
// ignored through the state test, and one that finds the encoder playing changes nothing. The
// reason is read before StopEncoder clears the handle.
void TInternalServerEncoderConnection::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseBassEncEncoderConnection::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_ENCODER_DIED || fState != ecsConnected) return;
  const audio::DWORD active = fEncoder != 0 ? audio::EncodeIsActive(fEncoder) : audio::ACTIVE_STOPPED;
  if (active == audio::ACTIVE_PLAYING) return;
  const std::string why = fEncoder != 0 ? audio::EncodeGetFailure(fEncoder) : std::string("no encoder");
  StopEncoder();
  fServer.Stop();
  fWatchdog.reset();
  LogMessage(lcError, "Integrated streaming server lost its encoder: " + why);
  SetState(ecsError);
}

// The second parameter is ignored: titles reach the listeners' server without a delay.
void TInternalServerEncoderConnection::SetStreamTitle(const std::string& iTitle, bool) { fServer.SetTitle(iTitle); }

int TInternalServerEncoderConnection::GetServerPort() {
  TReadScope read(*this);
  return fState == ecsConnected ? fServer.Port() : 0;
}

int TInternalServerEncoderConnection::GetServerListeners() { return fServer.ClientCount(); }

}  // namespace skarvel

/*
 * Sends and receives signed JSON messages over UDP broadcast and acts on them. Settings enter
 * through Initialize or SetSettings and meet in StoreSettings, which registers the outgoing
 * command verb and rebuilds the socket. Outgoing messages pass from BroadcastMessage through
 * MakeDatagram; incoming ones run through Receive, which verifies, filters and then dispatches by
 * type. On-air changes of this instance arrive as queue messages in DoProcessMessage. Separate
 * mutexes guard settings, socket, sequence table and commands, and methods work on a copy from
 * GetSettings so that no settings lock is held while sending or calling services.
 */
#include "modules/TCPRemote/NetworkSync.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>
#include <cstdio>

#include "Classes/core/Clock.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/InstanceOnAir.h"
#include "Instance/services/CommandInterfaces.h"
#include "lib/SimpleTCPClient/TCPConnection.h"

namespace skarvel {

namespace {

const char* const kNetworkSyncCategory = "NetworkSync";
// Passed as the source when a peer's status takes this instance off air; DoProcessMessage compares
// against it so that such a change asks no other instance to take over.
const char* const kNetworkSyncSource = "NETWORKSYNC";
const char* const kNetworkSyncServer = "NetworkSync";
// Starts with a comma because the MAC is added as the last member of an object that already has
// others. MakeDatagram and Verify must use the same text.
const std::string kNetworkSyncMacTag = ",\"MAC\":\"";

// Returns the HMAC-SHA256 as lower-case hex. The 32 digest bytes always give 64 digits, the length
// Verify cuts out of a datagram.
std::string NetworkSyncHMAC(const std::string& iSecret, const std::string& iText) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), iSecret.data(), static_cast<int>(iSecret.size()),
       reinterpret_cast<const unsigned char*>(iText.data()), iText.size(), digest, &size);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < size; ++i) {
    // Zero-padded, so a byte of 10 gives "0a"; the buffer holds the two digits and the terminating
    // null.
    std::snprintf(pair, sizeof(pair), "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// Compares without leaving the position of the first difference in the time taken.
bool NetworkSyncSameMAC(const std::string& iA, const std::string& iB) {
  if (iA.size() != iB.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < iA.size(); ++i) diff |= static_cast<unsigned char>(iA[i] ^ iB[i]);
  return diff == 0;
}

// Now() counts days, hence the 86400000 milliseconds per day: half a day becomes 43200000.
int64_t NetworkSyncNowMs() { return std::llround(Now() * 86400000.0); }

}  // namespace

// Stops the socket while the members Receive works on still exist: fSeenMutex and fLastSequence
// are declared after fUDP and would be destroyed before it.
TNetworkSyncModule::~TNetworkSyncModule() { fUDP.Stop(); }

void TNetworkSyncModule::Initialize() {
  TModule::Initialize();
  TSettings settings;
  auto config = Instance().GetConfig();
  // Only decides how loudly ApplyUDP reports a missing secret: a warning with a configuration
  // category, a debug line without one.
  fSettingsChosen = config && config->ConfigExists(kNetworkSyncCategory);
  if (config) {
    settings.UDPEnabled = config->ReadOnOff(kNetworkSyncCategory, "UDP", "Enabled", true);
    settings.UDPPort = config->ReadInteger(kNetworkSyncCategory, "UDP", "Port", 9393);
    settings.UDPBindIP = config->ReadString(kNetworkSyncCategory, "UDP", "BindIP", "");
    settings.BroadcastAddress =
        config->ReadString(kNetworkSyncCategory, "UDP", "BroadcastAddress", settings.BroadcastAddress);
    settings.SharedSecret = config->ReadPassword(kNetworkSyncCategory, "UDP", "SharedSecret", "");
    settings.OnAirSyncEnabled = config->ReadOnOff(kNetworkSyncCategory, "OnAirSync", "Enabled", false);
    settings.ClientID = config->ReadString(kNetworkSyncCategory, "OnAirSync", "ClientID", "");
    settings.GroupID = config->ReadInteger(kNetworkSyncCategory, "OnAirSync", "GroupID", 0);
    settings.DefaultClientID = config->ReadString(kNetworkSyncCategory, "OnAirSync", "DefaultClientID", "");
    settings.CommandPrefixOutgoing =
        config->ReadString(kNetworkSyncCategory, "Commands", "OutgoingPrefix", settings.CommandPrefixOutgoing);
    // Reads IncomingPrefix0, IncomingPrefix1 and so on up to the first empty entry, so the
    // numbering must have no gap: with 0, 1 and 3 set, 3 is not read.
    for (int i = 0;; ++i) {
      const std::string prefix =
          config->ReadString(kNetworkSyncCategory, "Commands", "IncomingPrefix" + std::to_string(i), "");
      if (prefix.empty()) break;
      settings.CommandPrefixIncoming.push_back(prefix);
    }
    settings.AllowedCommands = config->ReadString(kNetworkSyncCategory, "Commands", "AllowedCommands", "");
  }
  if (MessageQueue()) MessageQueue()->SubscribeToMessage(MSG_INSTANCE_ONAIRCHANGE);
  // Must be set before StoreSettings, which otherwise stores the values and returns without
  // registering the command or opening the socket.
  fInitialized = true;
  StoreSettings(settings);
}

void TNetworkSyncModule::ServeCommands(const std::string& iPrefix) {
  std::lock_guard<std::mutex> guard(fCommandsMutex);
  // Nothing to do when this prefix is already registered, or when none is wanted and none is
  // served. A prefix whose registration did not happen earlier is tried again.
  if (iPrefix == fServedPrefix && (fCommandSet || iPrefix.empty())) return;
  fCommandsServed.reset();
  fCommandSet.reset();
  fServedPrefix = iPrefix;
  auto router = Instance().GetService<ICommandRouter>();
  if (iPrefix.empty() || !router || !MessageQueue()) return;
  TCommandSetBuilder<TNetworkSyncModule> set(std::string(kNetworkSyncServer) + " " + iPrefix);
  // With the prefix "NETWORK", the line "NETWORK STUDIO2 PLAYER 1-1 START" broadcasts "STUDIO2
  // PLAYER 1-1 START"; an instance with the incoming prefix "STUDIO2" then runs "PLAYER 1-1
  // START".
  set.Verb(iPrefix, TCommandShape::Text("<command>"),
           [](TNetworkSyncModule& iModule, const TCommandCall& iCall) {
             IPersistentObjectPtr data = CreatePersistentObject();
             data->SetString("Command", iCall.Arguments);
             iModule.BroadcastMessage("EXECUTE", data);
           })
      .Unlisted()
      .WithHelp("Sends the command to the other instances, whose incoming prefixes pick theirs",
                "STUDIO2 PLAYER 1-1 START");
  fCommandSet = router->RegisterCommands(set.Build());
  fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
}

void TNetworkSyncModule::Finalize() {
  {
    std::lock_guard<std::mutex> guard(fUDPMutex);
    fUDP.Stop();
  }
  // The empty prefix withdraws the registered command set and registers no new one.
  ServeCommands("");
  fInitialized = false;
  TModule::Finalize();
}

TNetworkSyncModule::TSettings TNetworkSyncModule::GetSettings() {
  std::lock_guard<std::mutex> guard(fSettingsMutex);
  return fSettings;
}

void TNetworkSyncModule::SetSettings(const TSettings& iSettings) {
  fSettingsChosen = true;
  StoreSettings(iSettings);
}

// Common end of Initialize and SetSettings. The lock is released before ApplyUDP, which calls
// GetSettings and would deadlock on the non-recursive mutex.
void TNetworkSyncModule::StoreSettings(const TSettings& iSettings) {
  {
    std::lock_guard<std::mutex> guard(fSettingsMutex);
    fSettings = iSettings;
    if (fSettings.ClientID.empty()) fSettings.ClientID = GetLocalComputerName();
    // Replaced under the same lock as the settings, because Receive takes its gate from the filter
    // under that lock.
    fFilter = std::make_unique<TNetworkCommandFilter>(fSettings.AllowedCommands);
  }
  if (!fInitialized) return;
  ServeCommands(iSettings.CommandPrefixOutgoing);
  ApplyUDP();
}

bool TNetworkSyncModule::Listening() {
  std::lock_guard<std::mutex> guard(fUDPMutex);
  return fUDP.Listening();
}

int TNetworkSyncModule::GetListeningPort() {
  std::lock_guard<std::mutex> guard(fUDPMutex);
  return fUDP.Port();
}

void TNetworkSyncModule::ApplyUDP() {
  const TSettings settings = GetSettings();
  std::lock_guard<std::mutex> guard(fUDPMutex);
  // The old socket goes first in every case, so switching UDP off or clearing the secret also ends
  // the listening.
  fUDP.Stop();
  if (!settings.UDPEnabled) return;
  ISystemLogPtr log = Instance().GetSystemLog();
  if (settings.SharedSecret.empty()) {
    if (log)
      log->Log(fSettingsChosen ? lcWarning : lcDebug,
               "Network Synchronization: no shared secret is set (\"UDP\" \"SharedSecret\"); "
               "nothing is sent or received");
    return;
  }
  std::vector<std::string> addresses = SplitBindIPs(settings.UDPBindIP);
  // Broadcasts reach only sockets bound to every address; the secret guards what arrives.
  if (addresses.empty()) addresses.push_back("0.0.0.0");
  fUDP.AllowBroadcast = true;
  fUDP.ReuseAddress = true;
  fUDP.ThreadName = "NetworkSync UDP";
  fUDP.OnDatagram = [this](const TUDPDatagram& iDatagram) { Receive(iDatagram); };
  try {
    fUDP.Start(addresses, settings.UDPPort);
    if (log) log->Log(lcInfo, "Network Synchronization: listening on UDP port " + std::to_string(fUDP.Port()));
  } catch (const std::exception& e) {
    // A failed start is logged and not passed on, so Initialize and SetSettings still complete.
    if (log) log->Log(lcError, std::string("Network Synchronization: ") + e.what());
  }
}

std::string TNetworkSyncModule::MakeDatagram(const std::string& iType, const IPersistentObjectPtr& iData) {
  const std::string secret = GetSettings().SharedSecret;
  IPersistentObjectPtr message = CreatePersistentObject();
  message->SetString("Type", iType);
  message->SetString("Sender", fSender);
  message->SetObject("Data", iData ? iData : CreatePersistentObject());
  // The first number sent is 1. Receivers start each sender at 0, so 1 is accepted, while a
  // message without a number reads as 0 and is dropped.
  message->SetNumber("Seq", static_cast<double>(++fSequence));
  message->SetNumber("Time", static_cast<double>(NetworkSyncNowMs()));
  // The hash is taken over the complete object, closing brace included, and the MAC member is then
  // inserted before that brace. Verify reverses this by cutting the member out and putting the
  // brace back.
  std::string text = message->AsJSon(false, true);
  // The MAC covers the text as sent, so the receiver checks the very bytes.
  text.insert(text.size() - 1, kNetworkSyncMacTag + NetworkSyncHMAC(secret, text) + "\"");
  return text;
}

void TNetworkSyncModule::BroadcastMessage(const std::string& iType, const std::shared_ptr<IPersistentStorage>& iData) {
  const TSettings settings = GetSettings();
  // Storage that is not an IPersistentObject becomes null here, and MakeDatagram then sends an
  // empty "Data" object.
  auto data = std::dynamic_pointer_cast<IPersistentObject>(iData);
  const std::string bytes = MakeDatagram(iType, data);
  std::lock_guard<std::mutex> guard(fUDPMutex);
  // The sequence number is already used up at this point; the gap does no harm, since receivers
  // ask only for a higher number, not the next one.
  if (!fUDP.Listening()) return;
  try {
    fUDP.SendTo(settings.BroadcastAddress, settings.UDPPort, bytes);
  } catch (const std::exception& e) {
    if (ISystemLogPtr log = Instance().GetSystemLog())
      log->Log(lcError, std::string("Network Synchronization: ") + e.what());
  }
}

void TNetworkSyncModule::Drop(const std::string& iPeer, const std::string& iWhy) {
  // The atomic increment gives each caller its own count, so concurrent drops cannot both log the
  // same number.
  const int64_t count = ++fDropped;
  // The first and then every hundredth: a flood must not flood the log too.
  if (count == 1 || count % 100 == 0)
    if (ISystemLogPtr log = Instance().GetSystemLog())
      log->Log(lcWarning, "Network Synchronization: datagram from " + iPeer + " dropped (" + iWhy + "); " +
                              std::to_string(count) + " dropped so far");
}

IPersistentObjectPtr TNetworkSyncModule::Verify(const std::string& iBytes) {
  const std::string secret = GetSettings().SharedSecret;
  const size_t tag = iBytes.rfind(kNetworkSyncMacTag);
  // The MAC member must be the exact end of the datagram: 8 bytes of tag, 64 hex digits and the
  // closing quote and brace, 74 bytes in all.
  if (secret.empty() || tag == std::string::npos || iBytes.size() != tag + kNetworkSyncMacTag.size() + 64 + 2 ||
      iBytes.compare(iBytes.size() - 2, 2, "\"}") != 0)
    return nullptr;
  const std::string mac = iBytes.substr(tag + kNetworkSyncMacTag.size(), 64);
  const std::string signedText = iBytes.substr(0, tag) + "}";
  // Compared before parsing, so text with a wrong MAC does not reach the JSON parser.
  if (!NetworkSyncSameMAC(mac, NetworkSyncHMAC(secret, signedText))) return nullptr;
  IPersistentObjectPtr message;
  try {
    message = std::dynamic_pointer_cast<IPersistentObject>(JSONToPersistentStorage(signedText));
  } catch (const std::exception&) {
    return nullptr;
  }
  return message;
}

void TNetworkSyncModule::Receive(const TUDPDatagram& iDatagram) {
  IPersistentObjectPtr message = Verify(iDatagram.Bytes);
  if (!message) return Drop(iDatagram.PeerIP, "not signed with the shared secret");
  const std::string sender = message->FindString("Sender", "");
  // Checked before age and sequence, so the module's own echoes are not counted as dropped.
  if (sender == fSender) return;  // our own broadcast coming back
  const auto sequence = static_cast<uint64_t>(message->FindInteger("Seq", 0));
  // The difference counts in both directions, so instances need clocks that agree to within
  // MaxAgeMs.
  if (std::llabs(NetworkSyncNowMs() - message->FindInteger("Time", 0)) > MaxAgeMs)
    return Drop(iDatagram.PeerIP, "stale");
  {
    std::lock_guard<std::mutex> guard(fSeenMutex);
    // An unknown sender starts at 0. After 9 has been accepted, a late 8 is dropped as well as a
    // second 9.
    uint64_t& last = fLastSequence[sender];
    if (sequence <= last) return Drop(iDatagram.PeerIP, "repeated");
    last = sequence;
  }
  const std::string type = message->FindString("Type", "");
  IPersistentObjectPtr data = message->FindObjectOrEmpty("Data");
  // Observers get every message that passed the checks, whatever its type or group, before the
  // built-in handling below.
  NotifyObserversData(MSG_MESSAGE_RECEIVED, MakeVariantArray({type, sender}), data);
  const TSettings settings = GetSettings();
  const bool sameGroup = data->FindInteger("Group", 0) == settings.GroupID;
  if (type == "ONAIR_STATUS" && settings.OnAirSyncEnabled && sameGroup) {
    HandleOnAirStatus(data, sender);
  } else if (type == "ONAIR_REQUEST" && settings.OnAirSyncEnabled && sameGroup &&
             data->FindString("Client", "") == settings.ClientID) {
    if (!Instance().GetOnAir()) {
      if (auto onAir = Instance().GetService<IInstanceOnAir>()) {
        SyncLog("on air at the request of another instance");
        onAir->SetOnAirEx(true, "");
      } else {
        SyncLog("cannot go on air at the request of another instance: the instance has no on-air control");
      }
    }
  } else if (type == "EXECUTE") {
    const std::string command = data->FindString("Command", "");
    for (const std::string& prefix : settings.CommandPrefixIncoming) {
      // The space is part of the match, so "STUDIO2" does not pick up "STUDIO21 PLAYER". The first
      // matching prefix ends the search, so a command runs at most once here.
      if (!command.starts_with(prefix + " ")) continue;
      TCommandGate gate;
      {
        std::lock_guard<std::mutex> guard(fSettingsMutex);
        gate = fFilter->Gate(Instance(), "Network Synchronization");
      }
      if (auto router = Instance().GetService<ICommandRouter>())
        router->ExecuteCommand(command.substr(prefix.size() + 1), gate);
      break;
    }
  }
}

void TNetworkSyncModule::HandleOnAirStatus(const IPersistentObjectPtr& iData, const std::string& iSender) {
  if (!Instance().GetOnAir()) return;
  auto onAir = Instance().GetService<IInstanceOnAir>();
  if (!onAir) return SyncLog("cannot go off air: the instance has no on-air control");
  const TSettings settings = GetSettings();
  const int64_t since = fOnAirSince.load();
  // A start of 0 while on air means the change message has not been processed yet, which counts as
  // just gone on air. Otherwise 1500 ms after the start still settles by ID, and 2000 ms no longer
  // does.
  const bool settling = since == 0 || TickCount64() - since < SettleMs;
  if (settling) {
    // Both went on air at about the same moment: the lower client ID (then
    // sender) stays and tells the other again, whichever message came first.
    const std::string theirs = iData->FindString("Client", "");
    // Both sides compare the same pair from opposite ends: "STUDIO1" stays against "STUDIO2",
    // which leaves. Equal IDs fall back to the sender GUIDs.
    const bool weStay = settings.ClientID != theirs ? settings.ClientID < theirs : fSender < iSender;
    if (weStay) {
      SyncLog("stays on air: \"" + theirs + "\" went on air at the same moment");
      SendOnAirStatus();
      return;
    }
  }
  SyncLog("off air: \"" + iData->FindString("Client", "") + "\" went on air");
  onAir->SetOnAirEx(false, kNetworkSyncSource);
}

void TNetworkSyncModule::SyncLog(const std::string& iText) {
  if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcInfo, "Network Synchronization: " + iText);
}

void TNetworkSyncModule::SendOnAirStatus() {
  const TSettings settings = GetSettings();
  IPersistentObjectPtr data = CreatePersistentObject();
  data->SetNumber("Group", settings.GroupID);
  data->SetString("Client", settings.ClientID);
  BroadcastMessage("ONAIR_STATUS", data);
}

void TNetworkSyncModule::DoProcessMessage(const TMessageRec& iMessage) {
  TModule::DoProcessMessage(iMessage);
  const TSettings settings = GetSettings();
  if (iMessage.MessageType == MSG_INSTANCE_ONAIRCHANGE && iMessage.DataCount() >= 1) {
    const bool onAir = iMessage.DataAt(0).AsBoolean();
    // At least 1, because 0 stands for off air. Recorded even with synchronisation off, so the
    // time is right if it is switched on later.
    fOnAirSince = onAir ? std::max<int64_t>(TickCount64(), 1) : 0;
    if (!settings.OnAirSyncEnabled) return;
    const std::string source = iMessage.DataCount() > 1 ? iMessage.DataAt(1).AsString() : std::string();
    if (onAir) {
      SendOnAirStatus();
    } else if (source != kNetworkSyncSource && !settings.DefaultClientID.empty()) {
      // Asks the default instance to take over; Receive there acts when group and client ID match
      // its own. If this instance is itself the default, its own request is ignored as an echo.
      IPersistentObjectPtr data = CreatePersistentObject();
      data->SetNumber("Group", settings.GroupID);
      data->SetString("Client", settings.DefaultClientID);
      BroadcastMessage("ONAIR_REQUEST", data);
    }
  }
}

}  // namespace skarvel

/*
 * Talks to the scheduling server by XML over HTTP and converts between its numbered song fields
 * and playlist items. A public call builds a request for one station, adds field numbers or
 * values, and passes it to PerformRequest, which takes care of the login token and calls Exchange
 * for the transfer. Replies become TSong records through CreateSongFromXML, and
 * SongDataToPlaylistItem and PlaylistItemToSongData convert song data to and from items. Shared by
 * the calls are a private copy of the settings and the login token.
 */
#include "modules/Nexus/NexusBackend.h"

#include <atomic>
#include <cmath>
#include <thread>

#include "Classes/core/Clock.h"
#include "Classes/core/DebugTools.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/MaskSecrets.h"
#include "Classes/text/PathTools.h"
#include "Instance/files/Streams.h"
#include "Instance/services/HttpClient.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

INexusBackend::~INexusBackend() = default;

namespace {

// Takes a reply body in, refusing one larger than the limit, and notes
// when the last bytes came for the watchdog.
class TNexusReplyStream final : public TStream {
public:
  // The activity clock starts with the object, so the time until the first byte of the reply
  // counts as silence too.
  explicit TNexusReplyStream(size_t iMaxBytes) : fMaxBytes(iMaxBytes), LastActivity(TickCount64()) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* iBuffer, int64_t iCount) override {
    // The test comes before the append, so Text never grows past the limit; the exception leaves
    // through the HTTP client's Post.
    if (Text.size() + static_cast<size_t>(iCount) > fMaxBytes)
      throw ENexusProtocolError("The reply exceeds the limit of " + std::to_string(fMaxBytes) + " bytes");
    Text.append(static_cast<const char*>(iBuffer), static_cast<size_t>(iCount));
    LastActivity.store(TickCount64());
    return iCount;
  }
  // The stream only ever appends: a seek moves nothing and reports the present size.
  int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(Text.size()); }
  std::string Text;

private:
  size_t fMaxBytes;

public:
  // Written by the transferring thread and read by the watchdog thread, hence atomic.
  std::atomic<int64_t> LastActivity;
};

// Ends an HTTP transfer on the clock: after iSilenceMs without a byte of the
// reply, or iTotalMs after the start. Stopped (and joined) when it goes.
class TNexusExchangeWatchdog {
public:
  // The thread starts in the initialiser list and uses Expired and fDone at once, so fThread must
  // stay the last member declared. The client and the reply are held by reference and must outlive
  // the watchdog.
  TNexusExchangeWatchdog(TIdHTTPEx& iClient, TNexusReplyStream& iReply, int64_t iSilenceMs, int64_t iTotalMs)
      : fThread([this, &iClient, &iReply, iSilenceMs, iTotalMs]() noexcept {
          const int64_t end = TickCount64() + iTotalMs;
          for (;;) {
            const int64_t now = TickCount64();
            // The deadline is worked out anew on each pass. With 30000 ms of silence allowed and
            // bytes arriving at 20000, the wait that ends at 30000 finds the deadline moved to
            // 50000 and sleeps another 20000, unless the total limit comes first.
            const int64_t silentUntil = iReply.LastActivity.load() + iSilenceMs;
            if (now >= end || now >= silentUntil) {
              // The reason is stored before the disconnect, because the disconnect is what makes
              // the transfer fail and sends Exchange to read it.
              Expired = now >= end ? "The server did not finish its reply within " + std::to_string(iTotalMs / 1000) +
                                         " seconds"
                                   : "The server sent nothing for " + std::to_string(iSilenceMs / 1000) + " seconds";
              iClient.Disconnect();
              return;
            }
            // Waiting on the event rather than sleeping lets the destructor end the thread at once
            // when a transfer finishes early.
            if (fDone.WaitFor(std::min(end, silentUntil) - now)) return;
          }
        }) {}
  ~TNexusExchangeWatchdog() {
    fDone.SetEvent();
    fThread.join();
  }
  TNexusExchangeWatchdog(const TNexusExchangeWatchdog&) = delete;
  TNexusExchangeWatchdog& operator=(const TNexusExchangeWatchdog&) = delete;
  // Why the transfer was ended; empty while it was not. Read after the transfer.
  std::string Expired;

private:
  TEvent fDone;
  std::thread fThread;
};

// Two errors "a" and "b" become "a, b"; an empty list gives an empty text.
std::string JoinErrors(const std::vector<std::string>& iErrors) {
  std::string result;
  for (const std::string& error : iErrors) result += (result.empty() ? "" : ", ") + error;
  return result;
}

// The value as a time value; iDefault for an empty or unreadable text.
TTimeValue TimeValueOrDefault(const std::string& iText, TTimeValue iDefault) {
  if (iText.empty()) return iDefault;
  try {
    return StrToTimeValueDef(iText, iDefault);
  } catch (const std::exception&) {
    return iDefault;
  }
}

std::string MinutesSeconds(TTimeValue iSeconds) { return FormatTimeValue("nn:ss", false, iSeconds); }

// Field number 0 means that the field is not mapped for the station, so nothing is requested for
// it. The two helpers below keep the same rule.
void AddFieldNumber(const ISXMLNodePtr& iFields, int32_t iNumber) {
  if (iNumber == 0) return;
  ISXMLNodePtr field = iFields->GetOwnerDocument()->CreateElement("field");
  field->SetAttribute("id", std::to_string(iNumber));
  iFields->AppendChild(field);
}

// Only the number decides whether a field is sent: an empty value for a mapped field still goes
// out.
void AddFieldValue(const ISXMLNodePtr& iSong, int32_t iNumber, const std::string& iValue) {
  if (iNumber == 0) return;
  iSong->AddChild("field", iValue)->SetAttribute("id", std::to_string(iNumber));
}

// An unmapped field, one absent from the reply and one without readable text all give an empty
// string, so callers cannot tell them apart.
std::string FieldText(const ISXMLNodePtr& iSong, int32_t iNumber) {
  if (iNumber == 0) return {};
  ISXMLNodePtr field = iSong->SelectNode("field[@id='" + std::to_string(iNumber) + "']");
  if (!field) return {};
  try {
    return field->GetNodeText();
  } catch (const std::exception&) {
    return {};  // markup where the value belongs: no value
  }
}

}  // namespace

TNexusBackendPtr CreateNexusBackend(IInstanceData& iInstance, const INexusBackendSettingsPtr& iSettings) {
  return CreateInstanceObject<TNexusBackend>(iInstance, iSettings);
}

// The settings are cloned, so later edits to the caller's object do not change a backend already
// created. A clone without the expected interface is refused here, which lets the other methods
// use fSettings without a check.
TNexusBackend::TNexusBackend(IInstanceData& iInstance, const INexusBackendSettingsPtr& iSettings)
    : TUpdateObject(iInstance), fSettings(std::dynamic_pointer_cast<INexusBackendSettings>(iSettings->Clone())) {
  if (!fSettings) throw EIntfCastError("Interface not supported: INexusBackendSettings");
}

TNexusRequest TNexusBackend::PrepareRequest(const std::string& iCommand, TNexusStationType iStation) {
  return PrepareRequestForStationID(iCommand, fSettings->GetStationConfig(iStation).ID);
}

TNexusRequest TNexusBackend::PrepareRequestForStationID(const std::string& iCommand, const std::string& iStation) {
  return PrepareNexusRequest(iCommand, iStation);
}

// Writes go to the master station as soon as it has an ID, otherwise to the default one. Station,
// field numbers and song key must all follow this one choice, so SaveSong and ImportSong ask once
// and keep the answer.
TNexusStationType TNexusBackend::WriteStation() {
  return fSettings->GetStationConfig(nstMaster).ID.empty() ? nstDefault : nstMaster;
}

// Makes one HTTP round trip without looking at errors the server reports inside the reply; that is
// left to Login and PerformRequest.
TNexusReply TNexusBackend::Exchange(const TNexusRequest& iRequest) {
  const std::string url = fSettings->GetFullURL();
  const std::string body = EncodeNexusRequest(iRequest);
  TIdHTTPEx http(&Instance(), true, TIdHTTPEx::DEFAULT_READ_TIMEOUT);
  http.Request.ContentType = "text/xml; charset=utf-8";
  http.Request.Accept = "text/xml, */*";
  // The silence limit is at least one second, even with a shorter read timeout: 500 ms becomes
  // 1000. The total limit is a multiple of it.
  const int64_t silence = std::max(1000, http.GetReadTimeout());
  TNexusReplyStream reply(fMaxReplyBytes);
  std::string expired;
  {
    // The inner block joins the watchdog thread before the reply is decoded and before http and
    // reply are destroyed.
    TNexusExchangeWatchdog watchdog(http, reply, silence, silence * ExchangeTimeoutFactor);
    try {
      http.Post(url, body, reply);
    } catch (const EIdSilentException&) {
      // A disconnect made by the watchdog arrives here as a silent exception. The stored reason
      // tells it from any other one, which is passed on unchanged.
      expired = watchdog.Expired;
      if (expired.empty()) throw;
    }
  }
  if (!expired.empty()) throw EIdHTTPError(expired);
  return DecodeNexusReply(reply.Text, fMaxReplyBytes);
}

// Uses Exchange directly, since PerformRequest itself calls Login when a token is missing. The
// token is only returned; PerformRequest stores it once a request made with it has succeeded.
std::string TNexusBackend::Login() {
  TNexusRequest request = PrepareRequest("getAuthToken", nstDefault);
  request.Contents->AddChild("username", fSettings->GetNexusUser());
  request.Contents->AddChild("password", fSettings->GetNexusPassword());
  TNexusReply reply = Exchange(request);
  if (!reply.Errors.empty()) throw Exception("Nexus authentication error: " + JoinErrors(reply.Errors));
  if (!reply.Contents) throw Exception("No contents found in authentication reply");
  const std::string token = reply.Contents->GetChildNodeText("authToken", "");
  if (token.empty()) throw Exception("No authToken found in authentication reply");
  return token;
}

// Sends a request with the stored token and logs in at most once per call, either beforehand when
// a user is set but no token is known, or after the server rejects the token. The same request is
// then sent again. With iIgnoreContents a reply without contents is accepted, as the writing calls
// need.
TNexusReply TNexusBackend::PerformRequest(const TNexusRequest& iRequest, bool iIgnoreContents) {
  std::string token = ReadField(fAuthToken);
  bool loggedIn = false;
  if (!fSettings->GetNexusUser().empty() && token.empty()) {
    token = Login();
    loggedIn = true;
  }
  try {
    for (;;) {
      if (!token.empty()) SetNexusRequestToken(iRequest, token);
      TNexusReply reply = Exchange(iRequest);
      if (!reply.Errors.empty()) {
        // Only the first error is searched for the token text. The loggedIn flag ends the loop: a
        // token rejected right after a login is reported as an error instead of causing another
        // login.
        if (!loggedIn && reply.Errors.front().find("authentication token") != std::string::npos) {
          token = Login();
          loggedIn = true;
          continue;
        }
        throw Exception("Server replied: " + JoinErrors(reply.Errors));
      }
      if (!reply.Contents && !iIgnoreContents) throw Exception("Contents not found");
      // A new token is kept only after the server has accepted it, inside an update scope because
      // other calls read the same field.
      if (loggedIn) {
        TUpdateScope update(*this);
        fAuthToken = token;
        update.End();
      }
      return reply;
    }
  } catch (const std::exception& e) {
    // Whatever failed inside the loop reaches the caller as a plain Exception, so callers cannot
    // tell a timeout from a server error by its type. URL passwords are masked in the text.
    SaveDebugBugReport(Instance(), false);
    throw Exception("Request error: " + MaskURLPasswordsInText(e.what()));
  }
}

// Lists the field numbers the reply should carry. Cue position fields are always included,
// attributes only on request, and CreateSongFromXML must be given the same station so that it
// looks up the same numbers.
void TNexusBackend::AddFieldsToRequest(const TNexusRequest& iRequest, TNexusStationType iStation,
                                       TNexusFixedFields iFields, bool iIncludeAttributes) {
  const TNexusStationConfig config = fSettings->GetStationConfig(iStation);
  ISXMLNodePtr fields = iRequest.Document->CreateElement("fields");
  iRequest.Contents->AppendChild(fields);
  for (TNexusFixedField field : iFields) AddFieldNumber(fields, config.FixedFields[field]);
  for (int32_t number : config.CuePositionFields) AddFieldNumber(fields, number);
  if (iIncludeAttributes)
    for (const TNexusAttributeField& attribute : config.AttributeFields) AddFieldNumber(fields, attribute.Field);
}

// Reads every mapped field, whether it was requested or not; fields that were not requested simply
// come out empty.
TSong TNexusBackend::CreateSongFromXML(const ISXMLNodePtr& iNode, TNexusStationType iStation) {
  const TNexusStationConfig config = fSettings->GetStationConfig(iStation);
  TSong song;
  song.SongID = iNode->GetAttribute("songId");
  song.CutID = iNode->GetAttribute("cutId");
  for (int field = 0; field < NEXUS_FIXED_FIELD_COUNT; ++field)
    song.Data.FixedFieldValues[field] = FieldText(iNode, config.FixedFields[field]);
  for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
    song.Data.CuePositionFieldValues[type] = FieldText(iNode, config.CuePositionFields[type]);
  song.Data.AttributeValues = Instance().GetFactory().CreateStrings();
  for (const TNexusAttributeField& attribute : config.AttributeFields)
    song.Data.AttributeValues->SetValue(attribute.Name, FieldText(iNode, attribute.Field));
  return song;
}

// The callback fills the query element with the search conditions; without one the element stays
// empty. Results keep the order of the reply, for which artist and then title are requested as
// ascending sort keys.
std::vector<TSong> TNexusBackend::QuerySongs(const TQueryCallback& iCallback, TNexusStationType iStation,
                                             TNexusFixedFields iFields, bool iIncludeAttributes) {
  const TNexusStationConfig config = fSettings->GetStationConfig(iStation);
  TNexusRequest request = PrepareRequest("getSongsByQuery", iStation);
  ISXMLNodePtr query = request.Document->CreateElement("query");
  request.Contents->AppendChild(query);
  if (iCallback) iCallback(query);
  ISXMLNodePtr sortKeys = request.Document->CreateElement("sortKeys");
  request.Contents->AppendChild(sortKeys);
  for (TNexusFixedField field : {nffArtist, nffTitle}) {
    ISXMLNodePtr key = request.Document->CreateElement("sortKey");
    key->SetAttribute("type", "fieldName");
    key->SetAttribute("target", std::to_string(config.FixedFields[field]));
    key->SetAttribute("order", "asc");
    sortKeys->AppendChild(key);
  }
  AddFieldsToRequest(request, iStation, iFields, iIncludeAttributes);
  TNexusReply reply = PerformRequest(request, false);
  std::vector<TSong> result;
  for (const ISXMLNodePtr& song : reply.Contents->SelectNodes("songList/song"))
    result.push_back(CreateSongFromXML(song, iStation));
  return result;
}

TSong TNexusBackend::GetSong(const std::string& iSongID) {
  TNexusRequest request = PrepareRequest("getSongInfo", nstDefault);
  AddSongListSong(request)->SetAttribute("songId", iSongID);
  AddFieldsToRequest(request, nstDefault, AllNexusFixedFields, true);
  TNexusReply reply = PerformRequest(request, false);
  ISXMLNodePtr found = reply.Contents->SelectNode("songList/song");
  // Thrown outside PerformRequest, so it keeps its own type and callers can tell an unknown song
  // from a failed request.
  if (!found) throw ENexusSongNotFound("Invalid song ID: " + iSongID);
  return CreateSongFromXML(found, nstDefault);
}

// Builds the item in layers, each overriding the one before: the file or a dummy, then the stored
// metadata, then the single fields, and last the cue positions. Changing the order changes which
// source wins.
void TNexusBackend::SongDataToPlaylistItem(const TSongData& iSong, IPlaylistItemPtr& oItem, bool& oHasMetadata) {
  const auto& values = iSong.FixedFieldValues;
  ISXMLDocumentPtr metadata;
  if (!values[nffMetadata].empty()) {
    try {
      metadata = CreateXMLDocFromXML(values[nffMetadata]);
      if (!metadata->GetDocumentElement()) throw Exception("The metadata has no element");
    } catch (const std::exception& e) {
      // Unreadable metadata is treated as absent, so the file gets the default import tasks below
      // instead of the song being refused.
      metadata = nullptr;
      if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, std::string("Error restoring metadata: ") + e.what());
    }
  }
  const std::string audioPath = fSettings->GetAudioPath();
  std::string path;
  IPlaylistItemPtr item;
  if (!values[nffFilename].empty()) {
    // A relative name is joined to the audio folder; with absolute names set, or no folder given,
    // the field is used as it stands. Folder "D:\Audio" and field "a.mp3" give "D:\Audio\a.mp3" on
    // Windows.
    path = fSettings->GetAbsoluteFilenames() || audioPath.empty()
               ? values[nffFilename]
               : IncludeTrailingPathDelimiter(audioPath) + values[nffFilename];
    TFileImportTasks tasks;
    // Without metadata the file is examined with the default tasks, except the database lookup and
    // the automatic saving, as the data already comes from a database.
    if (!metadata) {
      tasks = GetFactoryDefaultImportTasks(Instance());
      tasks.Exclude(fitDatabaseLookup);
      tasks.Exclude(fitAutoSaveSMD);
    }
    IFilePlaylistItemPtr file = Instance().RequireService<IFilePlaylistItemFactory>()->CreateFilePlaylistItem(path, tasks);
    item = std::dynamic_pointer_cast<IPlaylistItem>(file);
    // The server's duration is only a fallback for a file that yielded none; an unreadable text
    // leaves it at 0.
    if (item->GetDuration() == 0) item->SetDuration(TimeValueOrDefault(values[nffDuration], 0));
    const std::string cachePath = fSettings->GetCacheAudioPath();
    if (!cachePath.empty()) file->SetCacheFilename(IncludeTrailingPathDelimiter(cachePath) + values[nffFilename]);
  } else {
    item = Instance().GetFactory().CreateDummyPlaylistItem();
  }
  oHasMetadata = false;
  if (metadata) {
    try {
      // Only a complete restore sets oHasMetadata. A failure is logged and the item goes on with
      // the single fields.
      item->Assign(CreatePlaylistItemFromXML(Instance(), metadata->GetDocumentElement()));
      oHasMetadata = true;
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, std::string("Error restoring metadata: ") + e.what());
    }
  }
  item->SetArtist(values[nffArtist]);
  item->SetTitle(values[nffTitle]);
  item->SetComment(values[nffComment]);
  item->SetEndType(values[nffEndType]);
  // An unknown or empty key keeps the type the item already has.
  item->SetItemType(TEnum<TPlaylistItemType>::FromKey(values[nffItemType], item->GetItemType()));
  if (iSong.AttributeValues) item->GetAttributes()->MergeValues(iSong.AttributeValues);
  item->SetIconFilename(values[nffIconFilename]);
  // Assigning the metadata may have brought in another file name, so the path built from the field
  // is set again.
  if (item->IsFile()) item->AsFile()->SetFilename(path);
  if (item->IsCueable()) {
    static constexpr TCuePositionType ramps[] = {ptRamp1, ptRamp2, ptRamp3};
    // Adding i to the first ramp field relies on the three ramp fields following one another in
    // the enumeration. An empty text keeps the present position.
    for (int i = 0; i < 3; ++i)
      item->SetCuePosition(ramps[i], TimeValueOrDefault(values[nffRamp1MMSS + i], item->GetCuePosition(ramps[i])));
    // Whole seconds come after the minutes form and win when both are filled: "00:12" with "15"
    // gives 15.
    for (int i = 0; i < 3; ++i)
      if (!values[nffRamp1Seconds + i].empty())
        item->SetCuePosition(ramps[i], StrToFloatDotDef(values[nffRamp1Seconds + i], item->GetCuePosition(ramps[i])));
    // Dedicated cue position fields are applied last, so a mapped ramp field here overrides both
    // ramp forms above.
    for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
      item->SetCuePosition(TCuePositionType(type),
                           TimeValueOrDefault(iSong.CuePositionFieldValues[type],
                                              item->GetCuePosition(TCuePositionType(type))));
  }
  // Set at the very end, so an exception on the way leaves the caller's item as it was.
  oItem = item;
}

// Fills all values regardless of the station's mapping; AddSongFields later picks those that are
// mapped and wanted.
TSongData TNexusBackend::PlaylistItemToSongData(const IPlaylistItemPtr& iItem) {
  TSongData data;
  auto& values = data.FixedFieldValues;
  values[nffArtist] = values[nffArtistKeywords] = iItem->GetArtist();
  values[nffTitle] = values[nffTitleKeywords] = iItem->GetTitle();
  values[nffComment] = iItem->GetComment();
  values[nffEndType] = iItem->GetEndType();
  values[nffItemType] = TEnum<TPlaylistItemType>::ToKey(iItem->GetItemType());
  values[nffDuration] = MinutesSeconds(iItem->GetEffectivePlaybackDuration());
  if (iItem->IsFile()) {
    std::string filename = iItem->AsFile()->GetFilename();
    const std::string audioPath = fSettings->GetAudioPath();
    if (!fSettings->GetAbsoluteFilenames() && !audioPath.empty() && filename.starts_with(audioPath))
      filename.erase(0, std::min(filename.size(), IncludeTrailingPathDelimiter(audioPath).size()));
    values[nffFilename] = filename;
  }
  values[nffIconFilename] = iItem->GetIconFilename();
  values[nffMetadata] = iItem->GetFilteredXML(0x90);
  values[nffID] = iItem->GetDatabaseID();
  if (iItem->IsCueable()) {
    static constexpr TCuePositionType ramps[] = {ptRamp1, ptRamp2, ptRamp3};
    for (int i = 0; i < 3; ++i) {
      const TTimeValue position = iItem->GetCuePosition(ramps[i]);
      const auto seconds = static_cast<int64_t>(std::trunc(position));
      // The fraction is cut off, so 12.7 is sent as "12". Anything below one second becomes an
      // empty text, which on reading leaves the minutes form in force.
      values[nffRamp1Seconds + i] = seconds == 0 ? std::string() : std::to_string(seconds);
      values[nffRamp1MMSS + i] = MinutesSeconds(position);
    }
    const TNexusCuePositionFormats formats = fSettings->GetCuePositionFormats();
    for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
      data.CuePositionFieldValues[type] =
          FormatTimeValue(formats[type], false, iItem->GetCuePosition(TCuePositionType(type)));
  }
  // The attributes are copied into a list of their own, so the song data does not share the item's
  // list.
  data.AttributeValues = Instance().GetFactory().CreateStrings();
  data.AttributeValues->Assign(iItem->GetAttributes());
  return data;
}

// Writes values under the numbers of the given configuration, which must belong to the station the
// request was prepared for.
void TNexusBackend::AddSongFields(const ISXMLNodePtr& iSong, const TNexusStationConfig& iConfig,
                                  const TSongData& iData, TNexusFixedFields iFields, bool iIncludeCueMarkers,
                                  bool iIncludeAttributes) {
  for (TNexusFixedField field : iFields)
    AddFieldValue(iSong, iConfig.FixedFields[field], iData.FixedFieldValues[field]);
  if (iIncludeCueMarkers)
    for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
      AddFieldValue(iSong, iConfig.CuePositionFields[type], iData.CuePositionFieldValues[type]);
  if (iIncludeAttributes)
    for (const TNexusAttributeField& attribute : iConfig.AttributeFields)
      AddFieldValue(iSong, attribute.Field,
                    iData.AttributeValues ? iData.AttributeValues->GetValue(attribute.Name) : std::string());
}

// Updates an existing song. The master station identifies it by cut ID, any other by song ID, so
// the matching ID has to be filled in iSong.
void TNexusBackend::SaveSong(const TSong& iSong, TNexusFixedFields iFields, bool iIncludeCueMarkers,
                             bool iIncludeAttributes) {
  const TNexusStationType station = WriteStation();
  TNexusRequest request = PrepareRequest("updateSongs", station);
  ISXMLNodePtr song = AddSongListSong(request);
  if (station == nstMaster)
    song->SetAttribute("cutId", iSong.CutID);
  else
    song->SetAttribute("songId", iSong.SongID);
  // Fields that must not be updated and read-only ones are taken out here, whatever the caller
  // asked for.
  AddSongFields(song, fSettings->GetStationConfig(station), iSong.Data,
                iFields - NeverUpdateNexusFixedFields - ReadOnlyNexusFixedFields, iIncludeCueMarkers,
                iIncludeAttributes);
  PerformRequest(request, true);
}

// Adds a song, so no ID is sent. Unlike SaveSong it removes only the read-only fields: those
// barred from updates may still be given on import. Cue position fields are left out.
void TNexusBackend::ImportSong(const TSongData& iSong, TNexusFixedFields iFields, bool iIncludeAttributes) {
  const TNexusStationType station = WriteStation();
  TNexusRequest request = PrepareRequest("importSongs", station);
  ISXMLNodePtr song = AddSongListSong(request);
  AddSongFields(song, fSettings->GetStationConfig(station), iSong, iFields - ReadOnlyNexusFixedFields, false,
                iIncludeAttributes);
  PerformRequest(request, true);
}

}  // namespace skarvel

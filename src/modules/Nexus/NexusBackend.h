#pragma once
// The client of the scheduling server's XML interface: builds requests,
// logs in to the server's token service when needed (and once more when the
// server calls the token stale), performs each exchange over HTTP, and turns
// the server's songs into playlist items and back. Every other part of the
// module goes through it; none opens its own connection.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/UpdateObject.h"
#include "modules/Nexus/NexusBackendSettings.h"
#include "modules/Nexus/NexusProtocol.h"

namespace skarvel {

class IPlaylistItem;
using IPlaylistItemPtr = std::shared_ptr<IPlaylistItem>;

// The server has no song of the requested ID.
SKARVEL_DECLARE_EXCEPTION(ENexusSongNotFound, Exception);

class INexusBackend : public virtual IInterface {
public:
  static constexpr TGUID IID = "{F040F62F-F017-45F4-9B8D-65B2D5E5B056}"_guid;
  ~INexusBackend() override;
  virtual TNexusRequest PrepareRequest(const std::string& iCommand, TNexusStationType iStation) = 0;
  virtual TNexusRequest PrepareRequestForStationID(const std::string& iCommand, const std::string& iStation) = 0;
  // Logs in when needed, sends the request and checks the reply. Every
  // failure of the exchange is raised as "Request error: %s".
  virtual TNexusReply PerformRequest(const TNexusRequest& iRequest, bool iIgnoreContents) = 0;
};
using INexusBackendPtr = std::shared_ptr<INexusBackend>;
SKARVEL_REGISTER_INTERFACE(INexusBackend);

// Fills in the conditions of a song query (its "query" element).
using TQueryCallback = std::function<void(const ISXMLNodePtr& iQuery)>;

class TNexusBackend : public TUpdateObject, public virtual INexusBackend {
  SKARVEL_CLASS(TNexusBackend, TUpdateObject)

public:
  // Works on a copy of the settings: later edits do not reach it.
  TNexusBackend(IInstanceData& iInstance, const INexusBackendSettingsPtr& iSettings);

  TNexusRequest PrepareRequest(const std::string& iCommand, TNexusStationType iStation) override;
  TNexusRequest PrepareRequestForStationID(const std::string& iCommand, const std::string& iStation) override;
  TNexusReply PerformRequest(const TNexusRequest& iRequest, bool iIgnoreContents) override;

  INexusBackendSettingsPtr GetSettings() const { return fSettings; }
  // The station whose songs are written: the master when it has an ID.
  TNexusStationType WriteStation();

  // A "fields" element naming the mapped fixed fields of iFields, all mapped
  // cue position fields and, when asked, the attribute fields.
  void AddFieldsToRequest(const TNexusRequest& iRequest, TNexusStationType iStation, TNexusFixedFields iFields,
                          bool iIncludeAttributes);
  TSong CreateSongFromXML(const ISXMLNodePtr& iNode, TNexusStationType iStation);
  std::vector<TSong> QuerySongs(const TQueryCallback& iCallback, TNexusStationType iStation,
                                TNexusFixedFields iFields, bool iIncludeAttributes);
  // ENexusSongNotFound "Invalid song ID: %s" when the server has none.
  TSong GetSong(const std::string& iSongID);
  void SongDataToPlaylistItem(const TSongData& iSong, IPlaylistItemPtr& oItem, bool& oHasMetadata);
  TSongData PlaylistItemToSongData(const IPlaylistItemPtr& iItem);
  void SaveSong(const TSong& iSong, TNexusFixedFields iFields, bool iIncludeCueMarkers, bool iIncludeAttributes);
  void ImportSong(const TSongData& iSong, TNexusFixedFields iFields, bool iIncludeAttributes);

  // The largest reply taken in; tests lower it.
  void SetMaxReplyBytes(size_t iValue) { fMaxReplyBytes = iValue; }

  // How long a whole exchange may take, as a multiple of the read time-out:
  // a server that keeps trickling bytes is given up as one that falls silent.
  static constexpr int ExchangeTimeoutFactor = 3;

private:
  // One HTTP exchange: the reply, or the error of the transport or the reading.
  TNexusReply Exchange(const TNexusRequest& iRequest);
  std::string Login();
  void AddSongFields(const ISXMLNodePtr& iSong, const TNexusStationConfig& iConfig, const TSongData& iData,
                     TNexusFixedFields iFields, bool iIncludeCueMarkers, bool iIncludeAttributes);

  INexusBackendSettingsPtr fSettings;
  std::string fAuthToken;
  size_t fMaxReplyBytes = NexusMaxReplyBytes;
};
using TNexusBackendPtr = std::shared_ptr<TNexusBackend>;

// A new client on a copy of the settings.
TNexusBackendPtr CreateNexusBackend(IInstanceData& iInstance, const INexusBackendSettingsPtr& iSettings);

}  // namespace skarvel

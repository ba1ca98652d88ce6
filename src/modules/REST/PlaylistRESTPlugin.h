#pragma once
// The content of the on-air playlists as JSON and XML, with each item's state
// of play, start time, player and position.
#include "Playlist/engine/PlayerInterfaces.h"
#include "modules/REST/api/BaseRESTPlugin.h"

namespace skarvel {

struct TPlaybackInfo {
  TPlaybackState State = pbsNone;
  bool Linked = false;
  std::string StateText;
  std::string Time;
  int PlayerIndex = -1;
  TTimeValue PlaybackPosition = -1, PlaybackEnd = 0, DisplayEnd = 0;
};

// The "Time" of an item in the playlist content: a played item's real start
// (its start when no real one was kept), the calculated start of one still
// to come, nothing for a skipped, excluded or failed item or a time not
// known; "hh:nn:ss".
std::string PlaylistContentItemTime(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata);

// The playlist content answers as the endpoints send them: JSON (indented)
// and XML (indented, UTF-8). iFilter is the serialization filter mask.
std::string PlaylistContentJSON(const IPlaybackControlPtr& iControl, uint32_t iFilter);
// The JSON answer made as it is sent: each call fills at most iSize bytes of
// oBuffer and returns how many, 0 at the end. The list is taken at once (its
// state of play as it stands now), each item's values as they are written.
std::function<size_t(char* oBuffer, size_t iSize)> PlaylistContentJSONProducer(const IPlaybackControlPtr& iControl,
                                                                               uint32_t iFilter);
std::string PlaylistContentXML(IInstanceData& iInstance, const IPlaybackControlPtr& iControl, uint32_t iFilter);

class TPlaylistReadRESTPlugin : public TBaseRESTPlugin {
  SKARVEL_CLASS(TPlaylistReadRESTPlugin, TBaseRESTPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PlaylistRead").Description("Playlist read access"); }
  explicit TPlaylistReadRESTPlugin(IInstanceData& iInstance);
  void HandleRequestRaw(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) override;

  // Item iIndex of the control as the answers show it; under the control's read bracket.
  static TPlaybackInfo GetPlaybackInfo(const IPlaybackControlPtr& iControl, int iIndex);
  // The same for the item and metadata at iIndex, already at hand.
  static TPlaybackInfo ReadPlaybackInfo(const IPlaybackControlPtr& iControl, int iIndex, const IPlaylistItemPtr& iItem,
                                        const IPlaylistItemMetadataPtr& iMetadata);

private:
  IPlaybackControlPtr FindControl(const std::string& iIndex);
  static uint32_t ReadFilter(const IStringsPtr& iParameters);
};

}  // namespace skarvel

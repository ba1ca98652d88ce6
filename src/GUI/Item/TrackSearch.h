#pragma once
// The online track lookup of the attribute editor: one GET of the search
// service's "/search" with the item's artist and title as "term", the reply's
// songs offered as choices. The request runs on a worker thread with the
// HTTP client's read time-out and its answer is posted to the asking
// window's queue, so the GUI thread never waits for the network.
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Interface.h"
#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

class IInstanceData;

struct TTrackChoice {
  std::string TrackID;
  std::string Caption;  // "artist - track (collection)"
  bool operator==(const TTrackChoice&) const = default;
};

// The songs of a reply in reply order; a later result with the same track ID
// replaces the earlier caption in its place. Raises "results not found in
// JSON" for a reply without a "results" array, the parser's error for one
// that is no JSON.
std::vector<TTrackChoice> ParseTrackSearchReply(const std::string& iReply);

// The search address: "gui", "AttributeEditor", "TrackSearchURL", else the
// public service. Only http and https addresses are taken.
std::string TrackSearchBaseURL(IInstanceData& iInstance);
// iBaseURL with the query "term=<artist> <title>", form-encoded.
std::string TrackSearchURL(const std::string& iBaseURL, const std::string& iArtist, const std::string& iTitle);

// What a search found, or why it failed.
struct TTrackSearchResult {
  std::vector<TTrackChoice> Choices;
  bool Failed = false;     // the request failed: network, time-out, HTTP error
  bool InvalidReply = false;  // an answer came, but not one that can be read
  std::string Error;
};

// Runs the request on the calling thread. iReadTimeoutMs 0: the client's
// default (10 s, or the configured HTTP time-out).
TTrackSearchResult SearchTracks(IInstanceData& iInstance, const std::string& iURL, int iReadTimeoutMs = 0);

// The payload of the MSG_SEARCH_DONE a worker posts when a search ends.
class ITrackSearchReply : public virtual IInterface {
public:
  virtual int RequestID() const = 0;
  virtual const TTrackSearchResult& Result() const = 0;
};
using ITrackSearchReplyPtr = std::shared_ptr<ITrackSearchReply>;

// Starts SearchTracks on a worker thread; when it ends, MSG_SEARCH_DONE with
// the reply as ExtData goes to iReceiver (dropped when that queue is gone).
void StartTrackSearch(IInstanceData& iInstance, const std::string& iURL, int iReadTimeoutMs, TMessageHandle iReceiver,
                      int iRequestID);

}  // namespace skarvel

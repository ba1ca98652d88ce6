/*
 * Builds a search address, fetches it and turns the JSON reply into choices of track ID and
 * caption. The caller composes the address from the base and the item's texts, then passes it to
 * the search, which can run on the calling thread or on a worker. Parsing raises exceptions, but
 * the search turns them into fields of its result, so a worker has an answer to post after a
 * failure too. The request ID travels unchanged from the start to the reply, so a receiver can
 * match the two.
 */
#include "GUI/Item/TrackSearch.h"

#include <algorithm>

#include "Classes/core/AsyncExecution.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/Tools.h"
#include "Instance/services/HttpClient.h"

namespace skarvel {

namespace {

constexpr const char* kPublicTrackSearch = "https://itunes.apple.com/search";

// Gives an empty string for a field that is missing or is neither text nor number, so callers test
// for empty instead of handling errors.
std::string ReplyText(const IPersistentObjectPtr& iObject, const std::string& iName) {
  IPersistentStoragePtr value = iObject->FindValue(iName);
  if (auto text = std::dynamic_pointer_cast<IPersistentString>(value)) return text->GetValue();
  // Track IDs come as whole numbers.
  if (auto number = std::dynamic_pointer_cast<IPersistentNumber>(value)) return std::to_string(number->GetIntValue());
  return {};
}

// Looks only at the start of the address, in any letter case; the rest is not checked.
bool IsWebAddress(const std::string& iURL) {
  const std::string lower = LowerCaseASCII(iURL);
  return lower.rfind("https://", 0) == 0 || lower.rfind("http://", 0) == 0;
}

// Owns its result and offers only read access, so the worker can hand it to another thread.
class TTrackSearchReply final : public ITrackSearchReply {
public:
  TTrackSearchReply(int iRequestID, TTrackSearchResult iResult) : fRequestID(iRequestID), fResult(std::move(iResult)) {}
  int RequestID() const override { return fRequestID; }
  const TTrackSearchResult& Result() const override { return fResult; }

private:
  int fRequestID;
  TTrackSearchResult fResult;
};

}  // namespace

std::vector<TTrackChoice> ParseTrackSearchReply(const std::string& iReply) {
  IPersistentStoragePtr root = JSONToPersistentStorage(iReply);
  auto object = std::dynamic_pointer_cast<IPersistentObject>(root);
  IPersistentArrayPtr results;
  if (!object || !object->FindArray("results", results) || !results) throw Exception("results not found in JSON");
  std::vector<TTrackChoice> choices;
  for (int i = 0; i < results->GetCount(); ++i) {
    auto track = std::dynamic_pointer_cast<IPersistentObject>(results->GetItem(i));
    if (!track) continue;
    // A result lacking either field reads as empty here and is skipped like any other kind.
    if (ReplyText(track, "wrapperType") != "track" || ReplyText(track, "kind") != "song") continue;
    TTrackChoice choice{ReplyText(track, "trackId"),
                        ReplyText(track, "artistName") + " - " + ReplyText(track, "trackName") + " (" +
                            ReplyText(track, "collectionName") + ")"};
    if (choice.TrackID.empty()) continue;
    // With the IDs 7, 8, 7 and the captions A, B, C the choices are 7 with C, then 8 with B.
    auto same = std::find_if(choices.begin(), choices.end(),
                             [&](const TTrackChoice& c) { return c.TrackID == choice.TrackID; });
    if (same != choices.end())
      same->Caption = choice.Caption;
    else
      choices.push_back(std::move(choice));
  }
  return choices;
}

std::string TrackSearchBaseURL(IInstanceData& iInstance) {
  std::string url;
  if (IConfigurationPtr config = iInstance.GetConfig())
    url = Trim(config->ReadString("gui", "AttributeEditor", "TrackSearchURL", ""));
  return IsWebAddress(url) ? url : kPublicTrackSearch;
}

// A base that already has a query is extended: "/search?x=1" gets "&term=", plain "/search" gets
// "?term=". Artist and title are encoded as one value, so an "&" in a name cannot start another
// parameter.
std::string TrackSearchURL(const std::string& iBaseURL, const std::string& iArtist, const std::string& iTitle) {
  const char separator = iBaseURL.find('?') == std::string::npos ? '?' : '&';
  return iBaseURL + separator + "term=" + FormURLEncodeUTF8(iArtist + " " + iTitle);
}

// Two separate try blocks keep a failed request apart from a reply that cannot be read. Error is
// set in both cases, and Choices stays empty. A time-out of zero or less selects the client's
// default.
TTrackSearchResult SearchTracks(IInstanceData& iInstance, const std::string& iURL, int iReadTimeoutMs) {
  TTrackSearchResult result;
  std::string reply;
  try {
    TIdHTTPEx client(&iInstance, true, iReadTimeoutMs > 0 ? iReadTimeoutMs : TIdHTTPEx::DEFAULT_READ_TIMEOUT);
    client.Request.Accept = "application/json, */*";
    reply = client.Get(iURL);
  } catch (const std::exception& e) {
    result.Failed = true;
    result.Error = e.what();
    return result;
  }
  try {
    result.Choices = ParseTrackSearchReply(reply);
  } catch (const std::exception& e) {
    result.InvalidReply = true;
    result.Error = e.what();
  }
  return result;
}

void StartTrackSearch(IInstanceData& iInstance, const std::string& iURL, int iReadTimeoutMs, TMessageHandle iReceiver,
                      int iRequestID) {
  // The worker keeps this pointer, not a copy, so the instance must outlive the search. The
  // address and the numbers are copied into the closure.
  IInstanceData* instance = &iInstance;
  TAsyncThread::Run(
      [instance, iURL, iReadTimeoutMs, iReceiver, iRequestID] {
        TTrackSearchResult result = SearchTracks(*instance, iURL, iReadTimeoutMs);
        // A window that went meanwhile has no queue: the post is dropped.
        instance->GetMessageDispatcher().PostMessage(
            iReceiver, 0, MSG_SEARCH_DONE, std::make_shared<TTrackSearchReply>(iRequestID, std::move(result)));
      },
      "TrackSearch Worker");
}

}  // namespace skarvel

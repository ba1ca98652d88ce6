/*
 * Runs a small HTTP server inside the test process, with one thread that accepts connections and a
 * further thread for each connection. A connection thread reads one request, records it, applies
 * the behaviour currently set and, if that lets it through, has Reply build the XML answer from
 * the public data members. Tests fill those members first, point the client at URL() and
 * afterwards look at the recorded requests or at the changed songs. One mutex guards the internal
 * state and is held while a reply is built, and a condition variable wakes waiting threads when
 * the server is destroyed.
 */
#pragma once
// A scheduling server as the client meets it, on a loopback port of its
// own: the XML interface over HTTP POST with a token login, a small library
// (categories, songs with numbered fields, song lists, stations, field
// names) and an hour schedule. It can also misbehave: answer late, not at
// all, with an HTTP error, with text that is no XML, with a reply too large,
// or a byte at a time. Every request is kept for the test to read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Classes/text/SimpleXMLInterface.h"

namespace skarvel::test {

// Ready for connections as soon as it is constructed; the destructor ends the waits on fWake and
// joins all its threads. The threads use this object directly, which is why it can't be copied.
class TNexusSimulator {
public:
  // nbSilent and nbLate take effect before the Basic authentication check, the others after it.
  // nbNotXML sends elements that are never closed, while nbNotAReply sends well-formed markup with
  // the wrong root element. nbTrickle sends a correct reply, only very slowly.
  enum TBehaviour { nbNormal, nbSilent, nbLate, nbHTTPError, nbNotXML, nbNotAReply, nbHuge, nbTrickle };

  // Fields maps a field number to its text. A number that is absent is left out of replies,
  // whereas an empty text is sent as an empty field.
  struct TSimSong {
    std::string SongID, CutID, CategoryID;
    std::map<int, std::string> Fields;
  };
  // One entry of an hour in the schedule. An empty SongID or Properties leaves that attribute out
  // of the reply.
  struct TSimElement {
    std::string Class, SongID, HistoryID, Properties, Text;
    std::map<std::string, std::string> Extra;  // further attributes (a version)
  };
  // Body is always the raw text received; the other three stay empty when that text can't be
  // parsed as XML.
  struct TSimRequest {
    std::string Command, Station, AuthToken, Body;
  };

  TNexusSimulator() {
    fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Only the loopback address is bound, so nothing outside this machine can connect. The port
    // stays 0, which lets the system pick a free one.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Reads back the port the system chose, since URL() needs the real number.
    socklen_t length = sizeof address;
    ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length);
    fPort = ntohs(address.sin_port);
    ::listen(fSocket, 16);
    // Started last, when the socket is listening and all members are constructed, because Serve
    // uses them at once. A client may connect as soon as the constructor returns.
    fThread = std::thread([this] { Serve(); });
  }
  ~TNexusSimulator() {
    {
      // fStop is changed under the mutex so that a thread between testing it and going to sleep
      // can't miss the wake-up that follows.
      std::lock_guard<std::mutex> guard(fMutex);
      fStop = true;
    }
    fWake.notify_all();
    ::shutdown(fSocket, SHUT_RDWR);
    ::close(fSocket);
    // The accepting thread must end first: it is the only one that adds to fConnections, so
    // afterwards the loop below can walk the list without the lock.
    fThread.join();
    for (std::thread& connection : fConnections) connection.join();
  }
  TNexusSimulator(const TNexusSimulator&) = delete;
  TNexusSimulator& operator=(const TNexusSimulator&) = delete;

  std::string URL() const { return "http://127.0.0.1:" + std::to_string(fPort) + "/"; }

  // --- what the server holds (set before the client asks)
  std::string User, Password;  // the token login; empty: no login needed
  std::string BasicAuth;       // "user:password" the HTTP layer must carry; empty: none
  // The members from here to Schedule are read by the connection threads under the mutex, but a
  // test accesses them without it. Fill them before the first request and read them after the
  // client's call has returned.
  std::vector<std::pair<std::string, std::string>> Stations;  // id, name
  std::map<int, std::string> FieldNames;
  std::set<std::string> Refused;  // commands answered with the error "Refused <command>"
  std::vector<std::tuple<std::string, std::string, std::string>> Categories;  // id, code, name
  std::vector<TSimSong> Songs;
  std::vector<std::pair<std::string, std::vector<std::string>>> SongLists;  // "id:name", song IDs
  std::map<std::string, std::vector<TSimElement>> Schedule;                  // by "startTime"
  // Number of filler characters that nbHuge puts into its reply.
  size_t HugeBytes = 0;
  // Delay in milliseconds before nbLate answers; the answer itself is then the normal one.
  int LateMs = 0;

  // Applies to requests recorded from now on; a request already past that point keeps the
  // behaviour it read.
  void SetBehaviour(TBehaviour iBehaviour) {
    std::lock_guard<std::mutex> guard(fMutex);
    fBehaviour = iBehaviour;
  }
  // Every token handed out so far stops being accepted.
  void ExpireTokens() {
    // The token counter is not reset, so a new login gets a name never used before: after token-1
    // expires the next one is token-2.
    std::lock_guard<std::mutex> guard(fMutex);
    fTokens.clear();
  }
  // Returns a copy, so a test can walk it while further requests arrive.
  std::vector<TSimRequest> Requests() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fRequests;
  }
  std::vector<std::string> Commands() {
    std::vector<std::string> result;
    // Requests() takes the lock itself, so this method must be called without holding it.
    for (const auto& request : Requests()) result.push_back(request.Command);
    return result;
  }
  // The body of the last request of that command; empty when none came.
  std::string LastBody(const std::string& iCommand) {
    std::lock_guard<std::mutex> guard(fMutex);
    // Searches from the newest request backwards, so the first hit is the latest one.
    for (auto it = fRequests.rbegin(); it != fRequests.rend(); ++it)
      if (it->Command == iCommand) return it->Body;
    return {};
  }
  // Takes no lock because Reply calls it with the mutex held, and locking a std::mutex twice in
  // one thread would hang. The pointer refers into Songs and becomes invalid when an import makes
  // that vector grow.
  TSimSong* FindSong(const std::string& iSongID) {
    for (auto& song : Songs)
      if (song.SongID == iSongID) return &song;
    return nullptr;
  }

private:
  void Serve() {
    for (;;) {
      const int client = ::accept(fSocket, nullptr, nullptr);
      // Shutting down the listening socket in the destructor makes accept fail, which ends this
      // loop.
      if (client < 0) return;
      {
        std::lock_guard<std::mutex> guard(fMutex);
        // A connection accepted just as the server stops is closed unanswered, so no new thread
        // starts after the stop.
        if (fStop) {
          ::close(client);
          return;
        }
      }
      // One thread per connection: a server that keeps one caller waiting still answers the next.
      std::lock_guard<std::mutex> guard(fMutex);
      fConnections.emplace_back([this, client] {
        HandleConnection(client);
        ::close(client);
      });
    }
  }

  // The name must be given in lower case, as only the head is lowered for the search. The value is
  // cut from the original text and keeps its case, which Base64 credentials depend on.
  static std::string HeaderValue(const std::string& iHead, const std::string& iName) {
    std::string lower = iHead;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const size_t at = lower.find("\r\n" + iName + ":");
    if (at == std::string::npos) return {};
    // The 3 skips the line break before the name and the colon after it. For content-length, 14
    // characters long, the search for the value begins 17 characters after the match.
    const size_t start = iHead.find_first_not_of(' ', at + iName.size() + 3);
    // The last header has no line break after it, because the head was cut there. The search then
    // yields npos, and substr simply takes the rest.
    return iHead.substr(start, iHead.find("\r\n", start) - start);
  }

  // Encodes three bytes as four characters and pads a shorter rest with equals signs. The text "a"
  // becomes "YQ==": its upper six bits are 24, giving Y, and the remaining two bits, shifted up,
  // are 16, giving Q.
  static std::string Base64(const std::string& iText) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string result;
    size_t i = 0;
    for (; i + 2 < iText.size(); i += 3) {
      // The casts to unsigned char keep bytes above 127 from being sign-extended and spilling into
      // the neighbouring bits.
      const unsigned n = (unsigned char)iText[i] << 16 | (unsigned char)iText[i + 1] << 8 | (unsigned char)iText[i + 2];
      for (int s : {18, 12, 6, 0}) result += table[(n >> s) & 63];
    }
    if (i + 1 == iText.size()) {
      const unsigned n = (unsigned char)iText[i] << 16;
      result += std::string{table[(n >> 18) & 63], table[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == iText.size()) {
      const unsigned n = (unsigned char)iText[i] << 16 | (unsigned char)iText[i + 1] << 8;
      result += std::string{table[(n >> 18) & 63], table[(n >> 12) & 63], table[(n >> 6) & 63], '='};
    }
    return result;
  }

  void Send(int iClient, const std::string& iStatus, const std::string& iBody) {
    const std::string head = "HTTP/1.1 " + iStatus + "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                             std::to_string(iBody.size()) + "\r\nConnection: close\r\n\r\n";
    // Head and body go out in one call. Connection: close in the head tells the client that each
    // request needs a new connection.
    const std::string all = head + iBody;
    ::send(iClient, all.data(), all.size(), MSG_NOSIGNAL);
  }

  // Serves exactly one request; the thread's lambda closes the socket when this returns, whichever
  // way it ends.
  void HandleConnection(int iClient) {
    std::string data;
    char buffer[8192];
    size_t headEnd;
    // TCP may deliver the head in pieces, so reading goes on until the blank line that ends it has
    // arrived.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(iClient, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      data.append(buffer, static_cast<size_t>(n));
    }
    const std::string head = data.substr(0, headEnd);
    // The leading 0 makes a missing header count as length 0, while "0123" still reads as 123;
    // stoul would throw on an empty text.
    const size_t length = std::stoul("0" + HeaderValue(head, "content-length"));
    // Part of the body may have arrived together with the head. With a head of 100 bytes and a
    // length of 50, reading stops at 154 bytes, the 4 being the blank line.
    while (data.size() < headEnd + 4 + length) {
      const ssize_t n = ::recv(iClient, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      data.append(buffer, static_cast<size_t>(n));
    }
    const std::string body = data.substr(headEnd + 4, length);
    TSimRequest record;
    record.Body = body;
    ISXMLDocumentPtr request;
    try {
      request = CreateXMLDocFromXML(body);
      ISXMLNodePtr root = request->GetDocumentElement();
      record.Command = root->GetAttribute("command");
      record.Station = root->GetAttribute("station");
      record.AuthToken = root->GetAttribute("authToken");
    } catch (const std::exception&) {
      // A null request marks a body that could not be parsed. It is still recorded below, and a
      // normal server answers it with an error reply.
      request = nullptr;
    }
    TBehaviour behaviour;
    {
      std::unique_lock<std::mutex> lock(fMutex);
      // Recorded before any waiting or refusal, so a test also sees requests that got no answer or
      // a 401.
      fRequests.push_back(record);
      behaviour = fBehaviour;
      if (behaviour == nbSilent) {
        // Waiting releases the mutex, so other connections go on. The client hears nothing until
        // the destructor sets fStop, and then the connection closes without a reply.
        fWake.wait(lock, [this] { return fStop; });
        return;
      }
      if (behaviour == nbLate) {
        // Sleeps for LateMs, but wakes early when the server stops, so that a long delay does not
        // hold up the end of a test.
        fWake.wait_for(lock, std::chrono::milliseconds(LateMs), [this] { return fStop; });
        if (fStop) return;
      }
    }
    // Checked for every behaviour that gets this far, so wrong credentials give a 401 even when
    // another error was requested.
    if (!BasicAuth.empty() && HeaderValue(head, "authorization") != "Basic " + Base64(BasicAuth)) {
      Send(iClient, "401 Unauthorized", "");
      return;
    }
    switch (behaviour) {
      case nbHTTPError: Send(iClient, "500 Internal Server Error", "<html>broken</html>"); return;
      case nbNotXML: Send(iClient, "200 OK", "<mmReply status=\"ok\"><contents>"); return;
      case nbNotAReply: Send(iClient, "200 OK", "<html><body>Welcome</body></html>"); return;
      case nbHuge: Send(iClient, "200 OK", "<mmReply><contents>" + std::string(HugeBytes, 'x') + "</contents></mmReply>"); return;
      case nbTrickle: {
        const std::string reply = Reply(request, record);
        // The full length is announced at once, so the client knows that more is coming and can
        // only give up because of time.
        const std::string head2 = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n";
        ::send(iClient, head2.data(), head2.size(), MSG_NOSIGNAL);
        for (char c : reply) {
          if (::send(iClient, &c, 1, MSG_NOSIGNAL) <= 0) return;
          std::unique_lock<std::mutex> lock(fMutex);
          // Pauses 400 ms after each byte, so even the 22 bytes of a ping reply take 8.8 seconds.
          // wait_for returns true only when the server is stopping.
          if (fWake.wait_for(lock, std::chrono::milliseconds(400), [this] { return fStop; })) return;
        }
        return;
      }
      default: break;
    }
    Send(iClient, "200 OK", request ? Reply(request, record) : ErrorReply("The request is not XML"));
  }

  // Works character by character, so an ampersand it has just written is not escaped again. Quotes
  // are covered too, which makes the result usable inside attributes.
  static std::string Escape(const std::string& iText) {
    std::string result;
    for (char c : iText) {
      if (c == '<') result += "&lt;";
      else if (c == '>') result += "&gt;";
      else if (c == '&') result += "&amp;";
      else if (c == '"') result += "&quot;";
      else result += c;
    }
    return result;
  }
  // Failures of the interface travel as a failed status inside a 200 response, unlike the HTTP
  // errors sent by HandleConnection.
  static std::string ErrorReply(const std::string& iText) {
    return "<?xml version=\"1.0\"?><mmReply status=\"failed\"><errors><error>" + Escape(iText) +
           "</error></errors></mmReply>";
  }
  static std::string OkReply(const std::string& iContents) {
    return "<?xml version=\"1.0\"?><mmReply status=\"ok\"><contents>" + iContents + "</contents></mmReply>";
  }

  // The song with the fields the request names ("fields/field"), or all of them.
  std::string SongXML(const TSimSong& iSong, const ISXMLNodePtr& iContents) {
    std::vector<int> wanted;
    // A missing fields element means all fields; one that is present but empty means none.
    const bool all = !iContents->SelectNode("fields");
    for (const ISXMLNodePtr& field : iContents->SelectNodes("fields/field")) wanted.push_back(std::stoi(field->GetAttribute("id")));
    std::string result = "<song songId=\"" + Escape(iSong.SongID) + "\" cutId=\"" + Escape(iSong.CutID) + "\">";
    for (const auto& [id, value] : iSong.Fields)
      if (all || std::find(wanted.begin(), wanted.end(), id) != wanted.end())
        result += "<field id=\"" + std::to_string(id) + "\">" + Escape(value) + "</field>";
    return result + "</song>";
  }
  std::string SongListXML(const std::vector<const TSimSong*>& iSongs, const ISXMLNodePtr& iContents) {
    std::string result = "<songList>";
    for (const TSimSong* song : iSongs) result += SongXML(*song, iContents);
    return result + "</songList>";
  }

  // Picks the answer by command name. It locks the mutex for the whole reply, so callers must not
  // hold it, and changes made by one request are never seen half done by another.
  std::string Reply(const ISXMLDocumentPtr& iRequest, const TSimRequest& iRecord) {
    ISXMLNodePtr contents = iRequest->GetDocumentElement()->SelectNode("contents");
    if (!contents) return ErrorReply("Request without contents");
    const std::string& command = iRecord.Command;
    std::lock_guard<std::mutex> guard(fMutex);
    // Handled before the token check, since a client logging in has no token yet. For the same
    // reason it can't be turned off through Refused.
    if (command == "getAuthToken") {
      if (contents->GetChildNodeText("username", "") != User || contents->GetChildNodeText("password", "") != Password)
        return ErrorReply("Invalid user name or password");
      fTokens.push_back("token-" + std::to_string(++fTokenCount));
      return OkReply("<authToken>" + fTokens.back() + "</authToken>");
    }
    // Without a User no login is needed and any token sent along is ignored.
    if (!User.empty() && std::find(fTokens.begin(), fTokens.end(), iRecord.AuthToken) == fTokens.end())
      return ErrorReply("Invalid or expired authentication token");
    if (Refused.count(command)) return ErrorReply("Refused " + command);
    if (command == "ping") return "<mmReply status=\"ok\"/>";
    if (command == "getStations") {
      std::string result = "<stations>";
      for (const auto& [id, name] : Stations) result += "<station><id>" + Escape(id) + "</id><name>" + Escape(name) + "</name></station>";
      return OkReply(result + "</stations>");
    }
    if (command == "getFieldList") {
      std::string result = "<fields>";
      for (const auto& [id, name] : FieldNames)
        result += "<field><id>" + std::to_string(id) + "</id><name>" + Escape(name) + "</name></field>";
      return OkReply(result + "</fields>");
    }
    if (command == "getCategoryList") {
      std::string result = "<categories>";
      for (const auto& [id, code, name] : Categories)
        result += "<category><id>" + id + "</id><code>" + Escape(code) + "</code><name>" + Escape(name) + "</name></category>";
      return OkReply(result + "</categories>");
    }
    if (command == "getSongLists") {
      std::string result = "<songLists>";
      // The key is split at its first colon, so "7:Gold: Hits" has the ID 7 and the name "Gold:
      // Hits".
      for (const auto& [key, ids] : SongLists)
        result += "<songList><id>" + key.substr(0, key.find(':')) + "</id><name>" + Escape(key.substr(key.find(':') + 1)) +
                  "</name></songList>";
      return OkReply(result + "</songLists>");
    }
    if (command == "getSongsByList") {
      ISXMLNodePtr list = contents->SelectNode("songList");
      const std::string id = list ? list->GetAttribute("id") : "";
      for (const auto& [key, ids] : SongLists)
        if (key.substr(0, key.find(':')) == id) {
          std::vector<const TSimSong*> songs;
          // Keeps the order of the list and silently leaves out IDs that are not in the library.
          for (const auto& songID : ids)
            if (const TSimSong* song = FindSong(songID)) songs.push_back(song);
          return OkReply(SongListXML(songs, contents));
        }
      return ErrorReply("Unknown song list " + id);
    }
    // Category and filter both narrow the result and are both optional; without them the whole
    // library is returned.
    if (command == "getSongsByQuery") {
      ISXMLNodePtr category = contents->SelectNode("query/categories/category");
      ISXMLNodePtr filter = contents->SelectNode("query/filters/filter");
      std::vector<const TSimSong*> songs;
      for (const TSimSong& song : Songs) {
        if (category) {
          const std::string id = category->GetAttribute("id"), code = category->GetAttribute("code");
          bool match = false;
          // The query may name the category by ID or by code, while a song stores only the ID, so
          // a code has to be looked up in Categories.
          for (const auto& [cid, ccode, cname] : Categories)
            if (cid == song.CategoryID && ((!id.empty() && id == cid) || (!code.empty() && code == ccode))) match = true;
          if (!match) continue;
        }
        // Drops songs whose target field is absent or empty; other operators are ignored.
        if (filter && filter->GetAttribute("operator") == "notblank") {
          auto it = song.Fields.find(std::stoi(filter->GetAttribute("target")));
          if (it == song.Fields.end() || it->second.empty()) continue;
        }
        songs.push_back(&song);
      }
      std::vector<int> keys;
      for (const ISXMLNodePtr& key : contents->SelectNodes(".//sortKeys/sortKey")) keys.push_back(std::stoi(key->GetAttribute("target")));
      // Compares key by key, a later key deciding only when the earlier ones are equal. Values
      // compare as text, so "10" comes before "9". Equal songs, or all of them when no keys are
      // given, keep the library's order.
      std::stable_sort(songs.begin(), songs.end(), [&](const TSimSong* a, const TSimSong* b) {
        for (int key : keys) {
          const std::string x = a->Fields.count(key) ? a->Fields.at(key) : "", y = b->Fields.count(key) ? b->Fields.at(key) : "";
          if (x != y) return x < y;
        }
        return false;
      });
      return OkReply(SongListXML(songs, contents));
    }
    if (command == "getSongInfo") {
      const TSimSong* song = FindSong(contents->SelectNode("songList/song") ? contents->SelectNode("songList/song")->GetAttribute("songId") : "");
      // An unknown song is no error here: the reply is ok with an empty list, and the client has
      // to notice that.
      return OkReply(song ? SongListXML({song}, contents) : "<songList/>");
    }
    if (command == "getSchedule") {
      const std::string start = contents->GetChildNodeText("startTime", "");
      auto it = Schedule.find(start);
      // An hour without a schedule is likewise a successful, empty answer.
      if (it == Schedule.end()) return OkReply("<schedule/><songList/>");
      std::string result = "<schedule>";
      std::vector<const TSimSong*> songs;
      for (const TSimElement& element : it->second) {
        result += "<element class=\"" + element.Class + "\" historyId=\"" + element.HistoryID + "\"";
        if (!element.SongID.empty()) result += " songId=\"" + Escape(element.SongID) + "\"";
        if (!element.Properties.empty()) result += " properties=\"" + Escape(element.Properties) + "\"";
        for (const auto& [name, value] : element.Extra) result += " " + name + "=\"" + Escape(value) + "\"";
        result += ">" + Escape(element.Text) + "</element>";
        // The songs follow the elements in a list of their own; a song scheduled twice appears
        // there twice.
        if (const TSimSong* song = FindSong(element.SongID)) songs.push_back(song);
      }
      return OkReply(result + "</schedule>" + SongListXML(songs, contents));
    }
    if (command == "updateSongs" || command == "importSongs") {
      for (const ISXMLNodePtr& node : contents->SelectNodes("songList/song")) {
        TSimSong* song = nullptr;
        if (command == "importSongs") {
          // IDs are numbered from the size of the library: with one song present the new one
          // becomes S2 and C2. It starts without a category or fields.
          Songs.push_back({"S" + std::to_string(Songs.size() + 1), "C" + std::to_string(Songs.size() + 1), "", {}});
          song = &Songs.back();
        } else {
          // Either ID is enough to find the song, and the attribute must be present, so an absent
          // one can't match a song with an empty ID.
          for (auto& candidate : Songs)
            if ((node->HasAttribute("songId") && candidate.SongID == node->GetAttribute("songId")) ||
                (node->HasAttribute("cutId") && candidate.CutID == node->GetAttribute("cutId")))
              song = &candidate;
          // Songs earlier in the same request have already been changed when this error is
          // returned.
          if (!song) return ErrorReply("Unknown song");
        }
        // Only the fields sent are overwritten; the song's other fields keep their values.
        for (const ISXMLNodePtr& field : node->SelectNodes("field")) song->Fields[std::stoi(field->GetAttribute("id"))] = field->GetNodeText();
      }
      return "<mmReply status=\"ok\"/>";
    }
    if (command == "reconcileElements") return "<mmReply status=\"ok\"/>";
    return ErrorReply("Unknown command " + command);
  }

  int fSocket = -1;
  int fPort = 0;
  std::thread fThread;
  std::vector<std::thread> fConnections;
  // Guards fStop, fBehaviour, fTokens, fTokenCount and fRequests, as well as fConnections while
  // the accepting thread runs.
  std::mutex fMutex;
  // Used for the waits of nbSilent, nbLate and nbTrickle, all of which end early once fStop is
  // set.
  std::condition_variable fWake;
  bool fStop = false;
  TBehaviour fBehaviour = nbNormal;
  std::vector<std::string> fTokens;
  int fTokenCount = 0;
  std::vector<TSimRequest> fRequests;
};

}  // namespace skarvel::test

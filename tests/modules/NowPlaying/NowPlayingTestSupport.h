/*
 * Carries a play from configuration to visible result. ConfigureOutputs fills and activates the
 * logger's list, Start passes an item to the logger and keeps the ticket, and Settle runs the
 * virtual clock until nothing is pending; after that ReadFile or Requests shows what the outputs
 * did. TCaptureServer runs a Python script as its own process and reads the captured requests back
 * over HTTP, for which SetReader must have been called first. Tear-down releases things in
 * reverse, with the instance last.
 */
#pragma once
// An instance with the now-playing outputs on the virtual clock: outputs
// configured from section texts into the logger's list, plays made through
// the logger itself, and a capture server that keeps the HTTP requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Classes/lists/ConfigObjectList.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/Tools.h"
#include "Instance/InstanceFixture.h"
#include "Instance/TestServers.h"
#include "Instance/core/CoreModule.h"
#include "Instance/services/HttpClient.h"
#include "Instance/services/Logger.h"
#include "Playlist/PlayableItems.h"
#include "modules/NowPlaying/NowPlayingModule.h"

namespace skarvel::test {

inline std::string NowPlayingServerScript(const std::string& iName) {
  return (std::filesystem::path(SKARVEL_NOWPLAYING_TEST_SERVERS) / iName).string();
}

// One request as the capture server saw it.
struct TCapturedRequest {
  std::string Method;
  // Path and query as they were sent, still encoded, for example "/np?artist=Ida+Lindqvist".
  std::string Target;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;

  // Names compare without letter case and the first match wins. An absent header gives the same
  // empty text as an empty one.
  std::string Header(const std::string& iName) const {
    for (const auto& [name, value] : Headers)
      if (SameTextASCII(name, iName)) return value;
    return {};
  }
};

class TCaptureServer {
public:
  explicit TCaptureServer(std::vector<std::string> iExtra = {})
      : fServer(FindPython("http.server"), Arguments(std::move(iExtra))), fScheme("http") {
    // The scheme follows the script's arguments, so URL gives https addresses when the server was
    // started with "--tls".
    for (const auto& a : fArguments)
      if (a == "--tls") fScheme = "https";
  }
  int Port() const { return fServer.Port(); }
  std::string Authority() const { return "127.0.0.1:" + std::to_string(fServer.Port()); }
  std::string URL(const std::string& iPath) const { return fScheme + "://" + Authority() + iPath; }

  std::vector<TCapturedRequest> Requests() {
    std::vector<TCapturedRequest> result;
    // Dereferences the pointer given to SetReader, which is null until then.
    const std::string json = TIdHTTPEx::GetSync(*fInstanceForReading, URL("/__captured"));
    IPersistentArrayPtr array = JSONToPersistentArray(json);
    for (int i = 0; i < array->GetCount(); ++i) {
      IPersistentObjectPtr entry = array->GetItem(i)->AsObject();
      TCapturedRequest request;
      request.Method = entry->FindString("method", "");
      request.Target = entry->FindString("target", "");
      IPersistentArrayPtr headers;
      if (entry->FindArray("headers", headers))
        for (int h = 0; h < headers->GetCount(); ++h) {
          auto pair = headers->GetItem(h)->AsArray();
          request.Headers.emplace_back(pair->GetItem(0)->AsString()->GetValue(), pair->GetItem(1)->AsString()->GetValue());
        }
      // The script sends bodies as Base64, so bytes that JSON text could not hold come through
      // unchanged.
      const auto body = Base64ToBytes(entry->FindString("body", ""));
      request.Body.assign(body.begin(), body.end());
      result.push_back(std::move(request));
    }
    return result;
  }
  // Keeps a plain pointer without owning it, so the instance has to outlive the last call of
  // Requests.
  void SetReader(IInstanceData& iInstance) { fInstanceForReading = &iInstance; }

private:
  std::vector<std::string> Arguments(std::vector<std::string> iExtra) {
    fArguments = {NowPlayingServerScript("capture_server.py")};
    fArguments.insert(fArguments.end(), iExtra.begin(), iExtra.end());
    return fArguments;
  }
  // Must stay declared before fServer: members are constructed in this order, and Arguments
  // assigns to this vector while fServer is being initialised.
  std::vector<std::string> fArguments;
  TServerProcess fServer;
  std::string fScheme;
  IInstanceData* fInstanceForReading = nullptr;
};

class NowPlayingFixture : public InstanceFixture {
protected:
  TModuleClassListScope fModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TNowPlayingModule>()}};
  std::shared_ptr<TInstanceData> fInstance;
  ILoggerPtr fLogger;
  // Holding a ticket keeps its play running; Stop does nothing but release it.
  std::vector<ILoggingTicketPtr> fTickets;

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    fInstance->Initialize();
    fLogger = fInstance->GetLogger();
    fInstance->SetOnAir(true);
  }
  void TearDown() override {
    // The order matters: releasing the tickets ends the plays, the clock then runs what that set
    // off while the outputs are still active, and the logger is let go before the instance is
    // finalised.
    fTickets.clear();
    fClock->RunUntilIdle();
    fLogger->GetLogInterfaces()->SetActive(false);
    fLogger.reset();
    fInstance->Finalize();
    fInstance.reset();
    InstanceFixture::TearDown();
  }

  // One section text ("Key=Value" lines) per output, in list order.
  void ConfigureOutputs(const std::vector<std::string>& iSections) {
    auto sections = TConfigStringListList::Create();
    for (const auto& text : iSections) {
      auto values = TConfigStringList::Create();
      values->SetText(text);
      sections->Add(values);
    }
    auto list = fLogger->GetLogInterfaces();
    // The outputs are configured before the list is activated. An empty text still adds a section,
    // so indexes for Output match the positions in iSections.
    list->SetConfig(sections);
    list->SetActive(true);
  }
  ILogInterfacePtr Output(int iIndex) { return fLogger->GetLogInterfaces()->GetItem(iIndex); }

  IPlaylistItemPtr Item(const std::string& iArtist, const std::string& iTitle, TPlaylistItemType iType = pitMusic) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(*fInstance);
    item->SetArtist(iArtist);
    item->SetTitle(iTitle);
    item->SetItemType(iType);
    return item;
  }
  // Starts a play; its ticket is kept until Stop.
  void Start(const IPlaylistItemPtr& iItem, uint8_t iRegion = 0, bool iOnAir = true) {
    fTickets.push_back(fLogger->StartLogEx(iItem, iRegion, iOnAir, false));
  }
  void Stop(const IPlaylistItemPtr& iItem) {
    // Finds the ticket by the item object itself, not by its texts. One ticket goes per call, so
    // an item started twice needs two calls; an item without a ticket changes nothing.
    for (auto it = fTickets.begin(); it != fTickets.end(); ++it)
      if ((*it)->GetItem() == iItem) {
        fTickets.erase(it);
        return;
      }
  }
  void Settle() { fClock->RunUntilIdle(); }

  std::filesystem::path Path(const std::string& iName) { return fRoot / iName; }
  static std::string ReadFile(const std::filesystem::path& iPath) {
    // Binary mode keeps "\r\n" as written, so tests can compare line ends. A file that does not
    // exist reads as empty text.
    std::ifstream in(iPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// The fixture with a capture server of its own.
class NowPlayingCaptureFixture : public NowPlayingFixture {
protected:
  std::unique_ptr<TCaptureServer> fServer;

  void SetUp() override {
    NowPlayingFixture::SetUp();
    fServer = std::make_unique<TCaptureServer>();
    // A failed assertion here makes the test framework skip the test body, while TearDown still
    // runs.
    ASSERT_NE(fServer->Port(), 0) << "the capture server did not start";
    fServer->SetReader(*fInstance);
  }
  void TearDown() override {
    // Requests still pending are made while the server is there to take them; the server then goes
    // before the instance it reads through.
    Settle();
    fServer.reset();
    NowPlayingFixture::TearDown();
  }
  // The requests the events made, in the order of their targets (async ones may overtake each other).
  std::vector<TCapturedRequest> Requests() {
    Settle();
    auto result = fServer->Requests();
    // The stable sort leaves requests with equal targets in the order the server listed them.
    std::stable_sort(result.begin(), result.end(),
                     [](const auto& a, const auto& b) { return a.Target < b.Target; });
    return result;
  }
};

}  // namespace skarvel::test

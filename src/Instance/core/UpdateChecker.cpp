/*
 * Asks the configured feed host for an appcast and picks the highest version in it that is above
 * the running program. CheckNow does the whole round on the calling thread: it builds the address,
 * fetches the body with libcurl, parses the entries and compares versions. CheckInBackground runs
 * the same round on a thread and turns the outcome into a log line. Both rounds watch fStopping,
 * which the destructor sets before it frees the thread. The helpers report trouble by exceptions,
 * which CheckNow lets through and the thread catches.
 */
#include "Instance/core/UpdateChecker.h"

#include <curl/curl.h>

#include <sstream>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/core/TlsSettings.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Net/CurlHandles.h"
#include "Net/CurlTls.h"

namespace skarvel {

namespace {

constexpr const char* kUpdateCheckCategory = "Skarvel";
constexpr const char* kUpdateCheckSection = "AutoUpdate";
constexpr size_t kUpdateCheckMaxFeedSize = 1 << 20;  // an appcast is a few kilobytes

std::string FourPartVersion(const TProgramVersion& iVersion) {
  return std::to_string(iVersion.Major) + "." + std::to_string(iVersion.Minor) + "." +
         std::to_string(iVersion.Patch) + "." + std::to_string(iVersion.Build);
}

// Compares only what follows the last colon, so the prefix a feed chose does not matter:
// "x:version" and "version" both match "version". The first match wins; no match gives an empty
// text.
std::string AttributeByLocalName(const ISXMLNodePtr& iNode, const std::string& iLocalName) {
  auto attributes = TStringsAdapter::Create();
  iNode->GetAttributes(*attributes);
  for (int i = 0; i < attributes->GetCount(); ++i) {
    const std::string name = attributes->GetName(i);
    const size_t colon = name.rfind(':');
    if ((colon == std::string::npos ? name : name.substr(colon + 1)) == iLocalName)
      return attributes->GetValueFromIndex(i);
  }
  return {};
}

// libcurl calls this once per received piece and takes a return value other than the piece's size
// as a write error. The limit is tested before appending, so iTarget never grows past it.
size_t AppendBody(char* iData, size_t iSize, size_t iCount, void* iTarget) {
  auto* body = static_cast<std::string*>(iTarget);
  if (body->size() + iSize * iCount > kUpdateCheckMaxFeedSize) return 0;  // ends the transfer with an error
  body->append(iData, iSize * iCount);
  return iSize * iCount;
}

// A non-zero result makes libcurl abort the transfer. The flag is atomic because the destructor
// sets it on another thread while this one reads it.
int CancelWhenStopping(void* iStopping, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::atomic<bool>*>(iStopping)->load() ? 1 : 0;
}

std::string FetchFeed(const std::string& iUrl, const std::string& iUserAgent, std::atomic<bool>& iStopping) {
  TCurlPtr curl(EnsureCurlInitialised() ? curl_easy_init() : nullptr);
  if (!curl) throw Exception("Update check: libcurl could not start");
  std::string body;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, iUrl.c_str());
  // Limits the first address and the redirects alike; otherwise a configured host text could
  // select another scheme that libcurl was built with, such as file.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 3L);
  try {
    ApplyTlsSettings(curl.get());
  } catch (const ETlsError& e) {
    throw Exception(std::string("Update check failed: ") + e.what());
  }
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 15L);
  // Covers the whole transfer including the connection phase, so a slow server cannot keep the
  // check going much beyond 30 seconds.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 30L);
  // Keeps libcurl from using signals for its time-outs, which does not suit a transfer that may
  // run on a background thread.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, iUserAgent.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
  // Progress reports are off by default; without this line CancelWhenStopping would not be called.
  curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, CancelWhenStopping);
  curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &iStopping);
  const CURLcode result = curl_easy_perform(curl.get());
  // libcurl does not fill the error buffer for each failure, so an empty one falls back to the
  // general text of the code.
  if (result != CURLE_OK)
    throw Exception(std::string("Update check failed: ") + (error[0] ? error : curl_easy_strerror(result)));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // An error page such as a 404 is still a successful transfer for libcurl, so the status needs
  // its own test. After redirects it is the status of the last response.
  if (status != 200) throw Exception("Update check failed: HTTP status " + std::to_string(status));
  return body;
}

}  // namespace

// Trailing slashes are dropped so that the path is joined with exactly one, whichever way the host
// was entered.
std::string BuildAppcastUrl(const std::string& iHost, const TProgramVersion& iVersion) {
  std::string base = iHost.find("://") == std::string::npos ? "https://" + iHost : iHost;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/appcast.php?product=" + PRODUCT_NAME + "&version=" + FourPartVersion(iVersion);
}

std::vector<TAppcastEntry> ParseAppcast(const std::string& iXML) {
  auto document = CreateXMLDocFromXML(iXML);
  std::vector<TAppcastEntry> result;
  // local-name() finds the items whatever namespace the feed declares; a plain "//item" would miss
  // items in a default namespace.
  auto items = document->GetDocumentElement()->SelectNodes("//*[local-name()='item']");
  for (int i = 0; i < items->GetCount(); ++i) {
    auto item = items->GetItem(i);
    TAppcastEntry entry;
    ISXMLNodePtr node;
    // The version is an attribute of the enclosure or an element of its own.
    if (item->TrySelectNode("*[local-name()='enclosure']", node)) {
      entry.Version = AttributeByLocalName(node, "version");
      entry.DisplayVersion = AttributeByLocalName(node, "shortVersionString");
    }
    if (entry.Version.empty() && item->TrySelectNode("*[local-name()='version']", node))
      entry.Version = node->GetNodeText();
    if (entry.DisplayVersion.empty() && item->TrySelectNode("*[local-name()='shortVersionString']", node))
      entry.DisplayVersion = node->GetNodeText();
    // CheckNow compares by Version, so an item that has only a display version is of no use and is
    // left out.
    if (entry.Version.empty()) continue;
    if (entry.DisplayVersion.empty()) entry.DisplayVersion = entry.Version;
    result.push_back(entry);
  }
  return result;
}

int CompareVersions(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  for (;;) {
    std::string pa, pb;
    // Both texts are advanced in each round. One that has run out leaves its part empty, which
    // number turns into 0, and the loop goes on until both have ended.
    const bool ha = static_cast<bool>(std::getline(sa, pa, '.')), hb = static_cast<bool>(std::getline(sb, pb, '.'));
    if (!ha && !hb) return 0;
    auto number = [](const std::string& s) {
      long long value = 0;
      for (char c : s) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        // Keeps a long run of digits from overflowing: value can reach at most 10000000009 before
        // the loop ends.
        if (value > 1000000000) break;
      }
      return value;
    };
    const long long na = number(pa), nb = number(pb);
    if (na != nb) return na < nb ? -1 : 1;
  }
}

TUpdateChecker::TUpdateChecker(IInstanceData& iInstance) : fInstance(iInstance) {}

// The flag has to come first: it is what makes a running transfer give up, and with the order
// reversed nothing would tell the thread to stop.
TUpdateChecker::~TUpdateChecker() {
  fStopping = true;
  fThread.reset();
}

std::string TUpdateChecker::ReadSetting(const std::string& iName) {
  auto config = fInstance.GetConfig();
  return config ? config->ReadString(kUpdateCheckCategory, kUpdateCheckSection, iName, "") : std::string();
}

void TUpdateChecker::WriteSetting(const std::string& iName, const std::string& iValue) {
  if (auto config = fInstance.GetConfig()) config->WriteString(kUpdateCheckCategory, kUpdateCheckSection, iName, iValue);
}

void TUpdateChecker::DeleteSetting(const std::string& iName) {
  if (auto config = fInstance.GetConfig()) config->DeleteKey(kUpdateCheckCategory, kUpdateCheckSection, iName);
}

// Automatic checks default to on, so without further settings the presence of a feed host decides.
bool TUpdateChecker::AutomaticChecksEnabled() {
  auto config = fInstance.GetConfig();
  return config && !ReadSetting("FeedHost").empty() && config->ReadOnOff(kUpdateCheckCategory, kUpdateCheckSection, "AutomaticChecks", true);
}

std::string TUpdateChecker::CheckNow() {
  const TProgramVersion running = GetProgramVersion();
  const std::string vendor = ReadSetting("Vendor");
  const std::string agent = (vendor.empty() ? "" : vendor + " ") + PRODUCT_NAME + "/" +
                            std::to_string(running.Major) + "." + std::to_string(running.Minor) + "." +
                            std::to_string(running.Patch);
  const auto entries = ParseAppcast(FetchFeed(BuildAppcastUrl(ReadSetting("FeedHost"), running), agent, fStopping));
  std::string newest;
  std::string newestDisplay;
  for (const auto& entry : entries)
    if (CompareVersions(entry.Version, FourPartVersion(running)) > 0 &&
        (newest.empty() || CompareVersions(entry.Version, newest) > 0)) {
      newest = entry.Version;
      newestDisplay = entry.DisplayVersion;
    }
  return newestDisplay;
}

void TUpdateChecker::CheckInBackground() {
  // The thread object is kept after its check has ended, so later calls on this checker do
  // nothing, even when the check failed.
  if (fThread) return;  // one check per run
  fThread = std::make_unique<TSimpleThread>(
      true,
      [this] {
        auto log = fInstance.GetSystemLog();
        try {
          const std::string newer = CheckNow();
          if (!newer.empty() && log)
            log->Log(lcInfo, std::string("A newer version of ") + PRODUCT_NAME + " is available: " + newer);
        } catch (const std::exception& e) {
          // Cancelling also surfaces as a failed transfer; the flag keeps an ordinary shutdown
          // from logging a warning.
          if (log && !fStopping) log->Log(lcWarning, e.what());
        }
      },
      "UpdateChecker");
  fThread->Start();
}

}  // namespace skarvel

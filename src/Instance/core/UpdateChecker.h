#pragma once
// Looks for a newer Skarvel version in the configured appcast feed and logs
// when there is one. It only reads the feed: it never downloads or runs an
// update. Settings: category "Skarvel", section "AutoUpdate".
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

class IInstanceData;
class TSimpleThread;

struct TAppcastEntry {
  std::string Version;       // the four-part build version, e.g. "1.4.2.310"
  std::string DisplayVersion;  // "1.4.2" when the feed gives one, else Version
};

// The feed address: iHost with "https://" unless it names its own scheme,
// then "/appcast.php?product=Skarvel&version=M.m.p.b".
std::string BuildAppcastUrl(const std::string& iHost, const TProgramVersion& iVersion);
// The versions an appcast (RSS) offers; unreadable feeds raise EXMLError.
std::vector<TAppcastEntry> ParseAppcast(const std::string& iXML);
// Compares dotted version texts part by part as numbers; missing parts count 0.
int CompareVersions(const std::string& a, const std::string& b);

class TUpdateChecker {
public:
  explicit TUpdateChecker(IInstanceData& iInstance);
  ~TUpdateChecker();
  TUpdateChecker(const TUpdateChecker&) = delete;
  TUpdateChecker& operator=(const TUpdateChecker&) = delete;

  // True when a feed host is configured and automatic checks are on.
  bool AutomaticChecksEnabled();
  // Starts one check on the thread "UpdateChecker"; its result goes to the
  // system log. Freeing the checker cancels a running check.
  void CheckInBackground();
  // One check on the calling thread: the newest version above the running
  // one, or empty. Network and feed errors raise.
  std::string CheckNow();

  // The settings store of the checker.
  std::string ReadSetting(const std::string& iName);
  void WriteSetting(const std::string& iName, const std::string& iValue);
  void DeleteSetting(const std::string& iName);

private:
  IInstanceData& fInstance;
  std::atomic<bool> fStopping{false};
  std::unique_ptr<TSimpleThread> fThread;
};

}  // namespace skarvel

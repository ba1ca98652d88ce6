#include "Classes/core/TlsSettings.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace skarvel {

namespace {

std::mutex gMutex;

TTlsSettings& Current() {
  static TTlsSettings settings;
  return settings;
}

bool ReadWholeFile(const std::string& iFileName, std::string& oText) {
  std::ifstream file(iFileName, std::ios::binary);
  if (!file) return false;
  oText.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

}  // namespace

TTlsSettings GetTlsSettings() {
  std::lock_guard<std::mutex> guard(gMutex);
  return Current();
}

void SetTlsSettings(const TTlsSettings& iSettings) {
  std::lock_guard<std::mutex> guard(gMutex);
  Current() = iSettings;
}

std::string TrustedCABundle(const TTlsSettings& iSettings) {
  std::string bundle, extra;
  if (!iSettings.CAFile.empty() && !ReadWholeFile(iSettings.CAFile, extra))
    throw ETlsError("Cannot read the CA certificate file \"" + iSettings.CAFile + "\"");
  // A system without the store still trusts the extra certificates.
  ReadWholeFile(SYSTEM_CA_BUNDLE, bundle);
  if (!extra.empty()) bundle += "\n" + extra;
  return bundle;
}

TTrustedCAFile::TTrustedCAFile(const TTlsSettings& iSettings) {
  if (iSettings.CAFile.empty()) {
    fPath = SYSTEM_CA_BUNDLE;
    return;
  }
  const std::string bundle = TrustedCABundle(iSettings);
  // In memory: nothing is left on disk, whatever way the process ends.
  fFile = ::memfd_create("skarvel-trusted-ca", MFD_CLOEXEC);
  if (fFile < 0) throw ETlsError(std::string("Cannot hold the trusted certificates: ") + std::strerror(errno));
  for (size_t written = 0; written < bundle.size();) {
    const ssize_t n = ::write(fFile, bundle.data() + written, bundle.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      ::close(fFile);
      throw ETlsError(std::string("Cannot hold the trusted certificates: ") + std::strerror(error));
    }
    written += static_cast<size_t>(n);
  }
  fPath = "/proc/self/fd/" + std::to_string(fFile);
}

TTrustedCAFile::~TTrustedCAFile() {
  if (fFile >= 0) ::close(fFile);
}

}  // namespace skarvel

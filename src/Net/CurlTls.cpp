#include "Net/CurlTls.h"

#include <curl/curl.h>

#include <mutex>

#include "Classes/core/TlsSettings.h"

namespace skarvel {

namespace {

void Set(CURLcode iCode) {
  if (iCode != CURLE_OK) throw ETlsError(std::string("Cannot set up TLS: ") + curl_easy_strerror(iCode));
}

}  // namespace

bool EnsureCurlInitialised() {
  // libcurl's own start is not thread-safe; a failed start is tried again later.
  static std::mutex mutex;
  static bool started = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (!started) started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return started;
}

void ApplyTlsSettings(CURL* iHandle) {
  const TTlsSettings settings = GetTlsSettings();
  const long oldest = settings.MinVersion == tls13 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2;
  Set(curl_easy_setopt(iHandle, CURLOPT_SSLVERSION, oldest));
  Set(curl_easy_setopt(iHandle, CURLOPT_SSL_VERIFYPEER, settings.Verify ? 1L : 0L));
  Set(curl_easy_setopt(iHandle, CURLOPT_SSL_VERIFYHOST, settings.Verify ? 2L : 0L));
  if (!settings.Verify) return;
  if (settings.CAFile.empty()) {
    Set(curl_easy_setopt(iHandle, CURLOPT_CAINFO, SYSTEM_CA_BUNDLE));
    return;
  }
  // A blob replaces the store, so it carries the system's certificates too.
  // libcurl copies it: it need not outlive this call.
  std::string bundle = TrustedCABundle(settings);
  curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
  Set(curl_easy_setopt(iHandle, CURLOPT_CAINFO_BLOB, &blob));
}

}  // namespace skarvel

/*
 * Sets up libcurl once per process under a lock; a failed attempt is repeated on the next call.
 */
#include "Classes/CurlHandles.h"

#include <mutex>

namespace skarvel {

bool EnsureCurlInitialised() {
  static std::mutex mutex;
  static bool ready = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (!ready) ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace skarvel

#pragma once
// Owners of libcurl handles and the library's one set-up, for the clients
// that speak through it (mail, HTTP, FTP); the set-up is EnsureCurlInitialised
// (CurlTls.h). Include only where libcurl is used.
#include <curl/curl.h>

#include <memory>

namespace skarvel {

struct TCurlDeleter {
  void operator()(CURL* iCurl) const { curl_easy_cleanup(iCurl); }
};
struct TCurlSListDeleter {
  void operator()(curl_slist* iList) const { curl_slist_free_all(iList); }
};
using TCurlPtr = std::unique_ptr<CURL, TCurlDeleter>;
using TCurlSListPtr = std::unique_ptr<curl_slist, TCurlSListDeleter>;

}  // namespace skarvel

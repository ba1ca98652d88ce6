/*
 * Runs a backend's requests one after another: the short form fills in a TDBRequest and joins the
 * full one, which holds fLock around DoProcessRequest.
 */
#include "DB/DBBackend.h"

namespace skarvel {

IPersistentStoragePtr TBaseDBBackend::ProcessRequest(const TDBRequest& iRequest,
                                                     const IProgressIndicatorPtr& iProgressIndicator) {
  // The mutex is recursive, so DoProcessRequest may call ProcessRequest on the same thread.
  std::lock_guard guard(fLock);
  return DoProcessRequest(iRequest, iProgressIndicator);
}

IPersistentStoragePtr TBaseDBBackend::ProcessRequest2(const std::string& iMethod, const std::string& iURL,
                                                      const std::string& iStation) {
  TDBRequest request;
  request.Method = iMethod;
  request.Document = iURL;
  request.Station = iStation;
  return ProcessRequest(request, nullptr);
}

}  // namespace skarvel

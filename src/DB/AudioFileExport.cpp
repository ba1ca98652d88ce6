/*
 * Fetches one audio file to a local path, whatever kind of address it is known by. ExportAudioFile
 * sorts the source by its location kind: a local file is copied directly, while a database
 * server's reference first goes through ResolveForExport and then, like a web address, through
 * Download. Errors raised on the way, including those of the two helpers, end in ExportAudioFile's
 * handlers, which write them to the progress and answer false.
 */
#include "DB/AudioFileExport.h"

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "Instance/files/FileManager.h"
#include "Instance/files/Streams.h"
#include "Instance/services/HttpClient.h"
#include "Playlist/FileManagerInterface.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {

constexpr int kDownloadTimeout = 10000;

// The address a database server gives its reference for an export.
std::string ResolveForExport(IInstanceData& iInstance, const std::string& iReference) {
  // The first client database that can resolve the reference wins, and the list stays read-locked
  // during the search. Without a list, or when no entry answers, the reference counts as
  // unresolvable.
  if (auto databases = iInstance.GetDatabases()) {
    TReadScope read(*databases);
    for (int i = 0; i < databases->GetCount(); ++i)
      if (auto client = std::dynamic_pointer_cast<IDBClientDatabase>(databases->GetItem(i))) {
        std::string url;
        if (client->ResolveDBUrl(iReference, apExport, true, url)) return url;
      }
  }
  throw EMessage("Cannot resolve URL: " + iReference);
}

void Download(IInstanceData& iInstance, const std::string& iURL, const std::string& iDestination,
              const IProgressIndicatorAccessPtr& iProgress) {
  const TWebAddress address = ParseWebAddress(iURL);
  const std::string protocol = LowerCaseASCII(address.Protocol);
  if (protocol == "http" || protocol == "https") {
    IProgressIndicatorPtr bytes = iProgress->CreateProgressIndicator("Downloading...", false, acAlways);
    TIdHTTPExWithProgress client(&iInstance, bytes, nullptr, true, kDownloadTimeout);
    auto target = std::make_unique<TFileStream>(iDestination, fomCreate);
    try {
      client.Get(iURL, *target);
    } catch (...) {
      // The stream is closed before its file is removed, so a broken download leaves no partial
      // file behind.
      target.reset();
      ::unlink(iDestination.c_str());
      throw;
    }
  } else if (protocol == "ftp") {
    DownloadFileFTP(iInstance, address.Host, address.Port.empty() ? "21" : address.Port, address.Path, iDestination,
                    address.User, address.Password);
  } else {
    throw EMessage("Invalid protocol: " + address.Protocol);
  }
}

}  // namespace

bool ExportAudioFile(IInstanceData& iInstance, const std::string& iSource, const std::string& iDestination,
                     const IProgressIndicatorPtr& iProgress) {
  IProgressIndicatorPtr indicator = iProgress ? iProgress : TDummyProgressIndicator::Create();
  // Started outside the try block, because the handler below reports through it.
  IProgressIndicatorAccessPtr progress = indicator->StartProgress();
  try {
    std::string source = iSource;
    TFileLocationKind kind = GetFileLocationKind(source);
    if (kind == flkDBServer) {
      source = ResolveForExport(iInstance, source);
      // The resolved address is handled as a web address; Download still checks its protocol.
      kind = flkInternet;
    }
    switch (kind) {
      case flkFile:
        std::filesystem::copy_file(source, iDestination, std::filesystem::copy_options::overwrite_existing);
        break;
      case flkInternet:
      case flkDBServer:
        Download(iInstance, source, iDestination, progress);
        break;
      case flkMemory:
        throw EMessage("Cannot access RAM data from here.");
      case flkEmpty:
        throw EMessage("No filename given");
    }
    return true;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    progress->SetError(e.what());
    return false;
  }
}

}  // namespace skarvel

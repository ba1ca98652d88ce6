#pragma once
// The REST plug-ins over the program's own core: command execution, general
// status (on air, runtime data, logic values, the bug report), static files,
// item start and stop events injected into the now-playing logger, and the
// content of the on-air playlists.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Instance/services/CommandInterfaces.h"
#include "modules/REST/api/BaseRESTPlugin.h"

namespace skarvel {

class TExecuteCommandRESTPlugin : public TBaseRESTPlugin {
  SKARVEL_CLASS(TExecuteCommandRESTPlugin, TBaseRESTPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ExecuteCommand").Description("Command execution"); }
  explicit TExecuteCommandRESTPlugin(IInstanceData& iInstance);
  // How long on the clock "/execute" waits for its commands to be handled
  // before it answers 202 (a text with long pauses).
  static constexpr int64_t ExecuteWaitMs = 30000;
  void ServerStopping() override;

private:
  IPersistentStoragePtr Execute(const TRESTRequest& iRequest);

  std::mutex fWaitsMutex;
  bool fStopping = false;  // under fWaitsMutex
  std::vector<std::shared_ptr<TCommandOutcome>> fWaits;  // under fWaitsMutex
};

class TGeneralReadRESTPlugin : public TBaseRESTPlugin {
  SKARVEL_CLASS(TGeneralReadRESTPlugin, TBaseRESTPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("GeneralRead").Description("General status (read-only)");
  }
  explicit TGeneralReadRESTPlugin(IInstanceData& iInstance);
  void HandleRequestRaw(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) override;
};

// Serves the files below a folder; anything that would lead outside it
// (parent segments, symbolic links pointing out) is not served.
class TFileServerRESTPlugin : public TBaseRESTPlugin {
  SKARVEL_CLASS(TFileServerRESTPlugin, TBaseRESTPlugin)

public:
  static constexpr const char* CLASS_ID = "FileServer";
  static void DescribeClass(TClassDescription& d) { d.ClassID(CLASS_ID).Description("File Server"); }
  TFileServerRESTPlugin(IInstanceData& iInstance, bool iUnauthenticated, const std::string& iDocumentRoot,
                        const std::string& iPrefix);

  void HandleRequestRawUnauthenticated(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) override;
  void HandleRequestRaw(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) override;
  // The file a document names, or empty when it names none inside the root.
  std::string ResolveFile(const std::string& iDocument) const;

private:
  void Serve(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse);

  bool fUnauthenticated;
  std::string fDocumentRoot;
  std::string fPrefix;
};

class TItemLoggerRESTPlugin : public TBaseRESTPlugin {
  SKARVEL_CLASS(TItemLoggerRESTPlugin, TBaseRESTPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ItemLogger").Description("Item logging injection"); }
  explicit TItemLoggerRESTPlugin(IInstanceData& iInstance);

private:
  IPersistentStoragePtr Log(const TRESTRequest& iRequest, bool iStop);
};

}  // namespace skarvel

#pragma once
// Lets background scripts answer requests of the REST server: each request is
// offered to the loaded background scripts in list order through their event
// procedures ONRESTREQUEST, ONRESTREQUESTRAW and the unauthenticated forms,
// until one answers.
#include <string>
#include <vector>

#include "modules/REST/api/BaseRESTPlugin.h"
#include "platform/script/Script.h"

namespace skarvel {

class TScriptingRESTPlugin : public TBaseRESTPlugin {
  SKARVEL_CLASS(TScriptingRESTPlugin, TBaseRESTPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Scripting").Description("Request handling through background scripts");
  }
  using TBaseRESTPlugin::TBaseRESTPlugin;

  void HandleRequestUnauthenticated(const TRESTRequest& iRequest, IPersistentStoragePtr& oResponse) override;
  void HandleRequestRawUnauthenticated(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) override;
  void HandleRequest(const TRESTRequest& iRequest, IPersistentStoragePtr& oResponse) override;
  void HandleRequestRaw(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) override;

private:
  void AskForJSON(const std::string& iEvent, const TRESTRequest& iRequest, IPersistentStoragePtr& oResponse);
  void AskForRaw(const std::string& iEvent, const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse);
  // Calls the event of each loaded background script that declares it, in
  // list order, until iAnswered says the arguments hold an answer.
  void AskScripts(const std::string& iEvent, std::vector<script::Value>& ioArgs,
                  bool (*iAnswered)(const std::vector<script::Value>&));
};

}  // namespace skarvel

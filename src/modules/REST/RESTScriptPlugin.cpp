#include "modules/REST/RESTScriptPlugin.h"

#include "modules/REST/RESTClient.h"
#include "platform/script/Script.h"

namespace skarvel {

void TRESTScriptPlugin::OnCompile(IScript& iScript) {
  IInstanceData& instance = iScript.GetInstance();
  IScript* script = &iScript;
  iScript.AddFunction("procedure RESTExecuteCommand(iURL, iCommand: string);",
                      [&instance](script::TNativeCall& c) { ExecuteRESTCommand(instance, c.Text(0), c.Text(1)); });
  iScript.AddFunction("function CreateRESTClientWithCredentials(iURL, iUser, iPassword: string): IRESTClient;",
                      [&instance, script](script::TNativeCall& c) {
                        c.Result = script->ObjectValue(
                            CreateInstanceObject<TRESTClient>(instance, c.Text(0), c.Text(1), c.Text(2)), "IRESTClient");
                      });
  // the token travels as the password of the bearer user, unchanged
  iScript.AddFunction("function CreateRESTClientWithToken(iURL, iToken: string): IRESTClient;",
                      [&instance, script](script::TNativeCall& c) {
                        c.Result = script->ObjectValue(
                            CreateInstanceObject<TRESTClient>(instance, c.Text(0), "___BEARER___", c.Text(1)), "IRESTClient");
                      });
}

}  // namespace skarvel

#pragma once
// What the script API tests of the modules stand on: a script run in a host
// of the headless instance with a Print function and live objects offered by
// the test, and remotes configured in the instance's remote controller.
#include <functional>
#include <string>
#include <vector>

#include "Instance/core/Modules.h"
#include "Instance/remotes/BaseRemote.h"
#include "ScriptingTestSupport.h"
#include "lib/SimpleTCPClient/TCPTestPeer.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"
#include "modules/TCPRemote/WebSocketRemotes.h"

namespace skarvel::test {

class ScriptApiFixture : public ScriptingFixture {
protected:
  // Compiles and runs the script (compile and run errors raise); what it printed.
  std::string Run(const std::string& iSource, const std::function<void(TSkarvelScript&)>& iFunctions = {}) {
    std::string printed;
    TSkarvelScript host(Instance(), HostPlaylist());
    host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
    if (iFunctions) iFunctions(host);
    host.SetSource(iSource);
    host.Compile();
    host.Execute();
    return printed;
  }
  // The playlist the scripts run for; none unless a test needs one.
  virtual IPlaylistPtr HostPlaylist() { return nullptr; }
  // A script function that gives the live object as a value of the script interface.
  static void Offer(TSkarvelScript& iHost, const std::string& iName, const std::string& iType, const IInterfacePtr& iObject) {
    iHost.AddFunction("function " + iName + ": " + iType + ";",
                      [iObject, iType](script::TNativeCall& c) { c.Result = ScriptObjectValue(iObject, iType); });
  }
  static void OfferInt(TSkarvelScript& iHost, const std::string& iName, int64_t iValue) {
    iHost.AddFunction("function " + iName + ": integer;", [iValue](script::TNativeCall& c) { c.Result = script::Value::Int(iValue); });
  }
};

// The WebSocket remotes' base with an address; never switched on by the tests.
class TWebSocketRemoteProbe : public TBaseJSONWebSocketRemote {
  SKARVEL_CLASS(TWebSocketRemoteProbe, TBaseJSONWebSocketRemote)
public:
  using TBaseJSONWebSocketRemote::TBaseJSONWebSocketRemote;

protected:
  std::string GetURL() override { return "ws://127.0.0.1:9/"; }
};

// A module outside the instance's list that says it is hidden, or not.
inline TModulePtr ModuleThatIs(IInstanceData& iInstance, bool iHidden) {
  auto description = std::make_shared<TModuleDescription>();
  if (iHidden) description->HiddenModule();
  auto module = CreateInstanceObject<TModule>(iInstance);
  module->SetDescription(description);
  return module;
}

// A cast a script tries: the object (a function the test offers), the interface, and whether the cast finds it.
struct TScriptCast {
  const char* Object;
  const char* Interface;
  bool Found;
};

// Script statements that try each cast in turn and print "<Object> as <Interface>"
// when it finds the object, "not <Object> as <Interface>" when it raises; and the
// text they print when every cast goes as the table says.
struct TScriptCastTries {
  std::string Statements, Expected;
};
inline TScriptCastTries ScriptCastTries(const std::vector<TScriptCast>& iCasts) {
  TScriptCastTries tries;
  for (const auto& c : iCasts) {
    const std::string what = std::string(c.Object) + " as " + c.Interface;
    tries.Statements += "  try if (" + what + ") <> nil then Print('" + what + "'); except Print('not " + what + "'); end;\n";
    tries.Expected += (c.Found ? "" : "not ") + what + "\n";
  }
  return tries;
}

class ScriptRemoteFixture : public ScriptApiFixture {
protected:
  void TearDown() override {
    for (const auto& remote : fRemotes) remote->SetActive(false);
    Settle();
    if (auto controller = Controller())
      for (const auto& remote : fRemotes) controller->Remove(remote);
    fRemotes.clear();
    ScriptApiFixture::TearDown();
  }
  IRemoteControllerPtr Controller() { return TBaseRemoteAction::RequireRemoteController(Instance()); }
  // Adds the remote to the instance's controller with its fields, switched on when iActive.
  template <class T>
  std::shared_ptr<T> AddRemote(const std::vector<std::pair<std::string, TVariant>>& iFields, bool iActive = true) {
    auto remote = CreateInstanceObject<T>(Instance());
    for (const auto& [key, value] : iFields) remote->SetField(key, value);
    Controller()->Add(remote);
    if (iActive) remote->SetActive(true);
    Settle();
    fRemotes.push_back(remote);
    return remote;
  }
  // Waits on real time for a peer's answer, the virtual clock running what is due.
  bool Until(const std::function<bool()>& iCondition) { return WaitForNetwork(iCondition, 10, fClock.get()); }

  std::vector<IRemotePtr> fRemotes;
};

}  // namespace skarvel::test

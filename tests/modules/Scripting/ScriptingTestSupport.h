#pragma once
// What the scripting tests stand on: the playout fixture's instance with the
// playout and scripting modules, script files written into the root folder,
// the playout started and ended as the headless program does it.
#include <fstream>

#include "Classes/interfaces/RESTInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Instance/core/InstanceData.h"
#include "PlayoutTestSupport.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Playout/PlayoutEngine.h"
#include "modules/Playout/PlayoutModule.h"
#include "modules/Scripting/ScriptHost.h"
#include "modules/Scripting/ScriptingModule.h"

namespace skarvel::test {

// A REST remote that writes down what scripts ask of it, one line per call.
class TRecordingRESTRemote : public IRESTRemote {
public:
  std::vector<std::string> Calls;
  std::string AuthDatabase;
  std::string GetAuthDatabase() override { return AuthDatabase; }
  void SetAuthDatabase(const std::string& iValue) override { AuthDatabase = iValue; }
  void WSBroadcastText(const std::string& iDocument, const std::string& iData) override {
    Calls.push_back("broadcast " + iDocument + " " + iData);
  }
  void WSBroadcastExceptText(const std::string& iDocument, uint32_t iConnection, const std::string& iData) override {
    Calls.push_back("broadcast except " + std::to_string(iConnection) + " " + iDocument + " " + iData);
  }
  void WSSendText(const std::string& iDocument, uint32_t iConnection, const std::string& iData) override {
    Calls.push_back("send " + std::to_string(iConnection) + " " + iDocument + " " + iData);
  }
  void WSBroadcastJSON(const std::string& iDocument, const IPersistentStoragePtr& iData) override {
    Calls.push_back("broadcast json " + iDocument + " " + (iData ? iData->AsJSon(false, false) : "nil"));
  }
  void WSBroadcastExceptJSON(const std::string& iDocument, uint32_t iConnection, const IPersistentStoragePtr& iData) override {
    Calls.push_back("broadcast json except " + std::to_string(iConnection) + " " + iDocument + " " +
                    (iData ? iData->AsJSon(false, false) : "nil"));
  }
  void WSSendJSON(const std::string& iDocument, uint32_t iConnection, const IPersistentStoragePtr& iData) override {
    Calls.push_back("send json " + std::to_string(iConnection) + " " + iDocument + " " +
                    (iData ? iData->AsJSon(false, false) : "nil"));
  }
  void WSCloseConnection(const std::string& iDocument, uint32_t iConnection) override {
    Calls.push_back("close " + std::to_string(iConnection) + " " + iDocument);
  }
};

// The message of the script error the call ends with; empty when it ends well.
inline std::string ScriptCallError(TSkarvelScript& iHost, const std::string& iName, std::vector<script::Value> iArgs = {}) {
  try {
    iHost.Call(iName, std::move(iArgs));
  } catch (const script::EScriptError& e) {
    return e.Message.empty() ? "error" : e.Message;
  }
  return "";
}

class ScriptingFixture : public PlayoutFixture {
protected:
  TModuleClassListScope fScriptingModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                           MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                           MakeModuleClass<TScriptingModule>()}};
  bool fPlayoutStarted = false;

  void TearDown() override {
    StopPlayout();
    fLog->SetOnLog(nullptr);
    PlayoutFixture::TearDown();
  }
  // From now on the log announces every entry as the system's log does, for OnSystemLog.
  void AnnounceLogEntries() {
    fLog->SetOnLog([this](TLogCategory iCategory, const std::string& iMessage) {
      TSystemLogEntry entry;
      entry.LogLevel = iCategory;
      entry.LogMessage = iMessage;
      Instance().GetMessageDispatcher().BroadcastMessage(TMessageRec::Create(0, MSG_SYSTEMLOG_LOG, WrapData(entry)));
    });
  }
  TInstanceData& Data() { return static_cast<TInstanceData&>(Instance()); }
  std::shared_ptr<TScriptingModule> Scripting() {
    return std::dynamic_pointer_cast<TScriptingModule>(Instance().GetModules()->Find(IScriptingModule::IID, true));
  }
  std::shared_ptr<TPlayoutModule> Playout() {
    return std::dynamic_pointer_cast<TPlayoutModule>(Instance().GetModules()->Find(IPlayoutModule::IID, true));
  }
  // The engine, the default content and MSG_INSTANCE_STARTUP, which switches the background scripts on.
  void StartPlayout() {
    AddPlayerNodes(0, 2);
    // The playout module made its player nodes when it started: they play on the test's outputs too.
    auto routing = Instance().GetPlaybackRouting();
    for (const char* node : {"Player0_0", "Player0_1"}) {
      routing->SetSingleAssignment(node, "TEST:AIR");
      routing->SetSingleAssignment(std::string(node) + "_PFL", "TEST:PFL");
    }
    Playout()->InitializePlayout();
    StartPlayoutContent(Data(), *Playout()->GetEngineObject());
    fPlayoutStarted = true;
    Settle();
  }
  void StopPlayout() {
    if (!fPlayoutStarted) return;
    fPlayoutStarted = false;
    StopPlayoutContent(Data());
    Settle();
    Playout()->FinalizePlayout();
    Settle();
  }
  ICartwallControlPtr Cartwall() { return Playout()->GetEngineObject()->GetCartwallControl(); }
  // A cart of iSeconds of the tone on the first cell of the cartwall's active page, its output the air.
  IAudioCartwallItemPtr AddCart(int iFrequency, double iSeconds) {
    auto routing = Instance().GetPlaybackRouting();
    routing->SetSingleAssignment("Cartwall_OnAir", "TEST:AIR");
    routing->SetSingleAssignment("Cartwall_PFL", "TEST:PFL");
    IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
    auto item = SineItem(iFrequency, iSeconds);
    item->SetDuration(iSeconds);
    items->Add(item);
    auto page = Cartwall()->GetActivePage();
    EXPECT_TRUE(page->AddPlaylistItems(items, TGridPoint{0, 0}, false));
    auto cart = std::dynamic_pointer_cast<IAudioCartwallItem>(page->GetItems()->GetItem(0));
    Settle();
    return cart;
  }
  std::string WriteScript(const std::string& iName, const std::string& iText) {
    const auto file = fRoot / iName;
    std::filesystem::create_directories(file.parent_path());
    // a new file each time, so that a reload sees a new write time
    const auto temp = file.string() + ".new";
    std::ofstream(temp) << iText;
    std::filesystem::rename(temp, file);
    return file.string();
  }
  // Log lines of a category that contain iText.
  int CountLogged(TLogCategory iCategory, const std::string& iText) {
    int n = 0;
    for (const auto& line : LogLines(iCategory))
      if (line.find(iText) != std::string::npos) ++n;
    return n;
  }
  // The info lines that scripts wrote with SystemLog and that start with iPrefix, in order.
  std::vector<std::string> ScriptLines(const std::string& iPrefix) {
    std::vector<std::string> lines;
    for (const auto& line : LogLines(lcInfo))
      if (line.rfind(iPrefix, 0) == 0) lines.push_back(line);
    return lines;
  }
};

}  // namespace skarvel::test

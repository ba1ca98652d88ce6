#pragma once
// What the recorder tests share: an engine instance with a recorder module,
// a tone input that routing nodes are assigned to, item starts told by the
// logger, and reading a file back.
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <sstream>
#include <string>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "EngineTestSupport.h"
#include "Playlist/PlayableItems.h"
#include "RecordInputSupport.h"

namespace skarvel::test {

template <class... TRecorderModules>
class RecorderFixture : public EngineFixture {
protected:
  TModuleClassListScope fRecorderModules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TRecorderModules>()...}};
  std::shared_ptr<TToneInput> fInput;
  std::shared_ptr<TBassRecordDevice> fDevice;
  std::filesystem::path fFolder = fRoot / "recordings";

  void SetUp() override {
    EngineFixture::SetUp();
    fInput = CreateInstanceObject<TToneInput>(Instance());
    fDevice = AddToneInput(Instance(), "TONE", fInput);
  }
  void TearDown() override {
    fDevice.reset();
    fInput.reset();
    EngineFixture::TearDown();
  }
  // Stopping an encoder waits for its thread, which runs outside the clock:
  // a handler doing that looks idle to the clock. Real time bounds the wait
  // only so that a fault fails instead of hanging.
  bool Eventually(const std::function<bool()>& iDone) {
    for (int i = 0; i < 2000; ++i) {
      Settle();
      if (iDone()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return iDone();
  }
  void Route(const std::string& iNode) { Instance().GetRecordRouting()->SetSingleAssignment(iNode, "TONE"); }
  // The logger tells its observers that the item started.
  void ItemStarts(const std::string& iTitle, TPlaylistItemType iType = pitMusic) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(Instance());
    item->SetTitle(iTitle);
    item->SetArtist("Artist");
    item->SetItemType(iType);
    TLoggingEvent event;
    event.Scope = lsoOnStart;
    event.Item = item;
    event.OnAir = true;
    Instance().GetLogger()->Inject(event);
    Settle();
  }
  static std::string ReadAll(const std::string& iFilename) {
    std::ifstream in(iFilename, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The INDEX lines of a cue sheet, as seconds.
  static std::vector<double> CueIndexes(const std::string& iCueSheet) {
    std::vector<double> result;
    std::istringstream in(ReadAll(iCueSheet));
    for (std::string line; std::getline(in, line);) {
      int m, s, f;
      if (std::sscanf(line.c_str(), "    INDEX 01 %d:%d:%d", &m, &s, &f) == 3) result.push_back(m * 60 + s + f / 75.0);
    }
    return result;
  }
};

}  // namespace skarvel::test

#pragma once
// The browsers on a whole instance: the core, the audio engine (which knows
// the audio files and reads their durations) and the GUI's core module
// (which registers the browsers); tone files written by the engine's own WAV
// writer; SQLite libraries of the program's own database.
#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "Classes/lists/DatabaseList.h"
#include "GUI/Browsers/BrowserHost.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Browsers/TestLibrary.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUIFixtures.h"
#include "Instance/core/CoreModule.h"
#include "InstanceFixture.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "platform/audio/WavWriter.h"

namespace skarvel::test {

// A mono 8 kHz 16-bit file of a 440 Hz tone.
inline void WriteToneFile(const std::string& iFileName, double iSeconds) {
  const int rate = 8000;
  std::vector<int16_t> samples(static_cast<size_t>(iSeconds * rate));
  for (size_t f = 0; f < samples.size(); ++f)
    samples[f] = static_cast<int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(f) / rate));
  audio::detail::WavWriter writer(iFileName, rate, 1, false, false, nullptr);
  std::string error;
  ASSERT_TRUE(writer.Open(error) && writer.Write(samples.data(), samples.size() * 2, error) && writer.Finish(error))
      << error;
}

class BrowserFixture : public InstanceFixture {
 protected:
  TModuleClassListScope fModules{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TCoreGUIModule>()}};
  TDialogServiceScope fDialogs;
  std::shared_ptr<TRecordingSystemLog> fLog = std::make_shared<TRecordingSystemLog>();
  std::shared_ptr<TInstanceData> fInstance;
  QTemporaryDir fFolder;

  // Settings written before the instance starts.
  virtual void Configure() {}
  void SetUp() override {
    InstanceFixture::SetUp();
    Configure();
    fInstance = NewInstance();
    fInstance->GetServices().RegisterService<ISystemLog>(fLog);
    fInstance->Initialize();
  }
  void TearDown() override {
    SetFolderDialogRunner(nullptr);
    SetInputBoxRunner(nullptr);
    SetFileDialogRunner(nullptr);
    DrainEvents();
    fClock->RunUntilIdle();
    fInstance->Finalize();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  IInstanceData& Instance() { return *fInstance; }
  std::string Folder() const { return fFolder.path().toStdString() + "/"; }
  // Runs the dispatch threads and the GUI's events until iDone holds, at the
  // latest after a minute of a loaded machine (workers such as the folder
  // tree's reader report as events).
  bool Settle(const std::function<bool()>& iDone) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (true) {
      fClock->RunUntilIdle();
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      if (iDone()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
    }
  }
  bool Logged(const std::string& iPart) {
    for (const auto& entry : fLog->Entries())
      if (entry.Message.find(iPart) != std::string::npos) return true;
    return false;
  }
  static std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> titles;
    for (int i = 0; iList && i < iList->GetCount(); ++i) titles.push_back(iList->GetItem(i)->GetTitle());
    return titles;
  }
};

}  // namespace skarvel::test

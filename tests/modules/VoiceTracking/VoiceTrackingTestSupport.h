#pragma once
// What the voice tracking tests stand on: the scripting fixture's instance
// (audio engine on the virtual clock, recorded outputs "TEST:AIR" and
// "TEST:PFL", playout, cartwall, scripting) with the voice tracking module,
// a tone input "TONE" on the record node "VT_Mic", both players on the air
// output and the microphone monitor on the PFL output, and voice tracks
// encoded as 16-bit WAV files into a folder of the test's own.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "RecordInputSupport.h"
#include "ScriptingTestSupport.h"
#include "Playlist/engine/FileEncoderInterfaces.h"
#include "modules/VoiceTracking/VTModule.h"
#include "modules/VoiceTracking/VTRecorder.h"

namespace skarvel::test {

// The tone input at the pace of a sound card: it gives no more frames than
// the program's clock let pass since its first read, so a recording lasts as
// long on the clock as in its file.
class TClockedToneInput : public TTestRecordInput {
  SKARVEL_CLASS(TClockedToneInput, TTestRecordInput)

public:
  explicit TClockedToneInput(IInstanceData& iInstance) : TTestRecordInput(iInstance, 2) {
    Fill = [this](float* oSamples, size_t iFrames, int) -> size_t {
      const int64_t now = TickCount64();
      if (fStart < 0) fStart = now;
      const int64_t due = (now - fStart) * 48 - fFrame;
      const size_t frames = std::min<size_t>(iFrames, static_cast<size_t>(std::max<int64_t>(due, 0)));
      const float level = Level.load();
      for (size_t i = 0; i < frames; ++i, ++fFrame) {
        // 1 kHz square wave.
        const float v = (fFrame / 24) % 2 == 0 ? level : -level;
        oSamples[2 * i] = oSamples[2 * i + 1] = v;
      }
      return frames;
    };
  }
  std::atomic<float> Level{0.0f};

private:
  int64_t fStart = -1;
  int64_t fFrame = 0;
};

// The input as record device entry iID of the instance's list.
inline std::shared_ptr<TBassRecordDevice> AddClockedInput(IInstanceData& iInstance, const std::string& iID,
                                                          const std::shared_ptr<TClockedToneInput>& iInput) {
  auto entry =
      CreateInstanceObject<TBassRecordDevice>(iInstance, iInput, 0, 2, 1, false, "TEST", iID, iID, "", 0);
  iInstance.GetRecordDevices()->Add(entry);
  return entry;
}

// The voice-tracking nodes of a test: A and B on the air output, the
// monitor on PFL, the microphone from input iInputID; takes are written as
// WAV files into iOutput.
inline void RouteVoiceTrackingForTests(IInstanceData& iInstance, const std::string& iInputID,
                                       const std::filesystem::path& iOutput) {
  auto playback = iInstance.GetPlaybackRouting();
  playback->SetSingleAssignment(VT_NODE_PLAYER_A, "TEST:AIR");
  playback->SetSingleAssignment(VT_NODE_PLAYER_B, "TEST:AIR");
  playback->SetSingleAssignment(VT_NODE_MIC, "TEST:PFL");
  iInstance.GetRecordRouting()->SetSingleAssignment(VT_NODE_MIC, iInputID);
  auto vt = GetVTModule(iInstance);
  vt->SetOutputFolder(iOutput.string());
  vt->GetFileEncoderSettings()->SetAudioFormat(effWAV16);
}

class VoiceTrackingFixture : public ScriptingFixture {
protected:
  TModuleClassListScope fVTModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                    MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                    MakeModuleClass<TScriptingModule>(), MakeModuleClass<TVTModule>()}};
  std::shared_ptr<TClockedToneInput> fInput;
  std::shared_ptr<TBassRecordDevice> fDevice;
  std::filesystem::path fOutput = fRoot / "voicetracks";
  TVTRecorderPtr fRecorder;

  void SetUp() override {
    ScriptingFixture::SetUp();
    fInput = CreateInstanceObject<TClockedToneInput>(Instance());
    fDevice = AddClockedInput(Instance(), "TONE", fInput);
    RouteVoiceTrackingForTests(Instance(), "TONE", fOutput);
    Settle();
  }
  void TearDown() override {
    fRecorder.reset();
    Settle();
    fDevice.reset();
    fInput.reset();
    ScriptingFixture::TearDown();
  }

  IVTModulePtr Module() { return GetVTModule(Instance()); }
  TVTModule& ModuleObject() { return dynamic_cast<TVTModule&>(*Module()); }

  // Opening may wait on the clock for the input: it runs on a thread of its
  // own while this one moves the clock. Real time bounds the wait only so
  // that a fault fails instead of hanging.
  TVTRecorderPtr Open(const IPlaylistItemPtr& iItemA, const IPlaylistItemPtr& iItemB) {
    std::atomic<bool> done{false};
    TVTRecorderPtr recorder;
    std::string failure;
    std::thread maker([&] {
      try {
        recorder = OpenVTRecorder(Instance(), iItemA, iItemB);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      done = true;
    });
    for (int i = 0; i < 5000 && !done; ++i) {
      fDriver->Advance(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    maker.join();
    Settle();
    if (!failure.empty()) throw EMessage(failure);
    return recorder;
  }

  // Runs a command as remotes give it and moves the clock in 10 ms steps
  // until it was handled (a recording's start waits on the clock for its
  // input); "" when it did its work, else why not. The clock moves 10 ms
  // for a command handled at once, whatever the machine's load: each step
  // lets the handlers finish before the outcome is looked at.
  std::string Run(const std::string& iText) {
    TCommandResult result = Instance().RequireService<ICommandRouter>()->ExecuteCommand(iText);
    for (int i = 0; i < 2000; ++i) {
      Play(10);
      if (result.WaitHandled(0)) return result.Message();
    }
    return "not handled";
  }

  // A file item of iSeconds of the tone, its duration known.
  std::shared_ptr<TFilePlaylistItem> Tone(int iFrequency, double iSeconds) {
    auto item = SineItem(iFrequency, iSeconds);
    item->SetDuration(iSeconds);
    return item;
  }
};

}  // namespace skarvel::test

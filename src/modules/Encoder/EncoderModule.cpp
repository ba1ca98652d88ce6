/*
 * Brings the encoder into the program and takes it out again. Initialize declares the commands and
 * routing nodes, then creates the encoder only where audio runs, stores it in fEncoder and calls
 * AddDevices, which reads it back through GetEncoder and so needs the field set first. Finalize
 * goes the other way: the devices leave the device lists before the encoder they draw on is
 * released.
 */
#include "modules/Encoder/EncoderModule.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Instance/services/InstanceRunInfo.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "modules/BassAudio/RecordDevice.h"
#include "modules/Encoder/FileAndDeviceConnections.h"
#include "modules/Encoder/EncoderActions.h"
#include "modules/Encoder/EncoderRESTPlugin.h"
#include "modules/Encoder/ServerConnections.h"
#include "modules/Encoder/StreamingEncoder.h"

namespace skarvel {

namespace {

template <class E>
std::string EncoderModuleKey(E iValue) {
  return TEnum<E>::ToKey(iValue);
}
template <class E>
std::string EncoderModuleCaption(E iValue) {
  return TEnum<E>::TypeInfo().Caption(static_cast<int>(iValue));
}

}  // namespace

void TEncoderModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TShoutcastEncoderConnection>(IEncoderConnection::IID, 0);
  d.ProvidesClass<TIcecastEncoderConnection>(IEncoderConnection::IID, 0);
  d.ProvidesClass<TInternalServerEncoderConnection>(IEncoderConnection::IID, 0);
  d.ProvidesClass<TAircheckEncoderConnection>(IEncoderConnection::IID, 0);
  d.ProvidesClass<TLocalAudioEncoderConnection>(IEncoderConnection::IID, 0);
  d.ProvidesClass<TEncoderConnectAction>(IAction::IID, 0);
  d.ProvidesClass<TEncoderDisconnectAction>(IAction::IID, 0);
  d.ProvidesClass<TEncoderSwitchInputAction>(IAction::IID, 0);
  d.ProvidesClass<TEncoderLocalOutputEnableAction>(IAction::IID, 0);
  d.ProvidesClass<TEncoderLocalOutputDisableAction>(IAction::IID, 0);
  d.ProvidesClass<TEncoderRESTPlugin>(IRESTPlugin::IID, 0);
}

void TEncoderModule::Initialize() {
  TModule::Initialize();
  // In every run mode, so that command pickers offer them; the encoder and
  // its Shoutcast and Icecast connections serve them where they run.
  DeclareCommands(TBassStreamingEncoder::CommandSet());
  DeclareCommands(TBaseShoutcastEncoderConnection::FlipBitCommandSet());
  const std::vector<std::string> blocked = {kEncoderDeviceClass};
  // The class of the module's own devices is passed as blocked: an encoder output played into an
  // encoder input would feed itself.
  if (auto routing = Instance().GetPlaybackRouting())
    routing->AddNode("Encoder", "", "NOAUDIO", "Encoder\\Playback device", 3, ncPlayback, blocked);
  if (auto routing = Instance().GetRecordRouting())
    for (auto input : {eiMic, eiLine, eiAux})
      routing->AddNode("Encoder_" + EncoderModuleKey(input), "", "NOAUDIO", "Encoder\\" + EncoderModuleCaption(input),
                       3, blocked);
  auto runInfo = Instance().GetService<IInstanceRunInfo>();
  // Without the run-info service the encoder is created. Where the audio part is off, fEncoder
  // stays null, no devices are added and GetCurrentListenerCount answers 0.
  if (runInfo && !runInfo->GetConfigParts().Contains(icpAudio)) return;
  auto encoder = CreateInstanceObject<TBassStreamingEncoder>(Instance());
  {
    TUpdateScope update(*this);
    fEncoder = encoder;
    update.End();
  }
  AddDevices();
}

void TEncoderModule::AddDevices() {
  auto encoder = GetEncoder();
  const int channels = encoder->GetChannelCount();
  const int regions = encoder->GetEffectiveRegionCount();
  const auto regionNames = Instance().GetAllRegionConfig();
  if (auto devices = Instance().GetPlaybackDevices()) {
    // Runs over the enumeration by number, so an input placed between eiPlayer and eiHighPriority
    // gets its devices without a change here.
    for (int i = eiPlayer; i <= eiHighPriority; ++i) {
      const auto input = static_cast<TEncoderInput>(i);
      const std::string id = input == eiPlayer ? "Encoder" : "Encoder_" + EncoderModuleKey(input);
      const std::string name = input == eiPlayer ? "Encoder" : "Encoder - " + EncoderModuleCaption(input);
      auto provider = encoder->GetInputAudioSinkProvider(input);
      // One device spans all regions. With 2 channels and 3 regions it covers 6 channels from
      // channel 0, and the loop below adds region 1 from channel 2 and region 2 from channel 4, 2
      // channels each. Region 0 gets no device of its own; with one region the loop does not run.
      devices->Add(CreateInstanceObject<TBassPlaybackDevice>(Instance(), provider, 0, channels * regions, regions,
                                                             kEncoderDeviceClass, id,
                                                             regions > 1 ? name + " - all regions" : name, "", 10000));
      for (int r = 1; r < regions; ++r) {
        // The configured names start at region 1, so region r is entry r - 1 and the list must
        // hold at least regions - 1 entries.
        const std::string& configured = regionNames[static_cast<size_t>(r - 1)].Name;
        const std::string regionName = configured.empty() ? "Region " + std::to_string(r) : configured;
        devices->Add(CreateInstanceObject<TBassPlaybackDevice>(
            Instance(), provider, channels * r, channels, 1, kEncoderDeviceClass, id + "_Region" + std::to_string(r),
            name + " - " + regionName, "", 10000 + r));
      }
    }
  }
  if (auto devices = Instance().GetRecordDevices())
    for (auto mixer : {emMaster, emMasterPreDSP})
      devices->Add(CreateInstanceObject<TBassRecordDevice>(
          Instance(), encoder->GetRecordDeviceAccess(mixer), 0, channels * regions, 1, true, kEncoderDeviceClass,
          "Encoder_" + EncoderModuleKey(mixer), "Encoder - " + EncoderModuleCaption(mixer), "",
          11000 + static_cast<int>(mixer)));
}

void TEncoderModule::Finalize() {
  if (auto devices = Instance().GetPlaybackDevices()) devices->DeleteByDeviceClass(kEncoderDeviceClass);
  if (auto devices = Instance().GetRecordDevices()) devices->DeleteByDeviceClass(kEncoderDeviceClass);
  IBassStreamingEncoderPtr encoder;
  {
    TUpdateScope update(*this);
    // Moved out inside the bracket and released after it, so that if this is the last reference
    // the encoder's destruction does not run inside the module's update.
    encoder = std::move(fEncoder);
    update.End();
  }
  encoder.reset();
  TModule::Finalize();
}

}  // namespace skarvel

#pragma once
// The configuration page "Audio Settings\Sound Processing": the DSP chain of
// each sound device, picked by device type and device. The chains are the
// running devices' own, so a change is heard at once; saving writes every
// device's chain to the "bass" sections "<type>_<device ID>_DSPPlugin<n>"
// that the devices read when they are made.
#include <array>
#include <vector>

#include "GUI/Config/BaseConfigPage.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"

class QComboBox;
class QTabBar;

namespace skarvel {

class TBassDSPPluginsConfigPageForm;

class TBassAudioDeviceDSPPluginsConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBassAudioDeviceDSPPluginsConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) {
    d.ConfigPath("Audio Settings\\Sound Processing").RuntimeConfigPage();
  }
  TBassAudioDeviceDSPPluginsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);

  void SaveSettings() override;

  // By sort order, then by display name with digit runs compared as numbers.
  static void SortAudioDevices(std::vector<IAudioDevicePtr>& ioDevices);
  // The device's own chain; none for a device without one.
  static IStreamDSPPluginListPtr DeviceChain(const IAudioDevicePtr& iDevice);

  QTabBar* DeviceTypes() const { return fDeviceTypes; }
  QComboBox* DeviceBox() const { return fDevice; }
  TBassDSPPluginsConfigPageForm* ChainPage() const { return fChainPage; }

private:
  void DeviceTypeChanged();
  void DeviceChanged();

  std::array<std::vector<IAudioDevicePtr>, 2> fDevices;
  QTabBar* fDeviceTypes;
  QComboBox* fDevice;
  TBassDSPPluginsConfigPageForm* fChainPage;
};

}  // namespace skarvel

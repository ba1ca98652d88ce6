/*
 * Both device lists are read once, in the constructor, into two sorted vectors. A tab picks the
 * vector and a combo box the device in it. A tab change refills the combo box and then goes
 * through DeviceChanged, which hands the chosen device's chain to the embedded chain page. Tab
 * index, device type and position in fDevices are used as one number, and so are combo index and
 * position in the vector, so these orders must stay in step. Saving walks both vectors, not just
 * the device on show.
 */
#include "modules/BassAudio/GUI/DeviceDSPConfigPage.h"

#include <QComboBox>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Framework/Translate.h"
#include "modules/BassAudio/GUI/DSPConfigForms.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "modules/BassAudio/RecordDevice.h"

namespace skarvel {

TBassAudioDeviceDSPPluginsConfigPageForm::TBassAudioDeviceDSPPluginsConfigPageForm(QWidget* iOwner,
                                                                                   IInstanceData& iInstance,
                                                                                   bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto* layout = new QVBoxLayout(MainPanel());
  fDeviceTypes = new QTabBar(MainPanel());
  layout->addWidget(fDeviceTypes);
  fDevice = new QComboBox(MainPanel());
  fDevice->setMaxVisibleItems(32);
  layout->addWidget(fDevice);
  fChainPage = new TBassDSPPluginsConfigPageForm(MainPanel(), iInstance, iRuntime);
  layout->addWidget(fChainPage, 1);
  const TEnumTypeInfo& types = DescribeEnum(TAudioDeviceType{});
  for (TAudioDeviceType type : {adtPlayback, adtRecording}) {
    fDeviceTypes->addTab(QString::fromStdString(Translate(types.Caption(type))));
    IAudioDeviceListPtr list = type == adtPlayback ? std::static_pointer_cast<IAudioDeviceList>(iInstance.GetPlaybackDevices())
                                                   : std::static_pointer_cast<IAudioDeviceList>(iInstance.GetRecordDevices());
    auto& devices = fDevices[static_cast<size_t>(type)];
    // A missing list leaves the vector empty and null devices are skipped, so the code below can
    // use each entry without a check.
    for (int i = 0; list && i < list->GetCount(); ++i)
      if (IAudioDevicePtr device = list->GetAudioDevice(i)) devices.push_back(device);
    SortAudioDevices(devices);
  }
  // Connected after the tabs exist, because adding the first tab already changes the current
  // index; the direct call below does the first fill instead.
  connect(fDeviceTypes, &QTabBar::currentChanged, this, [this] { DeviceTypeChanged(); });
  connect(fDevice, &QComboBox::currentIndexChanged, this, [this] { DeviceChanged(); });
  DeviceTypeChanged();
}

void TBassAudioDeviceDSPPluginsConfigPageForm::SortAudioDevices(std::vector<IAudioDevicePtr>& ioDevices) {
  std::stable_sort(ioDevices.begin(), ioDevices.end(), [](const IAudioDevicePtr& a, const IAudioDevicePtr& b) {
    if (a->GetSortOrder() != b->GetSortOrder()) return a->GetSortOrder() < b->GetSortOrder();
    return CompareTextNatural(a->GetDisplayName(), b->GetDisplayName()) < 0;
  });
}

// The chain is found through the concrete device class; a null device or one of another class
// gives null, which the chain page shows as no chain.
IStreamDSPPluginListPtr TBassAudioDeviceDSPPluginsConfigPageForm::DeviceChain(const IAudioDevicePtr& iDevice) {
  if (auto playback = std::dynamic_pointer_cast<TBassPlaybackDevice>(iDevice)) return playback->GetDSPPlugins();
  if (auto record = std::dynamic_pointer_cast<TBassRecordDevice>(iDevice)) return record->GetDSPPlugins();
  return nullptr;
}

void TBassAudioDeviceDSPPluginsConfigPageForm::DeviceTypeChanged() {
  const int type = std::max(0, fDeviceTypes->currentIndex());
  // Clearing and refilling would signal half-built states to DeviceChanged. Signals are held back
  // until the box is complete, then one explicit call follows.
  const bool blocked = fDevice->blockSignals(true);
  fDevice->clear();
  for (const auto& device : fDevices[static_cast<size_t>(type)])
    fDevice->addItem(QString::fromStdString(device->GetDisplayName()));
  if (fDevice->count() > 0) fDevice->setCurrentIndex(0);
  fDevice->blockSignals(blocked);
  DeviceChanged();
}

void TBassAudioDeviceDSPPluginsConfigPageForm::DeviceChanged() {
  const auto& devices = fDevices[static_cast<size_t>(std::max(0, fDeviceTypes->currentIndex()))];
  // The index is -1 when the type has no devices; the chain page then gets null.
  const int index = fDevice->currentIndex();
  fChainPage->SetEditedList(index >= 0 && index < static_cast<int>(devices.size())
                                ? DeviceChain(devices[static_cast<size_t>(index)])
                                : nullptr);
}

void TBassAudioDeviceDSPPluginsConfigPageForm::SaveSettings() {
  inherited::SaveSettings();
  IConfigurationPtr config = Instance().GetConfig();
  if (!config) return;
  const TEnumTypeInfo& types = DescribeEnum(TAudioDeviceType{});
  for (TAudioDeviceType type : {adtPlayback, adtRecording})
    for (const auto& device : fDevices[static_cast<size_t>(type)])
      if (IStreamDSPPluginListPtr chain = DeviceChain(device))
        config->WriteMultiSectionValues("bass", types.Key(type) + "_" + device->GetID() + "_DSPPlugin",
                                        chain->GetConfig());
}

}  // namespace skarvel

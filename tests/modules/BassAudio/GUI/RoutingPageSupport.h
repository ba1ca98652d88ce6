#pragma once
// Routing a playback node the way the user does: the routing page's
// "Select...", the device picked in its dialog, then Apply (and Save when
// asked).
#include <QListWidget>

#include <string>

#include "modules/BassAudio/GUI/AudioRoutingConfigPage.h"

namespace skarvel::test {

// False when the dialog did not offer the device.
inline bool RouteThroughRoutingPage(IInstanceData& iInstance, const std::string& iNode, const std::string& iDevice,
                                    bool iSave) {
  TAudioRoutingConfigPageForm page(nullptr, iInstance, false);
  page.PlaybackTree()->FocusRoutingNode(iNode);
  bool offered = false;
  page.SetDeviceDialogRunner([&](TBaseSelectAudioDeviceForm& iDialog) {
    for (size_t i = 0; i < iDialog.Devices().size(); ++i)
      if (iDialog.Devices()[i]->GetID() == iDevice) iDialog.DeviceList()->setCurrentRow(static_cast<int>(i) + 1);
    offered = iDialog.GetSelectedID() == iDevice;
    return offered;
  });
  page.SelectDevice();
  page.ApplySettings();
  if (iSave) page.SaveSettings();
  return offered;
}

}  // namespace skarvel::test

/*
 * Ties a window to its instance: construction opens a message queue, the first show loads the skin
 * and restores the position, and FormDestroy closes the queue and saves the position. Queue
 * messages reach DoProcessMessage, which reloads the skin and runs routed commands. Two free
 * functions carry the position between the configuration and the toolkit.
 */
#include "Instance/core/BaseInstanceForm.h"

#include <mutex>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/messages/RoutedCommand.h"
#include "Classes/objects/InstanceObject.h"

namespace skarvel {

const TClassInfo& TBaseInstanceForm::StaticClassInfo() {
  static const TClassInfo info{"TBaseInstanceForm", nullptr, nullptr, nullptr, nullptr};
  return info;
}

TBaseInstanceForm::TBaseInstanceForm(IInstanceData& iInstance, IGUIMessageLoop& iLoop, IFormPlacement* iPlacement)
    : fInstance(iInstance), fPlacement(iPlacement), fObjectID(TInstanceObject::NewObjectID()) {
  fMessageQueue = std::make_unique<TVCLMessageQueue>(iInstance, iLoop, "TBaseInstanceForm", false);
  // The callback holds a bare this, so the queue must not outlive the form; FormDestroy and the
  // destructor both drop it.
  fMessageQueue->SetOnMessage([this](const TMessageRec& m) { DoProcessMessage(m); });
}

TBaseInstanceForm::~TBaseInstanceForm() { fMessageQueue.reset(); }

void TBaseInstanceForm::FormShow() {
  if (!fFirstFormShow) return;
  // Cleared before the virtual calls, so a show event raised inside them does not run the setup
  // again.
  fFirstFormShow = false;
  DoLoadSkin();
  RestorePosition();
}

void TBaseInstanceForm::FormDestroy() {
  fMessageQueue.reset();  // no message arrives afterwards
  // The section depends on the virtual ClassInfo, so it is read here: inside the base destructor
  // the call would give TBaseInstanceForm's own section.
  const std::string section = GetPreferencesSection();
  if (!section.empty() && fPlacement)
    if (auto config = fInstance.GetConfig()) SaveFormPosition(*config, section, *fPlacement);
}

void TBaseInstanceForm::DoProcessMessage(const TMessageRec& iMessage) {
  if (iMessage.MessageType == MSG_SKIN_CHANGE) DoLoadSkin();
  // A window that serves commands runs them here, on the GUI thread.
  RunRoutedCommand(iMessage);
}

void TBaseInstanceForm::RestorePosition() {
  const std::string section = GetPreferencesSection();
  if (section.empty() || !fPlacement) return;
  if (auto config = fInstance.GetConfig()) RestoreFormPosition(*config, section, *fPlacement);
}

void TBaseInstanceForm::BroadcastMessage(TMessageType iType) {
  fInstance.GetMessageDispatcher().BroadcastMessage(TMessageRec::Create(fObjectID, iType));
}

void TBaseInstanceForm::BroadcastMessageWithData(TMessageType iType, std::vector<TVariant> iData) {
  fInstance.GetMessageDispatcher().BroadcastMessage(
      TMessageRec::Create(fObjectID, iType, MakeVariantArray(std::move(iData)), nullptr));
}

void SaveFormPosition(IConfiguration& iConfig, const std::string& iSection, IFormPlacement& iPlacement) {
  // Normal bounds are stored even for a maximized window, so that it has a size to return to.
  const TFormBounds bounds = iPlacement.GetNormalBounds();
  iConfig.WriteInteger("position", iSection, "Left", bounds.Left);
  iConfig.WriteInteger("position", iSection, "Top", bounds.Top);
  iConfig.WriteInteger("position", iSection, "Width", bounds.Width);
  iConfig.WriteInteger("position", iSection, "Height", bounds.Height);
  iConfig.WriteOnOff("position", iSection, "Maximized", iPlacement.IsMaximized());
}

void RestoreFormPosition(IConfiguration& iConfig, const std::string& iSection, IFormPlacement& iPlacement) {
  if (iConfig.ReadSectionValues("position", iSection)->GetCount() == 0) return;
  TFormBounds bounds = iPlacement.GetNormalBounds();
  bounds.Left = iConfig.ReadInteger("position", iSection, "Left", bounds.Left);
  bounds.Top = iConfig.ReadInteger("position", iSection, "Top", bounds.Top);
  bounds.Width = iConfig.ReadInteger("position", iSection, "Width", bounds.Width);
  bounds.Height = iConfig.ReadInteger("position", iSection, "Height", bounds.Height);
  // With one monitor spanning 0 to 1920, a stored Left of 2000 fails 2000 < 1920 and the window
  // stays put. Left -700 with Width 800 leaves 100 units in view and is applied, provided the
  // heights overlap too.
  for (const auto& monitor : iPlacement.MonitorBounds())
    if (bounds.Overlaps(monitor)) {
      iPlacement.SetNormalBounds(bounds);
      break;
    }
  if (iConfig.ReadOnOff("position", iSection, "Maximized", false)) iPlacement.Maximize();
}

}  // namespace skarvel

/*
 * Turns silence on a stream into actions. InstallEffect fills fState from the settings and hangs a
 * detector DSP on the worker stream; the detector reports through the plug-in's message handle,
 * and DoProcessMessage picks the matching action list and starts it. RemoveEffect undoes the
 * installation. The settings enter the state only at installation, so a change takes effect
 * through a restart.
 */
#include "modules/SilenceDetector/SilenceDetector.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/messages/Messages.h"

namespace skarvel {

ISilenceDetectorModule::~ISilenceDetectorModule() = default;
ISilenceDetectorDSPPlugin::~ISilenceDetectorDSPPlugin() = default;

void TSilenceDetectorDSPPlugin::DescribeClass(TClassDescription& d) {
  d.ClassID("SilenceDetector").Description("Silence Detector").MessageQueue(mqtDefault);
  TFieldDeclarer<TSilenceDetectorDSPPlugin> f(d);
  // A new threshold or duration restarts the detector, so its silence time
  // counts afresh.
  f.Integer("Threshold", &TSilenceDetectorDSPPlugin::fThreshold, -20).Change(CHANGE_CONFIG_RESTART);
  f.TimeValue("Duration", &TSilenceDetectorDSPPlugin::fDuration, 10.0).Change(CHANGE_CONFIG_RESTART);
  // Copying a plug-in copies its actions: two plug-ins never share (and lock) the same ones.
  constexpr TNestedFieldMode ownActions{.AlwaysDeepCopy = true, .OmitIfEmpty = true};
  f.Serializable("SilenceActions", &TSilenceDetectorDSPPlugin::fSilenceActions, ownActions);
  f.Serializable("RecoveryActions", &TSilenceDetectorDSPPlugin::fRecoveryActions, ownActions);
}

TSilenceDetectorDSPPlugin::TSilenceDetectorDSPPlugin(IInstanceData& iInstance)
    : TBaseBassDSPPlugin(iInstance),
      fSilenceActions(iInstance.GetFactory().CreateActionList()),
      fRecoveryActions(iInstance.GetFactory().CreateActionList()) {
  // Both lists take the plug-in's own mutex, so one lock guards the plug-in and its actions.
  for (const auto& list : {fSilenceActions, fRecoveryActions})
    std::dynamic_pointer_cast<IUpdateObject>(list)->SetSharedLock(MutexPtr());
}

TSilenceDetectorDSPPlugin::~TSilenceDetectorDSPPlugin() { SetDeleting(); }

void TSilenceDetectorDSPPlugin::InstallEffect() {
  Instance().GetModules()->Find(ISilenceDetectorModule::IID, true);
  // Nothing of an earlier installation may carry over, so the state is emptied before the settings
  // go in.
  fState = {};
  fState.ThresholdLevel = static_cast<float>(fThreshold);
  fState.AlarmDuration = fDuration;
  fState.AlarmMessageHandle = static_cast<int64_t>(GetMessageHandle());
  fState.AlarmParameter = 0;
  fDSP = InstallSilenceDetector(Instance(), fWorkerStream, fState, fAttachedPriority);
}

void TSilenceDetectorDSPPlugin::RemoveEffect() {
  // fWorkerStream and fDSP must still be those of InstallEffect here, as the pair names the DSP to
  // remove.
  audio::ChannelRemoveDSP(fWorkerStream, fDSP);
  fDSP = 0;
  // The event thread need not look for this detector any longer.
  fState.Watch.Reset();
  TBaseBassDSPPlugin::RemoveEffect();
}

void TSilenceDetectorDSPPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseBassDSPPlugin::DoProcessMessage(iMessage);
  // Other messages leave the pointer null and run nothing.
  IActionListPtr actions;
  if (iMessage.MessageType == MSG_SILENCE_ALARM) actions = GetSilenceActions();
  else if (iMessage.MessageType == MSG_SILENCE_OK) actions = GetRecoveryActions();
  if (actions) actions->ExecuteAsync(0, 0);
}

}  // namespace skarvel

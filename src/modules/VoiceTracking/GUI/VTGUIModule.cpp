#include "modules/VoiceTracking/GUI/VTGUIModule.h"

#include <QPointer>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Config/BaseConfigPage.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Main/MainWindowParts.h"
#include "Instance/services/SystemLog.h"
#include "modules/VoiceTracking/GUI/VTConfigPage.h"
#include "modules/VoiceTracking/GUI/VTRecorderForm.h"

namespace skarvel {

namespace {

// The recorder's window for the main windows, which do not know it by class.
class TVTRecorderWindowAdapter final : public TBaseFactoryClassAdapter, public IVTRecorderWindowAdapter {
public:
  TVTRecorderWindowAdapter() : TBaseFactoryClassAdapter(GetClassConfig(TVTRecorderForm::StaticClassInfo())) {}
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override {
    throw Exception("Use OpenRecorderWindow.");
  }
  QWidget* OpenRecorderWindow(QWidget* iOwner, IInstanceData& iInstance, const IPlaylistItemPtr& iItemA,
                              const IPlaylistItemPtr& iItemB,
                              std::function<void(const TVoiceTrackResult&)> iOnSaved) override {
    auto* form = new TVTRecorderForm(iOwner, iInstance, iItemA, iItemB);
    form->setWindowFlag(Qt::Window);
    QPointer<TVTRecorderForm> guard(form);
    IInstanceData* instance = &iInstance;
    form->OnFinished = [guard, instance, onSaved = std::move(iOnSaved)](TVTRecorderResult iResult) {
      if (!guard) return;
      // The window goes once this call has returned.
      guard->deleteLater();
      if (iResult != vrrSaved) return;
      TVTRecorderPtr recorder = guard->Recorder();
      TVoiceTrackResult result{recorder->GetFinalItemA(), recorder->GetFinalItemB(), recorder->GetFinalItemVT(),
                               recorder->GetFinalItemMic()};
      try {
        // The window's SAVE has written the voice to its file; one still in
        // memory is written first: a voice track that cannot be kept changes no playlist.
        if (IFilePlaylistItemPtr mic = recorder->GetFinalItemMic(); mic && mic->GetRAMFileData())
          EncodeVoiceTrackWithProgress(*instance, guard->parentWidget(), mic);
      } catch (const std::exception& e) {
        const std::string text = TranslateFmt("The voice track could not be saved: %s", {e.what()});
        if (auto log = instance->GetSystemLog()) log->Log(lcError, text);
        GetMessageDialogService()->ShowMessageBox({Translate("Voice Track Recorder"), text, mbiError, {mrOK}, mrOK});
        return;
      }
      if (onSaved) onSaved(result);
    };
    form->show();
    return form;
  }
};

}  // namespace

void TVTGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TVTConfigPageForm>, 80);
  d.ProvidesAdapter(IVTRecorderWindowAdapter::IID, [] { return std::make_shared<TVTRecorderWindowAdapter>(); }, 0);
}

}  // namespace skarvel

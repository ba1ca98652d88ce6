/*
 * Registers the cartwall's GUI parts with the module system and gives the main window one adapter
 * through which it creates and drives the cartwall window. The main window keeps a plain QWidget
 * and passes it back on each later call, where the adapter casts it to the real form. At start-up
 * the module works out the number of players from the configuration and declares that many
 * players' commands.
 */
#include "modules/Cartwall/GUI/CartwallGUIModule.h"

#include <algorithm>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "modules/Cartwall/GUI/CartwallForm.h"
#include "modules/Cartwall/GUI/CartwallItemConfigForms.h"
#include "modules/Cartwall/GUI/CartwallPageItemPage.h"
#include "GUI/Main/MainWindowParts.h"

namespace skarvel {

namespace {
// How the playout's main window makes and drives the cartwall window.
class TCartwallWindowAdapter final : public TBaseFactoryClassAdapter, public ICartwallWindowAdapter {
 public:
  TCartwallWindowAdapter() : TBaseFactoryClassAdapter(GetClassConfig(TCartwallForm::StaticClassInfo())) {}
  void InitializeClass(IInstanceData&) override {}
  // The generic factory path carries no owner, cartwall or ownership flag, so it throws and leaves
  // creation to CreateCartwallWindow.
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override {
    throw Exception("Use CreateCartwallWindow.");
  }
  QWidget* CreateCartwallWindow(QWidget* iOwner, bool iOwnWindow, ICartwallControlPtr iCartwall,
                                IInstanceData& iInstance) override {
    return new TCartwallForm(iOwner, iOwnWindow, std::move(iCartwall), iInstance);
  }
  void LoadDefaultPreset(QWidget& iWindow) override { Form(iWindow).LoadDefaultPreset(); }
  void FitHeight(QWidget& iWindow) override { Form(iWindow).ResizeVertically(); }
  bool ConfirmSave(QWidget& iWindow) override { return Form(iWindow).SaveConfirmation(); }
  // A window without a cartwall counts as having no active item.
  bool HasActiveItem(QWidget& iWindow) override {
    const ICartwallControlPtr& cartwall = Form(iWindow).Cartwall();
    return cartwall && cartwall->GetActiveItemCount() > 0;
  }

 private:
  // Throws on a foreign widget instead of returning null, so the callers above can use the result
  // unchecked.
  static TCartwallForm& Form(QWidget& iWindow) {
    auto* form = qobject_cast<TCartwallForm*>(&iWindow);
    if (!form) throw Exception("Not a cartwall window.");
    return *form;
  }
};
}  // namespace

void TCartwallGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseCartwallItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TAudioCartwallItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TCartwallTriggerConfigForm>, 0);
  d.ProvidesAdapter(ICartwallWindowAdapter::IID, [] { return std::make_shared<TCartwallWindowAdapter>(); }, 0);
  DescribeCartwallItemPages(d);
}

void TCartwallGUIModule::Initialize() {
  TModule::Initialize();
  int count = 3;
  // Each factor is clamped to 1..32 before multiplying: 4 by 2 gives 8 players, 0 by 2 gives 2,
  // and the product cannot exceed 1024. Without a configuration the count stays 3.
  if (IConfigurationPtr config = Instance().GetConfig())
    count = std::clamp(config->ReadInteger("Skarvel", "Cartwall", "PlayerCountX", 3), 1, 32) *
            std::clamp(config->ReadInteger("Skarvel", "Cartwall", "PlayerCountY", 1), 1, 32);
  DeclareCommands(TCartwallForm::CommandSet(count));
}

}  // namespace skarvel

#pragma once
// The settings dialogs of the Livewire GPIO remote and of its GPI action.
// The remote's: host and port, per player the GPO port that drives it and
// its options, and on "GPO Events" the command of each pin's high and low
// level on each of the 24 ports; the record is edited as a copy and handed
// back whole. The action's: the remote among the Livewire GPIO remotes, the
// GPI port and the new state of each of its five pins.
#include <array>

#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/Axia/AxiaInterfaces.h"

class QComboBox;
class QSpinBox;

namespace skarvel {

class TCheckList;

class TAxiaRemoteConfigForm : public TBaseTCPRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAxiaRemoteConfigForm, TBaseTCPRemoteConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IAxiaRemote>(); }
  TAxiaRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  TNumberEdit* GPIOEdit() const { return fGPIO; }
  TCheckList* OptionsList() const { return fOptions; }
  // Row r is port r / 5 + 1 and pin r % 5 + 1; columns "#", "Pin", "High", "Low".
  TCommandTable* EventTable() const { return fEvents; }
  const TAxiaRemoteConfigData& EditedData() const { return fConfigData; }

 protected:
  void DoLoad() override;
  void DoSave() override;
  void DoPlayerTabChange() override;

 private:
  TAxiaPlayerConfig* SelectedPlayerConfig();

  TAxiaRemoteConfigData fConfigData;
  bool fLoading = false;
  TNumberEdit* fGPIO;
  TCheckList* fOptions;
  TCommandTable* fEvents;
};

class TBaseLivewireActionConfigForm : public TBaseRemoteActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseLivewireActionConfigForm, TBaseRemoteActionConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ILivewireAction>(); }
  TBaseLivewireActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
};

class TLivewireSetGPIActionConfigForm : public TBaseLivewireActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TLivewireSetGPIActionConfigForm, TBaseLivewireActionConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ILivewireSetGPIAction>(); }
  TLivewireSetGPIActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QSpinBox* PortBox() const { return fPort; }
  // Pin 1..5's box at index 0..4, each offering "x", "H" and "L".
  QComboBox* PinBox(int iIndex) const { return fPins[static_cast<size_t>(iIndex)]; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QSpinBox* fPort;
  std::array<QComboBox*, AXIA_MAX_PIN> fPins{};
};

// Registers the dialogs; only the program with windows has them.
class TAxiaGUIModule : public TModule {
  SKARVEL_CLASS(TAxiaGUIModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("AxiaGUI").Description("Livewire GPIO windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel

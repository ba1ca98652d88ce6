#pragma once
// The AEQ virtual GPIO remote's settings dialog: where it listens, and the
// ON and OFF command of each of the 256 GPIOs. The table is a copy that the
// remote gets on save.
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/AEQ/AEQVirtualGPIORemote.h"

class QTableWidget;

namespace skarvel {

class TAEQVirtualGPIORemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAEQVirtualGPIORemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IAEQVirtualGPIORemote>(); }
  TAEQVirtualGPIORemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* BindIPEdit() const { return fBindIP; }
  QLineEdit* PortEdit() const { return fPort; }
  QTableWidget* GPITable() const { return fGPI; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QLineEdit* fBindIP;
  QLineEdit* fPort;
  QTableWidget* fGPI;
};

// Registers the dialog; only the program with windows has it.
class TAEQGUIModule : public TModule {
  SKARVEL_CLASS(TAEQGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("AEQGUI").Description("AEQ remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel

#pragma once
// The settings dialog of the remotes on a serial port: the port, chosen from
// the serial port manager's list. Remotes with a protocol of their own on a
// serial port (SAS, D.MAX) add their pages to it or have dialogs of their own.
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "Instance/remotes/ComPortRemote.h"

class QComboBox;

namespace skarvel {

class TBaseComPortRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseComPortRemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseComPortRemote>(); }
  TBaseComPortRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* PortBox() const { return fPort; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fPort;
};

// Registers the dialog; only the program with windows has it.
class TSerialRemotesGUIModule : public TModule {
  SKARVEL_CLASS(TSerialRemotesGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SerialRemotesGUI").Description("Serial remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel

#pragma once
// The Art-Net DMX output's settings dialog: where the packets go (the
// broadcast address of the lighting network and its port), the local
// address they leave from, and the word that starts the commands meant for
// this output.
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/ArtNet/ArtNetDMXRemote.h"

namespace skarvel {

class TArtNetDMXRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TArtNetDMXRemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IArtNetDMXRemote>(); }
  TArtNetDMXRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* HostEdit() const { return fHost; }
  TNumberEdit* PortEdit() const { return fPort; }
  QLineEdit* BindIPEdit() const { return fBindIP; }
  QLineEdit* RemoteIDEdit() const { return fRemoteID; }

protected:
  // The port must be one; the broadcast address must not be empty.
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;

private:
  QLineEdit* fHost;
  TNumberEdit* fPort;
  QLineEdit* fBindIP;
  QLineEdit* fRemoteID;
};

// Registers the dialog; only the program with windows has it.
class TArtNetGUIModule : public TModule {
  SKARVEL_CLASS(TArtNetGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ArtNetGUI").Description("Art-Net remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel

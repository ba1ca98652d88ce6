#pragma once
// The Stream Deck remote's settings dialog: how to set the plug-in up, the
// button that hands the plug-in package to the Stream Deck software, and the
// server's port, whether other computers may connect (with their password)
// and the guarded commands they may run.
#include <functional>

#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/StreamDeck/StreamDeckRemote.h"

class QCheckBox;
class QPushButton;

namespace skarvel {

// The plug-in package beside the program.
std::string StreamDeckPluginPackage();

class TStreamDeckRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TStreamDeckRemoteConfigForm, TBaseRemoteConfigForm)

public:
  // Hands a file to the program registered for its kind; false when it could
  // not. Tests put their own in place of the desktop's.
  using TFileOpener = std::function<bool(const std::string& iFileName)>;
  static void SetFileOpener(TFileOpener iOpener);

  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IStreamDeckRemote>(); }
  TStreamDeckRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QPushButton* InstallButton() const { return fInstall; }
  QLineEdit* PortEdit() const { return fPort; }
  QCheckBox* AllowNetworkBox() const { return fAllowNetwork; }
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* AllowedCommandsEdit() const { return fAllowedCommands; }

protected:
  void AfterLoad() override;
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;

private:
  void InstallPlugin();
  void AllowNetworkChanged();
  QPushButton* fInstall;
  QLineEdit* fPort;
  QCheckBox* fAllowNetwork;
  QLineEdit* fPassword;
  QLineEdit* fAllowedCommands;
};

// Registers the dialog; only the program with windows has it.
class TStreamDeckGUIModule : public TModule {
  SKARVEL_CLASS(TStreamDeckGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("StreamDeckGUI").Description("Stream Deck remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel

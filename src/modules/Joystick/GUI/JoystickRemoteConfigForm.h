#pragma once
// The game controller remote's settings dialog: the controller (or the first
// one attached) and a command for pressing and one for releasing each of its
// buttons. The command table is a copy that the remote gets on save; buttons
// beyond those of the chosen controller keep their commands.
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/Joystick/JoystickRemote.h"

namespace skarvel {

class TJoystickRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TJoystickRemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IJoystickRemote>(); }
  TJoystickRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* JoystickBox() const { return fJoystick; }
  // Columns "Button", "Pressed", "Released"; one row per button of the chosen controller.
  TCommandTable* CommandTable() const { return fCommands; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  struct TDevice {
    std::string ID;
    int Buttons = 256;
  };
  void JoystickChanged();
  // The shown rows' commands into the copy.
  void TakeRows();

  std::vector<TDevice> fDevices;
  TJoystickRemoteConfigData fConfigData;
  QComboBox* fJoystick;
  TCommandTable* fCommands;
};

// Registers the dialog; only the program with windows has it.
class TJoystickGUIModule : public TModule {
  SKARVEL_CLASS(TJoystickGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("JoystickGUI").Description("Joystick remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel

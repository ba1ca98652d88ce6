#pragma once
// The D.MAX console remote's settings dialog: the serial port, the commands
// per console channel for each key (on and off) and the volume commands. The
// dialog edits its own copy of the table; the remote gets it on save.
#include <array>
#include <string>

#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/DMAX/DMAXRemote.h"

class QTabBar;
class QTableWidget;

namespace skarvel {

class TDMAXRemoteConfigForm : public TBaseComPortRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDMAXRemoteConfigForm, TBaseComPortRemoteConfigForm)

public:
  static constexpr int Channels = 32;
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDMAXRemote>(); }
  TDMAXRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QTabBar* KeyTabs() const { return fKeyTabs; }
  QTableWidget* CommandTable() const { return fCommandTable; }
  QTableWidget* VolumeTable() const { return fVolumeTable; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void ShowKey();
  void TakeKey();

  // [key][channel 1..32][off, on]
  std::array<std::array<std::array<std::string, 2>, Channels + 1>, 4> fCommands;
  int fShownKey = -1;
  QTabBar* fKeyTabs;
  QTableWidget* fCommandTable;
  QTableWidget* fVolumeTable;
};

// Registers the dialog; only the program with windows has it.
class TDMAXGUIModule : public TModule {
  SKARVEL_CLASS(TDMAXGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DMAXGUI").Description("D.MAX remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel

#pragma once
// The settings dialog of the classic DHD remote: the line, the console type
// and level reports, the Toolbox import that fills the lists of logic IDs,
// audio IDs and fader channels, the players', cartwall's, cart players' and
// voice tracking's faders and logics, the global-state logics, the command
// table of the 4096 logics, and a monitor of the packets both ways.
#include <functional>
#include <string>

#include "GUI/Framework/CheckList.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "modules/DHD/DHDInterfaces.h"
#include "modules/DHD/DHDToolbox.h"

class QPushButton;
class QRadioButton;
class QTableWidget;

namespace skarvel {

// Shows a message through the program's dialog service; true for "Yes" where asked.
bool DHDAskYesNo(const std::string& iText);
void DHDShowMessage(const std::string& iText, bool iError);

class TDHDRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDHDRemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDHDRemote>(); }
  TDHDRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // Opens the logic picker over the "Logic IDs" list for the edit.
  bool SelectLogic(QLineEdit& ioEdit);
  // The channel of the "Fader Channels" list that the user picks; without
  // any channel it offers the Toolbox import and picks none.
  bool SelectFaderChannel(int iPreselected, TDHDChannelInfo& oChannel);
  // "Import Toolbox Data".
  void ImportToolbox();

  // The open dialog of the import: the chosen file name, "" for none. Tests
  // replace it; nullptr restores the system's.
  using TFileChooser = std::function<std::string(QWidget* iOwner, const std::string& iFilter)>;
  static void SetFileChooser(TFileChooser iChooser);

  QRadioButton* SerialRadio() const { return fSerialRadio; }
  QRadioButton* TCPRadio() const { return fTCPRadio; }
  QComboBox* SerialPortBox() const { return fSerialPort; }
  QLineEdit* HostEdit() const { return fHost; }
  QLineEdit* PortEdit() const { return fPort; }
  QComboBox* ConsoleTypeBox() const { return fConsoleType; }
  QComboBox* LevelNotificationBox() const { return fLevelNotification; }
  QPlainTextEdit* LogicIDsMemo() const { return fLogicIDs; }
  QPlainTextEdit* AudioIDsMemo() const { return fAudioIDs; }
  QPlainTextEdit* FaderChannelsMemo() const { return fFaderChannels; }
  TNumberEdit* PlayerStartLogic() const { return fPlayerStartLogic; }
  TNumberEdit* PlayerPFLLogic() const { return fPlayerPFLLogic; }
  TNumberEdit* PlayerFaderChannel() const { return fPlayerFaderChannel; }
  TNumberEdit* PlayerFader() const { return fPlayerFader; }
  QTableWidget* PlayerStateLogics() const { return fPlayerStates; }
  TCheckList* PlayerOptions() const { return fPlayerOptions; }
  QPushButton* PlayerSetupButton() const { return fPlayerSetup; }
  TNumberEdit* CartwallStartLogic() const { return fCartStartLogic; }
  TNumberEdit* CartwallPFLLogic() const { return fCartPFLLogic; }
  TNumberEdit* CartwallFaderChannel() const { return fCartFaderChannel; }
  TNumberEdit* CartwallFader() const { return fCartFader; }
  QTableWidget* CartPlayers() const { return fCartPlayers; }
  TCheckList* CartwallOptions() const { return fCartOptions; }
  QTabBar* VTTabs() const { return fVTTabs; }
  TNumberEdit* VTStartLogic() const { return fVTStartLogic; }
  TNumberEdit* VTFader() const { return fVTFader; }
  TNumberEdit* VTFaderChannel() const { return fVTFaderChannel; }
  QTabBar* StateTabs() const { return fStateTabs; }
  TNumberEdit* StateLogic() const { return fStateLogic; }
  TNumberEdit* StateOutLogic() const { return fStateOutLogic; }
  TCheckList* StateOptions() const { return fStateOptions; }
  QTableWidget* LogicCommands() const { return fCommands; }
  TMonitorText* Monitor() const { return fMonitor; }
  const TDHDRemoteConfigData& EditedData() const { return fConfigData; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoPlayerTabChange() override;
  void DoPlayerTabLeave() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  IDHDRemotePtr Remote() const { return std::dynamic_pointer_cast<IDHDRemote>(Object()); }

private:
  TDHDPlayerConfig* SelectedPlayerConfig();
  TNumberEdit* LogicField(QWidget* iParent, QLayout* iLayout, const std::string& iCaption);
  void BindNumber(TNumberEdit* iEdit, std::function<int32_t*()> iTarget);
  void ShowVTChannel();
  void ShowGlobalState();
  void UpdateConnectionControls();
  void SetupPlayer();
  void SetupCartwall();
  void SetupVT();

  TDHDRemoteConfigData fConfigData;
  bool fLoading = false;
  QRadioButton* fSerialRadio;
  QRadioButton* fTCPRadio;
  QComboBox* fSerialPort;
  QLineEdit* fHost;
  QLineEdit* fPort;
  QComboBox* fConsoleType;
  QComboBox* fLevelNotification;
  QWidget* fToolboxPage;
  QPlainTextEdit* fLogicIDs;
  QPlainTextEdit* fAudioIDs;
  QPlainTextEdit* fFaderChannels;
  TNumberEdit* fPlayerStartLogic;
  TNumberEdit* fPlayerPFLLogic;
  TNumberEdit* fPlayerFaderChannel;
  TNumberEdit* fPlayerFader;
  QPushButton* fPlayerSetup;
  QTableWidget* fPlayerStates;
  TCheckList* fPlayerOptions;
  TNumberEdit* fCartStartLogic;
  TNumberEdit* fCartPFLLogic;
  TNumberEdit* fCartFaderChannel;
  TNumberEdit* fCartFader;
  QTableWidget* fCartPlayers;
  TCheckList* fCartOptions;
  QTabBar* fVTTabs;
  TNumberEdit* fVTStartLogic;
  TNumberEdit* fVTFader;
  TNumberEdit* fVTFaderChannel;
  QTabBar* fStateTabs;
  TNumberEdit* fStateLogic;
  TNumberEdit* fStateOutLogic;
  TCheckList* fStateOptions;
  QTableWidget* fCommands;
  TMonitorText* fMonitor;
};

}  // namespace skarvel

#pragma once
// The "DHD Console" helper window: per classic DHD remote a fader strip for
// every channel of its Toolbox channel list (on, PFL and level, shown and
// operable), 20 freely set logic buttons with lamps, and a monitor of the
// packets both ways. It talks to the console only through the remote.
#include <QDialog>
#include <QWidget>

#include <array>
#include <functional>

#include "Classes/core/Enums.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "GUI/Framework/HelperWindow.h"
#include "modules/DHD/DHDInterfaces.h"

class QAbstractButton;
class QComboBox;
class QMenu;
class QPushButton;
class QSlider;
class QTabWidget;

namespace skarvel {

enum TLogicButtonMode { bmToggle, bmTally, bmInverseTally };
SKARVEL_DESCRIBE_ENUM(TLogicButtonMode, "bm", (bmToggle, "Toggle"), (bmTally, "Tally"), (bmInverseTally, "Tally (inverse)"))

constexpr int DHD_CONSOLE_BUTTONS = 20;
constexpr TColor DHD_LAMP_RED = 3951847;
constexpr TColor DHD_LAMP_YELLOW = 65535;
constexpr TColor DHD_CHANNEL_GREY = 5263440;

struct TLogicButtonConfig {
  std::string Caption;
  int32_t Logic = 0;
  TLogicButtonMode Mode = bmToggle;
  int32_t LampSource = 0;
  TColor Color = DHD_LAMP_RED;
  bool operator==(const TLogicButtonConfig&) const = default;
};

// Button n (0..19) in the remote's console settings: "Button<n>" + "Caption",
// "Logic", "Mode", "LamptSource" and "Color".
TLogicButtonConfig ReadLogicButtonConfig(IConfigValues& iConfig, int iButton);
void WriteLogicButtonConfig(IConfigValues& ioConfig, int iButton, const TLogicButtonConfig& iValue);

class TDHDConsoleButtonConfigForm : public QDialog {
  Q_OBJECT
public:
  explicit TDHDConsoleButtonConfigForm(QWidget* iOwner = nullptr);
  void SetConfig(const TLogicButtonConfig& iValue);
  TLogicButtonConfig GetConfig() const;
  QLineEdit* LabelEdit() const { return fLabel; }
  TNumberEdit* LogicEdit() const { return fLogic; }
  QComboBox* ModeBox() const { return fMode; }
  TNumberEdit* LampSourceEdit() const { return fLampSource; }
  void SetColor(TColor iColor);

private:
  QLineEdit* fLabel;
  TNumberEdit* fLogic;
  QComboBox* fMode;
  TNumberEdit* fLampSource;
  QPushButton* fColorButton;
  TColor fColor = DHD_LAMP_RED;
};

class TDHDConsoleFaderForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDHDConsoleFaderForm, TBaseInstanceForm)

public:
  TDHDConsoleFaderForm(QWidget* iOwner, const TDHDChannelInfo& iInfo, IDHDRemotePtr iRemote, IInstanceData& iInstance);
  ~TDHDConsoleFaderForm() override;
  QPushButton* ChannelButton() const { return fChannel; }
  QPushButton* PFLButton() const { return fPFL; }
  QPushButton* OnButton() const { return fOn; }
  QSlider* Fader() const { return fFader; }
  const TDHDChannelInfo& Info() const { return fInfo; }
  // The mouse holds the fader: level reports do not move it meanwhile.
  void HoldFader(bool iHeld) { fDontUpdateLevel = iHeld; }
  void Refresh();

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void FaderMoved(int iPosition);

  IDHDRemotePtr fRemote;
  int fIndex;
  TDHDChannelInfo fInfo;
  TDHDChannelState fState;
  bool fHaveState = false;
  bool fDontUpdateLevel = false;
  bool fDontSendLevel = false;
  QPushButton* fChannel;
  QPushButton* fPFL;
  QPushButton* fOn;
  QSlider* fFader;
};

class TDHDConsoleForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDHDConsoleForm, TBaseInstanceForm)

public:
  struct TLogicButtonInfo {
    QPushButton* Button = nullptr;
    TLogicButtonConfig Config;
    bool LogicState = false;
    bool LampState = false;
  };

  TDHDConsoleForm(QWidget* iOwner, IDHDRemotePtr iRemote, IInstanceData& iInstance);
  ~TDHDConsoleForm() override;

  QTabWidget* Pages() const { return fPages; }
  const std::vector<TDHDConsoleFaderForm*>& Strips() const { return fStrips; }
  const TLogicButtonInfo& LogicButton(int iIndex) const { return fLogicButtons.at(static_cast<size_t>(iIndex)); }
  TMonitorText* Monitor() const { return fMonitor; }
  // A press and a release of the left mouse button on button iIndex.
  void PressButton(int iIndex);
  void ReleaseButton(int iIndex);
  // "Edit..." of the context menu, for the button pressed last.
  void EditLastButton();

  // Tests drive the real button dialog in place of its modal loop; nullptr restores the loop.
  using TButtonEditor = std::function<bool(TDHDConsoleButtonConfigForm& ioForm)>;
  static void SetButtonEditor(TButtonEditor iEditor);

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  // Any mouse button pressed on a logic button picks it for "Edit...".
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  void ApplyButton(int iIndex);
  void PaintButton(int iIndex);
  void RequestButtonStates(int iIndex);

  IDHDRemotePtr fRemote;
  IConfigValuesPtr fConfig;
  QTabWidget* fPages;
  std::vector<TDHDConsoleFaderForm*> fStrips;
  std::array<TLogicButtonInfo, DHD_CONSOLE_BUTTONS> fLogicButtons;
  int fLastButton = -1;
  QMenu* fMenu;
  TMonitorText* fMonitor;
};

class TDHDHelperWindowForm : public TBaseHelperWindowForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDHDHelperWindowForm, TBaseHelperWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DHDConsole").Description("DHD Console"); }
  // There is at least one enabled classic DHD remote.
  static bool IsAvailable(IInstanceData& iInstance);
  explicit TDHDHelperWindowForm(IInstanceData& iInstance, QWidget* iParent = nullptr);
  QTabWidget* RemotePages() const { return fPages; }
  const std::vector<IDHDRemotePtr>& Remotes() const { return fRemotes; }
  TDHDConsoleForm* Console(int iIndex) const;

private:
  QTabWidget* fPages;
  std::vector<IDHDRemotePtr> fRemotes;
};

}  // namespace skarvel

#pragma once
// The settings dialog of the remotes fed by one MIDI input device, and the
// podcast consoles' dialog on it: the fader of each player and whether
// closing it pauses, the cartwall's fader and how to set the pads up, and
// the remote's picture of every fader, which can be corrected at once and
// kept as the state to assume at start. The assignments are a copy that the
// remote gets on save.
#include "GUI/Config/RemoteConfigForms.h"
#include "modules/MIDI/RodecasterRemotes.h"

class QCheckBox;
class QListWidget;
class QPushButton;

namespace skarvel {

class TBaseMidiInputRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseMidiInputRemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IMidiInputRemote>(); }
  TBaseMidiInputRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* InputDeviceBox() const { return fInputDevice; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fInputDevice;
};

class TBaseRodecasterRemoteConfigForm : public TBaseMidiInputRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseRodecasterRemoteConfigForm, TBaseMidiInputRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IRodecasterRemote>(); }
  TBaseRodecasterRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  ~TBaseRodecasterRemoteConfigForm() override;

  QComboBox* PlayerFaderBox() const { return fPlayerFader; }
  QListWidget* PlayerOptionsList() const { return fPlayerOptions; }
  QComboBox* CartwallFaderBox() const { return fCartwallFader; }
  // One row per fader of the model: "Fader %d", then the "PFL" and "Mute" boxes.
  QTableWidget* FaderStateList() const { return fFaderStates; }
  QCheckBox* FaderStateBox(int iFader, bool iMute) const;
  QPushButton* SaveAsDefaultButton() const { return fSaveAsDefault; }
  const TRodecasterProRemoteConfigData& EditedConfigData() const { return fConfigData; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoPlayerTabChange() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  TRodecasterProRemotePlayerConfig* SelectedEntry();
  void ShowFaderState();
  void FaderStateClicked(int iFader, bool iMute, bool iState);

  std::shared_ptr<IRodecasterRemote> fRemote;
  bool fObserving = false;
  TRodecasterProRemoteConfigData fConfigData;
  TRodecasterFaderStateArray fFaderState{};
  QComboBox* fPlayerFader;
  QListWidget* fPlayerOptions;
  QComboBox* fCartwallFader;
  QTableWidget* fFaderStates;
  QPushButton* fSaveAsDefault;
};

}  // namespace skarvel

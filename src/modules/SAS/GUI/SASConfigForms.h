/*
 * Two families of forms build on each other by inheritance. The remote form owns the tab pages and
 * the edited record, and its serial and IP subclasses extend loading and saving with the
 * connection settings. In the action family a common group box comes first, then a source name, a
 * level and a fade time, while the GPI form branches off with a number. Widgets are held as plain
 * pointers because their Qt parents delete them, and the public getters hand out the same widgets.
 */
#pragma once
// The settings dialogs of the SAS remotes (the whole settings record, the
// line, and a live monitor of the frames) and of the SAS actions.
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/SAS/SASActions.h"
#include "modules/SAS/SASTransports.h"

class QTableWidget;

namespace skarvel {

class TBaseSASRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseSASRemoteConfigForm, TBaseRemoteConfigForm)

public:
  // Matches by interface, so a remote with any transport qualifies as long as it implements
  // ISASRemote.
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISASRemote>(); }
  TBaseSASRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // The "Communication" page's contents, for the subclasses.
  QWidget* CommunicationPage() const { return fCommunication; }
  QLineEdit* SourceNameEdit() const { return fSourceName; }
  TCheckList* PlayerOptions() const { return fPlayerOptions; }
  QLineEdit* CartwallSourceEdit() const { return fCartwallSource; }
  TCheckList* CartwallOptions() const { return fCartwallOptions; }
  // at() throws std::out_of_range for a value beyond csVTMic. For csCartwall it returns the same
  // edit as CartwallSourceEdit().
  QLineEdit* VTSourceEdit(TSASConfigurableSource iSource) const { return fVTSources.at(static_cast<size_t>(iSource)); }
  QPlainTextEdit* OtherSourcesEdit() const { return fOtherSources; }
  QTableWidget* GPIGrid() const { return fGPI; }
  TMonitorText* Monitor() const { return fMonitor; }
  // The record as edited so far.
  const TSASRemoteConfigData& EditedData() const { return fConfigData; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoPlayerTabChange() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  // Null when the edited object is not a SAS remote; DoLoad and DoSave test for this before using
  // it.
  ISASRemotePtr Remote() const { return std::dynamic_pointer_cast<ISASRemote>(Object()); }

private:
  // The record entry of the selected player, or null when the selection is out of range.
  TSASPlayerConfig* SelectedPlayerConfig();

  // Working copy of the remote's settings. Player settings and GPI commands follow each edit,
  // whereas cartwall options, sources and other names hold their loaded values until DoSave runs.
  TSASRemoteConfigData fConfigData;
  // True while the player widgets are being filled; the option handler then leaves the record
  // alone.
  bool fLoadingPlayer = false;
  // Parent for the connection fields of the subclasses; this class puts nothing on it.
  QWidget* fCommunication;
  QLineEdit* fSourceName;
  TCheckList* fPlayerOptions;
  QLineEdit* fCartwallSource;
  TCheckList* fCartwallOptions;
  // Indexed by TSASConfigurableSource, so csVTMic must remain its highest value. The slots start
  // out null and are filled by the constructor, the cartwall slot with fCartwallSource.
  std::array<QLineEdit*, csVTMic + 1> fVTSources{};
  QPlainTextEdit* fOtherSources;
  QTableWidget* fGPI;
  TMonitorText* fMonitor;
};

// Adds the choice of a serial port to the common remote dialog.
class TSerialSASRemoteConfigForm : public TBaseSASRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSerialSASRemoteConfigForm, TBaseSASRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISerialSASRemote>(); }
  TSerialSASRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* PortBox() const { return fPort; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fPort;
};

// Adds host and port. It is the one remote form here with a check before saving, since its port is
// free text.
class TIPSASRemoteConfigForm : public TBaseSASRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TIPSASRemoteConfigForm, TBaseSASRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IIPSASRemote>(); }
  TIPSASRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* HostEdit() const { return fHost; }
  QLineEdit* PortEdit() const { return fPort; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;

private:
  QLineEdit* fHost;
  QLineEdit* fPort;
};

// ---------------------------------------------------------------- actions

class TBaseSASActionConfigForm : public TBaseRemoteActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseSASActionConfigForm, TBaseRemoteActionConfigForm)

public:
  TBaseSASActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  // The group whose form layout subclasses extend with their rows.
  QGroupBox* Settings() const { return fSettings; }

private:
  QGroupBox* fSettings;
};

// Also suits the PFL and fader start actions, which have no setting beyond the source name.
class TBaseSASSourceActionConfigForm : public TBaseSASActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseSASSourceActionConfigForm, TBaseSASActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISASSourceAction>(); }
  TBaseSASSourceActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* SourceBox() const { return fSource; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fSource;
};

// Has no load or save overrides: the level is tied to the action's field by name in the
// constructor. The input gain action needs nothing more than this form.
class TBaseSASSourceLevelActionConfigForm : public TBaseSASSourceActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseSASSourceLevelActionConfigForm, TBaseSASSourceActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISASSourceLevelAction>(); }
  TBaseSASSourceLevelActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QSpinBox* LevelBox() const { return fLevel; }

private:
  QSpinBox* fLevel;
};

// Adds the fade time in milliseconds; the conversion to console units happens when the action
// runs.
class TSASSetFaderLevelActionConfigForm : public TBaseSASSourceLevelActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSASSetFaderLevelActionConfigForm, TBaseSASSourceLevelActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISASSetFaderLevelAction>(); }
  TSASSetFaderLevelActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QSpinBox* FadeTimeBox() const { return fFadeTime; }

private:
  QSpinBox* fFadeTime;
};

// Serves both the On and the Off action, which differ in what they send and not in their settings.
class TBaseSASSetGPIActionConfigForm : public TBaseSASActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseSASSetGPIActionConfigForm, TBaseSASActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISASSetGPIAction>(); }
  TBaseSASSetGPIActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QSpinBox* NumberBox() const { return fNumber; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QSpinBox* fNumber;
};

// The SAS module's windows; only the program with windows registers it.
class TSASGUIModule : public TModule {
  SKARVEL_CLASS(TSASGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SASGUI").Description("SAS remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel

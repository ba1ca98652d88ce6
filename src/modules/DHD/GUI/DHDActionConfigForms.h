/*
 * Declares a small hierarchy in which the base form restricts the choice of remote and offers an
 * empty settings group that derived forms fill. The form for setting PFL extends the one for
 * channel values, while the logic form builds directly on the base. Controls are created in the
 * constructors and belong to their Qt parents, so the member pointers merely refer to them.
 */
#pragma once
// The settings dialogs of the DHD actions: the remote among the classic DHD
// remotes, a channel's value, PFL's auto mute, and a logic's address and value.
#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QSpinBox>

#include "GUI/Config/RemoteConfigForms.h"
#include "modules/DHD/DHDInterfaces.h"

namespace skarvel {

class TBaseDHDActionConfigForm : public TBaseRemoteActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseDHDActionConfigForm, TBaseRemoteActionConfigForm)

public:
  // Names the action interface that the form can edit; each derived form hides this function with
  // one that names its own interface.
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDHDAction>(); }
  TBaseDHDActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  // Derived constructors add their rows to this group and must make it visible, as it starts
  // hidden.
  QGroupBox* Settings() const { return fSettings; }

private:
  QGroupBox* fSettings;
};

class TBaseDHDChannelValueActionConfigForm : public TBaseDHDActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseDHDChannelValueActionConfigForm, TBaseDHDActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDHDChannelValueAction>(); }
  TBaseDHDChannelValueActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  // This and the next three accessors hand out the live controls; the form's Qt tree keeps
  // ownership of them.
  QRadioButton* OnButton() const { return fOn; }
  QRadioButton* OffButton() const { return fOff; }
  QLineEdit* FaderChannelEdit() const { return fFaderChannel; }
  QLineEdit* FaderEdit() const { return fFader; }

protected:
  // Carries just the On/Off value. The two number edits are linked by name in the constructor and
  // need no code here.
  void DoLoad() override;
  void DoSave() override;

private:
  // Assigned by the helper that builds the On/Off row, so the pair is not usable before that call
  // in the constructor.
  QRadioButton* fOn;
  QRadioButton* fOff;
  QLineEdit* fFaderChannel;
  QLineEdit* fFader;
};

// Needs no load or save override of its own, because the check box is linked to "AutoMute" and the
// rest comes from the base.
class TDHDSetPFLActionConfigForm : public TBaseDHDChannelValueActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDHDSetPFLActionConfigForm, TBaseDHDChannelValueActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDHDSetPFLAction>(); }
  TDHDSetPFLActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QCheckBox* AutoMuteBox() const { return fAutoMute; }

private:
  QCheckBox* fAutoMute;
};

class TDHDSetLogicActionConfigForm : public TBaseDHDActionConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDHDSetLogicActionConfigForm, TBaseDHDActionConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDHDSetLogicAction>(); }
  TDHDSetLogicActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QSpinBox* AddressBox() const { return fAddress; }
  QRadioButton* OnButton() const { return fOn; }
  QRadioButton* OffButton() const { return fOff; }

protected:
  // Moves both address and value, since this form links neither of them.
  void DoLoad() override;
  void DoSave() override;

private:
  QSpinBox* fAddress;
  QRadioButton* fOn;
  QRadioButton* fOff;
};

}  // namespace skarvel

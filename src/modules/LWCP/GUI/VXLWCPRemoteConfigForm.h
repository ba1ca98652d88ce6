#pragma once
// The settings dialogs of the LWCP remotes. Every one has a "Monitor" page
// with the newest lines sent to and received from the peer; the VX remote's
// dialog adds the login (user, password) and the studio to select.
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/LWCP/LWCPRemote.h"

namespace skarvel {

// A line as the monitor shows it, after its time: "receive: <line>" or "send: <line>".
std::string LWCPMonitorText(const std::string& iLine, bool iReceived);

class TBaseLWCPRemoteConfigForm : public TBaseTCPRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseLWCPRemoteConfigForm, TBaseTCPRemoteConfigForm)

 public:
  TBaseLWCPRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  TMonitorText* Monitor() const { return fMonitor; }

 protected:
  void DoLoad() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  // The page for the remote's own settings, before "Monitor".
  QWidget* SettingsPage() const { return fSettings; }

 private:
  QWidget* fSettings;
  TMonitorText* fMonitor;
};

class TVXLWCPRemoteConfigForm : public TBaseLWCPRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TVXLWCPRemoteConfigForm, TBaseLWCPRemoteConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IVXLWCPRemote>(); }
  TVXLWCPRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QLineEdit* UserEdit() const { return fUser; }
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* StudioEdit() const { return fStudio; }

 private:
  QLineEdit* fUser;
  QLineEdit* fPassword;
  QLineEdit* fStudio;
};

// Registers the dialog; only the program with windows has it.
class TLWCPGUIModule : public TModule {
  SKARVEL_CLASS(TLWCPGUIModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("LWCPGUI").Description("LWCP remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel

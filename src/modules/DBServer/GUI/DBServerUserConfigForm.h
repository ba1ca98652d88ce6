#pragma once
// The settings dialog of a database server user: login, a new password (the
// stored one stays while the field is empty), a description, and the
// permissions on a page of their own through the dialog that fits them.
#include "GUI/Config/BaseConfigForm.h"
#include "Instance/core/Modules.h"
#include "modules/DBServer/DBServerUser.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace skarvel {

class TDBServerUserConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDBServerUserConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<TDBServerUser>(); }
  TDBServerUserConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // Eight random digits from the system's random source into the password field.
  void GenerateRandom();

  QTabWidget* Pages() const { return fPages; }
  QLineEdit* LoginEdit() const { return fLogin; }
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* DescriptionEdit() const { return fDescription; }
  QPushButton* GenerateButton() const { return fGenerate; }
  QToolButton* ShowPasswordButton() const { return fShowPassword; }
  // The permissions' own dialog embedded in "Permissions"; null when none fits.
  TBaseConfigForm* PermissionsForm() const { return fPermissionsForm; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  std::shared_ptr<TDBServerUser> User() const { return std::dynamic_pointer_cast<TDBServerUser>(Object()); }

  QTabWidget* fPages;
  QLineEdit* fLogin;
  QLineEdit* fPassword;
  QLineEdit* fDescription;
  QPushButton* fGenerate;
  QToolButton* fShowPassword = nullptr;
  QWidget* fPermissionsPage;
  TBaseConfigForm* fPermissionsForm = nullptr;
};

// The database server's windows and the run mode "dbserver" with its
// window; only the program with windows registers it, ahead of the
// program's modules, so that its run mode is the one found.
class TDBServerGUIModule : public TModule {
  SKARVEL_CLASS(TDBServerGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DBServerGUI").Description("SkarvelDB Server windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel

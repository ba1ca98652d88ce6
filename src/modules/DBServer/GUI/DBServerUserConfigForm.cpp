/*
 * Edits one server user in a dialog with a general page and a page for the permissions. DoLoad
 * copies the user's values into the fields and embeds whatever form an adapter offers for the
 * permissions object; DoSave writes both back. The stored hash is never put into the password
 * field, so an empty field means no change. The module description at the end registers this
 * dialog and the windowed run mode.
 */
#include "modules/DBServer/GUI/DBServerUserConfigForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "GUI/Framework/SecretFields.h"
#include "GUI/Framework/Translate.h"
#include "modules/DBServer/GUI/DBServerWindowRunMode.h"

namespace skarvel {

namespace {

QString DBServerUserText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

}  // namespace

// Only builds the widgets; the values come with DoLoad.
TDBServerUserConfigForm::TDBServerUserConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                 void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(DBServerUserText("Configure Database User"));
  auto* layout = new QVBoxLayout(MainPanel());
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);
  auto* general = new QWidget(fPages);
  auto* generalLayout = new QVBoxLayout(general);
  auto* authentication = new QGroupBox(DBServerUserText("Authentication"), general);
  auto* grid = new QGridLayout(authentication);
  fLogin = new QLineEdit(authentication);
  fPassword = new QLineEdit(authentication);
  fPassword->setEchoMode(QLineEdit::Password);
  fShowPassword = MakeShowSecretButton(*fPassword, authentication);
  fGenerate = new QPushButton(DBServerUserText("Generate random"), authentication);
  grid->addWidget(new QLabel(DBServerUserText("Username:"), authentication), 0, 0);
  grid->addWidget(fLogin, 0, 1, 1, 3);
  grid->addWidget(new QLabel(DBServerUserText("New Password:"), authentication), 1, 0);
  grid->addWidget(fPassword, 1, 1);
  grid->addWidget(fShowPassword, 1, 2);
  grid->addWidget(fGenerate, 1, 3);
  generalLayout->addWidget(authentication);
  auto* description = new QGroupBox(DBServerUserText("Description"), general);
  auto* descriptionLayout = new QVBoxLayout(description);
  fDescription = new QLineEdit(description);
  descriptionLayout->addWidget(fDescription);
  generalLayout->addWidget(description);
  generalLayout->addStretch(1);
  fPages->addTab(general, DBServerUserText("General"));
  fPermissionsPage = new QWidget(fPages);
  // The layout attaches itself to the page and stays empty here; DoLoad relies on it being there
  // when it fills the page.
  new QVBoxLayout(fPermissionsPage);
  fPages->addTab(fPermissionsPage, DBServerUserText("Permissions"));
  connect(fGenerate, &QPushButton::clicked, this, [this] { GenerateRandom(); });
}

void TDBServerUserConfigForm::GenerateRandom() {
  fPassword->setText(QString::fromStdString(GenerateDBServerUserPassword()));
  // A new password is masked like any other; "Show" reveals it to be noted.
  MaskSecret(*fPassword);
}

// May run repeatedly, so it first removes what an earlier load put on the permissions page. An
// object that is not a TDBServerUser leaves the fields as they are.
void TDBServerUserConfigForm::DoLoad() {
  inherited::DoLoad();
  auto user = User();
  if (!user) return;
  delete fPermissionsForm;
  // Reset at once, because the adapter search below may find nothing and DoSave would otherwise
  // call a deleted form.
  fPermissionsForm = nullptr;
  // takeAt hands over the layout item but does not delete its widget, so both are deleted. This
  // also clears the label shown when no form was found.
  while (QLayoutItem* old = fPermissionsPage->layout()->takeAt(0)) {
    delete old->widget();
    delete old;
  }
  IInterfacePtr permissions = std::dynamic_pointer_cast<IInterface>(user->GetPermissions());
  if (IConfigFormAdapterPtr adapter = permissions ? FindConfigFormAdapter(Instance(), permissions) : nullptr) {
    // The embedded form gets the user's own permissions object, so saving that form changes the
    // user directly and nothing has to be copied back.
    fPermissionsForm = adapter->CreateEmbeddedConfigForm(fPermissionsPage, Instance(), permissions, Data());
    fPermissionsPage->layout()->addWidget(fPermissionsForm);
  } else {
    fPermissionsPage->layout()->addWidget(
        new QLabel(DBServerUserText("There is no settings dialog for the permissions."), fPermissionsPage));
  }
  fLogin->setText(QString::fromStdString(user->GetLogin()));
  // Empties the field and masks it again, so a password typed or revealed before a reload does not
  // stay visible.
  fPassword->clear();
  MaskSecret(*fPassword);
  fDescription->setText(QString::fromStdString(user->GetDescription()));
}

// The embedded form is saved first, then the login, the password if one was entered, and the
// description. The password goes to the user as clear text, and SetPassword does the hashing.
void TDBServerUserConfigForm::DoSave() {
  inherited::DoSave();
  auto user = User();
  if (!user) return;
  if (fPermissionsForm) fPermissionsForm->Save();
  user->SetLogin(fLogin->text().toStdString());
  // An empty field keeps the stored password.
  if (!fPassword->text().isEmpty()) user->SetPassword(fPassword->text().toStdString());
  user->SetDescription(fDescription->text().toStdString());
}

void TDBServerGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  // Lets FindConfigFormAdapter find this dialog for the objects named in DescribeForm.
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDBServerUserConfigForm>, 0);
  d.ProvidesMainWindow<TDBServerWindowMainWindow>("dbserver", 0, DBServerRunModeHelp());
}

}  // namespace skarvel

/*
 * Builds the remote's settings page and checks it before saving. The edits are linked to the
 * remote's fields by name, which leaves moving the values to the base form; AfterLoad and the
 * check box's signal keep the password field enabled only while other computers may connect. The
 * install button hands the plug-in package to a replaceable opener or, when none is set, to the
 * desktop.
 */
#include "modules/StreamDeck/GUI/StreamDeckRemoteConfigForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "Classes/core/SkarvelTypes.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString DeckText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// The error code overload returns false for a missing or unreadable path instead of throwing, so
// the desktop is asked only for an existing regular file.
bool DeckDesktopOpen(const std::string& iFileName) {
  std::error_code error;
  return std::filesystem::is_regular_file(iFileName, error) && OpenWithDesktop(iFileName);
}

// One opener shared by all the dialogs, empty until SetFileOpener fills it; being a local static,
// it exists at the first use.
TStreamDeckRemoteConfigForm::TFileOpener& DeckOpener() {
  static TStreamDeckRemoteConfigForm::TFileOpener opener;
  return opener;
}

}  // namespace

// The file name is appended directly, so the folder has to end with a separator.
std::string StreamDeckPluginPackage() { return GetProgramFolder() + "org.skarvel.streamdeck.streamDeckPlugin"; }

void TStreamDeckRemoteConfigForm::SetFileOpener(TFileOpener iOpener) { DeckOpener() = std::move(iOpener); }

TStreamDeckRemoteConfigForm::TStreamDeckRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                         void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  auto* intro = new QLabel(DeckText("In order to use Elgato Stream Deck for remote control, this remote must be added and enabled."), page);
  intro->setWordWrap(true);
  auto* software = new QLabel(
      DeckText("Additionally, you must install the Stream Deck software from Elgato, and install the required plugin."), page);
  software->setWordWrap(true);
  fInstall = new QPushButton(DeckText("Click here to install the plugin"), page);
  auto* advanced = new QGroupBox(DeckText("Advanced Settings"), page);
  auto* form = new QFormLayout(advanced);
  fPort = new TNumberEdit(advanced, -1);
  fPort->setMaximumWidth(96);
  fAllowNetwork = new QCheckBox(DeckText("Allow connections from other computers"), advanced);
  fPassword = new QLineEdit(advanced);
  fPassword->setEchoMode(QLineEdit::Password);
  fPassword->setContextMenuPolicy(Qt::NoContextMenu);
  fPassword->setToolTip(DeckText("Other computers give it as the parameter \"password\" of the address"));
  fAllowedCommands = new QLineEdit(advanced);
  fAllowedCommands->setToolTip(
      DeckText("Commands that run scripts or programs, pause or write files are refused unless named here (separated by \",\")."));
  form->addRow(DeckText("HTTP Port:"), fPort);
  form->addRow(fAllowNetwork);
  form->addRow(DeckText("Password:"), fPassword);
  form->addRow(DeckText("Allowed commands:"), fAllowedCommands);
  layout->addWidget(intro);
  layout->addWidget(software);
  layout->addWidget(fInstall, 0, Qt::AlignLeft);
  layout->addSpacing(8);
  layout->addWidget(advanced);
  layout->addStretch(1);
  Pages()->addTab(page, DeckText("General"));
  resize(480, 400);
  Link(fPort, "Port");
  Link(fAllowNetwork, "AllowNetwork");
  Link(fPassword, "Password");
  Link(fAllowedCommands, "AllowedCommands");
  connect(fInstall, &QPushButton::clicked, this, [this] { InstallPlugin(); });
  connect(fAllowNetwork, &QCheckBox::toggled, this, [this] { AllowNetworkChanged(); });
}

void TStreamDeckRemoteConfigForm::AfterLoad() {
  inherited::AfterLoad();
  // The check box signals only changes: loading an unticked value into an unticked box emits
  // nothing, and the password field would stay enabled.
  AllowNetworkChanged();
}

// Disabling keeps the text, so a password survives unticking and ticking again.
void TStreamDeckRemoteConfigForm::AllowNetworkChanged() { fPassword->setEnabled(fAllowNetwork->isChecked()); }

void TStreamDeckRemoteConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  inherited::DoCanSave(oMessage, oControl);
  // An objection of the base form stands first and is not overwritten.
  if (!oMessage.empty()) return;
  if (fAllowNetwork->isChecked() && fPassword->text().isEmpty()) {
    oMessage = Translate("Connections from other computers need a password.");
    oControl = fPassword;
    return;
  }
  bool number = false;
  const int port = fPort->text().trimmed().toInt(&number);
  // Empty text, letters and numbers too big for an int clear the flag; " 8080 " passes after
  // trimming, 0 passes, 70000 fails the range.
  if (!number || port < 0 || port > 65535) {
    oMessage = Translate("The HTTP port must be a number from 0 to 65535.");
    oControl = fPort;
  }
}

void TStreamDeckRemoteConfigForm::InstallPlugin() {
  const std::string package = StreamDeckPluginPackage();
  // A set opener replaces the desktop entirely, its file check included; false from either one
  // leads to the message.
  const bool opened = DeckOpener() ? DeckOpener()(package) : DeckDesktopOpen(package);
  if (!opened) ShowFormMessage(TranslateFmt("The plugin package \"%s\" could not be opened.", {package}));
}

void TStreamDeckGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TStreamDeckRemoteConfigForm>, 0);
}

}  // namespace skarvel

/*
 * Builds the window around one server slot and keeps controls, slot and configuration in step. A
 * user's change goes from the control to the slot and from there through Store into the
 * configuration section of this database. FillControls goes the other way, from the slot to the
 * controls, once the stored settings are loaded. Log lines arrive on other threads and reach
 * AppendLog as calls queued to the GUI thread. The destructor first cuts that path, then stores
 * the settings and deactivates the slot.
 */
#include "modules/DBServer/GUI/DBServerMainForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <mutex>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/SQLDBConnection.h"
#include "GUI/Framework/Translate.h"
#include "modules/DBServer/DBServerSlot.h"

namespace skarvel {

// Log lines come from the listener's threads; the relay outlives the window
// and hands them to it on the GUI thread while it exists.
struct TDBServerLogRelay {
  TDBServerMainForm* Form = nullptr;  // read and cleared on the GUI thread only
};

namespace {

QString DBServerText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// One chooser is shared by all windows of the process. While it is empty, ChooseFile opens the Qt
// dialog.
TDBServerMainForm::TFileChooser& DBServerFileChooser() {
  static TDBServerMainForm::TFileChooser chooser;
  return chooser;
}

// The modes as the slot stores them, in the order of the list.
const char* const kDBServerModes[] = {"HTTP", "HTTPS", "Both"};

}  // namespace

void TDBServerMainForm::SetFileChooser(TFileChooser iChooser) { DBServerFileChooser() = std::move(iChooser); }

// The order matters: the controls exist before the slot, the slot has its log callback and stored
// settings before it becomes active, and the change handlers of the switch, mode and ports are
// connected only after FillControls has set the values.
TDBServerMainForm::TDBServerMainForm(IInstanceData& iInstance, std::shared_ptr<TBaseSQLDBConnection> iDatabase)
    : fInstance(iInstance), fDatabase(std::move(iDatabase)), fRelay(std::make_shared<TDBServerLogRelay>()) {
  fRelay->Form = this;
  QString caption = DBServerText("SkarvelDB Server") + " - " + QString::fromStdString(fDatabase->GetCaption());
  if (const std::string name = iInstance.GetInstanceName(); !name.empty())
    caption = QString::fromStdString(name) + " - " + caption;
  setWindowTitle(caption);
  resize(520, 420);

  auto* layout = new QVBoxLayout(this);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages);
  auto* general = new QWidget(fPages);
  auto* generalLayout = new QVBoxLayout(general);
  fEnable = new QCheckBox(DBServerText("Enable server"), general);
  generalLayout->addWidget(fEnable);

  fServerGroup = new QGroupBox(DBServerText("Server Settings"), general);
  auto* serverGrid = new QGridLayout(fServerGroup);
  fMode = new QComboBox(fServerGroup);
  // The entries must keep the order of kDBServerModes, since the list index is used directly to
  // pick the stored mode: index 1 shows "HTTPS only" and stores "HTTPS".
  for (const char* mode : {"HTTP only", "HTTPS only", "HTTP and HTTPS"}) fMode->addItem(DBServerText(mode));
  fPort = new QLineEdit(fServerGroup);
  fSSLPort = new QLineEdit(fServerGroup);
  serverGrid->addWidget(new QLabel(DBServerText("Mode:"), fServerGroup), 0, 0);
  serverGrid->addWidget(fMode, 0, 1);
  serverGrid->addWidget(new QLabel(DBServerText("HTTP Port:"), fServerGroup), 1, 0);
  serverGrid->addWidget(fPort, 1, 1);
  serverGrid->addWidget(new QLabel(DBServerText("HTTPS Port:"), fServerGroup), 2, 0);
  serverGrid->addWidget(fSSLPort, 2, 1);
  generalLayout->addWidget(fServerGroup);

  fCertificateGroup = new QGroupBox(DBServerText("SSL Certificate Files"), general);
  auto* certificateGrid = new QGridLayout(fCertificateGroup);
  // Builds one row of label, field and button and returns the two widgets the caller may need. The
  // handlers read the member fields only when a signal arrives, by which time all three rows have
  // been assigned.
  const auto fileRow = [this, certificateGrid](int iRow, const std::string& iLabel) {
    auto* edit = new QLineEdit(fCertificateGroup);
    auto* button = new QPushButton("...", fCertificateGroup);
    button->setMaximumWidth(32);
    certificateGrid->addWidget(new QLabel(DBServerText(iLabel), fCertificateGroup), iRow, 0);
    certificateGrid->addWidget(edit, iRow, 1);
    certificateGrid->addWidget(button, iRow, 2);
    connect(button, &QPushButton::clicked, this, [this, edit] { ChooseFile(edit); });
    // Qt sends textEdited for typing but not for setText, so FillControls does not write the
    // settings back. An edit in one row passes all three file names to the slot.
    connect(edit, &QLineEdit::textEdited, this, [this] {
      fSlot->SetSSLCertificateFile(fCertificate->text().toStdString());
      fSlot->SetSSLKeyFile(fKey->text().toStdString());
      fSlot->SetSSLRootCertificateFile(fRootCertificate->text().toStdString());
      Store();
    });
    return std::pair{edit, button};
  };
  std::tie(fCertificate, fCertificateButton) = fileRow(0, "Certificate:");
  fKey = fileRow(1, "Key:").first;
  fRootCertificate = fileRow(2, "Root Certificate:").first;
  generalLayout->addWidget(fCertificateGroup);
  generalLayout->addStretch(1);
  fPages->addTab(general, DBServerText("General"));

  fLog = new QPlainTextEdit(fPages);
  fLog->setReadOnly(true);
  fLog->setMaximumBlockCount(MaxLogLines);
  fPages->addTab(fLog, DBServerText("Log"));

  fSlot = CreateInstanceObject<TDBServerSlot>(iInstance, fDatabase);
  // The callback holds only a weak pointer, so the slot does not keep the relay alive. A line
  // still queued when the window is gone finds either no relay or a null Form and is dropped.
  std::weak_ptr<TDBServerLogRelay> relay = fRelay;
  fSlot->SetOnLog([relay](const std::string& iLine) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [relay, iLine] {
          if (auto alive = relay.lock(); alive && alive->Form) alive->Form->AppendLog(iLine);
        },
        Qt::QueuedConnection);
  });
  // The database's unique ID is part of the section name, so each database keeps server settings
  // of its own.
  fSection = "Database " + fDatabase->GetUniqueID();
  if (auto config = iInstance.GetConfig()) fSlot->SetConfig(config->ReadSectionValues("dbserver", fSection));
  // Activated only now, so that the server starts with the stored mode, ports and certificates
  // instead of the defaults.
  fSlot->SetActive(true);
  FillControls();

  // clicked and, for the list below, activated report user actions only; setChecked and
  // setCurrentIndex in FillControls do not trigger them.
  connect(fEnable, &QCheckBox::clicked, this, [this](bool iOn) {
    fSlot->SetEnabled(iOn);
    UpdateEnabled();
    Store();
  });
  connect(fMode, &QComboBox::activated, this, [this](int iIndex) {
    if (iIndex >= 0 && iIndex < 3) fSlot->SetServerMode(kDBServerModes[iIndex]);
    Store();
  });
  // Runs when a port field is left or Enter is pressed. " 8080 " is trimmed and set as 8080, while
  // "80a" fails the conversion. In both cases the field is then refilled from the slot, so it
  // shows the port actually held there.
  const auto portLeft = [this](QLineEdit* iEdit, bool iSSL) {
    bool number = false;
    const int port = iEdit->text().trimmed().toInt(&number);
    if (number && iSSL) fSlot->SetSSLPort(port);
    else if (number) fSlot->SetPort(port);
    // A text that is no number keeps the old port.
    iEdit->setText(QString::number(iSSL ? fSlot->GetSSLPort() : fSlot->GetPort()));
    Store();
  };
  connect(fPort, &QLineEdit::editingFinished, this, [this, portLeft] { portLeft(fPort, false); });
  connect(fSSLPort, &QLineEdit::editingFinished, this, [this, portLeft] { portLeft(fSSLPort, true); });
}

TDBServerMainForm::~TDBServerMainForm() {
  // Cleared before anything else, so that log lines queued from here on no longer reach a window
  // that is being destroyed. Both this and the queued calls run on the GUI thread, so no lock is
  // needed.
  fRelay->Form = nullptr;
  try {
    Store();
    fSlot->SetOnLog(nullptr);
    fSlot->SetActive(false);
  } catch (...) {
    // A window that goes cannot report; the server stops with the slot.
  }
}

void TDBServerMainForm::FillControls() {
  fEnable->setChecked(fSlot->GetEnabled());
  const std::string mode = fSlot->GetServerMode();
  // A stored mode that matches none of the three names leaves the list's selection unchanged.
  for (int i = 0; i < 3; ++i)
    if (mode == kDBServerModes[i]) fMode->setCurrentIndex(i);
  fPort->setText(QString::number(fSlot->GetPort()));
  fSSLPort->setText(QString::number(fSlot->GetSSLPort()));
  fCertificate->setText(QString::fromStdString(fSlot->GetSSLCertificateFile()));
  fKey->setText(QString::fromStdString(fSlot->GetSSLKeyFile()));
  fRootCertificate->setText(QString::fromStdString(fSlot->GetSSLRootCertificateFile()));
  for (const std::string& line : fSlot->GetLog()) AppendLog(line);
  UpdateEnabled();
}

// Goes by the check box and not by the slot, so the box has to be set before this is called, as
// FillControls does.
void TDBServerMainForm::UpdateEnabled() {
  // A running server keeps its ports and certificates until it is stopped.
  const bool stopped = !fEnable->isChecked();
  fServerGroup->setEnabled(stopped);
  fCertificateGroup->setEnabled(stopped);
}

// Writes the slot's complete settings, not just the changed one. Without a configuration in the
// instance the changes last only as long as the slot.
void TDBServerMainForm::Store() {
  if (auto config = fInstance.GetConfig()) config->WriteSectionValues("dbserver", fSection, fSlot->GetConfig());
}

// Must run on the GUI thread. Beyond MaxLogLines the view drops its oldest lines, and the scroll
// bar is moved to the end so that the newest one stays visible.
void TDBServerMainForm::AppendLog(const std::string& iLine) {
  fLog->appendPlainText(QString::fromStdString(iLine));
  fLog->verticalScrollBar()->setValue(fLog->verticalScrollBar()->maximum());
}

void TDBServerMainForm::ChooseFile(QLineEdit* iEdit) {
  const std::string current = iEdit->text().toStdString();
  std::string chosen;
  if (DBServerFileChooser()) {
    chosen = DBServerFileChooser()(this, current);
  } else {
    QFileDialog dialog(this, DBServerText("Select Certificate/Key File"), QString::fromStdString(current),
                       DBServerText("Certificate/Key Files (*.pem *.crt *.cer *.cert *.key);;All Files (*)"));
    dialog.setDefaultSuffix("pem");
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().first().toStdString();
  }
  // An empty name means the choice was cancelled; the field and the slot keep the old file.
  if (chosen.empty()) return;
  iEdit->setText(QString::fromStdString(chosen));
  // setText does not send textEdited, so it is sent by hand; without it the chosen file would be
  // shown but neither passed to the slot nor stored.
  emit iEdit->textEdited(iEdit->text());
}

// Ignoring the event keeps the window open and the server untouched; accepting it leads to the
// destructor only when the window's owner lets it go.
void TDBServerMainForm::closeEvent(QCloseEvent* iEvent) {
  if (!ConfirmYesNo(Translate("Exit database server?"))) {
    iEvent->ignore();
    return;
  }
  QWidget::closeEvent(iEvent);
}

}  // namespace skarvel

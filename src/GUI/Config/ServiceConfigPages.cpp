/*
 * Builds the settings pages for passwords, system log, outgoing mail, serial ports and regions,
 * plus the dialog that edits region names. Each page fills its controls in its constructor, and
 * all of them share the instance's configuration. What goes back where differs: the password page
 * writes the configuration in ApplySettings, the log page changes the running log there and
 * SaveSettings stores what the log then holds, and the mail page only checks its port there. The
 * serial and region pages keep edits in their own records until SaveSettings. ApplySettings
 * therefore has to run before SaveSettings.
 */
#include "GUI/Config/ServiceConfigPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/UserTypes.h"
#include "Classes/core/SkarvelTypes.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Framework/Translate.h"
#include "Instance/services/AccessControl.h"
#include "Instance/services/SerialPorts.h"
#include "Instance/services/SystemLog.h"
#include "Mail/ConfiguredEmail.h"

namespace skarvel {

namespace {

constexpr const char* kPasswordsCategory = "passwords";
constexpr const char* kServicePagesMain = "Skarvel";
// Used only as placeholder text, never as the text of an edit, so it can't be taken for a typed
// password. Its fixed length says nothing about the real one.
constexpr const char* kSetPasswordMask = "********";
// The position in this array is the row in the password tree and the index into fPasswordTyped. A
// further level needs a flag of its own there.
constexpr TUserLevel kPasswordLevels[] = {ulManager, ulAdmin};

void ServicePageInform(const std::string& iText) {
  TMessageBoxRequest request;
  request.Caption = GetApplicationTitle();
  request.Text = iText;
  request.Icon = mbiInformation;
  request.Buttons = {mrOK};
  request.DefaultButton = mrOK;
  GetMessageDialogService()->ShowMessageBox(request);
}

}  // namespace

// ---------------------------------------------------------------- passwords

TPasswordsConfigPageForm::TPasswordsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  // The controls show the configuration as it is now; nothing is written until ApplySettings.
  auto config = Instance().GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* permissions = NewGroup(MainPanel(), "Permissions");
  auto* permissionsLayout = new QVBoxLayout(permissions);
  fTasks = new QTreeWidget(permissions);
  fTasks->setColumnCount(2);
  fTasks->setHeaderLabels({QStr(Translate("Task")), QStr(Translate("Level"))});
  fTasks->setRootIsDecorated(false);
  fTasks->header()->resizeSection(0, 330);
  // Ordinal 0 gets no row, so task n stands in row n - 1: task 1 is row 0. ApplySettings counts
  // the same way, and the two loops must stay in step.
  for (int task = 1; task < EnumTypeInfo<TUserTask>().Count(); ++task) {
    const auto value = static_cast<TUserTask>(task);
    auto* item = new QTreeWidgetItem(fTasks, {QStr(TEnum<TUserTask>::ToCaption(value))});
    auto* level = new QComboBox(fTasks);
    // Levels are added in ordinal order without gaps, so the index of an entry is the level's
    // ordinal. ApplySettings casts the index straight back to a level.
    for (int l = 0; l < EnumTypeInfo<TUserTasklevel>().Count(); ++l)
      level->addItem(QStr(TEnum<TUserTasklevel>::ToCaption(static_cast<TUserTasklevel>(l))));
    // A key that names no level reads as anyone.
    level->setCurrentIndex(TEnum<TUserTasklevel>::FromKey(
        config->ReadString(kPasswordsCategory, "UserTaskLevels", TEnum<TUserTask>::ToKey(value), ""), utlAnyone));
    fTasks->setItemWidget(item, 1, level);
  }
  permissionsLayout->addWidget(fTasks);
  fDatabaseAuth = new QCheckBox(QStr(Translate("Also accept database user accounts")), permissions);
  fDatabaseAuth->setChecked(config->ReadOnOff(kPasswordsCategory, "General", "DatabaseAuth", false));
  permissionsLayout->addWidget(fDatabaseAuth);
  layout->addWidget(permissions, 3);

  QGroupBox* passwords = NewGroup(MainPanel(), "Local Passwords");
  auto* passwordsLayout = new QVBoxLayout(passwords);
  fPasswords = new QTreeWidget(passwords);
  fPasswords->setColumnCount(2);
  fPasswords->setHeaderLabels({QStr(Translate("User Level")), QStr(Translate("Password"))});
  fPasswords->setRootIsDecorated(false);
  fPasswords->header()->resizeSection(0, 200);
  for (size_t row = 0; row < std::size(kPasswordLevels); ++row) {
    const TUserLevel level = kPasswordLevels[row];
    auto* item = new QTreeWidgetItem(fPasswords, {QStr(TEnum<TUserLevel>::ToCaption(level))});
    auto* edit = new QLineEdit(fPasswords);
    edit->setEchoMode(QLineEdit::Password);
    // The stored hash is never shown; a set password shows as a fixed mask.
    const bool set = !config->ReadPassword(kPasswordsCategory, "LocalPasswords", TEnum<TUserLevel>::ToKey(level), "").empty();
    edit->setPlaceholderText(set ? kSetPasswordMask : "");
    // textEdited fires for the user's typing but not for setText or clear, so the flag means that
    // the user touched the field. Typing a space and deleting it leaves an empty text with the
    // flag set, which is how a password is removed. The row is captured by value because the loop
    // variable is gone when the signal comes.
    connect(edit, &QLineEdit::textEdited, this, [this, row] { fPasswordTyped[row] = true; });
    fPasswords->setItemWidget(item, 1, edit);
  }
  // Leaves room for three rows, the header and a small margin, so the permissions above get the
  // remaining height. With rows of 24 and a header of 25 pixels the limit is 24 * 3 + 25 + 8 =
  // 105.
  fPasswords->setMaximumHeight(fPasswords->sizeHintForRow(0) * 3 + fPasswords->header()->sizeHint().height() + 8);
  passwordsLayout->addWidget(fPasswords);
  auto* note = new QLabel(QStr(Translate("Passwords are stored as salted hashes. Leave a field empty to keep its "
                                         "password; to remove a password, type a space and delete it again.")),
                          passwords);
  note->setWordWrap(true);
  passwordsLayout->addWidget(note);
  layout->addWidget(passwords, 0);
}

// Rows count from 0, so the box of task n is LevelBox(n - 1).
QComboBox* TPasswordsConfigPageForm::LevelBox(int iRow) const {
  return qobject_cast<QComboBox*>(fTasks->itemWidget(fTasks->topLevelItem(iRow), 1));
}

QLineEdit* TPasswordsConfigPageForm::PasswordEdit(int iRow) const {
  return qobject_cast<QLineEdit*>(fPasswords->itemWidget(fPasswords->topLevelItem(iRow), 1));
}

// Writes every task level, but only those passwords whose field was edited. An untouched field is
// empty even when a password is set, so writing it would remove that password.
void TPasswordsConfigPageForm::ApplySettings() {
  auto config = Instance().GetConfig();
  for (int task = 1; task < EnumTypeInfo<TUserTask>().Count(); ++task)
    config->WriteString(kPasswordsCategory, "UserTaskLevels", TEnum<TUserTask>::ToKey(static_cast<TUserTask>(task)),
                        TEnum<TUserTasklevel>::ToKey(static_cast<TUserTasklevel>(LevelBox(task - 1)->currentIndex())));
  for (size_t row = 0; row < std::size(kPasswordLevels); ++row) {
    if (!fPasswordTyped[row]) continue;
    const std::string password = StdStr(PasswordEdit(static_cast<int>(row))->text());
    // An empty password is stored as an empty string and not as the hash of one, because the
    // constructor takes any non-empty value as a set password and would show the mask.
    config->WritePassword(kPasswordsCategory, "LocalPasswords", TEnum<TUserLevel>::ToKey(kPasswordLevels[row]),
                          password.empty() ? std::string() : HashLocalPassword(password));
    // The typed text is dropped once its hash is stored, and the placeholder takes over showing
    // whether a password is set.
    PasswordEdit(static_cast<int>(row))->clear();
    PasswordEdit(static_cast<int>(row))->setPlaceholderText(password.empty() ? "" : kSetPasswordMask);
    // Without this reset a second ApplySettings would find the field just cleared, take it as
    // edited and remove the password it stored before.
    fPasswordTyped[row] = false;
  }
  config->WriteOnOff(kPasswordsCategory, "General", "DatabaseAuth", fDatabaseAuth->isChecked());
}

// ---------------------------------------------------------------- system log

TSystemLogConfigPageForm::TSystemLogConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  // An instance whose log is absent or of another type gives null here. The page then shows
  // default settings without the destinations tab, and ApplySettings and SaveSettings do nothing.
  auto log = std::dynamic_pointer_cast<TSystemLog>(Instance().GetSystemLog());
  const TSystemLogSettings settings = log ? log->GetSettings() : TSystemLogSettings();
  auto* layout = new QVBoxLayout(MainPanel());
  auto* tabs = new QTabWidget(MainPanel());
  layout->addWidget(tabs);
  auto* general = new QWidget(tabs);
  auto* generalLayout = new QVBoxLayout(general);
  fFileLogEnabled = new QCheckBox(QStr(Translate("Automatically save System Log to disk")), general);
  fFileLogEnabled->setChecked(settings.FileLogEnabled);
  generalLayout->addWidget(fFileLogEnabled);
  auto* form = new QFormLayout;
  form->addRow(QStr(Translate("Log folder:")), NewFolderEdit(general, "Log Folder", fFileLogFolder));
  fFileLogFolder->setText(QStr(settings.FileLogFolder));
  if (log) fFileLogFolder->setPlaceholderText(QStr(log->GetDefaultFileLogFolder()));
  generalLayout->addLayout(form);
  generalLayout->addWidget(new QLabel(QStr(Translate("Categories saved to disk:")), general));
  fCategories = new TCheckList(general);
  fCategories->SetMembers(EnumTypeInfo<TLogCategory>(), EnumTypeInfo<TLogCategory>().AllValues());
  fCategories->SetChecked(settings.FileLogCategories.Ordinals());
  generalLayout->addWidget(fCategories, 1);
  tabs->addTab(general, QStr(Translate("General")));
  if (log && log->GetLogInterfaces()) {
    // The list page gets the log's own list of outputs, the same one SaveSettings asks for its
    // configuration. ApplySettings has no step for it.
    fDestinations = new TBaseListConfigPageForm(tabs, Instance(), Runtime());
    fDestinations->SetList(log->GetLogInterfaces(), {{Translate("Name"), [](const IInterfacePtr& iItem) {
                                                        auto object = std::dynamic_pointer_cast<IConfigObject>(iItem);
                                                        return object ? object->GetCaption() : std::string();
                                                      }}});
    tabs->addTab(fDestinations, QStr(Translate("Additional Destinations")));
  }
}

void TSystemLogConfigPageForm::ApplySettings() {
  auto log = std::dynamic_pointer_cast<TSystemLog>(Instance().GetSystemLog());
  if (!log) return;
  // Starts from the log's current settings and replaces only the three values this page shows. The
  // entry limit has no control here and would fall back to its default if a fresh settings object
  // were used.
  TSystemLogSettings settings = log->GetSettings();
  settings.FileLogEnabled = fFileLogEnabled->isChecked();
  settings.FileLogFolder = StdStr(fFileLogFolder->text());
  settings.FileLogCategories = TLogCategories::FromOrdinals(fCategories->Checked({}));
  log->SetSettings(settings);
}

// Stores what the running log holds, not what the controls show. Edits reach the configuration
// only if ApplySettings has handed them to the log first.
void TSystemLogConfigPageForm::SaveSettings() {
  auto log = std::dynamic_pointer_cast<TSystemLog>(Instance().GetSystemLog());
  if (!log) return;
  auto config = Instance().GetConfig();
  const TSystemLogSettings settings = log->GetSettings();
  config->WriteInteger("systemlog", "SystemLog", "Limit", settings.EntryLimit);
  config->WriteOnOff("systemlog", "SystemLog", "FileLogEnabled", settings.FileLogEnabled);
  config->WriteString("systemlog", "SystemLog", "FileLogFolder", settings.FileLogFolder);
  config->WriteString("systemlog", "SystemLog", "FileLogCategories",
                      TEnumSet<TLogCategories>::ToString(settings.FileLogCategories));
  // A log without a list of outputs leaves the stored output sections as they are.
  if (auto outputs = log->GetLogInterfaces())
    config->WriteMultiSectionValues("systemlog", "SystemLogInterface", outputs->GetConfig());
}

// ---------------------------------------------------------------- e-mail

std::string TSMTPConfigPageForm::DefaultSenderAddress() { return "skarvel@" + GetLocalComputerName(); }

TSMTPConfigPageForm::TSMTPConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto config = Instance().GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* server = NewGroup(MainPanel(), "SMTP Server");
  layout->addWidget(server);
  QFormLayout* form = NewFormLayout(server);
  fHost = new QLineEdit(QStr(config->ReadString(kServicePagesMain, "SMTP", "Host", "")), server);
  form->addRow(QStr(Translate("Host:")), fHost);
  fPort = new QLineEdit(QString::number(config->ReadInteger(kServicePagesMain, "SMTP", "Port", 25)), server);
  form->addRow(QStr(Translate("Port:")), fPort);
  fEncryption = new QComboBox(server);
  for (int e = 0; e < EnumTypeInfo<TSMTPEncryption>().Count(); ++e)
    fEncryption->addItem(QStr(TEnum<TSMTPEncryption>::ToCaption(static_cast<TSMTPEncryption>(e))));
  // A missing or unknown key selects no encryption. Entries are in ordinal order, so the value
  // serves as the index and SaveSettings can cast the index back.
  fEncryption->setCurrentIndex(
      TEnum<TSMTPEncryption>::FromKey(config->ReadString(kServicePagesMain, "SMTP", "Encryption", ""), encNone));
  form->addRow(QStr(Translate("Encryption:")), fEncryption);
  fUser = new QLineEdit(QStr(config->ReadString(kServicePagesMain, "SMTP", "User", "")), server);
  form->addRow(QStr(Translate("User:")), fUser);
  // Unlike the local passwords, this one is loaded into its edit. SaveSettings can therefore write
  // the field back as it stands, and clearing it stores an empty password.
  fPassword = new QLineEdit(QStr(config->ReadPassword(kServicePagesMain, "SMTP", "Password", "")), server);
  fPassword->setEchoMode(QLineEdit::Password);
  form->addRow(QStr(Translate("Password:")), fPassword);
  QGroupBox* addresses = NewGroup(MainPanel(), "Addresses");
  layout->addWidget(addresses);
  QFormLayout* addressForm = NewFormLayout(addresses);
  // The default built from the computer name applies while no address is stored. The first save
  // writes it out as a fixed value, which no longer follows a change of the computer's name.
  fSender = new QLineEdit(QStr(config->ReadString(kServicePagesMain, "SMTP", "SenderAddress", DefaultSenderAddress())),
                          addresses);
  addressForm->addRow(QStr(Translate("Sender address:")), fSender);
  fDefaultRecipient = new QLineEdit(QStr(config->ReadString(kServicePagesMain, "SMTP", "DefaultRecipient", "")), addresses);
  addressForm->addRow(QStr(Translate("Default recipient:")), fDefaultRecipient);
  auto* test = new QPushButton(QStr(Translate("Send test e-mail")), MainPanel());
  connect(test, &QPushButton::clicked, this, [this] {
    // Qt doesn't support exceptions that leave a slot, so a rejected port or a failed sending is
    // caught here and shown as an error box.
    try {
      SendTestMail();
    } catch (const std::exception& e) {
      TMessageBoxRequest request;
      request.Caption = GetApplicationTitle();
      request.Text = e.what();
      request.Icon = mbiError;
      request.Buttons = {mrOK};
      request.DefaultButton = mrOK;
      GetMessageDialogService()->ShowMessageBox(request);
    }
  });
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(test);
  layout->addLayout(row);
  layout->addStretch(1);
}

// Only checks the port and stores nothing. Text that isn't a number becomes -1 and fails the same
// range test as 0 or 70000; the exception comes before anything is saved.
void TSMTPConfigPageForm::ApplySettings() {
  const int port = ParseIntegerOr(StdStr(fPort->text()), -1);
  if (port < 1 || port > 65535) throw EMessage(Translate("The SMTP port must be a number from 1 to 65535."));
}

void TSMTPConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  config->WriteString(kServicePagesMain, "SMTP", "Host", StdStr(fHost->text()));
  // After a successful ApplySettings the text is a valid port; the 25 only counts when saving
  // without that check.
  config->WriteInteger(kServicePagesMain, "SMTP", "Port", ParseIntegerOr(StdStr(fPort->text()), 25));
  config->WriteString(kServicePagesMain, "SMTP", "Encryption",
                      TEnum<TSMTPEncryption>::ToKey(static_cast<TSMTPEncryption>(fEncryption->currentIndex())));
  config->WriteString(kServicePagesMain, "SMTP", "User", StdStr(fUser->text()));
  config->WritePassword(kServicePagesMain, "SMTP", "Password", StdStr(fPassword->text()));
  config->WriteString(kServicePagesMain, "SMTP", "SenderAddress", StdStr(fSender->text()));
  config->WriteString(kServicePagesMain, "SMTP", "DefaultRecipient", StdStr(fDefaultRecipient->text()));
}

// SendConfiguredEmail receives the instance but none of the values on this page, so the settings
// are checked, saved and flushed before it is called. They stay saved when the user then cancels
// the recipient prompt or the sending fails.
void TSMTPConfigPageForm::SendTestMail() {
  if (!ConfirmYesNo(Translate("Configuration will be saved before sending the test e-mail. Continue?"), true)) return;
  ApplySettings();
  SaveSettings();
  Instance().GetConfig()->Flush();
  // The last recipient entered on this page takes precedence over the default recipient, so
  // repeated tests don't need it typed again.
  std::string recipient = fLastRecipient.empty() ? StdStr(fDefaultRecipient->text()) : fLastRecipient;
  if (!InputQuery(this, "Send test e-mail", "Recipient:", recipient)) return;
  // Kept before sending, so the address is offered again even if the sending throws.
  fLastRecipient = recipient;
  SendConfiguredEmail(Instance(), recipient, "Test from Skarvel", "Test");
  ServicePageInform(Translate("Test e-mail sent successfully."));
}

// ---------------------------------------------------------------- serial ports

TSerialPortsConfigPageForm::TSerialPortsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto config = Instance().GetConfig();
  // Without a manager or a port list fPorts stays empty. Otherwise fPorts, fRecords and the tabs
  // run in parallel: index i means the same port in all three.
  if (auto manager = Instance().GetService<ISerialPortManager>())
    if (auto ports = manager->GetPortList()) fPorts = ports->ToStringArray();
  for (const std::string& port : fPorts) {
    TSerialPortRecord record;
    record.BaudRate = config->ReadInteger("serial", port, "BaudRate", 9600);
    record.ByteSize = static_cast<uint8_t>(config->ReadInteger("serial", port, "ByteSize", 8));
    const std::string parity = config->ReadString("serial", port, "Parity", "N");
    // Only the first letter counts, and an empty value reads as no parity: a stored "Even" gives
    // 'E'.
    record.Parity = parity.empty() ? 'N' : parity[0];
    const std::string stopBits = config->ReadString("serial", port, "StopBits", "1");
    // Any text other than "2" or "1.5" reads as one stop bit. All three values are exact in
    // floating point, so later comparisons with == hold.
    record.StopBits = stopBits == "2" ? 2.0 : stopBits == "1.5" ? 1.5 : 1.0;
    record.RxBuffer = config->ReadInteger("serial", port, "RxBuffer", 4096);
    record.TxBuffer = config->ReadInteger("serial", port, "TxBuffer", 4096);
    fRecords.push_back(record);
  }
  auto* layout = new QVBoxLayout(MainPanel());
  fTabs = new QTabBar(MainPanel());
  // Each tab is named by the device file its port stands for.
  for (const std::string& port : fPorts) fTabs->addTab(QStr(SerialPortDevice(config.get(), port)));
  layout->addWidget(fTabs);
  fPortPanel = new QWidget(MainPanel());
  QFormLayout* form = NewFormLayout(fPortPanel);
  fBaudRate = new QComboBox(fPortPanel);
  // Editable, so a rate outside the list can be typed and a stored one is shown as it is.
  fBaudRate->setEditable(true);
  for (const char* rate : {"1200", "2400", "4800", "9600", "14400", "19200", "38400", "57600", "115200"})
    fBaudRate->addItem(rate);
  form->addRow(QStr(Translate("Baud rate:")), fBaudRate);
  fByteSize = new QComboBox(fPortPanel);
  fByteSize->addItems({"7", "8"});
  form->addRow(QStr(Translate("Byte size:")), fByteSize);
  fParity = new QComboBox(fPortPanel);
  // Shown by name, stored by its letter.
  for (const auto& [letter, name] : {std::pair{"N", "None"}, {"E", "Even"}, {"O", "Odd"}, {"M", "Mark"}, {"S", "Space"}})
    fParity->addItem(QStr(Translate(name)), QString::fromLatin1(letter));
  form->addRow(QStr(Translate("Parity:")), fParity);
  fStopBits = new QComboBox(fPortPanel);
  fStopBits->addItems({"1", "1.5", "2"});
  form->addRow(QStr(Translate("Stop bits:")), fStopBits);
  fRxBuffer = new QLineEdit(fPortPanel);
  form->addRow(QStr(Translate("Receive buffer:")), fRxBuffer);
  fTxBuffer = new QLineEdit(fPortPanel);
  form->addRow(QStr(Translate("Transmit buffer:")), fTxBuffer);
  layout->addWidget(fPortPanel);
  fShowAllPorts = new QCheckBox(QStr(Translate("Show all ports (requires restart)")), MainPanel());
  fShowAllPorts->setChecked(config->ReadOnOff("serial", "Options", "ShowAllPorts", false));
  layout->addWidget(fShowAllPorts);
  layout->addStretch(1);
  // Without ports only the switch is shown.
  fTabs->setVisible(!fPorts.empty());
  fPortPanel->setVisible(!fPorts.empty());
  // The signals are connected only after the controls are filled. Adding the first tab or combo
  // box entry already changes the current index, and TakeControls would then read edits that don't
  // exist yet. The first record therefore has to be shown by the explicit call at the end.
  connect(fTabs, &QTabBar::currentChanged, this, [this] { ShowRecord(); });
  // Free text in the editable box changes no index, so this box reports by text while the fixed
  // lists report by index.
  connect(fBaudRate, &QComboBox::currentTextChanged, this, [this] { TakeControls(); });
  for (QComboBox* box : {fByteSize, fParity, fStopBits})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { TakeControls(); });
  for (QLineEdit* edit : {fRxBuffer, fTxBuffer}) connect(edit, &QLineEdit::textChanged, this, [this] { TakeControls(); });
  ShowRecord();
}

// Moves the record of the current tab into the controls. Without ports the tab index is -1 and
// nothing happens.
void TSerialPortsConfigPageForm::ShowRecord() {
  const int tab = fTabs->currentIndex();
  if (tab < 0 || tab >= static_cast<int>(fRecords.size())) return;
  const TSerialPortRecord record = fRecords[static_cast<size_t>(tab)];
  // Each setter below can emit a change signal that calls TakeControls, which reads all controls
  // at once. Without this flag, switching from a port with 8 bits to one with 7 would, as soon as
  // the baud rate was set, store the old tab's 8 in the new record.
  fShowing = true;
  fBaudRate->setCurrentText(QString::number(record.BaudRate));
  // A byte size or parity not offered selects the first entry.
  fByteSize->setCurrentIndex(std::max(0, fByteSize->findText(QString::number(record.ByteSize))));
  fParity->setCurrentIndex(std::max(0, fParity->findData(QString(QChar(record.Parity)))));
  // The indexes follow the order in which the entries were added: "1", "1.5", "2".
  fStopBits->setCurrentIndex(record.StopBits == 2.0 ? 2 : record.StopBits == 1.5 ? 1 : 0);
  fRxBuffer->setText(QString::number(record.RxBuffer));
  fTxBuffer->setText(QString::number(record.TxBuffer));
  fShowing = false;
}

// Runs on every change, also on each keystroke, and copies all controls into the current tab's
// record. Switching tabs thus needs no saving step, as the record is already up to date.
void TSerialPortsConfigPageForm::TakeControls() {
  const int tab = fTabs->currentIndex();
  if (fShowing || tab < 0 || tab >= static_cast<int>(fRecords.size())) return;
  TSerialPortRecord& record = fRecords[static_cast<size_t>(tab)];
  // A half-typed rate is stored too and replaced at the next key; an emptied field counts as 9600
  // meanwhile.
  record.BaudRate = ParseIntegerOr(StdStr(fBaudRate->currentText()), 9600);
  record.ByteSize = static_cast<uint8_t>(fByteSize->currentText().toInt());
  record.Parity = fParity->currentData().toString().toStdString()[0];
  record.StopBits = fStopBits->currentIndex() == 2 ? 2.0 : fStopBits->currentIndex() == 1 ? 1.5 : 1.0;
  // A size that is no number takes the ports' default size.
  record.RxBuffer = ParseIntegerOr(StdStr(fRxBuffer->text()), 4096);
  record.TxBuffer = ParseIntegerOr(StdStr(fTxBuffer->text()), 4096);
}

// Writes the records of all ports, not just the one on show, so edits made on several tabs are
// saved together. Ports never edited get their values written out as well, defaults included.
void TSerialPortsConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  for (size_t i = 0; i < fPorts.size(); ++i) {
    const std::string& port = fPorts[i];
    const TSerialPortRecord& record = fRecords[i];
    config->WriteInteger("serial", port, "BaudRate", record.BaudRate);
    config->WriteInteger("serial", port, "ByteSize", record.ByteSize);
    config->WriteString("serial", port, "Parity", std::string(1, record.Parity));
    // Uses the same three texts the constructor reads, so 1.5 goes out as "1.5" and comes back as
    // 1.5.
    config->WriteString("serial", port, "StopBits", record.StopBits == 2.0 ? "2" : record.StopBits == 1.5 ? "1.5" : "1");
    config->WriteInteger("serial", port, "RxBuffer", record.RxBuffer);
    config->WriteInteger("serial", port, "TxBuffer", record.TxBuffer);
  }
  config->WriteOnOff("serial", "Options", "ShowAllPorts", fShowAllPorts->isChecked());
}

// ---------------------------------------------------------------- regions

TEditRegionConfigForm::TEditRegionConfigForm(QWidget* iOwner, const TRegionEntries& iEntries) : QDialog(iOwner) {
  setWindowTitle(QStr(Translate("Edit Region Names")));
  resize(460, 520);
  auto* layout = new QVBoxLayout(this);
  // Row r holds region r + 1, so the 255 rows cover regions 1 to 255, and entry 0 of the array is
  // never shown.
  fGrid = new QTableWidget(255, 3, this);
  fGrid->setHorizontalHeaderLabels({QStr(Translate("Region")), QStr(Translate("Code")), QStr(Translate("Name"))});
  fGrid->verticalHeader()->setVisible(false);
  fGrid->horizontalHeader()->setStretchLastSection(true);
  // A cell opens its editor as soon as it becomes current; the other two triggers reopen it after
  // it was closed with the cell still current.
  fGrid->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                         QAbstractItemView::AnyKeyPressed);
  for (int row = 0; row < 255; ++row) {
    auto* number = new QTableWidgetItem(QString::number(row + 1));
    // Keeps the region number read-only: none of the edit triggers opens an editor on an item
    // without this flag.
    number->setFlags(number->flags() & ~Qt::ItemIsEditable);
    fGrid->setItem(row, 0, number);
    // Empty codes and names get an item too. QTableWidget returns null for a cell that was never
    // set, and Entries reads these two columns without checking.
    fGrid->setItem(row, 1, new QTableWidgetItem(QStr(iEntries[static_cast<size_t>(row + 1)].Code)));
    fGrid->setItem(row, 2, new QTableWidgetItem(QStr(iEntries[static_cast<size_t>(row + 1)].Name)));
  }
  layout->addWidget(fGrid);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Reads the grid back with the same shift by one. Entry 0 stays at its default, which is why
// EditNames copies only 1 to 255.
TRegionEntries TEditRegionConfigForm::Entries() const {
  TRegionEntries entries;
  for (int row = 0; row < 255; ++row)
    entries[static_cast<size_t>(row + 1)] = {StdStr(fGrid->item(row, 1)->text()), StdStr(fGrid->item(row, 2)->text())};
  return entries;
}

TRegionsConfigPageForm::TRegionsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  // The dialog is run through this replaceable function, so a caller can fill the form and accept
  // or reject it without a modal loop.
  RunDialog = [](TEditRegionConfigForm& iForm) { return iForm.exec() == QDialog::Accepted; };
  auto config = Instance().GetConfig();
  // Region 7 has its code under "Code7" and its name under "Item7". A missing key reads as an
  // empty text.
  for (int n = 1; n <= 255; ++n)
    fEntries[static_cast<size_t>(n)] = {config->ReadString(kServicePagesMain, "Regions", "Code" + std::to_string(n), ""),
                                        config->ReadString(kServicePagesMain, "Regions", "Item" + std::to_string(n), "")};
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* group = NewGroup(MainPanel(), "Regionalization");
  layout->addWidget(group);
  QFormLayout* form = NewFormLayout(group);
  // The count comes from the instance, not from the configuration, and is forced into the range of
  // the spin box: 300 becomes 255 and -1 becomes 0.
  fActiveCount = NewSpinBox(group, 0, 255, std::clamp(Instance().GetActiveRegionCount(), 0, 255));
  form->addRow(QStr(Translate("Number of regions used in playout:")), fActiveCount);
  fMapping = new QLineEdit(QStr(config->ReadString(kServicePagesMain, "Regions", "Mapping", "")), group);
  form->addRow(QStr(Translate("Custom mapping:")), fMapping);
  auto* edit = new QPushButton(QStr(Translate("Edit...")), group);
  connect(edit, &QPushButton::clicked, this, [this] { EditNames(); });
  form->addRow(QStr(Translate("Region names:")), edit);
  layout->addStretch(1);
}

// The dialog works on its own copy in the grid, so cancelling leaves fEntries untouched. Accepted
// names stay in this page until SaveSettings writes them.
void TRegionsConfigPageForm::EditNames() {
  TEditRegionConfigForm form(this, fEntries);
  if (RunDialog(form)) {
    const TRegionEntries edited = form.Entries();
    for (int n = 1; n <= 255; ++n) fEntries[static_cast<size_t>(n)] = edited[static_cast<size_t>(n)];
  }
}

void TRegionsConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  // The whole section is rewritten, so emptied entries leave no key behind.
  config->EraseSection(kServicePagesMain, "Regions");
  // After the erase, the section holds just what is written from here on. A new key in it must be
  // written here too, or saving this page would drop it.
  config->WriteInteger(kServicePagesMain, "Regions", "ActiveCount", fActiveCount->value());
  config->WriteString(kServicePagesMain, "Regions", "Mapping", StdStr(fMapping->text()));
  for (int n = 1; n <= 255; ++n) {
    const TRegionConfig& entry = fEntries[static_cast<size_t>(n)];
    // Empty texts are skipped because the constructor reads a missing key as empty anyway. Code
    // and name are independent, so a region can have one without the other.
    if (!entry.Code.empty()) config->WriteString(kServicePagesMain, "Regions", "Code" + std::to_string(n), entry.Code);
    if (!entry.Name.empty()) config->WriteString(kServicePagesMain, "Regions", "Item" + std::to_string(n), entry.Name);
  }
}

}  // namespace skarvel

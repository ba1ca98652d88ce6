#pragma once
// The pages of instance-wide services: "Miscellaneous\Passwords",
// "Miscellaneous\System Log", "Miscellaneous\E-Mail", "Miscellaneous\Serial
// Ports" and "Regionalization" with its "Edit Region Names" dialog.
#include <QDialog>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Config/BaseConfigPage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;
class QTabBar;
class QTableWidget;
class QTreeWidget;
class QWidget;

namespace skarvel {

class TCheckList;
class TBaseListConfigPageForm;

// Local passwords are kept as salted hashes: the page never shows or stores
// a password in clear, and a row shows "********" while one is set.
class TPasswordsConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TPasswordsConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Miscellaneous\\Passwords").RuntimeConfigPage(); }
  TPasswordsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  // Writes the three sections; a password typed anew is stored as its hash.
  void ApplySettings() override;

  QTreeWidget* Tasks() const { return fTasks; }
  QTreeWidget* Passwords() const { return fPasswords; }
  QCheckBox* DatabaseAuth() const { return fDatabaseAuth; }
  // The level box of a task row, the password edit of a user level row (Manager, Admin).
  QComboBox* LevelBox(int iRow) const;
  QLineEdit* PasswordEdit(int iRow) const;

private:
  QTreeWidget* fTasks;
  QTreeWidget* fPasswords;
  QCheckBox* fDatabaseAuth;
  std::array<bool, 2> fPasswordTyped{};
};

class TSystemLogConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSystemLogConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Miscellaneous\\System Log").RuntimeConfigPage(); }
  TSystemLogConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
  void SaveSettings() override;

  QCheckBox* FileLogEnabled() const { return fFileLogEnabled; }
  QLineEdit* FileLogFolder() const { return fFileLogFolder; }
  TCheckList* Categories() const { return fCategories; }
  TBaseListConfigPageForm* Destinations() const { return fDestinations; }

private:
  QCheckBox* fFileLogEnabled;
  QLineEdit* fFileLogFolder;
  TCheckList* fCategories;
  TBaseListConfigPageForm* fDestinations = nullptr;
};

class TSMTPConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSMTPConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Miscellaneous\\E-Mail").RuntimeConfigPage(); }
  TSMTPConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  // Refuses a port that is no number from 1 to 65535: a mail that cannot be
  // sent would otherwise only show when it is needed.
  void ApplySettings() override;
  void SaveSettings() override;
  // Saves first, asks for the recipient, sends "Test from Skarvel".
  void SendTestMail();
  static std::string DefaultSenderAddress();

  QLineEdit* Host() const { return fHost; }
  QLineEdit* Port() const { return fPort; }
  QComboBox* Encryption() const { return fEncryption; }
  QLineEdit* User() const { return fUser; }
  QLineEdit* Password() const { return fPassword; }
  QLineEdit* Sender() const { return fSender; }
  QLineEdit* DefaultRecipient() const { return fDefaultRecipient; }

private:
  QLineEdit* fHost;
  QLineEdit* fPort;
  QComboBox* fEncryption;
  QLineEdit* fUser;
  QLineEdit* fPassword;
  QLineEdit* fSender;
  QLineEdit* fDefaultRecipient;
  std::string fLastRecipient;
};

struct TSerialPortRecord {
  int BaudRate = 9600;
  uint8_t ByteSize = 8;
  char Parity = 'N';
  double StopBits = 1.0;
  int RxBuffer = 4096;
  int TxBuffer = 4096;
};

class TSerialPortsConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSerialPortsConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Miscellaneous\\Serial Ports"); }
  TSerialPortsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;

  QTabBar* Tabs() const { return fTabs; }
  QWidget* PortPanel() const { return fPortPanel; }
  QComboBox* BaudRate() const { return fBaudRate; }
  QComboBox* ByteSize() const { return fByteSize; }
  QComboBox* Parity() const { return fParity; }
  QComboBox* StopBits() const { return fStopBits; }
  QLineEdit* RxBuffer() const { return fRxBuffer; }
  QLineEdit* TxBuffer() const { return fTxBuffer; }
  QCheckBox* ShowAllPorts() const { return fShowAllPorts; }
  const TSerialPortRecord& Record(int iTab) const { return fRecords[static_cast<size_t>(iTab)]; }

private:
  void ShowRecord();
  void TakeControls();
  std::vector<std::string> fPorts;
  std::vector<TSerialPortRecord> fRecords;
  bool fShowing = false;
  QTabBar* fTabs;
  QWidget* fPortPanel;
  QComboBox* fBaudRate;
  QComboBox* fByteSize;
  QComboBox* fParity;
  QComboBox* fStopBits;
  QLineEdit* fRxBuffer;
  QLineEdit* fTxBuffer;
  QCheckBox* fShowAllPorts;
};

// The 255 numbered regions (entry 0, "Common", is not edited).
using TRegionEntries = TAllRegionConfigArray;

class TEditRegionConfigForm : public QDialog {
  Q_OBJECT
public:
  TEditRegionConfigForm(QWidget* iOwner, const TRegionEntries& iEntries);
  TRegionEntries Entries() const;
  QTableWidget* Grid() const { return fGrid; }

private:
  QTableWidget* fGrid;
};

class TRegionsConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TRegionsConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Regionalization"); }
  TRegionsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void SaveSettings() override;
  // "Edit Region Names" on a copy; OK takes the copy.
  void EditNames();

  QSpinBox* ActiveCount() const { return fActiveCount; }
  QLineEdit* Mapping() const { return fMapping; }
  TRegionEntries& Entries() { return fEntries; }
  // Tests answer the dialog: it is shown modal otherwise.
  std::function<bool(TEditRegionConfigForm&)> RunDialog;

private:
  QSpinBox* fActiveCount;
  QLineEdit* fMapping;
  TRegionEntries fEntries;
};

}  // namespace skarvel

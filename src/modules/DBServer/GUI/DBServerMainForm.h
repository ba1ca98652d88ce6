#pragma once
// The database server's window: the slot's settings, which take effect at
// once and are written to the configuration after every change, and the
// slot's log. While the server runs its port and certificate settings are
// greyed; closing asks first and stops the server.
#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace skarvel {

class IInstanceData;
class TBaseSQLDBConnection;
class TDBServerSlot;
struct TDBServerLogRelay;

class TDBServerMainForm : public QWidget {
  Q_OBJECT
public:
  // Creates the slot for the database, gives it the stored settings and
  // makes it active (it listens when its "Enabled" setting is on).
  TDBServerMainForm(IInstanceData& iInstance, std::shared_ptr<TBaseSQLDBConnection> iDatabase);
  ~TDBServerMainForm() override;

  // The file dialog of the "..." buttons: the chosen file, "" for none.
  // Tests replace it; null restores the system's.
  using TFileChooser = std::function<std::string(QWidget* iOwner, const std::string& iCurrent)>;
  static void SetFileChooser(TFileChooser iChooser);

  // The log page's text keeps at most this many lines.
  static constexpr int MaxLogLines = 1000;
  void AppendLog(const std::string& iLine);

  const std::shared_ptr<TDBServerSlot>& Slot() const { return fSlot; }
  QTabWidget* Pages() const { return fPages; }
  QCheckBox* EnableBox() const { return fEnable; }
  QComboBox* ModeBox() const { return fMode; }
  QLineEdit* PortEdit() const { return fPort; }
  QLineEdit* SSLPortEdit() const { return fSSLPort; }
  QLineEdit* CertificateEdit() const { return fCertificate; }
  QLineEdit* KeyEdit() const { return fKey; }
  QLineEdit* RootCertificateEdit() const { return fRootCertificate; }
  QPushButton* CertificateButton() const { return fCertificateButton; }
  QGroupBox* ServerGroup() const { return fServerGroup; }
  QGroupBox* CertificateGroup() const { return fCertificateGroup; }
  QPlainTextEdit* LogView() const { return fLog; }

protected:
  // "Exit database server?"; No keeps the window.
  void closeEvent(QCloseEvent* iEvent) override;

private:
  void FillControls();
  void UpdateEnabled();
  void Store();
  void ChooseFile(QLineEdit* iEdit);

  IInstanceData& fInstance;
  std::shared_ptr<TBaseSQLDBConnection> fDatabase;
  std::shared_ptr<TDBServerSlot> fSlot;
  std::shared_ptr<TDBServerLogRelay> fRelay;
  std::string fSection;
  QTabWidget* fPages;
  QCheckBox* fEnable;
  QGroupBox* fServerGroup;
  QGroupBox* fCertificateGroup;
  QComboBox* fMode;
  QLineEdit* fPort;
  QLineEdit* fSSLPort;
  QLineEdit* fCertificate;
  QLineEdit* fKey;
  QLineEdit* fRootCertificate;
  QPushButton* fCertificateButton;
  QPlainTextEdit* fLog;
};

}  // namespace skarvel

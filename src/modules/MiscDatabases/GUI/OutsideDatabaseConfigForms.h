#pragma once
// The settings dialogs of the outside databases: the iTunes library file with
// its path substitution and hourly playlist pattern, and the connection of a
// configurable SQL database (driver, host, database, login).
#include <functional>
#include <string>

#include "GUI/Config/BaseConfigForm.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace skarvel {

class TiTunesDatabaseConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TiTunesDatabaseConfigForm, TBaseConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d);
  // The file dialog; tests replace it, null restores the system's. "" when cancelled.
  using TFileChooser = std::function<std::string(QWidget* iOwner, const std::string& iCurrent)>;
  static void SetFileChooser(TFileChooser iChooser);

  TiTunesDatabaseConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  void ChooseFile();
  QLineEdit* FileEdit() const { return fFile; }
  QLineEdit* ReplaceEdit() const { return fFrom; }
  QLineEdit* WithEdit() const { return fTo; }
  QLineEdit* PatternEdit() const { return fPattern; }
  QLabel* ResolvedLabel() const { return fResolved; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  void ShowResolved();

  QLineEdit* fFile;
  QLineEdit* fFrom;
  QLineEdit* fTo;
  QLineEdit* fPattern;
  QLabel* fResolved;
};

class TBaseConfigurableSQLDatabaseConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseConfigurableSQLDatabaseConfigForm, TBaseConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d);
  TBaseConfigurableSQLDatabaseConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                         void* iData);

  QComboBox* ProtocolBox() const { return fProtocol; }
  QLineEdit* HostEdit() const { return fHost; }
  QLineEdit* DatabaseEdit() const { return fDatabase; }
  QLineEdit* UserEdit() const { return fUser; }
  QLineEdit* PasswordEdit() const { return fPassword; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  QComboBox* fProtocol;
  QLineEdit* fHost;
  QLineEdit* fDatabase;
  QLineEdit* fUser;
  QLineEdit* fPassword;
};

}  // namespace skarvel

#pragma once
// "Database Login": the databases to choose from, the user and the
// password. Selecting a database fills in its own user and password unless
// it demands a login without them; a new user name clears the password;
// entering either field, by key or by mouse, selects its whole text.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DBTypes.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace skarvel {

class TBaseDBConnection;

class TDBLoginForm : public QDialog {
  Q_OBJECT

 public:
  TDBLoginForm(QWidget* iOwner, TDBOption iLoginOption, std::vector<std::shared_ptr<TBaseDBConnection>> iDatabases);

  int GetSelectedIndex() const;
  std::string GetUser() const;
  std::string GetPassword() const;

  QListWidget* DatabaseList() const { return fList; }
  QLineEdit* UserEdit() const { return fUser; }
  QLineEdit* PasswordEdit() const { return fPassword; }
  QPushButton* OkButton() const { return fOk; }

 protected:
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

 private:
  void SelectionChanged();

  TDBOption fLoginOption;
  std::vector<std::shared_ptr<TBaseDBConnection>> fDatabases;
  QListWidget* fList;
  QLineEdit* fUser;
  QLineEdit* fPassword;
  QPushButton* fOk;
};

}  // namespace skarvel

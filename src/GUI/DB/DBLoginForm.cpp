/*
 * Lets the user choose a database and enter the user and password for it. The list drives the two
 * fields: a change of row fetches that database's preset, fills both fields and moves the focus to
 * the one to type next. The window only gathers the answers; the caller runs it and reads index,
 * user and password afterwards.
 */
#include "GUI/DB/DBLoginForm.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "DB/DBConnection.h"
#include "DB/DBManagerStart.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

TDBLoginForm::TDBLoginForm(QWidget* iOwner, TDBOption iLoginOption,
                           std::vector<std::shared_ptr<TBaseDBConnection>> iDatabases)
    : QDialog(iOwner), fLoginOption(iLoginOption), fDatabases(std::move(iDatabases)) {
  setWindowTitle(QStringLiteral("Skarvel ") + DBText("Database Login"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* logo = new QLabel(this);
  logo->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(48, 48));
  logo->setAlignment(Qt::AlignTop);
  top->addWidget(logo);
  fList = new QListWidget(this);
  for (const auto& database : fDatabases) fList->addItem(QString::fromStdString(database->GetCaption()));
  top->addWidget(fList, 1);
  layout->addLayout(top, 1);
  auto* fields = new QFormLayout;
  fUser = new QLineEdit(this);
  fPassword = new QLineEdit(this);
  fPassword->setEchoMode(QLineEdit::Password);
  fields->addRow(DBText("User:"), fUser);
  fields->addRow(DBText("Password:"), fPassword);
  layout->addLayout(fields);
  fOk = AddDBDialogButtons(*this, *layout);
  // SelectionChanged uses both fields and fOk, so they have to exist before this connection can
  // fire.
  connect(fList, &QListWidget::currentRowChanged, this, [this] { SelectionChanged(); });
  connect(fList, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  // Typing a user name makes the password one to type anew.
  connect(fUser, &QLineEdit::textEdited, this, [this] {
    // textEdited reports typing but not setText, so a password filled in by SelectionChanged
    // survives.
    fPassword->clear();
    fOk->setEnabled(!fUser->text().isEmpty());
  });
  fUser->installEventFilter(this);
  fPassword->installEventFilter(this);
  // Selecting the row already runs SelectionChanged; the direct call below covers the empty list,
  // where no row change is reported.
  if (!fDatabases.empty()) fList->setCurrentRow(0);
  SelectionChanged();
  resize(420, 300);
}

// The zero timer fires once control is back in the event loop. The field is its context object, so
// nothing runs if the field is gone by then. The event itself is passed on, not consumed.
bool TDBLoginForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  // After the field's own handling of the focus, which places the cursor on a click.
  if (iEvent->type() == QEvent::FocusIn && (iWatched == fUser || iWatched == fPassword))
    QTimer::singleShot(0, static_cast<QLineEdit*>(iWatched), &QLineEdit::selectAll);
  return QDialog::eventFilter(iWatched, iEvent);
}

// Without a row, index -1, the preset stays empty: both fields are cleared and OK is disabled. A
// preset user sends the focus to the password, an empty one to the user field.
void TDBLoginForm::SelectionChanged() {
  const int index = GetSelectedIndex();
  TDBAuthData preset;
  if (index >= 0) preset = DBLoginDialogPreset(*fDatabases[static_cast<size_t>(index)], fLoginOption);
  fUser->setText(QString::fromStdString(preset.User));
  fPassword->setText(QString::fromStdString(preset.Password));
  fOk->setEnabled(index >= 0 && !fUser->text().isEmpty());
  (fUser->text().isEmpty() ? fUser : fPassword)->setFocus();
}

// Rows were added in the order of fDatabases, so the row is also the index there; -1 means none.
int TDBLoginForm::GetSelectedIndex() const { return fList->currentRow(); }
std::string TDBLoginForm::GetUser() const { return fUser->text().toStdString(); }
std::string TDBLoginForm::GetPassword() const { return fPassword->text().toStdString(); }

}  // namespace skarvel

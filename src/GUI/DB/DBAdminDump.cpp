/*
 * Lets the user clone the open database into a local file or onto an SQL server. The constructor
 * builds the controls, Target() and Options() turn their state into plain values, and accept()
 * confirms, runs the copy under a progress window and reports the outcome. Control signals tick
 * the matching choice when a value is edited, so the radio buttons and check boxes alone decide
 * what is read.
 */
#include "GUI/DB/DBAdminDump.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Classes/core/Clock.h"
#include "Classes/core/Guid.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/DB/DBAdminForms.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

// Day numbers count from 30 December 1899, as every date-time of the program.
const QDate DumpDayZero(1899, 12, 30);
// The fraction is the time of day and is dropped by rounding down: 2.75 gives day 2, which is 1
// January 1900.
QDate DumpDateOfDay(TDateTime iValue) { return DumpDayZero.addDays(static_cast<qint64>(std::floor(iValue))); }
// Reverse of DumpDateOfDay for whole days: 1 January 1900 gives 2.0, so a limit falls on the start
// of the chosen day.
TDateTime DumpDayOfDate(const QDate& iDate) { return static_cast<TDateTime>(DumpDayZero.daysTo(iDate)); }

QString NewDatabaseIDText() { return QString::fromStdString(TGUID::NewGUID().ToString()); }

}  // namespace

// Signals are connected only after the initial texts and dates are set; otherwise filling in the
// defaults would already tick the boxes they belong to.
TDBAdminDumpForm::TDBAdminDumpForm(QWidget* iOwner, IInstanceData& iInstance, IDBAccessPtr iAccess)
    : QDialog(iOwner), fInstance(iInstance), fAccess(std::move(iAccess)) {
  setWindowTitle(DBText("Clone Database"));
  auto* layout = new QVBoxLayout(this);

  auto* kinds = new QButtonGroup(this);
  rbSQLite = new QRadioButton(DBText("Local database file (SQLite):"), this);
  rbSQLite->setChecked(true);
  kinds->addButton(rbSQLite);
  layout->addWidget(rbSQLite);
  auto* fileRow = new QHBoxLayout;
  fileRow->addSpacing(20);
  edFilename = new QLineEdit(this);
  edFilename->setMinimumWidth(320);
  fileRow->addWidget(edFilename, 1);
  btnSelectFilename = new QPushButton(QStringLiteral("..."), this);
  btnSelectFilename->setToolTip(DBText("Dump Database to Local Database File"));
  fileRow->addWidget(btnSelectFilename);
  layout->addLayout(fileRow);

  rbNetworked = new QRadioButton(DBText("SQL database"), this);
  kinds->addButton(rbNetworked);
  layout->addWidget(rbNetworked);
  auto* serverRow = new QHBoxLayout;
  serverRow->addSpacing(20);
  auto* server = new QFormLayout;
  serverRow->addLayout(server, 1);
  layout->addLayout(serverRow);
  edHost = new QLineEdit(this);
  server->addRow(DBText("Hostname:"), edHost);
  edDatabase = new QLineEdit(this);
  server->addRow(DBText("Database:"), edDatabase);
  edUser = new QLineEdit(this);
  server->addRow(DBText("User:"), edUser);
  edPassword = new QLineEdit(this);
  edPassword->setEchoMode(QLineEdit::Password);
  server->addRow(DBText("Password:"), edPassword);
  cbDatabaseType = new QComboBox(this);
  const TDBEnumDescription& types = DBEnumDescription<TDBSQLServerType>();
  // Items are added in ordinal order, so the index in the box equals the enum value. Target()
  // casts the index back and relies on this; sorting or filtering the list would select the wrong
  // server type.
  for (int ordinal = 0; ordinal < types.Count(); ++ordinal)
    cbDatabaseType->addItem(DBText(types.Caption(ordinal).c_str()));
  cbDatabaseType->setCurrentIndex(0);
  server->addRow(DBText("Type:"), cbDatabaseType);
  edExtraOptions = new QLineEdit(this);
  server->addRow(DBText("Options:"), edExtraOptions);

  auto* content = new QGridLayout;
  content->setColumnMinimumWidth(0, 20);
  content->setColumnStretch(2, 1);
  layout->addSpacing(8);
  layout->addLayout(content);
  const QDate monthAgo = DumpDateOfDay(Now()).addDays(-30);
  int row = 0;
  // Adds one content choice and, if it can be limited, a second row with the date. The shared row
  // counter puts playlists on rows 0 and 1, history on 2 and 3, and icons on 4.
  auto include = [&](const char* iCaption, bool iLimited, QCheckBox*& oBox, QCheckBox** oLimit, QDateEdit** oDate) {
    oBox = new QCheckBox(DBText(iCaption), this);
    oBox->setChecked(true);
    content->addWidget(oBox, row++, 0, 1, 3);
    // Must return before the limit pointers are used: the icons call passes null for both.
    if (!iLimited) return;
    *oLimit = new QCheckBox(DBText("But not older than"), this);
    *oDate = new QDateEdit(monthAgo, this);
    (*oDate)->setCalendarPopup(true);
    // Starting in column 1 indents the limit beneath its choice, as column 0 is kept at least 20
    // pixels wide.
    content->addWidget(*oLimit, row, 1);
    content->addWidget(*oDate, row++, 2, Qt::AlignLeft);
    // The pointer is copied for the slot below, which outlives this call and its parameters.
    QCheckBox* limit = *oLimit;
    connect(*oDate, &QDateEdit::dateChanged, limit, [limit] { limit->setChecked(true); });
  };
  include("Include playlists", true, cbIncludePlaylists, &cbLimitPlaylists, &dtpPlaylistsLimit);
  include("Include playback history", true, cbIncludeHistory, &cbLimitHistory, &dtpHistoryLimit);
  include("Include icons", false, cbIncludeIcons, nullptr, nullptr);

  auto* idRow = new QHBoxLayout;
  cbChangeDatabaseID = new QCheckBox(DBText("Change Database ID to"), this);
  idRow->addWidget(cbChangeDatabaseID);
  edDatabaseID = new QLineEdit(NewDatabaseIDText(), this);
  // Measured from the actual ID in the current font, with 48 pixels added, so that the whole ID
  // can be read beside the trailing icon.
  edDatabaseID->setMinimumWidth(edDatabaseID->fontMetrics().horizontalAdvance(edDatabaseID->text()) + 48);
  fNewDatabaseID =
      edDatabaseID->addAction(style()->standardIcon(QStyle::SP_BrowserReload), QLineEdit::TrailingPosition);
  idRow->addWidget(edDatabaseID, 1);
  layout->addSpacing(8);
  layout->addLayout(idRow);
  layout->addStretch(1);
  fOk = AddDBDialogButtons(*this, *layout);

  // Typing a file name or picking one in the file dialog switches the target to the file, as both
  // change this text.
  connect(edFilename, &QLineEdit::textChanged, rbSQLite, [this] { rbSQLite->setChecked(true); });
  connect(edDatabaseID, &QLineEdit::textChanged, cbChangeDatabaseID, [this] { cbChangeDatabaseID->setChecked(true); });
  // Each click replaces the ID with a fresh one, discarding anything typed, and ticks the box so
  // that the new ID is used.
  connect(fNewDatabaseID, &QAction::triggered, this, [this] {
    edDatabaseID->setText(NewDatabaseIDText());
    cbChangeDatabaseID->setChecked(true);
  });
  connect(btnSelectFilename, &QPushButton::clicked, this, &TDBAdminDumpForm::SelectFilename);
}

void TDBAdminDumpForm::SelectFilename() {
  QFileDialog dialog(this, DBText("Dump Database to Local Database File"), edFilename->text(),
                     DBText("Database Files (*.skdb)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // Appended when the user types a name without an extension: "backup" becomes "backup.skdb".
  dialog.setDefaultSuffix(QStringLiteral("skdb"));
  // Asking before an existing file is overwritten is the dialog's default; kept on.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  // Cancelling leaves the previous file name and the selected target kind as they were.
  if (RunDBDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  edFilename->setText(dialog.selectedFiles().front());
}

TDBCloneTarget TDBAdminDumpForm::Target() const {
  TDBCloneTarget target;
  // Host, user, password and options go as typed, also to a file.
  target.Host = edHost->text().toStdString();
  target.User = edUser->text().toStdString();
  target.Password = edPassword->text().toStdString();
  target.ExtraOptions = edExtraOptions->text().toStdString();
  if (rbSQLite->isChecked()) {
    // The file choice overrides the server type box, whose selection is ignored here.
    target.Type = stSQLite;
    target.Database = edFilename->text().toStdString();
  } else {
    // An empty selection has index -1; it is raised to 0, the first type, so that the cast never
    // gets a negative number.
    target.Type = static_cast<TDBSQLServerType>(std::max(cbDatabaseType->currentIndex(), 0));
    target.Database = edDatabase->text().toStdString();
  }
  return target;
}

TDBCloneOptions TDBAdminDumpForm::Options() const {
  TDBCloneOptions options;
  options.IncludeIcons = cbIncludeIcons->isChecked();
  options.IncludePlaylist = cbIncludePlaylists->isChecked();
  // An unticked limit is passed as 0, whatever date the edit shows. The limit is read
  // independently of the include box, so both values must be looked at together.
  options.PlaylistLimit = cbLimitPlaylists->isChecked() ? DumpDayOfDate(dtpPlaylistsLimit->date()) : 0;
  options.IncludeHistory = cbIncludeHistory->isChecked();
  options.HistoryLimit = cbLimitHistory->isChecked() ? DumpDayOfDate(dtpHistoryLimit->date()) : 0;
  // The ID edit is always prefilled, so the tick decides: without it an empty text is passed
  // instead of the ID shown.
  options.ChangeDatabaseID = cbChangeDatabaseID->isChecked() ? edDatabaseID->text().toStdString() : std::string();
  return options;
}

void TDBAdminDumpForm::accept() {
  // Nothing may escape to Qt: whatever goes wrong is said, and the dialog stays.
  std::string password;
  // The password is declared outside this block so that the handler at the end can still mask it.
  // It stays empty until the target has been read.
  try {
    // Answering no returns with the dialog still open and its entries kept.
    if (!ConfirmYesNo(Translate("This will override all data in the target database. Do you really want to continue?")))
      return;
    // A name of spaces alone counts as missing. The check applies to the file target only; server
    // fields go on to the clone call as typed.
    if (rbSQLite->isChecked() && edFilename->text().trimmed().isEmpty()) {
      ShowOKMessage(Translate("Please select an output file first."), mbiWarning);
      return;
    }
    const TDBCloneTarget target = Target();
    password = target.Password;
    // The window stays after the copy until it is closed; it outlives this
    // dialog, which closes once the copy is complete.
    QPointer<TProgressForm> window;
    {
      // The inner block limits the life of the progress indicator, which is released before the
      // window is handed over and success is reported.
      auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Clone Database"), acNever, false);
      try {
        CloneDatabase(fAccess, target.Type, target.Host, std::string(), target.Database, target.User, target.Password,
                      target.ExtraOptions, Options(), progress);
      } catch (const EAbort&) {
        // Passed on ahead of the general handler, so that a cancel is not shown as an error in the
        // progress window.
        throw;
      } catch (const std::exception& e) {
        // The error is written only into a progress window that has started. Rethrowing then lets
        // the outer handler show the message, which happens in either case.
        if (progress->Started()) progress->SetError(MaskDBPassword(e.what(), password));
        throw;
      }
      // QPointer becomes null by itself if the form is deleted along with the indicator, which the
      // check below catches.
      window = progress->Form();
    }
    if (window && parentWidget()) {
      // The flags are passed along because QWidget::setParent with a parent alone would clear them
      // and embed the form as a child widget. Changing the parent also hides it, hence the show()
      // that follows.
      window->setParent(parentWidget()->window(), window->windowFlags());
      window->show();
    }
    ShowOKMessage(Translate("Database cloned successfully."), mbiInformation);
    // The base version is named explicitly, since a plain accept() would call this method again
    // and restart the copy.
    QDialog::accept();
  } catch (const EAbort&) {
    // Cancelled in the progress window: the user knows.
  } catch (const std::exception& e) {
    // Masked here as well, because the rethrown exception still carries its original text.
    const std::string text = MaskDBPassword(e.what(), password);
    // An exception without a text is shown as "?", so that the message box is not blank.
    ShowOKMessage(text.empty() ? std::string(1, '?') : text, mbiError);
  }
}

}  // namespace skarvel

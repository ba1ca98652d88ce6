#include "GUI/DB/DBAdminForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cctype>
#include <cmath>

#include "Classes/core/Clock.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/DBPermissions.h"
#include "GUI/DB/DBModalRunner.h"

namespace skarvel {

namespace {

const TDBSQLServerType CloneTargetTypes[] = {stSQLite, stPG, stMySQL};
const char* const CloneDefaultPorts[] = {"", "5432", "3306"};

std::string Trimmed(const QLineEdit* iEdit) { return Trim(iEdit->text().toStdString()); }

}  // namespace

namespace {

// Day numbers count from 30 December 1899, as every date-time of the program.
const QDate CloneDayZero(1899, 12, 30);
QDate CloneDateOfDay(TDateTime iValue) { return CloneDayZero.addDays(static_cast<qint64>(std::floor(iValue))); }
TDateTime CloneDayOfDate(const QDate& iDate) { return static_cast<TDateTime>(CloneDayZero.daysTo(iDate)); }

}  // namespace

TDBCloneForm::TDBCloneForm(QWidget* iOwner) : QDialog(iOwner) {
  setWindowTitle(DBText("Clone Database"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);
  fType = new QComboBox(this);
  fType->addItems({DBText("SQLite file"), DBText("PostgreSQL"), DBText("MySQL/MariaDB")});
  form->addRow(DBText("Target:"), fType);
  fHost = new QLineEdit(this);
  form->addRow(DBText("Server:"), fHost);
  fPort = new QLineEdit(this);
  form->addRow(DBText("Port:"), fPort);
  fDatabaseLabel = new QLabel(this);
  fDatabase = new QLineEdit(this);
  form->addRow(fDatabaseLabel, fDatabase);
  fUser = new QLineEdit(this);
  form->addRow(DBText("User:"), fUser);
  fPassword = new QLineEdit(this);
  fPassword->setEchoMode(QLineEdit::Password);
  form->addRow(DBText("Password:"), fPassword);
  fExtra = new QLineEdit(this);
  form->addRow(DBText("Extra connection options:"), fExtra);
  fIcons = new QCheckBox(DBText("Item icons"), this);
  fPlaylists = new QCheckBox(DBText("Hour playlists"), this);
  fHistory = new QCheckBox(DBText("Play log"), this);
  const QDate monthAgo = CloneDateOfDay(Now()).addDays(-30);
  auto limit = [&](QCheckBox*& oBox, QDateEdit*& oDate) {
    auto* row = new QHBoxLayout;
    oBox = new QCheckBox(DBText("But not older than"), this);
    oDate = new QDateEdit(monthAgo, this);
    oDate->setCalendarPopup(true);
    row->addSpacing(20);
    row->addWidget(oBox);
    row->addWidget(oDate, 1);
    form->addRow(QString(), row);
    QCheckBox* box = oBox;
    connect(oDate, &QDateEdit::dateChanged, box, [box] { box->setChecked(true); });
  };
  for (QCheckBox* box : {fIcons, fPlaylists, fHistory}) {
    box->setChecked(true);
    form->addRow(QString(), box);
    if (box == fPlaylists) limit(fPlaylistsLimit, fPlaylistsDate);
    if (box == fHistory) limit(fHistoryLimit, fHistoryDate);
  }
  fDatabaseID = new QLineEdit(this);
  fDatabaseID->setPlaceholderText(DBText("(keep the database ID)"));
  form->addRow(DBText("New database ID:"), fDatabaseID);
  layout->addWidget(new QLabel(DBText("The target is replaced by the copy once it is complete."), this));
  AddDBDialogButtons(*this, *layout, "Clone");
  connect(fType, &QComboBox::currentIndexChanged, this, [this](int iKind) {
    fPort->setText(QString::fromLatin1(CloneDefaultPorts[iKind < 0 ? 0 : iKind]));
    UpdateControls();
  });
  UpdateControls();
}

void TDBCloneForm::SetTargetKind(int iKind) { fType->setCurrentIndex(iKind); }

void TDBCloneForm::UpdateControls() {
  const bool server = fType->currentIndex() > 0;
  for (QWidget* w : {static_cast<QWidget*>(fHost), static_cast<QWidget*>(fPort), static_cast<QWidget*>(fUser),
                     static_cast<QWidget*>(fPassword)})
    w->setEnabled(server);
  fDatabaseLabel->setText(server ? DBText("Database:") : DBText("File:"));
}

TDBCloneTarget TDBCloneForm::Target() const {
  TDBCloneTarget target;
  const int kind = std::max(fType->currentIndex(), 0);
  target.Type = CloneTargetTypes[kind];
  target.Database = Trimmed(fDatabase);
  target.ExtraOptions = Trimmed(fExtra);
  if (kind > 0) {
    target.Host = Trimmed(fHost);
    target.Port = Trimmed(fPort);
    target.User = Trimmed(fUser);
    target.Password = fPassword->text().toStdString();
  }
  return target;
}

TDBCloneOptions TDBCloneForm::Options() const {
  TDBCloneOptions options;
  options.IncludeIcons = fIcons->isChecked();
  options.IncludePlaylist = fPlaylists->isChecked();
  options.IncludeHistory = fHistory->isChecked();
  options.PlaylistLimit = fPlaylistsLimit->isChecked() ? CloneDayOfDate(fPlaylistsDate->date()) : 0;
  options.HistoryLimit = fHistoryLimit->isChecked() ? CloneDayOfDate(fHistoryDate->date()) : 0;
  options.ChangeDatabaseID = Trimmed(fDatabaseID);
  return options;
}

std::string TDBCloneForm::Missing() const {
  const TDBCloneTarget target = Target();
  if (target.Type == stSQLite) return target.Database.empty() ? Translate("Please enter the target file.") : "";
  if (target.Host.empty()) return Translate("Please enter the target server.");
  if (target.Database.empty()) return Translate("Please enter the target database.");
  return {};
}

std::string MaskDBPassword(const std::string& iText, const std::string& iPassword) {
  if (iPassword.empty()) return iText;
  // Servers may quote it in another letter case (a name they folded).
  const std::string lowerPassword = LowerCaseASCII(iPassword);
  std::string text = iText;
  for (size_t at = LowerCaseASCII(text).find(lowerPassword); at != std::string::npos;
       at = LowerCaseASCII(text).find(lowerPassword, at + 8))
    text.replace(at, iPassword.size(), "********");
  return text;
}

// ---------------------------------------------------------------- SQL console

bool IsSQLQueryStatement(const std::string& iStatement) {
  std::string word;
  for (char c : Trim(iStatement)) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  for (const char* query : {"SELECT", "WITH", "SHOW", "PRAGMA", "EXPLAIN", "VALUES", "DESCRIBE", "DESC", "TABLE"})
    if (word == query) return true;
  return false;
}

TDBSQLConsoleForm::TDBSQLConsoleForm(QWidget* iOwner, ISQLConnectionPtr iConnection)
    : QDialog(iOwner), fConnection(std::move(iConnection)) {
  setWindowTitle(DBText("SQL Console"));
  resize(720, 520);
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  layout->addWidget(splitter, 1);
  fStatement = new QPlainTextEdit(splitter);
  fStatement->setPlaceholderText(DBText("SQL statement"));
  fResult = new QTableWidget(splitter);
  fResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
  splitter->setSizes({120, 400});
  auto* bottom = new QHBoxLayout;
  layout->addLayout(bottom);
  fStatus = new QLabel(this);
  fStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bottom->addWidget(fStatus, 1);
  fSave = new QPushButton(DBText("Save results..."), this);
  bottom->addWidget(fSave);
  fExecute = new QPushButton(DBText("Execute"), this);
  fExecute->setToolTip(DBText("Ctrl+Return"));
  bottom->addWidget(fExecute);
  auto* close = new QPushButton(DBText("Close"), this);
  bottom->addWidget(close);
  connect(fExecute, &QPushButton::clicked, this, [this] { ExecuteEditor(); });
  connect(fSave, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this, DBText("Save results..."), QString(), DBText("CSV file (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("csv");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    SaveResults(dialog.selectedFiles().front().toStdString());
  });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* run = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  connect(run, &QShortcut::activated, this, [this] { ExecuteEditor(); });
}

bool TDBSQLConsoleForm::ExecuteEditor() { return Execute(fStatement->toPlainText().toStdString()); }

bool TDBSQLConsoleForm::Execute(const std::string& iStatement) {
  std::string statement = Trim(iStatement);
  while (!statement.empty() && statement.back() == ';') statement = Trim(statement.substr(0, statement.size() - 1));
  fResult->clear();
  fResult->setRowCount(0);
  fResult->setColumnCount(0);
  fData.clear();
  fStatus->setStyleSheet(QString());
  if (statement.empty()) {
    fStatus->clear();
    return false;
  }
  try {
    auto prepared = fConnection->PrepareStatement(statement);
    if (!IsSQLQueryStatement(statement)) {
      const int64_t changed = prepared->ExecuteUpdatePrepared();
      fStatus->setText(QString::fromStdString(TranslateFmt("%d rows affected", {std::to_string(changed)})));
      return true;
    }
    auto rows = prepared->ExecuteQueryPrepared();
    const int columns = rows->GetColumnCount();
    QStringList headers;
    for (int c = 1; c <= columns; ++c) headers << QString::fromStdString(rows->GetColumnName(c));
    fResult->setColumnCount(columns);
    fResult->setHorizontalHeaderLabels(headers);
    const int count = rows->GetCount();
    const int shown = std::min(count, MaxShownRows);
    fResult->setRowCount(shown);
    rows->Reset();
    for (int r = 0; rows->Next(); ++r) {
      std::vector<std::string>& values = fData.emplace_back();
      for (int c = 1; c <= columns; ++c) values.push_back(rows->IsNull(c) ? std::string() : rows->GetString(c));
      if (r >= shown) continue;
      for (int c = 1; c <= columns; ++c) {
        auto* cell = new QTableWidgetItem(rows->IsNull(c) ? QStringLiteral("NULL")
                                                          : QString::fromStdString(rows->GetString(c)));
        if (rows->IsNull(c)) cell->setForeground(Qt::gray);
        fResult->setItem(r, c - 1, cell);
      }
    }
    fResult->resizeColumnsToContents();
    fStatus->setText(QString::fromStdString(
        shown < count ? TranslateFmt("%d rows (the first %d shown)", {std::to_string(count), std::to_string(shown)})
                      : TranslateFmt("%d rows", {std::to_string(count)})));
    return true;
  } catch (const std::exception& e) {
    fStatus->setStyleSheet(QStringLiteral("color: #c00000"));
    fStatus->setText(QString::fromStdString(TranslateFmt("Error: %s", {e.what()})));
    return false;
  }
}

std::string TDBSQLConsoleForm::ResultsText() const {
  std::string text;
  for (const auto& row : fData) {
    TStringList line;
    for (const std::string& value : row) line.Add(value);
    text += line.GetCommaText() + "\n";
  }
  return text;
}

bool TDBSQLConsoleForm::SaveResults(const std::string& iFilename) {
  try {
    SaveBytesToFileAtomic(iFilename, ResultsText());
  } catch (const std::exception& e) {
    fStatus->setStyleSheet(QStringLiteral("color: #c00000"));
    fStatus->setText(QString::fromStdString(TranslateFmt("Error: %s", {e.what()})));
    return false;
  }
  fStatus->setStyleSheet(QString());
  fStatus->setText(QString::fromStdString(
      TranslateFmt("%d rows saved to %s", {std::to_string(fData.size()), iFilename})));
  return true;
}

// ---------------------------------------------------------------- database configuration

namespace {

bool IsFixedDBConfigName(const std::string& iName) {
  const std::string name = LowerCaseASCII(iName);
  return name == "dbid" || name == "schemaversion";
}

}  // namespace

TDBAdminConfigForm::TDBAdminConfigForm(QWidget* iOwner, const std::map<std::string, std::string>& iValues)
    : QDialog(iOwner), fOriginal(iValues) {
  setWindowTitle(DBText("All Configuration Values"));
  resize(560, 420);
  auto* layout = new QVBoxLayout(this);
  fTable = new QTableWidget(static_cast<int>(iValues.size()), 2, this);
  fTable->setHorizontalHeaderLabels({DBText("Name"), DBText("Value")});
  fTable->horizontalHeader()->setStretchLastSection(true);
  fTable->verticalHeader()->hide();
  int row = 0;
  for (const auto& [name, value] : iValues) {
    auto* nameCell = new QTableWidgetItem(QString::fromStdString(name));
    nameCell->setFlags(nameCell->flags() & ~Qt::ItemIsEditable);
    auto* valueCell = new QTableWidgetItem(QString::fromStdString(value));
    if (IsFixedDBConfigName(name)) valueCell->setFlags(valueCell->flags() & ~Qt::ItemIsEditable);
    fTable->setItem(row, 0, nameCell);
    fTable->setItem(row, 1, valueCell);
    ++row;
  }
  fTable->resizeColumnToContents(0);
  layout->addWidget(fTable, 1);
  fAdd = new QPushButton(DBText("Add"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(fAdd);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(fAdd, &QPushButton::clicked, this, &TDBAdminConfigForm::AddRow);
  AddDBDialogButtons(*this, *layout);
}

void TDBAdminConfigForm::AddRow() {
  const int row = fTable->rowCount();
  fTable->insertRow(row);
  fTable->setItem(row, 0, new QTableWidgetItem);
  fTable->setItem(row, 1, new QTableWidgetItem);
  fTable->setCurrentCell(row, 0);
  if (isVisible()) fTable->editItem(fTable->item(row, 0));
}

std::map<std::string, std::string> TDBAdminConfigForm::Changes() const {
  std::map<std::string, std::string> changes;
  for (int row = 0; row < fTable->rowCount(); ++row) {
    const QTableWidgetItem* nameCell = fTable->item(row, 0);
    const QTableWidgetItem* valueCell = fTable->item(row, 1);
    const std::string name = nameCell ? Trim(nameCell->text().toStdString()) : std::string();
    if (name.empty() || IsFixedDBConfigName(name)) continue;
    const std::string value = valueCell ? valueCell->text().toStdString() : std::string();
    auto old = fOriginal.find(name);
    if (old == fOriginal.end() || old->second != value) changes[name] = value;
  }
  return changes;
}

namespace {

bool IsListSeparatorBlank(char iChar) { return std::isspace(static_cast<unsigned char>(iChar)) != 0; }

std::string JoinWithBlanks(const std::vector<std::string>& iValues) {
  std::string text;
  for (const auto& value : iValues) text += (text.empty() ? "" : " ") + value;
  return text;
}

template <class T>
QListWidget* CheckListOf(QWidget* iParent) {
  auto* list = new QListWidget(iParent);
  const TDBEnumDescription& type = DBEnumDescription<T>();
  for (int ordinal = 0; ordinal < type.Count(); ++ordinal) {
    auto* item = new QListWidgetItem(DBText(type.Caption(ordinal).c_str()), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  return list;
}

template <class T, int N>
void ShowSet(QListWidget& ioList, const TDBSet<T, N>& iSet) {
  for (int row = 0; row < ioList.count(); ++row)
    ioList.item(row)->setCheckState(iSet.Contains(static_cast<T>(row)) ? Qt::Checked : Qt::Unchecked);
}

template <class T, int N>
TDBSet<T, N> TickedSet(const QListWidget& iList) {
  TDBSet<T, N> set;
  for (int row = 0; row < iList.count(); ++row)
    if (iList.item(row)->checkState() == Qt::Checked) set.Include(static_cast<T>(row));
  return set;
}

}  // namespace

std::vector<std::string> SplitDBPermissionList(const std::string& iText) {
  std::vector<std::string> parts;
  if (iText.empty()) return parts;
  std::string current;
  size_t i = 0;
  while (i < iText.size()) {
    size_t end = i;
    while (end < iText.size() && IsListSeparatorBlank(iText[end])) ++end;
    if (end < iText.size() && iText[end] == ',') ++end;
    while (end < iText.size() && IsListSeparatorBlank(iText[end])) ++end;
    if (end == i) {
      current += iText[i++];
      continue;
    }
    parts.push_back(current);
    current.clear();
    i = end;
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

TDBPermissionsConfigForm::TDBPermissionsConfigForm(QWidget* iOwner) : QDialog(iOwner) {
  setWindowTitle(DBText("Edit Permissions"));
  auto* layout = new QVBoxLayout(this);

  auto* general = new QGroupBox(DBText("General Settings"), this);
  auto* generalForm = new QFormLayout(general);
  fLevel = new QComboBox(general);
  const TDBEnumDescription& levels = DBEnumDescription<TDBUserLevel>();
  for (int ordinal = 0; ordinal < levels.Count(); ++ordinal) fLevel->addItem(DBText(levels.Caption(ordinal).c_str()));
  generalForm->addRow(DBText("User Level:"), fLevel);
  layout->addWidget(general);

  auto* permissions = new QGroupBox(DBText("General Permissions"), this);
  auto* permissionsLayout = new QVBoxLayout(permissions);
  fGeneral = CheckListOf<TDBGeneralPermission>(permissions);
  fGeneral->setMaximumHeight(60);
  permissionsLayout->addWidget(fGeneral);
  layout->addWidget(permissions);

  auto* stations = new QGroupBox(DBText("Permitted Stations (empty = all)"), this);
  auto* stationsLayout = new QVBoxLayout(stations);
  fStations = new QLineEdit(stations);
  stationsLayout->addWidget(fStations);
  layout->addWidget(stations);

  auto* subPlaylists = new QGroupBox(DBText("Permitted Sub-Playlists (empty = all)"), this);
  auto* subPlaylistsLayout = new QVBoxLayout(subPlaylists);
  fSubPlaylists = new QLineEdit(subPlaylists);
  subPlaylistsLayout->addWidget(fSubPlaylists);
  layout->addWidget(subPlaylists);

  auto* library = new QGroupBox(DBText("Library Permissions"), this);
  auto* libraryLayout = new QVBoxLayout(library);
  fLibrary = CheckListOf<TDBLibraryPermission>(library);
  libraryLayout->addWidget(fLibrary);
  layout->addWidget(library, 1);

  fOk = AddDBDialogButtons(*this, *layout);
  resize(380, 520);
}

void TDBPermissionsConfigForm::Load(const TDBPermissions& iPermissions) {
  fLevel->setCurrentIndex(static_cast<int>(iPermissions.UserLevel));
  ShowSet(*fGeneral, iPermissions.GeneralPermissions);
  ShowSet(*fLibrary, iPermissions.LibraryPermissions);
  fStations->setText(QString::fromStdString(JoinWithBlanks(iPermissions.Stations)));
  fSubPlaylists->setText(QString::fromStdString(JoinWithBlanks(iPermissions.SubPlaylists)));
}

void TDBPermissionsConfigForm::Save(TDBPermissions& ioPermissions) const {
  if (fLevel->currentIndex() >= 0) ioPermissions.UserLevel = static_cast<TDBUserLevel>(fLevel->currentIndex());
  ioPermissions.GeneralPermissions = TickedSet<TDBGeneralPermission, gpDeleteFiles + 1>(*fGeneral);
  ioPermissions.LibraryPermissions = TickedSet<TDBLibraryPermission, lpMoveFolders + 1>(*fLibrary);
  ioPermissions.Stations = SplitDBPermissionList(fStations->text().toStdString());
  ioPermissions.SubPlaylists = SplitDBPermissionList(fSubPlaylists->text().toStdString());
}

bool EditDBPermissions(QWidget* iOwner, ISimpleAuthPermissions& ioPermissions) {
  auto* permissions = dynamic_cast<TDBPermissions*>(&ioPermissions);
  if (!permissions) return false;
  TDBPermissionsConfigForm form(iOwner);
  form.Load(*permissions);
  if (RunDBDialog(form) != QDialog::Accepted) return false;
  form.Save(*permissions);
  return true;
}

}  // namespace skarvel

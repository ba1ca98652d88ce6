/*
 * Builds the administrator's editors as dialogs that work on copies; nothing here writes to a
 * database. The settings table keeps the values it was given, and Changes reports the difference
 * between them and the rows as they stand. The permissions form takes its state through Load,
 * shows each set as a tick list whose row number is the enum's ordinal, and gives it back through
 * Save. EditDBPermissions runs that sequence and calls Save only after OK, so Cancel leaves the
 * caller's object as it was.
 */
#include "GUI/DB/DBAdminForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cctype>

#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/DBPermissions.h"
#include "GUI/DB/DBModalRunner.h"

namespace skarvel {

std::string MaskDBPassword(const std::string& iText, const std::string& iPassword) {
  // An empty search text is found at every position, so without this return the loop would put
  // stars between all the characters.
  if (iPassword.empty()) return iText;
  // Servers may quote it in another letter case (a name they folded).
  const std::string lowerPassword = LowerCaseASCII(iPassword);
  std::string text = iText;
  // The search runs on a lower-case copy and the replacement on the original, which works because
  // both have the same length. Each search resumes behind the eight stars just written, so a
  // password made of stars cannot match its own mask. With the password "secret", "pwd=Secret;" is
  // hit at 4, becomes "pwd=********;" and is searched again from 12.
  for (size_t at = LowerCaseASCII(text).find(lowerPassword); at != std::string::npos;
       at = LowerCaseASCII(text).find(lowerPassword, at + 8))
    text.replace(at, iPassword.size(), "********");
  return text;
}

// ---------------------------------------------------------------- database configuration

namespace {

// Names are compared in lower case, so "DBID" and "dbid" are equally fixed. The constructor uses
// this to lock the value cell, and Changes uses it again because such a name can also be typed
// into an added row.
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
    // Names of stored settings are locked: Changes looks rows up by name, so a renamed row would
    // count as a new setting while the old one stayed.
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
  // The editor opens only in a visible form; a call before the form is shown just adds the empty
  // row.
  if (isVisible()) fTable->editItem(fTable->item(row, 0));
}

// Names are trimmed, values are taken exactly as typed. Rows without a name are skipped, so an
// added row left empty does no harm. If two rows give the same new name, the lower one wins,
// because the map entry is overwritten.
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

// Adds one unticked row per enum value in ordinal order. ShowSet and TickedSet cast the row number
// straight to T, so the list must be neither sorted nor filtered.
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

// N appears only in the return type and cannot be deduced, so callers pass the last enumerator
// plus one. ShowSet gets it from its argument.
template <class T, int N>
TDBSet<T, N> TickedSet(const QListWidget& iList) {
  TDBSet<T, N> set;
  for (int row = 0; row < iList.count(); ++row)
    if (iList.item(row)->checkState() == Qt::Checked) set.Include(static_cast<T>(row));
  return set;
}

}  // namespace

// At each position the scan runs over blanks, at most one comma, and blanks again; if it moved,
// the text collected so far becomes an entry. "a, b  c" gives a, b and c. "a,,b" gives a, an empty
// entry and b, because the second comma is a separator of its own.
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
  // Only text still pending is added, which is why a separator at the end yields no further entry.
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

// The level's ordinal serves as the combo box index, matching the order in which the constructor
// added the captions.
void TDBPermissionsConfigForm::Load(const TDBPermissions& iPermissions) {
  fLevel->setCurrentIndex(static_cast<int>(iPermissions.UserLevel));
  ShowSet(*fGeneral, iPermissions.GeneralPermissions);
  ShowSet(*fLibrary, iPermissions.LibraryPermissions);
  fStations->setText(QString::fromStdString(JoinWithBlanks(iPermissions.Stations)));
  fSubPlaylists->setText(QString::fromStdString(JoinWithBlanks(iPermissions.SubPlaylists)));
}

void TDBPermissionsConfigForm::Save(TDBPermissions& ioPermissions) const {
  // With no level chosen the index is -1, which is no valid level, so the object keeps the one it
  // had.
  if (fLevel->currentIndex() >= 0) ioPermissions.UserLevel = static_cast<TDBUserLevel>(fLevel->currentIndex());
  ioPermissions.GeneralPermissions = TickedSet<TDBGeneralPermission, gpDeleteFiles + 1>(*fGeneral);
  ioPermissions.LibraryPermissions = TickedSet<TDBLibraryPermission, lpMoveFolders + 1>(*fLibrary);
  ioPermissions.Stations = SplitDBPermissionList(fStations->text().toStdString());
  ioPermissions.SubPlaylists = SplitDBPermissionList(fSubPlaylists->text().toStdString());
}

bool EditDBPermissions(QWidget* iOwner, ISimpleAuthPermissions& ioPermissions) {
  // Only the database's own permission class can be edited here; for another implementation no
  // dialog is shown and the answer is false, the same as after Cancel.
  auto* permissions = dynamic_cast<TDBPermissions*>(&ioPermissions);
  if (!permissions) return false;
  TDBPermissionsConfigForm form(iOwner);
  form.Load(*permissions);
  if (RunDBDialog(form) != QDialog::Accepted) return false;
  form.Save(*permissions);
  return true;
}

}  // namespace skarvel

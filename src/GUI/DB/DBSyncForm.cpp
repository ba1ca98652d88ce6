/*
 * Compares a storage's files with the library and lets the user settle the differences by
 * importing, deleting or joining. The first showing of the window queues a scan, which fills one
 * list with new files and the other with missing items. The list rows carry their records
 * themselves, so the actions read a row, change the library and then remove the row. UpdateButtons
 * follows each action and selection change to keep the buttons and "Select all" boxes in step. The
 * import choices are read on construction and written back on destruction.
 */
#include "GUI/DB/DBSyncForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/core/Clock.h"
#include "Classes/core/Enums.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/text/PathTools.h"
#include "DB/DBAccess.h"
#include "DB/StorageSync.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/FuzzyCompareFilenamesForm.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/ItemSourceServices.h"

namespace skarvel {

namespace {

constexpr const char* kPreferences = "preferences";
// The record is kept in the row under these roles, so there is no separate table to keep in step
// when rows are deleted.
constexpr int kIDRole = Qt::UserRole + 1;
constexpr int kFilenameRole = Qt::UserRole + 2;
constexpr int kErrorRole = Qt::UserRole + 3;

QListWidget* SyncList(QWidget* iParent, const char* iName) {
  auto* list = new QListWidget(iParent);
  list->setObjectName(iName);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  return list;
}

// A row holds its record: a missing item shows its ID beside the name it
// had, a new file that failed to import shows the error icon.
void SetRecord(QListWidgetItem& ioRow, const TDBSyncItem& iRecord, bool iMissing) {
  // RecordOf reads these three values back; a field added here has to be added there too.
  ioRow.setData(kIDRole, QString::fromStdString(iRecord.ID));
  ioRow.setData(kFilenameRole, QString::fromStdString(iRecord.Filename));
  ioRow.setData(kErrorRole, QString::fromStdString(iRecord.ErrorMessage));
  ioRow.setText(QString::fromStdString(iMissing ? TranslateFmt("%s (%s)", {iRecord.Filename, iRecord.ID})
                                                : iRecord.Filename));
  // The error icon comes from the list's style, so a row that belongs to no list gets none.
  QListWidget* list = ioRow.listWidget();
  ioRow.setIcon(iRecord.ErrorMessage.empty() || !list ? QIcon()
                                                      : list->style()->standardIcon(QStyle::SP_MessageBoxCritical));
  ioRow.setToolTip(QString::fromStdString(iRecord.ErrorMessage));
}

// Constructing a row with the list as parent appends it and gives the list ownership; clear()
// deletes the rows of an earlier scan.
void FillSyncList(QListWidget& ioList, const TDBSyncItemArray& iRecords, bool iMissing) {
  ioList.clear();
  for (const TDBSyncItem& record : iRecords) SetRecord(*new QListWidgetItem(&ioList), record, iMissing);
}

// Walks the list from top to bottom, because the order of Qt's selectedItems() is not the order of
// the rows.
std::vector<QListWidgetItem*> SelectedRowsInListOrder(const QListWidget& iList) {
  std::vector<QListWidgetItem*> rows;
  for (int i = 0; i < iList.count(); ++i)
    if (iList.item(i)->isSelected()) rows.push_back(iList.item(i));
  return rows;
}

// Puts one translated caption on each line, for the tool tip of the import tasks button.
std::string ImportTaskCaptions(TFileImportTasks iTasks) {
  std::string captions;
  for (int t = 0; t < TEnum<TFileImportTask>::Count(); ++t) {
    const auto task = TEnum<TFileImportTask>::FromOrd(t);
    if (!iTasks.Contains(task)) continue;
    if (!captions.empty()) captions += '\n';
    captions += Translate(TEnum<TFileImportTask>::ToCaption(task));
  }
  return captions;
}

}  // namespace

TDBSyncForm::TDBSyncForm(QWidget* iOwner, std::string iStorageID, std::shared_ptr<TDBAccess> iAccess,
                         IInstanceData& iInstance)
    : QDialog(iOwner), fInstance(iInstance), fAccess(std::move(iAccess)), fStorageID(std::move(iStorageID)) {
  setWindowTitle(DBText("Synchronize Storage"));
  // Closing deletes the window, so it has to be created with new, and a pointer to it must not be
  // used after the close.
  setAttribute(Qt::WA_DeleteOnClose);
  // The status bar below brings its own size grip.
  setSizeGripEnabled(false);
  resize(900, 600);
  auto* layout = new QVBoxLayout(this);

  auto* lists = new QHBoxLayout;
  layout->addLayout(lists, 1);
  // Builds one caption, check box and list, hands the widgets out through the reference parameters
  // and returns the column, so that the caller can add its buttons under the list.
  auto listColumn = [&](const char* iCaption, QListWidget*& oList, QCheckBox*& oSelectAll, const char* iName) {
    auto* column = new QVBoxLayout;
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(DBText(iCaption), this), 1);
    oSelectAll = new QCheckBox(DBText("Select all"), this);
    head->addWidget(oSelectAll);
    column->addLayout(head);
    oList = SyncList(this, iName);
    column->addWidget(oList, 1);
    lists->addLayout(column, 1);
    return column;
  };
  QVBoxLayout* newColumn = listColumn("New Files", fNewFiles, fSelectAllNew, "vstNewFiles");
  QVBoxLayout* missingColumn = listColumn("Missing Files", fMissingFiles, fSelectAllMissing, "vstMissingFiles");

  // What an import of the new files makes of them.
  auto* options = new QGroupBox(this);
  auto* grid = new QGridLayout(options);
  grid->addWidget(new QLabel(DBText("Set type to:"), options), 0, 0);
  fItemType = new QComboBox(options);
  fItemType->setObjectName("cbItemType");
  FillItemTypeComboBox(fInstance, *fItemType);
  grid->addWidget(fItemType, 0, 1, 1, 2);
  grid->addWidget(new QLabel(DBText("Add to folder:"), options), 1, 0);
  fFolderEdit = new QLineEdit(options);
  fFolderEdit->setObjectName("edFolder");
  // The text is display only; the folder's ID is in fFolder, and SetFolder changes both together.
  fFolderEdit->setReadOnly(true);
  grid->addWidget(fFolderEdit, 1, 1);
  fFolderButton = new QPushButton(QStringLiteral("..."), options);
  grid->addWidget(fFolderButton, 1, 2);
  fPreserveFolderStructure = new QCheckBox(DBText("Preserve folder structure"), options);
  fPreserveFolderStructure->setObjectName("cbPreserveFolderStructure");
  grid->addWidget(fPreserveFolderStructure, 2, 1, 1, 2);
  grid->addWidget(new QLabel(DBText("Import Tasks:"), options), 3, 0);
  fImportTasksButton = new QPushButton(DBText("Select..."), options);
  grid->addWidget(fImportTasksButton, 3, 1, Qt::AlignLeft);
  grid->setColumnStretch(1, 1);
  newColumn->addWidget(options);
  fImport = new QPushButton(DBText("Import Selected Files"), this);
  newColumn->addWidget(fImport);
  fDelete = new QPushButton(DBText("Delete Selected Items"), this);
  missingColumn->addWidget(fDelete);

  auto* buttons = new QHBoxLayout;
  layout->addLayout(buttons);
  fJoin = new QPushButton(DBText("Join Selected Entries"), this);
  fRepair = new QPushButton(DBText("Auto-Repair"), this);
  auto* close = new QPushButton(DBText("Close"), this);
  buttons->addWidget(fJoin);
  buttons->addWidget(fRepair);
  buttons->addStretch(1);
  buttons->addWidget(close);

  // The status line: the scan's outcome. Progress of the scan and of the
  // changes is shown by the progress dialog.
  auto* status = new QStatusBar(this);
  status->setSizeGripEnabled(true);
  fStatus = new QLabel(status);
  fStatus->setMinimumWidth(120);
  status->addWidget(fStatus, 1);
  layout->addWidget(status);

  connect(fImport, &QPushButton::clicked, this, [this] { ImportSelected(); });
  connect(fDelete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
  connect(fJoin, &QPushButton::clicked, this, [this] { JoinSelected(); });
  connect(fRepair, &QPushButton::clicked, this, [this] { AutoRepair(); });
  connect(fFolderButton, &QPushButton::clicked, this, [this] { ChooseFolder(); });
  connect(fImportTasksButton, &QPushButton::clicked, this, [this] { ChooseImportTasks(); });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  for (QListWidget* list : {fNewFiles, fMissingFiles})
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  // stateChanged also fires when code changes the box, which is why UpdateButtons blocks the
  // signals while it sets the state.
  connect(fSelectAllNew, &QCheckBox::stateChanged, this, [this](int iState) { SelectAllToggled(*fNewFiles, iState); });
  connect(fSelectAllMissing, &QCheckBox::stateChanged, this,
          [this](int iState) { SelectAllToggled(*fMissingFiles, iState); });
  connect(fNewFiles, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* iRow) {
    if (iRow) ShowRowError(*iRow);
  });

  try {
    // On failure fStorageDir stays empty and the window still opens; JoinRows tests for the empty
    // value before it touches anything.
    fStorageDir = IncludeTrailingPathDelimiterIfNotEmpty(fAccess->GetStorageLocation(fStorageID));
  } catch (const std::exception&) {
    // a join says that the storage has no location
  }
  try {
    fPreferencesSection = "DBSync " + fAccess->GetDatabaseID() + " " + fStorageID;
  } catch (const std::exception&) {
    // Without a database ID the section name has nothing between its two spaces, which still keeps
    // it separate per storage.
    fPreferencesSection = "DBSync  " + fStorageID;
  }
  try {
    fFolders = ReadDBFolders(*fAccess);
  } catch (const std::exception& e) {
    // The window remains usable without the folder list; the scan replaces this text with its own
    // outcome.
    fStatus->setText(QString::fromStdString(e.what()));
  }
  // Added whether or not the folders could be read, so the fallback folder "unsorted" can be found
  // in the list. ReadPreferences has to come after this, as it checks the remembered folder
  // against fFolders and needs the section name.
  fFolders.push_back({"unsorted", Translate("Unsorted"), "root"});
  ReadPreferences();
  UpdateButtons();
}

// The child widgets still exist while this body runs, so the choices can be read from them. An
// exception must not leave a destructor, hence the catch.
TDBSyncForm::~TDBSyncForm() {
  try {
    WritePreferences();
  } catch (const std::exception&) {
    // the choices are only remembered; nothing of the library depends on them
  }
}

// Sets up defaults first and lets the configuration override them, so the window is filled in the
// same way with or without one. The values go through the setters to keep text and tool tip in
// step.
void TDBSyncForm::ReadPreferences() {
  const TFileImportTasks defaultTasks = GetFactoryDefaultImportTasks(fInstance);
  TFileImportTasks tasks = defaultTasks;
  TPlaylistItemType type = pitUnknown;
  std::string folder = "unsorted";
  bool preserve = false;
  if (auto config = fInstance.GetConfig()) {
    tasks = TEnumSet<TFileImportTasks>::FromString(
        config->ReadString(kPreferences, fPreferencesSection, "ImportTasks",
                           TEnumSet<TFileImportTasks>::ToString(defaultTasks)),
        defaultTasks);
    type = TEnum<TPlaylistItemType>::FromKey(config->ReadString(kPreferences, fPreferencesSection, "ItemType",
                                                                TEnum<TPlaylistItemType>::ToKey(pitUnknown)),
                                             pitUnknown);
    folder = config->ReadString(kPreferences, fPreferencesSection, "DefaultFolder", "unsorted");
    preserve = config->ReadOnOff(kPreferences, fPreferencesSection, "PreserveFolderStructure", false);
  }
  SetImportTasks(tasks);
  // The combo box index is the type's ordinal, which ItemType() relies on when reading it back.
  fItemType->setCurrentIndex(TEnum<TPlaylistItemType>::ToOrd(type));
  // A folder deleted since is no place to import to.
  const bool known = std::any_of(fFolders.begin(), fFolders.end(),
                                 [&](const TDBFolderEntry& iFolder) { return iFolder.ID == folder; });
  SetFolder(known ? folder : "unsorted");
  fPreserveFolderStructure->setChecked(preserve);
}

void TDBSyncForm::WritePreferences() {
  auto config = fInstance.GetConfig();
  if (!config) return;
  config->WriteString(kPreferences, fPreferencesSection, "ImportTasks",
                      TEnumSet<TFileImportTasks>::ToString(fFileImportTasks));
  config->WriteString(kPreferences, fPreferencesSection, "ItemType", TEnum<TPlaylistItemType>::ToKey(ItemType()));
  config->WriteString(kPreferences, fPreferencesSection, "DefaultFolder", fFolder);
  config->WriteOnOff(kPreferences, fPreferencesSection, "PreserveFolderStructure",
                     fPreserveFolderStructure->isChecked());
}

void TDBSyncForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  // Qt sends a show event each time the window reappears; the two flags keep a later one from
  // scanning again.
  if (fScanned || fScanQueued) return;
  // The window shows first; the scan follows under its progress window.
  fScanQueued = true;
  // A zero timer runs once control is back in the event loop. With this window as its context, the
  // call is dropped if the window is destroyed first.
  QTimer::singleShot(0, this, [this] {
    // Scan() is callable directly and may have run between the queueing and this call.
    if (!fScanned) Scan();
  });
}

void TDBSyncForm::closeEvent(QCloseEvent* iEvent) {
  // Not the dialog's own handling, which would ask reject() and so close again.
  iEvent->accept();
  // A window can be closed more than once before it is deleted; the owner is told a single time.
  // The flag is set before the callback, so a close from within OnRelease does not call it again.
  if (fReleased) return;
  fReleased = true;
  if (OnRelease) {
    try {
      OnRelease(this);
    } catch (const std::exception&) {
      // the owner only forgets the window
    }
  }
}

// Escape arrives here. QDialog's own version would merely hide the window, whereas close() goes
// through closeEvent, so the owner is told and the window is deleted.
void TDBSyncForm::reject() { close(); }

// The counterpart of SetRecord. It returns a copy, which stays valid after the row is deleted.
TDBSyncItem TDBSyncForm::RecordOf(const QListWidgetItem& iRow) {
  return {iRow.data(kIDRole).toString().toStdString(), iRow.data(kFilenameRole).toString().toStdString(),
          iRow.data(kErrorRole).toString().toStdString()};
}

TPlaylistItemType TDBSyncForm::ItemType() const {
  const int index = fItemType->currentIndex();
  // With no entry selected the index is -1, which has no matching type.
  return index < 0 ? pitUnknown : TEnum<TPlaylistItemType>::FromOrd(index);
}

// An empty ID means "unsorted", so fFolder is not left empty. The name shown is looked up in
// fFolders, which must be filled first.
void TDBSyncForm::SetFolder(const std::string& iFolder) {
  fFolder = iFolder.empty() ? std::string("unsorted") : iFolder;
  fFolderEdit->setText(QString::fromStdString(DBFolderName(fFolders, fFolder)));
}

void TDBSyncForm::SetImportTasks(TFileImportTasks iTasks) {
  fFileImportTasks = iTasks;
  fImportTasksButton->setToolTip(QString::fromStdString(ImportTaskCaptions(iTasks)));
}

// Empties both lists before it starts, so a failed scan leaves no rows of an earlier one behind.
// Returns false on failure, with the reason in the status line.
bool TDBSyncForm::Scan() {
  // Also set on a direct call, so that a show event during the scan does not queue a second one.
  fScanQueued = true;
  fNewFiles->clear();
  fMissingFiles->clear();
  TDBSyncItemArray newFiles, missingFiles;
  try {
    // The indicator is local to the try block, so it is released before the lists are filled or an
    // error is reported.
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Scanning..."), acAlways);
    fAccess->ScanStorage(fStorageID, newFiles, missingFiles, progress);
  } catch (const std::exception& e) {
    // A failed scan counts as done too; showing the window again does not repeat it.
    fScanned = true;
    fStatus->setText(QString::fromStdString(e.what()));
    UpdateButtons();
    return false;
  }
  FillSyncList(*fMissingFiles, missingFiles, true);
  FillSyncList(*fNewFiles, newFiles, false);
  fScanned = true;
  fStatus->setText(QString::fromStdString(
      TranslateFmt("Scan complete, %d files are new, %d are missing.",
                   {std::to_string(newFiles.size()), std::to_string(missingFiles.size())})));
  UpdateButtons();
  return true;
}

// Import and delete need a selection in their own list, joining needs exactly one row in each, and
// repair needs at least one in each. Removing rows changes these counts, so the actions call this
// when they finish.
void TDBSyncForm::UpdateButtons() {
  const auto newSelected = fNewFiles->selectedItems().size();
  const auto missingSelected = fMissingFiles->selectedItems().size();
  fImport->setEnabled(newSelected > 0);
  fDelete->setEnabled(missingSelected > 0);
  fJoin->setEnabled(newSelected == 1 && missingSelected == 1);
  fRepair->setEnabled(newSelected > 0 && missingSelected > 0);
  // The boxes tell whether all, some or none of their rows are selected.
  const std::pair<QCheckBox*, QListWidget*> boxes[] = {{fSelectAllNew, fNewFiles}, {fSelectAllMissing, fMissingFiles}};
  for (const auto& [box, list] : boxes) {
    // With no rows, "all" and "none" would be the same, so the box keeps its state.
    if (list->count() == 0) continue;
    const auto selected = list->selectedItems().size();
    // For a list of 10 rows, 0 selected gives unchecked, 10 gives checked and 3 gives partly
    // checked.
    const Qt::CheckState state = selected == 0               ? Qt::Unchecked
                                 : selected == list->count() ? Qt::Checked
                                                             : Qt::PartiallyChecked;
    // Without blocking, setting the partly checked state would call SelectAllToggled, which would
    // select the remaining rows as well. The previous blocking state is put back afterwards.
    const bool blocked = box->blockSignals(true);
    box->setCheckState(state);
    box->blockSignals(blocked);
  }
}

// A partly checked box counts as a wish for all rows, because a user's click can land on that
// state once Qt has shown it. The closing UpdateButtons then corrects the box to the real
// selection.
void TDBSyncForm::SelectAllToggled(QListWidget& ioList, int iState) {
  if (static_cast<Qt::CheckState>(iState) == Qt::Unchecked)
    ioList.clearSelection();
  else
    ioList.selectAll();
  UpdateButtons();
}

// Rows without an error ignore the double click.
void TDBSyncForm::ShowRowError(QListWidgetItem& iRow) {
  const TDBSyncItem record = RecordOf(iRow);
  if (record.ErrorMessage.empty()) return;
  ShowOKMessage(record.Filename + ": " + record.ErrorMessage, mbiError);
}

void TDBSyncForm::ShowError(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiError, {mrOK}, mrOK});
}

// Joins a new file with a missing item and deletes both rows. The rows go last: if the join
// throws, both stay in their lists and the caller reports the error. The two pointers are dangling
// after a successful return.
void TDBSyncForm::JoinRows(QListWidgetItem* iNew, QListWidgetItem* iMissing) {
  if (fStorageDir.empty()) throw EMessage(TranslateFmt("The storage %s has no location.", {fStorageID}));
  JoinStorageItem(*fAccess, fStorageDir, RecordOf(*iNew), RecordOf(*iMissing));
  delete iNew;
  delete iMissing;
}

bool TDBSyncForm::JoinSelected() {
  const auto newRows = fNewFiles->selectedItems();
  const auto missingRows = fMissingFiles->selectedItems();
  // Repeats the condition of the button, since the method can also be called without it.
  if (newRows.size() != 1 || missingRows.size() != 1) return false;
  bool joined = false;
  try {
    JoinRows(newRows[0], missingRows[0]);
    joined = true;
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  UpdateButtons();
  return joined;
}

// Returns the number of pairs joined. The first failure ends the run, and pairs joined before it
// stay joined.
int TDBSyncForm::AutoRepair() {
  // Every row of both lists, in list order: the selection does not restrict this.
  std::vector<QListWidgetItem*> newRows, missingRows;
  std::vector<std::string> left, right;
  for (int i = 0; i < fNewFiles->count(); ++i) {
    // Row pointers and names are gathered up front, so the indices in a match keep their meaning
    // while joined rows vanish from the lists. If rows 0 and 3 are matched, deleting row 0 moves
    // the other one up in the list, but newRows[3] still points to it.
    newRows.push_back(fNewFiles->item(i));
    left.push_back(RecordOf(*fNewFiles->item(i)).Filename);
  }
  for (int i = 0; i < fMissingFiles->count(); ++i) {
    missingRows.push_back(fMissingFiles->item(i));
    right.push_back(RecordOf(*fMissingFiles->item(i)).Filename);
  }
  std::vector<std::pair<size_t, size_t>> pairs;
  {
    TFuzzyCompareFilenamesForm compare(this, left, right, fInstance);
    if (RunDBDialog(compare) != QDialog::Accepted) return 0;
    // The matches are copied out before the comparison window is destroyed at the end of the
    // block.
    pairs = compare.Matches();
  }
  if (pairs.empty()) return 0;
  int joined = 0;
  try {
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Updating..."), acAlways, false);
    auto steps = progress->StartSimpleProgress(static_cast<int64_t>(pairs.size()), rmNumber);
    for (const auto& [l, r] : pairs) {
      // Skips an index beyond the gathered rows. Each row may occur in one pair at most, because
      // JoinRows deletes it.
      if (l >= newRows.size() || r >= missingRows.size()) continue;
      steps->SetCurrentItem(left[l]);
      JoinRows(newRows[l], missingRows[r]);
      ++joined;
      steps->StepIt();
    }
  } catch (const EAbort&) {
    // cancelled: the pairs joined so far stay joined
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  UpdateButtons();
  return joined;
}

// Removes the selected missing items from the library after a confirmation whose default answer is
// No. Returns how many were deleted, also when the run is cancelled or fails halfway.
int TDBSyncForm::DeleteSelected() {
  // The pointers are collected before the loop, as deleting rows changes the selection.
  const std::vector<QListWidgetItem*> rows = SelectedRowsInListOrder(*fMissingFiles);
  if (rows.empty()) return 0;
  const TModalResult answer = GetMessageDialogService()->ShowMessageBox(
      {GetApplicationTitle(), Translate("Delete selected items? This cannot be undone."), mbiQuestion, {mrYes, mrNo},
       mrNo});
  if (answer != mrYes) return 0;
  int deleted = 0;
  try {
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Deleting..."), acAlways, false);
    auto steps = progress->StartSimpleProgress(static_cast<int64_t>(rows.size()), rmNumber);
    for (QListWidgetItem* row : rows) {
      const TDBSyncItem record = RecordOf(*row);
      steps->SetCurrentItem(record.Filename);
      // The library comes first: if this throws, the row stays visible and the item is not
      // counted.
      fAccess->DeletePlaylistItem(record.ID);
      delete row;
      ++deleted;
      steps->StepIt();
    }
  } catch (const EAbort&) {
    // cancelled: the items deleted so far are gone
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  UpdateButtons();
  return deleted;
}

// Imports the selected new files with the options shown under the list. Imported rows disappear
// and failed ones stay with their error; the return value counts the successes alone.
int TDBSyncForm::ImportSelected() {
  // In the order the rows were selected.
  const QList<QListWidgetItem*> selected = fNewFiles->selectedItems();
  if (selected.isEmpty()) return 0;
  TDBSyncSettings settings;
  settings.Folder = fFolder;
  settings.PreserveFolderStructure = fPreserveFolderStructure->isChecked();
  settings.ItemType = ItemType();
  settings.ImportTasks = fFileImportTasks;
  // rows and records run in parallel, so the record at position k belongs to rows[k]. The callback
  // depends on this.
  std::vector<QListWidgetItem*> rows(selected.begin(), selected.end());
  TDBSyncItemArray records;
  for (QListWidgetItem* row : rows) records.push_back(RecordOf(*row));

  int imported = 0, errors = 0;
  size_t next = 0;
  const int64_t start = TickCount64();
  // Each record comes back after its import, in the order given.
  auto done = [&](const TDBSyncItem& iRecord) {
    if (next >= rows.size()) return;
    QListWidgetItem* row = rows[next++];
    if (!iRecord.ErrorMessage.empty()) {
      // The row takes over the returned record, error text included, so a double click can show it
      // later.
      SetRecord(*row, iRecord, false);
      ++errors;
    } else {
      delete row;
      ++imported;
    }
  };
  try {
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Synchronizing..."), acNoErrors);
    fAccess->AddStorageItemsWithCallback(fStorageID, records, progress, done, settings);
  } catch (const EAbort&) {
    // cancelled: what was imported until then is told below
  } catch (const std::exception& e) {
    // Refused as a whole (the folder structure into "Unsorted", a storage
    // that cannot be read) before any file, or broken off after some: the
    // files done until then are told below.
    UpdateButtons();
    ShowError(e.what());
    // With no file processed there is nothing to sum up, so the error message stands alone. After,
    // say, 3 imports and 1 failure the count is 4 and the summary follows.
    if (imported + errors == 0) return imported;
  }
  UpdateButtons();
  // Milliseconds are cut to whole seconds: 83500 ms counts as 83 seconds.
  const TTimeValue elapsed = static_cast<TTimeValue>((TickCount64() - start) / 1000);
  ShowOKMessage(TranslateFmt("%d files imported (%d errors) in %s.",
                             {std::to_string(imported), std::to_string(errors), FormatSecondsHMS(elapsed)}),
                mbiInformation);
  // A second message, shown just when rows with errors remain in the list to be double-clicked.
  if (errors > 0)
    ShowOKMessage(TranslateFmt("%d errors were found during import. Double-click a file which caused errors to see "
                               "the error message.",
                               {std::to_string(errors)}),
                  mbiWarning);
  return imported;
}

// Picker rows follow the order of the task enum, so a row number converts directly to a task. The
// new set is built from nothing and replaces the old one on OK; cancelling keeps the old one.
void TDBSyncForm::ChooseImportTasks() {
  TSelectItemsForm picker(this);
  picker.setWindowTitle(DBText("Select Import Tasks"));
  std::vector<std::string> captions;
  for (int t = 0; t < TEnum<TFileImportTask>::Count(); ++t)
    captions.push_back(Translate(TEnum<TFileImportTask>::ToCaption(TEnum<TFileImportTask>::FromOrd(t))));
  picker.SetItems(captions);
  for (int t = 0; t < TEnum<TFileImportTask>::Count(); ++t)
    picker.SetSelected(t, fFileImportTasks.Contains(TEnum<TFileImportTask>::FromOrd(t)));
  if (RunDBDialog(picker) != QDialog::Accepted) return;
  TFileImportTasks tasks;
  for (int t = 0; t < TEnum<TFileImportTask>::Count(); ++t)
    if (picker.GetSelected(t)) tasks.Include(TEnum<TFileImportTask>::FromOrd(t));
  SetImportTasks(tasks);
}

void TDBSyncForm::ChooseFolder() {
  TDBSelectFolderForm picker(this, fFolders, fFolder);
  // An empty selection is ignored here, because SetFolder would turn it into "unsorted" and lose
  // the present choice.
  if (RunDBDialog(picker) == QDialog::Accepted && !picker.SelectedFolder().empty()) SetFolder(picker.SelectedFolder());
}

}  // namespace skarvel

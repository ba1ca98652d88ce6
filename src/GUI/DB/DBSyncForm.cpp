#include "GUI/DB/DBSyncForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "DB/StorageSync.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/FuzzyCompareFilenamesForm.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QListWidget* SyncList(QWidget* iParent) {
  auto* list = new QListWidget(iParent);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  return list;
}

void FillSyncList(QListWidget& ioList, const TDBSyncItemArray& iItems) {
  ioList.clear();
  for (const TDBSyncItem& item : iItems) {
    // A missing item shows its ID beside the name it had.
    const std::string text = item.ID.empty() ? item.Filename : TranslateFmt("%s (%s)", {item.Filename, item.ID});
    auto* row = new QListWidgetItem(QString::fromStdString(text), &ioList);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(Qt::Checked);
    if (!item.ErrorMessage.empty()) {
      row->setToolTip(QString::fromStdString(item.ErrorMessage));
      row->setForeground(Qt::red);
    }
  }
}

}  // namespace

TDBSyncForm::TDBSyncForm(QWidget* iOwner, std::shared_ptr<TDBAccess> iAccess, std::string iStorageID,
                         const std::string& iStorageName)
    : QDialog(iOwner), fAccess(std::move(iAccess)), fStorageID(std::move(iStorageID)) {
  setWindowTitle(QString::fromStdString(TranslateFmt("Synchronize - %s", {iStorageName})));
  setAttribute(Qt::WA_DeleteOnClose);
  resize(640, 520);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromStdString(TranslateFmt("Storage %s", {fStorageID})), this));
  layout->addWidget(new QLabel(DBText("Files not in the library:"), this));
  fNewFiles = SyncList(this);
  layout->addWidget(fNewFiles, 1);
  layout->addWidget(new QLabel(DBText("Items whose file is missing:"), this));
  fMissingFiles = SyncList(this);
  layout->addWidget(fMissingFiles, 1);
  fStatus = new QLabel(this);
  fStatus->setWordWrap(true);
  layout->addWidget(fStatus);
  auto* buttons = new QHBoxLayout;
  layout->addLayout(buttons);
  auto* scan = new QPushButton(DBText("Scan"), this);
  fAdd = new QPushButton(DBText("Add Files"), this);
  fDelete = new QPushButton(DBText("Delete Items"), this);
  fJoin = new QPushButton(DBText("Join Selected Entries"), this);
  fRepair = new QPushButton(DBText("Auto-Repair"), this);
  auto* close = new QPushButton(DBText("Close"), this);
  buttons->addWidget(scan);
  buttons->addStretch(1);
  buttons->addWidget(fAdd);
  buttons->addWidget(fDelete);
  buttons->addWidget(fJoin);
  buttons->addWidget(fRepair);
  buttons->addWidget(close);
  connect(scan, &QPushButton::clicked, this, [this] { Scan(); });
  connect(fAdd, &QPushButton::clicked, this, [this] { AddChecked(); });
  connect(fDelete, &QPushButton::clicked, this, [this] { DeleteChecked(); });
  connect(fJoin, &QPushButton::clicked, this, [this] { JoinSelected(); });
  connect(fRepair, &QPushButton::clicked, this, [this] { AutoRepair(); });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  for (QListWidget* list : {fNewFiles, fMissingFiles}) {
    connect(list, &QListWidget::itemChanged, this, [this] { UpdateButtons(); });
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  }
  UpdateButtons();
}

bool TDBSyncForm::Scan() {
  fNew.clear();
  fMissing.clear();
  try {
    fAccess->ScanStorage(fStorageID, fNew, fMissing);
  } catch (const std::exception& e) {
    Fill();
    fStatus->setText(QString::fromStdString(TranslateFmt("Error: %s", {e.what()})));
    return false;
  }
  Fill();
  fStatus->setText(QString::fromStdString(TranslateFmt(
      "%d new files, %d missing files", {std::to_string(fNew.size()), std::to_string(fMissing.size())})));
  return true;
}

void TDBSyncForm::Fill() {
  FillSyncList(*fNewFiles, fNew);
  FillSyncList(*fMissingFiles, fMissing);
  UpdateButtons();
}

void TDBSyncForm::UpdateButtons() {
  auto anyChecked = [](const QListWidget* iList) {
    for (int i = 0; i < iList->count(); ++i)
      if (iList->item(i)->checkState() == Qt::Checked) return true;
    return false;
  };
  fAdd->setEnabled(anyChecked(fNewFiles));
  fDelete->setEnabled(anyChecked(fMissingFiles));
  fJoin->setEnabled(fNewFiles->selectedItems().size() == 1 && fMissingFiles->selectedItems().size() == 1);
  fRepair->setEnabled(fNewFiles->count() > 0 && fMissingFiles->count() > 0);
}

void TDBSyncForm::ShowError(const std::string& iMessage) {
  fStatus->setText(QString::fromStdString(TranslateFmt("Error: %s", {iMessage})));
}

void TDBSyncForm::Join(size_t iNew, size_t iMissing) {
  const std::string dir = fAccess->GetStorageLocation(fStorageID);
  if (dir.empty()) throw EMessage(TranslateFmt("The storage %s has no location.", {fStorageID}));
  JoinStorageItem(*fAccess, dir, fNew[iNew], fMissing[iMissing]);
  fNew.erase(fNew.begin() + static_cast<std::ptrdiff_t>(iNew));
  fMissing.erase(fMissing.begin() + static_cast<std::ptrdiff_t>(iMissing));
  delete fNewFiles->takeItem(static_cast<int>(iNew));
  delete fMissingFiles->takeItem(static_cast<int>(iMissing));
}

bool TDBSyncForm::JoinSelected() {
  const auto newRows = fNewFiles->selectedItems();
  const auto missingRows = fMissingFiles->selectedItems();
  if (newRows.size() != 1 || missingRows.size() != 1) {
    fStatus->setText(DBText("Select one new file and one missing item to join."));
    return false;
  }
  const auto n = static_cast<size_t>(fNewFiles->row(newRows[0]));
  const auto m = static_cast<size_t>(fMissingFiles->row(missingRows[0]));
  if (n >= fNew.size() || m >= fMissing.size()) return false;
  const std::string joined = TranslateFmt("%s is now the file of %s.", {fNew[n].Filename, fMissing[m].Filename});
  try {
    Join(n, m);
  } catch (const std::exception& e) {
    ShowError(e.what());
    UpdateButtons();
    return false;
  }
  fStatus->setText(QString::fromStdString(joined));
  UpdateButtons();
  return true;
}

int TDBSyncForm::AutoRepair() {
  std::vector<std::string> left, right;
  for (const TDBSyncItem& item : fNew) left.push_back(item.Filename);
  for (const TDBSyncItem& item : fMissing) right.push_back(item.Filename);
  std::vector<std::pair<size_t, size_t>> pairs;
  {
    TFuzzyCompareFilenamesForm compare(this, left, right);
    if (RunDBDialog(compare) != QDialog::Accepted) return 0;
    pairs = compare.Matches();
  }
  // Joined rows leave the lists: the pairs name the records, found again by
  // their place among the rows still there.
  std::vector<TDBSyncItem> newOnes, missingOnes;
  for (const auto& [n, m] : pairs) {
    newOnes.push_back(fNew[n]);
    missingOnes.push_back(fMissing[m]);
  }
  int joined = 0;
  std::string error;
  for (size_t i = 0; i < pairs.size() && error.empty(); ++i) {
    const auto n = std::find_if(fNew.begin(), fNew.end(),
                                [&](const TDBSyncItem& x) { return x.Filename == newOnes[i].Filename; });
    const auto m = std::find_if(fMissing.begin(), fMissing.end(),
                                [&](const TDBSyncItem& x) { return x.ID == missingOnes[i].ID; });
    if (n == fNew.end() || m == fMissing.end()) continue;
    try {
      Join(static_cast<size_t>(n - fNew.begin()), static_cast<size_t>(m - fMissing.begin()));
      ++joined;
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  UpdateButtons();
  if (!error.empty())
    fStatus->setText(QString::fromStdString(
        TranslateFmt("%d files joined to their items; then: %s", {std::to_string(joined), error})));
  else
    fStatus->setText(QString::fromStdString(TranslateFmt("%d files joined to their items.", {std::to_string(joined)})));
  return joined;
}

int TDBSyncForm::AddChecked() {
  TDBSyncItemArray chosen;
  for (int i = 0; i < fNewFiles->count() && i < static_cast<int>(fNew.size()); ++i)
    if (fNewFiles->item(i)->checkState() == Qt::Checked) chosen.push_back(fNew[i]);
  if (chosen.empty()) return 0;
  TDBSyncSettings settings;
  try {
    fAccess->AddStorageItems(fStorageID, chosen, settings);
  } catch (const std::exception& e) {
    fStatus->setText(QString::fromStdString(TranslateFmt("Error: %s", {e.what()})));
    return 0;
  }
  int added = 0;
  TDBSyncItemArray failed;
  for (const TDBSyncItem& item : chosen) {
    if (item.ErrorMessage.empty() && !item.ID.empty())
      ++added;
    else
      failed.push_back(item);
  }
  Scan();
  // What failed keeps its reason in the list.
  for (const TDBSyncItem& bad : failed)
    for (TDBSyncItem& item : fNew)
      if (item.Filename == bad.Filename) item.ErrorMessage = bad.ErrorMessage.empty() ? "?" : bad.ErrorMessage;
  Fill();
  fStatus->setText(QString::fromStdString(
      TranslateFmt("%d files added, %d failed", {std::to_string(added), std::to_string(failed.size())})));
  return added;
}

int TDBSyncForm::DeleteChecked() {
  std::vector<std::string> ids;
  for (int i = 0; i < fMissingFiles->count() && i < static_cast<int>(fMissing.size()); ++i)
    if (fMissingFiles->item(i)->checkState() == Qt::Checked && !fMissing[i].ID.empty()) ids.push_back(fMissing[i].ID);
  if (ids.empty()) return 0;
  const TModalResult answer = GetMessageDialogService()->ShowMessageBox(
      {GetApplicationTitle(),
       TranslateFmt("Do you really want to delete %d items from the database?", {std::to_string(ids.size())}),
       mbiQuestion,
       {mrYes, mrNo},
       mrNo});
  if (answer != mrYes) return 0;
  int deleted = 0;
  std::string error;
  for (const std::string& id : ids) {
    try {
      fAccess->DeletePlaylistItem(id);
      ++deleted;
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  Scan();
  if (!error.empty()) fStatus->setText(QString::fromStdString(TranslateFmt("Error: %s", {error})));
  return deleted;
}

}  // namespace skarvel

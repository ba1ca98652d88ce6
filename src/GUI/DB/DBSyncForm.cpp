#include "GUI/DB/DBSyncForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "GUI/DB/DBModalRunner.h"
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
    auto* row = new QListWidgetItem(QString::fromStdString(item.Filename), &ioList);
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
  auto* close = new QPushButton(DBText("Close"), this);
  buttons->addWidget(scan);
  buttons->addStretch(1);
  buttons->addWidget(fAdd);
  buttons->addWidget(fDelete);
  buttons->addWidget(close);
  connect(scan, &QPushButton::clicked, this, [this] { Scan(); });
  connect(fAdd, &QPushButton::clicked, this, [this] { AddChecked(); });
  connect(fDelete, &QPushButton::clicked, this, [this] { DeleteChecked(); });
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  for (QListWidget* list : {fNewFiles, fMissingFiles})
    connect(list, &QListWidget::itemChanged, this, [this] { UpdateButtons(); });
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

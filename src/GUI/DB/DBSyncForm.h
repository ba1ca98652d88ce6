#pragma once
// "Synchronize" of one storage: the window compares the storage's folder
// with the library, lists the files the library lacks and the items whose
// file is gone, and adds the ticked files as new items ("Unsorted") or
// deletes the ticked items from the library. A file that was moved or
// renamed is given back to its item: one selected new file with one
// selected missing item by "Join Selected Entries", or many at once by
// "Auto-Repair", which pairs them by name in "Compare Filenames". It works
// on its own, beside the main window, which closes it when it goes.
#include <QDialog>

#include <memory>
#include <string>

#include "Classes/interfaces/DBTypes.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace skarvel {

class TDBAccess;

class TDBSyncForm : public QDialog {
  Q_OBJECT

 public:
  TDBSyncForm(QWidget* iOwner, std::shared_ptr<TDBAccess> iAccess, std::string iStorageID,
              const std::string& iStorageName);

  const std::string& StorageID() const { return fStorageID; }
  // Reads the folder and the library again; false when that failed (the
  // reason is in the status line).
  bool Scan();
  // The ticked new files become items; a file that fails stays in the list
  // with its reason. Answers how many were added; the lists are read again.
  int AddChecked();
  // After the question, the ticked items of vanished files leave the
  // library. Answers how many went; the lists are read again.
  int DeleteChecked();
  // The one selected new file becomes the file of the one selected missing
  // item; both leave their lists. False (the reason in the status line)
  // when not exactly one of each is selected or the item could not be saved.
  bool JoinSelected();
  // Every new file and every missing item (the selection does not matter)
  // in "Compare Filenames"; on its OK the pairs it found are joined, in its
  // order. Answers how many were joined; a failure stops the run, the pairs
  // before it stay joined.
  int AutoRepair();

  QPushButton* JoinButton() const { return fJoin; }
  QPushButton* RepairButton() const { return fRepair; }

  QListWidget* NewFiles() const { return fNewFiles; }
  QListWidget* MissingFiles() const { return fMissingFiles; }
  QLabel* StatusLabel() const { return fStatus; }
  QPushButton* AddButton() const { return fAdd; }
  QPushButton* DeleteButton() const { return fDelete; }

 private:
  void Fill();
  void UpdateButtons();
  // Joins one pair and takes both out of the arrays and lists.
  void Join(size_t iNew, size_t iMissing);
  void ShowError(const std::string& iMessage);

  std::shared_ptr<TDBAccess> fAccess;
  std::string fStorageID;
  TDBSyncItemArray fNew;
  TDBSyncItemArray fMissing;
  QListWidget* fNewFiles;
  QListWidget* fMissingFiles;
  QLabel* fStatus;
  QPushButton* fAdd;
  QPushButton* fDelete;
  QPushButton* fJoin;
  QPushButton* fRepair;
};

}  // namespace skarvel

#include "GUI/DB/DBMainForm.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "DB/DBImportFiles.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBImportFilesForm.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Translate.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

namespace {


constexpr int BrowseKindRole = Qt::UserRole + 10;
constexpr int BrowseValueRole = Qt::UserRole + 11;

QTreeWidgetItem* BrowseNode(QTreeWidgetItem* iParent, QTreeWidget* iTree, const QString& iText,
                            TDBMainForm::TBrowseKind iKind, const std::string& iValue = {}) {
  auto* node = iParent ? new QTreeWidgetItem(iParent) : new QTreeWidgetItem(iTree);
  node->setText(0, iText);
  node->setData(0, BrowseKindRole, static_cast<int>(iKind));
  node->setData(0, BrowseValueRole, QString::fromStdString(iValue));
  return node;
}

}  // namespace

TDBMainForm::TDBMainForm(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess, QWidget* iParent)
    : QMainWindow(iParent), fInstance(iInstance), fAccess(std::move(iAccess)) {
  fStation = fAccess->GetDefaultStation();
  const std::string caption = fAccess->GetDatabaseCaption();
  setWindowTitle(QStringLiteral("SkarvelDB - ") +
                 QString::fromStdString(caption.empty() ? fAccess->GetDatabaseID() : caption));
  fModel = std::make_unique<TDBItemListModel>(fAccess, fStation);

  auto* splitter = new QSplitter(this);
  fBrowser = new QTreeWidget(splitter);
  fBrowser->setHeaderHidden(true);
  auto* right = new QWidget(splitter);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  fSearch = new QLineEdit(right);
  fSearch->setPlaceholderText(DBText("Search..."));
  fSearch->setClearButtonEnabled(true);
  rightLayout->addWidget(fSearch);
  fList = new QTableView(right);
  fList->setModel(fModel.get());
  fList->setSelectionBehavior(QAbstractItemView::SelectRows);
  fList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fList->verticalHeader()->hide();
  fList->verticalHeader()->setDefaultSectionSize(fList->fontMetrics().height() + 6);
  const int widths[TDBItemListModel::colCount] = {50, 60, 300, 300, 100, 70, 200, 100, 120, 120, 120, 120, 120, 200, 80, 80};
  for (int c = 0; c < TDBItemListModel::colCount; ++c) fList->setColumnWidth(c, widths[c]);
  rightLayout->addWidget(fList);
  splitter->addWidget(fBrowser);
  splitter->addWidget(right);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({240, 900});
  setCentralWidget(splitter);
  fStatus = new QLabel(this);
  statusBar()->addWidget(fStatus, 1);

  QMenu* library = menuBar()->addMenu(DBText("&Library"));
  QAction* import = library->addAction(DBText("Import Files..."));
  import->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  connect(import, &QAction::triggered, this, &TDBMainForm::ImportFilesCommand);
  QAction* reload = library->addAction(DBText("Reload"));
  reload->setShortcut(QKeySequence(Qt::Key_F5));
  connect(reload, &QAction::triggered, this, &TDBMainForm::Reload);
  library->addSeparator();
  QAction* close = library->addAction(DBText("Close"));
  connect(close, &QAction::triggered, this, &QWidget::close);
  QAction* find = new QAction(this);
  find->setShortcut(QKeySequence::Find);
  addAction(find);
  connect(find, &QAction::triggered, this, [this] { fSearch->setFocus(); });

  connect(fBrowser, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* iItem) { BrowserChanged(iItem); });
  connect(fSearch, &QLineEdit::returnPressed, this, [this] { Search(fSearch->text().toStdString()); });
  connect(fSearch, &QLineEdit::textChanged, this, [this](const QString& iText) {
    if (iText.isEmpty()) Search({});
  });
  connect(fModel.get(), &TDBItemListModel::SelectionLoaded, this, [this] { UpdateStatus(); });
  connect(fModel.get(), &TDBItemListModel::ReadFailed, this,
          [this](const QString& iError) { fStatus->setText(iError); });
  fChooseFiles = [this] {
    std::vector<std::string> files;
    for (const QString& file :
         QFileDialog::getOpenFileNames(this, DBText("Import Files"), QString(),
                                       DBText("Audio files (*.mp3 *.wav *.flac *.ogg *.opus *.m4a *.aac *.wma);;All files (*)")))
      files.push_back(file.toStdString());
    return files;
  };

  resize(1200, 720);
  BuildBrowser();
  Navigate(bkEverything);
}

TDBMainForm::~TDBMainForm() {
  fList->setModel(nullptr);
  fModel.reset();
}

void TDBMainForm::BuildBrowser() {
  fFilling = true;
  fBrowser->clear();
  BrowseNode(nullptr, fBrowser, DBText("Everything"), bkEverything);
  BrowseNode(nullptr, fBrowser, DBText("Unsorted"), bkUnsorted);
  QTreeWidgetItem* folders = BrowseNode(nullptr, fBrowser, DBText("Folders"), bkNone);
  try {
    std::vector<TDBFolderEntry> entries = ReadDBFolders(*fAccess);
    FillDBFolderTree(*fBrowser, folders, entries, {});
    std::function<void(QTreeWidgetItem*)> mark = [&](QTreeWidgetItem* iNode) {
      for (int i = 0; i < iNode->childCount(); ++i) {
        QTreeWidgetItem* child = iNode->child(i);
        child->setData(0, BrowseKindRole, static_cast<int>(bkFolder));
        child->setData(0, BrowseValueRole, child->data(0, DBFolderIDRole));
        mark(child);
      }
    };
    mark(folders);
    folders->setExpanded(true);
    QTreeWidgetItem* types = BrowseNode(nullptr, fBrowser, DBText("Item Types"), bkNone);
    for (int t = 0; t < TEnum<TPlaylistItemType>::Count(); ++t) {
      auto type = TEnum<TPlaylistItemType>::FromOrd(t);
      if (type == pitUnknown) continue;
      BrowseNode(types, nullptr, QString::fromStdString(TEnum<TPlaylistItemType>::ToCaption(type)), bkItemType,
                 TEnum<TPlaylistItemType>::ToKey(type));
    }
    QTreeWidgetItem* storages = BrowseNode(nullptr, fBrowser, DBText("Storages"), bkNone);
    for (const auto& storage : fAccess->GetStorages())
      BrowseNode(storages, nullptr, QString::fromStdString(storage.Name), bkStorage, storage.ID);
    storages->setExpanded(true);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  fFilling = false;
}

void TDBMainForm::BrowserChanged(QTreeWidgetItem* iItem) {
  if (fFilling || !iItem) return;
  const auto kind = static_cast<TBrowseKind>(iItem->data(0, BrowseKindRole).toInt());
  if (kind == bkNone) return;
  Navigate(kind, iItem->data(0, BrowseValueRole).toString().toStdString());
}

void TDBMainForm::Navigate(TBrowseKind iKind, const std::string& iValue) {
  fKind = iKind;
  fValue = iValue;
  // The browser follows, without navigating a second time.
  fFilling = true;
  QTreeWidgetItemIterator it(fBrowser);
  for (; *it; ++it)
    if ((*it)->data(0, BrowseKindRole).toInt() == iKind &&
        (*it)->data(0, BrowseValueRole).toString().toStdString() == iValue) {
      fBrowser->setCurrentItem(*it);
      break;
    }
  fFilling = false;
  switch (iKind) {
    case bkEverything:
      ShowSelection({}, false);
      break;
    case bkUnsorted:
      ShowSelection({"folder=unsorted"}, false);
      break;
    case bkFolder:
      ShowSelection({"folder=" + iValue}, false);
      break;
    case bkItemType:
      ShowSelection({"type=" + iValue}, false);
      break;
    case bkStorage:
      ShowSelection({"storage=" + iValue}, false);
      break;
    case bkNone:
      ShowSelection({}, true);
      break;
  }
}

void TDBMainForm::Search(const std::string& iText) {
  const QString text = QString::fromStdString(iText).trimmed();
  if (text.isEmpty()) {
    Navigate(fKind, fValue);
    return;
  }
  ShowSelection({"search=" + text.toStdString()}, false);
}

void TDBMainForm::ShowSelection(const std::vector<std::string>& iFilter, bool iNone) {
  if (iNone)
    fModel->SetNone();
  else
    fModel->SetFilter(iFilter);
  fStatus->setText(DBText("Loading..."));
}

void TDBMainForm::Reload() {
  const TBrowseKind kind = fKind;
  const std::string value = fValue;
  BuildBrowser();
  Navigate(kind, value);
}

std::string TDBMainForm::CurrentFolder() const { return fKind == bkFolder ? fValue : std::string(); }

void TDBMainForm::UpdateStatus() {
  if (!fModel->Error().empty()) {
    fStatus->setText(QString::fromStdString(fModel->Error()));
    return;
  }
  fStatus->setText(QString::fromStdString(TranslateFmt("%s items", {std::to_string(fModel->rowCount())})));
}

void TDBMainForm::ShowError(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiError, {mrOK}, mrOK});
}

bool TDBMainForm::ImportFiles(const std::vector<std::string>& iFiles) {
  TDBImportFileTaskList tasks;
  for (const auto& file : iFiles) tasks.AddFile(file);
  bool imported = false;
  try {
    imported = ExecuteDBImportFiles(this, fInstance, fAccess, CurrentFolder(), false, tasks, fStation);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  if (imported) Reload();
  return imported;
}

void TDBMainForm::ImportFilesCommand() {
  std::vector<std::string> files = fChooseFiles ? fChooseFiles() : std::vector<std::string>{};
  if (!files.empty()) ImportFiles(files);
}

}  // namespace skarvel

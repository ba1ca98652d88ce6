#include "GUI/DB/DBMainForm.h"

#include <cstring>
#include <filesystem>
#include <regex>

#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QInputDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Classes/core/Enums.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "DB/AudioFileExport.h"
#include "DB/DBAccess.h"
#include "DB/DBPermissions.h"
#include "DB/DBImportFiles.h"
#include "DB/DBManagerStart.h"
#include "DB/Library/DBLibrary.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBImportFilesForm.h"
#include "GUI/Player/PreListenOnAirMark.h"
#include "GUI/DB/DBImportPreviewForm.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBItemPropertiesPages.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/MassEdit.h"
#include "GUI/Item/SmallDialogs.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/SignIn.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/ItemTools.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel {

namespace {


// The browser's kinds as the clipboard names them.
const char* const BrowseKindKeys[] = {"None",   "Everything", "Unsorted",       "Folder",        "ItemType",
                                      "Storage", "Artist",    "Attribute", "AttributeValue", "AttributeRange"};

// The double-click modes as the preferences name them, in button order.
const char* const DoubleClickModeKeys[] = {"Edit", "PFL", "InsertPlaylist", "InsertPlayout"};
constexpr int PFLSliderSteps = 1000;

// What the preview bar's hint says of the item.
std::string PreviewText(const IPlaylistItemPtr& iItem) {
  const std::string title = iItem->GetTitle();
  const std::string artist = iItem->GetArtist();
  if (artist.empty()) return title;
  return title.empty() ? artist : artist + " - " + title;
}

constexpr int BrowseKindRole = TDBMainForm::BrowseKindRole;
constexpr int BrowseValueRole = TDBMainForm::BrowseValueRole;
constexpr int FolderRootRole = TDBMainForm::FolderRootRole;
constexpr int BrowseValue2Role = Qt::UserRole + 13;
// What a node loads when it is expanded (TLazyNode), and the grouping level of a range.
constexpr int LazyRole = Qt::UserRole + 14;
constexpr int RangeLevelRole = Qt::UserRole + 15;
enum TLazyNode { lnNone, lnArtists, lnAttributes, lnAttributeValues };
// The node after a page of artists that reads the next page (the value: the
// last artist read).
constexpr int MoreArtistsRole = Qt::UserRole + 16;

// The values of an attribute as browser nodes: plain values, or, for dates,
// ranges of a year, a month or a day that hold them.
struct TAttributeValueNode {
  bool Range = false;
  std::string Caption;
  std::string Value;  // a range: the start its values share
  int Level = 0;      // a range: its grouping level
};

// The grouping levels: a date's year (0) and month (1); a date-time's year
// (2), month (3) and day (4). Level -1 is the attribute itself.
std::vector<TAttributeValueNode> GroupAttributeValues(std::vector<std::string> iValues, TAttributeKind iKind,
                                                      int iLevel, const std::string& iPrefix) {
  const std::string prefix = QRegularExpression::escape(QString::fromStdString(iPrefix)).toStdString();
  std::string pattern;
  int childLevel = -1;  // the ranges made, -1: value nodes
  switch (iLevel) {
    case -1:
      if (iKind == akDate) {
        pattern = R"(^((\d\d\d\d)-)\d\d-\d\d$)";
        childLevel = 0;
      } else if (iKind == akDateTime) {
        pattern = R"(^((\d\d\d\d)-)\d\d-\d\dT\d\d:\d\d:\d\d$)";
        childLevel = 2;
      }
      break;
    case 0: pattern = "^((" + prefix + R"(\d\d)-)\d\d$)"; childLevel = 1; break;
    case 1: pattern = "^((" + prefix + R"(\d\d))$)"; break;
    case 2: pattern = "^((" + prefix + R"(\d\d)-)\d\dT\d\d:\d\d:\d\d$)"; childLevel = 3; break;
    case 3: pattern = "^((" + prefix + R"(\d\d)T)\d\d:\d\d:\d\d$)"; childLevel = 4; break;
    case 4: pattern = "^(" + prefix + R"()(\d\d:\d\d:\d\d)$)"; break;
    default: break;
  }
  std::sort(iValues.begin(), iValues.end());
  std::vector<TAttributeValueNode> ranges, values;
  const QRegularExpression expression(QString::fromStdString(pattern));
  for (const auto& value : iValues) {
    const QRegularExpressionMatch match =
        pattern.empty() ? QRegularExpressionMatch() : expression.match(QString::fromStdString(value));
    if (!match.hasMatch()) {
      values.push_back({false, value, value, 0});
    } else if (childLevel < 0) {
      values.push_back({false, match.captured(2).toStdString(), value, 0});
    } else if (const std::string caption = match.captured(2).toStdString();
               std::none_of(ranges.begin(), ranges.end(), [&](const auto& r) { return r.Caption == caption; })) {
      // Each new range goes first: the newest year leads.
      ranges.insert(ranges.begin(), {true, caption, match.captured(1).toStdString(), childLevel});
    }
  }
  ranges.insert(ranges.end(), values.begin(), values.end());
  return ranges;
}

QTreeWidgetItem* BrowseNode(QTreeWidgetItem* iParent, QTreeWidget* iTree, const QString& iText,
                            TDBMainForm::TBrowseKind iKind, const std::string& iValue = {},
                            const std::string& iValue2 = {}) {
  auto* node = iParent ? new QTreeWidgetItem(iParent) : new QTreeWidgetItem(iTree);
  node->setText(0, iText);
  node->setData(0, BrowseKindRole, static_cast<int>(iKind));
  node->setData(0, BrowseValueRole, QString::fromStdString(iValue));
  node->setData(0, BrowseValue2Role, QString::fromStdString(iValue2));
  return node;
}

// A node whose children are read when it is expanded.
void MakeLazy(QTreeWidgetItem* iNode, TLazyNode iLoads, int iLevel = -1) {
  iNode->setData(0, LazyRole, static_cast<int>(iLoads));
  iNode->setData(0, RangeLevelRole, iLevel);
  iNode->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

// A group's station tabs: when the group does not hold the station shown,
// no tab looks chosen (a tab bar with tabs always has a current one).
class TStationTabBar final : public QTabBar {
 public:
  using QTabBar::QTabBar;
  void SetNoneChosen(bool iNone) {
    if (fNoneChosen == iNone) return;
    fNoneChosen = iNone;
    update();
  }
  bool LooksChosen(int iTab) const {
    QStyleOptionTab option;
    initStyleOption(&option, iTab);
    return option.state.testFlag(QStyle::State_Selected);
  }

 protected:
  void initStyleOption(QStyleOptionTab* oOption, int iTab) const override {
    QTabBar::initStyleOption(oOption, iTab);
    if (fNoneChosen) oOption->state &= ~QStyle::State_Selected;
  }

 private:
  bool fNoneChosen = false;
};

}  // namespace

TDBMainForm::TDBMainForm(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess, QWidget* iParent)
    : QMainWindow(iParent),
      TBaseInstanceForm(iInstance, QtMessageLoop()),
      fInstance(iInstance),
      fAccess(std::move(iAccess)),
      fSubWindow(iParent != nullptr) {
  fStation = fAccess->GetDefaultStation();
  try {
    fUserLevel = fAccess->GetDBPermissions()->GetUserLevel();
    fMayDownloadFiles = fAccess->GetDBPermissions()->GeneralPermissions.Contains(gpDownloadFiles);
  } catch (const std::exception& e) {
    // Without the user's level the window only shows.
    if (auto log = fInstance.GetSystemLog())
      log->Log(lcWarning, TranslateFmt("Cannot read the user's permissions: %s", {e.what()}));
  }
  try {
    fSkinManager = GetInstanceSkinManager(fInstance);
  } catch (const std::exception&) {
    fSkinManager = nullptr;  // without the GUI's core module the window keeps the built-in look
  }
  fModel = std::make_unique<TDBItemListModel>(fAccess, fStation);
  // One column per standard attribute: the instance's, then the database's own.
  std::vector<TDBItemListModel::TAttributeColumn> attributes;
  auto addAttributes = [&](const IStandardAttributeListPtr& iList) {
    for (int i = 0; iList && i < iList->GetCount(); ++i) {
      IStandardAttributePtr attribute = iList->GetItem(i);
      const std::string name = attribute->GetName();
      if (!name.empty() && std::none_of(attributes.begin(), attributes.end(),
                                        [&](const auto& iColumn) { return iColumn.Name == name; }))
        attributes.push_back({name, attribute->GetKind()});
    }
  };
  addAttributes(fInstance.GetStandardAttributes());
  Guarded([&] { addAttributes(fAccess->GetStandardAttributes()); });
  fModel->SetAttributeColumns(std::move(attributes));
  try {
    if (auto modules = fInstance.GetModules())
      if (auto module = std::dynamic_pointer_cast<ICoreGUIModule>(modules->Find(ICoreGUIModule::IID, false)))
        fModel->SetItemTypeColors(module->GetItemTypeColors());
  } catch (const std::exception&) {
    // Without the core GUI module the rows keep their own colours only.
  }

  auto* central = new QWidget(this);
  auto* centralLayout = new QVBoxLayout(central);
  centralLayout->setContentsMargins(0, 0, 0, 0);
  centralLayout->setSpacing(0);
  fGroupTabs = new QTabBar(central);
  fGroupTabs->setExpanding(false);
  fGroupTabs->setDrawBase(false);
  fStationTabs = new TStationTabBar(central);
  fStationTabs->setExpanding(false);
  centralLayout->addWidget(fGroupTabs);
  centralLayout->addWidget(fStationTabs);
  auto* splitter = new QSplitter(central);
  centralLayout->addWidget(splitter, 1);
  fBrowser = CreateBrowserTree(splitter);
  fBrowser->setHeaderHidden(true);
  auto* right = new QWidget(splitter);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  fSearch = new QLineEdit(right);
  fSearch->setPlaceholderText(DBText("Search..."));
  fSearch->setClearButtonEnabled(true);
  fFilterAction = fSearch->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                     QLineEdit::LeadingPosition);
  fFilterAction->setCheckable(true);
  fFilterAction->setToolTip(DBText("Filter current view"));
  connect(fFilterAction, &QAction::toggled, this, [this](bool iOn) { SetFilterMode(iOn); });
  // The options: the two modes, then the fields a search looks in.
  fSearchMenu = new QMenu(this);
  auto* modes = new QActionGroup(fSearchMenu);
  for (int m = 0; m < 2; ++m) {
    QAction* mode = fSearchMenu->addAction(m ? DBText("Filter current view") : DBText("Search entire database"));
    mode->setCheckable(true);
    modes->addAction(mode);
    connect(mode, &QAction::triggered, this, [this, m] { SetFilterMode(m == 1); });
  }
  fSearchMenu->addSeparator();
  fFirstSearchField = static_cast<int>(fSearchMenu->actions().size());
  FillSearchFieldMenu(*fSearchMenu, TEnumSet<TDatabaseSearchFields>::FromIntegerSet(DefaultSearchFields).Ordinals(),
                      false, [this](int) {
                        // In the filter mode a changed field filters again at once.
                        if (fFilterMode && !fSearch->text().trimmed().isEmpty()) Search(fSearch->text().toStdString());
                      });
  connect(fSearchMenu, &QMenu::aboutToShow, this, [this] {
    fSearchMenu->actions().at(fFilterMode ? 1 : 0)->setChecked(true);
  });
  QAction* options = fSearch->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  options->setToolTip(DBText("Search Options"));
  connect(options, &QAction::triggered, this, [this] {
    fSearchMenu->popup(fSearch->mapToGlobal(QPoint(fSearch->width(), fSearch->height())));
  });
  rightLayout->addWidget(fSearch);
  fList = CreateItemListView(right);
  fList->setModel(fModel.get());
  fList->setSelectionBehavior(QAbstractItemView::SelectRows);
  fList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fList->verticalHeader()->hide();
  fList->verticalHeader()->setDefaultSectionSize(fList->fontMetrics().height() + 6);
  const int widths[TDBItemListModel::colCount] = {50, 60, 300, 300, 100, 70, 200, 100, 120, 120, 120, 120, 120, 200, 80, 80};
  for (int c = 0; c < fModel->ColumnCount(); ++c) {
    // The cue positions and the levels are there to be shown when wanted.
    const bool attribute = c >= fModel->FirstAttributeColumn() && c < fModel->FirstLevelColumn();
    fList->setColumnWidth(c, c < TDBItemListModel::colCount ? widths[c] : attribute ? 120 : 40);
    fList->setColumnHidden(c, c >= TDBItemListModel::colCount && !attribute);
  }
  // The header's menu shows and hides columns.
  // The first-column colour follows the column moved to the left.
  connect(fList->horizontalHeader(), &QHeaderView::sectionMoved, this,
          [this] { SetItemColors(fModel->ItemColors()); });
  fList->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fList->horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& iAt) {
    QMenu menu(this);
    for (int c = 0; c < fModel->ColumnCount(); ++c) {
      QAction* entry = menu.addAction(fModel->ColumnCaption(c));
      entry->setCheckable(true);
      entry->setChecked(!fList->isColumnHidden(c));
      connect(entry, &QAction::toggled, this, [this, c](bool iOn) { ShowLibraryColumn(c, iOn); });
    }
    menu.exec(fList->horizontalHeader()->mapToGlobal(iAt));
  });
  fList->viewport()->setAcceptDrops(true);
  fList->viewport()->installEventFilter(this);
  fList->horizontalHeader()->setSortIndicator(TDBItemListModel::colTitle, Qt::AscendingOrder);
  fList->horizontalHeader()->setSortIndicatorShown(true);
  fList->setSortingEnabled(true);
  rightLayout->addWidget(fList);
  BuildPreviewBar(right);
  rightLayout->addWidget(fPreviewBar);
  splitter->addWidget(fBrowser);
  splitter->addWidget(right);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({240, 900});
  setCentralWidget(central);
  fProgressBar = new QProgressBar(this);
  fProgressBar->setRange(0, 1000);
  fProgressBar->setTextVisible(false);
  fProgressBar->setFixedWidth(135);
  fProgressBar->hide();
  statusBar()->addWidget(fProgressBar);
  fStatus = new QLabel(this);
  statusBar()->addWidget(fStatus, 1);

  QMenu* library = menuBar()->addMenu(DBText("&Library"));
  fInsertAction = library->addAction(DBText("Insert into Playlist"));
  fInsertAction->setShortcut(QKeySequence(Qt::Key_Return));
  fInsertAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  fInsertAction->setVisible(false);
  fList->addAction(fInsertAction);
  connect(fInsertAction, &QAction::triggered, this, &TDBMainForm::InsertSelectedItems);
  fPropertiesAction = library->addAction(DBText("Properties..."));
  fPropertiesAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
  fPropertiesAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  fList->addAction(fPropertiesAction);
  connect(fPropertiesAction, &QAction::triggered, this, &TDBMainForm::EditFocusedItem);
  connect(fList, &QTableView::doubleClicked, this, &TDBMainForm::ItemDoubleClicked);
  fImportFilesAction = library->addAction(DBText("Import Files..."));
  fImportFilesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  connect(fImportFilesAction, &QAction::triggered, this, &TDBMainForm::ImportFilesCommand);
  fInboxAction = library->addAction(DBText("Inbox"));
  connect(fInboxAction, &QAction::triggered, this, &TDBMainForm::ImportInbox);
  // The inbox's count follows what arrives there.
  auto* inboxTimer = new QTimer(this);
  inboxTimer->setInterval(10000);
  connect(inboxTimer, &QTimer::timeout, this, &TDBMainForm::UpdateInboxCaption);
  if (!InboxFolder().empty() && fUserLevel >= dbulManager) inboxTimer->start();
  fNewItemMenu = library->addMenu(DBText("New Item"));
  fNewItemAction = fNewItemMenu->menuAction();
  fNewItemMenu->addAction(fImportFilesAction);
  connect(fNewItemMenu->addAction(DBText("File on HTTP/FTP server...")), &QAction::triggered, this,
          &TDBMainForm::NewRemoteFileItem);
  fNewItemMenu->addSeparator();
  for (const auto& c : fInstance.GetFactory().GetClasses(IDBAddablePlaylistItem::IID)) {
    const std::string classID = c->GetClassID();
    connect(fNewItemMenu->addAction(QString::fromStdString(Translate(c->GetClassDescription()))),
            &QAction::triggered, this, [this, classID] { NewItemOfClass(classID); });
  }
  QAction* importLibrary = library->addAction(DBText("Import Library..."));
  connect(importLibrary, &QAction::triggered, this, &TDBMainForm::ImportLibraryCommand);
  QAction* reload = library->addAction(DBText("Reload"));
  reload->setShortcut(QKeySequence(Qt::Key_F5));
  connect(reload, &QAction::triggered, this, &TDBMainForm::Reload);
  library->addSeparator();
  QAction* cut = fCutAction = library->addAction(DBText("Cut"));
  cut->setShortcut(QKeySequence::Cut);
  connect(cut, &QAction::triggered, this, &TDBMainForm::Cut);
  QAction* copy = fCopyAction = library->addAction(DBText("Copy"));
  copy->setShortcut(QKeySequence::Copy);
  connect(copy, &QAction::triggered, this, &TDBMainForm::Copy);
  QAction* paste = fPasteAction = library->addAction(DBText("Paste"));
  paste->setShortcut(QKeySequence::Paste);
  connect(paste, &QAction::triggered, this, &TDBMainForm::Paste);
  connect(library, &QMenu::aboutToShow, this, [this, paste] {
    UpdateActions();
    paste->setEnabled(CanPaste());
  });
  for (QAction* clip : {cut, copy, paste}) {
    clip->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    fList->addAction(clip);
  }
  fDuplicateAction = library->addAction(DBText("Duplicate"));
  fList->addAction(fDuplicateAction);
  connect(fDuplicateAction, &QAction::triggered, this, &TDBMainForm::DuplicateItem);
  fShowInExplorerAction = library->addAction(DBText("Show in File Manager"));
  connect(fShowInExplorerAction, &QAction::triggered, this, &TDBMainForm::ShowInExplorer);
  fExportAction = library->addAction(DBText("Export..."));
  connect(fExportAction, &QAction::triggered, this, [this] { ExportSelectedItems(false); });
  fExportSMDAction = library->addAction(DBText("Export with SMD..."));
  connect(fExportSMDAction, &QAction::triggered, this, [this] { ExportSelectedItems(true); });
  fMassEditAction = library->addAction(DBText("Mass Edit"));
  connect(fMassEditAction, &QAction::triggered, this, &TDBMainForm::MassEditSelectedItems);
  for (QAction* itemCommand : {fShowInExplorerAction, fExportAction, fExportSMDAction, fMassEditAction})
    fList->addAction(itemCommand);
  QAction* deleteItem = fDeleteItemAction = library->addAction(DBText("Delete Item"));
  deleteItem->setShortcut(QKeySequence::Delete);
  deleteItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  fList->addAction(deleteItem);
  connect(deleteItem, &QAction::triggered, this, &TDBMainForm::DeleteSelectedItems);
  library->addSeparator();
  QAction* newFolder = fNewFolderAction = library->addAction(DBText("New Folder..."));
  newFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  connect(newFolder, &QAction::triggered, this, &TDBMainForm::NewFolder);
  QAction* renameFolder = fRenameFolderAction = library->addAction(DBText("Rename Folder..."));
  renameFolder->setShortcut(QKeySequence(Qt::Key_F2));
  connect(renameFolder, &QAction::triggered, this, &TDBMainForm::RenameFolder);
  QAction* deleteFolder = fDeleteFolderAction = library->addAction(DBText("Delete Folder"));
  deleteFolder->setShortcut(QKeySequence::Delete);
  deleteFolder->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  fBrowser->addAction(deleteFolder);
  connect(deleteFolder, &QAction::triggered, this, &TDBMainForm::DeleteFolder);
  for (QAction* folderCommand : {newFolder, renameFolder, deleteFolder}) fBrowser->addAction(folderCommand);
  fBrowser->setContextMenuPolicy(Qt::ActionsContextMenu);
  BuildItemMenu();
  library->addSeparator();
  QAction* close = library->addAction(DBText("Close"));
  connect(close, &QAction::triggered, this, &QWidget::close);
  fStationMenu = menuBar()->addMenu(DBText("&Station"));
  fStationMenuAction = fStationMenu->menuAction();
  QMenu* view = menuBar()->addMenu(DBText("&View"));
  QMenu* colors = view->addMenu(DBText("Item Colors"));
  auto* colorChoice = new QActionGroup(this);
  const std::pair<const char*, TDBItemListModel::TItemColors> colorModes[] = {
      {"Full Row", TDBItemListModel::icRow}, {"First Column", TDBItemListModel::icFirstColumn},
      {"Off", TDBItemListModel::icOff}};
  for (const auto& [caption, mode] : colorModes) {
    QAction* entry = colors->addAction(DBText(caption));
    entry->setCheckable(true);
    colorChoice->addAction(entry);
    fItemColorActions[mode] = entry;
    connect(entry, &QAction::triggered, this, [this, m = mode] { SetItemColors(m); });
  }
  fRecursiveAction = view->addAction(DBText("Show items from subfolders"));
  fRecursiveAction->setCheckable(true);
  connect(fRecursiveAction, &QAction::toggled, this, [this](bool iOn) { SetRecursiveFolders(iOn); });
  QMenu* help = menuBar()->addMenu(DBText("&Help"));
  fDarkModeAction = help->addAction(DBText("Dark Mode"));
  fDarkModeAction->setCheckable(true);
  fDarkModeAction->setEnabled(fSkinManager != nullptr);
  connect(fDarkModeAction, &QAction::triggered, this, [this](bool iOn) { SetDarkMode(iOn); });
  connect(help, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  BuildToolMenus(help);
  QAction* find = new QAction(this);
  find->setShortcut(QKeySequence::Find);
  addAction(find);
  connect(find, &QAction::triggered, this, [this] { fSearch->setFocus(); });

  connect(fBrowser, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* iItem) { BrowserChanged(iItem); });
  connect(fBrowser, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* iItem) { ExpandBrowserNode(iItem); });
  // The artists' next page is read when its "More..." node scrolls into view.
  connect(fBrowser->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ReadArtistPagesInView(); });
  // A collapsed node forgets what it read: the next expansion shows what changed meanwhile.
  connect(fBrowser, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* iItem) {
    if (iItem->data(0, LazyRole).toInt() == lnNone) return;
    // A focused child hands the focus (and the list) to the collapsed node.
    if (QTreeWidgetItem* current = fBrowser->currentItem())
      for (QTreeWidgetItem* up = current->parent(); up; up = up->parent())
        if (up == iItem) fBrowser->setCurrentItem(iItem);
    const bool wasFilling = fFilling;
    fFilling = true;
    qDeleteAll(iItem->takeChildren());
    fFilling = wasFilling;
    iItem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  });
  connect(fSearch, &QLineEdit::returnPressed, this, [this] { Search(fSearch->text().toStdString()); });
  connect(fSearch, &QLineEdit::textChanged, this, [this](const QString& iText) {
    if (iText.isEmpty() || fFilterMode) Search(iText.toStdString());
  });
  connect(fModel.get(), &TDBItemListModel::FilterProgress, this, [this] { UpdateStatus(); });
  connect(fModel.get(), &TDBItemListModel::SelectionLoaded, this, [this] {
    UpdateStatus();
    if (fSelectWhenLoaded.empty()) return;
    // Pasted rows come back selected, the first of them focused and in view.
    const std::vector<int> keys = std::move(fSelectWhenLoaded);
    fSelectWhenLoaded.clear();
    fList->clearSelection();
    QModelIndex first;
    for (int key : keys)
      if (const int row = fModel->RowOfKey(key); row >= 0) {
        const QModelIndex index = fModel->index(row, 0);
        fList->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (!first.isValid()) first = index;
      }
    if (first.isValid()) {
      fList->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
      fList->scrollTo(first);
    }
  });
  connect(fModel.get(), &TDBItemListModel::ReadFailed, this,
          [this](const QString& iError) { fStatus->setText(iError); });
  fChooseFiles = [this] {
    TFileDialogRequest request;
    request.Title = Translate("Insert Files");
    request.Filter = GetAudioFileFilter(fInstance);
    request.MultiSelect = true;
    request.Folder = GetDefaultDirectory(fInstance.GetConfig(), ddInsertFiles, "");
    const TFileDialogAnswer answer = RunFileDialog(request);
    return answer.Accepted ? answer.Files : std::vector<std::string>{};
  };

  fChooseLibraryFile = [this](std::string& oFilename, std::string& oClassID) {
    // One filter row per file type of every importer, and the importer of each row.
    std::string filter;
    std::vector<std::pair<std::string, std::string>> rows;  // mask, class ID
    for (const auto& c : fInstance.GetFactory().GetClasses(IDBLibraryImporter::IID))
      if (auto storage = std::dynamic_pointer_cast<IFileStorageClass>(c))
        if (IStringsPtr lines = storage->GetFileFilter())
          for (int i = 0; i < lines->GetCount(); ++i) {
            const std::string line = lines->GetItem(i);
            const size_t equals = line.find('=');
            const std::string mask = equals == std::string::npos ? line : line.substr(equals + 1);
            filter += (filter.empty() ? "" : "|") + line.substr(0, equals) + "|" + mask;
            rows.emplace_back(mask, c->GetClassID());
          }
    if (rows.empty()) throw EMessage(Translate("There aren't any database import filters available."));
    auto config = fInstance.GetConfig();
    const int rowCount = static_cast<int>(rows.size());
    TFileDialogRequest request;
    request.Title = Translate("Import Files");
    request.Filter = filter;
    request.FilterIndex =
        std::clamp(config ? config->ReadInteger("preferences", "ImportDatabase", "FilterIndex", 1) : 1, 1, rowCount);
    request.Folder = GetDefaultDirectory(config, ddImportDatabase, "");
    // The extension of the row's first pattern ("*.csv;*.txt": "csv").
    const std::string& mask = rows[static_cast<size_t>(request.FilterIndex - 1)].first;
    const size_t dot = mask.find('.');
    if (dot != std::string::npos) request.DefaultExtension = mask.substr(dot + 1, mask.find(';') - dot - 1);
    const TFileDialogAnswer answer = RunFileDialog(request);
    if (!answer.Accepted || answer.Files.empty()) return false;
    const int chosen = std::clamp(answer.FilterIndex, 1, rowCount);
    if (config) config->WriteInteger("preferences", "ImportDatabase", "FilterIndex", chosen);
    oFilename = answer.Files.front();
    oClassID = rows[static_cast<size_t>(chosen - 1)].second;
    return true;
  };

  fChooseExportTarget = [this](const std::string& iFolder, const std::string& iProposedName,
                                const std::string& iExtension, std::string& oTarget) {
    if (iProposedName.empty()) {
      const QString folder = QFileDialog::getExistingDirectory(this, DBText("Destination folder"),
                                                               QString::fromStdString(iFolder));
      oTarget = folder.toStdString();
      return !oTarget.empty();
    }
    TFileDialogRequest request;
    request.Save = true;
    request.Folder = iFolder;
    request.Filter = "*." + iExtension + "|*." + iExtension;
    request.DefaultExtension = iExtension;
    request.DefaultName = iProposedName;
    const TFileDialogAnswer answer = RunFileDialog(request);
    if (!answer.Accepted || answer.Files.empty()) return false;
    oTarget = answer.Files.front();
    return true;
  };
  fAskRemoteFile = [this](std::string& ioURL) {
    bool ok = false;
    const QString url = QInputDialog::getText(this, DBText("Insert remote file"), DBText("URL"), QLineEdit::Normal,
                                              QString::fromStdString(ioURL), &ok);
    if (ok) ioURL = url.toStdString();
    return ok;
  };
  fOpenFolder = [](const std::string& iFolder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(iFolder)));
  };

  fAskName = [this](const std::string& iCaption, std::string& ioName) {
    bool ok = false;
    const QString name = QInputDialog::getText(this, QString::fromStdString(iCaption), DBText("Name:"),
                                               QLineEdit::Normal, QString::fromStdString(ioName), &ok);
    if (!ok) return false;
    ioName = name.trimmed().toStdString();
    return !ioName.empty();
  };

  resize(1200, 720);
  BuildStations();
  UpdateCaption();
  BuildBrowser();
  ReadPreferences();
  Navigate(bkEverything);
  connect(fList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
  connect(fList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
  connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
  UpdatePFLControls();
  UpdateActions();
  UpdateInboxCaption();
  DoLoadSkin();
  FollowSkinChanges(*this);

  if (auto router = fInstance.GetService<ICommandRouter>()) {
    fCommandSet = router->RegisterCommands(CommandSet());
    fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
  }
}

TCommandSet TDBMainForm::CommandSet() {
  TCommandSetBuilder<TDBMainForm> set("DATABASE MANAGER");
  // Every open database window takes the command, each for its own database.
  set.Set().EveryOwner = true;
  set.Verb("DB EDIT", TCommandShape::Pattern("(\\S+)", "<item ID>"),
           [](TDBMainForm& iForm, const TCommandCall& iCall) { iForm.OpenItemEditor(iCall.Group(0)); })
      .WithHelp("Opens the properties of the database item with this ID in the database manager", "1234");
  return set.Build();
}

TDBMainForm::~TDBMainForm() {
  disconnect(qApp, nullptr, this, nullptr);
  fCommandsServed.reset();
  StopPFL();
  try {
    WritePreferences();
  } catch (const std::exception& e) {
    // The window closes all the same; the preferences stay as they were stored.
    if (auto log = fInstance.GetSystemLog())
      log->Log(lcWarning, TranslateFmt("Cannot save the database manager's preferences: %s", {e.what()}));
  }
  fList->setModel(nullptr);
  fModel.reset();
}

std::string TDBMainForm::PreferencesSection() const { return "DBMain " + fAccess->GetDatabaseID(); }

void TDBMainForm::ReadPreferences() {
  auto config = fInstance.GetConfig();
  if (!config) return;
  const std::string section = PreferencesSection();
  const std::string mode = config->ReadString("preferences", section, "DoubleClickMode", "");
  // Inserting into the playout waits until the window has a playout to insert into.
  fWantPlayoutMode = mode == DoubleClickModeKeys[dcmInsertPlayout];
  SetDoubleClickMode(mode == DoubleClickModeKeys[dcmPreview] ? dcmPreview : dcmProperties);
  fRecursiveAction->setChecked(config->ReadOnOff("preferences", section, "RecursiveFolders", false));
  const std::string colors = config->ReadString("preferences", section, "ShowItemColors", "Off");
  SetItemColors(colors == "Row"           ? TDBItemListModel::icRow
                : colors == "FirstColumn" ? TDBItemListModel::icFirstColumn
                                          : TDBItemListModel::icOff);
  SetFilterMode(config->ReadString("preferences", section, "SearchMode", "Search") == "Filter");
  SetSearchFields(TEnumSet<TDatabaseSearchFields>::FromConfig(
      config, "preferences", section + " SearchFields",
      TEnumSet<TDatabaseSearchFields>::FromIntegerSet(DefaultSearchFields)));
  // The dark look is the database manager's own choice only in its own run mode.
  if (!fSubWindow && fSkinManager && config->ReadOnOff("preferences", "General", "DarkMode", false))
    fSkinManager->SetMode(smDark);
  LoadTreeHeaderSettings(*config, "preferences", "DBMainLibrary " + fAccess->GetDatabaseID(),
                         *fList->horizontalHeader(), "");
}

void TDBMainForm::WritePreferences() {
  auto config = fInstance.GetConfig();
  if (!config) return;
  const std::string section = PreferencesSection();
  config->WriteString("preferences", section, "DoubleClickMode", DoubleClickModeKeys[DoubleClickMode()]);
  config->WriteOnOff("preferences", section, "RecursiveFolders", RecursiveFolders());
  const char* const colorKeys[] = {"Off", "Row", "FirstColumn"};
  config->WriteString("preferences", section, "ShowItemColors", colorKeys[fModel->ItemColors()]);
  config->WriteString("preferences", section, "SearchMode", fFilterMode ? "Filter" : "Search");
  TEnumSet<TDatabaseSearchFields>::ToConfig(config, "preferences", section + " SearchFields", SearchFields());
  if (!fSubWindow && fSkinManager)
    config->WriteOnOff("preferences", "General", "DarkMode", fSkinManager->GetMode() == smDark);
  SaveTreeHeaderSettings(*config, "preferences", "DBMainLibrary " + fAccess->GetDatabaseID(),
                         *fList->horizontalHeader(), "");
  if (!fFirstShow) SaveFormPosition(*config, "DBMain", fPlacement);
}

void TDBMainForm::showEvent(QShowEvent* iEvent) {
  QMainWindow::showEvent(iEvent);
  if (!fFirstShow) return;
  fFirstShow = false;
  if (auto config = fInstance.GetConfig()) RestoreFormPosition(*config, "DBMain", fPlacement);
}

void TDBMainForm::BuildStations() {
  try {
    fStations = fAccess->GetStations();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  fStationGroups = BuildDBStationGroups(fStations);
  const bool several = fStations.size() > 1;
  fStationMenuAction->setVisible(several);
  fStationTabs->setVisible(several);
  fGroupTabs->setVisible(several && fStationGroups.size() > 1);
  if (!several) return;
  fDontSwitchStation = true;
  for (const auto& group : fStationGroups)
    fGroupTabs->addTab(group.Name == "All" ? DBText("All") : QString::fromStdString(group.Name));
  fGroupTabs->setCurrentIndex(0);
  FillStationTabs(0);
  auto* choice = new QActionGroup(this);
  for (const auto& station : fStations) {
    QAction* entry = fStationMenu->addAction(QString::fromStdString(station.Name));
    entry->setCheckable(true);
    entry->setChecked(station.ID == fStation);
    entry->setData(QString::fromStdString(station.ID));
    choice->addAction(entry);
    connect(entry, &QAction::triggered, this, [this, id = station.ID] { SwitchStation(id); });
  }
  fDontSwitchStation = false;
  connect(fGroupTabs, &QTabBar::currentChanged, this, [this](int iGroup) {
    if (!fDontSwitchStation) FillStationTabs(iGroup);
  });
  auto switchToTab = [this](int iTab) {
    const int group = fGroupTabs->currentIndex();
    if (fDontSwitchStation || group < 0 || group >= static_cast<int>(fStationGroups.size())) return;
    const auto& stations = fStationGroups[static_cast<size_t>(group)].Stations;
    if (iTab >= 0 && iTab < static_cast<int>(stations.size()) && stations[static_cast<size_t>(iTab)].ID != fStation)
      SwitchStation(stations[static_cast<size_t>(iTab)].ID);
  };
  // A click counts also on the tab a group shows current without holding the station shown.
  connect(fStationTabs, &QTabBar::currentChanged, this, switchToTab);
  connect(fStationTabs, &QTabBar::tabBarClicked, this, switchToTab);
}

// The group's stations as tabs, the current one selected, without switching.
void TDBMainForm::FillStationTabs(int iGroup) {
  if (iGroup < 0 || iGroup >= static_cast<int>(fStationGroups.size())) return;
  const TDBStationGroup& group = fStationGroups[static_cast<size_t>(iGroup)];
  const bool wasFilling = fDontSwitchStation;
  fDontSwitchStation = true;
  while (fStationTabs->count() > 0) fStationTabs->removeTab(0);
  for (const auto& station : group.Stations) fStationTabs->addTab(QString::fromStdString(station.Name));
  const int shown = group.IndexOfStation(fStation);
  fStationTabs->setCurrentIndex(std::max(shown, 0));
  static_cast<TStationTabBar*>(fStationTabs)->SetNoneChosen(shown < 0);
  fDontSwitchStation = wasFilling;
}

void TDBMainForm::SwitchStation(const std::string& iStation) {
  if (fDontSwitchStation) return;
  if (std::none_of(fStations.begin(), fStations.end(), [&](const TDBStationInfo& s) { return s.ID == iStation; }))
    return;
  fStation = iStation;
  fModel->SetStation(iStation);
  UpdateCaption();
  for (QAction* entry : fStationMenu->actions())
    if (entry->isCheckable()) entry->setChecked(entry->data().toString().toStdString() == iStation);
  fDontSwitchStation = true;
  int group = fGroupTabs->currentIndex();
  if (group < 0 || group >= static_cast<int>(fStationGroups.size()) ||
      fStationGroups[static_cast<size_t>(group)].IndexOfStation(iStation) < 0) {
    fGroupTabs->setCurrentIndex(0);
    group = 0;
  }
  FillStationTabs(group);
  fDontSwitchStation = false;
  fStatus->setText(DBText("Loading..."));
}

void TDBMainForm::UpdateCaption() {
  const std::string databaseCaption = fAccess->GetDatabaseCaption();
  std::string caption = "SkarvelDB - " + (databaseCaption.empty() ? fAccess->GetDatabaseID() : databaseCaption);
  if (fStations.size() > 1)
    for (const auto& station : fStations)
      if (station.ID == fStation) caption += " - " + station.Name;
  if (const std::string name = fInstance.GetInstanceName(); !name.empty()) caption = name + " - " + caption;
  setWindowTitle(QString::fromStdString(caption));
}

bool TDBMainForm::StationTabLooksChosen(int iTab) const {
  return static_cast<const TStationTabBar*>(fStationTabs)->LooksChosen(iTab);
}

bool TDBMainForm::IsFolderNode(const QTreeWidgetItem* iNode) const {
  return iNode && iNode->data(0, BrowseKindRole).toInt() == bkFolder;
}

void TDBMainForm::UpdateActions() {
  const QTreeWidgetItem* node = fBrowser->currentItem();
  const bool folder = IsFolderNode(node);
  const bool folderRoot = node && node->data(0, FolderRootRole).toBool();
  const bool folderManager = fUserLevel >= dbulFolderManager;
  const bool manager = fUserLevel >= dbulManager;
  const bool selected = fList->selectionModel() && fList->selectionModel()->hasSelection();
  // The Del key deletes what the focused widget shows: the tree's folder or the list's items.
  QWidget* focused = focusWidget();
  auto holdsFocus = [&](QWidget* iWidget) { return focused && (focused == iWidget || iWidget->isAncestorOf(focused)); };
  fNewFolderAction->setEnabled(folderManager && (folder || folderRoot));
  fRenameFolderAction->setEnabled(folderManager && folder);
  fDeleteFolderAction->setEnabled(folderManager && folder && holdsFocus(fBrowser));
  fDeleteItemAction->setEnabled(manager && selected && fList->currentIndex().isValid() && holdsFocus(fList));
  fImportFilesAction->setEnabled(manager && (fKind == bkUnsorted || fKind == bkFolder));
  fNewItemAction->setEnabled(manager && (fKind == bkUnsorted || fKind == bkFolder));
  fCutAction->setEnabled(selected && ((folderManager && fKind == bkFolder) ||
                                      (manager && (fKind == bkArtist || fKind == bkAttributeValue ||
                                                   fKind == bkItemType))));
  const qsizetype rows = fList->selectionModel() ? fList->selectionModel()->selectedRows().size() : 0;
  fDuplicateAction->setVisible(manager && rows == 1);
  fMassEditAction->setVisible(rows > 1);
  fExportAction->setVisible(fMayDownloadFiles && rows > 0);
  fExportSMDAction->setVisible(fMayDownloadFiles && rows > 0);
  fShowInExplorerAction->setVisible(rows == 1 && !SelectedLocalFile().empty());
  fDarkModeAction->setChecked(fSkinManager && fSkinManager->GetMode() == smDark);
}

void TDBMainForm::SetDarkMode(bool iDark) {
  if (fSkinManager) fSkinManager->SetMode(iDark ? smDark : smLight);
  fDarkModeAction->setChecked(fSkinManager && fSkinManager->GetMode() == smDark);
}

TDatabaseSearchFields TDBMainForm::SearchFields() const {
  return TDatabaseSearchFields::FromOrdinals(GetSearchFieldMenuSelection(*fSearchMenu, fFirstSearchField));
}

void TDBMainForm::SetSearchFields(TDatabaseSearchFields iFields) {
  const QList<QAction*> actions = fSearchMenu->actions();
  for (int i = 0; i < TEnum<TDatabaseSearchField>::Count() && fFirstSearchField + i < actions.size(); ++i)
    actions[fFirstSearchField + i]->setChecked(iFields.Contains(static_cast<TDatabaseSearchField>(i)));
}

void TDBMainForm::SetRecursiveFolders(bool iOn) {
  if (fRecursiveAction->isChecked() != iOn) {
    fRecursiveAction->setChecked(iOn);  // comes back here through the signal
    return;
  }
  if (fKind == bkFolder) Navigate(fKind, fValue);
}

bool TDBMainForm::RecursiveFolders() const { return fRecursiveAction->isChecked(); }

void TDBMainForm::SetItemColors(TDBItemListModel::TItemColors iMode) {
  fModel->SetItemColors(iMode, fList->horizontalHeader()->logicalIndex(0));
  fItemColorActions[iMode]->setChecked(true);
}

void TDBMainForm::ShowLibraryColumn(int iColumn, bool iShown) {
  // The title stays: a list without it cannot be read.
  if (iColumn == TDBItemListModel::colTitle && !iShown) return;
  fList->setColumnHidden(iColumn, !iShown);
}

void TDBMainForm::BuildPreviewBar(QWidget* iParent) {
  fPreviewBar = new QWidget(iParent);
  auto* bar = new QHBoxLayout(fPreviewBar);
  bar->setContentsMargins(0, 2, 0, 2);
  auto button = [&](QStyle::StandardPixmap iIcon, const char* iHint) {
    auto* b = new QToolButton(fPreviewBar);
    b->setIcon(style()->standardIcon(iIcon));
    b->setToolTip(DBText(iHint));
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
  };
  fPFLStart = button(QStyle::SP_MediaPlay, "Preview");
  fPFLStart->setCheckable(true);
  fPFLStop = button(QStyle::SP_MediaStop, "Stop Preview");
  fPFLStop->setCheckable(true);
  fPFLSlider = new QSlider(Qt::Horizontal, fPreviewBar);
  fPFLSlider->setRange(0, PFLSliderSteps + 1);
  bar->addWidget(fPFLSlider, 1);
  fPFLTime = new QLabel(fPreviewBar);
  fPFLTime->setMinimumWidth(fPFLTime->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 / 00:00:00")) + 8);
  fPFLTime->setAlignment(Qt::AlignCenter);
  bar->addWidget(fPFLTime);
  fPFLEnd = button(QStyle::SP_MediaSeekForward, "Jump to End");
  fOnAirMark = new TPreListenOnAirMark(fPreviewBar, fInstance, {DBMANAGER_PREVIEW_ROUTING_NODE});
  bar->addWidget(fOnAirMark);
  bar->addSpacing(12);
  fModeGroup = new QButtonGroup(this);
  fModeGroup->setExclusive(true);
  const char* const captions[] = {"Properties", "Preview", "Insert into Playlist", "Insert into Playout"};
  const char* const hints[] = {"Double click shows the item's properties", "Double click previews the item",
                               "Double click inserts the item into the playlist",
                               "Double click inserts the item into the playout"};
  for (int m = dcmProperties; m <= dcmInsertPlayout; ++m) {
    auto* b = new QToolButton(fPreviewBar);
    b->setText(DBText(captions[m]));
    b->setToolTip(DBText(hints[m]));
    b->setCheckable(true);
    b->setAutoRaise(true);
    fModeGroup->addButton(b, m);
    bar->addWidget(b);
    fModeButtons[m] = b;
  }
  // This window edits no playlist: only the playout's copy of it inserts anywhere.
  fModeButtons[dcmInsertPlaylist]->setVisible(false);
  fModeButtons[dcmInsertPlayout]->setVisible(false);

  connect(fPFLStart, &QToolButton::clicked, this, [this] { StartPFLOfSelection(); });
  connect(fPFLStop, &QToolButton::clicked, this, [this] { StopPFL(); });
  connect(fPFLEnd, &QToolButton::clicked, this, [this] { EndMonPFL(); });
  connect(fPFLSlider, &QSlider::valueChanged, this, [this](int iValue) {
    if (!fPFLTicking) SeekPFL(iValue);
  });
  connect(fList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    fPFLStart->setEnabled(fPreview || !SelectedIDs().empty());
  });
  // Items of another list dropped on the bar are previewed.
  fPreviewBar->setAcceptDrops(true);
  fPreviewBar->installEventFilter(this);
  fPFLTimer = new QTimer(this);
  fPFLTimer->setInterval(100);
  connect(fPFLTimer, &QTimer::timeout, this, &TDBMainForm::TickPFL);
}

void TDBMainForm::StartPFL(const IPlaylistItemPtr& iItem) {
  StopPFL();
  if (!iItem) return;
  try {
    auto creators = fInstance.GetService<IAudioCreators>();
    if (!creators) throw Exception("No audio engine is registered");
    IAudioSourcePtr source = iItem->BuildSource(apPFL);
    IAudioSinkPtr sink = creators->CreatePlaybackSink(DBMANAGER_PREVIEW_ROUTING_NODE);
    ISourceControlPtr control = CreateSourceControl(fInstance, sckExtPFL, source, sink);
    control->Play();
    fPreview = control;
  } catch (const std::exception& e) {
    fPreview.reset();
    UpdatePFLControls();
    ShowError(TranslateFmt("Error playing item: %s", {e.what()}));
    return;
  }
  fPFLTimer->start();
  UpdatePFLControls();
}

void TDBMainForm::StartPFLOfSelection() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty()) {
    UpdatePFLControls();
    return;
  }
  IPlaylistItemPtr item;
  if (!Guarded([&] { item = fAccess->CreatePlaylistItem(ids.front(), false); })) {
    UpdatePFLControls();
    return;
  }
  StartPFL(item);
}

void TDBMainForm::StopPFL() {
  if (fPFLTimer) fPFLTimer->stop();
  if (fPreview) {
    ISourceControlPtr preview = std::move(fPreview);
    fPreview.reset();
    try {
      preview->Stop();
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  }
  if (fPFLStart) UpdatePFLControls();
}

void TDBMainForm::EndMonPFL() {
  if (!fPreview || !fPreview->IsCueable()) return;
  fPreview->EndMon(-1);
  UpdatePFLControls();
}

void TDBMainForm::SeekPFL(int iSliderValue) {
  if (!fPreview || !fPreview->IsCueable()) return;
  fPreview->SetPosition(std::min(iSliderValue, PFLSliderSteps) / static_cast<double>(PFLSliderSteps) *
                        fPreview->GetDuration());
  fPreview->Play();
}

void TDBMainForm::UpdatePFLControls() {
  const bool cueable = fPreview && fPreview->IsCueable();
  fPFLSlider->setEnabled(cueable);
  fPFLEnd->setEnabled(cueable);
  fPFLStart->setChecked(fPreview != nullptr);
  fPFLStop->setEnabled(fPreview != nullptr);
  fPFLStop->setChecked(fPreview == nullptr);
  fPFLStart->setEnabled(!SelectedIDs().empty() || fPreview);
  if (!fPreview) {
    fPFLTicking = true;
    fPFLSlider->setValue(0);
    fPFLTicking = false;
    fPFLTime->setText(QStringLiteral("---"));
    fPreviewBar->setToolTip(QString());
    return;
  }
  fPreviewBar->setToolTip(QString::fromStdString(PreviewText(fPreview->GetItem())));
  if (!cueable) fPFLTime->setText(QStringLiteral("---"));
  TickPFL();
}

void TDBMainForm::TickPFL() {
  if (!fPreview || !fPreview->IsCueable()) return;
  const TTimeValue duration = fPreview->GetDuration();
  if (duration <= 0) return;
  const TTimeValue position = std::clamp(fPreview->GetPosition(), 0.0, duration);
  fPFLTicking = true;
  fPFLSlider->setValue(static_cast<int>(std::lround(position / duration * PFLSliderSteps)));
  fPFLTicking = false;
  fPFLTime->setText(QString::fromStdString(FormatSecondsHMS(std::floor(position)) + " / " +
                                           FormatSecondsHMS(std::floor(duration - position))));
}

void TDBMainForm::changeEvent(QEvent* iEvent) {
  QMainWindow::changeEvent(iEvent);
  // A minimised window plays no preview, as a hidden one does not.
  if (iEvent->type() == QEvent::WindowStateChange && isMinimized()) StopPFL();
}

void TDBMainForm::hideEvent(QHideEvent* iEvent) {
  QMainWindow::hideEvent(iEvent);
  if (!iEvent->spontaneous()) StopPFL();
}

void TDBMainForm::SetDoubleClickMode(TDoubleClickMode iMode) {
  if (fModeButtons[iMode]->isHidden() && iMode != dcmProperties && iMode != dcmPreview) iMode = dcmProperties;
  fModeButtons[iMode]->setChecked(true);
}

TDBMainForm::TDoubleClickMode TDBMainForm::DoubleClickMode() const {
  const int id = fModeGroup->checkedId();
  return id < 0 ? dcmProperties : static_cast<TDoubleClickMode>(id);
}

void TDBMainForm::ItemDoubleClicked() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty()) return;
  switch (DoubleClickMode()) {
    case dcmProperties:
      OpenItemEditor(ids.front());
      break;
    case dcmPreview:
      StartPFLOfSelection();
      break;
    case dcmInsertPlaylist:
      break;  // no playlist is edited here
    case dcmInsertPlayout:
      InsertSelectedItems();
      break;
  }
}

void TDBMainForm::OpenItemEditor(const std::string& iID) {
  // An item has one window: an open one comes to the front.
  for (TEditPlaylistItemForm* open : TEditPlaylistItemForm::Dialogs())
    if (open->parentWidget() == this && open->Item() && open->Item()->GetDatabaseID() == iID) {
      if (open->isMinimized()) open->showNormal();
      open->raise();
      open->activateWindow();
      return;
    }
  IPlaylistItemPtr item;
  try {
    item = fAccess->CreatePlaylistItem(iID, false);
  } catch (const std::exception& e) {
    ShowError(TranslateFmt("Error loading item: %s", {e.what()}));
    return;
  }
  bool readOnly = true;
  try {
    readOnly = fAccess->GetDBPermissions()->GetUserLevel() < dbulManager;
  } catch (const std::exception&) {
    // without the user's level the item is only shown
  }
  auto* dialog = new TEditPlaylistItemForm(this, fInstance, item, omDefault, false, readOnly, false, fAccess, fStation);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->OnSave = [this](TEditPlaylistItemForm& iDialog, bool& ioAccept) {
    ioAccept = Guarded([&] { fAccess->UpdatePlaylistItem(iDialog.Item()); });
    if (ioAccept) fModel->Reload();
  };
  dialog->show();
}

void TDBMainForm::BuildBrowser() {
  fFilling = true;
  fBrowser->clear();
  BrowseNode(nullptr, fBrowser, DBText("Everything"), bkEverything);
  BrowseNode(nullptr, fBrowser, DBText("Unsorted"), bkUnsorted);
  QTreeWidgetItem* folders = BrowseNode(nullptr, fBrowser, DBText("Folders"), bkNone);
  folders->setData(0, FolderRootRole, true);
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
    MakeLazy(BrowseNode(nullptr, fBrowser, DBText("Artists"), bkNone), lnArtists);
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
    MakeLazy(BrowseNode(nullptr, fBrowser, DBText("Attributes"), bkNone), lnAttributes);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  fFilling = false;
}

void TDBMainForm::ExpandBrowserNode(QTreeWidgetItem* iNode) {
  const auto loads = static_cast<TLazyNode>(iNode ? iNode->data(0, LazyRole).toInt() : 0);
  if (loads == lnNone || iNode->childCount() > 0) return;
  const std::string attribute = iNode->data(0, BrowseValueRole).toString().toStdString();
  auto parameters = TStringsAdapter::Create();
  switch (loads) {
    case lnArtists: parameters->Add("artists"); break;
    case lnAttributes: parameters->Add("attributes"); break;
    default:
      parameters->Add("attributevalues");
      parameters->Add("name=" + attribute);
      if (iNode->data(0, RangeLevelRole).toInt() >= 0)
        parameters->Add("prefix=" + iNode->data(0, BrowseValue2Role).toString().toStdString());
      break;
  }
  if (loads == lnArtists) {
    AddArtistPage(iNode, nullptr);
    return;
  }
  std::vector<std::string> names;
  if (!ReadBrowserNames(parameters, names)) return;
  auto natural = [](const std::string& a, const std::string& b) { return CompareTextNatural(a, b) < 0; };
  if (loads == lnAttributes) {
    std::sort(names.begin(), names.end(), natural);
    for (const auto& name : names) MakeLazy(BrowseNode(iNode, nullptr, QString::fromStdString(name), bkAttribute, name), lnAttributeValues);
  } else {
    TAttributeKind kind = akSingleLine;
    for (const auto& column : fModel->AttributeColumns())
      if (column.Name == attribute) kind = column.Kind;
    for (const auto& node : GroupAttributeValues(names, kind, iNode->data(0, RangeLevelRole).toInt(),
                                                 iNode->data(0, BrowseValue2Role).toString().toStdString())) {
      QTreeWidgetItem* child = BrowseNode(iNode, nullptr, QString::fromStdString(node.Caption),
                                          node.Range ? bkAttributeRange : bkAttributeValue, attribute, node.Value);
      if (node.Range) MakeLazy(child, lnAttributeValues, node.Level);
    }
  }
  if (iNode->childCount() == 0) iNode->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool TDBMainForm::ReadBrowserNames(const IStringsPtr& iParameters, std::vector<std::string>& oNames) {
  IPersistentArrayPtr answer;
  if (!Guarded([&] {
        answer = std::dynamic_pointer_cast<IPersistentArray>(
            fAccess->ProcessRequestForStation("GET", "/items", fStation, iParameters));
      }) ||
      !answer)
    return false;
  for (int i = 0; i < answer->GetCount(); ++i) {
    IPersistentStoragePtr entry = answer->GetItem(i);
    if (auto object = std::dynamic_pointer_cast<IPersistentObject>(entry))
      oNames.push_back(object->FindString("Name", ""));
    else if (auto text = std::dynamic_pointer_cast<IPersistentString>(entry))
      oNames.push_back(text->GetValue());
  }
  return true;
}

void TDBMainForm::AddArtistPage(QTreeWidgetItem* iArtists, QTreeWidgetItem* iMore) {
  auto parameters = TStringsAdapter::Create();
  parameters->Add("artists");
  parameters->Add("pagesize=" + std::to_string(fArtistPageSize));
  if (iMore) parameters->Add("after=" + iMore->data(0, MoreArtistsRole).toString().toStdString());
  std::vector<std::string> names;
  if (!ReadBrowserNames(parameters, names)) return;
  const bool wasFilling = fFilling;
  fFilling = true;
  // The node that read this page goes; the focus it had moves to the page's first artist.
  const bool moreFocused = iMore && fBrowser->currentItem() == iMore;
  delete iMore;
  // The pages come in the database's order; the tree shows the names read in
  // natural order ("Band 9" before "Band 10"), "(not set)" first.
  int named = 0;
  QTreeWidgetItem* first = nullptr;
  for (const auto& name : names) {
    QTreeWidgetItem* node =
        BrowseNode(nullptr, nullptr, name.empty() ? DBText("(not set)") : QString::fromStdString(name), bkArtist, name);
    int low = 0, high = iArtists->childCount();
    while (low < high) {
      const int middle = (low + high) / 2;
      QTreeWidgetItem* other = iArtists->child(middle);
      const bool before = !other->data(0, MoreArtistsRole).isNull() ||
                          CompareTextNatural(name, other->data(0, BrowseValueRole).toString().toStdString()) < 0;
      if (before)
        high = middle;
      else
        low = middle + 1;
    }
    iArtists->insertChild(low, node);
    if (!first) first = node;
    if (!name.empty()) ++named;
  }
  // A full page may have more behind it.
  if (named >= fArtistPageSize) {
    QTreeWidgetItem* more = BrowseNode(iArtists, nullptr, DBText("More..."), bkNone);
    more->setData(0, MoreArtistsRole, QString::fromStdString(names.back()));
    more->setForeground(0, fBrowser->palette().brush(QPalette::Disabled, QPalette::Text));
  }
  fFilling = wasFilling;
  if (iArtists->childCount() == 0) iArtists->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  if (moreFocused && first) fBrowser->setCurrentItem(first);
  // The next page follows at once when this one leaves the "More..." node in view.
  QTimer::singleShot(0, this, [this] { ReadArtistPagesInView(); });
}

void TDBMainForm::ReadArtistPagesInView() {
  if (!fBrowser->isVisible()) return;
  const QRect view = fBrowser->viewport()->rect();
  for (QTreeWidgetItemIterator it(fBrowser); *it; ++it)
    if (!(*it)->data(0, MoreArtistsRole).isNull() && (*it)->parent() && (*it)->parent()->isExpanded() &&
        fBrowser->visualItemRect(*it).intersects(view)) {
      AddArtistPage((*it)->parent(), *it);
      return;
    }
}

void TDBMainForm::BrowserChanged(QTreeWidgetItem* iItem) {
  if (fFilling || !iItem) return;
  // "More..." below the artists reads their next page.
  if (!iItem->data(0, MoreArtistsRole).isNull()) {
    // Not while the tree tells of the node: reading the page removes it.
    QTimer::singleShot(0, this, [this] {
      if (QTreeWidgetItem* more = fBrowser->currentItem(); more && !more->data(0, MoreArtistsRole).isNull())
        AddArtistPage(more->parent(), more);
    });
    return;
  }
  // A group node ("Folders", "Item Types", ...) shows nothing.
  Navigate(static_cast<TBrowseKind>(iItem->data(0, BrowseKindRole).toInt()),
           iItem->data(0, BrowseValueRole).toString().toStdString(),
           iItem->data(0, BrowseValue2Role).toString().toStdString());
}

void TDBMainForm::Navigate(TBrowseKind iKind, const std::string& iValue, const std::string& iValue2) {
  fSelectWhenLoaded.clear();
  fSearchShown = false;
  fKind = iKind;
  fValue = iValue;
  fValue2 = iValue2;
  // The browser follows, without navigating a second time.
  auto shows = [&](const QTreeWidgetItem* iNode) {
    return iNode && iNode->data(0, BrowseKindRole).toInt() == iKind &&
           iNode->data(0, BrowseValueRole).toString().toStdString() == iValue &&
           iNode->data(0, BrowseValue2Role).toString().toStdString() == iValue2;
  };
  fFilling = true;
  if (!shows(fBrowser->currentItem()))
    for (QTreeWidgetItemIterator it(fBrowser); *it; ++it)
      if (shows(*it)) {
        fBrowser->setCurrentItem(*it);
        break;
      }
  fFilling = false;
  switch (iKind) {
    case bkEverything:
      fNodeFilter = {};
      break;
    case bkUnsorted:
      fNodeFilter = {"folder=unsorted"};
      break;
    case bkFolder:
      fNodeFilter = {"folder=" + iValue};
      if (RecursiveFolders()) fNodeFilter.push_back("recursive=true");
      break;
    case bkItemType:
      fNodeFilter = {"type=" + iValue};
      break;
    case bkStorage:
      fNodeFilter = {"storage=" + iValue};
      break;
    case bkArtist:
      fNodeFilter = {"artist=" + iValue};
      break;
    case bkAttribute:
      fNodeFilter = {"attribute=" + iValue};
      break;
    case bkAttributeValue:
      fNodeFilter = {"attribute=" + iValue, "value=" + iValue2};
      break;
    case bkAttributeRange:
      fNodeFilter = {"attribute=" + iValue, "prefix=" + iValue2};
      break;
    case bkNone:
      fNodeFilter = {};
      break;
  }
  ShowSelection(fNodeFilter, iKind == bkNone);
  UpdateActions();
}

void TDBMainForm::SetFilterMode(bool iFilter) {
  fFilterMode = iFilter;
  if (fFilterAction->isChecked() != iFilter) fFilterAction->setChecked(iFilter);
  fSearch->setPlaceholderText(iFilter ? DBText("Filter...") : DBText("Search..."));
  {
    const QSignalBlocker quiet(fSearch);
    fSearch->clear();
  }
  fModel->SetTextFilter({}, TEnumSet<TDatabaseSearchFields>::FromIntegerSet(DefaultSearchFields));
  if (fSearchShown) Navigate(fKind, fValue, fValue2);
}

void TDBMainForm::Search(const std::string& iText) {
  const QString text = QString::fromStdString(iText).trimmed();
  if (fFilterMode) {
    // The list filters the rows it shows; the browser's choice stays.
    fModel->SetTextFilter(text.toStdString(), SearchFields());
    UpdateStatus();
    return;
  }
  if (text.isEmpty()) {
    Navigate(fKind, fValue, fValue2);
    return;
  }
  std::vector<std::string> lines = fFilterMode ? fNodeFilter : std::vector<std::string>{};
  lines.push_back("search=" + text.toStdString());
  lines.push_back("fields=" + TEnumSet<TDatabaseSearchFields>::ToString(SearchFields()));
  if (!fFilterMode) {
    // A search of the whole library wants a few letters and may stop at a number of items.
    auto config = fInstance.GetConfig();
    const int minChars = config ? config->ReadInteger("gui", "DatabaseSearch", "MinChars", 0) : 0;
    const int limit = config ? config->ReadInteger("gui", "DatabaseSearch", "Limit", 0) : 0;
    if (text.size() < minChars) {
      ShowError(TranslateFmt("Please enter at least %d characters.", {std::to_string(minChars)}));
      return;
    }
    if (limit > 0) lines.push_back("limit=" + std::to_string(limit));
  }
  fSearchShown = true;
  ShowSelection(lines, fFilterMode && fKind == bkNone);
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
  const std::string value = fValue, value2 = fValue2;
  BuildBrowser();
  Navigate(kind, value, value2);
}

std::string TDBMainForm::CurrentFolder() const { return fKind == bkFolder ? fValue : std::string(); }

void TDBMainForm::UpdateStatus() {
  if (!fModel->Error().empty()) {
    fStatus->setText(QString::fromStdString(fModel->Error()));
    return;
  }
  if (fModel->Filtering() && !fModel->Ready()) {
    // The filter's work so far: the rows it kept, and how far it looked.
    const int total = fModel->FilterTotal();
    const int percent = total > 0 ? static_cast<int>(int64_t{100} * fModel->FilterScanned() / total) : 0;
    fStatus->setText(QString::fromStdString(
        TranslateFmt("Filtering... %s items found (%s%%)", {std::to_string(fModel->rowCount()), std::to_string(percent)})));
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

std::string TDBMainForm::InboxFolder() const {
  std::string folder = fAccess->GetInboxFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

int TDBMainForm::InboxCount() const {
  const std::string folder = InboxFolder();
  if (folder.empty()) return 0;
  try {
    return static_cast<int>(DBImportTasksOfFolder(fInstance, folder, false).Count());
  } catch (const std::exception&) {
    return 0;  // an inbox that cannot be read holds nothing to import
  }
}

void TDBMainForm::UpdateInboxCaption() {
  const bool usable = !InboxFolder().empty() && fUserLevel >= dbulManager;
  fInboxAction->setEnabled(usable);
  const int count = usable ? InboxCount() : 0;
  fInboxAction->setText(count > 0 ? DBText("Inbox") + QString(" (%1)").arg(count) : DBText("Inbox"));
}

void TDBMainForm::ImportInbox() {
  const std::string folder = InboxFolder();
  if (folder.empty() || fUserLevel < dbulManager) return;
  TDBImportFileTaskList tasks;
  if (!Guarded([&] { tasks = DBImportTasksOfFolder(fInstance, folder, false); })) return;
  if (tasks.Count() == 0) {
    GetMessageDialogService()->ShowMessageBox(
        {GetApplicationTitle(), TranslateFmt("There are no new audio files in your inbox folder (%s).", {folder}),
         mbiInformation, {mrOK}, mrOK});
    UpdateInboxCaption();
    return;
  }
  bool imported = false;
  // The inbox's files go where the tree's focus is.
  try {
    imported = ExecuteDBImportFiles(this, fInstance, fAccess, CurrentFolder(), false, tasks, fStation);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  if (imported) {
    // A file leaves the inbox once it is in the library; one that failed stays for another try.
    for (const auto& task : tasks) {
      if (!task.WasImported) continue;
      std::error_code ec;
      if (!std::filesystem::remove(task.LocalFilename, ec) || ec)
        ShowError(TranslateFmt("Error deleting %s: %s", {task.LocalFilename, ec ? ec.message() : std::string()}));
    }
    Reload();
  }
  UpdateInboxCaption();
}

void TDBMainForm::EditFocusedItem() {
  const QModelIndex current = fList->currentIndex();
  auto row = current.isValid() ? fModel->RowObject(current.row()) : nullptr;
  const std::string id = row ? row->FindString("DatabaseID", "") : std::string();
  if (id.empty()) return;
  if (EditDBItemProperties(this, fInstance, fAccess, fStation, id)) Reload();
}

bool TDBMainForm::ImportLibraryCommand() {
  std::string filename, classID;
  bool chosen = false;
  if (!Guarded([&] { chosen = fChooseLibraryFile && fChooseLibraryFile(filename, classID); }) || !chosen) return false;
  return ImportLibrary(filename, classID);
}

bool TDBMainForm::ImportLibrary(const std::string& iFilename, const std::string& iClassID) {
  IPlaylistPtr modified = fInstance.GetFactory().CreatePlaylist();
  IPlaylistPtr unidentified = fInstance.GetFactory().CreatePlaylist();
  const bool read = Guarded([&] {
    IDBLibraryImporterPtr importer = CreateDBLibraryImporter(fInstance, iClassID);
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Import Items"));
    importer->ImportFile(fAccess, iFilename, modified, unidentified, progress);
    // What the importer got past is not in the preview: the user learns why.
    if (IStringsPtr warnings = importer->GetWarnings(); warnings && warnings->GetCount() > 0) {
      std::string text = Translate("Parts of the file were skipped:");
      const int shown = std::min(warnings->GetCount(), 20);
      for (int i = 0; i < shown; ++i) text += "\n" + warnings->GetItem(i);
      if (warnings->GetCount() > shown)
        text += "\n" + TranslateFmt("... and %s more", {std::to_string(warnings->GetCount() - shown)});
      GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), text, mbiWarning, {mrOK}, mrOK});
    }
  });
  if (!read) return false;
  TDBImportPreviewForm preview(this, unidentified, modified, fAccess, fInstance);
  if (RunDBDialog(preview) != QDialog::Accepted) return false;
  IPlaylistPtr added = fInstance.GetFactory().CreatePlaylist();
  if (preview.GetAddNew())
    for (int i = 0; i < unidentified->GetCount(); ++i) {
      auto copy = std::dynamic_pointer_cast<IPlaylistItem>(unidentified->GetItem(i)->Clone());
      if (!copy) continue;
      if (preview.GetAddType() != pitUnknown) copy->SetItemType(preview.GetAddType());
      added->Add(copy);
    }
  bool stored = false;
  if (added->GetCount() > 0 || modified->GetCount() > 0)
    stored = Guarded([&] {
      auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Saving..."));
      fAccess->StoreLibraryImport(added, modified, preview.GetAddFolder(), progress);
    });
  Reload();
  return stored;
}

bool TDBMainForm::Guarded(const std::function<void()>& iTask) {
  try {
    iTask();
    return true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

bool TDBMainForm::Confirm(const std::string& iText) {
  return GetMessageDialogService()->ShowMessageBox(
             {GetApplicationTitle(), Translate(iText), mbiQuestion, {mrYes, mrNo}, mrNo}) == mrYes;
}

void TDBMainForm::SetOnInsertItems(TInsertItemsEvent iEvent) {
  fOnInsertItems = std::move(iEvent);
  fInsertAction->setVisible(static_cast<bool>(fOnInsertItems));
  fModeButtons[dcmInsertPlayout]->setVisible(static_cast<bool>(fOnInsertItems));
  if (fOnInsertItems && fWantPlayoutMode) SetDoubleClickMode(dcmInsertPlayout);
  if (!fOnInsertItems && DoubleClickMode() == dcmInsertPlayout) SetDoubleClickMode(dcmProperties);
}

std::string TDBMainForm::DatabaseID() const { return fAccess->GetDatabaseID(); }

void TDBMainForm::InsertSelectedItems() {
  if (!fOnInsertItems) return;
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty()) return;
  IPlaylistPtr items;
  if (!Guarded([&] { items = fAccess->CreatePlaylistItemMulti(ids, false); })) return;
  if (items && items->GetCount() > 0) fOnInsertItems(items);
}

std::vector<std::string> TDBMainForm::SelectedIDs() const {
  std::vector<std::string> ids;
  QModelIndexList rows = fList->selectionModel() ? fList->selectionModel()->selectedRows() : QModelIndexList();
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& row : rows)
    if (int key = fModel->KeyAt(row.row()); key > 0) ids.push_back(std::to_string(key));
  return ids;
}

std::string TDBMainForm::ClipboardFormat() const {
  return "application/x-skarveldb-librarytreeview-" + fAccess->GetDatabaseID();
}

void TDBMainForm::PutOnClipboard(const char* iOperation) {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty()) return;
  auto data = CreatePersistentObject();
  data->SetString("Operation", iOperation);
  auto state = data->CreateObject("State");
  state->SetString("Type", BrowseKindKeys[fKind]);
  if (!fValue.empty()) state->SetString("Value", fValue);
  if (!fValue2.empty()) state->SetString("Value2", fValue2);
  auto items = data->CreateArray("Items");
  for (const auto& id : ids) items->AddString(id);
  auto* mime = new QMimeData;
  mime->setData(QString::fromStdString(ClipboardFormat()), QByteArray::fromStdString(data->AsJSon(true, false)));
  QGuiApplication::clipboard()->setMimeData(mime);
}

void TDBMainForm::Cut() { PutOnClipboard("Cut"); }
void TDBMainForm::Copy() { PutOnClipboard("Copy"); }

bool TDBMainForm::ReadClipboard(std::string& oOperation, TBrowseKind& oKind, std::string& oValue,
                                std::string& oValue2, std::vector<std::string>& oItems) const {
  try {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    const QString format = QString::fromStdString(ClipboardFormat());
    if (!mime || !mime->hasFormat(format)) return false;
    auto data = std::dynamic_pointer_cast<IPersistentObject>(JSONToPersistentStorage(mime->data(format).toStdString()));
    if (!data) return false;
    oOperation = data->FindString("Operation", "Copy") == "Cut" ? "Cut" : "Copy";
    auto state = data->FindObjectOrEmpty("State");
    const std::string kind = state->FindString("Type", "None");
    oKind = bkNone;
    for (int k = 0; k <= bkAttributeRange; ++k)
      if (kind == BrowseKindKeys[k]) oKind = static_cast<TBrowseKind>(k);
    oValue = state->FindString("Value", "");
    oValue2 = state->FindString("Value2", "");
    oItems.clear();
    auto items = data->FindArrayOrEmpty("Items");
    for (int i = 0; i < items->GetCount(); ++i) oItems.push_back(items->GetItem(i)->AsString()->GetValue());
    return !oItems.empty();
  } catch (const std::exception&) {
    return false;  // whatever else is on the clipboard cannot be pasted here
  }
}

bool TDBMainForm::CanPaste() const {
  std::string operation, value, value2;
  TBrowseKind kind = bkNone;
  std::vector<std::string> items;
  if (!ReadClipboard(operation, kind, value, value2, items)) return false;
  TDBUserLevel level = dbulReadOnly;
  try {
    level = fAccess->GetDBPermissions()->GetUserLevel();
  } catch (const std::exception&) {
    return false;
  }
  switch (fKind) {
    case bkFolder:
      return level >= dbulFolderManager && !(kind == bkFolder && value == fValue);
    case bkUnsorted:
      return level >= dbulFolderManager && operation == "Cut" && kind != bkUnsorted;
    case bkArtist:
      return level >= dbulManager && !(kind == bkArtist && value == fValue);
    case bkAttributeValue:
      return level >= dbulManager && !(kind == bkAttributeValue && value == fValue && value2 == fValue2);
    case bkItemType:
      return level >= dbulManager && !(kind == bkItemType && value == fValue);
    default:
      return false;
  }
}

bool TDBMainForm::RewriteItems(const std::vector<std::string>& iIDs,
                               const std::function<void(IPlaylistItem&)>& iChange) {
  return Guarded([&] {
    IPlaylistPtr items;
    {
      auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Loading..."), acAlways);
      items = fAccess->CreatePlaylistItemMulti(iIDs, false, progress);
    }
    if (!items) return;
    for (int i = 0; i < items->GetCount(); ++i) iChange(*items->GetItem(i));
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Saving..."));
    fAccess->UpdatePlaylistItems(items, progress);
  });
}

void TDBMainForm::Paste() {
  if (!CanPaste()) return;
  std::string operation, value, value2;
  TBrowseKind kind = bkNone;
  std::vector<std::string> items;
  ReadClipboard(operation, kind, value, value2, items);
  auto upload = CreatePersistentArray();
  for (const auto& id : items) upload->AddString(id);
  auto parameters = TStringsAdapter::Create();
  bool pasted = false;
  switch (fKind) {
    case bkFolder:
      pasted = Guarded([&] {
        if (operation == "Cut" && kind == bkFolder)
          parameters->Add("movefrom=" + value);
        else
          parameters->Add(operation == "Copy" ? "add" : "move");
        fAccess->ProcessRequestForStation("POST", "/folders/" + fValue + "/items", fStation, parameters, upload);
      });
      break;
    case bkUnsorted:
      pasted = Guarded([&] {
        parameters->Add("deletefromallfolders");
        fAccess->ProcessRequestForStation("POST", "/items", fStation, parameters, upload);
      });
      break;
    case bkArtist:
      pasted = RewriteItems(items, [&](IPlaylistItem& ioItem) { ioItem.SetArtist(fValue); });
      break;
    case bkAttributeValue:
      pasted = RewriteItems(items, [&](IPlaylistItem& ioItem) { ioItem.GetAttributes()->SetValue(fValue, fValue2); });
      break;
    case bkItemType: {
      const TPlaylistItemType type = TEnum<TPlaylistItemType>::FromKey(fValue, pitUnknown);
      pasted = RewriteItems(items, [&](IPlaylistItem& ioItem) { ioItem.SetItemType(type); });
      break;
    }
    default:
      break;
  }
  if (!pasted) return;
  for (const auto& id : items)
    if (int key = 0; TryStrToInt32(id, key)) fSelectWhenLoaded.push_back(key);
  fModel->Reload();
}

void TDBMainForm::DeleteSelectedItems() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty() || fUserLevel < dbulManager) return;
  if (fKind == bkFolder) {
    const int choice = GetMessageDialogService()->ShowCommandLinkDialog(
        {GetApplicationTitle(), Translate("Delete from Library"),
         Translate("Do you want to delete the selected items from the database or remove them from this folder only?"),
         {Translate("Delete from database"), Translate("Remove from folder"), Translate("Cancel")}, 1, tiQuestion,
         true});
    if (choice == COMMAND_LINK_FIRST_ID) {
      DeleteItemsFromDatabase(ids);
    } else if (choice == COMMAND_LINK_FIRST_ID + 1) {
      Guarded([&] {
        auto upload = CreatePersistentArray();
        for (const auto& id : ids) upload->AddString(id);
        auto parameters = TStringsAdapter::Create();
        parameters->Add("delete");
        fAccess->ProcessRequestForStation("POST", "/folders/" + fValue + "/items", fStation, parameters, upload);
      });
    } else {
      return;
    }
  } else {
    if (!Confirm("Delete selected items from database? This cannot be undone.")) return;
    DeleteItemsFromDatabase(ids);
  }
  fModel->Reload();
}

int TDBMainForm::DeleteItemsFromDatabase(const std::vector<std::string>& iIDs) {
  int deleted = 0;
  std::vector<std::string> files;  // of the deleted items
  for (size_t i = 0; i < iIDs.size(); ++i) {
    try {
      const std::string file = fAccess->DeletePlaylistItem(iIDs[i]);
      if (!file.empty()) files.push_back(file);
      ++deleted;
    } catch (const std::exception& e) {
      const TModalResult answer = GetMessageDialogService()->ShowMessageBox(
          {GetApplicationTitle(), TranslateFmt("Error deleting item %s: %s", {iIDs[i], e.what()}), mbiError,
           {mrAbort, mrRetry, mrIgnore}, mrAbort});
      if (answer == mrAbort) break;
      if (answer == mrRetry) --i;
    }
  }
  OfferToDeleteFiles(files);
  return deleted;
}

void TDBMainForm::OfferToDeleteFiles(const std::vector<std::string>& iFiles) {
  if (iFiles.empty()) return;
  bool allowed = false;
  try {
    allowed = fAccess->GetDBPermissions()->GeneralPermissions.Contains(gpDeleteFiles);
  } catch (const std::exception&) {
    // without the user's permissions no file is offered
  }
  if (!allowed) return;
  // A file of the database server names this database; the question shows its path in the storage.
  std::string id;
  for (char c : fAccess->GetDatabaseID()) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) id += '\\';
    id += c;
  }
  const std::regex ownServerFile("^dbserver:" + id + ":(\\S+):(.*)$");
  bool yesToAll = false;
  for (const std::string& file : iFiles) {
    std::string shown = file;
    const TFileLocationKind kind = GetFileLocationKind(file);
    if (kind == flkDBServer) {
      std::smatch match;
      if (!std::regex_match(file, match, ownServerFile)) continue;
      shown = match[2].str();
    } else if (kind != flkFile) {
      continue;
    }
    if (!yesToAll) {
      const int choice = GetMessageDialogService()->ShowCommandLinkDialog(
          {GetApplicationTitle(), Translate("Confirmation"), TranslateFmt("Delete file \"%s\" from disk?", {shown}),
           {Translate("Yes"), Translate("Yes to All"), Translate("No"), Translate("No to All")}, 2, tiQuestion, true});
      if (choice == COMMAND_LINK_FIRST_ID + 3) break;
      if (choice != COMMAND_LINK_FIRST_ID && choice != COMMAND_LINK_FIRST_ID + 1) continue;
      yesToAll = choice == COMMAND_LINK_FIRST_ID + 1;
    }
    // The access deletes only files that lie in one of the database's storages.
    try {
      fAccess->DeleteFile(file);
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  }
}

void TDBMainForm::NewFolder() {
  UpdateActions();
  if (!fNewFolderAction->isEnabled()) return;
  std::string name;
  if (!fAskName(Translate("New Folder"), name)) return;
  if (Guarded([&] { fAccess->CreateFolder(name, fKind == bkFolder ? fValue : std::string()); })) Reload();
}

void TDBMainForm::RenameFolder() {
  if (fKind != bkFolder || fUserLevel < dbulFolderManager) return;
  QTreeWidgetItem* node = fBrowser->currentItem();
  std::string name = node ? node->text(0).toStdString() : std::string();
  if (!fAskName(Translate("Rename Folder"), name)) return;
  if (Guarded([&] {
        auto change = CreatePersistentObject();
        change->SetString("Name", name);
        fAccess->ProcessRequestForStation("PUT", "/folders/" + fValue, fStation, nullptr, change);
      }))
    Reload();
}

void TDBMainForm::DuplicateItem() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty() || fUserLevel < dbulManager) return;
  const bool added = Guarded([&] {
    IPlaylistItemPtr item = fAccess->CreatePlaylistItem(ids.front(), false);
    // Two items of one file would share the file's fate (replaced, deleted) behind each other's back.
    if (auto file = item->AsFile()) {
      const TFileLocationKind kind = GetFileLocationKind(file->GetFilename());
      if (kind == flkFile || kind == flkDBServer) throw EMessage(Translate("File items cannot be duplicated."));
    }
    item->SetDatabase("");
    item->SetDatabaseID("");
    fAccess->AddPlaylistItem(item, CurrentFolder());
  });
  if (added) fModel->Reload();
}

void TDBMainForm::DeleteFolder() {
  if (fKind != bkFolder || fUserLevel < dbulFolderManager || !Confirm("Do you really want to delete this folder?"))
    return;
  if (Guarded([&] { fAccess->ProcessRequestForStation("DELETE", "/folders/" + fValue, fStation); })) {
    BuildBrowser();
    Navigate(bkEverything);
  }
}

IPlaylistItemPtr TDBMainForm::DroppedPreviewItem(const QMimeData& iData, Qt::KeyboardModifiers iModifiers) {
  if (TPlaylistDropTarget::IsFrom(iData, this) || !TPlaylistDropTarget::HasPlaylist(iData)) return nullptr;
  IPlaylistPtr items = TPlaylistDropTarget::Playlist(fInstance, iData);
  if (!items || items->GetCount() == 0 || !items->GetItem(0)->IsPlayable()) return nullptr;
  if (iModifiers & Qt::ShiftModifier) return CreateHookContainer(fInstance, items);
  if (items->GetCount() == 1) return items->GetItem(0);
  auto container = CreateContainerFromPlaylist(fInstance, items, true);
  container->SetTitle(Translate("Selection PFL"));
  container->SetFadeDuration(fInstance.GetDefaultFadeDuration());
  container->SetInnerFadeDuration(fInstance.GetDefaultFadeDuration());
  return container;
}

bool TDBMainForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fBrowser->viewport()) return BrowserEvent(iEvent) || QMainWindow::eventFilter(iWatched, iEvent);
  if (iWatched == fPreviewBar) {
    const QEvent::Type type = iEvent->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
      return QMainWindow::eventFilter(iWatched, iEvent);
    auto* drop = static_cast<QDropEvent*>(iEvent);
    IPlaylistItemPtr item;
    try {
      if (drop->mimeData()) item = DroppedPreviewItem(*drop->mimeData(), drop->modifiers());
    } catch (const std::exception& e) {
      if (type == QEvent::Drop) ShowError(e.what());
    }
    if (!item) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) StartPFL(item);
    return true;
  }
  if (iWatched != fList->viewport()) return QMainWindow::eventFilter(iWatched, iEvent);
  auto droppedFiles = [](const QMimeData* iData) {
    std::vector<std::string> files;
    if (iData)
      for (const QUrl& url : iData->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
  };
  auto mayImport = [this] {
    try {
      return fAccess->GetDBPermissions()->GetUserLevel() >= dbulManager;
    } catch (const std::exception&) {
      return false;
    }
  };
  switch (iEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(iEvent);
      // Files from outside the program only; nothing is accepted from a reader.
      if (!drag->source() && !droppedFiles(drag->mimeData()).empty() && mayImport()) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(iEvent);
      std::vector<std::string> files = droppedFiles(drop->mimeData());
      if (drop->source() || files.empty() || !mayImport()) return true;
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      ImportFiles(files);
      return true;
    }
    default:
      return QMainWindow::eventFilter(iWatched, iEvent);
  }
}

void TDBMainForm::ImportFilesCommand() {
  UpdateActions();
  if (!fImportFilesAction->isEnabled()) return;
  std::vector<std::string> files = fChooseFiles ? fChooseFiles() : std::vector<std::string>{};
  if (!files.empty()) ImportFiles(files);
}

std::string TDBMainForm::SelectedLocalFile() const {
  QModelIndexList rows = fList->selectionModel() ? fList->selectionModel()->selectedRows() : QModelIndexList();
  if (rows.size() != 1) return {};
  IPersistentObjectPtr row = fModel->RowObject(rows.front().row());
  if (!row) return {};
  // The list keeps the name as this computer reaches it.
  std::string file = row->FindString("CacheFilename", "");
  if (file.empty()) file = row->FindString("Filename", "");
  return !file.empty() && GetFileLocationKind(file) == flkFile ? file : std::string();
}

void TDBMainForm::ShowInExplorer() {
  const std::string file = SelectedLocalFile();
  if (file.empty() || !fOpenFolder) return;
  const std::string folder = std::filesystem::path(file).parent_path().string();
  if (!fOpenFolder(folder)) ShowError(TranslateFmt("Cannot open the folder %s.", {folder}));
}

void TDBMainForm::ExportSelectedItems(bool iWithSMD) {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty() || !fMayDownloadFiles) return;
  IPlaylistPtr items;
  if (!Guarded([&] { items = fAccess->CreatePlaylistItemMulti(ids, false); }) || !items || items->GetCount() == 0)
    return;
  std::vector<IFilePlaylistItemPtr> files;
  for (int i = 0; i < items->GetCount(); ++i) {
    IFilePlaylistItemPtr file = items->GetItem(i)->AsFile();
    if (!file) {
      GetMessageDialogService()->ShowMessageBox(
          {GetApplicationTitle(), Translate("Only file items can be exported."), mbiInformation, {mrOK}, mrOK});
      return;
    }
    files.push_back(file);
  }
  const std::string start = GetDefaultDirectory(fInstance.GetConfig(), ddExportAudio, "");
  std::string target;
  std::vector<std::string> targets;
  if (files.size() == 1) {
    std::string extension = std::filesystem::path(files.front()->GetFilename()).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    if (!fChooseExportTarget ||
        !fChooseExportTarget(start, GetExportFilename(fInstance, files.front(), 1), extension, target))
      return;
    targets.push_back(target);
  } else {
    if (!fChooseExportTarget || !fChooseExportTarget(start, {}, {}, target)) return;
    for (size_t i = 0; i < files.size(); ++i)
      targets.push_back((std::filesystem::path(target) /
                         GetExportFilename(fInstance, files[i], static_cast<int>(i) + 1)).string());
  }
  try {
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Exporting..."), acNoErrors);
    IProgressIndicatorAccessPtr run =
        progress->StartProgressWithCount(static_cast<int64_t>(files.size()), rmNumber);
    for (size_t i = 0; i < files.size(); ++i) {
      IProgressIndicatorPtr step = run->CreateProgressIndicator(targets[i], true, acNoErrors);
      if (!ExportAudioFile(fInstance, files[i]->GetFilename(), targets[i], step) || !iWithSMD) continue;
      // The copy describes itself: the item (read for this export only) takes
      // the copy's name and writes the sidecar beside it.
      try {
        files[i]->SetFilename(targets[i]);
        files[i]->SaveSMD();
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception& e) {
        step->SetError(e.what());
      }
    }
  } catch (const EAbort&) {
    // cancelled: what was copied stays
  }
}

void TDBMainForm::MassEditSelectedItems() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.size() < 2) return;
  IPlaylistPtr items;
  if (!Guarded([&] {
        auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Loading..."), acAlways);
        items = fAccess->CreatePlaylistItemMulti(ids, false, progress);
      }) ||
      !items)
    return;
  if (!MassEditItems(this, fInstance, items, nullptr, fAccess, fUserLevel >= dbulManager)) return;
  Guarded([&] {
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Saving..."));
    fAccess->UpdatePlaylistItems(items, progress);
  });
  fModel->Reload();
}

void TDBMainForm::NewItemOfClass(const std::string& iClassID) {
  if (fUserLevel < dbulManager) return;
  IPlaylistItemPtr item;
  if (!Guarded([&] {
        item = std::dynamic_pointer_cast<IPlaylistItem>(
            fInstance.GetFactory().CreateObjectByClassID(IDBAddablePlaylistItem::IID, iClassID));
      }) ||
      !item)
    return;
  if (!AskStreamURL(fInstance, item)) return;
  OpenNewItemEditor(item);
}

void TDBMainForm::NewRemoteFileItem() {
  if (fUserLevel < dbulManager || !fAskRemoteFile) return;
  std::string url;
  if (!fAskRemoteFile(url)) return;
  url = Trim(url);
  if (url.empty()) return;
  IPlaylistItemPtr item;
  if (Guarded([&] { item = CreateImportedFileItem(fInstance, url, {}); }) && item) OpenNewItemEditor(item);
}

void TDBMainForm::OpenNewItemEditor(const IPlaylistItemPtr& iItem) {
  auto* dialog = new TEditPlaylistItemForm(this, fInstance, iItem, omDefault, false, false, false, fAccess, fStation);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->SetIsNew(true);
  const std::string folder = CurrentFolder();
  dialog->OnSave = [this, folder](TEditPlaylistItemForm& iDialog, bool& ioAccept) {
    ioAccept = false;
    try {
      if (!iDialog.Item()->GetDatabaseID().empty()) {  // stored by an earlier save of this window
        fAccess->UpdatePlaylistItem(iDialog.Item());
        ioAccept = true;
        fModel->Reload();
        return;
      }
      auto copy = std::dynamic_pointer_cast<IPlaylistItem>(iDialog.Item()->Clone());
      copy->SetDatabase(fAccess->GetDatabaseUniqueID());
      const std::string id = fAccess->AddPlaylistItem(copy, folder);
      // Saved again, the window's item is the library's item now.
      iDialog.Item()->SetDatabase(copy->GetDatabase());
      iDialog.Item()->SetDatabaseID(id);
      iDialog.SetIsNew(false);
      ioAccept = true;
    } catch (const EStorageNotFound& e) {
      ShowError(TranslateFmt("Cannot find this file in any Storage: %s", {e.what()}));
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
    if (ioAccept) fModel->Reload();
  };
  dialog->show();
}

namespace {

// What the steps of a status-bar progress report: nothing of their own.
class TSilentStep final : public IProgressIndicator,
                          public IProgressIndicatorAccess,
                          public ISimpleProgressIndicatorAccess,
                          public std::enable_shared_from_this<TSilentStep> {
 public:
  IProgressIndicatorAccessPtr StartProgress() override { return shared_from_this(); }
  IProgressIndicatorAccessPtr StartProgressWithCount(int64_t, TProgressRateMode) override { return shared_from_this(); }
  IProgressIndicatorAccessPtr StartProgressWithItems(const IStringsPtr&) override { return shared_from_this(); }
  ISimpleProgressIndicatorAccessPtr StartSimpleProgress(int64_t, TProgressRateMode) override {
    return shared_from_this();
  }
  IProgressIndicatorPtr CreateProgressIndicator(const std::string&, bool, TAutoClose) override {
    return shared_from_this();
  }
  TAbortRetryIgnore QueryAbortRetryIgnore(const std::string& iMessage) override {
    return AskAbortRetryIgnore(iMessage);
  }
  void SetResult(const std::string&) override {}
  void SetError(const std::string&) override {}
  void SetCurrentItem(const std::string&) override {}
  void SetPosition(int64_t) override {}
  void StepIt() override {}
};

class TStatusBarProgress final : public IProgressIndicator,
                                 public IProgressIndicatorAccess,
                                 public ISimpleProgressIndicatorAccess,
                                 public std::enable_shared_from_this<TStatusBarProgress> {
 public:
  TStatusBarProgress(QWidget* iForm, QProgressBar* iBar, QLabel* iStatus, std::string iTitle)
      : fForm(iForm), fBar(iBar), fStatus(iStatus), fTitle(std::move(iTitle)) {}
  ~TStatusBarProgress() override {
    if (!fStarted) return;
    if (fBar) fBar->hide();
    if (fStatus) fStatus->setText(fSavedStatus);
    if (fForm) fForm->setEnabled(true);
  }
  IProgressIndicatorAccessPtr StartProgress() override { return Start(0); }
  IProgressIndicatorAccessPtr StartProgressWithCount(int64_t iCount, TProgressRateMode) override {
    return Start(iCount);
  }
  IProgressIndicatorAccessPtr StartProgressWithItems(const IStringsPtr& iItems) override {
    return Start(iItems ? iItems->GetCount() : 0);
  }
  ISimpleProgressIndicatorAccessPtr StartSimpleProgress(int64_t iMax, TProgressRateMode) override {
    Start(iMax);
    return shared_from_this();
  }
  IProgressIndicatorPtr CreateProgressIndicator(const std::string&, bool, TAutoClose) override {
    StepIt();
    return std::make_shared<TSilentStep>();
  }
  TAbortRetryIgnore QueryAbortRetryIgnore(const std::string& iMessage) override {
    return AskAbortRetryIgnore(iMessage);
  }
  void SetResult(const std::string&) override {}
  void SetError(const std::string&) override {}
  void SetCurrentItem(const std::string&) override {}
  void SetPosition(int64_t iValue) override {
    fPosition = iValue;
    if (fMax <= 0 || !fBar) return;
    const int shown = static_cast<int>(
        std::min<int64_t>(1000, (std::max<int64_t>(iValue, 0) * 1000 + fMax / 2) / fMax));
    if (shown == fShown) return;
    fShown = shown;
    fBar->setValue(shown);
  }
  void StepIt() override { SetPosition(fPosition + 1); }

 private:
  IProgressIndicatorAccessPtr Start(int64_t iMax) {
    if (fStarted) throw EAssertionFailed("The progress has started already");
    fStarted = true;
    fMax = iMax;
    if (fMax > 0 && fBar) {
      fBar->setValue(0);
      fBar->show();
    }
    if (fStatus) {
      fSavedStatus = fStatus->text();
      fStatus->setText(QString::fromStdString(fTitle));
      fStatus->repaint();
    }
    if (fForm) fForm->setEnabled(false);
    return shared_from_this();
  }

  QPointer<QWidget> fForm;
  QPointer<QProgressBar> fBar;
  QPointer<QLabel> fStatus;
  std::string fTitle;
  bool fStarted = false;
  QString fSavedStatus;
  int64_t fMax = 0;
  int64_t fPosition = 0;
  int fShown = 0;
};

}  // namespace

IProgressIndicatorPtr TDBMainForm::CreateProgressIndicator(const std::string& iTitle) {
  return std::make_shared<TStatusBarProgress>(this, fProgressBar, fStatus, Translate(iTitle));
}

}  // namespace skarvel

/*
 * Builds a list page's toolbar and view, and carries out adding, configuring, removing, importing
 * and exporting on the list that the tree view holds. The offered classes in fClasses feed the add
 * button: one class is created directly on a click, several go through a menu whose entries hold
 * indexes into fClasses, so the menu is rebuilt whenever the classes change. New items pass
 * through the adapter found for them, which decides whether they stay in the list. Each setter
 * that affects the buttons ends in UpdateActions, which works out their state afresh from the
 * list, the current row and the read-only flag.
 */
#include "GUI/Config/BaseListConfigPage.h"

#include <QFileDialog>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/ConfigObjectList.h"
#include "GUI/Config/ConfigObjectListIO.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

// Menu captions show an "&" instead of taking it as an accelerator.
QString ListPageMenuText(const std::string& iText) {
  return QString::fromStdString(iText).replace("&", "&&");
}

QIcon ListPageIcon(const std::string& iName) {
  return TSVGCache::Instance().CreateImageList(16, {"icons8\\" + iName}).front();
}

}  // namespace

// The lambda may hold iInstance by reference because the delegated constructor calls the factory
// only while it is running and does not keep it.
TBaseListConfigPageForm::TBaseListConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseListConfigPageForm(iOwner, iInstance, iRuntime,
                              [&iInstance](QWidget* iParent) { return new TListTreeView(iInstance, iParent); }) {}

// Members are initialised in the order of their declaration, so fAdd exists when fAddMenu takes it
// as its parent.
TBaseListConfigPageForm::TBaseListConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime,
                                                 const TTreeViewFactory& iMakeTree)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime),
      fTreeView(iMakeTree(MainPanel())),
      fAdd(new QToolButton(MainPanel())),
      fAddMenu(new QMenu(fAdd)) {
  auto* layout = new QVBoxLayout(MainPanel());
  auto* toolbar = new QToolBar(MainPanel());
  fToolbar = toolbar;
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  fAdd->setText(QString::fromStdString(Translate("Add...")));
  fAdd->setIcon(ListPageIcon("plus"));
  fAdd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Acts only when exactly one class is offered. With several, the button opens its menu instead,
  // and with none UpdateActions keeps it disabled.
  connect(fAdd, &QToolButton::clicked, this, [this] {
    if (fClasses.size() == 1) AddOfClass(0);
  });
  toolbar->addWidget(fAdd);
  fRemove = toolbar->addAction(ListPageIcon("delete-property"), QString::fromStdString(Translate("Remove")), this,
                               [this] { RemoveSelected(); });
  fConfigure = toolbar->addAction(ListPageIcon("edit-property"), QString::fromStdString(Translate("Configure")), this,
                                  [this] { ConfigureSelected(); });
  toolbar->addSeparator();
  const QString filter = QString::fromStdString(Translate("Configuration files (*.ini)"));
  // The filter is captured by value because the handler runs long after the constructor's local
  // variable is gone.
  fImport = toolbar->addAction(ListPageIcon("opened-folder"), QString::fromStdString(Translate("Import")), this, [this, filter] {
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    if (!file.isEmpty()) ImportFrom(file.toStdString());
  });
  fExport = toolbar->addAction(ListPageIcon("save"), QString::fromStdString(Translate("Export")), this, [this, filter] {
    QString file = QFileDialog::getSaveFileName(this, QString(), QString(), filter);
    if (file.isEmpty()) return;
    // "stations" becomes "stations.ini", while "stations.INI" stays as it is.
    if (!file.endsWith(".ini", Qt::CaseInsensitive)) file += ".ini";
    ExportSelected(file.toStdString());
  });
  layout->addWidget(toolbar);
  layout->addWidget(fTreeView, 1);
  fTreeView->SetDeleteConfirmation(true);
  connect(fTreeView, &QTreeView::doubleClicked, this, [this] { ConfigureSelected(); });
  // Comes after all four actions are made: UpdateActions dereferences them, and their pointers
  // have no initial value.
  BuildAddMenu();
  UpdateActions();
}

// For a list of configuration objects the offered classes are replaced by those the factory knows
// for the list's item interface, so a page that wants its own choice calls SetClasses after this.
// For another kind of list the classes set earlier stay.
void TBaseListConfigPageForm::SetList(IObservableListPtr iList, std::vector<TListColumn> iColumns) {
  if (auto objects = std::dynamic_pointer_cast<IConfigObjectList>(iList)) {
    fClasses = Instance().GetFactory().GetClasses(objects->GetItemGUID());
    BuildAddMenu();
  }
  fTreeView->SetList(std::move(iList), std::move(iColumns));
  // The selection model belongs to the model the view shows, so it can be connected only after the
  // view has its list.
  if (fTreeView->selectionModel())
    connect(fTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
  UpdateActions();
}

void TBaseListConfigPageForm::SetClasses(std::vector<IFactoryClassPtr> iClasses) {
  fClasses = std::move(iClasses);
  BuildAddMenu();
  UpdateActions();
}

void TBaseListConfigPageForm::SetReadOnly(bool iValue) {
  fReadOnly = iValue;
  fTreeView->SetReadOnly(iValue);
  UpdateActions();
}

// A QToolBar passes its button style on only to the buttons it makes for actions. fAdd was put in
// as a widget and needs the style set directly, and also a tool tip, which actions derive from
// their text by themselves.
void TBaseListConfigPageForm::SetToolbarCaptions(bool iValue) {
  const Qt::ToolButtonStyle style = iValue ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly;
  fToolbar->setToolButtonStyle(style);
  fAdd->setToolButtonStyle(style);
  fAdd->setToolTip(fAdd->text());
}

// Makes the submenus in a first pass and the entries in a second. Classes A ("Files"), B (no
// category) and C ("Files") give a submenu "Files" with A and C, followed by B, since submenus are
// appended before any plain entry.
void TBaseListConfigPageForm::BuildAddMenu() {
  fAddMenu->clear();
  // Without a menu a click reaches the handler that adds class 0.
  if (fClasses.size() <= 1) {
    fAdd->setMenu(nullptr);
    fAdd->setPopupMode(QToolButton::DelayedPopup);
    return;
  }
  std::vector<std::pair<std::string, QMenu*>> categories;
  for (const auto& c : fClasses) {
    const std::string category = c->GetClassCategory();
    if (category.empty()) continue;
    if (std::none_of(categories.begin(), categories.end(), [&](const auto& e) { return e.first == category; }))
      categories.emplace_back(category, fAddMenu->addMenu(ListPageMenuText(category)));
  }
  for (size_t i = 0; i < fClasses.size(); ++i) {
    const std::string category = fClasses[i]->GetClassCategory();
    QMenu* target = fAddMenu;
    for (const auto& [name, menu] : categories)
      if (name == category) target = menu;
    // The entry keeps the index, not the class, so it is valid only as long as fClasses is
    // unchanged.
    target->addAction(ListPageMenuText(fClasses[i]->GetClassDescription()), this,
                      [this, i] { AddOfClass(static_cast<int>(i)); });
  }
  fAdd->setMenu(fAddMenu);
  fAdd->setPopupMode(QToolButton::InstantPopup);
}

void TBaseListConfigPageForm::AddOfClass(int iIndex) {
  if (iIndex < 0 || iIndex >= static_cast<int>(fClasses.size())) return;
  AddNewItem(fClasses[iIndex]->CreateInstance(Instance()));
}

// An item without an adapter is added at once. Otherwise PreConfigureObject comes first, and if it
// returns false the item is dropped without a dialog.
void TBaseListConfigPageForm::AddNewItem(const IInterfacePtr& iItem) {
  const IObservableListPtr& list = fTreeView->List();
  if (!list || !iItem) return;
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), iItem);
  if (!adapter) {
    list->Add(iItem);
  } else if (adapter->PreConfigureObject(Instance(), iItem, fConfigData)) {
    // Here the item is already in the list while its dialog is open, and is taken out again if the
    // dialog returns false. In the other branch it enters the list only after the dialog returns
    // true.
    if (fAddBeforeConfigure) {
      list->Add(iItem);
      if (!adapter->ConfigureObject(Instance(), iItem, fConfigData)) list->Remove(iItem);
    } else if (adapter->ConfigureObject(Instance(), iItem, fConfigData)) {
      list->Add(iItem);
    }
  }
  // Reached on every path past the first check, also when the item was dropped or removed again.
  fTreeView->ListModel()->Reconcile();
}

// Also runs on a double click, which does not pass through the disabled state of the action, so
// the read-only flag is tested here again.
void TBaseListConfigPageForm::ConfigureSelected() {
  if (fReadOnly || !fTreeView->List() || !fTreeView->selectionModel()) return;
  const QModelIndex focused = fTreeView->currentIndex();
  // In Qt the current row and the selection are separate: a row deselected with Ctrl+click stays
  // current. Such a row is not configured.
  if (!focused.isValid() || !fTreeView->selectionModel()->isRowSelected(focused.row(), {})) return;
  const IInterfacePtr item = fTreeView->ListModel()->ItemAt(focused.row());
  if (IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), item))
    adapter->ConfigureObject(Instance(), item, fConfigData);
}

void TBaseListConfigPageForm::RemoveSelected() {
  if (fReadOnly || !fTreeView->List()) return;
  if (!ConfirmYesNo(Translate("Remove selected items?"))) return;
  fTreeView->DeleteSelected();
  UpdateActions();
}

// Remove and Configure follow the current row, Export follows the selection. Export stays
// available on a read-only page because it leaves the list unchanged, while Import does not.
void TBaseListConfigPageForm::UpdateActions() {
  const bool list = fTreeView->List() != nullptr;
  const bool focused = list && fTreeView->currentIndex().isValid();
  fAdd->setEnabled(!fReadOnly && list && !fClasses.empty());
  fRemove->setEnabled(!fReadOnly && focused);
  fConfigure->setEnabled(!fReadOnly && focused);
  // A null list also fails the cast, which hides both file actions.
  const bool objects = std::dynamic_pointer_cast<IConfigObjectList>(fTreeView->List()) != nullptr;
  fImport->setVisible(objects);
  fExport->setVisible(objects);
  fImport->setEnabled(objects && !fReadOnly);
  fExport->setEnabled(objects && fTreeView->selectionModel() && fTreeView->selectionModel()->hasSelection());
}

// Does nothing when the view's selection is not a list of configuration objects.
void TBaseListConfigPageForm::ExportSelected(const std::string& iFileName) {
  if (auto selection = std::dynamic_pointer_cast<IConfigObjectList>(fTreeView->GetSelection()))
    ExportConfigObjects(*selection, iFileName);
}

void TBaseListConfigPageForm::ImportFrom(const std::string& iFileName) {
  auto list = std::dynamic_pointer_cast<IConfigObjectList>(fTreeView->List());
  if (!list || fReadOnly) return;
  ImportConfigObjects(*list, iFileName);
  fTreeView->ListModel()->Reconcile();
}

}  // namespace skarvel

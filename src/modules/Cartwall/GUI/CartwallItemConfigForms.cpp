#include "modules/Cartwall/GUI/CartwallItemConfigForms.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "GUI/Config/ActionConfigForms.h"
#include "GUI/ListTreeView.h"
#include "GUI/Translate.h"
#include "Playlist/Actions.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/Cartwall/CartwallItems.h"

namespace skarvel {

namespace {

QString ItemFormText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Actions that name no other slot: the page-wide ones and "Do nothing".
bool ActsOnOtherItem(TCartwallTriggerAction iAction) { return iAction <= taFadeOutItem; }

}  // namespace

// ---------------------------------------------------------------- slot dialog

TBaseCartwallItemConfigForm::TBaseCartwallItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                         IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(ItemFormText("Cart Settings"));
  auto* layout = new QVBoxLayout(MainPanel());
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);
  auto* general = new QWidget(fPages);
  auto* generalLayout = new QVBoxLayout(general);
  auto* group = new QGroupBox(ItemFormText("Options"), general);
  auto* groupLayout = new QVBoxLayout(group);
  fOptions = new QListWidget(group);
  for (int o = 0; o < TEnum<TCartwallItemOption>::Count(); ++o) {
    auto* row = new QListWidgetItem(
        QString::fromStdString(TEnum<TCartwallItemOption>::ToCaption(static_cast<TCartwallItemOption>(o))), fOptions);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(Qt::Unchecked);
  }
  groupLayout->addWidget(fOptions);
  generalLayout->addWidget(group);
  fPages->addTab(general, ItemFormText("General"));
  resize(480, 360);
}

void TBaseCartwallItemConfigForm::DoLoad() {
  inherited::DoLoad();
  setWindowTitle(ItemFormText("Cart Settings"));
  auto item = std::dynamic_pointer_cast<ICartwallItem>(Object());
  const TCartwallItemOptions options = item ? item->GetOptions() : TCartwallItemOptions();
  for (int o = 0; o < fOptions->count(); ++o)
    fOptions->item(o)->setCheckState(options.Contains(static_cast<TCartwallItemOption>(o)) ? Qt::Checked
                                                                                          : Qt::Unchecked);
}

void TBaseCartwallItemConfigForm::DoSave() {
  inherited::DoSave();
  auto item = std::dynamic_pointer_cast<ICartwallItem>(Object());
  if (!item) return;
  TCartwallItemOptions options;
  for (int o = 0; o < fOptions->count(); ++o)
    if (fOptions->item(o)->checkState() == Qt::Checked) options.Include(static_cast<TCartwallItemOption>(o));
  item->SetOptions(options);
}

// ---------------------------------------------------------------- trigger list

std::vector<std::string> CartwallTriggerRow(const ICartwallTriggerPtr& iTrigger, const TCartwallConfigData* iData) {
  std::vector<std::string> row(3);
  row[0] = TEnum<TCartwallTriggerCondition>::ToCaption(iTrigger->GetCondition());
  const TCartwallTriggerAction action = iTrigger->GetAction();
  row[1] = TEnum<TCartwallTriggerAction>::ToCaption(action);
  IActionListPtr additional = iTrigger->GetAdditionalActions();
  if (additional && additional->GetCount() > 0) row[1] = "* " + row[1];
  if (!ActsOnOtherItem(action)) return row;
  if (!iData || !iData->PageControl) {
    row[2] = "?";
    return row;
  }
  if (ICartwallItemPtr other = iData->PageControl->GetItems()->FindByUniqueID(iTrigger->GetOtherItem()))
    row[2] = other->GetCaption();
  return row;
}

TEditCartwallTriggersForm::TEditCartwallTriggersForm(QWidget* iOwner, IInstanceData& iInstance)
    : QWidget(iOwner), fInstance(iInstance) {
  auto* layout = new QVBoxLayout(this);
  auto* buttons = new QHBoxLayout();
  auto button = [&](const char* iCaption, auto iAction) {
    auto* b = new QPushButton(ItemFormText(iCaption), this);
    connect(b, &QPushButton::clicked, this, iAction);
    buttons->addWidget(b);
  };
  button("Add", [this] { AddNewItem(); });
  button("Configure", [this] { ConfigureSelected(); });
  button("Delete", [this] { DeleteSelected(); });
  button("Move Up", [this] { MoveSelected(-1); });
  button("Move Down", [this] { MoveSelected(1); });
  buttons->addStretch(1);
  layout->addLayout(buttons);
  fTree = new QTreeWidget(this);
  fTree->setRootIsDecorated(false);
  fTree->setHeaderLabels({ItemFormText("Condition"), ItemFormText("Action"), ItemFormText("Other Item")});
  fTree->setColumnWidth(0, 150);
  fTree->setColumnWidth(1, 150);
  fTree->header()->setStretchLastSection(true);
  fTree->setSortingEnabled(false);
  connect(fTree, &QTreeWidget::itemDoubleClicked, this, [this] { ConfigureSelected(); });
  layout->addWidget(fTree);
}

void TEditCartwallTriggersForm::SetList(const ICartwallTriggerListPtr& iList) {
  fList = iList;
  Refresh();
}

void TEditCartwallTriggersForm::Refresh() {
  const int current = fTree->currentIndex().row();
  fTree->clear();
  if (!fList) return;
  for (int i = 0; i < fList->GetCount(); ++i) {
    QStringList texts;
    for (const std::string& text : CartwallTriggerRow(fList->GetItem(i), fData)) texts << QString::fromStdString(text);
    fTree->addTopLevelItem(new QTreeWidgetItem(texts));
  }
  if (current >= 0 && current < fTree->topLevelItemCount()) fTree->setCurrentItem(fTree->topLevelItem(current));
}

void TEditCartwallTriggersForm::AddNewItem() {
  if (!fList) return;
  auto trigger = CreateInstanceObject<TCartwallTrigger>(fInstance);
  TCartwallConfigData* data = const_cast<TCartwallConfigData*>(fData);
  if (!ShowObjectConfigDialog(fInstance, trigger, data)) return;
  fList->Add(trigger);
  Refresh();
  fTree->setCurrentItem(fTree->topLevelItem(fTree->topLevelItemCount() - 1));
}

void TEditCartwallTriggersForm::ConfigureSelected() {
  const int row = fTree->currentIndex().row();
  if (!fList || row < 0 || row >= fList->GetCount()) return;
  ShowObjectConfigDialog(fInstance, fList->GetItem(row), const_cast<TCartwallConfigData*>(fData));
  Refresh();
}

void TEditCartwallTriggersForm::DeleteSelected() {
  const int row = fTree->currentIndex().row();
  if (!fList || row < 0 || row >= fList->GetCount()) return;
  fList->Delete(row);
  Refresh();
}

void TEditCartwallTriggersForm::MoveSelected(int iStep) {
  const int row = fTree->currentIndex().row();
  if (!fList || row < 0 || row + iStep < 0 || row + iStep >= fList->GetCount()) return;
  fList->Move(row, row + iStep);
  Refresh();
  fTree->setCurrentItem(fTree->topLevelItem(row + iStep));
}

// ---------------------------------------------------------------- audio slot dialog

TAudioCartwallItemConfigForm::TAudioCartwallItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                           IInterfacePtr iObject, void* iData)
    : TBaseCartwallItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  fTriggers = new TEditCartwallTriggersForm(page, iInstance);
  fTriggers->SetConfigData(static_cast<const TCartwallConfigData*>(iData));
  layout->addWidget(fTriggers);
  Pages()->addTab(page, ItemFormText("Triggers"));
  resize(560, 400);
}

void TAudioCartwallItemConfigForm::DoLoad() {
  inherited::DoLoad();
  auto item = std::dynamic_pointer_cast<ICartwallItem>(Object());
  // Every edit works on a copy: Cancel leaves the slot's triggers as they were.
  if (item && item->GetTriggers())
    fTriggers->SetList(std::dynamic_pointer_cast<ICartwallTriggerList>(item->GetTriggers()->CloneList()));
}

void TAudioCartwallItemConfigForm::DoSave() {
  inherited::DoSave();
  auto item = std::dynamic_pointer_cast<ICartwallItem>(Object());
  if (item && item->GetTriggers() && fTriggers->List()) item->GetTriggers()->Copy(fTriggers->List());
}

// ---------------------------------------------------------------- trigger dialog

TCartwallTriggerConfigForm::TCartwallTriggerConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                       IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(ItemFormText("Edit Trigger"));
  auto* layout = new QVBoxLayout(MainPanel());
  auto group = [&](const char* iCaption, QWidget* iControl) {
    auto* box = new QGroupBox(ItemFormText(iCaption), MainPanel());
    auto* boxLayout = new QVBoxLayout(box);
    iControl->setParent(box);
    boxLayout->addWidget(iControl);
    layout->addWidget(box);
  };
  fCondition = new QComboBox();
  for (int c = 0; c < TEnum<TCartwallTriggerCondition>::Count(); ++c)
    fCondition->addItem(
        QString::fromStdString(TEnum<TCartwallTriggerCondition>::ToCaption(static_cast<TCartwallTriggerCondition>(c))));
  group("Condition", fCondition);
  fAction = new QComboBox();
  for (int a = 0; a < TEnum<TCartwallTriggerAction>::Count(); ++a)
    fAction->addItem(
        QString::fromStdString(TEnum<TCartwallTriggerAction>::ToCaption(static_cast<TCartwallTriggerAction>(a))));
  group("Primary Action", fAction);
  fOtherItem = new QComboBox();
  group("Other Item", fOtherItem);
  // The further actions are edited on a copy that only OK hands back.
  fAdditionalActions = CreateActionList(iInstance);
  fAdditional = new TEditActionListForm(nullptr, iInstance);
  fAdditional->SetActionList(fAdditionalActions);
  group("Additional Actions", fAdditional);
  layout->setStretchFactor(fAdditional->parentWidget(), 1);
  connect(fAction, &QComboBox::currentIndexChanged, this, [this] { UpdateOtherItemState(); });
  // Without the slot's page there is nothing to offer as the other slot.
  if (const auto* data = static_cast<const TCartwallConfigData*>(iData); data && data->PageControl) {
    fOtherItems = data->PageControl->GetItems()->GetOtherItems(data->Item);
    for (int i = 0; i < fOtherItems->GetCount(); ++i)
      fOtherItem->addItem(QString::fromStdString(fOtherItems->GetItem(i)->GetCaption()));
  }
  fOtherItem->setCurrentIndex(-1);
  resize(520, 560);
}

void TCartwallTriggerConfigForm::UpdateOtherItemState() {
  const bool other = ActsOnOtherItem(static_cast<TCartwallTriggerAction>(std::max(0, fAction->currentIndex())));
  fOtherItem->setEnabled(other);
  if (other && fOtherItem->currentIndex() < 0 && fOtherItem->count() > 0) fOtherItem->setCurrentIndex(0);
}

void TCartwallTriggerConfigForm::DoLoad() {
  inherited::DoLoad();
  setWindowTitle(ItemFormText("Edit Trigger"));
  auto trigger = std::dynamic_pointer_cast<ICartwallTrigger>(Object());
  if (!trigger) return;
  fCondition->setCurrentIndex(trigger->GetCondition());
  {
    QSignalBlocker block(fAction);
    fAction->setCurrentIndex(trigger->GetAction());
  }
  fOtherItem->setCurrentIndex(fOtherItems ? fOtherItems->IndexOfUniqueID(trigger->GetOtherItem()) : -1);
  if (IActionListPtr actions = trigger->GetAdditionalActions()) fAdditionalActions->Copy(actions);
  fAdditional->TreeView()->ListModel()->Reconcile();
  UpdateOtherItemState();
}

void TCartwallTriggerConfigForm::DoSave() {
  inherited::DoSave();
  auto trigger = std::dynamic_pointer_cast<ICartwallTrigger>(Object());
  if (!trigger) return;
  trigger->SetCondition(static_cast<TCartwallTriggerCondition>(std::max(0, fCondition->currentIndex())));
  trigger->SetAction(static_cast<TCartwallTriggerAction>(std::max(0, fAction->currentIndex())));
  const int other = fOtherItem->currentIndex();
  trigger->SetOtherItem(fOtherItems && other >= 0 && other < fOtherItems->GetCount()
                            ? fOtherItems->GetItem(other)->GetID()
                            : std::string());
  if (IActionListPtr actions = trigger->GetAdditionalActions()) actions->Copy(fAdditionalActions);
}

}  // namespace skarvel

/*
 * Builds the dialogs that edit a cartwall slot and its triggers, each following the same cycle:
 * the constructor creates the controls, DoLoad fills them from the object and DoSave writes them
 * back. The audio slot dialog adds a trigger page to the basic one and edits a clone of the slot's
 * trigger list. The trigger dialog likewise keeps its own list of additional actions. List rows
 * and combo entries stand in enum order, so an index converts straight to an enum value and back.
 */
#include "modules/Cartwall/GUI/CartwallItemConfigForms.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Framework/Translate.h"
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
  // One row per enum value, in enum order: DoLoad and DoSave cast the row number back to the
  // option, so rows must not be sorted, skipped or inserted.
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
  // An object that is not a slot shows every option unchecked.
  const TCartwallItemOptions options = item ? item->GetOptions() : TCartwallItemOptions();
  for (int o = 0; o < fOptions->count(); ++o)
    fOptions->item(o)->setCheckState(options.Contains(static_cast<TCartwallItemOption>(o)) ? Qt::Checked
                                                                                          : Qt::Unchecked);
}

void TBaseCartwallItemConfigForm::DoSave() {
  inherited::DoSave();
  auto item = std::dynamic_pointer_cast<ICartwallItem>(Object());
  if (!item) return;
  // The set is built anew from the check marks, so an option the user unchecked is dropped and not
  // merged with the old ones.
  TCartwallItemOptions options;
  for (int o = 0; o < fOptions->count(); ++o)
    if (fOptions->item(o)->checkState() == Qt::Checked) options.Include(static_cast<TCartwallItemOption>(o));
  item->SetOptions(options);
}

// ---------------------------------------------------------------- trigger list

std::vector<std::string> CartwallTriggerRow(const ICartwallTriggerPtr& iTrigger, const TCartwallConfigData* iData) {
  // Sized for all three columns up front, so the early returns below still give a full row with
  // the remaining texts blank.
  std::vector<std::string> row(3);
  row[0] = TEnum<TCartwallTriggerCondition>::ToCaption(iTrigger->GetCondition());
  const TCartwallTriggerAction action = iTrigger->GetAction();
  row[1] = TEnum<TCartwallTriggerAction>::ToCaption(action);
  IActionListPtr additional = iTrigger->GetAdditionalActions();
  // The mark goes in front of the caption, so it stays visible when the column is too narrow for
  // the whole text.
  if (additional && additional->GetCount() > 0) row[1].insert(0, "* ");
  if (!ActsOnOtherItem(action)) return row;
  // "?" means that no page was given to look the target up in. When there is a page but it has no
  // slot with that ID, the column stays empty instead.
  if (!iData || !iData->PageControl) {
    row[2] = "?";
    return row;
  }
  if (ICartwallItemPtr other = iData->PageControl->GetItems()->FindByUniqueID(iTrigger->GetOtherItem()))
    row[2] = other->GetCaption();
  return row;
}

TCartwallTriggerListTreeView::TCartwallTriggerListTreeView(IInstanceData& iInstance, QWidget* iParent)
    : TListTreeView(iInstance, iParent) {
  setRootIsDecorated(false);
  setSortingEnabled(false);
  header()->setSortIndicatorShown(false);
  header()->setVisible(true);
  header()->setStretchLastSection(true);
}

// Keeps the pointer, not a copy, so the record must outlive its use by the rows. The third column
// depends on it, hence the refresh of rows that may already be showing.
void TCartwallTriggerListTreeView::SetConfigData(const TCartwallConfigData* iData) {
  fData = iData;
  if (ListModel()) ListModel()->Reconcile();
  viewport()->update();
}

std::vector<TListColumn> TCartwallTriggerListTreeView::Columns() const {
  std::vector<TListColumn> columns;
  const char* captions[] = {"Condition", "Action", "Other Item"};
  // Each column's text function reads fData when a cell is asked for, so columns made before
  // SetConfigData still see the later record. They also capture this view and must not be used
  // after it is gone.
  for (int c = 0; c < 3; ++c)
    columns.push_back({Translate(captions[c]), [this, c](const IInterfacePtr& iItem) {
                         auto trigger = std::dynamic_pointer_cast<ICartwallTrigger>(iItem);
                         return trigger ? CartwallTriggerRow(trigger, fData)[static_cast<size_t>(c)] : std::string();
                       }});
  return columns;
}

void TCartwallTriggerListTreeView::SizeColumns() {
  header()->resizeSection(0, 150);
  header()->resizeSection(1, 150);
  header()->setStretchLastSection(true);
}

// The static_cast of TreeView() holds because the function handed to the base class creates
// exactly that type of view; change both together.
TEditCartwallTriggersForm::TEditCartwallTriggersForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseListConfigPageForm(iOwner, iInstance, false,
                              [&iInstance](QWidget* iParent) { return new TCartwallTriggerListTreeView(iInstance, iParent); }),
      fTree(static_cast<TCartwallTriggerListTreeView*>(TreeView())) {
  SetClasses(iInstance.GetFactory().GetClasses(ICartwallTrigger::IID));
}

void TEditCartwallTriggersForm::SetConfigData(const TCartwallConfigData* iData) {
  // The dialogs only read the record they are handed.
  inherited::SetConfigData(const_cast<TCartwallConfigData*>(iData));
  fTree->SetConfigData(iData);
}

void TEditCartwallTriggersForm::SetList(const ICartwallTriggerListPtr& iList) {
  fList = iList;
  // The base class gets the same list through its observable interface, while fList keeps the
  // typed pointer that List() returns for saving.
  inherited::SetList(std::dynamic_pointer_cast<IObservableList>(iList), fTree->Columns());
  // Widths are set only after the base has received the columns, since a header has no sections to
  // resize before that.
  fTree->SizeColumns();
  UpdateActions();
}

// ---------------------------------------------------------------- audio slot dialog

TAudioCartwallItemConfigForm::TAudioCartwallItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                           IInterfacePtr iObject, void* iData)
    : TBaseCartwallItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  fTriggers = new TEditCartwallTriggersForm(page, iInstance);
  // Set before DoLoad supplies the list, so the rows can name their target slots from the first
  // display.
  fTriggers->SetConfigData(static_cast<const TCartwallConfigData*>(iData));
  layout->addWidget(fTriggers);
  Pages()->addTab(page, ItemFormText("Triggers"));
  resize(560, 400);
}

// A slot without triggers leaves the page without a list, and DoSave then skips the copying
// because List() is null.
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
  // The edited clone is copied into the slot's existing list, so the slot keeps the same list
  // object.
  if (item && item->GetTriggers() && fTriggers->List()) item->GetTriggers()->Copy(fTriggers->List());
}

// ---------------------------------------------------------------- trigger dialog

TCartwallTriggerConfigForm::TCartwallTriggerConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                       IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(ItemFormText("Edit Trigger"));
  auto* layout = new QVBoxLayout(MainPanel());
  // Puts a control into a captioned box of its own. The box becomes the control's parent, which
  // the stretch factor for the additional actions relies on further down.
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
  // Connected only after fOtherItem exists: the handler uses that box, and adding the first entry
  // to fAction already changes its current index.
  connect(fAction, &QComboBox::currentIndexChanged, this, [this] { UpdateOtherItemState(); });
  // Without the slot's page there is nothing to offer as the other slot.
  if (const auto* data = static_cast<const TCartwallConfigData*>(iData); data && data->PageControl) {
    // The list is kept beside the combo box because entry i stands for item i; DoLoad and DoSave
    // translate between index and slot ID through it.
    fOtherItems = data->PageControl->GetItems()->GetOtherItems(data->Item);
    for (int i = 0; i < fOtherItems->GetCount(); ++i)
      fOtherItem->addItem(QString::fromStdString(fOtherItems->GetItem(i)->GetCaption()));
  }
  // A combo box selects its first entry by itself when filled. Clearing that keeps "no target"
  // distinct until an action needs one.
  fOtherItem->setCurrentIndex(-1);
  resize(520, 560);
}

// Enables the target box only for actions that use another slot, and then picks the first entry if
// none is selected. An existing selection is left alone, so switching between actions keeps the
// chosen target. An action index of -1 is treated as 0.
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
    // Holds back the change handler until the target is loaded too; the call at the end then
    // updates the state once, from both values.
    QSignalBlocker block(fAction);
    fAction->setCurrentIndex(trigger->GetAction());
  }
  // A target that is not in the list gives -1. If the action needs a target, the closing update
  // then selects the first entry, and saving stores that one.
  fOtherItem->setCurrentIndex(fOtherItems ? fOtherItems->IndexOfUniqueID(trigger->GetOtherItem()) : -1);
  if (IActionListPtr actions = trigger->GetAdditionalActions()) fAdditionalActions->Copy(actions);
  // The editor was given this list while it was empty, so its rows are brought in line with the
  // copied actions.
  fAdditional->TreeView()->ListModel()->Reconcile();
  UpdateOtherItemState();
}

void TCartwallTriggerConfigForm::DoSave() {
  inherited::DoSave();
  auto trigger = std::dynamic_pointer_cast<ICartwallTrigger>(Object());
  if (!trigger) return;
  trigger->SetCondition(static_cast<TCartwallTriggerCondition>(std::max(0, fCondition->currentIndex())));
  trigger->SetAction(static_cast<TCartwallTriggerAction>(std::max(0, fAction->currentIndex())));
  // The selection is stored even while the box is disabled, so the target survives an action that
  // does not use it. No selection, or no list of other slots, stores an empty ID.
  const int other = fOtherItem->currentIndex();
  trigger->SetOtherItem(fOtherItems && other >= 0 && other < fOtherItems->GetCount()
                            ? fOtherItems->GetItem(other)->GetID()
                            : std::string());
  // As with the slot's triggers, the contents are copied into the trigger's own list and the list
  // object stays the same.
  if (IActionListPtr actions = trigger->GetAdditionalActions()) actions->Copy(fAdditionalActions);
}

}  // namespace skarvel

#include "modules/Cartwall/GUI/EditCartwallPageForm.h"

#include <QDialogButtonBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString PageFormText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

QListWidget* NewSlotList(QWidget* iParent) {
  auto* list = new QListWidget(iParent);
  list->setDragEnabled(true);
  list->setAcceptDrops(true);
  list->setDropIndicatorShown(true);
  list->setDragDropMode(QAbstractItemView::DragDrop);
  list->setDefaultDropAction(Qt::MoveAction);
  return list;
}

}  // namespace

TEditCartwallPageForm::TEditCartwallPageForm(QWidget* iOwner, ICartwallPageControlPtr iPage, IInstanceData& iInstance)
    : QDialog(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()), fPage(std::move(iPage)) {
  setWindowTitle(PageFormText("Cartwall Page Properties"));
  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  auto* page = new QWidget(tabs);
  auto* pageLayout = new QVBoxLayout(page);
  auto* sequenceGroup = new QGroupBox(PageFormText("Item sequence for NEXT function"), page);
  auto* sequenceLayout = new QVBoxLayout(sequenceGroup);
  fSequence = NewSlotList(sequenceGroup);
  sequenceLayout->addWidget(fSequence);
  auto* availableGroup = new QGroupBox(PageFormText("Available items"), page);
  auto* availableLayout = new QVBoxLayout(availableGroup);
  fAvailable = NewSlotList(availableGroup);
  availableLayout->addWidget(fAvailable);
  pageLayout->addWidget(sequenceGroup, 1);
  pageLayout->addWidget(availableGroup, 1);
  tabs->addTab(page, PageFormText("Sequence"));
  layout->addWidget(tabs);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(PageFormText("OK"), QDialogButtonBox::AcceptRole);
  fApply = buttons->addButton(PageFormText("Apply"), QDialogButtonBox::ApplyRole);
  buttons->addButton(PageFormText("Cancel"), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] {
    Apply();
    accept();
  });
  connect(fApply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // The lists take their drops here, so that entries keep their slot and the
  // available items only take entries of the sequence.
  fSequence->viewport()->installEventFilter(this);
  fAvailable->viewport()->installEventFilter(this);

  std::vector<std::pair<std::string, std::string>> cartSlots;  // ID, caption
  {
    ICartwallItemListPtr items = fPage->GetItems();
    TReadScope read(*items);
    for (int i = 0; i < items->GetCount(); ++i)
      cartSlots.emplace_back(items->GetItem(i)->GetID(), items->GetItem(i)->GetCaption());
  }
  auto add = [](QListWidget* iList, const std::pair<std::string, std::string>& iSlot) {
    auto* row = new QListWidgetItem(QString::fromStdString(iSlot.second), iList);
    row->setData(Qt::UserRole, QString::fromStdString(iSlot.first));
  };
  std::vector<bool> inSequence(cartSlots.size(), false);
  IStringsPtr sequence = fPage->GetSequence();
  for (int i = 0; sequence && i < sequence->GetCount(); ++i) {
    const std::string id = sequence->GetItem(i);
    // IDs of slots that went are left out.
    for (size_t s = 0; s < cartSlots.size(); ++s)
      if (cartSlots[s].first == id && !inSequence[s]) {
        inSequence[s] = true;
        add(fSequence, cartSlots[s]);
        break;
      }
  }
  for (size_t s = 0; s < cartSlots.size(); ++s)
    if (!inSequence[s]) add(fAvailable, cartSlots[s]);
  resize(420, 480);
}

void TEditCartwallPageForm::MoveToSequence(QListWidget* iFrom, int iRow, int iBefore) {
  if (iRow < 0 || iRow >= iFrom->count()) return;
  if (iFrom == fSequence && iBefore > iRow) --iBefore;
  QListWidgetItem* row = iFrom->takeItem(iRow);
  if (iBefore < 0 || iBefore > fSequence->count()) iBefore = fSequence->count();
  fSequence->insertItem(iBefore, row);
  fSequence->setCurrentItem(row);
}

void TEditCartwallPageForm::MoveToAvailable(int iRow) {
  if (iRow < 0 || iRow >= fSequence->count()) return;
  fAvailable->addItem(fSequence->takeItem(iRow));
}

std::vector<std::string> TEditCartwallPageForm::SequenceIDs() const {
  std::vector<std::string> ids;
  for (int i = 0; i < fSequence->count(); ++i) ids.push_back(fSequence->item(i)->data(Qt::UserRole).toString().toStdString());
  return ids;
}

void TEditCartwallPageForm::Apply() {
  IStringsPtr sequence = Instance().GetFactory().CreateStrings();
  for (const std::string& id : SequenceIDs()) sequence->Add(id);
  fPage->SetSequence(sequence);
}

bool TEditCartwallPageForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iEvent->type() != QEvent::Drop && iEvent->type() != QEvent::DragMove && iEvent->type() != QEvent::DragEnter)
    return QDialog::eventFilter(iWatched, iEvent);
  auto* drop = static_cast<QDropEvent*>(iEvent);
  auto* source = qobject_cast<QListWidget*>(drop->source());
  const bool toSequence = iWatched == fSequence->viewport();
  // The sequence takes entries of both lists, the available items only those of the sequence.
  if (!source || (source != fSequence && source != fAvailable) || (!toSequence && source != fSequence)) {
    drop->ignore();
    return true;
  }
  if (iEvent->type() != QEvent::Drop) {
    drop->acceptProposedAction();
    return true;
  }
  const int row = source->currentRow();
  if (toSequence) {
    QListWidgetItem* under = fSequence->itemAt(drop->position().toPoint());
    MoveToSequence(source, row, under ? fSequence->row(under) : -1);
  } else {
    MoveToAvailable(row);
  }
  drop->setDropAction(Qt::IgnoreAction);
  drop->accept();
  return true;
}

}  // namespace skarvel

/*
 * Shows the logic IDs with their descriptions in a filterable list and returns the one picked. The
 * list is filled once in ID order, so a row's index doubles as its logic ID throughout; filtering
 * hides rows rather than removing them to keep that true. Changes of selection or filter end in
 * UpdateOk, which decides whether OK is available. DHDSelectLogicForEdit runs the whole sequence
 * for an edit: descriptions, preselection, dialog, result.
 */
#include "modules/DHD/GUI/DHDSelectLogicForm.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <stdexcept>

#include "Classes/text/Tools.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

// One runner shared by all instances of the dialog; while it is empty, Run shows the real dialog.
TDHDSelectLogicForm::TRunner& SelectLogicRunner() {
  static TDHDSelectLogicForm::TRunner runner;
  return runner;
}

}  // namespace

void TDHDSelectLogicForm::SetRunner(TRunner iRunner) { SelectLogicRunner() = std::move(iRunner); }

TDHDSelectLogicForm::TDHDSelectLogicForm(QWidget* iOwner) : QDialog(iOwner) {
  setWindowTitle(QString::fromStdString(Translate("Select Logic")));
  setWindowFlag(Qt::Tool);
  setSizeGripEnabled(true);
  resize(420, 520);
  auto* layout = new QVBoxLayout(this);
  fFilter = new QLineEdit(this);
  fFilter->setPlaceholderText(QString::fromStdString(Translate("Filter...")));
  fFilter->setClearButtonEnabled(true);
  fList = new QTreeWidget(this);
  fList->setColumnCount(2);
  fList->setHeaderLabels({QString::fromStdString(Translate("Logic")), QString::fromStdString(Translate("Description"))});
  fList->setRootIsDecorated(false);
  // Equal row heights spare the view from measuring each row of this long list.
  fList->setUniformRowHeights(true);
  fList->setSelectionMode(QAbstractItemView::SingleSelection);
  fList->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  // The list owns the items. Index and ID agree only while MIN_DHD_LOGIC is 0 and the rows stay
  // unsorted.
  for (int id = MIN_DHD_LOGIC; id <= MAX_DHD_LOGIC; ++id) new QTreeWidgetItem(fList, {QString::number(id), QString()});
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  fOk = buttons->button(QDialogButtonBox::Ok);
  layout->addWidget(fFilter);
  layout->addWidget(fList, 1);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(fFilter, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
  connect(fList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateOk(); });
  connect(fList, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (fList->selectedItems().size() == 1) accept();
  });
  // An empty set of descriptions also runs the filter and UpdateOk, so OK starts disabled with
  // nothing selected.
  SetDescriptions({});
}

// The filter is applied again because new descriptions change the text it matches against.
void TDHDSelectLogicForm::SetDescriptions(const TDHDNameValueLines& iLines) {
  fDescriptions.Set(iLines);
  for (int id = MIN_DHD_LOGIC; id <= MAX_DHD_LOGIC; ++id)
    fList->topLevelItem(id)->setText(1, QString::fromStdString(fDescriptions.Get(id)));
  ApplyFilter();
}

void TDHDSelectLogicForm::ApplyFilter() {
  const std::string filter = fFilter->text().toStdString();
  for (int id = MIN_DHD_LOGIC; id <= MAX_DHD_LOGIC; ++id)
    fList->topLevelItem(id)->setHidden(!DHDFilterMatches(fDescriptions.FilterText(id), filter));
  // Hiding a selected row does not deselect it or signal a selection change, so the button has to
  // be updated here.
  UpdateOk();
}

void TDHDSelectLogicForm::UpdateOk() {
  const auto selected = fList->selectedItems();
  // A selection hidden by the filter doesn't count, which prevents accepting a logic the user
  // can't see.
  fOk->setEnabled(selected.size() == 1 && !selected.front()->isHidden());
}

// Throws std::out_of_range for an ID outside the limits, so callers check first.
void TDHDSelectLogicForm::SetValue(int iLogic) {
  if (iLogic < MIN_DHD_LOGIC || iLogic > MAX_DHD_LOGIC) throw std::out_of_range("logic ID out of range");
  QTreeWidgetItem* item = fList->topLevelItem(iLogic);
  fList->setCurrentItem(item);
  item->setSelected(true);
  fList->scrollToItem(item);
  fList->setFocus();
  UpdateOk();
}

// Returns 0 both for logic 0 and for no selection, so the result is meaningful only after Run
// returned true.
int TDHDSelectLogicForm::GetValue() const {
  const auto selected = fList->selectedItems();
  return selected.isEmpty() ? 0 : fList->indexOfTopLevelItem(selected.front());
}

// A runner receives this form, can call SetValue on it, and its return value stands for OK or
// Cancel.
bool TDHDSelectLogicForm::Run() {
  if (SelectLogicRunner()) return SelectLogicRunner()(*this);
  return exec() == QDialog::Accepted;
}

bool DHDSelectLogicForEdit(QWidget* iOwner, const TDHDNameValueLines& iDescriptions, QLineEdit& ioEdit) {
  TDHDSelectLogicForm form(iOwner);
  form.SetDescriptions(iDescriptions);
  int32_t current = 0;
  // Text that is no number, such as "abc", or an ID out of range preselects logic 0, which keeps
  // SetValue from throwing.
  if (!TryStrToInt32(Trim(ioEdit.text().toStdString()), current) || current < MIN_DHD_LOGIC || current > MAX_DHD_LOGIC)
    current = 0;
  form.SetValue(current);
  // On cancel the edit keeps its text, even if that was not a valid ID.
  if (!form.Run()) return false;
  ioEdit.setText(QString::number(form.GetValue()));
  return true;
}

}  // namespace skarvel

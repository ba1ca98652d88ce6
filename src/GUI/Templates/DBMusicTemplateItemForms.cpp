/*
 * Lets a user set up how music is picked for a template: where an item comes from, which filters
 * weigh the pick, and which rules govern transitions. The two config forms copy the object's
 * settings into widgets and members in DoLoad and write them back in DoSave, so edits stay in the
 * form until then. The music block form opens the soft filter dialog as a child, hands it a filter
 * through SetFilter and takes the result from GetFilter after an accept. Inside that dialog the
 * value vector is the master and the grid is redrawn from it after each change. Folder lists and
 * the database arrive through the form's untyped data pointer, which may be null.
 */
#include "GUI/Templates/DBMusicTemplateItemForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "Classes/core/Enums.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Templates/DBMusicTemplateEditForms.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

namespace {

// A number typed into a cell or field: the previous one when the text is no number.
int NumberOr(const QString& iText, int iPrevious) {
  // toInt also fails on blank text and on numbers too large for an int, so those keep the previous
  // value too. With 100 before, " 25 " gives 25, while "abc" and "" give 100.
  bool ok = false;
  const int value = iText.trimmed().toInt(&ok);
  return ok ? value : iPrevious;
}

// The values an attribute has in the library, for the database's default station.
QStringList LibraryAttributeValues(const std::shared_ptr<TDBAccess>& iDatabase, const std::string& iName) {
  // Without a database the list is empty, so the editors still work with typed text.
  return iDatabase ? DBLibraryAttributeValues(iDatabase, iDatabase->GetDefaultStation(), iName) : QStringList();
}

// The row index doubles as the enum value: DoLoad and DoSave cast between the two directly. The
// types must therefore stay in enum order without gaps, with "(any)" in front of them, and sorting
// or skipping entries here would store the wrong type.
QComboBox* ItemTypeFilterBox(QWidget* iParent) {
  auto* box = new QComboBox(iParent);
  box->addItem(DBText("(any)"));
  for (int type = pitUnknown + 1; type < TEnum<TPlaylistItemType>::Count(); ++type)
    box->addItem(
        QString::fromStdString(Translate(TEnum<TPlaylistItemType>::ToCaption(static_cast<TPlaylistItemType>(type)))));
  return box;
}

// A cell still being edited is taken into the grid (its editor commits when it loses the focus).
void EndGridEdit(QTableWidget& ioGrid) {
  // Only a focused widget inside the grid is an editor to close; when the grid itself has the
  // focus there is nothing to commit. Losing the focus makes the delegate write its text to the
  // model, which raises cellChanged and so reaches TakeCell before this function returns.
  if (QWidget* focused = QApplication::focusWidget(); focused && focused != &ioGrid && ioGrid.isAncestorOf(focused))
    focused->clearFocus();
  ioGrid.setFocus();
}

// The soft filter's "Value" cells edit with the library's values of the attribute.
class TValueChoiceDelegate : public QStyledItemDelegate {
 public:
  // The form is also the delegate's parent, so Qt deletes the delegate with the form and the
  // reference does not outlive it.
  TValueChoiceDelegate(TDBEditSoftAttributeFilterForm& iForm) : QStyledItemDelegate(&iForm), fForm(iForm) {}
  QWidget* createEditor(QWidget* iParent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* box = new QComboBox(iParent);
    box->setEditable(true);
    // Filling an empty combo box makes its first entry current. The view calls setEditorData
    // afterwards, which puts the cell's own text back.
    box->addItems(fForm.ValueChoices());
    return box;
  }
  void setEditorData(QWidget* iEditor, const QModelIndex& iIndex) const override {
    // The cast relies on createEditor, which makes nothing but combo boxes. Setting the text
    // rather than an index keeps values that are not among the choices.
    static_cast<QComboBox*>(iEditor)->setCurrentText(iIndex.data().toString());
  }
  void setModelData(QWidget* iEditor, QAbstractItemModel* iModel, const QModelIndex& iIndex) const override {
    // Writing to the model raises the grid's cellChanged signal, and through it TakeCell carries
    // the text into the filter values.
    iModel->setData(iIndex, static_cast<QComboBox*>(iEditor)->currentText());
  }

 private:
  TDBEditSoftAttributeFilterForm& fForm;
};

// A combo box that refills its list each time it drops down.
class TDropDownComboBox : public QComboBox {
 public:
  TDropDownComboBox(QWidget* iParent, std::function<void()> iBeforeDropDown)
      : QComboBox(iParent), fBeforeDropDown(std::move(iBeforeDropDown)) {}
  void showPopup() override {
    // The refill has to run before the base call, because the popup is laid out from the entries
    // present at that moment.
    if (fBeforeDropDown) fBeforeDropDown();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> fBeforeDropDown;
};

// Column numbers of the value grid; their order must match the header labels set in the
// constructor and the cases in TakeCell.
enum TValueColumn { vcValue, vcModifier, vcMaxCount, vcWeight };
// Column numbers of the soft filter grid, in the order of its header labels.
enum TSoftColumn { scAttribute, scPriority, scPenalty, scFilter };

}  // namespace

// The values "Rock" with weight 100 and "Pop" with weight 50 give "Rock (100), Pop (50)". Modifier
// and maximum count are left out. An entry with an empty value still adds its weight, so the test
// for empty text finds just the first entry.
std::string DBSoftFilterValuesText(const TSoftAttributeFilter& iFilter) {
  std::string text;
  for (const auto& value : iFilter.Values)
    text += (text.empty() ? "" : ", ") + value.Value + " (" + std::to_string(value.Weight) + ")";
  return text;
}

// ------------------------------------------------------------ soft attribute filter

TDBEditSoftAttributeFilterForm::TDBEditSoftAttributeFilterForm(QWidget* iOwner, std::shared_ptr<TDBAccess> iDatabase,
                                                               IInstanceData& iInstance)
    : QDialog(iOwner), fDatabase(std::move(iDatabase)) {
  setWindowTitle(DBText("Edit Soft Attribute Filter"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  fAttribute = new QComboBox(this);
  fAttribute->setEditable(true);
  fAttribute->addItems(DBStandardAttributeNames(iInstance));
  // Adding the names made the first one current; clearing the text makes a new filter start
  // without a name, so OkClicked can insist on one.
  fAttribute->setCurrentText({});
  form->addRow(DBText("Attribute:"), fAttribute);
  fPriority = new QSpinBox(this);
  fPriority->setRange(-1000000, 1000000);
  form->addRow(DBText("Priority:"), fPriority);
  fPenalty = new QLineEdit(this);
  form->addRow(DBText("Penalty"), fPenalty);
  layout->addLayout(form);
  layout->addWidget(new QLabel(DBText("Values"), this));
  fValues = new QTableWidget(0, 4, this);
  fValues->setHorizontalHeaderLabels({DBText("Value"), DBText("Modifier"), DBText("Max #"), DBText("Weight")});
  fValues->horizontalHeader()->setSectionResizeMode(vcValue, QHeaderView::Stretch);
  fValues->verticalHeader()->hide();
  fValues->setSelectionBehavior(QAbstractItemView::SelectRows);
  fValues->setItemDelegateForColumn(vcValue, new TValueChoiceDelegate(*this));
  layout->addWidget(fValues, 1);
  auto* buttons = new QHBoxLayout;
  auto* add = new QPushButton(DBText("Add..."), this);
  fRemove = new QPushButton(DBText("Remove"), this);
  buttons->addWidget(add);
  buttons->addWidget(fRemove);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  QPushButton* ok = AddDBDialogButtons(*this, *layout);
  // The button box is reached through its OK button. Its direct link to accept is cut and replaced
  // by OkClicked; with both connected, the dialog would close even when the attribute name is
  // missing.
  if (auto* box = qobject_cast<QDialogButtonBox*>(ok->parent())) {
    disconnect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::accepted, this, [this] { OkClicked(); });
  }
  connect(add, &QPushButton::clicked, this, [this] { AddValue(); });
  connect(fRemove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  connect(fValues, &QTableWidget::itemSelectionChanged, this,
          [this] { fRemove->setEnabled(!fValues->selectionModel()->selectedRows().isEmpty()); });
  // cellChanged fires for changes made by code as well as by the user, which is why ShowValues
  // blocks the grid's signals while it fills the cells.
  connect(fValues, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) { TakeCell(iRow, iColumn); });
  fRemove->setEnabled(false);
  resize(520, 400);
}

void TDBEditSoftAttributeFilterForm::SetFilter(const TSoftAttributeFilter& iFilter) {
  fAttribute->setCurrentText(QString::fromStdString(iFilter.Name));
  fPriority->setValue(iFilter.Priority);
  // A penalty of 0 is shown as a blank field, and GetFilter turns blank back into 0.
  fPenalty->setText(iFilter.Penalty == 0 ? QString() : QString::number(iFilter.Penalty));
  fFilterValues = iFilter.Values;
  ShowValues();
}

// The values come from the vector and not from the grid, so a cell still open in its editor is
// missing here. OkClicked closes that editor first.
TSoftAttributeFilter TDBEditSoftAttributeFilterForm::GetFilter() const {
  TSoftAttributeFilter filter;
  filter.Name = fAttribute->currentText().trimmed().toStdString();
  filter.Priority = fPriority->value();
  // Text that is no number counts as 0, since the field has no earlier value to fall back on.
  filter.Penalty = NumberOr(fPenalty->text(), 0);
  filter.Values = fFilterValues;
  return filter;
}

void TDBEditSoftAttributeFilterForm::ShowValues() {
  // Without the blocker each setItem would raise cellChanged, and TakeCell would call this method
  // again in an endless recursion. The blocker also holds back itemSelectionChanged, so a caller
  // that changes the number of rows must see to the Remove button itself.
  const QSignalBlocker block(fValues);
  fValues->setRowCount(static_cast<int>(fFilterValues.size()));
  for (int row = 0; row < static_cast<int>(fFilterValues.size()); ++row) {
    const TSoftAttributeFilterValue& value = fFilterValues[row];
    fValues->setItem(row, vcValue, new QTableWidgetItem(QString::fromStdString(value.Value)));
    fValues->setItem(row, vcModifier, new QTableWidgetItem(QString::fromStdString(value.Modifier)));
    // A count of 0 or less is shown blank, matching TakeCell, which reads a blank cell as 0.
    fValues->setItem(row, vcMaxCount, new QTableWidgetItem(value.MaxCount > 0 ? QString::number(value.MaxCount) : ""));
    fValues->setItem(row, vcWeight, new QTableWidgetItem(QString::number(value.Weight)));
  }
}

// Copies one edited cell into the vector and then redraws the grid from it, so rejected input
// disappears at once. With a weight of 100, typing "abc" keeps 100 in the vector and the cell
// shows "100" again.
void TDBEditSoftAttributeFilterForm::TakeCell(int iRow, int iColumn) {
  // Rows and vector entries correspond by index; a row without an entry has nothing to update.
  if (iRow < 0 || iRow >= static_cast<int>(fFilterValues.size())) return;
  TSoftAttributeFilterValue& value = fFilterValues[iRow];
  const QString text = fValues->item(iRow, iColumn) ? fValues->item(iRow, iColumn)->text() : QString();
  switch (iColumn) {
    case vcValue: value.Value = text.toStdString(); break;
    case vcModifier: value.Modifier = text.toStdString(); break;
    // Blank is a valid entry here and resets the count to 0, whereas other text that is no number
    // keeps the old count. A blank weight, by contrast, keeps the old weight.
    case vcMaxCount: value.MaxCount = text.trimmed().isEmpty() ? 0 : NumberOr(text, value.MaxCount); break;
    case vcWeight: value.Weight = NumberOr(text, value.Weight); break;
    default: break;
  }
  // The cell shows what was kept.
  ShowValues();
}

void TDBEditSoftAttributeFilterForm::AddValue() {
  fFilterValues.push_back({"", "", 0, 100});
  ShowValues();
  // ShowValues has just created the row, and the new entry is the last one, so the index comes
  // from the size after the insertion.
  const int row = static_cast<int>(fFilterValues.size()) - 1;
  fValues->setCurrentCell(row, vcValue);
  fValues->selectRow(row);
}

void TDBEditSoftAttributeFilterForm::RemoveSelected() {
  std::vector<int> rows;
  for (const QModelIndex& index : fValues->selectionModel()->selectedRows()) rows.push_back(index.row());
  // Sorting through reverse iterators gives descending order, so each erase leaves the smaller
  // indexes valid. With rows 1 and 3 of five selected, 3 goes first and 1 still means the same
  // entry; the other way round, the second erase would hit the entry that was at 4.
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows)
    if (row >= 0 && row < static_cast<int>(fFilterValues.size())) fFilterValues.erase(fFilterValues.begin() + row);
  ShowValues();
  // The selection signal was blocked during ShowValues, so the button state is worked out again by
  // hand.
  fRemove->setEnabled(!fValues->selectionModel()->selectedRows().isEmpty());
}

// Called each time a value cell opens its editor, so the last answer is kept to spare the
// database. Only the latest name is remembered: going from one attribute to another and back asks
// again. An empty name gives an empty list without a query.
QStringList TDBEditSoftAttributeFilterForm::ValueChoices() {
  const std::string name = fAttribute->currentText().trimmed().toStdString();
  if (!fHaveChoices || name != fChoicesName) {
    fChoicesName = name;
    fHaveChoices = true;
    fChoices.clear();
    if (!name.empty()) {
      // Counts lookups rather than calls, and counts them even when there is no database to ask.
      ++fQueries;
      fChoices = LibraryAttributeValues(fDatabase, name);
    }
  }
  return fChoices;
}

void TDBEditSoftAttributeFilterForm::OkClicked() {
  // This must come before accept: the caller reads GetFilter once the dialog has closed, and a
  // value still in its editor would be lost.
  EndGridEdit(*fValues);
  if (fAttribute->currentText().trimmed().isEmpty()) {
    GetMessageDialogService()->ShowMessageBox(
        {GetApplicationTitle(), Translate("Attribute name must not be empty."), mbiError, {mrOK}, mrOK});
    fAttribute->setFocus();
    return;
  }
  accept();
}

// ------------------------------------------------------------ music block item

TDBMusicBlockConfigItemConfigForm::TDBMusicBlockConfigItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(DBText("Configure Music Block Item"));
  auto* layout = new QVBoxLayout(MainPanel());
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);

  auto* general = new QWidget(fPages);
  auto* generalLayout = new QVBoxLayout(general);
  auto* source = new QGroupBox(DBText("Source"), general);
  auto* sourceLayout = new QGridLayout(source);
  // Both radio buttons have the same parent, the source group, so Qt makes them exclusive:
  // checking one unchecks the other. SetFolder, SetItem and DoLoad rely on this.
  fFolderRadio = new QRadioButton(DBText("Random item from the following folder:"), source);
  sourceLayout->addWidget(fFolderRadio, 0, 0, 1, 2);
  fFolderLabel = new QLabel(source);
  fFolderLabel->setFrameShape(QFrame::StyledPanel);
  auto* pick = new QPushButton("...", source);
  pick->setFixedWidth(30);
  sourceLayout->addWidget(fFolderLabel, 1, 0);
  sourceLayout->addWidget(pick, 1, 1);
  fRecursive = new QCheckBox(DBText("Include subfolders"), source);
  sourceLayout->addWidget(fRecursive, 2, 0, 1, 2);
  fItemRadio = new QRadioButton(DBText("Specific item:"), source);
  sourceLayout->addWidget(fItemRadio, 3, 0, 1, 2);
  fItemEdit = new QLineEdit(source);
  sourceLayout->addWidget(fItemEdit, 4, 0, 1, 2);
  generalLayout->addWidget(source);

  auto* openerCloser = new QGroupBox(DBText("Opener and Closer"), general);
  auto* openerLayout = new QFormLayout(openerCloser);
  fOpenerEdit = new QLineEdit(openerCloser);
  fCloserEdit = new QLineEdit(openerCloser);
  openerLayout->addRow(DBText("Opener:"), fOpenerEdit);
  openerLayout->addRow(DBText("Closer:"), fCloserEdit);
  generalLayout->addWidget(openerCloser);
  auto* options = new QGroupBox(DBText("Options"), general);
  auto* optionsLayout = new QVBoxLayout(options);
  fNoOverrun = new QCheckBox(DBText("Prevent overrun"), options);
  optionsLayout->addWidget(fNoOverrun);
  generalLayout->addWidget(options);
  generalLayout->addStretch(1);
  fPages->addTab(general, DBText("General"));

  auto* filters = new QWidget(fPages);
  auto* filtersLayout = new QVBoxLayout(filters);
  auto* typeRow = new QFormLayout;
  fType = ItemTypeFilterBox(filters);
  typeRow->addRow(DBText("Type Filter"), fType);
  filtersLayout->addLayout(typeRow);
  filtersLayout->addWidget(new QLabel(DBText("Attribute Filters"), filters));
  // The values offered are the library's for the database's default station.
  fAttributes = new TDBAttributeFilterGrid(filters, DBStandardAttributeNames(iInstance),
                                           [this](const std::string& iName) { return LibraryAttributeValues(Database(), iName); });
  filtersLayout->addWidget(fAttributes, 1);
  filtersLayout->addWidget(new QLabel(DBText("Soft Attribute Filters"), filters));
  fSoftGrid = new QTableWidget(0, 4, filters);
  fSoftGrid->setHorizontalHeaderLabels({DBText("Attribute"), DBText("Priority"), DBText("Penalty"), DBText("Filter")});
  fSoftGrid->horizontalHeader()->setSectionResizeMode(scFilter, QHeaderView::Stretch);
  fSoftGrid->verticalHeader()->hide();
  fSoftGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The cells are a read-only summary; a double click opens the dialog for the whole filter
  // instead of a cell editor.
  fSoftGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  filtersLayout->addWidget(fSoftGrid, 1);
  auto* softButtons = new QHBoxLayout;
  auto* softAdd = new QPushButton(DBText("Add..."), filters);
  fSoftConfigure = new QPushButton(DBText("Configure"), filters);
  fSoftRemove = new QPushButton(DBText("Remove"), filters);
  softButtons->addWidget(softAdd);
  softButtons->addWidget(fSoftConfigure);
  softButtons->addWidget(fSoftRemove);
  softButtons->addStretch(1);
  filtersLayout->addLayout(softButtons);
  fPages->addTab(filters, DBText("Filters"));

  connect(pick, &QPushButton::clicked, this, [this] { PickFolder(); });
  PrepareDBItemEdit(
      *fItemEdit,
      [this] {
        // The radio button moves only after a successful selection, so a cancelled picker leaves
        // the chosen source as it was.
        if (auto database = Database(); database && SelectDBItemForEdit(this, database, *fItemEdit, fItem))
          fItemRadio->setChecked(true);
      },
      [this] {
        if (auto database = Database()) ClearDBItemEdit(*database, *fItemEdit, fItem);
      });
  // Opener and closer get the same handlers, each with its own edit and its own ID member. The
  // lambdas copy both pointers, because the loop variables are gone by the time a handler runs,
  // while the widgets and members they point to remain.
  for (auto [edit, id] : {std::pair{fOpenerEdit, &fOpener}, std::pair{fCloserEdit, &fCloser}}) {
    PrepareDBItemEdit(
        *edit,
        [this, edit, id] {
          if (auto database = Database()) SelectDBItemForEdit(this, database, *edit, *id);
        },
        [this, edit, id] {
          if (auto database = Database()) ClearDBItemEdit(*database, *edit, *id);
        });
  }
  connect(softAdd, &QPushButton::clicked, this, [this] { AddSoftFilter(); });
  connect(fSoftConfigure, &QPushButton::clicked, this, [this] { ConfigureSoftFilter(); });
  connect(fSoftRemove, &QPushButton::clicked, this, [this] { RemoveSoftFilters(); });
  connect(fSoftGrid, &QTableWidget::cellDoubleClicked, this, [this] { ConfigureSoftFilter(); });
  connect(fSoftGrid, &QTableWidget::itemSelectionChanged, this, [this] { UpdateSoftButtons(); });
  // No signal has fired yet, so this sets the starting state: nothing is selected and both buttons
  // are disabled.
  UpdateSoftButtons();
  resize(560, 520);
}

// The cast is unchecked, so whoever opens the form must pass this type or null. Callers here test
// the result for null.
TEditDBMusicBlockConfigData* TDBMusicBlockConfigItemConfigForm::Context() const {
  return static_cast<TEditDBMusicBlockConfigData*>(Data());
}

std::shared_ptr<TDBAccess> TDBMusicBlockConfigItemConfigForm::Database() const {
  return Context() ? Context()->DBAccess : nullptr;
}

// An empty ID clears the label but leaves the radio buttons alone, so loading an entry without a
// folder does not choose the folder source.
void TDBMusicBlockConfigItemConfigForm::SetFolder(const std::string& iID) {
  fFolder = iID;
  fFolderLabel->setText(
      iID.empty() ? QString() : QString::fromStdString(DBFolderName(Context() ? Context()->Folders : std::vector<TDBFolderEntry>{}, iID)));
  if (!iID.empty()) fFolderRadio->setChecked(true);
}

// The member holds the ID that DoSave stores; the edit merely displays it. Without a database the
// raw ID is shown, and an empty ID leaves the radio buttons as they are.
void TDBMusicBlockConfigItemConfigForm::SetItem(const std::string& iID) {
  fItem = iID;
  if (auto database = Database())
    ShowDBItemInEdit(*database, *fItemEdit, iID);
  else
    fItemEdit->setText(QString::fromStdString(iID));
  if (!iID.empty()) fItemRadio->setChecked(true);
}

void TDBMusicBlockConfigItemConfigForm::PickFolder() {
  TDBSelectFolderForm picker(this, Context() ? Context()->Folders : std::vector<TDBFolderEntry>{}, fFolder);
  // Accepting without a selected folder keeps the current one, so this dialog cannot clear a
  // folder.
  if (RunDBDialog(picker) == QDialog::Accepted && !picker.SelectedFolder().empty()) SetFolder(picker.SelectedFolder());
}

void TDBMusicBlockConfigItemConfigForm::SetAttributeFilter(const std::string& iName, const std::string& iValue) {
  fAttributes->SetValue(iName, iValue);
}

void TDBMusicBlockConfigItemConfigForm::ShowSoftFilters() {
  fSoftGrid->setRowCount(static_cast<int>(fSoftFilters.size()));
  for (int row = 0; row < static_cast<int>(fSoftFilters.size()); ++row) {
    const TSoftAttributeFilter& filter = fSoftFilters[row];
    fSoftGrid->setItem(row, scAttribute, new QTableWidgetItem(QString::fromStdString(filter.Name)));
    fSoftGrid->setItem(row, scPriority, new QTableWidgetItem(QString::number(filter.Priority)));
    fSoftGrid->setItem(row, scPenalty, new QTableWidgetItem(filter.Penalty == 0 ? "" : QString::number(filter.Penalty)));
    fSoftGrid->setItem(row, scFilter, new QTableWidgetItem(QString::fromStdString(DBSoftFilterValuesText(filter))));
  }
  // A changed number of rows can change the selection, so the buttons are brought up to date here
  // for each caller.
  UpdateSoftButtons();
}

void TDBMusicBlockConfigItemConfigForm::UpdateSoftButtons() {
  const int selected = fSoftGrid->selectionModel() ? fSoftGrid->selectionModel()->selectedRows().size() : 0;
  // Configure edits a single filter and needs exactly one row; Remove takes any number from one
  // up.
  fSoftConfigure->setEnabled(selected == 1);
  fSoftRemove->setEnabled(selected > 0);
}

// The filter joins the list only after the dialog was accepted. The result tells whether the list
// has changed.
bool TDBMusicBlockConfigItemConfigForm::AddSoftFilter() {
  TDBEditSoftAttributeFilterForm dialog(this, Database(), Instance());
  if (RunDBDialog(dialog) != QDialog::Accepted) return false;
  fSoftFilters.push_back(dialog.GetFilter());
  ShowSoftFilters();
  return true;
}

bool TDBMusicBlockConfigItemConfigForm::ConfigureSoftFilter() {
  const QModelIndexList rows = fSoftGrid->selectionModel()->selectedRows();
  // A double click also leads here, past the state of the Configure button, so the single
  // selection is checked again.
  if (rows.size() != 1) return false;
  const int row = rows.first().row();
  if (row < 0 || row >= static_cast<int>(fSoftFilters.size())) return false;
  TDBEditSoftAttributeFilterForm dialog(this, Database(), Instance());
  // The dialog works on a copy of the values, so cancelling leaves the stored filter untouched.
  dialog.SetFilter(fSoftFilters[row]);
  if (RunDBDialog(dialog) != QDialog::Accepted) return false;
  fSoftFilters[row] = dialog.GetFilter();
  ShowSoftFilters();
  fSoftGrid->selectRow(row);
  return true;
}

void TDBMusicBlockConfigItemConfigForm::RemoveSoftFilters() {
  std::vector<int> rows;
  for (const QModelIndex& index : fSoftGrid->selectionModel()->selectedRows()) rows.push_back(index.row());
  // Highest row first, so that earlier erasures do not shift the rows still to be removed.
  std::sort(rows.rbegin(), rows.rend());
  for (int row : rows)
    if (row >= 0 && row < static_cast<int>(fSoftFilters.size())) fSoftFilters.erase(fSoftFilters.begin() + row);
  // The selection belongs to row positions, not to filters. Left in place, it could fall on a
  // filter that moved up, and a second click on Remove would delete that one.
  fSoftGrid->clearSelection();
  ShowSoftFilters();
}

void TDBMusicBlockConfigItemConfigForm::DoLoad() {
  inherited::DoLoad();
  auto entry = std::dynamic_pointer_cast<IDBMusicBlockConfigItem>(Object());
  // An object of another kind leaves the fields as the constructor set them.
  if (!entry) return;
  // SetFolder and SetItem each check their radio button when the ID is not empty, so the stored
  // mode has to be applied after both. An entry in folder mode that also holds an item ID would
  // otherwise end up as a specific item.
  SetFolder(entry->GetFolder());
  fRecursive->setChecked(entry->GetRecursive());
  SetItem(entry->GetItem());
  // The stored mode decides the radio button, whatever else is stored.
  (entry->GetMode() == imSpecificItem ? fItemRadio : fFolderRadio)->setChecked(true);
  fOpener = entry->GetOpener();
  fCloser = entry->GetCloser();
  // The IDs were taken over above in any case, so without a database the two edits stay unfilled
  // but DoSave still keeps opener and closer.
  if (auto database = Database()) {
    ShowDBItemInEdit(*database, *fOpenerEdit, fOpener);
    ShowDBItemInEdit(*database, *fCloserEdit, fCloser);
  }
  fNoOverrun->setChecked(entry->GetNoOverrun());
  // A negative type falls back to row 0, "(any)".
  fType->setCurrentIndex(std::max(0, static_cast<int>(entry->GetItemType())));
  TDBAttributeFilterGrid::TFilter filter;
  // A null list counts as no filters, and entries without a name are dropped. SetFilter runs
  // either way, with an empty filter if nothing was collected.
  if (IStringsPtr attributes = entry->GetAttributes())
    for (int i = 0; i < attributes->GetCount(); ++i)
      if (!attributes->GetName(i).empty()) filter.emplace_back(attributes->GetName(i), attributes->GetValueFromIndex(i));
  fAttributes->SetFilter(filter);
  fSoftFilters = entry->GetSoftAttributeFilters();
  ShowSoftFilters();
}

void TDBMusicBlockConfigItemConfigForm::DoSave() {
  inherited::DoSave();
  auto entry = std::dynamic_pointer_cast<IDBMusicBlockConfigItem>(Object());
  if (!entry) return;
  const TDBAttributeFilterGrid::TFilter filter = fAttributes->Filter();
  entry->SetFolder(fFolder);
  entry->SetRecursive(fRecursive->isChecked());
  // The box reports -1 when no row is current, which is stored as 0 like "(any)".
  entry->SetItemType(static_cast<TPlaylistItemType>(std::max(0, fType->currentIndex())));
  // The attributes go into a fresh list that replaces the old one, so filters removed in the grid
  // do not linger in the entry.
  IStringsPtr attributes = TStringsAdapter::Create();
  for (const auto& [name, value] : filter) attributes->AddValue(name, value);
  entry->SetAttributes(attributes);
  // The mode alone tells the two sources apart. Folder and item are both stored whichever is
  // chosen, so switching back later finds the earlier choice again.
  entry->SetMode(fFolderRadio->isChecked() ? imFolder : imSpecificItem);
  entry->SetItem(fItem);
  entry->SetOpener(fOpener);
  entry->SetCloser(fCloser);
  entry->SetNoOverrun(fNoOverrun->isChecked());
  entry->SetSoftAttributeFilters(fSoftFilters);
}

// ------------------------------------------------------------ transition rule

TDBTransitionRuleConfigForm::TDBTransitionRuleConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                         IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(DBText("Configure Transition"));
  // The folder list is copied once here; without a context it stays empty, and both the label and
  // the picker work with that empty list.
  if (auto* context = static_cast<TEditDBTransitionRuleListConfigData*>(Data())) fFolders = context->Folders;
  auto* layout = new QVBoxLayout(MainPanel());

  auto* general = new QGroupBox(DBText("General"), MainPanel());
  auto* generalLayout = new QFormLayout(general);
  fMusicItemCount = new QSpinBox(general);
  fMusicItemCount->setRange(0, 1000);
  fMusicItemCount->setToolTip(DBText("Rule will be applied after the specified number of songs were scheduled in a row."));
  generalLayout->addRow(DBText("Number of music items:"), fMusicItemCount);
  fMinAheadCount = new QSpinBox(general);
  fMinAheadCount->setRange(0, 1000);
  fMinAheadCount->setToolTip(DBText("Rule will only be applied if at least this number of songs follow the transition."));
  generalLayout->addRow(DBText("Minimum number of subsequent music items:"), fMinAheadCount);
  fMatchArtist = new QCheckBox(DBText("Artist of transition item and item 2 must match"), general);
  generalLayout->addRow(fMatchArtist);
  layout->addWidget(general);

  const QStringList names = DBStandardAttributeNames(iInstance);
  // The arrays count conditions from 0, while RefillValues and the public accessors count from 1,
  // hence the condition + 1 below.
  for (int condition = 0; condition < 2; ++condition) {
    auto* group = new QGroupBox(condition == 0 ? DBText("Item 1 Condition") : DBText("Item 2 Condition"), MainPanel());
    auto* form = new QFormLayout(group);
    fAttributeName[condition] = new QComboBox(group);
    fAttributeName[condition]->setEditable(true);
    fAttributeName[condition]->addItems(names);
    form->addRow(DBText("Attribute (leave empty to disable):"), fAttributeName[condition]);
    fAttributeValue[condition] = new TDropDownComboBox(group, [this, condition] { RefillValues(condition + 1); });
    fAttributeValue[condition]->setEditable(true);
    form->addRow(DBText("Value (leave empty for any value):"), fAttributeValue[condition]);
    layout->addWidget(group);
  }

  auto* folder = new QGroupBox(DBText("Folder"), MainPanel());
  auto* folderLayout = new QGridLayout(folder);
  fFolderLabel = new QLabel(folder);
  fFolderLabel->setFrameShape(QFrame::StyledPanel);
  auto* pick = new QPushButton("...", folder);
  pick->setFixedWidth(30);
  folderLayout->addWidget(fFolderLabel, 0, 0);
  folderLayout->addWidget(pick, 0, 1);
  fRecursive = new QCheckBox(DBText("Include subfolders"), folder);
  folderLayout->addWidget(fRecursive, 1, 0, 1, 2);
  layout->addWidget(folder);
  layout->addStretch(1);
  connect(pick, &QPushButton::clicked, this, [this] { PickFolder(); });
  resize(520, 520);
}

// Unlike its namesake in the music block form, this has no radio button to move, as a rule has no
// other source to choose from.
void TDBTransitionRuleConfigForm::SetFolder(const std::string& iID) {
  fFolder = iID;
  fFolderLabel->setText(iID.empty() ? QString() : QString::fromStdString(DBFolderName(fFolders, iID)));
}

void TDBTransitionRuleConfigForm::PickFolder() {
  TDBSelectFolderForm picker(this, fFolders, fFolder);
  if (RunDBDialog(picker) == QDialog::Accepted && !picker.SelectedFolder().empty()) SetFolder(picker.SelectedFolder());
}

// Fills the list from the attribute name as it stands at this moment, so a name changed since the
// last drop-down takes effect. An empty or unknown name leaves the list empty, and no database is
// asked.
void TDBTransitionRuleConfigForm::RefillValues(int iCondition) {
  if (iCondition < 1 || iCondition > 2) return;
  QComboBox* values = fAttributeValue[iCondition - 1];
  // Clearing and refilling also change the edit text, so it is saved here and put back at the end.
  // With "Jazz" typed and "Rock" and "Pop" predefined, the box would otherwise switch to "Rock".
  const QString typed = values->currentText();
  values->clear();
  const std::string name = fAttributeName[iCondition - 1]->currentText().trimmed().toStdString();
  if (IStandardAttributeListPtr list = GetCombinedStandardAttributes(Instance()))
    if (IStandardAttributePtr attribute = name.empty() ? nullptr : list->FindByName(name))
      if (IStringsPtr predefined = attribute->GetValues())
        for (int i = 0; i < predefined->GetCount(); ++i) values->addItem(QString::fromStdString(predefined->GetItem(i)));
  values->setCurrentText(typed);
}

void TDBTransitionRuleConfigForm::DoLoad() {
  inherited::DoLoad();
  auto rule = std::dynamic_pointer_cast<IDBTransitionRule>(Object());
  if (!rule) return;
  fMusicItemCount->setValue(rule->GetMusicItemCount());
  fMinAheadCount->setValue(rule->GetMinAheadCount());
  fMatchArtist->setChecked(rule->GetMatchArtist());
  // The name is set even when it is empty: the filled box shows its first attribute by itself, and
  // DoSave would store that as a condition.
  fAttributeName[0]->setCurrentText(QString::fromStdString(rule->GetItem1AttributeName()));
  fAttributeValue[0]->setCurrentText(QString::fromStdString(rule->GetItem1AttributeValue()));
  fAttributeName[1]->setCurrentText(QString::fromStdString(rule->GetItem2AttributeName()));
  fAttributeValue[1]->setCurrentText(QString::fromStdString(rule->GetItem2AttributeValue()));
  SetFolder(rule->GetFolder());
  fRecursive->setChecked(rule->GetRecursive());
}

void TDBTransitionRuleConfigForm::DoSave() {
  inherited::DoSave();
  auto rule = std::dynamic_pointer_cast<IDBTransitionRule>(Object());
  if (!rule) return;
  // Takes over a number that was typed but not yet evaluated by the spin box, before its value is
  // read.
  fMusicItemCount->interpretText();
  fMinAheadCount->interpretText();
  rule->SetMusicItemCount(fMusicItemCount->value());
  rule->SetMinAheadCount(fMinAheadCount->value());
  rule->SetMatchArtist(fMatchArtist->isChecked());
  // Names are trimmed, so one made of spaces is stored as empty. Values are stored as typed, with
  // any spaces around them.
  rule->SetItem1AttributeName(fAttributeName[0]->currentText().trimmed().toStdString());
  rule->SetItem1AttributeValue(fAttributeValue[0]->currentText().toStdString());
  rule->SetItem2AttributeName(fAttributeName[1]->currentText().trimmed().toStdString());
  rule->SetItem2AttributeValue(fAttributeValue[1]->currentText().toStdString());
  rule->SetFolder(fFolder);
  rule->SetRecursive(fRecursive->isChecked());
}

}  // namespace skarvel

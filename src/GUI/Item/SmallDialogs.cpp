/*
 * Modal questions and cell editors built on Qt widgets. A text question fills its combo box from
 * the configuration when it is built and writes the answers back from its accept(), so the box's
 * rows serve as the stored history while it is open. The stream address question is a thin layer
 * over it. The name=value editor keeps no list of its own: lines become grid rows on the way in
 * and a new list is read from the rows on the way out. The delegates create a combo box for a
 * cell, and a virtual hook decides how the cell's text is put into it.
 */
#include "GUI/Item/SmallDialogs.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/StreamPlaylistItem.h"

namespace skarvel {

namespace {

QString SmallDialogText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Created on first use and shared by the whole process. While it holds no function,
// InputQueryWithHistory runs the dialog with exec().
TInputQueryHistoryRunner& InputQueryHistoryRunner() {
  static TInputQueryHistoryRunner runner;
  return runner;
}

constexpr const char* kHistoryCategory = "preferences";

// OK (the default) and Cancel at the right of a bottom row.
QPushButton* AddOKCancel(QDialog& ioDialog, QBoxLayout& ioLayout) {
  auto* row = new QHBoxLayout();
  row->addStretch(1);
  auto* ok = new QPushButton(SmallDialogText("OK"), &ioDialog);
  auto* cancel = new QPushButton(SmallDialogText("Cancel"), &ioDialog);
  ok->setDefault(true);
  row->addWidget(ok);
  row->addWidget(cancel);
  ioLayout.addLayout(row);
  // accept() is virtual, so although the connection names QDialog::accept, a click on OK in the
  // history question runs its override, which stores the answer before closing.
  QObject::connect(ok, &QPushButton::clicked, &ioDialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &ioDialog, &QDialog::reject);
  return ok;
}

}  // namespace

// ---------------------------------------------------------------- the question with a history

TInputQueryHistoryForm::TInputQueryHistoryForm(QWidget* iOwner, const std::string& iDefaultValue,
                                               const std::string& iPrompt, const std::string& iFormCaption,
                                               const std::string& iPreferencesSection, IInstanceData& iInstance)
    : QDialog(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()), fPreferencesSection(iPreferencesSection) {
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QString::fromStdString(iFormCaption));
  resize(522, 108);
  auto* layout = new QVBoxLayout(this);
  fPromptLabel = new QLabel(QString::fromStdString(iPrompt + ":"), this);
  fValue = new QComboBox(this);
  fValue->setEditable(true);
  // Without this, Enter in the box could add the typed text as a row. accept() takes the rows as
  // the earlier answers, so they must stay what was loaded.
  fValue->setInsertPolicy(QComboBox::NoInsert);
  fPromptLabel->setBuddy(fValue);
  layout->addWidget(fPromptLabel);
  layout->addWidget(fValue);
  layout->addStretch(1);
  fOK = AddOKCancel(*this, *layout);
  // Stays null when there is no configuration; the loop below then adds nothing and the question
  // still works without a history.
  IStringsPtr history;
  if (auto config = iInstance.GetConfig()) history = config->ReadSectionItems(kHistoryCategory, fPreferencesSection);
  for (int i = 0; history && i < history->GetCount(); ++i) fValue->addItem(QString::fromStdString(history->GetItem(i)));
  // A given default wins over the history and need not be one of its rows. Without one the most
  // recent answer, row 0, is offered, and with no history either the box starts empty.
  if (!iDefaultValue.empty())
    fValue->setEditText(QString::fromStdString(iDefaultValue));
  else if (fValue->count() > 0)
    fValue->setCurrentIndex(0);
  else
    fValue->setEditText(QString());
}

std::string TInputQueryHistoryForm::Value() const { return fValue->currentText().toStdString(); }

// Rebuilds the whole section: the answer first, then the old rows in their order except the one
// equal to it. With rows a, b, c and the answer b, the section becomes b, a, c. The comparison is
// exact, so "B" and "b" are kept as two entries. An empty answer closes the dialog as accepted
// too, but leaves the history as it was.
void TInputQueryHistoryForm::accept() {
  const std::string value = Value();
  if (!value.empty()) {
    if (auto config = Instance().GetConfig()) {
      IStringsPtr history = TStringsAdapter::Create();
      history->Add(value);
      for (int i = 0; i < fValue->count(); ++i) {
        const std::string entry = fValue->itemText(i).toStdString();
        if (entry != value) history->Add(entry);
      }
      config->WriteSectionItems(kHistoryCategory, fPreferencesSection, history);
    }
  }
  QDialog::accept();
}

void SetInputQueryHistoryRunner(TInputQueryHistoryRunner iRunner) { InputQueryHistoryRunner() = std::move(iRunner); }

// The history is written by the form's accept(), not here, so a runner that returns Accepted
// without calling accept() yields the value but stores nothing. The form lives until this function
// returns, which is why its value can still be read after the dialog has closed.
bool InputQueryWithHistory(IInstanceData& iInstance, const std::string& iHistorySection, const std::string& iCaption,
                           std::string& ioValue, const std::string& iPrompt) {
  TInputQueryHistoryForm form(nullptr, ioValue, iPrompt, iCaption, iHistorySection, iInstance);
  const int result = InputQueryHistoryRunner() ? InputQueryHistoryRunner()(form) : form.exec();
  if (result != QDialog::Accepted) return false;
  ioValue = form.Value();
  return true;
}

// A null item fails the cast as well and counts as "nothing to ask". The stream's present address
// is the default shown. OK with an empty box is still an OK: the stream then gets an empty
// address.
bool AskStreamURL(IInstanceData& iInstance, const IPlaylistItemPtr& iItem) {
  auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(iItem);
  if (!stream) return true;
  std::string url = stream->GetURL();
  if (!InputQueryWithHistory(iInstance, "StreamURLs", Translate("New Stream"), url, Translate("Enter URL"))) return false;
  stream->SetURL(url);
  return true;
}

// ---------------------------------------------------------------- name=value lines

TEditStringsValuesForm::TEditStringsValuesForm(QWidget* iOwner) : QDialog(iOwner) {
  resize(348, 423);
  auto* layout = new QVBoxLayout(this);
  fGrid = new QTableWidget(0, 2, this);
  fGrid->setHorizontalHeaderLabels({SmallDialogText("Name"), SmallDialogText("Value")});
  fGrid->setColumnWidth(0, 150);
  fGrid->horizontalHeader()->setStretchLastSection(true);
  fGrid->verticalHeader()->hide();
  layout->addWidget(fGrid, 1);
  auto* add = new QPushButton(SmallDialogText("Add"), this);
  // The new row's name cell is opened for typing at once. This relies on AddNameValueRow putting
  // an item into each cell, as editItem needs an existing item.
  connect(add, &QPushButton::clicked, this, [this] { fGrid->editItem(fGrid->item(AddNameValueRow(*fGrid), 0)); });
  layout->addWidget(add, 0, Qt::AlignLeft);
  AddOKCancel(*this, *layout);
}

// The old rows go first, so filling twice does not append; a null list leaves the grid empty. The
// grid takes ownership of the items set into it.
void FillNameValueGrid(QTableWidget& ioGrid, const IStringsPtr& iLines) {
  ioGrid.setRowCount(0);
  for (int i = 0; iLines && i < iLines->GetCount(); ++i) {
    ioGrid.insertRow(i);
    ioGrid.setItem(i, 0, new QTableWidgetItem(QString::fromStdString(iLines->GetName(i))));
    ioGrid.setItem(i, 1, new QTableWidgetItem(QString::fromStdString(iLines->GetValueFromIndex(i))));
  }
}

// Only the name is trimmed; the value is taken as typed. A row with " a " and " 1 " gives the name
// "a" with the value " 1 ", and a name of blanks alone counts as none. A cell that never got an
// item reads as empty text.
IStringsPtr ReadNameValueGrid(const QTableWidget& iGrid) {
  IStringsPtr result = TStringsAdapter::Create();
  for (int row = 0; row < iGrid.rowCount(); ++row) {
    const QTableWidgetItem* name = iGrid.item(row, 0);
    const QTableWidgetItem* value = iGrid.item(row, 1);
    const std::string key = name ? name->text().trimmed().toStdString() : std::string();
    if (!key.empty()) result->AddValueOrEmpty(key, value ? value->text().toStdString() : std::string());
  }
  return result;
}

int AddNameValueRow(QTableWidget& ioGrid) {
  const int row = ioGrid.rowCount();
  ioGrid.insertRow(row);
  ioGrid.setItem(row, 0, new QTableWidgetItem());
  ioGrid.setItem(row, 1, new QTableWidgetItem());
  return row;
}

void TEditStringsValuesForm::SetStrings(const IStringsPtr& iValues) { FillNameValueGrid(*fGrid, iValues); }

IStringsPtr TEditStringsValuesForm::GetStrings() const { return ReadNameValueGrid(*fGrid); }

// ---------------------------------------------------------------- cell editors

TComboBoxEditLink::TComboBoxEditLink(IStringsPtr iStrings, QObject* iParent)
    : QStyledItemDelegate(iParent), fStrings(std::move(iStrings)) {}

QWidget* TComboBoxEditLink::createEditor(QWidget* iParent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* box = new QComboBox(iParent);
  box->setMaxVisibleItems(24);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  if (fStrings)
    for (int i = 0; i < fStrings->GetCount(); ++i) box->addItem(QString::fromStdString(fStrings->GetItem(i)));
  // The open list may be wider than the box, which is only as wide as its cell.
  box->view()->setMinimumWidth(DropDownWidth);
  // createEditor is const, but installing an event filter needs a non-const object. The box and
  // its line edit are both watched, since a key press can be delivered to either.
  auto* self = const_cast<TComboBoxEditLink*>(this);
  box->installEventFilter(self);
  if (box->lineEdit()) box->lineEdit()->installEventFilter(self);
  return box;
}

// The watched object is the box itself or its line edit, whose parent is the box; both lead to the
// same editor. On Enter commitData must come before closeEditor, because the view reads the text
// through setModelData while the editor is still open. Escape sends no commitData, so nothing is
// written. Returning true keeps the key from the box and from the base delegate's own handling.
bool TComboBoxEditLink::eventFilter(QObject* iObject, QEvent* iEvent) {
  if (iEvent->type() == QEvent::KeyPress) {
    auto* editor = qobject_cast<QComboBox*>(iObject);
    if (!editor && iObject->parent()) editor = qobject_cast<QComboBox*>(iObject->parent());
    const int key = static_cast<QKeyEvent*>(iEvent)->key();
    if (editor && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      emit commitData(editor);
      emit closeEditor(editor, QAbstractItemDelegate::NoHint);
      return true;
    }
    if (editor && key == Qt::Key_Escape) {
      emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
      return true;
    }
  }
  return QStyledItemDelegate::eventFilter(iObject, iEvent);
}

void TComboBoxEditLink::PrepareEdit(QComboBox& ioBox, const QString& iCellText) const { ioBox.setEditText(iCellText); }

// Making the box non-editable drops the line edit that createEditor set up; the filter on the box
// itself remains. findText gives -1 for a text that is not a choice, which selects no row, and
// setModelData then leaves the cell alone.
void TComboListBoxEditLink::PrepareEdit(QComboBox& ioBox, const QString& iCellText) const {
  ioBox.setEditable(false);
  ioBox.setCurrentIndex(ioBox.findText(iCellText, Qt::MatchExactly));
}

void TComboBoxEditLink::setEditorData(QWidget* iEditor, const QModelIndex& iIndex) const {
  if (auto* box = qobject_cast<QComboBox*>(iEditor)) PrepareEdit(*box, iIndex.data(Qt::EditRole).toString());
}

// An editable box writes whatever was typed, even if it is not among the choices.
void TComboBoxEditLink::setModelData(QWidget* iEditor, QAbstractItemModel* iModel, const QModelIndex& iIndex) const {
  auto* box = qobject_cast<QComboBox*>(iEditor);
  // A list without a chosen row has nothing to write: the cell keeps its text.
  if (!box || (!box->isEditable() && box->currentIndex() < 0)) return;
  iModel->setData(iIndex, box->currentText(), Qt::EditRole);
}

void TComboBoxEditLink::updateEditorGeometry(QWidget* iEditor, const QStyleOptionViewItem& iOption,
                                             const QModelIndex&) const {
  iEditor->setGeometry(iOption.rect);
}

}  // namespace skarvel

/*
 * Shows an attribute filter as an editable two-column table and reads it back as name and value
 * pairs. SetFilter builds the rows; an edit in the filter column opens the delegate's combo, which
 * gets its entries from ValueChoices and so, the first time for a name, from the value source
 * handed to the constructor. A finished edit fires cellChanged, which makes KeepOneEmptyRow append
 * a fresh row when the last one has been used. Code that adds or removes rows blocks the table's
 * signals meanwhile, so that this handler does not run on a half-built row.
 */
#include "GUI/DB/DBAttributeFilterGrid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QStyledItemDelegate>

#include "Classes/lists/StringsAdapter.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/PersistentStorage.h"
#include "DB/DBAccess.h"
#include "GUI/DB/DBModalRunner.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

namespace {

enum TFilterColumn { fcAttribute, fcFilter };

// The filter cells edit in a combo of the library's values of the row's attribute.
class TFilterValueDelegate : public QStyledItemDelegate {
 public:
  // The grid is also the Qt parent and deletes the delegate, so the reference kept here does not
  // outlive the grid.
  explicit TFilterValueDelegate(TDBAttributeFilterGrid& iGrid) : QStyledItemDelegate(&iGrid), fGrid(iGrid) {}
  QWidget* createEditor(QWidget* iParent, const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override {
    if (iIndex.column() != fcFilter) return QStyledItemDelegate::createEditor(iParent, iOption, iIndex);
    auto* box = new QComboBox(iParent);
    box->setEditable(true);
    // The name is read when the editor opens, so a name just typed into the free row works too. It
    // is trimmed as in Filter(): " Genre " asks for "Genre".
    const QString name = iIndex.siblingAtColumn(fcAttribute).data().toString().trimmed();
    box->addItems(fGrid.ValueChoices(name.toStdString()));
    return box;
  }
  void setEditorData(QWidget* iEditor, const QModelIndex& iIndex) const override {
    // The cast tells the two columns' editors apart: the filter column has the combo, the
    // attribute column the default editor, which the base class serves.
    if (auto* box = qobject_cast<QComboBox*>(iEditor))
      box->setCurrentText(iIndex.data().toString());
    else
      QStyledItemDelegate::setEditorData(iEditor, iIndex);
  }
  void setModelData(QWidget* iEditor, QAbstractItemModel* iModel, const QModelIndex& iIndex) const override {
    if (auto* box = qobject_cast<QComboBox*>(iEditor))
      iModel->setData(iIndex, box->currentText());
    else
      QStyledItemDelegate::setModelData(iEditor, iModel, iIndex);
  }

 private:
  TDBAttributeFilterGrid& fGrid;
};

}  // namespace

QStringList DBStandardAttributeNames(IInstanceData& iInstance) {
  QStringList names;
  if (IStandardAttributeListPtr list = GetCombinedStandardAttributes(iInstance))
    if (IStringsPtr all = list->GetNames())
      for (int i = 0; i < all->GetCount(); ++i) names << QString::fromStdString(all->GetItem(i));
  return names;
}

QStringList DBLibraryAttributeValues(const std::shared_ptr<TDBAccess>& iDatabase, const std::string& iStation,
                                     const std::string& iName) {
  QStringList values;
  if (!iDatabase || iName.empty()) return values;
  try {
    IStringsPtr parameters = TStringsAdapter::Create();
    parameters->Add("attributevalues");
    parameters->Add("name=" + iName);
    auto answer = iDatabase->ProcessRequestForStation("GET", "/items", iStation, parameters);
    // An element may be a plain string or an object with a "Name"; other element types are
    // skipped, and an answer that is no array gives no values.
    if (answer && answer->GetType() == ptArray)
      for (const auto& element : *answer->AsArray()) {
        if (element->GetType() == ptString)
          values << QString::fromStdString(element->AsString()->GetValue());
        else if (element->GetType() == ptObject)
          values << QString::fromStdString(element->AsObject()->FindString("Name", ""));
      }
  } catch (const std::exception&) {
    // Without the database's values the cell is typed freely.
  }
  return values;
}

TDBAttributeFilterGrid::TDBAttributeFilterGrid(QWidget* iParent, const QStringList& iStandardNames,
                                               TValueSource iValues)
    : QTableWidget(0, 2, iParent), fStandardNames(iStandardNames), fValues(std::move(iValues)) {
  setHorizontalHeaderLabels({DBText("Attribute"), DBText("Filter")});
  horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  verticalHeader()->hide();
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A row that gets the focus is edited at once, in its filter cell.
  setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked |
                  QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setItemDelegate(new TFilterValueDelegate(*this));
  connect(this, &QTableWidget::currentCellChanged, this, [this](int iRow, int iColumn) {
    // The row is negative when the current cell is cleared, as Filter() does. The setCurrentCell
    // below enters this handler again, now with the filter column, and stops at this test.
    if (iRow < 0 || iColumn != fcAttribute) return;
    if (const QTableWidgetItem* name = item(iRow, fcAttribute); name && !(name->flags() & Qt::ItemIsEditable))
      setCurrentCell(iRow, fcFilter);
  });
  connect(this, &QTableWidget::cellChanged, this, [this] { KeepOneEmptyRow(); });
  SetFilter({});
}

std::string TDBAttributeFilterGrid::CellText(int iRow, int iColumn) const {
  const QTableWidgetItem* cell = item(iRow, iColumn);
  return cell ? cell->text().toStdString() : std::string();
}

void TDBAttributeFilterGrid::AddRow(const std::string& iName, const std::string& iValue, bool iFixedName) {
  // Without the block, setting the name cell would fire cellChanged, and KeepOneEmptyRow would
  // append a row before this one has its value. The model's own signals still reach the view.
  const QSignalBlocker block(this);
  const int row = rowCount();
  insertRow(row);
  auto* name = new QTableWidgetItem(QString::fromStdString(iName));
  if (iFixedName) name->setFlags(name->flags() & ~Qt::ItemIsEditable);
  setItem(row, fcAttribute, name);
  setItem(row, fcFilter, new QTableWidgetItem(QString::fromStdString(iValue)));
}

void TDBAttributeFilterGrid::KeepOneEmptyRow() {
  const int rows = rowCount();
  // The last row counts as free just when both of its cells are empty. Typing a name there fills
  // it, so the next free row is appended below.
  if (rows > 0 && CellText(rows - 1, fcAttribute).empty() && CellText(rows - 1, fcFilter).empty()) return;
  AddRow("", "", false);
}

void TDBAttributeFilterGrid::SetFilter(const TFilter& iFilter) {
  {
    const QSignalBlocker block(this);
    setRowCount(0);
  }
  // Takes the first entry of a name that occurs twice. With the standard names Artist and Genre
  // and a filter of Genre=Rock and Mood=Calm, the rows become Artist (empty), Genre Rock, Mood
  // Calm and the free row.
  auto valueOf = [&](const std::string& iName) {
    for (const auto& [name, value] : iFilter)
      if (name == iName) return value;
    return std::string();
  };
  for (const QString& name : fStandardNames) AddRow(name.toStdString(), valueOf(name.toStdString()), true);
  for (const auto& [name, value] : iFilter)
    if (!name.empty() && !fStandardNames.contains(QString::fromStdString(name))) AddRow(name, value, true);
  KeepOneEmptyRow();
}

void TDBAttributeFilterGrid::SetValue(const std::string& iName, const std::string& iValue) {
  for (int row = 0; row < rowCount(); ++row)
    if (CellText(row, fcAttribute) == iName) {
      // AddRow gives a row both of its items, so there is a filter item to write to.
      item(row, fcFilter)->setText(QString::fromStdString(iValue));
      return;
    }
  // A name of its own goes into the empty row at the end, which stays last.
  const int last = rowCount() - 1;
  if (last >= 0 && CellText(last, fcAttribute).empty() && CellText(last, fcFilter).empty()) {
    const QSignalBlocker block(this);
    removeRow(last);
  }
  AddRow(iName, iValue, true);
  KeepOneEmptyRow();
}

TDBAttributeFilterGrid::TFilter TDBAttributeFilterGrid::Filter() {
  // Leaving the current cell hands an open editor's text to the grid.
  if (state() == QAbstractItemView::EditingState) setCurrentIndex(QModelIndex());
  TFilter filter;
  for (int row = 0; row < rowCount(); ++row) {
    // The name is trimmed but the value is not, so a value of blanks still counts. A row lacking
    // either part is left out of the result.
    const std::string name = QString::fromStdString(CellText(row, fcAttribute)).trimmed().toStdString();
    const std::string value = CellText(row, fcFilter);
    if (!name.empty() && !value.empty()) filter.emplace_back(name, value);
  }
  return filter;
}

QStringList TDBAttributeFilterGrid::ValueChoices(const std::string& iName) {
  if (iName.empty()) return {};
  auto found = fChoices.find(iName);
  if (found == fChoices.end()) {
    ++fQueries;
    // An empty list is stored as well, so a name without values is not asked for again.
    found = fChoices.emplace(iName, fValues ? fValues(iName) : QStringList()).first;
  }
  return found->second;
}

}  // namespace skarvel

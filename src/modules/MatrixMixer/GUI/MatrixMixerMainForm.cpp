/*
 * Shows the mix points of the matrix mixer module as a grid and passes the user's clicks back to
 * it. The constructor reads both device lists once and builds one item for each input and output
 * pair; Refresh then copies the module's state into these items, and the delegate paints from
 * them. A click or Space goes to CellClicked, which toggles the point in the module and refreshes,
 * and messages from the module lead to the same Refresh. The module stays the only owner of the
 * routing, and without it the grid stays empty and the actions do nothing.
 */
#include "modules/MatrixMixer/GUI/MatrixMixerMainForm.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsAdapter.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"

namespace skarvel {

namespace {

QString MatrixText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Holds the connected state in each output cell: Refresh writes it, the delegate and ShowsMixPoint
// read it.
constexpr int kMatrixConnectedRole = Qt::UserRole + 1;
constexpr int kMatrixColumnWidth = 28;
constexpr char kMatrixFilter[] = "Text files (*.txt)|*.txt|Any file|*.*";

// The output names, written upwards so that the columns stay narrow.
class TMatrixHeaderView : public QHeaderView {
public:
  explicit TMatrixHeaderView(QWidget* iParent) : QHeaderView(Qt::Horizontal, iParent) {}

protected:
  QSize sectionSizeFromContents(int iIndex) const override {
    const QString text = model()->headerData(iIndex, Qt::Horizontal).toString();
    const QFontMetrics metrics(font());
    // Output columns swap the two measures, because their text is turned. A name 120 wide in a
    // font 16 high asks for a section 24 wide and 136 high.
    return iIndex == 0 ? QSize(metrics.horizontalAdvance(text) + 16, metrics.height() + 8)
                       : QSize(metrics.height() + 8, metrics.horizontalAdvance(text) + 16);
  }
  void paintSection(QPainter* iPainter, const QRect& iRect, int iIndex) const override {
    if (iIndex == 0) {
      QHeaderView::paintSection(iPainter, iRect, iIndex);
      return;
    }
    iPainter->save();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = iRect;
    option.section = iIndex;
    // Draws only the empty section in the current style; the text follows separately, since the
    // style would write it level.
    style()->drawControl(QStyle::CE_HeaderSection, &option, iPainter, this);
    // With the origin at the bottom left and a turn of -90 degrees, x runs up the section and y
    // runs to the right. The text rectangle therefore takes the section's height as its width: a
    // section 28 wide and 150 high gives 142 by 28, starting 4 above the bottom edge.
    iPainter->translate(iRect.left(), iRect.bottom());
    iPainter->rotate(-90);
    const QRect turned(4, 0, iRect.height() - 8, iRect.width());
    iPainter->setPen(palette().color(QPalette::ButtonText));
    iPainter->drawText(turned, Qt::AlignLeft | Qt::AlignVCenter,
                       model()->headerData(iIndex, Qt::Horizontal).toString());
    iPainter->restore();
  }
};

// A mix point as a filled dot; the row and column under the mouse on the
// inactive highlight.
class TMatrixCellDelegate : public QStyledItemDelegate {
public:
  // The form is kept by reference and asked for the hover position at each paint, so a hover
  // change needs nothing but a repaint.
  TMatrixCellDelegate(const TMatrixMixerMainForm& iForm, QObject* iParent) : QStyledItemDelegate(iParent), fForm(iForm) {}
  void paint(QPainter* iPainter, const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override {
    const QPalette& palette = iOption.palette;
    // Column 0 is left out of the column test, so pointing at an input name lights its row but not
    // the whole list of names. A hover position of -1 matches no cell.
    if (iIndex.row() == fForm.HoverRow() || (iIndex.column() > 0 && iIndex.column() == fForm.HoverColumn()))
      iPainter->fillRect(iOption.rect, palette.color(QPalette::Inactive, QPalette::Highlight).lighter(150));
    if (iIndex.column() == 0) {
      QStyleOptionViewItem option(iOption);
      // Without the selected state the name keeps its normal look, and the selection colour does
      // not cover the hover highlight painted above.
      option.state &= ~QStyle::State_Selected;
      QStyledItemDelegate::paint(iPainter, option, iIndex);
      return;
    }
    // Output cells do not reach the base delegate, so neither text nor selection is drawn in them,
    // only the dot.
    if (!iIndex.data(kMatrixConnectedRole).toBool()) return;
    iPainter->save();
    iPainter->setRenderHint(QPainter::Antialiasing);
    iPainter->setPen(Qt::NoPen);
    iPainter->setBrush(palette.color(QPalette::Active, QPalette::Highlight));
    // Leaves 5 free on each side of the shorter edge: a cell 28 by 30 gets a dot 18 across,
    // starting 9 left of and above the centre.
    const int size = std::min(iOption.rect.width(), iOption.rect.height()) - 10;
    iPainter->drawEllipse(QRect(iOption.rect.center().x() - size / 2, iOption.rect.center().y() - size / 2, size, size));
    iPainter->restore();
  }

private:
  const TMatrixMixerMainForm& fForm;
};

template <class L>
std::vector<TMatrixMixerMainForm::TDevice> MatrixDevices(const std::shared_ptr<L>& iList) {
  std::vector<TMatrixMixerMainForm::TDevice> devices;
  // A null list gives no devices and a null entry is passed over, so grid positions count within
  // the resulting vector and may differ from positions in the device list.
  for (int i = 0; iList && i < iList->GetCount(); ++i)
    if (IAudioDevicePtr device = iList->GetAudioDevice(i)) devices.push_back({device->GetID(), device->GetDisplayName()});
  return devices;
}

}  // namespace

bool TMatrixMixerMainForm::IsAvailable(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  return modules && modules->Find(IMatrixMixerModule::IID, false);
}

TMatrixMixerMainForm::TMatrixMixerMainForm(IInstanceData& iInstance, QWidget* iParent)
    : TBaseHelperWindowForm(iInstance, iParent) {
  setWindowTitle(MatrixText("Matrix Mixer"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QToolBar(this);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  fLoad = toolbar->addAction(MatrixText("Load"), this, [this] { LoadClicked(); });
  fSave = toolbar->addAction(MatrixText("Save"), this, [this] { SaveClicked(); });
  layout->addWidget(toolbar);

  // Stays null when the module is not found; Refresh, CellClicked, LoadClicked and SaveClicked
  // each allow for that.
  if (auto modules = iInstance.GetModules())
    fModule = std::dynamic_pointer_cast<IMatrixMixerModule>(modules->Find(IMatrixMixerModule::IID, false));
  fOutputs = MatrixDevices(iInstance.GetPlaybackDevices());
  fInputs = MatrixDevices(iInstance.GetRecordDevices());

  // Column 0 holds the input names, so output n stands in grid column n + 1. ShowsMixPoint,
  // Refresh and CellClicked all count on this shift.
  fGrid = new QTableWidget(static_cast<int>(fInputs.size()), static_cast<int>(fOutputs.size()) + 1, this);
  // Put in place before the resize mode and the height are set, as those apply to the header the
  // grid has at that moment.
  fGrid->setHorizontalHeader(new TMatrixHeaderView(fGrid));
  QStringList headers{MatrixText("Input")};
  for (const TDevice& output : fOutputs) headers << QString::fromStdString(output.DisplayName);
  fGrid->setHorizontalHeaderLabels(headers);
  fGrid->verticalHeader()->hide();
  fGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  fGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  fGrid->setItemDelegate(new TMatrixCellDelegate(*this, fGrid));
  // Without tracking, cellEntered would come only while a mouse button is held down.
  fGrid->setMouseTracking(true);
  // Two filters are needed: the mouse leaves the viewport, while key presses go to the table
  // itself.
  fGrid->viewport()->installEventFilter(this);
  fGrid->installEventFilter(this);
  fGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  for (size_t row = 0; row < fInputs.size(); ++row) {
    auto* name = new QTableWidgetItem(QString::fromStdString(fInputs[row].DisplayName));
    name->setToolTip(QString::fromStdString(fInputs[row].ID));
    fGrid->setItem(static_cast<int>(row), 0, name);
    for (size_t column = 0; column < fOutputs.size(); ++column) {
      auto* cell = new QTableWidgetItem();
      cell->setToolTip(QString::fromStdString(fInputs[row].DisplayName + " > " + fOutputs[column].DisplayName));
      fGrid->setItem(static_cast<int>(row), static_cast<int>(column) + 1, cell);
    }
  }
  fGrid->resizeColumnToContents(0);
  fGrid->setColumnWidth(0, std::max(fGrid->columnWidth(0), 160));
  for (int column = 1; column <= static_cast<int>(fOutputs.size()); ++column) fGrid->setColumnWidth(column, kMatrixColumnWidth);
  // The header is made as high as the longest output name is wide. Entry 0 of headers is the
  // "Input" caption, so headers and grid columns share their numbers. With no outputs, tallest
  // stays 0 and the height of one text line is used.
  int tallest = 0;
  for (int column = 1; column <= static_cast<int>(fOutputs.size()); ++column)
    tallest = std::max(tallest, QFontMetrics(fGrid->horizontalHeader()->font())
                                        .horizontalAdvance(headers[column]) + 16);
  fGrid->horizontalHeader()->setFixedHeight(std::max(tallest, QFontMetrics(fGrid->horizontalHeader()->font()).height() + 8));
  layout->addWidget(fGrid, 1);
  connect(fGrid, &QTableWidget::cellEntered, this, [this](int iRow, int iColumn) { SetHover(iRow, iColumn); });
  connect(fGrid, &QTableWidget::cellClicked, this, [this](int iRow, int iColumn) { CellClicked(iRow, iColumn); });

  // Observing starts before the first Refresh, so that a change made between the two is still
  // reported.
  if (fModule && MessageQueue()) MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(fModule));
  Refresh();
  // Leaves no current cell, and eventFilter passes Space on unhandled while there is none.
  fGrid->setCurrentCell(-1, -1);
  // The whole grid at once where the screen allows.
  const int gridWidth = fGrid->columnWidth(0) + kMatrixColumnWidth * static_cast<int>(fOutputs.size()) +
                        2 * fGrid->frameWidth() + 24;
  const int gridHeight = fGrid->horizontalHeader()->height() +
                         fGrid->verticalHeader()->defaultSectionSize() * static_cast<int>(fInputs.size()) +
                         2 * fGrid->frameWidth() + 8;
  // Width is held between 320 and 1000, height to 700 at most. With a name column of 160, ten
  // outputs and a frame of 1, gridWidth is 160 + 280 + 2 + 24 = 466.
  resize(std::min(1000, std::max(320, gridWidth)), std::min(700, toolbar->sizeHint().height() + gridHeight));
}

// Answers from the grid item and not from the module, so it tells what is painted. A position
// outside the grid has no item and gives false.
bool TMatrixMixerMainForm::ShowsMixPoint(int iInput, int iOutput) const {
  const QTableWidgetItem* cell = fGrid->item(iInput, iOutput + 1);
  return cell && cell->data(kMatrixConnectedRole).toBool();
}

void TMatrixMixerMainForm::Refresh() {
  for (size_t row = 0; row < fInputs.size(); ++row)
    for (size_t column = 0; column < fOutputs.size(); ++column) {
      const bool connected = fModule && fModule->HasMixPoint(fInputs[row].ID, fOutputs[column].ID);
      QTableWidgetItem* cell = fGrid->item(static_cast<int>(row), static_cast<int>(column) + 1);
      // Relies on the constructor having given each pair an item. Only a changed state is written,
      // which spares repaints; a role that was never set reads as false.
      if (cell->data(kMatrixConnectedRole).toBool() != connected) cell->setData(kMatrixConnectedRole, connected);
    }
}

void TMatrixMixerMainForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  // The message is not examined: whatever it reports, all pairs are read again.
  Refresh();
}

void TMatrixMixerMainForm::SetHover(int iRow, int iColumn) {
  if (iRow == fHoverRow && iColumn == fHoverColumn) return;
  fHoverRow = iRow;
  fHoverColumn = iColumn;
  // Repaints everything visible, since both the old and the new row and column change their
  // background.
  fGrid->viewport()->update();
}

bool TMatrixMixerMainForm::eventFilter(QObject* iObject, QEvent* iEvent) {
  // No cell is entered when the mouse leaves the grid, so without this the last highlight would
  // remain. The event still goes on to the base class.
  if (iObject == fGrid->viewport() && iEvent->type() == QEvent::Leave) SetHover(-1, -1);
  // Space switches the current cell's mix point, as a click does.
  if (iObject == fGrid && iEvent->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(iEvent)->key() == Qt::Key_Space && fGrid->currentIndex().isValid()) {
    CellClicked(fGrid->currentRow(), fGrid->currentColumn());
    // Keeps the table from acting on Space as well, for instance by changing the selection.
    return true;
  }
  return inherited::eventFilter(iObject, iEvent);
}

// Clicks on the name column end here, as iColumn is then 0. Column 1 switches fOutputs[0].
void TMatrixMixerMainForm::CellClicked(int iRow, int iColumn) {
  if (!fModule || iRow < 0 || iRow >= static_cast<int>(fInputs.size()) || iColumn < 1 ||
      iColumn > static_cast<int>(fOutputs.size()))
    return;
  // The cell switched is always one of the focused row.
  if (fGrid->currentRow() != iRow) fGrid->setCurrentCell(iRow, iColumn);
  // Switching a point on throws when a device is not found. The error is shown, and the Refresh
  // below runs in either case, so the grid matches what the module holds.
  try {
    fModule->ToggleMixPoint(fInputs[static_cast<size_t>(iRow)].ID, fOutputs[static_cast<size_t>(iColumn - 1)].ID);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  Refresh();
}

void TMatrixMixerMainForm::LoadClicked() {
  if (!fModule) return;
  TFileDialogRequest request;
  request.Title = Translate("Load");
  request.Filter = kMatrixFilter;
  request.DefaultExtension = "txt";
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return;
  try {
    IStringsPtr points = TStringsAdapter::Create();
    points->LoadFromFile(answer.Files.front());
    // Replaces the whole set, and runs only after the file has been read, so a file that fails to
    // load leaves the present points playing. Lines the module skips are not reported here.
    fModule->SetAllMixPoints(points);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  Refresh();
}

void TMatrixMixerMainForm::SaveClicked() {
  if (!fModule) return;
  TFileDialogRequest request;
  request.Save = true;
  request.Title = Translate("Save");
  request.Filter = kMatrixFilter;
  request.DefaultExtension = "txt";
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return;
  try {
    // Saves the module's set, not the grid's, so points whose devices have no row or column here
    // are written too. Nothing changes in the module, hence no Refresh.
    fModule->GetAllMixPoints()->SaveToFile(answer.Files.front());
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TMatrixMixerMainForm::ShowError(const std::string& iText) { ShowOKMessage(iText, mbiNone, false); }

// Only declares the form to the framework as a helper form; no window is created here.
void TMatrixMixerGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IHelperFormAdapter::IID, HelperWindowAdapter<TMatrixMixerMainForm>, 0);
}

}  // namespace skarvel

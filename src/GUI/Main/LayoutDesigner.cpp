/*
 * Lets the user arrange the main window's parts by number boxes or by dragging handles, and stores
 * the result as a layout file or preset. Parts are addressed by index: fSections, fDetached,
 * fNodes and the rows of the list share one order, so it must not change after the constructor.
 * Edits go straight to the part's geometry; the event filter then moves the handles along, and
 * ShowSelection refreshes the boxes with fShowing set so that they do not write back.
 * CurrentLayout reads the screen and ApplyLayout writes it, and saving, importing and presets are
 * built on these two. fChanged records whether SaveConfirmation has to ask.
 */
#include "GUI/Main/LayoutDesigner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Main/LayoutMainForm.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Instance/layout/DesignedLayout.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {

QString DesignerText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// The range starts at 0, and setValue cuts larger or negative values to it, so a box can show
// something other than the part's real value.
QSpinBox* DesignerNumber(QWidget* iParent, int iMaximum) {
  auto* box = new QSpinBox(iParent);
  box->setRange(0, iMaximum);
  box->setGroupSeparatorShown(false);
  return box;
}

// The list's text for a part: its section, and the caption of a part that has one.
std::string ObjectText(const std::string& iSection, QWidget* iPart) {
  // A detached part sits inside a container window; the caption has to come from the part itself.
  if (auto* own = dynamic_cast<TDetachedScreenObjectContainerForm*>(iPart)) iPart = own->Part();
  std::string caption;
  if (auto* screenObject = dynamic_cast<TBaseToolWindowForm*>(iPart))
    caption = screenObject->GetCaption();
  else if (iPart)
    caption = iPart->windowTitle().toStdString();
  // Section "Browser" with caption "Files" gives "Browser - Files"; without a caption the section
  // stands alone.
  return caption.empty() ? iSection : iSection + " - " + caption;
}

// Indexed like the handles: 0 is the top left corner, then clockwise to 7 at the middle of the
// left edge, and 8 is the centre, which moves the part. PositionNodes and NodeDragged rely on the
// same numbering.
constexpr Qt::CursorShape kNodeCursors[TLayoutDesignerForm::RESIZE_NODE_COUNT] = {
    Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeFDiagCursor,
    Qt::SizeVerCursor,   Qt::SizeBDiagCursor, Qt::SizeHorCursor, Qt::SizeAllCursor};

// One handle: a small black square (red for the selected part) on the main window.
class TResizeNode : public QWidget {
public:
  // The handle is a child of the canvas, not of the designer, so that it lies among the parts; the
  // designer's destructor has to delete it. iPart is the index into the designer's lists.
  TResizeNode(QWidget* iCanvas, TLayoutDesignerForm& iDesigner, size_t iPart, int iIndex)
      : QWidget(iCanvas), fDesigner(iDesigner), fPart(iPart), fIndex(iIndex) {
    setObjectName(QString("ResizeNode%1").arg(iIndex));
    const int size = iIndex == 8 ? 8 : 5;
    resize(size, size);
    // Without this a plain child widget would not paint the palette colour that SetSelected gives
    // it.
    setAutoFillBackground(true);
    setCursor(kNodeCursors[iIndex]);
    SetSelected(false);
  }
  void SetSelected(bool iSelected) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, iSelected ? Qt::red : Qt::black);
    setPalette(palette);
  }

protected:
  void mousePressEvent(QMouseEvent* iEvent) override {
    if (iEvent->button() != Qt::LeftButton) return;
    fDragging = true;
    // Global coordinates are used because the handle moves along with the part during the drag,
    // which would shift positions measured relative to the handle.
    fLast = iEvent->globalPosition().toPoint();
    fDesigner.NodePressed(fPart);
  }
  void mouseMoveEvent(QMouseEvent* iEvent) override {
    if (!fDragging) return;
    const QPoint now = iEvent->globalPosition().toPoint();
    fDesigner.NodeDragged(fPart, fIndex, now, fLast);
    // Moving the centre handle adds the step since the last event, so the starting point has to
    // advance each time.
    fLast = now;
  }
  void mouseReleaseEvent(QMouseEvent*) override { fDragging = false; }

private:
  TLayoutDesignerForm& fDesigner;
  size_t fPart;
  int fIndex;
  bool fDragging = false;
  QPoint fLast;
};

}  // namespace

// Offers the existing presets for overwriting, but any other name can be typed.
TSaveLayoutPresetForm::TSaveLayoutPresetForm(QWidget* iOwner, const std::string& iDefaultName,
                                             const std::vector<std::string>& iPresets)
    : QDialog(iOwner) {
  setWindowTitle(DesignerText("Save Layout Preset"));
  resize(328, 94);
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout();
  row->addWidget(new QLabel(DesignerText("Name:"), this));
  fName = new QComboBox(this);
  fName->setObjectName("cbName");
  fName->setEditable(true);
  fName->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& name : iPresets) fName->addItem(QString::fromStdString(name));
  fName->setCurrentText(QString::fromStdString(iDefaultName));
  row->addWidget(fName, 1);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(this);
  fOK = buttons->addButton(DesignerText("OK"), QDialogButtonBox::AcceptRole);
  fOK->setDefault(true);
  buttons->addButton(DesignerText("Cancel"), QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // A name of blanks counts as empty, since GetName trims it. The direct call below sets the
  // button for the default name, for which no change signal has arrived.
  auto update = [this] { fOK->setEnabled(!GetName().empty()); };
  connect(fName, &QComboBox::currentTextChanged, this, update);
  update();
  fName->setFocus();
}

std::string TSaveLayoutPresetForm::GetName() const { return fName->currentText().trimmed().toStdString(); }

// Builds the controls, then the lists and handles, and connects the editing signals last, so that
// filling the window does not count as a change by the user.
TLayoutDesignerForm::TLayoutDesignerForm(TLayoutMainForm& iMainForm, IInstanceData& iInstance)
    : QWidget(&iMainForm, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowMinMaxButtonsHint),
      fMainForm(iMainForm),
      fInstance(iInstance) {
  setWindowTitle(DesignerText("Layout Designer"));
  resize(481, 481);
  auto* root = new QHBoxLayout(this);
  auto* objects = new QGroupBox(DesignerText("Objects"), this);
  fObjects = new QListWidget(objects);
  (new QVBoxLayout(objects))->addWidget(fObjects);
  root->addWidget(objects, 1);

  auto* column = new QVBoxLayout();
  auto* bounds = new QGroupBox(DesignerText("Position and Size"), this);
  auto* form = new QFormLayout(bounds);
  fLeft = DesignerNumber(bounds, 5000);
  fTop = DesignerNumber(bounds, 5000);
  fWidth = DesignerNumber(bounds, 5000);
  fHeight = DesignerNumber(bounds, 5000);
  fZOrder = DesignerNumber(bounds, 1024);
  form->addRow(DesignerText("Left:"), fLeft);
  form->addRow(DesignerText("Top:"), fTop);
  form->addRow(DesignerText("Width:"), fWidth);
  form->addRow(DesignerText("Height:"), fHeight);
  form->addRow(DesignerText("Z-Order:"), fZOrder);
  fDetach = new QCheckBox(DesignerText("Detach (requires restart)"), bounds);
  form->addRow(fDetach);
  column->addWidget(bounds);
  fResizing = new QCheckBox(DesignerText("Enable mouse resizing"), this);
  column->addWidget(fResizing);
  auto button = [&](const char* iCaption, auto iAction) {
    auto* b = new QPushButton(DesignerText(iCaption), this);
    connect(b, &QPushButton::clicked, this, iAction);
    column->addWidget(b);
  };
  button("Save layout", [this] { SaveLayoutAsked(); });
  button("Discard layout", [this] { DiscardLayoutAsked(); });
  button("Automatic layout", [this] { AutomaticLayoutAsked(); });
  column->addStretch(1);
  button("Import...", [this] {
    const TFileDialogAnswer answer = RunFileDialog(
        {false, Translate("Import Layout"), "Configuration files (*.ini)|*.ini|Any file (*.*)|*.*", 1, "", false, "", "ini"});
    if (answer.Accepted && !answer.Files.empty()) ImportLayout(answer.Files.front());
  });
  button("Export...", [this] {
    const TFileDialogAnswer answer =
        RunFileDialog({true, Translate("Export Layout"), "Configuration files (*.ini)|*.ini", 1, "", false, "", "ini"});
    if (answer.Accepted && !answer.Files.empty()) ExportLayout(answer.Files.front());
  });
  button("Load Preset...", [this] { LoadPresetAsked(); });
  button("Save Preset...", [this] { SavePresetAsked(); });
  root->addLayout(column);

  // The parts in natural order (Player0_2 before Player0_10).
  fSections = fMainForm.Sections();
  // The sorted order also matters beyond the display: ApplyLayout uses a section's index as its
  // Z-order when the layout gives none.
  std::stable_sort(fSections.begin(), fSections.end(),
                   [](const std::string& a, const std::string& b) { return CompareTextNatural(a, b) < 0; });
  auto config = fInstance.GetConfig();
  // The destructor writes this setting back; without a configuration the handles are on.
  fResizing->setChecked(!config || config->ReadOnOff("preferences", "LayoutDesigner", "MouseResizing", true));
  for (const std::string& section : fSections) {
    QWidget* part = fMainForm.Part(section);
    fObjects->addItem(QString::fromStdString(ObjectText(section, part)));
    fDetached.push_back(fMainForm.Detached(section));
    // Stays filled with null for parts without handles. The entry is added all the same to keep
    // the index, and null in its first place is what other methods test.
    std::array<QWidget*, RESIZE_NODE_COUNT> nodes{};
    // A part in a window of its own is placed by its window, not by handles.
    if (part && !fMainForm.Detached(section)) {
      for (int i = 0; i < RESIZE_NODE_COUNT; ++i)
        nodes[static_cast<size_t>(i)] = new TResizeNode(fMainForm.Canvas(), *this, fNodes.size(), i);
      part->installEventFilter(this);
    }
    // The handles above were given fNodes.size() as their part's index, which becomes true with
    // this push. PositionNodes needs the entry to be there already.
    fNodes.push_back(nodes);
    PositionNodes(fNodes.size() - 1);
  }
  // New widgets lie in front of older ones, so the handles created last would cover other parts
  // until the stacking is redone.
  ZOrderChanged();
  connect(fResizing, &QCheckBox::toggled, this, [this] {
    for (size_t i = 0; i < fNodes.size(); ++i) PositionNodes(i);
  });
  connect(fObjects, &QListWidget::currentRowChanged, this, [this] { ShowSelection(); });
  for (QSpinBox* box : {fLeft, fTop, fWidth, fHeight})
    connect(box, &QSpinBox::valueChanged, this, [this, box] { BoundsEdited(box); });
  connect(fZOrder, &QSpinBox::valueChanged, this, [this] { ZOrderEdited(); });
  connect(fDetach, &QCheckBox::toggled, this, [this] { DetachEdited(); });
  if (!fSections.empty()) fObjects->setCurrentRow(0);
  // Also needed when there are no sections: no row change comes then, and the boxes would stay
  // enabled.
  ShowSelection();
}

TLayoutDesignerForm::~TLayoutDesignerForm() {
  if (auto config = fInstance.GetConfig())
    config->WriteOnOff("preferences", "LayoutDesigner", "MouseResizing", fResizing->isChecked());
  // The parts belong to the main window and outlive the designer, so the filter is taken off them
  // and the handles on the canvas are deleted here.
  for (size_t i = 0; i < fSections.size(); ++i)
    if (QWidget* part = fMainForm.Part(fSections[i])) part->removeEventFilter(this);
  for (auto& nodes : fNodes)
    for (QWidget* node : nodes) delete node;
}

std::vector<std::string> TLayoutDesignerForm::Sections() const { return fSections; }

// Returns null for an unknown section, an index out of range, and a part that has no handles.
QWidget* TLayoutDesignerForm::ResizeNode(const std::string& iSection, int iIndex) const {
  auto it = std::find(fSections.begin(), fSections.end(), iSection);
  if (it == fSections.end() || iIndex < 0 || iIndex >= RESIZE_NODE_COUNT) return nullptr;
  return fNodes.at(static_cast<size_t>(it - fSections.begin()))[static_cast<size_t>(iIndex)];
}

// Puts the handles on the part's outline. A part at 100, 50 of size 200 x 80 has its right edge at
// 300 and its bottom at 130: handle 4 goes to 298, 128 and handle 8, around the centre 200, 90, to
// 196, 86. The offsets of 2 and 4 are about half a handle's size.
void TLayoutDesignerForm::PositionNodes(size_t iPart) {
  QWidget* part = fMainForm.Part(fSections.at(iPart));
  const auto& nodes = fNodes.at(iPart);
  if (!part || !nodes[0]) return;
  const QRect r = part->geometry();
  // Computed from position and size, because QRect::right() and bottom() are one less than these
  // sums.
  const int l = r.x(), t = r.y(), right = l + r.width(), bottom = t + r.height();
  const int cx = l + r.width() / 2, cy = t + r.height() / 2;
  const QPoint corners[RESIZE_NODE_COUNT] = {{l - 2, t - 2},     {cx - 2, t - 2},      {right - 2, t - 2},
                                             {right - 2, cy - 2}, {right - 2, bottom - 2}, {cx - 2, bottom - 2},
                                             {l - 2, bottom - 2}, {l - 2, cy - 2},        {cx - 4, cy - 4}};
  for (int i = 0; i < RESIZE_NODE_COUNT; ++i) {
    QWidget* node = nodes[static_cast<size_t>(i)];
    node->move(corners[i]);
    // isHidden tells whether the part itself was hidden, so the handles get the right state even
    // while the main window is not on the screen.
    node->setVisible(fResizing->isChecked() && !part->isHidden());
  }
}

// Raising from back to front leaves the last section in front. A part's handles are raised right
// after it, so a part further forward covers them as it covers their part.
void TLayoutDesignerForm::ZOrderChanged() {
  // Back to front as the main window stacks the parts, each part's handles right in front of it.
  for (const std::string& section : fMainForm.StackingOrder()) {
    auto it = std::find(fSections.begin(), fSections.end(), section);
    if (it == fSections.end()) continue;
    const auto& nodes = fNodes.at(static_cast<size_t>(it - fSections.begin()));
    if (!nodes[0]) continue;
    fMainForm.Part(section)->raise();
    for (QWidget* node : nodes) node->raise();
  }
}

void TLayoutDesignerForm::ColourNodes() {
  // Rows and parts share their index; with no row selected this is -1, which matches no part, and
  // all handles turn black.
  const int selected = fObjects->currentRow();
  for (size_t i = 0; i < fNodes.size(); ++i)
    for (QWidget* node : fNodes[i])
      if (node) static_cast<TResizeNode*>(node)->SetSelected(static_cast<int>(i) == selected);
}

// Changing the row triggers ShowSelection, so pressing a handle also fills the boxes and recolours
// the handles.
void TLayoutDesignerForm::NodePressed(size_t iPart) { fObjects->setCurrentRow(static_cast<int>(iPart)); }

// Handles 0 to 7 put their edges at the pointer, and the centre handle shifts all four by the
// pointer's step. A part at left 100 and 200 wide whose handle 3 is dragged to 350 becomes 250
// wide. The opposite edges stay where they are.
void TLayoutDesignerForm::NodeDragged(size_t iPart, int iIndex, QPoint iGlobal, QPoint iLastGlobal) {
  QWidget* part = fMainForm.Part(fSections.at(iPart));
  if (!part || !part->parentWidget()) return;
  // A part's geometry is in its parent's coordinates, so the pointer has to be converted before it
  // can serve as an edge.
  const QPoint p = part->parentWidget()->mapFromGlobal(iGlobal);
  const QRect r = part->geometry();
  int l = r.x(), t = r.y(), right = l + r.width(), bottom = t + r.height();
  switch (iIndex) {
    case 0: l = p.x(); t = p.y(); break;
    case 1: t = p.y(); break;
    case 2: right = p.x(); t = p.y(); break;
    case 3: right = p.x(); break;
    case 4: right = p.x(); bottom = p.y(); break;
    case 5: bottom = p.y(); break;
    case 6: l = p.x(); bottom = p.y(); break;
    case 7: l = p.x(); break;
    default: {
      const QPoint shift = iGlobal - iLastGlobal;
      l += shift.x(); right += shift.x(); t += shift.y(); bottom += shift.y();
    }
  }
  // An edge dragged over the opposite one leaves the part empty, never turned inside out.
  part->setGeometry(l, t, std::max(0, right - l), std::max(0, bottom - t));
  fChanged = true;
  // Shows the new bounds in the boxes. The handles follow through the event filter, since
  // setGeometry makes the part move or resize.
  ShowSelection();
}

// Keeps the handles on the part however it was moved, resized, shown or hidden, by the designer or
// by the main window. The event is passed on so that the part still reacts to it.
bool TLayoutDesignerForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  const QEvent::Type type = iEvent->type();
  if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide)
    for (size_t i = 0; i < fSections.size(); ++i)
      if (fMainForm.Part(fSections[i]) == iWatched) PositionNodes(i);
  return QWidget::eventFilter(iWatched, iEvent);
}

// Returns false and leaves the selection alone when the section is not in the list.
bool TLayoutDesignerForm::Select(const std::string& iSection) {
  auto it = std::find(fSections.begin(), fSections.end(), iSection);
  if (it == fSections.end()) return false;
  fObjects->setCurrentRow(static_cast<int>(it - fSections.begin()));
  return true;
}

std::string TLayoutDesignerForm::Selected() const {
  const int row = fObjects->currentRow();
  return row < 0 ? std::string() : fSections.at(static_cast<size_t>(row));
}

// Fills the boxes from the selected part, or disables them if the section has no part at the
// moment.
void TLayoutDesignerForm::ShowSelection() {
  const std::string section = Selected();
  QWidget* part = section.empty() ? nullptr : fMainForm.Part(section);
  for (QWidget* w : std::initializer_list<QWidget*>{fLeft, fTop, fWidth, fHeight, fZOrder, fDetach})
    w->setEnabled(part != nullptr);
  if (!part) return;
  // setValue and setChecked send the same signals as an edit. Without the flag, a part 6000 wide
  // would be cut to 5000 just by being selected.
  fShowing = true;
  // The boxes show what they can hold: a part 6000 wide shows 5000, one at -10 shows 0.
  fLeft->setValue(part->x());
  fTop->setValue(part->y());
  fWidth->setValue(part->width());
  fHeight->setValue(part->height());
  fZOrder->setValue(fMainForm.ZOrder(section));
  // Shows the choice recorded for the next start, which may differ from how the part is placed
  // now.
  fDetach->setChecked(fDetached.at(static_cast<size_t>(fObjects->currentRow())));
  fShowing = false;
  ColourNodes();
}

void TLayoutDesignerForm::BoundsEdited(QSpinBox* iBox) {
  if (fShowing) return;
  QWidget* part = fMainForm.Part(Selected());
  if (!part) return;
  // Only the edited value: the boxes show a part 6000 wide as 5000 and one at -10 as 0,
  // and the other values must stay as the part has them.
  QRect bounds = part->geometry();
  // moveLeft and moveTop keep the size, setWidth and setHeight keep the top left corner, so one
  // edit changes one value.
  if (iBox == fLeft) bounds.moveLeft(iBox->value());
  if (iBox == fTop) bounds.moveTop(iBox->value());
  if (iBox == fWidth) bounds.setWidth(iBox->value());
  if (iBox == fHeight) bounds.setHeight(iBox->value());
  part->setGeometry(bounds);
  fChanged = true;
}

void TLayoutDesignerForm::ZOrderEdited() {
  if (fShowing || Selected().empty()) return;
  fMainForm.SetZOrder(Selected(), fZOrder->value());
  // Restacks the parts and brings their handles back in front of them.
  ZOrderChanged();
  fChanged = true;
}

void TLayoutDesignerForm::DetachEdited() {
  if (fShowing || fObjects->currentRow() < 0) return;
  // Merely recorded here: the part stays where it is, and the choice reaches the layout file
  // through CurrentLayout.
  fDetached.at(static_cast<size_t>(fObjects->currentRow())) = fDetach->isChecked();
  fChanged = true;
}

// Reads the places from the live widgets, not from the boxes, whose values may be cut to their
// range. Sections without a part are left out, so ExportLayout keeps what the file says about
// them.
TDesignedLayout TLayoutDesignerForm::CurrentLayout() const {
  TDesignedLayout layout;
  for (size_t i = 0; i < fSections.size(); ++i) {
    QWidget* part = fMainForm.Part(fSections[i]);
    if (!part) continue;
    TLayoutPlace& place = layout.Place(fSections[i]);
    place.Left = part->x();
    place.Top = part->y();
    place.Width = part->width();
    place.Height = part->height();
    place.ZOrder = fMainForm.ZOrder(fSections[i]);
    place.Detached = fDetached[i];
  }
  return layout;
}

// A value missing in the layout keeps what the part has now; a layout with just a width changes
// just the width. The Z-order is the exception: without one, the third section in the list gets 2.
// Detached is recorded but not carried out. fChanged is left to the caller, as discarding and
// importing set it differently.
void TLayoutDesignerForm::ApplyLayout(const TDesignedLayout& iLayout) {
  for (size_t i = 0; i < fSections.size(); ++i) {
    QWidget* part = fMainForm.Part(fSections[i]);
    const TLayoutPlace* place = iLayout.Find(fSections[i]);
    if (!part) continue;
    if (place) {
      part->setGeometry(place->Left.value_or(part->x()), place->Top.value_or(part->y()),
                        place->Width.value_or(part->width()), place->Height.value_or(part->height()));
      if (place->Detached) fDetached[i] = *place->Detached;
    }
    fMainForm.SetZOrder(fSections[i], place && place->ZOrder ? *place->ZOrder : static_cast<int>(i));
  }
  ZOrderChanged();
  ShowSelection();
}

void TLayoutDesignerForm::SaveLayout() {
  ExportLayout(LayoutFileName(GetConfigFolder(fInstance)));
  // Reached just when the export did not throw, so a failed save still counts as unsaved.
  fChanged = false;
}

void TLayoutDesignerForm::SaveLayoutAsked() {
  if (!ConfirmOKCancel(Translate("Do you want to save the layout into layout.ini?"), true)) return;
  try {
    SaveLayout();
  } catch (const std::exception& e) {
    ShowOKMessage(TranslateFmt("The layout was not saved: %s", {e.what()}), mbiError, false);
  }
}

void TLayoutDesignerForm::DiscardLayoutAsked() {
  if (!ConfirmYesNo(Translate("Do you want discard the layout and load the current layout.ini file?"))) return;
  std::vector<std::string> skipped;
  const std::string file = LayoutFileName(GetConfigFolder(fInstance));
  ApplyLayout(TDesignedLayout::Load(file, skipped));
  if (!skipped.empty()) ShowOKMessage(DescribeSkippedLayout(file, skipped), mbiWarning, false);
  // The screen now shows what the file holds, so there is nothing to ask about on leaving.
  fChanged = false;
}

void TLayoutDesignerForm::AutomaticLayoutAsked() {
  if (!ConfirmYesNo(Translate("Do you want discard the current layout and switch to automatic layout? This will "
                              "delete your layout.ini file.")))
    return;
  std::error_code error;
  // With the error code, remove does not throw, and a file that is not there is no error: the user
  // gets the same message as after a deletion.
  std::filesystem::remove(LayoutFileName(GetConfigFolder(fInstance)), error);
  if (error) {
    ShowOKMessage(TranslateFmt("The layout file could not be deleted: %s", {error.message()}), mbiError, false);
    return;
  }
  ShowOKMessage(TranslateFmt("Layout file has been deleted. Restart %s to enable automatic layout.", {"Skarvel"}),
                mbiInformation, false);
  // Otherwise SaveConfirmation could offer to save and so create the file again that was just
  // deleted.
  fChanged = false;
}

// Merges into the target: the file is loaded first, and the places of the present parts are then
// updated in it. This holds for layout.ini as well as for presets and exported files.
void TLayoutDesignerForm::ExportLayout(const std::string& iFileName) {
  // What the file holds beside the parts' places stays: sections of parts
  // not in this window, keys this program does not use.
  std::vector<std::string> skipped;
  TDesignedLayout layout = TDesignedLayout::Load(iFileName, skipped);
  const TDesignedLayout current = CurrentLayout();
  for (const TLayoutPlace& place : current.Places()) layout.Update(place);
  layout.Save(iFileName);
}

void TLayoutDesignerForm::ImportLayout(const std::string& iFileName) {
  std::vector<std::string> skipped;
  ApplyLayout(TDesignedLayout::Load(iFileName, skipped));
  if (!skipped.empty()) ShowOKMessage(DescribeSkippedLayout(iFileName, skipped), mbiWarning, false);
  // An imported layout is on the screen but not yet in layout.ini, so it counts as a change to be
  // saved.
  fChanged = true;
}

// A RunDialog function set on the main form takes the place of exec and supplies the dialog's
// result.
int TLayoutDesignerForm::RunModal(QDialog& iDialog) {
  return fMainForm.RunDialog ? fMainForm.RunDialog(iDialog) : iDialog.exec();
}

void TLayoutDesignerForm::SavePresetAsked() {
  TSaveLayoutPresetForm dialog(this, fLastPresetName, fMainForm.GetLayoutPresets());
  // The name is tested again, since a RunDialog function can return Accepted without the OK button
  // having been enabled.
  if (RunModal(dialog) != QDialog::Accepted || dialog.GetName().empty()) return;
  try {
    SavePreset(dialog.GetName());
  } catch (const std::exception& e) {
    ShowOKMessage(TranslateFmt("The layout preset was not saved: %s", {e.what()}), mbiError, false);
  }
}

void TLayoutDesignerForm::LoadPresetAsked() {
  QStringList names;
  for (const std::string& name : fMainForm.GetLayoutPresets()) names << QString::fromStdString(name);
  if (names.isEmpty()) return ShowOKMessage(Translate("There are no layout presets yet."), mbiInformation, false);
  QInputDialog dialog(this);
  dialog.setWindowTitle(DesignerText("Load Layout Preset"));
  dialog.setLabelText(DesignerText("Name:"));
  dialog.setComboBoxItems(names);
  // Restricts the choice to presets that are in the list.
  dialog.setComboBoxEditable(false);
  if (RunModal(dialog) != QDialog::Accepted) return;
  try {
    LoadPreset(dialog.textValue().toStdString());
  } catch (const std::exception& e) {
    ShowOKMessage(TranslateFmt("The layout preset was not loaded: %s", {e.what()}), mbiError, false);
  }
}

void TLayoutDesignerForm::SavePreset(const std::string& iName) {
  ExportLayout(LayoutPresetFileName(GetConfigFolder(fInstance), iName));
  // Remembered after the export, so a preset that could not be written is not proposed as the next
  // default name.
  fLastPresetName = iName;
}

void TLayoutDesignerForm::LoadPreset(const std::string& iName) {
  fLastPresetName = iName;
  ImportLayout(LayoutPresetFileName(GetConfigFolder(fInstance), iName));
}

// Refuses close requests such as the one from the title bar; the window goes away when its owner
// hides or deletes it.
void TLayoutDesignerForm::closeEvent(QCloseEvent* iEvent) { iEvent->ignore(); }

// Returns whether the caller may go on. True means there was nothing to save, the save succeeded
// or the user declined it; false means the user cancelled or the save failed.
bool TLayoutDesignerForm::SaveConfirmation() {
  if (!fChanged) return true;
  switch (ConfirmYesNoCancel(Translate("Do you want to save the layout into layout.ini?"))) {
    case mrYes:
      try {
        SaveLayout();
      } catch (const std::exception& e) {
        // The layout is still only on the screen: the window stays so that nothing is lost.
        ShowOKMessage(TranslateFmt("The layout was not saved: %s", {e.what()}), mbiError, false);
        return false;
      }
      return true;
    case mrNo: return true;
    default: return false;
  }
}

}  // namespace skarvel

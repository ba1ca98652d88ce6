#include "GUI/Main/LayoutDesigner.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Main/LayoutMainForm.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Instance/layout/DesignedLayout.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {

QString DesignerText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

QSpinBox* DesignerNumber(QWidget* iParent, int iMaximum) {
  auto* box = new QSpinBox(iParent);
  box->setRange(0, iMaximum);
  box->setGroupSeparatorShown(false);
  return box;
}

}  // namespace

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
  button("Load Preset...", [this] {
    QStringList names;
    for (const std::string& name : fMainForm.GetLayoutPresets()) names << QString::fromStdString(name);
    if (names.isEmpty()) return ShowOKMessage(Translate("There are no layout presets yet."), mbiInformation, false);
    bool ok = false;
    const QString name = QInputDialog::getItem(this, DesignerText("Load Layout Preset"), DesignerText("Name:"), names,
                                               -1, false, &ok);
    if (ok) LoadPreset(name.toStdString());
  });
  button("Save Preset...", [this] {
    bool ok = false;
    const QString name = QInputDialog::getText(this, DesignerText("Save Layout Preset"), DesignerText("Name:"),
                                               QLineEdit::Normal, QString::fromStdString(fLastPresetName), &ok);
    if (ok && !name.trimmed().isEmpty()) SavePreset(name.trimmed().toStdString());
  });
  root->addLayout(column);

  // The parts in natural order (Player0_2 before Player0_10).
  fSections = fMainForm.Sections();
  std::stable_sort(fSections.begin(), fSections.end(),
                   [](const std::string& a, const std::string& b) { return CompareTextNatural(a, b) < 0; });
  for (const std::string& section : fSections) {
    fObjects->addItem(QString::fromStdString(section));
    fDetached.push_back(fMainForm.Detached(section));
  }
  connect(fObjects, &QListWidget::currentRowChanged, this, [this] { ShowSelection(); });
  for (QSpinBox* box : {fLeft, fTop, fWidth, fHeight})
    connect(box, &QSpinBox::valueChanged, this, [this] { BoundsEdited(); });
  connect(fZOrder, &QSpinBox::valueChanged, this, [this] { ZOrderEdited(); });
  connect(fDetach, &QCheckBox::toggled, this, [this] { DetachEdited(); });
  if (!fSections.empty()) fObjects->setCurrentRow(0);
  ShowSelection();
}

std::vector<std::string> TLayoutDesignerForm::Sections() const { return fSections; }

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

void TLayoutDesignerForm::ShowSelection() {
  const std::string section = Selected();
  QWidget* part = section.empty() ? nullptr : fMainForm.Part(section);
  for (QWidget* w : std::initializer_list<QWidget*>{fLeft, fTop, fWidth, fHeight, fZOrder, fDetach})
    w->setEnabled(part != nullptr);
  if (!part) return;
  fShowing = true;
  // The boxes show what they can hold: a part 6000 wide shows 5000, one at -10 shows 0.
  fLeft->setValue(part->x());
  fTop->setValue(part->y());
  fWidth->setValue(part->width());
  fHeight->setValue(part->height());
  fZOrder->setValue(fMainForm.ZOrder(section));
  fDetach->setChecked(fDetached.at(static_cast<size_t>(fObjects->currentRow())));
  fShowing = false;
}

void TLayoutDesignerForm::BoundsEdited() {
  if (fShowing) return;
  if (QWidget* part = fMainForm.Part(Selected())) {
    part->setGeometry(fLeft->value(), fTop->value(), fWidth->value(), fHeight->value());
    fChanged = true;
  }
}

void TLayoutDesignerForm::ZOrderEdited() {
  if (fShowing || Selected().empty()) return;
  fMainForm.SetZOrder(Selected(), fZOrder->value());
  fChanged = true;
}

void TLayoutDesignerForm::DetachEdited() {
  if (fShowing || fObjects->currentRow() < 0) return;
  fDetached.at(static_cast<size_t>(fObjects->currentRow())) = fDetach->isChecked();
  fChanged = true;
}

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
  ShowSelection();
}

void TLayoutDesignerForm::SaveLayout() {
  CurrentLayout().Save(LayoutFileName(GetConfigFolder(fInstance)));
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
  fChanged = false;
}

void TLayoutDesignerForm::AutomaticLayoutAsked() {
  if (!ConfirmYesNo(Translate("Do you want discard the current layout and switch to automatic layout? This will "
                              "delete your layout.ini file.")))
    return;
  std::error_code error;
  std::filesystem::remove(LayoutFileName(GetConfigFolder(fInstance)), error);
  if (error) {
    ShowOKMessage(TranslateFmt("The layout file could not be deleted: %s", {error.message()}), mbiError, false);
    return;
  }
  ShowOKMessage(TranslateFmt("Layout file has been deleted. Restart %s to enable automatic layout.", {"Skarvel"}),
                mbiInformation, false);
  fChanged = false;
}

void TLayoutDesignerForm::ExportLayout(const std::string& iFileName) {
  // What the file holds beside the parts stays.
  std::vector<std::string> skipped;
  TDesignedLayout layout = TDesignedLayout::Load(iFileName, skipped);
  const TDesignedLayout current = CurrentLayout();
  for (const TLayoutPlace& place : current.Places()) layout.Place(place.Section) = place;
  layout.Save(iFileName);
}

void TLayoutDesignerForm::ImportLayout(const std::string& iFileName) {
  std::vector<std::string> skipped;
  ApplyLayout(TDesignedLayout::Load(iFileName, skipped));
  if (!skipped.empty()) ShowOKMessage(DescribeSkippedLayout(iFileName, skipped), mbiWarning, false);
  fChanged = true;
}

void TLayoutDesignerForm::SavePreset(const std::string& iName) {
  ExportLayout(LayoutPresetFileName(GetConfigFolder(fInstance), iName));
  fLastPresetName = iName;
}

void TLayoutDesignerForm::LoadPreset(const std::string& iName) {
  fLastPresetName = iName;
  ImportLayout(LayoutPresetFileName(GetConfigFolder(fInstance), iName));
}

bool TLayoutDesignerForm::SaveConfirmation() {
  if (!fChanged) return true;
  switch (ConfirmYesNoCancel(Translate("Do you want to save the layout into layout.ini?"))) {
    case mrYes: SaveLayout(); return true;
    case mrNo: return true;
    default: return false;
  }
}

}  // namespace skarvel

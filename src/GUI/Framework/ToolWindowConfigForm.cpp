/*
 * Builds the "Advanced" tab of a screen object's configuration dialog and carries values between
 * its widgets and the tool window's form. The constructor creates every widget, DoLoad fills them
 * from the form, and DoSave writes them straight back to it. The border width lives in the spin
 * box and the border colour in fBorderColor; the text field and the swatch beside them only show
 * these values, and saving never reads them.
 */
#include "GUI/Framework/ToolWindowConfigForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <charconv>

#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString ToolWindowConfigText(const char* iText) { return QString::fromStdString(Translate(iText)); }

// Raises EIntfCastError when the object is no IToolWindow. The call sits in the constructor's
// initializer list, so the dialog fails before any widget of its own is made.
TBaseToolWindowForm* ToolWindowConfigFormOf(const IInterfacePtr& iObject) {
  auto window = std::dynamic_pointer_cast<IToolWindow>(iObject);
  if (!window) throw EIntfCastError("Interface not supported");
  return window->GetForm();
}

}  // namespace

TBaseToolWindowConfigForm::TBaseToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                     void* iData)
    : TBaseConfigForm(iOwner, iInstance, iObject, iData), fForm(ToolWindowConfigFormOf(iObject)) {
  // Stored as a function so that a caller can put another picker in its place before "Select..."
  // is clicked.
  PickColor = [](QWidget* iParent, TColor iColor) { return SelectColor(iParent, iColor); };
  resize(width(), 556);
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);
  fAdvanced = new QWidget(fPages);
  fPages->addTab(fAdvanced, ToolWindowConfigText("Advanced"));
  auto* advanced = new QVBoxLayout(fAdvanced);

  auto* position = new QGroupBox(ToolWindowConfigText("Position"), fAdvanced);
  auto* positionLayout = new QFormLayout(position);
  fPosition = new QComboBox(position);
  fPosition->setMaxVisibleItems(16);
  // Items are added in ordinal order, so an item's index equals the placement's ordinal. DoLoad
  // and DoSave convert by that index, and sorting the box or inserting an extra item would break
  // both.
  for (int i = 0; i < TEnum<TToolWindowPlacement>::Count(); ++i)
    fPosition->addItem(QString::fromStdString(
        Translate(TEnum<TToolWindowPlacement>::ToCaption(TEnum<TToolWindowPlacement>::FromOrd(i)))));
  positionLayout->addRow(ToolWindowConfigText("Position:"), fPosition);
  fAutoHide = new QCheckBox(ToolWindowConfigText("Automatically hide or minimize"), position);
  positionLayout->addRow(fAutoHide);
  advanced->addWidget(position);

  auto* border = new QGroupBox(ToolWindowConfigText("Border"), fAdvanced);
  auto* borderLayout = new QFormLayout(border);
  auto* widthRow = new QHBoxLayout;
  fBorderWidthEdit = new QLineEdit("0", border);
  fBorderWidth = new QSpinBox(border);
  // The spin box clamps whatever it is given to this range, so a width of 150 becomes 100.
  fBorderWidth->setRange(0, 100);
  fBorderWidth->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  widthRow->addWidget(fBorderWidthEdit);
  widthRow->addWidget(fBorderWidth);
  borderLayout->addRow(ToolWindowConfigText("Border width:"), widthRow);
  auto* colorRow = new QHBoxLayout;
  fBorderColorSwatch = new QFrame(border);
  fBorderColorSwatch->setFrameShape(QFrame::Box);
  fBorderColorSwatch->setFixedSize(48, 21);
  // Without this the frame would not paint the palette's Window colour that SetBorderColor sets.
  fBorderColorSwatch->setAutoFillBackground(true);
  auto* select = new QPushButton(ToolWindowConfigText("Select..."), border);
  colorRow->addWidget(fBorderColorSwatch);
  colorRow->addWidget(select);
  colorRow->addStretch(1);
  borderLayout->addRow(ToolWindowConfigText("Border color:"), colorRow);
  advanced->addWidget(border);

  auto* caption = new QGroupBox(ToolWindowConfigText("Custom Caption"), fAdvanced);
  fCustomCaption = new QLineEdit(caption);
  (new QVBoxLayout(caption))->addWidget(fCustomCaption);
  advanced->addWidget(caption);

  fRemoteGroup = new QGroupBox(ToolWindowConfigText("Remote Control ID"), fAdvanced);
  fRemoteID = new QLineEdit(fRemoteGroup);
  (new QVBoxLayout(fRemoteGroup))->addWidget(fRemoteID);
  // Stays hidden until DoLoad finds that the form can execute commands.
  fRemoteGroup->hide();
  advanced->addWidget(fRemoteGroup);
  advanced->addStretch(1);

  connect(select, &QPushButton::clicked, this, [this] { SelectBorderColorClicked(); });
  connect(fBorderWidthEdit, &QLineEdit::returnPressed, this, [this] { BorderWidthEntered(); });
  connect(fBorderWidth, &QSpinBox::valueChanged, this,
          [this](int iValue) { fBorderWidthEdit->setText(QString::number(iValue)); });
}

void TBaseToolWindowConfigForm::SetBorderColor(TColor iColor) {
  fBorderColor = iColor;
  QPalette p = fBorderColorSwatch->palette();
  p.setColor(QPalette::Window, ColorToQColor(iColor));
  fBorderColorSwatch->setPalette(p);
}

// The picker gets the present colour, and its result is taken over unconditionally. PickColor must
// hold a function, as calling an empty std::function throws.
void TBaseToolWindowConfigForm::SelectBorderColorClicked() { SetBorderColor(PickColor(this, fBorderColor)); }

// Accepts the text only if from_chars consumes all of it: " 12 " is trimmed and gives 12, while
// "", "12px" and a number too large for int leave the spin box as it was.
void TBaseToolWindowConfigForm::BorderWidthEntered() {
  const std::string text = fBorderWidthEdit->text().trimmed().toStdString();
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return;
  fBorderWidth->setValue(value);
}

void TBaseToolWindowConfigForm::DoLoad() {
  TBaseConfigForm::DoLoad();
  fPosition->setCurrentIndex(TEnum<TToolWindowPlacement>::ToOrd(fForm->GetPlacement()));
  if (fForm->HasCapability(twcAutoHide))
    fAutoHide->setChecked(fForm->GetAutoHide());
  else
    fAutoHide->setEnabled(false);
  fRemoteID->setText(QString::fromStdString(fForm->GetRemoteID()));
  fCustomCaption->setText(QString::fromStdString(fForm->GetCustomCaption()));
  fRemoteGroup->setVisible(fForm->HasCapability(twcExecuteCommand));
  fBorderWidth->setValue(fForm->GetBorderWidth());
  // Set explicitly because valueChanged stays silent when the value does not change. Reading the
  // spin box back shows the clamped width, not the form's raw one.
  fBorderWidthEdit->setText(QString::number(fBorderWidth->value()));
  SetBorderColor(fForm->GetColor());
}

// The title comes from the description of the form's class, so one dialog class names each kind of
// screen object it serves.
void TBaseToolWindowConfigForm::AfterLoad() {
  TBaseConfigForm::AfterLoad();
  setWindowTitle(QString::fromStdString(GetClassConfig(fForm->ClassInfo()).Description));
}

void TBaseToolWindowConfigForm::DoSave() {
  TBaseConfigForm::DoSave();
  // The index is -1 when nothing is selected; the form then keeps its placement.
  if (fPosition->currentIndex() >= 0)
    fForm->SetPlacement(TEnum<TToolWindowPlacement>::FromOrd(fPosition->currentIndex()));
  // Same condition as in DoLoad, where the box was merely disabled for a form without this
  // capability.
  if (fForm->HasCapability(twcAutoHide)) fForm->SetAutoHide(fAutoHide->isChecked());
  fForm->SetBorderWidth(fBorderWidth->value());
  fForm->SetColor(fBorderColor);
  fForm->SetRemoteID(fRemoteID->text().toStdString());
  fForm->SetCustomCaption(fCustomCaption->text().toStdString());
}

}  // namespace skarvel

#include "GUI/ScreenObjects/ButtonScreenObjectConfigForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/Translate.h"
#include "Instance/core/Modules.h"
#include "Playlist/Actions.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

QString ButtonDialogText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

QWidget* AddPage(TBaseToolWindowConfigForm& iForm, int iIndex, const char* iTitle) {
  auto* page = new QWidget(iForm.Pages());
  new QVBoxLayout(page);
  iForm.Pages()->insertTab(iIndex, page, ButtonDialogText(iTitle));
  return page;
}

// An action list editor in a group of its own.
TEditActionListForm* AddActionEditor(QWidget* iPage, IInstanceData& iInstance, const char* iTitle,
                                     const std::shared_ptr<IActionList>& iList) {
  auto* group = new QGroupBox(ButtonDialogText(iTitle), iPage);
  auto* layout = new QVBoxLayout(group);
  auto* editor = new TEditActionListForm(group, iInstance);
  editor->SetActionList(iList);
  layout->addWidget(editor);
  iPage->layout()->addWidget(group);
  return editor;
}

void ShowActions(TEditActionListForm& iEditor) { iEditor.TreeView()->ListModel()->Reconcile(); }

// A colour swatch with its "Select..." button, in a row of the form.
QFrame* AddSwatchRow(QFormLayout& iForm, QWidget* iParent, const char* iCaption, std::function<void()> iSelect) {
  auto* line = new QHBoxLayout();
  QFrame* swatch = MakeColorSwatch(iParent);
  line->addWidget(swatch);
  auto* select = new QPushButton(ButtonDialogText("Select..."), iParent);
  QObject::connect(select, &QPushButton::clicked, iParent, std::move(iSelect));
  line->addWidget(select);
  line->addStretch(1);
  iForm.addRow(ButtonDialogText(iCaption), line);
  return swatch;
}

QFont StateFont(const TSKButtonSkinStateConfig& iState) {
  QFont font(QString::fromStdString(iState.FontName));
  font.setPointSize(iState.FontSize > 0 ? iState.FontSize : 10);
  font.setBold(iState.FontStyle & fsBold);
  font.setItalic(iState.FontStyle & fsItalic);
  font.setUnderline(iState.FontStyle & fsUnderline);
  font.setStrikeOut(iState.FontStyle & fsStrikeOut);
  return font;
}

std::string FontText(const TSKButtonSkinStateConfig& iState) {
  std::string text = iState.FontName + ", " + std::to_string(iState.FontSize) + " pt";
  if (iState.FontStyle & fsBold) text += ", " + Translate("bold");
  if (iState.FontStyle & fsItalic) text += ", " + Translate("italic");
  return text;
}

}  // namespace

// ---------------------------------------------------------------- simple button

TButtonToolWindowConfigForm::TButtonToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                         IInterfacePtr iObject, void* iData)
    : TBaseToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData), fActions(CreateActionList(iInstance)) {
  QWidget* appearance = AddPage(*this, 0, "Appearance");
  auto* group = new QGroupBox(ButtonDialogText("Button Properties"), appearance);
  auto* layout = new QVBoxLayout(group);
  fPreview = new QPushButton(group);
  fPreview->setObjectName("btnPreview");
  fPreview->setMinimumHeight(40);
  fPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  layout->addWidget(fPreview);
  auto* rows = new QFormLayout();
  fText = new QLineEdit(group);
  rows->addRow(ButtonDialogText("Text:"), fText);
  layout->addLayout(rows);
  auto* buttons = new QHBoxLayout();
  auto* font = new QPushButton(ButtonDialogText("Change Font..."), group);
  auto* color = new QPushButton(ButtonDialogText("Change Font Color..."), group);
  buttons->addWidget(font);
  buttons->addWidget(color);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  appearance->layout()->addWidget(group);
  static_cast<QVBoxLayout*>(appearance->layout())->addStretch(1);
  connect(fText, &QLineEdit::textChanged, this, [this](const QString& iText) { fPreview->setText(iText); });
  connect(font, &QPushButton::clicked, this, [this] { ChangeFont(); });
  connect(color, &QPushButton::clicked, this, [this] { ChangeFontColor(); });
  PickFont = [](QWidget* iOwner, QFont& ioFont) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, ioFont, iOwner);
    if (ok) ioFont = chosen;
    return ok;
  };
  QWidget* actions = AddPage(*this, 1, "Actions");
  fActionEditor = AddActionEditor(actions, iInstance, "Actions when clicked", fActions);
  Pages()->setCurrentIndex(0);
}

void TButtonToolWindowConfigForm::SetPreviewFontColor(TColor iColor) {
  fFontColor = iColor;
  QPalette palette = fPreview->palette();
  palette.setColor(QPalette::ButtonText, ColorToQColor(iColor));
  fPreview->setPalette(palette);
}

void TButtonToolWindowConfigForm::ChangeFont() {
  QFont font = fPreview->font();
  if (PickFont && PickFont(this, font)) fPreview->setFont(font);
}

void TButtonToolWindowConfigForm::ChangeFontColor() {
  if (PickColor) SetPreviewFontColor(PickColor(this, fFontColor));
}

void TButtonToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  auto& form = dynamic_cast<TButtonToolWindowForm&>(*Form());
  fPreview->setFont(form.Button()->font());
  const QColor text = form.Button()->palette().color(QPalette::ButtonText);
  SetPreviewFontColor(RGBToColor(static_cast<uint8_t>(text.red()), static_cast<uint8_t>(text.green()),
                                 static_cast<uint8_t>(text.blue())));
  fText->setText(form.Button()->text());
  fActions->Copy(form.Actions());
  ShowActions(*fActionEditor);
}

void TButtonToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  auto& form = dynamic_cast<TButtonToolWindowForm&>(*Form());
  QPushButton& button = *form.Button();
  button.setText(fText->text());
  button.setFont(fPreview->font());
  QPalette palette = button.palette();
  palette.setColor(QPalette::ButtonText, ColorToQColor(fFontColor));
  button.setPalette(palette);
  form.Actions()->Copy(fActions);
}

// ---------------------------------------------------------------- extended button

TSKButtonToolWindowConfigForm::TSKButtonToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                             IInterfacePtr iObject, void* iData)
    : TBaseToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fSkin(ScreenObjectDialogSkin(iInstance)),
      fActivateActions(CreateActionList(iInstance)),
      fDeactivateActions(CreateActionList(iInstance)) {
  PickColorConfig = ScreenObjectColorPicker(iInstance);
  PickFont = PickFontWithoutEffects;
  QWidget* appearance = AddPage(*this, 0, "Appearance");
  auto* page = static_cast<QVBoxLayout*>(appearance->layout());
  fPreview = new TSKCustomGraphicButton(appearance);
  fPreview->setObjectName("btnPreview");
  fPreview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  fPreview->OnPaint = [this](TSKCustomButtonBase& iButton, bool&) {
    const TButtonState state = SelectedState();
    fSkin.HandleGraphicButton(iButton, state == bsActive || state == bsDisabledActive);
  };
  page->addWidget(fPreview);

  auto* general = new QGroupBox(ButtonDialogText("General"), appearance);
  auto* generalRows = new QFormLayout(general);
  fDefaultCaption = new QLineEdit(general);
  generalRows->addRow(ButtonDialogText("Default caption:"), fDefaultCaption);
  fStyle = new QComboBox(general);
  fStyle->addItem(ButtonDialogText("Simple click button"));
  fStyle->addItem(ButtonDialogText("Toggle button"));
  generalRows->addRow(ButtonDialogText("Button style:"), fStyle);
  fDefaultActive = new QCheckBox(ButtonDialogText("Active at startup"), general);
  fExecuteActions = new QCheckBox(ButtonDialogText("Execute actions when toggled remotely"), general);
  fScriptControlled = new QCheckBox(ButtonDialogText("Status controlled by script"), general);
  for (QCheckBox* box : {fDefaultActive, fExecuteActions, fScriptControlled}) generalRows->addRow(QString(), box);
  fBorderColor = AddSwatchRow(*generalRows, general, "Border color:", [this] { SelectBorderColor(false); });
  fHoverBorderColor = AddSwatchRow(*generalRows, general, "Hover border color:", [this] { SelectBorderColor(true); });
  page->addWidget(general);

  auto* states = new QGroupBox(ButtonDialogText("States"), appearance);
  auto* statesLayout = new QVBoxLayout(states);
  fStateTabs = new QTabBar(states);
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s)
    fStateTabs->addTab(ButtonDialogText(TEnum<TButtonState>::ToCaption(static_cast<TButtonState>(s))));
  statesLayout->addWidget(fStateTabs);
  auto* stateRows = new QFormLayout();
  fStateCaption = new QLineEdit(states);
  fStateCaption->setPlaceholderText(ButtonDialogText("(the default caption)"));
  stateRows->addRow(ButtonDialogText("Caption:"), fStateCaption);
  fStateColor = AddSwatchRow(*stateRows, states, "Background color:", [this] { SelectStateColor(); });
  fStateFontColor = AddSwatchRow(*stateRows, states, "Font color:", [this] { SelectStateFontColor(); });
  auto* fontLine = new QHBoxLayout();
  fStateFont = new QLabel(states);
  fontLine->addWidget(fStateFont);
  auto* selectFont = new QPushButton(ButtonDialogText("Select..."), states);
  fontLine->addWidget(selectFont);
  fontLine->addStretch(1);
  stateRows->addRow(ButtonDialogText("Font:"), fontLine);
  statesLayout->addLayout(stateRows);
  page->addWidget(states);
  page->addStretch(1);

  QWidget* actions = AddPage(*this, 1, "Actions");
  fActivateEditor = AddActionEditor(actions, iInstance, "Actions when activated/clicked", fActivateActions);
  fDeactivateEditor = AddActionEditor(actions, iInstance, "Actions when deactivated", fDeactivateActions);
  Pages()->setCurrentIndex(0);

  connect(selectFont, &QPushButton::clicked, this, [this] { SelectStateFont(); });
  connect(fStateTabs, &QTabBar::currentChanged, this, [this] { ShowStateSettings(); });
  connect(fStyle, &QComboBox::currentIndexChanged, this, [this] { UpdateStyleOptions(); });
  connect(fDefaultCaption, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  connect(fStateCaption, &QLineEdit::textChanged, this, [this](const QString& iText) {
    if (fShowingState) return;
    fStateCaptions[SelectedState()] = iText.toStdString();
    UpdatePreview();
  });
  fSkin.LoadDefaults();
  ShowStateSettings();
  UpdateStyleOptions();
}

TSKButtonToolWindowConfigForm::~TSKButtonToolWindowConfigForm() { fPreview->OnPaint = nullptr; }

TButtonState TSKButtonToolWindowConfigForm::SelectedState() const {
  const int index = fStateTabs->currentIndex();
  return static_cast<TButtonState>(index < 0 ? 0 : index);
}

void TSKButtonToolWindowConfigForm::ShowStateSettings() {
  const TButtonState state = SelectedState();
  const TSKButtonSkinStateConfig& config = fSkin.GetStateConfig(state);
  ISkinColorsPtr skin = ScreenObjectDialogSkin(Instance());
  fShowingState = true;
  fStateCaption->setText(QString::fromStdString(fStateCaptions[state]));
  fShowingState = false;
  PaintColorSwatch(*fStateColor, ColorToQColor(skin->GetEffectiveColor(config.Color)));
  PaintColorSwatch(*fStateFontColor, ColorToQColor(skin->GetEffectiveColor(config.FontColor)));
  fStateFont->setText(QString::fromStdString(FontText(config)));
  PaintColorSwatch(*fBorderColor, ColorToQColor(skin->GetEffectiveColor(fSkin.BorderColor)));
  PaintColorSwatch(*fHoverBorderColor, ColorToQColor(skin->GetEffectiveColor(fSkin.HoverBorderColor)));
  UpdatePreview();
}

void TSKButtonToolWindowConfigForm::UpdatePreview() {
  const TButtonState state = SelectedState();
  fPreview->setEnabled(state == bsInactive || state == bsActive);
  const std::string& caption = fStateCaptions[state];
  fPreview->SetCaption(caption.empty() ? fDefaultCaption->text() : QString::fromStdString(caption));
  fPreview->setFixedHeight(fSkin.GetMaxFontHeight() + 14);
  fPreview->update();
}

void TSKButtonToolWindowConfigForm::UpdateStyleOptions() {
  // The flags keep their values while a push button does not use them.
  const bool toggle = fStyle->currentIndex() == bsToggle;
  for (QCheckBox* box : {fDefaultActive, fExecuteActions, fScriptControlled}) box->setEnabled(toggle);
}

void TSKButtonToolWindowConfigForm::SelectBorderColor(bool iHover) {
  TColorConfig& target = iHover ? fSkin.HoverBorderColor : fSkin.BorderColor;
  TColorConfig color = target;
  if (PickColorConfig && PickColorConfig(this, color)) target = color;
  ShowStateSettings();
}

void TSKButtonToolWindowConfigForm::SelectStateColor() {
  TColorConfig& target = fSkin.GetStateConfig(SelectedState()).Color;
  TColorConfig color = target;
  if (PickColorConfig && PickColorConfig(this, color)) target = color;
  ShowStateSettings();
}

void TSKButtonToolWindowConfigForm::SelectStateFontColor() {
  TColorConfig& target = fSkin.GetStateConfig(SelectedState()).FontColor;
  TColorConfig color = target;
  if (PickColorConfig && PickColorConfig(this, color)) target = color;
  ShowStateSettings();
}

void TSKButtonToolWindowConfigForm::SelectStateFont() {
  TSKButtonSkinStateConfig& state = fSkin.GetStateConfig(SelectedState());
  QFont font = StateFont(state);
  if (!PickFont || !PickFont(this, font)) return;
  state.FontName = font.family().toStdString();
  state.FontSize = font.pointSize() > 0 ? font.pointSize() : state.FontSize;
  state.FontStyle = static_cast<TFontStyles>((font.bold() ? fsBold : 0) | (font.italic() ? fsItalic : 0) |
                                             (font.underline() ? fsUnderline : 0) |
                                             (font.strikeOut() ? fsStrikeOut : 0));
  ShowStateSettings();
}

void TSKButtonToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  auto& form = dynamic_cast<TSKButtonToolWindowForm&>(*Form());
  fStyle->setCurrentIndex(form.GetStyle());
  fDefaultActive->setChecked(form.GetDefaultActive());
  fExecuteActions->setChecked(form.GetExecuteActions());
  fScriptControlled->setChecked(form.GetScriptControlled());
  fDefaultCaption->setText(QString::fromStdString(form.GetDefaultCaptionText()));
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s)
    fStateCaptions[static_cast<size_t>(s)] = form.GetStateCaption(static_cast<TButtonState>(s));
  fSkin.Assign(form.Skin());
  fActivateActions->Copy(form.ActivateActions());
  fDeactivateActions->Copy(form.DeactivateActions());
  ShowActions(*fActivateEditor);
  ShowActions(*fDeactivateEditor);
  ShowStateSettings();
  UpdateStyleOptions();
}

void TSKButtonToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  auto& form = dynamic_cast<TSKButtonToolWindowForm&>(*Form());
  form.SetStyle(fStyle->currentIndex() == bsToggle ? bsToggle : bsButton);
  form.SetDefaultActive(fDefaultActive->isChecked());
  form.SetExecuteActions(fExecuteActions->isChecked());
  form.SetScriptControlled(fScriptControlled->isChecked());
  // "TriggerOnMouseDown" has no control and keeps its value.
  form.Skin().Assign(fSkin);
  form.ActivateActions()->Copy(fActivateActions);
  form.DeactivateActions()->Copy(fDeactivateActions);
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s)
    form.SetStateCaption(static_cast<TButtonState>(s), fStateCaptions[static_cast<size_t>(s)]);
  // Last: it repaints the button with everything above.
  form.SetDefaultCaptionText(fDefaultCaption->text().toStdString());
}

void DescribeButtonScreenObjectConfigForms(TModuleDescription& d) {
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TButtonToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TSKButtonToolWindowConfigForm>, 0);
}

}  // namespace skarvel

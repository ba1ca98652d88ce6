#include "GUI/ScreenObjects/ScreenObjectConfigForms.h"

#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/EditColorConfigForm.h"
#include "GUI/Framework/LEDClock.h"
#include "Classes/core/TimeValues.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/VisibleTexts.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"
#include "GUI/Framework/ClockTimer.h"

namespace skarvel {

namespace {

QString ScreenObjectText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

ISkinColorsPtr DialogSkin(IInstanceData& iInstance) {
  try {
    return GetInstanceSkinManager(iInstance);
  } catch (const std::exception&) {
    return std::make_shared<TSkinPalette>();
  }
}

// The colour-configuration dialog, and a font dialog without effects.
TPickColorConfig ColorConfigPicker(IInstanceData& iInstance) {
  return [&iInstance](QWidget* iOwner, TColorConfig& ioColor) {
    return SelectColorConfig(iOwner, ioColor, DialogSkin(iInstance));
  };
}

bool PickFontWithoutEffects(QWidget* iOwner, QFont& ioFont) {
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, ioFont, iOwner, QString(), QFontDialog::FontDialogOptions());
  if (!ok) return false;
  ioFont.setFamily(font.family());
  ioFont.setPointSize(font.pointSize());
  ioFont.setBold(font.bold());
  ioFont.setItalic(font.italic());
  return true;
}

void PaintSwatch(QFrame& ioSwatch, const QColor& iColor) {
  QPalette palette = ioSwatch.palette();
  palette.setColor(QPalette::Window, iColor);
  ioSwatch.setPalette(palette);
}

QFrame* MakeSwatch(QWidget* iParent) {
  auto* swatch = new QFrame(iParent);
  swatch->setFrameShape(QFrame::Box);
  swatch->setAutoFillBackground(true);
  swatch->setFixedSize(40, 20);
  return swatch;
}

}  // namespace

// ---------------------------------------------------------------- one panel's look

TTextLookEditor::TTextLookEditor(QWidget* iOwner, QVBoxLayout& iLayout, const std::string& iTitle, bool iWithText,
                                 std::function<QColor(const TColorConfig&)> iResolve)
    : fOwner(iOwner), fResolve(std::move(iResolve)) {
  Group = new QGroupBox(ScreenObjectText(iTitle), iOwner);
  auto* layout = new QVBoxLayout(Group);
  Preview = new QLabel(Group);
  Preview->setAutoFillBackground(true);
  Preview->setMinimumHeight(60);
  Preview->setTextFormat(Qt::PlainText);
  layout->addWidget(Preview);
  if (iWithText) {
    auto* row = new QFormLayout();
    Text = new QLineEdit(Group);
    row->addRow(ScreenObjectText("Text:"), Text);
    layout->addLayout(row);
    QObject::connect(Text, &QLineEdit::textChanged, Group, [this](const QString& iText) { Preview->setText(iText); });
  }
  auto* alignment = new QHBoxLayout();
  alignment->addWidget(new QLabel(ScreenObjectText("Alignment:"), Group));
  Left = new QRadioButton(ScreenObjectText("Left"), Group);
  Center = new QRadioButton(ScreenObjectText("Center"), Group);
  Right = new QRadioButton(ScreenObjectText("Right"), Group);
  for (QRadioButton* radio : {Left, Center, Right}) {
    alignment->addWidget(radio);
    QObject::connect(radio, &QRadioButton::toggled, Group, [this] { UpdatePreview(); });
  }
  alignment->addStretch(1);
  layout->addLayout(alignment);
  auto* buttons = new QHBoxLayout();
  auto button = [&](const char* iCaption, void (TTextLookEditor::*iAction)()) {
    auto* b = new QPushButton(ScreenObjectText(iCaption), Group);
    QObject::connect(b, &QPushButton::clicked, Group, [this, iAction] { (this->*iAction)(); });
    buttons->addWidget(b);
  };
  button("Change Font...", &TTextLookEditor::ChangeFont);
  button("Change Font Color...", &TTextLookEditor::ChangeFontColor);
  button("Change Background Color...", &TTextLookEditor::ChangeBackgroundColor);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  iLayout.addWidget(Group);
  PickFont = PickFontWithoutEffects;
}

TTextAlignment TTextLookEditor::Alignment() const {
  if (Left->isChecked()) return taLeft;
  if (Right->isChecked()) return taRight;
  return taCenter;
}

void TTextLookEditor::Load(const QLabel& iPanel, const TColorConfig& iFont, const TColorConfig& iBackground,
                           TTextAlignment iAlignment, const std::string& iText) {
  FontColor = iFont;
  BackgroundColor = iBackground;
  Preview->setFont(iPanel.font());
  Preview->setText(QString::fromStdString(iText));
  if (Text) Text->setText(QString::fromStdString(iText));
  (iAlignment == taLeft ? Left : iAlignment == taRight ? Right : Center)->setChecked(true);
  UpdatePreview();
}

void TTextLookEditor::UpdatePreview() {
  QPalette palette = Preview->palette();
  palette.setColor(QPalette::Window, fResolve(BackgroundColor));
  palette.setColor(QPalette::WindowText, fResolve(FontColor));
  Preview->setPalette(palette);
  Preview->setAlignment(TBaseTextToolWindowForm::AlignmentOf(Alignment()));
}

void TTextLookEditor::ChangeFont() {
  QFont font = Preview->font();
  if (PickFont && PickFont(fOwner, font)) Preview->setFont(font);
}

void TTextLookEditor::ChangeFontColor() {
  TColorConfig color = FontColor;
  if (PickColor && PickColor(fOwner, color)) {
    FontColor = color;
    UpdatePreview();
  }
}

void TTextLookEditor::ChangeBackgroundColor() {
  TColorConfig color = BackgroundColor;
  if (PickColor && PickColor(fOwner, color)) {
    BackgroundColor = color;
    UpdatePreview();
  }
}

// ---------------------------------------------------------------- text

TBaseTextToolWindowConfigForm::TBaseTextToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                             IInterfacePtr iObject, void* iData)
    : TBaseToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fAppearance(new QWidget(Pages())),
      fAppearanceLayout(new QVBoxLayout(fAppearance)),
      fLook(fAppearance, *fAppearanceLayout, "Text Properties", false,
            [this](const TColorConfig& iColor) { return TextForm().EffectiveColor(iColor); }) {
  fLook.PickColor = ColorConfigPicker(iInstance);
  Pages()->insertTab(0, fAppearance, ScreenObjectText("Appearance"));
  Pages()->setCurrentIndex(0);
}

TBaseTextToolWindowForm& TBaseTextToolWindowConfigForm::TextForm() const {
  return dynamic_cast<TBaseTextToolWindowForm&>(*Form());
}

void TBaseTextToolWindowConfigForm::SetPickers(TPickColorConfig iColor, TPickFont iFont) {
  for (TTextLookEditor* look : LookEditors()) {
    look->PickColor = iColor;
    look->PickFont = iFont;
  }
}

void TBaseTextToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  TBaseTextToolWindowForm& form = TextForm();
  fLook.Load(*form.TextPanel(), form.GetFontColor(), form.GetBackgroundColor(), form.GetAlignment(),
             form.ShownText());
}

void TBaseTextToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  TBaseTextToolWindowForm& form = TextForm();
  form.TextPanel()->setFont(fLook.Preview->font());
  form.SetAlignment(fLook.Alignment());
  form.SetColors(fLook.FontColor, fLook.BackgroundColor);
}

// ---------------------------------------------------------------- time

TBaseTimeToolWindowConfigForm::TBaseTimeToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                             IInterfacePtr iObject, void* iData)
    : TBaseTextToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* formats = new QFormLayout();
  fTimeFormat = new QComboBox(AppearanceTab());
  fTimeFormat->setEditable(true);
  // Users read what a format shows, on a sample; the format itself is kept as the item's data.
  const bool countdown = dynamic_cast<THourCountdownToolWindowForm*>(Form()) != nullptr;
  struct TFormatChoice {
    const char* Code;
    const char* Name;
  };
  static const std::vector<TFormatChoice> clockChoices = {
      {"hh:nn:ss", "Time with seconds"}, {"t", "Short time"}, {"tt", "Long time"}, {"dd.mm.yyyy", "Date"},
      {"ddd, dd.mm.yyyy", "Date with short weekday"}, {"dddd, dd.mm.yyyy", "Date with weekday"},
      {"ddddd", "Short date"}, {"dddddd", "Long date"}, {"ddddd, tt", "Short date and long time"}};
  static const std::vector<TFormatChoice> countdownChoices = {
      {"nn:ss", "Minutes and seconds"}, {"hh:nn:ss", "Hours, minutes and seconds"}, {"ss", "Seconds"}};
  // 17 December 2026, 14:05:09; a countdown of 12 minutes 34 seconds.
  const double sample = countdown ? 754.0 / 86400 : 46373.0 + (14 * 3600 + 5 * 60 + 9) / 86400.0;
  for (const TFormatChoice& choice : countdown ? countdownChoices : clockChoices)
    fTimeFormat->addItem(QString::fromStdString(Translate(choice.Name) + " (" +
                                                FormatDateTimeEx(choice.Code, true, sample) + ")"),
                         QString::fromUtf8(choice.Code));
  formats->addRow(ScreenObjectText("Time format:"), fTimeFormat);
  fTextFormat = new QLineEdit(AppearanceTab());
  formats->addRow(ScreenObjectText("Text format:"), fTextFormat);
  formats->addRow(QString(), new QLabel(ScreenObjectText("(%s represents the formatted time/date)"), AppearanceTab()));
  AppearanceLayout()->addLayout(formats);
  AppearanceLayout()->addStretch(1);
  fPreviewTimer = new TClockTimer(this);
  fPreviewTimer->setInterval(100);
  connect(fPreviewTimer, &TClockTimer::timeout, this, [this] { UpdateTimePreview(); });
  connect(fTextFormat, &QLineEdit::textChanged, this, [this] { UpdateTimePreview(); });
  connect(fTimeFormat, &QComboBox::currentTextChanged, this, [this] { UpdateTimePreview(); });
  fPreviewTimer->start();
}

void TBaseTimeToolWindowConfigForm::UpdateTimePreview() {
  auto& form = dynamic_cast<TBaseTimeToolWindowForm&>(*Form());
  std::string text;
  try {
    text = form.FormatTimeText(StoredChoice(*fTimeFormat), fTextFormat->text().toStdString());
  } catch (const std::exception& e) {
    text = e.what();
  }
  const QString shown = QString::fromStdString(text);
  if (Look().Preview->text() != shown) Look().Preview->setText(shown);
}

void TBaseTimeToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  auto& form = dynamic_cast<TBaseTimeToolWindowForm&>(*Form());
  SelectStoredChoice(*fTimeFormat, form.GetTimeFormat());
  fTextFormat->setText(QString::fromStdString(form.GetTextFormat()));
  UpdateTimePreview();
}

void TBaseTimeToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  // A format the formatting refuses is saved as it is: the object shows why.
  dynamic_cast<TBaseTimeToolWindowForm&>(*Form())
      .SetFormats(StoredChoice(*fTimeFormat), fTextFormat->text().toStdString());
}

// ---------------------------------------------------------------- static text

TStaticTextToolWindowConfigForm::TStaticTextToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseTextToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The text goes with the preview, as its caption.
  auto* text = new QLineEdit(Look().Group);
  Look().Text = text;
  static_cast<QVBoxLayout*>(Look().Group->layout())
      ->insertLayout(1, [&] {
        auto* row = new QFormLayout();
        row->addRow(ScreenObjectText("Text:"), text);
        return row;
      }());
  connect(text, &QLineEdit::textChanged, this, [this](const QString& iText) { Look().Preview->setText(iText); });
  auto* group = new QGroupBox(ScreenObjectText("When Clicked, Execute Command"), AppearanceTab());
  fClickCommand = new QComboBox(group);
  fClickCommand->setEditable(true);
  fClickCommand->setInsertPolicy(QComboBox::NoInsert);
  fClickCommand->setProperty(COMMAND_TEXTS_PROPERTY, true);
  if (auto router = iInstance.GetService<ICommandRouter>()) {
    std::vector<std::string> templates = router->GetTemplates();
    std::sort(templates.begin(), templates.end());
    templates.erase(std::unique(templates.begin(), templates.end()), templates.end());
    for (const std::string& t : templates) fClickCommand->addItem(QString::fromStdString(t));
  }
  (new QVBoxLayout(group))->addWidget(fClickCommand);
  AppearanceLayout()->addWidget(group);
  AppearanceLayout()->addStretch(1);
}

void TStaticTextToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  auto& form = dynamic_cast<TStaticTextToolWindowForm&>(*Form());
  Look().Text->setText(QString::fromStdString(form.GetText()));
  fClickCommand->setCurrentText(QString::fromStdString(form.GetClickCommand()));
}

void TStaticTextToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  auto& form = dynamic_cast<TStaticTextToolWindowForm&>(*Form());
  form.SetClickCommand(fClickCommand->currentText().trimmed().toStdString());
  form.SetText(Look().Text->text().toStdString());
}

// ---------------------------------------------------------------- two states

TBaseStatusToolWindowConfigForm::TBaseStatusToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseTextToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fOffLook(AppearanceTab(), *AppearanceLayout(), "Off Text Properties", true,
               [this](const TColorConfig& iColor) { return TextForm().EffectiveColor(iColor); }) {
  Look().Group->setTitle(ScreenObjectText("On Text Properties"));
  auto* text = new QLineEdit(Look().Group);
  Look().Text = text;
  auto* row = new QFormLayout();
  row->addRow(ScreenObjectText("Text:"), text);
  static_cast<QVBoxLayout*>(Look().Group->layout())->insertLayout(1, row);
  connect(text, &QLineEdit::textChanged, this, [this](const QString& iText) { Look().Preview->setText(iText); });
  fOffLook.PickColor = ColorConfigPicker(iInstance);
  AppearanceLayout()->addStretch(1);
}

void TBaseStatusToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  auto& form = dynamic_cast<TBaseStatusToolWindowForm&>(*Form());
  Look().Text->setText(QString::fromStdString(form.OnCaption()));
  fOffLook.Load(*form.OffPanel(), form.GetOffFontColor(), form.GetOffBackgroundColor(), form.GetOffAlignment(),
                form.OffCaption());
}

void TBaseStatusToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  auto& form = dynamic_cast<TBaseStatusToolWindowForm&>(*Form());
  form.SetOnCaption(Look().Text->text().toStdString());
  form.SetOffCaption(fOffLook.Text->text().toStdString());
  form.OffPanel()->setFont(fOffLook.Preview->font());
  form.SetOffLook(fOffLook.FontColor, fOffLook.BackgroundColor, fOffLook.Alignment());
}

// ---------------------------------------------------------------- LED clock

TLEDClockToolWindowConfigForm::TLEDClockToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                             IInterfacePtr iObject, void* iData)
    : TBaseToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  PickColor = ColorConfigPicker(iInstance);
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox(ScreenObjectText("LED Clock"), page);
  auto* groupLayout = new QVBoxLayout(group);
  fPreview = new TLEDClock(group, iInstance);
  fPreview->setMinimumSize(160, 160);
  groupLayout->addWidget(fPreview, 1);
  auto* colors = new QFormLayout();
  auto row = [&](const char* iCaption, QFrame*& oSwatch, void (TLEDClockToolWindowConfigForm::*iSelect)()) {
    auto* line = new QHBoxLayout();
    oSwatch = MakeSwatch(group);
    line->addWidget(oSwatch);
    auto* select = new QPushButton(ScreenObjectText("Select..."), group);
    connect(select, &QPushButton::clicked, this, [this, iSelect] { (this->*iSelect)(); });
    line->addWidget(select);
    line->addStretch(1);
    colors->addRow(ScreenObjectText(iCaption), line);
  };
  row("Dot color:", fDotSwatch, &TLEDClockToolWindowConfigForm::SelectDotColor);
  row("Background color:", fBackgroundSwatch, &TLEDClockToolWindowConfigForm::SelectBackgroundColor);
  groupLayout->addLayout(colors);
  layout->addWidget(group);
  Pages()->insertTab(0, page, ScreenObjectText("Appearance"));
  Pages()->setCurrentIndex(0);
}

void TLEDClockToolWindowConfigForm::ShowSwatches() {
  ISkinColorsPtr skin = DialogSkin(Instance());
  PaintSwatch(*fDotSwatch, ColorToQColor(skin->GetEffectiveColor(fPreview->DotColor())));
  PaintSwatch(*fBackgroundSwatch, ColorToQColor(skin->GetEffectiveColor(fPreview->BackgroundColor())));
}

void TLEDClockToolWindowConfigForm::SelectDotColor() {
  TColorConfig color = fPreview->DotColor();
  if (PickColor && PickColor(this, color)) fPreview->SetDotColor(color);
  ShowSwatches();
}

void TLEDClockToolWindowConfigForm::SelectBackgroundColor() {
  TColorConfig color = fPreview->BackgroundColor();
  if (PickColor && PickColor(this, color)) fPreview->SetBackgroundColor(color);
  ShowSwatches();
}

void TLEDClockToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  auto& form = dynamic_cast<TLEDClockToolWindowForm&>(*Form());
  fPreview->SetDotColor(form.Clock().DotColor());
  fPreview->SetBackgroundColor(form.Clock().BackgroundColor());
  ShowSwatches();
}

void TLEDClockToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  auto& form = dynamic_cast<TLEDClockToolWindowForm&>(*Form());
  form.Clock().SetDotColor(fPreview->DotColor());
  form.Clock().SetBackgroundColor(fPreview->BackgroundColor());
}

void DescribeScreenObjectConfigForms(TModuleDescription& d) {
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseTextToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseTimeToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TStaticTextToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseStatusToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TLEDClockToolWindowConfigForm>, 0);
}

}  // namespace skarvel

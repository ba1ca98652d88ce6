/*
 * Builds the configuration dialogs for screen objects: text, time, player countdown, static text,
 * two-state, LED clock and comment viewer. A dialog edits copies of the settings, held in its own
 * widgets, preview and fields, and the screen object changes when DoSave writes them back. Loading
 * happens in DoLoad, except in the comment viewer dialog, which reads its object in the
 * constructor. DoLoad and DoSave call the inherited step first, so a derived dialog works on top
 * of what its base has already loaded or saved. Font and colour dialogs are reached through
 * replaceable function members, and the text dialogs share TTextLookEditor for the look of one
 * panel.
 */
#include "GUI/ScreenObjects/ScreenObjectConfigForms.h"

#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>
#include <QColorDialog>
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

}  // namespace

// Gives the colours the dialogs resolve and pick with. If the instance's skin manager cannot be
// obtained and an exception derived from std::exception is thrown, a fresh TSkinPalette stands in,
// so a dialog still opens.
ISkinColorsPtr ScreenObjectDialogSkin(IInstanceData& iInstance) {
  try {
    return GetInstanceSkinManager(iInstance);
  } catch (const std::exception&) {
    return std::make_shared<TSkinPalette>();
  }
}

// The returned picker keeps a reference to iInstance, so the instance must outlive every dialog
// holding the picker. The skin is looked up at each pick rather than once here, so a later skin is
// used too.
TPickColorConfig ScreenObjectColorPicker(IInstanceData& iInstance) {
  return [&iInstance](QWidget* iOwner, TColorConfig& ioColor) {
    return SelectColorConfig(iOwner, ioColor, ScreenObjectDialogSkin(iInstance));
  };
}

// Copies only family, point size, bold and italic from the chosen font. Underline, strikeout and
// other attributes of ioFont stay as they were, whatever the user ticks in the dialog. On cancel
// ioFont is untouched and the result is false.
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

// Sets only the Window role, which a frame paints only with autoFillBackground on; MakeColorSwatch
// turns that on.
void PaintColorSwatch(QFrame& ioSwatch, const QColor& iColor) {
  QPalette palette = ioSwatch.palette();
  palette.setColor(QPalette::Window, iColor);
  ioSwatch.setPalette(palette);
}

QFrame* MakeColorSwatch(QWidget* iParent) {
  auto* swatch = new QFrame(iParent);
  swatch->setFrameShape(QFrame::Box);
  swatch->setAutoFillBackground(true);
  swatch->setFixedSize(40, 20);
  return swatch;
}

// ---------------------------------------------------------------- one panel's look

TTextLookEditor::TTextLookEditor(QWidget* iOwner, QVBoxLayout& iLayout, const std::string& iTitle, bool iWithText,
                                 std::function<QColor(const TColorConfig&)> iResolve)
    : fOwner(iOwner), fResolve(std::move(iResolve)) {
  // Group is a child of iOwner, and the widgets below are children of Group, so Qt deletes them
  // with the owner and this object must not. The connections below capture this, so the editor has
  // to stay at the same address while its widgets live.
  Group = new QGroupBox(ScreenObjectText(iTitle), iOwner);
  auto* layout = new QVBoxLayout(Group);
  Preview = new QLabel(Group);
  Preview->setAutoFillBackground(true);
  Preview->setMinimumHeight(60);
  // Plain text format makes a caption such as "<b>On</b>" appear literally instead of being taken
  // as rich text.
  Preview->setTextFormat(Qt::PlainText);
  layout->addWidget(Preview);
  // Without a text field, Text is not created here. A dialog that wants one later assigns Text
  // itself and must also make the connection to the preview, as the static text and two-state
  // dialogs do.
  if (iWithText) {
    auto* row = new QFormLayout();
    Text = new QLineEdit(Group);
    row->addRow(ScreenObjectText("Text:"), Text);
    layout->addLayout(row);
    QObject::connect(Text, &QLineEdit::textChanged, Group, [this](const QString& iText) { Preview->setText(iText); });
  }
  auto* alignment = new QHBoxLayout();
  alignment->addWidget(new QLabel(ScreenObjectText("Alignment:"), Group));
  // Radio buttons exclude each other among the children of one parent. Because the parent is this
  // editor's own Group, two editors in one dialog keep separate alignments.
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
  // Takes a member function pointer so that one helper serves all three buttons. The click handler
  // copies iAction and this, and so stays valid after the constructor's locals are gone.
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
  // The font picker has a default because it needs nothing but the owner. The colour picker needs
  // the instance for its skin, so the dialog that owns the editor sets PickColor.
  PickFont = PickFontWithoutEffects;
}

// With no button checked the answer is centre, so Center itself needs no test.
TTextAlignment TTextLookEditor::Alignment() const {
  if (Left->isChecked()) return taLeft;
  if (Right->isChecked()) return taRight;
  return taCenter;
}

void TTextLookEditor::Load(const QLabel& iPanel, const TColorConfig& iFont, const TColorConfig& iBackground,
                           TTextAlignment iAlignment, const std::string& iText) {
  // The colours are stored before a radio button is checked below, because its toggled signal runs
  // UpdatePreview, which reads them.
  FontColor = iFont;
  BackgroundColor = iBackground;
  Preview->setFont(iPanel.font());
  Preview->setText(QString::fromStdString(iText));
  // The preview text is set separately above because Text may be null. When it is not, textChanged
  // only repeats the same caption.
  if (Text) Text->setText(QString::fromStdString(iText));
  (iAlignment == taLeft ? Left : iAlignment == taRight ? Right : Center)->setChecked(true);
  // Needed even though toggled also updates the preview: if the wanted alignment was already
  // checked, no signal comes and the new colours would not appear.
  UpdatePreview();
}

// Resolves the configured colours through fResolve for display only. FontColor and BackgroundColor
// keep their unresolved form, which is what gets saved. The font is not touched here, since the
// preview label itself is where the chosen font is kept.
void TTextLookEditor::UpdatePreview() {
  QPalette palette = Preview->palette();
  palette.setColor(QPalette::Window, fResolve(BackgroundColor));
  palette.setColor(QPalette::WindowText, fResolve(FontColor));
  Preview->setPalette(palette);
  Preview->setAlignment(TBaseTextToolWindowForm::AlignmentOf(Alignment()));
}

// Works on a copy, so a cancelled or missing picker leaves the preview's font alone. DoSave later
// reads the font back from the preview.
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
  // The initializer list hands fAppearance and its layout to fLook. Members are initialised in the
  // order of their declaration, so those two must be declared ahead of fLook.
  fLook.PickColor = ScreenObjectColorPicker(iInstance);
  Pages()->insertTab(0, fAppearance, ScreenObjectText("Appearance"));
  // A tab widget keeps its current page when a tab is inserted ahead of it, so the new first tab
  // has to be selected explicitly.
  Pages()->setCurrentIndex(0);
}

// Casts to a reference, so a form of another kind throws std::bad_cast instead of giving null.
// Form() itself must not be null.
TBaseTextToolWindowForm& TBaseTextToolWindowConfigForm::TextForm() const {
  return dynamic_cast<TBaseTextToolWindowForm&>(*Form());
}

// Replaces both pickers in the editors that LookEditors() returns. An empty function is allowed:
// the matching button then does nothing.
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

// Saves font, alignment and colours but not the caption. The preview may hold a text that is only
// formatted for display, as in the time dialogs, so dialogs with an editable text save it
// themselves.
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
  // Editable, so a format outside the list can be typed in; the list only offers common ones.
  fTimeFormat->setEditable(true);
  // Users read what a format shows, on a sample; the format itself is kept as the item's data.
  const bool players = dynamic_cast<TPlayerCountdownToolWindowForm*>(Form()) != nullptr;
  // Player countdowns count as countdowns too. They share the duration sample below, while their
  // own format list is chosen separately.
  const bool countdown = players || dynamic_cast<THourCountdownToolWindowForm*>(Form()) ||
                         dynamic_cast<TEventCountdownToolWindowForm*>(Form()) ||
                         dynamic_cast<TFixedTimeCountdownToolWindowForm*>(Form());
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
  static const std::vector<TFormatChoice> playerChoices = {{"nn:ss", "Minutes and seconds"},
                                                           {"nn:ss.zzz", "Minutes, seconds and milliseconds"},
                                                           {"hh:nn:ss", "Hours, minutes and seconds"},
                                                           {"ss", "Seconds"}};
  // 17 December 2026, 14:05:09; a countdown of 12 minutes 34 seconds.
  const double sample = countdown ? 754.0 / 86400 : 46373.0 + (14 * 3600 + 5 * 60 + 9) / 86400.0;
  // players is tested first because countdown is true for it as well; the other way round, the
  // format with milliseconds would never be offered.
  for (const TFormatChoice& choice : players ? playerChoices : countdown ? countdownChoices : clockChoices)
    fTimeFormat->addItem(QString::fromStdString(Translate(choice.Name) + " (" +
                                                FormatScreenTime(choice.Code, sample) + ")"),
                         QString::fromUtf8(choice.Code));
  formats->addRow(ScreenObjectText("Time format:"), fTimeFormat);
  fTextFormat = new QLineEdit(AppearanceTab());
  formats->addRow(ScreenObjectText("Text format:"), fTextFormat);
  formats->addRow(QString(), new QLabel(ScreenObjectText("(%s represents the formatted time/date)"), AppearanceTab()));
  AppearanceLayout()->addLayout(formats);
  AppearanceLayout()->addStretch(1);
  // The preview is refreshed ten times a second so that a running time moves in the dialog. The
  // combo box is connected only after it was filled, so adding its first entry does not trigger a
  // preview before anything is loaded.
  fPreviewTimer = new TClockTimer(this);
  fPreviewTimer->setInterval(100);
  connect(fPreviewTimer, &TClockTimer::timeout, this, [this] { UpdateTimePreview(); });
  connect(fTextFormat, &QLineEdit::textChanged, this, [this] { UpdateTimePreview(); });
  connect(fTimeFormat, &QComboBox::currentTextChanged, this, [this] { UpdateTimePreview(); });
  fPreviewTimer->start();
}

// Lets the object format its time with the formats now in the fields, without saving them. If the
// formatting throws, the error message becomes the preview text, so the user sees it while typing.
void TBaseTimeToolWindowConfigForm::UpdateTimePreview() {
  auto& form = dynamic_cast<TBaseTimeToolWindowForm&>(*Form());
  std::string text;
  try {
    text = form.FormatTimeText(StoredChoice(*fTimeFormat), fTextFormat->text().toStdString());
  } catch (const std::exception& e) {
    text = e.what();
  }
  const QString shown = QString::fromStdString(text);
  // This runs on every 100 ms tick, so an unchanged text is not set again.
  if (Look().Preview->text() != shown) Look().Preview->setText(shown);
}

void TBaseTimeToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  auto& form = dynamic_cast<TBaseTimeToolWindowForm&>(*Form());
  SelectStoredChoice(*fTimeFormat, form.GetTimeFormat());
  fTextFormat->setText(QString::fromStdString(form.GetTextFormat()));
  // The inherited load put the object's shown text into the preview. The two fields above refresh
  // it only if their text changes, and the first of them may do so while the other still holds its
  // old value, so the final state is formatted once more here.
  UpdateTimePreview();
}

void TBaseTimeToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  // A format the formatting refuses is saved as it is: the object shows why.
  dynamic_cast<TBaseTimeToolWindowForm&>(*Form())
      .SetFormats(StoredChoice(*fTimeFormat), fTextFormat->text().toStdString());
}

// ---------------------------------------------------------------- player countdown

TPlayerCountdownToolWindowConfigForm::TPlayerCountdownToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                           IInterfacePtr iObject, void* iData)
    : TBaseTimeToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  auto* typeGroup = new QGroupBox(ScreenObjectText("Countdown Type"), page);
  fType = new QComboBox(typeGroup);
  // Entries are added in enum order from 0, so a combo index equals the ordinal of its type.
  // DoLoad and DoSave rely on this; sorting or inserting entries would select the wrong type.
  for (int t = 0; t < TEnum<TPlayerCountdownType>::Count(); ++t)
    fType->addItem(ScreenObjectText(TEnum<TPlayerCountdownType>::ToCaption(TEnum<TPlayerCountdownType>::FromOrd(t))));
  (new QVBoxLayout(typeGroup))->addWidget(fType);
  layout->addWidget(typeGroup);
  auto* optionsGroup = new QGroupBox(ScreenObjectText("Options"), page);
  fOptions = new QListWidget(optionsGroup);
  // As with the types, the row number is the option's ordinal, and loading and saving depend on
  // it.
  for (int o = 0; o < TEnum<TPlayerCountdownOption>::Count(); ++o) {
    auto* row = new QListWidgetItem(
        ScreenObjectText(TEnum<TPlayerCountdownOption>::ToCaption(TEnum<TPlayerCountdownOption>::FromOrd(o))),
        fOptions);
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // A list item shows a check box only once it has a check state, so the flag alone is not
    // enough.
    row->setCheckState(Qt::Unchecked);
  }
  // Limits the list to its rows plus one spare, with the frame at top and bottom. With 4 rows of
  // 18 pixels and a frame of 1, that is 18 * 5 + 2 = 92. The rows must exist by now, because the
  // height is taken from row 0.
  fOptions->setMaximumHeight(fOptions->sizeHintForRow(0) * (fOptions->count() + 1) + 2 * fOptions->frameWidth());
  (new QVBoxLayout(optionsGroup))->addWidget(fOptions);
  layout->addWidget(optionsGroup);
  layout->addStretch(1);
  // Position 1 puts this tab right behind Appearance, which the base constructor inserted at 0.
  Pages()->insertTab(1, page, ScreenObjectText("Countdown"));
}

void TPlayerCountdownToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  auto& form = dynamic_cast<TPlayerCountdownToolWindowForm&>(*Form());
  fType->setCurrentIndex(TEnum<TPlayerCountdownType>::ToOrd(form.GetCountdownType()));
  // Sets both states, checked and unchecked, so loading again also clears ticks left from before.
  const TPlayerCountdownOptions options = form.GetCountdownOptions();
  for (int o = 0; o < fOptions->count(); ++o)
    fOptions->item(o)->setCheckState(options.Contains(TEnum<TPlayerCountdownOption>::FromOrd(o)) ? Qt::Checked
                                                                                                  : Qt::Unchecked);
}

void TPlayerCountdownToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  auto& form = dynamic_cast<TPlayerCountdownToolWindowForm&>(*Form());
  // With nothing selected the index is -1, which is no valid ordinal; the object then keeps its
  // type.
  if (fType->currentIndex() >= 0)
    form.SetCountdownType(TEnum<TPlayerCountdownType>::FromOrd(fType->currentIndex()));
  // Starts from an empty set, so options whose tick was removed drop out of the object as well.
  TPlayerCountdownOptions options;
  for (int o = 0; o < fOptions->count(); ++o)
    if (fOptions->item(o)->checkState() == Qt::Checked) options.Include(TEnum<TPlayerCountdownOption>::FromOrd(o));
  form.SetCountdownOptions(options);
}

// ---------------------------------------------------------------- static text

TStaticTextToolWindowConfigForm::TStaticTextToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseTextToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The text goes with the preview, as its caption.
  auto* text = new QLineEdit(Look().Group);
  // The base class built its editor without a text field. Assigning one here makes Load fill it
  // along with the preview.
  Look().Text = text;
  // Index 1 places the row between the preview at 0 and the alignment buttons. The cast relies on
  // TTextLookEditor giving its Group a QVBoxLayout.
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
  // Pressing Enter on a typed command does not add it to the list; the edit text alone is what
  // DoSave reads.
  fClickCommand->setInsertPolicy(QComboBox::NoInsert);
  fClickCommand->setProperty(COMMAND_TEXTS_PROPERTY, true);
  // Without a command router the list stays empty, but a command can still be typed.
  if (auto router = iInstance.GetService<ICommandRouter>()) {
    std::vector<std::string> templates = router->GetTemplates();
    // std::unique removes only neighbouring duplicates, so sorting must come first: B, A, B
    // becomes A, B, B and then A, B.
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
  // Replaces the shown text that the inherited load put into the field with the object's own text,
  // the value DoSave writes back.
  Look().Text->setText(QString::fromStdString(form.GetText()));
  fClickCommand->setCurrentText(QString::fromStdString(form.GetClickCommand()));
}

void TStaticTextToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  auto& form = dynamic_cast<TStaticTextToolWindowForm&>(*Form());
  // Spaces around the command are dropped, while the text below is saved exactly as typed,
  // including leading or trailing spaces.
  form.SetClickCommand(fClickCommand->currentText().trimmed().toStdString());
  form.SetText(Look().Text->text().toStdString());
}

// ---------------------------------------------------------------- two states

TBaseStatusToolWindowConfigForm::TBaseStatusToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseTextToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fOffLook(AppearanceTab(), *AppearanceLayout(), "Off Text Properties", true,
               [this](const TColorConfig& iColor) { return TextForm().EffectiveColor(iColor); }) {
  // The editor inherited from the text dialog serves the On state, and fOffLook serves the Off
  // state. The inherited one has no text field, so it gets one here, directly below its preview;
  // fOffLook was built with its own.
  Look().Group->setTitle(ScreenObjectText("On Text Properties"));
  auto* text = new QLineEdit(Look().Group);
  Look().Text = text;
  auto* row = new QFormLayout();
  row->addRow(ScreenObjectText("Text:"), text);
  static_cast<QVBoxLayout*>(Look().Group->layout())->insertLayout(1, row);
  connect(text, &QLineEdit::textChanged, this, [this](const QString& iText) { Look().Preview->setText(iText); });
  fOffLook.PickColor = ScreenObjectColorPicker(iInstance);
  AppearanceLayout()->addStretch(1);
}

void TBaseStatusToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  auto& form = dynamic_cast<TBaseStatusToolWindowForm&>(*Form());
  Look().Text->setText(QString::fromStdString(form.OnCaption()));
  fOffLook.Load(*form.OffPanel(), form.GetOffFontColor(), form.GetOffBackgroundColor(), form.GetOffAlignment(),
                form.OffCaption());
}

// The inherited save has already written the On state's font, alignment and colours through the
// text panel. What remains is the On caption and everything of the Off state.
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
  PickColor = ScreenObjectColorPicker(iInstance);
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox(ScreenObjectText("LED Clock"), page);
  auto* groupLayout = new QVBoxLayout(group);
  // The preview is a real clock that also stores the chosen colours: the Select buttons change it,
  // the swatches show its colours, and DoSave copies them to the object's clock.
  fPreview = new TLEDClock(group, iInstance);
  fPreview->setMinimumSize(160, 160);
  groupLayout->addWidget(fPreview, 1);
  auto* colors = new QFormLayout();
  // Fills the swatch member passed by reference, so both rows must be made before ShowSwatches
  // runs. The click handler copies iSelect and this, as it outlives the locals used here.
  auto row = [&](const char* iCaption, QFrame*& oSwatch, void (TLEDClockToolWindowConfigForm::*iSelect)()) {
    auto* line = new QHBoxLayout();
    oSwatch = MakeColorSwatch(group);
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

// Translates the configured colours through the current skin for painting only; the preview keeps
// them as configured.
void TLEDClockToolWindowConfigForm::ShowSwatches() {
  ISkinColorsPtr skin = ScreenObjectDialogSkin(Instance());
  PaintColorSwatch(*fDotSwatch, ColorToQColor(skin->GetEffectiveColor(fPreview->DotColor())));
  PaintColorSwatch(*fBackgroundSwatch, ColorToQColor(skin->GetEffectiveColor(fPreview->BackgroundColor())));
}

// The picker works on a copy, so cancelling leaves the preview's colour. The swatches are then
// simply repainted with the same values.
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

// ---------------------------------------------------------------- comment viewer

TCommentViewerToolWindowConfigForm::TCommentViewerToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                       IInterfacePtr iObject, void* iData)
    : TBaseToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox(ScreenObjectText("Text Properties"), page);
  auto* groupLayout = new QVBoxLayout(group);
  fPreview = new QPlainTextEdit(group);
  fPreview->setReadOnly(true);
  fPreview->setPlainText(ScreenObjectText("This is a demo comment."));
  fPreview->setMinimumHeight(90);
  groupLayout->addWidget(fPreview);
  auto* alignment = new QHBoxLayout();
  alignment->addWidget(new QLabel(ScreenObjectText("Alignment:"), group));
  fLeft = new QRadioButton(ScreenObjectText("Left"), group);
  fCenter = new QRadioButton(ScreenObjectText("Center"), group);
  fRight = new QRadioButton(ScreenObjectText("Right"), group);
  for (QRadioButton* button : {fLeft, fCenter, fRight}) {
    alignment->addWidget(button);
    connect(button, &QRadioButton::toggled, this, [this] { ShowPreview(); });
  }
  alignment->addStretch(1);
  groupLayout->addLayout(alignment);
  auto* buttons = new QHBoxLayout();
  auto* font = new QPushButton(ScreenObjectText("Change Font..."), group);
  auto* background = new QPushButton(ScreenObjectText("Change Background Color..."), group);
  connect(font, &QPushButton::clicked, this, [this] { ChangeFont(); });
  connect(background, &QPushButton::clicked, this, [this] { ChangeBackgroundColor(); });
  buttons->addWidget(font);
  buttons->addWidget(background);
  buttons->addStretch(1);
  groupLayout->addLayout(buttons);
  layout->addWidget(group);
  layout->addStretch(1);
  Pages()->insertTab(0, page, ScreenObjectText("Appearance"));
  Pages()->setCurrentIndex(0);
  // The default asks for the font first and then the colour. Cancelling the font ends it with
  // nothing changed, while cancelling the colour keeps the new font with the old colour and still
  // counts as a change. Unlike PickFontWithoutEffects, it takes over the whole font, including
  // underline and strikeout.
  PickFontAndColor = [](QWidget* iOwner, QFont& ioFont, QColor& ioColor) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, ioFont, iOwner);
    if (!ok) return false;
    ioFont = chosen;
    const QColor color = QColorDialog::getColor(ioColor, iOwner);
    if (color.isValid()) ioColor = color;
    return true;
  };
  // The object's look is read once, as the dialog opens.
  auto& form = dynamic_cast<TCommentViewerToolWindowForm&>(*Form());
  // These fields must be filled before a radio button is checked below, because its toggled signal
  // runs ShowPreview, which reads them.
  fFont = form.Memo()->font();
  fFontColor = form.GetFontColor();
  fBackground = form.GetBackgroundColor();
  (form.GetAlignment() == taRight ? fRight : form.GetAlignment() == taCenter ? fCenter : fLeft)->setChecked(true);
  ShowPreview();
}

// A text edit paints with the Text and Base roles, not the WindowText and Window roles used for
// the labels. Alignment belongs to the document's default text option, which is copied, changed
// and set back so that its other settings survive.
void TCommentViewerToolWindowConfigForm::ShowPreview() {
  fPreview->setFont(fFont);
  QPalette palette = fPreview->palette();
  palette.setColor(QPalette::Text, fFontColor);
  palette.setColor(QPalette::Base, fBackground);
  fPreview->setPalette(palette);
  QTextOption option = fPreview->document()->defaultTextOption();
  option.setAlignment(fRight->isChecked() ? Qt::AlignRight : fCenter->isChecked() ? Qt::AlignHCenter : Qt::AlignLeft);
  fPreview->document()->setDefaultTextOption(option);
}

// Font and colour are taken over together, and only when the picker reports success.
void TCommentViewerToolWindowConfigForm::ChangeFont() {
  QFont font = fFont;
  QColor color = fFontColor;
  if (!PickFontAndColor || !PickFontAndColor(this, font, color)) return;
  fFont = font;
  fFontColor = color;
  ShowPreview();
}

// This picker gets and returns a plain colour, with no cancel flag: whatever it returns becomes
// the background, so only returning the given colour means no change. Just red, green and blue are
// passed, so transparency is not carried over.
void TCommentViewerToolWindowConfigForm::ChangeBackgroundColor() {
  if (!PickColor) return;
  const TColor current = RGBToColor(static_cast<uint8_t>(fBackground.red()), static_cast<uint8_t>(fBackground.green()),
                                    static_cast<uint8_t>(fBackground.blue()));
  fBackground = ColorToQColor(PickColor(this, current));
  ShowPreview();
}

void TCommentViewerToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  // Tests the buttons in the same order as ShowPreview, with left as the fallback, so the saved
  // alignment matches the preview. TTextLookEditor falls back to centre instead.
  const TTextAlignment alignment = fRight->isChecked() ? taRight : fCenter->isChecked() ? taCenter : taLeft;
  dynamic_cast<TCommentViewerToolWindowForm&>(*Form()).SetLook(fFont, fFontColor, fBackground, alignment);
}

// Registers the dialogs under one adapter interface. Derived dialogs have entries beside those of
// their bases: the player countdown dialog extends the time dialog, which extends the text dialog,
// and all three are listed.
void DescribeScreenObjectConfigForms(TModuleDescription& d) {
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseTextToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseTimeToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TPlayerCountdownToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TStaticTextToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseStatusToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TLEDClockToolWindowConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TCommentViewerToolWindowConfigForm>, 0);
}

}  // namespace skarvel

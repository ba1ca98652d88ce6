/*
 * Builds two button tool windows, wires their clicks and remote commands to action lists, and
 * moves their settings to and from config values. The simple button keeps its caption, font and
 * colour in the Qt widget itself, so saving reads them back from there. The skinned one keeps
 * style, captions and active flag in its own fields and lets its skin set the look. Those fields
 * lead to the screen through Repaint, which applies skin and fitted caption, and the paint hook
 * does the same again on painting. Commands go through RunCommand and the skin first; a refused
 * one then ends in an exception naming the reason.
 */
#include "GUI/ScreenObjects/ButtonScreenObjects.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <regex>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/Messages.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "Instance/core/Modules.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

QString ScreenText(const std::string& iText) { return QString::fromStdString(iText); }

// The graphic button leaves out a caption wider than its face; a screen object
// keeps as much of it as fits, ended by "…", and shows the whole as a hint.
void ShowFittedCaption(TSKCustomButtonBase& iButton, const std::string& iCaption) {
  const QString caption = ScreenText(iCaption);
  const QFontMetrics metrics(iButton.font());
  const int room = iButton.width() - 4;  // the border and a pixel of air on either side
  // With a width of 84, room is 80: a caption 80 pixels wide is shown whole, one of 81 is
  // shortened. A button of 4 pixels or less leaves nothing to fit into, so it simply gets the full
  // caption until a later paint measures again.
  if (room <= 0 || metrics.horizontalAdvance(caption) <= room) {
    iButton.SetCaption(caption);
    // Clears the hint that an earlier, longer caption or a narrower button may have left behind.
    iButton.setToolTip(QString());
    return;
  }
  iButton.SetCaption(metrics.elidedText(caption, Qt::ElideRight, room));
  iButton.setToolTip(caption);
}

// "" written as exactly two double quotes stands for an empty text.
std::string CommandText(const std::string& iCapture) { return iCapture == "\"\"" ? std::string() : iCapture; }

// Gives the skin its colours from the instance's skin manager. A null manager or an exception
// while fetching it both lead to a palette of the button's own, so construction goes on without
// one.
ISkinColorsPtr SkinColorsOf(IInstanceData& iInstance) {
  try {
    if (ISkinManagerPtr skin = GetInstanceSkinManager(iInstance)) return skin;
  } catch (const std::exception&) {
  }
  return std::make_shared<TSkinPalette>();
}

// Translates the widget's font into the storable form. Colour is not part of a QFont, so callers
// that need it fill it in from the palette afterwards.
TFont FontOfWidget(const QWidget& iWidget) {
  TFont font;
  const QFont& q = iWidget.font();
  font.Name = q.family().toStdString();
  // Qt reports a point size of -1 for a font set in pixels; such a size is converted at 96 dots
  // per inch, so 16 pixels become 12 points.
  font.Size = q.pointSize() > 0 ? q.pointSize() : static_cast<int>(std::lround(q.pixelSize() * 72.0 / 96.0));
  font.Style = static_cast<TFontStyles>((q.bold() ? fsBold : 0) | (q.italic() ? fsItalic : 0) |
                                        (q.underline() ? fsUnderline : 0) | (q.strikeOut() ? fsStrikeOut : 0));
  return font;
}

// The state's enum key is the shared stem of its names: followed by "Caption" it is the config
// entry, and in upper case it is the prefix of the state's remote commands.
std::string StateKey(int iState) { return TEnum<TButtonState>::ToKey(static_cast<TButtonState>(iState)); }

}  // namespace

std::string ActionListToText(IActionList& iActions) {
  return iActions.GetCount() == 0 ? std::string() : iActions.GetXML(false);
}

void ActionListFromText(IInstanceData& iInstance, IActionList& ioActions, const std::string& iText) {
  ioActions.Clear();
  // ActionListToText writes an empty list as empty text, so this is a normal value and must not
  // reach the XML parser.
  if (iText.empty()) return;
  // A damaged text is swallowed here so that SetConfig can go on reading the settings that follow.
  try {
    ISXMLDocumentPtr document = iInstance.GetFactory().CreateXMLDocument();
    document->SetXML(iText);
    if (ISXMLNodePtr root = document->GetDocumentElement()) ioActions.LoadFromXML(root);
  } catch (const std::exception&) {
    // What loaded before the fault stays.
  }
}

bool ApplyButtonFontCommand(QWidget& ioWidget, const std::string& iCommand) {
  static const std::regex name("^FONTNAME\\s+(.*)"), size("^FONTSIZE\\s+(\\d+)"), style("^FONTSTYLE\\s+(\\d+)"),
      color("^FONTCOLOR\\s+(#[0-9a-fA-F]{6})");
  std::smatch m;
  // Works on a copy that is set at the end, so a command that throws leaves the widget's font as
  // it was.
  QFont font = ioWidget.font();
  if (std::regex_search(iCommand, m, name)) {
    font.setFamily(ScreenText(m[1].str()));
  } else if (std::regex_search(iCommand, m, size)) {
    int32_t points = 0;
    // The pattern admits digits of any length, so the conversion can fail on a number beyond 32
    // bits. That case, 0 and 1001 are all refused here.
    if (!TryStrToInt32(m[1].str(), points) || points <= 0 || points > 1000)
      throw Exception("A font size from 1 to 1000 points, not " + m[1].str());
    font.setPointSize(points);
  } else if (std::regex_search(iCommand, m, style)) {
    int32_t bits = 0;
    TryStrToInt32(m[1].str(), bits);
    // The number replaces the whole style rather than adding to it: 0 clears all four attributes,
    // and fsBold alone also switches italic, underline and strikeout off.
    font.setBold(bits & fsBold);
    font.setItalic(bits & fsItalic);
    font.setUnderline(bits & fsUnderline);
    font.setStrikeOut(bits & fsStrikeOut);
  } else if (std::regex_search(iCommand, m, color)) {
    TColor colour = 0;
    if (!TryHTMLToColor(m[1].str(), colour)) return false;
    // Colour lives in the palette, not in the font, hence the early return past setFont.
    // ButtonText is also the role from which the simple button's GetConfig reads the colour back.
    QPalette palette = ioWidget.palette();
    palette.setColor(QPalette::ButtonText, ColorToQColor(colour));
    palette.setColor(QPalette::WindowText, ColorToQColor(colour));
    ioWidget.setPalette(palette);
    return true;
  } else {
    return false;
  }
  ioWidget.setFont(font);
  return true;
}

// ---------------------------------------------------------------- simple button

TButtonToolWindowForm::TButtonToolWindowForm(IInstanceData& iInstance)
    : TBaseToolWindowForm(iInstance), fActions(iInstance.GetFactory().CreateActionList()) {
  auto* layout = new QHBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fButton = new QPushButton(ScreenText(Translate("Button")), MainPanel());
  fButton->setObjectName("btnButton");
  fButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(fButton);
  resize(width(), 25);
  connect(fButton, &QPushButton::clicked, this, [this] { Press(); });
}

void TButtonToolWindowForm::Press() { fActions->ExecuteAsync(0, 0); }

std::string TButtonToolWindowForm::GetDefaultCaption() {
  return TBaseToolWindowForm::GetDefaultCaption() + " (" + fButton->text().toStdString() + ")";
}

int TButtonToolWindowForm::GetPreferredHeight() {
  const QMargins margins = MainPanel()->contentsMargins();
  // Text height plus fixed padding, panel margins and both borders: a 13 pixel font with no
  // margins and a border of 1 gives 13 + 14 + 2 = 29.
  return QFontInfo(fButton->font()).pixelSize() + 14 + margins.top() + margins.bottom() + 2 * GetBorderWidth();
}

IConfigValuesPtr TButtonToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TBaseToolWindowForm::GetConfig();
  TFont font = FontOfWidget(*fButton);
  const QColor text = fButton->palette().color(QPalette::ButtonText);
  font.Color = RGBToColor(static_cast<uint8_t>(text.red()), static_cast<uint8_t>(text.green()),
                          static_cast<uint8_t>(text.blue()));
  values->WriteFont("", font, true);
  values->WriteString("Caption", fButton->text().toStdString());
  values->WriteString("Actions", ActionListToText(*fActions));
  return values;
}

void TButtonToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  TBaseToolWindowForm::SetConfig(iValues);
  // Starts from the present look, colour included, so that ReadFont is handed the current values
  // to begin with.
  TFont font = FontOfWidget(*fButton);
  const QColor text = fButton->palette().color(QPalette::ButtonText);
  font.Color = RGBToColor(static_cast<uint8_t>(text.red()), static_cast<uint8_t>(text.green()),
                          static_cast<uint8_t>(text.blue()));
  iValues->ReadFont("", font);
  fButton->setFont(FontToQFont(font));
  QPalette palette = fButton->palette();
  palette.setColor(QPalette::ButtonText, ColorToQColor(font.Color));
  fButton->setPalette(palette);
  // A missing caption keeps the present text, whereas a missing action entry on the next line
  // empties the list.
  fButton->setText(ScreenText(iValues->ReadString("Caption", fButton->text().toStdString())));
  ActionListFromText(Instance(), *fActions, iValues->ReadString("Actions", ""));
}

void TButtonToolWindowForm::DoExecuteCommand(const std::string& iCommand) {
  static const std::regex text("^TEXT\\s+(.*)");
  std::smatch m;
  if (iCommand == "PRESS") {
    Press();  // also when the button is disabled
  } else if (iCommand == "ENABLE") {
    fButton->setEnabled(true);
  } else if (iCommand == "DISABLE") {
    fButton->setEnabled(false);
  } else if (iCommand == "ENABLE/DISABLE") {
    fButton->setEnabled(!fButton->isEnabled());
  } else if (std::regex_search(iCommand, m, text)) {
    // The text may be empty only when written as two double quotes, or when nothing but blanks
    // follows the word.
    fButton->setText(ScreenText(CommandText(m[1].str())));
  } else if (!ApplyButtonFontCommand(*fButton, iCommand)) {
    throw Exception("The button does not know the command \"" + iCommand + "\"");
  }
}

// ---------------------------------------------------------------- extended button

TSKButtonToolWindowForm::TSKButtonToolWindowForm(IInstanceData& iInstance)
    : TBaseToolWindowForm(iInstance),
      fSkin(SkinColorsOf(iInstance)),
      fActivateActions(iInstance.GetFactory().CreateActionList()),
      fDeactivateActions(iInstance.GetFactory().CreateActionList()) {
  auto* layout = new QHBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fButton = new TSKCustomGraphicButton(MainPanel());
  fButton->setObjectName("btnButton");
  fButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  layout->addWidget(fButton);
  fButton->installEventFilter(this);
  // The caption is fitted again at paint time because the room depends on the button's current
  // width, which may have changed since the last Repaint.
  fButton->OnPaint = [this](TSKCustomButtonBase& iButton, bool&) {
    fSkin.HandleGraphicButton(iButton, fActive);
    ShowFittedCaption(iButton, ShownCaption());
  };
  fSkin.LoadDefaults();
  Repaint();
}

// The paint hook uses the skin and the captions, which are destroyed before the base class takes
// down the child widgets. Unhooking it first keeps a late paint from reaching them.
TSKButtonToolWindowForm::~TSKButtonToolWindowForm() { fButton->OnPaint = nullptr; }

TButtonState TSKButtonToolWindowForm::CurrentState() const {
  return TSKButtonSkin::StateFor(fButton->isEnabled(), fActive);
}

std::string TSKButtonToolWindowForm::ShownCaption() const {
  const std::string& caption = fStateCaptions[CurrentState()];
  // An empty state caption means "not set" and falls back to the default one, so a state cannot be
  // given a deliberately blank caption while the default has text.
  return caption.empty() ? fDefaultCaption : caption;
}

void TSKButtonToolWindowForm::SetStateCaption(TButtonState iState, const std::string& iCaption) {
  fStateCaptions[iState] = iCaption;
  Repaint();
}

void TSKButtonToolWindowForm::SetDefaultCaptionText(std::string iCaption) {
  fDefaultCaption = std::move(iCaption);
  Repaint();
}

// Must follow a change to the active flag, a caption or the skin. It applies the look at once and
// then asks Qt for a paint.
void TSKButtonToolWindowForm::Repaint() {
  fSkin.HandleGraphicButton(*fButton, fActive);
  ShowFittedCaption(*fButton, ShownCaption());
  fButton->update();
}

std::string TSKButtonToolWindowForm::GetDefaultCaption() {
  return TBaseToolWindowForm::GetDefaultCaption() + " (" + fDefaultCaption + ")";
}

int TSKButtonToolWindowForm::GetPreferredHeight() {
  const QMargins margins = MainPanel()->contentsMargins();
  // Uses the skin's maximum font height instead of the current state's font, so the preferred
  // height does not depend on which state is showing.
  return fSkin.GetMaxFontHeight() + 14 + margins.top() + margins.bottom() + 2 * GetBorderWidth();
}

// Runs the actions whatever fExecuteActions says, since that flag governs switching by command.
// Whether the button is enabled is checked by the event filter, not here.
void TSKButtonToolWindowForm::Press() {
  if (fStyle == bsButton) {
    fActivateActions->ExecuteAsync(0, 0);
  } else {
    // The old state picks the list, so it is kept before the flip: an inactive toggle runs the
    // activate actions. A script-controlled button runs them too but stays as it was, leaving the
    // switch to a command such as ACTIVATE.
    const bool was = fActive;
    if (!fScriptControlled) fActive = !was;
    (was ? fDeactivateActions : fActivateActions)->ExecuteAsync(0, 0);
  }
  Repaint();
}

bool TSKButtonToolWindowForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  // An event filter sees mouse events even for a disabled widget, so the enabled test has to be
  // made here.
  if (iWatched == fButton && fButton->isEnabled()) {
    auto* mouse = dynamic_cast<QMouseEvent*>(iEvent);
    const bool left = mouse && mouse->button() == Qt::LeftButton;
    if (left && fTriggerOnMouseDown && iEvent->type() == QEvent::MouseButtonPress) {
      // Acts on the press itself; the release that follows is ignored in this mode, so one click
      // does not count twice.
      Press();
    } else if (left && !fTriggerOnMouseDown && iEvent->type() == QEvent::MouseButtonRelease &&
               fButton->rect().contains(mouse->position().toPoint())) {
      Press();
    }
  }
  // The event is passed on after Press, so the button still does its own mouse handling.
  return TBaseToolWindowForm::eventFilter(iWatched, iEvent);
}

void TSKButtonToolWindowForm::DoLoadSkin() {
  TBaseToolWindowForm::DoLoadSkin();
  Repaint();
}

IConfigValuesPtr TSKButtonToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TBaseToolWindowForm::GetConfig();
  values->WriteString("Style", TEnum<TButtonStyle>::ToKey(fStyle));
  values->WriteOnOff("DefaultActive", fDefaultActive);
  values->WriteOnOff("ExecuteActions", fExecuteActions);
  values->WriteOnOff("ScriptControlled", fScriptControlled);
  values->WriteOnOff("TriggerOnMouseDown", fTriggerOnMouseDown);
  values->WriteString("DefaultCaption", fDefaultCaption);
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s)
    values->WriteString(std::string(StateKey(s)) + "Caption", fStateCaptions[static_cast<size_t>(s)]);
  values->WriteString("ActivateActions", ActionListToText(*fActivateActions));
  values->WriteString("DeactivateActions", ActionListToText(*fDeactivateActions));
  IConfigValuesPtr skin = fSkin.GetConfig();
  // The skin's entries are put flat beside the button's own, which is why SetConfig can hand the
  // same set of values to the skin.
  for (int i = 0; i < skin->GetCount(); ++i) values->WriteString(skin->GetName(i), skin->GetValueFromIndex(i));
  return values;
}

void TSKButtonToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  TBaseToolWindowForm::SetConfig(iValues);
  const std::string style = iValues->ReadString("Style", "");
  // A missing or unknown style leaves the current one in place, unlike the settings below, which
  // fall back to fixed defaults.
  for (TButtonStyle s : {bsButton, bsToggle})
    if (style == TEnum<TButtonStyle>::ToKey(s)) fStyle = s;
  fDefaultActive = iValues->ReadOnOff("DefaultActive", false);
  fExecuteActions = iValues->ReadOnOff("ExecuteActions", false);
  fScriptControlled = iValues->ReadOnOff("ScriptControlled", false);
  fTriggerOnMouseDown = iValues->ReadOnOff("TriggerOnMouseDown", true);
  fDefaultCaption = iValues->ReadString("DefaultCaption", "Button");
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s)
    fStateCaptions[static_cast<size_t>(s)] = iValues->ReadString(std::string(StateKey(s)) + "Caption", "");
  ActionListFromText(Instance(), *fActivateActions, iValues->ReadString("ActivateActions", ""));
  ActionListFromText(Instance(), *fDeactivateActions, iValues->ReadString("DeactivateActions", ""));
  // Loading a configuration puts the button back into its startup state without running either
  // action list.
  fActive = fDefaultActive;
  fSkin.SetConfig(iValues);
  Repaint();
}

// Returns true when the command was carried out. False covers both an unknown word and a known one
// whose condition failed; DoExecuteCommand tells them apart and also does the repainting, so
// nothing is redrawn here.
bool TSKButtonToolWindowForm::RunCommand(const std::string& iCommand) {
  const bool toggle = fStyle == bsToggle, enabled = fButton->isEnabled();
  // Switching by command changes the state in any case, but runs the matching actions only when
  // fExecuteActions is set.
  auto run = [this](bool iActivate) {
    if (fExecuteActions) (iActivate ? fActivateActions : fDeactivateActions)->ExecuteAsync(0, 0);
  };
  if (iCommand == "ENABLE") {
    fButton->setEnabled(true);
    return true;
  }
  if (iCommand == "DISABLE") {
    fButton->setEnabled(false);
    return true;
  }
  // ON for a toggle that is already active is refused rather than ignored, so its actions do not
  // run a second time.
  if ((iCommand == "ACTIVATE" || iCommand == "ON") && toggle && enabled && !fActive) {
    fActive = true;
    run(true);
    return true;
  }
  if ((iCommand == "DEACTIVATE" || iCommand == "OFF") && toggle && enabled && fActive) {
    fActive = false;
    run(false);
    return true;
  }
  if ((iCommand == "ACTIVATE/DEACTIVATE" || iCommand == "ON/OFF") && toggle && enabled) {
    fActive = !fActive;
    run(fActive);
    return true;
  }
  if (iCommand == "PRESS" && !toggle && enabled) {
    // PRESS stands for a real click on a push button, so it does not ask fExecuteActions.
    fActivateActions->ExecuteAsync(0, 0);
    return true;
  }
  static const std::regex text("^TEXT\\s+(.*)");
  std::smatch m;
  if (std::regex_search(iCommand, m, text)) {
    // Changes the fallback caption; a state with a caption of its own goes on showing that one.
    fDefaultCaption = CommandText(m[1].str());
    return true;
  }
  // The skin paints each state's font: a font word for the button is one for all four states.
  if (std::regex_search(iCommand, std::regex("^FONT(NAME|SIZE|STYLE|COLOR)\\s"))) {
    // The command is repeated with each state's prefix, so "FONTSIZE 12" becomes the state's
    // upper-case key followed by "FONTSIZE 12". The |= does not stop at the first success, so the
    // later states get their turn too.
    bool changed = false;
    for (int s = 0; s < BUTTON_STATE_COUNT; ++s)
      changed |= fSkin.ExecuteCommand(UpperCaseASCII(StateKey(s)) + iCommand, "");
    // Keeps the widget's own font in step, as ShowFittedCaption measures with it.
    if (changed) ApplyButtonFontCommand(*fButton, iCommand);
    return changed;
  }
  for (int s = 0; s < BUTTON_STATE_COUNT; ++s) {
    if (std::regex_search(iCommand, m, std::regex("^" + UpperCaseASCII(StateKey(s)) + "TEXT\\s+(.*)"))) {
      fStateCaptions[static_cast<size_t>(s)] = CommandText(m[1].str());
      return true;
    }
  }
  return false;
}

void TSKButtonToolWindowForm::DoExecuteCommand(const std::string& iCommand) {
  bool done = RunCommand(iCommand);
  // The skin is offered the command even when RunCommand has already handled it, because |=
  // evaluates both sides.
  done |= fSkin.ExecuteCommand(iCommand, "");
  Repaint();
  if (done) return;
  // A word whose condition failed says why.
  static const std::vector<std::string> toggleWords = {"ACTIVATE", "ON", "DEACTIVATE", "OFF", "ACTIVATE/DEACTIVATE",
                                                       "ON/OFF"};
  // The checks run from style to enabled to active, so the first obstacle is the one reported: ON
  // sent to a disabled push button complains about the style.
  const bool toggleWord = std::find(toggleWords.begin(), toggleWords.end(), iCommand) != toggleWords.end();
  if (toggleWord && fStyle != bsToggle) throw Exception("\"" + iCommand + "\" needs a toggle button");
  if (iCommand == "PRESS" && fStyle != bsButton) throw Exception("\"PRESS\" needs a push button");
  if ((toggleWord || iCommand == "PRESS") && !fButton->isEnabled())
    throw Exception("The button is disabled");
  // A toggle word that gets this far met an enabled toggle button, so it can only have asked for
  // the state the button is already in. The combined words do not arrive here, as they succeed
  // under those conditions.
  if (toggleWord) throw Exception(fActive ? "The button is already active" : "The button is already inactive");
  throw Exception("The extended button does not know the command \"" + iCommand + "\"");
}

void DescribeButtonScreenObjects(TModuleDescription& d) {
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TButtonToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TSKButtonToolWindowForm>, 0);
}

}  // namespace skarvel

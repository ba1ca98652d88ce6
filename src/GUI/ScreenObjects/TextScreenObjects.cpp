/*
 * Shows texts, clocks, countdowns, two-state displays, comments and a dotted clock in tool
 * windows. In the time displays a timer calls UpdateText, which has DoGetText build the string and
 * SetPanelText put it on the label; a derived class usually supplies only GetTimeValue or NextTime
 * and its default formats. The colour configurations in the fields are the master copy, and
 * LoadSkin resolves them into the label's palette, while the font is kept in the label itself.
 * GetConfig and SetConfig build on the base class's version, so one set of values carries the
 * settings of the whole class chain. Commands arrive as plain strings in DoExecuteCommand, and an
 * unknown one is answered with an exception.
 */
#include "GUI/ScreenObjects/TextScreenObjects.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "Classes/core/Clock.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/Messages.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/LEDClock.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SignIn.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Main/MainDialogs.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/ScreenObjects/ButtonScreenObjects.h"
#include "GUI/ScreenObjects/MediaScreenObjects.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/services/EventList.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistTextFiles.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

namespace {

// Strings are UTF-8 on the std::string side; QString::fromStdString and toStdString convert them
// in both directions.
QString ScreenText(const std::string& iText) { return QString::fromStdString(iText); }

// These words are what the settings store, and reading compares against the same function, so
// changing one makes alignments saved before unreadable. Anything but left and right counts as
// centred.
const char* AlignmentKey(TTextAlignment iAlignment) {
  switch (iAlignment) {
    case taLeft: return "Left";
    case taRight: return "Right";
    default: return "Center";
  }
}

// Leaves the Color field alone; a caller that stores the colour with the font has to fill it in.
TFont FontOfPanel(const QWidget& iPanel) {
  TFont font;
  const QFont& q = iPanel.font();
  font.Name = q.family().toStdString();
  // Qt answers -1 for the point size of a font set in pixels. Such a size is converted for 96 dpi:
  // 32 pixels * 72 / 96 = 24 points.
  font.Size = q.pointSize() > 0 ? q.pointSize() : static_cast<int>(std::lround(q.pixelSize() * 72.0 / 96.0));
  font.Style = static_cast<TFontStyles>((q.bold() ? fsBold : 0) | (q.italic() ? fsItalic : 0) |
                                        (q.underline() ? fsUnderline : 0) | (q.strikeOut() ? fsStrikeOut : 0));
  return font;
}

// The parent widget owns the label. Plain text is set explicitly because QLabel would otherwise
// guess, and a title or error text with tags in it would be drawn as rich text.
QLabel* MakeTextPanel(QWidget* iParent) {
  auto* panel = new QLabel(iParent);
  // A label does not paint its own background by default, so without this the Window colour that
  // ColourPanel sets would not show.
  panel->setAutoFillBackground(true);
  // The screen object's font: 32 pixels of Tahoma (24 points on a 96-dpi screen).
  QFont font("Tahoma");
  font.setPointSize(24);
  panel->setFont(font);
  panel->setAlignment(Qt::AlignCenter);
  panel->setTextFormat(Qt::PlainText);
  return panel;
}

// The text format with its one "%s" replaced ("%%" is a percent sign); a
// format that does not take exactly one text says so.
std::string FormatScreenText(const std::string& iFormat, const std::string& iValue) {
  std::string text;
  // Counts the "%s" seen so far: the second one fails the test below and throws, and a count of 0
  // at the end throws too. "- %s" with "04:59" gives "- 04:59", and "%s %%" gives "04:59 %".
  int used = 0;
  for (size_t i = 0; i < iFormat.size(); ++i) {
    if (iFormat[i] != '%') {
      text += iFormat[i];
      continue;
    }
    // A percent sign at the very end has no partner; the zero character stands in for it and leads
    // to the exception instead of a read past the end.
    const char next = i + 1 < iFormat.size() ? iFormat[i + 1] : '\0';
    if (next == '%') {
      text += '%';
    } else if (next == 's' && used++ == 0) {
      text += iValue;
    } else {
      throw Exception("The text format \"" + iFormat + "\" must hold \"%s\" once, where the time goes");
    }
    // Skips the second character of the pair, so that the second sign of "%%" does not start a new
    // one.
    ++i;
  }
  if (used == 0) throw Exception("The text format \"" + iFormat + "\" must hold \"%s\" once, where the time goes");
  return text;
}

// "" written as exactly two double quotes stands for an empty text.
std::string CommandText(const std::string& iCapture) { return iCapture == "\"\"" ? std::string() : iCapture; }

// The instance's skin manager; without the GUI's core module the colours
// resolve on a palette of their own.
ISkinColorsPtr SkinColorsOf(IInstanceData& iInstance) {
  // Both a missing manager and an exception while getting it end at the palette below, so callers
  // get a usable pointer and need no check.
  try {
    if (ISkinManagerPtr skin = GetInstanceSkinManager(iInstance)) return skin;
  } catch (const std::exception&) {
  }
  return std::make_shared<TSkinPalette>();
}

}  // namespace

// ---------------------------------------------------------------- text base

TBaseTextToolWindowForm::TBaseTextToolWindowForm(IInstanceData& iInstance) : TBaseToolWindowForm(iInstance) {
  // Made with the main panel as parent, the layout becomes that panel's layout. The two-state
  // displays rely on it when they add their second label through MainPanel()->layout().
  auto* layout = new QHBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fPanel = MakeTextPanel(MainPanel());
  fPanel->setObjectName("pnlMain");
  layout->addWidget(fPanel);
}

// The time displays come here ten times a second, mostly with the same text; comparing first
// spares the label needless updates.
void TBaseTextToolWindowForm::SetPanelText(const std::string& iText) {
  const QString text = ScreenText(iText);
  if (fPanel->text() != text) fPanel->setText(text);
}

// An error, such as a text format without "%s", becomes the shown text. The user sees what is
// wrong, and no exception leaves the timer slot that calls this.
void TBaseTextToolWindowForm::UpdateText() {
  try {
    SetPanelText(DoGetText());
  } catch (const std::exception& e) {
    SetPanelText(e.what());
  }
}

std::string TBaseTextToolWindowForm::ShownText() const { return fPanel->text().toStdString(); }

// Changes two roles of the label's present palette and leaves the others. The configurations are
// resolved anew at each call, so the result follows the skin in force at that moment.
void TBaseTextToolWindowForm::ColourPanel(QLabel& ioPanel, const TColorConfig& iFont,
                                          const TColorConfig& iBackground) {
  ISkinColorsPtr colors = SkinColorsOf(Instance());
  QPalette palette = ioPanel.palette();
  palette.setColor(QPalette::Window, ColorToQColor(colors->GetEffectiveColor(iBackground)));
  palette.setColor(QPalette::WindowText, ColorToQColor(colors->GetEffectiveColor(iFont)));
  ioPanel.setPalette(palette);
}

void TBaseTextToolWindowForm::LoadSkin() { ColourPanel(*fPanel, fFontColor, fBackgroundColor); }

Qt::Alignment TBaseTextToolWindowForm::AlignmentOf(TTextAlignment iAlignment) {
  switch (iAlignment) {
    case taLeft: return Qt::AlignLeft | Qt::AlignVCenter;
    case taRight: return Qt::AlignRight | Qt::AlignVCenter;
    default: return Qt::AlignCenter;
  }
}

// The field is what GetConfig stores and the label is what the user sees, so both have to change
// together.
void TBaseTextToolWindowForm::SetAlignment(TTextAlignment iAlignment) {
  fAlignment = iAlignment;
  fPanel->setAlignment(AlignmentOf(iAlignment));
}

void TBaseTextToolWindowForm::SetColors(const TColorConfig& iFont, const TColorConfig& iBackground) {
  fFontColor = iFont;
  fBackgroundColor = iBackground;
  LoadSkin();
}

QColor TBaseTextToolWindowForm::EffectiveColor(const TColorConfig& iColor) {
  return ColorToQColor(SkinColorsOf(Instance())->GetEffectiveColor(iColor));
}

void TBaseTextToolWindowForm::DoProcessMessage(const TMessageRec& iMessage) {
  // The configurations stay as they are; only the colours they resolve to can differ under the new
  // skin.
  if (iMessage.MessageType == MSG_SKIN_CHANGE) LoadSkin();
  TBaseToolWindowForm::DoProcessMessage(iMessage);
}

void TBaseTextToolWindowForm::showEvent(QShowEvent* iEvent) {
  // The constructors set colour configurations without resolving them, so a window that has had no
  // SetConfig or SetColors gets its colours here.
  LoadSkin();
  TBaseToolWindowForm::showEvent(iEvent);
}

// Room for one line of text in the present font plus the border above and below, so it changes
// with the font.
int TBaseTextToolWindowForm::GetPreferredHeight() {
  return QFontMetrics(fPanel->font()).height() + 2 * GetBorderWidth();
}

// The prefix lets several panels share one set of values: with "OnAir" the keys are
// OnAirFontColor, OnAirAlignment and so on. The colour is stored as a configuration rather than a
// fixed value, so a link to the skin survives saving.
void TBaseTextToolWindowForm::WritePanelConfig(IConfigValues& ioValues, const std::string& iPrefix,
                                               const QLabel& iPanel, const TColorConfig& iFont,
                                               const TColorConfig& iBackground, TTextAlignment iAlignment) {
  ioValues.WriteString(iPrefix + "FontColor", iFont.ToString());
  ioValues.WriteString(iPrefix + "BackgroundColor", iBackground.ToString());
  ioValues.WriteFont(iPrefix, FontOfPanel(iPanel), false);
  ioValues.WriteString(iPrefix + "Alignment", AlignmentKey(iAlignment));
}

// The counterpart of WritePanelConfig, with the same keys. It fills the caller's colour fields but
// does not colour the panel, so LoadSkin has to follow.
void TBaseTextToolWindowForm::ReadPanelConfig(IConfigValues& iValues, const std::string& iPrefix, QLabel& ioPanel,
                                              TColorConfig& ioFont, TColorConfig& ioBackground,
                                              TTextAlignment& ioAlignment) {
  ioFont.FromString(iValues.ReadString(iPrefix + "FontColor", ""));
  ioBackground.FromString(iValues.ReadString(iPrefix + "BackgroundColor", ""));
  // The panel's present font is the starting point for ReadFont.
  TFont font = FontOfPanel(ioPanel);
  iValues.ReadFont(iPrefix, font);
  ioPanel.setFont(FontToQFont(font));
  const std::string alignment = iValues.ReadString(iPrefix + "Alignment", "");
  // A missing or unknown word matches none of the three and leaves the alignment as it was; it is
  // still applied to the panel below.
  for (TTextAlignment a : {taLeft, taRight, taCenter})
    if (SameTextASCII(alignment, AlignmentKey(a))) ioAlignment = a;
  ioPanel.setAlignment(TBaseTextToolWindowForm::AlignmentOf(ioAlignment));
}

IConfigValuesPtr TBaseTextToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TBaseToolWindowForm::GetConfig();
  WritePanelConfig(*values, fConfigPrefix, *fPanel, fFontColor, fBackgroundColor, fAlignment);
  return values;
}

void TBaseTextToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  TBaseToolWindowForm::SetConfig(iValues);
  ReadPanelConfig(*iValues, fConfigPrefix, *fPanel, fFontColor, fBackgroundColor, fAlignment);
  // Needed after reading, because ReadPanelConfig changes only the colour fields and not the
  // palette.
  LoadSkin();
}

// Answers false for a command that is not about the font, so the caller can try others or report
// it, and throws for a font size out of range. The new font goes onto the label, from where
// GetConfig reads it, so it is saved with the object. The keywords must be in capitals.
bool TBaseTextToolWindowForm::ApplyFontCommand(QLabel& ioPanel, const std::string& iCommand) {
  static const std::regex name("^FONTNAME\\s+(.*)"), size("^FONTSIZE\\s+(\\d+)"), style("^FONTSTYLE\\s+(\\d+)");
  std::smatch m;
  QFont font = ioPanel.font();
  if (std::regex_search(iCommand, m, name)) {
    font.setFamily(ScreenText(m[1].str()));
  } else if (std::regex_search(iCommand, m, size)) {
    const int points = std::atoi(m[1].str().c_str());
    if (points <= 0 || points > 1000) throw Exception("A font size from 1 to 1000 points, not " + m[1].str());
    font.setPointSize(points);
  } else if (std::regex_search(iCommand, m, style)) {
    const int bits = std::atoi(m[1].str().c_str());
    // The number describes the whole style, not a change to it: a style whose bit is missing is
    // switched off, so "FONTSTYLE 0" gives plain text.
    font.setBold(bits & fsBold);
    font.setItalic(bits & fsItalic);
    font.setUnderline(bits & fsUnderline);
    font.setStrikeOut(bits & fsStrikeOut);
  } else {
    return false;
  }
  ioPanel.setFont(font);
  return true;
}

// ---------------------------------------------------------------- time base

TBaseTimeToolWindowForm::TBaseTimeToolWindowForm(IInstanceData& iInstance) : TBaseTextToolWindowForm(iInstance) {
  // Ticks ten times a second, so a change of the second shows at most about a tenth late. Derived
  // constructors set their formats and then update the text themselves, because a virtual call
  // from this constructor would not reach their overrides.
  connect(&fUpdate, &TClockTimer::timeout, this, [this] { UpdateText(); });
  fUpdate.start(100);
}

std::string TBaseTimeToolWindowForm::DoGetText() { return FormatTimeText(fTimeFormat, fTextFormat); }

// Looks for z or Z in the format as entered, before ExpandNamedDateTimeFormat sees it, and passes
// on whether the format goes without fractions of a second.
std::string FormatScreenTime(const std::string& iTimeFormat, TDateTime iValue) {
  const bool fractions = iTimeFormat.find('z') != std::string::npos || iTimeFormat.find('Z') != std::string::npos;
  return FormatDateTimeEx(ExpandNamedDateTimeFormat(iTimeFormat), !fractions, iValue);
}

// Time values are in days and the offset is in seconds, hence the division: an offset of 3600 adds
// 3600 / 86400 = 1/24 day, one hour. The formats are parameters, so others than the stored ones
// can be tried without changing the object.
std::string TBaseTimeToolWindowForm::FormatTimeText(const std::string& iTimeFormat, const std::string& iTextFormat) {
  return FormatScreenText(iTextFormat, FormatScreenTime(iTimeFormat, GetTimeValue() + fOffset / 86400.0));
}

void TBaseTimeToolWindowForm::SetFormats(std::string iTimeFormat, std::string iTextFormat) {
  fTimeFormat = std::move(iTimeFormat);
  fTextFormat = std::move(iTextFormat);
  UpdateText();
}

// Called at every tick. Hiding is enforced each time, but show() runs only when the wish changes
// from 0 to 1, so a window hidden some other way stays hidden while there is still something to
// show. Without auto-hide an active window counts as shown even when it has nothing to say.
void TBaseTimeToolWindowForm::ShowOnlyWith(bool iSomethingToShow) {
  const int shown = GetActive() && (iSomethingToShow || !GetAutoHide()) ? 1 : 0;
  if (shown == 0 && !isHidden()) hide();
  if (shown == 1 && fAutoShown == 0) show();
  fAutoShown = shown;
}

IConfigValuesPtr TBaseTimeToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TBaseTextToolWindowForm::GetConfig();
  values->WriteString("TimeFormat", fTimeFormat);
  values->WriteString("TextFormat", fTextFormat);
  values->WriteInteger("Offset", fOffset);
  return values;
}

void TBaseTimeToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  TBaseTextToolWindowForm::SetConfig(iValues);
  // A missing format keeps the one the constructor chose for this kind of display, whereas a
  // missing offset goes back to 0.
  fTimeFormat = iValues->ReadString("TimeFormat", fTimeFormat);
  fTextFormat = iValues->ReadString("TextFormat", fTextFormat);
  fOffset = iValues->ReadInteger("Offset", 0);
  UpdateText();
}

TTimeToolWindowForm::TTimeToolWindowForm(IInstanceData& iInstance) : TBaseTimeToolWindowForm(iInstance) {
  fTimeFormat = "hh:nn:ss";
  // The label covers the panel and receives the mouse events, so the window has to watch the label
  // to see a double click.
  fPanel->installEventFilter(this);
  UpdateText();
}

// The instance's own time rather than the system's, so the display follows an adjusted clock.
double TTimeToolWindowForm::GetTimeValue() { return Instance().FakeNow(); }

std::string TTimeToolWindowForm::GetDefaultCaption() {
  return TBaseTimeToolWindowForm::GetDefaultCaption() + " (" + fTimeFormat + ")";
}

// A double click opens the dialog that adjusts the time. RunDialog, when set, takes the place of
// the blocking exec(). The text is renewed straight after, without waiting for the next tick, and
// true keeps the label from handling the click as well.
bool TTimeToolWindowForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fPanel && iEvent->type() == QEvent::MouseButtonDblClick) {
    TAdjustTimeForm dialog(this, Instance());
    if (RunDialog)
      RunDialog(dialog);
    else
      dialog.exec();
    UpdateText();
    return true;
  }
  return TBaseTimeToolWindowForm::eventFilter(iWatched, iEvent);
}

THourCountdownToolWindowForm::THourCountdownToolWindowForm(IInstanceData& iInstance)
    : TBaseTimeToolWindowForm(iInstance) {
  fTimeFormat = "nn:ss";
  fTextFormat = "- %s";
  UpdateText();
}

// Gives the time left to the next full hour in whole seconds, as a part of a day. At 10:59:30 the
// hour is 0.99167 gone, which leaves 0.00833 hours or 30 seconds, so 30 / 86400 is returned.
// Exactly on the hour the result is 3600 seconds, not 0.
double THourCountdownToolWindowForm::GetTimeValue() {
  const double hours = Instance().FakeNow() * 24;
  // Rounding up keeps a second on display until it has fully passed. The small subtraction absorbs
  // floating-point noise: 30.0000001 would otherwise become 31.
  const double seconds = std::ceil((1 - (hours - std::floor(hours))) / 24 * 86400 - 1e-6);
  return seconds / 86400;
}

// ---------------------------------------------------------------- player countdown

TPlayerCountdownToolWindowForm::TPlayerCountdownToolWindowForm(IInstanceData& iInstance)
    : TBaseTimeToolWindowForm(iInstance) {
  fTimeFormat = "nn:ss";
  fRampSeparator = "/";
  // Read once here, so a change of this program setting reaches only displays made afterwards.
  // Without a configuration the slash stays.
  if (auto config = iInstance.GetConfig()) fRampSeparator = config->ReadString("gui", "General", "RampSeparator", "/");
  UpdateText();
}

std::string TPlayerCountdownToolWindowForm::GetDefaultCaption() {
  return TBaseTimeToolWindowForm::GetDefaultCaption() + " (" + Translate(TEnum<TPlayerCountdownType>::ToCaption(fCountdownType)) +
         ")";
}

void TPlayerCountdownToolWindowForm::SetCountdownType(TPlayerCountdownType iType) {
  fCountdownType = iType;
  UpdateText();
}

void TPlayerCountdownToolWindowForm::SetCountdownOptions(TPlayerCountdownOptions iOptions) {
  fCountdownOptions = iOptions;
  UpdateText();
}

IConfigValuesPtr TPlayerCountdownToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TBaseTimeToolWindowForm::GetConfig();
  values->WriteString("CountdownType", TEnum<TPlayerCountdownType>::ToKey(fCountdownType));
  // Each option has an On/Off key of its own, and the loop runs over the whole enumeration, so a
  // new option is stored and read without a change here.
  for (int o = 0; o < TEnum<TPlayerCountdownOption>::Count(); ++o) {
    const auto option = TEnum<TPlayerCountdownOption>::FromOrd(o);
    values->WriteOnOff(TEnum<TPlayerCountdownOption>::ToKey(option), fCountdownOptions.Contains(option));
  }
  return values;
}

void TPlayerCountdownToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  // The type and options come before the base class's SetConfig, unlike in the other classes,
  // because that call ends with UpdateText, which should already count in the new way.
  fCountdownType = TEnum<TPlayerCountdownType>::FromKey(iValues->ReadString("CountdownType", ""), fCountdownType);
  // Stored settings without an option's key mean that option off.
  fCountdownOptions = {};
  for (int o = 0; o < TEnum<TPlayerCountdownOption>::Count(); ++o) {
    const auto option = TEnum<TPlayerCountdownOption>::FromOrd(o);
    if (iValues->ReadOnOff(TEnum<TPlayerCountdownOption>::ToKey(option), false)) fCountdownOptions.Include(option);
  }
  TBaseTimeToolWindowForm::SetConfig(iValues);
}

// Works in two steps: the loop finds the longest time among the active players for the chosen
// type, then the second switch turns it into text. An empty result means there is nothing to show,
// and UpdateText uses that to hide the window. Times here are in seconds, not days, and fOffset
// plays no part.
std::string TPlayerCountdownToolWindowForm::DoGetText() {
  fShownSeconds = 0;
  IPlayoutEnginePtr engine;
  if (!TryGetPlayoutEngine(Instance(), engine)) return {};
  const std::vector<IPlaylistPlayerControlPtr> players = engine->GetActivePlayers();
  // Takes the first entry of the engine's list as the most recent player, so this option depends
  // on the order of GetActivePlayers.
  const size_t count = fCountdownOptions.Contains(pcoOnlyMostRecentPlayer) ? std::min<size_t>(players.size(), 1)
                                                                           : players.size();
  std::string text;
  TTimeValue best = 0;
  bool pastEnd = false;
  for (size_t i = 0; i < count; ++i) {
    const IPlaylistPlayerControlPtr& player = players[i];
    if (!player) continue;
    // Lives until the end of this pass, so the source, item, position and state below are all read
    // inside its scope. Moving it further down would leave some of those reads outside.
    TReadScope read(*player);
    IAudioSourcePtr source = player->GetSource();
    // Players whose source or item cannot be cued add nothing to the time. They still belong to
    // count, which matters for the text at the end.
    if (!source || !source->IsCueable()) continue;
    IPlaylistItemPtr playerItem = player->GetItem();
    if (!playerItem || !playerItem->IsPlayable() || !playerItem->GetCapabilities().Contains(picCueable)) continue;
    IPlaylistItemPtr item = source->GetItem();
    if (!item) continue;
    const TTimeValue pos = source->GetPosition();
    const TPlayerState state = player->GetState();
    const bool playing = state == psPlaying || state == psFading;
    switch (fCountdownType) {
      // With an end at 180 and a position of 170 this player has 10 seconds left; if another has
      // 25, the display shows 25. Past the end the value stops at 0 instead of going negative.
      case pctRemain: best = std::max(best, std::max(0.0, item->GetEffectiveDisplayEnd() - pos)); break;
      case pctElapsed: best = std::max(best, std::max(0.0, pos - item->GetEffectiveCuePosition(ptCueIn))); break;
      case pctDuration: best = std::max(best, item->GetEffectiveDisplayDuration()); break;
      case pctOutro: {
        const TTimeValue outro = item->GetEffectiveCuePosition(ptOutro);
        // An outro position of 0 counts as none, and one already passed gives 0 too.
        best = std::max(best, outro > 0 && pos < outro ? outro - pos : 0.0);
        break;
      }
      case pctRamp: {
        // A ramp is counted only while the player plays or fades, not while it is merely loaded.
        if (!playing) break;
        TTimeValue left = 0;
        const std::string ramps = FormatRampCountdownEx(item, fCountdownOptions.Contains(pcoNearestRamp), fTimeFormat,
                                                        fRampSeparator, pos, left);
        // The text is kept together with the time it belongs to, because it may hold several ramps
        // and cannot be rebuilt from the best time alone. Of two equal times the first player's
        // text stays.
        if (left > best) {
          best = left;
          text = ramps;
        }
        break;
      }
      case pctEOF: {
        const TTimeValue warning = player->GetEOFWarning();
        // No warning unless the player is running and has a warning time above 0.
        if (!playing || warning <= 0) break;
        const TTimeValue end = item->GetEffectiveDisplayEnd();
        // With an end at 180 and a warning time of 10, position 170 still shows nothing and 175
        // shows 5 seconds. Position 181 is past the end and counts only with the option for it.
        if (pos <= end - warning) break;
        if (end < pos)
          pastEnd = pastEnd || fCountdownOptions.Contains(pcoEOFWarningAfterEffectiveEnd);
        else
          best = std::max(best, end - pos);
        break;
      }
    }
  }
  // Ramps already have their text from the loop; the other types format the longest time here.
  switch (fCountdownType) {
    case pctRamp: break;
    case pctEOF:
      // A player still counting down wins over one that is past its end, so "EOF" appears only
      // when no time is left anywhere.
      if (best > 0)
        text = FormatTimeValue(fTimeFormat, true, best);
      else if (pastEnd)
        text = "EOF";
      break;
    default:
      // With active players a time of zero is still shown, even if all of them were skipped above.
      // Without any player the text stays empty.
      if (count > 0) text = FormatTimeValue(fTimeFormat, true, best);
      break;
  }
  // Stays 0 whenever nothing is shown, as set at the start.
  if (!text.empty()) fShownSeconds = best;
  // The text format goes around what there is to show; nothing stays nothing.
  return text.empty() ? text : FormatScreenText(fTextFormat, text);
}

// Replaces the base version because an empty text also decides whether the window is visible. An
// error message is not empty, so it brings an auto-hidden window back into view.
void TPlayerCountdownToolWindowForm::UpdateText() {
  std::string text;
  try {
    text = DoGetText();
  } catch (const std::exception& e) {
    text = e.what();
  }
  SetPanelText(text);
  ShowOnlyWith(!text.empty());
}

// ---------------------------------------------------------------- next event and fixed time

TNextTimeToolWindowForm::TNextTimeToolWindowForm(IInstanceData& iInstance, bool iCountdown)
    : TBaseTimeToolWindowForm(iInstance), fCountdown(iCountdown) {}

// Gives either the moment itself or the time until it. The countdown rounds up to whole seconds,
// so 12.3 seconds show as 13, and stops at 0 once the moment has passed. The subtraction before
// rounding keeps noise from adding a second.
double TNextTimeToolWindowForm::GetTimeValue() {
  if (!fCountdown) return fNext;
  const double seconds = std::ceil((fNext - Instance().FakeNow()) * 86400 - 1e-6);
  return std::max(0.0, seconds) / 86400;
}

void TNextTimeToolWindowForm::UpdateText() {
  try {
    // Has to come first: the base UpdateText further down reaches GetTimeValue, which reads fNext.
    fNext = NextTime();
  } catch (const std::exception& e) {
    SetPanelText(e.what());
    ShowOnlyWith(true);
    return;
  }
  // A negative time means that there is no next one. The dashes are visible only when auto-hide is
  // off; otherwise the window is hidden.
  if (fNext < 0) {
    SetPanelText("----");
    ShowOnlyWith(false);
    return;
  }
  TBaseTimeToolWindowForm::UpdateText();
  ShowOnlyWith(true);
}

TNextEventToolWindowForm::TNextEventToolWindowForm(IInstanceData& iInstance)
    : TNextTimeToolWindowForm(iInstance, false) {
  fTimeFormat = "hh:nn:ss";
  UpdateText();
}

// Without a playout engine or an event list the answer is -1, which UpdateText shows as dashes.
TDateTime TNextEventToolWindowForm::NextTime() {
  IPlayoutEnginePtr engine;
  if (!TryGetPlayoutEngine(Instance(), engine)) return -1;
  std::shared_ptr<IEventList> events = engine->GetEventList();
  return events ? events->GetNextExecution() : -1;
}

TEventCountdownToolWindowForm::TEventCountdownToolWindowForm(IInstanceData& iInstance)
    : TNextTimeToolWindowForm(iInstance, true) {
  fTimeFormat = "nn:ss";
  fTextFormat = "- %s";
  UpdateText();
}

// Asks the same event list as the display of the next event, so with equal offsets the two refer
// to the same moment.
TDateTime TEventCountdownToolWindowForm::NextTime() {
  IPlayoutEnginePtr engine;
  if (!TryGetPlayoutEngine(Instance(), engine)) return -1;
  std::shared_ptr<IEventList> events = engine->GetEventList();
  return events ? events->GetNextExecution() : -1;
}

TFixedTimeCountdownToolWindowForm::TFixedTimeCountdownToolWindowForm(IInstanceData& iInstance)
    : TNextTimeToolWindowForm(iInstance, true) {
  fTimeFormat = "nn:ss";
  fTextFormat = "- %s";
  UpdateText();
}

// Finds the earliest fixed time of all playback controls. Negative answers mean none and are
// passed over: from 0.50, -1 and 0.45 the result is 0.45, and if no control has one it stays -1.
TDateTime TFixedTimeCountdownToolWindowForm::NextTime() {
  IPlayoutEnginePtr engine;
  if (!TryGetPlayoutEngine(Instance(), engine)) return -1;
  TDateTime next = -1;
  for (int i = 0; i < engine->GetPlaybackControlCount(); ++i) {
    IPlaybackControlPtr control = engine->GetPlaybackControl(i);
    if (!control) continue;
    const TDateTime fixed = control->GetNextFixedTime();
    if (fixed >= 0 && (next < 0 || fixed < next)) next = fixed;
  }
  return next;
}

// ---------------------------------------------------------------- talk timer

TTalkTimerToolWindowForm::TTalkTimerToolWindowForm(IInstanceData& iInstance) : TBaseTimeToolWindowForm(iInstance) {
  fTimeFormat = "hh:n!n:ss";
  // Gives the window an address for remote commands, which DoExecuteCommand below carries out.
  SetRemoteID("TALKTIMER");
  fPanel->installEventFilter(this);
  ShowSeconds(0);
}

// The talk time is a number of seconds rather than a time of day, so it does not go through
// GetTimeValue, and the offset is left out.
std::string TTalkTimerToolWindowForm::FormatTimeText(const std::string& iTimeFormat, const std::string& iTextFormat) {
  return FormatScreenText(iTextFormat, FormatTimeValue(iTimeFormat, true, fShownSeconds));
}

// Remembers the seconds as well as showing them; that is how a stopped timer keeps its last value.
void TTalkTimerToolWindowForm::ShowSeconds(double iSeconds) {
  fShownSeconds = iSeconds;
  try {
    SetPanelText(FormatTimeText(fTimeFormat, fTextFormat));
  } catch (const std::exception& e) {
    SetPanelText(e.what());
  }
}

void TTalkTimerToolWindowForm::UpdateText() {
  // The tick count is in milliseconds: started at 5000 and now at 12500, the display shows 7.5
  // seconds. A stopped timer shows its remembered value again, which also picks up a changed
  // format.
  ShowSeconds(fRunning ? static_cast<double>(TickCount64() - fStartTime) / 1000.0 : fShownSeconds);
}

// Starting takes a new start time, so the count begins at zero and does not go on from where it
// stopped. Stopping freezes the value of the last update.
void TTalkTimerToolWindowForm::Click() {
  fRunning = !fRunning;
  if (fRunning) fStartTime = TickCount64();
  UpdateText();
}

bool TTalkTimerToolWindowForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  // Reacts to the release of any mouse button, since the button is not checked.
  if (iWatched == fPanel && iEvent->type() == QEvent::MouseButtonRelease) {
    Click();
    return true;
  }
  return TBaseTimeToolWindowForm::eventFilter(iWatched, iEvent);
}

void TTalkTimerToolWindowForm::DoExecuteCommand(const std::string& iCommand) {
  // START on a running timer begins again from zero.
  if (iCommand == "START") {
    fRunning = true;
    fStartTime = TickCount64();
  } else if (iCommand == "STOP") {
    fRunning = false;
  } else if (iCommand == "START/STOP") {
    // Click already updates the text, so there is nothing left to do afterwards.
    Click();
    return;
  } else if (iCommand == "RESET") {
    // A running timer goes on counting from zero, which is why the start time moves too; a stopped
    // one shows zero and stays stopped.
    fStartTime = TickCount64();
    ShowSeconds(0);
  } else {
    throw Exception("The talk timer knows START, STOP, START/STOP and RESET, not \"" + iCommand + "\"");
  }
  UpdateText();
}

// ---------------------------------------------------------------- static text

TStaticTextToolWindowForm::TStaticTextToolWindowForm(IInstanceData& iInstance) : TBaseTextToolWindowForm(iInstance) {
  fPanel->installEventFilter(this);
}

std::string TStaticTextToolWindowForm::GetDefaultCaption() {
  return TBaseTextToolWindowForm::GetDefaultCaption() + " (" + fText + ")";
}

void TStaticTextToolWindowForm::SetText(std::string iText) {
  fText = std::move(iText);
  UpdateText();
}

IConfigValuesPtr TStaticTextToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TBaseTextToolWindowForm::GetConfig();
  values->WriteString("Text", fText);
  // Written only when there is a command. On reading, a missing key leaves the object's present
  // command in place, so these values alone do not clear one.
  if (!fClickCommand.empty()) values->WriteString("ClickCommand", fClickCommand);
  return values;
}

void TStaticTextToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  TBaseTextToolWindowForm::SetConfig(iValues);
  fText = iValues->ReadString("Text", fText);
  fClickCommand = iValues->ReadString("ClickCommand", fClickCommand);
  UpdateText();
}

// Without a command a click does nothing. A missing router and a command that fails are both
// reported as exceptions, the latter with the router's own message.
void TStaticTextToolWindowForm::Click() {
  if (fClickCommand.empty()) return;
  auto router = Instance().GetService<ICommandRouter>();
  if (!router) throw Exception("Commands cannot run: this program has no command router");
  const TCommandResult result = router->ExecuteCommand(fClickCommand);
  if (!result.Succeeded()) throw Exception(result.Message());
}

bool TStaticTextToolWindowForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fPanel && iEvent->type() == QEvent::MouseButtonRelease) {
    Click();
    return true;
  }
  return TBaseTextToolWindowForm::eventFilter(iWatched, iEvent);
}

// A text set this way goes through SetText and is saved with the object. Keywords must be in
// capitals, and a text ends at the first line break, because the dot in the pattern does not match
// one.
void TStaticTextToolWindowForm::DoExecuteCommand(const std::string& iCommand) {
  static const std::regex text("^TEXT\\s+(.*)"), background("^BACKGROUNDCOLOR\\s+(#[0-9a-fA-F]{6})"),
      color("^FONTCOLOR\\s+(#[0-9a-fA-F]{6})");
  std::smatch m;
  if (std::regex_search(iCommand, m, text)) {
    SetText(CommandText(m[1].str()));
    return;
  }
  TColor colour = 0;
  // Tries the background first, then the font colour. The colour goes only into the label's
  // palette and not into the configured fields, so it is not saved and lasts until the next
  // LoadSkin, for example when the skin changes or the window is shown again.
  for (auto [pattern, role] : {std::pair{&background, QPalette::Window}, std::pair{&color, QPalette::WindowText}}) {
    if (std::regex_search(iCommand, m, *pattern) && TryHTMLToColor(m[1].str(), colour)) {
      QPalette palette = fPanel->palette();
      palette.setColor(role, ColorToQColor(colour));
      fPanel->setPalette(palette);
      return;
    }
  }
  if (ApplyFontCommand(*fPanel, iCommand)) return;
  throw Exception("The static text does not know the command \"" + iCommand + "\"");
}

// ---------------------------------------------------------------- dynamic text

TDynamicTextToolWindowForm::TDynamicTextToolWindowForm(IInstanceData& iInstance)
    : TStaticTextToolWindowForm(iInstance) {
  // A second between updates, as the variables have to be looked up anew each time. Changes
  // therefore show up to a second late, except after SetText, which updates at once.
  connect(&fUpdate, &TClockTimer::timeout, this, [this] { UpdateText(); });
  fUpdate.start(1000);
}

// Only the panel gets the expanded text. The stored text keeps its variables, so saving the object
// does not freeze their present values.
std::string TDynamicTextToolWindowForm::DoGetText() { return ExpandVariables(Instance(), GetText()); }

// ---------------------------------------------------------------- comment viewer

TCommentViewerToolWindowForm::TCommentViewerToolWindowForm(IInstanceData& iInstance)
    : TBaseToolWindowForm(iInstance) {
  auto* layout = new QHBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fMemo = new QPlainTextEdit(MainPanel());
  fMemo->setObjectName("memComment");
  fMemo->setReadOnly(true);
  fMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // 19 pixels of Arial (14 points on a 96-dpi screen).
  QFont font("Arial");
  font.setPointSize(14);
  fMemo->setFont(font);
  layout->addWidget(fMemo);
  SetAlignment(taLeft);
  // The handler is given the viewport because a scrolling text widget receives its drag and drop
  // events there and not on its frame.
  fDropHandler = new TPlaylistDropHandler(iInstance, fMemo->viewport());
  fDropHandler->OnCanDrop = [](const IPlaylistPtr& iItems, bool& ioAccept) {
    ioAccept = iItems && iItems->GetCount() > 0;
  };
  // Only the first of the dropped items counts; its comment replaces the text. The list is checked
  // again here, so this does not depend on OnCanDrop having been asked.
  fDropHandler->OnDrop = [this](const IPlaylistPtr& iItems) {
    if (iItems && iItems->GetCount() > 0) SetText(iItems->GetItem(0)->GetComment());
  };
}

std::string TCommentViewerToolWindowForm::GetText() const { return fMemo->toPlainText().toStdString(); }

void TCommentViewerToolWindowForm::SetText(const std::string& iText) {
  fMemo->setPlainText(ScreenText(iText));
  // New text means new paragraphs, so the alignment is put on them again.
  SetAlignment(fAlignment);
}

void TCommentViewerToolWindowForm::SetAlignment(TTextAlignment iAlignment) {
  fAlignment = iAlignment;
  // Every paragraph, those to come included.
  QTextOption option = fMemo->document()->defaultTextOption();
  // A text document aligns its lines only horizontally, so the vertical part that the labels use
  // is masked out.
  option.setAlignment(TBaseTextToolWindowForm::AlignmentOf(iAlignment) & Qt::AlignHorizontal_Mask);
  fMemo->document()->setDefaultTextOption(option);
  QTextCursor cursor(fMemo->document());
  cursor.select(QTextCursor::Document);
  // The default option covers paragraphs without an alignment of their own, and the block format
  // covers those already there. Merging a format that holds only the alignment leaves their other
  // properties alone.
  QTextBlockFormat format;
  format.setAlignment(option.alignment());
  cursor.mergeBlockFormat(format);
}

// The memo's palette is the only place where its two colours are kept. Unlike those of the text
// panels, they are fixed colours that do not follow the skin.
QColor TCommentViewerToolWindowForm::GetFontColor() const { return fMemo->palette().color(QPalette::Text); }

QColor TCommentViewerToolWindowForm::GetBackgroundColor() const { return fMemo->palette().color(QPalette::Base); }

void TCommentViewerToolWindowForm::SetLook(const QFont& iFont, const QColor& iFontColor, const QColor& iBackground,
                                           TTextAlignment iAlignment) {
  fMemo->setFont(iFont);
  QPalette palette = fMemo->palette();
  palette.setColor(QPalette::Text, iFontColor);
  palette.setColor(QPalette::Base, iBackground);
  fMemo->setPalette(palette);
  SetAlignment(iAlignment);
}

IConfigValuesPtr TCommentViewerToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TBaseToolWindowForm::GetConfig();
  TFont font = FontOfPanel(*fMemo);
  const QColor text = fMemo->palette().color(QPalette::Text);
  // FontOfPanel does not supply a colour, so it is added here from the palette; the font is then
  // stored with its colour, under keys without a prefix.
  font.Color = RGBToColor(static_cast<uint8_t>(text.red()), static_cast<uint8_t>(text.green()),
                          static_cast<uint8_t>(text.blue()));
  values->WriteFont("", font, true);
  const QColor background = fMemo->palette().color(QPalette::Base);
  values->WriteColor("BackgroundColor", RGBToColor(static_cast<uint8_t>(background.red()),
                                                   static_cast<uint8_t>(background.green()),
                                                   static_cast<uint8_t>(background.blue())));
  values->WriteString("Alignment", AlignmentKey(fAlignment));
  return values;
}

void TCommentViewerToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  TBaseToolWindowForm::SetConfig(iValues);
  // Font, colour and background start from what the memo shows now, and those values serve as
  // defaults for the reading below.
  TFont font = FontOfPanel(*fMemo);
  const QColor text = fMemo->palette().color(QPalette::Text);
  font.Color = RGBToColor(static_cast<uint8_t>(text.red()), static_cast<uint8_t>(text.green()),
                          static_cast<uint8_t>(text.blue()));
  iValues->ReadFont("", font);
  fMemo->setFont(FontToQFont(font));
  QPalette palette = fMemo->palette();
  palette.setColor(QPalette::Text, ColorToQColor(font.Color));
  const QColor background = palette.color(QPalette::Base);
  palette.setColor(QPalette::Base,
                   ColorToQColor(iValues->ReadColor("BackgroundColor",
                                                    RGBToColor(static_cast<uint8_t>(background.red()),
                                                               static_cast<uint8_t>(background.green()),
                                                               static_cast<uint8_t>(background.blue())))));
  fMemo->setPalette(palette);
  const std::string alignment = iValues->ReadString("Alignment", "");
  for (TTextAlignment a : {taLeft, taRight, taCenter})
    if (SameTextASCII(alignment, AlignmentKey(a))) fAlignment = a;
  // Applies the field even if the stored word matched nothing, so the memo and the field agree.
  SetAlignment(fAlignment);
}

void TCommentViewerToolWindowForm::DoExecuteCommand(const std::string& iCommand) {
  static const std::regex text("^TEXT\\s+(.*)"), load("^LOAD\\s+(.+)");
  std::smatch m;
  if (std::regex_search(iCommand, m, text)) {
    SetText(CommandText(m[1].str()));
    return;
  }
  if (std::regex_search(iCommand, m, load)) {
    const std::string name = m[1].str();
    std::error_code error;
    // The error_code versions do not throw, so a missing file, a folder or an unreadable path ends
    // in a message that names the file.
    if (!std::filesystem::is_regular_file(name, error))
      throw Exception("The comment viewer cannot read \"" + name + "\": no such file");
    const auto size = std::filesystem::file_size(name, error);
    if (error) throw Exception("The comment viewer cannot read \"" + name + "\": " + error.message());
    // The size is checked before the file is opened, so a file that is too large is refused
    // without reading any of it.
    if (size > static_cast<uintmax_t>(MAX_LOAD_SIZE))
      throw Exception("The comment viewer reads files of up to 1 MB; \"" + name + "\" is larger");
    std::ifstream in(name, std::ios::binary);
    if (!in) throw Exception("The comment viewer cannot open \"" + name + "\"");
    std::ostringstream contents;
    // Inserting an empty buffer would put the string stream into a failed state, so an empty file
    // skips this and simply clears the memo.
    if (size > 0) contents << in.rdbuf();
    SetText(contents.str());
    return;
  }
  throw Exception("The comment viewer knows TEXT and LOAD, not \"" + iCommand + "\"");
}

// ---------------------------------------------------------------- two-state displays

TBaseStatusToolWindowForm::TBaseStatusToolWindowForm(IInstanceData& iInstance, const std::string& iOnPrefix,
                                                     const std::string& iOffPrefix, const std::string& iOnCaption,
                                                     const std::string& iOffCaption)
    : TBaseTextToolWindowForm(iInstance) {
  // The prefixes keep the settings of the two panels apart in one set of values; the first
  // replaces the base class's prefix, so that GetConfig and SetConfig there handle the "on" panel.
  fConfigPrefix = iOnPrefix;
  fOffConfigPrefix = iOffPrefix;
  fBackgroundColor = TColorConfig(pcRed);
  fFontColor = TColorConfig(pcWhite);
  fOffPanel = MakeTextPanel(MainPanel());
  fOffPanel->setObjectName("pnlOff");
  // Both labels share the layout of the main panel. A hidden widget takes no room in it, so the
  // visible one fills the window.
  MainPanel()->layout()->addWidget(fOffPanel);
  fPanel->setText(ScreenText(Translate(iOnCaption)));
  fOffPanel->setText(ScreenText(Translate(iOffCaption)));
  SetState(true);
}

// Exactly one of the two labels is marked visible at a time; code that shows or hides them by
// other means would break that.
void TBaseStatusToolWindowForm::SetState(bool iOn) {
  fState = iOn;
  fPanel->setVisible(iOn);
  fOffPanel->setVisible(!iOn);
}

// The captions have no fields of their own: the labels hold them, and GetConfig reads them from
// there.
std::string TBaseStatusToolWindowForm::ShownCaption() const {
  return (fState ? fPanel : fOffPanel)->text().toStdString();
}

void TBaseStatusToolWindowForm::SetOnCaption(const std::string& iCaption) { fPanel->setText(ScreenText(iCaption)); }

std::string TBaseStatusToolWindowForm::OnCaption() const { return fPanel->text().toStdString(); }

void TBaseStatusToolWindowForm::SetOffCaption(const std::string& iCaption) { fOffPanel->setText(ScreenText(iCaption)); }

std::string TBaseStatusToolWindowForm::OffCaption() const { return fOffPanel->text().toStdString(); }

void TBaseStatusToolWindowForm::SetOffLook(const TColorConfig& iFont, const TColorConfig& iBackground,
                                           TTextAlignment iAlignment) {
  fOffFontColor = iFont;
  fOffBackgroundColor = iBackground;
  fOffAlignment = iAlignment;
  fOffPanel->setAlignment(AlignmentOf(iAlignment));
  // Resolves the new configurations; until then only the fields have changed.
  LoadSkin();
}

void TBaseStatusToolWindowForm::LoadSkin() {
  TBaseTextToolWindowForm::LoadSkin();
  ColourPanel(*fOffPanel, fOffFontColor, fOffBackgroundColor);
}

IConfigValuesPtr TBaseStatusToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TBaseTextToolWindowForm::GetConfig();
  values->WriteString(fConfigPrefix + "Caption", fPanel->text().toStdString());
  WritePanelConfig(*values, fOffConfigPrefix, *fOffPanel, fOffFontColor, fOffBackgroundColor, fOffAlignment);
  values->WriteString(fOffConfigPrefix + "Caption", fOffPanel->text().toStdString());
  return values;
}

void TBaseStatusToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  // Reads the "on" panel's look through the base class, before the "off" panel's values are known.
  // That is why the colours are resolved once more at the end.
  TBaseTextToolWindowForm::SetConfig(iValues);
  fPanel->setText(ScreenText(iValues->ReadString(fConfigPrefix + "Caption", fPanel->text().toStdString())));
  ReadPanelConfig(*iValues, fOffConfigPrefix, *fOffPanel, fOffFontColor, fOffBackgroundColor, fOffAlignment);
  fOffPanel->setText(ScreenText(iValues->ReadString(fOffConfigPrefix + "Caption", fOffPanel->text().toStdString())));
  LoadSkin();
}

TOnAirStatusToolWindowForm::TOnAirStatusToolWindowForm(IInstanceData& iInstance)
    : TBaseStatusToolWindowForm(iInstance, "OnAir", "OffAir", "ON AIR", "OFF AIR") {
  // Without a message queue the display keeps the state it reads on the next line; with one it
  // follows each change.
  if (TMessageQueue* queue = MessageQueue()) queue->SubscribeToMessage(MSG_INSTANCE_ONAIRCHANGE);
  SetState(Instance().GetOnAir());
}

void TOnAirStatusToolWindowForm::DoProcessMessage(const TMessageRec& iMessage) {
  // Asks the instance for its state instead of taking it from the message, so the display shows
  // what holds now even if several changes came in quick succession.
  if (iMessage.MessageType == MSG_INSTANCE_ONAIRCHANGE) SetState(Instance().GetOnAir());
  TBaseStatusToolWindowForm::DoProcessMessage(iMessage);
}

TOnAirSwitchToolWindowForm::TOnAirSwitchToolWindowForm(IInstanceData& iInstance)
    : TOnAirStatusToolWindowForm(iInstance) {
  // Either panel can be the visible one, so both are watched and both show the hand cursor.
  fPanel->installEventFilter(this);
  fOffPanel->installEventFilter(this);
  fPanel->setCursor(Qt::PointingHandCursor);
  fOffPanel->setCursor(Qt::PointingHandCursor);
}

// The panel changes when the instance says it is on or off air, not before.
void TOnAirSwitchToolWindowForm::Click() { SetOnAirConfirmed(Instance(), !GetState()); }

bool TOnAirSwitchToolWindowForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if ((iWatched == fPanel || iWatched == fOffPanel) && iEvent->type() == QEvent::MouseButtonRelease) {
    Click();
    return true;
  }
  return TOnAirStatusToolWindowForm::eventFilter(iWatched, iEvent);
}

TStatusDisplayToolWindowForm::TStatusDisplayToolWindowForm(IInstanceData& iInstance)
    : TBaseStatusToolWindowForm(iInstance, "On", "Off", "ON", "OFF") {}

std::string TStatusDisplayToolWindowForm::GetDefaultCaption() {
  return TBaseStatusToolWindowForm::GetDefaultCaption() + " (" + OnCaption() + ")";
}

// Commands are compared exactly, capitals included. Neither command touches the captions or the
// colours.
void TStatusDisplayToolWindowForm::DoExecuteCommand(const std::string& iCommand) {
  if (iCommand == "ON")
    SetState(true);
  else if (iCommand == "OFF")
    SetState(false);
  else
    throw Exception("The status display knows only ON and OFF, not \"" + iCommand + "\"");
}

// ---------------------------------------------------------------- LED clock

TLEDClockToolWindowForm::TLEDClockToolWindowForm(IInstanceData& iInstance) : TBaseToolWindowForm(iInstance) {
  auto* layout = new QHBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fClock = new TLEDClock(MainPanel(), iInstance);
  layout->addWidget(fClock);
}

// The clock widget holds its two colours itself. They are stored as configurations, not as
// resolved colours.
IConfigValuesPtr TLEDClockToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TBaseToolWindowForm::GetConfig();
  values->WriteString("DotColor", fClock->DotColor().ToString());
  values->WriteString("BackgroundColor", fClock->BackgroundColor().ToString());
  return values;
}

void TLEDClockToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  TBaseToolWindowForm::SetConfig(iValues);
  // Works on copies, and a colour goes to the clock only if FromString accepts the stored text.
  // Otherwise the clock keeps the one it has.
  TColorConfig dots = fClock->DotColor(), background = fClock->BackgroundColor();
  if (dots.FromString(iValues->ReadString("DotColor", ""))) fClock->SetDotColor(dots);
  if (background.FromString(iValues->ReadString("BackgroundColor", ""))) fClock->SetBackgroundColor(background);
}

// Enters the screen objects into the module description as tool windows, so a new class needs a
// line here. Buttons and media objects are entered by functions of their own, called at the end.
void DescribeScreenObjects(TModuleDescription& d) {
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TTimeToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<THourCountdownToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TStaticTextToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TTalkTimerToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TPlayerCountdownToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TNextEventToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TEventCountdownToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TFixedTimeCountdownToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TDynamicTextToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TCommentViewerToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TOnAirStatusToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TOnAirSwitchToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TStatusDisplayToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TLEDClockToolWindowForm>, 0);
  DescribeButtonScreenObjects(d);
  DescribeMediaScreenObjects(d);
}

}  // namespace skarvel

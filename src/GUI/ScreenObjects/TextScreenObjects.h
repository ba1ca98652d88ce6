#pragma once
// Screen objects that show one line of text in a panel: the text base (font,
// colours and alignment from the skin manager), the time base with the
// station clock ("Time") and the countdown to the top of the hour, the
// static text that takes remote commands, and the two-state displays: the
// on-air status, the on-air switch and the status display set by command.
// Every time shown is the instance's corrected clock (Clock() plus the
// station's time adjustment). The playout's objects count down what its
// players play, and to its next event and next fixed time; the dynamic
// text fills in variables, the comment viewer shows an item's comment.
#include <QFont>

#include <functional>
#include <string>

#include "GUI/Framework/ColorConfig.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Framework/ClockTimer.h"

class QDialog;
class QLabel;
class QPlainTextEdit;

namespace skarvel {

enum TTextAlignment { taLeft, taRight, taCenter };

// A date-time in a time object's format: the named formats ("t" short time,
// "tt" long time, "ddddd" short date, "dddddd" long date, "c" both) written
// out, whole seconds unless the format shows fractions.
std::string FormatScreenTime(const std::string& iTimeFormat, TDateTime iValue);

class TBaseTextToolWindowForm : public TBaseToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TBaseTextToolWindowForm, TBaseToolWindowForm)

public:
  explicit TBaseTextToolWindowForm(IInstanceData& iInstance);

  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  int GetPreferredHeight() override;

  // Shows DoGetText; a failure shows its message instead.
  virtual void UpdateText();
  // The text the panel shows now.
  std::string ShownText() const;
  QLabel* TextPanel() const { return fPanel; }
  TTextAlignment GetAlignment() const { return fAlignment; }
  void SetAlignment(TTextAlignment iAlignment);
  const TColorConfig& GetFontColor() const { return fFontColor; }
  const TColorConfig& GetBackgroundColor() const { return fBackgroundColor; }
  // Stores the colours and shows them at once.
  void SetColors(const TColorConfig& iFont, const TColorConfig& iBackground);
  // The panel's colours resolved by the skin manager for its mode.
  virtual void LoadSkin();
  // A colour configuration resolved as the panels resolve theirs.
  QColor EffectiveColor(const TColorConfig& iColor);
  static Qt::Alignment AlignmentOf(TTextAlignment iAlignment);

protected:
  virtual std::string DoGetText() { return {}; }
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void showEvent(QShowEvent* iEvent) override;
  // Writes and reads the keys of one panel behind iPrefix.
  void WritePanelConfig(IConfigValues& ioValues, const std::string& iPrefix, const QLabel& iPanel,
                        const TColorConfig& iFont, const TColorConfig& iBackground, TTextAlignment iAlignment);
  void ReadPanelConfig(IConfigValues& iValues, const std::string& iPrefix, QLabel& ioPanel, TColorConfig& ioFont,
                       TColorConfig& ioBackground, TTextAlignment& ioAlignment);
  void ColourPanel(QLabel& ioPanel, const TColorConfig& iFont, const TColorConfig& iBackground);
  void SetPanelText(const std::string& iText);
  // Font name, size (points) and style bits (1 bold, 2 italic, 4 underline, 8 strike-out) of a command.
  static bool ApplyFontCommand(QLabel& ioPanel, const std::string& iCommand);

  std::string fConfigPrefix;
  TColorConfig fBackgroundColor{stcWindow};
  TColorConfig fFontColor{syscolWindowText};
  TTextAlignment fAlignment = taCenter;
  QLabel* fPanel;
};

class TBaseTimeToolWindowForm : public TBaseTextToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TBaseTimeToolWindowForm, TBaseTextToolWindowForm)

public:
  explicit TBaseTimeToolWindowForm(IInstanceData& iInstance);
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  // The value shown, in days.
  virtual double GetTimeValue() { return 0; }
  const std::string& GetTimeFormat() const { return fTimeFormat; }
  const std::string& GetTextFormat() const { return fTextFormat; }
  void SetFormats(std::string iTimeFormat, std::string iTextFormat);
  // The value formatted with these formats (raises what the formatting raises).
  virtual std::string FormatTimeText(const std::string& iTimeFormat, const std::string& iTextFormat);
  int GetOffset() const { return fOffset; }

protected:
  std::string DoGetText() override;
  // Objects that hide themselves: shown while active and while they have
  // something to show or AutoHide is off. It hides the window whenever that
  // answer is no, and shows it again only when the answer turns to yes, so
  // that a window the user closed stays closed meanwhile.
  void ShowOnlyWith(bool iSomethingToShow);
  TClockTimer fUpdate;
  std::string fTextFormat = "%s";
  std::string fTimeFormat;
  int fOffset = 0;

private:
  int fAutoShown = -1;  // what ShowOnlyWith decided last; -1 before its first decision
};

// The station clock: the corrected time (or date) in the chosen format.
class TTimeToolWindowForm : public TBaseTimeToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TTimeToolWindowForm, TBaseTimeToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Time").Description("Date or time"); }
  explicit TTimeToolWindowForm(IInstanceData& iInstance);
  double GetTimeValue() override;
  std::string GetDefaultCaption() override;
  // The modal run of "Adjust Internal Time" that a double click opens; tests put theirs here.
  std::function<int(QDialog&)> RunDialog;

protected:
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;
};

// The minutes and seconds left to the next full hour of the corrected clock.
class THourCountdownToolWindowForm : public TBaseTimeToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(THourCountdownToolWindowForm, TBaseTimeToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("HourCountdown").Description("Countdown to top of the hour");
  }
  explicit THourCountdownToolWindowForm(IInstanceData& iInstance);
  double GetTimeValue() override;
};

enum TPlayerCountdownType { pctRemain, pctElapsed, pctDuration, pctRamp, pctEOF, pctOutro };
SKARVEL_DESCRIBE_ENUM(TPlayerCountdownType, "pct", (pctRemain, "Remaining time"), (pctElapsed, "Elapsed time"),
                      (pctDuration, "Duration"), (pctRamp, "Remaining ramp"), (pctEOF, "EOF warning"),
                      (pctOutro, "Remaining time to outro"))

enum TPlayerCountdownOption { pcoNearestRamp, pcoEOFWarningAfterEffectiveEnd, pcoOnlyMostRecentPlayer };
SKARVEL_DESCRIBE_ENUM(TPlayerCountdownOption, "pco", (pcoNearestRamp, "Show only nearest ramp"),
                      (pcoEOFWarningAfterEffectiveEnd, "Show EOF warning after effective end"),
                      (pcoOnlyMostRecentPlayer, "Only consider the most recently started player"))
using TPlayerCountdownOptions = TSet<TPlayerCountdownOption>;

// What the players on air have left (or have played, or last): of all of
// them the largest value, or only of the one started last. The ramp shows
// the player with the most ramp time ahead; the EOF warning counts down
// inside each player's warning time and says "EOF" past the end when asked.
// Nothing to show (no player, no ramp ahead) hides it with AutoHide.
class TPlayerCountdownToolWindowForm : public TBaseTimeToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TPlayerCountdownToolWindowForm, TBaseTimeToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PlayerCountdown").Description("Player countdown"); }
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcAutoHide); }
  explicit TPlayerCountdownToolWindowForm(IInstanceData& iInstance);
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  std::string GetDefaultCaption() override;
  void UpdateText() override;
  TPlayerCountdownType GetCountdownType() const { return fCountdownType; }
  void SetCountdownType(TPlayerCountdownType iType);
  TPlayerCountdownOptions GetCountdownOptions() const { return fCountdownOptions; }
  void SetCountdownOptions(TPlayerCountdownOptions iOptions);
  const std::string& GetRampSeparator() const { return fRampSeparator; }
  // The value last shown (0 without one), in days: what the settings dialog previews.
  double GetTimeValue() override { return fShownSeconds / 86400; }

protected:
  std::string DoGetText() override;

private:
  double fShownSeconds = 0;
  TPlayerCountdownType fCountdownType = pctRemain;
  TPlayerCountdownOptions fCountdownOptions{pcoEOFWarningAfterEffectiveEnd};
  std::string fRampSeparator;
};

// A time ahead that the playout may not have: the three objects below show
// "----" without one (and hide with AutoHide), and without a playout.
class TNextTimeToolWindowForm : public TBaseTimeToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TNextTimeToolWindowForm, TBaseTimeToolWindowForm)

public:
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcAutoHide); }
  TNextTimeToolWindowForm(IInstanceData& iInstance, bool iCountdown);
  void UpdateText() override;
  // The point in time, in days; -1 when there is none.
  virtual TDateTime NextTime() = 0;
  // The point in time, or for the countdowns the whole seconds to it (in days).
  double GetTimeValue() override;

private:
  bool fCountdown;
  TDateTime fNext = -1;
};

// When the playout's next scheduled event runs.
class TNextEventToolWindowForm : public TNextTimeToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TNextEventToolWindowForm, TNextTimeToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("NextEvent").Description("Time of next event"); }
  explicit TNextEventToolWindowForm(IInstanceData& iInstance);
  TDateTime NextTime() override;
};

// The time left until the playout's next scheduled event.
class TEventCountdownToolWindowForm : public TNextTimeToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TEventCountdownToolWindowForm, TNextTimeToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EventCountdown").Description("Countdown to next event");
  }
  explicit TEventCountdownToolWindowForm(IInstanceData& iInstance);
  TDateTime NextTime() override;
};

// The time left until the nearest fixed time of any of the playout's playlists.
class TFixedTimeCountdownToolWindowForm : public TNextTimeToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TFixedTimeCountdownToolWindowForm, TNextTimeToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("FixedTimeCountdown").Description("Countdown to next fixed time");
  }
  explicit TFixedTimeCountdownToolWindowForm(IInstanceData& iInstance);
  TDateTime NextTime() override;
};

// A stopwatch for the presenter's talk: a click or "START/STOP" starts and
// stops it, "START" restarts it from zero, "STOP" stops it and "RESET" sets
// it to zero. It counts the monotonic tick, so adjusting the station's
// clock does not move it.
class TTalkTimerToolWindowForm : public TBaseTimeToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TTalkTimerToolWindowForm, TBaseTimeToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TalkTimer").Description("Talk timer"); }
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcExecuteCommand); }
  explicit TTalkTimerToolWindowForm(IInstanceData& iInstance);
  bool Running() const { return fRunning; }
  // The 100 ms tick: shows the time since the start while running; while
  // stopped the time shown stays, in the formats set now.
  void UpdateText() override;
  void Click();
  // The time shown, in days.
  double GetTimeValue() override { return fShownSeconds / 86400; }
  // The talk time as a duration: leading zeros stripped as far as the format's "!" allows.
  std::string FormatTimeText(const std::string& iTimeFormat, const std::string& iTextFormat) override;

protected:
  void DoExecuteCommand(const std::string& iCommand) override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  void ShowSeconds(double iSeconds);
  bool fRunning = false;
  int64_t fStartTime = 0;
  double fShownSeconds = 0;
};

// A text of the station's; a click runs its command, remote commands change it.
class TStaticTextToolWindowForm : public TBaseTextToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TStaticTextToolWindowForm, TBaseTextToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("StaticText").Description("Static Text"); }
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcExecuteCommand); }
  explicit TStaticTextToolWindowForm(IInstanceData& iInstance);
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  std::string GetDefaultCaption() override;
  const std::string& GetText() const { return fText; }
  void SetText(std::string iText);
  const std::string& GetClickCommand() const { return fClickCommand; }
  void SetClickCommand(std::string iCommand) { fClickCommand = std::move(iCommand); }
  void Click();

protected:
  std::string DoGetText() override { return fText; }
  void DoExecuteCommand(const std::string& iCommand) override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  std::string fText;
  std::string fClickCommand;
};

// The static text with its variables filled in, every second anew.
class TDynamicTextToolWindowForm : public TStaticTextToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TDynamicTextToolWindowForm, TStaticTextToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DynamicText").Description("Dynamic Text"); }
  explicit TDynamicTextToolWindowForm(IInstanceData& iInstance);

protected:
  std::string DoGetText() override;

private:
  TClockTimer fUpdate;
};

// A memo showing a text: the comment of an item dropped on it, a text sent
// by command ("TEXT ...") or a text file ("LOAD ...").
class TCommentViewerToolWindowForm : public TBaseToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TCommentViewerToolWindowForm, TBaseToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CommentViewer").Description("Comment Viewer"); }
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcExecuteCommand); }
  explicit TCommentViewerToolWindowForm(IInstanceData& iInstance);
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  int GetPreferredHeight() override { return 200; }
  QPlainTextEdit* Memo() const { return fMemo; }
  std::string GetText() const;
  void SetText(const std::string& iText);
  TTextAlignment GetAlignment() const { return fAlignment; }
  void SetAlignment(TTextAlignment iAlignment);
  QColor GetFontColor() const;
  QColor GetBackgroundColor() const;
  // The memo's font, its colours and the alignment at once.
  void SetLook(const QFont& iFont, const QColor& iFontColor, const QColor& iBackground, TTextAlignment iAlignment);
  class TPlaylistDropHandler* DropHandler() const { return fDropHandler; }
  // The largest file "LOAD" reads.
  static constexpr int64_t MAX_LOAD_SIZE = 1024 * 1024;

protected:
  void DoExecuteCommand(const std::string& iCommand) override;

private:
  QPlainTextEdit* fMemo;
  TTextAlignment fAlignment = taLeft;
  class TPlaylistDropHandler* fDropHandler;
};

// Two panels, one shown at a time: the "on" panel (the text panel) and the "off" panel.
class TBaseStatusToolWindowForm : public TBaseTextToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TBaseStatusToolWindowForm, TBaseTextToolWindowForm)

public:
  TBaseStatusToolWindowForm(IInstanceData& iInstance, const std::string& iOnPrefix, const std::string& iOffPrefix,
                            const std::string& iOnCaption, const std::string& iOffCaption);
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  void LoadSkin() override;
  // The panels show their captions.
  void UpdateText() override {}
  void SetState(bool iOn);
  bool GetState() const { return fState; }
  QLabel* OffPanel() const { return fOffPanel; }
  // The caption of the panel shown now.
  std::string ShownCaption() const;
  void SetOnCaption(const std::string& iCaption);
  std::string OnCaption() const;
  void SetOffCaption(const std::string& iCaption);
  std::string OffCaption() const;
  const TColorConfig& GetOffFontColor() const { return fOffFontColor; }
  const TColorConfig& GetOffBackgroundColor() const { return fOffBackgroundColor; }
  TTextAlignment GetOffAlignment() const { return fOffAlignment; }
  void SetOffLook(const TColorConfig& iFont, const TColorConfig& iBackground, TTextAlignment iAlignment);

protected:
  std::string fOffConfigPrefix;
  TColorConfig fOffBackgroundColor{stcWindow};
  TColorConfig fOffFontColor{pcRed};
  TTextAlignment fOffAlignment = taCenter;
  QLabel* fOffPanel;
  bool fState = true;
};

// "ON AIR" or "OFF AIR" as the instance is.
class TOnAirStatusToolWindowForm : public TBaseStatusToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TOnAirStatusToolWindowForm, TBaseStatusToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("OnAirStatus").Description("On Air Status"); }
  explicit TOnAirStatusToolWindowForm(IInstanceData& iInstance);

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
};

// The on-air status that switches on a click (asking first when the station wants that).
class TOnAirSwitchToolWindowForm : public TOnAirStatusToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TOnAirSwitchToolWindowForm, TOnAirStatusToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("OnAirSwitch").Description("On Air Switch"); }
  explicit TOnAirSwitchToolWindowForm(IInstanceData& iInstance);
  // What a click on the shown panel does.
  void Click();

protected:
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;
};

// A state set by the commands "ON" and "OFF" (starts on).
class TStatusDisplayToolWindowForm : public TBaseStatusToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TStatusDisplayToolWindowForm, TBaseStatusToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("StatusDisplay").Description("Status Display"); }
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcExecuteCommand); }
  explicit TStatusDisplayToolWindowForm(IInstanceData& iInstance);
  std::string GetDefaultCaption() override;

protected:
  void DoExecuteCommand(const std::string& iCommand) override;
};

class TLEDClock;

// The dotted studio clock filling its panel.
class TLEDClockToolWindowForm : public TBaseToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TLEDClockToolWindowForm, TBaseToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("LEDClock").Description("LED Clock"); }
  explicit TLEDClockToolWindowForm(IInstanceData& iInstance);
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  int GetPreferredHeight() override { return 150; }
  TLEDClock& Clock() const { return *fClock; }

private:
  TLEDClock* fClock;
};

// Enters every kind of this file into the factory under IToolWindow.
void DescribeScreenObjects(class TModuleDescription& d);

}  // namespace skarvel

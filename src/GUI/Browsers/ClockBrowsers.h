#pragma once
// Browsers that only show something: the instance's corrected time in large
// figures, and the comment of an item dropped on the comment viewer.
#include "GUI/Framework/ClockTimer.h"

#include "GUI/Browsers/BaseBrowser.h"

class QLabel;
class QPlainTextEdit;

namespace skarvel {

class TLEDClock;

class TClockBrowserForm : public TBaseBrowserForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TClockBrowserForm, TBaseBrowserForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ClockBrowser").Description("Clock"); }
  static bool AskInteractive(IInstanceData&, TBrowserCreateParams&) { return true; }
  TClockBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  ~TClockBrowserForm() override { DetachChildSignals(); }
  TBrowserImage GetImage() const override { return biClock; }
  // Shows the instance's corrected time now (the timer does so ten times a second).
  void UpdateTime();
  QLabel* TimeLabel() const { return fTime; }

private:
  QLabel* fTime;
  TClockTimer fTimer;
  std::string fFormatString = "hh:nn:ss";
};

// The corrected time on the dotted studio clock, filling the browser.
class TLEDClockBrowserForm : public TBaseBrowserForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TLEDClockBrowserForm, TBaseBrowserForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("LEDClockBrowser").Description("LED Clock"); }
  static bool AskInteractive(IInstanceData&, TBrowserCreateParams&) { return true; }
  TLEDClockBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  TBrowserImage GetImage() const override { return biClock; }
  TLEDClock* Clock() const { return fClock; }

private:
  TLEDClock* fClock;
};

class TCommentViewerBrowserForm : public TBaseBrowserForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TCommentViewerBrowserForm, TBaseBrowserForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CommentViewerBrowser").Description("Comment Viewer"); }
  static bool AskInteractive(IInstanceData&, TBrowserCreateParams&) { return true; }
  TCommentViewerBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams);
  TBrowserImage GetImage() const override { return biFile; }
  QPlainTextEdit* Comment() const { return fComment; }
  // Shows the comment of the first item; false when the list holds none.
  bool ShowCommentOf(const IPlaylistPtr& iItems);

protected:
  void dragEnterEvent(QDragEnterEvent* iEvent) override;
  void dragMoveEvent(QDragMoveEvent* iEvent) override;
  void dropEvent(QDropEvent* iEvent) override;
  void DoLoadSkin() override;

private:
  QPlainTextEdit* fComment;
};

}  // namespace skarvel

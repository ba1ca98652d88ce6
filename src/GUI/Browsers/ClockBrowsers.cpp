/*
 * Builds three display windows on the common browser base. The text clock is driven by a timer
 * that rewrites a label, while the LED clock leaves all drawing to its own widget. The comment
 * viewer takes playlist drags: entering and moving only test whether the data can be read, and the
 * drop shows the first item's comment.
 */
#include "GUI/Browsers/ClockBrowsers.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QPlainTextEdit>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Framework/LEDClock.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"

namespace skarvel {

TClockBrowserForm::TClockBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams)
    : TBaseBrowserForm(iOwner, iInstance, iParams), fTime(new QLabel(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QFont font("Arial");
  font.setPixelSize(64);
  fTime->setFont(font);
  fTime->setAlignment(Qt::AlignCenter);
  // Without this the label's text width would keep the browser from being made narrower than the
  // figures.
  fTime->setMinimumWidth(1);
  layout->addWidget(fTime);
  connect(&fTimer, &TClockTimer::timeout, this, &TClockBrowserForm::UpdateTime);
  // At 100 ms a new second shows about a tenth of a second late at most; the call after it fills
  // the label before the first tick.
  fTimer.start(100);
  UpdateTime();
}

void TClockBrowserForm::UpdateTime() {
  fTime->setText(QString::fromStdString(FormatDateTimeEx(fFormatString, false, Instance().FakeNow())));
}

TLEDClockBrowserForm::TLEDClockBrowserForm(QWidget* iOwner, IInstanceData& iInstance,
                                           const TBrowserCreateParams& iParams)
    : TBaseBrowserForm(iOwner, iInstance, iParams), fClock(new TLEDClock(this, iInstance)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fClock);
}

TCommentViewerBrowserForm::TCommentViewerBrowserForm(QWidget* iOwner, IInstanceData& iInstance,
                                                     const TBrowserCreateParams& iParams)
    : TBaseBrowserForm(iOwner, iInstance, iParams), fComment(new QPlainTextEdit(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  QFont font("Tahoma");
  font.setPixelSize(16);
  fComment->setFont(font);
  fComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(fComment);
  setAcceptDrops(true);
  // The text box would take the drop as text; it goes to the browser.
  fComment->setAcceptDrops(false);
  // The viewport is a widget of its own inside the text box and receives the drags, so both have
  // to refuse them.
  fComment->viewport()->setAcceptDrops(false);
  // Needs fComment, so it comes after the box is made.
  DoLoadSkin();
}

// A null list, as an unreadable drop gives, counts as empty, and the comment shown before stays.
bool TCommentViewerBrowserForm::ShowCommentOf(const IPlaylistPtr& iItems) {
  if (!iItems || iItems->GetCount() == 0) return false;
  fComment->setPlainText(QString::fromStdString(iItems->GetItem(0)->GetComment()));
  return true;
}

void TCommentViewerBrowserForm::dragEnterEvent(QDragEnterEvent* iEvent) {
  if (PlaylistFromMimeData(Instance(), *iEvent->mimeData()))
    iEvent->acceptProposedAction();
  else
    iEvent->ignore();
}

// Qt asks again while the drag moves, so the test of the enter event is repeated here.
void TCommentViewerBrowserForm::dragMoveEvent(QDragMoveEvent* iEvent) {
  if (PlaylistFromMimeData(Instance(), *iEvent->mimeData()))
    iEvent->acceptProposedAction();
  else
    iEvent->ignore();
}

void TCommentViewerBrowserForm::dropEvent(QDropEvent* iEvent) {
  if (ShowCommentOf(PlaylistFromMimeData(Instance(), *iEvent->mimeData())))
    iEvent->acceptProposedAction();
  else
    iEvent->ignore();
}

void TCommentViewerBrowserForm::DoLoadSkin() {
  // Base is the colour role that a text box paints behind its text.
  ApplySkinBackground(*fComment, BrowserSkinSection(Instance(), {"CommentViewerBrowser"}), "BackgroundColor",
                      QPalette::Base);
}

}  // namespace skarvel

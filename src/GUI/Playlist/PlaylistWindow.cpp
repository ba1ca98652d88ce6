#include "GUI/Playlist/PlaylistWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Classes/objects/UpdateObject.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Translate.h"

namespace skarvel {

namespace {
QString PlaylistWindowText(const char* iText) { return QString::fromStdString(Translate(iText)); }
}  // namespace

TPlaylistWindow::TPlaylistWindow(IInstanceData& iInstance, IPlaybackControlOperationsPtr iControl, QWidget* iParent)
    : QWidget(iParent), fControl(std::move(iControl)) {
  setObjectName(QStringLiteral("PlaylistWindow%1").arg(fControl->GetIndex() + 1));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("PlaylistToolbar"));
  bar->setAutoFillBackground(true);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(8, 4, 8, 4);
  fCaption = new QLabel(bar);
  fMode = new QLabel(bar);
  fRemaining = new QLabel(bar);
  fEndTime = new QLabel(bar);
  QFont big = fCaption->font();
  big.setBold(true);
  big.setPointSizeF(big.pointSizeF() * 1.3);
  for (QLabel* label : {fCaption, fRemaining}) label->setFont(big);
  barLayout->addWidget(fCaption);
  barLayout->addSpacing(12);
  barLayout->addWidget(fMode);
  barLayout->addStretch(1);
  barLayout->addWidget(fRemaining);
  barLayout->addSpacing(16);
  barLayout->addWidget(fEndTime);
  layout->addWidget(bar);
  fView = new TPlaybackTreeView(iInstance, fControl, this);
  layout->addWidget(fView, 1);
  UpdateTimes();
  fTimer.setInterval(TIME_DISPLAY_INTERVAL_MS);
  connect(&fTimer, &QTimer::timeout, this, [this] {
    UpdateTimes();
    fView->RefreshPlayingRows();
  });
  fTimer.start();
}

QString TPlaylistWindow::CaptionText() const {
  std::string title = fControl->GetTitle();
  const QString number = PlaylistWindowText("Playlist %1").arg(fControl->GetIndex() + 1);
  return title.empty() ? number : number + QStringLiteral(" \u2013 ") + QString::fromStdString(title);
}

QString TPlaylistWindow::ModeText() const {
  return fControl->GetAutomation() ? PlaylistWindowText("Automation") : PlaylistWindowText("Assist");
}

QString TPlaylistWindow::RemainingText() const {
  // The player that plays longest from now: what the presenter waits for.
  for (int i = 0; i < fControl->GetPlayerCount(); ++i) {
    IPlaylistPlayerControlPtr player = fControl->GetPlayer(i);
    TPlayerState state;
    TTimeValue position;
    IPlaylistItemPtr item;
    {
      TReadScope read(*player);
      state = player->GetState();
      position = player->GetPosition();
      item = player->GetItem();
    }
    if (!item || (state != psPlaying && state != psFading)) continue;
    return QString::fromStdString("-" +
                                  FormatPlaylistDuration(std::max(0.0, item->GetEffectivePlaybackDuration() - position)));
  }
  return QStringLiteral("-0:00");
}

QString TPlaylistWindow::EndTimeText() const {
  const std::string end = FormatPlaylistClock(fControl->GetEndTime());
  return end.empty() ? QString() : PlaylistWindowText("Ends %1").arg(QString::fromStdString(end));
}

void TPlaylistWindow::SetText(QLabel* iLabel, const QString& iText) {
  if (iLabel->text() == iText) return;
  iLabel->setText(iText);
  ++fLabelUpdates;
}

void TPlaylistWindow::UpdateTimes() {
  SetText(fCaption, CaptionText());
  SetText(fMode, ModeText());
  SetText(fRemaining, RemainingText());
  SetText(fEndTime, EndTimeText());
}

}  // namespace skarvel

// The database manager's preview bar below the item list: the preview of an
// item on the manager's own output ("SkarvelDB"), its seeking slider and
// times, items of other windows dropped on it, and the buttons that choose
// what a double click on a row does.
#include <QButtonGroup>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/DBManagerStart.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/Countdown.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Player/PreListenOnAirMark.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "Playlist/ItemTools.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel {

namespace {

// Plays one item at a time on the manager's preview output and keeps the bar's buttons, slider and
// time label in step with it. A selected row or a dropped item ends up in StartPFL, which builds
// source, sink and control, stores the control in fPreview and starts the timer. fPreview is the
// shared state: null means that nothing is previewed, and UpdatePFLControls derives the buttons
// from it. TickPFL moves the slider while fPFLTicking is set, so that the user's own movements can
// be told apart and reach SeekPFL.
constexpr int PFLSliderSteps = 1000;

// What the preview bar's hint says of the item.
std::string PreviewText(const IPlaylistItemPtr& iItem) {
  const std::string title = iItem->GetTitle();
  const std::string artist = iItem->GetArtist();
  if (artist.empty()) return title;
  return title.empty() ? artist : artist + " - " + title;
}

}  // namespace

void TDBMainForm::BuildPreviewBar(QWidget* iParent) {
  fPreviewBar = new QWidget(iParent);
  auto* bar = new QHBoxLayout(fPreviewBar);
  bar->setContentsMargins(0, 2, 0, 2);
  auto button = [&](QStyle::StandardPixmap iIcon, const char* iHint) {
    auto* b = new QToolButton(fPreviewBar);
    b->setIcon(style()->standardIcon(iIcon));
    b->setToolTip(DBText(iHint));
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
  };
  fPFLStart = button(QStyle::SP_MediaPlay, "Preview");
  fPFLStart->setCheckable(true);
  fPFLStop = button(QStyle::SP_MediaStop, "Stop Preview");
  fPFLStop->setCheckable(true);
  fPFLSlider = new QSlider(Qt::Horizontal, fPreviewBar);
  // One step past PFLSliderSteps: playback moves the slider to 1000 at most, so a drag to the far
  // end still changes the value and triggers a seek. SeekPFL cuts 1001 back to 1000.
  fPFLSlider->setRange(0, PFLSliderSteps + 1);
  bar->addWidget(fPFLSlider, 1);
  fPFLTime = new QLabel(fPreviewBar);
  fPFLTime->setMinimumWidth(fPFLTime->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00 / 00:00:00")) + 8);
  fPFLTime->setAlignment(Qt::AlignCenter);
  bar->addWidget(fPFLTime);
  fPFLEnd = button(QStyle::SP_MediaSeekForward, "Jump to End");
  fOnAirMark = new TPreListenOnAirMark(fPreviewBar, fInstance, {DBMANAGER_PREVIEW_ROUTING_NODE});
  bar->addWidget(fOnAirMark);
  bar->addSpacing(12);
  fModeGroup = new QButtonGroup(this);
  fModeGroup->setExclusive(true);
  // Indexed by the mode's number, which is also the button's ID in fModeGroup; a new mode needs an
  // entry in both arrays, in enum order.
  const char* const captions[] = {"Properties", "Preview", "Insert into Playlist", "Insert into Playout"};
  const char* const hints[] = {"Double click shows the item's properties", "Double click previews the item",
                               "Double click inserts the item into the playlist",
                               "Double click inserts the item into the playout"};
  for (int m = dcmProperties; m <= dcmInsertPlayout; ++m) {
    auto* b = new QToolButton(fPreviewBar);
    b->setText(DBText(captions[m]));
    b->setToolTip(DBText(hints[m]));
    b->setCheckable(true);
    b->setAutoRaise(true);
    fModeGroup->addButton(b, m);
    bar->addWidget(b);
    fModeButtons[m] = b;
  }
  // This window edits no playlist: only the playout's copy of it inserts anywhere.
  fModeButtons[dcmInsertPlaylist]->setVisible(false);
  fModeButtons[dcmInsertPlayout]->setVisible(false);

  connect(fPFLStart, &QToolButton::clicked, this, [this] { StartPFLOfSelection(); });
  connect(fPFLStop, &QToolButton::clicked, this, [this] { StopPFL(); });
  connect(fPFLEnd, &QToolButton::clicked, this, [this] { EndMonPFL(); });
  // valueChanged also fires for setValue calls from code. Without the fPFLTicking test a timer
  // tick would seek the playback to the rounded slider position.
  connect(fPFLSlider, &QSlider::valueChanged, this, [this](int iValue) {
    if (!fPFLTicking) SeekPFL(iValue);
  });
  // The list must have its model by now: setting a model gives the view a new selection model, and
  // this connection would stay with the old one.
  connect(fList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    fPFLStart->setEnabled(fPreview || !SelectedIDs().empty());
  });
  // Items of another list dropped on the bar are previewed.
  fPreviewBar->setAcceptDrops(true);
  fPreviewBar->installEventFilter(this);
  fPFLTimer = new TClockTimer(this);
  fPFLTimer->setInterval(100);
  connect(fPFLTimer, &TClockTimer::timeout, this, &TDBMainForm::TickPFL);
}

// Replaces whatever is playing; a null item therefore just stops it. fPreview is set only once
// Play has returned, so after an exception there is no half-started preview and the timer does not
// run.
void TDBMainForm::StartPFL(const IPlaylistItemPtr& iItem) {
  StopPFL();
  if (!iItem) return;
  try {
    auto creators = fInstance.GetService<IAudioCreators>();
    if (!creators) throw Exception("No audio engine is registered");
    IAudioSourcePtr source = iItem->BuildSource(apPFL);
    IAudioSinkPtr sink = creators->CreatePlaybackSink(DBMANAGER_PREVIEW_ROUTING_NODE);
    ISourceControlPtr control = CreateSourceControl(fInstance, sckExtPFL, source, sink);
    control->Play();
    fPreview = control;
  } catch (const std::exception& e) {
    fPreview.reset();
    UpdatePFLControls();
    ShowError(TranslateFmt("Error playing item: %s", {e.what()}));
    return;
  }
  fPFLTimer->start();
  UpdatePFLControls();
}

void TDBMainForm::StartPFLOfSelection() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty()) {
    // The click has already toggled the checkable button, so an early exit must put its state back
    // to match fPreview.
    UpdatePFLControls();
    return;
  }
  IPlaylistItemPtr item;
  if (!Guarded([&] { item = fAccess->CreatePlaylistItem(ids.front(), false); })) {
    UpdatePFLControls();
    return;
  }
  StartPFL(item);
}

void TDBMainForm::StopPFL() {
  // The null tests on the timer and on fPFLStart allow for a hide or state change event that comes
  // before the bar is built.
  if (fPFLTimer) fPFLTimer->stop();
  if (fPreview) {
    // Taken out of fPreview before Stop is called: whatever runs during Stop, or during the error
    // message after it, already finds no preview, and an exception cannot leave the old one
    // behind.
    ISourceControlPtr preview = std::move(fPreview);
    fPreview.reset();
    try {
      preview->Stop();
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  }
  if (fPFLStart) UpdatePFLControls();
}

void TDBMainForm::EndMonPFL() {
  if (!fPreview || !fPreview->IsCueable()) return;
  fPreview->EndMon(-1);
  UpdatePFLControls();
}

void TDBMainForm::SeekPFL(int iSliderValue) {
  if (!fPreview || !fPreview->IsCueable()) return;
  // With a duration of 200 seconds, slider value 250 seeks to 250 / 1000 * 200 = 50 seconds, and
  // 1001 is taken as 1000, the full 200. The cast to double keeps the division from being cut to
  // 0.
  fPreview->SetPosition(std::min(iSliderValue, PFLSliderSteps) / static_cast<double>(PFLSliderSteps) *
                        fPreview->GetDuration());
  fPreview->Play();
}

std::string PreviewTimeText(TTimeValue iPosition, TTimeValue iDuration) {
  return FormatSecondsHMS(std::floor(std::max(0.0, iPosition))) + " / " +
         FormatSecondsHMS(CountdownSeconds(iDuration, iPosition));
}

void TDBMainForm::UpdatePFLControls() {
  const bool cueable = fPreview && fPreview->IsCueable();
  fPFLSlider->setEnabled(cueable);
  fPFLEnd->setEnabled(cueable);
  // Start is checked while there is a preview, Stop while there is none. setChecked emits no
  // clicked signal, so this cannot start or stop anything.
  fPFLStart->setChecked(fPreview != nullptr);
  fPFLStop->setEnabled(fPreview != nullptr);
  fPFLStop->setChecked(fPreview == nullptr);
  fPFLStart->setEnabled(!SelectedIDs().empty() || fPreview);
  if (!fPreview) {
    fPFLTicking = true;
    fPFLSlider->setValue(0);
    fPFLTicking = false;
    fPFLTime->setText(QStringLiteral("---"));
    fPreviewBar->setToolTip(QString());
    return;
  }
  fPreviewBar->setToolTip(QString::fromStdString(PreviewText(fPreview->GetItem())));
  if (!cueable) fPFLTime->setText(QStringLiteral("---"));
  TickPFL();
}

void TDBMainForm::TickPFL() {
  if (!fPreview || !fPreview->IsCueable()) return;
  const TTimeValue duration = fPreview->GetDuration();
  // Guards the division below and std::clamp, whose lower bound must not lie above the upper one.
  if (duration <= 0) return;
  const TTimeValue position = std::clamp(fPreview->GetPosition(), 0.0, duration);
  fPFLTicking = true;
  // 30 seconds into 120 gives 30 / 120 * 1000 = 250.
  fPFLSlider->setValue(static_cast<int>(std::lround(position / duration * PFLSliderSteps)));
  fPFLTicking = false;
  fPFLTime->setText(QString::fromStdString(PreviewTimeText(position, duration)));
}

void TDBMainForm::changeEvent(QEvent* iEvent) {
  QMainWindow::changeEvent(iEvent);
  // A minimised window plays no preview, as a hidden one does not.
  if (iEvent->type() == QEvent::WindowStateChange && isMinimized()) StopPFL();
}

void TDBMainForm::hideEvent(QHideEvent* iEvent) {
  QMainWindow::hideEvent(iEvent);
  // A spontaneous hide comes from the window system and leaves the preview alone here; a minimised
  // window is dealt with in changeEvent.
  if (!iEvent->spontaneous()) StopPFL();
}

void TDBMainForm::SetDoubleClickMode(TDoubleClickMode iMode) {
  // An insert mode is accepted only if its button is not hidden; BuildPreviewBar hides both of
  // them, and Properties is taken instead.
  if (fModeButtons[iMode]->isHidden() && iMode != dcmProperties && iMode != dcmPreview) iMode = dcmProperties;
  fModeButtons[iMode]->setChecked(true);
}

TDBMainForm::TDoubleClickMode TDBMainForm::DoubleClickMode() const {
  const int id = fModeGroup->checkedId();
  return id < 0 ? dcmProperties : static_cast<TDoubleClickMode>(id);
}

void TDBMainForm::ItemDoubleClicked() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty()) return;
  switch (DoubleClickMode()) {
    case dcmProperties:
      OpenItemEditor(ids.front());
      break;
    case dcmPreview:
      StartPFLOfSelection();
      break;
    case dcmInsertPlaylist:
      break;  // no playlist is edited here
    case dcmInsertPlayout:
      InsertSelectedItems();
      break;
  }
}

IPlaylistItemPtr TDBMainForm::DroppedPreviewItem(const QMimeData& iData, Qt::KeyboardModifiers iModifiers) {
  // Rows dragged from this very window are refused. Of several items just the first is tested for
  // being playable.
  if (TPlaylistDropTarget::IsFrom(iData, this) || !TPlaylistDropTarget::HasPlaylist(iData)) return nullptr;
  IPlaylistPtr items = TPlaylistDropTarget::Playlist(fInstance, iData);
  if (!items || items->GetCount() == 0 || !items->GetItem(0)->IsPlayable()) return nullptr;
  // Tested before the count, so with Shift held even a single item is wrapped in a hook container.
  if (iModifiers & Qt::ShiftModifier) return CreateHookContainer(fInstance, items);
  if (items->GetCount() == 1) return items->GetItem(0);
  auto container = CreateContainerFromPlaylist(fInstance, items, true);
  container->SetTitle(Translate("Selection PFL"));
  container->SetFadeDuration(fInstance.GetDefaultFadeDuration());
  container->SetInnerFadeDuration(fInstance.GetDefaultFadeDuration());
  return container;
}

// Items of another window dragged onto the bar are previewed when dropped.
bool TDBMainForm::PreviewBarEvent(QEvent* iEvent) {
  const QEvent::Type type = iEvent->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* drop = static_cast<QDropEvent*>(iEvent);
  IPlaylistItemPtr item;
  try {
    if (drop->mimeData()) item = DroppedPreviewItem(*drop->mimeData(), drop->modifiers());
  } catch (const std::exception& e) {
    // Move events repeat during a drag; an error there merely refuses the drop instead of raising
    // a message each time.
    if (type == QEvent::Drop) ShowError(e.what());
  }
  if (!item) {
    drop->ignore();
    return true;
  }
  // Copy, whatever the source proposed, so that it has no reason to remove the items as after a
  // move.
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type == QEvent::Drop) StartPFL(item);
  return true;
}

}  // namespace skarvel

/*
 * Drives the voice-track recorder from a Qt dialog and mirrors its state back into the controls.
 * Buttons act through text commands sent to the command router, while faders, title, take
 * selection and waveform position are set directly on the recorder. A 100 ms timer polls the
 * answers still pending and rereads the recorder. The recorder's own thread reports by posted
 * messages, which DoProcessMessage turns into the mix editor, a progress or error window, or the
 * end of the dialog. Until that end arrives and sets fFinished, closing the window merely sends a
 * cancel command.
 */
#include "modules/VoiceTracking/GUI/VTRecorderForm.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/messages/Messages.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/GuardedApplication.h"
#include "GUI/Framework/Peakmeter.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WorkerProgress.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/MixEditor/MultiWaveformEditor.h"
#include "GUI/Waveform/ProgressBar.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "GUI/Waveform/WaveformSkin.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "modules/VoiceTracking/VTMicLevels.h"

namespace skarvel {

namespace {

// Strings outside Qt are UTF-8 std::string, which fromStdString expects. T looks the text up with
// Translate before converting, so its argument must be the untranslated text.
QString Q(const std::string& iText) { return QString::fromStdString(iText); }
QString T(const char* iText) { return Q(Translate(iText)); }

// Indexed by the band number that BuildBand gets: 0 and 1 are the players, 2 is the microphone.
constexpr const char* kBandNames[3] = {"A", "B", "M"};
// Where the window's place is kept.
constexpr const char* kPlacementSection = "VTRecorder";

// The table below is indexed by TVTFormButton, so its rows must keep the order of that enum.
// BuildBand also relies on three consecutive rows per band: band 1 takes rows 3 to 5. A row moved
// on one side only would put a wrong command behind a caption.
struct TButtonInfo {
  const char* Caption;
  const char* Command;
};
// Captions with their keys (Alt + the underlined letter) and the commands they send.
constexpr TButtonInfo kButtons[VT_FORM_BUTTON_COUNT] = {
    {"&Play A", "VT PLAYER A START"},   {"&Fade A", "VT PLAYER A FADEOUT"}, {"S&top A", "VT PLAYER A STOP"},
    {"Pla&y B", "VT PLAYER B START"},   {"Fa&de B", "VT PLAYER B FADEOUT"}, {"Sto&p B", "VT PLAYER B STOP"},
    {"&Record", "VT RECORD START"},     {"Stop &Recording", "VT RECORD STOP"},
    {"Discard Recordin&g", "VT RECORD CANCEL"},
    {"&EDIT", "VT EDIT"},               {"&SAVE", "VT SAVE"},               {"&CANCEL", "VT CANCEL"},
};

// "1:05.3", "0:07.0": minutes, seconds and tenths.
std::string Tenths(double iSeconds) {
  // Rounding down keeps a countdown from showing more time than is left, and a negative time
  // becomes 0. For 65.37 s there are 653 tenths: 653 / 600 gives 1 minute, 65 % 60 gives 5 seconds
  // and 653 % 10 gives 3, so the text is "1:05.3". Hours appear from 36000 tenths on.
  const auto tenths = static_cast<long long>(std::floor(std::max(0.0, iSeconds) * 10));
  const long long h = tenths / 36000, m = tenths / 600 % 60, s = tenths / 10 % 60, t = tenths % 10;
  char text[48];
  if (h > 0) std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", h, m, s, t);
  else std::snprintf(text, sizeof text, "%lld:%02lld.%lld", m, s, t);
  return text;
}

// "0:07", "1:05:12": whole seconds.
std::string Seconds(double iSeconds) {
  // The time is rounded before it is split, so the seconds carry over properly: 59.6 becomes 60
  // and prints "1:00", not "0:60".
  const auto seconds = static_cast<long long>(std::llround(std::max(0.0, iSeconds)));
  char text[48];
  if (seconds >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  else std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
  return text;
}

// "-6.5 dB"
QString DBText(double iDB) { return QString::number(iDB, 'f', 1) + " dB"; }

// A slot without a player counts as not playing, so callers need no null check of their own.
bool Playing(const ISourceControlPtr& iPlayer) { return iPlayer && iPlayer->IsPlaying(); }

// The microphone's level over the last 10 seconds of the recording, one
// peak per pixel, in the waveform skin's background and line colours.
class TVTMicWaveform : public QWidget {
public:
  TVTMicWaveform(QWidget* iParent, IInstanceData& iInstance, std::shared_ptr<TVTMicLevels> iLevels)
      : QWidget(iParent), fLevels(std::move(iLevels)), fColors(GetInstanceSkinColors(iInstance)) {
    try {
      if (IConfigValuesPtr values = GetSkinSectionValues(iInstance, "Waveform")) fSkin.LoadSkin(*values, "");
    } catch (const std::exception&) {
      // without the core GUI module: the skin's defaults
    }
    setMinimumHeight(40);
    // Qt does not clear the background of a widget with this attribute, so paintEvent has to cover
    // the whole rectangle itself. That is why it fills before it returns for missing levels.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void resizeEvent(QResizeEvent* iEvent) override {
    QWidget::resizeEvent(iEvent);
    // paintEvent draws peak i in pixel column i without scaling, so the levels have to know the
    // current width after every resize.
    if (fLevels) fLevels->SetWidth(width());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ColorToQColor(fColors->GetEffectiveColor(fSkin.Colors[wcBackground])));
    if (!fLevels) return;
    painter.setPen(ColorToQColor(fColors->GetEffectiveColor(fSkin.Colors[wcNormal])));
    const std::vector<float> peaks = fLevels->Peaks();
    const int h = height() - 2;
    for (size_t i = 0; i < peaks.size(); ++i) {
      // Each peak becomes a vertical line mirrored around the middle. With h = 38, a peak of 0.5
      // runs from 9 to 28 and a peak of 1 from 0 to 38; silence still gives a short line from 19
      // to 20, because bottom is at least h / 2 + 1. Peaks above 1 run past the widget's edge, and
      // the limit of 2 bounds how far.
      const double e = std::clamp(static_cast<double>(peaks[i]), -2.0, 2.0);
      const int top = static_cast<int>(h / 2.0 * (1 - e));
      const int bottom = std::max(h / 2 + 1, static_cast<int>(h / 2.0 * (1 + e)));
      painter.drawLine(static_cast<int>(i), top, static_cast<int>(i), bottom);
    }
  }

private:
  std::shared_ptr<TVTMicLevels> fLevels;
  ISkinColorsPtr fColors;
  TWaveformSkin fSkin;
};

// A player's progress: what has played, the part after the outro and the
// countdown to the ramp, as the module's progress bar options ask.
class TVTProgressBar : public QWidget {
public:
  // The bar keeps a reference to the instance, which must outlive it, and its own hold on the
  // recorder beside the window's.
  TVTProgressBar(QWidget* iParent, IInstanceData& iInstance, TVTRecorderPtr iRecorder, TVTSlot iSlot,
                 TProgressBarOptions iOptions)
      : QWidget(iParent),
        fInstance(iInstance),
        fRecorder(std::move(iRecorder)),
        fSlot(iSlot),
        fOptions(iOptions),
        fColors(GetInstanceSkinColors(iInstance)),
        fSkin(TProgressBarSkin::CreateDefault()) {
    setFixedHeight(12);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    try {
      // Item and source are fetched anew at each paint, so the bar follows the recorder when a
      // slot's content changes. Tick triggers the repaint.
      DrawProgressBar(fRecorder->GetSlotItem(fSlot), fInstance, fRecorder->GetSlotSource(fSlot), true, fOptions,
                      *fColors, fSkin, rect(), painter);
    } catch (const std::exception&) {
      // A source that cannot tell its position shows no progress this time.
      painter.fillRect(rect(), palette().window());
    }
  }

private:
  IInstanceData& fInstance;
  TVTRecorderPtr fRecorder;
  TVTSlot fSlot;
  TProgressBarOptions fOptions;
  ISkinColorsPtr fColors;
  TProgressBarSkin fSkin;
};

// What the recorder's thread tells the window: the start of long work with
// its progress, or a problem to show.
struct TVTNotice {
  // One notice serves two purposes, and Problem decides which: ShowNotice treats a non-empty
  // Problem as an error to show, and otherwise reads Title and Progress as the start of long work.
  std::string Title;
  // Held weakly so that a notice waiting in the queue does not keep the indicator alive. The
  // recorder's side holds the strong pointer, and an expired one here means that the work is
  // already over.
  std::weak_ptr<TWorkerProgressIndicator> Progress;
  std::string Problem;
};

}  // namespace

TVTRecorderForm::TVTRecorderForm(QWidget* iOwner, IInstanceData& iInstance, const IPlaylistItemPtr& iItemA,
                                 const IPlaylistItemPtr& iItemB)
    : QDialog(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()) {
  // The recorder and the module come first because BuildBand reads players, items, microphone
  // levels and options from them. When opening throws, no control has been built yet.
  fRecorder = OpenVTRecorder(iInstance, iItemA, iItemB);
  fModule = GetVTModule(iInstance);
  setWindowTitle(T("Voice Track Recorder"));
  resize(820, 620);
  // Passing the dialog as parent installs this as its layout. BuildBand finds it again through
  // layout() and casts it to QVBoxLayout, so it must exist, with this type, before the bands are
  // built.
  auto* layout = new QVBoxLayout(this);
  for (int band = 0; band < 3; ++band) BuildBand(this, band);

  fTakes = new QTreeWidget(this);
  fTakes->setColumnCount(3);
  fTakes->setHeaderLabels({T("Take"), T("Duration"), QString()});
  fTakes->setRootIsDecorated(false);
  fTakes->header()->setStretchLastSection(true);
  fTakes->setMinimumHeight(90);
  layout->addWidget(fTakes, 1);
  // Runs for a click by the user and also when UpdateTakes selects a row itself. With no current
  // row the index is -1 and the recorder's focus is left alone.
  connect(fTakes, &QTreeWidget::currentItemChanged, this, [this] {
    const int index = fTakes->currentItem() ? fTakes->indexOfTopLevelItem(fTakes->currentItem()) : -1;
    if (index >= 0) fRecorder->SetFocusedTake(index);
    UpdateControls();
  });
  connect(fTakes, &QTreeWidget::itemDoubleClicked, this, [this] { SendCommand("VT EDIT"); });

  auto* titleRow = new QHBoxLayout();
  auto* titleCaption = new QLabel(T("Title:"), this);
  fTitle = new QLineEdit(Q(fRecorder->GetTitle()), this);
  titleCaption->setBuddy(fTitle);
  titleRow->addWidget(titleCaption);
  titleRow->addWidget(fTitle, 1);
  layout->addLayout(titleRow);
  // textEdited fires for typing but not for setText, so only the user's own changes are passed on
  // to the recorder.
  connect(fTitle, &QLineEdit::textEdited, this, [this](const QString& iText) { fRecorder->SetTitle(iText.toStdString()); });

  auto* buttonRow = new QHBoxLayout();
  for (TVTFormButton b : {vbEdit, vbSave, vbCancel}) {
    auto* button = new QPushButton(T(kButtons[b].Caption), this);
    button->setMinimumSize(96, 36);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the title
    // field would then press one of them and send its command.
    button->setAutoDefault(false);
    fButtons[b] = button;
    connect(button, &QPushButton::clicked, this, [this, b] { SendCommand(kButtons[b].Command); });
  }
  buttonRow->addWidget(fButtons[vbEdit]);
  buttonRow->addStretch(1);
  buttonRow->addWidget(fButtons[vbSave]);
  buttonRow->addWidget(fButtons[vbCancel]);
  layout->addLayout(buttonRow);

  fStatusBar = new QStatusBar(this);
  fStatus = new QLabel(fStatusBar);
  fStatusBar->addWidget(fStatus, 1);
  layout->addWidget(fStatusBar);

  // The recorder calls these on its own thread; they reach the window through its queue.
  const TMessageHandle queue = GetMessageHandle();
  // The callbacks below capture the instance and the queue's handle instead of this, since they
  // run on the recorder's thread, where the window's widgets must not be touched.
  IInstanceData* instance = &iInstance;
  fRecorder->SetOnEdit([instance, queue](const TVTRecorder::TEditRequest& iRequest) {
    // A post that is refused is raised as an exception, so the edit request fails visibly on the
    // recorder's side instead of vanishing.
    if (!instance->GetMessageDispatcher().PostMessage(
            queue, TMessageRec::Create(0, MSG_EDIT_PLAYLISTITEM, WrapData(iRequest))))
      throw EMessage("The voice-track recorder's window is closed.");
  });
  fRecorder->SetOnClose([instance, queue](TVTRecorderResult iResult) {
    instance->GetMessageDispatcher().PostMessage(
        queue, TMessageRec::Create(0, MSG_VT_STOP, MakeVariantArray({static_cast<int32_t>(iResult)}), nullptr));
  });
  // Long work and problems on the recorder's thread are queued to this window,
  // so that the recorder never waits for it.
  TVTFeedback feedback;
  // The indicator goes back to the recorder, while the notice carries a weak reference to it for
  // the window. When the post fails, no window could show the progress, and the recorder gets a
  // null indicator.
  feedback.CreateProgress = [instance, queue](const std::string& iTitle) -> IProgressIndicatorPtr {
    auto progress = std::make_shared<TWorkerProgressIndicator>();
    if (!instance->GetMessageDispatcher().PostMessage(
            queue, TMessageRec::Create(0, MSG_DATA_READY, WrapData(TVTNotice{iTitle, progress, {}}))))
      return nullptr;
    return progress;
  };
  feedback.Problem = [instance, queue](const std::string& iText) {
    instance->GetMessageDispatcher().PostMessage(queue,
                                                 TMessageRec::Create(0, MSG_DATA_READY, WrapData(TVTNotice{{}, {}, iText})));
  };
  fRecorder->SetFeedback(std::move(feedback));
  // SAVE writes the voice to its file before the window closes: a failure
  // or a cancel leaves the window open with every take.
  fRecorder->SetEncodeOnSave(true);
  // What could not be opened is told once the window shows ("Error opening ...").
  fOpenErrors = fRecorder->GetOpenErrors();

  fTimer = new TClockTimer(this);
  // Ten updates a second match the tenths that the time panels show. The direct call of
  // UpdateControls below fills the window before the first tick.
  fTimer->setInterval(100);
  connect(fTimer, &TClockTimer::timeout, this, [this] { Tick(); });
  fTimer->start();
  UpdateControls();
}

// The timer is stopped first, so no tick meets a half-dismantled window. The position is saved
// only if the window was shown at least once, because fPlaced is set in showEvent; otherwise a
// window that never appeared would overwrite the stored place.
TVTRecorderForm::~TVTRecorderForm() {
  fTimer->stop();
  try {
    if (auto config = Instance().GetConfig(); config && fPlaced) SaveFormPosition(*config, kPlacementSection, fPlacement);
  } catch (const std::exception&) {
    // its place is a convenience
  }
  // The editor and the progress window are deleted here rather than left to ~QWidget. Their
  // callbacks write to members of this form, which would already be gone when the base class
  // deletes its children. Both pointers may be null, which delete accepts.
  delete std::exchange(fMixEditor, nullptr);
  delete fProgress.data();
  if (fRecorder) {
    // The callbacks are detached before the recording is cancelled below, so that what the cancel
    // reports is no longer posted to a window that is closing.
    fRecorder->SetOnEdit(nullptr);
    fRecorder->SetOnClose(nullptr);
    fRecorder->SetFeedback({});
    try {
      // A window closed without Save or Cancel (its owner went) cancels the recorder without asking.
      if (fRecorder->GetResult() == vrrOpen && fRecorder->IsRecording()) fRecorder->DoAction(vtaRecordCancel);
    } catch (const std::exception& e) {
      ReportWindowError(e.what());
    }
  }
  // Gives up the window's own hold. The progress bars have theirs until ~QWidget deletes them with
  // the bands.
  fRecorder.reset();
}

// Builds one row: name, titles and waveform or microphone level, meter, fader for a player, time
// and three buttons. The widgets go into the member arrays at the band's index, where
// UpdateControls expects all of them without null checks.
void TVTRecorderForm::BuildBand(QWidget* iParent, int iBand) {
  auto* band = new QWidget(iParent);
  auto* row = new QHBoxLayout(band);
  row->setContentsMargins(0, 0, 0, 0);
  auto* name = new QLabel(Q(kBandNames[iBand]), band);
  QFont font = name->font();
  font.setPointSizeF(font.pointSizeF() * 2);
  font.setBold(true);
  name->setFont(font);
  name->setMinimumWidth(32);
  name->setAlignment(Qt::AlignCenter);
  row->addWidget(name);

  auto* middle = new QVBoxLayout();
  const bool player = iBand < 2;
  // Band and slot numbers are the same for the two players. For band 2 the value names no player,
  // and it is used in the player branches alone.
  const auto slot = static_cast<TVTSlot>(iBand);
  if (player) {
    fTitles[slot] = new QLabel(band);
    middle->addWidget(fTitles[slot]);
    auto* waveform = new TWaveformDisplay(band, Instance());
    waveform->setMinimumHeight(70);
    fWaveforms[slot] = waveform;
    waveform->SetItem(fRecorder->GetSlotItem(slot));
    waveform->OnGetPosition = [this, slot]() -> double {
      ISourceControlPtr control = fRecorder->GetPlayer(slot);
      // The waveform asks for the position when it needs it, and -1 stands for a slot without a
      // player.
      return control ? control->GetPosition() : -1.0;
    };
    waveform->OnSetPosition = [this, slot](double iPosition) {
      ISourceControlPtr control = fRecorder->GetPlayer(slot);
      // A position chosen in the waveform is ignored while recording, so a stray click cannot make
      // a player jump under the voice being recorded.
      if (control && !fRecorder->IsRecording()) control->SetPosition(iPosition);
    };
    middle->addWidget(waveform, 1);
    // The module's options name the same choices as the bar's own.
    const auto barOptions = fModule ? TProgressBarOptions::FromOrdinals(fModule->GetProgressBarOptions().Ordinals())
                                    : TProgressBarOptions{pboEnabled, pboRamp, pboSplit};
    fProgressBars[slot] = new TVTProgressBar(band, Instance(), fRecorder, slot, barOptions);
    fProgressBars[slot]->setVisible(barOptions.Contains(pboEnabled));
    middle->addWidget(fProgressBars[slot]);
  } else {
    auto* hint = new QLabel(T("Microphone"), band);
    middle->addWidget(hint);
    fMicWaveform = new TVTMicWaveform(band, Instance(), fRecorder->GetMicLevels());
    middle->addWidget(fMicWaveform, 1);
  }
  row->addLayout(middle, 1);

  auto* meter = new TPeakmeter(band, Instance().GetConfig().get());
  meter->SetOrientation(poVertical);
  meter->setMinimumWidth(16);
  fMeters[static_cast<size_t>(iBand)] = meter;
  if (player) {
    // The meter is connected to its level source once, while the band is built. A slot with no
    // player gets none and stays muted through UpdateControls.
    if (ISourceControlPtr control = fRecorder->GetPlayer(slot)) meter->SetLevelInfo(control->GetLevelInfo());
  } else if (IRecordDevicePtr device = fRecorder->GetRecordDevice()) {
    try {
      meter->SetLevelInfo(device->GetLevelInfo());
    } catch (const std::exception&) {
      // A closed input shows no level.
    }
  }
  row->addWidget(meter);

  if (player) {
    auto* fader = new QSlider(Qt::Vertical, band);
    fader->setRange(0, 100);
    fader->setInvertedAppearance(true);  // the top is 0 dB, position 0
    fader->setMinimumHeight(70);
    fader->setToolTip("0.0 dB");
    fVolume[slot] = fader;
    connect(fader, &QSlider::valueChanged, this, [this, slot](int iValue) { FaderMoved(slot, iValue); });
    row->addWidget(fader);
  }

  auto* panel = new QVBoxLayout();
  auto* time = new QLabel(band);
  time->setMinimumWidth(120);
  time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont timeFont = time->font();
  timeFont.setPointSizeF(timeFont.pointSizeF() * 1.4);
  time->setFont(timeFont);
  fTimes[static_cast<size_t>(iBand)] = time;
  panel->addWidget(time);
  auto* buttons = new QHBoxLayout();
  // Band 0 gets buttons 0 to 2, band 1 gets 3 to 5 and the microphone gets 6 to 8, vbRecordStart
  // to vbRecordCancel. The constructor adds the remaining three.
  const int first = iBand * 3;
  for (int b = first; b < first + 3; ++b) {
    auto* button = new QPushButton(T(kButtons[b].Caption), band);
    button->setMinimumSize(72, 40);
    button->setAutoDefault(false);
    // Start and stop of the players, and the record button, show their state pressed.
    button->setCheckable(b % 3 == 0 || (player && b % 3 == 2));
    fButtons[static_cast<size_t>(b)] = button;
    const std::string command = kButtons[b].Command;
    connect(button, &QPushButton::clicked, this, [this, button, command] {
      // The checked look follows the recorder, not the click.
      if (button->isCheckable()) button->setChecked(!button->isChecked());
      SendCommand(command);
    });
    buttons->addWidget(button);
  }
  panel->addLayout(buttons);
  row->addLayout(panel);
  static_cast<QVBoxLayout*>(layout())->addWidget(band, player ? 2 : 1);
}

// Turns the fader's position into a level: position 0 of 100 is full scale 1.0, position 25 is
// scale 0.75, which ScaleToDB converts to decibels. While fNoFeedback is set, the move came from
// UpdateControls and must not be written back to the recorder.
void TVTRecorderForm::FaderMoved(TVTSlot iSlot, int iValue) {
  if (fNoFeedback || !fRecorder) return;
  const double db = ScaleToDB(0, 1.0 - static_cast<double>(iValue) / fVolume[iSlot]->maximum());
  // The fader is the recorder's own control; its level is set here, as a remote's VOLUME command would.
  fRecorder->SetVolume(iSlot, "GUI", db);
  fVolume[iSlot]->setToolTip(DBText(db));
}

// Sends the command and keeps its result for CheckPending, because the answer may come later than
// this call returns. A result that has not succeeded and carries no Outcome has nothing to wait
// for and is reported at once.
void TVTRecorderForm::SendCommand(const std::string& iCommand) {
  auto router = Instance().GetService<ICommandRouter>();
  if (!router) {
    ReportWindowError(iCommand + ": no command router is running.");
    return;
  }
  auto result = std::make_shared<TCommandResult>(router->ExecuteCommand(iCommand));
  if (!result->Succeeded() && !result->Outcome) {
    ReportWindowError(result->Message());
    return;
  }
  fPending.emplace_back(iCommand, result);
}

void TVTRecorderForm::CheckPending() {
  // WaitHandled(0) asks without waiting, so the GUI thread is not held up by a command still at
  // work. The index advances only past unanswered entries, since erasing an answered one moves the
  // next into its place.
  for (size_t i = 0; i < fPending.size();) {
    if (!fPending[i].second->WaitHandled(0)) {
      ++i;
      continue;
    }
    // The entry is copied and removed before anything is reported. Should reporting let the timer
    // run again, the same answer is not met twice.
    const auto done = fPending[i];
    fPending.erase(fPending.begin() + static_cast<std::ptrdiff_t>(i));
    if (done.second->Succeeded()) continue;
    // The user's own No to the save or cancel question is no fault to tell.
    const int declined = fRecorder ? fRecorder->GetDeclinedQuestions() : 0;
    // The recorder counts declined questions and fDeclinedSeen holds the count already met. If the
    // count goes from 0 to 1, this failure is passed over in silence; a later failure with the
    // count still at 1 is reported.
    if (declined > fDeclinedSeen) {
      fDeclinedSeen = declined;
      continue;
    }
    ReportWindowError(done.second->Message());
  }
}

// Answers are checked before the controls are refreshed. Once fFinished is set, the controls are
// left alone and the timer runs on just until the last pending command is answered.
void TVTRecorderForm::Tick() {
  CheckPending();
  // After the end only the answers of commands still out are awaited.
  if (fFinished) {
    if (fPending.empty()) fTimer->stop();
    return;
  }
  UpdateControls();
  // The microphone's level moves on while it records; the players' progress while they play.
  if (fMicWaveform && fRecorder && fRecorder->IsRecording()) fMicWaveform->update();
  for (QWidget* bar : fProgressBars)
    if (bar && bar->isVisible()) bar->update();
}

// Derives the whole state of the controls from the recorder at each call instead of tracking
// changes. A change made by a remote command therefore shows up here too, at the latest with the
// next tick.
void TVTRecorderForm::UpdateControls() {
  if (!fRecorder) return;
  // While the input starts, the record button shows pressed and the take's buttons wait.
  const bool recording = fRecorder->IsRecording() || fRecorder->IsStartingRecording();
  // While the last recording becomes its take, no other starts and the takes wait.
  // While the saved take is written to its file, nothing else starts.
  const bool busy = recording || fRecorder->IsBuildingTake() || fRecorder->IsSaving();
  const bool open = fRecorder->GetResult() == vrrOpen;
  const ISourceControlPtr a = fRecorder->GetPlayer(slotA);
  const ISourceControlPtr b = fRecorder->GetPlayer(slotB);
  const bool aPlays = Playing(a), bPlays = Playing(b);
  // Fading is tested apart from playing, so that player A can still be stopped in the middle of
  // its fade-out.
  const bool aFading = a && a->GetState() == scsFading;
  const auto button = [this](TVTFormButton i) { return fButtons[static_cast<size_t>(i)]; };
  // While recording, the two players have different rules. A may be faded or stopped but not
  // started again, and B may be started but neither faded nor stopped.
  button(vbPlayerAStart)->setEnabled(open && a && !recording);
  button(vbPlayerAFadeOut)->setEnabled(open && aPlays);
  button(vbPlayerAStop)->setEnabled(open && (aPlays || aFading));
  button(vbPlayerBStart)->setEnabled(open && b);
  button(vbPlayerBFadeOut)->setEnabled(open && b && !recording);
  button(vbPlayerBStop)->setEnabled(open && b && !recording);
  button(vbRecordStart)->setEnabled(open && !busy);
  // Because recording also covers the time in which the input starts, the user can already stop or
  // discard then.
  button(vbRecordStop)->setEnabled(open && recording);
  button(vbRecordCancel)->setEnabled(open && recording);
  button(vbPlayerAStart)->setChecked(aPlays);
  button(vbPlayerBStart)->setChecked(bPlays);
  // A stopped player's stop button is pressed.
  button(vbPlayerAStop)->setChecked(a && !aPlays);
  button(vbPlayerBStop)->setChecked(b && !bPlays);
  button(vbRecordStart)->setChecked(recording);
  const bool showTitles = fModule && fModule->GetOptions().Contains(vtoShowTitle);
  const bool focused = fRecorder->GetFocusedTake() >= 0;
  button(vbEdit)->setEnabled(open && focused && !busy);
  button(vbSave)->setEnabled(open && focused && !busy);
  button(vbCancel)->setEnabled(open && !busy);
  for (int s = 0; s < 2; ++s) {
    const ISourceControlPtr player = s == 0 ? a : b;
    fVolume[s]->setEnabled(open && player);
    fMeters[static_cast<size_t>(s)]->SetMuted(!Playing(player));
    // A remote's VOLUME command moves the fader too.
    const double db = fRecorder->GetVolume(static_cast<TVTSlot>(s));
    // The inverse of FaderMoved: scale 0.75 gives (1 - 0.75) * 100 = position 25. A level above
    // full scale would give a negative position and is held at 0.
    const int position = std::clamp(
        static_cast<int>(std::lround((1.0 - DBToScale(0, db)) * fVolume[s]->maximum())), 0, fVolume[s]->maximum());
    // The fader has whole steps and the recorder's level need not fall on one. It is moved only if
    // the level of its present step differs by more than 0.05 dB, so rounding alone does not make
    // it jump under the user's hand.
    if (position != fVolume[s]->value() &&
        std::abs(ScaleToDB(0, 1.0 - static_cast<double>(fVolume[s]->value()) / fVolume[s]->maximum()) - db) > 0.05) {
      // setValue calls FaderMoved at once. Without the flag, the rounded step would replace the
      // level that was set: scale 0.704 lands on position 30 and would be written back as 0.70.
      fNoFeedback = true;
      fVolume[s]->setValue(position);
      fNoFeedback = false;
      fVolume[s]->setToolTip(DBText(db));
    }
    const IPlaylistItemPtr item = fRecorder->GetSlotItem(static_cast<TVTSlot>(s));
    fTitles[static_cast<size_t>(s)]->setVisible(showTitles);
    fTitles[static_cast<size_t>(s)]->setText(item ? Q(GetItemTitleArtist(item)) : T("(no item)"));
  }
  // The tick is taken when an update first sees the recording, and 0 stands for no recording. This
  // must precede UpdateTimes, which shows the microphone's time from it.
  if (recording && fRecordStartTick == 0) fRecordStartTick = TickCount64();
  if (!recording) fRecordStartTick = 0;
  UpdateTakes();
  UpdateTimes();
  // A repaint makes the waveforms ask for the player's position again through OnGetPosition.
  for (auto* waveform : fWaveforms) waveform->update();
}

// Brings the list in line with the recorder. Rows are rebuilt when the number of takes differs
// from the number shown, so that the regular ticks do not disturb selection and scrolling.
void TVTRecorderForm::UpdateTakes() {
  const std::vector<TVTTake> takes = fRecorder->GetTakes();
  const int focus = fRecorder->GetFocusedTake();
  if (static_cast<int>(takes.size()) != fShownTakes) {
    fTakes->clear();
    QIcon icon;
    try {
      icon = TSVGCache::Instance().CreateImageList(22, {"itemtype\\voice"}).front();
    } catch (const std::exception&) {
      // a take without its picture
    }
    for (const TVTTake& take : takes) {
      auto* row = new QTreeWidgetItem(fTakes);
      row->setIcon(0, icon);
      row->setText(0, T("Take %d").replace("%d", QString::number(take.TakeNo)));
      row->setText(1, Q(Seconds(take.ItemMic ? take.ItemMic->GetDuration() : 0)));
    }
    fShownTakes = static_cast<int>(takes.size());
    // -1 can be a real answer, meaning that no take has the focus, so -2 is used to make the
    // comparison below fail and the row to be selected again in the new list.
    fShownFocus = -2;
  }
  // Takes and focus are read in two separate calls, so a focus beyond the rows shown is left for a
  // later update.
  if (focus != fShownFocus && focus < fTakes->topLevelItemCount()) {
    // Stored before the row is selected, because setCurrentItem triggers the list's handler, which
    // calls UpdateControls and with it this method again. The nested call then finds the focus
    // already shown.
    fShownFocus = focus;
    if (focus >= 0) {
      QTreeWidgetItem* row = fTakes->topLevelItem(focus);
      fTakes->setCurrentItem(row);
      fTakes->scrollToItem(row);
    }
  }
}

void TVTRecorderForm::UpdateTimes() {
  const ISourceControlPtr a = fRecorder->GetPlayer(slotA);
  const ISourceControlPtr b = fRecorder->GetPlayer(slotB);
  const IPlaylistItemPtr itemA = fRecorder->GetSlotItem(slotA);
  // Player A counts down to the item's display end: an end of 200 s and a position of 134.5 s show
  // "- 1:05.5". Past the end, Tenths holds the text at "- 0:00.0".
  fTimes[0]->setText(a && itemA ? Q("- " + Tenths(itemA->GetEffectiveDisplayEnd() - a->GetPosition())) : QString());
  // B: the countdown to the ramp of the caller's item while one lies ahead, else how far B has played.
  std::string ramp;
  if (b)
    ramp = FormatRampTimeValues(fRecorder->GetOriginalItem(slotB), fRecorder->GetSlotSource(slotB), "hh:n!n:ss.u",
                                "/", false, true, false);
  fTimes[1]->setText(b ? Q(ramp.empty() ? "+ " + Tenths(b->GetPosition()) : "R " + ramp) : QString());
  // The ticks are milliseconds: 83450 of them are 83.45 s and show "1:23.4".
  fTimes[2]->setText(fRecordStartTick ? Q(Tenths(static_cast<double>(TickCount64() - fRecordStartTick) / 1000.0))
                                      : QStringLiteral("--"));
  fStatus->setText(T("RAM: %d MB").replace("%d", QString::number(GetAvailablePhysicalMemory() / (1024 * 1024))));
}

void TVTRecorderForm::OpenEditor(const TVTRecorder::TEditRequest& iRequest) {
  // There is one editor at a time. If it is still open, it is brought to the front and the new
  // request is dropped, so work in progress there is not replaced.
  if (fMixEditor) {
    fMixEditor->raise();
    return;
  }
  IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
  for (const IPlaylistItemPtr& item : iRequest.Items) playlist->Add(item);
  fMixEditor = new TMixEditorForm(this, Instance());
  fMixEditor->setAttribute(Qt::WA_DeleteOnClose);
  fMixEditor->SetMode(wemPlaylistExpanded);
  fMixEditor->SetPlaylist(playlist);
  // WA_DeleteOnClose frees the editor when it is closed. Clearing the pointer here lets the next
  // EDIT open a new one and keeps MixEditor() from returning a deleted window.
  connect(fMixEditor, &QObject::destroyed, this, [this] { fMixEditor = nullptr; });
  if (iRequest.ZoomWidth > 0) fMixEditor->WaveformEditor()->ZoomTo(iRequest.ZoomStart, iRequest.ZoomWidth);
  // Modal to the recorder, without holding the GUI thread: the presenter edits, then returns.
  fMixEditor->open();
  fMixEditor->PlayFrom(iRequest.PlayFrom);
}

// Ends the dialog once, however often the result arrives. fFinished is set first so that
// closeEvent and reject let the window close from now on. OnFinished runs while the window is
// still needed for accept or reject below, so the caller must not delete the window inside it.
void TVTRecorderForm::Finished(TVTRecorderResult iResult) {
  if (fFinished) return;
  fFinished = true;
  UpdateControls();
  if (OnFinished) OnFinished(iResult);
  if (iResult == vrrSaved) accept();
  else QDialog::reject();
}

// The receiving end of the recorder's callbacks, on the window's own thread. Data of another type
// than expected fails the cast and is ignored, and an exception from opening the editor is
// reported here instead of leaving the message loop.
void TVTRecorderForm::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseInstanceForm::DoProcessMessage(iMessage);
  if (iMessage.MessageType == MSG_EDIT_PLAYLISTITEM) {
    if (auto request = std::dynamic_pointer_cast<TDataWrapper<TVTRecorder::TEditRequest>>(iMessage.ExtData)) {
      try {
        OpenEditor(request->Data());
      } catch (const std::exception& e) {
        ReportWindowError(e.what());
      }
    }
  } else if (iMessage.MessageType == MSG_DATA_READY) {
    ShowNotice(iMessage.ExtData);
  } else if (iMessage.MessageType == MSG_VT_STOP && iMessage.Data && !iMessage.Data->empty()) {
    Finished(static_cast<TVTRecorderResult>(iMessage.DataAt(0).AsInteger()));
  }
}

TProgressForm* TVTRecorderForm::ProgressWindow() const { return fProgress.data(); }

// Shows an error, or opens a progress window for work that is still running. The cancel flag is
// consumed by the first problem after it, so stopping the work hides that one message and later
// problems are shown again.
void TVTRecorderForm::ShowNotice(const std::shared_ptr<IInterface>& iNotice) {
  auto notice = std::dynamic_pointer_cast<TDataWrapper<TVTNotice>>(iNotice);
  if (!notice) return;
  const TVTNotice& data = notice->Data();
  try {
    if (!data.Problem.empty()) {
      // What the presenter stopped is no problem to tell.
      if (std::exchange(fProgressCanceled, false)) return;
      GetMessageDialogService()->ShowMessageBox(
          {Translate("Voice Track Recorder"), data.Problem, mbiError, {mrOK}, mrOK});
      return;
    }
    // Work that has ended meanwhile needs no window.
    if (data.Progress.expired()) return;
    // Cleared for each new piece of work, because a cancel left over from earlier work would
    // otherwise hide a real problem of this one. A progress window still there is then replaced.
    fProgressCanceled = false;
    delete fProgress.data();
    TProgressForm* window = CreateWorkerProgressForm(this, Translate(data.Title.c_str()), Instance(), data.Progress,
                                                     rmPercent, [this] { fProgressCanceled = true; });
    // Held in a QPointer, which turns null by itself when the window is deleted elsewhere, so
    // ProgressWindow() and the destructor do not meet a stale pointer.
    fProgress = window;
    window->show();
  } catch (const std::exception& e) {
    ReportWindowError(e.what());
  }
}

void TVTRecorderForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  FormShow();
  // Where the presenter left it last time.
  if (!fPlaced) {
    // Set before restoring, so that a failed restore is not retried and a window hidden and shown
    // again stays where the user moved it.
    fPlaced = true;
    try {
      if (auto config = Instance().GetConfig()) RestoreFormPosition(*config, kPlacementSection, fPlacement);
    } catch (const std::exception&) {
      // shown where it opened
    }
  }
  // The list is emptied as it is read, so each opening error is told at the first show and not
  // repeated at a later one.
  for (const std::string& error : std::exchange(fOpenErrors, {})) ReportWindowError(error);
}

void TVTRecorderForm::closeEvent(QCloseEvent* iEvent) {
  // Closing is CANCEL: the recorder asks when takes would be lost and says when it stays open.
  if (!fFinished) {
    // The event is refused and the decision left to the recorder. If it does cancel, its result
    // comes back as MSG_VT_STOP and Finished closes the window.
    iEvent->ignore();
    SendCommand("VT CANCEL");
    return;
  }
  QDialog::closeEvent(iEvent);
}

// QDialog calls this for the Escape key, which would otherwise hide the window while the recorder
// is still open. Finished calls QDialog::reject directly and so passes around this check.
void TVTRecorderForm::reject() {
  if (!fFinished) SendCommand("VT CANCEL");
  else QDialog::reject();
}

// The encoding runs within this call, so the function returns when it is done. The local pointer
// keeps the indicator alive until then and lets go of it even if the encoding throws.
void EncodeVoiceTrackWithProgress(IInstanceData& iInstance, QWidget* iOwner, const IFilePlaylistItemPtr& iItem) {
  std::shared_ptr<TProgressFormIndicator> progress =
      CreateProgressFormIndicator(iInstance, iOwner, Translate("Encode audio"), acAlways, false);
  SaveVoiceTrackRecording(iInstance, iItem, progress);
}

}  // namespace skarvel

/*
 * Puts a recorder on screen and edits its settings. The window creates its own TAircheckRecorder;
 * clicks go through ButtonClicked to the recorder, while messages from the observed recorder and a
 * one-second timer bring its state back through UpdateButtons and UpdateDisplay. The settings
 * dialog reaches the same recorder through the window it configures, loads it into fields and a
 * working copy of the encoder settings, and writes them back in DoSave. The action dialog links a
 * single field to the action's remote ID.
 */
#include "modules/AircheckRecorder/GUI/AircheckRecorderWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/LogInterfaceConfigForm.h"
#include "GUI/Framework/Peakmeter.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "modules/BassAudio/EncoderSettings.h"

namespace skarvel {

namespace {

QString AirText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// The toolbar's pictures, unless the site brought its own.
void AddAircheckRecorderIcons() {
  // The static initialiser runs once per process, when the first window is built; later windows
  // pass straight through.
  static const bool added = [] {
    TSVGCatalogue& catalogue = TSVGCatalogue::Instance();
    QByteArray svg;
    const auto add = [&](const char* iName, const char* iBody) {
      // A picture already in the catalogue under this name wins; whatever Find puts into svg is
      // not used.
      if (catalogue.Find(iName, svg)) return;
      catalogue.Add(iName, QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 48 48\" width=\"48\" "
                                      "height=\"48\">") +
                               iBody + "</svg>");
    };
    add("aircheckrecorder\\record", "<circle cx=\"24\" cy=\"24\" r=\"16\" fill=\"#e74c3c\"/>");
    add("aircheckrecorder\\pause",
        "<rect x=\"12\" y=\"10\" width=\"9\" height=\"28\" fill=\"#34495e\"/><rect x=\"27\" y=\"10\" width=\"9\" "
        "height=\"28\" fill=\"#34495e\"/>");
    add("aircheckrecorder\\open",
        "<path d=\"M6 12h14l4 4h18v22H6z\" fill=\"#f39c12\"/><path d=\"M24 22v12M18 28h12\" stroke=\"#fff\" "
        "stroke-width=\"4\"/>");
    add("aircheckrecorder\\close",
        "<rect x=\"10\" y=\"6\" width=\"28\" height=\"36\" fill=\"#7f8c8d\"/><path d=\"M17 17l14 14M31 17L17 31\" "
        "stroke=\"#fff\" stroke-width=\"4\"/>");
    return true;
  }();
  (void)added;
}

}  // namespace

// ---------------------------------------------------------------- window

TAircheckRecorderToolWindowForm::TAircheckRecorderToolWindowForm(IInstanceData& iInstance)
    : TBaseToolWindowForm(iInstance), fRecorder(CreateInstanceObject<TAircheckRecorder>(iInstance)) {
  // Must come before the loop below, which asks for the pictures by these names.
  AddAircheckRecorderIcons();
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  auto* toolbar = new QWidget(MainPanel());
  auto* toolbarLayout = new QHBoxLayout(toolbar);
  toolbarLayout->setContentsMargins(0, 0, 0, 0);
  toolbarLayout->setSpacing(2);
  const TEnumTypeInfo& buttons = EnumTypeInfo<TAircheckRecorderToolbarButton>();
  // Relies on the enum running without gaps from artbRecord = 0 to artbClose = 3, since b also
  // indexes fButtons.
  for (int b = artbRecord; b <= artbClose; ++b) {
    auto* button = new QToolButton(toolbar);
    button->setIcon(TSVGCache::Instance().GetSVG("aircheckrecorder", buttons.Key(b), false)->Icon(16));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(AirText(buttons.Caption(b)));
    button->setAccessibleName(AirText(buttons.Caption(b)));
    // Record and Pause stay pressed to show the recorder's state. Qt flips a checkable button by
    // itself on a click, so UpdateButtons must set the check again from the real state afterwards.
    button->setCheckable(b == artbRecord || b == artbPause);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A constant of this round, captured by value, so each handler keeps its own button after the
    // loop has moved on.
    const auto which = static_cast<TAircheckRecorderToolbarButton>(b);
    connect(button, &QToolButton::clicked, this, [this, which] {
      // Qt does not support exceptions that leave a slot, so whatever the recorder or the file
      // system throws has to end here.
      try {
        ButtonClicked(which);
      } catch (const std::exception& e) {
        // A failed open is shown; the recorder stays closed.
        QMessageBox::warning(this, QString::fromStdString(GetCaption()), QString::fromStdString(e.what()));
        // ButtonClicked skips its own refresh when it throws; without this call the clicked button
        // could keep a check mark that does not match the state.
        UpdateButtons();
      }
    });
    toolbarLayout->addWidget(button);
    fButtons[b] = button;
  }
  fFile = new QLabel(MainPanel());
  fFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fPeakmeter = new TPeakmeter(MainPanel(), iInstance.GetConfig().get());
  fPeakmeter->SetOrientation(poHorizontal);
  fPeakmeter->setMinimumHeight(14);
  fPeakmeter->SetMuted(true);
  layout->addWidget(toolbar);
  layout->addWidget(fFile);
  layout->addWidget(fPeakmeter, 1);

  fTimer = new TClockTimer(this);
  fTimer->setInterval(1000);
  connect(fTimer, &TClockTimer::timeout, this, [this] { UpdateDisplay(); });
  fTimer->start();
  // Lets the recorder's changes arrive in DoProcessMessage. Without a message queue the buttons
  // follow only clicks and SetConfig, since the timer refreshes just the text and the tooltip.
  if (MessageQueue()) MessageQueue()->BeginObserve(fRecorder);
  // Needs every widget created above. The new recorder is still closed, so this leaves only Open
  // enabled.
  UpdateButtons();
}

TAircheckRecorderToolWindowForm::~TAircheckRecorderToolWindowForm() {
  // Observation ends first, so that the state changes made by CloseRecording below are not sent to
  // a form that is being destroyed.
  if (MessageQueue()) MessageQueue()->EndObserve(fRecorder);
  // The meter lets go of its level source before the recording behind it is closed.
  fPeakmeter->SetLevelInfo(nullptr);
  // An exception leaving a destructor would end the program, so a failed close is written to the
  // system log, if there is one, and goes no further.
  try {
    fRecorder->CloseRecording();
  } catch (const std::exception& e) {
    if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcError, std::string("AircheckRecorder: ") + e.what());
  }
}

// Returns a reference to one function shared by all windows, so assigning to it replaces the
// dialog everywhere until it is assigned again. An empty result means that the user cancelled.
std::function<std::string(QWidget*, const std::string&, const std::string&)>&
TAircheckRecorderToolWindowForm::SaveDialogRunner() {
  static std::function<std::string(QWidget*, const std::string&, const std::string&)> runner =
      [](QWidget* iOwner, const std::string& iProposal, const std::string& iExtension) {
        QFileDialog dialog(iOwner, AirText("Select Output File"), QString::fromStdString(iProposal));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Qt adds the suffix when the name is typed without one: with the extension "mp3", "show"
        // comes back as "show.mp3".
        dialog.setDefaultSuffix(QString::fromStdString(iExtension));
        const QString upper = QString::fromStdString(iExtension).toUpper();
        // The extension "mp3" gives the filter "MP3 files (*.mp3)" before translation.
        dialog.setNameFilter(QString::fromStdString(
            TranslateFmt("%s files (*.%s)", {upper.toStdString(), iExtension})));
        dialog.selectFile(QString::fromStdString(iProposal));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().front().toStdString()
                   : std::string();
      };
  return runner;
}

// Carries out one button's command and refreshes the toolbar after it. Exceptions pass through to
// the caller, so a caller other than the click handler has to catch them and call UpdateButtons
// itself.
void TAircheckRecorderToolWindowForm::ButtonClicked(TAircheckRecorderToolbarButton iButton) {
  switch (iButton) {
    case artbRecord: fRecorder->StartRecording(); break;
    // True appends the separation silence now, at the end of this take, so the next take starts
    // after the gap.
    case artbPause: fRecorder->PauseRecording(true); break;
    case artbOpen: SetupMixerAndRecordingInteractive(); break;
    case artbClose: fRecorder->CloseRecording(); break;
  }
  UpdateButtons();
}

// Proposes the default name, lets the user choose and opens the chosen file, which leaves the
// recorder paused. After a cancel the recorder stays closed, but the proposal's folder has been
// created by then.
void TAircheckRecorderToolWindowForm::SetupMixerAndRecordingInteractive() {
  // A file can be opened only while none is open, so the call ends here before a dialog appears
  // that could lead to nothing.
  if (fRecorder->GetState() != asNotInitialized) return;
  const std::string proposal = fRecorder->GetDefaultFilename();
  // The proposal "air/show.mp3" gives the folder "air"; a bare "show.mp3" has no parent path and
  // is refused below.
  const std::filesystem::path folder = std::filesystem::path(proposal).parent_path();
  if (folder.empty()) throw EMessage("Unable to create directory");
  // Done before the dialog so that it can start in this folder. A folder that exists already is no
  // error; a failure throws and is shown by the click handler.
  std::filesystem::create_directories(folder);
  const std::string chosen =
      SaveDialogRunner()(this, proposal, fRecorder->GetEncoderSettings()->GetEffectiveExtension());
  if (!chosen.empty()) fRecorder->SetupMixerAndRecording(chosen);
}

// Derives the toolbar and the meter from the recorder's state alone, so it can be called at any
// time and as often as needed. Closed enables only Open, paused enables Record and Close, active
// enables only Pause; on the toolbar a running recording must therefore be paused before it can be
// closed.
void TAircheckRecorderToolWindowForm::UpdateButtons() {
  const TAircheckState state = fRecorder->GetState();
  fButtons[artbRecord]->setEnabled(state == asPaused);
  fButtons[artbPause]->setEnabled(state == asActive);
  fButtons[artbOpen]->setEnabled(state == asNotInitialized);
  fButtons[artbClose]->setEnabled(state == asPaused);
  fButtons[artbRecord]->setChecked(state == asActive);
  fButtons[artbPause]->setChecked(state == asPaused);
  ILevelInfoPtr level = state == asNotInitialized ? nullptr : fRecorder->GetLevelInfo();
  // This runs for each message processed, so the meter is given a source only when it differs from
  // the one it shows.
  if (level != fShownLevel) {
    fShownLevel = level;
    fPeakmeter->SetLevelInfo(level);
  }
  // A paused recorder keeps its level source, but the meter is muted until recording runs.
  fPeakmeter->SetMuted(state != asActive);
  UpdateDisplay();
}

// The timer calls this each second so that the elapsed time in the label moves on; the button
// states are left alone here.
void TAircheckRecorderToolWindowForm::UpdateDisplay() {
  fFile->setText(QString::fromStdString(fRecorder->GetDisplayText()));
  fFile->setToolTip(QString::fromStdString(fRecorder->GetCurrentFilename()));
}

void TAircheckRecorderToolWindowForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  // A command or an action may have changed the recorder's state.
  UpdateButtons();
}

// Window and recorder share one flat set of names, which is why SetConfig can hand the same values
// to both. The recorder's values are written last, so a new setting must not reuse a name of the
// window's.
IConfigValuesPtr TAircheckRecorderToolWindowForm::GetConfig() {
  IConfigValuesPtr values = inherited::GetConfig();
  IConfigValuesPtr own = fRecorder->GetConfig();
  for (int i = 0; i < own->GetCount(); ++i) values->SetValue(own->GetName(i), own->GetValueFromIndex(i));
  return values;
}

void TAircheckRecorderToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  inherited::SetConfig(iValues);
  fRecorder->SetConfig(iValues);
  // The display is brought up to date at once, without waiting for a message from the recorder.
  UpdateButtons();
}

// Fixed amounts plus the label's own height, so the result follows the font: a label 16 high gives
// 24 + 16 + 20 + 8 = 68.
int TAircheckRecorderToolWindowForm::GetPreferredHeight() { return 24 + fFile->sizeHint().height() + 20 + 8; }

// ---------------------------------------------------------------- settings dialog

TAircheckRecorderToolWindowConfigForm::TAircheckRecorderToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                             IInterfacePtr iObject, void* iData)
    : TBaseToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fEncoderSettings(CreateInstanceObject<TBassFileEncoderSettings>(iInstance)) {
  // The constructor only builds the pages and leaves the fields unfilled; DoLoad brings in the
  // values. The encoder settings created above belong to the dialog, so "Change..." does not touch
  // the recorder before DoSave.
  setWindowTitle(AirText("Configure Aircheck Recorder"));
  auto* general = new QWidget(Pages());
  auto* layout = new QVBoxLayout(general);
  auto* formatGroup = new QGroupBox(AirText("File Format"), general);
  auto* formatLayout = new QHBoxLayout(formatGroup);
  fSummary = new QLabel(formatGroup);
  auto* change = new QPushButton(AirText("Change..."), formatGroup);
  connect(change, &QPushButton::clicked, this, [this] { ChangeFileFormat(); });
  formatLayout->addWidget(fSummary, 1);
  formatLayout->addWidget(change);

  auto* audioGroup = new QGroupBox(AirText("Audio Settings"), general);
  auto* audioRows = new QFormLayout(audioGroup);
  fInput = new QComboBox(audioGroup);
  // Input n sits at index n - 1; DoLoad and DoSave both shift by one, so the order of the items
  // must stay as it is.
  for (int n = 1; n <= 8; ++n) fInput->addItem(QString::fromStdString(TranslateFmt("Aircheck Input %d", {std::to_string(n)})));
  auto* separationRow = new QWidget(audioGroup);
  auto* separationLayout = new QHBoxLayout(separationRow);
  separationLayout->setContentsMargins(0, 0, 0, 0);
  fSeparation = new QLineEdit(separationRow);
  // The validator guides typing towards 0 to 3600, but an empty field is still possible, so DoSave
  // checks the conversion again.
  fSeparation->setValidator(new QIntValidator(0, 3600, fSeparation));
  fSeparation->setMaximumWidth(80);
  separationLayout->addWidget(fSeparation);
  separationLayout->addWidget(new QLabel(AirText("seconds of silence between two recordings"), separationRow), 1);
  audioRows->addRow(AirText("Audio input:"), fInput);
  audioRows->addRow(AirText("Separation:"), separationRow);

  auto* nameGroup = new QGroupBox(AirText("Filename"), general);
  auto* nameRows = new QFormLayout(nameGroup);
  auto* folderRow = new QWidget(nameGroup);
  auto* folderLayout = new QHBoxLayout(folderRow);
  folderLayout->setContentsMargins(0, 0, 0, 0);
  fFolder = new QLineEdit(folderRow);
  auto* browse = new QPushButton("...", folderRow);
  connect(browse, &QPushButton::clicked, this, [this] { SelectFolder(); });
  folderLayout->addWidget(fFolder, 1);
  folderLayout->addWidget(browse);
  fFilenameFormat = new QLineEdit(nameGroup);
  nameRows->addRow(AirText("Output folder:"), folderRow);
  nameRows->addRow(AirText("Filename format:"), fFilenameFormat);
  nameRows->addRow(QString(), new QLabel(AirText("(extension will be added automatically)"), nameGroup));
  layout->addWidget(formatGroup);
  layout->addWidget(audioGroup);
  layout->addWidget(nameGroup);
  layout->addStretch(1);

  auto* cue = new QWidget(Pages());
  auto* cueLayout = new QVBoxLayout(cue);
  fCueSheetEnabled = new QCheckBox(AirText("Create a cue sheet file including the following item types"), cue);
  fCueSheetItemTypes = new TCheckList(cue);
  cueLayout->addWidget(fCueSheetEnabled);
  cueLayout->addWidget(fCueSheetItemTypes, 1);
  // Inserted at 0 and 1 so that these pages stand before those the base dialog brings.
  Pages()->insertTab(0, general, AirText("General"));
  Pages()->insertTab(1, cue, AirText("Cue Sheet"));
  Pages()->setCurrentIndex(0);
}

// Gives null when the configured form is not an air-check window; DoLoad and DoSave then handle
// only the inherited part.
TAircheckRecorderPtr TAircheckRecorderToolWindowConfigForm::Recorder() const {
  auto* window = dynamic_cast<TAircheckRecorderToolWindowForm*>(Form());
  return window ? window->Recorder() : nullptr;
}

void TAircheckRecorderToolWindowConfigForm::DoLoad() {
  inherited::DoLoad();
  TAircheckRecorderPtr recorder = Recorder();
  if (!recorder) return;
  RemoteIDEdit()->setText(QString::fromStdString(recorder->GetRemoteID()));
  // The clamp keeps the box on an existing item: a stored 0 becomes index 0, and a stored 12
  // becomes index 7, which is input 8.
  fInput->setCurrentIndex(std::clamp(recorder->GetInputNumber() - 1, 0, fInput->count() - 1));
  // Copies the contents into the working settings; sharing the recorder's object would make
  // changes take effect before saving.
  fEncoderSettings->Assign(recorder->GetEncoderSettings());
  fSeparation->setText(QString::number(recorder->GetSeparation()));
  fFolder->setText(QString::fromStdString(recorder->GetDefaultFolder()));
  fFilenameFormat->setText(QString::fromStdString(recorder->GetFilenameFormat()));
  fCueSheetEnabled->setChecked(recorder->GetCueSheetEnabled());
  // The order matters: the items must exist before they can be checked, and the popup menu takes
  // its initial state after the checks are set.
  FillItemTypeCheckList(Instance(), *fCueSheetItemTypes);
  fCueSheetItemTypes->SetChecked(recorder->GetCueSheetItemTypes().Ordinals());
  if (TCheckListBoxPopupMenu* menu = CheckListBoxPopupMenu(*fCueSheetItemTypes)) menu->UpdateInitialState();
  fSummary->setText(QString::fromStdString(fEncoderSettings->GetSummary()));
}

void TAircheckRecorderToolWindowConfigForm::AfterLoad() {
  inherited::AfterLoad();
  // The recorder answers to its remote ID itself; the field edits it.
  RemoteControlGroup()->setVisible(true);
  // Set again after the inherited load steps, so that this title holds whatever they did to it.
  setWindowTitle(AirText("Configure Aircheck Recorder"));
}

void TAircheckRecorderToolWindowConfigForm::DoSave() {
  inherited::DoSave();
  TAircheckRecorderPtr recorder = Recorder();
  if (!recorder) return;
  bool ok = false;
  const int separation = fSeparation->text().toInt(&ok);
  // Checked before the first setter runs, so text that is no number leaves the recorder's settings
  // as they were. The inherited settings have been saved by then.
  if (!ok) throw EConvertError("'" + fSeparation->text().toStdString() + "' is not a valid integer value");
  recorder->SetInputNumber(fInput->currentIndex() + 1);
  recorder->SetSeparation(separation);
  // Fills the recorder's existing object and does not replace it, so pointers handed out by
  // GetEncoderSettings stay valid.
  recorder->GetEncoderSettings()->Assign(fEncoderSettings);
  recorder->SetDefaultFolder(fFolder->text().toStdString());
  recorder->SetFilenameFormat(fFilenameFormat->text().toStdString());
  recorder->SetCueSheetEnabled(fCueSheetEnabled->isChecked());
  recorder->SetCueSheetItemTypes(
      TPlaylistItemTypes::FromOrdinals(fCueSheetItemTypes->Checked(recorder->GetCueSheetItemTypes().Ordinals())));
  recorder->SetRemoteID(RemoteIDEdit()->text().toStdString());
}

// Opens the dialog registered for encoder settings on the working copy. If none is registered
// nothing opens, and the summary is simply written again from unchanged settings.
void TAircheckRecorderToolWindowConfigForm::ChangeFileFormat() {
  if (IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), fEncoderSettings))
    adapter->ConfigureObject(Instance(), fEncoderSettings, nullptr);
  fSummary->setText(QString::fromStdString(fEncoderSettings->GetSummary()));
}

// Starts in the typed folder if it exists, else leaves the starting place to Qt. Cancelling
// returns an empty string and keeps the field's text.
void TAircheckRecorderToolWindowConfigForm::SelectFolder() {
  const QString start = std::filesystem::is_directory(fFolder->text().toStdString()) ? fFolder->text() : QString();
  const QString chosen = QFileDialog::getExistingDirectory(this, AirText("Select directory"), start);
  if (!chosen.isEmpty()) fFolder->setText(chosen);
}

// ---------------------------------------------------------------- action dialog

TBaseAircheckRecorderActionConfigForm::TBaseAircheckRecorderActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                             IInterfacePtr iObject, void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* general = new QWidget(Pages());
  auto* layout = new QVBoxLayout(general);
  auto* group = new QGroupBox(AirText("Remote Control"), general);
  auto* rows = new QFormLayout(group);
  fRemoteID = new QLineEdit(group);
  rows->addRow(AirText("Remote ID:"), fRemoteID);
  auto* note = new QLabel(AirText("Must match the Remote ID setting in the Aircheck Recorder configuration."), group);
  note->setWordWrap(true);
  rows->addRow(note);
  layout->addWidget(group);
  layout->addStretch(1);
  Pages()->insertTab(0, general, AirText("General"));
  // The index is looked up after the insert above, which moved the existing tabs along by one.
  Pages()->removeTab(Pages()->indexOf(ParametersPage()));
  Pages()->setCurrentIndex(0);
  // Ties the field to the "RemoteID" property that TBaseAircheckRecorderAction declares, which is
  // why this dialog has no load or save code of its own. Name and default must agree with that
  // declaration.
  Link(fRemoteID, "RemoteID", "AIRCHECK");
}

}  // namespace skarvel

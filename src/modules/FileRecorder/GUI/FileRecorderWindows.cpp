/*
 * Lets the user set up, start, watch and stop file recordings. The task dialog edits a task
 * configuration through widgets and a private set of encoder settings, and writes both back on
 * save; the start action's dialog embeds it over a copy of the action's configuration. The helper
 * window creates tasks from confirmed configurations and puts them in the module's list. The tree
 * view observes that list and rebuilds its rows on change messages, while a timer refreshes
 * durations and level bars in between. Rows refer to tasks by address and look them up in the list
 * again before use.
 */
#include "modules/FileRecorder/GUI/FileRecorderWindows.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/messages/Messages.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/LogInterfaceConfigForm.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/CueHelpers.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/FileRecorder/FileRecorderTask.h"

namespace skarvel {

namespace {

// Translates before converting, so callers pass the untranslated English text as it stands in the
// code.
QString RecText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Used on two columns. On colDuration it holds the falling level that carries over between ticks
// and reloads; on colLevel it holds what the delegate draws, and is invalid when no bar is wanted.
constexpr int kLevelRole = Qt::UserRole + 1;

// The pictures of the task states and of the toolbar, unless the site brought its own.
void AddFileRecorderIcons() {
  // The static initializer runs the lambda once per process, so the view and the helper window can
  // both call this in whichever order they are built.
  static const bool added = [] {
    TSVGCatalogue& catalogue = TSVGCatalogue::Instance();
    QByteArray svg;
    const auto add = [&](const char* iName, const char* iBody) {
      // A name the catalogue already knows is left alone, which is how a site's own picture wins
      // over the built-in one.
      if (catalogue.Find(iName, svg)) return;
      catalogue.Add(iName, QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 48 48\" width=\"48\" "
                                      "height=\"48\">") +
                               iBody + "</svg>");
    };
    // The last parts of the first three names match the task states, in the folder that Reload
    // names when it asks for the state icons; the other three are fetched by the toolbar.
    add("filerecorder\\recording", "<circle cx=\"24\" cy=\"24\" r=\"16\" fill=\"#e74c3c\"/>");
    add("filerecorder\\finished",
        "<circle cx=\"24\" cy=\"24\" r=\"20\" fill=\"#27ae60\"/><path d=\"M14 25l7 7 13-15\" stroke=\"#fff\" "
        "stroke-width=\"5\" fill=\"none\"/>");
    add("filerecorder\\error",
        "<circle cx=\"24\" cy=\"24\" r=\"20\" fill=\"#c0392b\"/><path d=\"M16 16l16 16M32 16L16 32\" stroke=\"#fff\" "
        "stroke-width=\"5\"/>");
    add("filerecorder\\add", "<path d=\"M24 8v32M8 24h32\" stroke=\"#27ae60\" stroke-width=\"7\"/>");
    add("filerecorder\\stop", "<rect x=\"10\" y=\"10\" width=\"28\" height=\"28\" fill=\"#34495e\"/>");
    add("filerecorder\\cleanup",
        "<path d=\"M30 6L20 26\" stroke=\"#8e6e3c\" stroke-width=\"5\"/><path d=\"M10 26h20l6 16H6z\" "
        "fill=\"#f1c40f\"/>");
    return true;
  }();
  (void)added;
}

// Captions for inputs 1 to 8 in order, so the list position is the input number minus one. A
// caller that puts an entry in front shifts this by one.
QStringList InputCaptions(const char* iFormat) {
  QStringList captions;
  for (int n = 1; n <= 8; ++n) captions << QString::fromStdString(TranslateFmt(iFormat, {std::to_string(n)}));
  return captions;
}

// Swaps the last extension or adds one if there is none: "show.wav" with "mp3" becomes "show.mp3",
// and so does "show". iExtension comes without its dot.
std::string ReplaceExtension(const std::string& iName, const std::string& iExtension) {
  // An unset filename must stay empty; otherwise the field would end up holding a bare ".mp3".
  if (iName.empty()) return iName;
  std::filesystem::path path(iName);
  path.replace_extension("." + iExtension);
  return path.string();
}

// Draws the level bar after the cell of a recording task.
class TLevelBarDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The base class paints first, so that background and selection lie under the bar and do not
  // cover it.
  void paint(QPainter* iPainter, const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override {
    QStyledItemDelegate::paint(iPainter, iOption, iIndex);
    const QVariant level = iIndex.data(kLevelRole);
    // UpdateLive stores an invalid value for tasks that are not recording; their cell stays
    // without a bar.
    if (!level.isValid()) return;
    // Leaves 2 pixels at the left and top and 4 at the right and bottom. In an 80 pixel wide cell
    // 74 remain, so a scale value of 0.5 draws a bar of 37 pixels.
    const QRect inner = iOption.rect.adjusted(2, 2, -4, -4);
    const int width = static_cast<int>(std::lround(DBToScale(0, level.toDouble()) * inner.width()));
    if (width > 0) iPainter->fillRect(QRect(inner.left(), inner.top(), width, inner.height()), QColor(46, 204, 113));
  }
};

}  // namespace

// Meter fall-back: a louder peak shows at once, a quieter one lets the bar sink by 2/3 dB per
// call, and -200 is the floor. From -10 a new peak of -30 gives about -10.67, while a new peak of
// -5 gives -5.
double FileRecorderDisplayedLevel(double iDisplayed, double iNew) {
  return std::max({iDisplayed - 2.0 / 3.0, iNew, -200.0});
}

// The planned part is added from one second up; 0 means recording until stopped, so only the
// actual time is shown.
std::string FileRecorderDurationText(double iActual, int iPlanned) {
  std::string text = FormatSecondsHMS(iActual);
  if (iPlanned >= 1) text += " / " + FormatSecondsHMS(iPlanned);
  return text;
}

// ---------------------------------------------------------------- task dialog

TFileRecorderTaskConfigConfigForm::TFileRecorderTaskConfigConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fSettings(CreateInstanceObject<TBassFileEncoderSettings>(iInstance)) {
  // fSettings was created above as this form's own object. The format dialog changes it freely,
  // and the configuration sees the result only in DoSave.
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* pages = new QTabWidget(MainPanel());
  layout->addWidget(pages);

  auto* general = new QWidget(pages);
  auto* generalLayout = new QVBoxLayout(general);
  // Builds an edit with a browse button and hands the edit back through oEdit. The button keeps
  // the pointer to its own edit, so the output and the copy row share this code without mixing up
  // their fields.
  const auto fileRow = [this](QWidget* iParent, QLineEdit*& oEdit) {
    auto* row = new QWidget(iParent);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    oEdit = new QLineEdit(row);
    auto* browse = new QPushButton("...", row);
    QLineEdit* edit = oEdit;
    connect(browse, &QPushButton::clicked, this, [this, edit] { SelectFile(edit); });
    rowLayout->addWidget(oEdit, 1);
    rowLayout->addWidget(browse);
    return row;
  };
  // Puts a field and its hint side by side; the stretch of 1 gives spare width to the field and
  // leaves the label at its natural size.
  const auto noted = [](QWidget* iParent, QWidget* iField, const char* iNote) {
    auto* row = new QWidget(iParent);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(iField, 1);
    rowLayout->addWidget(new QLabel(RecText(iNote), row));
    return row;
  };
  auto* recording = new QGroupBox(RecText("Recording Settings"), general);
  auto* recordingRows = new QFormLayout(recording);
  fInput = new QComboBox(recording);
  fInput->addItems(InputCaptions("File Recorder Input %d"));
  fDuration = new QLineEdit(recording);
  // Keeps typed values within the range of an int. An empty field still counts as unfinished input
  // for the validator, so it can be left empty, and DoSave turns it into 0.
  fDuration->setValidator(new QIntValidator(0, 1000000000, fDuration));
  fRecordingID = new QLineEdit(recording);
  recordingRows->addRow(RecText("Audio input:"), fInput);
  recordingRows->addRow(RecText("Output filename:"), fileRow(recording, fFilename));
  recordingRows->addRow(RecText("Duration (seconds):"), noted(recording, fDuration, "(empty = unlimited/until stopped)"));
  recordingRows->addRow(RecText("Recording ID:"), noted(recording, fRecordingID, "(optional)"));

  auto* format = new QGroupBox(RecText("File Format"), general);
  auto* formatLayout = new QVBoxLayout(format);
  fDefaultFormat = new QRadioButton(RecText("Use default file format"), format);
  fSpecifyFormat = new QRadioButton(RecText("Specify file format:"), format);
  auto* summaryRow = new QWidget(format);
  auto* summaryLayout = new QHBoxLayout(summaryRow);
  summaryLayout->setContentsMargins(0, 0, 0, 0);
  fFormatSummary = new QLineEdit(summaryRow);
  fFormatSummary->setReadOnly(true);
  auto* changeFormat = new QPushButton("...", summaryRow);
  connect(changeFormat, &QPushButton::clicked, this, [this] { ChangeFormat(); });
  summaryLayout->addWidget(fFormatSummary, 1);
  summaryLayout->addWidget(changeFormat);
  formatLayout->addWidget(fDefaultFormat);
  formatLayout->addWidget(fSpecifyFormat);
  formatLayout->addWidget(summaryRow);
  // The two radio buttons share a parent and exclude each other, so this one signal covers a
  // switch in either direction.
  connect(fSpecifyFormat, &QRadioButton::toggled, this, [this] { UpdateFormatDisplay(); });

  auto* after = new QGroupBox(RecText("After Recording"), general);
  auto* afterRows = new QFormLayout(after);
  afterRows->addRow(RecText("Save copy as:"), fileRow(after, fCopyFilename));
  fDeleteOriginal = new QCheckBox(RecText("Delete original file after copying"), after);
  afterRows->addRow(fDeleteOriginal);
  generalLayout->addWidget(recording);
  generalLayout->addWidget(format);
  generalLayout->addWidget(after);
  generalLayout->addStretch(1);
  pages->addTab(general, RecText("General"));

  auto* cue = new QWidget(pages);
  auto* cueLayout = new QVBoxLayout(cue);
  fCueSheetEnabled = new QCheckBox(RecText("Create a cue sheet file including the following item types"), cue);
  fCueSheetItemTypes = new TCheckList(cue);
  cueLayout->addWidget(fCueSheetEnabled);
  cueLayout->addWidget(fCueSheetItemTypes, 1);
  pages->addTab(cue, RecText("Cue Sheet"));

  // These fields are tied to properties of the configuration by name. Input, duration, file format
  // and item types need a conversion or a copy, so DoLoad and DoSave move them by hand; a new
  // field needs one way or the other.
  Link(fFilename, "Filename");
  Link(fRecordingID, "RecordingID");
  Link(fCopyFilename, "CopyFilename");
  Link(fCueSheetEnabled, "CueSheetEnabled");
  Link(fDeleteOriginal, "DeleteOriginalFile");
}

// Null when the edited object is not a task configuration; DoLoad and DoSave then leave their own
// fields alone.
IFileRecorderTaskConfigPtr TFileRecorderTaskConfigConfigForm::TaskConfig() const {
  return std::dynamic_pointer_cast<IFileRecorderTaskConfig>(Object());
}

// Returns a reference to the one shared function, so assigning to it replaces the save dialog for
// all forms. A replacement must return the chosen path, or an empty string for a cancelled choice.
std::function<std::string(QWidget*, const std::string&, const std::string&)>&
TFileRecorderTaskConfigConfigForm::SaveDialogRunner() {
  static std::function<std::string(QWidget*, const std::string&, const std::string&)> runner =
      [](QWidget* iOwner, const std::string& iName, const std::string& iExtension) {
        QFileDialog dialog(iOwner, RecText("Select Output File"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // Completes a name typed without an extension with that of the current format.
        dialog.setDefaultSuffix(QString::fromStdString(iExtension));
        dialog.setNameFilter(QString::fromStdString(
            TranslateFmt("%s files (*.%s)", {QString::fromStdString(iExtension).toUpper().toStdString(), iExtension})));
        if (!iName.empty()) dialog.selectFile(QString::fromStdString(iName));
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().front().toStdString()
                   : std::string();
      };
  return runner;
}

// Picks the settings whose extension the save dialog should offer: the form's own if a format is
// specified, otherwise the audio module's default. Without that module, or if asking it raises,
// the form's own settings serve, so browsing still works.
IBassFileEncoderSettingsPtr TFileRecorderTaskConfigConfigForm::CurrentSettings() const {
  if (fSpecifyFormat->isChecked()) return fSettings;
  try {
    if (IBassAudioModulePtr audio = GetBassAudioModule(Instance())) return audio->GetDefaultFileEncoderSettings();
  } catch (const std::exception&) {
  }
  return fSettings;
}

// The summary is blank while the default format is chosen, although fSettings keeps its values for
// a switch back.
void TFileRecorderTaskConfigConfigForm::UpdateFormatDisplay() {
  fFormatSummary->setText(fSpecifyFormat->isChecked() ? QString::fromStdString(fSettings->GetSummary()) : QString());
}

// A cancelled dialog comes back as an empty string and must not wipe the name already entered.
void TFileRecorderTaskConfigConfigForm::SelectFile(QLineEdit* iEdit) {
  const std::string chosen =
      SaveDialogRunner()(this, iEdit->text().toStdString(), CurrentSettings()->GetEffectiveExtension());
  if (!chosen.empty()) iEdit->setText(QString::fromStdString(chosen));
}

// Edits fSettings in place, through iConfirm if the caller gives one, otherwise through the dialog
// registered for encoder settings. With neither, confirmed stays false and the form is left as it
// was.
void TFileRecorderTaskConfigConfigForm::ChangeFormat(const std::function<bool(const IBassFileEncoderSettingsPtr&)>& iConfirm) {
  bool confirmed = false;
  if (iConfirm) {
    confirmed = iConfirm(fSettings);
  } else if (IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), fSettings)) {
    confirmed = adapter->ConfigureObject(Instance(), fSettings, nullptr);
  }
  if (!confirmed) return;
  // Choosing a format implies using it. If the button was already checked, no toggled signal
  // comes, which is why the summary is refreshed explicitly on the next line.
  fSpecifyFormat->setChecked(true);
  UpdateFormatDisplay();
  // Both names follow the new format, so that they do not keep the old extension: with "mp3"
  // chosen, "news.wav" turns into "news.mp3". Empty names stay empty.
  const std::string extension = fSettings->GetEffectiveExtension();
  fFilename->setText(QString::fromStdString(ReplaceExtension(fFilename->text().toStdString(), extension)));
  fCopyFilename->setText(QString::fromStdString(ReplaceExtension(fCopyFilename->text().toStdString(), extension)));
}

// The linked fields are loaded by the base class; the rest follows here and is the counterpart of
// DoSave.
void TFileRecorderTaskConfigConfigForm::DoLoad() {
  inherited::DoLoad();
  IFileRecorderTaskConfigPtr config = TaskConfig();
  if (!config) return;
  // Input n sits at index n - 1. A stored number out of range lands on the nearest entry: 0
  // selects the first input and 12 the eighth.
  fInput->setCurrentIndex(std::clamp(config->GetInputNumber() - 1, 0, fInput->count() - 1));
  const int duration = config->GetDuration();
  // Zero stands for no limit and is shown as an empty field, as the hint beside it says.
  fDuration->setText(duration == 0 ? QString() : QString::number(duration));
  if (config->GetEncoderSettingsOverride()) fSpecifyFormat->setChecked(true);
  else fDefaultFormat->setChecked(true);
  // Copies the values instead of sharing the object, so a cancelled dialog leaves the
  // configuration's settings untouched.
  if (IBassFileEncoderSettingsPtr settings = config->GetEncoderSettings())
    std::dynamic_pointer_cast<ISerializable>(fSettings)->Assign(std::dynamic_pointer_cast<ISerializable>(settings));
  // The list gets its rows before the stored types are checked in it.
  FillItemTypeCheckList(Instance(), *fCueSheetItemTypes);
  fCueSheetItemTypes->SetChecked(config->GetCueSheetItemTypes().Ordinals());
  // Checking a radio button above may already have refreshed the summary, but from settings not
  // yet loaded; this call shows the loaded ones.
  UpdateFormatDisplay();
}

void TFileRecorderTaskConfigConfigForm::DoSave() {
  inherited::DoSave();
  IFileRecorderTaskConfigPtr config = TaskConfig();
  if (!config) return;
  config->SetInputNumber(fInput->currentIndex() + 1);
  bool ok = false;
  const int duration = fDuration->text().toInt(&ok);
  // An empty field does not parse as a number and is saved as 0, the value for recording until
  // stopped.
  config->SetDuration(ok ? duration : 0);
  config->SetEncoderSettingsOverride(fSpecifyFormat->isChecked());
  // The configuration has no setter for its encoder settings, so their values are assigned into
  // the object it owns. This happens with the default format as well, so a specified format is
  // remembered while it is not in use.
  if (IBassFileEncoderSettingsPtr settings = config->GetEncoderSettings())
    std::dynamic_pointer_cast<ISerializable>(settings)->Assign(std::dynamic_pointer_cast<ISerializable>(fSettings));
  config->SetCueSheetItemTypes(
      TPlaylistItemTypes::FromOrdinals(fCueSheetItemTypes->Checked(config->GetCueSheetItemTypes().Ordinals())));
}

// ---------------------------------------------------------------- action dialogs

TFileRecorderStartActionConfigForm::TFileRecorderStartActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                       IInterfacePtr iObject, void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The recording page replaces the usual parameters page. Its index is looked up after the
  // insertion, because inserting at 0 moves the other tabs; removeTab takes the page out of the
  // tabs without deleting it.
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  Pages()->insertTab(0, page, RecText("Recording"));
  Pages()->removeTab(Pages()->indexOf(ParametersPage()));
  Pages()->setCurrentIndex(0);
  auto action = std::dynamic_pointer_cast<IFileRecorderStartAction>(Object());
  if (!action) return;
  // The dialog edits a copy; OK hands it to the action in one go.
  auto copy = CreateInstanceObject<TFileRecorderTaskConfig>(iInstance);
  // The copy must hold the action's values before the form is created, because the form loads its
  // widgets from it.
  copy->Assign(std::dynamic_pointer_cast<ISerializable>(action->GetTaskConfig()));
  fCopy = copy;
  if (IConfigFormAdapterPtr adapter = FindConfigFormAdapter(iInstance, fCopy)) {
    // If the adapter supplies another kind of form, the cast gives null; the page then stays empty
    // and DoSave leaves the task configuration alone.
    fTaskForm = dynamic_cast<TFileRecorderTaskConfigConfigForm*>(
        adapter->CreateEmbeddedConfigForm(page, iInstance, fCopy, nullptr));
  } else {
    // Without a registered adapter the form is built directly, and has to be marked as embedded
    // and loaded here.
    fTaskForm = new TFileRecorderTaskConfigConfigForm(page, iInstance, fCopy, nullptr);
    fTaskForm->SetEmbedded(true);
    fTaskForm->Load();
  }
  if (fTaskForm) layout->addWidget(fTaskForm);
}

// Two steps in a fixed order: the embedded form writes its widgets into fCopy, then fCopy is
// assigned to the action's configuration. Swapped, the action would receive the values from before
// the edit.
void TFileRecorderStartActionConfigForm::DoSave() {
  inherited::DoSave();
  auto action = std::dynamic_pointer_cast<IFileRecorderStartAction>(Object());
  if (!action || !fTaskForm) return;
  fTaskForm->Save();
  std::dynamic_pointer_cast<ISerializable>(action->GetTaskConfig())->Assign(std::dynamic_pointer_cast<ISerializable>(fCopy));
}

TFileRecorderStopActionConfigForm::TFileRecorderStopActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* group = new QGroupBox(RecText("Settings"), ParametersPage());
  auto* rows = new QFormLayout(group);
  fRecordingID = new QLineEdit(group);
  fInput = new QComboBox(group);
  // With "(any)" in front the index equals the input number, without the offset the task dialog
  // needs. Index 0 is the same value that StopByRecordingID passes to leave the input open.
  fInput->addItem(RecText("(any)"));
  fInput->addItems(InputCaptions("File Recorder Input %d"));
  rows->addRow(RecText("Recording ID:"), fRecordingID);
  rows->addRow(RecText("Filter by input:"), fInput);
  auto* note = new QLabel(RecText("All recordings with the specified ID and/or input will be stopped."), group);
  note->setWordWrap(true);
  rows->addRow(note);
  ParametersPage()->layout()->addWidget(group);
  // The cast relies on the parameters page having a vertical box layout; a change of that layout
  // in the base form must be followed here.
  static_cast<QVBoxLayout*>(ParametersPage()->layout())->addStretch(1);
  Pages()->setTabText(Pages()->indexOf(ParametersPage()), RecText("General"));
  Link(fRecordingID, "RecordingID");
  Link(fInput, "InputNumber");
}

// ---------------------------------------------------------------- task list

TFileRecorderTaskListTreeView::TFileRecorderTaskListTreeView(QWidget* iParent, IInstanceData& iInstance)
    : QTreeWidget(iParent), fInstance(iInstance) {
  // The pictures have to be in the catalogue before Reload asks the cache for the state icons.
  AddFileRecorderIcons();
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setColumnCount(6);
  setHeaderLabels({RecText("State"), RecText("Level"), RecText("Start Time"), RecText("Duration"), RecText("ID"),
                   RecText("Filename")});
  const int widths[] = {100, 80, 80, 140, 80, 400};
  for (int c = 0; c < 6; ++c) setColumnWidth(c, widths[c]);
  // A view does not own its delegates; the parent passed here deletes it along with the view.
  setItemDelegateForColumn(colLevel, new TLevelBarDelegate(this));
  setSortingEnabled(true);
  sortByColumn(colStartTime, Qt::DescendingOrder);
  header()->setSortIndicatorShown(true);

  fShowOutputFile = new QAction(RecText("Show output file"), this);
  connect(fShowOutputFile, &QAction::triggered, this, [this] {
    IFileRecorderTaskPtr task = TaskOf(currentItem());
    // The task may have left the list since the menu was opened.
    if (!task) return;
    // The file manager opens the file's folder.
    const std::string folder = std::filesystem::path(task->GetFilename()).parent_path().string();
    // The folder goes to the program as a separate argument and not through a shell, so spaces in
    // it need no quoting.
    QProcess::startDetached("xdg-open", {QString::fromStdString(folder)});
  });
  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& iAt) {
    QMenu menu(this);
    menu.addAction(fShowOutputFile);
    fShowOutputFile->setEnabled(currentItem() != nullptr);
    menu.exec(viewport()->mapToGlobal(iAt));
  });
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* iCurrent) { fShowOutputFile->setEnabled(iCurrent != nullptr); });
  fShowOutputFile->setEnabled(false);

  // The handler rebuilds widgets, so the queue is tied to the Qt message loop.
  fQueue = std::make_unique<TVCLMessageQueue>(iInstance, QtMessageLoop(), "TFileRecorderTaskListTreeView", false);
  fQueue->SetOnMessage([this](const TMessageRec& iMessage) {
    // A change to the list and a change of one task both lead to a full rebuild. Running durations
    // and levels do not come this way; the timer polls them.
    if (iMessage.MessageType == MSG_FILERECORDERTASKLIST_CHANGE || iMessage.MessageType == MSG_FILERECORDERTASKLIST_ITEMCHANGE)
      Reload();
  });
  fTimer = new TClockTimer(this);
  // The fall of the level bars depends on this interval: 20 ticks a second at 2/3 dB make about 13
  // dB per second. A different interval needs a different step in FileRecorderDisplayedLevel.
  fTimer->setInterval(50);
  connect(fTimer, &TClockTimer::timeout, this, [this] { UpdateLive(); });
  fTimer->start();
}

// Ends the observation while the queue still exists; the members are destroyed only after this
// body.
TFileRecorderTaskListTreeView::~TFileRecorderTaskListTreeView() {
  if (fList) fQueue->EndObserve(fList);
}

// Accepts null, which leaves the view empty. Observation begins before the reload, so a change
// arriving in between causes one more reload and is not missed.
void TFileRecorderTaskListTreeView::SetList(IFileRecorderTaskListPtr iList) {
  if (fList) fQueue->EndObserve(fList);
  fList = std::move(iList);
  if (fList) fQueue->BeginObserve(fList);
  Reload();
}

// Finds the task of a row by its address. The stored address is only compared, not dereferenced,
// because the task may be gone; the pointer returned comes from the list and keeps the task alive
// for the caller. Null if the task has left the list.
IFileRecorderTaskPtr TFileRecorderTaskListTreeView::TaskOf(QTreeWidgetItem* iRow) const {
  if (!iRow || !fList) return nullptr;
  const auto* key = reinterpret_cast<const IFileRecorderTask*>(iRow->data(colState, Qt::UserRole).value<quintptr>());
  for (int i = 0; i < fList->GetCount(); ++i)
    if (IFileRecorderTaskPtr task = fList->GetItem(i); task.get() == key) return task;
  return nullptr;
}

// Selected rows whose task has left the list in the meantime are dropped, so the result can be
// shorter than the selection.
std::vector<IFileRecorderTaskPtr> TFileRecorderTaskListTreeView::GetSelection() const {
  std::vector<IFileRecorderTaskPtr> tasks;
  for (QTreeWidgetItem* row : selectedItems())
    if (IFileRecorderTaskPtr task = TaskOf(row)) tasks.push_back(task);
  return tasks;
}

// Reads the value kept on colDuration, which remains after a recording ends, unlike the one on
// colLevel. A row that does not exist gives the floor of -200.
double TFileRecorderTaskListTreeView::DisplayedLevel(int iRow) const {
  QTreeWidgetItem* row = topLevelItem(iRow);
  return row ? row->data(colDuration, kLevelRole).toDouble() : -200;
}

void TFileRecorderTaskListTreeView::Reload() {
  // Rows keep their falling level and their selection across a reload.
  std::map<quintptr, std::pair<double, bool>> kept;
  // Collected before clear() deletes the rows, under the same address key that the new rows will
  // get.
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = topLevelItem(i);
    kept[row->data(colState, Qt::UserRole).value<quintptr>()] = {row->data(colDuration, kLevelRole).toDouble(),
                                                                 row->isSelected()};
  }
  // With sorting on, rows would be moved while their cells are still being filled.
  setSortingEnabled(false);
  clear();
  const std::vector<QIcon> icons = TSVGCache::Instance().CreateEnumImageList<TFileRecorderTaskState>(16, "filerecorder");
  const int count = fList ? fList->GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    IFileRecorderTaskPtr task = fList->GetItem(i);
    if (!task) continue;
    auto* row = new QTreeWidgetItem(this);
    const auto key = reinterpret_cast<quintptr>(task.get());
    // The address is taken from the IFileRecorderTask pointer, as in TaskOf. Through another of
    // the task's base classes it could differ and the lookup would fail.
    row->setData(colState, Qt::UserRole, QVariant::fromValue(key));
    const TFileRecorderTaskState state = task->GetState();
    row->setText(colState, RecText(TEnum<TFileRecorderTaskState>::ToCaption(state)));
    // Icons are indexed by the state's ordinal; a state without a picture shows its caption alone.
    if (static_cast<size_t>(state) < icons.size()) row->setIcon(colState, icons[static_cast<size_t>(state)]);
    row->setText(colStartTime, QString::fromStdString(FormatDateTimeText("hh:nn:ss", task->GetStartTime())));
    IFileRecorderTaskConfigPtr config = task->GetConfig();
    row->setText(colDuration,
                 QString::fromStdString(FileRecorderDurationText(task->GetActualDuration(), config ? config->GetDuration() : 0)));
    row->setText(colID, QString::fromStdString(config ? config->GetRecordingID() : std::string()));
    row->setText(colFilename, QString::fromStdString(task->GetFilename()));
    const auto found = kept.find(key);
    // A new row starts at the floor, so its first real peak shows at once.
    row->setData(colDuration, kLevelRole, found == kept.end() ? -200.0 : found->second.first);
    if (found != kept.end() && found->second.second) row->setSelected(true);
  }
  // Sorts the finished rows by the column and direction the user last chose.
  setSortingEnabled(true);
  // New rows have no value on colLevel yet; without this call the bars would vanish until the next
  // tick.
  UpdateLive();
}

// Runs on each tick and at the end of Reload. It changes cells of existing rows only; rows appear
// and disappear through Reload.
void TFileRecorderTaskListTreeView::UpdateLive() {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = topLevelItem(i);
    IFileRecorderTaskPtr task = TaskOf(row);
    if (!task) continue;
    IFileRecorderTaskConfigPtr config = task->GetConfig();
    row->setText(colDuration,
                 QString::fromStdString(FileRecorderDurationText(task->GetActualDuration(), config ? config->GetDuration() : 0)));
    if (task->GetState() != tsRecording) {
      // An invalid value removes the bar. The level on colDuration stays as it was.
      row->setData(colLevel, kLevelRole, QVariant());
      continue;
    }
    // Stays at the floor when the task offers no levels, so the bar sinks gradually and does not
    // drop to nothing.
    double peak = -200;
    if (ILevelInfoPtr levels = task->GetLevelInfo()) {
      const std::vector<double> values = levels->GetLevels();
      // The bar follows the loudest of the reported levels, converted from linear to dB.
      if (!values.empty()) peak = LinearToDB(*std::max_element(values.begin(), values.end()));
    }
    // The running value is read from and written back to colDuration; colLevel gets a copy for the
    // delegate.
    const double shown = FileRecorderDisplayedLevel(row->data(colDuration, kLevelRole).toDouble(), peak);
    row->setData(colDuration, kLevelRole, shown);
    row->setData(colLevel, kLevelRole, shown);
  }
}

// ---------------------------------------------------------------- helper window

bool TFileRecorderHelperWindowForm::IsAvailable(IInstanceData& iInstance) {
  // The window is offered only where the recorder module itself is found, since its task list
  // comes from there.
  auto modules = iInstance.GetModules();
  return modules && modules->Find(IFileRecorderModule::IID, false);
}

// Shared and replaceable like SaveDialogRunner. True means that the configuration was confirmed
// and a recording may start.
std::function<bool(IInstanceData&, const IFileRecorderTaskConfigPtr&)>& TFileRecorderHelperWindowForm::ConfigureRunner() {
  static std::function<bool(IInstanceData&, const IFileRecorderTaskConfigPtr&)> runner =
      [](IInstanceData& iInstance, const IFileRecorderTaskConfigPtr& iConfig) {
        return ShowObjectConfigDialog(iInstance, iConfig);
      };
  return runner;
}

// Asks a yes or no question. Yes is the default button, and closing the box without an answer
// counts as no.
std::function<bool(QWidget*, const std::string&)>& TFileRecorderHelperWindowForm::ConfirmRunner() {
  static std::function<bool(QWidget*, const std::string&)> runner = [](QWidget* iOwner, const std::string& iText) {
    return QMessageBox::question(iOwner, RecText("File Recorder"), QString::fromStdString(iText),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
  };
  return runner;
}

TFileRecorderHelperWindowForm::TFileRecorderHelperWindowForm(IInstanceData& iInstance, QWidget* iParent)
    : TBaseHelperWindowForm(iInstance, iParent) {
  // The view registers the pictures too, but it is created after the toolbar, whose buttons need
  // them first.
  AddFileRecorderIcons();
  setWindowTitle(RecText("File Recorder"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QToolBar(this);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  const auto icon = [](const char* iName) { return TSVGCache::Instance().GetSVG("filerecorder", iName, false)->Icon(16); };
  fAdd = toolbar->addAction(icon("add"), RecText("Add"), this, [this] { AddClicked(); });
  fStop = toolbar->addAction(icon("stop"), RecText("Stop"), this, [this] { StopClicked(); });
  fCleanUp = toolbar->addAction(icon("cleanup"), RecText("Clean Up"), this, [this] { CleanUpClicked(); });
  fView = new TFileRecorderTaskListTreeView(this, iInstance);
  layout->addWidget(toolbar);
  layout->addWidget(fView, 1);
  connect(fView, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
  auto modules = iInstance.GetModules();
  auto module = modules ? std::dynamic_pointer_cast<IFileRecorderModule>(modules->Find(IFileRecorderModule::IID, false))
                        : nullptr;
  // Without the module the task list is null: the view stays empty, and adding and cleaning up do
  // nothing.
  fTasks = module ? module->GetTasks() : nullptr;
  fView->SetList(fTasks);
  UpdateActions();
  resize(1000, 300);
}

// Runs on selection changes, including those a reload causes, so Stop is disabled once the last
// selected row is gone.
void TFileRecorderHelperWindowForm::UpdateActions() { fStop->setEnabled(!fView->selectedItems().isEmpty()); }

void TFileRecorderHelperWindowForm::AddClicked() {
  if (!fTasks) return;
  IFileRecorderTaskConfigPtr config = CreateInstanceObject<TFileRecorderTaskConfig>(Instance());
  // The question comes before the task is created, because constructing a TFileRecorderTask
  // already starts the recording. A refusal just drops the configuration.
  if (!ConfigureRunner()(Instance(), config)) return;
  // A task that failed to start stays in the list with its error.
  fTasks->Add(CreateInstanceObject<TFileRecorderTask>(Instance(), config));
}

void TFileRecorderHelperWindowForm::StopClicked() {
  // Taken before the question is asked: while the box is open, messages can rebuild the rows, but
  // these pointers keep the chosen tasks alive and the choice unchanged.
  const std::vector<IFileRecorderTaskPtr> tasks = fView->GetSelection();
  if (tasks.empty() || !ConfirmRunner()(this, Translate("Stop selected recordings?"))) return;
  for (const IFileRecorderTaskPtr& task : tasks) task->Stop();
}

// Tasks still recording stay in the list. The view is not told from here; it reloads when the
// list's change message reaches its queue.
void TFileRecorderHelperWindowForm::CleanUpClicked() {
  if (fTasks) fTasks->DeleteInactiveItems();
}

}  // namespace skarvel

/*
 * Holds three dialogs for moving playlists in and out of the database in bulk. The first previews
 * loaded playlists, splits them into time slots with Generate and saves the result on OK; the
 * second exports a range of days and hours to files; the third picks the files to read and builds
 * an importer set up to read them. In the first two, done() does the real work when the user
 * accepts and closes the window only if that work succeeded. The dialogs restore their last
 * choices from the preferences, and several lists rely on a row number being an index into a
 * parallel vector or an enum value.
 */
#include "GUI/DB/DBBatchPlaylistForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Classes/core/Clock.h"
#include "Classes/core/Enums.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/DBPlaylistTreeView.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Framework/GUITools.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Playlist/PlaylistDialogs.h"

namespace skarvel {

namespace {

// The two import dialogs keep their choices under these fixed sections; the export dialog builds a
// section name of its own for each database.
constexpr const char* cPreferences = "preferences";
constexpr const char* cImportSection = "PlaylistImport";
constexpr const char* cSelectFilesSection = "DBPlaylistImport";

QString BatchText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }
QString BatchFmt(const char* iText, int iNumber) {
  return QString::fromStdString(TranslateFmt(iText, {std::to_string(iNumber)}));
}

QDate BatchQDate(TDateTime iDay) {
  const TDateTimeParts parts = DecodeDateTime(iDay);
  return QDate(parts.Year, parts.Month, parts.Day);
}

TDateTime BatchFromQDate(const QDate& iDate) {
  // The zeros for the time make the result midnight, so that callers can add an hour as a fraction
  // of a day.
  TDateTime value = 0;
  TryEncodeDateTime({iDate.year(), iDate.month(), iDate.day(), 0, 0, 0, 0}, value);
  return value;
}

// The hour of a date-time, to the nearest second.
int BatchHour(TDateTime iTime) {
  // Subtracting the floor leaves a fraction from 0 up to 1, for a negative date-time as well.
  const double fraction = iTime - std::floor(iTime);
  // Rounding to seconds first matters because 13/24 may be stored slightly too small: 46799.9999
  // seconds round to 46800 and give hour 13, where cutting off would give 12. The remainder turns
  // a fraction that rounds up to 86400 into hour 0.
  return static_cast<int>((std::llround(fraction * 86400) % 86400) / 3600);
}

// "dddddd t": the long date and the short time of the user's locale.
QString BatchSlotText(TDateTime iSlot) {
  const TDateTimeParts parts = DecodeDateTime(iSlot);
  const QLocale locale;
  return locale.toString(QDate(parts.Year, parts.Month, parts.Day), QLocale::LongFormat) + " " +
         locale.toString(QTime(parts.Hour, parts.Minute), QLocale::ShortFormat);
}

QToolButton* BatchArrow(QWidget* iParent, Qt::ArrowType iArrow) {
  auto* button = new QToolButton(iParent);
  button->setArrowType(iArrow);
  return button;
}

// The database's sub-playlists in the list, iChosen clamped to them; the
// group shows only when there is more than one to choose from.
void FillSubPlaylists(TDBAccess& iAccess, QGroupBox& ioGroup, QComboBox& ioList, int iChosen) {
  for (const TDBSubPlaylistInfo& info : iAccess.GetSubPlaylists()) ioList.addItem(QString::fromStdString(info.Name));
  // An empty list has no valid index, and std::clamp needs an upper bound that is not below the
  // lower one, hence the test.
  if (ioList.count() > 0) ioList.setCurrentIndex(std::clamp(iChosen, 0, ioList.count() - 1));
  ioGroup.setVisible(ioList.count() > 1);
}

// A list without entries has the index -1, which becomes sub-playlist 0.
int ChosenSubPlaylist(const QComboBox& iList) { return std::max(iList.currentIndex(), 0); }

// Runs a command of a window: a failure is shown, nothing escapes the handler.
bool BatchGuarded(const std::function<void()>& iTask) {
  // EAbort ends the command without a message, while other standard exceptions are shown. Both
  // give false, which done() uses to keep a window open; true means just that the task did not
  // throw, not that it reached its goal.
  try {
    iTask();
    return true;
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
  }
  return false;
}

// A day field that takes the window's first focus as a place to start typing
// or open its calendar, without a part of the date already selected; a tab
// into it still selects the day's first part.
class TDayEdit : public QDateEdit {
 public:
  using QDateEdit::QDateEdit;

 protected:
  void focusInEvent(QFocusEvent* iEvent) override {
    // The base class must run first, since it is what selects a part of the date; the lines below
    // then undo that.
    QDateEdit::focusInEvent(iEvent);
    // These two reasons cover the window becoming active and focus set from code with
    // OtherFocusReason, as the export dialog's constructor does. Tab and mouse focus keep the
    // selection of the base class.
    if (iEvent->reason() == Qt::ActiveWindowFocusReason || iEvent->reason() == Qt::OtherFocusReason) {
      lineEdit()->deselect();
      lineEdit()->setCursorPosition(0);
    }
  }
};

}  // namespace

// Returns the untranslated caption; the lists below pass it through BatchText for the user's
// language.
std::string PlaylistSplitModeCaption(TPlaylistSplitMode iMode) {
  switch (iMode) {
    case smAutomatic: return "Automatic";
    case smNone: return "Don't split";
    case smFixedTime: return "Fixed time";
    case smDuration: return "Duration";
    case smTitle: return "Title";
    case smExactTitle: return "Exact title";
    case smTitleRemove: return "Title, remove item";
    case smExactTitleRemove: return "Exact title, remove item";
  }
  // Reached with a number cast to the enum that matches no case. The switch has no default, so a
  // compiler can warn when a new mode lacks its caption.
  return "";
}

std::string PlaylistImportStyleCaption(TPlaylistImportStyle iStyle) {
  switch (iStyle) {
    case isDay: return "One file per day";
    case isHour: return "One file per hour";
    case isBlock: return "One file per block";
  }
  return "";
}

// ------------------------------------------------------------------ import

TDBBatchPlaylistImportForm::TDBBatchPlaylistImportForm(QWidget* iOwner, IInstanceData& iInstance,
                                                       std::shared_ptr<TDBAccess> iAccess,
                                                       const std::string& iStation,
                                                       std::vector<IPlaylistPtr> iPlaylists, TDateTime iFirstSlot,
                                                       int iSubPlaylist)
    : QDialog(iOwner),
      fInstance(iInstance),
      fAccess(std::move(iAccess)),
      fStation(iStation),
      fPlaylists(std::move(iPlaylists)),
      fFirstSlot(iFirstSlot) {
  // The check looks at the member because the parameter has already been moved from. It comes
  // before any widget is built, and ShowInput(0) below relies on at least one playlist.
  if (fPlaylists.empty()) throw Exception(Translate("No playlists."));
  setWindowTitle(DBText("Playlist Import"));
  resize(760, 620);
  // The two views stay bound to these playlists for the life of the dialog. ShowInput and
  // ShowOutput change what is seen by copying another playlist into them, not by giving the view a
  // new one.
  fInputShown = fInstance.GetFactory().CreatePlaylist();
  fOutputShown = fInstance.GetFactory().CreatePlaylist();

  auto* layout = new QVBoxLayout(this);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages, 1);

  // "Input": the playlists read from the files, one at a time.
  auto* input = new QWidget(fPages);
  auto* inputLayout = new QVBoxLayout(input);
  auto* inputRow = new QHBoxLayout();
  fInputLabel = new QLabel(BatchFmt("%d playlists have been loaded", static_cast<int>(fPlaylists.size())), input);
  fInputChooser = new QComboBox(input);
  for (size_t i = 0; i < fPlaylists.size(); ++i) fInputChooser->addItem(BatchFmt("Playlist %d", static_cast<int>(i + 1)));
  fInputPrevious = BatchArrow(input, Qt::LeftArrow);
  fInputNext = BatchArrow(input, Qt::RightArrow);
  inputRow->addWidget(fInputPrevious);
  inputRow->addWidget(fInputChooser, 1);
  inputRow->addWidget(fInputNext);
  inputRow->addWidget(fInputLabel, 1);
  inputLayout->addLayout(inputRow);
  fInputView = new TDBTextPlaylistTreeView(fInstance, fAccess, fInputShown, input, "DBBatchImportInput");
  fInputView->SetReadOnly(true);
  inputLayout->addWidget(fInputView, 1);
  fPages->addTab(input, DBText("Input"));

  // "Output": the period, the split rule and the hours they make.
  auto* output = new QWidget(fPages);
  auto* outputLayout = new QVBoxLayout(output);
  auto* settings = new QHBoxLayout();
  auto* period = new QGroupBox(DBText("Period"), output);
  auto* periodLayout = new QHBoxLayout(period);
  fOutputDate = new QDateEdit(period);
  fOutputDate->setCalendarPopup(true);
  fOutputDate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
  fOutputHour = new QComboBox(period);
  // The row number is the hour, which FirstSlot() and the preselection below depend on, so the
  // entries must stay in this order without gaps.
  for (int hour = 0; hour < 24; ++hour)
    fOutputHour->addItem(QLocale().toString(QTime(hour, 0), QLocale::ShortFormat));
  periodLayout->addWidget(fOutputDate, 1);
  periodLayout->addWidget(fOutputHour);
  settings->addWidget(period, 1);
  auto* splitting = new QGroupBox(DBText("Splitting"), output);
  auto* splittingLayout = new QHBoxLayout(splitting);
  fSplitType = new QComboBox(splitting);
  // The first six rules; the list's row is the rule's value.
  for (int mode = smAutomatic; mode <= smExactTitle; ++mode)
    fSplitType->addItem(BatchText(PlaylistSplitModeCaption(static_cast<TPlaylistSplitMode>(mode))));
  fSplitDuration = new QTimeEdit(splitting);
  fSplitDuration->setDisplayFormat("HH:mm:ss");
  // One hour remains the duration when the stored text below cannot be read as a time.
  fSplitDuration->setTime(QTime(1, 0, 0));
  fSplitText = new QLineEdit(splitting);
  splittingLayout->addWidget(fSplitType, 1);
  splittingLayout->addWidget(fSplitDuration);
  splittingLayout->addWidget(fSplitText, 1);
  settings->addWidget(splitting, 1);
  fGenerate = new QPushButton(DBText("Apply/Generate"), output);
  settings->addWidget(fGenerate, 0, Qt::AlignBottom);
  outputLayout->addLayout(settings);
  auto* outputRow = new QHBoxLayout();
  fOutputChooser = new QComboBox(output);
  fOutputPrevious = BatchArrow(output, Qt::LeftArrow);
  fOutputNext = BatchArrow(output, Qt::RightArrow);
  fOutputLabel = new QLabel(output);
  outputRow->addWidget(fOutputPrevious);
  outputRow->addWidget(fOutputChooser, 1);
  outputRow->addWidget(fOutputNext);
  outputRow->addWidget(fOutputLabel, 1);
  outputLayout->addLayout(outputRow);
  fOutputView = new TDBTextPlaylistTreeView(fInstance, fAccess, fOutputShown, output, "DBBatchImportOutput");
  fOutputView->SetReadOnly(true);
  outputLayout->addWidget(fOutputView, 1);
  fPages->addTab(output, DBText("Output"));

  auto* bottom = new QHBoxLayout();
  fSubPlaylistGroup = new QGroupBox(DBText("Load into subplaylist"), this);
  auto* subLayout = new QHBoxLayout(fSubPlaylistGroup);
  fSubPlaylist = new QComboBox(fSubPlaylistGroup);
  subLayout->addWidget(fSubPlaylist);
  bottom->addWidget(fSubPlaylistGroup);
  bottom->addStretch(1);
  layout->addLayout(bottom);
  fOK = AddDBDialogButtons(*this, *layout);
  // There is nothing to save until Generate has produced at least one output.
  fOK->setEnabled(false);

  fOutputDate->setDate(BatchQDate(fFirstSlot));
  fOutputHour->setCurrentIndex(BatchHour(fFirstSlot));
  FillSubPlaylists(*fAccess, *fSubPlaylistGroup, *fSubPlaylist, iSubPlaylist);
  TPlaylistSplitMode split = smNone;
  if (IConfigurationPtr config = fInstance.GetConfig()) {
    const std::string key = config->ReadString(cPreferences, cImportSection, "Split", "");
    // An unknown key falls back to no splitting. So does a rule beyond smExactTitle: the two rules
    // that remove an item can be chosen in the file selection dialog but have no row here.
    if (!TEnum<TPlaylistSplitMode>::TryFromKey(key, split) || split > smExactTitle) split = smNone;
    fSplitText->setText(QString::fromStdString(config->ReadString(cPreferences, cImportSection, "SplitText", "")));
    const QTime duration = QTime::fromString(
        QString::fromStdString(config->ReadString(cPreferences, cImportSection, "SplitDuration", "01:00:00")),
        "HH:mm:ss");
    if (duration.isValid()) fSplitDuration->setTime(duration);
  }
  // The signal of the split list is connected further down, so setting the row does not yet adjust
  // the fields; FollowSplitType has to be called by hand.
  fSplitType->setCurrentIndex(split);
  FollowSplitType();
  ShowInput(0);
  // With no outputs yet, -1 is accepted and puts the output page into its empty state, with both
  // arrows disabled.
  ShowOutput(-1);

  // activated fires for the user's choice alone. ShowInput sets the chooser's row itself, and
  // currentIndexChanged would call it a second time for that.
  connect(fInputChooser, &QComboBox::activated, this, [this](int iIndex) { ShowInput(iIndex); });
  // Stepping past either end is harmless, as ShowInput ignores an index outside the list.
  connect(fInputPrevious, &QToolButton::clicked, this, [this] { ShowInput(fInputChooser->currentIndex() - 1); });
  connect(fInputNext, &QToolButton::clicked, this, [this] { ShowInput(fInputChooser->currentIndex() + 1); });
  connect(fOutputChooser, &QComboBox::activated, this, [this](int iIndex) { ShowOutput(iIndex); });
  connect(fOutputPrevious, &QToolButton::clicked, this, [this] { ShowOutput(fOutputChooser->currentIndex() - 1); });
  connect(fOutputNext, &QToolButton::clicked, this, [this] { ShowOutput(fOutputChooser->currentIndex() + 1); });
  // Here currentIndexChanged is right, because the fields must match the rule however the row came
  // to change, and FollowSplitType does not touch the list.
  connect(fSplitType, &QComboBox::currentIndexChanged, this, [this] { FollowSplitType(); });
  connect(fGenerate, &QPushButton::clicked, this, [this] { BatchGuarded([this] { Generate(); }); });
}

// Shows the one field the rule needs: the duration for smDuration, the text for the two title
// rules offered here. The other rules show neither field.
void TDBBatchPlaylistImportForm::FollowSplitType() {
  const int mode = fSplitType->currentIndex();
  fSplitDuration->setVisible(mode == smDuration);
  fSplitText->setVisible(mode == smTitle || mode == smExactTitle);
}

TDateTime TDBBatchPlaylistImportForm::FirstSlot() const {
  // A date-time counts days, so an hour is a 24th of one: row 6 adds 0.25 to midnight of the
  // chosen day.
  return BatchFromQDate(fOutputDate->date()) + fOutputHour->currentIndex() / 24.0;
}

void TDBBatchPlaylistImportForm::ShowInput(int iIndex) {
  if (iIndex < 0 || iIndex >= static_cast<int>(fPlaylists.size())) return;
  fInputChooser->setCurrentIndex(iIndex);
  // The view gets a copy, while the loaded playlists stay in fPlaylists as the source for
  // Generate, which may run several times with other settings.
  fInputShown->AssignCopy(fPlaylists[static_cast<size_t>(iIndex)]);
  fInputPrevious->setEnabled(iIndex > 0);
  fInputNext->setEnabled(iIndex + 1 < static_cast<int>(fPlaylists.size()));
}

void TDBBatchPlaylistImportForm::ShowOutput(int iIndex) {
  const int count = static_cast<int>(fOutputs.size());
  // -1 is valid just while there are no outputs. With three outputs, the indexes 0 to 2 are shown,
  // and -1 or 3 leaves the page as it is.
  if (iIndex >= count || (iIndex < 0 && count > 0)) return;
  // An index of -1 leaves the chooser without a current entry, matching the cleared playlist
  // below.
  fOutputChooser->setCurrentIndex(iIndex);
  if (iIndex >= 0) fOutputShown->AssignCopy(fOutputs[static_cast<size_t>(iIndex)].Playlist);
  else fOutputShown->Clear();
  fOutputPrevious->setEnabled(iIndex > 0);
  fOutputNext->setEnabled(iIndex >= 0 && iIndex + 1 < count);
}

// Makes the outputs from the loaded playlists and the current settings, replacing those of an
// earlier run, and returns false when a title rule lacks its text. It writes nothing to the
// database; that waits for SaveOutputs.
bool TDBBatchPlaylistImportForm::Generate() {
  const auto mode = static_cast<TPlaylistSplitMode>(std::max(fSplitType->currentIndex(), 0));
  // Checked before the old outputs are dropped, so a missing text leaves the last result on the
  // page.
  if ((mode == smTitle || mode == smExactTitle) && fSplitText->text().isEmpty()) {
    ShowOKMessage(Translate("Please enter some text to be used for splitting."), mbiWarning);
    fSplitText->setFocus();
    return false;
  }
  TBatchPlaylistSplit split;
  split.Mode = mode;
  split.FirstSlot = FirstSlot();
  // The split wants whole seconds: 01:00:00 is 3600000 milliseconds and becomes 3600.
  split.Duration = fSplitDuration->time().msecsSinceStartOfDay() / 1000;
  split.Text = fSplitText->text().toStdString();
  // The old outputs go before the split runs. If the split throws, fOutputs stays empty and done()
  // will not accept the dialog.
  fOutputs.clear();
  fOutputChooser->clear();
  fOutputs = SplitPlaylistsIntoHours(fInstance, fPlaylists, split);
  // Entries are added in the order of fOutputs, so that a chooser row is the index ShowOutput
  // expects.
  for (const TOutputPlaylistInfo& output : fOutputs) fOutputChooser->addItem(BatchSlotText(output.Slot));
  ShowOutput(fOutputs.empty() ? -1 : 0);
  fOutputLabel->setText(BatchFmt("%d playlists have been generated", static_cast<int>(fOutputs.size())));
  // A split that yields nothing turns OK off again, even if an earlier run had turned it on.
  fOK->setEnabled(!fOutputs.empty());
  return true;
}

void TDBBatchPlaylistImportForm::SaveOutputs() {
  // The settings are stored before the playlists are saved, so they are remembered even when
  // saving fails. Without a configuration this step is skipped.
  if (IConfigurationPtr config = fInstance.GetConfig()) {
    const auto mode = static_cast<TPlaylistSplitMode>(std::max(fSplitType->currentIndex(), 0));
    config->WriteString(cPreferences, cImportSection, "Split", TEnum<TPlaylistSplitMode>::ToKey(mode));
    config->WriteString(cPreferences, cImportSection, "SplitDuration",
                        fSplitDuration->time().toString("HH:mm:ss").toStdString());
    config->WriteString(cPreferences, cImportSection, "SplitText", fSplitText->text().toStdString());
  }
  auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Saving playlists"), acNoErrors);
  // Saves the outputs as last generated. A rule or period changed since then has no effect on them
  // until Generate runs again.
  SaveBatchPlaylists(*fAccess, fStation, ChosenSubPlaylist(*fSubPlaylist), fOutputs, progress);
}

// QDialog passes both OK and Cancel through done(), so the work is hooked in here. Returning
// without the base call keeps the window open, which happens when there are no outputs or saving
// failed; Cancel goes straight to the base class.
void TDBBatchPlaylistImportForm::done(int iResult) {
  if (iResult == QDialog::Accepted) {
    if (fOutputs.empty()) return;
    if (!BatchGuarded([this] { SaveOutputs(); })) return;
  }
  QDialog::done(iResult);
}

// ------------------------------------------------------------------ export

TDBBatchPlaylistExportForm::TDBBatchPlaylistExportForm(QWidget* iOwner, IInstanceData& iInstance,
                                                       std::shared_ptr<TDBAccess> iAccess,
                                                       const std::string& iStation, TDateTime iFirstSlot,
                                                       int iSubPlaylist)
    : QDialog(iOwner), fInstance(iInstance), fAccess(std::move(iAccess)), fStation(iStation) {
  // The database's ID is part of the section name, so folder, file name format and hours are
  // remembered separately for each database.
  fPreferencesSection = "DBPlaylistExport " + fAccess->GetDatabaseID();
  setWindowTitle(DBText("Export Playlists"));
  auto* layout = new QVBoxLayout(this);

  auto* days = new QHBoxLayout();
  auto* first = new QGroupBox(DBText("First Day"), this);
  auto* firstLayout = new QGridLayout(first);
  fFirstDay = new TDayEdit(first);
  fToday = new QPushButton(DBText("Today"), first);
  fTomorrow = new QPushButton(DBText("Tomorrow"), first);
  fNextMonday = new QPushButton(DBText("Next Monday"), first);
  firstLayout->addWidget(fFirstDay, 0, 0, 1, 3);
  firstLayout->addWidget(fToday, 1, 0);
  firstLayout->addWidget(fTomorrow, 1, 1);
  firstLayout->addWidget(fNextMonday, 1, 2);
  days->addWidget(first);
  auto* last = new QGroupBox(DBText("Last Day"), this);
  auto* lastLayout = new QGridLayout(last);
  fLastDay = new TDayEdit(last);
  fOneDay = new QPushButton(DBText("One Day"), last);
  fOneWeek = new QPushButton(DBText("One Week"), last);
  lastLayout->addWidget(fLastDay, 0, 0, 1, 2);
  lastLayout->addWidget(fOneDay, 1, 0);
  lastLayout->addWidget(fOneWeek, 1, 1);
  days->addWidget(last);
  for (QDateEdit* edit : {fFirstDay, fLastDay}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
  }
  layout->addLayout(days);

  auto* hours = new QGroupBox(DBText("Hours"), this);
  auto* hoursLayout = new QHBoxLayout(hours);
  fHours = new QListWidget(hours);
  // "0" to "23" down four columns.
  fHours->setFlow(QListView::TopToBottom);
  // Wrapping starts a new column when the height is used up. The fixed height holds six rows of 22
  // pixels, so 24 hours make four columns, and the minimum width allows for four times 70 pixels.
  fHours->setWrapping(true);
  fHours->setResizeMode(QListView::Adjust);
  fHours->setUniformItemSizes(true);
  fHours->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fHours->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fHours->setGridSize(QSize(70, 22));
  // Six rows a column, whatever the frame and margins take.
  fHours->setFixedHeight(22 * 6 + 2 * fHours->frameWidth() + 12);
  fHours->setMinimumWidth(70 * 4 + 2 * fHours->frameWidth() + 12);
  for (int hour = 0; hour < 24; ++hour) {
    // Giving the list as parent appends the entry, so its row equals the hour; CheckedHours and
    // SetCheckedHours look entries up by that.
    auto* entry = new QListWidgetItem(QString::number(hour), fHours);
    // The flags leave out ItemIsSelectable: an hour can be ticked but not selected.
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
  }
  auto* hourButtons = new QVBoxLayout();
  fAll = new QPushButton(DBText("All"), hours);
  fNone = new QPushButton(DBText("None"), hours);
  hourButtons->addWidget(fAll);
  hourButtons->addWidget(fNone);
  hourButtons->addStretch(1);
  hoursLayout->addWidget(fHours, 1);
  hoursLayout->addLayout(hourButtons);
  layout->addWidget(hours);

  auto* options = new QGroupBox(DBText("Options"), this);
  auto* optionsLayout = new QFormLayout(options);
  fOutputFolder = new QLineEdit(options);
  fOutputFolderButton = new QToolButton(options);
  fOutputFolderButton->setText("...");
  auto* folderRow = new QHBoxLayout();
  folderRow->addWidget(fOutputFolder, 1);
  folderRow->addWidget(fOutputFolderButton);
  optionsLayout->addRow(DBText("Output folder: "), folderRow);
  fFilenameFormat = new QLineEdit(options);
  optionsLayout->addRow(DBText("File name format:"), fFilenameFormat);
  fFileFormat = new QComboBox(options);
  optionsLayout->addRow(DBText("File format:"), fFileFormat);
  layout->addWidget(options);

  fSubPlaylistGroup = new QGroupBox(DBText("Sub-Playlist"), this);
  auto* subLayout = new QHBoxLayout(fSubPlaylistGroup);
  fSubPlaylist = new QComboBox(fSubPlaylistGroup);
  subLayout->addWidget(fSubPlaylist);
  layout->addWidget(fSubPlaylistGroup);
  fExport = AddDBDialogButtons(*this, *layout, "Export");

  // One line per file type of each exporter, in the factory's order.
  for (const auto& c : fInstance.GetFactory().GetClasses(IPlaylistExporter::IID)) {
    auto storage = std::dynamic_pointer_cast<IFileStorageClass>(c);
    // A class that does not describe its files cannot offer a format and is passed over.
    if (!storage) continue;
    IStringsPtr rows = storage->GetFileFilter();
    for (int i = 0; rows && i < rows->GetCount(); ++i) {
      // The first mask of a row decides the extension: "*.abc;*.xyz" gives "*.abc" and then "abc".
      const std::string mask = SplitAt(rows->GetValueFromIndex(i), ';').front();
      const size_t dot = mask.rfind('.');
      std::string extension = dot == std::string::npos ? std::string() : mask.substr(dot + 1);
      // A mask of "*.*" names no particular extension, so it is treated like a mask without a dot
      // and leaves the extension empty.
      if (extension == "*") extension.clear();
      // The list, fExporters and fExtensions grow together, one entry each per row. Export() uses
      // the chosen row as index into both vectors, so the list must not be sorted or filtered on
      // its own.
      fFileFormat->addItem(QString::fromStdString(rows->GetName(i)));
      fExporters.push_back(storage);
      fExtensions.push_back(extension);
    }
  }
  FillSubPlaylists(*fAccess, *fSubPlaylistGroup, *fSubPlaylist, iSubPlaylist);
  // The slot may carry an hour; the floor cuts it down to the day. Both fields start on the same
  // day, which makes a range of one day.
  SetFirstDay(std::floor(iFirstSlot));
  SetLastDay(std::floor(iFirstSlot));
  // These defaults, every hour ticked and a name built from the pattern below, apply when there is
  // no configuration or it lacks the value.
  TByteSet checked = StringToByteSet("0-23");
  std::string folder, format = "%Y-%M-%D-%h";
  int fileFormat = 0;
  if (IConfigurationPtr config = fInstance.GetConfig()) {
    checked = StringToByteSet(config->ReadString(cPreferences, fPreferencesSection, "Hours", "0-23"));
    folder = config->ReadString(cPreferences, fPreferencesSection, "OutputFolder", "");
    format = config->ReadString(cPreferences, fPreferencesSection, "FilenameFormat", format);
    fileFormat = config->ReadInteger(cPreferences, fPreferencesSection, "FileFormat", 0);
  }
  SetCheckedHours(checked);
  fOutputFolder->setText(QString::fromStdString(folder));
  fFilenameFormat->setText(QString::fromStdString(format));
  // The stored row may lie beyond the end if fewer formats are on offer than when it was saved, so
  // it is clamped. An empty list has no row to set.
  if (fFileFormat->count() > 0) fFileFormat->setCurrentIndex(std::clamp(fileFormat, 0, fFileFormat->count() - 1));

  // A user starts at the first day.
  fFirstDay->setFocus(Qt::OtherFocusReason);

  connect(fToday, &QPushButton::clicked, this, [this] { SetFirstDay(std::floor(Now())); });
  connect(fTomorrow, &QPushButton::clicked, this, [this] { SetFirstDay(std::floor(Now()) + 1); });
  connect(fNextMonday, &QPushButton::clicked, this, [this] { SetFirstDay(NextMonday(std::floor(Now()))); });
  connect(fOneDay, &QPushButton::clicked, this, [this] { SetLastDay(FirstDay()); });
  // Both ends belong to the range, as the button for one day shows by making them equal. A week
  // therefore adds 6, not 7: from a Monday to the Sunday after it.
  connect(fOneWeek, &QPushButton::clicked, this, [this] { SetLastDay(FirstDay() + 6); });
  // Moving the first day past the last pulls the last day along: with 10 to 12, choosing 15 gives
  // 15 to 15. Moving it back to 8 leaves the last day alone and gives 8 to 12.
  connect(fFirstDay, &QDateEdit::dateChanged, this, [this] {
    if (fLastDay->date() < fFirstDay->date()) fLastDay->setDate(fFirstDay->date());
  });
  connect(fAll, &QPushButton::clicked, this, [this] { SetCheckedHours(StringToByteSet("0-23")); });
  connect(fNone, &QPushButton::clicked, this, [this] { SetCheckedHours({}); });
  connect(fOutputFolderButton, &QToolButton::clicked, this, [this] {
    std::string chosen = fOutputFolder->text().toStdString();
    // The field changes just when a folder was chosen; a cancelled picker leaves the typed text.
    if (SelectFolder(this, Translate("Output folder"), chosen)) fOutputFolder->setText(QString::fromStdString(chosen));
  });
}

TDateTime TDBBatchPlaylistExportForm::FirstDay() const { return BatchFromQDate(fFirstDay->date()); }
TDateTime TDBBatchPlaylistExportForm::LastDay() const { return BatchFromQDate(fLastDay->date()); }
void TDBBatchPlaylistExportForm::SetFirstDay(TDateTime iDay) { fFirstDay->setDate(BatchQDate(iDay)); }
void TDBBatchPlaylistExportForm::SetLastDay(TDateTime iDay) { fLastDay->setDate(BatchQDate(iDay)); }

// Gives the first Monday after the day, so a Monday yields the one a week later. Day 2 is a
// Monday: its weekday is 0 and the result is day 9. Day 8, a Sunday, has weekday 6 and also gives
// 9. The added 7 keeps the remainder positive for small day numbers: day 0 gives -2, then 5, and
// the result is day 2.
TDateTime TDBBatchPlaylistExportForm::NextMonday(TDateTime iToday) {
  const TDateTime today = std::floor(iToday);
  // Day 0 of the date-time count is a Saturday; Monday is 2 days later.
  const int weekday = static_cast<int>(std::fmod(std::fmod(today - 2, 7) + 7, 7));  // 0 = Monday
  return today + (7 - weekday);
}

TByteSet TDBBatchPlaylistExportForm::CheckedHours() const {
  TByteSet hours;
  // Reads the ticks from the entries themselves, so there is no second copy of the chosen hours to
  // keep in step.
  for (int hour = 0; hour < 24; ++hour)
    if (fHours->item(hour)->checkState() == Qt::Checked) hours.set(static_cast<size_t>(hour));
  return hours;
}

void TDBBatchPlaylistExportForm::SetCheckedHours(const TByteSet& iHours) {
  // Sets the tick of all 24 entries, on or off. A value of 24 or above in the set has no entry and
  // is ignored.
  for (int hour = 0; hour < 24; ++hour)
    fHours->item(hour)->setCheckState(iHours.test(static_cast<size_t>(hour)) ? Qt::Checked : Qt::Unchecked);
}

// Collects the request from the fields, checks it, runs the export and stores the choices. It
// returns false after telling the user about a missing entry, and throws when the export itself
// fails; done() treats both as a reason to stay open.
bool TDBBatchPlaylistExportForm::Export() {
  TBatchPlaylistExport request;
  request.Station = fStation;
  request.SubPlaylist = ChosenSubPlaylist(*fSubPlaylist);
  request.FirstDay = FirstDay();
  request.LastDay = LastDay();
  request.Hours = CheckedHours();
  request.OutputFolder = fOutputFolder->text().toStdString();
  request.FilenameFormat = fFilenameFormat->text().toStdString();
  // The checks come before anything is made, in the order the user reads them.
  for (const auto& [missing, message] :
       {std::pair{request.OutputFolder.empty(), "Please choose an output folder."},
        std::pair{request.FilenameFormat.empty(), "Please enter a filename format."},
        std::pair{request.Hours.none(), "Please select at least one hour."}})
    if (missing) {
      // Stops at the first missing entry, so the user sees one message at a time.
      ShowOKMessage(Translate(message), mbiWarning);
      return false;
    }
  const int row = fFileFormat->currentIndex();
  // The row is -1 when no exporter offered a file type.
  if (row < 0 || row >= static_cast<int>(fExporters.size())) {
    ShowOKMessage(Translate("Please choose a file format."), mbiWarning);
    return false;
  }
  // The vector holds the exporters' classes, not exporters; a new instance is made for this run.
  request.Exporter =
      std::dynamic_pointer_cast<IPlaylistExporter>(fExporters[static_cast<size_t>(row)]->CreateInstance(fInstance));
  if (!request.Exporter) throw EIntfCastError("Interface not supported");
  request.Extension = fExtensions[static_cast<size_t>(row)];
  // Emptied first, so that after a failed export the list does not still name the files of an
  // earlier one.
  fWritten.clear();
  {
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Export Playlists"), acNoErrors);
    fWritten = ExportBatchPlaylists(fInstance, *fAccess, request, progress);
  }
  // Reached when the export did not throw, so choices that led to an error are not remembered. The
  // import dialog differs here: it stores its settings before it saves.
  if (IConfigurationPtr config = fInstance.GetConfig()) {
    config->WriteString(cPreferences, fPreferencesSection, "Hours", ByteSetToString(request.Hours));
    config->WriteString(cPreferences, fPreferencesSection, "OutputFolder", request.OutputFolder);
    config->WriteString(cPreferences, fPreferencesSection, "FilenameFormat", request.FilenameFormat);
    config->WriteInteger(cPreferences, fPreferencesSection, "FileFormat", row);
  }
  return true;
}

void TDBBatchPlaylistExportForm::done(int iResult) {
  if (iResult == QDialog::Accepted) {
    // The flag is needed besides the guard's own result: when Export() returns false over a
    // missing entry nothing was thrown, and BatchGuarded reports true. It stays false in that case
    // and after an exception.
    bool exported = false;
    BatchGuarded([&] { exported = Export(); });
    if (!exported) return;
  }
  QDialog::done(iResult);
}

// ------------------------------------------------------------------ file selection

TDBPlaylistImportSelectFilesForm::TDBPlaylistImportSelectFilesForm(QWidget* iOwner, IInstanceData& iInstance)
    : QDialog(iOwner), fInstance(iInstance) {
  setWindowTitle(DBText("Import Playlist Contents"));
  resize(560, 420);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(DBText("Files:"), this));
  auto* filesRow = new QHBoxLayout();
  fFiles = new QListWidget(this);
  fSelect = new QPushButton(DBText("Select..."), this);
  filesRow->addWidget(fFiles, 1);
  filesRow->addWidget(fSelect, 0, Qt::AlignTop);
  layout->addLayout(filesRow, 1);
  auto* form = new QFormLayout();
  fFileFormat = new QLabel(this);
  form->addRow(DBText("File format:"), fFileFormat);
  fImportStyle = new QComboBox(this);
  // The rows follow the enum's order, because GetImportStyle() casts the row back to a style.
  for (int style = isDay; style <= isBlock; ++style)
    fImportStyle->addItem(BatchText(PlaylistImportStyleCaption(static_cast<TPlaylistImportStyle>(style))));
  form->addRow(DBText("File style:"), fImportStyle);
  auto* splitRow = new QHBoxLayout();
  fHourSplitMode = new QComboBox(this);
  // Unlike the import dialog's list, this one runs up to smExactTitleRemove and so includes the
  // rules that remove an item.
  for (int mode = smAutomatic; mode <= smExactTitleRemove; ++mode)
    fHourSplitMode->addItem(BatchText(PlaylistSplitModeCaption(static_cast<TPlaylistSplitMode>(mode))));
  fHourSplitParameter = new QLineEdit(this);
  splitRow->addWidget(fHourSplitMode, 1);
  splitRow->addWidget(fHourSplitParameter, 1);
  form->addRow(DBText("Split hour by:"), splitRow);
  layout->addLayout(form);
  fOK = AddDBDialogButtons(*this, *layout);
  // Turned on by SelectFiles once there are files.
  fOK->setEnabled(false);

  // One filter row per file type of each importer, in the factory's order.
  for (const auto& c : fInstance.GetFactory().GetClasses(PLAYLIST_IMPORTER_GUID)) {
    auto storage = std::dynamic_pointer_cast<IFileStorageClass>(c);
    if (!storage) continue;
    IStringsPtr rows = storage->GetFileFilter();
    for (int i = 0; rows && i < rows->GetCount(); ++i) {
      // Builds the file dialog's filter as name and mask pairs joined by "|", such as
      // "A|*.a|B|*.b". The importer is pushed in the same step, so that the pair at position n
      // belongs to entry n - 1 of fImporters.
      fFilter += (fFilter.empty() ? "" : "|") + rows->GetName(i) + "|" + rows->GetValueFromIndex(i);
      fImporters.push_back(storage);
    }
  }
  // These defaults stand when there is no configuration to read.
  TPlaylistImportStyle style = isDay;
  TPlaylistSplitMode split = smAutomatic;
  if (IConfigurationPtr config = fInstance.GetConfig()) {
    fFilterIndex = config->ReadInteger(cPreferences, cSelectFilesSection, "FilterIndex", 1);
    style = TEnum<TPlaylistImportStyle>::FromKey(
        config->ReadString(cPreferences, cSelectFilesSection, "ImportStyle", TEnum<TPlaylistImportStyle>::ToKey(isDay)),
        isDay);
    split = TEnum<TPlaylistSplitMode>::FromKey(
        config->ReadString(cPreferences, cSelectFilesSection, "HourSplitMode",
                           TEnum<TPlaylistSplitMode>::ToKey(smAutomatic)),
        smAutomatic);
    fHourSplitParameter->setText(
        QString::fromStdString(config->ReadString(cPreferences, cSelectFilesSection, "HourSplitParameter", "")));
  }
  fImportStyle->setCurrentIndex(style);
  fHourSplitMode->setCurrentIndex(split);
  // Called after the stored filter index has been read, so the label shows the format of the last
  // use before any file is picked.
  ShowFileFormat();
  connect(fSelect, &QPushButton::clicked, this, [this] { BatchGuarded([this] { SelectFiles(); }); });
}

void TDBPlaylistImportSelectFilesForm::ShowFileFormat() {
  // The filter index counts from 1, the vector from 0. A stored index that fits no importer leaves
  // the label empty here, while GetImporter() throws for it.
  const int row = fFilterIndex - 1;
  fFileFormat->setText(row >= 0 && row < static_cast<int>(fImporters.size())
                           ? BatchText(fImporters[static_cast<size_t>(row)]->GetClassDescription())
                           : QString());
}

void TDBPlaylistImportSelectFilesForm::SelectFiles() {
  TFileDialogRequest request;
  request.Title = Translate("Import Playlist Contents");
  request.Filter = fFilter;
  request.FilterIndex = fFilterIndex;
  request.MultiSelect = true;
  const TFileDialogAnswer answer = RunFileDialog(request);
  // A cancelled dialog changes neither the files nor the filter, so an earlier selection survives
  // and OK remains enabled for it.
  if (answer.Accepted) {
    fFilenames = answer.Files;
    // The filter chosen in the file dialog decides which importer reads the files; their names are
    // not examined here.
    fFilterIndex = answer.FilterIndex;
    fFiles->clear();
    for (const std::string& file : fFilenames) fFiles->addItem(QString::fromStdString(file));
    ShowFileFormat();
  }
  fOK->setEnabled(!fFilenames.empty());
}

// Makes a new importer on each call and hands it the split rule and its parameter as they stand in
// the fields. Errors are thrown to the caller and not shown here.
IPlaylistImporterPtr TDBPlaylistImportSelectFilesForm::GetImporter() {
  const int row = fFilterIndex - 1;
  if (row < 0 || row >= static_cast<int>(fImporters.size())) throw Exception(Translate("Invalid file format."));
  auto importer =
      std::dynamic_pointer_cast<IPlaylistImporter>(fImporters[static_cast<size_t>(row)]->CreateInstance(fInstance));
  // The class was found under the importer interface's ID, but the instance is still checked, as
  // the calls below need a valid pointer.
  if (!importer) throw EIntfCastError("Interface not supported");
  importer->SetHourSplitMode(static_cast<TPlaylistSplitMode>(std::max(fHourSplitMode->currentIndex(), 0)));
  importer->SetHourSplitParameter(fHourSplitParameter->text().toStdString());
  return importer;
}

TPlaylistImportStyle TDBPlaylistImportSelectFilesForm::GetImportStyle() const {
  return static_cast<TPlaylistImportStyle>(std::max(fImportStyle->currentIndex(), 0));
}

void TDBPlaylistImportSelectFilesForm::done(int iResult) {
  if (iResult == QDialog::Accepted) {
    // Without files there is nothing to accept, so the window stays open.
    if (fFilenames.empty()) return;
    // The choices are stored on OK alone; Cancel leaves the earlier ones in place. The files
    // themselves are not stored.
    if (IConfigurationPtr config = fInstance.GetConfig()) {
      config->WriteInteger(cPreferences, cSelectFilesSection, "FilterIndex", fFilterIndex);
      config->WriteString(cPreferences, cSelectFilesSection, "ImportStyle",
                          TEnum<TPlaylistImportStyle>::ToKey(GetImportStyle()));
      config->WriteString(
          cPreferences, cSelectFilesSection, "HourSplitMode",
          TEnum<TPlaylistSplitMode>::ToKey(static_cast<TPlaylistSplitMode>(std::max(fHourSplitMode->currentIndex(), 0))));
      config->WriteString(cPreferences, cSelectFilesSection, "HourSplitParameter",
                          fHourSplitParameter->text().toStdString());
    }
  }
  QDialog::done(iResult);
}

}  // namespace skarvel

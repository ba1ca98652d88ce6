/*
 * Builds a tabbed editor for one template item and moves values between the widgets and that item.
 * DoLoad copies the item into the controls and DoSave writes them back; both do nothing past the
 * base class call when there is no item. The database IDs and the weekly hour filter live in
 * members, and their edits and grid cells only display them, so a change sets the member and then
 * refreshes the display. The database and folder list come from the context, which may be absent,
 * and the pickers and name displays allow for that.
 */
#include "GUI/DB/DBTemplateItemConfigForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QHeaderView>
#include <QLocale>
#include <QTableWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QApplication>
#include <QVBoxLayout>

#include <cmath>

#include "DB/DBAccess.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString TemplateItemText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Sets the format explicitly because the default one follows the locale and may leave out the
// seconds, which the durations and times here need.
QTimeEdit* TemplateItemTimeEdit(QWidget* iParent) {
  auto* edit = new QTimeEdit(iParent);
  edit->setDisplayFormat("HH:mm:ss");
  return edit;
}

// Seconds within a day, as the pickers show them.
QTime TemplateItemTime(double iSeconds) {
  // The sign is dropped here, so a caller that needs it must read it separately, as DoLoad does
  // for the fixed time. Rounding comes before the modulo so that the result stays within a day:
  // 86399.6 rounds to 86400 and becomes 00:00:00, while 90000 becomes 01:00:00.
  const int whole = static_cast<int>(std::lround(std::fabs(iSeconds))) % 86400;
  return QTime(0, 0).addSecs(whole);
}

// Counterpart of TemplateItemTime: whole seconds since midnight, from 0 to 86399, so 01:00:30
// gives 3630.
double TemplateItemSeconds(const QTime& iTime) { return QTime(0, 0).secsTo(iTime); }

}  // namespace

// Builds the pages in tab order and connects the enabling logic last, once every control that
// UpdateEnabled reads exists. No item values are read here; they arrive with DoLoad.
TBaseDBTemplateItemConfigForm::TBaseDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                             IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(TemplateItemText("Edit Template Item"));
  auto* layout = new QVBoxLayout(MainPanel());
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);

  auto* general = new QWidget(fPages);
  fGeneralLayout = new QVBoxLayout(general);
  auto* duration = new QGroupBox(TemplateItemText("Duration"), general);
  auto* durationGrid = new QGridLayout(duration);
  fDuration = TemplateItemTimeEdit(duration);
  fInfinite = new QCheckBox(TemplateItemText("Infinite/fill"), duration);
  fOverflow = TemplateItemTimeEdit(duration);
  durationGrid->addWidget(fDuration, 0, 0);
  durationGrid->addWidget(fInfinite, 0, 1);
  durationGrid->addWidget(new QLabel(TemplateItemText("Overflow by:"), duration), 1, 0);
  durationGrid->addWidget(fOverflow, 1, 1);
  fGeneralLayout->addWidget(duration);
  // The stretch takes the spare height and keeps the group at the top. A widget meant to sit
  // directly below the group has to be inserted before the stretch, since one appended later lands
  // beneath it.
  fGeneralLayout->addStretch(1);
  fPages->addTab(general, TemplateItemText("General"));

  auto* settings = new QWidget(fPages);
  auto* grid = new QGridLayout(settings);
  fTiming = new QComboBox(settings);
  FillTimingComboBox(*fTiming);
  fFixTime = TemplateItemTimeEdit(settings);
  fBeforeTopOfHour = new QCheckBox(TemplateItemText("before top of the hour"), settings);
  fTimeFrame = new QLineEdit(settings);
  fOptions = new TCheckList(settings);
  const TEnumTypeInfo& options = DescribeEnum(TDBTemplateItemOption{});
  // The list offers every value of the option enum, and its checks are exchanged as a set of
  // ordinals in DoLoad and DoSave.
  fOptions->SetMembers(options, options.AllValues());
  grid->addWidget(new QLabel(TemplateItemText("Timing:"), settings), 0, 0);
  grid->addWidget(fTiming, 0, 1, 1, 2);
  grid->addWidget(new QLabel(TemplateItemText("Fixed time:"), settings), 1, 0);
  grid->addWidget(fFixTime, 1, 1);
  grid->addWidget(fBeforeTopOfHour, 1, 2);
  grid->addWidget(new QLabel(TemplateItemText("Time frame:"), settings), 2, 0);
  grid->addWidget(fTimeFrame, 2, 1);
  grid->addWidget(new QLabel(TemplateItemText("Options"), settings), 3, 0);
  grid->addWidget(fOptions, 4, 0, 1, 3);
  fOpenerCloserGroup = new QGroupBox(TemplateItemText("Opener and Closer"), settings);
  auto* openerCloser = new QGridLayout(fOpenerCloserGroup);
  fOpenerEdit = new QLineEdit(fOpenerCloserGroup);
  fCloserEdit = new QLineEdit(fOpenerCloserGroup);
  openerCloser->addWidget(new QLabel(TemplateItemText("Opener:"), fOpenerCloserGroup), 0, 0);
  openerCloser->addWidget(fOpenerEdit, 0, 1);
  openerCloser->addWidget(new QLabel(TemplateItemText("Closer:"), fOpenerCloserGroup), 1, 0);
  openerCloser->addWidget(fCloserEdit, 1, 1);
  grid->addWidget(fOpenerCloserGroup, 5, 0, 1, 3);
  auto* filler = new QGroupBox(TemplateItemText("Set/Replace Region Container Filler Items"), settings);
  auto* fillerGrid = new QGridLayout(filler);
  fFillerItemEdit = new QLineEdit(filler);
  fFillerFolderEdit = new QLineEdit(filler);
  fillerGrid->addWidget(new QLabel(TemplateItemText("Specific item:"), filler), 0, 0);
  fillerGrid->addWidget(fFillerItemEdit, 0, 1);
  fillerGrid->addWidget(new QLabel(TemplateItemText("Random from folder:"), filler), 1, 0);
  fillerGrid->addWidget(fFillerFolderEdit, 1, 1);
  grid->addWidget(filler, 6, 0, 1, 3);
  // For each of these edits the first callback picks a value and the second clears it. Clearing
  // goes through the setter with an empty ID, so the member and the displayed text change
  // together.
  PrepareDBItemEdit(
      *fOpenerEdit, [this] { PickItem(*fOpenerEdit, fOpenerID); }, [this] { SetOpener(""); });
  PrepareDBItemEdit(
      *fCloserEdit, [this] { PickItem(*fCloserEdit, fCloserID); }, [this] { SetCloser(""); });
  PrepareDBItemEdit(
      *fFillerItemEdit, [this] { PickItem(*fFillerItemEdit, fRegionContainerFillerItem); },
      [this] { SetRegionContainerFillerItem(""); });
  PrepareDBItemEdit(
      *fFillerFolderEdit, [this] { PickFillerFolder(); }, [this] { SetRegionContainerFillerFolder(""); });
  fFillerFolderEdit->setPlaceholderText(TemplateItemText("Click to choose a folder"));
  // Must follow PrepareDBItemEdit, as the tool tip goes on the edit's first action. value(0) gives
  // null when there are no actions, hence the check.
  if (QAction* select = fFillerFolderEdit->actions().value(0)) select->setToolTip(TemplateItemText("Select Folder"));
  fPages->addTab(settings, TemplateItemText("Settings"));

  auto* restrictions = new QWidget(fPages);
  auto* restrictionsLayout = new QVBoxLayout(restrictions);
  restrictionsLayout->addWidget(
      new QLabel(TemplateItemText("Only use this template item on the following days and hours:"), restrictions));
  // One row per hour and eight columns: column 0 holds the hour number, columns 1 to 7 the days.
  // Editing and selection are off because a click changes fHours and the cells are redrawn from
  // it.
  fHourGrid = new QTableWidget(24, 8, restrictions);
  fHourGrid->verticalHeader()->hide();
  fHourGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fHourGrid->setSelectionMode(QAbstractItemView::NoSelection);
  QStringList days{QString()};
  const QLocale locale;
  // QLocale counts days from 1 for Monday to 7 for Sunday, so column 1 is Monday and belongs to
  // index 0 of fHours. Only the first letter of the day name fits the narrow columns.
  for (int day = 1; day <= 7; ++day) days << locale.dayName(day, QLocale::ShortFormat).left(1);
  fHourGrid->setHorizontalHeaderLabels(days);
  for (int column = 0; column < 8; ++column) fHourGrid->setColumnWidth(column, column == 0 ? 32 : 24);
  for (int hour = 0; hour < 24; ++hour) {
    fHourGrid->setRowHeight(hour, 18);
    for (int column = 0; column < 8; ++column) {
      auto* cell = new QTableWidgetItem(column == 0 ? QString::number(hour) : QString());
      cell->setTextAlignment(Qt::AlignCenter);
      // Every cell gets an item up front, because ShowHours uses item() without a check and it
      // returns null for a cell that was never set.
      fHourGrid->setItem(hour, column, cell);
    }
  }
  restrictionsLayout->addWidget(fHourGrid, 1);
  fPages->addTab(restrictions, TemplateItemText("Restrictions"));
  connect(fHourGrid, &QTableWidget::cellClicked, this, [this](int iRow, int iColumn) {
    // The cellClicked signal carries no modifiers, so the Shift state is read at the moment of the
    // click.
    ClickHourCell(iRow, iColumn, QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
  });
  connect(fHourGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int iColumn) { ClickHourGridHeader(iColumn); });

  auto* replacement = new QWidget(fPages);
  auto* replacementLayout = new QGridLayout(replacement);
  fReplaceTitle = new QLineEdit(replacement);
  replacementLayout->addWidget(new QLabel(TemplateItemText("Title:"), replacement), 0, 0);
  replacementLayout->addWidget(fReplaceTitle, 0, 1);
  replacementLayout->setRowStretch(1, 1);
  fPages->addTab(replacement, TemplateItemText("Replacement"));
  // This field is bound by name, which is why DoLoad and DoSave below don't handle it themselves.
  Link(fReplaceTitle, "ReplaceTitle");

  connect(fInfinite, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(fTiming, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabled(); });
}

// With a database the edit is filled by ShowDBItemInEdit. Without one the raw ID is shown, and the
// clear action appears only when there is an ID to clear.
void TBaseDBTemplateItemConfigForm::ShowItem(QLineEdit& ioEdit, const std::string& iID) {
  if (TEditDBTemplateData* context = Context(); context && context->Database) {
    ShowDBItemInEdit(*context->Database, ioEdit, iID);
  } else {
    ioEdit.setText(QString::fromStdString(iID));
    if (QAction* clear = DBItemEditClearAction(ioEdit)) clear->setVisible(!iID.empty());
  }
}

// ioID is the form's own member, passed by reference along with its edit so the selection can
// update both. Without a database there is nothing to pick from and the click has no effect.
void TBaseDBTemplateItemConfigForm::PickItem(QLineEdit& ioEdit, std::string& ioID) {
  if (TEditDBTemplateData* context = Context(); context && context->Database)
    SelectDBItemForEdit(this, context->Database, ioEdit, ioID);
}

void TBaseDBTemplateItemConfigForm::SetOpener(const std::string& iID) {
  fOpenerID = iID;
  ShowItem(*fOpenerEdit, fOpenerID);
}

void TBaseDBTemplateItemConfigForm::SetCloser(const std::string& iID) {
  fCloserID = iID;
  ShowItem(*fCloserEdit, fCloserID);
}

void TBaseDBTemplateItemConfigForm::SetRegionContainerFillerItem(const std::string& iID) {
  fRegionContainerFillerItem = iID;
  ShowItem(*fFillerItemEdit, fRegionContainerFillerItem);
}

// Keeps the ID and shows the folder's name, looked up in the context's folder list or in an empty
// list when there is no context.
void TBaseDBTemplateItemConfigForm::SetRegionContainerFillerFolder(const std::string& iID) {
  fRegionContainerFillerFolder = iID;
  const TEditDBTemplateData* context = Context();
  fFillerFolderEdit->setText(iID.empty() ? QString()
                                         : QString::fromStdString(DBFolderName(
                                               context ? context->Folders : std::vector<TDBFolderEntry>{}, iID)));
  // Setting the text leaves the cursor at its end; moving it back shows the beginning of a long
  // name.
  fFillerFolderEdit->setCursorPosition(0);
  if (QAction* clear = DBItemEditClearAction(*fFillerFolderEdit)) clear->setVisible(!iID.empty());
}

void TBaseDBTemplateItemConfigForm::PickFillerFolder() {
  const TEditDBTemplateData* context = Context();
  TDBSelectFolderForm picker(this, context ? context->Folders : std::vector<TDBFolderEntry>{},
                             fRegionContainerFillerFolder);
  // Cancelling, or accepting without a folder, keeps the present choice. Removing the folder is
  // left to the clear action.
  if (RunDBDialog(picker) == QDialog::Accepted && !picker.SelectedFolder().empty())
    SetRegionContainerFillerFolder(picker.SelectedFolder());
}

// Duration and overflow exclude each other through the infinite box. A fixed time applies to hard
// and soft timing, a time frame to soft timing only. Disabling leaves a control's value in place,
// and DoSave still writes it.
void TBaseDBTemplateItemConfigForm::UpdateEnabled() {
  fDuration->setEnabled(!fInfinite->isChecked());
  fOverflow->setEnabled(fInfinite->isChecked());
  // The combo index is used directly as a TTiming value, here and in DoLoad and DoSave, so the
  // entries must stay in enum order.
  const int timing = fTiming->currentIndex();
  fFixTime->setEnabled(timing == timHard || timing == timSoft);
  fBeforeTopOfHour->setEnabled(timing == timHard || timing == timSoft);
  fTimeFrame->setEnabled(timing == timSoft);
}

void TBaseDBTemplateItemConfigForm::ShowHours() {
  // The indexes swap roles: fHours is addressed by day and then hour, the grid by hour as row and
  // day + 1 as column. Monday at 09:00 is fHours[0][9] and cell (9, 1).
  for (int hour = 0; hour < 24; ++hour)
    for (int day = 0; day < 7; ++day)
      fHourGrid->item(hour, day + 1)->setText(fHours[static_cast<size_t>(day)][static_cast<size_t>(hour)]
                                                  ? QString::fromUtf8("\u2714")
                                                  : QString());
}

// A day cell toggles that single hour, with or without Shift. The hour column acts on the whole
// week. After any change the grid is redrawn from fHours.
void TBaseDBTemplateItemConfigForm::ClickHourCell(int iHour, int iColumn, bool iShift) {
  if (iHour < 0 || iHour >= 24 || iColumn < 0 || iColumn > 7) return;
  const auto hour = static_cast<size_t>(iHour);
  if (iColumn > 0) {
    bool& cell = fHours[static_cast<size_t>(iColumn - 1)][hour];
    cell = !cell;
  } else if (iShift) {
    // Shift on an hour number makes it the only allowed hour on all seven days, clearing the other
    // 23 on each.
    for (auto& day : fHours)
      for (size_t h = 0; h < 24; ++h) day[h] = h == hour;
  } else {
    // A mixed row is first completed, then cleared: if hour 9 is set on five of the seven days,
    // one click sets it on all seven and the next removes it from all.
    bool all = true;
    for (const auto& day : fHours) all = all && day[hour];
    for (auto& day : fHours) day[hour] = !all;
  }
  ShowHours();
}

void TBaseDBTemplateItemConfigForm::ClickHourGridHeader(int iColumn) {
  if (iColumn < 0 || iColumn > 7) return;
  // Column 0 stands for the whole week, indexes 0 to 6; any other header covers one day, so column
  // 3 gives index 2 alone. As with a row, a partly filled range is filled first and only a full
  // one is emptied.
  const size_t first = iColumn == 0 ? 0 : static_cast<size_t>(iColumn - 1);
  const size_t last = iColumn == 0 ? 6 : first;
  bool all = true;
  for (size_t day = first; day <= last; ++day)
    for (bool hour : fHours[day]) all = all && hour;
  for (size_t day = first; day <= last; ++day) fHours[day].fill(!all);
  ShowHours();
}

// Runs the base class load first, then fills the controls from the item.
void TBaseDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  IDBTemplateItemPtr item = Item();
  if (!item) return;
  fDuration->setTime(TemplateItemTime(item->GetDuration()));
  fInfinite->setChecked(item->GetInfinite());
  fOverflow->setTime(TemplateItemTime(item->GetExtraDuration()));
  fTiming->setCurrentIndex(item->GetTiming());
  // The fixed time is a fraction of a day whose sign carries the "before top of the hour" choice.
  // For example, -0.25 shows as 06:00:00 with the box checked, since TemplateItemTime ignores the
  // sign.
  const TDateTime fixTime = item->GetFixTime();
  fFixTime->setTime(TemplateItemTime(fixTime * 86400.0));
  fBeforeTopOfHour->setChecked(fixTime < 0);
  const int frame = item->GetFixTimeFrame();
  // A frame below 1 means none and shows as an empty edit, which DoSave turns back into 0.
  fTimeFrame->setText(frame < 1 ? QString() : QString::number(frame));
  TOrdinalSet options;
  // Converts the item's option bits to the ordinal set the check list takes: bits 0b101 check the
  // entries with ordinals 0 and 2.
  const uint64_t bits = item->GetOptions().Bits();
  for (int i = 0; i < 64; ++i)
    if ((bits >> i) & 1) options.Include(i);
  fOptions->SetChecked(options);
  // Hours the text leaves out are allowed.
  fHours = StringToWeekdayHourFilter(item->GetHourRestrictions(), true);
  ShowHours();
  // Opener and closer only for kinds that play them; a stored "0" is none.
  fOpenerCloserGroup->setVisible(item->GetCapabilities().Contains(ticOpenerCloser));
  const auto noneForZero = [](const std::string& iID) { return iID == "0" ? std::string() : iID; };
  SetOpener(noneForZero(item->GetOpener()));
  SetCloser(noneForZero(item->GetCloser()));
  SetRegionContainerFillerItem(item->GetRegionContainerFillerItem());
  SetRegionContainerFillerFolder(item->GetRegionContainerFillerFolder());
  // Called explicitly because the change signals stay silent when a loaded value equals what the
  // control already held.
  UpdateEnabled();
}

// Mirrors DoLoad, writing each control and member back after the base class save.
void TBaseDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  IDBTemplateItemPtr item = Item();
  if (!item) return;
  item->SetDuration(TemplateItemSeconds(fDuration->time()));
  item->SetInfinite(fInfinite->isChecked());
  item->SetExtraDuration(TemplateItemSeconds(fOverflow->time()));
  item->SetTiming(static_cast<TTiming>(fTiming->currentIndex()));
  const double fixTime = TemplateItemSeconds(fFixTime->time()) / 86400.0;
  // The sign is put back here: 06:00:00 gives 21600 / 86400 = 0.25, stored as -0.25 when the box
  // is checked.
  item->SetFixTime(fBeforeTopOfHour->isChecked() ? -fixTime : fixTime);
  bool number = false;
  // Empty or non-numeric text makes toInt report failure, and 0 is stored.
  const int frame = fTimeFrame->text().trimmed().toInt(&number);
  item->SetFixTimeFrame(number ? frame : 0);
  const TOrdinalSet checked = fOptions->Checked(TOrdinalSet());
  TDBTemplateItemOptions options;
  // The bound is the last ordinal written, so an option placed after tioExpandLogVariables needs
  // it raised or its check is not saved.
  for (int i = 0; i <= tioExpandLogVariables; ++i)
    if (checked.Contains(i)) options.Include(static_cast<TDBTemplateItemOption>(i));
  item->SetOptions(options);
  // The flag must match the one given to StringToWeekdayHourFilter in DoLoad, so that hours the
  // text omits keep the same meaning both ways.
  item->SetHourRestrictions(WeekdayHourFilterToString(fHours, true));
  // Written only for kinds whose group DoLoad made visible; for others the item's own opener and
  // closer stay untouched.
  if (item->GetCapabilities().Contains(ticOpenerCloser)) {
    item->SetOpener(fOpenerID);
    item->SetCloser(fCloserID);
  }
  item->SetRegionContainerFillerItem(fRegionContainerFillerItem);
  item->SetRegionContainerFillerFolder(fRegionContainerFillerFolder);
}

}  // namespace skarvel

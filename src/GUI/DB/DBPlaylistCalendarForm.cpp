/*
 * Shows a week of hourly playlists as a grid of 24 rows by 7 days and lets the user pick an hour
 * or run a command on an hour, a day or the week. The week, the selection and the cell data live
 * in fCalendar; the grid is a picture of it, redrawn by ShowWeek after a change of week or
 * sub-playlist and by Repaint after a change of view or content. Calendar work that can fail goes
 * through Guarded, which turns exceptions into messages. fFilling keeps focus moves made by the
 * code from being taken for the user's.
 */
#include "GUI/DB/DBPlaylistCalendarForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/objects/GeneralTools.h"
#include "DB/DBAccess.h"
#include "DB/DBGeneratePlaylistsAction.h"
#include "DB/DBPermissions.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SkinManager.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {
namespace {

QIcon CalendarIcon(const char* iName) {
  return TSVGCache::Instance().CreateImageList(16, {std::string("icons8\\") + iName}).front();
}

QString Text(const std::string& iText) { return QString::fromStdString(iText); }

TColor SkinColor(IInstanceData& iInstance, TSkinColor iColor) {
  // A failing skin lookup falls back to a default-constructed skin manager, so the grid can still
  // be painted.
  try {
    return GetInstanceSkinManager(iInstance)->GetEffectiveColor(TColorConfig(iColor));
  } catch (const std::exception&) {
    return TSkinManager().GetEffectiveColor(TColorConfig(iColor));
  }
}

// Indexed by the number of the range and of the command, so both lists must stay in the order of
// TDBCalendarRange and TCommand.
const char* const cRangeSuffix[3] = {"(this playlist only)", "(entire day)", "(entire week)"};
const char* const cCommandCaption[TDBSelectPlaylistForm::ccCommandCount] = {"Check for Errors", "Update Advertising",
                                                                            "Generate", "Delete"};

}  // namespace

// fAccess copies the pointer and fCalendar then takes the parameter by move, so fAccess has to be
// declared ahead of fCalendar. Widgets and menu come first, then the calendar is opened, and the
// signals are connected last.
TDBSelectPlaylistForm::TDBSelectPlaylistForm(QWidget* iOwner, IInstanceData& iInstance,
                                             std::shared_ptr<TDBAccess> iAccess, const std::string& iStation,
                                             int iSubPlaylist, TDateTime iSlot)
    : QDialog(iOwner),
      fInstance(iInstance),
      fAccess(iAccess),
      fCalendar(std::move(iAccess), iStation, iSubPlaylist, iSlot) {
  fGeneratorOptions.RunScript = DBPostprocessingScriptHook(iInstance);
  setWindowTitle(DBText("Select Playlist"));
  resize(900, 640);
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout;
  fPrevious = new QToolButton(this);
  fPrevious->setIcon(CalendarIcon("left"));
  fPrevious->setToolTip(DBText("Previous week"));
  fNext = new QToolButton(this);
  fNext->setIcon(CalendarIcon("right"));
  fNext->setToolTip(DBText("Next week"));
  fWeekLabel = new QLabel(this);
  QFont bold = fWeekLabel->font();
  bold.setBold(true);
  fWeekLabel->setFont(bold);
  top->addWidget(fPrevious);
  top->addWidget(fWeekLabel, 1, Qt::AlignCenter);
  top->addWidget(fNext);
  layout->addLayout(top);

  fSubPlaylistTabs = new QTabBar(this);
  fSubPlaylistTabs->setVisible(false);
  layout->addWidget(fSubPlaylistTabs);

  // Column 0 holds the hours, so day d (0 to 6) sits in column d + 1 and the row number is the
  // hour.
  fGrid = new QTableWidget(24, 8, this);
  fGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  fGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
  fGrid->verticalHeader()->hide();
  fGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  fGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  fGrid->setWordWrap(false);
  for (int row = 0; row < 24; ++row)
    for (int column = 0; column < 8; ++column) {
      auto* cell = new QTableWidgetItem;
      if (column == 0) {
        cell->setText(QString::asprintf("%d:00", row));
        // Hour cells are enabled but not selectable.
        cell->setFlags(Qt::ItemIsEnabled);
      }
      fGrid->setItem(row, column, cell);
    }
  fGrid->setHorizontalHeaderItem(0, new QTableWidgetItem(QString()));
  layout->addWidget(fGrid, 1);

  fViewTabs = new QTabBar(this);
  fViewTabs->addTab(DBText("Duration"));
  fViewTabs->addTab(DBText("Error Check"));
  layout->addWidget(fViewTabs);
  AddDBDialogButtons(*this, *layout);

  BuildMenu();

  // Opening: the sub-playlists, the week of the selected hour, the attribute views.
  Guarded([this] { fCalendar.Open(); });
  // The tabs stay hidden with one sub-playlist or none, as there is nothing to switch between.
  if (fCalendar.SubPlaylists().size() > 1) {
    for (const auto& sub : fCalendar.SubPlaylists()) fSubPlaylistTabs->addTab(Text(sub.Name));
    fSubPlaylistTabs->setCurrentIndex(fCalendar.SubPlaylist());
    fSubPlaylistTabs->setVisible(true);
  }
  if (const auto& attributes = fCalendar.Attributes())
    for (int i = 0; i < attributes->GetCount(); ++i) fViewTabs->addTab(Text(attributes->GetItem(i)->GetName()));
  int view = 0;
  if (auto config = fInstance.GetConfig()) view = config->ReadInteger("preferences", PreferencesSection(), "ViewMode", 0);
  // The stored view may point past the present tabs, for instance when attributes have gone: a
  // stored 5 with three tabs gives 2.
  fViewTabs->setCurrentIndex(std::clamp(view, 0, fViewTabs->count() - 1));
  ShowWeek();

  // Connected after the first ShowWeek, so that setting the tabs and the focus above does not set
  // off the handlers.
  connect(fPrevious, &QToolButton::clicked, this, [this] { PreviousWeek(); });
  connect(fNext, &QToolButton::clicked, this, [this] { NextWeek(); });
  connect(fSubPlaylistTabs, &QTabBar::currentChanged, this, [this](int iIndex) {
    if (fFilling || iIndex < 0) return;
    Guarded([&] { fCalendar.SetSubPlaylist(iIndex); });
    // Redrawn even when the change failed, so the grid matches what the calendar then holds.
    ShowWeek();
  });
  connect(fViewTabs, &QTabBar::currentChanged, this, [this] { Repaint(); });
  connect(fGrid, &QTableWidget::currentCellChanged, this, [this](int iRow, int iColumn) {
    // Moves made by FocusCell are skipped, as it passes the selection to the calendar itself.
    if (fFilling || iRow < 0) return;
    // The hour column never holds the focus.
    if (iColumn < 1) {
      // A click on an hour keeps the selected day and takes the row that was clicked.
      FocusCell(fCalendar.SelectedDay(), iRow);
      return;
    }
    fCalendar.Select(iColumn - 1, iRow);
  });
  connect(fGrid, &QTableWidget::cellDoubleClicked, this, [this](int iRow, int iColumn) {
    CellDoubleClicked(iRow, iColumn);
  });
  connect(fGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& iAt) { fMenu->popup(fGrid->viewport()->mapToGlobal(iAt)); });
}

TDBSelectPlaylistForm::~TDBSelectPlaylistForm() = default;

// The database's ID is part of the section name, so the chosen view is remembered per database.
std::string TDBSelectPlaylistForm::PreferencesSection() const {
  return "DBSelectPlaylist " + fAccess->GetDatabaseID();
}

// If the permissions can't be read, the user counts as read-only, which hides the changing
// commands in BuildMenu.
TDBUserLevel TDBSelectPlaylistForm::UserLevel() const {
  try {
    return fAccess->GetDBPermissions()->GetUserLevel();
  } catch (const std::exception&) {
    return dbulReadOnly;
  }
}

// Builds a block of three ranges for each command, with separators between the blocks. Which
// actions are visible is settled here once, from the service and the user level found while the
// form is built.
void TDBSelectPlaylistForm::BuildMenu() {
  fMenu = new QMenu(this);
  const bool advertising = fInstance.GetService<IDBAdvertisingUpdate>() != nullptr;
  // Only levels above dbulStudio see "Generate" and "Delete"; the error check is open to the
  // others as well.
  const bool mayChange = UserLevel() > dbulStudio;
  for (int c = 0; c < ccCommandCount; ++c) {
    if (c > 0) fMenu->addSeparator();
    for (int r = 0; r < 3; ++r) {
      QAction* action = fMenu->addAction(DBText(cCommandCaption[c]) + " " + DBText(cRangeSuffix[r]));
      const auto command = static_cast<TCommand>(c);
      const auto range = static_cast<TDBCalendarRange>(r);
      connect(action, &QAction::triggered, this, [this, command, range] { RunCommand(command, range); });
      if (c == ccUpdateAdvertising) action->setVisible(advertising);
      if (c == ccDelete || c == ccGenerate) action->setVisible(mayChange);
      fActions[c][r] = action;
    }
  }
}

// Runs a task and answers whether it finished. EAbort is caught first so that a cancelled task
// ends without a message; other standard exceptions are shown. Callers use the answer to skip
// their result messages or to reload.
bool TDBSelectPlaylistForm::Guarded(const std::function<void()>& iTask) {
  try {
    iTask();
    return true;
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
  }
  return false;
}

void TDBSelectPlaylistForm::ShowWeek() {
  const TDateTime week = fCalendar.Week();
  // A TDateTime counts in days, so week + d is the date of day d. Setting a header item replaces
  // and deletes the one from the week before.
  for (int d = 0; d < 7; ++d)
    fGrid->setHorizontalHeaderItem(d + 1, new QTableWidgetItem(Text(FormatDateTimeText("ddd d/m/yyyy", week + d))));
  fWeekLabel->setText(Text(TranslateFmt("Week %d/%d", {std::to_string(fCalendar.WeekNumber()),
                                                         std::to_string(fCalendar.WeekYear())})));
  FocusCell(fCalendar.SelectedDay(), fCalendar.SelectedHour());
  Repaint();
}

// Sets the grid's focus and the calendar's selection together: day 2 at hour 14 is row 14, column
// 3. The flag is up just for the grid call, whose handler would otherwise answer it.
void TDBSelectPlaylistForm::FocusCell(int iDay, int iHour) {
  fFilling = true;
  fGrid->setCurrentCell(iHour, iDay + 1);
  fFilling = false;
  fCalendar.Select(iDay, iHour);
}

void TDBSelectPlaylistForm::PreviousWeek() {
  // If loading fails, the message has been shown and ShowWeek draws the state the calendar is left
  // in.
  Guarded([this] { fCalendar.PreviousWeek(); });
  ShowWeek();
}

void TDBSelectPlaylistForm::NextWeek() {
  Guarded([this] { fCalendar.NextWeek(); });
  ShowWeek();
}

int TDBSelectPlaylistForm::ViewMode() const { return fViewTabs->currentIndex(); }
int TDBSelectPlaylistForm::ViewCount() const { return fViewTabs->count(); }
// Goes through the tab bar, whose currentChanged signal repaints the grid; setting the view that
// is already shown repaints nothing.
void TDBSelectPlaylistForm::SetViewMode(int iView) { fViewTabs->setCurrentIndex(iView); }

QString TDBSelectPlaylistForm::CellText(int iDay, int iHour) const {
  const TDBCalendarCell& cell = fCalendar.Cell(iDay, iHour);
  const int view = ViewMode();
  if (view == vmDuration)
    return cell.Count > 0 ? Text(FormatTimeValue("hh:n!n:ss", true, cell.Duration)) : QString();
  if (view == vmErrorCheck) {
    // An hour not checked yet has no text, and CellImage marks it with a question mark. An error
    // list that exists but is empty means checked and fine.
    if (cell.Count == 0 || !cell.Errors) return {};
    if (!cell.Errors->empty()) return Text(TranslateFmt("%d errors", {std::to_string(cell.Errors->size())}));
    return DBText("OK");
  }
  const auto& attributes = fCalendar.Attributes();
  // Attribute tabs follow the fixed views in the order of the list, so view vmFirstAttribute + 2
  // is attribute 2. A view beyond the list leaves the cell blank.
  if (!attributes || view - vmFirstAttribute >= attributes->GetCount()) return {};
  auto attribute = attributes->GetItem(view - vmFirstAttribute);
  auto found = cell.Attributes.find(attribute->GetName());
  const std::string value = found == cell.Attributes.end() ? std::string() : found->second;
  // A check attribute shows its own name when it has a value and nothing otherwise; the value
  // itself is not shown.
  if (attribute->GetKind() == akCheck) return value.empty() ? QString() : Text(attribute->GetName());
  return Text(FormatAttributeValue(attribute->GetKind(), value));
}

TDBSelectPlaylistForm::TCellImage TDBSelectPlaylistForm::CellImage(int iDay, int iHour) const {
  const TDBCalendarCell& cell = fCalendar.Cell(iDay, iHour);
  const int view = ViewMode();
  if (view == vmDuration) {
    if (cell.Count == 0) return ciNone;
    // Reaching the target exactly is enough: with a target of one hour, 60:00 is OK and 59:59 an
    // error.
    return cell.Duration >= fCalendar.TargetDuration() ? ciOK : ciError;
  }
  if (view == vmErrorCheck) {
    if (cell.Count == 0) return ciNone;
    if (!cell.Errors) return ciQuestion;
    return cell.Errors->empty() ? ciOK : ciError;
  }
  const auto& attributes = fCalendar.Attributes();
  if (!attributes || view - vmFirstAttribute >= attributes->GetCount()) return ciNone;
  auto attribute = attributes->GetItem(view - vmFirstAttribute);
  auto found = cell.Attributes.find(attribute->GetName());
  // Of the attributes, only a check with a value gets an image.
  return attribute->GetKind() == akCheck && found != cell.Attributes.end() && !found->second.empty() ? ciOK : ciNone;
}

void TDBSelectPlaylistForm::Repaint() {
  // Indexed by TCellImage, so the names must follow that enum; entry 0 is ciNone, whose icon stays
  // empty.
  static const char* const cImages[] = {nullptr, "ok", "error", "question-mark"};
  QIcon icons[4];
  for (int i = 1; i < 4; ++i) icons[i] = CalendarIcon(cImages[i]);
  const QColor filled = ColorToQColor(SkinColor(fInstance, scSelectPlaylistOK));
  const QColor empty = ColorToQColor(SkinColor(fInstance, scSelectPlaylistError));
  // Light enough for the text over it, whatever the skin's tone.
  auto tint = [&](const QColor& iColor) {
    const QColor base = fGrid->palette().color(QPalette::Base);
    // One part skin colour to two parts background: 60 over 255 gives (60 + 510) / 3 = 190.
    return QColor((iColor.red() + base.red() * 2) / 3, (iColor.green() + base.green() * 2) / 3,
                  (iColor.blue() + base.blue() * 2) / 3);
  };
  const QColor filledTint = tint(filled), emptyTint = tint(empty);
  for (int h = 0; h < 24; ++h)
    for (int d = 0; d < 7; ++d) {
      QTableWidgetItem* item = fGrid->item(h, d + 1);
      item->setText(CellText(d, h));
      item->setIcon(icons[CellImage(d, h)]);
      // The background tells stored hours from empty ones in whichever view is chosen,
      // independently of the image.
      item->setBackground(fCalendar.Cell(d, h).Count != 0 ? filledTint : emptyTint);
    }
  for (int h = 0; h < 24; ++h)
    fGrid->item(h, 0)->setBackground(h == fCalendar.SelectedHour() ? fGrid->palette().color(QPalette::Highlight)
                                                                   : fGrid->palette().color(QPalette::Button));
}

// Shares the width left beside the 50 pixel hour column and hands leftover pixels to the first
// days. A grid of 900 leaves 834, so 119 a day with 1 over: the first day gets 120. In a very
// narrow grid a day keeps at least 20 and nothing is left over.
void TDBSelectPlaylistForm::ArrangeColumns() {
  const int width = fGrid->width() - 66;
  const int each = std::max(width / 7, 20), rest = std::max(width - each * 7, 0);
  fGrid->setColumnWidth(0, 50);
  for (int d = 0; d < 7; ++d) fGrid->setColumnWidth(d + 1, each + (d < rest ? 1 : 0));
}

void TDBSelectPlaylistForm::resizeEvent(QResizeEvent* iEvent) {
  QDialog::resizeEvent(iEvent);
  // The header's sections are fixed, so they do not follow the window unless set again here.
  ArrangeColumns();
}

// QDialog's accept and reject both end here, so the view is remembered on OK and on Cancel alike.
void TDBSelectPlaylistForm::done(int iResult) {
  if (auto config = fInstance.GetConfig()) config->WriteInteger("preferences", PreferencesSection(), "ViewMode", ViewMode());
  QDialog::done(iResult);
}

void TDBSelectPlaylistForm::CellDoubleClicked(int iRow, int iColumn) {
  if (iColumn < 1 || iRow < 0) return;
  const int day = iColumn - 1;
  // Selected before anything else, because accept() leaves the caller to read the choice from the
  // calendar.
  fCalendar.Select(day, iRow);
  // In the error view a double click looks into the hour instead of choosing it: the first one
  // checks an unchecked hour, a later one lists what was found.
  if (ViewMode() != vmErrorCheck) {
    accept();
    return;
  }
  const TDBCalendarCell& cell = fCalendar.Cell(day, iRow);
  if (cell.Count == 0) {
    ShowOKMessage(Translate("The selected playlist is empty."), mbiInformation);
  } else if (!cell.Errors) {
    Guarded([&] { fCalendar.CheckHour(day, iRow); });
    Repaint();
  } else if (!cell.Errors->empty()) {
    std::string text;
    for (const auto& line : *cell.Errors) text += (text.empty() ? "" : "\n") + line;
    ShowOKMessage(text, mbiWarning);
  } else {
    ShowOKMessage(Translate("There are no errors in this playlist."), mbiInformation);
  }
}

// The long commands share one pattern: create the progress window, run the work guarded, drop the
// progress, repaint, and then show results. Dropping it first keeps it from standing beside the
// messages.
void TDBSelectPlaylistForm::RunCommand(TCommand iCommand, TDBCalendarRange iRange) {
  switch (iCommand) {
    case ccCheck: {
      // Switches to the error view first, so the results can be seen in the grid once the check
      // has run.
      SetViewMode(vmErrorCheck);
      auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Check playlist for errors"), acAlways);
      Guarded([&] { fCalendar.CheckErrors(iRange, progress); });
      progress.reset();
      Repaint();
      return;
    }
    case ccUpdateAdvertising: {
      auto service = fInstance.GetService<IDBAdvertisingUpdate>();
      // Tested here as well as in BuildMenu, since the command can be run without the menu.
      if (!service) return;
      // Declared outside the guarded task, so the messages and counts can still be read after it.
      TDBPlaylistCalendar::TAdvertisingResult result;
      auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Update advertising"), acAlways);
      const bool done = Guarded([&] {
        result = fCalendar.UpdateAdvertising(
            iRange,
            [&](const IPlaylistPtr& iPlaylist, const IProgressIndicatorPtr& iStep) {
              return service->UpdateAdvertisingWithProgress(iPlaylist, iStep);
            },
            progress);
      });
      progress.reset();
      Repaint();
      // A failed or cancelled run has already been dealt with by Guarded, so no counts are shown
      // for it.
      if (!done) return;
      if (!result.Messages.empty()) {
        std::string text;
        for (const auto& line : result.Messages) text += (text.empty() ? "" : "\n") + line;
        ShowOKMessage(text, mbiWarning);
      }
      ShowOKMessage(TranslateFmt("Advertising containers inspected: %d, changed: %d",
                                 {std::to_string(result.Inspected), std::to_string(result.Changed)}),
                    mbiInformation);
      return;
    }
    case ccGenerate: {
      const auto span = fCalendar.SpanOf(iRange);
      bool stored = false;
      // Looks through the span's days and hours for a stored playlist; one is enough to ask about
      // replacing.
      for (int d = span.FirstDay; d < span.FirstDay + span.Days; ++d)
        for (int h = span.FirstHour; h < span.FirstHour + span.Hours; ++h) stored |= fCalendar.Cell(d, h).Count > 0;
      bool overwrite = false;
      if (stored) {
        const TModalResult answer = ConfirmYesNoCancel(
            Translate("Some of these hours already have playlists. Replace them with new ones?"));
        if (answer == mrCancel) return;
        // "No" still generates, but without permission to overwrite; "Cancel" has already left
        // before anything was started.
        overwrite = answer == mrYes;
      }
      TDBPlaylistCalendar::TGenerateResult result;
      auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Generating playlists..."), acNoErrors);
      const bool done = Guarded([&] { result = fCalendar.Generate(fInstance, iRange, overwrite, fGeneratorOptions, progress); });
      progress.reset();
      // After an aborted run the cells may no longer match the database, so they are read again.
      // The reload is guarded too, as it can fail for the same reason.
      if (!done) Guarded([&] { fCalendar.Reload(); });
      Repaint();
      // Hours without a template are not an error for Generate, so they are reported separately
      // after a finished run.
      if (done && result.WithoutTemplate > 0)
        ShowOKMessage(TranslateFmt("%d hours have no hour template assigned and were left empty.",
                                   {std::to_string(result.WithoutTemplate)}),
                      mbiWarning);
      return;
    }
    case ccDelete: {
      std::string question;
      const TDateTime slot = fCalendar.SelectedSlot();
      // The question names the selected hour or day, so the user sees what the range covers before
      // confirming.
      if (iRange == dcrHour)
        question = TranslateFmt("Delete playlist for %s?", {FormatDateTimeText("dddd d/m/yyyy hh:00", slot)});
      else if (iRange == dcrDay)
        question = TranslateFmt("Delete all playlists for %s?", {FormatDateTimeText("dddd d/m/yyyy", slot)});
      else
        question = Translate("Delete all playlists for the current week?");
      if (!ConfirmYesNo(question)) return;
      // A failed delete may have removed part of the range, so the calendar is reloaded before the
      // grid is redrawn.
      if (!Guarded([&] { fCalendar.Delete(iRange); })) Guarded([&] { fCalendar.Reload(); });
      Repaint();
      return;
    }
    // The count is no command; it is listed so that the switch covers the enum's values.
    case ccCommandCount:
      return;
  }
}

}  // namespace skarvel

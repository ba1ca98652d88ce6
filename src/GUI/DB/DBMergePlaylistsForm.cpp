/*
 * Shows a diffed TPlaylistMerger as a table of local and remote cells with an action column, and a
 * preview of the merged playlist below it. Choices from a row's list or the "Auto..." menu are
 * written straight into the merger's rows; ShowAction then redraws the action cells and
 * RefreshResult tries the merge again. That attempt decides both whether the preview or the note
 * shows and whether "Save" is enabled. MergeConflictQuestion wraps the window in a callback that
 * first asks the general question and opens the table just for the manual answer.
 */
#include "GUI/DB/DBMergePlaylistsForm.h"

#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStackedLayout>
#include <QStyle>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/CueHelpers.h"

namespace skarvel {

namespace {

QIcon MergeIcon(const char* iName) {
  return TSVGCache::Instance().CreateImageList(16, {std::string("icons8\\") + iName}).front();
}

// A light tint of the skin's colour for what a side did, over the view's own background.
QColor MergeTint(IInstanceData& iInstance, TSkinColor iColor, const QColor& iBase) {
  TColor color = 0;
  // When the instance's skin manager can't be had or throws, a default-constructed one supplies
  // the colour, so the window opens without the instance's skin.
  try {
    color = GetInstanceSkinManager(iInstance)->GetEffectiveColor(TColorConfig(iColor));
  } catch (const std::exception&) {
    color = TSkinManager().GetEffectiveColor(TColorConfig(iColor));
  }
  const QColor skin = ColorToQColor(color);
  // 35 percent skin and 65 percent background in whole numbers: a skin value of 200 over 255 gives
  // (7000 + 16575) / 100 = 235.
  const auto mix = [](int a, int b) { return (a * 35 + b * 65) / 100; };
  return QColor(mix(skin.red(), iBase.red()), mix(skin.green(), iBase.green()), mix(skin.blue(), iBase.blue()));
}

QString ResolutionCaption(TConflictResolution iValue) {
  return QString::fromStdString(Translate(ConflictResolutionCaption(iValue)));
}

}  // namespace

// A null item gives an empty text, which FillRows relies on for a side that has nothing to show.
// Timings other than hard, soft and backtimed get no prefix.
std::string TMergePlaylistsForm::ItemText(const IPlaylistItemPtr& iItem) {
  if (!iItem) return "";
  std::string prefix;
  const TTiming timing = iItem->GetTiming();
  if (timing == timHard || timing == timSoft) prefix = FormatDateTimeText("hh:nn:ss", iItem->GetFixTime()) + ": ";
  else if (timing == timBacktimed) prefix = "<< ";
  return prefix + GetItemArtistTitle(iItem);
}

// Builds the widgets first, then fills them in a fixed order: FillRows creates the cells,
// RefreshResult sets the preview and the state of "Save", and FitWidth measures the finished
// cells. The merger and the instance are held by reference and must outlive the form.
TMergePlaylistsForm::TMergePlaylistsForm(QWidget* iOwner, IInstanceData& iInstance, TPlaylistMerger& iMerger)
    : QDialog(iOwner), fInstance(iInstance), fMerger(iMerger) {
  setWindowTitle(DBText("Merge Playlists"));
  resize(820, 600);
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  layout->addWidget(splitter, 1);

  fRows = new QTableWidget(splitter);
  fRows->setColumnCount(3);
  fRows->setHorizontalHeaderLabels({DBText("Local Changes"), DBText("Remote Changes"), DBText("Action")});
  fRows->setSelectionBehavior(QAbstractItemView::SelectRows);
  fRows->setShowGrid(true);
  fRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fRows->setWordWrap(false);
  fRows->verticalHeader()->hide();
  // The two sides share the width the action leaves them evenly.
  fRows->horizontalHeader()->setSectionResizeMode(colLocal, QHeaderView::Stretch);
  fRows->horizontalHeader()->setSectionResizeMode(colRemote, QHeaderView::Stretch);
  fRows->horizontalHeader()->setSectionResizeMode(colAction, QHeaderView::ResizeToContents);

  auto* result = new QGroupBox(DBText("Merge result"), splitter);
  auto* stack = new QStackedLayout(result);
  fResultNote = new QLabel(DBText("Cannot merge. Please resolve all conflicts."), result);
  fResultNote->setAlignment(Qt::AlignCenter);
  // The preview has a playlist of its own that stays the same object for the form's life;
  // RefreshResult syncs each merge into it, so the view needs no new playlist.
  fResultPlaylist = fInstance.GetFactory().CreatePlaylist();
  fResultView = new TTextPlaylistTreeView(fInstance, fResultPlaylist, result, "MergePlaylists");
  fResultView->SetReadOnly(true);
  stack->addWidget(fResultNote);
  stack->addWidget(fResultView);
  // Spare height is shared 3 to 2 between the rows and the result.
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);

  auto* buttons = new QHBoxLayout;
  layout->addLayout(buttons);
  fAuto = new QPushButton(DBText("Auto..."), this);
  fAutoMenu = new QMenu(fAuto);
  const std::pair<const char*, TConflictResolution> autos[] = {
      {"Automatically resolve, using local", crOurs},
      {"Automatically resolve, using remote", crTheirs},
      {"Automatically resolve, using both", crBoth}};
  // The resolution is copied into the lambda under its own name because C++17 does not let a
  // lambda capture a structured binding directly.
  for (const auto& [caption, resolution] : autos)
    connect(fAutoMenu->addAction(DBText(caption)), &QAction::triggered, this,
            [this, resolution = resolution] { AutoResolve(resolution); });
  connect(fAuto, &QPushButton::clicked, this,
          [this] { fAutoMenu->popup(fAuto->mapToGlobal(QPoint(0, fAuto->height()))); });
  fSave = new QPushButton(DBText("Save"), this);
  fSave->setDefault(true);
  auto* cancel = new QPushButton(DBText("Cancel"), this);
  buttons->addWidget(fAuto);
  buttons->addStretch(1);
  buttons->addWidget(fSave);
  buttons->addWidget(cancel);
  connect(fSave, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  FillRows();
  RefreshResult();
  FitWidth();
}

// Widens the window when the rows need it and otherwise leaves it alone: a wanted width of 700
// keeps the 820 set in the constructor, while 1400 on a screen with 1280 available gives 1280.
void TMergePlaylistsForm::FitWidth() {
  // Both sides share the width evenly: the window opens wide enough for the
  // longer side's longest row (bold, with its mark) beside the action, within
  // the screen.
  const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, fRows) + 1);
  const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, fRows) + margin;
  const auto widest = [&](int iColumn) {
    int width = fRows->horizontalHeader()->sectionSizeHint(iColumn);
    for (int r = 0; r < fRows->rowCount(); ++r) {
      // A conflicting row has both a list and an item in its action cell; the wider of the two
      // counts.
      if (const QWidget* choice = fRows->cellWidget(r, iColumn)) width = std::max(width, choice->sizeHint().width());
      if (const QTableWidgetItem* cell = fRows->item(r, iColumn))
        width = std::max(width, QFontMetrics(cell->font()).horizontalAdvance(cell->text()) + margin +
                                    (cell->icon().isNull() ? 0 : icon));
    }
    return width;
  };
  const int side = std::max(widest(colLocal), widest(colRemote));
  const int action = widest(colAction);
  const QMargins margins = layout()->contentsMargins();
  // Both side columns stretch evenly, so the wider one is counted twice. The frame, the scroll bar
  // and the layout margins come on top, with one average character as slack.
  const int wanted = 2 * side + action + 2 * fRows->frameWidth() + fRows->verticalScrollBar()->sizeHint().width() +
                     margins.left() + margins.right() + fRows->fontMetrics().averageCharWidth();
  // 1600 holds when the screen is unknown or has less than 1024 pixels available; otherwise the
  // available width is the limit.
  int limit = 1600;
  if (const QScreen* shown = screen(); shown && shown->availableGeometry().width() >= 1024)
    limit = shown->availableGeometry().width();
  if (wanted > width()) resize(std::min(wanted, limit), height());
}

// Creates one table row per merger row, in the same order, so a table row number can be passed
// straight to GetRow. It runs once, from the constructor; later changes go through ShowAction.
void TMergePlaylistsForm::FillRows() {
  const QColor base = fRows->palette().color(QPalette::Base);
  const QColor added = MergeTint(fInstance, scSelectPlaylistOK, base);
  const QColor removed = MergeTint(fInstance, scSelectPlaylistError, base);
  const QColor modified = MergeTint(fInstance, scTemplateItemMusic, base);
  fRows->setRowCount(fMerger.GetCount());
  for (int r = 0; r < fMerger.GetCount(); ++r) {
    const TDiffItem& row = fMerger.GetRow(r);
    for (const auto& [column, side] : {std::pair{colLocal, msOurs}, std::pair{colRemote, msTheirs}}) {
      const TDiffSideInfo& info = row.SideInfo[side];
      // A side without the item shows the base's text, so a removed item can still be read, struck
      // through. With neither present the cell stays empty.
      const IPlaylistItemPtr item = info.Item ? info.Item : row.SideInfo[msBase].Item;
      auto* cell = new QTableWidgetItem(QString::fromStdString(ItemText(item)));
      cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      QFont font = cell->font();
      // The colours tell what this side did against the common base, not how the two sides differ
      // from each other.
      switch (info.DiffState[msBase]) {
        case dsEqual: break;
        case dsAdded:
          cell->setBackground(added);
          font.setBold(true);
          cell->setIcon(MergeIcon("plus"));
          break;
        case dsRemoved:
          cell->setBackground(removed);
          font.setStrikeOut(true);
          cell->setForeground(fRows->palette().color(QPalette::Disabled, QPalette::Text));
          cell->setIcon(MergeIcon("minus"));
          break;
        case dsModified:
          cell->setBackground(modified);
          font.setBold(true);
          cell->setIcon(MergeIcon("edit"));
          break;
      }
      cell->setFont(font);
      fRows->setItem(r, column, cell);
    }
    // Rows without a conflict get an action item too, because ShowAction uses the item without a
    // null check.
    auto* action = new QTableWidgetItem;
    action->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    fRows->setItem(r, colAction, action);
    if (row.Conflict[icItem]) {
      auto* choice = new QComboBox(fRows);
      // The position in this list is cast to TConflictResolution below and back again in
      // ShowAction, so the entries must follow the enum's numeric values, starting with crUnknown
      // at 0.
      for (TConflictResolution resolution : {crUnknown, crOurs, crTheirs, crBoth})
        choice->addItem(ResolutionCaption(resolution));
      // activated comes from the user's choice and not from setCurrentIndex, so ShowAction can set
      // the list without calling back into ChooseResolution.
      connect(choice, &QComboBox::activated, this,
              [this, r](int iIndex) { ChooseResolution(r, static_cast<TConflictResolution>(iIndex)); });
      fRows->setCellWidget(r, colAction, choice);
    }
    ShowAction(r);
  }
  fRows->resizeRowsToContents();
}

// Brings one action cell in line with the merger. The item carries the caption and the icon, and a
// row with a conflict also has its list moved to the same value.
void TMergePlaylistsForm::ShowAction(int iRow) {
  const TDiffItem& row = fMerger.GetRow(iRow);
  QTableWidgetItem* action = fRows->item(iRow, colAction);
  if (!row.Conflict[icItem]) {
    action->setText({});
    action->setIcon({});
    return;
  }
  const TConflictResolution resolution = row.Resolution[icItem];
  action->setText(ResolutionCaption(resolution));
  action->setIcon(MergeIcon(resolution == crUnknown ? "error" : "checkmark"));
  if (auto* choice = qobject_cast<QComboBox*>(fRows->cellWidget(iRow, colAction))) {
    // The list follows the merger here, so its index change is kept from any listener.
    const QSignalBlocker block(choice);
    choice->setCurrentIndex(static_cast<int>(resolution));
  }
}

// Choosing crUnknown opens the conflict again, and RefreshResult then decides anew whether the
// merge can be saved.
void TMergePlaylistsForm::ChooseResolution(int iRow, TConflictResolution iResolution) {
  TDiffItem& row = fMerger.GetRow(iRow);
  if (!row.Conflict[icItem]) return;
  row.Resolution[icItem] = iResolution;
  ShowAction(iRow);
  RefreshResult();
}

void TMergePlaylistsForm::AutoResolve(TConflictResolution iResolution) {
  fMerger.AutoResolve(icItem, iResolution);
  // The merger may have changed many rows at once, so the whole action column is redrawn, followed
  // by a single new merge.
  for (int r = 0; r < fMerger.GetCount(); ++r) ShowAction(r);
  RefreshResult();
}

// The merge attempt itself is the test for open conflicts. If it fails, the preview playlist keeps
// its old content, hidden behind the note, and "Save" is disabled.
void TMergePlaylistsForm::RefreshResult() {
  IPlaylistPtr merged;
  const bool ok = fMerger.TryMerge(merged);
  if (ok) fResultPlaylist->Sync(merged, true);
  // The cast holds because the constructor gives the view's parent, the group box, a
  // QStackedLayout.
  auto* stack = static_cast<QStackedLayout*>(fResultView->parentWidget()->layout());
  stack->setCurrentWidget(ok ? static_cast<QWidget*>(fResultView) : fResultNote);
  fSave->setEnabled(ok);
}

std::string DBLocaleDateTimeText(TDateTime iValue) {
  const TDateTimeParts parts = DecodeDateTime(iValue);
  const QLocale locale;
  QString time = locale.timeFormat(QLocale::LongFormat);
  // Cuts the zone, a run of "t" with the blanks before it: "h:mm:ss AP t" becomes "h:mm:ss AP". A
  // zone in front leaves a leading blank, which trimmed() removes below.
  time.remove(QRegularExpression("\\s*t+"));
  return (locale.toString(QDate(parts.Year, parts.Month, parts.Day), QLocale::LongFormat) + " " +
          locale.toString(QTime(parts.Hour, parts.Minute, parts.Second), time.trimmed()))
      .toStdString();
}

// The returned callback keeps the owner pointer and a reference to the instance, so both must
// still exist whenever it is called.
TMergeConflictQuestion MergeConflictQuestion(QWidget* iOwner, IInstanceData& iInstance) {
  return [iOwner, &iInstance](const std::string& iText, TPlaylistMerger& ioMerger) {
    QMessageBox box(QMessageBox::Warning, DBText("Merge Playlists"), DBText("Conflict detected"), QMessageBox::NoButton,
                    iOwner);
    // The text may separate its lines with a carriage return, which is turned into a line feed for
    // the message box.
    box.setInformativeText(QString::fromStdString(iText).replace('\r', '\n'));
    const std::pair<const char*, TMergeConflictAnswer> answers[] = {
        {"Save anyway (discard changes from other person)", mcaSaveAnyway},
        {"Discard my changes", mcaDiscardMine},
        {"Keep both changes", mcaKeepBoth},
        {"View changes and resolve manually", mcaResolvedManually},
        {"Cancel", mcaCancel}};
    // Keeps the order of answers, which the next steps depend on: the first button becomes the
    // default and the last one, "Cancel", answers Escape.
    std::vector<std::pair<QAbstractButton*, TMergeConflictAnswer>> buttons;
    for (const auto& [caption, answer] : answers)
      buttons.emplace_back(box.addButton(DBText(caption), answer == mcaCancel ? QMessageBox::RejectRole
                                                                               : QMessageBox::AcceptRole),
                           answer);
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front().first));
    box.setEscapeButton(buttons.back().first);
    RunDBDialog(box);
    // The clicked button decides, not the dialog's result code; a box closed without a click stays
    // at mcaCancel.
    TMergeConflictAnswer answer = mcaCancel;
    for (const auto& [button, value] : buttons)
      if (box.clickedButton() == button) answer = value;
    if (answer != mcaResolvedManually) return answer;
    // The form writes its resolutions into the caller's merger, so after "Save" they are already
    // there for the caller's merge.
    TMergePlaylistsForm form(iOwner, iInstance, ioMerger);
    return RunDBDialog(form) == QDialog::Accepted ? mcaResolvedManually : mcaCancel;
  };
}

}  // namespace skarvel

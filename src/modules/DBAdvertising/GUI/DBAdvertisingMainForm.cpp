/*
 * Shows a station's campaigns beside a week grid of its advertising blocks and writes the user's
 * changes to the database. ReloadAdConfig lays out the block rows and region tabs, ReloadAll
 * replaces the campaigns and items, and RecomputePreview then asks the scheduler for each cell and
 * fills the rows. List and grid meet in fSelectedCampaign: focusing a list row sets it and
 * repaints the grid, while focusing a spot in the grid selects its campaign in the list. Stored
 * edits end in a full reload, after which campaigns are new objects and have to be found again by
 * content.
 */
#include "modules/DBAdvertising/GUI/DBAdvertisingMainForm.h"

#include <QAction>
#include <QDateTime>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QLocale>
#include <QSplitter>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Classes/core/Clock.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBTools.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/Translate.h"
#include "Instance/core/Modules.h"
#include "modules/DBAdvertising/DBCampaignChanges.h"
#include "modules/DBAdvertising/GUI/AdvertisingGUITools.h"
#include "modules/DBAdvertising/GUI/DBEditCampaignForm.h"

namespace skarvel {

namespace {

// Each preview row carries its kind, hour, block number and spot index under these roles in column
// 0, so handlers can find the cell behind a row without any separate table.
constexpr int KindRole = Qt::UserRole;
constexpr int HourRole = Qt::UserRole + 1;
constexpr int BlockRole = Qt::UserRole + 2;
constexpr int IndexRole = Qt::UserRole + 3;

QString ShortDateTime(TDateTime iValue) {
  const QDate date = AdDayToQDate(iValue);
  // The part after the decimal point is the time of day: 0.75 gives 64800000 ms, which is 18:00. A
  // fraction that rounds up to 86400000 is held at 86399999, because QTime has no 24:00.
  const double fraction = iValue - std::floor(iValue);
  const QTime time = QTime::fromMSecsSinceStartOfDay(
      std::clamp(static_cast<int>(std::lround(fraction * 86400000.0)), 0, 86399999));
  return QLocale().toString(date, QLocale::ShortFormat) + " " + QLocale().toString(time, QLocale::ShortFormat);
}

}  // namespace

TDBAdvertisingMainForm::TDBAdvertisingMainForm(QWidget* iOwner, IInstanceData& iInstance,
                                               std::shared_ptr<TDBAccess> iAccess, const std::string& iStation)
    : QWidget(iOwner), fInstance(iInstance), fAccess(std::move(iAccess)), fCurrentStation(iStation) {
  setWindowTitle(AdText("Advertising"));
  // The empty configuration has to exist before ReloadAdConfig, which loads the JSON into this
  // same object.
  fAdConfig = std::make_unique<TDBAdvertisingConfig>(fInstance, "");
  auto* layout = new QVBoxLayout(this);
  fToolbar = new QToolBar(this);
  fToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(fToolbar);
  fReload = fToolbar->addAction(AdText("Reload"), this, [this] { ReloadAll(); });
  fReload->setShortcut(Qt::Key_F5);
  fToolbar->addSeparator();
  fPrevious = fToolbar->addAction(AdText("Previous"), this, [this] { MoveWeek(-1); });
  fNext = fToolbar->addAction(AdText("Next"), this, [this] { MoveWeek(1); });
  fToolbar->addSeparator();
  fNew = fToolbar->addAction(AdText("New"), this, [this] { NewCampaign(); });
  fCopy = fToolbar->addAction(AdText("Copy"), this, [this] { CopyCampaign(); });
  fDelete = fToolbar->addAction(AdText("Delete"), this, [this] { DeleteCampaign(); });
  fEdit = fToolbar->addAction(AdText("Edit"), this, [this] { EditCampaign(); });
  fReport = fToolbar->addAction(AdText("Report"), this, [this] { ReportCampaign(); });
  // Stays hidden until SetOnReport supplies a receiver.
  fReport->setVisible(false);

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(splitter, 1);
  auto* left = new QWidget(splitter);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  fFilterTabs = new QTabBar(left);
  for (const char* caption : {"Current", "Future", "Expired", "All"}) fFilterTabs->addTab(AdText(caption));
  leftLayout->addWidget(fFilterTabs);
  fCampaignList = new QListWidget(left);
  fCampaignList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fCampaignList->setWordWrap(true);
  leftLayout->addWidget(fCampaignList, 1);
  connect(fFilterTabs, &QTabBar::currentChanged, this, [this] { ApplyFilter(); });
  connect(fCampaignList, &QListWidget::currentItemChanged, this, [this] { FocusChanged(); });
  connect(fCampaignList, &QListWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
  connect(fCampaignList, &QListWidget::itemDoubleClicked, this, [this] { EditCampaign(); });

  auto* group = new QGroupBox(AdText("Preview"), splitter);
  auto* groupLayout = new QVBoxLayout(group);
  fPreview = new QTreeWidget(group);
  fPreview->setColumnCount(8);
  fPreview->setRootIsDecorated(true);
  fPreview->setSelectionBehavior(QAbstractItemView::SelectItems);
  // The block names keep 200 pixels; the weekdays share the rest, 100 pixels at least each.
  fPreview->header()->setStretchLastSection(false);
  fPreview->header()->setMinimumSectionSize(100);
  fPreview->header()->setSectionResizeMode(0, QHeaderView::Fixed);
  fPreview->setColumnWidth(0, 200);
  for (int d = 1; d <= 7; ++d) fPreview->header()->setSectionResizeMode(d, QHeaderView::Stretch);
  groupLayout->addWidget(fPreview, 1);
  fRegionTabs = new QTabBar(group);
  fRegionTabs->setShape(QTabBar::RoundedSouth);
  groupLayout->addWidget(fRegionTabs);
  // Rebuilding the tabs changes the current index several times; fFilling keeps each of those
  // changes from scheduling the whole week again.
  connect(fRegionTabs, &QTabBar::currentChanged, this, [this] {
    if (!fFilling) RecomputePreview();
  });
  connect(fPreview, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* iRow) {
    PreviewCellFocused(iRow, fPreview->currentColumn());
  });
  // Clicking the cell that is already current changes no current item, so clicks are handled too.
  // They bring the list back to that spot's campaign after another one was focused there.
  connect(fPreview, &QTreeWidget::itemClicked, this,
          [this](QTreeWidgetItem* iRow, int iColumn) { PreviewCellFocused(iRow, iColumn); });
  connect(fPreview, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* iRow, int iColumn) {
    if (iRow && iRow->data(0, KindRole).toInt() == pkSpot && iColumn > 0 && fSelectedCampaign) EditCampaign();
  });
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 3);

  // Day 1 is used when the database cannot be read; the clamp keeps a stored value within 1 to 7.
  int firstDay = 1;
  Guarded([&] { firstDay = fAccess->GetFirstDayOfWeek(); });
  // The order matters: ReloadAll schedules from fWeek, hands the configuration to the loader and
  // fills the block rows, so the week and ReloadAdConfig come first.
  fWeek = GetWeekStart(std::clamp(firstDay, 1, 7), Now());
  ReloadAdConfig();
  ReloadAll();
}

TDBAdvertisingMainForm::~TDBAdvertisingMainForm() = default;

bool TDBAdvertisingMainForm::Guarded(const std::function<void()>& iTask) {
  try {
    iTask();
    return true;
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
    return false;
  }
}

void TDBAdvertisingMainForm::SetCurrentStation(const std::string& iValue) {
  // Both loads read fCurrentStation, so it is set before them. The configuration goes first
  // because the campaigns are loaded and scheduled against it.
  fCurrentStation = iValue;
  ReloadAdConfig();
  ReloadAll();
}

void TDBAdvertisingMainForm::SetOnReport(TCampaignEvent iEvent) {
  fOnReport = std::move(iEvent);
  fReport->setVisible(static_cast<bool>(fOnReport));
  UpdateActions();
}

bool TDBAdvertisingMainForm::ReloadAdConfig() {
  // Read into a local first, so a failed read returns before the configuration, rows or tabs are
  // touched.
  std::string json;
  if (!Guarded([&] { json = fAccess->GetStationConfigValue(fCurrentStation, "AdvertisingConfig", ""); }))
    return false;
  fAdConfig->LoadJSON(json);
  RebuildPreviewRows();
  // One set of tabs serves all blocks, so the largest RegionCount among the blocks with Source 0
  // decides: counts of 2 and 5 give five tabs. With none the tab bar is hidden and CurrentRegion
  // returns 0.
  int regions = 0;
  for (int b = 1; b <= fAdConfig->GetBlockCount(); ++b)
    if (fAdConfig->Blocks[static_cast<size_t>(b)].Source == 0)
      regions = std::max(regions, fAdConfig->Blocks[static_cast<size_t>(b)].RegionCount);
  fFilling = true;
  while (fRegionTabs->count() > 0) fRegionTabs->removeTab(0);
  const std::vector<std::string> names = AdRegionNames(fInstance);
  for (int r = 0; r < regions && r < static_cast<int>(names.size()); ++r)
    fRegionTabs->addTab(QString::fromStdString(names[static_cast<size_t>(r)]));
  fRegionTabs->setCurrentIndex(regions > 0 ? 0 : -1);
  fRegionTabs->setVisible(regions > 0);
  fFilling = false;
  return true;
}

bool TDBAdvertisingMainForm::ReloadAll() {
  // Loaded into locals and moved into the members after success, so a failed load leaves the old
  // campaigns, selection and grid together.
  std::vector<TDBCampaignPtr> campaigns;
  std::map<std::string, IPlaylistItemPtr> items;
  if (!Guarded([&] {
        TDBAdvertisingScheduler::LoadCampaignData(*fAccess, items, campaigns, *fAdConfig, fCurrentStation);
      }))
    return false;
  fCampaigns = std::move(campaigns);
  fItemMap = std::move(items);
  // The selection belongs to the list just replaced. Until RecomputePreview runs, fCells still
  // holds plain pointers to the old campaigns, so nothing in between may dereference them.
  fSelectedCampaign = nullptr;
  RebuildCampaignRows();
  RecomputePreview();
  return true;
}

std::string TDBAdvertisingMainForm::ItemCaption(const std::string& iID, bool iForPreview) const {
  auto it = fItemMap.find(iID);
  // A spot missing from fItemMap still gets a caption: ID 17 reads "? (17)" in the preview and
  // "(17)" in the list.
  if (it == fItemMap.end() || !it->second) return (iForPreview ? "? (" : "(") + iID + ")";
  return it->second->GetTitle() + " (" + iID + ")";
}

QString TDBAdvertisingMainForm::CampaignText(const TDBCampaign& iCampaign) const {
  QString text = QString::fromStdString(ItemCaption(iCampaign.Item, false));
  if (!iCampaign.Description.empty()) text += " - " + QString::fromStdString(iCampaign.Description);
  if (!iCampaign.Enabled) text += " - " + AdText("(disabled)");
  text += "\n    ";
  // A bound of 0 means open on that side. With both at 0 the run is permanent; with one set, the
  // dash stands on the open side.
  if (iCampaign.NotBefore == 0 && iCampaign.NotAfter == 0)
    text += AdText("permanent");
  else if (iCampaign.NotAfter == 0)
    text += ShortDateTime(iCampaign.NotBefore) + " -";
  else if (iCampaign.NotBefore == 0)
    text += "- " + ShortDateTime(iCampaign.NotAfter);
  else
    text += ShortDateTime(iCampaign.NotBefore) + " -\n    " + ShortDateTime(iCampaign.NotAfter);
  return text;
}

void TDBAdvertisingMainForm::RebuildCampaignRows() {
  // Clearing and filling the list can move its current item; fFilling makes FocusChanged ignore
  // that.
  fFilling = true;
  fCampaignList->clear();
  std::vector<TDBCampaignPtr> order = fCampaigns;
  auto title = [this](const TDBCampaignPtr& iCampaign) {
    auto it = fItemMap.find(iCampaign->Item);
    return it == fItemMap.end() || !it->second ? std::string() : it->second->GetTitle();
  };
  // Sorts by spot title. Spots without a known item count as an empty title and come first, and
  // equal titles keep the order in which they were loaded.
  std::stable_sort(order.begin(), order.end(),
                   [&](const TDBCampaignPtr& a, const TDBCampaignPtr& b) { return title(a) < title(b); });
  for (const TDBCampaignPtr& campaign : order) {
    auto* row = new QListWidgetItem(CampaignText(*campaign), fCampaignList);
    // The row keeps the campaign's address as a key, so the rows must be rebuilt whenever
    // fCampaigns is replaced.
    row->setData(Qt::UserRole, QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<uintptr_t>(campaign.get()))));
  }
  fFilling = false;
  ApplyFilter();
}

TCampaignFilter TDBAdvertisingMainForm::Filter() const {
  // Relies on the tabs being added in the order of TCampaignFilter. An index of -1, no current
  // tab, counts as cfCurrent.
  return static_cast<TCampaignFilter>(std::clamp(fFilterTabs->currentIndex(), 0, 3));
}

void TDBAdvertisingMainForm::SetFilter(TCampaignFilter iFilter) { fFilterTabs->setCurrentIndex(iFilter); }

namespace {
TDBCampaignPtr CampaignOfRow(const std::vector<TDBCampaignPtr>& iCampaigns, const QListWidgetItem* iRow) {
  if (!iRow) return nullptr;
  // The key is compared with the addresses of the listed campaigns and never turned back into a
  // pointer, so a row whose campaign is gone yields null.
  const auto key = static_cast<uintptr_t>(iRow->data(Qt::UserRole).toULongLong());
  for (const TDBCampaignPtr& campaign : iCampaigns)
    if (reinterpret_cast<uintptr_t>(campaign.get()) == key) return campaign;
  return nullptr;
}
}  // namespace

void TDBAdvertisingMainForm::ApplyFilter() {
  const TDateTime now = Now();
  const TCampaignFilter filter = Filter();
  for (int i = 0; i < fCampaignList->count(); ++i) {
    QListWidgetItem* row = fCampaignList->item(i);
    TDBCampaignPtr c = CampaignOfRow(fCampaigns, row);
    bool shown = false;
    if (c) {
      // Every filter but cfAll also demands an enabled campaign that runs on this station; a
      // disabled one appears under "All" alone.
      const bool onStation = std::find(c->Stations.begin(), c->Stations.end(), fCurrentStation) != c->Stations.end();
      const bool live = c->Enabled && onStation;
      switch (filter) {
        case cfCurrent:
          // A bound of 0 does not limit. With NotBefore 45000.5 and NotAfter 0, a campaign is
          // future before noon of day 45000, current after it, and never expired.
          shown = live && (c->NotBefore == 0 || c->NotBefore < now) && (c->NotAfter == 0 || c->NotAfter > now);
          break;
        case cfFuture: shown = live && c->NotBefore != 0 && c->NotBefore > now; break;
        case cfExpired: shown = live && c->NotAfter != 0 && c->NotAfter < now; break;
        case cfAll: shown = true; break;
      }
    }
    row->setHidden(!shown);
    // UpdateActions counts the selected rows, so a row the user can no longer see must not stay
    // among them.
    if (!shown) row->setSelected(false);
  }
  UpdateActions();
}

std::vector<TDBCampaignPtr> TDBAdvertisingMainForm::ListedCampaigns() const {
  std::vector<TDBCampaignPtr> listed;
  for (int i = 0; i < fCampaignList->count(); ++i)
    if (!fCampaignList->item(i)->isHidden())
      if (TDBCampaignPtr c = CampaignOfRow(fCampaigns, fCampaignList->item(i))) listed.push_back(c);
  return listed;
}

void TDBAdvertisingMainForm::SelectCampaign(const TDBCampaignPtr& iCampaign) {
  for (int i = 0; i < fCampaignList->count(); ++i)
    if (CampaignOfRow(fCampaigns, fCampaignList->item(i)) == iCampaign) {
      // Makes this the single selected row. If it was not current yet, the change signal runs
      // FocusChanged, which sets fSelectedCampaign and repaints the grid.
      fCampaignList->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
      fCampaignList->scrollToItem(fCampaignList->item(i));
      return;
    }
}

void TDBAdvertisingMainForm::FocusChanged() {
  if (fFilling) return;
  fSelectedCampaign = CampaignOfRow(fCampaigns, fCampaignList->currentItem());
  // A new focus alters the highlighting but not the schedule, so painting is enough.
  PaintPreview();
  UpdateActions();
}

void TDBAdvertisingMainForm::UpdateActions() {
  const int selected = static_cast<int>(fCampaignList->selectedItems().size());
  // Focus and selection are separate in an extended-selection list: several rows can be selected
  // while one has the focus. Edit, Copy and Report need both to come down to a single campaign.
  const bool one = fSelectedCampaign && selected == 1;
  fEdit->setEnabled(one);
  fCopy->setEnabled(one);
  fReport->setEnabled(one && fOnReport);
  fDelete->setEnabled(selected >= 1);
}

size_t TDBAdvertisingMainForm::CellIndex(int iWeekday, int iHour, int iBlock) const {
  const int blocks = std::max(fAdConfig->GetBlockCount(), 1);
  // Cells run by weekday, then hour, then block, with weekday and block counted from 1. With two
  // blocks, weekday 2, hour 5, block 1 is (24 + 5) * 2 + 0 = 58, and the last cell is 335 of 336.
  // Arguments are not checked here, so callers must keep them in range.
  return static_cast<size_t>(((iWeekday - 1) * 24 + iHour) * blocks + iBlock - 1);
}

int TDBAdvertisingMainForm::CurrentRegion() const {
  // Asks isHidden rather than isVisible, because isVisible is also false while the window itself
  // is not shown yet, as during the constructor's first preview. Tab 0 is region 1; 0 means no
  // region tabs.
  return fRegionTabs->isHidden() || fRegionTabs->count() == 0 ? 0 : fRegionTabs->currentIndex() + 1;
}

void TDBAdvertisingMainForm::RebuildPreviewRows() {
  fPreview->clear();
  QFont bold = fPreview->font();
  bold.setBold(true);
  const QColor stripe = AdModeColor(fInstance, AdStripeLight, AdStripeDark);
  for (int h = 0; h < 24; ++h) {
    auto* separator = new QTreeWidgetItem(fPreview);
    separator->setData(0, KindRole, pkSeparator);
    separator->setData(0, HourRole, h);
    separator->setFlags(Qt::NoItemFlags);
    separator->setSizeHint(0, QSize(0, 4));
    for (int c = 0; c < 8; ++c) separator->setBackground(c, stripe);
    for (int b = 1; b <= fAdConfig->GetBlockCount(); ++b) {
      const TAdBlockInfo& block = fAdConfig->Blocks[static_cast<size_t>(b)];
      // Blocks from another source get no row, but the rest keep their configuration number as
      // BlockRole, so it still fits Blocks and CellIndex.
      if (block.Source != 0) continue;
      auto* row = new QTreeWidgetItem(fPreview);
      row->setData(0, KindRole, pkBlock);
      row->setData(0, HourRole, h);
      row->setData(0, BlockRole, b);
      // Both terms are fractions of a day: hour 14 with a ProjectedTime of 0.03125 (45 minutes)
      // gives about 0.6146, shown as 14:45.
      const TDateTime at = h / 24.0 + block.ProjectedTime;
      row->setText(0, QString::fromStdString(fAdConfig->GetBlockName(b, false) + " - " +
                                             FormatDateTimeText("hh:nn", at)));
      for (int c = 0; c < 8; ++c) row->setFont(c, bold);
    }
  }
}

void TDBAdvertisingMainForm::RecomputePreview() {
  for (int d = 1; d <= 7; ++d)
    fPreview->headerItem()->setText(d, QLocale().toString(AdDayToQDate(fWeek + d - 1), "ddd, ") +
                                           QLocale().toString(AdDayToQDate(fWeek + d - 1), QLocale::ShortFormat));
  fPreview->headerItem()->setText(0, QString());
  const int blocks = fAdConfig->GetBlockCount();
  const int region = CurrentRegion();
  // Uses the same minimum of one block as CellIndex, so size and index always agree. The cells
  // must be refilled whenever the block count, week, region or campaigns change.
  fCells.assign(static_cast<size_t>(7 * 24 * std::max(blocks, 1)), {});
  fCellSeconds.assign(fCells.size(), 0);
  for (int d = 1; d <= 7; ++d)
    for (int h = 0; h < 24; ++h)
      for (int b = 1; b <= blocks; ++b) {
        // The slot is the start of the hour: column 3 at 6 o'clock is fWeek + 2 + 0.25.
        const TDateTime slot = fWeek + (d - 1) + h / 24.0;
        TAdScheduleResult result = TDBAdvertisingScheduler::ScheduleBlock(
            fAdConfig->Blocks[static_cast<size_t>(b)], fCurrentStation, fCampaigns, slot, b);
        const size_t cell = CellIndex(d, h, b);
        fCells[cell] = result.GetItemsForRegion(region);
        // A spot without a known item stays in the cell and its count but adds nothing to the
        // length.
        for (const TAdScheduleResultItem& spot : fCells[cell])
          if (auto it = fItemMap.find(spot.ID); it != fItemMap.end() && it->second)
            fCellSeconds[cell] += it->second->GetEffectivePlaybackDuration();
      }
  // Spot rows: as many as the fullest weekday of the block at that hour needs.
  for (int i = 0; i < fPreview->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = fPreview->topLevelItem(i);
    if (row->data(0, KindRole).toInt() != pkBlock) continue;
    const int h = row->data(0, HourRole).toInt(), b = row->data(0, BlockRole).toInt();
    int spots = 0;
    for (int d = 1; d <= 7; ++d) spots = std::max(spots, static_cast<int>(fCells[CellIndex(d, h, b)].size()));
    while (row->childCount() > spots) delete row->takeChild(row->childCount() - 1);
    // Spot rows left from the previous run are reused, and just the difference is added or
    // removed. If a block has 2 spots on Monday and 4 on Friday, it needs four rows.
    while (row->childCount() < spots) {
      auto* spot = new QTreeWidgetItem(row);
      spot->setData(0, KindRole, pkSpot);
      spot->setData(0, HourRole, h);
      spot->setData(0, BlockRole, b);
      // The constructor has already appended the row to its parent, so the count less one is its
      // own index, starting at 0.
      spot->setData(0, IndexRole, row->childCount() - 1);
    }
    for (int d = 1; d <= 7; ++d) {
      const size_t cell = CellIndex(d, h, b);
      const auto& list = fCells[cell];
      row->setText(d, list.empty() ? QString()
                                   : QString("%1 (%2)").arg(list.size()).arg(QString::fromStdString(
                                         FormatTimeValue("hh:n!n:ss", true, fCellSeconds[cell]))));
      // Days with fewer spots than rows get empty text, which also wipes what a reused row showed
      // before.
      for (int s = 0; s < row->childCount(); ++s)
        row->child(s)->setText(d, s < static_cast<int>(list.size())
                                      ? QString::fromStdString(ItemCaption(list[static_cast<size_t>(s)].ID, true))
                                      : QString());
    }
    row->setExpanded(true);
  }
  // Painting compares the selection with fCells, so it has to follow the refill. ApplyFilter then
  // measures the campaigns against the present time again.
  PaintPreview();
  ApplyFilter();
}

std::vector<std::string> TDBAdvertisingMainForm::PreviewSpots(int iWeekday, int iHour, int iBlock) const {
  std::vector<std::string> ids;
  // The check guards CellIndex: weekday 8 would point past the vector, and block 0 into the cell
  // before.
  if (iWeekday < 1 || iWeekday > 7 || iHour < 0 || iHour > 23 || iBlock < 1 || iBlock > fAdConfig->GetBlockCount())
    return ids;
  for (const TAdScheduleResultItem& spot : fCells[CellIndex(iWeekday, iHour, iBlock)]) ids.push_back(spot.ID);
  return ids;
}

QTreeWidgetItem* TDBAdvertisingMainForm::BlockRow(int iHour, int iBlock) const {
  for (int i = 0; i < fPreview->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = fPreview->topLevelItem(i);
    if (row->data(0, KindRole).toInt() == pkBlock && row->data(0, HourRole).toInt() == iHour &&
        row->data(0, BlockRole).toInt() == iBlock)
      return row;
  }
  return nullptr;
}

int TDBAdvertisingMainForm::PreviewHighlight(QTreeWidgetItem* iRow, int iColumn) const {
  if (!iRow || !fSelectedCampaign || iColumn < 1 || iColumn > 7) return 0;
  const int kind = iRow->data(0, KindRole).toInt();
  const int h = iRow->data(0, HourRole).toInt(), b = iRow->data(0, BlockRole).toInt();
  if (kind == pkSeparator || b < 1 || b > fAdConfig->GetBlockCount()) return 0;
  // Campaigns are compared by address, so two campaigns for the same spot are told apart. A block
  // row matches on any spot in the cell, a spot row on the one at its own index, and a row beyond
  // the day's list gives 0.
  const auto& list = fCells[CellIndex(iColumn, h, b)];
  if (kind == pkBlock) {
    for (const TAdScheduleResultItem& spot : list)
      if (spot.Campaign == fSelectedCampaign.get()) return 1;
    return 0;
  }
  const int index = iRow->data(0, IndexRole).toInt();
  return index < static_cast<int>(list.size()) && list[static_cast<size_t>(index)].Campaign == fSelectedCampaign.get()
             ? 2
             : 0;
}

void TDBAdvertisingMainForm::PaintPreview() {
  const QColor block = AdModeColor(fInstance, 0x66FF99, 0x2ECC71);
  const QColor spot = AdModeColor(fInstance, 0xCCFFDD, 0x27AE60);
  for (int i = 0; i < fPreview->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = fPreview->topLevelItem(i);
    if (row->data(0, KindRole).toInt() != pkBlock) continue;
    for (int d = 1; d <= 7; ++d) {
      // The kind of row picks the colour; the highlight value just says whether to fill. An empty
      // brush restores the normal background, which clears the previous campaign's marks.
      row->setBackground(d, PreviewHighlight(row, d) ? QBrush(block) : QBrush());
      for (int s = 0; s < row->childCount(); ++s)
        row->child(s)->setBackground(d, PreviewHighlight(row->child(s), d) ? QBrush(spot) : QBrush());
    }
  }
}

void TDBAdvertisingMainForm::PreviewCellFocused(QTreeWidgetItem* iRow, int iColumn) {
  // Block rows, separators and the name column select nothing, and neither does a spot row that is
  // empty on that day. iRow is null when the tree has no current item.
  if (!iRow || iRow->data(0, KindRole).toInt() != pkSpot || iColumn < 1 || iColumn > 7) return;
  const int h = iRow->data(0, HourRole).toInt(), b = iRow->data(0, BlockRole).toInt();
  const int index = iRow->data(0, IndexRole).toInt();
  const auto& list = fCells[CellIndex(iColumn, h, b)];
  if (index >= static_cast<int>(list.size())) return;
  // The cell holds a plain pointer, so the shared one is looked up in fCampaigns before selecting.
  for (const TDBCampaignPtr& campaign : fCampaigns)
    if (campaign.get() == list[static_cast<size_t>(index)].Campaign) SelectCampaign(campaign);
}

void TDBAdvertisingMainForm::MoveWeek(int iWeeks) { SetWeek(fWeek + 7.0 * iWeeks); }

void TDBAdvertisingMainForm::SetWeek(TDateTime iFirstDay) {
  // Drops the time of day, since the slots add their own hours. The date is not moved to the start
  // of a week: whatever day is given becomes the first column.
  fWeek = std::floor(iFirstDay);
  RecomputePreview();
}

bool TDBAdvertisingMainForm::RunEditor(TDBCampaign& ioCampaign, bool iIsNew,
                                       const std::function<void(const TDBCampaign&)>& iStore) {
  std::unique_ptr<TDBEditCampaignForm> editor;
  // Building the editor may throw, which is shown and counts as not stored. Callers thus treat an
  // editor that could not open like a cancelled one.
  if (!Guarded([&] { editor = std::make_unique<TDBEditCampaignForm>(this, fInstance, fAccess, *fAdConfig, ioCampaign, iIsNew); }))
    return false;
  editor->SetOnStore(iStore);
  return RunDBDialog(*editor) == QDialog::Accepted;
}

void TDBAdvertisingMainForm::SelectStored(const TDBCampaign& iCampaign) {
  for (const TDBCampaignPtr& campaign : fCampaigns)
    if (campaign->Item == iCampaign.Item && SameStoredCampaign(*campaign, iCampaign)) {
      SelectCampaign(campaign);
      return;
    }
}

bool TDBAdvertisingMainForm::StoreChanges(const std::vector<TDBCampaignChange>& iChanges) {
  // Just the conflict is handled here; other errors pass on to the caller. The reload replaces
  // fCampaigns and clears fSelectedCampaign, so callers must hold their own copy or shared pointer
  // across this call.
  try {
    StoreCampaignChanges(*fAccess, fCurrentStation, iChanges);
    return true;
  } catch (const ECampaignChangedElsewhere&) {
    // Their change is shown.
    ReloadAll();
    return false;
  }
}

std::string TDBAdvertisingMainForm::ChangedElsewhereText(const char* iNotStored) {
  return Translate("Another user has changed or deleted this campaign in the meantime.") + "\n" +
         Translate(iNotStored) + "\n" + Translate("The campaigns have been reloaded.");
}

void TDBAdvertisingMainForm::AddFromTemplate(const TDBCampaign& iTemplate) {
  // A copy is needed: CopyCampaign passes the selected campaign by reference, and the reload below
  // may destroy it.
  TDBCampaign edited = iTemplate;
  const bool stored = RunEditor(edited, true, [this](const TDBCampaign& iEdited) {
    // Added to the spot's list as stored now: what others changed meanwhile stays.
    StoreCampaignChanges(*fAccess, fCurrentStation, {{iEdited.Item, nullptr, &iEdited}});
  });
  if (!stored) return;
  ReloadAll();
  // The new campaign is the focused one.
  SelectStored(edited);
}

void TDBAdvertisingMainForm::NewCampaign() {
  TDBCampaign campaign;
  // Without the current station, the new campaign would appear under no filter but "All".
  campaign.Stations = {fCurrentStation};
  AddFromTemplate(campaign);
}

void TDBAdvertisingMainForm::CreateCampaignForItem(const std::string& iID) {
  TDBCampaign campaign;
  campaign.Item = iID;
  campaign.Stations = {fCurrentStation};
  AddFromTemplate(campaign);
}

void TDBAdvertisingMainForm::CopyCampaign() {
  if (fSelectedCampaign) AddFromTemplate(*fSelectedCampaign);
}

void TDBAdvertisingMainForm::EditCampaign() {
  TDBCampaignPtr campaign = fSelectedCampaign;
  if (!campaign) return;
  // The campaign as loaded: the stored lists are changed only where it still is.
  const TDBCampaign loaded = *campaign;
  TDBCampaign edited = loaded;
  // Outlives a single OK: the store function runs again each time the user presses OK in the same
  // editor, and this tells it that an earlier attempt was refused.
  bool changedElsewhere = false;
  const bool stored = RunEditor(edited, false, [&](const TDBCampaign& iEdited) {
    if (changedElsewhere) {
      // The user was told and chose to keep the entries: they become a campaign of their own.
      StoreCampaignChanges(*fAccess, fCurrentStation, {{iEdited.Item, nullptr, &iEdited}});
      return;
    }
    // A change names the spot, the campaign expected in its list and the one to put there. A null
    // second entry adds, a null third removes, and with both set the campaign is replaced.
    std::vector<TDBCampaignChange> changes;
    if (iEdited.Item != loaded.Item)
      // Moved: added to the new spot and taken from the old one together, or neither.
      changes = {{iEdited.Item, nullptr, &iEdited}, {loaded.Item, &loaded, nullptr}};
    else
      changes = {{loaded.Item, &loaded, &iEdited}};
    if (!StoreChanges(changes)) {
      // The editor keeps what was entered.
      changedElsewhere = true;
      // Raising keeps the editor open with its entries. StoreChanges has already reloaded the list
      // behind it, so Cancel needs no further reload.
      throw EMessage(ChangedElsewhereText(
          "Your changes were not stored. Press OK to store them as a new campaign, or Cancel to drop them."));
    }
  });
  if (!stored) return;
  ReloadAll();
  SelectStored(edited);
}

void TDBAdvertisingMainForm::DeleteCampaign() {
  // The shared pointer keeps the campaign alive while the change list points to it, even if
  // StoreChanges reloads and empties fCampaigns.
  TDBCampaignPtr campaign = fSelectedCampaign;
  if (!campaign) return;
  if (!ConfirmYesNo(Translate("Delete selected campaign? This cannot be undone."))) return;
  // Taken from the spot's list as stored now; a refusal leaves the window as it was.
  bool deleted = false;
  // Three outcomes: another error has been shown by Guarded and ends here; success reloads below;
  // a conflict returns false after StoreChanges has reloaded, so the message alone remains.
  if (!Guarded([&] { deleted = StoreChanges({{campaign->Item, campaign.get(), nullptr}}); })) return;
  if (deleted)
    ReloadAll();
  else
    ShowOKMessage(ChangedElsewhereText("It was not deleted."), mbiWarning);
}

void TDBAdvertisingMainForm::ReportCampaign() {
  if (fSelectedCampaign && fOnReport) fOnReport(*fSelectedCampaign);
}

}  // namespace skarvel

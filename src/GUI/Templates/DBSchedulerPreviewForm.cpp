/*
 * Shows the playlists of a scheduler run in a tree and lets the user accept or drop them as a
 * whole. The constructor copies the playlists and gives each hour node its index into fPlaylists
 * under kEntryRole; moving the focus in the tree leads through EntryOf to ShowEntry, which puts a
 * read-only view of that playlist on the right. At most one such view exists at a time. The index
 * is the only link between node and playlist, so fPlaylists must not be reordered once the tree
 * stands.
 */
#include "GUI/Templates/DBSchedulerPreviewForm.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <map>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/DBPlaylistTreeView.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/WindowPlacement.h"

namespace skarvel {

namespace {

constexpr const char* kPreviewSection = "DBSchedulerPreview";
// The entry an hour node stands for.
constexpr int kEntryRole = Qt::UserRole + 1;

QDateTime ToQDateTime(TDateTime iValue) {
  const TDateTimeParts p = DecodeDateTime(iValue);
  return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second));
}

// An icon that cannot be loaded becomes an empty one, so the preview still opens.
QIcon PreviewIcon(const char* iName) {
  try {
    return TSVGCache::Instance().GetSVG("icons8", iName, false)->Icon(16);
  } catch (const std::exception&) {
    return QIcon();
  }
}

}  // namespace

int TDBSchedulerPreviewForm::EntryOf(const QTreeWidgetItem* iNode) {
  if (!iNode) return -1;
  const QVariant entry = iNode->data(0, kEntryRole);
  return entry.isValid() ? entry.toInt() : -1;
}

// Errors outrank underruns: a playlist with one error and three underruns gives "cancel". An hour
// without a playlist counts as failed.
const char* TDBSchedulerPreviewForm::HourIconName(const IPlaylistPtr& iPlaylist) {
  if (!iPlaylist) return "cancel";
  if (iPlaylist->GetErrorCount() >= 1) return "cancel";
  if (iPlaylist->GetUnderrunCount() > 0) return "error";
  return "ok";
}

TDBSchedulerPreviewForm::TDBSchedulerPreviewForm(QWidget* iOwner, const TDBSlotPlaylists& iPlaylists,
                                                 std::shared_ptr<TDBAccess> iAccess, IInstanceData& iInstance)
    : QDialog(iOwner), fInstance(iInstance), fAccess(std::move(iAccess)), fPlaylists(iPlaylists) {
  setWindowTitle(DBText("Mini Scheduler - Preview"));
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Horizontal, this);
  fHours = new QTreeWidget(splitter);
  fHours->setHeaderHidden(true);
  fHours->setSelectionMode(QAbstractItemView::SingleSelection);
  auto* right = new QWidget(splitter);
  fViewLayout = new QVBoxLayout(right);
  fViewLayout->setContentsMargins(0, 0, 0, 0);
  splitter->addWidget(fHours);
  splitter->addWidget(right);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({240, 720});
  layout->addWidget(splitter, 1);
  fSave = AddDBDialogButtons(*this, *layout, "Save");

  std::map<std::string, std::string> stationNames;
  if (fAccess) {
    try {
      for (const auto& station : fAccess->GetStations()) stationNames[station.ID] = station.Name;
    } catch (const std::exception&) {
      // the station IDs stand in for names the database cannot give
    }
  }
  // Comparing neighbours is enough, since a list with two stations must change from one to the
  // other somewhere. Starting at 1 keeps i - 1 in range and leaves an empty or single list at
  // false.
  bool severalStations = false;
  for (size_t i = 1; i < fPlaylists.size(); ++i)
    if (fPlaylists[i].Station != fPlaylists[i - 1].Station) severalStations = true;

  const QLocale locale;
  const QIcon icons[] = {PreviewIcon("ok"), PreviewIcon("error"), PreviewIcon("cancel")};
  QTreeWidgetItem* stationNode = nullptr;
  QTreeWidgetItem* dayNode = nullptr;
  QTreeWidgetItem* firstHour = nullptr;
  double day = -1;
  for (size_t i = 0; i < fPlaylists.size(); ++i) {
    const TDBSlotPlaylistsEntry& entry = fPlaylists[i];
    // A node is made where the station changes from one entry to the next, so the entries of a
    // station have to stand together to share one node.
    if (severalStations && (i == 0 || entry.Station != fPlaylists[i - 1].Station)) {
      const auto name = stationNames.find(entry.Station);
      stationNode = new QTreeWidgetItem(fHours, {QString::fromStdString(name != stationNames.end() ? name->second
                                                                                                : entry.Station)});
      // A new station starts its own day node, even on the date the last one ended with.
      dayNode = nullptr;
    }
    const QDateTime at = ToQDateTime(entry.Slot);
    // The whole part of the slot is the day: 45000.25 and 45000.75 both give 45000 and go under
    // one node, 45001.0 opens the next.
    if (!dayNode || std::floor(entry.Slot) != day) {
      day = std::floor(entry.Slot);
      const QString caption = locale.toString(at.date(), QLocale::LongFormat);
      dayNode = stationNode ? new QTreeWidgetItem(stationNode, {caption}) : new QTreeWidgetItem(fHours, {caption});
    }
    auto* hour = new QTreeWidgetItem(dayNode, {locale.toString(at.time(), QLocale::ShortFormat)});
    hour->setData(0, kEntryRole, static_cast<int>(i));
    const std::string icon = HourIconName(entry.Playlist);
    hour->setIcon(0, icons[icon == "ok" ? 0 : icon == "error" ? 1 : 2]);
    if (!firstHour) firstHour = hour;
  }
  if (fHours->topLevelItemCount() == 1) fHours->topLevelItem(0)->setExpanded(true);

  // Connected before the first hour is made current below, as that change is what brings up its
  // playlist.
  connect(fHours, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* iCurrent, QTreeWidgetItem*) { ShowEntry(EntryOf(iCurrent)); });
  if (firstHour) {
    fHours->setCurrentItem(firstHour);
    firstHour->setSelected(true);
    fHours->scrollToItem(firstHour);
  }
  resize(980, 560);
}

// Replaces the view on the right. The old one is deleted and fView cleared first, so View does not
// hand out a deleted view when the index is -1, as for station and day nodes, or when building the
// new one throws.
void TDBSchedulerPreviewForm::ShowEntry(int iEntry) {
  // A handler of the tree: a playlist that cannot be shown is said, never passed on.
  try {
    if (fView) {
      fViewLayout->removeWidget(fView);
      delete fView;
      fView = nullptr;
    }
    if (iEntry < 0 || iEntry >= static_cast<int>(fPlaylists.size())) return;
    fView = new TDBTextPlaylistTreeView(fInstance, fAccess, fPlaylists[iEntry].Playlist, this, kPreviewSection);
    fView->SetReadOnly(true);
    fViewLayout->addWidget(fView);
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
  }
}

// The saved place is applied once, at the first show; later shows leave the window where the user
// put it.
void TDBSchedulerPreviewForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  if (!fFirstShow) return;
  fFirstShow = false;
  try {
    TQtFormPlacement placement(*this);
    if (auto config = fInstance.GetConfig()) RestoreFormPosition(*config, kPreviewSection, placement);
  } catch (const std::exception&) {
    // the window keeps its default place
  }
}

// Saved before QDialog::done hides the window; an exception here must not stop it from closing
// with its result.
void TDBSchedulerPreviewForm::done(int iResult) {
  try {
    TQtFormPlacement placement(*this);
    if (auto config = fInstance.GetConfig()) SaveFormPosition(*config, kPreviewSection, placement);
  } catch (const std::exception&) {
    // only the place is lost; the answer stands
  }
  QDialog::done(iResult);
}

}  // namespace skarvel

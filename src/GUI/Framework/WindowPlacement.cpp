/*
 * Carries window bounds and list header state between Qt widgets and stored settings. The
 * placement class answers for one widget it only refers to, so that widget has to outlive it.
 * Header state is written as comma-separated texts and read back in the order widths, column
 * order, sorting. KeepTreeHeaderSettings ties both directions together: it loads once, then saves
 * the whole state on each header signal.
 */
#include "GUI/Framework/WindowPlacement.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QWidget>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "GUI/Framework/GUITools.h"

namespace skarvel {

// A maximized window reports the bounds it will return to, not the ones that fill the screen. Both
// geometry() and setGeometry leave the window frame out, so bounds read here can be set again
// without a shift.
TFormBounds TQtFormPlacement::GetNormalBounds() {
  const QRect r = fWidget.isMaximized() ? fWidget.normalGeometry() : fWidget.geometry();
  return {r.left(), r.top(), r.width(), r.height()};
}

void TQtFormPlacement::SetNormalBounds(const TFormBounds& iBounds) {
  fWidget.setGeometry(iBounds.Left, iBounds.Top, iBounds.Width, iBounds.Height);
}

bool TQtFormPlacement::IsMaximized() { return fWidget.windowState().testFlag(Qt::WindowMaximized); }

void TQtFormPlacement::Maximize() { fWidget.setWindowState(fWidget.windowState() | Qt::WindowMaximized); }

std::vector<TFormBounds> TQtFormPlacement::MonitorBounds() {
  std::vector<TFormBounds> monitors;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect r = screen->geometry();
    monitors.push_back({r.left(), r.top(), r.width(), r.height()});
  }
  return monitors;
}

namespace {

// True only when the whole text is a number. When stoi finds no number or one out of range it
// throws before the assignment, so oValue keeps what the caller preset.
bool PlacementToInt(const std::string& iText, int& oValue) {
  try {
    size_t used = 0;
    oValue = std::stoi(iText, &used);
    return used == iText.size();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void SaveTreeHeaderSettings(IConfiguration& iConfig, const std::string& iCategory, const std::string& iSection,
                            const QHeaderView& iHeader, const std::string& iPrefix) {
  // Widths run by logical column, the order by visual place. Three columns of 100, hidden and 50,
  // with the last one shown first, give "100,0,50" and "2,0,1".
  std::string widths, order;
  for (int i = 0; i < iHeader.count(); ++i) {
    if (i) widths += ",";
    widths += std::to_string(iHeader.isSectionHidden(i) ? 0 : iHeader.sectionSize(i));
  }
  for (int p = 0; p < iHeader.count(); ++p) {
    if (p) order += ",";
    order += std::to_string(iHeader.logicalIndex(p));
  }
  iConfig.WriteString(iCategory, iSection, iPrefix + "ColumnWidths", widths);
  iConfig.WriteString(iCategory, iSection, iPrefix + "ColumnOrder", order);
  if (!iHeader.isSortIndicatorShown()) return;
  iConfig.WriteInteger(iCategory, iSection, iPrefix + "SortColumn", iHeader.sortIndicatorSection());
  iConfig.WriteString(iCategory, iSection, iPrefix + "SortDirection",
                      iHeader.sortIndicatorOrder() == Qt::AscendingOrder ? "Ascending" : "Descending");
}

bool LoadTreeHeaderSettings(IConfiguration& iConfig, const std::string& iCategory, const std::string& iSection,
                            QHeaderView& iHeader, const std::string& iPrefix) {
  const std::string widths = iConfig.ReadString(iCategory, iSection, iPrefix + "ColumnWidths", "");
  if (widths.empty()) return false;
  const auto widthParts = SplitAt(widths, ',');
  // The smaller count wins, so settings stored for a different number of columns still apply to
  // the columns both have.
  for (int i = 0; i < std::min<int>(static_cast<int>(widthParts.size()), iHeader.count()); ++i) {
    // The present size is the fallback for an unreadable part; a hidden column reports 0 and so
    // stays hidden.
    int width = iHeader.sectionSize(i);
    PlacementToInt(widthParts[i], width);
    if (width != 0) {
      iHeader.setSectionHidden(i, false);
      iHeader.resizeSection(i, width);
    } else {
      iHeader.setSectionHidden(i, true);
    }
  }
  const auto orderParts = SplitAt(iConfig.ReadString(iCategory, iSection, iPrefix + "ColumnOrder", ""), ',');
  for (int p = 0; p < std::min<int>(static_cast<int>(orderParts.size()), iHeader.count()); ++p) {
    int column = -1;
    if (!PlacementToInt(orderParts[p], column) || column < 0 || column >= iHeader.count()) continue;
    // Places are filled from the left, each move shifting the columns between. From 0,1,2 the
    // stored "2,0,1" moves column 2 to the front, and the other two then already stand right.
    iHeader.moveSection(iHeader.visualIndex(column), p);
  }
  if (iHeader.isSortIndicatorShown()) {
    const int column = iConfig.ReadInteger(iCategory, iSection, iPrefix + "SortColumn", iHeader.sortIndicatorSection());
    const std::string direction = iConfig.ReadString(iCategory, iSection, iPrefix + "SortDirection", "Descending");
    Qt::SortOrder order = iHeader.sortIndicatorOrder();
    // Any other stored word keeps the header's present direction, while a missing key reads as
    // "Descending".
    if (direction == "Ascending") order = Qt::AscendingOrder;
    else if (direction == "Descending") order = Qt::DescendingOrder;
    iHeader.setSortIndicator(column, order);
  }
  return true;
}

void KeepTreeHeaderSettings(const std::shared_ptr<IConfiguration>& iConfig, const std::string& iCategory,
                            const std::string& iSection, QHeaderView& iHeader) {
  if (!iConfig || iSection.empty()) return;
  // Loaded before the signals are connected: otherwise the first restored width would trigger a
  // save that overwrites the stored order before it has been read.
  LoadTreeHeaderSettings(*iConfig, iCategory, iSection, iHeader, "");
  // The configuration outlives the windows; the header is the connection's context.
  QHeaderView* header = &iHeader;
  auto save = [iConfig, iCategory, iSection, header] {
    // A header losing its model on the way out has nothing worth keeping.
    if (header->model() && header->count() > 0) SaveTreeHeaderSettings(*iConfig, iCategory, iSection, *header, "");
  };
  QObject::connect(header, &QHeaderView::sectionResized, header, save);
  QObject::connect(header, &QHeaderView::sectionMoved, header, save);
  QObject::connect(header, &QHeaderView::sortIndicatorChanged, header, save);
}

}  // namespace skarvel

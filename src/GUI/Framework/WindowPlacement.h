#pragma once
// Where windows and list headers were left: the window placement that the
// core's SaveFormPosition/RestoreFormPosition store under "position", over a
// Qt window, and the column widths, order and sorting of a list's header
// under a caller's category, section and key prefix.
#include <memory>
#include <string>

#include "Instance/core/BaseInstanceForm.h"

class QHeaderView;
class QWidget;

namespace skarvel {

class IConfiguration;

class TQtFormPlacement final : public IFormPlacement {
public:
  explicit TQtFormPlacement(QWidget& iWidget) : fWidget(iWidget) {}
  TFormBounds GetNormalBounds() override;
  void SetNormalBounds(const TFormBounds& iBounds) override;
  bool IsMaximized() override;
  // Shown maximized once it is shown.
  void Maximize() override;
  std::vector<TFormBounds> MonitorBounds() override;

private:
  QWidget& fWidget;
};

// prefix + "ColumnWidths" (0 for a hidden column), "ColumnOrder" (the logical
// column at each place), and, for a header that shows its sort indicator,
// "SortColumn" and "SortDirection" ("Ascending" or "Descending").
void SaveTreeHeaderSettings(IConfiguration& iConfig, const std::string& iCategory, const std::string& iSection,
                            const QHeaderView& iHeader, const std::string& iPrefix);
// False, and nothing changed, without stored widths. Parts that are no
// number or name no column are skipped.
bool LoadTreeHeaderSettings(IConfiguration& iConfig, const std::string& iCategory, const std::string& iSection,
                            QHeaderView& iHeader, const std::string& iPrefix);
// A header that keeps its columns under the section: loaded now, stored each
// time a column is resized, moved or sorted, so a view that its window makes
// anew for every list finds them again. Nothing for an empty section.
void KeepTreeHeaderSettings(const std::shared_ptr<IConfiguration>& iConfig, const std::string& iCategory,
                            const std::string& iSection, QHeaderView& iHeader);

}  // namespace skarvel

// The database manager's views in the skin's look: the folder tree reads the
// skin sections "Database" and "DatabaseTree", the item list "Database" and
// "DatabaseLibrary" (a later section's key wins): the font and "NodeHeight".
// Without a skin the views take the window's font and rows of 18 pixels.
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeWidget>

#include "GUI/Framework/ColorConfig.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"

namespace skarvel {

namespace {

constexpr int DefaultNodeHeight = 18;

// Rows of one height, whatever their content.
class TNodeHeightDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  int Height = DefaultNodeHeight;
  QSize sizeHint(const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override {
    QSize size = QStyledItemDelegate::sizeHint(iOption, iIndex);
    size.setHeight(Height);
    return size;
  }
};

}  // namespace

TDBMainForm::TViewSkin TDBMainForm::ReadViewSkin(const std::vector<std::string>& iSections) const {
  TViewSkin skin{font(), DefaultNodeHeight, clNone};
  if (!fSkinManager) return skin;
  IConfigValuesPtr values = fSkinManager->GetSectionValuesEx(iSections);
  if (!values) return skin;
  TFontConfig config;
  config.Load(values, "");
  skin.TextColor = fSkinManager->AssignFont(skin.Font, config);
  skin.NodeHeight = values->ReadInteger("NodeHeight", QFontMetrics(skin.Font).height() + 7);
  if (skin.NodeHeight < 1) skin.NodeHeight = DefaultNodeHeight;
  return skin;
}

void TDBMainForm::DoLoadSkin() {
  auto apply = [](QAbstractItemView& ioView, const TViewSkin& iSkin) {
    ioView.setFont(iSkin.Font);
    // Without a colour of its own the view follows the window's (light or dark).
    QPalette palette;
    if (iSkin.TextColor != clNone) palette.setColor(QPalette::Text, ColorToQColor(iSkin.TextColor));
    ioView.setPalette(palette);
  };
  const TViewSkin tree = ReadViewSkin({"Database", "DatabaseTree"});
  apply(*fBrowser, tree);
  auto* rows = dynamic_cast<TNodeHeightDelegate*>(fBrowser->itemDelegate());
  if (!rows) {
    rows = new TNodeHeightDelegate(fBrowser);
    fBrowser->setItemDelegate(rows);
  }
  rows->Height = tree.NodeHeight;
  // The rows there are take the new height too.
  fBrowser->doItemsLayout();

  const TViewSkin list = ReadViewSkin({"Database", "DatabaseLibrary"});
  apply(*fList, list);
  fList->verticalHeader()->setMinimumSectionSize(std::min(list.NodeHeight, fList->verticalHeader()->minimumSectionSize()));
  fList->verticalHeader()->setDefaultSectionSize(list.NodeHeight);
}

int TDBMainForm::BrowserNodeHeight() const {
  auto* rows = dynamic_cast<TNodeHeightDelegate*>(fBrowser->itemDelegate());
  return rows ? rows->Height : -1;
}

}  // namespace skarvel

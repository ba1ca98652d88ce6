/*
 * Lets the user choose a colour from lists, by typing or with a colour picker, and shows the
 * choice in all these places at once. The single source of truth is fConfig: a focused row, a
 * parsed text, a picked colour or the link button replaces it, and Refresh then brings previews,
 * link, text and selection into line. FillList rebuilds the rows for the current tab, with
 * RowColor and RowOfCurrent translating between row numbers and colours. While code changes the
 * list, fDontUpdate must be set, because the list reports such changes like a user's.
 * SelectColorConfig runs the dialog and copies fConfig out on acceptance.
 */
#include "GUI/Framework/EditColorConfigForm.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SVGCache.h"

namespace skarvel {

namespace {

// The swatch size also sets the list's icon size and the width of its first column.
constexpr int kEditColorSwatchWidth = 36;
constexpr int kEditColorSwatchHeight = 16;

// A swatch inset 2 pixels with a black outline; two halves for colours that differ by mode.
QPixmap EditColorSwatch(const TColorPair& iColors, bool iSplit) {
  QPixmap pixmap(kEditColorSwatchWidth, kEditColorSwatchHeight);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::black);
  // A one-pixel outline makes drawRect cover one pixel more than the rectangle's size: 31 x 11
  // here paints 32 x 12, which leaves 2 pixels free on each side of 36 x 16.
  const QRect inner(2, 2, kEditColorSwatchWidth - 5, kEditColorSwatchHeight - 5);
  if (!iSplit) {
    painter.setBrush(ColorToQColor(iColors[smLight]));
    painter.drawRect(inner);
  } else {
    // The halves share their middle line: with a width of 31 the left one spans 2 to 17 and the
    // right one 17 to 33, the same outer edge as the undivided swatch.
    const int half = inner.width() / 2;
    painter.setBrush(ColorToQColor(iColors[smLight]));
    painter.drawRect(QRect(inner.left(), inner.top(), half, inner.height()));
    painter.setBrush(ColorToQColor(iColors[smDark]));
    painter.drawRect(QRect(inner.left() + half, inner.top(), inner.width() - half, inner.height()));
  }
  return pixmap;
}

// True for colours given by value, which have no row on any tab. A predefined colour is not meant
// here, since it has its row on the first tab.
bool EditColorIsFixed(const TColorConfig& iConfig) { return iConfig.Mode == cmFixed || iConfig.Mode == cmFixedPair; }

}  // namespace

TEditColorConfigForm::TEditColorConfigForm(QWidget* iOwner, ISkinColorsPtr iSkin, const TColorConfig& iConfig)
    : QDialog(iOwner), fSkin(std::move(iSkin)), fConfig(iConfig) {
  setWindowTitle(tr("Select Color"));
  // Writes ioColor only on OK. The member is public and can be replaced or emptied, so its callers
  // test it before the call.
  PickColor = [this](TColor& ioColor) {
    QColorDialog dialog(ColorToQColor(ioColor), this);
    dialog.setOptions(QColorDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted) return false;
    const QColor c = dialog.selectedColor();
    ioColor = RGBToColor(c.red(), c.green(), c.blue());
    return true;
  };

  auto* layout = new QVBoxLayout(this);
  fTabs = new QTabBar(this);
  // The captions must stay in the order of TTab: the tab's index is compared with those values and
  // also picks the row count in FillList.
  for (const char* caption : {"Fixed", "Dynamic", "Theme", "System", "Custom"}) fTabs->addTab(tr(caption));
  fList = new QTreeWidget(this);
  fList->setHeaderLabels({tr("Color"), tr("Identifier")});
  fList->setRootIsDecorated(false);
  fList->setIconSize(QSize(kEditColorSwatchWidth, kEditColorSwatchHeight));
  fList->header()->resizeSection(0, kEditColorSwatchWidth + 16);
  layout->addWidget(fTabs);
  layout->addWidget(fList, 1);

  auto* manual = new QGroupBox(tr("Manual Selection"), this);
  auto* grid = new QGridLayout(manual);
  fEdit = new QLineEdit(manual);
  fLightPreview = new QLabel(manual);
  fDarkPreview = new QLabel(manual);
  for (QLabel* preview : {fLightPreview, fDarkPreview}) {
    preview->setFixedSize(48, 24);
    preview->setFrameShape(QFrame::Box);
    preview->setAutoFillBackground(true);
    preview->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so eventFilter turns mouse releases on the previews into
    // colour choices.
    preview->installEventFilter(this);
  }
  fLightButton = new QPushButton(tr("Light..."), manual);
  fDarkButton = new QPushButton(tr("Dark..."), manual);
  fLink = new QToolButton(manual);
  fLink->setCheckable(true);
  fLink->setIcon(TSVGCache::Instance().GetSVG("icons8", "link", false)->Icon(16));
  fLink->setToolTip(tr("Same colour for light and dark"));
  grid->addWidget(new QLabel(tr("Color name or HTML code(s):"), manual), 0, 0, 1, 5);
  grid->addWidget(fEdit, 1, 0, 1, 5);
  grid->addWidget(fLightPreview, 2, 0);
  grid->addWidget(fLightButton, 2, 1);
  grid->addWidget(fLink, 2, 2);
  grid->addWidget(fDarkPreview, 2, 3);
  grid->addWidget(fDarkButton, 2, 4);
  layout->addWidget(manual);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  resize(420, 520);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // This signal also fires when code clears the list or moves its current item; RowFocused drops
  // those calls by fDontUpdate.
  connect(fList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* iItem) { RowFocused(iItem); });
  connect(fList, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
  // textEdited reports typing but not setText, so the text Refresh writes is not parsed again.
  connect(fEdit, &QLineEdit::textEdited, this, &TEditColorConfigForm::TextEdited);
  connect(fLightButton, &QPushButton::clicked, this, &TEditColorConfigForm::ChooseLight);
  connect(fDarkButton, &QPushButton::clicked, this, &TEditColorConfigForm::ChooseDark);
  // clicked, unlike toggled, is not sent by setChecked, so Refresh can set the button without
  // entering LinkToggled.
  connect(fLink, &QToolButton::clicked, this, &TEditColorConfigForm::LinkToggled);

  // Read before the tab is chosen and the list filled, as both search or count these names.
  fCustomColors = fSkin->GetCustomColors();
  TTab tab = tabFixed;
  // A custom colour is kept as an unknown name, so only a match with the skin's names tells it
  // apart. A name without a match opens the first tab with no row selected.
  const bool isCustom = fConfig.Mode == cmUnknown && std::find(fCustomColors.begin(), fCustomColors.end(),
                                                               fConfig.UnknownValue) != fCustomColors.end();
  if (isCustom)
    tab = tabCustom;
  else if (fConfig.Mode == cmSkinColor)
    tab = tabDynamic;
  else if (fConfig.Mode == cmStyleColor)
    tab = tabTheme;
  else if (fConfig.Mode == cmSystemColor)
    tab = tabSystem;
  fTabs->setCurrentIndex(tab);
  FillList();
  // Connected after the starting tab is set, so the first list is filled once, by the call above.
  connect(fTabs, &QTabBar::currentChanged, this, [this] { FillList(); });
  Refresh();
}

// The row number is the enumeration value itself, so row 2 of the Theme tab is the TStyleColor of
// value 2. Rows must therefore stay in enumeration order, without sorting or gaps. iRow must be a
// valid row of the current tab; the custom names are indexed without a check.
TColorConfig TEditColorConfigForm::RowColor(int iRow) const {
  switch (fTabs->currentIndex()) {
    case tabFixed:
      return static_cast<TPredefinedColor>(iRow);
    case tabDynamic:
      return static_cast<TSkinColor>(iRow);
    case tabTheme:
      return static_cast<TStyleColor>(iRow);
    case tabSystem:
      return static_cast<TSystemColor>(iRow);
    default:
      return TColorConfig(fCustomColors[iRow]);
  }
}

// The current colour's row on this tab, or -1 when it is of another kind.
int TEditColorConfigForm::RowOfCurrent() const {
  // The reverse of RowColor; a kind of colour added to one has to be added to the other.
  switch (fTabs->currentIndex()) {
    case tabFixed:
      return fConfig.Mode == cmPredefinedColor ? int(fConfig.PredefinedColor) : -1;
    case tabDynamic:
      return fConfig.Mode == cmSkinColor ? int(fConfig.SkinColor) : -1;
    case tabTheme:
      return fConfig.Mode == cmStyleColor ? int(fConfig.StyleColor) : -1;
    case tabSystem:
      return fConfig.Mode == cmSystemColor ? int(fConfig.SystemColor) : -1;
    default:
      break;
  }
  if (fConfig.Mode != cmUnknown) return -1;
  const auto found = std::find(fCustomColors.begin(), fCustomColors.end(), fConfig.UnknownValue);
  return found == fCustomColors.end() ? -1 : int(found - fCustomColors.begin());
}

void TEditColorConfigForm::FillList() {
  const int counts[] = {PREDEFINED_COLOR_COUNT, SKIN_COLOR_COUNT, STYLE_COLOR_COUNT, SYSTEM_COLOR_COUNT,
                        int(fCustomColors.size())};
  // Without this guard, merely switching tabs could replace the chosen colour by whichever row
  // became current during the rebuild.
  fDontUpdate = true;
  fList->clear();
  for (int row = 0; row < counts[fTabs->currentIndex()]; ++row) {
    const TColorConfig color = RowColor(row);
    auto* item = new QTreeWidgetItem(fList);
    // A predefined colour gets a plain swatch; the other kinds get two halves, even where light
    // and dark happen to be equal.
    item->setIcon(0, QIcon(EditColorSwatch(fSkin->GetEffectiveColors(color), color.Mode != cmPredefinedColor)));
    item->setText(1, QString::fromStdString(color.ToString()));
  }
  const int current = RowOfCurrent();
  fList->setCurrentItem(current < 0 ? nullptr : fList->topLevelItem(current));
  if (current >= 0) fList->scrollToItem(fList->topLevelItem(current));
  fDontUpdate = false;
}

void TEditColorConfigForm::RowFocused(QTreeWidgetItem* iItem) {
  // The item is null when the list loses its current row, which must not change the colour.
  if (fDontUpdate || !iItem) return;
  fConfig = RowColor(fList->indexOfTopLevelItem(iItem));
  Refresh();
}

void TEditColorConfigForm::TextEdited(const QString& iText) {
  TColorConfig parsed;
  // Text that does not parse leaves fConfig alone, so OK pressed in the middle of typing returns
  // the last colour that was understood.
  if (!parsed.FromString(iText.toStdString())) return;
  fConfig = parsed;
  fEditing = true;  // the edit keeps what was typed
  Refresh();
  fEditing = false;
}

void TEditColorConfigForm::ChooseLight() {
  // The picker starts from the colour as the skin resolves it. Choosing one thus turns a colour
  // that followed the skin or the system into fixed values.
  const TColorPair colors = fSkin->GetEffectiveColors(fConfig);
  TColor light = colors[smLight];
  if (!PickColor || !PickColor(light)) return;
  // With the link down the new colour serves both modes; with it up the dark half is kept.
  // Starting from white and black, picking red gives red for both or the pair red and black.
  fConfig = fLink->isChecked() ? TColorConfig(light) : TColorConfig(TColorPair{light, colors[smDark]});
  Refresh();
}

void TEditColorConfigForm::ChooseDark() {
  const TColorPair colors = fSkin->GetEffectiveColors(fConfig);
  TColor dark = colors[smDark];
  if (!PickColor || !PickColor(dark)) return;
  // Choosing the dark half always makes a pair, even if the link was down, and leaves the light
  // half as it was. Refresh presses the link again if both halves turn out equal.
  fConfig = TColorConfig(TColorPair{colors[smLight], dark});
  fLink->setChecked(false);
  Refresh();
}

void TEditColorConfigForm::LinkToggled(bool iDown) {
  const TColorPair colors = fSkin->GetEffectiveColors(fConfig);
  // Linking two different colours keeps the light one and drops the dark one.
  if (iDown && colors[smLight] != colors[smDark]) fConfig = TColorConfig(colors[smLight]);
  Refresh();
}

// Call this after each change of fConfig. It resolves the colour through the skin once and derives
// the previews and the link state from that pair.
void TEditColorConfigForm::Refresh() {
  const TColorPair colors = fSkin->GetEffectiveColors(fConfig);
  for (auto [preview, mode] : {std::pair{fLightPreview, smLight}, std::pair{fDarkPreview, smDark}}) {
    QPalette palette = preview->palette();
    palette.setColor(QPalette::Window, ColorToQColor(colors[mode]));
    preview->setPalette(palette);
  }
  fLink->setChecked(colors[smLight] == colors[smDark]);
  // Rewriting the text under the user's cursor would disturb typing. fEditing covers an edit
  // reported while the field does not have the focus.
  if (!fEdit->hasFocus() && !fEditing) {
    fDontUpdate = true;
    fEdit->setText(QString::fromStdString(fConfig.ToString()));
    fDontUpdate = false;
  }
  // A fixed colour has no row, so a row left selected would name a colour that is no longer
  // chosen. The guard keeps this clearing from being taken for a user's move.
  if (EditColorIsFixed(fConfig)) {
    fDontUpdate = true;
    fList->clearSelection();
    fList->setCurrentItem(nullptr);
    fDontUpdate = false;
  }
}

bool TEditColorConfigForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  // The event type is tested before the cast, since other kinds of event pass through here too.
  // The event still goes on to the base class, so the labels handle it as usual.
  if (iEvent->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(iEvent)->button() == Qt::LeftButton) {
    if (iWatched == fLightPreview) ChooseLight();
    if (iWatched == fDarkPreview) ChooseDark();
  }
  return QDialog::eventFilter(iWatched, iEvent);
}

bool SelectColorConfig(QWidget* iOwner, TColorConfig& ioConfig, ISkinColorsPtr iSkin) {
  TEditColorConfigForm form(iOwner, std::move(iSkin), ioConfig);
  // The form works on its own copy of the colour, so leaving here on a cancel needs nothing
  // undone.
  if (form.exec() != QDialog::Accepted) return false;
  ioConfig = form.Config();
  return true;
}

}  // namespace skarvel

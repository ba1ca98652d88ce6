/*
 * Edits the cue markers of a playlist item and previews them, with marker rows, a list of further
 * cue data, transport buttons and a waveform or slider on top. The rows write to the item directly
 * and reach the preview through callbacks that the editor sets on each list; messages from the
 * observed item refresh both. ObtainSourceControl fetches the preview when it is first needed, and
 * until then fStoredPosition keeps the position. SetItem comes first: the transport actions do
 * nothing without an item, and a change of item drops the preview. The page form at the end embeds
 * the preferred editor in the item dialog.
 */
#include "GUI/Item/CueEditor.h"

#include <QApplication>
#include <QDrag>
#include <QFontMetrics>
#include <QStyle>
#include <QMimeData>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <regex>

#include "Classes/core/Enums.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/text/PathTools.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/ObservableInterface.h"
#include "DB/Database.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Player/PFLRouting.h"
#include "GUI/Player/PreListenOnAirMark.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "Instance/services/UserSession.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/FileNames.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

namespace {

QString CueText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }
QString CueString(const std::string& iText) { return QString::fromStdString(iText); }

constexpr int kCueRowHeight = 36;
constexpr const char* kCueEditorSection = "CueEditor";

struct TCueButtonLook {
  const char* Icon;
  int Width;
  const char* Text;
  int FromRight;  // the left edge's distance from the list's right edge
};
// Indexed by TCueButtonType, so the order here has to follow that enum. Distances count from the
// right edge, which keeps the buttons there when a row grows: in a row 900 wide the delete button
// starts at 900 - 180 = 720.
constexpr TCueButtonLook kCueButtons[CUE_BUTTON_COUNT] = {
    {"left", 30, "", 614},        {"right", 30, "", 444},   {"direction", 30, "", 410}, {"opera-glasses", 100, "AUTO", 376},
    {"collect", 90, "SET", 272},  {"delete", 30, "", 180},  {"speaker", 90, "TEST", 148}, {"zoom-in", 30, "", 54},
};

// TColor carries red in its lowest byte and blue in the third, so 0x0000FF is red; the bytes are
// taken apart here to give QColor its order.
QColor MarkerColor(TCuePositionType iType) {
  const TColor color = CuePositionGroupColor(CuePositionGroup(iType));
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

// Thousandths of a second, so that repeated steps do not drift.
double RoundCue(double iValue) { return std::round(iValue * 1000.0) / 1000.0; }

// The caption is untranslated; its users pass it through CueText or Translate.
std::string CueCaption(TCuePositionType iType) { return TEnum<TCuePositionType>::ToCaption(iType); }

// The rows that show the AUTO button.
bool IsAutoRow(TCuePositionType iType) { return iType == ptCueIn || iType == ptFadeOut || iType == ptCueOut; }

// The marker names stand large, between the colour box and the first button.
constexpr int kCueNameLeft = 40;
// The space kept free between the name and the first button; NameRect and CueRowMinimumWidth both
// count it.
constexpr int kCueNameGap = 6;

// Painting and measuring both take the font from here. With two different fonts the minimum width
// would no longer fit the names.
QFont CueNameFont(const QFont& iBase) {
  QFont font = iBase;
  font.setPointSize(16);
  return font;
}

// The widest marker name in iFont: a row is never narrower than it needs to show it whole.
int WidestCueName(const QFont& iFont) {
  // Measures the translated names, so the minimum width of a row depends on the user's language.
  const QFontMetrics metrics(iFont);
  int widest = 0;
  for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t)
    widest = std::max(widest, metrics.horizontalAdvance(CueText(CueCaption(static_cast<TCuePositionType>(t)))));
  return widest;
}

// The narrowest row that shows every name whole and every button.
int CueRowMinimumWidth(const QFont& iBase) {
  // The minus button lies farthest to the left, 614 from the right edge. A widest name of 150
  // gives 40 + 150 + 6 + 614 = 810.
  return kCueNameLeft + WidestCueName(CueNameFont(iBase)) + kCueNameGap + kCueButtons[btMinus].FromRight;
}

}  // namespace

// ---------------------------------------------------------------- marker row

class TCueMarkerRow : public QWidget {
public:
  // A row holds no value of its own: it reads the item through fList whenever it paints, so an
  // update() is enough to show a change.
  TCueMarkerRow(TCueMarkerTreeView& iList, TCuePositionType iType) : QWidget(&iList), fList(iList), fType(iType) {
    setFixedHeight(kCueRowHeight);
    setMinimumWidth(CueRowMinimumWidth(font()));
    for (int b = 0; b < CUE_BUTTON_COUNT; ++b) {
      const TCueButtonLook& look = kCueButtons[b];
      auto* button = new QPushButton(ItemDialogIcon(look.Icon), CueText(look.Text), this);
      button->setIconSize(QSize(22, 22));
      button->setFixedSize(look.Width, 30);
      // A click leaves the keyboard focus where it was; a button with the focus would take the
      // space bar for itself, which the editor uses to play and pause.
      button->setFocusPolicy(Qt::NoFocus);
      const auto type = static_cast<TCueButtonType>(b);
      // SET takes the position at the press, the others act on the click.
      connect(button, &QPushButton::pressed, this, [this, type] {
        // The clicked signal carries no modifier keys, so they are noted at the press and used by
        // the click handler below.
        fList.fLastShift = QApplication::keyboardModifiers();
        if (type != btSet) return;
        // ExecuteButton works on the focused row, so this row has to take the focus first.
        fList.Focus(this);
        fList.ExecuteButton(btSet, fList.fLastShift);
      });
      if (type != btSet)
        connect(button, &QPushButton::clicked, this, [this, type] {
          fList.Focus(this);
          fList.ExecuteButton(type, fList.fLastShift);
        });
      fButtons[b] = button;
    }
    // The button exists in all rows and is just hidden here, so fButtons has no gaps and can be
    // indexed freely.
    fButtons[btAuto]->setVisible(IsAutoRow(iType));
  }
  TCuePositionType Type() const { return fType; }
  QPushButton* Button(TCueButtonType iButton) const { return fButtons[iButton]; }
  bool Selected() const { return fList.fFocused == this; }
  // Where the marker's name is written: up to the first button.
  QRect NameRect() const {
    // In a row 860 wide the name gets 860 - 614 - 6 - 40 = 200. A row too narrow for a name gives
    // a width of 0, not a negative one.
    return QRect(kCueNameLeft, 0, std::max(0, width() - kCueButtons[btMinus].FromRight - kCueNameGap - kCueNameLeft),
                 height());
  }

protected:
  void resizeEvent(QResizeEvent* iEvent) override {
    QWidget::resizeEvent(iEvent);
    // No layout manages the buttons; their places are worked out again at each change of width.
    for (int b = 0; b < CUE_BUTTON_COUNT; ++b) fButtons[b]->move(width() - kCueButtons[b].FromRight, 2);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    if (Selected()) painter.fillRect(rect(), palette().highlight());
    painter.setPen(QColor(0xA0, 0xA0, 0xA4));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    painter.setPen(Qt::black);
    painter.setBrush(MarkerColor(fType));
    painter.drawRect(2, 2, 30, 30);
    painter.setFont(CueNameFont(painter.font()));
    painter.setPen(Selected() ? palette().highlightedText().color() : palette().text().color());
    painter.drawText(NameRect(), Qt::AlignVCenter | Qt::AlignLeft, CueText(CueCaption(fType)));
    const IPlaylistItemPtr& item = fList.Item();
    // 0 stands for a marker that is not set, and the row then shows no time.
    const double value = item ? item->GetCuePosition(fType) : 0;
    if (value != 0) {
      // A negative value counts from the end; it is written as "- " and the time without its sign.
      const std::string text =
          (value < 0 ? "- " : "") + FormatTimeValue("hh:n!n:ss.zzz", true, std::fabs(value));
      // The text ends at 458 from the right edge, in the gap between the minus button, which ends
      // at 584, and the plus button, which starts at 444.
      painter.drawText(QRect(0, 0, width() - 454 - 4, height()), Qt::AlignVCenter | Qt::AlignRight, CueString(text));
    }
  }
  void mousePressEvent(QMouseEvent* iEvent) override {
    fList.fLastShift = iEvent->modifiers();
    fList.Focus(this);
    // The starting point against which mouseMoveEvent measures whether the move is a drag.
    fPressAt = iEvent->position().toPoint();
  }
  // A row dragged onto the waveform sets its marker where it is dropped.
  void mouseMoveEvent(QMouseEvent* iEvent) override {
    // Small movements during a click must not start a drag, so the pointer has to travel Qt's drag
    // distance first.
    if (!(iEvent->buttons() & Qt::LeftButton) ||
        (iEvent->position().toPoint() - fPressAt).manhattanLength() < QApplication::startDragDistance())
      return;
    QMimeData* data = fList.CreateDragData();
    if (!data) return;
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, and Qt deletes the drag itself when it is done, so
    // nothing is freed here.
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
  }
  // A double click plays from the marker; with Shift it asks for a new time instead.
  void mouseDoubleClickEvent(QMouseEvent* iEvent) override {
    fList.Focus(this);
    if (!(iEvent->modifiers() & Qt::ShiftModifier)) {
      fList.ExecuteButton(btTest, iEvent->modifiers());
      return;
    }
    if (!fList.Item()) return;
    const std::string caption = CueCaption(fType);
    bool ok = false;
    const QString text = QInputDialog::getText(
        this, CueText(caption), CueString(TranslateFmt("Enter new value for %s:", {Translate(caption)})),
        QLineEdit::Normal, CueString(FormatTimeValue("hh:n!n:ss.zzz", true, fList.Item()->GetCuePosition(fType))),
        &ok);
    // EnterValue writes to the focused row, which the Focus call above has made this one.
    if (ok) fList.EnterValue(text.toStdString());
  }

private:
  TCueMarkerTreeView& fList;
  TCuePositionType fType;
  QPoint fPressAt;
  QPushButton* fButtons[CUE_BUTTON_COUNT] = {};
};

// ---------------------------------------------------------------- marker list

TCueMarkerTreeView::TCueMarkerTreeView(QWidget* iOwner, TCuePositionTypes iFilter, IInstanceData& iInstance)
    : QWidget(iOwner), fInstance(iInstance), fFilter(iFilter) {
  // Asked once for the life of the list: whether any automatic cue engine is registered at all.
  // UpdateButtons combines it with what the item can do.
  fAutoCueEngine = !iInstance.GetFactory().GetClasses(IAutoCueEngine::IID).empty();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Makes a row for each marker type and hides those outside the filter, so fRows can be indexed
  // by type without a check for gaps.
  for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t) {
    const auto type = static_cast<TCuePositionType>(t);
    auto* row = new TCueMarkerRow(*this, type);
    row->setVisible(fFilter.Contains(type));
    layout->addWidget(row);
    fRows[static_cast<size_t>(t)] = row;
  }
  layout->addStretch(1);
  setFocusPolicy(Qt::StrongFocus);
  UpdateButtons();
}

TCueMarkerTreeView::~TCueMarkerTreeView() = default;

void TCueMarkerTreeView::SetItem(const IPlaylistItemPtr& iItem) {
  fItem = iItem;
  UpdateButtons();
  Refresh();
}

// A repaint is all that is needed, as the rows read the item when they paint. The list does not
// observe the item itself; the editor calls this when the item reports a change.
void TCueMarkerTreeView::Refresh() {
  for (auto* row : fRows) row->update();
}

// Without an item all buttons are disabled. AUTO needs three things: an item, a registered engine
// and an item that supports it.
void TCueMarkerTreeView::UpdateButtons() {
  const bool autoCue = fItem && fAutoCueEngine && fItem->GetCapabilities().Contains(picAutoCue);
  for (auto* row : fRows)
    for (int b = 0; b < CUE_BUTTON_COUNT; ++b)
      row->Button(static_cast<TCueButtonType>(b))->setEnabled(fItem != nullptr && (b != btAuto || autoCue));
}

QPushButton* TCueMarkerTreeView::Button(TCuePositionType iType, TCueButtonType iButton) const {
  return fRows[static_cast<size_t>(iType)]->Button(iButton);
}

bool TCueMarkerTreeView::RowShown(TCuePositionType iType) const { return fFilter.Contains(iType); }

QRect TCueMarkerTreeView::NameRect(TCuePositionType iType) const {
  const TCueMarkerRow* row = fRows[static_cast<size_t>(iType)];
  // The row gives the rectangle in its own coordinates; adding its position turns it into one of
  // the list.
  return row->NameRect().translated(row->pos());
}

QFont TCueMarkerTreeView::NameFont() const { return CueNameFont(font()); }

// At most one row has the focus. The old and the new one are both repainted, because Selected
// compares with fFocused and the highlight moves from one to the other.
void TCueMarkerTreeView::Focus(TCueMarkerRow* iRow) {
  if (fFocused == iRow) return;
  TCueMarkerRow* old = fFocused;
  fFocused = iRow;
  if (old) old->update();
  if (iRow) iRow->update();
}

// Leaves oType untouched when it returns false.
bool TCueMarkerTreeView::GetSelectedPositionType(TCuePositionType& oType) const {
  if (!fFocused) return false;
  oType = fFocused->Type();
  return true;
}

// Returns nullptr without an item or a focused row. Otherwise the caller owns the data, which is
// made from the marker's type and not from its time, as the drop sets a new one.
QMimeData* TCueMarkerTreeView::CreateDragData() const {
  TCuePositionType type = ptCueIn;
  if (!fItem || !GetSelectedPositionType(type)) return nullptr;
  return CreateCueMarkerMimeData(type);
}

void TCueMarkerTreeView::SelectPositionType(TCuePositionType iType) {
  TCueMarkerRow* row = fRows[static_cast<size_t>(iType)];
  // A type outside the filter leaves the selection as it was; the favorites list relies on this
  // when a marker is selected in both lists.
  if (!fFilter.Contains(iType)) return;
  Focus(row);
  // The list sits inside the viewport of its scroll area, so the search climbs through the parents
  // and stops at the nearest scroll area.
  for (QWidget* parent = parentWidget(); parent; parent = parent->parentWidget())
    if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
      scroll->ensureWidgetVisible(row);
      break;
    }
}

void TCueMarkerTreeView::EnterValue(const std::string& iText) {
  if (!fItem || !fFocused) return;
  // A text that is no duration clears the marker.
  fItem->SetCuePosition(fFocused->Type(), StrToDuration(iText));
  Refresh();
}

// Works on the focused row, so callers give the row the focus first. A positive value counts from
// the start, a negative one from the end, and 0 means not set. Values are read before the switch,
// so a case sees the state before its own change.
void TCueMarkerTreeView::ExecuteButton(TCueButtonType iButton, Qt::KeyboardModifiers iShift) {
  if (!fItem || !fFocused) return;
  const TCuePositionType type = fFocused->Type();
  const double duration = fItem->GetDuration();
  const double value = fItem->GetCuePosition(type);
  switch (iButton) {
    case btMinus:
    case btPlus: {
      // Steps are 0.01 s, with Shift 0.1 s and with Ctrl 1 s; Ctrl wins when both are held.
      const double step = (iShift & Qt::ControlModifier) ? 1.0 : (iShift & Qt::ShiftModifier) ? 0.1 : 0.01;
      const double next = RoundCue(iButton == btMinus ? value - step : value + step);
      // A marker counted from the end stays so.
      const double stored = value < 0 ? std::clamp(next, -duration, 0.0) : std::clamp(next, 0.0, std::max(duration, 0.0));
      // The limits stop a step from crossing 0 and changing the side a marker counts from: 0.005
      // minus 0.01 would be -0.005 and is stored as 0, which leaves the marker unset.
      fItem->SetCuePosition(type, stored);
      if (OnCueModeOn) OnCueModeOn(next);
      break;
    }
    // Changes the side the marker counts from but not the spot it marks: in an item of 200 s, 180
    // becomes -20 and -20 becomes 180 again. A marker that is not set stays so.
    case btReverse:
      if (value > 0)
        fItem->SetCuePosition(type, RoundCue(value - duration));
      else if (value < 0)
        fItem->SetCuePosition(type, RoundCue(duration + value));
      break;
    case btAuto:
      fItem->AutoSearchPosition(type);
      break;
    case btSet:
      if (OnGetPosition) fItem->SetCuePosition(type, RoundCue(OnGetPosition()));
      break;
    case btClear:
      fItem->SetCuePosition(type, 0);
      break;
    case btTest:
      if (!OnPlayFromPosition) break;
      if (type == ptCueOut) {
        // Starts 2 s ahead so that the end itself can be heard: for a cue-out at 180 s playback
        // begins at 178, and for one at 1.5 s at 0.
        OnPlayFromPosition(std::max(0.0, fItem->GetEffectiveCuePosition(ptCueOut) - 2.0));
      } else if (type == ptLoopIn || type == ptLoopOut) {
        if (OnSetLoopMode) OnSetLoopMode();
        // Starts 1 s before the loop's end to make the jump back audible, but not ahead of its
        // start: a loop from 10 to 30 plays from 29, one from 10 to 10.5 plays from 10.
        OnPlayFromPosition(std::max(fItem->GetEffectiveCuePosition(ptLoopIn),
                                    fItem->GetEffectiveCuePosition(ptLoopOut) - 1.0));
      } else {
        // A marker counted from the end plays from where it lies.
        OnPlayFromPosition(value < 0 ? fItem->GetEffectiveCuePosition(type) : value);
      }
      break;
    case btZoom: {
      const double effective = fItem->GetEffectiveCuePosition(type);
      // The effective position is counted from the start, also for a marker stored from the end.
      // At 0 there is nothing to zoom to.
      if (OnZoomToPosition && effective > 0) OnZoomToPosition(effective);
      break;
    }
  }
  Refresh();
}

void TCueMarkerTreeView::wheelEvent(QWheelEvent* iEvent) {
  if (hasFocus()) {
    QWidget::wheelEvent(iEvent);
    return;
  }
  // The modifier keys choose the step as they do for the buttons. The event counts as used even
  // when no row has the focus and nothing is changed.
  ExecuteButton(iEvent->angleDelta().y() >= 0 ? btPlus : btMinus, iEvent->modifiers());
  iEvent->accept();
}

// ---------------------------------------------------------------- editor

TBaseCueEditorForm::TBaseCueEditorForm(QWidget* iOwner, IInstanceData& iInstance)
    : QDialog(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()) {
  setWindowFlag(Qt::Tool);
  fBaseCaption = Translate("Cue Editor");
  setWindowTitle(CueString(fBaseCaption));
  setMinimumSize(750, 481);
  resize(784, 447);
  // Stays empty without a configuration, and an empty set hides the favorites tab further down.
  TCuePositionTypes favorites;
  int topHeight = 191;
  if (IConfigurationPtr config = Instance().GetConfig()) {
    if (config->ReadOnOff("gui", kCueEditorSection, "Stutter", false)) fOptions.Include(ceoStutter);
    favorites = TCuePositionTypes::FromOrdinals(EnumTypeInfo<TCuePositionType>().SetFromString(
        config->ReadString("gui", kCueEditorSection, "FavoriteMarkers", ""), {}));
    // Not below 141, the minimum height given to the upper pane.
    topHeight = std::max(141, config->ReadInteger("preferences", kCueEditorSection, "TopPanelHeight", 191));
  }

  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  layout->addWidget(splitter, 1);
  auto* top = new QWidget(splitter);
  top->setMinimumHeight(141);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  fTopPanel = new QWidget(top);
  new QVBoxLayout(fTopPanel);
  fTopPanel->layout()->setContentsMargins(0, 0, 0, 0);
  topLayout->addWidget(fTopPanel, 1);
  fToolbar = new QHBoxLayout();
  topLayout->addLayout(fToolbar);
  auto button = [&](const char* iIcon, const char* iHint) {
    auto* b = new QPushButton(ItemDialogIcon(iIcon), QString(), top);
    b->setToolTip(CueText(iHint));
    b->setIconSize(QSize(22, 22));
    b->setFixedSize(36, 30);
    fToolbar->addWidget(b);
    return b;
  };
  fPause = button("pause", "Pause playback");
  fPlay = button("play", "Start playback");
  fReset = button("reset", "Play from beginning");
  auto timeLabel = [&](const char* iHint) {
    auto* label = new QLabel(top);
    label->setToolTip(CueText(iHint));
    label->setMinimumWidth(150);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(font.pointSize() + 4);
    font.setBold(true);
    label->setFont(font);
    fToolbar->addWidget(label);
    return label;
  };
  fElapsed = timeLabel("Elapsed Time");
  fRemaining = timeLabel("Remaining Time");
  fEndMon = button("end", "END MON");
  fLoop = button("repeat", "Loop");
  // Checkable, so that the button itself shows the loop mode.
  fLoop->setCheckable(true);
  fRamp = timeLabel("Ramp");
  fRamp->setMinimumWidth(60);
  // The item dialog previews on the editor's own node; a player hands over its PFL node.
  fOnAirMark = new TPreListenOnAirMark(top, Instance(), {CUEEDITOR_ROUTING_NODE});
  fToolbar->addWidget(fOnAirMark);
  fToolbar->addStretch(1);
  connect(fPause, &QPushButton::clicked, this, [this] { Pause(); });
  connect(fPlay, &QPushButton::clicked, this, [this] { Play(); });
  connect(fReset, &QPushButton::clicked, this, [this] { Reset(); });
  connect(fEndMon, &QPushButton::clicked, this, [this] { EndMon(); });
  // Qt has already flipped the check mark when this runs; SetLoopMode then sets it from fLoopMode,
  // so button and mode agree.
  connect(fLoop, &QPushButton::clicked, this, [this] { ToggleLoop(); });

  fTabs = new QTabWidget(splitter);
  // Both lists get the same callbacks, so a row reaches the preview without knowing the editor. A
  // list checks each callback before it uses it.
  auto listPage = [&](TCuePositionTypes iFilter, const char* iCaption) {
    auto* scroll = new QScrollArea(fTabs);
    scroll->setWidgetResizable(true);
    auto* list = new TCueMarkerTreeView(scroll, iFilter, Instance());
    scroll->setWidget(list);
    fTabs->addTab(scroll, CueText(iCaption));
    list->OnGetPosition = [this] { return GetPosition(); };
    list->OnSetPosition = [this](double p) { SetPosition(p); };
    list->OnCueModeOn = [this](double p) { StutterPreview(p); };
    list->OnSetLoopMode = [this] { SetLoopMode(true); };
    list->OnPlayFromPosition = [this](double p) { PlayFromPosition(p); };
    list->OnZoomToPosition = [this](double p) { ZoomToPosition(p); };
    return list;
  };
  fFavorites = listPage(favorites, "Favorites");
  fAll = listPage(TCuePositionTypes::FromOrdinals(TOrdinalSet::Range(CUE_POSITION_TYPE_COUNT)), "All");
  {
    // Wide enough by default that the lists show every marker name whole
    // beside the buttons, without scrolling sideways: the rows, the vertical
    // scroll bar, the frames of the scroll area and the tab page, the margins.
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QMargins margins = layout->contentsMargins();
    const int needed = CueRowMinimumWidth(font()) + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4 * frame +
                       8 + margins.left() + margins.right();
    // Grows the window when it is too narrow and does not shrink it.
    if (width() < needed) resize(needed, height());
  }
  auto* other = new QWidget(fTabs);
  auto* otherLayout = new QVBoxLayout(other);
  otherLayout->setContentsMargins(0, 0, 0, 0);
  otherLayout->setSpacing(2);
  auto* cueDataTools = new QHBoxLayout();
  fCueDataAdd = new QToolButton(other);
  fCueDataAdd->setText(CueText("Add"));
  fCueDataAdd->setToolButtonStyle(Qt::ToolButtonTextOnly);
  {
    const auto classes = Instance().GetFactory().GetClasses(IAddableCueDataItem::IID);
    // Several classes are offered in a menu and a single one is added at the click. With none the
    // button stays without a handler, and UpdateCueDataButtons keeps it disabled.
    if (classes.size() > 1) {
      auto* addMenu = new QMenu(fCueDataAdd);
      for (const auto& c : classes) {
        const std::string classID = c->GetClassID();
        addMenu->addAction(CueText(c->GetClassDescription()), this, [this, classID] { AddCueData(classID); });
      }
      fCueDataAdd->setMenu(addMenu);
      fCueDataAdd->setPopupMode(QToolButton::InstantPopup);
    } else if (classes.size() == 1) {
      const std::string classID = classes.front()->GetClassID();
      connect(fCueDataAdd, &QToolButton::clicked, this, [this, classID] { AddCueData(classID); });
    }
    // Read again by UpdateCueDataButtons, which spares a second look at the factory.
    fCueDataAdd->setProperty("classes", static_cast<int>(classes.size()));
  }
  fCueDataDelete = new QPushButton(CueText("Delete"), other);
  fCueDataEdit = new QPushButton(CueText("Edit..."), other);
  connect(fCueDataDelete, &QPushButton::clicked, this, [this] { DeleteSelectedCueData(); });
  connect(fCueDataEdit, &QPushButton::clicked, this, [this] { EditSelectedCueData(); });
  fCueDataImport = new QToolButton(other);
  fCueDataImport->setText(CueText("Import..."));
  fCueDataImport->setToolButtonStyle(Qt::ToolButtonTextOnly);
  fCueDataImport->setPopupMode(QToolButton::MenuButtonPopup);
  auto* importMenu = new QMenu(fCueDataImport);
  connect(importMenu->addAction(CueText("Cue Sheet...")), &QAction::triggered, this, [this] { ImportCueSheet(); });
  fCueDataImport->setMenu(importMenu);
  connect(fCueDataImport, &QToolButton::clicked, this, [this] { ImportCueSheet(); });
  for (QWidget* tool : std::initializer_list<QWidget*>{fCueDataAdd, fCueDataDelete, fCueDataEdit, fCueDataImport})
    cueDataTools->addWidget(tool);
  cueDataTools->addStretch(1);
  otherLayout->addLayout(cueDataTools);
  fCueData = new QTreeWidget(other);
  fCueData->setHeaderLabels({CueText("Time"), CueText("Type"), CueText("Parameter")});
  fCueData->setRootIsDecorated(false);
  fCueData->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The time column fits its longest text, "00:00:00.000".
  fCueData->header()->resizeSection(0, fCueData->fontMetrics().horizontalAdvance(QStringLiteral("00:00:00.000")) + 16);
  fCueData->header()->resizeSection(1, 100);
  connect(fCueData, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateCueDataButtons(); });
  connect(fCueData, &QTreeWidget::itemDoubleClicked, this, [this] { EditSelectedCueData(); });
  // The keys go to the tree while it has the focus; eventFilter picks out Delete, Return and Enter
  // before the tree handles them.
  fCueData->installEventFilter(this);
  otherLayout->addWidget(fCueData, 1);
  fTabs->addTab(other, CueText("Other"));
  // Without favorites the first tab is hidden, not removed, so the tab of all markers keeps index
  // 1. It is the only marker list then and is named accordingly.
  if (favorites.Empty()) {
    fTabs->setTabVisible(0, false);
    fTabs->setTabText(1, CueText("Markers"));
    fTabs->setCurrentIndex(1);
  }
  splitter->setSizes({topHeight, 300});

  fExportPanel = new QWidget(this);
  auto* exportLayout = new QHBoxLayout(fExportPanel);
  exportLayout->setContentsMargins(0, 0, 0, 0);
  exportLayout->addWidget(new QLabel(CueText("Export:"), fExportPanel));
  const char* const exportCaptions[] = {"File Tag", "SMD", "Database"};
  // Goes with exportCaptions entry by entry. ExportTo and UpdateExportButtons use the same
  // numbers: 0 for the tag, 1 for SMD, 2 for the database.
  const TUserTask tasks[] = {utSaveToTag, utSaveToSMD, utSaveToDatabase};
  auto session = Instance().GetService<IUserSession>();
  for (int e = 0; e < 3; ++e) {
    fExportButtons[e] = new QPushButton(CueText(exportCaptions[e]), fExportPanel);
    // A button is shown to users with the right to its task; without a session none is.
    fExportButtons[e]->setVisible(session && session->UserCanPerformTask(tasks[e]));
    exportLayout->addWidget(fExportButtons[e]);
    connect(fExportButtons[e], &QPushButton::clicked, this, [this, e] { ExportTo(e); });
  }
  exportLayout->addStretch(1);
  layout->addWidget(fExportPanel);
  // Stays hidden until the host asks for it with SetExportButtons.
  fExportPanel->hide();

  fTimer = new TClockTimer(this);
  connect(fTimer, &TClockTimer::timeout, this, [this] { UpdateDisplays(); });
  // The time displays are polled ten times a second, because the position moves on while playing
  // without any call into this form.
  fTimer->start(100);
  if (auto router = Instance().GetService<ICommandRouter>()) {
    fCommandSet = router->RegisterCommands(CommandSet());
    // The returned object keeps this window attached to the commands; the destructor releases it
    // first.
    fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
  }
  // In a constructor this runs the base version and not an override, so the waveform or slider of
  // a derived editor, which does not exist yet, is not touched.
  SetItem(nullptr);
}

// The commands go first, so that none is served by a window that is being taken apart. Each
// EndObserve pairs with a BeginObserve in SetItem or SetSourceControl.
TBaseCueEditorForm::~TBaseCueEditorForm() {
  fCommandsServed.reset();
  if (fObservedItem) MessageQueue()->EndObserve(fObservedItem);
  if (fSourceControl) MessageQueue()->EndObserve(fSourceControl);
  // The splitter is no member of its own; it is found as the parent of the tabs.
  if (IConfigurationPtr config = Instance().GetConfig())
    if (auto* splitter = qobject_cast<QSplitter*>(fTabs->parentWidget()))
      config->WriteInteger("preferences", kCueEditorSection, "TopPanelHeight", splitter->sizes().value(0, 191));
}

// Stops observing the old item before fItem changes. An item that is not observable is edited all
// the same, but its changes from elsewhere do not refresh the lists.
void TBaseCueEditorForm::SetItem(const IPlaylistItemPtr& iItem) {
  if (fObservedItem) MessageQueue()->EndObserve(fObservedItem);
  fObservedItem.reset();
  fItem = iItem;
  if (auto observed = std::dynamic_pointer_cast<IObservable>(iItem)) {
    fObservedItem = observed;
    MessageQueue()->BeginObserve(fObservedItem);
  }
  fFavorites->SetItem(iItem);
  fAll->SetItem(iItem);
  FillCueData();
  for (QPushButton* b : {fPause, fPlay, fReset, fEndMon}) b->setEnabled(iItem != nullptr);
  // The old preview belongs to the item before; the next action that needs one asks the host
  // again.
  SetSourceControl(nullptr);
  // -1 stands for no position, which leaves the time displays blank.
  fStoredPosition = -1;
  UpdateCaption();
  UpdateExportButtons();
  UpdateDisplays();
}

// Forgets the position kept for a start without a preview. The source control is not released
// here; SetItem does that.
void TBaseCueEditorForm::ReleaseFile() { fStoredPosition = -1; }

void TBaseCueEditorForm::SetSourceControl(const ISourceControlPtr& iControl) {
  // Without this check the same control would be observed anew and its options written again.
  // ObtainSourceControl often comes here with a control the host has already passed in.
  if (fSourceControl == iControl) return;
  if (fSourceControl) MessageQueue()->EndObserve(fSourceControl);
  fSourceControl = iControl;
  fSource = iControl ? iControl->GetSource() : nullptr;
  if (fSourceControl) MessageQueue()->BeginObserve(fSourceControl);
  // Loop mode chosen before there was a preview reaches it now.
  if (fSourceControl && fLoopMode) SetLoopMode(true);
  UpdateButtons();
}

// Fetches the preview from the host on first use and keeps it. It throws when there is no callback
// or no control comes back, so callers can use the result without checking it, but have to expect
// the exception.
ISourceControlPtr TBaseCueEditorForm::ObtainSourceControl() {
  if (fSourceControl) return fSourceControl;
  if (!OnGetPFLSourceControl) throw Exception("Unable to get PFL source control");
  SetSourceControl(OnGetPFLSourceControl());
  if (!fSourceControl) throw Exception("Unable to get PFL source control");
  return fSourceControl;
}

// -1 means that there is no position. A running source knows the position best; the stored one
// counts only until there is a source.
double TBaseCueEditorForm::GetPosition() const {
  if (!fItem) return -1;
  return fSource ? fSource->GetPosition() : fStoredPosition;
}

// Without a source the position is remembered, and Play starts a new preview there.
void TBaseCueEditorForm::SetPosition(double iPosition) {
  if (fSource)
    fSource->SetPosition(iPosition);
  else
    fStoredPosition = iPosition;
  UpdateDisplays();
}

void TBaseCueEditorForm::Play() {
  if (!fItem) return;
  // Has to be read before ObtainSourceControl sets fSourceControl. A preview that is made now
  // starts at the stored position, while one that was there already goes on from its own.
  const double resume = fSourceControl ? -1 : fStoredPosition;
  ISourceControlPtr control = ObtainSourceControl();
  TUpdateScope update(*control);
  // Ends the repeated preview that StutterPreview may have started, so that normal playback
  // follows.
  if (fSource) fSource->CueModeOff();
  if (resume >= 0) control->SetPosition(resume);
  control->Play();
  // Closed before UpdateButtons reads the state of the control.
  update.End();
  UpdateButtons();
}

// Pausing without a preview fetches one, just as playing does.
void TBaseCueEditorForm::Pause() {
  if (!fItem) return;
  ObtainSourceControl()->Pause();
  UpdateButtons();
}

void TBaseCueEditorForm::PlayPause() {
  if (!fItem) return;
  const TSourceControlState state = ObtainSourceControl()->GetState();
  // A fade is still playback, so the key pauses it too.
  if (state == scsPlaying || state == scsFading)
    Pause();
  else
    Play();
}

// Stops first and then plays. The control exists by the time Play looks, so a stored position
// plays no part.
void TBaseCueEditorForm::Reset() {
  if (!fItem) return;
  ObtainSourceControl()->Stop();
  Play();
}

void TBaseCueEditorForm::EndMon() {
  if (!fItem) return;
  ISourceControlPtr control = ObtainSourceControl();
  if (fSource) fSource->CueModeOff();
  control->EndMon(-1);
  UpdateButtons();
}

// The mode is kept in fLoopMode even without a preview; SetSourceControl applies it when one
// arrives.
void TBaseCueEditorForm::SetLoopMode(bool iValue) {
  fLoopMode = iValue;
  fLoop->setChecked(iValue);
  if (!fSourceControl) return;
  // Reads the options, changes one and writes them back, so the others stay as they were.
  TSourceControlOptions options = fSourceControl->GetOptions();
  if (iValue)
    options.Include(scoLoop);
  else
    options.Exclude(scoLoop);
  fSourceControl->SetOptions(options);
}

void TBaseCueEditorForm::ToggleLoop() { SetLoopMode(!fLoopMode); }

void TBaseCueEditorForm::PlayFromPosition(double iPosition) {
  if (!fItem) return;
  ISourceControlPtr control = ObtainSourceControl();
  // Writes the loop option again, in case the options of the control were changed elsewhere since
  // the mode was chosen.
  if (fLoopMode) SetLoopMode(true);
  // The position is set before Play, so that nothing is heard from the old place.
  control->SetPosition(iPosition);
  if (fSource) fSource->CueModeOff();
  control->Play();
  UpdateButtons();
}

// Works on a source that is there already and does not fetch one, so stepping a marker does not
// start a preview by itself.
void TBaseCueEditorForm::StutterPreview(double iPosition) {
  if (fOptions.Contains(ceoStutter) && fSource) fSource->CueModeOn(iPosition);
}

void TBaseCueEditorForm::UpdateDisplays() {
  const double position = GetPosition();
  // Covers an item without a position as well as no item: the labels are emptied instead of
  // showing 00:00:00.
  if (position < 0 || !fItem) {
    fElapsed->clear();
    fRemaining->clear();
    fRamp->clear();
    return;
  }
  const double duration = fItem->GetDuration();
  fElapsed->setText(CueString(FormatTimeValue("hh:nn:ss.zzz", false, position)));
  // Held at 0, as a position can lie beyond the duration the item states.
  fRemaining->setText(CueString(FormatTimeValue("hh:nn:ss.zzz", false, std::max(0.0, duration - position))));
  fRamp->setText(CueString(FormatRampCountdown(fItem, true, "ss", "", position)));
}

// Playing includes fading. Without a preview, at a pause and at the end of the file the editor
// counts as paused, but the pause button is shown pressed only with an item.
void TBaseCueEditorForm::UpdateButtons() {
  const TSourceControlState state = fSourceControl ? fSourceControl->GetState() : scsStopped;
  const bool playing = fSourceControl && (state == scsPlaying || state == scsFading);
  const bool paused = !fSourceControl || state == scsPaused || state == scsEOF;
  fPlay->setProperty("lit", playing);
  fPause->setProperty("lit", paused);
  fPlay->setDown(playing);
  fPause->setDown(paused && fItem != nullptr);
}

// Used by this window's own key handling and by the item page, which passes on the keys it gets.
// True means that the key is used up.
bool TBaseCueEditorForm::HandleKey(int iKey) {
  if (iKey != Qt::Key_Space || !fItem) return false;
  PlayPause();
  return true;
}

void TBaseCueEditorForm::keyPressEvent(QKeyEvent* iEvent) {
  if (HandleKey(iEvent->key())) return;
  QDialog::keyPressEvent(iEvent);
}

void TBaseCueEditorForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  BroadcastMessage(MSG_CUEEDITOR_SHOW);
}

void TBaseCueEditorForm::hideEvent(QHideEvent* iEvent) {
  QDialog::hideEvent(iEvent);
  BroadcastMessage(MSG_CUEEDITOR_HIDE);
}

void TBaseCueEditorForm::SetExportButtons(bool iVisible) { fExportPanel->setVisible(iVisible); }

void TBaseCueEditorForm::SetPreListenNodes(std::vector<std::string> iNodeIDs) { fOnAirMark->SetNodes(std::move(iNodeIDs)); }

// Asks for the panel's own flag; isVisible would also be false as long as the window itself is not
// shown.
bool TBaseCueEditorForm::GetExportButtons() const { return !fExportPanel->isHidden(); }

void TBaseCueEditorForm::SetBaseCaption(const std::string& iCaption) {
  fBaseCaption = iCaption;
  UpdateCaption();
}

void TBaseCueEditorForm::UpdateCaption() {
  setWindowTitle(CueString(fItem ? fBaseCaption + " - " + GetItemTitleArtist(fItem) : fBaseCaption));
}

void TBaseCueEditorForm::UpdateExportButtons() {
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(fItem);
  // A tag or an SMD is written for a file on disk, so items without a file and those at other
  // locations have these two buttons disabled.
  const bool local = file && GetFileLocationKind(file->GetFilename()) == flkFile;
  fExportButtons[0]->setEnabled(local);
  fExportButtons[1]->setEnabled(local);
  IDatabasePtr database;
  if (auto databases = Instance().GetDatabases(); databases && fItem) database = databases->FindByUniqueID(fItem->GetDatabase());
  auto updatable = std::dynamic_pointer_cast<TBaseDatabase>(database);
  // The item's database has to be known to the instance and able to update items.
  fExportButtons[2]->setEnabled(updatable && updatable->GetCapabilities().Contains(dcUpdateItem));
}

// The index is that of the captions in the constructor. The casts repeat what UpdateExportButtons
// looked at, so an item of the wrong kind is left alone.
void TBaseCueEditorForm::ExportTo(int iIndex) {
  if (!fItem) return;
  if (iIndex == 0) {
    AudioSourceFactory(Instance()).CreateMetadataHandler(fItem)->WriteCustomTag();
  } else if (iIndex == 1) {
    if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(fItem)) file->SaveSMD();
  } else if (auto databases = Instance().GetDatabases()) {
    if (auto database = std::dynamic_pointer_cast<TBaseDatabase>(databases->FindByUniqueID(fItem->GetDatabase())))
      database->SavePlaylistItem(fItem);
  }
}

// Rebuilds the tree and fCueDataRows together: row i of the tree belongs to entry i of the list,
// and the selection, deleting and editing depend on that.
void TBaseCueEditorForm::FillCueData() {
  // Read before anything is cleared, since it needs the old rows and the old list side by side.
  const std::vector<ICueDataItemPtr> selected = SelectedCueData();
  fCueData->clear();
  fCueDataRows.clear();
  ICueDataPtr data = fItem ? fItem->GetCueData() : nullptr;
  if (data) {
    for (int i = 0; i < data->GetCount(); ++i) fCueDataRows.push_back(data->GetItem(i));
    // Sorts the editor's own list and not the item's. The stable sort keeps markers at the same
    // time in the item's order, so rows do not change places at a refresh.
    std::stable_sort(fCueDataRows.begin(), fCueDataRows.end(), [](const ICueDataItemPtr& a, const ICueDataItemPtr& b) {
      return a->GetPosition() < b->GetPosition();
    });
    for (const auto& marker : fCueDataRows) {
      auto* row = new QTreeWidgetItem(fCueData, {CueString(FormatTimeValue("hh:nn:ss.zzz", false, marker->GetPosition())),
                                                 CueString(marker->GetDescription()), CueString(marker->GetParameters())});
      // Markers are compared as objects, so an edited one stays selected although its texts have
      // changed, and one that is gone simply finds no match.
      if (std::find(selected.begin(), selected.end(), marker) != selected.end()) row->setSelected(true);
    }
  }
  UpdateCueDataButtons();
}

// Adding also needs a class to create, whose number the constructor left in the property.
void TBaseCueEditorForm::UpdateCueDataButtons() {
  const bool hasData = fItem && fItem->GetCueData();
  fCueDataAdd->setEnabled(hasData && fCueDataAdd->property("classes").toInt() > 0);
  const bool selected = hasData && !fCueData->selectedItems().isEmpty();
  fCueDataDelete->setEnabled(selected);
  fCueDataEdit->setEnabled(selected);
  fCueDataImport->setEnabled(hasData);
}

// Returns the markers from top to bottom of the tree, which is by time, and not in the order of
// selection.
std::vector<ICueDataItemPtr> TBaseCueEditorForm::SelectedCueData() const {
  std::vector<ICueDataItemPtr> markers;
  for (int i = 0; i < fCueData->topLevelItemCount() && i < static_cast<int>(fCueDataRows.size()); ++i)
    if (fCueData->topLevelItem(i)->isSelected()) markers.push_back(fCueDataRows[static_cast<size_t>(i)]);
  return markers;
}

// A marker that is not in the list leaves nothing selected. The row is made current as well,
// because EditSelectedCueData starts from the current row.
void TBaseCueEditorForm::SelectCueData(const ICueDataItemPtr& iMarker) {
  fCueData->clearSelection();
  for (size_t i = 0; i < fCueDataRows.size(); ++i)
    if (fCueDataRows[i] == iMarker) {
      QTreeWidgetItem* row = fCueData->topLevelItem(static_cast<int>(i));
      fCueData->setCurrentItem(row);
      row->setSelected(true);
    }
  UpdateCueDataButtons();
}

// The marker is added after its dialog has been accepted, so cancelling leaves the item as it was.
// False means that nothing was added.
bool TBaseCueEditorForm::AddCueData(const std::string& iClassID) {
  ICueDataPtr data = fItem ? fItem->GetCueData() : nullptr;
  if (!data) return false;
  ICueDataItemPtr marker;
  try {
    marker = std::dynamic_pointer_cast<ICueDataItem>(
        Instance().GetFactory().CreateObjectByClassID(IAddableCueDataItem::IID, iClassID));
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError, false);
    return false;
  }
  if (!marker) return false;
  // The new marker starts where the preview is.
  if (const double position = GetPosition(); position > 0) marker->SetPosition(position);
  // A class without a form adapter has nothing to ask and is added with its defaults.
  if (IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), marker))
    if (!adapter->PreConfigureObject(Instance(), marker, nullptr) ||
        !adapter->ConfigureObject(Instance(), marker, nullptr))
      return false;
  // The item may have gone while its dialog was open.
  if (!fItem || fItem->GetCueData() != data) return false;
  {
    // The block ends the update before the tree is filled from the changed data.
    TUpdateScope update(*data);
    data->Add(marker);
  }
  FillCueData();
  SelectCueData(marker);
  return true;
}

// Returning true uses the key up, so Return does not go on to the dialog as well.
bool TBaseCueEditorForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fCueData && iEvent->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(iEvent)->key()) {
      case Qt::Key_Delete:
        DeleteSelectedCueData();
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        EditSelectedCueData();
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(iWatched, iEvent);
}

void TBaseCueEditorForm::DeleteSelectedCueData() {
  ICueDataPtr data = fItem ? fItem->GetCueData() : nullptr;
  // Taken before the question, so what is deleted is what was selected when it was asked, even if
  // a message refills the tree in the meantime.
  const std::vector<ICueDataItemPtr> markers = SelectedCueData();
  if (!data || markers.empty()) return;
  if (!ConfirmYesNo(Translate("Delete the selected markers?"))) return;
  {
    TUpdateScope update(*data);
    for (const auto& marker : markers) data->Remove(marker);
  }
  FillCueData();
}

void TBaseCueEditorForm::EditSelectedCueData() {
  if (!fItem) return;
  QTreeWidgetItem* current = fCueData->currentItem();
  // The current row counts only when it is selected too. Otherwise a single selected row is taken
  // instead; with none or several it is unclear which one is meant, and nothing opens.
  if (!current || !current->isSelected()) {
    const auto selected = SelectedCueData();
    if (selected.size() != 1) return;
    SelectCueData(selected.front());
    current = fCueData->currentItem();
  }
  const int row = fCueData->indexOfTopLevelItem(current);
  if (row < 0 || row >= static_cast<int>(fCueDataRows.size())) return;
  const ICueDataItemPtr marker = fCueDataRows[static_cast<size_t>(row)];
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), marker);
  if (!adapter) return;
  if (adapter->ConfigureObject(Instance(), marker, nullptr)) {
    // The dialog may have changed the time, so the rows are sorted anew and the marker is looked
    // up again in its new place.
    FillCueData();
    SelectCueData(marker);
  }
}

// Loads the file into an empty list of the same kind and then joins it to the item's data. Track
// markers that exist already are replaced or kept as the user answers.
void TBaseCueEditorForm::ImportCueSheet() {
  ICueDataPtr data = fItem ? fItem->GetCueData() : nullptr;
  if (!data) return;
  TFileDialogRequest request;
  request.Title = Translate("Import Cue Sheet");
  request.Filter = "All supported files|*.cue;*.csv|Cue Sheet (*.cue)|*.cue|Adobe Audition (*.csv)|*.csv|All Files|*.*";
  request.DefaultExtension = "cue";
  request.Folder = GetDefaultDirectory(Instance().GetConfig(), ddImportCueSheet, "");
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return;
  const std::string& file = answer.Files.front();
  // Read whole before the item is touched: a file that fails changes nothing.
  auto imported = std::dynamic_pointer_cast<ICueData>(data->CreateEmpty());
  if (!imported) return;
  try {
    // The extension alone decides: .csv in any letter case is read as an Audition list, any other
    // file as a cue sheet.
    if (SameTextASCII(ExtractFileExtAnySeparator(file), ".csv"))
      imported->LoadFromAuditionCSV(file);
    else
      imported->LoadFromCueSheet(file);
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError, false);
    return;
  }
  {
    TUpdateScope update(*data);
    bool hasTrackMarkers = false;
    for (int i = 0; i < data->GetCount() && !hasTrackMarkers; ++i)
      hasTrackMarkers = std::dynamic_pointer_cast<ITrackCueDataItem>(data->GetItem(i)) != nullptr;
    if (hasTrackMarkers) {
      const TModalResult reply = ConfirmYesNoCancel(Translate("Replace existing track markers?"));
      // Cancel leaves the data unchanged, as nothing has been deleted or appended yet. No keeps
      // the old track markers and adds the new ones to them.
      if (reply == mrCancel) return;
      // Goes from the last marker to the first, because a deletion moves the ones behind it up by
      // one and a forward loop would skip them.
      if (reply == mrYes)
        for (int i = data->GetCount() - 1; i >= 0; --i)
          if (std::dynamic_pointer_cast<ITrackCueDataItem>(data->GetItem(i))) data->Delete(i);
    }
    data->Append(imported, true);
  }
  FillCueData();
}

// The sender tells what has changed: the preview affects the buttons alone, the item affects both
// marker lists and the tree.
void TBaseCueEditorForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  if (fSourceControl && iMessage.Sender == fSourceControl->GetObjectID()) {
    UpdateButtons();
  } else if (fObservedItem && iMessage.Sender == fObservedItem->GetObjectID()) {
    fFavorites->Refresh();
    fAll->Refresh();
    FillCueData();
  }
}

void TBaseCueEditorForm::MarkerCommand(TCuePositionType iType, const std::string& iAction) {
  if (!fItem) return;
  // Called for its effect: SET needs a position and TEST a player. When there is no preview the
  // exception ends the command before a marker is selected.
  ObtainSourceControl();
  fFavorites->SelectPositionType(iType);
  fAll->SelectPositionType(iType);
  static const std::pair<const char*, TCueButtonType> actions[] = {
      {"SET", btSet}, {"PLUS", btPlus}, {"MINUS", btMinus}, {"TEST", btTest}, {"DELETE", btClear}};
  // Runs on the list of all markers, which has a row for each type; the favorites may lack this
  // one. A word that is not in the table selects the marker and does nothing more.
  for (const auto& [word, button] : actions)
    if (iAction == word) fAll->ExecuteButton(button, Qt::NoModifier);
}

void TBaseCueEditorForm::Jump(int iMilliseconds) {
  if (!fItem) return;
  ISourceControlPtr control = ObtainSourceControl();
  if (!control->IsCueable()) return;
  // The start is the limit: a jump of -2000 ms from 1.5 s would lead to -0.5 s and goes to 0.
  control->SetPosition(std::max(0.0, control->GetPosition() + iMilliseconds / 1000.0));
  control->Play();
  UpdateButtons();
}

TCommandSet TBaseCueEditorForm::CommandSet() {
  using TForm = TBaseCueEditorForm;
  TCommandSetBuilder<TForm> set("PFL");
  set.Set().EveryOwner = true;
  // A window without an item, or whose host has no preview, lets the command go.
  auto guarded = [](void (*iRun)(TForm&)) {
    // The wrapper turns an exception into no action; without it the one that ObtainSourceControl
    // throws would reach the command's caller.
    return [iRun](TForm& f, const TCommandCall&) {
      try {
        iRun(f);
      } catch (const std::exception&) {
      }
    };
  };
  set.Verb("PFL PLAY", guarded([](TForm& f) { f.Play(); })).WithHelp("Plays the cue editor's preview");
  set.Verb("PFL PAUSE", guarded([](TForm& f) { f.Pause(); })).WithHelp("Pauses the cue editor's preview");
  set.Verb("PFL PLAY/PAUSE", guarded([](TForm& f) { f.PlayPause(); }))
      .WithHelp("Pauses the cue editor's preview while it plays, else plays it");
  set.Verb("PFL 0", guarded([](TForm& f) {
             // Checked here because fetching a preview without an item makes no sense; the other
             // verbs call methods that check it themselves.
             if (!f.fItem) return;
             f.ObtainSourceControl();
             if (f.fSource) f.fSource->Reset();
           }))
      .WithHelp("Rewinds the cue editor's preview without playing");
  set.Verb("PFL END MON", guarded([](TForm& f) { f.EndMon(); })).WithHelp("Previews the end of the item");
  set.Verb("PFL JUMP", TCommandShape::Pattern(R"((-?\d+))", "<milliseconds>"),
           [](TForm& f, const TCommandCall& iCall) {
             // A number too large for an int makes std::stoi throw; the command is then ignored,
             // as it is without a preview.
             try {
               f.Jump(std::stoi(iCall.Group(0)));
             } catch (const std::exception&) {
             }
           })
      .WithHelp("Moves the preview by the milliseconds given (negative: back) and plays", "-2000");
  // Registers one verb for each marker type; the type is captured by value, so each handler keeps
  // its own.
  for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t) {
    const auto type = static_cast<TCuePositionType>(t);
    set.Verb("PFL " + CuePositionCommandName(type), TCommandShape::Text("SET | PLUS | MINUS | TEST | DELETE"),
             [type](TForm& f, const TCommandCall& iCall) {
               try {
                 f.MarkerCommand(type, iCall.Group(0));
               } catch (const std::exception&) {
               }
             })
        .WithHelp("Selects the marker in the cue editor and runs the action on it", "SET");
  }
  return set.Build();
}

// ---------------------------------------------------------------- graphical editor

TGraphicalCueEditorForm::TGraphicalCueEditorForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseCueEditorForm(iOwner, iInstance), fWaveform(new TWaveformDisplay(TopPanel(), iInstance)) {
  TopPanel()->layout()->addWidget(fWaveform);
  // The options that are on by default. The loop below reads a switch for each known option from
  // the configuration, and one that is not listed here stays off unless it is switched on there.
  TWaveformOptions options = {woCurrentPositionLine, woCueData,       woCueDataLabel, woCueDataPosition, woFadeEnvelope,
                              woVolumeEnvelope,      woTimeline,      woScrollbar,    woMouseNavigation};
  if (IConfigurationPtr config = Instance().GetConfig()) {
    const TEnumTypeInfo& info = EnumTypeInfo<TWaveformOption>();
    for (int o = 0; o < info.Count(); ++o) {
      const auto option = static_cast<TWaveformOption>(o);
      if (config->ReadOnOff("gui", "CueEditor", "Waveform" + info.Key(o), options.Contains(option)))
        options.Include(option);
      else
        options.Exclude(option);
    }
  }
  fWaveform->SetOptions(options);
  // The waveform's colours are the skin's, as on the player panels.
  // A program without the GUI's core module keeps the waveform's own colours.
  try {
    if (ISkinManagerPtr skin = GetInstanceSkinManager(iInstance)) fWaveform->SetSkinColors(skin);
  } catch (const std::exception&) {
  }
  // The waveform uses the editor's position, so it also follows and sets the stored one while
  // there is no preview.
  fWaveform->OnGetPosition = [this] { return GetPosition(); };
  fWaveform->OnSetPosition = [this](double p) { SetPosition(p); };
  // Selects the marker in both lists, so the row is ready whichever tab is open; the favorites
  // ignore a type they do not show.
  fWaveform->OnSelectCueMarker = [this](TCuePositionType t) {
    Favorites()->SelectPositionType(t);
    AllMarkers()->SelectPositionType(t);
  };
  // Lets eventFilter see a double click on the waveform, which starts playback.
  fWaveform->installEventFilter(this);
  auto zoom = [&](const char* iIcon, const char* iHint, std::function<void()> iRun) {
    auto* b = new QPushButton(ItemDialogIcon(iIcon), QString(), this);
    b->setToolTip(CueText(iHint));
    b->setFixedSize(36, 30);
    ToolbarLayout()->addWidget(b);
    connect(b, &QPushButton::clicked, this, std::move(iRun));
  };
  zoom("zoom-out", "Zoom out full", [this] { fWaveform->ZoomOutFull(); });
  zoom("zoom-out", "Zoom out", [this] { fWaveform->ZoomOut(-1); });
  zoom("zoom-in", "Zoom in", [this] { fWaveform->ZoomIn(-1); });
  zoom("refresh", "Reload waveform", [this] { fWaveform->ReloadWaveform(); });
  if (auto router = Instance().GetService<ICommandRouter>()) {
    fZoomCommands = router->RegisterCommands(ZoomCommandSet());
    fZoomCommandsServed = AttachCommandOwner(*fZoomCommands, *this, GetMessageHandle());
  }
}

// These verbs touch the waveform alone, so they need neither a source control nor a guard against
// its exceptions.
TCommandSet TGraphicalCueEditorForm::ZoomCommandSet() {
  using TForm = TGraphicalCueEditorForm;
  TCommandSetBuilder<TForm> set("CUEEDITOR");
  set.Set().EveryOwner = true;
  set.Verb("CUEEDITOR ZOOM IN", [](TForm& f, const TCommandCall&) { f.fWaveform->ZoomIn(-1); })
      .WithHelp("Zooms the cue editor's waveform in around the view's middle");
  set.Verb("CUEEDITOR ZOOM OUT", [](TForm& f, const TCommandCall&) { f.fWaveform->ZoomOut(-1); })
      .WithHelp("Zooms the cue editor's waveform out around the view's middle");
  set.Verb("CUEEDITOR ZOOM OUT FULL", [](TForm& f, const TCommandCall&) { f.fWaveform->ZoomOutFull(); })
      .WithHelp("Shows the whole item in the cue editor's waveform");
  return set.Build();
}

void TGraphicalCueEditorForm::SetItem(const IPlaylistItemPtr& iItem) {
  // The base goes first, so the waveform gets the item when the old preview is gone and the
  // position is reset.
  TBaseCueEditorForm::SetItem(iItem);
  fWaveform->SetItem(iItem);
}

void TGraphicalCueEditorForm::ReleaseFile() {
  TBaseCueEditorForm::ReleaseFile();
  // The waveform has a peak analyzer of its own, which has to be let go as well.
  fWaveform->ReleasePeakAnalyzer();
}

// The view starts 2 s ahead of the marker or at 0: for a marker at 30 s ZoomTo gets 28 and 4, for
// one at 1 s it gets 0 and 4.
void TGraphicalCueEditorForm::ZoomToPosition(double iPosition) { fWaveform->ZoomTo(std::max(0.0, iPosition - 2.0), 4.0); }

bool TGraphicalCueEditorForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fWaveform && iEvent->type() == QEvent::MouseButtonDblClick) {
    Play();
    return true;
  }
  return TBaseCueEditorForm::eventFilter(iWatched, iEvent);
}

// ---------------------------------------------------------------- text editor

TTextCueEditorForm::TTextCueEditorForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseCueEditorForm(iOwner, iInstance), fSlider(new QSlider(Qt::Horizontal, TopPanel())) {
  fSlider->setRange(0, 1001);
  TopPanel()->setMinimumHeight(40);
  TopPanel()->layout()->addWidget(fSlider);
  connect(fSlider, &QSlider::valueChanged, this, [this](int iValue) {
    // fDontSeek tells a value set by the code from one set by the user. Without it each refresh of
    // the slider would seek, and cutting to whole seconds would pull playback back. In an item of
    // 200 s, step 333 lies at 66.6 s and seeks to 66.
    if (fDontSeek || !Item()) return;
    // Whole seconds; the slider's last step stands for the end.
    SetPosition(std::trunc(Item()->GetDuration() * std::min(iValue, 1000) / 1000.0));
  });
  // The base constructor ran its own SetItem and not the override, so the slider is disabled and
  // set to 0 here.
  SetItem(nullptr);
}

void TTextCueEditorForm::SetItem(const IPlaylistItemPtr& iItem) {
  TBaseCueEditorForm::SetItem(iItem);
  if (!fSlider) return;
  fSlider->setEnabled(iItem != nullptr);
  // With an item the slider is left as it is; UpdateDisplays moves it once a preview is there.
  if (iItem) return;
  fDontSeek = true;
  fSlider->setValue(0);
  fDontSeek = false;
}

void TTextCueEditorForm::UpdateDisplays() {
  TBaseCueEditorForm::UpdateDisplays();
  // Without a cueable preview the slider keeps its place, so a position chosen before the first
  // start stays visible.
  if (!fSlider || !SourceControl() || !SourceControl()->IsCueable() || !Item()) return;
  const double duration = Item()->GetDuration();
  // A duration of 0 would be divided by below.
  if (duration <= 0) return;
  fDontSeek = true;
  // The slider counts thousandths of the duration: 50 s of 200 s give step 250.
  fSlider->setValue(static_cast<int>(std::lround(SourceControl()->GetPosition() / duration * 1000)));
  fDontSeek = false;
}

// ---------------------------------------------------------------- the preferred editor

TBaseCueEditorForm* CreatePreferredCueEditor(QWidget* iOwner, IInstanceData& iInstance) {
  // Gives nullptr when no editor is registered; PageCueEditor then falls back to the graphical
  // one.
  auto adapter = std::dynamic_pointer_cast<ICueEditorAdapter>(FindHighestPriorityClass(iInstance, ICueEditor::IID));
  return adapter ? adapter->CreateEditor(iOwner, iInstance) : nullptr;
}

namespace {

// The page keeps the graphical editor when none is registered, and says so.
TBaseCueEditorForm* PageCueEditor(QWidget* iOwner, IInstanceData& iInstance) {
  if (TBaseCueEditorForm* editor = CreatePreferredCueEditor(iOwner, iInstance)) return editor;
  if (auto log = iInstance.GetSystemLog())
    log->Log(lcWarning, Translate("No cue editor is registered; the cue editor page uses the graphical one"));
  return new TGraphicalCueEditorForm(iOwner, iInstance);
}

}  // namespace

// ---------------------------------------------------------------- item page

TCueEditorEditPlaylistItemPageForm::TCueEditorEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseEditPlaylistItemPageForm(iOwner, iInstance), fEditor(PageCueEditor(this, iInstance)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // The editor is a dialog and would open as a window of its own; as a plain widget it sits inside
  // the page. Its minimum size is dropped too, so that the page decides how large it is.
  fEditor->setWindowFlags(Qt::Widget);
  fEditor->setMinimumSize(0, 0);
  layout->addWidget(fEditor);
  fEditor->OnGetPFLSourceControl = [this]() -> ISourceControlPtr {
    if (!fSourceControl) {
      if (!OnWantSourceControl) throw Exception("WantSourceControl not set");
      // The host is expected to call SetSourceControl during this call. If it does not, nullptr is
      // returned and the editor's ObtainSourceControl throws.
      OnWantSourceControl();
    }
    return fSourceControl;
  };
}

bool TCueEditorEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  return iInfo.Item && iInfo.Item->IsCueable();
}

void TCueEditorEditPlaylistItemPageForm::DoLoad() { fEditor->SetItem(Item()); }

// Ends the observation of the item and drops the editor's preview, so the editor holds on to
// neither after the page is released.
void TCueEditorEditPlaylistItemPageForm::DoRelease() { fEditor->SetItem(nullptr); }

// The page keeps a reference of its own because the editor drops its one in SetItem; the callback
// set in the constructor then hands the same control back.
void TCueEditorEditPlaylistItemPageForm::SetSourceControl(const ISourceControlPtr& iControl) {
  fSourceControl = iControl;
  fEditor->SetSourceControl(iControl);
}

void TCueEditorEditPlaylistItemPageForm::ReleaseFile() { fEditor->ReleaseFile(); }

// Returns whether the editor used the key, so the caller can handle it otherwise.
bool TCueEditorEditPlaylistItemPageForm::KeyPressReceived(int iKey, Qt::KeyboardModifiers) {
  return fEditor->HandleKey(iKey);
}

void DescribeCueEditorPage(TModuleDescription& d) {
  // The last number is the priority by which CreatePreferredCueEditor chooses: the graphical
  // editor with 1 wins over the text editor with 0, and a class registered with a higher number
  // would replace both.
  d.ProvidesAdapter(ICueEditor::IID, CueEditorAdapter<TGraphicalCueEditorForm>, 1);
  d.ProvidesAdapter(ICueEditor::IID, CueEditorAdapter<TTextCueEditorForm>, 0);
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID, EditPlaylistItemPageAdapter<TCueEditorEditPlaylistItemPageForm>,
                    100);
}

}  // namespace skarvel

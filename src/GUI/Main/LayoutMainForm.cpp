/*
 * Runs a main window whose parts lie at free positions on one canvas, as the sections of a layout
 * file tell. The constructor loads that file before the parts are created, and the Place...
 * overrides then mostly just move each part onto the canvas. Bounds are given at the first show,
 * when PlaceParts sends the parts through PlaceControl, which enters each in fPlaced. Stacking,
 * presets, lookups by section and the LAYOUT commands all work on that list. What could not be
 * used from the file is gathered in fSkipped and told in one message after the first show.
 */
#include "GUI/Main/LayoutMainForm.h"

#include <QCloseEvent>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <set>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/MessageQueue.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Main/LayoutDesigner.h"
#include "GUI/Player/PlayerForm.h"
#include "GUI/Player/ProgressPanel.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "Playlist/FileNames.h"

namespace skarvel {

// ---------------------------------------------------------------- own windows of parts

TDetachedScreenObjectContainerForm::TDetachedScreenObjectContainerForm(QWidget* iPart, QWidget* iMainWindow)
    : QWidget(iMainWindow, Qt::Window), fPart(iPart) {
  setWindowTitle("Skarvel");
  // No close button: the window goes with the main window.
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  // The layout keeps the part as large as the window, so giving this window bounds is enough to
  // size the part.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  iPart->setParent(this);
  layout->addWidget(iPart);
  // setParent hides a widget, even one that was visible before, so the part has to be shown again.
  iPart->show();
}

// Without a close button the window system can still ask for a close, by a key for instance, so
// the request itself is refused too. As a child of the main window this window is destroyed with
// it.
void TDetachedScreenObjectContainerForm::closeEvent(QCloseEvent* iEvent) { iEvent->ignore(); }

// ---------------------------------------------------------------- the skin's picture

namespace {

// The picture behind the parts: at the canvas's top left, unscaled, as large as the canvas.
class TCanvasBackground : public QLabel {
public:
  explicit TCanvasBackground(QWidget* iCanvas) : QLabel(iCanvas) {
    setObjectName("LayoutBackground");
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setGeometry(iCanvas->rect());
    // The canvas has no layout that would resize the label, so the label watches the canvas for
    // size changes itself.
    iCanvas->installEventFilter(this);
  }

protected:
  // Returns false in every case, so the canvas still handles its own events, the resize included.
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override {
    if (iWatched == parentWidget() && iEvent->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
  }
};

}  // namespace

// ---------------------------------------------------------------- the window

TLayoutMainForm::TLayoutMainForm(IInstanceData& iInstance, IPlayoutEnginePtr iEngine, QWidget* iParent)
    : TMainForm(iInstance, std::move(iEngine), iParent) {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  // The canvas gets no layout of its own: one would override the bounds that PlaceControl sets.
  // With stretch 1 it takes the height that the status bar below it leaves.
  fCanvas = new QWidget(this);
  fCanvas->setObjectName("LayoutCanvas");
  root->addWidget(fCanvas, 1);

  const std::string file = LayoutFileName(GetConfigFolder(Instance()));
  try {
    fLayout = TDesignedLayout::Load(file, fSkipped);
  } catch (const std::exception& e) {
    // A file that cannot be read does not stop the start. The reason joins the skipped entries and
    // is told by PlaceParts, while the parts fall back to the default bounds of PlaceControl.
    fSkipped.push_back(std::string("the file could not be read: ") + e.what());
  }

  // The Place... overrides use fCanvas as the parent, and PlaceProgressPanel already looks into
  // fLayout, so both must be ready before the parts are made.
  CreateWindows();

  fToolbar->setParent(fCanvas);
  fToolbar->show();
  root->addWidget(fStatusBar);
  // A cartwall on the canvas takes its visibility from the configuration, where SaveLayout puts
  // it. Without a configuration or an entry it is shown.
  if (fCartwallForm && !fSettings.CartwallOwnWindow) {
    auto config = Instance().GetConfig();
    fCartwallForm->setVisible(!config || config->ReadOnOff("preferences", "Cartwall", "Visible", true));
  }
  if (auto router = Instance().GetService<ICommandRouter>(); router && MessageQueue()) {
    fLayoutCommandSet = router->RegisterCommands(LayoutCommandSet());
    fLayoutCommandsServed = AttachCommandOwner(*fLayoutCommandSet, *this, GetMessageHandle());
  }
  LoadBackground();
  FillLayoutMenu();
  UpdateActions();
}

// Having no skin or no Background entry is normal and ends quietly. Only a picture that is named
// but cannot be read is logged and told to the user.
void TLayoutMainForm::LoadBackground() {
  ISkinManagerPtr skin;
  try {
    skin = GetInstanceSkinManager(Instance());
  } catch (const std::exception&) {
    return;  // no skin, no picture
  }
  if (!skin) return;
  std::string file = skin->GetSectionValues("MainWindow")->ReadString("Background", "");
  if (file.empty()) return;
  // A name without a folder is beside skin.ini.
  if (!std::filesystem::path(file).is_absolute()) file = GetConfigFolder(Instance()) + file;
  QImageReader reader(QString::fromStdString(file));
  const QImage picture = reader.read();
  if (picture.isNull()) {
    const std::string message =
        TranslateFmt("Error loading skin: %s", {file + ": " + reader.errorString().toStdString()});
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, message);
    // Told once the window is up; the window goes on without a background.
    QTimer::singleShot(0, this, [message] { ShowOKMessage(message, mbiError, false); });
    return;
  }
  fBackground = new TCanvasBackground(fCanvas);
  fBackground->setPixmap(QPixmap::fromImage(picture));
  // The label is created after the parts and would lie in front of them, so it goes to the bottom.
  // ApplyControlZOrder only raises parts and so leaves it there.
  fBackground->lower();
  fBackground->show();
}

// The designer holds a reference to this window and goes first, then the commands that act on the
// parts. SaveAndRelease is called here because virtual calls made from the base destructor would
// no longer reach overrides such as SaveLayout.
TLayoutMainForm::~TLayoutMainForm() {
  fDesigner.reset();
  fLayoutCommandsServed.reset();
  SaveAndRelease();
}

// Only the parent changes here, which also hides the part. PlaceParts shows it and gives it bounds
// later.
void TLayoutMainForm::PlacePlaybackForm(int iIndex) { PlaylistWindow(iIndex)->setParent(fCanvas); }

void TLayoutMainForm::PlacePlayerForm(int iPlaylist, int iPlayer) { PlayerPanel(iPlaylist, iPlayer)->setParent(fCanvas); }

void TLayoutMainForm::PlaceCartwall() { fCartwallForm->setParent(fCanvas); }

// Unlike the other parts this one is entered in fPlaced at once, and PlaceParts leaves it out. Its
// default bounds and stacking value therefore depend on how many parts were placed before this
// call.
void TLayoutMainForm::PlaceProgressPanel() {
  fProgressPanel->setParent(fCanvas);
  fProgressPanel->show();
  PlaceControl("ProgressBar", {}, fProgressPanel);
}

void TLayoutMainForm::PlaceBrowser(QWidget* iHost) {
  fBrowserShowHideControl = iHost;
  if (!iHost) return;
  if (fSettings.BrowserSeparateWindow) {
    iHost->setParent(nullptr);
    iHost->setWindowFlag(Qt::Tool);
  } else {
    iHost->setParent(fCanvas);
  }
  // Comes last because setParent and setWindowFlag both hide the widget.
  iHost->setVisible(fSettings.BrowserVisibleAtStartup);
}

void TLayoutMainForm::PlaceToolWindow(TBaseToolWindowForm& iForm, bool) {
  iForm.setParent(fCanvas);
  iForm.show();
}

void TLayoutMainForm::SaveLayout() {
  // Positions go back to "layout.ini" only through the designer; the cartwall's visibility is kept here.
  auto config = Instance().GetConfig();
  // isHidden tells only whether the cartwall itself was hidden. isVisible would also be false
  // whenever the main window is not on the screen, and a visible cartwall would be saved as
  // hidden.
  if (config && fCartwallForm && !fSettings.CartwallOwnWindow)
    config->WriteOnOff("preferences", "Cartwall", "Visible", !fCartwallForm->isHidden());
}

void TLayoutMainForm::showEvent(QShowEvent* iEvent) {
  if (!fPartsPlaced) {
    // Set before the work starts, so that a further show event during PlaceParts cannot place the
    // parts twice.
    fPartsPlaced = true;
    PlaceParts();
    if (fDesignerMode) {
      fDesigner = std::make_unique<TLayoutDesignerForm>(*this, Instance());
      fDesigner->show();
    }
  }
  TMainForm::showEvent(iEvent);
  // Runs at each show, so the recorded stacking values win again over what LAYOUT BRINGTOFRONT or
  // SENDTOBACK did meanwhile. Raising the parts changes their order against the designer's
  // handles, which are therefore re-stacked afterwards.
  ApplyControlZOrder();
  if (fDesigner) fDesigner->ZOrderChanged();
}

void TLayoutMainForm::closeEvent(QCloseEvent* iEvent) {
  // The designer is asked before the base class sees the event, so a refusal leaves the window
  // open with nothing of the close begun.
  if (fDesigner && !fDesigner->SaveConfirmation()) {
    iEvent->ignore();
    return;
  }
  TMainForm::closeEvent(iEvent);
}

// The order of the calls matters: a part without values in the file gets its cascade position and
// stacking value from the number of parts placed before it. The browser comes first and so lies
// behind the later ones by default.
void TLayoutMainForm::PlaceParts() {
  if (fBrowserHost && !fSettings.BrowserSeparateWindow) PlaceControl("Browser", {}, fBrowserHost);
  PlaceControl("Toolbar", {}, fToolbar);
  for (TBaseToolWindowForm* form : ToolWindowForms()) {
    if (form->GetPlacement() != twcBrowserTop && form->GetPlacement() != twcBrowserBottom) continue;
    // The ScreenObject section is read first and the form's own section over it. If the first has
    // Left=10 and Width=400 and the second only Left=50, the form ends at left 50 with width 400.
    PlaceControl(form->GetAlternativeID(), {"ScreenObject" + std::to_string(ScreenObjectIndex(form))}, form);
  }
  for (int i = 0; i < PlaylistWindowCount(); ++i) {
    PlaylistWindow(i)->show();
    PlaceControl("Playlist" + std::to_string(i), {}, PlaylistWindow(i));
    for (int j = 0; j < PlayerPanelCount(i); ++j) {
      PlayerPanel(i, j)->show();
      PlaceControl("Player" + std::to_string(i) + "_" + std::to_string(j), {}, PlayerPanel(i, j));
    }
  }
  if (fCartwallForm && !fSettings.CartwallOwnWindow) PlaceControl("Cartwall", {}, fCartwallForm);

  // Sections that name no part of this window are left out too, in the same message.
  std::vector<std::string> names;
  // The ScreenObject names are added for all tool windows, as they are alternatives and never
  // stand in fPlaced. A section for a part that is not placed here, such as Cartwall while it has
  // its own window, is reported as unknown.
  for (const TPlaced& p : fPlaced) names.push_back(p.Section);
  for (TBaseToolWindowForm* form : ToolWindowForms())
    names.push_back("ScreenObject" + std::to_string(ScreenObjectIndex(form)));
  for (const TLayoutPlace& place : fLayout.Places()) {
    const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& iName) {
      return CompareTextIgnoreCase(iName, place.Section) == 0;
    });
    if (!known) fSkipped.push_back("[" + place.Section + "]: no part of this window has that name");
  }
  fLayoutMessage = DescribeSkippedLayout(LayoutFileName(GetConfigFolder(Instance())), fSkipped);
  if (fLayoutMessage.empty()) return;
  if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, fLayoutMessage);
  // Told once the window is up, so that the start does not wait for the answer.
  QTimer::singleShot(0, this, [message = fLayoutMessage] { ShowOKMessage(message, mbiWarning, false); });
}

void TLayoutMainForm::PlaceControl(const std::string& iSection, const std::vector<std::string>& iAlternatives,
                                   QWidget* iControl) {
  // The first placement of a section wins; a null control or a repeated section is ignored.
  if (!iControl || std::any_of(fPlaced.begin(), fPlaced.end(), [&](const TPlaced& p) { return p.Section == iSection; }))
    return;
  const TLayoutPlace* own = fLayout.Find(iSection);
  // Only a part lying on the canvas can be detached, and only its own section decides that; a
  // Detached key in an alternative section has no effect.
  const bool detached = iControl->parentWidget() == fCanvas && own && own->Detached.value_or(false);
  QWidget* control = iControl;
  if (detached) {
    auto* container = new TDetachedScreenObjectContainerForm(iControl, this);
    container->show();
    // From here on the container stands for the part: it is what fPlaced keeps, so bounds, LAYOUT
    // commands and Part() act on the window, in screen coordinates.
    control = container;
  }
  // Defaults for missing keys: the third part placed has n = 2, so it starts at 2 * CASCADE_STEP
  // from the left and the top with stacking value 2.
  const int n = static_cast<int>(fPlaced.size());
  QRect bounds(CASCADE_STEP * n, CASCADE_STEP * n, DEFAULT_WIDTH, DEFAULT_HEIGHT);
  int zOrder = n;
  // Each missing key keeps the value reached so far, so sections can be applied one over another.
  auto apply = [&](const TLayoutPlace& iPlace) {
    bounds = QRect(iPlace.Left.value_or(bounds.left()), iPlace.Top.value_or(bounds.top()),
                   iPlace.Width.value_or(bounds.width()), iPlace.Height.value_or(bounds.height()));
    zOrder = iPlace.ZOrder.value_or(zOrder);
  };
  for (const std::string& alternative : iAlternatives)
    if (const TLayoutPlace* place = fLayout.Find(alternative)) apply(*place);
  if (own) apply(*own);
  control->setGeometry(bounds);
  fPlaced.push_back({iSection, control, detached, zOrder});
}

void TLayoutMainForm::ApplyControlZOrder() {
  // Ascending values, equal values in placement order: the highest lies in front.
  std::vector<const TPlaced*> order;
  for (const TPlaced& p : fPlaced) order.push_back(&p);
  // The sort has to be stable to keep equal values in placement order. With Toolbar 2, Playlist0 0
  // and Player0_0 2, placed in that order, the calls raise Playlist0, Toolbar, Player0_0, and the
  // player ends in front.
  std::stable_sort(order.begin(), order.end(), [](const TPlaced* a, const TPlaced* b) { return a->ZOrder < b->ZOrder; });
  for (const TPlaced* p : order)
    if (!p->Detached) p->Control->raise();
}

// For callers that need the part: an unknown section throws, where Part() returns nullptr. The
// name must match exactly, including case.
TLayoutMainForm::TPlaced& TLayoutMainForm::Placed(const std::string& iSection) {
  for (TPlaced& p : fPlaced)
    if (p.Section == iSection) return p;
  throw Exception(TranslateFmt("No part of the layout is named \"%s\"", {iSection}));
}

QWidget* TLayoutMainForm::Part(const std::string& iSection) const {
  for (const TPlaced& p : fPlaced)
    if (p.Section == iSection) return p.Control;
  return nullptr;
}

std::vector<std::string> TLayoutMainForm::Sections() const {
  std::vector<std::string> sections;
  for (const TPlaced& p : fPlaced) sections.push_back(p.Section);
  return sections;
}

int TLayoutMainForm::ZOrder(const std::string& iSection) const {
  for (const TPlaced& p : fPlaced)
    if (p.Section == iSection) return p.ZOrder;
  return -1;
}

// Qt keeps a widget's children in stacking order, so the result runs from back to front as it is
// now, not as the ZOrder values say. Detached parts are missing, as their windows are not children
// of the canvas.
std::vector<std::string> TLayoutMainForm::StackingOrder() const {
  std::vector<std::string> order;
  for (QObject* child : fCanvas->children())
    for (const TPlaced& p : fPlaced)
      if (p.Control == child) order.push_back(p.Section);
  return order;
}

std::vector<std::string> TLayoutMainForm::GetLayoutPresets() const {
  return LayoutPresetNames(GetConfigFolder(const_cast<TLayoutMainForm*>(this)->Instance()));
}

void TLayoutMainForm::SetZOrder(const std::string& iSection, int iZOrder) {
  Placed(iSection).ZOrder = iZOrder;
  ApplyControlZOrder();
}

bool TLayoutMainForm::Detached(const std::string& iSection) const {
  for (const TPlaced& p : fPlaced)
    if (p.Section == iSection) return p.Detached;
  return false;
}

// Returns false when there is no such preset, and throws when the file cannot be read. With a
// designer open the preset goes through it, so that its state follows; otherwise the parts are
// changed directly. In that direct way a Detached key is not applied.
bool TLayoutMainForm::ApplyLayoutPreset(const std::string& iName) {
  const std::string file = LayoutPresetFileName(GetConfigFolder(Instance()), iName);
  if (fDesigner) {
    std::error_code missing;
    if (!std::filesystem::exists(file, missing)) return false;
    fDesigner->LoadPreset(iName);
    return true;
  }
  std::vector<std::string> skipped;
  TDesignedLayout preset;
  try {
    preset = TDesignedLayout::Load(file, skipped);
  } catch (const std::exception& e) {
    throw Exception(TranslateFmt("The layout preset \"%s\" cannot be read: %s", {iName, e.what()}));
  }
  // Nothing read and nothing skipped counts as no preset. A file with only unusable entries still
  // counts as one, and its entries are logged below.
  if (preset.Empty() && skipped.empty()) return false;
  int running = 0;
  for (TPlaced& p : fPlaced) {
    const TLayoutPlace* place = preset.Find(p.Section);
    const QRect current = p.Control->geometry();
    // Keys missing from the preset leave the present position or size as it is.
    if (place)
      p.Control->setGeometry(place->Left.value_or(current.left()), place->Top.value_or(current.top()),
                             place->Width.value_or(current.width()), place->Height.value_or(current.height()));
    // The stacking value, unlike the bounds, does not keep its present value: without one in the
    // preset it returns to the placement number. Three parts with ZOrder=9 only for the second get
    // 0, 9 and 2.
    p.ZOrder = place && place->ZOrder ? *place->ZOrder : running;
    ++running;
  }
  ApplyControlZOrder();
  if (!skipped.empty())
    if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, DescribeSkippedLayout(file, skipped));
  return true;
}

void TLayoutMainForm::FillLayoutMenu() {
  QMenu* about = Menu(mmAbout);
  if (!about) return;
  fLayoutMenu = about->addMenu(QString::fromStdString(Translate("Layout")));
  fLayoutMenu->setObjectName("miLayout");
  // Reads the presets anew each time the parent menu opens, so files added or removed while
  // running are noticed. The entry is hidden while there are none, and the first call below sets
  // that from the start.
  auto refill = [this] {
    fLayoutMenu->clear();
    const std::vector<std::string> presets = GetLayoutPresets();
    fLayoutMenu->menuAction()->setVisible(!presets.empty());
    for (const std::string& name : presets)
      connect(fLayoutMenu->addAction(QString::fromStdString(name)), &QAction::triggered, this,
              [this, name] { ApplyLayoutPreset(name); });
  };
  refill();
  connect(about, &QMenu::aboutToShow, this, refill);
}

TCommandSet TLayoutMainForm::LayoutCommandSet() {
  TCommandSetBuilder<TLayoutMainForm> set("DESIGNED LAYOUT");
  // At most nine digits keep std::stoi within the range of int (999999999 at most), and the
  // pattern admits no sign, so negative positions are not accepted.
  const std::string name = "(\\S+)", number = "(\\d{1,9})";
  auto numberAt = [](const TCommandCall& iCall, size_t iIndex) { return std::stoi(iCall.Group(iIndex)); };
  set.Verb("LAYOUT MOVE", TCommandShape::Pattern(name + " " + number + " " + number, "<part> <left> <top>"),
           [numberAt](TLayoutMainForm& f, const TCommandCall& c) {
             // Placed throws for an unknown part, so a mistyped name ends the command before
             // anything has moved.
             f.Placed(c.Group(0)).Control->move(numberAt(c, 1), numberAt(c, 2));
           })
      .WithHelp("Moves a part of the designed layout (Playlist0, Player0_1, Toolbar, ...) to a position");
  set.Verb("LAYOUT SET",
           TCommandShape::Pattern(name + " " + number + " " + number + " " + number + " " + number,
                                  "<part> <left> <top> <width> <height>"),
           [numberAt](TLayoutMainForm& f, const TCommandCall& c) {
             f.Placed(c.Group(0)).Control->setGeometry(numberAt(c, 1), numberAt(c, 2), numberAt(c, 3),
                                                       numberAt(c, 4));
           })
      .WithHelp("Gives a part of the designed layout a position and a size");
  set.Verb("LAYOUT RESIZE", TCommandShape::Pattern(name + " " + number + " " + number, "<part> <width> <height>"),
           [numberAt](TLayoutMainForm& f, const TCommandCall& c) {
             f.Placed(c.Group(0)).Control->resize(numberAt(c, 1), numberAt(c, 2));
           })
      .WithHelp("Gives a part of the designed layout a size");
  set.Verb("LAYOUT HIDE", TCommandShape::Pattern(name, "<part>"),
           [](TLayoutMainForm& f, const TCommandCall& c) { f.Placed(c.Group(0)).Control->hide(); })
      .WithHelp("Hides a part of the designed layout");
  set.Verb("LAYOUT SHOW", TCommandShape::Pattern(name, "<part>"),
           [](TLayoutMainForm& f, const TCommandCall& c) { f.Placed(c.Group(0)).Control->show(); })
      .WithHelp("Shows a part of the designed layout");
  // Raises the widget without touching its ZOrder value, so the next ApplyControlZOrder, from a
  // preset, SetZOrder or a show of the window, puts the recorded order back.
  set.Verb("LAYOUT BRINGTOFRONT", TCommandShape::Pattern(name, "<part>"),
           [](TLayoutMainForm& f, const TCommandCall& c) { f.Placed(c.Group(0)).Control->raise(); })
      .WithHelp("Brings a part of the designed layout to the front");
  set.Verb("LAYOUT SENDTOBACK", TCommandShape::Pattern(name, "<part>"),
           [](TLayoutMainForm& f, const TCommandCall& c) {
             f.Placed(c.Group(0)).Control->lower();
             // The skin's picture stays behind every part.
             if (f.fBackground) f.fBackground->lower();
           })
      .WithHelp("Sends a part of the designed layout to the back");
  set.Verb("LAYOUT PRESET", TCommandShape::Text("<preset>"),
           [](TLayoutMainForm& f, const TCommandCall& c) {
             if (!f.ApplyLayoutPreset(c.Arguments))
               throw Exception(TranslateFmt("There is no layout preset \"%s\"", {c.Arguments}));
           })
      .WithHelp("Applies the layout preset of that name (the file layout-<name>.ini)");
  return set.Build();
}

}  // namespace skarvel

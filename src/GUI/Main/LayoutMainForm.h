#pragma once
// The main window in a designed layout: the toolbar, the browser host, the
// screen objects beside the browser, every playlist window and player panel,
// the embedded cartwall and the progress panel are free parts of the window,
// each at the position, size and stacking order that "layout.ini" keeps in
// its section ("Toolbar", "Browser", "Playlist0", "Player0_1", "Cartwall",
// "ProgressBar", a screen object's "<kind><n>"), or in a window of its own.
// A damaged layout file places what it can and says in one message what it
// left out; the file itself is never written by the window. The "LAYOUT"
// commands move, resize, show, hide and restack parts and apply presets.
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Main/MainForm.h"
#include "Instance/layout/DesignedLayout.h"

class QLabel;

namespace skarvel {

class TLayoutDesignerForm;

// The window of a part that lives on its own: it goes with the main window,
// and the user cannot close it alone.
class TDetachedScreenObjectContainerForm : public QWidget {
  Q_OBJECT
public:
  TDetachedScreenObjectContainerForm(QWidget* iPart, QWidget* iMainWindow);
  QWidget* Part() const { return fPart; }

protected:
  void closeEvent(QCloseEvent* iEvent) override;

private:
  QWidget* fPart;
};

class TLayoutMainForm : public TMainForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TLayoutMainForm, TMainForm)

public:
  // The defaults of a part that its section does not set: the n-th part
  // placed (from 0) at (20n, 20n), 200 x 100 pixels.
  static constexpr int CASCADE_STEP = 20;
  static constexpr int DEFAULT_WIDTH = 200;
  static constexpr int DEFAULT_HEIGHT = 100;

  // Raises "Engine not found" without an engine.
  TLayoutMainForm(IInstanceData& iInstance, IPlayoutEnginePtr iEngine, QWidget* iParent = nullptr);
  ~TLayoutMainForm() override;

  // The "LAYOUT" verbs, declared by the module that offers the window.
  static TCommandSet LayoutCommandSet();

  // The part placed under the section (its own window when detached); nullptr when none is.
  QWidget* Part(const std::string& iSection) const;
  // The sections placed, in placement order.
  std::vector<std::string> Sections() const;
  // The area the parts are placed on: the window's inside above the status bar.
  QWidget* Canvas() const { return fCanvas; }
  // The skin's picture behind the parts ("MainWindow" "Background"); nullptr without one.
  QLabel* Background() const { return fBackground; }
  // What the start left out of the layout file, in one message (empty when nothing).
  const std::string& LayoutMessage() const { return fLayoutMessage; }
  // The z-order of a placed part: the higher lies in front.
  int ZOrder(const std::string& iSection) const;
  // The parts' stacking from back to front.
  std::vector<std::string> StackingOrder() const;
  // A new z-order for a placed part, applied at once.
  void SetZOrder(const std::string& iSection, int iZOrder);
  // Whether the part lives in a window of its own in this run.
  bool Detached(const std::string& iSection) const;

  // The "designer" run mode: the layout designer opens beside the window at
  // its first showing (set before showing it).
  void SetDesignerMode(bool iOn) { fDesignerMode = iOn; }
  TLayoutDesignerForm* Designer() const { return fDesigner.get(); }

  // Applies the preset file "layout-<name>.ini" of the configuration folder
  // (with the designer open, the designer loads it); false (and nothing
  // changed) when there is no such file.
  bool ApplyLayoutPreset(const std::string& iName);
  std::vector<std::string> GetLayoutPresets() const;

protected:
  void PlacePlaybackForm(int iIndex) override;
  void PlacePlayerForm(int iPlaylist, int iPlayer) override;
  void PlaceCartwall() override;
  void PlaceProgressPanel() override;
  void PlaceBrowser(QWidget* iHost) override;
  void PlaceToolWindow(TBaseToolWindowForm& iForm, bool iTop) override;
  void SaveLayout() override;
  void showEvent(QShowEvent* iEvent) override;
  // With the designer open, its save question comes first; Cancel keeps the window.
  void closeEvent(QCloseEvent* iEvent) override;

private:
  struct TPlaced {
    std::string Section;
    QWidget* Control;  // the part, or its own window
    bool Detached;
    int ZOrder;
  };
  // Registers and positions one part: the alternative sections first, then its own.
  void PlaceControl(const std::string& iSection, const std::vector<std::string>& iAlternatives, QWidget* iControl);
  void PlaceParts();
  void ApplyControlZOrder();
  TPlaced& Placed(const std::string& iSection);
  void FillLayoutMenu();
  void LoadBackground();

  QWidget* fCanvas;
  QLabel* fBackground = nullptr;
  TDesignedLayout fLayout;
  std::vector<std::string> fSkipped;
  std::string fLayoutMessage;
  std::vector<TPlaced> fPlaced;
  std::vector<QWidget*> fBrowserToolWindows;
  bool fPartsPlaced = false;
  ICommandSetRegistrationPtr fLayoutCommandSet;
  TCommandToken fLayoutCommandsServed;
  QMenu* fLayoutMenu = nullptr;
  bool fDesignerMode = false;
  std::unique_ptr<TLayoutDesignerForm> fDesigner;
};

}  // namespace skarvel

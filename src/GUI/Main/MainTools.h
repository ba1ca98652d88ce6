#pragma once
// "Tools": the small window that stays above the main window and holds the
// screen objects docked into it. Closing it only hides it; it keeps its
// place under "MainTools".
#include <QWidget>

#include "GUI/Framework/GUIForm.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Framework/WindowPlacement.h"

class QBoxLayout;
class QLayout;

namespace skarvel {

// Where the main window docks a screen object (beside the browser or in the
// tools window) the object keeps a margin of this many pixels on every side.
constexpr int TOOL_WINDOW_MARGIN = 3;
// The height a docked screen object is given: its preferred height plus its
// top and bottom margins.
int DockedToolWindowHeight(TBaseToolWindowForm& iForm);
// The form inside a layout of its own that keeps its margins around it; with
// iFixHeight the form gets DockedToolWindowHeight.
QLayout* ToolWindowRoom(TBaseToolWindowForm& iForm, bool iFixHeight);

class TMainToolsForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMainToolsForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MainToolsForm").Description("Tools").PreferencesSection("MainTools");
  }
  TMainToolsForm(IInstanceData& iInstance, QWidget* iParent = nullptr);
  ~TMainToolsForm() override;
  // Docks a screen object's form by its placement: the top ones from the top
  // down in the order docked, the bottom ones from the bottom up, the left
  // ones from the left, the right ones from the right, and the middle ones
  // filling what remains between them.
  void Dock(TBaseToolWindowForm& iForm, TToolWindowPlacement iPlacement);
  int DockedCount() const { return fDocked; }

protected:
  void showEvent(QShowEvent* iEvent) override;
  void closeEvent(QCloseEvent* iEvent) override;

private:
  TQtFormPlacement fPlacement;
  QBoxLayout* fMiddle;
  int fDocked = 0;
  int fTop = 0;
  int fLeft = 0;
  int fFill = 0;
};

}  // namespace skarvel

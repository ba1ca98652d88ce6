#pragma once
// "Tools": the small window that stays above the main window and holds the
// screen objects docked into it. Closing it only hides it; it keeps its
// place under "MainTools".
#include <QWidget>

#include "GUI/GUIForm.h"
#include "GUI/WindowPlacement.h"

namespace skarvel {

class TMainToolsForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMainToolsForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MainToolsForm").Description("Tools").PreferencesSection("MainTools");
  }
  TMainToolsForm(IInstanceData& iInstance, QWidget* iParent = nullptr);
  ~TMainToolsForm() override;
  // Docks a screen object's form at the top (from the previous one down).
  void Dock(QWidget* iForm);
  int DockedCount() const { return fDocked; }

protected:
  void showEvent(QShowEvent* iEvent) override;
  void closeEvent(QCloseEvent* iEvent) override;

private:
  TQtFormPlacement fPlacement;
  int fDocked = 0;
};

}  // namespace skarvel

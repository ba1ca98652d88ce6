#pragma once
// The skin editor: "skin.ini" as text with line numbers and INI colours,
// saved and re-applied to every window at once, with "Select Color..." for
// the value of the line the caret is on. And the layout-and-skin module,
// whose presence lets the playout use the designed layout and offers the
// editor among the helper windows.
#include <functional>
#include <string>

#include "GUI/Framework/ColorConfig.h"
#include "GUI/Framework/HelperWindow.h"
#include "GUI/Framework/SkinManager.h"
#include "Instance/core/Modules.h"

class QAction;
class QPlainTextEdit;
class QToolBar;

namespace skarvel {

class ILayoutSkinModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{4B8E2C71-0D3A-4F65-9A1E-7C52B3D8E610}"_guid;
};
SKARVEL_REGISTER_INTERFACE(ILayoutSkinModule);

// True when the instance's module list holds the layout-and-skin module.
bool HasLayoutSkinModule(IInstanceData& iInstance);

class TLayoutSkinModule : public TModule, public virtual ILayoutSkinModule {
  SKARVEL_CLASS(TLayoutSkinModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("LayoutSkin").Description("Layout and skin support");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

class TSkinEditorHelperWindowForm : public TBaseHelperWindowForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSkinEditorHelperWindowForm, TBaseHelperWindowForm)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SkinEditor").Description("Skin Editor").PreferencesSection("SkinEditor");
  }
  static void DescribeHelperWindow(THelperWindowDescription& d) { d.RequiresUserTask(utSkinEditor); }

  explicit TSkinEditorHelperWindowForm(IInstanceData& iInstance);
  ~TSkinEditorHelperWindowForm() override;

  // Writes the text into the skin file and makes every window re-apply the skin.
  void Save();
  // The colour dialog for the caret line's value; the text counts as changed afterwards.
  void SelectColor();
  // Enables "Save" and "Select Color..." as the text and the caret line allow.
  void UpdateActions();
  bool Modified() const;
  // The name and value of the caret's line; false for a line without "=".
  bool CaretLineValue(std::string& oName, std::string& oValue) const;

  QPlainTextEdit* Editor() const { return fEditor; }
  QAction* SaveAction() const { return fSave; }
  QAction* SelectColorAction() const { return fSelectColor; }
  QToolBar* Toolbar() const { return fToolbar; }
  // The colour dialog's modal run; tests put theirs here.
  std::function<bool(TColorConfig& ioColor)> RunColorDialog;

protected:
  void hideEvent(QHideEvent* iEvent) override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void LoadSkinColors();
  void Find();

  ISkinManagerPtr fSkinManager;
  QToolBar* fToolbar;
  QAction* fSave;
  QAction* fSelectColor;
  QPlainTextEdit* fEditor;
  QWidget* fGutter;
  std::string fLastFind;
};

}  // namespace skarvel

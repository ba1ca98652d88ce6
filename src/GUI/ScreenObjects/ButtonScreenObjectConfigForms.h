#pragma once
// The settings dialogs of the two buttons: the plain button's caption, font
// and actions, and everything of the skinned button (style, flags, the
// caption, colours and font of each state, both action lists). They edit
// copies; the button changes only on OK.
#include <QFont>

#include <array>
#include <memory>
#include <string>

#include "GUI/Framework/ButtonSkin.h"
#include "GUI/Framework/ToolWindowConfigForm.h"
#include "GUI/ScreenObjects/ButtonScreenObjects.h"
#include "GUI/ScreenObjects/ScreenObjectConfigForms.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;

namespace skarvel {

class IActionList;
class TEditActionListForm;
class TSKCustomGraphicButton;

class TButtonToolWindowConfigForm : public TBaseToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TButtonToolWindowConfigForm, TBaseToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TButtonToolWindowForm>(d); }
  TButtonToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QPushButton* PreviewButton() const { return fPreview; }
  QLineEdit* TextEdit() const { return fText; }
  TEditActionListForm* ActionEditor() const { return fActionEditor; }
  const std::shared_ptr<IActionList>& Actions() const { return fActions; }
  void ChangeFont();
  void ChangeFontColor();
  // The font dialog; replaceable where none can be shown.
  TPickFont PickFont;

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void SetPreviewFontColor(TColor iColor);
  QPushButton* fPreview;
  QLineEdit* fText;
  TColor fFontColor = 0;
  std::shared_ptr<IActionList> fActions;
  TEditActionListForm* fActionEditor;
};

class TSKButtonToolWindowConfigForm : public TBaseToolWindowConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSKButtonToolWindowConfigForm, TBaseToolWindowConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TSKButtonToolWindowForm>(d); }
  TSKButtonToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  ~TSKButtonToolWindowConfigForm() override;

  TSKCustomGraphicButton* PreviewButton() const { return fPreview; }
  QLineEdit* DefaultCaptionEdit() const { return fDefaultCaption; }
  QComboBox* StyleBox() const { return fStyle; }
  QCheckBox* ActiveAtStartupBox() const { return fDefaultActive; }
  QCheckBox* ExecuteActionsBox() const { return fExecuteActions; }
  QCheckBox* ScriptControlledBox() const { return fScriptControlled; }
  QTabBar* StateTabs() const { return fStateTabs; }
  QLineEdit* StateCaptionEdit() const { return fStateCaption; }
  QFrame* StateColorSwatch() const { return fStateColor; }
  QFrame* StateFontColorSwatch() const { return fStateFontColor; }
  QLabel* StateFontLabel() const { return fStateFont; }
  TEditActionListForm* ActivateEditor() const { return fActivateEditor; }
  TEditActionListForm* DeactivateEditor() const { return fDeactivateEditor; }
  const TSKButtonSkin& Skin() const { return fSkin; }
  TButtonState SelectedState() const;

  // The "Select..." buttons: the colour-configuration dialog on the dialog's
  // skin copy, the font dialog on the selected state's font.
  void SelectBorderColor(bool iHover);
  void SelectStateColor();
  void SelectStateFontColor();
  void SelectStateFont();
  TPickColorConfig PickColorConfig;
  TPickFont PickFont;

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void ShowStateSettings();
  void UpdatePreview();
  void UpdateStyleOptions();

  TSKButtonSkin fSkin;
  std::array<std::string, BUTTON_STATE_COUNT> fStateCaptions;
  std::shared_ptr<IActionList> fActivateActions;
  std::shared_ptr<IActionList> fDeactivateActions;
  TSKCustomGraphicButton* fPreview;
  QLineEdit* fDefaultCaption;
  QComboBox* fStyle;
  QCheckBox* fDefaultActive;
  QCheckBox* fExecuteActions;
  QCheckBox* fScriptControlled;
  QFrame* fBorderColor;
  QFrame* fHoverBorderColor;
  QTabBar* fStateTabs;
  QLineEdit* fStateCaption;
  QFrame* fStateColor;
  QFrame* fStateFontColor;
  QLabel* fStateFont;
  TEditActionListForm* fActivateEditor;
  TEditActionListForm* fDeactivateEditor;
  bool fShowingState = false;
};

// Enters the dialogs into the factory.
void DescribeButtonScreenObjectConfigForms(class TModuleDescription& d);

}  // namespace skarvel

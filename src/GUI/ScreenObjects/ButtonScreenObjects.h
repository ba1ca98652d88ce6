#pragma once
// Screen objects that trigger actions: a plain push button with one action
// list, and the skinned button that pushes or toggles, with a caption per
// state and separate actions for switching on and off. Both take remote
// commands by their remote ID (PRESS, ENABLE, DISABLE, TEXT, font words).
#include <array>
#include <memory>
#include <string>

#include "GUI/Framework/ButtonSkin.h"
#include "GUI/Framework/ToolWindow.h"

class QPushButton;
class QWidget;

namespace skarvel {

class IActionList;
class TSKCustomGraphicButton;

// The action list as XML text, empty for an empty list.
std::string ActionListToText(IActionList& iActions);
// Clears the list, then loads the text; a text that does not load leaves what loaded so far.
void ActionListFromText(IInstanceData& iInstance, IActionList& ioActions, const std::string& iText);
// Applies "FONTNAME", "FONTSIZE", "FONTSTYLE" or "FONTCOLOR" to the widget's font; false for another word.
bool ApplyButtonFontCommand(QWidget& ioWidget, const std::string& iCommand);

class TButtonToolWindowForm : public TBaseToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TButtonToolWindowForm, TBaseToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Button").Description("Simple Button"); }
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcExecuteCommand); }
  explicit TButtonToolWindowForm(IInstanceData& iInstance);
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  std::string GetDefaultCaption() override;
  int GetPreferredHeight() override;
  QPushButton* Button() const { return fButton; }
  const std::shared_ptr<IActionList>& Actions() const { return fActions; }
  // Runs the actions on their own thread.
  void Press();

protected:
  void DoExecuteCommand(const std::string& iCommand) override;

private:
  QPushButton* fButton;
  std::shared_ptr<IActionList> fActions;
};

enum TButtonStyle { bsButton, bsToggle };
SKARVEL_DESCRIBE_ENUM(TButtonStyle, "bs", (bsButton, "Button"), (bsToggle, "Toggle"))

class TSKButtonToolWindowForm : public TBaseToolWindowForm {
  Q_OBJECT
  SKARVEL_TOOL_WINDOW_FORM(TSKButtonToolWindowForm, TBaseToolWindowForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ExtendedButton").Description("Extended Button"); }
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcExecuteCommand); }
  explicit TSKButtonToolWindowForm(IInstanceData& iInstance);
  ~TSKButtonToolWindowForm() override;
  IConfigValuesPtr GetConfig() override;
  void SetConfig(const IConfigValuesPtr& iValues) override;
  std::string GetDefaultCaption() override;
  int GetPreferredHeight() override;

  // What a click does (or the mouse-button down with "TriggerOnMouseDown").
  void Press();
  std::string GetStateCaption(TButtonState iState) const { return fStateCaptions[iState]; }
  void SetStateCaption(TButtonState iState, const std::string& iCaption);
  // The state the button is painted in and its caption.
  TButtonState CurrentState() const;
  std::string ShownCaption() const;

  TButtonStyle GetStyle() const { return fStyle; }
  void SetStyle(TButtonStyle iStyle) { fStyle = iStyle; }
  bool GetActive() const { return fActive; }
  bool GetDefaultActive() const { return fDefaultActive; }
  void SetDefaultActive(bool iValue) { fDefaultActive = iValue; }
  bool GetExecuteActions() const { return fExecuteActions; }
  void SetExecuteActions(bool iValue) { fExecuteActions = iValue; }
  bool GetScriptControlled() const { return fScriptControlled; }
  void SetScriptControlled(bool iValue) { fScriptControlled = iValue; }
  bool GetTriggerOnMouseDown() const { return fTriggerOnMouseDown; }
  void SetTriggerOnMouseDown(bool iValue) { fTriggerOnMouseDown = iValue; }
  const std::string& GetDefaultCaptionText() const { return fDefaultCaption; }
  void SetDefaultCaptionText(std::string iCaption);
  TSKButtonSkin& Skin() { return fSkin; }
  TSKCustomGraphicButton* Button() const { return fButton; }
  const std::shared_ptr<IActionList>& ActivateActions() const { return fActivateActions; }
  const std::shared_ptr<IActionList>& DeactivateActions() const { return fDeactivateActions; }

protected:
  void DoExecuteCommand(const std::string& iCommand) override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;
  // Skin changes repaint the button in the new colours.
  void DoLoadSkin() override;

private:
  bool RunCommand(const std::string& iCommand);
  void Repaint();

  TSKCustomGraphicButton* fButton;
  TButtonStyle fStyle = bsButton;
  bool fActive = false;
  bool fDefaultActive = false;
  bool fExecuteActions = false;
  bool fScriptControlled = false;
  bool fTriggerOnMouseDown = true;
  TSKButtonSkin fSkin;
  std::string fDefaultCaption = "Button";
  std::array<std::string, BUTTON_STATE_COUNT> fStateCaptions;
  std::shared_ptr<IActionList> fActivateActions;
  std::shared_ptr<IActionList> fDeactivateActions;
};

// Enters the kinds of this file into the factory under IToolWindow.
void DescribeButtonScreenObjects(class TModuleDescription& d);

}  // namespace skarvel

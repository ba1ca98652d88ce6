#pragma once
// The configuration dialogs of screen objects. Unlike other configuration
// dialogs they edit the screen object's form directly, and they are chosen
// by the form's kind: a dialog names the kinds it serves (SupportsToolWindow),
// and the dialog whose class chain names the most of them wins, so a dialog
// for a base kind also serves the kinds derived from it. The base dialog
// edits what every screen object has on its "Advanced" tab.
#include <functional>

#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/ToolWindow.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;

namespace skarvel {

// The form of the configured object is a W (or derived from it).
template <class W>
void SupportsToolWindow(TConfigFormDescription& d) {
  static_assert(std::is_base_of_v<TBaseToolWindowForm, W>);
  d.Supported.push_back([](const IInterface* iObject) {
    auto* window = dynamic_cast<const IToolWindow*>(iObject);
    return window && dynamic_cast<const W*>(const_cast<IToolWindow*>(window)->GetForm()) != nullptr;
  });
}

class TBaseToolWindowConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseToolWindowConfigForm, TBaseConfigForm)

public:
  static void DescribeClass(TClassDescription& d) { d.Description("Configure Screen Object"); }
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IToolWindow>(); }

  TBaseToolWindowConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  TBaseToolWindowForm* Form() const { return fForm; }
  QTabWidget* Pages() const { return fPages; }
  QWidget* AdvancedTab() const { return fAdvanced; }
  QComboBox* PositionBox() const { return fPosition; }
  QCheckBox* AutoHideBox() const { return fAutoHide; }
  QLineEdit* BorderWidthEdit() const { return fBorderWidthEdit; }
  QSpinBox* BorderWidthUpDown() const { return fBorderWidth; }
  QFrame* BorderColorSwatch() const { return fBorderColorSwatch; }
  QGroupBox* RemoteControlGroup() const { return fRemoteGroup; }
  QLineEdit* RemoteIDEdit() const { return fRemoteID; }
  QLineEdit* CustomCaptionEdit() const { return fCustomCaption; }
  TColor BorderColor() const { return fBorderColor; }
  // "Select...": the colour dialog; replaceable where none can be shown.
  std::function<TColor(QWidget*, TColor)> PickColor;
  void SelectBorderColorClicked();
  // Enter in the border width: a whole number becomes the up-down's position.
  void BorderWidthEntered();

protected:
  void DoLoad() override;
  void AfterLoad() override;
  void DoSave() override;

private:
  void SetBorderColor(TColor iColor);

  TBaseToolWindowForm* fForm;
  QTabWidget* fPages;
  QWidget* fAdvanced;
  QComboBox* fPosition;
  QCheckBox* fAutoHide;
  QLineEdit* fBorderWidthEdit;
  QSpinBox* fBorderWidth;
  QFrame* fBorderColorSwatch;
  QGroupBox* fRemoteGroup;
  QLineEdit* fRemoteID;
  QLineEdit* fCustomCaption;
  TColor fBorderColor = 0;
};

}  // namespace skarvel

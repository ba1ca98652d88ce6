#pragma once
// The dialogs of the outside plug-ins: LV2 and LADSPA effects get one form
// over their control ports (a slider and a number per control, each change
// heard at once, Cancel puts every value back; the plug-in itself is chosen
// by file or URI and changes at the next start); the outside sound processor
// gets its preset and FM settings.
#include <vector>

#include "modules/BassAudio/DSP/ExternalDSPPlugin.h"
#include "modules/BassAudio/DSP/LADSPAHost.h"
#include "modules/BassAudio/DSP/LV2Host.h"
#include "modules/BassAudio/DSP/ProcessorHost.h"
#include "modules/BassAudio/GUI/DSPConfigForms.h"
#include "modules/BassAudio/GUI/LV2BridgedUI.h"
#include "modules/BassAudio/GUI/LV2PluginWindow.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace skarvel {

struct TPortControlRow {
  QLabel* Caption = nullptr;
  QSlider* Slider = nullptr;  // null without a range (plug-in not running)
  QLineEdit* Edit = nullptr;
};

class TPortDSPPluginConfigForm : public TBaseBassDSPPluginConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TPortDSPPluginConfigForm, TBaseBassDSPPluginConfigForm)

public:
  static constexpr int SLIDER_STEPS = 1000;
  TPortDSPPluginConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // The edit's number ("." or ","); a text that is not a number puts the value back.
  void EditDone(int iIndex);
  void SliderMoved(int iIndex, int iPosition);
  void BrowsePlugin();
  // A value set elsewhere (the plug-in's own window): heard at once, shown in
  // its row, put back by Cancel like the rows' own changes.
  void SetControl(int iIndex, float iValue);

  QLineEdit* PluginEdit() const { return fPlugin; }
  const std::vector<float>& Values() const { return fValues; }
  const std::vector<TPortControlRow>& Rows() const { return fRows; }
  QLabel* StateLabel() const { return fState; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoCancel() override;
  // The file dialog's filter for this kind.
  virtual std::string PluginFilter() const = 0;
  // After a row or Cancel changed a control's value.
  virtual void ControlChanged(int /*iIndex*/, float /*iValue*/) {}
  QHBoxLayout* PluginRow() const { return fPluginRow; }

private:
  std::shared_ptr<TPortDSPPlugin> Port() const { return std::dynamic_pointer_cast<TPortDSPPlugin>(Object()); }
  void BuildRows();
  void ShowValue(int iIndex);

  QHBoxLayout* fPluginRow;
  QLineEdit* fPlugin;
  QLabel* fState;
  QWidget* fControls;
  std::vector<TPortPluginControl> fLayout;
  std::vector<float> fValues;
  std::vector<float> fOriginal;
  std::vector<TPortControlRow> fRows;
  bool fUpdating = false;
};

class TLV2PluginConfigForm : public TPortDSPPluginConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TLV2PluginConfigForm, TPortDSPPluginConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBassVSTPlugin>(); }
  TLV2PluginConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // Opens the stored plug-in's own window with the form's values: an X11 UI
  // in this process, a Gtk 2, Gtk 3 or Qt 5 UI through its bridge; false (the
  // reason in the state line) when it cannot.
  bool ShowPluginWindow();
  // Shown only when the stored plug-in has a window that can be shown here.
  QPushButton* PluginWindowButton() const { return fWindowButton; }
  TLV2PluginWindow* PluginWindow() const { return fWindow; }
  TLV2BridgedUI* BridgedWindow() const { return fBridge; }
  const TLV2PluginUI& PluginUI() const { return fUI; }

protected:
  std::string PluginFilter() const override { return "LV2 bundles (manifest.ttl)|manifest.ttl|Any file|*"; }
  void DoLoad() override;
  void ControlChanged(int iIndex, float iValue) override;

private:
  // Logged, and shown in the state line.
  void WindowFault(const std::string& iText);

  QPushButton* fWindowButton;
  TLV2PluginUI fUI;
  TLV2PluginWindow* fWindow = nullptr;
  TLV2BridgedUI* fBridge = nullptr;
};

class TLADSPAPluginConfigForm : public TPortDSPPluginConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TLADSPAPluginConfigForm, TPortDSPPluginConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBassWADSPPlugin>(); }
  using TPortDSPPluginConfigForm::TPortDSPPluginConfigForm;

protected:
  std::string PluginFilter() const override { return "LADSPA libraries (*.so)|*.so|Any file|*"; }
};

class TStereoToolDSPPluginConfigForm : public TBaseBassDSPPluginConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TStereoToolDSPPluginConfigForm, TBaseBassDSPPluginConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IStereoToolDSPPlugin>(); }
  TStereoToolDSPPluginConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  void BrowsePreset();
  QCheckBox* LoadPresetBox() const { return fLoadPreset; }
  QLineEdit* PresetFileEdit() const { return fPresetFile; }
  QComboBox* PresetSettingsBox() const { return fPresetSettings; }
  QComboBox* BuiltInPresetBox() const { return fBuiltInPreset; }
  QCheckBox* ProcessFMBox() const { return fProcessFM; }
  QSpinBox* FMBufferBox() const { return fFMBuffer; }
  QLabel* LibraryLabel() const { return fLibrary; }

protected:
  void DoLoad() override;

private:
  QCheckBox* fLoadPreset;
  QLineEdit* fPresetFile;
  QComboBox* fPresetSettings;
  QComboBox* fBuiltInPreset;
  QCheckBox* fProcessFM;
  QSpinBox* fFMBuffer;
  QLabel* fLibrary;
};

}  // namespace skarvel

#pragma once
// Editing DSP plug-ins and their chains. Every change reaches the live
// plug-in at once, so the operator hears it and sees it on the meters while
// the dialog is open; Cancel puts back what the dialog changed live.
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "Playlist/engine/DSPInterfaces.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableWidget;
class QTabWidget;

namespace skarvel {

class TPeakmeter;

// The frame of every plug-in dialog: the bypass switch, the channels the
// effect applies to, meters before and after the plug-in.
class TBaseBassDSPPluginConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseBassDSPPluginConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDSPPlugin>(); }
  TBaseBassDSPPluginConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QTabWidget* Pages() const { return fPages; }
  QWidget* SettingsPage() const { return fSettingsPage; }
  QCheckBox* EnabledBox() const { return fEnabled; }
  QLineEdit* ChannelsEdit() const { return fChannels; }
  TPeakmeter* MeterIn() const { return fPeakmeterIn; }
  TPeakmeter* MeterOut() const { return fPeakmeterOut; }

protected:
  void DoLoad() override;
  void DoCancel() override;
  IDSPPluginPtr Plugin() const { return std::dynamic_pointer_cast<IDSPPlugin>(Object()); }

private:
  QTabWidget* fPages;
  QWidget* fSettingsPage;
  QCheckBox* fEnabled;
  QLineEdit* fChannels;
  TPeakmeter* fPeakmeterIn;
  TPeakmeter* fPeakmeterOut;
  bool fWasEnabled = true;
};

// The controls made for one parameter; those its type needs, the rest null.
struct TDSPParameterControls {
  QLabel* Caption = nullptr;
  QSlider* Slider = nullptr;
  QLineEdit* Edit = nullptr;
  QLabel* Unit = nullptr;
  QCheckBox* Check = nullptr;
};

// The dialog of every plug-in with a parameter list: a row of controls per
// parameter (a slider with its value for numbers, a check box for switches),
// each change sent to the running plug-in at once; "Load Defaults"; Cancel
// puts every value back as it was when the dialog opened.
class TBaseParameterizedDSPPluginConfigForm : public TBaseBassDSPPluginConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseParameterizedDSPPluginConfigForm, TBaseBassDSPPluginConfigForm)

public:
  static constexpr int SLIDER_STEPS = 1000;
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IParameterizedDSPPlugin>(); }
  TBaseParameterizedDSPPluginConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // Slider position of a value and value of a position, limited to the parameter's range.
  static int PositionOf(const TDSPParameter& iParameter, double iValue);
  static double ValueAt(const TDSPParameter& iParameter, int iPosition);

  // "Load default values?"; Yes sets every parameter to its default.
  void LoadDefaults();
  // The value edit's text taken ("." and "," both decimal separators).
  void EditDone(int iIndex);

  const std::vector<TDSPParameterControls>& ParameterControls() const { return fControls; }
  QPushButton* DefaultsButton() const { return fDefaults; }
  const TDSPParameterValues& CurrentParameters() const { return fCurrent; }

protected:
  void DoLoad() override;
  void DoCancel() override;

private:
  IParameterizedDSPPluginPtr Parameterized() const {
    return std::dynamic_pointer_cast<IParameterizedDSPPlugin>(Object());
  }
  void BuildParameterControls();
  void UpdateParameterControl(int iIndex);
  void SetValue(int iIndex, const TVariant& iValue);

  QWidget* fParameters;
  QPushButton* fDefaults;
  TDSPParameterList fParameterList;
  TDSPParameterValues fCurrent;
  TDSPParameterValues fOriginal;
  std::vector<TDSPParameterControls> fControls;
  bool fUpdating = false;
};

// The matrix of the custom channel downmix: one row per output channel, one
// column per input; a click on a cell mixes that input into that output or
// takes it out, at once; Cancel puts back the matrix of the opening.
class TCustomDownmixDSPPluginConfigForm : public TBaseBassDSPPluginConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TCustomDownmixDSPPluginConfigForm, TBaseBassDSPPluginConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ICustomDownmixDSPPlugin>(); }
  TCustomDownmixDSPPluginConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // Column 0 holds the output's number and does nothing; column i toggles input i.
  void ClickCell(int iRow, int iColumn);
  QTableWidget* Matrix() const { return fMatrix; }

protected:
  void DoLoad() override;
  void DoCancel() override;

private:
  ICustomDownmixDSPPluginPtr Downmix() const { return std::dynamic_pointer_cast<ICustomDownmixDSPPlugin>(Object()); }
  void ShowCell(int iRow, int iColumn);

  QTableWidget* fMatrix;
  TDownmixMatrix fCurrent{};
  TDownmixMatrix fOriginal{};
};

// The page of one DSP chain with meters before and after the chain. A new
// plug-in joins the chain before its dialog opens, so it already runs while
// it is being set up, and leaves again when the dialog is cancelled.
class TBassDSPPluginsConfigPageForm : public TBaseListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBassDSPPluginsConfigPageForm, TBaseListConfigPageForm)

public:
  TBassDSPPluginsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  // Null shows no chain and clears the meters.
  void SetEditedList(const IDSPPluginListPtr& iList);
  const IDSPPluginListPtr& EditedList() const { return fList; }
  TPeakmeter* MeterIn() const { return fPeakmeterIn; }
  TPeakmeter* MeterOut() const { return fPeakmeterOut; }

private:
  IDSPPluginListPtr fList;
  TPeakmeter* fPeakmeterIn;
  TPeakmeter* fPeakmeterOut;
};

// Two strips "In" and "Out", each with a horizontal meter, under iLayout's widgets.
void AddDSPLevelStrips(QWidget& iOwner, IInstanceData& iInstance, TPeakmeter*& oIn, TPeakmeter*& oOut);

}  // namespace skarvel

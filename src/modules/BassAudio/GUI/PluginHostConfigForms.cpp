/*
 * Builds the settings pages of three DSP plug-in forms: a list of port controls, the same list
 * with the plug-in's own window added, and the page of an outside sound processor. In the port
 * forms, DoLoad copies layout and values from the plug-in object, and a control's index addresses
 * fLayout, fValues and fRows alike. A moved slider or a finished edit goes to the plug-in at once
 * through SetParam and on to ControlChanged, which shows it in the plug-in's window; SetControl
 * takes values the other way. DoCancel writes the loaded values back, while the file name waits
 * for DoSave. The sound processor's form ties its widgets to named fields with Link instead.
 */
#include "modules/BassAudio/GUI/PluginHostConfigForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <lv2/ui/ui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/Tools.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString HostText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Three significant digits keep the narrow edit readable: 0.123456 shows as "0.123" and 1234.5 as
// "1.23e+03".
std::string PortValueText(float iValue) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", static_cast<double>(iValue));
  return text;
}

}  // namespace

// ---------------------------------------------------------------- port plug-ins

TPortDSPPluginConfigForm::TPortDSPPluginConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                   void* iData)
    : TBaseBassDSPPluginConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The cast relies on the base form giving the settings page a QVBoxLayout. The fixed positions
  // 1, 2 and 3 put the file row, the state text and the controls below the base's first item, so a
  // change to the base's item order moves them too.
  auto* layout = static_cast<QVBoxLayout*>(SettingsPage()->layout());
  auto* pluginRow = fPluginRow = new QHBoxLayout();
  pluginRow->addWidget(new QLabel(HostText("Plug-in:"), SettingsPage()));
  fPlugin = new QLineEdit(SettingsPage());
  pluginRow->addWidget(fPlugin, 1);
  auto* browse = new QPushButton("...", SettingsPage());
  browse->setFixedWidth(32);
  connect(browse, &QPushButton::clicked, this, [this] { BrowsePlugin(); });
  pluginRow->addWidget(browse);
  layout->insertLayout(1, pluginRow);
  fState = new QLabel(SettingsPage());
  fState->setWordWrap(true);
  layout->insertWidget(2, fState);
  auto* scroll = new QScrollArea(SettingsPage());
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  fControls = new QWidget(scroll);
  new QGridLayout(fControls);
  scroll->setWidget(fControls);
  layout->insertWidget(3, scroll, 1);
  // The last item gives up its stretch, which leaves the scroll area, inserted with stretch 1, to
  // take the free space.
  layout->setStretch(layout->count() - 1, 0);  // the rows take the height
  resize(560, 520);
}

void TPortDSPPluginConfigForm::DoLoad() {
  inherited::DoLoad();
  auto port = Port();
  if (!port) return;
  fPlugin->setText(QString::fromStdString(port->GetFilename()));
  // A plug-in that is not running reports no controls, so an empty fLayout is what the form takes
  // as "not running": rows then come from the stored values alone, without names or ranges.
  fLayout = port->GetControls();
  fValues = port->GetParams();
  // DoCancel compares against this copy, so it has to be taken before any row can change a value.
  fOriginal = fValues;
  if (fValues.size() < fLayout.size()) {
    // With fewer values than controls, the rest start at their defaults. ShowValue skips an index
    // without a value, so such a row would otherwise stay blank.
    for (size_t i = fValues.size(); i < fLayout.size(); ++i) fValues.push_back(fLayout[i].Default);
  }
  fState->setText(fLayout.empty() ? HostText("The plug-in is not running: its stored values are shown; the ranges "
                                             "appear while it runs.")
                                  : HostText("Changes are heard at once; Cancel restores the values."));
  BuildRows();
}

// Throws the rows away and makes them anew from fLayout, or from fValues when there is no layout.
// It deletes the very widgets whose signals lead to SliderMoved and EditDone, so it must not be
// called from those two; they refresh a single row instead.
void TPortDSPPluginConfigForm::BuildRows() {
  auto* grid = static_cast<QGridLayout*>(fControls->layout());
  // A deleted widget leaves its grid layout by itself, so the new rows can use the same cells.
  // fRows holds plain pointers to these widgets and is cleared along with them.
  qDeleteAll(fControls->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  fRows.clear();
  const size_t count = fLayout.empty() ? fValues.size() : fLayout.size();
  for (size_t i = 0; i < count; ++i) {
    const int index = static_cast<int>(i);
    TPortControlRow row;
    const std::string name = i < fLayout.size() ? fLayout[i].Name : TranslateFmt("Parameter %s", {std::to_string(i + 1)});
    row.Caption = new QLabel(QString::fromStdString(name), fControls);
    grid->addWidget(row.Caption, index, 0);
    // A slider needs a real range. Without one the row has only its edit, and row.Slider staying
    // null tells ShowValue so; the test also keeps its division by Max - Min away from zero.
    if (i < fLayout.size() && fLayout[i].Max > fLayout[i].Min) {
      row.Slider = new QSlider(Qt::Horizontal, fControls);
      row.Slider->setRange(0, SLIDER_STEPS);
      row.Slider->setMinimumWidth(200);
      connect(row.Slider, &QSlider::valueChanged, this, [this, index](int iPosition) { SliderMoved(index, iPosition); });
      grid->addWidget(row.Slider, index, 1);
    }
    row.Edit = new QLineEdit(fControls);
    row.Edit->setFixedWidth(80);
    connect(row.Edit, &QLineEdit::editingFinished, this, [this, index] { EditDone(index); });
    grid->addWidget(row.Edit, index, 2);
    fRows.push_back(row);
    // The row must already be in fRows, since ShowValue looks it up there.
    ShowValue(index);
  }
  grid->setColumnStretch(1, 1);
  // The empty row below the last control takes the spare height, which keeps a short list together
  // at the top.
  grid->setRowStretch(static_cast<int>(count), 1);
}

void TPortDSPPluginConfigForm::ShowValue(int iIndex) {
  const auto i = static_cast<size_t>(iIndex);
  if (i >= fRows.size() || i >= fValues.size()) return;
  // setValue emits valueChanged before it returns. With fUpdating set, SliderMoved ignores that
  // signal; otherwise the value would be rounded to a slider step and sent to the plug-in merely
  // for being shown.
  fUpdating = true;
  TPortControlRow& row = fRows[i];
  if (row.Slider) {
    const TPortPluginControl& control = fLayout[i];
    // The share is the value's place in its range: 2.5 in 0 to 10 gives 0.25, a quarter of
    // SLIDER_STEPS. A stored value outside the range puts the slider at its end, while the edit
    // still shows the number itself.
    const double share = (fValues[i] - control.Min) / (control.Max - control.Min);
    row.Slider->setValue(std::clamp(static_cast<int>(std::lround(share * SLIDER_STEPS)), 0, SLIDER_STEPS));
  }
  row.Edit->setText(QString::fromStdString(PortValueText(fValues[i])));
  fUpdating = false;
}

// The inverse of ShowValue: a quarter of the way along a range of 0 to 10 gives 2.5. Only the edit
// is refreshed, as the slider already stands where the user put it.
void TPortDSPPluginConfigForm::SliderMoved(int iIndex, int iPosition) {
  const auto i = static_cast<size_t>(iIndex);
  if (fUpdating || i >= fLayout.size()) return;
  const TPortPluginControl& control = fLayout[i];
  fValues[i] = control.Min + (control.Max - control.Min) * static_cast<float>(iPosition) / SLIDER_STEPS;
  if (auto port = Port()) port->SetParam(iIndex, fValues[i]);
  fUpdating = true;
  fRows[i].Edit->setText(QString::fromStdString(PortValueText(fValues[i])));
  fUpdating = false;
  ControlChanged(iIndex, fValues[i]);
}

// Takes a value the plug-in's own window has set. It does not call ControlChanged, so the value is
// not echoed to the window it came from. Negative indexes, NaN and infinities are dropped, and
// with a known layout so are indexes past its end.
void TPortDSPPluginConfigForm::SetControl(int iIndex, float iValue) {
  if (iIndex < 0 || !std::isfinite(iValue)) return;
  const auto i = static_cast<size_t>(iIndex);
  if (!fLayout.empty()) {
    if (i >= fLayout.size()) return;
    if (fLayout[i].Max > fLayout[i].Min) iValue = std::clamp(iValue, fLayout[i].Min, fLayout[i].Max);
  }
  // Noted before the loop changes the size. With two stored values and index 4, the list grows to
  // five, 2 and 3 being zero, and only control 4 is sent to the plug-in. The new indexes have no
  // rows yet, so the whole list is rebuilt.
  const bool grows = i >= fValues.size();
  // A stopped plug-in's stored values grow to reach the control.
  while (fValues.size() <= i) fValues.push_back(0.0f);
  fValues[i] = iValue;
  if (auto port = Port()) port->SetParam(iIndex, iValue);
  if (grows) BuildRows();
  else ShowValue(iIndex);
}

// Accepts a text only when all of it is one finite number. A comma counts as the decimal point, so
// "0,5" is 0.5, but "1,234.5" becomes "1.234.5" and is refused. A number beyond the control's
// range is clamped: 3 in 0 to 1 is stored as 1.
void TPortDSPPluginConfigForm::EditDone(int iIndex) {
  const auto i = static_cast<size_t>(iIndex);
  if (fUpdating || i >= fRows.size()) return;
  std::string text = Trim(fRows[i].Edit->text().toStdString());
  std::replace(text.begin(), text.end(), ',', '.');
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  if (!text.empty() && end && *end == '\0' && std::isfinite(value)) {
    fValues[i] = i < fLayout.size() && fLayout[i].Max > fLayout[i].Min ? std::clamp(value, fLayout[i].Min, fLayout[i].Max)
                                                                       : value;
    if (auto port = Port()) port->SetParam(iIndex, fValues[i]);
  }
  // Runs for refused text too: fValues is then unchanged, and the edit goes back to the last good
  // value.
  ShowValue(iIndex);
  ControlChanged(iIndex, fValues[i]);
}

// Only fills the edit; the plug-in object gets the name in DoSave.
void TPortDSPPluginConfigForm::BrowsePlugin() {
  TFileDialogRequest request;
  request.Title = Translate("Select Plug-in");
  request.Filter = PluginFilter();
  request.DefaultName = fPlugin->text().toStdString();
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (answer.Accepted && !answer.Files.empty()) fPlugin->setText(QString::fromStdString(answer.Files.front()));
}

void TPortDSPPluginConfigForm::DoSave() {
  inherited::DoSave();
  const std::string filename = Trim(fPlugin->text().toStdString());
  if (auto lv2 = std::dynamic_pointer_cast<IBassVSTPlugin>(Object())) {
    // The name is set only when it differs from the stored one, so saving other settings does not
    // set the file again.
    if (lv2->GetFilename() != filename) lv2->SetFilename(filename);
  } else if (auto ladspa = std::dynamic_pointer_cast<IBassWADSPPlugin>(Object())) {
    if (ladspa->GetFilename() != filename) ladspa->SetFilename(filename);
  }
}

// Changes were sent to the plug-in while the dialog was open, so cancelling has to send the old
// values: a control loaded at 0.2 and moved to 0.5 gets 0.2 again. ControlChanged brings an open
// plug-in window back in step.
void TPortDSPPluginConfigForm::DoCancel() {
  inherited::DoCancel();
  auto port = Port();
  if (!port) return;
  // Only what the dialog may have changed; a stopped plug-in keeps its stored values.
  for (size_t i = 0; i < fOriginal.size() && i < fValues.size(); ++i) {
    if (fValues[i] == fOriginal[i]) continue;
    port->SetParam(static_cast<int>(i), fOriginal[i]);
    ControlChanged(static_cast<int>(i), fOriginal[i]);
  }
}

// ---------------------------------------------------------------- LV2

TLV2PluginConfigForm::TLV2PluginConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                           void* iData)
    : TPortDSPPluginConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fWindowButton = new QPushButton(HostText("Plug-in Window..."), SettingsPage());
  // Hidden until DoLoad has found a UI that can be shown here.
  fWindowButton->setVisible(false);
  connect(fWindowButton, &QPushButton::clicked, this, [this] { ShowPluginWindow(); });
  PluginRow()->addWidget(fWindowButton);
}

void TLV2PluginConfigForm::DoLoad() {
  inherited::DoLoad();
  // The window belongs to the stored plug-in: a new one named in the edit acts at the next start.
  auto lv2 = std::dynamic_pointer_cast<IBassVSTPlugin>(Object());
  // An X11 UI lives in this process; the others only where their bridge is installed.
  std::vector<std::string> types;
  if (TLV2PluginWindow::CanHostX11UI()) types.push_back(LV2_UI__X11UI);
  if (TLV2BridgedUI::HasDisplay()) {
    for (const std::string& type : TLV2BridgedUI::Types())
      if (!TLV2BridgedUI::BridgeFor(type).empty()) types.push_back(type);
  }
  // An empty Binary means there is no UI to show: it hides the button here and makes
  // ShowPluginWindow return false.
  fUI = lv2 && !types.empty() ? TLV2World::Get().FindUI(lv2->GetFilename(), types) : TLV2PluginUI{};
  fWindowButton->setVisible(!fUI.Binary.empty());
}

// Opens the plug-in's UI by its type: X11 in a window of this process, others through the bridge.
// Either object is made at the first call and kept for later ones. False means that nothing was
// opened.
bool TLV2PluginConfigForm::ShowPluginWindow() {
  if (fUI.Binary.empty()) return false;
  const std::vector<float>& values = Values();
  if (fUI.Type != LV2_UI__X11UI) {
    if (!fBridge) {
      // The fault callback stays with the bridge, so a fault can also be reported through it
      // outside this call.
      fBridge = new TLV2BridgedUI(
          fUI, [this](int iIndex, float iValue) { SetControl(iIndex, iValue); },
          [this](const std::string& iText) { WindowFault(iText); }, this);
    }
    const std::string title = fUI.PluginName.empty() ? fUI.PluginURI : fUI.PluginName;
    if (!fBridge->Open(title)) {
      WindowFault(fBridge->Error());
      return false;
    }
    // The UI knows nothing of the form's values when it opens, so each one is sent once; later
    // changes follow through ControlChanged.
    for (size_t i = 0; i < values.size(); ++i) fBridge->ShowControl(static_cast<int>(i), values[i]);
    return true;
  }
  if (!TLV2PluginWindow::CanHostX11UI()) return false;
  if (!fWindow) {
    fWindow = new TLV2PluginWindow(fUI, [this](int iIndex, float iValue) { SetControl(iIndex, iValue); }, this);
  }
  if (!fWindow->Open()) {
    StateLabel()->setText(QString::fromStdString(fWindow->Error()));
    return false;
  }
  for (size_t i = 0; i < values.size(); ++i) fWindow->ShowControl(static_cast<int>(i), values[i]);
  fWindow->show();
  fWindow->raise();
  return true;
}

// Called by the port form after a slider, an edit or a cancel has changed a value. Both pointers
// are null until ShowPluginWindow has made the one it needs.
void TLV2PluginConfigForm::ControlChanged(int iIndex, float iValue) {
  if (fWindow) fWindow->ShowControl(iIndex, iValue);
  if (fBridge) fBridge->ShowControl(iIndex, iValue);
}

void TLV2PluginConfigForm::WindowFault(const std::string& iText) {
  const std::string name = fUI.PluginName.empty() ? fUI.PluginURI : fUI.PluginName;
  if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, "LV2 plug-in \"" + name + "\": " + iText);
  StateLabel()->setText(QString::fromStdString(iText));
}

// ---------------------------------------------------------------- outside sound processor

TStereoToolDSPPluginConfigForm::TStereoToolDSPPluginConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                               IInterfacePtr iObject, void* iData)
    : TBaseBassDSPPluginConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = static_cast<QVBoxLayout*>(SettingsPage()->layout());
  fLibrary = new QLabel(SettingsPage());
  fLibrary->setWordWrap(true);
  layout->insertWidget(1, fLibrary);
  auto* presetGroup = new QGroupBox(HostText("Preset"), SettingsPage());
  auto* presetForm = new QFormLayout(presetGroup);
  fLoadPreset = new QCheckBox(HostText("Load a preset when the processing starts"), presetGroup);
  presetForm->addRow(fLoadPreset);
  auto* fileRow = new QHBoxLayout();
  fPresetFile = new QLineEdit(presetGroup);
  fPresetFile->setPlaceholderText(HostText("(built-in preset)"));
  auto* browse = new QPushButton("...", presetGroup);
  browse->setFixedWidth(32);
  connect(browse, &QPushButton::clicked, this, [this] { BrowsePreset(); });
  fileRow->addWidget(fPresetFile, 1);
  fileRow->addWidget(browse);
  presetForm->addRow(HostText("Preset file:"), fileRow);
  fPresetSettings = new QComboBox(presetGroup);
  const TEnumTypeInfo& settings = DescribeEnum(TStereoToolSettingsType{});
  // Items are added in the order of the enum, so an item's index is the ordinal of its value.
  for (int i = 0; i < settings.Count(); ++i) fPresetSettings->addItem(HostText(settings.Caption(i)));
  presetForm->addRow(HostText("Load from the file:"), fPresetSettings);
  fBuiltInPreset = new QComboBox(presetGroup);
  presetForm->addRow(HostText("Built-in preset:"), fBuiltInPreset);
  layout->insertWidget(2, presetGroup);
  auto* fmGroup = new QGroupBox(HostText("FM"), SettingsPage());
  auto* fmForm = new QFormLayout(fmGroup);
  fProcessFM = new QCheckBox(HostText("Output the FM composite signal"), fmGroup);
  fmForm->addRow(fProcessFM);
  fFMBuffer = new QSpinBox(fmGroup);
  fFMBuffer->setRange(0, 1000000);
  fFMBuffer->setSingleStep(1024);
  fmForm->addRow(HostText("Composite start delay (bytes):"), fFMBuffer);
  layout->insertWidget(3, fmGroup);
  Link(fLoadPreset, "LoadPreset");
  Link(fPresetFile, "PresetFilename");
  Link(fPresetSettings, "PresetFileSettings");
  Link(fBuiltInPreset, "BuiltInPreset");
  Link(fProcessFM, "ProcessFM");
  Link(fFMBuffer, "ProcessFMBufferSize");
  resize(560, 520);
}

void TStereoToolDSPPluginConfigForm::DoLoad() {
  // The built-in presets come from the running library; the stored number is
  // kept even when the library offers fewer now.
  auto processor = std::dynamic_pointer_cast<TStereoToolDSPPlugin>(Object());
  const auto presets = processor ? processor->GetBuiltInPresets() : std::vector<std::pair<std::string, int>>{};
  fBuiltInPreset->clear();
  // Two spaces per level show the nesting: an indent of 2 puts four spaces before the name.
  for (const auto& [name, indent] : presets)
    fBuiltInPreset->addItem(QString(indent * 2, ' ') + QString::fromStdString(name));
  if (processor) {
    const int stored = static_cast<int>(processor->GetField("BuiltInPreset").AsInteger());
    // A combo box can select only an item it has, so missing ones are filled in up to the stored
    // number. With three presets and a stored 5, "Preset 4" to "Preset 6" are added, and index 5
    // exists. This has to come before the inherited DoLoad.
    for (int i = fBuiltInPreset->count(); i <= stored; ++i)
      fBuiltInPreset->addItem(QString::fromStdString(TranslateFmt("Preset %s", {std::to_string(i + 1)})));
  }
  inherited::DoLoad();
  fLibrary->setText(processor && processor->GetHandle()
                        ? HostText("The processing library is loaded.")
                        : HostText("The processing library was not found in the \"plugins\" folder; audio passes "
                                   "unchanged."));
}

void TStereoToolDSPPluginConfigForm::BrowsePreset() {
  TFileDialogRequest request;
  request.Title = Translate("Select Preset");
  request.Filter = "Presets (*.sts;*.ini)|*.sts;*.ini|Any file|*";
  request.DefaultName = fPresetFile->text().toStdString();
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (answer.Accepted && !answer.Files.empty()) fPresetFile->setText(QString::fromStdString(answer.Files.front()));
}

}  // namespace skarvel

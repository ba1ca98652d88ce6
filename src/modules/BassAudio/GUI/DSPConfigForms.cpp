/*
 * Builds the dialogs that configure one sound effect and the page that lists a chain of effects,
 * each with level meters for the signal before and after. The base dialog supplies the tabs, the
 * bypass box and the meters; the parameter and downmix dialogs insert their own controls into its
 * settings tab. DoLoad copies the plug-in's state into the form, changes to bypass, parameters and
 * matrix then go straight to the running plug-in, and DoCancel writes the state remembered by
 * DoLoad back. Derived overrides call the inherited method first, and a plug-in pointer that comes
 * back null is skipped.
 */
#include "modules/BassAudio/GUI/DSPConfigForms.h"
#include "GUI/Framework/ListTreeView.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QHeaderView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/Peakmeter.h"
#include "GUI/Framework/SVGCache.h"
#include "Playlist/CueHelpers.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString DSPFormText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Returns the meter alone; the strip around it belongs to iOwner through Qt's parent chain, so
// callers must not delete either. The strip is placed only if iOwner already has a layout.
TPeakmeter* DSPFormStrip(QWidget& iOwner, IInstanceData& iInstance, const std::string& iCaption) {
  auto* strip = new QWidget(&iOwner);
  auto* layout = new QHBoxLayout(strip);
  layout->setContentsMargins(4, 2, 4, 2);
  auto* label = new QLabel(DSPFormText(iCaption), strip);
  label->setMinimumWidth(28);
  layout->addWidget(label);
  auto* meter = new TPeakmeter(strip, iInstance.GetConfig().get());
  meter->SetOrientation(poHorizontal);
  meter->setMinimumHeight(14);
  layout->addWidget(meter, 1);
  if (iOwner.layout()) iOwner.layout()->addWidget(strip);
  return meter;
}

// An edit that keeps the Return key: Return takes the value instead of
// closing the dialog.
class TReturnKeyEdit : public QLineEdit {
public:
  using QLineEdit::QLineEdit;
  // Called in place of editingFinished when Return or Enter is pressed; may be left empty, in
  // which case the key is still swallowed.
  std::function<void()> OnReturn;

protected:
  // Return never reaches QLineEdit, so the edit does not emit editingFinished for it and OnReturn
  // has to take the value. Accepting the event keeps it from travelling up to the dialog, where it
  // would press the default button.
  void keyPressEvent(QKeyEvent* iEvent) override {
    if (iEvent->key() == Qt::Key_Return || iEvent->key() == Qt::Key_Enter) {
      if (OnReturn) OnReturn();
      iEvent->accept();
      return;
    }
    QLineEdit::keyPressEvent(iEvent);
  }
};

// PositionOf and ValueAt must both use this same reference for dB parameters, otherwise a slider
// would not return to the position its own value came from. LUFS parameters use 0 in both
// directions.
constexpr double kDSPHeadroomDB = 12;

// Needs MinValue to be no greater than MaxValue, as std::clamp is undefined otherwise. With limits
// -10 and 10, a typed 25 becomes 10.
double DSPParameterLimit(const TDSPParameter& iParameter, double iValue) {
  return std::clamp(iValue, iParameter.MinValue.AsDouble(), iParameter.MaxValue.AsDouble());
}

}  // namespace

void AddDSPLevelStrips(QWidget& iOwner, IInstanceData& iInstance, TPeakmeter*& oIn, TPeakmeter*& oOut) {
  oIn = DSPFormStrip(iOwner, iInstance, "In");
  oOut = DSPFormStrip(iOwner, iInstance, "Out");
}

// ---------------------------------------------------------------- plug-in dialog

TBaseBassDSPPluginConfigForm::TBaseBassDSPPluginConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                           IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages, 1);
  fSettingsPage = new QWidget(fPages);
  auto* settings = new QVBoxLayout(fSettingsPage);
  fEnabled = new QCheckBox(DSPFormText("Enable (uncheck to bypass)"), fSettingsPage);
  settings->addWidget(fEnabled);
  // This stretch is item 1 of the layout, after the check box. Derived forms rely on that: they
  // insert their controls at 1, which moves the stretch to 2, and then set its factor to 0.
  settings->addStretch(1);
  fPages->addTab(fSettingsPage, DSPFormText("Settings"));
  auto* advanced = new QWidget(fPages);
  auto* advancedLayout = new QVBoxLayout(advanced);
  advancedLayout->addWidget(new QLabel(DSPFormText("Channels:"), advanced));
  fChannels = new QLineEdit(advanced);
  advancedLayout->addWidget(fChannels);
  advancedLayout->addWidget(new QLabel(DSPFormText("Leave empty to apply effect to all channels"), advanced));
  advancedLayout->addStretch(1);
  fPages->addTab(advanced, DSPFormText("Advanced"));
  // Has to come after the layout of MainPanel is created, since the strips are added to an
  // existing layout only; they end up below the tabs.
  AddDSPLevelStrips(*MainPanel(), iInstance, fPeakmeterIn, fPeakmeterOut);
  Link(fChannels, "Channels");
  // The bypass acts while the dialog is open; Cancel sets it back.
  connect(fEnabled, &QCheckBox::clicked, this, [this](bool iOn) {
    if (auto plugin = Plugin()) plugin->SetEnabled(iOn);
  });
}

void TBaseBassDSPPluginConfigForm::DoLoad() {
  inherited::DoLoad();
  IDSPPluginPtr plugin = Plugin();
  if (!plugin) return;
  // Remembered before the user can touch the box, because the box switches the plug-in at once and
  // DoCancel needs the earlier state.
  fWasEnabled = plugin->GetEnabled();
  // setChecked does not emit clicked, the signal the bypass handler listens to, so loading does
  // not write the state back to the plug-in.
  fEnabled->setChecked(fWasEnabled);
  fPeakmeterIn->SetLevelInfo(plugin->GetLevelBefore());
  fPeakmeterOut->SetLevelInfo(plugin->GetLevelAfter());
  setWindowTitle(DSPFormText("Sound Processing Configuration") + " - " +
                 QString::fromStdString(plugin->GetObjectClassDescription()));
}

void TBaseBassDSPPluginConfigForm::DoCancel() {
  inherited::DoCancel();
  if (auto plugin = Plugin()) plugin->SetEnabled(fWasEnabled);
}

// ---------------------------------------------------------------- parameters

TBaseParameterizedDSPPluginConfigForm::TBaseParameterizedDSPPluginConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                             IInterfacePtr iObject, void* iData)
    : TBaseBassDSPPluginConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The cast relies on the base constructor having given the settings page a QVBoxLayout. The
  // parameter area goes between the check box and the stretch, which then gives up its share of
  // the height.
  auto* layout = static_cast<QVBoxLayout*>(SettingsPage()->layout());
  fParameters = new QWidget(SettingsPage());
  layout->insertWidget(1, fParameters, 1);
  layout->setStretch(2, 0);
  auto* presets = new QHBoxLayout();
  presets->addStretch(1);
  fDefaults = new QPushButton(DSPFormText("Load Defaults"), SettingsPage());
  presets->addWidget(fDefaults);
  layout->addLayout(presets);
  connect(fDefaults, &QPushButton::clicked, this, [this] { LoadDefaults(); });
}

// Turns a value into a slider position from 0 to SLIDER_STEPS; ValueAt is the way back. A linear
// parameter from -10 to 10 with value 5 gives 15 / 20, so three quarters of the steps, cut to a
// whole number. The dB and LUFS cases go through a level scale and are rounded instead; they are
// not clamped here, but QSlider keeps a set position within its range.
int TBaseParameterizedDSPPluginConfigForm::PositionOf(const TDSPParameter& iParameter, double iValue) {
  switch (iParameter.ParamType) {
    case ptLinear: {
      const double min = iParameter.MinValue.AsDouble(), max = iParameter.MaxValue.AsDouble();
      // An empty or reversed range would otherwise divide by zero or run backwards.
      if (max <= min) return 0;
      return std::clamp(static_cast<int>(SLIDER_STEPS * (iValue - min) / (max - min)), 0, SLIDER_STEPS);
    }
    case ptDB:
    case ptDBAsLinear:
      return static_cast<int>(std::lround(SLIDER_STEPS * DBToScale(kDSPHeadroomDB, iValue)));
    case ptLUFS: return static_cast<int>(std::lround(SLIDER_STEPS * DBToScale(0, iValue)));
    case ptBool: break;
  }
  return 0;
}

// The linear case mirrors PositionOf: three quarters of the steps on a range from -10 to 10 gives
// -10 + 0.75 * 20 = 5. The final limit matters most for the logarithmic cases, whose scale does
// not know the parameter's own minimum and maximum.
double TBaseParameterizedDSPPluginConfigForm::ValueAt(const TDSPParameter& iParameter, int iPosition) {
  const double p = static_cast<double>(iPosition) / SLIDER_STEPS;
  double value = 0;
  switch (iParameter.ParamType) {
    case ptLinear: {
      const double min = iParameter.MinValue.AsDouble(), max = iParameter.MaxValue.AsDouble();
      value = min + p * (max - min);
      break;
    }
    case ptDB:
    case ptDBAsLinear: value = ScaleToDB(kDSPHeadroomDB, p); break;
    case ptLUFS: value = ScaleToDB(0, p); break;
    case ptBool: break;
  }
  return DSPParameterLimit(iParameter, value);
}

void TBaseParameterizedDSPPluginConfigForm::DoLoad() {
  inherited::DoLoad();
  IParameterizedDSPPluginPtr plugin = Parameterized();
  if (!plugin) return;
  // The list, the current values and the controls are all addressed by the same index, so the
  // plug-in must return a value for each listed parameter. The controls have to exist before the
  // update loop fills them.
  fParameterList = plugin->GetParameterList();
  fCurrent = plugin->GetAllParameters();
  fOriginal = fCurrent;
  BuildParameterControls();
  for (int i = 0; i < static_cast<int>(fParameterList.size()); ++i) UpdateParameterControl(i);
}

void TBaseParameterizedDSPPluginConfigForm::DoCancel() {
  inherited::DoCancel();
  // An empty fOriginal means that no parameters were loaded, so there is nothing to put back.
  if (IParameterizedDSPPluginPtr plugin = Parameterized(); plugin && !fOriginal.empty())
    plugin->SetAllParameters(fOriginal);
}

void TBaseParameterizedDSPPluginConfigForm::BuildParameterControls() {
  // A second load must not stack new rows on old ones. Only direct children are deleted, since
  // each takes its own children along; a recursive search would delete those twice.
  qDeleteAll(fParameters->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  fControls.assign(fParameterList.size(), {});
  constexpr int kRowHeight = 33;
  for (int i = 0; i < static_cast<int>(fParameterList.size()); ++i) {
    const TDSPParameter& parameter = fParameterList[static_cast<size_t>(i)];
    TDSPParameterControls& row = fControls[static_cast<size_t>(i)];
    // The rows are placed by hand, 33 pixels apart: the third one, i = 2, starts at 16 + 66 = 82.
    const int y = 16 + i * kRowHeight;
    row.Caption = new QLabel(QString::fromStdString(parameter.Description + ":"), fParameters);
    row.Caption->setGeometry(8, y + 6, 106, 20);
    // A switch gets only a check box. Its Slider and Edit stay unset, which UpdateParameterControl
    // and EditDone test for.
    if (parameter.ParamType == ptBool) {
      row.Check = new QCheckBox(DSPFormText("enabled"), fParameters);
      row.Check->setGeometry(124, y + 6, 250, 20);
      connect(row.Check, &QCheckBox::toggled, this, [this, i](bool iOn) {
        if (!fUpdating) SetValue(i, TVariant(iOn));
      });
      continue;
    }
    row.Slider = new QSlider(Qt::Horizontal, fParameters);
    row.Slider->setRange(0, SLIDER_STEPS);
    row.Slider->setGeometry(116, y, 250, 25);
    auto* edit = new TReturnKeyEdit(fParameters);
    edit->setGeometry(366, y + 3, 50, 25);
    row.Edit = edit;
    const char* unit = parameter.ParamType == ptLUFS ? "LUFS" : parameter.ParamType == ptLinear ? "" : "dB";
    row.Unit = new QLabel(unit, fParameters);
    row.Unit->setGeometry(424, y + 6, 40, 20);
    connect(row.Slider, &QSlider::valueChanged, this, [this, i](int iPosition) {
      if (!fUpdating) SetValue(i, TVariant(ValueAt(fParameterList[static_cast<size_t>(i)], iPosition)));
    });
    // Both ways of finishing an entry lead to EditDone: Return through the callback, leaving the
    // field through editingFinished.
    edit->OnReturn = [this, i] { EditDone(i); };
    connect(edit, &QLineEdit::editingFinished, this, [this, i] { EditDone(i); });
  }
  // No layout manages the rows, so the area must state its own size; ten parameters ask for a
  // height of 16 + 330 = 346.
  fParameters->setMinimumSize(470, 16 + static_cast<int>(fParameterList.size()) * kRowHeight);
}

void TBaseParameterizedDSPPluginConfigForm::UpdateParameterControl(int iIndex) {
  const TDSPParameterControls& row = fControls[static_cast<size_t>(iIndex)];
  const TVariant& value = fCurrent[static_cast<size_t>(iIndex)];
  // setChecked and setValue emit the signals that lead to SetValue. Without this flag the slider
  // would send back the value of its whole step and overwrite a more exact one that was typed in.
  fUpdating = true;
  if (row.Check) {
    row.Check->setChecked(value.AsBoolean());
  } else if (row.Slider) {
    row.Slider->setValue(PositionOf(fParameterList[static_cast<size_t>(iIndex)], value.AsDouble()));
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value.AsDouble());
    row.Edit->setText(text);
  }
  fUpdating = false;
}

// The single path for a user's change to one parameter. fCurrent has to be written first, because
// UpdateParameterControl reads the new value from there to bring slider and edit into line.
void TBaseParameterizedDSPPluginConfigForm::SetValue(int iIndex, const TVariant& iValue) {
  fCurrent[static_cast<size_t>(iIndex)] = iValue;
  if (IParameterizedDSPPluginPtr plugin = Parameterized()) plugin->SetParameter(iIndex, iValue);
  UpdateParameterControl(iIndex);
}

void TBaseParameterizedDSPPluginConfigForm::EditDone(int iIndex) {
  const TDSPParameterControls& row = fControls[static_cast<size_t>(iIndex)];
  if (!row.Edit) return;
  QString text = row.Edit->text().trimmed();
  // Accepts a decimal comma as well as a point whatever the system's locale: "3,5" is read as 3.5.
  // "1.234,5" turns into "1.234.5", which is no number.
  text.replace(',', '.');
  bool number = false;
  const double typed = QLocale::c().toDouble(text, &number);
  const TDSPParameter& parameter = fParameterList[static_cast<size_t>(iIndex)];
  // Text that is no number keeps the value and shows it again.
  SetValue(iIndex, TVariant(number ? DSPParameterLimit(parameter, typed) : fCurrent[static_cast<size_t>(iIndex)].AsDouble()));
}

void TBaseParameterizedDSPPluginConfigForm::LoadDefaults() {
  if (!ConfirmYesNo(Translate("Load default values?"))) return;
  // Only fCurrent changes; fOriginal keeps the values from DoLoad, so Cancel still undoes the
  // defaults. The plug-in gets them in one call, and the control updates that follow send nothing.
  for (size_t i = 0; i < fParameterList.size(); ++i) fCurrent[i] = fParameterList[i].DefaultValue;
  if (IParameterizedDSPPluginPtr plugin = Parameterized()) plugin->SetAllParameters(fCurrent);
  for (int i = 0; i < static_cast<int>(fParameterList.size()); ++i) UpdateParameterControl(i);
}

// ---------------------------------------------------------------- downmix matrix

TCustomDownmixDSPPluginConfigForm::TCustomDownmixDSPPluginConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseBassDSPPluginConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // Column 0 holds the row numbers, hence the extra column. Table column c therefore stands for
  // matrix index c - 1, while rows match directly.
  fMatrix = new QTableWidget(DOWNMIX_CHANNELS, DOWNMIX_CHANNELS + 1, SettingsPage());
  fMatrix->verticalHeader()->hide();
  fMatrix->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QStringList inputs{QString()};
  for (int i = 1; i <= DOWNMIX_CHANNELS; ++i) inputs << QString::number(i);
  fMatrix->setHorizontalHeaderLabels(inputs);
  fMatrix->setColumnWidth(0, 32);
  for (int column = 1; column <= DOWNMIX_CHANNELS; ++column) fMatrix->setColumnWidth(column, 24);
  for (int row = 0; row < DOWNMIX_CHANNELS; ++row) {
    fMatrix->setRowHeight(row, 20);
    for (int column = 0; column <= DOWNMIX_CHANNELS; ++column) {
      // Every cell gets an item here, owned by the table, because ShowCell uses item() without
      // testing for null.
      auto* cell = new QTableWidgetItem(column == 0 ? QString::number(row + 1) : QString());
      cell->setTextAlignment(Qt::AlignCenter);
      fMatrix->setItem(row, column, cell);
    }
  }
  auto* layout = static_cast<QVBoxLayout*>(SettingsPage()->layout());
  layout->insertWidget(1, fMatrix, 1);
  layout->setStretch(2, 0);  // the matrix takes the room
  resize(860, 760);
  connect(fMatrix, &QTableWidget::cellClicked, this, [this](int iRow, int iColumn) { ClickCell(iRow, iColumn); });
}

void TCustomDownmixDSPPluginConfigForm::ShowCell(int iRow, int iColumn) {
  const QIcon ok = TSVGCache::Instance().GetSVG("icons8", "ok", false)->Icon(16);
  // The first matrix column is table column 1, so iColumn must be at least 1.
  const bool on = fCurrent[static_cast<size_t>(iRow)][static_cast<size_t>(iColumn - 1)];
  fMatrix->item(iRow, iColumn)->setIcon(on ? ok : QIcon());
  fMatrix->item(iRow, iColumn)->setData(Qt::UserRole, on);
}

void TCustomDownmixDSPPluginConfigForm::DoLoad() {
  inherited::DoLoad();
  ICustomDownmixDSPPluginPtr downmix = Downmix();
  if (!downmix) return;
  // Two copies: clicks alter fCurrent, while fOriginal stays as loaded for DoCancel.
  fOriginal = fCurrent = downmix->GetMatrix();
  for (int row = 0; row < DOWNMIX_CHANNELS; ++row)
    for (int column = 1; column <= DOWNMIX_CHANNELS; ++column) ShowCell(row, column);
}

void TCustomDownmixDSPPluginConfigForm::ClickCell(int iRow, int iColumn) {
  // Clicks on the row numbers in column 0 arrive here too and must not reach the matrix, where
  // they would give index -1.
  if (iRow < 0 || iRow >= DOWNMIX_CHANNELS || iColumn < 1 || iColumn > DOWNMIX_CHANNELS) return;
  // A click on row 2, column 3 flips fCurrent[2][2]; the whole matrix is then sent to the plug-in,
  // so the change is heard at once.
  bool& element = fCurrent[static_cast<size_t>(iRow)][static_cast<size_t>(iColumn - 1)];
  element = !element;
  if (ICustomDownmixDSPPluginPtr downmix = Downmix()) downmix->SetMatrix(fCurrent);
  ShowCell(iRow, iColumn);
}

void TCustomDownmixDSPPluginConfigForm::DoCancel() {
  inherited::DoCancel();
  if (ICustomDownmixDSPPluginPtr downmix = Downmix()) downmix->SetMatrix(fOriginal);
}

// ---------------------------------------------------------------- chain page

TBassDSPPluginsConfigPageForm::TBassDSPPluginsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance,
                                                             bool iRuntime)
    : TBaseListConfigPageForm(iOwner, iInstance, iRuntime) {
  AddDSPLevelStrips(*MainPanel(), iInstance, fPeakmeterIn, fPeakmeterOut);
  SetAddBeforeConfigure(true);
}

// Can be called with a null list: the cast then yields null as well, and both meters are detached
// from their level sources. An item that is not an IConfigObject shows an empty name and counts as
// bypassed.
void TBassDSPPluginsConfigPageForm::SetEditedList(const IDSPPluginListPtr& iList) {
  fList = iList;
  SetList(std::dynamic_pointer_cast<IObservableList>(iList),
          {{Translate("Name"), [](const IInterfacePtr& iItem) {
              auto plugin = std::dynamic_pointer_cast<IConfigObject>(iItem);
              return plugin ? plugin->GetCaption() : std::string();
            }},
           {Translate("Enabled"), [](const IInterfacePtr& iItem) {
              auto plugin = std::dynamic_pointer_cast<IConfigObject>(iItem);
              return plugin && plugin->GetEnabled() ? Translate("yes") : Translate("no (bypassed)");
            }}});
  // The effects' names are shown whole.
  TreeView()->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  fPeakmeterIn->SetLevelInfo(iList ? iList->GetLevelBefore() : nullptr);
  fPeakmeterOut->SetLevelInfo(iList ? iList->GetLevelAfter() : nullptr);
}

}  // namespace skarvel

/*
 * Builds four settings pages for automatic cue points, loudness normalization, hooks with a file
 * repository, and the external audio editor. Each constructor creates its widgets and fills them
 * from the configuration, falling back to built-in defaults when there is none; saving calls the
 * inherited handler first and then writes the widgets' state back, or writes nothing without a
 * configuration. The widgets hold the pending state, except that the normalization page keeps its
 * target levels as numbers beside the edits and saves those numbers. Rows are matched to
 * configuration keys by index, so the tables, enum order and widget order have to agree. The audio
 * editor page writes in ApplySettings, the other three in SaveSettings.
 */
#include "modules/BassAudio/GUI/AudioProcessingConfigPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

// The item code reads the fades under these names.
const std::array<THookDefault, 4> kHookDefaults = {{{"DefaultHookStart", 60},
                                                    {"DefaultHookDuration", 10},
                                                    {"DefaultFadeIn", 500},
                                                    {"DefaultFadeOut", 1000}}};

namespace {

// All values of these pages live in this category; the sections below it differ from page to page.
constexpr const char* kMainCategory = "Skarvel";
constexpr const char* kAutoCueSection = "AutoCue";

// Translates first and converts afterwards, so the text passed in has to be the untranslated
// caption.
QString PageText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Key is only a stem: the page appends "Enabled" and "Threshold", so "CueIn" gives "CueInEnabled"
// and "CueInThreshold". Default is the threshold in dB and has to lie within the box's range of
// -255 to 0.
struct TAutoCueRow {
  const char* Key;
  const char* Caption;
  int Default;
};
// The order decides the grid row and the index into fEnabled and fThreshold. Loading and saving
// both loop over fEnabled.size(), so this table needs at least that many rows.
constexpr TAutoCueRow kAutoCueRows[] = {
    {"CueIn", "Automatically determine Cue In for new items", -200},
    {"FadeOut", "Automatically determine Fade Out for new items", -20},
    {"CueOut", "Automatically determine Cue Out for new items", -200},
};

// Two decimals for display, so -23 becomes "-23.00". The buffer easily holds the stepped range of
// -10000 to 10000; snprintf cuts longer results short instead of overrunning it.
std::string TargetText(double iValue) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", iValue);
  return text;
}

}  // namespace

// ---------------------------------------------------------------- auto cue

TAutoCueConfigPageForm::TAutoCueConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  IConfigurationPtr config = iInstance.GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  auto* group = new QGroupBox(PageText("Auto Cue"), MainPanel());
  auto* grid = new QGridLayout(group);
  for (size_t i = 0; i < fEnabled.size(); ++i) {
    const TAutoCueRow& row = kAutoCueRows[i];
    fEnabled[i] = new QCheckBox(PageText(row.Caption), group);
    fThreshold[i] = new QSpinBox(group);
    // The range must be set before setValue. A new QSpinBox allows 0 to 99 and would clamp a
    // default such as -200 to 0. For the same reason a stored threshold outside -255 to 0 is shown
    // clamped, and the next save writes the clamped number.
    fThreshold[i]->setRange(-255, 0);
    fThreshold[i]->setSuffix(" dB");
    const std::string key = row.Key;
    // Without a configuration, or without a stored value, detection starts ticked.
    fEnabled[i]->setChecked(!config || config->ReadOnOff(kMainCategory, kAutoCueSection, key + "Enabled", true));
    fThreshold[i]->setValue(config ? config->ReadInteger(kMainCategory, kAutoCueSection, key + "Threshold", row.Default)
                                   : row.Default);
    grid->addWidget(fEnabled[i], static_cast<int>(i), 0);
    grid->addWidget(new QLabel(PageText("Threshold:"), group), static_cast<int>(i), 1);
    grid->addWidget(fThreshold[i], static_cast<int>(i), 2);
  }
  fLimit = new QCheckBox(PageText("Limit time between Fade Out and Cue Out"), group);
  fMaxFadeLength = new QSpinBox(group);
  fMaxFadeLength->setRange(0, 32767);
  // One stored number carries both the tick and the limit: 0 means no limit, anything above 0
  // ticks the box and is shown in seconds.
  const int maxFade = config ? config->ReadInteger(kMainCategory, kAutoCueSection, "MaxFadeLength", 0) : 0;
  fLimit->setChecked(maxFade > 0);
  fMaxFadeLength->setValue(maxFade);
  // Row 3 is the first one free after the three cue rows; another entry there would have to move
  // this line down.
  grid->addWidget(fLimit, 3, 0);
  grid->addWidget(fMaxFadeLength, 3, 2);
  grid->addWidget(new QLabel(PageText("sec"), group), 3, 3);
  grid->setColumnStretch(4, 1);
  layout->addWidget(group);
  layout->addStretch(1);
}

void TAutoCueConfigPageForm::SaveSettings() {
  inherited::SaveSettings();
  IConfigurationPtr config = Instance().GetConfig();
  if (!config) return;
  for (size_t i = 0; i < fEnabled.size(); ++i) {
    const std::string key = kAutoCueRows[i].Key;
    config->WriteOnOff(kMainCategory, kAutoCueSection, key + "Enabled", fEnabled[i]->isChecked());
    config->WriteInteger(kMainCategory, kAutoCueSection, key + "Threshold", fThreshold[i]->value());
  }
  // Unticked writes 0, so the number in the box is not remembered. Ticked with 0 in the box also
  // writes 0 and comes back unticked.
  config->WriteInteger(kMainCategory, kAutoCueSection, "MaxFadeLength",
                       fLimit->isChecked() ? fMaxFadeLength->value() : 0);
}

// ---------------------------------------------------------------- normalization

TNormalizationConfigPageForm::TNormalizationConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  IConfigurationPtr config = iInstance.GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  auto* methodRow = new QFormLayout();
  fMethod = new QComboBox(MainPanel());
  // The combo's items are added in enum order, so the current index can be used directly as the
  // enum index when saving.
  const TEnumTypeInfo& methods = DescribeEnum(TNormalizationMethod{});
  for (int i = 0; i < methods.Count(); ++i) fMethod->addItem(PageText(methods.Caption(i)));
  const std::string method = config ? config->ReadString(kMainCategory, "Normalization", "Method", "TruePeak") : "";
  // Stays in effect when no key equals the stored text, which covers both an unknown method name
  // and the empty string used without a configuration.
  int methodIndex = nmTruePeak;
  for (int i = 0; i < methods.Count(); ++i)
    if (methods.Key(i) == method) methodIndex = i;
  fMethod->setCurrentIndex(methodIndex);
  methodRow->addRow(PageText("Method:"), fMethod);
  layout->addLayout(methodRow);

  auto* group = new QGroupBox(PageText("Target Levels"), MainPanel());
  auto* grid = new QGridLayout(group);
  const TEnumTypeInfo& levels = DescribeEnum(TLevelType{});
  // Indexed by level type, so TLevelType may not have more than these three entries, and their
  // order matters.
  const double defaults[] = {0.0, -1.0, -23.0};
  // Sized once before the loop, as the references to its elements and the row numbers captured
  // below rely on the rows staying where they are.
  fRows.resize(static_cast<size_t>(levels.Count()));
  for (int i = 0; i < levels.Count(); ++i) {
    TNormalizationTargetRow& row = fRows[static_cast<size_t>(i)];
    // Value keeps the full precision that was read while the edit shows two decimals. A stored
    // -23.456 shows as "-23.46" and is still saved as -23.456 if nobody touches the row.
    row.Value = config ? config->ReadFloat(kMainCategory, "Normalization", levels.Key(i) + "TargetLevel", defaults[i])
                       : defaults[i];
    row.Edit = new QLineEdit(QString::fromStdString(TargetText(row.Value)), group);
    row.Edit->setFixedWidth(70);
    row.Up = new QPushButton("+", group);
    row.Down = new QPushButton("-", group);
    for (QPushButton* button : {row.Up, row.Down}) button->setFixedWidth(28);
    grid->addWidget(new QLabel(PageText(levels.Caption(i)) + ":", group), i, 0);
    grid->addWidget(row.Edit, i, 1);
    grid->addWidget(row.Down, i, 2);
    grid->addWidget(row.Up, i, 3);
    // textEdited fires for typing only, not for setText, so the text written by Step does not come
    // back through EditChanged.
    connect(row.Edit, &QLineEdit::textEdited, this, [this, i] { EditChanged(i); });
    connect(row.Up, &QPushButton::clicked, this, [this, i] { Step(i, 1); });
    connect(row.Down, &QPushButton::clicked, this, [this, i] { Step(i, -1); });
  }
  grid->setColumnStretch(4, 1);
  layout->addWidget(group);
  layout->addStretch(1);
}

// Takes over the typed text only if all of it parses as a finite number; otherwise the last good
// value stays and is what gets saved. Typing "-23" over -1 keeps -1 at "-", then gives -2 and
// finally -23.
void TNormalizationConfigPageForm::EditChanged(int iRow) {
  TNormalizationTargetRow& row = fRows.at(static_cast<size_t>(iRow));
  std::string text = Trim(row.Edit->text().toStdString());
  for (char& c : text)
    if (c == ',') c = '.';
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The end check refuses trailing text such as "-1 dB", and isfinite refuses "inf" and "nan",
  // which strtod accepts.
  if (!text.empty() && end && *end == '\0' && std::isfinite(value)) row.Value = value;
}

// Moves by one and rounds to a whole number: -22.6 stepped up is -21.6 and becomes -22. The clamp
// applies here only, not to typed values.
void TNormalizationConfigPageForm::Step(int iRow, int iStep) {
  TNormalizationTargetRow& row = fRows.at(static_cast<size_t>(iRow));
  row.Value = std::clamp(std::nearbyint(row.Value + iStep), -10000.0, 10000.0);
  row.Edit->setText(QString::fromStdString(TargetText(row.Value)));
}

void TNormalizationConfigPageForm::SaveSettings() {
  inherited::SaveSettings();
  IConfigurationPtr config = Instance().GetConfig();
  if (!config) return;
  const TEnumTypeInfo& methods = DescribeEnum(TNormalizationMethod{});
  // currentIndex is -1 when nothing is selected; max turns that into the first method so that Key
  // gets a valid index.
  config->WriteString(kMainCategory, "Normalization", "Method", methods.Key(std::max(0, fMethod->currentIndex())));
  const TEnumTypeInfo& levels = DescribeEnum(TLevelType{});
  for (int i = 0; i < levels.Count(); ++i)
    config->WriteFloat(kMainCategory, "Normalization", levels.Key(i) + "TargetLevel",
                       fRows[static_cast<size_t>(i)].Value);
}

// ---------------------------------------------------------------- hooks

THookConfigPageForm::THookConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  IConfigurationPtr config = iInstance.GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  auto* group = new QGroupBox(PageText("Default Hook Settings"), MainPanel());
  auto* form = new QFormLayout(group);
  // Runs parallel to kHookDefaults, so a caption and its key must sit at the same index.
  const char* captions[] = {"Hook start (seconds):", "Hook duration (seconds):", "Fade in (milliseconds):",
                            "Fade out (milliseconds):"};
  for (size_t i = 0; i < fHookEdits.size(); ++i) {
    const THookDefault& entry = kHookDefaults[i];
    fHookEdits[i] = new QLineEdit(group);
    // Limits typing to digits but allows an empty edit and any number of digits, so SaveSettings
    // still has to handle text that gives no 32-bit number.
    fHookEdits[i]->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), fHookEdits[i]));
    fHookEdits[i]->setMaximumWidth(100);
    const int value = config ? config->ReadInteger(kMainCategory, "Options", entry.Key, entry.Default) : entry.Default;
    // setText bypasses the validator, so a negative stored value is shown as it is.
    fHookEdits[i]->setText(QString::number(value));
    form->addRow(PageText(captions[i]), fHookEdits[i]);
  }
  layout->addWidget(group);

  auto* repositoryGroup = new QGroupBox(PageText("File Repository"), MainPanel());
  auto* repositoryLayout = new QVBoxLayout(repositoryGroup);
  const TEnumTypeInfo& items = DescribeEnum(TRepositoryItem{});
  fRepository = new QTableWidget(items.Count(), 3, repositoryGroup);
  fRepository->setHorizontalHeaderLabels({PageText("Name"), PageText("File"), QString()});
  fRepository->verticalHeader()->hide();
  fRepository->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  fRepository->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  fRepository->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  for (int i = 0; i < items.Count(); ++i) {
    auto* name = new QTableWidgetItem(PageText(items.Caption(i)));
    // Only the name is locked; the file column stays editable, so a path can be typed or cleared
    // without the dialog.
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    fRepository->setItem(i, 0, name);
    const std::string file = config ? config->ReadString(kMainCategory, "Repository", items.Key(i), "") : "";
    // An item is created even for an empty path, because browsing and saving use item(row, 1)
    // without a null check.
    fRepository->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(file)));
    auto* browse = new QPushButton("...", fRepository);
    // The row number is captured and also selects the key when saving, so the table must not be
    // sorted or reordered.
    connect(browse, &QPushButton::clicked, this, [this, i] { BrowseRepositoryItem(i); });
    fRepository->setCellWidget(i, 2, browse);
  }
  repositoryLayout->addWidget(fRepository);
  layout->addWidget(repositoryGroup, 1);
}

// Offers the row's present path as the default name. A cancelled dialog leaves the cell alone; of
// several chosen files only the first is used. The result reaches the configuration at the next
// save.
void THookConfigPageForm::BrowseRepositoryItem(int iRow) {
  TFileDialogRequest request;
  request.Title = Translate("Select File");
  request.DefaultName = fRepository->item(iRow, 1)->text().toStdString();
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (answer.Accepted && !answer.Files.empty())
    fRepository->item(iRow, 1)->setText(QString::fromStdString(answer.Files.front()));
}

void THookConfigPageForm::SaveSettings() {
  inherited::SaveSettings();
  IConfigurationPtr config = Instance().GetConfig();
  if (!config) return;
  for (size_t i = 0; i < fHookEdits.size(); ++i) {
    int32_t value = 0;
    // Text that does not convert, such as an empty edit, is saved as the row's default rather than
    // as 0.
    if (!TryStrToInt32(fHookEdits[i]->text().toStdString(), value)) value = kHookDefaults[i].Default;
    config->WriteInteger(kMainCategory, "Options", kHookDefaults[i].Key, value);
  }
  // Clears the section first so that keys no longer belonging to a repository item disappear. The
  // loop then writes every item again, including those with an empty path.
  config->EraseSection(kMainCategory, "Repository");
  const TEnumTypeInfo& items = DescribeEnum(TRepositoryItem{});
  for (int i = 0; i < items.Count(); ++i)
    config->WriteString(kMainCategory, "Repository", items.Key(i), fRepository->item(i, 1)->text().toStdString());
}

// ---------------------------------------------------------------- audio editor

TAudioEditorConfigPageForm::TAudioEditorConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  IConfigurationPtr config = iInstance.GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  auto* group = new QGroupBox(PageText("Audio Editor"), MainPanel());
  auto* form = new QFormLayout(group);
  auto* executableRow = new QHBoxLayout();
  fExecutable = new QLineEdit(group);
  auto* browse = new QPushButton("...", group);
  browse->setFixedWidth(32);
  connect(browse, &QPushButton::clicked, this, [this] { BrowseExecutable(); });
  executableRow->addWidget(fExecutable, 1);
  executableRow->addWidget(browse);
  form->addRow(PageText("Executable:"), executableRow);
  fParameters = new QLineEdit(group);
  form->addRow(PageText("Parameters:"), fParameters);
  form->addRow(new QLabel(PageText("$FILENAME is replaced by the file of the item."), group));
  // The quotes around $FILENAME in the default below are part of the stored text, and the user
  // sees them in the edit.
  fExecutable->setText(
      QString::fromStdString(config ? config->ReadString(kMainCategory, "AudioEditor", "Executable", "") : ""));
  fParameters->setText(QString::fromStdString(
      config ? config->ReadString(kMainCategory, "AudioEditor", "Parameters", "\"$FILENAME\"") : "\"$FILENAME\""));
  layout->addWidget(group);
  layout->addStretch(1);
}

void TAudioEditorConfigPageForm::BrowseExecutable() {
  TFileDialogRequest request;
  // Caption and pattern alternate, separated by bars. The first pattern is a bare "*" because
  // executables need not have an extension.
  request.Filter = "Executable files|*|Any file|*.*";
  request.DefaultName = fExecutable->text().toStdString();
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (answer.Accepted && !answer.Files.empty()) fExecutable->setText(QString::fromStdString(answer.Files.front()));
}

// Writes both texts exactly as typed, without checking that the executable exists or that the
// parameters contain $FILENAME.
void TAudioEditorConfigPageForm::ApplySettings() {
  inherited::ApplySettings();
  IConfigurationPtr config = Instance().GetConfig();
  if (!config) return;
  config->WriteString(kMainCategory, "AudioEditor", "Executable", fExecutable->text().toStdString());
  config->WriteString(kMainCategory, "AudioEditor", "Parameters", fParameters->text().toStdString());
}

}  // namespace skarvel

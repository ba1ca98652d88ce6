/*
 * Builds and runs four pages of the item properties dialog: general data, the audio file,
 * attributes and playback. Each page fills its controls from the item in DoLoad and writes them
 * back in DoSave, while some controls, such as the title, the icon and the gain, write into the
 * item as soon as they change. ItemChange refreshes what is shown when the item changes from
 * elsewhere, for example after an analysis. DoLoad has to run before DoSave, since saving relies
 * on state that loading leaves behind, such as the shown duration text, the current color or the
 * attribute editor. Dialog colors, the icon folder and the splitter height come from the
 * instance's services and configuration.
 */
#include "GUI/Item/ItemPages.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/StringsInterface.h"
#include "DB/DBAccess.h"
#include "DB/DBTools.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Instance/services/InstanceRunInfo.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemTools.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "GUI/Framework/ProgressForm.h"

namespace skarvel {

namespace {

// For captions, which are translated; ItemPageString below is for item data, which must appear
// exactly as stored.
QString ItemPageText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }
QString ItemPageString(const std::string& iText) { return QString::fromStdString(iText); }

// The format has to take exactly one double. Output longer than 63 characters is cut by snprintf,
// so it cannot overrun the buffer.
std::string FormatItemNumber(const char* iFormat, double iValue) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, iFormat, iValue);
  return buffer;
}

// A whole number from the text; 0 when it is empty or no number.
int ItemPageNumber(const QString& iText) {
  // An empty field therefore saves as 0, the same value that the load code shows as an empty
  // field, so blank stays blank over a load and save. Text too large for an int also gives 0.
  bool ok = false;
  const int value = iText.trimmed().toInt(&ok);
  return ok ? value : 0;
}

// A spin box that reads "." or "," as the decimal separator and always
// writes ".", whatever the desktop's language.
class TItemDecimalSpinBox final : public QDoubleSpinBox {
public:
  TItemDecimalSpinBox(QWidget* iParent, int iDecimals, double iMin, double iMax, double iStep) : QDoubleSpinBox(iParent) {
    setDecimals(iDecimals);
    setRange(iMin, iMax);
    setSingleStep(iStep);
    // Without keyboard tracking, valueChanged fires when the input is finished and not at each
    // key, so half-typed numbers never reach the item. For the same reason a save must call
    // interpretText to take a value still being typed.
    setKeyboardTracking(false);
  }
  QString textFromValue(double iValue) const override {
    // Only one or two decimals are handled: a box set to two shows 1.50, and any other setting
    // shows a single decimal.
    return QString::fromStdString(FormatItemNumber(decimals() == 2 ? "%.2f" : "%.1f", iValue));
  }
  double valueFromText(const QString& iText) const override {
    return StrToFloatDotDef(iText.trimmed().toStdString(), 0.0);
  }
  // All text is accepted here because the stock validator follows the desktop's locale and could
  // refuse the other decimal separator before valueFromText gets to read it.
  QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
};

// The part of iPath after iFolder and its delimiter when iPath lies in it
// (letter case aside, as the stored names come from either platform), else iPath.
std::string IconPathBelowFolder(const std::string& iPath, std::string iFolder) {
  while (!iFolder.empty() && (iFolder.back() == '/' || iFolder.back() == '\\')) iFolder.pop_back();
  // Trailing delimiters are already gone, so a folder given as "/" is empty here and the path
  // comes back whole. The size test also makes sure that a character follows the delimiter, so the
  // result is never empty for a non-empty path.
  if (iFolder.empty() || iPath.size() <= iFolder.size() + 1) return iPath;
  // The character after the folder's length must be a delimiter, otherwise "/icons2/a.png" would
  // count as lying in "/icons".
  const char delimiter = iPath[iFolder.size()];
  if (delimiter != '/' && delimiter != '\\') return iPath;
  if (!QString::fromStdString(iPath.substr(0, iFolder.size())).startsWith(QString::fromStdString(iFolder), Qt::CaseInsensitive))
    return iPath;
  // With the folder "C:\Icons\" and the path "c:\icons\news\a.png" the folder is cut to 8
  // characters, position 8 holds the delimiter, and "news\a.png" remains.
  return iPath.substr(iFolder.size() + 1);
}

constexpr TTimeValue kSecondsPerDay = 86400.0;
constexpr const char* kCustomColorsCategory = "preferences";
constexpr const char* kCustomColorsSection = "CustomColors";
constexpr const char* kPlaybackPageSection = "PlaybackEditPlaylistItemPage";
// Height of the action editors' pane until the configuration holds one saved by the playback
// page's destructor.
constexpr int kPlaybackBottomPanelHeight = 189;

}  // namespace

// ---------------------------------------------------------------- General

void ReadColorDialogCustomColors(IInstanceData& iInstance) {
  // The custom colors belong to QColorDialog as a whole and not to one dialog object, so loading
  // them here affects each Qt color dialog of the process. Slots with a missing or unreadable
  // entry keep the color they have.
  auto config = iInstance.GetConfig();
  if (!config) return;
  for (int i = 0; i < QColorDialog::customCount(); ++i) {
    // Slot 0 is stored as "ColorA", slot 1 as "ColorB" and so on; WriteColorDialogCustomColors
    // must build the same keys.
    const std::string key = "Color" + std::string(1, static_cast<char>('A' + i));
    const std::string text = config->ReadString(kCustomColorsCategory, kCustomColorsSection, key, "");
    if (text.empty()) continue;
    bool ok = false;
    const uint value = QString::fromStdString(text).toUInt(&ok, 16);
    // The hexadecimal text has blue first and red last: "FF8000" gives red 0x00, green 0x80 and
    // blue 0xFF.
    if (ok) QColorDialog::setCustomColor(i, QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF));
  }
}

// Counterpart of ReadColorDialogCustomColors. The general page reads the colors in its constructor
// and writes them in its destructor, so they are kept whether or not the dialog was accepted.
void WriteColorDialogCustomColors(IInstanceData& iInstance) {
  auto config = iInstance.GetConfig();
  if (!config) return;
  for (int i = 0; i < QColorDialog::customCount(); ++i) {
    const QColor color = QColorDialog::customColor(i);
    if (!color.isValid()) continue;
    // Red goes into the low byte, as the reading side expects. Padding to six digits keeps pure
    // red as "0000FF" instead of "FF".
    const uint value = static_cast<uint>(color.red()) | (static_cast<uint>(color.green()) << 8) |
                       (static_cast<uint>(color.blue()) << 16);
    config->WriteString(kCustomColorsCategory, kCustomColorsSection,
                        "Color" + std::string(1, static_cast<char>('A' + i)),
                        QStringLiteral("%1").arg(value, 6, 16, QLatin1Char('0')).toUpper().toStdString());
  }
}

TGeneralEditPlaylistItemPageForm::TGeneralEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QHBoxLayout(this);
  auto* form = new QFormLayout();
  fTitle = new QLineEdit(this);
  fArtist = new QLineEdit(this);
  fType = new QComboBox(this);
  fType->setMaxVisibleItems(20);
  // The order of the entries matters: DoLoad uses the item type's number as the index and DoSave
  // casts the index back, so entry n has to stand for type n.
  FillItemTypeComboBox(iInstance, *fType);
  fDuration = new QLineEdit(this);
  fDuration->setMaximumWidth(90);
  fEnding = new QLineEdit(this);
  fEnding->setMaximumWidth(90);
  fInternalID = new QLineEdit(this);
  fInternalID->setReadOnly(true);
  fExternalID = new QLineEdit(this);
  fComment = new QPlainTextEdit(this);
  fComment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  form->addRow(ItemPageText("Title:"), fTitle);
  form->addRow(ItemPageText("Artist:"), fArtist);
  form->addRow(ItemPageText("Type:"), fType);
  auto* times = new QHBoxLayout();
  times->addWidget(fDuration);
  times->addWidget(new QLabel(ItemPageText("Ending:"), this));
  times->addWidget(fEnding);
  times->addStretch(1);
  form->addRow(ItemPageText("Duration:"), times);
  form->addRow(ItemPageText("Internal ID:"), fInternalID);
  form->addRow(ItemPageText("External ID:"), fExternalID);
  form->addRow(ItemPageText("Comment/Description:"), fComment);
  layout->addLayout(form, 1);

  auto* colorGroup = new QGroupBox(ItemPageText("Color:"), this);
  auto* colorLayout = new QVBoxLayout(colorGroup);
  fColorPanel = new QLabel(colorGroup);
  fColorPanel->setFixedSize(125, 127);
  fColorPanel->setAlignment(Qt::AlignCenter);
  fColorPanel->setFrameShape(QFrame::Panel);
  fColorSelect = new QPushButton(ItemPageText("Select..."), colorGroup);
  fColorClear = new QPushButton(ItemPageText("Clear"), colorGroup);
  colorLayout->addWidget(fColorPanel);
  colorLayout->addWidget(fColorSelect);
  colorLayout->addWidget(fColorClear);
  colorLayout->addStretch(1);
  auto* pictures = new QVBoxLayout();
  pictures->addWidget(colorGroup);

  auto* iconGroup = new QGroupBox(ItemPageText("Icon:"), this);
  auto* iconLayout = new QVBoxLayout(iconGroup);
  fIconPreview = new QLabel(iconGroup);
  fIconPreview->setFixedSize(122, 122);
  fIconPreview->setAlignment(Qt::AlignCenter);
  fIconSelect = new QPushButton(ItemPageText("Select..."), iconGroup);
  fIconClear = new QPushButton(ItemPageText("Clear"), iconGroup);
  iconLayout->addWidget(fIconPreview);
  iconLayout->addWidget(fIconSelect);
  iconLayout->addWidget(fIconClear);
  pictures->addWidget(iconGroup);
  pictures->addStretch(1);
  layout->addLayout(pictures);
  // Without the run info service the folder stays as it was; an empty folder makes
  // IconPathBelowFolder return paths in full.
  if (auto runInfo = iInstance.GetService<IInstanceRunInfo>()) fIconFolder = runInfo->GetIconFolder();
  // Shift held as the mouse goes down on "Select..." embeds the picture.
  fIconSelect->installEventFilter(this);

  // Title and artist go into the working copy as they are typed.
  connect(fTitle, &QLineEdit::textEdited, this, [this](const QString& iText) {
    // textEdited fires for user input only, so the setText calls in DoLoad do not write back into
    // the item. Because the title and artist are stored here, DoSave has no step for them.
    if (Item()) Item()->SetTitle(iText.toStdString());
  });
  connect(fArtist, &QLineEdit::textEdited, this, [this](const QString& iText) {
    if (Item()) Item()->SetArtist(iText.toStdString());
  });
  connect(fDuration, &QLineEdit::editingFinished, this, [this] { DurationEditingFinished(); });
  connect(fColorSelect, &QPushButton::clicked, this, [this] { SelectItemColor(); });
  connect(fColorClear, &QPushButton::clicked, this, [this] { ClearColor(); });
  connect(fIconSelect, &QPushButton::clicked, this, [this] { SelectIcon(); });
  connect(fIconClear, &QPushButton::clicked, this, [this] { ClearIcon(); });
  ReadColorDialogCustomColors(iInstance);
}

void TGeneralEditPlaylistItemPageForm::DoLoad() {
  const IPlaylistItemPtr& item = Item();
  fTitle->setText(ItemPageString(item->GetTitle()));
  fArtist->setText(ItemPageString(item->GetArtist()));
  fType->setCurrentIndex(static_cast<int>(item->GetItemType()));
  // The text is remembered, not the value, because the field shows whole seconds. A duration of
  // 200.4 seconds appears as "00:03:20", and comparing texts later keeps an untouched field from
  // replacing it with 200.
  fOriginalDurationText = FormatTimeValue("hh:nn:ss", false, item->GetDuration());
  fDuration->setText(ItemPageString(fOriginalDurationText));
  fDuration->setEnabled(item->GetCapabilities().Contains(picEditDuration));
  fEnding->setText(ItemPageString(item->GetEndType()));
  fInternalID->setText(ItemPageString(item->GetDatabaseID()));
  fExternalID->setText(ItemPageString(item->GetExternalID()));
  fComment->setPlainText(ItemPageString(item->GetComment()));
  // This also sets fColor, which DoSave writes back, so it must run on each load or the previous
  // item's color would be saved.
  ShowColor(item->GetColor());
  ShowIcon();
}

// Rewrites the typed duration in the standard form so the user sees how it was understood. The
// item itself is not touched; DoSave parses the field again.
void TGeneralEditPlaylistItemPageForm::DurationEditingFinished() {
  if (!fDuration->isEnabled()) return;
  fDuration->setText(ItemPageString(
      FormatTimeValue("hh:nn:ss", false, StrToDuration(fDuration->text().trimmed().toStdString()))));
}

void TGeneralEditPlaylistItemPageForm::ItemChange(int iDetails) {
  const IPlaylistItemPtr& item = Item();
  // Only changes with the lowest bit of iDetails set concern this page. Items with
  // pioDontUpdateDuration keep the duration field as it stands.
  if (!item || !(iDetails & 1) || item->GetOptions().Contains(pioDontUpdateDuration)) return;
  fDuration->setText(ItemPageString(FormatTimeValue("hh:nn:ss", false, item->GetDuration())));
}

void TGeneralEditPlaylistItemPageForm::DoSave() {
  const IPlaylistItemPtr& item = Item();
  // With no entry selected the index is -1, which is no item type, so the item keeps the one it
  // has.
  if (fType->currentIndex() >= 0) item->SetItemType(static_cast<TPlaylistItemType>(fType->currentIndex()));
  // An untouched duration is not written, so one the item measured meanwhile stays.
  const std::string duration = fDuration->text().trimmed().toStdString();
  if (item->GetCapabilities().Contains(picEditDuration) && duration != fOriginalDurationText)
    item->SetDuration(StrToDuration(duration));
  item->SetEndType(fEnding->text().toStdString());
  item->SetExternalID(fExternalID->text().toStdString());
  item->SetComment(fComment->toPlainText().toStdString());
  // The color chosen on the page lives in fColor until this point, whereas an icon choice is
  // already in the item.
  item->SetColor(fColor);
}

// The single place that changes fColor, so the panel, the "Clear" button and the value to be saved
// stay in step. It does not write to the item.
void TGeneralEditPlaylistItemPageForm::ShowColor(TColor iColor) {
  fColor = iColor;
  if (iColor == clNone) {
    fColorPanel->setAutoFillBackground(false);
    fColorPanel->setStyleSheet(QString());
    fColorPanel->setText(ItemPageText("(not set)"));
    fColorClear->setEnabled(false);
    return;
  }
  // TColor keeps red in the low byte.
  const QColor color(static_cast<int>(iColor & 0xFF), static_cast<int>((iColor >> 8) & 0xFF),
                     static_cast<int>((iColor >> 16) & 0xFF));
  // color.name() gives the usual "#rrggbb" form, so the TColor 0xFF8000, with blue in its high
  // byte, becomes "#0080ff".
  fColorPanel->setStyleSheet(QStringLiteral("background-color: %1;").arg(color.name()));
  fColorPanel->setText(QString());
  fColorClear->setEnabled(true);
}

TGeneralEditPlaylistItemPageForm::~TGeneralEditPlaylistItemPageForm() { WriteColorDialogCustomColors(Instance()); }

void TGeneralEditPlaylistItemPageForm::SelectItemColor() {
  // An item without a color starts the dialog at white, since clNone is a marker and not a color
  // to split into bytes.
  const TColor rgb = fColor == clNone ? RGBToColor(0xFF, 0xFF, 0xFF) : ColorToRGB(fColor);
  QColorDialog dialog(QColor(static_cast<int>(rgb & 0xFF), static_cast<int>(rgb >> 8 & 0xFF), static_cast<int>(rgb >> 16 & 0xFF)),
                      this);
  // Qt's own dialog is used because it is the one that shows and edits the custom color slots this
  // page loads and stores.
  dialog.setOptions(QColorDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return;
  const QColor c = dialog.selectedColor();
  ChooseColor(RGBToColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue())));
}

void TGeneralEditPlaylistItemPageForm::ChooseColor(TColor iColor) { ShowColor(iColor); }

void TGeneralEditPlaylistItemPageForm::ClearColor() { ShowColor(clNone); }

void TGeneralEditPlaylistItemPageForm::SetDefaultFocus() { fTitle->setFocus(); }

// The clicked signal carries no keyboard modifiers, so the Shift state is noted at the mouse press
// that comes before it and read in SelectIcon. The event is passed on, so the button still works
// as usual.
bool TGeneralEditPlaylistItemPageForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fIconSelect && iEvent->type() == QEvent::MouseButtonPress)
    fLastShiftState = (static_cast<QMouseEvent*>(iEvent)->modifiers() & Qt::ShiftModifier) != 0;
  return TBaseEditPlaylistItemPageForm::eventFilter(iWatched, iEvent);
}

void TGeneralEditPlaylistItemPageForm::SelectIcon() {
  std::string patterns;
  // Builds one pattern list from the formats Qt can read here: the first gets "*.", the later ones
  // ";*.", so bmp and png give "*.bmp;*.png".
  for (const QByteArray& format : QImageReader::supportedImageFormats())
    patterns += (patterns.empty() ? "*." : ";*.") + format.toLower().toStdString();
  TFileDialogRequest request;
  request.Title = Translate("Select Icon");
  // Captions and patterns alternate between the bars, so each caption must be followed by its
  // pattern.
  request.Filter = Translate("Pictures") + "|" + patterns + "|" + Translate("All files") + "|*";
  request.Folder = GetDefaultDirectory(Instance().GetConfig(), ddSelectIcon, fIconFolder);
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return;
  // Reading the picture can fail, for instance when the file is gone; the error is shown and the
  // dialog stays usable.
  try {
    ChooseIcon(answer.Files.front(), fLastShiftState);
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
  }
}

// Stores the icon in one of two ways. Embedded, the item carries the picture's bytes and only the
// bare file name; otherwise it carries no bytes and a path, shortened when it lies below the icon
// folder.
void TGeneralEditPlaylistItemPageForm::ChooseIcon(const std::string& iFilename, bool iEmbed) {
  const IPlaylistItemPtr& item = Item();
  if (!item) return;
  {
    TUpdateScope update(*item);
    if (iEmbed) {
      // The file is read before anything is set, so an exception from loading leaves the item's
      // icon as it was.
      item->SetIconData(LoadBytesFromFile(iFilename));
      item->SetIconFilename(std::filesystem::path(iFilename).filename().string());
    } else {
      // Bytes embedded earlier have to go, or the item would hold one picture and name another.
      item->SetIconData({});
      item->SetIconFilename(IconPathBelowFolder(iFilename, fIconFolder));
    }
  }
  ShowIcon();
}

void TGeneralEditPlaylistItemPageForm::ClearIcon() {
  const IPlaylistItemPtr& item = Item();
  if (!item) return;
  {
    // The inner block ends the update before ShowIcon reads the item again.
    TUpdateScope update(*item);
    item->SetIconData({});
    item->SetIconFilename("");
  }
  ShowIcon();
}

void TGeneralEditPlaylistItemPageForm::ShowIcon() {
  // Clearing first leaves the preview blank when there is no item or no picture can be loaded,
  // instead of showing the former icon.
  fIconPreview->clear();
  QImage image;
  if (Item() && LoadItemIconImage(Instance(), image, *Item(), false, fIconPreview->width()))
    fIconPreview->setPixmap(QPixmap::fromImage(image));
}

// ---------------------------------------------------------------- Audio File

TFileEditPlaylistItemPageForm::TFileEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QVBoxLayout(this);
  // Makes a group box with a single edit and returns the edit through oEdit. The two read-only
  // fields are for display and are not written by DoSave.
  auto addGroup = [&](const std::string& iCaption, QLineEdit*& oEdit, bool iReadOnly) {
    auto* group = new QGroupBox(ItemPageText(iCaption), this);
    auto* groupLayout = new QVBoxLayout(group);
    oEdit = new QLineEdit(group);
    oEdit->setReadOnly(iReadOnly);
    groupLayout->addWidget(oEdit);
    layout->addWidget(group);
  };
  addGroup("Filename/URL", fFilename, false);
  addGroup("Backup Filename (managed automatically by database)", fBackupFilename, true);
  addGroup("Cache Filename (managed automatically by database)", fCacheFilename, true);

  auto* age = new QGroupBox(ItemPageText("Maximum Age"), this);
  auto* ageLayout = new QFormLayout(age);
  fMaxAge = new QLineEdit(age);
  fMaxAge->setMaximumWidth(90);
  // The validator limits typing to digits up to 99999999, which fits an int, so ItemPageNumber
  // does not fall back to 0 through overflow.
  fMaxAge->setValidator(new QIntValidator(0, 99999999, fMaxAge));
  fMaxAgeFilename = new QLineEdit(age);
  ageLayout->addRow(ItemPageText("Max. age (minutes):"), fMaxAge);
  ageLayout->addRow(ItemPageText("Alternative Filename:"), fMaxAgeFilename);
  auto* explanation = new QLabel(
      ItemPageText("Player will refuse to load/play the file when the specified file is older than the number of "
                   "minutes. Enter an alternative filename to check a different file than the original file of this "
                   "playlist item."),
      age);
  explanation->setWordWrap(true);
  ageLayout->addRow(explanation);
  layout->addWidget(age);

  auto* levels = new QGroupBox(ItemPageText("Audio Levels"), this);
  auto* levelLayout = new QHBoxLayout(levels);
  // The captions have to follow the first three values of TLevelType, because ShowLevels fills
  // field i with the level whose number is i.
  const char* captions[3] = {"Peak:", "True Peak:", "R128 Loudness:"};
  for (int i = 0; i < 3; ++i) {
    levelLayout->addWidget(new QLabel(ItemPageText(captions[i]), levels));
    fLevels[i] = new QLineEdit(levels);
    fLevels[i]->setReadOnly(true);
    fLevels[i]->setMaximumWidth(80);
    levelLayout->addWidget(fLevels[i]);
  }
  fAnalyze = new QPushButton(ItemPageText("Analyze"), levels);
  levelLayout->addWidget(fAnalyze);
  connect(fAnalyze, &QPushButton::clicked, this, [this] { Analyze(); });
  levelLayout->addStretch(1);
  layout->addWidget(levels);
  layout->addStretch(1);
}

// DoLoad and DoSave use the result of the same cast without testing it, so this page may only be
// loaded with items accepted here.
bool TFileEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  return std::dynamic_pointer_cast<IFilePlaylistItem>(iInfo.Item) != nullptr;
}

void TFileEditPlaylistItemPageForm::DoLoad() {
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(Item());
  fFilename->setText(ItemPageString(file->GetFilename()));
  fBackupFilename->setText(ItemPageString(file->GetBackupFilename()));
  fCacheFilename->setText(ItemPageString(file->GetCacheFilename()));
  const int maxAge = file->GetMaxAge();
  // 0 stands for no limit entered and is shown as an empty field, which ItemPageNumber turns back
  // into 0 on saving.
  fMaxAge->setText(maxAge == 0 ? QString() : QString::number(maxAge));
  fMaxAgeFilename->setText(ItemPageString(file->GetMaxAgeFilename()));
  ShowLevels();
}

// Called on loading, after an analysis and on item changes. It tests the item itself because a
// change can be reported while the page holds none.
void TFileEditPlaylistItemPageForm::ShowLevels() {
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(Item());
  if (!file) return;
  for (int i = 0; i < 3; ++i) {
    const double level = file->GetLevel(static_cast<TLevelType>(i));
    // -1000 is "not measured".
    fLevels[i]->setText(level <= -1000 ? QString() : ItemPageString(FormatItemNumber("%.1f", level)));
  }
}

// Only the levels are refreshed. Reloading the file names as well would overwrite what the user
// has typed but not yet saved.
void TFileEditPlaylistItemPageForm::ItemChange(int) { ShowLevels(); }

void TFileEditPlaylistItemPageForm::Analyze() {
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(Item());
  if (!file) return;
  // One run at a time; the button comes back also when the analysis fails.
  fAnalyze->setEnabled(false);
  // A missing analyzer is raised as an exception too, so each failure takes the same way: a
  // message, then the button and the levels are restored below.
  try {
    auto analyzer =
        std::dynamic_pointer_cast<ILoudnessAnalyzer>(Instance().GetFactory().TryCreateObject(ILoudnessAnalyzer::IID, 0));
    if (!analyzer) throw Exception(Translate("No loudness analyzer available"));
    auto progress = CreateProgressFormIndicator(Instance(), this, Translate("Analyze"), acNoErrors);
    TLoudnessInfo info;
    analyzer->AnalyzeFile(file->CreateFileData(apAnalyze), info, progress);
    // Reached only when the analysis returned normally, so a failed run leaves the item's earlier
    // levels in place.
    for (TLevelType type : {ltPeak, ltTruePeak, ltLoudness}) file->SetLevel(type, info.Levels[type]);
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
  }
  fAnalyze->setEnabled(true);
  ShowLevels();
}

void TFileEditPlaylistItemPageForm::DoSave() {
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(Item());
  file->SetFilename(fFilename->text().trimmed().toStdString());
  file->SetMaxAgeFilename(fMaxAgeFilename->text().trimmed().toStdString());
  file->SetMaxAge(ItemPageNumber(fMaxAge->text()));
}

// ---------------------------------------------------------------- Attributes

TAttributesEditPlaylistItemPageForm::TAttributesEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QVBoxLayout(this);
  // Only the empty layout is made here. The editor depends on the item's database and station, so
  // DoLoad creates it.
  layout->setContentsMargins(0, 0, 0, 0);
}

// Null until the first DoLoad has built the editor, so callers have to test the result.
QTableWidget* TAttributesEditPlaylistItemPageForm::Grid() const { return fEditor ? fEditor->OtherGrid() : nullptr; }

void TAttributesEditPlaylistItemPageForm::AddRow() {
  if (fEditor) fEditor->AddGridRow();
}

// Returns the season names in the order of the station's configuration. The list is empty when
// there is no database access of the expected kind or no station, and also when reading fails,
// which is logged as a warning so that the attribute editor still opens.
std::vector<std::string> ReadDBSeasonNames(IInstanceData& iInstance, const IDBAccessPtr& iAccess,
                                           const std::string& iStation) {
  auto access = std::dynamic_pointer_cast<TDBAccess>(iAccess);
  if (!access || iStation.empty()) return {};
  TDBSeasonConfigArray seasons;
  try {
    LoadDBSeasonConfigs(access->GetAllStationConfigValues(iStation), seasons);
  } catch (const std::exception& e) {
    if (auto log = iInstance.GetSystemLog())
      log->Log(lcWarning, "Attributes: the seasons of station " + iStation + " cannot be read: " + e.what());
    return {};
  }
  std::vector<std::string> names;
  for (const auto& season : seasons) names.push_back(season.Name);
  return names;
}

void TAttributesEditPlaylistItemPageForm::DoLoad() {
  // The editor is bound to the item's database through its constructor, so each load builds a new
  // one. Deleting the old widget also takes it out of the layout.
  delete fEditor;
  IStandardAttributeListPtr databaseAttributes;
  // The item's own database has precedence. The attributes of the dialog's database access are the
  // fallback when the item names no known database or that database supplies none.
  if (auto databases = Instance().GetDatabases())
    if (IDatabasePtr database = databases->FindByUniqueID(Item()->GetDatabase()))
      databaseAttributes = database->GetStandardAttributes();
  auto access = std::dynamic_pointer_cast<TDBAccess>(ItemInfo().DBAccess);
  if (!databaseAttributes && access) databaseAttributes = access->GetStandardAttributes();
  // The season callback captures this reference, the access pointer and a copy of the station, not
  // the page. The copied shared pointer keeps the access alive as long as the callback exists.
  IInstanceData& instance = Instance();
  const std::string station = ItemInfo().CurrentStation;
  fEditor = new TEditAttributesForm(this, instance, instance.GetStandardAttributes(), databaseAttributes,
                                    [&instance, access, station] { return ReadDBSeasonNames(instance, access, station); });
  // Database item attributes are chosen from the item's own database.
  fEditor->SetDBAccess(access);
  // Turns the form from a window of its own into a child widget that the layout can hold. Changing
  // the window flags hides a widget, hence the show() call below.
  fEditor->setWindowFlags(Qt::Widget);
  // The surrounding dialog decides about saving, through DoSave, so the form's own buttons have no
  // role here.
  fEditor->ButtonsPanel()->hide();
  layout()->addWidget(fEditor);
  fEditor->show();
  fEditor->SetValues(Item()->GetAttributes());
  fEditor->SetItem(Item());
}

void TAttributesEditPlaylistItemPageForm::DoSave() {
  // The strings are assigned into the list the item already has; without such a list, or before
  // the first load, nothing is saved.
  IStringsPtr attributes = Item()->GetAttributes();
  if (!attributes || !fEditor) return;
  // The list is replaced as a whole.
  attributes->Assign(fEditor->GetValues());
}

// ---------------------------------------------------------------- Playback

TPlaybackEditPlaylistItemPageForm::TPlaybackEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  fSplitter = new QSplitter(Qt::Vertical, this);
  outer->addWidget(fSplitter);
  auto* upper = new QWidget(fSplitter);
  auto* layout = new QHBoxLayout(upper);
  auto* left = new QVBoxLayout();
  auto* timingGroup = new QGroupBox(ItemPageText("Timing"), this);
  auto* timing = new QFormLayout(timingGroup);
  fTiming = new QComboBox(timingGroup);
  // Filled before the index signal is connected further down, so ApplyTimingRule does not run
  // while controls are still being created. The entries must follow the order of TTiming, as the
  // index is cast to it.
  FillTimingComboBox(*fTiming);
  fFixTime = new QTimeEdit(timingGroup);
  fFixTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  fHourly = new QCheckBox(ItemPageText("hourly"), timingGroup);
  fTimeFrame = new QLineEdit(timingGroup);
  fTimeFrame->setMaximumWidth(70);
  fTimeFrame->setValidator(new QIntValidator(0, 86400, fTimeFrame));
  timing->addRow(ItemPageText("Timing:"), fTiming);
  auto* fix = new QHBoxLayout();
  fix->addWidget(fFixTime);
  fix->addWidget(fHourly);
  fix->addStretch(1);
  timing->addRow(ItemPageText("Fixed time:"), fix);
  auto* frame = new QHBoxLayout();
  frame->addWidget(fTimeFrame);
  frame->addWidget(new QLabel(ItemPageText("seconds"), timingGroup));
  frame->addStretch(1);
  timing->addRow(ItemPageText("Time frame:"), frame);
  left->addWidget(timingGroup);

  fSettings = new QGroupBox(ItemPageText("Settings"), this);
  auto* settings = new QFormLayout(fSettings);
  fFade = new QSpinBox(fSettings);
  // The box works in milliseconds, the item in seconds; DoLoad and DoSave convert by 1000.
  fFade->setRange(0, 30000);
  fFade->setSingleStep(100);
  fFade->setGroupSeparatorShown(false);
  fAmplification = new TItemDecimalSpinBox(fSettings, 2, -32767, 32767, 1.0);
  fAmplification->setWrapping(true);
  fTempo = new TItemDecimalSpinBox(fSettings, 1, -99, 100, 0.1);
  fPitch = new TItemDecimalSpinBox(fSettings, 1, -200, 200, 0.1);
  settings->addRow(ItemPageText("Fade duration (ms):"), fFade);
  fNormalize = new QPushButton(ItemPageText("Normalize"), fSettings);
  auto* amplification = new QHBoxLayout();
  amplification->addWidget(fAmplification, 1);
  amplification->addWidget(fNormalize);
  settings->addRow(ItemPageText("Amplification (dB):"), amplification);
  settings->addRow(ItemPageText("Tempo (%):"), fTempo);
  settings->addRow(ItemPageText("Pitch (%):"), fPitch);
  left->addWidget(fSettings);
  left->addStretch(1);
  layout->addLayout(left);

  auto* optionsGroup = new QGroupBox(ItemPageText("Options"), this);
  auto* optionsLayout = new QVBoxLayout(optionsGroup);
  fOptions = new QListWidget(optionsGroup);
  // Long captions wrap instead of hiding behind a scroll bar.
  fOptions->setWordWrap(true);
  fOptions->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Adds one row per option up to and including pioAutoReload. Rows and options are matched
  // through OptionOfRow alone, here as well as in loading and saving.
  for (int row = 0; OptionOfRow(row) <= pioAutoReload; ++row) {
    auto* entry = new QListWidgetItem(ItemPageText(TEnum<TPlaylistItemOption>::ToCaption(OptionOfRow(row))), fOptions);
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
  }
  optionsLayout->addWidget(fOptions);
  layout->addWidget(optionsGroup, 1);

  // The actions the item runs when it starts and when it stops, edited in the working copy.
  auto* lower = new QWidget(fSplitter);
  auto* lowerLayout = new QHBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  auto actionsGroup = [&](const char* iCaption, TEditActionListForm*& oEditor) {
    auto* group = new QGroupBox(ItemPageText(iCaption), lower);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(2, 2, 2, 2);
    oEditor = new TEditActionListForm(group, iInstance);
    // Two editors side by side: icons alone, the captions as tool tips.
    oEditor->SetToolbarCaptions(false);
    groupLayout->addWidget(oEditor);
    lowerLayout->addWidget(group, 1);
  };
  actionsGroup("Actions on Start", fStartActions);
  actionsGroup("Actions on Stop", fStopActions);
  fSplitter->addWidget(upper);
  fSplitter->addWidget(lower);
  // Only the upper pane takes part in stretching, so the action editors keep their stored height
  // when the dialog grows.
  fSplitter->setStretchFactor(0, 1);
  int lowerHeight = kPlaybackBottomPanelHeight;
  if (auto config = iInstance.GetConfig())
    lowerHeight = config->ReadInteger("preferences", kPlaybackPageSection, "BottomPanelHeight", lowerHeight);
  // A stored height below 60 is raised to 60, so a pane saved as 0 is visible again the next time.
  fSplitter->setSizes({400, std::max(60, lowerHeight)});

  fLoudnessAnalyzer =
      std::dynamic_pointer_cast<ILoudnessAnalyzer>(iInstance.GetFactory().TryCreateObject(ILoudnessAnalyzer::IID, 0));
  connect(fNormalize, &QPushButton::clicked, this, [this] { Normalize(); });
  connect(fTiming, &QComboBox::currentIndexChanged, this, [this] { ApplyTimingRule(); });
  // Amplification, tempo and pitch go into the working copy as they change.
  connect(fAmplification, &QDoubleSpinBox::valueChanged, this, [this](double iValue) {
    // fLoading is set while code fills the box. Without the test, a gain of -3.456 would be shown
    // as -3.46 and the rounded number written straight back to the item.
    if (!fLoading && Item()) Item()->SetAmplification(iValue);
  });
  connect(fTempo, &QDoubleSpinBox::valueChanged, this, [this](double iValue) {
    // Tempo and pitch apply to cueable items only; for others the boxes merely show 0, which must
    // not get into the item.
    if (!fLoading && Item() && Item()->IsCueable()) Item()->SetTempo(iValue);
  });
  connect(fPitch, &QDoubleSpinBox::valueChanged, this, [this](double iValue) {
    if (!fLoading && Item() && Item()->IsCueable()) Item()->SetPitch(iValue);
  });
}

// Pane 1 holds the action editors. Its height is stored on each destruction of the page, also when
// the dialog was cancelled.
TPlaybackEditPlaylistItemPageForm::~TPlaybackEditPlaylistItemPageForm() {
  if (auto config = Instance().GetConfig())
    config->WriteInteger("preferences", kPlaybackPageSection, "BottomPanelHeight", fSplitter->sizes().value(1));
}

TPlaylistItemOption TPlaybackEditPlaylistItemPageForm::OptionOfRow(int iRow) {
  // "Hourly fixed time" is the "hourly" check box, not a row.
  return static_cast<TPlaylistItemOption>(iRow < static_cast<int>(pioHourlyFixTime) ? iRow : iRow + 1);
}

// The fixed time and "hourly" go with hard and soft timing, the time frame with soft timing alone.
// Only the enabled state changes: the values stay in the controls and DoSave writes them in either
// case.
void TPlaybackEditPlaylistItemPageForm::ApplyTimingRule() {
  const int timing = fTiming->currentIndex();
  const bool fixed = timing == timHard || timing == timSoft;
  fFixTime->setEnabled(fixed);
  fHourly->setEnabled(fixed);
  fTimeFrame->setEnabled(timing == timSoft);
}

void TPlaybackEditPlaylistItemPageForm::DoLoad() {
  const IPlaylistItemPtr& item = Item();
  fLoading = true;
  fTiming->setCurrentIndex(static_cast<int>(item->GetTiming()));
  const double fixTime = item->GetFixTime();
  // The fixed time is counted in days, so the fraction is the time of day: 0.25 becomes 21600000
  // milliseconds, or 06:00:00. A fraction that rounds up to the full 86400000 would be an invalid
  // QTime, and the remainder turns it into midnight.
  const double dayPart = fixTime - std::floor(fixTime);
  fFixTime->setTime(QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::lround(dayPart * kSecondsPerDay * 1000)) %
                                                    86400000));
  const TPlaylistItemOptions options = item->GetOptions();
  fHourly->setChecked(options.Contains(pioHourlyFixTime));
  const int timeFrame = item->GetFixTimeFrame();
  // Values below 1 mean that there is no frame to show; the empty field is saved as 0.
  fTimeFrame->setText(timeFrame < 1 ? QString() : QString::number(timeFrame));
  for (int row = 0; row < fOptions->count(); ++row)
    fOptions->item(row)->setCheckState(options.Contains(OptionOfRow(row)) ? Qt::Checked : Qt::Unchecked);
  const bool playable = item->IsPlayable();
  // Cueable is counted only together with playable, so tempo and pitch are never enabled inside a
  // disabled settings group.
  const bool cueable = playable && item->IsCueable();
  fSettings->setEnabled(playable);
  SetControlEnabledColor(*fSettings, playable);
  if (playable) {
    fFade->setValue(static_cast<int>(std::lround(item->GetFadeDuration() * 1000)));
    fAmplification->setValue(item->GetAmplification());
  }
  fTempo->setEnabled(cueable);
  fPitch->setEnabled(cueable);
  fTempo->setValue(cueable ? item->GetTempo() : 0.0);
  fPitch->setValue(cueable ? item->GetPitch() : 0.0);
  // Normalizing needs both a file to measure and an analyzer, which may be absent from this
  // installation.
  fNormalize->setEnabled(item->IsFile() && fLoudnessAnalyzer);
  fLoading = false;
  // Called directly because setCurrentIndex sends no signal when the new item has the same timing
  // as the one shown before.
  ApplyTimingRule();
  // The editors receive the item's own action lists and work on them directly, which is why DoSave
  // has no step for actions and DoRelease has to take the lists away.
  fStartActions->SetActionList(item->GetStartActions());
  fStopActions->SetActionList(item->GetStopActions());
}

// Refreshes gain, tempo and pitch only, the values this page also writes at once. Timing and
// options may hold unsaved input and are left alone.
void TPlaybackEditPlaylistItemPageForm::ItemChange(int) {
  const IPlaylistItemPtr& item = Item();
  if (!item || !item->IsPlayable()) return;
  fLoading = true;
  fAmplification->setValue(item->GetAmplification());
  if (item->IsCueable()) {
    fTempo->setValue(item->GetTempo());
    fPitch->setValue(item->GetPitch());
  }
  fLoading = false;
}

void TPlaybackEditPlaylistItemPageForm::Normalize() {
  const IPlaylistItemPtr& item = Item();
  if (!item || !item->IsFile()) return;
  // Disabled during the run so that a second click cannot start another one while the progress
  // display handles events.
  fNormalize->setEnabled(false);
  try {
    NormalizeFileItem(Instance(), item, CreateProgressFormIndicator(Instance(), this, Translate("Normalize"), acNoErrors));
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
  }
  // The item was already found to be a file above, so only the analyzer decides whether the button
  // comes back.
  fNormalize->setEnabled(fLoudnessAnalyzer != nullptr);
  // The change message follows later; the page shows the new gain at once.
  fLoading = true;
  fAmplification->setValue(item->GetAmplification());
  fLoading = false;
}

void TPlaybackEditPlaylistItemPageForm::DoRelease() {
  // Without this the editors would go on holding the lists of an item the page has let go.
  fStartActions->SetActionList(nullptr);
  fStopActions->SetActionList(nullptr);
}

void TPlaybackEditPlaylistItemPageForm::DoSave() {
  const IPlaylistItemPtr& item = Item();
  // An index of -1 means no selection and leaves the item's timing unchanged.
  if (fTiming->currentIndex() >= 0) item->SetTiming(static_cast<TTiming>(fTiming->currentIndex()));
  // Turns milliseconds since midnight into a fraction of a day, the reverse of DoLoad: 06:00:00 is
  // 21600000 / 86400000 = 0.25.
  item->SetFixTime(fFixTime->time().msecsSinceStartOfDay() / (kSecondsPerDay * 1000));
  item->SetFixTimeFrame(ItemPageNumber(fTimeFrame->text()));
  if (item->IsPlayable()) {
    // A typed value that was not yet taken counts as well.
    fFade->interpretText();
    // Back to seconds: 2500 in the box is stored as 2.5.
    item->SetFadeDuration(fFade->value() / 1000.0);
    // A typed gain reaches the copy through the edit's change; the shown
    // value is rounded to two decimals and must not replace a finer one.
    fAmplification->interpretText();
    // The same condition as in DoLoad, which puts 0 into these boxes for items that cannot be
    // cued; saving that 0 would alter the item.
    if (item->IsCueable()) {
      fTempo->interpretText();
      fPitch->interpretText();
      item->SetTempo(fTempo->value());
      item->SetPitch(fPitch->value());
    }
  }
  // The set is built from the check marks, so clearing a mark removes the option. The "hourly" box
  // is added separately because it has no row.
  TPlaylistItemOptions options;
  for (int row = 0; row < fOptions->count(); ++row)
    if (fOptions->item(row)->checkState() == Qt::Checked) options.Include(OptionOfRow(row));
  if (fHourly->isChecked()) options.Include(pioHourlyFixTime);
  item->SetOptions(options);
}

// ---------------------------------------------------------------- registration

void DescribeItemPages(TModuleDescription& d) {
  // The dialog orders its tabs by priority; this order settles equal ones.
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID, EditPlaylistItemPageAdapter<TGeneralEditPlaylistItemPageForm>, 0);
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID, EditPlaylistItemPageAdapter<TAttributesEditPlaylistItemPageForm>,
                    0);
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID, EditPlaylistItemPageAdapter<TFileEditPlaylistItemPageForm>, 0);
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID, EditPlaylistItemPageAdapter<TPlaybackEditPlaylistItemPageForm>, 0);
}

}  // namespace skarvel

/*
 * Builds the controls for one output format and links each to a named setting. The chosen format
 * decides which of them can be edited: FormatChanged runs on each change of the format box and
 * once more after loading. It compares the box's index with the format constants, so the items
 * must stand in the order of the enumeration.
 */
#include "modules/BassAudio/GUI/EncoderSettingsConfigForm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString EncoderFormText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Adds the captions by ascending index, so an item's position equals the index in the
// enumeration's description. Sorting or filtering the items would break the comparison in
// FormatChanged.
template <class E>
void EncoderFormFillEnum(QComboBox& ioBox) {
  const TEnumTypeInfo& type = DescribeEnum(E{});
  for (int i = 0; i < type.Count(); ++i) ioBox.addItem(EncoderFormText(type.Caption(i)));
}

}  // namespace

TBassFileEncoderSettingsConfigForm::TBassFileEncoderSettingsConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                       IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(EncoderFormText("Configure Output File Format"));
  auto* layout = new QVBoxLayout(MainPanel());
  auto* pages = new QTabWidget(MainPanel());
  layout->addWidget(pages);
  auto* general = new QWidget(pages);
  auto* generalLayout = new QVBoxLayout(general);

  auto* formatGroup = new QGroupBox(EncoderFormText("File Format"), general);
  auto* formatLayout = new QVBoxLayout(formatGroup);
  fAudioFormat = new QComboBox(formatGroup);
  fAudioFormat->setMaxVisibleItems(32);
  EncoderFormFillEnum<TEncoderFileFormat>(*fAudioFormat);
  formatLayout->addWidget(fAudioFormat);
  generalLayout->addWidget(formatGroup);

  auto* options = new QGroupBox(EncoderFormText("Options"), general);
  auto* grid = new QGridLayout(options);
  fBitrate = new QComboBox(options);
  // Editable, so a rate outside the list can be typed in.
  fBitrate->setEditable(true);
  for (const char* rate : {"32", "40", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320",
                           "384"})
    fBitrate->addItem(rate);
  // The first item added to an empty combo box becomes current, which would leave "32" in the
  // edit; this sets the initial text to 128.
  fBitrate->setEditText("128");
  fMode = new QComboBox(options);
  EncoderFormFillEnum<TEncoderStereoMode>(*fMode);
  fEncoderOptions = new QLineEdit(options);
  fFileExtension = new QLineEdit(options);
  fFileExtension->setMaximumWidth(80);
  fMimeType = new QLineEdit(options);
  grid->addWidget(new QLabel(EncoderFormText("Bit rate:"), options), 0, 0);
  grid->addWidget(fBitrate, 0, 1);
  grid->addWidget(new QLabel(EncoderFormText("Mode:"), options), 1, 0);
  grid->addWidget(fMode, 1, 1);
  grid->addWidget(new QLabel(EncoderFormText("Encoder options:"), options), 2, 0);
  grid->addWidget(fEncoderOptions, 2, 1, 1, 2);
  grid->addWidget(new QLabel(EncoderFormText("File extension:"), options), 3, 0);
  grid->addWidget(fFileExtension, 3, 1);
  grid->addWidget(new QLabel(EncoderFormText("required for custom format, empty = default"), options), 3, 2);
  grid->addWidget(new QLabel(EncoderFormText("MIME type:"), options), 4, 0);
  grid->addWidget(fMimeType, 4, 1, 1, 2);
  generalLayout->addWidget(options);
  generalLayout->addStretch(1);
  pages->addTab(general, EncoderFormText("General"));

  Link(fAudioFormat, "AudioFormat");
  Link(fBitrate, "Bitrate");
  Link(fMode, "Mode");
  Link(fEncoderOptions, "EncoderOptions");
  Link(fFileExtension, "FileExtension");
  Link(fMimeType, "MimeType");
  // Connected last: filling the format box above already changes its index, at a time when the bit
  // rate box and the options edit that FormatChanged uses do not exist yet.
  connect(fAudioFormat, &QComboBox::currentIndexChanged, this, [this] { FormatChanged(); });
}

// Loading a format that is already current emits no index change, so the enabled states are set
// here in any case.
void TBassFileEncoderSettingsConfigForm::AfterLoad() { FormatChanged(); }

void TBassFileEncoderSettingsConfigForm::FormatChanged() {
  // The text of a disabled edit stays and is stored with the rest.
  const int format = fAudioFormat->currentIndex();
  // A range test, so the lossy formats must stay contiguous from effMP3 to effOpus. For effCustom
  // it is false: the bit rate is disabled while the options stay enabled.
  const bool lossy = format >= effMP3 && format <= effOpus;
  fBitrate->setEnabled(lossy);
  fEncoderOptions->setEnabled(lossy || format == effCustom);
}

}  // namespace skarvel

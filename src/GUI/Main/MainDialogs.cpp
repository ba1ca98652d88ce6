/*
 * Builds the about box and the clock dialog in code, with child widgets owned by their dialog
 * through Qt's parent links. The about box is filled once in its constructor and changes nothing.
 * The clock dialog starts its pickers from FakeNow, the corrected clock, and both Set and Reset
 * end in Correct, which hands a difference in days against the computer's time to the runtime
 * state and closes the dialog as accepted. Cancel rejects and leaves the correction in force.
 */
#include "GUI/Main/MainDialogs.h"

#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "Classes/core/Clock.h"
#include "Classes/core/FileTimes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "Instance/services/InstanceRuntimeState.h"

namespace skarvel {

namespace {

QString QText(const std::string& iText) { return QString::fromStdString(iText); }
QString QTr(const std::string& iText) { return QText(Translate(iText)); }

// The libraries the program stands on, with their projects' addresses.
constexpr std::pair<const char*, const char*> kCreditedLibraries[] = {
    {"Qt", "https://www.qt.io"},
    {"FFmpeg", "https://ffmpeg.org"},
    {"PortAudio", "https://www.portaudio.com"},
    {"libcurl", "https://curl.se"},
    {"OpenSSL", "https://www.openssl.org"},
    {"SQLite", "https://www.sqlite.org"},
    {"zlib", "https://zlib.net"},
    {"TagLib", "https://taglib.org"},
    {"libebur128", "https://github.com/jiixyj/libebur128"},
};

// Starts from the label's own font, so family and style stay those of the application and just
// size and weight change. The size is in pixels and does not follow the screen's font resolution
// as points would.
QLabel* SizedLabel(QWidget* iParent, const std::string& iText, int iPixels, bool iBold) {
  auto* label = new QLabel(QText(iText), iParent);
  QFont font = label->font();
  font.setPixelSize(iPixels);
  font.setBold(iBold);
  label->setFont(font);
  return label;
}

}  // namespace

std::string ProgramBuildDateText(const std::string& iProgramFile) {
  int64_t stamp = 0;
  if (iProgramFile.empty() || !TryGetFileChangeStamp(iProgramFile, stamp)) return {};
  // The stamp counts nanoseconds from the Unix epoch. Floor, unlike a plain division, keeps a
  // stamp before 1970 on the earlier second: -1 ns becomes second -1, not 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(std::chrono::nanoseconds(stamp));
  return FormatDateTimeText("yyyy-mm-dd hh:nn:ss", UnixTimeToLocalDateTime(seconds.count()));
}

TAboutForm::TAboutForm(QWidget* iOwner, IInstanceData& iInstance) : QDialog(iOwner) {
  setWindowTitle(QText(TranslateFmt("About %s...", {"Skarvel"})));
  setWindowFlag(Qt::Tool);
  auto* layout = new QVBoxLayout(this);

  auto* top = new QHBoxLayout();
  auto* logo = new QLabel(this);
  try {
    logo->setPixmap(TSVGCache::Instance().CreateImageList(64, {"skarvel\\main"}).front().pixmap(64, 64));
  } catch (const std::exception&) {
    // A catalogue without the logo leaves the texts alone.
  }
  top->addWidget(logo, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->addWidget(SizedLabel(this, "Skarvel", 21, true));
  fVersion = SizedLabel(this, Translate("Version") + " " + GetProgramVersionString(true, true), 16, false);
  texts->addWidget(fVersion);
  // With the error_code overload a link that cannot be read gives an empty path instead of an
  // exception. ProgramBuildDateText answers that with an empty text, so the label stays blank and
  // the dialog still opens.
  std::error_code error;
  const std::string program = std::filesystem::read_symlink("/proc/self/exe", error).string();
  fBuildDate = SizedLabel(this, ProgramBuildDateText(program), 11, false);
  texts->addWidget(fBuildDate);
  texts->addStretch();
  top->addLayout(texts, 1);
  layout->addLayout(top);

  fTabs = new QTabWidget(this);
  fCredits = new QListWidget(fTabs);
  fCredits->addItem(QTr("Skarvel, radio automation and playout for Linux."));
  fCredits->addItem(QTr("Written by the Skarvel developers."));
  fCredits->addItem(QString());
  fCredits->addItem(QTr("Using code portions from the following projects:"));
  fCredits->addItem(QString());
  for (const auto& [name, address] : kCreditedLibraries)
    fCredits->addItem(QText(std::string("* ") + name + " - " + address));
  fTabs->addTab(fCredits, QTr("Credits"));
  fLocalization = new QListWidget(fTabs);
  // The active catalogue's header is the translation of the empty text.
  const std::string header = Translate("");
  if (header.empty()) {
    fLocalization->addItem(QTr("English (built in)"));
  } else {
    // One row per header line. SkipEmptyParts drops the empty piece that a closing line break
    // would leave, so "A\nB\n" gives two rows.
    for (const QString& line : QText(header).split('\n', Qt::SkipEmptyParts)) fLocalization->addItem(line);
  }
  fTabs->addTab(fLocalization, QTr("Localization"));
  layout->addWidget(fTabs, 1);

  auto* note = new QLabel(QText(TranslateFmt("Station folder: %s", {iInstance.GetRootFolder()})), this);
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton(QTr("Close"), QDialogButtonBox::RejectRole);
  close->setDefault(true);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(505, 414);
}

TAdjustTimeForm::TAdjustTimeForm(QWidget* iOwner, IInstanceData& iInstance) : QDialog(iOwner), fInstance(iInstance) {
  setWindowTitle(QTr("Adjust Internal Time"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout();
  // The pickers are filled once and do not run on while the dialog is open. The moment they show
  // counts from the click on Set.
  const TDateTimeParts now = DecodeDateTime(fInstance.FakeNow());
  fTime = new QTimeEdit(QTime(now.Hour, now.Minute, now.Second), this);
  fTime->setDisplayFormat("HH:mm:ss");
  fDate = new QDateEdit(QDate(now.Year, now.Month, now.Day), this);
  fDate->setDisplayFormat("yyyy-MM-dd");
  fDate->setCalendarPopup(true);
  fields->addRow(QTr("Time:"), fTime);
  fields->addRow(QTr("Date:"), fDate);
  layout->addLayout(fields);
  auto* buttons = new QDialogButtonBox(this);
  fSet = buttons->addButton(QTr("Set"), QDialogButtonBox::AcceptRole);
  fReset = buttons->addButton(QTr("Reset"), QDialogButtonBox::ResetRole);
  fCancel = buttons->addButton(QTr("Cancel"), QDialogButtonBox::RejectRole);
  fSet->setDefault(true);
  // The buttons are connected one by one because ResetRole has no dialog-wide signal such as
  // accepted or rejected. Set and Reset close the dialog through Correct.
  connect(fSet, &QPushButton::clicked, this, [this] { SetClicked(); });
  connect(fReset, &QPushButton::clicked, this, [this] { ResetClicked(); });
  connect(fCancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(buttons);
}

TDateTime TAdjustTimeForm::PickedDateTime() const {
  const QDate d = fDate->date();
  const QTime t = fTime->time();
  TDateTime value = 0;
  TryEncodeDateTime({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), 0}, value);
  return value;
}

// Picking 12:00 while the computer says 11:00 gives 1/24 of a day. With a correction of 1/24
// already in force the result is the same, as Now leaves it out.
void TAdjustTimeForm::SetClicked() {
  // Against the uncorrected local time: the correction in force is replaced, not added to.
  Correct(PickedDateTime() - Now());
}

void TAdjustTimeForm::ResetClicked() { Correct(0); }

// The correction is stored before accept, so a caller that runs the dialog modally finds the new
// clock in force when exec returns. The main window relies on this when it redraws its clock.
void TAdjustTimeForm::Correct(TDateTime iCorrection) {
  fInstance.RequireService<IInstanceRuntimeState>()->SetTimeCorrection(iCorrection);
  accept();
}

}  // namespace skarvel

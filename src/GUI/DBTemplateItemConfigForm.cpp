/*
 * Edits a template item on three tabbed pages and moves its values between the item and the
 * widgets. The constructor builds the pages, DoLoad fills them from Item() and DoSave writes them
 * back, each after the inherited step. Pickers work in seconds within a day, while the fixed time
 * is a signed fraction of a day whose sign carries the "before top of the hour" box. UpdateEnabled
 * greys out the inputs that the chosen timing or the infinite box makes irrelevant.
 */
#include "GUI/DBTemplateItemConfigForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

#include "GUI/CheckList.h"
#include "GUI/SelectionLists.h"
#include "GUI/Translate.h"

namespace skarvel {

namespace {

QString TemplateItemText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

QTimeEdit* TemplateItemTimeEdit(QWidget* iParent) {
  auto* edit = new QTimeEdit(iParent);
  edit->setDisplayFormat("HH:mm:ss");
  return edit;
}

// Seconds within a day, as the pickers show them.
QTime TemplateItemTime(double iSeconds) {
  // The sign is dropped because a fixed time may be negative, and rounding absorbs the small error
  // of multiplying a day fraction by 86400. Whole days wrap: 90000 seconds show as 01:00:00.
  const int whole = static_cast<int>(std::lround(std::fabs(iSeconds))) % 86400;
  return QTime(0, 0).addSecs(whole);
}

// The inverse of TemplateItemTime, always from 0 to 86399, so the caller has to put back a sign.
double TemplateItemSeconds(const QTime& iTime) { return QTime(0, 0).secsTo(iTime); }

}  // namespace

TBaseDBTemplateItemConfigForm::TBaseDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                             IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(TemplateItemText("Edit Template Item"));
  auto* layout = new QVBoxLayout(MainPanel());
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);

  auto* general = new QWidget(fPages);
  fGeneralLayout = new QVBoxLayout(general);
  auto* duration = new QGroupBox(TemplateItemText("Duration"), general);
  auto* durationGrid = new QGridLayout(duration);
  fDuration = TemplateItemTimeEdit(duration);
  fInfinite = new QCheckBox(TemplateItemText("Infinite/fill"), duration);
  fOverflow = TemplateItemTimeEdit(duration);
  durationGrid->addWidget(fDuration, 0, 0);
  durationGrid->addWidget(fInfinite, 0, 1);
  durationGrid->addWidget(new QLabel(TemplateItemText("Overflow by:"), duration), 1, 0);
  durationGrid->addWidget(fOverflow, 1, 1);
  fGeneralLayout->addWidget(duration);
  fGeneralLayout->addStretch(1);
  fPages->addTab(general, TemplateItemText("General"));

  auto* settings = new QWidget(fPages);
  auto* grid = new QGridLayout(settings);
  fTiming = new QComboBox(settings);
  FillTimingComboBox(*fTiming);
  fFixTime = TemplateItemTimeEdit(settings);
  fBeforeTopOfHour = new QCheckBox(TemplateItemText("before top of the hour"), settings);
  fTimeFrame = new QLineEdit(settings);
  fOptions = new TCheckList(settings);
  const TEnumTypeInfo& options = DescribeEnum(TDBTemplateItemOption{});
  fOptions->SetMembers(options, options.AllValues());
  grid->addWidget(new QLabel(TemplateItemText("Timing:"), settings), 0, 0);
  grid->addWidget(fTiming, 0, 1, 1, 2);
  grid->addWidget(new QLabel(TemplateItemText("Fixed time:"), settings), 1, 0);
  grid->addWidget(fFixTime, 1, 1);
  grid->addWidget(fBeforeTopOfHour, 1, 2);
  grid->addWidget(new QLabel(TemplateItemText("Time frame:"), settings), 2, 0);
  grid->addWidget(fTimeFrame, 2, 1);
  grid->addWidget(new QLabel(TemplateItemText("Options"), settings), 3, 0);
  grid->addWidget(fOptions, 4, 0, 1, 3);
  fPages->addTab(settings, TemplateItemText("Settings"));

  auto* replacement = new QWidget(fPages);
  auto* replacementLayout = new QGridLayout(replacement);
  fReplaceTitle = new QLineEdit(replacement);
  replacementLayout->addWidget(new QLabel(TemplateItemText("Title:"), replacement), 0, 0);
  replacementLayout->addWidget(fReplaceTitle, 0, 1);
  replacementLayout->setRowStretch(1, 1);
  fPages->addTab(replacement, TemplateItemText("Replacement"));
  // The title goes through Link, which is why DoLoad and DoSave have no line for it.
  Link(fReplaceTitle, "ReplaceTitle");

  connect(fInfinite, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(fTiming, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabled(); });
}

// Exactly one of duration and overflow can be edited at a time. Disabled inputs keep their values,
// and DoSave still writes them.
void TBaseDBTemplateItemConfigForm::UpdateEnabled() {
  fDuration->setEnabled(!fInfinite->isChecked());
  fOverflow->setEnabled(fInfinite->isChecked());
  // The combo index is used directly as a TTiming ordinal, here and in DoLoad and DoSave, so the
  // list must stay in the enum's order. With no selection the index is -1 and the fixed time
  // inputs are disabled.
  const int timing = fTiming->currentIndex();
  fFixTime->setEnabled(timing == timHard || timing == timSoft);
  fBeforeTopOfHour->setEnabled(timing == timHard || timing == timSoft);
  fTimeFrame->setEnabled(timing == timSoft);
}

void TBaseDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  IDBTemplateItemPtr item = Item();
  // Without an item only the inherited part is loaded and the widgets stay as they were.
  if (!item) return;
  fDuration->setTime(TemplateItemTime(item->GetDuration()));
  fInfinite->setChecked(item->GetInfinite());
  fOverflow->setTime(TemplateItemTime(item->GetExtraDuration()));
  fTiming->setCurrentIndex(item->GetTiming());
  const TDateTime fixTime = item->GetFixTime();
  // For example, -300/86400 of a day becomes -300 seconds: the picker shows 00:05:00 and the box
  // below is checked because the value is negative.
  fFixTime->setTime(TemplateItemTime(fixTime * 86400.0));
  fBeforeTopOfHour->setChecked(fixTime < 0);
  const int frame = item->GetFixTimeFrame();
  // Frames below 1 show as an empty field, which DoSave turns back into 0.
  fTimeFrame->setText(frame < 1 ? QString() : QString::number(frame));
  TOrdinalSet options;
  // The check list takes a plain ordinal set, so each set bit becomes a member: bits 5 (binary
  // 101) gives ordinals 0 and 2.
  const uint64_t bits = item->GetOptions().Bits();
  for (int i = 0; i < 64; ++i)
    if ((bits >> i) & 1) options.Include(i);
  fOptions->SetChecked(options);
  // The signals fire only when a value differs from the one already in the widget, so an item that
  // matches the freshly built form needs this explicit call.
  UpdateEnabled();
}

void TBaseDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  IDBTemplateItemPtr item = Item();
  if (!item) return;
  item->SetDuration(TemplateItemSeconds(fDuration->time()));
  item->SetInfinite(fInfinite->isChecked());
  item->SetExtraDuration(TemplateItemSeconds(fOverflow->time()));
  item->SetTiming(static_cast<TTiming>(fTiming->currentIndex()));
  const double fixTime = TemplateItemSeconds(fFixTime->time()) / 86400.0;
  // DoLoad took the sign away for the picker; it is restored from the box here.
  item->SetFixTime(fBeforeTopOfHour->isChecked() ? -fixTime : fixTime);
  bool number = false;
  const int frame = fTimeFrame->text().trimmed().toInt(&number);
  // Text that is not a whole number, an empty field included, is stored as 0.
  item->SetFixTimeFrame(number ? frame : 0);
  const TOrdinalSet checked = fOptions->Checked(TOrdinalSet());
  TDBTemplateItemOptions options;
  // tioExpandLogVariables is the upper bound of the copy: an option declared after it would be
  // lost on saving unless this bound moves along.
  for (int i = 0; i <= tioExpandLogVariables; ++i)
    if (checked.Contains(i)) options.Include(static_cast<TDBTemplateItemOption>(i));
  item->SetOptions(options);
}

}  // namespace skarvel

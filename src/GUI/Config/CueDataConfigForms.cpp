/*
 * Edit forms for cue entries, standard attributes and automix rules, all built on one pattern.
 * DescribeForm names the interface a form edits, the constructor builds the widgets, DoLoad copies
 * the object into them and DoSave copies them back, with derived forms running the inherited step
 * first. Fields passed to Link are bound by property name and have no copying code here; the
 * others are moved by hand. The casts of Object() rely on the interface that DescribeForm names.
 * DescribeCueDataConfigForms finally enters the forms into the module description.
 */
#include "GUI/Config/CueDataConfigForms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

#include "Classes/core/TimeValues.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Item/AttributeEditor.h"
#include "GUI/Item/SmallDialogs.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "Instance/core/Modules.h"
#include "Playlist/ActionsCueDataItem.h"
#include "Playlist/Actions.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

namespace {

QString CueFormText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

constexpr int kMillisecondsPerDay = 86400000;

// The validator stops keystrokes that can't lead to a number in range, but an empty field counts
// as unfinished rather than wrong and can still stand in the edit. The edit is the validator's
// parent and deletes it.
QLineEdit* DigitsEdit(QWidget* iParent, bool iSigned) {
  auto* edit = new QLineEdit(iParent);
  edit->setValidator(new QIntValidator(iSigned ? -1000000 : 0, 1000000, edit));
  edit->setMaximumWidth(120);
  return edit;
}

}  // namespace

// ---------------------------------------------------------------- cue data entries

TMillisecondsSpinBox::TMillisecondsSpinBox(QWidget* iParent) : QSpinBox(iParent) {
  // Only the fraction of a second lives here; whole seconds belong to the time edit beside it.
  setRange(0, 999);
  // Typed digits are shown with three places once the edit is left.
  connect(this, &QSpinBox::editingFinished, this, [this] { lineEdit()->setText(textFromValue(value())); });
}

// Pads to three digits so the number reads as decimals of a second: 7 becomes "007", 50 becomes
// "050".
QString TMillisecondsSpinBox::textFromValue(int iValue) const {
  return QStringLiteral("%1").arg(iValue, 3, 10, QLatin1Char('0'));
}

void TBaseCueDataItemConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ICueDataItem>(); }

TBaseCueDataItemConfigForm::TBaseCueDataItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                       void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(CueFormText("Edit Cue Data"));
  auto* layout = new QVBoxLayout(MainPanel());
  // Has to exist before the first AddTab call, which puts its page into it.
  fTabs = new QTabWidget(MainPanel());
  layout->addWidget(fTabs);
  fGeneral = AddTab("General");
  auto* form = new QFormLayout();
  auto* time = new QHBoxLayout();
  fPosition = new QTimeEdit(fGeneral);
  fPosition->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  fMilliseconds = new TMillisecondsSpinBox(fGeneral);
  time->addWidget(fPosition);
  time->addWidget(fMilliseconds);
  time->addStretch(1);
  form->addRow(CueFormText("Time:"), time);
  static_cast<QVBoxLayout*>(fGeneral->layout())->addLayout(form);
}

// The new layout installs itself on the tab. Callers cast tab->layout() to QVBoxLayout with
// static_cast, so another layout type here would break them without a compiler error.
QWidget* TBaseCueDataItemConfigForm::AddTab(const std::string& iCaption) {
  auto* tab = new QWidget(fTabs);
  new QVBoxLayout(tab);
  fTabs->addTab(tab, CueFormText(iCaption));
  return tab;
}

void TBaseCueDataItemConfigForm::DoLoad() {
  inherited::DoLoad();
  auto item = std::dynamic_pointer_cast<ICueDataItem>(Object());
  // Whole milliseconds of the position, within one day.
  const long long total = std::llround(std::max(0.0, item->GetPosition()) * 1000.0) % kMillisecondsPerDay;
  // The position is split at the second: 3725.25 s is 3725250 ms, so the time edit gets 3725000
  // ms, shown as 01:02:05, and the spin box gets 250. A negative position was raised to 0 above,
  // and 90000 s (25 hours) wraps to 01:00:00.
  fPosition->setTime(QTime::fromMSecsSinceStartOfDay(static_cast<int>(total - total % 1000)));
  fMilliseconds->setValue(static_cast<int>(total % 1000));
}

void TBaseCueDataItemConfigForm::DoSave() {
  inherited::DoSave();
  const QTime time = fPosition->time();
  const int seconds = time.hour() * 3600 + time.minute() * 60 + time.second();
  // Reverses the split made in DoLoad: 01:02:05 with 250 gives 3725 + 0.25. Dividing by 1000.0
  // matters, since integer division would turn every fraction into 0.
  std::dynamic_pointer_cast<ICueDataItem>(Object())->SetPosition(seconds + fMilliseconds->value() / 1000.0);
}

void TTrackCueDataItemConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ITrackCueDataItem>(); }

TTrackCueDataItemConfigForm::TTrackCueDataItemConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                         void* iData)
    : TBaseCueDataItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* form = new QFormLayout();
  fTitle = new QLineEdit(General());
  fArtist = new QLineEdit(General());
  fFilename = new QLineEdit(General());
  fDatabaseID = new QLineEdit(General());
  fType = new QComboBox(General());
  fType->setMaxVisibleItems(20);
  // DoLoad and DoSave cast between the combo index and TPlaylistItemType, so the entries must
  // stand in the order of the enum's values.
  FillItemTypeComboBox(iInstance, *fType);
  form->addRow(CueFormText("Title:"), fTitle);
  form->addRow(CueFormText("Artist:"), fArtist);
  form->addRow(CueFormText("Filename:"), fFilename);
  form->addRow(CueFormText("ID:"), fDatabaseID);
  form->addRow(CueFormText("Type:"), fType);
  // The base constructor already put the time row into this layout, so these rows land below it,
  // and the stretch keeps them together at the top.
  auto* general = static_cast<QVBoxLayout*>(General()->layout());
  general->addLayout(form);
  general->addStretch(1);
  // The names are plain strings that the compiler can't check; renaming a property of the entry
  // means changing it here too.
  Link(fTitle, "Title");
  Link(fArtist, "Artist");
  Link(fFilename, "Filename");
  Link(fDatabaseID, "DatabaseID");

  QWidget* attributes = AddTab("Attributes");
  fEditAttributesForm = new TEditAttributesForm(attributes, iInstance, GetCombinedStandardAttributes(iInstance));
  // The attribute editor is a form with buttons of its own. Qt::Widget clears its window flags so
  // that it sits inside the tab, and its buttons are hidden because DoSave of this form collects
  // the values.
  fEditAttributesForm->setWindowFlags(Qt::Widget);
  fEditAttributesForm->ButtonsPanel()->hide();
  // Room for the standard attributes beside the grid of the others.
  fEditAttributesForm->setMinimumSize(720, 300);
  attributes->layout()->setContentsMargins(0, 0, 0, 0);
  attributes->layout()->addWidget(fEditAttributesForm);
}

void TTrackCueDataItemConfigForm::DoLoad() {
  inherited::DoLoad();
  auto track = std::dynamic_pointer_cast<ITrackCueDataItem>(Object());
  fEditAttributesForm->SetValues(track->GetAttributes());
  fType->setCurrentIndex(static_cast<int>(track->GetItemType()));
}

void TTrackCueDataItemConfigForm::DoSave() {
  inherited::DoSave();
  auto track = std::dynamic_pointer_cast<ITrackCueDataItem>(Object());
  track->SetAttributes(fEditAttributesForm->GetValues());
  // With nothing selected the index is -1, which is no item type, so the entry keeps the type it
  // has.
  if (fType->currentIndex() >= 0) track->SetItemType(static_cast<TPlaylistItemType>(fType->currentIndex()));
}

void TActionsCueDataItemConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IActionsCueDataItem>(); }

// The action editor works on fActions, a list owned by this form, and not on the entry's own list.
// Edits therefore reach the entry only through DoSave, and closing without saving leaves its
// actions as they were.
TActionsCueDataItemConfigForm::TActionsCueDataItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                             IInterfacePtr iObject, void* iData)
    : TBaseCueDataItemConfigForm(iOwner, iInstance, std::move(iObject), iData), fActions(CreateActionList(iInstance)) {
  // No caption of its own: the framework's, after the entry's kind.
  setWindowTitle(QString());
  static_cast<QVBoxLayout*>(General()->layout())->addStretch(1);
  QWidget* page = AddTab("Actions");
  fActionForm = new TEditActionListForm(page, iInstance);
  fActionForm->SetActionList(fActions);
  page->layout()->addWidget(fActionForm);
}

void TActionsCueDataItemConfigForm::DoLoad() {
  inherited::DoLoad();
  fActions->Copy(std::dynamic_pointer_cast<IActionsCueDataItem>(Object())->GetActions());
  // The editor was given the list in the constructor, before it had contents, so the tree has to
  // be brought in line after the copy, not before it.
  fActionForm->TreeView()->ListModel()->Reconcile();
}

void TActionsCueDataItemConfigForm::DoSave() {
  inherited::DoSave();
  // There is no setter call: the copy goes into the list that GetActions() returns, so that must
  // be the entry's own list and not a duplicate.
  std::dynamic_pointer_cast<IActionsCueDataItem>(Object())->GetActions()->Copy(fActions);
}

// ---------------------------------------------------------------- standard attributes

void TStandardAttributeConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IStandardAttribute>(); }

TStandardAttributeConfigForm::TStandardAttributeConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                           IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(CueFormText("Edit Standard Attribute"));
  auto* layout = new QVBoxLayout(MainPanel());
  auto* general = new QGroupBox(CueFormText("General"), MainPanel());
  auto* form = new QFormLayout(general);
  fName = new QLineEdit(general);
  fKind = new QComboBox(general);
  // Filled by ordinal, so an entry's index equals the kind's ordinal. DoLoad and DoSave depend on
  // this when they cast; sorting the captions would store wrong kinds.
  for (int i = 0; i < TEnum<TAttributeKind>::Count(); ++i)
    fKind->addItem(CueFormText(TEnum<TAttributeKind>::ToCaption(TEnum<TAttributeKind>::FromOrd(i))));
  form->addRow(CueFormText("Name:"), fName);
  form->addRow(CueFormText("Kind:"), fKind);
  layout->addWidget(general);
  auto* values = new QGroupBox(CueFormText("Values (one per line)"), MainPanel());
  auto* valuesLayout = new QVBoxLayout(values);
  fValues = new QPlainTextEdit(values);
  valuesLayout->addWidget(fValues);
  layout->addWidget(values, 1);
}

void TStandardAttributeConfigForm::DoLoad() {
  inherited::DoLoad();
  auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(Object());
  fName->setText(QString::fromStdString(attribute->GetName()));
  fKind->setCurrentIndex(static_cast<int>(attribute->GetKind()));
  QStringList lines;
  IStringsPtr list = attribute->GetValues();
  for (int i = 0; list && i < list->GetCount(); ++i) lines << QString::fromStdString(list->GetItem(i));
  fValues->setPlainText(lines.join(QLatin1Char('\n')));
}

void TStandardAttributeConfigForm::DoSave() {
  inherited::DoSave();
  auto attribute = std::dynamic_pointer_cast<IStandardAttribute>(Object());
  attribute->SetName(fName->text().toStdString());
  if (fKind->currentIndex() >= 0) attribute->SetKind(static_cast<TAttributeKind>(fKind->currentIndex()));
  // As with the actions, the values are replaced inside the list the attribute returns. It is
  // emptied first, otherwise each save would append the lines to the old values.
  IStringsPtr list = attribute->GetValues();
  list->Clear();
  const QString text = fValues->toPlainText();
  // A trailing line break ends the last line; it adds no empty value.
  QStringList lines = text.split(QLatin1Char('\n'));
  // Only one empty last line goes: "a\nb\n" splits into "a", "b" and "" and gives two values,
  // while "a\n\nb" keeps its blank middle value. An empty text splits into a single empty string,
  // so it ends up as no values at all.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  for (const QString& line : lines) list->Add(line.toStdString());
}

// A message found by the inherited check takes precedence and keeps its control. A name made of
// blanks counts as missing, because the text is trimmed for the test.
void TStandardAttributeConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  inherited::DoCanSave(oMessage, oControl);
  if (oMessage.empty() && fName->text().trimmed().isEmpty()) {
    oMessage = Translate("Please enter a name.");
    oControl = fName;
  }
}

// ---------------------------------------------------------------- automix rules

void TBaseAutoMixRuleConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IAutoMixRule>(); }

TBaseAutoMixRuleConfigForm::TBaseAutoMixRuleConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                       void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(CueFormText("Edit Auto Mix Rule"));
  auto* layout = new QVBoxLayout(MainPanel());
  auto* grid = new QGridLayout();
  const TEnumTypeInfo& types = DescribeEnum(TPlaylistItemType{});
  // Builds one captioned check list offering all item types and places it in the given grid
  // column. The lambda captures by reference, which is fine because it is called only within this
  // constructor.
  auto typeGroup = [&](const std::string& iCaption, int iColumn) {
    auto* group = new QGroupBox(CueFormText(iCaption), MainPanel());
    auto* groupLayout = new QVBoxLayout(group);
    auto* list = new TCheckList(group);
    list->SetMembers(types, types.AllValues());
    groupLayout->addWidget(list);
    grid->addWidget(group, 0, iColumn);
    return list;
  };
  fItem1Types = typeGroup("Item 1 Conditions", 0);
  fItem2Types = typeGroup("Item 2 Conditions", 1);
  // The stretch gives spare height to the type lists, so a group that a derived form adds below
  // takes only the room it needs.
  layout->addLayout(grid, 1);
}

void TBaseAutoMixRuleConfigForm::DoLoad() {
  inherited::DoLoad();
  auto rule = std::dynamic_pointer_cast<IAutoMixRule>(Object());
  fItem1Types->SetChecked(rule->GetItem1Types().Ordinals());
  fItem2Types->SetChecked(rule->GetItem2Types().Ordinals());
}

// Types travel as enum ordinals both ways: DoLoad ticks those in the rule's set, and FromOrdinals
// makes a set of the ticked ones again. Checked also receives the ordinals the rule holds at that
// moment, so it has to run before the matching setter, as the nesting ensures.
void TBaseAutoMixRuleConfigForm::DoSave() {
  inherited::DoSave();
  auto rule = std::dynamic_pointer_cast<IAutoMixRule>(Object());
  rule->SetItem1Types(TPlaylistItemTypes::FromOrdinals(fItem1Types->Checked(rule->GetItem1Types().Ordinals())));
  rule->SetItem2Types(TPlaylistItemTypes::FromOrdinals(fItem2Types->Checked(rule->GetItem2Types().Ordinals())));
}

void TBaseOverlayAutoMixRuleConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<IOverlayAutoMixRule>();
}

TBaseOverlayAutoMixRuleConfigForm::TBaseOverlayAutoMixRuleConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseAutoMixRuleConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* settings = new QGroupBox(CueFormText("Settings"), MainPanel());
  auto* form = new QFormLayout(settings);
  // Only the level accepts a minus sign, as ducking lowers the volume by negative decibels; the
  // three millisecond fields start at 0.
  fDuckLevel = DigitsEdit(settings, true);
  fFadeDuration = DigitsEdit(settings, false);
  fMargin = DigitsEdit(settings, false);
  fCueMargin = DigitsEdit(settings, false);
  fPlacement = new QComboBox(settings);
  for (int i = 0; i < TEnum<TAutoMixPlacement>::Count(); ++i)
    fPlacement->addItem(CueFormText(TEnum<TAutoMixPlacement>::ToCaption(TEnum<TAutoMixPlacement>::FromOrd(i))));
  form->addRow(CueFormText("Ducking level (dB):"), fDuckLevel);
  form->addRow(CueFormText("Fade duration (ms):"), fFadeDuration);
  form->addRow(CueFormText("Extra ramp/outro margin (ms):"), fMargin);
  form->addRow(CueFormText("Minimum cue margin (ms):"), fCueMargin);
  form->addRow(CueFormText("Placement:"), fPlacement);
  // The cast holds because the base constructor gave the main panel a QVBoxLayout; the group goes
  // below the two type lists.
  static_cast<QVBoxLayout*>(MainPanel()->layout())->addWidget(settings);
  // All five settings are linked, so this form needs no DoLoad or DoSave beyond the inherited
  // ones, which handle the type lists.
  Link(fDuckLevel, "DuckLevel");
  Link(fFadeDuration, "FadeDuration");
  Link(fMargin, "Margin");
  Link(fCueMargin, "CueMargin");
  Link(fPlacement, "Placement");
}

// A form missing here is not offered by this function, however complete its class is.
// TBaseAutoMixRuleConfigForm is not entered and serves in this code as the base of the overlay
// form. All entries carry the same priority, 0, so that number does not rank the general cue form
// against the track and actions forms.
void DescribeCueDataConfigForms(TModuleDescription& d) {
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseCueDataItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TTrackCueDataItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TActionsCueDataItemConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TStandardAttributeConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseOverlayAutoMixRuleConfigForm>, 0);
}

}  // namespace skarvel

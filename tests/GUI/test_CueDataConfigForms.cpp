// The dialogs of cue data entries, standard attributes and automix rules: the
// framework picks each for its object, positions go to the millisecond and
// back, and what the dialog shows is written only on OK.
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QtTest/QTest>

#include "GUI/Framework/CheckList.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Config/CueDataConfigForms.h"
#include "GUI/Item/AttributeEditor.h"
#include "ConfigFormTestSupport.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/actions/StandardActions.h"
#include "Playlist/ActionsCueDataItem.h"
#include "Playlist/Actions.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/CueData.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel::test {
namespace {

// Fixture for dialog tests that go through the framework's own lookup. Both form modules are
// registered in the factory of a fresh instance, and Open then asks that instance for a form, so a
// test fails when the wrong dialog is picked as well as when the dialog itself misbehaves.
class CueDataConfigFormsTest : public InstanceFixture {
protected:
  TDialogServiceScope fDialogs;
  std::shared_ptr<TInstanceData> fInstance;

  // The base fixture has to be up before NewInstance is called, and the registrations must precede
  // the first Open, because the lookup can only find classes the factory already holds. Each class
  // keeps the priority its module declared.
  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    TModuleDescription d;
    DescribeActionConfigForms(d);
    DescribeCueDataConfigForms(d);
    for (const auto& c : d.Classes) fInstance->GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  // Pending events are drained while the instance is still alive, so a late event of a closed form
  // does not run against a released one. The instance then goes before the base fixture is torn
  // down.
  void TearDown() override {
    DrainEvents();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  // The predicate is never true, so events are processed until the limit of 20 runs out. Deferred
  // deletes need the explicit call: Qt does not deliver them in plain event processing outside the
  // loop they were posted for.
  static void DrainEvents() {
    ProcessEventsUntil([] { return false; }, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The dialog the framework picks for the object, shown.
  template <class F>
  std::unique_ptr<F> Open(const IInterfacePtr& iObject) {
    auto form = OpenConfigForm<F>(*fInstance, iObject);
    // Visibility checks depend on this: isVisible() is false for every child of a window that is
    // not shown, so the test of the hidden buttons panel would pass without proving anything.
    form->show();
    return form;
  }
  template <class T>
  std::shared_ptr<T> New() {
    return CreateInstanceObject<T>(*fInstance);
  }
  // Serialized form of an object, used as a snapshot. Comparing two of them covers all that is
  // stored, not just the properties a test thinks to name.
  static std::string Stored(const ISerializablePtr& iObject) { return iObject->GetXML(false); }
};

TEST_F(CueDataConfigFormsTest, EachObjectGetsItsDialogAndCaption) {
  auto track = New<TTrackCueDataItem>();
  auto actions = New<TActionsCueDataItem>();
  auto attribute = New<TStandardAttribute>();
  auto rule = New<TRampOverlayAutoMixRule>();
  EXPECT_EQ(Open<TTrackCueDataItemConfigForm>(track)->windowTitle(), "Edit Cue Data");
  EXPECT_NE(Open<TActionsCueDataItemConfigForm>(actions)->windowTitle(), "Edit Cue Data")
      << "the actions entry has no caption of its own";
  EXPECT_EQ(Open<TStandardAttributeConfigForm>(attribute)->windowTitle(), "Edit Standard Attribute");
  // The rule is a ramp overlay, yet it is the form for the base overlay rule that must open.
  EXPECT_EQ(Open<TBaseOverlayAutoMixRuleConfigForm>(rule)->windowTitle(), "Edit Auto Mix Rule");
}

TEST_F(CueDataConfigFormsTest, APositionGoesToTheMillisecondAndBack) {
  struct Case {
    double Seconds;
    QTime Shown;
    int Milliseconds;
  };
  // 83.5 s splits into 1 min 23 s and 500 ms. 59.9996 s is the carry case: it rounds to 60.000 s,
  // so the minute must go up and the milliseconds must read 0, not 1000.
  const std::vector<Case> cases = {
      {83.5, QTime(0, 1, 23), 500},
      {0, QTime(0, 0, 0), 0},
      {3661.007, QTime(1, 1, 1), 7},
      {59.9996, QTime(0, 1, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Seconds);
    auto track = New<TTrackCueDataItem>();
    track->SetPosition(c.Seconds);
    auto form = Open<TTrackCueDataItemConfigForm>(track);
    EXPECT_EQ(form->PositionEdit()->time(), c.Shown);
    EXPECT_EQ(form->MillisecondsEdit()->value(), c.Milliseconds);
    form->OkClicked();
    // Half a millisecond is the most that rounding may move a position; 59.9996 coming back as
    // 60.000 is off by 0.0004 and passes.
    EXPECT_NEAR(track->GetPosition(), c.Seconds, 0.0005);
  }
  // Typed, the milliseconds show three digits once the edit is left.
  auto track = New<TTrackCueDataItem>();
  auto form = Open<TTrackCueDataItemConfigForm>(track);
  QSpinBox* ms = form->MillisecondsEdit();
  ms->setFocus();
  // With the old text selected, the typed 7 replaces it instead of being added to it.
  ms->selectAll();
  QTest::keyClicks(ms, "7");
  // Leaving the edit (the offscreen window never holds the real focus).
  QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(ms, &leave);
  DrainEvents();
  EXPECT_EQ(ms->text(), "007");
  form->PositionEdit()->setTime(QTime(0, 2, 5));
  form->OkClicked();
  // 2 min 5 s make 125 s, plus the 7 ms typed above.
  EXPECT_DOUBLE_EQ(track->GetPosition(), 125.007);
}

TEST_F(CueDataConfigFormsTest, TrackInformationIsWrittenOnOKOnly) {
  // The instance's standard attributes get controls of their kinds; other names stay in the grid.
  auto standard = std::dynamic_pointer_cast<TStandardAttributeList>(fInstance->GetStandardAttributes());
  ASSERT_NE(standard, nullptr);
  for (const auto& [name, kind] : std::vector<std::pair<std::string, TAttributeKind>>{{"Composer", akSingleLine},
                                                                                    {"Mood", akDropDownList},
                                                                                    {"Explicit", akCheck}}) {
    auto attribute = New<TStandardAttribute>();
    attribute->SetName(name);
    attribute->SetKind(kind);
    // The choices must exist before the dialog opens: in a combo box that is not editable,
    // setCurrentText only selects an entry already in the list, so "bright" could not be set
    // otherwise.
    if (kind == akDropDownList) attribute->GetValues()->AddStringArray({"calm", "bright"});
    standard->Add(attribute);
  }
  // The values cover each path: Composer and Mood have definitions, Label has none, and Explicit
  // is defined but has no value yet.
  auto track = New<TTrackCueDataItem>();
  track->SetTitle("Opening Theme");
  track->SetArtist("House Band");
  track->SetItemType(pitMusic);
  IStringsPtr attributes = TStringsAdapter::Create();
  attributes->SetValue("Composer", "J. Doe");
  attributes->SetValue("Mood", "calm");
  attributes->SetValue("Label", "Kite Records");
  track->SetAttributes(attributes);
  const std::string before = Stored(track);
  // The same changes are made before Cancel and before OK, so any difference in the outcome comes
  // from the button alone.
  auto edit = [](TTrackCueDataItemConfigForm& f) {
    f.TitleEdit()->setText("Closing Theme");
    f.FilenameEdit()->setText("/music/closing.flac");
    f.DatabaseIDEdit()->setText("991");
    // Item types double as box indexes here, so the order of the entries must follow the
    // enumeration.
    f.TypeBox()->setCurrentIndex(pitJingle);
    TEditAttributesForm& editor = *f.AttributesEditor();
    static_cast<QLineEdit*>(editor.FindAttribute("Composer")->EditControl)->setText("R. Roe");
    static_cast<QComboBox*>(editor.FindAttribute("Mood")->EditControl)->setCurrentText("bright");
    editor.FindAttribute("Explicit")->Check->setChecked(true);
    QTableWidget& grid = *editor.OtherGrid();
    // A new row lands at the end, hence rowCount() - 1, and must come with its cells: item()
    // returns null for an empty cell.
    editor.AddGridRow();
    grid.item(grid.rowCount() - 1, 0)->setText("Year");
    grid.item(grid.rowCount() - 1, 1)->setText("1999");
    editor.AddGridRow();
    grid.item(grid.rowCount() - 1, 1)->setText("no name");
  };
  {
    auto form = Open<TTrackCueDataItemConfigForm>(track);
    EXPECT_EQ(form->ArtistEdit()->text(), "House Band");
    EXPECT_EQ(form->TypeBox()->currentIndex(), pitMusic);
    TEditAttributesForm* editor = form->AttributesEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->ButtonsPanel()->isVisible()) << "the dialog's own OK and Cancel serve";
    EXPECT_EQ(static_cast<QLineEdit*>(editor->FindAttribute("Composer")->EditControl)->text(), "J. Doe");
    EXPECT_EQ(static_cast<QComboBox*>(editor->FindAttribute("Mood")->EditControl)->currentText(), "calm");
    ASSERT_EQ(editor->OtherGrid()->rowCount(), 1) << "only the name without a definition is in the grid";
    EXPECT_EQ(editor->OtherGrid()->item(0, 0)->text(), "Label");
    edit(*form);
    form->CancelClicked();
    // The whole stored form is compared, so a single field written too early would show.
    EXPECT_EQ(Stored(track), before);
  }
  auto form = Open<TTrackCueDataItemConfigForm>(track);
  edit(*form);
  form->OkClicked();
  EXPECT_EQ(track->GetTitle(), "Closing Theme");
  EXPECT_EQ(track->GetArtist(), "House Band");
  EXPECT_EQ(track->GetFilename(), "/music/closing.flac");
  EXPECT_EQ(track->GetDatabaseID(), "991");
  EXPECT_EQ(track->GetItemType(), pitJingle);
  IStringsPtr saved = track->GetAttributes();
  // Composer, Mood and Label were there before, Explicit and Year are new, which makes five.
  ASSERT_EQ(saved->GetCount(), 5) << "a row without a name is left out";
  EXPECT_EQ(saved->GetValue("Composer"), "R. Roe");
  EXPECT_EQ(saved->GetValue("Mood"), "bright");
  // A ticked box is stored as the text "yes".
  EXPECT_EQ(saved->GetValue("Explicit"), "yes");
  EXPECT_EQ(saved->GetValue("Label"), "Kite Records");
  EXPECT_EQ(saved->GetValue("Year"), "1999");
}

TEST_F(CueDataConfigFormsTest, ActionsReachTheEntryOnlyOnOK) {
  auto entry = New<TActionsCueDataItem>();
  auto first = New<TExecuteCommandAction>();
  first->SetCommand("CARTWALL 1 START");
  entry->GetActions()->Add(first);
  // Cancel has to come first: it leaves one action, so the count of one checked at the start of
  // the OK pass also proves that the cancelled addition is gone.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    auto form = Open<TActionsCueDataItemConfigForm>(entry);
    ASSERT_EQ(form->WorkingActions()->GetCount(), 1);
    // Pointers are compared, not contents: the working list must hold a different object, or edits
    // to an action would reach the entry before OK.
    EXPECT_NE(form->WorkingActions()->GetItem(0), first) << "the dialog edits a copy";
    auto second = New<TExecuteCommandAction>();
    second->SetCommand("ON AIR");
    form->WorkingActions()->Add(second);
    if (ok)
      form->OkClicked();
    else
      form->CancelClicked();
    EXPECT_EQ(entry->GetActions()->GetCount(), ok ? 2 : 1);
  }
}

TEST_F(CueDataConfigFormsTest, AStandardAttributeKeepsItsValuesInOrder) {
  auto attribute = New<TStandardAttribute>();
  attribute->SetName("Mood");
  attribute->GetValues()->Add("old");
  auto form = Open<TStandardAttributeConfigForm>(attribute);
  ASSERT_EQ(form->KindBox()->count(), 12);
  // Captions follow the order of the kinds, since the box is set by the kind's own value further
  // down.
  EXPECT_EQ(form->KindBox()->itemText(2), "Option list");
  EXPECT_EQ(form->ValuesMemo()->toPlainText(), "old");
  form->NameEdit()->setText("Energy");
  form->KindBox()->setCurrentIndex(akDropDownList);
  // The final line break must not produce a fourth, empty value, and "old" must be replaced rather
  // than kept in front.
  form->ValuesMemo()->setPlainText("low\nmedium\nhigh\n");
  form->OkClicked();
  EXPECT_EQ(attribute->GetName(), "Energy");
  EXPECT_EQ(attribute->GetKind(), akDropDownList);
  IStringsPtr values = attribute->GetValues();
  ASSERT_EQ(values->GetCount(), 3);
  EXPECT_EQ(values->GetItem(0), "low");
  EXPECT_EQ(values->GetItem(1), "medium");
  EXPECT_EQ(values->GetItem(2), "high");
}

TEST_F(CueDataConfigFormsTest, AnOverlayRuleRoundTripsItsTypesAndSettings) {
  auto rule = New<TRampOverlayAutoMixRule>();
  rule->SetItem1Types({pitSweeper, pitJingle});
  rule->SetItem2Types({pitMusic});
  rule->SetDuckLevel(-9);
  rule->SetPlacement(ampMiddle);
  const std::string before = Stored(rule);
  {
    auto form = Open<TBaseOverlayAutoMixRuleConfigForm>(rule);
    // The type set is compared as ordinals, the form in which the check list takes and returns its
    // ticks.
    EXPECT_EQ(form->Item1Types()->Checked({}), TPlaylistItemTypes({pitSweeper, pitJingle}).Ordinals());
    EXPECT_EQ(form->DuckLevelEdit()->text(), "-9");
    EXPECT_EQ(form->PlacementBox()->currentText(), "Middle");
    form->CancelClicked();
  }
  auto form = Open<TBaseOverlayAutoMixRuleConfigForm>(rule);
  // OK with nothing touched writes every control back, so a setting the dialog shows inexactly or
  // drops would change the stored form.
  form->OkClicked();
  EXPECT_EQ(Stored(rule), before) << "unchanged, everything comes back as it was";

  // The new dialog is built before the assignment destroys the previous one, so both exist for a
  // moment; the old one has already finished with OK.
  form = Open<TBaseOverlayAutoMixRuleConfigForm>(rule);
  form->Item2Types()->SetChecked(TPlaylistItemTypes({pitMusic, pitInstrumental}).Ordinals());
  form->DuckLevelEdit()->setText("-12");
  form->FadeDurationEdit()->setText("350");
  form->CueMarginEdit()->setText("500");
  form->PlacementBox()->setCurrentIndex(ampEnd);
  form->OkClicked();
  // The first type set was not edited in this dialog and must survive the writing of the others.
  EXPECT_EQ(rule->GetItem1Types(), TPlaylistItemTypes({pitSweeper, pitJingle}));
  EXPECT_EQ(rule->GetItem2Types(), TPlaylistItemTypes({pitMusic, pitInstrumental}));
  EXPECT_EQ(rule->GetDuckLevel(), -12);
  EXPECT_EQ(rule->GetFadeDuration(), 350);
  EXPECT_EQ(rule->GetCueMargin(), 500);
  EXPECT_EQ(rule->GetPlacement(), ampEnd);
}

}  // namespace
}  // namespace skarvel::test

/*
 * Checks that widgets linked to the named fields of a settings object carry values both ways. A
 * test links its controls, calls LoadLinkedControls to fill them from the object, changes them and
 * calls SaveLinkedControls to write the object. The last two tests put a TLiveControlBinding over
 * the same kind of links, so that a finished edit or a change message does the copying. There
 * DrainEvents has to run before a change count or a reloaded control is checked.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <thread>

#include "GUI/Framework/ControlBinding.h"
#include "GUI/Framework/RadioGroup.h"
#include "GUIFixtures.h"

namespace skarvel::test {
namespace {

class ControlBindingTest : public GUITestBase {};

TEST_F(ControlBindingTest, EditWithDefaultShowsEmptyAndWritesTheDefaultBack) {
  auto object = NewSettings();
  QLineEdit edit;
  TLinkedControls links;
  // The third argument is the default as text. A field holding it loads as an empty edit, and an
  // empty edit saves it: 0 shows as "", 7 shows as "7", and clearing the edit writes 0.
  links.Link(&edit, "FaderChannel", "0");
  LoadLinkedControls(links, *object);
  EXPECT_EQ(edit.text(), "");
  object->SetField("FaderChannel", int64_t(7));
  LoadLinkedControls(links, *object);
  EXPECT_EQ(edit.text(), "7");
  edit.setText("");
  SaveLinkedControls(links, *object);
  EXPECT_EQ(object->fFaderChannel, 0);
  edit.setText("12");
  SaveLinkedControls(links, *object);
  EXPECT_EQ(object->fFaderChannel, 12);
}

TEST_F(ControlBindingTest, MemoShowsDefaultAsEmptyButSavesEmptyText) {
  auto object = NewSettings();
  object->fNotes = "none";
  QPlainTextEdit memo;
  TLinkedControls links;
  links.Link(&memo, "Notes", "none");
  LoadLinkedControls(links, *object);
  EXPECT_EQ(memo.toPlainText(), "");
  // Unlike the line edit, the memo does not turn empty text back into its default. "none" loads as
  // "" and is saved as "", so a load and save without any typing changes the field.
  SaveLinkedControls(links, *object);
  EXPECT_EQ(object->fNotes, "");
}

TEST_F(ControlBindingTest, RadioButtonsTickByValueAndOnlyTheTickedOneWrites) {
  auto object = NewSettings();
  QRadioButton first("one"), second("two");  // not in one parent: not exclusive
  TLinkedControls links;
  // The ticked button is linked first: a write of the unticked one would win.
  links.Link(&second, "CommunicationMode", "", 2);
  links.Link(&first, "CommunicationMode", "", 1);
  object->fMode = 2;
  LoadLinkedControls(links, *object);
  EXPECT_TRUE(second.isChecked());
  EXPECT_FALSE(first.isChecked());
  // Moving the field off 2 gives the save something to prove: the ticked button has to write its 2
  // again.
  object->fMode = 0;
  SaveLinkedControls(links, *object);
  EXPECT_EQ(object->fMode, 2);
}

TEST_F(ControlBindingTest, ComboBoxStoresIndexOrTextByStyle) {
  auto object = NewSettings();
  QComboBox list, editable;
  list.addItems({"a", "b", "c"});
  editable.setEditable(true);
  TLinkedControls listLink, editLink;
  listLink.Link(&list, "CommunicationMode");
  editLink.Link(&editable, "Hostname");
  object->fMode = 2;
  object->fHostname = "studio-1";
  LoadLinkedControls(listLink, *object);
  LoadLinkedControls(editLink, *object);
  EXPECT_EQ(list.currentIndex(), 2);
  EXPECT_EQ(editable.currentText(), "studio-1");
  // The list box is bound by index, so having no selection is stored as -1 and not skipped. The
  // editable box is bound by its text.
  list.setCurrentIndex(-1);
  editable.setEditText("studio-2");
  SaveLinkedControls(listLink, *object);
  SaveLinkedControls(editLink, *object);
  EXPECT_EQ(object->fMode, -1);
  EXPECT_EQ(object->fHostname, "studio-2");
}

TEST_F(ControlBindingTest, CheckBoxSpinAndRadioGroupRoundTrip) {
  auto object = NewSettings();
  QCheckBox check;
  QSpinBox spin;
  spin.setRange(0, 100);
  TRadioGroup group("Mode", {"off", "serial", "network"});
  TLinkedControls links;
  links.Link(&check, "Enabled");
  links.Link(&spin, "FaderChannel");
  links.Link(&group, "CommunicationMode");
  object->fEnabled = true;
  object->fFaderChannel = 42;
  object->fMode = 1;
  LoadLinkedControls(links, *object);
  EXPECT_TRUE(check.isChecked());
  EXPECT_EQ(spin.value(), 42);
  EXPECT_EQ(group.ItemIndex(), 1);
  check.setChecked(false);
  spin.setValue(3);
  group.SetItemIndex(2);
  SaveLinkedControls(links, *object);
  EXPECT_FALSE(object->fEnabled);
  EXPECT_EQ(object->fFaderChannel, 3);
  EXPECT_EQ(object->fMode, 2);
}

TEST_F(ControlBindingTest, UnsupportedControlAndUnknownFieldStopTheWalk) {
  auto object = NewSettings();
  object->fHostname = "host";
  QLineEdit edit;
  QLabel label;
  TLinkedControls links;
  // Links are handled in the order they were added and nothing is rolled back, so the edit keeps
  // its loaded text although the label after it raises.
  links.Link(&edit, "Hostname");
  links.Link(&label, "Hostname");
  try {
    LoadLinkedControls(links, *object);
    FAIL() << "a label must be refused";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Cannot use LinkTo with QLabel");
  }
  EXPECT_EQ(edit.text(), "host");  // handled before the label

  TLinkedControls unknown;
  QLineEdit other;
  unknown.Link(&other, "NoSuchField");
  EXPECT_THROW(LoadLinkedControls(unknown, *object), Exception);
}

TEST_F(ControlBindingTest, TextInAnIntegerFieldRaisesOnSave) {
  auto object = NewSettings();
  QLineEdit edit;
  TLinkedControls links;
  links.Link(&edit, "FaderChannel");
  edit.setText("twelve");
  EXPECT_THROW(SaveLinkedControls(links, *object), std::exception);
}

TEST_F(ControlBindingTest, EditingALiveControlWritesTheFieldWithOneChangeMessage) {
  auto object = NewSettings();
  QLineEdit edit;
  TLinkedControls links;
  links.Link(&edit, "Hostname");
  // From here the binding copies; the test itself calls neither load nor save.
  TLiveControlBinding binding(fInstance, links, object);
  TChangeCounter changes(fInstance, object, object->GetChangeMessage());
  edit.show();
  edit.setFocus();
  QTest::keyClicks(&edit, "studio");
  EXPECT_EQ(object->fHostname, "");  // not before the edit is finished
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(object->fHostname, "studio");
  DrainEvents();
  EXPECT_EQ(changes.Count(), 1);
  // Reloading after the change must not write the field back again.
  DrainEvents();
  EXPECT_EQ(changes.Count(), 1);
}

TEST_F(ControlBindingTest, ChangeFromAnotherThreadReachesTheControlOnTheGUIThread) {
  auto object = NewSettings();
  QLineEdit edit;
  QCheckBox check;
  TLinkedControls links;
  links.Link(&edit, "Hostname");
  links.Link(&check, "Enabled");
  TLiveControlBinding binding(fInstance, links, object);
  TChangeCounter changes(fInstance, object, object->GetChangeMessage());
  std::thread writer([&] {
    // The scope brackets both writes, so that two changed fields give one change message.
    TUpdateScope scope(*object);
    object->SetField("Hostname", "remote");
    object->SetField("Enabled", true);
    scope.End();
  });
  writer.join();
  // Nothing touched the controls from the writer's thread.
  EXPECT_EQ(edit.text(), "");
  EXPECT_FALSE(check.isChecked());
  DrainEvents();
  EXPECT_EQ(edit.text(), "remote");
  EXPECT_TRUE(check.isChecked());
  // The reload wrote nothing back: the writer's bracket was the only change.
  EXPECT_EQ(changes.Count(), 1);
}

}  // namespace
}  // namespace skarvel::test

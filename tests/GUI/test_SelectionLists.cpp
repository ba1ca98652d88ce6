/*
 * Exercises the helpers that fill menus, combo boxes and check lists, by running them on real Qt
 * widgets and reading back texts, icons, ticks and callback arguments. The fixture writes a gui
 * configuration with item type captions and then creates the instance from which the item type box
 * takes them. For time formats a code goes in through SelectStoredChoice and comes back through
 * StoredChoice, while the box shows a caption. The check list tests drive one popup per list and
 * compare the ticks with the state the popup remembered.
 */
#include <QComboBox>
#include <QListWidget>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/VisibleTexts.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Playlist/PlaylistTypes.h"
#include "support/FactoryDoubles.h"

namespace skarvel::test {
namespace {

// A class shown by its description within its category.
std::shared_ptr<TFakeFactoryClass> SelectionClass(const std::string& iDescription, const std::string& iCategory) {
  auto c = std::make_shared<TFakeFactoryClass>(iDescription);
  c->Description = iDescription;
  c->Category = iCategory;
  return c;
}

// Reads the top level only: a submenu counts as one entry with its title, because QMenu lists the
// submenu's own action. The order is that of the menu.
QStringList SelectionMenuTexts(const QMenu& iMenu) {
  QStringList texts;
  for (QAction* action : iMenu.actions()) texts << action->text();
  return texts;
}

class SelectionListsTest : public InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;
  void SetUp() override {
    InstanceFixture::SetUp();
    // Written before NewInstance so the captions are in place when the instance is made.
    // Advertising has a caption of its own and Music an empty one, which covers both the override
    // and the fallback.
    WriteConfig("gui", "[PlaylistItemTypeCaptions]\nAdvertising=Commercial\nMusic=\n");
    fInstance = NewInstance();
  }
  void TearDown() override {
    // Reverse order of SetUp: the instance goes before the base fixture it was created on.
    fInstance.reset();
    InstanceFixture::TearDown();
  }
};

TEST_F(SelectionListsTest, FactoryClassesAreGroupedByCategoryInTheOrderOfTheirFirstClass) {
  // B occurs twice with A in between, so the expected B, A differs from alphabetical order and
  // MIDI, HID shows that a later class joins the existing group. The empty category puts its class
  // directly in the menu.
  const std::vector<IFactoryClassPtr> classes = {
      SelectionClass("MIDI", "B"), SelectionClass("Serial", "A"), SelectionClass("HID", "B"),
      SelectionClass("Plain", "")};
  QMenu menu;
  // This entry must be gone afterwards: filling replaces the menu's content.
  menu.addAction("left over from before");
  std::vector<int> clicked;
  FillFactoryClassMenu(menu, classes, [&](int i) { clicked.push_back(i); });
  ASSERT_EQ(SelectionMenuTexts(menu), (QStringList{"B", "A", "Plain"}));
  QMenu* b = menu.actions()[0]->menu();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SelectionMenuTexts(*b), (QStringList{"MIDI", "HID"}));
  EXPECT_EQ(SelectionMenuTexts(*menu.actions()[1]->menu()), (QStringList{"Serial"}));
  EXPECT_EQ(menu.actions()[2]->menu(), nullptr);
  // The handler learns the class by its index in the list.
  b->actions()[1]->trigger();
  menu.actions()[2]->trigger();
  // HID is at position 1 of its submenu and Plain at position 2 of the menu, yet the handler gets
  // 2 and 3, their places in classes.
  EXPECT_EQ(clicked, (std::vector<int>{2, 3}));
}

TEST_F(SelectionListsTest, SearchFieldMenuTicksAndReportsTheChosenFields) {
  QMenu menu;
  menu.addAction("Search");  // entries before the fields stay
  FillSearchFieldMenu(menu, TOrdinalSet{0, 1}, false, nullptr);
  // One kept entry plus eleven fields. Field 9 is therefore action 10, and the selection has to be
  // read with an offset of 1.
  ASSERT_EQ(menu.actions().size(), 12);
  EXPECT_EQ(menu.actions()[10]->text(), "Full Text Search");
  EXPECT_EQ(GetSearchFieldMenuSelection(menu, 1), (TOrdinalSet{0, 1}));
  int clicked = -1;
  // With true the menu is emptied first, so "Search" disappears, field i is action i and the
  // offset becomes 0.
  FillSearchFieldMenu(menu, TOrdinalSet{3}, true, [&](int i) { clicked = i; });
  ASSERT_EQ(menu.actions().size(), 11);
  menu.actions()[9]->trigger();  // ticks itself on click
  EXPECT_EQ(clicked, 9);
  // 3 was ticked by the fill and 9 by the click; the ticks 0 and 1 of the first fill are gone.
  EXPECT_EQ(GetSearchFieldMenuSelection(menu, 0), (TOrdinalSet{3, 9}));
}

TEST_F(SelectionListsTest, BrowserCommandKeywords) {
  const std::pair<TBrowserCommand, const char*> cases[] = {
      {bcFocus, "FOCUS"},           {bcCursorLeft, "CURSOR LEFT"}, {bcToggleSelect, "TOGGLE SELECT"},
      {bcShowHide, "SHOW/HIDE"},    {bcInsertCursor, "INSERT CURSOR"}, {bcInsertBottom, "INSERT BOTTOM"}};
  for (const auto& [command, keyword] : cases) EXPECT_EQ(BrowserCommandToString(command), keyword);
  // A value without a keyword raises an error instead of yielding an empty text.
  EXPECT_THROW(BrowserCommandToString(static_cast<TBrowserCommand>(19)), ERangeError);
}

TEST_F(SelectionListsTest, TimingAndItemTypeBoxesShowTheirIconsAtTheValue) {
  QComboBox timing;
  FillTimingComboBox(timing);
  ASSERT_EQ(timing.count(), 6);
  // The enum value serves as the row index here, so the rows have to keep the order of the enum.
  EXPECT_EQ(timing.itemText(timHard), "Hard fixed time");
  EXPECT_EQ(timing.itemText(timExcluded), "Excluded from backtiming");
  EXPECT_EQ(timing.itemData(timBacktimed).toInt(), timBacktimed);
  // QIcon and QPixmap cannot be compared, so both sides are rendered at 16 pixels and compared as
  // QImage.
  const QImage hard = TSVGCache::Instance().GetSVG("timing", "hard", false)->Pixmap(16).toImage();
  EXPECT_EQ(timing.itemIcon(timHard).pixmap(16).toImage(), hard);

  QComboBox types;
  FillItemTypeComboBox(*fInstance, types);
  ASSERT_EQ(types.count(), 32);
  EXPECT_EQ(types.itemText(pitAdvertising), "Commercial");
  EXPECT_EQ(types.itemText(pitMusic), "Music");  // an empty caption keeps the built-in one
  EXPECT_EQ(types.itemText(pitCustom3), "Custom 3");
  const QImage advertising = TSVGCache::Instance().GetSVG("itemtype", "advertising", false)->Pixmap(16).toImage();
  EXPECT_EQ(types.itemIcon(pitAdvertising).pixmap(16).toImage(), advertising);
  // Guards against one icon being used for all rows, which the check before would not notice.
  EXPECT_NE(types.itemIcon(pitMusic).pixmap(16).toImage(), advertising);

}

// Users read a format's name and two sample times; settings keep the code.
TEST_F(SelectionListsTest, TimeFormatListsShowCaptionsAndStoreCodes) {
  struct TCase {
    const char* Code;
    const char* Caption;
  };
  // The order matters: row i is compared with TimeFormats()[i] and with row i of the boxes.
  const TCase cases[] = {
      {"hh:n!n:ss", "Hours when needed (3:27, 1:03:27)"},
      {"hh:n!n:ss.u", "Hours when needed, tenths (3:27.2, 1:03:27.2)"},
      {"hh:n!n:ss.zzz", "Hours when needed, milliseconds (3:27.250, 1:03:27.250)"},
      {"hh:nn:ss", "Hours always (0:03:27, 1:03:27)"},
      {"nn:s!s", "Minutes when needed (27, 3:27)"},
      {"nn:s!s.u", "Minutes when needed, tenths (27.2, 3:27.2)"},
  };
  QComboBox editable, fixed;
  editable.setEditable(true);
  // Has to be removed by the fill, or the count would be 7.
  editable.addItem("old");
  FillTimeFormatList(editable);
  FillTimeFormatList(fixed);
  ASSERT_EQ(editable.count(), 6);
  ASSERT_EQ(TimeFormats().size(), 6u);
  for (int i = 0; i < 6; ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(TimeFormats()[i], c.Code);
    EXPECT_EQ(editable.itemText(i).toStdString(), c.Caption);
    EXPECT_EQ(UnfitCaptionReason(c.Caption), "");
    for (QComboBox* box : {&editable, &fixed}) {
      SelectStoredChoice(*box, c.Code);
      EXPECT_EQ(box->currentIndex(), i);
      EXPECT_EQ(box->currentText().toStdString(), c.Caption);
      EXPECT_EQ(StoredChoice(*box), c.Code);
    }
    // A caption picked by the user is stored as its code.
    editable.setCurrentIndex(5 - i);
    // With six rows 5 - i never equals i, so the choice really moves: for i = 0 it goes from row 0
    // to row 5 and must yield "nn:s!s.u".
    EXPECT_EQ(StoredChoice(editable), cases[5 - i].Code);
  }
  // A format of the user's own is shown and stored as typed.
  SelectStoredChoice(editable, "s.z");
  EXPECT_EQ(editable.currentText(), "s.z");
  EXPECT_EQ(StoredChoice(editable), "s.z");
  // On an editable box this changes the edit text without choosing a row, so the stored value has
  // to come from the text.
  editable.setCurrentText("n:ss");
  EXPECT_EQ(StoredChoice(editable), "n:ss");
  // A fixed list keeps its choice when the stored code is not among it.
  SelectStoredChoice(fixed, "hh:nn:ss");
  SelectStoredChoice(fixed, "s.z");
  EXPECT_EQ(StoredChoice(fixed), "hh:nn:ss");
}

std::vector<bool> SelectionTicks(const TSelectItemsForm& iForm) {
  std::vector<bool> ticks;
  for (int i = 0; i < iForm.Items()->count(); ++i) ticks.push_back(iForm.GetSelected(i));
  return ticks;
}

TEST_F(SelectionListsTest, ThePopupTicksAllOrNoneAndReturnsToTheRememberedTicks) {
  TSelectItemsForm form;
  EXPECT_EQ(form.windowTitle(), "Select Items");
  form.SetItems({"Monday", "Tuesday", "Wednesday"});
  TCheckListBoxPopupMenu* popup = CheckListBoxPopupMenu(*form.Items());
  ASSERT_NE(popup, nullptr);
  int changes = 0;
  popup->OnSelectionChange = [&] { ++changes; };
  // A tick set through the form also becomes the remembered state, which is why the reset below
  // ends at false, true, false.
  form.SetSelected(1, true);
  EXPECT_EQ(changes, 1);
  // A disabled entry is ticked and unticked as well.
  form.Items()->item(2)->setFlags(form.Items()->item(2)->flags() & ~Qt::ItemIsEnabled);
  popup->SelectAllAction()->trigger();
  EXPECT_EQ(SelectionTicks(form), (std::vector<bool>{true, true, true}));
  popup->SelectNoneAction()->trigger();
  EXPECT_EQ(SelectionTicks(form), (std::vector<bool>{false, false, false}));
  popup->ResetSelectionAction()->trigger();
  EXPECT_EQ(SelectionTicks(form), (std::vector<bool>{false, true, false}));
  // One for SetSelected and one for each of the three actions, however many entries an action
  // changes.
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(AddCheckListBoxPopupMenu(*form.Items()), popup);  // one popup per box
  EXPECT_THROW(form.GetSelected(3), EListError);
}

TEST_F(SelectionListsTest, ResetRestoresOnlyTheEntriesThatWereRemembered) {
  QListWidget list;
  for (const char* text : {"a", "b"}) {
    auto* item = new QListWidgetItem(text, &list);
    item->setCheckState(Qt::Checked);
  }
  // The ticks of "a" and "b" are remembered at this moment; "c" is added later and has no
  // remembered state.
  TCheckListBoxPopupMenu* popup = AddCheckListBoxPopupMenu(list);
  EXPECT_EQ(SelectionMenuTexts(*popup), (QStringList{"Select all", "Select none", "Reset selection"}));
  (new QListWidgetItem("c", &list))->setCheckState(Qt::Unchecked);
  // Ticks "c" too. The reset then brings back "a", which is unticked next, but has nothing to
  // restore for "c".
  popup->SelectAll();
  list.item(0)->setCheckState(Qt::Unchecked);
  popup->ResetSelection();
  EXPECT_EQ(list.item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(list.item(2)->checkState(), Qt::Checked);  // not known then: left as it is
}

}  // namespace
}  // namespace skarvel::test

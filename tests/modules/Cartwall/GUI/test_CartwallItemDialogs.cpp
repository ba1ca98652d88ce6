// The slot and trigger dialogs on the slots of a real page: options written
// on OK, trigger edits kept on a copy until OK, the other-slot list of the
// trigger dialog with and without the page, and the trigger list's texts.
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "CartwallWindowTestSupport.h"
#include "modules/Cartwall/CartwallItems.h"
#include "modules/Cartwall/GUI/CartwallItemConfigForms.h"
#include "modules/Cartwall/GUI/CartwallPageItemPage.h"
#include "modules/Cartwall/GUI/EditCartwallPageForm.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/ItemPages.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Playlist/CartwallPagePlaylistItem.h"
#include "Instance/actions/StandardActions.h"

namespace skarvel::test {

// Drives the configuration forms through their widgets and accessors and then reads the edited
// object back, so the result that counts is the slot, trigger, page or playlist item after OK,
// Cancel or Apply. Dialog hands the slot and trigger forms a record of cartwall, page and slot;
// from it a form turns the ID of another slot into a caption, and a null record tries the forms
// without a page. Several tests repeat the same edits on the same object, first discarded and then
// accepted, so the second round also proves that the first left no trace.
class CartwallItemDialogTest : public CartwallFixture {
 protected:
  // Builds the form without a parent, so the returned pointer is its sole owner, and calls Load at
  // once so that tests find the widgets already filled. iData is passed on as a raw pointer;
  // callers keep the record in a local declared before the form, which therefore outlives it.
  template <class F>
  std::unique_ptr<F> Dialog(const IInterfacePtr& iObject, TCartwallConfigData* iData) {
    auto form = std::make_unique<F>(nullptr, Instance(), iObject, iData);
    form->Load();
    return form;
  }
  // The condition stays at its default, which the row texts further down expect to read "When item
  // is started". An empty iOther means that the trigger has no target slot.
  std::shared_ptr<TCartwallTrigger> NewTrigger(TCartwallTriggerAction iAction, const std::string& iOther) {
    auto trigger = CreateInstanceObject<TCartwallTrigger>(Instance());
    trigger->SetAction(iAction);
    trigger->SetOtherItem(iOther);
    return trigger;
  }
};

TEST_F(CartwallItemDialogTest, TheSlotDialogTicksAndWritesTheOptions) {
  // AddCart takes the tone's frequency in Hz, the length in seconds and the cell as column and
  // row, so this is a 400 Hz cart of two seconds in the top left cell.
  auto cart = AddCart(400, 2.0, {0, 0});
  TCartwallItemOptions options;
  options.Include(cioLoop);
  options.Include(cioNoIcon);
  cart->SetOptions(options);
  TCartwallConfigData data{fCartwall, Page(), cart};
  auto dialog = Dialog<TAudioCartwallItemConfigForm>(cart, &data);
  EXPECT_EQ("Cart Settings", dialog->windowTitle().toStdString());
  QListWidget* list = dialog->OptionsList();
  ASSERT_EQ(4, list->count());
  EXPECT_EQ("Enable loop", list->item(0)->text().toStdString());
  // Rows 0 and 3 are ticked because they stand for cioLoop and cioNoIcon, the two options set
  // above.
  const Qt::CheckState expected[] = {Qt::Checked, Qt::Unchecked, Qt::Unchecked, Qt::Checked};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], list->item(i)->checkState()) << i;
  // Loop goes off and row 2, cioFadeOnStopCommand, goes on, while row 3 is left alone. The saved
  // set must therefore hold the new option and the untouched cioNoIcon, which shows that OK writes
  // ticks and unticks and keeps the rest.
  list->item(0)->setCheckState(Qt::Unchecked);
  list->item(2)->setCheckState(Qt::Checked);
  dialog->OkClicked();
  TCartwallItemOptions saved;
  saved.Include(cioFadeOnStopCommand);
  saved.Include(cioNoIcon);
  EXPECT_EQ(saved, cart->GetOptions());
}

TEST_F(CartwallItemDialogTest, TriggerEditsReachTheSlotOnlyOnOK) {
  auto cart = AddCart(400, 2.0, {0, 0});
  auto other = AddCart(600, 2.0, {1, 0});
  cart->GetTriggers()->Add(NewTrigger(taStartItem, other->GetID()));
  TCartwallConfigData data{fCartwall, Page(), cart};
  // The cancelled round comes first. Had it leaked into the slot, the accepted round would load
  // the page-wide trigger, and its empty target would fail the caption check below.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    auto dialog = Dialog<TAudioCartwallItemConfigForm>(cart, &data);
    TEditCartwallTriggersForm* triggers = dialog->Triggers();
    QAbstractItemModel* rows = triggers->Tree()->model();
    ASSERT_EQ(1, rows->rowCount());
    EXPECT_EQ(other->GetCaption(), rows->index(0, 2).data().toString().toStdString());
    // The trigger is added to the form's list and not through the tree, so the row count after
    // settling shows that the tree follows its list.
    triggers->List()->Add(NewTrigger(taStopAllOnThisPage, ""));
    SettleAndPumpGUI([this] { Settle(); });
    ASSERT_EQ(2, rows->rowCount());
    EXPECT_EQ("", rows->index(1, 2).data().toString().toStdString());
    // Selects the row of the original trigger and drops any other selection, so DeleteSelected
    // removes taStartItem and leaves the added taStopAllOnThisPage as the one remaining row.
    triggers->Tree()->selectionModel()->select(rows->index(0, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    triggers->Tree()->DeleteSelected();
    SettleAndPumpGUI([this] { Settle(); });
    ASSERT_EQ(1, rows->rowCount());
    // The dialog is still open here, with one trigger added and one deleted in its copy. The slot
    // must still hold its single original trigger, in the accepted round too.
    EXPECT_EQ(1, cart->GetTriggers()->GetCount());
    EXPECT_EQ(taStartItem, cart->GetTriggers()->GetItem(0)->GetAction());
    if (ok)
      dialog->OkClicked();
    else
      dialog->CancelClicked();
  }
  // Both rounds end with a count of one, so the count alone proves little; the action tells the
  // edited list from the original one.
  ASSERT_EQ(1, cart->GetTriggers()->GetCount());
  EXPECT_EQ(taStopAllOnThisPage, cart->GetTriggers()->GetItem(0)->GetAction());
}

TEST_F(CartwallItemDialogTest, TheTriggerPageNamesItsColumnsAndTargetsOnlyWithThePage) {
  auto cart = AddCart(400, 2.0, {0, 0});
  auto other = AddCart(600, 2.0, {1, 0});
  cart->GetTriggers()->Add(NewTrigger(taFadeOutItem, other->GetID()));
  TCartwallConfigData data{fCartwall, Page(), cart};
  // The cast gives both elements the same pointer type; a bare nullptr beside &data would leave
  // the loop's initializer list without a type to deduce.
  for (TCartwallConfigData* context : {&data, static_cast<TCartwallConfigData*>(nullptr)}) {
    SCOPED_TRACE(context != nullptr);
    auto dialog = Dialog<TAudioCartwallItemConfigForm>(cart, context);
    TEditCartwallTriggersForm* page = dialog->Triggers();
    TCartwallTriggerListTreeView* tree = page->Tree();
    QAbstractItemModel* rows = tree->model();
    const char* titles[] = {"Condition", "Action", "Other Item"};
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(titles[c], rows->headerData(c, Qt::Horizontal).toString().toStdString());
    EXPECT_EQ(150, tree->header()->sectionSize(0));
    EXPECT_EQ(150, tree->header()->sectionSize(1));
    EXPECT_FALSE(tree->isSortingEnabled());
    ASSERT_EQ(1, rows->rowCount());
    EXPECT_EQ("Fade out another item", rows->index(0, 1).data().toString().toStdString());
    // The trigger stores just the ID of its target. With the record the ID is looked up on the
    // page and shown as a caption; without it the cell shows a question mark, not an empty text.
    EXPECT_EQ(context ? other->GetCaption() : "?", rows->index(0, 2).data().toString().toStdString());
    // New entries are triggers: the one class the factory holds for them.
    EXPECT_TRUE(page->AddButton()->isEnabled());
    dialog->CancelClicked();
  }
}

TEST_F(CartwallItemDialogTest, TheTriggerDialogOffersTheOtherSlotsOfThePage) {
  auto cart = AddCart(400, 2.0, {0, 0});
  auto second = AddCart(500, 2.0, {1, 0});
  auto third = AddCart(600, 2.0, {2, 0});
  TCartwallConfigData data{fCartwall, Page(), cart};
  // This trigger is not in the cart's own list. The form edits the object it is given, so the
  // results are read from the trigger directly.
  auto trigger = NewTrigger(taFadeOutItem, third->GetID());
  {
    auto dialog = Dialog<TCartwallTriggerConfigForm>(trigger, &data);
    EXPECT_EQ("Edit Trigger", dialog->windowTitle().toStdString());
    // Three carts are on the page, and the one named in the record is left out as a target for
    // itself. That leaves the second at index 0 and the third, the current target, at index 1.
    ASSERT_EQ(2, dialog->OtherItemBox()->count());
    EXPECT_EQ(second->GetCaption(), dialog->OtherItemBox()->itemText(0).toStdString());
    EXPECT_EQ(1, dialog->OtherItemBox()->currentIndex());
    // The index is compared with the enum value, so the entries of the action box must stand in
    // the order of TCartwallTriggerAction. The calls to setCurrentIndex below rely on the same
    // rule, for the condition box as well.
    EXPECT_EQ(taFadeOutItem, dialog->ActionBox()->currentIndex());
    // A page-wide action disables the list but keeps (and saves) the choice.
    dialog->ActionBox()->setCurrentIndex(taStopAllOnThisPage);
    EXPECT_FALSE(dialog->OtherItemBox()->isEnabled());
    EXPECT_EQ(1, dialog->OtherItemBox()->currentIndex());
    dialog->ConditionBox()->setCurrentIndex(tcOnStop);
    dialog->OkClicked();
  }
  EXPECT_EQ(taStopAllOnThisPage, trigger->GetAction());
  EXPECT_EQ(tcOnStop, trigger->GetCondition());
  EXPECT_EQ(third->GetID(), trigger->GetOtherItem());

  // The target slot went: nothing selected, and saving clears it.
  trigger->SetAction(taStartItem);
  // The trigger still holds the ID of the removed slot. Settling comes before the next dialog is
  // built, which then finds the second cart as its one possible target.
  Page()->GetItems()->Remove(third);
  Settle();
  {
    auto dialog = Dialog<TCartwallTriggerConfigForm>(trigger, &data);
    ASSERT_EQ(1, dialog->OtherItemBox()->count());
    // Enabled for an action on another slot: the first one is offered.
    EXPECT_TRUE(dialog->OtherItemBox()->isEnabled());
    // Index -1 is Qt's value for no selection. Setting it here makes the empty target expected
    // below independent of what the form had preselected.
    dialog->OtherItemBox()->setCurrentIndex(-1);
    dialog->OkClicked();
  }
  EXPECT_EQ("", trigger->GetOtherItem());

  // Without the context record nothing is offered and saving clears the target.
  trigger->SetOtherItem(second->GetID());
  {
    // The target was set to an existing slot just before, so the empty ID after OK can come from
    // this dialog alone.
    auto dialog = Dialog<TCartwallTriggerConfigForm>(trigger, nullptr);
    EXPECT_EQ(0, dialog->OtherItemBox()->count());
    dialog->OkClicked();
  }
  EXPECT_EQ("", trigger->GetOtherItem());
}

TEST_F(CartwallItemDialogTest, AdditionalActionsAreEditedOnACopyAndRunWhenTheTriggerFires) {
  auto cart = AddCart(400, 0.5, {0, 0});   // number 1
  auto other = AddCart(600, 5.0, {1, 0});  // number 2
  // With taNothing the trigger has no effect of its own, so whatever happens when the cart starts
  // must come from the list of additional actions.
  auto trigger = NewTrigger(taNothing, "");
  trigger->SetCondition(tcOnStart);
  auto first = CreateInstanceObject<TExecuteCommandAction>(Instance());
  first->SetCommand("LOG first");
  trigger->GetAdditionalActions()->Add(first);
  // The trigger belongs to the cart from here on, and the dialogs edit this same object. That is
  // why the start command at the end runs the actions saved by OK, with no further step to hand
  // them over.
  cart->GetTriggers()->Add(trigger);
  TCartwallConfigData data{fCartwall, Page(), cart};
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    auto dialog = Dialog<TCartwallTriggerConfigForm>(trigger, &data);
    TEditActionListForm* page = dialog->AdditionalActionsPage();
    ASSERT_NE(nullptr, page);
    // The page shows the trigger's action, on a copy of its list.
    ASSERT_EQ(1, page->ActionList()->GetCount());
    // Two different list objects are required here: with a shared one, the Clear below would
    // already empty the trigger's list before OK.
    EXPECT_NE(trigger->GetAdditionalActions(), page->ActionList());
    page->ActionList()->Clear();
    auto start = CreateInstanceObject<TExecuteCommandAction>(Instance());
    start->SetCommand("CARTWALL 2 START");
    page->ActionList()->Add(start);
    EXPECT_EQ(1, page->TreeView()->model()->rowCount());
    // Checked in both rounds. In the second it also proves that Cancel in the first threw the
    // replaced action away.
    EXPECT_EQ("LOG first", std::dynamic_pointer_cast<TExecuteCommandAction>(
                               trigger->GetAdditionalActions()->GetItem(0))->GetCommand());
    if (ok)
      dialog->OkClicked();
    else
      dialog->CancelClicked();
  }
  ASSERT_EQ(1, trigger->GetAdditionalActions()->GetCount());
  EXPECT_EQ("CARTWALL 2 START",
            std::dynamic_pointer_cast<TExecuteCommandAction>(trigger->GetAdditionalActions()->GetItem(0))->GetCommand());
  // Starting the first cart runs the saved action: the second one is heard too.
  fAir->Take();
  Command("CARTWALL 1 START");
  // The first cart lasts 0.5 s and has ended after 1500 ms, while the second lasts 5 s and is
  // still playing. Timeline is asked for 600 Hz, the tone of the second cart, so the first cannot
  // satisfy the check.
  Play(1500);
  EXPECT_EQ(psPlaying, Player(other)->GetState());
  EXPECT_FALSE(Timeline(fAir->Take(), {600}).empty());
}

TEST_F(CartwallItemDialogTest, TriggerRowsNameConditionActionAndTarget) {
  auto cart = AddCart(400, 2.0, {0, 0});
  auto other = AddCart(600, 2.0, {1, 0});
  TCartwallConfigData data{fCartwall, Page(), cart};
  auto start = NewTrigger(taStartItem, other->GetID());
  // It carries a target ID although its action concerns the whole page. The expected row leaves
  // the target blank, so the action decides whether a target is shown, not the stored ID.
  auto stopAll = NewTrigger(taStopAllOnThisPage, other->GetID());
  // An ID that matches no slot gives an empty target when the page is known. The question mark is
  // kept for the case where there is no page to look in.
  auto gone = NewTrigger(taStopItem, "no-such-slot");
  auto withActions = NewTrigger(taNothing, "");
  // What kind of action this is does not matter here; one entry is enough to make the list
  // non-empty, which puts the "* " in front of the action text.
  withActions->GetAdditionalActions()->Add(CreateInstanceObject<TCartwallTrigger>(Instance()));
  struct TCase {
    ICartwallTriggerPtr Trigger;
    const TCartwallConfigData* Data;
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      {start, &data, {"When item is started", "Start another item", other->GetCaption()}},
      {stopAll, &data, {"When item is started", "Stop all other items on this page", ""}},
      {gone, &data, {"When item is started", "Stop another item", ""}},
      {start, nullptr, {"When item is started", "Start another item", "?"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Expected, CartwallTriggerRow(c.Trigger, c.Data));
  EXPECT_EQ("* Do nothing (only perform additional actions)", CartwallTriggerRow(withActions, &data)[1]);
}

TEST_F(CartwallItemDialogTest, ThePagePropertiesEditTheNextSequence) {
  auto a = AddCart(400, 2.0, {0, 0});
  auto b = AddCart(500, 2.0, {1, 0});
  auto c = AddCart(600, 2.0, {2, 0});
  auto sequence = [&](std::vector<std::string> iIDs) {
    IStringsPtr strings = Instance().GetFactory().CreateStrings();
    for (const auto& id : iIDs) strings->Add(id);
    return strings;
  };
  auto ids = [&] {
    std::vector<std::string> result;
    IStringsPtr s = Page()->GetSequence();
    for (int i = 0; i < s->GetCount(); ++i) result.push_back(s->GetItem(i));
    return result;
  };
  // An ID whose slot went is left out.
  Page()->SetSequence(sequence({c->GetID(), "gone", a->GetID()}));
  Settle();
  // The round without Apply must leave the page as it was, since the second round starts with the
  // same checks on both lists.
  for (bool apply : {false, true}) {
    SCOPED_TRACE(apply);
    TEditCartwallPageForm dialog(nullptr, Page(), Instance());
    EXPECT_EQ("Cartwall Page Properties", dialog.windowTitle().toStdString());
    ASSERT_EQ(2, dialog.Sequence()->count());
    EXPECT_EQ(c->GetCaption(), dialog.Sequence()->item(0)->text().toStdString());
    EXPECT_EQ(a->GetCaption(), dialog.Sequence()->item(1)->text().toStdString());
    ASSERT_EQ(1, dialog.Available()->count());
    EXPECT_EQ(b->GetCaption(), dialog.Available()->item(0)->text().toStdString());
    // The last argument is the place in the sequence, with -1 for the end. From [c, a] the three
    // moves give [c, b, a], then [b, a, c], then [a, c], with b available again.
    dialog.MoveToSequence(dialog.Available(), 0, 1);   // b between c and a
    dialog.MoveToSequence(dialog.Sequence(), 0, -1);   // c to the end
    dialog.MoveToAvailable(0);                         // b back
    EXPECT_EQ((std::vector<std::string>{a->GetID(), c->GetID()}), dialog.SequenceIDs());
    EXPECT_EQ(1, dialog.Available()->count());
    if (apply) dialog.Apply();
  }
  Settle();
  EXPECT_EQ((std::vector<std::string>{a->GetID(), c->GetID()}), ids());
  // The first ID of the applied sequence is the next one to play, so the new order also reaches
  // the page's own playback.
  EXPECT_EQ(a, Page()->GetNextInSequence());
}

// A cartwall page item of a playlist: its file changes on the "Cartwall Page"
// tab, typed or chosen with "...", and only OK writes it into the item.
TEST_F(CartwallItemDialogTest, ACartwallPageItemsFileChangesOnItsOwnTab) {
  TModuleDescription classes;
  DescribeItemPages(classes);
  DescribeCartwallItemPages(classes);
  // The edit form gets its tabs from classes registered in the instance's factory, so both the
  // general pages and the cartwall page are registered before a form is built.
  for (const auto& c : classes.Classes) Instance().GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  std::vector<TFileDialogRequest> asked;
  TFileDialogAnswer answer{true, {"/srv/pages/evening.skc"}, 3};
  // The runner takes the place of the real file dialog. It captures answer by reference, so
  // changing Accepted further down alters what the next click on the button gets.
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    asked.push_back(iRequest);
    return answer;
  });
  // The runner refers to locals of this test and must not outlive them. A destructor clears it
  // even when a failed ASSERT leaves the test early, and as the last of these locals it is
  // destroyed before the two it protects.
  struct TRunnerReset {
    ~TRunnerReset() { SetFileDialogRunner(nullptr); }
  } reset;

  // A song has no such tab.
  {
    TEditPlaylistItemForm dialog(nullptr, Instance(), SineItem(400, 1.0), omFirst, false, false, false);
    for (auto* page : dialog.VisiblePages()) EXPECT_NE(page->PageID(), "CartwallPage");
  }

  auto item = CreateInstanceObject<TCartwallPagePlaylistItem>(Instance());
  item->SetFilename("/srv/pages/morning.scp");
  TEditPlaylistItemForm dialog(nullptr, Instance(), item, omFirst, false, false, false);
  const auto visible = dialog.VisiblePages();
  // Asserted rather than expected, because the next lines index the vector and a missing tab would
  // otherwise read past its end.
  ASSERT_GE(visible.size(), 2u);
  EXPECT_EQ(visible[0]->PageID(), "General");
  ASSERT_EQ(visible[1]->PageID(), "CartwallPage");
  auto* page = dynamic_cast<TCartwallPageEditPlaylistItemPageForm*>(visible[1]);
  ASSERT_NE(page, nullptr);
  auto* tabs = dialog.findChild<QTabWidget*>();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(tabs->indexOf(page)).toStdString(), "Cartwall Page");
  EXPECT_EQ(page->FilenameEdit()->text().toStdString(), "/srv/pages/morning.scp");

  // "..." starts from the file in the edit; a cancelled choice keeps the text.
  answer.Accepted = false;
  page->BrowseButton()->click();
  EXPECT_EQ(page->FilenameEdit()->text().toStdString(), "/srv/pages/morning.scp");
  answer.Accepted = true;
  page->BrowseButton()->click();
  // The cancelled click asked as well, so two requests are recorded; the second one is examined
  // below. Its folder and default name are the two parts of the path still standing in the edit,
  // which shows that the cancelled answer changed nothing.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].Title, "Open Page");
  EXPECT_EQ(asked[1].Filter, "All supported files|*.scp;*.skc|Cartwall Page|*.scp|Cart Set|*.skc|All Files|*");
  EXPECT_EQ(asked[1].Folder, "/srv/pages");
  EXPECT_EQ(asked[1].DefaultName, "morning.scp");
  EXPECT_FALSE(asked[1].Save);
  EXPECT_EQ(page->FilenameEdit()->text().toStdString(), "/srv/pages/evening.skc");
  EXPECT_EQ(item->GetFilename(), "/srv/pages/morning.scp") << "written before OK";
  ASSERT_TRUE(dialog.ApplyChanges());
  EXPECT_EQ(item->GetFilename(), "/srv/pages/evening.skc");
}

}  // namespace skarvel::test

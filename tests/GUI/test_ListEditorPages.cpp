// The editors of the standard attributes, the automix rules and the standard
// action lists: what they edit reaches the code that reads it in the next
// instance (the attribute file, the automix sections, the action list that
// runs on air), and the dialogs of one attribute and one rule round-trip.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolBar>

#include <thread>

#include "GUI/Framework/CheckList.h"
#include "GUI/Config/ListConfigPages.h"
#include "GUI/Config/CueDataConfigForms.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/services/SystemLog.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/FileNames.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

class ListEditorPagesTest : public InstanceFixture {
protected:
  // As a member it is in place before SetUp creates the instance, and it stays for the one
  // SaveAndStart creates.
  TModuleClassListScope fModuleClasses{{MakeModuleClass<TCoreModule>()}};
  TDialogServiceScope fDialogs;
  std::shared_ptr<TInstanceData> fInstance;

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    fInstance->Initialize();
  }
  void TearDown() override {
    // The check covers a failure that left no instance, for example a throw in SaveAndStart
    // between the reset and the new one.
    if (fInstance) fInstance->Finalize();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  // Apply, save and flush as the host does; the page goes with the instance it served.
  template <class P>
  void SaveAndStart(std::unique_ptr<P>& ioPage) {
    // The order matters: the page holds a reference to the instance, so it saves first, is
    // destroyed next, and only then is the instance finalized and replaced. Callers must also let
    // go of their own pointers to objects of the old instance before they call this.
    SaveConfigPages(*fInstance, {ioPage.get()});
    ioPage.reset();
    fInstance->Finalize();
    fInstance.reset();
    fInstance = NewInstance();
    fInstance->Initialize();
  }
  // Reads the texts the view's model displays, from the top row down, so a comparison checks the
  // order as well as the content.
  static std::vector<std::string> Column(TBaseListConfigPageForm& iPage, int iColumn) {
    std::vector<std::string> texts;
    auto* model = iPage.TreeView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
      texts.push_back(model->index(row, iColumn).data().toString().toStdString());
    return texts;
  }
  // The attribute belongs to no list yet; a test adds it to one or hands it straight to a dialog.
  IStandardAttributePtr NewAttribute(const std::string& iName, TAttributeKind iKind) {
    auto attribute = CreateInstanceObject<TStandardAttribute>(*fInstance);
    attribute->SetName(iName);
    attribute->SetKind(iKind);
    return attribute;
  }
  // Returns the messages that begin with the prefix, in log order; rfind with position 0 looks at
  // the start of the message only. The cast needs the instance's log to be a TSystemLog.
  std::vector<std::string> Logged(const std::string& iPrefix) {
    std::vector<std::string> lines;
    for (const auto& e : std::dynamic_pointer_cast<TSystemLog>(fInstance->GetSystemLog())->GetEntries(0))
      if (e.LogMessage.rfind(iPrefix, 0) == 0) lines.push_back(e.LogMessage);
    return lines;
  }
};

// In the order auto setup adds them, which the tests compare row by row.
const std::vector<std::string> kCommonFields = {"Year",     "Album", "Track",     "Genre", "Composer",
                                                "Label",    "Labelcode", "ISRC", "Language", "Speed"};

// ---------------------------------------------------------------- standard attributes

TEST_F(ListEditorPagesTest, StandardAttributesShowTheirKindAndAutoSetupAsksBeforeItAddsTheCommonFields) {
  auto page = std::make_unique<TStandardAttributesConfigPageForm>(nullptr, *fInstance, false);
  // Starts from an empty list, so whatever the page shows later came from auto setup.
  ASSERT_EQ(page->Copy()->GetCount(), 0);
  ASSERT_TRUE(page->AutoSetupAction()->isEnabled());

  // "No" changes nothing
  fDialogs->MessageBoxAnswers = {mrNo};
  page->AutoSetupAction()->trigger();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text,
            "The following commonly used fields will be added to the attribute list:\n\n"
            "Year, Album, Track, Genre, Composer, Label, Labelcode, ISRC, Language, Speed\n\n"
            "You can delete or rearrange the fields at any time.");
  // The second trigger below queues no answer and so depends on this default.
  EXPECT_EQ(fDialogs->MessageBoxes[0].DefaultButton, mrYes);
  EXPECT_EQ(page->Copy()->GetCount(), 0);

  page->AutoSetupAction()->trigger();  // the default: yes
  EXPECT_EQ(Column(*page, 0), kCommonFields);
  // Rows follow kCommonFields: 3 is Genre, with a drop-down, and 0 is Year, a plain text field.
  EXPECT_EQ(Column(*page, 1)[3], "Text field with drop-down option list");
  EXPECT_EQ(Column(*page, 1)[0], "Single-line text field");
  EXPECT_EQ(fInstance->GetStandardAttributes()->GetCount(), 0);  // a copy until apply

  // the next start reads the file the page saved: names, kinds and values in order
  SaveAndStart(page);
  auto attributes = fInstance->GetStandardAttributes();
  ASSERT_EQ(attributes->GetCount(), 10);
  auto speed = attributes->FindByName("Speed");
  ASSERT_TRUE(speed);
  EXPECT_EQ(speed->GetKind(), akDropDown);
  ASSERT_EQ(speed->GetValues()->GetCount(), 3);
  // Joining the three values checks their order in a single comparison.
  EXPECT_EQ(speed->GetValues()->GetItem(0) + " " + speed->GetValues()->GetItem(1) + " " + speed->GetValues()->GetItem(2),
            "Slow Medium Fast");
}

TEST_F(ListEditorPagesTest, AutoSetupKeepsAFieldThatIsThereAndAddsOnlyTheOthers) {
  // Added to the instance's own list before the page is built, because the page edits a copy of
  // it.
  fInstance->GetStandardAttributes()->Add(NewAttribute("Genre", akDropDownList));
  auto page = std::make_unique<TStandardAttributesConfigPageForm>(nullptr, *fInstance, false);
  page->AutoSetup();
  // Genre stays first, where it was, and the other nine follow in their usual order: ten rows,
  // with no second Genre.
  std::vector<std::string> expected = {"Genre"};
  for (const auto& name : kCommonFields)
    if (name != "Genre") expected.push_back(name);
  EXPECT_EQ(Column(*page, 0), expected);
  EXPECT_EQ(Column(*page, 1)[0], "Option list");  // the one there keeps its kind
}

TEST_F(ListEditorPagesTest, TheAttributeDialogStoresNameKindAndOneValuePerLine) {
  // The dialog is given this attribute directly, with no page or list around it, so its effect can
  // be read from the object after OkClicked.
  auto attribute = NewAttribute("Mood", akSingleLine);
  attribute->GetValues()->Add("old");
  TStandardAttributeConfigForm form(nullptr, *fInstance, attribute, nullptr);
  form.Load();
  EXPECT_EQ(form.windowTitle().toStdString(), "Edit Standard Attribute");
  EXPECT_EQ(form.NameEdit()->text().toStdString(), "Mood");
  // The box has one entry per kind and its index is the kind's ordinal, as the akSeason lookup and
  // the setCurrentIndex call below show. A new kind needs its entry at the matching position, and
  // this count changes with it.
  ASSERT_EQ(form.KindBox()->count(), 12);
  EXPECT_EQ(form.KindBox()->itemText(akSeason).toStdString(), "Season");
  EXPECT_EQ(form.ValuesMemo()->toPlainText().toStdString(), "old");

  form.KindBox()->setCurrentIndex(akDropDownList);
  // The line break after "angry" must not add an empty fourth value, and the earlier "old" must be
  // replaced, not kept: three values are expected.
  form.ValuesMemo()->setPlainText("calm\nupbeat\nangry\n");
  form.NameEdit()->setText("Energy");
  form.OkClicked();
  EXPECT_EQ(attribute->GetName(), "Energy");
  EXPECT_EQ(attribute->GetKind(), akDropDownList);
  ASSERT_EQ(attribute->GetValues()->GetCount(), 3);
  EXPECT_EQ(attribute->GetValues()->GetItem(0) + "," + attribute->GetValues()->GetItem(1) + "," +
                attribute->GetValues()->GetItem(2),
            "calm,upbeat,angry");

  // an attribute without a name is refused and the dialog stays
  form.NameEdit()->setText("  ");
  // Emptied so that the last box can only come from the click below. The name of two blanks counts
  // as no name.
  fDialogs->MessageBoxes.clear();
  form.OkClicked();
  EXPECT_EQ(attribute->GetName(), "Energy");
  ASSERT_FALSE(fDialogs->MessageBoxes.empty());
  EXPECT_EQ(fDialogs->MessageBoxes.back().Text, "Please enter a name.");
}

// ---------------------------------------------------------------- automix

TEST_F(ListEditorPagesTest, AutoMixRulesAreEditedOnTheRulesTabAndTheirSettingsReachTheNextStart) {
  auto page = std::make_unique<TAutoMixConfigPageForm>(nullptr, *fInstance, false);
  auto* tabs = page->findChild<QTabWidget*>();
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->tabText(0).toStdString(), "Rules");
  int rampOverlay = -1;
  const auto classes = fInstance->GetFactory().GetClasses(IAutoMixRule::IID);
  // AddOfClass takes a position in the factory's class list, so the class is looked up by its ID
  // instead of relying on the order of registration. If it is not registered, the index stays -1
  // and the assertion after the loop stops the test.
  for (size_t i = 0; i < classes.size(); ++i)
    if (classes[i]->GetClassID() == "RampOverlay") rampOverlay = static_cast<int>(i);
  ASSERT_GE(rampOverlay, 0);
  page->RuleForm()->AddOfClass(rampOverlay);
  auto list = std::dynamic_pointer_cast<IBaseList>(page->List());
  ASSERT_EQ(list->GetCount(), 1);
  // The rule in the page's copy of the list; the dialog below changes this object, and the page
  // saves it later.
  auto rule = std::dynamic_pointer_cast<IOverlayAutoMixRule>(list->GetListItem(0));
  ASSERT_TRUE(rule);

  // the rule's own dialog, as "Configure" opens it; gone before the instance restarts
  {
    TBaseOverlayAutoMixRuleConfigForm form(nullptr, *fInstance, rule, nullptr);
    form.Load();
    EXPECT_EQ(form.windowTitle().toStdString(), "Edit Auto Mix Rule");
    // The values of a new rule. The edits below all move away from what is checked here, so -12
    // and the middle placement after the restart cannot be mere defaults.
    EXPECT_EQ(form.DuckLevelEdit()->text().toStdString(), "-6");
    EXPECT_EQ(form.PlacementBox()->currentText().toStdString(), "End");
    form.DuckLevelEdit()->setText("-12");
    form.FadeDurationEdit()->setText("350");
    form.MarginEdit()->setText("40");
    form.CueMarginEdit()->setText("500");
    form.PlacementBox()->setCurrentIndex(ampMiddle);
    // The check lists work with row numbers, so the set of item types is passed as its ordinals.
    form.Item1Types()->SetChecked(TPlaylistItemTypes{pitJingle, pitSweeper}.Ordinals());
    form.Item2Types()->SetChecked(TPlaylistItemTypes{pitMusic}.Ordinals());
    form.OkClicked();
    EXPECT_EQ(fInstance->GetAutoMixRules()->GetConfig()->GetCount(), 0);  // a copy until apply
  }
  // Both pointers refer to objects made for the instance that SaveAndStart is about to end, so
  // they are dropped before it.
  rule.reset();
  list.reset();

  SaveAndStart(page);
  auto rules = std::dynamic_pointer_cast<IBaseList>(fInstance->GetAutoMixRules());
  ASSERT_EQ(rules->GetCount(), 1);
  auto stored = std::dynamic_pointer_cast<IOverlayAutoMixRule>(rules->GetListItem(0));
  ASSERT_TRUE(stored);
  // Read from the new instance's own rules, so each value has been through the settings and back.
  EXPECT_EQ(stored->GetDuckLevel(), -12);
  EXPECT_EQ(stored->GetFadeDuration(), 350);
  EXPECT_EQ(stored->GetMargin(), 40);
  EXPECT_EQ(stored->GetCueMargin(), 500);
  EXPECT_EQ(stored->GetPlacement(), ampMiddle);
  EXPECT_EQ(stored->GetItem1Types(), (TPlaylistItemTypes{pitJingle, pitSweeper}));
  EXPECT_EQ(stored->GetItem2Types(), (TPlaylistItemTypes{pitMusic}));
}

TEST_F(ListEditorPagesTest, ARulesNameIsShownWholeBesideItsKind) {
  // Three item types on one side give the rule a long name, which the length check further down
  // confirms before the widths are measured.
  auto rule = CreateInstanceObject<TRampOverlayAutoMixRule>(*fInstance);
  rule->SetItem1Types({pitJingle, pitSweeper, pitDrop});
  rule->SetItem2Types({pitMusic});
  // A list of its own, as the database's settings edit theirs.
  auto rules = CreateInstanceObject<TAutoMixRuleList>(*fInstance);
  rules->Add(rule);
  TEditAutoMixRuleListForm page(nullptr, *fInstance, false);
  page.SetConfigObjectList(rules, "", "");
  page.resize(800, 400);
  page.show();
  // Lets the pending show and resize events run, so that the column widths are measured on a
  // laid-out view.
  QApplication::processEvents();
  TListTreeView* view = page.TreeView();
  ASSERT_EQ(view->model()->rowCount(), 1);
  const QString name = view->model()->index(0, 0).data().toString();
  const QString kind = view->model()->index(0, 1).data().toString();
  ASSERT_GT(name.size(), 30) << "a name long enough to be cut: " << name.toStdString();
  // Measured in the view's own font, so the result holds for whatever font the test machine uses.
  const QFontMetrics metrics = view->fontMetrics();
  // Each column must be at least as wide as its text, and the two together must still fit the
  // viewport: widening a column past the visible area would not pass.
  EXPECT_GE(view->columnWidth(0), metrics.horizontalAdvance(name));
  EXPECT_GE(view->columnWidth(1), metrics.horizontalAdvance(kind));
  EXPECT_LE(view->columnWidth(0) + view->columnWidth(1), view->viewport()->width());
}

// ---------------------------------------------------------------- standard actions

TEST_F(ListEditorPagesTest, AStandardActionListEditedOnThePageRunsWhenTheNextInstanceGoesOnAir) {
  auto page = std::make_unique<TStandardActionsConfigPageForm>(nullptr, *fInstance, false);
  // the action list editor's own tools are there
  EXPECT_TRUE(page->LoadAction()->isEnabled());
  EXPECT_TRUE(page->SaveAction()->isEnabled());
  int execute = -1;
  const auto classes = fInstance->GetFactory().GetClasses(IAction::IID);
  // Looked up by ID for the same reason as the automix rule: AddOfClass wants the position among
  // the registered action classes.
  for (size_t i = 0; i < classes.size(); ++i)
    if (classes[i]->GetClassID() == "ExecuteCommand") execute = static_cast<int>(i);
  ASSERT_GE(execute, 0);
  // AddOfClass and the view work on the list chosen here, so the selector is set before the action
  // is added.
  page->Selector()->setCurrentIndex(salOnAir);
  page->AddOfClass(execute);
  ASSERT_EQ(page->ActionList(salOnAir)->GetCount(), 1);
  // The text after SYSTEMLOG is what lands in the log, so the run can be recognised by the message
  // "on air list ran".
  std::dynamic_pointer_cast<TExecuteCommandAction>(page->ActionList(salOnAir)->GetItem(0))
      ->SetCommand("SYSTEMLOG on air list ran");
  page->SetActionTitle(0, "Say so");
  // The off-air list shows no rows and the on-air list comes back with its action: switching
  // neither mixes the lists nor loses an edit that is not saved yet.
  page->Selector()->setCurrentIndex(salOffAir);
  EXPECT_EQ(page->TreeView()->model()->rowCount(), 0);
  page->Selector()->setCurrentIndex(salOnAir);
  EXPECT_EQ(Column(*page, 0), (std::vector<std::string>{"Say so"}));

  SaveAndStart(page);
  // The new instance goes on air through the command router, so the list that runs is the one it
  // loaded from the saved settings.
  fInstance->RequireService<ICommandRouter>()->ExecuteCommand("ON AIR");
  fClock->RunUntilIdle();
  // The on-air actions may need another thread, so each round yields and then runs the work
  // waiting on the test clock. The loop stops at the first matching line or after 200 rounds; in
  // the second case the comparison below fails on an empty list instead of hanging.
  for (int i = 0; i < 200 && Logged("on air list").empty(); ++i) {
    std::this_thread::yield();
    fClock->RunUntilIdle();
  }
  // Compares the whole list, so an action that had already run twice by then would fail too.
  EXPECT_EQ(Logged("on air list"), (std::vector<std::string>{"on air list ran"}));
}

}  // namespace
}  // namespace skarvel::test

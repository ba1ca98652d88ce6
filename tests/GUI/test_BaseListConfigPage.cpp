/*
 * Exercises adding, configuring and removing list items on a page whose settings dialogs open
 * modally. The fixture registers one dialog form for the test items and hands the page a list with
 * a single title column. A modal dialog holds up its caller, so a test queues the answer with
 * AnswerDialog first and then makes the call that opens the dialog. The dialog's own event loop
 * delivers that answer, and the test then reads the list's titles, count or item class.
 */
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUIFixtures.h"

namespace skarvel::test {
namespace {

// The ampersands in both description and category are deliberate: the menu test checks that each
// text gets through to its menu entry.
class TNetItem : public TTestItem {
  SKARVEL_CLASS(TNetItem, TTestItem)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("NetItem").Description("Network & serial").Category("Remote & Net"); }
  using TTestItem::TTestItem;
};

class TPlainItem : public TTestItem {
  SKARVEL_CLASS(TPlainItem, TTestItem)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PlainItem").Description("Plain"); }
  using TTestItem::TTestItem;
};

class TItemForm : public TBaseConfigForm {
  SKARVEL_GUI_FORM(TItemForm, TBaseConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ITestItem>(); }
  // A false result turns the object away before a dialog appears. The cast result is used
  // unchecked, so objects reaching this form must derive from TTestItem.
  static bool PreConfigureObject(IInstanceData&, const IInterfacePtr& iObject, void*) {
    return std::dynamic_pointer_cast<TTestItem>(iObject)->fTitle != "refused";
  }
  TItemForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
      : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
    auto* layout = new QVBoxLayout(MainPanel());
    auto* title = new QLineEdit(MainPanel());
    // AnswerDialog finds the editor by this object name, so the two must stay the same.
    title->setObjectName("title");
    layout->addWidget(title);
    Link(title, "Title");
  }
};

// Answers the next configuration dialog: a new title and OK, or Cancel.
void AnswerDialog(bool iOk, const QString& iTitle = "configured") {
  // The zero timer fires when events are next processed, which is inside the modal dialog. The
  // values are captured by copy because this function has returned by then.
  QTimer::singleShot(0, [iOk, iTitle] {
    auto* form = dynamic_cast<TBaseConfigForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    // The title is typed before Cancel as well, so a cancelled dialog also has an edit to throw
    // away.
    if (auto* edit = form->findChild<QLineEdit*>("title")) edit->setText(iTitle);
    (iOk ? form->OkButton() : form->CancelButton())->click();
  });
}

class BaseListConfigPageTest : public ListTestBase {
protected:
  TDialogServiceScope fDialogs;
  std::shared_ptr<TTestList> fList = NewList(true);
  std::unique_ptr<TBaseListConfigPageForm> fPage;

  BaseListConfigPageTest() {
    fInstance.Factory().RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TItemForm>());
    fPage = std::make_unique<TBaseListConfigPageForm>(nullptr, fInstance, false);
    fPage->SetList(fList, {FieldColumn("Title", "Title")});
    fPage->show();
  }
  ~BaseListConfigPageTest() override {
    // The page goes while its list and the instance still exist, and pending events are worked off
    // before those follow.
    fPage.reset();
    DrainEvents();
  }
  static IFactoryClassPtr ClassOf(const TClassInfo& iInfo) {
    return std::make_shared<TInstanceObjectFactoryClassAdapter>(iInfo);
  }
};

TEST_F(BaseListConfigPageTest, ANewObjectJoinsTheListOnlyWhenItsDialogIsConfirmed) {
  for (bool before : {false, true}) {
    SCOPED_TRACE(before ? "added before configuring" : "added after configuring");
    fList->Clear();
    fPage->SetAddBeforeConfigure(before);
    AnswerDialog(false);
    fPage->AddNewItem(NewItem("new"));
    // With adding before configuring, the item is already in the list when Cancel comes and has to
    // be taken out again.
    EXPECT_EQ(fList->GetCount(), 0);
    AnswerDialog(true, "confirmed");
    fPage->AddNewItem(NewItem("new"));
    EXPECT_EQ(Titles(*fList), std::vector<std::string>{"confirmed"});
  }
  // A class that refuses to prepare the object adds nothing and asks nothing.
  fPage->AddNewItem(NewItem("refused"));
  // The one item is "confirmed", left over from the loop's last pass.
  EXPECT_EQ(fList->GetCount(), 1);
}

TEST_F(BaseListConfigPageTest, ObjectsWithoutADialogAreAddedAsTheyAre) {
  class TNoDialog : public TSerializableObject {
  public:
    using TSerializableObject::TSerializableObject;
  };
  // No answer is queued here, because no form is registered for this class.
  fPage->AddNewItem(CreateInstanceObject<TNoDialog>(fInstance));
  EXPECT_EQ(fList->GetCount(), 1);
}

TEST_F(BaseListConfigPageTest, OneOfferedClassIsAddedByThePlainButton) {
  fPage->SetClasses({ClassOf(TPlainItem::StaticClassInfo())});
  EXPECT_EQ(fPage->AddButton()->menu(), nullptr);
  EXPECT_TRUE(fPage->AddButton()->isEnabled());
  AnswerDialog(true, "plain one");
  QTest::mouseClick(fPage->AddButton(), Qt::LeftButton);
  ASSERT_EQ(fList->GetCount(), 1);
  EXPECT_NE(std::dynamic_pointer_cast<TPlainItem>(fList->GetListItem(0)), nullptr);
}

TEST_F(BaseListConfigPageTest, MenuListsCategoriesFirstAndKeepsAmpersands) {
  fPage->SetClasses({ClassOf(TPlainItem::StaticClassInfo()), ClassOf(TNetItem::StaticClassInfo())});
  QMenu* menu = fPage->AddButton()->menu();
  ASSERT_NE(menu, nullptr);
  const auto actions = menu->actions();
  // Two classes give two entries: the submenu of the category and the uncategorised class,
  // although the latter was passed first.
  ASSERT_EQ(actions.size(), 2);
  ASSERT_NE(actions[0]->menu(), nullptr);
  // Qt reads a single ampersand as a shortcut mark, so a visible one has to be doubled.
  EXPECT_EQ(actions[0]->text(), "Remote && Net");
  EXPECT_EQ(actions[0]->menu()->actions().at(0)->text(), "Network && serial");
  EXPECT_EQ(actions[1]->text(), "Plain");
  AnswerDialog(true);
  actions[0]->menu()->actions().at(0)->trigger();
  ASSERT_EQ(fList->GetCount(), 1);
  EXPECT_NE(std::dynamic_pointer_cast<TNetItem>(fList->GetListItem(0)), nullptr);
}

TEST_F(BaseListConfigPageTest, ConfigureNeedsAFocusedAndSelectedItem) {
  fList->Add(NewItem("first"));
  fList->Add(NewItem("second"));
  fPage->TreeView()->ListModel()->Reconcile();
  fPage->UpdateActions();
  EXPECT_FALSE(fPage->ConfigureAction()->isEnabled());
  EXPECT_FALSE(fPage->RemoveAction()->isEnabled());
  auto* view = fPage->TreeView();
  // NoUpdate moves the focus to the second row without selecting it, which separates the two
  // conditions.
  view->selectionModel()->setCurrentIndex(view->model()->index(1, 0), QItemSelectionModel::NoUpdate);
  EXPECT_TRUE(fPage->ConfigureAction()->isEnabled());
  fPage->ConfigureSelected();  // focused but not selected: no dialog
  EXPECT_EQ(Titles(*fList), (std::vector<std::string>{"first", "second"}));
  view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  AnswerDialog(true, "changed");
  fPage->ConfigureSelected();
  EXPECT_EQ(Titles(*fList), (std::vector<std::string>{"first", "changed"}));
  // Removing asks for confirmation, and the answer has to be in place before the call.
  fDialogs->MessageBoxAnswers = {mrYes};
  fPage->RemoveSelected();
  EXPECT_EQ(Titles(*fList), std::vector<std::string>{"first"});
  fPage->SetReadOnly(true);
  EXPECT_FALSE(fPage->AddButton()->isEnabled());
}

}  // namespace
}  // namespace skarvel::test

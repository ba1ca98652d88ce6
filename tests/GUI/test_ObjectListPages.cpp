// The list pages over configured objects whose classes come from modules:
// "Remote Control" edits the running controller's remotes at once, "GUI\Screen
// Objects" a list read from its sections; both save sections that the next
// instance reads back whole, without entries left over from removed objects.
#include <QTreeView>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "GUI/Config/ListConfigPages.h"
#include "GUI/Config/PlayoutConfigPages.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/Modules.h"
#include "Instance/remotes/BaseRemote.h"
#include "Instance/services/RemoteInterfaces.h"

namespace skarvel::test {
namespace {

// A remote with one setting of its own.
class TListPageTestRemote : public TBaseRemote {
  SKARVEL_CLASS(TListPageTestRemote, TBaseRemote)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("ListPageTestRemote").Description("Studio Button Box");
    TFieldDeclarer<TListPageTestRemote> f(d);
    f.String("Device", &TListPageTestRemote::fDevice);
  }
  using TBaseRemote::TBaseRemote;
  std::string GetDevice() { return ReadField(fDevice); }
  void SetDevice(const std::string& iValue) { WriteField(fDevice, iValue); }

private:
  std::string fDevice;
};

class TListPageTestClock : public TBaseToolWindowForm {
  SKARVEL_TOOL_WINDOW_FORM(TListPageTestClock, TBaseToolWindowForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ListPageTestClock").Description("Studio Clock"); }
  using TBaseToolWindowForm::TBaseToolWindowForm;
};

class ObjectListPagesTest : public InstanceFixture {
protected:
  TModuleClassListScope fModuleClasses{{MakeModuleClass<TCoreModule>()}};
  TDialogServiceScope fDialogs;
  std::shared_ptr<TInstanceData> fInstance;

  void SetUp() override {
    InstanceFixture::SetUp();
    Start();
  }
  void TearDown() override {
    Stop();
    InstanceFixture::TearDown();
  }
  // A new instance on the root folder, with the test's classes as a module would enter them.
  void Start() {
    fInstance = NewInstance();
    fInstance->GetFactory().RegisterClass(
        IRemote::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TListPageTestRemote::StaticClassInfo()), 0);
    fInstance->GetFactory().RegisterClass(IToolWindow::IID, ToolWindowAdapter<TListPageTestClock>(), 0);
    fInstance->Initialize();
  }
  void Stop() {
    if (!fInstance) return;
    fInstance->Finalize();
    fInstance.reset();
  }
  template <class P>
  void SaveAndRestart(std::unique_ptr<P>& ioPage) {
    SaveConfigPages(*fInstance, {ioPage.get()});
    ioPage.reset();
    Stop();
    Start();
  }
  static int ClassIndex(const std::vector<IFactoryClassPtr>& iClasses, const std::string& iID) {
    for (size_t i = 0; i < iClasses.size(); ++i)
      if (iClasses[i]->GetClassID() == iID) return static_cast<int>(i);
    return -1;
  }
  static void SelectRow(TBaseListConfigPageForm& iPage, int iRow) {
    iPage.TreeView()->setCurrentIndex(iPage.TreeView()->model()->index(iRow, 0));
    iPage.TreeView()->selectionModel()->select(iPage.TreeView()->currentIndex(),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  std::vector<std::shared_ptr<TListPageTestRemote>> Remotes() {
    std::vector<std::shared_ptr<TListPageTestRemote>> remotes;
    auto list = std::dynamic_pointer_cast<IBaseList>(fInstance->RequireService<IRemoteController>());
    for (int i = 0; i < list->GetCount(); ++i)
      if (auto remote = std::dynamic_pointer_cast<TListPageTestRemote>(list->GetListItem(i))) remotes.push_back(remote);
    return remotes;
  }
};

TEST_F(ObjectListPagesTest, RemotesChangeInTheRunningControllerAndTheNextStartReadsThemBack) {
  auto page = std::make_unique<TRemotesConfigPageForm>(nullptr, *fInstance, false);
  const int remote = ClassIndex(fInstance->GetFactory().GetClasses(IRemote::IID), "ListPageTestRemote");
  ASSERT_GE(remote, 0);
  page->AddOfClass(remote);
  page->AddOfClass(remote);
  // live: the controller has them before anything is saved
  auto live = Remotes();
  ASSERT_EQ(live.size(), 2u);
  live[0]->SetDevice("/dev/input/buttons-a");
  live[1]->SetDevice("/dev/input/buttons-b");
  EXPECT_FALSE(fInstance->GetConfig()->SectionExists("remote", "Remote0"));
  live.clear();  // the instance's objects go before it restarts

  SaveAndRestart(page);
  ASSERT_EQ(Remotes().size(), 2u);
  EXPECT_EQ(Remotes()[0]->GetDevice(), "/dev/input/buttons-a");
  EXPECT_EQ(Remotes()[1]->GetDevice(), "/dev/input/buttons-b");

  // the first goes at once after "Remove selected items?" is answered yes
  page = std::make_unique<TRemotesConfigPageForm>(nullptr, *fInstance, false);
  SelectRow(*page, 0);
  fDialogs->MessageBoxAnswers = {mrYes};
  page->RemoveAction()->trigger();
  ASSERT_EQ(Remotes().size(), 1u);
  EXPECT_EQ(Remotes()[0]->GetDevice(), "/dev/input/buttons-b");
  SaveAndRestart(page);
  ASSERT_EQ(Remotes().size(), 1u);
  EXPECT_EQ(Remotes()[0]->GetDevice(), "/dev/input/buttons-b");
  EXPECT_FALSE(fInstance->GetConfig()->SectionExists("remote", "Remote1"));
}

TEST_F(ObjectListPagesTest, ScreenObjectsAreStoredAsTheirSectionsWithTheirSettings) {
  auto page = std::make_unique<TScreenObjectsConfigPageForm>(nullptr, *fInstance, false);
  const int clock = ClassIndex(fInstance->GetFactory().GetClasses(IToolWindow::IID), "ListPageTestClock");
  ASSERT_GE(clock, 0);
  page->AddOfClass(clock);
  page->AddOfClass(clock);
  auto list = std::dynamic_pointer_cast<IBaseList>(page->List());
  ASSERT_EQ(list->GetCount(), 2);
  auto second = std::dynamic_pointer_cast<IConfigObject>(list->GetListItem(1));
  auto values = second->GetConfig();
  values->WriteString("CustomCaption", "Studio 2 Clock");
  second->SetConfig(values);
  // nothing reaches the store before the page is saved
  EXPECT_FALSE(fInstance->GetConfig()->SectionExists("screenobjects", "ScreenObject0"));
  // the instance's objects go before it restarts
  list.reset();
  second.reset();
  values.reset();

  SaveAndRestart(page);
  auto read = [this] {
    auto objects = CreateInstanceObject<TToolWindowList>(*fInstance);
    objects->SetConfig(fInstance->GetConfig()->ReadMultiSectionValues("screenobjects", "ScreenObject"));
    return objects;
  };
  auto stored = read();
  ASSERT_EQ(stored->GetCount(), 2);
  auto storedSecond = std::dynamic_pointer_cast<IConfigObject>(stored->GetListItem(1));
  EXPECT_EQ(storedSecond->GetConfig()->ReadString("CustomCaption", ""), "Studio 2 Clock");
  EXPECT_EQ(storedSecond->GetCaption(), "Studio 2 Clock");

  // the page shows what is stored, each with its kind; removing the first leaves one section
  page = std::make_unique<TScreenObjectsConfigPageForm>(nullptr, *fInstance, false);
  ASSERT_EQ(page->TreeView()->model()->rowCount(), 2);
  for (int row = 0; row < 2; ++row)
    EXPECT_EQ(page->TreeView()->model()->index(row, 1).data().toString().toStdString(), "Studio Clock");
  SelectRow(*page, 0);
  fDialogs->MessageBoxAnswers = {mrYes};
  page->RemoveAction()->trigger();
  storedSecond.reset();
  stored.reset();
  SaveAndRestart(page);
  stored = read();
  ASSERT_EQ(stored->GetCount(), 1);
  EXPECT_EQ(std::dynamic_pointer_cast<IConfigObject>(stored->GetListItem(0))->GetCaption(), "Studio 2 Clock");
  EXPECT_FALSE(fInstance->GetConfig()->SectionExists("screenobjects", "ScreenObject1"));
}

}  // namespace
}  // namespace skarvel::test

/*
 * Checks that screen objects from a config list can be exported to an ini file and imported again.
 * Stub object and list classes stand in for real ones: the fixture registers the object class with
 * the instance's factory, builds lists and objects, and owns one temporary file through which the
 * tests pass data. The tests go from direct calls of the export and import functions to the same
 * work done through a list page with its actions and selection.
 */
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "Classes/objects/ConfigObject.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "GUI/Config/ConfigObjectListIO.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUIFixtures.h"

namespace fs = std::filesystem;

namespace skarvel::test {
namespace {

class IScreenObjectStub : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{7E2B0A41-1C3D-4F6E-9A85-2D4C6B8E0F13}"_guid;
};

class TScreenObjectStub : public TConfigObject, public virtual IScreenObjectStub {
  SKARVEL_CLASS(TScreenObjectStub, TConfigObject)
public:
  static void DescribeClass(TClassDescription& d) {
    // The class ID is the text that ends up after "Type=" in the exported file, and the
    // hand-written files below use it too. Changing it breaks both.
    d.ClassID("ClockObject").Description("Clock");
    TFieldDeclarer<TScreenObjectStub> f(d);
    f.String("Caption", &TScreenObjectStub::fCaption);
    f.Integer("Left", &TScreenObjectStub::fLeft);
  }
  using TConfigObject::TConfigObject;
  std::string fCaption;
  int32_t fLeft = 0;
};

class IScreenObjectStubList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{7E2B0A41-1C3D-4F6E-9A85-2D4C6B8E0F14}"_guid;
};

class TScreenObjectStubList : public TConfigObjectList, public virtual IScreenObjectStubList {
  SKARVEL_CLASS(TScreenObjectStubList, TConfigObjectList)
public:
  static void DescribeClass(TClassDescription& d) {
    // The second GUID names the item interface. It must be the one under which the fixture
    // registers the stub class, because the list page looks up the classes it can add by that
    // interface.
    d.XMLNodeName("ScreenObjects").ListGUIDs(IScreenObjectStubList::IID, IScreenObjectStub::IID);
  }
  using TConfigObjectList::TConfigObjectList;
};

class ConfigObjectListIOTest : public GUITestBase {
protected:
  // The process ID in the name keeps test programs that run at the same time from overwriting each
  // other's file.
  fs::path fFile = fs::temp_directory_path() / ("skarvel-export-" + std::to_string(::getpid()) + ".ini");

  // Registration has to come before an import, which has only the "Type" text from which to create
  // an object.
  ConfigObjectListIOTest() { fInstance.Factory().RegisterClass<TScreenObjectStub>(IScreenObjectStub::IID); }
  ~ConfigObjectListIOTest() override { fs::remove(fFile); }

  std::shared_ptr<TScreenObjectStubList> NewList() {
    return CreateInstanceObject<TScreenObjectStubList>(fInstance, true);
  }
  std::shared_ptr<TScreenObjectStub> NewObject(const std::string& iCaption, int iLeft) {
    auto object = CreateInstanceObject<TScreenObjectStub>(fInstance);
    object->fCaption = iCaption;
    object->fLeft = iLeft;
    return object;
  }
  // A file that cannot be opened gives an empty string, so a failed export shows up as a failed
  // search in the test.
  std::string FileText() {
    std::ifstream in(fFile);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ConfigObjectListIOTest, ExportedObjectsComeBackWithTheirClassAndSettings) {
  auto selection = NewList();
  selection->Add(NewObject("Studio clock", 10));
  selection->Add(NewObject("Countdown", 20));
  ExportConfigObjects(*selection, fFile.string());
  const std::string text = FileText();
  EXPECT_NE(text.find("[ScreenObject0]"), std::string::npos) << text;
  EXPECT_NE(text.find("[ScreenObject1]"), std::string::npos);
  EXPECT_NE(text.find("Type=ClockObject"), std::string::npos);

  auto target = NewList();
  // The entry already present shows that import appends: 1 + 2 imported = 3, so index 2 holds the
  // second imported object, "Countdown".
  target->Add(NewObject("already there", 1));
  EXPECT_EQ(ImportConfigObjects(*target, fFile.string()), 2);
  ASSERT_EQ(target->GetCount(), 3);
  auto second = std::dynamic_pointer_cast<TScreenObjectStub>(target->GetListItem(2));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->fCaption, "Countdown");
  EXPECT_EQ(second->fLeft, 20);
}

TEST_F(ConfigObjectListIOTest, ImportStopsAtTheFirstMissingNumber) {
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // import reads it. Sections 0 and 1 are taken, 2 is missing, and 3 is never reached: the result
  // is 2.
  std::ofstream(fFile) << "[ScreenObject0]\nType=ClockObject\nCaption=a\n"
                          "[ScreenObject1]\nType=ClockObject\nCaption=b\n"
                          "[ScreenObject3]\nType=ClockObject\nCaption=d\n";
  auto list = NewList();
  EXPECT_EQ(ImportConfigObjects(*list, fFile.string()), 2);
  // Without a section ScreenObject0 the import ends at once with 0, and the list keeps the 2
  // objects from the first import.
  std::ofstream(fFile, std::ios::trunc) << "[Other0]\nType=ClockObject\n";
  EXPECT_EQ(ImportConfigObjects(*list, fFile.string()), 0);
  EXPECT_EQ(list->GetCount(), 2);
}

TEST_F(ConfigObjectListIOTest, ListPageOffersTheItemClassesAndExportsTheSelection) {
  auto list = NewList();
  list->Add(NewObject("one", 1));
  list->Add(NewObject("two", 2));
  list->Add(NewObject("three", 3));
  TBaseListConfigPageForm page(nullptr, fInstance, false);
  page.SetList(list, {FieldColumn("Caption", "Caption")});
  page.show();
  EXPECT_TRUE(page.ImportAction()->isVisible());
  EXPECT_FALSE(page.ExportAction()->isEnabled());  // nothing selected
  EXPECT_TRUE(page.AddButton()->isEnabled());      // one class for the item interface
  auto* view = page.TreeView();
  // Row 2 is selected before row 1, yet "two" is expected in section 0: the export follows the
  // order of the list, not the order of selection.
  view->selectionModel()->select(view->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  page.UpdateActions();
  EXPECT_TRUE(page.ExportAction()->isEnabled());
  page.ExportSelected(fFile.string());
  const std::string text = FileText();
  // Numbered from 0 whatever their places in the list.
  EXPECT_NE(text.find("[ScreenObject0]\nType=ClockObject\nCaption=two"), std::string::npos) << text;
  EXPECT_NE(text.find("[ScreenObject1]"), std::string::npos);
  EXPECT_EQ(text.find("[ScreenObject2]"), std::string::npos);
  // The two exported objects come back into the same list, so 3 + 2 = 5, and the tree's model must
  // show the new rows as well.
  page.ImportFrom(fFile.string());
  EXPECT_EQ(list->GetCount(), 5);
  EXPECT_EQ(page.TreeView()->model()->rowCount(), 5);
}

}  // namespace
}  // namespace skarvel::test

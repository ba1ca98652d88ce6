#include <QFrame>
#include <QGridLayout>
#include <QLabel>

#include "Classes/text/SimpleXMLInterface.h"
#include "GUI/Framework/XMLLayout.h"
#include "GUIFixtures.h"

namespace skarvel::test {
namespace {

class XMLLayoutTest : public ::testing::Test {
protected:
  QWidget fParent;
  QWidget fA, fB, fC;
  std::map<std::string, QWidget*> fControls{{"A", &fA}, {"B", &fB}, {"C", &fC}};

  XMLLayoutTest() { fParent.resize(300, 200); }
  void Build(const std::string& iXML, std::vector<QWidget*>* oPanels = nullptr) {
    auto root = CreateXMLDocFromXML(iXML)->GetDocumentElement();
    BuildXMLLayout(&fParent, fControls, XMLLayoutElements(root), oPanels);
  }
  static QMargins Margins(QWidget& iWidget) { return iWidget.property("layoutMargins").value<QMargins>(); }
};

TEST_F(XMLLayoutTest, LeftAndRightKeepDocumentOrderFromLeftToRight) {
  for (const char* align : {"Left", "Right"}) {
    SCOPED_TRACE(align);
    const std::string a = align;
    Build("<Layout><Object Name=\"A\" Width=\"30\" Align=\"" + a + "\"/><Object Name=\"B\" Width=\"40\" Align=\"" + a +
          "\"/><Object Name=\"C\" Width=\"50\" Align=\"" + a + "\"/></Layout>");
    EXPECT_LT(fA.x(), fB.x());
    EXPECT_LT(fB.x(), fC.x());
    EXPECT_EQ(fB.width(), 40);
    EXPECT_EQ(fA.height(), 200);
    if (a == "Left") EXPECT_EQ(fA.x(), 0);
    else EXPECT_EQ(fC.geometry().right(), 299);
    delete fParent.layout();
  }
}

TEST_F(XMLLayoutTest, TopBottomAndClientShareTheSpace) {
  Build("<Layout><Object Name=\"A\" Height=\"20\" Align=\"Bottom\"/><Object Name=\"B\" Align=\"Fill\"/>"
        "<Object Name=\"C\" Height=\"30\" Align=\"Top\"/></Layout>");
  EXPECT_EQ(fC.geometry(), QRect(0, 0, 300, 30));
  EXPECT_EQ(fA.geometry(), QRect(0, 180, 300, 20));
  EXPECT_EQ(fB.geometry(), QRect(0, 30, 300, 150));
}

TEST_F(XMLLayoutTest, OwnMarginSidesWinOverTheCommonOne) {
  Build("<Layout><Object Name=\"A\" Margin=\"4\" MarginTop=\"0\" Align=\"Client\"/></Layout>");
  EXPECT_EQ(Margins(fA), QMargins(4, 0, 4, 4));
  EXPECT_EQ(fA.geometry(), QRect(4, 0, 292, 196));
}

TEST_F(XMLLayoutTest, ContainersBecomePanelsAndUnknownNamesAreSkipped) {
  std::vector<QWidget*> panels;
  Build("<Layout><Container Align=\"Top\" Height=\"50\"><Object Name=\"A\" Align=\"Left\" Width=\"10\"/>"
        "<Container Align=\"Client\"><Object Name=\"B\" Align=\"Client\"/></Container></Container>"
        "<Object Name=\"Nobody\" Align=\"Client\"/><Object Name=\"C\" Left=\"7\" Top=\"9\" Width=\"11\" Height=\"13\"/>"
        "<Unknown/></Layout>",
        &panels);
  ASSERT_EQ(panels.size(), 2u);
  EXPECT_EQ(panels[0]->parentWidget(), &fParent);
  EXPECT_EQ(panels[1]->parentWidget(), panels[0]);  // the outer one came first
  EXPECT_EQ(fA.parentWidget(), panels[0]);
  EXPECT_EQ(fB.parentWidget(), panels[1]);
  EXPECT_EQ(panels[0]->geometry(), QRect(0, 0, 300, 50));
  EXPECT_EQ(fC.parentWidget(), &fParent);
  EXPECT_EQ(fC.geometry(), QRect(7, 9, 11, 13));  // unaligned: where it says
}

TEST_F(XMLLayoutTest, LabelsSizeThemselvesOnlyWithoutAGivenSize) {
  QLabel sized("a long caption"), free("a long caption");
  sized.resize(5, 5);
  free.resize(5, 5);
  std::map<std::string, QWidget*> controls{{"Sized", &sized}, {"Free", &free}};
  auto root = CreateXMLDocFromXML("<L><Object Name=\"Sized\" Width=\"6\"/><Object Name=\"Free\"/></L>")
                  ->GetDocumentElement();
  BuildXMLLayout(&fParent, controls, XMLLayoutElements(root));
  EXPECT_EQ(sized.width(), 6);
  EXPECT_GT(free.width(), 5);
}

TEST_F(XMLLayoutTest, ZOrderByAscendingValueWithTiesInArrayOrder) {
  QWidget parent;
  auto* a = new QWidget(&parent);
  auto* b = new QWidget(&parent);
  auto* c = new QWidget(&parent);
  ApplyControlZOrder({{a, 3}, {b, 1}, {nullptr, 9}, {c, 2}});
  auto children = parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(children.size(), 3);
  EXPECT_EQ(children.back(), a);  // the last child is drawn on top
  ApplyControlZOrder({{b, 1}, {c, 1}});
  EXPECT_EQ(parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).back(), c);
}

TEST_F(XMLLayoutTest, GridCellsShareTheSpaceEqually) {
  QWidget panel;
  auto* grid = new QGridLayout(&panel);
  grid->setColumnStretch(4, 7);
  InitGridPanelCells(*grid, 3, 2);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(grid->columnStretch(c), 1);
  EXPECT_EQ(grid->columnStretch(4), 0);
  for (int r = 0; r < 2; ++r) EXPECT_EQ(grid->rowStretch(r), 1);
  EXPECT_THROW(InitGridPanelCells(*grid, 0, 2), EAssertionFailed);
}

}  // namespace
}  // namespace skarvel::test

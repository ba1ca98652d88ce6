/*
 * Drives the colour editing dialog against a small skin palette built by hand. The fixture opens a
 * form on a given colour and replaces its colour picker with scripted answers; the tests then act
 * on the tabs, list, text field and buttons and compare the resulting Config(). The last test goes
 * through SelectColorConfig instead, where the dialog runs modally and a timer has to operate it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include "GUI/Framework/EditColorConfigForm.h"

namespace skarvel {
namespace {

class EditColorConfigFormTest : public ::testing::Test {
protected:
  // Skin colours get pairs built from their index. Of the custom colours, Accent10 is a single
  // colour and Accent9 a pair of white and black, which the picker test needs to start unlinked.
  EditColorConfigFormTest() : fSkin(std::make_shared<TSkinPalette>()) {
    for (int c = 0; c < SKIN_COLOR_COUNT; ++c) fSkin->Table.SkinColors[c] = {RGBToColor(c, 0, 1), RGBToColor(c, 0, 2)};
    fSkin->Table.CustomColors["Accent10"] = TColorConfig("#102030");
    fSkin->Table.CustomColors["Accent9"] = TColorConfig("#FFFFFF,#000000");
  }
  std::unique_ptr<TEditColorConfigForm> Open(const TColorConfig& iConfig) {
    auto form = std::make_unique<TEditColorConfigForm>(nullptr, fSkin, iConfig);
    // Stands in for the colour picker: it notes the colour it was opened with and hands out the
    // next answer, or returns false, as if cancelled, once none are left. It captures the fixture,
    // so the form must not outlive it.
    form->PickColor = [this](TColor& ioColor) {
      fPickedFrom.push_back(ioColor);
      if (fAnswers.empty()) return false;
      ioColor = fAnswers.front();
      fAnswers.erase(fAnswers.begin());
      return true;
    };
    return form;
  }
  // Gives -1 when no row is current, as for a colour that is not in the shown list.
  int CurrentRow(TEditColorConfigForm& iForm) {
    QTreeWidgetItem* item = iForm.List()->currentItem();
    return item ? iForm.List()->indexOfTopLevelItem(item) : -1;
  }
  std::shared_ptr<TSkinPalette> fSkin;
  std::vector<TColor> fAnswers;
  std::vector<TColor> fPickedFrom;
};

// Row is the expected current row or -1, and RowCount the length of the list on that tab.
struct OpeningCase {
  const char* Text;
  int Tab;
  int Row;
  int RowCount;
};

class EditColorConfigOpening : public EditColorConfigFormTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(EditColorConfigOpening, OpensOnTheTabAndRowOfTheColour) {
  auto form = Open(TColorConfig(GetParam().Text));
  EXPECT_EQ(GetParam().Tab, form->Tabs()->currentIndex());
  EXPECT_EQ(GetParam().Row, CurrentRow(*form));
  EXPECT_EQ(GetParam().RowCount, form->List()->topLevelItemCount());
  // The field shows the text as it was given, including the "sc" prefix of "scWindow".
  EXPECT_EQ(GetParam().Text, form->ColorEdit()->text().toStdString());
}

// The colour constants serve as row numbers, so the lists must keep the order of their
// enumerations. In plain text order Accent10 would come first, at row 0.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EditColorConfigOpening,
    ::testing::Values(OpeningCase{"Gray3", TEditColorConfigForm::tabFixed, pcGray3, PREDEFINED_COLOR_COUNT},
                      OpeningCase{"#102030", TEditColorConfigForm::tabFixed, -1, PREDEFINED_COLOR_COUNT},
                      OpeningCase{"ButtonBorder", TEditColorConfigForm::tabDynamic, scButtonBorder, SKIN_COLOR_COUNT},
                      OpeningCase{"scWindow", TEditColorConfigForm::tabTheme, stcWindow, STYLE_COLOR_COUNT},
                      OpeningCase{"HotLight", TEditColorConfigForm::tabSystem, syscolHotLight, SYSTEM_COLOR_COUNT},
                      // custom colours in natural order: Accent9 before Accent10
                      OpeningCase{"Accent10", TEditColorConfigForm::tabCustom, 1, 2},
                      // a name the skin does not define is no custom colour
                      OpeningCase{"Undefined", TEditColorConfigForm::tabFixed, -1, PREDEFINED_COLOR_COUNT}));

TEST_F(EditColorConfigFormTest, FocusingARowChoosesItsColour) {
  auto form = Open("Red");
  form->Tabs()->setCurrentIndex(TEditColorConfigForm::tabSystem);
  // Switching the tab alone selects nothing, so browsing the tabs does not change the colour.
  EXPECT_EQ(-1, CurrentRow(*form));
  form->List()->setCurrentItem(form->List()->topLevelItem(syscolBtnFace));
  EXPECT_EQ(TColorConfig(syscolBtnFace), form->Config());
  EXPECT_EQ("BtnFace", form->ColorEdit()->text().toStdString());
  EXPECT_FALSE(form->LinkButton()->isChecked());  // a system colour follows the mode: a dark face in the dark mode
  form->Tabs()->setCurrentIndex(TEditColorConfigForm::tabDynamic);
  form->List()->setCurrentItem(form->List()->topLevelItem(scCartwallGrid));
  EXPECT_EQ(TColorConfig(scCartwallGrid), form->Config());
  EXPECT_FALSE(form->LinkButton()->isChecked());
}

TEST_F(EditColorConfigFormTest, TypedTextBecomesTheColourAndEmptyTextChangesNothing) {
  auto form = Open("Red");
  form->show();
  form->ColorEdit()->setFocus();
  form->ColorEdit()->selectAll();
  QTest::keyClicks(form->ColorEdit(), "#0F0");
  // Each single digit becomes the high half of its channel: F gives F0, not FF.
  EXPECT_EQ(TColorConfig(RGBToColor(0, 0xF0, 0)), form->Config());
  EXPECT_EQ("#0F0", form->ColorEdit()->text().toStdString());  // the typed text stays
  EXPECT_EQ(-1, CurrentRow(*form));
  form->ColorEdit()->selectAll();
  // Emptying the field is not taken as a colour; the last one typed stays in force.
  QTest::keyClick(form->ColorEdit(), Qt::Key_Delete);
  EXPECT_EQ(TColorConfig(RGBToColor(0, 0xF0, 0)), form->Config());
}

TEST_F(EditColorConfigFormTest, LightAndDarkPickersMakeFixedColoursAndPairs) {
  auto form = Open("Accent9");  // white light, black dark
  EXPECT_FALSE(form->LinkButton()->isChecked());
  fAnswers = {RGBToColor(0x11, 0x11, 0x11)};
  form->LightButton()->click();
  // The picker opened with the light half of the pair, and only that half was replaced.
  EXPECT_EQ(RGBToColor(0xFF, 0xFF, 0xFF), fPickedFrom.back());
  EXPECT_EQ(TColorConfig("#111111,#000000"), form->Config());
  // linked: the light colour stands for both
  form->LinkButton()->click();
  // Linking drops the dark black, leaving one colour for both modes.
  EXPECT_EQ(TColorConfig("#111111"), form->Config());
  EXPECT_TRUE(form->LinkButton()->isChecked());
  fAnswers = {RGBToColor(0x22, 0x22, 0x22)};
  form->LightButton()->click();
  EXPECT_EQ(TColorConfig("#222222"), form->Config());
  // the dark picker unlinks and keeps the light colour
  fAnswers = {RGBToColor(0x33, 0x33, 0x33)};
  form->DarkButton()->click();
  // While linked there is no separate dark colour, so the dark picker starts from the shared
  // #222222.
  EXPECT_EQ(RGBToColor(0x22, 0x22, 0x22), fPickedFrom.back());
  EXPECT_EQ(TColorConfig("#222222,#333333"), form->Config());
  EXPECT_FALSE(form->LinkButton()->isChecked());
  // a cancelled picker changes nothing
  form->DarkButton()->click();
  // The earlier clicks used up fAnswers, so this picker reported a cancel.
  EXPECT_EQ(TColorConfig("#222222,#333333"), form->Config());
}

TEST_F(EditColorConfigFormTest, OkReplacesTheCallersColourAndCancelKeepsIt) {
  for (bool ok : {false, true}) {
    TColorConfig color("Blue");
    // SelectColorConfig blocks in its own event loop, so the timer is set first and fires inside
    // that loop, where it finds the dialog as the active modal widget.
    QTimer::singleShot(0, [ok] {
      auto* form = qobject_cast<TEditColorConfigForm*>(QApplication::activeModalWidget());
      ASSERT_NE(nullptr, form);
      form->Tabs()->setCurrentIndex(TEditColorConfigForm::tabDynamic);
      form->List()->setCurrentItem(form->List()->topLevelItem(scPeakmeterClip));
      ok ? form->accept() : form->reject();
    });
    EXPECT_EQ(ok, SelectColorConfig(nullptr, color, fSkin));
    // Both runs choose a different row first, so the cancelled one proves that the choice does not
    // leak into the caller's colour.
    EXPECT_EQ(ok ? TColorConfig(scPeakmeterClip) : TColorConfig(pcBlue), color);
  }
}

}  // namespace
}  // namespace skarvel

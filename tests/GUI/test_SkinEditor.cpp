// The skin editor over the skin manager of the GUI's core module: skin.ini
// opened, edited, saved and applied to the open windows at once; "Select
// Color..." for the caret line's value; the actions' states; the question
// when the window hides with unsaved changes. And the layout-and-skin module.
#include <QAction>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <fstream>

#include "Classes/core/AsyncExecution.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Main/SkinEditor.h"
#include "GUI/ScreenObjects/ButtonScreenObjects.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/Modules.h"

namespace skarvel::test {
namespace {

class SkinEditorTest : public InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;
  TDialogServiceScope fDialogs;
  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    auto module = CreateInstanceObject<TCoreGUIModule>(*fInstance);
    std::dynamic_pointer_cast<TModuleList>(fInstance->GetModules())->Add(module);
  }
  void TearDown() override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TAsyncThread::WaitForAll(INFINITE_WAIT);
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  std::string SkinFile() { return (fRoot / "config" / "skin.ini").string(); }
  static void CaretToLine(QPlainTextEdit& iEditor, int iLine) {
    QTextCursor cursor(iEditor.document()->findBlockByNumber(iLine));
    iEditor.setTextCursor(cursor);
  }
  static std::string Line(QPlainTextEdit& iEditor, int iLine) {
    return iEditor.document()->findBlockByNumber(iLine).text().toStdString();
  }
};

// A missing skin.ini opens an empty editor; saving creates it and every
// open window takes the new colours at once (a button's border here).
TEST_F(SkinEditorTest, SavingRecoloursTheOpenWindowsAtOnce) {
  ASSERT_FALSE(std::filesystem::exists(SkinFile()));
  TSKButtonToolWindowForm button(*fInstance);
  button.move(500, 400);  // away from the pointer: no hover border
  button.show();
  ASSERT_FALSE(button.Button()->MouseInControl());
  const TColor before = button.Button()->BorderColor;
  ASSERT_NE(before, RGBToColor(0xFF, 0, 0));

  TSkinEditorHelperWindowForm editor(*fInstance);
  editor.show();
  EXPECT_EQ(editor.windowTitle(), "Skin Editor");
  EXPECT_TRUE(editor.Editor()->toPlainText().isEmpty());
  EXPECT_FALSE(editor.SaveAction()->isEnabled()) << "nothing changed yet";
  EXPECT_EQ(editor.Editor()->font().family(), "Courier New");
  EXPECT_EQ(editor.Editor()->font().pixelSize(), 13);

  QTest::keyClicks(editor.Editor(), "[Colors]");
  QTest::keyClick(editor.Editor(), Qt::Key_Return);
  QTest::keyClicks(editor.Editor(), "ButtonBorder=#FF0000");
  EXPECT_TRUE(editor.SaveAction()->isEnabled());
  editor.SaveAction()->trigger();
  EXPECT_FALSE(editor.SaveAction()->isEnabled());
  std::ifstream file(SkinFile());
  std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved, "[Colors]\nButtonBorder=#FF0000");
  EXPECT_TRUE(ProcessEventsUntil([&] { return button.Button()->BorderColor == RGBToColor(0xFF, 0, 0); }))
      << "the open button took the new border colour, not " << button.Button()->BorderColor << " hover "
      << button.Button()->MouseInControl();

  // The next editor opens the file as saved, unchanged.
  TSkinEditorHelperWindowForm again(*fInstance);
  EXPECT_EQ(again.Editor()->toPlainText().toStdString(), saved);
  EXPECT_FALSE(again.Modified());
}

// "Select Color..." is there for name=value lines only; OK writes the chosen
// colour as text into the line, and even Cancel counts as a change.
TEST_F(SkinEditorTest, SelectColorWorksOnTheValueOfTheCaretLine) {
  std::ofstream(SkinFile()) << "; the studio\n[Colors]\nButtonBorder=#00FF00\n\nTitle=Studio\n";
  TSkinEditorHelperWindowForm editor(*fInstance);
  editor.show();
  struct TCase {
    int Line;
    bool Enabled;
  };
  for (const TCase& c : {TCase{0, false}, TCase{1, false}, TCase{2, true}, TCase{3, false}, TCase{4, true}}) {
    SCOPED_TRACE(c.Line);
    CaretToLine(*editor.Editor(), c.Line);
    EXPECT_EQ(editor.SelectColorAction()->isEnabled(), c.Enabled);
  }

  CaretToLine(*editor.Editor(), 2);
  TColorConfig offered;
  editor.RunColorDialog = [&](TColorConfig& ioColor) {
    offered = ioColor;
    return false;
  };
  editor.SelectColorAction()->trigger();
  EXPECT_EQ(offered.ToString(), "#00FF00") << "the dialog starts on the line's colour";
  EXPECT_EQ(Line(*editor.Editor(), 2), "ButtonBorder=#00FF00") << "Cancel keeps the line";
  EXPECT_TRUE(editor.SaveAction()->isEnabled()) << "but counts as a change";

  editor.RunColorDialog = [](TColorConfig& ioColor) {
    ioColor = TColorConfig(RGBToColor(0x12, 0x34, 0x56));
    return true;
  };
  editor.SelectColorAction()->trigger();
  EXPECT_EQ(Line(*editor.Editor(), 2), "ButtonBorder=#123456");
  EXPECT_EQ(Line(*editor.Editor(), 4), "Title=Studio");
}

// Hiding with unsaved changes asks; Yes saves, No leaves the file.
TEST_F(SkinEditorTest, HidingWithUnsavedChangesAsksToSave) {
  for (TModalResult answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer == mrYes ? "Yes" : "No");
    std::ofstream(SkinFile()) << "[Colors]\n";
    TSkinEditorHelperWindowForm editor(*fInstance);
    editor.show();
    editor.Editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor.Editor(), "ButtonBorder=#0000FF");
    fDialogs->MessageBoxAnswers = {answer};
    editor.hide();
    ASSERT_FALSE(fDialogs->MessageTexts().empty());
    EXPECT_EQ(fDialogs->MessageTexts().back(), "Save changes to skin.ini?");
    std::ifstream file(SkinFile());
    std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, answer == mrYes ? "[Colors]\nButtonBorder=#0000FF" : "[Colors]\n");
  }
}

// The module offers the editor to users allowed the skin editor, and its
// presence is what the playout asks about.
TEST_F(SkinEditorTest, TheLayoutSkinModuleOffersTheEditor) {
  EXPECT_FALSE(HasLayoutSkinModule(*fInstance));
  std::dynamic_pointer_cast<TModuleList>(fInstance->GetModules())
      ->Add(CreateInstanceObject<TLayoutSkinModule>(*fInstance));
  EXPECT_TRUE(HasLayoutSkinModule(*fInstance));
  TModuleDescription d;
  TLayoutSkinModule::DescribeModule(d);
  ASSERT_EQ(d.Classes.size(), 1u);
  auto adapter = std::dynamic_pointer_cast<IHelperFormAdapter>(d.Classes[0].CreateAdapter());
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->GetUserTask(), utSkinEditor);
  EXPECT_EQ(adapter->GetClassID(), "SkinEditor");
  EXPECT_EQ(adapter->GetClassDescription(), "Skin Editor");
}

}  // namespace
}  // namespace skarvel::test

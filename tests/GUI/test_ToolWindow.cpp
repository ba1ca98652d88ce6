/*
 * Tests tool windows from remote command to stored setting, using small window kinds declared
 * here. A kind's declared capabilities decide whether commands reach it and which settings it
 * reads, writes and offers in its dialog. The fixture registers the kinds with the instance's
 * factory, and the tests create them by class ID as wrapper objects that own their forms. The
 * second fixture adds configuration dialogs, which are chosen by score and write to the live form
 * only on OK. Commands and skin changes arrive through the event loop, so those tests process
 * events until the expected state appears.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "Classes/core/AsyncExecution.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Framework/ToolWindowConfigForm.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/services/RemoteController.h"

namespace skarvel::test {
namespace {

// A kind that takes remote commands and records them.
class TClockToolWindow : public TBaseToolWindowForm {
  SKARVEL_TOOL_WINDOW_FORM(TClockToolWindow, TBaseToolWindowForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("LEDClock").Description("LED Clock"); }
  // This capability is what lets commands through to DoExecuteCommand; without it a matching
  // remote ID has no effect.
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcExecuteCommand); }
  using TBaseToolWindowForm::TBaseToolWindowForm;
  std::vector<std::string> Commands;

protected:
  void DoExecuteCommand(const std::string& iCommand) override { Commands.push_back(iCommand); }
};

// A kind without capabilities.
class TImageToolWindow : public TBaseToolWindowForm {
  SKARVEL_TOOL_WINDOW_FORM(TImageToolWindow, TBaseToolWindowForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Image").Description("Image"); }
  using TBaseToolWindowForm::TBaseToolWindowForm;
  // Recorded just as in the clock, so that an empty list proves that no command was delivered.
  std::vector<std::string> Commands;

protected:
  void DoExecuteCommand(const std::string& iCommand) override { Commands.push_back(iCommand); }
};

// A chain of kinds: text, time (a text), player countdown (a time that can hide itself).
class TTextToolWindow : public TBaseToolWindowForm {
  SKARVEL_TOOL_WINDOW_FORM(TTextToolWindow, TBaseToolWindowForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Text").Description("Text"); }
  // Declared once here and inherited by the time and countdown kinds, which do not repeat it.
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcExecuteCommand); }
  using TBaseToolWindowForm::TBaseToolWindowForm;
};
class TTimeToolWindow : public TTextToolWindow {
  SKARVEL_TOOL_WINDOW_FORM(TTimeToolWindow, TTextToolWindow)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Time").Description("Time"); }
  using TTextToolWindow::TTextToolWindow;
};
class TPlayerCountdownToolWindow : public TTimeToolWindow {
  SKARVEL_TOOL_WINDOW_FORM(TPlayerCountdownToolWindow, TTimeToolWindow)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PlayerCountdown").Description("Player Countdown"); }
  // Adds to the inherited capabilities instead of replacing them, so a countdown both takes
  // commands and hides itself.
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcAutoHide); }
  using TTimeToolWindow::TTimeToolWindow;
};

// The dialogs form a chain parallel to that of the windows. Each names one more kind than its
// base, which raises its score for windows further down the chain.
class TTextToolWindowConfigForm : public TBaseToolWindowConfigForm {
  SKARVEL_GUI_FORM(TTextToolWindowConfigForm, TBaseToolWindowConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TTextToolWindow>(d); }
  using TBaseToolWindowConfigForm::TBaseToolWindowConfigForm;
};
class TTimeToolWindowConfigForm : public TTextToolWindowConfigForm {
  SKARVEL_GUI_FORM(TTimeToolWindowConfigForm, TTextToolWindowConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TTimeToolWindow>(d); }
  using TTextToolWindowConfigForm::TTextToolWindowConfigForm;
};
class TPlayerCountdownToolWindowConfigForm : public TTimeToolWindowConfigForm {
  SKARVEL_GUI_FORM(TPlayerCountdownToolWindowConfigForm, TTimeToolWindowConfigForm)
public:
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TPlayerCountdownToolWindow>(d); }
  using TTimeToolWindowConfigForm::TTimeToolWindowConfigForm;
};

// Turns "Name=Value" lines into the settings object that SetConfig takes, so a test can state a
// stored section as plain text.
IConfigValuesPtr ToolWindowValues(const std::string& iText) {
  IConfigValuesPtr values = TConfigStringList::Create();
  values->SetText(iText);
  return values;
}

// Holds an instance whose factory knows the clock, image and countdown kinds. The plain text kind
// is not registered here; the test that needs it does so itself.
class ToolWindowTest : public InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;
  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    auto& factory = fInstance->GetFactory();
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TClockToolWindow>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TImageToolWindow>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TPlayerCountdownToolWindow>(), 0);
  }
  void TearDown() override {
    // Widgets queued for deletion and threads still running may use the instance, so both are
    // finished before it is released.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TAsyncThread::WaitForAll(INFINITE_WAIT);
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  IToolWindowPtr New(const std::string& iClassID) {
    return std::dynamic_pointer_cast<IToolWindow>(
        fInstance->GetFactory().CreateObjectByClassID(IToolWindow::IID, iClassID));
  }
  template <class W>
  W& FormOf(const IToolWindowPtr& iWindow) {
    // Casting to a reference throws if the form is of another kind, so a wrong class ID fails at
    // this point instead of passing on a null pointer.
    return dynamic_cast<W&>(*iWindow->GetForm());
  }
  // Every command goes through the router; the marker that ends them shows
  // that all before it were handed out.
  void SendCommands(const std::vector<std::string>& iCommands, const std::function<bool()>& iArrived) {
    for (const auto& c : iCommands) fInstance->RequireService<ICommandRouter>()->ExecuteCommand(c);
    // A timeout fails the test but ends only this helper; the caller goes on to its own checks.
    ASSERT_TRUE(ProcessEventsUntil(iArrived));
  }
};

// Eight commands are sent and five arrive. "CLOCK10 SHOW" and "XCLOCK1 SHOW" merely contain the
// ID, and "CLOCK1" alone has nothing after it. Blanks around the rest are cut, so the padded
// FORMAT command arrives as "FORMAT hh:nn".
TEST_F(ToolWindowTest, ACommandReachesTheWindowOnlyBehindItsRemoteIDAndABlank) {
  auto clock = New("LEDClock");
  auto& form = FormOf<TClockToolWindow>(clock);
  form.SetRemoteID("CLOCK1");
  SendCommands({"clock1 show", "CLOCK1 SHOW", "CLOCK10 SHOW", "CLOCK1", "CLOCK1\tTAB", "XCLOCK1 SHOW",
                "CLOCK1   FORMAT hh:nn   ", "CLOCK1 END"},
               [&] { return !form.Commands.empty() && form.Commands.back() == "END"; });
  // The ID matches whatever the case of the command's letters; any white space ends it.
  EXPECT_EQ(form.Commands, (std::vector<std::string>{"show", "SHOW", "TAB", "FORMAT hh:nn", "END"}));
}

// The ID is compared as it was set, while the letters of the command count as capitals. An ID of
// "clock1" is therefore not reached even by "clock1 show".
TEST_F(ToolWindowTest, ARemoteIDInLowerCaseOrAKindWithoutCommandsNeverMatches) {
  auto lower = New("LEDClock");
  auto image = New("Image");
  auto upper = New("LEDClock");
  FormOf<TClockToolWindow>(lower).SetRemoteID("clock1");
  FormOf<TImageToolWindow>(image).SetRemoteID("CLOCK1");
  auto& marker = FormOf<TClockToolWindow>(upper);
  marker.SetRemoteID("MARK");
  // The marker command is sent last. Once it has arrived the earlier ones have been handed out
  // too, so the empty lists below mean refused, not late.
  SendCommands({"clock1 show", "CLOCK1 SHOW", "MARK END"}, [&] { return !marker.Commands.empty(); });
  EXPECT_TRUE(FormOf<TClockToolWindow>(lower).Commands.empty());
  EXPECT_TRUE(FormOf<TImageToolWindow>(image).Commands.empty());
}

TEST_F(ToolWindowTest, CapabilitiesAreInheritedAlongTheKinds) {
  // The temporary wrapper owns the form and lives until the end of the full expression, so the
  // capabilities must be compared within this statement. A reference to the form kept beyond it
  // would dangle.
  EXPECT_EQ(FormOf<TBaseToolWindowForm>(New("PlayerCountdown")).Capabilities(),
            (TToolWindowCapabilities{twcExecuteCommand, twcAutoHide}));
  EXPECT_TRUE(FormOf<TBaseToolWindowForm>(New("Image")).Capabilities().Empty());
}

TEST_F(ToolWindowTest, SettingsAreStoredInTheListWithTheKindAsType) {
  auto list = CreateInstanceObject<TToolWindowList>(*fInstance);
  auto sections = TConfigStringListList::Create();
  sections->Add(ToolWindowValues(
      "Type=LEDClock\nPosition=ToolsWindowRight\nBorderWidth=3\nBorderColor=#FF0000\nRemoteID=CLOCK1\n"
      "CustomCaption=Studio clock\nAutoHide=on"));
  sections->Add(ToolWindowValues("Type=PlayerCountdown\nPosition=SeparateWindowTop\nAutoHide=on"));
  // Each section becomes one window, whose kind is found through its Type value.
  list->SetConfig(sections);
  ASSERT_EQ(list->GetCount(), 2);
  auto clock = std::dynamic_pointer_cast<IToolWindow>(list->GetItem(0));
  auto& form = *clock->GetForm();
  EXPECT_EQ(form.GetPlacement(), twcToolsWindowRight);
  EXPECT_EQ(form.GetBorderWidth(), 3);
  form.resize(100, 60);
  // The form is never shown, so its layout is made to run now; otherwise the panel's geometry
  // would not yet follow the resize.
  form.layout()->activate();
  // A border of 3 on each side of a 100 x 60 form leaves 100 - 6 = 94 by 60 - 6 = 54, starting at
  // (3, 3).
  EXPECT_EQ(form.MainPanel()->geometry(), QRect(3, 3, 94, 54));  // the form's colour shows as a border that wide
  EXPECT_EQ(ColorToQColor(form.GetColor()), QColor(255, 0, 0));
  EXPECT_EQ(form.GetRemoteID(), "CLOCK1");
  EXPECT_FALSE(form.GetAutoHide());  // a clock cannot hide itself: not read
  EXPECT_EQ(clock->GetCaption(), "Studio clock");
  auto countdown = std::dynamic_pointer_cast<IToolWindow>(list->GetItem(1));
  EXPECT_TRUE(countdown->GetForm()->GetAutoHide());
  EXPECT_EQ(countdown->GetCaption(), "Player Countdown");  // no custom caption: the kind's own

  // Compared as whole arrays, so the order of the keys counts too. The clock's AutoHide=on is not
  // written back, because the kind cannot hide itself. The countdown gets every key it supports,
  // including those its section left out, such as BorderWidth=0 and an empty RemoteID.
  auto saved = list->GetConfig();
  EXPECT_EQ(saved->GetItem(0)->ToStringArray(),
            (std::vector<std::string>{"Type=LEDClock", "Enabled=on", "Position=ToolsWindowRight", "BorderWidth=3",
                                      "BorderColor=#FF0000", "RemoteID=CLOCK1", "CustomCaption=Studio clock"}));
  EXPECT_EQ(saved->GetItem(1)->ToStringArray(),
            (std::vector<std::string>{"Type=PlayerCountdown", "Enabled=on", "Position=SeparateWindowTop",
                                      "BorderWidth=0", "BorderColor=#000000", "AutoHide=on", "RemoteID=",
                                      "CustomCaption="}));
}

TEST_F(ToolWindowTest, PositionKeysAndTheirOlderForm) {
  struct TCase {
    const char* Section;
    TToolWindowPlacement Expected;
  };
  // With ToolsWindowLeft, an Align of Bottom or Top moves the window to that side of the browser,
  // and another value leaves it in place. A missing or unknown position becomes twcBrowserTop, and
  // the case of the key does not matter.
  const TCase cases[] = {
      {"Position=ToolsWindowLeft\nAlign=Bottom", twcBrowserBottom},
      {"Position=ToolsWindowLeft\nAlign=Top", twcBrowserTop},
      {"Position=ToolsWindowLeft\nAlign=Middle", twcToolsWindowLeft},
      {"Position=Nowhere", twcBrowserTop},
      {"Position=separatewindow", twcSeparateWindow},
      {"", twcBrowserTop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Section);
    auto image = New("Image");
    // No case expects this placement, so each one shows that SetConfig really sets a value, even
    // from an empty section.
    image->GetForm()->SetPlacement(twcToolsWindowFill);
    image->SetConfig(ToolWindowValues(c.Section));
    EXPECT_EQ(image->GetForm()->GetPlacement(), c.Expected);
    auto saved = image->GetConfig();
    EXPECT_EQ(saved->ReadString("Position", ""), TEnum<TToolWindowPlacement>::ToKey(c.Expected));
    // Settings read in the older form are saved with the Position key alone, so Align disappears
    // at the next save.
    EXPECT_EQ(saved->IndexOfName("Align"), -1);
  }
}

TEST_F(ToolWindowTest, AKindWithoutCommandsNeitherReadsNorWritesItsRemoteID) {
  auto image = New("Image");
  image->SetConfig(ToolWindowValues("RemoteID=IMG\nAutoHide=on\nBorderWidth=-4"));
  EXPECT_EQ(image->GetForm()->GetRemoteID(), "");
  EXPECT_FALSE(image->GetForm()->GetAutoHide());
  EXPECT_EQ(image->GetForm()->GetBorderWidth(), 0);  // a negative width is no border
  // Even an ID set in code is not saved for a kind that takes no commands.
  image->GetForm()->SetRemoteID("IMG");
  auto saved = image->GetConfig();
  EXPECT_EQ(saved->IndexOfName("RemoteID"), -1);
  EXPECT_EQ(saved->IndexOfName("AutoHide"), -1);
}

TEST_F(ToolWindowTest, ClosingHidesTheFormAndTheWrapperFreesIt) {
  auto clock = New("LEDClock");
  // QPointer turns null when the form is destroyed, which lets the test tell a hidden form from a
  // freed one.
  QPointer<TBaseToolWindowForm> form = clock->GetForm();
  form->show();
  form->close();
  // The form must outlive close(), as the wrapper still refers to it; only releasing the wrapper
  // destroys it.
  ASSERT_FALSE(form.isNull());
  EXPECT_FALSE(form->isVisible());
  clock.reset();
  EXPECT_TRUE(form.isNull());
}

TEST_F(ToolWindowTest, AFloatingWindowKeepsItsPlaceUnderItsAlternativeID) {
  {
    // The block ends the first window's life, so its place must be stored by then, even though it
    // was never shown.
    auto clock = New("LEDClock");
    clock->GetForm()->SetAlternativeID("ScreenObject3");
    clock->GetForm()->setGeometry(60, 70, 200, 90);
  }
  EXPECT_EQ(fInstance->GetConfig()->ReadInteger("position", "ScreenObject3", "Left", 0), 60);
  auto clock = New("LEDClock");
  // A new window has no place of its own; the alternative ID is the key under which the earlier
  // one is found again.
  clock->GetForm()->SetAlternativeID("ScreenObject3");
  clock->GetForm()->show();
  EXPECT_EQ(clock->GetForm()->geometry(), QRect(60, 70, 200, 90));
  // A docked window leaves no place behind.
  QWidget host;
  auto docked = New("LEDClock");
  docked->GetForm()->SetAlternativeID("ScreenObject4");
  // With a parent the form counts as docked. The wrapper is released while the host still exists,
  // so the form leaves its parent properly and is not deleted a second time.
  docked->GetForm()->setParent(&host);
  docked.reset();
  EXPECT_EQ(fInstance->GetConfig()->ReadSectionValues("position", "ScreenObject4")->GetCount(), 0);
}

TEST_F(ToolWindowTest, TheControlPanelRequestGoesToTheMainWindow) {
  auto clock = New("LEDClock");
  clock->GetForm()->RunControlPanel(IToolWindow::IID);  // nobody listens: nothing happens
  // Starts as all zeros, so the comparison at the end can hold only if the callback delivered the
  // requested page.
  TGUID page{};
  TBaseToolWindowForm* sender = nullptr;
  clock->GetForm()->OnRunControlPanel = [&](TBaseToolWindowForm* iSender, const TGUID& iPage) {
    sender = iSender;
    page = iPage;
  };
  clock->GetForm()->RunControlPanel(IToolWindowList::IID);
  EXPECT_EQ(sender, clock->GetForm());
  EXPECT_EQ(page, IToolWindowList::IID);
}

// ---------------------------------------------------------------- configuration dialog

class ToolWindowConfigFormTest : public ToolWindowTest {
protected:
  // The countdown dialog is registered between the other two, so taking simply the first or the
  // last adapter would give the wrong dialog. Only the score can lead to it.
  void SetUp() override {
    ToolWindowTest::SetUp();
    auto& factory = fInstance->GetFactory();
    factory.RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TTextToolWindowConfigForm>(), 0);
    factory.RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TPlayerCountdownToolWindowConfigForm>(), 0);
    factory.RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TTimeToolWindowConfigForm>(), 0);
  }
  // Returns null when no adapter fits the window. The dialog has no Qt parent, so the caller owns
  // it.
  std::unique_ptr<TBaseToolWindowConfigForm> Dialog(const IToolWindowPtr& iWindow) {
    auto adapter = FindConfigFormAdapter(*fInstance, iWindow);
    if (!adapter) return nullptr;
    return std::unique_ptr<TBaseToolWindowConfigForm>(
        dynamic_cast<TBaseToolWindowConfigForm*>(adapter->CreateConfigForm(nullptr, *fInstance, iWindow, nullptr)));
  }
};

TEST_F(ToolWindowConfigFormTest, TheDialogNamingTheMostKindsOfTheFormWins) {
  auto countdown = New("PlayerCountdown");
  auto score = [&](IFactoryClassPtr iAdapter) {
    return std::dynamic_pointer_cast<IConfigFormAdapter>(iAdapter)->SupportsObject(countdown);
  };
  // Each further kind named along the chain adds one: 2 for text, 3 for time and 4 for countdown.
  // All three dialogs fit a countdown, and the highest score decides.
  EXPECT_EQ(score(ConfigFormAdapter<TPlayerCountdownToolWindowConfigForm>()), 4);
  EXPECT_EQ(score(ConfigFormAdapter<TTimeToolWindowConfigForm>()), 3);
  EXPECT_EQ(score(ConfigFormAdapter<TTextToolWindowConfigForm>()), 2);
  auto dialog = Dialog(countdown);
  ASSERT_TRUE(dialog);
  EXPECT_NE(dynamic_cast<TPlayerCountdownToolWindowConfigForm*>(dialog.get()), nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Player Countdown");
  // The countdown dialog does not fit a text that is no countdown; the text dialog does.
  EXPECT_EQ(std::dynamic_pointer_cast<IConfigFormAdapter>(ConfigFormAdapter<TPlayerCountdownToolWindowConfigForm>())
                ->SupportsObject(New("LEDClock")),
            0);
  // A kind without a dialog of its own has nothing to configure, and an object that is no screen object none.
  EXPECT_FALSE(FindConfigFormAdapter(*fInstance, New("Image")));
  // A list of tool windows is not itself a tool window, so no dialog may claim it.
  EXPECT_FALSE(FindConfigFormAdapter(*fInstance, CreateInstanceObject<TToolWindowList>(*fInstance)));
}

TEST_F(ToolWindowConfigFormTest, OKWritesTheAdvancedSettingsIntoTheLiveForm) {
  auto countdown = New("PlayerCountdown");
  auto& form = *countdown->GetForm();
  form.SetPlacement(twcToolsWindowBottom);
  form.SetAutoHide(true);
  form.SetBorderWidth(2);
  form.SetColor(RGBToColor(0, 0, 255));
  form.SetRemoteID("CD1");
  auto dialog = Dialog(countdown);
  EXPECT_EQ(dialog->PositionBox()->count(), 9);
  EXPECT_EQ(dialog->PositionBox()->itemText(0), "Above Browser");
  EXPECT_EQ(dialog->PositionBox()->itemText(8), "Separate window - always on top");
  // The index in the box is compared with the placement itself, so the entries must stay in the
  // order of the enumeration. A new placement needs its text at the matching index.
  EXPECT_EQ(dialog->PositionBox()->currentIndex(), twcToolsWindowBottom);
  EXPECT_TRUE(dialog->AutoHideBox()->isEnabled());
  EXPECT_TRUE(dialog->AutoHideBox()->isChecked());
  EXPECT_EQ(dialog->BorderWidthUpDown()->value(), 2);
  EXPECT_EQ(dialog->RemoteIDEdit()->text(), "CD1");
  // The dialog is not shown at this point, so isVisible() would be false for every part of it.
  // isVisibleTo asks whether the group would appear along with the dialog.
  EXPECT_TRUE(dialog->RemoteControlGroup()->isVisibleTo(dialog.get()));

  dialog->PositionBox()->setCurrentIndex(twcSeparateWindow);
  dialog->AutoHideBox()->setChecked(false);
  dialog->BorderWidthUpDown()->setValue(5);
  // Replaces the modal colour dialog, which would otherwise wait for a user.
  dialog->PickColor = [](QWidget*, TColor) { return RGBToColor(0, 128, 0); };
  dialog->SelectBorderColorClicked();
  dialog->CustomCaptionEdit()->setText("Next up");
  dialog->RemoteIDEdit()->setText("CD2");
  // The form is live, so edits are held in the dialog until OK; otherwise Cancel would have to
  // undo them.
  EXPECT_EQ(form.GetBorderWidth(), 2);  // nothing reaches the form before OK
  QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  EXPECT_EQ(form.GetPlacement(), twcSeparateWindow);
  EXPECT_FALSE(form.GetAutoHide());
  EXPECT_EQ(form.GetBorderWidth(), 5);
  EXPECT_EQ(form.GetColor(), RGBToColor(0, 128, 0));
  EXPECT_EQ(form.GetRemoteID(), "CD2");
  EXPECT_EQ(countdown->GetCaption(), "Next up");
}

TEST_F(ToolWindowConfigFormTest, CancelAndAColourDialogLeftWithCancelChangeNothing) {
  auto countdown = New("PlayerCountdown");
  auto& form = *countdown->GetForm();
  form.SetColor(RGBToColor(0, 0, 255));
  auto dialog = Dialog(countdown);
  // Returning the colour it was given is how the picker reports that the user cancelled.
  dialog->PickColor = [](QWidget*, TColor iColor) { return iColor; };
  dialog->SelectBorderColorClicked();
  EXPECT_EQ(dialog->BorderColor(), RGBToColor(0, 0, 255));
  dialog->BorderWidthUpDown()->setValue(9);
  dialog->CustomCaptionEdit()->setText("changed");
  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  // These are the values the form had before the dialog opened, as the test set only its colour.
  EXPECT_EQ(form.GetBorderWidth(), 0);
  EXPECT_EQ(form.GetCustomCaption(), "");
}

TEST_F(ToolWindowConfigFormTest, WhatAKindCannotDoIsNeitherShownNorChanged) {
  // A text kind takes commands but cannot hide itself.
  fInstance->GetFactory().RegisterClass(IToolWindow::IID, ToolWindowAdapter<TTextToolWindow>(), 0);
  // A text window gets the text dialog, since the time and countdown dialogs name kinds that it is
  // not.
  auto text = New("Text");
  auto dialog = Dialog(text);
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->AutoHideBox()->isEnabled());
  // Code can tick a disabled box even though a user cannot. Save must therefore go by the kind's
  // capability and not by the state of the box.
  dialog->AutoHideBox()->setChecked(true);
  dialog->Save();
  EXPECT_FALSE(text->GetForm()->GetAutoHide());
  EXPECT_TRUE(dialog->RemoteControlGroup()->isVisibleTo(dialog.get()));

  // A kind without commands hides the remote ID group.
  class TPlainTextConfigForm : public TBaseToolWindowConfigForm {
  public:
    using TBaseToolWindowConfigForm::TBaseToolWindowConfigForm;
  };
  auto image = New("Image");
  // Built directly, because no registered dialog supports an image. For the same reason the test
  // calls Load itself, whereas the dialogs from Dialog() come back already filled.
  TPlainTextConfigForm plain(nullptr, *fInstance, image, nullptr);
  plain.Load();
  EXPECT_FALSE(plain.RemoteControlGroup()->isVisibleTo(&plain));
  EXPECT_EQ(plain.windowTitle(), "Image");
}

TEST_F(ToolWindowConfigFormTest, EnterInTheBorderWidthTakesOnlyWholeNumbers) {
  struct TCase {
    const char* Typed;
    int Expected;
  };
  // Blanks around a number are ignored, so " 8 " gives 8. Text that is not entirely a number, or
  // no text at all, keeps the current width of 3.
  const TCase cases[] = {{"7", 7}, {"12", 12}, {"abc", 3}, {"4x", 3}, {"", 3}, {" 8 ", 8}};
  auto countdown = New("PlayerCountdown");
  countdown->GetForm()->SetBorderWidth(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    // Every case opens a new dialog. None of them is confirmed with OK, so the form keeps its
    // width of 3 and each case starts from the same value.
    auto dialog = Dialog(countdown);
    dialog->BorderWidthEdit()->clear();
    QTest::keyClicks(dialog->BorderWidthEdit(), c.Typed);
    EXPECT_EQ(dialog->BorderWidthUpDown()->value(), 3);  // not before Enter
    QTest::keyClick(dialog->BorderWidthEdit(), Qt::Key_Return);
    EXPECT_EQ(dialog->BorderWidthUpDown()->value(), c.Expected);
  }
}

// Counts how often it loads the skin.
class TSkinnedToolWindow : public TBaseToolWindowForm {
  SKARVEL_TOOL_WINDOW_FORM(TSkinnedToolWindow, TBaseToolWindowForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Skinned").Description("Skinned"); }
  using TBaseToolWindowForm::TBaseToolWindowForm;
  int Loads = 0;

protected:
  void DoLoadSkin() override { ++Loads; }
};

TEST_F(ToolWindowTest, AWindowLoadsTheSkinWhenShownAndAgainWhenItChanges) {
  // The fixture adds no GUI module, and the skin manager belongs to one, so it has to be in the
  // module list before the manager is requested.
  auto module = CreateInstanceObject<TCoreGUIModule>(*fInstance);
  std::dynamic_pointer_cast<TModuleList>(fInstance->GetModules())->Add(module);
  auto skin = std::dynamic_pointer_cast<TSkinManager>(GetInstanceSkinManager(*fInstance));
  ASSERT_TRUE(skin);
  // On the stack, so the window is gone before TearDown releases the instance it refers to.
  TSkinnedToolWindow window(*fInstance);
  window.show();
  window.hide();
  window.show();
  EXPECT_EQ(window.Loads, 1);  // only the first showing
  skin->SetMode(smDark);
  // The reload comes through the event loop, not from within SetMode. The exact count also shows
  // that one change causes one reload.
  EXPECT_TRUE(ProcessEventsUntil([&] { return window.Loads == 2; }));
  TSkinColorTable table;
  // A colour table that differs from the current one counts as a skin change just as a new mode
  // does, and brings the third load.
  table.SkinColors[scButtonBorder] = {RGBToColor(1, 2, 3), RGBToColor(4, 5, 6)};
  skin->SetTable(table);
  EXPECT_TRUE(ProcessEventsUntil([&] { return window.Loads == 3; }));
}

}  // namespace
}  // namespace skarvel::test

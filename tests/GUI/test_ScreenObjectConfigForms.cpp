// The settings dialogs of the screen objects of text, time and state and of
// the dotted clock: the most specific dialog opens for each kind, it shows
// the object as it is, saves into it only on OK, and a time format's fault
// shows in the preview without stopping the save.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include "Classes/core/AsyncExecution.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/LEDClock.h"
#include "GUI/ScreenObjects/ScreenObjectConfigForms.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/InstanceData.h"
#include "Playlist/Playlist.h"

namespace skarvel::test {
namespace {

// Runs the settings dialogs against real screen objects of a fresh instance. New makes an object,
// Dialog finds and loads its dialog, and the tests then compare the object before and after Cancel
// or Save. The pickers for fonts and colours are replaced by functions, so no modal window waits
// for a user.
class ScreenObjectDialogsTest : public InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;
  // Keeps the objects alive for the length of a test, since the tests work with plain references
  // to their forms. TearDown releases them while the instance still exists.
  std::vector<IToolWindowPtr> fObjects;
  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    // Two groups go into the same factory under different interface ids: the object kinds, which
    // New creates by class id, and the dialog adapters, among which FindConfigFormAdapter chooses.
    // A kind used in a test must be in the first group and its dialog in the second.
    auto& factory = fInstance->GetFactory();
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TTimeToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<THourCountdownToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TStaticTextToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TOnAirStatusToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TStatusDisplayToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TLEDClockToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TPlayerCountdownToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TEventCountdownToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TDynamicTextToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TCommentViewerToolWindowForm>(), 0);
    // The general dialogs are registered along with the special ones derived for certain kinds.
    // Several of them may fit an object, and the lookup must settle on the closest.
    factory.RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseToolWindowConfigForm>(), 0);
    factory.RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseTextToolWindowConfigForm>(), 0);
    factory.RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseTimeToolWindowConfigForm>(), 0);
    factory.RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TStaticTextToolWindowConfigForm>(), 0);
    factory.RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseStatusToolWindowConfigForm>(), 0);
    factory.RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TLEDClockToolWindowConfigForm>(), 0);
    factory.RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TPlayerCountdownToolWindowConfigForm>(), 0);
    factory.RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TCommentViewerToolWindowConfigForm>(), 0);
    // The comment viewer takes dropped items into a playlist of its own.
    TFactoryRegistry playlists;
    // The playlist classes go into a registry of their own first, and just those under
    // IPlaylist::IID are copied. The instance's factory gets nothing else from that registration.
    RegisterPlaylistClasses(playlists);
    for (const auto& c : playlists.GetClasses(IPlaylist::IID)) factory.RegisterClass(IPlaylist::IID, c, 0);
  }
  void TearDown() override {
    // The order matters: the objects go first, then the pending deleteLater calls are carried out,
    // then background threads are waited for. The instance goes last, because forms and threads
    // may still refer to it until then.
    fObjects.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TAsyncThread::WaitForAll(INFINITE_WAIT);
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  IToolWindowPtr New(const std::string& iClassID, const std::string& iSettings = "") {
    auto object = std::dynamic_pointer_cast<IToolWindow>(
        fInstance->GetFactory().CreateObjectByClassID(IToolWindow::IID, iClassID));
    // Without settings SetConfig is not called at all, so the object keeps the state it was built
    // with. That differs from handing it settings in which keys are missing, as a kind may read a
    // missing key as off or as zero.
    if (!iSettings.empty()) {
      IConfigValuesPtr values = TConfigStringList::Create();
      values->SetText(iSettings);
      object->SetConfig(values);
    }
    fObjects.push_back(object);
    return object;
  }
  // Creates the dialog for an object and fills it from the object with Load. The result is null
  // when no adapter fits or when the dialog found is not a D; in the second case the form is
  // destroyed on return. Ownership leaves the first pointer only after the cast has succeeded, so
  // the dialog has one owner at any time.
  template <class D>
  std::unique_ptr<D> Dialog(const IToolWindowPtr& iObject) {
    auto adapter = FindConfigFormAdapter(*fInstance, iObject);
    if (!adapter) return nullptr;
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, *fInstance, iObject, nullptr));
    auto* dialog = dynamic_cast<D*>(form.get());
    if (!dialog) return nullptr;
    form.release();
    dialog->Load();
    return std::unique_ptr<D>(dialog);
  }
  // Pickers that answer as a user would: a colour or a font chosen, or Cancel.
  static TPickColorConfig Choose(const TColorConfig& iColor) {
    // The colour is captured by value because the picker is called long after the argument, often
    // a temporary, is gone. Returning true stands for a choice made; false would stand for Cancel.
    return [iColor](QWidget*, TColorConfig& ioColor) {
      ioColor = iColor;
      return true;
    };
  }
};

TEST_F(ScreenObjectDialogsTest, TheMostSpecificDialogOpensForEachKind) {
  // New puts the object into fObjects, so it outlives the lookup. The text "(none)" makes a
  // missing adapter show up as a readable difference instead of a null access.
  auto opens = [&](const char* iClassID) -> std::string {
    auto adapter = FindConfigFormAdapter(*fInstance, New(iClassID));
    return adapter ? adapter->GetClassID() : "(none)";
  };
  EXPECT_EQ(opens("Time"), "TBaseTimeToolWindowConfigForm");
  EXPECT_EQ(opens("HourCountdown"), "TBaseTimeToolWindowConfigForm");
  EXPECT_EQ(opens("StaticText"), "TStaticTextToolWindowConfigForm");
  EXPECT_EQ(opens("OnAirStatus"), "TBaseStatusToolWindowConfigForm");
  EXPECT_EQ(opens("StatusDisplay"), "TBaseStatusToolWindowConfigForm");
  EXPECT_EQ(opens("LEDClock"), "TLEDClockToolWindowConfigForm");
  EXPECT_EQ(opens("PlayerCountdown"), "TPlayerCountdownToolWindowConfigForm");
  // No dialog is registered for the event countdown itself, so it falls back to the one for time
  // objects, like the clock and the hour countdown. The player countdown above has its own and
  // must not fall back. The dynamic text below likewise shares the dialog of the static text.
  EXPECT_EQ(opens("EventCountdown"), "TBaseTimeToolWindowConfigForm");
  EXPECT_EQ(opens("DynamicText"), "TStaticTextToolWindowConfigForm");
  EXPECT_EQ(opens("CommentViewer"), "TCommentViewerToolWindowConfigForm");
}

// The comment viewer's dialog previews the look it edits and hands font,
// colours and alignment to the object on OK only; they are then saved.
TEST_F(ScreenObjectDialogsTest, TheCommentViewerDialogEditsItsLookAndSavesOnlyOnOK) {
  // The starting values differ from those set later in every respect tested: 12 against 18 points,
  // right against centred, and other colours. A value that leaked through Cancel or got lost in
  // Save would show.
  auto object = New("CommentViewer", "FontName=DejaVu Sans\nFontSize=12\nFontColor=#102030\n"
                                     "BackgroundColor=#FFFFE0\nAlignment=Right\n");
  auto& form = dynamic_cast<TCommentViewerToolWindowForm&>(*object->GetForm());
  // Opens a fresh dialog and installs pickers that answer with fixed values. The lambda returns a
  // value, so it cannot use ASSERT_TRUE, which returns void; the caller asserts the pointer again.
  auto open = [&] {
    auto dialog = Dialog<TCommentViewerToolWindowConfigForm>(object);
    EXPECT_TRUE(dialog);
    dialog->PickFontAndColor = [](QWidget*, QFont& ioFont, QColor& ioColor) {
      ioFont.setPointSize(18);
      ioFont.setBold(true);
      ioColor = QColor(0xC0, 0x10, 0x10);
      return true;
    };
    dialog->PickColor = [](QWidget*, TColor) { return RGBToColor(0x20, 0x20, 0x20); };
    return dialog;
  };
  auto dialog = open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Preview()->toPlainText(), "This is a demo comment.");
  EXPECT_TRUE(dialog->RightButton()->isChecked());
  EXPECT_EQ(dialog->Preview()->font().family(), "DejaVu Sans");
  // The setting "#FFFFE0" reads as red, green, blue, and the preview paints it as the base colour
  // of its text area.
  EXPECT_EQ(dialog->Preview()->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xE0));
  dialog->ChangeFont();
  dialog->ChangeBackgroundColor();
  dialog->CenterButton()->setChecked(true);
  EXPECT_EQ(dialog->Preview()->font().pointSize(), 18);
  EXPECT_EQ(dialog->Preview()->palette().color(QPalette::Text), QColor(0xC0, 0x10, 0x10));
  EXPECT_EQ(dialog->Preview()->palette().color(QPalette::Base), QColor(0x20, 0x20, 0x20));
  // Cancel is pressed after the preview has already changed, which proves that the preview and the
  // object keep their looks apart.
  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(form.Memo()->font().pointSize(), 12) << "Cancel changes nothing";
  EXPECT_EQ(form.GetBackgroundColor(), QColor(0xFF, 0xFF, 0xE0));
  EXPECT_EQ(form.GetAlignment(), taRight);

  // The second dialog loads from the object, which Cancel left unchanged, so the same edits have
  // to be made again. Save is called directly here in place of a click on OK.
  auto again = open();
  again->ChangeFont();
  again->ChangeBackgroundColor();
  again->CenterButton()->setChecked(true);
  again->Save();
  EXPECT_EQ(form.Memo()->font().pointSize(), 18);
  EXPECT_TRUE(form.Memo()->font().bold());
  EXPECT_EQ(form.GetFontColor(), QColor(0xC0, 0x10, 0x10));
  EXPECT_EQ(form.GetBackgroundColor(), QColor(0x20, 0x20, 0x20));
  EXPECT_EQ(form.GetAlignment(), taCenter);
  // The getters show what the form holds now, the configuration what would be written to disk. The
  // defaults passed to the reads, an empty text and 0, differ from the expected values, so a
  // missing key fails.
  IConfigValuesPtr saved = form.GetConfig();
  EXPECT_EQ(saved->ReadString("FontSize", ""), "18");
  EXPECT_EQ(saved->ReadColor("FontColor", 0), RGBToColor(0xC0, 0x10, 0x10));
  EXPECT_EQ(saved->ReadColor("BackgroundColor", 0), RGBToColor(0x20, 0x20, 0x20));
  EXPECT_EQ(saved->ReadString("Alignment", ""), "Center");
}

// The countdown's tab lists the types and options by their captions; the
// type, the options and the formats reach the object only on OK.
TEST_F(ScreenObjectDialogsTest, ThePlayerCountdownDialogEditsTypeOptionsAndFormats) {
  // Just one of the three option keys is given; the other two are missing and count as off, which
  // the list below shows as unchecked.
  auto object = New("PlayerCountdown", "CountdownType=Ramp\nNearestRamp=on\nAutoHide=on\n");
  auto& form = dynamic_cast<TPlayerCountdownToolWindowForm&>(*object->GetForm());
  auto dialog = Dialog<TPlayerCountdownToolWindowConfigForm>(object);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->Pages()->tabText(1), "Countdown");
  QStringList types;
  for (int i = 0; i < dialog->CountdownTypeBox()->count(); ++i) types << dialog->CountdownTypeBox()->itemText(i);
  // The order of the captions counts, not just their presence: the test below selects an entry by
  // passing pctEOF as the index.
  EXPECT_EQ(types, QStringList({"Remaining time", "Elapsed time", "Duration", "Remaining ramp", "EOF warning",
                                "Remaining time to outro"}));
  EXPECT_EQ(dialog->CountdownTypeBox()->currentText(), "Remaining ramp");
  ASSERT_EQ(dialog->OptionsList()->count(), 3);
  // The row stands for the option. Row 0 is pcoNearestRamp and row 2 is pcoOnlyMostRecentPlayer,
  // as the options read back at the end of this test show.
  EXPECT_EQ(dialog->OptionsList()->item(2)->text(), "Only consider the most recently started player");
  EXPECT_EQ(dialog->OptionsList()->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(dialog->OptionsList()->item(1)->checkState(), Qt::Unchecked);
  // Durations to choose from, the milliseconds among them.
  EXPECT_GE(dialog->TimeFormatBox()->findData(QString("nn:ss.zzz")), 0);
  // findData gives -1 for a format that is not in the list, so "less than zero" means absent. A
  // date has no place among the formats of a countdown.
  EXPECT_LT(dialog->TimeFormatBox()->findData(QString("dd.mm.yyyy")), 0);

  dialog->CountdownTypeBox()->setCurrentIndex(pctEOF);
  dialog->OptionsList()->item(0)->setCheckState(Qt::Unchecked);
  dialog->OptionsList()->item(2)->setCheckState(Qt::Checked);
  dialog->TextFormatEdit()->setText("End in %s");
  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(form.GetCountdownType(), pctRamp) << "Cancel changes nothing";
  // The set still holds the nearest ramp alone, although its box was unchecked and the third one
  // checked before Cancel.
  EXPECT_EQ(form.GetCountdownOptions(), TPlayerCountdownOptions{pcoNearestRamp});

  auto again = Dialog<TPlayerCountdownToolWindowConfigForm>(object);
  again->CountdownTypeBox()->setCurrentIndex(pctEOF);
  again->OptionsList()->item(0)->setCheckState(Qt::Unchecked);
  again->OptionsList()->item(2)->setCheckState(Qt::Checked);
  again->TextFormatEdit()->setText("End in %s");
  again->Save();
  EXPECT_EQ(form.GetCountdownType(), pctEOF);
  // Save replaces the set as a whole: the unchecked option is gone and the newly checked one is
  // in, where adding to the old set would leave both.
  EXPECT_EQ(form.GetCountdownOptions(), TPlayerCountdownOptions{pcoOnlyMostRecentPlayer});
  EXPECT_EQ(form.GetTextFormat(), "End in %s");
  // The caption is built from the type, so saving the type has to change it too.
  EXPECT_EQ(form.GetCaption(), "Player countdown (EOF warning)");
  EXPECT_TRUE(form.GetAutoHide()) << "the Advanced tab kept it";
}

TEST_F(ScreenObjectDialogsTest, TheTimeDialogPreviewsItsFormatsAndSavesOnlyOnOK) {
  auto object = New("Time", "TimeFormat=hh:nn\nTextFormat=Now %s\nAlignment=Left\n");
  auto& form = dynamic_cast<TTimeToolWindowForm&>(*object->GetForm());
  auto dialog = Dialog<TBaseTimeToolWindowConfigForm>(object);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->TimeFormatBox()->currentText(), "hh:nn");
  EXPECT_EQ(dialog->TextFormatEdit()->text(), "Now %s");
  EXPECT_TRUE(dialog->Look().Left->isChecked());
  // The preview formats a fixed moment, noon on 12 December 2026, instead of the real time, which
  // makes its text predictable: "hh:nn" gives "12:00", set into "Now %s".
  EXPECT_EQ(dialog->Look().Preview->text(), "Now 12:00");
  // The list shows what a format gives, the format stays behind it.
  const int weekday = dialog->TimeFormatBox()->findData(QString("dddd, dd.mm.yyyy"));
  ASSERT_GE(weekday, 0);
  // The entries of the list show another sample than the preview: 17 December 2026 at 14:05:09, a
  // Thursday, where the preview stands on Saturday the 12th.
  EXPECT_EQ(dialog->TimeFormatBox()->itemText(weekday), "Date with weekday (Thursday, 17.12.2026)");
  dialog->TimeFormatBox()->setCurrentIndex(weekday);
  EXPECT_EQ(dialog->Look().Preview->text(), "Now Saturday, 12.12.2026");
  // The named formats show what they give, in the list and in the preview.
  const int shortTime = dialog->TimeFormatBox()->findData(QString("t"));
  ASSERT_GE(shortTime, 0);
  EXPECT_EQ(dialog->TimeFormatBox()->itemText(shortTime), "Short time (14:05)");
  // The format is found by its data, the caption is what the user reads. Were the format missing,
  // index -1 would give an empty caption and the comparison would fail.
  EXPECT_EQ(dialog->TimeFormatBox()->itemText(dialog->TimeFormatBox()->findData(QString("ddddd, tt"))),
            "Short date and long time (2026-12-17, 14:05:09)");
  dialog->TimeFormatBox()->setCurrentIndex(dialog->TimeFormatBox()->findData(QString("tt")));
  EXPECT_EQ(dialog->Look().Preview->text(), "Now 12:00:00");
  // Here the format itself is typed into the box rather than an entry chosen. The dialog must
  // accept both: a typed text counts as the format, a chosen entry stands for the format in its
  // data.
  dialog->TimeFormatBox()->setCurrentText("dd.mm.yyyy");
  EXPECT_EQ(dialog->Look().Preview->text(), "Now 12.12.2026");
  // A text format without its "%s": the preview says why, and the save goes through.
  dialog->TextFormatEdit()->setText("Now");
  EXPECT_NE(dialog->Look().Preview->text().toStdString().find("must hold"), std::string::npos);
  dialog->SetPickers(Choose(TColorConfig(pcYellow)), nullptr);
  dialog->Look().ChangeFontColor();
  dialog->Look().Right->setChecked(true);
  // By now the time format, the text format, the colour and the alignment have been edited in the
  // dialog, yet the object must still have its old values.
  EXPECT_EQ(form.GetTimeFormat(), "hh:nn") << "nothing changes before OK";
  EXPECT_EQ(form.GetFontColor().ToString(), TColorConfig(syscolWindowText).ToString());
  dialog->Save();
  EXPECT_EQ(form.GetTimeFormat(), "dd.mm.yyyy");
  EXPECT_EQ(form.GetTextFormat(), "Now");
  EXPECT_EQ(form.GetAlignment(), taRight);
  EXPECT_EQ(form.GetFontColor().ToString(), TColorConfig(pcYellow).ToString());
  EXPECT_NE(form.ShownText().find("must hold"), std::string::npos) << "the object shows the fault itself";

  // Cancel: neither formats nor the colour chosen reach the object.
  auto again = Dialog<TBaseTimeToolWindowConfigForm>(object);
  again->TextFormatEdit()->setText("At %s");
  again->SetPickers(Choose(TColorConfig(pcGreen)), nullptr);
  again->Look().ChangeBackgroundColor();
  QTest::mouseClick(again->CancelButton(), Qt::LeftButton);
  EXPECT_EQ(form.GetTextFormat(), "Now");
  EXPECT_EQ(form.GetBackgroundColor().ToString(), TColorConfig(stcWindow).ToString());
}

TEST_F(ScreenObjectDialogsTest, TheStaticTextAndTheStatusDialogsEditTextsCommandsAndBothPanels) {
  auto text = New("StaticText", "Text=Hello\nClickCommand=ON AIR\n");
  auto textDialog = Dialog<TStaticTextToolWindowConfigForm>(text);
  ASSERT_TRUE(textDialog);
  EXPECT_EQ(textDialog->Look().Text->text(), "Hello");
  EXPECT_EQ(textDialog->ClickCommandBox()->currentText(), "ON AIR");
  textDialog->Look().Text->setText("News at nine");
  EXPECT_EQ(textDialog->Look().Preview->text(), "News at nine") << "the preview mirrors the text";
  // The blanks around the command are typed on purpose: after Save the object holds "OFF AIR"
  // without them.
  textDialog->ClickCommandBox()->setCurrentText(" OFF AIR ");
  textDialog->Save();
  auto& textForm = dynamic_cast<TStaticTextToolWindowForm&>(*text->GetForm());
  EXPECT_EQ(textForm.ShownText(), "News at nine");
  EXPECT_EQ(textForm.GetClickCommand(), "OFF AIR");

  auto status = New("OnAirStatus");
  auto statusDialog = Dialog<TBaseStatusToolWindowConfigForm>(status);
  ASSERT_TRUE(statusDialog);
  // Created without settings, the object brings its own captions. Look() edits the panel for the
  // on state and OffLook() the one for the off state.
  EXPECT_EQ(statusDialog->Look().Text->text(), "ON AIR");
  EXPECT_EQ(statusDialog->OffLook().Text->text(), "OFF AIR");
  statusDialog->Look().Text->setText("LIVE");
  statusDialog->OffLook().Text->setText("RECORDED");
  // The picker belongs to the dialog and answers for whichever panel asks. Just the off panel asks
  // here, so the on panel must keep its red background, which is checked after Save.
  statusDialog->SetPickers(Choose(TColorConfig(pcGray2)), nullptr);
  statusDialog->OffLook().ChangeBackgroundColor();
  statusDialog->OffLook().Left->setChecked(true);
  // A TColorConfig may name a colour instead of giving its value, so the expected colour is
  // resolved by the form's EffectiveColor before it is compared with a painted one.
  EXPECT_EQ(statusDialog->OffLook().Preview->palette().color(QPalette::Window),
            dynamic_cast<TBaseTextToolWindowForm&>(*status->GetForm()).EffectiveColor(TColorConfig(pcGray2)));
  statusDialog->Save();
  auto& statusForm = dynamic_cast<TOnAirStatusToolWindowForm&>(*status->GetForm());
  EXPECT_EQ(statusForm.OnCaption(), "LIVE");
  EXPECT_EQ(statusForm.OffCaption(), "RECORDED");
  EXPECT_EQ(statusForm.GetOffBackgroundColor().ToString(), TColorConfig(pcGray2).ToString());
  EXPECT_EQ(statusForm.GetOffAlignment(), taLeft);
  EXPECT_EQ(statusForm.GetBackgroundColor().ToString(), TColorConfig(pcRed).ToString()) << "the on panel keeps its own";
  const IConfigValuesPtr saved = statusForm.GetConfig();
  EXPECT_EQ(saved->ReadString("OffAirCaption", ""), "RECORDED");
  EXPECT_EQ(saved->ReadString("OffAirAlignment", ""), "Left");
}

TEST_F(ScreenObjectDialogsTest, TheLEDClockDialogPreviewsItsColoursAndSetsThemOnOK) {
  auto object = New("LEDClock");
  auto& form = dynamic_cast<TLEDClockToolWindowForm&>(*object->GetForm());
  auto dialog = Dialog<TLEDClockToolWindowConfigForm>(object);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->DotSwatch()->palette().color(QPalette::Window), QColor(255, 0, 0));
  dialog->PickColor = Choose(TColorConfig(TColor(0x00FF00)));
  // The count is taken before the colour changes, so any later repaint shows as a higher number.
  const int repaints = dialog->PreviewClock().RepaintCount();
  dialog->SelectDotColor();
  EXPECT_GT(dialog->PreviewClock().RepaintCount(), repaints) << "the preview repaints at once";
  EXPECT_EQ(dialog->DotSwatch()->palette().color(QPalette::Window), QColor(0, 255, 0));
  // Cancel in the colour dialog keeps the colour.
  dialog->PickColor = [](QWidget*, TColorConfig&) { return false; };
  // The picker now returns false, and the swatch must stay black, the colour the dialog loaded.
  dialog->SelectBackgroundColor();
  EXPECT_EQ(dialog->BackgroundSwatch()->palette().color(QPalette::Window), QColor(0, 0, 0));
  // The lowest byte of a TColor is red, so 0x0000FF is the same red as QColor(255, 0, 0) above.
  // The object still has it because the chosen green has reached nothing but the preview.
  EXPECT_EQ(form.Clock().DotColor().ToString(), TColorConfig(TColor(0x0000FF)).ToString());
  dialog->Save();
  EXPECT_EQ(form.Clock().DotColor().ToString(), TColorConfig(TColor(0x00FF00)).ToString());
  form.Clock().resize(200, 200);
  // At 200 by 200 the point (99, 14) lies on a dot near the top of the face. Another size would
  // move the dots, hence the resize just before.
  EXPECT_EQ(form.Clock().RenderFace().pixelColor(99, 14), QColor(0, 255, 0));
}

}  // namespace
}  // namespace skarvel::test

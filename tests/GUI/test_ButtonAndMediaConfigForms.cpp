// The settings dialogs of the picture, mix editor, web page, simple and
// extended button and status screen objects: the most specific dialog opens
// for each kind, an edit made in it reaches the object on OK and survives
// the screen objects being saved and read again, Cancel leaves the object as
// it was, and the extended button's dialog keeps the toggle flags of a push
// button and shows each state on its own tab.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/ScreenObjects/ButtonScreenObjectConfigForms.h"
#include "GUI/ScreenObjects/MediaScreenObjectConfigForms.h"
#include "GUI/ScreenObjects/ScreenObjectConfigForms.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/Modules.h"
#include "Playlist/ItemTools.h"
#include "Playlist/Playlist.h"
#include "ScreenObjectTestSupport.h"

namespace skarvel::test {
namespace {

// Supplies the steps the dialog tests share: New builds an object from settings text, Dialog opens
// its form with the controls filled, and SavedAndReadAgain sends the object through the
// configuration store. The objects are held by the fixture, so tests may keep using their forms
// after a dialog has closed.
class ButtonAndMediaConfigFormsTest : public ScreenObjectFixture {
protected:
  void SetUp() override {
    ScreenObjectFixture::SetUp();
    auto& factory = fInstance->GetFactory();
    // The descriptions are gathered here first and then registered one by one, so that each class
    // keeps the priority it was described with.
    TModuleDescription kinds;
    DescribeScreenObjects(kinds);
    DescribeScreenObjectConfigForms(kinds);
    DescribeMediaScreenObjectConfigForms(kinds);
    DescribeButtonScreenObjectConfigForms(kinds);
    for (const auto& c : kinds.Classes) factory.RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    // The general dialog is registered with priority 0. It is the one expected for PFLPlayer,
    // while the other kinds in the first test get a dialog of their own.
    factory.RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseToolWindowConfigForm>(), 0);
    // A registry used only for passing on: the three calls fill it, and just the classes found
    // under the action, playlist and playlist item interfaces move on to the instance's factory.
    TFactoryRegistry classes;
    RegisterStandardActions(classes);
    RegisterPlaylistClasses(classes);
    RegisterPlaylistItemClasses(classes);
    for (const TGUID& guid : {IAction::IID, IPlaylist::IID, IPlaylistItem::IID})
      for (const auto& c : classes.GetClasses(guid)) factory.RegisterClass(guid, c, 0);
    // The folder has to exist before Picture or a test writes into it, since neither saving an
    // image nor opening a stream creates directories.
    std::filesystem::create_directories(fPictures);
  }
  void TearDown() override {
    fLists.clear();  // the lists read back go before the instance
    ScreenObjectFixture::TearDown();
  }
  // The settings are lines of Name=Value, such as "ItemCount=3\n"; an empty text names no setting
  // at all. The object is also stored in fObjects, so it outlives the pointer returned here.
  IToolWindowPtr New(const std::string& iClassID, const std::string& iSettings) {
    auto object = std::dynamic_pointer_cast<IToolWindow>(
        fInstance->GetFactory().CreateObjectByClassID(IToolWindow::IID, iClassID));
    EXPECT_NE(object, nullptr) << iClassID;
    IConfigValuesPtr values = TConfigStringList::Create();
    values->SetText(iSettings);
    object->SetConfig(values);
    fObjects.push_back(object);
    return object;
  }
  // Returns null if no adapter is found or the form is not a tool window dialog, which callers
  // check with ASSERT_TRUE. Load is called here, so the controls already show the object's
  // settings when a test first reads them.
  std::unique_ptr<TBaseToolWindowConfigForm> Dialog(const IToolWindowPtr& iObject) {
    auto adapter = FindConfigFormAdapter(*fInstance, iObject);
    if (!adapter) return nullptr;
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, *fInstance, iObject, nullptr));
    auto* dialog = dynamic_cast<TBaseToolWindowConfigForm*>(form.get());
    if (!dialog) return nullptr;
    // Ownership changes hands only after the cast has succeeded; until then the first pointer
    // deletes a form of the wrong type.
    form.release();
    dialog->Load();
    return std::unique_ptr<TBaseToolWindowConfigForm>(dialog);
  }
  // The screen objects as the configuration keeps them: written to the
  // store and read back into new objects.
  IToolWindowPtr SavedAndReadAgain(const IToolWindowPtr& iObject) {
    auto list = CreateInstanceObject<TToolWindowList>(*fInstance);
    list->Add(iObject);
    // The section and the prefix given here must match those in the read below, or the second list
    // finds nothing to build from.
    fInstance->GetConfig()->WriteMultiSectionValues("screenobjects", "ScreenObject", list->GetConfig());
    auto again = CreateInstanceObject<TToolWindowList>(*fInstance);
    again->SetConfig(fInstance->GetConfig()->ReadMultiSectionValues("screenobjects", "ScreenObject"));
    EXPECT_EQ(again->GetCount(), 1);
    // The expectation above only records the failure. Returning null keeps GetItem from being
    // asked for a missing entry and lets the caller stop.
    if (again->GetCount() != 1) return nullptr;
    auto object = std::dynamic_pointer_cast<IToolWindow>(again->GetItem(0));
    fObjects.push_back(object);
    // Keeps the list that was read back alive together with the object taken from it, until
    // TearDown clears both in order.
    fLists.push_back(again);
    return object;
  }
  // Qt picks the file format from the name's suffix, so the name needs one it can write. Width and
  // height serve as the mark by which tests tell one picture from another.
  std::string Picture(const char* iName, int iWidth, int iHeight, Qt::GlobalColor iColor) {
    QImage image(iWidth, iHeight, QImage::Format_RGB32);
    image.fill(iColor);
    const std::string path = (fPictures / iName).string();
    EXPECT_TRUE(image.save(QString::fromStdString(path)));
    return path;
  }
  // Each call builds a new list, which the edits hand to Copy on the dialog's own list.
  IActionListPtr OneCommand(const std::string& iCommand) {
    IActionListPtr list = fInstance->GetFactory().CreateActionList();
    auto action = CreateInstanceObject<TExecuteCommandAction>(*fInstance);
    action->SetCommand(iCommand);
    list->Add(action);
    return list;
  }
  // Only the path is set here, from the base fixture's root; SetUp creates the folder.
  std::filesystem::path fPictures = fRoot / "pictures";
  std::vector<std::shared_ptr<TToolWindowList>> fLists;
};

// Casting to a reference throws std::bad_cast for the wrong dialog class, so a mismatch shows up
// at the cast and not later through a null pointer.
template <class D>
D& As(TBaseToolWindowConfigForm& iDialog) {
  return dynamic_cast<D&>(iDialog);
}
// The form is asked for from the object at each use, so the same check works on the edited object
// and on one read back from the store.
template <class W>
W& FormOf(const IToolWindowPtr& iObject) {
  return dynamic_cast<W&>(*iObject->GetForm());
}

TEST_F(ButtonAndMediaConfigFormsTest, TheMostSpecificDialogOpensForEachKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"Image", "TImageToolWindowConfigForm"},
      {"MixEditor", "TMixEditorToolWindowConfigForm"},
      {"WebBrowser", "TWebBrowserToolWindowConfigForm"},
      {"Button", "TButtonToolWindowConfigForm"},
      {"ExtendedButton", "TSKButtonToolWindowConfigForm"},
      {"StatusDisplay", "TBaseStatusToolWindowConfigForm"},
      {"PFLPlayer", "TBaseToolWindowConfigForm"},  // no settings of its own: the common tab alone
  };
  for (const auto& [kind, dialog] : cases) {
    auto adapter = FindConfigFormAdapter(*fInstance, New(kind, ""));
    // A kind without an adapter ends the test, as the next line uses it; a wrong class name is
    // recorded and the loop goes on.
    ASSERT_TRUE(adapter) << kind;
    EXPECT_EQ(adapter->GetClassID(), dialog) << kind;
  }
}

// One kind's edit in its dialog and what the object shows afterwards.
struct TEditCase {
  const char* Kind;
  std::string Settings;
  // Runs on a loaded dialog, before either OK or Cancel is clicked, so it must not close the
  // dialog itself.
  std::function<void(TBaseToolWindowConfigForm&)> Edit;
  // Gets the object and not the dialog, and runs twice in the OK test: on the edited object and on
  // its copy read back. It may therefore check only what is saved.
  std::function<void(const IToolWindowPtr&)> Shows;
};

class ButtonAndMediaEdits : public ButtonAndMediaConfigFormsTest {
protected:
  // The lambdas outlive this call, so they capture the picture path by value. Those that capture
  // this need the fixture for OneCommand and must run while it exists. An ASSERT inside a lambda
  // leaves just that lambda, not the test.
  std::vector<TEditCase> Cases() {
    const std::string red = Picture("red.png", 40, 30, Qt::red);
    const std::string green = Picture("green.png", 20, 10, Qt::green);
    return {
        {"Image", "Filename=" + red + "\n",
         [green](TBaseToolWindowConfigForm& d) {
           auto& dialog = As<TImageToolWindowConfigForm>(d);
           EXPECT_FALSE(dialog.Preview()->pixmap().isNull()) << "the picture in use is previewed";
           // Replaces the file chooser, which would otherwise wait for a user; the returned path
           // counts as the choice.
           dialog.PickPictureFile = [green](QWidget*, const std::string&) { return green; };
           QTest::mouseClick(dialog.LoadButton(), Qt::LeftButton);
           EXPECT_EQ(dialog.FileLabel()->text().toStdString(), green);
         },
         [green](const IToolWindowPtr& o) {
           auto& form = FormOf<TImageToolWindowForm>(o);
           EXPECT_EQ(form.GetFilename(), green);
           // The size proves that the new picture was really loaded: the control goes from 40 by
           // 30 to 20 by 10, which a changed file name alone would not show.
           EXPECT_EQ(form.ImageControl()->pixmap().size(), QSize(20, 10));
         }},
        {"MixEditor", "ItemCount=3\n",
         [](TBaseToolWindowConfigForm& d) {
           auto& dialog = As<TMixEditorToolWindowConfigForm>(d);
           EXPECT_EQ(dialog.ItemCountBox()->value(), 3);
           // Has to stop here on a wrong count, because item() returns null past the end of the
           // list.
           ASSERT_EQ(dialog.OptionList()->count(), 2);
           EXPECT_EQ(dialog.OptionList()->item(0)->text(), "Follow playlist selection");
           EXPECT_EQ(dialog.OptionList()->item(1)->text(), "Automatically zoom to first mix point");
           EXPECT_EQ(dialog.OptionList()->item(0)->checkState(), Qt::Checked);
           dialog.ItemCountBox()->setValue(5);
           // The settings text names no options, so their state comes from the defaults. Clearing
           // the first leaves automatic zoom as the only member of the set, which is what the
           // object is checked for.
           dialog.OptionList()->item(0)->setCheckState(Qt::Unchecked);
         },
         [](const IToolWindowPtr& o) {
           auto& form = FormOf<TMixEditorToolWindowForm>(o);
           EXPECT_EQ(form.GetItemCount(), 5);
           EXPECT_EQ(form.GetOptions(), TMixEditorToolWindowOptions{metwoAutoZoom});
         }},
        {"WebBrowser", "URL=https://example.org/\n",
         [](TBaseToolWindowConfigForm& d) {
           auto& dialog = As<TWebBrowserToolWindowConfigForm>(d);
           EXPECT_EQ(dialog.URLEdit()->text(), "https://example.org/");
           EXPECT_FALSE(dialog.Note()->text().isEmpty());
           // The blanks at both ends belong to the test: the object must end up with the address
           // without them.
           dialog.URLEdit()->setText("  https://example.org/news  ");
         },
         [](const IToolWindowPtr& o) {
           EXPECT_EQ(FormOf<TWebBrowserToolWindowForm>(o).GetURL(), "https://example.org/news");
         }},
        {"Button", "Caption=Start\n",
         [this](TBaseToolWindowConfigForm& d) {
           auto& dialog = As<TButtonToolWindowConfigForm>(d);
           EXPECT_EQ(dialog.PreviewButton()->text(), "Start");
           dialog.TextEdit()->setText("Jingle");
           EXPECT_EQ(dialog.PreviewButton()->text(), "Jingle") << "the preview follows the text";
           // Stands in for the font chooser: the font is changed in place, and returning true
           // means the choice was accepted.
           dialog.PickFont = [](QWidget*, QFont& ioFont) {
             ioFont.setPointSize(19);
             ioFont.setBold(true);
             return true;
           };
           dialog.ChangeFont();
           // Three different bytes reveal swapped colour channels: exchanging red and blue would
           // give 0x56, 0x34, 0x12 and fail the palette check.
           dialog.PickColor = [](QWidget*, TColor) { return RGBToColor(0x12, 0x34, 0x56); };
           dialog.ChangeFontColor();
           // Changes the dialog's list, which must be separate from the object's own: the Cancel
           // test runs this same edit and expects the object's settings text unchanged.
           dialog.Actions()->Copy(OneCommand("LAMP ON"));
         },
         [](const IToolWindowPtr& o) {
           auto& form = FormOf<TButtonToolWindowForm>(o);
           EXPECT_EQ(form.Button()->text(), "Jingle");
           EXPECT_EQ(form.Button()->font().pointSize(), 19);
           EXPECT_TRUE(form.Button()->font().bold());
           EXPECT_EQ(form.Button()->palette().color(QPalette::ButtonText), QColor(0x12, 0x34, 0x56));
           ASSERT_EQ(form.Actions()->GetCount(), 1);
           EXPECT_NE(ActionListToText(*form.Actions()).find("LAMP ON"), std::string::npos);
         }},
        {"ExtendedButton", "DefaultCaption=Mic\nTriggerOnMouseDown=off\n",
         [this](TBaseToolWindowConfigForm& d) {
           auto& dialog = As<TSKButtonToolWindowConfigForm>(d);
           EXPECT_EQ(dialog.DefaultCaptionEdit()->text(), "Mic");
           // The enum value is used as the list index, so the entries must stand in the order of
           // the style enum. The state tabs below follow the same rule with the state enum.
           dialog.StyleBox()->setCurrentIndex(bsToggle);
           dialog.ActiveAtStartupBox()->setChecked(true);
           dialog.ExecuteActionsBox()->setChecked(true);
           // The tab must be chosen first, since the caption, colour and font edits that follow
           // apply to the state it selects.
           dialog.StateTabs()->setCurrentIndex(bsActive);
           dialog.StateCaptionEdit()->setText("MIC LIVE");
           EXPECT_EQ(dialog.PreviewButton()->Caption(), "MIC LIVE");
           dialog.PickColorConfig = [](QWidget*, TColorConfig& ioColor) {
             ioColor = TColorConfig(pcGreen);
             return true;
           };
           dialog.SelectStateColor();
           dialog.PickFont = [](QWidget*, QFont& ioFont) {
             ioFont.setPointSize(21);
             return true;
           };
           dialog.SelectStateFont();
           dialog.DeactivateEditor()->ActionList()->Copy(OneCommand("LAMP OFF"));
         },
         [](const IToolWindowPtr& o) {
           auto& form = FormOf<TSKButtonToolWindowForm>(o);
           EXPECT_EQ(form.GetStyle(), bsToggle);
           EXPECT_TRUE(form.GetDefaultActive());
           EXPECT_TRUE(form.GetExecuteActions());
           EXPECT_FALSE(form.GetTriggerOnMouseDown()) << "kept: the dialog has no control for it";
           EXPECT_EQ(form.GetStateCaption(bsActive), "MIC LIVE");
           // The inactive state's own caption stays empty; "Mic" is the default caption and is not
           // copied into the states.
           EXPECT_EQ(form.GetStateCaption(bsInactive), "");
           const TSKButtonSkinStateConfig& active = form.Skin().GetStateConfig(bsActive);
           EXPECT_EQ(active.Color.ToString(), TColorConfig(pcGreen).ToString());
           EXPECT_EQ(active.FontSize, 21);
           EXPECT_NE(form.Skin().GetStateConfig(bsInactive).FontSize, 21) << "only the selected state";
           // Only the deactivate editor was given a command, so an empty list here and one entry
           // in the other show that the two are not mixed up.
           EXPECT_EQ(form.ActivateActions()->GetCount(), 0);
           ASSERT_EQ(form.DeactivateActions()->GetCount(), 1);
         }},
        {"StatusDisplay", "OnCaption=MIC\nOffCaption=off\n",
         [](TBaseToolWindowConfigForm& d) {
           auto& dialog = As<TBaseStatusToolWindowConfigForm>(d);
           // The on and off captions get different texts, so storing one in place of the other
           // would be noticed.
           dialog.Look().Text->setText("MIC LIVE");
           dialog.OffLook().Text->setText("MIC CLOSED");
         },
         [](const IToolWindowPtr& o) {
           auto& form = FormOf<TStatusDisplayToolWindowForm>(o);
           EXPECT_EQ(form.OnCaption(), "MIC LIVE");
           EXPECT_EQ(form.OffCaption(), "MIC CLOSED");
         }},
    };
  }
};

TEST_F(ButtonAndMediaEdits, AnEditOnOKReachesTheObjectAndIsKeptWhenTheObjectsAreSavedAndReadAgain) {
  for (const TEditCase& c : Cases()) {
    SCOPED_TRACE(c.Kind);
    IToolWindowPtr object = New(c.Kind, c.Settings);
    auto dialog = Dialog(object);
    ASSERT_TRUE(dialog);
    c.Edit(*dialog);
    QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
    // Checked before saving as well, so a failure here points to the dialog, while one only after
    // reading back points to the stored settings.
    c.Shows(object);
    IToolWindowPtr again = SavedAndReadAgain(object);
    ASSERT_TRUE(again);
    c.Shows(again);
  }
}

TEST_F(ButtonAndMediaEdits, CancelLeavesEveryObjectAsItWas) {
  for (const TEditCase& c : Cases()) {
    SCOPED_TRACE(c.Kind);
    IToolWindowPtr object = New(c.Kind, c.Settings);
    // Taken before the dialog is created, so a change made merely by opening or loading it would
    // also be found. Comparing the whole text covers settings that the case's own checks never
    // look at.
    const std::string before = object->GetConfig()->GetText();
    auto dialog = Dialog(object);
    ASSERT_TRUE(dialog);
    c.Edit(*dialog);
    QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
    EXPECT_EQ(object->GetConfig()->GetText(), before);
  }
}

TEST_F(ButtonAndMediaConfigFormsTest, AFileThatIsNoPictureKeepsThePictureChosenAndSaysWhy) {
  const std::string red = Picture("red.png", 40, 30, Qt::red);
  const std::string notes = (fPictures / "notes.png").string();
  // The name ends in .png but the content is text, so choosing it by name works and only decoding
  // fails. The temporary stream closes at the end of this statement, so the file is complete
  // before it is loaded.
  std::ofstream(notes) << "this is no picture";
  IToolWindowPtr object = New("Image", "Filename=" + red + "\n");
  auto dialog = Dialog(object);
  auto& image = As<TImageToolWindowConfigForm>(*dialog);
  image.PickPictureFile = [&](QWidget*, const std::string& iCurrent) {
    EXPECT_EQ(iCurrent, red) << "the dialog opens on the picture in use";
    return notes;
  };
  image.LoadClicked();
  // The reason takes the place of the preview picture, while the chosen file stays the red one.
  EXPECT_NE(image.Preview()->text().toStdString().find("notes.png cannot be shown"), std::string::npos)
      << image.Preview()->text().toStdString();
  EXPECT_EQ(image.PictureFile(), red);
  // An empty path is how the chooser reports Cancel; it must not be taken as a wish to clear the
  // picture.
  image.PickPictureFile = [](QWidget*, const std::string&) { return std::string(); };  // Cancel
  image.LoadClicked();
  EXPECT_EQ(image.PictureFile(), red);
  QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
  EXPECT_EQ(FormOf<TImageToolWindowForm>(object).GetFilename(), red);
  // After one unreadable file and one cancelled choice, OK still stores the first picture, shown
  // by its size of 40 by 30.
  EXPECT_EQ(FormOf<TImageToolWindowForm>(object).ImageControl()->pixmap().size(), QSize(40, 30));
  const std::string filter = TImageToolWindowConfigForm::PictureFilter();
  EXPECT_NE(filter.find("*.png"), std::string::npos) << filter;
  EXPECT_NE(filter.find("*.jpg"), std::string::npos) << filter;
}

TEST_F(ButtonAndMediaConfigFormsTest, TheExtendedButtonDialogKeepsToggleFlagsOfAPushButtonAndShowsEachState) {
  IToolWindowPtr object = New("ExtendedButton", "Style=Toggle\nDefaultActive=on\nScriptControlled=on\n"
                                                "DefaultCaption=Bed\nActiveCaption=BED ON\nDisabledCaption=no bed\n");
  auto dialog = Dialog(object);
  auto& button = As<TSKButtonToolWindowConfigForm>(*dialog);
  for (QCheckBox* box : {button.ActiveAtStartupBox(), button.ExecuteActionsBox(), button.ScriptControlledBox()})
    EXPECT_TRUE(box->isEnabled());
  // Turning the toggle into a push button greys out the three boxes but must not clear their check
  // marks, as the next checks show.
  button.StyleBox()->setCurrentIndex(bsButton);
  for (QCheckBox* box : {button.ActiveAtStartupBox(), button.ExecuteActionsBox(), button.ScriptControlledBox()})
    EXPECT_FALSE(box->isEnabled());
  EXPECT_TRUE(button.ActiveAtStartupBox()->isChecked());
  EXPECT_TRUE(button.ScriptControlledBox()->isChecked());

  struct TStateShown {
    TButtonState State;
    const char* Caption;  // the field
    const char* Preview;  // the preview button, the default caption for an empty field
    bool Enabled;
  };
  // The expected values follow from the settings above: only the active and disabled states have
  // captions. The disabled active state therefore previews as "Bed", the default, and does not
  // borrow "no bed" from the disabled state.
  const TStateShown states[] = {{bsInactive, "", "Bed", true},
                                {bsActive, "BED ON", "BED ON", true},
                                {bsDisabled, "no bed", "no bed", false},
                                {bsDisabledActive, "", "Bed", false}};
  for (const TStateShown& s : states) {
    SCOPED_TRACE(TEnum<TButtonState>::ToCaption(s.State));
    button.StateTabs()->setCurrentIndex(s.State);
    EXPECT_EQ(button.StateCaptionEdit()->text().toStdString(), s.Caption);
    EXPECT_EQ(button.PreviewButton()->Caption().toStdString(), s.Preview);
    // The preview takes on the state itself and not just its caption, so it is disabled for both
    // disabled states.
    EXPECT_EQ(button.PreviewButton()->isEnabled(), s.Enabled);
  }
  EXPECT_EQ(button.StateTabs()->tabText(bsDisabledActive), "Disabled+Active");
  // OK is clicked with the push button style still chosen, so the object must take the new style
  // and keep the flags which that style does not use.
  QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
  auto& form = FormOf<TSKButtonToolWindowForm>(object);
  EXPECT_EQ(form.GetStyle(), bsButton);
  EXPECT_TRUE(form.GetDefaultActive()) << "kept while unused";
  EXPECT_TRUE(form.GetScriptControlled());
}

}  // namespace
}  // namespace skarvel::test

// The mixdown dialog offscreen, over a mixdown module double: what it shows
// of the stored or default settings, what "Start" renders with, the
// messages it gives, that it cannot be closed while rendering, and that the
// settings are stored when it goes, after Cancel too.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <memory>

#include "support/MemoryConfiguration.h"
#include "Classes/core/Exceptions.h"
#include "Classes/objects/ConfigObject.h"
#include "Classes/lists/ConfigObjectList.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/ListConfigPageAdapter.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Playlist/MixdownForm.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUIFixtures.h"

namespace skarvel::test {
namespace {

// Encoder settings as the dialog sees them: a configuration object.
class TMixdownFormatDouble : public TBaseConfigObject {
  SKARVEL_CLASS(TMixdownFormatDouble, TBaseConfigObject)

public:
  // The field names double as the keys in the Mixdown section that the tests write and read back.
  // The defaults stand here and in the members below, so the two places must be changed together.
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MixdownFormatDouble");
    TFieldDeclarer<TMixdownFormatDouble> f(d);
    f.String("AudioFormat", &TMixdownFormatDouble::fFormat, "MP3");
    f.Integer("Bitrate", &TMixdownFormatDouble::fBitrate, 128);
  }
  using TBaseConfigObject::TBaseConfigObject;
  std::string fFormat = "MP3";
  int32_t fBitrate = 128;
};

// The DSP chain as the dialog sees it: a list of configuration objects.
class TMixdownChainDouble : public TConfigObjectList {
  SKARVEL_CLASS(TMixdownChainDouble, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) { d.ListGUIDs(IConfigObjectList::IID, IConfigObject::IID); }
  using TConfigObjectList::TConfigObjectList;
};

// Writes no file: it records each rendering, can run a hook in the middle of it and can fail with
// a given message. Its defaults give the dialog encoder settings and a DSP chain to work on.
class TMixdownModuleDouble : public IMixdownModule {
public:
  explicit TMixdownModuleDouble(IInstanceData& iInstance) : fInstance(iInstance) {}
  // A copy taken at the call, with the file name as the dialog passed it. Encoder settings and DSP
  // chain are held by pointer, so later edits to those objects show up here too.
  struct TRender {
    std::string Filename;
    TMixdownSettings Settings;
  };
  std::vector<TRender> Renders;
  // Runs inside RenderMixdown, while the dialog's Start has not yet returned; that is how a test
  // acts during a rendering.
  std::function<void()> DuringRender;
  std::string Fail;

  void MixdownPlaylistInteractive(const IPlaylistPtr&) override {}
  TMixdownSettings GetDefaultMixdownSettings() override {
    TMixdownSettings s;
    s.SampleRate = fInstance.GetSystemSampleRate();
    s.EncoderSettings = CreateInstanceObject<TMixdownFormatDouble>(fInstance);
    s.DSPPlugins = CreateInstanceObject<TMixdownChainDouble>(fInstance, true);
    // All regions here, while a dialog without stored settings ticks region 0 alone: the
    // difference lets a test see that the dialog does not take this default over.
    s.IncludedRegions = ALL_REGIONS;
    s.CueSheetItemTypes = TEnumSet<TPlaylistItemTypes>::AllValues();
    return s;
  }
  IInterfacePtr CreateEncoderSettings(const TMixdownFormat&) override { return nullptr; }
  std::string GetEncoderSummary(const IInterfacePtr& iSettings) override {
    auto f = Format(iSettings);
    return f->fFormat + ", " + std::to_string(f->fBitrate) + " kbit/s";
  }
  std::string GetEncoderExtension(const IInterfacePtr& iSettings) override {
    std::string extension = Format(iSettings)->fFormat;
    // tolower is undefined for negative values other than EOF, which a plain char may hold, hence
    // the cast to unsigned first.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
  }
  // Records first, then runs the hook, then fails, so a failed call is in Renders as well. The
  // name is changed last and through the reference, which is how the dialog learns it.
  void RenderMixdown(const IPlaylistPtr&, std::string& ioOutputFilename, const IProgressIndicatorPtr& iProgress,
                     const TMixdownSettings& iSettings) override {
    EXPECT_TRUE(iProgress) << "no progress window";
    Renders.push_back({ioOutputFilename, iSettings});
    if (DuringRender) DuringRender();
    if (!Fail.empty()) throw EMessage(Fail);
    // A dot anywhere in the path counts as an extension: /tmp/show becomes /tmp/show.flac with
    // FLAC settings, /tmp/show.mp3 stays. Test paths therefore need folders without a dot.
    if (ioOutputFilename.find('.') == std::string::npos) ioOutputFilename += "." + GetEncoderExtension(iSettings.EncoderSettings);
  }

private:
  // Throws for null and for foreign settings, so callers can use the result unchecked.
  static std::shared_ptr<TMixdownFormatDouble> Format(const IInterfacePtr& iSettings) {
    auto f = std::dynamic_pointer_cast<TMixdownFormatDouble>(iSettings);
    if (!f) throw EMessage("not the double's settings");
    return f;
  }
  IInstanceData& fInstance;
};

class MixdownFormTest : public GUITestBase {
protected:
  TDialogServiceScope fDialogs;
  std::shared_ptr<TMemoryConfiguration> fConfig = std::make_shared<TMemoryConfiguration>();
  std::shared_ptr<TMixdownModuleDouble> fMixdown = std::make_shared<TMixdownModuleDouble>(fInstance);
  std::vector<std::string> fChooserCalls;

  void SetUp() override {
    // Has to be in place before a form is made, because the form takes its stored settings from
    // it.
    fInstance.Provide<IConfiguration>(fConfig);
    // The chooser is static and this lambda holds the fixture, so TearDown must take it out before
    // the fixture dies. It answers at once with a fixed name and joins its four text arguments
    // with bars, so one string compares them all.
    TMixdownForm::SetFileChooser([this](QWidget*, const std::string& iTitle, const std::string& iFilter,
                                        const std::string& iExtension, const std::string& iCurrent) {
      fChooserCalls.push_back(iTitle + "|" + iFilter + "|" + iExtension + "|" + iCurrent);
      return std::string("/tmp/chosen-show");
    });
  }
  void TearDown() override {
    TMixdownForm::SetFileChooser(nullptr);
    GUITestBase::TearDown();
  }
  std::unique_ptr<TMixdownForm> NewForm() {
    return std::make_unique<TMixdownForm>(nullptr, fInstance, fMixdown, nullptr);
  }
  std::string Pref(const std::string& iKey) { return fConfig->ReadString("preferences", "Mixdown", iKey, "(none)"); }
  // The texts of all boxes since the start of the test, in order; comparing with a one-element
  // list thus also proves that no other box came up.
  std::vector<std::string> Told() {
    std::vector<std::string> texts;
    for (const auto& box : fDialogs->MessageBoxes) texts.push_back(box.Text);
    return texts;
  }
};

TEST_F(MixdownFormTest, WithoutStoredSettingsOnlyTheCommonRegionIsMixed) {
  auto form = NewForm();
  EXPECT_EQ(form->windowTitle().toStdString(), "Mixdown");
  ASSERT_EQ(form->Pages()->count(), 4);
  EXPECT_EQ(form->Pages()->tabText(0).toStdString(), "Output File");
  EXPECT_EQ(form->Pages()->tabText(1).toStdString(), "Regions");
  EXPECT_EQ(form->Pages()->tabText(2).toStdString(), "Cue Sheet");
  EXPECT_EQ(form->Pages()->tabText(3).toStdString(), "Sound Processing");
  // One row for each value of a byte, and the row number is the region number: row 0 is Common,
  // row 255 the last.
  ASSERT_EQ(form->RegionList()->count(), 256);
  EXPECT_EQ(form->RegionList()->item(0)->text().toStdString(), "Common");
  EXPECT_EQ(form->RegionList()->item(1)->text().toStdString(), "Region 1");
  EXPECT_EQ(form->RegionList()->item(0)->checkState(), Qt::Checked);
  for (int i = 1; i < 256; ++i) ASSERT_EQ(form->RegionList()->item(i)->checkState(), Qt::Unchecked) << i;
  EXPECT_TRUE(form->Settings().IncludedRegions == TSetOfByte{0});
  EXPECT_EQ(form->SampleRateEdit()->text().toStdString(), std::to_string(fInstance.GetSystemSampleRate()));
  EXPECT_FALSE(form->CueSheetBox()->isChecked());
  EXPECT_TRUE(form->Settings().CueSheetItemTypes == TEnumSet<TPlaylistItemTypes>::AllValues());
  EXPECT_EQ(form->FormatLabel()->text().toStdString(), "MP3, 128 kbit/s");
  EXPECT_TRUE(form->StartButton()->isDefault());
}

TEST_F(MixdownFormTest, StoredSettingsAreShownAndRenderedWith) {
  fConfig->WriteString("preferences", "Mixdown", "AudioFormat", "FLAC");
  // A stored 0 must survive and not be taken for missing, which would give the default of 128.
  fConfig->WriteString("preferences", "Mixdown", "Bitrate", "0");
  fConfig->WriteString("preferences", "Mixdown", "Regions", "1, 3-4");
  fConfig->WriteOnOff("preferences", "Mixdown", "CueSheet", true);
  fConfig->WriteString("preferences", "Mixdown", "CueSheetItemTypes", "Music,Jingle");
  fConfig->WriteInteger("preferences", "Mixdown", "Samplerate", 22050);
  auto form = NewForm();
  EXPECT_EQ(form->FormatLabel()->text().toStdString(), "FLAC, 0 kbit/s");
  EXPECT_TRUE(form->Settings().IncludedRegions == (TSetOfByte{1, 3, 4}));
  EXPECT_EQ(form->RegionList()->item(3)->checkState(), Qt::Checked);
  EXPECT_EQ(form->RegionList()->item(0)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(form->CueSheetBox()->isChecked());
  EXPECT_TRUE(form->Settings().CueSheetItemTypes == (TPlaylistItemTypes{pitMusic, pitJingle}));
  EXPECT_EQ(form->SampleRateEdit()->text().toStdString(), "22050");

  // The user's changes go into the settings that Start renders with.
  form->RegionList()->item(0)->setCheckState(Qt::Checked);
  // Adding 0 and dropping 4 turns {1, 3, 4} into the {0, 1, 3} expected in the rendering.
  form->RegionList()->item(4)->setCheckState(Qt::Unchecked);
  form->CueSheetBox()->setChecked(false);
  form->SampleRateEdit()->clear();
  QTest::keyClicks(form->SampleRateEdit(), "32000");
  form->FileEdit()->setText("/tmp/show");
  form->Start();
  ASSERT_EQ(fMixdown->Renders.size(), 1u);
  const auto& render = fMixdown->Renders[0];
  // Without an extension, since the double records the name before it appends one.
  EXPECT_EQ(render.Filename, "/tmp/show");
  EXPECT_TRUE(render.Settings.IncludedRegions == (TSetOfByte{0, 1, 3}));
  EXPECT_FALSE(render.Settings.CreateCueSheet);
  EXPECT_EQ(render.Settings.SampleRate, 32000);
  EXPECT_TRUE(render.Settings.CueSheetItemTypes == (TPlaylistItemTypes{pitMusic, pitJingle}));
  // The name the rendering gave the file is shown, the success told, the dialog closed with OK.
  EXPECT_EQ(form->FileEdit()->text().toStdString(), "/tmp/show.flac");
  EXPECT_EQ(Told(), std::vector<std::string>{"Mixdown created successfully."});
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(MixdownFormTest, TextThatIsNoNumberGivesTheSystemSampleRate) {
  auto form = NewForm();
  form->SampleRateEdit()->clear();
  QTest::keyClicks(form->SampleRateEdit(), "48000");
  EXPECT_EQ(form->Settings().SampleRate, 48000);
  // Takes the five digits of 48000 off one by one; the empty text that remains is no number, so
  // the system's rate applies instead of the last one typed.
  for (int i = 0; i < 5; ++i) QTest::keyClick(form->SampleRateEdit(), Qt::Key_Backspace);
  EXPECT_EQ(form->SampleRateEdit()->text().toStdString(), "");
  EXPECT_EQ(form->Settings().SampleRate, fInstance.GetSystemSampleRate());
}

TEST_F(MixdownFormTest, WithoutASettingsDialogForTheFormatChangeSaysSo) {
  auto form = NewForm();
  form->FileEdit()->setText("/tmp/show.mp3");
  form->ChangeFormat();
  EXPECT_EQ(Told(), std::vector<std::string>{"There is no settings dialog for the output format."});
  EXPECT_EQ(form->FileEdit()->text().toStdString(), "/tmp/show.mp3");
  EXPECT_EQ(form->FormatLabel()->text().toStdString(), "MP3, 128 kbit/s");
}

TEST_F(MixdownFormTest, StartWithoutAFileAsksForOne) {
  auto form = NewForm();
  form->Start();
  EXPECT_TRUE(fMixdown->Renders.empty());
  EXPECT_EQ(Told(), std::vector<std::string>{"Please select an output file first."});
  EXPECT_NE(form->result(), QDialog::Accepted);
}

TEST_F(MixdownFormTest, AFailedRenderingReachesTheUserAndTheDialogStays) {
  auto form = NewForm();
  form->FileEdit()->setText("/tmp/show.mp3");
  fMixdown->Fail = "Error creating BASS mixer channel: no memory";
  // Called directly, Start lets the exception through and shows nothing itself; the box checked
  // further down comes from the button's path.
  EXPECT_THROW(form->Start(), EMessage);
  EXPECT_TRUE(Told().empty());
  EXPECT_NE(form->result(), QDialog::Accepted);
  EXPECT_TRUE(form->StartButton()->isEnabled());
  // Cancel is disabled during a rendering, so leaving by exception has to enable it again, or the
  // user could not get out that way.
  EXPECT_TRUE(form->CancelButton()->isEnabled());
  // Through the button the failure is shown as an error.
  form->StartButton()->click();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Error creating BASS mixer channel: no memory");
  EXPECT_EQ(fDialogs->MessageBoxes[0].Icon, mbiError);
  EXPECT_EQ(fMixdown->Renders.size(), 2u);
  EXPECT_NE(form->result(), QDialog::Accepted);
}

TEST_F(MixdownFormTest, TheDialogCannotBeClosedWhileItRenders) {
  auto form = NewForm();
  form->show();
  // The first showing asks for a file once events run. Waiting for that here keeps the answer from
  // replacing the name set next.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !fChooserCalls.empty(); }));
  form->FileEdit()->setText("/tmp/show.mp3");
  // Both start as the opposite of what is expected, so the test fails if the hook never runs.
  bool visibleAfterClose = false, cancelEnabled = true;
  fMixdown->DuringRender = [&] {
    cancelEnabled = form->CancelButton()->isEnabled();
    // Closing the window goes through close, the Escape key through reject; both must be refused.
    form->close();
    form->reject();
    visibleAfterClose = form->isVisible();
  };
  form->Start();
  EXPECT_FALSE(cancelEnabled);
  EXPECT_TRUE(visibleAfterClose);
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_F(MixdownFormTest, TheFirstShowingAsksForTheOutputFile) {
  auto form = NewForm();
  form->FileEdit()->setText("/tmp/old.mp3");
  form->show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !fChooserCalls.empty(); }));
  // Title, filter, extension and current name, in the order the chooser got them; filter and
  // extension follow the MP3 encoder settings.
  EXPECT_EQ(fChooserCalls, std::vector<std::string>{"Select Output File|MP3 files (*.mp3)|mp3|/tmp/old.mp3"});
  EXPECT_EQ(form->FileEdit()->text().toStdString(), "/tmp/chosen-show");
  form->hide();
  form->show();
  // The condition never holds, so this just runs events until the time is up, giving a second
  // question the chance to appear.
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(fChooserCalls.size(), 1u);
}

TEST_F(MixdownFormTest, SettingsAreStoredWhenTheDialogGoesAfterCancelToo) {
  {
    // The form lives in this block alone, so its destruction, and the storing with it, is over
    // before the stored values are read.
    auto form = NewForm();
    form->RegionList()->item(2)->setCheckState(Qt::Checked);
    form->CueSheetBox()->setChecked(true);
    form->CueSheetTypeList()->item(0)->setCheckState(Qt::Unchecked);
    // The encoder settings are shared by pointer, so this changes the dialog's own object and the
    // new bitrate gets stored.
    std::dynamic_pointer_cast<TMixdownFormatDouble>(form->Settings().EncoderSettings)->fBitrate = 192;
    form->CancelButton()->click();
    EXPECT_EQ(form->result(), QDialog::Rejected);
  }
  EXPECT_EQ(Pref("Regions"), "0, 2");
  EXPECT_EQ(Pref("CueSheet"), "on");
  EXPECT_EQ(Pref("Bitrate"), "192");
  EXPECT_EQ(Pref("Samplerate"), std::to_string(fInstance.GetSystemSampleRate()));
  // Every type but the first, by key.
  const std::string types = Pref("CueSheetItemTypes");
  // Row 0 is left out, so the text has to open with the key of the next type.
  EXPECT_EQ(types.rfind("Music,", 0), 0u) << types;
  // What was stored is what the next dialog starts with.
  auto next = NewForm();
  EXPECT_TRUE(next->Settings().IncludedRegions == (TSetOfByte{0, 2}));
  EXPECT_TRUE(next->CueSheetBox()->isChecked());
  EXPECT_EQ(next->FormatLabel()->text().toStdString(), "MP3, 192 kbit/s");
  EXPECT_EQ(next->CueSheetTypeList()->item(0)->checkState(), Qt::Unchecked);
}

// A page a module would offer for its kind of list: it remembers what it was given.
class TMixdownChainPage : public TBaseConfigPageForm {
  SKARVEL_GUI_FORM(TMixdownChainPage, TBaseConfigPageForm)
public:
  using TBaseConfigPageForm::TBaseConfigPageForm;
  // The adapter registered in the test below passes the chain in through here; the page keeps the
  // pointer and makes no copy.
  void SetEditedList(const IConfigObjectListPtr& iList) { Edited = iList; }
  IConfigObjectListPtr Edited;
};

TEST_F(MixdownFormTest, SoundProcessingEditsTheChainThatIsRendered) {
  {
    // No module offers a page for the chain: the plain list page shows it.
    auto form = NewForm();
    auto* plain = qobject_cast<TBaseListConfigPageForm*>(form->DSPPluginsPage());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(form->Pages()->widget(3), form->DSPPluginsPage());
    // The page shows the chain object of the settings itself, so an edit in the page needs no
    // copying back.
    EXPECT_EQ(plain->TreeView()->List(), std::dynamic_pointer_cast<IObservableList>(form->Settings().DSPPlugins));
  }
  // Registered after the first form is gone and before the second is made, so each form meets one
  // situation: without and with a page for the chain.
  fInstance.Factory().RegisterClass(IListConfigPageAdapter::IID,
                                    ListConfigPageAdapter<TMixdownChainPage, IConfigObjectList>());
  auto form = NewForm();
  auto* page = dynamic_cast<TMixdownChainPage*>(form->DSPPluginsPage());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->Edited);
  EXPECT_EQ(std::static_pointer_cast<IInterface>(page->Edited), form->Settings().DSPPlugins);
  form->FileEdit()->setText("/tmp/show.mp3");
  form->Start();
  ASSERT_EQ(fMixdown->Renders.size(), 1u);
  EXPECT_EQ(fMixdown->Renders[0].Settings.DSPPlugins, form->Settings().DSPPlugins);
}

TEST_F(MixdownFormTest, TheRegionListsPopupMenuSetsTheIncludedRegions) {
  auto form = NewForm();
  TCheckListBoxPopupMenu* menu = CheckListBoxPopupMenu(*form->RegionList());
  ASSERT_NE(menu, nullptr);
  menu->SelectAllAction()->trigger();
  EXPECT_TRUE(form->Settings().IncludedRegions == ALL_REGIONS);
  menu->SelectNoneAction()->trigger();
  EXPECT_TRUE(form->Settings().IncludedRegions.Empty());
  // Back to the ticks the dialog opened with: "Common" only.
  menu->ResetSelectionAction()->trigger();
  EXPECT_TRUE(form->Settings().IncludedRegions == TSetOfByte{0});
}

TEST_F(MixdownFormTest, TheCueSheetTypesShowTheUsersOwnCaptions) {
  fConfig->WriteString("gui", "PlaylistItemTypeCaptions", "Jingle", "Station ID");
  fConfig->WriteString("preferences", "Mixdown", "CueSheetItemTypes", "Music");
  auto form = NewForm();
  TCheckList* types = form->CueSheetTypeList();
  // Rows stand in the order of the type's values, so the value serves as row number; a changed
  // caption must not change this.
  EXPECT_EQ(types->item(pitMusic)->text().toStdString(), "Music");
  EXPECT_EQ(types->item(pitJingle)->text().toStdString(), "Station ID");
  // The renamed row still stands for its type.
  types->item(pitJingle)->setCheckState(Qt::Checked);
  EXPECT_TRUE(form->Settings().CueSheetItemTypes == (TPlaylistItemTypes{pitMusic, pitJingle}));
}

}  // namespace
}  // namespace skarvel::test

// The audio engine's windows offscreen: the output format dialog (what each
// format lets the user set, what it stores, the mixdown's "Change..."), the
// plug-in dialog acting on a running plug-in (bypass at once, Cancel puts it
// back, channels only on OK) and the chain page (meters of the chain, a new
// plug-in in the chain while its dialog is open).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <functional>

#include "BassAudioFormSupport.h"
#include "Classes/core/Exceptions.h"
#include "DSPTestSupport.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Config/ListConfigPageAdapter.h"
#include "GUI/Playlist/MixdownForm.h"
#include "GUI/Framework/Peakmeter.h"
#include "Playlist/CueHelpers.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"
#include "modules/BassAudio/DSP/DownmixDSPPlugins.h"
#include "modules/BassAudio/GUI/BassAudioGUIModule.h"
#include "modules/BassAudio/GUI/DSPConfigForms.h"
#include "modules/BassAudio/GUI/DeviceDSPConfigPage.h"
#include "Instance/services/AudioDevices.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "modules/BassAudio/GUI/EncoderSettingsConfigForm.h"
#include "modules/BassAudio/GUI/PluginHostConfigForms.h"
#include "modules/BassAudio/MixdownModule.h"

namespace skarvel::test {
namespace {

// Runs iWhile once the modal dialog it opens is up; iWhile closes it.
template <class D>
void WhileModal(const std::function<void(D&)>& iWhile, bool* oSeen) {
  // A zero-delay timer fires once an event loop runs, so the callback is only armed here and does
  // its work inside the loop of the modal dialog that the caller opens next. Call this before the
  // blocking call. iWhile is copied, but oSeen is a bare pointer and must still be alive when the
  // timer fires.
  QTimer::singleShot(0, [iWhile, oSeen] {
    // The cast gives null both when no modal widget is up and when the one that is up has another
    // type, so oSeen becomes true only for the expected dialog.
    auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
    *oSeen = dialog != nullptr;
    // iWhile has to end the dialog itself. A modal widget of another type is closed instead,
    // otherwise the call that opened it would not return and the test would hang.
    if (dialog) iWhile(*dialog);
    else if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
  });
}

// Each test gets a fresh instance with the engine's dialogs registered. The tests compare what a
// form shows with what the stream really sounds like, using constant samples so that a gain can be
// read from a single frame.
class BassAudioFormsTest : public DSPStreamFixture {
protected:
  void SetUp() override {
    // The base set-up comes first because the loop below already uses Instance().
    DSPStreamFixture::SetUp();
    TModuleDescription d;
    TBassAudioGUIModule::DescribeModule(d);
    // Registers the classes the GUI module describes, each with its adapter and priority, so that
    // the instance's factory can supply the forms the tests open.
    for (const auto& c : d.Classes) Instance().GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  template <class F>
  std::unique_ptr<F> Dialog(const IInterfacePtr& iObject) {
    return OpenConfigForm<F>(Instance(), iObject);
  }
  std::shared_ptr<TBassFileEncoderSettings> Format() { return CreateInstanceObject<TBassFileEncoderSettings>(Instance()); }
  // A chain attached to a stereo stream of constant 0.25 with one amplification by iDB.
  std::shared_ptr<TBassStreamDSPPluginList> Chain(double iDB, audio::HSTREAM& oStream) {
    auto list = CreateInstanceObject<TBassStreamDSPPluginList>(Instance(), true);
    // With 0 dB no plug-in is created at all, so the caller gets an empty chain that is attached
    // to the stream.
    if (iDB != 0) {
      auto amp = CreateInstanceObject<TAmplificationDSPPlugin>(Instance());
      amp->SetParameter(0, iDB);
      list->Add(amp);
    }
    oStream = Constant({0.25f, 0.25f});
    // The amplification is already in the list when the stream is attached. Tests that need a
    // plug-in added to a running chain do that themselves afterwards.
    list->Attach(oStream);
    return list;
  }
  // Reads on through the stream and keeps only the last frame, one value per channel, so a change
  // made just before the call is judged at the end of the block and not at its start.
  static std::vector<float> Heard(audio::HSTREAM iStream) { return LastFrame(ReadFrames(iStream, 4096, 2), 2); }
};

TEST_F(BassAudioFormsTest, TheFormatDialogEnablesWhatTheFormatUses) {
  struct TCase {
    TEncoderFileFormat Format;
    bool Bitrate, Options;
  };
  // One row for each entry of the format box. The enum value serves as the index into the box
  // further down, so the order of the box must match the enum. Of the two custom formats only
  // effCustom takes options.
  const TCase cases[] = {{effMP3, true, true},      {effMP2, true, true},         {effOgg, true, true},
                         {effOpus, true, true},     {effFLAC, false, false},      {effWAV16, false, false},
                         {effWAV16RF64, false, false}, {effWAV32, false, false}, {effWAV32RF64, false, false},
                         {effCustom, false, true},  {effCustom32, false, false}};
  auto settings = Format();
  auto form = Dialog<TBassFileEncoderSettingsConfigForm>(settings);
  EXPECT_EQ(form->windowTitle().toStdString(), "Configure Output File Format");
  ASSERT_EQ(form->AudioFormatBox()->count(), 11);
  for (const auto& c : cases) {
    // The same form goes through all the formats, so the fields must be switched on again as well
    // as off: the options are disabled from effFLAC to effWAV32RF64 and come back for effCustom.
    form->AudioFormatBox()->setCurrentIndex(c.Format);
    EXPECT_EQ(form->BitrateBox()->isEnabled(), c.Bitrate) << c.Format;
    EXPECT_EQ(form->EncoderOptionsEdit()->isEnabled(), c.Options) << c.Format;
    EXPECT_TRUE(form->ModeBox()->isEnabled());
    EXPECT_TRUE(form->FileExtensionEdit()->isEnabled());
    EXPECT_TRUE(form->MimeTypeEdit()->isEnabled());
  }
}

TEST_F(BassAudioFormsTest, TheFormatDialogShowsTheSettingsAndKeepsDisabledOptionsOnOK) {
  auto settings = Format();
  // The settings are filled before the dialog is opened, because the checks below expect it to
  // show these values from the start.
  settings->SetAudioFormat(effOpus);
  settings->SetBitrate(96);
  settings->SetMode(esmMono);
  settings->SetEncoderOptions("--vbr");
  auto form = Dialog<TBassFileEncoderSettingsConfigForm>(settings);
  EXPECT_EQ(form->AudioFormatBox()->currentText().toStdString(), "Opus");
  EXPECT_EQ(form->BitrateBox()->currentText().toStdString(), "96");
  EXPECT_EQ(form->ModeBox()->currentText().toStdString(), "mono");
  EXPECT_EQ(form->EncoderOptionsEdit()->text().toStdString(), "--vbr");
  // A format without options greys the text but keeps it, and stores it.
  form->AudioFormatBox()->setCurrentIndex(effFLAC);
  EXPECT_FALSE(form->EncoderOptionsEdit()->isEnabled());
  form->FileExtensionEdit()->setText("oga");
  // The handler is called directly. The dialog was never run modally here, so there is no loop to
  // leave, and the settings can be read straight afterwards.
  form->OkClicked();
  EXPECT_EQ(settings->GetAudioFormat(), effFLAC);
  EXPECT_EQ(settings->GetEncoderOptions(), "--vbr");
  // FLAC has no use for a bitrate and its box is disabled, yet the 96 survives OK, just as the
  // options do.
  EXPECT_EQ(settings->GetBitrate(), 96);
  EXPECT_EQ(settings->GetMode(), esmMono);
  // The typed extension wins over the one belonging to the format: FLAC is selected, but the
  // result is "oga".
  EXPECT_EQ(settings->GetEffectiveExtension(), "oga");
}

TEST_F(BassAudioFormsTest, TheMixdownsChangeOpensTheFormatDialogAndItsPageEditsTheChain) {
  TMixdownForm form(nullptr, Instance(), CreateInstanceObject<TMixdownModule>(Instance()), nullptr);
  auto* page = dynamic_cast<TBassDSPPluginsConfigPageForm*>(form.DSPPluginsPage());
  ASSERT_NE(page, nullptr);
  // Compares object identity, not contents: the page must edit the very list the mixdown settings
  // hold. The cast brings both sides to the same interface pointer type.
  EXPECT_EQ(std::static_pointer_cast<IInterface>(page->EditedList()), form.Settings().DSPPlugins);
  EXPECT_EQ(form.FormatLabel()->text().toStdString(), "MP3, 128 kbps, joint stereo");
  form.FileEdit()->setText("/tmp/show.mp3");

  bool seen = false;
  // Armed before ChangeFormat(), which does not return until the format dialog has been closed.
  WhileModal<TBassFileEncoderSettingsConfigForm>(
      [](TBassFileEncoderSettingsConfigForm& iDialog) {
        iDialog.AudioFormatBox()->setCurrentIndex(effOgg);
        // The bitrate is typed into the box instead of picked from its list, so a free entry has
        // to reach the settings too.
        iDialog.BitrateBox()->setEditText("160");
        iDialog.OkClicked();
      },
      &seen);
  form.ChangeFormat();
  EXPECT_TRUE(seen);
  EXPECT_EQ(form.FormatLabel()->text().toStdString(), "Ogg Vorbis, 160 kbps, joint stereo");
  // Changing the format also swaps the extension of the file name already entered, .mp3 to .ogg,
  // and leaves the folder and base name alone.
  EXPECT_EQ(form.FileEdit()->text().toStdString(), "/tmp/show.ogg");

  // Cancel changes nothing.
  WhileModal<TBassFileEncoderSettingsConfigForm>(
      [](TBassFileEncoderSettingsConfigForm& iDialog) {
        // A WAV format would change both the label and the extension if it were taken over, so the
        // two checks after the call would notice a leak.
        iDialog.AudioFormatBox()->setCurrentIndex(effWAV16);
        iDialog.CancelClicked();
      },
      &seen);
  form.ChangeFormat();
  EXPECT_EQ(form.FormatLabel()->text().toStdString(), "Ogg Vorbis, 160 kbps, joint stereo");
  EXPECT_EQ(form.FileEdit()->text().toStdString(), "/tmp/show.ogg");
}

TEST_F(BassAudioFormsTest, BypassActsAtOnceAndCancelPutsItBack) {
  audio::HSTREAM stream = 0;
  // 6.0206 dB is a factor of 2 (20 * log10(2)), so the constant 0.25 is heard as 0.5 while the
  // plug-in runs and as 0.25 when it is bypassed.
  auto chain = Chain(6.0206, stream);
  auto plugin = chain->GetItem(0);
  EXPECT_NEAR(Heard(stream)[0], 0.5f, 1e-3);
  auto form = Dialog<TBaseBassDSPPluginConfigForm>(plugin);
  EXPECT_EQ(form->windowTitle().toStdString(), "Sound Processing Configuration - " + plugin->GetObjectClassDescription());
  EXPECT_TRUE(form->EnabledBox()->isChecked());
  // The meters sit around the running plug-in.
  form->MeterIn()->Tick();
  form->MeterOut()->Tick();
  // One entry per channel of the stereo stream. The meters are ticked by hand, so the test does
  // not have to wait for a timer.
  EXPECT_EQ(form->MeterIn()->State().ChannelInfo.size(), 2u);
  EXPECT_EQ(form->MeterOut()->State().ChannelInfo.size(), 2u);

  // click() goes through the button's own signals as a user's click would. Neither OK nor any
  // other step follows before the plug-in is checked, which proves the effect is immediate.
  form->EnabledBox()->click();
  EXPECT_FALSE(plugin->GetEnabled());
  EXPECT_NEAR(Heard(stream)[0], 0.25f, 1e-3);
  form->CancelClicked();
  EXPECT_TRUE(plugin->GetEnabled());
  EXPECT_NEAR(Heard(stream)[0], 0.5f, 1e-3);
}

TEST_F(BassAudioFormsTest, TheChannelSelectionChangesOnlyOnOK) {
  audio::HSTREAM stream = 0;
  auto chain = Chain(6.0206, stream);
  auto plugin = chain->GetItem(0);
  {
    // The block destroys the first dialog before another one is opened on the same plug-in.
    auto form = Dialog<TBaseBassDSPPluginConfigForm>(plugin);
    form->ChannelsEdit()->setText("2");
    form->CancelClicked();
  }
  // An empty selection is the initial state. The left channel is still amplified with it, as the
  // 0.5 below shows.
  EXPECT_EQ(std::dynamic_pointer_cast<TBaseBassDSPPlugin>(plugin)->GetChannels(), "");
  auto heard = Heard(stream);
  EXPECT_NEAR(heard[0], 0.5f, 1e-3);
  {
    auto form = Dialog<TBaseBassDSPPluginConfigForm>(plugin);
    // Channels are counted from 1 in this text, so "2" is the right channel, heard[1].
    form->ChannelsEdit()->setText("2");
    form->OkClicked();
  }
  // The running plug-in restarted on the right channel alone.
  heard = Heard(stream);
  EXPECT_NEAR(heard[0], 0.25f, 1e-3);
  EXPECT_NEAR(heard[1], 0.5f, 1e-3);
}

TEST_F(BassAudioFormsTest, TheChainPageShowsEachEffectsNameWhole) {
  auto chain = CreateInstanceObject<TBassStreamDSPPluginList>(Instance(), true);
  auto mono = CreateInstanceObject<TStereoToMonoDSPPlugin>(Instance());
  chain->Add(CreateInstanceObject<TAmplificationDSPPlugin>(Instance()));
  // The page is created without a parent, so the unique_ptr is its only owner.
  std::unique_ptr<TBaseConfigPageForm> created(CreateListConfigPage(nullptr, Instance(), false, chain));
  auto* page = dynamic_cast<TBassDSPPluginsConfigPageForm*>(created.get());
  ASSERT_NE(page, nullptr);
  page->resize(520, 300);
  // The page is really shown, at a fixed size, so that the column is measured on a laid-out tree.
  page->show();
  // One added while the page is open widens the column as well.
  chain->Add(mono);
  // The new row reaches the tree through the event loop, so the test waits for it instead of
  // checking at once. The extra processEvents() afterwards lets any pending resize happen before
  // the column is measured.
  ASSERT_TRUE(ProcessEventsUntil([&] { return page->TreeView()->model()->rowCount() == 2; }));
  QApplication::processEvents();
  // Measured with the tree's own font, since another font would give other widths. The text width
  // is only a lower bound for the column, which may also need room for indentation and margins.
  const QFontMetrics metrics = page->TreeView()->fontMetrics();
  for (const auto& name : {chain->GetItem(0)->GetCaption(), mono->GetCaption()})
    EXPECT_GE(page->TreeView()->header()->sectionSize(0), metrics.horizontalAdvance(QString::fromStdString(name)))
        << name;
}

TEST_F(BassAudioFormsTest, TheChainPageShowsTheChainsMetersAndRunsANewPluginWhileItsDialogIsOpen) {
  audio::HSTREAM stream = 0;
  auto chain = Chain(0, stream);
  std::unique_ptr<TBaseConfigPageForm> created(CreateListConfigPage(nullptr, Instance(), false, chain));
  auto* page = dynamic_cast<TBassDSPPluginsConfigPageForm*>(created.get());
  ASSERT_NE(page, nullptr);
  // The chain is still empty at this point: the meters depend on the attached stream, not on there
  // being a plug-in.
  page->MeterIn()->Tick();
  page->MeterOut()->Tick();
  EXPECT_EQ(page->MeterIn()->State().ChannelInfo.size(), 2u);
  EXPECT_EQ(page->MeterOut()->State().ChannelInfo.size(), 2u);

  auto amp = CreateInstanceObject<TAmplificationDSPPlugin>(Instance());
  amp->SetParameter(0, 6.0206);
  // Holds what was seen while the dialog was open. Count starts at -1 so that a callback that
  // never ran cannot be mistaken for an empty chain.
  struct TDuring {
    int Count = -1;
    float Heard = 0;
  } during;
  bool seen = false;
  // Measures first and closes the dialog last. After OkClicked() or CancelClicked() the values
  // would show the outcome and no longer the state during editing.
  const auto look = [&](TBaseBassDSPPluginConfigForm& iDialog, bool iConfirm) {
    during.Count = chain->GetCount();
    during.Heard = Heard(stream)[0];
    if (iConfirm) iDialog.OkClicked();
    else iDialog.CancelClicked();
  };
  WhileModal<TBaseBassDSPPluginConfigForm>([&](TBaseBassDSPPluginConfigForm& d) { look(d, false); }, &seen);
  // Blocks until the callback has closed the dialog. In the meantime the plug-in is already in the
  // chain and audible; Cancel takes it out again, so the count goes from 1 back to 0 and the sound
  // from 0.5 back to 0.25.
  page->AddNewItem(amp);
  ASSERT_TRUE(seen);
  EXPECT_EQ(during.Count, 1);
  EXPECT_NEAR(during.Heard, 0.5f, 1e-3);
  EXPECT_EQ(chain->GetCount(), 0);
  EXPECT_NEAR(Heard(stream)[0], 0.25f, 1e-3);

  WhileModal<TBaseBassDSPPluginConfigForm>([&](TBaseBassDSPPluginConfigForm& d) { look(d, true); }, &seen);
  // The same plug-in object is offered a second time, so a cancelled one must remain usable.
  page->AddNewItem(amp);
  EXPECT_EQ(chain->GetCount(), 1);
  EXPECT_NEAR(Heard(stream)[0], 0.5f, 1e-3);

  // Without a list there is nothing to measure, and the next tick has to empty the meter instead
  // of leaving the last channels standing.
  page->SetEditedList(nullptr);
  page->MeterIn()->Tick();
  EXPECT_TRUE(page->MeterIn()->State().ChannelInfo.empty());
}

TEST(DSPParameterScale, SliderPositionsFollowTheParametersType) {
  using F = TBaseParameterizedDSPPluginConfigForm;
  struct TCase {
    TDSPParameter Parameter;
    double Value;
    int Position;
  };
  // The default is simply set to the minimum; the cases below only vary type, range and value.
  const auto parameter = [](TDSPParameterType iType, double iMin, double iMax) {
    TDSPParameter p;
    p.ParamType = iType;
    p.MinValue = iMin;
    p.MaxValue = iMax;
    p.DefaultValue = iMin;
    return p;
  };
  // Positions run from 0 to 1000. Linear 0 to 2 puts 1.5 at 750. For dB the slider covers less
  // than the parameter: 12 is already the top although the maximum is 60, and 0 dB at 769 fits a
  // track from -40 to +12, as 40 / 52 is 0.769.
  const TCase cases[] = {
      {parameter(ptLinear, 0, 2), 1.0, 500},       {parameter(ptLinear, 0, 2), 1.5, 750},
      {parameter(ptLinear, 1, 100), 1.0, 0},       {parameter(ptLinear, 1, 100), 100.0, 1000},
      {parameter(ptDB, -200, 60), 12.0, 1000},     {parameter(ptDB, -200, 60), 0.0, 769},
      {parameter(ptDBAsLinear, -200, 60), -200.0, 0}, {parameter(ptLUFS, -70, 0), -23.0, 440},
      {parameter(ptLUFS, -70, 0), 0.0, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(F::PositionOf(c.Parameter, c.Value), c.Position) << c.Parameter.ParamType << " " << c.Value;
    // The way back is only as exact as one slider step. Over the range 1 to 100 a step is about
    // 0.1, so rounding to the nearest position can miss by about 0.05.
    EXPECT_NEAR(F::ValueAt(c.Parameter, c.Position), c.Value, 0.05) << c.Parameter.ParamType << " " << c.Position;
  }
  // Values from positions stay inside the range: a dB slider at its top is +12 dB, not the maximum of 60.
  EXPECT_NEAR(F::ValueAt(parameter(ptDB, -200, 60), 1000), 12, 1e-9);
  // The lower end follows the parameter's own minimum here: with -50 as the minimum, position 0
  // gives -50.
  EXPECT_NEAR(F::ValueAt(parameter(ptLUFS, -50, 0), 0), -50, 1e-9);
}

TEST_F(BassAudioFormsTest, ParameterEditsReachTheRunningPlugin) {
  audio::HSTREAM stream = 0;
  auto chain = Chain(6.0206, stream);
  auto plugin = std::dynamic_pointer_cast<IParameterizedDSPPlugin>(chain->GetItem(0));
  auto form = Dialog<TBaseParameterizedDSPPluginConfigForm>(plugin);
  ASSERT_EQ(form->ParameterControls().size(), 1u);
  // A reference into the form's own controls, valid only as long as the form lives.
  const TDSPParameterControls& volume = form->ParameterControls()[0];
  EXPECT_EQ(volume.Caption->text().toStdString(), "Volume:");
  EXPECT_EQ(volume.Unit->text().toStdString(), "dB");
  // Shown with three decimals, so 6.0206 appears as 6.021 while the plug-in keeps the exact value.
  EXPECT_EQ(volume.Edit->text().toStdString(), "6.021");

  // Typed is the raw input, Value what the plug-in must then hold, and Shown the text the edit is
  // rewritten to.
  struct TCase {
    std::string Typed;
    double Value;
    std::string Shown;
  };
  // Above the maximum: the maximum; either decimal separator; no number: unchanged.
  for (const TCase& c : {TCase{"70", 60, "60.000"}, TCase{"1,5", 1.5, "1.500"}, TCase{"-6.5", -6.5, "-6.500"},
                         TCase{"loud", -6.5, "-6.500"}}) {
    volume.Edit->setText(QString::fromStdString(c.Typed));
    // Setting the text alone does not finish the edit; EditDone() with the parameter's index does.
    // The order of the cases matters, because "loud" has to fall back to the -6.5 left by the case
    // before it.
    form->EditDone(0);
    EXPECT_NEAR(plugin->GetParameter(0).AsDouble(), c.Value, 1e-9) << c.Typed;
    EXPECT_EQ(volume.Edit->text().toStdString(), c.Shown) << c.Typed;
  }
  // The last valid entry is what is heard: -6.5 dB is a factor of about 0.473, so 0.25 becomes
  // about 0.118.
  EXPECT_NEAR(Heard(stream)[0], 0.25f * DBToLinear(-6.5), 1e-3);
  // Return in the edit takes the value and leaves the dialog open.
  form->show();
  volume.Edit->setText("0");
  // A real key event is sent, because Return in a dialog could otherwise trigger its default
  // button and close it.
  QTest::keyClick(volume.Edit, Qt::Key_Return);
  EXPECT_TRUE(form->isVisible());
  EXPECT_NEAR(plugin->GetParameter(0).AsDouble(), 0, 1e-9);
  // The top of the slider is +12 dB, not the parameter's maximum of 60. Moving it must update both
  // the plug-in and the text beside it.
  volume.Slider->setValue(1000);
  EXPECT_NEAR(plugin->GetParameter(0).AsDouble(), 12, 1e-9);
  EXPECT_EQ(volume.Edit->text().toStdString(), "12.000");
}

TEST_F(BassAudioFormsTest, LoadDefaultsAsksAndCancelRestoresEveryValue) {
  test::TDialogServiceScope dialogs;
  audio::HSTREAM stream = 0;
  auto chain = Chain(6.0206, stream);
  auto plugin = std::dynamic_pointer_cast<IParameterizedDSPPlugin>(chain->GetItem(0));
  auto form = Dialog<TBaseParameterizedDSPPluginConfigForm>(plugin);
  // The answers are used up in order: No for the click on the button, Yes for the direct
  // LoadDefaults() call further down.
  dialogs->MessageBoxAnswers = {mrNo, mrYes};
  form->DefaultsButton()->click();
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(dialogs->MessageBoxes[0].Text, "Load default values?");
  EXPECT_EQ(dialogs->MessageBoxes[0].DefaultButton, mrNo);
  // After No the gain is untouched. The default is 0 dB, as the check after the second question
  // shows.
  EXPECT_NEAR(plugin->GetParameter(0).AsDouble(), 6.0206, 1e-9);
  form->LoadDefaults();
  EXPECT_NEAR(plugin->GetParameter(0).AsDouble(), 0, 1e-9);
  EXPECT_EQ(form->ParameterControls()[0].Edit->text().toStdString(), "0.000");
  EXPECT_NEAR(Heard(stream)[0], 0.25f, 1e-3);
  // Cancel goes back to the value from when the dialog was opened, even though the defaults were
  // confirmed in between.
  form->CancelClicked();
  EXPECT_NEAR(plugin->GetParameter(0).AsDouble(), 6.0206, 1e-9);
  EXPECT_NEAR(Heard(stream)[0], 0.5f, 1e-3);
}

TEST_F(BassAudioFormsTest, MatrixClicksRemapTheRunningChannelsAndCancelPutsThemBack) {
  auto list = CreateInstanceObject<TBassStreamDSPPluginList>(Instance(), true);
  auto downmix = CreateInstanceObject<TCustomDownmixDSPPlugin>(Instance());
  list->Add(downmix);
  // The two channels differ on purpose, since a remapping could not be heard with equal ones. That
  // is why Chain() is not used here.
  const audio::HSTREAM stream = Constant({0.25f, 0.5f});
  list->Attach(stream);
  auto form = Dialog<TCustomDownmixDSPPluginConfigForm>(downmix);
  QTableWidget* matrix = form->Matrix();
  ASSERT_EQ(matrix->rowCount(), 30);
  // Rows are the 30 outputs. Column 0 holds the output's number and columns 1 to 30 are the
  // inputs, hence one column more than rows.
  ASSERT_EQ(matrix->columnCount(), 31);
  EXPECT_EQ(matrix->item(4, 0)->text().toStdString(), "5");
  EXPECT_EQ(matrix->horizontalHeaderItem(30)->text().toStdString(), "30");
  // Each output starts with its own input.
  EXPECT_TRUE(matrix->item(1, 2)->data(Qt::UserRole).toBool());
  // A cell keeps its on/off state under Qt::UserRole. Row 1 is output 2, so its own input is in
  // column 2 and column 1 is off.
  EXPECT_FALSE(matrix->item(1, 1)->data(Qt::UserRole).toBool());

  // Output 1 takes input 2 instead of input 1, heard at once.
  form->ClickCell(0, 2);
  form->ClickCell(0, 1);
  // Table columns are one ahead of the matrix because of the number column: clicking cell (0, 2)
  // sets [0][1], and cell (0, 1) clears [0][0].
  EXPECT_TRUE(downmix->GetMatrix()[0][1]);
  EXPECT_FALSE(downmix->GetMatrix()[0][0]);
  EXPECT_TRUE(matrix->item(0, 2)->data(Qt::UserRole).toBool());
  auto heard = Heard(stream);
  // Output 1 now carries input 2's 0.5 instead of its own 0.25, while output 2 keeps its 0.5.
  EXPECT_NEAR(heard[0], 0.5f, 1e-3);
  EXPECT_NEAR(heard[1], 0.5f, 1e-3);
  // The output's own number does nothing; the same cell twice is back where it was.
  const TDownmixMatrix before = downmix->GetMatrix();
  form->ClickCell(3, 0);
  form->ClickCell(5, 7);
  form->ClickCell(5, 7);
  EXPECT_EQ(downmix->GetMatrix(), before);

  form->CancelClicked();
  EXPECT_TRUE(downmix->GetMatrix()[0][0]);
  EXPECT_FALSE(downmix->GetMatrix()[0][1]);
  EXPECT_NEAR(Heard(stream)[0], 0.25f, 1e-3);
}

TEST_F(BassAudioFormsTest, DevicesAreListedBySortOrderThenNaturally) {
  using P = TBassAudioDeviceDSPPluginsConfigPageForm;
  std::vector<IAudioDevicePtr> devices;
  for (const auto& [order, name] : std::vector<std::pair<int, std::string>>{
           {1, "Device 10"}, {1, "device 2"}, {0, "Zeta"}, {1, "Device 1b"}})
    devices.push_back(CreateInstanceObject<TBaseAudioDevice>(Instance(), "TEST", name, name, "", order));
  // Expected order: Zeta first through its lower sort order, then the others by name, ignoring
  // case and comparing digits as numbers, so "device 2" comes before "Device 10".
  P::SortAudioDevices(devices);
  std::vector<std::string> names;
  for (const auto& device : devices) names.push_back(device->GetDisplayName());
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "Device 1b", "device 2", "Device 10"}));
  // A device without a chain of the engine's shows none.
  EXPECT_EQ(P::DeviceChain(devices[0]), nullptr);
}

TEST_F(BassAudioFormsTest, TheDevicePageEditsEachDevicesOwnChainAndSavesThemAll) {
  // Declared outside the block because the ID is all that is carried over the restart; the page
  // and the device pointers are released before it.
  std::string firstID;
  {
    TBassAudioDeviceDSPPluginsConfigPageForm page(nullptr, Instance(), true);
    ASSERT_EQ(page.DeviceTypes()->count(), 2);
    EXPECT_EQ(page.DeviceTypes()->tabText(0).toStdString(), "Playback");
    EXPECT_EQ(page.DeviceTypes()->tabText(1).toStdString(), "Recording");
    auto playback = Instance().GetPlaybackDevices();
    ASSERT_GT(playback->GetCount(), 0);
    ASSERT_EQ(page.DeviceBox()->count(), playback->GetCount());
    // The box only gives display names, so the device is looked up by the text of the first entry
    // and does not depend on the order of the device list.
    IAudioDevicePtr first = playback->FindByDisplayName(page.DeviceBox()->itemText(0).toStdString());
    IStreamDSPPluginListPtr chain = TBassAudioDeviceDSPPluginsConfigPageForm::DeviceChain(first);
    ASSERT_TRUE(chain) << first->GetID();
    EXPECT_EQ(page.ChainPage()->EditedList(), std::static_pointer_cast<IDSPPluginList>(chain));

    // Added to the device's chain directly, not through the page. SaveSettings() must still store
    // it, since the page edits that same object.
    chain->Add(CreateInstanceObject<TAmplificationDSPPlugin>(Instance()));
    page.SaveSettings();
    firstID = first->GetID();
    // The section names contain the device's ID, which keeps the chains of different devices
    // apart. One plug-in gives one section.
    auto sections = Instance().GetConfig()->ReadMultiSectionValues("bass", "Playback_" + firstID + "_DSPPlugin");
    ASSERT_EQ(sections->GetCount(), 1);

    page.DeviceTypes()->setCurrentIndex(1);
    auto record = Instance().GetRecordDevices();
    EXPECT_EQ(page.DeviceBox()->count(), record->GetCount());
    // A machine may have no recording device, in which case the empty box is all there is to
    // check.
    if (record->GetCount() > 0) {
      IAudioDevicePtr input = record->FindByDisplayName(page.DeviceBox()->itemText(0).toStdString());
      EXPECT_EQ(page.ChainPage()->EditedList(),
                std::static_pointer_cast<IDSPPluginList>(TBassAudioDeviceDSPPluginsConfigPageForm::DeviceChain(input)));
    }
    // Writes the configuration out before the restart, so that the new instance has something to
    // read.
    Instance().GetConfig()->Flush();
  }
  // The device made anew reads the chain that was saved.
  Restart();
  IAudioDevicePtr again = Instance().GetPlaybackDevices()->FindByID(firstID);
  ASSERT_TRUE(again);
  IStreamDSPPluginListPtr chain = TBassAudioDeviceDSPPluginsConfigPageForm::DeviceChain(again);
  ASSERT_TRUE(chain);
  ASSERT_EQ(chain->GetCount(), 1);
  // Checks the type as well as the count: the plug-in has to be recreated as the same class from
  // the stored settings.
  EXPECT_TRUE(std::dynamic_pointer_cast<TAmplificationDSPPlugin>(chain->GetItem(0)));
}

TEST_F(BassAudioFormsTest, APluginsX11WindowIsNotOfferedWithoutAnXServer) {
  // The test needs this installed plug-in and stops with a hint if it is absent, instead of
  // failing later for a less obvious reason.
  ASSERT_TRUE(std::filesystem::exists("/usr/lib/lv2/DragonflyRoomReverb.lv2"))
      << "dragonfly-reverb-lv2 is not installed: scripts/install-deps.sh installs it";
  auto plugin = CreateInstanceObject<TBassVSTPlugin>(Instance());
  // An LV2 plug-in is named by its URI here, not by a file path.
  plugin->SetFilename("urn:dragonfly:room");
  auto form = Dialog<TLV2PluginConfigForm>(plugin);
  // Shown first because isVisible() is false for any widget of a hidden form, which would make the
  // next check pass for the wrong reason.
  form->show();
  // The plug-in has one, but these windows are drawn offscreen.
  EXPECT_FALSE(form->PluginWindowButton()->isVisible());
  // Asking for the window directly, past the hidden button, must be refused too and leave no
  // window object behind.
  EXPECT_FALSE(form->ShowPluginWindow());
  EXPECT_EQ(form->PluginWindow(), nullptr);
}

}  // namespace
}  // namespace skarvel::test

// The encoder's windows offscreen on an instance with the audio engine and
// the encoder module (two regions): each connection kind's dialog is the one
// the framework picks for it, shows the connection's settings and writes the
// user's edits back; the status screen object follows a real icecast2
// through connect, a listener, the server going away and coming back.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <functional>

#include "EncoderTestSupport.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/Peakmeter.h"
#include "GUI/Framework/SelectionLists.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/Encoder/EncoderModule.h"
#include "modules/Encoder/FileAndDeviceConnections.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "modules/BassAudio/GUI/DSPConfigForms.h"
#include "modules/Encoder/GUI/EncoderConfigPage.h"
#include "modules/Encoder/GUI/EncoderConnectionConfigForms.h"
#include "GUI/Framework/CheckList.h"
#include <QTabBar>
#include "modules/Encoder/GUI/EncoderGUIModule.h"
#include "modules/Encoder/GUI/EncoderStatusWindow.h"
#include "modules/Encoder/ServerConnections.h"
#include "modules/Encoder/AdvancedIcy.h"
#include <QTreeWidget>

namespace skarvel::test {
namespace {

// Each round delivers the events already posted and then runs the queue. Handling one event can
// post another, such as a layout request or a repaint, so one round may not settle the widgets.
// The count is fixed at five, so a widget that keeps posting events cannot hang a test.
void Pump() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

class EncoderWindowTest : public EncoderEngineFixture {
protected:
  // Member initialisers run before googletest calls SetUp, so this module list is already in place
  // when the fixture starts up, and it stays in place until after TearDown.
  TModuleClassListScope fEncoderModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                         MakeModuleClass<TEncoderModule>(), MakeModuleClass<TEncoderGUIModule>()}};
  // The encoder gets two regions while four are named, so a dialog that listed all the names would
  // be caught: the region lists below must stop at South. The base configuration runs first, and
  // these two writes follow it.
  void Configure() override {
    EncoderEngineFixture::Configure();
    WriteConfig("encoder", "[General]\nRegionCount=2\n");
    WriteMain("[Regions]\nItem1=North\nItem2=South\nItem3=East\nItem4=West\n");
  }
  // The events still waiting are delivered first, while the instance exists. Outside a running
  // event loop Qt leaves deleteLater objects alone unless DeferredDelete is asked for by type, so
  // the second call is what really destroys such widgets before the base class tears down what
  // they use.
  void TearDown() override {
    Pump();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EncoderEngineFixture::TearDown();
  }
  IBassStreamingEncoderPtr Encoder() { return GetEncoderModule(Instance())->GetEncoder(); }

public:
  // This is public, like OpenDialog, because the lambdas in the case table are not members and
  // reach it through a reference to the test. The connection is configured but not added to the
  // encoder; tests that need it there add it themselves.
  template <class T>
  std::shared_ptr<T> NewConnection(const std::vector<std::pair<std::string, std::string>>& iSettings) {
    auto connection = CreateInstanceObject<T>(Instance());
    ApplyConnectionSettings(*connection, iSettings);
    return connection;
  }
  // The dialog the framework picks for the object, loaded, not shown.
  std::unique_ptr<TBaseConfigForm> OpenDialog(const IInterfacePtr& iObject) {
    // No adapter for the object gives a null form, which callers must check before use. Otherwise
    // the caller owns the dialog, and widget pointers taken from it end with it.
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), iObject);
    if (!adapter) return nullptr;
    return std::unique_ptr<TBaseConfigForm>(adapter->CreateConfigForm(nullptr, Instance(), iObject, nullptr));
  }

protected:
  // Moves the virtual clock along with real time (the icecast is real) and
  // serves the GUI thread's messages until iDone holds or iRealMs pass.
  bool RunWindow(int64_t iRealMs, const std::function<bool()>& iDone) {
    // Messages are served before the condition is asked, so a condition that reads a label sees
    // the text after the pending updates. The result is false when the time passes first.
    return RunRealTime(iRealMs, [&] {
      Pump();
      return iDone();
    });
  }
};

// ---------------------------------------------------------------- dialogs

struct TConnectionDialogCase {
  // Shown in the failure trace, and also compared in the loop: the password check runs only for
  // the case named "icecast", so renaming that case would silently skip it.
  const char* Name;
  std::function<IEncoderConnectionPtr(EncoderWindowTest&)> Make;
  std::function<bool(TBaseConfigForm*)> IsItsDialog;
  std::vector<std::string> OfferedFormats;  // empty: no stream format
  // Runs on the loaded dialog before OK. It first checks what the dialog shows and then edits it.
  // A failing ASSERT in here leaves only this function, and the loop still goes on to press OK.
  std::function<void(TBaseConfigForm&)> Edit;
  std::vector<std::pair<std::string, std::string>> Expected;  // settings after OK
};

template <class F>
bool Is(TBaseConfigForm* iForm) {
  // The cast alone would also accept a class derived from F, so the exact type is compared too.
  // The cast comes first because it yields null for a null form, and typeid on a dereferenced null
  // pointer would throw.
  return dynamic_cast<F*>(iForm) != nullptr && typeid(*iForm) == typeid(F);
}

// Keeps the order of the box, so comparing the result checks the order of the entries as well as
// their names.
std::vector<std::string> ComboItems(QComboBox* iBox) {
  std::vector<std::string> items;
  for (int i = 0; i < iBox->count(); ++i) items.push_back(iBox->itemText(i).toStdString());
  return items;
}

TEST_F(EncoderWindowTest, EachConnectionKindOpensItsDialogAndSavesWhatTheUserEdited) {
  const TConnectionDialogCase cases[] = {
      {"icecast",
       [](EncoderWindowTest& t) {
         // Title is set here, only looked at in the edit step and expected again after OK, which
         // shows that a value the user leaves alone survives the round trip.
         return t.NewConnection<TIcecastEncoderConnection>({{"Hostname", "stream.example.org"},
                                                            {"Port", "8010"},
                                                            {"Mount", "/live.mp3"},
                                                            {"Password", "s3cret"},
                                                            {"Format", "OggVorbis"},
                                                            {"Bitrate", "192"},
                                                            {"Title", "Radio Skarvel"}});
       },
       Is<TIcecastEncoderConnectionConfigForm>,
       {"MP3", "Ogg Vorbis", "Opus", "FLAC", "Custom"},
       [](TBaseConfigForm& f) {
         auto& form = dynamic_cast<TIcecastEncoderConnectionConfigForm&>(f);
         EXPECT_EQ(form.Hostname()->text(), "stream.example.org");
         EXPECT_EQ(form.Mount()->text(), "/live.mp3");
         EXPECT_EQ(form.Format()->currentText(), "Ogg Vorbis");
         EXPECT_EQ(form.Bitrate()->currentText(), "192");
         EXPECT_EQ(form.MetadataEdit("Title")->text(), "Radio Skarvel");
         // The password is there to be replaced, never to be read.
         EXPECT_EQ(form.Password()->echoMode(), QLineEdit::Password);
         form.Mount()->setText("/morning.mp3");
         form.Format()->setCurrentText("Opus");
         form.Bitrate()->setCurrentText("96");
         form.Password()->setText("n3w");
         form.ReconnectDelay()->setValue(30);
         form.Samplerate()->setText("48000");
         // The bus is chosen by position: index 2 is stored as "StereoMix2".
         form.Bus()->setCurrentIndex(2);
         form.CustomCaption()->setText("Main stream");
       },
       {{"Mount", "/morning.mp3"}, {"Format", "Opus"}, {"Bitrate", "96"}, {"ReconnectDelay", "30"},
        {"Samplerate", "48000"}, {"Bus", "StereoMix2"}, {"CustomCaption", "Main stream"}, {"Title", "Radio Skarvel"}}},
      {"shoutcast",
       [](EncoderWindowTest& t) {
         return t.NewConnection<TShoutcastEncoderConnection>(
             {{"Hostname", "sc.example.org"}, {"StreamID", "2"}, {"Format", "Opus"}, {"Bitrate", "100"}});
       },
       Is<TShoutcastEncoderConnectionConfigForm>,
       {"MP3", "Custom"},
       [](TBaseConfigForm& f) {
         auto& form = dynamic_cast<TShoutcastEncoderConnectionConfigForm&>(f);
         // A format the kind cannot send shows the first offered one; a rate off the list shows "24".
         EXPECT_EQ(form.Format()->currentText(), "MP3");
         EXPECT_EQ(form.Bitrate()->currentText(), "24");
         EXPECT_EQ(form.StreamID()->text(), "2");
         EXPECT_TRUE(form.MimeType()->isHidden());
         // The MIME type field is hidden for MP3 and appears as soon as Custom is chosen, without
         // waiting for OK. isHidden is asked because the dialog is never shown, and isVisible
         // would be false in both cases.
         form.Format()->setCurrentText("Custom");
         EXPECT_FALSE(form.MimeType()->isHidden());
         form.MimeType()->setText("audio/aacp");
         // Text that is not a number is stored as sample rate 0, as the expected settings below
         // say.
         form.Samplerate()->setText("fast");
         // The flip-bit box, found by its caption.
         QCheckBox* flipBit = nullptr;
         // The caption must match the form's text character for character. If it does not, the
         // pointer stays null and the assertion below stops the edit step.
         for (auto* box : form.findChildren<QCheckBox*>())
           if (box->text() == "Enable copyright bit flip suport") flipBit = box;
         ASSERT_NE(flipBit, nullptr);
         flipBit->setChecked(true);
       },
       {{"Format", "Custom"},
        {"MIMEType", "audio/aacp"},
        {"Bitrate", "24"},
        {"Samplerate", "0"},
        {"StreamID", "2"},
        {"FlipBitSupport", "on"}}},
      {"built-in server",
       [](EncoderWindowTest& t) {
         return t.NewConnection<TInternalServerEncoderConnection>({{"Port", "8200"}});
       },
       Is<TInternalServerEncoderConnectionConfigForm>,
       {"MP3", "Ogg Vorbis", "Opus", "FLAC", "Custom"},
       [](TBaseConfigForm& f) {
         auto& form = dynamic_cast<TInternalServerEncoderConnectionConfigForm&>(f);
         EXPECT_EQ(form.HostnameLabel()->text(), "Local IP:");
         // indexOf gives -1 for a widget that is not a tab, so the built-in server's dialog must
         // have no metadata tab.
         EXPECT_EQ(form.Pages()->indexOf(form.MetadataPage()), -1);
         form.Hostname()->setText("127.0.0.1");
         form.Port()->setText("8300");
       },
       {{"Hostname", "127.0.0.1"}, {"Port", "8300"}}},
      {"aircheck",
       [](EncoderWindowTest& t) {
         return t.NewConnection<TAircheckEncoderConnection>(
             {{"Directory", "/srv/air"}, {"SplitDuration", "60"}, {"CueSheetItemTypes", "Music,News"}});
       },
       Is<TAircheckEncoderConnectionConfigForm>,
       {},
       [](TBaseConfigForm& f) {
         auto& form = dynamic_cast<TAircheckEncoderConnectionConfigForm&>(f);
         EXPECT_EQ(form.Directory()->text(), "/srv/air");
         EXPECT_EQ(form.SplitDuration()->value(), 60);
         // The rows are addressed by the item type's enum value, so the list has to keep the order
         // of the enum. The connection starts with Music and News; unticking News below leaves
         // "Music" as the stored text.
         EXPECT_EQ(form.CueSheetItemTypes()->item(pitMusic)->checkState(), Qt::Checked);
         EXPECT_EQ(form.CueSheetItemTypes()->item(pitJingle)->checkState(), Qt::Unchecked);
         form.FilenameFormat()->setText("Air-%Y%M%D");
         form.SplitDuration()->setValue(30);
         form.CueSheetEnabled()->setChecked(true);
         form.CueSheetItemTypes()->item(pitNews)->setCheckState(Qt::Unchecked);
         // The audio format is changed on the dialog's working settings, not on the connection. OK
         // carries it over, which the loop checks at its end, and the next test shows that Cancel
         // drops it.
         form.WorkingSettings()->SetAudioFormat(effFLAC);
       },
       {{"FilenameFormat", "Air-%Y%M%D"}, {"SplitDuration", "30"}, {"CueSheetEnabled", "on"},
        {"CueSheetItemTypes", "Music"}}},
  };
  // Every kind goes through the same steps: make the connection, open its dialog, check the common
  // parts, change the regions, run the case's own edits, press OK and read the connection's
  // settings back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    IEncoderConnectionPtr connection = c.Make(*this);
    auto form = OpenDialog(connection);
    ASSERT_TRUE(form && c.IsItsDialog(form.get()));
    EXPECT_EQ(form->windowTitle(), "Configure Encoder Connection");
    if (auto* bassenc = dynamic_cast<TBaseBassEncEncoderConnectionConfigForm*>(form.get())) {
      EXPECT_EQ(ComboItems(bassenc->Format()), c.OfferedFormats);
      EXPECT_EQ(bassenc->Pages()->currentWidget(), bassenc->ServerPage());
    }
    auto* base = dynamic_cast<TBaseEncoderConnectionConfigForm*>(form.get());
    // Two encoder regions of the four named ones.
    ASSERT_EQ(base->Regions()->count(), 3);
    EXPECT_EQ(base->Regions()->item(2)->text(), "South");
    EXPECT_NE(base->Pages()->indexOf(base->RegionsPage()), -1);
    EXPECT_EQ(base->Regions()->item(0)->checkState(), Qt::Checked);
    // The row number is the region number: clearing row 0 and ticking row 2 must leave the
    // connection with exactly the set {2}.
    base->Regions()->item(0)->setCheckState(Qt::Unchecked);
    base->Regions()->item(2)->setCheckState(Qt::Checked);
    c.Edit(*form);
    form->OkClicked();
    auto values = connection->GetConfig();
    // The default "?" differs from every expected value, so a key that was not written fails
    // instead of passing as empty.
    for (const auto& [key, value] : c.Expected) EXPECT_EQ(values->ReadString(key, "?"), value) << key;
    EXPECT_EQ(connection->GetRegions(), TOrdinalSet{2});
    if (std::string(c.Name) == "icecast") {
      // The password is read through ReadPassword, so it cannot be one of the Expected pairs,
      // which are compared with ReadString.
      EXPECT_EQ(values->ReadPassword("Password", ""), "n3w");
    }
    if (auto aircheck = std::dynamic_pointer_cast<IAircheckEncoderConnection>(connection)) {
      EXPECT_EQ(aircheck->GetEncoderSettings()->GetAudioFormat(), effFLAC);
    }
  }
}

TEST_F(EncoderWindowTest, CancelledChoicesLeaveTheConnectionAsItWas) {
  auto connection = NewConnection<TIcecastEncoderConnection>({{"IncludeItemTypes", "Music"}});
  auto form = OpenDialog(connection);
  auto& icecast = dynamic_cast<TIcecastEncoderConnectionConfigForm&>(*form);
  struct TChoice {
    bool Confirm;
    TPlaylistItemTypes Expected;
  };
  // The user ticks Jingle: a cancel keeps Music alone, a confirmation adds Jingle.
  for (const TChoice& choice : {TChoice{false, TPlaylistItemTypes{pitMusic}}, TChoice{true, TPlaylistItemTypes{pitMusic, pitJingle}}}) {
    // The runner stands in for showing the item dialog: it gets the prepared form, plays the user
    // and returns whether the choice was confirmed. It keeps the test from waiting in a modal loop
    // when the button is clicked. In the second round Music alone must still be the starting
    // choice, since the first one was cancelled.
    TBaseShoutcastEncoderConnectionConfigForm::SelectItemsRunner() = [&](TSelectItemsForm& iForm) {
      EXPECT_EQ(iForm.windowTitle(), "Select Item Types");
      EXPECT_TRUE(iForm.GetSelected(pitMusic));
      iForm.SetSelected(pitJingle, true);
      return choice.Confirm;
    };
    icecast.SelectItemTypesButton()->click();
    EXPECT_EQ(icecast.EditedItemTypes(), choice.Expected);
  }
  // The runner is shared by all forms of this class and outlives the loop, while the lambda above
  // refers to the loop's choice. It is replaced here by one that really shows the dialog and takes
  // a result of 1 as confirmed.
  TBaseShoutcastEncoderConnectionConfigForm::SelectItemsRunner() = [](TSelectItemsForm& f) { return f.exec() == 1; };
  // Nothing reaches the connection before OK.
  EXPECT_EQ(connection->GetIncludeItemTypes(), TPlaylistItemTypes{pitMusic});
  icecast.OkClicked();
  EXPECT_EQ(connection->GetIncludeItemTypes(), (TPlaylistItemTypes{pitMusic, pitJingle}));

  auto aircheck = NewConnection<TAircheckEncoderConnection>({});
  auto airForm = OpenDialog(aircheck);
  // The dialog's settings now say FLAC, but Cancel must leave the connection at MP3.
  dynamic_cast<TAircheckEncoderConnectionConfigForm&>(*airForm).WorkingSettings()->SetAudioFormat(effFLAC);
  airForm->CancelClicked();
  EXPECT_EQ(aircheck->GetEncoderSettings()->GetAudioFormat(), effMP3);
}

TEST_F(EncoderWindowTest, AdvancedIcyDialogEditsBitratesAndItemTypes) {
  auto connection = NewConnection<TARAICYPEncoderConnection>({{"Host", "ingest.example.org"}, {"Password", "s3cret"}});
  TARAICBitrateConfigArray rates = connection->GetBitrateConfig();
  // The array index is also the row in the dialog, so entry 10 is the row labelled 128. The three
  // values are the row's tick, its mode and its quality: {true, sm2Mono, 7} is what row 6 gives
  // below after it is ticked, set to mono and given the text "7".
  rates[10] = {true, sm2JointStereo, 2};  // 128 kbit/s
  connection->SetBitrateConfig(rates);
  // The mapping is read, changed and written back whole, so item types other than these two keep
  // the names they had.
  TARAICItemTypeMapping mapping = connection->GetItemTypeMapping();
  mapping[pitMusic] = "MUSIC";
  mapping[pitNews] = "NEWS";
  connection->SetItemTypeMapping(mapping);
  auto form = OpenDialog(connection);
  auto* dialog = dynamic_cast<TARAICYPEncoderConnectionConfigForm*>(form.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Password()->echoMode(), QLineEdit::Password);
  // Both counts are asserted before rows are fetched by index, because topLevelItem returns null
  // outside the range.
  ASSERT_EQ(dialog->BitrateConfig()->topLevelItemCount(), 16);
  ASSERT_EQ(dialog->ItemTypeMapping()->topLevelItemCount(), 32);
  QTreeWidgetItem* rate128 = dialog->BitrateConfig()->topLevelItem(10);
  EXPECT_EQ(rate128->text(0), "128");
  EXPECT_EQ(rate128->checkState(0), Qt::Checked);
  EXPECT_EQ(dialog->ModeBox(10)->currentText(), "Joint Stereo");
  EXPECT_EQ(dialog->TypeBox(pitMusic)->currentText(), "MUSIC");
  // Not a number: the quality stays; the 64 kbit/s row is turned on in mono.
  rate128->setText(2, "best");
  dialog->BitrateConfig()->topLevelItem(6)->setCheckState(0, Qt::Checked);
  dialog->BitrateConfig()->topLevelItem(6)->setText(2, "7");
  // The enum value is used as the box index, so the entries of the mode box must stay in the order
  // of the enum.
  dialog->ModeBox(6)->setCurrentIndex(sm2Mono);
  // The empty name stops following news.
  dialog->TypeBox(pitNews)->setCurrentIndex(0);
  dialog->TypeBox(pitJingle)->setCurrentText("JINGLE");
  dialog->OkClicked();
  const TARAICBitrateConfigArray saved = connection->GetBitrateConfig();
  EXPECT_EQ(saved[10], (TARAICBitrateConfig{true, sm2JointStereo, 2}));
  EXPECT_EQ(saved[6], (TARAICBitrateConfig{true, sm2Mono, 7}));
  const TARAICItemTypeMapping savedMapping = connection->GetItemTypeMapping();
  EXPECT_EQ(savedMapping[pitMusic], "MUSIC");
  EXPECT_EQ(savedMapping[pitNews], "");
  EXPECT_EQ(savedMapping[pitJingle], "JINGLE");
  // The password field was not touched, so OK must keep the stored password and not overwrite it
  // with something else.
  EXPECT_EQ(connection->GetConfig()->ReadPassword("Password", ""), "s3cret");
}

TEST_F(EncoderWindowTest, LocalAudioOffersNoDeviceOfTheEncoderAndFallsBackToTheFirst) {
  auto connection = NewConnection<TLocalAudioEncoderConnection>({{"PlaybackDevice", "GONE"}});
  auto form = OpenDialog(connection);
  auto& local = dynamic_cast<TLocalAudioEncoderConnectionConfigForm&>(*form);
  // An empty list would make the loop below pass without checking anything, and front() at the end
  // would be undefined.
  ASSERT_FALSE(local.DeviceIDs().empty());
  // Searching backwards from position 0 can only match at the start, so this rejects IDs that
  // begin with "Encoder" and allows the word further on.
  for (const std::string& id : local.DeviceIDs()) EXPECT_EQ(id.rfind("Encoder", 0), std::string::npos) << id;
  EXPECT_EQ(local.PlaybackDevice()->currentIndex(), 0);
  local.OkClicked();
  // The stored device "GONE" is not in the list, so the box shows the first entry, and OK writes
  // that entry's ID over the old one.
  EXPECT_EQ(connection->GetPlaybackDevice(), local.DeviceIDs().front());
}

// ---------------------------------------------------------------- status window

TEST_F(EncoderWindowTest, StatusTextCountsConnectionsAndListeners) {
  // No server is needed to describe what the encoder says: a connection kind that counts is enough.
  auto encoder = Encoder();
  auto a = NewConnection<TIcecastEncoderConnection>({{"Hostname", "192.0.2.1"}, {"Mount", "/a"}});
  auto b = NewConnection<TIcecastEncoderConnection>({{"Hostname", "192.0.2.2"}, {"Mount", "/b"}});
  // One enabled and one disabled connection give the hint both wordings to show: "disconnected"
  // and " - disabled". The encoder is never started here, so the overall state stays "Offline".
  b->SetEnabled(false);
  encoder->GetConnections()->Add(a);
  encoder->GetConnections()->Add(b);
  EXPECT_EQ(DescribeEncoderStatus(*encoder).State, "Offline");
  const auto hint = DescribeEncoderStatus(*encoder).Hint;
  EXPECT_NE(hint.find("disconnected"), std::string::npos) << hint;
  EXPECT_NE(hint.find(" - disabled"), std::string::npos) << hint;
  encoder->GetConnections()->Clear();
}

TEST_F(EncoderWindowTest, StatusWindowFollowsARealIcecast) {
  TPrivateIcecast server(fRoot / "icecast");
  // The port and the source password come from the server started above. The listener interval and
  // both delays are set to 1 so that each change of state shows up within the limits of the waits
  // below.
  auto connection = NewConnection<TIcecastEncoderConnection>({{"Hostname", "127.0.0.1"},
                                                              {"Port", std::to_string(server.Port)},
                                                              {"Mount", "/status.mp3"},
                                                              {"Password", server.SourcePassword},
                                                              {"FetchListenersInterval", "1"},
                                                              {"ConnectDelay", "1"},
                                                              {"ReconnectDelay", "1"}});
  auto encoder = Encoder();
  encoder->GetConnections()->Add(connection);
  TEncoderStatusToolWindowForm window(Instance());
  window.resize(320, 120);
  window.show();
  // Reads the label anew at each call, so the waits below follow what the user would see and not
  // the encoder's own state.
  const auto state = [&] { return window.StateLabel()->text().toStdString(); };
  EXPECT_EQ(state(), "Offline");
  EXPECT_EQ(window.ConnectButton()->text(), "Connect");
  EXPECT_TRUE(window.Peakmeter()->State().Muted);

  QTest::mouseClick(window.ConnectButton(), Qt::LeftButton);
  // The pair in brackets is connected over total. This is asserted because the listener, outage
  // and reconnect steps below mean nothing without a first connection.
  ASSERT_TRUE(RunWindow(20000, [&] { return state() == "Online (1/1) - Listeners: 0"; }))
      << state() << ::testing::PrintToString(LogLines(lcError));
  EXPECT_EQ(window.ConnectButton()->text(), "Disconnect");
  EXPECT_FALSE(window.Peakmeter()->State().Muted);

  {
    // curl throws the audio away but keeps reading the endless stream, which makes it count as a
    // listener. The child object lives only in this block, so it is gone before the server is
    // stopped.
    TChild listener({"curl", "-s", "-o", "/dev/null", "http://127.0.0.1:" + std::to_string(server.Port) + "/status.mp3"},
                    (fRoot / "curl.log").string());
    EXPECT_TRUE(RunWindow(20000, [&] { return state() == "Online (1/1) - Listeners: 1"; })) << state();
    EXPECT_NE(window.MiddlePanel()->toolTip().toStdString().find("connected - 1 listeners"), std::string::npos)
        << window.MiddlePanel()->toolTip().toStdString();
  }

  server.Stop();
  // Only the start of the text is compared here and after the restart, so whatever follows the
  // counts, such as a listener number, does not matter.
  EXPECT_TRUE(RunWindow(20000, [&] { return state().rfind("Connecting... (0/1)", 0) == 0; })) << state();
  EXPECT_NE(window.MiddlePanel()->toolTip().toStdString().find("connecting..."), std::string::npos);
  server.Start();
  EXPECT_TRUE(RunWindow(30000, [&] { return state().rfind("Online (1/1)", 0) == 0; }))
      << state() << ::testing::PrintToString(LogLines(lcError));

  // The same button that connected now disconnects. The label and the connection object are both
  // checked, since the window could show "Offline" while the connection was still up.
  QTest::mouseClick(window.ConnectButton(), Qt::LeftButton);
  EXPECT_TRUE(RunWindow(10000, [&] { return state() == "Offline"; })) << state();
  EXPECT_EQ(connection->GetState(), ecsDisconnected);
  encoder->GetConnections()->Clear();
}

TEST_F(EncoderWindowTest, StatusWindowSwitchesMicAndLineAndKeepsItsOptions) {
  auto encoder = Encoder();
  TEncoderStatusToolWindowForm window(Instance());
  // A new window shows both buttons; MIC and LINE switch the encoder's inputs.
  EXPECT_EQ(window.GetOptions(), (TStreamingToolWindowOptions{stwoShowMicButton, stwoShowLineButton}));
  EXPECT_FALSE(encoder->GetInputEnabled(eiMic));
  window.MicClicked();
  EXPECT_TRUE(encoder->GetInputEnabled(eiMic));
  // Each click toggles its input, so two clicks on LINE must end with it switched off.
  window.LineClicked();
  window.LineClicked();
  EXPECT_FALSE(encoder->GetInputEnabled(eiLine));
  window.MicClicked();
  EXPECT_FALSE(encoder->GetInputEnabled(eiMic));

  struct TOptionCase {
    std::vector<const char*> Keys;  // stored as on; the others are missing
    bool Buttons, Mic, Line;
  };
  const TOptionCase cases[] = {
      {{}, false, false, false},  // a stored layout without the keys
      {{"ShowMicButton"}, true, true, false},
      {{"ShowLineButton", "AlwaysShowLevel"}, true, false, true},
      {{"ShowMicButton", "ShowLineButton"}, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Keys.size());
    auto values = window.GetConfig();
    // The window's own stored values serve as the base, and the three option keys are taken out
    // first. Without that, keys stored by the window's current options would leak into a case that
    // is meant to lack them.
    for (const char* key : {"ShowMicButton", "ShowLineButton", "AlwaysShowLevel"})
      if (const int at = values->IndexOfName(key); at >= 0) values->Delete(at);
    for (const char* key : c.Keys) values->WriteOnOff(key, true);
    window.SetConfig(values);
    // The window is never shown, so isVisible would be false for each of these widgets. isHidden
    // tells whether the widget itself was hidden. The panel goes only when neither button is
    // wanted.
    EXPECT_EQ(!window.ButtonPanel()->isHidden(), c.Buttons);
    EXPECT_EQ(!window.MicButton()->isHidden(), c.Mic);
    EXPECT_EQ(!window.LineButton()->isHidden(), c.Line);
    // What the window stores reads back as the same options.
    TEncoderStatusToolWindowForm again(Instance());
    // A new window starts with both buttons on, so equal options in the other cases show that the
    // stored values replaced that default.
    again.SetConfig(window.GetConfig());
    EXPECT_EQ(again.GetOptions(), window.GetOptions());
  }
  window.SetOptions({});
  // Offline, the meter is muted unless the level is always shown.
  EXPECT_TRUE(window.Peakmeter()->State().Muted);
  window.SetOptions({stwoAlwaysShowLevel});
  EXPECT_FALSE(window.Peakmeter()->State().Muted);

  // The settings dialog edits the window's options.
  auto wrapper = CreateInstanceObject<TToolWindowWrapper>(Instance(), new TEncoderStatusToolWindowForm(Instance()));
  auto dialog = OpenDialog(wrapper);
  auto& config = dynamic_cast<TEncoderStatusToolWindowConfigForm&>(*dialog);
  auto* form = dynamic_cast<TEncoderStatusToolWindowForm*>(wrapper->GetForm());
  // The rows follow the option enum. Starting from both buttons, clearing MIC and ticking the
  // level option must leave LINE and the level option.
  EXPECT_EQ(config.Options()->item(stwoShowMicButton)->checkState(), Qt::Checked);
  config.Options()->item(stwoShowMicButton)->setCheckState(Qt::Unchecked);
  config.Options()->item(stwoAlwaysShowLevel)->setCheckState(Qt::Checked);
  config.OkClicked();
  EXPECT_EQ(form->GetOptions(), (TStreamingToolWindowOptions{stwoShowLineButton, stwoAlwaysShowLevel}));
}

TEST_F(EncoderWindowTest, PeakmeterSourceMenuListsMixersThenInputs) {
  TEncoderStatusToolWindowForm window(Instance());
  std::vector<std::string> captions;
  // Separators become "-", so one comparison checks the texts, their order and the place of the
  // divider between the four mixers and the five inputs.
  for (QAction* action : window.PeakmeterSources()->actions())
    captions.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  EXPECT_EQ(captions, (std::vector<std::string>{"Master", "Master (Pre-DSP)", "Player + Line", "Player + Line + Mic", "-",
                                                "Player Input", "Player Input 2", "Player Input 3", "Player Input 4",
                                                "High Priority Input"}));
  EXPECT_TRUE(window.PeakmeterSources()->actions().front()->isChecked());
}

// ---------------------------------------------------------------- configuration page

TEST_F(EncoderWindowTest, ConfigurationPageAppliesAndStoresWhatTheNextStartReads) {
  auto encoder = Encoder();
  auto icecast = NewConnection<TIcecastEncoderConnection>({{"Hostname", "stream.example.org"}, {"Mount", "/live"}});
  encoder->GetConnections()->Add(icecast);
  {
    // The page lives in its own block, so it is destroyed before the encoder is released and the
    // instance restarted.
    TEncoderConfigPageForm page(nullptr, Instance(), true);
    EXPECT_EQ(page.DuckLevel()->value(), -12);
    EXPECT_EQ(page.RegionCount()->value(), 2);
    // Letters typed into a number leave it where it was.
    page.DuckLevel()->selectAll();
    QTest::keyClicks(page.DuckLevel(), "ab");
    // Makes the spin box evaluate its typed text now, as it would when losing the focus, so the
    // value read next is the settled one.
    page.DuckLevel()->interpretText();
    EXPECT_EQ(page.DuckLevel()->value(), -12);
    page.DuckLevel()->setValue(-20);
    page.DuckSpeed()->setValue(400);
    page.Samplerate()->setText("48000");
    page.Options()->item(eoDuckPlayerVolumeMic)->setCheckState(Qt::Checked);
    page.RegionCount()->setValue(1);
    // The kinds of sound processing list their chains; a chain shows in the DSP page.
    const std::vector<std::pair<TDSPPluginKind, int>> kinds{{pkMixes, 4}, {pkBusses, 5}, {pkInputs, 8}};
    for (const auto& [kind, count] : kinds) {
      // The kind doubles as the box index. Inputs come last in the list on purpose for the next
      // step: the chain box is left with the eight input chains, and index 5 picks the microphone
      // among them.
      page.DSPKinds()->setCurrentIndex(kind);
      EXPECT_EQ(page.DSPChains()->count(), count);
    }
    page.DSPChains()->setCurrentIndex(5);  // the microphone
    EXPECT_EQ(page.DSPPage()->EditedList(), encoder->GetInputDSPPlugins(eiMic));
    // Applying changes the running encoder at once, except for the region count; SaveSettings
    // below stores the values that the restarted encoder is checked against.
    page.ApplySettings();
    EXPECT_EQ(encoder->GetDuckLevel(), -20);
    EXPECT_EQ(encoder->GetSamplerate(), 48000);
    EXPECT_TRUE(encoder->GetOptions().Contains(eoDuckPlayerVolumeMic));
    // The region count waits for the next start.
    EXPECT_EQ(encoder->GetRegionCount(), 2);
    page.SaveSettings();
  }
  // The list is emptied after the settings were saved, and the stored connection is still expected
  // below, so this must not reach the configuration. Both pointers are then released, since they
  // belong to the instance that is about to go.
  encoder->GetConnections()->Clear();
  encoder.reset();
  icecast.reset();
  // The configuration is flushed before the restart so that the new start reads the saved values.
  // The encoder has to be fetched again afterwards.
  Instance().GetConfig()->Flush();
  Restart();
  auto again = Encoder();
  EXPECT_EQ(again->GetDuckLevel(), -20);
  EXPECT_EQ(again->GetDuckSpeed(), 400);
  EXPECT_EQ(again->GetSamplerate(), 48000);
  EXPECT_EQ(again->GetRegionCount(), 1);
  EXPECT_TRUE(again->GetOptions().Contains(eoDuckPlayerVolumeMic));
  auto values = Instance().GetConfig()->ReadMultiSectionValues("encoder", "Connection");
  ASSERT_EQ(values->GetCount(), 1);
  EXPECT_EQ(values->GetItem(0)->ReadString("Mount", ""), "/live");
}

// Needs no fixture, because the text depends on the state value alone.
TEST(EncoderConnectionStates, ReadAsTheListShowsThem) {
  EXPECT_EQ(EncoderConnectionStateText(ecsConnected), "Connected");
  EXPECT_EQ(EncoderConnectionStateText(ecsConnecting), "Connecting...");
  EXPECT_EQ(EncoderConnectionStateText(ecsDisconnected), "Disconnected");
  EXPECT_EQ(EncoderConnectionStateText(ecsError), "Error");
}

}  // namespace
}  // namespace skarvel::test

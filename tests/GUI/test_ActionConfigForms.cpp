// The action dialogs: each is found for its action, shows the action's
// settings and writes back what was changed, only on OK; the action run
// afterwards does what the dialog set.
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "Classes/interfaces/FactoryInterface.h"
#include "DB/DBGeneratePlaylistsAction.h"
#include "DB/DBImportSettings.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Config/PlaylistImportSettingsForm.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/VisibleTexts.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUITestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/actions/DatabaseActions.h"
#include "Instance/actions/MixerActions.h"
#include "Instance/actions/NetworkActions.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/services/PlayoutLayout.h"
#include "Playlist/Actions.h"

namespace skarvel::test {
namespace {

// Drives the action dialogs through their own widgets and checks the outcome on the action
// objects, with small fakes for the playout layout and the mixer and an observer on the command
// router. The fixture builds an instance and registers the dialog adapters in its factory; Open
// then asks the framework for an object's dialog, so the lookup is tested along with the form.
// Tests set widget values, call OkClicked or CancelClicked and read the action back. Some then
// execute the action and compare what reached the router or the mixer.
class TTwoPlaylists : public IPlayoutLayout {
public:
  TPlayoutConfig GetPlayoutConfig() const override {
    TPlayoutConfig config;
    // Two playback controls give the dialog's playlist box three entries, the default playlist and
    // one for each control. With fewer, the entry "Playlist 2" that the options test selects would
    // be missing.
    config.PlaybackControlCount = 2;
    return config;
  }
};

// What the router was asked to run, as its observers see it.
class TExecutedCommands {
public:
  // The queue is built before the mutex and the text list, because members are initialised in the
  // order they are declared. Observation therefore starts in the constructor body, when everything
  // the handler touches exists.
  explicit TExecutedCommands(TInstanceData& iInstance)
      : fRouter(iInstance.RequireService<ICommandRouter>()),
        fQueue(CreateMessageQueue(mqtThread, iInstance, "TExecutedCommands", false)) {
    // The handler is set before BeginObserve, so no message can reach the queue while it has
    // nothing to handle it.
    fQueue->SetOnMessage([this](const TMessageRec& iMessage) {
      if (iMessage.MessageType != MSG_EXECUTE) return;
      // The handler and Texts() take the same lock, so a test can copy the list while the queue is
      // still delivering, whichever thread the handler runs on.
      std::lock_guard<std::mutex> guard(fMutex);
      fTexts.push_back(iMessage.DataAt(0).AsString());
    });
    fQueue->BeginObserve(fRouter);
  }
  ~TExecutedCommands() {
    fQueue->EndObserve(fRouter);
    // The queue is destroyed by hand here. Left to the implicit member destruction, which runs in
    // reverse order of declaration, it would outlive fTexts and fMutex, which its handler uses.
    fQueue.reset();
  }
  // Returns a copy made under the lock, so the caller can compare it without holding anything. It
  // holds the commands seen since construction, in the order they arrived.
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fTexts;
  }

private:
  ICommandRouterPtr fRouter;
  std::unique_ptr<TMessageQueue> fQueue;
  std::mutex fMutex;
  std::vector<std::string> fTexts;
};

// A mixer without hardware. Device 0 has one destination with two sources; any other number has
// Master with one source and Capture with two. The difference lets a test see that the dialog
// refilled its lists after a change of device or destination.
class TFakeMixer : public IMixerControl {
public:
  explicit TFakeMixer(std::vector<std::string>& oCalls, int iDevice) : fCalls(oCalls), fDevice(iDevice) {}
  void SetMute(int iDestination, int iSource, bool iMute) override {
    // Each call becomes one text of device, destination and source, all as raw numbers. Muting
    // source 1 of destination 1 on device 1 gives "1/1/1 mute"; a source of -1 shows up as "1/1/-1
    // mute".
    fCalls.push_back(std::to_string(fDevice) + "/" + std::to_string(iDestination) + "/" + std::to_string(iSource) +
                     (iMute ? " mute" : " unmute"));
  }
  std::string GetName() override { return fDevice == 0 ? "Onboard" : "USB Desk " + std::to_string(fDevice); }
  std::vector<TMixerDestinationInfo> GetDestinations() override {
    if (fDevice == 0) return {{"Master", {"PCM", "Line"}}};
    return {{"Master", {"PCM"}}, {"Capture", {"Mic", "Line In"}}};
  }

private:
  // Refers to the test's own list, so calls to several mixers end up in one sequence. The list
  // must outlive each mixer made on it.
  std::vector<std::string>& fCalls;
  int fDevice;
};

// Fixture for all the dialog tests. It holds one instance at a time, which both the actions made
// by New and the dialogs made by Open are built on.
class ActionConfigFormsTest : public InstanceFixture {
protected:
  // Collects the message boxes the dialogs raise, so a test can check their number and, through
  // MessageTexts, their texts.
  TDialogServiceScope fDialogs;
  std::shared_ptr<TInstanceData> fInstance;

  void SetUp() override {
    // The base fixture is set up first and torn down last, so that the instance lives entirely
    // inside it.
    InstanceFixture::SetUp();
    StartInstance();
  }
  // A new instance on the root folder's configuration, with the dialogs registered.
  void StartInstance() {
    // Also used to restart in the middle of a test. A configuration the new instance should see
    // has to be written before this call, and the factory registrations below are repeated because
    // they belong to the instance.
    fInstance = NewInstance();
    IFactory& factory = fInstance->GetFactory();
    // In the order the core GUI module enters them.
    for (const IFactoryClassPtr& adapter :
         {ConfigFormAdapter<TBaseActionConfigForm>(), ConfigFormAdapter<TActionListActionConfigForm>(),
          ConfigFormAdapter<TBaseFileActionConfigForm>(), ConfigFormAdapter<TPlaylistActionConfigForm>(),
          ConfigFormAdapter<TComPortActionConfigForm>(), ConfigFormAdapter<TURLActionConfigForm>(),
          ConfigFormAdapter<TStreamActionConfigForm>(), ConfigFormAdapter<TDatabaseActionConfigForm>(),
          ConfigFormAdapter<TDatabasePlaylistActionConfigForm>(),
          ConfigFormAdapter<TExecuteCommandActionConfigForm>(),
          ConfigFormAdapter<TDownloadFileActionConfigForm>(), ConfigFormAdapter<TSendEmailActionConfigForm>(),
          ConfigFormAdapter<TMixerActionConfigForm>(), ConfigFormAdapter<TActionCommandConfigForm>()})
      factory.RegisterClass(IConfigFormAdapter::IID, adapter, 0);
    // Gives the factory action classes as well as dialogs. The list editor fills its "Add..." menu
    // from them, and that menu would otherwise have nothing from here to offer.
    factory.RegisterClass(IAction::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TExecuteCommandAction::StaticClassInfo()), 0);
    factory.RegisterClass(IAction::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TDummyAction::StaticClassInfo()), 0);
    factory.RegisterClass(IAction::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TActionListAction::StaticClassInfo()), 0);
  }
  void TearDown() override {
    // The opener and the file dialog runner are lambdas that may hold references to a test's local
    // variables. They are cleared so that none is called in a later test, after those variables
    // are gone.
    SetMixerOpener(nullptr);
    SetFileDialogRunner(nullptr);
    // Pending events and deferred deletions are worked off while the instance still exists, since
    // the objects they concern may still refer to it.
    DrainEvents();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  static void DrainEvents() {
    // The condition is never true, so events are processed for the whole time allowed rather than
    // until something happens.
    ProcessEventsUntil([] { return false; }, 20);
    // Qt holds back deletions requested with deleteLater when no event loop is running to take
    // them, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The dialog the framework picks for the object, loaded and shown.
  template <class F>
  std::unique_ptr<F> Open(const IInterfacePtr& iObject) {
    // Looking the adapter up by object, instead of constructing F directly, makes each caller also
    // test that the framework picks the right dialog.
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(*fInstance, iObject);
    EXPECT_NE(adapter, nullptr);
    if (!adapter) return nullptr;
    // The base pointer owns the form during the check, so a form of the wrong type is destroyed
    // when Open returns null.
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, *fInstance, iObject, nullptr));
    // The cast also accepts a form derived from F. The exact type is compared in the test that
    // goes through all the actions.
    auto* typed = dynamic_cast<F*>(form.get());
    EXPECT_NE(typed, nullptr) << "picked " << form->metaObject()->className();
    if (!typed) return nullptr;
    // Ownership moves from the base pointer to the typed one. Without the release both would
    // delete the same form.
    form.release();
    typed->show();
    return std::unique_ptr<F>(typed);
  }

  template <class T>
  std::shared_ptr<T> New() {
    // The object is made on the current fInstance. A test that restarts the instance must
    // therefore create its actions afterwards, as the serial port test does.
    return CreateInstanceObject<T>(*fInstance);
  }
  std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const auto& box : fDialogs->MessageBoxes) texts.push_back(box.Text);
    return texts;
  }
};

// ---------------------------------------------------------------- the options every action has

TEST_F(ActionConfigFormsTest, OptionsTabRoundTripsTheCommonSettings) {
  // Registered before the dialog is opened, because the expected contents of the playlist box
  // depend on this layout.
  fInstance->GetServices().RegisterService<IPlayoutLayout>(std::make_shared<TTwoPlaylists>());
  auto action = New<TExecuteCommandAction>();
  action->SetCommand("AUTOMATION 1 ON");
  action->SetTitle("Start the morning");
  // The dialog splits a signed offset in seconds into a direction and a time: -90 shows as the
  // backward button and 0:01:30.
  action->SetTimeOffset(-90);
  // Playlists are stored counting from zero, with -1 for the default one, so the stored value is
  // the box index minus one. Here -1 selects index 0, "Default playlist".
  action->SetPlaylist(-1);
  action->SetOptions({aoIgnoreErrors});
  action->SetRetryCount(3);
  action->SetRetryDelay(5);
  auto form = Open<TExecuteCommandActionConfigForm>(action);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle().toStdString(), "Configure Action - " + action->GetCaption());
  EXPECT_TRUE(form->BackwardButton()->isChecked());
  EXPECT_EQ(form->TimeOffsetEdit()->time(), QTime(0, 1, 30));
  ASSERT_EQ(form->PlaylistBox()->count(), 3);
  EXPECT_EQ(form->PlaylistBox()->currentText().toStdString(), "Default playlist");
  EXPECT_EQ(form->PlaylistBox()->itemText(2).toStdString(), "Playlist 2");
  EXPECT_EQ(form->TitleEdit()->text().toStdString(), "Start the morning");
  EXPECT_EQ(form->RetryCountEdit()->text().toStdString(), "3");
  EXPECT_EQ(form->RetryDelayEdit()->text().toStdString(), "5");
  // Finds a field's caption through the form layout it sits in. If the field has no such layout or
  // label, the result is a readable text, so the comparison fails with a message instead of a null
  // access.
  auto caption = [](QWidget* iField) {
    auto* rows = qobject_cast<QFormLayout*>(iField->parentWidget()->layout());
    auto* label = rows ? qobject_cast<QLabel*>(rows->labelForField(iField)) : nullptr;
    return label ? label->text().toStdString() : std::string("(no caption)");
  };
  EXPECT_EQ(caption(form->RetryCountEdit()), "Number of attempts:");
  EXPECT_EQ(caption(form->RetryDelayEdit()), "Delay between attemps:");
  // Options are compared as ordinals, the form in which the check list takes and returns its
  // ticked entries.
  EXPECT_EQ(form->OptionsList()->Checked({}), TActionOptions({aoIgnoreErrors}).Ordinals());

  // Unchanged, everything comes back as it was.
  form->OkClicked();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(action->GetTimeOffset(), -90);
  EXPECT_EQ(action->GetPlaylist(), -1);
  EXPECT_EQ(action->GetRetryCount(), 3);

  // Opened again on the same action, so the dialog now starts from what the first OK wrote. The
  // new form is built before the assignment destroys the old one.
  form = Open<TExecuteCommandActionConfigForm>(action);
  // Index 2 is "Playlist 2", stored as 1.
  form->PlaylistBox()->setCurrentIndex(2);
  form->ForwardButton()->setChecked(true);
  // With the forward button checked, 1:00:05 is saved as 3600 + 5 = 3605 seconds, without a sign.
  form->TimeOffsetEdit()->setTime(QTime(1, 0, 5));
  form->TitleEdit()->clear();
  form->RetryCountEdit()->setText("0");
  form->OptionsList()->SetChecked(TActionOptions({aoUseVariables, aoConfirmationDialog}).Ordinals());
  form->OkClicked();
  EXPECT_EQ(action->GetPlaylist(), 1);
  EXPECT_EQ(action->GetTimeOffset(), 3605);
  EXPECT_EQ(action->GetTitle(), "");
  EXPECT_EQ(action->GetRetryCount(), 0);
  EXPECT_EQ(action->GetOptions(), TActionOptions({aoUseVariables, aoConfirmationDialog}));
}

// Guards against data loss: a value outside what a widget can display must not be replaced by the
// widget's substitute just because the user pressed OK.
TEST_F(ActionConfigFormsTest, SettingsTheDialogCannotShowAreKeptWhenSavedUnchanged) {
  auto action = New<TExecuteCommandAction>();
  action->SetCommand("X");
  // No entry of the playlist box matches 7, so nothing is selected. The empty selection must not
  // be saved as a playlist number.
  action->SetPlaylist(7);
  action->SetTimeOffset(-90000);  // more than a day back
  auto form = Open<TExecuteCommandActionConfigForm>(action);
  EXPECT_EQ(form->PlaylistBox()->currentIndex(), -1);
  // 90000 seconds are 25 hours, and the time picker ends at 23:59:59. Saving what it shows would
  // turn -90000 into -86399.
  EXPECT_EQ(form->TimeOffsetEdit()->time(), QTime(23, 59, 59));
  EXPECT_TRUE(form->BackwardButton()->isChecked());
  form->OkClicked();
  EXPECT_EQ(action->GetPlaylist(), 7);
  EXPECT_EQ(action->GetTimeOffset(), -90000);
  // Changed, the picker's value counts.
  form = Open<TExecuteCommandActionConfigForm>(action);
  // Only the time is changed; the backward button is still checked from loading, so ten minutes
  // become -600.
  form->TimeOffsetEdit()->setTime(QTime(0, 10, 0));
  form->OkClicked();
  EXPECT_EQ(action->GetTimeOffset(), -600);
}

// ---------------------------------------------------------------- each dialog for its action

TEST_F(ActionConfigFormsTest, EveryActionGetsItsOwnDialog) {
  struct TCase {
    IInterfacePtr Action;
    std::function<bool(TBaseConfigForm*)> IsExpected;
    std::string Name;
  };
  // Takes a typed null pointer only to carry the form class into the lambda; the pointer is not
  // dereferenced. The returned check wants the exact class, since a derived dialog would otherwise
  // pass for its base, such as any action dialog for TBaseActionConfigForm.
  auto is = [](auto* iNull) {
    using F = std::remove_pointer_t<decltype(iNull)>;
    return [](TBaseConfigForm* f) { return typeid(*f) == typeid(F); };
  };
  const TCase cases[] = {
      {New<TDummyAction>(), is((TBaseActionConfigForm*)nullptr), "no action"},
      {New<TActionListAction>(), is((TActionListActionConfigForm*)nullptr), "action list"},
      {New<TEmergencyActionListAction>(), is((TActionListActionConfigForm*)nullptr), "emergency list"},
      {New<TPlayFileAction>(), is((TBaseFileActionConfigForm*)nullptr), "play file"},
      {New<TLoadPlaylistAction>(), is((TPlaylistActionConfigForm*)nullptr), "load playlist"},
      {New<TShufflePlaylistAction>(), is((TPlaylistActionConfigForm*)nullptr), "shuffle playlist"},
      {New<TComPortAction>(), is((TComPortActionConfigForm*)nullptr), "serial"},
      {New<TPlayNetworkFileAction>(), is((TURLActionConfigForm*)nullptr), "network file"},
      {New<TPlayStreamAction>(), is((TStreamActionConfigForm*)nullptr), "stream"},
      {New<TExecuteCommandAction>(), is((TExecuteCommandActionConfigForm*)nullptr), "command"},
      {New<TDatabaseLoadPlaylistAction>(), is((TDatabasePlaylistActionConfigForm*)nullptr), "database playlist"},
      {New<TDatabaseSyncAction>(), is((TDatabaseActionConfigForm*)nullptr), "database sync"},
      {New<TDownloadFileAction>(), is((TDownloadFileActionConfigForm*)nullptr), "download"},
      {New<TSendEmailAction>(), is((TSendEmailActionConfigForm*)nullptr), "mail"},
      {New<TMuteMixerAction>(), is((TMixerActionConfigForm*)nullptr), "mixer"},
      {New<TActionCommand>(), is((TActionCommandConfigForm*)nullptr), "action command"},
  };
  for (const TCase& c : cases) {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(*fInstance, c.Action);
    // Stops the test here, because the next line calls through the adapter.
    ASSERT_NE(adapter, nullptr) << c.Name;
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, *fInstance, c.Action, nullptr));
    EXPECT_TRUE(c.IsExpected(form.get())) << c.Name << " got " << form->metaObject()->className();
  }
}

TEST_F(ActionConfigFormsTest, TheCoreGUIModuleOffersTheDialogs) {
  // A separate instance without the fixture's registrations, so any dialog found for it must come
  // from the module's own description.
  auto instance = NewInstance("module");
  TModuleDescription d;
  TCoreGUIModule::DescribeModule(d);
  // Takes over just the dialog adapters from the description, with the priorities the module gives
  // them. The fixture registers its own with priority 0 throughout.
  for (const auto& c : d.Classes)
    if (c.GUID == IConfigFormAdapter::IID) instance->GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  const std::pair<IInterfacePtr, std::string> cases[] = {
      {CreateInstanceObject<TExecuteCommandAction>(*instance), "skarvel::TExecuteCommandActionConfigForm"},
      {CreateInstanceObject<TDummyAction>(*instance), "skarvel::TBaseActionConfigForm"},
      {CreateInstanceObject<TActionCommand>(*instance), "skarvel::TActionCommandConfigForm"},
      {CreateInstanceObject<TPlaylistImportSettings>(*instance), "skarvel::TPlaylistImportSettingsConfigForm"},
      // without a database to offer storages from
      {CreateInstanceObject<TDBImportSettings>(*instance), "skarvel::TDBImportSettingsConfigForm"},
      // The database actions: the playlist actions keep their own dialog.
      {CreateInstanceObject<TDatabaseSyncAction>(*instance), "skarvel::TDatabaseActionConfigForm"},
      {CreateInstanceObject<TDatabaseAppendPlaylistAction>(*instance), "skarvel::TDatabasePlaylistActionConfigForm"},
      {CreateInstanceObject<TDBGeneratePlaylistsAction>(*instance), "skarvel::TDBGeneratePlaylistsActionConfigForm"},
  };
  for (const auto& [object, expected] : cases) {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(*instance, object);
    ASSERT_NE(adapter, nullptr) << expected;
    std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, *instance, object, nullptr));
    // The class is compared by its Qt meta-object name, which includes the namespace.
    EXPECT_EQ(std::string(form->metaObject()->className()), expected);
  }
}

TEST_F(ActionConfigFormsTest, LinkedSettingsRoundTripAndOnlyOkWritesThem) {
  auto mail = New<TSendEmailAction>();
  mail->SetRecipient("news@station.example");
  mail->SetSubject("Top of the hour");
  mail->SetBody("Line one\nLine two");
  auto download = New<TDownloadFileAction>();
  download->SetURL("https://feeds.example/news.xml");
  download->SetUser("editor");
  download->SetPassword("s3cret");
  download->SetLocalFilename("/audio/news.mp3");
  // The type box is expected to show this as the feed entry; index 0, chosen further down, is
  // stored as dtDirect.
  download->SetDownloadType(dtAtom);
  auto port = New<TComPortAction>();
  port->SetPort("COM2");
  port->SetData("$0D0A");
  auto stream = New<TPlayStreamAction>();
  stream->SetURL("http://stream.example/live");
  stream->SetItemTitle("Live relay");

  {
    auto form = Open<TSendEmailActionConfigForm>(mail);
    EXPECT_EQ(form->RecipientEdit()->text().toStdString(), "news@station.example");
    EXPECT_EQ(form->BodyEdit()->toPlainText().toStdString(), "Line one\nLine two");
    form->SubjectEdit()->setText("Changed");
    form->CancelClicked();
    EXPECT_EQ(mail->GetSubject(), "Top of the hour") << "Cancel writes nothing";
    // The cancelled form is replaced by a fresh one, which loads the action again and so no longer
    // holds the discarded subject.
    form = Open<TSendEmailActionConfigForm>(mail);
    form->SubjectEdit()->setText("Half past");
    form->OkClicked();
    EXPECT_EQ(mail->GetSubject(), "Half past");
  }
  {
    auto form = Open<TDownloadFileActionConfigForm>(download);
    EXPECT_EQ(form->PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form->PasswordEdit()->text().toStdString(), "s3cret");
    EXPECT_EQ(form->TypeBox()->currentText().toStdString(), "RSS/Atom feed, most recent item");
    form->TypeBox()->setCurrentIndex(0);
    form->UserEdit()->setText("producer");
    form->OkClicked();
    EXPECT_EQ(download->GetDownloadType(), dtDirect);
    EXPECT_EQ(download->GetUser(), "producer");
    // The password field was not touched, yet OK writes it too. The masked display must not end up
    // in the action in place of the real text.
    EXPECT_EQ(download->GetPassword(), "s3cret");
    EXPECT_EQ(download->GetLocalFilename(), "/audio/news.mp3");
  }
  {
    auto form = Open<TComPortActionConfigForm>(port);
    // StoredChoice gives the value the action would keep, which can differ from the caption the
    // box displays.
    EXPECT_EQ(StoredChoice(*form->PortBox()), "COM2");
    form->PortBox()->setEditText("COM5");
    form->DataEdit()->setText("PLAY");
    form->OkClicked();
    EXPECT_EQ(port->GetPort(), "COM5");
    EXPECT_EQ(port->GetData(), "PLAY");
  }
  {
    auto form = Open<TStreamActionConfigForm>(stream);
    EXPECT_EQ(form->URLEdit()->text().toStdString(), "http://stream.example/live");
    EXPECT_EQ(form->ItemTitleEdit()->text().toStdString(), "Live relay");
    form->ItemTitleEdit()->setText("Relay");
    form->OkClicked();
    EXPECT_EQ(stream->GetItemTitle(), "Relay");
  }
}

// The port list names each port by its device file; the action keeps the
// port's stored name, or the device path typed.
TEST_F(ActionConfigFormsTest, SerialPortsShowTheirDeviceAndStoreTheirName) {
  // The running instance is dropped before the configuration is written, and a new one is started
  // on it afterwards, so the port settings are there from its start.
  fInstance.reset();
  WriteConfig("serial", "[Options]\nShowAllPorts=on\n[COM2]\nDevice=/dev/ttyUSB0\n");
  StartInstance();
  struct TCase {
    // The port as the action holds it before the dialog opens, either a stored name or a device
    // path.
    const char* Stored;
    const char* Shown;
    const char* Typed;  // then typed in the box
    // What the action should hold after OK. An empty text means that the stored value is expected
    // again.
    const char* Saved;
  };
  const TCase cases[] = {
      {"COM2", "/dev/ttyUSB0", "/dev/ttyS0", "COM1"},   // a caption typed is its port
      {"COM1", "/dev/ttyS0", "/dev/ttyACM3", "/dev/ttyACM3"},  // a device not listed: its path
      {"/dev/ttyACM3", "/dev/ttyACM3", "", ""},  // unchanged
  };
  // In the first case COM2 shows as /dev/ttyUSB0, the device the configuration gives it. Typing
  // /dev/ttyS0, the caption of the first entry, saves COM1 and not the path. In the second case no
  // entry has the typed path, so the path itself is saved.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Stored);
    auto action = New<TComPortAction>();
    action->SetPort(c.Stored);
    auto form = Open<TComPortActionConfigForm>(action);
    ASSERT_GE(form->PortBox()->count(), 50);  // and any USB serial device plugged in
    EXPECT_EQ(form->PortBox()->itemText(0), "/dev/ttyS0");
    // An empty reason means that the caption is acceptable. Checking each entry also covers
    // devices that happen to be present on the machine running the test.
    for (int i = 0; i < form->PortBox()->count(); ++i)
      EXPECT_EQ(UnfitCaptionReason(form->PortBox()->itemText(i).toStdString()), "");
    EXPECT_EQ(form->PortBox()->currentText().toStdString(), c.Shown);
    if (*c.Typed) form->PortBox()->setEditText(c.Typed);
    form->OkClicked();
    EXPECT_EQ(action->GetPort(), *c.Saved ? c.Saved : c.Stored);
  }
}

TEST_F(ActionConfigFormsTest, StreamDurationIsUnlimitedOrTyped) {
  auto stream = New<TInsertStreamAction>();
  struct TCase {
    // Typed durations are read from the right as seconds, minutes and hours: "1:00:30" is 3600 +
    // 30 = 3630, and "1:30.5" keeps its fraction. Text that is not a time gives 0, which the
    // dialog shows as unlimited.
    std::string Typed;
    TTimeValue Expected;
  } cases[] = {{"1:30", 90}, {"45", 45}, {"1:00:30", 3630}, {"1:30.5", 90.5}, {"half an hour", 0}};
  for (const TCase& c : cases) {
    // Each round starts from unlimited again. Otherwise the duration saved by the previous case
    // would open the form with the other button checked.
    stream->SetDuration(0);
    auto form = Open<TStreamActionConfigForm>(stream);
    EXPECT_TRUE(form->UnlimitedButton()->isChecked());
    EXPECT_FALSE(form->DurationEdit()->isEnabled());
    form->DurationButton()->setChecked(true);
    EXPECT_TRUE(form->DurationEdit()->isEnabled());
    form->DurationEdit()->setText(QString::fromStdString(c.Typed));
    form->OkClicked();
    EXPECT_DOUBLE_EQ(stream->GetDuration(), c.Expected) << c.Typed;
  }
  // The opposite direction: a stored duration selects the typed option, and going back to
  // unlimited must write 0 even though the field had a value.
  stream->SetDuration(90);
  auto form = Open<TStreamActionConfigForm>(stream);
  EXPECT_TRUE(form->DurationButton()->isChecked());
  EXPECT_TRUE(form->DurationEdit()->isEnabled());
  form->UnlimitedButton()->setChecked(true);
  form->OkClicked();
  EXPECT_EQ(stream->GetDuration(), 0);
}

TEST_F(ActionConfigFormsTest, DatabasePlaylistSettingsRoundTrip) {
  auto action = New<TDatabaseInsertPlaylistAction>();
  // Unlike a playlist number the options tab cannot show, an unknown database is not preserved.
  // The box falls back to its entry for the first active connection, and OK stores that as an
  // empty ID.
  action->SetDatabaseID("MUSIC-STUDIO-B");  // not configured here
  action->SetSubPlaylist(2);
  action->SetHours(3);
  action->SetPostprocessingScript("/srv/scripts/after.sks");
  action->SetPlaylistOptions({paoFixedTime, paoSkipToCurrentTime});
  auto form = Open<TDatabasePlaylistActionConfigForm>(action);
  // One page holds the database, the sub-playlist and the playlist's own settings.
  EXPECT_EQ(form->Pages()->tabText(form->Pages()->indexOf(form->DatabasePage())).toStdString(), "Database");
  for (QWidget* control : std::initializer_list<QWidget*>{form->PlaylistOptionsList(), form->PostprocessingScriptEdit(),
                                                          form->HoursBox()})
    EXPECT_TRUE(form->DatabasePage()->isAncestorOf(control));
  EXPECT_EQ(form->DatabaseBox()->currentText().toStdString(), "(First active connection)")
      << "a database that is not configured here";
  EXPECT_EQ(form->SubPlaylistBox()->currentText().toStdString(), "Sub-playlist 2");
  EXPECT_EQ(form->HoursBox()->value(), 3);
  EXPECT_EQ(form->HoursBox()->maximum(), 3600);
  EXPECT_EQ(form->PostprocessingScriptEdit()->text().toStdString(), "/srv/scripts/after.sks");
  EXPECT_EQ(form->PlaylistOptionsList()->Checked({}), TDBPlaylistActionOptions({paoFixedTime, paoSkipToCurrentTime}).Ordinals());
  form->OkClicked();
  EXPECT_EQ(action->GetDatabaseID(), "") << "stored as the first active connection";
  EXPECT_EQ(action->GetSubPlaylist(), 2);

  form = Open<TDatabasePlaylistActionConfigForm>(action);
  form->HoursBox()->setValue(24);
  // The first entry stands for sub-playlist 0.
  form->SubPlaylistBox()->setCurrentIndex(0);
  form->PostprocessingScriptEdit()->setText("/srv/scripts/other.sks");
  form->PlaylistOptionsList()->SetChecked(TDBPlaylistActionOptions({paoErrorIfEmpty}).Ordinals());
  form->OkClicked();
  EXPECT_EQ(action->GetDatabaseID(), "");
  EXPECT_EQ(action->GetHours(), 24);
  EXPECT_EQ(action->GetSubPlaylist(), 0);
  EXPECT_EQ(action->GetPostprocessingScript(), "/srv/scripts/other.sks");
  EXPECT_EQ(action->GetPlaylistOptions(), TDBPlaylistActionOptions({paoErrorIfEmpty}));
}

TEST_F(ActionConfigFormsTest, PlaylistFormatChoosesAmongTheImporters) {
  auto action = New<TLoadPlaylistAction>();
  action->SetFilename("/plans/today.m3u");
  // No importer has this name, so the box falls back to "(automatic)", which is saved as an empty
  // format.
  action->SetFileFormat("NoSuchFormat");
  action->SetFileImportTasks({fitDuration, fitAutoCue});
  action->SetPlaylistOptions({paoCurrentHourOnly});
  auto form = Open<TPlaylistActionConfigForm>(action);
  EXPECT_EQ(form->FilenameEdit()->text().toStdString(), "/plans/today.m3u");
  EXPECT_EQ(form->FileFormatBox()->currentText().toStdString(), "(automatic)");
  EXPECT_EQ(form->ImportTasksList()->Checked({}), TFileImportTasks({fitDuration, fitAutoCue}).Ordinals());
  EXPECT_EQ(form->PlaylistOptionsList()->Checked({}), TPlaylistActionOptions({paoCurrentHourOnly}).Ordinals());
  form->ImportTasksList()->SetChecked(TFileImportTasks({fitLoudness}).Ordinals());
  // An empty set unticks everything; the option set at the start must be gone after OK and not
  // merged with the new choice.
  form->PlaylistOptionsList()->SetChecked({});
  form->OkClicked();
  EXPECT_EQ(action->GetFileFormat(), "") << "an unknown format saves as automatic";
  EXPECT_EQ(action->GetFileImportTasks(), TFileImportTasks({fitLoudness}));
  EXPECT_TRUE(action->GetPlaylistOptions().Empty());
}

TEST_F(ActionConfigFormsTest, FileButtonTakesTheChosenFileWithTheActionsFilter) {
  auto action = New<TPlayFileAction>();
  action->SetFilename("/audio/old.mp3");
  std::vector<TFileDialogRequest> asked;
  // Replaces the real file dialog, which would block the test. It records the request and answers
  // at once with a chosen file.
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    asked.push_back(iRequest);
    return TFileDialogAnswer{true, {"/audio/jingle.wav"}, 1};
  });
  auto form = Open<TBaseFileActionConfigForm>(action);
  form->BrowseFile();
  ASSERT_EQ(asked.size(), 1u);
  // The filter must come from the action and the suggested name from the file it already has, so
  // the dialog opens on the current choice.
  EXPECT_EQ(asked[0].Filter, action->GetFilter());
  EXPECT_EQ(asked[0].DefaultName, "/audio/old.mp3");
  form->OkClicked();
  EXPECT_EQ(action->GetFilename(), "/audio/jingle.wav");
}

// ---------------------------------------------------------------- what the saved action does

TEST_F(ActionConfigFormsTest, ACommandSavedFromItsDialogGoesThroughTheRouter) {
  auto action = New<TExecuteCommandAction>();
  auto form = Open<TExecuteCommandActionConfigForm>(action);
  // The command templates are offered.
  EXPECT_GT(form->CommandBox()->count(), 0);
  // Without a command the dialog stays open and says why.
  form->OkClicked();
  // A refused OK leaves the dialog usable: the same form is filled in and accepted below, and
  // until then the action's command stays empty.
  EXPECT_NE(form->result(), QDialog::Accepted);
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Please enter a command."}));
  EXPECT_EQ(action->GetCommand(), "");
  form->CommandBox()->setEditText("ON AIR");
  form->OkClicked();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  ASSERT_EQ(action->GetCommand(), "ON AIR");

  // The observer has to be in place before the action runs, as it sees only what is executed after
  // it started observing.
  TExecutedCommands executed(*fInstance);
  action->Execute(0, 0);
  // Runs the outstanding work to its end before the texts are read, so the comparison does not
  // depend on the command having arrived when Execute returns.
  fClock->RunUntilIdle();
  EXPECT_EQ(executed.Texts(), (std::vector<std::string>{"ON AIR"}));
}

TEST_F(ActionConfigFormsTest, AMixerLineChosenByNameInItsDialogIsTheOneMuted) {
  std::vector<std::string> calls;
  SetMixerOpener([&](int iDevice) -> std::unique_ptr<IMixerControl> {
    // Only devices 0 and 1 can be opened. The exception for higher numbers is what limits the
    // device box to two entries.
    if (iDevice > 1) throw EMixerError("Mixer device " + std::to_string(iDevice) + " not found");
    return std::make_unique<TFakeMixer>(calls, iDevice);
  });
  auto items = [](QComboBox* iBox) {
    std::vector<std::string> texts;
    for (int i = 0; i < iBox->count(); ++i) texts.push_back(iBox->itemText(i).toStdString());
    return texts;
  };
  auto action = New<TMuteMixerAction>();
  // Sources count from zero, but the box begins with "(All channels)", so source 1 is at index 2,
  // "Line".
  action->SetSource(1);
  auto form = Open<TMixerActionConfigForm>(action);
  EXPECT_EQ(items(form->DeviceBox()), (std::vector<std::string>{"Onboard", "USB Desk 1"}));
  EXPECT_EQ(items(form->DestinationBox()), (std::vector<std::string>{"Master"}));
  EXPECT_EQ(items(form->SourceBox()), (std::vector<std::string>{"(All channels)", "PCM", "Line"}));
  EXPECT_EQ(form->SourceBox()->currentText().toStdString(), "Line");

  // another device starts at its first destination and all its channels
  form->DeviceBox()->setCurrentIndex(1);
  // Qt emits activated only when the user picks an entry, not on setCurrentIndex. The test emits
  // it by hand so that the dialog refills the dependent boxes.
  emit form->DeviceBox()->activated(1);
  EXPECT_EQ(items(form->DestinationBox()), (std::vector<std::string>{"Master", "Capture"}));
  EXPECT_EQ(form->SourceBox()->currentIndex(), 0);
  form->DestinationBox()->setCurrentIndex(1);
  emit form->DestinationBox()->activated(1);
  EXPECT_EQ(items(form->SourceBox()), (std::vector<std::string>{"(All channels)", "Mic", "Line In"}));
  // Index 2 of the refilled box is "Line In", source 1 of the Capture destination.
  form->SourceBox()->setCurrentIndex(2);
  form->OkClicked();
  action->Execute(0, 0);
  form->DestinationBox()->setCurrentIndex(1);
  // The first entry is stored as source -1, meaning all channels, which gives the second expected
  // call.
  form->SourceBox()->setCurrentIndex(0);
  form->OkClicked();
  action->Execute(0, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"1/1/1 mute", "1/1/-1 mute"}));
}

TEST_F(ActionConfigFormsTest, AMixerLineOfADeviceThatIsNotHereKeepsItsNumbers) {
  SetMixerOpener([](int iDevice) -> std::unique_ptr<IMixerControl> {
    // Fails for each device, as on a machine where the mixer has been unplugged.
    throw EMixerError("Mixer device " + std::to_string(iDevice) + " not found");
  });
  auto action = New<TMuteMixerAction>();
  action->SetDevice(3);
  action->SetDestination(1);
  action->SetSource(4);
  auto form = Open<TMixerActionConfigForm>(action);
  EXPECT_EQ(form->DeviceBox()->count(), 0);
  EXPECT_EQ(form->DestinationBox()->count(), 0);
  // The boxes are empty and have no selection to save. OK must leave the three numbers alone, so
  // the action works again once the device is back.
  form->OkClicked();
  EXPECT_EQ(action->GetDevice(), 3);
  EXPECT_EQ(action->GetDestination(), 1);
  EXPECT_EQ(action->GetSource(), 4);
}

// ---------------------------------------------------------------- action lists

TEST_F(ActionConfigFormsTest, NestedListChangesReachTheActionOnlyOnOk) {
  auto container = New<TActionListAction>();
  auto first = New<TExecuteCommandAction>();
  first->SetCommand("PLAYLIST 1 NEXT");
  container->GetActions()->Add(first);

  auto form = Open<TActionListActionConfigForm>(container);
  TEditActionListForm* editor = form->ActionForm();
  ASSERT_EQ(editor->ActionList()->GetCount(), 1);
  // The editor works on copies: renaming there leaves the action's own as it is.
  editor->SetActionTitle(0, "Next song");
  // This action goes into the first editor's list, which is then cancelled, and again into the
  // second one's, which is saved. The count must therefore be 1 after the cancel and 2 after OK.
  auto added = New<TExecuteCommandAction>();
  added->SetCommand("ON AIR");
  editor->ActionList()->Add(added);
  form->CancelClicked();
  ASSERT_EQ(container->GetActions()->GetCount(), 1);
  EXPECT_EQ(first->GetTitle(), "") << "cancelling left the action's list as it was";

  form = Open<TActionListActionConfigForm>(container);
  form->ActionForm()->SetActionTitle(0, "Next song");
  form->ActionForm()->ActionList()->Add(added);
  form->OkClicked();
  ASSERT_EQ(container->GetActions()->GetCount(), 2);
  // The title is read from the container's list and not from first, because saving may put other
  // objects in its place.
  EXPECT_EQ(container->GetActions()->GetItem(0)->GetTitle(), "Next song");

  // And the saved list runs what it holds, in order.
  TExecutedCommands executed(*fInstance);
  container->Execute(0, 0);
  fClock->RunUntilIdle();
  EXPECT_EQ(executed.Texts(), (std::vector<std::string>{"PLAYLIST 1 NEXT", "ON AIR"}));
}

TEST_F(ActionConfigFormsTest, EditorShowsTitlesOrCaptionsAndKeepsListsInFiles) {
  IActionListPtr list = CreateActionList(*fInstance);
  auto untitled = New<TExecuteCommandAction>();
  untitled->SetCommand("AUTOMATION 1 ON");
  auto titled = New<TExecuteCommandAction>();
  titled->SetCommand("AUTOMATION 1 OFF");
  titled->SetTitle("Stop automation");
  list->Add(untitled);
  list->Add(titled);
  TEditActionListForm editor(nullptr, *fInstance);
  EXPECT_FALSE(editor.LoadAction()->isEnabled()) << "no list, nothing to load into";
  // Used on its own, the editor works directly on the list it is given, so a new title appears at
  // once on the caller's action. The copies seen in the nested dialog test are made by the dialog
  // around it.
  editor.SetActionList(list);
  EXPECT_TRUE(editor.LoadAction()->isEnabled());
  // Reads the row from the view's model, so it checks what the user would see and not what the
  // action holds.
  auto text = [&](int iRow) {
    return editor.TreeView()->model()->index(iRow, 0).data().toString().toStdString();
  };
  EXPECT_EQ(text(0), untitled->GetCaption());
  EXPECT_EQ(text(1), "Stop automation");
  editor.SetActionTitle(0, "Start automation");
  // The view may follow the change only after events have been processed. The wait can also end
  // without success, so the text is checked again below.
  ProcessEventsUntil([&] { return text(0) == "Start automation"; });
  EXPECT_EQ(text(0), "Start automation");
  EXPECT_EQ(untitled->GetTitle(), "Start automation");
  // Clearing the title brings the caption back, so a row is not left blank.
  editor.SetActionTitle(1, "");
  ProcessEventsUntil([&] { return text(1) == titled->GetCaption(); });
  EXPECT_EQ(text(1), titled->GetCaption());

  // "Add..." offers the factory's action classes.
  EXPECT_FALSE(editor.AddMenu()->actions().isEmpty());

  const std::string file = (fRoot / "Morning.ska").string();
  std::vector<TFileDialogRequest> asked;
  // The same answer serves both saving and loading, so the list is read back from the file just
  // written.
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    asked.push_back(iRequest);
    return TFileDialogAnswer{true, {file}, 1};
  });
  editor.SaveAction()->trigger();
  ASSERT_TRUE(std::filesystem::exists(file));
  // Emptied first, so the two actions found afterwards can only have come from the file.
  list->Clear();
  editor.LoadAction()->trigger();
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetItem(0)->GetTitle(), "Start automation");
  EXPECT_EQ(list->GetItem(1)->GetCaption(), titled->GetCaption());
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Title, "Save Action List");
  EXPECT_EQ(asked[0].DefaultExtension, "ska");
  EXPECT_EQ(asked[1].Title, "Load Action List");
  // A file that is no action list is reported, and the dialog goes on.
  std::ofstream(file) << "not xml";
  // The stream above is a temporary object, so the file is already overwritten and closed when the
  // load begins.
  editor.LoadAction()->trigger();
  EXPECT_EQ(fDialogs->MessageBoxes.size(), 1u);
}

TEST_F(ActionConfigFormsTest, ActionCommandDialogEditsTheCommandAndItsActions) {
  auto command = New<TActionCommand>();
  command->SetCommand("JINGLE");
  auto play = New<TExecuteCommandAction>();
  play->SetCommand("CARTWALL 1 START");
  command->GetActions()->Add(play);
  auto form = Open<TActionCommandConfigForm>(command);
  EXPECT_EQ(form->windowTitle().toStdString(), "Edit Action Command");
  EXPECT_EQ(form->CommandEdit()->text().toStdString(), "JINGLE");
  ASSERT_EQ(form->ActionForm()->ActionList()->GetCount(), 1);
  // An empty command is refused: the dialog stays open and the old command is kept. The same form
  // then accepts a new one.
  form->CommandEdit()->clear();
  form->OkClicked();
  EXPECT_NE(form->result(), QDialog::Accepted);
  EXPECT_EQ(command->GetCommand(), "JINGLE");
  form->CommandEdit()->setText("JINGLE2");
  form->ActionForm()->SetActionTitle(0, "Jingle");
  form->OkClicked();
  EXPECT_EQ(command->GetCommand(), "JINGLE2");
  ASSERT_EQ(command->GetActions()->GetCount(), 1);
  EXPECT_EQ(command->GetActions()->GetItem(0)->GetTitle(), "Jingle");
  // Compares the objects themselves. If they were shared, later edits in the dialog would change
  // the command without OK.
  EXPECT_NE(command->GetActions()->GetItem(0), form->ActionForm()->ActionList()->GetItem(0))
      << "the command holds copies, not the dialog's working actions";
}

}  // namespace
}  // namespace skarvel::test

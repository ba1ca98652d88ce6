// Renders every window of the GUI framework to PNG files for review by eye:
//   skarvel-screenshots [output folder]   (default "screenshots")
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise; the
// windows are filled with sample content on a temporary root folder. It fails
// when a window shows a secret in clear or a caption users should not read.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QCommandLinkButton>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "Classes/core/SimpleCmdLine.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/objects/ConfigObject.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Config/ConfigMainForm.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "GUI/Config/ControlPanel.h"
#include "GUI/Config/MigrateConfig.h"
#include "GUI/Framework/ButtonSkin.h"
#include "GUI/DB/DBAdminPasswordForm.h"
#include "GUI/Framework/EditColorConfigForm.h"
#include "GUI/Framework/GuardedApplication.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SecretFields.h"
#include "GUI/Framework/VisibleTexts.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/ListModel.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Playlist/MixdownForm.h"
#include "GUI/Framework/Peakmeter.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Framework/RadioGroup.h"
#include "GUI/Framework/SignIn.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/SystemLogViewer.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Framework/ToolWindowConfigForm.h"
#include "Instance/core/InstanceData.h"
#include "Playlist/PlaylistFiles.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "app/screenshots/Scenes.h"

namespace fs = std::filesystem;
using namespace skarvel;

namespace {

// A settings object and its dialog, as modules will register them.
class TSampleRemote : public TSerializableObject {
  SKARVEL_CLASS(TSampleRemote, TSerializableObject)
public:
  // The strings declared here are the keys other code uses: the Link calls of TSampleRemoteForm
  // and the FieldColumn lists in main name the same fields. Rename a field in all of these places
  // together.
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SampleRemote").Description("Network Remote");
    TFieldDeclarer<TSampleRemote> f(d);
    f.String("Hostname", &TSampleRemote::fHostname, "studio-desk");
    f.Integer("FaderChannel", &TSampleRemote::fChannel);
    f.OnOff("Enabled", &TSampleRemote::fEnabled);
    f.Integer("CommunicationMode", &TSampleRemote::fMode);
  }
  using TSerializableObject::TSerializableObject;
  std::string fHostname;
  int32_t fChannel = 0;
  bool fEnabled = true;
  int32_t fMode = 1;
};

// Edits a TSampleRemote. The constructor builds the controls on MainPanel and ties each to a field
// by its declared name, so no code here copies values to or from the object.
class TSampleRemoteForm : public TBaseConfigForm {
  SKARVEL_GUI_FORM(TSampleRemoteForm, TBaseConfigForm)
public:
  // iObject is moved into the base class, so the constructor body must not use the parameter; it
  // reaches the object through Link.
  TSampleRemoteForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
      : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
    auto* layout = new QVBoxLayout(MainPanel());
    auto* fields = new QFormLayout();
    // The controls get MainPanel as their Qt parent and are deleted with it, so no pointers to
    // them are kept.
    auto* host = new QLineEdit(MainPanel());
    auto* channel = new QLineEdit(MainPanel());
    auto* mode = new TRadioGroup("Communication", {"Serial", "Network"}, MainPanel());
    fields->addRow("Host name:", host);
    fields->addRow("Fader channel:", channel);
    layout->addLayout(fields);
    layout->addWidget(mode);
    // The stretch takes up the spare height, which keeps the rows at the top when the dialog is
    // taller than its content.
    layout->addStretch(1);
    // These names must match those declared in TSampleRemote::DescribeClass, letter for letter.
    Link(host, "Hostname");
    Link(channel, "FaderChannel", "0");
    Link(mode, "CommunicationMode");
  }
};

// A page that is also marked for use at run time. The configuration window and the control panel
// both show it, each in a shot of its own; its controls hold fixed sample values and are linked to
// no setting.
class TSamplePage : public TBaseConfigPageForm {
  SKARVEL_GUI_FORM(TSamplePage, TBaseConfigPageForm)
public:
  // The doubled backslash is one character, so the path reads Miscellaneous\Studio Clock. The part
  // after it is the caption main looks for in the menu; change both together.
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Miscellaneous\\Studio Clock").RuntimeConfigPage(); }
  TSamplePage(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
      : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
    auto* layout = new QFormLayout(MainPanel());
    layout->addRow("Caption:", new QLineEdit("Studio A", MainPanel()));
    auto* formats = new QComboBox(MainPanel());
    FillTimeFormatList(*formats);
    layout->addRow("Countdown format:", formats);
    auto* seconds = new QCheckBox("Show seconds", MainPanel());
    seconds->setChecked(true);
    layout->addRow(seconds);
  }
};

// The counterpart of TSamplePage: it has no RuntimeConfigPage mark and no controls. The control
// panel's placeholder shot depends on that missing mark.
class TSampleSetupPage : public TBaseConfigPageForm {
  SKARVEL_GUI_FORM(TSampleSetupPage, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Miscellaneous\\Studio Network"); }
  using TBaseConfigPageForm::TBaseConfigPageForm;
};

// A screen object that takes remote commands, and its dialog with a tab of its own.
class TSampleClockWindow : public TBaseToolWindowForm {
  SKARVEL_TOOL_WINDOW_FORM(TSampleClockWindow, TBaseToolWindowForm)
public:
  // "SampleClock" is the key with which main creates the window through the factory, so it must
  // stay the same in both places.
  static void DescribeClass(TClassDescription& d) { d.ClassID("SampleClock").Description("Studio Clock"); }
  static void DescribeToolWindow(TToolWindowDescription& d) { d.Capability(twcExecuteCommand); }
  explicit TSampleClockWindow(IInstanceData& iInstance) : TBaseToolWindowForm(iInstance) {
    auto* layout = new QVBoxLayout(MainPanel());
    // A fixed text instead of the current time keeps the picture the same from run to run.
    auto* time = new QLabel("12:04:37", MainPanel());
    // font() gives read access only, so a copy is changed and handed back with setFont; changing
    // the copy alone has no effect on the label.
    QFont font = time->font();
    font.setPointSize(36);
    time->setFont(font);
    time->setAlignment(Qt::AlignCenter);
    layout->addWidget(time);
  }
};

// The dialog for TSampleClockWindow. The base class brings the tab widget with its own tabs, and
// this class puts one more in front of them.
class TSampleClockConfigForm : public TBaseToolWindowConfigForm {
  SKARVEL_GUI_FORM(TSampleClockConfigForm, TBaseToolWindowConfigForm)
public:
  // This ties the dialog to the window class. FindConfigFormAdapter in main is given only the
  // clock object and has to arrive at this form.
  static void DescribeForm(TConfigFormDescription& d) { SupportsToolWindow<TSampleClockWindow>(d); }
  TSampleClockConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
      : TBaseToolWindowConfigForm(iOwner, iInstance, std::move(iObject), iData) {
    auto* general = new QWidget(Pages());
    auto* layout = new QVBoxLayout(general);
    auto* formats = new QComboBox(general);
    FillTimeFormatList(*formats);
    layout->addWidget(new QLabel("Time format:", general));
    layout->addWidget(formats);
    layout->addStretch(1);
    // Inserting at 0 moves the base class's tabs one place up, so its first tab is now index 1,
    // which main selects for the advanced shot.
    Pages()->insertTab(0, general, "General");
    // When a tab is inserted in front of the current one, Qt keeps the old page current. Without
    // this line the dialog could open on a tab of the base class.
    Pages()->setCurrentIndex(0);
  }
};

// The mixdown as the audio engine offers it: an output format to show.
class TSampleMixdownFormat : public TBaseConfigObject {
  SKARVEL_CLASS(TSampleMixdownFormat, TBaseConfigObject)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SampleMixdownFormat");
    TFieldDeclarer<TSampleMixdownFormat> f(d);
    // The 192 appears three times: here, as the member's initial value, and in the text of
    // TSampleMixdown::GetEncoderSummary. Nothing links them, so change them together.
    f.Integer("Bitrate", &TSampleMixdownFormat::fBitrate, 192);
  }
  using TBaseConfigObject::TBaseConfigObject;
  int32_t fBitrate = 192;
};

// Gives the mixdown form settings and texts to show without an audio engine. Both mixdown methods
// return at once, so no sound file is ever written through this class.
class TSampleMixdown : public IMixdownModule {
public:
  explicit TSampleMixdown(IInstanceData& iInstance) : fInstance(iInstance) {}
  void MixdownPlaylistInteractive(const IPlaylistPtr&) override {}
  // Builds a new settings object with a new format object on each call, so changes made to one
  // result do not show up in the next.
  TMixdownSettings GetDefaultMixdownSettings() override {
    TMixdownSettings s;
    // The rate comes from the instance, so the form shows the same system rate as the rest of the
    // program.
    s.SampleRate = fInstance.GetSystemSampleRate();
    s.EncoderSettings = CreateInstanceObject<TSampleMixdownFormat>(fInstance);
    // All regions and all item types are switched on, which gives the regions and cue sheet pages
    // the fullest selection to start from.
    s.IncludedRegions = ALL_REGIONS;
    s.CueSheetItemTypes = TEnumSet<TPlaylistItemTypes>::AllValues();
    return s;
  }
  // Null for every format: the only encoder settings this class hands out are those in
  // GetDefaultMixdownSettings.
  IInterfacePtr CreateEncoderSettings(const TMixdownFormat&) override { return nullptr; }
  // A constant text that ignores the settings passed in; setting another fBitrate does not change
  // it.
  std::string GetEncoderSummary(const IInterfacePtr&) override { return "MP3, 192 kbit/s, joint stereo"; }
  std::string GetEncoderExtension(const IInterfacePtr&) override { return "mp3"; }
  void RenderMixdown(const IPlaylistPtr&, std::string&, const IProgressIndicatorPtr&,
                     const TMixdownSettings&) override {}

private:
  // Not owned. The instance must outlive this object; in main both live in the same block and the
  // instance is created first.
  IInstanceData& fInstance;
};

// Returns the same two levels on every call. They lie far apart, so the two channels can be told
// from each other in the picture.
class TSampleLevels : public ILevelInfo {
public:
  std::vector<double> GetLevels() override { return {0.9, 0.3}; }
};

// Takes the pictures and keeps the count of problems. One object serves the whole run: a problem
// is printed and counted while the run goes on, and main turns the total into the exit code.
class TScreenshots {
public:
  // Missing parent folders are created too, and an existing folder is accepted, so a second run
  // writes over the pictures of the first.
  explicit TScreenshots(fs::path iFolder) : fFolder(std::move(iFolder)) { fs::create_directories(fFolder); }

  // Counts each problem separately: a window whose file cannot be written and which has two
  // unmasked secrets adds 3 to fFailures. iName becomes the file name, so it must be unique across
  // all scenes or a later picture replaces an earlier one.
  void Save(QWidget& iWidget, const std::string& iName) {
    iWidget.show();
    // Showing a window and laying it out can post further events, so the queue is worked through
    // several times before the picture is taken. This does not wait for timers; content that needs
    // time must be brought up to date by the caller.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const fs::path file = fFolder / (iName + ".png");
    // grab() has the widget paint itself into a pixmap, which works without a real screen. The
    // .png ending chooses the file format.
    if (!iWidget.grab().save(QString::fromStdString(file.string()))) {
      std::cerr << "could not write " << file << std::endl;
      fFailures++;
    }
    // Every window shown is also checked for secrets in clear.
    for (const std::string& field : UnmaskedSecretFields(iWidget)) {
      std::cerr << iName << ": \"" << field << "\" shows its secret in clear" << std::endl;
      fFailures++;
    }
    // Nor may a window show a caption users should not read: a raw format
    // code, a class or internal name, a library's file name, a Windows term.
    for (const std::string& text : UnfitVisibleTexts(iWidget)) {
      std::cerr << iName << ": unfit caption " << text << std::endl;
      fFailures++;
    }
    std::cout << file.string() << std::endl;
  }
  // Dialogs that show themselves modally: taken once they are up, then closed.
  void SaveModal(const std::string& iName, const std::function<void()>& iShow) {
    // The timer must be set before iShow, which does not return while the dialog is open. It fires
    // inside the dialog's own event loop, when the dialog is up. iName is captured by copy because
    // the timer can outlast this call if iShow opens nothing.
    QTimer::singleShot(0, [this, iName] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        Save(*modal, iName);
        // Closing ends the dialog's event loop and lets iShow return; otherwise the program would
        // wait for a user who is not there.
        modal->close();
      }
    });
    iShow();
  }
  // A family of windows: one that throws is counted and named, and the
  // families after it are still taken.
  void Scene(const char* iFamily, const std::function<void()>& iTake) {
    try {
      // Pictures taken before a throw stay on disk, and the broken family adds one to the count
      // however many shots it still had to take.
      iTake();
    } catch (const std::exception& e) {
      std::cerr << "scene " << iFamily << " failed: " << e.what() << std::endl;
      fFailures++;
    } catch (...) {
      // Catches whatever is not derived from std::exception; there is no message to print, so the
      // family's name is the only clue.
      std::cerr << "scene " << iFamily << " failed with an unknown error" << std::endl;
      fFailures++;
    }
  }
  int Failures() const { return fFailures; }

private:
  fs::path fFolder;
  // The sum of unwritten files, unmasked secrets, unfit captions and failed scenes. A single one
  // makes the program exit with 1.
  int fFailures = 0;
};

}  // namespace

// The platform is set first because Qt reads the variable while the application object is created;
// setenv's last argument, 0, leaves a value the user has set alone. The windows and the instance
// live in an inner block, so they are gone before the temporary folder is deleted.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The arguments are copied before the application object exists, because Qt takes the options it
  // knows out of argv.
  TSimpleCmdLineParser::SetProcessArguments(std::vector<std::string>(argv, argv + argc));
  TGuardedApplication application(argc, argv);
  // Declared after the application and outside the block below, so it serves every scene. Without
  // an argument the pictures go to "screenshots" under the current directory.
  TScreenshots shots(argc > 1 ? argv[1] : "screenshots");

  // The process id keeps two runs at the same time apart: process 4711 works in
  // skarvel-screenshots-4711.
  const fs::path root = fs::temp_directory_path() / ("skarvel-screenshots-" + std::to_string(::getpid()));
  // Creates the root folder and its config folder in one call, before the instance is made on
  // them.
  fs::create_directories(root / "config");
  int failures = 0;
  {
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    settings.InstanceName = "Studio A";
    auto instance = std::make_shared<TInstanceData>(settings);
    // Both pages must be registered before the configuration window and the control panel are
    // built, as the searches by caption further down expect to find them in the menus.
    instance->GetFactory().RegisterClass(IConfigPageAdapter::IID, ConfigPageAdapter<TSamplePage>(), 70);
    instance->GetFactory().RegisterClass(IConfigPageAdapter::IID, ConfigPageAdapter<TSampleSetupPage>(), 60);
    auto log = instance->GetSystemLog();
    // Five entries with five different log classes. They fill the live viewer, its search and the
    // archive viewer, so a change here alters all those pictures.
    log->Log(lcInfo, "Playout started");
    log->Log(lcWarning, "Sound card \"USB Audio\" not found, using the default device");
    log->Log(lcError, "Database \"Music\" could not connect: connection refused");
    log->Log(lcStatus, "Automation on for Playlist 1");
    log->Log(lcPlaylist, "Playing \"Morning Show Intro\"");

    {
      TConfigMainForm form(*instance);
      shots.Save(form, "config-main-welcome");
      // The next shots open the first child of the playlists node and then that child's first
      // child. QTreeWidgetItem::child returns null when there is none, so the playlists have to be
      // set up before.
      form.PlaylistCountBox()->setValue(2);
      form.SelectNode(form.PlaylistsNode());
      shots.Save(form, "config-main-playlists");
      form.SelectNode(form.PlaylistsNode()->child(0));
      shots.Save(form, "config-main-playlist");
      form.SelectNode(form.PlaylistsNode()->child(0)->child(0));
      shots.Save(form, "config-main-player");
      // The page is looked up by its caption because its place depends on what else is registered.
      // The iterator visits the whole tree, nested nodes included, and yields null at its end,
      // which stops the loop.
      QTreeWidgetItemIterator it(form.Menu());
      for (; *it; ++it)
        if ((*it)->text(0) == "Studio Clock") form.SelectNode(*it);
      shots.Save(form, "config-main-registered-page");
    }
    {
      // The class info names the page the panel is to open with, so no node is selected before the
      // first shot.
      TControlPanelForm panel(nullptr, *instance, &TSamplePage::StaticClassInfo());
      shots.Save(panel, "control-panel-live-page");
      QTreeWidgetItemIterator it(panel.Menu());
      // "Studio Network" is the caption of TSampleSetupPage, the page without the run time mark.
      for (; *it; ++it)
        if ((*it)->text(0) == "Studio Network") panel.Menu()->setCurrentItem(*it);
      shots.Save(panel, "control-panel-placeholder");
    }
    {
      auto remote = CreateInstanceObject<TSampleRemote>(*instance);
      // Set before the dialog is created, so that the fader channel field has a value other than
      // its default of 0.
      remote->fChannel = 3;
      auto adapter = ConfigFormAdapter<TSampleRemoteForm>();
      // The adapter is used directly, without registering it in the factory. The dialog has no
      // owner window, so the unique_ptr is what deletes it.
      std::unique_ptr<TBaseConfigForm> dialog(
          std::dynamic_pointer_cast<IConfigFormAdapter>(adapter)->CreateConfigForm(nullptr, *instance, remote, nullptr));
      shots.Save(*dialog, "config-dialog");
    }
    {
      TLiveSystemLogViewerForm viewer(*instance);
      viewer.resize(900, 300);
      shots.Save(viewer, "systemlog-live");
      // The search bar is opened before its text is set. Of the five sample entries only the
      // database error contains the search word, there with a capital D.
      viewer.ToggleSearch();
      viewer.SearchEdit()->setText("database");
      shots.Save(viewer, "systemlog-live-search");
    }
    {
      const fs::path file = root / "archived.log";
      std::ofstream out(file);
      // Writes the live log as an archive, one JSON entry per line, so both viewers show the same
      // messages.
      for (const auto& entry : std::dynamic_pointer_cast<TSystemLog>(log)->GetEntries(0))
        out << SaveSystemLogEntry(entry)->AsJSon(false, true) << "\n";
      // Closing flushes the buffered lines to disk; the archive viewer opens the file by its name
      // and might otherwise find it empty or cut short.
      out.close();
      TArchiveSystemLogViewerForm archive(*instance, file.string());
      archive.resize(900, 300);
      shots.Save(archive, "systemlog-archive");
    }
    {
      auto indicator = CreateProgressFormIndicator(*instance, nullptr, "Importing files", acAlways);
      auto access = indicator->StartSimpleProgress(200, rmNumber);
      // 80 of 200 steps, so the bar stands at 40 percent.
      access->SetPosition(80);
      // Refreshed by hand, so that the picture holds the position just set and does not depend on
      // when the form would next be updated.
      indicator->Form()->UpdateDisplay();
      shots.Save(*indicator->Form(), "progress-simple");
    }
    {
      auto indicator = CreateProgressFormIndicator(*instance, nullptr, "Synchronising the storage", acAlways);
      // Three parts are announced but only two are created below, which gives the picture of a run
      // still under way: one part at 400 of 1000, or 40 percent, and one stopped by an error.
      auto access = indicator->StartProgressWithCount(3, rmNumber);
      auto first = access->CreateProgressIndicator("Music", true, acNever);
      auto firstAccess = first->StartSimpleProgress(1000, rmPercent);
      firstAccess->SetPosition(400);
      auto second = access->CreateProgressIndicator("Jingles", true, acNever);
      second->SetError("Folder not reachable");
      // The form is needed as its own type here because Repaint belongs to the variant with items;
      // the simple progress above gets by with UpdateDisplay.
      auto* items = qobject_cast<TProgressWithItemsForm*>(indicator->Form());
      items->Repaint();
      items->UpdateDisplay();
      shots.Save(*items, "progress-items");
    }
    {
      auto list = CreateInstanceObject<TObservableList>(*instance);
      for (const char* name : {"Studio desk", "Phone hybrid", "Talkback", "News booth"}) {
        auto remote = CreateInstanceObject<TSampleRemote>(*instance);
        remote->fHostname = name;
        // Taken from the count before the object is added, so the channels run from 1 for "Studio
        // desk" to 4 for "News booth".
        remote->fChannel = static_cast<int32_t>(list->GetCount() + 1);
        list->Add(remote);
      }
      TListTreeView view(*instance);
      // Each column pairs a heading with a field name from TSampleRemote::DescribeClass. The list
      // page below uses the same columns over the same list object.
      view.SetList(list, {FieldColumn("Host", "Hostname"), FieldColumn("Fader", "FaderChannel")});
      view.resize(400, 160);
      // Row 1 counts from 0, so "Phone hybrid" is selected; the Rows flag extends the selection
      // over both columns. The list has to be set first, or there is no such row to select.
      view.selectionModel()->select(view.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      shots.Save(view, "list-tree-view");
      TBaseListConfigPageForm page(nullptr, *instance, false);
      page.SetList(list, {FieldColumn("Host", "Hostname"), FieldColumn("Fader", "FaderChannel")});
      page.SetClasses({std::make_shared<TInstanceObjectFactoryClassAdapter>(TSampleRemote::StaticClassInfo())});
      page.resize(571, 300);
      shots.Save(page, "list-config-page");
    }
    {
      TPeakmeter meter(nullptr, instance->GetConfig().get());
      meter.resize(300, 24);
      meter.SetLevelInfo(std::make_shared<TSampleLevels>());
      // The meter is moved on by hand, since Save does not wait for timers. The level source must
      // be set before the first tick.
      meter.Tick();
      meter.Tick();
      shots.Save(meter, "peakmeter");
    }
    {
      // The first showing would ask for the file at once.
      TMixdownForm::SetFileChooser([](QWidget*, const std::string&, const std::string&, const std::string&,
                                      const std::string&) { return std::string(); });
      // Made with TSampleMixdown, which supplies the settings, the encoder summary and the file
      // extension without any audio engine.
      TMixdownForm mixdown(nullptr, *instance, std::make_shared<TSampleMixdown>(*instance), nullptr);
      mixdown.FileEdit()->setText("/home/studio/Morning Show.mp3");
      shots.Save(mixdown, "mixdown-output-file");
      // The pages are addressed by position: 0 is the output file, 1 the regions and 2 the cue
      // sheet. Reordering them in the form would put the wrong page under each file name.
      mixdown.Pages()->setCurrentIndex(1);
      shots.Save(mixdown, "mixdown-regions");
      mixdown.Pages()->setCurrentIndex(2);
      mixdown.CueSheetBox()->setChecked(true);
      shots.Save(mixdown, "mixdown-cue-sheet");
      // The chooser belongs to the class and not to one form, so it would stay in force for every
      // mixdown form opened later in the run.
      TMixdownForm::SetFileChooser(nullptr);
    }
    {
      TSignInForm signIn;
      signIn.SetUser("presenter");
      shots.Save(signIn, "sign-in");
    }
    {
      // The callback receives the password and ignores it, so nothing is changed even if the form
      // were confirmed.
      TDBAdminPasswordForm adminPassword([](const std::string&) {});
      shots.Save(adminPassword, "database-admin-password");
    }
    {
      // Two sources give the user something to choose between. The paths are samples for display;
      // this program does not create them.
      TMigrateConfigForm migrate(nullptr, {{"6.x", "/var/lib/Skarvel/6.x"}, {"7.3", "/var/lib/Skarvel/7.3"}},
                                 root.string());
      shots.Save(migrate, "migrate-config");
    }
    {
      // A skin with distinct button colours for light and dark.
      auto palette = std::make_shared<TSkinPalette>();
      // Each pair holds the light colour first and the dark one second: the inactive background is
      // #ECF0F1 in light mode and #34495E in dark mode.
      palette->Table.SkinColors[scButtonInactiveBackground] = {RGBToColor(0xEC, 0xF0, 0xF1),
                                                               RGBToColor(0x34, 0x49, 0x5E)};
      palette->Table.SkinColors[scButtonInactiveText] = {RGBToColor(0x2C, 0x3E, 0x50), RGBToColor(0xEC, 0xF0, 0xF1)};
      palette->Table.SkinColors[scButtonActiveBackground] = {RGBToColor(0x2E, 0xCC, 0x71),
                                                             RGBToColor(0x27, 0xAE, 0x60)};
      palette->Table.SkinColors[scButtonActiveText] = {RGBToColor(0xFF, 0xFF, 0xFF), RGBToColor(0xFF, 0xFF, 0xFF)};
      palette->Table.SkinColors[scButtonDisabledInactiveBackground] = {RGBToColor(0xBD, 0xC3, 0xC7),
                                                                       RGBToColor(0x2C, 0x3E, 0x50)};
      palette->Table.SkinColors[scButtonDisabledInactiveText] = {RGBToColor(0x7F, 0x8C, 0x8D),
                                                                 RGBToColor(0x7F, 0x8C, 0x8D)};
      palette->Table.SkinColors[scButtonDisabledActiveBackground] = {RGBToColor(0xA0, 0xE6, 0xA0),
                                                                     RGBToColor(0x16, 0xA0, 0x85)};
      palette->Table.SkinColors[scButtonDisabledActiveText] = {RGBToColor(0x7F, 0x8C, 0x8D),
                                                               RGBToColor(0xBD, 0xC3, 0xC7)};
      palette->Table.SkinColors[scButtonBorder] = {RGBToColor(0x95, 0xA5, 0xA6), RGBToColor(0x18, 0x23, 0x2E)};
      palette->Table.SkinColors[scButtonBorderHover] = {RGBToColor(0x34, 0x98, 0xDB), RGBToColor(0x34, 0x98, 0xDB)};
      // The same order as text, light before dark, separated by a comma. The last colour dialog
      // below finds this entry by the name "StudioAccent".
      palette->Table.CustomColors["StudioAccent"] = TColorConfig("#E67E22,#D35400");
      // The skin shares the palette instead of taking its own colours, so changing palette->Mode
      // later is enough to switch it; the skin is built just once for both modes.
      TSKButtonSkin skin(palette);
      skin.GetStateConfig(bsActive).UseGradient = true;
      skin.GetStateConfig(bsActive).GradientColor = TColorConfig("#A0E6A0");
      // Covers the four states the sample buttons can take: enabled or disabled, each active or
      // inactive.
      for (auto& state : {bsInactive, bsActive, bsDisabled, bsDisabledActive}) skin.GetStateConfig(state).FontSize = 10;
      // The list is made for glyphs of 16 x 16, so the pixmap added next is rendered at 16 as
      // well.
      TImageList glyphs(16, 16);
      glyphs.Add(TSVGCache::Instance().GetSVG("progress", "working", false)->Pixmap(16));
      for (TSkinMode mode : {smLight, smDark}) {
        // Must be set before the panel is shown, as the colours are looked up while the buttons
        // paint.
        palette->Mode = mode;
        QWidget panel;
        panel.resize(420, 90);
        const char* captions[] = {"&Start", "On &Air", "Disabled", "&Cued"};
        const TButtonLayout layouts[] = {blGlyphLeft, blGlyphTop, blGlyphRight, blGlyphLeft};
        // The index gives each button its state: 0 is enabled and inactive, 1 enabled and active,
        // 2 disabled and inactive, 3 disabled and active. Odd ones are graphic buttons, so both
        // button classes appear too.
        for (int i = 0; i < 4; ++i) {
          // The casts give both branches the common base type, which the conditional operator
          // needs. The panel is the parent and deletes the buttons.
          auto* button = i % 2 ? static_cast<TSKCustomButtonBase*>(new TSKGraphicButton(&panel))
                               : static_cast<TSKCustomButtonBase*>(new TSKButton(&panel));
          // The buttons start at 5, 108, 211 and 314. With a width of 98 they stand 5 apart, and
          // the last one ends at 412 within the panel's 420.
          button->setGeometry(5 + i * 103, 10, 98, 70);
          button->SetCaption(captions[i]);
          button->Layout = layouts[i];
          button->SetGlyph(&glyphs);
          button->SetGlyphIndex(0);
          button->setEnabled(i < 2);
          const bool active = i % 2 == 1;
          // active is captured by value because it ends with this pass of the loop, while the
          // painting happens later in Save. skin can be captured by reference, as it outlives the
          // panel.
          button->OnPaint = [&skin, active](TSKCustomButtonBase& iButton, bool&) {
            skin.HandleButton(iButton, active);
          };
        }
        shots.Save(panel, mode == smLight ? "skinned-buttons-light" : "skinned-buttons-dark");
      }
      // The loop ends in dark mode; the colour dialogs share this palette and are meant to be
      // taken in light mode.
      palette->Mode = smLight;
      // Three dialogs for the three ways to state a colour: a fixed pair for light and dark, an
      // entry of the skin's table, and a custom colour by name.
      TEditColorConfigForm fixedColor(nullptr, palette, TColorConfig("#FFFFFF,#202020"));
      shots.Save(fixedColor, "select-color-fixed-pair");
      TEditColorConfigForm skinColor(nullptr, palette, TColorConfig(scButtonBorderHover));
      shots.Save(skinColor, "select-color-dynamic");
      TEditColorConfigForm customColor(nullptr, palette, TColorConfig("StudioAccent"));
      shots.Save(customColor, "select-color-custom");
    }
    {
      // Both registrations must come before the lines below: the clock is created through the
      // factory by its class id, and its dialog is then looked up from the object.
      instance->GetFactory().RegisterClass(IToolWindow::IID, ToolWindowAdapter<TSampleClockWindow>(), 0);
      instance->GetFactory().RegisterClass(IConfigFormAdapter::IID, ConfigFormAdapter<TSampleClockConfigForm>(), 0);
      auto clock = std::dynamic_pointer_cast<IToolWindow>(
          instance->GetFactory().CreateObjectByClassID(IToolWindow::IID, "SampleClock"));
      // Border, colour and remote id are set before the first shot, so the window and both pages
      // of its dialog are taken with the same settings.
      clock->GetForm()->SetBorderWidth(4);
      clock->GetForm()->SetColor(RGBToColor(0xE7, 0x4C, 0x3C));
      clock->GetForm()->SetRemoteID("CLOCK1");
      shots.Save(*clock->GetForm(), "screen-object");
      std::unique_ptr<TBaseConfigForm> dialog(FindConfigFormAdapter(*instance, clock)
                                                  ->CreateConfigForm(nullptr, *instance, clock, nullptr));
      // The cast is unchecked and relies on the lookup having returned TSampleClockConfigForm, or
      // another form derived from TBaseToolWindowConfigForm.
      auto* tabs = static_cast<TBaseToolWindowConfigForm*>(dialog.get())->Pages();
      shots.Save(*dialog, "screen-object-config-general");
      // Index 1 is the base class's first tab, moved up by the "General" tab in front of it.
      tabs->setCurrentIndex(1);
      shots.Save(*dialog, "screen-object-config-advanced");
    }
    {
      // Every icon of the catalogue, in name order.
      TSVGCatalogue::Instance().LoadCustomImages((root / "no-images").string());
      QWidget icons;
      auto* grid = new QGridLayout(&icons);
      const auto& names = TSVGCatalogue::Instance().BuiltInNames();
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        auto* label = new QLabel(&icons);
        // A name is split at its first backslash into group and icon: progress\working becomes
        // "progress" and "working". In a name without a backslash, npos + 1 wraps to 0, so both
        // parts are the whole name.
        label->setPixmap(TSVGCache::Instance()
                             .GetSVG(name.substr(0, name.find('\\')), name.substr(name.find('\\') + 1), false)
                             ->Pixmap(32));
        label->setToolTip(QString::fromStdString(name));
        // Sixteen icons to a row: index 37 goes to row 2, column 5, both counted from 0.
        grid->addWidget(label, static_cast<int>(i / 16), static_cast<int>(i % 16));
      }
      shots.Save(icons, "icon-catalogue");
    }
    {
      TSelectItemsForm select;
      select.SetItems({"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"});
      // Positions count from 0, so Monday, Wednesday and Friday are selected. The items must be
      // set before them.
      for (int day : {0, 2, 4}) select.SetSelected(day, true);
      select.resize(260, 300);
      shots.Save(select, "select-items");
      QWidget boxes;
      auto* layout = new QVBoxLayout(&boxes);
      auto* types = new QComboBox(&boxes);
      FillItemTypeComboBox(*instance, *types);
      // The enum value is used as a position, which holds only while the box lists the item types
      // in enum order. The timing box below relies on the same.
      types->setCurrentIndex(pitJingle);
      auto* timing = new QComboBox(&boxes);
      FillTimingComboBox(*timing);
      timing->setCurrentIndex(timHard);
      auto* typeList = new QListWidget(&boxes);
      typeList->setIconSize(QSize(16, 16));
      // A closed combo box shows just its current entry, so the entries of both boxes are copied
      // with their icons into one list. The list widget takes ownership of the items.
      for (int i = 0; i < types->count(); ++i) typeList->addItem(new QListWidgetItem(types->itemIcon(i), types->itemText(i)));
      for (int i = 0; i < timing->count(); ++i)
        typeList->addItem(new QListWidgetItem(timing->itemIcon(i), timing->itemText(i)));
      layout->addWidget(types);
      layout->addWidget(timing);
      layout->addWidget(typeList);
      boxes.resize(280, 520);
      shots.Save(boxes, "item-types-and-timings");
    }
    {
      // The open dialog over the importers of the playlist formats.
      TFactoryRegistry formats;
      // The formats go into a registry of their own first, and only the importers are passed on to
      // the instance; whatever else is registered with them stays out of its factory.
      RegisterOwnPlaylistFormats(formats);
      for (const auto& c : formats.GetClasses(PLAYLIST_IMPORTER_GUID))
        instance->GetFactory().RegisterClass(PLAYLIST_IMPORTER_GUID, c, 0);
      fs::create_directories(root / "playlists");
      // The unnamed stream creates an empty file and closes it at the end of the statement, so the
      // files are there to be listed when the dialog opens.
      std::ofstream(root / "playlists" / "Morning Show.skp") << "";
      std::ofstream(root / "playlists" / "Drive Time.m3u") << "";
      // Written before the dialog is opened, so that it starts in the folder with the two sample
      // playlists and not in a folder of the machine it runs on.
      instance->GetConfig()->WriteString("defaultdirectories", "DefaultDirectories", "OpenPlaylist",
                                         (root / "playlists").string());
      TImportedPlaylistInfoArray infos;
      // The dialog is closed without a choice as soon as its picture is taken, so infos is not
      // read afterwards.
      shots.SaveModal("open-playlist-dialog", [&] {
        SelectAndImportPlaylists(*instance, "Open Playlist", true, nullptr, nullptr, infos);
      });
    }
    {
      TQtMessageDialogService dialogs;
      // The call inside waits for an answer until SaveModal closes the box; what it returns is
      // ignored.
      shots.SaveModal("message-box", [&] {
        dialogs.ShowMessageBox({"Confirmation", "Discard all changes and close?", mbiQuestion, {mrYes, mrNo}, mrNo});
      });
      shots.SaveModal("command-link-dialog", [&] {
        dialogs.ShowCommandLinkDialog({"Skarvel", "Startup Errors",
                                       "1 error(s) occured during initialization:\r\rDatabase \"Music\" could not "
                                       "connect",
                                       {"Continue", "Show System Log"}, 0, tiError, true, {}, nullptr});
      });
    }
    // Lets the scenes in other files save pictures without knowing TScreenshots, while their
    // checks and failures still go into the same count.
    const auto save = [&shots](QWidget& iWidget, const std::string& iName) { shots.Save(iWidget, iName); };
    // Families given *instance work on the one set up above, with all that was registered and
    // written so far, so their order can matter. Those given the root folder can set up their own
    // data below it.
    shots.Scene("Module", [&] { SaveModuleScreenshots(*instance, save); });
    shots.Scene("Player", [&] { SavePlayerScreenshots(*instance, save); });
    shots.Scene("Browser", [&] { SaveBrowserScreenshots(root.string(), save); });
    shots.Scene("Browsers2", [&] { SaveBrowsers2Screenshots(root.string(), save); });
    shots.Scene("Cartwall", [&] { SaveCartwallScreenshots(root.string(), save); });
    shots.Scene("Playlist", [&] { SavePlaylistScreenshots(save); });
    shots.Scene("PlaylistMenu", [&] { SavePlaylistMenuScreenshots(save); });
    shots.Scene("PlaylistEdit", [&] { SavePlaylistEditScreenshots(save); });
    shots.Scene("MainForm", [&] { SaveMainFormScreenshots(root.string(), save); });
    shots.Scene("MainForm2", [&] { SaveMainForm2Screenshots(root.string(), save); });
    shots.Scene("DesignedLayout", [&] { SaveDesignedLayoutScreenshots(root.string(), save); });
    shots.Scene("DBManager", [&] { SaveDBManagerScreenshots(*instance, save); });
    shots.Scene("Template", [&] { SaveTemplateScreenshots(*instance, save); });
    shots.Scene("DBCalendar", [&] { SaveDBCalendarScreenshots(*instance, save); });
    shots.Scene("DBBatch", [&] { SaveDBBatchScreenshots(*instance, save); });
    shots.Scene("EmberPlus", [&] { SaveEmberPlusScreenshots(*instance, save); });
    shots.Scene("EmberCart", [&] { SaveEmberCartScreenshots(root.string(), *instance, save); });
    shots.Scene("RemoteForm", [&] { SaveRemoteFormScreenshots(*instance, save); });
    shots.Scene("DeskRemote", [&] { SaveDeskRemoteScreenshots(*instance, save); });
    shots.Scene("LivewireRemote", [&] { SaveLivewireRemoteScreenshots(*instance, save); });
    shots.Scene("Remotes1", [&] { SaveRemotes1Screenshots(*instance, save); });
    shots.Scene("ItemDialog", [&] { SaveItemDialogScreenshots(*instance, save); });
    shots.Scene("ItemCue", [&] { SaveItemCueScreenshots(*instance, save); });
    shots.Scene("ItemEdit", [&] { SaveItemEditScreenshots(*instance, save); });
    shots.Scene("ItemLists", [&] { SaveItemListsScreenshots(*instance, save); });
    shots.Scene("AudioConfig", [&] { SaveAudioConfigScreenshots(root.string(), save); });
    shots.Scene("Configc", [&] { SaveConfigcScreenshots(*instance, save); });
    shots.Scene("EncoderWindow", [&] { SaveEncoderWindowScreenshots(root.string(), save); });
    shots.Scene("VoiceTracking", [&] { SaveVoiceTrackingScreenshots(root.string(), save); });
    shots.Scene("ConfigPage", [&] { SaveConfigPageScreenshots(root.string(), save); });
    shots.Scene("Remotes2", [&] { SaveRemotes2Screenshots(root.string(), save); });
    shots.Scene("Config2", [&] { SaveConfig2Screenshots(root.string(), save); });
    shots.Scene("UserManagement", [&] { SaveUserManagementScreenshots(root.string(), *instance, save); });
    shots.Scene("CuePFL", [&] { SaveCuePFLScreenshots(*instance, save); });
    shots.Scene("MixEditor", [&] { SaveMixEditorScreenshots(*instance, save); });
    shots.Scene("DatabaseButton", [&] { SaveDatabaseButtonScreenshots(root.string(), save); });
    shots.Scene("DBPages", [&] { SaveDBPagesScreenshots(*instance, save); });
    shots.Scene("DBPreview", [&] { SaveDBPreviewScreenshots(root.string(), save); });
    shots.Scene("DBLibrary", [&] { SaveDBLibraryScreenshots(*instance, save); });
    shots.Scene("Advertising", [&] { SaveAdvertisingScreenshots(*instance, save); });
    shots.Scene("DBAdmin", [&] { SaveDBAdminScreenshots(*instance, save); });
    // Read after the last scene; a scene added below this line would not count towards the exit
    // code.
    failures = shots.Failures();
  }
  // Comes after the block, when the instance and its windows have been destroyed. Only the
  // temporary data goes; the pictures lie in their own folder.
  fs::remove_all(root);
  return failures == 0 ? 0 : 1;
}

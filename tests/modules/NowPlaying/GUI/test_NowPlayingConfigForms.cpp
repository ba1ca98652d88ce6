// The now-playing outputs' dialogs: each output gets its own, every setting
// it shows is saved as typed, and the output acts on what was saved.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <functional>

#include "GUI/ConfigFormTestSupport.h"
#include "GUI/GUIFixtures.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "modules/NowPlaying/GUI/NowPlayingConfigForms.h"
#include "modules/NowPlaying/NowPlayingTestSupport.h"

namespace skarvel::test {
namespace {

// Drives the dialogs from stored section to visible effect. ConfigureOutputs builds the outputs,
// Dialog opens the form of one, Type fills its controls by object name and OkClicked saves. The
// result is then read from the output's fields, from a newly opened dialog, or from what a started
// play writes or sends. The base fixture is a template parameter, so the same helpers serve the
// tests that write files and those that need the capture server.
template <class B>
class TNowPlayingDialogs : public B {
protected:
  void SetUp() override {
    // The base has to run first, as it creates the instance whose factory is used below.
    B::SetUp();
    TModuleDescription d;
    TNowPlayingGUIModule::DescribeModule(d);
    // The fixture's module list holds the core and now-playing modules but not this GUI module, so
    // its dialog classes are registered by hand before a form is opened.
    for (const auto& c : d.Classes) this->fInstance->GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  void TearDown() override {
    // A runner set by a test may refer to that test's local variables, which are gone by now.
    // Pending events are then handled while the instance still exists, since the base releases it.
    SetFileDialogRunner(nullptr);
    DrainEvents();
    B::TearDown();
  }
  std::unique_ptr<TBaseLogInterfaceConfigForm> Dialog(const ILogInterfacePtr& iOutput) {
    return OpenConfigForm<TBaseLogInterfaceConfigForm>(*this->fInstance, iOutput);
  }
  static std::vector<std::string> Tabs(const TBaseLogInterfaceConfigForm& iForm) {
    std::vector<std::string> tabs;
    for (int i = 0; i < iForm.Pages()->count(); ++i) tabs.push_back(iForm.Pages()->tabText(i).toStdString());
    return tabs;
  }
  // Types a text into the control named after the setting.
  static void Type(QWidget& iForm, const std::string& iKey, const std::string& iText) {
    // findChild searches all levels below the form, so a control is found on whichever page it
    // sits. The control's object name must equal the setting's key.
    const QString name = QString::fromStdString(iKey);
    if (auto* edit = iForm.findChild<QLineEdit*>(name)) edit->setText(QString::fromStdString(iText));
    else if (auto* box = iForm.findChild<QComboBox*>(name)) box->setEditText(QString::fromStdString(iText));
    else if (auto* memo = iForm.findChild<QPlainTextEdit*>(name)) memo->setPlainText(QString::fromStdString(iText));
    else FAIL() << "no control for " << iKey;
  }
  static std::string Shown(QWidget& iForm, const std::string& iKey) {
    const QString name = QString::fromStdString(iKey);
    if (auto* edit = iForm.findChild<QLineEdit*>(name)) return edit->text().toStdString();
    if (auto* box = iForm.findChild<QComboBox*>(name)) return box->currentText().toStdString();
    if (auto* memo = iForm.findChild<QPlainTextEdit*>(name)) return memo->toPlainText().toStdString();
    // A text of its own, so that a control that does not exist is not taken for an empty one.
    return "<no control>";
  }
};

using NowPlayingDialogsTest = TNowPlayingDialogs<NowPlayingFixture>;
using NowPlayingHTTPDialogTest = TNowPlayingDialogs<NowPlayingCaptureFixture>;

// The cast also succeeds for classes derived from F, so a case that names a base class accepts its
// derived dialogs as well.
template <class F>
bool Is(TBaseConfigForm* iForm) {
  return dynamic_cast<F*>(iForm) != nullptr;
}

}  // namespace

TEST_F(NowPlayingDialogsTest, EachOutputOpensItsOwnDialogWithItsPageFirst) {
  struct TCase {
    std::string Type;
    std::function<bool(TBaseConfigForm*)> IsExpected;
    std::string FirstPage;
    bool HasMount;
  };
  // TuneIn is the one case whose own page is not called "General", and Icecast2 the one with a
  // mount.
  const TCase cases[] = {
      {"File", Is<TFileLogInterfaceConfigForm>, "General", false},
      {"XML", Is<TXMLLogInterfaceConfigForm>, "General", false},
      {"Database", Is<TDatabaseLogInterfaceConfigForm>, "General", false},
      {"Email", Is<TEmailLogInterfaceConfigForm>, "General", false},
      {"HTTPGET", Is<THTTPLogInterfaceConfigForm>, "General", false},
      {"HTTPPOSTMultipart", Is<THTTPLogInterfaceConfigForm>, "General", false},
      {"Shoutcast", Is<TBaseStreamingLogInterfaceConfigForm>, "General", false},
      {"Icecast2", Is<TIcecast2LogInterfaceConfigForm>, "General", true},
      {"TuneIn", Is<TTuneInLogInterfaceConfigForm>, "TuneIn", false},
      {"Radioplayer", Is<TRadioplayerLogInterfaceConfigForm>, "General", false},
      {"Radioplayer2", Is<TRadioplayer2LogInterfaceConfigForm>, "General", false},
      {"MediaBroadcastPAD", Is<TMediaBroadcastPADLogInterfaceConfigForm>, "General", false},
      {"PanedaAPI", Is<TPanedaAPILogInterfaceConfigForm>, "General", false},
  };
  // One section per case in the same order, so output i belongs to case i.
  std::vector<std::string> sections;
  for (const TCase& c : cases) sections.push_back("Type=" + c.Type + "\n");
  ConfigureOutputs(sections);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    auto form = Dialog(Output(static_cast<int>(i)));
    EXPECT_TRUE(c.IsExpected(form.get())) << c.Type;
    const auto tabs = Tabs(*form);
    // Two shared pages plus at least one of the output's own. This must stop the test, because
    // end() - 2 below needs two elements to exist.
    ASSERT_GE(tabs.size(), 3u) << c.Type;
    EXPECT_EQ(tabs.front(), c.FirstPage) << c.Type;
    // The pages every output shares follow its own; without regions there is no "Regions".
    EXPECT_EQ(std::vector<std::string>(tabs.end() - 2, tabs.end()), (std::vector<std::string>{"Filter", "Options"}))
        << c.Type;
    // Compared in both directions: a mount field in the wrong dialog fails as well as one that
    // Icecast2 lacks.
    EXPECT_EQ(form->findChild<QLineEdit*>("Mount") != nullptr, c.HasMount) << c.Type;
  }
}

TEST_F(NowPlayingDialogsTest, EverySettingADialogShowsIsSavedAsTypedAndShownAgain) {
  struct TCase {
    std::string Type;
    std::vector<std::pair<std::string, std::string>> Values;
  };
  // XMLTemplate and Body contain line breaks, so text of several lines must survive saving and
  // showing too.
  const TCase cases[] = {
      {"File", {{"Filename", "/srv/np/now.txt"}, {"Format", "%a - %b"}}},
      {"XML", {{"Filename", "/srv/np/now.xml"}, {"XMLTemplate", "<np>\n  <title>%b</title>\n</np>"}}},
      {"Database", {{"URL", "DriverID=SQLite;Database=/srv/np/log.db"}, {"Statement", "INSERT INTO plays VALUES (:a)"}}},
      {"Email", {{"Recipient", "music@station.example"}, {"Subject", "Now: %b"}, {"Body", "%a\n%b"}}},
      {"HTTPPOST", {{"BaseURL", "https://web.station.example/np"}, {"User", "np"}, {"Password", "s3cret"}}},
      {"Shoutcast", {{"URL", "http://stream.station.example:8000"}, {"Password", "hackme"}, {"LogFormat", "%a - %b"}}},
      {"Icecast2", {{"URL", "http://stream:8000"}, {"Mount", "/live"}, {"User", "admin"}, {"LogFormat", "%b"}}},
      {"TuneIn", {{"PartnerID", "p-1"}, {"PartnerKey", "k-2"}, {"StationID", "s123"}}},
      {"Radioplayer",
       {{"Host", "ingest.example:8443"}, {"User", "u"}, {"StationID", "340"}, {"Password", "pw"},
        {"ArtistFormat", "%a"}, {"TitleFormat", "%b"}, {"DescriptionFormat", "%c"}, {"ImageURLFormat", "%i"}}},
      {"Radioplayer2",
       {{"URL", "https://ingest.example/v2"}, {"User", "u"}, {"StationID", "340"}, {"Password", "pw"},
        {"StationUID", "gb_340"}, {"TitleFormat", "%b!"}}},
      {"MediaBroadcastPAD",
       {{"Host", "mux.example"}, {"Port", "2424"}, {"Login", "l"}, {"Password", "p"}, {"DLSFormat", "%b by %a"}}},
      {"PanedaAPI", {{"URL", "https://api.example/dls"}, {"Token", "tok"}, {"DLSFormat", "%b"}}},
  };
  std::vector<std::string> sections;
  for (const TCase& c : cases) sections.push_back("Type=" + c.Type + "\n");
  ConfigureOutputs(sections);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    ILogInterfacePtr output = Output(static_cast<int>(i));
    {
      // The form is destroyed at the end of this block, so the dialog opened next can take its
      // texts only from the output, not from controls still open.
      auto form = Dialog(output);
      for (const auto& [key, value] : c.Values) Type(*form, key, value);
      form->OkClicked();
      EXPECT_EQ(form->result(), QDialog::Accepted) << c.Type;
    }
    auto fields = std::dynamic_pointer_cast<ISerializable>(output);
    auto again = Dialog(output);
    // The field shows that the value reached the output, the control that a new dialog loads it
    // again; either could fail without the other.
    for (const auto& [key, value] : c.Values) {
      EXPECT_EQ(fields->GetField(key).AsString(), value) << c.Type << " " << key;
      EXPECT_EQ(Shown(*again, key), value) << c.Type << " " << key;
    }
  }
}

TEST_F(NowPlayingDialogsTest, TheRadioplayerListsOfferTheirIngestServicesAndTakeAnyOther) {
  ConfigureOutputs({"Type=Radioplayer\nHost=my.ingest:9000\n", "Type=Radioplayer2\n"});
  auto first = Dialog(Output(0));
  auto* hosts = first->findChild<QComboBox*>("Host");
  ASSERT_NE(hosts, nullptr);
  EXPECT_EQ(hosts->count(), 2);
  // The field must show the stored host, whatever entries the list offers.
  EXPECT_EQ(hosts->currentText().toStdString(), "my.ingest:9000");
  auto second = Dialog(Output(1));
  auto* urls = second->findChild<QComboBox*>("URL");
  ASSERT_NE(urls, nullptr);
  EXPECT_EQ(urls->count(), 1);
}

TEST_F(NowPlayingDialogsTest, TheFileOutputWritesTheSavedLineToTheSavedFile) {
  // Filename and format both differ from what is typed below, so a setting that was not saved
  // shows up in the file's text or in old.log.
  ConfigureOutputs({"Type=File\nFilename=" + Path("old.log").string() + "\nFormat=%b\n"});
  {
    auto form = Dialog(Output(0));
    Type(*form, "Filename", Path("studio/now.txt").string());
    Type(*form, "Format", "%a - %b");
    auto* file = dynamic_cast<TFileLogInterfaceConfigForm*>(form.get());
    ASSERT_NE(file, nullptr);
    // With overwriting on, the second play replaces the first one's line; appending would leave
    // two lines in the file and fail the comparison.
    file->Overwrite()->setChecked(true);
    form->OkClicked();
  }
  Start(Item("Helena Varga", "After the Rain"));
  // Lets the first line be written before the second play starts, so the file's final content
  // comes from the replacement.
  Settle();
  Start(Item("Odd Remington", "Glass Houses"));
  Settle();
  EXPECT_EQ(ReadFile(Path("studio/now.txt")), "Odd Remington - Glass Houses\r\n");
  EXPECT_FALSE(std::filesystem::exists(Path("old.log")));
}

TEST_F(NowPlayingDialogsTest, TheXMLFileButtonAsksForAnXMLFileAndTheOutputWritesIt) {
  ConfigureOutputs({"Type=XML\n"});
  std::vector<TFileDialogRequest> asked;
  const std::string chosen = Path("np.xml").string();
  // Stands in for the file dialog: it notes the request and answers at once with the chosen path.
  // It holds references to asked and chosen, which therefore have to outlive its calls.
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    asked.push_back(iRequest);
    TFileDialogAnswer answer;
    answer.Accepted = true;
    answer.Files = {chosen};
    return answer;
  });
  {
    auto form = Dialog(Output(0));
    // A name typed beforehand, to see that the dialog is offered the control's current text as its
    // default name.
    Type(*form, "Filename", Path("draft.xml").string());
    form->findChild<QPushButton*>("SelectFilename")->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].Save);
    EXPECT_EQ(asked[0].Filter, "XML File (*.xml)|*.xml");
    EXPECT_EQ(asked[0].DefaultExtension, "xml");
    EXPECT_EQ(asked[0].DefaultName, Path("draft.xml").string());
    // At this point the choice is just text in the control; the output gets it with OkClicked.
    EXPECT_EQ(Shown(*form, "Filename"), chosen);
    Type(*form, "XMLTemplate", "<nowplaying><artist>%a</artist><title>%b</title></nowplaying>");
    form->OkClicked();
  }
  Start(Item("Liv Amundsen", "Paper Kites"));
  Settle();
  const std::string written = ReadFile(chosen);
  // The two elements are looked for one by one, so other text around them does not matter.
  EXPECT_NE(written.find("<artist>Liv Amundsen</artist>"), std::string::npos) << written;
  EXPECT_NE(written.find("<title>Paper Kites</title>"), std::string::npos) << written;
}

TEST_F(NowPlayingHTTPDialogTest, TheHTTPOutputCallsTheSavedURLWithTheSavedParameters) {
  // The old address does not lead to the capture server, so a request sent there would be absent
  // from the count below.
  ConfigureOutputs({"Type=HTTPGET\nBaseURL=http://127.0.0.1:9/old\nParam0=old\nValue0=%b\n"});
  {
    auto form = Dialog(Output(0));
    auto* http = dynamic_cast<THTTPLogInterfaceConfigForm*>(form.get());
    ASSERT_NE(http, nullptr);
    QTableWidget* parameters = http->Parameters();
    // Row 0 is the stored parameter, row 1 the empty one for adding.
    ASSERT_EQ(parameters->rowCount(), 2) << "the stored parameter and a row for adding";
    EXPECT_EQ(parameters->item(0, 0)->text().toStdString(), "old");
    Type(*form, "BaseURL", fServer->URL("/np"));
    parameters->item(0, 0)->setText("artist");
    parameters->item(0, 1)->setText("%a");
    // Typing into the adding row turns it into a parameter, and the table appends another empty
    // row: 2 rows become 3.
    parameters->item(1, 0)->setText("title");
    parameters->item(1, 1)->setText("%b");
    EXPECT_EQ(parameters->rowCount(), 3) << "a new row for adding";
    Type(*form, "User", "np");
    Type(*form, "Password", "p4ss");
    form->OkClicked();
    EXPECT_EQ(form->result(), QDialog::Accepted);
  }
  auto output = std::dynamic_pointer_cast<IBaseHTTPLogInterface>(Output(0));
  // Two parameters from three rows: the empty adding row is not saved.
  EXPECT_EQ(output->GetParameters()->GetCount(), 2);
  Start(Item("Ida Lindqvist", "Northbound"));
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // The parameters follow the order of the rows, and the space in the artist's name is sent as
  // "+".
  EXPECT_EQ(requests[0].Target, "/np?artist=Ida+Lindqvist&title=Northbound");
  // Basic authentication sends user and password joined by a colon in Base64, so this value
  // depends on both texts typed above.
  EXPECT_EQ(requests[0].Header("Authorization"), "Basic bnA6cDRzcw==");
}

TEST_F(NowPlayingHTTPDialogTest, TheIcecastOutputSetsTheSavedMountsTitleOnTheSavedServer) {
  ConfigureOutputs({"Type=Icecast2\nURL=http://127.0.0.1:9\nMount=/old\nLogFormat=%b\n"});
  {
    auto form = Dialog(Output(0));
    // An empty path gives scheme, host and port alone; the output adds /admin/metadata itself.
    Type(*form, "URL", fServer->URL(""));
    // Typed without a slash on purpose: the request must still name the mount as "/live", encoded
    // as %2Flive.
    Type(*form, "Mount", "live");
    Type(*form, "User", "admin");
    Type(*form, "Password", "hackme");
    Type(*form, "LogFormat", "%a - %b");
    form->OkClicked();
  }
  Start(Item("Benjamin Okafor", "Slow Tide"));
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Spaces are sent as %20 here, unlike the "+" of the HTTP output's query. The song is the format
  // "%a - %b" filled in with artist and title.
  EXPECT_EQ(requests[0].Target, "/admin/metadata?charset=UTF-8&mode=updinfo&mount=%2Flive&song=Benjamin%20Okafor%20-%20Slow%20Tide");
  EXPECT_EQ(requests[0].Header("Authorization"), "Basic YWRtaW46aGFja21l");
}

TEST_F(NowPlayingDialogsTest, AParameterWithoutANameIsRefusedBeforeItCouldLoseTheRowsAfterIt) {
  struct TCase {
    std::string Name, Value, Message;
  };
  // Parameters are kept as "name=value" texts. The name "a=b" with value "%b" would become
  // "a=b=%b", where the first "=" no longer marks the end of the name. Messages count from 1, so
  // table row 1 is parameter 2.
  const TCase cases[] = {
      {"", "%b", "Parameter 2 has a value but no name."},
      {"a=b", "%b", "The name of parameter 2 must not contain \"=\"."},
  };
  for (const TCase& c : cases) {
    // Configured anew for each case, so both start from the same two stored parameters.
    ConfigureOutputs({"Type=HTTPPOST\nParam0=artist\nValue0=%a\nParam1=title\nValue1=%b\n"});
    auto form = Dialog(Output(0));
    QTableWidget* parameters = dynamic_cast<THTTPLogInterfaceConfigForm&>(*form).Parameters();
    parameters->item(1, 0)->setText(QString::fromStdString(c.Name));
    parameters->item(1, 1)->setText(QString::fromStdString(c.Value));
    // Collects the message boxes instead of showing them, so it has to exist before OkClicked. A
    // new one per case keeps the count at one.
    TDialogServiceScope dialogs;
    form->OkClicked();
    ASSERT_EQ(dialogs->MessageBoxes.size(), 1u) << c.Message;
    EXPECT_EQ(dialogs->MessageBoxes[0].Text, c.Message);
    // The output still has both parameters, and the dialog was not accepted.
    EXPECT_EQ(std::dynamic_pointer_cast<IBaseHTTPLogInterface>(Output(0))->GetParameters()->GetCount(), 2);
    EXPECT_NE(form->result(), QDialog::Accepted);
  }
  // A row left wholly empty is dropped.
  ConfigureOutputs({"Type=HTTPPOST\nParam0=artist\nValue0=%a\nParam1=title\nValue1=%b\n"});
  auto form = Dialog(Output(0));
  QTableWidget* parameters = dynamic_cast<THTTPLogInterfaceConfigForm&>(*form).Parameters();
  parameters->item(0, 0)->setText("");
  // A lone space counts as empty, so this row is dropped, whereas the row with an empty name and
  // the value "%b" was refused above.
  parameters->item(0, 1)->setText(" ");
  form->OkClicked();
  IStringsPtr saved = std::dynamic_pointer_cast<IBaseHTTPLogInterface>(Output(0))->GetParameters();
  ASSERT_EQ(saved->GetCount(), 1);
  // The remaining parameter moves up to index 0, leaving no gap where the dropped row was.
  EXPECT_EQ(saved->GetItem(0), "title=%b");
}

TEST_F(NowPlayingDialogsTest, ThePADPortMustBeAPortBeforeAnythingIsWritten) {
  ConfigureOutputs({"Type=MediaBroadcastPAD\nHost=mux\nPort=24\n"});
  // No number at all, then the values just below and just above the range 1 to 65535.
  for (const char* port : {"", "0", "65536"}) {
    auto form = Dialog(Output(0));
    // Changed together with the bad port, so that a save which writes fields before checking them
    // would show: the output's host must still be "mux".
    Type(*form, "Host", "changed");
    Type(*form, "Port", port);
    TDialogServiceScope dialogs;
    form->OkClicked();
    ASSERT_EQ(dialogs->MessageBoxes.size(), 1u) << port;
    EXPECT_EQ(dialogs->MessageBoxes[0].Text, "Port: please enter a number from 1 to 65535.");
    EXPECT_EQ(std::dynamic_pointer_cast<ISerializable>(Output(0))->GetField("Host").AsString(), "mux");
  }
}

}  // namespace skarvel::test

// The attribute editor: each kind of standard attribute reads and writes its
// stored form, other names stay in the grid as they are, and the track ID
// search asks a local HTTP server on a worker and offers the songs it found.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTableWidget>
#include <QtTest/QTest>

#include "support/MemoryConfiguration.h"
#include "Classes/lists/StringsAdapter.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "GUI/Item/AttributeEditor.h"
#include "GUIFixtures.h"
#include "OneResponseServer.h"
#include "Playlist/FilePlaylistItem.h"

namespace skarvel::test {
namespace {

// Each test fills fList through Define, opens a form over it with Editor, feeds stored lines in
// with SetValues and reads them back with GetValues. The search tests also write the address to
// ask into fConfig, which SetUp puts into the instance. fList can be created from fInstance in its
// initializer because the base class members are built first.
class AttributeEditorTest : public GUITestBase {
protected:
  std::shared_ptr<TMemoryConfiguration> fConfig = std::make_shared<TMemoryConfiguration>();
  std::shared_ptr<TStandardAttributeList> fList = CreateInstanceObject<TStandardAttributeList>(fInstance, true);

  void SetUp() override { fInstance.Provide<IConfiguration>(fConfig); }
  void TearDown() override {
    // The search tests install lambdas that capture their locals by reference, and the handler
    // outlasts the test body. It is cleared before the base TearDown runs pending events, so
    // nothing can call into a finished test.
    SetSelectSingleItemHandler(nullptr);
    GUITestBase::TearDown();
  }
  // Call this before Editor(), which hands fList to the form's constructor. iValues are the
  // options of the drop-down and multi-check kinds; the other kinds leave them empty.
  void Define(const std::string& iName, TAttributeKind iKind, std::vector<std::string> iValues = {}) {
    auto attribute = CreateInstanceObject<TStandardAttribute>(fInstance);
    attribute->SetName(iName);
    attribute->SetKind(iKind);
    for (const auto& value : iValues) attribute->GetValues()->Add(value);
    fList->Add(attribute);
  }
  // The caller owns the form, which has no parent widget. As a local of the test body it is
  // destroyed before TearDown and so before fInstance.
  std::unique_ptr<TEditAttributesForm> Editor() {
    auto editor = std::make_unique<TEditAttributesForm>(nullptr, fInstance, fList);
    editor->show();
    return editor;
  }
  static IStringsPtr Lines(std::initializer_list<std::string> iLines) {
    IStringsPtr list = TStringsAdapter::Create();
    // Case counts here so that "mood" and "Mood" can stand in one list as two different names.
    list->SetCaseSensitive(true);
    for (const auto& line : iLines) list->Add(line);
    return list;
  }
  // Copies the list into a vector, so that one comparison covers count, order and text.
  static std::vector<std::string> Texts(const IStringsPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i));
    return result;
  }
  std::shared_ptr<TFilePlaylistItem> Song(const std::string& iArtist, const std::string& iTitle) {
    auto item = CreateInstanceObject<TFilePlaylistItem>(fInstance);
    item->SetArtist(iArtist);
    item->SetTitle(iTitle);
    return item;
  }
};

// Takes one stored value per case through the control of its kind and back, to pin how each kind
// normalizes what it reads and which values it drops.
TEST_F(AttributeEditorTest, EachKindStoresItsOwnFormOfTheValue) {
  struct Case {
    TAttributeKind Kind;
    std::vector<std::string> Options;
    std::string Stored, Saved;
  };
  // An empty Saved means that no line is written. Multi-check values come back in option order, so
  // "jazz;rock" with the options rock, pop, jazz is saved as "rock;jazz". An entry that is not an
  // option is kept behind the known ones, and "new wave" gains quotes. Midnight is a real time and
  // must survive, whereas season 0 is dropped like 9 and plain words.
  const std::vector<Case> cases = {
      {akSingleLine, {}, "plain text", "plain text"},
      {akDropDown, {"a", "b"}, "free text", "free text"},
      {akDropDownList, {"a", "b"}, "b", "b"},
      {akDropDownList, {"a", "b"}, "not an option", ""},
      {akCheck, {}, "Yes", "yes"},
      {akCheck, {}, "YES", "yes"},
      {akCheck, {}, "1", "yes"},
      {akCheck, {}, "no", ""},
      {akMultiCheck, {"rock", "pop", "jazz"}, "jazz;rock", "rock;jazz"},
      {akMultiCheck, {"rock"}, "new wave;rock", "rock;\"new wave\""},
      {akDate, {}, "2026-03-01", "2026-03-01"},
      {akDate, {}, "not a date", ""},
      {akTime, {}, "07:30:15", "07:30:15"},
      {akTime, {}, "00:00:00", "00:00:00"},
      {akDateTime, {}, "2026-03-01T07:30:15", "2026-03-01T07:30:15"},
      {akITunesTrackID, {}, "1440857781", "1440857781"},
      {akDatabaseItem, {}, "4711", "4711"},
      {akSeason, {}, "3", "3"},
      {akSeason, {}, "0", ""},
      {akSeason, {}, "9", ""},
      {akSeason, {}, "summer", ""},
  };
  for (const auto& c : cases) {
    // The list is shared by all cases, so it is emptied to leave exactly one attribute for the new
    // editor.
    fList->Clear();
    Define("Field", c.Kind, c.Options);
    auto editor = Editor();
    editor->SetValues(Lines({"Field=" + c.Stored}));
    // A dropped value must leave no line at all, not "Field=" with nothing behind it.
    const std::string expected = c.Saved.empty() ? "" : "Field=" + c.Saved;
    const auto saved = Texts(editor->GetValues());
    EXPECT_EQ(saved, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected})
        << TEnum<TAttributeKind>::ToKey(c.Kind) << " " << c.Stored;
    EXPECT_EQ(editor->OtherGrid()->rowCount(), 0) << "a standard attribute is not repeated in the grid";
  }
}

TEST_F(AttributeEditorTest, ControlsShowTheStoredValueAndWriteWhatTheUserChose) {
  Define("Explicit", akCheck);
  Define("Mood", akDropDownList, {"calm", "bright"});
  Define("Recorded", akDate);
  auto editor = Editor();
  editor->SetValues(Lines({"Explicit=yes", "Mood=calm", "Recorded=garbage"}));
  const TAttributeInfo* explicitInfo = editor->FindAttribute("Explicit");
  const TAttributeInfo* mood = editor->FindAttribute("Mood");
  const TAttributeInfo* recorded = editor->FindAttribute("Recorded");
  ASSERT_TRUE(explicitInfo && mood && recorded);
  EXPECT_TRUE(explicitInfo->Check->isChecked());
  EXPECT_EQ(static_cast<QComboBox*>(mood->EditControl)->currentText(), "calm");
  EXPECT_FALSE(recorded->Check->isChecked()) << "an unreadable date shows unchecked";

  // The key goes through the box's own event handling and toggles it from checked to unchecked.
  QTest::keyClick(explicitInfo->Check, Qt::Key_Space);
  // Index 2 is "bright", the second option, because the list has one entry ahead of the options:
  // calm is 1 and bright is 2.
  static_cast<QComboBox*>(mood->EditControl)->setCurrentIndex(2);
  recorded->Check->setChecked(true);
  const auto saved = editor->GetValues();
  EXPECT_EQ(saved->IndexOfName("Explicit"), -1) << "an unchecked box leaves no line";
  EXPECT_EQ(saved->GetValue("Mood"), "bright");
  // The test never enters a date, so only the length is checked: 4 + 1 + 2 + 1 + 2 = 10
  // characters.
  EXPECT_EQ(saved->GetValue("Recorded").size(), 10u) << "a checked date is stored as yyyy-mm-dd";

  editor->Clear();
  EXPECT_EQ(editor->GetValues()->GetCount(), 0) << "Clear empties every control";
}

TEST_F(AttributeEditorTest, OtherNamesStayInTheGridAsTheyWere) {
  Define("Mood", akSingleLine);
  auto editor = Editor();
  // The standard name matches with case: "Mood" goes to its control, while "mood" is foreign and
  // lands in the grid.
  editor->SetValues(Lines({"mood=lower case is another attribute", "Mood=calm", "Tempo=fast"}));
  ASSERT_EQ(editor->OtherGrid()->rowCount(), 2);
  EXPECT_EQ(editor->OtherGrid()->item(0, 0)->text(), "mood");
  EXPECT_EQ(editor->OtherGrid()->item(1, 0)->text(), "Tempo");
  // Standard attributes are written first and the grid rows follow in their own order, so "Mood"
  // moves ahead of "mood" although it was read second.
  EXPECT_EQ(Texts(editor->GetValues()),
            (std::vector<std::string>{"Mood=calm", "mood=lower case is another attribute", "Tempo=fast"}));

  // A grid row named like a standard attribute overrides its control.
  editor->AddGridRow();
  // The two foreign names occupy rows 0 and 1, so the added row is 2. Column 0 holds the name and
  // column 1 the value.
  editor->OtherGrid()->item(2, 0)->setText("Mood");
  editor->OtherGrid()->item(2, 1)->setText("from the grid");
  EXPECT_EQ(editor->GetValues()->GetValue("Mood"), "from the grid");
}

TEST_F(AttributeEditorTest, WithoutStandardAttributesEverythingGoesToTheGrid) {
  auto editor = Editor();
  ASSERT_NE(editor->EmptyText(), nullptr);
  EXPECT_EQ(editor->EmptyText()->text(), "No standard attributes have been defined in the configuration.");
  editor->SetValues(Lines({"A=1", "B=2"}));
  EXPECT_EQ(editor->OtherGrid()->rowCount(), 2);
  EXPECT_EQ(Texts(editor->GetValues()), (std::vector<std::string>{"A=1", "B=2"}));
}

// Unlike the lookup of stored lines, this merge ignores case: "MOOD" from the database counts as
// taken by "Mood", and the configured kind wins over akCheck.
TEST_F(AttributeEditorTest, DatabaseAttributesJoinUnlessTheNameIsTaken) {
  Define("Mood", akSingleLine);
  auto database = CreateInstanceObject<TStandardAttributeList>(fInstance, true);
  for (const auto& [name, kind] : std::vector<std::pair<std::string, TAttributeKind>>{{"MOOD", akCheck}, {"Season", akSeason}}) {
    auto attribute = CreateInstanceObject<TStandardAttribute>(fInstance);
    attribute->SetName(name);
    attribute->SetKind(kind);
    database->Add(attribute);
  }
  // The last argument names the seasons from number 1 on; here only season 1 has a name.
  TEditAttributesForm editor(nullptr, fInstance, fList, database, {"Winter"});
  ASSERT_EQ(editor.Attributes().size(), 2u);
  EXPECT_EQ(editor.Attributes()[0].Kind, akSingleLine);
  EXPECT_EQ(editor.Attributes()[1].Name, "Season");
  auto* seasons = static_cast<QComboBox*>(editor.Attributes()[1].EditControl);
  // One entry ahead of the seasons plus eight seasons makes 9, so an item's index equals its
  // season number.
  ASSERT_EQ(seasons->count(), 9);
  EXPECT_EQ(seasons->itemText(1), "Winter");
  EXPECT_EQ(seasons->itemText(2), "Season 2") << "a season without a name shows its number";
}

// Joining and splitting must be inverse even for entries that contain the separator, quotes or
// spaces, and for an empty list. Splitting also skips empty parts, so doubled or trailing
// semicolons add no entries.
TEST(MultiCheckValue, EntriesReadBackWhatWasWritten) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"rock"},
      {"rock", "pop"},
      {"new wave", "a;b", "say \"hi\""},
  };
  for (const auto& entries : cases) EXPECT_EQ(SplitMultiCheckValue(JoinMultiCheckValue(entries)), entries);
  EXPECT_EQ(JoinMultiCheckValue({"rock", "pop"}), "rock;pop") << "plain entries keep the plain form";
  EXPECT_EQ(SplitMultiCheckValue("rock;;pop;"), (std::vector<std::string>{"rock", "pop"}));
}

// ---------------------------------------------------------------- the online search

std::string JSONAnswer(int iStatus, const std::string& iBody) {
  // Content-Length counts bytes, which is what size() returns for a std::string, so a body with
  // non-ASCII text is still announced correctly.
  return "HTTP/1.1 " + std::to_string(iStatus) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(iBody.size()) + "\r\nConnection: close\r\n\r\n" + iBody;
}

TEST(TrackSearchReply, SongsBecomeChoicesInReplyOrder) {
  // Only entries of kind "song" become choices; the collection and the music video are left out.
  // ID 11 occurs twice and gives a single choice, which stands first but carries the caption of
  // the later entry, "One (Live)" from "Live".
  const auto choices = ParseTrackSearchReply(R"json({"resultCount":4,"results":[
    {"wrapperType":"track","kind":"song","trackId":11,"artistName":"Ann","trackName":"One","collectionName":"First"},
    {"wrapperType":"collection","collectionId":5,"artistName":"Ann"},
    {"wrapperType":"track","kind":"music-video","trackId":12,"artistName":"Ann","trackName":"Clip"},
    {"wrapperType":"track","kind":"song","trackId":13,"artistName":"Ann","trackName":"Two","collectionName":"First"},
    {"wrapperType":"track","kind":"song","trackId":11,"artistName":"Ann","trackName":"One (Live)","collectionName":"Live"}]})json");
  EXPECT_EQ(choices, (std::vector<TTrackChoice>{{"11", "Ann - One (Live) (Live)"}, {"13", "Ann - Two (First)"}}));

  // A missing key, an array at the top level and a "results" that is no array all end in the same
  // message. An empty results array is a different matter: the search reports that as no matches.
  for (const char* bad : {R"json({"resultCount":0})json", R"json([1,2])json", R"json({"results":"none"})json"}) {
    try {
      ParseTrackSearchReply(bad);
      ADD_FAILURE() << bad;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "results not found in JSON") << bad;
    }
  }
  EXPECT_ANY_THROW(ParseTrackSearchReply("<html>not json</html>"));
}

// Spaces become "+", while "/" and "&" are percent-encoded so that they cannot split the address.
// If the configured address already has a query, the term is appended with "&" instead of "?".
TEST(TrackSearchAddress, TheTermIsArtistAndTitleEncoded) {
  EXPECT_EQ(TrackSearchURL("https://search.example/search", "AC/DC", "T.N.T. & more"),
            "https://search.example/search?term=AC%2FDC+T.N.T.+%26+more");
  EXPECT_EQ(TrackSearchURL("http://h/search?country=de", "A", "B"), "http://h/search?country=de&term=A+B");
}

TEST_F(AttributeEditorTest, SearchOffersTheSongsAndWritesTheChosenID) {
  TOneResponseServer server(JSONAnswer(200, R"json({"results":[
    {"wrapperType":"track","kind":"song","trackId":101,"artistName":"Ann","trackName":"One","collectionName":"First"},
    {"wrapperType":"track","kind":"song","trackId":102,"artistName":"Ann","trackName":"One","collectionName":"Best Of"}]})json"));
  // The server's address is known only once it exists, so the setting is written per test, before
  // the search starts.
  fConfig->WriteString("gui", "AttributeEditor", "TrackSearchURL", server.Host() + "/search");
  Define("Track", akITunesTrackID);
  auto editor = Editor();
  const TAttributeInfo* track = editor->FindAttribute("Track");
  ASSERT_NE(track, nullptr);
  EXPECT_FALSE(track->Button->isEnabled()) << "no item, no search";
  editor->SetItem(Song("Ann", "One"));
  ASSERT_TRUE(track->Button->isEnabled());

  std::vector<std::string> offered;
  // Takes the place of the selection dialog. Setting ioIndex to 1 picks the second caption and
  // returning true accepts it, so the field must end up with ID 102.
  SetSelectSingleItemHandler([&](const std::string& iTitle, const std::vector<std::string>& iCaptions, int& ioIndex) {
    EXPECT_EQ(iTitle, "Select Item");
    offered = iCaptions;
    ioIndex = 1;
    return true;
  });
  QTest::mouseClick(track->Button, Qt::LeftButton);
  EXPECT_FALSE(track->Button->isEnabled()) << "one search at a time";
  // The click only starts the search. The checks below read the field as soon as SearchRunning
  // turns false, so the reply must have been fully handled by then.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !editor->SearchRunning(); }));
  EXPECT_EQ(offered, (std::vector<std::string>{"Ann - One (First)", "Ann - One (Best Of)"}));
  EXPECT_EQ(static_cast<QLineEdit*>(track->EditControl)->text(), "102");
  EXPECT_TRUE(track->Button->isEnabled());
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0], "GET /search?term=Ann+One HTTP/1.1");
}

TEST_F(AttributeEditorTest, SearchFailuresAreToldAndLeaveTheIDAlone) {
  struct Case {
    const char* Name;
    std::string Answer;
    std::string Told;
  };
  // Told is searched for as a part of the message. For the body that is not JSON only the prefix
  // is given, which leaves the detail behind it open.
  const std::vector<Case> cases = {
      {"no match", JSONAnswer(200, R"json({"resultCount":0,"results":[]})json"), "No matches found."},
      {"no results", JSONAnswer(200, R"json({"errorMessage":"Invalid term"})json"),
       "Invalid reply: results not found in JSON"},
      {"not JSON", JSONAnswer(200, "<html>maintenance</html>"), "Invalid reply: "},
      {"HTTP error", JSONAnswer(503, "busy"), "503"},
  };
  Define("Track", akITunesTrackID);
  for (const auto& c : cases) {
    TOneResponseServer server(c.Answer);
    fConfig->WriteString("gui", "AttributeEditor", "TrackSearchURL", server.Host() + "/search");
    // A new scope in each round starts with no recorded boxes, so the count of one below belongs
    // to this case alone. It is declared before the editor and therefore outlives it.
    TDialogServiceScope dialogs;
    bool asked = false;
    // The handler would accept a choice if it were called, so a wrongly opened selection shows up
    // in the flag.
    SetSelectSingleItemHandler([&](const std::string&, const std::vector<std::string>&, int&) {
      asked = true;
      return true;
    });
    auto editor = Editor();
    editor->SetValues(Lines({"Track=555"}));
    editor->SetItem(Song("Nobody", "Known"));
    // The argument is the attribute's index; "Track" is the only one defined, so it is 0.
    editor->Search(0);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !editor->SearchRunning(); })) << c.Name;
    EXPECT_FALSE(asked) << c.Name;
    ASSERT_EQ(dialogs->MessageBoxes.size(), 1u) << c.Name;
    EXPECT_NE(dialogs->MessageBoxes[0].Text.find(c.Told), std::string::npos)
        << c.Name << ": " << dialogs->MessageBoxes[0].Text;
    EXPECT_EQ(editor->GetValues()->GetValue("Track"), "555") << c.Name;
  }
}

TEST_F(AttributeEditorTest, ASilentServerEndsTheSearchAtItsTimeOut) {
  // A listening socket that never answers: the request is taken, no reply comes.
  const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero from the initialization, which lets the system choose a free one and
  // keeps parallel runs from colliding.
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // getsockname reads this length and fills in the chosen port, which the address below needs.
  // After listen the system completes connections by itself, so the client connects although
  // accept is never called, and then waits for a reply.
  socklen_t length = sizeof address;
  ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
  ::listen(silent, 4);
  fConfig->WriteString("gui", "AttributeEditor", "TrackSearchURL",
                       "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/search");
  TDialogServiceScope dialogs;
  Define("Track", akITunesTrackID);
  auto editor = Editor();
  // Set before the search starts, so that this request already runs with the short limit.
  editor->SetSearchTimeout(300);
  editor->SetItem(Song("Ann", "One"));
  editor->Search(0);
  EXPECT_TRUE(editor->SearchRunning()) << "the window does not wait for the network";
  // The worker ends the request by its time-out. The loop sleeps until an
  // event comes; a heartbeat keeps it from waiting for ever should none come.
  QTimer heartbeat;
  // The wait is for real time to pass on the worker, which a fixed number of non-blocking rounds
  // could use up too early. With a tick every 50 ms and no other events, 2000 rounds last about
  // 100 seconds.
  heartbeat.start(50);
  bool ended = false;
  for (int round = 0; round < 2000 && !(ended = !editor->SearchRunning()); ++round)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  ::close(silent);
  // Checked only after the socket is closed, because a failed ASSERT leaves the test at once.
  ASSERT_TRUE(ended);
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(dialogs->MessageBoxes[0].Icon, mbiError);
}

}  // namespace
}  // namespace skarvel::test

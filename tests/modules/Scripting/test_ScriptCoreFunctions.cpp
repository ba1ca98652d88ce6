// The core functions that reach outside the script: programs started without
// a shell, mail through a loopback SMTP server, FTP through a loopback FTP
// server, files found by a mask, regular expressions and the HTTP variants.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/lists/StringsInterface.h"
#include "EchoServerSupport.h"
#include "Mail/MailTestServer.h"
#include "ScriptingTestSupport.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptDatabase.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Playlist/FileManagerInterface.h"
#include "modules/Scripting/ScriptHost.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

class ScriptCoreFunctionsTest : public ScriptingFixture {
protected:
  // A host for the source (a main block is added), as if the script were a file in the root folder.
  std::unique_ptr<TSkarvelScript> Host(const std::string& iSource) {
    auto host = std::make_unique<TSkarvelScript>(Instance(), nullptr);
    host->SetSource(iSource + "\nbegin end.", (fRoot / "scripts" / "core.sks").string());
    host->Compile();
    return host;
  }
  std::string Text(TSkarvelScript& iHost, const std::string& iName, std::vector<script::Value> iArgs = {}) {
    return iHost.Call(iName, std::move(iArgs)).ToUtf8();
  }
  // The message of the script error the call ends with.
  std::string ErrorOf(TSkarvelScript& iHost, const std::string& iName, std::vector<script::Value> iArgs = {}) {
    try {
      iHost.Call(iName, std::move(iArgs));
    } catch (const script::EScriptError& e) {
      return e.Message;
    }
    return "(no error)";
  }
  static std::vector<std::string> Lines(const IStringsPtr& iList) {
    std::vector<std::string> lines;
    for (int i = 0; iList && i < iList->GetCount(); ++i) lines.push_back(iList->GetItem(i));
    return lines;
  }
  static void Touch(const fs::path& iFile) {
    fs::create_directories(iFile.parent_path());
    std::ofstream(iFile) << iFile.filename().string();
  }
  // A started program writes its file on its own time: waits for it, at most 10 s.
  static bool AppearsSoon(const fs::path& iFile) {
    for (int i = 0; i < 1000 && !fs::exists(iFile); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(iFile);
  }
};

// ---------------------------------------------------------------- programs

TEST_F(ScriptCoreFunctionsTest, ProgramsGetTheirParametersAsArgumentsNeverThroughAShell) {
  const fs::path dir = fRoot / "made";
  fs::create_directories(dir);
  auto host = Host(R"(
procedure Go(iDir: string);
begin
  ShellExecute('touch', '"' + iDir + '/made by script" ' + iDir + '/a;touch ' + iDir + '/$(id)');
end;
procedure GoHidden(iDir: string);
begin
  ShellExecuteHidden('touch', iDir + '/hidden`id`');
end;)");
  host->Call("Go", {script::Value::Str8(dir.string())});
  host->Call("GoHidden", {script::Value::Str8(dir.string())});
  ASSERT_TRUE(AppearsSoon(dir / "made by script"));
  ASSERT_TRUE(AppearsSoon(dir / "hidden`id`"));
  ASSERT_TRUE(AppearsSoon(dir / "$(id)"));
  // a shell would have run the second touch and the substitution
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"made by script", "a;touch", "$(id)", "hidden`id`"}));
}

TEST_F(ScriptCoreFunctionsTest, AProgramThatCannotStartRaisesIntoTheScript) {
  auto host = Host("procedure Go; begin ShellExecute('skarvel-no-such-program', '-x'); end;");
  EXPECT_EQ(ErrorOf(*host, "Go"), "Cannot start \"skarvel-no-such-program\": No such file or directory");
}

TEST_F(ScriptCoreFunctionsTest, DocumentsAndAddressesOpenWithTheDesktopsHandler) {
  const fs::path document = fRoot / "notes.txt";
  Touch(document);
  const struct {
    std::string Program, Parameters;
    std::vector<std::string> Arguments;
  } cases[] = {
      {"touch", R"(a "b c" d\"e)", {"touch", "a", "b c", "d\"e"}},
      {"/bin/echo", "", {"/bin/echo"}},
      {document.string(), "ignored", {"xdg-open", document.string()}},
      {"https://example.org/a b", "", {"xdg-open", "https://example.org/a b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptShellArguments(c.Program, c.Parameters), c.Arguments) << c.Program;
}

// ---------------------------------------------------------------- mail and FTP

TEST_F(ScriptCoreFunctionsTest, SendMailUsesTheConfiguredAccountAndRaisesItsFailures) {
  mailtest::TServerConfig config;
  mailtest::TTestSMTPServer server(config);
  auto settings = Instance().GetConfig();
  settings->WriteString("Skarvel", "SMTP", "Host", "127.0.0.1");
  settings->WriteInteger("Skarvel", "SMTP", "Port", server.Port());
  settings->WriteString("Skarvel", "SMTP", "SenderAddress", "studio@skarvel.example");
  settings->WriteString("Skarvel", "SMTP", "DefaultRecipient", "news@example.org");
  auto host = Host("procedure Send(iTo: string); begin SendMail(iTo, 'Hourly report', 'All players ran.'); end;");
  host->Call("Send", {script::Value::Str8("")});
  host->Call("Send", {script::Value::Str8("anna@example.org")});
  auto sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].Recipients, std::vector<std::string>{"news@example.org"});
  EXPECT_EQ(sessions[1].Recipients, std::vector<std::string>{"anna@example.org"});
  for (const auto& session : sessions) {
    EXPECT_TRUE(session.Delivered);
    auto message = mailtest::ParseMessage(session.Data);
    EXPECT_EQ(message.Header("Subject"), "Hourly report");
    EXPECT_EQ(message.Body, "All players ran.\r\n");
  }
  // nobody listens any more on a port taken and let go
  int closedPort = 0;
  {
    mailtest::TTestSMTPServer gone(config);
    closedPort = gone.Port();
  }
  settings->WriteInteger("Skarvel", "SMTP", "Port", closedPort);
  EXPECT_NE(ErrorOf(*host, "Send", {script::Value::Str8("")}), "(no error)");
}

TEST_F(ScriptCoreFunctionsTest, FTPGetFetchesOneFileBesideTheScript) {
  Touch(fRoot / "served" / "shows" / "news.txt");
  TServerProcess server(FindPython("pyftpdlib"), {ServerScript("ftp_server.py"), (fRoot / "served").string()});
  ASSERT_NE(server.Port(), 0) << "the loopback FTP server (python3-pyftpdlib) did not start";
  auto host = Host(R"(
procedure Fetch(iPort: integer; iRemote: string);
begin
  FTPGet('127.0.0.1', iPort, 'skarvel', 'secret', iRemote, 'fetched/news.txt');
end;)");
  fs::create_directories(fRoot / "scripts" / "fetched");
  host->Call("Fetch", {script::Value::Int(server.Port()), script::Value::Str8("/shows/news.txt")});
  std::ifstream in(fRoot / "scripts" / "fetched" / "news.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "news.txt");
  fs::remove(fRoot / "scripts" / "fetched" / "news.txt");
  EXPECT_NE(ErrorOf(*host, "Fetch", {script::Value::Int(server.Port()), script::Value::Str8("/shows/none.txt")}), "(no error)");
  EXPECT_FALSE(fs::exists(fRoot / "scripts" / "fetched" / "news.txt"));
}

// ---------------------------------------------------------------- files and text

TEST_F(ScriptCoreFunctionsTest, FindFilesWalksFolderByFolderAndSkipsTheMetadataFolders) {
  const fs::path top = fRoot / "scripts" / "library";
  for (const char* name : {"a.MP3", ".hidden.mp3", "b.txt", "sub/c.mp3", "sub/deeper/d.mp3", "other/e.mp3",
                           ".AppleDouble/f.mp3", "$RECYCLE.BIN/g.mp3", "[x]/h.mp3"})
    Touch(top / name);
  fs::create_directories(top / "folder.mp3");
  auto host = Host(R"(
function Find(iPattern: string; iRecursive: boolean): IStrings;
begin
  Result := FindFiles(iPattern, iRecursive);
end;)");
  auto found = [&](const std::string& iPattern, bool iRecursive) {
    return Lines(std::dynamic_pointer_cast<IStrings>(
        ScriptObjectOf(host->Call("Find", {script::Value::Str8(iPattern), script::Value::Bool(iRecursive)}))));
  };
  auto level = [&](std::vector<std::string> iLines, size_t iFrom, size_t iCount) {
    std::set<std::string> names;
    for (size_t i = iFrom; i < iFrom + iCount && i < iLines.size(); ++i) names.insert(fs::relative(iLines[i], top).string());
    return names;
  };
  // relative to the script's folder; letter case of the mask does not matter, hidden files count
  auto flat = found("library/*.mp3", false);
  EXPECT_EQ(level(flat, 0, 9), (std::set<std::string>{"a.MP3", ".hidden.mp3"}));
  EXPECT_EQ(flat.size(), 2u);
  auto deep = found((top / "*.mp3").string(), true);
  ASSERT_EQ(deep.size(), 6u);
  EXPECT_EQ(level(deep, 0, 2), (std::set<std::string>{"a.MP3", ".hidden.mp3"}));
  EXPECT_EQ(level(deep, 2, 3), (std::set<std::string>{"sub/c.mp3", "other/e.mp3", "[x]/h.mp3"}));
  EXPECT_EQ(level(deep, 5, 1), (std::set<std::string>{"sub/deeper/d.mp3"}));
  // "?" is one character, brackets are plain characters
  EXPECT_EQ(level(found((top / "?.txt").string(), false), 0, 9), (std::set<std::string>{"b.txt"}));
  EXPECT_EQ(level(found((top / "[x]" / "*").string(), false), 0, 9), (std::set<std::string>{"[x]/h.mp3"}));
  EXPECT_TRUE(found((top / "nothing" / "*").string(), true).empty());
}

TEST_F(ScriptCoreFunctionsTest, PregMatchGivesTheWholeMatchAndEveryGroupOrAnEmptyList) {
  auto host = Host(R"(
function Match(iPattern, iText: string): string;
var m: IStrings; i: integer;
begin
  if preg_match(iPattern, iText, m) then Result := 'yes' else Result := 'no';
  for i := 0 to m.GetCount - 1 do Result := Result + '|' + m.GetItem(i);
end;)");
  const struct {
    std::string Pattern, Text, Result;
  } cases[] = {
      {R"((\d+)-(\d+))", "call 12-34 now", "yes|12-34|12|34"},
      {R"(^(\w+)\s(?:and)\s(\w+)$)", "news and weather", "yes|news and weather|news|weather"},
      {"(x)?y", "y", "yes|y|"},
      {R"(\d{3})", "12-34", "no"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text(*host, "Match", {script::Value::Str8(c.Pattern), script::Value::Str8(c.Text)}), c.Result) << c.Pattern;
  EXPECT_NE(ErrorOf(*host, "Match", {script::Value::Str8("(unclosed"), script::Value::Str8("x")}), "(no error)");
}

TEST_F(ScriptCoreFunctionsTest, WrapTextBreaksAfterBlanksHyphensAndTabs) {
  const struct {
    std::string Line;
    int MaxCol;
    std::string Wrapped;
  } cases[] = {
      {"aaa bbb ccc", 5, "aaa \r\nbbb \r\nccc"},
      {"news-and-weather", 6, "news-\r\nand-\r\nweather"},
      {"short", 10, "short"},
      {"unbreakable", 4, "unbreakable"},
      {"ab cd\nef gh", 3, "ab \r\ncd\nef \r\ngh"},
  };
  for (const auto& c : cases) EXPECT_EQ(ScriptWrapText(c.Line, c.MaxCol), c.Wrapped) << c.Line;
  auto host = Host("function Wrap: string; begin Result := WrapText('one two', 3); end;");
  EXPECT_EQ(Text(*host, "Wrap"), "one \r\ntwo");
}

TEST_F(ScriptCoreFunctionsTest, MemoryFiguresAreBytes) {
  auto host = Host("function Memory: string; begin Result := GetAllocatedMemory + '|' + GetLargestFreeBlock; end;");
  const std::string text = Text(*host, "Memory");
  unsigned long long allocated = 0, largest = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "%llu bytes|%llu bytes", &allocated, &largest), 2) << text;
  EXPECT_GT(allocated, 0u);
  EXPECT_GT(largest, 0u);
}

TEST_F(ScriptCoreFunctionsTest, NextItemsAndTraversalFollowTheOnAirPlaylist) {
  StartPlayout();
  auto control = Playout()->GetEngineObject()->GetPlaybackControl(0);
  std::vector<IPlaylistItemPtr> items;
  for (auto type : {pitMusic, pitJingle, pitMusic, pitBreak, pitJingle}) {
    auto item = SineItem(400, 1.0);
    item->SetItemType(type);
    item->SetTitle("item " + std::to_string(items.size()));
    items.push_back(item);
    control->Add(item);
  }
  auto host = Host(R"(
var Titles: string;
procedure Collect(iItem: IPlaylistItem);
begin
  Titles := Titles + iItem.GetTitle + ';';
end;
function Next(iItem: IPlaylistItem): string;
begin
  Titles := '';
  TraversePlaylist(GetNextItems(iItem, [pitMusic, pitBreak]), False, Collect);
  Result := Titles;
end;
function All: string;
begin
  Titles := '';
  TraversePlaylist(Playlist(0), True, @Collect);
  Result := Titles;
end;)");
  auto item = [&](size_t i) { return ScriptObjectValue(items[i], "IPlaylistItem"); };
  EXPECT_EQ(Text(*host, "Next", {item(1)}), "item 1;item 2;item 3;");
  EXPECT_EQ(Text(*host, "Next", {item(4)}), "item 4;");
  // an item that is not on air stands alone
  auto stranger = SineItem(500, 1.0);
  stranger->SetTitle("elsewhere");
  EXPECT_EQ(Text(*host, "Next", {ScriptObjectValue(stranger, "IPlaylistItem")}), "elsewhere;");
  const std::string all = Text(*host, "All");
  for (size_t i = 0; i < items.size(); ++i) EXPECT_NE(all.find("item " + std::to_string(i) + ";"), std::string::npos) << all;
}

TEST_F(ScriptCoreFunctionsTest, TheCartwallIsTheEnginesAndShowsItsPlayers) {
  StartPlayout();
  auto cart = AddCart(600, 1.0);
  ASSERT_TRUE(cart);
  auto host = Host(R"(
function Describe: string;
var States: TCartwallPlayerStateInfoArray; p: TPoint;
begin
  Cartwall.GetActivePagePlayerStates(States);
  p := Cartwall.IndexToPosition(1);
  Result := IntToStr(Cartwall.GetGridWidth) + 'x' + IntToStr(Cartwall.GetGridHeight) + ' ' +
    IntToStr(Length(States)) + ' ' + States[0].Title + ' ' + IntToStr(p.X) + ',' + IntToStr(p.Y);
  if coLogging in Cartwall.GetOptions then Result := Result + ' logging';
end;
procedure Switch; begin Cartwall.SetOnAirMode(oamPFL); end;)");
  auto cartwall = Cartwall();
  const auto states = [&] {
    TCartwallPlayerStateInfoArray s;
    cartwall->GetActivePagePlayerStates(s);
    return s;
  }();
  ASSERT_FALSE(states.empty());
  const TGridPoint second = cartwall->IndexToPosition(1);
  EXPECT_EQ(Text(*host, "Describe"),
            std::to_string(cartwall->GetGridWidth()) + "x" + std::to_string(cartwall->GetGridHeight()) + " " +
                std::to_string(states.size()) + " " + states[0].Title + " " + std::to_string(second.X) + "," +
                std::to_string(second.Y) + (cartwall->GetOptions().Contains(coLogging) ? " logging" : ""));
  host->Call("Switch");
  EXPECT_EQ(cartwall->GetOnAirMode(), oamPFL);
}

TEST_F(ScriptCoreFunctionsTest, DatabasesAreChosenByIndexAndTheChoiceStaysWithTheScript) {
  auto list = Instance().GetDatabases();
  ASSERT_TRUE(list);
  std::vector<IDatabasePtr> added;
  for (const char* name : {"first.sks", "second.sks"}) {
    auto database = std::dynamic_pointer_cast<TScriptDatabase>(Instance().GetFactory().CreateObjectByClassID(IDatabase::IID, "Script"));
    ASSERT_TRUE(database);
    database->SetFilename(name);
    list->Add(database);
    added.push_back(database);
  }
  const int count = list->GetCount();
  auto host = Host(R"(
function Count: integer; begin Result := DatabaseCount; end;
function Select(i: integer): boolean; begin Result := SelectDatabase(i); end;
function Current: string; begin Result := CurrentDatabase.GetUniqueID; end;
function At(i: integer): string; begin Result := Database(i).GetUniqueID; end;)");
  EXPECT_EQ(host->Call("Count").i, count);
  EXPECT_EQ(Text(*host, "At", {script::Value::Int(count - 1)}), "script:second.sks");
  EXPECT_TRUE(host->Call("Select", {script::Value::Int(count - 2)}).i);
  EXPECT_EQ(Text(*host, "Current"), "script:first.sks");
  // a choice beyond the list changes nothing
  EXPECT_FALSE(host->Call("Select", {script::Value::Int(count)}).i);
  EXPECT_FALSE(host->Call("Select", {script::Value::Int(-1)}).i);
  EXPECT_EQ(Text(*host, "Current"), "script:first.sks");
  EXPECT_EQ(ErrorOf(*host, "At", {script::Value::Int(count)}), "Invalid database " + std::to_string(count));
  // another script starts from the first database again
  auto other = Host("function Current: string; begin Result := CurrentDatabase.GetUniqueID; end;");
  EXPECT_EQ(Text(*other, "Current"), list->GetItem(0)->GetUniqueID());
  for (const auto& database : added) list->Remove(database);
}

// A database of a database server: resolves "dbserver:" references for the purposes it serves.
class TResolvingDatabase : public TScriptDatabase, public virtual IDBClientDatabase {
public:
  TResolvingDatabase(IInstanceData& iInstance, std::string iPrefix, TAudioPurpose iPurpose)
      : TScriptDatabase(iInstance), fPrefix(std::move(iPrefix)), fPurpose(iPurpose) {}
  bool ResolveDBUrl(const std::string& iURL, TAudioPurpose iPurpose, bool, std::string& oURL) override {
    if (iPurpose != fPurpose || iURL.rfind("dbserver:", 0) != 0) return false;
    oURL = fPrefix + iURL.substr(9);
    return true;
  }
  bool GetFileDate(const std::string&, TDateTime&) override { return false; }

private:
  std::string fPrefix;
  TAudioPurpose fPurpose;
};

TEST_F(ScriptCoreFunctionsTest, DatabaseServerReferencesResolveThroughTheFirstDatabaseThatCan) {
  auto list = Instance().GetDatabases();
  ASSERT_TRUE(list);
  auto plain = CreateInstanceObject<TScriptDatabase>(Instance());
  auto pfl = CreateInstanceObject<TResolvingDatabase>(Instance(), "http://pfl.example/", apPFL);
  auto air = CreateInstanceObject<TResolvingDatabase>(Instance(), "http://air.example/", apOnAir);
  auto air2 = CreateInstanceObject<TResolvingDatabase>(Instance(), "http://second.example/", apOnAir);
  for (const IInterfacePtr& database : std::vector<IInterfacePtr>{plain, pfl, air, air2}) list->Add(database);
  auto host = Host(R"(
function Resolve(iURL: string; iPurpose: TAudioPurpose): string;
var URL: string;
begin
  URL := 'untouched';
  if ResolveDBServerURL(iURL, iPurpose, URL) then Result := 'yes ' + URL else Result := 'no ' + URL;
end;)");
  const struct {
    std::string Reference;
    TAudioPurpose Purpose;
    std::string Result;
  } cases[] = {
      {"dbserver:music/a.mp3", apOnAir, "yes http://air.example/music/a.mp3"},
      {"dbserver:music/a.mp3", apPFL, "yes http://pfl.example/music/a.mp3"},
      {"dbserver:music/a.mp3", apVT, "no "},
      {"/local/a.mp3", apOnAir, "no "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Text(*host, "Resolve", {script::Value::Str8(c.Reference), script::Value::Int(c.Purpose)}), c.Result) << c.Reference;
  for (const IInterfacePtr& database : std::vector<IInterfacePtr>{plain, pfl, air, air2}) list->Remove(database);
}

// ---------------------------------------------------------------- HTTP

class ScriptHTTPFunctionsTest : public ScriptCoreFunctionsTest {
protected:
  void SetUp() override {
    ScriptCoreFunctionsTest::SetUp();
    ASSERT_NE(fServer.Port(), 0) << "the loopback HTTP server (python3) did not start";
  }
  boost::json::object Echo(TSkarvelScript& iHost, const std::string& iName) {
    return EchoAnswer(Text(iHost, iName, {script::Value::Str8(fServer.URL("/echo"))}));
  }
  TServerProcess fServer{FindPython("http.server"), {ServerScript("http_server.py")}};
};

TEST_F(ScriptHTTPFunctionsTest, RequestsCarryTheirHeadersFieldsAndBodies) {
  auto host = Host(R"(
function Headers: IStrings;
begin
  Result := Factory.CreateStrings;
  Result.Add('X-Station=Nord');
end;
function GetEx(iURL: string): string; begin Result := HTTPGetEx(iURL, Headers); end;
function Post(iURL: string): string; begin Result := HTTPPost(iURL, 'title=Morning Show' + #13#10 + 'slot=6&7'); end;
function PostRaw(iURL: string): string; begin Result := HTTPPostRaw(iURL, 'text/csv', 'a;b'); end;
function PutRaw(iURL: string): string; begin Result := HTTPPutRaw(iURL, 'application/xml', '<x/>', Headers); end;)");
  auto get = Echo(*host, "GetEx");
  EXPECT_EQ(get.at("method").as_string(), "GET");
  EXPECT_EQ(EchoHeader(get, "X-Station"), "Nord");
  auto post = Echo(*host, "Post");
  EXPECT_EQ(post.at("method").as_string(), "POST");
  EXPECT_EQ(post.at("body").as_string(), "title=Morning+Show&slot=6%267");
  auto raw = Echo(*host, "PostRaw");
  EXPECT_EQ(raw.at("body").as_string(), "a;b");
  EXPECT_EQ(EchoHeader(raw, "Content-Type"), "text/csv");
  auto put = Echo(*host, "PutRaw");
  EXPECT_EQ(put.at("method").as_string(), "PUT");
  EXPECT_EQ(put.at("body").as_string(), "<x/>");
  EXPECT_EQ(EchoHeader(put, "Content-Type"), "application/xml");
  EXPECT_EQ(EchoHeader(put, "X-Station"), "Nord");
}

}  // namespace
}  // namespace skarvel::test

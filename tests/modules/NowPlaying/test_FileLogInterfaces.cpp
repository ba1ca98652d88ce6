// The file and XML now-playing outputs, fed through the logger.
#include "NowPlayingTestSupport.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Tests the outputs that write files: plain text lines and XML documents. Each test configures
// outputs from Key=Value sections, starts and stops items through the logger, settles or advances
// the test clock, and then compares the files on disk. Between them they cover filtering,
// encoding, file names built from item data, older setting names and failures.
class FileLogInterfacesTest : public NowPlayingFixture {
protected:
  // Ends every line with CR LF, the last one included, so one empty format gives just a line end.
  std::string Crlf(std::initializer_list<std::string> iLines) {
    std::string result;
    for (const auto& line : iLines) result += line + "\r\n";
    return result;
  }
};

}  // namespace

TEST_F(FileLogInterfacesTest, EventsPassTheFiltersIntoTheLogFile) {
  const auto file = Path("logs/plays.log");
  ConfigureOutputs({"Type=File\nFilename=" + file.string() +
                    "\nFormat=%b|%a\nScope=OnStart,OnStop,NotPlaying\nIncludeItemTypes=Music\n"
                    "Regions=0, 2\nNotPlayingDelay=5\n"});
  auto song = Item("Anna", "Song");
  auto jingle = Item("Station", "Jingle", pitJingle);
  auto regional = Item("Ben", "Regional");
  auto otherRegion = Item("Carl", "Elsewhere");
  auto offAir = Item("Dora", "Off air");
  Start(song);
  Start(jingle);              // type not included
  Start(regional, 2);
  Start(otherRegion, 1);      // region not included
  Start(offAir, 0, false);    // off air
  Settle();
  // Of these three stops the regional item's is the one logged. The others fail the region and
  // on-air filters just as their starts did.
  Stop(regional);
  Stop(otherRegion);
  Stop(offAir);
  Stop(song);  // the jingle still plays, but it is not included: nothing included plays now
  // NotPlayingDelay is in seconds and the clock in milliseconds, so the event is due at 5000. The
  // file is read at 4999 to show that it does not come early.
  fClock->Advance(4999);
  const std::string before = ReadFile(file);
  fClock->Advance(1);
  const std::string expected = Crlf({"Song|Anna", "Regional|Ben", "Regional|Ben", "Song|Anna"});
  EXPECT_EQ(before, expected);
  // The not-playing event lists no items, so the placeholders have none to describe.
  EXPECT_EQ(ReadFile(file), expected + Crlf({"|"}));
  Stop(jingle);
  fClock->Advance(10000);
  EXPECT_EQ(ReadFile(file), expected + Crlf({"|"}));  // an excluded stop arms nothing
}

TEST_F(FileLogInterfacesTest, OverwriteKeepsOnlyTheLatestLine) {
  const auto file = Path("now.txt");
  ConfigureOutputs({"Type=File\nFilename=" + file.string() + "\nFormat=%a - %b\nOverwrite=on\nUTF8Encoding=on\n"});
  Start(Item("Anna", "First"));
  Start(Item("Ben", "Second"));
  Settle();
  EXPECT_EQ(ReadFile(file), "Ben - Second\r\n");
}

TEST_F(FileLogInterfacesTest, EncodingIsPerLineAndFormatMayBeEmpty) {
  const auto ansi = Path("ansi.log");
  const auto utf8 = Path("utf8.log");
  const auto empty = Path("empty.log");
  ConfigureOutputs({"Type=File\nFilename=" + ansi.string() + "\nFormat=%b\n",
                    "Type=File\nFilename=" + utf8.string() + "\nFormat=%b\nUTF8Encoding=on\n",
                    "Type=File\nFilename=" + empty.string() + "\n"});
  // The last letter is two bytes in UTF-8 (C3 A9) and one byte in the ANSI code page (E9).
  Start(Item("X", "Caf\xC3\xA9"));
  Settle();
  // An ANSI file goes on in UTF-8 when the setting changes.
  auto values = Output(0)->GetConfig();
  // Only the first output changes. Its existing line is not converted, so the file ends up with
  // one line in each encoding.
  values->WriteOnOff("UTF8Encoding", true);
  Output(0)->SetConfig(values);
  Start(Item("X", "Caf\xC3\xA9"));
  Settle();
  EXPECT_EQ(ReadFile(ansi), "Caf\xE9\r\nCaf\xC3\xA9\r\n");
  EXPECT_EQ(ReadFile(utf8), "Caf\xC3\xA9\r\nCaf\xC3\xA9\r\n");
  EXPECT_EQ(ReadFile(empty), "\r\n\r\n");
}

TEST_F(FileLogInterfacesTest, ItemDataCannotLeadTheFileOutOfItsFolder) {
  const auto folder = Path("out");
  ConfigureOutputs({"Type=File\nFilename=" + folder.string() + "/%a/%b.txt\nFormat=%b\nUTF8Encoding=on\n"});
  struct TCase {
    std::string Artist, Title, Expected;
  };
  // Slashes and backslashes that come from item data turn into underscores, and a folder name that
  // would be empty or ".." becomes "_". The slash written in the Filename setting still separates
  // folders.
  const std::vector<TCase> cases = {
      {"..", "../../escape", "_/.._.._escape.txt"},
      {"", "/etc/passwd", "_/_etc_passwd.txt"},
      {"A\\B", "x", "A_B/x.txt"},
  };
  for (const auto& c : cases) Start(Item(c.Artist, c.Title));
  Settle();
  std::vector<std::string> written;
  // Walks the whole test root, not just the output folder, so a file that got out would be listed
  // with a leading "..".
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fRoot))
    if (entry.is_regular_file()) written.push_back(std::filesystem::relative(entry.path(), folder).string());
  std::sort(written.begin(), written.end());
  std::vector<std::string> expected;
  for (const auto& c : cases) expected.push_back(c.Expected);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(written, expected);
  // The cleaning applies to the path alone. The logged line keeps the title as it was.
  EXPECT_EQ(ReadFile(folder / "_/.._.._escape.txt"), "../../escape\r\n");
}

TEST_F(FileLogInterfacesTest, DatePlaceholdersStartANewFileAndRelativeNamesUseTheCurrentFolder) {
  const auto previous = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back before the results are
  // checked.
  std::filesystem::current_path(fRoot);
  ConfigureOutputs({"Type=File\nFilename=days/%Y-%M-%D.log\nFormat=%b\n"});
  // The correction is a fraction of a day: 43199 / 86400 adds 11:59:59 to a clock that stands at
  // noon. The 1000 ms advance below then crosses midnight and changes the file name.
  fInstance->SetTimeCorrection((11 * 3600.0 + 59 * 60 + 59) / 86400.0);  // 23:59:59
  Start(Item("A", "Monday"));
  Settle();
  fClock->Advance(1000);
  Start(Item("A", "Tuesday"));
  Settle();
  std::filesystem::current_path(previous);
  EXPECT_EQ(ReadFile(Path("days/2026-12-12.log")), "Monday\r\n");
  EXPECT_EQ(ReadFile(Path("days/2026-12-13.log")), "Tuesday\r\n");
}

TEST_F(FileLogInterfacesTest, OlderSectionsKeepTheirFormats) {
  const auto stops = Path("stops.log");
  const auto starts = Path("starts.log");
  // StopFormat alone narrows the scope to stops. With an explicit Scope the StartFormat serves
  // both events, so the second file gets "start Song" twice.
  ConfigureOutputs({"Type=File\nFilename=" + stops.string() + "\nStopFormat=stop %b\n",
                    "Type=File\nFilename=" + starts.string() + "\nStartFormat=start %b\nScope=OnStart,OnStop\n"});
  EXPECT_EQ(Output(0)->GetScope(), TLoggingScopeOptions{lsoOnStop});
  auto song = Item("A", "Song");
  Start(song);
  Settle();
  Stop(song);
  Settle();
  EXPECT_EQ(ReadFile(stops), "stop Song\r\n");
  EXPECT_EQ(ReadFile(starts), "start Song\r\nstart Song\r\n");
}

TEST_F(FileLogInterfacesTest, XMLTemplatesExpandAttributesAndTextElements) {
  const auto file = Path("np.xml");
  // The mixed element has text and a child element, which is the case where the text is not
  // expanded.
  ConfigureOutputs({"Type=XML\nFilename=" + file.string() +
                    "\nXMLTemplate=<nowplaying artist=\"%a\"><title>%b</title><mixed>by %a<x/></mixed></nowplaying>\n"});
  Start(Item("Anna & Ben", "<Song>"));
  Settle();
  auto document = CreateXMLDocFromFile(file.string());
  auto root = document->GetDocumentElement();
  // Reading the values back through the parser shows that "&" and "<" were escaped in the file and
  // did not become markup.
  EXPECT_EQ(root->GetAttribute("artist"), "Anna & Ben");
  EXPECT_EQ(root->SelectNode("title")->GetNodeText(), "<Song>");
  EXPECT_NE(ReadFile(file).find("by %a"), std::string::npos);  // mixed content stays
  EXPECT_EQ(Output(0)->GetCaption(), "XML file (" + file.string() + ")");
}

TEST_F(FileLogInterfacesTest, ABrokenXMLTemplateOrAMissingFolderWritesNothing) {
  // The first template never closes its b element. The other two outputs differ in folders: the
  // XML output does not create a missing one, the text file output does.
  ConfigureOutputs({"Type=XML\nFilename=" + Path("broken.xml").string() + "\nXMLTemplate=<a><b></a>\n",
                    "Type=XML\nFilename=" + Path("missing/np.xml").string() + "\nXMLTemplate=<a>%b</a>\n",
                    "Type=File\nFilename=" + Path("made/np.log").string() + "\nFormat=%b\n"});
  Start(Item("A", "Song"));
  Settle();
  EXPECT_FALSE(std::filesystem::exists(Path("broken.xml")));
  EXPECT_FALSE(std::filesystem::exists(Path("missing")));
  EXPECT_EQ(ReadFile(Path("made/np.log")), "Song\r\n");
}

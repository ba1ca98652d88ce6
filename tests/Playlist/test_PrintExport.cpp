// Printable HTML that a real HTML parser reads back to the same texts, the
// extended page's start times and attribute columns, and custom text lines.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include "FormatFixtures.h"
#include "Playlist/PlaylistTextFiles.h"
#include "Playlist/PrintExport.h"

namespace skarvel::test {
namespace {

// The page as libxml2's HTML parser sees it: texts by element and class.
class TParsedPage {
 public:
  // The encoding is passed explicitly, so the bytes are read as UTF-8 whatever the page declares.
  // The options forbid network access and keep the parser from printing errors and warnings. The
  // URL is null because the page comes from memory.
  explicit TParsedPage(const std::string& iHTML) {
    fDocument = htmlReadMemory(iHTML.data(), static_cast<int>(iHTML.size()), nullptr, "utf-8",
                               HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    // Without a document there is nothing to walk. The element list then stays empty, and tests
    // can ask Parsed() to tell this from a page without matches.
    if (fDocument) Walk(xmlDocGetRootElement(fDocument));
  }
  // xmlFreeDoc accepts null, so a failed parse needs no check here.
  ~TParsedPage() { xmlFreeDoc(fDocument); }
  bool Parsed() const { return fDocument != nullptr; }
  // Text of every element with that name and class ("" for any class), in order.
  std::vector<std::string> Texts(const std::string& iElement, const std::string& iClass = "") const {
    std::vector<std::string> result;
    // The class is compared as the whole attribute text, not word by word. A cell with two classes
    // is found only by both, as in "itemattribute itemattribute-Mood".
    for (const auto& e : fElements)
      if (e.Name == iElement && (iClass.empty() || e.Class == iClass)) result.push_back(e.Text);
    return result;
  }
  size_t Count(const std::string& iElement) const { return Texts(iElement).size(); }

 private:
  struct TElement {
    std::string Name, Class, Text;
  };
  // Loops over the siblings and recurses into the children, so elements are collected in document
  // order with a parent before its content. The results of Texts() depend on this order.
  void Walk(xmlNodePtr iNode) {
    for (xmlNodePtr node = iNode; node; node = node->next) {
      // Text nodes and comments get no entry of their own. Their parent's content already includes
      // the text.
      if (node->type != XML_ELEMENT_NODE) continue;
      TElement element;
      element.Name = reinterpret_cast<const char*>(node->name);
      // xmlGetProp returns null for a missing attribute, which leaves Class empty. Otherwise it
      // returns a copy that the caller has to free.
      if (xmlChar* cls = xmlGetProp(node, BAD_CAST "class")) {
        element.Class = reinterpret_cast<const char*>(cls);
        xmlFree(cls);
      }
      // Includes the text of all descendants, so a cell also reports what its inner spans hold.
      // This too is a copy to be freed.
      if (xmlChar* text = xmlNodeGetContent(node)) {
        element.Text = reinterpret_cast<const char*>(text);
        xmlFree(text);
      }
      fElements.push_back(element);
      Walk(node->children);
    }
  }
  htmlDocPtr fDocument = nullptr;
  std::vector<TElement> fElements;
};

class PrintExport : public FormatsTestBase {
 protected:
  // Goes through a real file and returns its raw content, so the tests see exactly what was
  // written.
  std::string Export(const IPlaylistExporterPtr& iExporter, const IPlaylistPtr& iList, const std::string& iName) {
    iExporter->SavePlaylist(iList, Path(iName), nullptr);
    return Read(Path(iName));
  }
  std::shared_ptr<TDummyPlaylistItem> Dummy(const std::string& iTitle, double iDuration,
                                            const std::string& iArtist = "") {
    auto item = New<TDummyPlaylistItem>(iTitle);
    item->SetDuration(iDuration);
    item->SetArtist(iArtist);
    return item;
  }
  // Registers the attributes with the instance. The test of the extended page expects a column for
  // each of them, filled or not.
  void DefineAttributes(std::initializer_list<const char*> iNames) {
    for (const char* name : iNames) {
      auto attribute = New<TStandardAttribute>();
      attribute->SetName(name);
      fInstance.Attributes->Add(attribute);
    }
  }
};

TEST_F(PrintExport, TheEscapedTitleRoundTripsThroughAnHTMLParser) {
  // Combines markup characters, both kinds of quotes, two blanks in a row and characters outside
  // ASCII.
  const std::string title = "Rock & Roll  Show <live> \"quoted\" 'single' Café €";
  IPlaylistPtr list = NewList(title);
  list->Add(Dummy("<script>alert(1)</script> & more", 83, "A&B"));
  list->Add(Dummy("Plain", 3725));
  auto ramps = New<TFilePlaylistItem>("Ramps");
  ramps->SetDuration(200);
  // The cue-in isn't zero, so durations and ramps counted from the start of the file would give
  // other texts than those expected below.
  ramps->SetCuePosition(ptCueIn, 2);
  ramps->SetCuePosition(ptRamp1, 12);
  ramps->SetCuePosition(ptRamp2, 30);
  ramps->SetEndType("Fade \"<out>\"");
  list->Add(ramps);
  const std::string html = Export(New<THTMLPlaylistExporter>(), list, "page.html");

  // Checks the raw markup, because the parser would turn both a named entity and a plain character
  // into the same text.
  EXPECT_NE(html.find("<title>Rock &amp; Roll &nbsp;Show &lt;live&gt; &quot;quoted&quot; &apos;single&apos; "
                      "Caf&eacute; &euro;</title>"),
            std::string::npos);
  // The item title must not become an element. Its text still has to come back complete, which the
  // itemtitle check below proves.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  TParsedPage page(html);
  ASSERT_TRUE(page.Parsed());
  // The second of two blanks is a no-break space.
  const std::string expected = "Rock & Roll \xC2\xA0Show <live> \"quoted\" 'single' Café €";
  EXPECT_EQ(page.Texts("title"), std::vector<std::string>{expected});
  EXPECT_EQ(page.Texts("h1"), std::vector<std::string>{expected});
  EXPECT_EQ(page.Texts("span", "itemtitle"),
            (std::vector<std::string>{"<script>alert(1)</script> & more", "Plain", "Ramps"}));
  // Items without an artist still have the span, only empty, so the entries stay in step with the
  // rows.
  EXPECT_EQ(page.Texts("span", "itemartist"), (std::vector<std::string>{"A&B", "", ""}));
  EXPECT_EQ(page.Texts("td", "itemposition"), (std::vector<std::string>{"1", "2", "3"}));
  // 83 s is 0:01:23 and 3725 s is 1:02:05. The third item plays from its cue-in at 2 s to 200 s,
  // so it shows 198 s, 0:03:18.
  EXPECT_EQ(page.Texts("td", "itemduration"), (std::vector<std::string>{"0:01:23", "1:02:05", "0:03:18"}));
  // Both ramps count from the cue-in: 12 - 2 = 10 s and 30 - 2 = 28 s.
  EXPECT_EQ(page.Texts("td", "itemramp"), (std::vector<std::string>{"", "", "0:10/0:28"}));
  EXPECT_EQ(page.Texts("td", "itemending")[2], "Fade \"<out>\"");
  // One row for each item, so the plain page has no heading row in its table.
  EXPECT_EQ(page.Count("tr"), 3u);
  EXPECT_EQ(page.Texts("td", "itemstarttime").size(), 0u) << "the plain page has no start times";
}

TEST_F(PrintExport, AnUntitledPageIsCalledAfterItsBaseTimeOrUntitled) {
  IPlaylistPtr list = NewList();
  TParsedPage untitled(Export(New<THTMLPlaylistExporter>(), list, "u.html"));
  EXPECT_EQ(untitled.Texts("title"), std::vector<std::string>{"Untitled"});
  EXPECT_EQ(untitled.Texts("h1"), std::vector<std::string>{"Untitled"});
  // The whole part counts days and the fraction is the time of day: 14.5 / 24 is 14:30.
  list->SetBaseTime(46000 + 14.5 / 24);
  TParsedPage timed(Export(New<THTMLPlaylistExporter>(), list, "t.html"));
  EXPECT_EQ(timed.Texts("h1"), std::vector<std::string>{"2025-12-09 14:30"});
}

TEST_F(PrintExport, TheExtendedPageAddsStartTimesAndAttributeColumns) {
  DefineAttributes({"Mood", "Era"});
  // Leaves out the seconds, which shortens the start times expected below.
  fInstance.Config->WriteString("gui", "General", "ClockFormat", "hh:nn");
  IPlaylistPtr list = NewList("Day");
  list->SetBaseTime(46000 + 6.0 / 24);
  auto first = Dummy("First", 90);
  first->GetAttributes()->SetValue("Mood", "calm & easy");
  list->Add(first);
  auto third = Dummy("Second", 60);
  third->GetAttributes()->SetValue("Era", "80s");
  list->Add(third);
  auto excluded = Dummy("Excluded", 60);
  // The excluded item keeps its row and its attribute cells, but its start time stays empty.
  excluded->SetTiming(timExcluded);
  list->Add(excluded);
  const std::string html = Export(New<TExtHTMLPlaylistExporter>(), list, "ext.html");
  TParsedPage page(html);
  ASSERT_TRUE(page.Parsed());
  // The second item starts 90 s after 06:00:00, at 06:01:30, and is shown as 06:01 without
  // rounding up.
  EXPECT_EQ(page.Texts("td", "itemstarttime"), (std::vector<std::string>{"06:00", "06:01", ""}));
  EXPECT_EQ(page.Texts("td", "itemattribute itemattribute-Mood"), (std::vector<std::string>{"calm & easy", "", ""}));
  EXPECT_EQ(page.Texts("td", "itemattribute itemattribute-Era"), (std::vector<std::string>{"", "80s", ""}));
}

TEST_F(PrintExport, CustomTextIsOneLinePerItemFromTheTemplate) {
  IPlaylistPtr list = NewList();
  list->SetBaseTime(46000 + 6.0 / 24);
  list->Add(Dummy("One", 90, "A"));
  list->Add(Dummy("Two", 30, "B"));
  // No format is configured yet. Each item still produces its line, only without text.
  Export(New<TCustomTextPlaylistExporter>(), list, "empty.txt");
  EXPECT_EQ(ReadTextFileLines(Path("empty.txt"), teAnsi), (std::vector<std::string>{"", ""}));
  // Every line ends with CR LF, the last one included, and that final line end doesn't count as a
  // third line when the file is read as lines.
  EXPECT_EQ(Read(Path("empty.txt")), "\r\n\r\n");
  // In the expected lines %h and %m give the start time, %a the artist and %b the title.
  fInstance.Config->WriteString("Skarvel", "CustomTextExport", "Format", "%h:%m %a - %b");
  Export(New<TCustomTextPlaylistExporter>(), list, "list.txt");
  EXPECT_EQ(ReadTextFileLines(Path("list.txt"), teAnsi), (std::vector<std::string>{"06:00 A - One", "06:01 B - Two"}));
}

TEST_F(PrintExport, EncodingKeepsWordsAndNamesEveryEntity) {
  // In a run of blanks, plain ones and no-break spaces alternate, beginning with a plain one:
  // three become blank, &nbsp;, blank. A character of several UTF-8 bytes becomes one entity, and
  // a letter without a named entity, like the Cyrillic one, stays as it is.
  struct TCase {
    std::string Text, Expected;
  } cases[] = {
      {"a_Z9", "a_Z9"},
      {"a   b", "a &nbsp; b"},
      {"a    b", "a &nbsp; &nbsp;b"},
      {"x-y.z,1:2", "x-y.z,1:2"},
      {"\xC2\xA0\xC3\x9F\xCE\xB1\xE2\x86\x92\xE2\x88\x9E", "&nbsp;&szlig;&alpha;&rarr;&infin;"},
      {"Ж", "Ж"},
  };
  for (const TCase& c : cases) EXPECT_EQ(HTMLEncodeText(c.Text), c.Expected) << c.Text;
}

}  // namespace
}  // namespace skarvel::test

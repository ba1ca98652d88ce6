/*
 * Exercises XML documents from parsing or building, through path selection and editing, to saving.
 * Most tests parse a literal, query or change it through nodes and compare the result with
 * GetXML(false), which gives the root element alone, while GetXMLUTF8, streams and files add the
 * declaration and line ends. Refused content raises EXMLError; file, index and foreign-node
 * failures have types of their own. Nodes keep their tree alive, so several tests hold only a node
 * of a temporary document. A path with a prefix needs SetSelectionNamespaces first, whatever the
 * document itself declares.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/text/SimpleXML.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/SimpleXMLInterface.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

// Heads the saved bytes whatever declaration the source had. The CRLF that follows it is not part
// of this constant, so the expectations add it.
const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A scratch folder per test, removed afterwards.
class TempFolder {
public:
  TempFolder() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string of our own.
    std::string pattern = (fs::temp_directory_path() / "skarvel-xml-XXXXXX").string();
    fPath = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // With an error_code a failed removal is ignored; an exception leaving a destructor would end
    // the whole test program.
    std::error_code error;
    fs::remove_all(fPath, error);
  }
  std::string File(const std::string& iName) const { return (fPath / iName).string(); }
  const fs::path& Path() const { return fPath; }

private:
  fs::path fPath;
};

std::string ReadBytes(const std::string& iFilename) {
  // Binary mode keeps CRLF as stored, so exact bytes can be compared. A file that cannot be opened
  // reads as an empty string.
  std::ifstream stream(iFilename, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& iFilename, const std::string& iData) {
  // Replaces earlier content. The stream is flushed and closed on return, so the file can be
  // loaded right after the call.
  std::ofstream stream(iFilename, std::ios::binary);
  stream << iData;
}

// Gives the message of the EXMLError that the action raises, or a fixed text when it raises
// nothing, so that a comparison fails with a readable value. Exceptions of other types pass
// through and fail the test.
std::string ErrorOf(const std::function<void()>& iAction) {
  try {
    iAction();
  } catch (const EXMLError& e) {
    return e.what();
  }
  return "no EXMLError";
}

// ---------------------------------------------------------------------------

TEST(SXMLSaveForm, NewDocumentWithEmptyChildSavesAndLoadsBack) {
  TempFolder folder;
  auto doc = CreateXMLDoc();
  // A new document has no root yet. Asking for its text gives an empty string and does not raise.
  EXPECT_EQ(doc->GetDocumentElement(), nullptr);
  EXPECT_EQ(doc->GetXML(false), "");

  doc->SetDocumentElement(doc->CreateElement("Root"));
  // AddChild creates a text node even for an empty text, which is why the output has a pair of
  // tags and not "<Title/>".
  doc->GetDocumentElement()->AddChild("Title", "");
  EXPECT_EQ(doc->GetXML(false), "<Root><Title></Title></Root>");

  std::string file = folder.File("doc.xml");
  doc->SaveToFile(file, false);
  std::string bytes = ReadBytes(file);
  // The file form ends the declaration and the root with CRLF even when indenting is off.
  EXPECT_EQ(bytes, DECLARATION + "\r\n<Root><Title></Title></Root>\r\n");

  auto loaded = CreateXMLDocFromFile(file);
  ASSERT_NE(loaded->GetDocumentElement(), nullptr);
  // The default stands in for a missing child only; a child that is there but empty gives "".
  EXPECT_EQ(loaded->GetDocumentElement()->GetChildNodeText("Title", "default"), "");
}

TEST(SXMLSaveForm, StreamFileAndUTF8BytesAreTheSame) {
  TempFolder folder;
  auto doc = CreateXMLDocFromXML("<a x=\"1\"><b>t</b><c/></a>");
  for (bool indent : {false, true}) {
    SCOPED_TRACE(indent);
    std::ostringstream stream;
    doc->SaveToStream(stream, indent);
    // Both passes write the same file, so the second save also has to replace the first one's
    // content completely.
    doc->SaveToFile(folder.File("a.xml"), indent);
    EXPECT_EQ(stream.str(), doc->GetXMLUTF8(indent));
    EXPECT_EQ(ReadBytes(folder.File("a.xml")), doc->GetXMLUTF8(indent));
  }
}

TEST(SXMLSaveForm, SourceDeclarationIsReplacedAndDocumentUnchanged) {
  // The bytes C3 A4 are UTF-8 although the declaration names ISO-8859-1, and they must come out
  // unchanged. The standalone setting is not carried over.
  auto doc = CreateXMLDocFromXML("<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?><a>\xC3\xA4</a>");
  std::string bytes = doc->GetXMLUTF8(false);
  EXPECT_EQ(bytes, DECLARATION + "\r\n<a>\xC3\xA4</a>\r\n");
  // Asking twice gives the same bytes, so producing the declaration leaves nothing behind in the
  // document.
  EXPECT_EQ(doc->GetXMLUTF8(false), bytes);
}

// ---------------------------------------------------------------------------

class SXMLIndent : public ::testing::Test {
protected:
  // The tree is built by calls because parsing "<Empty></Empty>" would give an element without
  // children, and the difference between Empty and Bare would be lost.
  void SetUp() override {
    fDoc = CreateXMLDoc();
    auto root = fDoc->CreateElement("Root");
    fDoc->SetDocumentElement(root);
    root->AddChild("Title", "abc");
    // Shares its name with the list of items added below, so that "Items[2]" has to pick the
    // second of the two.
    root->AddChild("Items", "");
    auto items = fDoc->CreateElement("Items");
    items->AddChild("Item", "1");
    items->AddChild("Item", "2")->SetAttribute("id", "x");
    root->AppendChild(items);
    root->AddChild("Empty", "");
    // Appended without any text node, unlike Empty, so this one is written as "<Bare/>".
    root->AppendChild(fDoc->CreateElement("Bare"));
  }
  ISXMLDocumentPtr fDoc;
};

TEST_F(SXMLIndent, NestedElementsGetTwoBlanksPerLevelAndCRLF) {
  // The first "Items" holds one empty text node, so its tags stay on one line.
  const std::string expected =
      "<Root>\r\n"
      "  <Title>abc</Title>\r\n"
      "  <Items></Items>\r\n"
      "  <Items>\r\n"
      "    <Item>1</Item>\r\n"
      "    <Item id=\"x\">2</Item>\r\n"
      "  </Items>\r\n"
      "  <Empty></Empty>\r\n"
      "  <Bare/>\r\n"
      "</Root>";
  EXPECT_EQ(fDoc->GetXML(true), expected);
  EXPECT_EQ(fDoc->GetXMLUTF8(true), DECLARATION + "\r\n" + expected + "\r\n");
  // A node written by itself starts at level zero, however deep it lies in its document.
  EXPECT_EQ(fDoc->GetDocumentElement()->SelectNode("Items[2]")->GetXML(true),
            "<Items>\r\n  <Item>1</Item>\r\n  <Item id=\"x\">2</Item>\r\n</Items>");
}

TEST_F(SXMLIndent, UnindentedFormHasNoLayout) {
  // The empty text nodes show here as well: Items and Empty keep a pair of tags, Bare does not.
  EXPECT_EQ(fDoc->GetXML(false),
            "<Root><Title>abc</Title><Items></Items><Items><Item>1</Item><Item id=\"x\">2</Item></Items>"
            "<Empty></Empty><Bare/></Root>");
}

TEST_F(SXMLIndent, IndentedFileLoadsBackWithoutLayoutText) {
  auto loaded = CreateXMLDoc();
  loaded->SetXMLUTF8(fDoc->GetXMLUTF8(true));
  // An element holding one empty text node reads back as an element without children.
  EXPECT_EQ(loaded->GetXML(false),
            "<Root><Title>abc</Title><Items/><Items><Item>1</Item><Item id=\"x\">2</Item></Items><Empty/><Bare/></Root>");
  // Title, two Items, Empty and Bare make five. Line breaks and blanks kept as text nodes would
  // raise the count.
  EXPECT_EQ(loaded->GetDocumentElement()->GetChildNodes()->GetCount(), 5);
  // Empty has lost its text node on the way, yet it still reads as an empty text and not as the
  // default.
  EXPECT_EQ(loaded->GetDocumentElement()->GetChildNodeText("Empty", "default"), "");
}

// ---------------------------------------------------------------------------

TEST(SXMLRoundTrip, UnicodeTextAndAttributesThroughFile) {
  TempFolder folder;
  // Holds UTF-8 sequences of two, three and four bytes, markup characters, both quotes, a line
  // feed and a tab. The literal is split before "e" because the compiler would otherwise take that
  // letter as a further digit of the hex escape.
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5 <&> \"q\" 'a'\nline2\ttab";
  // XML readers turn plain tabs and line ends in attribute values into blanks. These values come
  // back intact only if they are written as character references, the final carriage return
  // included.
  const std::string attribute = "\xC3\x89t\xC3\xA9 & <x> \"y\" 'z'\nnext\ttab\r";
  for (bool indent : {false, true}) {
    SCOPED_TRACE(indent);
    auto doc = CreateXMLDoc();
    doc->SetDocumentElement(doc->CreateElement("Songs"));
    auto song = doc->GetDocumentElement()->AddChild("Song", text);
    song->SetAttribute("artist", attribute);
    std::string file = folder.File("unicode.xml");
    doc->SaveToFile(file, indent);

    std::string bytes = ReadBytes(file);
    EXPECT_NE(bytes.find("Gr\xC3\xBC\xC3\x9F" "e"), std::string::npos) << "written as UTF-8, not as references";
    EXPECT_NE(bytes.find("\xC3\x89t\xC3\xA9"), std::string::npos);

    auto loaded = CreateXMLDocFromFile(file);
    auto loadedSong = loaded->GetDocumentElement()->SelectNode("Song");
    ASSERT_NE(loadedSong, nullptr);
    // Compared in both forms, since indenting must not add blanks or line ends to an element that
    // holds text.
    EXPECT_EQ(loadedSong->GetNodeText(), text);
    EXPECT_EQ(loadedSong->GetAttribute("artist"), attribute);
  }
}

TEST(SXMLRoundTrip, EncodingComesFromTheBytes) {
  struct Case {
    const char* Name;
    std::string Bytes;
  };
  // One letter in three encodings, which must read as C3 A4 each time. The UTF-16 entry gives its
  // length because a zero byte would end it early: two bytes of mark and eight characters of two
  // bytes make 18.
  const Case cases[] = {
      {"latin-1 declaration", std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE4</a>")},
      {"UTF-8 with byte order mark", std::string("\xEF\xBB\xBF<a>\xC3\xA4</a>")},
      {"UTF-16LE with byte order mark", std::string("\xFF\xFE<\0a\0>\0\xE4\0<\0/\0a\0>\0", 18)},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(folder.File("enc.xml"), c.Bytes);
    EXPECT_EQ(CreateXMLDocFromFile(folder.File("enc.xml"))->GetDocumentElement()->GetNodeText(), "\xC3\xA4");
    // A stream has to detect the encoding from its bytes just as a file does.
    auto doc = CreateXMLDoc();
    std::istringstream stream(c.Bytes);
    doc->LoadFromStream(stream);
    EXPECT_EQ(doc->GetDocumentElement()->GetNodeText(), "\xC3\xA4");
  }
}

TEST(SXMLRoundTrip, SetXMLTakesTheTextAsUTF8WhateverTheDeclarationSays) {
  // Taken as ISO-8859-1, these two bytes would become two characters. Text passed as a string is
  // UTF-8 by rule, so one letter comes back.
  auto doc = CreateXMLDocFromXML("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xC3\xA4</a>");
  EXPECT_EQ(doc->GetDocumentElement()->GetNodeText(), "\xC3\xA4");
}

// Values that XML 1.0 cannot carry must not make the saved file unreadable.
TEST(SXMLRoundTrip, UnstorableCharactersAreCleanedOnTheWayIn) {
  auto doc = CreateXMLDoc();
  doc->SetDocumentElement(doc->CreateElement("a"));
  auto root = doc->GetDocumentElement();
  // The length of 8 takes in the zero before "w" and also the literal's closing zero. Both are
  // dropped together with 01 and 1F, which leaves "xyzw".
  root->AddChild("ctl", std::string("x\x01y\x1Fz\0w", 8));
  root->AddChild("bad", "p\xFFq\xC3r\xEF\xBF\xBEs");  // invalid UTF-8 and U+FFFE
  root->SetAttribute("v", "m\x02n");
  auto loaded = CreateXMLDoc();
  ASSERT_NO_THROW(loaded->SetXMLUTF8(doc->GetXMLUTF8(false)));
  auto back = loaded->GetDocumentElement();
  EXPECT_EQ(back->GetChildNodeText("ctl", ""), "xyzw");
  // FF and the C3 without a following byte are invalid and become U+FFFD each. U+FFFE is
  // well-formed UTF-8 but no XML character, so it is dropped without a replacement.
  EXPECT_EQ(back->GetChildNodeText("bad", ""), "p\xEF\xBF\xBDq\xEF\xBF\xBDrs");
  EXPECT_EQ(back->GetAttribute("v"), "mn");
}

// ---------------------------------------------------------------------------

TEST(SXMLProcessingInstruction, AddedAfterTheRootStaysAfterIt) {
  auto doc = CreateXMLDoc();
  doc->SetDocumentElement(doc->CreateElement("Root"));
  doc->AddProcessingInstructions("xml-stylesheet", "type=\"text/xsl\" href=\"list.xsl\"");
  // GetXML covers the root element only, so an instruction beside the root appears just in the
  // complete form.
  EXPECT_EQ(doc->GetXML(false), "<Root/>");
  std::string bytes = doc->GetXMLUTF8(false);
  EXPECT_EQ(bytes, DECLARATION + "\r\n<Root/>\r\n<?xml-stylesheet type=\"text/xsl\" href=\"list.xsl\"?>\r\n");

  auto loaded = CreateXMLDoc();
  loaded->SetXMLUTF8(bytes);
  // The absolute path leaves the root and lists the children of the document node. The declaration
  // is not a node, so two are found.
  auto top = loaded->GetDocumentElement()->SelectNodes("/node()");
  ASSERT_EQ(top->GetCount(), 2);
  EXPECT_EQ(top->GetItem(0)->GetNodeName(), "Root");
  EXPECT_EQ(top->GetItem(1)->GetNodeName(), "xml-stylesheet");
  // The text is everything after the target, kept as one string; what looks like attributes is not
  // split up.
  EXPECT_EQ(top->GetItem(1)->GetNodeText(), "type=\"text/xsl\" href=\"list.xsl\"");
}

TEST(SXMLProcessingInstruction, TargetsAndTextThatWouldBreakTheFileAreRefused) {
  auto doc = CreateXMLDoc();
  // The target "xml" is reserved for the declaration, a blank would end the target early, and "?>"
  // would close the instruction in the middle of its text.
  EXPECT_THROW(doc->AddProcessingInstructions("xml", "version=\"1.0\""), EXMLError);
  EXPECT_THROW(doc->AddProcessingInstructions("bad name", "x"), EXMLError);
  EXPECT_THROW(doc->AddProcessingInstructions("pi", "a ?> b"), EXMLError);
}

// ---------------------------------------------------------------------------

TEST(SXMLParseErrors, ReasonAndLineAreReported) {
  // Reason and Line are parts looked for in the message. An empty Line is found in any message,
  // which suits the empty input, where no line is expected.
  struct Case {
    const char* Text;
    const char* Reason;
    const char* Line;
  };
  const Case cases[] = {
      {"<Root>\n  <Item>\n</Root>", "Opening and ending tag mismatch", "line 3"},
      {"<Root>\n<a b=1/></Root>", "AttValue", "line 2"},
      {"", "empty", ""},
      {"<a>&nbsp;</a>", "Entity 'nbsp' not defined", "line 1"},
      {"<a><p:b/></a>", "Namespace prefix p on b is not defined", "line 1"},
      {"<a/><b/>", "Extra content", "line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string message = ErrorOf([&] { CreateXMLDocFromXML(c.Text); });
    EXPECT_NE(message.find(c.Reason), std::string::npos) << message;
    EXPECT_NE(message.find(c.Line), std::string::npos) << message;
  }
}

TEST(SXMLParseErrors, FailedLoadLeavesTheDocumentAsItWas) {
  TempFolder folder;
  WriteBytes(folder.File("bad.xml"), "<a>\n<b>\n</a>");
  auto doc = CreateXMLDocFromXML("<Old/>");
  std::istringstream stream("<x>");
  // The loads run one after another on the same document, so each also starts from what the
  // failure before it left behind.
  const std::function<void()> loads[] = {
      [&] { doc->SetXML("<a>"); },
      [&] { doc->SetXMLUTF8("<a>"); },
      [&] { doc->LoadFromStream(stream); },
      [&] { doc->LoadFromFile(folder.File("bad.xml")); },
  };
  for (const auto& load : loads) {
    EXPECT_THROW(load(), EXMLError);
    EXPECT_EQ(doc->GetXML(false), "<Old/>");
  }
  // Loading from a file adds the file's name to the message. The mismatch is met at "</a>", the
  // third line.
  std::string message = ErrorOf(loads[3]);
  EXPECT_NE(message.find("bad.xml"), std::string::npos) << message;
  EXPECT_NE(message.find("line 3"), std::string::npos) << message;
}

TEST(SXMLParseErrors, MissingFileIsAFileError) {
  TempFolder folder;
  // Trouble with the file itself is told apart from bad content, both for reading and for saving
  // into a folder that does not exist.
  EXPECT_THROW(CreateXMLDocFromFile(folder.File("missing.xml")), EFileError);
  EXPECT_THROW(CreateXMLDoc()->SaveToFile(folder.File("no/such/folder.xml"), false), EFileError);
}

// ---------------------------------------------------------------------------

// Entities and DTDs that point at files must never pull their content in.
TEST(SXMLExternalEntities, LocalFilesAreNotRead) {
  TempFolder folder;
  const std::string secret = "TOPSECRET-4711";
  WriteBytes(folder.File("secret.txt"), secret);
  // This DTD carries the text as the value of an entity, so merely loading it would make "&leak;"
  // expand to the text.
  WriteBytes(folder.File("secret.dtd"), "<!ENTITY leak \"" + secret + "\">");
  const std::string secretUrl = "file://" + folder.File("secret.txt");
  const std::string dtdUrl = "file://" + folder.File("secret.dtd");
  // Tries an entity with an absolute and with a relative path, a DTD pulled in by a parameter
  // entity, a DTD as external subset, and an external entity inside an attribute, which XML
  // forbids.
  const std::string texts[] = {
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secretUrl + "\">]><r>&e;</r>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"secret.txt\">]><r><x>&e;</x></r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"" + dtdUrl + "\"> %p;]><r>&leak;</r>",
      "<!DOCTYPE r SYSTEM \"" + dtdUrl + "\"><r>&leak;</r>",
      "<!DOCTYPE r [<!ENTITY e SYSTEM \"" + secretUrl + "\">]><r a=\"&e;\"/>",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // Through a file too, so that relative system identifiers have a base to resolve against.
    WriteBytes(folder.File("doc.xml"), text);
    for (bool fromFile : {false, true}) {
      std::string output;
      try {
        auto doc = fromFile ? CreateXMLDocFromFile(folder.File("doc.xml")) : CreateXMLDocFromXML(text);
        output = doc->GetXMLUTF8(false);
        // Each node and attribute is read as well as the written form, because content could sit
        // in a node without showing in the output.
        for (const auto& node : doc->GetDocumentElement()->SelectNodes("//node() | //@*")) {
          // Elements with several children or with markup have no single text and raise. That must
          // not end the search through the remaining nodes.
          try {
            output += node->GetNodeText();
          } catch (const EXMLError&) {
          }
        }
      } catch (const EXMLError&) {
        continue;  // refusing the document is fine as well
      }
      EXPECT_EQ(output.find(secret), std::string::npos) << output;
    }
  }
}

TEST(SXMLExternalEntities, EntityExpansionBombIsRefused) {
  // Ten references to the previous level per level.
  std::string text = "<!DOCTYPE r [<!ENTITY a0 \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\">";
  // Level i refers ten times to level i-1, so the last one stands for 10 to the power of 12 copies
  // of the first text, while the input itself stays under a kilobyte.
  for (int i = 1; i <= 12; ++i) {
    std::string refs;
    for (int k = 0; k < 10; ++k) refs += "&a" + std::to_string(i - 1) + ";";
    text += "<!ENTITY a" + std::to_string(i) + " \"" + refs + "\">";
  }
  text += "]><r>&a12;</r>";
  // Parsing has to stop with an error before the expansion uses up memory or time.
  EXPECT_THROW(CreateXMLDocFromXML(text), EXMLError);
}

// ---------------------------------------------------------------------------

class SXMLNodeText : public ::testing::Test {
protected:
  void SetUp() override {
    // One child per situation: a single text, no content, an element inside, a CDATA section, and
    // text mixed with an element. The comment is a child of Item itself.
    fDoc = CreateXMLDocFromXML(
        "<Item><Title>abc</Title><Empty/><Artist><Name>x</Name></Artist><Data><![CDATA[<raw>]]></Data>"
        "<Mixed>a<b/>c</Mixed><!--note--></Item>");
    fItem = fDoc->GetDocumentElement();
  }
  ISXMLDocumentPtr fDoc;
  ISXMLNodePtr fItem;
};

TEST_F(SXMLNodeText, SingleTextRule) {
  // An element's text is the value of its one text node, and a CDATA section counts as such a
  // node.
  EXPECT_EQ(fItem->SelectNode("Title")->GetNodeText(), "abc");
  EXPECT_EQ(fItem->SelectNode("Data")->GetNodeText(), "<raw>");
  EXPECT_EQ(fItem->GetChildNodeText("Missing", "n/a"), "n/a");
  // A child that exists but holds an element raises and does not fall back to the default, so
  // malformed data is not mistaken for missing data.
  EXPECT_EQ(ErrorOf([&] { fItem->GetChildNodeText("Artist", "n/a"); }),
            "Element \"Artist\" does not contain a single text node");
  // Mixed holds "a", an element and "c". Writing is refused because it would have to throw away or
  // guess at the other nodes.
  EXPECT_EQ(ErrorOf([&] { fItem->SelectNode("Mixed")->SetNodeText("z"); }),
            "Element \"Mixed\" does not contain a single text node");
  EXPECT_EQ(fItem->SelectNode("comment()")->GetNodeText(), "note");
}

TEST_F(SXMLNodeText, ElementWithoutChildrenGetsAnEmptyTextNode) {
  auto empty = fItem->SelectNode("Empty");
  EXPECT_FALSE(empty->IsTextElement());
  EXPECT_EQ(empty->GetXML(false), "<Empty/>");
  // Reading changes the tree here: the childless element is given an empty text node. The checks
  // before this line see "<Empty/>" and no text element, those after it see the opposite, so their
  // order matters.
  EXPECT_EQ(empty->GetNodeText(), "");
  EXPECT_TRUE(empty->IsTextElement());
  EXPECT_EQ(empty->GetXML(false), "<Empty></Empty>");
  EXPECT_EQ(empty->GetChildNodes()->GetCount(), 1);
}

TEST_F(SXMLNodeText, SetNodeTextReplacesTheSingleText) {
  auto title = fItem->SelectNode("Title");
  title->SetNodeText("a < b & c");
  EXPECT_EQ(title->GetXML(false), "<Title>a &lt; b &amp; c</Title>");
  // An empty text keeps the text node, so the element does not shrink to "<Title/>".
  title->SetNodeText("");
  EXPECT_EQ(title->GetXML(false), "<Title></Title>");
  auto data = fItem->SelectNode("Data");
  // The existing node gets the new value and keeps its kind, so a CDATA section stays one.
  data->SetNodeText("new");
  EXPECT_EQ(data->GetXML(false), "<Data><![CDATA[new]]></Data>");
  EXPECT_FALSE(fItem->SelectNode("Artist")->IsTextElement());
  EXPECT_TRUE(fItem->SelectNode("Artist/Name")->IsTextElement());
}

TEST_F(SXMLNodeText, OtherNodeKindsUseTheirValue) {
  fItem->SetAttribute("id", "7");
  // The path yields the attribute as a node of its own, and its name comes without the "@".
  auto attribute = fItem->SelectNode("@id");
  EXPECT_EQ(attribute->GetNodeName(), "id");
  EXPECT_EQ(attribute->GetNodeText(), "7");
  // The value is plain text, so "&" does not start an entity. The element reports the change at
  // once because both look at the same attribute.
  attribute->SetNodeText("8 & 9");
  EXPECT_EQ(fItem->GetAttribute("id"), "8 & 9");
  auto text = fItem->SelectNode("Title/text()");
  EXPECT_EQ(text->GetNodeName(), "#text");
  // Writing to the text node itself has the same effect as writing through its element.
  text->SetNodeText("changed");
  EXPECT_EQ(fItem->GetChildNodeText("Title", ""), "changed");
}

// ---------------------------------------------------------------------------

TEST(SXMLAttributes, MissingEmptyAndListed) {
  auto doc = CreateXMLDocFromXML("<a x=\"1\" y=\"\" p:z=\"3\" xmlns:p=\"urn:p\"/>");
  auto a = doc->GetDocumentElement();
  // GetAttribute gives "" for a missing attribute and for an empty one; only HasAttribute tells
  // them apart.
  EXPECT_EQ(a->GetAttribute("missing"), "");
  EXPECT_FALSE(a->HasAttribute("missing"));
  EXPECT_TRUE(a->HasAttribute("y"));
  EXPECT_EQ(a->GetAttribute("p:z"), "3");
  EXPECT_FALSE(a->HasAttribute("z")) << "names are matched with their prefix";
  // A namespace declaration can be read like an attribute under its written name.
  EXPECT_EQ(a->GetAttribute("xmlns:p"), "urn:p");

  auto list = TStringsAdapter::Create();
  // Put there to show that GetAttributes empties the list before filling it.
  list->Add("stale=entry");
  auto plain = CreateXMLDocFromXML("<a x=\"1\" y=\"\"/>")->GetDocumentElement();
  plain->GetAttributes(*list);
  // Attributes with an empty value are left out of the list, so "y" does not appear although
  // HasAttribute finds it.
  EXPECT_EQ(list->ToStringArray(), (std::vector<std::string>{"x=1"}));
  a->GetAttributes(*list);
  // Namespace declarations come first, although this one stands last in the source; the others
  // keep their order.
  EXPECT_EQ(list->ToStringArray(), (std::vector<std::string>{"xmlns:p=urn:p", "x=1", "p:z=3"}));
}

TEST(SXMLAttributes, SetCreatesOrReplacesInOrder) {
  auto doc = CreateXMLDocFromXML("<a b=\"1\"/>");
  auto a = doc->GetDocumentElement();
  a->SetAttribute("c", "");
  // An existing attribute is changed where it stands, so "b" stays in front of "c", which was
  // added before this call.
  a->SetAttribute("b", "2 & \"3\"");
  a->SetAttribute("d", "4");
  EXPECT_EQ(a->GetXML(false), "<a b=\"2 &amp; &quot;3&quot;\" c=\"\" d=\"4\"/>");
  // A blank cannot be part of a name, and the attribute would break the written file.
  EXPECT_THROW(a->SetAttribute("bad name", "x"), EXMLError);
}

TEST(SXMLAttributes, DefaultNamespaceSetAsAttributeIsWritten) {
  auto doc = CreateXMLDoc();
  doc->SetDocumentElement(doc->CreateElement("playlist"));
  // Set after the element was created without a namespace. It has to be written once, and the
  // child added next must not get an empty xmlns of its own.
  doc->GetDocumentElement()->SetAttribute("xmlns", "http://example.org/ns/0/");
  doc->GetDocumentElement()->AddChild("title", "t");
  EXPECT_EQ(doc->GetXML(false), "<playlist xmlns=\"http://example.org/ns/0/\"><title>t</title></playlist>");
}

// ---------------------------------------------------------------------------

class SXMLSelection : public ::testing::Test {
protected:
  void SetUp() override {
    // The prefix gs_pe declared here serves the document only; paths cannot use it until it is
    // declared for selection.
    fDoc = CreateXMLDocFromXML(
        "<Playlists xmlns:gs_pe=\"urn:skarvel:test\">"
        "<Playlist name=\"A\"><songList><song>1</song><song>2</song></songList>"
        "<FLAGS><STARTTYPE>fixed</STARTTYPE></FLAGS></Playlist>"
        "<Playlist name=\"B\"><gs_pe:Media>m</gs_pe:Media></Playlist>"
        "<DATAPACKET><ROWDATA><ROW id=\"1\"/><ROW id=\"2\"/><ROW id=\"3\"/></ROWDATA></DATAPACKET>"
        "</Playlists>");
    fRoot = fDoc->GetDocumentElement();
    // The path matches both playlists. SelectNode gives the first in document order, which is "A".
    fFirst = fRoot->SelectNode("Playlist");
  }
  ISXMLDocumentPtr fDoc;
  ISXMLNodePtr fRoot;
  ISXMLNodePtr fFirst;
};

TEST_F(SXMLSelection, PathKinds) {
  // Single and double quotes and more than one blank between declarations are all accepted.
  fDoc->SetSelectionNamespaces("xmlns:gs_pe='urn:skarvel:test'  xmlns:other=\"urn:other\"");
  // FromFirst starts the path at playlist "A" and otherwise at the root. A null FirstText skips
  // the text check, as for Playlist, whose element children would make GetNodeText raise.
  struct Case {
    const char* Path;
    bool FromFirst;
    int Count;
    const char* FirstName;
    const char* FirstText;
  };
  // Paths that begin with a slash ignore the starting node, so "/Playlists/Playlist" finds both
  // from inside the first. The union counts one ROW and two playlists, and a Playlist comes first
  // although its part of the path stands last.
  const Case cases[] = {
      {"songList/song", true, 2, "song", "1"},
      {"FLAGS/STARTTYPE", true, 1, "STARTTYPE", "fixed"},
      {"/Playlists/Playlist", true, 2, "Playlist", nullptr},
      {"//DATAPACKET/ROWDATA/ROW", true, 3, "ROW", nullptr},
      {"Playlist/gs_pe:Media", false, 1, "gs_pe:Media", "m"},
      {"@name", true, 1, "name", "A"},
      {"DATAPACKET/ROWDATA/ROW[@id='2'] | Playlist", false, 3, "Playlist", nullptr},
      {"Nothing/Here", false, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    auto context = c.FromFirst ? fFirst : fRoot;
    auto list = context->SelectNodes(c.Path);
    ASSERT_EQ(list->GetCount(), c.Count);
    ISXMLNodePtr first;
    // TrySelectNode reports a miss by its result and leaves the node null, while SelectNode shows
    // it by null alone; neither raises.
    EXPECT_EQ(context->TrySelectNode(c.Path, first), c.Count > 0);
    if (c.Count == 0) {
      EXPECT_EQ(first, nullptr);
      EXPECT_EQ(context->SelectNode(c.Path), nullptr);
      continue;
    }
    EXPECT_EQ(first->GetNodeName(), c.FirstName);
    EXPECT_EQ(list->GetItem(0)->GetNodeName(), c.FirstName);
    if (c.FirstText) {
      EXPECT_EQ(first->GetNodeText(), c.FirstText);
    }
  }
}

TEST_F(SXMLSelection, PrefixesResolveByNamespaceNotByText) {
  fDoc->SetSelectionNamespaces("xmlns:x='urn:skarvel:test'");
  // The document writes gs_pe and the path writes x. They match because both stand for the same
  // namespace name.
  EXPECT_EQ(fRoot->GetChildNodeText("Playlist/x:Media", "none"), "m");
  // The prefix of the document itself is not declared for selection.
  EXPECT_NE(ErrorOf([&] { fRoot->SelectNode("Playlist/gs_pe:Media"); }).find("Undefined namespace prefix"),
            std::string::npos);
  // Replaces the earlier declarations. The prefix is still known, so the path is valid, but it now
  // means another namespace and matches nothing.
  fDoc->SetSelectionNamespaces("xmlns:x='urn:wrong'");
  EXPECT_EQ(fRoot->GetChildNodeText("Playlist/x:Media", "none"), "none");
}

TEST_F(SXMLSelection, UnionResultIsInDocumentOrder) {
  // The parts are written as ROW 3, playlist B, ROW 1, which is not the order of the document.
  auto list = fRoot->SelectNodes("DATAPACKET/ROWDATA/ROW[@id='3'] | Playlist[@name='B'] | DATAPACKET/ROWDATA/ROW[1]");
  std::vector<std::string> order;
  // A missing attribute adds nothing, so a row shows only its id and a playlist only its name.
  for (const auto& node : list) order.push_back(node->GetNodeName() + node->GetAttribute("id") + node->GetAttribute("name"));
  EXPECT_EQ(order, (std::vector<std::string>{"PlaylistB", "ROW1", "ROW3"}));
}

TEST_F(SXMLSelection, NoMatchEnumeratesNothing) {
  auto list = fRoot->SelectNodes("Nothing");
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_FALSE(list->GetEnumerator()->MoveNext());
  int visited = 0;
  // Both branches count one, so a null node handed out by an empty list would be noticed as well.
  for (const auto& node : list) visited += node ? 1 : 1;
  EXPECT_EQ(visited, 0);
}

TEST_F(SXMLSelection, BadExpressionsRaise) {
  // "count(Playlist)" is a valid expression but gives a number and not nodes, so it is refused
  // like the malformed ones.
  for (const char* path : {"Playlist[", "///", "unknown:Media", "count(Playlist)", ""}) {
    SCOPED_TRACE(path);
    EXPECT_THROW(fRoot->SelectNodes(path), EXMLError);
  }
  // These lack, in turn, the "xmlns:" part, the quotes, the closing quote, the prefix, and the
  // blank between two declarations.
  for (const char* value : {"gs_pe='urn'", "xmlns:p=urn", "xmlns:p='urn", "xmlns:='u'", "xmlns:p='a'xmlns:q='b'"}) {
    SCOPED_TRACE(value);
    EXPECT_THROW(fDoc->SetSelectionNamespaces(value), EXMLError);
  }
}

// ---------------------------------------------------------------------------

TEST(SXMLNodeList, IndexOutOfBounds) {
  // Two children allow the indexes 0 and 1, so 2 is the first one past the end.
  auto list = CreateXMLDocFromXML("<a><b/><c/></a>")->GetDocumentElement()->GetChildNodes();
  for (int index : {-1, 2, 100}) {
    try {
      list->GetItem(index);
      // Reached only when GetItem did not raise. The error is caught by hand because its text is
      // checked too.
      ADD_FAILURE() << "no error for " << index;
    } catch (const EListError& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
    }
  }
}

TEST(SXMLNodeList, ChildListsAreLiveAndEnumeratorsReadTheCountAnew) {
  auto doc = CreateXMLDocFromXML("<a><b/>text<!--c--><?pi x?></a>");
  auto root = doc->GetDocumentElement();
  auto children = root->GetChildNodes();
  std::vector<std::string> names;
  for (auto e = children->GetEnumerator(); e->MoveNext();) names.push_back(e->GetCurrent()->GetNodeName());
  // Text, comments and instructions count as children. The first two have fixed names, while an
  // instruction is named after its target.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "#text", "#comment", "pi"}));

  // Growing while enumerating: the enumerator sees the new nodes.
  auto enumerator = children->GetEnumerator();
  int seen = 0;
  while (enumerator->MoveNext()) {
    // Adding a single node, on the first step, keeps the loop finite: four original children and
    // "late" make five.
    if (++seen == 1) root->AddChild("late", "");
  }
  EXPECT_EQ(seen, 5);
  EXPECT_EQ(children->GetCount(), 5);

  // Moving children out one by one empties a live list.
  auto target = doc->CreateElement("target");
  while (children->GetCount() > 0) target->AppendChild(children->GetItem(0));
  // All five arrived because each move took item 0. The rest shift down in a live list, so a
  // rising index would have skipped nodes.
  EXPECT_EQ(target->GetChildNodes()->GetCount(), 5);
  EXPECT_EQ(target->GetXML(false), "<target><b/>text<!--c--><?pi x?><late></late></target>");
}

// ---------------------------------------------------------------------------

TEST(SXMLLifetime, NodesOutliveTheirDocumentWrapper) {
  // The document object is a temporary and gone after this line, so the node alone has to keep the
  // tree for the calls that follow.
  auto root = CreateXMLDocFromXML("<a><b>t</b></a>")->GetDocumentElement();
  EXPECT_EQ(root->SelectNode("b")->GetNodeText(), "t");
  root->AddChild("c", "u");
  auto owner = root->GetOwnerDocument();
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->GetXML(false), "<a><b>t</b><c>u</c></a>");
  // While "owner" is held, asking again gives the same object and not a second wrapper around the
  // same tree.
  EXPECT_EQ(root->GetOwnerDocument(), owner);
}

TEST(SXMLLifetime, OwnerDocumentIsTheCreatingWrapper) {
  auto doc = CreateXMLDocFromXML("<a/>");
  EXPECT_EQ(doc->GetDocumentElement()->GetOwnerDocument(), doc);
  // An element that was never attached knows its document as well.
  EXPECT_EQ(doc->CreateElement("x")->GetOwnerDocument(), doc);
}

TEST(SXMLLifetime, ReloadLeavesOldNodesIntact) {
  auto doc = CreateXMLDocFromXML("<old><b>t</b></old>");
  auto oldRoot = doc->GetDocumentElement();
  auto oldChildren = oldRoot->GetChildNodes();
  // Loading builds a new tree and leaves the old one to the nodes still held, which go on working
  // in it.
  doc->SetXML("<new/>");
  EXPECT_EQ(doc->GetXML(false), "<new/>");
  EXPECT_EQ(oldRoot->GetXML(false), "<old><b>t</b></old>");
  EXPECT_EQ(oldChildren->GetItem(0)->GetNodeText(), "t");
  // Moving an old node into the reloaded document copies it over.
  doc->GetDocumentElement()->AppendChild(oldRoot->SelectNode("b"));
  EXPECT_EQ(doc->GetXML(false), "<new><b>t</b></new>");
  // Between two documents an append is still a move: the node has left its old parent.
  EXPECT_EQ(oldRoot->GetXML(false), "<old/>");
}

TEST(SXMLLifetime, UnattachedAndReplacedNodesStayUsable) {
  ISXMLNodePtr loose, replaced;
  {
    auto doc = CreateXMLDoc();
    loose = doc->CreateElement("loose");
    loose->AddChild("x", "1");
    // Neither attached nor kept by a variable. It must not show up in the document's text.
    doc->CreateElement("never-used")->AddChild("y", "2");
    doc->SetDocumentElement(doc->CreateElement("first"));
    replaced = doc->GetDocumentElement();
    doc->SetDocumentElement(doc->CreateElement("second"));
    EXPECT_EQ(doc->GetXML(false), "<second/>");
  }
  // The document variable is out of scope by now, so each node has to hold what it needs.
  EXPECT_EQ(loose->GetXML(false), "<loose><x>1</x></loose>");
  EXPECT_EQ(replaced->GetXML(false), "<first/>");
  // A replaced root still belongs to its document, which by now has another root.
  EXPECT_EQ(replaced->GetOwnerDocument()->GetXML(false), "<second/>");
}

// ---------------------------------------------------------------------------

TEST(SXMLTreeChanges, AppendChildMovesAndSetDocumentElementReplaces) {
  auto doc = CreateXMLDocFromXML("<a><b><c/></b><d/></a>");
  auto a = doc->GetDocumentElement();
  // A node has one parent at a time, so "b" leaves "a" together with its child "c".
  a->SelectNode("d")->AppendChild(a->SelectNode("b"));
  EXPECT_EQ(doc->GetXML(false), "<a><d><b><c/></b></d></a>");
  // The new root is taken from inside the old one. It is detached from there first, so the old
  // root remains with just "d" and stays usable outside the document.
  doc->SetDocumentElement(a->SelectNode("d/b"));
  EXPECT_EQ(doc->GetXML(false), "<b><c/></b>");
  EXPECT_EQ(a->GetXML(false), "<a><d/></a>");
}

TEST(SXMLTreeChanges, InvalidAppendsAreRefused) {
  auto doc = CreateXMLDocFromXML("<a x=\"1\"><b><c/></b></a>");
  auto a = doc->GetDocumentElement();
  auto b = a->SelectNode("b");
  // A node put below itself or below one of its own descendants would turn the tree into a ring.
  EXPECT_THROW(b->SelectNode("c")->AppendChild(b), EXMLError);
  EXPECT_THROW(b->AppendChild(b), EXMLError);
  // An attribute is a node to paths but cannot be a child or, further below, a root.
  EXPECT_THROW(b->AppendChild(a->SelectNode("@x")), EXMLError);
  // The path "/" gives the document node, which may hold one root element only and already has it.
  EXPECT_THROW(a->SelectNode("/")->AppendChild(doc->CreateElement("second")), EXMLError);
  EXPECT_THROW(doc->CreateElement("1x"), EXMLError);
  EXPECT_THROW(doc->SetDocumentElement(a->SelectNode("@x")), EXMLError);

  // Fulfils the interface without being backed by a document of this library, so it has no tree
  // node that could be moved. Its methods return fillers.
  class TForeignNode : public ISXMLNode {
  public:
    ISXMLDocumentPtr GetOwnerDocument() override { return nullptr; }
    std::string GetNodeName() override { return "foreign"; }
    bool IsTextElement() override { return false; }
    std::string GetNodeText() override { return ""; }
    void SetNodeText(const std::string&) override {}
    bool HasAttribute(const std::string&) override { return false; }
    std::string GetAttribute(const std::string&) override { return ""; }
    void SetAttribute(const std::string&, const std::string&) override {}
    void GetAttributes(IStrings&) override {}
    ISXMLNodeListPtr GetChildNodes() override { return nullptr; }
    ISXMLNodePtr AddChild(const std::string&, const std::string&) override { return nullptr; }
    void AppendChild(const ISXMLNodePtr&) override {}
    std::string GetChildNodeText(const std::string&, const std::string&) override { return ""; }
    bool TrySelectNode(const std::string&, ISXMLNodePtr&) override { return false; }
    ISXMLNodePtr SelectNode(const std::string&) override { return nullptr; }
    ISXMLNodeListPtr SelectNodes(const std::string&) override { return nullptr; }
    std::string GetXML(bool) override { return ""; }
  };
  EXPECT_THROW(a->AppendChild(std::make_shared<TForeignNode>()), EIntfCastError);
  // Null is reported with the same error type as a foreign node.
  EXPECT_THROW(doc->SetDocumentElement(nullptr), EIntfCastError);
  // None of the refused calls may have moved or detached anything before it raised.
  EXPECT_EQ(doc->GetXML(false), "<a x=\"1\"><b><c/></b></a>");
}

TEST(SXMLTreeChanges, MovedNodesKeepTheirNamespace) {
  auto doc = CreateXMLDocFromXML("<a xmlns:p=\"urn:p\"><p:b><p:c/></p:b></a>");
  // The stars match elements by position and not by name, so no prefix has to be declared for this
  // path.
  auto c = doc->GetDocumentElement()->SelectNode("*/*");
  // The declaration stands on the outermost element, yet the node written alone has to carry it to
  // be readable by itself.
  EXPECT_EQ(c->GetXML(false), "<p:c xmlns:p=\"urn:p\"/>");
  auto other = CreateXMLDoc();
  other->SetDocumentElement(other->CreateElement("root"));
  other->GetDocumentElement()->AppendChild(c);
  // Parsing refuses an undeclared prefix, so this succeeds only if the namespace went along with
  // the moved node.
  auto reloaded = CreateXMLDocFromXML(other->GetXML(false));
  reloaded->SetSelectionNamespaces("xmlns:q='urn:p'");
  EXPECT_NE(reloaded->GetDocumentElement()->SelectNode("q:c"), nullptr);
}

// ---------------------------------------------------------------------------

TEST(SXMLSaveToFile, ReplacesAtomicallyAndLeavesNoTemporaryFile) {
  TempFolder folder;
  std::string file = folder.File("list.xml");
  WriteBytes(file, "old content");
  // Readable by the group but not by others, to show that the file put in place takes over the
  // mode of the one it replaces.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  CreateXMLDocFromXML("<new/>")->SaveToFile(file, true);
  EXPECT_EQ(ReadBytes(file), DECLARATION + "\r\n<new/>\r\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  int entries = 0;
  // The expected file counts 1 and any other entry 100, so the sum is 1 only when nothing else was
  // left behind.
  for (const auto& entry : fs::directory_iterator(folder.Path())) entries += entry.path().filename() == "list.xml" ? 1 : 100;
  EXPECT_EQ(entries, 1);
}


// ---------------------------------------------------------------- child index

TEST(SXMLChildIndex, FindsTheFirstChildOfANameAsAWalkOverTheChildrenDoes) {
  auto doc = CreateXMLDocFromXML(
      "<Item xmlns:x=\"urn:x\">text<Title>first</Title><!--c--><Title>second</Title><x:Title>prefixed</x:Title>"
      "<Empty/></Item>");
  ISXMLNodePtr item = doc->GetDocumentElement();
  const TSXMLChildIndex index(item);
  // The plain search the index is measured against: the first child of that name, or null.
  const auto walk = [&](const std::string& iName) -> ISXMLNodePtr {
    for (auto child : item->GetChildNodes())
      if (child->GetNodeName() == iName) return child;
    return nullptr;
  };
  // "title" checks that case matters, "x:Title" that the prefix belongs to the name, and the empty
  // name that it matches no child.
  for (const std::string name : {"Title", "x:Title", "Empty", "#text", "#comment", "Missing", "title", ""}) {
    SCOPED_TRACE(name);
    ISXMLNodePtr found = index.Find(name);
    ISXMLNodePtr expected = walk(name);
    // Both must be null or both set. Stopping here keeps the comparison below from using a null
    // node.
    ASSERT_EQ(found == nullptr, expected == nullptr);
    if (found) {
      EXPECT_EQ(found->GetXML(false), expected->GetXML(false));
    }
  }
  EXPECT_EQ(index.Find("Title")->GetNodeText(), "first");
  // The node found is a live node of the document.
  index.Find("Empty")->SetNodeText("filled");
  EXPECT_EQ(item->SelectNode("Empty")->GetNodeText(), "filled");
}

// Reading a child's text in place gives what the found node's GetNodeText
// gives, markup included, and leaves the document as it was.
TEST(SXMLChildIndex, FindTextReadsWhatTheNodeReads) {
  auto doc = CreateXMLDocFromXML(
      "<Item xmlns:x=\"urn:x\"><Title>first &amp; &#233;</Title><Title>second</Title><x:Title>prefixed</x:Title>"
      "<Empty/><Markup>a<b/></Markup><Data><![CDATA[<raw>]]></Data><Long>" + std::string(40, 'y') +
      "</Long><!--note--></Item>");
  ISXMLNodePtr item = doc->GetDocumentElement();
  // GetNodeText would give Empty a text node, but FindText must not. So all reads are done and the
  // document is compared before any node is asked for its text.
  const std::string before = doc->GetXML(false);
  const TSXMLChildIndex index(item);
  struct TRead {
    std::string Name, Text;
    bool Found = false, Threw = false;
  };
  std::vector<TRead> reads;
  for (const std::string name : {"Title", "x:Title", "Empty", "Markup", "Data", "Long", "#comment", "Missing"}) {
    TRead read{name, "unchanged"};
    try {
      read.Found = index.FindText(name, read.Text);
    } catch (const EXMLError&) {
      // Expected for Markup, which holds a text and an element.
      read.Threw = true;
    }
    reads.push_back(read);
  }
  EXPECT_EQ(doc->GetXML(false), before);
  for (const auto& read : reads) {
    SCOPED_TRACE(read.Name);
    ISXMLNodePtr node = index.Find(read.Name);
    // A child that exists either gave its text or raised; neither happens only for a name that is
    // missing.
    EXPECT_EQ(read.Found || read.Threw, node != nullptr);
    if (!node) continue;
    if (read.Threw) {
      EXPECT_THROW(node->GetNodeText(), EXMLError);
      continue;
    }
    EXPECT_EQ(read.Text, node->GetNodeText());
  }
  // Of two Title children the first is read, with both references resolved to their characters.
  EXPECT_EQ(reads[0].Text, "first & \xC3\xA9");
}

TEST(SXMLChildIndex, ListsTheChildrenInDocumentOrder) {
  auto doc = CreateXMLDocFromXML(
      "<Item xmlns:x=\"urn:x\">text<A>1</A><!--c--><B/><x:C/><![CDATA[d]]><A>2</A></Item>");
  ISXMLNodePtr item = doc->GetDocumentElement();
  const TSXMLChildIndex index(item);
  ISXMLNodeListPtr children = item->GetChildNodes();
  // Text, comment and CDATA section are counted like elements, which makes seven entries here.
  ASSERT_EQ(index.GetCount(), static_cast<size_t>(children->GetCount()));
  std::string spare;
  for (size_t i = 0; i < index.GetCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(index.GetName(i), children->GetItem(static_cast<int>(i))->GetNodeName());
    // One string is lent to every call, so the view is compared at once, before the next call can
    // reuse it.
    EXPECT_EQ(index.GetNameView(i, spare), children->GetItem(static_cast<int>(i))->GetNodeName());
    EXPECT_EQ(index.GetItem(i)->GetXML(false), children->GetItem(static_cast<int>(i))->GetXML(false));
  }
}

// Short texts live inside their node after parsing; changing them and their
// attributes must work as for any other.
TEST(SXMLParse, ShortTextsCanBeChangedAndWrittenAgain) {
  auto doc = CreateXMLDocFromXML("<a x=\"1\"><b>short</b><c>s</c></a>");
  ISXMLNodePtr root = doc->GetDocumentElement();
  root->SelectNode("b")->SetNodeText("a text much longer than the node itself could hold");
  // Changes the text node directly, while the line above goes through the element; both ways must
  // cope with a node whose text was stored inside it.
  root->SelectNode("c")->GetChildNodes()->GetItem(0)->SetNodeText("t");
  root->SetAttribute("x", "a longer attribute value than before");
  EXPECT_EQ(doc->GetXML(false),
            "<a x=\"a longer attribute value than before\"><b>a text much longer than the node itself could "
            "hold</b><c>t</c></a>");
  EXPECT_EQ(root->GetAttribute("x"), "a longer attribute value than before");
}

TEST(SXMLChildIndex, ANodeWithoutChildrenFindsNothing) {
  auto doc = CreateXMLDocFromXML("<Item A=\"1\">only text</Item>");
  // The index is built over the text node itself. It has no children, so it must find neither
  // itself nor the attribute of its parent.
  const TSXMLChildIndex index(doc->GetDocumentElement()->GetChildNodes()->GetItem(0));
  EXPECT_EQ(index.Find("#text"), nullptr);
  EXPECT_EQ(index.Find("A"), nullptr);
}

}  // namespace
}  // namespace skarvel

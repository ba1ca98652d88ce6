/*
 * Checks how playlist items are saved and loaded in two forms, XML and a value tree that the tests
 * view as JSON. One fully filled item and one table of its fields serve the form and filter tests,
 * so the table, its order and the item from FullFileItem have to change together. Later groups
 * load hand-written markup or JSON into a new dummy item: older spellings that must end up in
 * present fields, and bad parts that must be reported while the rest still loads. Load problems
 * are read from the item after the load, with the system log checked beside them. The last test
 * sends a list of mixed item classes and their metadata through both forms.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Classes/objects/PersistentStorage.h"
#include "ItemFixtures.h"
#include "Playlist/PlaylistItem.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// These empty classes give each group of tests its own suite name, so one group can be run alone
// with a gtest filter such as ItemFilterMask.*. What they share is inherited from ItemTestBase.
class ItemXMLForm : public ItemTestBase {};
class ItemValueTreeForm : public ItemTestBase {};
class ItemFilterMask : public ItemTestBase {};
class OlderItemForms : public ItemTestBase {};
class BadStoredItem : public ItemTestBase {};
class ItemListStorage : public ItemTestBase {};

bool Contains(const std::string& iText, const std::string& iPart) { return iText.find(iPart) != std::string::npos; }

// The text has no blanks around colons or commas, and the fragments searched for with Contains
// depend on that: "Title":"Intro" would not be found in a spaced-out layout.
std::string JSON(const IPersistentStoragePtr& iValue) { return iValue->AsJSon(false, true); }

// Gives back the message instead of letting the exception end the test, so callers can compare the
// exact text. If nothing is thrown the fixed marker comes back, and the comparison then fails with
// a readable reason. Exceptions not derived from std::exception pass through.
std::string ExceptionText(const std::function<void()>& iAction) {
  try {
    iAction();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// A field that cannot be written, standing for any failure while saving.
struct TFailingField final : public TPersistentFieldInfo {
  TFailingField() { Key = "Broken"; }
  void SetDefault(TSerializableObject&) const override {}
  // Must be false: fields at their default are left out of a save, as the new-item test shows, and
  // a skipped field would never reach the throwing ToText.
  bool IsDefault(TSerializableObject&) const override { return false; }
  // The XML save is what arrives here. ToStorage below does nothing, so this field makes only the
  // XML form fail, not the value tree.
  std::string ToText(TSerializableObject&) const override { throw Exception("Cannot write \"Broken\""); }
  void FromText(TSerializableObject&, const std::string*) const override {}
  void ToStorage(TSerializableObject&, IPersistentObject&) const override {}
  void FromStorage(TSerializableObject&, const IPersistentStoragePtr&) const override {}
  void Copy(TSerializableObject&, TSerializableObject&, bool) const override {}
  TVariant GetVariant(TSerializableObject&) const override { return {}; }
  bool SetVariant(TSerializableObject&, const TVariant&) const override { return false; }
};

// Keeps the behaviour of the test file item and adds the one failing field, so the failure happens
// inside the save of an otherwise normal item with a title.
class TFailingFileItem : public TTestFileItem {
  SKARVEL_CLASS(TFailingFileItem, TTestFileItem)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("FailingFile");
    TFieldDeclarer<TFailingFileItem> f(d);
    f.Add(std::make_shared<TFailingField>());
  }
  using TTestFileItem::TTestFileItem;
};

// One persistent field: its filter bit and its stored forms in the full test item.
struct TFieldForm {
  // Also the trace text of the loops over the table, so a failed check tells which field it was
  // about.
  const char* Key;
  uint32_t Filter;  // 0: never left out
  // Holds the whole element with its opening bracket. That keeps "<Padding>" from matching inside
  // "<SnapshotPadding>", which matters where a test expects the fragment to be absent. The leading
  // quote in the JSON member does the same job.
  const char* XML;
  const char* ValueTree;  // the member as JSON
};

// Rows stand in the order in which the XML is written, because one test joins them into the
// complete expected text; a new field goes in at its place, not at the end. Each Filter is a
// single bit or 0, and fields that are dropped together repeat the same bit, such as 0x10 for both
// file names. The action's title differs from the item's title, so a search for one can't hit the
// other. The table is built once, on first use.
const std::vector<TFieldForm>& FullItemForms() {
  static const std::vector<TFieldForm> forms = {
      {"Filename", 0x10, "<Filename>/music/intro.mp3</Filename>", "\"Filename\":\"/music/intro.mp3\""},
      {"BackupFilename", 0x10, "<BackupFilename>/backup/intro.mp3</BackupFilename>",
       "\"BackupFilename\":\"/backup/intro.mp3\""},
      {"FadeDuration", 0x800, "<FadeDuration>1.5</FadeDuration>", "\"FadeDuration\":1.5"},
      {"Amplification", 0x1000, "<Amplification>-2</Amplification>", "\"Amplification\":-2.0"},
      {"Padding", 0x80000000, "<Padding>0.250</Padding>", "\"Padding\":0.25"},
      {"SnapshotPadding", 0x4000000, "<SnapshotPadding>0.250</SnapshotPadding>", "\"SnapshotPadding\":0.25"},
      {"Title", 0x2, "<Title>Intro</Title>", "\"Title\":\"Intro\""},
      {"Artist", 0x1, "<Artist>Band</Artist>", "\"Artist\":\"Band\""},
      {"Type", 0x8, "<Type>Jingle</Type>", "\"Type\":\"Jingle\""},
      {"Duration", 0x4, "<Duration>12.345</Duration>", "\"Duration\":12.345"},
      {"EndType", 0x2000, "<EndType>Fade</EndType>", "\"EndType\":\"Fade\""},
      {"Comment", 0x100, "<Comment>c</Comment>", "\"Comment\":\"c\""},
      {"Database", 0x80, "<Database>db</Database>", "\"Database\":\"db\""},
      {"DatabaseID", 0x80, "<DatabaseID>7</DatabaseID>", "\"DatabaseID\":\"7\""},
      {"ExternalID", 0x40000, "<ExternalID>ext</ExternalID>", "\"ExternalID\":\"ext\""},
      {"Timing", 0x80000, "<Timing>Soft</Timing>", "\"Timing\":\"Soft\""},
      {"IconFilename", 0x8000, "<IconFilename>i.png</IconFilename>", "\"IconFilename\":\"i.png\""},
      {"IconData", 0x8000, "<IconData>CQgH</IconData>", "\"IconData\":\"CQgH\""},
      {"Attributes", 0x20, "<Attributes><Item><Name>Mood</Name><Value>calm</Value></Item></Attributes>",
       "\"Attributes\":{\"Mood\":\"calm\"}"},
      {"StartActions", 0,
       "<StartActions><Action Class=\"TestAction\"><Title>Start jingle</Title></Action></StartActions>",
       "\"StartActions\":{\"Items\":[{\"Title\":\"Start jingle\",\"Class\":\"TestAction\"}]}"},
      {"Options", 0x2000000, "<Options><NoLogging/><Linked/></Options>", "\"Options\":[\"NoLogging\",\"Linked\"]"},
      {"Customized", 0x100000, "<Customized>true</Customized>", "\"Customized\":true"},
      {"Color", 0x4000, "<Color>#563412</Color>", "\"Color\":\"#563412\""},
      {"FixTimeFrame", 0, "<FixTimeFrame>90</FixTimeFrame>", "\"FixTimeFrame\":90.0"},
      {"HasSnapshot", 0x4000000, "<HasSnapshot>true</HasSnapshot>", "\"HasSnapshot\":true"},
      {"AutoMixLocked", 0x4000000, "<AutoMixLocked>true</AutoMixLocked>", "\"AutoMixLocked\":true"},
      {"FixTime", 0x80000, "<FixTime>12:00:00</FixTime>", "\"FixTime\":\"12:00:00\""},
  };
  return forms;
}

// ---------------------------------------------------------------- XML form

TEST_F(ItemXMLForm, OneChildPerFieldInClassOrderWithFixTimeLast) {
  // Compares the complete text, so a missing, additional or moved child fails here, while the
  // tests that only search for fragments would not notice a change of order.
  auto item = FullFileItem();
  std::string expected = "<PlaylistItem Class=\"TestFile\">";
  for (const auto& form : FullItemForms()) expected += form.XML;
  expected += "</PlaylistItem>";
  EXPECT_EQ(item->GetFilteredXML(0), expected);
}

TEST_F(ItemXMLForm, PlainDummyExample) {
  auto item = New<TDummyPlaylistItem>();
  item->SetTitle("Station break");
  item->SetDuration(30);
  item->SetTiming(timHard);
  // The whole days are not written, only the time of day: 0.75 of 24 hours is 18:00:00. The day
  // part 46000 leaves no trace in the expected text.
  item->SetFixTime(46000 + 0.75);
  item->SetOptions({pioSkipInAutomation});
  EXPECT_EQ(item->GetFilteredXML(0),
            "<PlaylistItem Class=\"Dummy\"><Title>Station break</Title><Type>Dummy</Type>"
            "<Duration>30.000</Duration><Timing>Hard</Timing><Options><SkipInAutomation/></Options>"
            "<FixTime>18:00:00</FixTime></PlaylistItem>");
}

// Fields at their default are left out, which keeps a new item this short. The dummy item has a
// type of its own and writes it; the playable test item has none to write and shows only its
// title.
TEST_F(ItemXMLForm, NewItemHoldsOnlyTitleAndTypeAndFilteredXMLIsBareMarkup) {
  EXPECT_EQ(New<TDummyPlaylistItem>()->GetFilteredXML(0),
            "<PlaylistItem Class=\"Dummy\"><Title>Dummy</Title><Type>Dummy</Type></PlaylistItem>");
  EXPECT_EQ(New<TTestPlayableItem>()->GetFilteredXML(0),
            "<PlaylistItem Class=\"TestPlayable\"><Title>Playable</Title></PlaylistItem>");
  // The full item is used because it has nested elements such as Attributes and StartActions,
  // where line breaks would show if the writer added them.
  const std::string indented = FullFileItem()->GetFilteredXML(0);
  EXPECT_FALSE(Contains(indented, "<?xml"));
  EXPECT_FALSE(Contains(indented, "\n"));
}

// A fixed time is stored only if the timing makes use of it. The item keeps a fixed time of
// 0.3125, that is 7.5 of 24 hours or 07:30:00, in all six cases, yet it reaches the output for
// hard and soft timing alone. Both forms must agree on this.
TEST_F(ItemXMLForm, FixTimeOnlyWithHardOrSoftTiming) {
  struct TCase {
    TTiming Timing;
    bool Written;
  };
  for (const TCase& c : {TCase{timNormal, false}, TCase{timHard, true}, TCase{timSoft, true},
                         TCase{timBacktimed, false}, TCase{timFixed, false}, TCase{timExcluded, false}}) {
    SCOPED_TRACE(EnumTypeInfo<TTiming>().Key(c.Timing));
    auto item = New<TDummyPlaylistItem>();
    item->SetTiming(c.Timing);
    item->SetFixTime(0.3125);
    EXPECT_EQ(Contains(item->GetFilteredXML(0), "<FixTime>07:30:00</FixTime>"), c.Written);
    EXPECT_EQ(item->Save(0)->HasName("FixTime"), c.Written);
  }
}

TEST_F(ItemXMLForm, ReadsBackWhatItWrote) {
  auto item = FullFileItem();
  auto copy = New<TTestFileItem>();
  // Goes through real text and the parser, not from object to object, so escaping and number
  // formats are part of the round trip.
  copy->LoadFromXML(Element(item->GetXML(true)));
  // Hash and text are both compared, and the empty report and log show that the loader recognised
  // every element the writer produced.
  EXPECT_EQ(copy->GetHash(), item->GetHash());
  EXPECT_EQ(copy->GetFilteredXML(0), item->GetFilteredXML(0));
  EXPECT_TRUE(copy->GetLoadProblems().empty());
  EXPECT_TRUE(fInstance.Log().Entries().empty());
}

// A load replaces, it does not merge. Whatever the markup leaves out returns to its default, as
// the icon file name does here, and an element without children empties the attributes and options
// that the first load had set.
TEST_F(ItemXMLForm, LoadingReplacesAttributesOptionsAndPicture) {
  auto item = New<TDummyPlaylistItem>();
  item->GetAttributes()->SetValue("Old", "1");
  item->SetOptions({pioLinked, pioNoLogging});
  item->SetIconFilename("old.png");
  item->LoadFromXML(
      Element("<PlaylistItem Class=\"Dummy\"><Title>t</Title><Attributes><Item><Name>New</Name>"
              "<Value>2</Value></Item></Attributes><Options><VBR/></Options></PlaylistItem>"));
  EXPECT_EQ(item->GetAttributes()->GetText(), "New=2\r\n");
  EXPECT_EQ(item->GetOptions(), TPlaylistItemOptions{pioVBR});
  EXPECT_EQ(item->GetIconFilename(), "");
  item->LoadFromXML(Element("<PlaylistItem Class=\"Dummy\"/>"));
  EXPECT_EQ(item->GetAttributes()->GetCount(), 0);
  EXPECT_TRUE(item->GetOptions().Empty());
}

// The name of the item is added to the field's own message, in the form type (title), so a user
// can tell which item of a long list failed. Both ways of writing XML have to add it, and add it
// once.
TEST_F(ItemXMLForm, AFailingSaveNamesTheItem) {
  auto item = New<TFailingFileItem>();
  item->SetTitle("Intro");
  EXPECT_EQ(ExceptionText([&] { item->GetFilteredXML(0); }), "Cannot write \"Broken\" (File (Intro))");
  EXPECT_EQ(ExceptionText([&] { item->SaveAsXMLRenamed(CreateXMLDoc(), "Item", 0); }),
            "Cannot write \"Broken\" (File (Intro))");
}

// ---------------------------------------------------------------- value-tree form

TEST_F(ItemValueTreeForm, SameKeysWithNumbersForDurationsAndIntegers) {
  // The same fields as in XML, but numbers stay numbers: a duration is 12.345 rather than quoted
  // text, and the integer 90 appears as 90.0. DatabaseID remains text, "7". Only the presence of
  // each member is checked, not the order.
  auto item = FullFileItem();
  const std::string json = JSON(item->Save(0));
  for (const auto& form : FullItemForms()) {
    SCOPED_TRACE(form.Key);
    EXPECT_TRUE(Contains(json, form.ValueTree)) << json;
  }
  EXPECT_TRUE(Contains(json, "\"Class\":\"TestFile\""));
}

TEST_F(ItemValueTreeForm, ReadsBackWhatItWrote) {
  auto item = FullFileItem();
  auto copy = New<TTestFileItem>();
  copy->Load(JSONToPersistentStorage(JSON(item->Save(0))));
  EXPECT_EQ(copy->GetHash(), item->GetHash());
  // 12:00:00 is half a day and comes back as exactly 0.5; the frame, written as 90.0, comes back
  // as the integer 90.
  EXPECT_EQ(copy->GetFixTime(), 0.5);
  EXPECT_EQ(copy->GetFixTimeFrame(), 90);
  EXPECT_TRUE(copy->GetLoadProblems().empty());
}

// The conversions for older files belong to the XML loader alone. There a fixed time without a
// timing turns the item to hard timing and NoBacktiming becomes a timing; here the timing stays
// normal and the old option does not enter the set.
TEST_F(ItemValueTreeForm, KnowsNoOlderFormsAndKeepsTheTimingAsStored) {
  auto item = New<TDummyPlaylistItem>();
  item->Load(JSONToPersistentStorage(
      "{\"Class\":\"Dummy\",\"FixTime\":\"07:30:00\",\"Options\":[\"NoBacktiming\"],\"Artist\":\"A\"}"));
  EXPECT_EQ(item->GetTiming(), timNormal);
  EXPECT_DOUBLE_EQ(item->GetFixTime(), 0.3125);
  EXPECT_TRUE(item->GetOptions().Empty());
  EXPECT_EQ(item->GetArtist(), "A");
  // Loading the same item again without these members must reset them; otherwise the time from the
  // first load would survive.
  item->Load(JSONToPersistentStorage("{\"Class\":\"Dummy\"}"));
  EXPECT_EQ(item->GetFixTime(), 0);
  EXPECT_EQ(item->GetFixTimeFrame(), 0);
}

// ---------------------------------------------------------------- filter masks

TEST_F(ItemFilterMask, EachBitLeavesOutItsFieldsInBothForms) {
  auto item = FullFileItem();
  for (const auto& form : FullItemForms()) {
    SCOPED_TRACE(form.Key);
    // The unfiltered save is checked first. Without it, a misspelt fragment would be absent under
    // the mask as well and the check for absence would pass for the wrong reason.
    EXPECT_TRUE(Contains(item->GetFilteredXML(0), form.XML));
    EXPECT_TRUE(Contains(JSON(item->Save(0)), form.ValueTree));
    // A field without a filter bit is never left out.
    const uint32_t mask = form.Filter == 0 ? 0xFFFFFFFF : form.Filter;
    EXPECT_EQ(Contains(item->GetFilteredXML(mask), form.XML), form.Filter == 0);
    EXPECT_EQ(Contains(JSON(item->Save(mask)), form.ValueTree), form.Filter == 0);
  }
}

// The mask is 0x10 | 0x80 = 0x90, so four fields go: both file names, the database and its ID. The
// value tree is saved with the plain number and the XML with the constant, and the check between
// them ties the two together.
TEST_F(ItemFilterMask, SidecarMaskDropsDatabaseLinkAndFileNamesOnly) {
  auto item = FullFileItem();
  const std::string xml = item->GetFilteredXML(ITEMFILTER_SIDECAR);
  const std::string json = JSON(item->Save(0x90));
  EXPECT_EQ(ITEMFILTER_SIDECAR, 0x90u);
  for (const auto& form : FullItemForms()) {
    SCOPED_TRACE(form.Key);
    // Comparing for equality is enough because each row has one bit at most; a row with several
    // bits would need a bitwise test against the mask.
    const bool dropped = form.Filter == 0x10 || form.Filter == 0x80;
    EXPECT_EQ(Contains(xml, form.XML), !dropped);
    EXPECT_EQ(Contains(json, form.ValueTree), !dropped);
  }
  // Looks for the bare file name too, in case a path slips out through some other element than the
  // two that were dropped.
  EXPECT_FALSE(Contains(xml, "intro.mp3"));
  EXPECT_FALSE(Contains(json, "intro.mp3"));
}

TEST_F(ItemFilterMask, TimingAndSnapshotBitsCoverSeveralFields) {
  auto item = FullFileItem();
  const std::string timing = item->GetFilteredXML(0x80000);
  EXPECT_FALSE(Contains(timing, "<Timing>"));
  EXPECT_FALSE(Contains(timing, "<FixTime>"));
  // FixTimeFrame stays although the fixed time it sounds related to is gone: it has no filter bit.
  EXPECT_TRUE(Contains(timing, "<FixTimeFrame>90</FixTimeFrame>"));
  const std::string snapshot = item->GetFilteredXML(0x4000000);
  EXPECT_FALSE(Contains(snapshot, "<HasSnapshot>"));
  EXPECT_FALSE(Contains(snapshot, "<AutoMixLocked>"));
  EXPECT_FALSE(Contains(snapshot, "<SnapshotPadding>"));
  // Padding has its own bit, 0x80000000, and must not vanish together with SnapshotPadding.
  EXPECT_TRUE(Contains(snapshot, "<Padding>"));
}

// ---------------------------------------------------------------- older forms

struct TOlderCase {
  const char* Name;
  const char* Children;  // inside <PlaylistItem Class="Dummy">
  // Must be set in each case, since the loop calls it without a test for null, unlike the Check of
  // TBadCase.
  std::function<void(TDummyPlaylistItem&)> Check;
};

// Each case loads into a new item, so no value carries over. Older spellings count as valid input:
// the load report must stay empty, and a new save must no longer contain them. Repeated Artist
// elements are joined with a comma in document order, even with another element between them.
TEST_F(OlderItemForms, EachOlderFormLoadsIntoTodaysFields) {
  const std::vector<TOlderCase> cases = {
      {"fixed time without timing", "<FixTime>07:30:00</FixTime>",
       [](TDummyPlaylistItem& i) {
         // A file without a Timing element but with a fixed time means a hard one. The next case
         // shows that a stored timing is kept.
         EXPECT_EQ(i.GetTiming(), timHard);
         EXPECT_DOUBLE_EQ(i.GetFixTime(), 0.3125);
       }},
      {"fixed time with soft timing", "<Timing>Soft</Timing><FixTime>07:30:00</FixTime>",
       [](TDummyPlaylistItem& i) {
         EXPECT_EQ(i.GetTiming(), timSoft);
         EXPECT_DOUBLE_EQ(i.GetFixTime(), 0.3125);
       }},
      {"fixed time without seconds", "<FixTime>7:30</FixTime>",
       [](TDummyPlaylistItem& i) { EXPECT_DOUBLE_EQ(i.GetFixTime(), 0.3125); }},
      {"several artists", "<Artist>A</Artist><Title>t</Title><Artist>B</Artist><Artist>C</Artist>",
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetArtist(), "A, B, C"); }},
      {"no backtiming option", "<Options><Linked/><NoBacktiming/></Options>",
       [](TDummyPlaylistItem& i) {
         // The old option is turned into a timing and taken out of the set, while its neighbour
         // Linked stays an option.
         EXPECT_EQ(i.GetTiming(), timExcluded);
         EXPECT_EQ(i.GetOptions(), TPlaylistItemOptions{pioLinked});
       }},
      {"soft fixed time option", "<Timing>Hard</Timing><Options><SoftFixedTime/></Options>",
       [](TDummyPlaylistItem& i) {
         // The option overrides the stored Hard, so it is applied on top of the Timing element.
         // With two such options, as in the next case, the one that comes last decides.
         EXPECT_EQ(i.GetTiming(), timSoft);
         EXPECT_TRUE(i.GetOptions().Empty());
       }},
      {"later timing option wins", "<Options><SoftFixedTime/><NoBacktiming/></Options>",
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetTiming(), timExcluded); }},
      {"user data",
       "<UserData><Item><Name>Mood</Name><Value>calm</Value></Item><Item><Name/><Value>x</Value></Item></UserData>",
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetAttributes()->GetText(), "Mood=calm\r\n"); }},
      {"picture data", "<Picture><Extension>.png</Extension><Data>CQgH</Data></Picture>",
       [](TDummyPlaylistItem& i) {
         // The old form had image data with just an extension, so a file name is made up from
         // "unknown" and that extension, here with its leading dot.
         EXPECT_EQ(i.GetIconFilename(), "unknown.png");
         EXPECT_EQ(i.GetIconData(), (TBytes{9, 8, 7}));
       }},
      {"picture file", "<Picture><Filename>/art/a.jpg</Filename><Extension>png</Extension><Data>CQgH</Data></Picture>",
       [](TDummyPlaylistItem& i) {
         // If a file name is present it is used as it stands, and both the extension and the
         // embedded data are ignored.
         EXPECT_EQ(i.GetIconFilename(), "/art/a.jpg");
         EXPECT_TRUE(i.GetIconData().empty());
       }},
      {"picture without extension", "<Picture><Data>CQgH</Data></Picture>",
       [](TDummyPlaylistItem& i) {
         // With neither name nor extension the image data is dropped silently; this is no load
         // problem.
         EXPECT_EQ(i.GetIconFilename(), "");
         EXPECT_TRUE(i.GetIconData().empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto item = New<TDummyPlaylistItem>();
    item->LoadFromXML(Element(std::string("<PlaylistItem Class=\"Dummy\">") + c.Children + "</PlaylistItem>"));
    c.Check(*item);
    // The text after << is evaluated only if the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(item->GetLoadProblems().empty()) << item->GetLoadProblems().front();
    // Written back in today's form.
    EXPECT_FALSE(Contains(item->GetFilteredXML(0), "NoBacktiming"));
    EXPECT_FALSE(Contains(item->GetFilteredXML(0), "<Picture>"));
    EXPECT_FALSE(Contains(item->GetFilteredXML(0), "<UserData>"));
  }
}

// ---------------------------------------------------------------- bad parts

struct TBadCase {
  const char* Name;
  const char* Stored;  // XML children or value-tree members
  // The complete expected report in order; an empty list means that the value has to load without
  // complaint.
  std::vector<std::string> Problems;
  // May be null if the report is all there is to check.
  std::function<void(TDummyPlaylistItem&)> Check;
};

TEST_F(BadStoredItem, XMLLoadsTheRestAndNamesTheBadPart) {
  // A malformed value leaves its field at the default and is quoted in the report. Integers are
  // limited to 32 bits, so 99999999999 is as malformed as "ten". Markup where text is expected is
  // reported without a quoted value. In lists and sets only the bad entry is lost.
  const std::vector<TBadCase> cases = {
      {"duration",
       "<Duration>abc</Duration>",
       {"\"Duration\": malformed value \"abc\""},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetDuration(), 0); }},
      {"type",
       "<Type>Rock</Type>",
       {"\"Type\": malformed value \"Rock\""},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetItemType(), pitUnknown); }},
      {"timing",
       "<Timing>Sometimes</Timing>",
       {"\"Timing\": malformed value \"Sometimes\""},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetTiming(), timNormal); }},
      {"colour",
       "<Color>#zz</Color>",
       {"\"Color\": malformed value \"#zz\""},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetColor(), clNone); }},
      {"switch",
       "<Customized>maybe</Customized>",
       {"\"Customized\": malformed value \"maybe\""},
       [](TDummyPlaylistItem& i) { EXPECT_FALSE(i.GetCustomized()); }},
      {"integer",
       "<FixTimeFrame>ten</FixTimeFrame>",
       {"\"FixTimeFrame\": malformed value \"ten\""},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetFixTimeFrame(), 0); }},
      {"integer out of range",
       "<FixTimeFrame>99999999999</FixTimeFrame>",
       {"\"FixTimeFrame\": malformed value \"99999999999\""},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetFixTimeFrame(), 0); }},
      // Values that read as the default are no problem.
      {"integer at its default", "<FixTimeFrame>0</FixTimeFrame>", {}, [](TDummyPlaylistItem& i) {
         EXPECT_EQ(i.GetFixTimeFrame(), 0);
       }},
      {"empty duration", "<Duration></Duration>", {}, [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetDuration(), 0); }},
      {"picture bytes",
       "<IconData>!!!</IconData>",
       {"\"IconData\": malformed value \"!!!\""},
       [](TDummyPlaylistItem& i) { EXPECT_TRUE(i.GetIconData().empty()); }},
      {"markup for text",
       "<EndType><b>x</b></EndType>",
       {"\"EndType\": malformed value"},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetEndType(), ""); }},
      {"fixed time",
       "<FixTime>25:99</FixTime>",
       {"\"FixTime\": malformed value \"25:99\""},
       [](TDummyPlaylistItem& i) {
         // The time is rejected and stays 0, but the element was there without a Timing, so the
         // item still becomes hard-timed.
         EXPECT_EQ(i.GetFixTime(), 0);
         EXPECT_EQ(i.GetTiming(), timHard);
       }},
      {"option",
       "<Options><Linked/><Nonsense/></Options>",
       {"\"Options\": unknown value \"Nonsense\""},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetOptions(), TPlaylistItemOptions{pioLinked}); }},
      {"element", "<Mood>calm</Mood>", {"\"Mood\": unknown element"}, nullptr},
      {"older user data",
       "<UserData><Item><Name><b/></Name><Value>x</Value></Item></UserData>",
       {"\"UserData\": Element \"Name\" does not contain a single text node"},
       nullptr},
      {"action class",
       "<StartActions><Action Class=\"TestAction\"><Title>a</Title></Action><Action Class=\"Nope\"/></StartActions>",
       {"\"StartActions\": Unknown class: Nope"},
       [](TDummyPlaylistItem& i) {
         // ASSERT leaves only this lambda, which is enough to keep GetItem(0) from running on an
         // empty list. The action before the unknown class must have survived.
         ASSERT_EQ(i.GetStartActions()->GetCount(), 1);
         EXPECT_EQ(i.GetStartActions()->GetItem(0)->GetTitle(), "a");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto item = New<TDummyPlaylistItem>();
    // The bad part sits between two good ones: Title shows that earlier values are kept, Comment
    // that reading goes on after the error.
    item->LoadFromXML(Element(std::string("<PlaylistItem Class=\"Dummy\"><Title>kept</Title>") + c.Stored +
                              "<Comment>later</Comment></PlaylistItem>"));
    EXPECT_EQ(item->GetTitle(), "kept");
    EXPECT_EQ(item->GetComment(), "later");
    EXPECT_EQ(item->GetLoadProblems(), c.Problems);
    if (c.Check) c.Check(*item);
  }
}

TEST_F(BadStoredItem, ValueTreeLoadsTheRestAndNamesTheBadPart) {
  // Problems show values as JSON: text in quotes, true without, and 3 as 3.0. A number field also
  // takes clock text, so "1:30" is 90 seconds. One member can give several problems, one for each
  // bad option, and a null is passed over without a report.
  const std::vector<TBadCase> cases = {
      {"duration text",
       "\"Duration\":\"abc\"",
       {"\"Duration\": malformed value \"abc\""},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetDuration(), 0); }},
      {"duration kind", "\"Duration\":true", {"\"Duration\": malformed value true"}, nullptr},
      {"duration as clock text",
       "\"Duration\":\"1:30\"",
       {},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetDuration(), 90); }},
      {"switch",
       "\"Customized\":\"yes\"",
       {"\"Customized\": malformed value \"yes\""},
       [](TDummyPlaylistItem& i) { EXPECT_FALSE(i.GetCustomized()); }},
      {"type",
       "\"Type\":\"Rock\"",
       {"\"Type\": malformed value \"Rock\""},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetItemType(), pitUnknown); }},
      {"frame beyond 32 bits",
       "\"FixTimeFrame\":1e12",
       {"\"FixTimeFrame\": malformed value 1000000000000.0"},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetFixTimeFrame(), 0); }},
      {"attribute",
       "\"Attributes\":{\"a\":\"1\",\"b\":5}",
       {"\"Attributes\": malformed value of \"b\""},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetAttributes()->GetText(), "a=1\r\n"); }},
      {"option",
       "\"Options\":[\"Linked\",\"Nope\",3]",
       {"\"Options\": unknown value \"Nope\"", "\"Options\": unknown value 3.0"},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetOptions(), TPlaylistItemOptions{pioLinked}); }},
      {"fixed time",
       "\"Timing\":\"Hard\",\"FixTime\":\"25:00\"",
       {"\"FixTime\": malformed value \"25:00\""},
       [](TDummyPlaylistItem& i) {
         EXPECT_EQ(i.GetFixTime(), 0);
         // The timing is hard because it is stored in this case; the value tree would not derive
         // it from the fixed time.
         EXPECT_EQ(i.GetTiming(), timHard);
       }},
      {"action list kind",
       "\"StartActions\":\"x\"",
       {"\"StartActions\": malformed value \"x\""},
       [](TDummyPlaylistItem& i) { EXPECT_EQ(i.GetStartActions()->GetCount(), 0); }},
      {"member", "\"Mood\":\"calm\"", {"\"Mood\": unknown element"}, nullptr},
      {"null says nothing", "\"Duration\":null", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto item = New<TDummyPlaylistItem>();
    item->Load(JSONToPersistentStorage(std::string("{\"Class\":\"Dummy\",\"Title\":\"kept\",") + c.Stored +
                                       ",\"Comment\":\"later\"}"));
    EXPECT_EQ(item->GetTitle(), "kept");
    EXPECT_EQ(item->GetComment(), "later");
    EXPECT_EQ(item->GetLoadProblems(), c.Problems);
    if (c.Check) c.Check(*item);
  }
}

// Two bad parts give one log entry, not two: the problems are joined with "; " after the item's
// type and title. That keeps the log readable when a long list contains damaged items.
TEST_F(BadStoredItem, EveryBadPartIsReportedOnceInTheSystemLog) {
  auto item = New<TDummyPlaylistItem>();
  item->LoadFromXML(
      Element("<PlaylistItem Class=\"Dummy\"><Title>kept</Title><Duration>abc</Duration>"
              "<Bogus/></PlaylistItem>"));
  const auto entries = fInstance.Log().Entries();
  // Has to be an ASSERT, as entries[0] below would be out of range if nothing was logged.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Category, lcWarning);
  EXPECT_EQ(entries[0].Message,
            "Playlist item \"Dummy (kept)\": \"Duration\": malformed value \"abc\"; \"Bogus\": unknown element");
  // A clean load clears the report and logs nothing.
  item->LoadFromXML(Element("<PlaylistItem Class=\"Dummy\"><Title>kept</Title></PlaylistItem>"));
  EXPECT_TRUE(item->GetLoadProblems().empty());
  // Asks the log again; the count is still 1, so the clean load has added nothing.
  EXPECT_EQ(fInstance.Log().Entries().size(), 1u);
}

// ID, State and Flags belong to the list's metadata but are stored in the same element as the
// item's fields. The item must ignore them, and XML comments, instead of calling them unknown;
// otherwise each item loaded from a list would give a warning.
TEST_F(BadStoredItem, MetadataInTheItemsElementIsNoUnknownPart) {
  auto item = New<TDummyPlaylistItem>();
  item->LoadFromXML(
      Element("<PlaylistItem Class=\"Dummy\" ID=\"7\" State=\"Played\"><Title>t</Title>"
              "<Flags><Flag Name=\"Dummy\" Value=\"on\"/></Flags><!-- note --></PlaylistItem>"));
  EXPECT_TRUE(item->GetLoadProblems().empty());
  item->Load(JSONToPersistentStorage("{\"Class\":\"Dummy\",\"ID\":\"7\",\"State\":\"Played\",\"Flags\":[\"Dummy\"]}"));
  EXPECT_TRUE(item->GetLoadProblems().empty());
}

// ---------------------------------------------------------------- lists of items

TEST_F(ItemListStorage, ItemsOfSeveralClassesLoadWithTheirMetadata) {
  // The three entries cover two item classes and three states, and the last has two bad parts. It
  // must still be in the list with its title, and its problems must not appear in the report of
  // the first item.
  auto list = CreateInstanceObject<TTestItemList>(fInstance);
  list->LoadFromXML(
      Element("<Items>"
              "<PlaylistItem Class=\"Dummy\" ID=\"a1\" State=\"Played\"><Title>Break</Title><Type>Dummy</Type>"
              "<Duration>30.000</Duration><Flags><Flag Name=\"Dummy\" Value=\"on\"/></Flags></PlaylistItem>"
              "<PlaylistItem Class=\"TestPlayable\" ID=\"a2\" State=\"Normal\"><Padding>1.500</Padding>"
              "<Title>Song</Title></PlaylistItem>"
              "<PlaylistItem Class=\"Dummy\" ID=\"a3\" State=\"Skipped\"><Title>Odd</Title><Duration>x</Duration>"
              "<Colour>red</Colour></PlaylistItem>"
              "</Items>"));
  ASSERT_EQ(list->GetCount(), 3);
  // The casts succeed only if the loader created the class named in the Class attribute.
  EXPECT_TRUE(std::dynamic_pointer_cast<TDummyPlaylistItem>(list->Item(0)));
  EXPECT_TRUE(std::dynamic_pointer_cast<TTestPlayableItem>(list->Item(1)));
  EXPECT_EQ(list->Item(0)->GetDuration(), 30);
  EXPECT_EQ(list->Item(1)->GetPadding(), 1.5);
  EXPECT_EQ(list->Item(2)->GetTitle(), "Odd");
  EXPECT_EQ(list->Metadata(0)->GetUniqueID(), "a1");
  EXPECT_EQ(list->Metadata(0)->GetState(), pisPlayed);
  EXPECT_EQ(list->Metadata(0)->GetFlags(), TPlaylistItemFlags{pifDummy});
  EXPECT_EQ(list->Metadata(2)->GetState(), pisSkipped);
  EXPECT_TRUE(std::dynamic_pointer_cast<IPlaylistItemLoadReport>(list->Item(0))->GetLoadProblems().empty());
  EXPECT_EQ(std::dynamic_pointer_cast<IPlaylistItemLoadReport>(list->Item(2))->GetLoadProblems(),
            (std::vector<std::string>{"\"Duration\": malformed value \"x\"", "\"Colour\": unknown element"}));

  // Both forms read back to the same list.
  auto fromXML = CreateInstanceObject<TTestItemList>(fInstance);
  // The copy is compared as text, which takes in items and metadata together.
  fromXML->LoadFromXML(Element(list->GetXML(true)));
  EXPECT_EQ(fromXML->GetXML(false), list->GetXML(false));
  auto fromTree = CreateInstanceObject<TTestItemList>(fInstance);
  fromTree->Load(JSONToPersistentStorage(JSON(list->Save(0))));
  EXPECT_EQ(fromTree->GetXML(false), list->GetXML(false));
  // Completes the two comparisons above: if the writer lost the metadata, all three texts could
  // still be equal.
  EXPECT_TRUE(Contains(list->GetXML(false), "<PlaylistItem Class=\"Dummy\" ID=\"a1\" State=\"Played\">"));
}

}  // namespace

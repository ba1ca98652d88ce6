/*
 * Checks how serializable objects move between fields, XML, value trees and JSON. Small classes
 * declare their fields by key in DescribeClass, and the tests compare the exact output and the
 * values read back. Two rules run through them: a field at its declared default is usually left
 * out of a save, and loading puts a field that is missing from the input back to that default. The
 * fixture supplies the clock scope, the instance every object is created in, and a recorder for
 * change messages. Further tests cover filters, access by key, cloning and assignment between
 * classes, and enumerations and sets.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "Classes/objects/PersistentStorage.h"
#include "Classes/objects/SerializableObject.h"
#include "Classes/lists/StringsAdapter.h"
#include "TestInstance.h"

using namespace skarvel;
using skarvel::test::TTestInstance;

namespace {

class TNote : public TSerializableObject {
  SKARVEL_CLASS(TNote, TSerializableObject)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Note");
    TFieldDeclarer<TNote> f(d);
    f.String("Text", &TNote::fText);
    f.Integer("Level", &TNote::fLevel, 3);
  }
  using TSerializableObject::TSerializableObject;
  std::string fText;
  // The initializer differs from the declared default of 3, so a 3 seen after creation can only
  // come from the defaults being applied.
  int32_t fLevel = 0;

protected:
  // Clearing must leave the same values as the declared defaults, here an empty text and 3;
  // otherwise a cleared note would no longer count as unchanged and its Level would be saved.
  void DoClear() override {
    fText.clear();
    fLevel = 3;
  }
};

// One field of nearly every kind the declarer offers, so a single record exercises each text form.
// The declaration order matters: it is the order in which the expected XML lists the elements.
class TRecord : public TSerializableObject {
  SKARVEL_CLASS(TRecord, TSerializableObject)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Record").XMLNodeName("Rec");
    TFieldDeclarer<TRecord> f(d);
    // The filter value 2 ties this field to a mask: Save(2), GetHash(2) and Equals(b, 2) skip
    // Title, while the same calls without an argument include it.
    f.String("Title", &TRecord::fTitle, "untitled").Filter(2);
    f.String("Code", &TRecord::fCode).XMLAttribute();
    f.Integer("Count", &TRecord::fCount, 7).XMLAttribute();
    f.Int64("Big", &TRecord::fBig);
    f.Boolean("Enabled", &TRecord::fEnabled, true);
    f.OnOff("Loop", &TRecord::fLoop);
    f.Float("Gain", &TRecord::fGain, 1.5);
    f.DateTime("Created", &TRecord::fCreated);
    f.Time("Offset", &TRecord::fOffset);
    f.TimeValue("Duration", &TRecord::fDuration);
    f.Color("Color", &TRecord::fColor);
    f.Password("Password", &TRecord::fPassword);
    f.Bytes("Blob", &TRecord::fBlob);
    f.Strings("Lines", "Line", &TRecord::fLines);
    f.StringsMap("Attributes", "Attribute", "Name", "Value", true, &TRecord::fAttributes);
    f.Serializable("Note", &TRecord::fNote);
    // Changing Port through SetField reports 0x1004 to observers; a field without Change, such as
    // Count, reports CHANGE_ALL.
    f.Integer("Port", &TRecord::fPort, 0).Change(0x1004);
  }
  // The string lists and the note are held by pointer, so they are created here, before any
  // default, load or Fill touches them. The note joins the same instance as its record.
  explicit TRecord(IInstanceData& i)
      : TSerializableObject(i),
        fLines(TStringsAdapter::Create()),
        fAttributes(TStringsAdapter::Create()),
        fNote(CreateInstanceObject<TNote>(i)) {}

  std::string fTitle, fCode, fPassword;
  // The zeros and false values here are not the declared defaults (Count 7, Enabled true), which
  // lets the tests tell applied defaults from plain member initialization.
  int32_t fCount = 0, fPort = 0;
  int64_t fBig = 0;
  bool fEnabled = false, fLoop = false;
  double fGain = 0, fCreated = 0, fOffset = 0, fDuration = 0;
  TColor fColor = 0;
  std::vector<uint8_t> fBlob;
  IStringsPtr fLines, fAttributes;
  std::shared_ptr<TNote> fNote;
};

// A subclass adds its own field; its own fields come first.
class TSpecialRecord : public TRecord {
  SKARVEL_CLASS(TSpecialRecord, TRecord)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SpecialRecord");
    TFieldDeclarer<TSpecialRecord> f(d);
    f.String("Extra", &TSpecialRecord::fExtra);
  }
  using TRecord::TRecord;
  std::string fExtra;
};

class TBareRecord : public TSerializableObject {
  SKARVEL_CLASS(TBareRecord, TSerializableObject)
public:
  static void DescribeClass(TClassDescription& d) {
    // Leaves the Class entry out of the saved form, so an object holding only defaults saves as an
    // empty JSON object instead of one naming its class.
    d.PersistencyUseClassName(false);
    TFieldDeclarer<TBareRecord> f(d);
    f.String("Name", &TBareRecord::fName, "x");
  }
  using TSerializableObject::TSerializableObject;
  std::string fName;
};

// Declares Title again although TRecord already has that key. Keys must be unique across the whole
// inheritance chain, so building this class's configuration is expected to fail.
class TClashingRecord : public TRecord {
  SKARVEL_CLASS(TClashingRecord, TRecord)
public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TClashingRecord> f(d);
    f.String("Title", &TClashingRecord::fOther);
  }
  using TRecord::TRecord;
  std::string fOther;
};

class SerializableTest : public ::testing::Test {
protected:
  // Members are constructed in this order and destroyed in reverse: the scope needs the clock to
  // exist, and the instance lives entirely within the scope.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  std::mutex fMutex;
  std::vector<uint32_t> fChanges;

  std::shared_ptr<TRecord> NewRecord() { return CreateInstanceObject<TRecord>(fInstance); }
  // Records the first data item of every change message, which holds the change bits. The lock
  // guards the list inside the queue's handler. Call it only after the preparations whose messages
  // should not be counted.
  void Watch(TUpdateObject& o) {
    o.AddObserver(fInstance.GetMessageDispatcher().CreateQueue(
        [this](const TMessageRec& m) {
          std::lock_guard<std::mutex> g(fMutex);
          fChanges.push_back(m.DataAt(0).AsCardinal());
        },
        false));
  }
  // Gives nearly every field a value other than its default so that it shows up in a save; Port
  // and the note's Level stay at theirs. The direct writes are bracketed by BeginUpdate and
  // EndUpdate because they bypass SetField.
  void Fill(TRecord& r) {
    r.BeginUpdate();
    r.fTitle = "Morning Show";
    // The ampersand and the quotes force escaping, since Code is written as an XML attribute.
    r.fCode = "A&B \"1\"";
    r.fCount = 12;
    r.fBig = 1234567890123;
    r.fEnabled = false;
    r.fLoop = true;
    r.fGain = 0.25;
    ASSERT_TRUE(TryISO8601ToDateTime("2026-12-12T06:30:00", r.fCreated));
    // Offsets are fractions of a day: minus 1/24 is one hour back, written as -01:00:00. Duration
    // below counts seconds instead, so 183.5 is written as 183.500.
    r.fOffset = -1.0 / 24;
    r.fDuration = 183.5;
    // The lowest byte is red: 0x12 red, 0x34 green and 0x56 blue, which the XML shows in reading
    // order as #123456.
    r.fColor = 0x563412;
    r.fPassword = "s3cret";
    r.fBlob = {0, 1, 254, 255};
    r.fLines->SetText("first\nsecond line\nÜmlaut");
    r.fAttributes->AddValue("Genre", "Jazz")->AddValue("Mood", "calm");
    r.fNote->fText = "hello";
    r.EndUpdate();
  }
};

}  // namespace

TEST_F(SerializableTest, DefaultsAreSetAndNotWritten) {
  auto r = NewRecord();
  EXPECT_EQ(r->fTitle, "untitled");
  EXPECT_EQ(r->fCount, 7);
  EXPECT_TRUE(r->fEnabled);
  EXPECT_EQ(r->fColor, clNone);
  EXPECT_EQ(r->fNote->fLevel, 3);
  // The element name comes from XMLNodeName and the Class attribute from ClassID. Nothing else
  // appears, because every field is at its default.
  EXPECT_EQ(r->GetXML(false), "<Rec Class=\"Record\"/>");
  EXPECT_EQ(r->Save()->AsJSon(false, true), "{\"Class\":\"Record\"}");
  auto bare = CreateInstanceObject<TBareRecord>(fInstance);
  EXPECT_EQ(bare->Save()->AsJSon(false, true), "{}");
}

TEST_F(SerializableTest, XMLFormOfEveryKind) {
  auto r = NewRecord();
  Fill(*r);
  // Fields marked XMLAttribute move into the start tag after Class; the others follow as elements
  // in declaration order. Port is absent because it is still 0, and the note shows no Level
  // because that is still 3.
  EXPECT_EQ(r->GetXML(false),
            "<Rec Class=\"Record\" Code=\"A&amp;B &quot;1&quot;\" Count=\"12\">"
            "<Title>Morning Show</Title><Big>1234567890123</Big><Enabled>false</Enabled><Loop>on</Loop>"
            "<Gain>0.25</Gain><Created>2026-12-12T06:30:00</Created><Offset>-01:00:00</Offset>"
            "<Duration>183.500</Duration><Color>#123456</Color><Password>base64:czNjcmV0</Password>"
            "<Blob>AAH+/w==</Blob><Lines><Line>first</Line><Line>second line</Line><Line>Ümlaut</Line></Lines>"
            "<Attributes><Attribute Name=\"Genre\" Value=\"Jazz\"/><Attribute Name=\"Mood\" Value=\"calm\"/>"
            "</Attributes><Note Class=\"Note\"><Text>hello</Text></Note></Rec>");
}

TEST_F(SerializableTest, RoundTripsThroughXMLAndValueTree) {
  auto source = NewRecord();
  Fill(*source);
  auto viaXML = NewRecord();
  viaXML->LoadFromXML(CreateXMLDocFromXML(source->GetXML(true))->GetDocumentElement());
  EXPECT_TRUE(viaXML->Equals(source));
  // GetText ends every line with CR LF, also the last, so the text differs from the one passed to
  // SetText although the lines are equal.
  EXPECT_EQ(viaXML->fLines->GetText(), "first\r\nsecond line\r\nÜmlaut\r\n");
  EXPECT_EQ(viaXML->fBlob, (std::vector<uint8_t>{0, 1, 254, 255}));
  EXPECT_EQ(viaXML->fPassword, "s3cret");
  EXPECT_EQ(viaXML->fNote->fText, "hello");

  auto viaJSON = NewRecord();
  viaJSON->Load(JSONToPersistentStorage(source->Save()->AsJSon(true, true)));
  EXPECT_EQ(viaJSON->GetXML(false), source->GetXML(false));
  // In the value tree Class comes after the fields, whereas in XML it is the first attribute.
  auto names = source->Save()->GetNamesArray();
  EXPECT_EQ(names.back(), "Class");
  EXPECT_EQ(names.front(), "Title");
  EXPECT_EQ(source->GetHash(), viaJSON->GetHash());
}

TEST_F(SerializableTest, LoadingResetsMissingFieldsToDefaults) {
  auto r = NewRecord();
  Fill(*r);
  // Watching starts after Fill, so only the message caused by loading is recorded.
  Watch(*r);
  r->LoadFromXML(CreateXMLDocFromXML("<Rec Class=\"Record\"/>")->GetDocumentElement());
  EXPECT_EQ(r->fTitle, "untitled");
  EXPECT_EQ(r->fCode, "");
  EXPECT_EQ(r->fCount, 7);  // a missing integer attribute loads its default
  EXPECT_EQ(r->fLines->GetCount(), 0);
  EXPECT_EQ(r->fNote->fText, "");  // a nested object that is not found is cleared
  EXPECT_EQ(fChanges, std::vector<uint32_t>{CHANGE_ALL});  // one change message, all bits
}

TEST_F(SerializableTest, ReadingTextsOfEveryKind) {
  // Unusable text falls back to the field's default: Count "x12" gives 7 and Enabled "maybe" gives
  // true. An empty Title element is a real value and gives an empty string, but one holding a
  // child element gives "untitled". A short color takes each digit as the high half of its byte,
  // so #abc becomes A0, B0, C0 and not AA, BB, CC.
  struct Case {
    const char* XML;
    std::function<void(TRecord&)> Check;
  } cases[] = {
      {"<Rec><Title></Title></Rec>", [](TRecord& r) { EXPECT_EQ(r.fTitle, ""); }},
      {"<Rec><Duration>nonsense</Duration></Rec>", [](TRecord& r) { EXPECT_EQ(r.fDuration, 0); }},
      {"<Rec><Duration>1:02.500</Duration></Rec>", [](TRecord& r) { EXPECT_DOUBLE_EQ(r.fDuration, 62.5); }},
      {"<Rec><Gain>0,75</Gain></Rec>", [](TRecord& r) { EXPECT_DOUBLE_EQ(r.fGain, 0.75); }},
      {"<Rec><Enabled>OFF</Enabled><Loop>1</Loop></Rec>",
       [](TRecord& r) {
         EXPECT_FALSE(r.fEnabled);
         EXPECT_TRUE(r.fLoop);
       }},
      {"<Rec><Enabled>maybe</Enabled></Rec>", [](TRecord& r) { EXPECT_TRUE(r.fEnabled); }},
      {"<Rec Count=\"x12\"/>", [](TRecord& r) { EXPECT_EQ(r.fCount, 7); }},
      {"<Rec><Color>#abc</Color></Rec>", [](TRecord& r) { EXPECT_EQ(r.fColor, 0xC0B0A0u); }},
      {"<Rec><Password>plain</Password></Rec>", [](TRecord& r) { EXPECT_EQ(r.fPassword, "plain"); }},
      {"<Rec><Blob>***</Blob></Rec>", [](TRecord& r) { EXPECT_TRUE(r.fBlob.empty()); }},
      {"<Rec><Title><b>bold</b></Title></Rec>", [](TRecord& r) { EXPECT_EQ(r.fTitle, "untitled"); }},
      {"<Rec><Note><Text/></Note></Rec>", [](TRecord& r) { EXPECT_EQ(r.fNote->fLevel, 3); }},
  };
  for (const auto& c : cases) {
    // Adds the case's XML to any failure message, as the checks themselves do not tell which case
    // ran.
    SCOPED_TRACE(c.XML);
    auto r = NewRecord();
    r->LoadFromXML(CreateXMLDocFromXML(c.XML)->GetDocumentElement());
    c.Check(*r);
  }
}

TEST_F(SerializableTest, NestedObjectWithoutContentIsNotWritten) {
  auto r = NewRecord();
  r->fTitle = "t";
  auto doc = CreateXMLDoc();
  // The note holds only defaults, so the record omits its element entirely; an object saved on its
  // own would still write its Class.
  auto element = r->SaveAsXML(doc, 0);
  EXPECT_FALSE(element->SelectNode("Note"));
}

TEST_F(SerializableTest, FiltersLeaveFieldsOutOfSavesHashesAndComparisons) {
  auto a = NewRecord();
  auto b = NewRecord();
  a->SetField("Title", "One");
  b->SetField("Title", "Two");
  EXPECT_FALSE(a->Equals(b));
  // Title is the only difference between the two records, so skipping it makes both the comparison
  // and the hash agree.
  EXPECT_TRUE(a->Equals(b, 2));
  EXPECT_EQ(a->GetHash(2), b->GetHash(2));
  EXPECT_NE(a->GetHash(), b->GetHash());
  EXPECT_EQ(a->GetHash().size(), 32u);
  EXPECT_FALSE(a->Save(2)->HasName("Title"));
  EXPECT_THROW(a->GetHash(-1), ERangeError);
}

TEST_F(SerializableTest, AccessByKey) {
  auto r = NewRecord();
  Watch(*r);
  r->SetField("Count", std::string("42"));
  EXPECT_EQ(r->fCount, 42);
  r->SetField("Count", int64_t(42));  // the same value: no message
  r->SetField("Port", 9300);
  // Count going from 7 to 42 sends CHANGE_ALL, setting 42 again sends nothing, and Port going from
  // 0 to 9300 sends 0x1004.
  EXPECT_EQ(fChanges, (std::vector<uint32_t>{CHANGE_ALL, 0x1004}));
  EXPECT_EQ(r->GetField("Enabled"), TVariant(true));
  EXPECT_EQ(r->GetField("Count").AsInteger(), 42);
  // Caught by hand because the message text, which must name the key, is checked too; FAIL covers
  // the case where nothing is thrown.
  try {
    r->GetField("Nope");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown field: Nope");
  }
}

TEST_F(SerializableTest, CopiesAndClones) {
  auto source = NewRecord();
  Fill(*source);
  auto clone = std::dynamic_pointer_cast<TRecord>(source->Clone()->GetImplementor()->Ref<TRecord>());
  ASSERT_TRUE(clone);
  EXPECT_TRUE(clone->Equals(source));
  // A clone owns its nested objects: changing its note or its lines must not reach the source,
  // which keeps "hello" and three lines.
  EXPECT_NE(clone->fNote.get(), source->fNote.get());
  clone->fNote->fText = "changed";
  clone->fLines->Add("more");
  EXPECT_EQ(source->fNote->fText, "hello");
  EXPECT_EQ(source->fLines->GetCount(), 3);
  // Between related classes the common ancestor's fields are copied.
  auto special = CreateInstanceObject<TSpecialRecord>(fInstance);
  special->fExtra = "kept";
  special->Assign(source);
  EXPECT_EQ(special->fTitle, "Morning Show");
  EXPECT_EQ(special->fExtra, "kept");
  EXPECT_EQ(special->Save()->GetNamesArray().front(), "Extra");  // own fields first
  // An empty Extra equals its default and drops out of the save, so the first inherited field
  // leads again.
  special->fExtra.clear();
  EXPECT_EQ(special->Save()->GetNamesArray().front(), "Title");
  // Unrelated classes share no fields: nothing is copied.
  auto unrelated = CreateInstanceObject<TNote>(fInstance);
  unrelated->fText = "mine";
  unrelated->Assign(source);
  EXPECT_EQ(unrelated->fText, "mine");
}

TEST_F(SerializableTest, DuplicateKeyMakesTheClassUnusable) {
  EXPECT_THROW(GetClassConfig(TClashingRecord::StaticClassInfo()), EListError);
}

namespace {

// Covers an enumeration and three written forms of a set: one comma-separated text, a list of
// named items, and one element per member.
class TLogFilter : public TSerializableObject {
  SKARVEL_CLASS(TLogFilter, TSerializableObject)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("LogFilter");
    TFieldDeclarer<TLogFilter> f(d);
    f.Enum("Level", &TLogFilter::fLevel, lcWarning);
    f.EnumSetList("Show", &TLogFilter::fShow, "All");
    f.EnumSet("Flags", "Flag", &TLogFilter::fFlags);
    f.EnumSet("Options", "", &TLogFilter::fOptions, "DebugMode/,/StartOnAir");
  }
  using TSerializableObject::TSerializableObject;
  TLogCategory fLevel = lcInfo;
  TSet<TLogCategory> fShow, fFlags;
  TGlobalOptions fOptions;
};

}  // namespace

TEST_F(SerializableTest, EnumerationsAndSetsByKey) {
  auto f = CreateInstanceObject<TLogFilter>(fInstance);
  EXPECT_EQ(f->fLevel, lcWarning);
  EXPECT_EQ(f->fShow, TEnumSet<TSet<TLogCategory>>::AllValues());
  EXPECT_EQ(f->fOptions, (TGlobalOptions{goDebugMode, goStartOnAir}));
  // Without XMLNodeName the element takes the C++ class name, while Class still shows the ClassID.
  // Options is written although it holds its default; Level, Show and Flags are left out at
  // theirs.
  EXPECT_EQ(f->GetXML(false), "<TLogFilter Class=\"LogFilter\"><Options><StartOnAir/><DebugMode/></Options></TLogFilter>");
  f->fLevel = lcDebug;
  f->fShow = {lcError, lcWarning};
  // Given as Debug, Error but saved as Error, Debug: the output order does not follow the order of
  // assignment.
  f->fFlags = {lcDebug, lcError};
  f->fOptions = {};
  // An emptied set whose default is not empty stays empty through saving.
  EXPECT_EQ(f->GetXML(false),
            "<TLogFilter Class=\"LogFilter\"><Level>Debug</Level><Show>Error,Warning</Show>"
            "<Flags><Flag Name=\"Error\" Value=\"on\"/><Flag Name=\"Debug\" Value=\"on\"/></Flags><Options/>"
            "</TLogFilter>");
  EXPECT_EQ(f->Save()->AsJSon(false, true),
            "{\"Level\":\"Debug\",\"Show\":\"Error,Warning\",\"Flags\":[\"Error\",\"Debug\"],\"Options\":[],"
            "\"Class\":\"LogFilter\"}");
  auto back = CreateInstanceObject<TLogFilter>(fInstance);
  back->Load(f->Save());
  EXPECT_TRUE(back->Equals(f));
  // Bogus is no known member and is skipped, Status is set by its mere presence, and Error is
  // ignored because its element is not named Flag. Show is missing and so returns to all values.
  // The root name X plays no part.
  back->LoadFromXML(CreateXMLDocFromXML("<X><Level>Nonsense</Level><Flags><Flag Name=\"Bogus\"/><Flag Name=\"Status\" "
                                        "Value=\"off\"/><Other Name=\"Error\"/></Flags><Options/></X>")
                        ->GetDocumentElement());
  EXPECT_EQ(back->fLevel, lcWarning);  // unknown key: the default
  EXPECT_EQ(back->fFlags, TSet<TLogCategory>{lcStatus});  // "Value" is not read
  EXPECT_TRUE(back->fOptions.Empty());                  // present but empty
  EXPECT_EQ(back->fShow, TEnumSet<TSet<TLogCategory>>::AllValues());
  back->SetField("Level", std::string("Error"));
  EXPECT_EQ(back->fLevel, lcError);
  EXPECT_EQ(back->GetField("Level").AsInt64(), int64_t(lcError));
  // A number outside the enumeration is an error when set by key, unlike an unknown name in loaded
  // XML, which quietly gives the default.
  EXPECT_THROW(back->SetField("Level", 99), ERangeError);
}

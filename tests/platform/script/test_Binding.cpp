// Native binding by declaration text, and calls from C++ into scripts.
#include "ScriptFixture.h"

#include <atomic>
#include <future>
#include <thread>

namespace skarvel::script::test {
namespace {

// These texts are compared character by character in TestItem::QueryInterface and are also handed
// to AddInterface, so both sides must use the same constant. The first one is repeated literally
// in the script of GuidStringConvertsToTGUID and has to change together with it.
constexpr const char* kItemGuid = "{6B1C9E7A-1F0B-4A9C-9C55-0D1E2F3A4B5C}";
constexpr const char* kNamedGuid = "{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}";
constexpr const char* kListGuid = "{11111111-2222-4333-8444-555555555555}";

// A native object behind two script interfaces; counts live instances.
class TestItem : public TScriptObject {
public:
  // Tests that check releases set this to 0 before creating items and read it again afterwards, so
  // the count covers just their own objects. It is shared by the whole process.
  static inline std::atomic<int> Alive{0};
  explicit TestItem(std::string t) : Title(std::move(t)) { ++Alive; }
  ~TestItem() override { --Alive; }
  // Answers for IItem and INamed with the same object, because INamed extends IItem; other GUIDs
  // go to the base class. IOther's GUID is deliberately absent from the comparison, which the
  // failing casts below depend on. shared_from_this needs an object already owned by a shared_ptr,
  // so items are created with std::make_shared.
  std::shared_ptr<TScriptObject> QueryInterface(std::string_view g) override {
    if (g == kItemGuid || g == kNamedGuid) return shared_from_this();
    return TScriptObject::QueryInterface(g);
  }
  std::string Title;
  int Touched = 0;
};

// Built once on first use and then shared as const by the tests, so no test can add to it and
// disturb another. The order of the declarations matters: a constant or type must be registered
// before a type text that names it, since a record with an unknown field type is refused (see
// BadDeclarationsAreRefused).
std::shared_ptr<const TScriptImports> TestImports() {
  static const auto imports = [] {
    auto im = std::make_shared<TScriptImports>();
    AddStandardLibrary(*im);
    im->AddConstant("PEAKDATA_LENGTH", "LongInt", Value::Int(4096));
    im->AddConstant("MAX_REGION", "LongInt", Value::Int(255));
    // The largest unsigned 32-bit value. Passing through a signed 32-bit integer would turn it
    // into -1, while the script is expected to print 4294967295.
    im->AddConstant("AllPlaylistItemChangedDetails", "LongWord", Value::Int(4294967295LL));
    im->AddConstant("ccMain", "String", Value::Str8("Skarvel"));
    im->AddClass("EMessage", "Exception");
    im->AddType("TPlayerState", "( psEmpty, psLoading, psLoaded, psPlaying )");
    im->AddType("TPlayerStates", "set of TPlayerState");
    // The upper bound is an expression over the constant registered above: 4096 - 1 gives the
    // indexes 0 to 4095 and a Length of 4096.
    im->AddType("TPeakData", "array [  0 ..  PEAKDATA_LENGTH - 1] of single");
    im->AddType("TRegionConfig", "record Code : string; Name : string; end");
    im->AddType("TRegionConfigArray", "array [  1 ..  MAX_REGION] of TRegionConfig");
    im->AddType("TStringArray", "array of string");
    im->AddType("TTimeValue", "double");
    im->AddType("RawByteString", "AnsiString");  // the engine's own alias, declared again
    im->AddType("TPos", "record X : integer; Y : integer; Label : string; end");
    im->AddType("TItemCallback", "Procedure ( const iTitle : string; iIndex : integer)");
    im->AddInterface("IItem", "IUnknown", kItemGuid);  // forward declaration
    im->AddInterface("IItemList", "IUnknown", kListGuid,
                     {"Function GetItem( iIndex : integer) : IItem", "Function Count : integer",
                      "Procedure ForEach( iCallback : TItemCallback)"});
    // Completes the forward declaration with the same name and GUID; IItemList could name IItem in
    // between. Two methods are special: Broken returns a type that is declared nowhere, and the
    // FilteredMethod entry gets no BindMethod below. Both stand before Echo, and Broken also
    // before Touch, so the tests can see that later methods still reach their own natives.
    im->AddInterface("IItem", "IUnknown", kItemGuid,
                     {"Function GetTitle : string", "Procedure SetTitle( const iValue : string)",
                      "Function Self : IItem", "Function Broken : TNoSuchType", "Procedure Touch",
                      "Procedure Fail( const iMessage : string)",
                      "Procedure FilteredMethod_0F1E2D3C4B5A69788796A5B4C3D2E1F0", "Function Echo( const iText : string) : string"});
    im->AddInterface("INamed", "IItem", kNamedGuid, {"Function Shout : string"});
    im->AddInterface("IOther", "IUnknown", "{99999999-9999-4999-8999-999999999999}", {});
    // The cast is unchecked. It holds because the objects that reach these methods are TestItems,
    // made by MakeItem or passed in from C++; another native class behind IItem would need its own
    // way to the title.
    auto item = [](TScriptObject& o) -> TestItem& { return static_cast<TestItem&>(o); };
    im->BindMethod("IItem", "GetTitle", [item](TScriptObject& o, TNativeCall& c) { c.Result = Value::Str8(item(o).Title); });
    im->BindMethod("IItem", "SetTitle", [item](TScriptObject& o, TNativeCall& c) { item(o).Title = c.Text(0); });
    im->BindMethod("IItem", "Self", [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Obj(o.shared_from_this()); });
    im->BindMethod("IItem", "Touch", [item](TScriptObject& o, TNativeCall&) { ++item(o).Touched; });
    // The class name must be one the script knows, here EMessage from AddClass above, so that a
    // handler written as "on E: EMessage" can match it.
    im->BindMethod("IItem", "Fail", [](TScriptObject&, TNativeCall& c) { throw EScriptException("EMessage", c.Text(0)); });
    im->BindMethod("IItem", "Echo", [](TScriptObject&, TNativeCall& c) { c.Result = c[0]; });
    im->BindMethod("INamed", "Shout", [item](TScriptObject& o, TNativeCall& c) { c.Result = Value::Str8(item(o).Title + "!"); });
    im->AddFunction("Function MakeItem( const iTitle : string) : IItem",
                    [](TNativeCall& c) { c.Result = Value::Obj(std::make_shared<TestItem>(c.Text(0))); });
    // The natives change their var parameters in place through c[0] and c[1], and the call carries
    // the new values back to the script's variables: a = 1 and b = 2 come back as 2 and 1.
    im->AddFunction("Procedure Swap( var oA, oB : integer)", [](TNativeCall& c) { std::swap(c[0], c[1]); });
    im->AddFunction("Function Add( iA, iB : integer) : integer", [](TNativeCall& c) { c.Result = Value::Int(c.Int(0) + c.Int(1)); });
    im->AddFunction("Procedure Shift( var ioPos : TPos; iBy : integer)", [](TNativeCall& c) {
      // Detaches the record before it is written, so that another value sharing the same storage
      // does not change along with it. Fields are then addressed by their order in TPos: 0 is X, 1
      // is Y, 2 is Label. With X = 10 and iBy = 5 the script sees 15 and the label "moved".
      MakeUnique(c[0]);
      c[0].Agg().v[0].i += c.Int(1);
      c[0].Agg().v[2] = Value::Str8("moved");
    });
    im->AddFunction("Function CountStates( iStates : TPlayerStates) : integer", [](TNativeCall& c) {
      // An empty set can arrive without an object behind it, so the pointer is tested before the
      // cast and null counts as 0. Otherwise the members are the set bits: [psEmpty, psPlaying]
      // has bits 0 and 3 and gives 2.
      c.Result = Value::Int(c[0].p ? static_cast<int64_t>(static_cast<SetObj*>(c[0].p.get())->bits.count()) : 0);
    });
    im->AddFunction("Function GuidText( const iGuid : TGUID) : string", [](TNativeCall& c) { c.Result = c[0]; });
    im->AddType("THolder", "record Item : IItem; Items : array of IItem; end");
    im->AddFunction("Procedure Crash", [](TNativeCall&) { throw std::runtime_error("native failure"); });
    // what a native receives: each argument as its text, which shows its kind as well as its value
    im->AddFunction("Function Seen( iA : integer; iB : boolean; iC : double; const iD : string) : string", [](TNativeCall& c) {
      c.Result = Value::Str8(c.Text(0) + "|" + c.Text(1) + "|" + c.Text(2) + "|" + c.Text(3));
    });
    im->AddFunction("Function Seen5( iA, iB, iC, iD, iE : integer) : string", [](TNativeCall& c) {
      std::string r;
      for (size_t i = 0; i < c.Count(); ++i) r += c.Text(i);
      c.Result = Value::Str8(r);
    });
    im->AddFunction("Function Nothing : integer", [](TNativeCall& c) { c.Result = Value::Int(7); });
    im->AddFunction("Function Half( iValue : double) : double", [](TNativeCall& c) { c.Result = Value::Float(c.Float(0) / 2); });
    // a native that writes into an argument of its own: the text must be released with the call
    im->AddFunction("Function Scribble( iA : integer) : integer", [](TNativeCall& c) {
      c[0] = Value::Str8("scribbled");
      c.Result = Value::Int(1);
    });
    return std::shared_ptr<const TScriptImports>(im);
  }();
  return imports;
}

// An empty Messages text marks a case that must compile. The function text is 64 characters long,
// so a missing main block is reported just behind it at column 65, and the stray x after one more
// blank at column 66. The option allows the main block to be absent, but not to be replaced by
// other text.
TEST(Binding, HostsMayLetDeclarationsAloneMakeAProgram) {
  const struct {
    const char* Source;
    bool Optional;
    const char* Messages;
  } cases[] = {
      {"function Twice(i: integer): integer; begin Result := 2 * i; end;", true, ""},
      {"function Twice(i: integer): integer; begin Result := 2 * i; end;\nbegin end.", true, ""},
      {"function Twice(i: integer): integer; begin Result := 2 * i; end;", false, "(1:65): 'BEGIN' expected"},
      {"function Twice(i: integer): integer; begin Result := 2 * i; end; x", true, "(1:66): 'BEGIN' expected"},
  };
  for (const auto& c : cases) {
    TScript script;
    script.SetMainBlockOptional(c.Optional);
    script.SetSource(c.Source);
    const bool compiled = script.Compile();
    EXPECT_EQ(compiled, std::string(c.Messages).empty()) << c.Source;
    if (!compiled) {
      EXPECT_NE(script.MessagesText().find(c.Messages), std::string::npos) << script.MessagesText() << c.Source;
      continue;
    }
    // Runs before the call even where the source has no main block, so executing such a program
    // must succeed as well. Call then gives 2 * 21 = 42.
    script.Execute();
    EXPECT_EQ(script.Call("Twice", {Value::Int(21)}).i, 42) << c.Source;
  }
}

// Uses each declared type in a variable to prove that its text was understood. Index 255 is the
// last element of the region array, so writing there checks the upper bound. The set holds psEmpty
// and psPlaying, which prints the count 2, followed by 3 as the ordinal of psPlaying.
TEST(Binding, ConstantsAndTypesFromDeclarationTexts) {
  auto o = RunSource(
      "var p: TPeakData; r: TRegionConfigArray; s: TPlayerStates; st: TPlayerState; a: TStringArray; t: TTimeValue;\n"
      "begin\n"
      "  Print(IntToStr(Length(p)) + ' ' + IntToStr(Low(r)) + '..' + IntToStr(High(r)) + ' ' + ccMain);\n"
      "  Print(IntToStr(AllPlaylistItemChangedDetails));\n"
      "  r[255].Name := 'last'; Print(r[255].Name);\n"
      "  st := psPlaying; s := [psEmpty, st]; Print(IntToStr(CountStates(s)) + ' ' + IntToStr(Ord(st)));\n"
      "  SetLength(a, 2); a[1] := 'x'; t := 1.5; Print(a[1] + FloatToStr(t));\n"
      "end.",
      TestImports());
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.output, "4096 1..255 Skarvel\n4294967295\nlast\n2 3\nx1.5");
}

TEST(Binding, FunctionsBoundByNameWithVarWriteBack) {
  auto o = RunSource(
      "var a, b: Integer; p: TPos;\n"
      "begin a := 1; b := 2; Swap(a, b); Print(IntToStr(a) + IntToStr(b) + ' ' + IntToStr(Add(2, 3)));\n"
      "  p.X := 10; p.Label := 'here'; Shift(p, 5); Print(IntToStr(p.X) + ' ' + p.Label); end.",
      TestImports());
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.output, "21 5\n15 moved");
}

// Some cases check conversions on the way in: an Integer 5 given to the double parameter prints as
// 5, and Half(1) turns an integer literal into 0.5. Half(Half(d)) makes one native call while the
// arguments of another are being prepared: 3 becomes 1.5 and then 0.75. Nothing + Nothing is 7 +
// 7, from a function called without parentheses.
TEST(Binding, NativeArgumentsArriveWhereverTheyComeFrom) {
  // locals, constants and other expressions, for each kind a native takes without the value's round trip
  const struct {
    const char* Source;
    const char* Output;
  } cases[] = {
      {"var i: Integer; b: Boolean; d: Double; s: string; begin i := -4; b := True; d := 2.5; s := 'x'; Print(Seen(i, b, d, s)); end.",
       "-4|True|2.5|x"},
      {"begin Print(Seen(42, False, 0.25, 'lit')); end.", "42|False|0.25|lit"},
      {"var i: Integer; d: Double; begin i := 3; d := 1; Print(Seen(i * 2 + 1, i > 2, d / 4, 'a' + IntToStr(i))); end.", "7|True|0.25|a3"},
      {"var i: Integer; begin i := 5; Print(Seen(i, i = 5, i, Chr(64 + i))); end.", "5|True|5|E"},
      {"var i: Integer; begin i := 1; Print(Seen5(i, 2, i + 2, 4, i * 5)); end.", "12345"},
      {"begin Print(IntToStr(Nothing + Nothing)); end.", "14"},
      {"var d: Double; begin d := 3; Print(FloatToStr(Half(d)) + ' ' + FloatToStr(Half(Half(d))) + ' ' + FloatToStr(Half(1))); end.",
       "1.5 0.75 0.5"},
      {"var i, n: Integer; begin n := 0; for i := 1 to 1000 do n := n + Scribble(i); Print(IntToStr(n)); end.", "1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    auto o = RunSource(c.Source, TestImports());
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.output, c.Output);
  }
}

// The Byte case shows that a result is narrowed to the type of the local: Add(200, 100) is 300,
// and 300 - 256 leaves 44. In the last case 1 div z raises while the arguments are evaluated,
// before Add runs, so n still holds 5 when the handler has finished.
TEST(Binding, NativeResultsAssignedToLocals) {
  // a native function's result written to an ordinal or float local, by natives of each kind of call
  const struct {
    const char* Source;
    const char* Output;
  } cases[] = {
      {"var n: Integer; begin n := Nothing; Print(IntToStr(n)); end.", "7"},
      {"var n, i: Integer; begin n := 0; for i := 1 to 10 do n := Add(n, i); Print(IntToStr(n)); end.", "55"},
      {"var d: Double; begin d := Half(3); d := Half(d); Print(FloatToStr(d)); end.", "0.75"},
      {"var b: Byte; begin b := Add(200, 100); Print(IntToStr(b)); end.", "44"},
      {"var c: Boolean; n: Integer; begin n := 0; c := n = Add(n, 0); Print(BoolToStr(c, True)); end.", "True"},
      // a native that writes a text into its own argument: released with each call
      {"var n, i: Integer; begin for i := 1 to 1000 do n := Scribble(i); Print(IntToStr(n)); end.", "1"},
      // an argument that raises leaves the local as it was
      {"var n, z: Integer; begin n := 5; z := 0; try n := Add(n, 1 div z); except Print('raised'); end; "
       "Print(IntToStr(n)); end.",
       "raised\n5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Source);
    auto o = RunSource(c.Source, TestImports());
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.output, c.Output);
  }
}

// The two casts differ on purpose: "as" raises an error when the interface is missing, while
// IOther(u) gives nil. The line "released" proves only that i is nil, since n and u still refer to
// the item. The count is therefore read after RunSource has returned and its script is gone.
TEST(Binding, InterfacesChainAndCastAndRelease) {
  TestItem::Alive = 0;
  {
    auto o = RunSource(
        "var i: IItem; n: INamed; u: IUnknown; o: IOther;\n"
        "begin\n"
        "  i := MakeItem('song');\n"
        "  Print(i.Self.Self.GetTitle);\n"          // chained calls, no parentheses
        "  i.SetTitle('new'); i.Touch;\n"
        "  n := i as INamed; Print(n.Shout());\n"
        "  u := n; if u = i then Print('same');\n"
        "  o := IOther(u); if not Assigned(o) then Print('no other');\n"
        "  i := nil; if not Assigned(i) then Print('released');\n"
        "end.",
        TestImports());
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.output, "song\nnew!\nsame\nno other\nreleased");
  }
  EXPECT_EQ(TestItem::Alive.load(), 0);
}

// The script stays alive through both checks, so the count can fall only through what the script
// itself does. Fill makes two items, one in the field and one in the array, whose element 0 stays
// nil. Drop releases them by two routes, assigning nil and shrinking the array to length 0.
TEST(Binding, RecordsHoldInterfacesAndReleaseThem) {
  TestItem::Alive = 0;
  TScript s(TestImports());
  s.SetSource(
      "var Keep: THolder;\n"
      "procedure Fill; var h: THolder; begin h.Item := MakeItem('a'); SetLength(h.Items, 2); h.Items[1] := MakeItem('b'); Keep := h; end;\n"
      "procedure Drop; begin Keep.Item := nil; SetLength(Keep.Items, 0); end;\n"
      "begin end.");
  ASSERT_TRUE(s.Compile()) << Joined(s.Messages());
  s.Call("Fill", {});
  EXPECT_EQ(TestItem::Alive.load(), 2);  // the global copy keeps both alive after the local is gone
  s.Call("Drop", {});
  EXPECT_EQ(TestItem::Alive.load(), 0);
}

// GuidText hands its argument back unchanged, so the output shows what the TGUID parameter
// received from a string constant: the same text, with braces and upper-case letters kept.
TEST(Binding, GuidStringConvertsToTGUID) {
  auto o = RunSource("const G = '{6B1C9E7A-1F0B-4A9C-9C55-0D1E2F3A4B5C}'; begin Print(GuidText(G)); end.", TestImports());
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.output, kItemGuid);
}

// The error is raised by the engine rather than by a native, yet it has a class of its own that
// the script can name in a handler.
TEST(Binding, FailedCastIsACatchableError) {
  auto o = RunSource("var i: IItem; o: IOther; begin i := MakeItem('x'); try o := i as IOther; except on E: EIntfCastError do Print(E.Message); end; end.",
                     TestImports());
  EXPECT_EQ(o.output, "Interface not supported");
}

TEST(Binding, NativeExceptionsBecomeScriptExceptions) {
  auto o = RunSource(
      "var i: IItem;\nbegin\n  i := MakeItem('x');\n"
      "  try i.Fail('denied'); except on E: EMessage do Print('caught ' + E.ClassName + ' ' + E.Message); end;\n"
      "  try Crash; except Print('std: ' + GetExceptionMessage); end;\n"
      "  i.Fail('uncaught');\nend.",
      TestImports());
  EXPECT_EQ(o.output, "caught EMessage denied\nstd: native failure");
  EXPECT_EQ(o.error, "6:3: EMessage: uncaught");
}

// Registration does not throw for an unknown type in an interface method but records a problem.
// The list has one entry, so the unbound placeholder method is not reported there. Using Broken is
// a compile error, placed at the method name: column 43 is the B after "i.".
TEST(Binding, MethodNamingAnUnknownTypeKeepsItsSlotButCannotBeCalled) {
  auto problems = TestImports()->Problems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("TNoSuchType"), std::string::npos);
  auto o = RunSource("var i: IItem; begin i := MakeItem('x'); i.Broken; end.", TestImports());
  EXPECT_EQ(o.error, "1:43: Unknown identifier 'Broken'");
  // the methods after it still reach their own operations
  auto o2 = RunSource("var i: IItem; begin i := MakeItem('x'); i.Touch; Print(i.GetTitle); end.", TestImports());
  EXPECT_EQ(o2.output, "x");
}

// Unlike Broken, the placeholder compiles, because its declaration is valid and only the binding
// is absent. The failure comes when the call runs, so the text printed by the line before it is
// already in the output.
TEST(Binding, PlaceholderSlotsAreRefusedAndTheirNeighboursWork) {
  auto o = RunSource("var i: IItem;\nbegin\n  i := MakeItem('x');\n  Print(i.Echo('after the placeholder'));\n"
                     "  i.FilteredMethod_0F1E2D3C4B5A69788796A5B4C3D2E1F0;\nend.",
                     TestImports());
  EXPECT_EQ(o.output, "after the placeholder");
  EXPECT_EQ(o.error, "5:3: Exception: Method 'FilteredMethod_0F1E2D3C4B5A69788796A5B4C3D2E1F0' is not bound");
}

// The variable is never assigned and is therefore nil. The engine has to notice this before it
// reaches the native, whose lambda would cast and use the object without a check.
TEST(Binding, NilInterfaceCallIsARunError) {
  auto o = RunSource("var i: IItem;\nbegin\n  i.Touch;\nend.", TestImports());
  EXPECT_EQ(o.error, "3:3: EAccessViolation: Access violation: nil object");
}

// Mistakes by the host surface as std::invalid_argument at registration and not later as script
// errors. The second constant differs from the first only in letter case, which shows that names
// are compared without regard to case. The last line binds a method that its interface does not
// declare.
TEST(Binding, BadDeclarationsAreRefused) {
  TScriptImports im;
  EXPECT_THROW(im.AddType("TX", "record A : TMissing; end"), std::invalid_argument);
  EXPECT_THROW(im.AddConstant("C", "NoType", Value::Int(1)), std::invalid_argument);
  EXPECT_THROW(im.AddFunction("Function ( : integer", [](TNativeCall&) {}), std::invalid_argument);
  im.AddConstant("C", "integer", Value::Int(1));
  EXPECT_THROW(im.AddConstant("c", "integer", Value::Int(2)), std::invalid_argument);
  EXPECT_THROW(im.BindMethod("IUnknown", "Nothing", {}), std::invalid_argument);
}

// Two host units may name an enumeration value alike (the console remotes'
// player options); with the same ordinal the first declaration stands. A
// different ordinal, or a constant of another kind, is still refused, and a
// script's own duplicates are errors as before.
TEST(Binding, EnumerationValuesTwoUnitsNameAlikeKeepTheFirst) {
  // TSecondOption repeats xoPFL = 0 and xoUsePause = 1 with the same ordinals, so it is accepted
  // and adds xoTrackState = 2. In TThirdOption xoUsePause would become 0 instead of 1, which is
  // refused.
  auto im = std::make_shared<TScriptImports>();
  AddStandardLibrary(*im);
  im->AddType("TFirstOption", "( xoPFL, xoUsePause )");
  ASSERT_NO_THROW(im->AddType("TSecondOption", "( xoPFL, xoUsePause, xoTrackState )"));
  ASSERT_NO_THROW(im->AddType("TSecondOptions", "set of TSecondOption"));
  EXPECT_THROW(im->AddType("TThirdOption", "( xoUsePause )"), std::invalid_argument);
  // The value 0 equals the ordinal xoLimit would get in the enumeration, so the refusal below
  // comes from the different kind and not from a different number.
  im->AddConstant("xoLimit", "integer", Value::Int(0));
  EXPECT_THROW(im->AddType("TFourthOption", "( xoLimit )"), std::invalid_argument);
  // The repeated names keep their first type, so the script reaches value 0 of TSecondOption
  // through a cast and not through xoPFL. Compiling here also shows that the two refused types
  // have left the imports usable.
  auto o = RunSource(
      "var f: TFirstOption; s: TSecondOptions;\n"
      "begin\n"
      "  f := xoUsePause; s := [xoTrackState, TSecondOption(0)];\n"
      "  Print(IntToStr(Ord(f)) + ' ' + IntToStr(Ord(xoTrackState)) + ' ' + BoolToStr(TSecondOption(0) in s, True));\n"
      "end.",
      im);
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.output, "1 2 True");
  o = RunSource("type TMine = (myA, myB, myA);\nbegin end.", im);
  EXPECT_NE(o.error.find("Duplicate identifier 'myA'"), std::string::npos) << o.error;
}

// ---- calls from C++
class Calls : public ::testing::Test {
protected:
  // Compiles without running the main block; the tests then call procedures directly. Print lines
  // are appended to out, which is not cleared here, so a test that compiled twice would find the
  // output of both programs in it.
  void Compile(const std::string& src) {
    script = std::make_unique<TScript>(TestImports());
    AddPrint(*script, out);
    script->SetSource(src);
    ASSERT_TRUE(script->Compile()) << Joined(script->Messages());
  }
  std::unique_ptr<TScript> script;
  std::string out;
};

TEST_F(Calls, ProceduresByNameWithConversionsAndWriteBack) {
  Compile(
      "var Count: Integer;\n"
      "procedure OnEvent(iName: string; iValue: Integer; iFlag: Boolean; iRatio: Double; iState: TPlayerState; iStates: TPlayerStates);\n"
      "begin Inc(Count); Print(iName + ' ' + IntToStr(iValue) + ' ' + BoolToStr(iFlag, True) + ' ' + FloatToStr(iRatio) + ' ' + IntToStr(Ord(iState)) + ' ' + IntToStr(CountStates(iStates))); end;\n"
      "function Update(var ioPos: TPos; out oText: string; var ioN: Int64): Boolean;\n"
      "begin ioPos.Y := ioPos.Y * 2; ioPos.Label := 'doubled'; oText := 'out'; ioN := ioN + 1; Result := True; end;\n"
      "function Title(iItem: IItem): string; begin Result := iItem.GetTitle; end;\n"
      "begin end.");
  EXPECT_TRUE(script->HasProc("onevent"));
  EXPECT_FALSE(script->HasProc("Missing"));
  // Procedure names match in any letter case. Ordinals stand in for enumerations and sets: 0b1011
  // has bits 0, 1 and 3, so CountStates prints 3. In the next call the integer 0 becomes False, 2
  // becomes the double 2, and an empty Value stands for the empty set.
  script->Call("ONEVENT", {Value::Str8("a"), Value::Int(5), Value::Bool(true), Value::Float(0.5), Value::Int(2),
                           Value::Int(0b1011)});
  script->Call("OnEvent", {Value::AStr("b"), Value::Int(6), Value::Int(0), Value::Int(2), Value::Int(0), Value()});
  EXPECT_EQ(out, "a 5 True 0.5 2 3\nb 6 False 2 0 0");
  EXPECT_EQ(script->Global("count").i, 2);  // globals keep their values between calls

  Value pos = TestImports()->DefaultOf("TPos");
  pos.Agg().v[1] = Value::Int(21);
  // Results of var and out parameters come back through this vector, so it has to be a named
  // variable; the calls with braced lists above give up such results. The record is a copy of pos:
  // Y goes from 21 to 42 in args[0], the out text replaces "in", and 41 becomes 42.
  std::vector<Value> args{pos, Value::Str8("in"), Value::Int(41)};
  Value r = script->Call("Update", args);
  EXPECT_TRUE(r.i);
  EXPECT_EQ(args[0].Agg().v[1].i, 42);
  EXPECT_EQ(args[0].Agg().v[2].ToUtf8(), "doubled");
  EXPECT_EQ(pos.Agg().v[1].i, 21);  // the caller's own copy is untouched
  EXPECT_EQ(args[1].ToUtf8(), "out");
  EXPECT_EQ(args[2].i, 42);

  auto item = std::make_shared<TestItem>("from C++");
  EXPECT_EQ(script->Call("Title", {Value::Obj(item)}).ToUtf8(), "from C++");
}

// Covers a missing argument, a text where an Integer is expected, and an unknown procedure. These
// are errors of the C++ caller and arrive as std::invalid_argument, whereas an exception raised by
// running script code arrives as EScriptError.
TEST_F(Calls, WrongArgumentsAreRefused) {
  Compile("procedure P(i: Integer); begin end; begin end.");
  EXPECT_THROW(script->Call("P", {}), std::invalid_argument);
  EXPECT_THROW(script->Call("P", {Value::Str8("x")}), std::invalid_argument);
  EXPECT_THROW(script->Call("Nope", {}), std::invalid_argument);
}

TEST_F(Calls, UncaughtExceptionReachesTheCallerWithItsPosition) {
  Compile("procedure P;\nbegin\n  raise EMessage.Create('bad');\nend;\nbegin end.");
  try {
    script->Call("P", {});
    // Without this line a call that returned normally would let the test pass, since the checks
    // stand in the handler.
    FAIL() << "no exception";
  } catch (EScriptError& e) {
    EXPECT_EQ(e.ClassName, "EMessage");
    EXPECT_EQ(e.Message, "bad");
    EXPECT_EQ(e.Row, 3);
    EXPECT_EQ(e.Col, 3);
  }
}

// Both unknown names are reported, so compiling goes on after the first error. Each message ends
// with a line feed followed by a carriage return, in that order. Compile messages write the
// position with a colon and runtime errors with a comma. The same script object then takes a
// second source.
TEST(Reports, CompileAndRunErrorTexts) {
  TScript s;
  s.SetSource("begin\n  x := 1;\n  y := 2;\nend.", "main.sks");
  ASSERT_FALSE(s.Compile());
  EXPECT_EQ(s.MessagesText(),
            "[Error] main.sks(2:3): Unknown identifier 'x'\n\r[Error] main.sks(3:3): Unknown identifier 'y'\n\r");
  s.SetSource("var a: Integer;\nbegin\n  a := 1 div a;\nend.");
  ASSERT_TRUE(s.Compile());
  try {
    s.Execute();
    FAIL() << "no run error";
  } catch (EScriptError& e) {
    EXPECT_EQ(e.RuntimeErrorText(), "Runtime error: (3,3) Division by zero");
  }
}

TEST_F(Calls, ProceduralValuesCalledBackFromNative) {
  Compile(
      "var Sum: Integer;\n"
      "procedure Visit(const iTitle: string; iIndex: Integer); begin Sum := Sum + iIndex; Print(iTitle); end;\n"
      "function GetVisitor: TItemCallback; begin Result := @Visit; end;\n"
      "begin end.");
  // The procedure value outlives the call that returned it and can be invoked repeatedly. The
  // three calls add 1 + 2 + 3, which gives the 6 read from Sum.
  Value proc = script->Call("GetVisitor", {});
  for (int i = 1; i <= 3; ++i) {
    std::vector<Value> args{Value::Str8("t" + std::to_string(i)), Value::Int(i)};
    script->Invoke(proc, args);
  }
  EXPECT_EQ(out, "t1\nt2\nt3");
  EXPECT_EQ(script->Global("Sum").i, 6);
  // a value from before a new compile no longer names a procedure
  ASSERT_TRUE(script->Compile());
  std::vector<Value> args{Value::Str8("late"), Value::Int(1)};
  EXPECT_THROW(script->Invoke(proc, args), std::invalid_argument);
  TScript other(TestImports());
  EXPECT_THROW(other.Invoke(proc, args), std::invalid_argument);
}

TEST_F(Calls, NativeCallsBackIntoTheRunningScript) {
  // the native gets a procedure value and calls it while the script runs
  TScript s(TestImports());
  // Registered before Compile, because the source names Each. The callback runs inside a native
  // call that the script itself is still waiting for, and c.Script() must be that same script.
  s.AddFunction("procedure Each(iCallback: TItemCallback)", [&s](TNativeCall& c) {
    for (int i = 0; i < 3; ++i) {
      std::vector<Value> args{Value::Str8("n"), Value::Int(i)};
      c.Script()->Invoke(c[0], args);
    }
    EXPECT_EQ(c.Script(), &s);
  });
  // The script's own Add takes precedence over the native Add from TestImports, so @Add refers to
  // the procedure here. The calls pass 0, 1 and 2 and add 10 each time: 10 + 11 + 12 = 33.
  s.SetSource("var Total: Integer; procedure Add(const iTitle: string; iIndex: Integer); begin Total := Total + iIndex + 10; end;\n"
              "begin Each(@Add); end.");
  ASSERT_TRUE(s.Compile()) << Joined(s.Messages());
  s.Execute();
  EXPECT_EQ(s.Global("Total").i, 33);
}

TEST_F(Calls, ProceduresCalledOnArgumentsTheCallerHolds) {
  Compile(
      "var Last: string; Total: Int64;\n"
      "procedure Note(const iText: string; iSmall: Byte; iCount: Integer = 7);\n"
      "begin Last := iText + ' ' + IntToStr(iSmall) + ' ' + IntToStr(iCount); Total := Total + iCount; end;\n"
      "function Bump(var ioN: Integer; out oText: string): Integer; begin ioN := ioN + 1; oText := 'set'; Result := ioN * 2; end;\n"
      "begin end.");
  // Looks the procedure up once and reuses it for the whole table. The Byte parameter turns 258
  // into 2, and the call with two arguments leaves iCount at its default of 7.
  auto proc = script->FindProc("Note");
  ASSERT_NE(proc, nullptr);
  struct Case {
    std::vector<Value> args;
    std::string last;  // "" for a refused call
  };
  const std::vector<Case> cases = {
      {{Value::Str8("utf8"), Value::Int(3), Value::Int(4)}, "utf8 3 4"},
      {{Value::AStr("ansi"), Value::Int(258), Value::Int(1)}, "ansi 2 1"},  // a Byte keeps its low 8 bits
      {{Value::Str8("x"), Value::Bool(true), Value::Int(-5)}, "x 1 -5"},
      {{Value::Str8("default"), Value::Int(1)}, "default 1 7"},  // the left-out parameter takes its default
      {{Value::Str8("short")}, ""},
      {{Value::Int(1), Value::Int(1), Value::Int(1)}, ""},
      {{Value::Str8("long"), Value::Int(1), Value::Int(1), Value::Int(1)}, ""},
  };
  for (const auto& c : cases) {
    // CallProc takes a writable array, while the table is const, so each case works on a copy.
    std::vector<Value> args = c.args;
    if (c.last.empty()) {
      EXPECT_THROW(script->CallProc(proc, args.data(), args.size()), std::invalid_argument) << c.args.size();
      continue;
    }
    script->CallProc(proc, args.data(), args.size());
    EXPECT_EQ(script->Global("Last").ToUtf8(), c.last);
  }
  // Adds up the four accepted calls only. A refused call that had run its body before failing
  // would show up in this sum.
  EXPECT_EQ(script->Global("Total").i, 4 + 1 - 5 + 7);

  // var and out parameters write into the caller's array
  Value args[2] = {Value::Int(41), Value()};
  // The result is computed after the increment: 41 becomes 42, and 42 * 2 is 84. The out parameter
  // may start as an empty Value, since the procedure sets it.
  EXPECT_EQ(script->CallProc(script->FindProc("Bump"), args, 2).i, 84);
  EXPECT_EQ(args[0].i, 42);
  EXPECT_EQ(args[1].ToUtf8(), "set");
  EXPECT_THROW(script->CallProc(nullptr, args, 2), std::invalid_argument);
}

TEST_F(Calls, AnObjectStaysAliveForAMethodCallThatDropsItsLastVariable) {
  // the native calls back into the script, which lets go of the variable the
  // method was called on; the object must outlive the call all the same
  static std::shared_ptr<TScriptImports> imports = [] {
    auto im = std::make_shared<TScriptImports>();
    AddStandardLibrary(*im);
    im->AddType("TDropCallback", "procedure");
    im->AddInterface("IDropper", "IUnknown", "{3E2B7C10-5A4D-4F8E-9B21-6C0D1E2F3A4B}", {"Function Drop( iCallback : TDropCallback) : integer"});
    im->BindMethod("IDropper", "Drop", [](TScriptObject& o, TNativeCall& c) {
      // The reference does not keep the object alive. The callback below may clear the script's
      // last variable, and Title is read after it, so the engine must hold a reference of its own
      // during the call. The result is then 1, the one living item, or -1 if the title no longer
      // matches.
      auto& item = static_cast<TestItem&>(o);
      std::vector<Value> none;
      c.Script()->Invoke(c[0], none);
      c.Result = Value::Int(item.Title == "held" ? TestItem::Alive.load() : -1);
    });
    im->AddFunction("Function MakeDropper : IDropper", [](TNativeCall& c) { c.Result = Value::Obj(std::make_shared<TestItem>("held")); });
    return im;
  }();
  struct Case {
    const char* where;
    const char* source;
  };
  const Case cases[] = {
      {"global", "var D: IDropper; Seen: Integer;\n"
                 "procedure Forget; begin D := nil; end;\n"
                 "begin D := MakeDropper; Seen := D.Drop(@Forget); end."},
      {"local", "var Seen: Integer;\n"
                "procedure Forget; begin end;\n"
                "procedure Run; var D: IDropper; begin D := MakeDropper; Seen := D.Drop(@Forget); D := nil; end;\n"
                "begin Run; end."},
      {"function result", "var D: IDropper; Seen: Integer;\n"
                          "procedure Forget; begin D := nil; end;\n"
                          "function Get: IDropper; begin Result := D; end;\n"
                          "begin D := MakeDropper; Seen := Get.Drop(@Forget); end."},
  };
  // The cases differ in where the receiver comes from: a global, a local, or the temporary result
  // of a function. The script is destroyed before the final count, so a reference kept for the
  // call and not given back would leave Alive above 0.
  for (const auto& c : cases) {
    TestItem::Alive = 0;
    {
      TScript s(imports);
      s.SetSource(c.source);
      ASSERT_TRUE(s.Compile()) << c.where << ": " << Joined(s.Messages());
      s.Execute();
      EXPECT_EQ(s.Global("Seen").i, 1) << c.where;
    }
    EXPECT_EQ(TestItem::Alive.load(), 0) << c.where;
  }
}

TEST(Assignments, GlobalsLocalsAndFieldsTakeTheSameValues) {
  // each kind assigned the same expressions as a local, a global and a record
  // field (locals and globals of ordinal and float kinds have their own
  // assignments; a field takes the general one)
  struct Case {
    const char* type;
    const char* init;
    const char* step;  // in terms of V
  };
  // The steps are chosen to leave the range of a type or to need rounding: a Byte goes 250 + 10 =
  // 260, which is stored as 4, then 14 and 24. Succ is applied three times from psEmpty and ends
  // at psPlaying, the last value, so a longer loop would run past the enumeration.
  const Case cases[] = {
      {"Byte", "250", "V + 10"},         {"ShortInt", "120", "V + 10"},  {"Word", "65530", "V * 3"},
      {"Integer", "2147483600", "V + 100"}, {"Cardinal", "5", "V - 10"}, {"Int64", "-7", "V * V + 1"},
      {"Boolean", "False", "not V"},     {"Char", "'a'", "Chr(Ord(V) + 1)"}, {"Double", "1.5", "V * 2.5"},
      {"Single", "0.1", "V + 0.2"},     {"TPlayerState", "psEmpty", "Succ(V)"},
  };
  // Replaces each capital V with the name of the variable and continues behind the inserted text.
  // A step must therefore not contain another capital V, such as in a function name.
  auto with = [](std::string text, const std::string& name) {
    for (size_t at = text.find('V'); at != std::string::npos; at = text.find('V', at + name.size())) text.replace(at, 1, name);
    return text;
  };
  for (const auto& c : cases) {
    const std::string type = c.type, init = c.init, step = c.step;
    // The three variables are compared with each other and not with an expected number, so the
    // test finds assignments that disagree, not a wrong value that they share.
    auto o = RunSource("type TBox = record F: " + type + "; end;\n"
                       "var G: " + type + "; B: TBox;\n"
                       "procedure Run; var L: " + type + "; i: Integer;\n"
                       "begin L := " + init + "; G := " + init + "; B.F := " + init + ";\n"
                       "  for i := 1 to 3 do begin L := " + with(step, "L") + "; G := " + with(step, "G") +
                           "; B.F := " + with(step, "B.F") + "; end;\n"
                       "  if (L = G) and (G = B.F) then Print('same') else Print('differ'); end;\n"
                       "begin Run; end.",
                       TestImports());
    EXPECT_EQ(o.error, "") << c.type;
    EXPECT_EQ(o.output, "same") << c.type;
  }
}

TEST(CompileHook, AddsConstantsAfterTheUnits) {
  TScript s(TestImports());
  std::string out;
  AddPrint(s, out);
  // Set before Compile, because the hook runs as part of it. It makes one constant for each
  // interface, IID_ plus the name with the GUID as text; without them the two names in the source
  // would be unknown identifiers.
  s.SetCompileHook([](TScriptCompileContext& c) {
    for (auto& [name, guid] : c.Interfaces()) c.AddConstant("IID_" + name, "string", Value::Str8(guid));
  });
  s.SetSource("begin Print(IID_IItem); Print(IID_IItemList); end.");
  ASSERT_TRUE(s.Compile()) << Joined(s.Messages());
  s.Execute();
  EXPECT_EQ(out, std::string(kItemGuid) + "\n" + kListGuid);
}

// ---- stop requests
TEST(Stop, EndsARunawayLoopAndNeitherHandlerNorFinallyRuns) {
  TScript s(TestImports());
  int calls = 0;
  // The request comes from inside the running script, at the 1000th call. The exact count checked
  // at the end shows that the loop does not get as far as another Tick after it.
  s.AddFunction("procedure Tick", [&](TNativeCall& c) {
    if (++calls == 1000) c.Script()->RequestStop();
  });
  std::string out;
  AddPrint(s, out);
  s.SetSource("begin\n  try\n    try\n      while True do Tick;\n    except\n      Print('swallowed');\n    end;\n  finally\n    Print('cleanup');\n  end;\nend.");
  ASSERT_TRUE(s.Compile());
  // A stop reaches the host as an EScriptError, but inside the script it is not an ordinary
  // exception: out stays empty although the loop sits within both an except and a finally block.
  // Row 4 is the line of the loop.
  try {
    s.Execute();
    FAIL() << "not stopped";
  } catch (EScriptError& e) {
    EXPECT_EQ(e.Message, "Script was stopped");
    EXPECT_EQ(e.Row, 4);
  }
  EXPECT_EQ(out, "");
  EXPECT_EQ(calls, 1000);
}

TEST(Stop, FromAnotherThread) {
  TScript s(TestImports());
  std::promise<void> started;
  // Tells the main thread that the script is running, so the stop request cannot come before
  // Execute has begun. It is called once, before the loop, as a promise can be fulfilled only
  // once.
  s.AddFunction("procedure Started", [&](TNativeCall&) { started.set_value(); });
  s.SetSource("var i: Integer; begin Started; while True do i := i + 1; end.");
  ASSERT_TRUE(s.Compile());
  std::string error;
  // The exception is caught within the thread, since one that left the thread function would end
  // the process. The message is read only after join, so the two threads do not touch the string
  // at the same time.
  std::thread t([&] {
    try {
      s.Execute();
    } catch (EScriptError& e) {
      error = e.Message;
    }
  });
  started.get_future().wait();
  s.RequestStop();
  t.join();
  EXPECT_EQ(error, "Script was stopped");
}

}  // namespace
}  // namespace skarvel::script::test

// The dialect that users' scripts are written in: constructs that public Pascal
// test programs rely on, each with its output, compile error or run error.
#include "ScriptFixture.h"

namespace skarvel::script::test {
namespace {

// Rows in the tables below are written by position, so the order of these members is the order of
// the strings in each row. A member put in the middle would shift the texts of the existing rows;
// one added at the end with a default leaves them valid.
struct DialectCase {
  // Ends up as the last part of the gtest name, so it may hold just letters, digits and
  // underscores and must be unique within its table.
  const char* name;
  // Columns in the expected errors count from the start of this text, or from the last \n before
  // the spot, so an edit earlier in the script moves the expected position. Split literals are
  // joined with nothing between them, hence the blanks kept at their ends.
  const char* src;
  // Texts of the Print calls with a newline between two calls and none after the last. A row that
  // expects an error passes "" here just to reach the next member; its output is not compared.
  const char* output;
  // Left out when the script must compile and run to its end. It must not be null, because Runs
  // reads its first character to choose the branch.
  const char* error = "";
};

// gtest finds this overload through the argument's namespace when it reports a parameter; without
// it a failing row would be shown as the raw bytes of its pointers.
void PrintTo(const DialectCase& c, std::ostream* os) { *os << c.name; }

class Dialect : public ::testing::TestWithParam<DialectCase> {};

TEST_P(Dialect, Runs) {
  auto& c = GetParam();
  auto o = RunSource(c.src);
  if (*c.error) {
    // The whole error text must match, position included. What was printed before the failure goes
    // into the message, since it shows how far the script got.
    EXPECT_EQ(o.error, c.error) << "output so far: " << o.output;
  } else {
    // An unexpected error is compared with the empty text first, so its message appears in the
    // report; EXPECT does not stop the test, and the output is checked as well.
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.output, c.output);
  }
}

// Shifts on Integer use the 32-bit pattern: -16 is $FFFFFFF0, so shr 28 gives 15, and -1 shr 1
// gives 2147483647. A QWord 0 - 1 becomes the highest value, whose top four bits are 15. The size
// of a set follows the bytes its ordinals fall in: 'a'..'z' is 97..122, bytes 12 to 15, so 4,
// while 8..15 lies in byte 1 alone and takes 1. The constants add up to 3 + 3 - 2 + 9 = 13, and A
// also serves as an array bound. An element that was never assigned, such as a[cRed], reads as 0.
const DialectCase kOrdinalsAndArrays[] = {
    {"ArrayIndexedByEnum",
     "type TC = (cRed, cGreen, cBlue); var a: array[TC] of Integer; c: TC; s: string; "
     "begin a[cGreen] := 5; a[cBlue] := a[cGreen] * 2; for c := Low(a) to High(a) do s := s + IntToStr(a[c]) + ' '; Print(s); end.",
     "0 5 10 "},
    {"ArrayIndexedByEnumConstant",
     "type TC = (cRed, cGreen); const Names: array[TC] of string = ('red', 'green'); begin Print(Names[cGreen]); end.", "green"},
    {"ArrayIndexedByCharAndBoolean",
     "var a: array['a'..'c'] of Integer; b: array[Boolean] of string; begin a['b'] := 7; b[True] := 'yes'; Print(IntToStr(a['b']) + b[True]); end.",
     "7yes"},
    {"EnumIndexRejectsInteger", "type TC = (cA, cB); var a: array[TC] of Integer; begin a[1] := 0; end.", "",
     "1:58: Type mismatch"},
    {"IntegerIndexRejectsEnum", "type TC = (cA, cB); var a: array[0..1] of Integer; begin a[cA] := 0; end.", "",
     "1:60: Type mismatch"},
    {"MultiDimensionalSetLength",
     "var m: array of array of Integer; begin SetLength(m, 2, 3); m[1][2] := 9; Print(IntToStr(Length(m)) + IntToStr(Length(m[0])) + IntToStr(m[1][2])); end.",
     "239"},
    {"IncludeExclude",
     "type TC = (cA, cB, cC); TS = set of TC; var s: TS; begin Include(s, cB); Include(s, cC); Exclude(s, cB); if cC in s then Print('c'); if not (cB in s) then Print('no b'); end.",
     "c\nno b"},
    {"MinMax", "begin Print(IntToStr(Min(3, -2)) + ' ' + IntToStr(Max(3, 7)) + ' ' + FloatToStr(Max(1.5, 2)) + ' ' + FloatToStr(Min(1, 0.5))); end.",
     "-2 7 2 0.5"},
    {"QWord", "var q: QWord; begin q := 0; q := q - 1; if q > 0 then Print('wraps to the top'); q := q shr 60; Print(IntToStr(q)); end.",
     "wraps to the top\n15"},
    {"ShrOnNegativeInteger", "var i: Integer; begin i := -16; Print(IntToStr(i shr 28) + ' ' + IntToStr(i shl 28) + ' ' + IntToStr(-1 shr 1)); end.",
     "15 0 2147483647"},
    {"FloatInvalidOperation", "var a, b: Double; begin a := 0; b := 0; try a := a / b; except on E: EInvalidOp do Print(E.ClassName); end; end.",
     "EInvalidOp"},
    {"ConstantFunctions",
     "const A = Abs(-3); B = Round(2.6); C = Trunc(-2.6); D = Odd(3); E = Max(2, 9); var x: array[0..A] of Integer; "
     "begin if D then Print(IntToStr(A + B + C + E) + ' ' + IntToStr(High(x))); end.",
     "13 3"},
    {"SizeOfSetIsTheBytesItsBitsTake",
     "type TE = (eA, eB, eC); TSmall = set of 0..7; TWide = set of 0..63; TChars = set of Char; TLetters = set of 'a'..'z'; "
     "TUpper = set of 8..15; TEnums = set of TE; var bytes: set of Byte; "
     "begin Print(IntToStr(SizeOf(TSmall)) + ' ' + IntToStr(SizeOf(TWide)) + ' ' + IntToStr(SizeOf(TChars)) + ' ' + "
     "IntToStr(SizeOf(TLetters)) + ' ' + IntToStr(SizeOf(TUpper)) + ' ' + IntToStr(SizeOf(TEnums)) + ' ' + "
     "IntToStr(SizeOf(bytes))); end.",
     "1 8 32 4 1 1 32"},
    {"ShortStringTruncates", "var s: string[3]; t: ShortString; begin s := 'abcdef'; t := 'xy'; Print(s + t + IntToStr(Length(s))); end.",
     "abcxy3"},
};
// The lambda names each test after its row, as in OrdinalsAndArrays/Dialect.Runs/QWord, so a
// single construct can be picked with a gtest filter instead of by a running number.
INSTANTIATE_TEST_SUITE_P(OrdinalsAndArrays, Dialect, ::testing::ValuesIn(kOrdinalsAndArrays), [](auto& i) { return std::string(i.param.name); });

// Val reports the 1-based place where reading stopped: '12x' gives 3, '' gives 1, and '300' for a
// Byte gives 4, one past its end, leaving the variable at 7. Moving 8 bytes from a[1] puts 2 and 3
// into b, hence 2300; filling with byte 1 makes each Integer $01010101, which is 16843009.
// Outer(10) goes 1, 11, 31, 51, as Add reaches acc and n of the enclosing call. Fib(10) is 55
// after 177 calls counted in one shared variable, so 55177. 'yy' falls in 'y'..'z' because string
// ranges compare whole strings.
const DialectCase kRoutinesAndText[] = {
    {"FormatStarWidth", "begin Print(Format('[%*d|%-*s|%.*f]', [5, 42, 4, 'ab', 2, 3.14159])); end.", "[   42|ab  |3.14]"},
    {"CaseStringRange",
     "procedure T(const s: string); begin case s of 'a'..'f': Print(s + ' low'); 'x', 'y'..'z': Print(s + ' high'); else Print(s + ' other'); end; end; "
     "begin T('c'); T('f'); T('g'); T('yy'); T('x'); end.",
     "c low\nf low\ng other\nyy high\nx high"},
    {"RaiseExceptionWithCode",
     "begin try RaiseException(erCustomError, 'boom'); except Print(ExceptionClassName + ': ' + GetExceptionMessage); end; "
     "try RaiseException('plain'); except Print(GetExceptionMessage); end; end.",
     "Exception: boom\nplain"},
    {"RaiseExceptionDivide", "begin RaiseException(erDivideByZero, 'zero'); end.", "", "1:7: EDivByZero: zero"},
    {"StrAndVal",
     "var s: string; i, code: Integer; d: Double; begin Str(42, s); Print('[' + s + ']'); Str(7:4, s); Print('[' + s + ']'); Str(3.14159:6:2, s); Print('[' + s + ']'); "
     "Val('123', i, code); Print(IntToStr(i) + ' ' + IntToStr(code)); Val('12x', i, code); Print(IntToStr(code)); Val('2.5', d, code); Print(FloatToStr(d)); end.",
     "[42]\n[   7]\n[  3.14]\n123 0\n3\n2.5"},
    {"MoveAndFillChar",
     "var a, b: array[0..3] of Integer; i: Integer; s: string; begin for i := 0 to 3 do a[i] := i + 1; FillChar(b, SizeOf(b), 0); Move(a[1], b[0], 2 * SizeOf(Integer)); "
     "for i := 0 to 3 do s := s + IntToStr(b[i]); FillChar(a, SizeOf(a), 1); Print(s + ' ' + IntToStr(a[3])); end.",
     "2300 16843009"},
    {"RoutineAsValueWithoutAt",
     "type TF = function(x: Integer): Integer; function Twice(x: Integer): Integer; begin Result := 2 * x; end; "
     "function Apply(f: TF; v: Integer): Integer; begin Result := f(v); end; var g: TF; begin g := Twice; Print(IntToStr(Apply(Twice, 4) + g(1))); end.",
     "10"},
    {"TObjectCreate", "var o: TObject; begin o := TObject.Create; if Assigned(o) then Print(o.ClassName); o.Free; end.", "TObject"},
    {"VarTypeConstants",
     "var v: Variant; begin v := 1.5; if VarType(v) = varDouble then Print('double'); Print(IntToStr(varSmallint) + ' ' + IntToStr(varByte) + ' ' + IntToStr(varDate) + ' ' + IntToStr(varArray)); end.",
     "double\n2 17 7 8192"},
    {"ProgramHeaderWithFiles", "program Hello(input, output); begin Print('hi'); end.", "hi"},
    {"IfDirectives",
     "{$DEFINE A} begin {$IF defined(A) and not defined(B)} Print('a'); {$ELSEIF defined(B)} Print('b'); {$ELSE} Print('none'); {$IFEND} "
     "{$IFDEF B} Print('B'); {$ELSE} Print('not B'); {$ENDIF} end.",
     "a\nnot B"},
    {"IfDirectiveUnknownExpression", "begin {$IF FOO(1)} Print('x'); {$ENDIF} end.", "", "1:7: Invalid $IF expression 'FOO(1)'"},
    {"FormatFloat",
     "begin Print(FormatFloat('0.00', 3.14159) + ' ' + FormatFloat('#,##0.0', 1234567.89) + ' ' + FormatFloat('000', 7) + ' ' + FormatFloat('#.##', 0.5) + ' ' + FormatFloat('0.00;(0.00)', -2.5)); end.",
     "3.14 1,234,567.9 007 .5 (2.50)"},
    {"NestedRoutines",
     "function Outer(n: Integer): Integer; var acc: Integer; procedure Add(k: Integer); begin acc := acc + k * n; end; "
     "function Twice(k: Integer): Integer; procedure AddTwice; begin Add(k); Add(k); end; begin AddTwice; Result := acc; end; "
     "begin acc := 1; Add(1); Result := Twice(2); end; begin Print(IntToStr(Outer(10))); end.",
     "51"},
    {"NestedRecursion",
     "function Fib(n: Integer): Integer; var calls: Integer; function F(k: Integer): Integer; begin Inc(calls); if k < 2 then Result := k else Result := F(k - 1) + F(k - 2); end; "
     "begin calls := 0; Result := F(n) * 1000 + calls; end; begin Print(IntToStr(Fib(10))); end.",
     "55177"},
    {"Overloads",
     "function Describe(i: Integer): string; overload; begin Result := 'int ' + IntToStr(i); end; "
     "function Describe(const s: string): string; overload; begin Result := 'str ' + s; end; "
     "function Describe(a, b: Integer): string; overload; begin Result := 'pair'; end; "
     "begin Print(Describe(1) + ', ' + Describe('x') + ', ' + Describe(1, 2)); end.",
     "int 1, str x, pair"},
    {"OverloadWithoutMatch",
     "procedure P(i: Integer); overload; begin end; procedure P(const s: string); overload; begin end; begin P(1.5); end.", "",
     "1:104: There is no overloaded version of 'P' that can be called with these arguments"},
    {"NestedRoutineIsNoProceduralValue",
     "type TP = procedure; procedure Outer; procedure Inner; begin end; var p: TP; begin p := Inner; end; begin end.", "",
     "1:89: Nested routine 'Inner' cannot be used as a procedural value"},
    {"ValRejectsWhatDoesNotFit",
     "var b: Byte; code: Integer; begin b := 7; Val('300', b, code); Print(IntToStr(b) + ' ' + IntToStr(code)); Val('', b, code); Print(IntToStr(code)); end.",
     "7 4\n1"},
    {"QWordDivision", "var q: QWord; begin q := 0; q := (q - 1) div 16; if q > 1152921504606846975 - 1 then Print('unsigned'); Print(IntToStr(q mod 1000)); end.",
     "unsigned\n975"},
    {"MoveOutOfRange", "var a: array[0..1] of Integer; b: array[0..3] of Integer; begin Move(b[0], a[1], 8); end.", "",
     "1:65: ERangeError: Out of range"},
    {"DuplicateWithoutOverload", "procedure P(i: Integer); begin end;\nprocedure P(const s: string); begin end; begin end.", "",
     "2:11: Duplicate identifier 'P'"},
};
// Rows that succeed and rows that fail can share a table, as Runs tells them apart by the error
// member. ValuesIn takes the whole array, so a new row needs no registration of its own.
INSTANTIATE_TEST_SUITE_P(RoutinesAndText, Dialect, ::testing::ValuesIn(kRoutinesAndText), [](auto& i) { return std::string(i.param.name); });

// Class variables are references: d := c shares one object, so 10 + 5 + 1 + 100 shows as 116
// through both names. Describe is not virtual, yet it calls the overridden Area and takes
// ClassName from the object, so a TSquare held in a TShape variable prints 9. A bare inherited
// runs the parent's method at that very point: Hello prints the base text first, Destroy prints it
// last. Free on nil does nothing, so the second b.Free adds no line. Run errors carry the start of
// the failing statement, 3:2 in these rows, while the missing body is reported at the method's
// name, 2:13.
const DialectCase kScriptClasses[] = {
    {"FieldsMethodsConstructorAndProperty",
     "type TCounter = class\n"
     "  private FCount: Integer;\n"
     "  public\n"
     "  constructor Create(AStart: Integer);\n"
     "  procedure Add(n: Integer);\n"
     "  function Value: Integer;\n"
     "  property Count: Integer read FCount write FCount;\n"
     "end;\n"
     "constructor TCounter.Create(AStart: Integer); begin FCount := AStart; end;\n"
     "procedure TCounter.Add(n: Integer); begin FCount := FCount + n; end;\n"
     "function TCounter.Value: Integer; begin Result := Self.FCount; end;\n"
     "var c, d: TCounter;\n"
     "begin c := TCounter.Create(10); c.Add(5); d := c; d.Add(1); c.Count := c.Count + 100;"
     " Print(IntToStr(c.Value) + ' ' + IntToStr(d.Count) + ' ' + c.ClassName); c.Free; end.",
     "116 116 TCounter"},
    {"InheritanceVirtualIsAndAs",
     "type TShape = class\n"
     "  function Area: Double; virtual;\n"
     "  function Describe: string;\n"
     "end;\n"
     "TSquare = class(TShape)\n"
     "  Side: Double;\n"
     "  constructor Create(s: Double);\n"
     "  function Area: Double; override;\n"
     "end;\n"
     "function TShape.Area: Double; begin Result := 0; end;\n"
     "function TShape.Describe: string; begin Result := ClassName + ' ' + FloatToStr(Area); end;\n"
     "constructor TSquare.Create(s: Double); begin inherited Create; Side := s; end;\n"
     "function TSquare.Area: Double; begin Result := Side * Side; end;\n"
     "var s: TShape; p: TShape;\n"
     "begin s := TSquare.Create(3); p := TShape.Create; Print(s.Describe + ', ' + p.Describe);"
     " if s is TSquare then Print(FloatToStr((s as TSquare).Side)); if not (p is TSquare) then Print('plain'); end.",
     "TSquare 9, TShape 0\n3\nplain"},
    {"DestructorsAndInherited",
     "type TBase = class destructor Destroy; override; procedure Hello; virtual; end;\n"
     "TChild = class(TBase) destructor Destroy; override; procedure Hello; override; end;\n"
     "destructor TBase.Destroy; begin Print('base gone'); end;\n"
     "procedure TBase.Hello; begin Print('base hello'); end;\n"
     "destructor TChild.Destroy; begin Print('child gone'); inherited; end;\n"
     "procedure TChild.Hello; begin inherited; Print('child hello'); end;\n"
     "var b: TBase; begin b := TChild.Create; b.Hello; b.Free; b := nil; b.Free; end.",
     "base hello\nchild hello\nchild gone\nbase gone"},
    {"MethodWithoutBody", "type TFoo = class\n  procedure Bar;\nend;\nbegin end.", "",
     "2:13: Unsatisfied forward declaration of 'TFoo.Bar'"},
    {"AbstractMethodCalled",
     "type TFoo = class procedure Bar; virtual; abstract; end;\nvar f: TFoo; begin f := TFoo.Create;\n f.Bar; end.", "",
     "3:2: EAbstractError: Abstract method 'Bar' called"},
    {"FieldOfNil", "type TFoo = class X: Integer; end;\nvar f: TFoo; begin\n f.X := 1; end.", "",
     "3:2: EAccessViolation: Access violation: nil object"},
    {"WrongClassCast",
     "type TA = class end; TB = class(TA) end; TC = class(TA) end;\nvar a: TA; begin a := TB.Create;\n a := a as TC; end.", "",
     "3:2: EInvalidCast: Invalid class typecast"},
};
// gtest tells several instantiations of one suite apart by the first argument, so each table needs
// its own prefix; a row name may then recur in another table, but not within the same one.
INSTANTIATE_TEST_SUITE_P(ScriptClasses, Dialect, ::testing::ValuesIn(kScriptClasses), [](auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace skarvel::script::test

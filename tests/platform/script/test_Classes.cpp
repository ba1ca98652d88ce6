// Imported classes: the string list, streams, exception classes.
#include "ScriptFixture.h"

#include <filesystem>
#include <fstream>

namespace skarvel::script::test {
namespace {

// Runs small Pascal scripts through RunSource and compares the printed output and error text with
// expected strings, covering string lists, streams, fonts, records and exception classes. Scripts
// that need no disk sit in a table, and one parameterized test body runs each row under its own
// name. Scripts that touch files use a fixture that gives each test its own temporary directory
// and removes it afterwards. Those tests splice the real path into the script source, and two of
// them also fix the exact bytes on disk, one by reading them back and one by writing them first.
struct ClassCase {
  const char* name;
  const char* src;
  const char* output;
  // A row that leaves this out still checks it: the run must then end with an empty error.
  const char* error = "";
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ClassCase; failures then show the case name instead of a raw byte dump.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.name; }
class ClassCases : public ::testing::TestWithParam<ClassCase> {};
TEST_P(ClassCases, Run) {
  auto o = RunSource(GetParam().src);
  EXPECT_EQ(o.error, GetParam().error);
  EXPECT_EQ(o.output, GetParam().output);
}

// Successive Print calls are joined by a newline, with none after the last. Errors read
// line:column: class: message, so the two failing scripts contain real line breaks, and 4:3 is the
// start of the Print statement, not of l[3]. In StringListBasics the list is c,b,a after the
// insert, so IndexOf('A') gives 2, ignoring case. In MemoryStream, reading 3 bytes from position 1
// of hello yields ell and leaves position 4, hence 3ell54.
const ClassCase kCases[] = {
    {"StringListBasics",
     "var l: TStringList; i: Integer; begin l := TStringList.Create; try l.Add('b'); l.Add('a'); l.Insert(0, 'c');"
     " Print(IntToStr(l.Count) + ' ' + l[0] + l.Strings[2] + ' ' + IntToStr(l.IndexOf('A')));"
     " l.Sort; for i := 0 to l.Count - 1 do Print(l[i]); l.Delete(1); l[0] := 'z'; Print(l.CommaText); finally l.Free; end; end.",
     "3 ca 2\na\nb\nc\nz,c"},
    {"TextAndCommaText",
     "var l: TStringList; begin l := TStringList.Create; l.Text := 'one'#13#10'two'#10'three'; Print(IntToStr(l.Count));"
     " l.CommaText := 'a,\"b c\",\"q\"\"x\"'; Print(IntToStr(l.Count) + ' ' + l[1] + ' ' + l[2]); Print(l.CommaText); end.",
     "3\n3 b c q\"x\na,\"b c\",\"q\"\"x\""},
    {"NamesAndValues",
     "var l: TStringList; begin l := TStringList.Create; l.Add('Host=a'); l.Values['port'] := '80'; l.Values['HOST'] := 'b';"
     " Print(l.Values['host'] + ' ' + l.Values['Port'] + ' ' + l.Names[1] + ' ' + IntToStr(l.IndexOfName('PORT')));"
     " l.Values['host'] := ''; Print(IntToStr(l.Count)); end.",
     "b 80 port 1\n1"},
    {"SortedListInsertsInOrder",
     "var l: TStringList; begin l := TStringList.Create; l.Sorted := True; l.Add('m'); l.Add('c'); l.Add('x'); Print(l.CommaText); end.",
     "c,m,x"},
    {"IndexOutOfBounds",
     "var l: TStringList;\nbegin\n  l := TStringList.Create;\n  Print(l[3]);\nend.", "",
     "4:3: EStringListError: List index out of bounds (3)"},
    {"UseAfterFree",
     "var l: TStringList;\nbegin\n  l := TStringList.Create;\n  l.Free;\n  l.Add('x');\nend.", "",
     "5:3: EAccessViolation: Access violation: object already freed"},
    {"WithObject", "var l: TStringList; begin l := TStringList.Create; with l do begin Add('w'); Print(IntToStr(Count) + Strings[0]); end; end.", "1w"},
    {"MemoryStream",
     "var m: TMemoryStream; s: AnsiString; n: Integer; begin m := TMemoryStream.Create; m.Write('hello', 5); m.Position := 1;"
     " n := m.Read(s, 3); Print(IntToStr(n) + s + IntToStr(m.Size) + IntToStr(m.Position)); end.",
     "3ell54"},
    {"StringStreamAndLists",
     "var ss: TStringStream; l: TStringList; begin ss := TStringStream.Create('a'#13#10'b'); l := TStringList.Create;"
     " l.LoadFromStream(ss); Print(IntToStr(l.Count) + l[1]); end.",
     "2b"},
    {"Font",
     "var f: TFont; begin f := TFont.Create; f.Name := 'Sans'; f.Size := 12; f.Color := clRed; f.Style := [fsBold, fsUnderline];"
     " if fsUnderline in f.Style then Print(f.Name + IntToStr(f.Size) + IntToHex(f.Color, 6)); if not (fsItalic in f.Style) then Print('plain'); end.",
     "Sans120000FF\nplain"},
    {"PointRectAndFieldTypes",
     "var p: TPoint; r: TRect; t: TFieldType; begin p := Point(3, 4); r := Rect(1, 2, 3, 4); t := ftLargeint; Print(IntToStr(p.X + p.Y) + IntToStr(r.Bottom) + ' ' + IntToStr(Ord(t))); end.",
     "74 25"},
    {"ExceptionClassHierarchy",
     "begin try raise EConvertError.Create('c'); except on E: Exception do Print(E.ClassName + ' is an Exception'); end; end.",
     "EConvertError is an Exception"},
    {"IsOperator",
     "var l: TStringList; o: TObject; begin l := TStringList.Create; o := l; if o is TStrings then Print('strings'); if not (o is TStream) then Print('no stream');"
     " try StrToInt('x'); except on E: Exception do begin if E is EConvertError then Print('convert'); if not (E is ERangeError) then Print('not range'); end; end; end.",
     "strings\nno stream\nconvert\nnot range"},
    {"ExceptionMessageSettable",
     "var e: Exception; begin e := Exception.Create('a'); e.Message := e.Message + 'b'; try raise e; except on x: Exception do Print(x.Message); end; end.",
     "ab"},
};
// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(All, ClassCases, ::testing::ValuesIn(kCases), [](auto& i) { return std::string(i.param.name); });

class ClassFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // Process id plus test name keeps test processes running at the same time out of each other's
    // directories.
    dir = std::filesystem::temp_directory_path() /
          ("skarvel-script-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // The result is pasted between single quotes in script source, so the name passed in must not
  // contain one.
  std::string Path(const char* n) { return (dir / n).string(); }
  std::filesystem::path dir;
};

TEST_F(ClassFiles, StringListSavesAndLoads) {
  std::string path = Path("list.txt");
  auto o = RunSource("var l: TStringList; begin l := TStringList.Create; l.Add('één'); l.Add('two'); l.SaveToFile('" + path +
                     "'); l.Clear; l.LoadFromFile('" + path + "'); Print(IntToStr(l.Count) + l[0]); end.");
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.output, "2één");
  // Binary mode keeps the CR LF pairs as stored on platforms that translate line ends.
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  // Saving writes UTF-8 without a byte order mark and ends every line, the last included, with CR
  // LF.
  EXPECT_EQ(bytes, "\xC3\xA9\xC3\xA9n\r\ntwo\r\n");
  // nothing but the target is left behind
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

// A list written by an older program in Windows-1252 reads as the text it is.
TEST_F(ClassFiles, StringListLoadsWindows1252WhereTheBytesAreNoUTF8) {
  std::string path = Path("ansi.txt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the script opens it.
  std::ofstream(path, std::ios::binary) << "Aufl\xF6sen \x96 Caf\xE9\r\n";
  auto o = RunSource("var l: TStringList; begin l := TStringList.Create; l.LoadFromFile('" + path +
                     "'); Print(l[0]); end.");
  EXPECT_EQ(o.error, "");
  // Byte 96 is an en dash in Windows-1252 but a control character in Latin-1, so this tells the
  // two decodings apart.
  EXPECT_EQ(o.output, "Auflösen – Café");
}

TEST_F(ClassFiles, MissingFileIsACatchableError) {
  auto o = RunSource("var l: TStringList; begin l := TStringList.Create; try l.LoadFromFile('" + Path("none.txt") +
                     "'); except on E: EFOpenError do Print('open error'); end; end.");
  // The text is printed only inside the handler, so it shows both that loading raised and that the
  // class matched EFOpenError.
  EXPECT_EQ(o.output, "open error");
}

TEST_F(ClassFiles, FileStreamWritesAndReads) {
  std::string path = Path("data.bin");
  // The first stream is freed before the file is reopened for reading. Seek(2, 0) counts from the
  // start, so asking for 10 bytes gets just the 4 left, cdef, while Size stays 6.
  auto o = RunSource("var f: TFileStream; s: AnsiString; begin f := TFileStream.Create('" + path + "', fmCreate); f.Write('abcdef', 6); f.Free; f := nil;"
                     " f := TFileStream.Create('" + path + "', fmOpenRead); f.Seek(2, 0); f.Read(s, 10); Print(s + IntToStr(f.Size)); end.");
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.output, "cdef6");
}

}  // namespace
}  // namespace skarvel::script::test

// TObject's script descendants: the string list and the stream classes.
#include "platform/script/Rtl.h"

#include "Classes/interfaces/GUITypes.h"
#include "Classes/text/Tools.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace skarvel::script {

namespace {
// Written after every item by Joined; reading in SetText also accepts a lone CR or LF.
const std::u16string kLineBreak = u"\r\n";

// The object behind both TStrings and TStringList members. While sorted is set, Add picks the
// position itself; once freed is set, List refuses the object.
class StringListObj final : public TScriptObject {
public:
  std::vector<std::u16string> items;
  bool sorted = false;
  bool freed = false;
  std::string_view ClassName() const override { return "TStringList"; }
};

// What the TStream members work on: they reach a stream through Stream() and these virtuals, so a
// new kind of stream needs no bindings of its own for them.
class StreamObj : public TScriptObject {
public:
  virtual int64_t Read(char* buf, int64_t n) = 0;
  virtual int64_t Write(const char* buf, int64_t n) = 0;
  virtual int64_t Seek(int64_t off, int origin) = 0;  // 0 begin, 1 current, 2 end
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t n) = 0;
};

// The bytes are a std::string and pos is a plain offset into it. Seek can place pos beyond the
// end; the next Write closes the gap.
class MemoryStreamObj : public StreamObj {
public:
  std::string data;
  int64_t pos = 0;
  std::string_view ClassName() const override { return "TMemoryStream"; }
  int64_t Read(char* buf, int64_t n) override {
    // Gives what is left, at most n: with 10 bytes, pos 7 and n 5 it reads 3. The inner max keeps
    // the upper bound from falling below 0, which clamp requires.
    int64_t k = std::clamp<int64_t>(static_cast<int64_t>(data.size()) - pos, 0, std::max<int64_t>(n, 0));
    std::copy_n(data.data() + pos, k, buf);
    pos += k;
    return k;
  }
  int64_t Write(const char* buf, int64_t n) override {
    if (n <= 0) return 0;
    // Grows only when the write passes the end. With 4 bytes and pos 6, writing 2 resizes to 8,
    // and bytes 4 and 5 become zero.
    if (pos + n > static_cast<int64_t>(data.size())) data.resize(static_cast<size_t>(pos + n));
    std::copy_n(buf, n, data.data() + pos);
    pos += n;
    return n;
  }
  int64_t Seek(int64_t off, int origin) override {
    // Any origin other than 0 and 1 counts from the end: size 10 and offset -4 give 6. A result
    // before the start becomes 0, while one past the end is kept.
    int64_t base = origin == 0 ? 0 : origin == 1 ? pos : static_cast<int64_t>(data.size());
    pos = std::max<int64_t>(0, base + off);
    return pos;
  }
  int64_t Size() override { return static_cast<int64_t>(data.size()); }
  // Growing appends zero bytes and leaves pos alone. Shrinking from 10 bytes to 4 pulls a pos of 7
  // back to 4.
  void SetSize(int64_t n) override {
    data.resize(static_cast<size_t>(std::max<int64_t>(0, n)));
    pos = std::min(pos, n);
  }
};

// Differs from a memory stream only in its class name; its text is held as UTF-8 bytes in data.
class StringStreamObj final : public MemoryStreamObj {
public:
  std::string_view ClassName() const override { return "TStringStream"; }
};

class FileStreamObj final : public StreamObj {
public:
  // Owned here and closed with the object. The methods use it unchecked: the script constructor
  // raises when the open fails, so no stream without a file is handed out.
  std::FILE* f = nullptr;
  ~FileStreamObj() override {
    if (f) std::fclose(f);
  }
  std::string_view ClassName() const override { return "TFileStream"; }
  int64_t Read(char* buf, int64_t n) override { return n <= 0 ? 0 : static_cast<int64_t>(std::fread(buf, 1, static_cast<size_t>(n), f)); }
  int64_t Write(const char* buf, int64_t n) override { return n <= 0 ? 0 : static_cast<int64_t>(std::fwrite(buf, 1, static_cast<size_t>(n), f)); }
  int64_t Seek(int64_t off, int origin) override {
    std::fseek(f, off, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    return std::ftell(f);
  }
  // stdio has no size call, so this goes to the end, reads the offset and returns to where it was.
  int64_t Size() override {
    long cur = std::ftell(f);
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fseek(f, cur, SEEK_SET);
    return n;
  }
  void SetSize(int64_t) override { throw EScriptException("EStreamError", "Cannot change the size of a file stream"); }
};

// Holds the font by value; ScriptFontOf gives native code a pointer to this very member.
class FontObj final : public TScriptObject {
public:
  TFont font;
  std::string_view ClassName() const override { return "TFont"; }
};

// Casts by pointer, so that an object of the wrong class raises an exception a script knows
// instead of std::bad_cast. List and Stream do the same.
FontObj& Font(TScriptObject& o) {
  auto* f = dynamic_cast<FontObj*>(&o);
  if (!f) throw EScriptException("EAccessViolation", "Access violation: not a font");
  return *f;
}

StringListObj& List(TScriptObject& o) {
  auto* l = dynamic_cast<StringListObj*>(&o);
  if (!l) throw EScriptException("EAccessViolation", "Access violation: not a string list");
  // Free leaves the object in memory, so use after Free can be detected here and reported.
  if (l->freed) throw EScriptException("EAccessViolation", "Access violation: object already freed");
  return *l;
}
StreamObj& Stream(TScriptObject& o) {
  auto* s = dynamic_cast<StreamObj*>(&o);
  if (!s) throw EScriptException("EAccessViolation", "Access violation: not a stream");
  return *s;
}
// Accepts 0 to size - 1. The sign is tested first, because a negative number turned unsigned would
// be huge. Insert does its own check, as it also allows the index just past the end.
size_t Index(StringListObj& l, int64_t i) {
  if (i < 0 || static_cast<uint64_t>(i) >= l.items.size())
    throw EScriptException("EStringListError", "List index out of bounds (" + std::to_string(i) + ")");
  return static_cast<size_t>(i);
}
// The comparison key for searching and sorting. Only a to z change; accented letters keep their
// case and so compare as different. An underscore sorts after all the letters, since it follows Z
// in the code table.
std::u16string Upper(std::u16string s) {
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}
// Each item gets a line break, the last one too: a and b give "a\r\nb\r\n". SetText reads that
// back as two items, with no empty third.
std::u16string Joined(const StringListObj& l) {
  std::u16string r;
  for (auto& s : l.items) r += s + kLineBreak;
  return r;
}
// Splits at CR LF, CR or LF. "a\r\n\r\nb" gives a, an empty item and b; a break at the very end
// adds nothing, and an empty text leaves an empty list.
void SetText(StringListObj& l, const std::u16string& t) {
  l.items.clear();
  size_t i = 0;
  while (i < t.size()) {
    size_t j = t.find_first_of(u"\r\n", i);
    if (j == std::u16string::npos) {
      l.items.push_back(t.substr(i));
      break;
    }
    l.items.push_back(t.substr(i, j - i));
    // CR LF is stepped over as one break. In the order LF CR they are two breaks, with an empty
    // item between.
    i = j + (t[j] == u'\r' && j + 1 < t.size() && t[j + 1] == u'\n' ? 2 : 1);
  }
  // A stable sort keeps items that differ only in case in the order they had in the text.
  if (l.sorted) std::stable_sort(l.items.begin(), l.items.end(), [](auto& a, auto& b) { return Upper(a) < Upper(b); });
}
std::u16string CommaText(const StringListObj& l) {
  std::u16string r;
  for (size_t i = 0; i < l.items.size(); ++i) {
    const auto& s = l.items[i];
    // Spaces need quotes because SetCommaText also splits at them, and an empty item is written as
    // "" so that it survives. The items a, empty, b c and d"e give a,"","b c","d""e".
    bool quote = s.empty() || s.find_first_of(u" ,\"") != std::u16string::npos;
    if (i) r += u',';
    if (!quote) {
      r += s;
      continue;
    }
    r += u'"';
    for (char16_t c : s) {
      r += c;
      if (c == u'"') r += c;
    }
    r += u'"';
  }
  return r;
}
// Outside quotes a space separates items just as a comma does: a b,c gives three items.
void SetCommaText(StringListObj& l, const std::u16string& t) {
  l.items.clear();
  size_t i = 0, n = t.size();
  while (i < n) {
    while (i < n && t[i] == u' ') ++i;
    if (i >= n) break;
    std::u16string item;
    if (t[i] == u'"') {
      ++i;
      while (i < n) {
        if (t[i] == u'"') {
          // Two quotes in a row stand for one quote inside the item; a single one closes it.
          // Without a closing quote the item runs to the end of the text.
          if (i + 1 < n && t[i + 1] == u'"') {
            item += u'"';
            i += 2;
            continue;
          }
          // Past the closing quote, whatever stands before the next comma is skipped.
          ++i;
          break;
        }
        item += t[i++];
      }
      while (i < n && t[i] != u',') ++i;
    } else {
      while (i < n && t[i] != u',' && t[i] != u' ') item += t[i++];
      while (i < n && t[i] == u' ') ++i;
    }
    l.items.push_back(item);
    if (i < n && t[i] == u',') {
      ++i;
      // A comma as the last character means one more, empty item: "a," gives a and an empty
      // string.
      if (i >= n) l.items.push_back({});
    }
  }
}
// Finds the first item whose text before its first equals sign matches, ignoring ASCII case. Items
// without an equals sign do not count, and spaces around the name are not trimmed. Gives -1 when
// there is none.
int64_t IndexOfName(const StringListObj& l, const std::u16string& name) {
  auto key = Upper(name);
  for (size_t i = 0; i < l.items.size(); ++i) {
    auto p = l.items[i].find(u'=');
    if (p != std::u16string::npos && Upper(l.items[i].substr(0, p)) == key) return static_cast<int64_t>(i);
  }
  return -1;
}
// Opened in binary mode, so line breaks and encoding marks arrive untouched for DecodeText or a
// memory stream. An empty file gives an empty string.
std::string ReadFile(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  if (!f) throw EScriptException("EFOpenError", "Cannot open file \"" + name + "\"");
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
// Text files as the system reads them all (DecodeFileBytes).
std::u16string DecodeText(const std::string& bytes) { return Utf8To16(DecodeFileBytes(bytes)); }
}  // namespace

// Registers the classes, types, constants and functions that scripts can use. A class added here
// comes before its own members and before the classes derived from it.
void AddStandardClasses(TScriptImports& im) {
  // Declares a member in script syntax and ties its name to the native code; both must name the
  // same member.
  auto bind = [&](const char* cls, const char* decl, const char* name, TNativeMethod m) {
    im.AddClassMember(cls, decl);
    im.BindMethod(cls, name, std::move(m));
  };
  // As bind, for a property. Without a setter the property is read only, as Count, Names and
  // DataString are.
  auto prop = [&](const char* cls, const char* decl, const char* name, TNativeMethod get, TNativeMethod set = {}) {
    im.AddClassMember(cls, decl);
    im.BindProperty(cls, name, std::move(get), std::move(set));
  };
  im.AddClassMember("TObject", "procedure Free");
  // Does not destroy the object, since script values may still share it. A list is emptied and
  // marked; for other objects nothing happens, so a file closes only when its stream object goes.
  // The direct cast, instead of List, lets a second Free pass without an exception.
  im.BindMethod("TObject", "Free", [](TScriptObject& o, TNativeCall&) {
    if (auto* l = dynamic_cast<StringListObj*>(&o)) {
      l->items.clear();
      l->freed = true;
    }
  });

  im.AddClass("EFCreateError", "EStreamError");
  im.AddClass("TStream", "TObject");
  im.AddClass("TMemoryStream", "TStream");
  im.AddClass("TStringStream", "TMemoryStream");
  im.AddClass("TFileStream", "TStream");

  // ---- TStrings / TStringList
  im.AddClass("TStrings", "TObject");
  im.AddClass("TStringList", "TStrings");
  // A constructor ignores the object it is called with and returns a new one as its result.
  // TStrings itself has none bound here.
  bind("TStringList", "constructor Create", "Create", [](TScriptObject&, TNativeCall& c) {
    c.Result = Value::Obj(std::make_shared<StringListObj>());
  });
  bind("TStrings", "function Add(const S: string): Integer", "Add", [](TScriptObject& o, TNativeCall& c) {
    auto& l = List(o);
    if (l.sorted) {
      auto key = Upper(c[0].S());
      // Goes behind equal items: adding b to a sorted list of a and B gives index 2. The
      // comparison gets the key already in upper case, so only the list's items are converted.
      auto it = std::upper_bound(l.items.begin(), l.items.end(), key, [](auto& k, auto& s) { return k < Upper(s); });
      // Taken before the insert, which invalidates the iterator.
      c.Result = Value::Int(it - l.items.begin());
      l.items.insert(it, c[0].S());
      return;
    }
    l.items.push_back(c[0].S());
    c.Result = Value::Int(static_cast<int64_t>(l.items.size()) - 1);
  });
  bind("TStrings", "procedure Insert(Index: Integer; const S: string)", "Insert", [](TScriptObject& o, TNativeCall& c) {
    auto& l = List(o);
    // An index equal to the count is allowed and appends.
    if (c.Int(0) < 0 || static_cast<uint64_t>(c.Int(0)) > l.items.size())
      throw EScriptException("EStringListError", "List index out of bounds (" + std::to_string(c.Int(0)) + ")");
    l.items.insert(l.items.begin() + c.Int(0), c[1].S());
  });
  bind("TStrings", "procedure Delete(Index: Integer)", "Delete", [](TScriptObject& o, TNativeCall& c) {
    auto& l = List(o);
    // Index raises before erase could be given a position outside the list.
    l.items.erase(l.items.begin() + static_cast<ptrdiff_t>(Index(l, c.Int(0))));
  });
  bind("TStrings", "procedure Clear", "Clear", [](TScriptObject& o, TNativeCall&) { List(o).items.clear(); });
  // Compares whole items without ASCII case, from the front, whether or not the list is sorted;
  // the first match wins.
  bind("TStrings", "function IndexOf(const S: string): Integer", "IndexOf", [](TScriptObject& o, TNativeCall& c) {
    auto& l = List(o);
    auto key = Upper(c[0].S());
    for (size_t i = 0; i < l.items.size(); ++i)
      if (Upper(l.items[i]) == key) {
        c.Result = Value::Int(static_cast<int64_t>(i));
        return;
      }
    c.Result = Value::Int(-1);
  });
  bind("TStrings", "function IndexOfName(const Name: string): Integer", "IndexOfName",
       [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Int(IndexOfName(List(o), c[0].S())); });
  // Sorts once and leaves the sorted flag alone, so on a list without it a later Add still
  // appends.
  bind("TStrings", "procedure Sort", "Sort", [](TScriptObject& o, TNativeCall&) {
    auto& l = List(o);
    std::stable_sort(l.items.begin(), l.items.end(), [](auto& a, auto& b) { return Upper(a) < Upper(b); });
  });
  bind("TStrings", "procedure Exchange(Index1, Index2: Integer)", "Exchange", [](TScriptObject& o, TNativeCall& c) {
    auto& l = List(o);
    // Both indexes are checked before anything moves, so a bad one leaves the list unchanged.
    std::swap(l.items[Index(l, c.Int(0))], l.items[Index(l, c.Int(1))]);
  });
  bind("TStrings", "procedure Assign(Source: TStrings)", "Assign", [](TScriptObject& o, TNativeCall& c) {
    // A nil argument has no object behind it and must be caught before Object() is dereferenced.
    if (!c[0].p) throw EScriptException("EAccessViolation", "Access violation: nil object");
    // Only the items are copied; the target keeps its own sorted flag.
    List(o).items = List(*c[0].Object()).items;
  });
  bind("TStrings", "procedure AddStrings(Strings: TStrings)", "AddStrings", [](TScriptObject& o, TNativeCall& c) {
    if (!c[0].p) throw EScriptException("EAccessViolation", "Access violation: nil object");
    // A copy, because the source may be this same list, and a vector cannot insert a range of
    // itself. A list holding a, added to itself, then holds a twice.
    auto src = List(*c[0].Object()).items;
    auto& l = List(o);
    l.items.insert(l.items.end(), src.begin(), src.end());
  });
  bind("TStrings", "procedure LoadFromFile(const FileName: string)", "LoadFromFile", [](TScriptObject& o, TNativeCall& c) {
    // The file is read and decoded before SetText clears the list, so a failed open leaves the old
    // items.
    SetText(List(o), DecodeText(ReadFile(c.Text(0))));
  });
  bind("TStrings", "procedure SaveToFile(const FileName: string)", "SaveToFile", [](TScriptObject& o, TNativeCall& c) {
    std::string bytes = Utf16To8(Joined(List(o)));
    try {
      SaveBytesToFileAtomic(c.Text(0), bytes);
    } catch (std::exception& e) {
      // Whatever the native save throws reaches the script as EFCreateError, with the original
      // message.
      throw EScriptException("EFCreateError", e.what());
    }
  });
  bind("TStrings", "procedure LoadFromStream(Stream: TStream)", "LoadFromStream", [](TScriptObject& o, TNativeCall& c) {
    if (!c[0].p) throw EScriptException("EAccessViolation", "Access violation: nil object");
    auto& s = Stream(*c[0].Object());
    // Takes the rest of the stream from its current position, not the whole: size 10 at position 4
    // makes a buffer of 6. Seek(0, 1) only asks for the position. The next line cuts the buffer to
    // what was really read.
    std::string bytes(static_cast<size_t>(std::max<int64_t>(0, s.Size() - s.Seek(0, 1))), '\0');
    bytes.resize(static_cast<size_t>(s.Read(bytes.data(), static_cast<int64_t>(bytes.size()))));
    SetText(List(o), DecodeText(bytes));
  });
  bind("TStrings", "procedure SaveToStream(Stream: TStream)", "SaveToStream", [](TScriptObject& o, TNativeCall& c) {
    if (!c[0].p) throw EScriptException("EAccessViolation", "Access violation: nil object");
    std::string bytes = Utf16To8(Joined(List(o)));
    // Writes at the current position and leaves it behind the text, so a script must set Position
    // back before loading from the same stream.
    Stream(*c[0].Object()).Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  });
  prop("TStrings", "property Count: Integer read", "Count",
       [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Int(static_cast<int64_t>(List(o).items.size())); });
  prop("TStrings", "property Strings[Index: Integer]: string read write; default", "Strings",
       [](TScriptObject& o, TNativeCall& c) {
         auto& l = List(o);
         c.Result = Value::Str(l.items[Index(l, c.Int(0))]);
       },
       [](TScriptObject& o, TNativeCall& c) {
         auto& l = List(o);
         // In a setter of an indexed property the index is the first argument and the new value
         // comes after it.
         l.items[Index(l, c.Int(0))] = c[1].S();
       });
  prop("TStrings", "property Text: string read write", "Text",
       [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Str(Joined(List(o))); },
       [](TScriptObject& o, TNativeCall& c) { SetText(List(o), c[0].S()); });
  prop("TStrings", "property CommaText: string read write", "CommaText",
       [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Str(CommaText(List(o))); },
       [](TScriptObject& o, TNativeCall& c) { SetCommaText(List(o), c[0].S()); });
  prop("TStrings", "property Names[Index: Integer]: string read", "Names", [](TScriptObject& o, TNativeCall& c) {
    auto& l = List(o);
    auto& s = l.items[Index(l, c.Int(0))];
    auto p = s.find(u'=');
    // An item without an equals sign has an empty name.
    c.Result = Value::Str(p == std::u16string::npos ? std::u16string() : s.substr(0, p));
  });
  prop("TStrings", "property Values[Name: string]: string read write", "Values",
       [](TScriptObject& o, TNativeCall& c) {
         auto& l = List(o);
         int64_t i = IndexOfName(l, c[0].S());
         // Everything after the first equals sign: k=a=b gives a=b. The second find always
         // succeeds, since IndexOfName returns only items that have the sign.
         c.Result = Value::Str(i < 0 ? std::u16string() : l.items[static_cast<size_t>(i)].substr(l.items[static_cast<size_t>(i)].find(u'=') + 1));
       },
       [](TScriptObject& o, TNativeCall& c) {
         auto& l = List(o);
         int64_t i = IndexOfName(l, c[0].S());
         std::u16string line = c[0].S() + u"=" + c[1].S();
         // Setting an empty value removes the line, or does nothing when the name is not there.
         if (c[1].S().empty()) {
           if (i >= 0) l.items.erase(l.items.begin() + i);
         } else if (i >= 0) {
           // The whole line is replaced, with the name as the caller spells it: Key=1 set through
           // key to 2 becomes key=2.
           l.items[static_cast<size_t>(i)] = line;
         } else {
           l.items.push_back(line);
         }
       });
  prop("TStringList", "property Sorted: Boolean read write", "Sorted",
       [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Bool(List(o).sorted); },
       [](TScriptObject& o, TNativeCall& c) {
         auto& l = List(o);
         l.sorted = c.Bool(0);
         // Existing items are put in order at once, because the binary search in Add needs a
         // sorted list. Turning the flag off keeps the order.
         if (l.sorted) std::stable_sort(l.items.begin(), l.items.end(), [](auto& a, auto& b) { return Upper(a) < Upper(b); });
       });

  // ---- graphics values that interfaces pass around
  im.AddType("TColor", "Integer");
  // The lowest byte is red, then green, then blue, so clRed is 0x0000FF and clBlue 0xFF0000.
  // clNone and clDefault lie above 24 bits and match no plain colour. The first entry spells out
  // std::pair so that the type of the list can be deduced.
  for (auto [name, value] : {std::pair{"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000},
                             {"clOlive", 0x008080}, {"clNavy", 0x800000}, {"clPurple", 0x800080}, {"clTeal", 0x808000},
                             {"clGray", 0x808080}, {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF}, {"clLime", 0x00FF00},
                             {"clYellow", 0x00FFFF}, {"clBlue", 0xFF0000}, {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},
                             {"clWhite", 0xFFFFFF}, {"clNone", 0x1FFFFFFF}, {"clDefault", 0x20000000}})
    im.AddConstant(name, "TColor", Value::Int(value));
  // The order of the fields here and in TRect is the order in which Point and Rect fill their
  // values.
  im.AddType("TPoint", "record X : Integer; Y : Integer; end");
  im.AddType("TRect", "record Left : Integer; Top : Integer; Right : Integer; Bottom : Integer; end");
  // Builds a record value by hand: the kind is set to Agg and the fields go into a shared AggObj,
  // X first and then Y.
  im.AddFunction("function Point(AX, AY: Integer): TPoint", [](TNativeCall& c) {
    Value r = Value();
    r.k = VKind::Agg;
    auto a = std::make_shared<AggObj>();
    a->v = {Value::Int(c.Int(0)), Value::Int(c.Int(1))};
    r.p = std::move(a);
    c.Result = std::move(r);
  });
  im.AddFunction("function Rect(ALeft, ATop, ARight, ABottom: Integer): TRect", [](TNativeCall& c) {
    Value r = Value();
    r.k = VKind::Agg;
    auto a = std::make_shared<AggObj>();
    a->v = {Value::Int(c.Int(0)), Value::Int(c.Int(1)), Value::Int(c.Int(2)), Value::Int(c.Int(3))};
    r.p = std::move(a);
    c.Result = std::move(r);
  });
  // in the order of the stored field types
  im.AddType("TFieldType",
             "(ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate, ftTime,"
             " ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle,"
             " ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob,"
             " ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar, ftWideMemo,"
             " ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended, ftConnection, ftParams, ftStream,"
             " ftTimeStampOffset, ftObject, ftSingle)");
  // The order is fixed by the stored font: member i stands for bit i of its Style, from fsBold at
  // bit 0 to fsStrikeOut at bit 3.
  im.AddType("TFontStyle", "(fsBold, fsItalic, fsUnderline, fsStrikeOut)");
  im.AddType("TFontStyles", "set of TFontStyle");
  im.AddClass("TFont", "TObject");
  bind("TFont", "constructor Create", "Create", [](TScriptObject&, TNativeCall& c) { c.Result = Value::Obj(std::make_shared<FontObj>()); });
  prop("TFont", "property Name: string read write", "Name",
       [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Str8(Font(o).font.Name); },
       [](TScriptObject& o, TNativeCall& c) { Font(o).font.Name = c.Text(0); });
  prop("TFont", "property Size: Integer read write", "Size",
       [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Int(Font(o).font.Size); },
       [](TScriptObject& o, TNativeCall& c) { Font(o).font.Size = static_cast<int>(c.Int(0)); });
  prop("TFont", "property Color: TColor read write", "Color",
       [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Int(static_cast<int32_t>(Font(o).font.Color)); },
       [](TScriptObject& o, TNativeCall& c) { Font(o).font.Color = static_cast<TColor>(c.Int(0)); });
  prop("TFont", "property Style: TFontStyles read write", "Style",
       [](TScriptObject& o, TNativeCall& c) {
         std::bitset<256> b;
         // Turns the bit mask into a set: a Style of 5 has bits 0 and 2, giving fsBold and
         // fsUnderline.
         for (int i = 0; i < 4; ++i)
           if (Font(o).font.Style >> i & 1) b.set(static_cast<size_t>(i));
         auto set = std::make_shared<SetObj>();
         set->bits = b;
         c.Result.k = VKind::Set;
         // An empty set is left without an object. The setter accepts the same form: a null p
         // gives style 0.
         if (b.any()) c.Result.p = std::move(set);
       },
       [](TScriptObject& o, TNativeCall& c) {
         TFontStyles st = 0;
         if (c[0].p)
           for (int i = 0; i < 4; ++i)
             if (static_cast<SetObj*>(c[0].p.get())->bits.test(static_cast<size_t>(i))) st = static_cast<TFontStyles>(st | 1 << i);
         Font(o).font.Style = st;
       });

  // ---- streams
  im.AddType("TSeekOrigin", "(soBeginning, soCurrent, soEnd)");
  // The mode numbers are taken apart in the TFileStream constructor: the high byte asks for a new
  // file, the low two bits choose the access.
  im.AddConstant("fmCreate", "Word", Value::Int(0xFF00));
  im.AddConstant("fmOpenRead", "Word", Value::Int(0));
  im.AddConstant("fmOpenWrite", "Word", Value::Int(1));
  im.AddConstant("fmOpenReadWrite", "Word", Value::Int(2));
  im.AddConstant("fmShareDenyNone", "Word", Value::Int(0x40));
  bind("TStream", "function Read(var Buffer: AnsiString; Count: Integer): Integer", "Read", [](TScriptObject& o, TNativeCall& c) {
    auto& s = Stream(o);
    // Count is limited to the stream's size, so a huge Count does not allocate a huge buffer. With
    // 100 bytes, position 90 and Count 4000, the buffer has 100 bytes and is then cut to the 10
    // read.
    std::string buf(static_cast<size_t>(std::clamp<int64_t>(c.Int(1), 0, std::max<int64_t>(0, s.Size()))), '\0');
    buf.resize(static_cast<size_t>(s.Read(buf.data(), static_cast<int64_t>(buf.size()))));
    c.Result = Value::Int(static_cast<int64_t>(buf.size()));
    // The var argument is replaced by a string exactly as long as the bytes read. The result is
    // set first, since buf is moved from here.
    c[0] = Value::AStr(std::move(buf));
  });
  bind("TStream", "function Write(const Buffer: AnsiString; Count: Integer): Integer", "Write", [](TScriptObject& o, TNativeCall& c) {
    const std::string& b = c[0].A();
    // Count is cut to the length of the buffer: 50 with an 8-byte string writes 8.
    c.Result = Value::Int(Stream(o).Write(b.data(), std::clamp<int64_t>(c.Int(1), 0, static_cast<int64_t>(b.size()))));
  });
  // The ordinals of soBeginning, soCurrent and soEnd are 0, 1 and 2, just the origin numbers the
  // native Seek takes.
  bind("TStream", "function Seek(Offset: Int64; Origin: Word): Int64", "Seek",
       [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Int(Stream(o).Seek(c.Int(0), static_cast<int>(c.Int(1)))); });
  bind("TStream", "function CopyFrom(Source: TStream; Count: Int64): Int64", "CopyFrom", [](TScriptObject& o, TNativeCall& c) {
    if (!c[0].p) throw EScriptException("EAccessViolation", "Access violation: nil object");
    auto& src = Stream(*c[0].Object());
    int64_t n = c.Int(1);
    // A count of 0 means the whole source from its start; any other count copies from the source's
    // current position.
    if (n == 0) {
      src.Seek(0, 0);
      n = src.Size();
    }
    // Bounded by the source's size, while Read limits it to what is left: 500 asked of a 200-byte
    // memory stream at position 150 copies 50.
    std::string buf(static_cast<size_t>(std::clamp<int64_t>(n, 0, src.Size())), '\0');
    int64_t got = src.Read(buf.data(), static_cast<int64_t>(buf.size()));
    c.Result = Value::Int(Stream(o).Write(buf.data(), got));
  });
  // There is no stored position to read: a seek by 0 from the current place returns it, and
  // setting it seeks from the start.
  prop("TStream", "property Position: Int64 read write", "Position",
       [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Int(Stream(o).Seek(0, 1)); },
       [](TScriptObject& o, TNativeCall& c) { Stream(o).Seek(c.Int(0), 0); });
  prop("TStream", "property Size: Int64 read write", "Size",
       [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Int(Stream(o).Size()); },
       [](TScriptObject& o, TNativeCall& c) { Stream(o).SetSize(c.Int(0)); });
  bind("TMemoryStream", "constructor Create", "Create",
       [](TScriptObject&, TNativeCall& c) { c.Result = Value::Obj(std::make_shared<MemoryStreamObj>()); });
  // Size 0 also brings the position back to 0.
  bind("TMemoryStream", "procedure Clear", "Clear", [](TScriptObject& o, TNativeCall&) { Stream(o).SetSize(0); });
  bind("TMemoryStream", "procedure LoadFromFile(const FileName: string)", "LoadFromFile", [](TScriptObject& o, TNativeCall& c) {
    auto& m = dynamic_cast<MemoryStreamObj&>(o);
    // ReadFile raises before the assignment, so a file that cannot be opened leaves the old bytes
    // and position.
    m.data = ReadFile(c.Text(0));
    m.pos = 0;
  });
  bind("TMemoryStream", "procedure SaveToFile(const FileName: string)", "SaveToFile", [](TScriptObject& o, TNativeCall& c) {
    try {
      SaveBytesToFileAtomic(c.Text(0), dynamic_cast<MemoryStreamObj&>(o).data);
    } catch (std::bad_cast&) {
      throw;
    } catch (std::exception& e) {
      throw EScriptException("EFCreateError", e.what());
    }
  });
  bind("TStringStream", "constructor Create(const AString: string)", "Create", [](TScriptObject&, TNativeCall& c) {
    auto s = std::make_shared<StringStreamObj>();
    // Stored as UTF-8, so Size and Position count bytes: a single é takes 2. The position starts
    // at 0, before the text.
    s->data = Utf16To8(c[0].S());
    c.Result = Value::Obj(std::move(s));
  });
  prop("TStringStream", "property DataString: string read", "DataString",
       [](TScriptObject& o, TNativeCall& c) { c.Result = Value::Str8(dynamic_cast<MemoryStreamObj&>(o).data); });
  bind("TFileStream", "constructor Create(const FileName: string; Mode: Word)", "Create", [](TScriptObject&, TNativeCall& c) {
    auto s = std::make_shared<FileStreamObj>();
    int64_t mode = c.Int(1);
    // Create empties an existing file. The two write modes need the file to exist, keep its
    // content and can also read. Share bits do not matter: fmOpenRead with fmShareDenyNone is
    // 0x40, whose low two bits are 0, so it opens with rb.
    const char* m = (mode & 0xFF00) == 0xFF00 ? "w+b" : (mode & 3) == 0 ? "rb" : "r+b";
    s->f = std::fopen(c.Text(0).c_str(), m);
    if (!s->f) throw EScriptException((mode & 0xFF00) == 0xFF00 ? "EFCreateError" : "EFOpenError", "Cannot open file \"" + c.Text(0) + "\"");
    c.Result = Value::Obj(std::move(s));
  });
}

// Null for nil and for objects that are not fonts. The static_cast is unchecked, so the value must
// be nil or hold a script object. The pointer leads into the object and is good only while that
// object lives.
TFont* ScriptFontOf(const Value& iValue) {
  auto* font = iValue.p ? dynamic_cast<FontObj*>(static_cast<TScriptObject*>(iValue.p.get())) : nullptr;
  return font ? &font->font : nullptr;
}

}  // namespace skarvel::script

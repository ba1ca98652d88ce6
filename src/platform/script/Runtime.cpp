/*
 * Holds the value layer the script engine stands on: UTF-8/UTF-16 conversion, pooled storage for
 * strings, the building of values, default values, integer wrapping, variant conversion and member
 * lookup by name. Text values point to shared blocks and an empty text is a null pointer, so
 * readers go through S() and A(), and code about to change a shared value calls MakeUnique first.
 * String blocks and one long text buffer are recycled per thread and released when the thread
 * ends. Conversions that fail end in RaiseError, which throws a ScriptThrow carrying the current
 * script position.
 */
#include "platform/script/Engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace skarvel::script {

// The base object answers to IUnknown alone, and the GUID is compared as exact text, so letter
// case and braces count. The result shares ownership, which requires that the object already be
// held by a shared_ptr.
std::shared_ptr<TScriptObject> TScriptObject::QueryInterface(std::string_view iGuid) {
  if (iGuid == "{00000000-0000-0000-C000-000000000046}") return shared_from_this();
  return nullptr;
}

// Malformed input does not fail but yields U+FFFD. For the bytes C3 A9 the lead gives 3, and (3 <<
// 6) | 0x29 makes 0xE9.
std::u16string Utf8To16(std::string_view s) {
  // ASCII, the usual case of the host's texts, widens in one pass
  size_t ascii = 0;
  while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
  std::u16string r(s.begin(), s.begin() + static_cast<ptrdiff_t>(ascii));
  if (ascii == s.size()) return r;
  r.reserve(s.size());
  for (size_t i = ascii; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    int len;
    if (c < 0x80) cp = c, len = 1;
    else if ((c >> 5) == 6) cp = c & 0x1F, len = 2;
    else if ((c >> 4) == 14) cp = c & 0x0F, len = 3;
    else if ((c >> 3) == 30) cp = c & 0x07, len = 4;
    else { r += u'\uFFFD'; ++i; continue; }
    // A sequence cut off by the end of the text becomes a single U+FFFD and ends the loop; reading
    // on would pass the end of s.
    if (i + len > s.size()) { r += u'\uFFFD'; break; }
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Skips just the lead byte, so the byte that broke the sequence is decoded afresh: E2 41 42
    // gives U+FFFD, 'A', 'B'.
    if (!ok) { r += u'\uFFFD'; ++i; continue; }
    i += len;
    // Beyond the basic plane a surrogate pair is needed: U+1F600 leaves 0xF600, which splits into
    // D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      r += static_cast<char16_t>(0xD800 + (cp >> 10));
      r += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      r += static_cast<char16_t>(cp);
    }
  }
  return r;
}

std::string Utf16To8(std::u16string_view s) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // Joins a high surrogate with the low one after it. An unpaired surrogate falls through to the
    // three-byte form, and Utf8To16 turns that back into the same unit.
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) r += static_cast<char>(cp);
    else if (cp < 0x800) { r += static_cast<char>(0xC0 | (cp >> 6)); r += static_cast<char>(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) { r += static_cast<char>(0xE0 | (cp >> 12)); r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); r += static_cast<char>(0x80 | (cp & 0x3F)); }
    else { r += static_cast<char>(0xF0 | (cp >> 18)); r += static_cast<char>(0x80 | ((cp >> 12) & 0x3F)); r += static_cast<char>(0x80 | ((cp >> 6) & 0x3F)); r += static_cast<char>(0x80 | (cp & 0x3F)); }
  }
  return r;
}

namespace {
// A per-thread list of freed string blocks (count, object and short text in
// one block) for the next string; a block freed on another thread joins that
// thread's list. Off under AddressSanitizer, which must see every free.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRuntimeRecycleBlocks = false;
#else
constexpr bool kRuntimeRecycleBlocks = true;
#endif
// Pooled blocks have this one size whatever type they hold, so a block freed by one string type
// can serve the other.
constexpr size_t kRuntimeBlockSize = 64;
constexpr unsigned kRuntimeMaxFreeBlocks = 1024;

// The link is written into the freed block itself, so the list needs no memory of its own.
struct TRuntimeFreeBlock {
  TRuntimeFreeBlock* next;
};
// trivial, so that reaching it costs no guard; the releaser below empties it when the thread ends
struct TRuntimeBlockList {
  TRuntimeFreeBlock* head;
  unsigned count;
  bool releaserSet;
  bool ended;
};
thread_local TRuntimeBlockList tRuntimeBlocks{};

struct TRuntimeBlockReleaser {
  ~TRuntimeBlockReleaser() {
    while (auto* b = tRuntimeBlocks.head) {
      // The link has to be read before the delete, because it lives inside the block.
      tRuntimeBlocks.head = b->next;
      ::operator delete(b);
    }
    tRuntimeBlocks.count = 0;
    tRuntimeBlocks.ended = true;  // strings dropped later on this thread go straight back
  }
};
thread_local TRuntimeBlockReleaser tRuntimeBlockReleaser;

// The long text buffer the thread keeps (see KeepStrBuffer); trivial like the block list.
struct TRuntimeKeptStr {
  std::u16string* buffer;
  bool releaserSet;
  bool ended;
};
thread_local TRuntimeKeptStr tRuntimeKeptStr{};

struct TRuntimeKeptStrReleaser {
  ~TRuntimeKeptStrReleaser() {
    delete tRuntimeKeptStr.buffer;
    tRuntimeKeptStr.buffer = nullptr;
    tRuntimeKeptStr.ended = true;
  }
};
thread_local TRuntimeKeptStrReleaser tRuntimeKeptStrReleaser;

template <class T>
struct TRuntimeBlockAlloc {
  using value_type = T;
  // allocate_shared rebinds the allocator to its own node type, which holds count and object
  // together, so the size test applies to that node. allocate and deallocate decide by this
  // constant and by n == 1 alike, which sends a block back the way it came.
  static constexpr bool kPooled = kRuntimeRecycleBlocks && sizeof(T) <= kRuntimeBlockSize &&
                                  alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  TRuntimeBlockAlloc() = default;
  template <class U>
  TRuntimeBlockAlloc(const TRuntimeBlockAlloc<U>&) {}
  T* allocate(size_t n) {
    if constexpr (kPooled) {
      if (n == 1) {
        auto& l = tRuntimeBlocks;
        if (auto* b = l.head) {
          l.head = b->next;
          --l.count;
          return reinterpret_cast<T*>(b);
        }
        return static_cast<T*>(::operator new(kRuntimeBlockSize));
      }
    }
    return std::allocator<T>().allocate(n);
  }
  // Puts the block on the freeing thread's list until that holds 1024 blocks or the thread's
  // releaser has run; after that the block goes back to the heap.
  void deallocate(T* p, size_t n) {
    if constexpr (kPooled) {
      if (n == 1) {
        auto& l = tRuntimeBlocks;
        if (l.count < kRuntimeMaxFreeBlocks && !l.ended) {
          if (!l.releaserSet) {
            l.releaserSet = true;
            (void)&tRuntimeBlockReleaser;  // registers the release at thread end
          }
          auto* b = reinterpret_cast<TRuntimeFreeBlock*>(p);
          b->next = l.head;
          l.head = b;
          ++l.count;
        } else {
          ::operator delete(p);
        }
        return;
      }
    }
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const TRuntimeBlockAlloc<U>&) const { return true; }
};
}  // namespace

// Offers the buffer of a text the caller has finished with. If it is the larger one, s comes back
// empty with the smaller buffer; otherwise s keeps its text. Buffers above kMaxKeptStrBuffer are
// not held, which bounds what an idle thread retains.
void KeepStrBuffer(std::u16string& s) {
  auto& kept = tRuntimeKeptStr;
  if (kept.ended || s.capacity() > kMaxKeptStrBuffer) return;
  if (!kept.releaserSet) {
    kept.releaserSet = true;
    (void)&tRuntimeKeptStrReleaser;  // registers the release at thread end
  }
  if (!kept.buffer) kept.buffer = new std::u16string();
  // the larger of the two stays; s frees the other
  if (kept.buffer->capacity() < s.capacity()) kept.buffer->swap(s);
  kept.buffer->clear();
}

// Makes room for need characters while keeping the text of s. A large enough kept buffer is taken
// over; otherwise capacity at least doubles, so repeated appends stay cheap: capacity 100 and need
// 101 reserve 200.
void GrowStrBuffer(std::u16string& s, size_t need) {
  auto& kept = tRuntimeKeptStr;
  if (need >= kKeptStrBuffer && kept.buffer && kept.buffer->capacity() >= need) {
    kept.buffer->assign(s);
    kept.buffer->swap(s);
    // After the swap the kept string owns the old buffer of s; clear() would hold on to that
    // storage, while swapping with a temporary frees it.
    std::u16string().swap(*kept.buffer);
    return;
  }
  s.reserve(std::max(need, 2 * s.capacity()));
}

std::shared_ptr<StrObj> NewStrObj(std::u16string v) {
  return std::allocate_shared<StrObj>(TRuntimeBlockAlloc<StrObj>(), std::move(v));
}
std::shared_ptr<AStrObj> NewAStrObj(std::string v) {
  return std::allocate_shared<AStrObj>(TRuntimeBlockAlloc<AStrObj>(), std::move(v));
}

// An empty text allocates nothing and leaves p null, so a null p in a Str value means '' and is no
// error.
Value Value::Str(std::u16string v) {
  Value r;
  r.k = VKind::Str;
  if (!v.empty()) r.p = NewStrObj(std::move(v));
  return r;
}
Value Value::Str8(std::string_view utf8) {
  size_t ascii = 0;
  while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
  if (ascii != utf8.size()) return Str(Utf8To16(utf8));
  // ASCII, the usual text of the host's objects: widened straight into the value's block
  Value r;
  r.k = VKind::Str;
  if (!utf8.empty()) r.p = std::allocate_shared<StrObj>(TRuntimeBlockAlloc<StrObj>(), utf8);
  return r;
}
Value Value::AStr(std::string v) {
  Value r;
  r.k = VKind::AStr;
  if (!v.empty()) r.p = NewAStrObj(std::move(v));
  return r;
}
Value Value::Obj(std::shared_ptr<TScriptObject> o) {
  Value r;
  r.k = VKind::Obj;
  r.p = std::move(o);
  return r;
}
// The kind is not checked, so call this on Str values only. The reference points into the shared
// block and lasts as long as some value holds that block.
const std::u16string& Value::S() const {
  static const std::u16string empty;
  return p ? static_cast<StrObj*>(p.get())->s : empty;
}
const std::string& Value::A() const {
  static const std::string empty;
  return p ? static_cast<AStrObj*>(p.get())->s : empty;
}

namespace {
// Fifteen significant digits hide binary noise, so 0.1 prints as 0.1. The exponent is then
// trimmed: 1E+20 becomes 1E20 and 1E-05 becomes 1E-5.
std::string FloatText(double d) {
  if (std::isnan(d)) return "NAN";
  if (std::isinf(d)) return d > 0 ? "INF" : "-INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", d);
  std::string s = buf;
  // exponent in the "1E20" form: no plus sign, no leading zeros
  auto e = s.find('E');
  if (e != std::string::npos) {
    std::string mant = s.substr(0, e), ex = s.substr(e + 1);
    bool neg = !ex.empty() && ex[0] == '-';
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.erase(0, 1);
    while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
    s = mant + "E" + (neg ? "-" : "") + ex;
  }
  return s;
}
}  // namespace

std::string FloatToText(double d) { return FloatText(d); }

std::string Value::ToUtf8() const {
  switch (k) {
    case VKind::Str: return Utf16To8(S());
    case VKind::AStr: return A();
    case VKind::Int: return std::to_string(i);
    case VKind::Bool: return i ? "True" : "False";
    case VKind::Float: return FloatText(d);
    default: return {};
  }
}

// Copy-on-write step for a value about to be changed. Texts, aggregates and sets get their own
// block if it is shared; objects and procedures keep theirs, since they are references. An
// aggregate is copied one level deep, so a nested element needs its own MakeUnique before it is
// changed.
void MakeUnique(Value& v) {
  if (!v.p || v.p.use_count() == 1) return;
  switch (v.k) {
    case VKind::Str: v.p = NewStrObj(v.S()); break;
    case VKind::AStr: v.p = NewAStrObj(v.A()); break;
    case VKind::Agg: {
      auto n = std::make_shared<AggObj>();
      n->v = v.Agg().v;
      v.p = std::move(n);
      break;
    }
    case VKind::Set: {
      auto n = std::make_shared<SetObj>();
      n->bits = static_cast<SetObj*>(v.p.get())->bits;
      v.p = std::move(n);
      break;
    }
    default: break;
  }
}

Value DefaultValue(const Type* t) {
  Value r;
  switch (t->k) {
    case TK::Int: case TK::Char: case TK::Enum: r.k = VKind::Int; break;
    case TK::Bool: r.k = VKind::Bool; break;
    case TK::Float: r.k = VKind::Float; r.d = 0; break;
    case TK::Str: r.k = VKind::Str; break;
    case TK::AStr: r.k = VKind::AStr; break;
    case TK::Rec: {
      auto a = std::make_shared<AggObj>();
      for (auto& f : t->fields) a->v.push_back(DefaultValue(f.t));
      r.k = VKind::Agg;
      r.p = std::move(a);
      break;
    }
    case TK::SArr: {
      auto a = std::make_shared<AggObj>();
      Value d = DefaultValue(t->elem);
      // Bounds are inclusive, so 1..10 gives ten elements. They start as copies of one default,
      // and nested aggregates therefore share a block until MakeUnique parts them.
      a->v.assign(static_cast<size_t>(t->hi - t->lo + 1), d);
      r.k = VKind::Agg;
      r.p = std::move(a);
      break;
    }
    // Dynamic arrays start with a null p, which stands for length zero.
    case TK::DArr: case TK::OpenArr: case TK::ConstArr: r.k = VKind::Agg; break;
    case TK::Set: r.k = VKind::Set; break;
    case TK::Intf: case TK::Class: case TK::Nil: r.k = VKind::Obj; break;
    case TK::Proc: r.k = VKind::Proc; break;
    default: break;
  }
  return r;
}

// Cuts a value to the type's width, as Delphi does without range checks: 300 as Byte gives 44, 200
// as ShortInt gives -56. Eight-byte types pass unchanged, QWord as its bit pattern.
int64_t Wrap(const Type* t, int64_t v) {
  switch (t->k) {
    case TK::Int:
      switch (t->bytes) {
        case 1: return t->sign ? static_cast<int8_t>(v) : static_cast<uint8_t>(v);
        case 2: return t->sign ? static_cast<int16_t>(v) : static_cast<uint16_t>(v);
        // Both arms are widened to int64_t first. Without that their common type would be unsigned
        // 32-bit, and -1 as Integer would come out as 4294967295.
        case 4: return t->sign ? static_cast<int64_t>(static_cast<int32_t>(v)) : static_cast<int64_t>(static_cast<uint32_t>(v));
        default: return v;
      }
    case TK::Char: return static_cast<uint16_t>(v);
    case TK::Bool: return v != 0;
    default: return v;
  }
}

// An unknown class name falls back to the Exception type for matching, while className keeps the
// name that was asked for.
[[noreturn]] void RaiseError(Exec& e, std::string_view cls, const std::string& msg) {
  auto x = std::make_shared<ExcObj>();
  x->className = std::string(cls);
  if (e.rt) {
    auto* t = e.rt->table.FindType(Lower(cls));
    x->cls = t && t->k == TK::Class ? t : e.rt->table.bt.tException;
    if (!t || t->k != TK::Class) x->className = std::string(cls);
  }
  x->message = Utf8To16(msg);
  throw ScriptThrow{std::move(x), e.line, e.col};
}

// The static type is needed because a Char is stored as an Int: 65 must become 'A' when it comes
// from a Char and stay 65 from an Integer.
Value ToVariant(const Value& v, const Type* from) {
  switch (from->k) {
    case TK::Char: return Value::Str(std::u16string(1, static_cast<char16_t>(v.i)));
    case TK::AStr: return Value::Str(Utf8To16(v.A()));
    case TK::Int: case TK::Enum: { Value r = v; r.k = VKind::Int; return r; }
    default: return v;
  }
}

std::u16string VarToStr(const Value& v) {
  switch (v.k) {
    case VKind::Str: return v.S();
    case VKind::AStr: return Utf8To16(v.A());
    case VKind::Empty: case VKind::Null: return {};
    default: return Utf8To16(v.ToUtf8());
  }
}

namespace {
[[noreturn]] void BadVariant(Exec* e, const char* to) {
  std::string msg = std::string("Could not convert variant to type (") + to + ")";
  if (e) RaiseError(*e, "EVariantError", msg);
  throw EScriptException("EVariantError", msg);
}
}  // namespace

double VarToFloat(Exec* e, const Value& v) {
  switch (v.k) {
    case VKind::Int: case VKind::Bool: return static_cast<double>(v.i);
    case VKind::Float: return v.d;
    case VKind::Empty: return 0;
    case VKind::Str: case VKind::AStr: {
      std::string s = v.ToUtf8();
      char* end = nullptr;
      double d = std::strtod(s.c_str(), &end);
      // The whole text has to be a number, so "1.5x" fails. Empty text needs its own test, because
      // end then already points at the terminator.
      if (s.empty() || *end) BadVariant(e, "Double");
      return d;
    }
    default: BadVariant(e, "Double");
  }
}

int64_t VarToInt(Exec* e, const Value& v) {
  switch (v.k) {
    case VKind::Int: case VKind::Bool: return v.i;
    // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives
    // 4.
    case VKind::Float: return static_cast<int64_t>(std::nearbyint(v.d));
    case VKind::Empty: return 0;
    case VKind::Str: case VKind::AStr: {
      std::string s = v.ToUtf8();
      char* end = nullptr;
      long long n = std::strtoll(s.c_str(), &end, 10);
      if (s.empty() || *end) BadVariant(e, "Integer");
      return n;
    }
    default: BadVariant(e, "Integer");
  }
}

Value FromVariant(Exec* e, const Value& v, const Type* to) {
  switch (to->k) {
    case TK::Int: case TK::Enum: return Value::Int(Wrap(to, VarToInt(e, v)));
    case TK::Char: {
      auto s = VarToStr(v);
      // A number is taken as the character code, so 65 gives 'A' and not the '6' its text would
      // start with.
      if (v.k == VKind::Int) return Value::Int(static_cast<uint16_t>(v.i));
      return Value::Int(s.empty() ? 0 : s[0]);
    }
    case TK::Bool: {
      if (v.k == VKind::Str || v.k == VKind::AStr) {
        std::string s = Lower(v.ToUtf8());
        if (s == "true") return Value::Bool(true);
        if (s == "false") return Value::Bool(false);
      }
      // Other text has to be a whole number: "2" is true, "yes" raises EVariantError.
      return Value::Bool(VarToInt(e, v) != 0);
    }
    case TK::Float: return Value::Float(VarToFloat(e, v));
    // Null is refused here because VarToStr would silently turn it into ''; Empty does pass as ''.
    case TK::Str: if (v.k == VKind::Null) BadVariant(e, "String"); return Value::Str(VarToStr(v));
    case TK::AStr: if (v.k == VKind::Null) BadVariant(e, "AnsiString"); return Value::AStr(Utf16To8(VarToStr(v)));
    case TK::Variant: return v;
    default:
      if (v.k == VKind::Obj || v.k == VKind::Empty) { Value r = v; r.k = VKind::Obj; return r; }
      BadVariant(e, to->name.c_str());
  }
}

// The nearest type wins over its parents, and within one type the method declared last wins. Names
// are compared exactly, so n must be lower-case. The pointer goes into the methods vector and is
// invalidated when that vector grows.
const Method* Type::FindMethod(const std::string& n) const {
  for (auto* t = this; t; t = t->parent)
    for (auto it = t->methods.rbegin(); it != t->methods.rend(); ++it)
      if (it->name == n) return &*it;
  return nullptr;
}
const Property* Type::FindProp(const std::string& n) const {
  for (auto* t = this; t; t = t->parent)
    for (auto& p : t->props)
      if (p.name == n) return &p;
  return nullptr;
}
const Property* Type::DefaultProp() const {
  for (auto* t = this; t; t = t->parent)
    for (auto& p : t->props)
      if (p.isDefault) return &p;
  return nullptr;
}

}  // namespace skarvel::script

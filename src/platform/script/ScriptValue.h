#pragma once
// Values as the script run time holds them; native functions read and write
// their arguments through these.
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skarvel::script {

enum class VKind : uint8_t { Empty, Null, Int, Bool, Float, Str, AStr, Agg, Set, Obj, Proc };

struct HeapBase {
  virtual ~HeapBase() = default;
};

struct Value;
struct AggObj;

// Text buffers of at least this many code units outlive their string: the
// thread keeps one (of at most kMaxKeptStrBuffer units) for the next long text
// that grows by appending, so that building a long text again reuses memory
// the process already has instead of mapping fresh pages.
constexpr size_t kKeptStrBuffer = size_t(1) << 15;
constexpr size_t kMaxKeptStrBuffer = size_t(1) << 22;
void KeepStrBuffer(std::u16string& s);
// Makes room for need code units, from the kept buffer when it is large enough.
void GrowStrBuffer(std::u16string& s, size_t need);

// UTF-16 text: Length, Copy and indexing count code units.
struct StrObj final : HeapBase {
  std::u16string s;
  explicit StrObj(std::u16string v) : s(std::move(v)) {}
  // ASCII text widened in place
  explicit StrObj(std::string_view ascii) : s(ascii.begin(), ascii.end()) {}
  ~StrObj() override {
    if (s.capacity() >= kKeptStrBuffer) KeepStrBuffer(s);
  }
};
struct AStrObj final : HeapBase {
  std::string s;
  explicit AStrObj(std::string v) : s(std::move(v)) {}
};
struct SetObj final : HeapBase {
  std::bitset<256> bits;
};

// Objects that scripts hold: native interfaces, class instances, exceptions.
class TScriptObject : public HeapBase, public std::enable_shared_from_this<TScriptObject> {
public:
  // Interface casts by GUID ("{...}" as registered); the default answers IUnknown only.
  virtual std::shared_ptr<TScriptObject> QueryInterface(std::string_view iGuid);
  // The native class name, used by class checks of exception handlers.
  virtual std::string_view ClassName() const { return "TObject"; }
  // What "=" compares: two holders of one native object are the same interface.
  virtual const void* Identity() const { return this; }
};

struct ProcObj;

struct Value {
  union {
    int64_t i;
    double d;
  };
  VKind k = VKind::Empty;
  std::shared_ptr<HeapBase> p;

  Value() : i(0) {}
  static Value Int(int64_t v) { Value r; r.k = VKind::Int; r.i = v; return r; }
  static Value Bool(bool v) { Value r; r.k = VKind::Bool; r.i = v; return r; }
  static Value Float(double v) { Value r; r.k = VKind::Float; r.d = v; return r; }
  static Value Null() { Value r; r.k = VKind::Null; return r; }
  static Value Str(std::u16string v);
  static Value Str8(std::string_view utf8);
  static Value AStr(std::string v);
  static Value Obj(std::shared_ptr<TScriptObject> o);

  bool IsNil() const { return !p; }
  // Text of a Str value, empty for a nil string.
  const std::u16string& S() const;
  const std::string& A() const;
  AggObj& Agg() const;
  std::shared_ptr<TScriptObject> Object() const { return std::static_pointer_cast<TScriptObject>(p); }
  // UTF-8 form of any string, number or boolean.
  std::string ToUtf8() const;
};

// Records, static and dynamic arrays.
struct AggObj final : HeapBase {
  std::vector<Value> v;
};
inline AggObj& Value::Agg() const { return *static_cast<AggObj*>(p.get()); }

// Unshares a string, record, static array or set before a native writes into it.
void MakeUnique(Value& v);

// String blocks for values: recycled per thread, as loops make and drop
// strings (a method's result, a concatenation) by the million.
std::shared_ptr<StrObj> NewStrObj(std::u16string v);
std::shared_ptr<AStrObj> NewAStrObj(std::string v);

std::u16string Utf8To16(std::string_view s);
std::string Utf16To8(std::u16string_view s);

}  // namespace skarvel::script

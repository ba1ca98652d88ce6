// The script compiler's intrinsic routines (Length, SetLength, Inc, Copy,
// Str, Val, Move, FillChar, SizeOf, ...) with the nodes they compile to.
#include "platform/script/CompilerNodes.h"

#include <cstring>

#include "Classes/text/Tools.h"

namespace skarvel::script {

namespace {

// The parser fills k with the static kind of x, and evalInt uses it to choose the cast of the
// payload, so k must match what x really yields. A location from peek is read in place; only an
// operand without one is evaluated.
struct LengthExpr final : Expr {
  Expr* x;
  TK k;
  LengthExpr(Expr* v, TK kk) : x(v), k(kk) {}
  int64_t evalInt(Exec& e) override {
    // Declared outside the branch because p may point at it until the last return.
    Value tmp;
    const Value* p = x->peek(e);
    if (!p) {
      tmp = x->eval(e);
      p = &tmp;
    }
    if (!p->p) return 0;  // nil: the empty string or array
    if (k == TK::Str) return static_cast<int64_t>(static_cast<const StrObj*>(p->p.get())->s.size());
    if (k == TK::AStr) return static_cast<int64_t>(static_cast<const AStrObj*>(p->p.get())->s.size());
    return p->p ? static_cast<int64_t>(p->Agg().v.size()) : 0;
  }
  Value eval(Exec& e) override { return Value::Int(evalInt(e)); }
};
struct AssignedExpr final : Expr {
  Expr* x;
  explicit AssignedExpr(Expr* v) : x(v) {}
  // Only the payload pointer is tested, so this works alike for every kind that IntrinsicCall lets
  // through.
  int64_t evalInt(Exec& e) override { return x->eval(e).p != nullptr; }
  Value eval(Exec& e) override { return Value::Bool(evalInt(e)); }
};
struct AbsExpr final : Expr {
  Expr* x;
  explicit AbsExpr(Expr* v) : x(v) {}
  int64_t evalInt(Exec& e) override {
    int64_t v = x->evalInt(e);
    // Negated as unsigned: the smallest int64 has no positive counterpart, so it wraps back to
    // itself instead of overflowing a signed value.
    return v < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
  }
  double evalFloat(Exec& e) override { return std::fabs(x->evalFloat(e)); }
  // The parser gives this node its operand's type, which decides here whether the integer or the
  // floating path runs.
  Value eval(Exec& e) override { return t->k == TK::Float ? Value::Float(evalFloat(e)) : Value::Int(evalInt(e)); }
};
// Copy of a string or array. A null count means "to the end": it becomes INT64_MAX and slice cuts
// it down to what is left.
struct CopyExpr final : Expr {
  Expr *x, *from, *count;
  TK k;
  Value eval(Exec& e) override {
    Value v = x->eval(e);
    int64_t i = from->evalInt(e), n = count ? count->evalInt(e) : INT64_MAX;
    // Turns the script's start and count into an offset a and a length c that always lie within
    // len. Strings count from 1 and arrays from 0. For Copy('hello', 4, 10) start is 3 and cnt is
    // min(10, 5 - 3) = 2, which gives 'lo'. A start before the beginning moves to the beginning
    // without shortening the count.
    auto slice = [&](size_t len, size_t& a, size_t& c) {
      int64_t start = k == TK::Str || k == TK::AStr ? i - 1 : i;
      if (start < 0) start = 0;
      if (static_cast<uint64_t>(start) > len) start = static_cast<int64_t>(len);
      int64_t cnt = n < 0 ? 0 : std::min<int64_t>(n, static_cast<int64_t>(len) - start);
      a = static_cast<size_t>(start);
      c = static_cast<size_t>(cnt);
    };
    size_t a, c;
    if (k == TK::Str) {
      slice(v.S().size(), a, c);
      return Value::Str(v.S().substr(a, c));
    }
    if (k == TK::AStr) {
      slice(v.A().size(), a, c);
      return Value::AStr(v.A().substr(a, c));
    }
    Value r;
    r.k = VKind::Agg;
    if (!v.p) return r;
    slice(v.Agg().v.size(), a, c);
    // An empty slice stays an aggregate without a payload, the form that LengthExpr counts as 0
    // and AssignedExpr as not assigned.
    if (!c) return r;
    auto o = std::make_shared<AggObj>();
    // The elements go into a new AggObj, so resizing or overwriting the result leaves the source
    // array's own vector alone.
    o->v.assign(v.Agg().v.begin() + static_cast<ptrdiff_t>(a), v.Agg().v.begin() + static_cast<ptrdiff_t>(a + c));
    r.p = std::move(o);
    return r;
  }
};
// Text about the exception now being handled, which is the last entry of e.handling, so in nested
// handlers the innermost one counts. Outside a handler the result is an empty string rather than
// an error.
struct ExcInfo final : Expr {
  bool cls;
  explicit ExcInfo(bool c) : cls(c) {}
  Value eval(Exec& e) override {
    if (e.handling.empty()) return Value::Str({});
    auto& x = e.handling.back();
    return cls ? Value::Str8(x->className) : Value::Str(x->message);
  }
};

struct SetInclude final : Stmt {
  Expr *var, *elem;
  bool add;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    int64_t x = elem->evalInt(e);
    // Must precede bits.set, since x becomes an unsigned bit index there and a set has room for
    // the ordinals 0 to 255 only.
    if (x < 0 || x > 255) RaiseError(e, "ERangeError", "Set element out of range");
    // Taken after the element has been evaluated, so the element expression cannot run script code
    // while v points into a variable.
    Value* v = var->ref(e);
    auto bits = Bits(*v);
    bits.set(static_cast<size_t>(x), add);
    *v = MakeSet(bits);
  }
};
// Str(X[:Width[:Decimals]], S)
struct StrStmt final : Stmt {
  Expr *x, *width = nullptr, *decimals = nullptr, *dest;
  bool isFloat, ansi;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    // The upper bound limits the padding to 255 characters. A negative width never exceeds the
    // text's size below, so it pads nothing.
    int w = width ? static_cast<int>(std::clamp<int64_t>(width->evalInt(e), -255, 255)) : 0;
    std::string text;
    if (isFloat) {
      double d = x->evalFloat(e);
      // The longest fixed form has a sign, 309 integer digits, the point and 60 decimals, 371
      // characters and the terminator. The clamp on the decimals is what keeps it within the
      // buffer.
      char buf[400];
      if (decimals) {
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(std::clamp<int64_t>(decimals->evalInt(e), 0, 60)), d);
      } else {
        // the dialect's scientific form: sign place, one digit, 14 decimals, four exponent digits
        std::snprintf(buf, sizeof buf, "% .14E", d);
        std::string t = buf;
        auto ep = t.find('E');
        // Infinity and NaN are printed without an exponent and skip this step.
        if (ep != std::string::npos && std::isdigit(static_cast<unsigned char>(t.back()))) {
          // Skips the E and the exponent's sign. For 1.5 the text ends in E+00, digits is "00" and
          // grows to "0000", and the result ends in E+0000.
          std::string digits = t.substr(ep + 2);
          while (digits.size() < 4) digits.insert(0, "0");
          t = t.substr(0, ep + 2) + digits;
        }
        std::snprintf(buf, sizeof buf, "%s", t.c_str());
      }
      text = buf;
    } else {
      text = std::to_string(x->evalInt(e));
    }
    // Pads on the left and never cuts: 42 with width 5 becomes three blanks and "42", while a text
    // longer than the width stays whole.
    if (static_cast<int>(text.size()) < w) text.insert(0, static_cast<size_t>(w) - text.size(), ' ');
    *dest->ref(e) = ansi ? Value::AStr(text) : Value::Str8(text);
  }
};
// Val(S, V, Code): Code is 0, or the position of the first character that does not fit.
struct ValStmt final : Stmt {
  // dest is written only when the whole text was accepted, so after a failure it keeps its old
  // value. code is written in both cases.
  Expr *src, *dest, *code;
  Type* vt;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    std::string text = src->eval(e).ToUtf8();
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    int64_t bad = 0;
    if (vt->k == TK::Float) {
      const char* begin = text.c_str() + i;
      char* end = nullptr;
      double d = std::strtod(begin, &end);
      // strtod must consume everything up to the terminator. The position counts from the start of
      // the text, blanks included: for " 1.5x" end is at offset 4, so bad is 5.
      if (end == begin || *end) bad = static_cast<int64_t>(end - text.c_str()) + 1;
      else *dest->ref(e) = Value::Float(vt->single ? static_cast<float>(d) : d);
    } else {
      bool neg = false;
      // The sign comes before the hexadecimal mark, so "-$10" is read as -16.
      if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
      int base = 10;
      if (i < text.size() && text[i] == '$') base = 16, ++i;
      // Wider than the target so that overflow can be seen: v is at most UINT64_MAX before each
      // step, and multiplying that by 16 and adding a digit still fits in 128 bits.
      unsigned __int128 v = 0;
      size_t digits = 0;
      for (; i < text.size(); ++i, ++digits) {
        int d = HexDigitValue(text[i]);
        // The digit lookup knows hexadecimal digits, so the comparison with base is what rejects
        // letters in a decimal number.
        if (d < 0 || d >= base) break;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        // Leaves the loop before i advances, so i still stands on the digit that was too much and
        // the test i < text.size() below reports the failure.
        if (v > static_cast<unsigned __int128>(UINT64_MAX)) break;
      }
      int64_t r = neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : static_cast<int64_t>(static_cast<uint64_t>(v));
      // A value that Wrap changes does not fit the variable. All digits have been consumed by
      // then, so "300" for a one-byte variable reports 4, one past the end.
      bool fits = vt->bytes == 8 || Wrap(vt, r) == r;
      if (i < text.size() || digits == 0 || !fits) bad = static_cast<int64_t>(i) + 1;
      else *dest->ref(e) = Value::Int(r);
    }
    // Fetched and stored last, so if V and Code name the same variable, it ends up holding the
    // code.
    Value* c = code->ref(e);
    c->i = Wrap(code->t, bad);
  }
};
// The sizes that scripts see, not the memory used, since each element is held as a Value. SizeOf,
// Move and FillChar share this function, so a count written with SizeOf divides evenly into
// elements. Records are summed without padding: a 4-byte integer and a character make 6.
int64_t ByteSize(const Type* t) {
  switch (t->k) {
    case TK::Int: return t->bytes;
    case TK::Float: return t->single ? 4 : 8;
    case TK::Char: return 2;
    case TK::Bool: case TK::Enum: return 1;
    case TK::SArr: return (t->hi - t->lo + 1) * ByteSize(t->elem);
    case TK::Rec: {
      int64_t n = 0;
      for (auto& f : t->fields) n += ByteSize(f.t);
      return n;
    }
    case TK::Set: return 32;
    case TK::Variant: return 24;
    case TK::Str: return t->hi > 0 ? t->hi + 1 : 8;
    default: return 8;
  }
}
// An element location of Move and FillChar: a whole array, or an element and the ones after it.
struct ArraySpan {
  Expr* whole = nullptr;  // the array itself
  Expr* index = nullptr;  // first element, null for the whole array
  int64_t lo = 0;
  Type* elem = nullptr;
  // Gives the array's location for access in place. MakeUnique comes first because the callers
  // write directly into the element vector, and another value holding the same payload must not
  // change with it.
  Value* Array(Exec& e) const {
    Value* a = whole->ref(e);
    if (!a) RaiseError(e, "EAccessViolation", "Access violation");
    MakeUnique(*a);
    return a;
  }
  // Converts a script index to an offset in the element vector: with lo = 5, index 7 gives 2.
  size_t First(Exec& e) const { return index ? static_cast<size_t>(std::max<int64_t>(0, index->evalInt(e) - lo)) : 0; }
};
// first is compared before len - first is computed, so the subtraction cannot wrap, and no sum is
// formed that could overflow. A nil array has length 0; both callers pass n of at least 1, so it
// raises here before its missing payload is touched.
void CheckSpan(Exec& e, const Value& a, size_t first, size_t n) {
  size_t len = a.p ? a.Agg().v.size() : 0;
  if (first > len || n > len - first) RaiseError(e, "ERangeError", "Out of range");
}
// Moves whole Values although the script counts bytes: 12 bytes of 4-byte elements are 3 values.
struct MoveStmt final : Stmt {
  ArraySpan src, dst;
  Expr* count;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    int64_t bytes = count->evalInt(e);
    // Leaves before the indexes are evaluated, so with a count of zero or less neither array is
    // looked at.
    if (bytes <= 0) return;
    int64_t size = ByteSize(src.elem);
    if (bytes % size) RaiseError(e, "ERangeError", "Move of part of an element");
    size_t n = static_cast<size_t>(bytes / size);
    // Both indexes are evaluated before either array's location is taken, so no index expression
    // runs while s or d is in use.
    size_t sf = src.First(e), df = dst.First(e);
    Value* s = src.Array(e);
    CheckSpan(e, *s, sf, n);
    // The copy makes overlapping ranges of one array work. It also frees the code below from s,
    // whose elements may be replaced when dst.Array makes the same array unique.
    std::vector<Value> tmp(s->Agg().v.begin() + static_cast<ptrdiff_t>(sf), s->Agg().v.begin() + static_cast<ptrdiff_t>(sf + n));
    Value* d = dst.Array(e);
    // Checked before the first write, so a Move that fails leaves the destination's elements as
    // they were.
    CheckSpan(e, *d, df, n);
    std::move(tmp.begin(), tmp.end(), d->Agg().v.begin() + static_cast<ptrdiff_t>(df));
  }
};
struct FillCharStmt final : Stmt {
  ArraySpan dst;
  Expr* var;  // for a variable that is no array: only zero-filling it whole
  Expr *count, *fill;
  void exec(Exec& e) override {
    e.line = line, e.col = col;
    int64_t bytes = count->evalInt(e);
    uint8_t b = static_cast<uint8_t>(fill->evalInt(e));
    if (bytes <= 0) return;
    if (!dst.whole) {
      // The size must match exactly, which FillChar(R, SizeOf(R), 0) does because both numbers
      // come from ByteSize. There are no raw bytes to fill, so clearing means assigning the type's
      // default value.
      if (b != 0 || bytes != ByteSize(var->t)) RaiseError(e, "ERangeError", "FillChar of a variable that is no array must clear all of it");
      *var->ref(e) = DefaultValue(var->t);
      return;
    }
    int64_t size = ByteSize(dst.elem);
    if (bytes % size) RaiseError(e, "ERangeError", "FillChar of part of an element");
    size_t n = static_cast<size_t>(bytes / size), first = dst.First(e);
    Value* a = dst.Array(e);
    CheckSpan(e, *a, first, n);
    Value v;
    const Type* t = dst.elem;
    uint64_t pattern = 0;
    // Repeats the byte over the element's width: byte 1 in a 4-byte integer gives 0x01010101, or
    // 16843009. Elements wider than 8 bytes end up in the default branch, which does not use the
    // pattern.
    for (int64_t k = 0; k < std::min<int64_t>(size, 8); ++k) pattern |= uint64_t(b) << (8 * k);
    switch (t->k) {
      case TK::Int: case TK::Char: case TK::Enum: v = Value::Int(Wrap(t, static_cast<int64_t>(pattern))); break;
      case TK::Bool: v = Value::Bool(b != 0); break;
      case TK::Float: {
        if (t->single) {
          float f;
          // A single takes the lower four bytes of the pattern; memcpy reinterprets the bits where
          // a cast would convert the number.
          uint32_t p32 = static_cast<uint32_t>(pattern);
          std::memcpy(&f, &p32, 4);
          v = Value::Float(f);
        } else {
          double d;
          std::memcpy(&d, &pattern, 8);
          v = Value::Float(d);
        }
        break;
      }
      default:
        // Strings, references, records and the like have no byte image here, so zero is the one
        // fill value with a meaning.
        if (b != 0) RaiseError(e, "ERangeError", "FillChar of these elements can only clear them");
        v = DefaultValue(t);
    }
    std::fill(a->Agg().v.begin() + static_cast<ptrdiff_t>(first), a->Agg().v.begin() + static_cast<ptrdiff_t>(first + n), v);
  }
};

}  // namespace

// Parses the argument list of an intrinsic that stands as a statement. The caller has already
// passed the name, so the next token must be the opening parenthesis; t is that name and gives the
// node its position. The closing parenthesis is read once, after the switch.
Stmt* Parser::StatementIntrinsic(int id, const Token& t) {
  Expect("(");
  auto variable = [&](const char* what) {
    Token vt = Cur();
    Expr* v = Designator();
    // A character of a string is refused even if it counts as assignable, because it is written
    // through StrIndexAssign and not through a Value location as these nodes do.
    if (!v->isLValue() || dynamic_cast<StrIndexExpr*>(v)) FailAt(vt, std::string(what) + " variable expected");
    return v;
  };
  auto span = [&](ArraySpan& sp, Expr* x, const Token& at, bool required) {
    // Tested before the whole-array case, so for an array of arrays A[2] means "from the third row
    // on", counted in rows, when lo is 0, and not the inside of that row.
    if (auto* ix = dynamic_cast<IndexExpr*>(x); ix && ix->base->isLValue()) {
      sp.whole = ix->base;
      sp.index = ix->index;
      sp.lo = ix->lo;
      sp.elem = ix->base->t->elem;
    } else if (x->t->k == TK::SArr || x->t->k == TK::DArr) {
      sp.whole = x;
      sp.elem = x->t->elem;
    } else if (required) {
      FailAt(at, "Array or array element expected");
    }
  };
  Stmt* result = nullptr;
  switch (id) {
    case inInclude: case inExclude: {
      Token vt = Cur();
      auto* st = At(nodes.Make<SetInclude>(), t);
      st->var = variable("Set");
      if (st->var->t->k != TK::Set) FailAt(vt, "Set variable expected");
      Expect(",");
      Token et = Cur();
      Type* base = st->var->t->elem;
      // A set of characters or of an enumeration checks the element's type at compile time. For
      // integers, or a set without a known base, any integer passes and SetInclude checks the
      // range at run time.
      st->elem = Coerce(Expression(), base && base->k != TK::Int ? base : bt.tInt64, et);
      st->add = id == inInclude;
      result = st;
      break;
    }
    case inStr: {
      auto* st = At(nodes.Make<StrStmt>(), t);
      Token xt = Cur();
      st->x = Expression();
      if (st->x->t->k != TK::Int && st->x->t->k != TK::Float) FailAt(xt, "Type mismatch");
      st->isFloat = st->x->t->k == TK::Float;
      if (Accept(":")) {
        Token wt = Cur();
        st->width = Coerce(Expression(), bt.tInt64, wt);
        // Nested, so decimals cannot be given without a width. They are accepted after an integer
        // too, but StrStmt evaluates them only for a floating value.
        if (Accept(":")) {
          Token dt = Cur();
          st->decimals = Coerce(Expression(), bt.tInt64, dt);
        }
      }
      Expect(",");
      Token dt = Cur();
      st->dest = variable("String");
      if (st->dest->t->k != TK::Str && st->dest->t->k != TK::AStr) FailAt(dt, "String variable expected");
      st->ansi = st->dest->t->k == TK::AStr;
      result = st;
      break;
    }
    case inVal: {
      auto* st = At(nodes.Make<ValStmt>(), t);
      Token st0 = Cur();
      st->src = Coerce(Expression(), bt.tString, st0);
      Expect(",");
      Token vt = Cur();
      st->dest = variable("Number");
      st->vt = st->dest->t;
      if (st->vt->k != TK::Int && st->vt->k != TK::Float) FailAt(vt, "Type mismatch");
      Expect(",");
      Token ct = Cur();
      st->code = variable("Integer");
      if (st->code->t->k != TK::Int) FailAt(ct, "Type mismatch");
      result = st;
      break;
    }
    case inMove: {
      auto* st = At(nodes.Make<MoveStmt>(), t);
      Token at = Cur();
      span(st->src, Expression(), at, true);
      Expect(",");
      Token dt = Cur();
      Expr* d = Expression();
      span(st->dst, d, dt, true);
      // MoveStmt transfers Values without converting them, so the elements on both sides must have
      // the same shape.
      if (!SameStructure(st->src.elem, st->dst.elem)) FailAt(dt, "Type mismatch");
      Expect(",");
      Token ct = Cur();
      st->count = Coerce(Expression(), bt.tInt64, ct);
      result = st;
      break;
    }
    default: {  // FillChar
      auto* st = At(nodes.Make<FillCharStmt>(), t);
      // Kept beside the span, because the case of a variable that is no array needs the expression
      // and its type.
      st->var = variable("A");
      span(st->dst, st->var, t, false);
      Expect(",");
      Token ct = Cur();
      st->count = Coerce(Expression(), bt.tInt64, ct);
      Expect(",");
      Token ft = Cur();
      Expr* f = Expression();
      if (!f->t->IsOrdinal()) FailAt(ft, "Ordinal type required");
      st->fill = f;
      result = st;
      break;
    }
  }
  Expect(")");
  return result;
}

Expr* Parser::IntrinsicCall(int id, const Token& t) {
  auto one = [&]() {
    Expect("(");
    Expr* x = Expression();
    Expect(")");
    return x;
  };
  switch (id) {
    case inLength: {
      // The current token is still the opening parenthesis, so Peek() is the argument's first
      // token, where a type error should point.
      Token at = Peek();
      Expr* x = one();
      TK k = x->t->k;
      if (k == TK::Char) return Const(Value::Int(1), bt.tInteger);
      // The bounds are part of the type, so the length is a constant: 3..7 gives 7 - 3 + 1 = 5.
      // The operand is not evaluated at run time.
      if (k == TK::SArr) return Const(Value::Int(x->t->hi - x->t->lo + 1), bt.tInteger);
      if (k != TK::Str && k != TK::AStr && k != TK::DArr && k != TK::OpenArr && k != TK::ConstArr) FailAt(at, "Type mismatch");
      if (x->isConst && k == TK::Str) return Const(Value::Int(static_cast<int64_t>(x->cval.S().size())), bt.tInteger);
      auto* n = nodes.Make<LengthExpr>(x, k);
      n->t = bt.tInteger;
      return n;
    }
    case inHigh: case inLow: {
      Expect("(");
      Token at = Cur();
      Type* ty = nullptr;
      Expr* x = nullptr;
      const Sym* s = at.kind == Tok::Ident ? Lookup(at.text) : nullptr;
      // A type name counts only when the parenthesis closes right after it; otherwise it may begin
      // a cast, which Expression handles.
      if (s && s->k == Sym::TypeS && Peek().Is(")")) {
        ++pos;
        ty = s->t;
      } else {
        x = Expression();
        ty = x->t;
      }
      Expect(")");
      bool high = id == inHigh;
      if (ty->IsOrdinal()) {
        int64_t lo = ty->lo, hi = ty->hi;
        // Both bounds zero marks an integer type without a declared range, so the limits follow
        // from its width and sign.
        if (ty->k == TK::Int && lo == 0 && hi == 0) {
          switch (ty->bytes) {
            case 1: lo = ty->sign ? -128 : 0; hi = ty->sign ? 127 : 255; break;
            case 2: lo = ty->sign ? -32768 : 0; hi = ty->sign ? 32767 : 65535; break;
            case 4: lo = ty->sign ? INT32_MIN : 0; hi = ty->sign ? INT32_MAX : UINT32_MAX; break;
            // The largest unsigned 64-bit number does not fit in int64_t; -1 has the same bits.
            default: lo = ty->sign ? INT64_MIN : 0; hi = ty->sign ? INT64_MAX : -1;
          }
        }
        if (ty->k == TK::Char && hi == 0) hi = 0xFFFF;
        if (ty->k == TK::Bool) lo = 0, hi = 1;
        // Limits beyond 32 bits are typed Int64, such as 4294967295 for an unsigned 4-byte type.
        return Const(high ? (ty->k == TK::Bool ? Value::Bool(true) : Value::Int(hi)) : (ty->k == TK::Bool ? Value::Bool(false) : Value::Int(lo)), ty->k == TK::Int && (hi > INT32_MAX || lo < INT32_MIN) ? bt.tInt64 : ty);
      }
      if (ty->k == TK::SArr) {
        // The bounds of an array have the type of its index, so High of an array indexed by an
        // enumeration yields a value of that enumeration.
        Type* ix = ty->ixType ? ty->ixType : bt.tInteger;
        Value v = Value::Int(high ? ty->hi : ty->lo);
        if (ix->k == TK::Bool) v.k = VKind::Bool;
        return Const(v, ix);
      }
      if (ty->k == TK::Str || ty->k == TK::AStr || ty->k == TK::DArr || ty->k == TK::OpenArr || ty->k == TK::ConstArr) {
        // The length exists only in a value, so a bare type name is not enough here.
        if (!x) FailAt(at, "Type mismatch");
        if (!high) return Const(Value::Int(ty->k == TK::Str || ty->k == TK::AStr ? 1 : 0), bt.tInteger);
        auto* n = nodes.Make<LengthExpr>(x, ty->k);
        n->t = bt.tInteger;
        if (ty->k == TK::Str || ty->k == TK::AStr) return n;
        // The last index of an array is Length - 1, which makes it -1 for an empty one. Strings
        // count from 1, so for them High is the length itself and returned above.
        auto* m = nodes.Make<IntBin<Op::Sub>>(n, Const(Value::Int(1), bt.tInteger), 1);
        m->t = bt.tInteger;
        return m;
      }
      FailAt(at, "Type mismatch");
    }
    case inOrd: case inChr: case inSucc: case inPred: {
      Token at = Peek();
      Expr* x = one();
      if (id == inChr) x = Coerce(x, bt.tInteger, at);
      if (!x->t->IsOrdinal()) FailAt(at, "Ordinal type required");
      Type* rt = id == inOrd ? (x->t->bytes == 8 ? bt.tInt64 : bt.tInteger) : id == inChr ? bt.tChar : x->t;
      if (id == inSucc || id == inPred) {
        // Adds 1 or -1 in 64 bits, then WrapInt brings the sum back to the operand's type.
        auto* n = nodes.Make<IntBin<Op::Add>>(x, Const(Value::Int(id == inSucc ? 1 : -1), bt.tInt64), 0);
        n->t = bt.tInt64;
        auto* r = nodes.Make<WrapInt>(n);
        r->t = rt;
        if (x->isConst) {
          // An empty execution state suffices to fold the result now, because a constant operand
          // reads no variables.
          Exec ex;
          return Const(r->eval(ex), rt);
        }
        return r;
      }
      if (x->isConst) {
        // A constant Chr keeps the low 16 bits: 65601 becomes 65, the letter A.
        Value v = Value::Int(id == inChr ? static_cast<uint16_t>(x->cval.i) : x->cval.i);
        return Const(v, rt);
      }
      auto* r = nodes.Make<Retype>(x);
      r->t = rt;
      return r;
    }
    case inAssigned: {
      Token at = Peek();
      Expr* x = one();
      TK k = x->t->k;
      if (k != TK::Intf && k != TK::Class && k != TK::Proc && k != TK::DArr && k != TK::Nil) FailAt(at, "Type mismatch");
      auto* n = nodes.Make<AssignedExpr>(x);
      n->t = bt.tBoolean;
      return n;
    }
    case inAbs: {
      Token at = Peek();
      Expr* x = one();
      if (x->t->k == TK::Variant) x = Coerce(x, bt.tDouble, at);
      if (x->t->k != TK::Int && x->t->k != TK::Float) FailAt(at, "Type mismatch");
      auto* n = nodes.Make<AbsExpr>(x);
      n->t = x->t;
      if (x->isConst) {
        Exec ex;
        return Const(n->eval(ex), n->t);
      }
      return n;
    }
    case inCopy: {
      Expect("(");
      auto* n = nodes.Make<CopyExpr>();
      Token at = Cur();
      n->x = Expression();
      // A single character or a variant is first made a string, so CopyExpr handles only strings
      // and arrays.
      if (n->x->t->k == TK::Char || n->x->t->k == TK::Variant) n->x = Coerce(n->x, bt.tString, at);
      n->k = n->x->t->k;
      if (n->k != TK::Str && n->k != TK::AStr && n->k != TK::DArr && n->k != TK::OpenArr) FailAt(at, "Type mismatch");
      Expect(",");
      Token ft = Cur();
      n->from = Coerce(Expression(), bt.tInt64, ft);
      n->count = nullptr;
      if (Accept(",")) {
        Token ct = Cur();
        n->count = Coerce(Expression(), bt.tInt64, ct);
      }
      Expect(")");
      // An open array is a parameter form, so the result gets a new dynamic array type with the
      // same elements; other operands keep their own type.
      n->t = n->k == TK::OpenArr ? arena.NewType(TK::DArr, "array of " + n->x->t->elem->name) : n->x->t;
      if (n->k == TK::OpenArr) n->t->elem = n->x->t->elem;
      return n;
    }
    case inGetExceptionMessage: case inExceptionClassName: {
      if (Accept("(")) Expect(")");
      auto* n = nodes.Make<ExcInfo>(id == inExceptionClassName);
      n->t = bt.tString;
      return n;
    }
    case inSizeOf: {
      Token at = Peek();
      Expect("(");
      Token it = Cur();
      const Sym* s = it.kind == Tok::Ident ? Lookup(it.text) : nullptr;
      Type* ty;
      if (s && s->k == Sym::TypeS) {
        ++pos;
        ty = s->t;
      } else {
        // Only the type is used. The expression is parsed but never evaluated, so a call inside
        // SizeOf does not run.
        ty = Expression()->t;
      }
      Expect(")");
      (void)at;
      return Const(Value::Int(ByteSize(ty)), bt.tInteger);
    }
    // Reached by intrinsics that yield no value, such as Inc inside an expression. The function
    // has no return after this, so it relies on FailAt throwing.
    default: FailAt(t, "'" + t.orig + "' cannot be used here");
  }
}

}  // namespace skarvel::script

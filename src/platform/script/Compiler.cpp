// The script compiler's parser: its tokens and errors, scopes and symbols,
// and the program as a whole; declarations, types, statements, expressions
// and intrinsics are compiled in the sources beside this one.
#include "platform/script/CompilerNodes.h"

#include <cctype>
#include <map>

namespace skarvel::script {

namespace {
// The limit on live DepthGuard objects, which bounds how deep the parse calls may recurse.
constexpr int kMaxDepth = 200;
// The limit on a node's height, kept apart from the nesting depth because height is worked out
// from the finished children in Tall, not from the parser's own recursion.
constexpr int kMaxHeight = 1000;
}  // namespace

// Distinct Type objects can stand for the same type, since each written "array of T" parameter
// makes a new one. The walk therefore compares kind and shape and follows element types.
bool SameStructure(const Type* a, const Type* b) {
  if (a == b) return true;
  if (a->k != b->k) return false;
  switch (a->k) {
    case TK::Int: return a->bytes == b->bytes && a->sign == b->sign;
    case TK::Float: return a->single == b->single;
    case TK::Bool: case TK::Char: case TK::Str: case TK::AStr: case TK::Variant: return true;
    case TK::DArr: case TK::OpenArr: return SameStructure(a->elem, b->elem);
    case TK::SArr: return a->lo == b->lo && a->hi == b->hi && SameStructure(a->elem, b->elem);
    // For sets an equal kind of element is enough, so sets over two different enumerations match
    // although the enumerations themselves do not.
    case TK::Set: return SameStructure(a->elem, b->elem) || (a->elem && b->elem && a->elem->k == b->elem->k);
    // Enumerations, records, classes and procedural types match by identity alone, which the first
    // test has already settled.
    default: return false;
  }
}

Parser::Parser(ImportTable& table, Arena& ar, ProgramNodes& n, Scope& g, const Lexed& l,
               std::vector<TScriptMessage>& errs, ScriptImpl* im)
    : tab(table), arena(ar), nodes(n), global(g), lx(l), errors(errs), impl(im), bt(table.bt) {}

Parser::DepthGuard::DepthGuard(Parser& pp) : p(pp) {
  // Counting from zero, the 200th nested guard passes and the 201st throws.
  if (++p.depth > kMaxDepth) {
    p.depth = 0;  // let the error unwind without tripping again
    p.Fail("Nesting too deep");
  }
}

bool Parser::AtEnd() const { return Cur().kind == Tok::End; }

void Parser::Fail(const std::string& text) const { FailAt(Cur(), text); }
// The throw leaves every parse method up to the nearest handler, where AddError turns it into a
// message. The file travels as an index into lx.files.
void Parser::FailAt(const Token& t, const std::string& text) const { throw CompileError{text, t.file, t.line, t.col}; }

void Parser::AddError(const CompileError& e) {
  const std::string& file = lx.files[static_cast<size_t>(e.file)];
  // Recovery can stop at the same token and fail there again, so an exact repeat of the last
  // message is dropped. Earlier messages are not searched.
  if (!errors.empty() && errors.back().Line == e.line && errors.back().Col == e.col && errors.back().Text == e.text &&
      errors.back().File == file)
    return;
  // Beyond the limit messages are dropped silently; Declarations watches the same count to stop
  // parsing.
  if (errors.size() < kMaxErrors) errors.push_back({lx.files[static_cast<size_t>(e.file)], e.line, e.col, e.text});
}

bool Parser::Accept(const char* s) {
  if (Is(s)) {
    ++pos;
    return true;
  }
  return false;
}

// Words are shown in capitals, so "begin" gives "'BEGIN' expected". Listed punctuation gets a
// spelled-out name, and other symbols are quoted as they are, so "[" gives "'[' expected".
std::string Quoted(const char* s) {
  std::string u;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (const char* c = s; *c; ++c) u += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  if (std::isalpha(static_cast<unsigned char>(s[0]))) return "'" + u + "' expected";
  static const std::map<std::string, std::string> names = {
      {";", "Semicolon (';') expected"}, {")", "Closing parenthesis (')') expected"}, {"(", "Opening parenthesis ('(') expected"},
      {":", "Colon (':') expected"}, {"=", "Equal sign ('=') expected"}, {":=", "Assignment (':=') expected"},
      {".", "Period ('.') expected"}, {"]", "Closing bracket (']') expected"}, {",", "Comma (',') expected"}};
  auto it = names.find(s);
  return it != names.end() ? it->second : "'" + u + "' expected";
}

// On failure the cursor stays on the offending token, so the error points at it and recovery
// starts from it.
void Parser::Expect(const char* s) {
  if (!Accept(s)) {
    if (AtEnd()) Fail("Unexpected end of file");
    Fail(Quoted(s));
  }
}

// The const, type and var sections end at any word listed here, so adding a word changes where
// they stop as well as what Ident rejects.
const std::set<std::string> kReserved = {
    "and", "array", "as", "begin", "case", "const", "div", "do", "downto", "else", "end", "except", "finally", "for",
    "function", "if", "in", "is", "mod", "nil", "not", "of", "or", "procedure", "program", "raise", "record", "repeat",
    "set", "shl", "shr", "then", "to", "try", "type", "until", "uses", "var", "while", "with", "xor", "out", "forward",
    "constructor", "destructor", "inherited"};

// "out" and "forward" are listed as reserved but still pass as names here.
std::string Parser::Ident() {
  if (Cur().kind != Tok::Ident || (kReserved.count(Cur().text) && Cur().text != "out" && Cur().text != "forward"))
    Fail(AtEnd() ? "Unexpected end of file" : "Identifier expected");
  return lx.tokens[pos++].text;
}

// Skips to the next ";" and consumes it, or stops in front of "end" so that an enclosing block can
// still close.
void Parser::Sync() {
  int guard = 0;
  while (!AtEnd() && !Is(";") && !Is("end") && ++guard < 1000000) ++pos;
  Accept(";");
}

// Searches from the innermost routine outwards, then the globals, then the import table, so a
// nearer name hides a farther one. "where" receives the routine that owns the symbol, or null when
// it belongs to none or was not found.
const Sym* Parser::Lookup(const std::string& name, const FuncCtx** where) const {
  for (const FuncCtx* c = fctx; c; c = c->outer)
    if (auto* s = c->scope.Find(name)) {
      if (where) *where = c;
      return s;
    }
  if (where) *where = nullptr;
  if (auto* s = global.Find(name)) return s;
  // When the table's scope is itself the global scope, it has just been searched.
  if (&global != &tab.scope)
    if (auto* s = tab.scope.Find(name)) return s;
  return nullptr;
}

// Looks for a clash in the current scope alone, so a routine may reuse a global name.
void Parser::DeclareSym(const std::string& name, Sym s, const Token& at) {
  Scope& sc = fctx ? fctx->scope : global;
  if (auto found = sc.syms.find(name); found != sc.syms.end()) {
    // The host's units may name one enumeration value alike in several types
    // (the player options of the console remotes); with the same ordinal the
    // first declaration stands. A script's own declarations stay strict.
    const Sym& old = found->second;
    // Without impl, two enumeration values both at ordinal 2 are accepted, while 2 and 3 are a
    // duplicate.
    const bool sameEnumValue = !impl && old.k == Sym::Const && s.k == Sym::Const && old.t && s.t &&
                               old.t->k == TK::Enum && s.t->k == TK::Enum && old.v.i == s.v.i;
    if (sameEnumValue) return;
    FailAt(at, "Duplicate identifier '" + at.orig + "'");
  }
  sc.syms.emplace(name, std::move(s));
}

// The returned slot is the index into slotTypes, so entries must not be removed or reordered. A
// current routine is required.
int Parser::NewLocal(Type* t) {
  fctx->slotTypes.push_back(t);
  return static_cast<int>(fctx->slotTypes.size()) - 1;
}

Expr* Parser::Const(Value v, Type* t) {
  auto* c = nodes.Make<ConstExpr>();
  c->t = t;
  c->isConst = true;
  c->cval = std::move(v);
  return c;
}

// Sets a node one above its tallest child: heights 3 and 5 give 6. Null children are skipped, and
// a greater height already stored in the node is kept. A height of 1000 passes and 1001 fails.
Expr* Parser::Tall(Expr* n, std::initializer_list<const Expr*> kids) {
  int h = 0;
  for (auto* k : kids)
    if (k) h = std::max(h, k->height);
  n->height = std::max(n->height, h + 1);
  if (n->height > kMaxHeight) Fail("Expression too complex");
  return n;
}

int Parser::ArgsHeight(const std::vector<ArgSpec>& args) const {
  int h = 0;
  for (auto& a : args) h = std::max(h, a.e->height);
  return h;
}

Value Parser::ConstValue(Expr* x, const Token& at) {
  if (!x->isConst) FailAt(at, "Constant expression expected");
  return x->cval;
}

// Makes a new type on each call, so two results have to be compared by structure. A null base is
// allowed and shows as "?".
Type* Parser::SetOf(Type* base) {
  auto* t = arena.NewType(TK::Set, "set of " + (base ? base->name : std::string("?")));
  t->elem = base;
  return t;
}

void Parser::Program() {
  if (Accept("program")) {
    Ident();
    // "program X(input, output);": the file parameters of the header mean nothing here
    if (Accept("(")) {
      do Ident();
      while (Accept(","));
      Expect(")");
    }
    Expect(";");
  }
  // Runs while fctx is still null, which is what makes the variables declared here globals.
  Declarations(true);
  // The main block is compiled as a routine of its own, so any slots it needs come from NewLocal
  // as in other routines.
  auto* mainF = &arena.funcs.emplace_back();
  mainF->name = "(main)";
  FuncCtx ctx;
  ctx.f = mainF;
  fctx = &ctx;
  Block* body = nullptr;
  if (Accept("begin")) {
    body = StatementList("end");
    // Errors after the block are recorded here, so the checks for missing bodies below still run.
    try {
      Expect("end");
      Expect(".");
      if (!AtEnd()) Fail("Unexpected text after the end of the program");
    } catch (CompileError& e) {
      AddError(e);
    }
  } else if (!(impl && impl->mainBlockOptional && AtEnd())) {
    // Fail supplies the current token's position, hence the throw and catch on the spot. A missing
    // block passes without error if impl allows it and the text has ended.
    try {
      Fail("'BEGIN' expected");
    } catch (CompileError& e) {
      AddError(e);
    }
  }
  mainF->body = body;
  for (auto* t : ctx.slotTypes) mainF->init.push_back(DefaultValue(t));
  mainF->defined = true;
  // ctx is a local of this method, so the pointer must not outlive it.
  fctx = nullptr;
  if (impl) impl->mainFunc = mainF;
  // These checks wait until the whole text is parsed, because a method's body may stand far below
  // its class.
  for (auto& [name, s] : global.syms)
    if (s.k == Sym::TypeS && s.t->scriptClass)
      for (auto& m : s.t->methods)
        if (!m.func && !m.impl && !m.isAbstract)
          errors.push_back({lx.files[static_cast<size_t>(m.file)], m.line, m.col,
                            "Unsatisfied forward declaration of '" + s.t->name + "." + m.display + "'"});
  // The symbol holds the first overload and the rest hang on next, so the whole chain is walked.
  for (auto& [name, s] : global.syms)
    if (s.k == Sym::FuncS)
      for (Func* f = s.f; f; f = f->next)
        if (!f->native && !f->defined)
          errors.push_back({lx.files[static_cast<size_t>(f->file)], f->line, f->col,
                            "Unsatisfied forward declaration of '" + f->display + "'"});
}

}  // namespace skarvel::script

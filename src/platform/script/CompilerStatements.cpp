// The script compiler's statements: statement lists, control flow, exception
// blocks, with, and assignments and calls.
#include "platform/script/CompilerNodes.h"

namespace skarvel::script {

// Collects statements up to end1 or end2 and leaves that token for the caller to expect. It is
// also where syntax errors are caught: each is recorded and parsing resumes after Sync, so one
// compilation can report several. The result is never null, even after an error.
Block* Parser::StatementList(const char* end1, const char* end2) {
  auto* b = nodes.Make<Block>();
  for (;;) {
    if (Is(end1) || (end2 && Is(end2))) return b;
    if (AtEnd()) {
      AddError({"Unexpected end of file", Cur().file, Cur().line, Cur().col});
      return b;
    }
    size_t start = pos;
    try {
      // An empty statement comes back as null and is not stored, so a Block holds real nodes only.
      if (auto* s = Statement()) b->body.push_back(s);
      if (Accept(";")) continue;
      // The last statement before the terminator needs no semicolon; anything else that follows
      // without one is an error.
      if (Is(end1) || (end2 && Is(end2))) return b;
      Fail(AtEnd() ? "Unexpected end of file" : Quoted(";"));
    } catch (CompileError& e) {
      AddError(e);
      if (errors.size() >= kMaxErrors) {
        // Moving to the last token leaves the enclosing lists nothing more to parse, so they
        // finish as well.
        pos = lx.tokens.size() - 1;
        return b;
      }
      Sync();
      if (pos == start) {
        // stuck on another construct's terminator: leave it to that construct
        if (Is("end") || Is("until") || Is("except") || Is("finally")) return b;
        // Neither the statement nor Sync moved on, so one token is dropped; otherwise the loop
        // would meet the same token again.
        ++pos;
      }
    }
  }
}

// Parses one statement and returns null for an empty one, so callers store bodies and branches
// that may be null. Keywords tested with Is instead of Accept are left in place, because the
// method called steps over its own keyword.
Stmt* Parser::Statement() {
  DepthGuard g(*this);
  Token t = Cur();
  if (Accept("begin")) {
    auto* b = StatementList("end");
    Expect("end");
    return b;
  }
  if (Accept("if")) {
    auto* s = At(nodes.Make<IfStmt>(), t);
    Token ct = Cur();
    s->cond = Coerce(Expression(), bt.tBoolean, ct);
    Expect("then");
    // With nothing between then and else the first branch is left as it is, and else is read as
    // part of this if.
    if (!Is("else")) s->then_ = Statement();
    if (Accept("else")) s->else_ = Statement();
    return s;
  }
  if (Accept("while")) {
    auto* s = At(nodes.Make<WhileStmt>(), t);
    Token ct = Cur();
    s->cond = Coerce(Expression(), bt.tBoolean, ct);
    Expect("do");
    // AssignOrCall accepts Break and Continue only while loops is above zero, so the count is
    // raised for the body and not for the condition.
    ++loops;
    s->body = Statement();
    --loops;
    return s;
  }
  if (Accept("repeat")) {
    auto* s = At(nodes.Make<RepeatStmt>(), t);
    ++loops;
    // The body is a whole list, needing no begin and end, and stops in front of until.
    s->body = StatementList("until");
    --loops;
    Expect("until");
    Token ct = Cur();
    s->cond = Coerce(Expression(), bt.tBoolean, ct);
    return s;
  }
  if (Accept("inherited")) return Inherited(t);
  if (Is("for")) return ForStatement();
  if (Is("case")) return CaseStatement();
  if (Is("try")) return TryStatement();
  if (Is("with")) return WithStatement();
  if (Accept("raise")) {
    auto* s = At(nodes.Make<RaiseStmt>(), t);
    // When a token that ends a statement follows directly, raise has no operand and s->x is not
    // assigned.
    if (!Is(";") && !Is("end") && !Is("else") && !Is("except") && !Is("finally") && !Is("until")) {
      Token xt = Cur();
      s->x = Expression();
      if (s->x->t->k != TK::Class) FailAt(xt, "Exception object expected");
    }
    return s;
  }
  // Nothing is consumed here: the semicolon or closing keyword belongs to the list or construct
  // around this statement.
  if (Is(";") || Is("end") || Is("else") || Is("until") || Is("except") || Is("finally")) return nullptr;
  // Reserved words arrive as identifier tokens too, so the lookup keeps a stray "then" or "do"
  // from being parsed as the start of an assignment.
  if (Cur().kind == Tok::Ident && !kReserved.count(Cur().text)) return AssignOrCall();
  Fail(AtEnd() ? "Unexpected end of file" : "Statement expected");
}

Stmt* Parser::ForStatement() {
  Token t = Cur();
  ++pos;
  auto* s = At(nodes.Make<ForStmt>(), t);
  Token vt = Cur();
  s->var = Designator();
  if (!s->var->isLValue() || !s->var->t->IsOrdinal()) FailAt(vt, "Ordinal variable expected");
  Expect(":=");
  Token at = Cur();
  // Both limits are converted to the variable's type, so a loop over an enumeration accepts only
  // matching limits.
  s->from = Coerce(Expression(), s->var->t, at);
  if (Accept("downto")) s->down = true;
  else {
    Expect("to");
    s->down = false;
  }
  at = Cur();
  s->to = Coerce(Expression(), s->var->t, at);
  // The kind of the values the loop stores. Characters and enumerations count as integers; only
  // Boolean has a kind of its own.
  s->kind = s->var->t->k == TK::Bool ? VKind::Bool : VKind::Int;
  Expect("do");
  ++loops;
  s->body = Statement();
  --loops;
  return s;
}

Stmt* Parser::CaseStatement() {
  Token t = Cur();
  ++pos;
  auto* s = At(nodes.Make<CaseStmt>(), t);
  Token st = Cur();
  s->sel = Expression();
  Type* selT = s->sel->t;
  // Decides how labels are compared; both string kinds go one way and all ordinals the other.
  s->str = selT->k == TK::Str || selT->k == TK::AStr;
  if (!s->str && !selT->IsOrdinal()) FailAt(st, "Ordinal or string expression expected");
  Expect("of");
  while (!Is("end") && !Is("else")) {
    CaseStmt::Branch b;
    do {
      Token lt = Cur();
      Expr* lo = Coerce(Expression(), selT, lt);
      // A single label is stored as a range with equal ends, 5 as 5..5 and 1..3 as it stands, so
      // each branch holds one form of label only.
      Value lv = ConstValue(lo, lt), hv = lv;
      if (Accept("..")) {
        Token ht = Cur();
        hv = ConstValue(Coerce(Expression(), selT, ht), ht);
      }
      b.labels.push_back({lv, hv});
    } while (Accept(","));
    Expect(":");
    b.body = Statement();
    s->branches.push_back(std::move(b));
    // The semicolon after the last branch is optional; without one, only an else part or the end
    // can follow.
    if (!Accept(";")) break;
  }
  if (Accept("else") || Accept("otherwise")) s->else_ = StatementList("end");
  Expect("end");
  return s;
}

Stmt* Parser::TryStatement() {
  Token t = Cur();
  ++pos;
  // Whether this is a finally or an except block is known only after the body, so the body is
  // parsed first and the node chosen by the keyword that stopped it.
  Block* body = StatementList("except", "finally");
  if (Accept("finally")) {
    auto* s = At(nodes.Make<TryFinally>(), t);
    s->body = body;
    s->fin = StatementList("end");
    Expect("end");
    return s;
  }
  Expect("except");
  auto* s = At(nodes.Make<TryExcept>(), t);
  s->body = body;
  if (Is("on")) {
    while (Accept("on")) {
      TryExcept::Handler h{nullptr, -1, nullptr};
      Token nt = Cur();
      // The first name may be the class or the variable. In "on E: EFoo do" the colon shows that E
      // is the variable and EFoo the class; in "on EFoo do" the first name is the class.
      std::string first = Ident();
      std::string clsName = first;
      bool named = false;
      if (Accept(":")) {
        named = true;
        clsName = Ident();
      }
      const Sym* cs = Lookup(clsName);
      if (!cs || cs->k != Sym::TypeS || cs->t->k != TK::Class) FailAt(nt, "Unknown exception class '" + clsName + "'");
      h.cls = cs->t;
      Expect("do");
      if (named) {
        h.slot = NewLocal(cs->t);
        // the handler variable is visible in its handler only
        Sym v;
        v.k = Sym::Var;
        v.t = cs->t;
        v.slot = h.slot;
        // A variable of the same name in the routine is set aside, so the handler's variable hides
        // it and it returns unchanged afterwards.
        auto found = fctx->scope.syms.find(first);
        bool had = found != fctx->scope.syms.end();
        Sym saved = had ? found->second : Sym();
        fctx->scope.syms[first] = v;
        auto restore = [&]() {
          if (had) fctx->scope.syms[first] = saved;
          else fctx->scope.syms.erase(first);
        };
        // An error in the body is caught by an enclosing StatementList, which goes on parsing the
        // same routine, so the scope must be put back before the exception leaves.
        try {
          h.body = Statement();
        } catch (...) {
          restore();
          throw;
        }
        restore();
      } else {
        h.body = Statement();
      }
      s->handlers.push_back(h);
      Accept(";");
    }
    if (Accept("else")) s->else_ = StatementList("end");
  } else {
    s->else_ = StatementList("end");
    // A plain except block shares else_ with the else part of a handler list; any marks that there
    // are no handlers to try first.
    s->any = true;
  }
  Expect("end");
  return s;
}

Stmt* Parser::WithStatement() {
  Token t = Cur();
  ++pos;
  size_t pushed = 0;
  std::vector<WithTemp*> temps;
  do {
    Token xt = Cur();
    Expr* x = Expression();
    if (x->t->k != TK::Rec && x->t->k != TK::Intf && x->t->k != TK::Class) FailAt(xt, "Record or object expected");
    // A subject that is no variable, such as a function's result, is evaluated once into a hidden
    // local. The body then reads that local, and the call is not repeated for each member used.
    if (!x->isLValue()) {
      auto* w = At(nodes.Make<WithTemp>(), xt);
      w->slot = NewLocal(x->t);
      w->x = x;
      temps.push_back(w);
      auto* lv = nodes.Make<LocalVar>(w->slot);
      lv->t = x->t;
      x = lv;
    }
    // Pushed before the next subject is parsed, so in "with A, B do" B may be a member of A.
    withs.push_back({x, x->t});
    ++pushed;
  } while (Accept(","));
  Expect("do");
  Stmt* body = nullptr;
  try {
    body = Statement();
  } catch (...) {
    // The subjects must not stay in force for the statements parsed after an error in this body.
    withs.resize(withs.size() - pushed);
    throw;
  }
  withs.resize(withs.size() - pushed);
  // Wraps from the last temporary to the first, so the first ends up outermost and is evaluated
  // first. For "with F, G do" the result is F's node around G's around the body, which lets G use
  // members of F.
  for (auto it = temps.rbegin(); it != temps.rend(); ++it) {
    (*it)->body = body;
    body = *it;
  }
  (void)t;
  return body;
}

// Handles every statement that begins with a plain name. Intrinsics come first, then the target is
// parsed; a := after it makes an assignment, whose node depends on the kind of target, and without
// one the expression must be a call.
Stmt* Parser::AssignOrCall() {
  Token t = Cur();
  // statement intrinsics
  bool shadowed = false;
  // A member of an active with subject hides an intrinsic or the function's own name, so a record
  // field called Inc can still be assigned. Fields count for records and script classes; for other
  // types only methods and properties do.
  for (auto& w : withs)
    if ((w.t->k == TK::Rec && w.t->FieldIndex(t.text) >= 0) ||
        (w.t->k != TK::Rec && ((w.t->scriptClass && w.t->FieldIndex(t.text) >= 0) || w.t->FindMethod(t.text) || w.t->FindProp(t.text))))
      shadowed = true;
  const Sym* s = shadowed ? nullptr : Lookup(t.text);
  if (s && s->k == Sym::Intrinsic) {
    int id = s->intrinsic;
    if (id == inBreak || id == inContinue) {
      ++pos;
      if (!loops) FailAt(t, std::string(id == inBreak ? "BREAK" : "CONTINUE") + " outside a loop");
      return At(nodes.Make<FlowStmt>(id == inBreak ? fBreak : fContinue), t);
    }
    if (id == inExit) {
      ++pos;
      if (Accept("(")) {
        if (Accept(")")) return At(nodes.Make<FlowStmt>(fExit), t);
        // The value is stored in the slot of the function's result, so a procedure, which has
        // none, cannot use this form.
        if (!fctx || fctx->resultSlot < 0) FailAt(t, "Exit with a value outside a function");
        auto* x = At(nodes.Make<ExitValue>(), t);
        Token vt = Cur();
        x->result = Coerce(Expression(), fctx->f->sig.result, vt);
        x->slot = fctx->resultSlot;
        Expect(")");
        return x;
      }
      return At(nodes.Make<FlowStmt>(fExit), t);
    }
    if (id == inInc || id == inDec) {
      ++pos;
      Expect("(");
      auto* st = At(nodes.Make<IncDec>(), t);
      Token vt = Cur();
      st->var = Designator();
      if (!st->var->isLValue() || !st->var->t->IsOrdinal()) FailAt(vt, "Ordinal variable expected");
      st->vt = st->var->t;
      st->by = nullptr;
      if (Accept(",")) {
        Token bt0 = Cur();
        st->by = Coerce(Expression(), bt.tInt64, bt0);
      }
      Expect(")");
      st->dec = id == inDec;
      return st;
    }
    if (id == inSetLength) {
      ++pos;
      Expect("(");
      auto* st = At(nodes.Make<SetLengthStmt>(), t);
      Token vt = Cur();
      st->var = Designator();
      if (!st->var->isLValue() || (st->var->t->k != TK::Str && st->var->t->k != TK::AStr && st->var->t->k != TK::DArr))
        FailAt(vt, "String or dynamic array variable expected");
      st->vt = st->var->t;
      // Follows the array type inwards, one level for each length. For an array of arrays of
      // Integer, SetLength(A, 2, 3) passes, while a third length finds Integer and fails. A string
      // has no inner level, so it takes exactly one length.
      Type* level = st->vt;
      do {
        Expect(",");
        Token lt = Cur();
        if (!level || (st->lens.size() > 0 && level->k != TK::DArr)) FailAt(lt, "Invalid number of parameters for 'SetLength'");
        st->lens.push_back(Coerce(Expression(), bt.tInt64, lt));
        level = level->k == TK::DArr ? level->elem : nullptr;
      } while (Is(","));
      st->len = st->lens[0];
      Expect(")");
      return st;
    }
    if (id == inInclude || id == inExclude || id == inStr || id == inVal || id == inMove || id == inFillChar) {
      ++pos;
      return StatementIntrinsic(id, t);
    }
  }
  // assignment to the function's own name sets its result
  Expr* lhs;
  // Only a := directly after the name means the result; otherwise the name is parsed as a
  // designator and can be a recursive call.
  if (fctx && fctx->resultSlot >= 0 && t.text == fctx->f->name && Peek().Is(":=") && !shadowed) {
    ++pos;
    lhs = nodes.Make<LocalVar>(fctx->resultSlot);
    lhs->t = fctx->f->sig.result;
  } else {
    lhs = Designator();
  }
  if (Accept(":=")) {
    Token rt = Cur();
    Expr* raw;
    // When the target takes a routine and a routine's name follows, the routine itself is the
    // value. Parsing it as an expression could call it instead.
    if (AtRoutineName(lhs->t)) {
      ++pos;
      raw = ProcValue(Lookup(rt.text)->f, rt);
    } else {
      raw = Expression();
    }
    // Properties are recognised by their node before the general test for a variable, because a
    // property node only reads and offers no location to write to.
    if (auto* sp = dynamic_cast<ScriptPropExpr*>(lhs)) {
      const Property* p = sp->prop;
      if (!p->canWrite) FailAt(t, "Property '" + p->name + "' is read-only");
      if (p->writeField >= 0) {
        // A property written directly to a field becomes a plain field assignment on the same
        // object.
        auto* f = nodes.Make<ObjField>(sp->obj, p->writeField);
        f->t = p->t;
        if (!f->isLValue()) FailAt(t, "Variable expected");
        return At(nodes.Make<Assign>(f, Coerce(raw, p->t, rt)), t);
      }
      const Method* setter = sp->obj->t->FindMethod(p->writeMethod);
      if (!setter || setter->sig.params.size() != 1) FailAt(t, "Invalid property setter '" + p->writeMethod + "'");
      auto* c = nodes.Make<CallScriptMethod>();
      c->obj = sp->obj;
      c->m = setter;
      c->args = {{Coerce(raw, setter->sig.params[0].t, rt), PMode::Value, setter->sig.params[0].t}};
      // For a virtual setter the object's own class decides at run time, so an override in a
      // descendant is the one called.
      c->dispatch = setter->isVirtual;
      c->t = bt.tVoid;
      return At(nodes.Make<ExprStmt>(c), t);
    }
    if (auto* pg = dynamic_cast<PropGet*>(lhs)) {
      if (!pg->prop->canWrite) FailAt(t, "Property '" + pg->prop->name + "' is read-only");
      auto* st = At(nodes.Make<PropSet>(), t);
      st->obj = pg->obj;
      st->prop = pg->prop;
      st->index = pg->index;
      st->rhs = Coerce(raw, pg->prop->t, rt);
      return st;
    }
    // A character has no location of its own, so the assignment works on the whole string and its
    // index, and the string must be a variable.
    if (auto* si = dynamic_cast<StrIndexExpr*>(lhs)) {
      if (!si->base->isLValue()) FailAt(t, "Variable expected");
      auto* st = At(nodes.Make<StrIndexAssign>(), t);
      st->str = si->base;
      st->index = si->index;
      st->ansi = si->ansi;
      st->rhs = Coerce(raw, bt.tChar, rt);
      return st;
    }
    if (!lhs->isLValue()) FailAt(t, "Variable expected");
    // s := s + ...: append in place
    if (auto* c = dynamic_cast<Concat*>(raw); c && (lhs->t->k == TK::Str || lhs->t->k == TK::AStr) &&
                                              c->ansi == (lhs->t->k == TK::AStr) && !c->parts.empty()) {
      // Recognises the same variable only when both sides are locals, globals or reference
      // parameters with equal slots. Fields and array elements give false and go through the
      // ordinary assignment.
      auto same = [&](Expr* a, Expr* b) {
        if (auto* x = dynamic_cast<LocalVar*>(a)) if (auto* y = dynamic_cast<LocalVar*>(b)) return x->slot == y->slot;
        if (auto* x = dynamic_cast<GlobalVar*>(a)) if (auto* y = dynamic_cast<GlobalVar*>(b)) return x->slot == y->slot;
        if (auto* x = dynamic_cast<RefParam*>(a)) if (auto* y = dynamic_cast<RefParam*>(b)) return x->slot == y->slot;
        return false;
      };
      if (same(lhs, c->parts[0])) {
        auto* st = At(nodes.Make<AppendStr>(), t);
        st->lhs = lhs;
        // The first part is the target itself and is dropped: S := S + 'ab' + T appends 'ab' and
        // T.
        st->parts.assign(c->parts.begin() + 1, c->parts.end());
        st->ansi = c->ansi;
        // A single appended character is taken out of its conversion to a string, so no temporary
        // string has to be built for it.
        if (st->parts.size() == 1 && !st->ansi)
          if (auto* ch = dynamic_cast<CharToStr*>(st->parts[0])) st->oneChar = ch->a;
        return st;
      }
    }
    Expr* rhs = Coerce(raw, lhs->t, rt);
    // Ordinals and floats in a local or global slot get nodes of their own that address the slot
    // directly; all other targets use the general Assign below.
    if (auto* lv = dynamic_cast<LocalVar*>(lhs)) {
      if (lhs->t->IsOrdinal()) return At(nodes.Make<AssignLocalInt>(lv->slot, rhs), t);
      if (lhs->t->k == TK::Float) return At(nodes.Make<AssignLocalFloat>(lv->slot, rhs), t);
    }
    if (auto* gv = dynamic_cast<GlobalVar*>(lhs)) {
      if (lhs->t->IsOrdinal()) return At(nodes.Make<AssignGlobalInt>(gv->slot, rhs), t);
      if (lhs->t->k == TK::Float) return At(nodes.Make<AssignGlobalFloat>(gv->slot, rhs), t);
    }
    return At(nodes.Make<Assign>(lhs, rhs), t);
  }
  // A procedural variable standing alone is a call. No arguments were given, so its type must not
  // ask for any.
  if (lhs->t->k == TK::Proc && lhs->isLValue()) {
    if (!lhs->t->sig.params.empty()) FailAt(t, "Invalid number of parameters");
    return At(nodes.Make<ExprStmt>(nodes.Make<CallProcVar>(lhs, std::vector<ArgSpec>{})), t);
  }
  // Of all expressions only calls and object creations may stand as statements, since the value of
  // anything else would be lost. An = at this point gets its own message, as it is probably a
  // mistyped assignment.
  if (!dynamic_cast<CallFunc*>(lhs) && !dynamic_cast<CallNested*>(lhs) && !dynamic_cast<CallNativeFn*>(lhs) && !dynamic_cast<CallMethod*>(lhs) &&
      !dynamic_cast<NewObject*>(lhs) && !dynamic_cast<CallScriptMethod*>(lhs) && !dynamic_cast<NewScriptObj*>(lhs) &&
      !dynamic_cast<CallProcVar*>(lhs) && !dynamic_cast<ExcCreate*>(lhs))
    FailAt(t, Is("=") ? "Assignment (':=') expected" : "Statement expected");
  return At(nodes.Make<ExprStmt>(lhs), t);
}

}  // namespace skarvel::script

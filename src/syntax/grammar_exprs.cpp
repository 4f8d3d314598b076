// Expressions: a precedence climber over the operator table of the Rust
// Reference, prefix and postfix operators, and the primary expressions.
//
// Left-associative chains are built by a loop that wraps the finished left
// operand (`precede`), so a chain of a million operands costs no recursion;
// recursion happens only per nesting level (parentheses, blocks), per unary
// operator and per right-associative assignment, all under the depth guard.
//
// Outer attributes before an expression belong to the prefix-level
// expression they precede, as in rustc: the unary or borrow expression, or
// else the outermost node of the postfix chain (`#[a] x.f()` puts `#[a]` in
// the method call, `#[a] x + y` in the path `x`).
#include <optional>
#include <string_view>

#include "syntax/grammar.h"
#include "syntax/grammar_exprs_detail.h"

namespace syntax {
namespace exprs {

namespace {

// Binding strength, weakest first; the table of the Reference.
enum Prec : int {
  kPrecAssign = 1,  // = += ... (right to left)
  kPrecRange,       // .. ..= (non-associative)
  kPrecOr,          // ||
  kPrecAnd,         // &&
  kPrecCompare,     // == != < > <= >= (non-associative)
  kPrecBitOr,       // |
  kPrecBitXor,      // ^
  kPrecBitAnd,      // &
  kPrecShift,       // << >>
  kPrecAdd,         // + -
  kPrecMul,         // * / %
  kPrecCast,        // as
};

enum class OpClass : uint8_t { Binary, Compare, Assign, CompoundAssign, Range, Cast };

struct BinOp {
  OpClass cls;
  int prec;
  uint8_t len;  // punctuation characters; `as` is one token
  bool lazy_and = false;
};

// The binary (or `as`) operator at the cursor, matching multi-character
// operators only across joint punctuation.
std::optional<BinOp> peek_binop(const Parser& p) {
  TokenRef t = p.peek();
  if (t.is_ident("as")) return BinOp{OpClass::Cast, kPrecCast, 1};
  if (!t.is_punct()) return std::nullopt;
  auto op = [&](std::string_view s) { return p.peek_op(s); };
  auto compound = [](uint8_t len) { return BinOp{OpClass::CompoundAssign, kPrecAssign, len}; };
  auto binary = [](int prec, uint8_t len) { return BinOp{OpClass::Binary, prec, len}; };
  switch (t.punct()) {
    case '=':
      if (op("==")) return BinOp{OpClass::Compare, kPrecCompare, 2};
      if (op("=>")) return std::nullopt;
      return BinOp{OpClass::Assign, kPrecAssign, 1};
    case '!':
      if (op("!=")) return BinOp{OpClass::Compare, kPrecCompare, 2};
      return std::nullopt;
    case '<':
      if (op("<<=")) return compound(3);
      if (op("<<")) return binary(kPrecShift, 2);
      if (op("<=")) return BinOp{OpClass::Compare, kPrecCompare, 2};
      return BinOp{OpClass::Compare, kPrecCompare, 1};
    case '>':
      if (op(">>=")) return compound(3);
      if (op(">>")) return binary(kPrecShift, 2);
      if (op(">=")) return BinOp{OpClass::Compare, kPrecCompare, 2};
      return BinOp{OpClass::Compare, kPrecCompare, 1};
    case '+':
      if (op("+=")) return compound(2);
      return binary(kPrecAdd, 1);
    case '-':
      if (op("-=")) return compound(2);
      if (op("->")) return std::nullopt;
      return binary(kPrecAdd, 1);
    case '*':
      if (op("*=")) return compound(2);
      return binary(kPrecMul, 1);
    case '/':
      if (op("/=")) return compound(2);
      return binary(kPrecMul, 1);
    case '%':
      if (op("%=")) return compound(2);
      return binary(kPrecMul, 1);
    case '^':
      if (op("^=")) return compound(2);
      return binary(kPrecBitXor, 1);
    case '&':
      if (op("&&")) {
        BinOp b = binary(kPrecAnd, 2);
        b.lazy_and = true;
        return b;
      }
      if (op("&=")) return compound(2);
      return binary(kPrecBitAnd, 1);
    case '|':
      if (op("||")) return binary(kPrecOr, 2);
      if (op("|=")) return compound(2);
      return binary(kPrecBitOr, 1);
    case '.':
      if (op("..=")) return BinOp{OpClass::Range, kPrecRange, 3};
      if (op("...")) return std::nullopt;  // obsolete range syntax: not an expression
      if (op("..")) return BinOp{OpClass::Range, kPrecRange, 2};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Keywords that can begin an expression (those of later editions as the
// names they are before them).
bool is_expr_keyword(std::string_view s) {
  static constexpr std::string_view kWords[] = {
      "async", "break", "const",  "continue", "false", "for",    "if",    "let",   "loop",
      "match", "move",  "return", "true",     "try",   "unsafe", "while", "yield", "become",
      "self",  "Self",  "super",  "crate",    "_",     "await",  "dyn",   "gen",
  };
  for (std::string_view w : kWords) {
    if (s == w) return true;
  }
  return false;
}

// Whether the next token can begin an expression: decides whether `break`,
// `return`, `yield` and the open range `a..` take an operand.
bool can_begin_expr(const Parser& p, Restrictions r) {
  TokenRef t = p.peek();
  if (!t.valid()) return false;
  switch (t.kind()) {
    case TokenKind::Literal:
      return true;
    case TokenKind::Group:
      return t.delimiter() != Delimiter::Brace || !r.no_struct;
    case TokenKind::Ident:
      return !is_keyword(t.text()) || is_expr_keyword(t.text());
    case TokenKind::Punct:
      switch (t.punct()) {
        case '!':
        case '-':
        case '*':
        case '&':
        case '|':
        case '<':
        case '#':
          return true;
        case '.':
          return p.peek_op("..");
        case ':':
          return p.peek_op("::");
        case '\'':
          return p.peek_lifetime();
        default:
          return false;
      }
  }
  return false;
}

bool is_path_keyword(TokenRef t) {
  return t.is_ident("self") || t.is_ident("Self") || t.is_ident("super") || t.is_ident("crate");
}

// Keywords of later editions are fields and methods before them
// (`rng.gen()`, `v.dyn`); `.await` is read as an await before this.
bool peek_member_ident(const Parser& p) {
  return p.peek_name();
}

bool peek_expr_path_start(const Parser& p) {
  return p.peek_name() || is_path_keyword(p.peek()) || p.peek_op("::") || p.peek_punct('<');
}

// `'a:` before a loop or block.
bool peek_label(const Parser& p) {
  return p.peek_lifetime() && p.peek_punct(':', 2) && !p.peek_op("::", 2);
}

// `=` that is not `==` or `=>`.
bool peek_single_eq(const Parser& p) {
  return p.peek_punct('=') && !p.peek_op("==") && !p.peek_op("=>");
}

// `:` that is not `::`.
bool peek_single_colon(const Parser& p) {
  return p.peek_punct(':') && !p.peek_op("::");
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A field index after `.`: an unsuffixed integer, or the float literal the
// lexer makes of `x.0.1` (two indices, one token).
bool is_tuple_index(TokenRef t) {
  if (!t.is_literal() || !t.suffix().empty()) return false;
  std::string_view s = t.text();
  if (t.lit_kind() == LitKind::Integer) return all_digits(s);
  if (t.lit_kind() == LitKind::Float) {
    size_t dot = s.find('.');
    return dot != std::string_view::npos && all_digits(s.substr(0, dot)) &&
           all_digits(s.substr(dot + 1));
  }
  return false;
}

Expected<NodeId> parse_assoc(Parser& p, int min_prec, Restrictions r);
Expected<NodeId> parse_unary_operand(Parser& p, Restrictions r);
Expected<NodeId> parse_primary(Parser& p, Restrictions r);

// `Expr (, Expr)* ,?` up to the end of the current group.
Status parse_comma_exprs(Parser& p) {
  while (!p.at_end()) {
    if (auto e = parse_expr(p); !e) return std::move(e).error();
    if (p.at_end()) break;
    if (!p.peek_punct(',')) return p.error("expected `,`");
    p.bump();
  }
  return Ok{};
}

Status parse_call_args(Parser& p) {
  Parser::Marker m = p.start();
  if (auto s = p.enter_group(Delimiter::Parenthesis, "`(`"); !s) return s;
  if (auto s = parse_comma_exprs(p); !s) return s;
  if (auto s = p.exit_group(); !s) return s;
  p.finish(m, NodeKind::CallArgs);
  return Ok{};
}

// After `.`: `await`, a field, a tuple index or a method call.
Expected<NodeId> parse_dot_suffix(Parser& p, Parser::Marker m) {
  TokenRef t = p.peek();
  if (t.is_ident("await")) {
    p.bump();
    return p.finish(m, NodeKind::ExprAwait);
  }
  if (t.is_literal()) {
    if (!is_tuple_index(t)) return p.error("expected identifier or integer literal");
    p.bump();
    return p.finish(m, NodeKind::ExprField);
  }
  if (!peek_member_ident(p)) {
    if (t.is_ident()) return identifier_error(p);
    return p.error("expected identifier or integer literal");
  }
  p.bump();
  bool turbofish = p.peek_op("::");
  if (turbofish) {
    p.bump_op("::");
    if (auto args = parse_generic_args(p); !args) return args;
  }
  if (turbofish || p.peek_group(Delimiter::Parenthesis)) {
    if (auto s = parse_call_args(p); !s) return std::move(s).error();
    return p.finish(m, NodeKind::ExprMethodCall);
  }
  return p.finish(m, NodeKind::ExprField);
}

// The primary expression and its postfix operators (`?`, `.`, calls,
// indexing). `m` was started before the outer attributes, if any.
Expected<NodeId> parse_postfix_chain(Parser& p, Parser::Marker m, bool attrs, Restrictions r) {
  auto prim = parse_primary(p, r);
  if (!prim) return prim;
  NodeId e = *prim;
  bool first = true;
  // The first postfix node takes the attributes; later ones wrap the last.
  auto open = [&]() {
    Parser::Marker o = (first && attrs) ? m : p.precede(e);
    first = false;
    return o;
  };
  if (p.tree()->node(e).kind != NodeKind::ExprLet) {
    for (;;) {
      if (p.peek_punct('?')) {
        Parser::Marker o = open();
        p.bump();
        e = p.finish(o, NodeKind::ExprTry);
        continue;
      }
      if (p.peek_punct('.') && !p.peek_op("..")) {
        Parser::Marker o = open();
        p.bump();
        auto s = parse_dot_suffix(p, o);
        if (!s) return s;
        e = *s;
        continue;
      }
      // `match x {} (a)` in a statement: the group starts the next one.
      if (r.stmt && is_block_like(p, e)) break;
      if (p.peek_group(Delimiter::Parenthesis)) {
        Parser::Marker o = open();
        if (auto s = parse_call_args(p); !s) return std::move(s).error();
        e = p.finish(o, NodeKind::ExprCall);
        continue;
      }
      if (p.peek_group(Delimiter::Bracket)) {
        Parser::Marker o = open();
        p.enter_group();
        if (auto index = parse_expr(p); !index) return index;
        if (auto s = p.exit_group(); !s) return std::move(s).error();
        e = p.finish(o, NodeKind::ExprIndex);
        continue;
      }
      break;
    }
  }
  if (first && attrs) e = p.absorb(m, e);
  return e;
}

// Unary and borrow operators, then the postfix chain. `m` holds the outer
// attributes already read (`attrs`).
Expected<NodeId> parse_prefix(Parser& p, Parser::Marker m, bool attrs, Restrictions r) {
  Restrictions operand{r.no_struct, r.stmt, false};
  if (p.peek_punct('-') || p.peek_punct('!') || p.peek_punct('*')) {
    p.bump();
    if (auto e = parse_unary_operand(p, operand); !e) return e;
    return p.finish(m, NodeKind::ExprUnary);
  }
  if (p.peek_punct('&')) {
    // `&&x` arrives as two `&`: the second starts the operand.
    p.bump();
    NodeKind kind = NodeKind::ExprRef;
    if (p.peek_ident("raw") && (p.peek_ident("const", 1) || p.peek_ident("mut", 1))) {
      p.bump();
      p.bump();
      kind = NodeKind::ExprRawRef;
    } else if (p.peek_ident("mut")) {
      p.bump();
    }
    if (auto e = parse_unary_operand(p, operand); !e) return e;
    return p.finish(m, kind);
  }
  return parse_postfix_chain(p, m, attrs, r);
}

Expected<NodeId> parse_unary_operand(Parser& p, Restrictions r) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  bool attrs = peek_outer_attribute(p);
  if (attrs) {
    if (auto s = parse_outer_attributes(p); !s) return std::move(s).error();
  }
  return parse_prefix(p, m, attrs, r);
}

// `..b`, `..=b`, `..`: no loop after it, as in rustc.
Expected<NodeId> parse_prefix_range(Parser& p, Parser::Marker m, Restrictions r) {
  if (p.peek_op("...")) return p.error("unexpected token");
  bool inclusive = p.peek_op("..=");
  p.bump_op(inclusive ? "..=" : "..");
  if (can_begin_expr(p, r)) {
    if (auto rhs = parse_assoc(p, kPrecRange + 1, Restrictions{r.no_struct, false, false}); !rhs)
      return rhs;
  } else if (inclusive) {
    return p.error("expected expression");
  }
  return p.finish(m, NodeKind::ExprRange);
}

// Binary operators after the left operand `lhs`, binding at least as
// strongly as `min_prec`.
Expected<NodeId> parse_assoc_rest(Parser& p, int min_prec, Restrictions r, NodeId lhs) {
  bool lhs_is_comparison = false;
  for (;;) {
    // In a statement, a leading block-like expression is complete.
    if (r.stmt && is_block_like(p, lhs)) break;
    std::optional<BinOp> op = peek_binop(p);
    if (!op || op->prec < min_prec) break;
    if (op->cls == OpClass::Compare && lhs_is_comparison) {
      return p.error("comparison operators cannot be chained");
    }
    Parser::Marker m = p.precede(lhs);
    for (uint8_t k = 0; k < op->len; ++k) p.bump();
    Restrictions rhs_r{r.no_struct, false, false};
    switch (op->cls) {
      case OpClass::Cast: {
        if (auto ty = parse_type_no_bounds(p); !ty) return ty;
        lhs = p.finish(m, NodeKind::ExprCast);
        lhs_is_comparison = false;
        continue;
      }
      case OpClass::Range: {
        if (can_begin_expr(p, r)) {
          if (auto rhs = parse_assoc(p, kPrecRange + 1, rhs_r); !rhs) return rhs;
        } else if (op->len == 3) {
          return p.error("expected expression");
        }
        // Non-associative: `a..b..c` leaves the second range unparsed.
        return p.finish(m, NodeKind::ExprRange);
      }
      case OpClass::Assign:
      case OpClass::CompoundAssign: {
        if (auto rhs = parse_assoc(p, kPrecAssign, rhs_r); !rhs) return rhs;
        lhs = p.finish(
            m, op->cls == OpClass::Assign ? NodeKind::ExprAssign : NodeKind::ExprCompoundAssign);
        lhs_is_comparison = false;
        continue;
      }
      case OpClass::Binary:
      case OpClass::Compare: {
        // Let chains continue through `&&` only.
        rhs_r.allow_let = op->lazy_and && r.allow_let;
        if (auto rhs = parse_assoc(p, op->prec + 1, rhs_r); !rhs) return rhs;
        lhs = p.finish(m, NodeKind::ExprBinary);
        lhs_is_comparison = op->cls == OpClass::Compare;
        continue;
      }
    }
  }
  return lhs;
}

Expected<NodeId> parse_assoc(Parser& p, int min_prec, Restrictions r) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  bool attrs = peek_outer_attribute(p);
  if (attrs) {
    if (auto s = parse_outer_attributes(p); !s) return std::move(s).error();
  }
  if (p.peek_op("..")) return parse_prefix_range(p, m, r);
  auto lhs = parse_prefix(p, m, attrs, r);
  if (!lhs) return lhs;
  return parse_assoc_rest(p, min_prec, r, *lhs);
}

// ---- Primary expressions ----------------------------------------------

Expected<NodeId> parse_cond(Parser& p) {
  return parse_expr_with(p, Restrictions{true, false, true});
}

Expected<NodeId> parse_block_expr(Parser& p) {
  Parser::Marker m = p.start();
  if (auto b = parse_block(p); !b) return b;
  return p.finish(m, NodeKind::ExprBlock);
}

Status parse_label(Parser& p) {
  Parser::Marker m = p.start();
  if (auto lt = parse_lifetime(p); !lt) return std::move(lt).error();
  p.bump();  // `:`
  p.finish(m, NodeKind::Label);
  return Ok{};
}

// `(`: unit, parenthesised expression or tuple.
Expected<NodeId> parse_paren(Parser& p, Parser::Marker m) {
  p.enter_group();
  if (p.at_end()) {
    p.exit_group();
    return p.finish(m, NodeKind::ExprTuple);
  }
  if (auto first = parse_expr(p); !first) return first;
  if (p.at_end()) {
    p.exit_group();
    return p.finish(m, NodeKind::ExprParen);
  }
  if (!p.peek_punct(',')) return p.error("expected `,`");
  p.bump();
  if (auto s = parse_comma_exprs(p); !s) return std::move(s).error();
  p.exit_group();
  return p.finish(m, NodeKind::ExprTuple);
}

// `[`: array or repeat expression.
Expected<NodeId> parse_array(Parser& p, Parser::Marker m) {
  p.enter_group();
  if (p.at_end()) {
    p.exit_group();
    return p.finish(m, NodeKind::ExprArray);
  }
  if (auto first = parse_expr(p); !first) return first;
  if (p.peek_punct(';')) {
    p.bump();
    if (auto len = parse_expr(p); !len) return len;
    if (auto s = p.exit_group(); !s) return std::move(s).error();
    return p.finish(m, NodeKind::ExprRepeat);
  }
  if (!p.at_end()) {
    if (!p.peek_punct(',')) return p.error("expected `,`");
    p.bump();
    if (auto s = parse_comma_exprs(p); !s) return std::move(s).error();
  }
  p.exit_group();
  return p.finish(m, NodeKind::ExprArray);
}

// `if` chains: `else if` nests an ExprIf in the previous one, built with a
// stack of open nodes instead of recursion.
Expected<NodeId> parse_if(Parser& p, Parser::Marker m) {
  std::vector<Parser::Marker> open{m};
  for (;;) {
    p.bump();  // `if`
    if (auto cond = parse_cond(p); !cond) return cond;
    if (auto then = parse_block(p); !then) return then;
    if (!p.peek_ident("else")) break;
    p.bump();
    if (p.peek_ident("if")) {
      open.push_back(p.start());
      continue;
    }
    if (auto els = parse_block_expr(p); !els) return els;
    break;
  }
  NodeId id = kNoNode;
  while (!open.empty()) {
    id = p.finish(open.back(), NodeKind::ExprIf);
    open.pop_back();
  }
  return id;
}

Expected<NodeId> parse_match_arm(Parser& p) {
  Parser::Marker m = p.start();
  if (auto s = parse_outer_attributes(p); !s) return std::move(s).error();
  if (auto pat = parse_pattern(p); !pat) return pat;
  if (p.peek_ident("if")) {
    p.bump();
    if (auto guard = parse_expr_with(p, Restrictions{false, false, true}); !guard) return guard;
  }
  if (!p.peek_op("=>")) return p.error("expected `=>`");
  p.bump_op("=>");
  auto body = parse_expr_with(p, Restrictions{false, true, false});
  if (!body) return body;
  if (p.peek_punct(',')) {
    p.bump();
  } else if (!p.at_end() && !is_block_like(p, *body)) {
    return p.error("expected `,`");
  }
  return p.finish(m, NodeKind::MatchArm);
}

Expected<NodeId> parse_match(Parser& p, Parser::Marker m) {
  p.bump();  // `match`
  if (auto scrutinee = parse_expr_no_struct(p); !scrutinee) return scrutinee;
  if (auto s = p.enter_group(Delimiter::Brace, "`{`"); !s) return std::move(s).error();
  if (auto s = parse_inner_attributes(p); !s) return std::move(s).error();
  while (!p.at_end()) {
    if (auto arm = parse_match_arm(p); !arm) return arm;
  }
  p.exit_group();
  return p.finish(m, NodeKind::ExprMatch);
}

Expected<NodeId> parse_while(Parser& p, Parser::Marker m) {
  p.bump();  // `while`
  if (auto cond = parse_cond(p); !cond) return cond;
  if (auto body = parse_block(p); !body) return body;
  return p.finish(m, NodeKind::ExprWhile);
}

Expected<NodeId> parse_for(Parser& p, Parser::Marker m) {
  p.bump();  // `for`
  if (auto pat = parse_pattern(p); !pat) return pat;
  if (!p.peek_ident("in")) return p.error("expected `in`");
  p.bump();
  if (auto iter = parse_expr_no_struct(p); !iter) return iter;
  if (auto body = parse_block(p); !body) return body;
  return p.finish(m, NodeKind::ExprForLoop);
}

// A keyword followed by a block: `loop`, `unsafe`, `const`, `try`.
Expected<NodeId> parse_keyword_block(Parser& p, Parser::Marker m, NodeKind kind) {
  p.bump();
  if (auto body = parse_block(p); !body) return body;
  return p.finish(m, kind);
}

// `'a: loop/while/for/{}`.
Expected<NodeId> parse_labelled(Parser& p, Parser::Marker m) {
  if (auto s = parse_label(p); !s) return std::move(s).error();
  Lookahead look(p);
  if (look.peek_keyword("loop")) return parse_keyword_block(p, m, NodeKind::ExprLoop);
  if (look.peek_keyword("while")) return parse_while(p, m);
  if (look.peek_keyword("for")) return parse_for(p, m);
  if (look.peek(p.peek_block(), "`{`")) {
    if (auto b = parse_block(p); !b) return b;
    return p.finish(m, NodeKind::ExprBlock);
  }
  return look.error();
}

Expected<NodeId> parse_closure_param(Parser& p) {
  Parser::Marker m = p.start();
  if (auto s = parse_outer_attributes(p); !s) return std::move(s).error();
  if (auto pat = parse_pattern_no_top_alt(p); !pat) return pat;
  if (peek_single_colon(p)) {
    p.bump();
    if (auto ty = parse_type(p); !ty) return ty;
  }
  return p.finish(m, NodeKind::ClosureParam);
}

// `async`? `move`? `|params|` (`-> Type` Block | Expr).
Expected<NodeId> parse_closure(Parser& p, Parser::Marker m, Restrictions r) {
  if (p.peek_ident("async")) p.bump();
  if (p.peek_ident("move")) p.bump();
  if (!p.peek_punct('|')) return p.error("expected `|`");
  Parser::Marker pm = p.start();
  p.bump();
  while (!p.peek_punct('|')) {
    if (auto param = parse_closure_param(p); !param) return param;
    if (p.peek_punct(',')) {
      p.bump();
    } else if (!p.peek_punct('|')) {
      return p.error("expected `,` or `|`");
    }
  }
  p.bump();
  p.finish(pm, NodeKind::ClosureParams);
  if (p.peek_op("->")) {
    Parser::Marker rm = p.start();
    p.bump_op("->");
    if (auto ty = parse_type(p); !ty) return ty;
    p.finish(rm, NodeKind::ReturnType);
    // With a return type the body is a block.
    if (!p.peek_block()) return p.error("expected `{`");
    if (auto body = parse_block_expr(p); !body) return body;
  } else {
    if (auto body = parse_expr_with(p, Restrictions{r.no_struct, false, false}); !body) return body;
  }
  return p.finish(m, NodeKind::ExprClosure);
}

// `break`, `return`, `yield`: a keyword and an optional operand.
Expected<NodeId> parse_jump(Parser& p, Parser::Marker m, NodeKind kind, Restrictions r) {
  p.bump();
  if (kind == NodeKind::ExprBreak || kind == NodeKind::ExprContinue) {
    if (p.peek_lifetime()) {
      if (auto lt = parse_lifetime(p); !lt) return lt;
    }
  }
  if (kind != NodeKind::ExprContinue && can_begin_expr(p, r)) {
    if (auto value = parse_expr_with(p, Restrictions{r.no_struct, false, false}); !value)
      return value;
  }
  return p.finish(m, kind);
}

// `let Pattern = Scrutinee` in a condition; the scrutinee binds more
// strongly than `&&` and takes no struct literal.
Expected<NodeId> parse_let(Parser& p, Parser::Marker m) {
  p.bump();  // `let`
  if (auto pat = parse_pattern(p); !pat) return pat;
  if (!peek_single_eq(p)) return p.error("expected `=`");
  p.bump();
  if (auto scrutinee = parse_assoc(p, kPrecAnd + 1, Restrictions{true, false, false}); !scrutinee)
    return scrutinee;
  return p.finish(m, NodeKind::ExprLet);
}

// `Path { fields }` after the path.
Expected<NodeId> parse_struct_body(Parser& p, Parser::Marker m) {
  p.enter_group();
  while (!p.at_end()) {
    if (p.peek_op("..") && !p.peek_op("..=")) {
      p.bump_op("..");
      if (!p.at_end()) {
        auto base = parse_expr(p);
        if (!base) return base;
      }
      break;  // the base ends the list: anything after it is left over
    }
    Parser::Marker fm = p.start();
    if (auto s = parse_outer_attributes(p); !s) return std::move(s).error();
    TokenRef name = p.peek();
    bool index = name.is_literal() && name.lit_kind() == LitKind::Integer;
    if (!index && !p.peek_name()) return identifier_error(p);
    p.bump();
    if (peek_single_colon(p)) {
      p.bump();
      if (auto value = parse_expr(p); !value) return value;
    } else if (index) {
      return p.error("expected `:`");
    }
    p.finish(fm, NodeKind::FieldValue);
    if (p.at_end()) break;
    if (!p.peek_punct(',')) return p.error("expected `,`");
    p.bump();
  }
  if (auto s = p.exit_group(); !s) return std::move(s).error();
  return p.finish(m, NodeKind::ExprStruct);
}

// A path, then a macro invocation, a struct literal or a path expression.
Expected<NodeId> parse_path_expr(Parser& p, Parser::Marker m, Restrictions r) {
  bool qualified = p.peek_punct('<');
  if (auto path = parse_qualified_path(p, PathStyle::Expression); !path) return path;
  if (!qualified && p.peek_punct('!') && !p.peek_op("!=") && p.peek(1).is_group()) {
    p.bump();
    p.bump();  // the body, opaque
    return p.finish(m, NodeKind::ExprMacro);
  }
  if (!r.no_struct && p.peek_group(Delimiter::Brace)) return parse_struct_body(p, m);
  return p.finish(m, NodeKind::ExprPath);
}

Expected<NodeId> parse_keyword_expr(Parser& p, Parser::Marker m, Restrictions r) {
  TokenRef t = p.peek();
  std::string_view s = t.text();
  if (s == "true" || s == "false") {
    p.bump();
    return p.finish(m, NodeKind::ExprLit);
  }
  if (s == "_") {
    p.bump();
    return p.finish(m, NodeKind::ExprInfer);
  }
  if (s == "if") return parse_if(p, m);
  if (s == "match") return parse_match(p, m);
  if (s == "while") return parse_while(p, m);
  if (s == "for") return parse_for(p, m);
  if (s == "loop") return parse_keyword_block(p, m, NodeKind::ExprLoop);
  if (s == "unsafe") return parse_keyword_block(p, m, NodeKind::ExprUnsafe);
  if (s == "const") return parse_keyword_block(p, m, NodeKind::ExprConstBlock);
  if (peek_try_macro(p, 0)) {
    if (auto path = parse_macro_path(p); !path) return path;
    p.bump();  // `!`
    p.bump();  // the body, opaque
    return p.finish(m, NodeKind::ExprMacro);
  }
  if (s == "try" && p.peek_block(1)) {
    return parse_keyword_block(p, m, NodeKind::ExprTryBlock);
  }
  if (s == "async") {
    size_t n = p.peek_ident("move", 1) ? 2 : 1;
    if (p.peek_block(n)) {
      for (size_t k = 0; k < n; ++k) p.bump();  // `async` `move`?
      if (auto body = parse_block(p); !body) return body;
      return p.finish(m, NodeKind::ExprAsync);
    }
    if (n == 2 || p.peek_punct('|', 1)) return parse_closure(p, m, r);
    return parse_path_expr(p, m, r);  // `async` as a name (edition 2015)
  }
  if (s == "move") return parse_closure(p, m, r);
  if (s == "break") return parse_jump(p, m, NodeKind::ExprBreak, r);
  if (s == "continue") return parse_jump(p, m, NodeKind::ExprContinue, r);
  if (s == "return") return parse_jump(p, m, NodeKind::ExprReturn, r);
  if (s == "yield") return parse_jump(p, m, NodeKind::ExprYield, r);
  if (s == "become") {
    p.bump();
    if (auto value = parse_expr_with(p, Restrictions{r.no_struct, false, false}); !value)
      return value;
    return p.finish(m, NodeKind::ExprBecome);
  }
  if (s == "let" && r.allow_let) return parse_let(p, m);
  if (is_path_keyword(t) || is_later_edition_keyword(t)) return parse_path_expr(p, m, r);
  return p.error("expected expression");
}

Expected<NodeId> parse_primary(Parser& p, Restrictions r) {
  TokenRef t = p.peek();
  if (!t.valid()) return p.error("expected expression");
  Parser::Marker m = p.start();
  switch (t.kind()) {
    case TokenKind::Literal:
      p.bump();
      return p.finish(m, NodeKind::ExprLit);
    case TokenKind::Group:
      switch (t.delimiter()) {
        case Delimiter::Parenthesis:
          return parse_paren(p, m);
        case Delimiter::Bracket:
          return parse_array(p, m);
        case Delimiter::Brace: {
          if (auto b = parse_block(p); !b) return b;
          return p.finish(m, NodeKind::ExprBlock);
        }
        case Delimiter::None: {
          // An expression substituted by a declarative macro.
          p.enter_group();
          if (auto e = parse_expr(p); !e) return e;
          if (auto s = p.exit_group(); !s) return std::move(s).error();
          return p.finish(m, NodeKind::ExprGroup);
        }
      }
      break;
    case TokenKind::Punct:
      if (t.is_punct('|')) return parse_closure(p, m, r);
      if (peek_label(p)) return parse_labelled(p, m);
      if (peek_expr_path_start(p)) return parse_path_expr(p, m, r);
      break;
    case TokenKind::Ident:
      if (is_keyword(t.text())) return parse_keyword_expr(p, m, r);
      return parse_path_expr(p, m, r);
  }
  return p.error("expected expression");
}

}  // namespace

Expected<NodeId> parse_expr_with(Parser& p, Restrictions r) {
  return parse_assoc(p, 0, r);
}

bool is_block_like(const Parser& p, NodeId expr) {
  const Tree& tree = *p.tree();
  // Through the invisible groups of substituted expressions to what they hold.
  while (tree.node(expr).kind == NodeKind::ExprGroup) {
    const Tree::NodeData& d = tree.node(expr);
    NodeId inner = kNoNode;
    for (uint32_t i = 0; i < d.element_count; ++i) {
      const Element& e = tree.element(d.element_begin + i);
      if (e.kind == Element::Node) inner = e.index;
    }
    if (inner == kNoNode) return false;
    expr = inner;
  }
  return is_block_like_kind(tree.node(expr).kind);
}

size_t skip_outer_attributes(const Parser& p, size_t n) {
  while (p.peek_punct('#', n) && p.peek_group(Delimiter::Bracket, n + 1)) n += 2;
  return n;
}

size_t peek_simple_path(const Parser& p, size_t n) {
  size_t i = n;
  if (p.peek_op("::", i)) i += 2;
  for (;;) {
    TokenRef seg = p.peek(i);
    if (!seg.is_ident() || !(p.peek_name(i) || is_path_keyword(seg))) return 0;
    ++i;
    if (!p.peek_op("::", i)) return i - n;
    i += 2;
  }
}

bool peek_try_macro(const Parser& p, size_t n) {
  return p.peek_ident("try", n) && p.peek_punct('!', n + 1) && !p.peek_op("!=", n + 1) &&
         p.peek(n + 2).is_group();
}

Expected<NodeId> parse_macro_path(Parser& p) {
  if (!peek_try_macro(p, 0)) return parse_path(p, PathStyle::Module);
  Parser::Marker m = p.start();
  Parser::Marker seg = p.start();
  p.bump();
  p.finish(seg, NodeKind::PathSegment);
  return p.finish(m, NodeKind::Path);
}

Error identifier_error(const Parser& p) {
  TokenRef t = p.peek();
  if (t.is_ident() && is_keyword(t.text())) {
    return p.error("expected identifier, found keyword `" + std::string(t.text()) + "`");
  }
  return p.error("expected identifier");
}

}  // namespace exprs

Expected<NodeId> parse_expr(Parser& p) {
  return exprs::parse_expr_with(p, exprs::Restrictions{});
}

Expected<NodeId> parse_expr_no_struct(Parser& p) {
  return exprs::parse_expr_with(p, exprs::Restrictions{true, false, false});
}

}  // namespace syntax

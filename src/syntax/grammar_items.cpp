// Attributes, visibility and items: functions and their signatures, generic
// parameters and where clauses, type definitions, traits, impls, modules,
// `use` trees, constants and statics, extern blocks, macro items, and the
// whole file.
//
// Contextual words (`union`, `auto`, `safe`, `default`, `macro_rules`) are
// identifiers; each is taken as a keyword only when the tokens after it make
// the item unambiguous, found by peeking a few tokens ahead.
#include <string>
#include <string_view>

#include "syntax/grammar.h"
#include "syntax/grammar_exprs_detail.h"
#include "syntax/grammar_types_detail.h"

namespace syntax {

namespace {

// Where an associated item or a signature stands: this decides which item
// kinds are allowed and what the node of a function is.
enum class ItemContext { Module, Trait, Impl, Foreign };

// ---- Small token tests ------------------------------------------------------

// `:` that is not `::`.
using types::peek_single_colon;

// `=` that is not `==` or `=>`.
bool peek_single_eq(const Parser& p, size_t n = 0) {
  return p.peek_punct('=', n) && !p.peek_op("==", n) && !p.peek_op("=>", n);
}

// An identifier as the name of something being declared. A crate of an
// earlier edition declares things by later keywords (`macro_rules! try`,
// `fn gen()`); as names they conflict with no construct of a later edition.
Status expect_name(Parser& p) {
  if (!p.peek_name()) return exprs::identifier_error(p);
  p.bump();
  return Ok{};
}

// A name or `_` (constants, `use ... as _`, `extern crate ... as _`).
Status expect_name_or_underscore(Parser& p) {
  if (p.peek_ident("_")) {
    p.bump();
    return Ok{};
  }
  return expect_name(p);
}

Status expect_punct(Parser& p, char c) {
  if (!p.peek_punct(c)) return p.error(std::string("expected `") + c + "`");
  p.bump();
  return Ok{};
}

Status expect_semi(Parser& p) {
  return expect_punct(p, ';');
}

bool is_path_keyword(TokenRef t) {
  return t.is_ident("self") || t.is_ident("Self") || t.is_ident("super") || t.is_ident("crate");
}

// The token trees from the cursor to the end of the current group, walked
// in constant time per step (`Parser::peek(n)` walks from the cursor each
// time).
class Trees {
 public:
  explicit Trees(const Parser& p) {
    TokenRef first = p.peek();
    if (!first.valid()) return;
    buffer_ = first.buffer();
    index_ = first.index();
    TokenRef group = p.current_group();
    end_ = group.valid() ? group.end() : p.input().end_index();
  }
  bool valid() const { return buffer_ != nullptr && index_ < end_; }
  TokenRef token() const { return valid() ? TokenRef(buffer_, index_) : TokenRef(); }
  bool is_punct(char c) const { return token().is_punct(c); }
  void next() {
    if (valid()) index_ = buffer_->tokens[index_].end;
  }

 private:
  const TokenBuffer* buffer_ = nullptr;
  uint32_t index_ = 0;
  uint32_t end_ = 0;
};

// The n-th token tree inside a group (invalid past its end), and the number
// of token trees in it.
TokenRef group_token(TokenRef group, size_t n) {
  const TokenBuffer* b = group.buffer();
  uint32_t i = group.index() + 1;
  const uint32_t end = group.end();
  while (i < end && n > 0) {
    i = b->tokens[i].end;
    --n;
  }
  return i < end ? TokenRef(b, i) : TokenRef();
}

size_t group_size(TokenRef group) {
  const TokenBuffer* b = group.buffer();
  size_t count = 0;
  for (uint32_t i = group.index() + 1; i < group.end(); i = b->tokens[i].end) ++count;
  return count;
}

// `(crate)`, `(self)`, `(super)` or `(in ...)` after `pub`. Anything else in
// parentheses is not part of the visibility: `struct S(pub (u8));` is a
// tuple field of type `(u8)`, `pub (crate::T)` a field of type `crate::T`.
bool is_restriction_group(TokenRef group) {
  if (!group.is_group(Delimiter::Parenthesis)) return false;
  TokenRef first = group_token(group, 0);
  if (first.is_ident("in")) return true;
  return group_size(group) == 1 &&
         (first.is_ident("crate") || first.is_ident("self") || first.is_ident("super"));
}

// An invisible group that holds a visibility (`$vis:vis`, possibly empty).
bool is_visibility_group(TokenRef group) {
  if (!group.is_group(Delimiter::None)) return false;
  size_t size = group_size(group);
  if (size == 0) return true;
  if (!group_token(group, 0).is_ident("pub")) return false;
  return size == 1 || (size == 2 && is_restriction_group(group_token(group, 1)));
}

// Token trees the visibility at `n` takes (0 when none is written).
size_t visibility_size(const Parser& p, size_t n) {
  if (is_visibility_group(p.peek(n))) return 1;
  if (!p.peek_ident("pub", n)) return 0;
  return is_restriction_group(p.peek(n + 1)) ? 2 : 1;
}

// A lifetime at `n`, or an invisible group holding one (`$l:lifetime`).
bool peek_lifetime_like(const Parser& p, size_t n = 0) {
  if (p.peek_lifetime(n)) return true;
  TokenRef t = p.peek(n);
  return t.is_group(Delimiter::None) && group_token(t, 0).is_punct('\'');
}

// `'a + 'b + ...` (a trailing `+` allowed), the bounds of a lifetime.
Status parse_lifetime_bounds(Parser& p) {
  while (peek_lifetime_like(p)) {
    if (auto lt = parse_lifetime(p); !lt) return std::move(lt).error();
    if (!p.peek_punct('+')) break;
    p.bump();
  }
  return Ok{};
}

// ---- Qualifier lookahead ---------------------------------------------------

bool is_fn_qualifier_word(TokenRef t) {
  return t.is_ident("const") || t.is_ident("async") || t.is_ident("unsafe") || t.is_ident("safe") ||
         t.is_ident("extern");
}

// Token trees of the ABI at `n` (`extern` and an optional string literal).
size_t abi_size(const Parser& p, size_t n) {
  if (!p.peek_ident("extern", n)) return 0;
  TokenRef lit = p.peek(n + 1);
  if (lit.is_literal() || lit.is_group(Delimiter::None)) return 2;
  return 1;
}

// Whether a function signature starts at `n`: qualifiers in order, then
// `fn`.
bool fn_starts_at(const Parser& p, size_t n) {
  if (p.peek_ident("default", n) &&
      (is_fn_qualifier_word(p.peek(n + 1)) || p.peek_ident("fn", n + 1))) {
    ++n;
  }
  if (p.peek_ident("const", n)) ++n;
  if (p.peek_ident("async", n)) ++n;
  if (p.peek_ident("unsafe", n) || p.peek_ident("safe", n)) ++n;
  n += abi_size(p, n);
  return p.peek_ident("fn", n);
}

// `macro_rules! name` or `path!` (a simple path, walked once: paths may be
// long).
bool macro_starts_at(const Parser& p, size_t n) {
  Trees t(p);
  for (size_t k = 0; k < n; ++k) t.next();
  if (t.is_punct(':') && t.token().is_joint()) {
    t.next();
    if (!t.is_punct(':')) return false;
    t.next();
  }
  bool rules = t.token().is_ident("macro_rules");
  size_t segments = 0;
  for (;;) {
    TokenRef seg = t.token();
    if (!seg.is_ident() ||
        (is_keyword(seg.text()) && !is_path_keyword(seg) && !is_later_edition_keyword(seg))) {
      return false;
    }
    ++segments;
    t.next();
    if (!t.is_punct(':') || !t.token().is_joint()) break;
    t.next();
    if (!t.is_punct(':')) return false;
    t.next();
  }
  if (!t.is_punct('!')) return false;
  if (t.token().is_joint()) {
    Trees after = t;
    after.next();
    if (after.is_punct('=')) return false;  // `!=`
  }
  if (rules && segments == 1) {
    t.next();
    TokenRef name = t.token();
    return name.is_ident() && (!is_keyword(name.text()) || is_later_edition_keyword(name));
  }
  return true;
}

bool item_keyword_at(const Parser& p, size_t n) {
  TokenRef t = p.peek(n);
  if (!t.is_ident()) return false;
  std::string_view s = t.text();
  if (s == "fn" || s == "struct" || s == "enum" || s == "trait" || s == "impl" || s == "mod" ||
      s == "use" || s == "type" || s == "extern") {
    return true;
  }
  if (s == "const") {
    return p.peek_name(n + 1) || p.peek_ident("_", n + 1) || fn_starts_at(p, n);
  }
  if (s == "static") return p.peek_ident("mut", n + 1) || p.peek_name(n + 1);
  if (s == "async" || s == "safe") return fn_starts_at(p, n) || p.peek_ident("static", n + 1);
  if (s == "unsafe") {
    TokenRef next = p.peek(n + 1);
    return next.is_ident("impl") || next.is_ident("trait") || next.is_ident("auto") ||
           next.is_ident("static") || next.is_ident("extern") || fn_starts_at(p, n);
  }
  if (s == "union") return p.peek_name(n + 1);
  if (s == "auto") return p.peek_ident("trait", n + 1);
  if (s == "default") {
    TokenRef next = p.peek(n + 1);
    return next.is_ident("impl") || next.is_ident("type") ||
           (next.is_ident("unsafe") && p.peek_ident("impl", n + 2)) ||
           (next.is_ident("const") && !p.peek_ident("fn", n + 2) && !fn_starts_at(p, n + 1)) ||
           fn_starts_at(p, n);
  }
  return false;
}

// ---- Attributes --------------------------------------------------------------

// Path, then a delimited group (opaque) or `= expr`.
Status parse_meta_input(Parser& p) {
  if (auto path = parse_path(p, PathStyle::Module); !path) return std::move(path).error();
  if (p.peek(0).is_group() && !p.peek_group(Delimiter::None)) {
    p.bump();  // arguments, opaque
  } else if (peek_single_eq(p)) {
    p.bump();
    if (auto value = parse_expr(p); !value) return std::move(value).error();
  }
  return Ok{};
}

// The above, or `unsafe(...)` around it (`#[unsafe(no_mangle)]`).
Status parse_meta_contents(Parser& p) {
  if (!p.peek_ident("unsafe") || !p.peek_group(Delimiter::Parenthesis, 1)) {
    return parse_meta_input(p);
  }
  p.bump();
  p.enter_group();
  if (auto s = parse_meta_input(p); !s) return s;
  return p.exit_group();
}

Expected<NodeId> parse_meta(Parser& p) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  // `#[$m]` with `$m:meta`: the whole meta in an invisible group.
  if (p.peek_group(Delimiter::None) && !p.peek(1).valid()) {
    p.enter_group();
    if (auto s = parse_meta_contents(p); !s) return std::move(s).error();
    if (auto s = p.exit_group(); !s) return std::move(s).error();
  } else {
    if (auto s = parse_meta_contents(p); !s) return std::move(s).error();
  }
  return p.finish(m, NodeKind::Meta);
}

Expected<NodeId> parse_attribute(Parser& p, bool inner) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  if (!p.peek_punct('#')) return p.error("expected `#`");
  p.bump();
  if (inner) {
    if (!p.peek_punct('!')) return p.error("expected `!`");
    p.bump();
  }
  if (auto s = p.enter_group(Delimiter::Bracket, "`[`"); !s) return std::move(s).error();
  if (auto meta = parse_meta(p); !meta) return meta;
  if (auto s = p.exit_group(); !s) return std::move(s).error();
  return p.finish(m, NodeKind::Attribute);
}

// ---- Generic parameters and where clauses ----------------------------------

// The default of a const parameter: a block, a literal (negated or not), a
// plain identifier path, or an invisible group from a macro. A general
// expression would run into the closing `>`.
Expected<NodeId> parse_const_arg(Parser& p) {
  Parser::Marker m = p.start();
  TokenRef t = p.peek();
  if (t.is_group(Delimiter::Brace)) {
    if (auto block = parse_block(p); !block) return block;
    return p.finish(m, NodeKind::ExprBlock);
  }
  if (t.is_group(Delimiter::None)) {
    p.enter_group();
    if (auto e = parse_expr(p); !e) return e;
    if (auto s = p.exit_group(); !s) return std::move(s).error();
    return p.finish(m, NodeKind::ExprGroup);
  }
  if (t.is_punct('-') && p.peek_literal(1)) {
    p.bump();
    Parser::Marker lm = p.start();
    p.bump();
    p.finish(lm, NodeKind::ExprLit);
    return p.finish(m, NodeKind::ExprUnary);
  }
  if (t.is_literal() || t.is_ident("true") || t.is_ident("false")) {
    p.bump();
    return p.finish(m, NodeKind::ExprLit);
  }
  if (p.peek_name() || is_path_keyword(t) || p.peek_op("::")) {
    if (auto path = parse_path(p, PathStyle::Expression); !path) return path;
    return p.finish(m, NodeKind::ExprPath);
  }
  return p.error("expected expression");
}

Expected<NodeId> parse_generic_param(Parser& p) {
  Parser::Marker m = p.start();
  if (auto s = parse_outer_attributes(p); !s) return std::move(s).error();
  if (peek_lifetime_like(p)) {
    if (auto lt = parse_lifetime(p); !lt) return lt;
    if (peek_single_colon(p)) {
      p.bump();
      if (auto s = parse_lifetime_bounds(p); !s) return std::move(s).error();
    }
    return p.finish(m, NodeKind::LifetimeParam);
  }
  if (p.peek_ident("const")) {
    p.bump();
    if (auto s = expect_name(p); !s) return std::move(s).error();
    if (auto s = expect_punct(p, ':'); !s) return std::move(s).error();
    if (auto ty = parse_type(p); !ty) return ty;
    if (peek_single_eq(p)) {
      p.bump();
      if (auto value = parse_const_arg(p); !value) return value;
    }
    return p.finish(m, NodeKind::ConstParam);
  }
  if (!p.peek_name()) {
    Lookahead la(p);
    la.peek(false, "lifetime");
    la.peek_keyword("const");
    la.peek_ident();
    if (p.peek().is_ident()) return exprs::identifier_error(p);
    return la.error();
  }
  p.bump();
  if (peek_single_colon(p)) {
    p.bump();
    if (auto s = parse_type_bounds(p); !s) return std::move(s).error();
  }
  if (peek_single_eq(p)) {
    p.bump();
    if (auto ty = parse_type(p); !ty) return ty;
  }
  return p.finish(m, NodeKind::TypeParam);
}

Expected<NodeId> parse_where_predicate(Parser& p) {
  Parser::Marker m = p.start();
  if (peek_lifetime_like(p)) {
    if (auto lt = parse_lifetime(p); !lt) return lt;
    if (auto s = expect_punct(p, ':'); !s) return std::move(s).error();
    if (auto s = parse_lifetime_bounds(p); !s) return std::move(s).error();
    return p.finish(m, NodeKind::WherePredicate);
  }
  if (p.peek_ident("for") && p.peek_punct('<', 1)) {
    if (auto binder = parse_for_lifetimes(p); !binder) return binder;
  }
  if (auto ty = parse_type(p); !ty) return ty;
  if (!peek_single_colon(p)) return p.error("expected `:`");
  p.bump();
  if (auto s = parse_type_bounds(p); !s) return std::move(s).error();
  return p.finish(m, NodeKind::WherePredicate);
}

// Where a where clause's predicates end: the body, `;`, or `=` of a type
// alias written with the clause before its type.
bool at_where_end(const Parser& p) {
  return p.at_end() || p.peek_group(Delimiter::Brace) || p.peek_punct(';') || peek_single_eq(p);
}

// Generic parameters at `<` after `impl`, as opposed to a qualified path
// type (`impl <T as Trait>::Assoc {}`): `<>`, `<#`, `<const`, or a
// parameter name followed by what may follow one.
bool impl_generics_follow(const Parser& p) {
  if (!p.peek_punct('<')) return false;
  if (p.peek_punct('>', 1) || p.peek_punct('#', 1) || p.peek_ident("const", 1)) return true;
  size_t after = 0;
  if (p.peek_lifetime(1)) {
    after = 3;
  } else if (p.peek_name(1)) {
    after = 2;
  } else {
    return false;
  }
  return p.peek_punct('>', after) || p.peek_punct(',', after) || peek_single_colon(p, after) ||
         peek_single_eq(p, after);
}

// ---- Signatures ----------------------------------------------------------------

// `&'a mut self`, `mut self`, `self` (not `self::path`).
bool receiver_starts_at(const Parser& p, size_t n) {
  if (p.peek_punct('&', n)) {
    ++n;
    if (p.peek_lifetime(n)) {
      n += 2;
    } else if (peek_lifetime_like(p, n)) {
      ++n;
    }
  }
  if (p.peek_ident("mut", n)) ++n;
  return p.peek_ident("self", n) && !p.peek_op("::", n + 1);
}

Expected<NodeId> parse_receiver(Parser& p, Parser::Marker m) {
  if (p.peek_punct('&')) {
    p.bump();
    if (peek_lifetime_like(p)) {
      if (auto lt = parse_lifetime(p); !lt) return lt;
    }
  }
  if (p.peek_ident("mut")) p.bump();
  p.bump();  // `self`
  if (peek_single_colon(p)) {
    p.bump();
    if (auto ty = parse_type(p); !ty) return ty;
  }
  return p.finish(m, NodeKind::Receiver);
}

// Whether the parameter at the cursor is `pattern: type` rather than a
// bare type: a single `:` among its top-level token trees, before the `,`
// that ends it. Groups are single trees, so `(a, b): T` counts, and a type
// has no single `:` outside groups. Deciding by a scan instead of a
// speculative pattern parse keeps every parameter parsed once.
bool param_has_name(const Parser& p) {
  for (Trees t(p); t.valid(); t.next()) {
    if (t.is_punct(',')) return false;
    if (t.is_punct(':')) {
      if (!t.token().is_joint()) return true;
      t.next();
      if (!t.is_punct(':')) return true;
    }
  }
  return false;
}

Expected<NodeId> parse_param(Parser& p, ItemContext ctx) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  if (auto s = parse_outer_attributes(p); !s) return std::move(s).error();
  if (p.peek_op("...")) {
    p.bump_op("...");
    return p.finish(m, NodeKind::Variadic);
  }
  if (receiver_starts_at(p, 0)) return parse_receiver(p, m);

  // Edition 2015 trait items may leave parameters unnamed: `fn f(u8);`.
  if (ctx == ItemContext::Trait && !param_has_name(p)) {
    if (auto ty = parse_type(p); !ty) return ty;
    return p.finish(m, NodeKind::Param);
  }
  if (auto pat = parse_pattern_no_top_alt(p); !pat) return pat;
  if (!peek_single_colon(p)) return p.error("expected `:`");
  p.bump();
  if (p.peek_op("...")) {
    p.bump_op("...");
    return p.finish(m, NodeKind::Variadic);
  }
  if (auto ty = parse_type(p); !ty) return ty;
  return p.finish(m, NodeKind::Param);
}

Status parse_param_list(Parser& p, ItemContext ctx) {
  Parser::Marker m = p.start();
  if (auto s = p.enter_group(Delimiter::Parenthesis, "`(`"); !s) return s;
  while (!p.at_end()) {
    if (auto param = parse_param(p, ctx); !param) return std::move(param).error();
    if (p.at_end()) break;
    if (!p.peek_punct(',')) return p.error("expected `,`");
    p.bump();
  }
  if (auto s = p.exit_group(); !s) return s;
  p.finish(m, NodeKind::ParamList);
  return Ok{};
}

Status parse_abi(Parser& p) {
  Parser::Marker m = p.start();
  p.bump();  // `extern`
  TokenRef t = p.peek();
  if (t.is_literal() && (t.lit_kind() == LitKind::Str || t.lit_kind() == LitKind::RawStr)) {
    p.bump();
  } else if (t.is_group(Delimiter::None) && group_size(t) == 1 && group_token(t, 0).is_literal()) {
    p.bump();  // `$abi:literal`
  }
  p.finish(m, NodeKind::Abi);
  return Ok{};
}

Expected<NodeId> parse_signature_in(Parser& p, ItemContext ctx) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  if (p.peek_ident("default") && (is_fn_qualifier_word(p.peek(1)) || p.peek_ident("fn", 1))) {
    p.bump();
  }
  if (p.peek_ident("const")) p.bump();
  if (p.peek_ident("async")) p.bump();
  if (p.peek_ident("unsafe")) {
    p.bump();
  } else if (p.peek_ident("safe") && (p.peek_ident("fn", 1) || p.peek_ident("extern", 1))) {
    p.bump();
  }
  if (p.peek_ident("extern")) {
    if (auto s = parse_abi(p); !s) return std::move(s).error();
  }
  if (!p.peek_ident("fn")) return p.error("expected `fn`");
  p.bump();
  if (auto s = expect_name(p); !s) return std::move(s).error();
  if (p.peek_punct('<')) {
    if (auto generics = parse_generic_params(p); !generics) return generics;
  }
  if (auto s = parse_param_list(p, ctx); !s) return std::move(s).error();
  if (p.peek_op("->")) {
    Parser::Marker rm = p.start();
    p.bump_op("->");
    if (auto ty = parse_type(p); !ty) return ty;
    p.finish(rm, NodeKind::ReturnType);
  }
  if (p.peek_ident("where")) {
    if (auto where = parse_where_clause(p); !where) return where;
  }
  return p.finish(m, NodeKind::Signature);
}

// ---- Item bodies ---------------------------------------------------------------

Expected<NodeId> parse_item_in(Parser& p, ItemContext ctx);

// Items to the end of the current group (or input), after inner attributes.
Status parse_items_to_end(Parser& p, ItemContext ctx) {
  if (auto s = parse_inner_attributes(p); !s) return s;
  while (!p.at_end()) {
    if (auto item = parse_item_in(p, ctx); !item) return std::move(item).error();
  }
  return Ok{};
}

// `{ inner attributes, items }` as an entered group of the open node.
Status parse_item_group(Parser& p, ItemContext ctx) {
  if (auto s = p.enter_group(Delimiter::Brace, "`{`"); !s) return s;
  if (auto s = parse_items_to_end(p, ctx); !s) return s;
  return p.exit_group();
}

// Attribute* Visibility (IDENT `:`)? Type, for named (`named`) or tuple
// fields.
Status parse_field(Parser& p, bool named) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  if (auto s = parse_outer_attributes(p); !s) return s;
  if (auto vis = parse_visibility(p); !vis) return std::move(vis).error();
  if (named) {
    if (auto s = expect_name(p); !s) return s;
    if (auto s = expect_punct(p, ':'); !s) return s;
  }
  if (auto ty = parse_type(p); !ty) return std::move(ty).error();
  p.finish(m, NodeKind::FieldDef);
  return Ok{};
}

// `{ field, ... }` or `( field, ... )`, entered.
Status parse_fields(Parser& p, Delimiter d) {
  bool named = d == Delimiter::Brace;
  if (auto s = p.enter_group(d, named ? "`{`" : "`(`"); !s) return s;
  while (!p.at_end()) {
    if (auto s = parse_field(p, named); !s) return s;
    if (p.at_end()) break;
    if (!p.peek_punct(',')) return p.error("expected `,`");
    p.bump();
  }
  return p.exit_group();
}

Status parse_generics_opt(Parser& p) {
  if (!p.peek_punct('<')) return Ok{};
  if (auto generics = parse_generic_params(p); !generics) return std::move(generics).error();
  return Ok{};
}

Status parse_where_opt(Parser& p) {
  if (!p.peek_ident("where")) return Ok{};
  if (auto where = parse_where_clause(p); !where) return std::move(where).error();
  return Ok{};
}

Expected<NodeId> parse_struct(Parser& p, Parser::Marker m) {
  p.bump();  // `struct`
  if (auto s = expect_name(p); !s) return std::move(s).error();
  if (auto s = parse_generics_opt(p); !s) return std::move(s).error();
  if (p.peek_group(Delimiter::Parenthesis)) {
    if (auto s = parse_fields(p, Delimiter::Parenthesis); !s) return std::move(s).error();
    if (auto s = parse_where_opt(p); !s) return std::move(s).error();
    if (auto s = expect_semi(p); !s) return std::move(s).error();
    return p.finish(m, NodeKind::ItemStruct);
  }
  if (auto s = parse_where_opt(p); !s) return std::move(s).error();
  if (p.peek_punct(';')) {
    p.bump();
    return p.finish(m, NodeKind::ItemStruct);
  }
  if (!p.peek_group(Delimiter::Brace)) {
    Lookahead la(p);
    la.peek(false, "`{`");
    la.peek(false, "`(`");
    la.peek_punct(';');
    return la.error();
  }
  if (auto s = parse_fields(p, Delimiter::Brace); !s) return std::move(s).error();
  return p.finish(m, NodeKind::ItemStruct);
}

Expected<NodeId> parse_union(Parser& p, Parser::Marker m) {
  p.bump();  // `union`
  if (auto s = expect_name(p); !s) return std::move(s).error();
  if (auto s = parse_generics_opt(p); !s) return std::move(s).error();
  if (auto s = parse_where_opt(p); !s) return std::move(s).error();
  if (auto s = parse_fields(p, Delimiter::Brace); !s) return std::move(s).error();
  return p.finish(m, NodeKind::ItemUnion);
}

Status parse_variant(Parser& p) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  auto s = parse_outer_attributes(p);
  if (!s) return s;
  if (auto vis = parse_visibility(p); !vis) return std::move(vis).error();
  s = expect_name(p);
  if (!s) return s;
  if (p.peek_group(Delimiter::Brace)) {
    s = parse_fields(p, Delimiter::Brace);
  } else if (p.peek_group(Delimiter::Parenthesis)) {
    s = parse_fields(p, Delimiter::Parenthesis);
  }
  if (!s) return s;
  if (peek_single_eq(p)) {
    p.bump();
    if (auto value = parse_expr(p); !value) return std::move(value).error();
  }
  p.finish(m, NodeKind::Variant);
  return Ok{};
}

Expected<NodeId> parse_enum(Parser& p, Parser::Marker m) {
  p.bump();  // `enum`
  if (auto s = expect_name(p); !s) return std::move(s).error();
  if (auto s = parse_generics_opt(p); !s) return std::move(s).error();
  if (auto s = parse_where_opt(p); !s) return std::move(s).error();
  if (auto s = p.enter_group(Delimiter::Brace, "`{`"); !s) return std::move(s).error();
  while (!p.at_end()) {
    if (auto s = parse_variant(p); !s) return std::move(s).error();
    if (p.at_end()) break;
    if (!p.peek_punct(',')) return p.error("expected `,`");
    p.bump();
  }
  if (auto s = p.exit_group(); !s) return std::move(s).error();
  return p.finish(m, NodeKind::ItemEnum);
}

// `unsafe`? `auto`? `trait` ...: a trait, or a trait alias (`trait A = B;`).
Expected<NodeId> parse_trait(Parser& p, Parser::Marker m) {
  if (p.peek_ident("unsafe")) p.bump();
  if (p.peek_ident("auto")) p.bump();
  p.bump();  // `trait`
  if (auto s = expect_name(p); !s) return std::move(s).error();
  if (auto s = parse_generics_opt(p); !s) return std::move(s).error();
  if (peek_single_eq(p)) {
    p.bump();
    if (auto s = parse_type_bounds(p); !s) return std::move(s).error();
    if (auto s = parse_where_opt(p); !s) return std::move(s).error();
    if (auto s = expect_semi(p); !s) return std::move(s).error();
    return p.finish(m, NodeKind::ItemTraitAlias);
  }
  if (peek_single_colon(p)) {
    p.bump();
    if (auto s = parse_type_bounds(p); !s) return std::move(s).error();
  }
  if (auto s = parse_where_opt(p); !s) return std::move(s).error();
  if (auto s = parse_item_group(p, ItemContext::Trait); !s) return std::move(s).error();
  return p.finish(m, NodeKind::ItemTrait);
}

Expected<NodeId> parse_impl(Parser& p, Parser::Marker m) {
  if (p.peek_ident("default")) p.bump();
  if (p.peek_ident("unsafe")) p.bump();
  p.bump();  // `impl`
  if (impl_generics_follow(p)) {
    if (auto generics = parse_generic_params(p); !generics) return generics;
  }
  // `impl const Trait for T` (nightly).
  if (p.peek_ident("const") && !p.peek_group(Delimiter::Brace, 1)) p.bump();
  // A negative impl, `impl !Send for T {}`, unless the `!` is the whole
  // type (`impl ! {}`, an inherent impl of the never type).
  if (p.peek_punct('!') && !p.peek_group(Delimiter::Brace, 1) && !p.peek_ident("where", 1)) {
    p.bump();
  }
  if (auto ty = parse_type(p); !ty) return ty;
  if (p.peek_ident("for")) {
    p.bump();
    if (auto self_ty = parse_type(p); !self_ty) return self_ty;
  }
  if (auto s = parse_where_opt(p); !s) return std::move(s).error();
  if (auto s = parse_item_group(p, ItemContext::Impl); !s) return std::move(s).error();
  return p.finish(m, NodeKind::ItemImpl);
}

Expected<NodeId> parse_mod(Parser& p, Parser::Marker m) {
  p.bump();  // `mod`
  if (auto s = expect_name(p); !s) return std::move(s).error();
  if (p.peek_punct(';')) {
    p.bump();
    return p.finish(m, NodeKind::ItemMod);
  }
  if (!p.peek_group(Delimiter::Brace)) {
    Lookahead la(p);
    la.peek_punct(';');
    la.peek(false, "`{`");
    return la.error();
  }
  if (auto s = parse_item_group(p, ItemContext::Module); !s) return std::move(s).error();
  return p.finish(m, NodeKind::ItemMod);
}

// ---- Use trees -------------------------------------------------------------------

bool peek_use_segment(const Parser& p, size_t n = 0) {
  return p.peek_name(n) || is_path_keyword(p.peek(n));
}

// `a::b::c` of a use tree, stopping before a `::` followed by `*` or `{`.
Status parse_use_path(Parser& p) {
  Parser::Marker m = p.start();
  if (p.peek_op("::")) p.bump_op("::");
  for (;;) {
    Parser::Marker sm = p.start();
    p.bump();
    p.finish(sm, NodeKind::PathSegment);
    if (!p.peek_op("::") || !peek_use_segment(p, 2)) break;
    p.bump_op("::");
  }
  p.finish(m, NodeKind::Path);
  return Ok{};
}

Expected<NodeId> parse_use_tree(Parser& p) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  bool after_path = false;
  if (peek_use_segment(p) || (p.peek_op("::") && peek_use_segment(p, 2))) {
    if (auto s = parse_use_path(p); !s) return std::move(s).error();
    if (!p.peek_op("::")) {
      if (p.peek_ident("as")) {
        p.bump();
        if (auto s = expect_name_or_underscore(p); !s) return std::move(s).error();
      }
      return p.finish(m, NodeKind::UseTree);
    }
    after_path = true;
  }
  if (p.peek_op("::")) {
    p.bump_op("::");
  } else if (after_path) {
    return p.error("expected `::`");
  }
  if (p.peek_punct('*')) {
    p.bump();
    return p.finish(m, NodeKind::UseTree);
  }
  if (!p.peek_group(Delimiter::Brace)) {
    if (p.peek().is_ident() && !after_path) return exprs::identifier_error(p);
    Lookahead la(p);
    if (!after_path) la.peek(false, "identifier");
    la.peek_punct('*');
    la.peek(false, "`{`");
    return la.error();
  }
  p.enter_group();
  while (!p.at_end()) {
    if (auto tree = parse_use_tree(p); !tree) return tree;
    if (p.at_end()) break;
    if (!p.peek_punct(',')) return p.error("expected `,`");
    p.bump();
  }
  if (auto s = p.exit_group(); !s) return std::move(s).error();
  return p.finish(m, NodeKind::UseTree);
}

Expected<NodeId> parse_use(Parser& p, Parser::Marker m) {
  p.bump();  // `use`
  if (auto tree = parse_use_tree(p); !tree) return tree;
  if (auto s = expect_semi(p); !s) return std::move(s).error();
  return p.finish(m, NodeKind::ItemUse);
}

// ---- Constants, statics, type aliases, extern ------------------------------------

// `:` Type (`=` Expr)? `;`: what follows the name of a const or static.
Status parse_typed_value(Parser& p) {
  if (auto s = expect_punct(p, ':'); !s) return s;
  if (auto ty = parse_type(p); !ty) return std::move(ty).error();
  if (peek_single_eq(p)) {
    p.bump();
    if (auto value = parse_expr(p); !value) return std::move(value).error();
  }
  return expect_semi(p);
}

// `const` (IDENT | `_`) `:` Type (`=` Expr)? `;`
Expected<NodeId> parse_const(Parser& p, Parser::Marker m, NodeKind kind) {
  p.bump();  // `const`
  auto s = expect_name_or_underscore(p);
  if (s) s = parse_typed_value(p);
  if (!s) return std::move(s).error();
  return p.finish(m, kind);
}

// (`safe`|`unsafe`)? `static` `mut`? IDENT `:` Type (`=` Expr)? `;`
Expected<NodeId> parse_static(Parser& p, Parser::Marker m, NodeKind kind) {
  if (p.peek_ident("safe") || p.peek_ident("unsafe")) p.bump();
  p.bump();  // `static`
  if (p.peek_ident("mut")) p.bump();
  auto s = expect_name(p);
  if (s) s = parse_typed_value(p);
  if (!s) return std::move(s).error();
  return p.finish(m, kind);
}

// `type` IDENT GenericParams? (`:` bounds)? WhereClause? (`=` Type)?
// WhereClause? `;`
Expected<NodeId> parse_type_alias(Parser& p, Parser::Marker m, NodeKind kind) {
  p.bump();  // `type`
  if (auto s = expect_name(p); !s) return std::move(s).error();
  if (auto s = parse_generics_opt(p); !s) return std::move(s).error();
  if (peek_single_colon(p)) {
    p.bump();
    if (auto s = parse_type_bounds(p); !s) return std::move(s).error();
  }
  if (auto s = parse_where_opt(p); !s) return std::move(s).error();
  if (peek_single_eq(p)) {
    p.bump();
    if (auto ty = parse_type(p); !ty) return ty;
    if (auto s = parse_where_opt(p); !s) return std::move(s).error();
  }
  if (auto s = expect_semi(p); !s) return std::move(s).error();
  return p.finish(m, kind);
}

Expected<NodeId> parse_extern_crate(Parser& p, Parser::Marker m) {
  p.bump();  // `extern`
  p.bump();  // `crate`
  if (p.peek_ident("self")) {
    p.bump();
  } else {
    if (auto s = expect_name(p); !s) return std::move(s).error();
  }
  if (p.peek_ident("as")) {
    p.bump();
    if (auto s = expect_name_or_underscore(p); !s) return std::move(s).error();
  }
  if (auto s = expect_semi(p); !s) return std::move(s).error();
  return p.finish(m, NodeKind::ItemExternCrate);
}

Expected<NodeId> parse_foreign_mod(Parser& p, Parser::Marker m) {
  if (p.peek_ident("unsafe")) p.bump();
  if (auto s = parse_abi(p); !s) return std::move(s).error();
  if (auto s = parse_item_group(p, ItemContext::Foreign); !s) return std::move(s).error();
  return p.finish(m, NodeKind::ItemForeignMod);
}

// Path `!` IDENT? group `;`?  (`;` required unless braced)
Expected<NodeId> parse_macro_item(Parser& p, Parser::Marker m) {
  bool rules = p.peek_ident("macro_rules") && p.peek_punct('!', 1);
  if (auto path = parse_path(p, PathStyle::Module); !path) return path;
  if (auto s = expect_punct(p, '!'); !s) return std::move(s).error();
  if (rules) {
    if (auto s = expect_name(p); !s) return std::move(s).error();
  }
  TokenRef body = p.peek();
  if (!body.is_group() || body.is_group(Delimiter::None)) {
    return p.error("expected one of: `(`, `[`, `{`");
  }
  p.bump();
  if (body.is_group(Delimiter::Brace)) {
    if (p.peek_punct(';')) p.bump();
  } else {
    if (auto s = expect_semi(p); !s) return std::move(s).error();
  }
  return p.finish(m, NodeKind::ItemMacro);
}

// A function: the signature and a body or `;`, as the context allows.
Expected<NodeId> parse_fn_rest(Parser& p, Parser::Marker m, ItemContext ctx) {
  if (auto sig = parse_signature_in(p, ctx); !sig) return sig;
  switch (ctx) {
    case ItemContext::Trait:
      if (p.peek_punct(';')) {
        p.bump();
      } else {
        auto body = parse_block(p);
        if (!body) return body;
      }
      return p.finish(m, NodeKind::TraitItemFn);
    case ItemContext::Foreign:
      // A body here is refused only after parsing, and an attribute macro
      // on the enclosing item may take it away first.
      if (p.peek_block()) {
        if (auto body = parse_block(p); !body) return body;
      } else {
        if (auto s = expect_semi(p); !s) return std::move(s).error();
      }
      return p.finish(m, NodeKind::ForeignItemFn);
    case ItemContext::Module:
    case ItemContext::Impl:
      break;
  }
  if (p.peek_punct(';')) {
    p.bump();
    return p.finish(m, NodeKind::ItemFnDecl);
  }
  if (auto body = parse_block(p); !body) return body;
  return p.finish(m, NodeKind::ItemFn);
}

// An item substituted by a declarative macro (`$i:item`): the invisible
// group becomes an element of the item, after any attributes before it.
Expected<NodeId> parse_grouped_item(Parser& p, Parser::Marker m, ItemContext ctx) {
  p.enter_group();
  auto item = parse_item_in(p, ctx);
  if (!item) return item;
  if (auto s = p.exit_group(); !s) return std::move(s).error();
  return p.absorb(m, *item);
}

// What follows attributes and visibility.
Expected<NodeId> parse_item_kind(Parser& p, Parser::Marker m, ItemContext ctx) {
  TokenRef t = p.peek();
  const bool assoc = ctx == ItemContext::Trait || ctx == ItemContext::Impl;
  const bool foreign = ctx == ItemContext::Foreign;

  // Items every context has.
  if (p.peek_ident("const") && (p.peek_ident("_", 1) || (p.peek_name(1) && !fn_starts_at(p, 0)))) {
    if (foreign) return p.error("expected item");
    return parse_const(p, m, assoc ? NodeKind::AssocConst : NodeKind::ItemConst);
  }
  if (p.peek_ident("default") && p.peek_ident("const", 1) && !fn_starts_at(p, 0)) {
    p.bump();
    return parse_const(p, m, assoc ? NodeKind::AssocConst : NodeKind::ItemConst);
  }
  if (t.is_ident("type") || (t.is_ident("default") && p.peek_ident("type", 1))) {
    if (t.is_ident("default")) p.bump();
    NodeKind kind = assoc     ? NodeKind::AssocType
                    : foreign ? NodeKind::ForeignType
                              : NodeKind::ItemType;
    return parse_type_alias(p, m, kind);
  }
  if (t.is_ident("static") ||
      ((t.is_ident("safe") || t.is_ident("unsafe")) && p.peek_ident("static", 1))) {
    if (assoc) return p.error("expected item");
    return parse_static(p, m, foreign ? NodeKind::ForeignStatic : NodeKind::ItemStatic);
  }
  if (fn_starts_at(p, 0) &&
      !(p.peek_ident("extern") && p.peek_group(Delimiter::Brace, abi_size(p, 0)))) {
    return parse_fn_rest(p, m, ctx);
  }
  if (ctx != ItemContext::Module) return p.error("expected item");

  // Module items.
  std::string_view s = t.is_ident() ? t.text() : std::string_view();
  if (s == "struct") return parse_struct(p, m);
  if (s == "enum") return parse_enum(p, m);
  if (s == "union" && p.peek_name(1)) return parse_union(p, m);
  if (s == "trait" || (s == "auto" && p.peek_ident("trait", 1)) ||
      (s == "unsafe" &&
       (p.peek_ident("trait", 1) || (p.peek_ident("auto", 1) && p.peek_ident("trait", 2))))) {
    return parse_trait(p, m);
  }
  if (s == "impl" || (s == "unsafe" && p.peek_ident("impl", 1)) ||
      (s == "default" &&
       (p.peek_ident("impl", 1) || (p.peek_ident("unsafe", 1) && p.peek_ident("impl", 2))))) {
    return parse_impl(p, m);
  }
  if (s == "mod") return parse_mod(p, m);
  if (s == "use") return parse_use(p, m);
  if (s == "extern" && p.peek_ident("crate", 1)) return parse_extern_crate(p, m);
  if (s == "extern" || (s == "unsafe" && p.peek_ident("extern", 1))) {
    return parse_foreign_mod(p, m);
  }
  return p.error("expected item");
}

Expected<NodeId> parse_item_in(Parser& p, ItemContext ctx) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  auto s = parse_outer_attributes(p);
  if (!s) return std::move(s).error();
  if (p.peek_group(Delimiter::None) && !is_visibility_group(p.peek())) {
    return parse_grouped_item(p, m, ctx);
  }
  if (macro_starts_at(p, 0)) return parse_macro_item(p, m);
  // Trait items take no visibility; one written there is kept only if
  // present (a macro's empty `$vis` included).
  if (ctx != ItemContext::Trait || visibility_size(p, 0) > 0) {
    if (auto vis = parse_visibility(p); !vis) return std::move(vis).error();
  }
  if (p.at_end()) return p.error("expected item");
  return parse_item_kind(p, m, ctx);
}

}  // namespace

// ---- Attributes and visibility ---------------------------------------------------

bool peek_outer_attribute(const Parser& p) {
  return p.peek_punct('#') && p.peek_group(Delimiter::Bracket, 1);
}

bool peek_inner_attribute(const Parser& p) {
  return p.peek_punct('#') && p.peek_punct('!', 1) && p.peek_group(Delimiter::Bracket, 2);
}

Expected<NodeId> parse_outer_attribute(Parser& p) {
  return parse_attribute(p, false);
}

Status parse_outer_attributes(Parser& p) {
  while (peek_outer_attribute(p)) {
    if (auto a = parse_attribute(p, false); !a) return std::move(a).error();
  }
  return Ok{};
}

Status parse_inner_attributes(Parser& p) {
  while (peek_inner_attribute(p)) {
    if (auto a = parse_attribute(p, true); !a) return std::move(a).error();
  }
  return Ok{};
}

Expected<NodeId> parse_visibility(Parser& p) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  bool grouped = is_visibility_group(p.peek());
  if (grouped) p.enter_group();
  if (p.peek_ident("pub")) {
    p.bump();
    if (is_restriction_group(p.peek())) {
      p.enter_group();
      if (p.peek_ident("in")) {
        p.bump();
        if (auto path = parse_path(p, PathStyle::Module); !path) return path;
      } else {
        p.bump();  // `crate`, `self` or `super`
      }
      if (auto s = p.exit_group(); !s) return std::move(s).error();
    }
  }
  if (grouped) {
    if (auto s = p.exit_group(); !s) return std::move(s).error();
  }
  return p.finish(m, NodeKind::Visibility);
}

// ---- Items -------------------------------------------------------------------------

Expected<NodeId> parse_file(Parser& p) {
  Parser::Marker m = p.start();
  if (auto s = parse_items_to_end(p, ItemContext::Module); !s) return std::move(s).error();
  return p.finish(m, NodeKind::File);
}

Expected<NodeId> parse_item(Parser& p) {
  return parse_item_in(p, ItemContext::Module);
}

bool peek_item_start(const Parser& p) {
  // Past the outer attributes, counted in one walk.
  size_t n = 0;
  for (Trees t(p); t.is_punct('#'); n += 2) {
    t.next();
    if (!t.token().is_group(Delimiter::Bracket)) break;
    t.next();
  }
  size_t vis = visibility_size(p, n);
  if (vis == 0 && macro_starts_at(p, n)) return true;
  return item_keyword_at(p, n + vis);
}

Expected<NodeId> parse_fn_item(Parser& p) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  if (auto s = parse_outer_attributes(p); !s) return std::move(s).error();
  if (auto vis = parse_visibility(p); !vis) return std::move(vis).error();
  // The function may be a trait method of edition 2015, whose parameters
  // may go unnamed; nothing else in a signature depends on its context.
  if (auto sig = parse_signature_in(p, ItemContext::Trait); !sig) return sig;
  if (auto body = parse_block(p); !body) return body;
  return p.finish(m, NodeKind::ItemFn);
}

Expected<NodeId> parse_signature(Parser& p) {
  return parse_signature_in(p, ItemContext::Trait);
}

Expected<NodeId> parse_generic_params(Parser& p) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  if (auto s = expect_punct(p, '<'); !s) return std::move(s).error();
  while (!p.peek_punct('>')) {
    if (p.at_end()) return p.error("expected `>`");
    if (auto param = parse_generic_param(p); !param) return param;
    if (p.peek_punct(',')) {
      p.bump();
    } else if (!p.peek_punct('>')) {
      return p.error("expected `,` or `>`");
    }
  }
  p.bump();  // `>`
  return p.finish(m, NodeKind::GenericParams);
}

Expected<NodeId> parse_where_clause(Parser& p) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  if (!p.peek_ident("where")) return p.error("expected `where`");
  p.bump();
  while (!at_where_end(p)) {
    if (auto pred = parse_where_predicate(p); !pred) return pred;
    if (!p.peek_punct(',')) break;
    p.bump();
  }
  return p.finish(m, NodeKind::WhereClause);
}

}  // namespace syntax

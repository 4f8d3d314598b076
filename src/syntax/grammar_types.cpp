// Paths, generic arguments, types, bounds and lifetimes.
//
// Decisions are made by peeking at a few tokens; nothing is parsed twice.
// Where a generic argument `Name<...>` turns out to be a type rather than an
// associated binding, the segment already built is wrapped with `precede()`
// instead of re-parsed, so nested arguments cost linear time.
#include <string>
#include <string_view>

#include "syntax/grammar.h"
#include "syntax/grammar_types_detail.h"

namespace syntax {

namespace {

using Marker = Parser::Marker;
using types::first_in_group;
using types::identifier_error;
using types::peek_segment_ident;
using types::peek_single_colon;

// `=` that is not the start of `==` or `=>`.
bool peek_plain_eq(const Parser& p, size_t n = 0) {
  return p.peek_punct('=', n) && !p.peek_op("==", n) && !p.peek_op("=>", n);
}

// Invisible groups holding a lifetime (`$l:lifetime`), possibly nested.
bool peek_lifetime_group(const Parser& p, size_t n) {
  TokenRef g = p.peek(n);
  if (!g.is_group(Delimiter::None)) return false;
  for (;;) {
    if (g.index() + 1 >= g.end()) return false;
    TokenRef q(g.buffer(), g.index() + 1);
    if (q.is_group(Delimiter::None)) {
      g = q;
      continue;
    }
    if (!q.is_punct('\'') || !q.is_joint()) return false;
    return q.end() < g.end() && TokenRef(q.buffer(), q.end()).is_ident();
  }
}

bool peek_lifetime_or_group(const Parser& p, size_t n = 0) {
  return p.peek_lifetime(n) || peek_lifetime_group(p, n);
}

// Token trees a lifetime at `n` takes.
size_t lifetime_width(const Parser& p, size_t n) {
  return p.peek_lifetime(n) ? 2 : 1;
}

bool peek_string_literal(const Parser& p) {
  TokenRef t = p.peek();
  if (!t.is_literal()) return false;
  LitKind k = t.lit_kind();
  return k == LitKind::Str || k == LitKind::RawStr;
}

// A token that can begin a bound.
bool peek_bound_start(const Parser& p) {
  if (peek_lifetime_or_group(p)) return true;
  TokenRef t = p.peek();
  if (t.is_punct('?') || t.is_ident("for") || t.is_ident("use")) return true;
  if (t.is_group(Delimiter::Parenthesis) || t.is_group(Delimiter::None)) return true;
  return p.peek_op("::") || peek_segment_ident(p);
}

Expected<NodeId> parse_type_impl(Parser& p, bool allow_plus);

// Whether `dyn` at the cursor begins a trait object rather than naming a
// type, as rustc decides it for edition 2015, where `dyn` is an ordinary
// name: a bound must follow, and not `::` or `<` (`dyn::Trait`,
// `dyn<T>` are paths). Later editions read `dyn ::a::Trait` as an object;
// read as the path `dyn::a::Trait` it keeps its tokens and only the node's
// kind differs, which nothing that takes a parameter or return type apart
// looks at, so the one reading serves every edition.
bool dyn_starts_object(const Parser& p) {
  if (p.peek_op("::", 1) || p.peek_punct('<', 1)) return false;
  TokenRef next = p.peek(1);
  return peek_lifetime_or_group(p, 1) || next.is_punct('?') || next.is_ident("for") ||
         next.is_group(Delimiter::Parenthesis) || next.is_group(Delimiter::None) ||
         peek_segment_ident(p, 1);
}

// ---- Paths ----------------------------------------------------------------

// `(Type, ...) -> Type` after a segment identifier (`Fn(u8) -> u8`).
Expected<NodeId> parse_parenthesized_args(Parser& p) {
  Marker m = p.start();
  p.enter_group();
  while (!p.at_end()) {
    if (auto ty = parse_type(p); !ty) return ty;
    if (p.at_end()) break;
    if (!p.peek_punct(',')) {
      Lookahead la(p);
      la.peek_punct(',');
      la.peek_punct(')');
      return la.error();
    }
    p.bump();
  }
  if (auto s = p.exit_group(); !s) return std::move(s).error();
  if (p.peek_op("->")) {
    Marker r = p.start();
    p.bump_op("->");
    if (auto ret = parse_type_no_bounds(p); !ret) return ret;
    p.finish(r, NodeKind::ReturnType);
  }
  return p.finish(m, NodeKind::ParenthesizedArgs);
}

// Generic arguments of the segment whose identifier was just read, if any.
Status parse_segment_args(Parser& p, PathStyle style) {
  if (style == PathStyle::Module) return Ok{};
  bool turbofish = p.peek_op("::") && p.peek_punct('<', 2);
  if (style == PathStyle::Expression) {
    if (!turbofish) return Ok{};
    p.bump_op("::");
    auto a = parse_generic_args(p);
    if (!a) return std::move(a).error();
    return Ok{};
  }
  bool paren_after_colons = p.peek_op("::") && p.peek_group(Delimiter::Parenthesis, 2);
  if (turbofish || paren_after_colons) p.bump_op("::");
  // `x as u32 <= y` compares: `<=` opens no arguments (a plain `<` after a
  // cast does, as in rustc).
  if (p.peek_punct('<') && !p.peek_op("<=")) {
    if (auto a = parse_generic_args(p); !a) return std::move(a).error();
  } else if (p.peek_group(Delimiter::Parenthesis)) {
    if (auto a = parse_parenthesized_args(p); !a) return std::move(a).error();
  }
  return Ok{};
}

Expected<NodeId> parse_path_segment(Parser& p, PathStyle style) {
  if (!peek_segment_ident(p)) return identifier_error(p);
  Marker m = p.start();
  p.bump();
  if (auto s = parse_segment_args(p, style); !s) return std::move(s).error();
  return p.finish(m, NodeKind::PathSegment);
}

// `:: segment` repeated, as elements of the open Path node. A module path
// stops before `::` that no segment follows (`a::{b, c}`, `a::*` in `use`).
Status parse_path_tail(Parser& p, PathStyle style) {
  while (p.peek_op("::")) {
    if (!peek_segment_ident(p, 2)) {
      if (style == PathStyle::Module) return Ok{};
      p.bump_op("::");
      return identifier_error(p);
    }
    p.bump_op("::");
    if (auto seg = parse_path_segment(p, style); !seg) return std::move(seg).error();
  }
  return Ok{};
}

// ---- Bounds ---------------------------------------------------------------

// `use<'a, T, Self>`, the capture list of `impl Trait`.
Status parse_use_bound_args(Parser& p) {
  p.bump();  // `use`
  if (!p.peek_punct('<')) return p.error("expected `<`");
  p.bump();
  while (!p.peek_punct('>')) {
    if (peek_lifetime_or_group(p)) {
      if (auto lt = parse_lifetime(p); !lt) return std::move(lt).error();
    } else if (p.peek_name() || p.peek_ident("Self")) {
      p.bump();
    } else {
      Lookahead la(p);
      la.peek(false, "lifetime");
      la.peek_ident();
      la.peek_punct('>');
      return la.error();
    }
    if (p.peek_punct(',')) {
      p.bump();
    } else if (!p.peek_punct('>')) {
      Lookahead la(p);
      la.peek_punct(',');
      la.peek_punct('>');
      return la.error();
    }
  }
  p.bump();  // `>`
  return Ok{};
}

// `?`? ForLifetimes? Path, as elements of the open TypeBound.
Status parse_trait_bound_body(Parser& p) {
  if (p.peek_punct('?')) p.bump();
  if (p.peek_ident("for")) {
    if (auto f = parse_for_lifetimes(p); !f) return std::move(f).error();
  }
  if (auto path = parse_path(p, PathStyle::Type); !path) return std::move(path).error();
  return Ok{};
}

// One bound. `?Trait` is accepted in every list of bounds, as by rustc's
// parser: `&(impl AsRef<str> + ?Sized)` is a valid parameter type, and where
// a `?` bound is refused (trait objects) the compiler says so itself.
Expected<NodeId> parse_type_bound(Parser& p) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Marker m = p.start();
  if (peek_lifetime_or_group(p)) {
    if (auto lt = parse_lifetime(p); !lt) return lt;
  } else if (p.peek_ident("use")) {
    if (auto s = parse_use_bound_args(p); !s) return std::move(s).error();
  } else if (p.peek_group(Delimiter::Parenthesis)) {
    p.enter_group();
    if (auto s = parse_trait_bound_body(p); !s) return std::move(s).error();
    if (auto s = p.exit_group(); !s) return std::move(s).error();
  } else if (p.peek_punct('?') || p.peek_ident("for") || p.peek_op("::") || peek_segment_ident(p) ||
             p.peek_group(Delimiter::None)) {
    if (auto s = parse_trait_bound_body(p); !s) return std::move(s).error();
  } else {
    return p.error("expected bound");
  }
  return p.finish(m, NodeKind::TypeBound);
}

// `+ bound` repeated after a first bound; a trailing `+` is allowed.
Status parse_bounds_tail(Parser& p) {
  while (p.peek_punct('+')) {
    p.bump();
    if (!peek_bound_start(p)) break;
    if (auto b = parse_type_bound(p); !b) return std::move(b).error();
  }
  return Ok{};
}

// The bounds of `impl` and `dyn`: one at least, more only with `allow_plus`.
Status parse_object_bounds(Parser& p, bool allow_plus) {
  if (auto b = parse_type_bound(p); !b) return std::move(b).error();
  if (!allow_plus) return Ok{};
  return parse_bounds_tail(p);
}

// ---- Types ----------------------------------------------------------------

// Completes a type whose path (after the optional QSelf) is `path`, all
// elements of the node opened by `m`: a macro invocation, a bare trait
// object (`Trait + Send`, edition 2015) or a path type.
Expected<NodeId> finish_path_type(Parser& p, Marker m, NodeId path, bool qself, bool allow_plus) {
  if (!qself && p.peek_punct('!') && !p.peek_op("!=")) {
    TokenRef body = p.peek(1);
    if (!body.is_group() || body.delimiter() == Delimiter::None) {
      p.bump();
      return p.error("expected one of: `(`, `[`, `{`");
    }
    p.bump();
    p.bump();  // the macro body, opaque
    return p.finish(m, NodeKind::TypeMacro);
  }
  if (!qself && allow_plus && p.peek_punct('+')) {
    Marker b = p.precede(path);
    p.finish(b, NodeKind::TypeBound);
    if (auto s = parse_bounds_tail(p); !s) return std::move(s).error();
    return p.finish(m, NodeKind::TypeTraitObject);
  }
  return p.finish(m, NodeKind::TypePath);
}

// `unsafe`? Abi? `fn` (args) ReturnType?, after the ForLifetimes, if any,
// already added to the node opened by `m`.
Expected<NodeId> parse_fn_type(Parser& p, Marker m) {
  if (p.peek_ident("unsafe")) p.bump();
  if (p.peek_ident("extern")) {
    Marker a = p.start();
    p.bump();
    if (peek_string_literal(p)) p.bump();
    p.finish(a, NodeKind::Abi);
  }
  if (!p.peek_ident("fn")) return p.error("expected `fn`");
  p.bump();
  if (auto s = p.enter_group(Delimiter::Parenthesis, "`(`"); !s) return std::move(s).error();
  while (!p.at_end()) {
    Marker a = p.start();
    if (auto s = parse_outer_attributes(p); !s) return std::move(s).error();
    if (p.peek_op("...")) {
      p.bump_op("...");
      p.finish(a, NodeKind::Variadic);
      if (p.peek_punct(',')) p.bump();
      if (!p.at_end()) return p.error("expected `)`");
      break;
    }
    if ((p.peek_name() || p.peek_ident("_")) && peek_single_colon(p, 1)) {
      p.bump();
      p.bump();
    }
    if (auto ty = parse_type(p); !ty) return ty;
    p.finish(a, NodeKind::BareFnArg);
    if (p.at_end()) break;
    if (!p.peek_punct(',')) {
      Lookahead la(p);
      la.peek_punct(',');
      la.peek_punct(')');
      return la.error();
    }
    p.bump();
  }
  if (auto s = p.exit_group(); !s) return std::move(s).error();
  if (p.peek_op("->")) {
    Marker r = p.start();
    p.bump_op("->");
    if (auto ret = parse_type_no_bounds(p); !ret) return ret;
    p.finish(r, NodeKind::ReturnType);
  }
  return p.finish(m, NodeKind::TypeFn);
}

// `(`...`)`: unit, tuple or parenthesised type.
Expected<NodeId> parse_paren_type(Parser& p, Marker m) {
  p.enter_group();
  if (p.at_end()) {
    if (auto s = p.exit_group(); !s) return std::move(s).error();
    return p.finish(m, NodeKind::TypeTuple);
  }
  if (auto first = parse_type(p); !first) return first;
  NodeKind kind = NodeKind::TypeParen;
  while (!p.at_end()) {
    if (!p.peek_punct(',')) {
      Lookahead la(p);
      la.peek_punct(',');
      la.peek_punct(')');
      return la.error();
    }
    p.bump();
    kind = NodeKind::TypeTuple;
    if (p.at_end()) break;
    if (auto ty = parse_type(p); !ty) return ty;
  }
  if (auto s = p.exit_group(); !s) return std::move(s).error();
  return p.finish(m, kind);
}

Expected<NodeId> parse_type_impl(Parser& p, bool allow_plus) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  TokenRef t = p.peek();
  if (!t.valid()) return p.error("expected type");
  Marker m = p.start();

  if (t.is_group(Delimiter::None)) {
    p.enter_group();
    if (auto inner = parse_type(p); !inner) return inner;
    if (auto s = p.exit_group(); !s) return std::move(s).error();
    return p.finish(m, NodeKind::TypeGroup);
  }
  if (t.is_group(Delimiter::Parenthesis)) {
    // `(Trait) + Send`: a parenthesised bound starting a trait object.
    if (allow_plus && p.peek_punct('+', 1)) {
      if (auto s = parse_object_bounds(p, true); !s) return std::move(s).error();
      return p.finish(m, NodeKind::TypeTraitObject);
    }
    return parse_paren_type(p, m);
  }
  if (t.is_group(Delimiter::Bracket)) {
    p.enter_group();
    if (auto elem = parse_type(p); !elem) return elem;
    NodeKind kind = NodeKind::TypeSlice;
    if (p.peek_punct(';')) {
      p.bump();
      if (auto len = parse_expr(p); !len) return len;
      kind = NodeKind::TypeArray;
    }
    if (!p.at_end()) {
      Lookahead la(p);
      if (kind == NodeKind::TypeSlice) la.peek_punct(';');
      la.peek_punct(']');
      return la.error();
    }
    if (auto s = p.exit_group(); !s) return std::move(s).error();
    return p.finish(m, kind);
  }
  if (t.is_punct('!')) {
    p.bump();
    return p.finish(m, NodeKind::TypeNever);
  }
  if (t.is_punct('&')) {
    p.bump();
    if (peek_lifetime_or_group(p)) {
      if (auto lt = parse_lifetime(p); !lt) return lt;
    }
    if (p.peek_ident("mut")) p.bump();
    if (auto inner = parse_type_no_bounds(p); !inner) return inner;
    return p.finish(m, NodeKind::TypeRef);
  }
  if (t.is_punct('*')) {
    p.bump();
    if (!p.peek_ident("const") && !p.peek_ident("mut")) return p.error("expected `mut` or `const`");
    p.bump();
    if (auto inner = parse_type_no_bounds(p); !inner) return inner;
    return p.finish(m, NodeKind::TypePtr);
  }
  if (peek_lifetime_or_group(p)) {
    // `'a + Trait`: a bare trait object led by a lifetime.
    if (!allow_plus) return p.error("expected type");
    if (auto s = parse_object_bounds(p, true); !s) return std::move(s).error();
    return p.finish(m, NodeKind::TypeTraitObject);
  }
  if (t.is_ident()) {
    std::string_view w = t.text();
    if (w == "_") {
      p.bump();
      return p.finish(m, NodeKind::TypeInfer);
    }
    if (w == "fn" || w == "unsafe" || w == "extern") return parse_fn_type(p, m);
    if (w == "for") {
      auto f = parse_for_lifetimes(p);
      if (!f) return f;
      if (p.peek_ident("fn") || p.peek_ident("unsafe") || p.peek_ident("extern")) {
        return parse_fn_type(p, m);
      }
      // `for<'a> Trait<'a> + ...`: a bare higher-ranked trait object.
      Marker b = p.precede(*f);
      if (auto path = parse_path(p, PathStyle::Type); !path) return path;
      p.finish(b, NodeKind::TypeBound);
      if (allow_plus) {
        if (auto s = parse_bounds_tail(p); !s) return std::move(s).error();
      }
      return p.finish(m, NodeKind::TypeTraitObject);
    }
    if (w == "impl" || (w == "dyn" && dyn_starts_object(p))) {
      p.bump();
      if (auto s = parse_object_bounds(p, allow_plus); !s) return std::move(s).error();
      return p.finish(m, w == "impl" ? NodeKind::TypeImplTrait : NodeKind::TypeTraitObject);
    }
  }
  if (t.is_punct('<') || p.peek_op("::") || peek_segment_ident(p)) {
    bool qself = t.is_punct('<');
    auto path = parse_qualified_path(p, PathStyle::Type);
    if (!path) return path;
    return finish_path_type(p, m, *path, qself, allow_plus);
  }
  return p.error("expected type");
}

// A const generic argument: a literal, a negated literal or a block.
Expected<NodeId> parse_const_generic_arg(Parser& p) {
  Marker m = p.start();
  if (p.peek_group(Delimiter::Brace)) {
    if (auto b = parse_block(p); !b) return b;
    return p.finish(m, NodeKind::ExprBlock);
  }
  if (p.peek_punct('-')) {
    p.bump();
    if (!p.peek_literal()) return p.error("expected literal");
    Marker l = p.start();
    p.bump();
    p.finish(l, NodeKind::ExprLit);
    return p.finish(m, NodeKind::ExprUnary);
  }
  p.bump();  // the literal, `true` or `false`
  return p.finish(m, NodeKind::ExprLit);
}

// An invisible group holding a const argument (`$n:expr`, `$l:literal`).
bool peek_const_group(const Parser& p) {
  TokenRef q = first_in_group(p, 0);
  return q.valid() && (q.is_literal() || q.is_punct('-') || q.is_group(Delimiter::Brace) ||
                       q.is_ident("true") || q.is_ident("false"));
}

Expected<NodeId> parse_generic_arg(Parser& p) {
  if (peek_lifetime_or_group(p) && !p.peek_punct('+', lifetime_width(p, 0))) {
    return parse_lifetime(p);
  }
  TokenRef t = p.peek();
  if (t.is_literal() || t.is_ident("true") || t.is_ident("false") || t.is_group(Delimiter::Brace) ||
      (t.is_punct('-') && p.peek_literal(1))) {
    return parse_const_generic_arg(p);
  }
  if (t.is_group(Delimiter::None) && peek_const_group(p)) {
    // Read as a group here: a whole expression after it would take the
    // closing `>` for a comparison.
    Marker m = p.start();
    p.enter_group();
    if (auto e = parse_expr(p); !e) return e;
    if (auto s = p.exit_group(); !s) return std::move(s).error();
    return p.finish(m, NodeKind::ExprGroup);
  }
  if (!types::peek_binding_ident(p)) return parse_type(p);

  // `Name = Type`, `Name: Bounds`, `Name<...> = Type` (generic associated
  // types) or a type starting with `Name`.
  Marker m = p.start();
  bool generic = p.peek_punct('<', 1);
  if (!generic && !peek_plain_eq(p, 1) && !peek_single_colon(p, 1)) return parse_type(p);
  p.bump();
  if (generic) {
    if (auto a = parse_generic_args(p); !a) return a;
  }
  if (peek_plain_eq(p)) {
    p.bump();
    if (auto ty = parse_type(p); !ty) return ty;
    return p.finish(m, NodeKind::AssocBinding);
  }
  if (peek_single_colon(p)) {
    p.bump();
    if (auto s = parse_type_bounds(p); !s) return std::move(s).error();
    return p.finish(m, NodeKind::AssocConstraint);
  }
  // A type after all: wrap what was read as its first segment.
  NodeId seg = p.finish(m, NodeKind::PathSegment);
  Marker pm = p.precede(seg);
  if (auto s = parse_path_tail(p, PathStyle::Type); !s) return std::move(s).error();
  NodeId path = p.finish(pm, NodeKind::Path);
  return finish_path_type(p, p.precede(path), path, false, true);
}

}  // namespace

// ---- Public routines --------------------------------------------------------

Expected<NodeId> parse_lifetime(Parser& p) {
  Marker m = p.start();
  size_t groups = 0;
  // `$l:lifetime` arrives inside invisible groups, possibly nested.
  while (p.peek_group(Delimiter::None) && peek_lifetime_or_group(p)) {
    p.enter_group();
    ++groups;
  }
  if (!p.peek_lifetime()) return p.error("expected lifetime");
  p.bump();
  p.bump();
  for (; groups > 0; --groups) {
    if (auto s = p.exit_group(); !s) return std::move(s).error();
  }
  return p.finish(m, NodeKind::Lifetime);
}

Expected<NodeId> parse_path(Parser& p, PathStyle style) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Marker m = p.start();
  // `$p:path` arrives as an invisible group holding the whole path; its
  // segments are read as this node's own, so readers of a Path find them.
  size_t groups = 0;
  while (p.peek_group(Delimiter::None)) {
    p.enter_group();
    ++groups;
  }
  if (p.peek_op("::")) p.bump_op("::");
  if (auto seg = parse_path_segment(p, style); !seg) return seg;
  if (auto s = parse_path_tail(p, style); !s) return std::move(s).error();
  for (; groups > 0; --groups) {
    if (auto s = p.exit_group(); !s) return std::move(s).error();
  }
  return p.finish(m, NodeKind::Path);
}

Expected<NodeId> parse_qualified_path(Parser& p, PathStyle style) {
  if (p.peek_punct('<')) {
    Parser::DepthGuard g(p);
    if (g.too_deep()) return p.too_deep_error();
    Marker m = p.start();
    p.bump();
    if (auto ty = parse_type(p); !ty) return ty;
    if (p.peek_ident("as")) {
      p.bump();
      if (auto trait = parse_path(p, PathStyle::Type); !trait) return trait;
    }
    if (!p.peek_punct('>')) return p.error("expected `>`");
    p.bump();
    p.finish(m, NodeKind::QSelf);
    if (!p.peek_op("::")) return p.error("expected `::`");
  }
  return parse_path(p, style);
}

Expected<NodeId> parse_generic_args(Parser& p) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  if (!p.peek_punct('<')) return p.error("expected `<`");
  Marker m = p.start();
  p.bump();
  while (!p.peek_punct('>')) {
    if (p.at_end()) return p.error("expected `>`");
    if (auto arg = parse_generic_arg(p); !arg) return arg;
    if (p.peek_punct(',')) {
      p.bump();
    } else if (!p.peek_punct('>')) {
      Lookahead la(p);
      la.peek_punct(',');
      la.peek_punct('>');
      return la.error();
    }
  }
  p.bump();  // `>` (one character of `>>`, `>=`, `>>=`)
  return p.finish(m, NodeKind::GenericArgs);
}

Expected<NodeId> parse_for_lifetimes(Parser& p) {
  Marker m = p.start();
  if (!p.peek_ident("for")) return p.error("expected `for`");
  p.bump();
  if (!p.peek_punct('<')) return p.error("expected `<`");
  p.bump();
  while (!p.peek_punct('>')) {
    Marker lp = p.start();
    auto s = parse_outer_attributes(p);
    if (!s) return std::move(s).error();
    if (auto lt = parse_lifetime(p); !lt) return lt;
    if (peek_single_colon(p)) {
      // Bounds are refused later by the compiler; read them like a
      // lifetime parameter's.
      p.bump();
      while (peek_lifetime_or_group(p)) {
        if (auto b = parse_lifetime(p); !b) return b;
        if (!p.peek_punct('+')) break;
        p.bump();
      }
    }
    p.finish(lp, NodeKind::LifetimeParam);
    if (p.peek_punct(',')) {
      p.bump();
    } else if (!p.peek_punct('>')) {
      Lookahead la(p);
      la.peek_punct(',');
      la.peek_punct('>');
      return la.error();
    }
  }
  p.bump();  // `>`
  return p.finish(m, NodeKind::ForLifetimes);
}

Status parse_type_bounds(Parser& p) {
  if (!peek_bound_start(p)) return Ok{};
  if (auto b = parse_type_bound(p); !b) return std::move(b).error();
  return parse_bounds_tail(p);
}

Expected<NodeId> parse_type(Parser& p) {
  return parse_type_impl(p, true);
}

Expected<NodeId> parse_type_no_bounds(Parser& p) {
  return parse_type_impl(p, false);
}

}  // namespace syntax

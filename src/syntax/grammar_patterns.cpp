// Patterns: identifier, wildcard, rest, literal, range, path, tuple-struct,
// struct, tuple, slice, reference, or, parenthesised, macro, `const` block
// and `box` patterns.
//
// A bare identifier is a binding (PatIdent) unless what follows makes it a
// path: `::`, a parenthesised or braced group, `!` before a macro body, or
// a range operator (`A..=B` ranges over constants).
#include <string_view>

#include "syntax/grammar.h"
#include "syntax/grammar_types_detail.h"

namespace syntax {

namespace {

using Marker = Parser::Marker;
using types::first_in_group;
using types::identifier_error;
using types::peek_binding_ident;
using types::peek_path_start;
using types::peek_single_colon;

Expected<NodeId> parse_pat(Parser& p, bool allow_range);

// `..`, `..=` or `...` at `n`.
bool peek_range_op(const Parser& p, size_t n = 0) {
  return p.peek_op("..", n);
}

bool is_number(TokenRef t) {
  return t.is_literal() && (t.lit_kind() == LitKind::Integer || t.lit_kind() == LitKind::Float);
}

// `-`? LITERAL, or `true` / `false`, at `n`.
bool peek_literal_pattern(const Parser& p, size_t n = 0) {
  TokenRef t = p.peek(n);
  if (t.is_literal() || t.is_ident("true") || t.is_ident("false")) return true;
  return t.is_punct('-') && is_number(p.peek(n + 1));
}

// A range operator at `n` that continues the pattern before it: any with
// `allow_range`; right after `&` only the legacy `...`, which binds more
// strongly than `&` there (`&0...9`, while `&0..=9` needs parentheses).
bool peek_range_continues(const Parser& p, bool allow_range, size_t n = 0) {
  return allow_range ? peek_range_op(p, n) : p.peek_op("...", n);
}

// A token that can begin the upper bound of a range.
bool peek_range_bound(const Parser& p) {
  return peek_literal_pattern(p) || peek_path_start(p) || p.peek_group(Delimiter::None);
}

Error list_error(const Parser& p, char close) {
  Lookahead la(p);
  la.peek_punct(',');
  la.peek_punct(close);
  return la.error();
}

Expected<NodeId> parse_literal_pattern(Parser& p) {
  Marker m = p.start();
  if (p.peek_punct('-')) p.bump();
  p.bump();
  return p.finish(m, NodeKind::PatLit);
}

// A bound of a range: a literal, a path or a substituted fragment.
Expected<NodeId> parse_range_bound(Parser& p) {
  if (peek_literal_pattern(p)) return parse_literal_pattern(p);
  Marker m = p.start();
  if (p.peek_group(Delimiter::None)) {
    p.enter_group();
    if (auto inner = parse_pattern(p); !inner) return inner;
    if (auto s = p.exit_group(); !s) return std::move(s).error();
    return p.finish(m, NodeKind::PatGroup);
  }
  if (!peek_path_start(p)) return p.error("expected pattern");
  if (auto path = parse_qualified_path(p, PathStyle::Expression); !path) return path;
  return p.finish(m, NodeKind::PatPath);
}

// The range operator and upper bound after the finished lower bound
// `lower`; `..` alone leaves the range open.
Expected<NodeId> parse_range_rest(Parser& p, NodeId lower) {
  Marker m = p.precede(lower);
  bool closed = p.peek_op("..=") || p.peek_op("...");
  p.bump_op(closed ? "..=" : "..");  // `...` is as long as `..=`
  if (closed || peek_range_bound(p)) {
    if (auto upper = parse_range_bound(p); !upper) return upper;
  }
  return p.finish(m, NodeKind::PatRange);
}

// `ref`? `mut`? IDENT (`@` Pattern)?; `with_sub` allows the subpattern.
Expected<NodeId> parse_ident_pattern(Parser& p, bool with_sub) {
  Marker m = p.start();
  if (p.peek_ident("ref")) p.bump();
  if (p.peek_ident("mut")) p.bump();
  if (!peek_binding_ident(p)) return identifier_error(p);
  p.bump();
  if (with_sub && p.peek_punct('@')) {
    p.bump();
    if (auto sub = parse_pat(p, true); !sub) return sub;
  }
  return p.finish(m, NodeKind::PatIdent);
}

// Patterns separated by `,` up to the end of the entered group.
Status parse_pattern_list(Parser& p, char close) {
  while (!p.at_end()) {
    if (auto pat = parse_pattern(p); !pat) return std::move(pat).error();
    if (p.at_end()) break;
    if (!p.peek_punct(',')) return list_error(p, close);
    p.bump();
  }
  return p.exit_group();
}

// `{ field, ... , .. }` of a struct pattern.
Status parse_struct_fields(Parser& p) {
  p.enter_group();
  while (!p.at_end()) {
    if (peek_range_op(p) && !p.peek_op("..=") && !p.peek_op("...")) {
      Marker r = p.start();
      p.bump_op("..");
      p.finish(r, NodeKind::PatRest);
      if (!p.at_end()) return p.error("expected `}`");
      break;
    }
    Marker f = p.start();
    if (auto s = parse_outer_attributes(p); !s) return std::move(s).error();
    TokenRef t = p.peek();
    bool index = t.is_literal() && t.lit_kind() == LitKind::Integer && t.suffix().empty();
    if ((index || peek_binding_ident(p)) && peek_single_colon(p, 1)) {
      p.bump();
      p.bump();
      if (auto pat = parse_pattern(p); !pat) return std::move(pat).error();
    } else if (p.peek_ident("box")) {
      Marker b = p.start();
      p.bump();
      if (auto pat = parse_ident_pattern(p, false); !pat) return std::move(pat).error();
      p.finish(b, NodeKind::PatBox);
    } else if (p.peek_ident("ref") || p.peek_ident("mut") || peek_binding_ident(p)) {
      if (auto pat = parse_ident_pattern(p, false); !pat) return std::move(pat).error();
    } else {
      return identifier_error(p);
    }
    p.finish(f, NodeKind::PatField);
    if (p.at_end()) break;
    if (!p.peek_punct(',')) return list_error(p, '}');
    p.bump();
  }
  return p.exit_group();
}

// A pattern that starts with a path (after the optional QSelf): a plain
// path, a tuple-struct or struct pattern, a macro, or a range bound.
Expected<NodeId> parse_path_pattern(Parser& p, Marker m, bool allow_range) {
  bool qself = p.peek_punct('<');
  if (auto path = parse_qualified_path(p, PathStyle::Expression); !path) return path;
  if (!qself) {
    if (p.peek_punct('!') && p.peek(1).is_group() && !p.peek_group(Delimiter::None, 1)) {
      p.bump();
      p.bump();  // the macro body, opaque
      return p.finish(m, NodeKind::PatMacro);
    }
    if (p.peek_group(Delimiter::Parenthesis)) {
      p.enter_group();
      if (auto s = parse_pattern_list(p, ')'); !s) return std::move(s).error();
      return p.finish(m, NodeKind::PatTupleStruct);
    }
    if (p.peek_group(Delimiter::Brace)) {
      if (auto s = parse_struct_fields(p); !s) return std::move(s).error();
      return p.finish(m, NodeKind::PatStruct);
    }
  }
  NodeId pat = p.finish(m, NodeKind::PatPath);
  if (peek_range_continues(p, allow_range)) return parse_range_rest(p, pat);
  return pat;
}

// `(`...`)`: unit, tuple (`(a,)`, `(..)`) or parenthesised pattern.
Expected<NodeId> parse_paren_pattern(Parser& p, Marker m) {
  p.enter_group();
  if (p.at_end()) {
    if (auto s = p.exit_group(); !s) return std::move(s).error();
    return p.finish(m, NodeKind::PatTuple);
  }
  auto first = parse_pattern(p);
  if (!first) return first;
  NodeKind kind = p.node(*first).is(NodeKind::PatRest) ? NodeKind::PatTuple : NodeKind::PatParen;
  while (!p.at_end()) {
    if (!p.peek_punct(',')) return list_error(p, ')');
    p.bump();
    kind = NodeKind::PatTuple;
    if (p.at_end()) break;
    if (auto pat = parse_pattern(p); !pat) return pat;
  }
  if (auto s = p.exit_group(); !s) return std::move(s).error();
  return p.finish(m, kind);
}

// A pattern without top-level alternatives; ranges only with `allow_range`
// (not directly after `&`, but for the legacy `...`).
Expected<NodeId> parse_pat(Parser& p, bool allow_range) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  TokenRef t = p.peek();
  if (!t.valid()) return p.error("expected pattern");
  Marker m = p.start();

  if (t.is_group(Delimiter::None)) {
    // `$p(x)` / `$p { .. }` with `$p:path`: the group is the path.
    if (p.peek_group(Delimiter::Parenthesis, 1) || p.peek_group(Delimiter::Brace, 1)) {
      return parse_path_pattern(p, m, allow_range);
    }
    if (peek_range_continues(p, allow_range, 1)) {
      auto lower = parse_range_bound(p);
      if (!lower) return lower;
      return parse_range_rest(p, *lower);
    }
    p.enter_group();
    if (auto inner = parse_pattern(p); !inner) return inner;
    if (auto s = p.exit_group(); !s) return std::move(s).error();
    return p.finish(m, NodeKind::PatGroup);
  }
  if (t.is_group(Delimiter::Parenthesis)) return parse_paren_pattern(p, m);
  if (t.is_group(Delimiter::Bracket)) {
    p.enter_group();
    if (auto s = parse_pattern_list(p, ']'); !s) return std::move(s).error();
    return p.finish(m, NodeKind::PatSlice);
  }
  if (peek_range_op(p)) {
    // `..=b`, `..b`, or the rest pattern `..`.
    bool inclusive = p.peek_op("..=");
    if (p.peek_op("...") || (inclusive && !allow_range)) return p.error("expected pattern");
    p.bump_op(inclusive ? "..=" : "..");
    if (inclusive || (allow_range && peek_range_bound(p))) {
      if (auto upper = parse_range_bound(p); !upper) return upper;
      return p.finish(m, NodeKind::PatRange);
    }
    return p.finish(m, NodeKind::PatRest);
  }
  if (t.is_punct('&')) {
    p.bump();
    if (p.peek_ident("mut")) p.bump();
    if (auto inner = parse_pat(p, false); !inner) return inner;
    return p.finish(m, NodeKind::PatRef);
  }
  if (peek_literal_pattern(p)) {
    auto lit = parse_literal_pattern(p);
    if (!lit) return lit;
    if (peek_range_continues(p, allow_range)) return parse_range_rest(p, *lit);
    return lit;
  }
  if (t.is_ident()) {
    std::string_view w = t.text();
    if (w == "_") {
      p.bump();
      return p.finish(m, NodeKind::PatWild);
    }
    if (w == "ref" || w == "mut") return parse_ident_pattern(p, true);
    if (w == "box") {
      p.bump();
      if (auto inner = parse_pat(p, false); !inner) return inner;
      return p.finish(m, NodeKind::PatBox);
    }
    if (w == "const") {
      p.bump();
      if (auto block = parse_block(p); !block) return block;
      return p.finish(m, NodeKind::PatConstBlock);
    }
    if (peek_binding_ident(p)) {
      bool path = p.peek_op("::", 1) || p.peek_group(Delimiter::Parenthesis, 1) ||
                  p.peek_group(Delimiter::Brace, 1) ||
                  (p.peek_punct('!', 1) && p.peek(2).is_group()) ||
                  peek_range_continues(p, allow_range, 1);
      if (!path) return parse_ident_pattern(p, true);
    }
  }
  if (peek_path_start(p)) return parse_path_pattern(p, m, allow_range);
  return p.error("expected pattern");
}

}  // namespace

Expected<NodeId> parse_pattern_no_top_alt(Parser& p) {
  return parse_pat(p, true);
}

Expected<NodeId> parse_pattern(Parser& p) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Marker m = p.start();
  bool leading = p.peek_punct('|');
  if (leading) p.bump();
  auto first = parse_pat(p, true);
  if (!first) return first;
  if (!leading && !p.peek_punct('|')) return first;
  while (p.peek_punct('|')) {
    p.bump();
    if (auto alt = parse_pat(p, true); !alt) return alt;
  }
  return p.finish(m, NodeKind::PatOr);
}

}  // namespace syntax

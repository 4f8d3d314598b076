// Blocks and statements: `let`, items, macro invocations and expression
// statements, with the rule that a block-like expression ends a statement
// without `;`.
#include "syntax/grammar.h"
#include "syntax/grammar_exprs_detail.h"

namespace syntax {

namespace {

using exprs::Restrictions;

// A statement may omit its `;` at the end of an invisible group: a
// statement substituted by a declarative macro carries none.
bool at_group_end_without_semi(const Parser& p) {
  return p.at_end() && p.current_group().is_group(Delimiter::None);
}

Expected<NodeId> parse_let_stmt(Parser& p) {
  Parser::Marker m = p.start();
  if (auto s = parse_outer_attributes(p); !s) return std::move(s).error();
  p.bump();  // `let`
  if (auto pat = parse_pattern_no_top_alt(p); !pat) return pat;
  if (p.peek_punct(':') && !p.peek_op("::")) {
    p.bump();
    if (auto ty = parse_type(p); !ty) return ty;
  }
  if (p.peek_punct('=') && !p.peek_op("==")) {
    p.bump();
    if (auto init = parse_expr(p); !init) return init;
    // let-else: rustc also rejects an initializer ending in `}` here; it is
    // accepted, the block is unambiguous over token trees.
    if (p.peek_ident("else")) {
      p.bump();
      if (auto els = parse_block(p); !els) return els;
    }
  }
  if (p.peek_punct(';')) {
    p.bump();
  } else if (!at_group_end_without_semi(p)) {
    return p.error("expected `;`");
  }
  return p.finish(m, NodeKind::StmtLet);
}

// `path!(...)` with its attributes, as a statement of its own.
Expected<NodeId> parse_macro_stmt(Parser& p) {
  Parser::Marker m = p.start();
  if (auto s = parse_outer_attributes(p); !s) return std::move(s).error();
  if (auto path = exprs::parse_macro_path(p); !path) return path;
  p.bump();  // `!`
  p.bump();  // the body, opaque
  if (p.peek_punct(';')) p.bump();
  return p.finish(m, NodeKind::StmtMacro);
}

Expected<NodeId> parse_expr_stmt(Parser& p) {
  Parser::Marker m = p.start();
  auto e = exprs::parse_expr_with(p, Restrictions{false, true, false});
  if (!e) return e;
  // A whole statement a declarative macro substituted (`$s:stmt`) ends with
  // its group, as a block-like expression ends by itself.
  const bool substituted = p.tree()->node(*e).kind == NodeKind::ExprGroup;
  if (p.peek_punct(';')) {
    p.bump();
  } else if (!p.at_end() && !substituted && !exprs::is_block_like(p, *e)) {
    return p.error("expected `;`");
  }
  return p.finish(m, NodeKind::StmtExpr);
}

enum class StmtStart { Empty, Let, Macro, Item, Expr };

// What the statement at the cursor is, from a few tokens of lookahead past
// its outer attributes.
StmtStart classify_stmt(const Parser& p) {
  if (p.peek_punct(';')) return StmtStart::Empty;
  size_t n = exprs::skip_outer_attributes(p, 0);
  TokenRef t = p.peek(n);
  if (t.is_ident("let")) return StmtStart::Let;
  // Keywords that start both items and expressions.
  if (t.is_ident("unsafe") || t.is_ident("const")) {
    if (p.peek_block(n + 1)) return StmtStart::Expr;
  }
  if (t.is_ident("async")) {
    TokenRef next = p.peek(n + 1);
    if (p.peek_block(n + 1) || next.is_ident("move") || next.is_punct('|')) {
      return StmtStart::Expr;
    }
  }
  if (p.peek_lifetime(n)) return StmtStart::Expr;
  size_t len = exprs::peek_try_macro(p, n) ? 1 : exprs::peek_simple_path(p, n);
  if (len > 0) {
    // `macro_rules! name { ... }` is an item; other invocations are
    // statements when braced (and not continued by `.` or `?`), when `;`
    // follows, or at the end of the block. Otherwise they begin an
    // expression: `m!(x).f()`, `m!(x) + 1`.
    size_t bang = n + len;
    if (p.peek_punct('!', bang) && !p.peek_op("!=", bang) && p.peek(bang + 1).is_group()) {
      TokenRef body = p.peek(bang + 1);
      TokenRef after = p.peek(bang + 2);
      bool continued = after.is_punct('?') || (after.is_punct('.') && !after.is_joint());
      if ((body.is_group(Delimiter::Brace) && !continued) || after.is_punct(';') ||
          !after.valid()) {
        return StmtStart::Macro;
      }
      return StmtStart::Expr;
    }
  }
  if (peek_item_start(p)) return StmtStart::Item;
  return StmtStart::Expr;
}

Expected<NodeId> parse_item_stmt(Parser& p) {
  Parser::Marker m = p.start();
  if (auto item = parse_item(p); !item) return item;
  return p.finish(m, NodeKind::StmtItem);
}

Expected<NodeId> parse_stmt_here(Parser& p);

// An invisible group at the start of a statement: a whole statement or item
// substituted by a declarative macro (read inside the group, which stays an
// element of the enclosing node), or else an expression, which the
// expression statement reads as ExprGroup.
Expected<NodeId> parse_grouped_stmt(Parser& p) {
  Parser::Checkpoint cp = p.checkpoint();
  p.enter_group();
  StmtStart kind = classify_stmt(p);
  if (kind == StmtStart::Expr || kind == StmtStart::Empty) {
    p.rewind(cp);
    return parse_expr_stmt(p);
  }
  auto stmt = parse_stmt_here(p);
  if (!stmt) return stmt;
  if (auto s = p.exit_group(); !s) return std::move(s).error();
  return stmt;
}

Expected<NodeId> parse_stmt_here(Parser& p) {
  if (p.peek_group(Delimiter::None)) return parse_grouped_stmt(p);
  switch (classify_stmt(p)) {
    case StmtStart::Empty: {
      Parser::Marker m = p.start();
      p.bump();
      return p.finish(m, NodeKind::StmtEmpty);
    }
    case StmtStart::Let:
      return parse_let_stmt(p);
    case StmtStart::Macro:
      return parse_macro_stmt(p);
    case StmtStart::Item:
      return parse_item_stmt(p);
    case StmtStart::Expr:
      break;
  }
  return parse_expr_stmt(p);
}

}  // namespace

Expected<NodeId> parse_block(Parser& p) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  Parser::Marker m = p.start();
  // A block substituted by a declarative macro: the invisible group is an
  // element of the Block, before its braces.
  bool grouped = p.peek_group(Delimiter::None);
  if (grouped) p.enter_group();
  if (auto s = p.enter_group(Delimiter::Brace, "`{`"); !s) return std::move(s).error();
  if (auto s = parse_inner_attributes(p); !s) return std::move(s).error();
  while (!p.at_end()) {
    if (auto stmt = parse_stmt_here(p); !stmt) return stmt;
  }
  p.exit_group();
  if (grouped) {
    if (auto s = p.exit_group(); !s) return std::move(s).error();
  }
  return p.finish(m, NodeKind::Block);
}

Expected<NodeId> parse_stmt(Parser& p) {
  Parser::DepthGuard g(p);
  if (g.too_deep()) return p.too_deep_error();
  if (p.at_end()) return p.error("expected statement");
  return parse_stmt_here(p);
}

}  // namespace syntax

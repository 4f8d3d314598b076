// Helpers for the expression and statement grammar tests: parse a whole text
// with one grammar routine and look at the tree, a compact operator shape,
// or the error with its position.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "grammar_test_util.h"
#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

namespace grammar_exprs_test {

using grammar_test::invisible_groups;
using grammar_test::parse_with;
using grammar_test::ParseResult;
using grammar_test::Routine;

// The debug tree of the parse, or "error LINE:COL: message".
inline std::string tree_of(Routine routine, std::string_view text) {
  ParseResult r = parse_with(routine, text);
  if (!r.ok) return "error " + r.error;
  return syntax::debug_tree(r.node);
}

// Tokens as text, groups with their delimiters (invisible ones as « »).
// The debug tree with single-identifier paths written as the identifier
// (`(ExprPath (Path (PathSegment x)))` is `x`, the same for TypePath) and
// attributes without their contents.
inline std::string compact(std::string tree) {
  static const std::regex expr_path(
      R"(\((?:ExprPath|TypePath) \(Path \(PathSegment ([^() ]+)\)\)\))");
  tree = std::regex_replace(tree, expr_path, "$1");
  // Attributes are the item grammar's: `(Attribute)`, `(Attribute !)`.
  std::string out;
  const std::string open = "(Attribute # ";
  size_t i = 0;
  while (i < tree.size()) {
    size_t at = tree.find(open, i);
    if (at == std::string::npos) {
      out += tree.substr(i);
      break;
    }
    out += tree.substr(i, at - i);
    bool inner = tree.compare(at + open.size(), 1, "!") == 0;
    int depth = 0;
    size_t j = at;
    for (; j < tree.size(); ++j) {
      if (tree[j] == '(') ++depth;
      if (tree[j] == ')' && --depth == 0) break;
    }
    out += inner ? "(Attribute !)" : "(Attribute)";
    i = j + 1;
  }
  return out;
}

inline std::string compact_tree_of(Routine routine, std::string_view text) {
  return compact(tree_of(routine, text));
}

inline std::string token_text(const syntax::TokenStream& s) {
  std::string out;
  const auto& buf = *s.buffer();
  std::vector<uint32_t> closes;  // ends of the open groups
  std::vector<char> closers;
  bool just_opened = true;
  auto close = [&](char c) {
    if (c) {
      out += c;
    } else {
      out += "\xC2\xBB";
    }
    just_opened = false;
  };
  auto sep = [&]() {
    if (!just_opened) out += ' ';
    just_opened = false;
  };
  for (uint32_t i = s.begin_index(); i < s.end_index(); ++i) {
    while (!closes.empty() && closes.back() == i) {
      close(closers.back());
      closes.pop_back();
      closers.pop_back();
    }
    syntax::TokenRef t(&buf, i);
    sep();
    if (t.is_group()) {
      switch (t.delimiter()) {
        case syntax::Delimiter::Parenthesis:
          out += "(";
          closers.push_back(')');
          break;
        case syntax::Delimiter::Bracket:
          out += "[";
          closers.push_back(']');
          break;
        case syntax::Delimiter::Brace:
          out += "{";
          closers.push_back('}');
          break;
        case syntax::Delimiter::None:
          out += "\xC2\xAB";
          closers.push_back('\0');
          break;
      }
      closes.push_back(t.end());
      just_opened = true;
    } else if (t.is_punct()) {
      out += t.punct();
    } else {
      out += t.text();
    }
  }
  while (!closes.empty()) {
    close(closers.back());
    closes.pop_back();
    closers.pop_back();
  }
  return out;
}

// The operator structure of an expression: binary, assignment, range and
// cast nodes as "(lhs OP rhs)", unary and borrow nodes as "(OP operand)",
// anything else as its tokens. Test inputs are small, so this recurses.
inline std::string shape(const syntax::SyntaxNode& n) {
  using syntax::NodeKind;
  switch (n.kind()) {
    case NodeKind::ExprBinary:
    case NodeKind::ExprAssign:
    case NodeKind::ExprCompoundAssign:
    case NodeKind::ExprRange:
    case NodeKind::ExprCast:
    case NodeKind::ExprUnary:
    case NodeKind::ExprRef:
    case NodeKind::ExprRawRef:
    case NodeKind::ExprLet: {
      std::string out = "(";
      std::string op;
      bool need_space = false;
      bool prev_punct = false;
      auto flush_op = [&]() {
        if (op.empty()) return;
        if (need_space) out += ' ';
        out += op;
        op.clear();
        need_space = true;
      };
      for (size_t i = 0; i < n.element_count(); ++i) {
        syntax::Element e = n.element(i);
        if (e.kind == syntax::Element::Node) {
          syntax::SyntaxNode c = n.node_at(e);
          if (c.kind() == NodeKind::Attribute) continue;
          flush_op();
          prev_punct = false;
          if (need_space) out += ' ';
          out += syntax::is_expr_kind(c.kind()) ? shape(c) : token_text(c.tokens());
          need_space = true;
        } else {
          syntax::TokenRef t = n.token_at(e);
          // Punctuation of one operator joins up (`..=`); keywords stand apart.
          if (!op.empty() && !(t.is_punct() && prev_punct)) op += ' ';
          op += t.is_punct() ? std::string(1, t.punct()) : std::string(t.text());
          prev_punct = t.is_punct();
          continue;
        }
      }
      flush_op();
      return out + ")";
    }
    default:
      return token_text(n.tokens());
  }
}

inline std::string shape_of(Routine routine, std::string_view text) {
  ParseResult r = parse_with(routine, text);
  if (!r.ok) return "error " + r.error;
  return shape(r.node);
}

inline std::string error_of(Routine routine, std::string_view text) {
  ParseResult r = parse_with(routine, text);
  if (r.ok) return "parsed: " + syntax::debug_tree(r.node);
  return r.error;
}

}  // namespace grammar_exprs_test

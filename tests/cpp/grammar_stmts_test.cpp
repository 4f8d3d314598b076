// Statement and block grammar: where statements end (the block-like rule,
// macro statements), items against expressions that start with the same
// keyword, `let` forms, invisible groups, and errors.
#include <gtest/gtest.h>

#include <string>

#include "grammar_exprs_test_util.h"
#include "syntax/grammar.h"

namespace {

using grammar_exprs_test::compact_tree_of;
using grammar_exprs_test::error_of;
using grammar_exprs_test::parse_with;

struct Case {
  const char* input;
  const char* expected;
};

// The block's statements as "Kind(first child kind)", or the error.
std::string statements_of(const char* text) {
  auto r = parse_with(syntax::parse_block, text);
  if (!r.ok) return "error " + r.error;
  std::string out;
  for (const syntax::SyntaxNode& s : r.node.children()) {
    if (!syntax::is_stmt_kind(s.kind())) continue;
    if (!out.empty()) out += ' ';
    out += syntax::node_kind_name(s.kind());
    std::vector<syntax::SyntaxNode> children = s.children();
    if (!children.empty() && s.kind() != syntax::NodeKind::StmtLet &&
        s.kind() != syntax::NodeKind::StmtMacro) {
      out += '(';
      out += syntax::node_kind_name(children[0].kind());
      out += ')';
    }
  }
  return out;
}

TEST(GrammarStmts, WhereStatementsEnd) {
  const Case cases[] = {
      {"{}", ""},
      {"{ a; b }", "StmtExpr(ExprPath) StmtExpr(ExprPath)"},
      {"{ ; ; }", "StmtEmpty StmtEmpty"},
      // A block-like expression ends its statement: what follows is new.
      {"{ match x {} - 1 }", "StmtExpr(ExprMatch) StmtExpr(ExprUnary)"},
      {"{ { 1 } - 1 }", "StmtExpr(ExprBlock) StmtExpr(ExprUnary)"},
      {"{ if a {} (b) }", "StmtExpr(ExprIf) StmtExpr(ExprParen)"},
      {"{ loop {} [1] }", "StmtExpr(ExprLoop) StmtExpr(ExprArray)"},
      {"{ unsafe {} *x }", "StmtExpr(ExprUnsafe) StmtExpr(ExprUnary)"},
      {"{ const {} &x }", "StmtExpr(ExprConstBlock) StmtExpr(ExprRef)"},
      {"{ 'a: {} x }", "StmtExpr(ExprBlock) StmtExpr(ExprPath)"},
      {"{ while a {} for x in y {} x }",
       "StmtExpr(ExprWhile) StmtExpr(ExprForLoop) StmtExpr(ExprPath)"},
      {"{ if a {} else {} x }", "StmtExpr(ExprIf) StmtExpr(ExprPath)"},
      {"{ match x {}; }", "StmtExpr(ExprMatch)"},
      // ... but `.` and `?` continue it, and then it needs its `;`.
      {"{ if a {} else {}.f() }", "StmtExpr(ExprMethodCall)"},
      {"{ match x {}? }", "StmtExpr(ExprTry)"},
      {"{ {}.f() x }", "error 1:10: expected `;`"},
      // Not block-like: binary operators continue.
      {"{ async {} - 1 }", "StmtExpr(ExprBinary)"},
      {"{ x = match y {} - 1; }", "StmtExpr(ExprAssign)"},
      {"{ -{ 1 } - 1 }", "StmtExpr(ExprBinary)"},
      // Macro invocations: statements when braced, followed by `;` or last.
      {"{ m!{} x }", "StmtMacro StmtExpr(ExprPath)"},
      {"{ m!{}; x }", "StmtMacro StmtExpr(ExprPath)"},
      {"{ m!(x); y }", "StmtMacro StmtExpr(ExprPath)"},
      {"{ m![x]; }", "StmtMacro"},
      {"{ m!(x) }", "StmtMacro"},
      {"{ a::b!(x); }", "StmtMacro"},
      {"{ #[a] m!{} }", "StmtMacro"},
      {"{ m!{}.f(); }", "StmtExpr(ExprMethodCall)"},
      {"{ m!{}?; }", "StmtExpr(ExprTry)"},
      {"{ m!(x).f(); }", "StmtExpr(ExprMethodCall)"},
      {"{ m!(x) + 1 }", "StmtExpr(ExprBinary)"},
      {"{ m!(x) y }", "error 1:9: expected `;`"},
      {"{ try!(x); try!(y).f() }", "StmtMacro StmtExpr(ExprMethodCall)"},
      // Items against expressions beginning with the same keyword.
      {"{ fn f() {} f() }", "StmtItem(ItemFn) StmtExpr(ExprCall)"},
      {"{ const X: u8 = 1; }", "StmtItem(ItemConst)"},
      {"{ const { 1 } }", "StmtExpr(ExprConstBlock)"},
      {"{ unsafe fn f() {} }", "StmtItem(ItemFn)"},
      {"{ unsafe { f() } }", "StmtExpr(ExprUnsafe)"},
      {"{ async fn f() {} }", "StmtItem(ItemFn)"},
      {"{ async {} }", "StmtExpr(ExprAsync)"},
      {"{ async move {} }", "StmtExpr(ExprAsync)"},
      {"{ async || {} }", "StmtExpr(ExprClosure)"},
      {"{ async move |x| x }", "StmtExpr(ExprClosure)"},
      {"{ macro_rules! m { () => {} } }", "StmtItem(ItemMacro)"},
      {"{ struct S; use a::b; }", "StmtItem(ItemStruct) StmtItem(ItemUse)"},
      {"{ let x = 1; x }", "StmtLet StmtExpr(ExprPath)"},
      // Attributes go with the statement's expression.
      {"{ #[a] x + y; }", "StmtExpr(ExprBinary)"},
      {"{ #[a] {} }", "StmtExpr(ExprBlock)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(statements_of(c.input), c.expected) << c.input;
  }
}

// Node layouts of blocks and statements; each prints back to its tokens.
TEST(GrammarStmts, NodeLayouts) {
  const Case cases[] = {
      {"{ #![allow(x)] a; b }", "(Block {} (Attribute !) (StmtExpr a ;) (StmtExpr b))"},
      {"{ ; }", "(Block {} (StmtEmpty ;))"},
      {"{ let x; }", "(Block {} (StmtLet let (PatIdent x) ;))"},
      {"{ let x: u8 = 1; }", "(Block {} (StmtLet let (PatIdent x) : u8 = (ExprLit 1) ;))"},
      {"{ let (a, b) = t; }",
       "(Block {} (StmtLet let (PatTuple () (PatIdent a) , (PatIdent b)) = t ;))"},
      {"{ let Some(x) = y else { return; }; }",
       "(Block {} (StmtLet let (PatTupleStruct (Path (PathSegment Some)) () (PatIdent x)) = y "
       "else (Block {} (StmtExpr (ExprReturn return) ;)) ;))"},
      {"{ #[a] let x = 1; }", "(Block {} (StmtLet (Attribute) let (PatIdent x) = (ExprLit 1) ;))"},
      {"{ #[a] m!{} }", "(Block {} (StmtMacro (Attribute) (Path (PathSegment m)) ! {}))"},
      {"{ a::b!(x); }", "(Block {} (StmtMacro (Path (PathSegment a) : : (PathSegment b)) ! () ;))"},
      {"{ m!{}; }", "(Block {} (StmtMacro (Path (PathSegment m)) ! {} ;))"},
      {"{ #[a] x + y; }",
       "(Block {} (StmtExpr (ExprBinary (ExprPath (Attribute) (Path (PathSegment x))) + y) ;))"},
      {"{ async {}.await; }",
       "(Block {} (StmtExpr (ExprAwait (ExprAsync async (Block {})) . await) ;))"},
      {"{ #[a] async move { x } }",
       "(Block {} (StmtExpr (ExprAsync (Attribute) async move (Block {} (StmtExpr x)))))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compact_tree_of(syntax::parse_block, c.input), c.expected) << c.input;
    auto r = parse_with(syntax::parse_block, c.input);
    ASSERT_TRUE(r.ok) << c.input;
    EXPECT_TRUE(syntax::same_tokens(r.node.tokens(), r.input)) << c.input;
  }
}

// What declarative macros hand over: a statement, item, block or
// expression inside an invisible group (written `(@ ...)` here).
TEST(GrammarStmts, InvisibleGroups) {
  const Case cases[] = {
      // A whole statement: read inside the group, which needs no `;`.
      {"{ (@ let x = 1); }",
       "(Block {} \xC2\xABnone\xC2\xBB (StmtLet let (PatIdent x) = (ExprLit 1)) (StmtEmpty ;))"},
      {"{ (@ let x = 1) }",
       "(Block {} \xC2\xABnone\xC2\xBB (StmtLet let (PatIdent x) = (ExprLit 1)))"},
      {"{ (@ m!(x)) y }",
       "(Block {} \xC2\xABnone\xC2\xBB (StmtMacro (Path (PathSegment m)) ! ()) (StmtExpr y))"},
      // An expression: ExprGroup, continued by operators.
      {"{ (@ 1 + 1) * 2 }",
       "(Block {} (StmtExpr (ExprBinary (ExprGroup \xC2\xABnone\xC2\xBB (ExprBinary (ExprLit 1) + "
       "(ExprLit 1))) * (ExprLit 2))))"},
      // A block substituted as an expression is still block-like.
      {"{ (@ { a }) b }",
       "(Block {} (StmtExpr (ExprGroup \xC2\xABnone\xC2\xBB (ExprBlock (Block {} (StmtExpr a))))) "
       "(StmtExpr b))"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compact_tree_of(syntax::parse_block, c.input), c.expected) << c.input;
  }
  EXPECT_EQ(statements_of("{ (@ fn f() {}) }"), "StmtItem(ItemFn)");
  // A block in a group where a block is expected.
  EXPECT_EQ(compact_tree_of(syntax::parse_block, "(@ { a })"),
            "(Block \xC2\xABnone\xC2\xBB {} (StmtExpr a))");
  EXPECT_EQ(error_of(syntax::parse_block, "(@ a)"), "1:4: expected `{`");
}

TEST(GrammarStmts, Errors) {
  const Case cases[] = {
      {"{ a b }", "1:5: expected `;`"},
      {"{ a = b c }", "1:9: expected `;`"},
      {"{ let x = 1 }", "1:13: unexpected end of input, expected `;`"},
      {"{ let x = 1 y }", "1:13: expected `;`"},
      {"{ let x: = 1; }", "1:10: expected type"},
      {"{ let x = ; }", "1:11: expected expression"},
      {"{ let Some(x) = y else ; }", "1:24: expected `{`"},
      {"{ #[a] }", "1:8: unexpected end of input, expected expression"},
      {"a", "1:1: expected `{`"},
      {"", "call-site: unexpected end of input, expected `{`"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(syntax::parse_block, c.input), c.expected) << c.input;
  }
}

// parse_stmt reads one statement at a time; the end of its input counts as
// the end of a block.
TEST(GrammarStmts, SingleStatement) {
  EXPECT_EQ(compact_tree_of(syntax::parse_stmt, "x + 1"),
            "(StmtExpr (ExprBinary x + (ExprLit 1)))");
  EXPECT_EQ(compact_tree_of(syntax::parse_stmt, "m!(x)"),
            "(StmtMacro (Path (PathSegment m)) ! ())");
  EXPECT_EQ(compact_tree_of(syntax::parse_stmt, "let x = 1;"),
            "(StmtLet let (PatIdent x) = (ExprLit 1) ;)");
  EXPECT_EQ(error_of(syntax::parse_stmt, "x; y"), "1:4: left over");
  EXPECT_EQ(error_of(syntax::parse_stmt, ""),
            "call-site: unexpected end of input, expected statement");
}

}  // namespace

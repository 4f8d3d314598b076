// The rewriting walk: identity printing with every span kept, node
// replacement at any depth (the `impl Trait` eraser's shape), identifier
// renaming that leaves macro bodies and kept nodes alone, group re-opening
// around replacements, and a tree a million levels deep.
#include "syntax/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "grammar_types_test_util.h"
#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/print.h"

namespace {

using syntax::NodeId;
using syntax::NodeKind;
using syntax::Rewriter;
using syntax::SyntaxNode;
using syntax::TokenBuilder;
using syntax::TokenRef;
using syntax::TokenStream;

using Routine = syntax::Expected<NodeId> (*)(syntax::Parser&);

// Parses all of a text (`(@ ...)` standing for invisible groups) and keeps
// the source map, so spans can be compared as text.
class WalkTest : public ::testing::Test {
 protected:
  SyntaxNode parse(Routine routine, std::string_view text) {
    auto lexed = syntax::lex(text, map_);
    if (!lexed) {
      ADD_FAILURE() << "cannot lex " << text;
      return {};
    }
    input_ = grammar_types_test::invisible_groups(*lexed);
    syntax::Parser p(input_);
    auto id = routine(p);
    if (!id) {
      ADD_FAILURE() << "cannot parse " << text << ": " << map_.describe(id.error().span()) << ": "
                    << id.error().message();
      return {};
    }
    if (!p.at_end()) {
      ADD_FAILURE() << "tokens left after " << text;
      return {};
    }
    return p.node(*id);
  }
  std::string spans(const TokenStream& s) const { return syntax::to_debug_string(s, map_); }

  syntax::SourceMap map_;
  TokenStream input_;
};

class Identity : public Rewriter {};

// Replaces `impl Trait` types by `_` at their span, as the return type
// prelude does.
class EraseImplTrait : public Rewriter {
 public:
  Action visit_node(const SyntaxNode& node, TokenBuilder& out) override {
    if (!node.is(NodeKind::TypeImplTrait)) return Action::Descend;
    TokenBuilder::SpanScope at(out, node.span());
    out.ident("_");
    return Action::Replaced;
  }
};

// Renames one identifier, keeping its span; with `keep_types`, type nodes
// are printed as written.
class Rename : public Rewriter {
 public:
  Rename(std::string_view from, std::string_view to, bool keep_types = false)
      : from_(from), to_(to), keep_types_(keep_types) {}
  Action visit_node(const SyntaxNode& node, TokenBuilder& out) override {
    ++nodes_;
    return keep_types_ && syntax::is_type_kind(node.kind()) ? Action::Keep : Action::Descend;
  }
  bool visit_ident(TokenRef ident, TokenBuilder& out) override {
    if (ident.text() != from_) return false;
    TokenBuilder::SpanScope at(out, ident.span());
    out.ident(to_);
    return true;
  }
  size_t nodes() const { return nodes_; }

 private:
  std::string_view from_, to_;
  bool keep_types_;
  size_t nodes_ = 0;
};

TEST_F(WalkTest, IdentityReproducesTokensAndSpans) {
  struct Case {
    Routine routine;
    const char* input;
  };
  const Case cases[] = {
      {syntax::parse_fn_item,
       "#[inline] #[doc = \"x\"] pub(crate) async unsafe fn f<'a, T: Clone + 'a, const N: usize>(\n"
       "    (a, b): (u8, [u8; N]), S { x, .. }: S<'a>, f: impl Fn(&'a u8) -> Vec<Vec<u8>>,\n"
       ") -> Result<(), Box<dyn std::error::Error + Send>> where T: Default {\n"
       "    #![allow(unused)]\n"
       "    let v = vec![1, 2, 3];\n"
       "    match (@ a) { Some(x) | None if x.0 > 1 => { x } _ => m!{ a b } }\n"
       "    let c = |x: &u8| -> u8 { *x } as fn(&u8) -> u8;\n"
       "    loop { break 'outer (@ 1 + (@ 2)); }\n"
       "}"},
      {syntax::parse_file,
       "#![no_std]\n"
       "use a::{b, c::*};\n"
       "struct S<T>(pub T) where T: ?Sized;\n"
       "impl<T> Tr for S<T> { type A = [T; 2]; fn f(&self) -> <T as Tr>::A { todo!() } }\n"
       "macro_rules! m { ($x:expr) => { $x } }\n"
       "extern \"C\" { fn g(x: *const u8, ...) -> i32; }"},
  };
  for (const Case& c : cases) {
    SyntaxNode node = parse(c.routine, c.input);
    ASSERT_TRUE(node.valid());
    Identity identity;
    TokenStream out = syntax::rewrite(node, identity);
    EXPECT_TRUE(syntax::same_tokens(out, input_));
    EXPECT_EQ(spans(out), spans(input_));
  }
}

TEST_F(WalkTest, ReplacesImplTraitAtAnyDepth) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"impl Iterator<Item = u8>", "_@1:1"},
      {"Result<impl Display, Vec<impl Fn(impl A) -> impl B>>",
       "Result@1:1 <@1:7 _@1:8 ,@1:20 Vec@1:22 <@1:25 _@1:26 >+@1:51 >@1:52"},
      {"(impl A, &'a mut impl B, [impl C; 2])",
       "(@1:1 _@1:2 ,@1:8 &@1:10 '+@1:11 a@1:11 mut@1:14 _@1:18 ,@1:24 [@1:26 _@1:27 ;@1:33 "
       "2@1:35 ]@1:36 )@1:37"},
      // Nested groups ending together close together, around the `_`.
      {"((impl A))", "(@1:1 (@1:2 _@1:3 )@1:9 )@1:10"},
      {"(@ impl A)", "\xC2\xAB@1:1 _@1:4 \xC2\xBB@1:10"},
      {"<impl A as Tr<impl B>>::X",
       "<@1:1 _@1:2 as@1:9 Tr@1:12 <@1:14 _@1:15 >+@1:21 >+@1:22 :+@1:23 :@1:24 X@1:25"},
      {"fn(impl A) -> impl B", "fn@1:1 (@1:3 _@1:4 )@1:10 -+@1:12 >@1:13 _@1:15"},
      // Types inside expressions: a cast in an array length.
      {"[u8; 1 as impl A]", "[@1:1 u8@1:2 ;@1:4 1@1:6 as@1:8 _@1:11 ]@1:17"},
      {"dyn Fn() -> u8", "dyn@1:1 Fn@1:5 (@1:7 )@1:8 -+@1:10 >@1:11 u8@1:13"},
  };
  for (const Case& c : cases) {
    SyntaxNode ty = parse(syntax::parse_type, c.input);
    ASSERT_TRUE(ty.valid()) << c.input;
    EraseImplTrait eraser;
    EXPECT_EQ(spans(syntax::rewrite(ty, eraser)), c.expected) << c.input;
  }
}

TEST_F(WalkTest, RenamesIdentifiersOutsideMacroBodies) {
  SyntaxNode e = parse(syntax::parse_expr, "x + f(x, m!(x), [x; 2]) + S { x: x } + x.x");
  ASSERT_TRUE(e.valid());
  Rename rename("x", "y");
  EXPECT_EQ(syntax::to_string(syntax::rewrite(e, rename)),
            "y + f ( y , m ! ( x ) , [ y ; 2 ] ) + S { y : y } + y . y");

  // A kept node is printed as written and not walked.
  SyntaxNode s = parse(syntax::parse_stmt, "let v: x<x> = x as x;");
  ASSERT_TRUE(s.valid());
  Rename keep_types("x", "y", true);
  EXPECT_EQ(syntax::to_string(syntax::rewrite(s, keep_types)), "let v : x < x > = y as x ;");
}

TEST_F(WalkTest, RootCanBeKeptOrReplaced) {
  class Root : public Rewriter {
   public:
    explicit Root(Action a) : a_(a) {}
    Action visit_node(const SyntaxNode& node, TokenBuilder& out) override {
      ++calls;
      if (a_ == Action::Replaced) out.ident("replaced");
      return a_;
    }
    bool visit_ident(TokenRef, TokenBuilder&) override {
      ADD_FAILURE() << "identifier visited";
      return false;
    }
    int calls = 0;

   private:
    Action a_;
  };
  SyntaxNode ty = parse(syntax::parse_type, "Vec<(u8, x)>");
  ASSERT_TRUE(ty.valid());
  Root keep(Rewriter::Action::Keep);
  TokenStream kept = syntax::rewrite(ty, keep);
  EXPECT_EQ(spans(kept), spans(input_));
  EXPECT_EQ(keep.calls, 1);
  Root replace(Rewriter::Action::Replaced);
  EXPECT_EQ(syntax::to_string(syntax::rewrite(ty, replace)), "replaced");
  EXPECT_EQ(replace.calls, 1);

  // Appending after what is already in the builder, groups it holds open
  // left open.
  TokenBuilder out;
  out.ident("before").open(syntax::Delimiter::Brace);
  Identity identity;
  syntax::rewrite_into(ty, identity, out);
  EXPECT_EQ(out.open_groups(), 1u);
  out.close();
  EXPECT_EQ(syntax::to_string(out.finish()), "before { Vec < ( u8 , x ) > }");
}

// Regrouping: a substituted construct (`(@ ...)`) that reads differently
// without its invisible group gets parentheses; the others, and the places
// that take none, keep the group (printed here as its contents).
TEST_F(WalkTest, RegroupsWhatReadsDifferentlyWithoutItsGroup) {
  class Regroup : public Rewriter {
   public:
    explicit Regroup(bool keep_types) : keep_types_(keep_types) {}
    Action visit_node(const SyntaxNode& node, TokenBuilder&) override {
      return keep_types_ && syntax::is_type_kind(node.kind()) ? Action::Keep : Action::Descend;
    }
    bool regroups() const override { return true; }

   private:
    bool keep_types_;
  };
  struct Case {
    Routine routine;
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      // Operands, prefix operands, receivers, callees.
      {syntax::parse_expr, "(@ 1 + 1) * 2", "( 1 + 1 ) * 2"},
      {syntax::parse_expr, "-(@ 5 - 3)", "- ( 5 - 3 )"},
      {syntax::parse_expr, "(@ -5).abs()", "( - 5 ) . abs ()"},
      {syntax::parse_expr, "(@ s.f)()", "( s . f ) ()"},
      {syntax::parse_expr, "(@ (@ 1 + 1) * 2) + 3", "( ( 1 + 1 ) * 2 ) + 3"},
      // What reads the same without the group keeps it.
      {syntax::parse_expr, "(@ 1) + (@ x::y) + (@ m!()) + (@ (a)) + (@ [b])",
       "1 + x :: y + m ! () + ( a ) + [ b ]"},
      {syntax::parse_expr, "(@ match a { _ => 1 }) * 2", "match a { _ => 1 } * 2"},
      // Const generic arguments take no parentheses.
      {syntax::parse_type, "A<(@ -1)>", "A < - 1 >"},
      // Types with bounds behind `&`, `*` and in arguments.
      {syntax::parse_type, "&(@ dyn A + Send)", "& ( dyn A + Send )"},
      {syntax::parse_type, "Vec<(@ impl A + B)>", "Vec < ( impl A + B ) >"},
      {syntax::parse_type, "&(@ u8)", "& u8"},
      // Patterns that `&` or `@` would take apart; range ends stay as they are.
      {syntax::parse_pattern, "&(@ mut x)", "& ( mut x )"},
      {syntax::parse_pattern, "&(@ a | b)", "& ( a | b )"},
      {syntax::parse_pattern, "&(@ 1..=5)", "& ( 1 ..= 5 )"},
      {syntax::parse_pattern, "(@ 1)..=(@ 5)", "1 ..= 5"},
      {syntax::parse_pattern, "&(@ x)", "& x"},
      {syntax::parse_stmt, "let (@ mut n) = (@ 1 + 1) * 2;", "let ( mut n ) = ( 1 + 1 ) * 2 ;"},
      // Macro bodies are the compiler's to read.
      {syntax::parse_expr, "f!((@ 1 + 1) * 2)", "f ! ( 1 + 1 * 2 )"},
  };
  for (const Case& c : cases) {
    SyntaxNode node = parse(c.routine, c.input);
    ASSERT_TRUE(node.valid()) << c.input;
    Regroup regroup(false);
    EXPECT_EQ(syntax::to_string(syntax::rewrite(node, regroup)), c.expected) << c.input;
  }

  // Kept nodes are regrouped too; the parentheses are reported at the group
  // and resolve at the call site.
  SyntaxNode s = parse(syntax::parse_stmt, "let v: &(@ dyn A + B) = x;");
  ASSERT_TRUE(s.valid());
  Regroup keep_types(true);
  const TokenStream out = syntax::rewrite(s, keep_types);
  EXPECT_EQ(syntax::to_string(out), "let v : & ( dyn A + B ) = x ;");
  const syntax::Token& paren = out.buffer()->tokens[out.begin_index() + 4];
  ASSERT_EQ(paren.kind, syntax::TokenKind::Group);
  EXPECT_TRUE(paren.span.resolves_at_call_site());
  EXPECT_EQ(map_.describe(paren.span), "1:9");
  // Without invisible groups there is nothing to do: the node's own tokens.
  SyntaxNode plain = parse(syntax::parse_expr, "(1 + 1) * 2");
  ASSERT_TRUE(plain.valid());
  EXPECT_EQ(syntax::regrouped(plain).buffer(), plain.tree()->tokens());
}

// A statement substituted whole ends with its group, which the compiler no
// longer sees in rebuilt code: the end is written out where a statement
// follows, and only there.
TEST_F(WalkTest, RegroupedStatementsEndWhereTheirGroupDid) {
  struct Case {
    const char* block;
    const char* expected;
  };
  const Case cases[] = {
      {"{ (@ let a = 1) a }", "let a = 1 ; a"},
      {"{ (@ let a = 1) (@ let b = a) b }", "let a = 1 ; let b = a ; b"},
      {"{ (@ m!(a)) a }", "m ! ( a ) ; a"},
      {"{ (@ m![a]) (@ let b = 1) }", "m ! [ a ] ; let b = 1 ;"},
      // A `let` is never the block's value; a macro at the end is.
      {"{ (@ let a = 1) }", "let a = 1 ;"},
      {"{ (@ m!(a)) }", "m ! ( a )"},
      // The user's `;` after the group, or the statement's own, is enough.
      {"{ (@ let a = 1); a }", "let a = 1 ; a"},
      {"{ (@ let a = 1;) a }", "let a = 1 ; a"},
      {"{ (@ m!(a);) a }", "m ! ( a ) ; a"},
      // An expression statement goes in braces, which end it and keep it of
      // type `()`; as the block's value, or with its `;`, it stays as it is.
      {"{ (@ f()) a }", "{ ( f () ) } a"},
      {"{ (@ x += 1) (@ let b = 1) b }", "{ ( x += 1 ) } let b = 1 ; b"},
      {"{ (@ f()) }", "( f () )"},
      {"{ (@ f()); a }", "( f () ) ; a"},
      // Statements that end by themselves.
      {"{ (@ m!{a}) a }", "m ! { a } a"},
      {"{ (@ fn g() {}) a }", "fn g () {} a"},
      {"{ (@ if c {}) a }", "if c {} a"},
  };
  for (const Case& c : cases) {
    SyntaxNode block = parse(syntax::parse_block, c.block);
    ASSERT_TRUE(block.valid()) << c.block;
    const std::vector<syntax::BlockStatement> stmts = syntax::block_statements(block);
    TokenBuilder out;
    for (size_t i = 0; i < stmts.size(); ++i) {
      syntax::append_regrouped(stmts[i], i + 1 < stmts.size() ? &stmts[i + 1] : nullptr, out);
    }
    EXPECT_EQ(syntax::to_string(out.finish()), c.expected) << c.block;
  }
}

TEST_F(WalkTest, MillionDeepTreeWalksWithoutRecursion) {
  std::string text = "a";
  for (int i = 0; i < 1000000; ++i) text += " + a";
  SyntaxNode e = parse(syntax::parse_expr, text);
  ASSERT_TRUE(e.valid());
  Rename rename("a", "b");
  TokenStream out = syntax::rewrite(e, rename);
  EXPECT_GT(rename.nodes(), 1000000u);
  ASSERT_EQ(out.flat_size(), input_.flat_size());
  EXPECT_EQ(syntax::to_string(TokenStream(out.buffer(), 0, 5)), "b + b + b");
}

}  // namespace

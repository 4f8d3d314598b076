// Patterns: the node layout of every form (the layouts parameter names are
// read from), bindings told from paths, ranges, or-patterns at the top and
// nested, errors with their positions, and nesting depth and length.
#include <gtest/gtest.h>

#include <string>

#include "grammar_types_test_util.h"
#include "syntax/grammar.h"

namespace {

using grammar_types_test::Case;
using grammar_types_test::compact;
using grammar_types_test::Routine;
using grammar_types_test::status;

// Feeds each row of the half-open range [begin, end) to `compact` with the same routine and
// compares the whole result string. Success and failure share the `expected` column: a row holds
// either a tree or a string starting with "error ", so one table can mix both. An empty range
// passes.
void check(Routine routine, const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    // EXPECT rather than ASSERT, so one bad row does not hide the ones after it. The input is
    // streamed because each failure reports this same source line.
    EXPECT_EQ(compact(routine, c->input), c->expected) << "input: " << c->input;
  }
}

// Deduces N from the array, so a table can grow without a count to update. Tables run through
// `parse_pattern` unless a routine is named; here it comes last, while the pointer overload takes
// it first.
template <size_t N>
void check(const Case (&cases)[N], Routine routine = syntax::parse_pattern) {
  check(routine, cases, cases + N);
}

TEST(GrammarPatterns, IdentifiersWildcardAndRest) {
  // A bare identifier binds, whatever it is spelled like (`None` too).
  const Case cases[] = {
      {"x", "(PatIdent x)"},
      {"mut x", "(PatIdent mut x)"},
      {"ref x", "(PatIdent ref x)"},
      {"ref mut x @ Some(_)",
       "(PatIdent ref mut x @ (PatTupleStruct (Path (PathSegment Some)) () (PatWild _)))"},
      {"x @ 1..=5", "(PatIdent x @ (PatRange (PatLit 1) . . = (PatLit 5)))"},
      {"x @ ..", "(PatIdent x @ (PatRest . .))"},
      {"r#match", "(PatIdent r#match)"},
      {"gen", "(PatIdent gen)"},
      {"union", "(PatIdent union)"},
      {"None", "(PatIdent None)"},
      {"_", "(PatWild _)"},
      {"..", "(PatRest . .)"},
  };
  check(cases);
}

TEST(GrammarPatterns, Literals) {
  // The minus sign stays a separate token inside the PatLit, so `-2.5` prints as `- 2.5` with no
  // node around the sign. `true` is spelled like an identifier but has to come out as a literal,
  // not as a binding.
  const Case cases[] = {
      {"1", "(PatLit 1)"},       {"-1", "(PatLit - 1)"},        {"-2.5", "(PatLit - 2.5)"},
      {"'a'", "(PatLit 'a')"},   {R"("s")", R"((PatLit "s"))"}, {"b'x'", "(PatLit b'x')"},
      {"true", "(PatLit true)"},
  };
  check(cases);
}

TEST(GrammarPatterns, Ranges) {
  // A missing bound leaves no placeholder, so only its place relative to the dots tells `1..` from
  // `..5`. In `[0.., ..=9]` the comma must end the first range, leaving it without an upper bound.
  // A one-name bound prints as plain `a`, not as a PatIdent, since it binds nothing.
  const Case cases[] = {
      {"1..=5", "(PatRange (PatLit 1) . . = (PatLit 5))"},
      {"1..5", "(PatRange (PatLit 1) . . (PatLit 5))"},
      {"1..", "(PatRange (PatLit 1) . .)"},
      {"..=5", "(PatRange . . = (PatLit 5))"},
      {"..5", "(PatRange . . (PatLit 5))"},
      {"1...5", "(PatRange (PatLit 1) . . . (PatLit 5))"},
      {"'a'..='z'", "(PatRange (PatLit 'a') . . = (PatLit 'z'))"},
      {"-5..=-1", "(PatRange (PatLit - 5) . . = (PatLit - 1))"},
      {"a..=b", "(PatRange a . . = b)"},
      {"a::MIN..=a::MAX",
       "(PatRange (PatPath (Path (PathSegment a) : : (PathSegment MIN))) . . = (PatPath (Path "
       "(PathSegment a) : : (PathSegment MAX))))"},
      {"<T>::MIN..", "(PatRange (PatPath (QSelf < T >) (Path : : (PathSegment MIN))) . .)"},
      {"(@ 1)..=(@ 5)",
       "(PatRange (PatGroup «none» (PatLit 1)) . . = (PatGroup «none» (PatLit 5)))"},
      {"[0.., ..=9]", "(PatSlice [] (PatRange (PatLit 0) . .) , (PatRange . . = (PatLit 9)))"},
  };
  check(cases);
}

// A macro's arguments are not parsed as patterns: `m!(x)` shows only `()`. When a `(@ ...)` group
// supplies the path, its «none» mark sits inside the Path, whereas a group that is the whole
// pattern becomes a PatGroup.
TEST(GrammarPatterns, PathsTupleStructsAndMacros) {
  // `::`, a parenthesised or braced group, or `!` before a body turn an
  // identifier into a path.
  const Case cases[] = {
      {"a::B", "(PatPath (Path (PathSegment a) : : (PathSegment B)))"},
      {"::a::B", "(PatPath (Path : : (PathSegment a) : : (PathSegment B)))"},
      {"<T>::C", "(PatPath (QSelf < T >) (Path : : (PathSegment C)))"},
      {"<T as Tr>::C",
       "(PatPath (QSelf < T as (Path (PathSegment Tr)) >) (Path : : (PathSegment C)))"},
      {"Foo::<T>::Bar",
       "(PatPath (Path (PathSegment Foo : : (GenericArgs < T >)) : : (PathSegment Bar)))"},
      {"Some(x)", "(PatTupleStruct (Path (PathSegment Some)) () (PatIdent x))"},
      {"S(a, .., b)",
       "(PatTupleStruct (Path (PathSegment S)) () (PatIdent a) , (PatRest . .) , (PatIdent b))"},
      {"S()", "(PatTupleStruct (Path (PathSegment S)) ())"},
      {"m!(x)", "(PatMacro (Path (PathSegment m)) ! ())"},
      {"a::m![x]", "(PatMacro (Path (PathSegment a) : : (PathSegment m)) ! [])"},
      {"(@ Foo)(x)", "(PatTupleStruct (Path «none» (PathSegment Foo)) () (PatIdent x))"},
      {"(@ a::S) { x }",
       "(PatStruct (Path «none» (PathSegment a) : : (PathSegment S)) {} (PatField (PatIdent x)))"},
  };
  check(cases);
}

// The `..` is a direct child of PatStruct, not wrapped in a PatField, so code walking the fields
// meets both kinds. Attributes come first inside their PatField, and a trailing comma is kept as a
// token.
TEST(GrammarPatterns, StructFields) {
  // Each field's Pattern child is its subpattern; shorthands are PatIdent.
  const Case cases[] = {
      {"S {}", "(PatStruct (Path (PathSegment S)) {})"},
      {"S { a, ref b, c: p, 0: x, .. }",
       "(PatStruct (Path (PathSegment S)) {} (PatField (PatIdent a)) , (PatField (PatIdent ref b)) "
       ", (PatField c : (PatIdent p)) , (PatField 0 : (PatIdent x)) , (PatRest . .))"},
      {"S { #[cfg(x)] a, box b, ref mut c, }",
       "(PatStruct (Path (PathSegment S)) {} (PatField (Attribute # [] (Meta (Path (PathSegment "
       "cfg)) ())) (PatIdent a)) , (PatField (PatBox box (PatIdent b))) , (PatField (PatIdent ref "
       "mut c)) ,)"},
      {"a::S { r#type: _, inner: (x, _) }",
       "(PatStruct (Path (PathSegment a) : : (PathSegment S)) {} (PatField r#type : (PatWild _)) , "
       "(PatField inner : (PatTuple () (PatIdent x) , (PatWild _))))"},
      {"S { .. }", "(PatStruct (Path (PathSegment S)) {} (PatRest . .))"},
  };
  check(cases);
}

TEST(GrammarPatterns, TuplesSlicesReferencesAndOthers) {
  // Element count alone does not separate parentheses from tuples: `(a)` is a PatParen, `(a,)` is
  // a PatTuple because of the comma, and `(..)` is a PatTuple without one. `&&` yields two nested
  // PatRef nodes, and a following `mut` belongs to the inner one.
  const Case cases[] = {
      {"()", "(PatTuple ())"},
      {"(a,)", "(PatTuple () (PatIdent a) ,)"},
      {"(a)", "(PatParen () (PatIdent a))"},
      {"(..)", "(PatTuple () (PatRest . .))"},
      {"(a, b)", "(PatTuple () (PatIdent a) , (PatIdent b))"},
      {"[a, .., b]", "(PatSlice [] (PatIdent a) , (PatRest . .) , (PatIdent b))"},
      {"[first, rest @ ..]", "(PatSlice [] (PatIdent first) , (PatIdent rest @ (PatRest . .)))"},
      {"[]", "(PatSlice [])"},
      {"&p", "(PatRef & (PatIdent p))"},
      {"&mut p", "(PatRef & mut (PatIdent p))"},
      {"&&p", "(PatRef & (PatRef & (PatIdent p)))"},
      {"&&mut p", "(PatRef & (PatRef & mut (PatIdent p)))"},
      {"&(a, b)", "(PatRef & (PatTuple () (PatIdent a) , (PatIdent b)))"},
      {"const { 1 }", "(PatConstBlock const (Block {} (StmtExpr (ExprLit 1))))"},
      {"box p", "(PatBox box (PatIdent p))"},
      {"(@ x)", "(PatGroup «none» (PatIdent x))"},
      {"(@ (@ x))", "(PatGroup «none» (PatGroup «none» (PatIdent x)))"},
  };
  check(cases);
}

TEST(GrammarPatterns, OrPatterns) {
  // A leading `|` is kept and forces a PatOr even around a single alternative, so readers of PatOr
  // cannot assume two. `@` binds tighter than `|`: `x @ A | B` groups as `(x @ A) | B`.
  const Case cases[] = {
      {"A | B", "(PatOr (PatIdent A) | (PatIdent B))"},
      {"| A | B", "(PatOr | (PatIdent A) | (PatIdent B))"},
      {"| A", "(PatOr | (PatIdent A))"},
      {"x @ A | B", "(PatOr (PatIdent x @ (PatIdent A)) | (PatIdent B))"},
      {"(A | B)", "(PatParen () (PatOr (PatIdent A) | (PatIdent B)))"},
      {"Some(| A | B)",
       "(PatTupleStruct (Path (PathSegment Some)) () (PatOr | (PatIdent A) | (PatIdent B)))"},
      {"[A | B, c]", "(PatSlice [] (PatOr (PatIdent A) | (PatIdent B)) , (PatIdent c))"},
      {"S { f: A | B }",
       "(PatStruct (Path (PathSegment S)) {} (PatField f : (PatOr (PatIdent A) | (PatIdent B))))"},
  };
  check(cases);
  // Without top-level alternatives `|` is left to the caller (closures).
  const Case no_top[] = {
      {"A | B", "error 1:3: left over"},
      {"| A", "error 1:1: expected pattern"},
      {"(A | B)", "(PatParen () (PatOr (PatIdent A) | (PatIdent B)))"},
  };
  // The restriction covers the outermost level only; inside parentheses the same routine takes
  // alternatives again. In `A | B` it stops after `A`, which leaves the bar at column 3.
  check(no_top, syntax::parse_pattern_no_top_alt);
}

TEST(GrammarPatterns, Errors) {
  // Columns count from 1. Input that ends at the top level has no token to point at and reports
  // "call-site", while input that ends inside a group points at the closing delimiter: the `}` of
  // `S { a: }` is column 8. "left over" means a pattern was parsed but tokens remain: `&1..=2`
  // stops after `&1`, so the range dots at column 3 are reported.
  const Case cases[] = {
      {"ref", "error call-site: unexpected end of input, expected identifier"},
      {"ref fn", "error 1:5: expected identifier, found keyword `fn`"},
      {"mut 1", "error 1:5: expected identifier"},
      {"S { a b }", "error 1:7: expected `,` or `}`"},
      {"S { .., a }", "error 1:7: expected `}`"},
      {"S { .., }", "error 1:7: expected `}`"},
      {"S { fn }", "error 1:5: expected identifier, found keyword `fn`"},
      {"S { a: }", "error 1:8: unexpected end of input, expected pattern"},
      {"S { ref a @ b }", "error 1:11: expected `,` or `}`"},
      {"(a b)", "error 1:4: expected `,` or `)`"},
      {"[a b]", "error 1:4: expected `,` or `]`"},
      {"&1..=2", "error 1:3: left over"},
      {"&..=5", "error 1:2: expected pattern"},
      {"-x", "error 1:1: expected pattern"},
      {"1..=", "error call-site: unexpected end of input, expected pattern"},
      {"...5", "error 1:1: expected pattern"},
      {"box 1..2", "error 1:6: left over"},
      {"x @", "error call-site: unexpected end of input, expected pattern"},
      {"const 1", "error 1:7: expected `{`"},
      {"a::", "error call-site: unexpected end of input, expected identifier"},
      {"<T>", "error call-site: unexpected end of input, expected `::`"},
      {"A |", "error call-site: unexpected end of input, expected pattern"},
      {"A || B", "error 1:4: expected pattern"},
      {"<T>::X(a)", "error 1:7: left over"},
  };
  check(cases);
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  // Sizes the buffer once, as the longest result here runs to about 4 million characters.
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(GrammarPatterns, DeepNestingFailsWithoutOverflow) {
  const size_t n = 100000;
  // Each input nests through a different construct, so each recursive route has to meet the depth
  // limit. Brackets are closed in matching number, which leaves depth as the only reason to reject
  // them. Running out of stack would end the whole test process instead of failing one row.
  const std::string inputs[] = {
      repeat("&", n) + "x",
      repeat("(", n) + "x" + repeat(")", n),
      repeat("[", n) + "x" + repeat("]", n),
      repeat("S { a: ", n) + "x" + repeat(" }", n),
      repeat("x @ ", n) + "x",
      repeat("Some(", n) + "x" + repeat(")", n),
      repeat("(A | ", n) + "x" + repeat(")", n),
  };
  for (const std::string& input : inputs) {
    std::string result = status(syntax::parse_pattern, input);
    // Only the message is searched for, so the exact depth at which parsing stops can change
    // without edits here. The printed input is cut to 40 characters because the full strings are
    // at least 100,000 long.
    EXPECT_NE(result.find("nesting too deep"), std::string::npos) << input.substr(0, 40);
  }
}

TEST(GrammarPatterns, LongFlatInputsParseWithoutRecursion) {
  // Siblings must not count as nesting: a million further alternatives stay at one level, so a
  // parser that recursed once per alternative would fail here.
  EXPECT_EQ(status(syntax::parse_pattern, "A" + repeat(" | A", 1000000)), "ok");
  const size_t n = 100000;
  EXPECT_EQ(status(syntax::parse_pattern, "(" + repeat("a, ", n) + ")"), "ok");
  // The field name `a` repeats 100,000 times and still gives "ok", so duplicate fields are
  // accepted at this stage.
  EXPECT_EQ(status(syntax::parse_pattern, "S {" + repeat(" a: _,", n) + " }"), "ok");
  EXPECT_EQ(status(syntax::parse_pattern, "a" + repeat("::a", n)), "ok");
}

}  // namespace

// Expression grammar: the operator table, every expression form's node
// layout, the struct-literal restriction, errors, and input depth and length.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "grammar_exprs_test_util.h"
#include "syntax/grammar.h"

namespace {

using grammar_exprs_test::compact_tree_of;
using grammar_exprs_test::error_of;
using grammar_exprs_test::parse_with;
using grammar_exprs_test::shape_of;
using grammar_exprs_test::tree_of;

// The meaning of `expected` depends on the test that owns the table: an operator shape, a compact
// tree, or a bare error. shape_of and compact_tree_of put "error " before a failure and error_of
// does not, so rows cannot be moved between tables unchanged.
struct Case {
  const char* input;
  const char* expected;
};

// shape_of puts parentheses around operator nodes and prints anything else as its tokens. `!a.b()`
// therefore comes out as `(! a . b ())`: the `!` applies to the finished method call, which has no
// parentheses of its own.
TEST(GrammarExprs, PrecedenceAndAssociativity) {
  // In `1 + 2 as u8 * 3`, `as` binds first, then `*`, then `+`, giving `(1 + ((2 as u8) * 3))`. `a
  // & b == c` groups as `((a & b) == c)`, the opposite of C. `&raw` is a raw borrow just when
  // `const` or `mut` follows; in `&raw + 1`, `raw` is a variable. `a > > b` fails at column 5
  // because the space keeps the two signs from forming a shift.
  const Case cases[] = {
      // Left-associative levels, strongest first.
      {"a * b / c % d", "(((a * b) / c) % d)"},
      {"a + b * c", "(a + (b * c))"},
      {"a * b + c", "((a * b) + c)"},
      {"a - b - c", "((a - b) - c)"},
      {"a << b + c", "(a << (b + c))"},
      {"a >> b << c", "((a >> b) << c)"},
      {"a & b << c", "(a & (b << c))"},
      {"a | b ^ c & d", "(a | (b ^ (c & d)))"},
      {"a & b == c", "((a & b) == c)"},
      {"a == b && c != d", "((a == b) && (c != d))"},
      {"a <= b || c >= d", "((a <= b) || (c >= d))"},
      {"a || b && c", "(a || (b && c))"},
      {"a && b || c", "((a && b) || c)"},
      {"a && b && c", "((a && b) && c)"},
      {"1 + 2 as u8 * 3", "(1 + ((2 as u8) * 3))"},
      {"a as u8 as u16", "((a as u8) as u16)"},
      // Unary and borrow operators bind more strongly than `as`.
      {"-a as u8", "((- a) as u8)"},
      {"-a * b", "((- a) * b)"},
      {"!a.b()", "(! a . b ())"},
      {"*a + *b", "((* a) + (* b))"},
      {"- -a", "(- (- a))"},
      {"a - -b", "(a - (- b))"},
      {"&a + b", "((& a) + b)"},
      {"&&a", "(& (& a))"},
      {"a && &b", "(a && (& b))"},
      {"a & &b", "(a & (& b))"},
      {"&mut a", "(& mut a)"},
      {"&raw const a", "(& raw const a)"},
      {"&raw mut a.b", "(& raw mut a . b)"},
      {"&raw", "(& raw)"},
      {"&raw + 1", "((& raw) + 1)"},
      {"&mut raw", "(& mut raw)"},
      {"a? + b", "(a ? + b)"},
      // Assignment: right to left, weakest.
      {"a = b = c", "(a = (b = c))"},
      {"a += b -= c", "(a += (b -= c))"},
      {"a <<= b >>= c", "(a <<= (b >>= c))"},
      {"a *= b + c", "(a *= (b + c))"},
      {"a /= b", "(a /= b)"},
      {"a %= b", "(a %= b)"},
      {"a ^= b", "(a ^= b)"},
      {"a &= b", "(a &= b)"},
      {"a |= b", "(a |= b)"},
      {"a = b || c", "(a = (b || c))"},
      // Ranges: between `||` and assignment.
      {"a..b", "(a .. b)"},
      {"a..", "(a ..)"},
      {"..b", "(.. b)"},
      {"..", "(..)"},
      {"a..=b", "(a ..= b)"},
      {"..=b", "(..= b)"},
      {"a + b..c + d", "((a + b) .. (c + d))"},
      {"a || b..c", "((a || b) .. c)"},
      {"x = a..b", "(x = (a .. b))"},
      {"x = a..", "(x = (a ..))"},
      {"a + ..b", "(a + (.. b))"},
      // Joint punctuation only makes one operator.
      {"a < -b", "(a < (- b))"},
      {"a< = b", "error 1:4: expected expression"},
      {"a >>= b", "(a >>= b)"},
      {"a >> b >= c", "((a >> b) >= c)"},
      {"a > > b", "error 1:5: expected expression"},
  };
  for (const Case& c : cases) {
    // The result is a std::string, so the comparison with the literal is by content and not by
    // address.
    EXPECT_EQ(shape_of(syntax::parse_expr, c.input), c.expected) << c.input;
  }
}

// There are two ways to refuse a second operator. A chained comparison has its own message, placed
// at the second operator: column 13 in `x && a == b == c`, so the rule also holds below `&&`. A
// range simply ends after its right side, and the caller finds tokens left over.
TEST(GrammarExprs, NonAssociativeOperators) {
  // `a..` is complete but `a ..=` is not, since the inclusive form needs an upper end. The missing
  // token has no position in the text, so the error is placed at the call site. `...` is no
  // expression operator at all, so `a...b` stops after `a`.
  const Case cases[] = {
      {"a < b < c", "1:7: comparison operators cannot be chained"},
      {"a == b != c", "1:8: comparison operators cannot be chained"},
      {"x && a == b == c", "1:13: comparison operators cannot be chained"},
      {"a < b > c", "1:7: comparison operators cannot be chained"},
      // The second range is not taken.
      {"a..b..c", "1:5: left over"},
      {"..a..b", "1:4: left over"},
      {"a..b = c", "1:6: left over"},
      {"a ..=", "call-site: unexpected end of input, expected expression"},
      {"a...b", "1:2: left over"},
  };
  for (const Case& c : cases) {
    // If a text unexpectedly parses, error_of returns "parsed: " and the tree, so the mismatch
    // shows what was accepted.
    EXPECT_EQ(error_of(syntax::parse_expr, c.input), c.expected) << c.input;
  }
  // Parenthesised, they are fine.
  EXPECT_EQ(shape_of(syntax::parse_expr, "(a < b) < c"), "((a < b) < c)");
  // The inner parentheses here come from the source: an ExprParen is printed as its tokens. The
  // outer ones are added by the shape for the comparison node.
  EXPECT_EQ(shape_of(syntax::parse_expr, "a < (b < c)"), "(a < (b < c))");
}

// Every expression form, by its tree (single-identifier paths compacted to
// the identifier). Each input also prints back to exactly its tokens.
TEST(GrammarExprs, NodeLayouts) {
  // Some layouts are easy to get wrong when walking the tree. `x.0.1` is a single ExprField whose
  // member is the one literal `0.1`, so `x.0.1.2` has two fields and not three. An attribute
  // covers a whole postfix or unary expression, as in `#[a] x.f()`, but in `#[a] x + y` it belongs
  // to `x` alone. An `if` holds its body as a Block directly, while a final `else` wraps its block
  // in an ExprBlock.
  const Case cases[] = {
      {"<T as Tr>::f",
       "(ExprPath (QSelf < T as (Path (PathSegment Tr)) >) (Path : : (PathSegment f)))"},
      {"<T>::f", "(ExprPath (QSelf < T >) (Path : : (PathSegment f)))"},
      {"true", "(ExprLit true)"},
      {"'c'", "(ExprLit 'c')"},
      {"{ a }", "(ExprBlock (Block {} (StmtExpr a)))"},
      {"unsafe { a }", "(ExprUnsafe unsafe (Block {} (StmtExpr a)))"},
      {"const { 1 }", "(ExprConstBlock const (Block {} (StmtExpr (ExprLit 1))))"},
      {"'a: { break 'a 1 }",
       "(ExprBlock (Label (Lifetime ' a) :) (Block {} (StmtExpr (ExprBreak break (Lifetime ' a) "
       "(ExprLit 1)))))"},
      {"async { a }", "(ExprAsync async (Block {} (StmtExpr a)))"},
      {"async move { a }", "(ExprAsync async move (Block {} (StmtExpr a)))"},
      {"async || {}", "(ExprClosure async (ClosureParams | |) (ExprBlock (Block {})))"},
      {"async move |x| x",
       "(ExprClosure async move (ClosureParams | (ClosureParam (PatIdent x)) |) x)"},
      {"move |a, b: u8| -> u8 { a }",
       "(ExprClosure move (ClosureParams | (ClosureParam (PatIdent a)) , (ClosureParam (PatIdent "
       "b) : u8) |) (ReturnType - > u8) (ExprBlock (Block {} (StmtExpr a))))"},
      {"|| x", "(ExprClosure (ClosureParams | |) x)"},
      {"|(a, b)| a + b",
       "(ExprClosure (ClosureParams | (ClosureParam (PatTuple () (PatIdent a) , (PatIdent b))) |) "
       "(ExprBinary a + b))"},
      {"#[attr] |x| x",
       "(ExprClosure (Attribute) (ClosureParams | (ClosureParam (PatIdent x)) |) x)"},
      {"x.f::<T>()", "(ExprMethodCall x . f : : (GenericArgs < T >) (CallArgs ()))"},
      {"x.f(a, b)", "(ExprMethodCall x . f (CallArgs () a , b))"},
      {"x.await", "(ExprAwait x . await)"},
      {"x.0", "(ExprField x . 0)"},
      {"x.0.1", "(ExprField x . 0.1)"},
      {"x.0.1.2", "(ExprField (ExprField x . 0.1) . 2)"},
      {"x.a.b", "(ExprField (ExprField x . a) . b)"},
      {"a[i]", "(ExprIndex a [] i)"},
      {"f(a, b,)", "(ExprCall f (CallArgs () a , b ,))"},
      {"f()", "(ExprCall f (CallArgs ()))"},
      {"[a, b]", "(ExprArray [] a , b)"},
      {"[]", "(ExprArray [])"},
      {"[0; N]", "(ExprRepeat [] (ExprLit 0) ; N)"},
      {"()", "(ExprTuple ())"},
      {"(a,)", "(ExprTuple () a ,)"},
      {"(a)", "(ExprParen () a)"},
      {"(a, b)", "(ExprTuple () a , b)"},
      {"S { a, b: 1, ..base }",
       "(ExprStruct (Path (PathSegment S)) {} (FieldValue a) , (FieldValue b : (ExprLit 1)) , . . "
       "base)"},
      {"S { 0: x }", "(ExprStruct (Path (PathSegment S)) {} (FieldValue 0 : x))"},
      {"S { .. }", "(ExprStruct (Path (PathSegment S)) {} . .)"},
      {"S { a, }", "(ExprStruct (Path (PathSegment S)) {} (FieldValue a) ,)"},
      {"<S as T>::X { a }",
       "(ExprStruct (QSelf < S as (Path (PathSegment T)) >) (Path : : (PathSegment X)) {} "
       "(FieldValue a))"},
      {"if a { b } else if c { d } else { e }",
       "(ExprIf if a (Block {} (StmtExpr b)) else (ExprIf if c (Block {} (StmtExpr d)) else "
       "(ExprBlock (Block {} (StmtExpr e)))))"},
      {"if let Some(x) = a && b && let Ok(y) = c {}",
       "(ExprIf if (ExprBinary (ExprBinary (ExprLet let (PatTupleStruct (Path (PathSegment Some)) "
       "() (PatIdent x)) = a) & & b) & & (ExprLet let (PatTupleStruct (Path (PathSegment Ok)) () "
       "(PatIdent y)) = c)) (Block {}))"},
      {"while let Some(x) = it.next() {}",
       "(ExprWhile while (ExprLet let (PatTupleStruct (Path (PathSegment Some)) () (PatIdent x)) = "
       "(ExprMethodCall it . next (CallArgs ()))) (Block {}))"},
      {"while x {}", "(ExprWhile while x (Block {}))"},
      {"match x { A => {} B => 1, #[a] C if c => { 2 }, _ => 3 }",
       "(ExprMatch match x {} (MatchArm (PatIdent A) = > (ExprBlock (Block {}))) (MatchArm "
       "(PatIdent B) = > (ExprLit 1) ,) (MatchArm (Attribute) (PatIdent C) if c = > (ExprBlock "
       "(Block {} (StmtExpr (ExprLit 2)))) ,) (MatchArm (PatWild _) = > (ExprLit 3)))"},
      {"match x { #![a] }", "(ExprMatch match x {} (Attribute !))"},
      {"match x { A | B => 1 }",
       "(ExprMatch match x {} (MatchArm (PatOr (PatIdent A) | (PatIdent B)) = > (ExprLit 1)))"},
      {"loop { break }", "(ExprLoop loop (Block {} (StmtExpr (ExprBreak break))))"},
      {"'a: loop { continue 'a }",
       "(ExprLoop (Label (Lifetime ' a) :) loop (Block {} (StmtExpr (ExprContinue continue "
       "(Lifetime ' a)))))"},
      {"'a: while x {}", "(ExprWhile (Label (Lifetime ' a) :) while x (Block {}))"},
      {"'a: for x in y {}",
       "(ExprForLoop (Label (Lifetime ' a) :) for (PatIdent x) in y (Block {}))"},
      {"for (a, b) in x.iter() {}",
       "(ExprForLoop for (PatTuple () (PatIdent a) , (PatIdent b)) in (ExprMethodCall x . iter "
       "(CallArgs ())) (Block {}))"},
      {"break 'a value", "(ExprBreak break (Lifetime ' a) value)"},
      {"break value", "(ExprBreak break value)"},
      {"continue", "(ExprContinue continue)"},
      {"return", "(ExprReturn return)"},
      {"return x + 1", "(ExprReturn return (ExprBinary x + (ExprLit 1)))"},
      {"m!(a b)", "(ExprMacro (Path (PathSegment m)) ! ())"},
      {"m![a]", "(ExprMacro (Path (PathSegment m)) ! [])"},
      {"m!{a}", "(ExprMacro (Path (PathSegment m)) ! {})"},
      {"a::m!(x)", "(ExprMacro (Path (PathSegment a) : : (PathSegment m)) ! ())"},
      {"_", "(ExprInfer _)"},
      {"(a, _) = t", "(ExprAssign (ExprTuple () a , (ExprInfer _)) = t)"},
      {"#[cfg(x)] a", "(ExprPath (Attribute) (Path (PathSegment a)))"},
      {"#[a] x.f()", "(ExprMethodCall (Attribute) x . f (CallArgs ()))"},
      {"#[a] x + y", "(ExprBinary (ExprPath (Attribute) (Path (PathSegment x))) + y)"},
      {"#[a] -x", "(ExprUnary (Attribute) - x)"},
      {"f(#[a] x, y)",
       "(ExprCall f (CallArgs () (ExprPath (Attribute) (Path (PathSegment x))) , y))"},
      {"[#[a] 1, 2]", "(ExprArray [] (ExprLit (Attribute) 1) , (ExprLit 2))"},
      {"yield x", "(ExprYield yield x)"},
      {"become f()", "(ExprBecome become (ExprCall f (CallArgs ())))"},
      {"try { x }", "(ExprTryBlock try (Block {} (StmtExpr x)))"},
      {"x?.y?", "(ExprTry (ExprField (ExprTry x ?) . y) ?)"},
      {"(@ 1 + 1) * 2",
       "(ExprBinary (ExprGroup «none» (ExprBinary (ExprLit 1) + (ExprLit 1))) * (ExprLit 2))"},
      // Words that are keywords only in later editions.
      {"try!(x)", "(ExprMacro (Path (PathSegment try)) ! ())"},
      {"rng.gen()", "(ExprMethodCall rng . gen (CallArgs ()))"},
      {"|x: u8| x", "(ExprClosure (ClosureParams | (ClosureParam (PatIdent x) : u8) |) x)"},

  };
  for (const Case& c : cases) {
    EXPECT_EQ(compact_tree_of(syntax::parse_expr, c.input), c.expected) << c.input;
    // The text is parsed a second time because compact_tree_of returns a string, and the next
    // check needs the node and the input tokens.
    auto r = parse_with(syntax::parse_expr, c.input);
    // A failed parse ends the test here, before its node is used.
    ASSERT_TRUE(r.ok) << c.input;
    // The printed tree leaves things out: `m!(a b)` shows as `! ()`, and attributes lose their
    // contents in compact(). Comparing tokens catches a node that dropped or moved what the text
    // above does not show.
    EXPECT_TRUE(syntax::same_tokens(r.node.tokens(), r.input)) << c.input;
  }
}

// Conditions, scrutinees and `for` iterators take no struct literal at the
// top: `S {}` there is a path and the block. Inside any group the
// restriction is lifted.
TEST(GrammarExprs, StructLiteralRestriction) {
  // In `if x == S {}` the braces have to be the body, or the `if` would be left without one. `if
  // break {}` follows the same idea: the block is not taken as the value of `break`. In `if x == S
  // { a: 1 } {}` the first braces become the body, `a` starts a statement there, and the colon at
  // column 14 is where a `;` was due.
  const Case cases[] = {
      {"if x == S {}", "(ExprIf if (ExprBinary x = = S) (Block {}))"},
      {"while x < S {}", "(ExprWhile while (ExprBinary x < S) (Block {}))"},
      {"match S { _ => 1 }", "(ExprMatch match S {} (MatchArm (PatWild _) = > (ExprLit 1)))"},
      {"for x in S {}", "(ExprForLoop for (PatIdent x) in S (Block {}))"},
      {"if let x = S {}", "(ExprIf if (ExprLet let (PatIdent x) = S) (Block {}))"},
      {"if break {}", "(ExprIf if (ExprBreak break) (Block {}))"},
      {"if (S {}) {}",
       "(ExprIf if (ExprParen () (ExprStruct (Path (PathSegment S)) {})) (Block {}))"},
      {"if f(S { a }) {}",
       "(ExprIf if (ExprCall f (CallArgs () (ExprStruct (Path (PathSegment S)) {} (FieldValue "
       "a)))) "
       "(Block {}))"},
      {"if [S {}] == y {}",
       "(ExprIf if (ExprBinary (ExprArray [] (ExprStruct (Path (PathSegment S)) {})) = = y) "
       "(Block {}))"},
      // The braces are the `if` block, which then fails.
      {"if x == S { a: 1 } {}", "error 1:14: expected `;`"},
  };
  for (const Case& c : cases) {
    // compact_tree_of returns failures as text too, which lets the last row expect an error beside
    // the trees.
    EXPECT_EQ(compact_tree_of(syntax::parse_expr, c.input), c.expected) << c.input;
  }
  // parse_expr_no_struct itself.
  EXPECT_EQ(error_of(syntax::parse_expr_no_struct, "S { a }"), "1:3: left over");
  // Called directly, the routine stops after `S` and leaves the brace at column 3 to its caller.
  // Inside parentheses the same literal is taken, so the restriction must not be passed down into
  // a group.
  EXPECT_EQ(
      compact_tree_of(syntax::parse_expr_no_struct, "a + (S { a })"),
      "(ExprBinary a + (ExprParen () (ExprStruct (Path (PathSegment S)) {} (FieldValue a))))");
}

// An error at the end of the whole input has no token to point at and is reported at the call
// site. At the end of a group it points at the closing delimiter: in `S { 0 }` the missing `:` is
// reported at column 7, the `}`.
TEST(GrammarExprs, Errors) {
  // `let` is refused outside the top level of a condition, even in parentheses, as `if (let x = y)
  // {}` shows. A match arm with a plain expression needs a comma before the next arm, so `c` at
  // column 18 is the error; an arm ending in a block does not. Nothing may follow the base in `S {
  // ..a, b }`, not even a comma.
  const Case cases[] = {
      {"", "call-site: unexpected end of input, expected expression"},
      {"-", "call-site: unexpected end of input, expected expression"},
      {"a +", "call-site: unexpected end of input, expected expression"},
      {"a + ;", "1:5: expected expression"},
      {"x.", "call-site: unexpected end of input, expected identifier or integer literal"},
      {"x.match", "1:3: expected identifier, found keyword `match`"},
      {"x.0u8", "1:3: expected identifier or integer literal"},
      {"x.f::<u8>", "call-site: unexpected end of input, expected `(`"},
      {"(a b)", "1:4: expected `,`"},
      {"f(a b)", "1:5: expected `,`"},
      {"[a b]", "1:4: expected `,`"},
      {"[a; b; c]", "1:6: unexpected token"},
      {"S { a: 1 b }", "1:10: expected `,`"},
      {"S { 0 }", "1:7: unexpected end of input, expected `:`"},
      {"S { match }", "1:5: expected identifier, found keyword `match`"},
      {"S { ..a, b }", "1:8: unexpected token"},
      {"let x = 1", "1:1: expected expression"},
      {"match x { a => b c => d }", "1:18: expected `,`"},
      {"match x { a b }", "1:13: expected `=>`"},
      {"match x", "call-site: unexpected end of input, expected `{`"},
      {"if x", "call-site: unexpected end of input, expected `{`"},
      {"if x {} else", "call-site: unexpected end of input, expected `{`"},
      {"for x y {}", "1:7: expected `in`"},
      {"|x", "call-site: unexpected end of input, expected `,` or `|`"},
      {"|x y| 1", "1:4: expected `,` or `|`"},
      {"|| -> u8 x", "1:10: expected `{`"},
      {"'a: if x {}", "1:5: expected one of: `loop`, `while`, `for`, `{`"},
      {"unsafe x", "1:8: expected `{`"},
      {"<T as Tr>", "call-site: unexpected end of input, expected `::`"},
      {"a = let", "1:5: expected expression"},
      {"if (let x = y) {}", "1:5: expected expression"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(syntax::parse_expr, c.input), c.expected) << c.input;
  }
}

// Returns n copies of s joined without a separator, or an empty string when n is zero.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  // The final size is known, so one reservation avoids repeated growth; the largest text below
  // takes 4 bytes times 1,000,000.
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Nesting deeper than the parser allows is an error, never a stack
// overflow; long flat chains parse whatever their length.
TEST(GrammarExprs, DepthAndLength) {
  // The parser's limit is not stated here. The test needs a depth above it, so raising the limit
  // past 100,000 would make these rows parse.
  const size_t deep = 100000;
  // The rows nest by different routes: groups, prefix operators, right-associative assignment,
  // closure bodies, calls, blocks and the operand of `return`. Several have no brackets at all, so
  // counting delimiters would not be enough: `a = a = x` puts the second assignment inside the
  // first.
  const std::string too_deep[] = {
      repeat("(", deep) + "x" + repeat(")", deep),
      repeat("[", deep) + "x" + repeat("]", deep),
      repeat("{", deep) + "x" + repeat("}", deep),
      repeat("-", deep) + "x",
      repeat("&", deep) + "x",
      repeat("a = ", deep) + "x",
      repeat("|x| ", deep) + "x",
      repeat("f(", deep) + "x" + repeat(")", deep),
      repeat("if x { ", deep) + "x" + repeat(" }", deep),
      repeat("return ", deep) + "x",
  };
  for (const std::string& text : too_deep) {
    auto r = parse_with(syntax::parse_expr, text);
    // A non-fatal check, so the message is still compared below. The output is cut to 20
    // characters because the texts run to hundreds of thousands.
    EXPECT_FALSE(r.ok) << text.substr(0, 20);
    // The message is searched for, not compared whole, because the error text also carries a
    // position that differs with the input.
    EXPECT_NE(r.error.find("nesting too deep"), std::string::npos) << r.error;
  }

  // The plain `+` chain gets a million operators; the other chains use the smaller count m.
  const size_t n = 1000000;
  const size_t m = 200000;
  // These are flat as text but deep as trees. Left association puts each sum inside the next one,
  // and each `else if` is an ExprIf inside the previous one. They must not count towards the
  // nesting limit, so the parser cannot simply measure the depth of the tree it builds. The `*`
  // and `-` row switches between two precedence levels at each step, as does the `&&` and `||`
  // row.
  const std::string long_chains[] = {
      "a" + repeat(" + a", n),
      "a" + repeat(" * a - a", m),
      "a" + repeat(" && a || a", m),
      "x" + repeat(".f()", m),
      "x" + repeat("?", m),
      "x" + repeat(" as T", m),
      "if x {}" + repeat(" else if x {}", m) + " else {}",
  };
  for (const std::string& text : long_chains) {
    auto r = parse_with(syntax::parse_expr, text);
    ASSERT_TRUE(r.ok) << text.substr(0, 20) << ": " << r.error;
    // This also sends tokens() and same_tokens through trees up to a million nodes deep, so
    // neither may use a stack frame for each level.
    EXPECT_TRUE(syntax::same_tokens(r.node.tokens(), r.input));
  }
  // Left-associative: the root's left operand holds all but the last.
  auto r = parse_with(syntax::parse_expr, "a - b - c - d");
  ASSERT_TRUE(r.ok);
  // The operators are tokens, so the first child node is the left operand. The tree is `((a - b) -
  // c) - d`; grouping from the right would leave just `a` here.
  EXPECT_EQ(grammar_exprs_test::token_text(r.node.children()[0].tokens()), "a - b - c");
}

}  // namespace

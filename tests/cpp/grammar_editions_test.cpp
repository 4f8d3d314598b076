// The grammar of every edition at once: the macro cannot see the crate's
// edition, and the compiler has parsed the item under it already, so words
// that later editions made keywords are names wherever edition 2015 (or,
// for `gen`, any edition before 2024) has them as names, and forms only
// older editions have are read too.
#include <gtest/gtest.h>

#include "grammar_items_test_util.h"
#include "syntax/grammar.h"

namespace {

using grammar_items_test::compact_tree_of;
using grammar_items_test::Routine;

// One row holds a grammar routine, the text it must consume whole, and the outcome. The routine
// belongs to the row because one word has to be tried in several positions: `dyn` goes through
// parse_type, parse_pattern and parse_expr in the same table.
struct Case {
  Routine routine;
  const char* text;
  // Success and failure share this column, so a row that must be refused, such as `&0..=9`, can
  // stand among rows that parse.
  const char* tree;  // compact debug tree, or "error LINE:COL: message"
};

// Runs a table given as a half-open range; `end` itself is not read. A mismatch is reported with
// the row's source text and the loop goes on, so a single run lists the failing rows together.
void check(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    EXPECT_EQ(compact_tree_of(c->routine, c->text), c->tree) << c->text;
  }
}

// The array is taken by reference so that N is deduced; passed as a pointer it would lose its
// length. The call inside has two arguments and so picks the pointer overload, not this one again.
template <size_t N>
void check(const Case (&cases)[N]) {
  check(cases, cases + N);
}

// What follows the word decides how it is read. `dyn` at the end of the input or before `>` is a
// plain type name, `dyn::Trait` is a path, `try(1)` is a call and `async = 1` assigns to a
// variable. After a dot, `v.dyn` is a field and `v.async()` a method call.
TEST(GrammarEditions, LaterKeywordsAsNames) {
  // In the block row, `gen! { x }` ends its statement at the closing brace, so `dyn!()` starts a
  // new one without a `;` between them, and `try::x()` is a call through a path rather than the
  // start of a `try` block.
  const Case cases[] = {
      {syntax::parse_fn_item, "fn f(async: u8, await: u8, dyn: u8, try: u8) {}",
       "(ItemFn (Visibility) (Signature fn f (ParamList () (Param (PatIdent async) : u8) , (Param "
       "(PatIdent await) : u8) , (Param (PatIdent dyn) : u8) , (Param (PatIdent try) : u8))) "
       "(Block {}))"},
      {syntax::parse_fn_item, "fn async() {}",
       "(ItemFn (Visibility) (Signature fn async (ParamList ())) (Block {}))"},
      {syntax::parse_type, "async", "async"},
      {syntax::parse_type, "dyn", "dyn"},
      {syntax::parse_type, "dyn::Trait",
       "(TypePath (Path (PathSegment dyn) : : (PathSegment Trait)))"},
      {syntax::parse_type, "Box<dyn>", "(TypePath (Path (PathSegment Box (GenericArgs < dyn >))))"},
      {syntax::parse_type, "fn(dyn: u8)", "(TypeFn fn () (BareFnArg dyn : u8))"},
      {syntax::parse_pattern, "(async, await, dyn, try)",
       "(PatTuple () (PatIdent async) , (PatIdent await) , (PatIdent dyn) , (PatIdent try))"},
      {syntax::parse_pattern, "S { async, dyn: d }",
       "(PatStruct (Path (PathSegment S)) {} (PatField (PatIdent async)) , (PatField dyn : "
       "(PatIdent d)))"},
      {syntax::parse_pattern, "try::X", "(PatPath (Path (PathSegment try) : : (PathSegment X)))"},
      {syntax::parse_expr, "try::x()",
       "(ExprCall (ExprPath (Path (PathSegment try) : : (PathSegment x))) (CallArgs ()))"},
      {syntax::parse_expr, "try(1) + async(2)",
       "(ExprBinary (ExprCall try (CallArgs () (ExprLit 1))) + (ExprCall async (CallArgs () "
       "(ExprLit 2))))"},
      {syntax::parse_expr, "await + dyn", "(ExprBinary await + dyn)"},
      {syntax::parse_expr, "async = 1", "(ExprAssign async = (ExprLit 1))"},
      {syntax::parse_expr, "v.dyn + v.try + v.async()",
       "(ExprBinary (ExprBinary (ExprField v . dyn) + (ExprField v . try)) + (ExprMethodCall v . "
       "async (CallArgs ())))"},
      {syntax::parse_expr, "S { dyn: 1, try }",
       "(ExprStruct (Path (PathSegment S)) {} (FieldValue dyn : (ExprLit 1)) , (FieldValue try))"},
      {syntax::parse_expr, "return dyn", "(ExprReturn return dyn)"},
      {syntax::parse_expr, "S { gen }", "(ExprStruct (Path (PathSegment S)) {} (FieldValue gen))"},
      {syntax::parse_expr, "gen.f()", "(ExprMethodCall gen . f (CallArgs ()))"},
      {syntax::parse_expr, "break gen", "(ExprBreak break gen)"},
      {syntax::parse_item, "gen!(x);", "(ItemMacro (Path (PathSegment gen)) ! () ;)"},
      {syntax::parse_block, "{ gen! { x } dyn!(); try::x(); }",
       "(Block {} (StmtMacro (Path (PathSegment gen)) ! {}) (StmtMacro (Path (PathSegment dyn)) ! "
       "() ;) (StmtExpr (ExprCall (ExprPath (Path (PathSegment try) : : (PathSegment x))) "
       "(CallArgs ())) ;))"},
      {syntax::parse_item, "trait T { fn f(&self, u8); }",
       "(ItemTrait (Visibility) trait T {} (TraitItemFn (Signature fn f (ParamList () (Receiver & "
       "self) , (Param u8))) ;))"},
      {syntax::parse_fn_item, "fn f(&self, u8) -> u8 { 1 }",
       "(ItemFn (Visibility) (Signature fn f (ParamList () (Receiver & self) , (Param u8)) "
       "(ReturnType - > u8)) (Block {} (StmtExpr (ExprLit 1))))"},
  };
  // The last two rows leave `u8` unnamed after a receiver. parse_fn_item takes that even with a
  // body, while `fn f(u8) {}`, which has no receiver, is an error in the item tests.
  check(cases);
}

// The counterpart of the table above: where the following tokens fit the keyword, the keyword
// reading wins. `try { 1 }` is a try block although `try(1)` is a call, and `x.await` becomes
// ExprAwait although `v.try` is a field.
TEST(GrammarEditions, KeywordReadingsStayFirst) {
  // Two rows have a second plausible reading. `dyn (Trait)` could be a path with parenthesised
  // arguments, like `Fn(u8)`, but the parentheses must go to the bound. `async || 1` could be a
  // logical or of a variable and 1, but must be a closure without parameters.
  const Case cases[] = {
      {syntax::parse_type, "dyn Trait",
       "(TypeTraitObject dyn (TypeBound (Path (PathSegment Trait))))"},
      {syntax::parse_type, "dyn ?Sized + 'a",
       "(TypeTraitObject dyn (TypeBound ? (Path (PathSegment Sized))) + (TypeBound (Lifetime ' "
       "a)))"},
      {syntax::parse_type, "dyn (Trait)",
       "(TypeTraitObject dyn (TypeBound () (Path (PathSegment Trait))))"},
      {syntax::parse_type, "dyn for<'a> Fn(&'a u8)",
       "(TypeTraitObject dyn (TypeBound (ForLifetimes for < (LifetimeParam (Lifetime ' a)) >) "
       "(Path (PathSegment Fn (ParenthesizedArgs () (TypeRef & (Lifetime ' a) u8))))))"},
      {syntax::parse_expr, "async { 1 }", "(ExprAsync async (Block {} (StmtExpr (ExprLit 1))))"},
      {syntax::parse_expr, "async move |x| x",
       "(ExprClosure async move (ClosureParams | (ClosureParam (PatIdent x)) |) x)"},
      {syntax::parse_expr, "async || 1", "(ExprClosure async (ClosureParams | |) (ExprLit 1))"},
      {syntax::parse_expr, "try { 1 }", "(ExprTryBlock try (Block {} (StmtExpr (ExprLit 1))))"},
      {syntax::parse_expr, "try!(x)", "(ExprMacro (Path (PathSegment try)) ! ())"},
      {syntax::parse_expr, "x.await", "(ExprAwait x . await)"},
      {syntax::parse_fn_item, "async fn f() {}",
       "(ItemFn (Visibility) (Signature async fn f (ParamList ())) (Block {}))"},
  };
  // A change to the lookahead after these words needs both tables: this one fails when the name
  // reading takes too much, the previous one when the keyword reading does.
  check(cases);
}

// The three dots stay three separate tokens in a PatRange. After `&`, the old form goes inside the
// reference, but `&0..=9` does not: the reference takes `0`, and the rest is reported from column
// 3, where `..=` begins.
TEST(GrammarEditions, LegacyRangePatterns) {
  const Case cases[] = {
      {syntax::parse_pattern, "0...9", "(PatRange (PatLit 0) . . . (PatLit 9))"},
      {syntax::parse_pattern, "'a' ... 'z'", "(PatRange (PatLit 'a') . . . (PatLit 'z'))"},
      {syntax::parse_pattern, "A...B",
       "(PatRange (PatPath (Path (PathSegment A))) . . . (PatPath (Path (PathSegment B))))"},
      {syntax::parse_pattern, "&0...9", "(PatRef & (PatRange (PatLit 0) . . . (PatLit 9)))"},
      {syntax::parse_pattern, "&mut A...B",
       "(PatRef & mut (PatRange (PatPath (Path (PathSegment A))) . . . (PatPath (Path (PathSegment "
       "B)))))"},
      {syntax::parse_pattern, "&0..=9", "error 1:3: left over"},
      {syntax::parse_pattern, "...9", "error 1:1: expected pattern"},
  };
  // The old form needs a lower end, so `...9` fails at its first token.
  check(cases);
}

// `?` bounds, and functions with or without a body wherever rustc's parser
// takes them (it refuses the wrong one only later, and an attribute macro on
// the enclosing item may have supplied or removed it by then).
TEST(GrammarEditions, MaybeBoundsAndFunctionBodies) {
  // Without a body, a free or impl function changes kind from ItemFn to ItemFnDecl, while a
  // function in an extern block is a ForeignItemFn with either ending. Code that looks for
  // functions by kind has to know both. A substituted body keeps its invisible group inside the
  // Block node, as `(Block «none» {})`.
  const Case cases[] = {
      {syntax::parse_fn_item, "fn new(s: &(impl AsRef<str> + ?Sized)) {}",
       "(ItemFn (Visibility) (Signature fn new (ParamList () (Param (PatIdent s) : (TypeRef & "
       "(TypeParen () (TypeImplTrait impl (TypeBound (Path (PathSegment AsRef (GenericArgs < str "
       ">)))) + (TypeBound ? (Path (PathSegment Sized))))))))) (Block {}))"},
      {syntax::parse_type, "impl ?Sized",
       "(TypeImplTrait impl (TypeBound ? (Path (PathSegment Sized))))"},
      {syntax::parse_item, "fn f();",
       "(ItemFnDecl (Visibility) (Signature fn f (ParamList ())) ;)"},
      {syntax::parse_item, "impl S { #[a] pub fn f(&self) -> u8; }",
       "(ItemImpl (Visibility) impl S {} (ItemFnDecl (Attribute # [] (Meta (Path (PathSegment "
       "a)))) (Visibility pub) (Signature fn f (ParamList () (Receiver & self)) (ReturnType - > "
       "u8)) ;))"},
      {syntax::parse_block, "{ fn g(); #[a] impl S { fn h(); } }",
       "(Block {} (StmtItem (ItemFnDecl (Visibility) (Signature fn g (ParamList ())) ;)) (StmtItem "
       "(ItemImpl (Attribute # [] (Meta (Path (PathSegment a)))) (Visibility) impl S {} "
       "(ItemFnDecl (Visibility) (Signature fn h (ParamList ())) ;))))"},
      {syntax::parse_item, "extern \"C\" { fn f() {} }",
       "(ItemForeignMod (Visibility) (Abi extern \"C\") {} (ForeignItemFn (Visibility) (Signature "
       "fn f (ParamList ())) (Block {})))"},
      // The same with the body a substituted block (`$b:block`).
      {syntax::parse_item, "extern \"C\" { fn f() (@ {}) }",
       "(ItemForeignMod (Visibility) (Abi extern \"C\") {} (ForeignItemFn (Visibility) (Signature "
       "fn f (ParamList ())) (Block «none» {})))"},
      // The macro's own item needs its body.
      {syntax::parse_fn_item, "fn f();", "error 1:7: expected `{`"},
  };
  check(cases);
}

}  // namespace

// Paths, generic arguments, types, bounds and lifetimes: the node layout of
// every form, the `+` rule of `parse_type_no_bounds`, errors with their
// positions, and nesting depth and length of input.
#include <gtest/gtest.h>

#include <string>

#include "grammar_types_test_util.h"
#include "syntax/grammar.h"

namespace {

using grammar_types_test::Case;
using grammar_types_test::compact;
using grammar_types_test::parse;
using grammar_types_test::Routine;
using grammar_types_test::status;
using syntax::Expected;
using syntax::NodeId;
using syntax::Parser;

// A row has one expected string for either outcome: `compact` returns the debug tree on success
// and "error LINE:COL: message" on failure. It also returns an error text when the node's tokens
// don't print back to the input, so a tree row checks coverage too.
void check(Routine routine, const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    // EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it. The input is
    // printed because all rows of a table fail at this same place.
    EXPECT_EQ(compact(routine, c->input), c->expected) << "input: " << c->input;
  }
}

// Deduces the table's length, so rows can be added without keeping a count. The call inside has
// three arguments and therefore picks the pointer overload above, not this template again.
template <size_t N>
void check(Routine routine, const Case (&cases)[N]) {
  check(routine, cases, cases + N);
}

// `Routine` is a plain function pointer taking only the parser, so the path style has to be fixed
// in a named wrapper. The result is a bare Path node, without the TypePath that `parse_type` puts
// around it.
Expected<NodeId> type_path(Parser& p) {
  return syntax::parse_path(p, syntax::PathStyle::Type);
}
Expected<NodeId> expr_path(Parser& p) {
  return syntax::parse_path(p, syntax::PathStyle::Expression);
}
Expected<NodeId> module_path(Parser& p) {
  return syntax::parse_path(p, syntax::PathStyle::Module);
}
// The bounds as the elements of a Tokens node.
Expected<NodeId> bounds(Parser& p) {
  // The marker must be taken before the bounds are read, because `finish` gathers what was added
  // after it. Reading no bounds is a success and gives an empty `(Tokens)`. On an error the
  // function leaves before `finish`, so no Tokens node is made.
  Parser::Marker m = p.start();
  auto s = syntax::parse_type_bounds(p);
  if (!s) return s.error();
  return p.finish(m, syntax::NodeKind::Tokens);
}

// Each `::` prints as two `:` tokens, and where they hang matters: between segments they are
// children of Path, before generic arguments they belong to the PathSegment. In `<T as Trait>::X`
// the trait path stays inside QSelf, and the outer Path starts with `::`.
TEST(GrammarTypes, Paths) {
  const Case cases[] = {
      {"u8", "u8"},
      {"a::b<T>", "(TypePath (Path (PathSegment a) : : (PathSegment b (GenericArgs < T >))))"},
      {"::std::vec::Vec<u8>",
       "(TypePath (Path : : (PathSegment std) : : (PathSegment vec) : : (PathSegment Vec "
       "(GenericArgs < u8 >))))"},
      {"a::b::<T>",
       "(TypePath (Path (PathSegment a) : : (PathSegment b : : (GenericArgs < T >))))"},
      {"Fn(A, B) -> C",
       "(TypePath (Path (PathSegment Fn (ParenthesizedArgs () A , B (ReturnType - > C)))))"},
      {"FnMut()", "(TypePath (Path (PathSegment FnMut (ParenthesizedArgs ()))))"},
      {"Self::Item", "(TypePath (Path (PathSegment Self) : : (PathSegment Item)))"},
      {"super::super::C",
       "(TypePath (Path (PathSegment super) : : (PathSegment super) : : (PathSegment C)))"},
      {"crate::D", "(TypePath (Path (PathSegment crate) : : (PathSegment D)))"},
      {"Rng::gen", "(TypePath (Path (PathSegment Rng) : : (PathSegment gen)))"},
      {"r#type::X", "(TypePath (Path (PathSegment r#type) : : (PathSegment X)))"},
      {"<T as Trait>::X",
       "(TypePath (QSelf < T as (Path (PathSegment Trait)) >) (Path : : (PathSegment X)))"},
      {"<T>::X", "(TypePath (QSelf < T >) (Path : : (PathSegment X)))"},
      {"<<T as A>::B as C<u8>>::D",
       "(TypePath (QSelf < (TypePath (QSelf < T as (Path (PathSegment A)) >) (Path : : "
       "(PathSegment B))) as (Path (PathSegment C (GenericArgs < u8 >))) >) (Path : : (PathSegment "
       "D)))"},
  };
  // `compact` shortens only a whole path type, pattern or expression of one plain segment. A bare
  // Path, such as the trait in QSelf, keeps its long form, and so does a segment with arguments.
  check(syntax::parse_type, cases);
}

TEST(GrammarTypes, PathStyles) {
  // Expression paths take generic arguments only after `::`; module paths
  // none, and stop before `::` that no segment follows (use trees).
  const Case expression[] = {
      {"Vec::<u8>::new", "(Path (PathSegment Vec : : (GenericArgs < u8 >)) : : (PathSegment new))"},
      {"f::<T>", "(Path (PathSegment f : : (GenericArgs < T >)))"},
      {"a::b<T>", "error 1:5: left over"},
      {"(@ a::b)", "(Path «none» (PathSegment a) : : (PathSegment b))"},
      {"(@ (@ a))", "(Path «none» «none» (PathSegment a))"},
  };
  // "left over" comes from the test helper, not from the grammar: the routine succeeded but
  // stopped early. In `a::b<T>` the expression path ends after `b`, and the `<` at column 5
  // remains.
  check(expr_path, expression);
  const Case module[] = {
      {"crate::a::b", "(Path (PathSegment crate) : : (PathSegment a) : : (PathSegment b))"},
      {"a::b<T>", "error 1:5: left over"},
      {"a::{b}", "error 1:2: left over"},
      {"a::*", "error 1:2: left over"},
  };
  // For `a::{b}` and `a::*` the position is column 2, the first `:`, so the parser has to look
  // past `::` for a segment before it consumes anything. A type path differs: `a::` is an error
  // there, as the Errors test shows.
  check(module_path, module);
  const Case type[] = {
      {"a::b::<T>", "(Path (PathSegment a) : : (PathSegment b : : (GenericArgs < T >)))"},
      {"Fn::(u8)", "(Path (PathSegment Fn : : (ParenthesizedArgs () u8)))"},
  };
  // In type style the `::` before arguments is optional, and it is kept in the segment for both
  // the angle-bracketed and the parenthesised form.
  check(type_path, type);
}

// `compact` prints TypePath and ExprPath alike, so a bare `N` in these rows doesn't tell which of
// the two was built. The grouped arguments do show it: `(@ T)` becomes a TypeGroup, while `(@ 1)`
// becomes an ExprGroup.
TEST(GrammarTypes, GenericArguments) {
  // Bindings and constraints are told from types after the segment's own
  // arguments (`Assoc<'a> = T`); nested arguments close one `>` at a time.
  const Case cases[] = {
      {"Vec<'a, T, 3, -1, { N + 1 }, N, true>",
       "(TypePath (Path (PathSegment Vec (GenericArgs < (Lifetime ' a) , T , (ExprLit 3) , "
       "(ExprUnary - (ExprLit 1)) , (ExprBlock (Block {} (StmtExpr (ExprBinary N + (ExprLit 1))))) "
       ", N , (ExprLit true) >))))"},
      {"Iterator<Item = u8>",
       "(TypePath (Path (PathSegment Iterator (GenericArgs < (AssocBinding Item = u8) >))))"},
      {"Tr<Item: Clone + 'a, Assoc<'a> = T, Assoc<T>: Copy>",
       "(TypePath (Path (PathSegment Tr (GenericArgs < (AssocConstraint Item : (TypeBound (Path "
       "(PathSegment Clone))) + (TypeBound (Lifetime ' a))) , (AssocBinding Assoc (GenericArgs < "
       "(Lifetime ' a) >) = T) , (AssocConstraint Assoc (GenericArgs < T >) : (TypeBound (Path "
       "(PathSegment Copy)))) >))))"},
      {"Foo<Bar = Baz<u8>>",
       "(TypePath (Path (PathSegment Foo (GenericArgs < (AssocBinding Bar = (TypePath (Path "
       "(PathSegment Baz (GenericArgs < u8 >))))) >))))"},
      {"Tr<Assoc<u8>::X>",
       "(TypePath (Path (PathSegment Tr (GenericArgs < (TypePath (Path (PathSegment Assoc "
       "(GenericArgs < u8 >)) : : (PathSegment X))) >))))"},
      {"Vec<Vec<Vec<u8>>>",
       "(TypePath (Path (PathSegment Vec (GenericArgs < (TypePath (Path (PathSegment Vec "
       "(GenericArgs < (TypePath (Path (PathSegment Vec (GenericArgs < u8 >)))) >)))) >))))"},
      {"Box<Trait + Send>",
       "(TypePath (Path (PathSegment Box (GenericArgs < (TypeTraitObject (TypeBound (Path "
       "(PathSegment Trait))) + (TypeBound (Path (PathSegment Send)))) >))))"},
      {"Box<'a + Trait>",
       "(TypePath (Path (PathSegment Box (GenericArgs < (TypeTraitObject (TypeBound (Lifetime ' "
       "a)) + (TypeBound (Path (PathSegment Trait)))) >))))"},
      {"A<(@ 1), (@ -1), (@ {N}), (@ T)>",
       "(TypePath (Path (PathSegment A (GenericArgs < (ExprGroup «none» (ExprLit 1)) , (ExprGroup "
       "«none» (ExprUnary - (ExprLit 1))) , (ExprGroup «none» (ExprBlock (Block {} (StmtExpr N)))) "
       ", (TypeGroup «none» T) >))))"},
  };
  // `Assoc<'a> = T`, `Assoc<T>: Copy` and `Assoc<u8>::X` all begin with a name and its arguments.
  // Only the token after the closing `>` decides between AssocBinding, AssocConstraint and an
  // ordinary path type.
  check(syntax::parse_type, cases);
  const Case args[] = {
      {"<>", "(GenericArgs < >)"},
      {"<T,>", "(GenericArgs < T , >)"},
      {"<u8 as>", "error 1:5: expected `,` or `>`"},
      {">", "error 1:1: expected `<`"},
  };
  // An empty list and a trailing comma are both accepted. In `<u8 as>` the type ends after `u8`,
  // so the error points at `as` in column 5, where a separator or the end was due.
  check(syntax::parse_generic_args, args);
}

// These rows are whole `let` statements because the trouble lies in what follows the type. In
// `Vec<Vec<u8>>= v` the two `>` close two argument lists, and the `=` must still be there for the
// initializer.
TEST(GrammarTypes, AngleBracketsNextToOtherPunctuation) {
  // `>` closes one character at a time; after a cast `<=` compares, while a
  // plain `<` opens generic arguments (rustc rejects `c as u32 < 5` too).
  const Case cases[] = {
      {"let x: Vec<Vec<u8>>= v;",
       "(StmtLet let (PatIdent x) : (TypePath (Path (PathSegment Vec (GenericArgs < (TypePath "
       "(Path (PathSegment Vec (GenericArgs < u8 >)))) >)))) = v ;)"},
      {"let x: Vec<u8>=v;",
       "(StmtLet let (PatIdent x) : (TypePath (Path (PathSegment Vec (GenericArgs < u8 >)))) = v "
       ";)"},
      {"let f: fn() -> u8 = g;",
       "(StmtLet let (PatIdent f) : (TypeFn fn () (ReturnType - > u8)) = g ;)"},
      {"let b = c as u32 <= 5;",
       "(StmtLet let (PatIdent b) = (ExprBinary (ExprCast c as u32) < = (ExprLit 5)) ;)"},
      {"let b = c as u32 < 5;", "error 1:21: expected `,` or `>`"},
  };
  // In the last row `<` after `u32` opens an argument list, `5` in column 20 is taken as a const
  // argument, and the `;` in column 21 is where `,` or `>` is missing. With `<=` the cast ends at
  // `u32` and the comparison goes on.
  check(syntax::parse_stmt, cases);
}

// The comma alone separates `(T,)`, a tuple of one, from `(T)`, a TypeParen. `&&T` gives two
// nested references, not one node for a double token.
TEST(GrammarTypes, TypeForms) {
  const Case cases[] = {
      {"&'a mut T", "(TypeRef & (Lifetime ' a) mut T)"},
      {"&&T", "(TypeRef & (TypeRef & T))"},
      {"&(@ 'a) u8", "(TypeRef & (Lifetime «none» ' a) u8)"},
      {"*const T", "(TypePtr * const T)"},
      {"*mut [u8]", "(TypePtr * mut (TypeSlice [] u8))"},
      {"[T; N]", "(TypeArray [] T ; N)"},
      {"[u8; 4 + 1]", "(TypeArray [] u8 ; (ExprBinary (ExprLit 4) + (ExprLit 1)))"},
      {"[T]", "(TypeSlice [] T)"},
      {"()", "(TypeTuple ())"},
      {"(T,)", "(TypeTuple () T ,)"},
      {"(T)", "(TypeParen () T)"},
      {"(A + B)",
       "(TypeParen () (TypeTraitObject (TypeBound (Path (PathSegment A))) + (TypeBound (Path "
       "(PathSegment B)))))"},
      {"!", "(TypeNever !)"},
      {"_", "(TypeInfer _)"},
      {"m!(a b)", "(TypeMacro (Path (PathSegment m)) ! ())"},
      {"a::m![x]", "(TypeMacro (Path (PathSegment a) : : (PathSegment m)) ! [])"},
      {"(@ u8)", "(TypeGroup «none» u8)"},
      {R"(for<'a> unsafe extern "C" fn(x: u8, _: u8, ...) -> u8)",
       R"((TypeFn (ForLifetimes for < (LifetimeParam (Lifetime ' a)) >) unsafe (Abi extern "C") fn () (BareFnArg x : u8) , (BareFnArg _ : u8) , (Variadic . . .) (ReturnType - > u8)))"},
      {"extern fn(#[attr] u8) -> !",
       "(TypeFn (Abi extern) fn () (BareFnArg (Attribute # [] (Meta (Path (PathSegment attr)))) "
       "u8) (ReturnType - > (TypeNever !)))"},
      {"unsafe fn(u8, ...,)", "(TypeFn unsafe fn () (BareFnArg u8) , (Variadic . . .) ,)"},
      {"fn() -> impl Fn() -> u8",
       "(TypeFn fn () (ReturnType - > (TypeImplTrait impl (TypeBound (Path (PathSegment Fn "
       "(ParenthesizedArgs () (ReturnType - > u8))))))))"},
  };
  // Macro arguments are not parsed: `m!(a b)` prints a bare `()`. That `a b` is still in the node
  // is checked only by the token comparison behind `compact`.
  check(syntax::parse_type, cases);
}

// In `impl Fn() -> u8 + Send` the `+` belongs to the `impl` bounds, so the return type of `Fn()`
// must be read without taking it. `(Trait) + Send` starts like a parenthesised type, but the `+`
// makes it a bound list and `(Trait)` a TypeBound.
TEST(GrammarTypes, TraitObjectsAndImplTrait) {
  const Case cases[] = {
      {"impl Trait + 'a + use<'a, T, Self>",
       "(TypeImplTrait impl (TypeBound (Path (PathSegment Trait))) + (TypeBound (Lifetime ' a)) + "
       "(TypeBound use < (Lifetime ' a) , T , Self >))"},
      {"impl Fn() -> u8 + Send",
       "(TypeImplTrait impl (TypeBound (Path (PathSegment Fn (ParenthesizedArgs () (ReturnType - > "
       "u8))))) + (TypeBound (Path (PathSegment Send))))"},
      {"dyn Trait + Send + 'static",
       "(TypeTraitObject dyn (TypeBound (Path (PathSegment Trait))) + (TypeBound (Path "
       "(PathSegment Send))) + (TypeBound (Lifetime ' static)))"},
      {"dyn for<'a> Fn(&'a u8) -> &'a u8 + Send",
       "(TypeTraitObject dyn (TypeBound (ForLifetimes for < (LifetimeParam (Lifetime ' a)) >) "
       "(Path (PathSegment Fn (ParenthesizedArgs () (TypeRef & (Lifetime ' a) u8) (ReturnType - > "
       "(TypeRef & (Lifetime ' a) u8)))))) + (TypeBound (Path (PathSegment Send))))"},
      {"for<'a> Fn(&'a u8)",
       "(TypeTraitObject (TypeBound (ForLifetimes for < (LifetimeParam (Lifetime ' a)) >) (Path "
       "(PathSegment Fn (ParenthesizedArgs () (TypeRef & (Lifetime ' a) u8))))))"},
      {"(Trait) + Send",
       "(TypeTraitObject (TypeBound () (Path (PathSegment Trait))) + (TypeBound (Path (PathSegment "
       "Send))))"},
      {"dyn A +", "(TypeTraitObject dyn (TypeBound (Path (PathSegment A))) +)"},
  };
  check(syntax::parse_type, cases);
  // Without bounds, `+` is left to the caller (after `&`, `as`).
  const Case no_bounds[] = {
      {"dyn A + B", "error 1:7: left over"},
      {"impl A + B", "error 1:8: left over"},
      {"A + B", "error 1:3: left over"},
      {"&dyn A + Send", "error 1:8: left over"},
      {"&(dyn A + Send)",
       "(TypeRef & (TypeParen () (TypeTraitObject dyn (TypeBound (Path (PathSegment A))) + "
       "(TypeBound (Path (PathSegment Send))))))"},
  };
  // In `&dyn A + Send` the reference takes only `dyn A` and leaves the `+` in column 8.
  // Parentheses lift the restriction for what they enclose, so `&(dyn A + Send)` is read whole.
  check(syntax::parse_type_no_bounds, no_bounds);
}

TEST(GrammarTypes, Bounds) {
  const Case cases[] = {
      {"Clone + 'a + ?Sized + for<'b> Fn(&'b u8) + (Trait) + (?Sized) + use<'a, T>",
       "(Tokens (TypeBound (Path (PathSegment Clone))) + (TypeBound (Lifetime ' a)) + (TypeBound ? "
       "(Path (PathSegment Sized))) + (TypeBound (ForLifetimes for < (LifetimeParam (Lifetime ' "
       "b)) >) (Path (PathSegment Fn (ParenthesizedArgs () (TypeRef & (Lifetime ' b) u8))))) + "
       "(TypeBound () (Path (PathSegment Trait))) + (TypeBound () ? (Path (PathSegment Sized))) + "
       "(TypeBound use < (Lifetime ' a) , T >))"},
      {"A +", "(Tokens (TypeBound (Path (PathSegment A))) +)"},
      {"", "(Tokens)"},
      {"(@ Trait) + ::a::B<T>",
       "(Tokens (TypeBound (Path «none» (PathSegment Trait))) + (TypeBound (Path : : (PathSegment "
       "a) : : (PathSegment B (GenericArgs < T >)))))"},
      {"~const Trait", "error 1:1: left over"},
  };
  // `~const Trait` is not an error of the bounds parser: it reads zero bounds, as for empty input,
  // and everything from column 1 is left over. In `(@ Trait)` the invisible group becomes part of
  // the Path, not a node around the bound.
  check(bounds, cases);
}

// A lifetime is two tokens, `'` and a name, which is why they print apart. Invisible groups around
// it are kept as children, one «none» for each level, so the node still covers the whole input.
TEST(GrammarTypes, Lifetimes) {
  const Case cases[] = {
      {"'a", "(Lifetime ' a)"},
      {"'static", "(Lifetime ' static)"},
      {"'_", "(Lifetime ' _)"},
      {"(@ 'a)", "(Lifetime «none» ' a)"},
      {"(@ (@ 'a))", "(Lifetime «none» «none» ' a)"},
      {"a", "error 1:1: expected lifetime"},
  };
  check(syntax::parse_lifetime, cases);
}

// Running out of tokens at the top level has no position and prints `call-site`. Inside a real
// group the closing delimiter gives one: `[u8; ]` reports column 6, the `]`. Angle brackets are
// plain punctuation and form no group, so `Vec<u8` ends at `call-site`.
TEST(GrammarTypes, Errors) {
  const Case cases[] = {
      {"*u8", "error 1:2: expected `mut` or `const`"},
      {"Vec<u8", "error call-site: unexpected end of input, expected `,` or `>`"},
      {"Vec<u8 u16>", "error 1:8: expected `,` or `>`"},
      {"[u8; ]", "error 1:6: unexpected end of input, expected expression"},
      {"[u8 u16]", "error 1:5: expected `;` or `]`"},
      {"(u8 u16)", "error 1:5: expected `,` or `)`"},
      {"impl", "error call-site: unexpected end of input, expected bound"},
      {"?Sized", "error 1:1: expected type"},
      {"a::", "error call-site: unexpected end of input, expected identifier"},
      {"a::fn", "error 1:4: expected identifier, found keyword `fn`"},
      {"a::b::<T>::<U>", "error 1:12: expected identifier"},
      {"<T as Trait>", "error call-site: unexpected end of input, expected `::`"},
      {"<T as Trait", "error call-site: unexpected end of input, expected `>`"},
      {R"(extern "C" u8)", "error 1:12: expected `fn`"},
      {"fn", "error call-site: unexpected end of input, expected `(`"},
      {"fn(u8 u8)", "error 1:7: expected `,` or `)`"},
      {"fn(..., u8)", "error 1:9: expected `)`"},
      {"m!", "error call-site: unexpected end of input, expected one of: `(`, `[`, `{`"},
      {"&'a", "error call-site: unexpected end of input, expected type"},
      {"for<'a 'b> fn()", "error 1:8: expected `,` or `>`"},
      {"impl Trait + use<fn>", "error 1:18: expected one of: lifetime, identifier, `>`"},
  };
  // A lone `impl` fails although `parse_type_bounds` accepts an empty list, so the demand for at
  // least one bound lies with the type. In `a::b::<T>::<U>` the arguments of `b` are complete, and
  // the `::` after them must lead to a new segment, hence column 12.
  check(syntax::parse_type, cases);
}

// Reserves the exact final size first, since the tests below build strings of up to several
// million characters. With `n` zero the result is empty.
std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Each input nests through a different construct, so each such path through the parser needs the
// depth check. The last one goes through the length expression of an array type. A path without
// the check could exhaust the stack and end the whole test program instead of failing one row.
TEST(GrammarTypes, DeepNestingFailsWithoutOverflow) {
  const size_t n = 100000;
  const std::string inputs[] = {
      repeat("Vec<", n) + "u8" + repeat(">", n),
      repeat("&", n) + "u8",
      repeat("(", n) + "u8" + repeat(")", n),
      repeat("[", n) + "u8" + repeat("]", n),
      repeat("fn() -> ", n) + "u8",
      repeat("<", n) + "T" + repeat(">::A", n),
      repeat("impl A<", n) + "u8" + repeat(">", n),
      repeat("dyn Fn(", n) + "u8" + repeat(")", n),
      "[u8; " + repeat("[", n) + "0" + repeat("]", n) + "]",
  };
  for (const std::string& input : inputs) {
    // `status` is used instead of `compact` because it gives only "ok" or the error and never
    // builds the debug tree as text.
    std::string result = status(syntax::parse_type, input);
    // Only the message is searched for, so neither the position nor the prefix in front of it is
    // fixed here. The input is cut to 40 characters to keep a failure readable.
    EXPECT_NE(result.find("nesting too deep"), std::string::npos) << input.substr(0, 40);
  }
}

// The number of elements must not count as depth. A list that went one level deeper for each
// element would meet the nesting limit that the test above reaches with the same 100000
// repetitions.
TEST(GrammarTypes, LongFlatInputsParseWithoutRecursion) {
  // A million bounds, as long a chain as the expression tests use.
  EXPECT_EQ(status(syntax::parse_type, "dyn A" + repeat(" + A", 1000000)), "ok");
  const size_t n = 100000;
  // This path has 100001 segments. "ok" also means that the node's tokens were compared with the
  // input, so the long tree is walked as well as built.
  EXPECT_EQ(status(syntax::parse_type, "a" + repeat("::a", n)), "ok");
  // The repeated text ends in a comma, so this row and the two below also cover a trailing
  // separator after a long list.
  EXPECT_EQ(status(syntax::parse_type, "(" + repeat("u8, ", n) + ")"), "ok");
  EXPECT_EQ(status(syntax::parse_type, "A<" + repeat("u8, ", n) + ">"), "ok");
  EXPECT_EQ(status(syntax::parse_type, "fn(" + repeat("x: u8, ", n) + ")"), "ok");
}

}  // namespace

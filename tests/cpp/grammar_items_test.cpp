// Item grammar: attributes, visibility, signatures, generics, where clauses,
// every item kind, invisible groups from declarative macros, errors with
// their positions, and inputs deep or long enough to break recursion.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "grammar_items_test_util.h"
#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/tree.h"

namespace {

using grammar_items_test::compact_tree_of;
using grammar_items_test::error_of;
using grammar_items_test::parse_with;
using grammar_items_test::ParseResult;
using grammar_items_test::Routine;
using syntax::NodeKind;
using syntax::SyntaxNode;

// Kinds of the node's child nodes, in order.
std::vector<NodeKind> child_kinds(const SyntaxNode& n) {
  // Tokens such as `fn` or `;` are elements of a node but not children, so an index into this
  // result is not an element index.
  std::vector<NodeKind> kinds;
  for (const SyntaxNode& c : n.children()) kinds.push_back(c.kind());
  return kinds;
}

// A row that fixes the node kind and nothing about the layout. Use TreeCase where the order of the
// elements matters.
struct KindCase {
  const char* text;
  NodeKind kind;
};

// Every item kind parses whole, as the node kind expected, and prints back
// to its input.
TEST(GrammarItems, ItemKinds) {
  // Several rows guard against a tempting misreading. In `impl <T as Tr>::Assoc {}` the `<` opens
  // a qualified path and not generic parameters. A `where` clause of a type alias may stand before
  // or after the `=`. A macro in braces needs no `;`, yet one that follows, as in `#[cfg(x)] m! {
  // x };`, must be taken into the item. Both `macro_rules!` definitions and macro calls are
  // ItemMacro, so telling them apart means reading the path.
  const KindCase cases[] = {
      {"fn f() {}", NodeKind::ItemFn},
      {"pub(crate) const unsafe fn f<'a, T: ?Sized + 'a, const N: usize>(x: &'a T) -> [u8; N] "
       "where T: Send { [0; N] }",
       NodeKind::ItemFn},
      {"async fn f() {}", NodeKind::ItemFn},
      {"unsafe extern \"C\" fn f(x: i32, ...) {}", NodeKind::ItemFn},
      {"extern fn f() {}", NodeKind::ItemFn},
      {"struct S;", NodeKind::ItemStruct},
      {"struct S(u8, pub String);", NodeKind::ItemStruct},
      {"struct S<T>(T) where T: Copy;", NodeKind::ItemStruct},
      {"pub struct S<'a, T = u8> where T: 'a { pub a: &'a T, b: u8, }", NodeKind::ItemStruct},
      {"struct S {}", NodeKind::ItemStruct},
      {"enum E { A, B(u8), C { x: u8 } = 3, #[cfg(x)] D = 1 << 2, }", NodeKind::ItemEnum},
      {"enum E<T> where T: Copy {}", NodeKind::ItemEnum},
      {"union U { a: u8, b: f32 }", NodeKind::ItemUnion},
      {"union U<T: Copy> { a: T }", NodeKind::ItemUnion},
      {"trait T {}", NodeKind::ItemTrait},
      {"pub unsafe trait T<A>: Send + Sync where A: Copy { fn f(&self); fn g() -> u8 { 1 } "
       "const C: u8; const D: u8 = 1; type X: Clone = u8; type Y<'a> where Self: 'a; "
       "m!(); n! {} }",
       NodeKind::ItemTrait},
      {"auto trait A {}", NodeKind::ItemTrait},
      {"unsafe auto trait A {}", NodeKind::ItemTrait},
      {"trait A: {}", NodeKind::ItemTrait},
      {"trait A = B + Send where Self: Copy;", NodeKind::ItemTraitAlias},
      {"impl S {}", NodeKind::ItemImpl},
      {"impl<T: Copy> Tr<T> for S<T> where T: Send { #![allow(x)] pub fn f(&self) {} const C: u8 "
       "= 1; type X = u8; m!(); }",
       NodeKind::ItemImpl},
      {"unsafe impl Send for S {}", NodeKind::ItemImpl},
      {"impl !Send for S {}", NodeKind::ItemImpl},
      {"impl<T> !Sync for S<T> {}", NodeKind::ItemImpl},
      {"impl dyn Tr + Send {}", NodeKind::ItemImpl},
      {"impl <T as Tr>::Assoc {}", NodeKind::ItemImpl},
      {"impl<'a> Tr for &'a S {}", NodeKind::ItemImpl},
      {"impl<const N: usize> Tr for [u8; N] {}", NodeKind::ItemImpl},
      {"impl Fn(u8) -> u8 for S {}", NodeKind::ItemImpl},
      {"default impl<T> Tr for T { default fn f() {} default type X = u8; }", NodeKind::ItemImpl},
      {"impl S { default unsafe fn f() {} }", NodeKind::ItemImpl},
      {"mod m;", NodeKind::ItemMod},
      {"pub mod m { #![allow(dead_code)] fn f() {} mod n { struct S; } }", NodeKind::ItemMod},
      {"use a;", NodeKind::ItemUse},
      {"use ::a::b as c;", NodeKind::ItemUse},
      {"use a::{b, c::*, d as e, self, f::{g, h}, };", NodeKind::ItemUse},
      {"use {};", NodeKind::ItemUse},
      {"use ::{a, b};", NodeKind::ItemUse},
      {"use *;", NodeKind::ItemUse},
      {"use a::b as _;", NodeKind::ItemUse},
      {"pub(crate) use crate::a::{self as b};", NodeKind::ItemUse},
      {"use super::super::a;", NodeKind::ItemUse},
      {"use r#type::r#fn;", NodeKind::ItemUse},
      {"const C: u8 = 1;", NodeKind::ItemConst},
      {"const _: () = ();", NodeKind::ItemConst},
      {"static S: u8 = 1;", NodeKind::ItemStatic},
      {"pub static mut S: [u8; 2] = [0; 2];", NodeKind::ItemStatic},
      {"type T = u8;", NodeKind::ItemType},
      {"type T<'a, U> where U: 'a = &'a U;", NodeKind::ItemType},
      {"type T<U> = Vec<U> where U: Copy;", NodeKind::ItemType},
      {"extern crate a;", NodeKind::ItemExternCrate},
      {"extern crate self as b;", NodeKind::ItemExternCrate},
      {"pub extern crate a as _;", NodeKind::ItemExternCrate},
      {"extern \"C\" { fn f(x: i32, ...) -> i32; static X: u8; static mut Y: u8; type T; m!(); }",
       NodeKind::ItemForeignMod},
      {"unsafe extern \"C\" { pub safe fn f(); pub unsafe fn g(); safe static X: u8; unsafe "
       "static Y: u8; }",
       NodeKind::ItemForeignMod},
      {"extern { #![allow(x)] }", NodeKind::ItemForeignMod},
      {"macro_rules! m { () => {} }", NodeKind::ItemMacro},
      {"macro_rules! m ( () => {} );", NodeKind::ItemMacro},
      {"m!(a b c);", NodeKind::ItemMacro},
      {"a::b::m![x];", NodeKind::ItemMacro},
      {"m! { x }", NodeKind::ItemMacro},
      {"#[cfg(x)] m! { x };", NodeKind::ItemMacro},
  };
  for (const KindCase& c : cases) {
    ParseResult r = parse_with(syntax::parse_item, c.text);
    // The first text that does not parse ends the test with its error, and the rows after it are
    // not tried.
    ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
    // On a mismatch the full tree is printed, since the kind alone would show little more than a
    // number.
    EXPECT_EQ(r.node.kind(), c.kind) << c.text << ": " << syntax::debug_tree(r.node);
    // The kind could be right while a token is missing, for example a trailing `;` left out of an
    // ItemMacro, so the node's tokens are compared with the input.
    EXPECT_TRUE(syntax::same_tokens(r.node.tokens(), r.input)) << c.text;
  }
}

// The routine is chosen for each row so that a part of an item, such as a signature, a visibility
// or an attribute, can be parsed alone, without an item around it.
struct TreeCase {
  Routine routine;
  const char* text;
  const char* tree;  // compacted: single-identifier paths shown as the identifier
};

// The element layouts other code navigates by.
TEST(GrammarItems, NodeLayouts) {
  // ItemFn, ItemStruct and ItemImpl begin with a Visibility node even when nothing is written, so
  // it can be fetched without a test for absence; TraitItemFn and ItemMacro have none. The
  // contents of a group follow its delimiters as siblings: `pub(crate)` is `pub`, `()`, `crate`.
  // The grammar checks form and not meaning, so `fn f(self, &self)` gives two receivers. In `impl
  // !! {}` the first `!` negates and the second is the never type, while a lone `!` is the type.
  const TreeCase cases[] = {
      {syntax::parse_fn_item, "#[inline] pub fn f(x: u8) -> u8 { x }",
       "(ItemFn (Attribute # [] (Meta (Path (PathSegment inline)))) (Visibility pub) (Signature "
       "fn f (ParamList () (Param (PatIdent x) : u8)) (ReturnType - > u8)) (Block {} (StmtExpr "
       "x)))"},
      {syntax::parse_signature,
       "const async unsafe extern \"C\" fn f<T>(&'a mut self, ...) where T: A",
       "(Signature const async unsafe (Abi extern \"C\") fn f (GenericParams < (TypeParam T) >) "
       "(ParamList () (Receiver & (Lifetime ' a) mut self) , (Variadic . . .)) (WhereClause "
       "where (WherePredicate T : (TypeBound (Path (PathSegment A))))))"},
      {syntax::parse_signature, "safe fn f(mut self: Box<Self>, #[a] args: ...)",
       "(Signature safe fn f (ParamList () (Receiver mut self : (TypePath (Path (PathSegment Box "
       "(GenericArgs < Self >))))) , (Variadic (Attribute # [] (Meta (Path (PathSegment a)))) "
       "(PatIdent args) : . . .)))"},
      {syntax::parse_signature, "extern fn f(self, &self)",
       "(Signature (Abi extern) fn f (ParamList () (Receiver self) , (Receiver & self)))"},
      {syntax::parse_signature, "default fn f()", "(Signature default fn f (ParamList ()))"},
      {syntax::parse_visibility, "", "(Visibility)"},
      {syntax::parse_visibility, "pub", "(Visibility pub)"},
      {syntax::parse_visibility, "pub(crate)", "(Visibility pub () crate)"},
      {syntax::parse_visibility, "pub(self)", "(Visibility pub () self)"},
      {syntax::parse_visibility, "pub(super)", "(Visibility pub () super)"},
      {syntax::parse_visibility, "pub(in crate::a)",
       "(Visibility pub () in (Path (PathSegment crate) : : (PathSegment a)))"},
      {syntax::parse_outer_attribute, "#[a::b(c = d)]",
       "(Attribute # [] (Meta (Path (PathSegment a) : : (PathSegment b)) ()))"},
      {syntax::parse_outer_attribute, "#[doc = concat!(\"a\")]",
       "(Attribute # [] (Meta (Path (PathSegment doc)) = (ExprMacro (Path (PathSegment concat)) "
       "! ())))"},
      {syntax::parse_outer_attribute, "#[unsafe(export_name = \"x\")]",
       "(Attribute # [] (Meta unsafe () (Path (PathSegment export_name)) = (ExprLit \"x\")))"},
      {syntax::parse_generic_params, "<#[a] 'a: 'b + 'c, T: ?Sized = u8, const N: usize = 3>",
       "(GenericParams < (LifetimeParam (Attribute # [] (Meta (Path (PathSegment a)))) (Lifetime "
       "' a) : (Lifetime ' b) + (Lifetime ' c)) , (TypeParam T : (TypeBound ? (Path (PathSegment "
       "Sized))) = u8) , (ConstParam const N : usize = (ExprLit 3)) >)"},
      {syntax::parse_generic_params, "<const N: i8 = -1, const M: u8 = { 1 + 1 }, const K: u8 = L>",
       "(GenericParams < (ConstParam const N : i8 = (ExprUnary - (ExprLit 1))) , (ConstParam const "
       "M : u8 = (ExprBlock (Block {} (StmtExpr (ExprBinary (ExprLit 1) + (ExprLit 1)))))) , "
       "(ConstParam const K : u8 = L) >)"},
      {syntax::parse_generic_params, "<>", "(GenericParams < >)"},
      {syntax::parse_where_clause, "where 'a: 'b, for<'c> F: Fn(&'c u8), T:, Vec<T>: Clone,",
       "(WhereClause where (WherePredicate (Lifetime ' a) : (Lifetime ' b)) , (WherePredicate "
       "(ForLifetimes for < (LifetimeParam (Lifetime ' c)) >) F : (TypeBound (Path (PathSegment "
       "Fn (ParenthesizedArgs () (TypeRef & (Lifetime ' c) u8)))))) , (WherePredicate T :) , "
       "(WherePredicate (TypePath (Path (PathSegment Vec (GenericArgs < T >)))) : (TypeBound "
       "(Path (PathSegment Clone)))) ,)"},
      {syntax::parse_item, "use a::{b as c, *};",
       "(ItemUse (Visibility) use (UseTree (Path (PathSegment a)) : : {} (UseTree (Path "
       "(PathSegment b)) as c) , (UseTree *)) ;)"},
      {syntax::parse_item, "struct S<T> { pub a: T }",
       "(ItemStruct (Visibility) struct S (GenericParams < (TypeParam T) >) {} (FieldDef "
       "(Visibility pub) a : T))"},
      {syntax::parse_item, "enum E { A(u8) = 1 }",
       "(ItemEnum (Visibility) enum E {} (Variant (Visibility) A () (FieldDef (Visibility) u8) = "
       "(ExprLit 1)))"},
      {syntax::parse_item, "trait T { fn f(&self); fn g() {} }",
       "(ItemTrait (Visibility) trait T {} (TraitItemFn (Signature fn f (ParamList () (Receiver & "
       "self))) ;) (TraitItemFn (Signature fn g (ParamList ())) (Block {})))"},
      {syntax::parse_item, "extern \"C\" { fn f(); }",
       "(ItemForeignMod (Visibility) (Abi extern \"C\") {} (ForeignItemFn (Visibility) (Signature "
       "fn f (ParamList ())) ;))"},
      {syntax::parse_item, "impl S { const C: u8 = 1; type X = u8; }",
       "(ItemImpl (Visibility) impl S {} (AssocConst (Visibility) const C : u8 = (ExprLit 1) ;) "
       "(AssocType (Visibility) type X = u8 ;))"},
      {syntax::parse_item, "impl !Tr for ! {}",
       "(ItemImpl (Visibility) impl ! Tr for (TypeNever !) {})"},
      {syntax::parse_item, "impl ! {}", "(ItemImpl (Visibility) impl (TypeNever !) {})"},
      {syntax::parse_item, "impl !! {}", "(ItemImpl (Visibility) impl ! (TypeNever !) {})"},
      {syntax::parse_item, "macro_rules! m { () => {} }",
       "(ItemMacro (Path (PathSegment macro_rules)) ! m {})"},
      {syntax::parse_file, "#![no_std] fn f() {}",
       "(File (Attribute # ! [] (Meta (Path (PathSegment no_std)))) (ItemFn (Visibility) "
       "(Signature fn f (ParamList ())) (Block {})))"},
  };
  for (const TreeCase& c : cases) {
    // The expected text fixes the order of the elements as well as their kinds, so moving an
    // element within a node fails here even if code that searches by kind would not notice.
    EXPECT_EQ(compact_tree_of(c.routine, c.text), c.tree) << c.text;
  }
}

// `pub` followed by parentheses is a restricted visibility only for
// `(crate)`, `(self)`, `(super)` and `(in ...)`; otherwise the parentheses
// start the field's type.
TEST(GrammarItems, VisibilityBeforeParenthesisedType) {
  // Looking at the first word in the parentheses is not enough: `pub (crate::X)` also begins with
  // `crate`, but the `::` after it makes it a type. In `pub(crate) (u8, u8)` the first group
  // belongs to the visibility and the second is a tuple type.
  const TreeCase cases[] = {
      {syntax::parse_item, "struct S(pub (u8));",
       "(ItemStruct (Visibility) struct S () (FieldDef (Visibility pub) (TypeParen () u8)) ;)"},
      {syntax::parse_item, "struct S(pub (crate::X));",
       "(ItemStruct (Visibility) struct S () (FieldDef (Visibility pub) (TypeParen () (TypePath "
       "(Path (PathSegment crate) : : (PathSegment X))))) ;)"},
      {syntax::parse_item, "struct S(pub(crate) (u8, u8));",
       "(ItemStruct (Visibility) struct S () (FieldDef (Visibility pub () crate) (TypeTuple () u8 "
       ", u8)) ;)"},
  };
  for (const TreeCase& c : cases) {
    EXPECT_EQ(compact_tree_of(c.routine, c.text), c.tree) << c.text;
  }
}

// Contextual words are identifiers unless what follows makes them keywords.
TEST(GrammarItems, ContextualWords) {
  // `union` shows the three cases. Before a name it starts a union item, after `fn` or
  // `macro_rules!` it is the name being defined, and before `!` it is the path of a macro call.
  // The row with `fn auto` uses such words as parameter names, and `union;` in its body must be an
  // expression statement.
  const KindCase items[] = {
      {"union U { a: u8 }", NodeKind::ItemUnion},
      {"fn union() {}", NodeKind::ItemFn},
      {"fn auto(union: u8, safe: u8, default: u8, raw: u8) { union; }", NodeKind::ItemFn},
      {"struct default;", NodeKind::ItemStruct},
      {"macro_rules! union { () => {} }", NodeKind::ItemMacro},
      {"union! { x }", NodeKind::ItemMacro},
      {"default!();", NodeKind::ItemMacro},
      // Keywords of later editions name things in crates of earlier ones.
      {"fn gen() {}", NodeKind::ItemFn},
      {"macro_rules! try { () => {} }", NodeKind::ItemMacro},
      {"struct S { async: u8, dyn: u8 }", NodeKind::ItemStruct},
  };
  for (const KindCase& c : items) {
    ParseResult r = parse_with(syntax::parse_item, c.text);
    ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
    // Reading `union! { x }` as the start of a union would fail to parse or give another kind, so
    // the kind is enough to tell the readings apart.
    EXPECT_EQ(r.node.kind(), c.kind) << c.text;
  }
}

// Holds the start of a statement and whether it should be treated as an item. The text need not be
// a complete item, because the question is answered by looking ahead and not by parsing.
struct PeekCase {
  const char* text;
  bool item;
};

// What the statement grammar asks before treating a statement as an item.
TEST(GrammarItems, PeekItemStart) {
  // The rows come in groups that share a first word, because one token cannot settle the answer.
  // `const X` is an item but `const {` is a block, `static X` is an item but `static ||` is a
  // closure, and `async fn` is an item but `async move` is not. `pub` counts only with an item
  // after it. A macro call answers true even without its `;`, so a caller that wants it as a
  // statement has to separate it itself. `(@ pub)` must be looked through like a plain `pub`.
  const PeekCase cases[] = {
      {"fn f() {}", true},
      {"#[a] pub(crate) struct S;", true},
      {"const X: u8 = 1;", true},
      {"const _: () = ();", true},
      {"const fn f() {}", true},
      {"const { 1 }", false},
      {"unsafe fn f() {}", true},
      {"unsafe impl S {}", true},
      {"unsafe extern \"C\" {}", true},
      {"unsafe { 1 }", false},
      {"async fn f() {}", true},
      {"async move {}", false},
      {"async {}", false},
      {"static X: u8 = 1;", true},
      {"static mut X: u8 = 1;", true},
      {"static || 1", false},
      {"static move || 1", false},
      {"union U {}", true},
      {"union.x", false},
      {"union", false},
      {"auto trait A {}", true},
      {"auto", false},
      {"default fn f() {}", true},
      {"default impl S {}", true},
      {"default.x", false},
      {"macro_rules! m {}", true},
      {"m!()", true},
      {"x + 1", false},
      {"pub", false},
      {"pub x", false},
      {"extern crate a;", true},
      {"type T = u8;", true},
      {"impl S {}", true},
      {"mod m;", true},
      {"use a;", true},
      {"trait T {}", true},
      {"enum E {}", true},
      {"(@ pub) fn f() {}", true},
  };
  for (const PeekCase& c : cases) {
    // parse_with expects a routine that returns a node, while the peek gives a bool. This lambda
    // is the adapter: it carries the answer out as the kind of the node it builds.
    ParseResult r = parse_with(
        [](syntax::Parser& p) -> syntax::Expected<syntax::NodeId> {
          // The question concerns the parser's current position, so it has to be asked before any
          // token is consumed.
          bool item = syntax::peek_item_start(p);
          // The rest of the input is taken into the node unread, because parse_with wants the
          // whole text consumed and would otherwise report tokens left over.
          syntax::Parser::Marker m = p.start();
          while (!p.at_end()) p.bump();
          // The two kinds stand for yes and no here. StmtItem does not mean that an item was
          // parsed, and `pub(crate) struct S;` is still a plain run of tokens inside it.
          return p.finish(m, item ? NodeKind::StmtItem : NodeKind::Tokens);
        },
        c.text);
    // A parse error would come from the adapter or the lexer and not from the peek, so it ends the
    // test instead of counting as a no.
    ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
    EXPECT_EQ(r.node.kind() == NodeKind::StmtItem, c.item) << c.text;
  }
}

// The macro's strict parse takes every function a user can write, with the
// function's tokens only.
TEST(GrammarItems, FnItemAcceptsEveryFunction) {
  // The parameters cover receivers with a written type, patterns instead of plain names,
  // attributes and a named variadic. `r#match` is accepted as a name although `match` is refused
  // in the error table. The body of the attributed function starts with an inner attribute and
  // contains another function, neither of which may end the outer item early.
  const char* const cases[] = {
      "fn f() {}",
      "pub(crate) async fn f<'a>(&'a self, x: &'a u8) -> impl Future<Output = ()> + 'a {}",
      "fn f(self: Pin<&mut Self>) {}",
      "fn f(mut self: Box<Self>, (a, b): (u8, u8), S { x, .. }: S, _: u8, &c: &u8) {}",
      "#[a] #[b = 1] fn f(#[c] x: u8) { #![allow(x)] fn nested() -> u8 { 1 } nested(); }",
      "default fn f() {}",
      "unsafe extern \"C\" fn f(x: i32, mut args: ...) {}",
      "const unsafe fn f() {}",
      "extern \"Rust\" fn f() -> ! { loop {} }",
      "fn f<T>() where for<'a> T: Fn(&'a u8) -> &'a u8, T: ?Sized, {}",
      "fn f<const N: usize, T: Default = u8>() -> [T; N] { todo!() }",
      "fn f() -> impl Iterator<Item = u8> + use<'_> { 0..1 }",
      "fn r#match(r#in: u8) {}",
  };
  for (const char* text : cases) {
    ParseResult r = parse_with(syntax::parse_fn_item, text);
    // The node is read below, so a failed parse has to stop the test here.
    ASSERT_TRUE(r.ok) << text << ": " << r.error;
    EXPECT_EQ(r.node.kind(), NodeKind::ItemFn) << text;
    // The body is the last child, and code may rely on finding it there. ItemFnDecl, which ends in
    // `;`, is not an accepted result of this routine.
    EXPECT_EQ(child_kinds(r.node).back(), NodeKind::Block) << text;
  }
}

// Edition 2015 trait items may leave parameters unnamed; elsewhere a
// parameter needs a pattern and a type.
TEST(GrammarItems, AnonymousTraitParameters) {
  // The list mixes three bare types with one named parameter, so the choice between the two forms
  // has to be made anew for each parameter and not once for the list.
  ParseResult r = parse_with(syntax::parse_item, "trait T { fn f(u8, &'a str, Vec<u8>, x: u8); }");
  ASSERT_TRUE(r.ok) << r.error;
  // The steps down go by kind and not by index, so an attribute added in front would not shift
  // them.
  SyntaxNode fn = r.node.child(NodeKind::TraitItemFn);
  SyntaxNode params = fn.child(NodeKind::Signature).child(NodeKind::ParamList);
  // The commas are tokens and do not show up here, which leaves one child for each parameter.
  std::vector<SyntaxNode> list = params.children();
  // Fatal, because the checks below index the list up to 3.
  ASSERT_EQ(list.size(), 4u);
  // An unnamed Param has its type as first child, where a named one has its pattern. That is how
  // the two are told apart in the tree. `at(0)` throws on a Param without children instead of
  // reading past the end.
  EXPECT_TRUE(syntax::is_type_kind(list[0].children().at(0).kind()));
  EXPECT_TRUE(syntax::is_type_kind(list[1].children().at(0).kind()));
  // `x: u8` must keep its pattern although bare types came before it in the same list.
  EXPECT_TRUE(syntax::is_pattern_kind(list[3].children().at(0).kind()));
  // Outside a trait `u8` is read as a pattern, so the parser then wants a colon. It meets the end
  // of the parameter group instead and reports column 8, the `)`.
  EXPECT_EQ(error_of(syntax::parse_item, "fn f(u8) {}"),
            "1:8: unexpected end of input, expected `:`");
}

// Rows for texts that must be refused. The message is compared exactly, position included, so
// changing the wording in the grammar means changing it here as well.
struct ErrorCase {
  Routine routine;
  const char* text;
  const char* error;  // "LINE:COL: message"
};

TEST(GrammarItems, Errors) {
  // The column shows how far the parser got. `const struct S;` fails at 7 because qualifiers are
  // read before `fn` is required, and `fn f<T() {}` fails at 7 because `T` is already a complete
  // parameter. An item kind that is valid elsewhere can be wrong in its container: `static` in a
  // trait and `const` in an extern block are refused at their first token. `pub m!();` fails at
  // the macro, since a macro call takes no visibility.
  const ErrorCase cases[] = {
      // The loose parser's complaint about items that are no function.
      {syntax::parse_signature, "struct S;", "1:1: expected `fn`"},
      {syntax::parse_signature, "const struct S;", "1:7: expected `fn`"},
      {syntax::parse_signature, "unsafe extern \"C\" impl", "1:19: expected `fn`"},
      {syntax::parse_signature, "async", "call-site: unexpected end of input, expected `fn`"},
      {syntax::parse_fn_item, "pub struct S;", "1:5: expected `fn`"},
      {syntax::parse_fn_item, "#[a] pub(crate) impl S {}", "1:17: expected `fn`"},
      {syntax::parse_fn_item, "fn match() {}", "1:4: expected identifier, found keyword `match`"},
      {syntax::parse_fn_item, "fn 1() {}", "1:4: expected identifier"},
      {syntax::parse_fn_item, "fn f {}", "1:6: expected `(`"},
      {syntax::parse_fn_item, "fn f();", "1:7: expected `{`"},
      {syntax::parse_fn_item, "fn f(x: u8 y: u8) {}", "1:12: expected `,`"},
      {syntax::parse_fn_item, "fn f<T() {}", "1:7: expected `,` or `>`"},
      {syntax::parse_fn_item, "fn f<1>() {}",
       "1:6: expected one of: lifetime, `const`, identifier"},
      {syntax::parse_fn_item, "fn f() where T {}", "1:16: expected `:`"},
      // Unnamed parameters only where a trait method may stand.
      {syntax::parse_item, "fn f(x) {}", "1:7: unexpected end of input, expected `:`"},
      {syntax::parse_item, "struct S",
       "call-site: unexpected end of input, expected one of: `{`, `(`, `;`"},
      {syntax::parse_item, "struct S(u8)", "call-site: unexpected end of input, expected `;`"},
      {syntax::parse_item, "struct fn;", "1:8: expected identifier, found keyword `fn`"},
      {syntax::parse_item, "enum E { A B }", "1:12: expected `,`"},
      {syntax::parse_item, "mod m", "call-site: unexpected end of input, expected `;` or `{`"},
      {syntax::parse_item, "use a::;", "1:8: expected `*` or `{`"},
      {syntax::parse_item, "use a", "call-site: unexpected end of input, expected `;`"},
      {syntax::parse_item, "let x = 1;", "1:1: expected item"},
      {syntax::parse_item, "pub m!();", "1:5: expected item"},
      {syntax::parse_item, "m!;", "1:3: expected one of: `(`, `[`, `{`"},
      {syntax::parse_item, "m!()", "call-site: unexpected end of input, expected `;`"},
      {syntax::parse_item, "#[a b] fn f() {}", "1:5: unexpected token"},
      {syntax::parse_item, "#[] fn f() {}", "1:3: unexpected end of input, expected identifier"},
      {syntax::parse_item, "impl S { struct T; }", "1:10: expected item"},
      {syntax::parse_item, "trait T { static X: u8; }", "1:11: expected item"},
      {syntax::parse_item, "extern { const X: u8; }", "1:10: expected item"},
      {syntax::parse_item, "#[a]", "call-site: unexpected end of input, expected item"},
  };
  for (const ErrorCase& c : cases) {
    // The error text is matched in full and not searched for a part of it, so a right message at a
    // wrong position also fails.
    EXPECT_EQ(error_of(c.routine, c.text), c.error) << c.text;
  }
}

// Constructs substituted by declarative macros arrive in invisible groups,
// written `(@ ...)` here.
TEST(GrammarItems, InvisibleGroups) {
  // The group becomes an element of the node it belongs to, shown as «none» at the place where it
  // opened. For `#[a] (@ fn f() {})` the attribute outside and the function inside form one
  // ItemFn, with the group between them. An empty visibility fragment, `(@)`, still leaves its
  // group in the Visibility node. Types are different: they get a TypeGroup node of their own, so
  // code that looks at a field's type has to step through it.
  const TreeCase cases[] = {
      {syntax::parse_fn_item, "(@ pub(crate)) fn f() {}",
       "(ItemFn (Visibility «none» pub () crate) (Signature fn f (ParamList ())) (Block {}))"},
      {syntax::parse_fn_item, "(@) fn f() {}",
       "(ItemFn (Visibility «none») (Signature fn f (ParamList ())) (Block {}))"},
      {syntax::parse_item, "#[a] (@ fn f() {})",
       "(ItemFn (Attribute # [] (Meta (Path (PathSegment a)))) «none» (Visibility) (Signature fn f "
       "(ParamList ())) (Block {}))"},
      {syntax::parse_outer_attribute, "#[(@ doc = \"x\")]",
       "(Attribute # [] (Meta «none» (Path (PathSegment doc)) = (ExprLit \"x\")))"},
      {syntax::parse_generic_params, "<(@ 'a), T: (@ 'a)>",
       "(GenericParams < (LifetimeParam (Lifetime «none» ' a)) , (TypeParam T : (TypeBound "
       "(Lifetime "
       "«none» "
       "' a))) >)"},
      {syntax::parse_signature, "extern (@ \"C\") fn f(&(@ 'a) self)",
       "(Signature (Abi extern «none») fn f (ParamList () (Receiver & (Lifetime «none» ' a) "
       "self)))"},
      {syntax::parse_item, "struct S { (@ pub) a: (@ u8) }",
       "(ItemStruct (Visibility) struct S {} (FieldDef (Visibility «none» pub) a : (TypeGroup "
       "«none» "
       "u8)))"},
  };
  for (const TreeCase& c : cases) {
    EXPECT_EQ(compact_tree_of(c.routine, c.text), c.tree) << c.text;
  }
}

// A whole file: inner attributes, items, and the printed tree is the input.
TEST(GrammarItems, File) {
  // A raw string keeps the line breaks that end the comments. The sequence `)` followed by a
  // double quote would close it, so the text must not contain that.
  const char* text = R"(
//! Crate docs.
#![allow(dead_code)]

/// A doc comment.
#[derive(Debug)]
pub struct S<'a> { r: &'a str }

impl<'a> S<'a> {
    pub fn new(r: &'a str) -> Self { Self { r } }
}

macro_rules! m { ($x:expr) => { $x }; }
m!(1);

#[cfg(test)]
mod tests {
    use super::*;
    #[test]
    fn t() { let s = S::new("x"); assert_eq!(s.r, "x"); }
}
)";
  ParseResult r = parse_with(syntax::parse_file, text);
  ASSERT_TRUE(r.ok) << r.error;
  // Doc comments take part in this comparison as well, on both sides as the tokens the lexer makes
  // of them.
  EXPECT_TRUE(syntax::same_tokens(r.node.tokens(), r.input));
  // The crate's doc comment counts as the first Attribute and `#![allow(dead_code)]` as the
  // second. The `///` line and the derive do not appear, because they belong to the struct that
  // follows. Of the two ItemMacro entries, the first is the `macro_rules!` definition and the
  // second the call.
  EXPECT_EQ(child_kinds(r.node),
            (std::vector<NodeKind>{NodeKind::Attribute, NodeKind::Attribute, NodeKind::ItemStruct,
                                   NodeKind::ItemImpl, NodeKind::ItemMacro, NodeKind::ItemMacro,
                                   NodeKind::ItemMod}));
  // No input at all is a valid file, unlike an item, for which an end of input is an error.
  ParseResult empty = parse_with(syntax::parse_file, "");
  ASSERT_TRUE(empty.ok);
  // Elements include tokens as well as nodes, so zero means that nothing was put in to stand for
  // the missing contents.
  EXPECT_EQ(empty.node.element_count(), 0u);
}

// Nesting that input can drive without bound ends in an error, not a stack
// overflow; long flat sequences parse in one pass.
TEST(GrammarItems, DepthAndLength) {
  // Used as nesting depth for the first three texts and as length for the rest, so the same count
  // must fail when nested and pass when flat.
  const int kDeep = 100000;
  std::string mods;
  for (int i = 0; i < kDeep; ++i) mods += "mod m {";
  // Closing the groups keeps the text balanced, so that the depth is all that is wrong with it.
  mods += std::string(kDeep, '}');
  EXPECT_NE(error_of(syntax::parse_file, mods).find("nesting too deep"), std::string::npos);

  // The same check for the recursion of use trees, which does not pass through items: `use
  // a::{a::{}};` at depth two.
  std::string uses = "use ";
  for (int i = 0; i < kDeep; ++i) uses += "a::{";
  uses += std::string(kDeep, '}') + ";";
  EXPECT_NE(error_of(syntax::parse_file, uses).find("nesting too deep"), std::string::npos);

  // `#[a = #[a = 1] 1] fn f() {}`, nested: attributes on the values.
  std::string attrs;
  // With a depth of 2 the pieces join to `#[a = #[a = 1] 1] fn f() {}`. The inner attribute stands
  // before the value `1` of the outer one, so the nesting runs through attribute values and
  // expressions in turn.
  for (int i = 0; i < kDeep; ++i) attrs += "#[a = ";
  attrs += "1";
  // Starts at 1 because the outermost attribute is closed separately below, by the piece that adds
  // the function. That makes as many closing brackets as opening ones.
  for (int i = 1; i < kDeep; ++i) attrs += "] 1";
  attrs += "] fn f() {}";
  EXPECT_NE(error_of(syntax::parse_file, attrs).find("nesting too deep"), std::string::npos);

  // From here on the inputs are long but flat and have to succeed.
  std::string items;
  for (int i = 0; i < kDeep; ++i) items += "fn f(x: u8) -> u8 { x }\n";
  ParseResult r = parse_with(syntax::parse_file, items);
  ASSERT_TRUE(r.ok) << r.error;
  // A file holds its items directly, so the elements number exactly the functions written. The
  // cast avoids comparing a signed with an unsigned value.
  EXPECT_EQ(r.node.element_count(), static_cast<size_t>(kDeep));

  // Attributes in front of one item are siblings, however many there are, unlike the nested ones
  // above.
  std::string attributed;
  for (int i = 0; i < kDeep; ++i) attributed += "#[a] ";
  EXPECT_TRUE(parse_with(syntax::parse_file, attributed + "fn f() {}").ok);

  std::string long_path;
  for (int i = 0; i < kDeep; ++i) long_path += "a::";
  // The whole path has to be read before the `!` shows that the item is a macro call.
  EXPECT_TRUE(parse_with(syntax::parse_file, long_path + "m!();").ok);
  // The same path is now the type of an unnamed parameter, in the place where a pattern could
  // stand as well. The final `B` completes it, since the repeated part ends in `::`.
  EXPECT_TRUE(parse_with(syntax::parse_file, "trait T { fn f(" + long_path + "B); }").ok);

  // The list ends in a comma, so this covers the trailing separator together with the length.
  std::string params = "fn f(";
  for (int i = 0; i < kDeep; ++i) params += "x: u8, ";
  params += ") {}";
  EXPECT_TRUE(parse_with(syntax::parse_fn_item, params).ok);
}

}  // namespace

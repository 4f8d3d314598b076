#include "layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "syntax/lexer.h"
#include "syntax/print.h"
#include "test_util.h"

namespace {

// The layout lexes back to the very tokens it was given, joint spacing
// included.
void expect_round_trip(const syntax::TokenStream& tokens, const std::string& where) {
  const std::string text = tools::layout(tokens);
  syntax::SourceMap map;
  auto again = syntax::lex(text, map);
  ASSERT_TRUE(again.has_value()) << where << ": the layout does not lex: "
                                 << map.describe(again.error().span()) << ": "
                                 << again.error().message() << "\n"
                                 << text;
  EXPECT_TRUE(syntax::same_tokens(tokens, *again))
      << where << "\nwas:  " << token_shapes(tokens) << "\nnow:  " << token_shapes(*again)
      << "\ntext:\n"
      << text;
}

// Texts where a space left out would join or split tokens: numbers and dots,
// prefixes, comments, lifetimes, path separators, joint punctuation.
TEST(Layout, KeepsTokens) {
  const char* const cases[] = {
      "x.0.1 t.0.f() 1.e3 1 . 0 1u8.f 1.0.f 1 ..2 .. =",
      "r # x b \"x\" r \"y\" c 'x' a 'b",
      "a / / b a / * b * / c",
      "&'a T &'static str 'l: loop { break 'l; }",
      "a::b::<T>::c ::std::x if ::x {} = ::y x: ::z <T as U>::V",
      "a - -1 - - 1 !! x & & y * * p && ||",
      "x? ; y ?; f()?.g()? ? ?",
      "Vec<Vec<u8>> HashMap < K , V > a < b, c > d x >> = y >>= 2",
      "#[a] # [b] #![c] # ! [d] $x $ y",
      "m! (x) m ! [y] m!{z} macro_rules! n { () => {} }",
      "match x { A => 1, B => { 2 } C(..) => {}, _ => () }",
      "fn f() -> u8 where T: Fn() -> u8, { if a { } else { } ; ; }",
      "S { a: 1, b } .f() {}.await {} as u8 {}?",
  };
  for (const char* c : cases) expect_round_trip(lex_or_die(c), c);
}

// Statements, items, attributes and brace entries on lines of their own,
// indented by braces; the indentation given goes before every later line.
TEST(Layout, LinesByBraces) {
  struct Case {
    const char* text;
    const char* indent;
    const char* layout;
  };
  const Case cases[] = {
      {"fn f(a: u8) -> Option<u8> { let x = a; #[allow(x)] if x > 1 { g(&x); } Some(x) }", "",
       "fn f(a: u8) -> Option<u8> {\n"
       "    let x = a;\n"
       "    #[allow(x)]\n"
       "    if x > 1 {\n"
       "        g(&x);\n"
       "    }\n"
       "    Some(x)\n"
       "}"},
      {"match r { Ok(v) => v, Err(e) => { log!(error = %e); 0 } }", "  ",
       "match r {\n"
       "      Ok(v) => v,\n"
       "      Err(e) => {\n"
       "          log!(error = %e);\n"
       "          0\n"
       "      }\n"
       "  }"},
      {"fn f() {} struct S; impl S { fn g(&self) -> u8 { self.0.h() } }", "",
       "fn f() {}\n"
       "struct S;\n"
       "impl S {\n"
       "    fn g(&self) -> u8 {\n"
       "        self.0.h()\n"
       "    }\n"
       "}"},
      // Generic parameters after a function's name, and a turbofish's
      // arguments, are written as one word with what they follow.
      {"fn call_once<R, F: FnOnce() -> R>(body: F) -> R { identity::<&dyn Debug>(&x) }", "",
       "fn call_once<R, F: FnOnce() -> R>(body: F) -> R {\n    identity::<&dyn Debug>(&x)\n}"},
      // Short branches of `if ... else` stay on one line; other blocks, which
      // the compiler's `unused_braces` lint would flag on one line, do not.
      {"let v = if a { 1 } else if b { 2 } else { f(3) }; call(|| { x }); let w = { y };", "",
       "let v = if a { 1 } else if b { 2 } else {\n    f(3)\n};\ncall(|| {\n    x\n});\n"
       "let w = {\n    y\n};"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    syntax::TokenStream tokens = lex_or_die(c.text);
    EXPECT_EQ(tools::layout(tokens, c.indent), c.layout);
    expect_round_trip(tokens, c.text);
  }
}

// Every file of two real crates, where Debian's sources are installed
// (LANTERN_CORPUS_REGISTRY names another place for them).
TEST(Layout, KeepsTheTokensOfRealFiles) {
  namespace fs = std::filesystem;
  const char* place = std::getenv("LANTERN_CORPUS_REGISTRY");
  const fs::path registry = place ? place : "/usr/share/cargo/registry";
  std::error_code ec;
  size_t files = 0;
  for (const auto& crate : fs::directory_iterator(registry, ec)) {
    const std::string name = crate.path().filename().string();
    if (name.rfind("regex-syntax-", 0) != 0 && name.rfind("serde-1", 0) != 0) continue;
    for (fs::recursive_directory_iterator it(crate.path(), ec), end; !ec && it != end;
         it.increment(ec)) {
      if (it->path().extension() != ".rs") continue;
      std::ifstream in(it->path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      syntax::SourceMap map;
      auto tokens = syntax::lex(text, map);
      if (!tokens) continue;
      ++files;
      expect_round_trip(*tokens, it->path().string());
      if (HasFailure()) return;
    }
  }
  if (files == 0) GTEST_SKIP() << "no crate sources under " << registry;
}

}  // namespace

// The core inside somebody else's compiler: inputs found by the fuzz targets,
// nesting far beyond the parser's depth limit, very long flat inputs, the
// output check at the C boundary, and deterministic output.
//
// The whole-expansion cases run through `fuzz::check_expansion`: lexed,
// flattened like the bridge does, expanded through `lantern_instrument` and
// checked there, twice, comparing bytes.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../../fuzz/harness.h"
#include "lib/instrument.h"
#include "lib/output_check.h"
#include "syntax/grammar.h"
#include "syntax/lexer.h"
#include "syntax/parser.h"
#include "syntax/print.h"
#include "test_util.h"

namespace {

using syntax::Delimiter;
using syntax::Token;
using syntax::TokenBuffer;
using syntax::TokenKind;
using syntax::TokenStream;

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string nest(std::string_view open, std::string_view inner, std::string_view close,
                 size_t depth) {
  return repeat(open, depth) + std::string(inner) + repeat(close, depth);
}

// The expansion of `item` under `args`, as the entry returns it (spans from
// one map, so they are in range for the output check).
struct Expansion {
  TokenStream tokens;
  uint32_t span_count = 0;
};

Expansion expand(std::string_view args, std::string_view item) {
  syntax::SourceMap map;
  Expansion out;
  TokenStream a;
  TokenStream i;
  lex_into(args, map, &a);
  lex_into(item, map, &i);
  out.tokens = lantern::instrument(a, i);
  out.span_count = static_cast<uint32_t>(map.size() + 1);
  return out;
}

bool has_top_level_fn(const TokenStream& s) {
  for (syntax::TokenRef t : s) {
    if (t.is_ident("fn")) return true;
  }
  return false;
}

// The messages of the `compile_error!` invocations in `s`, in order.
std::vector<std::string> error_messages(const TokenStream& s) {
  std::vector<std::string> out;
  bool after_bang = false;
  for (syntax::TokenRef t : s) {
    if (after_bang && t.is_group()) {
      syntax::TokenRef literal = s.inner(t).first();
      if (literal.is_literal()) {
        out.push_back(syntax::string_literal_value(literal.text()).value_or("?"));
      }
    }
    after_bang = t.is_punct('!');
  }
  return out;
}

// ---- Inputs the fuzz targets found ------------------------------------------

enum class Target { Lexer, Args, Expansion };

struct Finding {
  Target target;
  std::string input;
  const char* what;  // the fault it showed
};

TEST(FuzzRegressions, RecordedInputsPassTheirTargetsCheck) {
  const Finding kFindings[] = {
      // Printed tokens starting with `#!` lexed as a shebang line when read
      // back; the lexer check now reads them back after a newline.
      {Target::Lexer, "\n#!/bin", "tokens `#!` printed at the start of a text"},
      // A carriage return in the whitespace a `\`-newline skips, printed
      // before a line feed, read back as one line end.
      {Target::Lexer, "\"\\\n\r\r\n\"", "CR kept in a string continuation"},
      // No arguments and no item: error tokens whose spans carry the
      // call-site-resolution bit, which the flat check first took for
      // handles out of range.
      {Target::Expansion, "", "empty input"},
      // A pinned async block in a statement that others follow lost its
      // semicolon in the boxed-async rewriting, so the output did not parse.
      {Target::Expansion,
       std::string("name = \"a\"") + '\0' + "fn f() { Box::pin(async {}); let x = 1; }",
       "boxed async block followed by statements"},
  };
  for (const Finding& f : kFindings) {
    std::string failure;
    switch (f.target) {
      case Target::Lexer:
        failure = fuzz::check_lexer(f.input);
        break;
      case Target::Args:
        failure = fuzz::check_args(f.input);
        break;
      case Target::Expansion:
        failure = fuzz::check_expansion(f.input);
        break;
    }
    EXPECT_EQ(failure, "") << f.what;
  }
}

// ---- Deep nesting -----------------------------------------------------------

constexpr size_t kDeep = 100000;

enum class Place { Body, Signature, Args };

struct DeepCase {
  const char* name;
  Place place;
  std::string args;
  std::string item;
};

std::vector<DeepCase> deep_cases() {
  const size_t n = kDeep;
  const auto body = [](const std::string& stmts) { return "fn f() { " + stmts + " }"; };
  return {
      {"parentheses", Place::Body, "", body(nest("(", "0", ")", n))},
      {"brackets", Place::Body, "", body(nest("[", "0", "]", n))},
      {"braces", Place::Body, "", body(nest("{", "", "}", n))},
      {"tuples", Place::Body, "", body(nest("(", "0", ",)", n))},
      {"calls", Place::Body, "", body(nest("f(", "0", ")", n))},
      {"negations", Place::Body, "", body(repeat("- ", n) + "1")},
      {"nots", Place::Body, "", body(repeat("!", n) + "x")},
      {"derefs", Place::Body, "", body(repeat("*", n) + "x")},
      {"references", Place::Body, "", body(repeat("&", n) + "x")},
      {"closures", Place::Body, "", body(repeat("|a| ", n) + "a")},
      {"returns", Place::Body, "", body(repeat("return ", n))},
      {"else ifs", Place::Body, "", body("if a {}" + repeat(" else if a {}", n))},
      {"if conditions", Place::Body, "", body(nest("if { ", "a", " } {}", n))},
      {"let types", Place::Body, "", body("let x: " + nest("Vec<", "u8", ">", n) + ";")},
      {"let patterns", Place::Body, "", body("let " + nest("(", "x", ")", n) + " = 0;")},
      {"match arms", Place::Body, "", body(nest("match x { _ => ", "0", " }", n))},
      {"turbofish", Place::Body, "", body("f::" + nest("<Vec", "<u8", ">", n) + "();")},
      {"statement blocks", Place::Body, "", body(nest("{ let x = 0; ", "", "}", n))},
      {"generic types", Place::Signature, "", "fn f(x: " + nest("Vec<", "u8", ">", n) + ") {}"},
      {"tuple types", Place::Signature, "", "fn f(x: " + nest("(", "u8", ",)", n) + ") {}"},
      {"reference types", Place::Signature, "", "fn f(x: " + repeat("&", n) + "u8) {}"},
      {"slice types", Place::Signature, "", "fn f(x: " + nest("[", "u8", "]", n) + ") {}"},
      {"fn pointer types", Place::Signature, "", "fn f(x: " + repeat("fn() -> ", n) + "u8) {}"},
      {"return type", Place::Signature, "", "fn f() -> " + nest("Option<", "u8", ">", n) + " {}"},
      {"parameter patterns", Place::Signature, "", "fn f(" + nest("(", "x", ")", n) + ": u8) {}"},
      {"struct patterns", Place::Signature, "", "fn f(" + nest("S(", "x", ")", n) + ": S) {}"},
      {"bounds", Place::Signature, "", "fn f<T: " + nest("A<", "B", ">", n) + ">() {}"},
      {"field value", Place::Args, "fields(a = " + nest("(", "0", ")", n) + ")", "fn f() {}"},
      {"parent", Place::Args, "parent = " + repeat("&", n) + "x", "fn f() {}"},
      {"follows_from", Place::Args, "follows_from = " + nest("[", "x", "]", n), "fn f() {}"},
  };
}

// Beyond the depth limit a body is kept as tokens and the function is still
// rewritten; a signature or an argument that deep is reported instead.
TEST(DeepNesting, ExpandsOrReportsWithoutOverflow) {
  for (const DeepCase& c : deep_cases()) {
    SCOPED_TRACE(c.name);
    const Expansion out = expand(c.args, c.item);
    EXPECT_EQ(lantern::check_output(out.tokens, out.span_count), nullptr);
    const std::vector<std::string> errors = error_messages(out.tokens);
    switch (c.place) {
      case Place::Body:
        EXPECT_TRUE(has_top_level_fn(out.tokens));
        EXPECT_TRUE(errors.empty()) << errors.front();
        break;
      case Place::Signature:
      case Place::Args:
        EXPECT_FALSE(has_top_level_fn(out.tokens));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors.front().find("nesting too deep"), std::string::npos) << errors.front();
        break;
    }
  }
}

TEST(DeepNesting, WholeExpansionThroughTheBoundary) {
  for (const DeepCase& c : deep_cases()) {
    EXPECT_EQ(fuzz::check_expansion(c.args + '\0' + c.item), "") << c.name;
  }
}

TEST(DeepNesting, ArgumentParserFailsAtTheLimit) {
  const size_t n = kDeep;
  for (const std::string& args :
       {"fields(a = " + nest("(", "0", ")", n) + ")", "level = " + nest("(", "0", ")", n),
        "err(" + nest("(", "", ")", n) + ")", "fields(" + nest("{", "a", "}", n) + " = 1)",
        "skip(" + nest("(", "a", ")", n) + ")", nest("(", "", ")", n)}) {
    EXPECT_EQ(fuzz::check_args(args), "");
  }
}

// The deepest inputs the grammar still accepts set the stack the core needs:
// about 0.5 MiB optimised, 1.3 MiB unoptimised, 8 MiB with AddressSanitizer.
// Optimised, as the macro is built, they must run on a 1 MiB thread, an
// eighth of a compiler thread; other builds get room for larger frames.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LANTERN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(LANTERN_ASAN)
constexpr size_t kSmallStack = size_t{32} << 20;
#elif defined(__OPTIMIZE__)
constexpr size_t kSmallStack = size_t{1} << 20;
#else
constexpr size_t kSmallStack = size_t{4} << 20;
#endif

void* expand_at_the_limit(void* failures) {
  const size_t limit = static_cast<size_t>(syntax::Parser::kMaxDepth);
  auto* out = static_cast<std::vector<std::string>*>(failures);
  for (size_t depth : {limit / 2 - 1, limit / 2, limit - 2, limit - 1, limit, limit + 1}) {
    const std::pair<std::string, std::string> kInputs[] = {
        {"", "fn f() { " + nest("(", "0", ")", depth) + " }"},
        {"", "fn f() { " + nest("{", "", "}", depth) + " }"},
        {"", "fn f() { " + nest("match x { _ => ", "0", " }", depth) + " }"},
        {"", "fn f() { " + nest("if a { ", "", "}", depth) + " }"},
        {"", "fn f() { " + repeat("|a| ", depth) + "a }"},
        {"", "fn f(x: " + nest("Vec<", "u8", ">", depth) + ") {}"},
        {"", "fn f(" + nest("(", "x", ")", depth) + ": u8) {}"},
        {"fields(a = " + nest("(", "0", ")", depth) + ")", "fn f() {}"},
    };
    for (const auto& [args, item] : kInputs) {
      const std::string failure = fuzz::check_expansion(args + '\0' + item);
      if (!failure.empty()) out->push_back(std::to_string(depth) + ": " + failure);
    }
  }
  return nullptr;
}

TEST(DeepNesting, AtTheLimitRunsOnASmallStack) {
  std::vector<std::string> failures;
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kSmallStack), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, expand_at_the_limit, &failures), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(failures.empty()) << failures.front();
}

// ---- Long flat inputs -------------------------------------------------------

constexpr size_t kLong = 1000000;

TEST(LongInputs, MillionOperandChainsExpand) {
  const size_t n = kLong;
  struct LongCase {
    const char* name;
    std::string args;
    std::string item;
  };
  const LongCase kCases[] = {
      {"sum", "", "fn f() -> u32 { 1" + repeat(" + 1", n - 1) + " }"},
      {"mixed precedence", "", "fn f() -> u32 { 1" + repeat(" * 2 + 1", n / 2) + " }"},
      {"comparisons and logic", "", "fn f() -> bool { a" + repeat(" && a", n - 1) + " }"},
      {"assignments", "", "fn f() { a" + repeat(" = a", n - 1) + "; }"},
      {"method calls", "", "fn f() { x" + repeat(".f()", n) + "; }"},
      {"fields", "", "fn f() { x" + repeat(".a", n) + "; }"},
      {"casts", "", "fn f() { x" + repeat(" as u8", n) + "; }"},
      {"tries", "", "fn f() { x" + repeat("?", n) + "; }"},
      {"statements", "", "fn f() {" + repeat(" let a = 1;", n) + " }"},
      {"or patterns", "", "fn f() { let (A" + repeat(" | A", n - 1) + ") = x; }"},
      {"field value", "fields(a = 1" + repeat(" + x", n - 1) + ")", "fn f(x: u8) {}"},
      {"span name path", "level = a" + repeat("::a", n - 1), "fn f() {}"},
  };
  for (const LongCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Expansion out = expand(c.args, c.item);
    EXPECT_EQ(lantern::check_output(out.tokens, out.span_count), nullptr);
    EXPECT_TRUE(has_top_level_fn(out.tokens)) << syntax::to_string(out.tokens).substr(0, 200);
  }
}

// Many parameters, skips and fields: the lookups between them must not
// multiply.
TEST(LongInputs, ManyParametersSkipsAndFields) {
  const size_t n = 100000;
  std::string params;
  std::string skips;
  std::string fields;
  for (size_t i = 0; i < n; ++i) {
    const std::string name = "p" + std::to_string(i);
    params += name + ": u8, ";
    if (i % 2 == 0) skips += name + ", ";
    if (i % 3 == 0) fields += name + " = 1, ";
  }
  const Expansion out =
      expand("skip(" + skips + "), fields(" + fields + ")", "fn f(" + params + ") {}");
  EXPECT_EQ(lantern::check_output(out.tokens, out.span_count), nullptr);
  EXPECT_TRUE(has_top_level_fn(out.tokens));
}

// ---- Output check -----------------------------------------------------------

// A one-token stream (or a group holding it) for the output check.
struct Built {
  std::shared_ptr<TokenBuffer> buffer = std::make_shared<TokenBuffer>();

  Token& leaf(TokenKind kind, std::string_view text = "") {
    Token t;
    t.kind = kind;
    t.text_offset = static_cast<uint32_t>(buffer->text.size());
    t.text_size = static_cast<uint32_t>(text.size());
    buffer->text += text;
    t.end = static_cast<uint32_t>(buffer->tokens.size() + 1);
    buffer->tokens.push_back(t);
    return buffer->tokens.back();
  }
  Token& group(Delimiter d, uint32_t inner) {
    Token t;
    t.kind = TokenKind::Group;
    t.delimiter = d;
    t.end = static_cast<uint32_t>(buffer->tokens.size() + 1 + inner);
    buffer->tokens.push_back(t);
    return buffer->tokens.back();
  }
  TokenStream stream() const { return TokenStream(buffer); }
};

TEST(OutputCheck, AcceptsWhatTheBridgeCanRebuild) {
  for (const char* ident : {"x", "_", "_x1", "r#match", "r#type", "self", "Self", "crate", "$crate",
                            "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC"}) {
    EXPECT_TRUE(lantern::valid_output_ident(ident)) << ident;
  }
  for (const char* literal : {"1", "-1", "1.0", "-2.5e3f64", "0x1Fu8", "'a'", "b'a'", "\"s\"",
                              "r#\"s\"#", "b\"s\"", "c\"s\"", "\"s\"suffix"}) {
    Built b;
    b.leaf(TokenKind::Literal, literal);
    EXPECT_EQ(lantern::check_output(b.stream(), 1), nullptr) << literal;
  }
  Built b;
  b.group(Delimiter::Brace, 3);
  b.group(Delimiter::None, 1);
  b.leaf(TokenKind::Punct).punct = '#';
  Token& value = b.leaf(TokenKind::Literal, "\"a \\\"q\\\" \\u{e9}\"");
  value.from_value = true;
  EXPECT_EQ(lantern::check_output(b.stream(), 1), nullptr);
}

TEST(OutputCheck, RejectsWhatWouldPanicOrMisnest) {
  struct Bad {
    const char* why;
    std::function<void(Built&)> build;
    const char* message;
  };
  const auto ident = [](const char* text) {
    return [text](Built& b) { b.leaf(TokenKind::Ident, text); };
  };
  const auto literal = [](const char* text) {
    return [text](Built& b) { b.leaf(TokenKind::Literal, text); };
  };
  const Bad kBad[] = {
      {"empty identifier", ident(""), "output identifier invalid"},
      {"digit first", ident("1x"), "output identifier invalid"},
      {"space inside", ident("a b"), "output identifier invalid"},
      {"punctuation inside", ident("a-b"), "output identifier invalid"},
      {"raw self", ident("r#self"), "output identifier invalid"},
      {"raw Self", ident("r#Self"), "output identifier invalid"},
      {"raw super", ident("r#super"), "output identifier invalid"},
      {"raw crate", ident("r#crate"), "output identifier invalid"},
      {"raw underscore", ident("r#_"), "output identifier invalid"},
      {"prefix alone", ident("r#"), "output identifier invalid"},
      {"no-break space", ident("a\xC2\xA0"), "output identifier invalid"},
      {"invalid UTF-8", ident("a\xFF"), "output text not UTF-8"},
      {"overlong UTF-8", ident("\xC0\xAF"), "output text not UTF-8"},
      {"empty literal", literal(""), "output literal invalid"},
      {"two literals", literal("1 2"), "output literal invalid"},
      {"unterminated", literal("\"a"), "output literal invalid"},
      {"not a literal", literal("x"), "output literal invalid"},
      {"value literal without quotes",
       [](Built& b) { b.leaf(TokenKind::Literal, "abc").from_value = true; },
       "output string literal malformed"},
      {"punctuation character", [](Built& b) { b.leaf(TokenKind::Punct).punct = 'a'; },
       "output punctuation invalid"},
      {"NUL punctuation", [](Built& b) { b.leaf(TokenKind::Punct).punct = '\0'; },
       "output punctuation invalid"},
      {"group past the end", [](Built& b) { b.group(Delimiter::Brace, 1); },
       "output group extent inconsistent"},
      {"inner group past its parent",
       [](Built& b) {
         b.group(Delimiter::Parenthesis, 1);
         b.group(Delimiter::Bracket, 1);
         b.leaf(TokenKind::Punct).punct = ';';
       },
       "output group extent inconsistent"},
      {"delimiter out of range",
       [](Built& b) { b.group(Delimiter::Brace, 0).delimiter = static_cast<Delimiter>(7); },
       "output delimiter invalid"},
      {"leaf spanning two entries",
       [](Built& b) {
         b.leaf(TokenKind::Punct, "").punct = ';';
         b.leaf(TokenKind::Punct, "").punct = ';';
         b.buffer->tokens[0].end = 2;
       },
       "output token extent inconsistent"},
      {"text outside the buffer", [](Built& b) { b.leaf(TokenKind::Ident, "x").text_size = 9; },
       "output text range out of bounds"},
  };
  for (const Bad& bad : kBad) {
    Built b;
    bad.build(b);
    const char* got = lantern::check_output(b.stream(), 1);
    EXPECT_STREQ(got, bad.message) << bad.why;
  }
  // Span handles: below the table's size, with or without one of the bits
  // asking for call-site or mixed-site name resolution, never both.
  for (const auto& [span, message] :
       {std::pair<uint32_t, const char*>{1, "output span handle out of range"},
        {syntax::Span{1}.resolved_at_call_site().id, "output span handle out of range"},
        {syntax::Span{0}.resolved_at_call_site().id, nullptr},
        {syntax::Span{1}.resolved_at_mixed_site().id, "output span handle out of range"},
        {syntax::Span{0}.resolved_at_mixed_site().id, nullptr},
        {syntax::Span::kResolutionBits, "output span handle out of range"}}) {
    Built b;
    b.leaf(TokenKind::Punct).punct = ';';
    b.buffer->tokens[0].span = syntax::Span{span};
    EXPECT_STREQ(lantern::check_output(b.stream(), 1), message) << span;
  }
}

// Every token kind the lexer makes passes the boundary both ways unchanged
// in kind and text.
TEST(OutputCheck, LexedTokensCrossTheBoundary) {
  EXPECT_EQ(fuzz::check_lexer("r#match r#type café 'a 'static -1 1.0e3 b'x' br#\"x\"# c\"x\" "
                              "/// doc \"q\" \\ x\n#[a] ((),[{}]) :: => ..= $"),
            "");
}

// ---- What goes back by handle -----------------------------------------------

// The function body goes back as the compiler's own tree, braces and all
// (the blocks around it take the braces' spans), or its contents in a new
// group: the one way the invisible groups of substituted fragments in it
// keep their meaning. So do the contents of a braced field name. A body
// whose inner attributes moved out is other tokens, and is rebuilt.
// Lexes `args` and `item` and expands them through the C boundary as the
// bridge calls it (-1 when either does not lex); the output lives until
// `lantern_output_free(handle)`. `flat_item`, when given, receives the item
// as it went in.
int32_t expand_through_boundary(const char* args, const char* item, lantern_stream& out,
                                void*& handle, fuzz::FlatStream* flat_item = nullptr) {
  syntax::SourceMap map;
  auto args_stream = syntax::lex(args, map);
  auto item_stream = syntax::lex(item, map);
  if (!args_stream || !item_stream) return -1;
  const fuzz::FlatStream flat_args = fuzz::flatten(*args_stream);
  fuzz::FlatStream own_item = fuzz::flatten(*item_stream);
  const int32_t status = lantern_instrument(flat_args.view(), own_item.view(),
                                            static_cast<uint32_t>(map.size() + 1), &out, &handle);
  if (flat_item) *flat_item = std::move(own_item);
  return status;
}

TEST(Boundary, GroupContentsGoBackAsTheCompilersOwnStream) {
  struct Case {
    const char* args;
    const char* item;
    size_t groups_of_input;
  };
  const Case cases[] = {
      {"", "fn f(a: u8) -> u8 { a + 1 }", 1},
      {"err, ret", "fn f(a: u8) -> Result<u8, u8> { Ok(a) }", 1},
      {"ret", "async fn f(a: u8) -> u8 { a }", 1},
      // The braces of a computed name hold new code around the name.
      {"fields({ KEY } = 1)", "fn f() -> u8 { 1 }", 1},
      {"", "fn f() { #![allow(unused)] let a = 1; }", 0},
      {"", "fn f() {}", 1},
  };
  for (const Case& c : cases) {
    lantern_stream out{};
    void* handle = nullptr;
    fuzz::FlatStream item;
    ASSERT_EQ(expand_through_boundary(c.args, c.item, out, handle, &item), 0) << c.item;
    // The body is the item's last tree.
    size_t body = 0;
    for (size_t i = 0; i < item.tokens.size(); i += 1 + item.tokens[i].len) body = i;
    size_t groups_of_input = 0;
    for (size_t i = 0; i < out.count; ++i) {
      const lantern_token& t = out.tokens[i];
      if (t.kind == LANTERN_GROUP_OF_INPUT ||
          (t.kind == LANTERN_INPUT && t.span == item.tokens[body].span)) {
        ++groups_of_input;
      }
    }
    lantern_output_free(handle);
    EXPECT_EQ(groups_of_input, c.groups_of_input) << c.args << " " << c.item;
    // And what goes back is what the core produced there.
    EXPECT_EQ(fuzz::check_expansion(std::string(c.args) + '\0' + c.item), "") << c.item;
  }
}

// Identifiers go back numbered by spelling, so that the bridge builds each
// once: one number and one text range for every spelling, raw and plain
// spellings apart, numbers in order of first appearance.
TEST(Boundary, IdentifiersAreNumberedBySpelling) {
  struct Case {
    const char* args;
    const char* item;
  };
  const Case cases[] = {
      {"", "fn f(a: u8, b: u8) -> u8 { a + b }"},
      {"err, ret, fields(x = a.len())", "fn f(a: &[u8]) -> Result<u8, u8> { Ok(1) }"},
      {"", "fn r#match(r#fn: u8, r#type: String) -> u8 { r#fn }"},
      {"foo, level = \"debug\"", "fn warned(a: u8) {}"},
  };
  for (const Case& c : cases) {
    lantern_stream out{};
    void* handle = nullptr;
    ASSERT_EQ(expand_through_boundary(c.args, c.item, out, handle), 0) << c.item;
    std::vector<std::string> spellings;  // by number
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    size_t idents = 0;
    for (size_t i = 0; i < out.count; ++i) {
      const lantern_token& t = out.tokens[i];
      if (t.kind != LANTERN_IDENT) continue;
      ++idents;
      const std::string spelled =
          (t.detail == 1 ? "r#" : "") + std::string(out.text + t.text_offset, t.text_size);
      if (t.open == spellings.size()) {
        EXPECT_EQ(std::find(spellings.begin(), spellings.end(), spelled), spellings.end())
            << spelled << " numbered twice in " << c.item;
        spellings.push_back(spelled);
        ranges.emplace_back(t.text_offset, t.text_size);
      } else {
        ASSERT_LT(t.open, spellings.size()) << spelled << " in " << c.item;
        EXPECT_EQ(spellings[t.open], spelled) << c.item;
        EXPECT_EQ(ranges[t.open], std::make_pair(t.text_offset, t.text_size)) << c.item;
      }
    }
    lantern_output_free(handle);
    // Every output repeats some identifier (`lantern` at least, or `core`).
    EXPECT_LT(spellings.size(), idents) << c.item;
  }
}

// ---- Determinism ------------------------------------------------------------

TEST(Determinism, SameInputsGiveTheSameBytes) {
  const char* const kInputs[][2] = {
      {"", "fn f(x: u8) {}"},
      {"level = \"debug\", skip(db), err",
       "fn lookup(id: u64, db: &Db) -> Result<u8, E> { Ok(1) }"},
      {"ret, fields(a = 1, b.c = %x, ?d, e)", "async fn f(&self, (a, b): (u8, u8)) -> u8 { a }"},
      {"name = \"n\", target = \"t\", skip_all, err(Debug), ret(level = \"warn\")",
       "pub(crate) unsafe fn g<T: Tr>(t: T) -> impl Tr where T: Clone { t }"},
      {"parent = None, follows_from = c, level = Level::TRACE, foo, bar = 1",
       "fn h(self: Box<Self>) -> Pin<Box<dyn Future<Output = ()> + Send>> "
       "{ Box::pin(async move {}) }"},
      {"skip(nope)", "fn bad(a: u8) {}"},
      {"level = 9", "fn bad_args() {}"},
      {"", "struct NotAFunction;"},
      {"", "const fn c() {}"},
      {"", "fn loose() { let = ; }"},
  };
  for (const auto& input : kInputs) {
    EXPECT_EQ(fuzz::check_expansion(std::string(input[0]) + '\0' + input[1]), "") << input[1];
  }
  // Whole-call determinism within one process: the same tokens, printed.
  const Expansion a = expand(kInputs[2][0], kInputs[2][1]);
  const Expansion b = expand(kInputs[2][0], kInputs[2][1]);
  EXPECT_EQ(syntax::to_string(a.tokens), syntax::to_string(b.tokens));
  EXPECT_TRUE(has_top_level_fn(a.tokens));
}

}  // namespace

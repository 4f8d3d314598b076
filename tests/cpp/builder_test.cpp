#include "syntax/builder.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/print.h"
#include "test_util.h"

namespace {

using syntax::Delimiter;
using syntax::SourceMap;
using syntax::Spacing;
using syntax::Span;
using syntax::Template;
using syntax::TokenBuilder;
using syntax::TokenRef;
using syntax::TokenStream;

// Spans in these tests come from a map so that they print as positions:
// user tokens are lexed on line 1, builder spans sit on lines 8 and 9.
class BuilderTest : public ::testing::Test {
 protected:
  std::string debug(const TokenStream& s) const { return syntax::to_debug_string(s, map_); }
  TokenStream user(std::string_view text) { return lex_or_die(text, map_); }

  SourceMap map_;
  const Span here_ = map_.add(8, 1);
  const Span there_ = map_.add(9, 1);
};

TEST_F(BuilderTest, TokensAtTheCurrentSpan) {
  TokenBuilder b;
  b.ident("x").op("::").ident("r#fn");
  b.at(here_);
  b.punct('\'', Spacing::Joint).ident("a").punct(';');
  b.literal("1u8").literal("-2").literal("1.5e3").literal("r#\"raw\"#");
  b.at(there_).string_literal("say \"hi\"\n");
  const TokenStream s = b.finish();
  EXPECT_EQ(token_shapes(s),
            "x :+ : r#fn '+ a ; 1u8(Integer) -2(Integer) 1.5e3(Float) r#\"raw\"#(RawStr) "
            "\"say \\\"hi\\\"\\n\"(Str)");
  EXPECT_EQ(debug(s),
            "x@call-site :+@call-site :@call-site r#fn@call-site '+@8:1 a@8:1 ;@8:1 "
            "1u8@8:1 -2@8:1 1.5e3@8:1 r#\"raw\"#@8:1 \"say \\\"hi\\\"\\n\"@9:1");
  EXPECT_EQ(syntax::to_string(s), "x :: r#fn 'a ; 1u8 -2 1.5e3 r#\"raw\"# \"say \\\"hi\\\"\\n\"");
  // Only the string literal is made from a value; its text reads back as it.
  const TokenRef str(s.buffer().get(), static_cast<uint32_t>(s.flat_size() - 1));
  EXPECT_TRUE(str.token().from_value);
  EXPECT_FALSE(TokenRef(s.buffer().get(), 7).token().from_value);
  EXPECT_EQ(syntax::string_literal_value(str.text()), "say \"hi\"\n");
}

TEST_F(BuilderTest, Groups) {
  const TokenStream args = user("a, b");
  TokenBuilder b;
  b.at(here_);
  b.ident("f").group(Delimiter::Parenthesis, args);
  b.group(Delimiter::Brace, [&](TokenBuilder& inner) {
    inner.at(there_);
    inner.open(Delimiter::Bracket).literal("1").close();
  });
  b.open(Delimiter::None).ident("T").close();
  b.group(Delimiter::Bracket, args.empty() ? TokenStream() : args.range(0, 1));
  const TokenStream s = b.finish();
  EXPECT_EQ(token_shapes(s), "f ( a , b ) { [ 1(Integer) ] } « T » [ a ]");
  EXPECT_EQ(debug(s),
            "f@8:1 (@8:1 a@1:1 ,@1:2 b@1:4 )@8:1 {@8:1 [@9:1 1@9:1 ]@9:1 }@8:1 «@9:1 T@9:1 »@9:1 "
            "[@9:1 a@1:1 ]@9:1");
  EXPECT_EQ(syntax::to_string(s), "f ( a , b ) { [ 1 ] } T [ a ]");
  // The whole span of a created group is the builder's span as well.
  const TokenRef paren(s.buffer().get(), 1);
  EXPECT_EQ(paren.span(), here_);
  EXPECT_EQ(paren.close_span(), here_);
}

TEST_F(BuilderTest, OpenLikeKeepsTheGroupsSpans) {
  const TokenStream src = user("(x)");
  TokenBuilder b;
  b.at(here_);
  b.open_like(src.first()).ident("y").close();
  const TokenStream s = b.finish();
  EXPECT_EQ(debug(s), "(@1:1 y@8:1 )@1:3");
  EXPECT_EQ(s.first().span(), src.first().span());
}

TEST_F(BuilderTest, AppendKeepsSpansAndStructure) {
  const TokenStream src = user("a (b [c] d) e");
  const TokenRef paren(src.buffer().get(), 1);
  TokenBuilder b;
  b.at(here_);
  b.ident("x").append(src.inner(paren)).append(paren).append(TokenStream()).append(TokenRef());
  const TokenStream s = b.finish();
  EXPECT_SAME_TOKENS(s, "x b [c] d (b [c] d)");
  EXPECT_EQ(debug(s),
            "x@8:1 b@1:4 [@1:6 c@1:7 ]@1:8 d@1:10 (@1:3 b@1:4 [@1:6 c@1:7 ]@1:8 "
            "d@1:10 )@1:11");
  EXPECT_EQ(s.tree_count(), 5u);
}

// Template tokens take the builder's span; arguments keep theirs.
TEST_F(BuilderTest, QuoteWithPlaceholders) {
  static const Template kLet("let __lantern_attr_span = $span_expr ;");
  TokenBuilder b;
  b.at(here_);
  b.quote(kLet, {{"span_expr", user("f(1)")}});
  const TokenStream s = b.finish();
  EXPECT_SAME_TOKENS(s, "let __lantern_attr_span = f(1);");
  EXPECT_EQ(debug(s), "let@8:1 __lantern_attr_span@8:1 =@8:1 f@1:1 (@1:2 1@1:3 )@1:4 ;@8:1");
}

// A template's locals, every occurrence and nothing else, resolve at the
// mixed site at the builder's span; copied-in user tokens stay as they are.
// Over a span already asking for call-site resolution, the local's bit
// replaces that one (a handle never carries both).
TEST_F(BuilderTest, QuoteMarksItsLocals) {
  static constexpr std::string_view kLocals[] = {"v", "w"};
  static const Template kLet("let v = $init ; w ( v . v , vv , $init )", kLocals);
  for (const Span at : {here_, there_.resolved_at_call_site()}) {
    TokenBuilder b;
    b.at(at);
    b.quote(kLet, {{"init", user("v")}});
    const TokenStream s = b.finish();
    EXPECT_SAME_TOKENS(s, "let v = v; w(v.v, vv, v)");
    std::string marks;
    for (uint32_t i = s.begin_index(); i < s.end_index(); ++i) {
      const Span span = s.buffer()->tokens[i].span;
      const bool user_token = span.location() != at.location();
      marks += user_token                      ? 'u'
               : span.resolves_at_mixed_site() ? 'm'
               : span.resolves_at_call_site()  ? 'c'
                                               : '.';
      EXPECT_FALSE(span.resolves_at_mixed_site() && span.resolves_at_call_site()) << i;
    }
    // let v = v ; w ( v . v , vv , v ), the user's `v` at `u`
    EXPECT_EQ(marks, at.resolves_at_call_site() ? "cmcucmcmcmcccu" : ".m.u.m.m.m...u");
  }
}

// An emitter writes in place, at the template's span unless it sets its own;
// the span it sets ends with it, and nested emitters compose.
TEST_F(BuilderTest, QuoteWithEmitters) {
  static const Template kOuter("a ( $inner ) $at_there b");
  static const Template kInner("c [ $args ]");
  const TokenStream args = user("x");
  const auto inner = [&](TokenBuilder& b) { b.quote(kInner, {{"args", args}}); };
  const auto at_there = [&](TokenBuilder& b) {
    b.at(there_);
    b.ident("t");
  };
  TokenBuilder b;
  b.at(here_);
  b.quote(kOuter, {{"inner", inner}, {"at_there", at_there}});
  const TokenStream s = b.finish();
  EXPECT_SAME_TOKENS(s, "a (c [x]) t b");
  EXPECT_EQ(debug(s), "a@8:1 (@8:1 c@8:1 [@8:1 x@1:1 ]@8:1 )@8:1 t@9:1 b@8:1");
}

TEST_F(BuilderTest, QuoteShapes) {
  const TokenStream a = user("x.y");
  const TokenStream empty;
  struct Case {
    const char* tmpl;
    const char* shapes;
  };
  const Case cases[] = {
      // Adjacency in the text decides jointness, as in source.
      {"::lantern::f => 'a", ":+ : lantern :+ : f =+ > '+ a"},
      {"a : : b", "a : : b"},
      // A placeholder anywhere, any number of times, inside groups.
      {"$a", "x . y"},
      {"{ $a { [$a] } }", "{ x . y { [ x . y ] } }"},
      {"f($empty) + $empty", "f ( ) +"},
      // Punctuation right before a placeholder is not joint to it.
      {"&$a", "& x . y"},
      {"-$a", "- x . y"},
      // The argument's own tokens come through unchanged.
      {"$a::$a", "x . y :+ : x . y"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tmpl);
    const Template t(c.tmpl);
    ASSERT_TRUE(t.valid()) << t.error();
    TokenBuilder b;
    b.quote(t, {{"a", a}, {"empty", empty}});
    EXPECT_EQ(token_shapes(b.finish()), c.shapes);
  }
  // One token tree as an argument; the text form of a template.
  TokenBuilder b;
  b.quote("$t ;", {{"t", TokenRef(a.buffer().get(), 2)}});
  EXPECT_EQ(token_shapes(b.finish()), "y ;");
}

TEST_F(BuilderTest, SpanScopes) {
  TokenBuilder b;
  b.at(here_);
  {
    TokenBuilder::SpanScope scope(b, there_);
    b.ident("a");
    {
      syntax::CallSiteScope call_site(b);
      b.ident("b");
    }
    b.ident("c");
  }
  b.ident("d");
  EXPECT_EQ(debug(b.finish()), "a@9:1 b@call-site c@9:1 d@8:1");
}

TEST_F(BuilderTest, FinishResetsTheBuilder) {
  TokenBuilder b;
  b.at(here_).ident("a");
  const TokenStream first = b.finish();
  EXPECT_TRUE(b.empty());
  b.ident("b");
  const TokenStream second = b.finish();
  EXPECT_EQ(debug(first), "a@8:1");
  EXPECT_EQ(debug(second), "b@8:1");
}

// Misuse asserts in debug builds; otherwise the faulty part is left out and
// the rest of the output stays well formed.
TEST_F(BuilderTest, MisuseEmitsNothing) {
  TokenBuilder b;
  EXPECT_DEBUG_DEATH(b.punct('a'), "");
  EXPECT_DEBUG_DEATH(b.ident("1x"), "");
  EXPECT_DEBUG_DEATH(b.ident("r#self"), "");
  EXPECT_DEBUG_DEATH(b.literal("1 2"), "");
  EXPECT_DEBUG_DEATH(b.close(), "");
  EXPECT_DEBUG_DEATH(b.quote("f($missing)", {}), "");
  EXPECT_DEBUG_DEATH(b.quote("x $", {}), "");
  EXPECT_DEBUG_DEATH(b.quote("(", {}), "");
  EXPECT_DEBUG_DEATH(b.quote("($)x", {}), "");
#ifdef NDEBUG
  EXPECT_EQ(token_shapes(b.finish()), "f ( )");
  const Template bad("\"open");
  EXPECT_FALSE(bad.valid());
  EXPECT_EQ(bad.error(), "1:1: unterminated double quote string");
  // Groups left open are closed by `finish`.
  b.open(Delimiter::Brace).ident("x");
  EXPECT_SAME_TOKENS(b.finish(), "{ x }");
#endif
}

TEST_F(BuilderTest, JointPunctuationAtAGroupsEndMatchesLexedText) {
  TokenBuilder b;
  b.group(Delimiter::Parenthesis, [](TokenBuilder& b) { b.punct('+', Spacing::Joint); });
  EXPECT_SAME_TOKENS(b.finish(), "(+)");
}

TEST_F(BuilderTest, DeepStreams) {
  constexpr size_t kDepth = 100000;
  std::string text(kDepth, '[');
  text.append(kDepth, ']');
  const TokenStream deep = lex_or_die(text);
  TokenBuilder b;
  b.quote("{ $deep }", {{"deep", deep}});
  b.append(deep);
  const TokenStream s = b.finish();
  ASSERT_EQ(s.flat_size(), 2 * kDepth + 1);
  EXPECT_EQ(s.tree_count(), 2u);
  EXPECT_TRUE(syntax::same_tokens(s.inner(s.first()), deep));
  EXPECT_TRUE(syntax::same_tokens(s.range(kDepth + 1, 2 * kDepth + 1), deep));
}

}  // namespace

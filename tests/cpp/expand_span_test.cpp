// The span expression: parameter fields, skips, custom fields and their
// rewriting, target, parent and name.
#include <gtest/gtest.h>

#include <string>

#include "expand/span.h"
#include "expand_test_util.h"
#include "syntax/grammar.h"
#include "syntax/parser.h"

namespace lantern::expand {
namespace {

using syntax::NodeKind;
using syntax::Parser;
using syntax::SyntaxNode;
using syntax::TokenStream;
using testing::same_as_text;
using testing::Source;
using testing::span_of;

// A function parsed strictly, for its parameter list.
struct Function {
  // Kept with the parameters because their spans can only be described through this source's map.
  Source source;
  SyntaxNode params;

  // On a parse error the failure is recorded and `params` stays an empty node, so the test goes on
  // to its comparison and reports more than one failure.
  explicit Function(const char* text) : source(text) {
    Parser p(source.tokens);
    auto id = syntax::parse_fn_item(p);
    if (!id) {
      ADD_FAILURE() << text << ": " << id.error().message();
      return;
    }
    params = p.node(*id).child(NodeKind::Signature).child(NodeKind::ParamList);
  }
};

// Builds the span with the level taken from the arguments and the fixed name `"f"`. The parsed
// arguments are local, so a test that wants to inspect them afterwards, or needs another name,
// calls gen_span itself.
TokenStream span_for(const Function& fn, const Source& args_source,
                     const SelfType& self_type = std::nullopt) {
  attr::InstrumentArgs args = testing::args_or_die(args_source.tokens);
  Source name("\"f\"");
  return gen_span(fn.params, self_type, args, args.level(), name.tokens);
}

std::string span_text(const std::string& fields, const std::string& level = "INFO") {
  return "::lantern::span!(target: ::core::module_path!(), ::lantern::Level::" + level +
         ", \"f\", " + fields + ")";
}

// A custom field's value (or braced name) made the trait object the framework
// takes: `trait` names the trait, `expr` the value as it stands after `&&`.
std::string as_dyn(const std::string& trait, const std::string& expr) {
  return ":: core::convert::identity::<&dyn " + trait + ">(& &" + expr + ")";
}
const char kValue[] = "::lantern::field::Value";

TEST(GenSpan, ParameterFieldsByRecordType) {
  struct Case {
    const char* fn;
    const char* fields;
  };
  const Case cases[] = {
      {"fn f() {}", ""},
      {"fn f(x: u64) {}", "x = x,"},
      {"fn f(x: &str) {}", "x = x,"},
      {"fn f(x: Vec<u8>) {}",
       "x = ::lantern::field::debug(::core::convert::identity::<&dyn ::core::fmt::Debug>(&x)),"},
      {"fn f(x: u8, y: Option<u8>,) {}",
       "x = x, y = ::lantern::field::debug(::core::convert::identity::<&dyn "
       "::core::fmt::Debug>(&y)),"},
      {"fn f((a, b): (u8, u8)) {}",
       "a = ::lantern::field::debug(::core::convert::identity::<&dyn ::core::fmt::Debug>(&a)), b = "
       "::lantern::field::debug(::core::convert::identity::<&dyn ::core::fmt::Debug>(&b)),"},
      {"fn f(_: u8, [a, b]: [u8; 2]) {}", ""},
      {"fn f(#[attr] mut n: usize) {}", "n = n,"},
      {"fn f(&self, n: u8) {}",
       "self = ::lantern::field::debug(::core::convert::identity::<&dyn "
       "::core::fmt::Debug>(&self)), n = n,"},
      {"fn f(mut self) {}",
       "self = ::lantern::field::debug(::core::convert::identity::<&dyn "
       "::core::fmt::Debug>(&self)),"},
      {"fn f(&'a mut self) {}",
       "self = ::lantern::field::debug(::core::convert::identity::<&dyn "
       "::core::fmt::Debug>(&self)),"},
      {"fn f(self: Box<Self>) {}",
       "self = ::lantern::field::debug(::core::convert::identity::<&dyn "
       "::core::fmt::Debug>(&self)),"},
      {"fn f(self: u8) {}",
       "self = ::lantern::field::debug(::core::convert::identity::<&dyn "
       "::core::fmt::Debug>(&self)),"},
      {"fn f(_self: u8) {}", "_self = _self,"},
      {"unsafe extern \"C\" fn f(a: i32, args: ...) {}", "a = a,"},
      // Value types a crate may have its own of are checked where they stand.
      {"fn f(s: &String, w: Wrapping<u8>) {}",
       "s = ::core::convert::identity::<&dyn ::lantern::field::Value>(&s), "
       "w = ::core::convert::identity::<&dyn ::lantern::field::Value>(&w),"},
      {"fn f(n: core::num::NonZeroU8, x: my::u8, &y: &::u8) {}",
       "n = ::core::convert::identity::<&dyn ::lantern::field::Value>(&n), "
       "x = ::core::convert::identity::<&dyn ::lantern::field::Value>(&x), "
       "y = ::core::convert::identity::<&dyn ::lantern::field::Value>(&y),"},
  };
  Source no_args("");
  for (const Case& c : cases) {
    Function fn(c.fn);
    EXPECT_TRUE(same_as_text(span_for(fn, no_args), span_text(c.fields))) << c.fn;
  }
}

TEST(GenSpan, FieldSpans) {
  Function fn("fn f(&mut self, x: Vec<u8>) {}");
  Source args("");
  TokenStream out = span_for(fn, args);
  // The receiver's `self` sits at the receiver's own `self`, which names
  // it wherever the signature was written; `x` keeps its own span.
  EXPECT_EQ(span_of(fn.source, out, "self", 0), "1:11");
  EXPECT_EQ(span_of(fn.source, out, "self", 1), "1:11");
  EXPECT_EQ(span_of(fn.source, out, "x", 0), "1:17");
  EXPECT_EQ(span_of(fn.source, out, "x", 1), "1:17");
  EXPECT_EQ(span_of(fn.source, out, "span"), "call-site");
  // What records a value through `Debug` stands at the parameter, so that
  // a type without it is reported there, but resolves as at the call site:
  // the paths mean the same in every edition, and the copy of the binding
  // still names the user's variable.
  EXPECT_EQ(spans_of(fn.source, out, "debug"), (std::vector<std::string>{"1:11", "1:17"}));
  EXPECT_EQ(spans_of(fn.source, out, "Debug"), (std::vector<std::string>{"1:11", "1:17"}));
  for (const auto& t : testing::flatten(out)) {
    if (fn.source.at(t.span) == "call-site") continue;  // the target's path
    if (t.text == "Debug" || t.text == "identity" || t.text == "core") {
      EXPECT_TRUE(t.span.resolves_at_call_site()) << t.text;
    }
  }
}

// A parameter under `cfg` or `cfg_attr` may be configured away: it is never
// recorded, but it still counts as a parameter for `skip`.
TEST(GenSpan, ConditionalParametersAreNotRecorded) {
  struct Case {
    const char* fn;
    const char* args;
    const char* fields;
  };
  const Case cases[] = {
      {"fn f(#[cfg(feature = \"x\")] a: u8, b: u8) {}", "", "b = b,"},
      {"fn f(#[cfg_attr(test, cfg(any()))] a: u8, b: u8) {}", "", "b = b,"},
      {"fn f(#[cfg(test)] (a, c): (u8, u8), b: u8) {}", "", "b = b,"},
      {"fn f(#[cfg(test)] #[allow(unused)] a: u8) {}", "skip(a)", ""},
      {"fn f(#[allow(unused)] a: u8, #[doc = \"b\"] b: u8) {}", "", "a = a, b = b,"},
      {"fn f(#[cfg(test)] &self, b: u8) {}", "", "b = b,"},
  };
  for (const Case& c : cases) {
    Function fn(c.fn);
    Source args(c.args);
    EXPECT_TRUE(same_as_text(span_for(fn, args), span_text(c.fields))) << c.fn;
  }
}

TEST(GenSpan, SkipsAndShadowing) {
  struct Case {
    const char* fn;
    const char* args;
    std::string fields;
  };
  const std::string one = as_dyn(kValue, "1");
  const Case cases[] = {
      {"fn f(a: u8, b: u8) {}", "skip(a)", "b = b,"},
      {"fn f(a: u8, b: u8) {}", "skip(b, a)", ""},
      {"fn f(a: u8, b: u8) {}", "skip_all", ""},
      {"fn f(&self, a: u8) {}", "skip(self)", "a = a,"},
      {"fn f(a: u8) {}", "fields(a = 1)", "a = " + one},
      {"fn f(a: u8) {}", "fields(a.a = 1)", "a.a = " + one},
      {"fn f(a: u8) {}", "fields(a.b = 1)", "a = a, a.b = " + one},
      {"fn f(a: u8) {}", "fields(a.b.a = 1)", "a.b.a = " + one},
      {"fn f(a: u8) {}", "fields({ A } = 1)",
       "a = a, { " + as_dyn("::core::convert::AsRef<::core::primitive::str>", "A") + " } = " + one},
      {"fn f(a: u8) {}", "fields(b = 1, c,)",
       "a = a, b = " + one + ", c = ::lantern::field::Empty,"},
      {"fn f(a: u8) {}", "skip_all, fields(x = ?a)", "x = ? " + as_dyn("::core::fmt::Debug", "a")},
      // A shorthand is the field of the same name and value.
      {"fn f(a: u8) {}", "fields(%a, ?a.b)",
       "a = % " + as_dyn("::core::fmt::Display", "a") + ", a.b = ? " +
           as_dyn("::core::fmt::Debug", "a.b")},
      {"fn f(a: u8) {}", "skip_all, fields(x = %a + 1)",
       "x = % " + as_dyn("::core::fmt::Display", "(a + 1)")},
  };
  for (const Case& c : cases) {
    Function fn(c.fn);
    Source args(c.args);
    EXPECT_TRUE(same_as_text(span_for(fn, args), span_text(c.fields))) << c.fn << " " << c.args;
  }
}

// What checks a custom field's value stands at the value's first token: the
// `&`s as the user's, the rest resolving at the call site; the value's own
// tokens keep their spans.
TEST(GenSpan, CheckedFieldValuesStandAtTheValue) {
  Function fn("fn f(items: Vec<u8>) {}");
  Source args("skip_all, fields(n = items.len, m = a + 1, {K} = 1)");
  TokenStream out = span_for(fn, args);
  EXPECT_TRUE(same_as_text(
      out, span_text("n = " + as_dyn(kValue, "items.len") + ", m = " + as_dyn(kValue, "(a + 1)") +
                     ", { " + as_dyn("::core::convert::AsRef<::core::primitive::str>", "K") +
                     " } = " + as_dyn(kValue, "1"))));
  EXPECT_EQ(spans_of(args, out, "identity"),
            (std::vector<std::string>{"1:22", "1:37", "1:45", "1:50"}));
  EXPECT_EQ(span_of(args, out, "items"), "1:22");
  EXPECT_EQ(span_of(args, out, "len"), "1:28");
  int users_refs = 0;
  const std::vector<testing::FlatToken> flat = testing::flatten(out);
  for (size_t i = 0; i < flat.size(); ++i) {
    const testing::FlatToken& t = flat[i];
    if (t.text == "identity" || t.text == "dyn" || t.text == "Value" || t.text == "AsRef") {
      EXPECT_TRUE(t.span.resolves_at_call_site()) << t.text;
    }
    if (t.text == "items") {
      EXPECT_FALSE(t.span.resolves_at_call_site());
    }
    if (t.text == "a") {
      // The parentheses that keep `a + 1` one operand are new code.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(flat[i - 1].text, "(");
      EXPECT_EQ(args.at(flat[i - 1].span), "1:37");
      EXPECT_TRUE(flat[i - 1].span.resolves_at_call_site());
    }
    if (t.text == "&" && !t.span.resolves_at_call_site()) {
      EXPECT_NE(args.at(t.span), "missing");
      ++users_refs;
    }
  }
  // `&&` before each of the four expressions.
  EXPECT_EQ(users_refs, 8);
}

// What can be skipped is what would be recorded. In `[a, b]` no name is recorded, so `skip(a)`
// fails there, and a receiver written `self: u8` is known as `self` and not as `_self`. The error
// takes the place of the whole span expression.
TEST(GenSpan, SkippingAMissingParameterIsAnErrorAtTheName) {
  struct Case {
    const char* fn;
    const char* args;
    const char* at;
  };
  const Case cases[] = {
      {"fn f(a: u8) {}", "skip(b)", "1:6"},
      {"fn f(a: u8) {}", "skip(a, self)", "1:9"},
      {"fn f(self: u8) {}", "skip(_self)", "1:6"},
      {"fn f(_: u8, [a, b]: [u8; 2]) {}", "skip(a)", "1:6"},
  };
  for (const Case& c : cases) {
    Function fn(c.fn);
    Source args(c.args);
    TokenStream out = span_for(fn, args);
    EXPECT_TRUE(same_as_text(out, "compile_error!(\"attempting to skip non-existent parameter\")"))
        << c.fn << " " << c.args;
    // Every token of the error carries the span of the offending name, so the compiler reports it
    // there. In `skip(a, self)` that is column 9, past the valid `a`.
    for (const auto& t : testing::flatten(out)) EXPECT_EQ(args.at(t.span), c.at) << c.args;
  }
}

TEST(GenSpan, TargetParentLevelAndName) {
  Function fn("fn f() {}");
  Source args_source("target = \"app\", parent = Span::current(), level = \"warn\"");
  attr::InstrumentArgs args = testing::args_or_die(args_source.tokens);
  // The name is passed on as tokens and need not be a literal; here it is an identifier. A comma
  // follows it even when there are no fields.
  Source name("custom");
  TokenStream out = gen_span(fn.params, std::nullopt, args, args.level(), name.tokens);
  EXPECT_TRUE(same_as_text(
      out,
      "::lantern::span!(target: \"app\", parent: Span::current(), ::lantern::Level::WARN, "
      "custom, )"));
  EXPECT_EQ(span_of(args_source, out, "\"app\""), "1:10");
  EXPECT_EQ(span_of(args_source, out, "current"), "1:32");
  EXPECT_EQ(span_of(name, out, "custom"), "1:1");
  // The value comes from the user, but the `parent` keyword in the output is newly made and does
  // not reuse the word at column 17 of the arguments.
  EXPECT_EQ(span_of(args_source, out, "parent"), "call-site");
}

TEST(GenSpan, CustomFieldValuesAreRewrittenForTheSelfType) {
  Function fn("async fn run(_self: &Obj, n: u32) {}");
  Source self_source("Obj");
  Parser tp(self_source.tokens);
  auto ty = syntax::parse_type(tp);
  ASSERT_TRUE(ty);
  SelfType self_type = tp.node(*ty);

  Source args_source(
      "fields(id = self.id, k = x as Self, v = x as Vec<Self>, m = format!(\"{}\", self.id), "
      "c = Self::new(self))");
  attr::InstrumentArgs args = testing::args_or_die(args_source.tokens);
  Source name("\"f\"");
  TokenStream out = gen_span(fn.params, self_type, args, args.level(), name.tokens);
  EXPECT_TRUE(same_as_text(
      out, span_text("self = ::lantern::field::debug(::core::convert::identity::<&dyn "
                     "::core::fmt::Debug>(&_self)), n = n, id = " +
                     as_dyn(kValue, "_self.id") + ", k = " + as_dyn(kValue, "(x as Obj)") +
                     ", v = " + as_dyn(kValue, "(x as Vec<Self>)") +
                     ", m = " + as_dyn(kValue, "format!(\"{}\", self.id)") +
                     ", c = " + as_dyn(kValue, "Self::new(_self)"))));
  // `self` stands at the `_self` identifier; the rewritten value reads the
  // binding with its span.
  EXPECT_EQ(span_of(fn.source, out, "self"), "1:14");
  EXPECT_EQ(span_of(fn.source, out, "_self", 0), "1:14");
  EXPECT_EQ(span_of(fn.source, out, "_self", 1), "1:14");
  EXPECT_EQ(span_of(self_source, out, "Obj"), "1:1");
  // The values stay rewritten in the arguments.
  EXPECT_TRUE(same_as_text(args.fields->entries[0].field.value->tokens, "_self.id"));

  // skip(self) drops the `_self` entry; skip(_self) names nothing.
  Source skip_self("skip(self)");
  EXPECT_TRUE(same_as_text(span_for(fn, skip_self, self_type), span_text("n = n,")));
  Source skip_underscore("skip(_self)");
  EXPECT_TRUE(same_as_text(span_for(fn, skip_underscore, self_type),
                           "compile_error!(\"attempting to skip non-existent parameter\")"));
}

TEST(GenSpan, WithoutSelfTypeValuesKeepTheirOwnTokens) {
  Function fn("fn f(_self: &Obj, x: u8) {}");
  Source args_source("fields(a = x + 1, b = self.x, c = Self::X)");
  attr::InstrumentArgs args = testing::args_or_die(args_source.tokens);
  Source name("\"f\"");
  TokenStream out = gen_span(fn.params, std::nullopt, args, args.level(), name.tokens);
  EXPECT_TRUE(same_as_text(
      out, span_text("_self = ::lantern::field::debug(::core::convert::identity::<&dyn "
                     "::core::fmt::Debug>(&_self)), x = x, a = " +
                     as_dyn(kValue, "(x + 1)") + ", b = " + as_dyn(kValue, "self.x") +
                     ", c = " + as_dyn(kValue, "Self::X"))));
  // A parameter named in a value stays the user's token: the compiler's
  // suggestions for it edit the field, not the signature.
  EXPECT_EQ(span_of(args_source, out, "x", 2), "1:12");
  EXPECT_EQ(span_of(args_source, out, "self"), "1:23");
}

// Each pair applies to what the pairs before it made of an identifier, and
// the token written is the last replacement's, with its span.
TEST(IdentAndTypesRenamer, PairsApplyInOrderEachToTheLastResult) {
  // Replacement identifiers at columns 1, 3, 5, 7 and 9.
  Source replacements("x b c a b");
  const auto replacement = [&](uint32_t i) { return replacements.tokens.range(i, i + 1); };
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, uint32_t>> pairs;  // (old text, replacement index)
    const char* renamed;
    const char* first_at;  // the column of the result's first token among the replacements
  };
  const Case cases[] = {
      {"one", {{"a", 0}}, "x + b + c + d", "1:1"},
      {"a chain carries on", {{"a", 1}, {"b", 2}}, "c + c + c + d", "1:5"},
      {"an earlier pair is not applied again", {{"b", 2}, {"a", 1}}, "b + c + c + d", "1:3"},
      {"the last of two equal pairs wins", {{"a", 3}, {"a", 4}}, "b + b + c + d", "1:9"},
      {"there and back", {{"a", 1}, {"b", 3}}, "a + a + c + d", "1:7"},
      {"round a cycle", {{"a", 3}, {"a", 0}, {"x", 3}}, "a + b + c + d", "1:7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source value_source("a + b + c + d");
    Parser p(value_source.tokens);
    auto value = syntax::parse_expr(p);
    ASSERT_TRUE(value);
    IdentAndTypesRenamer renamer;
    for (const auto& [old_text, index] : c.pairs) {
      renamer.idents.emplace_back(Source(old_text).tokens, replacement(index));
    }
    const TokenStream out = syntax::rewrite(p.node(*value), renamer);
    EXPECT_TRUE(same_as_text(out, c.renamed));
    const std::vector<testing::FlatToken> flat = testing::flatten(out);
    ASSERT_FALSE(flat.empty());
    EXPECT_EQ(replacements.at(flat.front().span), c.first_at);
  }
}

}  // namespace
}  // namespace lantern::expand

// Helpers for the expansion tests: lexing Rust text with a span map,
// comparing generated tokens with expected Rust text, and reading the span of
// particular tokens in generated output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "attr/args.h"
#include "syntax/lexer.h"
#include "syntax/print.h"
#include "syntax/token.h"

namespace lantern::testing {

// Rust text lexed with its own span map. Spans describe as "LINE:COL".
struct Source {
  syntax::SourceMap map;
  syntax::TokenStream tokens;

  explicit Source(std::string_view text) {
    auto lexed = syntax::lex(text, map);
    if (!lexed) {
      ADD_FAILURE() << "does not lex: " << text << ": " << lexed.error().message();
      return;
    }
    tokens = std::move(*lexed);
  }
  std::string at(syntax::Span span) const { return map.describe(span); }
};

inline ::testing::AssertionResult same_as_text(const syntax::TokenStream& actual,
                                               std::string_view expected) {
  Source want(expected);
  if (syntax::same_tokens(actual, want.tokens)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n  actual:   " << syntax::to_string(actual)
                                       << "\n  expected: " << syntax::to_string(want.tokens);
}

// Every token of a stream in order, groups as their opening and closing
// delimiters, each with its span.
struct FlatToken {
  std::string text;
  syntax::Span span;
};

inline std::vector<FlatToken> flatten(const syntax::TokenStream& stream) {
  std::vector<FlatToken> out;
  if (stream.empty()) return out;
  const syntax::TokenBuffer& buffer = *stream.buffer();
  std::vector<std::pair<uint32_t, FlatToken>> closes;
  for (uint32_t i = stream.begin_index(); i < stream.end_index() || !closes.empty();) {
    if (!closes.empty() && closes.back().first == i) {
      out.push_back(closes.back().second);
      closes.pop_back();
      continue;
    }
    syntax::TokenRef t(&buffer, i);
    if (t.is_group()) {
      static const char* const kOpen[] = {"(", "{", "[", ""};
      static const char* const kClose[] = {")", "}", "]", ""};
      const auto d = static_cast<int>(t.delimiter());
      out.push_back({kOpen[d], t.open_span()});
      closes.push_back({t.end(), FlatToken{kClose[d], t.close_span()}});
    } else if (t.is_punct()) {
      out.push_back({std::string(1, t.punct()), t.span()});
    } else {
      out.push_back({std::string(t.text()), t.span()});
    }
    ++i;
  }
  return out;
}

// The span of the `occurrence`-th (0-based) token spelled `text` in
// `stream`, described by `source`; "missing" when there is none.
inline std::string span_of(const Source& source, const syntax::TokenStream& stream,
                           std::string_view text, int occurrence = 0) {
  for (const FlatToken& t : flatten(stream)) {
    if (t.text == text && occurrence-- == 0) return source.at(t.span);
  }
  return "missing";
}

// The descriptions of the spans of every token spelled `text`.
inline std::vector<std::string> spans_of(const Source& source, const syntax::TokenStream& stream,
                                         std::string_view text) {
  std::vector<std::string> out;
  for (const FlatToken& t : flatten(stream)) {
    if (t.text == text) out.push_back(source.at(t.span));
  }
  return out;
}

inline attr::InstrumentArgs args_or_die(const syntax::TokenStream& tokens) {
  auto args = attr::parse_instrument_args(tokens);
  if (!args) {
    ADD_FAILURE() << "arguments do not parse: " << args.error().message();
    return attr::InstrumentArgs{};
  }
  return std::move(*args);
}

}  // namespace lantern::testing

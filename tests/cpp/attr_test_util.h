// Helpers for the argument-parser tests: lex an argument list, run the parser
// and describe the outcome as one line of text, so each table row states
// input and expected result side by side.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "attr/args.h"
#include "grammar_types_test_util.h"
#include "syntax/lexer.h"
#include "syntax/token.h"

namespace lantern::attr::testing {

// `(@ ...)` stands for the invisible group a declarative macro puts around a
// substituted fragment.
inline syntax::TokenStream lex_args(std::string_view text, syntax::SourceMap& map) {
  auto lexed = syntax::lex(text, map);
  if (!lexed) {
    ADD_FAILURE() << "cannot lex `" << text << "`: " << lexed.error().message();
    return syntax::TokenStream();
  }
  return grammar_types_test::invisible_groups(*lexed);
}

// Tokens as text: separated by spaces, a joint punctuation glued to the next
// one (`::`), groups with their delimiters. With `map`, every token and
// delimiter not at the call-site span is followed by `@line:col`, so a token
// printed without one is asserted to carry the call-site span.
inline std::string dump(const syntax::TokenStream& stream, const syntax::SourceMap* map = nullptr) {
  using syntax::Delimiter;
  using syntax::Token;
  using syntax::TokenKind;
  std::string out;
  if (stream.empty()) return out;
  const auto& tokens = stream.buffer()->tokens;
  auto at = [&](syntax::Span s) {
    if (map && !s.is_call_site()) out += "@" + map->describe(s);
  };
  auto open_char = [](Delimiter d) {
    switch (d) {
      case Delimiter::Parenthesis:
        return "(";
      case Delimiter::Brace:
        return "{";
      case Delimiter::Bracket:
        return "[";
      case Delimiter::None:
        return "\xE2\x9F\xA6";  // an invisible group shows as brackets
    }
    return "";
  };
  auto close_char = [](Delimiter d) {
    switch (d) {
      case Delimiter::Parenthesis:
        return ")";
      case Delimiter::Brace:
        return "}";
      case Delimiter::Bracket:
        return "]";
      case Delimiter::None:
        return "\xE2\x9F\xA7";
    }
    return "";
  };
  std::vector<uint32_t> open_groups;  // indices of the groups being printed
  bool glue = true;                   // no space before the next token
  auto sep = [&] {
    if (!glue) out += ' ';
    glue = false;
  };
  for (uint32_t i = stream.begin_index(); i <= stream.end_index(); ++i) {
    while (!open_groups.empty() && tokens[open_groups.back()].end == i) {
      const Token& g = tokens[open_groups.back()];
      sep();
      out += close_char(g.delimiter);
      at(g.close);
      open_groups.pop_back();
    }
    if (i == stream.end_index()) break;
    const Token& t = tokens[i];
    sep();
    switch (t.kind) {
      case TokenKind::Group:
        out += open_char(t.delimiter);
        at(t.open);
        open_groups.push_back(i);
        break;
      case TokenKind::Punct:
        out += t.punct;
        at(t.span);
        glue = t.spacing == syntax::Spacing::Joint;
        break;
      default:
        out += stream.buffer()->text_of(t);
        at(t.span);
        break;
    }
  }
  return out;
}

inline std::string emitted(const syntax::TokenStream& s) {
  return dump(s);
}

template <typename T>
std::string emitted(const T& value, const syntax::SourceMap* map = nullptr) {
  syntax::TokenBuilder b;
  value.emit(b);
  return dump(b.finish(), map);
}

inline std::string level_text(const Level& level) {
  switch (level.kind()) {
    case Level::Kind::Trace:
      return "Trace";
    case Level::Kind::Debug:
      return "Debug";
    case Level::Kind::Info:
      return "Info";
    case Level::Kind::Warn:
      return "Warn";
    case Level::Kind::Error:
      return "Error";
    case Level::Kind::Path:
      return "path(" + dump(level.path().tokens()) + ")";
  }
  return "?";
}

inline std::string event_text(const char* keyword, const EventArgs& e) {
  std::string s = std::string(keyword) + "{";
  if (e.level) s += "level=" + level_text(*e.level);
  if (e.mode != FormatMode::Default) {
    if (e.level) s += " ";
    s += e.mode == FormatMode::Debug ? "Debug" : "Display";
  }
  return s + "}";
}

// The parsed arguments, one entry per field that differs from the default:
// `name=x target=y parent=(expr) follows_from=(expr) level=Debug skip=[a b]
// skip_all fields[...] err{...} ret{...} unrecognized@1:1,1:5`.
inline std::string summary(const InstrumentArgs& a, const syntax::SourceMap& map) {
  std::vector<std::string> parts;
  if (a.name) parts.push_back("name=" + dump(a.name->token));
  if (a.target_arg) parts.push_back("target=" + dump(a.target_arg->token));
  if (a.parent) parts.push_back("parent=(" + dump(a.parent->tokens) + ")");
  if (a.follows_from) parts.push_back("follows_from=(" + dump(a.follows_from->tokens) + ")");
  if (a.level_arg) parts.push_back("level=" + level_text(*a.level_arg));
  if (!a.skips.empty()) {
    std::string s = "skip=[";
    for (size_t i = 0; i < a.skips.idents().size(); ++i) {
      if (i) s += " ";
      s += dump(a.skips.idents()[i]);
    }
    parts.push_back(s + "]");
  }
  if (a.skip_all) parts.push_back("skip_all");
  if (a.fields) parts.push_back("fields[" + emitted(*a.fields) + "]");
  if (a.err) parts.push_back(event_text("err", *a.err));
  if (a.ret) parts.push_back(event_text("ret", *a.ret));
  if (!a.unrecognized_input.empty()) {
    std::string s = "unrecognized@";
    for (size_t i = 0; i < a.unrecognized_input.size(); ++i) {
      if (i) s += ",";
      s += map.describe(a.unrecognized_input[i].span());
    }
    parts.push_back(s);
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += " ";
    out += parts[i];
  }
  return out;
}

// "ok: <summary>" or "error: <message> @ <line:col or call-site>".
inline std::string outcome(std::string_view text) {
  syntax::SourceMap map;
  syntax::TokenStream input = lex_args(text, map);
  auto parsed = parse_instrument_args(input);
  if (!parsed) {
    return "error: " + parsed.error().message() + " @ " + map.describe(parsed.error().span());
  }
  return "ok: " + summary(*parsed, map);
}

struct Row {
  const char* input;
  const char* expected;
};

inline void check_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    EXPECT_EQ(outcome(row.input), row.expected) << "input: " << row.input;
  }
}

}  // namespace lantern::attr::testing

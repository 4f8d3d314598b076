// The readers of the argument grammar: the argument keywords, the two
// keyword-introduced shapes `StrArg` and `ExprArg`, and the readers of level
// values, event arguments, skip lists and field lists that the parse loop in
// args.cpp calls. Each reader works at the parser's position over the
// argument stream and returns its value or the first error.
#pragma once

#include <optional>
#include <string_view>

#include "attr/args.h"
#include "syntax/error.h"
#include "syntax/grammar.h"
#include "syntax/parser.h"

namespace lantern::attr {

// The argument keywords. Each is contextual: it matches an identifier spelled
// exactly like it and is not reserved anywhere else.
namespace kw {

struct name {
  static constexpr std::string_view text = "name";
  static constexpr std::string_view display = "`name`";
  static constexpr std::string_view error = "expected `name`";
};
struct target {
  static constexpr std::string_view text = "target";
  static constexpr std::string_view display = "`target`";
  static constexpr std::string_view error = "expected `target`";
};
struct parent {
  static constexpr std::string_view text = "parent";
  static constexpr std::string_view display = "`parent`";
  static constexpr std::string_view error = "expected `parent`";
};
struct follows_from {
  static constexpr std::string_view text = "follows_from";
  static constexpr std::string_view display = "`follows_from`";
  static constexpr std::string_view error = "expected `follows_from`";
};
struct level {
  static constexpr std::string_view text = "level";
  static constexpr std::string_view display = "`level`";
  static constexpr std::string_view error = "expected `level`";
};
struct skip {
  static constexpr std::string_view text = "skip";
  static constexpr std::string_view display = "`skip`";
  static constexpr std::string_view error = "expected `skip`";
};
struct skip_all {
  static constexpr std::string_view text = "skip_all";
  static constexpr std::string_view display = "`skip_all`";
  static constexpr std::string_view error = "expected `skip_all`";
};
struct fields {
  static constexpr std::string_view text = "fields";
  static constexpr std::string_view display = "`fields`";
  static constexpr std::string_view error = "expected `fields`";
};
struct err {
  static constexpr std::string_view text = "err";
  static constexpr std::string_view display = "`err`";
  static constexpr std::string_view error = "expected `err`";
};
struct ret {
  static constexpr std::string_view text = "ret";
  static constexpr std::string_view display = "`ret`";
  static constexpr std::string_view error = "expected `ret`";
};

template <typename K>
bool peek(const syntax::Parser& p) {
  return p.peek_ident(K::text);
}

// Tests for `K` as one alternative of `la`, under the keyword's display text.
template <typename K>
bool peek(const syntax::Parser& p, syntax::Lookahead& la) {
  return la.peek(p.peek_ident(K::text), K::display);
}

// Consumes the keyword spelled `text`, failing with `error` where it is
// absent: the one body behind `parse<K>`.
syntax::Status parse_keyword(syntax::Parser& p, std::string_view text, std::string_view error);

// Consumes `K`, failing with its error text where it is absent.
template <typename K>
syntax::Status parse(syntax::Parser& p) {
  return parse_keyword(p, K::text, K::error);
}

}  // namespace kw

// Notes the first token left unread in a group whose reader may stop before
// the group's end (`err(...)`, `ret(...)`, a braced field name). Such a
// leftover fails the parse only after the whole list has otherwise parsed, so
// an error raised by a reader later in the list wins over it.
class Leftovers {
 public:
  // Leaves the group being read, noting its first unread token.
  void exit_group(syntax::Parser& p);
  const std::optional<syntax::Error>& first() const { return first_; }

 private:
  std::optional<syntax::Error> first_;
};

// `=` after an argument keyword.
syntax::Status parse_eq(syntax::Parser& p);

// A string literal (raw strings included) or an identifier that is not a
// keyword of the language.
syntax::Expected<LitStrOrIdent> parse_lit_str_or_ident(syntax::Parser& p);

// The bodies behind `StrArg<K>::parse` and `ExprArg<K>::parse`, one for all
// keywords: `keyword = value` for the keyword spelled `text`, failing with
// `error` where it is absent.
syntax::Expected<LitStrOrIdent> parse_str_arg(syntax::Parser& p, std::string_view text,
                                              std::string_view error);
syntax::Expected<Expr> parse_expr_arg(syntax::Parser& p, std::string_view text,
                                      std::string_view error);

// `K = "literal"` or `K = ident`.
template <typename K>
struct StrArg {
  LitStrOrIdent value;

  static syntax::Expected<StrArg> parse(syntax::Parser& p) {
    auto value = parse_str_arg(p, K::text, K::error);
    if (!value) return std::move(value).error();
    return StrArg{std::move(*value)};
  }
};

// `K = expression`, the expression ending before an unnested `,`.
template <typename K>
struct ExprArg {
  Expr value;

  static syntax::Expected<ExprArg> parse(syntax::Parser& p) {
    auto value = parse_expr_arg(p, K::text, K::error);
    if (!value) return std::move(value).error();
    return ExprArg{std::move(*value)};
  }
};

// `level = value`: a level name as a string, a number 1-5, or a path.
syntax::Expected<Level> parse_level_arg(syntax::Parser& p);

// The optional `(...)` after `err` or `ret`; consumes nothing and yields the
// default when no parenthesized group follows.
syntax::Expected<EventArgs> parse_event_args(syntax::Parser& p, Leftovers& leftovers);

// `skip(a, b, ...)`.
syntax::Expected<Skips> parse_skips(syntax::Parser& p);

// `fields(a = 1, ?b, ...)`.
syntax::Expected<Fields> parse_fields(syntax::Parser& p, Leftovers& leftovers);

// One entry of a field list.
syntax::Expected<Field> parse_field(syntax::Parser& p, Leftovers& leftovers);

}  // namespace lantern::attr

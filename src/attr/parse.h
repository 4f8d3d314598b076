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

struct Keyword {
  std::string_view text;
  std::string_view display;  // as an alternative in "expected one of: ..."
  std::string_view error;    // the error where it is absent
};

inline constexpr Keyword name{"name", "`name`", "expected `name`"};
inline constexpr Keyword target{"target", "`target`", "expected `target`"};
inline constexpr Keyword parent{"parent", "`parent`", "expected `parent`"};
inline constexpr Keyword follows_from{"follows_from", "`follows_from`", "expected `follows_from`"};
inline constexpr Keyword level{"level", "`level`", "expected `level`"};
inline constexpr Keyword skip{"skip", "`skip`", "expected `skip`"};
inline constexpr Keyword skip_all{"skip_all", "`skip_all`", "expected `skip_all`"};
inline constexpr Keyword fields{"fields", "`fields`", "expected `fields`"};
inline constexpr Keyword err{"err", "`err`", "expected `err`"};
inline constexpr Keyword ret{"ret", "`ret`", "expected `ret`"};

inline bool peek(const syntax::Parser& p, const Keyword& k) {
  return p.peek_ident(k.text);
}

// Tests for `k` as one alternative of `la`, under the keyword's display text.
inline bool peek(const syntax::Parser& p, syntax::Lookahead& la, const Keyword& k) {
  return la.peek(p.peek_ident(k.text), k.display);
}

// Consumes `k`, failing with its error text where it is absent.
syntax::Status parse(syntax::Parser& p, const Keyword& k);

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

// `k = "literal"` or `k = ident`.
struct StrArg {
  LitStrOrIdent value;

  static syntax::Expected<StrArg> parse(syntax::Parser& p, const kw::Keyword& k);
};

// `k = expression`, the expression ending before an unnested `,`.
struct ExprArg {
  Expr value;

  static syntax::Expected<ExprArg> parse(syntax::Parser& p, const kw::Keyword& k);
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

// The parse loop over the tokens between the attribute's parentheses, and the
// small readers it shares with the value readers.
#include "attr/args.h"

#include <string>

#include "attr/parse.h"
#include "syntax/grammar.h"

namespace lantern::attr {

using syntax::Delimiter;
using syntax::Error;
using syntax::Expected;
using syntax::Parser;
using syntax::Status;
using syntax::TokenRef;
using syntax::TokenStream;

void Leftovers::exit_group(Parser& p) {
  p.leave_seen_through();
  Delimiter delimiter = p.current_group().delimiter();
  TokenRef leftover = p.exit_group_with_leftovers();
  if (!leftover.valid() || first_) return;
  const char* closer = delimiter == Delimiter::Brace     ? "}"
                       : delimiter == Delimiter::Bracket ? "]"
                                                         : ")";
  first_ = Parser::error_at(leftover, std::string("unexpected token, expected `") + closer + "`");
}

Status kw::parse_keyword(Parser& p, std::string_view text, std::string_view error) {
  if (!p.peek_ident(text)) return p.error(error);
  p.bump();
  return syntax::Ok{};
}

Expected<LitStrOrIdent> parse_str_arg(Parser& p, std::string_view text, std::string_view error) {
  if (auto s = kw::parse_keyword(p, text, error); !s) return std::move(s).error();
  if (auto s = parse_eq(p); !s) return std::move(s).error();
  return parse_lit_str_or_ident(p);
}

Expected<Expr> parse_expr_arg(Parser& p, std::string_view text, std::string_view error) {
  if (auto s = kw::parse_keyword(p, text, error); !s) return std::move(s).error();
  if (auto s = parse_eq(p); !s) return std::move(s).error();
  p.leave_seen_through();
  auto id = syntax::parse_expr(p);
  if (!id) return std::move(id).error();
  return Expr::from(p.node(*id));
}

Status parse_eq(Parser& p) {
  p.see_through_invisible();
  if (!p.peek_punct('=')) return p.error("expected `=`");
  p.bump();
  return syntax::Ok{};
}

Expected<LitStrOrIdent> parse_lit_str_or_ident(Parser& p) {
  p.see_through_invisible();
  TokenRef next = p.peek();
  if (next.is_literal() &&
      (next.lit_kind() == syntax::LitKind::Str || next.lit_kind() == syntax::LitKind::RawStr)) {
    return LitStrOrIdent{p.input().single(p.bump())};
  }
  if (p.peek_plain_ident()) return LitStrOrIdent{p.input().single(p.bump())};
  if (next.is_ident()) {
    return p.error("expected identifier, found keyword `" + std::string(next.text()) + "`");
  }
  return p.error("expected identifier");
}

namespace {

Error single_argument_error(std::string_view keyword_display, const Parser& p) {
  return p.error("expected only a single " + std::string(keyword_display) + " argument");
}

// A `=` at `n` that is not the start of `==` or `=>`.
bool is_lone_eq(const Parser& p, size_t n) {
  return p.peek_punct('=', n) && !p.peek_op("==", n) && !p.peek_op("=>", n);
}

// After an unrecognized identifier: its `=` and the value that follows are
// part of the same mistake (a misspelt key), so they are recorded as
// unrecognized too, one token tree at a time, and the value is never read as
// an argument of its own (`levle = "debug"` must not name the span). The
// value ends where an argument's expression would.
void skip_unrecognized_value(Parser& p, InstrumentArgs& args, const std::string& message) {
  args.unrecognized_input.push_back(Parser::error_at(p.peek(), message));
  p.bump();
  if (p.at_end() || p.peek_punct(',')) return;
  const Parser::Checkpoint value_start = p.checkpoint();
  uint32_t value_end = 0;
  if (syntax::parse_expr(p)) value_end = p.checkpoint().pos;
  p.rewind(value_start);
  // A value that is no expression is taken as one token tree.
  do {
    args.unrecognized_input.push_back(Parser::error_at(p.peek(), message));
    p.bump();
  } while (!p.at_end() && p.checkpoint().pos < value_end);
}

// One argument at the current position; `args` keeps everything read so far.
Status parse_argument(Parser& p, InstrumentArgs& args, Leftovers& leftovers) {
  syntax::Lookahead la(p);
  if (kw::peek<kw::name>(p, la)) {
    if (args.name) return single_argument_error(kw::name::display, p);
    auto arg = StrArg<kw::name>::parse(p);
    if (!arg) return std::move(arg).error();
    args.name = std::move(arg->value);
  } else if (la.peek_string_literal()) {
    // A bare string literal is another way to write the name.
    if (args.name) return single_argument_error(kw::name::display, p);
    auto name = parse_lit_str_or_ident(p);
    if (!name) return std::move(name).error();
    args.name = std::move(*name);
  } else if (kw::peek<kw::target>(p, la)) {
    if (args.target_arg) return single_argument_error(kw::target::display, p);
    auto arg = StrArg<kw::target>::parse(p);
    if (!arg) return std::move(arg).error();
    args.target_arg = std::move(arg->value);
  } else if (kw::peek<kw::parent>(p, la)) {
    if (args.parent) return single_argument_error(kw::parent::display, p);
    auto arg = ExprArg<kw::parent>::parse(p);
    if (!arg) return std::move(arg).error();
    args.parent = std::move(arg->value);
  } else if (kw::peek<kw::follows_from>(p, la)) {
    if (args.follows_from) return single_argument_error(kw::follows_from::display, p);
    auto arg = ExprArg<kw::follows_from>::parse(p);
    if (!arg) return std::move(arg).error();
    args.follows_from = std::move(arg->value);
  } else if (kw::peek<kw::level>(p, la)) {
    if (args.level_arg) return single_argument_error(kw::level::display, p);
    auto level = parse_level_arg(p);
    if (!level) return std::move(level).error();
    args.level_arg = std::move(*level);
  } else if (kw::peek<kw::skip>(p, la)) {
    // An empty skip list does not count as a given `skip`.
    if (!args.skips.empty()) return single_argument_error(kw::skip::display, p);
    if (args.skip_all) return p.error("expected either `skip` or `skip_all` argument");
    auto skips = parse_skips(p);
    if (!skips) return std::move(skips).error();
    args.skips = std::move(*skips);
  } else if (kw::peek<kw::skip_all>(p, la)) {
    if (args.skip_all) return single_argument_error(kw::skip_all::display, p);
    if (!args.skips.empty()) return p.error("expected either `skip` or `skip_all` argument");
    p.bump();
    args.skip_all = true;
  } else if (kw::peek<kw::fields>(p, la)) {
    if (args.fields) return single_argument_error(kw::fields::display, p);
    auto fields = parse_fields(p, leftovers);
    if (!fields) return std::move(fields).error();
    args.fields = std::move(*fields);
  } else if (kw::peek<kw::err>(p, la)) {
    // No repeat check: a later `err` replaces an earlier one.
    p.bump();
    auto event = parse_event_args(p, leftovers);
    if (!event) return std::move(event).error();
    args.err = std::move(*event);
  } else if (kw::peek<kw::ret>(p, la)) {
    p.bump();
    auto event = parse_event_args(p, leftovers);
    if (!event) return std::move(event).error();
    args.ret = std::move(*event);
  } else if (la.peek_punct(',')) {
    // Commas are optional between arguments and may repeat anywhere.
    p.bump();
  } else {
    // Input that matches no argument becomes a warning, one token tree at a
    // time, and never fails the parse.
    const Error unrecognized = la.error();
    const bool is_key = p.peek(0).is_ident() && is_lone_eq(p, 1);
    args.unrecognized_input.push_back(unrecognized);
    p.bump();
    if (is_key) skip_unrecognized_value(p, args, unrecognized.message());
  }
  return syntax::Ok{};
}

}  // namespace

Expected<InstrumentArgs> parse_instrument_args(const TokenStream& input) {
  Parser p(input);
  InstrumentArgs args;
  Leftovers leftovers;
  // Arguments substituted by a declarative macro (`$l:literal`, `$m:meta`,
  // ...) are read through their invisible groups, here and in every reader;
  // only an expression takes such a group whole.
  p.see_through_invisible();
  while (!p.at_end()) {
    if (auto s = parse_argument(p, args, leftovers); !s) return std::move(s).error();
    p.see_through_invisible();
  }
  if (leftovers.first()) return *leftovers.first();
  return args;
}

Level InstrumentArgs::level() const {
  return level_arg ? *level_arg : Level::info();
}

TokenStream InstrumentArgs::target() const {
  syntax::TokenBuilder b;
  if (target_arg) {
    target_arg->emit(b);
  } else {
    // By its full path: a `module_path` macro of the user's is not the one
    // meant, and a bare name would count as a use of a `#[macro_use]` import.
    b.op("::").ident("core").op("::").ident("module_path");
    b.punct('!');
    b.open(Delimiter::Parenthesis);
    b.close();
  }
  return b.finish();
}

}  // namespace lantern::attr

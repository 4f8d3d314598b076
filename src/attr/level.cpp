// Levels and the event arguments of `err(...)` / `ret(...)`: their readers
// and the tokens a level emits.
#include <cstdint>
#include <string>

#include "attr/args.h"
#include "attr/parse.h"
#include "syntax/grammar.h"

namespace lantern::attr {

using syntax::Delimiter;
using syntax::Error;
using syntax::Expected;
using syntax::Parser;
using syntax::Status;
using syntax::TokenRef;

namespace {

// Shared by the string and integer branches of `parse_level_arg`, so an unknown name and an
// out-of-range number read the same to the user.
constexpr const char* kVerbosityError =
    "unknown verbosity level, expected one of \"trace\", \"debug\", \"info\", \"warn\", or "
    "\"error\", or a number 1-5";

// Folds only A-Z, independent of locale; other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The whole text must match in any case: "WARN" gives Warn, while "warning" fails on length and
// yields nullopt, which the caller turns into the error.
std::optional<Level> level_from_name(std::string_view name) {
  if (ascii_iequal(name, "trace")) return Level::trace();
  if (ascii_iequal(name, "debug")) return Level::debug();
  if (ascii_iequal(name, "info")) return Level::info();
  if (ascii_iequal(name, "warn")) return Level::warn();
  if (ascii_iequal(name, "error")) return Level::error();
  return std::nullopt;
}

// Numbers rise with severity, from 1 for Trace to 5 for Error; 0 and 6 yield nullopt.
std::optional<Level> level_from_number(uint64_t n) {
  switch (n) {
    case 1:
      return Level::trace();
    case 2:
      return Level::debug();
    case 3:
      return Level::info();
    case 4:
      return Level::warn();
    case 5:
      return Level::error();
    default:
      return std::nullopt;
  }
}

// `Level::emit` handles `Path` before calling this, so the final return serves no level written as
// a path.
const char* level_const(Level::Kind kind) {
  switch (kind) {
    case Level::Kind::Trace:
      return "TRACE";
    case Level::Kind::Debug:
      return "DEBUG";
    case Level::Kind::Info:
      return "INFO";
    case Level::Kind::Warn:
      return "WARN";
    case Level::Kind::Error:
      return "ERROR";
    case Level::Kind::Path:
      break;
  }
  return "INFO";
}

// One entry of an event group: `level = ...`, a format mode, or nothing.
Status parse_event_arg(Parser& p, EventArgs& args) {
  p.see_through_invisible();
  if (kw::peek<kw::level>(p)) {
    // `args` is shared by both entries of a group, so this catches a second `level` whichever
    // entry set the first.
    if (args.level) return p.error("expected only a single `level` argument");
    auto level = parse_level_arg(p);
    if (!level) return std::move(level).error();
    args.level = std::move(*level);
    return syntax::Ok{};
  }
  // Tested before looking for an identifier: once a mode is set, a second entry that is not
  // `level` fails here, even an empty one.
  if (args.mode != FormatMode::Default) return p.error("expected only a single format argument");
  // An empty entry is accepted and nothing is consumed, so `err()` keeps the defaults; the caller
  // judges whatever token stands here.
  if (!p.peek_plain_ident()) return syntax::Ok{};
  TokenRef mode = p.bump();
  if (mode.text() == "Debug") {
    args.mode = FormatMode::Debug;
  } else if (mode.text() == "Display") {
    args.mode = FormatMode::Display;
  } else {
    // The mode token is already consumed, so the error is placed on it explicitly rather than at
    // the parser's position.
    return Parser::error_at(mode,
                            "unknown event formatting mode, expected either `Debug` or `Display`");
  }
  return syntax::Ok{};
}

}  // namespace

void Level::emit(syntax::TokenBuilder& out) const {
  // Returns before the call-site scope opens, which keeps the user's spans on the path.
  if (kind_ == Kind::Path) {
    out.append(path_.tokens());
    return;
  }
  syntax::CallSiteScope call_site(out);
  out.op("::");
  out.ident("lantern");
  out.op("::");
  out.ident("Level");
  out.op("::");
  out.ident(level_const(kind_));
}

Level EventArgs::level_or(const Level& default_level) const {
  return level ? *level : default_level;
}

Expected<Level> parse_level_arg(Parser& p) {
  // Tries a string, then an integer, then a path: `level = 4` gives Warn, and `level = "Info"`
  // gives Info.
  if (auto s = kw::parse<kw::level>(p); !s) return std::move(s).error();
  if (auto s = parse_eq(p); !s) return std::move(s).error();

  p.see_through_invisible();
  syntax::Lookahead la(p);
  // The verbosity error stands at the token after the literal, outside a
  // group the literal was substituted in.
  if (la.peek_string_literal()) {
    TokenRef lit = p.bump();
    auto value = syntax::string_literal_value(lit.text());
    // A literal that cannot be decoded falls through to the same error as an unknown name.
    if (value) {
      if (auto level = level_from_name(*value)) return *level;
    }
    p.leave_seen_through();
    return p.error(kVerbosityError);
  }
  if (la.peek_integer_literal()) {
    TokenRef lit = p.bump();
    if (auto n = syntax::integer_literal_value(lit.text())) {
      if (auto level = level_from_number(*n)) return *level;
    }
    p.leave_seen_through();
    return p.error(kVerbosityError);
  }
  if (la.peek_ident()) {
    auto path = syntax::parse_path(p, syntax::PathStyle::Type);
    if (!path) return std::move(path).error();
    // The path is kept as written; nothing here checks that it names a level.
    return Level::path(p.node(*path));
  }
  return la.error();
}

Expected<EventArgs> parse_event_args(Parser& p, Leftovers& leftovers) {
  EventArgs args;
  p.see_through_invisible();
  // A bare `err` or `ret` ends here with no level and the default mode.
  if (!p.peek_group(Delimiter::Parenthesis)) return args;
  p.enter_group();
  if (auto s = parse_event_arg(p, args); !s) return std::move(s).error();
  p.see_through_invisible();
  if (p.at_end()) {
    leftovers.exit_group(p);
    return args;
  }
  // A stray token after the first entry fails at once, unlike one after the second, which is only
  // noted in `leftovers`.
  if (!p.peek_punct(',')) return p.error("expected `,` or `)`");
  p.bump();
  // Filling the same `args` makes order irrelevant: `err(Debug, level = "warn")` equals `err(level
  // = "warn", Debug)`.
  if (auto s = parse_event_arg(p, args); !s) return std::move(s).error();
  // At most two entries: anything after the second is a leftover.
  leftovers.exit_group(p);
  return args;
}

}  // namespace lantern::attr

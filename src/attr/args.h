// The arguments of `#[instrument(...)]`: the data model every code generator
// reads, and the parser that fills it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "syntax/builder.h"
#include "syntax/error.h"
#include "syntax/token.h"
#include "syntax/tree.h"
#include "syntax/walk.h"

namespace lantern::attr {

// An expression as the user wrote it. It emits `tokens`, which start out as
// the parsed node's own tokens, regrouped: they stand in new code, where the
// compiler no longer sees the invisible groups of substituted fragments
// (`fields(n = $e * 2)`). Rewriting a value replaces `tokens` and leaves the
// parsed node as written.
struct Expr {
  syntax::SyntaxNode node;
  syntax::TokenStream tokens;

  static Expr from(syntax::SyntaxNode node) {
    Expr e;
    e.tokens = syntax::regrouped(node);
    e.node = std::move(node);
    return e;
  }
};

// Exactly one token, a string literal or an identifier, emitted as written.
struct LitStrOrIdent {
  syntax::TokenStream token;
  void emit(syntax::TokenBuilder& out) const { out.append(token); }
};

class Level {
 public:
  enum class Kind { Trace, Debug, Info, Warn, Error, Path };

  static Level trace() { return Level(Kind::Trace); }
  static Level debug() { return Level(Kind::Debug); }
  static Level info() { return Level(Kind::Info); }
  static Level warn() { return Level(Kind::Warn); }
  static Level error() { return Level(Kind::Error); }
  static Level path(syntax::SyntaxNode path) {
    Level l(Kind::Path);
    l.path_ = std::move(path);
    return l;
  }

  Kind kind() const { return kind_; }
  // The user's path, for `Kind::Path`.
  const syntax::SyntaxNode& path() const { return path_; }
  // `::lantern::Level::INFO` (call-site) ..., or the path with its own spans.
  void emit(syntax::TokenBuilder& out) const;

 private:
  explicit Level(Kind k) : kind_(k) {}
  Kind kind_ = Kind::Info;
  syntax::SyntaxNode path_;
};

enum class FormatMode { Default, Display, Debug };

struct EventArgs {
  std::optional<Level> level;
  FormatMode mode = FormatMode::Default;

  // The event's own level when one was written, else `default_level`.
  Level level_or(const Level& default_level) const;
};

// The skipped parameter names, in source order (so the first one written is
// the first one reported), compared by text.
class Skips {
 public:
  bool empty() const { return idents_.empty(); }
  bool contains(std::string_view text) const;
  // Adds `ident` unless its text is present; returns false when it was.
  bool insert(syntax::TokenStream ident);
  const std::vector<syntax::TokenStream>& idents() const { return idents_; }

 private:
  std::vector<syntax::TokenStream> idents_;  // one identifier token each
  // Their texts, for lookups: views into the buffers `idents_` keeps alive.
  std::unordered_set<std::string_view> texts_;
};

enum class FieldKind { Value, Debug, Display };

// An expression a custom field hands the framework, by what the framework
// asks of it: a value recorded as it is, through `Debug` or through
// `Display`, or the string of a braced name.
enum class FieldPart { Value, Debug, Display, Name };

// Writes one such expression where the field's emission puts it.
using PartWriter = void (*)(FieldPart part, const Expr& expr, syntax::TokenBuilder& out);

// The expression as written.
void write_as_written(FieldPart part, const Expr& expr, syntax::TokenBuilder& out);

struct FieldName {
  enum class Kind { Dotted, Braced };
  Kind kind = Kind::Dotted;
  // Dotted: the identifiers and dots as written (one contiguous range).
  syntax::TokenStream dotted;
  std::vector<std::string> segments;  // Dotted: the identifiers' texts
  // Braced: the expression inside the braces.
  std::optional<Expr> braced;

  void emit(syntax::TokenBuilder& out, PartWriter write = write_as_written) const;
};

struct Field {
  FieldName name;
  std::optional<Expr> value;
  FieldKind kind = FieldKind::Value;

  void emit(syntax::TokenBuilder& out, PartWriter write = write_as_written) const;
};

// The custom fields with the commas written between (and after) them.
struct Fields {
  struct Entry {
    Field field;
    std::optional<syntax::TokenStream> comma;
  };
  std::vector<Entry> entries;

  void emit(syntax::TokenBuilder& out, PartWriter write = write_as_written) const;
};

void emit(FieldKind kind, syntax::TokenBuilder& out);

struct InstrumentArgs {
  std::optional<Level> level_arg;  // `level`
  std::optional<LitStrOrIdent> name;
  std::optional<LitStrOrIdent> target_arg;  // `target`
  std::optional<Expr> parent;
  std::optional<Expr> follows_from;
  Skips skips;
  bool skip_all = false;
  std::optional<Fields> fields;
  std::optional<EventArgs> err;
  std::optional<EventArgs> ret;
  std::vector<syntax::Error> unrecognized_input;

  // The span's level: `level`, or INFO.
  Level level() const;
  // The span's target: `target` as written, or `::core::module_path!()` at call-site.
  syntax::TokenStream target() const;
  // One brace group (call-site) holding a deprecation-warning item for each
  // recorded piece of unrecognized input; `{}` when there is none.
  syntax::TokenStream warnings() const;
};

// Parses the tokens between the attribute's parentheses.
syntax::Expected<InstrumentArgs> parse_instrument_args(const syntax::TokenStream& args);

}  // namespace lantern::attr

// `skip(...)` and `fields(...)`: their readers and the tokens a custom field
// emits inside the span macro call.
#include <string>
#include <vector>

#include "attr/args.h"
#include "attr/parse.h"
#include "syntax/grammar.h"

namespace lantern::attr {

using syntax::Delimiter;
using syntax::Expected;
using syntax::Parser;
using syntax::TokenRef;
using syntax::TokenStream;

// This is a lookup by text in the hash set, so a name matches whatever span or macro its token
// came from.
bool Skips::contains(std::string_view text) const {
  return texts_.count(text) > 0;
}

bool Skips::insert(TokenStream ident) {
  // The set insertion doubles as the duplicate test: when the text is already there, the function
  // returns before touching `idents_`, so the list and the set keep the same names. The stored
  // view outlives the move below because `idents_` keeps the token's buffer alive.
  if (!texts_.insert(ident.first().text()).second) return false;
  idents_.push_back(std::move(ident));
  return true;
}

Expected<Skips> parse_skips(Parser& p) {
  if (auto s = kw::parse<kw::skip>(p); !s) return std::move(s).error();
  p.see_through_invisible();
  if (auto s = p.enter_group(Delimiter::Parenthesis, "parentheses"); !s) {
    return std::move(s).error();
  }
  std::vector<TokenRef> idents;
  p.see_through_invisible();
  // Each round reads one name and then a comma or the end. `skip()` and a trailing comma, as in
  // `skip(a, b,)`, are therefore accepted, while `skip(,)` fails on the missing identifier.
  while (!p.at_end()) {
    // Any identifier: `self` and other keywords name parameters too.
    if (!p.peek().is_ident()) return p.error("expected ident");
    idents.push_back(p.bump());
    p.see_through_invisible();
    if (p.at_end()) break;
    if (!p.peek_punct(',')) return p.error("expected `,`");
    p.bump();
    p.see_through_invisible();
  }
  p.exit_group_with_leftovers();  // the loop read the group to its end

  // Duplicates are reported only for a list that reads as a whole, at the
  // later of the two names.
  Skips skips;
  // For `skip(a, b, a)` the first two insertions succeed and the third fails, so the error sits at
  // the second `a`.
  for (TokenRef ident : idents) {
    if (!skips.insert(p.input().single(ident))) {
      return Parser::error_at(ident, "tried to skip the same field twice");
    }
  }
  return skips;
}

Expected<Fields> parse_fields(Parser& p, Leftovers& leftovers) {
  if (auto s = kw::parse<kw::fields>(p); !s) return std::move(s).error();
  p.see_through_invisible();
  if (auto s = p.enter_group(Delimiter::Parenthesis, "parentheses"); !s) {
    return std::move(s).error();
  }
  Fields fields;
  p.see_through_invisible();
  while (!p.at_end()) {
    auto field = parse_field(p, leftovers);
    if (!field) return std::move(field).error();
    // The entry is stored without a comma first; the comma is filled in below once one is read, so
    // only the last entry of a parsed list can lack it.
    fields.entries.push_back(Fields::Entry{std::move(*field), std::nullopt});
    p.see_through_invisible();
    if (p.at_end()) break;
    if (!p.peek_punct(',')) return p.error("expected `,`");
    fields.entries.back().comma = p.input().single(p.bump());
    p.see_through_invisible();
  }
  p.exit_group_with_leftovers();  // the loop read the group to its end
  return fields;
}

namespace {

// `%` or `?`, consumed when present.
void parse_sigil(Parser& p, FieldKind& kind) {
  if (p.peek_punct('%')) {
    p.bump();
    kind = FieldKind::Display;
  } else if (p.peek_punct('?')) {
    p.bump();
    kind = FieldKind::Debug;
  }
}

Expected<FieldName> parse_field_name(Parser& p, Leftovers& leftovers) {
  FieldName name;
  p.see_through_invisible();
  if (p.peek_group(Delimiter::Brace)) {
    p.enter_group();
    auto expr = syntax::parse_expr(p);
    if (!expr) return std::move(expr).error();
    // Only one expression belongs in the braces. A token left after it is noted in `leftovers`
    // instead of failing here, so parsing goes on behind the closing brace.
    leftovers.exit_group(p);
    name.kind = FieldName::Kind::Braced;
    name.braced = Expr::from(p.node(*expr));
    return name;
  }
  // Identifiers separated by dots; any identifier, keywords included.
  if (!p.peek().is_ident()) return p.error("expected ident");
  TokenRef first = p.bump();
  uint32_t end = first.end();
  name.segments.emplace_back(first.text());
  // The name is one range of tokens: its dots and further segments stand in
  // the group of its first one.
  while (p.peek_punct('.')) {
    p.bump();
    if (!p.peek().is_ident()) return p.error("expected ident");
    TokenRef segment = p.bump();
    name.segments.emplace_back(segment.text());
    end = segment.end();
  }
  name.kind = FieldName::Kind::Dotted;
  // The range runs from the first identifier to the end of the last one: `a.b.c` gives five tokens
  // here, dots included, but three entries in `segments`.
  name.dotted = p.input().range(first.index(), end);
  return name;
}

}  // namespace

Expected<Field> parse_field(Parser& p, Leftovers& leftovers) {
  Field field;
  p.see_through_invisible();
  // The sigil before the name sets the kind for now: `?x = y` stays Debug, while `?x = %y` ends as
  // Display.
  parse_sigil(p, field.kind);
  auto name = parse_field_name(p, leftovers);
  if (!name) return std::move(name).error();
  field.name = std::move(*name);
  p.see_through_invisible();
  if (p.peek_punct('=')) {
    p.bump();
    // A sigil after `=` overrides one before the name.
    parse_sigil(p, field.kind);
    p.leave_seen_through();
    auto value = syntax::parse_expr(p);
    if (!value) return std::move(value).error();
    field.value = Expr::from(p.node(*value));
  }
  return field;
}

void emit(FieldKind kind, syntax::TokenBuilder& out) {
  // The sigil is written anew at the call site, since `FieldKind` keeps no token of the user's.
  syntax::CallSiteScope call_site(out);
  switch (kind) {
    case FieldKind::Debug:
      out.punct('?');
      break;
    case FieldKind::Display:
      out.punct('%');
      break;
    case FieldKind::Value:
      break;
  }
}

void write_as_written(FieldPart, const Expr& expr, syntax::TokenBuilder& out) {
  out.append(expr.tokens);
}

void FieldName::emit(syntax::TokenBuilder& out, PartWriter write) const {
  // A dotted name holds no expression, so it never goes through `write`; only a braced one does,
  // as `FieldPart::Name`.
  if (kind == Kind::Dotted) {
    out.append(dotted);
    return;
  }
  syntax::CallSiteScope call_site(out);
  out.group(Delimiter::Brace, [&](syntax::TokenBuilder& b) {
    if (braced) write(FieldPart::Name, *braced, b);
  });
}

namespace {

FieldPart part_of(FieldKind kind) {
  switch (kind) {
    case FieldKind::Debug:
      return FieldPart::Debug;
    case FieldKind::Display:
      return FieldPart::Display;
    case FieldKind::Value:
      break;
  }
  return FieldPart::Value;
}

}  // namespace

// There are three shapes. With a value, the sigil goes after the `=`, so `?a = b` and `a = ?b`
// both emit `a = ?b`. A bare `a` becomes `a = ::lantern::field::Empty`, a field declared without a
// value. A sigil without a value, as in `?a`, keeps the shorthand form.
void Field::emit(syntax::TokenBuilder& out, PartWriter write) const {
  static const syntax::Template kEmpty("= ::lantern::field::Empty");
  syntax::CallSiteScope call_site(out);
  if (value) {
    name.emit(out, write);
    out.punct('=');
    // The `attr::` qualifier is needed: inside this member, a plain `emit` would find
    // `Field::emit` and hide the namespace function.
    attr::emit(kind, out);
    write(part_of(kind), *value, out);
  } else if (kind == FieldKind::Value) {
    name.emit(out, write);
    out.quote(kEmpty, {});
  } else {
    attr::emit(kind, out);
    name.emit(out, write);
  }
}

void Fields::emit(syntax::TokenBuilder& out, PartWriter write) const {
  // Commas come only from the entries, so the list ends with or without one just as written. An
  // entry added in code before another needs its own comma, or the two run together.
  for (const Entry& entry : entries) {
    entry.field.emit(out, write);
    if (entry.comma) out.append(*entry.comma);
  }
}

}  // namespace lantern::attr

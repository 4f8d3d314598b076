#include "expand/span.h"

#include <string_view>
#include <unordered_set>

#include "syntax/builder.h"
#include "syntax/grammar.h"
#include "syntax/parser.h"

namespace lantern::expand {

using attr::FieldName;
using attr::FieldPart;
using attr::InstrumentArgs;
using syntax::NodeKind;
using syntax::Span;
using syntax::SyntaxNode;
using syntax::Template;
using syntax::TokenBuilder;
using syntax::TokenRef;
using syntax::TokenStream;

namespace {

TokenStream new_ident(std::string_view text, Span span) {
  TokenBuilder b;
  b.at(span);
  b.ident(text);
  return b.finish();
}

// A custom field `p` or `p.…p` replaces the parameter field `p`.
bool shadows(const attr::Field& field, std::string_view param) {
  const FieldName& name = field.name;
  if (name.kind != FieldName::Kind::Dotted || name.segments.empty()) return false;
  return name.segments.front() == name.segments.back() && name.segments.front() == param;
}

// The parameter names the custom fields shadow, as a set: one lookup per
// parameter, however many fields there are.
std::unordered_set<std::string_view> shadowed_params(const InstrumentArgs& args) {
  std::unordered_set<std::string_view> names;
  if (!args.fields) return names;
  for (const auto& entry : args.fields->entries) {
    const std::vector<std::string>& segments = entry.field.name.segments;
    if (!segments.empty() && shadows(entry.field, segments.front())) names.insert(segments.front());
  }
  return names;
}

TokenStream skip_error(Span at) {
  static const Template kSkipError(
      R"(compile_error!("attempting to skip non-existent parameter"))");
  TokenBuilder b;
  b.at(at);
  b.quote(kSkipError, {});
  return b.finish();
}

// `expr` made a trait object of what the framework asks of it, where it
// stands: `::core::convert::identity::<&dyn Trait>(&expr)`. A value without the
// trait is then one error in the compiler's words, at the user's own tokens,
// and the framework asks nothing it does not hold. The `&`s, which make one
// expression with the user's tokens, carry the first one's span; the paths are
// new code that resolves as at the call site in every edition. `parenthesize`
// keeps an expression that binds looser than `&` one operand; the parentheses
// resolve at the call site too, which keeps `unused_parens` quiet (an
// invisible group would not do: the compiler flattens it).
void emit_as_dyn(FieldPart part, const TokenStream& expr, int refs, bool parenthesize,
                 TokenBuilder& out) {
  static const Template kValue("::core::convert::identity::<&dyn ::lantern::field::Value>($expr)");
  static const Template kDebug("::core::convert::identity::<&dyn ::core::fmt::Debug>($expr)");
  static const Template kDisplay("::core::convert::identity::<&dyn ::core::fmt::Display>($expr)");
  static const Template kName(
      "::core::convert::identity::<&dyn ::core::convert::AsRef<::core::primitive::str>>($expr)");
  const Template* tmpl = &kValue;
  switch (part) {
    case FieldPart::Debug:
      tmpl = &kDebug;
      break;
    case FieldPart::Display:
      tmpl = &kDisplay;
      break;
    case FieldPart::Name:
      tmpl = &kName;
      break;
    case FieldPart::Value:
      break;
  }
  const Span at = expr.empty() ? out.span() : expr.first().span();
  const auto borrowed = [&](TokenBuilder& b) {
    TokenBuilder::SpanScope user(b, at);
    for (int i = 0; i < refs; ++i) b.punct('&');
    if (parenthesize) {
      TokenBuilder::SpanScope new_code(b, at.resolved_at_call_site());
      b.group(syntax::Delimiter::Parenthesis, expr);
    } else {
      b.append(expr);
    }
  };
  TokenBuilder::SpanScope call_site(out, at.resolved_at_call_site());
  out.quote(*tmpl, {{"expr", borrowed}});
}

// Whether `&` before the expression takes all of it: a prefix operator or an
// operand that binds tighter. Otherwise the error would cover only the
// first token, besides the meaning.
bool borrows_whole(const SyntaxNode& expr) {
  switch (expr.kind()) {
    case NodeKind::ExprArray:
    case NodeKind::ExprRepeat:
    case NodeKind::ExprAwait:
    case NodeKind::ExprBlock:
    case NodeKind::ExprUnsafe:
    case NodeKind::ExprCall:
    case NodeKind::ExprMethodCall:
    case NodeKind::ExprField:
    case NodeKind::ExprIndex:
    case NodeKind::ExprLit:
    case NodeKind::ExprMacro:
    case NodeKind::ExprParen:
    case NodeKind::ExprPath:
    case NodeKind::ExprTry:
    case NodeKind::ExprTuple:
    case NodeKind::ExprUnary:
    case NodeKind::ExprRef:
      return true;
    default:
      return false;
  }
}

// A custom field's value or braced name may be unsized (`*text`): borrowed
// twice, it is a sized reference to make the trait object of.
void write_checked(FieldPart part, const attr::Expr& expr, TokenBuilder& out) {
  emit_as_dyn(part, expr.tokens, 2, !borrows_whole(expr.node), out);
}

void emit_param_field(const ParamEntry& entry, TokenBuilder& out) {
  static const Template kField("$field_name = $value ,");
  static const Template kDebug("::lantern::field::debug($value)");
  if (entry.kind == RecordType::Value && entry.primitive) {
    out.quote(kField, {{"field_name", entry.field_name}, {"value", entry.binding}});
    return;
  }
  // A parameter is sized: one `&` makes the reference to check.
  const auto value = [&](TokenBuilder& b) {
    if (entry.kind == RecordType::Value) {
      emit_as_dyn(FieldPart::Value, entry.binding, 1, false, b);
      return;
    }
    const auto as_dyn = [&](TokenBuilder& inner) {
      emit_as_dyn(FieldPart::Debug, entry.binding, 1, false, inner);
    };
    TokenBuilder::SpanScope at(b, entry.binding.first().span().resolved_at_call_site());
    b.quote(kDebug, {{"value", as_dyn}});
  };
  out.quote(kField, {{"field_name", entry.field_name}, {"value", value}});
}

void rewrite_field_values(const std::vector<ParamEntry>& entries, const SelfType& self_type,
                          attr::Fields& fields) {
  IdentAndTypesRenamer renamer;
  // A pair that keeps the text would only give the user's token the
  // parameter's span (and so the compiler's help would rewrite the signature):
  // only the renamed receiver needs one.
  for (const ParamEntry& entry : entries) {
    if (entry.field_text() != entry.binding.first().text())
      renamer.idents.emplace_back(entry.field_name, entry.binding);
  }
  if (self_type) renamer.types.emplace_back("Self", *self_type);
  if (renamer.idents.empty() && renamer.types.empty()) return;
  for (auto& entry : fields.entries) {
    if (!entry.field.value) continue;
    attr::Expr& value = *entry.field.value;
    value.tokens = syntax::rewrite(value.node, renamer);
  }
}

// `%a.b` records the value `a.b` under its own name: written `a.b = %a.b`,
// the value is checked where it stands like any other.
void give_shorthands_values(attr::Fields& fields) {
  for (auto& entry : fields.entries) {
    attr::Field& field = entry.field;
    if (field.value || field.kind == attr::FieldKind::Value ||
        field.name.kind != FieldName::Kind::Dotted) {
      continue;
    }
    syntax::Parser p(field.name.dotted);
    auto expr = syntax::parse_expr(p);
    if (expr && p.at_end()) field.value = attr::Expr::from(p.node(*expr));
  }
}

bool under_cfg(const SyntaxNode& param) {
  for (const SyntaxNode& attribute : param.children()) {
    if (!attribute.is(NodeKind::Attribute)) continue;
    const std::string path = path_to_string(attribute.child(NodeKind::Meta).child(NodeKind::Path));
    if (path == "cfg" || path == "cfg_attr") return true;
  }
  return false;
}

}  // namespace

std::vector<ParamEntry> param_entries(const SyntaxNode& params, const SelfType& self_type) {
  std::vector<ParamEntry> entries;
  for (const SyntaxNode& param : params.children()) {
    if (param.is(NodeKind::Receiver)) {
      // At the receiver's own `self`, which resolves to it wherever the
      // signature was written (a macro may have written the `&` before it).
      const TokenRef self_token = param.own_ident("self");
      TokenStream self = new_ident("self", self_token.valid() ? self_token.span() : param.span());
      entries.push_back(ParamEntry{self, self, RecordType::Debug, under_cfg(param)});
      continue;
    }
    if (!param.is(NodeKind::Param)) continue;  // a variadic part records nothing
    SyntaxNode pattern = param.child_if(syntax::is_pattern_kind);
    if (!pattern) continue;
    const SyntaxNode type = param.child_if(syntax::is_type_kind);
    RecordType kind = RecordType::parse_from_ty(type);
    const bool conditional = under_cfg(param);
    const bool primitive = kind == RecordType::Value && names_primitive_value_type(type);
    for (Binding& binding : param_names(pattern, kind)) {
      if (self_type && binding.text() == "_self") {
        TokenStream self = new_ident("self", binding.ident.first().span());
        entries.push_back(ParamEntry{self, binding.ident, binding.kind, conditional, primitive});
      } else {
        entries.push_back(
            ParamEntry{binding.ident, binding.ident, binding.kind, conditional, primitive});
      }
    }
  }
  return entries;
}

syntax::Rewriter::Action IdentAndTypesRenamer::visit_node(const SyntaxNode& node,
                                                          TokenBuilder& out) {
  if (!syntax::is_type_kind(node.kind())) return Action::Descend;
  if (node.is(NodeKind::TypePath)) {
    const std::string text = path_to_string(node);
    for (const auto& [name, replacement] : types) {
      if (text == name) {
        out.append(replacement.tokens());
        return Action::Replaced;
      }
    }
  }
  return Action::Keep;
}

bool IdentAndTypesRenamer::visit_ident(TokenRef ident, TokenBuilder& out) {
  if (indexed_pairs_ != idents.size()) {
    // A text is carried through the pairs in order, each match replacing it,
    // so where it ends depends only on the pairs after its first match. From
    // the last pair back, pair i sends its old text wherever its new text ends
    // from pair i + 1 on.
    final_replacement_.clear();
    final_replacement_.reserve(idents.size());
    for (size_t i = idents.size(); i-- > 0;) {
      const auto later = final_replacement_.find(idents[i].second.first().text());
      const size_t target = later != final_replacement_.end() ? later->second : i;
      final_replacement_[idents[i].first.first().text()] = target;
    }
    indexed_pairs_ = idents.size();
  }
  const auto found = final_replacement_.find(ident.text());
  if (found == final_replacement_.end()) return false;
  out.append(idents[found->second].second);
  return true;
}

TokenStream gen_span(const SyntaxNode& params, const SelfType& self_type, InstrumentArgs& args,
                     const attr::Level& level, const TokenStream& span_name) {
  static const Template kSpan(
      "::lantern::span!(target: $target, $parent_part $level, $span_name,"
      " $parameter_fields $custom_fields)");
  static const Template kParentPart("parent: $parent,");

  const std::vector<ParamEntry> entries = param_entries(params, self_type);

  if (!args.skips.idents().empty()) {
    std::unordered_set<std::string_view> entry_names;
    for (const ParamEntry& entry : entries) entry_names.insert(entry.field_text());
    for (const TokenStream& skipped : args.skips.idents()) {
      if (entry_names.count(skipped.first().text()) == 0) {
        return skip_error(skipped.first().span());
      }
    }
  }

  // Each part is written straight into the span expression.
  const auto parameter_fields = [&](TokenBuilder& out) {
    if (args.skip_all) return;
    const std::unordered_set<std::string_view> shadowed = shadowed_params(args);
    for (const ParamEntry& entry : entries) {
      if (entry.conditional || args.skips.contains(entry.field_text()) ||
          shadowed.count(entry.field_text()) > 0) {
        continue;
      }
      emit_param_field(entry, out);
    }
  };
  if (args.fields) {
    rewrite_field_values(entries, self_type, *args.fields);
    give_shorthands_values(*args.fields);
  }
  const auto custom_fields = [&](TokenBuilder& out) {
    if (args.fields) args.fields->emit(out, write_checked);
  };
  const auto parent_part = [&](TokenBuilder& out) {
    if (args.parent) out.quote(kParentPart, {{"parent", args.parent->tokens}});
  };
  const auto level_tokens = [&](TokenBuilder& out) { level.emit(out); };

  TokenBuilder b;
  b.quote(kSpan, {{"target", args.target()},
                  {"parent_part", parent_part},
                  {"level", level_tokens},
                  {"span_name", span_name},
                  {"parameter_fields", parameter_fields},
                  {"custom_fields", custom_fields}});
  return b.finish();
}

}  // namespace lantern::expand

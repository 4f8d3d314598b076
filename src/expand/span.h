// The span expression: one call of the framework's span macro carrying the
// target, optional parent, level, name, a field per recorded parameter, and
// the user's custom fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "attr/args.h"
#include "expand/params.h"
#include "syntax/token.h"
#include "syntax/tree.h"
#include "syntax/walk.h"

namespace lantern::expand {

// The type `Self` stands for inside a custom-field value; only present for an
// inner function whose `_self` parameter has a path type.
using SelfType = std::optional<syntax::SyntaxNode>;

// One recorded binding of the instrumented signature.
struct ParamEntry {
  syntax::TokenStream field_name;  // one identifier: the recorded field's name
  syntax::TokenStream binding;     // one identifier: the variable read
  RecordType kind;
  // Under `#[cfg]` or `#[cfg_attr]`: the parameter may not exist once the
  // item is configured, so it is not recorded (it can still be skipped).
  bool conditional = false;
  // A `Value` whose type is a primitive named as such (`u8`, `&str`): no
  // other type can stand behind that name, so the value goes to the framework
  // unchecked.
  bool primitive = false;

  std::string_view field_text() const { return field_name.first().text(); }
};

// The parameter entries of a ParamList, in declaration order. A receiver is
// `self` recorded through the debug wrapper; with a self type, `_self` is
// recorded under the name `self`.
std::vector<ParamEntry> param_entries(const syntax::SyntaxNode& params, const SelfType& self_type);

// Rewrites custom-field values so that they name the bindings that hold the
// parameters and the type that `Self` stands for. Identifiers are compared
// by text; a match is replaced by the new identifier with its span, and the
// later pairs are compared with the replacement. Types are never entered: a
// path type spelled like a type pair's name is replaced whole, any other type
// is kept as written. The pairs are read when the first identifier is
// visited: one table lookup per identifier, however many pairs there are.
class IdentAndTypesRenamer : public syntax::Rewriter {
 public:
  // (type-name text, replacement type)
  std::vector<std::pair<std::string, syntax::SyntaxNode>> types;
  // (old identifier, new identifier), one identifier token each
  std::vector<std::pair<syntax::TokenStream, syntax::TokenStream>> idents;

  Action visit_node(const syntax::SyntaxNode& node, syntax::TokenBuilder& out) override;
  bool visit_ident(syntax::TokenRef ident, syntax::TokenBuilder& out) override;
  bool regroups() const override { return true; }

 private:
  // Old identifier text -> index in `idents` of the replacement that the whole
  // sequence of pairs ends with; built from `idents` on first use (no pairs,
  // no table), and again if pairs were added since.
  std::unordered_map<std::string_view, size_t> final_replacement_;
  size_t indexed_pairs_ = 0;  // how many pairs the table was built from
};

// The span expression for `params`, or a `compile_error!` at the first
// skipped name that matches no parameter. Rewrites the custom-field values of
// `args` in place.
syntax::TokenStream gen_span(const syntax::SyntaxNode& params, const SelfType& self_type,
                             attr::InstrumentArgs& args, const attr::Level& level,
                             const syntax::TokenStream& span_name);

}  // namespace lantern::expand

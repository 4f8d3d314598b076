// Parameter names and recorded types: which variables a parameter pattern
// binds, and whether each is recorded on the span as a primitive value or
// through the debug wrapper. Also the path text that the generators compare
// with fixed names.
#pragma once

#include <string>
#include <vector>

#include "syntax/token.h"
#include "syntax/tree.h"

namespace lantern::expand {

class RecordType {
 public:
  enum Kind { Value, Debug };

  constexpr RecordType(Kind kind) : kind_(kind) {}
  constexpr operator Kind() const { return kind_; }

  // `Value` for the primitive types the framework records directly (by the
  // last path segment, through any number of references), `Debug` for all
  // other types.
  static RecordType parse_from_ty(const syntax::SyntaxNode& ty);

 private:
  Kind kind_;
};

// True for a primitive type named by its one identifier (`u8`, `&str`,
// `&mut bool`, through references and invisible groups) that the framework
// records as a value; false for `String`, `Wrapping`, `NonZero*` and any path
// of several segments, which a crate may define as its own types.
bool names_primitive_value_type(const syntax::SyntaxNode& ty);

// One variable a parameter pattern binds: the pattern's own identifier token
// (text and span) and how it is recorded.
struct Binding {
  syntax::TokenStream ident;
  RecordType kind;

  std::string_view text() const { return ident.first().text(); }
};

// The variables `pattern` binds, in source order. `kind` applies to the
// pattern itself and passes through reference patterns; everything nested in
// a tuple, tuple-struct or struct pattern is recorded with `Debug`.
std::vector<Binding> param_names(syntax::SyntaxNode pattern, RecordType kind);

// The identifier an identifier pattern binds, after `ref` and `mut`; an
// invalid reference when there is none.
syntax::TokenRef pat_ident_name(const syntax::SyntaxNode& pat);

// The segment identifiers of a path joined by `::`, without a leading `::`
// and without generic arguments. Takes a Path node, or a type or expression
// path (whose Path child is read).
std::string path_to_string(const syntax::SyntaxNode& path);

}  // namespace lantern::expand

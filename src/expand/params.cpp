#include "expand/params.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace lantern::expand {

using syntax::NodeKind;
using syntax::SyntaxNode;
using syntax::TokenRef;
using syntax::TokenStream;

namespace {

// Types the framework records as primitive values, by the name of the last
// path segment.
constexpr std::string_view kValueTypes[] = {
    "bool",       "str",         "u8",          "i8",           "u16",          "i16",
    "u32",        "i32",         "u64",         "i64",          "u128",         "i128",
    "f32",        "f64",         "usize",       "isize",        "String",       "NonZeroU8",
    "NonZeroI8",  "NonZeroU16",  "NonZeroI16",  "NonZeroU32",   "NonZeroI32",   "NonZeroU64",
    "NonZeroI64", "NonZeroU128", "NonZeroI128", "NonZeroUsize", "NonZeroIsize", "Wrapping",
};

// The primitive types among them lead the table.
constexpr size_t kPrimitiveValueTypes = 16;
static_assert(kValueTypes[kPrimitiveValueTypes - 1] == "isize" &&
              kValueTypes[kPrimitiveValueTypes] == "String");

bool is_value_type_name(std::string_view name) {
  return std::find(std::begin(kValueTypes), std::end(kValueTypes), name) != std::end(kValueTypes);
}

// The type behind references and the invisible groups of substituted types.
SyntaxNode referenced_type(const SyntaxNode& ty) {
  SyntaxNode t = ty;
  while (t.is(NodeKind::TypeRef) || t.is(NodeKind::TypeGroup)) {
    t = t.child_if(syntax::is_type_kind);
  }
  return t;
}

// The Path child of a path node, or the node itself when it is one.
SyntaxNode path_of(const SyntaxNode& node) {
  if (node.is(NodeKind::Path)) return node;
  return node.child(NodeKind::Path);
}

// The identifier of a path segment: its first own identifier token.
TokenRef segment_ident(const SyntaxNode& segment) {
  return segment.first_own_ident();
}

}  // namespace

TokenRef pat_ident_name(const SyntaxNode& pat) {
  for (size_t i = 0; i < pat.element_count(); ++i) {
    syntax::Element e = pat.element(i);
    if (e.kind != syntax::Element::Token) continue;
    TokenRef t = pat.token_at(e);
    if (!t.is_ident()) continue;
    if (t.text() == "ref" || t.text() == "mut") continue;
    return t;
  }
  return TokenRef();
}

RecordType RecordType::parse_from_ty(const SyntaxNode& ty) {
  // References are transparent, to any depth, and so is the invisible group
  // of a type a declarative macro substituted: `$t` with `$t = u32` is `u32`.
  const SyntaxNode t = referenced_type(ty);
  if (!t.is(NodeKind::TypePath)) return Debug;
  SyntaxNode path = path_of(t);
  if (!path) return Debug;
  SyntaxNode last;
  for (const SyntaxNode& segment : path.children()) {
    if (segment.is(NodeKind::PathSegment)) last = segment;
  }
  if (!last) return Debug;
  TokenRef ident = segment_ident(last);
  return ident.valid() && is_value_type_name(ident.text()) ? Value : Debug;
}

bool names_primitive_value_type(const SyntaxNode& ty) {
  const SyntaxNode t = referenced_type(ty);
  if (!t.is(NodeKind::TypePath)) return false;
  const TokenStream tokens = t.tokens();
  if (tokens.tree_count() != 1 || !tokens.first().is_ident()) return false;
  const auto primitives = std::begin(kValueTypes) + kPrimitiveValueTypes;
  return std::find(std::begin(kValueTypes), primitives, tokens.first().text()) != primitives;
}

std::vector<Binding> param_names(SyntaxNode pattern, RecordType kind) {
  std::vector<Binding> out;
  // Patterns nest as deep as the input does: walk them with an explicit
  // stack, children pushed in reverse so they pop in source order.
  std::vector<std::pair<SyntaxNode, RecordType>> stack;
  stack.emplace_back(std::move(pattern), kind);
  auto push_reversed = [&stack](std::vector<SyntaxNode> nodes) {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      stack.emplace_back(std::move(*it), RecordType::Debug);
    }
  };
  while (!stack.empty()) {
    auto [pat, pat_kind] = std::move(stack.back());
    stack.pop_back();
    if (!pat.valid()) continue;
    switch (pat.kind()) {
      case NodeKind::PatIdent: {
        // A subpattern after `@` is not looked into.
        TokenRef name = pat_ident_name(pat);
        if (name.valid()) {
          out.push_back(Binding{pat.tokens().single(name), pat_kind});
        }
        break;
      }
      case NodeKind::PatRef:
      case NodeKind::PatGroup:
        // A substituted pattern (`$p` with `$p = conn`) binds what its
        // contents bind, as a reference pattern does.
        stack.emplace_back(pat.child_if(syntax::is_pattern_kind), pat_kind);
        break;
      case NodeKind::PatTuple:
      case NodeKind::PatTupleStruct: {
        std::vector<SyntaxNode> elements;
        for (SyntaxNode& child : pat.children()) {
          if (syntax::is_pattern_kind(child.kind())) elements.push_back(std::move(child));
        }
        push_reversed(std::move(elements));
        break;
      }
      case NodeKind::PatStruct: {
        // Field names are not bindings: each field's subpattern is (the
        // shorthand `a` is itself an identifier pattern).
        std::vector<SyntaxNode> subpatterns;
        for (const SyntaxNode& field : pat.children()) {
          if (!field.is(NodeKind::PatField)) continue;
          subpatterns.push_back(field.child_if(syntax::is_pattern_kind));
        }
        push_reversed(std::move(subpatterns));
        break;
      }
      default:
        // Wildcards, rests, literals, ranges, paths, slices, or-patterns,
        // parenthesized and macro patterns bind nothing we record.
        break;
    }
  }
  return out;
}

std::string path_to_string(const SyntaxNode& node) {
  SyntaxNode path = path_of(node);
  std::string text;
  if (!path) return text;
  std::vector<SyntaxNode> segments = path.children();
  text.reserve(segments.size() * 5);
  bool first = true;
  for (const SyntaxNode& segment : segments) {
    if (!segment.is(NodeKind::PathSegment)) continue;
    TokenRef ident = segment_ident(segment);
    if (!ident.valid()) continue;
    if (!first) text += "::";
    text += ident.text();
    first = false;
  }
  return text;
}

}  // namespace lantern::expand

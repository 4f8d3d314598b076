#include "lib/instrument.h"

#include <string>
#include <utility>

#include "expand/async.h"
#include "expand/function.h"
#include "lib/maybe_item_fn.h"
#include "syntax/builder.h"
#include "syntax/grammar.h"
#include "syntax/parser.h"

namespace lantern {

using attr::InstrumentArgs;
using syntax::Expected;
using syntax::NodeKind;
using syntax::Parser;
using syntax::SyntaxNode;
using syntax::Template;
using syntax::TokenBuilder;
using syntax::TokenRef;
using syntax::TokenStream;

namespace {

// The function's name as the token interface prints it (`r#match` keeps its
// prefix).
std::string fn_name(const SyntaxNode& signature) {
  TokenRef ident = fn_ident(signature);
  return ident.valid() ? std::string(ident.text()) : std::string();
}

// The rejection stands in item position, where a parenthesised macro call
// needs its `;`: without it the compiler adds an error of its own.
TokenStream const_fn_error() {
  static const Template kConstFn(
      R"(compile_error!("the `#[instrument]` attribute may not be used with `const fn`s");)");
  TokenBuilder b;
  b.quote(kConstFn, {});
  return b.finish();
}

syntax::Status expect_end(const Parser& p) {
  if (p.at_end()) return syntax::Ok{};
  return Parser::error_at(p.peek(), "unexpected token");
}

}  // namespace

TokenStream error_tokens(const syntax::Error& error) {
  static const Template kPath("::core::compile_error!");
  TokenBuilder b;
  for (const syntax::ErrorMessage& m : error.messages()) {
    // At a user's token the path would resolve by that crate's edition, and
    // `::core` names no crate in edition 2015.
    b.at(m.begin.resolved_at_call_site());
    b.quote(kPath, {});
    b.at(m.end);
    b.open(syntax::Delimiter::Brace);
    b.string_literal(m.text);
    b.close();
  }
  return b.finish();
}

Expected<TokenStream> instrument_precise(InstrumentArgs args, const TokenStream& item) {
  Parser p(item);
  auto id = syntax::parse_fn_item(p);
  if (!id) return std::move(id).error();
  if (auto s = expect_end(p); !s) return std::move(s).error();
  SyntaxNode item_fn = p.node(*id);
  SyntaxNode signature = item_fn.child(NodeKind::Signature);
  const std::string name = fn_name(signature);

  // `const` is rejected before any other shape is looked for.
  if (signature.own_ident("const").valid()) return const_fn_error();

  if (auto info = expand::AsyncInfo::from_fn(item_fn)) {
    return std::move(*info).gen_async(std::move(args), name);
  }

  const MaybeItemFn fn = MaybeItemFn::from_item_fn(item_fn);
  return expand::gen_function(fn.as_ref(), std::move(args), name, std::nullopt);
}

TokenStream instrument_speculative(InstrumentArgs args, const TokenStream& item) {
  Parser p(item);
  auto fn = MaybeItemFn::parse(p);
  if (!fn) return error_tokens(fn.error());
  if (auto s = expect_end(p); !s) return error_tokens(s.error());
  const std::string name = fn_name(fn->signature);
  return expand::gen_function(fn->as_ref(), std::move(args), name, std::nullopt);
}

TokenStream instrument(const TokenStream& args, const TokenStream& item) {
  auto parsed = attr::parse_instrument_args(args);
  if (!parsed) return error_tokens(parsed.error());

  // The strict attempt works on copies: the loose attempt still needs the
  // arguments (and the item, a shared handle) when the strict parse fails.
  InstrumentArgs kept = std::move(*parsed);
  auto precise = instrument_precise(kept, item);
  if (precise) return std::move(precise).value();
  return instrument_speculative(std::move(kept), item);
}

}  // namespace lantern

#include "expand/block.h"

#include <optional>
#include <utility>

#include "syntax/builder.h"

namespace lantern::expand {

using attr::EventArgs;
using attr::FormatMode;
using attr::InstrumentArgs;
using attr::Level;
using syntax::CallSiteScope;
using syntax::Emitter;
using syntax::Span;
using syntax::SyntaxNode;
using syntax::Template;
using syntax::TokenBuilder;
using syntax::TokenRef;
using syntax::TokenStream;

namespace {

// The generated code's own variables (and its one helper item), named apart
// from anything a user would write: a constant of the same name would turn a
// pattern into a constant pattern, whatever the hygiene (items resolve at the
// call site from the mixed site too). They resolve at the mixed site, so no
// parameter or local of the user's shadows them or is shadowed by them.
constexpr std::string_view kLocals[] = {
    "__lantern_attr_span",   "__lantern_attr_guard",     "__lantern_instrument_future",
    "__lantern_attr_result", "__lantern_attr_value",     "__lantern_attr_error",
    "__lantern_attr_cause",  "__lantern_attr_call_once", "__lantern_attr_body"};

// The event's value made a `&dyn Display` or `&dyn Debug` first: a type
// without the trait is then one error, at `result_span` (the declared return
// type), and nothing later asks again. The paths resolve as at the call site
// in every edition.
void emit_event_value(TokenBuilder& b, std::string_view local, bool display, Span result_span) {
  static const Template kDisplay("::core::convert::identity::<&dyn ::core::fmt::Display>($ref)");
  static const Template kDebug("::core::convert::identity::<&dyn ::core::fmt::Debug>($ref)");
  const auto ref = [&](TokenBuilder& out) {
    out.at(result_span.resolved_at_mixed_site()).punct('&').ident(local);
  };
  TokenBuilder::SpanScope at(b, result_span.resolved_at_call_site());
  b.quote(display ? kDisplay : kDebug, {{"ref", ref}});
}

// An event with the function's result as its one field, `field`, read from
// the generated variable `local`: `%` for Display, `?` for Debug.
void emit_result_event(TokenBuilder& b, std::string_view field, std::string_view local,
                       const Level& level, bool display, const TokenStream& target,
                       Span result_span) {
  static const Template kDisplay(
      "::lantern::event!(target: $target, $event_level, $field = %$value)");
  static const Template kDebug(
      "::lantern::event!(target: $target, $event_level, $field = ?$value)");
  const auto event_level = [&](TokenBuilder& out) { level.emit(out); };
  const auto field_name = [&](TokenBuilder& out) { out.ident(field); };
  const auto value = [&](TokenBuilder& out) { emit_event_value(out, local, display, result_span); };
  b.quote(
      display ? kDisplay : kDebug,
      {{"target", target}, {"event_level", event_level}, {"field", field_name}, {"value", value}});
}

// A returned error is an ERROR event through Display unless told otherwise.
void emit_err_event(TokenBuilder& b, const EventArgs& err, const TokenStream& target,
                    Span result_span) {
  emit_result_event(b, "error", "__lantern_attr_error", err.level_or(Level::error()),
                    err.mode != FormatMode::Debug, target, result_span);
}

// A returned value is an event at the span's level through Debug unless told
// otherwise.
void emit_ret_event(TokenBuilder& b, const EventArgs& ret, const Level& span_level,
                    const TokenStream& target, Span result_span) {
  emit_result_event(b, "return", "__lantern_attr_value", ret.level_or(span_level),
                    ret.mode == FormatMode::Display, target, result_span);
}

// The match arms name the variants by their absolute paths: a user's own
// `Ok` or `Err` in scope (a function of that name, as some error crates
// export) would otherwise be what the arms match and build. At the arm's
// place, resolved as at the call site.
void emit_variant(TokenBuilder& b, bool ok) {
  static const Template kOk("::core::result::Result::Ok");
  static const Template kErr("::core::result::Result::Err");
  TokenBuilder::SpanScope at(b, b.span().resolved_at_call_site());
  b.quote(ok ? kOk : kErr, {});
}
const auto kOkVariant = [](TokenBuilder& b) { emit_variant(b, true); };
const auto kErrVariant = [](TokenBuilder& b) { emit_variant(b, false); };

void emit_follows_from(TokenBuilder& b, const InstrumentArgs& args) {
  static const Template kFollowsFrom(
      "for __lantern_attr_cause in $cause_expr {"
      "   __lantern_attr_span.follows_from(__lantern_attr_cause);"
      " }",
      kLocals);
  if (args.follows_from) b.quote(kFollowsFrom, {{"cause_expr", args.follows_from->tokens}});
}

// What the shapes put around the body, each written where its placeholder
// stands.
struct Pieces {
  Emitter body;
  Emitter span_level;
  TokenStream span_expr;
  Emitter follows_from_stmt;
  std::optional<Emitter> err_event;
  std::optional<Emitter> ret_event;
  bool yields_future = false;
  bool has_follows_from = false;
};

// Built at `body_span` around the body; the prelude itself is call-site.
// The block that holds prelude and body takes the spans of `braces` when
// given. (clippy's suspicious_arithmetic_impl counts the operators in a
// method's body: the prelude has none.)
void sync_shape(TokenBuilder& b, const Pieces& in, Span body_span, TokenRef braces) {
  static const Template kPrelude(
      "let __lantern_attr_span;"
      " let __lantern_attr_guard;"
      " if if ::lantern::level_enabled!( $span_level ) {true}"
      "     else { ::lantern::if_log_enabled!( $span_level , {true} else {false}) } {"
      "   __lantern_attr_span = $span_expr ;"
      "   $follows_from_stmt"
      "   __lantern_attr_guard = __lantern_attr_span.enter();"
      " }",
      kLocals);
  static const Template kPlain("$prelude $body");
  // The body runs as a closure called once, so that its `return` and `?`
  // leave the closure and the events see the value. Handed to a function
  // that takes an `FnOnce`, the closure is typed as one: it may return what
  // it borrows from the variables it took over (a reborrowed `&mut`
  // parameter), which a closure that could run again may not. It takes over
  // only what the body moves and borrows the rest, so the parameters stay
  // the function's and drop when and in the order they would without it.
  // The closure is call-site code, so that it captures fields apart in
  // every edition (in 2015 and 2018 a closure of the user's would borrow a
  // `&mut self` whole, and could not return what it reborrows).
  static const Template kCallBody(
      "{"
      "   fn __lantern_attr_call_once<R, F: ::core::ops::FnOnce() -> R>(__lantern_attr_body: F)"
      "       -> R {"
      "     __lantern_attr_body()"
      "   }"
      "   __lantern_attr_call_once(|| $body)"
      " }",
      kLocals);
  // The value is bound by a `match`, not a `let`: a body that diverges
  // would make the call a diverging `let` initializer, which clippy points
  // out (`diverging_sub_expression`), while the function's tail is not
  // looked at.
  static const Template kRet(
      "$prelude"
      " match $call_body {"
      "   __lantern_attr_value => { $ret_event ; __lantern_attr_value }"
      " }",
      kLocals);
  static const Template kErr(
      "$prelude"
      " match $call_body {"
      "   $ok(__lantern_attr_value) => $ok(__lantern_attr_value),"
      "   $err(__lantern_attr_error) => { $err_event ; $err(__lantern_attr_error) }"
      " }",
      kLocals);
  static const Template kBoth(
      "$prelude"
      " match $call_body {"
      "   $ok(__lantern_attr_value) => { $ret_event ; $ok(__lantern_attr_value) },"
      "   $err(__lantern_attr_error) => { $err_event ; $err(__lantern_attr_error) }"
      " }",
      kLocals);

  const auto p = [&](TokenBuilder& b) {
    CallSiteScope call_site(b);
    b.quote(kPrelude, {{"span_level", in.span_level},
                       {"span_expr", in.span_expr},
                       {"follows_from_stmt", in.follows_from_stmt}});
  };

  const auto call_body = [&](TokenBuilder& b) { b.quote(kCallBody, {{"body", in.body}}); };

  TokenBuilder::SpanScope at(b, body_span);
  if (in.err_event && in.ret_event) {
    b.quote(kBoth, {{"prelude", p},
                    {"call_body", call_body},
                    {"ok", kOkVariant},
                    {"err", kErrVariant},
                    {"ret_event", *in.ret_event},
                    {"err_event", *in.err_event}});
  } else if (in.err_event) {
    b.quote(kErr, {{"prelude", p},
                   {"call_body", call_body},
                   {"ok", kOkVariant},
                   {"err", kErrVariant},
                   {"err_event", *in.err_event}});
  } else if (in.ret_event) {
    b.quote(kRet, {{"prelude", p}, {"call_body", call_body}, {"ret_event", *in.ret_event}});
  } else {
    if (braces.valid()) {
      b.open_like(braces);
    } else {
      b.open(syntax::Delimiter::Brace);
    }
    b.quote(kPlain, {{"prelude", p}, {"body", in.body}});
    b.close();
  }
}

// The future is built at `body_span`; what drives it is call-site. The
// block that runs the body is not generated code when `braces` are given:
// its `async move` takes their span, so that borrow errors in the body name
// the variables it uses. With `span_out`, the span is made there instead,
// before the future is built, and the future only takes it over.
void async_shape(TokenBuilder& b, const Pieces& in, Span body_span, TokenRef braces,
                 TokenBuilder* span_out) {
  static const Template kPlain("$body_future");
  static const Template kRet(
      "async move {"
      "   let __lantern_attr_value = $body_future.await;"
      "   $ret_event ;"
      "   __lantern_attr_value"
      " }",
      kLocals);
  static const Template kErr(
      "async move {"
      "   match $body_future.await {"
      "     $ok(__lantern_attr_value) => $ok(__lantern_attr_value),"
      "     $err(__lantern_attr_error) => { $err_event ; $err(__lantern_attr_error) }"
      "   }"
      " }",
      kLocals);
  static const Template kBoth(
      "async move {"
      "   let __lantern_attr_result = $body_future.await;"
      "   match __lantern_attr_result {"
      "     $ok(__lantern_attr_value) => { $ret_event ; $ok(__lantern_attr_value) },"
      "     $err(__lantern_attr_error) => { $err_event ; $err(__lantern_attr_error) }"
      "   }"
      " }",
      kLocals);
  static const Template kInstrumented("let __lantern_attr_span = $span_expr ; $driven", kLocals);
  static const Template kDriven(
      "$allow_yield let __lantern_instrument_future = $future ;"
      " if !__lantern_attr_span.is_disabled() {"
      "   $follows_from_stmt"
      "   ::lantern::Instrument::instrument(__lantern_instrument_future, __lantern_attr_span)"
      "       .await"
      " } else {"
      "   __lantern_instrument_future.await"
      " }",
      kLocals);

  const auto body_future = [&](TokenBuilder& b) {
    TokenBuilder::SpanScope at(b, braces.valid() ? braces.span() : b.span());
    b.ident("async").ident("move");
    in.body(b);
  };
  const auto future = [&](TokenBuilder& b) {
    TokenBuilder::SpanScope at(b, body_span);
    if (in.err_event && in.ret_event) {
      b.quote(kBoth, {{"body_future", body_future},
                      {"ok", kOkVariant},
                      {"err", kErrVariant},
                      {"ret_event", *in.ret_event},
                      {"err_event", *in.err_event}});
    } else if (in.err_event) {
      b.quote(kErr, {{"body_future", body_future},
                     {"ok", kOkVariant},
                     {"err", kErrVariant},
                     {"err_event", *in.err_event}});
    } else if (in.ret_event) {
      b.quote(kRet, {{"body_future", body_future}, {"ret_event", *in.ret_event}});
    } else {
      b.quote(kPlain, {{"body_future", body_future}});
    }
  };

  // A future that yields a future is what clippy's deny-by-default
  // `async_yields_async` is about; for the function's own body it is what
  // the user declared, and the lint would fire at no block of theirs.
  static const Template kAllowYield("#[allow(clippy::async_yields_async)]");
  const auto allow_yield = [&](TokenBuilder& b) {
    if (in.yields_future) b.quote(kAllowYield, {});
  };
  CallSiteScope call_site(b);
  if (!span_out) {
    const auto driven = [&](TokenBuilder& b) {
      b.quote(kDriven, {{"allow_yield", allow_yield},
                        {"future", future},
                        {"follows_from_stmt", in.follows_from_stmt}});
    };
    b.quote(kInstrumented, {{"span_expr", in.span_expr}, {"driven", driven}});
    return;
  }
  // Made before the future, the span is linked to its causes there too.
  static const Template kSpan("let __lantern_attr_span = $span_expr ;", kLocals);
  static const Template kLinkedSpan(
      "let __lantern_attr_span = $span_expr ;"
      " if !__lantern_attr_span.is_disabled() { $follows_from_stmt }",
      kLocals);
  {
    CallSiteScope span_call_site(*span_out);
    span_out->quote(in.has_follows_from ? kLinkedSpan : kSpan,
                    {{"span_expr", in.span_expr}, {"follows_from_stmt", in.follows_from_stmt}});
  }
  b.quote(kDriven,
          {{"allow_yield", allow_yield}, {"future", future}, {"follows_from_stmt", TokenStream()}});
}

void gen_block_impl(TokenBuilder& out, TokenBuilder* span_out, Emitter body, Span body_span,
                    const SyntaxNode& params, bool async_context, InstrumentArgs args,
                    std::string_view fn_name, const SelfType& self_type, Span result_span,
                    TokenRef braces, bool yields_future) {
  TokenBuilder name;
  if (args.name) {
    args.name->emit(name);
  } else {
    name.string_literal(fn_name);
  }
  const TokenStream span_name = name.finish();
  const Level span_level = args.level();

  const TokenStream target = args.target();
  // All of these are call-site code, wherever they stand.
  const auto level_tokens = [&](TokenBuilder& b) {
    CallSiteScope call_site(b);
    span_level.emit(b);
  };
  const auto follows_from = [&](TokenBuilder& b) {
    CallSiteScope call_site(b);
    emit_follows_from(b, args);
  };
  const auto err = [&](TokenBuilder& b) {
    CallSiteScope call_site(b);
    emit_err_event(b, *args.err, target, result_span);
  };
  const auto ret = [&](TokenBuilder& b) {
    CallSiteScope call_site(b);
    emit_ret_event(b, *args.ret, span_level, target, result_span);
  };

  const TokenStream span_expr = gen_span(params, self_type, args, span_level, span_name);
  Pieces in{body, level_tokens, span_expr, follows_from, std::nullopt, std::nullopt};
  if (args.err) in.err_event = err;
  if (args.ret) in.ret_event = ret;
  in.yields_future = yields_future;
  in.has_follows_from = args.follows_from.has_value();

  if (async_context) {
    async_shape(out, in, body_span, braces, span_out);
  } else {
    sync_shape(out, in, body_span, braces);
  }
}

}  // namespace

void gen_block_into(TokenBuilder& out, Emitter body, Span body_span, const SyntaxNode& params,
                    bool async_context, InstrumentArgs args, std::string_view fn_name,
                    const SelfType& self_type, Span result_span, TokenRef braces,
                    bool yields_future) {
  gen_block_impl(out, nullptr, body, body_span, params, async_context, std::move(args), fn_name,
                 self_type, result_span, braces, yields_future);
}

void gen_future_into(TokenBuilder& span_out, TokenBuilder& out, Emitter body, Span body_span,
                     const SyntaxNode& params, InstrumentArgs args, std::string_view fn_name,
                     Span result_span) {
  gen_block_impl(out, &span_out, body, body_span, params, true, std::move(args), fn_name,
                 std::nullopt, result_span, TokenRef(), false);
}

TokenStream gen_block(const TokenStream& body, const SyntaxNode& params, bool async_context,
                      InstrumentArgs args, std::string_view fn_name, const SelfType& self_type) {
  // Bodies are one token tree; an empty one has no span of its own.
  const Span body_span = body.empty() ? Span::call_site() : body.first().span();
  const auto emit = [&](TokenBuilder& b) { b.append(body); };
  TokenBuilder b;
  gen_block_into(b, emit, body_span, params, async_context, std::move(args), fn_name, self_type,
                 Span::call_site(), body.first().is_group() ? body.first() : TokenRef());
  return b.finish();
}

TokenStream gen_block(const SyntaxNode& block, const SyntaxNode& params, bool async_context,
                      InstrumentArgs args, std::string_view fn_name, const SelfType& self_type) {
  return gen_block(block.tokens(), params, async_context, std::move(args), fn_name, self_type);
}

}  // namespace lantern::expand

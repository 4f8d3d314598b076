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
using syntax::TokenStream;

namespace {

void emit_err_event(TokenBuilder& b, const EventArgs& err, const TokenStream& target) {
  static const Template kDisplay("::lantern::event!(target: $target, $event_level, error = %e)");
  static const Template kDebug("::lantern::event!(target: $target, $event_level, error = ?e)");
  const Level level = err.level_or(Level::error());
  const auto event_level = [&](TokenBuilder& out) { level.emit(out); };
  b.quote(err.mode == FormatMode::Debug ? kDebug : kDisplay,
          {{"target", target}, {"event_level", event_level}});
}

// A returned value is recorded through Debug unless Display is asked for.
void emit_ret_event(TokenBuilder& b, const EventArgs& ret, const Level& span_level,
                    const TokenStream& target) {
  static const Template kDisplay("::lantern::event!(target: $target, $event_level, return = %x)");
  static const Template kDebug("::lantern::event!(target: $target, $event_level, return = ?x)");
  const Level level = ret.level_or(span_level);
  const auto event_level = [&](TokenBuilder& out) { level.emit(out); };
  b.quote(ret.mode == FormatMode::Display ? kDisplay : kDebug,
          {{"target", target}, {"event_level", event_level}});
}

void emit_follows_from(TokenBuilder& b, const InstrumentArgs& args) {
  static const Template kFollowsFrom(
      "for cause in $cause_expr { __lantern_attr_span.follows_from(cause); }");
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
};

// Built at `body_span` around the body; the prelude itself is call-site.
void sync_shape(TokenBuilder& b, const Pieces& in, Span body_span) {
  static const Template kPrelude(
      "let __lantern_attr_span;"
      " let __lantern_attr_guard;"
      " if ::lantern::level_enabled!( $span_level )"
      "     || ::lantern::if_log_enabled!( $span_level , {true} else {false}) {"
      "   __lantern_attr_span = $span_expr ;"
      "   $follows_from_stmt"
      "   __lantern_attr_guard = __lantern_attr_span.enter();"
      " }");
  static const Template kPlain("{ $prelude $body }");
  static const Template kRet(
      "$prelude"
      " #[allow(clippy::redundant_closure_call)]"
      " let x = (move || $body)();"
      " $ret_event ;"
      " x");
  static const Template kErr(
      "$prelude"
      " #[allow(clippy::redundant_closure_call)]"
      " match (move || $body)() {"
      "   Ok(x) => Ok(x),"
      "   Err(e) => { $err_event ; Err(e) }"
      " }");
  static const Template kBoth(
      "$prelude"
      " #[allow(clippy::redundant_closure_call)]"
      " match (move || $body)() {"
      "   Ok(x) => { $ret_event ; Ok(x) },"
      "   Err(e) => { $err_event ; Err(e) }"
      " }");

  const auto p = [&](TokenBuilder& b) {
    CallSiteScope call_site(b);
    b.quote(kPrelude, {{"span_level", in.span_level},
                       {"span_expr", in.span_expr},
                       {"follows_from_stmt", in.follows_from_stmt}});
  };

  TokenBuilder::SpanScope at(b, body_span);
  if (in.err_event && in.ret_event) {
    b.quote(kBoth, {{"prelude", p},
                    {"body", in.body},
                    {"ret_event", *in.ret_event},
                    {"err_event", *in.err_event}});
  } else if (in.err_event) {
    b.quote(kErr, {{"prelude", p}, {"body", in.body}, {"err_event", *in.err_event}});
  } else if (in.ret_event) {
    b.quote(kRet, {{"prelude", p}, {"body", in.body}, {"ret_event", *in.ret_event}});
  } else {
    b.quote(kPlain, {{"prelude", p}, {"body", in.body}});
  }
}

// The future is built at `body_span`; what drives it is call-site.
void async_shape(TokenBuilder& b, const Pieces& in, Span body_span) {
  static const Template kPlain("async move $body");
  static const Template kRet(
      "async move {"
      "   let x = async move $body.await;"
      "   $ret_event ;"
      "   x"
      " }");
  static const Template kErr(
      "async move {"
      "   match async move $body.await {"
      "     Ok(x) => Ok(x),"
      "     Err(e) => { $err_event ; Err(e) }"
      "   }"
      " }");
  static const Template kBoth(
      "async move {"
      "   let __match_scrutinee = async move $body.await;"
      "   match __match_scrutinee {"
      "     Ok(x) => { $ret_event ; Ok(x) },"
      "     Err(e) => { $err_event ; Err(e) }"
      "   }"
      " }");
  static const Template kInstrumented(
      "let __lantern_attr_span = $span_expr ;"
      " let __lantern_instrument_future = $future ;"
      " if !__lantern_attr_span.is_disabled() {"
      "   $follows_from_stmt"
      "   ::lantern::Instrument::instrument(__lantern_instrument_future, __lantern_attr_span)"
      "       .await"
      " } else {"
      "   __lantern_instrument_future.await"
      " }");

  const auto future = [&](TokenBuilder& b) {
    TokenBuilder::SpanScope at(b, body_span);
    if (in.err_event && in.ret_event) {
      b.quote(kBoth,
              {{"body", in.body}, {"ret_event", *in.ret_event}, {"err_event", *in.err_event}});
    } else if (in.err_event) {
      b.quote(kErr, {{"body", in.body}, {"err_event", *in.err_event}});
    } else if (in.ret_event) {
      b.quote(kRet, {{"body", in.body}, {"ret_event", *in.ret_event}});
    } else {
      b.quote(kPlain, {{"body", in.body}});
    }
  };

  CallSiteScope call_site(b);
  b.quote(kInstrumented, {{"span_expr", in.span_expr},
                          {"future", future},
                          {"follows_from_stmt", in.follows_from_stmt}});
}

}  // namespace

void gen_block_into(TokenBuilder& out, Emitter body, Span body_span, const SyntaxNode& params,
                    bool async_context, InstrumentArgs args, std::string_view fn_name,
                    const SelfType& self_type) {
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
    emit_err_event(b, *args.err, target);
  };
  const auto ret = [&](TokenBuilder& b) {
    CallSiteScope call_site(b);
    emit_ret_event(b, *args.ret, span_level, target);
  };

  const TokenStream span_expr = gen_span(params, self_type, args, span_level, span_name);
  Pieces in{body, level_tokens, span_expr, follows_from, std::nullopt, std::nullopt};
  if (args.err) in.err_event = err;
  if (args.ret) in.ret_event = ret;

  if (async_context) {
    async_shape(out, in, body_span);
  } else {
    sync_shape(out, in, body_span);
  }
}

TokenStream gen_block(const TokenStream& body, const SyntaxNode& params, bool async_context,
                      InstrumentArgs args, std::string_view fn_name, const SelfType& self_type) {
  // Bodies are one token tree; an empty one has no span of its own.
  const Span body_span = body.empty() ? Span::call_site() : body.first().span();
  const auto emit = [&](TokenBuilder& b) { b.append(body); };
  TokenBuilder b;
  gen_block_into(b, emit, body_span, params, async_context, std::move(args), fn_name, self_type);
  return b.finish();
}

TokenStream gen_block(const SyntaxNode& block, const SyntaxNode& params, bool async_context,
                      InstrumentArgs args, std::string_view fn_name, const SelfType& self_type) {
  return gen_block(block.tokens(), params, async_context, std::move(args), fn_name, self_type);
}

}  // namespace lantern::expand

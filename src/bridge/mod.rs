//! The bridge between the compiler's tokens and the C++ core.
//!
//! Both token streams are flattened into one entry list and one text blob,
//! spans as handles into a table kept here (`flat`), handed to the core once
//! (`ffi`), and the entries it returns are checked (`check`) before they are
//! rebuilt into compiler tokens (`rebuild`). Flattening and rebuilding loop
//! with explicit stacks, so nesting depth cannot overflow the stack, and no
//! constructor that could panic sees an entry that has not passed the check.

mod check;
mod ffi;
mod flat;
mod rebuild;
#[cfg(test)]
mod tests;

use check::check_output;
use ffi::{CoreOutput, MIXED_SITE_RESOLUTION};
use flat::{Flat, SpanTable};
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use rebuild::rebuild;

/// Expands the attribute: flattens, calls the core, checks and rebuilds its
/// output. An `Err` is a fault of the bridge or the core, never of the user.
pub(crate) fn expand(args: TokenStream, item: TokenStream) -> Result<TokenStream, &'static str> {
    let mut table = SpanTable {
        entries: vec![(Span::call_site(), None)],
    };
    let args = Flat::from_stream(args, &mut table)?;
    let item = Flat::from_stream(item, &mut table)?;
    // Larger handles would carry the resolution bits of the output.
    let span_count = match u32::try_from(table.entries.len()) {
        Ok(count) if count <= MIXED_SITE_RESOLUTION => count,
        _ => return Err("input too large"),
    };
    let output = CoreOutput::run(&args, &item, span_count)?;
    let (tokens, text) = output.contents()?;
    check_output(tokens, table.entries.len())?;
    rebuild(tokens, text, &table)
}

/// `::core::compile_error! { "internal error in #[instrument]: <what>" }` at
/// the call site.
pub(crate) fn internal_error(what: &str) -> TokenStream {
    let span = Span::call_site();
    let punct = |ch, spacing| {
        let mut p = Punct::new(ch, spacing);
        p.set_span(span);
        TokenTree::Punct(p)
    };
    let mut message = Literal::string(&format!("internal error in #[instrument]: {what}"));
    message.set_span(span);
    let mut body = Group::new(Delimiter::Brace, TokenTree::Literal(message).into());
    body.set_span(span);
    [
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        TokenTree::Ident(Ident::new("core", span)),
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        TokenTree::Ident(Ident::new("compile_error", span)),
        punct('!', Spacing::Alone),
        TokenTree::Group(body),
    ]
    .into_iter()
    .collect()
}

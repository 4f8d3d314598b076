//! Rebuilding compiler tokens from the core's checked output.

use super::check::leaf_text;
use super::ffi::{
    RawToken, DELIM_BRACE, DELIM_BRACKET, DELIM_PARENTHESIS, KIND_GROUP, KIND_GROUP_OF_INPUT,
    KIND_IDENT, KIND_INPUT, KIND_PUNCT, MIXED_SITE_RESOLUTION, RESOLUTION_BITS,
};
use super::flat::SpanTable;
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// Spans that resolve as at the call site or the mixed site, each asked of
/// the compiler once: every one is a request to it, and an expansion asks
/// for the same few many times.
struct Resolved {
    /// `slots[2 * handle]` (call site) and `[2 * handle + 1]` (mixed site):
    /// 1 + the span's index in `spans`, or 0. Zeros, so that the table is one
    /// zeroed allocation however many handles there are.
    slots: Vec<u32>,
    spans: Vec<Span>,
}

impl Resolved {
    /// The span of an output handle with a resolution bit that passed
    /// `check_output`; `located` holds the spans by handle.
    fn span(&mut self, handle: u32, located: &[(Span, Option<TokenTree>)]) -> Span {
        let index = (handle & !RESOLUTION_BITS) as usize;
        if self.slots.is_empty() {
            self.slots = vec![0; 2 * located.len()];
        }
        let mixed = handle & MIXED_SITE_RESOLUTION != 0;
        let slot = 2 * index + usize::from(mixed);
        let known = self.slots[slot];
        if known != 0 {
            return self.spans[known as usize - 1];
        }
        let resolution = if mixed {
            Span::mixed_site()
        } else {
            Span::call_site()
        };
        let span = resolution.located_at(located[index].0);
        self.spans.push(span);
        self.slots[slot] = self.spans.len() as u32;
        span
    }
}

/// A group being rebuilt: where its finished trees start in the shared list,
/// and the index of the entry after its last.
struct OpenGroup {
    first: usize,
    end: usize,
    delimiter: Delimiter,
    span: Span,
}

/// Builds compiler tokens from output that passed `check_output`. One list
/// holds the finished trees of every open group, innermost last, so a group
/// costs no list of its own. Plain loops and `match`es instead of `?`: cargo
/// builds proc-macros unoptimised, where each `?` is two calls per token.
#[allow(clippy::question_mark)]
pub(super) fn rebuild(
    tokens: &[RawToken],
    text: &[u8],
    table: &SpanTable,
) -> Result<TokenStream, &'static str> {
    let located: &[(Span, Option<TokenTree>)] = &table.entries;
    let mut resolved = Resolved {
        slots: Vec::new(),
        spans: Vec::with_capacity(16),
    };
    let mut trees: Vec<TokenTree> = Vec::with_capacity(tokens.len());
    // Each distinct identifier by its number, built once; `leaf_text` checks
    // its text then, and the entries that share it must share its text range.
    let mut idents: Vec<KnownIdent> = Vec::with_capacity(64);
    let mut open: Vec<OpenGroup> = Vec::with_capacity(16);
    // Where the innermost open group ends (none: past the last entry).
    let mut close_at = usize::MAX;
    let count = tokens.len();
    let mut last_handle = 0;
    let mut last_span = located[0].0;
    let mut i = 0;
    while i < count {
        while close_at == i {
            close_at = close_group(&mut open, &mut trees);
        }
        let token = &tokens[i];
        i += 1;
        // Runs of entries share a handle: the last one's span is at hand.
        let span = if token.span == last_handle {
            last_span
        } else if token.span & RESOLUTION_BITS == 0 {
            located[token.span as usize].0
        } else {
            resolved.span(token.span, located)
        };
        last_handle = token.span;
        last_span = span;
        let tree = match token.kind {
            KIND_PUNCT => {
                let spacing = if token.detail == 1 {
                    Spacing::Joint
                } else {
                    Spacing::Alone
                };
                let mut punct = Punct::new(char::from(token.ch), spacing);
                punct.set_span(span);
                TokenTree::Punct(punct)
            }
            KIND_IDENT => {
                let number = token.open as usize;
                if number < idents.len() {
                    let known = &idents[number];
                    if known.text_offset != token.text_offset
                        || known.text_size != token.text_size
                        || known.raw != token.detail
                    {
                        return Err("output identifier number inconsistent");
                    }
                    let mut ident = known.ident.clone();
                    ident.set_span(span);
                    TokenTree::Ident(ident)
                } else if number == idents.len() {
                    let text = match leaf_text(token, text) {
                        Ok(text) => text,
                        Err(what) => return Err(what),
                    };
                    let ident = if token.detail == 1 {
                        Ident::new_raw(text, span)
                    } else {
                        Ident::new(text, span)
                    };
                    idents.push(KnownIdent {
                        ident: ident.clone(),
                        text_offset: token.text_offset,
                        text_size: token.text_size,
                        raw: token.detail,
                    });
                    TokenTree::Ident(ident)
                } else {
                    return Err("output identifier number out of order");
                }
            }
            KIND_GROUP => {
                close_at = i + token.len as usize;
                open.push(OpenGroup {
                    first: trees.len(),
                    end: close_at,
                    delimiter: delimiter(token.detail),
                    span,
                });
                continue;
            }
            KIND_INPUT => match table.original(token.span) {
                Some(tree) => tree,
                None => return Err("output names an input tree that does not exist"),
            },
            KIND_GROUP_OF_INPUT => match table.original(token.open) {
                // The compiler's own stream: what it substituted stays grouped.
                Some(TokenTree::Group(source)) => {
                    let mut built = Group::new(delimiter(token.detail), source.stream());
                    built.set_span(span);
                    TokenTree::Group(built)
                }
                _ => return Err("output names an input group that does not exist"),
            },
            _ => {
                let text = match leaf_text(token, text) {
                    Ok(text) => text,
                    Err(what) => return Err(what),
                };
                let mut literal = if token.detail == 0 {
                    match text.parse::<Literal>() {
                        Ok(literal) => literal,
                        Err(_) => return Err("output literal does not parse"),
                    }
                } else {
                    Literal::string(text)
                };
                literal.set_span(span);
                TokenTree::Literal(literal)
            }
        };
        trees.push(tree);
    }
    while !open.is_empty() {
        close_group(&mut open, &mut trees);
    }
    Ok(trees.into_iter().collect())
}

/// An identifier of the output as first built, and the text range and
/// rawness of the entry it was built from.
struct KnownIdent {
    ident: Ident,
    text_offset: u32,
    text_size: u32,
    raw: u8,
}

/// The delimiter of a group entry that passed `check_output`.
fn delimiter(detail: u8) -> Delimiter {
    match detail {
        DELIM_PARENTHESIS => Delimiter::Parenthesis,
        DELIM_BRACE => Delimiter::Brace,
        DELIM_BRACKET => Delimiter::Bracket,
        _ => Delimiter::None,
    }
}

/// Closes the innermost open group: its trees become its stream. Returns
/// where the group now innermost ends.
fn close_group(open: &mut Vec<OpenGroup>, trees: &mut Vec<TokenTree>) -> usize {
    if let Some(group) = open.pop() {
        let stream: TokenStream = trees.drain(group.first..).collect();
        let mut built = Group::new(group.delimiter, stream);
        built.set_span(group.span);
        trees.push(TokenTree::Group(built));
    }
    match open.last() {
        Some(group) => group.end,
        None => usize::MAX,
    }
}

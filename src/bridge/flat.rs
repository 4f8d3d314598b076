//! Flattening the compiler's token streams into the core's input, and the
//! table of spans the handles stand for.

use super::ffi::{
    RawStream, RawToken, DELIM_BRACE, DELIM_BRACKET, DELIM_NONE, DELIM_PARENTHESIS, KIND_GROUP,
    KIND_IDENT, KIND_LITERAL, KIND_PUNCT,
};
use proc_macro::{token_stream, Delimiter, Spacing, Span, TokenStream, TokenTree};
use std::fmt::{Display, Write};

/// The compiler's spans by handle (0 is the call site), and for the handle of
/// an input token tree (a group's whole span) that tree itself. The core hands
/// unchanged input trees back by handle: they are returned as the compiler's
/// own, without rebuilding their contents (and some, `$crate` on older
/// compilers, could not be rebuilt from their text).
pub(super) struct SpanTable {
    /// One entry a handle, so that a handle costs one push.
    pub(super) entries: Vec<(Span, Option<TokenTree>)>,
}

impl SpanTable {
    /// The new span's handle. Handles are counted once all input is in
    /// (`expand` refuses more than fit in a `u32`), so no handle the core
    /// sees is ever cut short.
    pub(super) fn push(&mut self, span: Span, original: Option<TokenTree>) -> u32 {
        let handle = self.entries.len() as u32;
        self.entries.push((span, original));
        handle
    }

    /// The input tree behind an output handle of a `KIND_INPUT` entry.
    pub(super) fn original(&self, handle: u32) -> Option<TokenTree> {
        match self.entries.get(handle as usize) {
            Some((_, Some(tree))) => Some(tree.clone()),
            _ => None,
        }
    }
}

/// One flattened input stream.
pub(super) struct Flat {
    pub(super) tokens: Vec<RawToken>,
    pub(super) text: String,
}

impl Flat {
    pub(super) fn from_stream(
        stream: TokenStream,
        table: &mut SpanTable,
    ) -> Result<Flat, &'static str> {
        let mut flat = Flat {
            tokens: Vec::with_capacity(256),
            text: String::with_capacity(1024),
        };
        // The trees being read and the entry of their group (none: the
        // stream's own); those of the groups around it, innermost last.
        let mut contents = stream.into_iter();
        let mut entry: Option<usize> = None;
        let mut enclosing: Vec<(token_stream::IntoIter, Option<usize>)> = Vec::with_capacity(16);
        loop {
            let tree = match contents.next() {
                Some(tree) => tree,
                None => {
                    if let Some(index) = entry {
                        // Counts past u32 make the core refuse the input whole.
                        flat.tokens[index].len = (flat.tokens.len() - index - 1) as u32;
                    }
                    match enclosing.pop() {
                        Some((outer, outer_entry)) => {
                            contents = outer;
                            entry = outer_entry;
                            continue;
                        }
                        None => break,
                    }
                }
            };
            let token = match tree {
                TokenTree::Group(group) => {
                    let detail = match group.delimiter() {
                        Delimiter::Parenthesis => DELIM_PARENTHESIS,
                        Delimiter::Brace => DELIM_BRACE,
                        Delimiter::Bracket => DELIM_BRACKET,
                        Delimiter::None => DELIM_NONE,
                    };
                    let (open, close) = (group.span_open(), group.span_close());
                    let inner = group.stream().into_iter();
                    enclosing.push((std::mem::replace(&mut contents, inner), entry));
                    entry = Some(flat.tokens.len());
                    RawToken {
                        kind: KIND_GROUP,
                        detail,
                        ch: 0,
                        reserved: 0,
                        text_offset: 0,
                        text_size: 0,
                        span: table.push(group.span(), Some(TokenTree::Group(group))),
                        open: table.push(open, None),
                        close: table.push(close, None),
                        len: 0,
                    }
                }
                TokenTree::Ident(ident) => {
                    let (text_offset, text_size) = flat.push_text(&ident);
                    // A raw identifier is flattened without its `r#`.
                    let text = flat.text.as_bytes();
                    let raw = text_size >= 2
                        && text[text_offset as usize] == b'r'
                        && text[text_offset as usize + 1] == b'#';
                    let skip = if raw { 2 } else { 0 };
                    RawToken {
                        kind: KIND_IDENT,
                        detail: u8::from(raw),
                        ch: 0,
                        reserved: 0,
                        text_offset: text_offset + skip,
                        text_size: text_size - skip,
                        span: table.push(ident.span(), Some(TokenTree::Ident(ident))),
                        open: 0,
                        close: 0,
                        len: 0,
                    }
                }
                TokenTree::Punct(punct) => {
                    // The compiler only makes ASCII punctuation.
                    let ch = punct.as_char();
                    if !ch.is_ascii() {
                        return Err("non-ASCII punctuation");
                    }
                    RawToken {
                        kind: KIND_PUNCT,
                        detail: u8::from(punct.spacing() == Spacing::Joint),
                        ch: ch as u8,
                        reserved: 0,
                        text_offset: 0,
                        text_size: 0,
                        span: table.push(punct.span(), Some(TokenTree::Punct(punct))),
                        open: 0,
                        close: 0,
                        len: 0,
                    }
                }
                TokenTree::Literal(literal) => {
                    let (text_offset, text_size) = flat.push_text(&literal);
                    RawToken {
                        kind: KIND_LITERAL,
                        detail: 0,
                        ch: 0,
                        reserved: 0,
                        text_offset,
                        text_size,
                        span: table.push(literal.span(), Some(TokenTree::Literal(literal))),
                        open: 0,
                        close: 0,
                        len: 0,
                    }
                }
            };
            flat.tokens.push(token);
        }
        Ok(flat)
    }

    /// Appends a token's text as the compiler prints it, written straight
    /// into the blob. The core refuses a blob of 2 GiB or more whole, so
    /// offsets are never cut short where they are used. Returns the text's
    /// offset and size.
    fn push_text(&mut self, text: &dyn Display) -> (u32, u32) {
        let start = self.text.len();
        // Writing to a `String` cannot fail.
        let _ = write!(self.text, "{text}");
        (start as u32, (self.text.len() - start) as u32)
    }

    pub(super) fn raw(&self) -> RawStream {
        RawStream {
            tokens: self.tokens.as_ptr(),
            count: self.tokens.len(),
            text: self.text.as_ptr(),
            text_size: self.text.len(),
        }
    }
}

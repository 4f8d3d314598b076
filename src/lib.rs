//! `#[instrument]`: runs every call of the annotated function inside a span of
//! the `lantern` instrumentation framework.
//!
//! ```ignore
//! #[lantern_instrument::instrument(level = "debug", skip(db), err)]
//! fn lookup(id: u64, db: &Database) -> Result<Account, Error> {
//!     db.find(id)
//! }
//! ```
//!
//! The expansion is done by the C++ core compiled by `build.rs`; this crate is
//! only the bridge to it. Both token streams are flattened into the form of
//! `src/lib/ffi.h` (an entry list plus one text blob, spans as indices into a
//! table kept here), handed to the core once, and the returned entries are
//! rebuilt into compiler tokens. Flattening and rebuilding loop with explicit
//! stacks, so nesting depth cannot overflow the stack, and every entry the
//! core returns is checked before a constructor that could panic sees it.
#![forbid(unsafe_op_in_unsafe_fn)]
#![deny(missing_docs)]

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::os::raw::c_void;
use std::panic::{catch_unwind, AssertUnwindSafe};

/// Instruments a function with a span; see the crate documentation and the
/// README for the arguments.
#[proc_macro_attribute]
pub fn instrument(args: TokenStream, item: TokenStream) -> TokenStream {
    match catch_unwind(AssertUnwindSafe(|| expand(args, item))) {
        Ok(Ok(tokens)) => tokens,
        Ok(Err(what)) => internal_error(what),
        Err(_) => internal_error("the bridge panicked"),
    }
}

fn expand(args: TokenStream, item: TokenStream) -> Result<TokenStream, &'static str> {
    let mut table = SpanTable {
        spans: vec![Span::call_site()],
        originals: vec![None],
    };
    let args = Flat::from_stream(args, &mut table)?;
    let item = Flat::from_stream(item, &mut table)?;
    let span_count = u32::try_from(table.spans.len()).map_err(|_| "input too large")?;
    let output = CoreOutput::run(&args, &item, span_count)?;
    let (tokens, text) = output.contents()?;
    check_output(tokens, text, table.spans.len())?;
    rebuild(tokens, text, &table)
}

/// `::core::compile_error! { "internal error in #[instrument]: <what>" }` at
/// the call site.
fn internal_error(what: &str) -> TokenStream {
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

// ---------------------------------------------------------------------------
// The flat form shared with the core (src/lib/ffi.h).

const KIND_IDENT: u8 = 0;
const KIND_PUNCT: u8 = 1;
const KIND_LITERAL: u8 = 2;
const KIND_GROUP: u8 = 3;

const DELIM_PARENTHESIS: u8 = 0;
const DELIM_BRACE: u8 = 1;
const DELIM_BRACKET: u8 = 2;
const DELIM_NONE: u8 = 3;

/// `lantern_token`.
#[repr(C)]
#[derive(Clone, Copy, Debug, Default)]
struct RawToken {
    kind: u8,
    /// GROUP: delimiter; PUNCT: 1 when joint; IDENT: 1 when raw (text without
    /// `r#`); LITERAL: 1 when the text is the value of a string literal.
    detail: u8,
    ch: u8,
    reserved: u8,
    text_offset: u32,
    text_size: u32,
    span: u32,
    open: u32,
    close: u32,
    /// GROUP: number of entries inside, at any depth.
    len: u32,
}

/// `lantern_stream`.
#[repr(C)]
struct RawStream {
    tokens: *const RawToken,
    count: usize,
    text: *const u8,
    text_size: usize,
}

extern "C" {
    fn lantern_instrument(
        args: RawStream,
        item: RawStream,
        span_count: u32,
        out: *mut RawStream,
        out_handle: *mut *mut c_void,
    ) -> i32;
    fn lantern_output_free(out_handle: *mut c_void);
}

/// The compiler's spans by handle (0 is the call site), and for the handle of
/// an input identifier or literal that token itself. An output token that is
/// an input token unchanged is handed back as the compiler's own token: some
/// (`$crate` on older compilers) cannot be rebuilt from their text.
struct SpanTable {
    spans: Vec<Span>,
    originals: Vec<Option<Original>>,
}

struct Original {
    tree: TokenTree,
    raw: bool,
    /// As flattened: without `r#`.
    text: String,
}

impl SpanTable {
    fn push(&mut self, span: Span, original: Option<Original>) -> Result<u32, &'static str> {
        let handle = u32::try_from(self.spans.len()).map_err(|_| "input too large")?;
        self.spans.push(span);
        self.originals.push(original);
        Ok(handle)
    }

    /// The input token behind `handle`, if it is of `kind` and spelled `text`.
    fn original(&self, handle: u32, kind: u8, raw: bool, text: &str) -> Option<TokenTree> {
        let original = self.originals.get(handle as usize)?.as_ref()?;
        let same_kind = matches!(
            (kind, &original.tree),
            (KIND_IDENT, TokenTree::Ident(_)) | (KIND_LITERAL, TokenTree::Literal(_))
        );
        (same_kind && original.raw == raw && original.text == text).then(|| original.tree.clone())
    }
}

/// One flattened input stream.
struct Flat {
    tokens: Vec<RawToken>,
    text: String,
}

impl Flat {
    fn from_stream(stream: TokenStream, table: &mut SpanTable) -> Result<Flat, &'static str> {
        let mut flat = Flat {
            tokens: Vec::new(),
            text: String::new(),
        };
        // Open groups: the iterator over their contents and their entry index.
        let mut stack = vec![(stream.into_iter(), None::<usize>)];
        while let Some((iter, _)) = stack.last_mut() {
            let tree = match iter.next() {
                Some(tree) => tree,
                None => {
                    if let Some((_, Some(index))) = stack.pop() {
                        let inner = flat.tokens.len() - index - 1;
                        flat.tokens[index].len =
                            u32::try_from(inner).map_err(|_| "input too large")?;
                    }
                    continue;
                }
            };
            let mut token = RawToken::default();
            match tree {
                TokenTree::Group(group) => {
                    token.kind = KIND_GROUP;
                    token.detail = match group.delimiter() {
                        Delimiter::Parenthesis => DELIM_PARENTHESIS,
                        Delimiter::Brace => DELIM_BRACE,
                        Delimiter::Bracket => DELIM_BRACKET,
                        Delimiter::None => DELIM_NONE,
                    };
                    token.span = table.push(group.span(), None)?;
                    token.open = table.push(group.span_open(), None)?;
                    token.close = table.push(group.span_close(), None)?;
                    stack.push((group.stream().into_iter(), Some(flat.tokens.len())));
                }
                TokenTree::Ident(ident) => {
                    token.kind = KIND_IDENT;
                    let mut text = ident.to_string();
                    let raw = text.starts_with("r#");
                    if raw {
                        text.drain(..2);
                    }
                    token.detail = u8::from(raw);
                    flat.push_text(&mut token, &text)?;
                    let span = ident.span();
                    let tree = TokenTree::Ident(ident);
                    token.span = table.push(span, Some(Original { tree, raw, text }))?;
                }
                TokenTree::Punct(punct) => {
                    token.kind = KIND_PUNCT;
                    token.span = table.push(punct.span(), None)?;
                    // The compiler only makes ASCII punctuation.
                    token.ch =
                        u8::try_from(punct.as_char()).map_err(|_| "non-ASCII punctuation")?;
                    token.detail = u8::from(punct.spacing() == Spacing::Joint);
                }
                TokenTree::Literal(literal) => {
                    token.kind = KIND_LITERAL;
                    let text = literal.to_string();
                    flat.push_text(&mut token, &text)?;
                    let span = literal.span();
                    let tree = TokenTree::Literal(literal);
                    token.span = table.push(
                        span,
                        Some(Original {
                            tree,
                            raw: false,
                            text,
                        }),
                    )?;
                }
            }
            flat.tokens.push(token);
        }
        Ok(flat)
    }

    fn push_text(&mut self, token: &mut RawToken, text: &str) -> Result<(), &'static str> {
        token.text_offset = u32::try_from(self.text.len()).map_err(|_| "input too large")?;
        token.text_size = u32::try_from(text.len()).map_err(|_| "input too large")?;
        self.text.push_str(text);
        Ok(())
    }

    fn raw(&self) -> RawStream {
        RawStream {
            tokens: self.tokens.as_ptr(),
            count: self.tokens.len(),
            text: self.text.as_ptr(),
            text_size: self.text.len(),
        }
    }
}

/// The core's output, released on drop.
struct CoreOutput {
    stream: RawStream,
    handle: *mut c_void,
}

impl CoreOutput {
    fn run(args: &Flat, item: &Flat, span_count: u32) -> Result<CoreOutput, &'static str> {
        let mut output = CoreOutput {
            stream: RawStream {
                tokens: std::ptr::null(),
                count: 0,
                text: std::ptr::null(),
                text_size: 0,
            },
            handle: std::ptr::null_mut(),
        };
        // SAFETY: both inputs point into vectors that outlive the call, with
        // their true lengths; the core writes only the two out-parameters,
        // which are valid for writes, and catches every exception itself.
        let status = unsafe {
            lantern_instrument(
                args.raw(),
                item.raw(),
                span_count,
                &mut output.stream,
                &mut output.handle,
            )
        };
        if status != 0 {
            return Err("the expansion failed without producing tokens");
        }
        Ok(output)
    }

    fn contents(&self) -> Result<(&[RawToken], &[u8]), &'static str> {
        let s = &self.stream;
        if (s.count > 0 && s.tokens.is_null()) || (s.text_size > 0 && s.text.is_null()) {
            return Err("output pointers missing");
        }
        if s.count == 0 {
            return Ok((&[], &[]));
        }
        // SAFETY: the core guarantees that a successful call leaves `count`
        // tokens and `text_size` bytes behind these pointers, valid until
        // `lantern_output_free`, which only `drop` calls, after every borrow
        // of `self` has ended.
        let tokens = unsafe { std::slice::from_raw_parts(s.tokens, s.count) };
        let text = if s.text_size == 0 {
            &[][..]
        } else {
            unsafe { std::slice::from_raw_parts(s.text, s.text_size) }
        };
        Ok((tokens, text))
    }
}

impl Drop for CoreOutput {
    fn drop(&mut self) {
        // SAFETY: the handle came from `lantern_instrument` (or is null, which
        // the core ignores) and is released exactly once.
        unsafe { lantern_output_free(self.handle) }
    }
}

// ---------------------------------------------------------------------------
// Checking and rebuilding the core's output.

/// Words that `Ident::new_raw` refuses.
const NOT_RAW: [&str; 5] = ["_", "self", "super", "crate", "Self"];

/// Characters `Punct::new` accepts.
const PUNCT_CHARS: &str = "=<>!~+-*/%^&|@.,;:#$?'";

/// Identifier text that `Ident::new` / `Ident::new_raw` take without
/// panicking. Non-ASCII characters are let through: they only reach the output
/// from the user's own identifiers, which the compiler has already accepted.
fn valid_ident(text: &str, raw: bool) -> bool {
    // Declarative macros hand over `$crate` as an identifier of its own.
    if text == "$crate" {
        return !raw;
    }
    let ascii_ok = |c: char, first: bool| {
        c == '_' || c.is_ascii_alphabetic() || (!first && c.is_ascii_digit())
    };
    let char_ok = |c: char, first: bool| {
        if c.is_ascii() {
            ascii_ok(c, first)
        } else {
            !c.is_whitespace() && !c.is_control()
        }
    };
    let mut chars = text.chars();
    match chars.next() {
        Some(first) if char_ok(first, true) => {}
        _ => return false,
    }
    chars.all(|c| char_ok(c, false)) && !(raw && NOT_RAW.contains(&text))
}

fn text_of<'a>(token: &RawToken, text: &'a [u8]) -> Result<&'a str, &'static str> {
    let start = token.text_offset as usize;
    let end = start
        .checked_add(token.text_size as usize)
        .ok_or("output text range out of bounds")?;
    let bytes = text
        .get(start..end)
        .ok_or("output text range out of bounds")?;
    std::str::from_utf8(bytes).map_err(|_| "output text not UTF-8")
}

/// Checks everything about the output that does not need the compiler: entry
/// kinds, group extents, span handles, identifier and punctuation validity.
fn check_output(tokens: &[RawToken], text: &[u8], span_count: usize) -> Result<(), &'static str> {
    let mut open_ends: Vec<usize> = Vec::new();
    for (i, token) in tokens.iter().enumerate() {
        while open_ends.last() == Some(&i) {
            open_ends.pop();
        }
        let limit = open_ends.last().copied().unwrap_or(tokens.len());
        if token.span as usize >= span_count {
            return Err("output span handle out of range");
        }
        match token.kind {
            KIND_IDENT => {
                if token.detail > 1 || !valid_ident(text_of(token, text)?, token.detail == 1) {
                    return Err("output identifier invalid");
                }
            }
            KIND_PUNCT => {
                if token.detail > 1 || !PUNCT_CHARS.as_bytes().contains(&token.ch) {
                    return Err("output punctuation invalid");
                }
            }
            KIND_LITERAL => {
                if token.detail > 1 || (token.detail == 0 && text_of(token, text)?.is_empty()) {
                    return Err("output literal invalid");
                }
                text_of(token, text)?;
            }
            KIND_GROUP => {
                if token.detail > DELIM_NONE {
                    return Err("output delimiter invalid");
                }
                let end = i + 1 + token.len as usize;
                if end > limit {
                    return Err("output group length inconsistent");
                }
                if token.len > 0 {
                    open_ends.push(end);
                }
            }
            _ => return Err("output token kind invalid"),
        }
    }
    Ok(())
}

/// A group being rebuilt: its finished trees so far.
struct Frame {
    trees: Vec<TokenTree>,
    delimiter: Delimiter,
    span: Span,
    end: usize,
}

impl Frame {
    fn close(self) -> TokenTree {
        let mut group = Group::new(self.delimiter, self.trees.into_iter().collect());
        group.set_span(self.span);
        TokenTree::Group(group)
    }
}

/// Builds compiler tokens from output that passed `check_output`.
fn rebuild(
    tokens: &[RawToken],
    text: &[u8],
    table: &SpanTable,
) -> Result<TokenStream, &'static str> {
    let mut root: Vec<TokenTree> = Vec::with_capacity(tokens.len());
    let mut stack: Vec<Frame> = Vec::new();
    for (i, token) in tokens.iter().enumerate() {
        while stack.last().map_or(false, |frame| frame.end == i) {
            finish_frame(&mut stack, &mut root);
        }
        let span = table.spans[token.span as usize];
        let tree = match token.kind {
            KIND_GROUP => {
                let delimiter = match token.detail {
                    DELIM_PARENTHESIS => Delimiter::Parenthesis,
                    DELIM_BRACE => Delimiter::Brace,
                    DELIM_BRACKET => Delimiter::Bracket,
                    _ => Delimiter::None,
                };
                stack.push(Frame {
                    trees: Vec::new(),
                    delimiter,
                    span,
                    end: i + 1 + token.len as usize,
                });
                continue;
            }
            KIND_IDENT => {
                let text = text_of(token, text)?;
                let raw = token.detail == 1;
                match table.original(token.span, KIND_IDENT, raw, text) {
                    Some(original) => original,
                    None if raw => TokenTree::Ident(Ident::new_raw(text, span)),
                    None => TokenTree::Ident(Ident::new(text, span)),
                }
            }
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
            _ => {
                let text = text_of(token, text)?;
                if token.detail == 0 {
                    if let Some(original) = table.original(token.span, KIND_LITERAL, false, text) {
                        original
                    } else {
                        let mut literal = text
                            .parse::<Literal>()
                            .map_err(|_| "output literal does not parse")?;
                        literal.set_span(span);
                        TokenTree::Literal(literal)
                    }
                } else {
                    let mut literal = Literal::string(text);
                    literal.set_span(span);
                    TokenTree::Literal(literal)
                }
            }
        };
        match stack.last_mut() {
            Some(frame) => frame.trees.push(tree),
            None => root.push(tree),
        }
    }
    while !stack.is_empty() {
        finish_frame(&mut stack, &mut root);
    }
    Ok(root.into_iter().collect())
}

fn finish_frame(stack: &mut Vec<Frame>, root: &mut Vec<TokenTree>) {
    if let Some(frame) = stack.pop() {
        let tree = frame.close();
        match stack.last_mut() {
            Some(parent) => parent.trees.push(tree),
            None => root.push(tree),
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn ident(offset: u32, size: u32, raw: bool) -> RawToken {
        RawToken {
            kind: KIND_IDENT,
            detail: u8::from(raw),
            text_offset: offset,
            text_size: size,
            ..Default::default()
        }
    }

    fn group(len: u32) -> RawToken {
        RawToken {
            kind: KIND_GROUP,
            detail: DELIM_BRACE,
            len,
            ..Default::default()
        }
    }

    fn punct(ch: u8) -> RawToken {
        RawToken {
            kind: KIND_PUNCT,
            ch,
            ..Default::default()
        }
    }

    #[test]
    fn identifier_texts_the_constructors_accept() {
        let cases: [(&str, bool, bool); 17] = [
            ("foo", false, true),
            ("_", false, true),
            ("_x1", false, true),
            ("match", true, true),
            ("fn", false, true),
            ("r#x", false, false),
            ("1x", false, false),
            ("", false, false),
            ("a b", false, false),
            ("self", true, false),
            ("Self", true, false),
            ("crate", true, false),
            ("_", true, false),
            ("größe", false, true),
            ("$crate", false, true),
            ("$crate", true, false),
            ("$x", false, false),
        ];
        for (text, raw, expected) in cases {
            assert_eq!(valid_ident(text, raw), expected, "{text:?} raw={raw}");
        }
    }

    #[test]
    fn output_check_rejects_what_would_panic_or_misnest() {
        let text = b"foo\xff";
        let ok = [group(2), ident(0, 3, false), punct(b';')];
        assert_eq!(check_output(&ok, text, 1), Ok(()));
        let cases: Vec<(&str, Vec<RawToken>, usize)> = vec![
            (
                "group longer than the stream",
                vec![group(2), ident(0, 3, false)],
                1,
            ),
            (
                "inner group longer than its parent",
                vec![group(1), group(1), punct(b';')],
                1,
            ),
            (
                "span handle out of range",
                vec![RawToken {
                    span: 1,
                    ..punct(b';')
                }],
                1,
            ),
            ("punctuation not in the language", vec![punct(b'a')], 1),
            ("text beyond the blob", vec![ident(2, 3, false)], 1),
            ("text not UTF-8", vec![ident(0, 4, false)], 1),
            (
                "unknown kind",
                vec![RawToken {
                    kind: 9,
                    ..Default::default()
                }],
                1,
            ),
            (
                "unknown delimiter",
                vec![RawToken {
                    detail: 7,
                    ..group(0)
                }],
                1,
            ),
            (
                "empty literal text",
                vec![RawToken {
                    kind: KIND_LITERAL,
                    ..Default::default()
                }],
                1,
            ),
        ];
        for (what, tokens, spans) in cases {
            assert!(check_output(&tokens, text, spans).is_err(), "{what}");
        }
        // The core never hands back the raw-forbidden words as raw.
        assert!(check_output(&[ident(0, 3, true)], b"foo", 1).is_ok());
        assert!(check_output(&[ident(0, 4, true)], b"self", 1).is_err());
    }

    /// Runs the core on hand-made flat input and returns the message of the
    /// internal error it reports, if any.
    fn core_internal_error(args: &Flat, span_count: u32) -> Option<String> {
        let empty = Flat {
            tokens: Vec::new(),
            text: String::new(),
        };
        let output = CoreOutput::run(args, &empty, span_count).expect("core returned tokens");
        let (tokens, text) = output.contents().unwrap();
        check_output(tokens, text, span_count as usize).expect("core output is well formed");
        let last = tokens.last()?;
        let message = text_of(last, text).ok()?;
        if last.kind == KIND_LITERAL && message.starts_with("internal error in #[instrument]: ") {
            Some(message.to_string())
        } else {
            None
        }
    }

    #[test]
    fn core_reports_malformed_input_as_internal_error() {
        let flat = |tokens: Vec<RawToken>, text: &str| Flat {
            tokens,
            text: text.to_string(),
        };
        let cases = [
            (
                "span handle",
                flat(
                    vec![RawToken {
                        span: 5,
                        ..punct(b';')
                    }],
                    "",
                ),
                "input span handle out of range",
            ),
            (
                "group length",
                flat(vec![group(3), punct(b';')], ""),
                "input group length inconsistent",
            ),
            (
                "text range",
                flat(vec![ident(0, 9, false)], "foo"),
                "input text range out of bounds",
            ),
            (
                "punctuation",
                flat(vec![punct(b'a')], ""),
                "input punctuation invalid",
            ),
            (
                "kind",
                flat(
                    vec![RawToken {
                        kind: 7,
                        ..Default::default()
                    }],
                    "",
                ),
                "input token kind invalid",
            ),
        ];
        for (what, input, message) in cases {
            let reported = core_internal_error(&input, 1);
            assert_eq!(
                reported.as_deref(),
                Some(&*format!("internal error in #[instrument]: {message}")),
                "{what}"
            );
        }
        assert_eq!(
            core_internal_error(&flat(vec![group(1), punct(b';')], ""), 1),
            None
        );
    }
}

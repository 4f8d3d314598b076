//! Checking the core's output before anything is built from it: every
//! constructor of compiler tokens panics on input it refuses, and a panic in
//! a macro is a crash of the compiler for the user.

use super::ffi::{
    RawToken, DELIM_NONE, KIND_GROUP, KIND_GROUP_OF_INPUT, KIND_IDENT, KIND_INPUT, KIND_LITERAL,
    KIND_PUNCT, RESOLUTION_BITS,
};

/// Words that `Ident::new_raw` refuses.
const NOT_RAW: [&str; 5] = ["_", "self", "super", "crate", "Self"];

/// Characters `Punct::new` accepts.
const PUNCT_CHARS: &str = "=<>!~+-*/%^&|@.,;:#$?'";

/// Byte classes for the checks that run on every output token, as tables:
/// cargo builds proc-macros unoptimised, where a lookup is far cheaper than
/// a search or a chain of comparisons.
const BYTE_PUNCT: u8 = 1;
const BYTE_IDENT_START: u8 = 2;
const BYTE_IDENT_CONTINUE: u8 = 4;
pub(super) const BYTE_CLASSES: [u8; 256] = byte_classes();

const fn byte_classes() -> [u8; 256] {
    let mut classes = [0u8; 256];
    let punct = PUNCT_CHARS.as_bytes();
    let mut i = 0;
    while i < punct.len() {
        classes[punct[i] as usize] |= BYTE_PUNCT;
        i += 1;
    }
    let mut c = 0;
    while c < 128 {
        let b = c as u8;
        if b == b'_' || b.is_ascii_alphabetic() {
            classes[c] |= BYTE_IDENT_START | BYTE_IDENT_CONTINUE;
        } else if b.is_ascii_digit() {
            classes[c] |= BYTE_IDENT_CONTINUE;
        }
        c += 1;
    }
    classes
}

/// Identifier text that `Ident::new` / `Ident::new_raw` take without
/// panicking. Non-ASCII characters are let through: they only reach the output
/// from the user's own identifiers, which the compiler has already accepted.
/// Bytes by table, not chars: this runs for every identifier.
pub(super) fn valid_ident(text: &str, raw: bool) -> bool {
    // Declarative macros hand over `$crate` as an identifier of its own.
    if text == "$crate" {
        return !raw;
    }
    let bytes = text.as_bytes();
    if bytes.is_empty()
        || BYTE_CLASSES[bytes[0] as usize] & BYTE_IDENT_START == 0 && bytes[0] < 0x80
    {
        return false;
    }
    let mut ascii = bytes[0] < 0x80;
    let mut i = 1;
    while i < bytes.len() {
        let b = bytes[i];
        if b >= 0x80 {
            ascii = false;
        } else if BYTE_CLASSES[b as usize] & BYTE_IDENT_CONTINUE == 0 {
            return false;
        }
        i += 1;
    }
    if !ascii && text.chars().any(|c| c.is_whitespace() || c.is_control()) {
        return false;
    }
    !(raw && NOT_RAW.contains(&text))
}

/// The text of an identifier or literal entry: within the blob and UTF-8, and
/// for an identifier one the identifier constructors take.
/// Written with plain `if`s and `match`es: in an unoptimised build every `?`
/// and combinator is a call, and this runs for every token.
pub(super) fn leaf_text<'a>(token: &RawToken, text: &'a [u8]) -> Result<&'a str, &'static str> {
    let start = token.text_offset as usize;
    let end = match start.checked_add(token.text_size as usize) {
        Some(end) if end <= text.len() => end,
        _ => return Err("output text range out of bounds"),
    };
    let text = match std::str::from_utf8(&text[start..end]) {
        Ok(text) => text,
        Err(_) => return Err("output text not UTF-8"),
    };
    if token.kind == KIND_IDENT && !valid_ident(text, token.detail == 1) {
        return Err("output identifier invalid");
    }
    if token.kind == KIND_LITERAL && token.detail == 0 && text.is_empty() {
        return Err("output literal invalid");
    }
    Ok(text)
}

/// Checks the structure of the output before anything is built from it:
/// entry kinds and details, group extents, span handles, punctuation, input
/// trees. Texts are checked by `leaf_text` as each token is built.
pub(super) fn check_output(tokens: &[RawToken], span_count: usize) -> Result<(), &'static str> {
    let count = tokens.len();
    // Where the innermost open group ends (the stream's end outside them
    // all), and the ends of the groups around it, innermost last.
    let mut limit = count;
    let mut enclosing: Vec<usize> = Vec::with_capacity(16);
    let mut i = 0;
    while i < count {
        let token = &tokens[i];
        while i == limit {
            limit = match enclosing.pop() {
                Some(end) => end,
                None => count,
            };
        }
        if token.span & RESOLUTION_BITS == RESOLUTION_BITS
            || (token.span & !RESOLUTION_BITS) as usize >= span_count
        {
            return Err("output span handle out of range");
        }
        match token.kind {
            KIND_IDENT | KIND_LITERAL => {
                if token.detail > 1 {
                    return Err("output token detail invalid");
                }
            }
            KIND_PUNCT => {
                if token.detail > 1 || BYTE_CLASSES[token.ch as usize] & BYTE_PUNCT == 0 {
                    return Err("output punctuation invalid");
                }
            }
            KIND_INPUT => {
                if token.detail != 0 || token.len != 0 || token.span & RESOLUTION_BITS != 0 {
                    return Err("output input tree malformed");
                }
            }
            KIND_GROUP_OF_INPUT => {
                if token.detail > DELIM_NONE || token.len != 0 || token.open as usize >= span_count
                {
                    return Err("output group of input malformed");
                }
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
                    enclosing.push(limit);
                    limit = end;
                }
            }
            _ => return Err("output token kind invalid"),
        }
        i += 1;
    }
    Ok(())
}

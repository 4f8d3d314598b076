//! The output check and the core's own input check, on hand-made flat
//! streams.

use super::check::{check_output, leaf_text, valid_ident};
use super::ffi::{
    CoreOutput, RawToken, CALL_SITE_RESOLUTION, DELIM_BRACE, KIND_GROUP, KIND_GROUP_OF_INPUT,
    KIND_IDENT, KIND_INPUT, KIND_LITERAL, KIND_PUNCT, MIXED_SITE_RESOLUTION, RESOLUTION_BITS,
};
use super::flat::Flat;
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
    let ok = [group(2), ident(0, 3, false), punct(b';')];
    assert_eq!(check_output(&ok, 1), Ok(()));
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
            "input tree at a call-site-resolution handle",
            vec![RawToken {
                kind: KIND_INPUT,
                span: CALL_SITE_RESOLUTION,
                ..Default::default()
            }],
            1,
        ),
        (
            "input tree at a mixed-site-resolution handle",
            vec![RawToken {
                kind: KIND_INPUT,
                span: MIXED_SITE_RESOLUTION,
                ..Default::default()
            }],
            1,
        ),
        (
            "both resolution bits",
            vec![RawToken {
                span: RESOLUTION_BITS,
                ..punct(b';')
            }],
            1,
        ),
        (
            "input tree with contents",
            vec![
                RawToken {
                    kind: KIND_INPUT,
                    len: 1,
                    ..Default::default()
                },
                punct(b';'),
            ],
            1,
        ),
        (
            "group of input with contents",
            vec![
                RawToken {
                    kind: KIND_GROUP_OF_INPUT,
                    len: 1,
                    ..Default::default()
                },
                punct(b';'),
            ],
            1,
        ),
        (
            "group of input naming a handle out of range",
            vec![RawToken {
                kind: KIND_GROUP_OF_INPUT,
                open: 1,
                ..Default::default()
            }],
            1,
        ),
        (
            "group of input with an unknown delimiter",
            vec![RawToken {
                kind: KIND_GROUP_OF_INPUT,
                detail: 7,
                ..Default::default()
            }],
            1,
        ),
    ];
    for (what, tokens, spans) in cases {
        assert!(check_output(&tokens, spans).is_err(), "{what}");
    }
}

#[test]
fn leaf_texts_are_checked_before_a_constructor_sees_them() {
    let text = b"fooself\xff";
    assert_eq!(leaf_text(&ident(0, 3, false), text), Ok("foo"));
    assert_eq!(leaf_text(&ident(0, 3, true), text), Ok("foo"));
    let literal = RawToken {
        kind: KIND_LITERAL,
        ..ident(0, 0, false)
    };
    let cases = [
        ("text beyond the blob", ident(9, 3, false)),
        ("text not UTF-8", ident(3, 5, false)),
        // The core never hands back the raw-forbidden words as raw.
        ("raw self", ident(3, 4, true)),
        ("empty literal text", literal),
    ];
    for (what, token) in cases {
        assert!(leaf_text(&token, text).is_err(), "{what}");
    }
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
    check_output(tokens, span_count as usize).expect("core output is well formed");
    let last = tokens.last()?;
    let message = leaf_text(last, text).ok()?;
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
